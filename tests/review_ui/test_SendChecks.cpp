// The checks before a reviewed statement is sent, offscreen with a fake Processing Center and the
// card hook: the date card, the rules card, the totals card with its answers, the ready-to-send
// card; and the texts of those cards and of the split's plan card as tables.

#include "ReviewWindowFixture.h"

#include "Artifacts.h"

#include "platform/uFolders.h"
#include "platform/uLocale.h"
#include "review/uAcctState.h"
#include "review/uReviewModel.h"
#include "review/uRuleCheck.h"
#include "review/uStatementTotals.h"
#include "review_ui/uInfoBoxFigures.h"
#include "review_ui/uReviewPanels.h"
#include "review_ui/uSendChecks.h"
#include "review_ui/uSplitAtSend.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The tests drive a review window through the checks before a send, with the cards answered from a
// script, and judge the outcome by the returned stop flag, the card titles shown and the line left
// current. Titles are the keys of the scripted answers and of the record of shown cards, so a
// change of wording in the program must be made here too. ConfirmAccountsAtSend returns true when
// the send must stop and false when it may go on. The text functions are tested on their own,
// without a window.
const QString kReady = QStringLiteral("Ready to send?");
const QString kTotals = QStringLiteral("The totals don't agree with the bank");

// Holds one statement, a scripted set of card answers and the review window over them. A test
// fills the statement first, then calls Open, then sets answers and runs a check.
class ReadyToSendChecks : public ::testing::Test
{
protected:
    // Runs once before the test body, and again for each row of the table-driven tests, so it must
    // give a full fresh start each time. The window comes last, after the locale, card hook,
    // wiring and state folder it works with.
    void SetUp() override
    {
        // Expected texts such as -$4.00 and dates with the month first depend on this locale,
        // whatever the machine's own settings are.
        TLocaleService::PinForTests(TPinnedLocale::US);
        Cards.PicturePrefix = QStringLiteral("card_sendcheck_");
        Cards.Install();
        // The review's parts as the program fills them.
        WireReviewForTest();
        ResetReviewRuleStateForTests();
        OverrideFolderForTests(TFolder::RoamingAppData, StateDir.path());
        Window = std::make_unique<TfReviewTransactions>();
        Window->SetHost(&Host);
    }
    // The window goes first, since it was given pointers to the host and the tables and works
    // through the wiring undone below. Calling this with the window already gone is fine: reset on
    // an empty pointer does nothing.
    void TearDown() override
    {
        Window.reset();
        SetCardAnswerHook({});
        UnwireReviewForTest();
        ResetReviewRuleStateForTests();
        ResetFolderOverrides();
        TLocaleService::Reset();
    }
    // Needs the statement's rows in place beforehand. The assertion inside leaves this helper and
    // not the calling test, so after a failed exposure the test body still runs on.
    void Open()
    {
        Window->SetTables(Stmt.Tables());
        Window->FormShow();
        Window->FormActivate();
        if (!Window->isVisible())
            Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        // Forgets cards raised while the window opened, so that later comparisons of Shown see
        // just the cards of the send.
        Cards.Shown.clear();
    }
    // A statement whose service check says validation with this summary, lines 100.00 and -40.00.
    void Statement(const char *validation, const char *summary)
    {
        AddTask(*Stmt.Task, QStringLiteral("U-1"),
                {{"VALIDATION", QString::fromLatin1(validation)},
                 {"VALIDATION_SUMMARY", QString::fromLatin1(summary)},
                 {"CREDITS_TOTAL", QStringLiteral("100.00")},
                 {"DEBITS_TOTAL", QStringLiteral("40.00")},
                 {"TRANSACTIONS_DATED_FROM", QStringLiteral("02/01/2026")},
                 {"TRANSACTIONS_DATED_TO", QStringLiteral("02/28/2026")}});
        // Makes the added row the current one, which is the row the review reads its totals and
        // dates from.
        Stmt.Task->First();
        // The lines add up to the same 100.00 and 40.00 as the two totals above, debits being
        // stored there without their sign. A disagreement with the bank can thus come from the
        // summary text alone.
        FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "COFFEEHOUSE 12", "-40.00"}});
    }
    // Record numbers start at 1. The call moves the table's cursor to that line and leaves it
    // there, so tests that care about the current line call First() afterwards.
    QString KeyOfLine(int recNo)
    {
        Stmt.Lines->SetRecNo(recNo);
        return TReviewModel::LineKey(*Stmt.Lines);
    }

    QTemporaryDir StateDir;
    TFakeReviewHost Host;
    TReviewStatement Stmt;
    TCardScript Cards;
    // Declared last and so destroyed first, before the tables, host and folder it uses.
    std::unique_ptr<TfReviewTransactions> Window;
};

const char *kMatching = "Deposits: Original $100.00 / Extracted $100.00 (matched); Debits: Original $40.00 / Extracted $40.00 (matched)";
// The bank's debits are 55.00 and the list's 40.00, a gap of 15.00; the deposits agree.
const char *kDebitsOff = "Deposits: Original $100.00 / Extracted $100.00 (matched); Debits: Original $55.00 / Extracted $40.00 (mismatch)";

// Each row shows exactly one card: the ready card when the totals agree or there are none, the
// totals card when they differ. An accepted totals card is not followed by the ready card.
TEST_F(ReadyToSendChecks, TheTotalsDecideBetweenTheReadyCardAndTheHeldSend)
{
    struct Case
    {
        const char *Name;
        const char *Validation;
        const char *Summary;
        // Empty means no scripted answer, so the card falls to its default, which stops the send.
        QHash<QString, int> Answers;
        QString Card;      // the card the user sees
        bool Stops;
    };
    // Code 102 lets the ready card pass and 6 lets the totals card pass. Each is paired with a row
    // without an answer, so both outcomes of both cards are covered; the last row has an empty
    // summary and still reaches the ready card.
    const Case cases[] = {
        {"matching totals, sent at the ready card", "Passed", kMatching, {{kReady, 102}}, kReady, false},
        {"matching totals, back to the review", "Passed", kMatching, {}, kReady, true},
        {"debits off, send anyway", "Failed", kDebitsOff, {{kTotals, 6}}, kTotals, false},
        {"debits off, review", "Failed", kDebitsOff, {}, kTotals, true},
        {"no bank totals: the ready card, with its note", "Unchecked", "", {{kReady, 102}}, kReady, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // The test framework has already run SetUp before the body, so each turn first undoes the
        // earlier setup and then builds a new one.
        TearDown();
        SetUp();
        // Replaced while no window holds the old tables: the last window is gone and the new one
        // gets its tables in Open.
        Stmt = TReviewStatement();
        Statement(c.Validation, c.Summary);
        Open();
        // Cards outlives the turn, so this assignment also wipes the previous row's answers.
        // Without it the second row would inherit code 102 and not stop.
        Cards.Answers = c.Answers;
        EXPECT_EQ(ConfirmAccountsAtSend(*Window, 0), c.Stops);
        EXPECT_EQ(Cards.Shown, QStringList{c.Card});
        Window.reset();
    }
}

// Follows the gap between 55.00 and 40.00 from the summary text into the window's model and on to
// the info box's hook, which must give the same verdict as the card.
TEST_F(ReadyToSendChecks, TheTotalsCardNamesTheLinesThatMayExplainTheGap)
{
    Statement("Failed", kDebitsOff);
    Open();
    // No answer is scripted, so the totals card takes its default and the call reports a stop.
    EXPECT_TRUE(AskReadyToSendCards(*Window, 15));
    EXPECT_EQ(Cards.Count(kTotals), 1);
    // The proof's gap context reached the model: the totals of the list are off the bank.
    EXPECT_TRUE(Window->Model().Gap.Readable);
    EXPECT_TRUE(Window->Model().GapLines.Off);
    // The info box takes the same answer.
    ASSERT_TRUE(ReviewExtensions().TotalsOffTheBank);
    EXPECT_EQ(ReviewExtensions().TotalsOffTheBank(*Window), TBankTotalsCheck::Differ);
}

// The info box's pill says what the send check says of the whole statement: a card statement whose
// printed totals fit the list crossed matches, and a statement off only in its closing balance does
// not match.
TEST_F(ReadyToSendChecks, TheInfoBoxVerdictIsTheWholeStatementAnswer)
{
    // In the first row the bank's 40.00 and 100.00 equal the list's 100.00 and 40.00 once swapped,
    // so a card statement matches although validation failed. In the second, 1,000.00 plus the
    // list's 100.00 - 40.00 gives 1,060.00 against a printed 1,100.00, and that alone makes it
    // differ.
    struct Case
    {
        const char *Name;
        bool Card;
        const char *Validation;
        const char *Summary;
        const char *Verdict;
        bool CardShown;   // the send's totals card
    } cases[] = {
        {"card totals fit crossed", true, "Failed",
         "Deposits: Original $40.00 / Extracted $100.00 (mismatch); Debits: Original $100.00 / Extracted $40.00 (mismatch)",
         "Totals match the bank", false},
        {"only the closing balance is off", false, "Failed",
         "Deposits: none; Debits: none; Balance: $1,000.00 + list = $1,060.00, statement says $1,100.00",
         "Totals do not match the bank", true},
        {"totals that match", false, "Passed", kMatching, "Totals match the bank", false},
        {"no bank totals", false, "Unchecked", "", "No bank totals to check", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        Stmt = TReviewStatement();
        // The host is not rebuilt by SetUp, so No has to be written as well; otherwise the Yes of
        // the first row would carry over to the bank statements.
        Host.Card = c.Card ? QStringLiteral("Yes") : QStringLiteral("No");
        Statement(c.Validation, c.Summary);
        Open();
        ASSERT_NE(Window->FInfoBox, nullptr);
        // The callback answers true whatever it is asked, which keeps the measuring of text on
        // this machine out of the verdict.
        const TInfoBoxFace face = BuildInfoFace(Window->FInfoBox->Input, [](const QString &, int) { return true; }, 200);
        EXPECT_EQ(face.Verdict.Text.toStdString(), c.Verdict);
        Window->FInfoBox->SetCollapsed(false);
        // Lets the expanded box lay itself out and paint before its picture is taken.
        QApplication::processEvents();
        // The distance of c from the start of the array is the row's index, so the pictures are
        // numbered 0 to 3. This works because the loop takes c by reference.
        RenderWidgetToPng(Window->FInfoBox, ArtifactPng(QStringLiteral("review_ui"),
                                                        QStringLiteral("info_verdict_%1").arg(&c - cases)));
        // The returned stop flag is left aside here; what counts is whether the totals card came
        // up, since rows without it end at another card.
        AskReadyToSendCards(*Window, 0);
        EXPECT_EQ(Cards.Count(kTotals), c.CardShown ? 1 : 0) << Cards.Shown.join('|').toStdString();
        Window.reset();
    }
}

// Ten ticked lines and one unticked line carry an impossible date. The helper's list is checked
// first, then the whole send, which must stop at the date card and move to the first bad line.
TEST_F(ReadyToSendChecks, UnreadableDatesStopTheSendAndTheFirstLineIsShown)
{
    AddTask(*Stmt.Task, QStringLiteral("U-1"), {{"VALIDATION", QStringLiteral("Passed")}, {"VALIDATION_SUMMARY", QString::fromLatin1(kMatching)}});
    Stmt.Task->First();
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}});
    // Ten is more than the card lists: eight rows are written out and a ninth says "and 2 more",
    // 10 - 8 = 2.
    for (int i = 0; i < 10; ++i)
        AddLine(*Stmt.Lines, {"13/45/2026", "BAD DATE", "-4.00"});
    // The false leaves the line unticked, so it is outside the send and must not raise the count
    // to 11.
    AddLine(*Stmt.Lines, {"13/45/2026", "UNTICKED BAD DATE", "-1.00", false});
    Stmt.Lines->First();
    Open();
    ASSERT_GT(Window->Totals().DateBad, 0);

    QString list, first;
    EXPECT_EQ(BadDateLines(*Stmt.Lines, list, first), 10) << "the unticked bad line is left out";
    const QStringList rows = list.split(QStringLiteral("\r\n"));
    ASSERT_EQ(rows.size(), 9);
    // The text is compared as UTF-8 bytes, so the build must encode the dots of this plain literal
    // as UTF-8 too.
    EXPECT_EQ(rows.first().toStdString(), "13/45/2026   \u00B7   BAD DATE   \u00B7   -$4.00");
    EXPECT_EQ(rows.last(), QStringLiteral("and 2 more"));
    // Record 1 is the good deposit, so the first bad line is record 2.
    EXPECT_EQ(first, KeyOfLine(2));

    // KeyOfLine left the cursor on the bad line. Going back to the deposit makes the last check
    // prove that the send itself moved it.
    Stmt.Lines->First();
    EXPECT_TRUE(ConfirmAccountsAtSend(*Window, 15));
    // The date card stands alone: neither the totals nor the ready card is reached while a ticked
    // line has a bad date.
    EXPECT_EQ(Cards.Shown, QStringList{QStringLiteral("Fix the dates of 10 lines first")});
    EXPECT_EQ(TReviewModel::LineKey(*Stmt.Lines), first) << "the first bad line is the current one";
}

// Sends the same statement twice, first with the card's default and then with its second button,
// and checks that the doubt card is the one card shown both times.
TEST_F(ReadyToSendChecks, ALineInDoubtAsksOnceAndSendAsItIsSkipsTheReadyCard)
{
    Statement("Passed", kMatching);
    Open();
    const QString key = KeyOfLine(2);
    // The doubt is written straight into the shared rule state, so no rule has to run. SetUp and
    // TearDown empty that state, which keeps the note out of other tests.
    TRuleCheckNotes &notes = ReviewRuleState().Notes;
    notes.Inside.insert(key, true);
    // The parts are split by the character U+0001: the kind of doubt, the rule, the word it was
    // found in and the account now set.
    notes.Why.insert(key, QStringLiteral("I\u0001COFFEE\u0001COFFEEHOUSE\u0001Meals"));
    const QString title = QStringLiteral("Please check this account");

    // Show me: the send stops on that line.
    Stmt.Lines->First();
    EXPECT_TRUE(ConfirmAccountsAtSend(*Window, 0));
    EXPECT_EQ(Cards.Shown, QStringList{title});
    EXPECT_EQ(TReviewModel::LineKey(*Stmt.Lines), key);

    // Send as it is (the card's second button): no ready card after it.
    Cards.Shown.clear();
    Cards.Answers = {{title, 101}};
    EXPECT_FALSE(ConfirmAccountsAtSend(*Window, 0));
    // The totals match, so the ready card would be due here; the answer to the doubt card takes
    // its place.
    EXPECT_EQ(Cards.Shown, QStringList{title});
}

// Checks singular and plural wording, and that the sentence about waiting appears for 15 and is
// absent for 0.
TEST(SendCheckTexts, DateRuleAndSubtitleTexts)
{
    const TDateCardTexts one = BadDateTexts(1, 0);
    EXPECT_EQ(one.Title, QStringLiteral("Fix the date of one line first"));
    EXPECT_EQ(one.BoxCaption, QStringLiteral("Line to fix"));
    EXPECT_FALSE(one.Further.contains(QStringLiteral("Vizi Duviz")));
    const TDateCardTexts ten = BadDateTexts(10, 15);
    EXPECT_EQ(ten.Title, QStringLiteral("Fix the dates of 10 lines first"));
    EXPECT_TRUE(ten.Further.endsWith(QStringLiteral("Vizi Duviz waits for you on this statement.")));
    EXPECT_EQ(ten.Progress, QStringLiteral("Not sent yet: 10 lines have dates that do not exist. Fix the dates or delete the lines, "
                                           "then click Continue."));

    const TRuleDoubtTexts inside = RuleDoubtTexts(1, QStringLiteral("I\u0001COFFEE\u0001COFFEEHOUSE\u0001Meals"));
    EXPECT_EQ(inside.Body, QStringLiteral("The rule COFFEE was found inside the word COFFEEHOUSE, so this line may not be for COFFEE. "
                                          "If the account is right, click Send as it is. To change it, click Show me."));
    // A chip is written as label, value, extra and style with bars between. Meals has no extra,
    // and the empty third place keeps hi in the fourth.
    EXPECT_EQ(inside.Chips, (QStringList{QStringLiteral("Rule|COFFEE"), QStringLiteral("Inside the word|COFFEEHOUSE"),
                                         QStringLiteral("Account now|Meals||hi")}));
    // Kind R carries two rules, each followed by its account: the one used and the one that fits
    // as well.
    const TRuleDoubtTexts rival = RuleDoubtTexts(1, QStringLiteral("R\u0001SHELL\u0001Fuel\u0001SHELL OIL\u0001Repairs"));
    EXPECT_EQ(rival.Chips, (QStringList{QStringLiteral("Rule used|SHELL|Fuel|hi"), QStringLiteral("Also fits|SHELL OIL|Repairs|mute")}));
    // With several lines the card speaks of their number alone, so a reason cut short after the
    // rule is enough and no chips are made.
    const TRuleDoubtTexts many = RuleDoubtTexts(3, QStringLiteral("I\u0001A"));
    EXPECT_EQ(many.Title, QStringLiteral("Please check 3 accounts"));
    EXPECT_TRUE(many.Chips.isEmpty());
    EXPECT_EQ(many.BoxCaption, QStringLiteral("Lines to check"));

    EXPECT_EQ(RuleDoubtSubtitle(QStringLiteral("1 line is already in QuickBooks. Nothing more has been sent."), 0),
              QStringLiteral("1 line is already in QuickBooks. Nothing more has been sent."));
    // This text has no full stop, so one is put in before the waiting sentence. The text above has
    // its own and, with 0, comes back unchanged.
    EXPECT_EQ(RuleDoubtSubtitle(QStringLiteral("Nothing has been sent to QuickBooks"), 15),
              QStringLiteral("Nothing has been sent to QuickBooks. Vizi Duviz waits for you on this statement."));
}

// Builds three parts, one for each heading of the plan: the first ticked part, a further ticked
// part, and one left out. The texts are then made once with room for each row and once without.
TEST(SendCheckTexts, ThePlanCardGroupsThePartsAndCutsALongDestination)
{
    TAcctState state;
    state.Labels = {QStringLiteral("Checking ending 1234"), QStringLiteral("Savings ending 5678"), QStringLiteral("Visa ending 9999")};
    std::vector<TPart> parts(3);
    // Accts holds positions in Labels, so 0 gives the "ending 1234" of the first row.
    parts[0].Accts = {0};
    parts[0].Dest = QStringLiteral("Checking");
    parts[0].Ticked = true;
    parts[0].Lines = 5;
    // Four of five ticked reads "4 of 5 lines"; the savings part, one of one, reads just "1 line".
    parts[0].TickLines = 4;
    parts[1].Accts = {1};
    parts[1].Dest = QStringLiteral("Savings & Reserve");
    parts[1].Ticked = true;
    parts[1].NewAcct = true;
    parts[1].Lines = 1;
    parts[1].TickLines = 1;
    parts[2].Accts = {2};
    parts[2].Dest = QStringLiteral("Harbor Visa 9999");
    parts[2].Kind = akCreditCard;
    parts[2].Lines = 3;

    // Every row fits: the kinds show.
    TSplitPlanTexts wide = SplitPlanTexts(parts, state, false, [](const QString &) { return true; });
    EXPECT_EQ(wide.Title, QStringLiteral("Each account goes to its own QuickBooks account"));
    EXPECT_TRUE(wide.Body.endsWith(QStringLiteral("Tavrel sends the lines under Sent now first. Then it sends the next account the same "
                                                  "way, with the lines you ticked, in this same send. The account you left out waits in "
                                                  "the Processing Center, ready to send later.")));
    // The details are rich text, so the ampersand in the destination must arrive escaped, as
    // &#38;.
    EXPECT_EQ(wide.Details,
              QStringLiteral("<font color=\"#262626\"><b>Sent now</b><br>4 of 5 lines&nbsp; \u00B7 &nbsp;ending 1234&nbsp; \u2192 "
                             "&nbsp;Checking, bank account<br><br><b>Sent right after, in this send</b><br>1 line&nbsp; \u00B7 "
                             "&nbsp;ending 5678&nbsp; \u2192 &nbsp;Savings &#38; Reserve, bank account, new<br><br><b>Waits in the "
                             "Processing Center</b><br>3 lines&nbsp; \u00B7 &nbsp;ending 9999&nbsp; \u2192 &nbsp;Harbor Visa 9999, "
                             "credit card</font>"));

    // Rows measured by length: the kinds no longer fit every row, and a long destination is cut.
    parts[2].Dest = QStringLiteral("Harbor Visa Business Rewards Platinum 9999");
    const auto fits = [](const QString &row) { return row.size() < 90; };
    TSplitPlanTexts narrow = SplitPlanTexts(parts, state, true, fits);
    EXPECT_EQ(narrow.Title, QStringLiteral("The cards go to different QuickBooks accounts"));
    // One row too long takes the kinds away from the short rows as well, so the rows stay alike.
    EXPECT_FALSE(narrow.Details.contains(QStringLiteral("bank account")));
    // The ellipsis stands right before the closing tag because the shortened destination ends the
    // last row.
    EXPECT_TRUE(narrow.Details.contains(QStringLiteral("\u2026</font>")));
    EXPECT_FALSE(narrow.Details.contains(QStringLiteral("Platinum 9999")));
}

} // namespace

// The bank's mismatch is the same in all rows; the account type and the accounts note choose the
// card's title. A sweep line leaves the title as it is.
TEST_F(ReadyToSendChecks, TheTotalsCardTakesTheFormOfTheStatement)
{
    struct Case
    {
        const char *Name;
        const char *Type;
        const char *Note;
        const char *SweepLine;   // a third line's description, or none
        QString Title;
        const char *Picture;     // the card's picture prefix
    };
    const Case cases[] = {
        {"a checking account", "Checking", "", nullptr, kTotals, "card_sendcheck_"},
        {"two bank accounts noted", "Checking", "2 accounts: Checking ending 1234; Savings ending 5678", nullptr,
         QStringLiteral("This statement holds 2 bank accounts"), "card_sendcheck_"},
        {"one bill of two cards noted", "Credit Card", "2 cards: Visa ending 1111; Visa ending 2222", nullptr,
         QStringLiteral("This statement holds 2 cards"), "card_sendcheck_"},
        {"an investment account", "Brokerage", "", nullptr, QStringLiteral("This is an investment account"), "card_sendcheck_"},
        {"an investment account with a sweep line", "Brokerage", "", "BANK DEPOSIT PROGRAM AUTOMATIC INVESTMENT",
         QStringLiteral("This is an investment account"), "card_sendcheck_sweep_"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        // Has to follow SetUp, which sets the common prefix again. The sweep row's own prefix
        // keeps its picture apart from that of the plain investment row.
        Cards.PicturePrefix = QString::fromLatin1(c.Picture);
        Stmt = TReviewStatement();
        AddTask(*Stmt.Task, QStringLiteral("U-1"),
                {{"VALIDATION", QStringLiteral("Failed")},
                 {"VALIDATION_SUMMARY", QString::fromLatin1(kDebitsOff)},
                 {"ACCOUNT_TYPE", QString::fromLatin1(c.Type)},
                 {"ACCOUNTS_NOTE", QString::fromLatin1(c.Note)},
                 {"BANK", QStringLiteral("Harbor Securities")},
                 {"CREDITS_TOTAL", QStringLiteral("100.00")},
                 {"DEBITS_TOTAL", QStringLiteral("55.00")},
                 {"TRANSACTIONS_DATED_FROM", QStringLiteral("02/01/2026")},
                 {"TRANSACTIONS_DATED_TO", QStringLiteral("02/28/2026")}});
        Stmt.Task->First();
        FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "COFFEEHOUSE 12", "-40.00"}});
        // The 15.00 is just the gap between the bank's 55.00 and the list's 40.00. The summary
        // text is fixed, so the totals card still comes up.
        if (c.SweepLine)
            AddLine(*Stmt.Lines, {"02/05/2026", c.SweepLine, "-15.00"});
        Stmt.Lines->First();
        Open();
        EXPECT_TRUE(AskReadyToSendCards(*Window, 0)) << "Review is the card's default";
        EXPECT_EQ(Cards.Shown, QStringList{c.Title});
        Window.reset();
    }
}

// A date can have a valid form and still not exist. The totals match, so the date alone must stop
// the send, with the wording for one line.
TEST_F(ReadyToSendChecks, OneUnreadableDateNamesItsLine)
{
    AddTask(*Stmt.Task, QStringLiteral("U-1"), {{"VALIDATION", QStringLiteral("Passed")}, {"VALIDATION_SUMMARY", QString::fromLatin1(kMatching)}});
    Stmt.Task->First();
    // February has no 30th day, while the month and day are each within their usual range.
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/30/2026", "COFFEEHOUSE 12", "-40.00"}});
    Open();
    const QString bad = KeyOfLine(2);
    Stmt.Lines->First();
    EXPECT_TRUE(ConfirmAccountsAtSend(*Window, 0));
    EXPECT_EQ(Cards.Shown, QStringList{QStringLiteral("Fix the date of one line first")});
    EXPECT_EQ(TReviewModel::LineKey(*Stmt.Lines), bad);
}
