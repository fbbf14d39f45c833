// Setting an account for lines of this statement only, and undoing it: which lines QuickBooks does
// not take, a party kept from the line's rule, a shared key counted once, the notes' texts, and
// set-set-undo-undo leaving no choice behind (also across a reopen of the statement).

#include "../rules/RuleTables.h"

#include "review/uSetAccount.h"

#include "platform/uLocale.h"
#include "rules/uCheckWords.h"
#include "rules/uLineChoices.h"
#include "rules/uRuleEngine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test fills a TSetAccountInput with the same four rows and a choice of keys, hands it to
// SetAccountOnRows, and checks the counts it returns and the notes built from them. The chosen
// accounts themselves land in the line choices, a store shared by the process, and are read back
// by description and amount through ChoiceOf. The Step in each outcome is what UndoSetStep needs
// to put the earlier state back. SaveLineChoices and LoadLineChoices carry the store through a
// temporary folder, which is how a reopened statement is played.
Currency Money(const char *text)
{
    return Currency::FromText(QString::fromLatin1(text));
}

class SetAccount : public ::testing::Test
{
protected:
    // The shared stores are emptied first, then pointed at this test's own folder and user, and
    // only then is the task loaded, so no choice of another test or of a real user gets in.
    void SetUp() override
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        ResetCheckWordsForTests();
        ResetLineChoicesForTests();
        ASSERT_TRUE(FDir.isValid());
        SetLineChoicesFolder(FDir.path());
        SetLineChoicesUserForTests(QStringLiteral("anna"));
        LoadLineChoices(QStringLiteral("task-1"));
    }
    void TearDown() override
    {
        // Runs before FDir is destroyed, so the store is reset while its folder still exists.
        ResetLineChoicesForTests();
        TLocaleService::Reset();
    }
    TSetAccountInput Input(const QString &account, std::initializer_list<const char *> keys)
    {
        TSetAccountInput in;
        // Two rows carry the key k3 with the same description and amount: two lines of the
        // statement, one choice. A positive amount is a deposit, a negative one money out.
        in.Rows = {{QStringLiteral("k1"), QStringLiteral("DEPOSIT 55"), Money("100")},
                   {QStringLiteral("k2"), QStringLiteral("CHECK 1043"), Money("-40")},
                   {QStringLiteral("k3"), QStringLiteral("SHELL 12"), Money("-20")},
                   {QStringLiteral("k3"), QStringLiteral("SHELL 12"), Money("-20")}};
        for (const char *k : keys)
            in.Keys.insert(QString::fromLatin1(k));
        in.StmtAcct = QStringLiteral("Operating");
        in.Account = account;
        return in;
    }
    // Gives "account|party", so "Travel|" is a choice without a party, while "(none)" means that
    // no choice is stored at all.
    QString ChoiceOf(const char *desc, const char *amount)
    {
        TLineChoice c;
        return FindLineChoice(QString::fromLatin1(desc), c, Money(amount)) ? c.Account + QLatin1Char('|') + c.Entity
                                                                            : QStringLiteral("(none)");
    }

    QTemporaryDir FDir;
};

TEST_F(SetAccount, SkippedLines)
{
    // Neighbouring cases differ in one flag: Receivables are refused until Deposit is true, and
    // Payables are refused only while BankNotJournal is true. The statement's own account is
    // matched without regard to case, and an empty statement account does not get in the way of
    // Meals.
    const struct
    {
        const char *Stmt;
        const char *Account;
        const char *Type;
        bool BankNotJournal;
        bool Deposit;
        bool Skips;
    } cases[] = {
        {"Operating", "operating", "Bank", true, false, true},      // the statement's own account
        {"Operating", "Receivables", "Accounts Receivable", true, false, true},
        {"Operating", "Receivables", "Accounts Receivable", true, true, false},
        {"Operating", "Payables", "Accounts Payable", true, true, true},
        {"Operating", "Payables", "Accounts Payable", false, true, false},   // card or journal client
        {"", "Meals", "Expense", true, false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SetAccountSkips(QString::fromLatin1(c.Stmt), QString::fromLatin1(c.Account), QString::fromLatin1(c.Type),
                                  c.BankNotJournal, c.Deposit),
                  c.Skips)
            << c.Account << " " << c.Deposit;
}

TEST_F(SetAccount, ReceivableOnADepositAndACheck)
{
    // k1 is the deposit of 100 and k2 the check of -40, so a receivable account fits only the
    // first: two taken, one changed, one skipped.
    TSetAccountInput in = Input(QStringLiteral("Receivables"), {"k1", "k2"});
    in.Type = QStringLiteral("Accounts Receivable");
    const TSetAccountOutcome out = SetAccountOnRows(in);
    EXPECT_EQ(out.Taken, 2);
    EXPECT_EQ(out.Changed, 1);
    EXPECT_EQ(out.Skipped, 1);
    EXPECT_EQ(out.FirstKey, QStringLiteral("k1"));
    EXPECT_EQ(SetAccountNoteTitle(out, false), QStringLiteral("Account set for 1 of 2 lines"));
    EXPECT_EQ(SetAccountNoteLine(out, in.Account, in.Type),
              QStringLiteral("\u0001Receivables\u0001 \u00B7 Accounts Receivable. QuickBooks does not take it for the other line."));
    EXPECT_EQ(ChoiceOf("DEPOSIT 55", "100"), QStringLiteral("Receivables|"));
    // A skipped line must be left without any choice, not with an empty one.
    EXPECT_EQ(ChoiceOf("CHECK 1043", "-40"), QStringLiteral("(none)"));

    // The statement's own account on every line: nothing changes.
    const TSetAccountOutcome none = SetAccountOnRows(Input(QStringLiteral("OPERATING"), {"k2", "k3"}));
    EXPECT_EQ(none.Changed, 0);
    EXPECT_EQ(AccountNotUsedBody(QStringLiteral("OPERATING"), none.Taken),
              QStringLiteral("QuickBooks does not take OPERATING for these lines. Choose another account."));
}

TEST_F(SetAccount, SharedKeyOnceAndRulePartyKept)
{
    TRuleSet rules;
    // SHELL 12 is money out and so meets this debit rule, which would give it the account Fuel and
    // the party Shell Oil.
    const auto table = KeywordTable(TRuleSide::rsDebit, {{5, QStringLiteral("SHELL"), QStringLiteral("Fuel"), QStringLiteral("Shell Oil")}});
    rules.LoadKeyword(TRuleSide::rsDebit, table.get());
    TSetAccountInput in = Input(QStringLiteral("Travel"), {"k3"});
    in.Rules = &rules;
    const TSetAccountOutcome out = SetAccountOnRows(in);
    // k3 stands for two rows but is counted once, and the title says "1 line".
    EXPECT_EQ(out.Taken, 1);
    EXPECT_EQ(out.Changed, 1);
    EXPECT_EQ(SetAccountNoteTitle(out, false), QStringLiteral("Account set for 1 line"));
    // The chosen account takes the place of the rule's Fuel, while the party still comes from the
    // rule.
    EXPECT_EQ(ChoiceOf("SHELL 12", "-20"), QStringLiteral("Travel|Shell Oil"));
}

TEST_F(SetAccount, SetSetUndoUndoLeavesNothing)
{
    // A step leads back to the state just before its own change, so steps are taken from the end.
    // For k3 that is Travel, then Meals, then nothing.
    QList<TUndoStep> stack;
    stack.append(SetAccountOnRows(Input(QStringLiteral("Meals"), {"k2", "k3"})).Step);
    SaveLineChoices();
    // Only k3 changes here, so CHECK 1043 must keep Meals from the first step.
    stack.append(SetAccountOnRows(Input(QStringLiteral("Travel"), {"k3"})).Step);
    SaveLineChoices();
    // The choices survive a reopen of the statement.
    LoadLineChoices(QStringLiteral("task-1"));
    EXPECT_EQ(ChoiceOf("SHELL 12", "-20"), QStringLiteral("Travel|"));
    EXPECT_EQ(ChoiceOf("CHECK 1043", "-40"), QStringLiteral("Meals|"));

    UndoSetStep(stack.takeLast());
    EXPECT_EQ(ChoiceOf("SHELL 12", "-20"), QStringLiteral("Meals|"));
    UndoSetStep(stack.takeLast());
    // Without this save the load below would bring back the choices written before the two undos.
    SaveLineChoices();
    LoadLineChoices(QStringLiteral("task-1"));
    // The undo has to remove the entries; an entry left with an empty account would still be
    // counted.
    EXPECT_EQ(LineChoiceCount(), 0);
    EXPECT_EQ(UndoNoteLine(2), QStringLiteral("The 2 lines are back to their accounts from before."));
}

TEST_F(SetAccount, CheckKey)
{
    EXPECT_TRUE(LineTakesCheckKey(false, QStringLiteral("CHECK 1043"), Money("-40")));
    // With the first argument false, the sign of the amount does not matter for a check
    // description. With it true, 40 is refused but zero is still taken.
    EXPECT_TRUE(LineTakesCheckKey(false, QStringLiteral("CHECK 1043"), Money("40")));
    EXPECT_TRUE(LineTakesCheckKey(true, QStringLiteral("CHECK 1043"), Money("0")));
    EXPECT_FALSE(LineTakesCheckKey(true, QStringLiteral("CHECK 1043"), Money("40")));
    EXPECT_FALSE(LineTakesCheckKey(false, QStringLiteral("SHELL 12"), Money("-40")));
}

}   // namespace
