#pragma once

// The save format of the in-memory table component: how a whole table (its columns and rows)
// travels as one blob, for example a statement's transactions in a task's TRANSACTIONS_TABLE.
//
// Two forms, told apart by their first bytes:
//
// XML: after an optional UTF-8 byte-order mark, "<xml" or "<?xml" (any letter case). A rowset
// document: an optional schema (s:AttributeType elements naming each column, with a dt:type, an
// optional rs:dbtype and dt:maxLength) and the rows as z:row elements whose attributes hold the
// values as text by column name; a missing attribute is a null. Without a schema every attribute
// becomes a wide-text column, in the order the names first appear.
//
// Binary (all numbers little-endian):
//   u16 version (0..4; the program writes 4)
//   u16 column count; per column: u16 name length, the name (ANSI), u16 data type, u16 size,
//       and from version 3 on a u32 precision
//   from version 1 on: u16 count of stored field descriptions; each: u16 name length, the name,
//       u16 field kind, u16 data type (555 = auto-increment, which from version 4 on carries
//       u16 generate flag, u32 current value, u32 initial value, u32 increment), u16 size
//   u32 row count
//   per row, per column: a length (u32 from version 2 on, u16 before) and that many bytes;
//       length 0 is a null. Text, memo and blob: ANSI bytes; wide text and wide memo: UTF-16LE;
//       Boolean: 2 bytes (0/1); small integer and word: 2 bytes; integer and auto-increment:
//       4 bytes; large integer: 8 bytes; float and currency: an 8-byte IEEE double. Columns of any
//       other type are kept as their raw bytes.
//
// ANSI here is the Windows Western code page (1252), the code page the service writes.
//
// Reading never trusts a number in the stream: every count and length is checked against the
// bytes that remain before anything is allocated, and a stream that is cut short, lies about a
// length or holds a value of the wrong width raises ETableStreamError. Pure; thread-safe.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <stdexcept>

class TMemTable;

// A stream that is not a readable table. The message says where it went wrong (for logs).
class ETableStreamError : public std::runtime_error
{
public:
    explicit ETableStreamError(const QString &message);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// Data types of the save format (the component's own field-type numbers).
namespace tsType {
inline constexpr std::uint16_t String = 1;
inline constexpr std::uint16_t Smallint = 2;
inline constexpr std::uint16_t Integer = 3;
inline constexpr std::uint16_t Word = 4;
inline constexpr std::uint16_t Boolean = 5;
inline constexpr std::uint16_t Float = 6;
inline constexpr std::uint16_t Currency = 7;
inline constexpr std::uint16_t AutoInc = 14;
inline constexpr std::uint16_t Blob = 15;
inline constexpr std::uint16_t Memo = 16;
inline constexpr std::uint16_t WideString = 24;
inline constexpr std::uint16_t Largeint = 25;
inline constexpr std::uint16_t WideMemo = 39;
inline constexpr std::uint16_t AutoIncDesc = 555;   // marks an auto-increment stored description
} // namespace tsType

struct TTableStreamColumn
{
    QString Name;
    std::uint16_t DataType = tsType::String;
    std::uint16_t Size = 0;
    std::uint32_t Precision = 0;
};

// A stored field description (binary form, version 1 on). Read and written back; not used.
struct TTableStreamFieldDesc
{
    QString Name;
    std::uint16_t Kind = 0;
    std::uint16_t DataType = 0;
    std::uint16_t Size = 0;
    // Only for DataType 555 from version 4 on.
    std::uint16_t Generate = 0;
    std::uint32_t CurrentValue = 0;
    std::uint32_t InitialValue = 0;
    std::uint32_t Increment = 0;
};

enum class TTableStreamForm
{
    Binary,
    Xml,
};

// A table as the stream holds it. Values: an invalid QVariant is a null; text as QString, Boolean
// as bool, whole numbers as qint64, float as double, currency as Currency, blob and unknown types
// as QByteArray.
struct TTableStream
{
    TTableStreamForm Form = TTableStreamForm::Binary;
    std::uint16_t Version = 4;   // binary form only
    QList<TTableStreamColumn> Columns;
    QList<TTableStreamFieldDesc> FieldDescs;
    QList<QVariantList> Rows;    // one value per column, in column order

    // The column's index, ignoring case; -1 when none.
    int ColumnIndex(QStringView name) const;
};

// True when the bytes start (after an optional UTF-8 byte-order mark) with "<xml" or "<?xml".
bool IsXmlTableStream(QByteArrayView bytes);

// Reads either form; raises ETableStreamError.
TTableStream ReadTableStream(QByteArrayView bytes);

// Writes the binary form in stream.Version (0..4), or the XML form when stream.Form is Xml.
// Raises ETableStreamError for a value the form cannot hold (a text longer than a 16-bit length
// in versions 0 and 1, a row with the wrong number of values, a value of the wrong kind).
QByteArray WriteTableStream(const TTableStream &stream);

// The table's data fields with their values, ready to write (binary form, version 4).
TTableStream TableStreamFromTable(TMemTable &table);
// For tests, to read back what the program wrote: defines table's fields from the stream's columns and fills it with the rows (the table is closed
// and rebuilt); raises ETableStreamError for a bad stream, EDatabaseError when a value is refused.
void LoadTableStream(QByteArrayView bytes, TMemTable &table);

// The Windows Western code page (1252) both ways. Characters it has no place for become "?".
QString AnsiToString(QByteArrayView bytes);
QByteArray StringToAnsi(QStringView text);
