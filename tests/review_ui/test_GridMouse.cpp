// The review grid's mouse: where a click lands (a table of cases), which cells may be edited, and
// the grid itself: a plain click on the tick column flips the line's tick once (the check box's own
// toggle does not run as well), Ctrl+click selects without touching the tick, Shift+click selects
// the range in the order shown, a plain click on a description clears the selection; the hover row
// follows the mouse, the 80 ms watch drops it when the current line moves by keyboard and the 150 ms
// settle when it moves by code; the window's columns (the balance column before the account column,
// the account column's toggle) and the no-account view's own menu; ticks, single or bulk, also
// after edits of a line's date, description or amount, come back after a restart as the user left them.

#include "ReviewWindowFixture.h"

#include "data/uStatementTable.h"
#include "review/uReviewRows.h"
#include "data/uWorkState.h"
#include "platform/uFolders.h"
#include "platform/uLocale.h"
#include "platform/uTableStream.h"
#include "review_ui/uGridMouse.h"
#include "review_ui/uLineMenu.h"
#include "review_ui/uGridColumns.h"
#include "review_ui/uReviewGrid.h"
#include "review_ui/uReviewGridDelegate.h"
#include "review_ui/uDetailsStrip.h"
#include "review_ui/uGridActions.h"
#include "review_ui/uLineFind.h"
#include "review_ui/uNoAcctView.h"
#include "review_ui/uSelectionBar.h"
#include "review/uReviewModel.h"
#include "platform/uMainThread.h"
#include "ui/uBigHint.h"
#include "ui/uDataSetModel.h"
#include "ui/uMessageCard.h"

#include "Artifacts.h"
#include "QtWarnings.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <vector>

namespace {

TEST(GridMouse, ClickRouting)
{
    const auto at = [](TGridCol col) {
        TGridClickAt a;
        a.DataRow = true;
        a.Col = col;
        return a;
    };
    TGridClickAt rules = at(TGridCol::Account);
    rules.AnyRuleTags = true;
    rules.MultiCount = 2;
    rules.OnMultiTag = true;
    TGridClickAt oneRule = rules;
    oneRule.MultiCount = 1;
    TGridClickAt card = at(TGridCol::Description);
    card.OnCardPill = card.OnStatementPill = true;
    TGridClickAt pill = at(TGridCol::Description);
    pill.OnStatementPill = true;
    pill.Ctrl = true;   // a pill wins over the selection
    TGridClickAt use = at(TGridCol::Account);
    use.HasSuggestion = use.OnUseTag = true;
    TGridClickAt ctrlTick = at(TGridCol::Tick);
    ctrlTick.Ctrl = true;
    TGridClickAt shiftDesc = at(TGridCol::Description);
    shiftDesc.Shift = true;
    const struct
    {
        const char *Name;
        TGridClickAt At;
        TGridClick Route;
    } cases[] = {
        {"header or empty area", TGridClickAt{}, TGridClick::None},
        {"rules tag", rules, TGridClick::RuleTags},
        {"one rule has no tag to click", oneRule, TGridClick::Plain},
        {"card pill before statement pill", card, TGridClick::CardPayment},
        {"statement pill", pill, TGridClick::StatementPill},
        {"suggestion's Use tag", use, TGridClick::UseSuggestion},
        {"Ctrl on the tick column selects", ctrlTick, TGridClick::Selection},
        {"Shift on a description selects", shiftDesc, TGridClick::Selection},
        {"plain tick", at(TGridCol::Tick), TGridClick::Tick},
        {"plain description", at(TGridCol::Description), TGridClick::Plain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(RouteGridClick(c.At), c.Route);
    }
}

TEST(GridMouse, EditableCells)
{
    EXPECT_TRUE(GridCellEditable(TGridCol::Date, false, false));
    EXPECT_TRUE(GridCellEditable(TGridCol::Amount, false, true));   // only the Description has pills
    EXPECT_TRUE(GridCellEditable(TGridCol::Description, false, false));
    EXPECT_FALSE(GridCellEditable(TGridCol::Description, false, true));
    EXPECT_FALSE(GridCellEditable(TGridCol::Date, true, false));
    EXPECT_FALSE(GridCellEditable(TGridCol::Tick, false, false));
    EXPECT_FALSE(GridCellEditable(TGridCol::Account, false, false));
    EXPECT_FALSE(GridCellEditable(TGridCol::Balance, false, false));
}

QString TitleAt(const QTableView *grid, int display)
{
    return grid->model()->headerData(grid->horizontalHeader()->logicalIndex(display), Qt::Horizontal).toString();
}

class GridMouseWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        // The review's parts as the program fills them.
        WireReviewForTest();
        Stmt.AddRow(QStringLiteral("GM-1"), false, "100.00", "60.00");
        FillLines(*Stmt.Lines, {{"02/03/2026", "COFFEE", "-10.00"},
                                {"02/04/2026", "RENT", "-50.00"},
                                {"02/05/2026", "DEPOSIT", "100.00"},
                                {"02/06/2026", "BOOKS", "-20.00", false}});
        W = std::make_unique<TfReviewTransactions>();
        W->SetHost(&Host);
        W->SetTables(Stmt.Tables());
        W->resize(1200, 700);
        W->show();
        W->Model().RebuildRows();
        W->Grid_Quickbooks->setColumnWidth(4, 420);
        QApplication::processEvents();
        Grid = W->Grid_Quickbooks;
        // The pointer rests where the case before left it, and a move to where it already is
        // reaches no widget: each case starts with it off the grid.
        QTest::mouseMove(W.get(), QPoint(1, 1));
    }
    // Every line without an account yet (the three ticked ones count for the no-account view).
    void NoAccountOnEveryLine()
    {
        for (int recNo = 1; recNo <= 4; ++recNo) {
            Stmt.Lines->SetRecNo(recNo);
            Stmt.Lines->Edit();
            Stmt.Lines->FieldByName(QStringLiteral("Account")).SetAsString(QStringLiteral(" • No rule yet"));
            Stmt.Lines->Post();
        }
        W->Model().RebuildRows();
    }
    void TearDown() override
    {
        W.reset();
        UnwireReviewForTest();
        TLocaleService::Reset();
    }
    QPoint Cell(int row, int col) const { return Grid->visualRect(Grid->model()->index(row, col)).center(); }
    bool Ticked(int recNo)
    {
        Stmt.Lines->SetRecNo(recNo);
        return Stmt.Lines->FieldByName(QStringLiteral("Send")).AsBoolean();
    }

    TFakeReviewHost Host;
    TReviewStatement Stmt;
    std::unique_ptr<TfReviewTransactions> W;
    QTableView *Grid = nullptr;
};

TEST_F(GridMouseWindow, TickClicksAndSelection)
{
    TReviewGridState &state = ReviewGridOf(*W);
    // The user's state file of the statement follows each tick, so the lines come back as left.
    TStatementContext context = ReviewStatementContext(*W);
    const QString stateFile = TWorkState(context).GetTransactionStateFile();
    const QString rentKey = W->Model().Rows.Keys[1];
    const auto stateKeys = [&stateFile] { return ReadStateFile(stateFile).value_or(QStringList()); };
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell(1, 0));
    EXPECT_FALSE(Ticked(2)) << "one click flips the tick once";
    EXPECT_EQ(W->Model().Rows.Ticks[1], 0) << "the review's rows follow";
    EXPECT_TRUE(stateKeys().contains(rentKey)) << stateKeys().join(" | ").toStdString();
    QApplication::processEvents();
    EXPECT_TRUE(Grid->viewport()->findChildren<QWidget *>().isEmpty()) << "no editor opens on the tick column";
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell(1, 0));
    EXPECT_TRUE(Ticked(2));
    EXPECT_FALSE(stateKeys().contains(rentKey));

    // Ctrl+click on the tick column selects the line and leaves its tick.
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::ControlModifier, Cell(0, 0));
    EXPECT_TRUE(Ticked(1));
    EXPECT_EQ(state.Selection.Count(), 1);
    EXPECT_TRUE(state.Maps.Sel.contains(W->Model().Rows.Keys[0]));
    // Shift+click selects the range from the anchor in the order shown.
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, Cell(2, 4));
    EXPECT_EQ(state.Selection.Count(), 3);
    EXPECT_TRUE(Ticked(3));
    // A plain click on the tick column keeps the selection and flips the tick.
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell(3, 0));
    EXPECT_EQ(state.Selection.Count(), 3);
    EXPECT_TRUE(Ticked(4));
    // The selection bar counts them at the grid's foot; its Clear link empties the selection.
    ASSERT_NE(state.SelBar, nullptr);
    EXPECT_TRUE(state.SelBar->isVisible());
    EXPECT_EQ(state.SelBar->accessibleName(), QStringLiteral("3 lines selected"));
    EXPECT_EQ(state.SelBar->width(), TSelectionBar::BarWidth(3));
    const QRect grid = Grid->geometry();
    EXPECT_LT(state.SelBar->geometry().bottom(), grid.bottom());
    EXPECT_GT(state.SelBar->geometry().top(), grid.center().y());
    state.SelBar->repaint();
    RenderWidgetToPng(W.get(), ArtifactPng(QStringLiteral("review"), QStringLiteral("selection_bar")));
    QTest::mouseClick(state.SelBar, Qt::LeftButton, {}, state.SelBar->FSelClearR.center().toPoint());
    EXPECT_EQ(state.Selection.Count(), 0);
    EXPECT_FALSE(state.SelBar->isVisible());

    // A plain click on a description clears it.
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::ControlModifier, Cell(0, 4));
    EXPECT_TRUE(state.SelBar->isVisible());
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell(1, 4));
    EXPECT_EQ(state.Selection.Count(), 0);
    EXPECT_TRUE(state.Maps.Sel.isEmpty());
    EXPECT_FALSE(state.SelBar->isVisible());
}

// The lines left unticked, one "date description total" each, sorted.
QStringList UntickedLines(TMemTable &lines)
{
    QStringList out;
    for (lines.First(); !lines.Eof(); lines.Next())
        if (!lines.FieldByName(QStringLiteral("Send")).AsBoolean())
            out << QStringLiteral("%1 %2 %3").arg(lines.FieldByName(QStringLiteral("Date")).AsString(),
                                                   lines.FieldByName(QStringLiteral("Description")).AsString(),
                                                   lines.FieldByName(QStringLiteral("Total")).AsCurrency().ToFixed(2));
    out.sort();
    return out;
}

// The statement's lines read into the lines table as the Processing Center reads them, the user's
// state file over them.
void ReadLines(TMemTable &lines, TMemTable *task, const QByteArray &stored)
{
    TStatementContext context;
    context.Lines = &lines;
    context.Completed = task;
    LoadTransactionsFromBytes(context, stored, false);
}

// The next start: the statement's lines as kept, the user's state file over them.
std::unique_ptr<TMemTable> LinesAtNextStart(TMemTable *task, const QByteArray &kept)
{
    std::unique_ptr<TMemTable> lines = MakeLinesTable();
    ReadLines(*lines, task, kept);
    return lines;
}

// Ticks changed by Select all (Ctrl+A) and Deselect all reach the state file as a tick changed by
// a click does: after a restart, the statement read back as the next start reads it comes with the
// ticks as the user left them, whatever mix of single and bulk changes came before.
TEST_F(GridMouseWindow, BulkTickChangesComeBackAfterARestart)
{
    QTemporaryDir folder;
    OverrideFolderForTests(TFolder::RoamingAppData, folder.path());
    SetCardAnswerHook([](const TCardShowing &) -> std::optional<int> { return CardResult::Yes; });
    const auto reset = qScopeGuard([] {
        SetCardAnswerHook({});
        ResetFolderOverrides();
    });
    const QByteArray asRead = WriteTableStream(TableStreamFromTable(*Stmt.Lines));
    QMenu menu;
    menu.addActions(W->Popup_Exit->actions());
    ReviewExtensions().LineMenu.Run(*W, menu);
    const auto click = [this](int row) { QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell(row, 0)); };
    const auto selectAll = [this] { QTest::keyClick(Grid, Qt::Key_A, Qt::ControlModifier); };
    const auto deselectAll = [&menu] { LineMenuAction(menu, QStringLiteral("DeselectAll1Click"))->trigger(); };
    const struct
    {
        const char *Name;
        std::vector<std::function<void()>> Steps;
        QStringList Unticked;   // after the restart
    } cases[] = {
        {"untick, select all, untick another", {[&] { click(1); }, selectAll, [&] { click(2); }}, {"DEPOSIT"}},
        {"untick, deselect all, select all, untick another",
         {[&] { click(1); }, deselectAll, selectAll, [&] { click(2); }},
         {"DEPOSIT"}},
        {"deselect all, tick one", {deselectAll, [&] { click(0); }}, {"RENT", "DEPOSIT", "BOOKS"}},
        {"deselect all", {deselectAll}, {"COFFEE", "RENT", "DEPOSIT", "BOOKS"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        selectAll();   // each case starts with every line ticked
        for (const auto &step : c.Steps)
            step();
        QStringList left;
        for (int recNo = 1; recNo <= 4; ++recNo)
            if (!Ticked(recNo))
                left << Stmt.Lines->FieldByName(QStringLiteral("Description")).AsString();
        EXPECT_EQ(left, c.Unticked) << "the ticks as the user left them";

        // The next start: the statement's lines as read, the user's state file over them.
        const std::unique_ptr<TMemTable> lines = LinesAtNextStart(Stmt.Task.get(), asRead);
        QStringList unticked;
        for (lines->First(); !lines->Eof(); lines->Next())
            if (!lines->FieldByName(QStringLiteral("Send")).AsBoolean())
                unticked << lines->FieldByName(QStringLiteral("Description")).AsString();
        EXPECT_EQ(unticked, c.Unticked);
    }
}

// A kept statement opens again with its lines as they were read, so a line's tick is written under
// the key it was read with, whatever edits of its date, description or amount came before: a tick
// changed after an edit (one cell, or an edit of every line) comes back after a restart, and of two
// identical lines each keeps its own.
TEST(GridEdits, TicksChangedAfterAnEditComeBackAfterARestart)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    WireReviewForTest();
    const auto unwire = qScopeGuard([] {
        SetCardAnswerHook({});
        ResetFolderOverrides();
        UnwireReviewForTest();
        TLocaleService::Reset();
    });
    // The cell of a line (by description and tick: -1 either, 0 unticked, 1 ticked) in a column (by field).
    const auto cell = [](const TfReviewTransactions &w, const QString &desc, int ticked, const QString &field) {
        const auto *model = static_cast<const TDataSetModel *>(w.Grid_Quickbooks->model());
        const auto column = [model](const char *name) {
            for (int c = 0; c < model->columnCount(); ++c)
                if (const TField *f = model->ColumnField(c); f && f->FieldName() == QLatin1String(name))
                    return c;
            return -1;
        };
        const int col = column(field.toLatin1().constData());
        for (int r = 0; r < model->rowCount(); ++r) {
            const bool on = model->index(r, column("Send")).data(Qt::CheckStateRole).toInt() == Qt::Checked;
            if (model->index(r, column("Description")).data().toString().startsWith(desc)
                && (ticked < 0 || on == (ticked == 1)))
                return model->index(r, col);
        }
        return QModelIndex();
    };
    using TStep = std::function<void(TfReviewTransactions &, TReviewStatement &)>;
    const auto typeInto = [cell](const char *desc, int ticked, const char *field, const char *text) -> TStep {
        return [=](TfReviewTransactions &w, TReviewStatement &stmt) {
            const QModelIndex at = cell(w, QString::fromLatin1(desc), ticked, QString::fromLatin1(field));
            ASSERT_TRUE(at.isValid());
            ASSERT_TRUE(w.Grid_Quickbooks->model()->setData(at, QString::fromLatin1(text)));
            stmt.Lines->Post();   // as leaving the line does
        };
    };
    const auto clickTick = [cell](const char *desc, int ticked) -> TStep {
        return [=](TfReviewTransactions &w, TReviewStatement &) {
            const QModelIndex at = cell(w, QString::fromLatin1(desc), ticked, QStringLiteral("Send"));
            ASSERT_TRUE(at.isValid());
            QTest::mouseClick(w.Grid_Quickbooks->viewport(), Qt::LeftButton, {}, w.Grid_Quickbooks->visualRect(at).center());
        };
    };
    // The command's own cards go ahead (its question answered so); the recalculation's offer to
    // flip the signs is declined.
    const auto menuCommand = [](const char *name, const char *typed, int answer = CardResult::Ok) -> TStep {
        return [=](TfReviewTransactions &w, TReviewStatement &) {
            SetCardAnswerHook([typed, answer](const TCardShowing &showing) -> std::optional<int> {
                if (QLineEdit *edit = showing.Window->findChild<QLineEdit *>())
                    edit->setText(QString::fromLatin1(typed));
                return showing.Title == QLatin1String("Flip the signs?") ? CardResult::Cancel : answer;
            });
            QMenu menu;
            menu.addActions(w.Popup_Exit->actions());
            ReviewExtensions().LineMenu.Run(w, menu);
            LineMenuAction(menu, QString::fromLatin1(name))->trigger();
            SetCardAnswerHook({});
        };
    };
    const TStep selectAll = [](TfReviewTransactions &w, TReviewStatement &) {
        QTest::keyClick(w.Grid_Quickbooks, Qt::Key_A, Qt::ControlModifier);
    };
    const QString books = QStringLiteral("02/06/2026 BOOKS -20.00"), coffee = QStringLiteral("02/03/2026 COFFEE -10.00"),
                  deposit = QStringLiteral("02/05/2026 DEPOSIT -100.00"), fee = QStringLiteral("02/07/2026 FEE -5.00");
    const struct
    {
        const char *Name;
        std::vector<TStep> Steps;
        QStringList Unticked;   // after the restart, as read
    } cases[] = {
        {"an unticked line's date edited", {typeInto("BOOKS", -1, "Date", "02/09/2026")}, {deposit, books, fee}},
        {"an unticked line's amount edited, then ticked", {typeInto("BOOKS", -1, "Total", "-25.00"), clickTick("BOOKS", 0)},
         {deposit, fee}},
        {"a ticked line's description edited, then unticked",
         {typeInto("COFFEE", -1, "Description", "COFFEE SHOP"), clickTick("COFFEE", 1)}, {coffee, deposit, books, fee}},
        {"the unticked one of two identical lines edited, then ticked", {typeInto("FEE", 0, "Total", "-6.00"), clickTick("FEE", 0)},
         {deposit, books}},
        {"the ticked one of two identical lines edited, then unticked", {typeInto("FEE", 1, "Total", "-7.00"), clickTick("FEE", 1)},
         {deposit, books, fee, fee}},
        {"a new year for every date, then a line ticked", {menuCommand("C5Click", "2027"), clickTick("BOOKS", 0)}, {deposit, fee}},
        {"every line a credit, then Select all", {menuCommand("C1Click", ""), selectAll}, {}},
        {"every sign reversed, then a line ticked", {menuCommand("I2Click", ""), clickTick("DEPOSIT", 0)}, {books, fee}},
        {"debits and credits guessed, then Deselect all",
         {menuCommand("G1Click", ""), menuCommand("DeselectAll1Click", "", CardResult::Yes)}, {coffee, deposit, books, fee, fee}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir folder;
        OverrideFolderForTests(TFolder::RoamingAppData, folder.path());
        TFakeReviewHost host;
        TReviewStatement stmt;
        stmt.AddRow(QStringLiteral("GE-1"), false, "100.00", "135.00");
        FillLines(*stmt.Lines, {{"02/03/2026", "COFFEE", "-10.00"},
                                {"02/06/2026", "BOOKS", "-20.00"},
                                {"02/05/2026", "DEPOSIT", "-100.00"},
                                {"02/07/2026", "FEE", "-5.00"},
                                {"02/07/2026", "FEE", "-5.00"}});
        const QByteArray asRead = WriteTableStream(TableStreamFromTable(*stmt.Lines));
        ReadLines(*stmt.Lines, stmt.Task.get(), asRead);
        std::unique_ptr<TfReviewTransactions> w = ShowReviewWindow(host, stmt, 1200, 700);
        w->Model().RebuildRows();
        // The user unticks three lines, one of the two identical ones among them.
        for (const char *desc : {"BOOKS", "DEPOSIT", "FEE"})
            clickTick(desc, 1)(*w, stmt);
        ASSERT_EQ(UntickedLines(*stmt.Lines).size(), 3);
        for (const TStep &step : c.Steps)
            step(*w, stmt);
        w.reset();
        QStringList expected = c.Unticked;
        expected.sort();
        EXPECT_EQ(UntickedLines(*LinesAtNextStart(stmt.Task.get(), asRead)), expected);
    }
}

TEST_F(GridMouseWindow, HoverRowFollowsTheMouseAndTheWatchDropsIt)
{
    TReviewGridState &state = ReviewGridOf(*W);
    auto *mouse = W->findChild<TGridMouse *>();
    ASSERT_NE(mouse, nullptr);
    Grid->viewport()->repaint();
    QTest::mouseMove(Grid->viewport(), Cell(2, 4));
    EXPECT_EQ(state.Delegate->HoverRow, 2);
    Grid->viewport()->repaint();
    EXPECT_FALSE(state.Delegate->PillAt(2).isEmpty()) << "a wide Description cell shows the statement pill";

    // The current line moves by keyboard: the watch drops a hover row that is not the current one.
    mouse->PillPollTick();
    Grid->setCurrentIndex(Grid->model()->index(0, 1));
    mouse->PillPollTick();
    EXPECT_EQ(state.Delegate->HoverRow, -1);

    QTest::mouseMove(Grid->viewport(), Cell(1, 4));
    EXPECT_EQ(state.Delegate->HoverRow, 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(Grid->viewport(), &leave);
    EXPECT_EQ(state.Delegate->HoverRow, -1);
}

TEST_F(GridMouseWindow, CurrentLineMovedByCodeSettlesTheHoverPill)
{
    TReviewGridState &state = ReviewGridOf(*W);
    auto *mouse = W->findChild<TGridMouse *>();
    ASSERT_NE(mouse, nullptr);
    Grid->setCurrentIndex(Grid->model()->index(2, 1));
    DrainMainThreadQueueForTests();
    QTest::mouseMove(Grid->viewport(), Cell(2, 4));
    ASSERT_EQ(state.Delegate->HoverRow, 2);

    // The lines table moves by code (here a walk over every line and back): after the event the
    // settle starts and the hover row, not the current one, goes.
    for (Stmt.Lines->First(); !Stmt.Lines->Eof(); Stmt.Lines->Next()) {
    }
    Stmt.Lines->SetRecNo(1);
    EXPECT_EQ(state.Delegate->HoverRow, 2) << "after the event";
    DrainMainThreadQueueForTests();
    ASSERT_NE(mouse->PillSettle(), nullptr);
    EXPECT_TRUE(mouse->PillSettle()->Enabled());
    EXPECT_EQ(state.Delegate->HoverRow, -1);

    // A change of the line's values that keeps its key, and a field's change, restart nothing.
    mouse->PillSettleTick();
    EXPECT_FALSE(mouse->PillSettle()->Enabled());
    Stmt.Lines->Edit();
    Stmt.Lines->FieldByName(QStringLiteral("Account")).SetAsString(QStringLiteral("Supplies"));
    Stmt.Lines->Post();
    DrainMainThreadQueueForTests();
    EXPECT_FALSE(mouse->PillSettle()->Enabled());

    // The settle drops a hover row that is not the current one, unless the mouse is still on it.
    QTest::mouseMove(Grid->viewport(), Cell(3, 4));
    ASSERT_EQ(state.Delegate->HoverRow, 3);
    mouse->PillSettleTick();
    EXPECT_EQ(state.Delegate->HoverRow, 3) << "the mouse is on it";
    state.Delegate->HoverRow = 2;   // left over from before the move
    mouse->PillSettleTick();
    EXPECT_EQ(state.Delegate->HoverRow, -1);
}

TEST_F(GridMouseWindow, StatementPillOpensThePageAtItsLine)
{
    int opened = 0;
    QString openedAt;
    ReviewExtensions().ShowStatementPage = [&](TfReviewTransactions &w) {
        ++opened;
        openedAt = CurrentLineKey(*w.Tables().Lines);
    };
    TReviewGridState &state = ReviewGridOf(*W);
    Grid->viewport()->repaint();
    QTest::mouseMove(Grid->viewport(), Cell(2, 4));
    Grid->viewport()->repaint();
    const QRect pill = state.Delegate->PillAt(2);
    ASSERT_FALSE(pill.isEmpty());
    Grid->setCurrentIndex(Grid->model()->index(0, 1));
    // The press moves the grid to the row; the release opens the page after the click returns.
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, pill.center());
    EXPECT_EQ(opened, 0) << "queued";
    QApplication::processEvents();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(openedAt, W->Model().Rows.Keys[2]);
    EXPECT_TRUE(Ticked(3)) << "the pill's click is not a tick";
}

TEST_F(GridMouseWindow, NoAccountPillAndView)
{
    const auto setAccount = [this](int recNo, const char *account) {
        Stmt.Lines->SetRecNo(recNo);
        Stmt.Lines->Edit();
        Stmt.Lines->FieldByName(QStringLiteral("Account")).SetAsString(QString::fromUtf8(account));
        Stmt.Lines->Post();
    };
    setAccount(1, " • No rule yet");
    setAccount(2, " • No rule yet");
    setAccount(3, "Sales");
    setAccount(4, " • No rule yet");   // unticked: not counted
    W->Panel_V2->show();
    QApplication::processEvents();
    W->LayoutHeadPills();
    W->Model().RebuildRows();
    TReviewGridState &state = ReviewGridOf(*W);
    ASSERT_NE(state.NoAcctPill, nullptr);
    EXPECT_EQ(W->Model().NoAcctN, 2);
    EXPECT_TRUE(state.NoAcctPill->isVisible());
    EXPECT_EQ(state.NoAcctPill->toolTip(), NoAcctPillHint(2, false));
    EXPECT_GE(state.NoAcctPill->width(), 40);
    EXPECT_GT(W->FSearchPill->x(), 300);
    EXPECT_EQ(state.NoAcctPill->geometry().right() + 1, W->FSearchPill->x() - 12);
    RenderWidgetToPng(W.get(), ArtifactPng(QStringLiteral("review"), QStringLiteral("no_account_pill")));

    QTest::mouseClick(state.NoAcctPill, Qt::LeftButton);
    EXPECT_TRUE(state.NoAcctView);
    EXPECT_FALSE(Grid->isRowHidden(0));
    EXPECT_FALSE(Grid->isRowHidden(1));
    EXPECT_TRUE(Grid->isRowHidden(2));
    EXPECT_TRUE(Grid->isRowHidden(3));
    EXPECT_EQ(state.VisibleKeys().size(), 2);
    EXPECT_EQ(state.NoAcctPill->toolTip(), NoAcctPillHint(2, true));
    RenderWidgetToPng(W.get(), ArtifactPng(QStringLiteral("review"), QStringLiteral("no_account_view")));

    // The last two get an account: the view leaves by itself after the current event.
    setAccount(1, "Supplies");
    setAccount(2, "Rent");
    W->Model().RebuildRows();
    EXPECT_TRUE(state.NoAcctView) << "queued";
    QApplication::processEvents();
    EXPECT_FALSE(state.NoAcctView);
    EXPECT_FALSE(Grid->isRowHidden(2));
    EXPECT_FALSE(state.NoAcctPill->isVisible());
    // Switching on with nothing to show does nothing.
    SetNoAccountView(*W, true);
    EXPECT_FALSE(state.NoAcctView);
}

TEST(GridMouse, NoAccountPillFitsBesideTheCaption)
{
    EXPECT_EQ(NoAcctPillFittedWidth(150, 600, 250), 150);
    EXPECT_EQ(NoAcctPillFittedWidth(150, 350, 250), 100);   // never over the caption
    EXPECT_EQ(NoAcctPillFittedWidth(150, 260, 250), 40);    // at least 40 px
    EXPECT_LT(NoAcctPillWidth(3, false), NoAcctPillWidth(3, true));
}

TEST_F(GridMouseWindow, SeveralRulesNoteAboveTheGrid)
{
    TReviewGridState &state = ReviewGridOf(*W);
    const auto key = [this](int row) { return W->Model().Rows.Keys[size_t(row)]; };
    state.Maps.RuleMulti.insert(key(0), 3);
    state.Maps.RuleMulti.insert(key(1), 3);
    UpdateMultiNote(*W);
    auto *note = W->findChild<TMultiNote *>();
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->accessibleName(), QStringLiteral("2 lines fit more than one rule. Click the 3 rules tag to choose which rule Tavrel uses."));
    QApplication::processEvents();
    EXPECT_EQ(note->geometry().bottom() + 1, Grid->geometry().top()) << "right above the grid";
    state.Repaint();
    RenderWidgetToPng(W.get(), ArtifactPng(QStringLiteral("review"), QStringLiteral("several_rules_note")));
    state.Maps.RuleMulti.clear();
    UpdateMultiNote(*W);
    EXPECT_FALSE(note->isVisible());
}

// A hint that begins with a warning, information or check-mark sign shows in the big hint window
// (easier to read, up 30 seconds); any other hint of the grid in the standard hint window.
TEST_F(GridMouseWindow, AlertHintsShowInTheBigHintWindow)
{
    TReviewGridState &state = ReviewGridOf(*W);
    const auto key = [this](int row) { return W->Model().Rows.Keys[size_t(row)]; };
    state.Maps.RuleDoubt.insert(key(0), QStringLiteral("\u26A0  Please check this account"));
    state.Maps.RuleChosen.insert(key(1), QStringLiteral("Two rules fit."));
    const int account = 3;   // the lines' Account column ("QB Account")
    const auto hintAt = [this](int row, int col) {
        const QPoint at = Cell(row, col);
        QHelpEvent help(QEvent::ToolTip, at, Grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(Grid->viewport(), &help);
    };

    hintAt(0, account);
    TBigHintWindow *big = VisibleBigHint();
    ASSERT_NE(big, nullptr) << "the warning shows in the big hint window";
    EXPECT_TRUE(big->Text().startsWith(QStringLiteral("\u26A0  Please check this account")));
    EXPECT_FALSE(QToolTip::isVisible());

    hintAt(1, account);
    EXPECT_EQ(VisibleBigHint(), nullptr) << "a plain hint does not use the big window";
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("Two rules fit.")));
    QToolTip::hideText();
}

TEST_F(GridMouseWindow, ShowCurrentRowScrollsTheLineIntoView)
{
    for (int i = 0; i < 80; ++i)
        AddLine(*Stmt.Lines, {"02/10/2026", "MORE", "-1.00"});
    Stmt.Lines->Last();
    Grid->scrollToTop();
    QApplication::processEvents();
    const int last = Grid->model()->rowCount() - 1;
    EXPECT_LT(Grid->rowAt(Grid->viewport()->height() - 2), last);
    ShowCurrentRow(Grid, Stmt.Lines.get());
    const int bottom = Grid->rowAt(Grid->viewport()->height() - 2);
    EXPECT_TRUE(bottom == last || bottom == -1) << "the last line is in view";
    EXPECT_GT(Grid->rowAt(Grid->viewport()->height() / 2), 40);
}

TEST_F(GridMouseWindow, BalanceColumnSitsBeforeTheAccountColumn)
{
    ASSERT_EQ(W->FBalCol, 5) << "after the lines' five columns";
    const char *const titles[] = {" ", "Date", "Amount", "Balance", "QB Account", "Description"};
    for (int display = 0; display < 6; ++display) {
        SCOPED_TRACE(display);
        EXPECT_EQ(TitleAt(Grid, display), QString::fromLatin1(titles[display]));
        EXPECT_EQ(Grid->horizontalHeader()->logicalIndex(display) == W->FBalCol, display == 3);
    }

    EXPECT_EQ(Grid->columnWidth(W->FBalCol), 104);
    EXPECT_EQ(Grid->columnWidth(0), 30);
    EXPECT_EQ(Grid->columnWidth(3), 160);
    EXPECT_EQ(Grid->horizontalHeader()->sectionResizeMode(4), QHeaderView::Stretch);
    EXPECT_FALSE(Grid->model()->flags(Grid->model()->index(0, W->FBalCol)) & Qt::ItemIsEditable);
    EXPECT_TRUE(Grid->model()->headerData(W->FBalCol, Qt::Horizontal, Qt::ToolTipRole)
                    .toString()
                    .endsWith(QStringLiteral("so the column starts at $0.00.")));

    // The running balance: ticked lines in date order; the unticked line keeps the one before it.
    const QString expected[] = {QStringLiteral("-$10.00"), QStringLiteral("-$60.00"), QStringLiteral("$40.00"),
                                QStringLiteral("$40.00")};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(Grid->model()->index(row, W->FBalCol).data().toString(), expected[row]) << row;

    // A new statement resets the lines model: the column goes back before the account column.
    W->SetTables(Stmt.Tables());
    EXPECT_EQ(TitleAt(Grid, 3), QStringLiteral("Balance"));
    EXPECT_EQ(Grid->columnWidth(W->FBalCol), 104);
}

// A click on the Date heading puts the lines in date order, the order the Balance column runs in,
// with the heading's sort mark; a second click goes back to the default order without it.
TEST_F(GridMouseWindow, TheDateHeadingSortsTheLinesByDate)
{
    const auto shown = [this] {
        QStringList lines;
        for (int row = 0; row < Grid->model()->rowCount(); ++row)
            lines << Grid->model()->index(row, 1).data().toString() + QLatin1Char(' ') + Grid->model()->index(row, 4).data().toString();
        return lines.join(QStringLiteral(", ")).toStdString();
    };
    Stmt.Lines->SetIndexFieldNames(QStringLiteral("Description"));
    W->Model().RemapRowRecs();
    // The lines keep their dates long (02/06/2026); the grid shows the short date form.
    ASSERT_EQ(shown(), "2/6/2026 BOOKS, 2/3/2026 COFFEE, 2/5/2026 DEPOSIT, 2/4/2026 RENT");

    QHeaderView *header = Grid->horizontalHeader();
    const QPoint date(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, date);
    EXPECT_EQ(shown(), "2/3/2026 COFFEE, 2/4/2026 RENT, 2/5/2026 DEPOSIT, 2/6/2026 BOOKS");
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    // The balance still runs in date order over the ticked lines.
    EXPECT_EQ(Grid->model()->index(3, W->FBalCol).data().toString(), QStringLiteral("$40.00"));

    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, date);
    EXPECT_EQ(Stmt.Lines->IndexFieldNames(), W->Model().DefaultLineOrder());
    EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(GridMouseWindow, HidingTheAccountColumnGivesDescriptionTheRoom)
{
    const int before = Grid->columnWidth(4);
    ASSERT_TRUE(AccountColumnShown(*W));
    QMenu menu;
    ReviewExtensions().LineMenu.Run(*W, menu);
    QAction *toggle = LineMenuAction(menu, QStringLiteral("ToggleAccountColumn1Click"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_TRUE(toggle->isChecked());
    toggle->trigger();
    EXPECT_FALSE(AccountColumnShown(*W));
    EXPECT_TRUE(Grid->isColumnHidden(3));
    EXPECT_EQ(Grid->columnWidth(4), before + 160);

    QMenu again;
    ReviewExtensions().LineMenu.Run(*W, again);
    EXPECT_FALSE(LineMenuAction(again, QStringLiteral("ToggleAccountColumn1Click"))->isChecked());
    ToggleAccountColumn(*W);
    EXPECT_TRUE(AccountColumnShown(*W));
    EXPECT_EQ(Grid->columnWidth(4), before);
}

TEST_F(GridMouseWindow, NoAccountViewHasItsOwnMenu)
{
    NoAccountOnEveryLine();
    ASSERT_EQ(W->Model().NoAcctN, 3) << "the three ticked lines have no account";
    SetNoAccountView(*W, true);
    ASSERT_TRUE(ReviewGridOf(*W).NoAcctView);
    int quickRules = 0;
    QMenu menu;
    menu.addAction(QStringLiteral("Find in transactions..."));   // the usual menu's first item goes
    NoAcctViewMenu(*W, menu, [&] { ++quickRules; });
    QStringList shown;
    for (QAction *a : menu.actions())
        if (a->isVisible() && !a->isSeparator())
            shown << a->text();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Set account for this line..."),
                                  QStringLiteral("Set account for all 3 lines shown..."),
                                  QStringLiteral("Quick rule for this line..."), QStringLiteral("Show all lines")}));
    menu.actions()[2]->trigger();
    EXPECT_EQ(quickRules, 1);
    menu.actions().last()->trigger();
    EXPECT_FALSE(ReviewGridOf(*W).NoAcctView);
}

// A right click in the no-account view builds that view's menu alone: the grid's commands (which
// drop a selection the current line is not in) stay out, so two selected lines stay selected.
TEST_F(GridMouseWindow, TheWiredLineMenuInTheNoAccountViewKeepsTheSelection)
{
    NoAccountOnEveryLine();
    SetNoAccountView(*W, true);
    TReviewGridState &state = ReviewGridOf(*W);
    const QStringList shown = state.VisibleKeys();
    ASSERT_EQ(shown.size(), 3);
    state.Selection.Sel = {shown[0], shown[1]};
    for (Stmt.Lines->First(); !Stmt.Lines->Eof(); Stmt.Lines->Next())
        if (TReviewModel::LineKey(*Stmt.Lines) == shown[2])
            break;
    ASSERT_FALSE(Stmt.Lines->Eof());

    QMenu menu;
    menu.addActions(W->Popup_Exit->actions());
    ReviewExtensions().LineMenu.Run(*W, menu);
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("Set account for 2 lines..."));
    EXPECT_EQ(LineMenuAction(menu, QStringLiteral("UpdateTotalsClick")), nullptr) << "no grid command";
    EXPECT_EQ(state.Selection.Count(), 2);
}

// Typing into the lines by mouse and keyboard: a double-click or F2 opens the cell's editor; Enter,
// Tab or a click on another line ends it. Each typed value lands in its line, the grid keeps the
// keyboard and its current cell, Esc gives the cell back its value, a double-click on another line
// right after an edit opens that line's editor, and Qt has nothing to warn about on the way.
TEST_F(GridMouseWindow, TypedAmountsDatesAndDescriptionsLandInTheirLines)
{
    W->activateWindow();
    QApplication::setActiveWindow(W.get());
    Grid->setFocus();
    TQtWarnings warnings;
    const auto field = [this](const char *description, const char *name) {
        EXPECT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), QString::fromLatin1(description)));
        return Stmt.Lines->FieldByName(QString::fromLatin1(name)).AsString();
    };
    const auto editor = [this] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()); };
    const auto type = [&](const char *text, Qt::Key end) {
        QLineEdit *edit = editor();
        ASSERT_TRUE(edit) << "an editor has the keyboard";
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(text));
        if (end == Qt::Key_unknown)
            return;
        QTest::keyClick(edit, end);
        // The editor commits after its Enter, then closes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !editor(); }, 5000)) << "the editor closed";
    };

    // A double-click on RENT's amount, a new amount and Enter.
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell(1, 2));
    QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, Cell(1, 2));
    type("-55.00", Qt::Key_Return);
    EXPECT_EQ(Grid->model()->index(1, 2).data().toString(), QStringLiteral("-$55.00"));
    EXPECT_EQ(QApplication::focusWidget(), Grid) << "the grid keeps the keyboard";
    EXPECT_EQ(Grid->currentIndex(), Grid->model()->index(1, 2)) << "and its current cell";
    // F2, something else typed, and Esc: the amount stays.
    QTest::keyClick(Grid, Qt::Key_F2);
    type("-99.00", Qt::Key_Escape);
    EXPECT_EQ(Grid->model()->index(1, 2).data().toString(), QStringLiteral("-$55.00"));
    // F2 again, a new amount and Tab.
    QTest::keyClick(Grid, Qt::Key_F2);
    type("-56.00", Qt::Key_Tab);
    EXPECT_EQ(field("RENT", "Total"), QStringLiteral("-56"));

    // Right after, a double-click on COFFEE's description opens its editor; a click on DEPOSIT's date
    // ends it, and F2 there with Enter changes the date.
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell(0, 4));
    QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, Cell(0, 4));
    ASSERT_TRUE(editor()) << "the double-click on another line opened its editor";
    type("TEA", Qt::Key_unknown);
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell(2, 1));
    EXPECT_EQ(field("TEA", "Total"), QStringLiteral("-10"));
    Stmt.Lines->Locate(QStringLiteral("Description"), QStringLiteral("DEPOSIT"));
    QTest::keyClick(Grid, Qt::Key_F2);
    type("02/07/2026", Qt::Key_Return);
    EXPECT_EQ(field("DEPOSIT", "Date"), QStringLiteral("02/07/2026"));
    EXPECT_EQ(field("RENT", "Total"), QStringLiteral("-56")) << "every earlier edit kept";
    EXPECT_TRUE(warnings.Texts.isEmpty()) << warnings.Texts.join(QStringLiteral(" | ")).toStdString();

    // A tick clicked on a typed line is counted: the review's rows follow it (untick RENT, tick it
    // again), each line's tick as the table holds it.
    const auto rowOf = [this](const char *description) {
        for (int row = 0; row < Grid->model()->rowCount(); ++row)
            if (Grid->model()->index(row, 4).data().toString() == QLatin1String(description))
                return row;
        return -1;
    };
    const TReviewRows &rows = W->Model().Rows;
    const auto tickedLines = [this] {
        int ticked = 0;
        for (Stmt.Lines->First(); !Stmt.Lines->Eof(); Stmt.Lines->Next())
            ticked += Stmt.Lines->FieldByName(QStringLiteral("Send")).AsBoolean() ? 1 : 0;
        return ticked;
    };
    const int before = tickedLines();
    for (int click = 0; click < 2; ++click) {
        const int rent = rowOf("RENT");
        ASSERT_GE(rent, 0);
        QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell(rent, 0));
        const int ticked = tickedLines();
        EXPECT_EQ(click == 0 ? before - 1 : before, ticked) << "click " << click;
        EXPECT_EQ(ticked, int(std::count(rows.Ticks.begin(), rows.Ticks.begin() + rows.Count(), 1))) << "click " << click;
    }
}


// A typed line goes to its place in the order as its edit ends, not under the next click: the
// double-click on another line right after an edit opens the line that was under the mouse, and
// what is typed there lands in that line.
TEST_F(GridMouseWindow, ADoubleClickRightAfterAnEditOpensTheLineUnderTheMouse)
{
    W->activateWindow();
    QApplication::setActiveWindow(W.get());
    Grid->setFocus();
    Stmt.Lines->SetIndexFieldNames(QStringLiteral("Description"));   // BOOKS, COFFEE, DEPOSIT, RENT
    W->Model().RemapRowRecs();
    const auto editor = [] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()); };
    const auto shownAt = [this](int row) { return Grid->model()->index(row, 4).data().toString(); };
    // COFFEE becomes ZINC, which sorts last.
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell(1, 4));
    QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, Cell(1, 4));
    ASSERT_TRUE(editor());
    editor()->selectAll();
    QTest::keyClicks(editor(), QStringLiteral("ZINC"));
    QTest::keyClick(editor(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor(); }, 5000));
    EXPECT_EQ(shownAt(3), QStringLiteral("ZINC")) << "the typed line is in its place at once";

    const QString clicked = shownAt(2);
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell(2, 4));
    QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, Cell(2, 4));
    ASSERT_TRUE(editor()) << "the double-click opened an editor";
    editor()->selectAll();
    QTest::keyClicks(editor(), QStringLiteral("TYPED"));
    QTest::keyClick(editor(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor(); }, 5000));
    QStringList descriptions;
    for (Stmt.Lines->First(); !Stmt.Lines->Eof(); Stmt.Lines->Next())
        descriptions << Stmt.Lines->FieldByName(QStringLiteral("Description")).AsString();
    EXPECT_FALSE(descriptions.contains(clicked)) << clicked.toStdString() << " was under the mouse";
    EXPECT_EQ(descriptions, (QStringList{QStringLiteral("BOOKS"), QStringLiteral("DEPOSIT"), QStringLiteral("TYPED"),
                                         QStringLiteral("ZINC")}));
}

} // namespace
