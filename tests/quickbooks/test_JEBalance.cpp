// Balancing a journal entry before it is sent, and the match of sent row keys to statement rows.
#include "data/uJERowKey.h"
#include "quickbooks/uJEBalance.h"
#include "quickbooks/uJELines.h"

#include <gtest/gtest.h>

namespace {

// One line of a test entry; its place in the list becomes its index in the buffer. A null amount
// leaves the line's amount unset, which is not the same as setting an empty text.
struct TLineSpec
{
    const char *amount;
    TiqbJournalLineTypes type;
};

// T = 2: line 0, two money-in lines, line 3, then the money-out lines.
TJELineBuffer Entry(std::initializer_list<TLineSpec> lines)
{
    TJELineBuffer b;
    b.SetJournalLineCount(int(lines.size()));
    int i = 0;
    for (const TLineSpec &l : lines) {
        b.SetJournalLineAccountName(i, QStringLiteral("Account %1").arg(i));
        b.SetJournalLineType(i, l.type);
        if (l.amount)
            b.SetJournalLineAmount(i, QString::fromLatin1(l.amount));
        ++i;
    }
    return b;
}

Currency Money(const char *text)
{
    return Currency::FromText(QString::fromLatin1(text));
}

} // namespace

TEST(JEBalance, AccountLinesAreSetFromTheGroupsAfterFlippingCredits)
{
    // The account totals as the service read them do not fit the lines; the third money-out line is
    // money in on a bank statement and must be a credit.
    TJELineBuffer b = Entry({{"999.00", jltDebit},
                             {"100.00", jltCredit},
                             {"50.00", jltCredit},
                             {"1.00", jltCredit},
                             {"30.00", jltDebit},
                             {"20.00", jltDebit},
                             {"5.00", jltDebit}});
    TJEBalanceResult r;
    ASSERT_TRUE(BalanceJournalLines(b, 2, {false, false, true}, r));
    EXPECT_TRUE(r.Changed);
    // The Was totals are those of the entry as handed in, account lines included and before the
    // flip: 999 + 30 + 20 + 5 = 1054 debits and 100 + 50 + 1 = 151 credits.
    EXPECT_EQ(Money("1054"), r.WasDr);
    EXPECT_EQ(Money("151"), r.WasCr);
    EXPECT_EQ(Money("999"), r.OldA);
    EXPECT_EQ(Money("1"), r.OldB);
    EXPECT_EQ(1, r.Flipped);
    EXPECT_EQ(2, r.FirstFlipped);
    EXPECT_EQ(jltCredit, b.JournalLineType(6));
    EXPECT_EQ(Money("150"), r.NetA);
    // 5 of flipped credit less 30 + 20 of debits; without the flip it would be -55.
    EXPECT_EQ(Money("-45"), r.NetB);
    EXPECT_EQ(QStringLiteral("150.00"), b.JournalLineAmount(0));
    EXPECT_EQ(jltDebit, b.JournalLineType(0));
    EXPECT_EQ(QStringLiteral("45.00"), b.JournalLineAmount(3));
    EXPECT_EQ(jltCredit, b.JournalLineType(3));
    EXPECT_EQ(r.NowDr, r.NowCr);
    // Debits 150 + 30 + 20 and credits 100 + 50 + 45 + 5 meet at 200.
    EXPECT_EQ(Money("200"), r.NowDr);
}

TEST(JEBalance, NothingChangesWhenBalancedOrUnreadable)
{
    struct Case
    {
        const char *what;
        TJELineBuffer buffer;
        int txLines;
        const char *skipped;
    };
    // A balanced entry gives no skip reason, which tells it apart from the two that are turned
    // away. With T = 2 the smallest accepted entry has T + 2 = 4 lines, so two lines are too few.
    Case cases[] = {
        {"balanced",
         Entry({{"150.00", jltDebit}, {"100.00", jltCredit}, {"50.00", jltCredit}, {"0.00", jltCredit}}),
         2, ""},
        {"unreadable",
         Entry({{"1.00", jltDebit}, {"abc", jltCredit}, {"50.00", jltCredit}, {"0.00", jltCredit}}), 2,
         "an amount could not be read"},
        {"too few lines", Entry({{"1.00", jltDebit}, {"2.00", jltCredit}}), 2, "fewer lines than expected"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The balancer works on the buffer in place, so a copy is kept to show that a refusal
        // leaves amounts and types as they were.
        const TJELineBuffer before = c.buffer;
        TJEBalanceResult r;
        EXPECT_FALSE(BalanceJournalLines(c.buffer, c.txLines, {true, true}, r));
        EXPECT_FALSE(r.Changed);
        EXPECT_EQ(QString::fromLatin1(c.skipped), r.Skipped);
        for (int i = 0; i < before.JournalLineCount(); ++i) {
            EXPECT_EQ(before.JournalLineAmount(i), c.buffer.JournalLineAmount(i));
            EXPECT_EQ(before.JournalLineType(i), c.buffer.JournalLineType(i));
        }
    }
}

TEST(JERowKey, SentKeysClaimEachRowOnce)
{
    // Builds both keys of a row: date, text and total joined by bars, and a shorter one of date
    // and total, which lets a check match when its text differs.
    auto row = [](int recNo, const char *date, const char *desc, const char *total, bool check) {
        const QString d = QString::fromLatin1(date), t = QString::fromLatin1(total);
        return TJERowKey{recNo, d + QLatin1Char('|') + QString::fromLatin1(desc) + QLatin1Char('|') + t,
                         d + QLatin1Char('|') + t, check};
    };
    const QList<TJERowKey> rows = {
        row(10, "20240305", "COFFEE", "4.50", false),
        row(11, "20240305", "COFFEE", "4.50", false),   // the same line twice on the statement
        row(12, "20240306", "CHECK 1001", "-25.00", true),
        row(13, "20240307", "PAYMENT", "-80.00", false),
    };
    struct Case
    {
        const char *what;
        QList<TJERowKey> sent;
        QList<int> recNos;
    };
    // Sent keys carry record number 0; the numbers returned are those of the statement rows.
    // "CHECK #1001" misses row 12 on the full key but finds it on date and total. In the fallback
    // case "CHK 1001" finds row 12 already claimed and gets nothing, while "CHECK 77" takes row 13
    // although that row is not marked as a check.
    const Case cases[] = {
        {"one of two identical rows", {row(0, "20240305", "COFFEE", "4.50", false)}, {10}},
        {"both identical rows",
         {row(0, "20240305", "COFFEE", "4.50", false), row(0, "20240305", "COFFEE", "4.50", false)},
         {10, 11}},
        {"check by date and total", {row(0, "20240306", "CHECK #1001", "-25.00", true)}, {12}},
        {"check falls back to another row",
         {row(0, "20240306", "CHECK 1001", "-25.00", true), row(0, "20240306", "CHK 1001", "-25.00", true),
          row(0, "20240307", "CHECK 77", "-80.00", true)},
         {12, 13}},
        {"non-checks first, then checks",
         {row(0, "20240307", "CHECK 77", "-80.00", true), row(0, "20240307", "PAYMENT", "-80.00", false)},
         {13}},
        {"nothing found", {row(0, "20240301", "OTHER", "1.00", false)}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.recNos, MatchSentRowKeys(rows, c.sent)) << c.what;
}
