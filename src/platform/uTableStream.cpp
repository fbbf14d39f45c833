/*
 * Carries a table of typed columns and rows between bytes and memory, in a little-endian binary
 * form of versions 0 to 4 or as an XML rowset. Both forms meet in TTableStream, where a value is a
 * QVariant and an invalid one means null. Reading picks the form by the first bytes, writing by
 * the stream's Form. The last part copies a TMemTable into such a stream and fills one from it.
 * Input or values that do not fit are reported by throwing ETableStreamError.
 */
#include "platform/uTableStream.h"

#include "platform/uCurrency.h"
#include "platform/uMemTable.h"

#include <QHash>
#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

// The message is held twice: as UTF-8 for what(), and as the QString it came from.
ETableStreamError::ETableStreamError(const QString &message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

// A linear search that ignores case, with -1 for no match. Reading refuses or merges names that
// differ only in case, so a stream that was read has at most one match.
int TTableStream::ColumnIndex(QStringView name) const
{
    for (int i = 0; i < Columns.size(); ++i) {
        if (Columns.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Code page 1252

namespace {

// 0x80..0x9F of code page 1252; the five holes map to the same code point, as Windows does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

// One byte gives exactly one character, so the length is known beforehand. Only 0x80..0x9F need
// the table: 0x80 takes its entry 0, the euro sign U+20AC; other bytes are their own code point.
QString AnsiToString(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        dst[i] = (b >= 0x80 && b <= 0x9F) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

// The reverse of AnsiToString, one byte for each UTF-16 unit. U+2019 is found at index 18 of the
// table and becomes 0x92. A unit without a place in the code page becomes a question mark, so a
// surrogate pair gives two of them.
QByteArray StringToAnsi(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        char b = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            b = static_cast<char>(c);
        } else {
            for (size_t k = 0; k < kCp1252High.size(); ++k) {
                if (kCp1252High[k] == c) {
                    b = static_cast<char>(0x80 + k);
                    break;
                }
            }
        }
        out[i] = b;
    }
    return out;
}

// After an optional UTF-8 byte order mark the stream must begin with "<xml" or "<?xml" in any
// letter case; white space in front makes it count as binary. The forms cannot be confused: a
// binary stream begins with the low byte of a version from 0 to 4, never with '<'.
bool IsXmlTableStream(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    if (bytes.isEmpty() || bytes.front() != '<')
        return false;
    QByteArrayView rest = bytes.sliced(1);
    if (!rest.isEmpty() && rest.front() == '?')
        rest = rest.sliced(1);
    return rest.size() >= 3 && QByteArrayView(rest.first(3)).compare("xml", Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------------------------------------
// Binary form

namespace {

// How wide a fixed-width value of a type is; 0 for variable-width types.
int FixedWidth(std::uint16_t type)
{
    switch (type) {
    case tsType::Boolean:
    case tsType::Smallint:
    case tsType::Word:
        return 2;
    case tsType::Integer:
    case tsType::AutoInc:
        return 4;
    case tsType::Largeint:
    case tsType::Float:
    // An amount is stored as a double too; DecodeValue turns it into a Currency.
    case tsType::Currency:
        return 8;
    default:
        return 0;
    }
}


// A cursor that moves forward over bytes it does not own. Each read asks Need first, so a stream
// that is cut short ends in an error naming the missing item and the offset instead of a read past
// the end. What Bytes returns is a view, valid only while the input bytes live.
class TReader
{
public:
    explicit TReader(QByteArrayView bytes) : FBytes(bytes) {}

    qsizetype Remaining() const { return FBytes.size() - FPos; }
    qsizetype Pos() const { return FPos; }

    std::uint16_t U16(const char *what)
    {
        Need(2, what);
        const auto *p = reinterpret_cast<const unsigned char *>(FBytes.data() + FPos);
        FPos += 2;
        // Putting the bytes together by shifts makes the result independent of the machine's byte
        // order and of alignment: 34 12 gives 0x1234.
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }

    std::uint32_t U32(const char *what)
    {
        Need(4, what);
        const auto *p = reinterpret_cast<const unsigned char *>(FBytes.data() + FPos);
        FPos += 4;
        // The bytes are widened to unsigned before the shift; as an int, a top byte of 0x80 or
        // more would be shifted into the sign bit.
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
               | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    QByteArrayView Bytes(qsizetype count, const char *what)
    {
        Need(count, what);
        const QByteArrayView out = FBytes.sliced(FPos, count);
        FPos += count;
        return out;
    }

    // Moves nothing, so ReadBinary also calls it to test a whole block before reserving memory for
    // it. Comparing with what is left avoids a sum of position and count that could overflow.
    void Need(qsizetype count, const char *what) const
    {
        if (count > Remaining()) {
            throw ETableStreamError(
                QStringLiteral("The table stream ends early: %1 needs %2 byte(s) at offset %3, %4 left.")
                    .arg(QLatin1String(what)).arg(count).arg(FPos).arg(Remaining()));
        }
    }

private:
    QByteArrayView FBytes;
    qsizetype FPos = 0;
};

// Folds the bytes from the last to the first, so 34 12 goes through 0x12 to 0x1234. The result has
// room for eight bytes; DecodeValue passes 2, 4 or 8.
std::uint64_t LittleEndian(QByteArrayView b)
{
    std::uint64_t v = 0;
    for (qsizetype i = b.size(); i > 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[i - 1]);
    return v;
}

// Turns the bytes of one value into a QVariant. ReadBinary has already taken a length of 0 as
// null, so raw holds at least one byte here. The row counts from 0 and is shown from 1 in
// messages.
QVariant DecodeValue(const TTableStreamColumn &column, QByteArrayView raw, qint64 row)
{
    const int width = FixedWidth(column.DataType);
    // A wrong width is refused rather than padded or cut, since it means that the column type and
    // the data do not belong together.
    if (width != 0 && raw.size() != width) {
        throw ETableStreamError(
            QStringLiteral("Row %1, column %2: a value of this type takes %3 bytes, the stream gives %4.")
                .arg(row + 1).arg(column.Name).arg(width).arg(raw.size()));
    }
    const std::uint64_t bits = width != 0 ? LittleEndian(raw) : 0;
    switch (column.DataType) {
    case tsType::String:
    case tsType::Memo:
        return AnsiToString(raw);
    case tsType::WideString:
    case tsType::WideMemo: {
        if (raw.size() % 2 != 0) {
            throw ETableStreamError(QStringLiteral("Row %1, column %2: wide text of an odd length (%3).")
                                        .arg(row + 1).arg(column.Name).arg(raw.size()));
        }
        // Two bytes make one UTF-16 unit, low byte first; surrogate pairs pass through as two
        // units.
        QString text(raw.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            text[i] = QChar(static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i])
                                                  | (static_cast<unsigned char>(raw[2 * i + 1]) << 8)));
        }
        return text;
    }
    case tsType::Boolean:
        return bits != 0;
    case tsType::Smallint:
        // Narrowing to the signed type first restores the sign: FF FF is 65535 in bits and becomes
        // -1. The whole-number types all leave here as qint64, whatever their width in the stream.
        return static_cast<qint64>(static_cast<std::int16_t>(bits));
    case tsType::Word:
        return static_cast<qint64>(static_cast<std::uint16_t>(bits));
    case tsType::Integer:
    case tsType::AutoInc:
        return static_cast<qint64>(static_cast<std::int32_t>(bits));
    case tsType::Largeint:
        return static_cast<qint64>(bits);
    case tsType::Float:
    case tsType::Currency: {
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        // NaN and the infinities are refused for both types, before the amount is converted.
        if (!std::isfinite(d)) {
            throw ETableStreamError(QStringLiteral("Row %1, column %2: the number is not finite.")
                                        .arg(row + 1).arg(column.Name));
        }
        if (column.DataType == tsType::Float)
            return d;
        try {
            // The currency type's own exception is replaced by one that names the row and column,
            // so a caller has one error type to catch.
            return QVariant::fromValue(Currency::FromDouble(d));
        } catch (const ECurrencyError &) {
            throw ETableStreamError(QStringLiteral("Row %1, column %2: the amount is out of range.")
                                        .arg(row + 1).arg(column.Name));
        }
    }
    default:
        // A deep copy, because raw is only a view of the caller's bytes and the value outlives
        // them.
        return QByteArray(raw.data(), raw.size());
    }
}

// Must run before the column is appended, or it would find the column itself. Names are compared
// without regard to case, so "Rate" and "RATE" count as the same column; a name of blanks alone
// counts as none.
void CheckColumnName(const QList<TTableStreamColumn> &columns, const QString &name)
{
    if (name.trimmed().isEmpty())
        throw ETableStreamError(QStringLiteral("A column of the table stream has no name."));
    for (const TTableStreamColumn &c : columns) {
        if (c.Name.compare(name, Qt::CaseInsensitive) == 0)
            throw ETableStreamError(QStringLiteral("The table stream names the column %1 twice.").arg(name));
    }
}

// Reads in the order of the layout: version, columns, field descriptions, row count, values. The
// version decides what is there: field descriptions from 1, 32-bit value lengths from 2, column
// precision from 3, the auto-increment block from 4. WriteBinary keeps the same order and the same
// conditions, so the two must change together. Bytes after the last row are not looked at.
TTableStream ReadBinary(QByteArrayView bytes)
{
    TReader in(bytes);
    TTableStream out;
    out.Form = TTableStreamForm::Binary;
    out.Version = in.U16("the format version");
    if (out.Version > 4) {
        throw ETableStreamError(
            QStringLiteral("The table stream has format version %1; versions 0 to 4 are known.").arg(out.Version));
    }
    const bool wideLengths = out.Version > 1;

    // Each column takes at least 6 bytes (name length, type, size): check before reserving.
    const std::uint16_t columnCount = in.U16("the column count");
    in.Need(qsizetype(columnCount) * 6, "the column definitions");
    out.Columns.reserve(columnCount);
    for (int i = 0; i < columnCount; ++i) {
        TTableStreamColumn column;
        const std::uint16_t nameLength = in.U16("a column name length");
        column.Name = AnsiToString(in.Bytes(nameLength, "a column name"));
        CheckColumnName(out.Columns, column.Name);
        column.DataType = in.U16("a column type");
        column.Size = in.U16("a column size");
        // In older versions the column keeps its default precision.
        if (out.Version > 2)
            column.Precision = in.U32("a column precision");
        out.Columns.append(column);
    }

    if (out.Version != 0) {
        const std::uint16_t descCount = in.U16("the stored field description count");
        // The least a description takes is 8 bytes: name length, kind, type and size, two each.
        in.Need(qsizetype(descCount) * 8, "the stored field descriptions");
        out.FieldDescs.reserve(descCount);
        for (int i = 0; i < descCount; ++i) {
            TTableStreamFieldDesc desc;
            const std::uint16_t nameLength = in.U16("a field description name length");
            desc.Name = AnsiToString(in.Bytes(nameLength, "a field description name"));
            desc.Kind = in.U16("a field description kind");
            desc.DataType = in.U16("a field description type");
            // The four values take 14 bytes and stand before the size. Reading them at another
            // place or in another version would shift everything that follows.
            if (desc.DataType == tsType::AutoIncDesc && out.Version >= 4) {
                desc.Generate = in.U16("an auto-increment flag");
                desc.CurrentValue = in.U32("an auto-increment current value");
                desc.InitialValue = in.U32("an auto-increment initial value");
                desc.Increment = in.U32("an auto-increment step");
            }
            desc.Size = in.U16("a field description size");
            out.FieldDescs.append(desc);
        }
    }

    const std::uint32_t rowCount = in.U32("the row count");
    // Without columns a row takes no bytes, so the check below could not limit the count.
    if (rowCount > 0 && columnCount == 0)
        throw ETableStreamError(QStringLiteral("The table stream has %1 row(s) but no columns.").arg(rowCount));
    // Every value has at least its length: a count the remaining bytes cannot hold is a lie.
    const qsizetype minRowBytes = qsizetype(columnCount) * (wideLengths ? 4 : 2);
    // With version 2 and 3 columns a row takes at least 12 bytes, so 100 bytes left hold at most 8
    // rows and a count of 9 is refused. This must come before the reserve, which would otherwise
    // ask for memory on the word of the stream alone. Dividing avoids a product that could
    // overflow.
    if (minRowBytes > 0 && qint64(rowCount) > in.Remaining() / minRowBytes) {
        throw ETableStreamError(
            QStringLiteral("The table stream claims %1 row(s); the %2 byte(s) left hold at most %3.")
                .arg(rowCount).arg(in.Remaining()).arg(in.Remaining() / minRowBytes));
    }
    out.Rows.reserve(qsizetype(rowCount));
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        QVariantList row;
        row.reserve(columnCount);
        for (const TTableStreamColumn &column : std::as_const(out.Columns)) {
            const std::uint32_t length = wideLengths ? in.U32("a value length") : in.U16("a value length");
            // Null for every type, text included: the binary form cannot tell an empty text from a
            // null.
            if (length == 0) {
                row.append(QVariant());
                continue;
            }
            row.append(DecodeValue(column, in.Bytes(qsizetype(length), "a value"), r));
        }
        out.Rows.append(std::move(row));
    }
    return out;
}

// The counterpart of TReader: appends little-endian values to a buffer it owns. Take moves that
// buffer out, so it is the last call.
class TWriter
{
public:
    // Keeps only the low 16 bits of its argument; list counts and lengths therefore pass through
    // Checked16 first.
    void U16(std::uint32_t v)
    {
        FOut.append(static_cast<char>(v & 0xFF));
        FOut.append(static_cast<char>((v >> 8) & 0xFF));
    }
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            FOut.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void Raw(QByteArrayView b) { FOut.append(b); }
    QByteArray Take() { return std::move(FOut); }

private:
    QByteArray FOut;
};

// Throws instead of cutting the number: a length of 70000 would be written as 4464, and a reader
// would take the rest of the text for the next items.
std::uint16_t Checked16(qsizetype n, const QString &what)
{
    if (n < 0 || n > std::numeric_limits<std::uint16_t>::max())
        throw ETableStreamError(QStringLiteral("%1 is too long for the table stream (%2).").arg(what).arg(n));
    return static_cast<std::uint16_t>(n);
}

// Writes the lowest bytes of v, low byte first. A negative number arrives as its two's complement,
// so -2 with width 2 gives FE FF. Whether the number fits the width is for the caller to check.
QByteArray LittleEndianBytes(std::uint64_t v, int width)
{
    QByteArray out(width, Qt::Uninitialized);
    for (int i = 0; i < width; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// Never returns, so callers can go on after it without an else branch.
[[noreturn]] void BadValue(const TTableStreamColumn &column, const QVariant &value)
{
    throw ETableStreamError(QStringLiteral("Column %1 cannot hold the value %2.")
                                .arg(column.Name, value.toString()));
}

// Both bounds are allowed values. A text that holds a number passes as well, since QVariant
// converts it; what cannot be converted or lies outside the bounds ends in BadValue.
qint64 WholeNumber(const TTableStreamColumn &column, const QVariant &value, qint64 lo, qint64 hi)
{
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    if (!ok || n < lo || n > hi)
        BadValue(column, value);
    return n;
}

// The reverse of DecodeValue. It does not know null: WriteBinary and WriteXml both leave nulls out
// before a value gets here, as a null Boolean, for example, would turn into false.
QByteArray EncodeValue(const TTableStreamColumn &column, const QVariant &value)
{
    switch (column.DataType) {
    case tsType::String:
    case tsType::Memo:
        return StringToAnsi(value.toString());
    case tsType::WideString:
    case tsType::WideMemo: {
        const QString text = value.toString();
        QByteArray out(text.size() * 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            out[2 * i] = static_cast<char>(text[i].unicode() & 0xFF);
            out[2 * i + 1] = static_cast<char>(text[i].unicode() >> 8);
        }
        return out;
    }
    case tsType::Boolean:
        return LittleEndianBytes(value.toBool() ? 1 : 0, 2);
    case tsType::Smallint:
        return LittleEndianBytes(static_cast<std::uint64_t>(WholeNumber(column, value, -32768, 32767)), 2);
    case tsType::Word:
        return LittleEndianBytes(static_cast<std::uint64_t>(WholeNumber(column, value, 0, 65535)), 2);
    case tsType::Integer:
    case tsType::AutoInc:
        return LittleEndianBytes(static_cast<std::uint64_t>(WholeNumber(
                                     column, value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max())),
                                 4);
    // The bounds are those of qint64 itself, so only a failed conversion is refused here.
    case tsType::Largeint:
        return LittleEndianBytes(static_cast<std::uint64_t>(WholeNumber(
                                     column, value, std::numeric_limits<qint64>::min(),
                                     std::numeric_limits<qint64>::max())),
                                 8);
    case tsType::Float:
    case tsType::Currency: {
        double d = 0;
        // Three sources lead to the double: a Currency gives its own value, a text must be one
        // that Currency::TryParse accepts, even for a Float column, and anything else must convert
        // to a number.
        if (value.metaType() == QMetaType::fromType<Currency>()) {
            d = value.value<Currency>().ToDouble();
        } else if (value.metaType().id() == QMetaType::QString) {
            const std::optional<Currency> money = Currency::TryParse(value.toString());
            if (!money)
                BadValue(column, value);
            d = money->ToDouble();
        } else {
            bool ok = false;
            d = value.toDouble(&ok);
            if (!ok)
                BadValue(column, value);
        }
        std::uint64_t bits = 0;
        // Copies the bit pattern unchanged; DecodeValue takes the same way back.
        std::memcpy(&bits, &d, sizeof d);
        return LittleEndianBytes(bits, 8);
    }
    default:
        return value.toByteArray();
    }
}

// Writes the layout that ReadBinary reads, with the same version conditions. Fields that the
// chosen version lacks, such as the precision before version 3, are left out without an error.
QByteArray WriteBinary(const TTableStream &stream)
{
    if (stream.Version > 4)
        throw ETableStreamError(QStringLiteral("Format version %1 cannot be written.").arg(stream.Version));
    const bool wideLengths = stream.Version > 1;
    TWriter out;
    out.U16(stream.Version);
    out.U16(Checked16(stream.Columns.size(), QStringLiteral("The column list")));
    for (const TTableStreamColumn &column : stream.Columns) {
        const QByteArray name = StringToAnsi(column.Name);
        // The length counts the bytes of the encoded name, which are what a reader will take.
        out.U16(Checked16(name.size(), QStringLiteral("The column name %1").arg(column.Name)));
        out.Raw(name);
        out.U16(column.DataType);
        out.U16(column.Size);
        if (stream.Version > 2)
            out.U32(column.Precision);
    }
    if (stream.Version != 0) {
        out.U16(Checked16(stream.FieldDescs.size(), QStringLiteral("The field description list")));
        for (const TTableStreamFieldDesc &desc : stream.FieldDescs) {
            const QByteArray name = StringToAnsi(desc.Name);
            out.U16(Checked16(name.size(), QStringLiteral("The field description name %1").arg(desc.Name)));
            out.Raw(name);
            out.U16(desc.Kind);
            out.U16(desc.DataType);
            if (desc.DataType == tsType::AutoIncDesc && stream.Version >= 4) {
                out.U16(desc.Generate);
                out.U32(desc.CurrentValue);
                out.U32(desc.InitialValue);
                out.U32(desc.Increment);
            }
            out.U16(desc.Size);
        }
    }
    if (stream.Rows.size() > qsizetype(std::numeric_limits<std::uint32_t>::max()))
        throw ETableStreamError(QStringLiteral("Too many rows for the table stream."));
    out.U32(static_cast<std::uint32_t>(stream.Rows.size()));
    for (qsizetype r = 0; r < stream.Rows.size(); ++r) {
        const QVariantList &row = stream.Rows.at(r);
        // Values carry no mark of their column, so a row that is too short or too long would shift
        // all values after it.
        if (row.size() != stream.Columns.size()) {
            throw ETableStreamError(QStringLiteral("Row %1 has %2 value(s) for %3 column(s).")
                                        .arg(r + 1).arg(row.size()).arg(stream.Columns.size()));
        }
        for (qsizetype c = 0; c < row.size(); ++c) {
            const QVariant &value = row.at(c);
            // A null is a length of 0 with no bytes after it, in the width that the version uses
            // for lengths.
            if (!value.isValid() || value.isNull()) {
                wideLengths ? out.U32(0) : out.U16(0);
                continue;
            }
            const QByteArray bytes = EncodeValue(stream.Columns.at(c), value);
            if (wideLengths) {
                if (bytes.size() > qsizetype(std::numeric_limits<std::uint32_t>::max()))
                    throw ETableStreamError(QStringLiteral("A value is too long for the table stream."));
                out.U32(static_cast<std::uint32_t>(bytes.size()));
            } else {
                // Versions 0 and 1 have 16-bit lengths, so a value over 65535 bytes throws. Wide
                // text takes two bytes a unit and therefore ends at 32767 units there.
                out.U16(Checked16(bytes.size(), QStringLiteral("A value of column %1").arg(stream.Columns.at(c).Name)));
            }
            // An empty text is written as a null: length 0 means null in this format.
            out.Raw(bytes);
        }
    }
    return out.Take();
}

// ---------------------------------------------------------------------------------------------
// XML form

struct TXmlType
{
    const char *DtType;
    const char *DbType;   // nullptr: none
    // Tells the memo types from the plain text types, which have the same dt:type.
    bool Long;
};

// Each named type gets a combination that TypeOfXml maps back to the same type: Memo is "string"
// with "str" and the long mark, AutoInc is "int" with "autoinc". Types without a case of their own
// are written as hex and come back as Blob.
TXmlType XmlTypeOf(std::uint16_t type)
{
    switch (type) {
    case tsType::String: return {"string", "str", false};
    case tsType::Memo: return {"string", "str", true};
    case tsType::WideString: return {"string", nullptr, false};
    case tsType::WideMemo: return {"string", nullptr, true};
    case tsType::Smallint: return {"i2", nullptr, false};
    case tsType::Word: return {"ui2", nullptr, false};
    case tsType::Integer: return {"int", nullptr, false};
    case tsType::AutoInc: return {"int", "autoinc", false};
    case tsType::Largeint: return {"i8", nullptr, false};
    case tsType::Boolean: return {"boolean", nullptr, false};
    case tsType::Float: return {"float", nullptr, false};
    case tsType::Currency: return {"number", "currency", false};
    default: return {"bin.hex", nullptr, true};
    }
}

// Accepts more spellings than XmlTypeOf writes, without regard to case. A missing type counts as
// text, and an unknown one as Blob, for which XmlValue then expects hex digits.
std::uint16_t TypeOfXml(const QString &dtType, const QString &dbType, bool isLong)
{
    const QString t = dtType.toLower();
    const QString db = dbType.toLower();
    if (t.isEmpty() || t == QLatin1String("string")) {
        if (db == QLatin1String("str"))
            return isLong ? tsType::Memo : tsType::String;
        return isLong ? tsType::WideMemo : tsType::WideString;
    }
    // The one-byte types have no stream type of their own; both signed and unsigned values fit a
    // Smallint.
    if (t == QLatin1String("i2") || t == QLatin1String("i1") || t == QLatin1String("ui1"))
        return tsType::Smallint;
    if (t == QLatin1String("ui2"))
        return tsType::Word;
    if (t == QLatin1String("int") || t == QLatin1String("i4"))
        return db == QLatin1String("autoinc") ? tsType::AutoInc : tsType::Integer;
    // An unsigned 32-bit number reaches 4294967295, beyond the 2147483647 that an Integer can
    // hold, hence the wider type.
    if (t == QLatin1String("i8") || t == QLatin1String("ui4"))
        return tsType::Largeint;
    if (t == QLatin1String("boolean"))
        return tsType::Boolean;
    if (t == QLatin1String("float") || t == QLatin1String("r8") || t == QLatin1String("r4"))
        return tsType::Float;
    // Only the "currency" mark makes a number an amount; without it the column is a Float.
    if (t == QLatin1String("number") || t == QLatin1String("fixed.14.4"))
        return db == QLatin1String("currency") ? tsType::Currency : tsType::Float;
    return tsType::Blob;
}

// Gives the attribute text that XmlValue reads back. Numbers go through EncodeValue first, so the
// XML form accepts and refuses the same values as the binary one.
QString XmlValueText(const TTableStreamColumn &column, const QVariant &value)
{
    switch (column.DataType) {
    case tsType::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case tsType::Currency:
    case tsType::Float: {
        // The binary form holds both as doubles; the text keeps the exact amount.
        const QByteArray bytes = EncodeValue(column, value);
        double d = 0;
        const std::uint64_t bits = LittleEndian(bytes);
        std::memcpy(&d, &bits, sizeof d);
        if (column.DataType == tsType::Currency)
            return Currency::FromDouble(d).ToString();
        // The shortest digits that still read back as the same double: 0.1 is written as 0.1, not
        // with 17 digits.
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case tsType::String:
    case tsType::Memo:
    case tsType::WideString:
    case tsType::WideMemo:
        return value.toString();
    case tsType::Smallint:
    case tsType::Word:
    case tsType::Integer:
    case tsType::AutoInc:
    case tsType::Largeint:
        EncodeValue(column, value);   // range check
        return QString::number(value.toLongLong());
    default:
        return QString::fromLatin1(value.toByteArray().toHex());
    }
}

// Called only for attributes that are present. An empty text is therefore an empty string in a
// text column, not null, but an error in a number or Boolean column.
QVariant XmlValue(const TTableStreamColumn &column, const QString &text, qint64 row)
{
    // Builds the exception without throwing it, so that each branch ends in a visible throw.
    const auto bad = [&]() -> ETableStreamError {
        return ETableStreamError(QStringLiteral("Row %1, column %2: %3 is not a value of its type.")
                                     .arg(row + 1).arg(column.Name, text));
    };
    switch (column.DataType) {
    case tsType::String:
    case tsType::Memo:
    case tsType::WideString:
    case tsType::WideMemo:
        return text;
    case tsType::Boolean: {
        const QString t = text.trimmed().toLower();
        // The value -1 counts as true too, besides the word that XmlValueText writes.
        if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("-1"))
            return true;
        if (t == QLatin1String("false") || t == QLatin1String("0"))
            return false;
        throw bad();
    }
    case tsType::Smallint:
    case tsType::Word:
    case tsType::Integer:
    case tsType::AutoInc:
    case tsType::Largeint: {
        bool ok = false;
        const qint64 n = text.trimmed().toLongLong(&ok);
        if (!ok)
            throw bad();
        return n;
    }
    case tsType::Float: {
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw bad();
        return d;
    }
    case tsType::Currency: {
        const std::optional<Currency> money = Currency::TryParse(text);
        if (!money)
            throw bad();
        return QVariant::fromValue(*money);
    }
    default: {
        const QByteArray hex = text.trimmed().toLatin1();
        // QByteArray::fromHex skips characters that are not hex digits, so a damaged text would
        // give shorter data without an error. Hence the digits and the even length are checked
        // first.
        for (char ch : hex) {
            if (!std::isxdigit(static_cast<unsigned char>(ch)))
                throw bad();
        }
        if (hex.size() % 2 != 0)
            throw bad();
        return QByteArray::fromHex(hex);
    }
    }
}

// Compares the name with its prefix as written, which relies on namespace processing being off in
// ReadXml. A document that binds another prefix to the same namespace is not recognised.
bool IsElement(const QXmlStreamReader &xml, const char *name)
{
    return xml.qualifiedName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// The first match wins. A missing attribute gives an empty text, which CheckColumnName refuses as
// a name and TypeOfXml takes as text.
QString AttributeText(const QXmlStreamAttributes &attributes, const char *name)
{
    for (const QXmlStreamAttribute &a : attributes) {
        if (a.qualifiedName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return a.value().toString();
    }
    return QString();
}

// Works in two passes. The first collects the columns and keeps the rows as raw text; the second
// converts them once all columns are known. Without a schema a later row may bring a new column,
// and the rows before it then get a null there.
TTableStream ReadXml(QByteArrayView bytes)
{
    TTableStream out;
    out.Form = TTableStreamForm::Xml;
    out.Version = 0;
    // The reader works on the caller's bytes without a copy; they outlive it, as it is local to
    // this call.
    QXmlStreamReader xml(QByteArray::fromRawData(bytes.data(), bytes.size()));
    xml.setNamespaceProcessing(false);   // the z: and s: prefixes are read as they are written
    bool schemaRead = false;             // a schema names the columns; rows then use only those
    int openAttribute = -1;              // the s:AttributeType being read
    QList<QHash<QString, QString>> rawRows;
    QHash<QString, int> byName;          // lower-case name -> column

    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QXmlStreamAttributes attributes = xml.attributes();
            if (IsElement(xml, "s:AttributeType")) {
                TTableStreamColumn column;
                column.Name = AttributeText(attributes, "name");
                CheckColumnName(out.Columns, column.Name);
                column.DataType = TypeOfXml(AttributeText(attributes, "dt:type"),
                                            AttributeText(attributes, "rs:dbtype"),
                                            AttributeText(attributes, "rs:long").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
                // The size before the append is the index that the new column is about to get.
                byName.insert(column.Name.toLower(), int(out.Columns.size()));
                out.Columns.append(column);
                openAttribute = int(out.Columns.size()) - 1;
                schemaRead = true;
            } else if (IsElement(xml, "s:datatype") && openAttribute >= 0) {
                TTableStreamColumn &column = out.Columns[openAttribute];
                // The type may stand on the s:AttributeType or on the s:datatype inside it; the
                // inner element comes later and replaces what the outer one gave.
                column.DataType = TypeOfXml(AttributeText(attributes, "dt:type"),
                                            AttributeText(attributes, "rs:dbtype"),
                                            AttributeText(attributes, "rs:long").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
                bool ok = false;
                const uint size = AttributeText(attributes, "dt:maxLength").toUInt(&ok);
                // A length beyond 16 bits is held at 65535; a missing or unreadable one leaves the
                // size at its default.
                if (ok)
                    column.Size = static_cast<std::uint16_t>(std::min<uint>(size, 0xFFFF));
            } else if (IsElement(xml, "z:row")) {
                QHash<QString, QString> row;
                for (const QXmlStreamAttribute &a : attributes) {
                    const QString name = a.qualifiedName().toString();
                    const QString key = name.toLower();
                    if (!byName.contains(key)) {
                        if (schemaRead)
                            continue;   // not a column of the schema
                        TTableStreamColumn column;
                        column.Name = name;
                        // Without a schema nothing tells the type, so the column holds wide text.
                        column.DataType = tsType::WideString;
                        byName.insert(key, int(out.Columns.size()));
                        out.Columns.append(column);
                    }
                    row.insert(key, a.value().toString());
                }
                rawRows.append(std::move(row));
            }
        } else if (xml.isEndElement() && IsElement(xml, "s:AttributeType")) {
            // From here on an s:datatype outside a column no longer changes the last one.
            openAttribute = -1;
        }
    }
    // An error also ends the loop, so it is looked for here, before rows from a half-read document
    // are converted.
    if (xml.hasError()) {
        throw ETableStreamError(QStringLiteral("The table stream is no readable XML (line %1, column %2): %3")
                                    .arg(xml.lineNumber()).arg(xml.columnNumber()).arg(xml.errorString()));
    }

    out.Rows.reserve(rawRows.size());
    for (qsizetype r = 0; r < rawRows.size(); ++r) {
        QVariantList row;
        row.reserve(out.Columns.size());
        for (const TTableStreamColumn &column : std::as_const(out.Columns)) {
            const auto it = rawRows.at(r).constFind(column.Name.toLower());
            // A column that the row does not mention is null; this is how WriteXml leaves nulls
            // out.
            row.append(it == rawRows.at(r).constEnd() ? QVariant() : XmlValue(column, *it, r));
        }
        out.Rows.append(std::move(row));
    }
    return out;
}

// Writes the schema before the data, and ReadXml needs that order: rows met first would create
// text columns of their own, and the schema's names would then be refused as duplicates. The
// prefixes are plain parts of the names.
QByteArray WriteXml(const TTableStream &stream)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("xml"));
    // ReadXml goes by the prefixes alone and does not check these declarations.
    xml.writeAttribute(QStringLiteral("xmlns:s"), QStringLiteral("uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882"));
    xml.writeAttribute(QStringLiteral("xmlns:dt"), QStringLiteral("uuid:C2F41010-65B3-11d1-A29F-00AA00C14882"));
    xml.writeAttribute(QStringLiteral("xmlns:rs"), QStringLiteral("urn:schemas-microsoft-com:rowset"));
    xml.writeAttribute(QStringLiteral("xmlns:z"), QStringLiteral("#RowsetSchema"));

    xml.writeStartElement(QStringLiteral("s:Schema"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("RowsetSchema"));
    xml.writeStartElement(QStringLiteral("s:ElementType"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("row"));
    xml.writeAttribute(QStringLiteral("content"), QStringLiteral("eltOnly"));
    for (qsizetype i = 0; i < stream.Columns.size(); ++i) {
        const TTableStreamColumn &column = stream.Columns.at(i);
        const TXmlType type = XmlTypeOf(column.DataType);
        xml.writeStartElement(QStringLiteral("s:AttributeType"));
        xml.writeAttribute(QStringLiteral("name"), column.Name);
        xml.writeAttribute(QStringLiteral("rs:number"), QString::number(i + 1));
        xml.writeAttribute(QStringLiteral("rs:nullable"), QStringLiteral("true"));
        xml.writeStartElement(QStringLiteral("s:datatype"));
        xml.writeAttribute(QStringLiteral("dt:type"), QLatin1String(type.DtType));
        if (type.DbType)
            xml.writeAttribute(QStringLiteral("rs:dbtype"), QLatin1String(type.DbType));
        // A size of 0 is left out, and ReadXml then keeps the default.
        if (column.Size > 0)
            xml.writeAttribute(QStringLiteral("dt:maxLength"), QString::number(column.Size));
        if (type.Long)
            xml.writeAttribute(QStringLiteral("rs:long"), QStringLiteral("true"));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();   // s:ElementType
    xml.writeEndElement();   // s:Schema

    xml.writeStartElement(QStringLiteral("rs:data"));
    for (qsizetype r = 0; r < stream.Rows.size(); ++r) {
        const QVariantList &row = stream.Rows.at(r);
        if (row.size() != stream.Columns.size()) {
            throw ETableStreamError(QStringLiteral("Row %1 has %2 value(s) for %3 column(s).")
                                        .arg(r + 1).arg(row.size()).arg(stream.Columns.size()));
        }
        // Attributes written after this call still belong to the element until the next one
        // starts. A row of nulls gives a bare z:row, so the number of rows is kept.
        xml.writeEmptyElement(QStringLiteral("z:row"));
        for (qsizetype c = 0; c < row.size(); ++c) {
            const QVariant &value = row.at(c);
            // Unlike in the binary form, null and empty text stay apart: a null has no attribute,
            // an empty text has an empty one.
            if (!value.isValid() || value.isNull())
                continue;
            xml.writeAttribute(stream.Columns.at(c).Name, XmlValueText(stream.Columns.at(c), value));
        }
    }
    xml.writeEndElement();   // rs:data
    xml.writeEndElement();   // xml
    xml.writeEndDocument();
    return out;
}

} // namespace

TTableStream ReadTableStream(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        throw ETableStreamError(QStringLiteral("The table stream is empty."));
    if (IsXmlTableStream(bytes))
        return ReadXml(bytes);
    return ReadBinary(bytes);
}

// A stream read from XML has Version 0. If only its Form is changed to binary, it is written with
// 16-bit value lengths and without field descriptions.
QByteArray WriteTableStream(const TTableStream &stream)
{
    if (stream.Form == TTableStreamForm::Xml)
        return WriteXml(stream);
    return WriteBinary(stream);
}

// ---------------------------------------------------------------------------------------------
// Tables

namespace {

// Types without a case become ftBytes, which suits the raw bytes that DecodeValue and XmlValue
// give for them.
TFieldType FieldTypeOf(std::uint16_t type)
{
    switch (type) {
    case tsType::String: return ftString;
    case tsType::Smallint: return ftSmallint;
    case tsType::Integer: return ftInteger;
    case tsType::Word: return ftWord;
    case tsType::Boolean: return ftBoolean;
    case tsType::Float: return ftFloat;
    case tsType::Currency: return ftCurrency;
    case tsType::AutoInc: return ftInteger;   // values come from the stream, never numbered here
    case tsType::Blob: return ftBlob;
    case tsType::Memo: return ftMemo;
    case tsType::WideString: return ftWideString;
    case tsType::Largeint: return ftLargeint;
    case tsType::WideMemo: return ftWideMemo;
    default: return ftBytes;
    }
}

// Not a full reverse of FieldTypeOf, as several field types share a stream type. ftSingle comes
// back as ftFloat, ftBCD as ftCurrency and ftAutoInc as ftInteger.
std::uint16_t StreamTypeOf(TFieldType type)
{
    switch (type) {
    case ftString: return tsType::String;
    case ftWideString: return tsType::WideString;
    case ftSmallint: return tsType::Smallint;
    case ftInteger: return tsType::Integer;
    case ftWord: return tsType::Word;
    case ftLargeint: return tsType::Largeint;
    case ftAutoInc: return tsType::AutoInc;
    case ftBoolean: return tsType::Boolean;
    case ftFloat:
    case ftSingle: return tsType::Float;
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: return tsType::Currency;
    case ftMemo: return tsType::Memo;
    case ftWideMemo: return tsType::WideMemo;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: return tsType::WideString;   // ISO 8601 text; the program's tables have none
    case ftUnknown:
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes: return tsType::Blob;
    }
    // Reached only by a value outside the listed types; the switch has no default, so a compiler
    // can warn when a new field type is not handled.
    return tsType::Blob;
}

} // namespace

// Takes the stored fields and the rows that the cursor visits from first to last. The cursor is
// moved for this and put back afterwards.
TTableStream TableStreamFromTable(TMemTable &table)
{
    TTableStream out;
    QList<int> fields;
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TField &field = table.Fields(i);
        if (field.FieldKind() != fkData)
            continue;
        TTableStreamColumn column;
        column.Name = field.FieldName();
        column.DataType = StreamTypeOf(field.DataType());
        // The stream has 16 bits for a size, so a negative one becomes 0 and a larger one 65535.
        column.Size = static_cast<std::uint16_t>(std::clamp(field.Size(), 0, 0xFFFF));
        out.Columns.append(column);
        // Skipped fields make the positions differ: if field 1 is not stored, fields 0 and 2
        // become columns 0 and 1. The list keeps the table's own index for each column.
        fields.append(i);
    }
    // Taken before the loop moves the cursor. With the controls disabled, the observers are not
    // told of each step.
    const TBookmark here = table.GetBookmark();
    table.DisableControls();
    try {
        for (table.First(); !table.Eof(); table.Next()) {
            QVariantList row;
            row.reserve(fields.size());
            for (int i : std::as_const(fields)) {
                // Date and time values are taken as text, to match the WideString type that
                // StreamTypeOf gave their column.
                const TField &field = table.Fields(i);
                if (field.IsNull())
                    row.append(QVariant());
                else if (IsDateTimeType(field.DataType()))
                    row.append(field.AsString());
                else
                    row.append(field.AsVariant());
            }
            out.Rows.append(std::move(row));
        }
        // Without a usable bookmark, the cursor stays where the loop left it, at the end.
        if (!here.IsNull() && table.BookmarkValid(here))
            table.GotoBookmark(here);
    } catch (...) {
        // Both ways out must enable the controls again, or the table would stay silent for its
        // observers.
        table.EnableControls();
        throw;
    }
    table.EnableControls();
    return out;
}

// Replaces the table's fields and rows with those of the stream. The whole stream is read before
// the table is closed, so an unreadable one throws and leaves the table as it was.
void LoadTableStream(QByteArrayView bytes, TMemTable &table)
{
    const TTableStream stream = ReadTableStream(bytes);
    table.Close();
    table.FieldDefs().Clear();
    for (const TTableStreamColumn &column : stream.Columns)
        table.AddField(column.Name, FieldTypeOf(column.DataType), column.Size);
    table.CreateDataSet();
    table.DisableControls();
    try {
        for (const QVariantList &row : stream.Rows) {
            table.Append();
            for (int c = 0; c < row.size(); ++c) {
                // The fields were added in column order after a Clear, so one index serves both
                // sides. A null is skipped and leaves the field as Append set it up.
                if (row.at(c).isValid())
                    table.Fields(c).SetAsVariant(row.at(c));
            }
            table.Post();
        }
        table.First();
    } catch (...) {
        // A failure between Append and Post leaves a half-filled record, which is dropped here.
        // Rows posted before it stay in the table.
        if (table.State() == dsInsert)
            table.Cancel();
        table.EnableControls();
        throw;
    }
    table.EnableControls();
}
