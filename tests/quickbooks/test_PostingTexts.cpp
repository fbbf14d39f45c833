// QuickBooks' refusals of a name read into a problem and worded for the card, and the notices and
// give-up cards of a long send.
#include "quickbooks/uPostingCards.h"
#include "quickbooks/uRuleRef.h"

#include "platform/uLocale.h"

#include <gtest/gtest.h>

namespace {

// The texts under test write counts with a thousands separator (2500 becomes "2,500"), so the
// locale formats are pinned to US ones; otherwise the expected strings would depend on the
// machine. Both the pinned formats and the card hook outlive a test, so TearDown puts both back.
class PostingTextsTest : public ::testing::Test
{
protected:
    void SetUp() override { TLocaleService::PinForTests(TLocaleFormats::US()); }
    void TearDown() override
    {
        TLocaleService::Reset();
        // The hook set in the last test captures a list local to that test by reference. It has to
        // be cleared before another test shows a card, or the call would write into a list that is
        // gone.
        SetPostingCardHook({});
    }
};

// Each row is one refusal text and everything expected from it. The rows also fix that letter case
// does not matter ("IN THE", "string ... maximum length") and that a refusal without an opening
// quote, or with an opening quote only, is not read at all.
TEST_F(PostingTextsTest, RefusalsAreReadIntoTheirParts)
{
    const struct
    {
        const char *Text;
        bool Found;
        TQBRefKind Kind;
        const char *What;
        const char *Name;
        // The place ends at the period: "in the Deposit line. QuickBooks error message: ..." gives
        // "Deposit line". It is empty when the refusal names no place, as with "Acme" followed by
        // "somewhere".
        const char *Where;
        // The number after "Maximum length:", here 41. It is 0 for the other kinds and also when
        // no number follows, as in "maximum length: none"; the row is still found then.
        int MaxLen;
        // The word the card uses for What, which is not a plain lowercase copy: "Customer:Job"
        // becomes "customer", while "Employee", "Name" and an unread refusal become "name".
        const char *Word;
    } cases[] = {
        {"There is an invalid reference to QuickBooks Account \"Office:Paper\" in the Deposit line. QuickBooks "
         "error message: Invalid argument.",
         true, rrAccount, "Account", "Office:Paper", "Deposit line", 0, "account"},
        // The name holds a quote followed by " in the "; the last one closes it.
        {"There is an invalid reference to QuickBooks Vendor \"Bob \"in the\" Shed\" IN THE Check payee.", true,
         rrName, "Vendor", "Bob \"in the\" Shed", "Check payee", 0, "vendor"},
        // No closing quote before " in the ": the name runs to the next quote, no place.
        {"There is an invalid reference to QuickBooks Payee \"Acme\" somewhere", true, rrName, "Payee", "Acme", "", 0,
         "payee"},
        {"There is an invalid reference to QuickBooks Customer:Job \"Smith:Kitchen\" in the Deposit.", true, rrName,
         "Customer:Job", "Smith:Kitchen", "Deposit", 0, "customer"},
        {"There is an invalid reference to QuickBooks Employee \"Ann\" in the Check.", true, rrName, "Employee", "Ann",
         "Check", 0, "name"},
        {"There is an invalid reference to QuickBooks Vendor Acme in the Check.", false, rrNone, "", "", "", 0, "name"},
        {"There is an invalid reference to QuickBooks Vendor \"Acme", false, rrNone, "", "", "", 0, "name"},
        {"String A very long vendor name of many words too long. Maximum length: 41.", true, rrTooLong, "Name",
         "A very long vendor name of many words", "", 41, "name"},
        {"string Bob too long. maximum length: none", true, rrTooLong, "Name", "Bob", "", 0, "name"},
        {"QuickBooks is busy.", false, rrNone, "", "", "", 0, "name"},
    };
    for (const auto &c : cases) {
        // A new problem for each row, so that a row that is not found is compared with empty
        // fields and not with what the row before it left behind.
        TQBRefProblem p;
        EXPECT_EQ(ParseQBRefProblem(QString::fromUtf8(c.Text), p), c.Found) << c.Text;
        EXPECT_EQ(p.Kind, c.Kind) << c.Text;
        EXPECT_EQ(p.What, QString::fromUtf8(c.What)) << c.Text;
        EXPECT_EQ(p.Name, QString::fromUtf8(c.Name)) << c.Text;
        EXPECT_EQ(p.Where, QString::fromUtf8(c.Where)) << c.Text;
        EXPECT_EQ(p.MaxLen, c.MaxLen) << c.Text;
        EXPECT_EQ(QBRefWhatWord(p), QString::fromUtf8(c.Word)) << c.Text;
    }
}

// Four cards that differ in which arguments are filled: a rule keyword is known, the default
// vendor was used, one other rule shares the name, and neither a rule nor a default is known.
// Title and body are reused, so each call has to replace the text of the previous one.
TEST_F(PostingTextsTest, RefusalCardsSayWhatIsMissingWhichRuleAndWhatIsPosted)
{
    // The "?" in the name is what brings in the sentence about lost accents. The place, "Check",
    // does not appear in the expected body.
    TQBRefProblem vendor{rrName, QStringLiteral("Vendor"), QStringLiteral("Caf? Rio"), QStringLiteral("Check"), 0};
    QString title, body;
    DescribeQBRefProblem(vendor, QStringLiteral("3/2/2025"), QStringLiteral("CAFE RIO 0042"), QStringLiteral("$12.50"),
                         QStringLiteral("CAFE RIO"), 2, QString(), 3, title, body);
    EXPECT_EQ(title, QStringLiteral("A rule needs a vendor QuickBooks does not have"));
    // The whole body is compared, so this also fixes the order of the paragraphs and the \r\n line
    // ends. The body says "as below" but does not hold the name, which therefore has to be shown
    // apart from it.
    EXPECT_EQ(body, QStringLiteral(
                        "QuickBooks has no vendor spelled exactly as below. It may have been renamed, merged or removed "
                        "in QuickBooks. A \"?\" in the name usually stands for a letter with an accent, or an "
                        "apostrophe, that was lost on the way.\r\n\r\n"
                        "Transaction:  3/2/2025, CAFE RIO 0042, $12.50\r\n"
                        "Rule:  keyword \"CAFE RIO\", and 2 other rules of this client use the same vendor.\r\n\r\n"
                        "3 transactions of this statement are already in QuickBooks and are not sent again. The rest "
                        "stays in the queue.\r\n\r\nFix it, then click Send to Cloud (Continue)."));

    // MaxLen is 0 here, as when the refusal gave no number, and the card then falls back to 41.
    // "Twelve chars" counts 12 with its blank, the number the card reports.
    const TQBRefProblem tooLong{rrTooLong, QStringLiteral("Name"), QStringLiteral("Twelve chars"), QString(), 0};
    // With no keyword but a default name, the card explains the default vendor instead of a rule.
    // Without date, text and amount it leaves out the "Transaction:" line, and with 0 posted it
    // says that nothing was posted.
    DescribeQBRefProblem(tooLong, {}, {}, {}, {}, 0, QStringLiteral("default vendor"), 0, title, body);
    EXPECT_EQ(title, QStringLiteral("QuickBooks lacks the default vendor"));
    EXPECT_TRUE(body.startsWith(QStringLiteral("QuickBooks Desktop takes at most 41 characters for this name, and the "
                                               "one below has 12.")));
    EXPECT_TRUE(body.contains(QStringLiteral("\r\n\r\nNo rule matched this transaction, so Tavrel used the default "
                                             "vendor from Settings.")));
    EXPECT_TRUE(body.contains(QStringLiteral("Nothing of this statement was posted. It stays in the queue.")));
    EXPECT_FALSE(body.contains(QStringLiteral("Transaction:")));

    const TQBRefProblem account{rrAccount, QStringLiteral("Account"), QStringLiteral("Fees"), QString(), 0};
    // One other rule and one posted transaction check the singular forms, "1 other rule ... uses"
    // and "1 transaction ... is". The title also needs "an" before "account" where the vendor had
    // "a".
    DescribeQBRefProblem(account, {}, {}, {}, QStringLiteral("FEE"), 1, {}, 1, title, body);
    EXPECT_EQ(title, QStringLiteral("A rule needs an account QuickBooks does not have"));
    EXPECT_TRUE(body.contains(QStringLiteral("Rule:  keyword \"FEE\", and 1 other rule of this client uses the same "
                                             "account.\r\n\r\n1 transaction of this statement is already in QuickBooks")));
    DescribeQBRefProblem(account, {}, {}, {}, {}, 0, {}, 0, title, body);
    EXPECT_TRUE(body.contains(QStringLiteral("Tavrel could not tell which rule uses it.")));
}

TEST_F(PostingTextsTest, NoticesOfALongSend)
{
    // The last argument says whether part of the statement has already gone: true opens with "goes
    // on with the rest", false with the size of the whole statement. The reference already ends in
    // a period, which must not be doubled at the end of the sentence; the next check has none, and
    // one is added.
    EXPECT_EQ(SplitEntryNotice(2500, 1024, 3, QStringLiteral("3/31/2025"), QStringLiteral("STMT-03."), true),
              QStringLiteral("Tavrel goes on with the rest: 2,500 transactions.\r\nQuickBooks takes at most 1,024 lines "
                             "in one journal entry, so they go as 3 journal entries, one after the other, dated "
                             "3/31/2025 with the reference STMT-03.\r\nYou do not need to do anything."));
    EXPECT_TRUE(SplitEntryNotice(2500, 1024, 3, QStringLiteral("3/31/2025"), QStringLiteral("STMT-03"), true)
                    .contains(QStringLiteral("reference STMT-03.\r\n")));
    EXPECT_EQ(SplitEntryNotice(1200, 1024, 2, QStringLiteral("3/31/2025"), QStringLiteral("STMT-03"), false),
              QStringLiteral("This statement has 1,200 transactions.\r\nQuickBooks takes at most 1,024 lines in one "
                             "journal entry, so Tavrel sends 2 journal entries, one after the other.\r\nThey are all "
                             "dated 3/31/2025 with the reference STMT-03, and each one says which part it is.\r\nYou do "
                             "not need to do anything."));
    // The arguments are what is left, the minutes and the total. When left and total are equal, as
    // in the 3000 of 3000 below, nothing has been sent yet and the notice opens with the
    // statement's size instead.
    EXPECT_TRUE(OneAtATimeNotice(1200, 20, 3000).startsWith(QStringLiteral("1,200 of its 3,000 transactions are still "
                                                                           "to go.\r\nQuickBooks takes them one at a "
                                                                           "time for this client, about 20 minutes.")));
    EXPECT_TRUE(OneAtATimeNotice(3000, 50, 3000).startsWith(QStringLiteral("This statement has 3,000 transactions.")));
    // The first two numbers count parts, the last two transactions. A part already done is
    // reported as "after part 2 of 4", otherwise transactions done are reported, and with neither
    // QuickBooks "did not answer" at all.
    EXPECT_TRUE(QBStallNotice(2, 4, 0, 0).startsWith(QStringLiteral("QuickBooks stopped answering after part 2 of 4.")));
    EXPECT_TRUE(QBStallNotice(0, 1, 0, 10).startsWith(QStringLiteral("QuickBooks did not answer.\r\nTavrel waits")));
    EXPECT_TRUE(QBStallNotice(0, 1, 1500, 2000)
                    .startsWith(QStringLiteral("QuickBooks stopped answering after 1,500 of 2,000 transactions.")));
}

TEST_F(PostingTextsTest, GiveUpCardsNameTheMissingPartsAndGoThroughTheCardKit)
{
    // Three missing parts are written as a range, two with "and", one in the singular. The count
    // is total less saved, 5000 - 4000 = 1,000, whatever the number of parts.
    const struct
    {
        int Saved;
        const char *Missing;
    } parts[] = {{2, "Parts 3 to 5 (1,000 transactions) could not be sent."},
                 {3, "Parts 4 and 5 (1,000 transactions) could not be sent."},
                 {4, "Part 5 (1,000 transactions) could not be sent."}};
    for (const auto &c : parts) {
        const TPostingCard card = PartsAbortCard(QStringLiteral("Blue Fern Cafe"), c.Saved, 5, 4000, 5000, 0, {});
        // With 0 retries there is no "tried again" sentence, so the queue paragraph has to follow
        // the missing parts directly.
        EXPECT_TRUE(card.Body.contains(QString::fromUtf8(c.Missing) + QStringLiteral("\r\n\r\nThey stay in the queue.")))
            << card.Body.toStdString();
        EXPECT_EQ(card.Title, QStringLiteral("Posting stopped after part %1 of 5").arg(c.Saved));
    }
    const TPostingCard one = PartsAbortCard(QStringLiteral("Blue Fern Cafe"), 1, 2, 1024, 1500, 1, QStringLiteral("699"));
    EXPECT_TRUE(one.Body.startsWith(QStringLiteral("QuickBooks saved part 1 (1,024 transactions) and then stopped "
                                                   "answering.\r\n\r\nThose transactions are safe in QuickBooks")));
    EXPECT_TRUE(one.Body.contains(QStringLiteral("could not be sent. Tavrel tried again 1 time.")));
    // The error text passed in closes the card as a paragraph of its own.
    EXPECT_TRUE(one.Body.endsWith(QStringLiteral("sends only what is missing.\r\n\r\n699")));
    EXPECT_EQ(one.CardKey, QStringLiteral("je_split_stopped"));

    // 1,040 - 40 leaves the 1,000 that stay in the queue. With 12 of 12 below there is no
    // remainder to count, and the card says "The rest stays" without a number.
    const TPostingCard some = TxAbortCard(QStringLiteral("Blue Fern Cafe"), 40, 1040, 3, {});
    EXPECT_TRUE(some.Body.startsWith(QStringLiteral("QuickBooks has 40 of the 1,040 transactions of this statement."
                                                    "\r\n\r\nThose are safe in QuickBooks and are never sent again."
                                                    "\r\n\r\nQuickBooks stopped answering, and Tavrel tried again 3 "
                                                    "times.\r\n\r\nThe other 1,000 transactions stay in the queue."
                                                    "\r\n\r\nWhat to do:\r\n1. Make sure")));
    EXPECT_TRUE(TxAbortCard({}, 12, 12, 1, {}).Body.contains(QStringLiteral("again 1 time.\r\n\r\nThe rest stays in "
                                                                            "the queue.")));

    QList<TPostingCard> shown;
    SetPostingCardHook([&shown](const TPostingCard &card) { shown.append(card); });
    PartsAbortSummary(QStringLiteral("Blue Fern Cafe"), 1, 2, 10, 20, 0, {});
    TxAbortSummary(QStringLiteral("Blue Fern Cafe"), 1, 2, 0, {});
    // The size is asserted before the list is indexed. It also shows that each summary call hands
    // exactly one card to the hook.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].CardKey, QStringLiteral("je_split_stopped"));
    EXPECT_EQ(shown[1].CardKey, QStringLiteral("resume_stopped"));
    EXPECT_EQ(shown[1].Title, QStringLiteral("Posting stopped"));
    EXPECT_EQ(shown[1].Picture, QStringLiteral("TVPAUSE"));
    EXPECT_EQ(shown[1].Button, QStringLiteral("OK"));
    EXPECT_EQ(shown[1].Subtitle, QStringLiteral("Blue Fern Cafe"));
}

} // namespace
