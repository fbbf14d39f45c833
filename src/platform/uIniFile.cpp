/*
 * Keeps settings in an ini text file, held in memory as a list of parsed lines that still carry
 * their original text, so comments, blank lines and order survive a save. A read first compares
 * the file's stamp on disk with the one last loaded and parses the file again when they differ,
 * then searches the list. A write takes the shared lock, refreshes in the same way, edits the list
 * and saves the whole file at once. When saving fails, an exception is thrown and the edit stays
 * in memory marked as pending; reloading then stops until a later save succeeds.
 */
#include "uIniFile.h"

#include "uAtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <limits>
#include <mutex>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Writes of all TIniFile objects are serialised, so that two objects on one file never lose each
// other's changes between reading and saving.
std::mutex gWriteLock;

// What is compared to tell whether the file changed since it was loaded. Two stamps of a missing
// file are equal, so a file that stays absent is not loaded again and again.
struct TDiskStamp
{
    bool Exists = false;
    qint64 Size = 0;
    qint64 ModifiedNs = 0;
    // Tells apart a file replaced by another of equal size and time. Stays 0 where the platform
    // branch does not fill it, and then plays no part in the comparison.
    quint64 Inode = 0;
    bool operator==(const TDiskStamp &) const = default;
};

TDiskStamp StampOf(const QString &fileName)
{
    TDiskStamp stamp;
#ifdef Q_OS_UNIX
    // The word struct is needed here because a function named stat exists too.
    struct stat info {};
    // Any failure of stat, not just a missing file, yields the stamp of an absent file.
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return stamp;
    stamp.Exists = true;
    stamp.Size = info.st_size;
    // Seconds and nanoseconds in one number: 2 s and 500 ns give 2000000500.
    stamp.ModifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.Inode = info.st_ino;
#else
    const QFileInfo info(fileName);
    if (!info.exists())
        return stamp;
    stamp.Exists = true;
    stamp.Size = info.size();
    stamp.ModifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
#endif
    return stamp;
}

enum class TLineKind { Other, Section, Key };

struct TLine
{
    // Other covers blank lines, comments and whatever cannot be parsed; such lines are only
    // carried along and written back.
    TLineKind Kind = TLineKind::Other;
    QString Text;    // the line as it stands in the file
    QString Name;    // section or key name, trimmed
    QString Value;   // key value, trimmed
};

// Splits one line, given without its line break, into kind, name and value. Text keeps the
// untrimmed original, because that is what Save writes.
TLine ParseLine(const QString &text)
{
    TLine line;
    line.Text = text;
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('['))) {
        const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
        line.Kind = TLineKind::Section;
        // For "[abc]" close is 4, so mid(1, 3) gives "abc". Without a closing bracket the rest of
        // the line is the name; text after the bracket is left out of the name but stays in Text.
        line.Name = (close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
        return line;
    }
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
        return line;
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    // Neither a line without "=" (-1) nor one that starts with it (0) has a key name.
    if (equals <= 0)
        return line;
    line.Kind = TLineKind::Key;
    line.Name = trimmed.left(equals).trimmed();
    // Only the first "=" separates: "a = b = c" has the name "a" and the value "b = c". A ";"
    // further along belongs to the value.
    line.Value = trimmed.mid(equals + 1).trimmed();
    return line;
}

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

}   // namespace

struct TIniFile::TState
{
    QString FileName;
    bool Secret = false;
    // The content of the file in order. Name and Value must agree with Text, so a line is changed
    // by parsing a new one, never by setting a single field.
    std::vector<TLine> Lines;
    QString Eol = QStringLiteral("\n");
    bool Bom = false;
    // Whether the last line ends in a line break, so that a save neither adds nor drops one.
    bool TrailingEol = true;
    bool Dirty = false;   // holds a write that is not on disk
    TDiskStamp Loaded;
    bool EverLoaded = false;

    void Load()
    {
        Lines.clear();
        Bom = false;
        TrailingEol = true;
        Eol = QStringLiteral("\n");
        // Taken before the file is read: if the file changes in between, the next Refresh sees a
        // different stamp and loads again. Taken afterwards, it could hide that change.
        Loaded = StampOf(FileName);
        EverLoaded = true;
        if (!Loaded.Exists)
            return;
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            return;   // unreadable reads as empty, as Windows does
        QByteArray bytes = file.readAll();
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            // The mark is cut off so that it does not become part of the first line's text; Save
            // puts it back.
            Bom = true;
            bytes.remove(0, 3);
        }
        const QString text = QString::fromUtf8(bytes);
        // A single CRLF anywhere makes the whole file be saved with CRLF.
        if (text.contains(QLatin1String("\r\n")))
            Eol = QStringLiteral("\r\n");
        if (text.isEmpty())
            return;
        TrailingEol = text.endsWith(QLatin1Char('\n'));
        QStringList lines = text.split(QLatin1Char('\n'));
        // "a\n" splits into "a" and an empty piece. Keeping that piece would add a blank line to
        // the file on each save.
        if (TrailingEol)
            lines.removeLast();
        Lines.reserve(static_cast<size_t>(lines.size()));
        for (QString &line : lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            Lines.push_back(ParseLine(line));
        }
    }

    void Refresh()
    {
        if (Dirty)
            return;   // a write waits for UpdateFile; the file on disk must not replace it
        if (!EverLoaded || !(StampOf(FileName) == Loaded))
            Load();
    }

    // Writes all lines from memory over the file. The callers hold gWriteLock and have called
    // Refresh, or have a pending write that must go out.
    void Save()
    {
        QString text;
        for (size_t k = 0; k < Lines.size(); ++k) {
            if (k > 0)
                text += Eol;
            text += Lines[k].Text;
        }
        if (!Lines.empty() && TrailingEol)
            text += Eol;
        QByteArray bytes = text.toUtf8();
        if (Bom)
            bytes.prepend("\xEF\xBB\xBF");
        QString error;
        TAtomicWriteOptions options;
        options.OwnerOnly = Secret;
        if (!AtomicWriteBytes(FileName, bytes, options, &error)) {
            // The edit remains in Lines, so reads return the new value and the next save tries
            // again.
            Dirty = true;
            throw EIniFileException(error.toStdString());
        }
        Dirty = false;
        // Records the file just written, so that the next Refresh does not load it again.
        Loaded = StampOf(FileName);
    }

    // Index of the first header of the section, or -1.
    qsizetype FindSection(const QString &section) const
    {
        const QString name = section.trimmed();
        for (size_t k = 0; k < Lines.size(); ++k) {
            if (Lines[k].Kind == TLineKind::Section && SameName(Lines[k].Name, name))
                return static_cast<qsizetype>(k);
        }
        return -1;
    }

    // One past the last line of the section whose header is at header.
    qsizetype SectionEnd(qsizetype header) const
    {
        auto k = static_cast<size_t>(header) + 1;
        while (k < Lines.size() && Lines[k].Kind != TLineKind::Section)
            ++k;
        return static_cast<qsizetype>(k);
    }

    // Looks only in the first section of that name and takes the first matching key there. The
    // pointer leads into Lines and is valid only until the list changes or is reloaded.
    const TLine *FindKey(const QString &section, const QString &ident) const
    {
        const qsizetype header = FindSection(section);
        if (header < 0)
            return nullptr;
        const QString name = ident.trimmed();
        const qsizetype end = SectionEnd(header);
        for (qsizetype k = header + 1; k < end; ++k) {
            const TLine &line = Lines[static_cast<size_t>(k)];
            if (line.Kind == TLineKind::Key && SameName(line.Name, name))
                return &line;
        }
        return nullptr;
    }
};

TIniFile::TIniFile(const QString &fileName, TIniFileMode mode) : FState(std::make_unique<TState>())
{
    // An absolute path, so that a later change of the working directory does not lead to another
    // file. Nothing is read yet; the first access loads.
    FState->FileName = QFileInfo(fileName).absoluteFilePath();
    if (mode == TIniFileMode::Secret)
        MarkSecret();
}

// Defined here because the state's type is complete only in this file. A pending write is not
// saved on destruction; UpdateFile has to be called before.
TIniFile::~TIniFile() = default;

QString TIniFile::FileName() const
{
    return FState->FileName;
}

void TIniFile::MarkSecret()
{
    // Set first, so that each later save asks for an owner-only file, whatever comes of the call
    // below.
    FState->Secret = true;
    // A file not written yet is made owner-only when it is; one that stays open to others is said.
    if (!RestrictToOwner(FState->FileName) && QFileInfo::exists(FState->FileName))
        qWarning("%s holds a secret but could not be made readable by its owner only",
                 qPrintable(QDir::toNativeSeparators(FState->FileName)));
}

// Although const, this may reload the state behind the pointer. A key that is present with nothing
// after "=" returns an empty string, not the default.
QString TIniFile::ReadString(const QString &section, const QString &ident, const QString &defaultValue) const
{
    FState->Refresh();
    const TLine *line = FState->FindKey(section, ident);
    return line ? line->Value : defaultValue;
}

int TIniFile::ReadInteger(const QString &section, const QString &ident, int defaultValue) const
{
    const qint64 value = ReadInt64(section, ident, defaultValue);
    // A number beyond int, such as 3000000000, gives the default instead of a wrapped value.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return defaultValue;
    return static_cast<int>(value);
}

// Takes decimal numbers and hexadecimal ones with "$" or "0x", each with an optional minus in
// front: "$FF" is 255 and "-$10" is -16. Text that is not wholly a number gives the default.
qint64 TIniFile::ReadInt64(const QString &section, const QString &ident, qint64 defaultValue) const
{
    QString text = ReadString(section, ident);
    if (text.isEmpty())
        return defaultValue;
    bool negative = false;
    if (text.startsWith(QLatin1Char('-'))) {
        negative = true;
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith(QLatin1Char('$'))) {
        base = 16;
        text.remove(0, 1);
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    // The minus and the prefix are already removed, but toLongLong accepts a sign of its own.
    // Without these checks "--5" would read as 5 and "$-5" as -5.
    const bool signAfterSign = negative && (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')));
    const bool signInHex = base == 16 && (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')));
    if (text.isEmpty() || signAfterSign || signInHex)
        return defaultValue;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, base);
    if (!ok)
        return defaultValue;
    return negative ? -value : value;
}

bool TIniFile::ReadBool(const QString &section, const QString &ident, bool defaultValue) const
{
    const QString text = ReadString(section, ident).toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("on"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("no") || text == QLatin1String("off"))
        return false;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    // Any number but 0 counts as true; empty or other text gives the default.
    return ok ? number != 0 : defaultValue;
}

double TIniFile::ReadFloat(const QString &section, const QString &ident, double defaultValue) const
{
    QString text = ReadString(section, ident);
    // A decimal comma is accepted: "3,5" reads as 3.5. When there is a point already, commas are
    // left as they are.
    if (!text.contains(QLatin1Char('.')))
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    return ok ? value : defaultValue;
}

// Replaces the key's first occurrence in the first section of that name, or adds what is missing.
// Names and value are checked before anything is touched, so a refused call changes neither memory
// nor file.
void TIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    const QString sectionName = section.trimmed();
    const QString keyName = ident.trimmed();
    // A "]" would end the name early when the header is read back, and a line break would split
    // the header in two.
    if (sectionName.isEmpty() || HasLineBreak(sectionName) || sectionName.contains(QLatin1Char(']')))
        throw EIniFileException(QStringLiteral("\"%1\" cannot be the name of a section of %2")
                                    .arg(section, FState->FileName).toStdString());
    // Such a key would be read back as a section, a comment, or a shorter name with part of the
    // key in its value.
    if (keyName.isEmpty() || HasLineBreak(keyName) || keyName.contains(QLatin1Char('=')) ||
        keyName.startsWith(QLatin1Char('[')) || keyName.startsWith(QLatin1Char(';')) ||
        keyName.startsWith(QLatin1Char('#')))
        throw EIniFileException(QStringLiteral("\"%1\" cannot be the name of a setting in %2")
                                    .arg(ident, FState->FileName).toStdString());
    if (HasLineBreak(value))
        throw EIniFileException(QStringLiteral("The setting %1 of [%2] in %3 cannot hold a line break")
                                    .arg(keyName, sectionName, FState->FileName).toStdString());

    const std::lock_guard<std::mutex> guard(gWriteLock);
    TState &s = *FState;
    s.Refresh();
    // Parsing trims values, so the comparison below needs a trimmed one too; spaces around a value
    // are not kept.
    const QString stored = value.trimmed();
    qsizetype header = s.FindSection(sectionName);
    if (header < 0) {
        s.Lines.push_back(ParseLine(QLatin1Char('[') + sectionName + QLatin1Char(']')));
        s.Lines.push_back(ParseLine(keyName + QLatin1Char('=') + stored));
        s.Save();
        return;
    }
    const qsizetype end = s.SectionEnd(header);
    // Ends up just after the section's last key, or after the header when it has none. With the
    // header at 4, keys at 5 and 6 and a blank line at 7, the new key goes in at 7 and the blank
    // line still separates the next section.
    qsizetype insertAt = header + 1;
    for (qsizetype k = header + 1; k < end; ++k) {
        TLine &line = s.Lines[static_cast<size_t>(k)];
        if (line.Kind != TLineKind::Key)
            continue;
        if (SameName(line.Name, keyName)) {
            // With a pending write even an equal value goes on to Save, since the file may not
            // hold it yet.
            if (line.Value == stored && !s.Dirty)
                return;   // nothing changes on disk
            // Keeps the spelling of the name in the file, but not the spacing: writing 81 turns
            // "Port = 80" into "Port=81".
            line = ParseLine(line.Name + QLatin1Char('=') + stored);
            s.Save();
            return;
        }
        insertAt = k + 1;
    }
    s.Lines.insert(s.Lines.begin() + insertAt, ParseLine(keyName + QLatin1Char('=') + stored));
    s.Save();
}

void TIniFile::WriteInteger(const QString &section, const QString &ident, qint64 value)
{
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString &section) const
{
    FState->Refresh();
    return FState->FindSection(section) >= 0;
}

bool TIniFile::ValueExists(const QString &section, const QString &ident) const
{
    FState->Refresh();
    return FState->FindKey(section, ident) != nullptr;
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    FState->Refresh();
    QStringList keys;
    const qsizetype header = FState->FindSection(section);
    if (header < 0)
        return keys;
    const qsizetype end = FState->SectionEnd(header);
    for (qsizetype k = header + 1; k < end; ++k) {
        const TLine &line = FState->Lines[static_cast<size_t>(k)];
        // A repeated key is listed once, in its first spelling, which is also the one FindKey
        // finds.
        if (line.Kind == TLineKind::Key && !keys.contains(line.Name, Qt::CaseInsensitive))
            keys.append(line.Name);
    }
    return keys;
}

QStringList TIniFile::ReadSections() const
{
    FState->Refresh();
    QStringList names;
    for (const TLine &line : FState->Lines) {
        if (line.Kind == TLineKind::Section && !names.contains(line.Name, Qt::CaseInsensitive))
            names.append(line.Name);
    }
    return names;
}

void TIniFile::EraseSection(const QString &section)
{
    const std::lock_guard<std::mutex> guard(gWriteLock);
    TState &s = *FState;
    s.Refresh();
    bool changed = false;
    // Removes each section of that name; otherwise a later duplicate would come into view once the
    // first is gone. The search starts anew each time because erasing shifts the indexes. Comments
    // up to the next header go too.
    for (qsizetype header = s.FindSection(section); header >= 0; header = s.FindSection(section)) {
        const qsizetype end = s.SectionEnd(header);
        s.Lines.erase(s.Lines.begin() + header, s.Lines.begin() + end);
        changed = true;
    }
    if (changed || s.Dirty)
        s.Save();
}

void TIniFile::DeleteKey(const QString &section, const QString &ident)
{
    const std::lock_guard<std::mutex> guard(gWriteLock);
    TState &s = *FState;
    s.Refresh();
    const qsizetype header = s.FindSection(section);
    if (header < 0)
        return;
    const QString name = ident.trimmed();
    bool changed = false;
    // Runs backwards so that erasing does not move lines still to be visited. Duplicates go as
    // well, or the next one would supply the value from then on.
    for (qsizetype k = s.SectionEnd(header) - 1; k > header; --k) {
        const TLine &line = s.Lines[static_cast<size_t>(k)];
        if (line.Kind == TLineKind::Key && SameName(line.Name, name)) {
            s.Lines.erase(s.Lines.begin() + k);
            changed = true;
        }
    }
    if (changed || s.Dirty)
        s.Save();
}

// Tries again to save a write that failed earlier, and does nothing when none is pending. Another
// failure throws again and leaves the write pending.
void TIniFile::UpdateFile()
{
    const std::lock_guard<std::mutex> guard(gWriteLock);
    if (FState->Dirty)
        FState->Save();
}
