// The shared posting routines: QuickBooks error texts, check numbers and words.
#include "posting/uPostingRoutines.h"

#include "platform/uMemTable.h"
#include "processing/uDashboardCards.h"

#include <gtest/gtest.h>

TEST(PostingRoutines, TransientQuickBooksErrors)
{
    // A code counts only where it opens the text, blanks aside: 511 passes after three blanks but
    // not after the word "error". A second code further on can overrule the first, as 610 does
    // behind 822, and a text with no code can still be transient.
    const struct
    {
        const char *text;
        bool transient;
    } cases[] = {
        {"699: QuickBooks is busy", true},
        {"   511: could not start", true},
        {"error 511: somewhere else", false},
        {"822: session gone 610: object not found", false},
        {"The request timed out", true},
        {"606: connection refused by the company file", false},
        {"608: busy", true},
        {"611: access refused", false},
        {"3180: not in balance", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsTransientQBDError(QString::fromUtf8(c.text)), c.transient) << c.text;
}

TEST(PostingRoutines, ExplainQuickBooksError)
{
    // The same closing sentence is expected whether or not the error is recognised; an unknown
    // error is trimmed and gets nothing else.
    const QString tail = QStringLiteral("\r\n\r\nNothing was posted to QuickBooks, so nothing needs undoing.");
    EXPECT_EQ(ExplainQBError(QStringLiteral("  Something failed ")), QStringLiteral("Something failed") + tail);

    // The words before "QuickBooks error message:" stay as the opening, and the rest moves behind
    // "QuickBooks said:". The upper-case input shows that the advice is matched without regard to
    // case.
    const QString marked = ExplainQBError(QStringLiteral("Posting stopped. QuickBooks error message: The entry is NOT IN BALANCE"));
    EXPECT_TRUE(marked.startsWith(QStringLiteral("Posting stopped.\r\n\r\nQuickBooks said:  The entry is NOT IN BALANCE")));
    EXPECT_TRUE(marked.contains(QStringLiteral("Open the statement, check the transaction types, and send it again.")));
    EXPECT_TRUE(marked.endsWith(tail));

    const QString closing = ExplainQBError(QStringLiteral("Date is before the closing date"));
    EXPECT_TRUE(closing.contains(QStringLiteral("What to do:\r\n1. Check that the statement belongs")));
    EXPECT_TRUE(closing.contains(QStringLiteral("3. Click Send to Cloud (Continue) again.")));
}

TEST(PostingRoutines, QueueWordings)
{
    // -1 stands for a count that could not be taken. It is worded like 0: singular while picking
    // up, plural while still queued.
    const struct
    {
        int count;
        const char *picking;
        const char *still;
    } cases[] = {
        {-1, "Picking up your statement", "the statements are still queued"},
        {0, "Picking up your statement", "the statements are still queued"},
        {1, "Picking up your statement", "the statement is still queued"},
        {2, "Picking up your statements", "the statements are still queued"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PickingUpText(c.count), QString::fromUtf8(c.picking)) << c.count;
        EXPECT_EQ(StillQueuedText(c.count, false), QString::fromUtf8(c.still)) << c.count;
    }
    // The flag only capitalises the first letter, for use at the start of a sentence.
    EXPECT_EQ(StillQueuedText(1, true), QStringLiteral("The statement is still queued"));
    EXPECT_EQ(QueuedStatementCount(nullptr), -1);

    // A table that has its fields but is not open must give -1, not 0, so that "unknown" is not
    // read as an empty queue.
    TMemTable completed;
    completed.AddField(QStringLiteral("ID"), ftInteger);
    completed.AddField(QStringLiteral("PARTNER_RECEIVED_FILE"), ftTimeStamp);
    EXPECT_EQ(QueuedStatementCount(&completed), -1);   // closed
    completed.CreateDataSet();
    // Only row 2 gets a received time, which takes it out of the count: 3 rows - 1 received = 2
    // queued.
    for (int id = 1; id <= 3; ++id) {
        completed.Append();
        completed.FieldByName(QStringLiteral("ID")).SetAsInteger(id);
        if (id == 2)
            completed.FieldByName(QStringLiteral("PARTNER_RECEIVED_FILE")).SetAsDateTime(QDateTime::currentDateTime());
        completed.Post();
    }
    completed.First();
    EXPECT_EQ(QueuedStatementCount(&completed), 2);
    EXPECT_EQ(completed.RecNo(), 1);   // the view's position stays
}

TEST(PostingRoutines, AccountFact)
{
    // The placeholder "This statement" and an empty account both drop out, leaving just the
    // trimmed fact.
    EXPECT_EQ(AccountFactHtml(QStringLiteral("This statement"), QStringLiteral(" 12 lines ")), QStringLiteral("12 lines"));
    EXPECT_EQ(AccountFactHtml(QString(), QStringLiteral("x")), QStringLiteral("x"));
    // The name and its ending are checked apart, so markup may stand between them.
    const QString fact = AccountFactHtml(QStringLiteral("Checking, ending 1234"), QStringLiteral("Mar 2024"));
    EXPECT_TRUE(fact.contains(QStringLiteral("Checking")));
    EXPECT_TRUE(fact.contains(QStringLiteral(", ending 1234   \u00B7   Mar 2024")));
}

TEST(PostingRoutines, CheckNumbersAndWords)
{
    // A run of digits touching a letter does not stand alone. In "CHECK ABC12 XY7" neither 12 nor
    // 7 does, so the part after the last blank, XY7, gives 7. Text without the word CHECK gives no
    // number, even when it has digits.
    const struct
    {
        const char *text;
        const char *number;
    } cases[] = {
        {"CHECK 1234", "1234"},
        {"CHECK NO1234", "1234"},
        {"CHECK#1234 PAID", "1234"},
        {"CHECK ABC12 X", "12"},         // no run stands alone: every digit (one character after the last blank)
        {"CHECK ABC12 XY7", "7"},        // no run stands alone: the digits after the last blank
        {"CHECK ABC12 PAID 77", "77"},   // the run after letters is skipped
        {"CHECK IMAGE FEE", ""},
        {"DEPOSIT 1234", ""},
        {"CHECK12AB 5", "5"},            // a run followed by a letter is skipped
    };
    for (const auto &c : cases)
        EXPECT_EQ(CheckNumberFromText(QString::fromUtf8(c.text)), QString::fromUtf8(c.number)) << c.text;

    // Leading zeros are dropped, but a number of zeros only keeps one, so it does not become
    // empty.
    EXPECT_EQ(CheckNumberTail(QStringLiteral("CHECK 000123")), QStringLiteral("123"));
    EXPECT_EQ(CheckNumberTail(QStringLiteral("CHECK 000")), QStringLiteral("0"));
    EXPECT_EQ(DigitsOnly(QStringLiteral("a1b2 3")), QStringLiteral("123"));

    // Neighbouring words are compared without case and the first spelling stays. Blanks elsewhere
    // are kept, including those at both ends.
    const struct
    {
        const char *in;
        const char *out;
    } words[] = {
        {"CHECK Check 101 101", "CHECK 101"},
        {"PAY  pay  RENT", "PAY  RENT"},
        {"  ONE two ", "  ONE two "},
        {"", ""},
    };
    for (const auto &w : words) {
        // The text is changed in place, so each row works on its own copy.
        QString text = QString::fromUtf8(w.in);
        DropRepeatedWords(text);
        EXPECT_EQ(text, QString::fromUtf8(w.out)) << w.in;
    }
}

