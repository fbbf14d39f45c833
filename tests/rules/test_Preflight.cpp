// The rule preflight: needs per mode and line table, folding into problems, and the texts.

#include "AdvPostingFixture.h"

#include "rules/uPreflight.h"

#include "platform/uLocale.h"

#include <QHash>

namespace {

// Answers from two lists; counts the questions.
class TListLookup : public IPreflightLookup
{
public:
    // Questions are reduced by PreflightKey before the search, so entries have to be inserted in
    // that form already, in capitals such as "FUEL". Whatever is not listed counts as missing.
    QHash<QString, TQBState> Accounts, Names;
    int AccountAsks = 0, NameAsks = 0;
    TQBState AccountState(const QString &AName) override
    {
        ++AccountAsks;
        return Accounts.value(PreflightKey(AName), TQBState::qsMissing);
    }
    TQBState NameState(const QString &AName) override
    {
        ++NameAsks;
        return Names.value(PreflightKey(AName), TQBState::qsMissing);
    }
};

const TPreflightDefaults Defaults{QStringLiteral("Income D"), QStringLiteral("Expense D"), QStringLiteral("Vendor D"),
                                  QStringLiteral("Customer D")};

// A negative page stands for a default without a rule, so the ID is 0 and the word empty; other
// pages get rule 5. The description repeats the account as it was spelled, which lets a test see
// from which need a problem took its text.
TPreflightNeed NeedOf(const QString &account, const QString &entity, int page, const QString &defAccount = {},
                      const QString &defEntity = {})
{
    TPreflightNeed n;
    n.Account = account;
    n.Entity = entity;
    n.RulePage = page;
    n.RuleID = page < 0 ? 0 : 5;
    n.RuleWord = page < 0 ? QString() : QStringLiteral("WORD");
    n.DefaultAccountWhich = defAccount;
    n.DefaultEntityWhich = defEntity;
    n.TxDesc = QStringLiteral("line of ") + account;
    return n;
}

} // namespace

class PreflightTest : public AdvPostingTest
{
protected:
    // Runs the collector over the base fixture's three keyword tables. Callbacks that are not
    // given stay unset, and then the keyword rules and the defaults alone decide.
    QList<TPreflightNeed> Collect(TMemTable &lines, int kind, bool journal, bool card, const TPreflightCallbacks &cb = {})
    {
        QList<TPreflightNeed> needs;
        CollectPreflightNeeds(&lines, kind, journal, card, Defaults, {Journal.get(), Deposit.get(), Debit.get()}, cb,
                              needs);
        return needs;
    }
};

TEST_F(PreflightTest, NeedsPerModeTableAndStatement)
{
    struct TCase
    {
        int Kind;
        // DepositSide is what the side test answers in this case. It does not change the default
        // of a line without a rule: the withdrawal that has it true still goes to Expense D.
        bool Journal, Card, DepositSide;
        const char *Account;
        const char *Entity;
        int Page;
        bool MoneyIn;
    };
    // Lines without a rule go to the defaults; the table says which.
    const TCase cases[] = {
        {PreflightDeposits, true, false, false, "Expense D", "", -1, true},
        {PreflightDeposits, true, true, false, "Expense D", "", -1, false},
        {PreflightChecks, true, false, false, "Expense D", "", -1, false},
        {PreflightWithdrawals, true, true, false, "Expense D", "", -1, true},
        {PreflightDeposits, false, false, false, "Income D", "Customer D", -1, true},
        {PreflightDeposits, false, true, false, "Expense D", "Vendor D", -1, false},
        {PreflightWithdrawals, false, false, true, "Expense D", "Vendor D", -1, false},
        {PreflightChecks, false, true, false, "Expense D", "Customer D", -1, true},
    };
    for (const TCase &c : cases) {
        auto lines = LineTable();
        AddLine(*lines, QStringLiteral("NO RULE HERE"), "10");
        TPreflightCallbacks cb;
        cb.IsDepositSide = [&c](bool, const QString &, Currency) { return c.DepositSide; };
        const QList<TPreflightNeed> needs = Collect(*lines, c.Kind, c.Journal, c.Card, cb);
        ASSERT_EQ(1, needs.size());
        EXPECT_EQ(QString::fromLatin1(c.Account), needs[0].Account) << c.Kind << c.Journal << c.Card;
        EXPECT_EQ(QString::fromLatin1(c.Entity), needs[0].Entity) << c.Kind << c.Journal << c.Card;
        EXPECT_EQ(c.Page, needs[0].RulePage);
        // The direction comes from the kind of table together with the card flag, not from the
        // sign, since every case uses the amount 10. Deposits are money in on a bank statement and
        // money out on a card statement; checks and withdrawals are the reverse.
        EXPECT_EQ(c.MoneyIn, needs[0].MoneyIn) << c.Kind << c.Journal << c.Card;
        EXPECT_EQ(QStringLiteral("$10.00"), needs[0].TxAmt);
    }
    // Rules by table: deposits of a bank take the deposit rules, withdrawals the debit rules unless
    // the side test sends them to the deposit rules.
    auto lines = LineTable();
    // Each call on this table reads both lines and keeps their order, so index 0 is the SALES line
    // and index 1 the RENT line.
    AddLine(*lines, QStringLiteral("SALES 1"), "10");
    AddLine(*lines, QStringLiteral("RENT 1"), "-10");
    QList<TPreflightNeed> needs = Collect(*lines, PreflightDeposits, false, false);
    EXPECT_EQ(QStringLiteral("Sales"), needs[0].Account);
    EXPECT_EQ(PreflightPageDeposit, needs[0].RulePage);
    EXPECT_EQ(2, needs[0].RuleID);
    needs = Collect(*lines, PreflightWithdrawals, false, false);
    EXPECT_EQ(QStringLiteral("Rent Keyword"), needs[1].Account);
    EXPECT_EQ(QStringLiteral("Landlord"), needs[1].Entity);
    EXPECT_EQ(QStringLiteral("RENT"), needs[1].RuleWord);
    EXPECT_EQ(PreflightPageDebit, needs[1].RulePage);
    TPreflightCallbacks toDeposit;
    toDeposit.IsDepositSide = [](bool, const QString &, Currency) { return true; };
    EXPECT_EQ(QStringLiteral("Sales"), Collect(*lines, PreflightWithdrawals, false, false, toDeposit)[0].Account);
    // With the journal flag the RENT line takes its rule from the journal table, although it is a
    // withdrawal.
    EXPECT_EQ(PreflightPageJournal, Collect(*lines, PreflightWithdrawals, true, false)[1].RulePage);
    // A table that is closed or empty adds nothing.
    auto empty = LineTable();
    EXPECT_TRUE(Collect(*empty, PreflightChecks, false, false).isEmpty());
}

// Two lines give four needs: LEASE MAY gives the main account and two split accounts, and RENT MAY
// falls through to the debit keyword rule.
TEST_F(PreflightTest, AdvancedRuleWithSplitsAndNoPartyRule)
{
    AddAdvanced(1, QStringLiteral("D"),
                SplitRuleDef(QStringLiteral("LEASE"), QStringLiteral("Lease"),
                             QStringLiteral(R"([{"acc":"Rent","pct":60},{"acc":" Repairs ","amt":5}])"),
                             QStringLiteral("Landlord")),
                QStringLiteral("lease"));
    // The edit changes the row the table stands on, which has to be the RENT rule for the last
    // need to show the default vendor.
    Debit->Edit();
    Debit->FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).SetAsBoolean(true);
    Debit->Post();
    AddLine(*Withdrawals, QStringLiteral("LEASE MAY"), "-1000");
    AddLine(*Withdrawals, QStringLiteral("RENT MAY"), "-10");
    TPreflightCallbacks cb;
    // Returning false hands the line on to the keyword rules. The braces fill TPreflightMatch by
    // position, so the values have to follow the order of its fields.
    cb.MatchLine = [](TMemTable &line, TPreflightMatch &m) {
        TRuleMatch match;
        if (!MatchAdvancedForLine(&line, false, QString(), match))
            return false;
        m = TPreflightMatch{match.Account, match.RuleID, match.EntityEmpty, match.Word, match.Entity};
        return true;
    };
    cb.SplitAccounts = [](TMemTable &line) {
        QStringList accounts;
        AdvSplitAccountsForLine(&line, false, QString(), accounts);
        return accounts;
    };
    const QList<TPreflightNeed> needs = Collect(*Withdrawals, PreflightWithdrawals, false, false, cb);
    ASSERT_EQ(4, needs.size());
    EXPECT_EQ(QStringLiteral("Lease"), needs[0].Account);
    EXPECT_EQ(QStringLiteral("Landlord"), needs[0].Entity);
    EXPECT_EQ(PreflightPageAdvanced, needs[0].RulePage);
    EXPECT_EQ(QStringLiteral("Rent"), needs[1].Account);
    EXPECT_EQ(QStringLiteral("Repairs"), needs[2].Account);
    // A split adds an account but no party, and its need still carries the ID of the rule it
    // belongs to.
    EXPECT_TRUE(needs[2].Entity.isEmpty());
    EXPECT_EQ(1, needs[2].RuleID);
    // The keyword rule with the no-party flag posts with the default vendor.
    EXPECT_EQ(QStringLiteral("Vendor D"), needs[3].Entity);
    EXPECT_EQ(QStringLiteral("default vendor"), needs[3].DefaultEntityWhich);
    EXPECT_EQ(PreflightPageDebit, needs[3].RulePage);
}

// Folds 42 needs into four problems. One default and 39 rule needs share a key, as case and a
// trailing space do not count, and make 40 rows. Name and description stay those of the first
// need, while page and rule ID are taken from the rule that comes later.
TEST(PreflightProblems, FoldingAndOwnership)
{
    QList<TPreflightNeed> needs;
    // The default comes first, a rule later: the problem ends with the rule.
    needs << NeedOf(QStringLiteral("Office Supplies"), {}, -1, QStringLiteral("default expense account"));
    for (int i = 0; i < 39; ++i)
        needs << NeedOf(QStringLiteral("office supplies "), {}, 2);
    // A missing account and a missing name of the same text are two problems; a rule with the
    // no-party flag hands its name problem to the default.
    needs << NeedOf(QStringLiteral("Acme"), QStringLiteral("Acme"), 0);
    needs << NeedOf(QStringLiteral("Fuel"), QStringLiteral("Vendor D"), 2, {}, QStringLiteral("default vendor"));
    TListLookup lookup;
    lookup.Accounts.insert(QStringLiteral("FUEL"), TQBState::qsOk);
    lookup.Names.insert(QStringLiteral("ACME"), TQBState::qsInactive);
    QList<TPreflightProblem> problems;
    FindPreflightProblems(needs, lookup, problems);
    ASSERT_EQ(4, problems.size());
    EXPECT_EQ(TPreflightKind::pkMissingAccount, problems[0].Kind);
    EXPECT_EQ(QStringLiteral("Office Supplies"), problems[0].Name);
    EXPECT_EQ(40, problems[0].Rows);
    EXPECT_EQ(2, problems[0].RulePage);
    EXPECT_EQ(5, problems[0].RuleID);
    EXPECT_TRUE(problems[0].DefaultWhich.isEmpty());
    EXPECT_EQ(QStringLiteral("line of Office Supplies"), problems[0].TxDesc);
    EXPECT_EQ(TPreflightKind::pkMissingAccount, problems[1].Kind);
    EXPECT_EQ(TPreflightKind::pkInactiveName, problems[2].Kind);
    EXPECT_EQ(TPreflightKind::pkMissingName, problems[3].Kind);
    // The need came from page 2, but the missing name is that of a default, so the problem moves
    // to the defaults page.
    EXPECT_EQ(-1, problems[3].RulePage);
    EXPECT_EQ(QStringLiteral("default vendor"), problems[3].DefaultWhich);
    EXPECT_FALSE(ProblemIsCustomer(problems[3]));
    // Each distinct key was asked once.
    EXPECT_EQ(3, lookup.AccountAsks);
    // The accounts asked were Office Supplies, Acme and Fuel, the names Acme and Vendor D. Needs
    // with an empty party cause no question.
    EXPECT_EQ(2, lookup.NameAsks);
    EXPECT_EQ(QStringLiteral("Name inactive in QuickBooks:  Acme"), PreflightProblemCaption(problems[2]));
}

TEST(PreflightTexts, FormatLineAmountAndCustomerTest)
{
    // The expected texts hold US separators and the dollar sign, so the locale is pinned. The
    // checks before Reset are EXPECT, which carry on after a failure, so the pin is still
    // released.
    TLocaleService::PinForTests(TPinnedLocale::US);
    EXPECT_EQ(QString(QChar(0x2011)) + QStringLiteral("$1,234.50"), FormatLineAmount(Currency::FromText(QStringLiteral("-1234.5"))));
    EXPECT_EQ(QStringLiteral("$0.00"), FormatLineAmount(Currency()));
    // The amount rounds to zero at two decimals, and the minus has to go with it.
    EXPECT_EQ(QStringLiteral("$0.00"), FormatLineAmount(Currency::FromText(QStringLiteral("-0.001"))));
    TLocaleService::Reset();
    TPreflightProblem p;
    // Page 1 is a customer though the money goes out, page 2 is none though it comes in, and page
    // -1 is decided by the text of the default. One problem object serves all rows, so each pass
    // sets all three fields.
    for (const auto &[page, moneyIn, which, want] : {std::tuple{1, false, "", true}, {2, true, "", false},
                                                     {0, true, "", true}, {3, false, "", false},
                                                     {-1, false, "default customer", true}}) {
        p.RulePage = page;
        p.MoneyIn = moneyIn;
        p.DefaultWhich = QString::fromLatin1(which);
        EXPECT_EQ(want, ProblemIsCustomer(p)) << page;
    }
}
