// Screen, click and idle tracking through the application-wide hooks, on real widgets under the
// offscreen platform: screen_open and screen_close with "from" and the seconds open, clicks
// classified by control, the level gate, idle and active with the test clock, and the naming rules.
#include "uActivity.h"
#include "uActivityHooks.h"

#include "platform/uClock.h"
#include "platform/uDesktopWindows.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

// Q_OBJECT gives each stub its own class name in the meta-object; without it Qt would report the
// base class. The stub has no caption, so the class alone must lead to the name the tests expect,
// here "Processing Center".
class TfDashboard : public QWidget
{
    Q_OBJECT
};

class TfClients : public QWidget
{
    Q_OBJECT
};

// With TPromptCard below, a window whose activation must not count as a screen.
class TfSplash : public QWidget
{
    Q_OBJECT
};

class TPromptCard : public QWidget
{
    Q_OBJECT
};

// One control of each kind that the click tests tell apart, each with an object name because the
// events report it as "control". The class has no Q_OBJECT; the derived TfRules supplies the class
// name.
class ClickForm : public QWidget
{
public:
    ClickForm()
    {
        auto *layout = new QVBoxLayout(this);
        // A single & marks the shortcut letter and && stands for a literal &, so the expected
        // target is "Save & close".
        Button = new QPushButton(QStringLiteral("&Save && close"), this);
        Button->setObjectName(QStringLiteral("btnSave"));
        Check = new QCheckBox(QStringLiteral("Show all"), this);
        Check->setObjectName(QStringLiteral("chkAll"));
        Tabs = new QTabWidget(this);
        Tabs->setObjectName(QStringLiteral("pcPages"));
        // The first page added becomes the current one, so a later click on "Advanced" really
        // changes the page. The tab widget takes ownership of both pages.
        Tabs->addTab(new QWidget, QStringLiteral("General"));
        Tabs->addTab(new QWidget, QStringLiteral("&Advanced"));
        Grid = new QTableWidget(3, 2, this);
        Grid->setObjectName(QStringLiteral("gridLines"));
        // Keeps the double click from opening a cell editor, so the test sees the click alone.
        Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The casts give the braced list one element type; without them the four pointer types
        // would not deduce.
        for (QWidget *w : {static_cast<QWidget *>(Button), static_cast<QWidget *>(Check), static_cast<QWidget *>(Tabs),
                           static_cast<QWidget *>(Grid)})
            layout->addWidget(w);
        resize(400, 400);
    }
    QPushButton *Button;
    QCheckBox *Check;
    QTabWidget *Tabs;
    QTableWidget *Grid;
};

// The events are expected to name this form "Rules": the class name without its Tf prefix.
class TfRules : public ClickForm
{
    Q_OBJECT
};

namespace {

// Empties the shared queue under its lock and returns the records. The tests also call it for its
// effect alone, to discard the events of their own preparation; the count of dropped records is
// ignored.
std::vector<TActRec> TakeQueue()
{
    std::vector<TActRec> taken;
    int dropped = 0;
    const std::lock_guard<std::mutex> guard(ActQueueLock());
    ActTakeQueueLocked(taken, dropped);
    return taken;
}

// Drains the whole queue, not just the category asked for: records of other categories are lost. A
// test that needs two categories from the same step must call TakeQueue once and sort them itself.
std::vector<TActRec> EventsOf(const QString &cat)
{
    std::vector<TActRec> out;
    for (TActRec &rec : TakeQueue()) {
        if (rec.Cat == cat)
            out.push_back(std::move(rec));
    }
    return out;
}

// Text that is not a JSON object gives an empty object, in which a missing key reads as an empty
// string or 0.
QJsonObject Details(const TActRec &rec)
{
    return QJsonDocument::fromJson(rec.Details.toUtf8()).object();
}

// Returns void because ASSERT_TRUE needs it. A failed wait leaves only this helper; the calling
// test carries on with the failure recorded.
void Activate(QWidget *w)
{
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// The hooks, the queue and the idle source are shared by the whole process, so each test sets them
// up afresh and clears them afterwards.
class ActivityHooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stopping first means the reset and the new idle source are in place before the hooks are
        // installed again.
        ActHooksStop();
        ResetActivityForTests();
        // A desktop that cannot tell the session's idle time: the program's own input counts.
        SetSessionIdleForTests([] { return std::optional<qint64>(); });
        ActInstallHooks();
        ASSERT_NE(ActHooks(), nullptr);
    }
    void TearDown() override
    {
        // The hooks stop before the idle source and the state they work with are taken away.
        ActHooksStop();
        SetSessionIdleForTests({});
        ResetActivityForTests();
    }

    // A member, so the test clock is in force before SetUp installs the hooks and until after
    // TearDown has stopped them.
    TTestClockScope Clock;
};

TEST_F(ActivityHooksTest, ScreensOpenAndCloseWithFromAndSeconds)
{
    TfDashboard dashboard;
    Activate(&dashboard);
    auto opened = EventsOf(QStringLiteral("NAV"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Act, QStringLiteral("screen_open"));
    EXPECT_EQ(opened[0].Target, QStringLiteral("Processing Center"));
    EXPECT_EQ(Details(opened[0]).value(QLatin1String("from")).toString(), QString());

    auto clients = std::make_unique<TfClients>();
    Activate(clients.get());
    opened = EventsOf(QStringLiteral("NAV"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Target, QStringLiteral("Clients"));
    EXPECT_EQ(Details(opened[0]).value(QLatin1String("from")).toString(), QStringLiteral("Processing Center"));
    EXPECT_EQ(ActCurrentScreen(), QStringLiteral("Clients"));

    // Back to an open screen: current again, no second screen_open.
    Activate(&dashboard);
    EXPECT_TRUE(EventsOf(QStringLiteral("NAV")).empty());
    EXPECT_EQ(ActCurrentScreen(), QStringLiteral("Processing Center"));
    Activate(clients.get());
    EXPECT_TRUE(EventsOf(QStringLiteral("NAV")).empty());

    // 42400 ms must be reported as 42 whole seconds.
    Clock.Clock().Advance(42400);
    // Without WA_DeleteOnClose, close() only hides the widget; the unique_ptr still owns it. The
    // sweep is then called by hand, so that the event is queued before it is read.
    clients->close();
    ActHooks()->SweepClosedScreens();
    const auto closed = EventsOf(QStringLiteral("NAV"));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Act, QStringLiteral("screen_close"));
    EXPECT_EQ(closed[0].Target, QStringLiteral("Clients"));
    EXPECT_EQ(Details(closed[0]).value(QLatin1String("seconds_open")).toInteger(), 42);
    EXPECT_EQ(ActCurrentScreen(), QStringLiteral("Processing Center"));
}

TEST_F(ActivityHooksTest, SplashAndCardsAreNoScreens)
{
    TfSplash splash;
    Activate(&splash);
    TPromptCard prompt;
    Activate(&prompt);
    // A plain QWidget has nothing in its class to mark it as a card. Only the tracking call does,
    // so that call comes before the activation.
    QWidget card;
    TActCard *tracked = ActTrackCardShown(&card, QStringLiteral("exit_confirm"), QStringLiteral("Exit?"), QString(), {});
    Activate(&card);
    EXPECT_TRUE(EventsOf(QStringLiteral("NAV")).empty());
    ActTrackCardClosed(tracked, QString());
}

TEST_F(ActivityHooksTest, ClicksAreClassifiedByControl)
{
    TfRules form;
    Activate(&form);
    // Discards the form's own screen_open, so the list below starts with the first click.
    TakeQueue();

    QTest::mouseClick(form.Button, Qt::LeftButton);
    // The point near the left edge lies on the tick box. The layout may stretch the widget far
    // beyond its text, where a click at the centre would not toggle it.
    QTest::mouseClick(form.Check, Qt::LeftButton, {}, QPoint(8, form.Check->height() / 2));
    QTabBar *bar = form.Tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    // An item view gets its mouse events on the viewport, and visualRect gives coordinates in that
    // viewport.
    QWidget *cells = form.Grid->viewport();
    QTest::mouseDClick(cells, Qt::LeftButton, {}, form.Grid->visualRect(form.Grid->model()->index(0, 0)).center());

    const std::vector<TActRec> events = TakeQueue();
    struct TWant
    {
        const char *Cat;
        const char *Act;
        const char *Target;
        const char *Control;
    };
    // In the order of the clicks. The tab click makes two records, the click and then the page
    // change; a null Control marks the latter, which carries "screen" instead of "control" and
    // "form".
    const TWant wants[] = {
        {"CLICK", "button", "Save & close", "btnSave"},
        {"CLICK", "check", "Show all", "chkAll"},
        {"CLICK", "tab", "Advanced", "pcPages"},
        {"NAV", "tab", "Advanced", nullptr},
        {"CLICK", "grid_dblclick", "", "gridLines"},
    };
    // Ends the test on a different count, so the loop cannot index past the end of wants.
    ASSERT_EQ(events.size(), std::size(wants));
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].Cat, QLatin1String(wants[i].Cat));
        EXPECT_EQ(events[i].Act, QLatin1String(wants[i].Act));
        EXPECT_EQ(events[i].Target, QLatin1String(wants[i].Target));
        const QJsonObject d = Details(events[i]);
        if (wants[i].Control) {
            EXPECT_EQ(d.value(QLatin1String("control")).toString(), QLatin1String(wants[i].Control));
            EXPECT_EQ(d.value(QLatin1String("form")).toString(), QStringLiteral("Rules"));
            EXPECT_EQ(events[i].Result, QStringLiteral("ok"));
        } else {
            EXPECT_EQ(d.value(QLatin1String("screen")).toString(), QStringLiteral("Rules"));
        }
    }
    // The box was unticked: the click ticks it.
    EXPECT_EQ(Details(events[1]).value(QLatin1String("checked")), QJsonValue(true));
    EXPECT_TRUE(form.Check->isChecked());
    // Only the check box reports "checked"; the push button's record must not have the key.
    EXPECT_FALSE(Details(events[0]).contains(QLatin1String("checked")));

    // Ticked before the click: reported as unticked.
    QTest::mouseClick(form.Check, Qt::LeftButton, {}, QPoint(8, form.Check->height() / 2));
    const auto again = TakeQueue();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(Details(again[0]).value(QLatin1String("checked")), QJsonValue(false));
}

TEST_F(ActivityHooksTest, MenuItemLogsItsPath)
{
    // The popup's own title stays out of the expected path "Export > To Excel"; the popup is
    // identified by its object name under "menu".
    QMenu menu(QStringLiteral("Tools"));
    menu.setObjectName(QStringLiteral("popupTools"));
    QMenu *sub = menu.addMenu(QStringLiteral("&Export"));
    QAction *excel = sub->addAction(QStringLiteral("To &Excel"));
    excel->setObjectName(QStringLiteral("miExcel"));
    // popup() returns at once, where exec() would block the test.
    menu.popup(QPoint(10, 10));
    sub->popup(QPoint(60, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
    TakeQueue();

    // Return triggers the active item, so the choice goes through key input rather than a mouse
    // click.
    sub->setActiveAction(excel);
    QTest::keyClick(sub, Qt::Key_Return);
    const auto events = EventsOf(QStringLiteral("CLICK"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Act, QStringLiteral("menu"));
    EXPECT_EQ(events[0].Target, QStringLiteral("Export > To Excel"));
    const QJsonObject d = Details(events[0]);
    EXPECT_EQ(d.value(QLatin1String("control")).toString(), QStringLiteral("miExcel"));
    EXPECT_EQ(d.value(QLatin1String("caption")).toString(), QStringLiteral("To Excel"));
    EXPECT_EQ(d.value(QLatin1String("menu")).toString(), QStringLiteral("popupTools"));
}

TEST_F(ActivityHooksTest, StandardLevelLooksAtNoClicksButStillAtScreens)
{
    ActSetLevel(QStringLiteral("standard"));
    TfRules form;
    Activate(&form);
    QTest::mouseClick(form.Button, Qt::LeftButton);
    QTest::mouseClick(form.Check, Qt::LeftButton, {}, QPoint(8, form.Check->height() / 2));
    const auto events = TakeQueue();
    // The two clicks leave no record at this level; the single event is the form's opening.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Act, QStringLiteral("screen_open"));
}

TEST_F(ActivityHooksTest, IdleOnceAfterFiveMinutesThenActiveWithTheWholeIdleTime)
{
    TfDashboard form;
    Activate(&form);
    TakeQueue();
    THooks *hooks = ActHooks();

    // One second short of the five minutes: no event yet, though the idle seconds already read
    // 299.
    Clock.Clock().Advance(299000);
    hooks->IdleTick();
    EXPECT_TRUE(EventsOf(QStringLiteral("SESSION")).empty());
    EXPECT_EQ(ActIdleSeconds(), 299);

    // 299 + 2 = 301 s crosses the limit and the tick reports idle. The next tick, at 306 s, must
    // add nothing, so the one event carries 301.
    Clock.Clock().Advance(2000);
    hooks->IdleTick();
    Clock.Clock().Advance(5000);
    hooks->IdleTick();
    auto events = EventsOf(QStringLiteral("SESSION"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Act, QStringLiteral("idle"));
    EXPECT_EQ(Details(events[0]).value(QLatin1String("idle_s")).toInt(), 301);

    // The key comes at 306 s and the tick that notices it at 309 s. The active event counts from
    // the last input before the idle time up to that tick, hence 309.
    QTest::keyClick(&form, Qt::Key_A);
    Clock.Clock().Advance(3000);
    hooks->IdleTick();
    events = EventsOf(QStringLiteral("SESSION"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Act, QStringLiteral("active"));
    EXPECT_EQ(Details(events[0]).value(QLatin1String("idle_s")).toInt(), 309);
}

// Where the desktop tells the session's idle time, input to other programs keeps the user active
// and the program's own key press does not end an idle time the desktop still reports.
TEST_F(ActivityHooksTest, TheSessionsIdleTimeCountsWhereTheDesktopTellsIt)
{
    TfDashboard form;
    Activate(&form);
    TakeQueue();
    THooks *hooks = ActHooks();
    std::optional<qint64> sessionIdle = 301000;
    // Captured by reference, so each later change of sessionIdle is what the hooks read at their
    // next tick.
    SetSessionIdleForTests([&sessionIdle] { return sessionIdle; });

    QTest::keyClick(&form, Qt::Key_A);   // seen by the program, but the desktop knows better
    hooks->IdleTick();
    auto events = EventsOf(QStringLiteral("SESSION"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Act, QStringLiteral("idle"));
    EXPECT_EQ(Details(events[0]).value(QLatin1String("idle_s")).toInt(), 301);
    EXPECT_EQ(ActIdleSeconds(), 301);

    // Input in another program; the idle time from its start to now is the whole of it.
    Clock.Clock().Advance(60000);
    // The idle time began 301 s before the first tick and 60 s have passed since, which gives 361.
    // The 1.5 s since the new input are not taken off; they show in ActIdleSeconds, as 1 whole
    // second.
    sessionIdle = 1500;
    hooks->IdleTick();
    events = EventsOf(QStringLiteral("SESSION"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Act, QStringLiteral("active"));
    EXPECT_EQ(Details(events[0]).value(QLatin1String("idle_s")).toInt(), 361);
    EXPECT_EQ(ActIdleSeconds(), 1);

    // The desktop stops telling: the program's own last input is the measure again.
    sessionIdle.reset();
    // The program's last input was the key press at the start of the test: 60 + 400 = 460 s ago.
    Clock.Clock().Advance(400000);
    hooks->IdleTick();
    events = EventsOf(QStringLiteral("SESSION"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Act, QStringLiteral("idle"));
    EXPECT_EQ(Details(events[0]).value(QLatin1String("idle_s")).toInt(), 460);
}

TEST(ActivityNames, ScreenNamesFromClassAndCaption)
{
    struct TCase
    {
        const char *Class;
        const char *Caption;
        const char *Want;
    };
    // A Tf prefix goes in either letter case and the rest is split before capitals, but a run of
    // capitals stays whole, as in "QBOSetup". Class names that say nothing, such as TForm, fall
    // back on the trimmed caption, and to "Dialog" when that is empty or just "tavrel".
    const TCase cases[] = {
        {"TfReviewTransactions", "", "Review Transactions"},
        {"tfclients", "", "Clients"},
        {"TForm", "  Pick a bank ", "Pick a bank"},
        {"QDialog", "tavrel", "Dialog"},
        {"QWidget", "", "Dialog"},
        {"TfYearGrid", "", "Year Grid"},
        {"TfAdvRuleEditor", "", "Adv Rule Editor"},
        {"TQBOSetup", "", "QBOSetup"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Class);
        EXPECT_EQ(ActScreenNameOf(QLatin1String(c.Class), QLatin1String(c.Caption)), QString::fromUtf8(c.Want));
    }
}

TEST(ActivityNames, CardIdsAndCaptions)
{
    // A given id wins over the title and is only trimmed.
    EXPECT_EQ(ActCardId(QStringLiteral("  exit_confirm "), QStringLiteral("Exit?")), QStringLiteral("exit_confirm"));
    // Without an id the title is lower-cased and each run of other characters becomes one
    // underscore, with none at either end.
    EXPECT_EQ(ActCardId(QString(), QStringLiteral("  QuickBooks is NOT running -- try again!! ")),
              QStringLiteral("quickbooks_is_not_running_try_again"));
    // The 48 characters of this title are cut to exactly 40.
    EXPECT_EQ(ActCardId(QString(), QStringLiteral("A very long title that goes on and on past forty")).size(), 40);
    // The 40th character of this title is the space after "more", so a cut there would leave an
    // underscore at the end unless it is removed.
    EXPECT_FALSE(ActCardId(QString(), QStringLiteral("Statement 2024 - March / April ... more words")).endsWith(QLatin1Char('_')));
    // A title without a letter or digit still needs an id, the fixed word "card".
    EXPECT_EQ(ActCardId(QString(), QStringLiteral("?!")), QStringLiteral("card"));

    // The line break of two characters becomes a single space.
    EXPECT_EQ(ActCleanCaption(QStringLiteral("&Save && close\r\nnow")), QStringLiteral("Save & close now"));
    QPushButton blank;
    // A button without text takes its caption from the tooltip, up to the bar that separates
    // Qt-style short and long hints here.
    blank.setToolTip(QStringLiteral("Refresh the list|Reads the list again"));
    EXPECT_EQ(ActControlCaption(&blank), QStringLiteral("Refresh the list"));
}

} // namespace

#include "test_ActivityHooks.moc"
