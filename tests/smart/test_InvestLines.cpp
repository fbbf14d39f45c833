/*
 * Checks the steps that turn statement lines into proposed rules, without a window or a service. A
 * line first gets a side from its sign and a kind from the words in its description, unless it has
 * a rule or is a sweep line. BuildInvRows then gathers the lines by kind and keeps the words that
 * catch no foreign line, ProposeAccount picks an account by the chart scores or makes up a free
 * name, and BuildInvRule writes the rule that RuleCatchesTx tries on a line. The last test reads
 * the lines from a table instead of from the Lines helper.
 */
#include "smart/uInvestLines.h"

#include "data/uStatementTable.h"
#include "platform/uMemTable.h"
#include "rules/uMatchText.h"

#include <gtest/gtest.h>


namespace {

// Amounts are parsed from text, so no floating-point literal can blur the cents that the totals
// are compared with.
Currency C(const char16_t *text)
{
    return Currency::FromText(text);
}

// The sign of Total decides the direction, and an empty Rule means that the line has no rule yet.
struct TLine
{
    const char16_t *Desc;
    const char16_t *Total;
    const char16_t *Rule = u"";
};

// A bank statement (money in for a positive total) of a client that does not post by journal.
QList<TInvTx> Lines(std::initializer_list<TLine> lines)
{
    QList<TInvTx> out;
    // Lines are dated by their position, padded to two digits: the third is 01/03/2026. A list
    // must therefore stay within the 31 days of January to have real dates.
    int day = 1;
    for (const TLine &l : lines)
        out << InvestLine(QStringLiteral("01/%1/2026").arg(day++, 2, 10, QLatin1Char('0')),
                          QString::fromUtf16(l.Desc), C(l.Total), QString::fromUtf16(l.Rule), false, false);
    return out;
}

}   // namespace

// A keyword must begin where a word begins but may end inside one: "ADVISORY FEE" is found in
// "ADVISORY FEES Q1", while the "FEE" inside "COFFEE" does not count. The direction matters as
// well: "DIVIDEND REINVESTMENT" is a trade when money goes out and a dividend when it comes in.
TEST(InvestLines, KindsFromTheWordListsAtWordStarts)
{
    // Out is true for money out. A Kind of -1 stands for no kind found, and Word is the keyword
    // expected back.
    struct Case
    {
        const char16_t *Desc;
        bool Out;
        int Kind;
        const char16_t *Word;
    } cases[] = {
        {u"DIVIDEND REINVESTMENT VANGUARD", true, int(TInvKind::ikTrade), u"REINVESTMENT"},
        {u"DIVIDEND REINVESTMENT VANGUARD", false, int(TInvKind::ikDividend), u"DIVIDEND"},
        {u"ADVISORY FEES Q1", true, int(TInvKind::ikFee), u"ADVISORY FEE"},
        {u"COFFEE SHOP", true, -1, u""},
        {u"FOREIGN TAX WITHHELD NESTLE", true, int(TInvKind::ikTax), u"TAX WITHHELD"},
        {u"YOU BOUGHT APPLE INC", true, int(TInvKind::ikTrade), u"YOU BOUGHT"},
        {u"YOU SOLD APPLE INC", false, int(TInvKind::ikTrade), u"YOU SOLD"},
        {u"INTEREST EARNED", false, int(TInvKind::ikInterest), u"INTEREST"},
        {u"INTEREST EARNED", true, -1, u""},                   // money out has no interest words
        {u"QUALIFIED DIVIDEND MSFT", false, int(TInvKind::ikDividend), u"QUALIFIED DIVIDEND"},
        {u"LT CAP GAIN DISTRIBUTION", false, int(TInvKind::ikDividend), u"CAP GAIN"},
    };
    for (const Case &c : cases) {
        // The starting value is itself a real kind, so the kind may be trusted only when the
        // function returns true; the check below maps a miss to -1 for that reason.
        TInvKind kind = TInvKind::ikTrade;
        QString word;
        const bool found = InvestLineKind(NormalizeMatchText(QString::fromUtf16(c.Desc)), c.Out, kind, word);
        EXPECT_EQ(found ? int(kind) : -1, c.Kind) << QString::fromUtf16(c.Desc).toStdString() << " out " << c.Out;
        // On a miss the word has to come back empty.
        EXPECT_EQ(word, found ? QString::fromUtf16(c.Word) : QString()) << QString::fromUtf16(c.Desc).toStdString();
    }
}

TEST(InvestLines, LinesWithARuleAndSweepLinesAreNeverClassified)
{
    // The first line would be a dividend but for its rule. The second contains "INVESTMENT" and is
    // still left alone as a sweep line. The third is a plain dividend, to show that classifying
    // works beside them.
    const QList<TInvTx> lines = Lines({{u"DIVIDEND RECEIVED AAPL", u"12.00", u"77"},
                                       {u"BANK DEPOSIT PROGRAM AUTOMATIC INVESTMENT", u"-500.00"},
                                       {u"DIVIDEND RECEIVED MSFT", u"8.00"}});
    EXPECT_EQ(lines[0].Kind, -1);
    EXPECT_FALSE(lines[0].White);
    EXPECT_EQ(lines[1].Kind, -1);
    // White marks the sweep line alone. The line with a rule has no kind either but is not white,
    // so the two reasons for a missing kind can be told apart.
    EXPECT_TRUE(lines[1].White);
    EXPECT_EQ(lines[2].Kind, int(TInvKind::ikDividend));
    EXPECT_EQ(lines[2].Side, TRuleSide::rsDeposit);
}

TEST(InvestLines, KeywordsThatWouldCatchOtherLinesAreDropped)
{
    // "DIVIDEND" would also catch the line that has a rule, so only "QUALIFIED DIVIDEND" is kept;
    // the plain dividend line is then left out of the proposal. "SOLD" would catch a line with a
    // rule too, "YOU SOLD" does not.
    const QList<TInvTx> lines = Lines({{u"QUALIFIED DIVIDEND AAPL", u"10.00"},
                                       {u"DIVIDEND MSFT", u"5.00"},
                                       {u"DIVIDEND ADJUSTMENT", u"1.00", u"12"},
                                       {u"YOU SOLD 10 AAPL", u"1500.00"},
                                       {u"SOLD OUT CONCERT REFUND", u"40.00", u"13"}});
    // The lines with rules 12 and 13 get no row of their own, but they have to be passed in: a
    // keyword can be rejected only if the lines it would wrongly catch are known.
    const QList<TInvRow> rows = BuildInvRows(lines, QStringLiteral("Joint Brokerage"), true, false);
    ASSERT_EQ(rows.size(), 2);
    // The trade comes first although its line is the fourth, so the rows follow the order of the
    // kinds and not that of the statement.
    EXPECT_EQ(rows[0].Kind, TInvKind::ikTrade);
    EXPECT_EQ(rows[0].Groups[0].Words, QStringList{QStringLiteral("YOU SOLD")});
    EXPECT_EQ(rows[1].Kind, TInvKind::ikDividend);
    // Counts and totals cover the lines that the kept words catch. With "DIVIDEND" dropped that is
    // 1 line of 10.00, not 2 lines of 15.00.
    EXPECT_EQ(rows[1].Count, 1);
    EXPECT_EQ(rows[1].Total, C(u"10.00"));
    ASSERT_EQ(rows[1].Groups.size(), 1);
    EXPECT_EQ(rows[1].Groups[0].Words, QStringList{QStringLiteral("QUALIFIED DIVIDEND")});

    // Every word of a kind rejected: the kind is left out.
    const QList<TInvTx> none = Lines({{u"DIVIDEND MSFT", u"5.00"}, {u"DIVIDEND ADJUSTMENT", u"1.00", u"12"}});
    // The single keyword here, "DIVIDEND", also catches the line with rule 12. With no word left
    // the result is empty, rather than a row without groups.
    EXPECT_TRUE(BuildInvRows(none, QStringLiteral("Joint Brokerage"), true, false).isEmpty());
}

TEST(InvestLines, OneGroupPerSideWithEveryKeptWordAndTheFirstCaughtLineAsExample)
{
    // Two kinds, with a repeated keyword in each, and a sweep line that must add nothing to
    // either.
    const QList<TInvTx> lines = Lines({{u"QUALIFIED DIVIDEND AAPL", u"10.00"},
                                       {u"CAPITAL GAIN DISTRIBUTION VFIAX", u"25.50"},
                                       {u"QUALIFIED DIVIDEND MSFT", u"4.50"},
                                       {u"ADVISORY FEE Q1", u"-75.00"},
                                       {u"ADVISORY FEE Q2", u"-75.00"},
                                       {u"BANK DEPOSIT PROGRAM AUTOMATIC REDEMPTION", u"200.00"}});
    const QList<TInvRow> rows = BuildInvRows(lines, QStringLiteral("Joint Brokerage"), true, false);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].Kind, TInvKind::ikDividend);
    EXPECT_EQ(rows[0].Count, 3);
    // 10.00 + 25.50 + 4.50 = 40.00; the 200.00 of the sweep line is not in it.
    EXPECT_EQ(rows[0].Total, C(u"40.00"));
    ASSERT_EQ(rows[0].Groups.size(), 1);
    EXPECT_EQ(rows[0].Groups[0].Side, TRuleSide::rsDeposit);
    // Two lines carry "QUALIFIED DIVIDEND", yet the word is listed once.
    EXPECT_EQ(rows[0].Groups[0].Words,
              (QStringList{QStringLiteral("QUALIFIED DIVIDEND"), QStringLiteral("CAPITAL GAIN")}));
    EXPECT_EQ(rows[0].Example, QStringLiteral("01/01/2026  \u00b7  QUALIFIED DIVIDEND AAPL  \u00b7  $10.00"));
    EXPECT_EQ(rows[1].Kind, TInvKind::ikFee);
    EXPECT_EQ(rows[1].Count, 2);
    // Totals keep their sign: two fees of -75.00 give -150.00, and the negative side becomes
    // rsDebit.
    EXPECT_EQ(rows[1].Total, C(u"-150.00"));
    EXPECT_EQ(rows[1].Groups[0].Side, TRuleSide::rsDebit);
}

TEST(InvestLines, RuleOfAGroupScopedToTheStatementAccount)
{
    // The two words overlap on purpose: text with "QUALIFIED DIVIDEND" also has "DIVIDEND" at the
    // start of a word, so the shorter one covers both and the rule keeps it alone.
    const TInvGroup group{TRuleSide::rsDeposit, {QStringLiteral("QUALIFIED DIVIDEND"), QStringLiteral("DIVIDEND")}};
    // The spaces around both account names must be gone from the rule, as the bank condition
    // compares for equality.
    const TAdvRule scoped = BuildInvRule(group, QStringLiteral(" Joint Brokerage "), true, QStringLiteral(" Dividend Income "),
                                         TInvKind::ikDividend);
    EXPECT_EQ(scoped.Name, QStringLiteral("Dividends, Joint Brokerage"));
    EXPECT_EQ(scoped.Side, TRuleSide::rsDeposit);
    EXPECT_EQ(scoped.Priority, 100);
    EXPECT_TRUE(scoped.Active);
    // Both conditions have to hold. If one were enough, the bank condition would let the rule
    // catch unrelated lines of the account.
    EXPECT_TRUE(scoped.MatchAll);
    ASSERT_EQ(scoped.WhenC.size(), 2);
    EXPECT_TRUE(scoped.WhenC[0].WordStart);
    EXPECT_EQ(scoped.WhenC[0].Alts, QStringList{QStringLiteral("DIVIDEND")});
    EXPECT_EQ(scoped.WhenC[1].Field, TCondField::cfBank);
    EXPECT_EQ(scoped.WhenC[1].Op, TCondOp::coEquals);
    EXPECT_EQ(scoped.WhenC[1].Text, QStringLiteral("Joint Brokerage"));
    EXPECT_TRUE(scoped.ThenA.Present);
    EXPECT_EQ(scoped.ThenA.Account, QStringLiteral("Dividend Income"));
    EXPECT_TRUE(scoped.ThenA.NoEntity);
    EXPECT_TRUE(scoped.ThenA.Entity.isEmpty());

    // The statement account is still passed, but without scoping it must show up neither in the
    // name nor as a second condition.
    const TAdvRule plain = BuildInvRule(group, QStringLiteral("Joint Brokerage"), false, QStringLiteral("x"),
                                        TInvKind::ikDividend);
    EXPECT_EQ(plain.Name, QStringLiteral("Dividends"));
    EXPECT_EQ(plain.WhenC.size(), 1);

    // The same description with opposite signs, so that the side alone tells the two lines apart.
    const QList<TInvTx> lines = Lines({{u"DIVIDEND MSFT", u"5.00"}, {u"DIVIDEND MSFT", u"-5.00"}});
    EXPECT_TRUE(RuleCatchesTx(scoped, lines[0], QStringLiteral("Joint Brokerage"), false));
    EXPECT_FALSE(RuleCatchesTx(scoped, lines[0], QStringLiteral("Other Brokerage"), false));
    EXPECT_FALSE(RuleCatchesTx(scoped, lines[1], QStringLiteral("Joint Brokerage"), false)) << "the other side";
}

TEST(InvestLines, ChartScoresPerKind)
{
    // A score of 0 means that the name does not suit the kind. A shared word is not enough:
    // "Interest Expense" gets 0 for interest, and payroll and sales tax get 0 for withheld tax,
    // where "Income Tax" gets 6. The exact numbers matter because ProposeAccount compares them and
    // adds to them.
    struct Case
    {
        TInvKind Kind;
        const char *Name;
        int Score;
    } cases[] = {
        {TInvKind::ikTrade, "Investments", 10},
        {TInvKind::ikTrade, "Marketable Securities", 9},
        {TInvKind::ikTrade, "Brokerage Account", 8},
        {TInvKind::ikTrade, "Stock Holdings", 7},
        {TInvKind::ikTrade, "Office Supplies", 0},
        {TInvKind::ikDividend, "Dividend Income", 10},
        {TInvKind::ikDividend, "Investment Earnings", 7},
        {TInvKind::ikInterest, "Interest Income", 10},
        {TInvKind::ikInterest, "Interest Expense", 0},
        {TInvKind::ikInterest, "Investment Income", 6},
        {TInvKind::ikFee, "Investment Fees", 12},
        {TInvKind::ikFee, "Advisory Fees", 11},
        {TInvKind::ikFee, "Bank Service Charges", 7},
        {TInvKind::ikFee, "Service Charges", 5},
        {TInvKind::ikTax, "Foreign Tax Paid", 12},
        {TInvKind::ikTax, "Taxes Withheld", 11},
        {TInvKind::ikTax, "Income Tax", 6},
        {TInvKind::ikTax, "Payroll Tax Expense", 0},
        {TInvKind::ikTax, "Sales Tax Payable", 0},
        {TInvKind::ikTax, "Licenses and Taxes", 5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChartScore(c.Kind, QString::fromLatin1(c.Name)), c.Score) << c.Name;
}

TEST(InvestLines, ProposedAccountFromTheChartOrANewFreeName)
{
    // Chart holds pairs of account name and type. Statement is the statement's account name, whose
    // words can lift a score, and the last three fields are the expected proposal.
    struct Case
    {
        const char *What;
        TInvKind Kind;
        QList<TChartItem> Chart;
        QString Statement;
        QString Account;
        QString AType;
        bool IsNew;
    } cases[] = {
        {"a type that does not fit is never proposed; the first new name is taken", TInvKind::ikDividend,
         {{QStringLiteral("Dividend Income"), QStringLiteral("Bank")}}, QStringLiteral("Joint Brokerage"),
         QStringLiteral("Dividends Received"), QStringLiteral("OtherIncome"), true},
        {"both names taken", TInvKind::ikDividend,
         {{QStringLiteral("Dividend Income"), QStringLiteral("Bank")},
          {QStringLiteral("dividends received "), QStringLiteral("Bank")}},
         QString(), QStringLiteral("Dividend Income 2"), QStringLiteral("OtherIncome"), true},
        {"equal scores: the shorter name", TInvKind::ikTrade,
         {{QStringLiteral("Investments - Equity"), QStringLiteral("OtherCurrentAsset")},
          {QStringLiteral("Investments"), QStringLiteral("OtherAsset")}},
         QString(), QStringLiteral("Investments"), QStringLiteral("OtherAsset"), false},
        {"a word of the statement account adds 3", TInvKind::ikTrade,
         {{QStringLiteral("Investments"), QStringLiteral("OtherCurrentAsset")},
          {QStringLiteral("Harbor Securities"), QStringLiteral("OtherCurrentAsset")}},
         QStringLiteral("Harbor-Joint Brokerage"), QStringLiteral("Harbor Securities"), QStringLiteral("OtherCurrentAsset"),
         false},
        {"short pieces do not count", TInvKind::ikTrade,
         {{QStringLiteral("Investments"), QStringLiteral("OtherCurrentAsset")},
          {QStringLiteral("IRA Securities"), QStringLiteral("OtherCurrentAsset")}},
         QStringLiteral("IRA"), QStringLiteral("Investments"), QStringLiteral("OtherCurrentAsset"), false},
    };
    for (const Case &c : cases) {
        // The row starts with a stale account and IsNew set, so a case that finds an account in
        // the chart also proves that both are overwritten.
        TInvRow row;
        row.Kind = c.Kind;
        row.Account = QStringLiteral("left over");
        row.IsNew = true;
        // "Investments" scores 10 and beats "IRA Securities", whose "IRA" is too short to count;
        // the 3 added for "Harbor" turns that around, even though the word is joined to the next
        // by a hyphen. A name is taken whatever its type, and case and outer spaces are ignored:
        // "dividends received " blocks "Dividends Received", which leads to "Dividend Income 2".
        ProposeAccount(row, c.Chart, c.Statement);
        EXPECT_EQ(row.Account, c.Account) << c.What;
        EXPECT_EQ(row.AType, c.AType) << c.What;
        EXPECT_EQ(row.IsNew, c.IsNew) << c.What;
    }
}

TEST(InvestLines, LinesOfTheTableReadThroughAClone)
{
    TMemTable lines;
    DefineStatementLines(lines);
    lines.CreateDataSet();
    lines.SetIndexFieldNames(QString());   // the rows in the order they were read
    // One trade, one dividend that has a rule, and one fee. The spaces around the 5 still leave it
    // a rule.
    const TLine rows[] = {{u"YOU BOUGHT 10 AAPL", u"-1500.00"}, {u"DIVIDEND AAPL", u"3.00", u" 5 "}, {u"FEE", u"-1.00"}};
    for (const TLine &r : rows) {
        lines.Append();
        // Padded with spaces to show that the date is trimmed on reading.
        lines.FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral(" 02/03/2026 "));
        lines.FieldByName(QStringLiteral("Description")).SetAsString(QString::fromUtf16(r.Desc));
        lines.FieldByName(QStringLiteral("Total")).SetAsCurrency(C(r.Total));
        lines.FieldByName(QStringLiteral("Rule_ID")).SetAsString(QString::fromUtf16(r.Rule));
        lines.Post();
    }
    // The cursor is put on the second row, neither the first nor the last, so that a read that
    // moved it would show up in RecNo.
    lines.First();
    lines.Next();
    // Reading covers all three rows although the cursor stands on the second.
    const QList<TInvTx> txs = InvestLinesOf(lines, false, false);
    EXPECT_EQ(lines.RecNo(), 2) << "the table's own cursor stays on its row";
    ASSERT_EQ(txs.size(), 3);
    EXPECT_EQ(txs[0].Date, QStringLiteral("02/03/2026"));
    EXPECT_EQ(txs[0].Kind, int(TInvKind::ikTrade));
    EXPECT_EQ(txs[0].Side, TRuleSide::rsDebit);
    EXPECT_FALSE(txs[1].White);
    EXPECT_EQ(txs[1].Kind, -1);
    EXPECT_EQ(txs[2].Kind, int(TInvKind::ikFee));

    // The same table read with the second argument true: the purchase that was rsDebit above
    // becomes rsJournal, so this setting overrides the side taken from the sign.
    const QList<TInvTx> journal = InvestLinesOf(lines, true, false);
    EXPECT_EQ(journal[0].Side, TRuleSide::rsJournal);
}
