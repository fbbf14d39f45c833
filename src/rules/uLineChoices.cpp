/*
 * Holds the line choices of one statement at a time in a process-wide table and mirrors them in a
 * tab-separated text file. Loading replaces the whole table, setting and clearing change memory
 * alone, and the file follows when SaveLineChoices is called. A line is stored under a "D|" key
 * and a check line also under a "C|" key, both in the same hash. ChoiceForLine loads the asked
 * statement if needed and then looks up the key that suits the line. The generation counter tells
 * a reader when earlier answers may no longer hold.
 */
#include "uLineChoices.h"

#include "uRuleSplits.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uWorkState.h"
#include "platform/uAtomicFile.h"
#include "platform/uClock.h"
#include "platform/uMemTable.h"
#include "platform/uNaturalOrder.h"
#include "platform/uSystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Counted from a file's last modification, so saving a statement again restarts its time.
constexpr int kKeepDays = 90;

struct TChoicesState
{
    QHash<QString, TLineChoice> Choices;
    QString StatementID;
    // Tells "nothing loaded yet" from "loaded, but no choices", so a statement without a file is
    // not looked for again at each line.
    bool Loaded = false;
    QString Folder;     // empty: the per-user state folder
    QString User;       // empty: the OS account
};

// Moves on with every change of the choices held (their statement, a choice set or cleared).
std::uint64_t GChoicesGeneration = 0;

TChoicesState &State()
{
    static TChoicesState state;
    return state;
}

// Keeps "-", "_", digits and ASCII letters.
QString FileNamePart(const QString &text)
{
    // Other characters are dropped, not replaced: "AB-12/7" gives "AB-127".
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool keep = u == u'-' || u == u'_' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z')
                          || (u >= u'a' && u <= u'z');
        if (keep)
            out += c;
    }
    return out;
}

QString ChoicesFolder()
{
    // The file name is appended directly to this result, so it has to end with a separator.
    if (!State().Folder.isEmpty())
        return QDir::cleanPath(State().Folder) + QLatin1Char('/');
    TStatementContext context;
    return TWorkState(context).GetStateDir();
}

QString UserPart()
{
    const QString user = FileNamePart(State().User.isEmpty() ? OsUserName() : State().User);
    // A name made wholly of dropped characters, such as one in a non-Latin script, still needs a
    // part in the file name.
    return user.isEmpty() ? QStringLiteral("user") : user;
}

bool IsRunBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Adds to the table without clearing it, so the caller empties it first. A key that occurs twice
// keeps its later line.
void ReadChoicesFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qInfo("line choices: %s could not be opened: %s", qPrintable(path), qPrintable(file.errorString()));
        return;
    }
    QString text = QString::fromUtf8(file.readAll());
    // A byte-order mark left in the text would become part of the first key, and that choice would
    // not be found.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        // Lines end in CR LF and are split at LF; a CR left behind would turn the last field into
        // "0\r", which is not equal to "0".
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QList<QStringView> fields = line.split(QLatin1Char('\t'));
        // The empty piece after the last line break has a single field and is skipped here too.
        if (fields.size() < 2 || fields[0].isEmpty() || fields[1].trimmed().isEmpty())
            continue;
        TLineChoice choice;
        choice.Account = fields[1].toString();
        choice.Entity = fields.size() >= 3 ? fields[2].toString() : QString();
        // Only an exact "0" beside a non-empty name clears the flag: fields key, Rent, ACME, 0
        // give false, while key, Rent, ACME alone give true.
        choice.EntityEmpty = !(fields.size() >= 4 && fields[3] == QLatin1String("0") && !choice.Entity.isEmpty());
        State().Choices.insert(fields[0].toString(), choice);
    }
}

// The column order must match ReadChoicesFile. Lines come in hash order, so equal tables may be
// written in different orders.
QString ChoicesText()
{
    QString text(QChar(0xFEFF));
    for (auto it = State().Choices.cbegin(); it != State().Choices.cend(); ++it) {
        text += it.key() + QLatin1Char('\t') + it->Account + QLatin1Char('\t') + it->Entity + QLatin1Char('\t')
                + (it->EntityEmpty ? QLatin1Char('1') : QLatin1Char('0')) + QStringLiteral("\r\n");
    }
    return text;
}

void RemoveOldChoiceFiles(const QString &folder)
{
    const QDateTime limit = TClock::NowUtc().addDays(-kKeepDays);
    // The pattern covers the files of all users and statements in the folder, not just the current
    // one.
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("tavrel_lineacct_*.txt")}, QDir::Files);
    for (const QFileInfo &info : files) {
        if (info.lastModified().toUTC() < limit && !QFile::remove(info.absoluteFilePath()))
            qInfo("line choices: old file %s could not be removed", qPrintable(info.fileName()));
    }
}

// A check line without its own stored key: the one stored check of the same amount, when the line
// shows no number or that stored check had none.
bool SingleCheckOfAmount(const QString &desc, Currency total, TLineChoice &choice)
{
    // A stored key longer than this prefix has a number part. With "C|50.00|1021" stored alone for
    // 50.00, the line "CHECK" finds it, but "CHECK 1022" does not, since both sides show numbers
    // that differ.
    const QString prefix = QStringLiteral("C|") + LineChoiceAmountPart(total) + QLatin1Char('|');
    QString only;
    int count = 0;
    for (auto it = State().Choices.cbegin(); it != State().Choices.cend(); ++it) {
        if (it.key().startsWith(prefix)) {
            only = it.key();
            ++count;
        }
    }
    // With two stored checks of the same amount, the pick would depend on hash order, so neither
    // is taken.
    if (count != 1)
        return false;
    const bool lineHasNumber = !LineChoiceNumberKey(desc).isEmpty();
    const bool storedHasNumber = only.size() > prefix.size();
    if (lineHasNumber && storedHasNumber)
        return false;
    choice = State().Choices.value(only);
    return true;
}

} // namespace

QString LineChoiceAmountPart(Currency ATotal)
{
    return SplitAmountText(ATotal.Abs());
}

// "(DB) Acme***Shop  12 " becomes "ACME SHOP 12". Saved files hold keys in this form, so choices
// saved earlier are no longer found if the form changes.
QString LineChoiceDescKey(const QString &ADesc)
{
    // Upper-casing comes first because the removals below are case-sensitive; "(db) " is removed
    // as well.
    QString d = AsciiUpper(ADesc);
    d.remove(QStringLiteral("(DB) "));
    d.remove(QStringLiteral("(CR) "));
    d.replace(QStringLiteral("***"), QStringLiteral(" "));
    QString out;
    out.reserve(d.size());
    bool inRun = false;
    for (QChar c : std::as_const(d)) {
        if (IsRunBlank(c)) {
            inRun = true;
            continue;
        }
        // The blank is written only when a further character follows, which drops leading and
        // trailing runs.
        if (inRun && !out.isEmpty())
            out += QLatin1Char(' ');
        inRun = false;
        out += c;
    }
    return out;
}

// "CHECK 0012 REF 7 12" gives the runs 12, 7 and 12 again, and the key "12,7".
QString LineChoiceNumberKey(const QString &ADesc)
{
    QSet<QString> seen;
    QStringList numbers;
    for (qsizetype i = 0; i < ADesc.size();) {
        const char16_t u = ADesc[i].unicode();
        if (u < u'0' || u > u'9') {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < ADesc.size() && ADesc[end].unicode() >= u'0' && ADesc[end].unicode() <= u'9')
            ++end;
        QString run = ADesc.mid(i, end - i);
        // Stops at one digit, so "000" becomes "0" and not an empty number.
        while (run.size() > 1 && run.front() == QLatin1Char('0'))
            run.remove(0, 1);
        if (!seen.contains(run)) {
            seen.insert(run);
            numbers << run;
        }
        i = end;
    }
    // Sorting makes the key independent of the order in which the numbers stand in the
    // description.
    std::sort(numbers.begin(), numbers.end());
    return numbers.join(QLatin1Char(','));
}

QString LineChoiceLineKey(const QString &ADesc, Currency ATotal)
{
    return QStringLiteral("D|") + LineChoiceAmountPart(ATotal) + QLatin1Char('|') + LineChoiceDescKey(ADesc);
}

QString LineChoiceCheckKey(const QString &ADesc, Currency ATotal)
{
    return QStringLiteral("C|") + LineChoiceAmountPart(ATotal) + QLatin1Char('|') + LineChoiceNumberKey(ADesc);
}

QString LineChoicesFile(const QString &AStatementID)
{
    const QString id = FileNamePart(AStatementID.trimmed());
    if (id.isEmpty())
        return {};
    // User "user1" and id "S-7" give "tavrel_lineacct_user1_S-7.txt". RemoveOldChoiceFiles finds
    // files by the same beginning, so the two must change together.
    return ChoicesFolder() + QStringLiteral("tavrel_lineacct_") + UserPart() + QLatin1Char('_') + id
           + QStringLiteral(".txt");
}

// Choices not yet saved are discarded. The state is marked as loaded before the file is read, so a
// failed read counts as a finished load.
void LoadLineChoices(const QString &AStatementID)
{
    TChoicesState &state = State();
    ++GChoicesGeneration;
    state.Choices.clear();
    state.StatementID = AStatementID.trimmed();
    state.Loaded = true;
    const QString path = LineChoicesFile(state.StatementID);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    try {
        ReadChoicesFile(path);
    } catch (const std::exception &e) {
        qInfo("line choices: %s could not be read: %s", qPrintable(path), e.what());
        // Drops the entries read before the failure, so a half-read file gives no choices.
        state.Choices.clear();
    }
}

void SetLineChoice(const QString &ADesc, bool AIsCheck, const TLineChoice &AChoice, Currency ATotal)
{
    if (AChoice.Account.trimmed().isEmpty()) {
        // ClearLineChoice moves the generation on itself.
        ClearLineChoice(ADesc, AIsCheck, ATotal);
        return;
    }
    ++GChoicesGeneration;
    State().Choices.insert(LineChoiceLineKey(ADesc, ATotal), AChoice);
    if (AIsCheck)
        State().Choices.insert(LineChoiceCheckKey(ADesc, ATotal), AChoice);
}

void ClearLineChoice(const QString &ADesc, bool AIsCheck, Currency ATotal)
{
    ++GChoicesGeneration;
    State().Choices.remove(LineChoiceLineKey(ADesc, ATotal));
    if (AIsCheck)
        State().Choices.remove(LineChoiceCheckKey(ADesc, ATotal));
}

// Looks under the "D|" key alone; the check lookups are in ChoiceForLine.
bool FindLineChoice(const QString &ADesc, TLineChoice &AChoice, Currency ATotal)
{
    AChoice = TLineChoice();
    const auto it = State().Choices.constFind(LineChoiceLineKey(ADesc, ATotal));
    if (it == State().Choices.constEnd())
        return false;
    AChoice = *it;
    return true;
}

void SaveLineChoices()
{
    const QString path = LineChoicesFile(State().StatementID);
    if (path.isEmpty())
        return;
    // Without the deletion, the next load would bring cleared choices back.
    if (State().Choices.isEmpty()) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            qInfo("line choices: %s could not be removed", qPrintable(path));
        return;
    }
    QString error;
    TAtomicWriteOptions options;
    options.OwnerOnly = true;   // descriptions and amounts of a client's lines: the owner's only
    if (!AtomicWriteText(path, ChoicesText(), options, &error)) {
        qInfo("line choices: %s not saved: %s", qPrintable(path), qPrintable(error));
        return;
    }
    RemoveOldChoiceFiles(QFileInfo(path).absolutePath());
}

bool LineChoicesHeld(const QString &AStatementID)
{
    // The statement whose choices are held, asked again line after line.
    if (State().Loaded && !AStatementID.isEmpty() && State().StatementID == AStatementID)
        return !State().Choices.isEmpty();
    // An id with blanks around it misses the shortcut above, but matches here once trimmed and
    // causes no reload.
    const QString id = AStatementID.trimmed();
    if (id.isEmpty())
        return false;
    try {
        if (!State().Loaded || State().StatementID != id)
            LoadLineChoices(id);
        return !State().Choices.isEmpty();
    } catch (const std::exception &e) {
        qInfo("line choices: no choice for the line: %s", e.what());
        return false;
    }
}

bool ChoiceForLine(const QString &ADesc, Currency ATotal, bool AIsCheck, const QString &AStatementID, TLineChoice &AChoice)
{
    AChoice = TLineChoice();
    if (!LineChoicesHeld(AStatementID))
        return false;
    try {
        // Check lines are not looked up by description: first the amount with the numbers, then
        // the only stored check of that amount.
        if (!AIsCheck)
            return FindLineChoice(ADesc, AChoice, ATotal);
        const auto it = State().Choices.constFind(LineChoiceCheckKey(ADesc, ATotal));
        if (it != State().Choices.constEnd()) {
            AChoice = *it;
            return true;
        }
        return SingleCheckOfAmount(ADesc, ATotal, AChoice);
    } catch (const std::exception &e) {
        qInfo("line choices: no choice for the line: %s", e.what());
        AChoice = TLineChoice();
        return false;
    }
}

QString StatementIdOf(TMemTable *ATasks)
{
    if (!ATasks || !ATasks->Active() || ATasks->IsEmpty())
        return {};
    // A table without this column gives an empty id, for which LineChoicesHeld answers false.
    TField *id = ATasks->FindField(QStringLiteral("UNIQUE_ID"));
    return id ? id->AsString().trimmed() : QString();
}

// Changes just the path used from now on; choices already held stay, so call it before loading.
void SetLineChoicesFolder(const QString &AFolder)
{
    State().Folder = AFolder;
}

void SetLineChoicesUserForTests(const QString &AUser)
{
    State().User = AUser;
}

// Counts stored keys, so one check line with a choice counts as 2.
int LineChoiceCount()
{
    return static_cast<int>(State().Choices.size());
}

void ResetLineChoicesForTests()
{
    // Counts on instead of returning to 0, so a number remembered before the reset does not look
    // current.
    ++GChoicesGeneration;
    State() = TChoicesState();
}

std::uint64_t LineChoicesGeneration()
{
    return GChoicesGeneration;
}
