// The server table's wire format: dates in a zone behind UTC, and a task row with a blob, memos and
// money written through and read back exactly.
#include "test_BridgeTableFixture.h"

#include <ctime>

namespace {

// Runs the scope in another time zone and puts the old one back.
class TZoneScope
{
public:
    explicit TZoneScope(const char *zone) : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TZoneScope()
    {
        if (FHad)
            qputenv("TZ", FOld);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool FHad;
    QByteArray FOld;
};

} // namespace

TEST(BridgeTableDates, LocalTimeGoesOutWithItsOffsetAndComesBackAsTheSameInstant)
{
    TZoneScope zone("America/New_York");   // four hours behind UTC in May
    const QDateTime tenLocal(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime);
    EXPECT_EQ(TTVBridgeTable::DateTimeToJson(tenLocal), QStringLiteral("2024-05-01T10:00:00.000-04:00"));
    EXPECT_EQ(TTVBridgeTable::DateTimeToJson(QDateTime(QDate(2024, 1, 15), QTime(8, 5, 3, 7), Qt::LocalTime)),
              QStringLiteral("2024-01-15T08:05:03.007-05:00"));
    {
        TZoneScope utc("UTC");
        EXPECT_EQ(TTVBridgeTable::DateTimeToJson(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime)),
                  QStringLiteral("2024-05-01T10:00:00.000Z"));
    }

    // Read back as that instant in local time: 14:00Z is 10:00 here, so a load-edit-save round trip
    // never moves a date.
    const struct
    {
        const char *Text;
        QDateTime Local;
    } reads[] = {
        {"2024-05-01T14:00:00.000Z", tenLocal},
        {"2024-05-01T10:00:00.000-04:00", tenLocal},
        {"2024-05-01T16:00:00+0200", tenLocal},
        {"2024-05-01T10:00:00", tenLocal},                                   // no offset: local already
        {"2024-05-01", QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::LocalTime)},   // a day stays that day
        {"2024-05-01 10:00:00.5", QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 500), Qt::LocalTime)},
    };
    for (const auto &r : reads) {
        SCOPED_TRACE(r.Text);
        const QDateTime read = TTVBridgeTable::DateTimeFromJson(QString::fromLatin1(r.Text));
        EXPECT_EQ(read, r.Local);
        EXPECT_EQ(read.timeSpec(), Qt::LocalTime);
    }
    for (const char *bad : {"", "2024-13-01", "2024-05-01T25:00", "01/05/2024", "2024-05-01T10:00:00Zjunk"})
        EXPECT_FALSE(TTVBridgeTable::DateTimeFromJson(QString::fromLatin1(bad)).isValid()) << bad;

    // A date field through the row writer and the reader keeps its day.
    TTVBridgeTable t;
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("DAY"), ftDate);
    t.AddField(QStringLiteral("AT"), ftDateTime);
    t.CreateDataSet();
    t.Append();
    t.FieldByName(QStringLiteral("DAY")).SetAsDate(QDate(2024, 3, 10));   // the day clocks go forward
    t.FieldByName(QStringLiteral("AT")).SetAsDateTime(tenLocal);
    t.Post();
    const QString row = t.RowJson(true);
    EXPECT_EQ(row, QStringLiteral(R"({"DAY":"2024-03-10T00:00:00.000-05:00","AT":"2024-05-01T10:00:00.000-04:00"})"));
    t.LoadFromJson(QStringLiteral("[%1]").arg(row));
    EXPECT_EQ(t.FieldByName(QStringLiteral("DAY")).AsDate(), QDate(2024, 3, 10));
    EXPECT_EQ(t.FieldByName(QStringLiteral("AT")).AsDateTime(), tenLocal);
}

// Detroit kept its local mean time (-5:32:11) until 1905, and 1899-12-30 is the zero date older
// services store: "-05:32" would move such an instant by 11 seconds on every save, so it goes out
// in UTC and comes back as the same local time.
TEST(BridgeTableDates, AnInstantWhoseOffsetIsNoWholeMinuteComesBackUnmoved)
{
    TZoneScope zone("America/Detroit");
    const QDateTime zeroDate(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime);
    ASSERT_EQ(zeroDate.offsetFromUtc(), -(5 * 3600 + 32 * 60 + 11));
    EXPECT_EQ(TTVBridgeTable::DateTimeToJson(zeroDate), QStringLiteral("1899-12-30T05:32:11.000Z"));

    TTVBridgeTable t;
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("AT"), ftDateTime);
    t.CreateDataSet();
    t.Append();
    t.FieldByName(QStringLiteral("AT")).SetAsDateTime(zeroDate);
    t.Post();
    t.LoadFromJson(QStringLiteral("[%1]").arg(t.RowJson(true)));
    EXPECT_EQ(t.FieldByName(QStringLiteral("AT")).AsDateTime(), zeroDate);
}

// Found by the server_table_json fuzz target: a body of a lone true with blanks after it is JSON,
// but simdjson's reading of a single value refuses it with its own exception, which left the load
// where callers expect EDatabaseError. It is refused as any unreadable body, the rows kept.
TEST(BridgeTableLoad, JsonTheReadersCannotTakeRaisesTheDatabaseErrorAndKeepsTheRows)
{
    for (const bool withBlob : {false, true}) {
        SCOPED_TRACE(withBlob ? "general reader" : "fast reader");
        TTVBridgeTable t;
        t.AddField(QStringLiteral("ID"), ftInteger);
        t.AddField(QStringLiteral("WORD"), ftString, 80);
        if (withBlob)
            t.AddField(QStringLiteral("TRANSACTIONS_TABLE"), ftBlob);
        t.CreateDataSet();
        t.LoadFromJson(QByteArray(R"([{"ID":1,"WORD":"KEEP"}])"));
        EXPECT_THROW(t.LoadFromJson(QByteArray("\n\ntrue" + QByteArray(25, '\n'))), EDatabaseError);
        ASSERT_EQ(t.RecordCount(), 1);
        EXPECT_EQ(t.FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("KEEP"));
    }
}

TEST_F(BridgeTableTest, ATaskWithABlobAndMemosTravelsAndReadsBackExactly)
{
    TTVBridgeTable tasks;
    tasks.SetResource(QStringLiteral("TASKS"));
    tasks.AddField(QStringLiteral("ID"), ftInteger, 0, true);
    tasks.AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    tasks.AddField(QStringLiteral("FILE_RECEIVED"), ftTimeStamp);
    tasks.AddField(QStringLiteral("TRANSACTIONS_LOG"), ftMemo);
    tasks.AddField(QStringLiteral("SUMMARY"), ftMemo);
    tasks.AddField(QStringLiteral("TRANSACTIONS_TABLE"), ftBlob);
    tasks.AddField(QStringLiteral("STARTING_BALANCE"), ftBCD);
    tasks.AddField(QStringLiteral("ENDING_BALANCE"), ftBCD);
    tasks.AddField(QStringLiteral("BANK"), ftWideString, 128);
    ASSERT_FALSE(tasks.FastReaderServes());
    tasks.Open();

    QByteArray blob;
    for (int i = 0; i < 1000; ++i)
        blob.append(static_cast<char>(i * 7 % 256));
    const QDateTime received(QDate(2024, 5, 1), QTime(9, 41, 7, 250), Qt::LocalTime);
    const QString summary = QStringLiteral("Checking ·· 12 lines\r\nSecond line \"quoted\" \\ done");
    tasks.Append();
    tasks.FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(44);
    tasks.FieldByName(QStringLiteral("FILE_RECEIVED")).SetAsDateTime(received);
    // A marker stored base64-encoded twice goes out as its plain text.
    tasks.FieldByName(QStringLiteral("TRANSACTIONS_LOG"))
        .SetAsString(QString::fromLatin1(QByteArray("POSTING|u1|started").toBase64().toBase64()));
    tasks.FieldByName(QStringLiteral("SUMMARY")).SetAsString(summary);
    tasks.FieldByName(QStringLiteral("TRANSACTIONS_TABLE")).SetAsBytes(blob);
    tasks.FieldByName(QStringLiteral("STARTING_BALANCE")).SetAsCurrency(Currency::FromText(u"1234.56"));
    tasks.FieldByName(QStringLiteral("ENDING_BALANCE")).SetAsCurrency(Currency::FromText(u"-0.07"));
    tasks.FieldByName(QStringLiteral("BANK")).SetAsString(QStringLiteral("Caisse Populaire Ñandú"));
    tasks.Post();
    const qint64 id = tasks.FieldByName(QStringLiteral("ID")).AsLargeInt();
    ASSERT_GT(id, 0);

    // On the wire: base64 lines of 76 characters joined by CR LF, the memo unwrapped.
    const QJsonObject sent = QJsonDocument::fromJson(tasks.LastSentJSON.toUtf8()).object();
    const QStringList lines = sent.value(QStringLiteral("TRANSACTIONS_TABLE")).toString().split(QStringLiteral("\r\n"));
    ASSERT_GT(lines.size(), 2);
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 76);
    EXPECT_EQ(sent.value(QStringLiteral("TRANSACTIONS_LOG")).toString(), QStringLiteral("POSTING|u1|started"));
    EXPECT_EQ(sent.value(QStringLiteral("STARTING_BALANCE")).toDouble(), 1234.56);

    TTVBridgeTable again;
    for (const TFieldDef &def : tasks.FieldDefs())
        again.FieldDefs().Add(def.Name, def.DataType, def.Size, def.Required);
    again.SetResource(QStringLiteral("TASKS"));
    again.Open();
    EXPECT_EQ(again.LastReader(), TTVBridgeTable::TReader::General);
    ASSERT_TRUE(again.Locate(QStringLiteral("ID"), id));
    EXPECT_EQ(again.FieldByName(QStringLiteral("TRANSACTIONS_TABLE")).AsBytes(), blob);
    EXPECT_EQ(again.FieldByName(QStringLiteral("SUMMARY")).AsString(), summary);
    EXPECT_EQ(again.FieldByName(QStringLiteral("TRANSACTIONS_LOG")).AsString(), QStringLiteral("POSTING|u1|started"));
    EXPECT_EQ(again.FieldByName(QStringLiteral("FILE_RECEIVED")).AsDateTime(), received);
    EXPECT_EQ(again.FieldByName(QStringLiteral("STARTING_BALANCE")).AsCurrency(), Currency::FromText(u"1234.56"));
    EXPECT_EQ(again.FieldByName(QStringLiteral("ENDING_BALANCE")).AsCurrency(), Currency::FromText(u"-0.07"));
    EXPECT_EQ(again.FieldByName(QStringLiteral("BANK")).AsString(), QStringLiteral("Caisse Populaire Ñandú"));
    EXPECT_EQ(again.FieldByName(QStringLiteral("CLIENT_ID")).AsInteger(), 44);

    // The general reader reads back what the row writer writes, without the service in between.
    TTVBridgeTable local;
    for (const TFieldDef &def : tasks.FieldDefs())
        local.FieldDefs().Add(def.Name, def.DataType, def.Size, def.Required);
    local.CreateDataSet();
    local.LoadFromJson(QStringLiteral("[%1]").arg(tasks.RowJson(true)));
    EXPECT_EQ(local.FieldByName(QStringLiteral("TRANSACTIONS_TABLE")).AsBytes(), blob);
    EXPECT_EQ(local.FieldByName(QStringLiteral("SUMMARY")).AsString(), summary);
}

TEST(BridgeTableDates, InstantsAroundTheClockChangesReadBackAsThemselves)
{
    TZoneScope zone("America/New_York");
    // Clocks went forward on 10 March 2024 at 07:00Z and back on 3 November 2024 at 06:00Z; the
    // hour 01:00-02:00 local time came twice that day.
    const struct
    {
        const char *Text;
        qint64 Epoch;   // seconds
        const char *Wall;
        int Offset;
    } cases[] = {
        {"2024-03-10T06:59:59.000Z", 1710053999, "2024-03-10T01:59:59", -5 * 3600},
        {"2024-03-10T07:00:00.000Z", 1710054000, "2024-03-10T03:00:00", -4 * 3600},
        {"2024-11-03T05:30:00.000Z", 1730611800, "2024-11-03T01:30:00", -4 * 3600},   // first 01:30
        {"2024-11-03T06:30:00.000Z", 1730615400, "2024-11-03T01:30:00", -5 * 3600},   // second 01:30
        {"2024-11-03T01:30:00.000-05:00", 1730615400, "2024-11-03T01:30:00", -5 * 3600},
        {"2024-11-05T12:00:00.000Z", 1730808000, "2024-11-05T07:00:00", -5 * 3600},
        {"2024-07-01T03:00:00.000+02:00", 1719795600, "2024-06-30T21:00:00", -4 * 3600},
    };
    QStringList rows;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        const QDateTime read = TTVBridgeTable::DateTimeFromJson(QString::fromLatin1(c.Text));
        EXPECT_EQ(read.toSecsSinceEpoch(), c.Epoch);
        EXPECT_EQ(read.toString(Qt::ISODate), QString::fromLatin1(c.Wall));
        EXPECT_EQ(read.offsetFromUtc(), c.Offset);
        EXPECT_EQ(read.timeSpec(), Qt::LocalTime);
        rows << QStringLiteral(R"({"ID":%1,"AT":"%2","DAY":"%2"})").arg(rows.size() + 1).arg(QLatin1String(c.Text));
    }

    // The same texts through a whole load (many rows of one day share what was looked up), and
    // each date-time written back out as the same instant.
    TTVBridgeTable t;
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("AT"), ftDateTime);
    t.AddField(QStringLiteral("DAY"), ftDate);
    t.CreateDataSet();
    t.LoadFromJson(QStringLiteral("[%1]").arg(rows.join(u',')));
    ASSERT_EQ(t.LastReader(), TTVBridgeTable::TReader::Fast);
    ASSERT_EQ(t.RecordCount(), static_cast<int>(std::size(cases)));
    t.First();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        const QDateTime at = t.FieldByName(QStringLiteral("AT")).AsDateTime();
        EXPECT_EQ(at.toSecsSinceEpoch(), c.Epoch);
        EXPECT_EQ(at.offsetFromUtc(), c.Offset);
        EXPECT_EQ(t.FieldByName(QStringLiteral("DAY")).AsDate(), QDate::fromString(QString::fromLatin1(c.Wall).left(10), Qt::ISODate));
        EXPECT_EQ(TTVBridgeTable::DateTimeFromJson(TTVBridgeTable::DateTimeToJson(at)).toSecsSinceEpoch(), c.Epoch);
        t.Next();
    }
}

TEST(BridgeTableLoad, ATextThatIsNotJsonAnywhereLeavesTheRowsAsTheyWere)
{
    TTVBridgeTable t;
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("WORD"), ftString, 20);
    t.CreateDataSet();
    t.LoadFromJson(QByteArray(R"([{"ID":1,"WORD":"KEEP"}])"));
    // Each fault sits where the fast reader would otherwise not look: in a member without a field,
    // in a null, between rows, after the rows.
    for (const char *bad : {R"([{"ID":2,"OTHER":tru}])", R"([{"ID":2,"OTHER":"a\qb"}])", R"([{"ID":2,"WORD":nul}])",
                            R"([{"ID":2,"OTHER":1.2.3}])", R"([{"ID":2},x])", R"([{"ID":2}] [3])", R"([{"ID":2}],)",
                            R"([{"ID":2,"WORD":"A"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(t.LoadFromJson(QByteArray(bad)), EDatabaseError);
        ASSERT_EQ(t.RecordCount(), 1);
        EXPECT_EQ(t.FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("KEEP"));
    }
    t.LoadFromJson(QByteArray(R"( [{"ID":2,"OTHER":[1,{"a":null}],"WORD":"NEW"}] )"));
    EXPECT_EQ(t.LastReader(), TTVBridgeTable::TReader::General);
    EXPECT_EQ(t.FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("NEW"));
}

TEST(BridgeTableLoad, MemberNamesSpelledWithEscapesFindTheirFieldsInEveryRow)
{
    TTVBridgeTable t;
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("WORD"), ftString, 20);
    t.AddField(QStringLiteral("A\\NB"), ftString, 20);   // a name holding a backslash
    t.CreateDataSet();
    // Row 2 spells WORD with an escape; the name with the backslash is escaped as JSON must, and
    // row 3 puts a newline escape where that name stood, which must not be taken for it.
    t.LoadFromJson(QByteArray(R"([{"ID":1,"WORD":"one","A\\NB":"x"},)"
                              R"({"ID":2,"\u0057ORD":"two","A\\NB":"y"},)"
                              R"({"ID":3,"WORD":"three","A\nB":"z"}])"));
    ASSERT_EQ(t.RecordCount(), 3);
    const QStringList words{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    const QStringList odd{QStringLiteral("x"), QStringLiteral("y"), QString()};
    t.First();
    for (int i = 0; i < 3; ++i, t.Next()) {
        EXPECT_EQ(t.FieldByName(QStringLiteral("WORD")).AsString(), words[i]) << i;
        EXPECT_EQ(t.FieldByName(QStringLiteral("A\\NB")).AsString(), odd[i]) << i;
    }
}

TEST(BridgeTableLoad, ALongBodyOfUnevenRowsLoadsEveryRowInOrder)
{
    // Short rows first, then long ones: the room made after the first rows is too small, and the
    // columns must still grow and keep every value.
    TTVBridgeTable t;
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("WORD"), ftString, 500);
    t.CreateDataSet();
    QByteArray body = "[";
    constexpr int kRows = 5000;
    for (int i = 1; i <= kRows; ++i) {
        if (i > 1)
            body += ',';
        const QByteArray word = i <= 100 ? QByteArray("w") : QByteArray(200, 'x') + QByteArray::number(i);
        body += "{\"ID\":" + QByteArray::number(i) + ",\"WORD\":\"" + word + "\"}";
    }
    body += ']';
    t.LoadFromJson(body);
    ASSERT_EQ(t.RecordCount(), kRows);
    t.Last();
    EXPECT_EQ(t.FieldByName(QStringLiteral("ID")).AsInteger(), kRows);
    EXPECT_TRUE(t.FieldByName(QStringLiteral("WORD")).AsString().endsWith(QString::number(kRows)));
}

TEST(BridgeTableDates, ALoadMakesTheDateTimesASingleConversionMakesAroundTheClockChanges)
{
    TZoneScope zone("America/New_York");
    // Texts in local time (no offset) near the changes of 10 March and 3 November 2024 and far
    // from them, a date alone, and instants, into a date-time and a date column: each row of the
    // load must hold exactly what the one-text conversion gives, which asks the system every time.
    const char *texts[] = {
        "2024-03-09T23:30:00.000",   // days around a change are placed by the system
        "2024-03-10T01:59:59.999",
        "2024-03-10T03:00:00.000",
        "2024-11-03T00:59:00",
        "2024-11-03T01:30:00.000",   // in the hour that comes twice
        "2024-11-03T02:00:00",
        "2024-07-04T12:00:00.123",   // far from any change: the day's offset
        "2024-01-15 08:05:03",
        "2024-12-31",                // a date alone: the start of that day
        "2024-11-03T06:30:00.000Z",
        "2024-03-10T03:30:00.000-04:00",
    };
    QStringList rows;
    for (const char *text : texts)
        rows << QStringLiteral(R"({"ID":%1,"AT":"%2","DAY":"%2"})").arg(rows.size() + 1).arg(QLatin1String(text));
    TTVBridgeTable t;
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("AT"), ftDateTime);
    t.AddField(QStringLiteral("DAY"), ftDate);
    t.CreateDataSet();
    t.LoadFromJson(QStringLiteral("[%1]").arg(rows.join(u',')));
    ASSERT_EQ(t.LastReader(), TTVBridgeTable::TReader::Fast);
    ASSERT_EQ(t.RecordCount(), static_cast<int>(std::size(texts)));
    t.First();
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const QDateTime single = TTVBridgeTable::DateTimeFromJson(QString::fromLatin1(text));
        const QDateTime loaded = t.FieldByName(QStringLiteral("AT")).AsDateTime();
        ASSERT_TRUE(single.isValid());
        EXPECT_EQ(loaded, single);
        EXPECT_EQ(loaded.offsetFromUtc(), single.offsetFromUtc());
        EXPECT_EQ(loaded.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(loaded.toString(Qt::ISODateWithMs), single.toString(Qt::ISODateWithMs));
        EXPECT_EQ(t.FieldByName(QStringLiteral("DAY")).AsDate(), single.date());
        t.Next();
    }
}

TEST(BridgeTableLoad, StringValuesReadAsTheirTextsWithOrWithoutEscapes)
{
    const struct
    {
        const char *Why;
        const char *Json;   // the value as the body spells it
        QString Text;
    } cases[] = {
        {"plain", R"("Meals and Entertainment")", QStringLiteral("Meals and Entertainment")},
        {"empty", R"("")", QStringLiteral("")},
        {"UTF-8 as it is", "\"Caf\xc3\xa9 \xc3\x89toile \xe6\x97\xa5\"", QStringLiteral("Caf\u00e9 \u00c9toile \u65e5")},
        {"escaped quote and backslash", R"("say \"hi\" \\ there")", QStringLiteral("say \"hi\" \\ there")},
        {"a backslash last", R"("C:\\")", QStringLiteral("C:\\")},
        {"line breaks", R"("line 1\r\nline 2")", QStringLiteral("line 1\r\nline 2")},
        {"a surrogate pair", R"("smile \ud83d\ude00!")", QStringLiteral("smile \U0001F600!")},
        {"a character beyond the BMP as UTF-8", "\"\xf0\x9f\x98\x80\"", QStringLiteral("\U0001F600")},
        {"a unicode escape", R"("\u00e9t\u00E9")", QStringLiteral("\u00e9t\u00e9")},
        {"spaces around", R"(  "  padded  "  )", QStringLiteral("  padded  ")},
    };
    QByteArray body = "[";
    int id = 0;
    for (const auto &c : cases) {
        if (id > 0)
            body += ',';
        ++id;
        body += "{\"ID\":" + QByteArray::number(id) + ",\"WORD\":" + c.Json + ",\"NOTE\":" + c.Json + "}";
    }
    body += ']';
    TTVBridgeTable t;
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("WORD"), ftWideString, 100);
    t.AddField(QStringLiteral("NOTE"), ftMemo);
    t.CreateDataSet();
    t.LoadFromJson(body);
    EXPECT_EQ(t.LastReader(), TTVBridgeTable::TReader::Fast);   // a memo of text is a scalar
    ASSERT_EQ(t.RecordCount(), id);
    t.First();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Why);
        EXPECT_EQ(t.FieldByName(QStringLiteral("WORD")).AsString(), c.Text);
        EXPECT_EQ(t.FieldByName(QStringLiteral("NOTE")).AsString(), c.Text);
        EXPECT_FALSE(t.FieldByName(QStringLiteral("NOTE")).IsNull());
        t.Next();
    }
}

TEST(BridgeTableLoad, ALoadThatFailsPastItsFirstRowsLeavesRowsAndDatesAsTheyWere)
{
    TTVBridgeTable t;
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("AT"), ftDateTime);
    t.AddField(QStringLiteral("NOTE"), ftMemo);
    t.CreateDataSet();
    const auto body = [](int rows, const QByteArray &note, const QByteArray &tail) {
        QByteArray out = "[";
        for (int i = 1; i <= rows; ++i) {
            if (i > 1)
                out += ',';
            out += "{\"ID\":" + QByteArray::number(i) + ",\"AT\":\"2024-05-01T10:00:" + QByteArray::number(10 + i % 50)
                   + ".000Z\",\"NOTE\":\"" + note + "\"}";
        }
        return out + tail;
    };
    t.LoadFromJson(body(3, "kept", "]"));
    const QDateTime kept = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 13), Qt::UTC).toLocalTime();
    // Each body goes wrong after the room for its rows was made: a bad token, an escape that is
    // not one, a value of another kind in both readers, a cut.
    for (const QByteArray &bad : {body(500, "new", ",{\"ID\":tru}]"), body(500, "bad \\q escape", "]"),
                                  body(500, "new", ",{\"ID\":501,\"AT\":\"2024-05-01T10:00:00.000Z\"")}) {
        SCOPED_TRACE(bad.right(60).toStdString());
        EXPECT_THROW(t.LoadFromJson(bad), EDatabaseError);
        ASSERT_EQ(t.RecordCount(), 3);
        t.Last();
        EXPECT_EQ(t.FieldByName(QStringLiteral("AT")).AsDateTime(), kept);
        EXPECT_EQ(t.FieldByName(QStringLiteral("NOTE")).AsString(), QStringLiteral("kept"));
    }
}
