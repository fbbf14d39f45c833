// The suggestion board offscreen, without a service: the list's keys, a row ticked on "Won't
// create a rule" staying until the list is rebuilt, edits in the detail panel ticking an item, one
// upload for a burst of changes, and the pictures of the board's states.

#include "SmartItemsFixture.h"

#include "Artifacts.h"

#include "smart/uSmartBoard.h"
#include "smart/uSmartCategorize.h"
#include "smart/uSmartDetail.h"

#include "platform/uMainThread.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardLabels.h"
#include "ui/uCardWidgets.h"
#include "ui/uResultCard.h"
#include "ui/uPickBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The items below refer to these lines by key. The first two belong to one payee and add up to
// 42.50 + 17.25 = 59.75, and the fifth has characters that would be markup if they were not
// escaped.
QList<TSmartRow> BoardLines()
{
    return {SmartLine("r1", "POS STAPLES 0042 PORTLAND", "-42.50", 'D'),
            SmartLine("r2", "POS STAPLES 0042 PORTLAND", "-17.25", 'D'),
            SmartLine("r3", "ACH DEPOSIT CLIENT NORTHWIND", "1250.00", 'P'),
            SmartLine("r4", "SHELL OIL 5533", "-60.00", 'D'),
            SmartLine("r5", "PAYPAL *ACME & SONS <WEB>", "-99.00", 'D'),
            SmartLine("r6", "RENT FOR MARCH PINE PLAZA", "-2000.00", 'D', false)};
}

// The ids run from 1 to 5 in list order, so the item at position n has the id n + 1. The tests
// select by position but find uploaded entries by id. Staples is complete and of high confidence,
// Shell has an alternative but no account, and Pine Plaza points at an existing rule.
QJsonArray BoardItems()
{
    return {SmartItemJson(1, "Staples", {{"ACCOUNT", "Office Supplies"}, {"KEYWORD", "STAPLES"}, {"SOURCE", "FIRM"},
                                         {"CONFIDENCE", "H"}, {"ROWS_JSON", R"(["r1","r2"])"}, {"N_ROWS", 2},
                                         {"TOTAL_ABS", "59.75"}, {"REASON", "Your firm posts Staples to Office Supplies."}}),
            SmartItemJson(2, "Northwind", {{"SIDE", "P"}, {"NEW_NAME", "Consulting Income"}, {"NEW_TYPE", "Income"},
                                           {"KEYWORD", "NORTHWIND"}, {"SOURCE", "AI"}, {"CONFIDENCE", "M"},
                                           {"ROWS_JSON", R"(["r3"])"}, {"N_ROWS", 1}, {"TOTAL_ABS", 1250}}),
            SmartItemJson(3, "Shell", {{"KEYWORD", "SHELL"}, {"SOURCE", "SHARED"}, {"ROWS_JSON", R"(["r4"])"}, {"N_ROWS", 1}, {"TOTAL_ABS", 60},
                                       {"REASON", "Not sure what this is."}, {"ALT_STATE", "D"}, {"ALT_ACCOUNT", "Auto:Fuel"},
                                       {"ALT_REASON", "Fuel stations."}}),
            SmartItemJson(4, "Acme & Sons <Web>", {{"ACCOUNT", "Meals"}, {"KEYWORD", "ACME"}, {"ENTITY", "Acme & Sons"},
                                                  {"SOURCE", "SHARED"}, {"CONFIDENCE", "L"}, {"ROWS_JSON", R"(["r5"])"},
                                                  {"N_ROWS", 1}, {"TOTAL_ABS", 99}, {"ALT_STATE", "A"}}),
            SmartItemJson(5, "Pine Plaza", {{"ACCOUNT", "Rent"}, {"SOURCE", "RULE"}, {"CONFIDENCE", "H"},
                                            {"ROWS_JSON", R"(["r6"])"}, {"N_ROWS", 1}, {"TOTAL_ABS", 2000},
                                            {"CURRENT_ACCOUNT", "Meals"}, {"CURRENT_TABLE", "TV_DEBIT_RULES"},
                                            {"CURRENT_RULE_ID", 9}})};
}

// Runs the board without any service: the session, chart and names are written straight into the
// window, and the upload is replaced by a function that records it. What remains real is the
// window, its save timer and the board's own logic.
class SmartBoardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        W.reset(TfSmart::CreateFor(21, "Harbor Cafe", "Chase 4411, March 2026", BoardLines(), false, skSmart));
        W->FSession = "S-board";
        W->FChart = {{"Office Supplies", "Expense", true}, {"Rent", "Expense", true}, {"Sales", "Income", true},
                     {"Auto:Fuel", "Expense", true},     {"Meals", "Expense", true}};
        // The names are derived from the chart, so this has to follow the line that fills it and
        // be repeated by anyone who changes the chart.
        W->FChartNames = SmartChartNames(W->FChart);
        W->FNames = {{"Staples Inc", 'V'}, {"Northwind Traders", 'C'}};
        W->FNamesOK = true;
        // Takes the place of the upload. It counts every attempt, also one that fails, and keeps
        // the last body, so a test can check a retry by its number and its content. It fails
        // whenever a test has put a text into SaveError.
        Board().SaveDecisions = [this](const QString &, const QJsonArray &body, QString &error) {
            ++Uploads;
            LastBody = body;
            error = SaveError;
            return SaveError.isEmpty();
        };
        // The board is shown after the chart, the names and the replaced upload are in place,
        // since reading the items may already tick some of them.
        ShowSmartBoardFor(*W, SmartSession(BoardItems()));
        W->show();
        // Key presses and visibility checks need a window that is really on screen, so the setup
        // fails here instead of letting later checks fail for an unclear reason.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    }
    void TearDown() override
    {
        // A pending save must not fire while the window is taken down, because the replaced upload
        // writes into this fixture.
        W->FSaveTimer->Stop();
        // The hooks set by tests hold references to local variables of the test body, which are
        // gone by now, so the hook is removed before the window is destroyed.
        SetCardAnswerHook({});
        W.reset();
    }
    TSmartBoard &Board() { return SmartBoardOf(*W); }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(Board().FGrid, Qt::Key(key), mods); }
    void Snap(const QString &name)
    {
        // Pending layout and paint work is done first, so that the picture shows the state just
        // set. The check is only that the picture could be written; it is not compared with an
        // earlier one.
        QCoreApplication::processEvents();
        EXPECT_TRUE(RenderWidgetToPng(W.get(), ArtifactPng(QStringLiteral("smart"), name)));
    }

    std::unique_ptr<TfSmart> W;
    int Uploads = 0;
    QJsonArray LastBody;
    QString SaveError;   // the next saves fail with it when set
};

} // namespace

TEST_F(SmartBoardTest, KeysTickUntickAndMove)
{
    TSmartBoard &b = Board();
    ASSERT_EQ(W->FPage, spBoard);
    EXPECT_EQ(b.M.FFilter, 0);
    EXPECT_EQ(b.M.FView.size(), 4);   // Pine Plaza is under "Your existing rules" only
    EXPECT_TRUE(b.M.Items.Items[0].Ticked()) << "high confidence, clean: ticked when read";
    Snap("board_all");
    b.FGrid->setFocus();
    EXPECT_EQ(b.M.FCur, 0);
    // Space turns the tick of the current row around, while A only sets it and Shift+S only clears
    // it. That is why the test goes through off, on and off again.
    Key(Qt::Key_Space);
    EXPECT_FALSE(b.M.Items.Items[0].Ticked());
    Key(Qt::Key_A);
    EXPECT_TRUE(b.M.Items.Items[0].Ticked());
    Key(Qt::Key_S, Qt::ShiftModifier);
    EXPECT_FALSE(b.M.Items.Items[0].Ticked());
    Key(Qt::Key_Down);
    EXPECT_EQ(b.M.FCur, 1);
    // Ticking everything skips what cannot become a rule: of the four rows in view, Shell lacks an
    // account, so three are accepted and the foot text explains the one left.
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(b.M.AcceptedCount(), 3);   // Shell has no account
    EXPECT_EQ(b.M.FTickNote, "1 row still needs an account or a keyword: it stays unticked.");
    EXPECT_TRUE(b.FFootText->text().endsWith(b.M.FTickNote));
    Snap("board_tick_note");
    Key(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(b.M.AcceptedCount(), 0);
    // a refused tick makes the item current and goes to its account box
    Key(Qt::Key_Down);
    // The cursor was on row 1 and moved down once, so it stands on Shell, the row that has no
    // account.
    ASSERT_EQ(b.M.FCur, 2);
    Key(Qt::Key_Space);
    EXPECT_FALSE(b.M.Items.Items[2].Ticked());
    EXPECT_EQ(b.FDetail->FDWarn->text(), "Pick the account to post to.");
    // The refused tick has led the user to the account box. Its list is closed here so that no
    // popup outlives the test.
    b.FDetail->FDAcc->CloseUp();
}

TEST_F(SmartBoardTest, ARowTickedOnWontStaysUntilTheListIsRebuilt)
{
    TSmartBoard &b = Board();
    b.SetTab(2);
    const int shown = int(b.M.FView.size());
    const int first = b.M.FView.first();
    b.SetItemTick(first, true);
    EXPECT_TRUE(b.M.Items.Items[first].Ticked());
    EXPECT_EQ(b.M.FView.size(), shown) << "the row stays on the tab";
    // The view and the count are allowed to differ: the row stays where the user ticked it, but
    // the tab's number already goes down by one.
    EXPECT_EQ(b.M.FTabCount[2], shown - 1);
    // Leaving the tab and coming back rebuilds its list, and only then does the ticked row
    // disappear from it.
    b.SetTab(1);
    b.SetTab(2);
    EXPECT_EQ(b.M.FView.size(), shown - 1);
    b.SetTab(kTabExisting);
    EXPECT_TRUE(b.M.Compare());
    Snap("board_existing_rules");
    b.FSearch->setText("nowhere at all");
    // The search is applied by a direct call, so the check does not depend on when typing would
    // set it off.
    b.ApplySearch();
    EXPECT_TRUE(b.FEmpty->isVisible());
    EXPECT_TRUE(b.FEmpty->text().startsWith("Nothing in this list matches \"nowhere at all\"."));
    Snap("board_no_match");
    b.ClearSearchQuietly();
    b.FSearch->setText("fuel");
    b.ApplySearch();
    // The word is found only in Shell's alternative account and its reason. Shell is not under the
    // existing rules, so the board leaves that tab for the first one, where position 2 is the
    // single match.
    EXPECT_EQ(b.M.FFilter, 0) << "the search moved to the tab with matches";
    EXPECT_EQ(b.M.FView, (QList<int>{2}));
}

TEST_F(SmartBoardTest, EditsTickAndABurstIsUploadedOnce)
{
    TSmartBoard &b = Board();
    TSmartDetailPanel &d = *b.FDetail;
    b.SelectItem(2);   // Shell: no account yet
    EXPECT_EQ(d.FAltLink->text(), "Use AI's suggestion");
    Snap("board_detail_alternative");
    d.UseAlternativeClick();
    TSmartItem &shell = b.M.Items.Items[2];
    EXPECT_TRUE(shell.UsingAlt);
    EXPECT_EQ(shell.FinAccount, "Auto:Fuel") << "the final account was the (empty) suggestion's: it follows";
    EXPECT_EQ(shell.Decision, QChar('A')) << "nothing blocks it now";
    EXPECT_EQ(d.FAltLink->text(), "Use common practice");
    // The same link works in both directions. Going back restores the empty account of the
    // suggestion, so the next edit starts from an item without one.
    d.UseAlternativeClick();
    EXPECT_FALSE(shell.UsingAlt);
    EXPECT_EQ(shell.FinAccount, "");
    // Setting the value in code does not count as the user's choice here, so the test sends the
    // Picked signal itself. The panel then looks the text up in the chart without regard to case,
    // which is why no new account is made of it.
    d.FDAcc->SetValue("auto:fuel", false);
    emit d.FDAcc->Picked(d.FDAcc);
    EXPECT_EQ(shell.FinAccount, "Auto:Fuel") << "the chart's spelling";
    EXPECT_FALSE(shell.FinIsNew);
    // An account picked by hand is recorded as C, a changed suggestion, while taking the offered
    // alternative above was recorded as A.
    EXPECT_EQ(shell.Decision, QChar('C'));
    d.FDKw->setText("SHELL OIL");
    // Two edits in a row, faster than the timer, make the burst. The second keyword has two
    // letters and brings a warning, but the warning does not hold back the upload.
    d.FDKw->setText("SH");
    EXPECT_EQ(d.FDWarn->text(), "A keyword this short turns up in other bank lines by chance. Words only this payee has "
                                "are safer.");
    EXPECT_TRUE(W->FSaveTimer->Enabled());
    // Nothing has been sent yet: each change only leaves the timer running, and the upload comes
    // when it fires.
    EXPECT_EQ(Uploads, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Uploads > 0; }, 5000));
    EXPECT_EQ(Uploads, 1);
    QString shellKeyword;
    // The body is searched by id, because Shell is at position 2 in the list but has the id 3.
    for (const QJsonValue &v : LastBody)
        if (v["id"].toInt() == 3)
            shellKeyword = v["final"]["keyword"].toString();
    EXPECT_EQ(shellKeyword, "SH") << "the burst's last state";
    EXPECT_FALSE(W->FSaveTimer->Enabled());
    b.SelectItem(1);   // Northwind: a new income account
    // The type box is shown for an account that does not exist yet, and it starts with the type
    // the suggestion came with.
    EXPECT_TRUE(d.FDType->isVisible());
    EXPECT_EQ(d.FDType->Text(), "Income");
    Snap("board_detail_new_account");
    b.SetTab(kTabExisting);
    Snap("board_detail_compare");
    EXPECT_EQ(d.FBAccept->text(), "Change this rule");
}

// A save from the timer that fails says nothing and keeps the decisions for the next save; the
// window's close saves them once more and, when that fails too, tells the user.
TEST_F(SmartBoardTest, AFailedTimerSaveIsSilentAndTheCloseTriesAgain)
{
    QStringList cards;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        cards << card.Title;
        EXPECT_EQ(card.Window->parentWidget(), W.get()) << "told by the closing window itself";
        return 1;
    });
    TSmartBoard &b = Board();
    // The text is set before the tick, so that the upload started by the timer is the first one to
    // fail.
    SaveError = "Tavrel's server is busy.";
    b.SetItemTick(1, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Uploads > 0; }, 5000));
    EXPECT_TRUE(cards.isEmpty());
    // The item stays marked as unsaved after the failure. That mark is what brings it into the
    // next upload.
    EXPECT_TRUE(b.M.Items.Items[1].Dirty);
    b.SetItemTick(3, true);   // a new change starts the timer again
    EXPECT_TRUE(W->FSaveTimer->Enabled());
    // The window is closed before the timer started by the second change can fire, so the second
    // upload is the one made by the close.
    W->done(QDialog::Rejected);
    EXPECT_EQ(Uploads, 2);
    EXPECT_EQ(cards, QStringList{"Your latest choices were not saved"});
    QStringList sent;
    for (const QJsonValue &v : LastBody)
        sent << QString::number(v["id"].toInt());
    // Positions 1 and 3 have the ids 2 and 4. The last body has both: the choice whose first
    // upload failed and the one made after it.
    EXPECT_TRUE(sent.contains("2") && sent.contains("4")) << sent.join(',').toStdString();
}

// "Create the rules" with a ticked item that lacks its keyword, hidden by the search: the card says
// what to change, the item comes into view and is current, and nothing is saved or applied.
TEST_F(SmartBoardTest, ApplyStopsAtTheFirstTickedItemThatNeedsAChange)
{
    QStringList cards, texts;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        cards << card.Title;
        // The text of the card is found by its object name, and a card without such a label simply
        // adds no text.
        if (const auto *body = card.Window->findChild<TCardLabel *>(QStringLiteral("CardText")))
            texts << body->Caption();
        EXPECT_EQ(card.Window->parentWidget(), W.get()) << "the card belongs to the Smart window, not to one behind it";
        // The card is drawn from inside the hook, so its styles are applied first; otherwise the
        // picture could show it unstyled.
        card.Window->ensurePolished();
        EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("smart"), CardPictureName(QStringLiteral("card_"), card.Title))));
        return 1;
    });
    TSmartBoard &b = Board();
    ASSERT_TRUE(b.M.Items.Items[0].Ticked());
    b.SelectItem(0);   // Staples
    // Emptying the keyword makes the ticked item incomplete without clearing its tick. Only that
    // combination gives the apply something to stop at.
    b.FDetail->FDKw->setText("");
    ASSERT_TRUE(b.M.Items.Items[0].Ticked()) << "an edit keeps the tick";
    b.FSearch->setText("northwind");
    b.ApplySearch();
    ASSERT_FALSE(b.M.FView.contains(0));
    // With the timer stopped, a later change in the number of uploads could only come from the
    // apply itself.
    W->FSaveTimer->Stop();
    const int uploads = Uploads;
    b.ApplyGoClick();
    EXPECT_EQ(cards, QStringList{"This one needs a change first"});
    EXPECT_TRUE(texts.contains("Type the keyword: words only this payee has. Or untick it: it then stays as it is."))
        << texts.join('|').toStdString();
    EXPECT_EQ(W->FPage, spBoard);
    EXPECT_TRUE(b.FSearch->text().isEmpty()) << "the search that hid it is cleared";
    EXPECT_EQ(b.M.FCur, 0);
    EXPECT_TRUE(b.M.FView.contains(0));
    EXPECT_EQ(Uploads, uploads) << "nothing saved before the item is mended";
}

TEST_F(SmartBoardTest, CellsShowEscapedTextsFromOutside)
{
    TSmartBoard &b = Board();
    // Row 3 is the payee with an ampersand and angle brackets. Column 1 hands out the plain text
    // as it was received, while column 4 hands out markup for the cell painter, so only the second
    // kind has to be escaped.
    const QModelIndex payee = b.FModel->index(3, 1);
    EXPECT_EQ(payee.data().toString(), "Acme & Sons <Web>");
    EXPECT_EQ(b.FModel->index(3, 4).data().toString(), "   Meals   <font color=\"#1E8A33\">✔ AI agrees</font>");
    const auto runs = TSmartCellDelegate::ParseMiniHtml("   A &amp; B &lt;b&gt;<font color=\"#8C8C8C\">or <b>x</b></font>");
    // Tags are recognized before the entities are decoded: the escaped "b" in brackets stays
    // visible text in the first run and does not switch to bold. The colored "or " is the second
    // run and the bold "x" the third.
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0].Text, "   A & B <b>");
    EXPECT_EQ(runs[1].Color, QColor("#8C8C8C"));
    EXPECT_TRUE(runs[2].Bold);
}

TEST_F(SmartBoardTest, EveryTabInBothKindsAsPictures)
{
    for (int tab = 0; tab < kSmartTabs; ++tab) {
        Board().SetTab(tab);
        Snap(QStringLiteral("board_smart_tab%1").arg(tab));
    }
    // This window has its own board, to which the replaced upload of the fixture does not apply,
    // and it borrows the chart already set up. It is drawn with a direct call because Snap draws
    // only the fixture's window.
    std::unique_ptr<TfSmart> second(TfSmart::CreateFor(21, "Harbor Cafe", "All rules of Harbor Cafe", BoardLines(), false, skSecond));
    second->FChart = W->FChart;
    second->FChartNames = W->FChartNames;
    ShowSmartBoardFor(*second, SmartSession(BoardItems()));
    second->show();
    TSmartBoard &b = SmartBoardOf(*second);
    EXPECT_TRUE(b.M.Compare());
    EXPECT_EQ(b.M.FilterCaption(1), "Will change the rule");
    for (int tab = 0; tab < 4; ++tab) {
        b.SetTab(tab);
        QCoreApplication::processEvents();
        EXPECT_TRUE(RenderWidgetToPng(second.get(), ArtifactPng(QStringLiteral("smart"), QStringLiteral("board_second_tab%1").arg(tab))));
    }
    // Stopped before the window goes away, so that no save is started from it by a tick set on
    // reading.
    second->FSaveTimer->Stop();
    // a session without items: the message page
    std::unique_ptr<TfSmart> none(TfSmart::CreateFor(21, "Harbor Cafe", "Empty", BoardLines(), false, skSmart));
    // A session without items goes to the message page and not to an empty board.
    ShowSmartBoardFor(*none, SmartSession({}));
    EXPECT_EQ(none->FPage, spMessage);
    EXPECT_EQ(none->FMsgCard->Title->text(), "Nothing to suggest");
    none->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(RenderWidgetToPng(none.get(), ArtifactPng(QStringLiteral("smart"), QStringLiteral("board_nothing_to_suggest"))));
}
