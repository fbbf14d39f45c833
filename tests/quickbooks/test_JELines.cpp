// The journal-entry buffer, its amounts and limits, the split planner, and a split entry posted to
// the Desktop stand-in part by part.
#include "test_QBDFixture.h"

#include "quickbooks/uJELines.h"

#include <algorithm>
#include <functional>

namespace {

Currency Money(const char *text)
{
    return Currency::FromText(QString::fromLatin1(text));
}

// An entry as posting builds it: line 0 the bank account with the credits total (debit), first
// lines of money in (credits), line T+1 the bank account with the debits total (credit), then the
// money-out lines (debits).
void Build(TJELineBuffer &b, int firstLines, const QString &firstAmount, int secondLines,
           const QString &secondAmount)
{
    // The same buffer may be built more than once in a test, so lines and row refs of the former
    // entry go first.
    b.Reset();
    const int t = firstLines;
    b.SetJournalLineCount(t + secondLines + 2);
    b.SetTransactionDate(QStringLiteral("03/31/2024"));
    b.SetRefNumber(QStringLiteral("V.A.R.O."));
    const Currency first = Money(firstAmount.toLatin1()) * t;
    const Currency second = Money(secondAmount.toLatin1()) * secondLines;
    b.SetJournalLineAccountName(0, QStringLiteral("Checking"));
    b.SetJournalLineType(0, jltDebit);
    b.SetJournalLineAmount(0, FormatJEAmount(first));
    for (int i = 1; i <= t; ++i) {
        b.SetJournalLineAccountName(i, QStringLiteral("Sales"));
        b.SetJournalLineType(i, jltCredit);
        b.SetJournalLineAmount(i, firstAmount);
        b.SetJournalLineMemo(i, QStringLiteral("DEPOSIT %1 (03/05/2024)").arg(i));
        // Only money-in lines get a row ref; the money-out lines below are left without one.
        b.SetRowRef(i, QStringLiteral("03/05/2024"), QStringLiteral("DEPOSIT %1").arg(i), firstAmount, false);
    }
    b.SetJournalLineAccountName(t + 1, QStringLiteral("Checking"));
    b.SetJournalLineType(t + 1, jltCredit);
    b.SetJournalLineAmount(t + 1, FormatJEAmount(second));
    for (int i = t + 2; i < t + 2 + secondLines; ++i) {
        b.SetJournalLineAccountName(i, QStringLiteral("Office"));
        b.SetJournalLineType(i, jltDebit);
        b.SetJournalLineAmount(i, secondAmount);
        b.SetJournalLineMemo(i, QStringLiteral("CARD %1 (03/06/2024)").arg(i));
    }
}

} // namespace

// Commas are accepted only as thousands separators with three digits behind each, so a decimal
// comma such as "12,50" is refused rather than read as 1250. Blanks around the number are ignored,
// but a currency sign or brackets are not.
TEST(JELines, AmountsReadPlainOrGroupedWithAPointOnly)
{
    struct Case
    {
        const char *text;
        bool reads;
        const char *value;
    };
    const Case cases[] = {
        {"1234.5", true, "1234.5"},   {"1,234.50", true, "1234.5"}, {" -12 ", true, "-12"},
        {"1,234,567.01", true, "1234567.01"}, {".5", true, "0.5"},
        {"12,50", false, "0"},        {"1,23", false, "0"},         {"1.234,50", false, "0"},
        {"abc", false, "0"},          {"", false, "0"},             {"  ", false, "0"},
        {"$12.00", false, "0"},       {"(12.00)", false, "0"},      {"-", false, "0"},
    };
    for (const Case &c : cases) {
        // Starts at a value no case expects, so a failed read has to set the result to zero itself
        // rather than leave the caller's old amount.
        Currency v = Money("99");
        EXPECT_EQ(c.reads, TryReadJEAmount(QString::fromLatin1(c.text), v)) << c.text;
        EXPECT_EQ(Money(c.value), v) << c.text;
    }
    EXPECT_EQ(QStringLiteral("1234.50"), FormatJEAmount(Money("1234.5")));
    EXPECT_EQ(QStringLiteral("-0.01"), FormatJEAmount(Money("-0.01")));
    EXPECT_EQ(QStringLiteral("0.00"), FormatJEAmount(Currency()));
}

// A setting of zero or less gives the default of 1000 lines; other settings are held between 10
// and 1024. The over-limit check uses the upper bound itself: 1024 lines still pass, 1025 do not.
TEST(JELines, LimitsAndRequestIds)
{
    const std::pair<int, int> limits[] = {{5, 10}, {2000, 1024}, {-1, 1000}, {0, 1000}, {500, 500}};
    for (const auto &[setting, limit] : limits)
        EXPECT_EQ(limit, JELineLimit(setting)) << setting;
    EXPECT_FALSE(JEOverLineLimit(1024));
    EXPECT_TRUE(JEOverLineLimit(1025));

    // An id is 20 decimal digits, and two taken one right after the other must differ.
    const QString a = NewQBDRequestId();
    EXPECT_EQ(20, a.size());
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](QChar c) { return c.isDigit(); })) << qPrintable(a);
    EXPECT_NE(a, NewQBDRequestId());
}

// The buffer remembers for each line which fields were assigned, apart from their values. Copying
// to the kit's entry depends on that record, so a setter that failed to mark its field would lose
// the value on the way.
TEST(JELines, BufferChecksIndexesAndMarksAssignedValues)
{
    TJELineBuffer b;
    EXPECT_THROW(b.SetJournalLineCount(-1), EArgumentException);
    b.SetJournalLineCount(2);
    try {
        b.SetJournalLineMemo(2, QStringLiteral("x"));
        ADD_FAILURE() << "no range error";
    } catch (const ERangeError &e) {
        EXPECT_STREQ("Journal line 2 out of bounds (0 - 1)", e.what());
    }
    EXPECT_THROW(b.JournalLineAmount(-1), ERangeError);

    b.SetJournalLineAccountName(0, QStringLiteral("Checking"));
    b.SetJournalLineAmount(0, QStringLiteral("5.00"));
    b.SetJournalLineMemo(1, QStringLiteral("memo only"));
    EXPECT_EQ((TJELineFields{jfAccount, jfAmount}), b.Line(0).Assigned);
    EXPECT_EQ((TJELineFields{jfMemo}), b.Line(1).Assigned);
    EXPECT_FALSE(b.RowRef(1).Valid);
    b.SetJournalLineCount(3);
    EXPECT_TRUE(b.Line(2).Assigned.IsEmpty());

    // Only assigned values, and the date and reference only when set, reach the kit.
    TiqbJournalEntry entry;
    entry.SetTransactionDate(QStringLiteral("kept"));
    entry.SetJournalLineCount(3);
    entry.SetJournalLineMemo(0, QStringLiteral("stale"));
    b.SetRefNumber(QStringLiteral("V.A.R.O."));
    b.CopyTo(entry);
    EXPECT_EQ(3, entry.JournalLineCount());
    EXPECT_EQ(QStringLiteral("kept"), entry.TransactionDate());
    EXPECT_EQ(QStringLiteral("V.A.R.O."), entry.RefNumber());
    EXPECT_EQ(QStringLiteral("Checking"), entry.JournalLineAccountName(0));
    EXPECT_EQ(QStringLiteral("stale"), entry.JournalLineMemo(0));
    EXPECT_EQ(QStringLiteral("memo only"), entry.JournalLineMemo(1));
    EXPECT_EQ(QString(), entry.JournalLineAccountName(1));

    b.Reset();
    EXPECT_EQ(0, b.JournalLineCount());
    EXPECT_FALSE(b.DateSet());
    EXPECT_FALSE(b.RefSet());
}

// A buffer filled again after a reset holds only what the new fill set: a former line's values do
// not show through where the new fill leaves a value unset, and a copy taken before keeps its own.
TEST(JELines, LinesSetAgainAfterAResetHoldOnlyTheNewValues)
{
    TJELineBuffer b;
    b.SetJournalLineCount(3);
    for (int i = 0; i < 3; ++i) {
        b.SetJournalLineAccountName(i, QStringLiteral("Old account %1").arg(i));
        b.SetJournalLineEntityName(i, QStringLiteral("Old party %1").arg(i));
        b.SetJournalLineMemo(i, QStringLiteral("old memo %1").arg(i));
        b.SetJournalLineAmount(i, QStringLiteral("%1.00").arg(i));
        b.SetJournalLineType(i, jltCredit);
    }
    // Taken before the reset, this copy must not share later changes: the refill below writes to b
    // alone.
    const TJELineBuffer before = b;

    b.Reset();
    b.SetJournalLineCount(2);
    b.SetJournalLineMemo(0, QStringLiteral("new memo"));
    b.SetJournalLineAccountName(0, QStringLiteral("New account"));

    EXPECT_EQ(QStringLiteral("new memo"), b.JournalLineMemo(0));
    EXPECT_EQ(QStringLiteral("New account"), b.JournalLineAccountName(0));
    EXPECT_EQ((TJELineFields{jfMemo, jfAccount}), b.Line(0).Assigned);
    EXPECT_TRUE(b.JournalLineEntityName(0).isEmpty());
    EXPECT_TRUE(b.JournalLineAmount(0).isEmpty());
    // Debit is the type of a line nobody set; the credit of the former fill must not remain.
    EXPECT_EQ(jltDebit, b.JournalLineType(0));
    EXPECT_TRUE(b.Line(1).Assigned.IsEmpty());
    EXPECT_TRUE(b.JournalLineMemo(1).isEmpty());
    b.SetJournalLineCount(3);
    EXPECT_TRUE(b.JournalLineAccountName(2).isEmpty()) << "a line added again starts empty";

    ASSERT_EQ(3, before.JournalLineCount());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QStringLiteral("Old party %1").arg(i), before.JournalLineEntityName(i));
        EXPECT_EQ(QStringLiteral("old memo %1").arg(i), before.JournalLineMemo(i));
        EXPECT_EQ(jltCredit, before.JournalLineType(i));
    }
}

// A line's row ref lasts while the line does: a line cut off and added again, or added after the
// refs were set, has none; one out of the lines is a range error like any other index.
TEST(JELines, RowRefsFollowTheLineCount)
{
    TJELineBuffer b;
    b.SetJournalLineCount(3);
    EXPECT_FALSE(b.RowRef(2).Valid);
    b.SetRowRef(1, QStringLiteral("03/05/2024"), QStringLiteral("SHOP"), QStringLiteral("-5.00"), true);
    b.SetJournalLineCount(5);
    EXPECT_TRUE(b.RowRef(1).Valid);
    EXPECT_EQ(QStringLiteral("SHOP"), b.RowRef(1).Desc);
    EXPECT_TRUE(b.RowRef(1).IsCheck);
    EXPECT_FALSE(b.RowRef(4).Valid);
    EXPECT_THROW(b.RowRef(5), ERangeError);
    EXPECT_THROW(b.SetRowRef(5, QString(), QString(), QString(), false), ERangeError);
    // Shrinking drops the refs of the lines cut off; growing back adds lines but not their old
    // refs.
    b.SetJournalLineCount(1);
    b.SetJournalLineCount(3);
    EXPECT_FALSE(b.RowRef(1).Valid) << "the line was cut off";
    b.SetRowRef(2, QStringLiteral("03/06/2024"), QStringLiteral("FEE"), QStringLiteral("-1.00"), false);
    EXPECT_TRUE(b.RowRef(2).Valid);
    // Setting a ref on a higher line must not revive the dropped one below it.
    EXPECT_FALSE(b.RowRef(1).Valid);
    b.Reset();
    b.SetJournalLineCount(3);
    EXPECT_FALSE(b.RowRef(2).Valid);
}

// The planner leaves out the two account lines and shares the 2500 transaction lines evenly, in
// order. 2500 / 3 rounded up is 834, and the last part takes the remaining 832. Each part gets its
// own account lines for the groups it holds, so it balances alone, and together the parts move the
// account by the same net as the whole entry.
TEST(JELines, TwentyFiveHundredLinesSplitIntoThreeBalancedParts)
{
    TJELineBuffer b;
    Build(b, 1250, QStringLiteral("1.00"), 1250, QStringLiteral("2.00"));
    TJEPlan plan;
    QString reason;
    ASSERT_TRUE(b.PlanSplit(1250, 0, plan, reason)) << qPrintable(reason);
    ASSERT_EQ(3, plan.Parts.size());
    EXPECT_EQ(2500, plan.TxLines);
    EXPECT_EQ(plan.AccountNet, plan.PartsAccountNet);
    const int expectedTx[] = {834, 834, 832};
    // The 1250 money-in lines fill part 1 and the first 416 places of part 2, whose other 418 are
    // money out. Only part 2 therefore has both groups and needs two account lines.
    const int expectedBalancing[] = {1, 2, 1};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const TJEPart &part = plan.Parts[k];
        EXPECT_EQ(expectedTx[k], part.TxLines);
        EXPECT_EQ(expectedTx[k], part.Rows.size());
        EXPECT_EQ(part.Debits, part.Credits);
        int balancing = 0;
        for (int i = 0; i < part.Lines.size(); ++i) {
            // Src gives the buffer index a line came from, or -1 for a balancing line the planner
            // made.
            if (part.Src[i] >= 0)
                continue;
            ++balancing;
            EXPECT_EQ(QStringLiteral("Part %1 of 3").arg(k + 1), part.Lines[i].Memo);
            EXPECT_EQ(QStringLiteral("Checking"), part.Lines[i].AccountName);
        }
        EXPECT_EQ(expectedBalancing[k], balancing);
        // The ceiling counts balancing lines as well as transaction lines.
        EXPECT_LE(part.Lines.size(), 1024);
    }
    // Part 1 holds money in only: one debit on the bank account for it, first.
    EXPECT_EQ(-1, plan.Parts[0].Src[0]);
    EXPECT_EQ(jltDebit, plan.Parts[0].Lines[0].LineType);
    EXPECT_EQ(QStringLiteral("834.00"), plan.Parts[0].Lines[0].Amount);
    // Part 3 holds money out only: no line for the first account, one credit for the second.
    EXPECT_EQ(jltCredit, plan.Parts[2].Lines[0].LineType);
    // 832 lines of 2.00.
    EXPECT_EQ(QStringLiteral("1664.00"), plan.Parts[2].Lines[0].Amount);
    EXPECT_TRUE(plan.Parts[0].Rows[0].Valid);
    EXPECT_EQ(QStringLiteral("DEPOSIT 1"), plan.Parts[0].Rows[0].Desc);
}

// The last argument is the number of parts already sent. It shifts both the part number and the
// total, so the memos carry on the earlier series: one part planned after two sent is "Part 3 of
// 3". These entries hold money out only, which puts the balancing line first in each part.
TEST(JELines, ResumedPlanCountsItsPartsOnFromTheSentOnes)
{
    TJELineBuffer b;
    Build(b, 0, QStringLiteral("1.00"), 832, QStringLiteral("2.00"));
    TJEPlan plan;
    QString reason;
    ASSERT_TRUE(b.PlanSplit(0, 0, plan, reason, 2)) << qPrintable(reason);
    ASSERT_EQ(1, plan.Parts.size());
    EXPECT_EQ(QStringLiteral("Part 3 of 3"), plan.Parts[0].Lines[0].Memo);

    Build(b, 0, QStringLiteral("1.00"), 1500, QStringLiteral("2.00"));
    ASSERT_TRUE(b.PlanSplit(0, 0, plan, reason, 1)) << qPrintable(reason);
    ASSERT_EQ(2, plan.Parts.size());
    EXPECT_EQ(QStringLiteral("Part 2 of 3"), plan.Parts[0].Lines[0].Memo);
    EXPECT_EQ(QStringLiteral("Part 3 of 3"), plan.Parts[1].Lines[0].Memo);
}

// The two Sales lines cancel out at 5.00 each way, so their group needs nothing on the bank
// account. The Office lines sum to 6.00 and get one balancing credit ahead of them.
TEST(JELines, ZeroGroupSumGetsNoBalancingLine)
{
    TJELineBuffer b;
    b.SetJournalLineCount(6);
    const struct
    {
        const char *account;
        TiqbJournalLineTypes type;
        const char *amount;
    } lines[] = {{"Checking", jltDebit, "0.00"}, {"Sales", jltCredit, "5.00"},
                 {"Sales", jltDebit, "5.00"},    {"Checking", jltCredit, "6.00"},
                 {"Office", jltDebit, "3.00"},   {"Office", jltDebit, "3.00"}};
    for (int i = 0; i < 6; ++i) {
        b.SetJournalLineAccountName(i, QString::fromLatin1(lines[i].account));
        b.SetJournalLineType(i, lines[i].type);
        b.SetJournalLineAmount(i, QString::fromLatin1(lines[i].amount));
    }
    TJEPlan plan;
    QString reason;
    ASSERT_TRUE(b.PlanSplit(2, 10, plan, reason)) << qPrintable(reason);
    ASSERT_EQ(1, plan.Parts.size());
    EXPECT_EQ((QList<int>{1, 2, -1, 4, 5}), plan.Parts[0].Src);
    EXPECT_EQ(QStringLiteral("6.00"), plan.Parts[0].Lines[2].Amount);
}

// An entry is planned only if it balances and reads completely; otherwise the reason names the
// problem and no parts are given. The built entry has 42 lines, so a first group of 41 would need
// at least 43.
TEST(JELines, EntriesThatCannotBeSplitAreRefusedWithTheirReason)
{
    struct Case
    {
        const char *what;
        std::function<void(TJELineBuffer &)> change;
        int txLines;
        QString reasonStart;
    };
    const Case cases[] = {
        {"account line off by a cent",
         [](TJELineBuffer &b) { b.SetJournalLineAmount(0, QStringLiteral("20.01")); }, 20,
         QStringLiteral("the entry does not balance as built: debits 60.01, credits 60.00")},
        {"letters as amount", [](TJELineBuffer &b) { b.SetJournalLineAmount(3, QStringLiteral("abc")); },
         20, QStringLiteral("line 3 has an amount that does not read (abc)")},
        {"decimal comma", [](TJELineBuffer &b) { b.SetJournalLineAmount(3, QStringLiteral("1,00")); }, 20,
         QStringLiteral("line 3 has an amount that does not read (1,00)")},
        {"too few lines", [](TJELineBuffer &) {}, 41, QStringLiteral("fewer lines than expected")},
        {"no transaction lines",
         [](TJELineBuffer &b) {
             b.Reset();
             // 22 lines are enough for a first group of 20, but none has a value set, so the
             // refusal comes from the lack of transactions and not from the count.
             b.SetJournalLineCount(22);
         },
         20,
         QStringLiteral("no transaction lines")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TJELineBuffer b;
        Build(b, 20, QStringLiteral("1.00"), 20, QStringLiteral("2.00"));
        c.change(b);
        TJEPlan plan;
        QString reason;
        EXPECT_FALSE(b.PlanSplit(c.txLines, 0, plan, reason));
        // Compares only the start of the reason, so a case need not spell out text that follows.
        EXPECT_EQ(c.reasonStart, reason.left(c.reasonStart.size())) << qPrintable(reason);
        EXPECT_TRUE(plan.Parts.isEmpty());
    }
}

TEST_F(QBDTest, SplitEntryGoesIntoQuickBooksPartByPart)
{
    AddSmallCompany();
    TJELineBuffer b;
    Build(b, 1250, QStringLiteral("1.00"), 1250, QStringLiteral("2.00"));
    TJEPlan plan;
    QString reason;
    ASSERT_TRUE(b.PlanSplit(1250, 0, plan, reason)) << qPrintable(reason);

    TiqbJournalEntry je;
    for (const TJEPart &part : plan.Parts) {
        // One entry object serves all parts, so it is emptied before each; the connection string
        // and a new request id are then set for that part.
        je.Reset();
        je.SetQBConnectionString(kTavrelApp);
        b.CopyPartTo(part, je);
        je.SetQBRequestId(NewQBDRequestId());
        je.Add();
    }
    // What went in is what the single entry would have posted.
    TiqbObjSearch s;
    s.SetQBConnectionString(kTavrelApp);
    s.SetQueryType(qtJournalEntrySearch);
    s.SetIncludeLineItems(true);
    s.Search();
    ASSERT_EQ(3, s.ResultCount());
    int lines = 0;
    for (int i = 0; i < 3; ++i) {
        // Expects the results in posting order, with each part's own memo showing that it arrived
        // as a separate entry.
        EXPECT_TRUE(s.ResultAggregate(i).contains(QStringLiteral("Part %1 of 3").arg(i + 1)));
        lines += int(s.ResultAggregate(i).count(QLatin1String("<TxnLineID>")));
    }
    // Every line has one TxnLineID: the 2500 transaction lines plus 1 + 2 + 1 balancing lines.
    EXPECT_EQ(2500 + 4, lines);
}
