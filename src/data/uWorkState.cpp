/*
 * Keeps on disk which statement lines are unticked and puts the ticks back when the lines are
 * loaded. The state file is shared by all statements of one user and client, and holds a line's
 * key once for each unticked line, plus an optional advanced-read marker. Writers therefore work
 * with counts: they take out as many copies of a key as the open statement has lines, keep the
 * rest for other statements, and add their own. Side files hold the ticks before a send, the ticks
 * and accounts of parts, and the totals as read.
 */
#include "data/uWorkState.h"

#include "data/uJERowKey.h"
#include "data/uLinesWork.h"
#include "data/uPostingGuard.h"
#include "data/uPostingMarker.h"
#include "bridge/uServerLog.h"
#include "data/uStatementTable.h"
#include "platform/uAtomicFile.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uMemTable.h"
#include "platform/uSystemInfo.h"
#include "platform/uTableStream.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

EWorkStateError::EWorkStateError(const QString &message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

void TStatementContext::WriteLog(const QString &level, const QString &category, const QString &message,
                                 const QString &details) const
{
    // Logging happens in the middle of saves and sends, so whatever it throws is swallowed here
    // and cannot stop them.
    try {
        if (Log)
            Log(level, category, message, details);
        else
            ServerLog(level, category, message, details);
    } catch (...) {
        LogSwallowed("uWorkState: TStatementContext::WriteLog");
    }
}

// Keeps ASCII letters, digits, the hyphen and, if allowed, the underscore: "Smith & Co 7" becomes
// "SmithCo7". A name with none of these becomes "h" and 16 hex digits of its hash, so such names
// still get files of their own. Empty input gives an empty result, which callers replace with a
// default.
QString SafeNamePart(const QString &raw, bool allowUnderscore)
{
    QString out;
    out.reserve(raw.size());
    for (const QChar ch : raw) {
        const char16_t c = ch.unicode();
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                          || c == '-' || (allowUnderscore && c == '_');
        if (keep)
            out += ch;
    }
    if (out.isEmpty() && !raw.isEmpty()) {
        const QByteArray digest = QCryptographicHash::hash(raw.toUtf8(), QCryptographicHash::Sha256);
        out = QStringLiteral("h") + QString::fromLatin1(digest.toHex().left(16));
    }
    return out;
}

namespace {

const QString kMarker = QString::fromLatin1(kAdvancedReadMarker);

// The work-state files hold the date, description and amount of a client's lines: readable and
// writable by their owner alone, however they are written.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

TAtomicWriteOptions OwnerOnlyWrite()
{
    TAtomicWriteOptions options;
    options.OwnerOnly = true;
    return options;
}

// Keys are compared without regard to case, so whatever goes into or is looked up in a hash of
// keys must be folded by this first.
QString Fold(const QString &key) { return key.toCaseFolded(); }

bool IsAdvancedReadMarker(const QString &line) { return line.compare(kMarker, Qt::CaseInsensitive) == 0; }

// The byte-order marks are tried first. Text without one is read as UTF-8 if it is valid, which
// covers the part files written here without a mark, and as ANSI otherwise. The order matters:
// ANSI would accept UTF-8 bytes too and garble the accented letters.
QString DecodeText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        return utf16(bytes.sliced(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return AnsiToString(bytes);
}

// Takes both line endings. "a\r\nb\r\n" gives "a" and "b": the empty piece after the last line end
// is dropped, while blank lines before it stay.
QStringList SplitLines(const QString &text)
{
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Ends every line, the last one too, and starts with the byte-order mark. ReadStateFile relies on
// both to recognise a last line that was cut short.
QByteArray StateFileBytes(const QStringList &lines)
{
    QByteArray data("\xEF\xBB\xBF");
    for (const QString &line : lines) {
        data += line.toUtf8();
        data += "\r\n";
    }
    return data;
}

// Expects a key that is folded already; RemoveFirst below folds its key itself.
int CountKey(const QStringList &list, const QString &folded)
{
    int n = 0;
    for (const QString &line : list) {
        if (Fold(line) == folded)
            ++n;
    }
    return n;
}

// Removes one copy, not all of them, because the number of copies says how many lines are
// unticked.
bool RemoveFirst(QStringList &list, const QString &key)
{
    const QString folded = Fold(key);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (Fold(list.at(i)) == folded) {
            list.removeAt(i);
            return true;
        }
    }
    return false;
}

bool RemoveMarkers(QStringList &list)
{
    const qsizetype before = list.size();
    list.removeIf(IsAdvancedReadMarker);
    return list.size() != before;
}

// Removes any markers before adding one, so calling it again does not pile them up.
void PutMarkerFirst(QStringList &list)
{
    RemoveMarkers(list);
    list.prepend(kMarker);
}

bool HasCurrentTask(const TMemTable *completed)
{
    return completed && completed->Active() && !completed->IsEmpty();
}

QString CurrentTaskText(const TMemTable *completed, const char *field)
{
    if (!HasCurrentTask(completed))
        return QString();
    const TField *f = completed->FindField(QLatin1String(field));
    return f ? f->AsString().trimmed() : QString();
}

bool LinesOpen(const TMemTable *lines) { return lines && lines->Active(); }


// Every row of the view, so a loop can change rows that then move in the index.
QList<TBookmark> AllRows(TMemTable &lines)
{
    QList<TBookmark> rows;
    rows.reserve(lines.RecordCount());
    for (lines.First(); !lines.Eof(); lines.Next())
        rows.append(lines.GetBookmark());
    return rows;
}

TField *SendField(const TMemTable &lines) { return lines.FindField(QStringLiteral("Send")); }

// A table without a Send field reads as unticked throughout.
bool IsTicked(const TMemTable &lines)
{
    const TField *send = SendField(lines);
    return send && send->AsBoolean();
}

// Needs the Send field; the callers have made sure of it through IsTicked or SendField. Posting
// may move the row in the index, so a loop that calls this must go by bookmarks and not by Next.
void SetTick(TMemTable &lines, bool ticked)
{
    lines.Edit();
    lines.FieldByName(QStringLiteral("Send")).SetAsBoolean(ticked);
    lines.Post();
}

QString FieldText(const TMemTable &lines, const char *name)
{
    const TField *f = lines.FindField(QLatin1String(name));
    return f ? f->AsString() : QString();
}

QString TotalText(const TMemTable &lines)
{
    const TField *f = lines.FindField(QStringLiteral("Total"));
    return f ? TotalKeyText(*f) : QString();
}

// Per key (folded): how many lines of the table have it, and how many of those are unticked.
struct TKeyCounts
{
    QHash<QString, int> All;
    // Has no entry for a key whose lines are all ticked; value() then gives 0.
    QHash<QString, int> Unticked;
};

// Every line's key as read (its name in the state file) and tick, in table order, each key built
// once; with edited, also the key now and the key as read of every line edited since it was read.
struct TLineKeys
{
    QStringList Keys;
    QList<bool> Ticked;
    TKeyCounts Counts;   // by key as read
    QList<std::pair<QString, QString>> Edited;
};

// Walks the table's own cursor to the end, so callers put a TLinesWork in place first. A closed
// table gives empty lists.
TLineKeys CollectLineKeys(TMemTable &lines, bool edited = false)
{
    TLineKeys out;
    if (!LinesOpen(&lines))
        return out;
    out.Keys.reserve(lines.RecordCount());
    out.Ticked.reserve(lines.RecordCount());
    const TLineKeyReader key(lines);
    const TField *send = SendField(lines);
    for (lines.First(); !lines.Eof(); lines.Next()) {
        // Only an edited line has a kept key that differs from its present one. The state file
        // goes on naming the line by the kept key, so the counts are made by that one.
        const QString kept = key.AsRead(QString());   // empty: the line has the key it was read with
        const QString asRead = kept.isEmpty() ? key.Now() : kept;
        if (edited && !kept.isEmpty())
            out.Edited.append({key.Now(), kept});
        const bool ticked = send && send->AsBoolean();
        const QString folded = Fold(asRead);
        ++out.Counts.All[folded];
        if (!ticked)
            ++out.Counts.Unticked[folded];
        out.Keys.append(asRead);
        out.Ticked.append(ticked);
    }
    return out;
}

TKeyCounts CountTableKeys(TMemTable &lines) { return CollectLineKeys(lines).Counts; }

// The keys of a state file that belong to another statement: of a key the file holds k times
// while this statement has n lines of it, k - n copies (at least none) are the other's.
QStringList OtherStatementKeys(const QStringList &file, const QHash<QString, int> &thisAll)
{
    // Each key folded once; the advanced-read marker is no key.
    QStringList folded;
    // Runs parallel to the file's lines, so that a marker can be passed over without shifting the
    // positions of the folded keys.
    QList<bool> marker;
    folded.reserve(file.size());
    marker.reserve(file.size());
    QHash<QString, int> inFile;
    for (const QString &line : file) {
        marker.append(IsAdvancedReadMarker(line));
        folded.append(marker.last() ? QString() : Fold(line));
        if (!marker.last())
            ++inFile[folded.last()];
    }
    // With a key three times in the file and two lines of it in this statement, one copy belongs
    // to another statement and is kept. With one in the file and two lines here, the difference is
    // negative and none is kept.
    QHash<QString, int> keep;
    for (auto it = inFile.cbegin(); it != inFile.cend(); ++it)
        keep.insert(it.key(), std::max(0, it.value() - thisAll.value(it.key())));
    QStringList out;
    for (qsizetype i = 0; i < file.size(); ++i) {
        if (marker.at(i))
            continue;
        int &left = keep[folded.at(i)];
        if (left > 0) {
            out.append(file.at(i));
            --left;
        }
    }
    return out;
}

// Makes the list hold the key so many times for this statement, on top of the other statement's
// copies (those beyond this statement's number of lines of that key).
void SyncKey(QStringList &list, const QString &key, int thisUnticked, int thisAll)
{
    // The target is the other statements' copies plus this statement's unticked lines. With three
    // copies in the file, two lines here and one of them unticked, it is (3 - 2) + 1 = 2, so one
    // copy is removed. With no copy in the file and two unticked lines, two are added.
    const QString folded = Fold(key);
    const int inFile = CountKey(list, folded);
    const int target = std::max(0, inFile - thisAll) + thisUnticked;
    for (int n = inFile; n < target; ++n)
        list.append(key);
    for (int n = inFile; n > target; --n)
        RemoveFirst(list, key);
}

// For callers that can go on without the old content: a file that cannot be read counts here as
// one that does not exist.
std::optional<QStringList> ReadStateFileQuiet(const QString &path)
{
    try {
        return ReadStateFile(path);
    } catch (const EWorkStateError &) {
        return std::nullopt;
    }
}

// What the state file at path holds once this statement's keys are written into it: the
// advanced-read marker when asked, the keys of other statements kept from the file, then this
// statement's keys (only the unticked lines', or every line's).
QStringList StatementStateLines(TMemTable &lines, const QString &path, bool marker, bool untickedOnly)
{
    TLinesWork hold(lines);
    // The counts include ticked lines as well. A key written when a line was unticked is thus
    // recognised as this statement's own and leaves the file once the line is ticked again.
    const TLineKeys keys = CollectLineKeys(lines);
    const std::optional<QStringList> file = ReadStateFileQuiet(path);
    QStringList out;
    if (marker)
        out.append(kMarker);
    if (file)
        out += OtherStatementKeys(*file, keys.Counts.All);
    for (qsizetype i = 0; i < keys.Keys.size(); ++i) {
        if (!untickedOnly || !keys.Ticked.at(i))
            out.append(keys.Keys.at(i));
    }
    return out;
}

// A missing or unreadable file gives an empty list, so callers cannot tell the two apart.
QStringList ReadPartTicks(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    return SplitLines(DecodeText(file.readAll()));
}

// Written without a byte-order mark, unlike the state file.
QByteArray PartTicksBytes(const QStringList &lines)
{
    QByteArray data;
    for (const QString &line : lines) {
        data += line.toUtf8();
        data += "\r\n";
    }
    return data;
}

// A part's lines (those starting with prefix, without regard to case) replaced by add in a per-user
// file of parts, the newest 20000 lines kept; raises when the file cannot be written.
void ReplacePartLines(const QString &path, const QString &prefix, const QStringList &add, const char *what)
{
    // The prefix ends with a tab, so the part "12" does not catch the lines of "123". An empty add
    // simply removes the part's lines. New lines go to the end, so the cut takes the oldest: of
    // 20003 lines the first three go.
    QStringList lines = ReadPartTicks(path);
    lines.removeIf([&prefix](const QString &line) { return line.startsWith(prefix, Qt::CaseInsensitive); });
    lines.append(add);
    if (lines.size() > 20000)
        lines.remove(0, lines.size() - 20000);
    QString error;
    if (!AtomicWriteBytes(path, PartTicksBytes(lines), OwnerOnlyWrite(), &error)) {
        throw EWorkStateError(QStringLiteral("The %1 file %2 cannot be written: %3")
                                  .arg(QLatin1String(what), QDir::toNativeSeparators(path), error));
    }
}

} // namespace

// No file gives nullopt, but a file that is there and cannot be opened raises. Callers that read
// the list, change it and write it back depend on this: taking a failed read for an empty file
// would make them overwrite the keys of other statements.
std::optional<QStringList> ReadStateFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw EWorkStateError(QStringLiteral("The work-state file %1 cannot be read: %2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()));
    const QByteArray bytes = file.readAll();
    QStringList lines = SplitLines(DecodeText(bytes));
    // Tavrel ends every line it writes (its files start with a byte-order mark); a last line
    // without its end is an append cut short by a crash, and a part of a key must not untick a line.
    if (bytes.startsWith("\xEF\xBB\xBF") && bytes.size() > 3 && !bytes.endsWith('\n') && !lines.isEmpty())
        lines.removeLast();
    return lines;
}

// ---------------------------------------------------------------------------------------------
// Names

QString TWorkState::GetStateDir() const
{
    // A folder given in the context wins over the default one. It is created on every call, and
    // the path ends in a slash, so callers add the file name directly.
    const QString dir = C.StateDir.isEmpty()
                            ? QDir(RoamingAppDataDir()).filePath(QStringLiteral("Tavrel"))
                            : C.StateDir;
    QDir().mkpath(dir);
    return QDir::cleanPath(dir) + QLatin1Char('/');
}

QString TWorkState::UserPart() const
{
    const QString user = SafeNamePart(C.UserName.isEmpty() ? OsUserName() : C.UserName);
    return user.isEmpty() ? QStringLiteral("user") : user;
}

// Gives "0" when there is no current task. Underscores are left out of the ID because the
// underscore separates the client from the user in the file name, and the patterns that look for a
// user's files count on that.
QString TWorkState::CurrentClientId() const
{
    const QString id = SafeNamePart(CurrentTaskText(C.Completed, "CLIENT_ID"), false);
    return id.isEmpty() ? QStringLiteral("0") : id;
}

// For user "user1" and client 42 this is tavrel_state_user1_42.txt. The statement is not part of
// the name, which is why the file may hold keys of several statements.
QString TWorkState::GetTransactionStateFile() const
{
    return GetStateDir() + QStringLiteral("tavrel_state_") + UserPart() + QLatin1Char('_')
           + CurrentClientId() + QStringLiteral(".txt");
}

// The 13 is the length of "tavrel_state_". The changed start of the name keeps this copy out of
// the searches for tavrel_state_ files, so clearing the state does not sweep it away.
QString TWorkState::PrePostStateFile() const
{
    const QFileInfo info(GetTransactionStateFile());
    QString name = info.fileName();
    name.replace(name.indexOf(QLatin1String("tavrel_state_")), 13, QStringLiteral("tavrel_prepost_"));
    return info.path() + QLatin1Char('/') + name;
}

// Named after the statement and not the client. Without a current task or a usable ID the path is
// empty, and callers must test for that.
QString TWorkState::AsReadFile() const
{
    const QString uid = SafeNamePart(CurrentTaskText(C.Completed, "UNIQUE_ID"));
    if (uid.isEmpty())
        return QString();
    return GetStateDir() + QStringLiteral("tavrel_asread_") + UserPart() + QLatin1Char('_') + uid
           + QStringLiteral(".txt");
}

// One file for all parts of the user, so every line in it starts with the ID of its part.
QString TWorkState::PartTicksFile() const
{
    return GetStateDir() + QStringLiteral("tavrel_partticks_") + UserPart() + QStringLiteral(".txt");
}

QString TWorkState::PartAccountsFile() const
{
    return GetStateDir() + QStringLiteral("tavrel_partaccounts_") + UserPart() + QStringLiteral(".txt");
}

// ---------------------------------------------------------------------------------------------
// Writing

void TWorkState::WriteStateLines(const QString &path, const QStringList &lines) const
{
    const QByteArray data = StateFileBytes(lines);
    // With the duplicate guard on, the file is replaced in one durable step. Should that fail, the
    // code falls through to the plain write below, and an error is raised only if that fails too.
    if (::DupGuardOn(C.DataDir)) {
        TAtomicWriteOptions options;
        options.Durable = true;
        options.OwnerOnly = true;
        if (AtomicWriteBytes(path, data, options))
            return;
    }
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Created as the owner's only, and an older file narrowed to that, before a line goes in.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly) || !file.setPermissions(kOwnerOnly)
        || file.write(data) != data.size() || !file.flush()) {
        throw EWorkStateError(QStringLiteral("The work-state file %1 cannot be written: %2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

// Lists this statement's unticked lines from the table alone, without reading the file, so the
// keys of other statements are not in it.
QStringList TWorkState::BuildStateLines() const
{
    QStringList out;
    if (C.AdvancedRead())
        out.append(kMarker);
    if (!LinesOpen(C.Lines))
        return out;
    TMemTable &lines = *C.Lines;
    TLinesWork hold(lines);
    const TLineKeyReader key(lines);
    for (lines.First(); !lines.Eof(); lines.Next()) {
        if (!IsTicked(lines))
            out.append(key.AsRead());
    }
    return out;
}

void TWorkState::SaveTransactionState()
{
    // With no lines loaded there is nothing to say about ticks, and the keys already in the file
    // stay as they are.
    if (!LinesOpen(C.Lines) || C.Lines->IsEmpty())
        return;
    const QString path = GetTransactionStateFile();
    WriteStateLines(path, StatementStateLines(*C.Lines, path, C.AdvancedRead(), true));
}

// For lines whose present values become the stored ones: from here on their keys are taken from
// the values they have now.
void TWorkState::LinesStoredAsTheyStand()
{
    if (!LinesOpen(C.Lines) || C.Lines->IsEmpty())
        return;
    TMemTable &lines = *C.Lines;
    const QString path = GetTransactionStateFile();
    QStringList out;
    if (C.AdvancedRead())
        out.append(kMarker);
    {
        // The order matters. The file still names an edited line by its old key, so the other
        // statements' keys must be worked out before the old keys are forgotten. For a line
        // changed from key A to key B, A is counted as ours and dropped, and B is written below if
        // the line is unticked. The other way round, A would pass for another statement's key and
        // stay.
        TLinesWork hold(lines);
        if (const std::optional<QStringList> file = ReadStateFileQuiet(path))
            out += OtherStatementKeys(*file, CountTableKeys(lines).All);
        ForgetLineKeysAsRead(lines);
    }
    const QStringList own = BuildStateLines();
    // BuildStateLines puts the marker first when the advanced read is on; it is in the list
    // already, so it is skipped here.
    out += own.mid(C.AdvancedRead() ? 1 : 0);
    WriteStateLines(path, out);
}

// Called before a send: it stores every line as unticked, whatever its tick, while the table
// itself is not changed. If the send stops halfway, loading the state leaves all lines off instead
// of offering them for a second send. With the guard on, the real ticks go to the pre-post file
// first.
void TWorkState::PreSaveAllAsUnchecked()
{
    if (!LinesOpen(C.Lines) || C.Lines->IsEmpty())
        return;
    if (::DupGuardOn(C.DataDir)) {
        // The send goes on without the copy; the check after a stopped send then leaves the ticks
        // as they are, and never takes an older send's copy for this one's.
        try {
            WriteStateLines(PrePostStateFile(), BuildStateLines());
        } catch (const EWorkStateError &e) {
            QFile::remove(PrePostStateFile());
            C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                       QStringLiteral("the ticks before the send were not saved: ") + ErrorMessage(e),
                       CurrentTaskText(C.Completed, "UNIQUE_ID"));
        }
    }
    // The false asks for the keys of ticked lines too, which is the difference from
    // SaveTransactionState.
    const QString path = GetTransactionStateFile();
    WriteStateLines(path, StatementStateLines(*C.Lines, path, C.AdvancedRead(), false));
}

// ---------------------------------------------------------------------------------------------
// Lines marked sent

int TWorkState::MarkRowsSent(const QList<TSentRowRef> &refs)
{
    // Nothing to match means the state file is not rewritten either.
    if (refs.isEmpty() || !LinesOpen(C.Lines) || C.Lines->IsEmpty())
        return 0;
    TMemTable &lines = *C.Lines;
    int count = 0;
    {
        // Only ticked lines are collected, as the lines of a send are taken from those. Each gets
        // a number from 1 upward, equal to its place in the bookmarks: the third ticked line is
        // number 3 and is found at index 2.
        TLinesWork hold(lines);
        QList<TJERowKey> rows;
        QList<TBookmark> marks;   // RecNo n of a row key is marks[n - 1]
        for (lines.First(); !lines.Eof(); lines.Next()) {
            if (!IsTicked(lines))
                continue;
            marks.append(lines.GetBookmark());
            const QString date = NormalizeTxDate(FieldText(lines, "Date"));
            const QString desc = FieldText(lines, "Description");
            const QString total = TotalText(lines);
            rows.append(TJERowKey{int(marks.size()), StatementLineKey(date, desc, total),
                                  date + QLatin1Char('|') + total,
                                  desc.toUpper().contains(QLatin1String("CHECK"))});
        }
        QList<TJERowKey> sent;
        for (const TSentRowRef &ref : refs) {
            if (!ref.Valid)
                continue;
            // The date goes through the same normalising as the table's dates, so both sides yield
            // comparable keys. The total is used as it comes, so it must already have the form
            // that TotalKeyText gives. The number 0 is a filler, since only the table's rows are
            // looked up by number.
            const QString date = NormalizeTxDate(ref.Date);
            sent.append(TJERowKey{0, StatementLineKey(date, ref.Desc, ref.Total),
                                  date + QLatin1Char('|') + ref.Total, ref.IsCheck});
        }
        // All matches are made before the first tick is changed, because unticking may move rows
        // in the index. The bookmarks then lead back to the lines.
        for (int recNo : MatchSentRowKeys(rows, sent)) {
            if (recNo < 1 || recNo > marks.size() || !lines.BookmarkValid(marks.at(recNo - 1)))
                continue;
            lines.GotoBookmark(marks.at(recNo - 1));
            // A line that is off by now is passed over, so the count holds only lines that this
            // call unticked.
            if (!IsTicked(lines))
                continue;
            SetTick(lines, false);
            ++count;
        }
    }
    // Saved even when nothing matched. This replaces the list in which PreSaveAllAsUnchecked had
    // stored every line as unticked with the ticks as they now stand.
    SaveTransactionState();
    return count;
}

// ---------------------------------------------------------------------------------------------
// Tick changes from the review

void TWorkState::UpdateTransactionStates(const QStringList *unchecked, const QStringList *checked)
{
    // Either list may be null or empty; with both so, the file is not touched.
    const bool anyUnchecked = unchecked && !unchecked->isEmpty();
    const bool anyChecked = checked && !checked->isEmpty();
    if (!anyUnchecked && !anyChecked)
        return;
    const QString path = GetTransactionStateFile();
    // Uses the reading that raises, so a file that cannot be read stops the update before anything
    // is written over it.
    QStringList list = ReadStateFile(path).value_or(QStringList());

    // The file names a line by the key it was read with; the keys given are the lines' keys now.
    // A key given names the keys as read of the edited lines that have it now, and itself where a
    // line was read with it.
    TKeyCounts counts;
    // For a line read with key A and edited to key B, this maps B to A. A caller that names B
    // thereby reaches the copies of A in the file.
    QHash<QString, QStringList> readAs;   // folded key now -> the keys as read of its edited lines
    if (LinesOpen(C.Lines)) {
        TLinesWork hold(*C.Lines);
        const TLineKeys lines = CollectLineKeys(*C.Lines, true);
        counts = lines.Counts;
        for (const auto &[now, read] : lines.Edited) {
            QStringList &keys = readAs[Fold(now)];
            if (!keys.contains(read, Qt::CaseInsensitive))
                keys.append(read);
        }
    }
    // Keys of lines in the table: the file follows the table's ticks (called after they changed).
    // Keys of no line in the table: added and removed as given.
    QHash<QString, QString> synced;   // folded key as read -> key as first met
    QSet<QString> offGiven, onGiven;  // keys given of lines that have the key they were read with
    // Returns true when the key belongs to a line of the table; its copies are then set from the
    // counts further down. False means that no line has the key, and the caller changes the list
    // directly.
    const auto sync = [&](const QString &key, bool off) {
        const QString folded = Fold(key);
        QStringList read = readAs.value(folded);
        if (counts.All.contains(folded) && !read.contains(key, Qt::CaseInsensitive))
            read.append(key);
        // Looks up the key before inserting it, so the spelling met first is kept when the same
        // key comes again in another case.
        for (const QString &asRead : std::as_const(read))
            synced.insert(Fold(asRead), synced.value(Fold(asRead), asRead));
        // The correction for a table that lags behind is noted only when the key stands for itself
        // alone. If edited lines have taken on the key, it may mean several keys as read, and the
        // table's ticks decide.
        if (read.size() == 1 && Fold(read.first()) == folded)
            (off ? offGiven : onGiven).insert(folded);
        return !read.isEmpty();
    };
    if (anyUnchecked) {
        for (const QString &key : *unchecked) {
            if (!sync(key, true))
                list.append(key);
        }
    }
    if (anyChecked) {
        for (const QString &key : *checked) {
            if (!sync(key, false))
                RemoveFirst(list, key);
        }
    }
    for (auto it = synced.cbegin(); it != synced.cend(); ++it) {
        // With three lines of a key, all ticked in the table, a key given as unchecked gives
        // max(0, 1) = 1. With all three unticked and the key given as checked, it is min(3, 2) =
        // 2. A key in both lists is treated as unchecked. Every key here has at least one line, so
        // the count does not go below zero.
        const int all = counts.All.value(it.key());
        int unticked = counts.Unticked.value(it.key());
        // Called before the table caught up: a key given as unchecked is at least one line off,
        // a key given only as checked leaves at least one line on.
        if (offGiven.contains(it.key()))
            unticked = std::max(unticked, 1);
        else if (onGiven.contains(it.key()))
            unticked = std::min(unticked, all - 1);
        SyncKey(list, it.value(), unticked, all);
    }
    if (C.AdvancedRead())
        PutMarkerFirst(list);
    WriteStateLines(path, list);
}

// ---------------------------------------------------------------------------------------------
// The advanced-read marker

void TWorkState::EnsureAdvancedReadModeFlag()
{
    if (!C.AdvancedRead())
        return;
    const QString path = GetTransactionStateFile();
    QStringList list = ReadStateFile(path).value_or(QStringList());
    // Only the marker changes; the keys read from the file are written back as they were.
    PutMarkerFirst(list);
    WriteStateLines(path, list);
}

bool TWorkState::HasAdvancedReadModeInStateFile() const
{
    // A file that cannot be read answers false, the same as one without the marker.
    const std::optional<QStringList> list = ReadStateFileQuiet(GetTransactionStateFile());
    return list && std::any_of(list->cbegin(), list->cend(), IsAdvancedReadMarker);
}

bool TWorkState::ScanForAdvancedReadModeFlag()
{
    const QDir dir(GetStateDir());
    // The name pattern for the directory also finds other users' files; this one limits them to
    // the current user. As the client part has no underscore, tavrel_state_ann_b_42.txt belongs to
    // user "ann_b" and is not taken for one of "ann".
    const QRegularExpression pattern(
        QStringLiteral("^tavrel_state_%1_[A-Za-z0-9-]*\\.txt$").arg(QRegularExpression::escape(UserPart())),
        QRegularExpression::CaseInsensitiveOption);
    const QStringList names = dir.entryList(QStringList{QStringLiteral("tavrel_state_*.txt")},
                                            QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (!pattern.match(name).hasMatch())
            continue;
        const QString path = dir.filePath(name);
        std::optional<QStringList> list = ReadStateFileQuiet(path);
        // Files are tried in order of name, and the first that has the marker ends the search. The
        // marker is taken out of that file and lives on in the flag of the context; markers in
        // later files stay.
        if (!list || !RemoveMarkers(*list))
            continue;
        // A file that held nothing but the marker is deleted instead of being left empty.
        if (list->isEmpty())
            QFile::remove(path);
        else
            WriteStateLines(path, *list);
        C.AdvancedRead() = true;
        return true;
    }
    return false;
}

void TWorkState::ClearAdvancedReadModeFlag()
{
    // The flag is turned off before the file is read, so it is off even when reading or writing
    // raises.
    C.AdvancedRead() = false;
    const QString path = GetTransactionStateFile();
    std::optional<QStringList> list = ReadStateFile(path);
    if (!list || !RemoveMarkers(*list))
        return;
    if (list->isEmpty())
        QFile::remove(path);
    else
        WriteStateLines(path, *list);
}

// ---------------------------------------------------------------------------------------------
// Clearing

void TWorkState::ClearTransactionState()
{
    // Remembered for the end of the method, where the queue decides whether the mode goes on.
    const bool wasOn = C.AdvancedRead();
    const bool guard = ::DupGuardOn(C.DataDir);
    const QString path = GetTransactionStateFile();

    // This statement's keys and the marker leave the file; the other statement's keys stay.
    bool keptOthers = false;
    {
        const std::optional<QStringList> file = ReadStateFileQuiet(path);
        QStringList others;
        if (file && LinesOpen(C.Lines)) {
            TLinesWork hold(*C.Lines);
            others = OtherStatementKeys(*file, CountTableKeys(*C.Lines).All);
        } else if (file) {
            // With no lines open nothing can be counted as this statement's, so all keys are kept
            // and only the marker goes.
            others = OtherStatementKeys(*file, {});
        }
        if (others.isEmpty()) {
            QFile::remove(path);
        } else {
            try {
                WriteStateLines(path, others);
                keptOthers = true;
            } catch (const EWorkStateError &) {
                // If the shortened list cannot be written, the file is deleted, so that this
                // statement's keys do not stay behind; the other statements' keys go with it.
                QFile::remove(path);
            }
        }
    }

    if (guard)
        TPostingGuard(C).ClearPostingMarker();

    const QDir dir(GetStateDir());
    const QRegularExpression pattern(
        QStringLiteral("^tavrel_state_%1_[A-Za-z0-9-]*\\.txt$").arg(QRegularExpression::escape(UserPart())),
        QRegularExpression::CaseInsensitiveOption);
    // Used only with the guard on: a state file changed within the last 14 days then stays. With
    // the guard off, the loop deletes all of this user's state files, except the one just
    // rewritten.
    const QDateTime cutoff = TClock::Now().addDays(-14);
    const QString current = QFileInfo(path).fileName();
    for (const QFileInfo &info : dir.entryInfoList(QStringList{QStringLiteral("tavrel_state_*.txt")}, QDir::Files)) {
        if (!pattern.match(info.fileName()).hasMatch())
            continue;
        if (keptOthers && info.fileName() == current)
            continue;   // just rewritten with the other statement's keys
        if (guard && info.lastModified() > cutoff)
            continue;
        QFile::remove(info.filePath());
    }

    if (!wasOn)
        return;
    // With no statement left in the queue the advanced read ends. Otherwise the marker, which was
    // taken out of the file above, is put back.
    if (!C.Queue || !C.Queue->Active() || C.Queue->IsEmpty())
        C.AdvancedRead() = false;
    else
        EnsureAdvancedReadModeFlag();
}

// ---------------------------------------------------------------------------------------------
// Loading

void TWorkState::ApplyStateFile(const QString &path)
{
    // Without a file nothing changes, the advanced-read flag included. With one, the flag follows
    // the file: on if it holds the marker, off if not.
    std::optional<QStringList> list = ReadStateFile(path);
    if (!list)
        return;
    C.AdvancedRead() = RemoveMarkers(*list);
    if (list->isEmpty() || !LinesOpen(C.Lines))
        return;

    // Counts the copies of each key, and every line that matches uses one up. A key held once
    // against two equal lines unticks the first of them and leaves the second on.
    QHash<QString, int> bag;
    for (const QString &key : std::as_const(*list))
        ++bag[Fold(key)];
    const auto take = [&bag](const QString &key) {
        const auto it = bag.find(Fold(key));
        if (it == bag.end() || it.value() <= 0)
            return false;
        --it.value();
        return true;
    };

    const bool clean = CleanKeysOn(C.DataDir);
    TMemTable &lines = *C.Lines;
    TLinesWork hold(lines);
    const TField *total = lines.FindField(QStringLiteral("Total"));
    const TLineKeyReader key(lines);
    // The rows are collected first because unticking can move a line in the index, and a plain
    // walk might then skip a line or meet one twice.
    for (const TBookmark &row : AllRows(lines)) {
        lines.GotoBookmark(row);
        const QString date = NormalizeTxDate(FieldText(lines, "Date"));
        const QString desc = FieldText(lines, "Description");
        // A line that was edited is looked up by the key it was read with; for others the key
        // built here from the present values is used.
        bool found = take(key.AsRead(StatementLineKey(date, desc, TotalText(lines))));
        if (!found && clean) {
            const Currency before = total ? total->AsCurrency() : Currency();
            Currency amount = before;
            const QString cleaned = NormaliseGuardMemo(desc, amount);
            // The second lookup makes sense only if cleaning changed the description or the
            // amount; with both the same the key would be the one that was just not found.
            if (cleaned != desc || amount != before)
                found = take(StatementLineKey(date, cleaned, TotalKeyText(amount)));
        }
        // Lines are only turned off here. One whose key is not in the file keeps the tick it has.
        if (found && SendField(lines))
            SetTick(lines, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Part ticks

void TWorkState::SavePartTicks(const QString &partUid, const QStringList &off)
{
    // Without an ID there would be no prefix to tell this part's lines from others, so nothing is
    // saved.
    const QString uid = partUid.trimmed();
    if (uid.isEmpty())
        return;
    const QString prefix = uid + QLatin1Char('\t');
    QStringList add;
    for (const QString &key : off) {
        if (!key.trimmed().isEmpty())
            add.append(prefix + key);
    }
    // Replaces what was kept for the part before. An empty list of keys therefore clears the
    // part's ticks.
    ReplacePartLines(PartTicksFile(), prefix, add, "part ticks");
}

// Stores one line per part: the ID, the account and "1" or "0" for create, separated by tabs. A
// blank account is not stored and leaves an earlier choice in place.
void TWorkState::SavePartAccount(const QString &partUid, const QString &account, bool create)
{
    const QString uid = partUid.trimmed();
    if (uid.isEmpty() || account.trimmed().isEmpty())
        return;
    const QString prefix = uid + QLatin1Char('\t');
    ReplacePartLines(PartAccountsFile(), prefix,
                     {prefix + account.trimmed() + QLatin1Char('\t') + (create ? QLatin1Char('1') : QLatin1Char('0'))},
                     "part accounts");
}

bool TWorkState::KeptPartAccount(const QString &uid, QString &account, bool &create)
{
    // Both results are reset first, so a caller that gets false does not see old values.
    account.clear();
    create = false;
    const QString id = uid.trimmed();
    if (id.isEmpty())
        return false;
    const QString prefix = id + QLatin1Char('\t');
    const QStringList lines = ReadPartTicks(PartAccountsFile());
    // Read from the end, so the newest line wins if a part has more than one.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!lines.at(i).startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString value = lines.at(i).mid(prefix.size());
        // Split at the last tab, so a tab inside the account name does no harm. "Checking", a tab
        // and "1" give the account "Checking" with create true; a line without a second tab is all
        // account, with create false.
        const qsizetype tab = value.lastIndexOf(QLatin1Char('\t'));
        account = (tab < 0 ? value : value.left(tab)).trimmed();
        create = tab >= 0 && value.mid(tab + 1).trimmed() == QLatin1String("1");
        return !account.isEmpty();
    }
    return false;
}

// Hands out a part's ticks and removes them from the file. Nullopt means that none were waiting; a
// list that is returned has at least one key.
std::optional<QStringList> TWorkState::TakePartTicks(const QString &uid)
{
    const QString id = uid.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    const QString path = PartTicksFile();
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList lines = SplitLines(DecodeText(file.readAll()));
    file.close();
    const QString prefix = id + QLatin1Char('\t');
    QStringList keys;
    // Goes backwards so that removing a line does not shift those still to be visited. The keys
    // come out in reverse order, which does not matter, as ApplyPartTicks only counts them.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i).startsWith(prefix, Qt::CaseInsensitive)) {
            keys.append(lines.at(i).mid(prefix.size()));
            lines.removeAt(i);
        }
    }
    if (keys.isEmpty())
        return std::nullopt;
    // The ticks are taken all the same: left in the file, they only untick the same lines again at
    // the part's next opening.
    QString error;
    if (!AtomicWriteBytes(path, PartTicksBytes(lines), OwnerOnlyWrite(), &error))
        C.WriteLog(QStringLiteral("WARN"), QStringLiteral("ACCOUNTS"),
                   QStringLiteral("the part's ticks were taken but stay in their file: ") + error, QStringLiteral("uid ") + id);
    return keys;
}

void TWorkState::ApplyPartTicks()
{
    if (!HasCurrentTask(C.Completed) || !C.Completed->FindField(QStringLiteral("UNIQUE_ID")) || !LinesOpen(C.Lines))
        return;
    const QString uid = CurrentTaskText(C.Completed, "UNIQUE_ID");
    // Only the ID of a part contains "--P"; for other statements the parts file is not opened.
    if (!uid.contains(QLatin1String("--P")))
        return;
    const std::optional<QStringList> keys = TakePartTicks(uid);
    if (!keys || keys->isEmpty())
        return;
    // As in ApplyStateFile, one copy of a key unticks one line. Lines that are off already are
    // skipped below and use up no copy.
    QHash<QString, int> bag;
    for (const QString &key : *keys)
        ++bag[Fold(key)];
    int count = 0;
    {
        TMemTable &lines = *C.Lines;
        TLinesWork hold(lines);
        for (const TBookmark &row : AllRows(lines)) {
            lines.GotoBookmark(row);
            if (!IsTicked(lines))
                continue;
            const auto it = bag.find(Fold(LineKeyAsRead(lines)));
            if (it == bag.end() || it.value() <= 0)
                continue;
            --it.value();
            SetTick(lines, false);
            ++count;
        }
    }
    try {
        // Called after the table has changed, because the file is set from the table's ticks. Keys
        // that match no line are added to the file as given.
        UpdateTransactionStates(&*keys, nullptr);
    } catch (const EWorkStateError &e) {
        // The lines on screen have the ticks; the part keeps them for its next opening.
        QString kept = QStringLiteral("; they wait for the part's next opening");
        try {
            // TakePartTicks has removed the keys from the parts file by now, so without this they
            // would be lost once the statement is closed.
            SavePartTicks(uid, *keys);
        } catch (const EWorkStateError &again) {
            kept = QStringLiteral("; nor kept for the part's next opening: ") + ErrorMessage(again);
        }
        C.WriteLog(QStringLiteral("WARN"), QStringLiteral("ACCOUNTS"),
                   QStringLiteral("the part's ticks were not kept in the state file: ") + ErrorMessage(e) + kept,
                   QStringLiteral("uid ") + uid);
    }
    C.WriteLog(QStringLiteral("INFO"), QStringLiteral("ACCOUNTS"),
               QStringLiteral("part opened with the ticks of its statement: %1 line(s) left out as the firm left them")
                   .arg(count),
               QStringLiteral("uid ") + uid);
}

// ---------------------------------------------------------------------------------------------
// As-read debits

// The as-read file holds the debits total and count, then (since card payments on a card read with
// its charges as negative amounts lower the credits) the credits total and count:
// "debits|count|credits|count". A file of the first two parts restores the debits alone.
void TWorkState::RecordDebitsAsRead()
{
    try {
        const QString path = AsReadFile();
        // A file that exists is left alone: it holds the values recorded first, and later changes
        // to the task must not replace them. A path that is not empty also means there is a
        // current task, which the fields below depend on.
        if (path.isEmpty() || QFile::exists(path))
            return;
        // Gives one side as "total|count". A missing total field becomes "0" and a missing count
        // field stays empty, so the number of separators is the same in every file.
        const auto side = [this](const char *total, const char *count) {
            const TField *t = C.Completed->FindField(QLatin1String(total));
            const TField *n = C.Completed->FindField(QLatin1String(count));
            return (t ? t->AsCurrency().ToString() : QStringLiteral("0")) + QLatin1Char('|') + (n ? n->AsString().trimmed() : QString());
        };
        const QString text = side("DEBITS_TOTAL", "DEBITS") + QLatin1Char('|') + side("CREDITS_TOTAL", "CREDITS");
        if (!AtomicWriteBytes(path, text.toLatin1(), OwnerOnlyWrite()))
            return;
        // Cleans up files older than 90 days, but only after a new one was written. The name
        // pattern takes in the files of all users in the folder.
        const QDateTime cutoff = TClock::Now().addDays(-90);
        const QDir dir(GetStateDir());
        for (const QFileInfo &info :
             dir.entryInfoList(QStringList{QStringLiteral("tavrel_asread_*.txt")}, QDir::Files)) {
            if (info.lastModified() < cutoff)
                QFile::remove(info.filePath());
        }
    } catch (...) {
        LogSwallowed("uWorkState: TWorkState::RecordDebitsAsRead");
    }
}

void TWorkState::RestoreDebitsAsRead()
{
    if (!C.Completed || !C.Completed->Active())
        return;
    TMemTable &task = *C.Completed;
    try {
        const QString path = AsReadFile();
        if (path.isEmpty() || !QFile::exists(path))
            return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QStringList parts = QString::fromLatin1(file.readAll()).trimmed().split(QLatin1Char('|'));
        file.close();
        // Puts back one side, and only if it differs from the task by more than a small tolerance
        // in the total or in the count. A total that cannot be parsed leaves the side unchanged,
        // its count too.
        const auto restore = [&task](const QString &totalText, const QString &countText, const char *total, const char *count) {
            const std::optional<Currency> value = Currency::TryParse(totalText.trimmed());
            TField *totalField = task.FindField(QLatin1String(total));
            TField *countField = task.FindField(QLatin1String(count));
            if (!value || !totalField)
                return;
            const bool totalDiffers = (totalField->AsCurrency() - *value).Abs() >= Currency::FromRaw(50);
            const bool countDiffers = countField && !countText.trimmed().isEmpty() && countText.trimmed() != countField->AsString().trimmed();
            if (!totalDiffers && !countDiffers)
                return;
            // Both sides share one edit: the first that differs opens it, and the single Post
            // below stores them together. If neither differs, the task is not posted at all.
            if (task.State() != dsEdit && task.State() != dsInsert)
                task.Edit();
            totalField->SetAsCurrency(*value);
            if (countField && !countText.trimmed().isEmpty())
                countField->SetAsString(countText.trimmed());
        };
        restore(parts.value(0), parts.value(1), "DEBITS_TOTAL", "DEBITS");
        if (parts.size() >= 4)
            restore(parts.value(2), parts.value(3), "CREDITS_TOTAL", "CREDITS");
        if (task.State() == dsEdit || task.State() == dsInsert)
            task.Post();
        // Deleted only after the post went through, so that a failure leaves the file for another
        // try. Once it is gone, RecordDebitsAsRead can write a new one.
        QFile::remove(path);
    } catch (...) {
        LogSwallowed("uWorkState: TWorkState::RestoreDebitsAsRead");   // the file stays, so the next load tries again
        try {
            // Takes back a half-made change, so the task is not left in edit state. Cancel may
            // raise as well, hence the inner try: nothing may escape from this method while a
            // statement loads.
            if (task.State() == dsEdit || task.State() == dsInsert)
                task.Cancel();
        } catch (...) {
            LogSwallowed("uWorkState: TWorkState::RestoreDebitsAsRead");
        }
    }
}
