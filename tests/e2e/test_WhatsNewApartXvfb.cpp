// What's new shown by its own process (tavrel-whatsnew) from the program's own wiring and start, on
// a real X server under a window manager (the CTest entry e2e_whatsnew_xvfb): the menu command
// "What's new in Tavrel" taken with Return and Esc typed at once: the Esc, typed before the child's
// window had the keyboard, reaches it and closes it, the first time in the run and a second time,
// and the program's activity log has both closings with the way "esc".
// The window shown at start stands over the program's, above the dock; its process killed while it
// is up: the program goes on, and the menu shows What's new again.
#include "ProgramJourney.h"
#include "StartDoneWatch.h"
#include "XKeyBurst.h"
#include "XWindows.h"

#include "services/uWhatsNewApart.h"

#include <QFile>

#include <csignal>

using namespace journey;

namespace {

constexpr xcb_keysym_t kEscape = 0xff1b;
constexpr xcb_keysym_t kReturn = 0xff0d;

class WhatsNewApartXvfb : public ProgramJourney
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server: the CTest entry e2e_whatsnew_xvfb runs it under Xvfb with openbox";
        if (!WindowManagerRuns())
            GTEST_SKIP() << "no window manager runs on this display";
        startdone::Watch();
        ProgramJourney::SetUp();
        SetWhatsNewChildProgramForTests(StandinProcess::binDir() + QStringLiteral("/tavrel-whatsnew"));
        qputenv("TV_WHATSNEW_URL", (Cloud.baseUrl() + QStringLiteral("/whats-new/manifest.json")).toUtf8());
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/whats-new"), QStringLiteral(R"({"close_ms":-1})"));
    }
    void TearDown() override
    {
        qunsetenv("TV_WHATSNEW_URL");
        SetWhatsNewChildProgramForTests({});
        startdone::Stop();
        ProgramJourney::TearDown();
    }

    // The lines of the timing log the child's window sent the program.
    QByteArray TimingLog() const
    {
        QFile file(QDir(DataDir).filePath(QStringLiteral("qbd_timing.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The menu opened over the dock, its What's new item current; Return and Esc typed at once; the
    // child's window comes up and goes again with no other key.
    std::vector<TStep> FromTheMenuWithEscAtOnce(const QString &name)
    {
        auto seen = std::make_shared<qint64>(0);
        return {{QStringLiteral("the dock with the keyboard before ") + name,
                 [] {
                     TDesktopDock *dock = fTavrel ? fTavrel->AdvSmoothDock1 : nullptr;
                     if (!startdone::Done() || !dock || !dock->isVisible() || QApplication::activeModalWidget() || WhatsNewApartOpen())
                         return false;
                     if (InputFocus() != quint32(dock->window()->winId())) {
                         GiveTheKeyboard(dock->window());
                         return false;
                     }
                     return true;
                 },
                 [] { fTavrel->PopupSettings->popup(fTavrel->AdvSmoothDock1->mapToGlobal(QPoint(40, 10))); }},
                {QStringLiteral("the menu with What's new current, ") + name,
                 [] {
                     QMenu *menu = fTavrel->PopupSettings;
                     if (!menu->isVisible() || QApplication::activePopupWidget() != menu || !OpenMenuItem(QStringLiteral("What's new in Tavrel")))
                         return false;
                     menu->setActiveAction(OpenMenuItem(QStringLiteral("What's new in Tavrel")));
                     return InputFocus() > 1;
                 },
                 [] {
                     const xcb_window_t focus = InputFocus();
                     ASSERT_TRUE(SendKeySym(focus, kReturn));
                     ASSERT_TRUE(SendKeySym(focus, kEscape));
                     xcb_flush(Connection());
                 }},
                {QStringLiteral("What's new shown by its own process, ") + name,
                 [seen] {
                     if (WhatsNewChildProcessId() > 0)
                         *seen = WhatsNewChildProcessId();
                     return *seen > 0;
                 },
                 [] {}, 30000},
                {QStringLiteral("What's new closed by the Esc typed at once, ") + name,
                 [] { return !WhatsNewApartOpen() && !QApplication::activeModalWidget() && !QApplication::activePopupWidget(); },
                 [this, name] { Closed << name; }, 30000}};
    }
    // The ways the program's activity log says What's new closed: its events on the service, and
    // those still in its spool on disk.
    QStringList ClosedWaysLogged() const
    {
        QList<QJsonObject> events;
        THttpClient http;
        THttpRequest r;
        r.Verb = "GET";
        r.Url = Cloud.baseUrl() + QStringLiteral("/__test/activity");
        for (const QJsonValue &sent : QJsonDocument::fromJson(http.Send(r).Body).object().value("events").toArray())
            events << sent.toObject().value("event").toObject();
        const QDir spool(QDir(Local.path()).filePath(QStringLiteral("Tavrel/activity")));
        for (const QString &name : spool.entryList({QStringLiteral("*.jsonl")}, QDir::Files)) {
            QFile file(spool.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                for (const QByteArray &line : file.readAll().split('\n'))
                    events << QJsonDocument::fromJson(line.mid(line.indexOf('{'))).object();
        }
        QMap<qint64, QString> ways;   // by the event's number in its session
        for (const QJsonObject &event : events)
            if (event.value("cat").toString() == QLatin1String("WHATSNEW") && event.value("act").toString() == QLatin1String("closed"))
                ways.insert(event.value("seq").toInteger(), event.value("d").toObject().value("how").toString());
        return ways.values();
    }
    QStringList Closed;
};

} // namespace

TEST_F(WhatsNewApartXvfb, EscTypedAsTheMenuOpensWhatsNewClosesItEachTime)
{
    SetWhatsNewDismissed(QStringLiteral("whats-new-2-26"), true);   // not shown at start: only from the menu
    std::vector<TStep> steps;
    for (const QString &name : {QStringLiteral("the first time"), QStringLiteral("a second time")})
        for (TStep &step : FromTheMenuWithEscAtOnce(name))
            steps.push_back(std::move(step));
    RunProgram(steps, 180000);
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();
    EXPECT_EQ(Closed, (QStringList{QStringLiteral("the first time"), QStringLiteral("a second time")}));
    (void)QTest::qWaitFor([this] { return ClosedWaysLogged().size() >= 2; }, 20000);
    EXPECT_EQ(ClosedWaysLogged(), (QStringList{QStringLiteral("esc"), QStringLiteral("esc")})) << "the program's activity log";
    EXPECT_FALSE(Cards.contains(QStringLiteral("Close Tavrel?"))) << "the Esc reached the program: " << Cards.join(QLatin1Char('|')).toStdString();
}

TEST_F(WhatsNewApartXvfb, TheChildKilledWhileItShowsLeavesTheProgramWorking)
{
    // The child's window, which has the keyboard once shown, stands over a window of the program.
    // It comes above the dock, which keeps above the other windows.
    quint32 owner = 0;
    QList<quint32> programWindows;
    bool aboveTheDock = false;
    std::vector<TStep> steps{
        {QStringLiteral("What's new shown at start with its page, with the keyboard"),
         [this] {
             if (WhatsNewChildProcessId() <= 0 || !TimingLog().contains("WhatsNew page shown"))
                 return false;
             for (QWidget *w : QApplication::topLevelWidgets())
                 if (w->isVisible() && quint32(w->winId()) == InputFocus())
                     return false;   // the keyboard still in the program
             return InputFocus() > 1;
         },
         [&owner, &programWindows, &aboveTheDock] {
             const QList<quint32> stacking = RootWindows("_NET_CLIENT_LIST_STACKING");
             aboveTheDock = stacking.indexOf(InputFocus()) > StackPlace(fTavrel->AdvSmoothDock1);
             const QList<quint32> transient = WindowsProperty(InputFocus(), XCB_ATOM_WM_TRANSIENT_FOR);
             owner = transient.isEmpty() ? 0 : transient.first();
             for (QWidget *w : QApplication::topLevelWidgets())
                 if (w->isVisible())
                     programWindows << quint32(w->winId());
             ::kill(pid_t(WhatsNewChildProcessId()), SIGKILL);
         },
         120000},
        {QStringLiteral("the program past the killed window"), [] { return !WhatsNewApartOpen(); }, [] {}, 20000}};
    for (TStep &step : FromTheMenuWithEscAtOnce(QStringLiteral("after the kill")))
        steps.push_back(std::move(step));
    RunProgram(steps, 240000);
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();
    EXPECT_EQ(Closed, QStringList{QStringLiteral("after the kill")});
    EXPECT_TRUE(owner != 0 && programWindows.contains(owner)) << "the window stands over " << owner;
    EXPECT_TRUE(aboveTheDock) << "the dock covers the window's footer";
}
