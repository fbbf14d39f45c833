// The native dashboard: its figures read from a small tasks table (the data module's own, with its
// field types), the filters, tiles, charts, report views and drill-ins headless; then the window
// offscreen with its pictures under build/artifacts/insights/, and the PDF and Excel exports read
// back (pdftotext, the workbook's XML).

#include "Artifacts.h"
#include "DemoFirm.h"

#include "dashboards/uInsights.h"
#include "dashboards/uInsightsData.h"
#include "dashboards/uInsightsExport.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uMemTable.h"
#include "ui/uCardTestHook.h"

#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A fixed today keeps the period counts the same whenever the tests run. It lies in the last month
// FirmYear fills, so "this month" is not empty.
const QDate kToday(2026, 10, 15);

// Builds one task as JSON. The extra text is raw JSON members and goes in after a comma, or not at
// all when empty. The id fills both %1 places. The third part of UNIQUE_ID is ZED, which serves as
// the user when the workstation has none in the users table.
QString Row(int id, const QString &when, int client, const QString &name, const QString &account, int ws, int tx,
            const QString &extra = {})
{
    return QStringLiteral(R"({"ID":%1,"FILE_CONVERTED":"%2","CLIENT_ID":%3,"CLIENT_ID_NAME":"%4","ACCOUNT_NAME":"%5",)"
                          R"("WORKSTATION":%6,"TRANSACTIONS":%7,"UNIQUE_ID":"10-01-26--09-00-00-000--ZED--P--ID--%1",)"
                          R"("CREDITS_TOTAL":1234.5,"DEBITS_TOTAL":-20%8})")
        .arg(id)
        .arg(when)
        .arg(client)
        .arg(name, account)
        .arg(ws)
        .arg(tx)
        .arg(extra.isEmpty() ? QString() : QStringLiteral(",") + extra);
}

// Gives the tests a data module of their own with three users and an empty tasks table. Tasks() or
// FirmYear() fills the table and Read() turns it into statements; the window tests below start
// from the same rows.
class Insights : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetBridgeForTests();
        Module = std::make_unique<TDataModule1>();
        // The global pointer does not own the module; the fixture does, and TearDown clears the
        // pointer before the module goes.
        DataModule1 = Module.get();
        Module->Table_USers->OpenForAppend();
        // The first two users differ by case and blanks alone, which lets the tests show where
        // they count as one. Bob's workstation "x" is not a number.
        Module->Table_USers->LoadFromJson(QStringLiteral(
            R"([{"ID":1,"USERNAME":" ann ","WORKSTATION":"1"},{"ID":2,"USERNAME":"ANN","WORKSTATION":"2"},{"ID":3,"USERNAME":"Bob","WORKSTATION":"x"}])"));
        // No service in these tests: the reload leaves the loaded rows.
        Module->Table_Completed->SetResource(QString());
        Module->Table_Completed->OpenForAppend();
        SetInsightsTodayForTests(kToday);
    }
    void TearDown() override
    {
        // An invalid date ends the pinned day, so that later tests see the real one.
        SetInsightsTodayForTests(QDate());
        // The save dialog and the card hook can hold references to a test's local variables, which
        // no longer exist here.
        SetInsightsSaveDialog({});
        SetCardAnswerHook({});
        DataModule1 = nullptr;
        Module.reset();
        ResetBridgeForTests();
    }
    void Tasks(const QStringList &rows)
    {
        // Replaces the rows that were there, so Tasks({}) empties the table.
        Module->Table_Completed->LoadFromJson(QStringLiteral("[") + rows.join(QLatin1Char(',')) + QStringLiteral("]"));
        Module->Table_Completed->First();
    }
    QList<TStmt> Read()
    {
        // The users are looked up again for each read, from workstation number to name.
        return ReadStatements(*Module->Table_Completed, WorkstationUsers(*Module->Table_USers));
    }
    // A firm's year: three clients, two users, 14 months of statements.
    void FirmYear()
    {
        // Month m, counted from September 2025, gets m % 3 + 1 statements, so the 14 months hold 4
        // x (1 + 2 + 3) + 1 + 2 = 27. Client 1 has 14 of them, client 2 has 9 and client 3 has 4.
        // Client 2's are card statements of version 2 on workstation 2; the rest are CSV files on
        // workstation 1.
        QStringList rows;
        int id = 1;
        for (int m = 0; m < 14; ++m) {
            const QDate month = QDate(2025, 9, 3).addMonths(m);
            for (int k = 0; k <= m % 3; ++k)
                rows << Row(id++, month.toString("yyyy-MM-dd") + "T10:00:00", 1 + k, QStringList{"Acme Bakery", "3rd Street Bakery", "Zeta LLC"}[k],
                            k == 1 ? "Visa 4242" : "Operating Checking", 1 + (k % 2), 10 + k, k == 1 ? "\"CREDITCARD\":1,\"VERSION\":2" : "\"CSV\":1");
        }
        Tasks(rows);
    }

    std::unique_ptr<TDataModule1> Module;
};

TEST_F(Insights, StatementsReadFromTheTasksTable)
{
    // The CSV flag takes 1, -1 or "true" in either case tested and refuses 2, while the card flag
    // below takes any of the non-zero numbers tried, 2 included.
    EXPECT_TRUE(CsvFlag("1"));
    EXPECT_TRUE(CsvFlag("TRUE"));
    EXPECT_TRUE(CsvFlag("true"));
    EXPECT_TRUE(CsvFlag("-1"));
    EXPECT_FALSE(CsvFlag("2"));
    EXPECT_FALSE(CsvFlag(""));
    EXPECT_TRUE(CardFlag("1"));
    EXPECT_TRUE(CardFlag("-1"));
    EXPECT_TRUE(CardFlag("2"));
    EXPECT_FALSE(CardFlag("0"));
    EXPECT_FALSE(CardFlag(""));

    // Given out of date order on purpose, and with different fields missing, so that each fallback
    // for date, client, account, user and count is met once.
    Tasks({QStringLiteral(R"({"ID":1,"FILE_RECEIVED":"2026-10-02T08:00:00","FILE_CONVERTED":"2026-10-03T08:00:00",)"
                          R"("PARTNER_RECEIVED_FILE":"2026-10-01T08:00:00","CLIENT_ID":7,"WORKSTATION":2,"ENTRIES_FOUND":9,)"
                          R"("CREDITS_TOTAL":1234.5,"DEBITS_TOTAL":"-0.25","CSV":-1,"CREDITCARD":0,"VERSION":1})"),
           QStringLiteral(R"({"ID":2,"FILE_RECEIVED":"2026-09-30T08:00:00","CLIENT_ID":8,"CLIENT_ID_NAME":" Acme ","ACCOUNT_NAME":" Visa ",)"
                          R"("WORKSTATION":5,"UNIQUE_ID":"a--b--KIM--d","TRANSACTIONS":4,"ENTRIES_FOUND":9,"CREDITCARD":3,"VERSION":2})"),
           QStringLiteral(R"({"ID":3,"CLIENT_ID":9,"WORKSTATION":6,"UNIQUE_ID":"a--b","CSV":1})")});
    const QList<TStmt> all = Read();
    ASSERT_EQ(all.size(), 3);
    // Oldest first; a task without any date first of all.
    EXPECT_FALSE(all[0].When.isValid());
    // Workstation 6 has no user and "a--b" has no third part, so the workstation number itself is
    // what remains.
    EXPECT_EQ(all[0].User, QStringLiteral("WS 6"));
    EXPECT_EQ(all[0].Client, QStringLiteral("Client #9"));
    EXPECT_TRUE(all[0].IsCSV);

    const TStmt &kim = all[1];
    EXPECT_EQ(kim.When.date(), QDate(2026, 9, 30));
    EXPECT_EQ(kim.Client, QStringLiteral("Acme"));
    EXPECT_EQ(kim.Account, QStringLiteral("Visa"));
    EXPECT_EQ(kim.User, QStringLiteral("KIM"));   // the third part of the statement's id
    // TRANSACTIONS is there, so the 9 entries found are not used.
    EXPECT_EQ(kim.TxCount, 4);
    EXPECT_TRUE(kim.IsCC);
    EXPECT_TRUE(kim.IsAdvanced);

    const TStmt &first = all[2];
    EXPECT_EQ(first.When.date(), QDate(2026, 10, 1));   // the partner's date comes first
    EXPECT_EQ(first.Account, QStringLiteral("(no account name)"));
    EXPECT_EQ(first.User, QStringLiteral("ANN"));        // workstation 2: a later row wins
    EXPECT_EQ(first.TxCount, 9);                          // no transactions: the entries found
    // One amount came as a JSON number and the other as text; both must arrive as exact money
    // values.
    EXPECT_EQ(first.Credits, Currency::FromText(u"1234.50"));
    EXPECT_EQ(first.Debits, Currency::FromText(u"-0.25"));
    EXPECT_TRUE(first.IsCSV);
    EXPECT_FALSE(first.IsCC);
    EXPECT_FALSE(first.IsAdvanced);
}

// A table with only some of the task fields (another view of the tasks): the missing ones read as
// empty, on every row.
TEST(InsightsRead, AFieldTheTableLacksReadsAsEmpty)
{
    // Stands outside the fixture: ReadStatements needs just a table and a map of users, not the
    // data module.
    TMemTable tasks;
    tasks.AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    tasks.AddField(QStringLiteral("FILE_RECEIVED"), ftDateTime);
    tasks.AddField(QStringLiteral("TRANSACTIONS"), ftInteger);
    tasks.CreateDataSet();
    for (int i = 1; i <= 2; ++i) {
        tasks.Append();
        tasks.FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(i);
        tasks.FieldByName(QStringLiteral("FILE_RECEIVED")).SetAsDateTime(QDateTime(QDate(2026, 9, i), QTime(8, 0)));
        tasks.FieldByName(QStringLiteral("TRANSACTIONS")).SetAsInteger(10 * i);
        tasks.Post();
    }
    const QList<TStmt> all = ReadStatements(tasks, {});
    ASSERT_EQ(all.size(), 2);
    // Checks both rows, so that a missing field cannot read as empty on the first and go wrong on
    // the next.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(all[i].ClientID, i + 1);
        EXPECT_EQ(all[i].When.date(), QDate(2026, 9, i + 1));
        EXPECT_EQ(all[i].TxCount, 10 * (i + 1));
        EXPECT_EQ(all[i].Client, QStringLiteral("Client #%1").arg(i + 1));
        EXPECT_EQ(all[i].Account, QStringLiteral("(no account name)"));
        // The missing workstation reads as 0, the map of users is empty and there is no statement
        // id to take a name from, hence "WS 0".
        EXPECT_EQ(all[i].User, QStringLiteral("WS 0"));
        EXPECT_EQ(all[i].Credits, Currency());
        EXPECT_FALSE(all[i].IsCSV || all[i].IsCC || all[i].IsAdvanced);
    }
}

TEST_F(Insights, PeriodsFiltersAndLabels)
{
    FirmYear();
    const QList<TStmt> all = Read();
    // Counted from 15 October 2026: October has 2 statements, August to October 3 + 1 + 2 = 6, and
    // January to October 20. Three months therefore means the current month and the two before it.
    const struct
    {
        int period;
        int count;
        QString label;
    } periods[] = {{ipThisMonth, 2, "this month"}, {ipLast3Months, 6, "last 3 months"}, {ipThisYear, 20, "this year"}, {ipAllTime, 27, "all time"}};
    for (const auto &p : periods) {
        TInsightsFilter filter;
        filter.Period = p.period;
        EXPECT_EQ(FilterStatements(all, filter, kToday).size(), p.count) << p.label.toStdString();
        EXPECT_EQ(FilterLabel(filter), p.label);
    }
    TInsightsFilter drill;
    drill.Period = ipDrilledMonth;
    // A drilled month is given by its first day; August 2026 is month 11 of FirmYear, and 11 % 3 +
    // 1 = 3.
    drill.DrillMonth = QDate(2026, 8, 1);
    EXPECT_EQ(FilterLabel(drill), QStringLiteral("Aug 2026"));
    EXPECT_EQ(FilterStatements(all, drill, kToday).size(), 3);

    TInsightsFilter types;
    types.Period = ipAllTime;
    // The nine rows of client 2 are both the advanced and the card statements. The 18 CSV files
    // count as bank statements but not as standard ones, which leaves none for itStandard.
    const struct
    {
        int type;
        int count;
    } byType[] = {{itAdvanced, 9}, {itStandard, 0}, {itCsv, 18}, {itCards, 9}, {itBank, 18}};
    for (const auto &t : byType) {
        types.TypeSel = t.type;
        EXPECT_EQ(FilterStatements(all, types, kToday).size(), t.count) << t.type;
    }

    // All the filters apply together. Client 2's rows belong to "ANN" and "Visa 4242", so the
    // different case given here must still find all nine, while the label repeats the user and
    // account as they were given.
    TInsightsFilter set;
    set.Period = ipAllTime;
    set.ClientSel = 2;
    set.ClientName = QStringLiteral("3rd Street Bakery");
    set.UserSel = QStringLiteral("ann");
    set.TypeSel = itCards;
    set.AccountSel = QStringLiteral("VISA 4242");
    EXPECT_EQ(FilterStatements(all, set, kToday).size(), 9);   // user and account without regard to case
    EXPECT_EQ(FilterLabel(set), QStringLiteral("all time  |  client: 3rd Street Bakery  |  user: ann  |  Credit cards  |  account: VISA 4242"));
}

TEST_F(Insights, TilesAndCharts)
{
    // With no statements there is nothing to divide by, so the average is a dash.
    EXPECT_EQ(InsightsTiles({}).AvgTx, QStringLiteral("-"));
    FirmYear();
    const QList<TStmt> all = Read();
    const TInsightsTiles tiles = InsightsTiles(all);
    EXPECT_EQ(tiles.Statements, QStringLiteral("27"));
    // 14 x 10 + 9 x 11 + 4 x 12 = 140 + 99 + 48 = 287.
    EXPECT_EQ(tiles.Transactions, QStringLiteral("287"));
    EXPECT_EQ(tiles.ActiveClients, QStringLiteral("3"));
    EXPECT_EQ(tiles.ActiveUsers, QStringLiteral("1"));   // "ann" and "ANN" are one
    EXPECT_EQ(tiles.AvgTx, QStringLiteral("11"));        // 10.63 to the nearest whole number
    EXPECT_EQ(CountText(1234567), QStringLiteral("1,234,567"));

    // 14 months with statements: the chart keeps the latest 12.
    const QList<TMonthBar> months = MonthBars(all);
    // The chart drops the oldest months, September and October 2025, and keeps the rest in order
    // of time.
    ASSERT_EQ(months.size(), 12);
    EXPECT_EQ(months.first().Month, QDate(2025, 11, 1));
    EXPECT_EQ(months.last().Month, QDate(2026, 10, 1));
    EXPECT_EQ(months.last().Count, 2);

    const QList<TClientBar> top = TopClients(all);
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0].ClientID, 1);
    // Client 1 has a statement in each of the 14 months and so leads the chart.
    EXPECT_EQ(top[0].Count, 14);
    // A name may take 24 characters: a longer one is cut to 23 and an ellipsis, and the line below
    // shows that exactly 24 stay whole.
    EXPECT_EQ(ChartClientName(QStringLiteral("The Very Long Name Of A Client LLC")), QStringLiteral("The Very Long Name Of A…"));
    EXPECT_EQ(ChartClientName(QString(24, QLatin1Char('x'))), QString(24, QLatin1Char('x')));
}

TEST_F(Insights, ReportViewsAndDrills)
{
    // Two clients share the name Acme under ids 1 and 4, both users work on "Checking" or another
    // account, and the last row is a CSV file with an advanced version; the reports below each
    // treat one of these in their own way.
    Tasks({Row(1, "2026-10-01T09:00:00", 1, "Acme", "Checking", 1, 5), Row(2, "2026-09-01T09:00:00", 4, "Acme", "Savings", 2, 7),
           Row(3, "2026-09-12T09:00:00", 2, "bolt co", "Checking", 1, 1, "\"CSV\":1,\"CREDITCARD\":1"),
           Row(4, "2026-08-12T09:00:00", 2, "bolt co", "Amex", 2, 2, "\"CSV\":1,\"VERSION\":3")});
    const QList<TStmt> all = Read();

    const TReportGrid clients = BuildReport(ivByClient, all);
    ASSERT_EQ(clients.Lines.size(), 2);   // two clients named Acme form one line
    // The columns are name, statements, transactions and last date: two statements, 5 + 7 = 12,
    // the later one on 1 October. The blanks at the front are part of the cell.
    EXPECT_EQ(clients.Lines[0], (QStringList{"   Acme", "2", "12", "10/01/2026"}));
    EXPECT_EQ(clients.Drills[0].ClientID, 4);   // the id of its first row (oldest first)
    EXPECT_EQ(clients.Lines[1][0], QStringLiteral("   bolt co"));

    const TReportGrid users = BuildReport(ivByUser, all);
    // The tiles count these two as one active user, so this report can show more lines than the
    // tile's number.
    ASSERT_EQ(users.Lines.size(), 2);   // "ann" and "ANN" are two lines here
    EXPECT_EQ(users.Drills[1].Kind, TDrill::dkUser);

    const TReportGrid months = BuildReport(ivByMonth, all);
    // Months run from the newest down, unlike the statements report, which starts with the oldest.
    EXPECT_EQ(months.Lines[0], (QStringList{"   October 2026", "1", "5"}));
    EXPECT_EQ(months.Lines[2][0], QStringLiteral("   August 2026"));
    // Drills runs parallel to Lines: entry 1 belongs to the second line, September.
    EXPECT_EQ(months.Drills[1].Month, QDate(2026, 9, 1));

    const TReportGrid accounts = BuildReport(ivByAccount, all);
    // Accounts are kept apart by client as well: "Checking" gives one line for Acme and one for
    // bolt co.
    EXPECT_EQ(accounts.Lines[0], (QStringList{"   Amex", "bolt co", "1", "2"}));
    EXPECT_EQ(accounts.Lines[1][1], QStringLiteral("Acme"));
    EXPECT_EQ(accounts.Lines[2][1], QStringLiteral("bolt co"));

    const TReportGrid statements = BuildReport(ivStatements, all);
    EXPECT_EQ(statements.Header.size(), 9);
    EXPECT_EQ(statements.StretchCol, 2);
    // This August row has its CSV flag set but is version 3, and it is listed as PDF and Advanced.
    // The September row with the CSV flag and no version is the one that reads "CSV · card".
    EXPECT_EQ(statements.Lines[0], (QStringList{"   08/12/2026", "bolt co", "Amex", "ANN", "PDF", "Advanced", "2", "$1,234.50", "-$20.00"}));
    EXPECT_EQ(statements.Lines[1][4], QStringLiteral("PDF"));
    EXPECT_EQ(statements.Lines[2][4], QStringLiteral("CSV · card"));
    // A statement is the lowest level, so its line leads nowhere further.
    EXPECT_EQ(statements.Drills[0].Kind, TDrill::dkNone);

    const TReportGrid empty = BuildReport(ivByMonth, {});
    // An empty report still has one line with a blank cell per column, so the grid has a row to
    // show.
    ASSERT_EQ(empty.Lines.size(), 1);
    EXPECT_EQ(empty.Lines[0], (QStringList{"", "", ""}));
}

TEST_F(Insights, ExcelNumbersAndFileNames)
{
    // Money signs, a leading minus and thousands commas are read away, but commas must stand in
    // the right places: "1,234,567" is a number and "1,23" is not. Dates, a lone dash and names
    // that begin with a digit stay text.
    const struct
    {
        const char *text;
        std::optional<const char *> value;
    } cells[] = {{"$1,234.50", "1234.5"}, {"0", "0"}, {"$0.00", "0"}, {"-$20.00", "-20"}, {"1,234,567", "1234567"}, {"12", "12"},
                 {"-", std::nullopt},     {"01/15/2026", std::nullopt}, {"3rd Street Bakery", std::nullopt}, {"1,23", std::nullopt},
                 {"$", std::nullopt},     {"", std::nullopt}};
    for (const auto &c : cells) {
        const std::optional<Currency> number = ExcelNumber(QString::fromUtf8(c.text));
        // Ends the test on a mismatch, so that below c.value is sure to hold a text whenever there
        // is a number.
        ASSERT_EQ(number.has_value(), c.value.has_value()) << c.text;
        if (number) {
            EXPECT_EQ(*number, Currency::FromText(QString::fromUtf8(*c.value))) << c.text;
        }
    }
    EXPECT_EQ(ExportFileName(ivByMonth, QDate(2026, 1, 5), "xlsx"), QStringLiteral("Tavrel Dashboard - By month - 2026-01-05.xlsx"));
}

// --- the window -------------------------------------------------------------------------------------

class InsightsWindow : public Insights
{
protected:
    // Reads the tasks first, then sets the filters for the client, 0 meaning none, and shows the
    // window last. The rows must be in the table before this call; a test that changes them opens
    // the window again.
    void Open(qint64 clientId)
    {
        Window = std::make_unique<TfInsights>();
        Window->LoadData();
        Window->Prepare(clientId);
        Window->show();
    }
    void Picture(const QString &name)
    {
        RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("insights"), name));
    }
    // Destroyed with the fixture, which is after TearDown has taken the data module away, so the
    // window's destructor must not reach for DataModule1.
    std::unique_ptr<TfInsights> Window;
};

TEST_F(InsightsWindow, OpeningChipsDrillsAndPictures)
{
    FirmYear();
    Open(0);
    EXPECT_EQ(Window->FFilter.Period, ipThisYear);
    EXPECT_EQ(Window->FView, ivByClient);
    // "All clients" and the three clients.
    EXPECT_EQ(Window->FCbClient->count(), 4);
    EXPECT_EQ(Window->FCbClient->itemText(2), QStringLiteral("3rd Street Bakery"));   // order of the first statement
    EXPECT_EQ(Window->FCbUser->count(), 2);                                           // All users, ann (ANN is the same)
    // The first tile counts the filtered statements: 20 of the 27 are from this year.
    EXPECT_EQ(Window->FKpiVal[0]->text(), QStringLiteral("20"));
    EXPECT_EQ(Window->FStatus->text(), QStringLiteral("Showing this year, double-click a row to drill in"));
    Picture(QStringLiteral("by-client"));
    for (int view : {ivByMonth, ivByUser, ivByAccount, ivStatements}) {
        Window->SelectView(view);
        EXPECT_EQ(Window->FRptTitle->text(), ViewName(view));
        // The list is indexed by the view's number, so its names must stay in the order of the
        // view constants.
        Picture(QStringList{"by-client", "by-month", "by-user", "by-bank-account", "statements"}[view]);
    }

    // A month drilled from "By month", then a period button leaves the drill.
    Window->SelectView(ivByMonth);
    Window->DrillLine(1);
    EXPECT_EQ(Window->FFilter.Period, ipDrilledMonth);
    EXPECT_EQ(Window->FView, ivStatements);
    EXPECT_EQ(Window->FRptSub->text(), QStringLiteral("Sep 2026"));
    EXPECT_EQ(Window->FRows.size(), 1);
    Picture(QStringLiteral("drilled-month"));
    // The fourth button is all time; the month drill goes away with it and all 27 rows are back.
    Window->FChips[3]->click();
    EXPECT_EQ(Window->FFilter.Period, ipAllTime);
    EXPECT_EQ(Window->FRows.size(), 27);

    // A bar of the client chart selects its client in the list and shows its statements.
    Window->FPbClients->grab();   // paints the chart now
    ASSERT_EQ(Window->FClientBarRects.size(), 3);
    Window->ClientBarClicked(Window->FClientBarRects[1].center());
    EXPECT_EQ(Window->FView, ivStatements);
    EXPECT_EQ(Window->FFilter.ClientSel, Window->FChartClients[1]);
    // The drop-down has to follow the click, or it would name another client than the one filtered
    // by.
    EXPECT_EQ(Window->FClientIDs[Window->FCbClient->currentIndex()], Window->FChartClients[1]);

    // "By user" drills into the user, "By bank account" into the account; a drop-down clears it.
    Window->FCbClient->setCurrentIndex(0);
    Window->SelectView(ivByAccount);
    Window->DrillLine(0);
    EXPECT_EQ(Window->FFilter.AccountSel, QStringLiteral("Operating Checking"));
    // The list's positions are the type constants themselves. Choosing one clears the drilled
    // account but keeps the period, as the subtitle shows.
    Window->FCbType->setCurrentIndex(itCsv);
    EXPECT_TRUE(Window->FFilter.AccountSel.isEmpty());
    EXPECT_EQ(Window->FRptSub->text(), QStringLiteral("all time  |  CSV files"));
}

TEST_F(InsightsWindow, AClientWithoutStatementsAndEmptyCharts)
{
    FirmYear();
    // No statement belongs to client 99, so the client filter stays off, yet the window still
    // opens on all time and the statements view, with all 27 rows.
    Open(99);
    EXPECT_EQ(Window->FFilter.Period, ipAllTime);
    EXPECT_EQ(Window->FView, ivStatements);
    EXPECT_EQ(Window->FFilter.ClientSel, 0);
    EXPECT_EQ(Window->FRows.size(), 27);

    Open(2);
    EXPECT_EQ(Window->FFilter.ClientSel, 2);
    // Client 2 exists, so its nine statements of the whole 14 months are listed.
    EXPECT_EQ(Window->FRows.size(), 9);

    Tasks({});
    Open(0);
    // The fifth tile is the average, a dash without statements; the grid keeps the single blank
    // line of an empty report.
    EXPECT_EQ(Window->FKpiVal[4]->text(), QStringLiteral("-"));
    EXPECT_EQ(Window->FGrid->rowCount(), 1);
    Picture(QStringLiteral("empty"));
}

// Has the unzip program write one part of the workbook to its output. If the program or the part
// is missing the text is empty, and the caller's checks fail.
QString Unzipped(const QString &xlsx, const QString &part)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, part});
    unzip.waitForFinished(10000);
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

TEST_F(InsightsWindow, ExportsReadBack)
{
    FirmYear();
    Open(0);
    Window->SelectView(ivStatements);
    QTemporaryDir dir;
    QStringList asked;
    // A dialog adds three entries, so asked[2] is the proposed name, which the test also uses to
    // find the file in its own folder.
    SetInsightsSaveDialog([&](const QString &title, const QString &filter, const QString &proposed) {
        asked << title << filter << proposed;
        return dir.filePath(proposed);
    });
    QStringList cards;
    SetCardAnswerHook([&cards](const TCardShowing &card) -> std::optional<int> {
        cards << card.Title;
        // Answers the message card straight away, so the export does not wait for somebody to
        // close it.
        return 1;
    });

    Window->ExportExcel();
    // The file name carries the real date, not the pinned kToday, so the expected name is built
    // from the clock.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(asked, (QStringList{"Export to Excel", "Excel workbook (*.xlsx)", "Tavrel Dashboard - Statements - " + today + ".xlsx"}));
    EXPECT_EQ(cards, QStringList{"Export complete"});
    const QString xlsx = dir.filePath(asked[2]);
    EXPECT_TRUE(Unzipped(xlsx, "xl/workbook.xml").contains(QStringLiteral("name=\"Statements\"")));
    const QString sheet = Unzipped(xlsx, "xl/worksheets/sheet1.xml");
    QStringList strings;
    // Collects the shared strings in the order they are stored; the title and the subtitle come
    // first.
    const QRegularExpression t(QStringLiteral("<t[^>]*>([^<]*)</t>"));
    for (auto m = t.globalMatch(Unzipped(xlsx, "xl/sharedStrings.xml")); m.hasNext();)
        strings << m.next().captured(1);
    ASSERT_GE(strings.size(), 4);
    EXPECT_EQ(strings[0], QStringLiteral("Tavrel Dashboard  ·  Statements"));
    EXPECT_TRUE(strings[1].startsWith(QStringLiteral("this year, generated ")));
    EXPECT_TRUE(strings.contains(QStringLiteral("3rd Street Bakery")));   // a name stays text
    EXPECT_TRUE(strings.contains(QStringLiteral("01/03/2026")));          // and so does a date
    // Row 5 holds the first statement: its date as text in A5, the count and amounts as numbers.
    const QRegularExpression row5(QStringLiteral("<row r=\"5\"[^>]*>(.*?)</row>"));
    const QString cells = row5.match(sheet).captured(1);
    EXPECT_TRUE(cells.contains(QStringLiteral("<c r=\"A5\" t=\"s\">")));
    EXPECT_TRUE(cells.contains(QStringLiteral("<c r=\"G5\"><v>10</v>")));
    EXPECT_TRUE(cells.contains(QStringLiteral("<c r=\"H5\"><v>1234.5</v>")));
    EXPECT_TRUE(cells.contains(QStringLiteral("<c r=\"I5\"><v>-20</v>")));

    // Emptied so that asked[2] below is the PDF's name and no longer the workbook's.
    asked.clear();
    cards.clear();
    Window->ExportPdf();
    EXPECT_EQ(asked.value(1), QStringLiteral("PDF document (*.pdf)"));
    EXPECT_EQ(cards, QStringList{"Export complete"});
    QProcess text;
    // The last argument, a dash, sends the text to the output instead of a file; -layout keeps the
    // columns side by side.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), dir.filePath(asked[2]), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString pdf = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(pdf.contains(QStringLiteral("Tavrel Dashboard")));
    EXPECT_TRUE(pdf.contains(QStringLiteral("(this year)")));
    EXPECT_TRUE(pdf.contains(QStringLiteral("3rd Street Bakery")));
    EXPECT_TRUE(pdf.contains(QStringLiteral("by Tavrel")));
    EXPECT_TRUE(pdf.contains(QStringLiteral("Money out")));

    // A cancelled dialog writes nothing and shows nothing; a file that cannot be written says so.
    cards.clear();
    SetInsightsSaveDialog([](const QString &, const QString &, const QString &) { return QString(); });
    Window->ExportPdf();
    EXPECT_TRUE(cards.isEmpty());
    // The folders in this path do not exist and the export does not make them, so writing must
    // fail and the card must say so.
    SetInsightsSaveDialog([&dir](const QString &, const QString &, const QString &) { return dir.filePath("no/such/dir/x.xlsx"); });
    Window->ExportExcel();
    EXPECT_EQ(cards, QStringList{"Export failed"});
}

TEST_F(InsightsWindow, PdfRepeatsTheHeaderRowOnEveryPage)
{
    // Filled by hand and handed straight to the PDF writer, so that the length of the table and
    // the time in the footer are known.
    TInsightsExport data;
    data.ViewName = QStringLiteral("Statements");
    data.FilterLabel = QStringLiteral("all time");
    data.Now = QDateTime(QDate(2026, 10, 15), QTime(9, 30));
    data.Grid.Header = {QStringLiteral("Date"), QStringLiteral("Client")};
    // 80 lines are more than one page can hold, which is what makes the header row repeat.
    for (int i = 0; i < 80; ++i)
        data.Grid.Lines.append({QStringLiteral("   10/01/2026"), QStringLiteral("Client %1").arg(i)});
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(WriteInsightsPdf(data, dir.filePath("long.pdf"), error)) << error.toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {dir.filePath("long.pdf"), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString pdf = QString::fromUtf8(text.readAllStandardOutput());
    // pdftotext ends a page with a form feed, so their number is the number of pages.
    const int pages = int(pdf.count(QLatin1Char('\f')));
    EXPECT_GE(pages, 2);
    // The footer must stand exactly once on each page, with the time given in data.Now.
    EXPECT_EQ(pdf.count(QStringLiteral("Generated 10/15/2026 09:30 by Tavrel")), pages);
    // The search minds the case and "Date" occurs nowhere but in the header cell, so its count has
    // to equal the number of pages.
    EXPECT_EQ(pdf.count(QStringLiteral("Date")), pages);   // the header row on every page
}


// Each drop-down's caption stands beside it, clear of the drop-down before it (whose arrow it
// covered once).
TEST_F(InsightsWindow, DropDownCaptionsLieBesideTheirDropDowns)
{
    FirmYear();
    Open(0);
    // The two lists run in parallel: the caption at an index belongs to the drop-down at the same
    // index.
    const QList<QComboBox *> boxes{Window->FCbClient, Window->FCbUser, Window->FCbType};
    const QStringList captions{QStringLiteral("Client"), QStringLiteral("User"), QStringLiteral("Type")};
    for (int i = 0; i < captions.size(); ++i) {
        QLabel *caption = nullptr;
        // Captions are found by their text, so a second label reading the same would take the
        // place of the first.
        for (QLabel *label : Window->findChildren<QLabel *>())
            if (label->text() == captions[i])
                caption = label;
        ASSERT_NE(caption, nullptr) << captions[i].toStdString();
        // Tested against all three drop-downs, its own included, because a caption can also run
        // into the one before it.
        for (QComboBox *box : boxes)
            EXPECT_FALSE(caption->geometry().intersects(box->geometry()))
                << captions[i].toStdString() << " lies over " << box->objectName().toStdString();
        // QRect's right edge is the last pixel inside, so adding one gives the first pixel after
        // the caption, where the drop-down must begin. geometry() is relative to the parent, so
        // this holds as long as the two share one.
        EXPECT_EQ(caption->geometry().right() + 1, boxes[i]->geometry().left()) << captions[i].toStdString();
        // Keeps at least a margin of about 24 pixels at the window's right edge.
        EXPECT_LE(boxes[i]->geometry().right(), Window->width() - 24);
    }
    Picture(QStringLiteral("drop-downs"));
}

// The dashboard against the service, the tasks view opened as the start-up opens it (this
// workstation's statements not done yet): every statement of the firm counts, the finished ones and
// the other workstations' too, and the Processing Center's view keeps its rows and its current row.
class InsightsCloud : public ::testing::Test
{
protected:
    // One demo service serves the whole suite; starting it also fills in Firm, which later gives
    // the partner to ask for.
    static void SetUpTestSuite() { Cloud = StartDemoCloud(Firm); }
    static void TearDownTestSuite() { StopDemoCloud(Cloud); }
    void SetUp() override
    {
        // The connection is pointed at the demo firm before the data module exists, so the
        // module's tables work against that firm from the start.
        UseDemoFirm(Cloud, Firm);
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
    }
    void TearDown() override
    {
        DataModule1 = nullptr;
        Module.reset();
    }
    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    std::unique_ptr<TDataModule1> Module;
};

TEST_F(InsightsCloud, AllTimeCountsTheFinishedStatementsTheQueueViewLeavesOut)
{
    const QString partner = Firm.value(QStringLiteral("partner")).toString();
    // Beside the demo's statements waiting on workstation 1: two posted ones of this workstation
    // and one waiting on workstation 2.
    const auto add = [&](const QString &uid, int workstation, bool done) {
        QJsonObject row{{"UNIQUE_ID", uid}, {"CLIENT_ID", 1}, {"CLIENT_ID_NAME", "Blue Fern Cafe"},
                        {"ACCOUNT_NAME", "Checking 0042"}, {"WORKSTATION", workstation}, {"TRANSACTIONS", 5},
                        {"FILE_RECEIVED", "2026-03-02T10:00:00.000Z"}, {"FILE_CONVERTED", "2026-03-02T10:01:00.000Z"}};
        // The delivery stamp is what sets a finished statement apart from one still waiting.
        if (done)
            row.insert("PARTNER_RECEIVED_FILE", "2026-03-02T10:05:00.000Z");
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TASKS?partner=") + partner,
                   QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    };
    add(QStringLiteral("INSIGHTS-DONE-1"), 1, true);
    add(QStringLiteral("INSIGHTS-DONE-2"), 1, true);
    add(QStringLiteral("INSIGHTS-WS2"), 2, false);
    // Read from the service after the three rows were added; this is the full number the dashboard
    // has to reach.
    const QJsonArray all = FirmRows(partner, QStringLiteral("TASKS"));

    TTVBridgeTable *view = Module->Table_Completed;
    // The view is closed while its filter changes and opened again, so the new filter decides
    // which rows come.
    view->Close();
    view->SetFilterName(QStringLiteral("queuews"));
    view->SetFilterArg(QStringLiteral("1"));
    view->Open();
    const int queued = view->RecordCount();
    // If the queue held all the tasks, the test could not tell a dashboard that reads the whole
    // firm from one that reads the view.
    ASSERT_LT(queued, int(all.size()));
    // Stands on the last row, so that a reload of the view that jumped back to the first would be
    // seen at the end.
    view->Last();
    const QString current = view->FieldByName(QStringLiteral("UNIQUE_ID")).AsString();

    TfInsights window;
    window.LoadData();
    // More rows than the view holds, so the window must have fetched the firm's tasks past the
    // view's filter.
    EXPECT_EQ(window.FAll.size(), all.size());
    window.Prepare(0);
    // No day is pinned in this suite, so all time is the period that keeps the count independent
    // of the clock.
    window.SelectPeriod(ipAllTime);
    EXPECT_EQ(window.FKpiVal[0]->text().remove(QLatin1Char(',')), QString::number(all.size()));

    // Loading the dashboard may not disturb the view it shares the data module with: row count,
    // filter and current row are as before.
    EXPECT_EQ(view->RecordCount(), queued);
    EXPECT_EQ(view->FilterName(), QStringLiteral("queuews"));
    EXPECT_EQ(view->FieldByName(QStringLiteral("UNIQUE_ID")).AsString(), current);
}

} // namespace
