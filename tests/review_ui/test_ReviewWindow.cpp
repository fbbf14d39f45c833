// The review window's life cycle offscreen, with a fake Processing Center and the card hook: the
// close checks and their cards, the prompt (resume, countdown), the first activation, the year
// check, the timing-log lines and activity records, the grid freeze and the holds.

#include "ReviewWindowFixture.h"

#include "activity/uActivity.h"
#include "platform/uClock.h"
#include "platform/uMainThread.h"
#include "platform/uLocale.h"
#include "quickbooks/uQBDTiming.h"
#include "review/uStatementTotals.h"
#include "review_ui/uDetailsStrip.h"
#include "review_ui/uFindBar.h"
#include "review_ui/uLineMenu.h"
#include "review_ui/uNoAcctView.h"
#include "review_ui/uQuickRulePanel.h"
#include "rules_ui/uRuleNote.h"
#include "review_ui/uReviewGrid.h"
#include "review/uRuleCheck.h"
#include "review_ui/uReviewExtensions.h"
#include "ui/uMessageCard.h"
#include "ui/uPalette.h"
#include "review_ui/uReviewPanels.h"
#include "platform/uFolders.h"

#include "Artifacts.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

class ReviewWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        Cards.Install();
        ReviewExtensions() = {};
        // The user's state folder (the sent log the close writes) is the test's own.
        OverrideFolderForTests(TFolder::RoamingAppData, StateDir.path());
        Window = std::make_unique<TfReviewTransactions>();
        Window->SetHost(&Host);
    }
    void TearDown() override
    {
        Window.reset();
        SetCardAnswerHook({});
        UnwireReviewForTest();
        ResetFolderOverrides();
        TLocaleService::Reset();
    }

    // Opens the statement as the Processing Center does: the hand-off flag up, the first load,
    // then the window on the screen.
    void Open()
    {
        Window->SetTables(Stmt.Tables());
        ReviewHidesDashboard = true;
        Window->FormShow();
        Window->FormActivate();
        if (!Window->isVisible())
            Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    // Two lines in balance with printed credits 100.00 and debits 40.00 unless told otherwise.
    void Statement(bool csv = false, const char *credits = "100.00", const char *debits = "40.00")
    {
        Stmt.AddRow(QStringLiteral("U-1"), csv, credits, debits);
        Stmt.SummaryNamesThePrintedTotals();
        FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "CHECK 1001", "-40.00"}});
    }

    QTemporaryDir StateDir;
    TFakeReviewHost Host;
    TReviewStatement Stmt;
    TCardScript Cards;
    std::unique_ptr<TfReviewTransactions> Window;
};

// --- the close checks -------------------------------------------------------------------------------

struct CloseCase
{
    const char *Name;
    bool Csv;
    const char *Credits;         // printed totals
    bool Lines;                  // the two lines, else none
    bool Ticked;                 // the lines ticked
    bool BySend;                 // CloseReviewWindow
    QHash<QString, int> Answers; // card answers by title
    bool Closes;
    QString Card;                // the card shown ("" none)
    bool Removes;
    QString Restart;
};

TEST_F(ReviewWindow, CloseChecksAsATable)
{
    const QString readySend = QStringLiteral("Ready to send?");
    const CloseCase cases[] = {
        {"in balance, sent", false, "100.00", true, true, true, {{readySend, 102}}, true, readySend, false, {}},
        {"in balance, user goes back at the ready card", false, "100.00", true, true, true, {}, false, readySend, false, {}},
        {"out of balance refused", false, "150.00", true, true, true, {{readySend, 102}}, false,
         QStringLiteral("Transactions don't balance"), false, {}},
        {"CSV never refused for balance", true, "150.00", true, true, true, {{readySend, 102}}, true, readySend, false, {}},
        {"none ticked outside a send", false, "150.00", true, false, false, {}, false, QStringLiteral("Nothing is checked"), false, {}},
        {"none ticked in a send: remove", false, "150.00", true, false, true, {{QStringLiteral("Nothing is checked"), 6}}, true,
         QStringLiteral("Nothing is checked"), true, {}},
        {"none ticked in a send: go back", false, "150.00", true, false, true, {}, false, QStringLiteral("Nothing is checked"), false, {}},
        {"no lines in a send: remove", false, "0.00", false, false, true, {{QStringLiteral("Nothing left to send"), 6}}, true,
         QStringLiteral("Nothing left to send"), true, {}},
        {"no lines in a send: go back", false, "0.00", false, false, true, {}, false, QStringLiteral("Nothing left to send"), false,
         QStringLiteral("No")},
        {"no lines outside a send: delete pending", false, "0.00", false, false, false, {{QStringLiteral("Nothing left to send"), 6}},
         true, QStringLiteral("Nothing left to send"), false, QStringLiteral("Yes")},
    };
    for (const CloseCase &c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        Stmt = TReviewStatement();
        Stmt.AddRow(QStringLiteral("U-1"), c.Csv, c.Credits, "40.00");
        Stmt.SummaryNamesThePrintedTotals();
        if (c.Lines)
            FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00", c.Ticked}, {"02/04/2026", "CHECK 1001", "-40.00", c.Ticked}});
        Host.BySend = c.BySend;
        Cards.Answers = c.Answers;
        Open();
        Cards.Shown.clear();
        const bool closed = Window->close();
        EXPECT_EQ(closed, c.Closes);
        EXPECT_EQ(Window->isVisible(), !c.Closes);
        if (!c.Card.isEmpty()) {
            EXPECT_TRUE(Cards.Shown.contains(c.Card)) << Cards.Shown.join(QLatin1Char('|')).toStdString();
        }
        EXPECT_EQ(Window->RemoveThisStatement, c.Removes);
        if (!c.Restart.isNull()) {
            EXPECT_EQ(Window->Restart, c.Restart);
        }
        EXPECT_FALSE(Window->FClosingNow);
        // A refused close leaves no close request behind and ends the send's busy card.
        if (!c.Closes) {
            EXPECT_FALSE(Window->FCloseRequested);
            EXPECT_GE(Host.SendWorkEnded, 1);
        }
        if (c.Restart == QLatin1String("Yes")) {
            EXPECT_EQ(Host.DeleteAll, 1);
        }
        Window.reset();
    }
}

TEST_F(ReviewWindow, AllLinesDeletedAskTheSameCardAndStayOpenOnGoBack)
{
    Statement();
    Open();
    EXPECT_EQ(Window->FArrivedWithCount, 2);
    Stmt.Lines->EmptyDataSet();
    EXPECT_FALSE(Window->close());
    EXPECT_EQ(Cards.Count(QStringLiteral("Nothing left to send")), 1);
    EXPECT_EQ(Cards.Count(QStringLiteral("Transactions don't balance")), 0);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->Restart, QStringLiteral("No"));
    EXPECT_EQ(Window->L_Total_Credits->text(), QStringLiteral("0.00"));
}

TEST_F(ReviewWindow, ConfirmedSendOutOfBalanceIsRefusedOnceNotEvery700ms)
{
    Statement(false, "150.00");
    Cards.Answers = {{QStringLiteral("Ready to send?"), 102}};
    Open();
    Window->PromptTimerTick();   // the prompt: send
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Cards.Count(QStringLiteral("Transactions don't balance")), 1);
    EXPECT_EQ(Cards.Count(QStringLiteral("Ready to send?")), 1);
    EXPECT_FALSE(Window->FCloseRequested);
    EXPECT_FALSE(Window->FCloseEnforcer->Enabled());
    // The enforcer's tick finds no request: the checks do not come back.
    Window->CloseEnforcerTick();
    Window->CloseEnforcerTick();
    EXPECT_EQ(Cards.Count(QStringLiteral("Transactions don't balance")), 1);
    EXPECT_FALSE(Window->FSendConfirmed);
}

// A difference the user kept on one statement is that statement's: the next one the window shows is
// checked again.
TEST_F(ReviewWindow, AKeptDifferenceIsNotCarriedToTheNextStatement)
{
    Statement(false, "150.00");
    Host.BySend = true;
    Cards.Answers = {{QStringLiteral("Ready to send?"), 102}};
    Open();
    Window->CloseKeepingOutOfBalance();
    EXPECT_FALSE(Window->isVisible());

    Stmt = TReviewStatement();
    Stmt.AddRow(QStringLiteral("U-2"), false, "150.00", "40.00");
    Stmt.SummaryNamesThePrintedTotals();
    FillLines(*Stmt.Lines, {{"03/03/2026", "DEPOSIT", "100.00"}, {"03/04/2026", "CHECK 1002", "-40.00"}});
    Open();
    Cards.Shown.clear();
    EXPECT_FALSE(Window->close());
    EXPECT_TRUE(Cards.Shown.contains(QStringLiteral("Transactions don't balance"))) << Cards.Shown.join(QLatin1Char('|')).toStdString();
}

// The window is the same for every statement of a run: the next statement's review gives the keys to
// the grid again, not to the button the user pressed to send the last one (Down, Space and the line
// menu's shortcuts then went nowhere, and Enter pressed Continue).
TEST_F(ReviewWindow, TheNextStatementsReviewGivesTheKeysToTheGrid)
{
    Statement();
    Cards.Answers = {{QStringLiteral("Ready to send?"), 102}};
    Open();
    EXPECT_EQ(Window->focusWidget(), Window->Grid_Quickbooks);
    Window->B_Continue->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(Window->focusWidget(), Window->B_Continue);
    Window->close();
    ASSERT_FALSE(Window->isVisible());

    Stmt = TReviewStatement();
    Stmt.AddRow(QStringLiteral("U-2"), false, "100.00", "40.00");
    FillLines(*Stmt.Lines, {{"03/03/2026", "DEPOSIT", "100.00"}, {"03/04/2026", "CHECK 1002", "-40.00"}});
    Open();
    EXPECT_EQ(Window->focusWidget(), Window->Grid_Quickbooks);
}

TEST_F(ReviewWindow, ResumeClosesByItselfWithoutAsking)
{
    Statement();
    Host.Resume = true;
    Host.ResumeAccount = QStringLiteral("Checking 0042");
    Open();
    Window->PromptTimerTick();
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Host.ResumeDone, 1);
    EXPECT_EQ(Cards.Count(QStringLiteral("Ready to send?")), 0);
    EXPECT_TRUE(Window->FReviewClosed);
}

TEST_F(ReviewWindow, CountdownFollowsTheAutopilot)
{
    Statement();
    QList<int> countdowns;
    ReviewExtensions().ConfirmAccountsAtSend = [&](TfReviewTransactions &, int seconds) {
        countdowns << seconds;
        return true;   // stay in the review
    };
    for (const char *autopilot : {"False", "True"}) {
        Host.Autopilot = QLatin1String(autopilot);
        Open();
        Window->PromptTimerTick();
        Window->PromptTimerTick();   // runs once per showing
        Window->hide();
    }
    EXPECT_EQ(countdowns, (QList<int>{0, 15}));
}

TEST_F(ReviewWindow, SecondActivationLoadsNothing)
{
    Statement();
    int ruleChecks = 0;
    ReviewExtensions().RuleCheck = [&](TfReviewTransactions &) { ++ruleChecks; };
    Open();
    Window->FormActivate();
    Window->FormActivate();
    EXPECT_EQ(ruleChecks, 1);
    EXPECT_TRUE(Window->FLoadedThisOpen);
}

// The duplicate statement guard: a statement sent from the review is recorded at its close; the next
// statement of the same client and account with overlapping dates shows it in the details strip,
// under the investment note when the account is an investment account (two lines, 52 px).
TEST_F(ReviewWindow, SentStatementIsRecordedAndTheNextOneShowsItInTheStrip)
{
    const auto setTask = [this](const char *account, const char *type) {
        Stmt.Task->Edit();
        Stmt.Task->FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(42);
        Stmt.Task->FieldByName(QStringLiteral("ACCOUNT_NAME")).SetAsString(QLatin1String(account));
        Stmt.Task->FieldByName(QStringLiteral("ACCOUNT_TYPE")).SetAsString(QLatin1String(type));
        Stmt.Task->Post();
    };
    // The grid's parts as the program fills them (the details strip among them), the window made
    // after them.
    WireReviewGrid();
    Window = std::make_unique<TfReviewTransactions>();
    Window->SetHost(&Host);
    Statement();
    setTask("Schwab 2231", "Brokerage");
    Cards.Answers = {{QStringLiteral("Ready to send?"), 102}};
    Open();
    TDetailsStrip *strip = DetailsStripOf(*Window);
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->FStripLines.size(), 1);
    EXPECT_EQ(strip->height(), 30);
    strip->repaint();
    RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("review"), QStringLiteral("details_strip_one_line")));
    ASSERT_TRUE(Window->close());

    // The same account's next statement, dates overlapping.
    Window = std::make_unique<TfReviewTransactions>();
    Window->SetHost(&Host);
    Stmt = TReviewStatement();
    Stmt.AddRow(QStringLiteral("U-2"), false, "100.00", "40.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "CHECK 1001", "-40.00"}});
    setTask("Schwab 2231", "Brokerage");
    Open();
    strip = DetailsStripOf(*Window);
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->FStripLines.size(), 2);
    EXPECT_TRUE(strip->FStripLines[1].startsWith(QLatin1Char('S')));
    EXPECT_EQ(strip->height(), 52);
    EXPECT_FALSE(strip->FStripDetail.isEmpty());
    strip->repaint();
    EXPECT_FALSE(strip->FStripLink.isEmpty()) << "the sent-before line has its Show details link";
    RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("review"), QStringLiteral("details_strip_two_lines")));
}

// The tiles' buttons and links: the footer's "Use list total" takes the list's credits as the
// statement's, the header's count link shows the count check, a hot pill and link as pictures.
TEST_F(ReviewWindow, TileButtonsAndLinksRunTheirCommands)
{
    Stmt.AddRow(QStringLiteral("U-1"), false, "150.00", "40.00", 1);
    Stmt.Task->Edit();
    Stmt.Task->FieldByName(QStringLiteral("CREDITS")).SetAsInteger(1);
    Stmt.Task->FieldByName(QStringLiteral("DEBITS")).SetAsInteger(1);
    Stmt.Task->Post();
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "CHECK 1001", "-40.00"}});
    Open();
    TReviewFootCards *foot = Window->FFootBox;
    TReviewHeadTiles *head = Window->FHeadBox;
    foot->repaint();
    head->repaint();
    ASSERT_FALSE(foot->FFootUse[0].isEmpty()) << "the credits card is red";
    EXPECT_TRUE(foot->FFootUse[1].isEmpty());
    EXPECT_TRUE(foot->FFootUse[2].isEmpty()) << "Use both only when both are red";
    ASSERT_FALSE(head->FHeadCount[0].isEmpty());
    // The Correct pill is painted over its tile, not under it.
    const QImage tiles = head->grab().toImage();
    int blue = 0;
    const QRect pill = head->FHeadEdit[0].toRect();
    for (int y = pill.top(); y <= pill.bottom(); ++y)
        for (int x = pill.left(); x <= pill.right(); ++x)
            blue += QColor(tiles.pixel(x, y)).blue() > 120 && QColor(tiles.pixel(x, y)).red() < 80;
    EXPECT_GT(blue, 20);

    QTest::mouseMove(foot, foot->FFootUse[0].center().toPoint());
    EXPECT_EQ(foot->Hot, 0);
    EXPECT_TRUE(foot->toolTip().startsWith(QStringLiteral("Use $100.00, the credits in the list")));
    RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("review"), QStringLiteral("footer_use_list_total_hot")));
    Cards.Answers = {{QStringLiteral("Update the totals?"), CardResult::Ok}};
    QTest::mouseClick(foot, Qt::LeftButton, {}, foot->FFootUse[0].center().toPoint());
    EXPECT_EQ(Stmt.Task->FieldByName(QStringLiteral("CREDITS_TOTAL")).AsCurrency(), Currency::FromText(u"100"));

    head->repaint();
    QTest::mouseMove(head, head->FHeadCount[0].center().toPoint());
    EXPECT_EQ(head->Hot, 3);
    QTest::mouseClick(head, Qt::LeftButton, {}, head->FHeadCount[0].center().toPoint());
    EXPECT_EQ(Cards.Count(QStringLiteral("Transaction count check")), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(head, &leave);
    EXPECT_EQ(head->Hot, -1);
}

// The commands on the statement's totals, each answer of their cards: the window recalculates only
// when "Update totals" (or "Use both") asks for it, once, and what it shows follows (the list
// totals' colours and the balance flag); a printed total corrected with "Not now" waits for
// Recalculate, and a cancelled card or a total that is not a number changes nothing.
TEST_F(ReviewWindow, TheTotalsCommandsRecalculateOnlyWhenTheirCardAsks)
{
    enum class Command { CorrectCredits, UseCredits, UseBoth };
    const QString input = QStringLiteral("Total credits"), update = QStringLiteral("Update the totals?");
    const struct
    {
        const char *Name;
        Command Run;
        const char *Typed;
        QHash<QString, int> Answers;
        int Recalculations;
        const char *CreditsTotal;   // the statement row's afterwards
        bool InBalance;             // the list's credits blue, the window in balance
        const char *Card;           // a card that must have shown ("" none)
    } cases[] = {
        {"corrected, Update totals", Command::CorrectCredits, "100.00", {{input, CardResult::Ok}, {update, CardResult::Ok}}, 1,
         "100", true, ""},
        {"corrected, Not now", Command::CorrectCredits, "100.00", {{input, CardResult::Ok}, {update, CardResult::Cancel}}, 0,
         "100", false, ""},
        {"correction cancelled", Command::CorrectCredits, "100.00", {{input, CardResult::Cancel}}, 0, "150", false, ""},
        {"not a number", Command::CorrectCredits, "about a hundred", {{input, CardResult::Ok}}, 0, "150", false,
         "Numbers only, please"},
        {"list total, Update totals", Command::UseCredits, "", {{update, CardResult::Ok}}, 1, "100", true, ""},
        {"list total, Not now", Command::UseCredits, "", {{update, CardResult::Cancel}}, 0, "100", false, ""},
        {"both list totals", Command::UseBoth, "", {}, 1, "100", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Stmt = TReviewStatement();
        Stmt.AddRow(QStringLiteral("U-1"), false, "150.00", "40.00", 1);
        FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "CHECK 1001", "-40.00"}});
        Window = std::make_unique<TfReviewTransactions>();
        Window->SetHost(&Host);
        Open();
        ASSERT_FALSE(Window->InBalance) << "the printed credits are 150.00, the list's 100.00";
        QStringList shown;
        SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
            shown << card.Title;
            if (auto *edit = card.Window->findChild<QLineEdit *>())
                edit->setText(QString::fromLatin1(c.Typed));
            return c.Answers.value(card.Title, CardResult::Cancel);
        });
        Host.DataControlsOff = 0;
        switch (c.Run) {
        case Command::CorrectCredits: Window->CorrectPrintedTotal(true); break;
        case Command::UseCredits: Window->UseListTotals(TListTotals::Credits); break;
        case Command::UseBoth: Window->UseListTotals(TListTotals::Both); break;
        }
        EXPECT_EQ(Host.DataControlsOff, c.Recalculations);
        EXPECT_EQ(Stmt.Task->FieldByName(QStringLiteral("CREDITS_TOTAL")).AsCurrency(), Currency::FromText(QString::fromLatin1(c.CreditsTotal)));
        EXPECT_EQ(Window->L_TotalCredits->text(), TStatementTotals::AmountText(Currency::FromText(QString::fromLatin1(c.CreditsTotal))));
        EXPECT_EQ(Window->InBalance, c.InBalance);
        EXPECT_EQ(Window->L_Total_Credits->styleSheet().contains(QStringLiteral(TAVREL_HEX_DANGER)), !c.InBalance);
        EXPECT_TRUE(!*c.Card || shown.contains(QString::fromLatin1(c.Card))) << shown.join(QStringLiteral(", ")).toStdString();
        Window.reset();
    }
}

TEST_F(ReviewWindow, DeleteAllClosesWithoutChecks)
{
    Statement(false, "150.00");   // out of balance, but no check runs
    Open();
    Window->Restart = QStringLiteral("Yes");
    EXPECT_TRUE(Window->close());
    EXPECT_TRUE(Cards.Shown.isEmpty());
    EXPECT_EQ(Host.DeleteAll, 1);
}

TEST_F(ReviewWindow, AnotherYearsDatesAreRedWithTheTwoLineHint)
{
    Stmt.AddRow(QStringLiteral("U-1"), false, "100.00", "40.00", 1, QStringLiteral("02/01/2019"), QStringLiteral("02/28/2019"));
    FillLines(*Stmt.Lines, {{"02/03/2019", "DEPOSIT", "100.00"}});
    Open();
    const int year = TClock::Today().year();
    EXPECT_EQ(Window->L_From->toolTip(), QStringLiteral("Statement Year: 2019\rCurrent Year: %1").arg(year));
    EXPECT_TRUE(Window->L_To->styleSheet().contains(QStringLiteral("#C82020")));
    EXPECT_TRUE(Window->StaleYear());
}

TEST_F(ReviewWindow, RefreshTimerIsOffWhileOpenAndBackAfterANormalClose)
{
    Statement();
    Cards.Answers = {{QStringLiteral("Ready to send?"), 102}};
    Open();
    EXPECT_FALSE(Host.RefreshOn);
    EXPECT_TRUE(Window->TimerWasRunning);
    ASSERT_TRUE(Window->close());
    EXPECT_TRUE(Host.RefreshOn);
    EXPECT_EQ(Window->Check_Only_Debits, QStringLiteral("Yes"));
}

TEST_F(ReviewWindow, UntickedLinesAtTheOpeningAreKeyedBetweenLineBreaks)
{
    Stmt.AddRow(QStringLiteral("U-1"), false, "100.00", "40.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00", false}, {"02/04/2026", "CHECK 1001", "-40.00", true}});
    Open();
    EXPECT_TRUE(Window->FOpenedUnticked.startsWith(QLatin1Char('\n')));
    EXPECT_TRUE(Window->FOpenedUnticked.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(Window->FOpenedUnticked.count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(Window->FOpenedUnticked.contains(QStringLiteral("DEPOSIT")));
}

TEST_F(ReviewWindow, TimingLogAndActivityRecords)
{
    Statement();
    QTemporaryDir dir;
    SetQBDTimingDir(dir.path());
    ResetActivityForTests();
    Cards.Answers = {{QStringLiteral("Ready to send?"), 102}};
    Open();
    Window->PromptTimerTick();
    SetQBDTimingDir(QString());
    QFile log(dir.filePath(QStringLiteral("qbd_timing.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList notes;
    for (const QString &line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int at = line.indexOf(QStringLiteral("--- "));
        notes << (at >= 0 ? line.mid(at + 4).trimmed() : line);
    }
    const QStringList expected = {QStringLiteral("RT.FormShow ENTER fsModal="), QStringLiteral("RT.OpenHold parks the window (home "),
                                  QStringLiteral("RT.FormShow LEAVE"), QStringLiteral("RT.Activate HEAVY LOAD starting"),
                                  QStringLiteral("RT.OpenHold home at"), QStringLiteral("RT.PromptTick ASKING"),
                                  QStringLiteral("RT.CloseQuery ENTER FSendConfirmed=True"),
                                  QStringLiteral("RT.CloseQuery EXIT CanClose=True"), QStringLiteral("RT.FormClose ENTER Restart="),
                                  QStringLiteral("RT.FormClose EXIT ok ModalResult=")};
    // The two activity records, open and close, with their details.
    std::vector<TActRec> records;
    int dropped = 0;
    {
        std::lock_guard lock(ActQueueLock());
        ActTakeQueueLocked(records, dropped);
    }
    QStringList acts;
    for (const TActRec &r : records)
        if (r.Cat == QLatin1String("STATEMENT"))
            acts << r.Act + QLatin1Char(' ') + r.Target + QLatin1Char(' ') + r.Details;
    ASSERT_EQ(acts.size(), 2) << acts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(acts[0].startsWith(QStringLiteral("review_open Blue Fern Cafe Checking 0042 ")));
    EXPECT_TRUE(acts[0].contains(QStringLiteral("\"lines\":2")));
    EXPECT_TRUE(acts[1].startsWith(QStringLiteral("review_close ")));
    EXPECT_TRUE(acts[1].contains(QStringLiteral("\"send\":true")));
    ResetActivityForTests();

    int at = 0;
    for (const QString &e : expected) {
        while (at < notes.size() && !notes.at(at).startsWith(e))
            ++at;
        EXPECT_LT(at, notes.size()) << "missing or out of order: " << e.toStdString() << "\n"
                                    << notes.join(QLatin1Char('\n')).toStdString();
    }
}

// --- chrome and holds --------------------------------------------------------------------------------

TEST_F(ReviewWindow, NestedFreezesBeginOneGridUpdate)
{
    Statement();
    Open();
    const int before = Window->FGridUpdatesBegun;
    Window->FreezeGrid();
    Window->FreezeGrid();
    EXPECT_FALSE(Window->Grid_Quickbooks->updatesEnabled());
    Window->ThawGrid();
    EXPECT_FALSE(Window->Grid_Quickbooks->updatesEnabled());
    Window->ThawGrid();
    Window->ThawGrid();   // never below 0
    EXPECT_TRUE(Window->Grid_Quickbooks->updatesEnabled());
    EXPECT_EQ(Window->FGridUpdatesBegun - before, 1);
    EXPECT_EQ(Window->FGridFreeze, 0);
}

TEST_F(ReviewWindow, OpenHoldKeepsTheWindowBackUntilTheLoadIsDone)
{
    Statement();
    Window->SetTables(Stmt.Tables());
    Host.Window.show();
    ReviewHidesDashboard = true;
    Window->FormShow();
    EXPECT_TRUE(Window->FOpenHeld);
    EXPECT_TRUE(Window->HidingDashOnReady());
    EXPECT_FALSE(Window->isVisible());
    EXPECT_TRUE(Window->FOpenHoldTimer->Enabled());
    Window->FormActivate();
    EXPECT_FALSE(Window->FOpenHeld);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_FALSE(Host.Window.isVisible());   // the Processing Center hides once the review is ready
    EXPECT_EQ(Host.ReviewWorkEnded, 1);
}

TEST_F(ReviewWindow, WithoutTheHandOffFlagNothingIsParkedOrHidden)
{
    Statement();
    Window->SetTables(Stmt.Tables());
    Host.Window.show();
    ReviewHidesDashboard = false;
    Window->FormShow();
    EXPECT_FALSE(Window->FOpenHeld);
    Window->show();
    Window->FormActivate();
    EXPECT_TRUE(Host.Window.isVisible());
}

TEST_F(ReviewWindow, SafetyReleaseShowsTheWindowWhileTheLoadStillRuns)
{
    Statement();
    Window->SetTables(Stmt.Tables());
    ReviewHidesDashboard = true;
    Window->FormShow();
    ASSERT_TRUE(Window->FOpenHeld);
    Window->OpenHoldTimeout();   // 12 s after parking
    EXPECT_TRUE(Window->isVisible());
    EXPECT_FALSE(Window->FOpenHeld);
    EXPECT_FALSE(Window->FOpening);
}

TEST_F(ReviewWindow, RestoreHoldOnTheTestClock)
{
    TTestClockScope clock;
    Statement();
    Open();
    // Minimised and back: transparent while away, shown only when it is back.
    Window->ArmRestoreHold();
    EXPECT_TRUE(Window->FRestoreHeld);
    EXPECT_DOUBLE_EQ(Window->windowOpacity(), 0.0);
    Window->FRestoreWentAway = true;
    Window->RestoreHoldTick();
    EXPECT_FALSE(Window->FRestoreHeld);
    EXPECT_DOUBLE_EQ(Window->windowOpacity(), 1.0);

    // A minimise cancelled before the window went away: shown 3 s after arming.
    Window->ArmRestoreHold();
    Window->RestoreSafetyTick();
    EXPECT_TRUE(Window->FRestoreHeld);
    clock.Clock().Advance(2999);
    Window->RestoreSafetyTick();
    EXPECT_TRUE(Window->FRestoreHeld);
    clock.Clock().Advance(1);
    Window->RestoreSafetyTick();
    EXPECT_FALSE(Window->FRestoreHeld);
    EXPECT_DOUBLE_EQ(Window->windowOpacity(), 1.0);
}

TEST_F(ReviewWindow, SignQuestionReversesACardStatement)
{
    Stmt.AddRow(QStringLiteral("U-1"), false, "40.00", "100.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "PAYMENT", "-100.00"}, {"02/04/2026", "STORE", "-40.00"}, {"02/05/2026", "REFUND", "5.00"}});
    Host.Card = QStringLiteral("Yes");
    Host.SignAsk = QStringLiteral("Yes");
    Cards.Answers = {{QStringLiteral("Flip the signs?"), 1}};
    Open();
    EXPECT_EQ(Cards.Count(QStringLiteral("Flip the signs?")), 1);
    EXPECT_EQ(Cards.Count(QStringLiteral("Signs reversed")), 1);
    EXPECT_EQ(Host.SignAsk, QStringLiteral("No"));
    EXPECT_EQ(Window->NumberOfCredits, 2);
    EXPECT_EQ(Window->NumberOfDebits, 1);
}

// "Flip the signs?" and the menu's "Reverse credits ( + ) and debits ( - )" flip every line except a
// card payment of 0 or less, set each line's side, and post without the line normaliser.
TEST_F(ReviewWindow, ReversingTheSignsKeepsCardPaymentsAsMoneyOut)
{
    WireReviewForTest();   // the line menu as the program fills it
    Stmt.AddRow(QStringLiteral("U-1"), false, "40.00", "100.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "ONLINE PAYMENT - THANK YOU", "-500.00"},
                            {"02/04/2026", "Online payment - thank you 22", "500.00"},
                            {"02/05/2026", "STORE", "-40.00"},
                            {"02/05/2026", "FUEL", "-20.00"},
                            {"02/06/2026", "REFUND", "5.00"}});
    Host.Card = QStringLiteral("Yes");
    Host.SignAsk = QStringLiteral("Yes");
    Cards.Answers = {{QStringLiteral("Flip the signs?"), 1}, {QStringLiteral("Reverse credits and debits?"), 1}};
    int normalised = 0;
    const auto signs = [this] {
        QStringList out;
        TMemTable &lines = *Stmt.Lines;
        for (lines.First(); !lines.Eof(); lines.Next())
            out << lines.FieldByName(QStringLiteral("Description")).AsString().left(5) + QLatin1Char(' ')
                       + lines.FieldByName(QStringLiteral("Total")).AsCurrency().ToFixed() + QLatin1Char(' ')
                       + lines.FieldByName(QStringLiteral("CreditDebit")).AsString();
        out.sort();
        return out.join(QLatin1String(", ")).toStdString();
    };
    Stmt.Lines->BeforePost = [&normalised](TMemTable &) { ++normalised; };
    Open();
    ASSERT_EQ(Cards.Count(QStringLiteral("Flip the signs?")), 1);
    EXPECT_EQ(signs(), "FUEL 20.00 C, ONLIN -500.00 D, Onlin -500.00 D, REFUN -5.00 D, STORE 40.00 C");
    QApplication::processEvents();
    RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("review_ui"), QStringLiteral("signs_flipped_card_payments_kept")));

    // Again from the line menu: the payments stay, the rest flips back.
    normalised = 0;
    QMenu menu;
    ASSERT_TRUE(ReviewExtensions().LineMenu);
    ReviewExtensions().LineMenu.Run(*Window, menu);
    LineMenuAction(menu, QStringLiteral("I2Click"))->trigger();
    EXPECT_EQ(Cards.Count(QStringLiteral("Signs reversed")), 2);
    EXPECT_EQ(signs(), "FUEL -20.00 D, ONLIN -500.00 D, Onlin -500.00 D, REFUN 5.00 C, STORE -40.00 D");
    EXPECT_EQ(normalised, 0) << "the flip posts without the normaliser";
    Stmt.Lines->Edit();
    Stmt.Lines->Post();
    EXPECT_EQ(normalised, 1) << "and the normaliser is back afterwards";
}

// The find bar searches the lines it shows: opened over the no-account view it shows every line
// again. The info panel's pill reads "Find transactions" in the accent colour.
TEST_F(ReviewWindow, TheFindBarSearchesWhatIsShown)
{
    WireReviewForTest();
    Stmt.AddRow(QStringLiteral("U-1"), false, "100.00", "50.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "OFFICE DEPOT", "-40.00"},
                            {"02/05/2026", "OFFICE MAX", "-10.00"}});
    Open();
    TMemTable &lines = *Stmt.Lines;
    for (lines.First(); !lines.Eof(); lines.Next()) {
        lines.Edit();
        lines.FieldByName(QStringLiteral("Account"))
            .SetAsString(lines.FieldByName(QStringLiteral("Description")).AsString() == QLatin1String("OFFICE DEPOT")
                             ? QStringLiteral("Office Supplies")
                             : NoRuleYetText());
        lines.Post();
    }
    Window->Model().RebuildRows();
    ASSERT_EQ(Window->Model().NoAcctN, 2);
    SetNoAccountView(*Window, true);
    ASSERT_TRUE(ReviewGridOf(*Window).NoAcctView);

    ASSERT_TRUE(ReviewExtensions().OpenFindBar);
    ReviewExtensions().OpenFindBar(*Window);
    EXPECT_FALSE(ReviewGridOf(*Window).NoAcctView);
    TFindBar *bar = ReviewGridOf(*Window).FindBar;
    ASSERT_NE(bar, nullptr);
    bar->Edit()->setText(QStringLiteral("office"));
    EXPECT_EQ(bar->CountText().toStdString(), "1 of 2");
    EXPECT_FALSE(Window->Grid_Quickbooks->isRowHidden(Window->Grid_Quickbooks->currentIndex().row()));
    EXPECT_EQ(lines.FieldByName(QStringLiteral("Description")).AsString().toStdString(), "OFFICE DEPOT");

    ReviewExtensions().OpenFindBar(*Window);   // closes it
    ASSERT_NE(Window->FSearchPill, nullptr);
    Window->Panel_V2->show();
    QApplication::processEvents();
    EXPECT_EQ(Window->FSearchPill->accessibleName().toStdString(), "Find transactions");
    const QImage pill = Window->FSearchPill->grab().toImage();
    const QColor edge = pill.pixelColor(0, pill.height() / 2);
    EXPECT_TRUE(edge.blue() > 120 && edge.red() < 100) << edge.name().toStdString();
    RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("review_ui"), QStringLiteral("find_transactions_pill")));
    pill.save(ArtifactPng(QStringLiteral("review_ui"), QStringLiteral("find_transactions_pill_close")));
}

// The find bar stands centred in its room just above the grid, clear of the grid's lines, and stays
// there when the window is resized while the bar is open.
TEST_F(ReviewWindow, TheFindBarStaysCentredAboveTheGridWhenTheWindowResizes)
{
    WireReviewForTest();
    Stmt.AddRow(QStringLiteral("U-1"), false, "100.00", "50.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "OFFICE DEPOT", "-40.00"}});
    Open();
    ReviewExtensions().OpenFindBar(*Window);
    TFindBar *bar = ReviewGridOf(*Window).FindBar;
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    QTableView *grid = Window->Grid_Quickbooks;
    const auto expectCentred = [&](const char *when) {
        QApplication::processEvents();
        const QPoint gridTop = bar->parentWidget()->mapFromGlobal(grid->mapToGlobal(QPoint(0, 0)));
        EXPECT_EQ(bar->y() + bar->height() + 4, gridTop.y()) << when;
        EXPECT_EQ(bar->x(), gridTop.x() + (grid->width() - bar->width()) / 2) << when;
    };
    expectCentred("opened");
    Window->resize(Window->width() + 240, Window->height() + 120);
    expectCentred("after the window grew");
    Window->resize(Window->width() - 300, Window->height());
    expectCentred("after the window narrowed");
}

// Under Xvfb (a screen of 1400 x 1000): the screen has room for the window to grow.
class ReviewXvfbLayout : public ReviewWindow
{
};

// With the statement info open, a window of the design size is too short for the grid's least
// height (two rows above the note at its foot), the quick rule panel and the bottom panel: the
// window grows to hold them, so the panel never covers the totals' captions and rows stay in
// sight; closing the panel gives the window its own least height back.
TEST_F(ReviewXvfbLayout, TheQuickRulePanelNeverCoversTheBottomPanel)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a screen with room: the CTest entry review_ui_xvfb runs it under Xvfb";
    WireReviewForTest();
    Stmt.AddRow(QStringLiteral("U-1"), false, "100.00", "50.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "OFFICE DEPOT", "-40.00"}});
    Open();
    Window->resize(1018, 648);
    Window->FInfoBox->SetCollapsed(false);
    BuildQuickRuleChrome(*Window);
    Window->DockQuickRulePanel();
    QApplication::processEvents();
    const QWidget *panel = Window->findChild<QWidget *>(QStringLiteral("Panel_QuickRule"), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(panel && panel->isVisible());
    const auto top = [&](const QWidget *w) { return w->mapTo(Window.get(), QPoint(0, 0)).y(); };
    EXPECT_LE(top(panel) + panel->height(), top(Window->Panel2));
    EXPECT_LE(top(Window->Grid_Quickbooks) + Window->Grid_Quickbooks->height(), top(panel));
    // Two rows stay in sight above the note a change shows at the grid's foot.
    EXPECT_GE(Window->Grid_Quickbooks->viewport()->height(), kRuleNoteBarHeight + 2 * 24);
    EXPECT_GT(Window->height(), 648);
    RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("review_ui"), QStringLiteral("quick_rule_panel_with_info_open")));

    QuickPanelClosed(*Window);
    QApplication::processEvents();
    EXPECT_EQ(Window->minimumHeight(), kReviewLeastHeight);
}

TEST_F(ReviewWindow, HeaderWatchFollowsTheStatementRowNotTheLabels)
{
    Stmt.AddRow(QStringLiteral("U-1"), false, "100.00", "40.00", 1);   // version 1: the header tiles show
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}});
    Open();
    TReviewHeadTiles &tiles = *Window->FHeadBox;
    tiles.HeadSigTick();
    const QString before = tiles.FHeadSig;
    // A label changed by hand is not a change of the statement.
    Window->L_TotalCredits->setText(QStringLiteral("999.00"));
    tiles.HeadSigTick();
    EXPECT_EQ(tiles.FHeadSig, before);
    // A changed statement total shows within one tick, labels included.
    Stmt.Task->Edit();
    Stmt.Task->FieldByName(QStringLiteral("CREDITS_TOTAL")).SetAsString(QStringLiteral("123.45"));
    Stmt.Task->Post();
    tiles.HeadSigTick();
    EXPECT_NE(tiles.FHeadSig, before);
    EXPECT_EQ(Window->L_TotalCredits->text(), QStringLiteral("123.45"));
}

// The header watch ticks only while the review shows; a change made while it was hidden shows as
// soon as it is shown again.
TEST_F(ReviewWindow, HeaderWatchRunsOnlyWhileTheTilesShow)
{
    Stmt.AddRow(QStringLiteral("U-1"), false, "100.00", "40.00", 1);
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}});
    Open();
    TReviewHeadTiles &tiles = *Window->FHeadBox;
    ASSERT_TRUE(tiles.isVisible());
    EXPECT_TRUE(tiles.HeadWatch()->Enabled());
    EXPECT_EQ(tiles.HeadWatch()->Interval(), 300);

    Window->hide();
    EXPECT_FALSE(tiles.HeadWatch()->Enabled());
    Stmt.Task->Edit();
    Stmt.Task->FieldByName(QStringLiteral("CREDITS_TOTAL")).SetAsString(QStringLiteral("123.45"));
    Stmt.Task->Post();

    Window->show();
    EXPECT_TRUE(tiles.HeadWatch()->Enabled());
    EXPECT_EQ(Window->L_TotalCredits->text(), QStringLiteral("123.45"));
}

} // namespace
