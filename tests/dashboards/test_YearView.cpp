/*
 * Draws the Year view's grid, hover card and window from hand-built snapshots and checks layout,
 * hovering and repainting without a server. The data starts as a TSnap, whose S member goes into a
 * TYGView through SetSnapshot; Select and a synthetic mouse move then change what is drawn. The
 * picture cases write PNG files and assert little about their content, so a change in looks shows
 * in the files and not as a failed test. The work area override outlives a window, so the cases
 * that set it clear it at their end.
 */
#include "dashboards/uYearView.h"
#include "dashboards/uYearWindow.h"

#include "Artifacts.h"
#include "YearGridFixture.h"

#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

#include <gtest/gtest.h>

namespace {

// One client with every kind of month: statements in every state, a month with two and one with
// ten, a missing month, the four statuses and a closed range, a 1.x-only account and a statement
// sent without a month.
TSnap EveryKind()
{
    TSnap snap;
    snap.Account("Operating Checking", false, "4321");
    // The fourth argument is the statement's state: 1 sent, 2 reading, 3 to send, 4 check. Months
    // count from 1 here but columns count from 0 in the grid, so month 4 with state 2 is the cell
    // (0, 3) pictured as "reading" below.
    snap.Statement(0, 2025, 1, 1).Statement(0, 2025, 2, 1).Statement(0, 2025, 2, 1).Statement(0, 2025, 4, 2);
    snap.Statement(0, 2025, 5, 3).Statement(0, 2025, 6, 4).Statement(0, 2025, 7, 1);
    snap.Removed(0, 2025, 3, At(2025, 4, 3)).Removed(0, 2025, 3, At(2025, 4, 9));
    snap.Account("Harbor Visa 7781", true, "7781");
    // The fourth argument of Mark is the status: 1 no activity, 2 closed, 3 waiting, 4 done
    // outside. The closed mark in May also covers later months, which is why cell (1, 6), July, is
    // pictured as "closed_before".
    snap.Statement(1, 2025, 1, 1).Mark(1, 2025, 2, 1, 1, QStringLiteral("The card was not used."));
    snap.Mark(1, 2025, 3, 3, 2, QStringLiteral("Asked the owner on the 5th.")).Mark(1, 2025, 4, 4, 3);
    snap.Mark(1, 2025, 5, 2, 4, QStringLiteral("Closed by the bank."));
    snap.Account("Payroll Account", false, "0099").Statement(2, 2025, 3, 1, true).Statement(2, 2025, 0, 1);
    snap.Account("Savings 2019");
    // Nine statements are sent and the fifth is in the check state, so the cell with ten holds
    // mixed states.
    for (int i = 0; i < 10; ++i)
        snap.Statement(3, 2025, 2, i == 4 ? 4 : 1);
    snap.Statement(3, 2025, 1, 1);
    return snap;
}

// Renders straight into an image, so the view need not be shown. The image is not filled
// beforehand: the picture relies on RenderTo painting the whole area.
void SavePicture(TYGView &view, const QString &name)
{
    QImage image(view.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    view.RenderTo(painter, 0, 0);
    // The painter has to let go of the image before it is saved.
    painter.end();
    const QString path = ArtifactPng("yearview", name);
    // QImage::save does not create folders, so the folder is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

// Builds a view that is sized but not shown. The height is asked for last, because NeededHeight
// depends on the number of visible rows set just before.
std::unique_ptr<TYGView> View(const TYGSnapshot &snapshot, int rows)
{
    auto view = std::make_unique<TYGView>();
    view->SetSnapshot(snapshot, false);
    view->SetVisRows(rows);
    view->resize(yg::kWidth, view->Grid().NeededHeight());
    return view;
}

// sendEvent delivers the move before it returns, so callers can check the hover state at once
// without running the event loop.
void MoveMouse(QWidget *widget, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

TEST(YearViewPictures, EveryKindTheLegendTheNoticeAndTheRings)
{
    const auto view = View(EveryKind().S, 4);
    SavePicture(*view, "grid_every_kind");
    // The selection and the hover sit on different cells, (0, 2) and (1, 3), so both rings appear
    // in one picture.
    view->Select(0, 2);
    MoveMouse(view.get(), view->Grid().BoxRect(1, 3).center());
    EXPECT_EQ(view->Grid().HotA(), 1);
    EXPECT_EQ(view->Grid().HotC(), 3);
    SavePicture(*view, "grid_rings_selected_and_hover");
    // The list comparison checks the order of the legend as well as its kinds.
    EXPECT_EQ(view->Grid().LegendKinds(),
              (QList<int>{ykSent, ykReading, ykCheck, ykMissing, ykNoActivity, ykClosed, ykWaiting, ykDoneOutside,
                          ykNotCounted}));
}

TEST(YearViewPictures, EmptyStatesAndTheFailedCheckNotice)
{
    TSnap none;
    SavePicture(*View(none.S, 2), "empty_no_statements");
    TSnap other;
    other.S.YearFirst = 2023;
    // The counts run from YearFirst, so 2023 has 14 statements and the two years after it have
    // none. The view has no accounts to draw but can tell that another year has data.
    other.S.YearStmts = {14, 0, 0};
    SavePicture(*View(other.S, 2), "empty_other_year");
    TSnap failed = EveryKind();
    // SentCheck 2 gives the notice of a failed check, and 0 further down the notice of a check
    // still running.
    failed.S.SentCheck = 2;
    SavePicture(*View(failed.S, 4), "notice_check_failed");
    TSnap checking = EveryKind();
    checking.S.SentCheck = 0;
    SavePicture(*View(checking.S, 4), "notice_checking");
}

TEST(YearViewPictures, ThirtyAccountsScrolled)
{
    TSnap snap;
    // The months cycle through January to July. Account 17 gets month 1 + 17 % 7 = 4, so the cell
    // (17, 3) selected below holds a statement.
    for (int i = 0; i < 30; ++i)
        snap.Account(QStringLiteral("Account %1 with a long name that the grid cuts with an ellipsis").arg(i + 1))
            .Statement(i, 2025, 1 + i % 7, 1);
    const auto view = View(snap.S, 8);
    view->Select(17, 3);
    SavePicture(*view, "scrolled_30_accounts");
    // Select scrolls just far enough to show the row: with 8 rows visible, row 17 becomes the last
    // one and the top is 17 - 8 + 1 = 10.
    EXPECT_EQ(view->Grid().Top(), 10);
}

TEST(YearViewPictures, TheDetailCardOfEveryKindOfAYearAndOfAnAccount)
{
    const auto view = View(EveryKind().S, 4);
    SavePicture(*view, "detail_year");
    // Column -1 selects the account as a whole and not one of its months.
    view->Select(1, -1);
    SavePicture(*view, "detail_account");
    struct Cell
    {
        int A, C;
        const char *Name;
    };
    // One view serves all the cells, so each picture also depends on Select replacing the card of
    // the cell before it.
    for (const Cell c : {Cell{0, 0, "sent"}, Cell{0, 1, "two_sent"}, Cell{0, 2, "missing_removed"},
                         Cell{0, 3, "reading"}, Cell{0, 4, "to_send"}, Cell{0, 5, "check"}, Cell{0, 7, "not_yet"},
                         Cell{1, 1, "no_activity"}, Cell{1, 2, "waiting"}, Cell{1, 3, "done_outside"},
                         Cell{1, 4, "closed"}, Cell{1, 6, "closed_before"}, Cell{2, 0, "not_counted"},
                         Cell{3, 1, "ten_statements"}}) {
        view->Select(c.A, c.C);
        SavePicture(*view, QStringLiteral("detail_%1").arg(QLatin1String(c.Name)));
    }
}

TEST(YearViewPictures, HoverCards)
{
    const TSnap snap = EveryKind();
    const TYGGrid grid = snap.Grid();
    struct Cell
    {
        int A, C;
        const char *Name;
    };
    for (const Cell c : {Cell{0, -1, "account"}, Cell{0, 0, "sent"}, Cell{0, 1, "two_sent"},
                         Cell{0, 2, "missing_removed"}, Cell{1, 2, "waiting"}, Cell{1, 6, "closed_before"},
                         Cell{2, 0, "not_counted"}, Cell{3, 1, "ten_statements"}}) {
        TYGTipWindow tip;
        const QString text = HintText(grid, c.A, c.C);
        // The work area is far larger than a card, so the edges do not affect these pictures.
        tip.ShowCard(text, QPoint(0, 0), QRect(0, 0, 4000, 4000));
        // A card is at most 470 pixels wide; the hover case below reaches that limit with words
        // too long to fit.
        EXPECT_LE(tip.width(), 442 + 28);
        EXPECT_TRUE(RenderWidgetToPng(&tip, ArtifactPng("yearview", QStringLiteral("hover_%1").arg(QLatin1String(c.Name)))));
        tip.hide();
    }
}

TEST(YearViewHover, ACardNearTheRightEdgeMovesLeftInsideTheWorkArea)
{
    const QRect area(0, 0, 1280, 800);
    const QSize size(300, 200);
    // With room to spare the card keeps its x and sits 2 pixels below the given point.
    EXPECT_EQ(PlaceHoverCard(QPoint(100, 50), size, area), QPoint(100, 52));
    // 1100 + 300 would pass the right edge at 1280, so the card moves left to 976, which leaves a
    // gap of 4.
    EXPECT_EQ(PlaceHoverCard(QPoint(1100, 50), size, area), QPoint(1280 - 300 - 4, 52));
    // A card wider than the area would land at 1280 - 1400 - 4 = -124; the left edge wins and x
    // becomes 0.
    EXPECT_EQ(PlaceHoverCard(QPoint(1100, 50), QSize(1400, 200), area), QPoint(0, 52));
    const QSize widest = TYGTipWindow::CalcHintRect(
        QStringLiteral("TA title\nP") + QString(600, QLatin1Char('x')) + QStringLiteral(" ") + QString(600, QLatin1Char('y')));
    EXPECT_EQ(widest.width(), 442 + 28);
}

// Records the regions of the view's paint events.
class TPaintSpy : public QObject
{
public:
    QList<QRegion> Regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The region is kept and not its bounding rectangle, which would also take in the row
        // between two strips.
        if (event->type() == QEvent::Paint)
            Regions.append(static_cast<QPaintEvent *>(event)->region());
        // False lets the event go on, so the view still paints while it is watched.
        return false;
    }
};

TEST(YearViewHover, AHoverChangeRepaintsOnlyTheTwoRowStripsAndRendersOnce)
{
    const auto view = View(EveryKind().S, 4);
    view->show();
    QApplication::processEvents();
    // The first full paint has to be over before the spy is installed, or it would be counted with
    // the hover paints.
    view->repaint();
    TPaintSpy spy;
    view->installEventFilter(&spy);
    MoveMouse(view.get(), view->Grid().BoxRect(0, 1).center());
    QApplication::processEvents();
    const int renders = view->RenderCount();
    spy.Regions.clear();
    MoveMouse(view.get(), view->Grid().BoxRect(2, 1).center());
    QApplication::processEvents();
    // The old and the new row are invalidated separately, but Qt merges both into one paint event
    // when the event loop runs. Row 1 lies between them and must stay out of the region.
    ASSERT_EQ(spy.Regions.size(), 1);
    EXPECT_EQ(spy.Regions.first(), QRegion(view->Grid().RowStrip(0)) + QRegion(view->Grid().RowStrip(2)));
    EXPECT_EQ(view->RenderCount(), renders + 1);
    // More paints without a change draw from the buffer.
    view->repaint();
    view->repaint(QRect(0, 0, 50, 50));
    EXPECT_EQ(view->RenderCount(), renders + 1);
    view->removeEventFilter(&spy);
}

// --- the window ----------------------------------------------------------------------------------

TEST(YearWindowPictures, TheWindowWithBothButtons)
{
    TfYearGrid window;
    window.View()->SetSnapshot(EveryKind().S, false);
    window.Relayout(false);
    window.View()->Select(1, 2);   // Waiting: Send statements and Change the status
    // The window is not shown, so isVisible would be false for both buttons; isVisibleTo asks
    // whether they would show together with it.
    EXPECT_TRUE(window.BSend->isVisibleTo(&window));
    EXPECT_TRUE(window.BStatus->isVisibleTo(&window));
    EXPECT_EQ(window.BStatus->text(), "Change the status");
    // QRect::right is the last pixel inside the button, so + 1 steps past it and 12 is the gap
    // between the buttons.
    EXPECT_EQ(window.BStatus->geometry().right() + 1 + 12, window.BSend->geometry().left());
    EXPECT_TRUE(RenderWidgetToPng(&window, ArtifactPng("yearview", "window_both_buttons")));
    window.View()->Select(0, 2);   // Missing: Send statements and Set a status
    EXPECT_EQ(window.BStatus->text(), "Set a status");
    window.View()->Select(0, 0);   // Sent: neither
    EXPECT_FALSE(window.BSend->isVisibleTo(&window));
    EXPECT_FALSE(window.BStatus->isVisibleTo(&window));
    EXPECT_TRUE(RenderWidgetToPng(&window, ArtifactPng("yearview", "window_sent_month")));
}

TEST(YearWindow, RowsFollowTheWorkArea)
{
    struct Case
    {
        int AreaHeight;
        int Accounts;
        int Rows;
    };
    // The rows follow the accounts, from 2 to 8, and a low work area cuts them further: 10
    // accounts get 8 rows at a height of 1000 but 3 at 700.
    for (const Case c : {Case{700, 10, 3}, Case{1400, 10, 8}, Case{1400, 5, 5}, Case{900, 0, 2}, Case{1000, 10, 8}}) {
        SetWorkAreaOverride(QRect(0, 0, 1600, c.AreaHeight));
        TSnap snap;
        for (int i = 0; i < c.Accounts; ++i)
            snap.Account(QStringLiteral("Account %1").arg(i));
        TfYearGrid window;
        window.View()->SetSnapshot(snap.S, false);
        window.Relayout(false);
        SCOPED_TRACE(c.AreaHeight);
        EXPECT_EQ(window.View()->Grid().VisRows(), c.Rows);
        // 96 is the height the window needs besides the grid.
        EXPECT_EQ(window.height(), window.View()->Grid().NeededHeight() + 96);
    }
    SetWorkAreaOverride(std::nullopt);
}

TEST(YearWindow, AShownWindowGrowsAboutItsMiddleAndStaysInsideTheWorkArea)
{
    SetWorkAreaOverride(QRect(0, 0, 1600, 700));
    TfYearGrid window;
    window.View()->SetSnapshot(TSnap().S, false);
    window.Relayout(false);   // no accounts: two rows
    window.move(100, 50);
    window.show();
    QApplication::processEvents();
    const int top = window.frameGeometry().top();
    TSnap snap;
    snap.Account("Checking").Account("Savings").Account("Visa", true);
    window.View()->SetSnapshot(snap.S, false);
    window.Relayout(false);   // three rows: 44 px more
    // The window grows by 44 pixels about its middle, so its top moves up by half of that, 22.
    EXPECT_EQ(window.frameGeometry().top(), top - 22);
    EXPECT_EQ(window.height(), window.View()->Grid().NeededHeight() + 96);
    window.View()->SetSnapshot(TSnap().S, false);
    // With true the top stays where it is and the lost height comes off the bottom.
    window.Relayout(true);   // back to two rows, the top kept
    EXPECT_EQ(window.frameGeometry().top(), top - 22);
    window.move(100, 600);
    snap.Account("Payroll");
    window.View()->SetSnapshot(snap.S, false);
    window.Relayout(false);
    // The last pixel row of a work area 700 high is 699. At y 600 the window would reach past it,
    // so the layout has to push it up, yet not above 0.
    EXPECT_LE(window.frameGeometry().bottom(), 699);
    EXPECT_GE(window.frameGeometry().top(), 0);
    SetWorkAreaOverride(std::nullopt);
}

} // namespace
