// The advanced rule editor's form without a window: amounts as typed, rows read with their
// messages in row order, split shares, loading, field switches, row limits, account entries,
// titles, layout numbers and the preview with its 40-line cap.

#include "rules/uAdvRuleForm.h"
#include "rules/uAdvRuleSave.h"
#include "rules/uRuleDef.h"

#include <gtest/gtest.h>

namespace {

// Drives the advanced rule form as plain data, with no window. A test builds a context and a rule,
// lets the form load them into row states, edits those rows directly, and then reads back a rule,
// a layout or a preview. Text in the rows is checked only when it is read: RuleFromForm and
// ReadSplitRows return false with a message, and Preview shows that same message as its text. The
// helpers build the context, condition rows and statement lines that the tests share.
Currency Money(const char *text)
{
    return Currency::FromText(QString::fromLatin1(text));
}

// The order of Accounts matters: the account entry test addresses its results by position, 0 Fuel,
// 1 Travel, 2 Accounts Receivable, 3 Sales, 4 Accounts Payable.
TAdvEditContext Context(TRuleSide side = TRuleSide::rsDebit)
{
    TAdvEditContext ctx;
    ctx.ClientID = 4;
    ctx.ClientName = QStringLiteral("Acme Bakery");
    ctx.Side = side;
    ctx.BankAccount = QStringLiteral("Checking 1234");
    ctx.Accounts = {QStringLiteral("Fuel"), QStringLiteral("Travel"), QStringLiteral("Accounts Receivable"),
                    QStringLiteral("Sales"), QStringLiteral("Accounts Payable")};
    return ctx;
}

// Each entry is the account name in capitals, an equals sign and the type. Accounts are written in
// mixed case elsewhere, so "Fuel" has to find "FUEL=Expense" regardless of case.
const QStringList kTypes = {QStringLiteral("ACCOUNTS PAYABLE=Accounts Payable"), QStringLiteral("ACCOUNTS RECEIVABLE=Accounts Receivable"),
                            QStringLiteral("FUEL=Expense"), QStringLiteral("SALES=Income"), QStringLiteral("TRAVEL=Expense")};

// The op argument is a position in the operator list of that field, not a TCondOp value. The same
// number therefore means different things per field: 0 is "word starts with" for the description,
// 2 is "is between" for the amount.
TCondRowState Row(TCondField field, int op, const char *ed1 = "", const char *ed2 = "")
{
    TCondRowState row;
    row.Field = field;
    row.OpItem = op;
    row.Ed1 = QString::fromLatin1(ed1);
    row.Ed2 = QString::fromLatin1(ed2);
    return row;
}

TAdvSample Sample(const char *desc, const char *total, TRuleSide side = TRuleSide::rsDebit)
{
    TAdvSample s;
    s.Txn.Description = QString::fromLatin1(desc);
    s.Txn.Total = Money(total);
    s.Side = side;
    return s;
}

} // namespace

TEST(AdvRuleForm, AmountsAsTyped)
{
    struct TCase { const char *Text; bool Ok; const char *Amount; };
    // Spaces, a dollar sign and thousands commas are dropped, one minus sign is accepted but lost
    // (-25 reads as 25.00), and a third decimal is rounded, 12.345 to 12.35. Zero is a valid
    // amount here, while text without a digit is refused.
    const TCase cases[] = {
        {"150", true, "150.00"},       {" $1,212.50 ", true, "1212.50"}, {"-25", true, "25.00"},
        {"0", true, "0.00"},           {"12.345", true, "12.35"},         {"", false, ""},
        {"abc", false, ""},            {"--5", false, ""},                {"$", false, ""},
    };
    for (const TCase &c : cases) {
        Currency amount;
        EXPECT_EQ(ParseRuleAmount(QString::fromLatin1(c.Text), amount), c.Ok) << c.Text;
        // On a refusal only the return value is checked; nothing is expected of the amount.
        if (c.Ok) {
            EXPECT_EQ(FormatRuleAmount(amount), QString::fromLatin1(c.Amount)) << c.Text;
        }
    }
}

TEST(AdvRuleForm, RowsAreReadTopToBottomWithTheFirstMessage)
{
    TAdvRuleForm form(Context(), 0, NewKeywordAdvRule(TRuleSide::rsDebit, QString()));
    // The account is set up front so that the messages in the cases come from the rows alone.
    form.Account = QStringLiteral("Fuel");
    struct TCase { QList<TCondRowState> When; const char *Error; };
    // A text of spaces counts as empty. The second case puts a good amount before the empty
    // description, so a later row is still checked. The last case has to stay last and valid,
    // because the checks after the loop read the rows it leaves in the form.
    const TCase cases[] = {
        {{Row(TCondField::cfDesc, 0, "  "), Row(TCondField::cfAmount, 0, "50")}, "Type the words the description should have."},
        {{Row(TCondField::cfAmount, 0, "50"), Row(TCondField::cfDesc, 1, "")}, "Type the words the description should have."},
        {{Row(TCondField::cfAmount, 0, "fifty")}, "Type an amount, for example 150.00."},
        {{Row(TCondField::cfAmount, 2, "50", "x")}, "Type the second amount of \"between\"."},
        {{Row(TCondField::cfBank, 0, " ")}, "Type the statement account."},
        {{Row(TCondField::cfDesc, 0, "SHELL"), Row(TCondField::cfDir, 1), Row(TCondField::cfCheck, 0)}, ""},
    };
    for (const TCase &c : cases) {
        form.WhenRows = c.When;
        TAdvRule rule;
        QString error;
        EXPECT_EQ(form.RuleFromForm(rule, error), QString::fromLatin1(c.Error).isEmpty()) << c.Error;
        EXPECT_EQ(error, QString::fromLatin1(c.Error));
    }
    TAdvRule rule;
    QString error;
    ASSERT_TRUE(form.RuleFromForm(rule, error));
    // The rule takes its keyword from the description row; the form was created with an empty one.
    EXPECT_EQ(rule.Keyword, QStringLiteral("SHELL"));
    EXPECT_TRUE(rule.WhenC[0].WordStart);
    // Position 1 of the direction row is stored as the text "in" with the flag off, whereas the
    // check row, which needs no typed text, is stored through its flag.
    EXPECT_EQ(rule.WhenC[1].Text, QStringLiteral("in"));
    EXPECT_FALSE(rule.WhenC[1].Flag);
    EXPECT_TRUE(rule.WhenC[2].Flag);

    form.Account = QStringLiteral("  ");
    EXPECT_FALSE(form.RuleFromForm(rule, error));
    EXPECT_EQ(error, QStringLiteral("Choose the QuickBooks account the rule posts to."));
}

TEST(AdvRuleForm, SplitShares)
{
    TAdvRuleForm form(Context(), 0, NewKeywordAdvRule(TRuleSide::rsDebit, QStringLiteral("SHELL")));
    form.Account = QStringLiteral("Fuel");
    struct TCase { QList<TSplitRowState> Rows; const char *Error; };
    // The percent sign decides how a share is read and which message it gets: "0%" fails as a
    // percentage, "0" as an amount. 30% and 80% are each valid but make 110%. In the last case the
    // fully empty row is skipped, so four rows give three splits.
    const TCase cases[] = {
        {{{"Meals", "30%"}, {"Tips", "80%"}}, "The split percentages add up to more than 100%."},
        {{{"Meals", "0%"}}, "A split percentage is a number from 0 to 100, like 40%."},
        {{{"Meals", "12,5%"}}, "A split percentage is a number from 0 to 100, like 40%."},
        {{{"Meals", "0"}}, "Type each split as a percentage (40%) or an amount (212.50)."},
        {{{"Meals", ""}}, "Type each split as a percentage (40%) or an amount (212.50)."},
        {{{"", "30%"}}, "Choose the account of each split line."},
        {{{"", ""}, {"Meals", "-25"}, {"Tips", "$1,212.50"}, {"Rent", " 40 % "}}, ""},
    };
    for (const TCase &c : cases) {
        form.SplitRows = c.Rows;
        QList<TSplitLine> splits;
        QString error;
        EXPECT_EQ(form.ReadSplitRows(splits, error), QString::fromLatin1(c.Error).isEmpty()) << c.Error;
        EXPECT_EQ(error, QString::fromLatin1(c.Error));
        // Only the final case yields splits to look at.
        if (!error.isEmpty())
            continue;
        ASSERT_EQ(splits.size(), 3);
        // A minus sign is dropped here as well: "-25" becomes 25.
        EXPECT_EQ(splits[0].Amt, Money("25"));
        EXPECT_EQ(splits[1].Amt, Money("1212.50"));
        EXPECT_TRUE(splits[2].IsPct);
        EXPECT_EQ(splits[2].Pct, 40);
    }
}

TEST(AdvRuleForm, LoadingAndFieldSwitches)
{
    TAdvRule rule = NewKeywordAdvRule(TRuleSide::rsDebit, QStringLiteral("SHELL"));
    AddCondAlt(rule.WhenC[0], QStringLiteral("SHELL OIL"));
    rule.WhenC.append(MakeRuleCond(TCondField::cfAmount, TCondOp::coBetween, QString(), Money("0"), Money("1234.5")));
    rule.ThenA.Account = QStringLiteral("Fuel");
    rule.ThenA.Splits = {TSplitLine{QStringLiteral("Meals"), {}, true, 25, {}}, TSplitLine{QStringLiteral("Tips"), {}, false, 0, Money("10")}};
    rule.IfC = {MakeRuleCond(TCondField::cfDir, TCondOp::coIs, QStringLiteral("in"))};
    rule.ElseA.Present = true;
    rule.ElseA.Account = QStringLiteral("Travel");
    rule.ElseA.NoEntity = true;
    rule.First = true;

    TAdvRuleForm form(Context(), 12, rule);
    EXPECT_EQ(form.Title(), QStringLiteral("Edit advanced rule"));
    EXPECT_EQ(form.Subtitle(), QStringLiteral("Acme Bakery  ·  Debits  ·  checked before the keyword rules"));
    ASSERT_EQ(form.WhenRows.size(), 2);
    EXPECT_EQ(form.WhenRows[0].OpItem, 0);   // word starts with
    // The extra spelling waits in Pending instead of being mixed into the edit text.
    EXPECT_EQ(form.WhenRows[0].Pending, QStringList{QStringLiteral("SHELL OIL")});
    EXPECT_EQ(form.WhenRows[1].OpItem, 2);   // is between
    EXPECT_EQ(form.WhenRows[1].Ed1, QString());   // 0 leaves the edit empty
    EXPECT_EQ(form.WhenRows[1].Ed2, QStringLiteral("1234.50"));
    // A percentage split is loaded with its percent sign and an amount split with two decimals,
    // the same forms ReadSplitRows accepts, so an untouched row can be read back.
    EXPECT_EQ(form.SplitRows[0].Share, QStringLiteral("25%"));
    EXPECT_EQ(form.SplitRows[1].Share, QStringLiteral("10.00"));
    // No separate setting turned this on: the condition in IfC is what opens the test part.
    EXPECT_TRUE(form.UseTest);
    EXPECT_EQ(form.IfRows[0].OpItem, 1);   // money comes in
    EXPECT_EQ(form.ElseAccount, QStringLiteral("Travel"));
    EXPECT_TRUE(form.FirstVisible && form.First);

    // A row switched to the statement account takes the statement's account and "contains".
    form.ChangeField(form.WhenRows[1], TCondField::cfBank);
    EXPECT_EQ(form.WhenRows[1].Ed1, QStringLiteral("Checking 1234"));
    // The row stood at position 2, "is between", which belongs to the amount list. Each field has
    // its own list, so a switch must choose the position anew.
    EXPECT_EQ(CondOpItems(TCondField::cfBank).at(form.WhenRows[1].OpItem), QStringLiteral("contains"));
    form.ChangeField(form.WhenRows[1], TCondField::cfDesc);
    EXPECT_EQ(CondOpItems(TCondField::cfDesc).at(form.WhenRows[1].OpItem), QStringLiteral("word starts with"));
    // The account name must not stay behind as if it were words of the description.
    EXPECT_TRUE(form.WhenRows[1].Ed1.isEmpty());

    // A new rule without a keyword opens with one empty "contains" row.
    TAdvRuleForm fresh(Context(), 0, NewKeywordAdvRule(TRuleSide::rsDebit, QString()));
    // Id 0 means a new rule; the form above was opened with id 12 and is titled as an edit.
    EXPECT_EQ(fresh.Title(), QStringLiteral("New advanced rule"));
    ASSERT_EQ(fresh.WhenRows.size(), 1);
    EXPECT_EQ(fresh.WhenRows[0].Field, TCondField::cfDesc);
}

// A journal form shows no split rows, and the splits of the otherwise action are not among
// SplitRows. Both must come from the loaded rule when the form is read, or opening and saving such
// a rule would silently drop them.
TEST(AdvRuleForm, JournalRulesKeepTheirHiddenSplitsAndOtherwiseSplits)
{
    TAdvRule rule = NewKeywordAdvRule(TRuleSide::rsJournal, QStringLiteral("PAYROLL"));
    rule.ThenA.Account = QStringLiteral("Wages");
    rule.ThenA.Splits = {TSplitLine{QStringLiteral("Taxes"), {}, true, 20, {}}};
    rule.IfC = {MakeRuleCond(TCondField::cfAmount, TCondOp::coGt, QString(), Money("100"))};
    rule.ElseA.Present = true;
    rule.ElseA.Account = QStringLiteral("Contractors");
    rule.ElseA.Splits = {TSplitLine{QStringLiteral("Fees"), {}, false, 0, Money("5")}};
    TAdvRuleForm form(Context(TRuleSide::rsJournal), 7, rule);
    EXPECT_TRUE(form.SplitRows.isEmpty());
    // The refusal comes from the journal side, not from the row limit, as there are no rows yet.
    EXPECT_FALSE(form.AddSplitRow());
    TAdvRule read;
    QString error;
    ASSERT_TRUE(form.RuleFromForm(read, error)) << error.toStdString();
    ASSERT_EQ(read.ThenA.Splits.size(), 1);
    EXPECT_EQ(read.ThenA.Splits[0].Account, QStringLiteral("Taxes"));
    ASSERT_EQ(read.ElseA.Splits.size(), 1);
    EXPECT_EQ(read.ElseA.Splits[0].Amt, Money("5"));
}

TEST(AdvRuleForm, RowLimitsAndTheTestOption)
{
    TAdvRuleForm form(Context(), 0, NewKeywordAdvRule(TRuleSide::rsDebit, QStringLiteral("SHELL")));
    EXPECT_FALSE(form.RemoveWhenRow(0));   // never the only when row
    // The loop has no body and ends when the form refuses another row, so AddWhenRow must return
    // false at the limit.
    while (form.AddWhenRow()) {
    }
    EXPECT_EQ(form.WhenRows.size(), TAdvRuleForm::kMaxCondRows);
    EXPECT_FALSE(form.Layout().WhenLinkVisible);
    // With more than one row, each may be removed, so the crosses appear.
    EXPECT_TRUE(form.Layout().WhenCrossVisible);
    while (form.AddSplitRow()) {
    }
    EXPECT_EQ(form.SplitRows.size(), TAdvRuleForm::kMaxSplitRows);
    EXPECT_FALSE(form.Layout().AddSplitVisible);

    form.SetUseTest(true);
    EXPECT_EQ(form.IfRows.size(), 1);
    // Unlike the when rows, the last test row may go; removing it switches the test off.
    EXPECT_TRUE(form.RemoveIfRow(0));
    EXPECT_FALSE(form.UseTest);
}

TEST(AdvRuleForm, LayoutNumbers)
{
    TAdvRuleForm form(Context(), 0, NewKeywordAdvRule(TRuleSide::rsDebit, QStringLiteral("SHELL")));
    TAdvRuleLayout l = form.Layout();
    EXPECT_EQ(l.WhenLinkTop, 104);
    EXPECT_EQ(l.WhenHeight, 134);
    EXPECT_EQ(l.ThenTop, 160);
    EXPECT_EQ(l.ThenHeight, 146);
    EXPECT_EQ(l.AddSplitCaption, QStringLiteral("+ Split the amount between accounts"));
    EXPECT_EQ(l.TestHeight, 46);
    // The preview follows the two blocks above it: ThenTop 160 plus ThenHeight 146 plus 12 gives
    // the test block at 318, and TestHeight 46 plus 12 more gives 376.
    EXPECT_EQ(l.PreviewTop, 160 + 146 + 12 + 46 + 12);

    form.AddSplitRow();
    form.SetUseTest(true);
    l = form.Layout();
    // The numbers build on each other: 118 + 34 + 2 = 154 for the note, 154 + 22 = 176 for the
    // link, 176 + 28 = 204 for the block. A changed split row height therefore moves all three.
    EXPECT_EQ(l.SplitNoteTop, 118 + 34 + 2);
    EXPECT_EQ(l.AddSplitTop, 154 + 22);
    EXPECT_EQ(l.ThenHeight, 176 + 28);
    EXPECT_EQ(l.TestLinkTop, 106);
    EXPECT_EQ(l.ElseTop, 136);
    EXPECT_EQ(l.TestHeight, 176);
}

TEST(AdvRuleForm, AccountEntriesOffAndRank)
{
    // Off marks an account that does not suit the side, and Rank puts the fitting type first with
    // 0 and the other with 1. Both depend on the side, so the same five accounts are run through
    // three times.
    const QList<TAccountEntry> debit = AccountEntriesFor(Context().Accounts, TRuleSide::rsDebit, kTypes);
    EXPECT_EQ(debit[0].Info, QStringLiteral("Expense"));
    EXPECT_EQ(debit[0].Rank, 0);
    EXPECT_TRUE(debit[2].Off);       // Accounts Receivable on money out
    EXPECT_FALSE(debit[4].Off);
    EXPECT_EQ(debit[3].Rank, 1);     // Income on money out
    const QList<TAccountEntry> deposit = AccountEntriesFor(Context().Accounts, TRuleSide::rsDeposit, kTypes);
    EXPECT_TRUE(deposit[4].Off);     // Accounts Payable on money in
    EXPECT_EQ(deposit[3].Rank, 0);
    EXPECT_EQ(deposit[0].Rank, 1);
    const QList<TAccountEntry> journal = AccountEntriesFor(Context().Accounts, TRuleSide::rsJournal, kTypes);
    EXPECT_FALSE(journal[2].Off || journal[4].Off);
    // Neither income nor expense accounts are ranked behind on the journal side.
    EXPECT_EQ(journal[3].Rank + journal[0].Rank, 0);
}

TEST(AdvRuleForm, PreviewTexts)
{
    TAdvEditContext ctx = Context();
    // Without samples there is no statement to try the rule on, and the preview says so before it
    // complains about the empty keyword.
    TAdvRuleForm none(ctx, 0, NewKeywordAdvRule(TRuleSide::rsDebit, QString()));
    EXPECT_EQ(none.Preview().Text,
              QStringLiteral("Open this rule from the review screen to see what it does to a statement before you save it."));

    ctx.Samples = {Sample("SHELL OIL 123", "-45.00"), Sample("SHELL OIL 456", "-150.00"), Sample("SHELL REFUND", "20.00", TRuleSide::rsDeposit),
                   Sample("CHEVRON", "-30.00")};
    TAdvRuleForm form(ctx, 0, NewKeywordAdvRule(TRuleSide::rsDebit, QString()), kTypes);
    // With samples present, the form's own reading error becomes the preview text.
    EXPECT_EQ(form.Preview().Text, QStringLiteral("Type the words the description should have."));

    form.WhenRows[0] = Row(TCondField::cfDesc, 0, "SHELL");
    form.Account = QStringLiteral("Fuel");
    TAdvRulePreview p = form.Preview();
    EXPECT_EQ(p.Text, QStringLiteral("2 transactions of this statement match."));   // the deposit line is another side
    EXPECT_EQ(p.Lines.value(0), QStringLiteral("SHELL OIL 123   •   -$45.00   →   Fuel (Expense)"));

    // This has to come before the next line, as it creates the first test row that is then
    // overwritten.
    form.SetUseTest(true);
    form.IfRows[0] = Row(TCondField::cfAmount, 0, "100");
    p = form.Preview();
    // Both totals are negative, yet 100 separates 45 from 150, so the size of the amount is
    // compared without its sign. With no otherwise account, the line that fails the test is left
    // to the other rules.
    EXPECT_EQ(p.Text, QStringLiteral("2 transactions of this statement match.  1 to Fuel (Expense), 1 left to the other rules."));
    form.ElseAccount = QStringLiteral("Travel");
    EXPECT_EQ(form.Preview().Text, QStringLiteral("2 transactions of this statement match.  1 to Fuel (Expense), 1 to Travel (Expense)."));

    form.WhenRows[0].Ed1 = QStringLiteral("EXXON");
    EXPECT_EQ(form.Preview().Text, QStringLiteral("No transaction of this statement matches yet. Check the words of the description."));
}

TEST(AdvRuleForm, PreviewListsFortyOfMoreLines)
{
    TAdvEditContext ctx = Context();
    // The pointer from qPrintable lives only until the end of this statement. That is enough
    // because Sample turns it into a QString during the call; it must not be kept in a variable.
    for (int i = 0; i < 120; ++i)
        ctx.Samples.append(Sample(qPrintable(QStringLiteral("SHELL OIL %1 ").arg(i) + QString(80, QLatin1Char('X'))), "-10.00"));
    TAdvRuleForm form(ctx, 0, NewKeywordAdvRule(TRuleSide::rsDebit, QStringLiteral("SHELL")));
    form.Account = QStringLiteral("Fuel");
    const TAdvRulePreview p = form.Preview();
    EXPECT_EQ(p.Fits, 120);
    // The cap shortens the list only: Fits and the text still count all 120.
    EXPECT_EQ(p.Lines.size(), TAdvRuleForm::kMaxPreviewLines);
    EXPECT_EQ(p.Text, QStringLiteral("120 transactions of this statement match."));
    // The description is cut at 60 characters: "SHELL OIL 0 " has 12, which leaves room for 48 of
    // the 80 X.
    EXPECT_TRUE(p.Lines[0].startsWith(QStringLiteral("SHELL OIL 0 ") + QString(48, QLatin1Char('X')) + QStringLiteral("   •")));
}
