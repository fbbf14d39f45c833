// The Academy's journeys on a real X server against tavrel-cloud: the dock item's first click,
// the join card's join, claim, send-again and other-address paths, a member's own link, a stalled
// and a refused service, and the half-hourly badge refresh that turns the badge red. Cards are
// driven through the card hook once they show; pictures go to build/artifacts/academy/.

#include "Artifacts.h"
#include "ProgramTimerTicks.h"
#include "WhenSeen.h"
#include "YearCloud.h"

#include "dashboards/uAcademy.h"
#include "dashboards/uAcademyCard.h"
#include "dashboards/uAcademyClient.h"
#include "dashboards/web/uWebDashboard.h"

#include "activity/uActivity.h"
#include "platform/uFolders.h"
#include "platform/uSystemInfo.h"
#include "shell/uDock.h"
#include "shell/uMain.h"
#include "services/uShutdown.h"
#include "app/uStartupFlow.h"
#include "services/uWhatsNew.h"
#include "app/uProgramWiring.h"
#include "ui/uCardTestHook.h"

#include <QLineEdit>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

namespace {

// Cloud is started for this partner, and Control, SetState and Member name the same one, so a
// different id in one of them would address another firm's members.
const QString kPartner = QStringLiteral("TV-ACAD-X");
const QString kKey = QStringLiteral("academy-xvfb-key-0123456789");

using TStep = std::function<void(TAcademyCard &card)>;

// Drives the Academy through the real main form and records what comes out. A test queues its
// Steps, then calls ClickDock; cards that show take the steps in order, while Opened and Titles
// collect the links and card titles. The service is shared by the suite, but the fixture object,
// its folder and its form are new for each test.
class AcademyXvfb : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud.Start(); }
    static void TearDownTestSuite() { Cloud.Stop(); }
    void SetUp() override
    {
        ResetAcademyClientForTests();
        ResetActivityForTests();
        // A service that cannot be reset skips the test instead of failing it. GoogleTest still
        // runs TearDown after a skip in SetUp, so TearDown must cope with a form that was never
        // created.
        if (!Cloud.Fresh())
            GTEST_SKIP() << Cloud.Error().toStdString();
        OverrideFolderForTests(TFolder::RoamingAppData, Folder.path());
        const QString base = BridgeConfig().BaseURL;
        // All three addresses hang on the suite's own service: the primary, the fallback and the
        // web page. Settings stays in the fixture so that a test can compare with it or change a
        // copy.
        Settings = TAcademySettings{base + "/api/fn/academy-app", base + "/functions/v1/academy-app", base + "/academy/", 1000, 1500};
        SetAcademySettingsForTests(Settings);
        // The service lives on between tests and StalledAndRefusedService changes the primary's
        // mode, so both paths are put back to answering before the log is emptied.
        Control({{"path", "primary"}, {"mode", "ok"}});
        Control({{"path", "fallback"}, {"mode", "ok"}});
        Control({{"clear_log", true}});
        // The claim test counts on these two claimable members: its card must offer exactly two
        // entries.
        Control({{"partner", kPartner}, {"seed", true}, {"claimable", 2}});
        // Member() compares this text exactly with the service's tv_username, so it has to be
        // trimmed and in capitals before the first call.
        User = OsUserName().trimmed().toUpper();

        ResetShutdownForTests();
        ClearShellScreens();
        // Hooks left by another test go before the form is created; WireAcademy then fills in
        // those the Academy needs.
        MainFormHooks() = {};
        Form = CreateMainForm();
        // The dock item, the badge's counts and redraw and the start-up's refresh come from the
        // program's own wiring.
        WireAcademy();
        // Set after the wiring, so that the test's opener is the one in force: links land in
        // Opened and a test can count them.
        SetAcademyLinkOpener([this](const QString &url) { Opened << url; });
        Form->EnsureAcademyDockItem();
        SetCardAnswerHook([this](const TCardShowing &showing) -> std::optional<int> {
            // The title is noted before anything is decided, so a card that no step was queued for
            // still shows up in Titles.
            Titles << showing.Title;
            auto *card = qobject_cast<TAcademyCard *>(showing.Window);
            // Other windows, and Academy cards beyond the queued steps, are answered with 2 at
            // once, so an unplanned card does not wait for a click that never comes.
            if (!card || Steps.empty())
                return 2;
            TStep step = Steps.front();
            // Taken off before the step runs: a click inside the step can bring up the next card,
            // which must find the next step at the front.
            Steps.pop_front();
            // The step runs later, after the first paint, and the card may be gone by then;
            // QPointer turns null in that case and the step is left out.
            QPointer<TAcademyCard> guard(card);
            // Once the card has painted itself on the screen.
            AfterItsFirstPaint(card, [guard, step] {
                if (guard)
                    step(*guard);
            });
            return std::nullopt;
        });
    }
    void TearDown() override
    {
        // The hook and the opener capture this fixture, so they are removed before anything else
        // is taken down.
        SetCardAnswerHook({});
        SetAcademyLinkOpener({});
        SetAcademyBadgeRedraw({});
        // The order matters: a worker can still post to the main thread until it has ended, so the
        // workers are joined first, the queue is drained next, and the form that queued work may
        // touch is freed last.
        JoinAcademyWorkersForTests();
        DrainMainThreadQueueForTests();
        FreeMainForm();
        MainFormHooks() = {};
        StartupFlowHooks() = {};
        WhatsNewHooks() = {};
        WebDashboardHooks() = {};
        ClearShellScreens();
        ResetAcademyClientForTests();
        ResetFolderOverrides();
    }

    // The answer is not looked at, so a control call that failed shows only through the
    // expectations that follow it.
    static void Control(const QJsonObject &body)
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/academy"), QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
    }
    void SetState(const QString &state, const QString &email = {})
    {
        Control({{"partner", kPartner}, {"user", User}, {"state", state}, {"email", email}});
    }
    // Gives an empty object when the service has no member for this user; the text values read
    // from it are then empty and the comparisons fail without a crash.
    QJsonObject Member()
    {
        const QJsonObject state = QJsonDocument::fromJson(BridgeCall("GET", "/__test/academy/state?partner=" + kPartner, QString()).toUtf8()).object();
        for (const QJsonValue &m : state.value("members").toArray()) {
            if (m.toObject().value("tv_username").toString() == User)
                return m.toObject();
        }
        return {};
    }
    // Joins path and action in the order of the log, for example "primary:hello" or
    // "fallback:open".
    QStringList LoggedPaths()
    {
        QStringList paths;
        for (const QJsonValue &e : QJsonDocument::fromJson(BridgeCall("GET", "/__test/academy/log", QString()).toUtf8()).array())
            paths << e.toObject().value("path").toString() + ":" + e.toObject().value("action").toString();
        return paths;
    }
    // The activity events queued so far (taken out of the queue).
    std::vector<TActRec> Events()
    {
        std::vector<TActRec> taken;
        int dropped = 0;
        // The queue's lock is held for the whole take, so that no other thread adds an event
        // halfway through it.
        std::lock_guard hold(ActQueueLock());
        ActTakeQueueLocked(taken, dropped);
        return taken;
    }
    // The details of the HELP academy events queued since the last look.
    QStringList AcademyClicks()
    {
        // Events() empties the queue, so events of other kinds are lost here as well; a test that
        // wants the link events has to read Events() itself.
        QStringList details;
        for (const TActRec &e : Events()) {
            if (e.Cat == QStringLiteral("HELP") && e.Act == QStringLiteral("academy") && e.Target == QStringLiteral("Tavrel Academy"))
                details << e.Details;
        }
        return details;
    }
    // The index is looked up again at each call, and the reference is meant for use on the spot.
    // EnsureAcademyDockItem has to have run before.
    TDockItem &Item() { return Form->AdvSmoothDock1->Items()[size_t(Form->AcademyDockItemIndex())]; }
    void ClickDock() { Form->AdvSmoothDock1ItemClick(Form->AcademyDockItemIndex()); }
    static void Picture(QWidget *window, const QString &name) { RenderWidgetToPng(window, ArtifactPng(QStringLiteral("academy"), name)); }

    static inline TSuiteCloud Cloud{kPartner, kKey, QStringLiteral("Academy Xvfb firm")};
    QTemporaryDir Folder;
    TAcademySettings Settings;
    QString User;
    // Not owned by the fixture: CreateMainForm makes it and FreeMainForm in TearDown frees it.
    TfTavrel *Form = nullptr;
    QStringList Opened;
    QStringList Titles;
    std::deque<TStep> Steps;
};

TEST_F(AcademyXvfb, FirstClickJoinsAndTheBadgeLeavesNewAtOnce)
{
    EXPECT_TRUE(Item().BadgeVisible);
    EXPECT_EQ(Item().BadgeCaption, QStringLiteral("New"));
    // Starts as true so that a step that never ran fails the check after the click.
    bool newWhileCardShowed = true;
    Steps.push_back([&](TAcademyCard &card) {
        // Read while the join card is open, which proves that the badge changes with the click and
        // not after the join.
        newWhileCardShowed = Item().BadgeVisible && Item().BadgeCaption == QStringLiteral("New");
        Picture(&card, "xvfb-join");
        card.FEdName->setText(QStringLiteral("Ann Lee"));
        card.FEdEmail->setText(QStringLiteral("ann.lee@brightledger.com"));
        card.FPrimary->click();
    });
    Steps.push_back([](TAcademyCard &card) {
        EXPECT_EQ(card.FMode, TCardMode::cmSent);
        EXPECT_EQ(card.findChild<TCardLabel *>("AcademyAddress")->Caption(), QStringLiteral("a***@brightledger.com"));
        Picture(&card, "xvfb-sent");
        card.FPrimary->click();
    });
    // Returns after both cards have closed, so the lines below can check what the steps left
    // behind.
    ClickDock();
    EXPECT_FALSE(newWhileCardShowed);
    EXPECT_EQ(Titles, (QStringList{"Join the Tavrel Academy", "Check your email"}));
    EXPECT_EQ(Member().value("email").toString(), QStringLiteral("ann.lee@brightledger.com"));
    const QStringList first = AcademyClicks();
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(first[0].contains(QStringLiteral("\"first_click\":true")));

    // The second click is no first click any more.
    ClickDock();
    // Steps is empty by now, so a card shown by this click is answered by the hook; the click is
    // logged all the same.
    const QStringList second = AcademyClicks();
    ASSERT_EQ(second.size(), 1);
    EXPECT_TRUE(second[0].contains(QStringLiteral("\"first_click\":false")));
}

TEST_F(AcademyXvfb, ReadyOpensTheMembersLinkLoggedWithoutItsQuery)
{
    SetState("ready");
    ClickDock();
    ASSERT_EQ(Opened.size(), 1);
    // The opened link carries the member and the token, while the activity event below may hold
    // the address up to "/start" and nothing of the token.
    EXPECT_TRUE(Opened[0].startsWith(QStringLiteral("https://academy.tavrel.test/start?member=")));
    EXPECT_TRUE(Opened[0].contains(QStringLiteral("token=")));
    // Without this flag the loop would pass with no link event at all.
    bool logged = false;
    for (const TActRec &e : Events()) {
        if (e.Act == QStringLiteral("link")) {
            logged = true;
            EXPECT_EQ(e.Target, QStringLiteral("https://academy.tavrel.test/start"));
            EXPECT_FALSE(e.Details.contains(QStringLiteral("token")));
        }
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(AcademyAssignedOpen(), 3);
    EXPECT_TRUE(Titles.isEmpty());
}

TEST_F(AcademyXvfb, ClaimResendUntilRefusedAndAnotherAddress)
{
    Steps.push_back([](TAcademyCard &card) {
        ASSERT_EQ(card.FClaims.size(), 2);
        // The first entry is Dana Whitfield, the name the member carries after the claim.
        card.FClaims[0]->click();
    });
    Steps.push_back([](TAcademyCard &card) { card.FPrimary->click(); });
    ClickDock();
    EXPECT_EQ(Member().value("name").toString(), QStringLiteral("Dana Whitfield"));

    // Pending now: send the link again twice; the third time the service says enough.
    Titles.clear();
    // A successful round uses two steps: one sends from the pending card, the next closes the card
    // that follows. The third round queues a single step, because the refusal appears on the same
    // card.
    Steps.push_back([](TAcademyCard &card) {
        Picture(&card, "xvfb-pending");
        card.FPrimary->click();
    });
    Steps.push_back([](TAcademyCard &card) { card.FPrimary->click(); });
    ClickDock();
    Steps.push_back([](TAcademyCard &card) { card.FPrimary->click(); });
    Steps.push_back([](TAcademyCard &card) { card.FPrimary->click(); });
    ClickDock();
    Steps.push_back([](TAcademyCard &card) {
        card.FPrimary->click();
        // The click comes back with the refusal already on the card; the primary button has become
        // "Got it", and the next click on it closes the card.
        EXPECT_EQ(card.FPrimary->text(), QStringLiteral("Got it"));
        EXPECT_FALSE(card.FMsg->Caption().isEmpty());
        Picture(&card, "xvfb-rate-limited");
        card.FPrimary->click();
    });
    ClickDock();

    // "Use a different email": the join card with the domain, a new address, sent there.
    Steps.push_back([](TAcademyCard &card) { card.FSecondary->click(); });
    Steps.push_back([](TAcademyCard &card) {
        // The join card comes with the domain of the earlier address filled in, so the person
        // types just the part before it.
        EXPECT_EQ(card.FEdEmail->text(), QStringLiteral("@brightledger.com"));
        card.FEdEmail->setText(QStringLiteral("dana.w@brightledger.com"));
        card.FPrimary->click();
    });
    Steps.push_back([](TAcademyCard &card) {
        EXPECT_EQ(card.findChild<TCardLabel *>("AcademyAddress")->Caption(), QStringLiteral("d***@brightledger.com"));
        card.FPrimary->click();
    });
    ClickDock();
    EXPECT_EQ(Member().value("email").toString(), QStringLiteral("dana.w@brightledger.com"));
    EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(AcademyXvfb, StalledAndRefusedService)
{
    // A stalled primary: the web page after the time-out; the fallback is not tried.
    Control({{"path", "primary"}, {"mode", "stall"}, {"stall_ms", 4000}});
    ClickDock();
    EXPECT_EQ(Opened, QStringList{Settings.PageUrl});
    EXPECT_EQ(LoggedPaths(), QStringList{"primary:hello"});

    // A refused primary: the fallback answers, and later calls of the run go to it first.
    Control({{"path", "primary"}, {"mode", "ok"}});
    Control({{"clear_log", true}});
    // Listening on port 0 lets the system pick a free port; once the server is closed, a
    // connection to that port is refused straight away instead of timing out.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    TAcademySettings refused = Settings;
    refused.ServiceUrl = QStringLiteral("http://127.0.0.1:%1/api/fn/academy-app").arg(port);
    SetAcademySettingsForTests(refused);
    SetState("ready");
    Opened.clear();
    ClickDock();
    ClickDock();
    EXPECT_EQ(Opened.size(), 2);
    // A ready member's click makes two calls, hello and then open, so two clicks give four
    // entries. The refused address never reaches the service and leaves no entry.
    EXPECT_EQ(LoggedPaths(), (QStringList{"fallback:hello", "fallback:open", "fallback:hello", "fallback:open"}));
}

TEST_F(AcademyXvfb, HalfHourlyRefreshSetsTheCountsAndTheRedBadge)
{
    // Takes the "New" badge away beforehand, so the badge seen at the end can come from the counts
    // alone.
    MarkAcademyFirstClick();
    SetState("ready");
    Control({{"partner", kPartner}, {"user", User}, {"assigned_open", 4}, {"overdue", 1}});
    EXPECT_FALSE(Item().BadgeVisible);
    // The start-up flow's step through the wired hook: a refresh now and the half-hour timer.
    StartTheBadges(Form);
    // The refresh runs in the background, so the event loop must turn until the call is over
    // before the counts are read.
    ASSERT_TRUE(RunUntil([] { return !AcademyBadgeCallInFlight(); }));
    TProgramTimer *halfHour = Form->FAcademyTimer;
    ASSERT_NE(halfHour, nullptr);
    // 30 minutes x 60 seconds x 1000 = 1800000 milliseconds.
    EXPECT_EQ(halfHour->Interval(), 1800000);
    EXPECT_TRUE(halfHour->Enabled());
    EXPECT_EQ(AcademyAssignedOpen(), 4) << "the refresh at start";
    // The service's counts change; thirty minutes on, the timer's refresh brings them.
    Control({{"partner", kPartner}, {"user", User}, {"assigned_open", 6}, {"overdue", 2}});
    // Fires the timer by hand, so the test does not wait half an hour.
    ASSERT_TRUE(TickProgramTimer(halfHour));
    ASSERT_TRUE(RunUntil([] { return !AcademyBadgeCallInFlight(); }));
    EXPECT_EQ(AcademyAssignedOpen(), 6);
    EXPECT_EQ(AcademyOverdue(), 2);
    EXPECT_TRUE(Item().BadgeVisible);
    // The caption is the number of open assignments, 6; the 2 overdue ones make the badge red and
    // are named in the hint.
    EXPECT_EQ(Item().BadgeCaption, QStringLiteral("6"));
    EXPECT_EQ(Item().BadgeColour, QColor(255, 0, 0));
    EXPECT_TRUE(Item().Hint.endsWith(QStringLiteral("2 past the due date"))) << qPrintable(Item().Hint);
    EXPECT_TRUE(halfHour->Enabled()) << "it goes on every half hour";
}

} // namespace
