/*
 * Checks the table stream reader and writer, in binary versions 0 to 4 and in XML, together with
 * the ANSI text conversion. The round-trip tests write a table with WriteTableStream, read the
 * bytes back with ReadTableStream and compare the two through ExpectSameValues. SampleTable
 * supplies the good streams, which other tests cut short or damage at random. OneValueStream lays
 * out a tiny stream by hand, so that a test can falsify one count, length or width and expect
 * ETableStreamError. The last test carries records from one TMemTable through a stream into
 * another.
 */
#include "platform/uTableStream.h"

#include "platform/uCurrency.h"
#include "platform/uMemTable.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cstring>

namespace {

// A table with every column type the program's tables use, values at the edges of their ranges,
// nulls and text outside ASCII.
TTableStream SampleTable(std::uint16_t version)
{
    TTableStream t;
    t.Version = version;
    // The rows below give their values by position, so a column added or moved here needs the same
    // change in all three rows: 14 columns, 14 values each.
    t.Columns = {{"Date", tsType::String, 20, 0},          {"Description", tsType::String, 255, 0},
                 {"Total", tsType::Currency, 0, 0},        {"Send", tsType::Boolean, 0, 0},
                 {"Order", tsType::Integer, 0, 0},         {"Small", tsType::Smallint, 0, 0},
                 {"Count", tsType::Word, 0, 0},            {"Big", tsType::Largeint, 0, 0},
                 {"Rate", tsType::Float, 0, 0},            {"Payee", tsType::WideString, 80, 0},
                 {"Note", tsType::Memo, 0, 0},             {"Wide", tsType::WideMemo, 0, 0},
                 {"Raw", tsType::Blob, 0, 0},              {"Seq", tsType::AutoInc, 0, 0}};
    // Version 0 gets no field descriptors. Seq is put first although it is the last column, so the
    // round-trip test finds its counter values at FieldDescs[0].
    if (version >= 1) {
        TTableStreamFieldDesc seq;
        seq.Name = "Seq";
        seq.Kind = 0;
        // The descriptor's type is AutoIncDesc while the column itself is declared as AutoInc; the
        // two constants are not interchangeable here.
        seq.DataType = tsType::AutoIncDesc;
        seq.Size = 0;
        // The counter values are filled in from version 4 on, and the round-trip test looks at
        // them under the same condition.
        if (version >= 4) {
            seq.Generate = 1;
            seq.CurrentValue = 3;
            seq.InitialValue = 1;
            seq.Increment = 1;
        }
        TTableStreamFieldDesc plain;
        plain.Name = "Date";
        plain.Kind = 0;
        plain.DataType = tsType::String;
        plain.Size = 20;
        t.FieldDescs = {seq, plain};
    }
    // Values that a careless conversion would change: -9007199254740993 is one past 2^53 and would
    // end in 992 if it went through a double, U+1F600 takes two UTF-16 units, and the blob starts
    // with a zero byte, hence its explicit length of 3.
    t.Rows.append(QVariantList{
        "03/07/2024", QString::fromUtf8("Caf\u00e9 \u20ac5 \u2013 \u201cquoted\u201d"),
        QVariant::fromValue(Currency::FromText(u"-150.25")), true, qint64(3), qint64(-32768),
        qint64(65535), qint64(-9007199254740993LL), 0.1, QString::fromUtf8("\u6771\u4eac \U0001F600"),
        QString("memo line 1\r\nline 2"), QString::fromUtf8("\u00fcber"), QByteArray("\x00\x01\xff", 3),
        qint64(1)});
    t.Rows.append(QVariantList{QVariant(), "ONLINE PAYMENT - THANK YOU",
                               QVariant::fromValue(Currency::FromText(u"1234567.8901")), false,
                               qint64(-1), qint64(32767), qint64(0), qint64(0), -2.5, QVariant(),
                               QVariant(), QVariant(), QVariant(), qint64(2147483647)});
    // A row of nothing but nulls must still come back as a row, since the row counts are compared
    // as well.
    t.Rows.append(QVariantList{QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                               QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                               QVariant(), QVariant()});
    return t;
}

// Compares columns and values but not Form, Version or FieldDescs, which the callers check
// themselves. A failed ASSERT here leaves only this function; the calling test goes on.
void ExpectSameValues(const TTableStream &expected, const TTableStream &actual)
{
    ASSERT_EQ(expected.Columns.size(), actual.Columns.size());
    for (qsizetype c = 0; c < expected.Columns.size(); ++c) {
        EXPECT_EQ(expected.Columns[c].Name, actual.Columns[c].Name);
        EXPECT_EQ(expected.Columns[c].DataType, actual.Columns[c].DataType) << expected.Columns[c].Name.toStdString();
    }
    ASSERT_EQ(expected.Rows.size(), actual.Rows.size());
    for (qsizetype r = 0; r < expected.Rows.size(); ++r) {
        for (qsizetype c = 0; c < expected.Columns.size(); ++c) {
            const QVariant &e = expected.Rows[r][c];
            const QVariant &a = actual.Rows[r][c];
            const std::string where = "row " + std::to_string(r) + " column " + expected.Columns[c].Name.toStdString();
            // Null is checked before the value, because an invalid QVariant converts to 0, false
            // or an empty text and would otherwise pass as equal to a real one.
            ASSERT_EQ(e.isValid(), a.isValid()) << where;
            if (!e.isValid())
                continue;
            // Each type is compared in its own C++ type. Floats must be exactly equal, so 0.1 has
            // to come back with the same bits, and blobs stay bytes because a conversion to text
            // could alter \xff.
            switch (expected.Columns[c].DataType) {
            case tsType::Currency:
                EXPECT_EQ(e.value<Currency>(), a.value<Currency>()) << where;
                break;
            case tsType::Float:
                EXPECT_EQ(e.toDouble(), a.toDouble()) << where;
                break;
            case tsType::Boolean:
                EXPECT_EQ(e.toBool(), a.toBool()) << where;
                break;
            case tsType::Blob:
                EXPECT_EQ(e.toByteArray(), a.toByteArray()) << where;
                break;
            case tsType::String:
            case tsType::Memo:
            case tsType::WideString:
            case tsType::WideMemo:
                EXPECT_EQ(e.toString(), a.toString()) << where;
                break;
            // The integer types, from Smallint to Largeint and AutoInc, all meet here; 64 bits
            // hold each of their values.
            default:
                EXPECT_EQ(e.toLongLong(), a.toLongLong()) << where;
            }
        }
    }
}

} // namespace

class TableStreamVersions : public ::testing::TestWithParam<int>
{
};

TEST_P(TableStreamVersions, BinaryRoundTripKeepsEveryValueAndNull)
{
    const TTableStream table = SampleTable(static_cast<std::uint16_t>(GetParam()));
    const QByteArray bytes = WriteTableStream(table);
    EXPECT_FALSE(IsXmlTableStream(bytes));
    const TTableStream back = ReadTableStream(bytes);
    EXPECT_EQ(back.Form, TTableStreamForm::Binary);
    EXPECT_EQ(back.Version, GetParam());
    ExpectSameValues(table, back);
    // Stops the test before FieldDescs[0] is touched if the descriptors were lost; for version 0
    // both lists are empty.
    ASSERT_EQ(back.FieldDescs.size(), table.FieldDescs.size());
    if (GetParam() >= 4) {
        EXPECT_EQ(back.FieldDescs[0].CurrentValue, 3u);
        EXPECT_EQ(back.FieldDescs[0].Generate, 1);
    }
    // Writing what was read gives the same bytes: nothing is lost or invented on the way.
    EXPECT_EQ(WriteTableStream(back), bytes);
}

// Every shorter piece of a good stream fails cleanly: a cut anywhere leaves a count or a length
// that promises more than is there.
TEST_P(TableStreamVersions, EveryTruncationFailsCleanly)
{
    const QByteArray bytes = WriteTableStream(SampleTable(static_cast<std::uint16_t>(GetParam())));
    // The full length is left out because it is the good stream; length 0 is tried in
    // LyingStreamsFailCleanly.
    for (qsizetype n = 1; n < bytes.size(); ++n)
        EXPECT_THROW(ReadTableStream(bytes.first(n)), ETableStreamError) << "cut at " << n;
}

// A new stream version has to be added to this list, and SampleTable has to fill in whatever that
// version adds.
INSTANTIATE_TEST_SUITE_P(AllVersions, TableStreamVersions, ::testing::Values(0, 1, 2, 3, 4));

// The memo's \r\n is a hard case in this form: an XML parser turns a raw line break inside an
// attribute into blanks, so it survives only if written as character references.
TEST(TableStream, XmlRoundTripKeepsTypesValuesAndNulls)
{
    TTableStream table = SampleTable(4);
    table.Form = TTableStreamForm::Xml;
    table.FieldDescs.clear();
    const QByteArray xml = WriteTableStream(table);
    EXPECT_TRUE(IsXmlTableStream(xml));
    const TTableStream back = ReadTableStream(xml);
    EXPECT_EQ(back.Form, TTableStreamForm::Xml);
    ExpectSameValues(table, back);
}

// Case does not matter and a UTF-8 byte order mark is skipped, but a leading blank, another root
// element or a start as short as <xm is not taken for XML.
TEST(TableStream, XmlIsToldApartByItsFirstCharacters)
{
    struct Case
    {
        QByteArray bytes;
        bool xml;
    };
    const Case cases[] = {{"<?xml version=\"1.0\"?><xml/>", true},
                          {"<XML></XML>", true},
                          {"\xEF\xBB\xBF<?XmL version=\"1.0\"?><xml/>", true},
                          {"<xm", false},
                          {" <?xml?>", false},
                          {"<root/>", false},
                          {QByteArray("\x04\x00", 2), false}};
    for (const Case &c : cases)
        EXPECT_EQ(IsXmlTableStream(c.bytes), c.xml) << c.bytes.toStdString();
}

// With no schema the columns come from the attributes in the order they first appear: Date,
// Description and Total from the first row, then Extra from the second, which makes four. Row
// elements are matched without regard to case, and other elements add neither rows nor columns.
TEST(TableStream, XmlWithoutSchemaReadsEveryAttributeAsText)
{
    const QByteArray xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<xml><rs:data>"
        "<z:row Date=\"3/7/24\" Description=\"A &amp; B\" Total=\"-12.50\"/>"
        "<Z:ROW Description=\"second\" Extra=\"x\"/>"
        "<other Date=\"ignored\"/>"
        "</rs:data></xml>";
    const TTableStream t = ReadTableStream(xml);
    ASSERT_EQ(t.Columns.size(), 4);
    EXPECT_EQ(t.ColumnIndex(u"total"), 2);
    ASSERT_EQ(t.Rows.size(), 2);
    EXPECT_EQ(t.Rows[0][1].toString(), "A & B");
    EXPECT_EQ(t.Rows[0][2].toString(), "-12.50");
    // An attribute that a row lacks reads as null, not as an empty text.
    EXPECT_FALSE(t.Rows[1][0].isValid());
    EXPECT_EQ(t.Rows[1][3].toString(), "x");
}

namespace {

// Overwrites two bytes in place, low byte first; the stream keeps its length, so the offsets of
// the other parts stay true.
void PutU16(QByteArray &b, qsizetype at, std::uint16_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

void PutU32(QByteArray &b, qsizetype at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Version 4, one column "A" of the given type, one row holding value bytes.
QByteArray OneValueStream(std::uint16_t type, const QByteArray &value)
{
    // The offsets that the tests patch follow from this order: version at 0, column count at 2,
    // name length at 4, the name at 6, type at 7, size at 9, four zero bytes at 11, descriptor
    // count at 15, row count at 17, value length at 21 and the value from 25. Changing the name's
    // length or adding a part moves everything behind it.
    QByteArray b;
    auto u16 = [&](std::uint16_t v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    u16(4);
    u16(1);
    u16(1);
    b.append('A');
    u16(type);
    u16(20);
    u32(0);
    u16(0);
    u32(1);
    u32(static_cast<std::uint32_t>(value.size()));
    b.append(value);
    return b;
}

} // namespace

// Streams whose counts or lengths lie, or whose values have the wrong width: each fails with the
// stream error and allocates nothing on the strength of the lie.
TEST(TableStream, LyingStreamsFailCleanly)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    QByteArray hugeRows = OneValueStream(tsType::Integer, QByteArray(4, '\0'));
    PutU32(hugeRows, 17, 0xFFFFFFFFu);   // row count
    QByteArray hugeValue = OneValueStream(tsType::String, "abc");
    // So near the top of 32 bits that a sum would wrap: 0xFFFFFFF0 plus the value's offset 25 is 9
    // in 32-bit arithmetic, which would look like a position inside the stream.
    PutU32(hugeValue, 21, 0xFFFFFFF0u);  // value length
    QByteArray hugeName = OneValueStream(tsType::String, "abc");
    PutU16(hugeName, 4, 0xFFFF);          // column name length
    QByteArray manyColumns = OneValueStream(tsType::String, "abc");
    PutU16(manyColumns, 2, 0xFFFF);       // column count
    QByteArray rowsNoColumns;
    // The length is given because the bytes contain zeros, at which append would otherwise stop.
    rowsNoColumns.append("\x04\x00\x00\x00\x00\x00\x10\x00\x00\x00", 10);   // v4, 0 columns, 0 descs, 16 rows
    QByteArray twoSameColumns;
    twoSameColumns.append("\x00\x00\x02\x00", 4);
    // The literal is split since a is a hex digit: \x00a would be read as one escape. The two
    // names differ only in case and still count as the same column.
    twoSameColumns.append("\x01\x00" "a" "\x01\x00\x05\x00", 7);
    twoSameColumns.append("\x01\x00" "A" "\x01\x00\x05\x00", 7);
    twoSameColumns.append("\x00\x00\x00\x00", 4);

    const Case cases[] = {
        {"row count beyond the bytes", hugeRows},
        {"value length beyond the bytes", hugeValue},
        {"name length beyond the bytes", hugeName},
        {"column count beyond the bytes", manyColumns},
        {"rows without columns", rowsNoColumns},
        {"one column named twice", twoSameColumns},
        {"unknown version", QByteArray("\x07\x00\x00\x00", 4)},
        {"integer of 3 bytes", OneValueStream(tsType::Integer, QByteArray(3, '\x01'))},
        {"Boolean of 1 byte", OneValueStream(tsType::Boolean, QByteArray(1, '\x01'))},
        {"currency of 4 bytes", OneValueStream(tsType::Currency, QByteArray(4, '\x01'))},
        {"wide text of odd length", OneValueStream(tsType::WideString, QByteArray(3, 'a'))},
        {"currency that is not a number", OneValueStream(tsType::Currency, QByteArray("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8))},
        {"empty stream", QByteArray()},
        {"one byte", QByteArray("\x04", 1)},
        {"broken XML", QByteArray("<?xml version=\"1.0\"?><xml><z:row a=\"1\"></xml>")},
        {"XML value of the wrong type",
         QByteArray("<xml><s:AttributeType name=\"T\"><s:datatype dt:type=\"number\" rs:dbtype=\"currency\"/>"
                    "</s:AttributeType><z:row T=\"12x\"/></xml>")},
    };
    for (const Case &c : cases)
        EXPECT_THROW(ReadTableStream(c.bytes), ETableStreamError) << c.what;
}

// Random damage to a good stream: the reader answers a table or the stream error, never anything
// else, and never claims more rows than the damaged stream could hold.
TEST(TableStream, DamagedStreamsNeverCrash)
{
    const QByteArray good = WriteTableStream(SampleTable(4));
    // The fixed seed makes every run damage the same bytes, so a failure can be repeated.
    QRandomGenerator random(20240307);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bad = good;
        const int flips = 1 + random.bounded(4);
        for (int i = 0; i < flips; ++i)
            bad[random.bounded(int(bad.size()))] = static_cast<char>(random.bounded(256));
        // Only the stream error is swallowed; any other exception escapes and fails the test.
        try {
            const TTableStream t = ReadTableStream(bad);
            EXPECT_LE(t.Rows.size(), bad.size());
        } catch (const ETableStreamError &) {
        }
    }
}

TEST(TableStream, WriterRefusesWhatTheFormCannotHold)
{
    TTableStream t;
    t.Version = 1;   // 16-bit lengths
    t.Columns = {{"Note", tsType::Memo, 0, 0}};
    // 70000 characters exceed the 65535 that a 16-bit length can state, so version 1 must refuse
    // them, while version 2 takes the same table.
    t.Rows = {QVariantList{QString(70000, 'x')}};
    EXPECT_THROW(WriteTableStream(t), ETableStreamError);
    t.Version = 2;
    EXPECT_EQ(ReadTableStream(WriteTableStream(t)).Rows[0][0].toString().size(), 70000);

    TTableStream bad;
    bad.Columns = {{"Order", tsType::Integer, 0, 0}};
    // 2^40 does not fit a 32-bit Integer column; the row after it fails for having two values for
    // one column.
    bad.Rows = {QVariantList{qint64(1) << 40}};
    EXPECT_THROW(WriteTableStream(bad), ETableStreamError);
    bad.Rows = {QVariantList{1, 2}};
    EXPECT_THROW(WriteTableStream(bad), ETableStreamError);
}

TEST(TableStream, AnsiCodePageBothWays)
{
    // Byte 0x81 has no character of its own in the Windows code page, yet it must survive as
    // U+0081 and back. A character the page lacks becomes a question mark, so that direction loses
    // it.
    const QByteArray ansi("caf\xe9 \x80 \x93q\x94 \x81", 12);
    const QString text = AnsiToString(ansi);
    EXPECT_EQ(text, QString::fromUtf8("caf\u00e9 \u20ac \u201cq\u201d \u0081"));
    EXPECT_EQ(StringToAnsi(text), ansi);
    EXPECT_EQ(StringToAnsi(QString::fromUtf8("\u6771")), QByteArray("?"));
}

TEST(TableStream, TableRoundTripThroughTheComponent)
{
    TMemTable source;
    // The rows below never set Send or Order: Send must arrive as true through this default, Order
    // as null.
    source.AddField("Send", ftBoolean).DefaultValue = true;
    source.AddField("Date", ftString, 20);
    source.AddField("Description", ftString, 255);
    source.AddField("Total", ftCurrency);
    source.AddField("Order", ftInteger);
    source.AddAggregateField("Total_Combined", "SUM(Total)");
    source.CreateDataSet();
    const struct
    {
        const char *date;
        const char *desc;
        const char *total;
    } rows[] = {{"03/07/2024", "COFFEE", "-4.5"}, {"03/08/2024", "DEPOSIT", "1200"}};
    for (const auto &r : rows) {
        source.Append();
        source.FieldByName("Date").SetAsString(r.date);
        source.FieldByName("Description").SetAsString(r.desc);
        source.FieldByName("Total").SetAsCurrency(Currency::FromText(QString::fromLatin1(r.total)));
        source.Post();
    }

    const TTableStream stream = TableStreamFromTable(source);
    EXPECT_EQ(stream.Columns.size(), 5);   // the aggregate is no data
    // The copy is given no fields; its structure comes from the stream alone.
    TMemTable copy;
    LoadTableStream(WriteTableStream(stream), copy);
    ASSERT_EQ(copy.RecordCount(), 2);
    copy.First();
    EXPECT_EQ(copy.FieldByName("Description").AsString(), "COFFEE");
    EXPECT_EQ(copy.FieldByName("Total").AsCurrency(), Currency::FromText(u"-4.5"));
    EXPECT_TRUE(copy.FieldByName("Send").AsBoolean());
    EXPECT_TRUE(copy.FieldByName("Order").IsNull());
    EXPECT_EQ(copy.FieldByName("Total").DataType(), ftCurrency);
}
