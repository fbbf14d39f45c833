/*
 * Checks how one client's year view is put together from several sources: completed tasks,
 * dashboard rows, withdrawn rows, older-release statements, account links, month marks and the
 * year memory. Each test fills the task table or the lists behind YearLists(), calls
 * BuildYearSnapshot with a client and a year, and reads the result. Statements, removals and marks
 * refer to accounts by their index in the snapshot's account list, and removals refer to
 * statements in the same way. The lists are global, so the fixture resets them before and after
 * each test.
 */
#include "dashboards/uYearSnapshot.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kA = QStringLiteral("03-01-25--09-00-00-000--ANN--TV--ID--A");
const QString kB = QStringLiteral("04-02-25--09-00-00-000--BOB--TV--ID--B");

// The 10 lines and the 11:00 sent time differ from the values in the task rows, so a test can tell
// which source a merged statement took each value from.
TYGDash Dash(const QString &uid, const QString &account, bool card, const QString &to, const QString &ws = {})
{
    TYGDash row;
    row.UID = uid;
    row.ClientId = 5;
    row.Account = account;
    row.IsCC = card;
    row.DToS = to;
    row.Ws = ws;
    row.Lines = 10;
    row.Sent = QDateTime(QDate(2025, 5, 2), QTime(11, 0), Qt::UTC);
    return row;
}

// Account and end date are blank by default, so such a row must get both from the statement that
// replaced it. Workstation 2 belongs to Bob in the users table.
TYGWd Withdrawn(const QString &uid, const QString &replacedBy, const QString &account = {}, const QString &to = {})
{
    TYGWd row;
    row.UID = uid;
    row.ClientId = 5;
    row.ReplacedBy = replacedBy;
    row.Account = account;
    row.DToS = to;
    row.Reason = QStringLiteral("resend-as-bank");
    row.ByWs = QStringLiteral("2");
    return row;
}

TMonthMark Mark(qint64 id, const QString &account, bool card, int month, int status)
{
    TMonthMark mark;
    mark.Id = id;
    mark.ClientId = 5;
    mark.Account = account;
    mark.IsCC = card;
    mark.MonthNo = month;
    mark.Status = status;
    return mark;
}

class YearSnapshot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetYearMemoryForTests();
        ResetYearModuleForTests();
        ResetBridgeForTests();
        SetBridgePartnerId(QStringLiteral("TV-SNAP"));
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->FDataDir = Dir.path() + QLatin1Char('/');
        Module->Workstation = QStringLiteral("1");
        Module->Table_Quickbooks->OpenForAppend();
        // The spaces around the name are deliberate; the snapshot has to show it trimmed.
        Module->Table_Quickbooks->LoadFromJson(QStringLiteral(R"([{"ID":5,"CLIENT_NAME":" Acme Bakery "}])"));
        Module->Table_USers->OpenForAppend();
        Module->Table_USers->LoadFromJson(QStringLiteral(
            R"([{"ID":1,"USERNAME":"Ann","WORKSTATION":"1"},{"ID":2,"USERNAME":"Bob","WORKSTATION":"2"}])"));
        Module->Table_Completed->OpenForAppend();
        // Starts each test with an empty but open task table, so tests that use only the lists
        // need no tasks.
        Tasks(QStringLiteral("[]"));
    }
    void TearDown() override
    {
        ResetYearMemoryForTests();
        ResetYearModuleForTests();
        DataModule1 = nullptr;
        Module.reset();
        ResetBridgeForTests();
    }
    void Tasks(const QString &json)
    {
        Module->Table_Completed->LoadFromJson(json);
        Module->Table_Completed->First();
    }
    // Compares the name exactly, including case. -1 means that the account has no row, which
    // several tests expect.
    static int AccountNamed(const TYGSnapshot &snap, const QString &name)
    {
        for (int i = 0; i < snap.Accounts.size(); ++i)
            if (snap.Accounts.at(i).Name == name)
                return i;
        return -1;
    }
    // Returns a pointer into the snapshot's own list, valid only while that snapshot lives
    // unchanged. It stops at the first match, so a doubled statement shows only in the list size.
    static const TYGStatement *Statement(const TYGSnapshot &snap, const QString &uid)
    {
        for (const TYGStatement &s : snap.Statements)
            if (s.UID == uid)
                return &s;
        return nullptr;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TDataModule1> Module;
};

TEST_F(YearSnapshot, NoClientGivesAnEmptySnapshotWithTodayAndTheFetchState)
{
    // Client 0 stands for no client chosen. The date and the fetch state are filled in all the
    // same.
    const TYGSnapshot snap = BuildYearSnapshot(0, 2025);
    EXPECT_TRUE(snap.Accounts.isEmpty());
    EXPECT_TRUE(snap.Today.isValid());
    EXPECT_EQ(snap.SentCheck, 2);
}

// Four tasks give two statements and one removal: kA is also a dashboard row and merges with it,
// kB is a task only, U-DEL is a delete request, and U-OTHER belongs to client 6.
TEST_F(YearSnapshot, ATaskThatIsADashboardRowShowsOnceAsSent)
{
    Tasks(QStringLiteral(R"([
        {"ID":1,"UNIQUE_ID":"%1","CLIENT_ID":5,"ACCOUNT_NAME":"Checking 4321","STATEMENT_FROM":"2025-04-01",
         "STATEMENT_TO":"2025-04-30","FILE_CONVERTED":"2025-05-01T09:00:00","TRANSACTIONS":30,
         "TRANSACTIONS_TABLE":"AAAA","VALIDATION":"Passed"},
        {"ID":2,"UNIQUE_ID":"%2","CLIENT_ID":5,"ACCOUNT_NAME":"Savings 2019","TRANSACTIONS_DATED_TO":"03/30/2025",
         "FILE_CONVERTED":"2025-04-01T09:00:00","TRANSACTIONS_TABLE":"AAAA","VALIDATION":"Totals off"},
        {"ID":3,"UNIQUE_ID":"U-DEL","CLIENT_ID":5,"ACCOUNT_NAME":"Checking 4321","DELETE_REQUEST":1,
         "STATEMENT_TO":"2025-02-28"},
        {"ID":4,"UNIQUE_ID":"U-OTHER","CLIENT_ID":6,"ACCOUNT_NAME":"Elsewhere","STATEMENT_TO":"2025-02-28"}
    ])").arg(kA, kB));
    YearLists().DashRows = {Dash(kA, "Checking 4321", false, "2025-04-30", "2")};
    YearLists().WithdrawnRows = {Withdrawn("U-DEL", {}, "Checking 4321", "2025-02-28")};
    const TYGSnapshot snap = BuildYearSnapshot(5, 2025);
    EXPECT_EQ(snap.ClientName, "Acme Bakery");
    ASSERT_EQ(snap.Statements.size(), 2);
    const TYGStatement *a = Statement(snap, kA);
    ASSERT_TRUE(a);
    // The dashboard row makes the statement count as sent, and its workstation 2 gives the sender
    // Bob.
    EXPECT_EQ(a->State, 1);
    EXPECT_EQ(a->SentBy, "Bob");
    // This is the dashboard row's time, not the 09:00 at which the task's file was converted.
    EXPECT_EQ(a->Sent.time(), QTime(11, 0));
    EXPECT_EQ(a->MonthNo, MonthNumber(2025, 4));
    // The task's count of 30 goes before the dashboard row's 10.
    EXPECT_EQ(a->Lines, 30);
    EXPECT_EQ(a->UploadedBy, "Ann");   // the id's ANN as the users table spells it
    EXPECT_EQ(snap.Accounts.at(a->Acct).Last4, "4321");
    const TYGStatement *b = Statement(snap, kB);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->MonthNo, MonthNumber(2025, 3));   // from the transaction dates
    // This task has no dashboard row and its validation did not pass, so it gets its own state and
    // a sentence saying why.
    EXPECT_EQ(b->State, 4);
    EXPECT_TRUE(b->Why.startsWith("The totals Tavrel read do not match"));
    EXPECT_EQ(snap.Accounts.at(b->Acct).Last4, "");   // 2019 reads as a year
    ASSERT_EQ(snap.Removed.size(), 1);
    // The removal shares the account row of the statement still shown and does not open a second
    // one of the same name.
    EXPECT_EQ(snap.Removed.at(0).Acct, AccountNamed(snap, "Checking 4321"));
    EXPECT_EQ(snap.Removed.at(0).RemovedBy, "Bob");
    EXPECT_EQ(snap.Removed.at(0).Why, "Sent again as a bank statement");
    EXPECT_EQ(AccountNamed(snap, "Elsewhere"), -1);
}

TEST_F(YearSnapshot, AStatementWithoutDatesTakesTheMonthTheMemoryRecorded)
{
    Tasks(QStringLiteral(R"([{"ID":1,"UNIQUE_ID":"%1","CLIENT_ID":5,"ACCOUNT_NAME":"Checking"},
                             {"ID":2,"UNIQUE_ID":"%2","CLIENT_ID":5,"ACCOUNT_NAME":"Checking"}])").arg(kA, kB));
    // Loaded first, so the row below goes into a memory that is already filled from disk.
    MemLoad();
    TYGMemRow row;
    row.ClientId = 5;
    row.MonthNo = MonthNumber(2025, 7);
    row.Seen = QDate(2025, 8, 1);
    YearMemory().Rows.insert(kA, row);
    // Year 0 asks for all years, so a statement without a month cannot fall outside the range.
    const TYGSnapshot snap = BuildYearSnapshot(5, 0);
    EXPECT_EQ(Statement(snap, kA)->MonthNo, MonthNumber(2025, 7));
    // No dates and no memory row leave the month at -1, yet the statement stays in the list.
    EXPECT_EQ(Statement(snap, kB)->MonthNo, -1);
    EXPECT_EQ(Statement(snap, kB)->State, 2);
}

TEST_F(YearSnapshot, AWithdrawnStatementPointsThroughItsChain)
{
    YearLists().DashRows = {Dash("C", "Checking", false, "2025-03-31")};
    // A reaches C in two steps, through B, which is itself withdrawn and so cannot be the target.
    YearLists().WithdrawnRows = {Withdrawn("A", "B"), Withdrawn("B", "C")};
    // A chain of eight steps before it reaches a shown statement is not followed.
    for (int i = 0; i < 8; ++i)
        YearLists().WithdrawnRows.append(Withdrawn(QStringLiteral("L%1").arg(i), i == 7 ? QStringLiteral("C")
                                                                                        : QStringLiteral("L%1").arg(i + 1)));
    const TYGSnapshot snap = BuildYearSnapshot(5, 2025);
    // C is the only statement, so its index is 0, and Instead must hold that index for each
    // removal.
    const int c = 0;
    ASSERT_EQ(snap.Statements.at(c).UID, "C");
    QList<int> instead;
    for (const TYGRemoved &r : snap.Removed)
        instead << r.Instead;
    // A, B and L2..L7 reach C within six steps; L0 and L1 would need more and have no account.
    EXPECT_EQ(instead, QList<int>({c, c, c, c, c, c, c, c}));
    // A has no end date of its own; March 2025 comes from C at the end of its chain.
    EXPECT_EQ(snap.Removed.at(0).MonthNo, MonthNumber(2025, 3));
}

TEST_F(YearSnapshot, OlderReleaseStatementsGiveWayToThisRelease)
{
    YearLists().DashRows = {Dash("N1", "Checking", false, "2024-03-31")};
    TYGLegacy same;
    same.LegacyId = 1;
    same.ClientId = 5;
    // Written in lower case on purpose: with the same end date it still counts as the same account
    // and statement as N1.
    same.Account = "checking";
    same.DToS = "2024-03-31";
    TYGLegacy other = same;
    other.LegacyId = 2;
    other.DToS = "2024-04-30";
    TYGLegacy oldYearOnly;
    oldYearOnly.LegacyId = 3;
    oldYearOnly.ClientId = 5;
    oldYearOnly.Account = "Old Card";
    oldYearOnly.IsCC = true;
    oldYearOnly.DToS = "2019-04-30";
    YearLists().LegacyRows.insert(5, {same, other, oldYearOnly});
    const TYGSnapshot all = BuildYearSnapshot(5, 0);
    // Older-release statements get the id "v1:" plus their number. Number 1 gives way to N1, while
    // number 2 ends in April and stays.
    EXPECT_FALSE(Statement(all, "v1:1"));
    const TYGStatement *shown = Statement(all, "v1:2");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->Legacy);
    EXPECT_EQ(shown->State, 1);
    // Such a statement counts as sent although no sending time is known for it.
    EXPECT_FALSE(shown->Sent.isValid());
    EXPECT_NE(AccountNamed(all, "Old Card"), -1);
    // With all years asked for, the 2019 card statement is the oldest one and sets the first year.
    EXPECT_EQ(all.YearFirst, 2019);

    // In 2024 the account with only an older-release statement of 2019 is dropped.
    const TYGSnapshot year = BuildYearSnapshot(5, 2024);
    EXPECT_EQ(AccountNamed(year, "Old Card"), -1);
    EXPECT_TRUE(Statement(year, "v1:2"));
    EXPECT_FALSE(Statement(year, "v1:3"));
    // Dropping an account shortens the list that Acct points into, so each statement left must
    // still lead to the right name.
    for (const TYGStatement &s : year.Statements)
        EXPECT_EQ(year.Accounts.at(s.Acct).Name, "Checking");
}

TEST_F(YearSnapshot, LinksMarksAndTheOrderOfAccounts)
{
    // Both spellings match S1's "Visa 4242" once case and repeated spaces are ignored. The third
    // link belongs to client 6 and must have no effect.
    YearLists().AccountLinks = {TYGLink{5, "VISA 4242", "Visa One", true}, TYGLink{5, "Visa  4242", "Visa Two", true},
                                TYGLink{6, "Visa 4242", "Not this client", true}};
    YearLists().DashRows = {Dash("S1", "Visa 4242", true, "2025-01-31"), Dash("S2", "Zeta Bank", false, "2025-01-31"),
                            Dash("S3", "alpha bank", false, "2025-02-28")};
    // The highest id is the latest mark of a month, whatever the list order. Savings ends cleared
    // by mark 4, and Closed Account keeps status 2 in month 24301 although 24302 is cleared.
    YearLists().MonthMarks = {Mark(1, "Savings", false, 24300, 1), Mark(4, "Savings", false, 24300, 0),
                              Mark(2, "Closed Account", false, 24301, 2), Mark(3, "Closed Account", false, 24302, 0),
                              Mark(9, "Zeta Bank", false, 24303, 3), Mark(8, "Zeta Bank", false, 24303, 0)};
    YearLists().MarksLoaded = true;
    const TYGSnapshot snap = BuildYearSnapshot(5, 2025);
    QStringList names;
    for (const TYGAccount &a : snap.Accounts)
        names << a.Name;
    // Banks before cards, by name ignoring case; the later link decides; a savings account whose
    // only latest status is cleared gets no row.
    EXPECT_EQ(names, QStringList({"alpha bank", "Closed Account", "Zeta Bank", "Visa One", "Visa Two"}));
    EXPECT_EQ(snap.Statements.at(0).Acct, AccountNamed(snap, "Visa Two"));
    EXPECT_TRUE(snap.MarksOk);
    int zetaMarks = 0;
    for (const TYGMark &m : snap.Marks) {
        EXPECT_NE(snap.Accounts.at(m.Acct).Name, "Savings");
        if (snap.Accounts.at(m.Acct).Name == "Zeta Bank")
            ++zetaMarks;
    }
    EXPECT_EQ(zetaMarks, 2);   // the whole history, latest by id (9, status 3) included
    // Six marks less the two of Savings, which has no row that they could point to.
    EXPECT_EQ(snap.Marks.size(), 4);
    EXPECT_EQ(snap.YearFirst, 2025);
    // One entry for each year from the first to the current one, so a clock in 2026 gives two. The
    // max keeps the count at one or more if the clock stands before 2025.
    ASSERT_EQ(snap.YearStmts.size(), std::max(snap.Today.year(), 2025) - 2025 + 1);
    // S1, S2 and S3 all end in 2025, and the entry counts them across accounts.
    EXPECT_EQ(snap.YearStmts.at(0), 3);
}

} // namespace
