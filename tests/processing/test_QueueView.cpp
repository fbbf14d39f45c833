// What the queue shows: statement months, durations, row values, the reading cache, the month
// memory and the refresh's report lines.
#include "processing/uQueueView.h"

#include "platform/uClock.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Expected texts below hold US dates, 12-hour times and dollar amounts, so each test runs with US
// formats pinned. The pin is set through static calls rather than on the fixture, so TearDown
// undoes it for whatever runs next in the same process.
class QueueViewTest : public ::testing::Test
{
protected:
    void SetUp() override { TLocaleService::PinForTests(TLocaleFormats::US()); }
    void TearDown() override { TLocaleService::Reset(); }
};

} // namespace

// With monthOnly the label comes from the end date alone, with a short month name. Otherwise both
// dates count: a start that is unreadable or later than the end is dropped and the end's month is
// named in full, and the year appears twice only when the two dates fall in different years.
TEST_F(QueueViewTest, StatementPeriodLabel)
{
    const struct
    {
        const char *from;
        const char *to;
        bool monthOnly;
        const char *label;
    } cases[] = {
        {"", "03/31/2024", true, "Mar 2024"},
        {"", "12/31/2003", true, ""},                       // not after 2004
        {"", "not a date", true, ""},
        {"03/01/2024", "03/31/2024", false, "March 2024"},  // same month
        {"04/01/2024", "03/31/2024", false, "March 2024"},  // from after to
        {"junk", "03/31/2024", false, "March 2024"},
        {"01/05/2024", "03/31/2024", false, "Jan 5 to Mar 31, 2024"},
        {"12/05/2023", "01/04/2024", false, "Dec 5, 2023 to Jan 4, 2024"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatementPeriodLabel(QString::fromUtf8(c.from), QString::fromUtf8(c.to), c.monthOnly),
                  QString::fromUtf8(c.label))
            << c.from << " " << c.to;
}

TEST_F(QueueViewTest, DurationText)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"45", "45 s"},          {"59.4", "59 s"},        {"125", "2 min 5 s"},  {"0:02:05", "2 min 5 s"},
        {"0:2:4.6", "2 min 5 s"}, {"1:00:00", "60 min 0 s"}, {" 2:05 ", "2:05"},     {"abc", "abc"},
        {"0:-2:00", "0:-2:00"},  {"-5", "-5 s"},        {"0.01", "under 1 s"}, {"0", "0 s"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DurationText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(QueueViewTest, RowValues)
{
    TMemTable t;
    t.AddField(QStringLiteral("A"), ftString, 20);
    t.AddField(QStringLiteral("B"), ftString, 20);
    // Held as text, so FieldAsInt has to parse " 42 " with its spaces instead of reading a number
    // field.
    t.AddField(QStringLiteral("N"), ftString, 20);
    t.AddField(QStringLiteral("WHEN"), ftTimeStamp);
    t.AddField(QStringLiteral("OLD"), ftTimeStamp);
    t.AddField(QStringLiteral("MONEY"), ftBCD);
    t.CreateDataSet();
    t.Append();
    t.FieldByName(QStringLiteral("A")).SetAsString(QStringLiteral("   "));
    t.FieldByName(QStringLiteral("B")).SetAsString(QStringLiteral(" Acme "));
    t.FieldByName(QStringLiteral("N")).SetAsString(QStringLiteral(" 42 "));
    t.FieldByName(QStringLiteral("WHEN")).SetAsDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    // A date this old stands for "no time": FieldTimeText gives an empty string for it below, not
    // a time in 1899.
    t.FieldByName(QStringLiteral("OLD")).SetAsDateTime(QDateTime(QDate(1899, 12, 31), QTime(0, 0)));
    t.FieldByName(QStringLiteral("MONEY")).SetAsCurrency(Currency::FromText(QStringLiteral("1234.5")));
    t.Post();

    // Names are tried from left to right. MISSING is not a column and A holds only spaces, so both
    // are passed over, and B's value comes back trimmed.
    EXPECT_EQ(FirstFieldText(t, QStringLiteral("MISSING;A;B")), QStringLiteral("Acme"));
    EXPECT_EQ(FirstFieldText(t, QStringLiteral("A")), QString());
    // A readable date is padded to two-digit month and day; text that is no date is handed back
    // trimmed rather than blanked.
    EXPECT_EQ(UsDateOf(QStringLiteral(" 3/5/2024 ")), QStringLiteral("03/05/2024"));
    EXPECT_EQ(UsDateOf(QStringLiteral(" soon ")), QStringLiteral("soon"));
    EXPECT_EQ(FieldAsInt(t, QStringLiteral("N")), 42);
    EXPECT_EQ(FieldAsInt(t, QStringLiteral("B")), 0);
    EXPECT_EQ(FieldAsInt(t, QStringLiteral("MISSING")), 0);
    // The last argument asks for the time alone; with false the date goes in front.
    EXPECT_EQ(FieldTimeText(t, QStringLiteral("WHEN"), true), QStringLiteral("2:07 PM"));
    EXPECT_EQ(FieldTimeText(t, QStringLiteral("WHEN"), false), QStringLiteral("03/05/2024 2:07 PM"));
    EXPECT_EQ(FieldTimeText(t, QStringLiteral("OLD"), false), QString());
    QString dollars;
    // The return value says whether there was an amount to show, and the text comes back through
    // the last argument, so a caller has to test the result before using it.
    EXPECT_TRUE(FieldDollars(t, QStringLiteral("MONEY"), dollars));
    EXPECT_EQ(dollars, QStringLiteral("$1,234.50"));
    EXPECT_FALSE(FieldDollars(t, QStringLiteral("MISSING"), dollars));

    TMemTable clients;
    clients.AddField(QStringLiteral("ID"), ftInteger);
    clients.AddField(QStringLiteral("Client_Name"), ftString, 40);
    EXPECT_EQ(ClientNameById(&clients, 7), QString());   // inactive
    clients.CreateDataSet();
    for (int id : {7, 8}) {
        clients.Append();
        clients.FieldByName(QStringLiteral("ID")).SetAsInteger(id);
        clients.FieldByName(QStringLiteral("Client_Name")).SetAsString(id == 8 ? QStringLiteral(" Beta LLC ") : QStringLiteral("Acme"));
        clients.Post();
    }
    // Appending left the cursor on the second row. Back on the first, finding ID 8 means looking
    // past the current row, and the RecNo check at the end can tell whether the lookup put the
    // cursor back.
    clients.First();
    EXPECT_EQ(ClientNameById(&clients, 8), QStringLiteral("Beta LLC"));
    EXPECT_EQ(ClientNameById(&clients, 9), QString());
    EXPECT_EQ(clients.RecNo(), 1);   // the clients table did not move
}

TEST_F(QueueViewTest, ReadingCacheKeepsAnswersFor84Ms)
{
    // Time moves only through Advance, so the steps land at exactly 0, 80 and 90 ms whatever the
    // speed of the machine.
    TTestClockScope clock;
    TQueueReadCache cache;
    int asked = 0;
    bool answer = true;
    // Counts its calls and returns whatever answer holds at that moment, so a cached result can be
    // told from a fresh one once answer is flipped.
    const auto compute = [&](int) {
        ++asked;
        return answer;
    };
    EXPECT_TRUE(cache.RowReading(0, compute));
    answer = false;
    clock.Clock().Advance(80);
    EXPECT_TRUE(cache.RowReading(0, compute));   // cached
    EXPECT_FALSE(cache.RowReading(1, compute));  // another row is asked
    EXPECT_EQ(asked, 2);
    // 80 + 10 = 90 ms since row 0 was first asked, past the limit, so compute runs a third time
    // and the new answer shows.
    clock.Clock().Advance(10);
    EXPECT_FALSE(cache.RowReading(0, compute));  // cleared after 84 ms
    cache.Clear();
    answer = true;
    EXPECT_TRUE(cache.RowReading(0, compute));   // a refresh clears at once
    // An exception from the callback is swallowed and counts as "not reading". This lambda does
    // not touch asked, so the total stays at 4: row 0 three times and row 1 once.
    EXPECT_FALSE(cache.RowReading(5, [](int) -> bool { throw std::runtime_error("gone"); }));
    EXPECT_EQ(asked, 4);

    // An empty cell counts as still being read, while a figure, even "0", does not.
    EXPECT_TRUE(IsReadingCellText(QString()));
    EXPECT_TRUE(IsReadingCellText(QStringLiteral("Closer look")));
    EXPECT_TRUE(IsReadingCellText(QStringLiteral("Reading")));
    EXPECT_FALSE(IsReadingCellText(QStringLiteral("0")));
}

// An empty month is remembered only for a while, 5000 ms or 1000 ms depending on the second
// argument, and then find is called again. A month that was found is kept for its key.
TEST_F(QueueViewTest, MonthMemoryWaitsBeforeAskingAgain)
{
    TTestClockScope clock;
    TQueueMonthMemory memory;
    int asked = 0;
    QString month;
    const auto find = [&] {
        ++asked;
        return month;
    };
    EXPECT_EQ(memory.Month(QStringLiteral("u1"), false, find), QString());
    clock.Clock().Advance(4999);
    EXPECT_EQ(memory.Month(QStringLiteral("u1"), false, find), QString());
    EXPECT_EQ(asked, 1);   // not asked again within 5000 ms
    // 4999 + 2 = 5001 ms since the first question, just past the wait, so find runs a second time.
    clock.Clock().Advance(2);
    month = QStringLiteral("Mar 2024");
    EXPECT_EQ(memory.Month(QStringLiteral("u1"), false, find), QStringLiteral("Mar 2024"));
    month = QStringLiteral("Apr 2024");
    EXPECT_EQ(memory.Month(QStringLiteral("u1"), false, find), QStringLiteral("Mar 2024"));   // kept once found
    EXPECT_EQ(asked, 2);

    // find has to come back empty for u2; a found month would be kept and the shorter wait never
    // reached.
    month.clear();
    memory.Month(QStringLiteral("u2"), true, find);
    clock.Clock().Advance(999);
    memory.Month(QStringLiteral("u2"), true, find);
    EXPECT_EQ(asked, 3);
    clock.Clock().Advance(2);
    memory.Month(QStringLiteral("u2"), true, find);   // a row with its count asks after 1000 ms
    EXPECT_EQ(asked, 4);
}

TEST_F(QueueViewTest, RefreshReportLines)
{
    // Flattens the lines to plain strings, with a leading "*" for bold, so one list comparison
    // checks text, order, blank lines and weight together.
    const auto texts = [](const QList<TMemoLine> &lines) {
        QStringList out;
        for (const TMemoLine &l : lines)
            out << (l.Bold ? QStringLiteral("*") : QString()) + l.Text;
        return out;
    };
    EXPECT_EQ(texts(RefreshReportLines(3, 3, 0)),
              (QStringList{QString(), QStringLiteral("*Status Updated."), QString(),
                           QStringLiteral("Tavrel is reading your statements:"), QStringLiteral("  3 statements still to go"),
                           QStringLiteral("  0 finished"), QString()}));
    // Finished is the first argument less the second: 5 - 3 = 2.
    const QStringList fiveThree = texts(RefreshReportLines(5, 3, 0));
    EXPECT_TRUE(fiveThree.contains(QStringLiteral("  2 finished")));
    const QStringList one = texts(RefreshReportLines(2, 1, 1));
    EXPECT_TRUE(one.contains(QStringLiteral("  1 statement still to go")));
    EXPECT_TRUE(one.contains(QStringLiteral("  1 finished")));
    // The closer look is counted against the statements still to go (1), not against the total of
    // 2.
    EXPECT_TRUE(one.contains(QStringLiteral("  Taking a closer look at 1 of 1, a few extra minutes")));
    // 1 - 3 would give -2, and the report shows 0 instead.
    EXPECT_TRUE(texts(RefreshReportLines(1, 3, 0)).contains(QStringLiteral("  0 finished")));   // negative

    // An empty first argument means the reading ran to its end, which brings the line about
    // preparing the data. A text given there takes the place of the completion message.
    EXPECT_EQ(texts(ReadingOverLines(QString(), 2)),
              (QStringList{QString(), QStringLiteral("The Tavrel cloud completed all tasks!"), QString(),
                           QStringLiteral("*Preparing Data for Quickbooks..."), QString()}));
    // With this text no Continue line follows, although the count is 1 as in the next check, where
    // "Stopped." does get one. The count then picks "it" or "them".
    EXPECT_EQ(texts(ReadingOverLines(QStringLiteral("Stopped. Nothing else is waiting."), 1)),
              (QStringList{QString(), QStringLiteral("Stopped. Nothing else is waiting."), QString()}));
    EXPECT_TRUE(texts(ReadingOverLines(QStringLiteral("Stopped."), 1))
                    .contains(QStringLiteral("Send to Cloud (Continue) picks it up whenever you are ready.")));
    EXPECT_TRUE(texts(ReadingOverLines(QStringLiteral("Stopped."), 3))
                    .contains(QStringLiteral("Send to Cloud (Continue) picks them up whenever you are ready.")));
}

// "Statements Queued" counts what waits for Send to Cloud (Continue): files still to go up and the
// statements of the list the service has read; a statement being read is not among them, one both
// in the send queue and in the list counts once, and closed views add nothing.
TEST_F(QueueViewTest, StatementsQueuedCountsWhatWaitsForContinue)
{
    // Builds an open table with one row per id. Without the id field the ids serve only to set the
    // number of rows, and N still gives the table a column.
    const auto view = [](std::initializer_list<const char *> ids, bool withIdField = true) {
        auto t = std::make_unique<TMemTable>();
        if (withIdField)
            t->AddField(QStringLiteral("UNIQUE_ID"), ftString, 40);
        t->AddField(QStringLiteral("N"), ftInteger);
        t->CreateDataSet();
        for (const char *id : ids) {
            t->Append();
            if (withIdField)
                t->FieldByName(QStringLiteral("UNIQUE_ID")).SetAsString(QString::fromLatin1(id));
            t->Post();
        }
        return t;
    };
    const struct
    {
        const char *road;
        // The expected count is the ids in toGoUp together with those in list that are not in
        // beingRead, each id once. For {a}, {a, b} and nothing being read, that is a and b, so 2.
        std::initializer_list<const char *> toGoUp, list, beingRead;
        int queued;
    } cases[] = {
        {"nothing anywhere", {}, {}, {}, 0},
        {"two files picked, not sent yet", {"a", "b"}, {}, {}, 2},
        {"both sent and being read", {}, {"a", "b"}, {"a", "b"}, 0},
        {"one read, one still being read", {}, {"a", "b"}, {"b"}, 1},
        {"a restart over three read statements", {}, {"a", "b", "c"}, {}, 3},
        {"a second read that did not go up: in the list and in the send queue", {"a"}, {"a", "b"}, {}, 2},
        {"a file to go up beside a read statement", {"c"}, {"a"}, {}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.road);
        const auto send = view(c.toGoUp), queue = view(c.list), reading = view(c.beingRead);
        EXPECT_EQ(StatementsQueuedCount(send.get(), queue.get(), reading.get()), c.queued);
    }
    // A list without unique ids: its rows less those being read.
    const auto send = view({"x"}), plainList = view({"", "", ""}, false), reading = view({"p"});
    // One file to go up plus 3 - 1 = 2 rows of the list makes 3. With no ids to compare, only the
    // row counts can be subtracted.
    EXPECT_EQ(StatementsQueuedCount(send.get(), plainList.get(), reading.get()), 3);
    // Closed views add nothing.
    TMemTable closed;
    // CreateDataSet is not called here, so the table has a column but stays closed.
    closed.AddField(QStringLiteral("UNIQUE_ID"), ftString, 40);
    EXPECT_EQ(StatementsQueuedCount(&closed, &closed, &closed), 0);
    // Only the one row of the send queue counts; a null table is accepted and adds nothing, like a
    // closed one.
    EXPECT_EQ(StatementsQueuedCount(send.get(), &closed, nullptr), 1);
}
