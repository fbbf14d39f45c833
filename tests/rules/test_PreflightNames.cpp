// What the preflight works with after it found problems: QuickBooks names compared as QuickBooks
// spells them, wrong-type problems of deposit and debit rules, the names a problem may be pointed
// at and which of them can stand in, pointing the needs at another name, and QuickBooks Online
// sub-types.
#include "rules/uPreflightNames.h"

#include "platform/uMemTable.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds account tables and, with withType off, the vendor and customer lists as well. Those use
// the same Account_Name column, and the second text of each pair is then ignored.
std::unique_ptr<TMemTable> Accounts(const QList<QPair<QString, QString>> &rows, bool withType = true)
{
    auto table = std::make_unique<TMemTable>();
    table->AddField(QStringLiteral("Account_Name"), ftString, 120);
    if (withType)
        table->AddField(QStringLiteral("Account_Type"), ftString, 40);
    table->CreateDataSet();
    for (const auto &row : rows) {
        table->Append();
        table->FieldByName(QStringLiteral("Account_Name")).SetAsString(row.first);
        if (withType)
            table->FieldByName(QStringLiteral("Account_Type")).SetAsString(row.second);
        table->Post();
    }
    table->First();
    return table;
}

// The rule ID is 40 plus the page, so needs from different pages carry different IDs.
TPreflightNeed Need(int page, const QString &account, bool moneyIn, const QString &entity = {})
{
    TPreflightNeed need;
    need.RulePage = page;
    need.RuleID = 40 + page;
    need.RuleWord = QStringLiteral("ACME");
    need.Account = account;
    need.Entity = entity;
    need.MoneyIn = moneyIn;
    need.TxDate = QStringLiteral("03/02/2026");
    need.TxDesc = QStringLiteral("ACME PAYMENT");
    need.TxAmt = QStringLiteral("$10.00");
    return need;
}

TEST(PreflightNames, NormalizeAndPlaceholders)
{
    struct TCase
    {
        const char *A;
        const char *B;
        bool Same;
    };
    // Case, runs of white space, tabs, no-break spaces and punctuation at the end do not count, so
    // "  Smith\tInc.," equals "SMITH INC". A comma inside the name does count, which keeps "Smith,
    // Inc." apart from "Smith Inc".
    const TCase same[] = {
        {"Smith Inc.", "smith  inc", true},
        {"  Smith\tInc.,", "SMITH INC", true},
        {"Smith, Inc.", "Smith Inc", false},
        {"M\u00fcller GmbH", "M\u00dcLLER GMBH", true},
        {"Smith\u00a0Inc", "smith inc", true},
    };
    // The names hold letters outside ASCII as UTF-8, and reading them as Latin-1 would turn each
    // such letter into two characters.
    for (const TCase &c : same)
        EXPECT_EQ(NormalizeQBName(QString::fromUtf8(c.A)) == NormalizeQBName(QString::fromUtf8(c.B)), c.Same) << c.A;

    // A "?" may stand for an accented letter or an apostrophe, but not for a plain letter, so
    // "Caf? Rouge" does not match "Cafe Rouge". The rest has to agree up to the end, as the pair
    // with the extra "s" shows.
    const TCase placeholders[] = {
        {"Caf? Rouge", "Caf\u00e9 Rouge", true},
        {"O?Brien", "O'Brien", true},
        {"O?Brien", "O`Brien", true},
        {"Caf? Rouge", "Cafe Rouge", false},
        {"Caf? Rouge", "Caf? Rouge", false},    // the same form: not a placeholder match
        {"Cafe Rouge", "Caf\u00e9 Rouge", false}, // no "?" at all
        {"Caf? Rouge", "Caf\u00e9 Rouges", false},
    };
    for (const TCase &c : placeholders)
        EXPECT_EQ(MatchesWithPlaceholders(QString::fromUtf8(c.A), QString::fromUtf8(c.B)), c.Same) << c.A << " ~ " << c.B;
}

// Seven needs end as three problems: receivable on money out, payable on money in, and the
// statement's own account, which two needs share. The expense account on money out and the
// receivable on money in pass, and journal needs are skipped.
TEST(PreflightNames, WrongTypeProblems)
{
    // One of the two types is written with a space and the other without, and both accounts have
    // to be caught.
    auto chart = Accounts({{QStringLiteral("Accounts Receivable"), QStringLiteral("Accounts Receivable")},
                           {QStringLiteral("Accounts Payable"), QStringLiteral("AccountsPayable")},
                           {QStringLiteral("Checking 4471"), QStringLiteral("Bank")},
                           {QStringLiteral("Office Supplies"), QStringLiteral("Expense")}});
    QList<TPreflightProblem> problems;
    const QList<TPreflightNeed> needs = {
        Need(PreflightPageDebit, QStringLiteral("accounts receivable "), false),   // A/R on money out
        Need(PreflightPageDeposit, QStringLiteral("Accounts Receivable"), true),   // fine on money in
        Need(PreflightPageDeposit, QStringLiteral("Accounts Payable"), true),      // A/P on money in
        Need(PreflightPageDeposit, QStringLiteral("Checking 4471"), true),         // its own account
        Need(PreflightPageDeposit, QStringLiteral("checking 4471"), true),         // a second line
        Need(PreflightPageJournal, QStringLiteral("Accounts Receivable"), false),  // journal rules: not checked
        Need(PreflightPageDebit, QStringLiteral("Office Supplies"), false),
    };
    AddWrongTypeProblems(problems, needs, QStringLiteral("Checking 4471"), chart.get());
    ASSERT_EQ(problems.size(), 3);
    // The name is trimmed but keeps the case used in the need, not that of the chart.
    EXPECT_EQ(problems[0].Name, QStringLiteral("accounts receivable"));
    EXPECT_EQ(problems[0].Why, QStringLiteral("accounts receivable cannot be used for money out of the bank. Pick an expense account."));
    EXPECT_EQ(problems[0].RulePage, PreflightPageDebit);
    EXPECT_EQ(problems[1].Why, QStringLiteral("Accounts Payable cannot be used for money into the bank. Pick an income account."));
    EXPECT_EQ(problems[2].Why, QStringLiteral("Checking 4471 is the bank account of this statement. Money cannot go into the same "
                                              "account it comes from. Pick an income account."));
    EXPECT_EQ(problems[2].Rows, 2);
    EXPECT_EQ(problems[2].Kind, TPreflightKind::pkWrongType);
}

// Works in two steps: QuickBooksNamesFor lists the names that exist, and IsUsableCandidate then
// refuses those that cannot take the posting. Visa 9921 is in the first list and is refused in the
// second step.
TEST(PreflightNames, CandidatesForAProblem)
{
    // The row with the empty name must not turn up among the candidates.
    auto chart = Accounts({{QStringLiteral("Office Supplies"), QStringLiteral("Expense")},
                           {QStringLiteral("Checking 4471"), QStringLiteral("Bank")},
                           {QStringLiteral("Visa 9921"), QStringLiteral("Credit Card")},
                           {QStringLiteral("Accounts Receivable"), QStringLiteral("AccountsReceivable")},
                           {QStringLiteral(""), QStringLiteral("Expense")}});
    // Office Supplies is here again in lower case. The candidates list it once in the chart's
    // spelling, while the type map takes its type from this table.
    auto deposits = Accounts({{QStringLiteral("office supplies"), QStringLiteral("Other Expense")},
                              {QStringLiteral("Sales"), QStringLiteral("Income")}});
    auto vendors = Accounts({{QStringLiteral("Staples"), {}}, {QStringLiteral("Acme Co"), {}}}, false);
    auto customers = Accounts({{QStringLiteral("Riverside Dental"), {}}}, false);
    // Holds plain pointers, so the four tables have to outlive it.
    const TPreflightLists lists{chart.get(), deposits.get(), vendors.get(), customers.get()};

    TPreflightProblem account;
    account.Kind = TPreflightKind::pkMissingAccount;
    account.Name = QStringLiteral("Office Supply");
    account.RulePage = PreflightPageDebit;
    EXPECT_EQ(QuickBooksNamesFor(account, lists),
              QStringList({QStringLiteral("Office Supplies"), QStringLiteral("Checking 4471"), QStringLiteral("Visa 9921"),
                           QStringLiteral("Accounts Receivable"), QStringLiteral("Sales")}));
    TPreflightProblem vendor;
    vendor.Kind = TPreflightKind::pkMissingName;
    vendor.RulePage = PreflightPageDebit;
    EXPECT_EQ(QuickBooksNamesFor(vendor, lists), QStringList({QStringLiteral("Staples"), QStringLiteral("Acme Co")}));
    // The page alone decides the list for a missing name: vendors for a debit rule, customers for
    // a deposit rule.
    vendor.RulePage = PreflightPageDeposit;
    EXPECT_EQ(QuickBooksNamesFor(vendor, lists), QStringList({QStringLiteral("Riverside Dental")}));

    const QHash<QString, QString> types = AccountTypeMap(lists);
    EXPECT_EQ(types.value(QStringLiteral("OFFICE SUPPLIES")), QStringLiteral("Other Expense")) << "deposit accounts win";

    // Carries the statement's own account, which is refused as a candidate, and the type map,
    // whose keys are in capitals.
    TCandidateContext context{QStringLiteral("Checking 4471"), false, false, types};
    EXPECT_TRUE(IsUsableCandidate(account, QStringLiteral("Office Supplies"), context));
    EXPECT_FALSE(IsUsableCandidate(account, QStringLiteral("Checking 4471"), context));
    EXPECT_FALSE(IsUsableCandidate(account, QStringLiteral("Visa 9921"), context));
    EXPECT_FALSE(IsUsableCandidate(account, QStringLiteral("Accounts Receivable"), context)) << "A/R on money out";
    account.MoneyIn = true;
    EXPECT_TRUE(IsUsableCandidate(account, QStringLiteral("Accounts Receivable"), context));
    // Set back to money out, so the next result comes from the journal flag alone.
    account.MoneyIn = false;
    context.IsJournal = true;
    EXPECT_TRUE(IsUsableCandidate(account, QStringLiteral("Accounts Receivable"), context)) << "a journal posts it";
    // A name problem is not held against account types, so a name that is in none of the lists
    // passes too.
    EXPECT_TRUE(IsUsableCandidate(vendor, QStringLiteral("Anything"), context));
    EXPECT_TRUE(IsPostableAccount(QStringLiteral("Office Supplies"), QStringLiteral("Expense"), QString()));
    EXPECT_FALSE(IsPostableAccount(QStringLiteral("Amex"), QStringLiteral("CreditCard"), QString()));
}

// A need is changed when both its page and its normalised text match the problem: "Office Supply."
// matches "office supply" despite the period, while the deposit need stays as it was. An account
// problem replaces the account and a name problem the party, so Meals survives the second call.
TEST(PreflightNames, RepointNeedsOnTheProblemsPage)
{
    QList<TPreflightNeed> needs = {
        Need(PreflightPageDebit, QStringLiteral("Office Supply."), false, QStringLiteral("Staples Inc.")),
        Need(PreflightPageDeposit, QStringLiteral("Office Supply"), true),
        Need(PreflightPageDebit, QStringLiteral("Meals"), false, QStringLiteral("staples inc")),
    };
    TPreflightProblem account;
    account.Kind = TPreflightKind::pkMissingAccount;
    account.Name = QStringLiteral("office supply");
    account.RulePage = PreflightPageDebit;
    RepointNeeds(needs, account, QStringLiteral("Office Supplies"));
    EXPECT_EQ(needs[0].Account, QStringLiteral("Office Supplies"));
    EXPECT_EQ(needs[1].Account, QStringLiteral("Office Supply")) << "another page";
    TPreflightProblem name;
    name.Kind = TPreflightKind::pkMissingName;
    name.Name = QStringLiteral("Staples Inc");
    name.RulePage = PreflightPageDebit;
    RepointNeeds(needs, name, QStringLiteral("Staples"));
    EXPECT_EQ(needs[0].Entity, QStringLiteral("Staples"));
    EXPECT_EQ(needs[2].Entity, QStringLiteral("Staples"));
    EXPECT_EQ(needs[2].Account, QStringLiteral("Meals"));
}

TEST(PreflightNames, IncomeAndSubTypes)
{
    TPreflightProblem p;
    p.RulePage = PreflightPageDefaults;
    p.DefaultWhich = QStringLiteral("default income account");
    EXPECT_TRUE(ProblemIsIncome(p));
    p.DefaultWhich = QStringLiteral("default expense account");
    // Set to show that on the defaults page the text decides and not the direction. The flag stays
    // set, and on the journal page below it makes the problem an income one.
    p.MoneyIn = true;
    EXPECT_FALSE(ProblemIsIncome(p));
    p.RulePage = PreflightPageJournal;
    EXPECT_TRUE(ProblemIsIncome(p));

    EXPECT_EQ(QBOAccountSubType(QStringLiteral("cost of goods sold")), QStringLiteral("OtherCostsOfServiceCos"));
    EXPECT_EQ(QBOAccountSubType(QStringLiteral("Expense")), QStringLiteral("OtherMiscellaneousServiceCost"));
    EXPECT_EQ(QBOAccountSubType(QStringLiteral("Equity")), QStringLiteral("OwnersEquity"));
    // A type without a sub-type of its own gives an empty string, which a caller has to expect.
    EXPECT_EQ(QBOAccountSubType(QStringLiteral("Bank")), QString());
}

} // namespace
