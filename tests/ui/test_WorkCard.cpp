// The working card's routines and card thread on the test clock: ticks come by hand, the desktop's
// window in front is a fake, and modal windows are real dialogs on the offscreen platform.
#include "ui/uWindowTracker.h"
#include "ui/uWorkCard.h"
#include "ui/uWorkCardPlace.h"

#include "platform/uClock.h"
#include "platform/uDesktopWindows.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr quint64 kOurWindow = 0x100;
constexpr quint64 kOtherWindow = 0x200;
constexpr qint64 kOtherPid = 999999;   // not a running QuickBooks

class WorkCard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetWorkCardForTests();
        SetWorkCardManualTicksForTests(true);
        ResetQuickBooksProcessMemory();
        Front(kOurWindow, QCoreApplication::applicationPid());
        SetCompositingForTests(false);
        TWindowTracker::Instance();
    }
    void TearDown() override
    {
        ResetWorkCardForTests();
        SetWorkCardManualTicksForTests(false);
        SetForegroundWindowForTests({});
        SetCompositingForTests(std::nullopt);
    }

    // The desktop's window in front.
    void Front(quint64 window, qint64 pid)
    {
        SetForegroundWindowForTests([window, pid] { return TForegroundWindow{true, window, pid}; });
    }
    // One card tick, then what it asked the GUI thread to do (its window's update request).
    void Tick()
    {
        WorkCardTickForTests();
        Present();
    }
    void Present()
    {
        if (QWidget *w = WorkCardProbe().Window)
            QCoreApplication::sendPostedEvents(w, QEvent::UpdateRequest);
    }
    // Lets the GUI thread answer the card thread's pings (the normal event loop).
    void AnswerPings() { QCoreApplication::sendPostedEvents(nullptr, 0); }

    static TWorkCardTexts Desktop()
    {
        return {QStringLiteral("Reading your QuickBooks lists"), QStringLiteral("The accounts of this client"),
                QStringLiteral("Harbor Dental"), QStringLiteral("Checking 4321"), QStringLiteral("QuickBooks Desktop")};
    }

    TTestClockScope FClock;
    TTestClock &Clock() { return FClock.Clock(); }
};

} // namespace

TEST_F(WorkCard, ShowsOnlyWhenWorkLasts)
{
    BeginWorkCard(Desktop());
    Clock().Advance(300);
    StepWorkCard(QStringLiteral("The vendors"), -1, -1);
    EndWorkCard();
    EXPECT_FALSE(WorkCardProbe().Visible);
    EXPECT_EQ(Clock().SleptMs(), 0);   // never shown: nothing to hold

    BeginWorkCard(Desktop());
    Clock().Advance(400);
    StepWorkCard(QStringLiteral("The vendors"), -1, -1);
    EXPECT_TRUE(WorkCardProbe().Visible);
    EndWorkCard();
    EXPECT_FALSE(WorkCardProbe().Visible);
}

TEST_F(WorkCard, ShownNowStaysAtLeast350msWithAFullBar)
{
    BeginWorkCard(Desktop());
    ShowWorkCardNow();
    EXPECT_TRUE(WorkCardProbe().Visible);
    StepWorkCard(QStringLiteral("3 of 10"), 3, 10);
    Clock().Advance(100);
    const qint64 sleptBefore = Clock().SleptMs();
    EndWorkCard();
    EXPECT_EQ(Clock().SleptMs() - sleptBefore, 250);
    EXPECT_EQ(WorkCardProbe().Done, 10);   // the bar showed full for that time
    EXPECT_FALSE(WorkCardProbe().Visible);
}

TEST_F(WorkCard, InnerLevelsChangeOnlyTheStep)
{
    BeginWorkCard(Desktop());
    StepWorkCard({}, 4, 9);
    BeginWorkCard({QStringLiteral("Other title"), QStringLiteral("The customers"), QStringLiteral("Other client"),
                   QStringLiteral("Other account"), QStringLiteral("QuickBooks Online")});
    TWorkCardProbe probe = WorkCardProbe();
    EXPECT_EQ(probe.Done, -1);
    EXPECT_EQ(probe.Total, -1);
    EXPECT_EQ(probe.Depth, 2);
    const QImage face = RenderWorkCard(Desktop(), -1, -1, 0);   // still renders on request
    EXPECT_FALSE(face.isNull());
    EndWorkCard();
    EndWorkCard();
    EXPECT_FALSE(WorkCardOpen());
}

TEST_F(WorkCard, ThirtyThreeLevelsRestoreTheCursorOnce)
{
    for (int i = 0; i < 33; ++i)
        BeginWorkCard(Desktop());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    for (int i = 0; i < 33; ++i)
        EndWorkCard();
    EXPECT_EQ(WorkCardProbe().Depth, 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EndWorkCard();   // one End too many does nothing
    EXPECT_EQ(WorkCardProbe().Depth, 0);
}

TEST_F(WorkCard, ModalWindowsHideItUnlessKeptOverOne)
{
    BeginWorkCard(Desktop());
    ShowWorkCardNow();
    ASSERT_TRUE(WorkCardProbe().Visible);

    auto first = std::make_unique<QDialog>();
    first->setModal(true);
    first->show();
    EXPECT_FALSE(WorkCardProbe().Visible);
    first->hide();
    StepWorkCard(QStringLiteral("Back"), -1, -1);
    EXPECT_TRUE(WorkCardProbe().Visible);

    KeepWorkCardOverModal();
    first->show();
    StepWorkCard(QStringLiteral("Over the dialog"), -1, -1);
    Tick();
    EXPECT_TRUE(WorkCardProbe().Visible);

    auto second = std::make_unique<QDialog>();
    second->setModal(true);
    second->show();
    EXPECT_FALSE(WorkCardProbe().Visible);
    second->hide();
    first->hide();
    WorkCardModalDone();
    EndWorkCard();
}

TEST_F(WorkCard, AnotherProgramInFrontHidesItAfterOneSecond)
{
    BeginWorkCard(Desktop());
    ShowWorkCardNow();
    Front(kOtherWindow, kOtherPid);
    Clock().Advance(500);
    StepWorkCard(QStringLiteral("a"), -1, -1);
    EXPECT_TRUE(WorkCardProbe().Visible);   // in front since this report
    Clock().Advance(999);
    StepWorkCard(QStringLiteral("b"), -1, -1);
    EXPECT_TRUE(WorkCardProbe().Visible);
    Clock().Advance(1);
    StepWorkCard(QStringLiteral("b2"), -1, -1);
    EXPECT_FALSE(WorkCardProbe().Visible);
    Clock().Advance(5000);
    StepWorkCard(QStringLiteral("c"), -1, -1);
    EXPECT_FALSE(WorkCardProbe().Visible);   // does not come up over the other program

    Front(kOurWindow, QCoreApplication::applicationPid());
    StepWorkCard(QStringLiteral("d"), -1, -1);
    EXPECT_TRUE(WorkCardProbe().Visible);
    EndWorkCard();
}

TEST_F(WorkCard, HangHintOnlyForQuickBooksDesktop)
{
    struct Case
    {
        const char *where;
        bool hint;
    } cases[] = {{"QuickBooks Desktop", true}, {"QuickBooks Online", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        TWorkCardTexts texts = Desktop();
        texts.Where = QString::fromLatin1(c.where);
        BeginWorkCard(texts);
        ShowWorkCardNow();
        const QSize before = WorkCardProbe().Size;
        Tick();                       // first ping goes out; the GUI thread does not answer
        Clock().Advance(150);
        Tick();                       // blocked from now on
        Clock().Advance(90000);
        Tick();
        TWorkCardProbe probe = WorkCardProbe();
        EXPECT_EQ(probe.HangHint, c.hint);
        if (c.hint) {
            EXPECT_EQ(probe.Size.width(), 640);
            EXPECT_GT(probe.Size.height(), before.height());
            EXPECT_FALSE(probe.Topmost);
            EXPECT_TRUE(probe.Note.startsWith(QStringLiteral("QuickBooks has not answered for a while.")));
        }
        AnswerPings();               // the call returned: the GUI thread answers again
        Clock().Advance(150);
        Tick();
        probe = WorkCardProbe();
        EXPECT_FALSE(probe.HangHint);
        EXPECT_TRUE(probe.Topmost);
        EXPECT_EQ(probe.Size.width(), c.hint ? 640 : before.width());   // never narrows while open
        EndWorkCard();
        ResetWorkCardForTests();
    }
}

TEST_F(WorkCard, FreeAndSilentForOneAndAHalfSecondsHides)
{
    BeginWorkCard(Desktop());
    ShowWorkCardNow();
    Tick();
    AnswerPings();
    Clock().Advance(150);
    Tick();                           // responsive from now
    AnswerPings();
    Clock().Advance(1000);
    Tick();
    EXPECT_TRUE(WorkCardProbe().Visible);
    AnswerPings();
    Clock().Advance(500);
    Tick();
    EXPECT_FALSE(WorkCardProbe().Visible);
    StepWorkCard(QStringLiteral("again"), -1, -1);   // the next report shows it again
    EXPECT_TRUE(WorkCardProbe().Visible);
    EndWorkCard();
}

// Once the GUI thread is free, another window of ours coming to the front sends the card away,
// unless it is the window the work named as the card's owner.
TEST_F(WorkCard, FreeGuiThreadKeepsItOnlyInFrontOfItsOwner)
{
    QWidget ownerWindow;
    const quint64 owner = quint64(ownerWindow.winId());
    ASSERT_NE(owner, 0u);
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "owner named" : "no owner");
        Front(kOurWindow, QCoreApplication::applicationPid());
        BeginWorkCard(Desktop());
        if (named)
            SetWorkCardOwner(&ownerWindow);
        ShowWorkCardNow();
        Tick();
        AnswerPings();
        Clock().Advance(150);
        Tick();                       // responsive from now
        AnswerPings();
        Clock().Advance(450);
        Front(owner, QCoreApplication::applicationPid());
        Tick();
        EXPECT_EQ(WorkCardProbe().Visible, named);
        EndWorkCard();
        ResetWorkCardForTests();
    }
}

TEST_F(WorkCard, TheBarMovesTenPixelsATickWithoutACount)
{
    BeginWorkCard(Desktop());
    ShowWorkCardNow();
    for (int i = 0; i < 5; ++i) {
        Clock().Advance(40);
        Tick();
    }
    const TWorkCardProbe probe = WorkCardProbe();
    EXPECT_EQ(probe.Phase, 50);
    EXPECT_GE(probe.Frames, 5);
    EXPECT_GE(probe.Presents, 5);
    EndWorkCard();
}

// ---- Placement.

TEST(WorkCardPlace, GoodHostTable)
{
    TCardHostInfo good;
    good.Exists = good.Visible = good.OnAMonitor = true;
    good.Client = QSize(800, 500);
    const QSize card(500, 132);
    struct Case
    {
        const char *what;
        std::function<void(TCardHostInfo &)> change;
        bool host;
    } cases[] = {
        {"plain window", [](TCardHostInfo &) {}, true},
        {"alpha 250", [](TCardHostInfo &i) { i.Alpha = 250; }, true},
        {"alpha 247 (97 %)", [](TCardHostInfo &i) { i.Alpha = 247; }, false},
        {"per-pixel translucent", [](TCardHostInfo &i) { i.PerPixelAlpha = true; }, false},
        {"main form, card or halo", [](TCardHostInfo &i) { i.Excluded = true; }, false},
        {"hidden", [](TCardHostInfo &i) { i.Visible = false; }, false},
        {"minimised", [](TCardHostInfo &i) { i.Minimized = true; }, false},
        {"tool window", [](TCardHostInfo &i) { i.ToolWindow = true; }, false},
        {"off every monitor", [](TCardHostInfo &i) { i.OnAMonitor = false; }, false},
        {"40 wider exactly", [](TCardHostInfo &i) { i.Client = QSize(540, 500); }, false},
        {"41 wider", [](TCardHostInfo &i) { i.Client = QSize(541, 500); }, true},
        {"40 taller exactly", [](TCardHostInfo &i) { i.Client = QSize(800, 172); }, false},
    };
    for (const Case &c : cases) {
        TCardHostInfo info = good;
        c.change(info);
        EXPECT_EQ(IsGoodCardHost(info, card), c.host) << c.what;
    }
}

TEST(WorkCardPlace, CentringAndClamping)
{
    const QSize card(500, 132);
    EXPECT_EQ(CentreCard(QRect(100, 100, 1000, 600), card), QPoint(350, 334));
    // An area of the host: centred on it, or at its top when it is shorter than the card.
    EXPECT_EQ(CentreCard(QRect(100, 100, 1000, 600), card, QRect(100, 400, 1000, 300)), QPoint(350, 484));
    EXPECT_EQ(CentreCard(QRect(100, 100, 1000, 600), card, QRect(100, 400, 1000, 100)), QPoint(350, 400));

    const QRect work(0, 0, 1920, 1040);
    struct Case
    {
        QPoint in;
        QRect work;
        QPoint out;
    } cases[] = {
        {{100, 100}, work, {100, 100}},
        {{1700, 1000}, work, {1420, 908}},         // pulled back from the right and bottom
        {{-50, -20}, work, {0, 0}},
        {{100, 100}, QRect(0, 0, 300, 100), {0, 0}},   // smaller than the card: top-left wins
        {{2500, 300}, QRect(1920, 0, 1280, 1024), {2500, 300}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClampToWorkArea(c.in, card, c.work), c.out);
}

TEST_F(WorkCard, PlacedOverTheRightWindowNeverTheMainForm)
{
    QWidget mainForm;
    mainForm.resize(780, 560);
    SetWorkCardMainForm(&mainForm);
    mainForm.show();
    QApplication::setActiveWindow(&mainForm);

    BeginWorkCard(Desktop());
    ShowWorkCardNow();
    TWorkCardProbe probe = WorkCardProbe();
    EXPECT_NE(probe.Host, &mainForm);
    EXPECT_EQ(probe.Host, nullptr);   // nothing else fits: the primary monitor's work area
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(probe.Geometry.center().x() / 2, screen.center().x() / 2);
    EndWorkCard();

    QWidget small;
    small.resize(400, 300);
    QWidget big;
    big.resize(700, 400);
    big.show();
    small.show();
    QApplication::setActiveWindow(&big);
    QApplication::setActiveWindow(&small);
    BeginWorkCard(Desktop());
    ShowWorkCardNow();
    probe = WorkCardProbe();
    EXPECT_EQ(probe.Host, &big);   // the active window is too small; the next one by activation
    const QRect client(big.mapToGlobal(QPoint(0, 0)), big.size());
    EXPECT_EQ(probe.Geometry.center().x() / 4, client.center().x() / 4);

    // The host goes away: 600 ms later the card moves to the next fitting window.
    QWidget other;
    other.resize(680, 420);
    other.move(60, 80);
    other.show();
    QApplication::setActiveWindow(&other);
    big.hide();
    Tick();
    EXPECT_EQ(WorkCardProbe().Host, &big);     // a brief failure keeps the card where it is
    Clock().Advance(600);
    Tick();
    EXPECT_EQ(WorkCardProbe().Host, &other);
    EndWorkCard();
    SetWorkCardMainForm(nullptr);
}
