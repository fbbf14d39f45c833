// The What's new window: without a usable browser (offscreen) it falls back to the plain view;
// pictured loading, fallen back, with the updated pill and at scale 1.5. Under Xvfb (the
// WhatsNewXvfb... cases) with the cloud stand-in's page: revealed no sooner than 1.2 s, no "ready"
// falls back at 15 s on the test clock with the page loaded, links leave through the opener (a file:
// one nowhere), "esc" beats "close", and the dismissal from the menu.
#include "statement_page/web/uStatementPage.h"
#include "statement_page/web/uWhatsNewWindow.h"

#include "Artifacts.h"
#include "StandinProcess.h"
#include "TimerSentinel.h"
#include "data/uInstallHooks.h"
#include "platform/uClock.h"
#include "platform/uFolders.h"
#include "platform/uHttpClient.h"
#include "ui/uCardTestHook.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

namespace {

TWNEntry Entry()
{
    TWNEntry entry;
    entry.Valid = true;
    entry.Id = QStringLiteral("whats-new-2-26");
    entry.Url = QStringLiteral("/whats-new/2-26.html");
    entry.Title = QStringLiteral("Smarter rules and a quicker review");
    entry.Subtitle = QStringLiteral("What's new in Tavrel 2.26");
    entry.Summary = {QStringLiteral("Rules now learn from the accounts you pick in the review."),
                     QStringLiteral("The Processing Center shows each statement's progress as it happens.")};
    entry.Academy = true;
    return entry;
}

QString Png(const char *name)
{
    return ArtifactPng(QStringLiteral("whatsnew"), QString::fromLatin1(name));
}

// The page's own frame is in the view: a view not drawn yet grabs as one colour.
bool ShowsAFrame(QWidget *view)
{
    // A missing view counts as not drawn, so a wait on this function keeps polling instead of
    // failing on a null pointer.
    if (!view)
        return false;
    const QImage shot = view->grab().toImage();
    // A grab can come back null, for instance from a view without a size, and then there is no
    // pixel to compare.
    if (shot.isNull())
        return false;
    // Every eighth pixel in both directions is compared with the top left one; the first that
    // differs proves that something was drawn.
    const QRgb first = shot.pixel(0, 0);
    for (int y = 0; y < shot.height(); y += 8)
        for (int x = 0; x < shot.width(); x += 8)
            if (shot.pixel(x, y) != first)
                return true;
    return false;
}

// Runs the event loop until the condition holds or the real time runs out.
bool WaitFor(const std::function<bool()> &done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

// The hooks and openers set here are global and capture this fixture, so TearDown has to clear
// them: left in place, they would call into a destroyed object in a later test.
class WhatsNewWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OverrideFolderForTests(TFolder::RoamingAppData, Dir.path());
        OverrideFolderForTests(TFolder::LocalAppData, Dir.path());
        WhatsNewHooks() = TWhatsNewHooks{};
        WhatsNewHooks().OpenAcademy = [this] { ++Academy; };
        SetExternalLinkOpenerForTests([this](const QString &url) { Opened << url; });
        InstallHooks() = TInstallHooks{};
    }
    void TearDown() override
    {
        SetExternalLinkOpenerForTests({});
        SetWhatsNewShownHookForTests({});
        WhatsNewHooks() = TWhatsNewHooks{};
        InstallHooks() = TInstallHooks{};
        SetSPBrowserUsableForTests(std::nullopt);
        ResetFolderOverrides();
    }
    QTemporaryDir Dir;
    // The addresses in the order they reached the opener; tests rely on that order to tell one
    // click's result from another's.
    QStringList Opened;
    int Academy = 0;
};

} // namespace

TEST_F(WhatsNewWindowTest, WithoutABrowserItFallsBackToThePlainViewPictured)
{
    SetSPBrowserUsableForTests(false);
    // The hooks have to be set before the window is made: the check right after the constructor
    // expects the version to have been cleared already.
    InstallHooks().JustUpdatedVersion = [] { return QStringLiteral("2.26.12.101"); };
    QString cleared;
    InstallHooks().ClearJustUpdatedVersion = [&cleared] { cleared = QStringLiteral("cleared"); };
    TfWhatsNew form(Entry(), QStringLiteral("https://www.tavrel.com"), true);
    EXPECT_EQ(cleared, QStringLiteral("cleared")) << "shown automatically: the updated version goes into the header";
    form.resize(1100, 720);
    form.show();
    QCoreApplication::sendPostedEvents();   // the layouts, before the attach timer's first look
    ASSERT_FALSE(form.FellBack()) << "the picture is of the loading look";
    EXPECT_TRUE(RenderWidgetToPng(&form, Png("loading_updated")));
    // The fallback comes from a timer, which needs the running event loop; sendPostedEvents above
    // delivers posted events but fires no timers, which keeps the loading look in place for the
    // picture.
    ASSERT_TRUE(WaitFor([&form] { return form.FellBack(); }, 3000));
    EXPECT_FALSE(form.NavOk());
    // The button is found by its object name and is clicked only once the fallback shows it. Its
    // address is the base address and the entry's Url joined.
    auto *browser = form.findChild<QWidget *>(QStringLiteral("WhatsNewBrowser"));
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->isVisible());
    EXPECT_TRUE(RenderWidgetToPng(&form, Png("fallback_updated")));
    QTest::mouseClick(static_cast<QAbstractButton *>(browser), Qt::LeftButton);
    EXPECT_EQ(Opened, QStringList{QStringLiteral("https://www.tavrel.com/whats-new/2-26.html")}) << "without the app parameter";
    QTest::mouseClick(form.findChild<QAbstractButton *>(QStringLiteral("WhatsNewAcademy")), Qt::LeftButton);
    EXPECT_EQ(Academy, 1);
    // A plain close() is recorded as "x", which keeps it apart from the "esc" that the page can
    // send.
    form.close();
    EXPECT_EQ(form.CloseHow(), QStringLiteral("x"));
}

TEST_F(WhatsNewWindowTest, AtScaleOneAndAHalfTheHeaderIs111PixelsHigh)
{
    SetSPBrowserUsableForTests(false);
    TfWhatsNew form(Entry(), QStringLiteral("https://www.tavrel.com"), false, 1.5);
    form.resize(1500, 1000);
    form.show();
    // The header's height is only right once the pending layout events have been delivered, so
    // this comes before the measurement.
    QCoreApplication::sendPostedEvents();   // the layouts, before the attach timer's first look
    ASSERT_FALSE(form.FellBack()) << "the picture is of the loading look";
    EXPECT_EQ(form.HeaderBox()->height(), 111);
    EXPECT_TRUE(RenderWidgetToPng(&form, Png("loading_scale_1_5")));
    ASSERT_TRUE(WaitFor([&form] { return form.FellBack(); }, 3000));
    EXPECT_TRUE(RenderWidgetToPng(&form, Png("fallback_scale_1_5")));
}

TEST_F(WhatsNewWindowTest, EscClosesWithTheWayEscAndStoresTheDismissal)
{
    SetSPBrowserUsableForTests(false);
    // The dismissal is stored before the window opens, because the window takes the state of its
    // box from it.
    SetWhatsNewDismissed(QStringLiteral("whats-new-2-26"), true);
    // The hook plays the user from inside ShowWhatsNew. It unticks the box first and presses
    // Escape second, so the closing window finds the box already unticked; the checks after the
    // call see the result.
    SetWhatsNewShownHookForTests([](TfWhatsNew *form) {
        EXPECT_TRUE(form->DontShow()) << "opened by the menu for a dismissed entry: ticked";
        form->findChild<QCheckBox *>(QStringLiteral("WhatsNewDontShow"))->click();
        QTest::keyClick(form, Qt::Key_Escape);
    });
    ShowWhatsNew(Entry(), QStringLiteral("https://www.tavrel.com"), false);
    EXPECT_FALSE(WhatsNewDismissed(QStringLiteral("whats-new-2-26"))) << "unticked: the dismissal is removed";
    EXPECT_FALSE(WhatsNewWindowOpen());
}

// --- under Xvfb, with the stand-in's page -----------------------------------------------------------------

namespace {

class WhatsNewXvfb : public WhatsNewWindowTest
{
protected:
    // Running without the sandbox is allowed here, ahead of the first browser these tests start;
    // as root the browser would otherwise be refused.
    static void SetUpTestSuite()
    {
        AllowUnsandboxedStatementPageForRootTests();
        Cloud = new StandinProcess(QStringLiteral("tavrel-cloud"));
        Cloud->start();
    }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
    }
    void SetUp() override
    {
        WhatsNewWindowTest::SetUp();
        ASSERT_TRUE(Cloud && Cloud->isRunning());
        ASSERT_TRUE(SPBrowserUsable()) << "needs a display";
        Control(R"({"ready":"now","status":200,"trials":true})");
    }
    static void Control(const char *json)
    {
        THttpClient client;
        THttpRequest request;
        request.Verb = "POST";
        request.Url = Cloud->baseUrl() + QStringLiteral("/__test/whats-new");
        request.Body = json;
        request.Headers = {{"Content-Type", "application/json"}};
        client.Send(request);
    }
    // The script runs in the page's own process and this returns without waiting for it, so
    // callers wait for the effect of the click. Clicking through the document needs no screen
    // position.
    static void Click(TfWhatsNew *form, const char *id)
    {
        form->Browser()->page()->runJavaScript(QStringLiteral("document.getElementById('%1').click();").arg(QLatin1String(id)));
    }
    static StandinProcess *Cloud;
};
StandinProcess *WhatsNewXvfb::Cloud = nullptr;

} // namespace

TEST_F(WhatsNewXvfb, RevealedNoSoonerThanOneAndAHalfSecondsThenLinksAndEscBeatsClose)
{
    TTestClockScope clock;
    bool ready = false;
    // Set before the window is made, so that an early "ready" is not missed. The flag it refers to
    // is declared before the window and therefore outlives it.
    WhatsNewHooks().TimingNote = [&ready](const QString &note) {
        ready = ready || (note.startsWith(QLatin1String("WhatsNew msg ")) && note.contains(QLatin1String("\"ready\"")));
    };
    TfWhatsNew form(Entry(), Cloud->baseUrl(), false);
    form.resize(1200, 800);
    form.show();
    // Loading runs in real time and gets a generous limit; the reveal is measured on the test
    // clock, which moves here only through Advance.
    ASSERT_TRUE(WaitFor([&form] { return form.NavOk(); }, 30000)) << "the page loads";
    ASSERT_TRUE(WaitFor([&ready] { return ready; }, 10000)) << "\"ready\" arrives at once";
    // Without this wait the next check could pass merely because the timer had not run yet, and
    // would prove nothing about the 1.2 s.
    ASSERT_TRUE(TTimerSentinel(CoarseDueMs(TfWhatsNew::kReadyLookMs)).Wait());   // the ready timer has looked
    EXPECT_FALSE(form.Loaded()) << "not before 1.2 s";
    clock.Clock().Advance(1200);
    ASSERT_TRUE(WaitFor([&form] { return form.Loaded(); }, 3000));
    // Loaded does not mean drawn: the browser paints its frame a little later, and a picture taken
    // too early would show one flat colour.
    ASSERT_TRUE(WaitFor([&form] { return ShowsAFrame(form.Browser()); }, 10000));
    EXPECT_TRUE(RenderWidgetToPng(&form, Png("revealed")));

    Click(&form, "outside");
    ASSERT_TRUE(WaitFor([this] { return !Opened.isEmpty(); }, 5000));
    EXPECT_EQ(Opened.last(), QStringLiteral("https://example.org/tavrel"));
    Click(&form, "site");
    ASSERT_TRUE(WaitFor([this] { return Opened.size() == 2; }, 5000));
    EXPECT_EQ(Opened.last(), QStringLiteral("https://www.tavrel.com/blog/2-26"));
    // A file: address opens nothing: the site's link clicked after it is the next one opened.
    Click(&form, "file");
    Click(&form, "site");
    // At least three, not exactly three: if the file: address had been passed on as well, the
    // comparison below would show it in the list instead of the wait timing out.
    ASSERT_TRUE(WaitFor([this] { return Opened.size() >= 3; }, 5000));
    EXPECT_EQ(Opened.mid(2), QStringList{QStringLiteral("https://www.tavrel.com/blog/2-26")}) << "a file: address opens nothing";
    // The links were handed to the opener, and the view itself must not have followed them.
    EXPECT_TRUE(form.Browser()->url().toString().startsWith(Cloud->baseUrl() + QStringLiteral("/whats-new/")))
        << "the window stays on the news page";
    Click(&form, "academy");
    ASSERT_TRUE(WaitFor([this] { return Academy == 1; }, 5000));

    // This one click asks for both ways of closing, and the recorded way tells which of them won.
    Click(&form, "both");
    ASSERT_TRUE(WaitFor([&form] { return !form.isVisible(); }, 5000));
    EXPECT_EQ(form.CloseHow(), QStringLiteral("esc"));
}

// A closed window takes its browser with it: no What's new profile is left with the program, the
// page's render process has ended, and the next window makes its own and shows the page again.
TEST_F(WhatsNewXvfb, AClosedWindowLeavesNoProfileAndItsPageProcessEnds)
{
    // Counts the matching profiles anywhere below the application object; each comparison adds 0
    // or 1. The storage name keeps other profiles out of the count.
    const auto profilesLeft = [] {
        int left = 0;
        for (QWebEngineProfile *profile : qApp->findChildren<QWebEngineProfile *>())
            left += profile->storageName() == QStringLiteral("TavrelWhatsNew");
        return left;
    };
    TTestClockScope clock;
    // The second round shows that a new window works after the first one and its profile are gone.
    // Both rounds share one clock, so only the 1200 ms added in each matters.
    for (int round = 0; round < 2; ++round) {
        // Kept outside the inner block because it is needed after the window has been destroyed.
        qint64 renderer = 0;
        {
            auto form = std::make_unique<TfWhatsNew>(Entry(), Cloud->baseUrl(), false);
            form->resize(1200, 800);
            form->show();
            ASSERT_TRUE(WaitFor([&form] { return form->NavOk(); }, 30000)) << "round " << round << ": the page loads";
            clock.Clock().Advance(1200);
            ASSERT_TRUE(WaitFor([&form] { return form->Loaded(); }, 3000)) << "round " << round;
            ASSERT_TRUE(WaitFor([&form] { return ShowsAFrame(form->Browser()); }, 10000))
                << "round " << round << ": the page is shown";
            // The process id has to be read while the page lives. Zero would mean no process, and
            // since /proc has no entry 0, the check at the end would pass without testing
            // anything.
            renderer = form->Browser()->page()->renderProcessPid();
            ASSERT_GT(renderer, 0);
            Click(form.get(), "close");
            ASSERT_TRUE(WaitFor([&form] { return !form->isVisible(); }, 5000));
        }
        // Checked without waiting: the profile has to be gone as soon as the window's destructor
        // returns. The render process ends on its own time, so its /proc entry is polled for
        // instead.
        EXPECT_EQ(profilesLeft(), 0) << "round " << round;
        EXPECT_TRUE(WaitFor([renderer] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(renderer)); }, 10000))
            << "round " << round << ": the page's process " << renderer << " still runs";
    }
}

// The stand-in's release notes read as a release's do: no tests' links, no buttons of their own
// beside the window's footer, and a banner that says what the release brings.
TEST_F(WhatsNewXvfb, TheDemoReleaseNotesCarryNoTrials)
{
    Control(R"({"trials":false})");
    TTestClockScope clock;
    TfWhatsNew form(Entry(), Cloud->baseUrl(), false);
    form.resize(1200, 800);
    form.show();
    ASSERT_TRUE(WaitFor([&form] { return form.NavOk(); }, 30000)) << "the page loads";
    clock.Clock().Advance(1200);
    ASSERT_TRUE(WaitFor([&form] { return form.Loaded(); }, 3000));
    QVariant found;
    // A flag of its own is needed because the result alone cannot tell an empty answer from one
    // that has not arrived.
    bool answered = false;
    // The answer has two parts: the ids found, joined by commas, then | and the banner's text. A
    // page without trials gives "|Smarter rules...", which splits into an empty part and the
    // banner. If the banner were missing, the script would fail and the size check below would
    // stop the test.
    form.Browser()->page()->runJavaScript(
        QStringLiteral("['outside', 'file', 'popup', 'close', 'both'].filter(id => document.getElementById(id)).join(',')"
                       " + '|' + document.querySelector('.hero').innerText"),
        [&](const QVariant &v) {
            found = v;
            answered = true;
        });
    ASSERT_TRUE(WaitFor([&answered] { return answered; }, 5000));
    const QStringList parts = found.toString().split(QLatin1Char('|'));
    ASSERT_EQ(parts.size(), 2) << found.toString().toStdString();
    EXPECT_EQ(parts[0], QString()) << "trials on the page: " << parts[0].toStdString();
    EXPECT_TRUE(parts[1].contains(QStringLiteral("Smarter rules and a quicker review"))) << parts[1].toStdString();
    ASSERT_TRUE(WaitFor([&form] { return ShowsAFrame(form.Browser()); }, 10000));
    EXPECT_TRUE(RenderWidgetToPng(&form, Png("release_notes")));
    Control(R"({"trials":true})");
}

TEST_F(WhatsNewXvfb, NoReadyFallsBackAfterFifteenSecondsWithThePageLoaded)
{
    // The page itself is still served and loads normally; only its "ready" message stays away, so
    // the time limit alone can bring the fallback.
    Control(R"({"ready":"never"})");
    TTestClockScope clock;
    TfWhatsNew form(Entry(), Cloud->baseUrl(), false);
    form.resize(1200, 800);
    form.show();
    ASSERT_TRUE(WaitFor([&form] { return form.NavOk(); }, 30000));
    clock.Clock().Advance(14000);
    ASSERT_TRUE(TTimerSentinel(CoarseDueMs(TfWhatsNew::kLoadLookMs)).Wait());   // the load timer has looked at 14 s
    EXPECT_FALSE(form.FellBack());
    // 14000 + 1000 reaches the limit of 15000 ms exactly. The wait after it is real time, for the
    // load timer to look at the clock again.
    clock.Clock().Advance(1000);
    ASSERT_TRUE(WaitFor([&form] { return form.FellBack(); }, 3000));
    // NavOk stays true here, while the fallback without a browser leaves it false; the two causes
    // can be told apart by it.
    EXPECT_TRUE(form.NavOk()) << "page_loaded";
    EXPECT_FALSE(form.Loaded()) << "page_shown";
    EXPECT_TRUE(RenderWidgetToPng(&form, Png("fallback_no_ready")));
}
