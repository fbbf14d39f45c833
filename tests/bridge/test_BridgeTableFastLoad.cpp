// The fast reader writes each value of its column's own kind straight into the column: every value
// must come out as the general reader, which goes through the loader's setters, gives it. A table
// with a blob field is read by the general reader, so one body loaded into a table without and a
// table with a blob field compares the two readers.
#include "uBridgeTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using TReader = TTVBridgeTable::TReader;

std::unique_ptr<TTVBridgeTable> TableOf(TFieldType type, bool general)
{
    auto t = std::make_unique<TTVBridgeTable>();
    t->AddField(QStringLiteral("ID"), ftInteger);
    t->AddField(QStringLiteral("F"), type, IsStringType(type) ? 100 : 0);
    if (general)
        t->AddField(QStringLiteral("TRANSACTIONS_TABLE"), ftBlob);
    t->CreateDataSet();
    return t;
}

QString Shown(const TField &field)
{
    if (field.IsNull())
        return QStringLiteral("null");
    const QVariant v = field.AsVariant();
    if (v.metaType().id() == QMetaType::Double)   // the sign of a zero and every bit of the value
        return QString::number(v.toDouble(), 'g', 17) + (std::signbit(v.toDouble()) ? QStringLiteral(" (-)") : QString());
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(v.metaType().name()), field.AsString());
}

} // namespace

TEST(BridgeTableFastLoad, ValuesOfEveryKindComeOutAsTheGeneralReaderGivesThem)
{
    const struct
    {
        TFieldType Type;
        const char *Json;
        TReader Reader;   // the reader the load without a blob field ends in
    } cases[] = {
        {ftSmallint, "32767", TReader::Fast},
        {ftSmallint, "-32768", TReader::Fast},
        {ftSmallint, "32768", TReader::General},   // does not fit: the general reader leaves it empty
        {ftWord, "65535", TReader::Fast},
        {ftWord, "-1", TReader::General},
        {ftInteger, "2147483647", TReader::Fast},
        {ftInteger, "-2147483649", TReader::General},
        {ftInteger, "12.5", TReader::Fast},
        {ftLargeint, "-9223372036854775808", TReader::Fast},
        {ftLargeint, "9223372036854775807", TReader::Fast},
        {ftAutoInc, "41", TReader::Fast},
        {ftFloat, "-0", TReader::Fast},
        {ftFloat, "-0.0", TReader::Fast},
        {ftFloat, "0.1", TReader::Fast},
        {ftFloat, "9007199254740993", TReader::Fast},
        {ftFloat, "12345678901234567890", TReader::Fast},   // beyond a signed 64 bits: a double
        {ftFloat, "-1.5e300", TReader::Fast},
        {ftSingle, "0.1", TReader::Fast},
        {ftSingle, "16777217", TReader::Fast},
        {ftCurrency, "12", TReader::Fast},
        {ftCurrency, "12.3456", TReader::Fast},
        {ftCurrency, "-0.50", TReader::Fast},
        {ftCurrency, "0.00005", TReader::Fast},   // five places round half away from zero
        {ftCurrency, "-12.34565", TReader::Fast},
        {ftCurrency, "99999999999999.9999", TReader::Fast},
        {ftCurrency, "123456789012345.5", TReader::Fast},   // past the one-pass form
        {ftCurrency, "1234567890123456.5", TReader::General},   // beyond the range of money
        {ftCurrency, "1.5e3", TReader::Fast},
        {ftBCD, "\"12.50\"", TReader::Fast},
        {ftBoolean, "true", TReader::Fast},
        {ftBoolean, "false", TReader::Fast},
        {ftString, "\"plain\"", TReader::Fast},
        {ftString, "\"\"", TReader::Fast},
        {ftString, "\"say \\\"hi\\\"\\n\"", TReader::Fast},
        {ftString, "42", TReader::Fast},
        {ftString, "1.50", TReader::Fast},
        {ftString, "true", TReader::Fast},
        {ftMemo, "\"line 1\\r\\nline 2\"", TReader::Fast},
        {ftMemo, "\"Caf\xc3\xa9 \xe6\x97\xa5\"", TReader::Fast},
        {ftDateTime, "\"2024-05-01T10:00:00.000-04:00\"", TReader::Fast},
        {ftDateTime, "\"\"", TReader::Fast},
        {ftTimeStamp, "\"2024-05-01T14:00:00.000Z\"", TReader::Fast},
        {ftDateTime, "null", TReader::Fast},
        {ftInteger, "null", TReader::Fast},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QString::fromLatin1(FieldTypeName(c.Type)), QString::fromUtf8(c.Json)).toStdString());
        // The value in the first row, and a second row without it: a value must not leak into the
        // next row's cell.
        const QByteArray body = QByteArray(R"([{"ID":1,"F":)") + c.Json + R"(},{"ID":2}])";
        const auto fast = TableOf(c.Type, false);
        const auto general = TableOf(c.Type, true);
        ASSERT_NO_THROW(fast->LoadFromJson(body));
        ASSERT_NO_THROW(general->LoadFromJson(body));
        EXPECT_EQ(fast->LastReader(), c.Reader);
        ASSERT_EQ(general->LastReader(), TReader::General);
        ASSERT_EQ(fast->RecordCount(), 2);
        ASSERT_EQ(general->RecordCount(), 2);
        for (int row = 0; row < 2; ++row) {
            fast->SetRecNo(row + 1);
            general->SetRecNo(row + 1);
            const TField &f = fast->FieldByName(QStringLiteral("F"));
            const TField &g = general->FieldByName(QStringLiteral("F"));
            EXPECT_EQ(Shown(f), Shown(g)) << "row " << row + 1;
            EXPECT_EQ(f.AsVariant(), g.AsVariant()) << "row " << row + 1;
        }
    }
}

TEST(BridgeTableFastLoad, AmountsThatAreNoJsonNumberRaiseAndKeepTheRows)
{
    // "012.50" reads as an amount, but it is no JSON number: the body is refused as unreadable.
    for (const bool general : {false, true}) {
        SCOPED_TRACE(general ? "general reader" : "fast reader");
        const auto t = TableOf(ftCurrency, general);
        t->LoadFromJson(QByteArray(R"([{"ID":1,"F":7.25}])"));
        for (const char *bad : {"012.50", "-012.5", "12.", ".5", "12.5.1"}) {
            SCOPED_TRACE(bad);
            EXPECT_THROW(t->LoadFromJson(QByteArray(R"([{"ID":1,"F":)") + bad + "}]"), EDatabaseError);
            ASSERT_EQ(t->RecordCount(), 1);
            EXPECT_EQ(t->FieldByName(QStringLiteral("F")).AsCurrency(), Currency::FromCents(725));
        }
    }
}

TEST(BridgeTableFastLoad, DateTimesInTheServiceFormReadAsTheOneTextConversionReadsThem)
{
    // Instants in the form the service writes (read in one pass) and near it (read by the general
    // parse), each against the conversion of that text alone; all in one body, so the fast reader
    // reads every one.
    const char *texts[] = {
        "2024-05-01T10:00:00.000-04:00",
        "2024-05-01T10:00:00.000Z",
        "2024-02-29T23:59:59.999Z",        // a leap day
        "2000-02-29T12:00:00.000+14:00",   // a leap day of a year divisible by 400
        "1900-03-01T00:00:00.000-00:00",
        "2024-12-31T23:59:59.999-12:00",   // into the next year in UTC
        "2025-01-01T00:00:00.000+05:45",   // into the year before in UTC
        "1970-01-01T00:00:00.000Z",
        "1969-12-31T23:59:59.999Z",        // before the epoch
        "0001-01-01T00:00:00.000Z",
        "9999-12-31T23:59:59.999-23:59",
        "2024-03-10T07:00:00.000Z",        // the hour clocks change in New York, as an instant
        "2024-05-01T10:00:00.000z",        // not the service's form: the general parse
        "2024-05-01t10:00:00.000Z",
        "2024-05-01T10:00:00,250Z",
        "2024-05-01T10:00:00.1234Z",
        "2024-05-01T10:00:00Z",
        "2024-05-01T10:00:00.000+0530",
        "2024-05-01T10:00:00.000-04",
    };
    TTVBridgeTable t;
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("AT"), ftDateTime);
    t.CreateDataSet();
    QByteArray body = "[";
    for (const char *text : texts)
        body += (body.size() > 1 ? ",{\"AT\":\"" : "{\"AT\":\"") + QByteArray(text) + "\"}";
    t.LoadFromJson(body + "]");
    ASSERT_EQ(t.LastReader(), TReader::Fast);
    ASSERT_EQ(t.RecordCount(), static_cast<int>(std::size(texts)));
    t.First();
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const QDateTime single = TTVBridgeTable::DateTimeFromJson(QString::fromLatin1(text));
        ASSERT_TRUE(single.isValid());
        EXPECT_EQ(t.FieldByName(QStringLiteral("AT")).AsDateTime(), single);
        EXPECT_EQ(t.FieldByName(QStringLiteral("AT")).AsDateTime().toMSecsSinceEpoch(), single.toMSecsSinceEpoch());
        t.Next();
    }
}

TEST(BridgeTableFastLoad, DateTimesThatAreNoDatesAreRefusedAsBefore)
{
    // Each of the service's form with a part out of range: no date, so the fast reader gives the
    // body to the general reader, which leaves the field empty.
    for (const char *text : {"2023-02-29T00:00:00.000Z", "1900-02-29T00:00:00.000Z", "0000-01-01T00:00:00.000Z",
                             "2024-13-01T00:00:00.000Z", "2024-00-10T00:00:00.000Z", "2024-04-31T00:00:00.000Z",
                             "2024-05-00T00:00:00.000Z", "2024-05-01T24:00:00.000Z", "2024-05-01T10:60:00.000Z",
                             "2024-05-01T10:00:60.000Z", "2024-05-01T10:00:00.000+24:00", "2024-05-01T10:00:00.000-04:60",
                             "2024-05-01T10:00:00.000*04:00", "2024-05-01T10:00:00.00x-04:00", "2024-05-01X10:00:00.000Z"}) {
        SCOPED_TRACE(text);
        ASSERT_FALSE(TTVBridgeTable::DateTimeFromJson(QString::fromLatin1(text)).isValid());
        TTVBridgeTable t;
        t.AddField(QStringLiteral("ID"), ftInteger);
        t.AddField(QStringLiteral("AT"), ftDateTime);
        t.CreateDataSet();
        t.LoadFromJson(QByteArray(R"([{"ID":1,"AT":")") + text + R"("}])");
        EXPECT_EQ(t.LastReader(), TReader::General);
        ASSERT_EQ(t.RecordCount(), 1);
        EXPECT_TRUE(t.FieldByName(QStringLiteral("AT")).IsNull());
    }
}

TEST(BridgeTableFastLoad, MemberNamesOfEveryLengthAndOrderFindTheirFields)
{
    // Names compared 32 bytes at a time and longer ones, a name that starts another one, members
    // in another order or spelled in another case from row to row, and a member without a field.
    const QString n31(31, QLatin1Char('N'));
    const QString n32 = QString(31, QLatin1Char('N')) + QLatin1Char('2');
    const QString n40(40, QLatin1Char('L'));
    TTVBridgeTable t;
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("AB"), n31, n32, n40})
        t.AddField(name, ftString, 20);
    t.CreateDataSet();
    const QByteArray a31 = n31.toUtf8(), a32 = n32.toUtf8(), a40 = n40.toUtf8();
    const QByteArray body = "[{\"A\":\"a1\",\"AB\":\"ab1\",\"" + a31 + "\":\"x1\",\"" + a32 + "\":\"y1\",\"" + a40 + "\":\"z1\"},"
                            "{\"AB\":\"ab2\",\"A\":\"a2\",\"" + a32 + "\":\"y2\",\"" + a31 + "\":\"x2\",\"" + a40 + "\":\"z2\"},"
                            "{\"a\":\"a3\",\"ABC\":\"none\",\"AB\":\"ab3\",\"" + a31.toLower() + "\":\"x3\",\"" + a40 + "\":\"z3\"},"
                            "{\"A\":\"a4\",\"AB\":\"ab4\",\"" + a31 + "\":\"x4\",\"" + a32 + "\":\"y4\",\"" + a40 + "L\":\"none\"}]";
    t.LoadFromJson(body);
    ASSERT_EQ(t.LastReader(), TReader::Fast);
    ASSERT_EQ(t.RecordCount(), 4);
    const QStringList want[] = {{"a1", "ab1", "x1", "y1", "z1"},
                                {"a2", "ab2", "x2", "y2", "z2"},
                                {"a3", "ab3", "x3", "", "z3"},
                                {"a4", "ab4", "x4", "y4", ""}};
    t.First();
    for (const QStringList &row : want) {
        for (int f = 0; f < 5; ++f)
            EXPECT_EQ(t.Fields(f).AsString(), row[f]) << "row " << t.RecNo() << ", field " << t.Fields(f).FieldName().toStdString();
        t.Next();
    }
}

TEST(BridgeTableFastLoad, TextsOfEveryLengthKeepTheirBytesAcrossTheColumnsBlocks)
{
    // Texts of 0 to 70 bytes, some with escapes and some not ASCII, over enough rows to fill many
    // of a column's blocks, each copied in steps that may run past it; a field with a default and
    // a member named twice take the value the row gives last.
    TTVBridgeTable t;
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("WORD"), ftString, 100);
    t.AddField(QStringLiteral("NOTE"), ftMemo).DefaultValue = QStringLiteral("default note");
    t.CreateDataSet();
    constexpr int kRows = 6000;
    QStringList words;
    QByteArray body = "[";
    for (int i = 0; i < kRows; ++i) {
        QString word;
        for (int k = 0; k < i % 71; ++k)
            word += QChar(u'a' + (i + k) % 26);
        QByteArray json = word.toUtf8();
        if (i % 7 == 3) {
            word += QStringLiteral("\n\u00e9");
            json += "\\n\xc3\xa9";
        }
        if (i % 11 == 5) {
            word += QStringLiteral("\u65e5");
            json += "\xe6\x97\xa5";
        }
        words << word;
        if (i > 0)
            body += ',';
        body += "{\"ID\":" + QByteArray::number(i) + ",\"WORD\":\"" + json + "\"";
        if (i % 3 == 1)
            body += ",\"NOTE\":\"first\",\"NOTE\":\"" + json + "\"";
        body += '}';
    }
    t.LoadFromJson(body + "]");
    ASSERT_EQ(t.LastReader(), TReader::Fast);
    ASSERT_EQ(t.RecordCount(), kRows);
    t.First();
    for (int i = 0; i < kRows; ++i, t.Next()) {
        ASSERT_EQ(t.FieldByName(QStringLiteral("WORD")).AsString(), words[i]) << "row " << i;
        ASSERT_EQ(t.FieldByName(QStringLiteral("NOTE")).AsString(), i % 3 == 1 ? words[i] : QStringLiteral("default note"))
            << "row " << i;
    }
}
