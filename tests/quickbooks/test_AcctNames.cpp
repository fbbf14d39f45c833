// Account names and account types: the key, the comparisons that rank and recognise a statement's
// account among QuickBooks' accounts, and the one key, caption and kit type of every written form
// of an account type.
#include "quickbooks/uAccountTypes.h"
#include "quickbooks/uAcctNames.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Fixes the text rules for account names and types, mostly as tables of inputs and expected
// results. Names are reduced to a key that ignores runs of blanks and ASCII case; lookup and
// similarity build on that, while generic names and strong matches decide how far a likeness can
// be relied on. Types are reduced to one key per meaning, which goes with a caption, a kit type
// and a creatable flag. The last two tests fill the tables of a TDataModule1 that the chart
// functions find without being given it, so it has to exist during those calls.
const QString kNbsp = QString(QChar(0xA0));

TEST(AcctNames, KeyFoldsBlanksAndAsciiCase)
{
    EXPECT_EQ(NormaliseAcctName(QStringLiteral("  chase   checking ")), QStringLiteral("chase checking"));
    // A non-breaking space counts as a blank like any other.
    EXPECT_EQ(NormaliseAcctName(QStringLiteral("Chase") + kNbsp + QStringLiteral("Checking")),
              QStringLiteral("chase checking"));
    // A mixed run of tab and line ends becomes a single space.
    EXPECT_EQ(NormaliseAcctName(QStringLiteral("Chase\t\r\nChecking")), QStringLiteral("chase checking"));
    // Only A-Z are folded: other letters keep their case.
    EXPECT_EQ(NormaliseAcctName(QStringLiteral("ÉPARGNE Ö")), QStringLiteral("Épargne Ö"));

    const QStringList list = {QStringLiteral("Savings"), QStringLiteral("  chase   checking ")};
    EXPECT_EQ(IndexOfAcctName(QStringLiteral("Chase Checking"), list), 1);
    EXPECT_EQ(IndexOfAcctName(QStringLiteral("Chase") + kNbsp + QStringLiteral("Checking"), list), 1);
    // The whole key has to match; a name that merely begins the same is not found.
    EXPECT_EQ(IndexOfAcctName(QStringLiteral("Chase Checking"), {QStringLiteral("Chase Checking 1")}), -1);
    // A blank name is never found, not even among blank entries.
    EXPECT_EQ(IndexOfAcctName(QStringLiteral("   "), {QStringLiteral(""), QStringLiteral(" ")}), -1);
}

// Why is printed when a case fails and names the rule behind the expected number.
struct TSimilarityCase
{
    const char *A;
    const char *B;
    double Expected;
    const char *Why;
};

TEST(AcctNames, SimilarityFollowsItsRules)
{
    // Where neither name contains the other, word overlap and edit similarity count half each.
    // "Chase Total Checking" against "Chase Checking" shares 2 of 3 words and needs 6 edits in 20
    // characters: 0.333 + 0.35 = 0.683. "Checking 1234" against "Checking 5678" shares 1 of 3
    // words and needs 4 edits in 13, less 0.15 for the different digits: 0.167 + 0.346 - 0.15 =
    // 0.363.
    const TSimilarityCase cases[] = {
        {"", "", 1.0, "two blank names are the same"},
        {"", "Checking", 0.0, "a blank and a non-blank name"},
        {"Chase Checking", "chase  checking", 1.0, "equal keys"},
        {"Visa 4321", "Visa 4321 Business", 1.0, "containment 0.9 + 0.2 for equal digits, clamped"},
        {"Visa 4321", "Visa 4321 5555", 0.75, "containment 0.9 - 0.15 for different digits"},
        {"Checking", "Chase Checking 1234", 0.9, "containment, only one side has digits"},
        {"Chase Total Checking", "Chase Checking", 0.5 * 2.0 / 3.0 + 0.5 * (1.0 - 6.0 / 20.0), "overlap and edits"},
        {"Checking 1234", "Checking 5678", 0.5 / 3.0 + 0.5 * (1.0 - 4.0 / 13.0) - 0.15, "different numbers"},
    };
    for (const TSimilarityCase &c : cases)
        EXPECT_NEAR(AccountNameSimilarity(QString::fromUtf8(c.A), QString::fromUtf8(c.B)), c.Expected, 1e-9) << c.Why;

    // Takes the text as it is, so names have to be normalised before they are compared this way.
    EXPECT_DOUBLE_EQ(EditSimilarity(QStringLiteral("abc"), QStringLiteral("ABC")), 0.0);   // letter case counts
    // A quoted phrase is one word. The left side has "a b" and c, the right side a, b and c: one
    // word shared out of four different ones.
    EXPECT_DOUBLE_EQ(WordOverlap(QStringLiteral("\"a b\" c"), QStringLiteral("a b c")), 1.0 / 4.0);
}

TEST(AcctNames, GenericNamesAndStrongMatches)
{
    // A generic name does not tell one account from another. Two digits do not change that, but
    // three do: "Chase Visa 12" is generic and "Chase Visa 123" is not. A blank name is generic
    // too.
    const struct
    {
        const char *Name;
        bool Generic;
    } generic[] = {{"Business Checking", true}, {"Chase Visa 12", true},  {"", true},
                   {"Chase Visa 123", false},   {"Smith Family Trust", false}, {"BofA - Acct No. 7", true}};
    for (const auto &c : generic)
        EXPECT_EQ(IsGenericAcctName(QString::fromUtf8(c.Name)), c.Generic) << c.Name;

    // The last four digits must stand as a whole group in the candidate, so 1234 matches "Checking
    // 1234" but not "Checking 12345". In the last two rows the names agree apart from case and
    // hyphen, yet only the Smith one is strong: equal wording alone is not enough.
    const struct
    {
        const char *File;
        const char *Candidate;
        bool Strong;
    } strong[] = {{"CHASE CHK ...1234", "Checking 1234", true},
                  {"CHASE CHK ...1234", "Checking 12345", false},
                  {"CHASE CHK ...1234", "Checking", false},
                  {"CHASE CHK ...1234", "AB", false},
                  {"Operating-Acct", "operating acct", false},
                  {"Smith-Family Trust", "smith family trust", true}};
    for (const auto &c : strong)
        EXPECT_EQ(IsStrongAcctMatch(QString::fromUtf8(c.File), QString::fromUtf8(c.Candidate)), c.Strong)
            << c.File << " / " << c.Candidate;

    EXPECT_EQ(AcctLastFour(QStringLiteral("Card 4111 1111 1111 1234")), QStringLiteral("1234"));
    // The last group with at least four digits counts. The trailing 123 is too short, so 98765
    // gives its last four, 8765.
    EXPECT_EQ(AcctLastFour(QStringLiteral("Acct 98765 then 123")), QStringLiteral("8765"));
    EXPECT_EQ(AcctLastFour(QStringLiteral("Acct 123")), QString());
    // The hyphen ends a group, so 1234 stands alone here; inside 12345 it does not. An empty
    // search text matches nothing.
    EXPECT_TRUE(HasDigitGroup(QStringLiteral("x 12-1234"), QStringLiteral("1234")));
    EXPECT_FALSE(HasDigitGroup(QStringLiteral("x 12345"), QStringLiteral("1234")));
    EXPECT_FALSE(HasDigitGroup(QStringLiteral("x 1234"), QString()));
    // Blanks and punctuation go and ASCII letters turn to lower case, while É is kept as it is.
    EXPECT_EQ(AcctAlnumKey(QStringLiteral("Ops-Acct #7 É")), QStringLiteral("opsacct7É"));
}

TEST(AcctNames, KindTexts)
{
    EXPECT_EQ(AcctKindWord(akBank), QStringLiteral("bank account"));
    EXPECT_EQ(AcctKindWord(akCreditCard), QStringLiteral("credit card"));
    EXPECT_EQ(AcctKindCaption(akBank), QStringLiteral("Bank account"));
    EXPECT_EQ(AcctKindCaption(akCreditCard), QStringLiteral("Credit card"));
}

TEST(AccountTypes, EveryWrittenFormHasOneKeyCaptionAndKitType)
{
    // Kit is atExpense for every type that cannot be created, so that value alone does not prove
    // an expense account; Creatable has to be asked as well. An unknown type such as " Loan "
    // keeps its trimmed text as key and caption.
    const struct
    {
        const char *Text;
        const char *Key;
        const char *Caption;
        TiqbAccountTypes Kit;
        bool Creatable;
    } cases[] = {
        {"Cost of Goods Sold", "CostOfGoodsSold", "Cost of Goods Sold", atCostOfGoodsSold, true},
        {"cost-of-goods-sold", "CostOfGoodsSold", "Cost of Goods Sold", atCostOfGoodsSold, true},
        {"COSTOFGOODSSOLD", "CostOfGoodsSold", "Cost of Goods Sold", atCostOfGoodsSold, true},
        {" Non-Posting ", "NonPosting", "Non Posting", atExpense, false},
        {"OtherCurrentLiability", "OtherCurrentLiability", "Other Current Liability", atOtherCurrentLiability, true},
        {"income", "Income", "Income", atIncome, true},
        {"Expense", "Expense", "Expense", atExpense, true},
        {"Credit Card", "CreditCard", "Credit Card", atExpense, false},
        {"Bank", "Bank", "Bank", atExpense, false},
        {"accounts receivable", "AccountsReceivable", "Accounts Receivable", atExpense, false},
        {"Equity", "Equity", "Equity", atEquity, true},
        {"other asset", "OtherAsset", "Other Asset", atOtherAsset, true},
        {" Loan ", "Loan", "Loan", atExpense, false},
        {"", "", "", atExpense, false},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        EXPECT_EQ(AccountTypeKey(text), QString::fromUtf8(c.Key)) << c.Text;
        EXPECT_EQ(AccountTypeCaption(text), QString::fromUtf8(c.Caption)) << c.Text;
        EXPECT_EQ(QBOAccountTypeName(text), QString::fromUtf8(c.Caption)) << c.Text;
        EXPECT_EQ(KitAccountTypeFor(text), c.Kit) << c.Text;
        EXPECT_EQ(IsCreatableAccountType(text), c.Creatable) << c.Text;
    }
    EXPECT_EQ(CreatableAccountTypes().size(), 11);
    // The message quotes the type as the caller wrote it, not its key.
    EXPECT_EQ(NotCreatableTypeText(QStringLiteral("Credit Card")),
              QStringLiteral("not an account type Tavrel creates: Credit Card"));
}

} // namespace

// The chart's types come from the open client's work tables: the chart first, then the deposit
// accounts; the first type of a name wins.
#include "data/uData.h"
#include "platform/uMemTable.h"

namespace {

// Append leaves the table on the new row, so a test that needs another row has to move there
// afterwards.
void AddListRow(TMemTable *table, const QString &name, const QString &type)
{
    table->Append();
    table->FieldByName(QStringLiteral("Account_Name")).SetAsString(name);
    table->FieldByName(QStringLiteral("Account_Type")).SetAsString(type);
    table->Post();
}

TEST(AccountTypes, ChartTypesNameAccountsWithTheirCaption)
{
    TDataModule1 module;
    AddListRow(module.Table_ChartofAccounts, QStringLiteral("Office Supplies"), QStringLiteral("Expense"));
    AddListRow(module.Table_ChartofAccounts, QStringLiteral("Travel:Airfare"), QStringLiteral("CostOfGoodsSold"));
    AddListRow(module.Table_ChartofAccounts, QStringLiteral("No Type"), QString());
    AddListRow(module.Table_Deposit_Accounts, QStringLiteral("office supplies"), QStringLiteral("Income"));
    AddListRow(module.Table_Deposit_Accounts, QStringLiteral("Sales"), QStringLiteral("Income"));
    // Stands on the second of three rows, so a walk that ended on the first or last row without
    // going back would be noticed below.
    module.Table_ChartofAccounts->First();
    module.Table_ChartofAccounts->Next();
    const QString current = module.Table_ChartofAccounts->FieldByName(QStringLiteral("Account_Name")).AsString();

    // The list is sorted, with names in capitals and types as captions. "No Type" has no entry,
    // and "office supplies" from the deposit accounts does not replace the Expense found in the
    // chart.
    EXPECT_EQ(ChartAccountTypeList(),
              (QStringList{QStringLiteral("OFFICE SUPPLIES=Expense"), QStringLiteral("SALES=Income"),
                           QStringLiteral("TRAVEL:AIRFARE=Cost of Goods Sold")}));
    EXPECT_EQ(module.Table_ChartofAccounts->FieldByName(QStringLiteral("Account_Name")).AsString(), current);

    // The outer blanks are cut, and two spaces separate name and type.
    EXPECT_EQ(QBAccountNameWithType(QStringLiteral("  Office Supplies ")), QStringLiteral("Office Supplies  (Expense)"));
    // The name is found in any letter case but shown as the caller wrote it.
    EXPECT_EQ(QBAccountNameWithType(QStringLiteral("travel:airfare")),
              QStringLiteral("travel:airfare  (Cost of Goods Sold)"));
    // A name the chart does not know, or knows without a type, comes back trimmed and with nothing
    // added.
    EXPECT_EQ(QBAccountNameWithType(QStringLiteral(" Not There ")), QStringLiteral("Not There"));
    EXPECT_EQ(QBAccountNameWithType(QStringLiteral("No Type")), QStringLiteral("No Type"));
    EXPECT_EQ(QBAccountNameWithType(QStringLiteral("  ")), QString());
}

// A walk of the chart that fails part way keeps what it read: the screens show the rest of the
// names without a type, and the table is back on its row.
TEST(AccountTypes, AChartThatFailsPartWayGivesWhatWasRead)
{
    TDataModule1 module;
    AddListRow(module.Table_ChartofAccounts, QStringLiteral("Office Supplies"), QStringLiteral("Expense"));
    AddListRow(module.Table_ChartofAccounts, QStringLiteral("Rent"), QStringLiteral("Expense"));
    AddListRow(module.Table_Deposit_Accounts, QStringLiteral("Sales"), QStringLiteral("Income"));
    module.Table_ChartofAccounts->Last();
    int scrolls = 0;
    // Throws on the second scroll only: the first reaches Office Supplies, the second fails before
    // Rent is read. Later scrolls pass, so the table can still be moved back to its row.
    module.Table_ChartofAccounts->AfterScroll = [&scrolls](TMemTable &) {
        if (++scrolls == 2)
            throw std::runtime_error("the chart's table went away");
    };
    QStringList types;
    EXPECT_NO_THROW(types = ChartAccountTypeList());
    // Sales is missing as well: after the failure in the chart the deposit accounts add nothing.
    EXPECT_EQ(types, QStringList{QStringLiteral("OFFICE SUPPLIES=Expense")});
    // The hook refers to scrolls, which is destroyed before module, so it must not stay on the
    // table. Without it the next walk also runs to the end.
    module.Table_ChartofAccounts->AfterScroll = {};
    EXPECT_EQ(module.Table_ChartofAccounts->FieldByName(QStringLiteral("Account_Name")).AsString(), QStringLiteral("Rent"));
    // Rent has its type again, so the shortened list from the failed walk was not kept for later
    // calls.
    EXPECT_EQ(QBAccountNameWithType(QStringLiteral("Rent")), QStringLiteral("Rent  (Expense)"));
}

} // namespace
