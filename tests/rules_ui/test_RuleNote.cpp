// The rule note: hold times, the animation's steps, placement in both styles, the layout of its
// parts, and the program's one note on real widgets under the test clock (replacing, hover hold,
// a hidden anchor's 1.5 s, clicks with and without an action); pinning controls to an anchor.
#include "rules_ui/uRuleNote.h"

#include "platform/uClock.h"
#include "platform/uMainThread.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the note from its rules up to its behaviour on screen. The first tests call plain
// functions for timing, placement and layout with numbers alone. The RuleNoteScreen tests then
// show the program's shared note over a real grid and move a test clock by hand, calling Tick
// after each step, so no test waits in real time. That note outlives a single test, which is why
// the fixture resets it before and after. The last test pins ordinary widgets to a grid and checks
// that they follow it.
TEST(RuleNoteRules, HoldTimes)
{
    struct TCase
    {
        int Chars;
        TRuleNoteKind Kind;
        bool Action;
        qint64 Hold;
    };
    // Going from 60 to 100 characters adds 1200 ms, and 200 characters give 6000. A warning holds
    // 10 s even when short and an error holds for a day. An action raises a short note from 4000
    // to 9000 but leaves a warning at its longer 10000.
    const TCase cases[] = {
        {10, TRuleNoteKind::nkDone, false, 4000},     {60, TRuleNoteKind::nkInfo, false, 4000},
        {100, TRuleNoteKind::nkDone, false, 5200},    {200, TRuleNoteKind::nkRemoved, false, 6000},
        {10, TRuleNoteKind::nkWarning, false, 10000}, {200, TRuleNoteKind::nkError, false, 86400000},
        {10, TRuleNoteKind::nkDone, true, 9000},      {10, TRuleNoteKind::nkWarning, true, 10000},
    };
    for (const TCase &c : cases) {
        // The length is split between title and line because the hold depends on both together;
        // the line takes the remainder, so an odd count would still add up.
        const QString title(c.Chars / 2, QLatin1Char('t'));
        const QString line(c.Chars - c.Chars / 2, QLatin1Char('l'));
        EXPECT_EQ(RuleNoteHoldMs(title, line, c.Kind, c.Action), c.Hold) << c.Chars << " chars";
    }
}

TEST(RuleNoteRules, AnimationSteps)
{
    // The fade in takes 220 ms, then comes the hold, then a fade out of 600 ms. With a hold of
    // 4000 the fade out runs from 4220 to 4820.
    const qint64 hold = 4000;
    EXPECT_EQ(RuleNoteFrameAt(0, hold).Alpha, 0);
    EXPECT_DOUBLE_EQ(RuleNoteFrameAt(0, hold).Slide, 1.0);
    // Halfway through the fade in, alpha is 255 / 2 cut to 127, while the slide has already
    // dropped to a quarter, so the movement slows as it arrives.
    EXPECT_EQ(RuleNoteFrameAt(110, hold).Alpha, 127);
    EXPECT_DOUBLE_EQ(RuleNoteFrameAt(110, hold).Slide, 0.25);
    EXPECT_EQ(RuleNoteFrameAt(110, hold).IntervalMs, 15);
    EXPECT_EQ(RuleNoteFrameAt(220, hold).Alpha, 255);
    // At full alpha the steps are further apart, 60 ms against 15 during the fade in.
    EXPECT_EQ(RuleNoteFrameAt(220, hold).IntervalMs, 60);
    EXPECT_EQ(RuleNoteFrameAt(hold + 220, hold).Alpha, 255);
    // 300 of the 600 ms have passed, so half of the alpha is gone.
    EXPECT_EQ(RuleNoteFrameAt(hold + 520, hold).Alpha, 128);
    EXPECT_EQ(RuleNoteFrameAt(hold + 520, hold).IntervalMs, 20);
    // The last moment of the fade still counts as running; the note is done one millisecond later.
    EXPECT_FALSE(RuleNoteFrameAt(hold + 820, hold).Done);
    EXPECT_TRUE(RuleNoteFrameAt(hold + 821, hold).Done);
}

TEST(RuleNoteRules, PlacementOfBothStyles)
{
    TRuleNotePlaceIn in;
    // Style A with an anchor: the anchor's width, inside its bottom edge.
    in.HasAnchor = true;
    in.AnchorRect = QRect(100, 200, 600, 300);
    TRuleNotePlace p = PlaceRuleNote(in);
    EXPECT_TRUE(p.Placed);
    EXPECT_FALSE(p.AnchorHidden);
    // The anchor ends at 200 + 300 = 500, and a bar 58 high starts at 442.
    EXPECT_EQ(p.Rest, QRect(100, 442, 600, 58));

    // An anchor under 40 px or not showing is hidden; an unreadable one cannot be placed on.
    in.AnchorRect = QRect(100, 200, 39, 300);
    EXPECT_TRUE(PlaceRuleNote(in).AnchorHidden);
    // The width is put back so that the next check depends on AnchorShowing alone.
    in.AnchorRect = QRect(100, 200, 600, 300);
    in.AnchorShowing = false;
    EXPECT_TRUE(PlaceRuleNote(in).AnchorHidden);
    in.AnchorRect = QRect();
    EXPECT_FALSE(PlaceRuleNote(in).Placed);

    // Style B anchored: at the anchor's corner (offsets inside it), never narrower than 360, never
    // wider than the corner rectangle; slides in from 28 px to the right.
    in.AnchorShowing = true;
    in.Style = 'B';
    in.AnchorRect = QRect(100, 200, 900, 300);
    in.CornerTop = 10;
    in.CornerLeft = 700;
    in.TitleWidth = 50;
    in.LineWidth = 100;
    p = PlaceRuleNote(in);
    // The anchor's right edge is 1000 and the corner starts at 100 + 700 = 800. Those 200 px are
    // below the minimum, so the note takes 360 and grows to the left, starting at 640.
    EXPECT_EQ(p.Rest, QRect(1000 - 360, 210, 360, 86));
    EXPECT_EQ(p.DX, 28);
    in.LineWidth = 2000;
    p = PlaceRuleNote(in);
    EXPECT_EQ(p.Rest, QRect(1000 - 360, 210, 360, 86)) << "the corner is 360 wide (right - 360 < left + 700)";
    // The corner now starts at the anchor's left edge and is 900 wide, which leaves room for the
    // width to follow the text.
    in.CornerLeft = 0;
    p = PlaceRuleNote(in);
    EXPECT_EQ(p.Rest, QRect(100, 210, 900, 86)) << "a long line fills the corner rectangle, no more";
    in.LineWidth = 500;
    // A line of 500 plus 32 gives 532, between the minimum of 360 and the 900 available.
    EXPECT_EQ(PlaceRuleNote(in).Rest.width(), 532);

    // Without an anchor: style A centred at the foot of the bar, 8 px above its bottom, sliding up.
    TRuleNotePlaceIn free;
    free.Bar = QRect(0, 0, 800, 600);
    p = PlaceRuleNote(free);
    // 8 px stay free on both sides and below: 800 - 16 = 784 wide, and 600 - 8 - 58 = 534 for the
    // top.
    EXPECT_EQ(p.Rest, QRect(8, 534, 784, 58));
    EXPECT_EQ(p.DY, 14);
    free.Bar = QRect(0, 0, 300, 600);
    // A bar 300 wide is narrower than the minimum, so the 360 px note is centred on it and stands
    // out 30 px on both sides.
    EXPECT_EQ(PlaceRuleNote(free).Rest, QRect(-30, 534, 360, 58));
    free.Style = 'B';
    free.Corner = QRect(400, 20, 380, 90);
    // The corner ends at 400 + 380 = 780, and the note is set against that edge: 780 - 360 = 420.
    EXPECT_EQ(PlaceRuleNote(free).Rest, QRect(420, 20, 360, 86));
}

TEST(RuleNoteRules, LayoutOfTheParts)
{
    // The last argument is the width of the action's text; zero means no action, and its rectangle
    // is then null.
    TRuleNoteLayout a = RuleNoteLayout('A', 600, 58, 0);
    EXPECT_EQ(a.Symbol, QRect(16, 13, 32, 32));
    EXPECT_EQ(a.Close, QRect(562, 0, 32, 58));
    EXPECT_EQ(a.Line, QRect(62, 30, 600 - 44 - 62, 22));
    EXPECT_TRUE(a.Action.isNull());
    a = RuleNoteLayout('A', 600, 58, 40);
    // A text of 40 gets a target 68 wide, and the line is cut back to end 16 px before it.
    EXPECT_EQ(a.Action, QRect(480, 13, 68, 32));
    EXPECT_EQ(a.Line.x() + a.Line.width(), 464);
    const TRuleNoteLayout b = RuleNoteLayout('B', 400, 86, 40);
    EXPECT_EQ(b.Symbol, QRect(12, 6, 22, 22));
    EXPECT_EQ(b.Close, QRect(366, 0, 30, 34));
    EXPECT_EQ(b.Action, QRect(336, 40, 56, 32));
    // In style B the action takes the text plus 16, and the line stops 12 px before it, at 324.
    EXPECT_EQ(b.Line, QRect(16, 48, 336 - 12 - 16, 22));
}

// A window with a grid, shown on the offscreen platform, under the test clock.
class RuleNoteScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears whatever note an earlier test left, so the tests do not depend on their order.
        ResetRuleNotesForTests();
        FWindow = std::make_unique<QWidget>();
        FWindow->resize(800, 500);
        auto *layout = new QVBoxLayout(FWindow.get());
        FGrid = new QTableWidget(20, 4, FWindow.get());
        layout->addWidget(FGrid);
        FWindow->show();
        // The layout gives the grid its geometry here; the note is placed from that geometry.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The note goes first because in style A it is a child of the window, and destroying the
        // window would delete it too.
        ResetRuleNotesForTests();
        FWindow.reset();
    }
    void Advance(qint64 ms)
    {
        // The animation looks every 15-60 ms; a test steps it the same way.
        for (qint64 done = 0; done < ms; done += 20) {
            // The last step takes what is left: 50 ms are walked as 20, 20 and 10.
            FClock.Clock().Advance(std::min<qint64>(20, ms - done));
            if (RuleNoteWidget())
                RuleNoteWidget()->Tick();
        }
    }
    // Sends a left press at a point in the note's own coordinates. The event is delivered before
    // the call returns, and a note must already exist.
    void Press(const QPoint &at)
    {
        TRuleToast *note = RuleNoteWidget();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), note->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(note, &press);
    }

    // Declared first, so the test clock is in place before the widgets and is destroyed after
    // them.
    TTestClockScope FClock;
    std::unique_ptr<QWidget> FWindow;
    // Owned by the window through its layout, not by the fixture.
    QTableWidget *FGrid = nullptr;
};

TEST_F(RuleNoteScreen, StyleAIsAChildOverTheGridFoot)
{
    ShowRuleNote(FGrid, QStringLiteral("Rule saved"),
                 QStringLiteral("The rule ") + kNoteBoldMark + QStringLiteral("AMAZON   MKTP") + kNoteBoldMark
                     + QStringLiteral(" is saved."),
                 TRuleNoteKind::nkDone);
    TRuleToast *note = RuleNoteWidget();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->Style(), 'A');
    EXPECT_TRUE(note->AsChild());
    EXPECT_EQ(note->parentWidget(), FWindow.get());
    EXPECT_TRUE(note->isVisible());
    EXPECT_FALSE(note->Line().contains(QStringLiteral("  "))) << "runs of blanks become one";
    const QRect grid(FGrid->mapTo(FWindow.get(), QPoint(0, 0)), FGrid->size());
    // QRect::bottom() is the last row inside the rectangle, so 1 is added before the height of 58
    // is taken off.
    EXPECT_EQ(note->geometry(), QRect(grid.x(), grid.bottom() + 1 - 58, grid.width(), 58));
    EXPECT_EQ(note->Hold(), 4000);
    EXPECT_EQ(note->focusPolicy(), Qt::NoFocus);
}

TEST_F(RuleNoteScreen, ReplacingAndRebuildingBetweenStyles)
{
    ShowRuleNote(FGrid, QStringLiteral("First"), QStringLiteral("one"), TRuleNoteKind::nkDone);
    TRuleToast *first = RuleNoteWidget();
    Advance(3000);
    ShowRuleNote(FGrid, QStringLiteral("Second"), QStringLiteral("two"), TRuleNoteKind::nkInfo);
    EXPECT_EQ(RuleNoteWidget(), first) << "the same note, new texts";
    EXPECT_EQ(first->Title(), QStringLiteral("Second"));
    // 6000 ms have now passed since the first note, which would have ended at 4820, so a note
    // still showing proves that the timing restarted.
    Advance(3000);
    EXPECT_TRUE(first->Showing()) << "its timing started again";

    ShowRuleNote(FGrid, QStringLiteral("Floating"), QStringLiteral("three"), TRuleNoteKind::nkInfo, 0, 0, true);
    // The pointer is read again because the floating style is an object of another class, so the
    // earlier one cannot be reused.
    TRuleToast *floating = RuleNoteWidget();
    EXPECT_EQ(floating->Style(), 'B');
    EXPECT_NE(dynamic_cast<TRuleToastFloat *>(floating), nullptr);
    EXPECT_TRUE(floating->isWindow());
    EXPECT_TRUE(floating->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    ShowRuleNote(FGrid, QStringLiteral("Bar again"), QStringLiteral("four"), TRuleNoteKind::nkDone);
    EXPECT_EQ(RuleNoteWidget()->Style(), 'A');
    EXPECT_EQ(dynamic_cast<TRuleToastFloat *>(RuleNoteWidget()), nullptr);
}

TEST_F(RuleNoteScreen, FadesAfterItsHoldAndHoverKeepsIt)
{
    // This note is a window of its own, so the bar is given in screen coordinates.
    const QRect bar(FWindow->mapToGlobal(QPoint(0, 0)), FWindow->size());
    ShowFormRuleNote(FWindow.get(), bar, bar, QStringLiteral("Statement removed"), QStringLiteral("x"),
                     TRuleNoteKind::nkRemoved);
    TRuleToast *note = RuleNoteWidget();
    EXPECT_TRUE(note->isWindow());
    EXPECT_EQ(note->Alpha(), 0);
    Advance(220);
    EXPECT_EQ(note->Alpha(), 255);
    EXPECT_EQ(note->Placed().bottom() + 1, bar.bottom() + 1 - 8);

    // Enter and leave are sent as events, so the real pointer's position plays no part.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), note->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(note, &enter);
    Advance(20000);
    EXPECT_TRUE(note->Showing()) << "hovered, it stays";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(note, &leave);
    Advance(4000);
    EXPECT_EQ(note->Alpha(), 255) << "the full hold runs again after the pointer leaves";
    Advance(500);
    // 4500 ms after the pointer left the fade out is under way; at 5100 ms it is over.
    EXPECT_LT(note->Alpha(), 255);
    Advance(600);
    EXPECT_FALSE(note->Showing());
}

TEST_F(RuleNoteScreen, HiddenAnchorWaitsOneAndAHalfSeconds)
{
    // Asked for over a too-narrow anchor: not shown, and gone after 1.5 s.
    FGrid->setFixedWidth(30);
    QApplication::processEvents();
    ShowRuleNote(FGrid, QStringLiteral("Narrow"), QStringLiteral("x"), TRuleNoteKind::nkDone);
    TRuleToast *note = RuleNoteWidget();
    EXPECT_FALSE(note->isVisible());
    Advance(1400);
    EXPECT_FALSE(note->isVisible());
    // setFixedWidth set both limits, so both must be lifted before the layout can widen the grid
    // again.
    FGrid->setMinimumWidth(0);
    FGrid->setMaximumWidth(QWIDGETSIZE_MAX);
    QApplication::processEvents();

    // A grid hidden while the note shows (another tab): it waits, then comes back when the grid does.
    ShowRuleNote(FGrid, QStringLiteral("Tabbed"), QStringLiteral("x"), TRuleNoteKind::nkDone);
    // Longer than the 220 ms fade in, so the note is fully shown before its grid is hidden.
    Advance(300);
    EXPECT_TRUE(note->isVisible());
    FGrid->hide();
    // One second is less than the 1.5 s limit, so the note is hidden but not yet given up.
    Advance(1000);
    EXPECT_FALSE(note->isVisible());
    FGrid->show();
    Advance(100);
    EXPECT_TRUE(note->isVisible());
    FGrid->hide();
    Advance(1600);
    FGrid->show();
    Advance(100);
    EXPECT_FALSE(note->isVisible()) << "after 1.5 s hidden the note is gone";
}

TEST_F(RuleNoteScreen, ClicksOnANoteWithAnAction)
{
    int undone = 0;
    ShowRuleNoteAction(FGrid, QStringLiteral("Rule deleted"), QStringLiteral("The rule is deleted."),
                       TRuleNoteKind::nkRemoved, QStringLiteral("Undo"), [&undone] { ++undone; });
    TRuleToast *note = RuleNoteWidget();
    EXPECT_EQ(note->Hold(), 9000);
    // The centre of this rectangle is pressed below, so a null one must stop the test here.
    ASSERT_FALSE(note->ActionRect().isNull());
    Press(QPoint(70, 10));
    EXPECT_TRUE(note->Showing()) << "a press beside the link and the close glyph does nothing";
    Press(note->ActionRect().center());
    EXPECT_FALSE(note->Showing());
    EXPECT_EQ(undone, 0) << "the action runs after the mouse handler, from the queue";
    // The handler refers to a local counter, so it has to run before the test returns.
    DrainMainThreadQueueForTests();
    EXPECT_EQ(undone, 1);
    EXPECT_TRUE(note->ActionText().isEmpty());

    // The next note carries no action of the last one; a press anywhere closes it.
    ShowRuleNote(FGrid, QStringLiteral("Saved"), QStringLiteral("x"), TRuleNoteKind::nkDone);
    EXPECT_TRUE(note->ActionText().isEmpty());
    // The same point that did nothing on the note with an action closes this one.
    Press(QPoint(70, 10));
    EXPECT_FALSE(note->Showing());
}

TEST_F(RuleNoteScreen, FreedAnchorDismisses)
{
    ShowRuleNote(FGrid, QStringLiteral("Saved"), QStringLiteral("x"), TRuleNoteKind::nkDone);
    TRuleToast *note = RuleNoteWidget();
    delete FGrid;
    FGrid = nullptr;
    // No clock step is needed: deleting the anchor ends the note at once.
    EXPECT_FALSE(note->Showing());
    Advance(100);
    EXPECT_FALSE(note->isVisible());
    DismissRuleNote();
}

TEST(RuleNotePinning, FitsAsTheAnchorMoves)
{
    const QRect anchor(10, 20, 400, 300);
    const QRect client(11, 21, 398, 298);
    const QRect note(0, 50, 120, 30);
    // The note fills the client area below an offset of 25: the top is 21 + 25 = 46 and the height
    // 298 - 25 = 273.
    EXPECT_EQ(FitNoteRect(TNoteFit::nfRows, 25, note, anchor, client), QRect(11, 46, 398, 273));
    EXPECT_EQ(FitNoteRect(TNoteFit::nfCentre, 8, note, anchor, client), QRect(150, 28, 120, 30));
    // The foot is measured upwards from the anchor's end: 320 - 8 - 30 = 282. Both this fit and
    // the centred one keep the note's own size.
    EXPECT_EQ(FitNoteRect(TNoteFit::nfFoot, 8, note, anchor, client), QRect(150, 282, 120, 30));
    // Left edge and width come from the anchor, while the note keeps its own top and height.
    EXPECT_EQ(FitNoteRect(TNoteFit::nfEdges, 0, note, anchor, client), QRect(10, 50, 400, 30));

    QWidget form;
    form.resize(600, 400);
    auto *grid = new QTableWidget(5, 2, &form);
    grid->setGeometry(10, 10, 300, 200);
    auto *empty = new QWidget(&form);
    empty->resize(100, 20);
    form.show();
    PinNoteToAnchor(empty, grid, TNoteFit::nfCentre, 40);
    // (300 - 100) / 2 = 100 from the grid's left edge at 10 gives 110, and 40 below its top gives
    // 50.
    EXPECT_EQ(empty->geometry(), QRect(110, 50, 100, 20));
    grid->setGeometry(20, 10, 500, 300);
    EXPECT_EQ(empty->geometry(), QRect(220, 50, 100, 20)) << "follows a resize";
    PinNoteToAnchor(empty, grid, TNoteFit::nfFoot, 5);
    // The grid ends at 310; less 5 for the offset and 20 for the note, that is 285.
    EXPECT_EQ(empty->geometry(), QRect(220, 285, 100, 20)) << "a second pin replaces the fit";
    // Counts the follower objects on the grid: pinning the same note twice must leave one, or two
    // fits would compete on a resize.
    int followers = 0;
    for (QObject *child : grid->children())
        followers += dynamic_cast<TNoteFollower *>(child) != nullptr;
    EXPECT_EQ(followers, 1);
    delete empty;
    grid->resize(200, 100);   // a freed note is forgotten, nothing to place
    PinNoteToAnchor(nullptr, grid, TNoteFit::nfRows, 0);
}

} // namespace
