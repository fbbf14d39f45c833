// The server table's wire format: dates in a zone behind UTC, and a task row with a blob, memos and
// money written through and read back exactly.
#include "test_BridgeTableFixture.h"

#include <ctime>

namespace {

// Runs the scope in another time zone and puts the old one back.
class TZoneScope
{
public:
    // Members are initialised in declaration order, so both read TZ before the body overwrites it.
    // FHad is kept beside FOld because qgetenv gives an empty array both for an unset variable and
    // for an empty one.
    explicit TZoneScope(const char *zone) : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C runtime keeps the zone it last worked out, so it has to be told to read TZ again,
        // here and after the old value is back.
        tzset();
    }
    ~TZoneScope()
    {
        // An unset TZ has to be removed again rather than set to empty text, which can mean UTC
        // instead of the machine's own zone.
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
    // Built after the zone is in force, because a Qt::LocalTime value takes its offset from the
    // zone of the process.
    const QDateTime tenLocal(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime);
    EXPECT_EQ(TTVBridgeTable::DateTimeToJson(tenLocal), QStringLiteral("2024-05-01T10:00:00.000-04:00"));
    // January is standard time, so the offset is five hours, not four. Single digits are padded:
    // 8:05:03 and 7 ms become 08:05:03.007.
    EXPECT_EQ(TTVBridgeTable::DateTimeToJson(QDateTime(QDate(2024, 1, 15), QTime(8, 5, 3, 7), Qt::LocalTime)),
              QStringLiteral("2024-01-15T08:05:03.007-05:00"));
    {
        // Scopes nest: this one saves America/New_York as the old value and restores it at the
        // closing brace, so the reads below run in New York time again. At offset zero the text
        // ends in Z, not +00:00.
        TZoneScope utc("UTC");
        EXPECT_EQ(TTVBridgeTable::DateTimeToJson(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime)),
                  QStringLiteral("2024-05-01T10:00:00.000Z"));
    }

    // Read back as that instant in local time: 14:00Z is 10:00 here, so a load-edit-save round trip
    // never moves a date.
    const struct
    {
        // 16:00 at +0200 is 14:00Z, which is 10:00 here. The ".5" is a fraction of a second, so it
        // reads as 500 ms and not 5.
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
        // QDateTime's equality compares instants, so a result left in UTC would pass the check
        // before this one. This line holds the reader to local time.
        EXPECT_EQ(read.timeSpec(), Qt::LocalTime);
    }
    // Empty text, month 13, hour 25, slashes and trailing characters must each give an invalid
    // date, not one read from the part that parses.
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
    // Midnight on 10 March comes before the clocks change at 2:00, so that day still carries
    // -05:00 while the May time carries -04:00. ID was never set and does not appear in the row.
    EXPECT_EQ(row, QStringLiteral(R"({"DAY":"2024-03-10T00:00:00.000-05:00","AT":"2024-05-01T10:00:00.000-04:00"})"));
    // RowJson gives a single object, while the loader is given an array of rows, hence the
    // brackets.
    t.LoadFromJson(QStringLiteral("[%1]").arg(row));
    EXPECT_EQ(t.FieldByName(QStringLiteral("DAY")).AsDate(), QDate(2024, 3, 10));
    EXPECT_EQ(t.FieldByName(QStringLiteral("AT")).AsDateTime(), tenLocal);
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
    // The row has to go through the general reader, which the LastReader check below confirms
    // after the load.
    ASSERT_FALSE(tasks.FastReaderServes());
    tasks.Open();

    QByteArray blob;
    // 7 and 256 have no common factor, so 1000 steps pass through each byte value, zero and those
    // above 127 included. At i = 37 the value is 259 % 256 = 3.
    for (int i = 0; i < 1000; ++i)
        blob.append(static_cast<char>(i * 7 % 256));
    const QDateTime received(QDate(2024, 5, 1), QTime(9, 41, 7, 250), Qt::LocalTime);
    // Characters outside ASCII, a CR LF, quotes and a backslash all have to survive JSON escaping
    // in both directions.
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
    // The ID was not set above, so a value over zero shows that posting filled it in. The second
    // table finds the row by it.
    const qint64 id = tasks.FieldByName(QStringLiteral("ID")).AsLargeInt();
    ASSERT_GT(id, 0);

    // On the wire: base64 lines of 76 characters joined by CR LF, the memo unwrapped.
    const QJsonObject sent = QJsonDocument::fromJson(tasks.LastSentJSON.toUtf8()).object();
    const QStringList lines = sent.value(QStringLiteral("TRANSACTIONS_TABLE")).toString().split(QStringLiteral("\r\n"));
    ASSERT_GT(lines.size(), 2);
    // The last line may be shorter and is left out. 1000 bytes make 334 groups of four, or 1336
    // characters: 17 full lines and one of 44.
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 76);
    EXPECT_EQ(sent.value(QStringLiteral("TRANSACTIONS_LOG")).toString(), QStringLiteral("POSTING|u1|started"));
    EXPECT_EQ(sent.value(QStringLiteral("STARTING_BALANCE")).toDouble(), 1234.56);

    TTVBridgeTable again;
    // Copying the definitions gives the second table the same layout, so a difference found below
    // comes from the data and not from the fields.
    for (const TFieldDef &def : tasks.FieldDefs())
        again.FieldDefs().Add(def.Name, def.DataType, def.Size, def.Required);
    again.SetResource(QStringLiteral("TASKS"));
    again.Open();
    EXPECT_EQ(again.LastReader(), TTVBridgeTable::TReader::General);
    // Locate also makes the found row current, and the reads below depend on that.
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
    // RowJson takes the current row of tasks, which is still the one posted above.
    local.LoadFromJson(QStringLiteral("[%1]").arg(tasks.RowJson(true)));
    EXPECT_EQ(local.FieldByName(QStringLiteral("TRANSACTIONS_TABLE")).AsBytes(), blob);
    EXPECT_EQ(local.FieldByName(QStringLiteral("SUMMARY")).AsString(), summary);
}
