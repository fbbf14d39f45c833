// The review window with its parts filled in as the program fills them (WireReview): deleting
// every pending statement from the line menu, Select all clearing the accounts banner's pick, a
// review closed while minimised still asking before it sends, the running balance starting at the
// printed opening balance, the investment sweep lines in amber (and shown when the send check
// unticks them), the find bar's matches following a new order, the amount column taking only
// amount characters, and a removed card payment whose debits come back on the next load; and the
// Processing Center's showing that finds Advanced Read Mode again after a run that did not finish.
// Pictures of the balance column and the sweep line go to build/artifacts/review/.

#include "ReviewWindowFixture.h"

#include "data/uData.h"
#include "data/uStatementTable.h"
#include "data/uWorkState.h"
#include "processing/uDashboard.h"
#include "platform/uClock.h"
#include "platform/uFolders.h"
#include "platform/uLocale.h"
#include "platform/uMainThread.h"
#include "review/uAcctMap.h"
#include "review/uReviewModel.h"
#include "review/uReviewRows.h"
#include "review/uRuleCheck.h"
#include "review/uSetAccount.h"
#include "review_ui/uAccountsBanner.h"
#include "review_ui/uCardPaymentsUi.h"
#include "review_ui/uFindBar.h"
#include "review_ui/uGridActions.h"
#include "review_ui/uLeaveReview.h"
#include "review_ui/uLineMenu.h"

#include "FocusSigns.h"
#include "review_ui/uLineRuleFits.h"
#include "review_ui/uNoAcctView.h"
#include "review_ui/uReviewGrid.h"
#include "review_ui/uReviewGridDelegate.h"
#include "review_ui/uReviewPanels.h"
#include "review_ui/uRuleEntries.h"
#include "ui/uMessageCard.h"
#include "ui/uCardWidgets.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uPalette.h"
#include "ui/uTimedNote.h"
#include "rules_ui/uRuleNote.h"
#include "services/uMainWindow.h"
#include "intake/uIntakeHooks.h"
#include "app/uProgramWiring.h"

#include <QAbstractItemModel>
#include <QHelpEvent>
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

class ReviewWired : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        OverrideFolderForTests(TFolder::RoamingAppData, StateDir.path());
        ResetAcctMapForTests();
        ResetReviewRuleStateForTests();
        WireReviewForTest();
        // The program's release of the company file still runs; the test counts it.
        LeaveReviewHooks().ReleaseQuickBooks = [this, wired = LeaveReviewHooks().ReleaseQuickBooks] {
            ++Released;
            if (wired)
                wired();
        };
        Cards.Install();
        Window = std::make_unique<TfReviewTransactions>();
        Window->SetHost(&Host);
    }
    void TearDown() override
    {
        Window.reset();
        SetCardAnswerHook({});
        UnwireReviewForTest();
        ResetAcctMapForTests();
        ResetReviewRuleStateForTests();
        ResetFolderOverrides();
        TLocaleService::Reset();
    }

    // Opens the statement as the Processing Center does: the first load, then the window on the
    // screen; the prompt has run (answered by the script) and its cards are forgotten.
    void Open(int width = 1018)
    {
        // Every line an ordinary one (the fixture numbers them, and 1 is the kind of a line whose
        // date does not read).
        for (Stmt.Lines->First(); !Stmt.Lines->Eof(); Stmt.Lines->Next()) {
            Stmt.Lines->Edit();
            Stmt.Lines->FieldByName(QStringLiteral("Order")).SetAsInteger(3);
            Stmt.Lines->Post();
        }
        Stmt.Lines->First();
        Window->SetTables(Stmt.Tables());
        Window->SetWorkingOnCaption(Host.WorkingOn);
        Window->resize(width, 648);
        ReviewHidesDashboard = true;
        Window->FormShow();
        Window->FormActivate();
        if (!Window->isVisible())
            Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        QApplication::processEvents();   // the layouts' requests, which may resize the banner
        ASSERT_TRUE(QTest::qWaitFor([this] { return !AccountsBannerOf(*Window).RelayoutPending(); }, 5000))
            << "the banner's re-layout after the resize";
        Window->PromptTimerTick();
        QApplication::processEvents();
        Cards.Shown.clear();
    }

    // The statement row of a February statement the service checked ("Passed") with this summary,
    // printed credits and debits, and the bank and account type given.
    void CheckedStatement(const char *uid, const char *summary, const char *credits, const char *debits,
                          const char *bank = "Harbor Savings", const char *type = "")
    {
        Stmt.AddRow(QLatin1String(uid), false, credits, debits);
        Stmt.Task->Edit();
        Stmt.Task->FieldByName(QStringLiteral("VALIDATION")).SetAsString(QStringLiteral("Passed"));
        Stmt.Task->FieldByName(QStringLiteral("VALIDATION_SUMMARY")).SetAsString(QLatin1String(summary));
        Stmt.Task->FieldByName(QStringLiteral("BANK")).SetAsString(QLatin1String(bank));
        Stmt.Task->FieldByName(QStringLiteral("ACCOUNT_TYPE")).SetAsString(QLatin1String(type));
        Stmt.Task->Post();
    }

    // The grid's line menu as a right click builds it.
    QAction *MenuItem(QMenu &menu, const char *command)
    {
        menu.addActions(Window->Popup_Exit->actions());
        ReviewExtensions().LineMenu.Run(*Window, menu);
        return LineMenuAction(menu, QLatin1String(command));
    }

    QString Cell(int row, int column) const
    {
        const QAbstractItemModel *m = Window->Grid_Quickbooks->model();
        return m->data(m->index(row, column)).toString();
    }
    int ColumnOf(TGridCol kind) const
    {
        const TReviewGridDelegate *d = ReviewGridOf(*Window).Delegate;
        for (int c = 0; d && c < Window->Grid_Quickbooks->model()->columnCount(); ++c)
            if (d->ColumnKind(c) == kind)
                return c;
        return -1;
    }
    void Shot(const QString &name)
    {
        QApplication::processEvents();
        EXPECT_TRUE(RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("review"), name)));
    }

    QTemporaryDir StateDir;
    TFakeReviewHost Host;
    TReviewStatement Stmt;
    TCardScript Cards;
    std::unique_ptr<TfReviewTransactions> Window;
    int Released = 0;
};

// Out of balance and nothing ticked: the deletion still closes at once, without the close checks.
TEST_F(ReviewWired, DeleteAllAsksThenClosesWithoutTheChecksForTheDeletion)
{
    Stmt.AddRow(QStringLiteral("DEL-1"), false, "500.00", "40.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00", false}, {"02/04/2026", "CHECK 1001", "-40.00", false}});
    Open();
    const QString title = QStringLiteral("Delete pending transactions?");
    {
        QMenu menu;
        QAction *item = MenuItem(menu, "DeleteAllClick");
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->isVisible());
        item->trigger();   // "Keep working"
    }
    EXPECT_EQ(Cards.Shown, QStringList{title});
    EXPECT_TRUE(Window->isVisible());
    EXPECT_NE(Window->Restart, QStringLiteral("Yes"));
    EXPECT_EQ(Released, 0);
    EXPECT_EQ(Host.DeleteAll, 0);

    // Its keys on the grid run the same item.
    Cards.Shown.clear();
    Cards.Answers[title] = CardResult::Yes;
    QTest::keyClick(Window->Grid_Quickbooks, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(Cards.Shown, QStringList{title}) << "no balance or nothing-checked card";
    EXPECT_EQ(Released, 1);
    EXPECT_EQ(Window->Restart, QStringLiteral("Yes"));
    EXPECT_TRUE(Window->InBalance);
    EXPECT_TRUE(Window->FReviewClosed);
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Host.DeleteAll, 1) << "the close hands over to the deletion of every pending statement";
    EXPECT_EQ(Host.SendWorkBegun, 0);
}

// "Keep transactions that are not in balance" (hidden until a balance check shows it) accepts the
// totals and closes the review; the close's own checks then run with the balance accepted.
TEST_F(ReviewWired, KeepingTransactionsOutOfBalanceAcceptsTheTotalsAndCloses)
{
    Stmt.AddRow(QStringLiteral("OUT-1"), false, "500.00", "40.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00", true}, {"02/04/2026", "CHECK 1001", "-40.00", true}});
    Open();
    Window->InBalance = false;
    Cards.Answers[QStringLiteral("Ready to send?")] = 102;   // Send to QuickBooks
    QMenu menu;
    QAction *item = MenuItem(menu, "E1Click");
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->isVisible());
    item->setVisible(true);   // as the balance check that offers it shows it
    item->trigger();
    EXPECT_TRUE(Window->InBalance);
    EXPECT_TRUE(Window->FReviewClosed) << Cards.Shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(Cards.Shown.contains(QStringLiteral("Transactions don't balance")));
    EXPECT_EQ(Host.DeleteAll, 0);
}

// A pick of one account in the banner unticks the other's lines; Select all ticks every line and
// the pick goes with it (else the banner, the balance column and the send would follow a pick the
// ticks no longer show). Deselect all likewise.
TEST_F(ReviewWired, SelectAllAndDeselectAllClearTheAccountsPick)
{
    AcctMapPut(QStringLiteral("T-PICK"),
               QStringLiteral(R"({"accounts":["Checking ending 1234","Savings ending 5678"],"tx":[)"
                              R"([0,"2026-02-01","1250.00","PAYROLL ACME"],[0,"2026-02-03","-82.25","STAPLES STORE 0042"],)"
                              R"([0,"2026-02-05","-129.99","COMCAST CABLE"],[1,"2026-02-09","300.00","TRANSFER FROM CHECKING"],)"
                              R"([1,"2026-02-28","0.42","INTEREST PAID"]]})"));
    Stmt.AddRow(QStringLiteral("T-PICK"), false, "1250.00", "1047.24");
    Stmt.Task->Edit();
    Stmt.Task->FieldByName(QStringLiteral("ACCOUNTS_NOTE"))
        .SetAsString(QStringLiteral("2 accounts in this file: Checking ending 1234; Savings ending 5678"));
    Stmt.Task->Post();
    FillLines(*Stmt.Lines, {{"02/01/2026", "PAYROLL ACME", "1250.00"},
                            {"02/03/2026", "STAPLES STORE 0042", "-82.25"},
                            {"02/05/2026", "COMCAST CABLE", "-129.99"},
                            {"02/09/2026", "TRANSFER FROM CHECKING", "300.00"},
                            {"02/28/2026", "INTEREST PAID", "0.42"}});
    Open();
    TAccountsBanner &banner = AccountsBannerOf(*Window);
    ASSERT_TRUE(banner.FState.HasMap());
    for (const char *command : {"SelectAll1Click", "DeselectAll1Click"}) {
        SCOPED_TRACE(command);
        QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.FLayout.Pills.at(1).center());   // savings alone
        ASSERT_EQ(banner.FState.SelectedAcctCount(), 1);
        ASSERT_EQ(Window->Model().Multi.SoleSelectedAcct(), 1);
        Cards.Answers[QStringLiteral("Untick every transaction?")] = CardResult::Yes;
        QMenu menu;
        MenuItem(menu, command)->trigger();
        EXPECT_EQ(banner.FState.SelectedAcctCount(), 0);
        EXPECT_TRUE(Window->Model().Multi.Sel.isEmpty());
        EXPECT_FALSE(banner.FState.AutoKept);
    }
}

// A file of two accounts whose printed balances are the savings account's: the Balance column
// follows that account's lines from its opening balance and leaves the checking lines empty.
TEST_F(ReviewWired, BalanceColumnFollowsTheAccountThePrintedBalancesBelongTo)
{
    AcctMapPut(QStringLiteral("T-INFO"),
               QStringLiteral(R"({"accounts":["Checking ending 1234","Savings ending 5678"],"tx":[)"
                              R"([0,"2026-02-01","1250.00","PAYROLL ACME"],[0,"2026-02-03","-82.25","STAPLES STORE 0042"],)"
                              R"([1,"2026-02-09","300.00","TRANSFER FROM CHECKING"],[1,"2026-02-28","0.42","INTEREST PAID"]]})"));
    CheckedStatement("T-INFO", "Balance: $1,000.00, statement says $1,300.42", "1550.42", "82.25");
    Stmt.Task->Edit();
    Stmt.Task->FieldByName(QStringLiteral("ACCOUNTS_NOTE"))
        .SetAsString(QStringLiteral("2 accounts in this file: Checking ending 1234; Savings ending 5678"));
    Stmt.Task->Post();
    FillLines(*Stmt.Lines, {{"02/01/2026", "PAYROLL ACME", "1250.00"},
                            {"02/03/2026", "STAPLES STORE 0042", "-82.25"},
                            {"02/09/2026", "TRANSFER FROM CHECKING", "300.00"},
                            {"02/28/2026", "INTEREST PAID", "0.42"}});
    Open();
    ASSERT_TRUE(AccountsBannerOf(*Window).FState.HasMap());
    EXPECT_EQ(AccountsBannerOf(*Window).FState.InfoAcct, 1);
    QStringList shown;
    for (int row = 0; row < 4; ++row)
        shown << Cell(row, Window->FBalCol);
    EXPECT_EQ(shown, (QStringList{QString(), QString(), QStringLiteral("$1,300.00"), QStringLiteral("$1,300.42")}));
}

// Minimised, the window is not on the screen; its close still asks the ready-to-send card, and
// the user who does not answer it stays in the review with nothing sent.
TEST_F(ReviewWired, AReviewClosedWhileMinimisedStillAsksBeforeItSends)
{
    CheckedStatement("MIN-1", "Deposits: Original $100.00 / Extracted $100.00 (matched); "
                              "Debits: Original $40.00 / Extracted $40.00 (matched)",
                     "100.00", "40.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "COFFEEHOUSE 12", "-40.00"}});
    Open();
    Window->showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(Window->isMinimized());
    Window->close();
    EXPECT_EQ(Cards.Count(QStringLiteral("Ready to send?")), 1);
    EXPECT_FALSE(Window->FReviewClosed) << "the user stays in the review";
    EXPECT_FALSE(Window->isMinimized()) << "the review came back to ask";

    Cards.Answers[QStringLiteral("Ready to send?")] = 102;   // "Send to QuickBooks"
    Window->showMinimized();
    QApplication::processEvents();
    Window->close();
    EXPECT_EQ(Cards.Count(QStringLiteral("Ready to send?")), 2);
    EXPECT_TRUE(Window->FReviewClosed);
    EXPECT_EQ(Host.SendWorkBegun, 1);
}

// "Ready to send?" is asked once per statement: after "Review transactions", the user's Continue
// sends without asking again; a close that is not the Continue button still asks.
TEST_F(ReviewWired, ReadyToSendIsAskedOnceAndContinueIsTheAnswer)
{
    CheckedStatement("ONCE-1", "Deposits: Original $100.00 / Extracted $100.00 (matched); "
                               "Debits: Original $40.00 / Extracted $40.00 (matched)",
                     "100.00", "40.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "COFFEEHOUSE 12", "-40.00"}});
    Open();
    const QString ready = QStringLiteral("Ready to send?");
    Cards.Answers[ready] = 101;   // "Review transactions"
    Window->B_ContinueClick();
    EXPECT_EQ(Cards.Count(ready), 1);
    EXPECT_FALSE(Window->FReviewClosed) << "the user reviews first";
    Window->close();
    EXPECT_EQ(Cards.Count(ready), 2) << "a close that is not Continue still asks";
    EXPECT_FALSE(Window->FReviewClosed);
    Window->B_ContinueClick();
    EXPECT_EQ(Cards.Count(ready), 2) << "Continue after Review transactions is the answer";
    EXPECT_TRUE(Window->FReviewClosed);
    EXPECT_EQ(Host.SendWorkBegun, 1);
}

// The Balance column starts at the opening balance the statement prints (the info box shows the
// same figure), its header hint does not claim there is none, and an unticked line does not move
// it; without a printed opening balance it starts at $0.00 and the hint says why.
TEST_F(ReviewWired, BalanceColumnStartsAtThePrintedOpeningBalance)
{
    struct Case
    {
        const char *Name;
        const char *Summary;
        QStringList Balances;
        bool HintSaysNone;
    };
    const Case cases[] = {
        {"printed opening", "Deposits: Original $100.00; Debits: Original $40.00; Balance: $1,000.00, statement says $1,060.00",
         {"$1,100.00", "$1,100.00", "$1,060.00"}, false},
        {"no opening printed", "Deposits: Original $100.00; Debits: Original $40.00", {"$100.00", "$100.00", "$60.00"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        Stmt = TReviewStatement();
        CheckedStatement("BAL-1", c.Summary, "100.00", "40.00");
        FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"},
                                {"02/04/2026", "CHECK 1001 NOT YET", "-25.00", false},
                                {"02/05/2026", "COFFEEHOUSE 12", "-40.00"}});
        Open();
        const int col = Window->FBalCol;
        ASSERT_GE(col, 0);
        QStringList shown;
        for (int row = 0; row < 3; ++row)
            shown << Cell(row, col);
        EXPECT_EQ(shown, c.Balances);
        const QString hint = Window->Grid_Quickbooks->model()->headerData(col, Qt::Horizontal, Qt::ToolTipRole).toString();
        EXPECT_EQ(hint.contains(QStringLiteral("shows no starting balance")), c.HintSaysNone) << hint.toStdString();
        if (!c.HintSaysNone) {
            Window->FInfoBox->SetCollapsed(false);
            Shot(QStringLiteral("review_balance_from_the_printed_opening"));
        }
    }
}

// The info box's period pill reads the statement's dates as a US short date reads them: with or
// without the leading zeros of the month and the day.
TEST_F(ReviewWired, InfoBoxPeriodReadsDatesWithoutLeadingZeros)
{
    struct Case
    {
        const char *From, *To, *Period;
    };
    const Case cases[] = {
        {"1/5/2026", "1/31/2026", "Jan 5 to Jan 31, 2026"},
        {"12/28/2025", "1/7/2026", "Dec 28, 2025 to Jan 7, 2026"},
        {"02/01/2026", "02/28/2026", "Feb 1 to Feb 28, 2026"},
        {"2026-02-01", "2026-02-28", "2026-02-01 to 2026-02-28"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.From);
        TearDown();
        SetUp();
        Stmt = TReviewStatement();
        CheckedStatement("PER-1", "Deposits: Original $100.00; Debits: Original $40.00", "100.00", "40.00");
        Stmt.Task->Edit();
        Stmt.Task->FieldByName(QStringLiteral("STATEMENT_FROM")).SetAsString(QLatin1String(c.From));
        Stmt.Task->FieldByName(QStringLiteral("STATEMENT_TO")).SetAsString(QLatin1String(c.To));
        Stmt.Task->Post();
        FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/05/2026", "COFFEEHOUSE 12", "-40.00"}});
        Open();
        ASSERT_TRUE(Window->FInfoBox);
        Window->FInfoBox->SetCollapsed(false);
        Window->FInfoBox->grab();   // the box works out what it shows as it paints
        EXPECT_EQ(Window->FInfoBox->Face.Period, QLatin1String(c.Period));
    }
}

// An investment account of one account: its sweep line is painted amber whether ticked or not,
// and the gap analysis leaves the statement alone.
TEST_F(ReviewWired, InvestmentSweepLinesAreHighlightedInAmber)
{
    CheckedStatement("INV-1",
                     "Deposits: Original $600.00 / Extracted $500.00 (mismatch); Debits: Original $100.00 / Extracted "
                     "$550.00 (mismatch); Balance: $2,000.00, statement says $2,150.00",
                     "500.00", "550.00", "Summit Securities", "Brokerage");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DIVIDEND RECEIVED", "500.00"},
                            {"02/04/2026", "AUTOMATIC INVESTMENT BANK DEPOSIT PROGRAM", "-200.00"},
                            {"02/05/2026", "FEE", "-350.00"}});
    Open();
    ASSERT_TRUE(Window->Model().IsInvestmentAccount());
    EXPECT_TRUE(Window->Model().Invest.On);
    const TReviewGridDelegate *d = ReviewGridOf(*Window).Delegate;
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->StateOfRow(0).Sweep);
    EXPECT_TRUE(d->StateOfRow(1).Sweep);
    EXPECT_EQ(Window->Model().Invest.Net, Currency::FromText(u"-50.00"));
    const auto verdict = [this] { return BuildInfoFace(Window->FInfoBox->Input, {}, 200).Verdict.Text; };
    EXPECT_EQ(verdict(), QStringLiteral("Investment account"));
    Shot(QStringLiteral("review_investment_sweep_line_amber"));

    // At the send the card offers to untick it; the list then shows that line, unticked and amber.
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        return card.Key == QLatin1String("investment_sweep_lines") ? CardResult::Ok : CardResult::Cancel;   // "Untick this line"
    });
    Stmt.Lines->First();
    Window->close();
    EXPECT_FALSE(Window->FReviewClosed);
    // The untick runs right after the card has closed.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Window->Model().CountSweepTicked() == 0; }, 5000));
    EXPECT_EQ(Stmt.Lines->FieldByName(QStringLiteral("Description")).AsString(),
              QStringLiteral("AUTOMATIC INVESTMENT BANK DEPOSIT PROGRAM"));
    EXPECT_FALSE(Stmt.Lines->FieldByName(QStringLiteral("Send")).AsBoolean());
    EXPECT_EQ(Window->Grid_Quickbooks->currentIndex().row(), 1);
    EXPECT_TRUE(d->StateOfRow(1).Sweep);
    EXPECT_TRUE(Window->Model().Invest.Cash) << "the other lines take the cash from the opening to the closing balance";
    EXPECT_EQ(verdict(), QStringLiteral("Matches the cash balance"));
    Window->FInfoBox->SetCollapsed(false);
    Shot(QStringLiteral("review_investment_cash_matches"));
}

// The current line shows the grid's selection colour and only it: after a click and after the
// arrow keys move it, the other lines keep their own colours.
TEST_F(ReviewWired, TheCurrentLineIsTheHighlightedOne)
{
    Stmt.AddRow(QStringLiteral("CUR-1"), false, "100.00", "40.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "SYSCO FOODS", "-40.00"}});
    Open();
    QTableView *grid = Window->Grid_Quickbooks;
    ASSERT_TRUE(ReviewGridOf(*Window).Delegate->StateOfRow(1).Valid) << "the lines are painted with their own colours";
    const QColor current(0xD6, 0xE6, 0xF5);
    const auto fillOf = [&](int row) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        return grid->viewport()->grab().toImage().pixelColor(cell.right() - 2, cell.center().y());
    };
    const QRect second = grid->visualRect(grid->model()->index(1, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(fillOf(1), current);
    EXPECT_NE(fillOf(0), current);

    QTest::keyClick(grid, Qt::Key_Up);
    ASSERT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(fillOf(0), current);
    EXPECT_NE(fillOf(1), current) << "the highlight left the line the cursor left";
    Shot(QStringLiteral("review_current_line_highlighted"));
}

// While the grid has the keyboard focus, its current line is framed in the focus ring's colour, so
// it is told apart from a line whose account came from a remembered choice (sky blue, close to the
// current line's fill); the frame follows the cursor and goes when the focus leaves the grid.
TEST_F(ReviewWired, TheCurrentLineShowsTheFocusWhileTheGridHasIt)
{
    Stmt.AddRow(QStringLiteral("FOCUS-1"), false, "100.00", "60.00");
    FillLines(*Stmt.Lines,
              {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "SYSCO FOODS", "-40.00"}, {"02/05/2026", "PG&E UTILITY", "-20.00"}});
    Open();
    Stmt.Lines->First();
    Stmt.Lines->Edit();
    Stmt.Lines->FieldByName(QStringLiteral("Order")).SetAsInteger(4);
    Stmt.Lines->Post();
    QTableView *grid = Window->Grid_Quickbooks;
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    const int description = grid->model()->columnCount() - 1;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, description)).center());
    ASSERT_TRUE(grid->hasFocus());
    ASSERT_EQ(grid->currentIndex().row(), 1);
    const QString ring = CardColors::FocusRing.name();
    // The line's top and bottom edge in the middle of its description, and the left edge of its
    // first cell.
    const auto edges = [&](int row) {
        const QImage shot = grid->viewport()->grab().toImage();
        const QRect cell = grid->visualRect(grid->model()->index(row, description));
        const QRect first = grid->visualRect(grid->model()->index(row, grid->horizontalHeader()->logicalIndex(0)));
        return QStringList{shot.pixelColor(cell.center().x(), cell.top()).name(), shot.pixelColor(cell.center().x(), cell.bottom()).name(),
                           shot.pixelColor(first.left(), first.center().y()).name()};
    };
    EXPECT_EQ(edges(1), (QStringList{ring, ring, ring}));
    for (int row : {0, 2})
        for (const QString &edge : edges(row))
            EXPECT_NE(edge, ring) << "line " << row;

    QTest::keyClick(grid, Qt::Key_Down);
    ASSERT_EQ(grid->currentIndex().row(), 2);
    EXPECT_EQ(edges(2), (QStringList{ring, ring, ring})) << "the frame follows the cursor";
    for (const QString &edge : edges(1))
        EXPECT_NE(edge, ring);
    Shot(QStringLiteral("review_current_line_focused"));

    Window->B_Calcute->setFocus();
    ASSERT_FALSE(grid->hasFocus());
    QApplication::processEvents();
    for (const QString &edge : edges(2))
        EXPECT_NE(edge, ring) << "no frame while another control has the focus";
}

// The find bar's matches follow their lines when the list is put in another order.
TEST_F(ReviewWired, FindBarMatchesFollowTheLinesToTheirNewPlace)
{
    Stmt.AddRow(QStringLiteral("FIND-1"), false, "105.00", "40.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "COFFEEHOUSE 12", "-40.00"},
                            {"02/05/2026", "REFUND", "5.00"}});
    Open();
    ReviewExtensions().OpenFindBar(*Window);
    TReviewGridState &state = ReviewGridOf(*Window);
    ASSERT_TRUE(state.FindBar);
    state.FindBar->Edit()->setText(QStringLiteral("coffee"));
    ASSERT_GT(state.FindBar->Search.MarkOf(2), 0);
    // "Find a line by amount" orders the lines by amount before it asks (answered Cancel here).
    QMenu menu;
    MenuItem(menu, "S2Click")->trigger();
    ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), QStringLiteral("COFFEEHOUSE 12")));
    const int moved = Stmt.Lines->RecNo();
    ASSERT_NE(moved, 2) << "the amount order moved the line";
    EXPECT_GT(state.FindBar->Search.MarkOf(moved), 0);
    EXPECT_EQ(state.FindBar->Search.MarkOf(2), 0);
}

// The find bar takes its room above the grid and covers none of its lines, the first two among
// them (it once floated over the top of the grid); the match it moves to is in sight, a match among
// the first lines as well as one further down.
TEST_F(ReviewWired, TheFindBarLeavesTheMatchItMovesToInSight)
{
    Stmt.AddRow(QStringLiteral("FIND-2"), false, "0.00", "300.00");
    for (int i = 1; i <= 40; ++i)
        AddLine(*Stmt.Lines, {QStringLiteral("02/%1/2026").arg(1 + i % 28, 2, 10, QLatin1Char('0')).toUtf8().constData(),
                              QStringLiteral("PAYEE %1").arg(QChar(u'A' + (i - 1) % 26)).toUtf8().constData(), "-7.50"});
    Stmt.Lines->First();
    Open();
    ReviewExtensions().OpenFindBar(*Window);
    TReviewGridState &state = ReviewGridOf(*Window);
    ASSERT_TRUE(state.FindBar && state.FindBar->isVisible());
    QTableView *grid = Window->Grid_Quickbooks;
    const auto coversNoLine = [&] {
        QApplication::processEvents();
        const QRect bar(state.FindBar->mapTo(Window.get(), QPoint(0, 0)), state.FindBar->size());
        const QRect lines(grid->mapTo(Window.get(), QPoint(0, 0)), grid->size());
        return !bar.intersects(lines);
    };
    EXPECT_TRUE(coversNoLine()) << "the bar lies over the grid";
    // The current line's rectangle and the bar's, both in the grid's viewport.
    const auto inSight = [&] {
        const QRect line = grid->visualRect(grid->model()->index(grid->currentIndex().row(), 0));
        const QRect bar(grid->viewport()->mapFrom(state.FindBar->parentWidget(), state.FindBar->geometry().topLeft()),
                        state.FindBar->size());
        return grid->viewport()->rect().contains(line) && !QRect(0, line.top(), grid->viewport()->width(), line.height()).intersects(bar);
    };
    for (int line = 0; line < Stmt.Lines->RecordCount(); ++line) {
        Stmt.Lines->SetRecNo(line + 1);
        const QString description = Stmt.Lines->FieldByName(QStringLiteral("Description")).AsString();
        if (line > 3 && line < 30)
            continue;
        SCOPED_TRACE(description.toStdString());
        state.FindBar->Edit()->setText(description);
        QApplication::processEvents();
        ASSERT_GT(state.FindBar->Search.Count, 0);
        EXPECT_EQ(Stmt.Lines->FieldByName(QStringLiteral("Description")).AsString(), description) << "the bar moved to the match";
        EXPECT_TRUE(inSight()) << "the match is in sight, not under the bar";
        // The next matches (Enter) too.
        QTest::keyClick(state.FindBar->Edit(), Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_TRUE(inSight()) << "the next match is in sight";
        EXPECT_TRUE(coversNoLine()) << "the bar lies over the grid";
    }
    Shot(QStringLiteral("review_find_bar_match_in_sight"));
    state.FindBar->CloseBar();
    QApplication::processEvents();
    EXPECT_FALSE(Window->findChild<QWidget *>(QStringLiteral("FindBarRoom"))->isVisible()) << "the grid has its room back";
}

// Typing into the amount column keeps only what an amount is written with.
TEST_F(ReviewWired, TheAmountColumnTakesOnlyAmountCharacters)
{
    Stmt.AddRow(QStringLiteral("AMT-1"), false, "0.00", "12.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "COFFEE", "-12.00"}});
    Open();
    QTableView *grid = Window->Grid_Quickbooks;
    const int col = ColumnOf(TGridCol::Amount);
    ASSERT_GE(col, 0);
    grid->setCurrentIndex(grid->model()->index(0, col));
    grid->edit(grid->currentIndex());
    auto *edit = qobject_cast<QLineEdit *>(grid->indexWidget(grid->currentIndex()));
    ASSERT_TRUE(edit) << "the amount is edited in a line edit";
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("($1,2x3.4a5) -"));
    EXPECT_EQ(edit->text(), QStringLiteral("($1,23.45) -"));
    QTest::keyClick(edit, Qt::Key_Escape);   // the edit is dropped
}

// The amount shows as money, is edited as a plain amount, and takes what a user types as money:
// a dollar sign, thousands separators, brackets for money out, stored when Enter ends the edit;
// text that reads as no amount is refused and the line keeps its amount.
TEST_F(ReviewWired, TheAmountColumnShowsMoneyAndReadsTypedMoney)
{
    Stmt.AddRow(QStringLiteral("AMT-2"), false, "0.00", "1234.50");
    FillLines(*Stmt.Lines, {{"02/03/2026", "COFFEE", "-1234.50"}});
    Open();
    QTableView *grid = Window->Grid_Quickbooks;
    const int col = ColumnOf(TGridCol::Amount);
    ASSERT_GE(col, 0);
    const QModelIndex cell = grid->model()->index(0, col);
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), QStringLiteral("-$1,234.50"));
    EXPECT_EQ(cell.data(Qt::EditRole).toString(), QStringLiteral("-1234.50"));

    const struct
    {
        const char *typed;
        const char *shown;
    } cases[] = {{"$2,000.10", "$2,000.10"}, {"(12.00)", "-$12.00"}, {" 7 ", "$7.00"}, {"-$3.5", "-$3.50"}};
    for (const auto &c : cases) {
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        auto *edit = qobject_cast<QLineEdit *>(grid->indexWidget(cell));
        ASSERT_TRUE(edit) << c.typed;
        edit->setText(QString::fromLatin1(c.typed));
        QTest::keyClick(edit, Qt::Key_Return);
        for (QDeadlineTimer deadline(10000); grid->indexWidget(cell) && !deadline.hasExpired();)
            QCoreApplication::processEvents();   // the editor commits after its Enter, then closes
        EXPECT_EQ(grid->model()->index(0, col).data(Qt::DisplayRole).toString(), QString::fromLatin1(c.shown)) << c.typed;
    }
    const Currency before = Stmt.Lines->FieldByName(QStringLiteral("Total")).AsCurrency();
    EXPECT_FALSE(grid->model()->setData(grid->model()->index(0, col), QStringLiteral("$-")));
    EXPECT_EQ(Stmt.Lines->FieldByName(QStringLiteral("Total")).AsCurrency(), before) << "refused text keeps the amount";
}

// A typed amount, date or description: every figure that depends on it follows as the edit is
// posted (the list totals, the running balance in date order, the amount's red ink), a cell given
// back unchanged writes nothing, an editor opened by Tab right after keeps its place, and the close
// holds the list to the statement's totals only when the statement printed them.
TEST_F(ReviewWired, ATypedLineUpdatesEveryFigureAsItIsPosted)
{
    for (const bool printed : {false, true}) {
        SCOPED_TRACE(printed ? "printed totals" : "the reading's own sums");
        TearDown();
        SetUp();
        Stmt = TReviewStatement();
        Stmt.AddRow(QStringLiteral("TYPED-1"), false, "141.25", "415.00", 4);
        if (printed)
            Stmt.SummaryNamesThePrintedTotals();
        FillLines(*Stmt.Lines,
                  {{"03/18/24", "DEPOSIT", "100.00"},
                   {"03/20/24", "ACME DIVIDEND", "41.25"},
                   {"03/20/24", "ADVISORY FEE Q1", "-375.00"},
                   {"03/25/24", "VERIZON", "-40.00"}});
        Open();
        // The lines' post rule as the statement's load installs it: a posted line's date is written
        // in full (the lines here came as the statement printed them).
        Stmt.Lines->BeforePost = [](TMemTable &lines) { ApplyLinePostRule(lines, {}); };
        ASSERT_TRUE(Window->InBalance);
        QTableView *grid = Window->Grid_Quickbooks;
        QAbstractItemModel *model = grid->model();
        const int amountCol = ColumnOf(TGridCol::Amount), dateCol = ColumnOf(TGridCol::Date),
                  descCol = ColumnOf(TGridCol::Description), balanceCol = ColumnOf(TGridCol::Balance);
        const auto rowOf = [&](const char *description) {
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->index(row, descCol).data().toString() == QLatin1String(description))
                    return row;
            return -1;
        };
        const auto balanceOf = [&](const char *description) { return model->index(rowOf(description), balanceCol).data().toString(); };
        // Types into a cell and ends the edit with the key; the queued work after the post runs.
        const auto type = [&](const char *description, int col, const QString &text, Qt::Key end) -> QWidget * {
            const QModelIndex cell = model->index(rowOf(description), col);
            grid->setCurrentIndex(cell);
            grid->edit(cell);
            auto *edit = qobject_cast<QLineEdit *>(grid->indexWidget(cell));
            if (!edit)
                return nullptr;
            if (!text.isNull())
                edit->setText(text);
            QTest::keyClick(edit, end);
            for (QDeadlineTimer deadline(10000); grid->indexWidget(cell) && !deadline.hasExpired();)
                QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            return QApplication::focusWidget();
        };

        // -380.00 over -375.00: the debits, the total, the balances after it and the red ink follow
        // (the post writes the date in full, which takes the line before ACME DIVIDEND).
        type("ADVISORY FEE Q1", amountCol, QStringLiteral("-380.00"), Qt::Key_Return);
        ASSERT_EQ(rowOf("ADVISORY FEE Q1"), 1);
        EXPECT_EQ(Window->L_Total_Debits->text(), QStringLiteral("-420.00"));
        EXPECT_EQ(Window->L_Total->text(), QStringLiteral("-278.75"));
        EXPECT_EQ(balanceOf("ADVISORY FEE Q1"), QStringLiteral("-$280.00"));
        EXPECT_EQ(balanceOf("ACME DIVIDEND"), QStringLiteral("-$238.75"));
        EXPECT_EQ(balanceOf("VERIZON"), QStringLiteral("-$278.75"));
        EXPECT_EQ(Window->InBalance, !printed);
        EXPECT_EQ(Window->L_Total_Debits->styleSheet().contains(QStringLiteral(TAVREL_HEX_DANGER)), printed);
        Shot(printed ? QStringLiteral("review_typed_amount_printed_totals") : QStringLiteral("review_typed_amount_readings_sums"));
        {
            // Off the line (the current line's text is black on its highlight).
            grid->setCurrentIndex(model->index(rowOf("DEPOSIT"), descCol));
            QApplication::processEvents();
            const QImage shown = grid->viewport()->grab().toImage();
            const QRect cell = grid->visualRect(model->index(rowOf("ADVISORY FEE Q1"), amountCol));
            int red = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x) {
                    const QColor c = shown.pixelColor(x, y);
                    red += c.red() > 140 && c.green() < 110 && c.blue() < 110;
                }
            EXPECT_GT(red, 10) << "the typed negative amount is drawn in red";
        }

        // The date moves the line after VERIZON in the balance's order.
        type("ADVISORY FEE Q1", dateCol, QStringLiteral("03/26/24"), Qt::Key_Return);
        EXPECT_EQ(balanceOf("VERIZON"), QStringLiteral("$101.25"));
        EXPECT_EQ(balanceOf("ADVISORY FEE Q1"), QStringLiteral("-$278.75"));

        // Enter on an editor where nothing was typed writes nothing: the date keeps its text and the
        // line its place.
        ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), QStringLiteral("VERIZON")));
        const QString verizonDate = Stmt.Lines->FieldByName(QStringLiteral("Date")).AsString();
        const int verizonRow = rowOf("VERIZON");
        const TRowsStamp stamp = Stmt.Lines->RowsStamp();
        type("VERIZON", amountCol, QString(), Qt::Key_Return);
        type("VERIZON", amountCol, QStringLiteral("-40"), Qt::Key_Return);   // the same amount, written otherwise
        EXPECT_TRUE(Stmt.Lines->RowsStamp() == stamp) << "nothing was posted";
        ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), QStringLiteral("VERIZON")));
        EXPECT_EQ(Stmt.Lines->FieldByName(QStringLiteral("Date")).AsString(), verizonDate);
        EXPECT_EQ(rowOf("VERIZON"), verizonRow);

        // Tab after a typed date opens the amount's editor: the figures follow the date meanwhile, the
        // editor stays open on its line, and the amount typed there lands in that line.
        QWidget *next = type("DEPOSIT", dateCol, QStringLiteral("03/19/24"), Qt::Key_Tab);
        const TReviewRows &rows = Window->Model().Rows;
        EXPECT_NE(std::find(rows.Dates.begin(), rows.Dates.end(), QStringLiteral("03/19/2024")), rows.Dates.end())
            << "the review's rows hold the typed date";
        auto *edit = qobject_cast<QLineEdit *>(next);
        ASSERT_TRUE(edit) << "the editor Tab opened is still open";
        EXPECT_EQ(grid->currentIndex(), model->index(rowOf("DEPOSIT"), amountCol));
        edit->setText(QStringLiteral("110.00"));
        QTest::keyClick(edit, Qt::Key_Return);
        for (QDeadlineTimer deadline(10000); QApplication::focusWidget() == edit && !deadline.hasExpired();)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), QStringLiteral("DEPOSIT")));
        EXPECT_EQ(Stmt.Lines->FieldByName(QStringLiteral("Total")).AsCurrency(), Currency::FromText(u"110"));
        EXPECT_EQ(Window->L_Total_Credits->text(), QStringLiteral("151.25"));

        // A typed description: the review's rows (its hints, card marks and keys) hold it.
        type("VERIZON", descCol, QStringLiteral("VERIZON WIRELESS"), Qt::Key_Return);
        EXPECT_NE(std::find(rows.Descs.begin(), rows.Descs.end(), QStringLiteral("VERIZON WIRELESS")), rows.Descs.end());

        // Continue: a statement that printed its totals is held to them, one that did not is not.
        Cards.Shown.clear();
        Window->B_ContinueClick();
        EXPECT_EQ(Cards.Count(QStringLiteral("Transactions don't balance")), printed ? 1 : 0)
            << Cards.Shown.join(QStringLiteral(" | ")).toStdString();
    }
}

// After a card payment goes out, the count shown is checked against the rows once the queued work
// has run, and counted again when a change came in between.
TEST_F(ReviewWired, TheTotalsAreCountedAgainWhenTheRowsMovedOnAfterACardPayment)
{
    Host.Card = QStringLiteral("Yes");
    Stmt.AddRow(QStringLiteral("CPC-1"), false, "100.00", "400.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "PAYMENT - THANK YOU", "300.00"},
                            {"02/04/2026", "BAKERY SUPPLY", "-100.00"},
                            {"02/05/2026", "GROCER", "-400.00"}});
    Open();
    ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), QStringLiteral("PAYMENT - THANK YOU")));
    CardPayRemove(*Window);
    EXPECT_EQ(Window->L_Transactions->text(), QStringLiteral("2"));
    AddLine(*Stmt.Lines, {"02/06/2026", "FLORIST", "-20.00"});
    DrainMainThreadQueueForTests();
    EXPECT_EQ(Window->L_Transactions->text(), QStringLiteral("3"));
}

// Leaving Tavrel from the dock while a card payment is out of the review: the exit card says it
// comes back, as the keep-pending card does; with the payment still in, it says nothing of it.
TEST_F(ReviewWired, TheExitCardSaysARemovedCardPaymentComesBack)
{
    Host.Card = QStringLiteral("Yes");
    Stmt.AddRow(QStringLiteral("CPX-1"), false, "100.00", "400.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "PAYMENT - THANK YOU", "300.00"}, {"02/04/2026", "GROCER", "-400.00"}});
    Open();
    const QString title = QStringLiteral("Exit Tavrel?");
    const QString comesBack = QStringLiteral("The card payment you removed with Ctrl+Y comes back too");
    EXPECT_FALSE(ConfirmExit());   // "Stay"
    ASSERT_EQ(Cards.Count(title), 1);
    EXPECT_TRUE(Cards.Texts.value(title).contains(QStringLiteral("Close Tavrel now?")));
    EXPECT_FALSE(Cards.Texts.value(title).contains(comesBack)) << Cards.Texts.value(title).toStdString();
    ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), QStringLiteral("PAYMENT - THANK YOU")));
    CardPayRemove(*Window);
    EXPECT_FALSE(ConfirmExit());
    ASSERT_EQ(Cards.Count(title), 2);
    EXPECT_TRUE(Cards.Texts.value(title).contains(comesBack)) << Cards.Texts.value(title).toStdString();
}

// A card payment taken out of a PDF statement lowers the statement's total of its side on the
// service (the debits of a card read with its charges as positive amounts, the credits of one read
// with its charges as negative amounts); kept pending, the next load puts back the total the service
// read, so taking it out again lowers the total once, not twice.
TEST_F(ReviewWired, ARemovedCardPaymentsTotalComesBackOnTheNextLoad)
{
    struct Case
    {
        const char *Name;
        const char *Uid;
        const char *Credits, *Debits;        // the statement's totals as read
        const char *Payment, *Charge1, *Charge2;
        const char *Side;                    // the total the payment lowers
        const char *AsRead, *Removed;
    };
    const Case cases[] = {
        {"charges positive", "CPA-1", "500.00", "300.00", "-300.00", "100.00", "400.00", "DEBITS_TOTAL", "300.00", "0.00"},
        {"charges negative", "CPA-2", "300.00", "500.00", "300.00", "-100.00", "-400.00", "CREDITS_TOTAL", "300.00", "0.00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        Stmt = TReviewStatement();
        Host.Card = QStringLiteral("Yes");
        Stmt.AddRow(QLatin1String(c.Uid), false, c.Credits, c.Debits);
        FillLines(*Stmt.Lines, {{"02/03/2026", "PAYMENT - THANK YOU", c.Payment},
                                {"02/04/2026", "BAKERY SUPPLY", c.Charge1},
                                {"02/05/2026", "GROCER", c.Charge2}});
        const QString removeTitle = QStringLiteral("Mark as a credit card payment?");
        Cards.Answers[removeTitle] = CardResult::Yes;
        const auto removePayment = [this] {
            ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), QStringLiteral("PAYMENT - THANK YOU")));
            QMenu menu;
            QAction *item = MenuItem(menu, "CreditCardPaymentClick");
            ASSERT_TRUE(item);
            ASSERT_TRUE(item->isEnabled());
            item->trigger();
        };
        const auto side = [this, &c] { return Stmt.Task->FieldByName(QLatin1String(c.Side)).AsCurrency(); };
        Open();
        removePayment();
        EXPECT_EQ(Cards.Count(removeTitle), 1);
        EXPECT_EQ(side(), Money(c.Removed));
        EXPECT_TRUE(Window->InBalance);
        const QDir state(QDir(StateDir.path()).filePath(QStringLiteral("Tavrel")));
        EXPECT_EQ(state.entryList({QStringLiteral("tavrel_asread_*_%1.txt").arg(QLatin1String(c.Uid))}, QDir::Files).size(), 1);

        // Kept pending: the line is read again, and the load's last step puts the total back.
        Window->hide();
        AddLine(*Stmt.Lines, {"02/03/2026", "PAYMENT - THANK YOU", c.Payment});
        TStatementContext context = ReviewStatementContext(*Window);
        TWorkState(context).RestoreDebitsAsRead();
        EXPECT_EQ(side(), Money(c.AsRead));
        EXPECT_EQ(Stmt.Task->FieldByName(QStringLiteral("CREDITS_TOTAL")).AsCurrency(), Money(c.Credits));
        EXPECT_EQ(Stmt.Task->FieldByName(QStringLiteral("DEBITS_TOTAL")).AsCurrency(), Money(c.Debits));
        EXPECT_TRUE(state.entryList({QStringLiteral("tavrel_asread_*_%1.txt").arg(QLatin1String(c.Uid))}, QDir::Files).isEmpty());

        Cards.Shown.clear();
        Open();
        removePayment();
        EXPECT_EQ(side(), Money(c.Removed)) << "lowered once, as the service read it";
    }
}

// A card read with its charges as negative amounts and its balances negative (as some card exports
// are): the payment is a credit. Ctrl+Y and "Remove and update totals" take it off and lower the
// credits, so the list still agrees with the statement and the bank, the Balance column keeps its
// sign, and both the note's Undo and Ctrl+Z bring the payment back with the totals as read.
TEST_F(ReviewWired, APaymentOffACardWithNegativeChargesKeepsTheStatementInBalance)
{
    Host.Card = QStringLiteral("Yes");
    CheckedStatement("NEG-1",
                     "Deposits: Original $850.00 / Extracted $850.00 (matched); Debits: Original $350.00 / Extracted "
                     "$350.00 (matched); Balance: -1,000.00, statement says -500.00",
                     "850.00", "350.00", "Harbor Card", "Credit Card");
    Stmt.Task->Edit();
    Stmt.Task->FieldByName(QStringLiteral("CREDITS")).SetAsString(QStringLiteral("1"));
    Stmt.Task->FieldByName(QStringLiteral("DEBITS")).SetAsString(QStringLiteral("2"));
    Stmt.Task->Post();
    FillLines(*Stmt.Lines, {{"02/03/2026", "CITY PARKING", "-120.00"},
                            {"02/05/2026", "PAYMENT - THANK YOU", "850.00"},
                            {"02/09/2026", "STAPLES", "-230.00"}});
    Cards.Answers[QStringLiteral("Mark as a credit card payment?")] = CardResult::Yes;
    Open();
    const auto money = [this](const char *field) { return Stmt.Task->FieldByName(QLatin1String(field)).AsCurrency(); };
    const auto balances = [this] {
        QStringList shown;
        for (int row = 0; row < Window->Grid_Quickbooks->model()->rowCount(); ++row)
            shown << Cell(row, Window->FBalCol);
        return shown;
    };
    const auto footRed = [this] {
        QStringList red;
        for (const TFootCard &card : Window->FFootBox->Cards())
            if (card.Sub.contains(QLatin1String("off by"), Qt::CaseInsensitive))
                red << card.Title + QStringLiteral(": ") + card.Sub;
        return red;
    };
    const auto closingTile = [this] { return BuildInfoFace(Window->FInfoBox->Input, {}, 200).Tiles[3].Detail; };
    ASSERT_TRUE(Window->InBalance);
    const QStringList asRead = balances();
    EXPECT_EQ(asRead, (QStringList{"-$1,120.00", "-$270.00", "-$500.00"}));
    EXPECT_EQ(closingTile(), QStringLiteral("\u2713  The list adds up to this balance"));

    // Ctrl+Y on the payment, then "Remove and update totals".
    ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), QStringLiteral("PAYMENT - THANK YOU")));
    Window->Grid_Quickbooks->setFocus();
    QTest::keyClick(Window->Grid_Quickbooks, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Cards.Count(QStringLiteral("Mark as a credit card payment?")), 1) << Cards.Shown.join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(Stmt.Lines->RecordCount(), 2);
    EXPECT_EQ(money("CREDITS_TOTAL"), Currency::FromText(u"0.00")) << "the payment was a credit";
    EXPECT_EQ(money("DEBITS_TOTAL"), Currency::FromText(u"350.00")) << "the charges stay as read";
    EXPECT_EQ(Stmt.Task->FieldByName(QStringLiteral("CREDITS")).AsString(), QStringLiteral("0"));
    EXPECT_EQ(Stmt.Task->FieldByName(QStringLiteral("DEBITS")).AsString(), QStringLiteral("2"));
    EXPECT_TRUE(Window->InBalance);
    EXPECT_TRUE(footRed().isEmpty()) << footRed().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(balances(), (QStringList{"-$1,120.00", "-$1,350.00"})) << "the balance keeps the sign the bank prints";
    EXPECT_EQ(closingTile(), QStringLiteral("\u2713  The list adds up to this balance"));
    EXPECT_EQ(BuildInfoFace(Window->FInfoBox->Input, {}, 200).Verdict.Kind, 0);
    Shot(QStringLiteral("review_card_negative_charges_payment_removed"));

    // Ctrl+Z brings it back.
    QTest::keyClick(Window->Grid_Quickbooks, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(Stmt.Lines->RecordCount(), 3) << "Ctrl+Z brings the payment back";
    EXPECT_EQ(money("CREDITS_TOTAL"), Currency::FromText(u"850.00"));
    EXPECT_EQ(Stmt.Task->FieldByName(QStringLiteral("CREDITS")).AsString(), QStringLiteral("1"));
    EXPECT_TRUE(Window->InBalance);
    EXPECT_EQ(balances(), asRead);
    // The note of that removal offers nothing more to undo: its Undo does not bring a second line.
    TRuleToast *note = RuleNoteWidget();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->Title(), QStringLiteral("Card payment back"));

    // Removed again, and the note's Undo brings it back.
    ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), QStringLiteral("PAYMENT - THANK YOU")));
    QTest::keyClick(Window->Grid_Quickbooks, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(Stmt.Lines->RecordCount(), 2);
    note = RuleNoteWidget();
    ASSERT_TRUE(note && note->Title() == QStringLiteral("Card payment removed") && !note->ActionRect().isEmpty());
    QTest::mouseClick(note, Qt::LeftButton, {}, note->ActionRect().center());
    DrainMainThreadQueueForTests();   // the note runs its action once the click is done
    ASSERT_EQ(Stmt.Lines->RecordCount(), 3) << "the note's Undo brings the payment back";
    EXPECT_EQ(money("CREDITS_TOTAL"), Currency::FromText(u"850.00"));
    EXPECT_TRUE(Window->InBalance);
    QTest::keyClick(Window->Grid_Quickbooks, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Stmt.Lines->RecordCount(), 3) << "undone once, never twice";
    EXPECT_EQ(money("CREDITS_TOTAL"), Currency::FromText(u"850.00"));
}

// A statement with the bank's printed figures shows no header tiles, so the card of a close out of
// balance names only the "Use list total" of the red card; a statement with header tiles names
// their "Correct" too.
TEST_F(ReviewWired, TheOutOfBalanceCardNamesOnlyTheButtonsOnTheScreen)
{
    for (const int version : {2, 1}) {
        SCOPED_TRACE(version);
        TearDown();
        SetUp();
        Stmt = TReviewStatement();
        Stmt.AddRow(QStringLiteral("OFF-1"), false, "500.00", "100.00", version);
        Stmt.SummaryNamesThePrintedTotals();
        FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "400.00"}, {"02/05/2026", "FEE", "-100.00"}});
        Open();
        ASSERT_FALSE(Window->InBalance);
        Window->close();
        ASSERT_EQ(Cards.Count(QStringLiteral("Transactions don't balance")), 1) << Cards.Shown.join(QStringLiteral(" | ")).toStdString();
        const QString body = Cards.Texts.value(QStringLiteral("Transactions don't balance"));
        EXPECT_TRUE(body.contains(QStringLiteral("\"Use list total\""))) << body.toStdString();
        EXPECT_EQ(body.contains(QStringLiteral("\"Correct\"")), Window->Panel_Server->isVisibleTo(Window.get())) << body.toStdString();
        EXPECT_EQ(Window->Panel_Server->isVisibleTo(Window.get()), version == 1);
    }
}

// A send that stopped after three lines: those lines come back unticked, and when the review of
// the statement opens again they are the lines already in QuickBooks, with the grey tag in their
// account cell; ticking one again asks first. A first showing marks nothing.
TEST_F(ReviewWired, LinesSentBeforeASendStoppedComeBackAsAlreadyInQuickBooks)
{
    CheckedStatement("INQB-1", "Deposits: Original $300.00 / Extracted $300.00 (matched); "
                               "Debits: Original $100.00 / Extracted $100.00 (matched)",
                     "300.00", "100.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT A", "100.00"}, {"02/04/2026", "DEPOSIT B", "100.00"},
                            {"02/05/2026", "DEPOSIT C", "100.00"}, {"02/06/2026", "CHECK 1001", "-60.00"},
                            {"02/07/2026", "CHECK 1002", "-40.00"}});
    Open();
    EXPECT_TRUE(Window->Model().Marks.InQB.isEmpty()) << "a first showing marks nothing";
    Cards.Answers[QStringLiteral("Ready to send?")] = 102;   // "Send to QuickBooks"
    Window->close();
    ASSERT_TRUE(Window->FReviewClosed) << Cards.Shown.join(QStringLiteral(" | ")).toStdString();

    // The send posts the three deposits, then stops; the lines it posted are unticked.
    for (Stmt.Lines->First(); !Stmt.Lines->Eof(); Stmt.Lines->Next()) {
        if (!Stmt.Lines->FieldByName(QStringLiteral("Description")).AsString().startsWith(QLatin1String("DEPOSIT")))
            continue;
        Stmt.Lines->Edit();
        Stmt.Lines->FieldByName(QStringLiteral("Send")).SetAsBoolean(false);
        Stmt.Lines->Post();
    }
    Open();
    const TReviewModel &model = Window->Model();
    EXPECT_EQ(model.Marks.InQB.size(), 3);
    EXPECT_EQ(model.AlreadyInQBText(), QStringLiteral("3 lines are already in QuickBooks. Nothing more has been sent."));

    const TReviewGridDelegate *d = ReviewGridOf(*Window).Delegate;
    ASSERT_TRUE(d);
    const int descCol = ColumnOf(TGridCol::Description), acctCol = ColumnOf(TGridCol::Account);
    int sent = -1;
    for (int row = 0; row < 5; ++row) {
        const bool deposit = Cell(row, descCol).startsWith(QLatin1String("DEPOSIT"));
        EXPECT_EQ(d->StateOfRow(row).InQB, deposit) << row;
        if (deposit && sent < 0)
            sent = row;
    }
    ASSERT_GE(sent, 0);
    // The tag at the cell's left: its fill, a few pixels inside its left edge.
    QTableView *grid = Window->Grid_Quickbooks;
    const QRect cell = grid->visualRect(grid->model()->index(sent, acctCol));
    const QImage painted = grid->viewport()->grab().toImage();
    EXPECT_EQ(QColor(painted.pixel(cell.left() + 9, cell.center().y())), QColor(0xE4, 0xE4, 0xE4));
    Shot(QStringLiteral("review_lines_already_in_quickbooks"));

    // Ticking one of them asks; left unticked, nothing changes.
    Cards.Shown.clear();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(sent, 0)).center());
    EXPECT_EQ(Cards.Count(QStringLiteral("Tick this transaction?")), 1);
    EXPECT_TRUE(d->StateOfRow(sent).InQB);

    // Its amount edited, it is still the line unticked when the statement opened: ticking it asks.
    KeepLineKeysAsRead(*Stmt.Lines);   // as the statement's load sets its lines up
    const QString desc = Cell(sent, descCol);
    ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), desc));
    Stmt.Lines->Edit();
    Stmt.Lines->FieldByName(QStringLiteral("Total")).SetAsString(QStringLiteral("101.00"));
    Stmt.Lines->Post();
    int edited = -1;
    for (int row = 0; row < 5 && edited < 0; ++row)
        if (Cell(row, descCol) == desc)
            edited = row;
    ASSERT_GE(edited, 0);
    Cards.Shown.clear();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(edited, 0)).center());
    EXPECT_EQ(Cards.Count(QStringLiteral("Tick this transaction?")), 1) << "asked for the edited line too";
    ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), desc));
    EXPECT_FALSE(Stmt.Lines->FieldByName(QStringLiteral("Send")).AsBoolean()) << "left unticked";
}

// The grid's hint counts the lines with and without rules and the ticked and left-out ones; a
// tick click moves it. It shows over the column headers and below the rows (a line's cells have
// hints of their own). The count labels tell what the service read against the list.
TEST_F(ReviewWired, TheGridHintCountsTheLinesAndFollowsATickClick)
{
    Stmt.AddRow(QStringLiteral("HINT-1"), false, "100.00", "65.00");
    Stmt.Task->Edit();
    Stmt.Task->FieldByName(QStringLiteral("CREDITS")).SetAsInteger(1);
    Stmt.Task->FieldByName(QStringLiteral("DEBITS")).SetAsInteger(3);
    Stmt.Task->Post();
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"},
                            {"02/04/2026", "CHECK 1001", "-40.00"},
                            {"02/05/2026", "CHECK 1002", "-25.00", false}});
    Open();
    QTableView *grid = Window->Grid_Quickbooks;
    const auto hint = [](int selected, int ignored) {
        return QStringLiteral("Transactions with Rules: 0\rTransactions with No Rules: 3\rTotal Transactions: 3\r\r"
                              "Transactions Selected: %1\rTransactions Ignored: %2")
            .arg(selected)
            .arg(ignored);
    };
    EXPECT_EQ(grid->toolTip(), hint(2, 1));
    EXPECT_EQ(Window->L_Credits->toolTip(),
              QStringLiteral("The Tavrel cloud found 4 Transactions\rTavrel found 3 Transactions\r\rTransactions using Rules: 0"));

    int unticked = -1;
    for (int row = 0; row < 3 && unticked < 0; ++row)
        if (Cell(row, ColumnOf(TGridCol::Description)) == QLatin1String("CHECK 1002"))
            unticked = row;
    ASSERT_GE(unticked, 0);
    Cards.Answers[QStringLiteral("Tick this transaction?")] = CardResult::Yes;   // "Tick it"
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(unticked, 0)).center());
    EXPECT_EQ(grid->toolTip(), hint(3, 0));

    // Over the Date header and below the last row the grid's hint shows.
    const auto shownAt = [](QWidget *widget, const QPoint &at) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        return QToolTip::text();
    };
    QHeaderView *header = grid->horizontalHeader();
    const int dateCol = ColumnOf(TGridCol::Date);
    const QPoint onDate(header->sectionViewportPosition(dateCol) + header->sectionSize(dateCol) / 2, header->height() / 2);
    EXPECT_EQ(shownAt(header->viewport(), onDate), hint(3, 0));
    const QRect last = grid->visualRect(grid->model()->index(2, dateCol));
    ASSERT_LT(last.bottom() + 20, grid->viewport()->height());
    EXPECT_EQ(shownAt(grid->viewport(), QPoint(last.center().x(), last.bottom() + 20)), hint(3, 0));
    QToolTip::hideText();
}

// The footer's total adds up every line in the list, ticked or not (it is the list the bank's
// figures are checked against); its words say so: unticking every line leaves the total as it was,
// and the card says how many of its lines are ticked.
TEST_F(ReviewWired, TheTotalCardSaysHowManyOfItsLinesAreTicked)
{
    Stmt.AddRow(QStringLiteral("FOOT-1"), false, "100.00", "65.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "CHECK 1001", "-40.00"},
                            {"02/05/2026", "CHECK 1002", "-25.00"}});
    Open();
    const auto total = [this] {
        const QList<TFootCard> cards = Window->FFootBox->Cards();
        return cards.size() == 3 ? (cards[2].Value + QStringLiteral(", ") + cards[2].Sub).toStdString() : std::string();
    };
    EXPECT_EQ(total(), "$35.00, 3 transactions");
    // The card on the screen follows each change of the ticks.
    struct TPaints : QObject
    {
        int Count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            Count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } paints;
    Window->FFootBox->installEventFilter(&paints);
    Cards.Answers[QStringLiteral("Untick every transaction?")] = CardResult::Yes;
    QMenu menu;
    MenuItem(menu, "DeselectAll1Click")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(total(), "$35.00, 3 transactions  \u00b7  none ticked");
    EXPECT_GT(paints.Count, 0) << "the footer is painted again";
    paints.Count = 0;
    QTableView *grid = Window->Grid_Quickbooks;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    QApplication::processEvents();
    EXPECT_EQ(total(), "$35.00, 3 transactions  \u00b7  1 ticked");
    EXPECT_GT(paints.Count, 0) << "the footer is painted again";
    Window->FFootBox->removeEventFilter(&paints);
}

// Enter in the grid ("Update totals and check for errors") runs the rule check and the
// recalculation, and the lines keep the order they are shown in.
TEST_F(ReviewWired, EnterInTheGridChecksTheRulesAndUpdatesTheTotals)
{
    Stmt.AddRow(QStringLiteral("UPD-1"), false, "100.00", "40.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "CHECK 1001", "-40.00"}});
    Open();
    int checks = 0;
    const auto check = ReviewExtensions().RuleCheck;
    ReviewExtensions().RuleCheck = [&checks, check](TfReviewTransactions &window) {
        ++checks;
        if (check)
            check(window);
    };
    Stmt.Lines->SetIndexFieldNames(QStringLiteral("Description"));
    ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), QStringLiteral("DEPOSIT")));
    Stmt.Lines->Edit();
    Stmt.Lines->FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromText(u"90.00"));
    Stmt.Lines->Post();

    QTest::keyClick(Window->Grid_Quickbooks, Qt::Key_Return);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(Window->L_Total_Credits->text(), QStringLiteral("90.00"));
    EXPECT_EQ(Stmt.Lines->IndexFieldNames(), QStringLiteral("Description"));
}

// Shown without the Processing Center's busy card, the review says what its first load does in a
// note that closes itself, and an open clients window closes so that the review stands in its place.
TEST_F(ReviewWired, TheShowingClosesTheClientsWindowAndShowsTheLoadingNote)
{
    QWidget clients;
    clients.setWindowTitle(QStringLiteral("Clients"));
    clients.show();
    int closes = 0;
    CloseClientsWindowHook() = [&clients, &closes] {
        if (clients.isVisible()) {
            ++closes;
            clients.close();
        }
    };
    const auto unhook = qScopeGuard([] { CloseClientsWindowHook() = {}; });
    Stmt.AddRow(QStringLiteral("NOTE-1"), false, "100.00", "40.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "CHECK 1001", "-40.00"}});
    Open();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(clients.isVisible());
    QWidget *note = VisibleTimedNote();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->accessibleName(), QStringLiteral("Please wait... Loading Transactions and Chart of Account Rules..."));
    EXPECT_TRUE(note->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(RenderWidgetToPng(note, ArtifactPng(QStringLiteral("review"), QStringLiteral("loading_note"))));
    QTRY_VERIFY_WITH_TIMEOUT(!VisibleTimedNote(), 5000);
}

// The Smart pill fills the info panel from the divider to the find pill, at every width; minimising
// the review minimises the whole program.
TEST_F(ReviewWired, TheSmartPillTakesTheRoomBeforeTheFindPillAndMinimisingTakesTheProgramDown)
{
    Stmt.AddRow(QStringLiteral("PILL-1"), false, "100.00", "40.00");
    Stmt.Task->Edit();
    Stmt.Task->FieldByName(QStringLiteral("VERSION")).SetAsString(QStringLiteral("2"));
    Stmt.Task->Post();
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "CHECK 1001", "-40.00"}});
    QWidget main;
    int minimised = 0;
    TMainWindowCalls calls;
    calls.MinimizeProgram = [&minimised] { ++minimised; };
    SetMainWindow(&main, calls);
    const auto forget = qScopeGuard([&main] { ForgetMainWindow(&main); });
    Open();
    BuildSmartEntries(*Window);   // as the rule check builds it
    ASSERT_NE(Window->FSmartPill, nullptr);
    Window->FSmartPill->show();
    for (const int width : {1018, 1400}) {
        SCOPED_TRACE(width);
        Window->resize(width, 648);
        QApplication::processEvents();
        const int x = Window->FWODivider->x();
        const int w = (Window->Panel_V2->width() - x - 56) / 2;
        ASSERT_GE(w, 150);
        EXPECT_EQ(Window->FSearchPill->geometry(), QRect(Window->Panel_V2->width() - w - 44, 4, w, 22));
        EXPECT_EQ(Window->FSmartPill->geometry(), QRect(x, 4, Window->Panel_V2->width() - w - x - 56, 22));
    }
    Shot(QStringLiteral("smart_pill_wide"));

    Window->showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(minimised, 1);
}

// The set-account items stand before "Quick rule"; the undo item names the lines of the newest set
// with its Ctrl+Z hint and shows only while there is a set to undo, and Ctrl+Z in the grid runs it.
TEST_F(ReviewWired, TheSetAccountItemsStandBeforeQuickRuleAndUndoShowsOnlyWithASet)
{
    Stmt.AddRow(QStringLiteral("UND-1"), false, "100.00", "40.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "CHECK 1001", "-40.00"}});
    Open();
    const auto order = [this] {
        QMenu menu;
        MenuItem(menu, "QuickRule1Click");
        QStringList shown;
        for (QAction *a : menu.actions())
            if (a->isVisible() && !a->isSeparator() && !a->menu())
                shown << a->text();
        const qsizetype quick = shown.indexOf(QStringLiteral("Quick rule"));
        return quick < 2 ? shown : shown.mid(quick - 2, 3);
    };
    EXPECT_EQ(order(), (QStringList{QStringLiteral("Rule information"), QStringLiteral("Set account for this line..."),
                                    QStringLiteral("Quick rule")}));

    SetAccountUndoStack().append(TUndoStep{TLineUndo{}, TLineUndo{}});
    EXPECT_EQ(order(), (QStringList{QStringLiteral("Set account for this line..."),
                                    QStringLiteral("Undo the account set for 2 lines\tCtrl+Z"), QStringLiteral("Quick rule")}));
    SetAccountUndoStack().append(TUndoStep{TLineUndo{}});
    EXPECT_EQ(order().value(1), QStringLiteral("Undo the account set for 1 line\tCtrl+Z"));

    QTest::keyClick(Window->Grid_Quickbooks, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(SetAccountUndoStack().size(), 1) << "Ctrl+Z undid the newest set";
    SetAccountUndoStack().clear();
}

// The window's own buttons show the keyboard's focus plainly, Tab reaching them from the grid.
TEST_F(ReviewWired, RecalculateAndContinueShowTheFocus)
{
    Stmt.AddRow(QStringLiteral("FOC-1"), false, "100.00", "0.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}});
    Open();
    QApplication::setActiveWindow(Window.get());
    for (QWidget *button : {static_cast<QWidget *>(Window->B_Calcute), static_cast<QWidget *>(Window->B_Continue)}) {
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
        EXPECT_GE(PlainFocusPixels(Window.get(), button, Window->Grid_Quickbooks), PlainFocusFloor(button))
            << "no plain sign of the focus on " << ControlName(button);
    }
}

// Every control Tab reaches in the window from the grid shows the focus plainly, in the review of
// each kind of statement, the pill of lines without an account among them; the find pill and that
// pill took the keyboard once and drew no sign of it.
TEST_F(ReviewWired, EveryControlTabReachesFromTheGridShowsTheFocus)
{
    const struct
    {
        const char *Name;
        bool Csv;
        std::optional<int> Version;
    } cases[] = {{"CSV file", true, {}}, {"older reading", false, 1}, {"newer reading", false, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Window.reset();
        Stmt = TReviewStatement();
        Stmt.AddRow(QStringLiteral("FOC-2"), c.Csv, "100.00", "0.00", c.Version);
        FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}});
        Stmt.Lines->First();
        Stmt.Lines->Edit();
        Stmt.Lines->FieldByName(QStringLiteral("Account")).SetAsString(QString::fromUtf16(kNoRuleYet));
        Stmt.Lines->Post();
        Window = std::make_unique<TfReviewTransactions>();
        Window->SetHost(&Host);
        Open();
        QApplication::setActiveWindow(Window.get());
        Window->Grid_Quickbooks->setFocus();
        QList<QWidget *> reached;
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            if (!focus || focus == Window->Grid_Quickbooks || reached.contains(focus))
                break;
            reached << focus;
        }
        ASSERT_GE(reached.size(), 3);
        EXPECT_TRUE(reached.contains(ReviewGridOf(*Window).NoAcctPill)) << "Tab never came to the pill";
        for (QWidget *control : reached)
            EXPECT_GE(PlainFocusPixels(Window.get(), control, Window->Grid_Quickbooks), PlainFocusFloor(control))
                << "no plain sign of the focus on " << ControlName(control);
    }
}

// The undo item names the line it changes back, the newest set's, on whichever line the menu
// opens; Ctrl+Z undoes that set also with the keyboard on a button or the totals rather than on
// the grid.
TEST_F(ReviewWired, TheUndoItemNamesItsLineAndCtrlZUndoesItAnywhereInTheWindow)
{
    Stmt.AddRow(QStringLiteral("UND-2"), false, "0.00", "140.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "STAPLES #0042", "-40.00"}, {"02/04/2026", "SYSCO FOODS", "-100.00"}});
    Open();
    const auto setFor = [](const char *desc) {
        TLineUndo line;
        line.Key = QStringLiteral("key of ") + QLatin1String(desc);
        line.Desc = QLatin1String(desc);
        SetAccountUndoStack().append(TUndoStep{line});
    };
    const auto undoCaption = [this] {
        QMenu menu;
        MenuItem(menu, "QuickRule1Click");
        QAction *undo = LineMenuAction(menu, QStringLiteral("UndoSetAccount"));
        return undo && undo->isVisible() ? undo->text() : QString();
    };
    setFor("STAPLES  #0042");
    ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), QStringLiteral("SYSCO FOODS")));
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo the account set for STAPLES #0042\tCtrl+Z"));
    setFor("AMAZON MARKETPLACE PMTS WWW.AMAZON.COM/BILL WA 98109");
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo the account set for AMAZON MARKETPLACE PMTS WWW.AMAZON.COM/\u2026\tCtrl+Z"));

    for (QWidget *from : {static_cast<QWidget *>(Window->B_Continue), static_cast<QWidget *>(Window.get())}) {
        const qsizetype before = SetAccountUndoStack().size();
        QTest::keyClick(from, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(SetAccountUndoStack().size(), before - 1) << "Ctrl+Z on " << from->metaObject()->className();
    }
    EXPECT_TRUE(undoCaption().isEmpty());
    SetAccountUndoStack().clear();
}

// Every review counts its ticked lines without an account, also one without the statement info
// panel (a CSV file, a statement of the older reading): the pill then sits in the header on the
// client's line, before the divider and clear of the client's name, and its click shows only
// those lines.
TEST_F(ReviewWired, EveryReviewShowsThePillOfTickedLinesWithoutAnAccount)
{
    const struct
    {
        const char *Name;
        bool Csv;
        std::optional<int> Version;
        bool InInfoPanel;
    } cases[] = {
        {"CSV file", true, {}, false},
        {"older reading", false, 1, false},
        {"newer reading", false, 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Window.reset();
        Stmt = TReviewStatement();
        Stmt.AddRow(QStringLiteral("NA-1"), c.Csv, "100.00", "40.00", c.Version);
        FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "CHECK 1001", "-40.00"}});
        for (Stmt.Lines->First(); !Stmt.Lines->Eof(); Stmt.Lines->Next()) {
            Stmt.Lines->Edit();
            Stmt.Lines->FieldByName(QStringLiteral("Account")).SetAsString(QString::fromUtf16(kNoRuleYet));
            Stmt.Lines->Post();
        }
        Window = std::make_unique<TfReviewTransactions>();
        Window->SetHost(&Host);
        Open();
        TReviewGridState &state = ReviewGridOf(*Window);
        ASSERT_GT(Window->Model().NoAcctN, 0);
        ASSERT_NE(state.NoAcctPill, nullptr);
        EXPECT_TRUE(state.NoAcctPill->isVisible());
        EXPECT_EQ(state.NoAcctPill->Count, Window->Model().NoAcctN);
        EXPECT_EQ(state.NoAcctPill->parentWidget(), c.InInfoPanel ? Window->Panel_V2 : Window->Panel_WorkingOn);
        if (!c.InInfoPanel) {
            const QRect pill = state.NoAcctPill->geometry();
            const QLabel *client = Window->FWOClient;
            EXPECT_LT(pill.right(), Window->FWODivider->x());
            EXPECT_GT(pill.left(), client->x() + client->fontMetrics().horizontalAdvance(client->text()));
            EXPECT_TRUE(pill.contains(pill.left() + 1, client->geometry().center().y())) << "on the client's line";
        }
        Shot(QStringLiteral("no_account_pill_") + QString::fromLatin1(c.Name).replace(QLatin1Char(' '), QLatin1Char('_')));
        QTest::mouseClick(state.NoAcctPill, Qt::LeftButton);
        EXPECT_TRUE(state.NoAcctView);
        SetNoAccountView(*Window, false);
    }
}

// "&Recalculate" adds the list up again; a second click within 900 ms of the last recalculation is
// dropped, not queued.
TEST_F(ReviewWired, ARecalculateClickRepeatedWithin900msIsDropped)
{
    Stmt.AddRow(QStringLiteral("CALC-1"), false, "100.00", "40.00");
    FillLines(*Stmt.Lines, {{"02/03/2026", "DEPOSIT", "100.00"}, {"02/04/2026", "CHECK 1001", "-40.00"}});
    Open();
    auto clock = std::make_shared<TTestClock>();
    clock->SetTickCount(Window->Totals().LastCalcTick + 1000);
    TClock::Install(clock);
    const auto reset = qScopeGuard([] { TClock::Reset(); });
    const auto setDeposit = [this](const char16_t *total) {
        ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), QStringLiteral("DEPOSIT")));
        Stmt.Lines->Edit();
        Stmt.Lines->FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromText(total));
        Stmt.Lines->Post();
    };

    setDeposit(u"90.00");
    QTest::mouseClick(Window->B_Calcute, Qt::LeftButton);
    EXPECT_EQ(Window->L_Total_Credits->text(), QStringLiteral("90.00"));
    setDeposit(u"80.00");
    clock->Advance(500);
    QTest::mouseClick(Window->B_Calcute, Qt::LeftButton);
    EXPECT_EQ(Window->L_Total_Credits->text(), QStringLiteral("90.00")) << "the repeat is dropped";
    clock->Advance(900);
    QTest::mouseClick(Window->B_Calcute, Qt::LeftButton);
    EXPECT_EQ(Window->L_Total_Credits->text(), QStringLiteral("80.00"));
}

// The Processing Center's showing finds Advanced Read Mode of a run that did not finish in this
// user's state files: the mode and its box are on again, and the marker leaves the file while the
// kept line key stays.
TEST(ProcessingCenterShow, FindsTheAdvancedReadModeOfAnUnfinishedRun)
{
    QTemporaryDir dir;
    OverrideFolderForTests(TFolder::RoamingAppData, dir.path());
    const auto reset = qScopeGuard([] { ResetFolderOverrides(); });
    TStatementContext context;
    const QString path = TWorkState(context).GetTransactionStateFile();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(kAdvancedReadMarker) + "\r\n02/03/2026|DEPOSIT|100.00\r\n");
    }
    TDataModule1 module;
    ASSERT_FALSE(module.AdvancedReadMode);
    TfDashboard pc(&module);
    pc.show();
    QApplication::processEvents();
    EXPECT_TRUE(module.AdvancedReadMode);
    EXPECT_TRUE(pc.Chk_Beta->isChecked());
    EXPECT_EQ(ReadStateFile(path).value_or(QStringList()), QStringList{QStringLiteral("02/03/2026|DEPOSIT|100.00")});
}

} // namespace
