#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

// Raised when a setting cannot be written (the file cannot be saved, or a name or value would break
// the file's lines). The message says which file and why.
class EIniFileException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class TIniFileMode
{
    Normal,
    Secret,   // holds a key, a token or a password: created and kept readable by its owner only
};

// A settings file with Windows INI semantics:
// - "[Section]" lines and "Key=Value" lines; section and key names are compared without regard to
//   letter case; spaces around names and values are ignored; the first of two equal sections or
//   keys wins; lines before the first section belong to none and are never read.
// - Comments (";" or "#"), blank lines, other lines, unknown keys, their order and the file's line
//   endings are kept when a value is written. A changed key keeps its spelling and place; a new key
//   goes after the last key of its section; a new section goes at the end.
// - A missing file reads as empty; a missing folder is created on the first write.
// - Every write reaches the disk at once by atomic replace (the whole new file or the old one, never
//   a part), as WritePrivateProfileString does; a write that fails raises EIniFileException and the
//   value stays in memory so that UpdateFile can try again.
// - A file changed on disk since it was read (by another TIniFile or another program) is read again
//   before the next read or write, unless this object holds a write it could not save.
// UTF-8. One object is used by one thread at a time; separate objects on one file may be used from
// several threads (writes are serialised within the program).
class TIniFile
{
public:
    explicit TIniFile(const QString &fileName, TIniFileMode mode = TIniFileMode::Normal);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    QString FileName() const;
    // Marks the file as holding a secret: it is narrowed to its owner at once (when it exists) and
    // every later save keeps it so.
    void MarkSecret();

    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue = QString()) const;
    // Decimal, or hexadecimal as "$FF" or "0xFF"; the default when absent or not a number in range.
    int ReadInteger(const QString &section, const QString &ident, int defaultValue = 0) const;
    qint64 ReadInt64(const QString &section, const QString &ident, qint64 defaultValue = 0) const;
    // A number (0 is false, others true) or true/false, yes/no, on/off in any letter case.
    bool ReadBool(const QString &section, const QString &ident, bool defaultValue = false) const;
    // "." or "," as the decimal separator.
    double ReadFloat(const QString &section, const QString &ident, double defaultValue = 0.0) const;

    void WriteString(const QString &section, const QString &ident, const QString &value);
    void WriteInteger(const QString &section, const QString &ident, qint64 value);
    void WriteBool(const QString &section, const QString &ident, bool value);   // "1" / "0"

    // For tests: whether the file holds the section.
    bool SectionExists(const QString &section) const;
    // For tests: whether the section holds the key.
    bool ValueExists(const QString &section, const QString &ident) const;
    // For tests: the section's key names in file order.
    QStringList ReadSection(const QString &section) const;
    // For tests: the section names in file order.
    QStringList ReadSections() const;
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &ident);
    // Saves a write that could not be saved before; nothing when all is on disk.
    void UpdateFile();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
