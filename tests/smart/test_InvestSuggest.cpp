// The decisions of the accounts for the investment lines that need no window: the Accept caption,
// the note, the statement account, which chart the clients window's lists give, the pick box
// entries and the lines of the new-accounts card.

#include "smart/uInvestSuggest.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uMemTable.h"
#include "ui/uPickFill.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<TMemTable> ListTable(std::initializer_list<std::pair<const char *, const char *>> rows)
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("Account_Name"), ftString, 100);
    t->AddField(QStringLiteral("Account_Type"), ftString, 40);
    t->CreateDataSet();
    for (const auto &[name, type] : rows) {
        t->Append();
        t->FieldByName(QStringLiteral("Account_Name")).SetAsString(QString::fromLatin1(name));
        t->FieldByName(QStringLiteral("Account_Type")).SetAsString(QString::fromLatin1(type));
        t->Post();
    }
    // Appending leaves the cursor on the last record. Going back to the first gives the tests a
    // known start, so that a single Next() lands on row 2.
    t->First();
    return t;
}

}   // namespace

// The flow works on the queued statement's client; when the clients table cannot move there it
// stops, rather than read the chart and save the rules of the client the table shows.
TEST(InvestSuggest, TheFlowTakesTheQueuedClientOrStops)
{
    ResetBridgeForTests();
    auto module = std::make_unique<TDataModule1>();
    // InvestReviewOf gets no window here and finds its tables through this global pointer, so the
    // pointer must be set before the first call and cleared before the module is destroyed.
    DataModule1 = module.get();
    module->Table_Quickbooks->OpenForAppend();
    module->Table_Quickbooks->LoadFromJson(
        QStringLiteral(R"([{"ID":7,"CLIENT_NAME":"Blue Fern Cafe"},{"ID":12,"CLIENT_NAME":"Acme Bakery"}])"));
    module->Table_Queue->OpenForAppend();
    module->Table_Queue->LoadFromJson(QStringLiteral(R"([{"ID":1,"CLIENT_ID":12}])"));
    // The clients table stands on client 7 while the queue names client 12. The two differ on
    // purpose: a result of 12 can only have come from the queue.
    ASSERT_TRUE(module->Table_Quickbooks->Locate(QStringLiteral("ID"), 7));
    EXPECT_EQ(InvestReviewOf(nullptr).ClientID, 12);

    // The call above may have left the table on client 12, so it is put back on 7. This has to
    // happen before the throwing hook below is installed, because Locate would run into it too.
    ASSERT_TRUE(module->Table_Quickbooks->Locate(QStringLiteral("ID"), 7));
    module->Table_Quickbooks->BeforeScroll = [](TMemTable &) { throw std::runtime_error("the clients table is busy"); };
    // The exception has to reach the caller. Swallowing it would leave the table on client 7, and
    // that client's chart and rules would be used for client 12's statement.
    EXPECT_THROW(InvestReviewOf(nullptr), std::runtime_error) << "not the chart and rules of client 7";
    module->Table_Quickbooks->BeforeScroll = nullptr;
    DataModule1 = nullptr;
    module.reset();
    ResetBridgeForTests();
}

TEST(InvestSuggest, CaptionsAndNoteFollowTheCounts)
{
    // Zero means that nothing in particular is counted and gives "Accept all", not "Accept 0". Any
    // other tested count is shown as a number.
    EXPECT_EQ(InvestAcceptCaption(0), QStringLiteral("Accept all"));
    EXPECT_EQ(InvestAcceptCaption(1), QStringLiteral("Accept 1"));
    EXPECT_EQ(InvestAcceptCaption(4), QStringLiteral("Accept 4"));
    // A single saved rule drops the number altogether, while the line count below keeps it and
    // only changes between "line" and "lines".
    EXPECT_EQ(InvestSavedTitle(1), QStringLiteral("Rule saved"));
    EXPECT_EQ(InvestSavedTitle(3), QStringLiteral("3 rules saved"));
    EXPECT_EQ(InvestSavedLine(QStringLiteral("dividends, fees")), QStringLiteral("Accounts for the dividends, fees lines"));
    EXPECT_EQ(InvLinesText(1), QStringLiteral("1 line"));
    EXPECT_EQ(InvLinesText(12), QStringLiteral("12 lines"));
    // Two rows give 84 + 96 + 212 + 68 + 10 = 470. Only the 106 is multiplied by the row count, so
    // a change to the height of a row must change that term alone.
    EXPECT_EQ(InvestWindowHeight(2), 84 + 96 + 2 * 106 + 68 + 10);
}

TEST(InvestSuggest, StatementAccountFromTheProcessingCenterThenTheReview)
{
    // The processing center's account wins whenever it names one. Blanks around it are trimmed,
    // and "---" counts as no account even with blanks around it, so the second case falls through
    // to the review. When neither side names an account, the result is empty, never the dashes.
    const struct
    {
        const char *Centre, *Review, *Account;
    } cases[] = {
        {" Joint Brokerage ", "Other", "Joint Brokerage"},
        {"---", " Joint Brokerage ", "Joint Brokerage"},
        {"", "---", ""},
        {" --- ", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InvestStatementAccount(QString::fromLatin1(c.Centre), QString::fromLatin1(c.Review)),
                  QString::fromLatin1(c.Account))
            << c.Centre << " / " << c.Review;
    EXPECT_EQ(InvestTitle(QStringLiteral("Northwind"), QStringLiteral("Brokerage")),
              QStringLiteral("Northwind  \u00b7  Brokerage"));
    // Without a first part the separator goes too, so the title does not begin with a dot.
    EXPECT_EQ(InvestTitle(QString(), QStringLiteral("Brokerage")), QStringLiteral("Brokerage"));
}

TEST(InvestSuggest, TheClientsWindowsListsServeWhenAtLeastHalfAreTyped)
{
    QList<TChartItem> chart;
    // Three of these four accounts have a type, and the last repeats the first in another case
    // with another type. The second has blanks around its name, which must not survive into the
    // chart.
    auto accounts = ListTable({{"Investments", "Other Current Asset"}, {" Dividend Income ", "Other Income"},
                               {"Misc", ""}, {"investments", "Other Asset"}});
    auto deposits = ListTable({{"Checking", "Bank"}, {"", "Bank"}});
    accounts->Next();
    ASSERT_TRUE(InvestChartFromLists(accounts.get(), deposits.get(), chart));
    EXPECT_EQ(accounts->RecNo(), 2) << "the table keeps its row";
    // The six records give Investments, Dividend Income, Misc and Checking: the lower-case
    // "investments" is a repeat and the nameless bank record is dropped. Misc stays although it
    // has no type.
    ASSERT_EQ(chart.size(), 4) << "names are kept once, empty names dropped";
    // The type loses its blanks, and it is the type of the first "Investments" record. The later
    // duplicate's "Other Asset" does not replace it.
    EXPECT_EQ(chart[0].AType, QStringLiteral("OtherCurrentAsset"));
    EXPECT_EQ(chart[1].Name, QStringLiteral("Dividend Income"));
    EXPECT_EQ(chart[3].Name, QStringLiteral("Checking"));

    auto untyped = ListTable({{"Investments", ""}, {"Fees", ""}, {"Dividends", "Income"}});
    EXPECT_FALSE(InvestChartFromLists(untyped.get(), nullptr, chart)) << "one typed of three";
    // The list still held the four accounts of the call before, so a refused call has to empty it
    // rather than leave an old chart for the caller to use.
    EXPECT_TRUE(chart.isEmpty());
    auto half = ListTable({{"Investments", ""}, {"Dividends", "Income"}});
    // One typed account of two is exactly half and still serves. This also shows that the second
    // list may be null as long as the first one is there.
    EXPECT_TRUE(InvestChartFromLists(half.get(), nullptr, chart));
    EXPECT_FALSE(InvestChartFromLists(nullptr, nullptr, chart)) << "no lists";
}

TEST(InvestSuggest, PickEntriesListTheSuggestionFirstAndReceivablesOff)
{
    TInvRow row;
    row.Kind = TInvKind::ikDividend;
    // The row spells the account in lower case while the chart has "Dividend Income". The match
    // ignores case, and the entry shows the chart's spelling.
    row.Account = QStringLiteral("dividend income");
    const QList<TChartItem> chart = {{QStringLiteral("Accounts Receivable"), QStringLiteral("AccountsReceivable")},
                                     {QStringLiteral("Office 10"), QStringLiteral("Expense")},
                                     {QStringLiteral("Office 9"), QStringLiteral("Expense")},
                                     {QStringLiteral("Other Income"), QStringLiteral("OtherIncome")},
                                     {QStringLiteral("Dividend Income"), QStringLiteral("OtherIncome")},
                                     {QStringLiteral("Untyped"), QString()}};
    const QList<TPickEntry> entries = InvestPickEntries(row, chart);
    QStringList names;
    for (const TPickEntry &e : entries)
        names << e.Name;
    // The suggestion leads although it stands fifth in the chart, and the other income account
    // follows, since the row is a dividend. Names are ordered with their numbers read as numbers:
    // Office 9 comes before Office 10, which a plain text sort would turn around. The receivables
    // account goes last.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Dividend Income"), QStringLiteral("Other Income"),
                                  QStringLiteral("Office 9"), QStringLiteral("Office 10"), QStringLiteral("Untyped"),
                                  QStringLiteral("Accounts Receivable")}));
    EXPECT_EQ(entries[0].Mark, QStringLiteral("suggested"));
    EXPECT_TRUE(entries[1].Mark.isEmpty());
    // The receivables account is still listed but switched off, and its rank of 2 keeps it behind
    // the entries that can be picked.
    EXPECT_TRUE(entries[5].Off);
    EXPECT_EQ(entries[5].Rank, 2);
    // Entry 4 is the account without a type. Its info stays empty, while the typed first entry has
    // one.
    EXPECT_TRUE(entries[4].Info.isEmpty());
    EXPECT_FALSE(entries[0].Info.isEmpty());

    row.IsNew = true;
    EXPECT_TRUE(InvestPickEntries(row, chart)[0].Mark.isEmpty()) << "a new account is marked nowhere";
}

TEST(InvestSuggest, NewAccountLinesNameEachNewAccountOnce)
{
    QList<TInvRow> rows(3);
    rows[0].Account = QStringLiteral("Investment Income");
    rows[0].AType = QStringLiteral("OtherIncome");
    rows[0].IsNew = true;
    // The copy keeps the type and the new flag, so after the next line the two rows differ in the
    // case of the name only and must count as one account.
    rows[1] = rows[0];
    rows[1].Account = QStringLiteral("INVESTMENT INCOME");
    rows[2].Account = QStringLiteral("Fees");
    rows[2].AType = QStringLiteral("Expense");
    // The second argument holds row positions. Rows 0 and 1 fold into one line with the first
    // spelling, and row 2 adds none because its account was not flagged as new.
    const QStringList lines = InvestNewAccountLines(rows, {0, 1, 2});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Investment Income  (")));
    EXPECT_TRUE(InvestNewAccountLines(rows, {2}).isEmpty());
}
