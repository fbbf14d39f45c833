// The firm dashboard in the embedded browser on a real X server against tavrel-cloud (the
// WebDashboardXvfb cases, run by the CTest entries dashboards_web_xvfb under two time zones): the
// page's figures as tables run in the engine over payloads pushed through the real transport, the
// tabs and their edge cases, the PDF export, the cloud's failures, the live strip, the Year view
// message, Team Academy against a test relay, and closing while work is under way. Pictures of
// every tab dark and light, the loaders, the Live banners, the Academy states and the ROI dialog
// and cards go to artifacts/dashboard/.

#include "YearCloud.h"

#include "Artifacts.h"

#include "bridge/uBridgeTable.h"
#include "dashboards/uAcademy.h"
#include "dashboards/uAcademyClient.h"
#include "dashboards/uDashPayload.h"
#include "dashboards/uInsights.h"
#include "dashboards/web/uWebDashboard.h"
#include "dashboards/uYearFetch.h"
#include "dashboards/uYearMemory.h"
#include "dashboards/uYearWindow.h"
#include "data/uData.h"
#include "platform/uMainThread.h"
#include "shell/uMain.h"
#include "shell/uPresence.h"
#include "services/uShutdown.h"
#include "app/uProgramWiring.h"
#include "ui/uCardTestHook.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace {

// Before the application object: shared contexts and, in root test runs only, no sandbox.
const bool BrowserReady = [] {
    // This lambda runs while the namespace-scope constant is initialised, ahead of the application
    // object that the test program creates later. The return value carries no information beyond
    // having run; SetUp asserts it before a test touches the browser.
    RegisterDashScheme();
    // Qt reads this attribute while it constructs the application object, and Qt WebEngine needs
    // the shared contexts, so setting it from a fixture would come too late.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium refuses to start as root while its sandbox is on. An ordinary user's run skips this
    // block and keeps the environment exactly as it was given.
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // Flags already in the environment are kept and the new one is appended. With an empty
        // variable the sum is " --no-sandbox", and trimmed() takes off the leading blank; with
        // "--disable-gpu" it becomes "--disable-gpu --no-sandbox".
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--no-sandbox"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-sandbox").trimmed());
    }
    return true;
}();

// Lets the event loop and the program's queue run until done() holds (false after 90 s: the page's
// first load compiles ECharts, which takes a while on a busy machine).
bool WaitFor(const std::function<bool()> &done)
{
    // The condition is tested before the clock, so one that already holds returns at once without
    // running an event. The conditions may call Js themselves, which waits here again: each nested
    // call has its own timer and its own 90 seconds.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 90000)
            return false;
        // This returns when no events are pending or after about 20 ms, so the loop keeps polling
        // the condition and never sleeps on an event that may not come.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The program's main-thread queue is drained by hand in the same pass, so a condition that
        // depends on work queued there can become true while the test is blocked in this loop.
        DrainMainThreadQueueForTests();
    }
    return true;
}

// Counts the cloud's log entries for one path. The tests compare the count with small absolute
// numbers, such as 1 after opening and 2 after a retry, so the log has to start empty for each
// test.
int Requests(const QString &path)
{
    return int(LoggedRequests(path).size());
}

// Runs a script in the page and answers its value (scripts that build objects return JSON text).
QVariant Js(TfWebDashboard *form, const QString &script)
{
    QVariant result;
    bool done = false;
    // runJavaScript returns immediately and delivers the value later through the event loop. The
    // callback therefore stores it and raises done, and the wait below turns the exchange into an
    // ordinary blocking call.
    form->Browser()->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    // EXPECT is used because the ASSERT macros only work in functions that return void. After a
    // timeout the script's text is reported and the caller gets an empty value.
    EXPECT_TRUE(WaitFor([&] { return done; })) << script.toStdString();
    return result;
}

// A null or undefined answer becomes an empty string here. Callers that must tell those apart wrap
// their expression in String(...), which gives the words "null" and "undefined".
QString JsText(TfWebDashboard *form, const QString &script) { return Js(form, script).toString(); }

QJsonObject PageState(TfWebDashboard *form)
{
    // The page turns its state into JSON text and it is parsed again here, so the tests can read
    // plain members: rows, tab, client, dark and printing. Text that does not parse gives an empty
    // object.
    return QJsonDocument::fromJson(JsText(form, QStringLiteral("JSON.stringify(tvState())")).toUtf8()).object();
}

// Lets the page draw (two frames and the charts' first paint), then takes the window's picture.
void Picture(TfWebDashboard *form, const QString &name)
{
    QElapsedTimer wait;
    wait.start();
    // The pause goes through WaitFor and not through a sleep, because the browser view needs the
    // event loop running to bring its new frames to the window.
    WaitFor([&] { return wait.elapsed() > 700; });
    const QString path = ArtifactPng(QStringLiteral("dashboard"), name);
    // QPixmap::save does not create folders, so the artifact folder is made first.
    QDir().mkpath(QFileInfo(path).path());
    // The pixels are read from the X server and not rendered from the widget, so the picture holds
    // what the browser really put on the screen. The window has to be shown for this, unlike with
    // RenderWidgetToPng.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(form->winId());
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
}

// Pushes a payload into the page as the window does: reset, slices, apply.
void Push(TfWebDashboard *form, const QString &payload)
{
    // The pushed payload replaces what the page loaded when it opened: the test of the older
    // release's rows finds exactly its own three rows afterwards. The scripts must run in the
    // order of the list.
    for (const QString &script : DashPushScripts(payload))
        form->ExecJS(script);
    JsText(form, QStringLiteral("''"));   // the scripts ran before this answer came
}

// Runs a command line program and returns its standard output. A program that is not installed, or
// that needs more than 20 seconds, gives an empty string, so the caller's check on the text fails
// and not this function.
QString Tool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(20000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The cloud and the browser's folders are shared by the suite, while the data module, the
// temporary folder and the recorded answers belong to one test. SetUp installs hooks that capture
// this fixture, so TearDown has to take them out before the object is destroyed.
class WebDashboardXvfb : public ::testing::Test
{
protected:
    // The browser's profile lives as long as the program: its folders stay for the whole suite.
    static void SetUpTestSuite()
    {
        // The outcome of the start is not checked here. SetUp asks Fresh() before each test and
        // skips with the cloud's own error text when it is not available.
        Cloud.Start();
        Folders = new QTemporaryDir;
        // Qt derives its per-user configuration and data locations from these two variables on
        // Linux. They are set before the first window opens, so what is stored there lands in the
        // temporary folder and not in the home of whoever runs the tests.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Folders->filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(Folders->filePath("data")));
    }
    static void TearDownTestSuite()
    {
        Cloud.Stop();
        // Destroying a QTemporaryDir also deletes the folder on disk, which is why it happens
        // after the last test and not in TearDown.
        delete Folders;
        Folders = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(BrowserReady);
        // "xcb" is Qt's X11 platform. Under another one, such as offscreen, the screen grabs and
        // the keyboard focus that these tests use would not behave as on a real X server, so the
        // test is skipped.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a display: the CTest entries dashboards_web_xvfb run it under Xvfb";
        // A skip or a fatal failure in SetUp leaves out the test's body, but googletest still
        // calls TearDown. TearDown therefore has to cope with a Module that was never made and
        // hooks that were never set.
        if (!Cloud.Fresh())
            GTEST_SKIP() << Cloud.Error().toStdString();
        // The year memory and the year module live outside the fixture, so what one test left in
        // them would otherwise be found by the next.
        ResetYearMemoryForTests();
        ResetYearModuleForTests();
        // Without the settings file the dashboard opens with its defaults. The PDF test relies on
        // this when it asserts the dark theme right after opening.
        QFile::remove(DashboardIniPath());
        // The live test switches presence off at the cloud, so it is switched on again here for
        // every test that follows, whatever state the last one stopped in.
        Control(QStringLiteral("/__test/presence"), {{"offered", true}});
        Module = std::make_unique<TDataModule1>();
        // The program reaches the module through this global pointer, while the unique_ptr owns
        // the object. The two must be set and cleared together.
        DataModule1 = Module.get();
        // QTemporaryDir::path() ends without a separator, so the slash is added to give the module
        // a folder that file names can be appended to.
        Module->FDataDir = Dir.path() + QLatin1Char('/');
        Module->Workstation = QStringLiteral("1");
        Module->Table_USers->OpenForAppend();
        // The first row carries workstation 1, the number the module was just given, so the tests
        // run as an administrator. The second user is an ordinary one.
        Module->Table_USers->LoadFromJson(QStringLiteral(
            R"([{"WORKSTATION":"1","USERNAME":"Ann Lee","IS_ADMIN":true},{"WORKSTATION":"2","USERNAME":"Bo Chen","IS_ADMIN":false}])"));
        Module->Table_Queue->OpenForAppend();
        Module->Table_Completed->OpenForAppend();
        // These stand in for the save dialog and for opening the finished file. The first counts
        // how often it was asked, keeps the proposed name and answers SaveTo, where an empty
        // string means the user cancelled; the second notes the path.
        SetDashFileHooksForTests({[this](QWidget *, const QString &proposed) {
                                      ++SaveAsks;
                                      Proposed = proposed;
                                      return SaveTo;
                                  },
                                  [this](const QString &path) { Opened << path; }});
        // Cards and dialogs are answered here, as no person is there to press a button. The key is
        // recorded before CardAnswer is asked, so Cards also lists the ones a test answers itself;
        // without a CardAnswer the reply is 1.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Key;
            if (CardAnswer)
                return CardAnswer(card);
            return 1;
        });
    }
    void TearDown() override
    {
        // The window goes first, then the workers, then the hooks and last the module, so that
        // nothing still running finds a hook or the module already gone.
        if (TfWebDashboard *form = WebDashboardForm())
            form->close();
        WaitFor([] { return WebDashboardWorkersForTests() == 0; });
        QElapsedTimer settle;
        settle.start();
        // After the workers have ended, 300 ms of event loop let posted work, such as deferred
        // deletes, run while the hooks and the module still exist.
        WaitFor([&] { return settle.elapsed() > 300; });
        SetCardAnswerHook({});
        SetDashFileHooksForTests({});
        WebDashboardHooks() = {};
        ResetYearModuleForTests();
        // The global pointer is cleared before the object it points to is destroyed, so no code
        // can reach a dead module through it.
        DataModule1 = nullptr;
        Module.reset();
    }

    // Opens the dashboard and waits for its first data (false when it did not come).
    // As the program opens it: the browser windows started on first use, then the window.
    TfWebDashboard *Open(qint64 client = 0)
    {
        // Client 0 opens the dashboard on the whole firm. A null result has three causes: no
        // window was made, the page and its first fetch did not finish in time, or the page never
        // reported its rows.
        OpenFirmDashboard(client);
        TfWebDashboard *form = WebDashboardForm();
        if (!form)
            return nullptr;
        if (!WaitFor([form] { return form->Ready() && !form->FetchBusy(); }))
            return nullptr;
        // The fetch being over does not mean the page has taken the data in, so its own row count
        // is asked too. A negative count keeps the wait going; zero is accepted, as a firm may
        // have no rows.
        if (!WaitFor([form] { return PageState(form).value("rows").toInt() >= 0; }))
            return nullptr;
        return form;
    }

    // Belongs to one test and is deleted with the fixture: the module's data folder and the PDF
    // files go here.
    QTemporaryDir Dir;
    std::unique_ptr<TDataModule1> Module;
    QStringList Cards;
    // A test sets this to answer cards its own way, by the card's key or window. It is asked again
    // for each card, so one function can give different answers in turn.
    std::function<std::optional<int>(const TCardShowing &)> CardAnswer;
    int SaveAsks = 0;
    QString Proposed;
    QString SaveTo;
    QStringList Opened;

    static inline TSuiteCloud Cloud{kYearPartner, kYearKey, QStringLiteral("Dashboard firm")};
    // A pointer and not an object, so the folder is created in SetUpTestSuite and removed in
    // TearDownTestSuite, and not during the program's static initialisation and exit.
    static inline QTemporaryDir *Folders = nullptr;
};

// --- the page's figures, in the engine ----------------------------------------------------------------

TEST_F(WebDashboardXvfb, FiguresAndFormatsInTheEngine)
{
    // One open page serves the whole table, because the expressions call the TvFig functions
    // directly and do not depend on the data the page has loaded.
    TfWebDashboard *form = Open();
    ASSERT_TRUE(form);
    // Durations are in minutes: 150 is 2 h 30 min, and 4320 is 72 hours, so "3.0 days". Hours
    // split the same way: the 0.7 in 11.7 is 42 minutes. A change is measured against the prior
    // value: from 10 to 15 is 5 of 10, so 50% up, while a prior value of 0 has no percentage and
    // reads "new this period".
    const struct
    {
        // The expression is JavaScript run in the page. The upload id case reads day, month, year,
        // so 05-11-26 is November 5, 2026, and the prepare case shows ENTRIES_FOUND standing in
        // when TRANSACTIONS is 0.
        const char *expr;
        // The exact text expected, with a date that could not be used as "null". Both 2026-13-01,
        // which has no such month, and 01/01/2001 give null.
        const char *expected;
    } cases[] = {
        // The service's "Z" is the workstation's own clock: 11:59 PM in every zone.
        {"TvFig.fmtDateTime(TvFig.parseStamp('2026-10-25 23:59:00Z'))", "10/25/2026 11:59 PM"},
        {"TvFig.fmtDateTime(TvFig.parseStamp('2026-10-25T23:59:00.123Z'))", "10/25/2026 11:59 PM"},
        {"String(TvFig.parseDate('01/01/2001'))", "null"},
        {"TvFig.fmtDate(TvFig.parseDate('10/31/26'))", "10/31/2026"},
        {"TvFig.fmtDate(TvFig.parseDate('2026-02-03T00:00:00Z'))", "2/3/2026"},
        {"String(TvFig.parseDate('2026-13-01'))", "null"},
        {"(u => TvFig.fmtDateTime(u.upAt) + ' by ' + u.upBy)(TvFig.parseUid('05-11-26--14-03-22-512--CLERK2--7'))",
         "11/5/2026 2:03 PM by CLERK2"},
        {"TvFig.prepare({rows_raw:[{CLIENT_ID:1,TRANSACTIONS:0,ENTRIES_FOUND:12}]}).rows[0].tx", "12"},
        {"TvFig.fmtHours(0.7)", "42 min"},
        {"TvFig.fmtHours(11)", "11 h"},
        {"TvFig.fmtHours(11.7)", "11 h 42 min"},
        {"TvFig.fmtDuration(null)", "-"},
        {"TvFig.fmtDuration(0.5)", "<1 min"},
        {"TvFig.fmtDuration(89.4)", "89 min"},
        {"TvFig.fmtDuration(150)", "2 h 30 min"},
        {"TvFig.fmtDuration(4320)", "3.0 days"},
        {"TvFig.fmtChange(5, 0, true)", "new this period"},
        {"TvFig.fmtChange(0, 0, true)", "-"},
        {"TvFig.fmtChange(15, 10, true)", "\u25B2 50% vs prior"},
        {"TvFig.fmtChange(5, 10, true)", "\u25BC 50% vs prior"},
        {"TvFig.fmtChange(10, 10, true)", "flat vs prior"},
        {"TvFig.fmtMoney(1234.5)", "$1,235"},
        {"TvFig.fmtMoney(120, true)", "$120.00"},
        {"TvFig.initials('ann-marie.bell')", "AB"},
        // Turnaround: received shifted after the delivery and read after it: nothing; else 20 min.
        {"String(TvFig.rowTurnaround({received:TvFig.parseStamp('2026-01-01T10:00:00Z'),"
         "converted:TvFig.parseStamp('2026-01-01T10:05:00Z'),delivered:TvFig.parseStamp('2026-01-01T09:30:00Z')}))",
         "null"},
        {"String(TvFig.rowTurnaround({received:TvFig.parseStamp('2026-01-01T10:00:00Z'),"
         "converted:TvFig.parseStamp('2026-01-01T10:05:00Z'),delivered:TvFig.parseStamp('2026-01-01T10:20:00Z')}))",
         "20"},
        // A custom period with only a "to" date takes the whole of that day.
        {"String(TvFig.inRange([{when:TvFig.parseStamp('2026-03-04T23:59:59Z')},{when:TvFig.parseStamp('2026-03-05T00:00:00Z')}],"
         "TvFig.periodRange({period:'custom',from:'',to:'2026-03-04'}, new Date())).length)",
         "1"},
        {"TvFig.periodLabel({period:'custom',from:'',to:'2026-03-04'})", "start - 3/4/2026"},
    };
    // Each expression is wrapped in String(...), so numbers, nulls and texts are all compared as
    // text. The table's arrows are stored as UTF-8 bytes, hence fromUtf8 on both sides.
    for (const auto &c : cases)
        EXPECT_EQ(JsText(form, QStringLiteral("String(") + QString::fromUtf8(c.expr) + QStringLiteral(")")),
                  QString::fromUtf8(c.expected))
            << c.expr;
}

// Client 1 has a current row from March 1, 2026. Its older-release row from March 2 is dropped as
// already counted, the one from January 2025 stays, and client 2 has no current rows, so its row
// stays as well: four rows go in and three come out.
TEST_F(WebDashboardXvfb, OlderReleaseRowsMergeOnceAndCarryNoTypeOrPerson)
{
    TfWebDashboard *form = Open();
    ASSERT_TRUE(form);
    const QString payload = QStringLiteral(R"({"schema":1,"meta":{"initial_client_id":0},"settings":{},
        "users":[{"ws":4,"name":"Dee Park","is_admin":false}],
        "rows_raw":[{"CLIENT_ID":1,"CLIENT_ID_NAME":"Old Name","TRANSACTIONS":5,"PARTNER_RECEIVED_FILE":"2026-03-01T10:00:00Z","CREDITCARD":1}],
        "legacy_raw":[{"CLIENT_ID":1,"CLIENT_NAME":"Old Name","DATETIME":"2026-03-02T10:00:00Z","TOTAL_TRANSACTIONS":9,"USERNAME":"X"},
                      {"CLIENT_ID":1,"CLIENT_NAME":"Oldest","DATETIME":"2025-01-02T10:00:00Z","TOTAL_TRANSACTIONS":7,"USERNAME":"09-11-17","WORKSTATION":4},
                      {"CLIENT_ID":2,"CLIENT_NAME":"","DATETIME":"2024-01-02T10:00:00Z","TOTAL_TRANSACTIONS":3,"USERNAME":""}]})");
    // The payload bypasses the cloud, so the rows, dates and names are exactly those written
    // above, whatever the cloud answered when the window opened.
    Push(form, payload);
    const QJsonArray rows = QJsonDocument::fromJson(JsText(form, QStringLiteral(
        "JSON.stringify(TvPage.state.d.rows.map(r => [r.legacy, r.user, r.tx, r.client, r.credits]))")).toUtf8()).array();
    // The count comes first because the lines below address the rows by position: the current row
    // at 0, then the two older ones.
    ASSERT_EQ(rows.size(), 3) << "the legacy row after the first current-release row is not counted twice";
    // The user's name comes from the payload's user list through workstation 4, and not from the
    // row's USERNAME. The next row names neither a workstation nor a user nor a client, so it gets
    // the general label and a name made from the client's number.
    EXPECT_EQ(rows.at(1).toArray(), (QJsonArray{true, "Dee Park", 7, "Oldest", 0}));
    EXPECT_EQ(rows.at(2).toArray(), (QJsonArray{true, "Tavrel 1.x", 3, "Client #2", 0}));
    // The older rows carry no statement type, so the card filter finds just the current row with
    // CREDITCARD 1. The v2 filter keeps the same single row, this time by leaving out the older
    // release's data.
    EXPECT_EQ(JsText(form, QStringLiteral("String(TvFig.filterRows(TvPage.state.d.rows,{type:'cc'}).length)")), "1");
    EXPECT_EQ(JsText(form, QStringLiteral("String(TvFig.filterRows(TvPage.state.d.rows,{data:'v2'}).length)")), "1");
    // The client's newest name in the drop-down, once.
    EXPECT_EQ(JsText(form, QStringLiteral("TvPage.state.d.clients.map(c => c.id + ':' + c.name).join('|')")),
              QStringLiteral("2:Client #2|1:Old Name"));
}

// --- the tabs ----------------------------------------------------------------------------------------

TEST_F(WebDashboardXvfb, EveryTabDarkAndLightAndTheLoaders)
{
    Control(QStringLiteral("/__test/dash-rows"), {{"rows", 900}, {"legacy", 60}, {"clients", 12}});
    // Open() would wait until the data is there. Here the window is needed while it is still
    // loading, so it is shown directly and pictured before any event loop pass.
    ShowFirmDashboard(0);
    TfWebDashboard *form = WebDashboardForm();
    ASSERT_TRUE(form);
    EXPECT_TRUE(RenderWidgetToPng(form, ArtifactPng("dashboard", "native_loader")));
    ASSERT_TRUE(WaitFor([form] { return form->Ready() && !form->FetchBusy(); }));
    // The cloud was told to give 900 current rows, so a count above 900 can only be reached once
    // rows of the older release have been merged in as well.
    ASSERT_TRUE(WaitFor([form] { return PageState(form).value("rows").toInt() > 900; }));
    // The page's feeds: rows with the dates, the older release's rows of the whole firm.
    const QJsonArray rows = LoggedRequests(QStringLiteral("/v1/dash/rows"));
    // Exactly one request shows that opening fetches each feed once. The older release's rows must
    // be asked for without a client or dates, as the page needs the whole firm's history to merge.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.at(0).toObject().value("query").toString().contains("dates=1"));
    const QJsonArray legacy = LoggedRequests(QStringLiteral("/v1/dash/legacy"));
    ASSERT_EQ(legacy.size(), 1);
    EXPECT_FALSE(legacy.at(0).toObject().value("query").toString().contains("client"));
    EXPECT_FALSE(legacy.at(0).toObject().value("query").toString().contains("dates"));
    EXPECT_EQ(HeaderNames(rows.at(0).toObject()).contains("x-api-key"), true);

    const QStringList tabs{"overview", "clients", "team", "roi", "live"};
    for (const bool dark : {true, false}) {
        // The theme is toggled only when it differs, so the loop works from either starting theme.
        // It ends in light, which the checks after it rely on.
        if (form->ThemeDark() != dark)
            form->ThemeClick();
        EXPECT_EQ(PageState(form).value("dark").toBool(), dark);
        for (int i = 0; i < tabs.size(); ++i) {
            // The closing '' makes the script's value a plain string and not the result of the
            // click. The index follows the order of the tab buttons, the same as in the list
            // above.
            Js(form, QStringLiteral("document.querySelectorAll('.tab')[%1].click(); ''").arg(i));
            EXPECT_EQ(PageState(form).value("tab").toString(), tabs.at(i));
            Picture(form, QStringLiteral("tab_%1_%2").arg(tabs.at(i), dark ? "dark" : "light"));
        }
    }
    // ExecJS hands the script over without waiting for an answer; the pause inside Picture gives
    // the loader time to appear.
    form->ExecJS(QStringLiteral("window.tvShowLoading && window.tvShowLoading();"));
    Picture(form, QStringLiteral("page_loader"));
    // The theme is kept for the next start, and the page keeps its own copy.
    EXPECT_FALSE(ReadDashThemeDark(DashboardIniPath()));
    EXPECT_EQ(JsText(form, QStringLiteral("localStorage.getItem('tvTheme')")), "light");
    EXPECT_EQ(form->ThemeButton()->text(), "Dark mode");
    form->ThemeClick();   // dark again for the tests after this one
}

TEST_F(WebDashboardXvfb, ClientsTableSortsSharesAndShowsCardAmountsTheCardWay)
{
    TfWebDashboard *form = Open();
    ASSERT_TRUE(form);
    // Clients 1 to 9 get the names "B Client" to "J Client" and 10 to 90 transactions, so the
    // order by name and the order by transactions are known in advance. The rows are dated today
    // to fall inside the period the page shows.
    QString rows;
    for (int c = 1; c <= 9; ++c)
        rows += QStringLiteral(R"({"CLIENT_ID":%1,"CLIENT_ID_NAME":"%2 Client","TRANSACTIONS":%3,"PARTNER_RECEIVED_FILE":"%4T10:00:00Z"},)")
                    .arg(c)
                    .arg(QChar('A' + c))
                    .arg(10 * c)
                    .arg(QDate::currentDate().toString(Qt::ISODate));
    // Client 1 also gets a card statement one hour after its other row, with different amounts for
    // credits (500) and debits (120), so a swapped column cannot go unnoticed.
    rows += QStringLiteral(R"({"CLIENT_ID":1,"CLIENT_ID_NAME":"B Client","ACCOUNT_NAME":"Visa","CREDITCARD":1,"CREDITS_TOTAL":500,"DEBITS_TOTAL":120,"TRANSACTIONS":1,"PARTNER_RECEIVED_FILE":"%1T11:00:00Z"})")
                .arg(QDate::currentDate().toString(Qt::ISODate));
    Push(form, QStringLiteral(R"({"schema":1,"meta":{},"settings":{},"users":[],"rows_raw":[%1]})").arg(rows));
    Js(form, QStringLiteral("document.querySelectorAll('.tab')[1].click(); ''"));
    // Joins the first column of the grid into one text, so the order of the rows can be checked
    // with a simple startsWith.
    const QString firstColumn = QStringLiteral("Array.from(document.querySelectorAll('table.grid tbody tr td:first-child')).map(t => t.textContent).join(',')");
    const QString head = QStringLiteral("document.querySelectorAll('table.grid th')[%1].click(); ''");
    EXPECT_TRUE(JsText(form, firstColumn).startsWith("J Client,I Client")) << "by transactions at start";
    // The first press on the name column sorts downwards and the second upwards. The same header
    // has to be pressed twice in a row, since the direction depends on the column already being
    // sorted.
    Js(form, head.arg(0));
    EXPECT_TRUE(JsText(form, firstColumn).startsWith("J Client,I Client,H Client")) << "names Z to A";
    Js(form, head.arg(0));
    EXPECT_TRUE(JsText(form, firstColumn).startsWith("B Client,C Client")) << "then A to Z";
    // Hours saved grow with the number of transactions, so this column must give the same order as
    // the transactions themselves.
    Js(form, head.arg(3));
    EXPECT_TRUE(JsText(form, firstColumn).startsWith("J Client,I Client")) << "hours saved sorts by transactions";
    // Nine clients: seven slices and all the others.
    EXPECT_EQ(JsText(form, QStringLiteral("echarts.getInstanceByDom(document.querySelectorAll('.chart')[0]).getOption().series[0].data.map(d => d.name).slice(-1)[0]")),
              "All other clients (2)");
    // The card statement: debits under Credits, credits under Debits, and its details.
    Js(form, QStringLiteral("tvFocusClient(1); ''"));
    // The second grid on the client's page lists its statements, newest first, so its first row is
    // the 11:00 card statement. The debits of 120 stand first and the credits of 500 second, the
    // other way round from a bank account.
    const QString recent = JsText(form, QStringLiteral("Array.from(document.querySelectorAll('table.grid')[1].querySelectorAll('tbody tr')[0].children).map(t => t.textContent).join('|')"));
    EXPECT_TRUE(recent.contains("|$120.00|$500.00|")) << recent.toStdString();
    Js(form, QStringLiteral("document.querySelectorAll('table.grid')[1].querySelector('tbody tr').click(); ''"));
    EXPECT_TRUE(JsText(form, QStringLiteral("document.getElementById('details').textContent")).contains("$120.00 payments and credits \u00B7 $500.00 charges"));
    // Inside the program the Year view button is there.
    EXPECT_EQ(JsText(form, QStringLiteral("String(!!document.querySelector('.yv'))")), "true");
    Picture(form, QStringLiteral("clients_details"));
}

TEST_F(WebDashboardXvfb, NamesFromThePayloadStayText)
{
    // The name is built to break out of markup: were it inserted as HTML, the browser would try to
    // load the image, fail, and run the handler that sets window.pwned.
    TfWebDashboard *form = Open();
    ASSERT_TRUE(form);
    // The raw string holds JSON escapes, so after parsing the name contains real quotes, a
    // backslash, a tab and a line break. The value checked below ends at the backslash, because
    // the page drops the white space at the end.
    const QString evil = QStringLiteral(R"(<img src=x onerror=\"window.pwned=1\">\"O'Brien\\\t\n)");
    Push(form, QStringLiteral(R"({"schema":1,"meta":{},"settings":{},"users":[],"rows_raw":[{"CLIENT_ID":7,"CLIENT_ID_NAME":"%1","ACCOUNT_NAME":"%1","TRANSACTIONS":3,"PARTNER_RECEIVED_FILE":"%2T09:00:00Z"}]})")
                   .arg(evil, QDate::currentDate().toString(Qt::ISODate)));
    // Each of the first five tabs is drawn once, and then the client's own page, so the name
    // passes through their different tables, charts and lists.
    for (int tab = 0; tab < 5; ++tab)
        Js(form, QStringLiteral("document.querySelectorAll('.tab')[%1].click(); ''").arg(tab));
    Js(form, QStringLiteral("tvFocusClient(7); ''"));
    // An undefined value means the handler never ran. The image count below says the same from the
    // other side: no element was made from the name.
    EXPECT_EQ(JsText(form, QStringLiteral("String(window.pwned)")), "undefined");
    EXPECT_EQ(JsText(form, QStringLiteral("TvPage.state.d.rows[0].client")), QStringLiteral("<img src=x onerror=\"window.pwned=1\">\"O'Brien\\"));
    EXPECT_EQ(JsText(form, QStringLiteral("String(document.querySelectorAll('img').length)")), "1") << "only the loader's picture";
}

// --- PDF ------------------------------------------------------------------------------------------------

TEST_F(WebDashboardXvfb, ExportPdfIsLetterLandscapeLightAndLeavesThePageDark)
{
    // The rows give the report's figures and charts something to draw.
    Control(QStringLiteral("/__test/dash-rows"), {{"rows", 200}, {"clients", 6}});
    TfWebDashboard *form = Open();
    ASSERT_TRUE(form);
    // The export has to switch to light and back, so the test means something only when it starts
    // from dark.
    ASSERT_TRUE(form->ThemeDark());
    SaveTo = Dir.filePath(QStringLiteral("report.pdf"));
    QString done;
    // An empty path reports a cancelled export. It is turned into "-" so that the wait can tell
    // "finished without a file" from "not finished yet", which is the empty string.
    QObject::connect(form, &TfWebDashboard::PdfDone, [&done](const QString &path) { done = path.isEmpty() ? "-" : path; });
    form->PdfClick();
    form->PdfClick();   // a second quick press is ignored
    ASSERT_TRUE(WaitFor([&] { return !done.isEmpty(); }));
    EXPECT_EQ(done, SaveTo);
    // Two presses came before the event loop ran, yet the save dialog was asked once: the second
    // press did not start another export.
    EXPECT_EQ(SaveAsks, 1);
    EXPECT_EQ(Proposed, DashPdfFileName(QDate::currentDate()));
    EXPECT_EQ(Opened, QStringList{SaveTo});
    // US Letter on its side is 11 by 8.5 inches; at 72 points to the inch that makes 792 by 612.
    const QString info = Tool(QStringLiteral("pdfinfo"), {SaveTo});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+792 x 612 pts")))) << info.toStdString();
    // The "-" sends pdftotext's output to standard output, which is what Tool returns. Finding the
    // heading shows that the PDF holds real text and not just a picture of the page.
    EXPECT_TRUE(Tool(QStringLiteral("pdftotext"), {SaveTo, QStringLiteral("-")}).contains("Tavrel - Overview - this year"));
    // Only the first page is drawn, at 30 dots per inch, so about 330 by 255 pixels. pdftoppm adds
    // a page number to the name, padded to suit the page count, hence the wildcard below.
    Tool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-f"),
                                      QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), SaveTo, Dir.filePath("page")});
    const QStringList pages = QDir(Dir.path()).entryList({QStringLiteral("page*.png")});
    ASSERT_FALSE(pages.isEmpty());
    const QImage page(Dir.filePath(pages.first()));
    // The sample is taken at the middle of the width and 6 pixels, or 0.2 inch, below the top
    // edge. qGray runs from 0 to 255, so a value above 200 is a light background.
    EXPECT_GT(qGray(page.pixel(page.width() / 2, 6)), 200) << "the PDF is light";
    page.save(ArtifactPng("dashboard", "pdf_page1"));
    // The page puts its theme back on its own turn after the file is written: wait for it.
    QJsonObject state;
    EXPECT_TRUE(WaitFor([&] {
        state = PageState(form);
        return state.value("dark").toBool() && !state.value("printing").toBool();
    })) << "the page is dark again";
    EXPECT_TRUE(state.value("dark").toBool());
    EXPECT_FALSE(state.value("printing").toBool());

    // Cancel: no file, and the page back as it was.
    SaveTo.clear();
    // Without clearing, the path from the first export would end the next wait at once. The first
    // file is removed as well, so that a report found afterwards could only come from the
    // cancelled export.
    done.clear();
    QFile::remove(Dir.filePath(QStringLiteral("report.pdf")));
    form->PdfClick();
    ASSERT_TRUE(WaitFor([&] { return !done.isEmpty(); }));
    EXPECT_EQ(done, "-");
    EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("report.pdf"))));
    // The count is still the one from the first export: a cancelled one opens nothing.
    EXPECT_EQ(Opened.size(), 1);
    EXPECT_FALSE(PageState(form).value("printing").toBool());
}

// --- the cloud ---------------------------------------------------------------------------------------------

TEST_F(WebDashboardXvfb, AFailedFetchOffersTryAgainOrCloses)
{
    // The failure is scripted before the window opens and holds for one request, so the first
    // fetch fails and the retry gets the cloud's normal answer.
    Script({{"path", "/v1/dash/rows"}, {"status", 500}, {"body", "down"}, {"count", 1}});
    int shown = 0;
    CardAnswer = [&shown](const TCardShowing &card) -> std::optional<int> {
        EXPECT_EQ(card.Key, "cloud_down");
        // The counter makes one function play two answers: the first card is answered with button
        // 1 and the second with button 2.
        return ++shown == 1 ? 1 : 2;   // Try again, then Cancel
    };
    ShowFirmDashboard(0);
    TfWebDashboard *form = WebDashboardForm();
    ASSERT_TRUE(form);
    // Both parts are needed: the card alone would be seen while the repeated fetch is still
    // running, and the requests counted below would not be complete.
    ASSERT_TRUE(WaitFor([&] { return shown == 1 && !form->FetchBusy(); }));
    // Two requests are the failed one and its repeat. The legacy rows are asked twice as well,
    // although their own request was not the one that failed.
    EXPECT_EQ(Requests(QStringLiteral("/v1/dash/rows")), 2) << "Try again repeats the rows";
    EXPECT_EQ(Requests(QStringLiteral("/v1/dash/legacy")), 2) << "and the legacy rows";
    EXPECT_TRUE(WaitFor([form] { return PageState(form).value("rows").toInt() >= 0; }));
    // A second failure: Cancel closes the dashboard.
    Script({{"path", "/v1/dash/rows"}, {"status", 500}, {"body", "down"}, {"count", 1}});
    // The scripted failure has to be in place before the refresh. This time the card is answered
    // with Cancel, and the window is expected to go, not to stay with its old figures.
    form->RefreshClick();
    EXPECT_TRUE(WaitFor([] { return WebDashboardForm() == nullptr; }));
    EXPECT_EQ(shown, 2);
}

TEST_F(WebDashboardXvfb, LiveShowsPresenceAndTheBanners)
{
    // The beat is posted straight to the service before the window opens, so the first live poll
    // already finds somebody present.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/presence/beat"),
               QStringLiteral(R"({"user":"Ann Lee","workstation":"1","activity":"Reviewing Blue Fern Cafe"})"));
    TfWebDashboard *form = Open();
    ASSERT_TRUE(form);
    // LivePollApplied counts the polls whose answer has reached the page, so waiting for the first
    // one avoids reading an empty Live tab.
    ASSERT_TRUE(WaitFor([form] { return form->LivePollApplied() >= 1; }));
    Js(form, QStringLiteral("document.querySelectorAll('.tab')[4].click(); ''"));
    EXPECT_TRUE(JsText(form, QStringLiteral("document.querySelector('.people').textContent")).contains("Reviewing Blue Fern Cafe"));
    EXPECT_TRUE(JsText(form, QStringLiteral("document.querySelector('.avatar').textContent")) == "AL");
    Picture(form, QStringLiteral("live_presence"));
    // Presence not offered: the update banner.
    Control(QStringLiteral("/__test/presence"), {{"offered", false}});
    // The count is kept before PushLive, so the wait below ends on a newer answer and not on the
    // one already shown.
    const int before = form->LivePollApplied();
    form->PushLive();
    ASSERT_TRUE(WaitFor([form, before] { return form->LivePollApplied() > before; }));
    EXPECT_TRUE(JsText(form, QStringLiteral("document.querySelector('.banner').textContent")).startsWith("Waiting for the server update."));
    Picture(form, QStringLiteral("live_banner_update"));
    // The cloud out of reach: the other banner.
    Control(QStringLiteral("/__test/presence"), {{"offered", true}});
    // The state is handed to the page directly, so the banner can be checked without stopping the
    // cloud that the rest of the suite uses.
    form->ExecJS(QStringLiteral("tvSetLive({available:false,reason:'net',now:'3:07 pm',today:{queued:2}});"));
    EXPECT_TRUE(JsText(form, QStringLiteral("document.querySelector('.banner').textContent")).startsWith("Can\u2019t reach the Tavrel cloud right now."));
    Picture(form, QStringLiteral("live_banner_net"));
}

// The program's own presence beat, as the wiring has the beat see the dashboard, reaches the
// service and comes back in the Live tab: this workstation's user watching the dashboard.
TEST_F(WebDashboardXvfb, LiveShowsTheProgramsOwnBeat)
{
    // The list of screens is emptied before wiring, so that what the beat reports comes from the
    // wiring done here and not from an earlier test. It is emptied again at the end.
    PresenceScreens() = {};
    WireFirmDashboard();
    SetPresenceWorkstation(QStringLiteral("1"));
    TfWebDashboard *form = Open();
    ASSERT_TRUE(form);
    ASSERT_TRUE(BeatPresence());
    // The beat runs apart from this thread. Joining it makes sure the service has received it
    // before the next live poll asks who is present.
    JoinPresenceBeat();
    const int before = form->LivePollApplied();
    form->PushLive();
    ASSERT_TRUE(WaitFor([form, before] { return form->LivePollApplied() > before; }));
    Js(form, QStringLiteral("document.querySelectorAll('.tab')[4].click(); ''"));
    // With nobody present the element may be missing. The conditional then gives an empty text,
    // where reading textContent from null would throw.
    const QString people = JsText(form, QStringLiteral("document.querySelector('.people') ? document.querySelector('.people').textContent : ''"));
    EXPECT_TRUE(people.contains(QStringLiteral("Watching the dashboard"))) << people.toStdString();
    Picture(form, QStringLiteral("live_own_beat"));
    PresenceScreens() = {};
}

// --- opening, messages and closing -------------------------------------------------------------------------

TEST_F(WebDashboardXvfb, OpeningAgainFocusesTheClientWithoutAFetchAndTheYearViewOpensOnTop)
{
    // The cloud needs a posted year for client 5, so that the Year view opened further down has
    // data to load.
    Control(QStringLiteral("/__test/posted-year"), {{"clients", 1}, {"year", QDate::currentDate().year()}, {"first_client", 5}});
    TfWebDashboard *form = Open();
    ASSERT_TRUE(form);
    ShowFirmDashboard(5);
    // The same pointer shows that the open window was reused. The request count below completes
    // the proof: still one fetch, although a client was asked for.
    EXPECT_EQ(WebDashboardForm(), form);
    EXPECT_TRUE(WaitFor([form] { return PageState(form).value("client").toString() == "5"; }));
    EXPECT_EQ(PageState(form).value("tab").toString(), "clients");
    EXPECT_EQ(Requests(QStringLiteral("/v1/dash/rows")), 1);

    qint64 yearClient = 0;
    CardAnswer = [&yearClient](const TCardShowing &card) -> std::optional<int> {
        // The Year view comes up as a card whose window is the grid, so the hook can read which
        // client it was opened for. The cast gives null for any other card, which is then just
        // answered.
        if (auto *grid = qobject_cast<TfYearGrid *>(card.Window)) {
            yearClient = grid->ClientId();
        }
        return 0;
    };
    // The button posts a message from the page to the program, so this press covers the path from
    // the page's script to the native Year view.
    Js(form, QStringLiteral("document.querySelector('.yv').click(); ''"));
    EXPECT_TRUE(WaitFor([&] { return yearClient == 5; }));
    // Messages that name no client open nothing.
    yearClient = -1;
    // The three messages cover a zero client, a client that is not a number, and no yearview
    // member at all. The -1 set above cannot come from a grid opened by one of them without being
    // overwritten.
    for (const char *message : {R"({"yearview":"0"})", R"({"yearview":"x"})", R"({"other":1})"})
        Js(form, QStringLiteral("chrome.webview.postMessage('%1'); ''").arg(QString::fromLatin1(message)));
    // That something does not happen cannot be waited for as a condition, so half a second is
    // given for a wrongly opened grid to show itself.
    QElapsedTimer wait;
    wait.start();
    WaitFor([&] { return wait.elapsed() > 500; });
    EXPECT_EQ(yearClient, -1);
}

// The dock's Dashboard item as the program wires it: the web dashboard when the browser can be used,
// its rows asked with dates and its older-release rows without; the native dashboard when the
// browser cannot be used (or would end a run as root), whose PDF export reads back.
TEST_F(WebDashboardXvfb, TheDockOpensTheWebDashboardOrWithTheEngineOffTheNativeOne)
{
    // The shutdown state, the shell's screens and the main form's hooks are global. They are reset
    // before the main form is made and again at the end.
    ResetShutdownForTests();
    ClearShellScreens();
    MainFormHooks() = {};
    TfTavrel *main = CreateMainForm();
    ASSERT_NE(main, nullptr);
    WireFirmDashboard();
    QList<qint64> native;
    // Set after WireFirmDashboard so that this version is the one in force: it records the client
    // and still opens the native dashboard.
    WebDashboardHooks().OpenNativeDashboard = [&native](qint64 client) {
        native << client;
        ShowInsights(client);
    };

    main->AdvSmoothDock1ItemClick(DockDashboard);
    TfWebDashboard *form = WebDashboardForm();
    ASSERT_TRUE(form);
    ASSERT_TRUE(WaitFor([form] { return form->Ready() && !form->FetchBusy(); }));
    const QJsonArray rows = LoggedRequests(QStringLiteral("/v1/dash/rows"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.at(0).toObject().value("query").toString().contains("dates=1")) << QJsonDocument(rows.at(0).toObject()).toJson().toStdString();
    const QJsonArray legacy = LoggedRequests(QStringLiteral("/v1/dash/legacy"));
    ASSERT_EQ(legacy.size(), 1);
    EXPECT_FALSE(legacy.at(0).toObject().value("query").toString().contains("dates=")) << QJsonDocument(legacy.at(0).toObject()).toJson().toStdString();
    EXPECT_TRUE(native.isEmpty());
    form->close();
    // Waiting for the workers too makes the request count final, so the last comparison in this
    // test cannot be upset by a late fetch.
    ASSERT_TRUE(WaitFor([] { return WebDashboardForm() == nullptr && WebDashboardWorkersForTests() == 0; }));

    // The native dashboard, as shown, exports its PDF, and pdftotext reads it.
    const QString pdf = Dir.filePath(QStringLiteral("native.pdf"));
    // The function holds a reference to the local path, so it is taken out again below while that
    // path still exists.
    SetInsightsSaveDialog([&pdf](const QString &, const QString &, const QString &) { return pdf; });
    CardAnswer = [](const TCardShowing &card) -> std::optional<int> {
        // The export runs while the native dashboard is on show, from inside the card hook, and
        // the answer 1 then closes it. Once the dock's click has returned, the file is therefore
        // written.
        if (auto *insights = qobject_cast<TfInsights *>(card.Window))
            insights->ExportPdf();
        return 1;
    };
    // The browser is declared unusable for just this one click; nullopt afterwards brings the
    // program's own check back.
    SetDashBrowserUsableForTests(false);
    main->AdvSmoothDock1ItemClick(DockDashboard);
    SetDashBrowserUsableForTests(std::nullopt);
    SetInsightsSaveDialog({});
    CardAnswer = {};
    EXPECT_EQ(native, QList<qint64>{0});
    EXPECT_TRUE(Cards.contains("insights")) << qPrintable(Cards.join(' '));
    EXPECT_TRUE(Tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).contains("Tavrel Dashboard")) << "the native dashboard's PDF";

    // Run as root with the browser's sandbox on, the browser would end the program: the native one.
    if (::geteuid() == 0) {
        // Both variables are kept, since this process switched the sandbox off at its start and
        // the later tests still need that to open pages as root.
        const QByteArray disable = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
        const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        // Replacing the flags removes any --no-sandbox among them. The flag put in its place does
        // not concern the sandbox, so the program has to decide by what is missing and not by an
        // empty variable.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        main->AdvSmoothDock1ItemClick(DockDashboard);
        // The variables go back right after the click, before anything is checked.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", disable);
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        EXPECT_EQ(native, (QList<qint64>{0, 0}));
        EXPECT_EQ(WebDashboardForm(), nullptr);
    }
    EXPECT_EQ(WebDashboardForm(), nullptr);
    EXPECT_EQ(Requests(QStringLiteral("/v1/dash/rows")), 1) << "the web dashboard's fetch did not run again";

    FreeMainForm();
    ClearShellScreens();
    MainFormHooks() = {};
}

// The page's render process ends before the page is ready (a browser that cannot start its pages):
// the window goes and the native dashboard opens for the same client.
TEST_F(WebDashboardXvfb, ARenderProcessEndingBeforeThePageIsReadyOpensTheNativeDashboard)
{
    QList<qint64> native;
    // This hook only records the client and opens nothing, as the test is about the decision and
    // the client it passes on.
    WebDashboardHooks().OpenNativeDashboard = [&native](qint64 client) { native << client; };
    Script({{"path", "/v1/dash/rows"}, {"delay_ms", 3000}, {"count", 1}});   // the page cannot be ready meanwhile
    ShowFirmDashboard(42);
    // The window is expected to delete itself, so a QPointer is used: it turns null when the
    // object goes, where a plain pointer would dangle.
    QPointer<TfWebDashboard> form = WebDashboardForm();
    ASSERT_TRUE(form);
    // The process id is 0 until the page's process has started. The condition also ends when the
    // window has gone, so the following assert reports that case and the wait does not run out.
    ASSERT_TRUE(WaitFor([&form] { return !form || form->Browser()->page()->renderProcessPid() > 0; }));
    ASSERT_TRUE(form);
    // The page must still be loading here, which the delayed rows ensure. After Ready the same
    // kill would test a different situation.
    ASSERT_FALSE(form->Ready());
    // SIGKILL cannot be caught or handled, so the page's process ends without any chance to
    // report, as it would after a crash.
    ASSERT_EQ(::kill(pid_t(form->Browser()->page()->renderProcessPid()), SIGKILL), 0);
    EXPECT_TRUE(WaitFor([&native] { return !native.isEmpty(); }));
    // One entry with 42 shows two things: the native dashboard opened once, and for the client the
    // window had been asked for.
    EXPECT_EQ(native, QList<qint64>{42});
    EXPECT_EQ(WebDashboardForm(), nullptr);
    EXPECT_TRUE(WaitFor([&form] { return !form; })) << "the window stays after its page went";
}

// The same page opened outside the program (a plain browser, no host to post to) shows a client's
// figures without the Year view button, which only the program can answer.
TEST_F(WebDashboardXvfb, TheYearViewButtonIsOnlyOfferedInsideTheProgram)
{
    // Declared before the view, so the view is destroyed first and the folder with its page files
    // is still there as long as the view lives.
    QTemporaryDir pages;
    ASSERT_TRUE(WriteDashPageFiles(pages.path()));
    QWebEngineView view;
    view.resize(1200, 800);
    view.show();
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&loaded](bool ok) { loaded = ok; });
    view.load(QUrl::fromLocalFile(QDir(pages.path()).filePath(QStringLiteral("dashboard.html"))));
    ASSERT_TRUE(WaitFor([&loaded] { return loaded; }));
    // The same blocking exchange as Js, for a plain view that has no dashboard window around it.
    const auto run = [&view](const QString &script) {
        QVariant result;
        bool done = false;
        view.page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(WaitFor([&done] { return done; })) << script.toStdString();
        return result.toString();
    };
    // Confirms the premise of the test: without the program there is no host object for the page
    // to post messages to.
    ASSERT_EQ(run(QStringLiteral("String(!!(window.chrome && window.chrome.webview))")), "false");

    TDashMeta meta;
    meta.Generated = QDateTime::currentDateTime();
    meta.Username = QStringLiteral("Ann Lee");
    meta.IsAdmin = true;
    // Starting on client 5 makes the page draw that client's figures by itself, the place where
    // the button would otherwise appear.
    meta.InitialClientId = 5;
    meta.Firm = QStringLiteral("Dashboard firm");
    const QString day = QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy"));
    const QByteArray rows = QStringLiteral(R"([{"CLIENT_ID":5,"CLIENT_NAME":"Blue Fern Cafe","TRANSACTIONS":12,"ACCOUNT_NAME":"Checking",)"
                                           R"("TRANSACTIONS_DATED_TO":"%1"}])")
                                .arg(day)
                                .toUtf8();
    // The payload is built and cut into scripts by the program's own functions, so the plain page
    // gets its data in the same form as inside the program. The older release's rows are left
    // empty.
    for (const QString &script : DashPushScripts(BuildDashPayload(meta, 2, 30, {}, rows, QByteArray())))
        run(script + QStringLiteral("; ''"));
    const QString content = run(QStringLiteral("document.getElementById('content').textContent"));
    // Checked before the button is counted: an empty page would have no Year view button either,
    // and the zero below would prove nothing.
    EXPECT_TRUE(content.contains(QStringLiteral("transactions per period"))) << content.toStdString();
    EXPECT_EQ(run(QStringLiteral("String(document.querySelectorAll('.yv').length)")), "0");
}

TEST_F(WebDashboardXvfb, ClosingWhileAFetchAPollOrAnExportRunsIsSafe)
{
    // The rows are held back for 1.5 seconds, so the close below falls in the middle of the fetch.
    Script({{"path", "/v1/dash/rows"}, {"delay_ms", 1500}, {"count", 1}});
    ShowFirmDashboard(0);
    TfWebDashboard *form = WebDashboardForm();
    ASSERT_TRUE(form);
    ASSERT_TRUE(WaitFor([form] { return form->FetchBusy(); }));
    form->close();
    // The global form is null as soon as close() returns, before any event runs, so another
    // opening would make a new window at once.
    EXPECT_EQ(WebDashboardForm(), nullptr);
    // The worker still has to wait for its delayed answer after the window is gone. The count
    // reaching zero shows that it ends by itself.
    EXPECT_TRUE(WaitFor([] { return WebDashboardWorkersForTests() == 0; }));

    form = Open();
    ASSERT_TRUE(form);
    SaveTo = Dir.filePath(QStringLiteral("never.pdf"));
    // No event runs between these three calls, so the window is closed with both the export and
    // the live poll started and neither of them finished.
    form->PdfClick();
    form->PushLive();
    form->close();
    // Two seconds leave time for late answers to arrive. The checks that follow then show that the
    // export did not go on to ask for a file name or write a file.
    QElapsedTimer wait;
    wait.start();
    WaitFor([&] { return wait.elapsed() > 2000; });
    EXPECT_EQ(SaveAsks, 0);
    EXPECT_FALSE(QFile::exists(SaveTo));
    EXPECT_TRUE(WaitFor([] { return WebDashboardWorkersForTests() == 0; }));
}

// Esc closes the dashboard as it closes the program's other windows, also while the page has the
// keyboard (the key goes through the window, as the window system hands it over).
TEST_F(WebDashboardXvfb, EscClosesTheDashboardWhileThePageHasTheKeyboard)
{
    TfWebDashboard *form = Open();
    ASSERT_TRUE(form);
    auto *view = form->findChild<QWebEngineView *>();
    ASSERT_TRUE(view);
    form->activateWindow();
    view->setFocus();
    // A web view hands the keyboard focus to an inner widget, its focus proxy, so it is that
    // widget and not the view that must have the focus before the key is sent.
    ASSERT_TRUE(WaitFor([view] { return view->focusProxy() && QApplication::focusWidget() == view->focusProxy(); }))
        << "the page never took the keyboard";
    QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([] { return WebDashboardForm() == nullptr; })) << "Esc left the dashboard open";
}

TEST_F(WebDashboardXvfb, RoiDialogChecksTheLimitsAndSavesForTheFirm)
{
    TfWebDashboard *form = Open();
    ASSERT_TRUE(form);
    QString minutes, rate;
    // The function holds references to the two texts, so it types whatever they contain when the
    // dialog opens, and one function serves the three passes below.
    CardAnswer = [&](const TCardShowing &card) -> std::optional<int> {
        if (card.Key == QLatin1String("dash_roi")) {
            card.Window->findChild<QLineEdit *>("RoiMinutes")->setText(minutes);
            card.Window->findChild<QLineEdit *>("RoiRate")->setText(rate);
            EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPng("dashboard", "roi_dialog")));
            // Accepted plays the press on the dialog's own save button. Any other card that
            // follows is pictured under its key and answered with 1.
            return QDialog::Accepted;
        }
        EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPng("dashboard", "card_" + card.Key)));
        return 1;
    };
    // 60.5 minutes lies outside what the dialog takes, so the check card must come up. The request
    // count is read after this pass as the base for the next.
    minutes = QStringLiteral("60.5");
    rate = QStringLiteral("30");
    form->RoiClick();
    EXPECT_TRUE(Cards.contains("dash_roi_check"));
    const int fetches = Requests(QStringLiteral("/v1/dash/rows"));
    Cards.clear();
    // A comma is accepted as the decimal sign: "2,5" is stored as 2.5.
    minutes = QStringLiteral("2,5");
    rate = QStringLiteral("45");
    form->RoiClick();
    EXPECT_EQ(Cards, QStringList{"dash_roi"}) << "saved: no card after the dialog";
    EXPECT_DOUBLE_EQ(Module->RoiMinutesPerTx(), 2.5);
    EXPECT_DOUBLE_EQ(Module->RoiHourlyRate(), 45);
    // A saved change fetches the rows once more, so that the page shows figures worked out with
    // the new values.
    EXPECT_TRUE(WaitFor([&] { return Requests(QStringLiteral("/v1/dash/rows")) == fetches + 1; }));
    ASSERT_TRUE(WaitFor([form] { return !form->FetchBusy(); }));

    // The service refuses the settings row: the figures stay, nothing is fetched again.
    Script({{"path", "/v1/data/TV_SETTINGS*"}, {"status", 500}, {"body", "down"}, {"count", 1}});
    Cards.clear();
    minutes = QStringLiteral("10");
    rate = QStringLiteral("90");
    form->RoiClick();
    // The dialog is followed by the card saying that nothing was saved. The module still holds 2.5
    // and 45, so the new values must not be taken over before the service has accepted them.
    EXPECT_EQ(Cards, (QStringList{"dash_roi", "dash_roi_not_saved"}));
    EXPECT_DOUBLE_EQ(Module->RoiMinutesPerTx(), 2.5);
    EXPECT_DOUBLE_EQ(Module->RoiHourlyRate(), 45);
    EXPECT_EQ(Requests(QStringLiteral("/v1/dash/rows")), fetches + 1) << "nothing saved, nothing fetched";
}

// --- Team Academy -------------------------------------------------------------------------------------------

TEST_F(WebDashboardXvfb, TeamAcademyAnswersFindTheirRequestsByNumber)
{
    TfWebDashboard *form = Open();
    ASSERT_TRUE(form);
    // Unset relay: the offline answer, with the request's number.
    Js(form, QStringLiteral("document.querySelectorAll('.tab')[5].click(); ''"));
    // The tab has index 5, after the five that the picture test goes through. No relay is set
    // here, so the page has to show its own message and not wait for ever.
    EXPECT_TRUE(WaitFor([form] { return JsText(form, QStringLiteral("document.getElementById('content').textContent")).contains("The Academy did not answer"); }));
    Picture(form, QStringLiteral("academy_offline"));

    // A test relay that keeps the requests and answers them later, in any order.
    QList<std::pair<QJsonObject, std::function<void(const QString &)>>> held;
    WebDashboardHooks().AcademyDashRequest = [&held](const QString &message, std::function<void(const QString &)> done) {
        held.append({QJsonDocument::fromJson(message.toUtf8()).object(), std::move(done)});
    };
    // The request's number goes back as rid and its name as action. The page needs the number to
    // find the callback that belongs to the answer, since answers may come in any order.
    const auto answer = [](const QJsonObject &request, QJsonObject body) {
        body.insert("rid", request.value("rid"));
        body.insert("action", request.value("academy"));
        return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    };
    // The offline answer left an error behind. With no data, no error and no loading under way,
    // the next draw asks for the team again.
    Js(form, QStringLiteral("TvAcademy.state.data = null; TvAcademy.state.error = null; TvAcademy.state.loading = false; TvAcademy.draw(); ''"));
    ASSERT_TRUE(WaitFor([&] { return held.size() == 1; }));
    EXPECT_EQ(held.at(0).first.value("academy").toString(), "team");
    Picture(form, QStringLiteral("academy_loading"));
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    // The first user's seat, member 11, is also in the list of seats, so the page has to merge the
    // two. That leaves three people: two users and the invited member 12. The first has done 3 of
    // 10 lessons and was last seen 15 days ago, which makes them stalled.
    const QJsonObject team{
        {"ok", true},
        {"users", QJsonArray{QJsonObject{{"tv_username", "ann.lee"}, {"is_admin", true},
                                         {"seat", QJsonObject{{"member_id", 11}, {"status", "active"}, {"name", "Ann Lee"},
                                                              {"email", "ann@firm.test"}, {"role", "admin"}, {"lessons_done", 3},
                                                              {"lessons_total", 10}, {"last_seen", QDate::currentDate().addDays(-15).toString(Qt::ISODate)}}}},
                             QJsonObject{{"tv_username", "bo_chen"}}}},
        {"seats", QJsonArray{QJsonObject{{"member_id", 11}, {"status", "active"}, {"email", "ann@firm.test"}},
                             QJsonObject{{"member_id", 12}, {"status", "invited"}, {"email", "cy@firm.test"}, {"lessons_done", 0}}}},
        {"catalogue", QJsonArray{QJsonObject{{"id", "a1.1"}, {"title", "Setting up"}, {"minutes", 4}},
                                 QJsonObject{{"id", "s1.1"}, {"title", "First statement"}, {"minutes", 6}}}},
        {"assignments", QJsonArray{QJsonObject{{"id", 5}, {"title", "Basics"}, {"lesson_ids", QJsonArray{"s1.1"}},
                                               {"member_ids", QJsonArray{11, 12, 13, 14, 15}}, {"due_on", yesterday},
                                               {"done_people", 2}, {"people", 5}}}},
    };
    // The team answer, then two requests answered in the opposite order: each reaches its own callback.
    held.at(0).second(answer(held.at(0).first, team));
    EXPECT_TRUE(WaitFor([form] { return JsText(form, QStringLiteral("document.getElementById('content').textContent")).contains("People in the Academy"); }));
    // Emptied so that the positions and counts below refer to the new requests alone.
    held.clear();
    // Both requests have the same name and differ just in their member, so the page can only tell
    // their answers apart by number. The callbacks write into a global list that keeps the order
    // of arrival.
    Js(form, QStringLiteral("window.__a = []; TvAcademy.request('resend', {member_id: 12}, a => window.__a.push('first:' + a.tag));"
                            "TvAcademy.request('resend', {member_id: 11}, a => window.__a.push('second:' + a.tag)); ''"));
    ASSERT_TRUE(WaitFor([&] { return held.size() == 2; }));
    // The second request is answered first. The list must then read second:B before first:A;
    // answers matched by order of sending would have given the tags the wrong way round.
    held.at(1).second(answer(held.at(1).first, {{"ok", true}, {"tag", "B"}}));
    held.at(0).second(answer(held.at(0).first, {{"ok", true}, {"tag", "A"}}));
    EXPECT_TRUE(WaitFor([form] { return JsText(form, QStringLiteral("window.__a.join(',')")) == "second:B,first:A"; }));
    const QString content = JsText(form, QStringLiteral("document.getElementById('content').textContent"));
    EXPECT_TRUE(content.contains("Stalled 1")) << content.toStdString();
    EXPECT_TRUE(content.contains("Not started 1")) << content.toStdString();
    // Five people were assigned the lessons and two have finished, so three are overdue, as the
    // due date was yesterday.
    EXPECT_TRUE(content.contains("3 overdue")) << "due yesterday, 2 of 5 done";
    EXPECT_EQ(JsText(form, QStringLiteral("String(TvAcademy.state.data.people.length)")), "3") << "the seat under a user shows once";
    Picture(form, QStringLiteral("academy_team"));

    // The bulk invite: two good addresses and one the Academy refuses.
    Js(form, QStringLiteral("TvAcademy.state.data.people.push({user:'dee',seat:null,admin:false,status:'none',display:'Dee'},"
                            "{user:'eve',seat:null,admin:false,status:'none',display:'Eve'});"
                            "TvAcademy.state.emails = {bo_chen:'bo@firm.test', dee:'dee@firm.test', eve:'eve@firm.test'}; TvAcademy.draw(); ''"));
    held.clear();
    Js(form, QStringLiteral("Array.from(document.querySelectorAll('button')).find(b => b.textContent === 'Invite everyone with an email').click(); ''"));
    for (int i = 0; i < 3; ++i) {
        // The page sends one invite at a time: in pass 0 one request is held, in pass 1 two, and
        // the next comes only after the answer to the one before. The middle one is refused, and
        // the last must still be sent.
        ASSERT_TRUE(WaitFor([&] { return held.size() == i + 1; })) << i;
        const auto &[request, done] = held.at(i);
        EXPECT_EQ(request.value("academy").toString(), "invite");
        done(answer(request, i == 1 ? QJsonObject{{"ok", false}, {"message", "no"}} : QJsonObject{{"ok", true}}));
    }
    EXPECT_TRUE(WaitFor([form] {
        return JsText(form, QStringLiteral("document.querySelector('.notice') ? document.querySelector('.notice').textContent : ''"))
            .startsWith("2 invites sent. Not sent:");
    }));
    Picture(form, QStringLiteral("academy_bulk_invite"));
}

// Clicks the first button of the page whose text is the given one (or starts with it) and answers
// whether there was one.
bool ClickButton(TfWebDashboard *form, const QString &text, bool prefix = false)
{
    const QString match = prefix ? QStringLiteral("b.textContent.startsWith(%1)") : QStringLiteral("b.textContent === %1");
    // QJsonDocument takes only arrays and objects at the top level, so the text is put in an array
    // and the brackets are cut off again: ["Assign"] becomes "Assign" with its quotes. The result
    // is a valid JavaScript string even when the text contains quotes.
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    return JsText(form, QStringLiteral("(b => b ? (b.click(), 'y') : 'n')(Array.from(document.querySelectorAll('button')).find(b => %1))")
                            .arg(match.arg(quoted)))
        == QLatin1String("y");
}

// Gives an empty string when the page shows no notice, so the callers can poll it without the
// script failing.
QString NoticeText(TfWebDashboard *form)
{
    return JsText(form, QStringLiteral("document.querySelector('.notice') ? document.querySelector('.notice').textContent : ''"));
}

// An administrator apart from the tested user, so that the tested user can be demoted while the
// firm still has someone entitled to change its users.
const QString kFirmOwner = QStringLiteral("OWNER");

// The user's row in the firm's Tavrel users at tavrel-cloud (at the workstation), an administrator
// or not. The firm's owner, its first administrator, makes the change, as the users screen would.
void SetTavrelAdmin(const QString &user, bool admin, const QString &workstation = QStringLiteral("1"))
{
    // The calls to the service below are made in the owner's name. The bridge keeps this user
    // after the function has returned.
    SetBridgeUser(kFirmOwner);
    const QString table = QStringLiteral("/v1/data/TV_USERS");
    const QString partner = QStringLiteral("?partner=") + kYearPartner;
    // Looks a user up by name, regardless of case, and gives the row's ID, or 0 when there is
    // none. The answer may be a bare array or an object with a rows member; both are read.
    const auto rowOf = [&](const QString &name) -> qint64 {
        const QJsonDocument doc = QJsonDocument::fromJson(BridgeCall(QStringLiteral("GET"), table + partner, QString()).toUtf8());
        for (const QJsonValue &row : doc.isArray() ? doc.array() : doc.object().value("rows").toArray()) {
            if (row.toObject().value("USERNAME").toString().compare(name, Qt::CaseInsensitive) == 0)
                return qint64(row.toObject().value("ID").toDouble());
        }
        return 0;
    };
    // The owner's row has to exist before any other is written, since the changes are made in that
    // name.
    if (!rowOf(kFirmOwner))
        BridgeCall(QStringLiteral("POST"), table + partner, QStringLiteral(R"({"USERNAME":"%1","WORKSTATION":"9","IS_ADMIN":true})").arg(kFirmOwner));
    const QString row = QStringLiteral(R"({"USERNAME":"%1","WORKSTATION":"%2","IS_ADMIN":%3})").arg(user, workstation, admin ? "true" : "false");
    // An existing row is overwritten and a missing one is added, so promoting and demoting the
    // same user several times leaves a single row.
    if (const qint64 id = rowOf(user))
        BridgeCall(QStringLiteral("PUT"), table + "/" + QString::number(id) + partner, row);
    else
        BridgeCall(QStringLiteral("POST"), table + partner, row);
}

// The firm's whole Academy as the service holds it. The tests check against this and not against
// the page, and compare it before and after a refused action.
QJsonObject AcademyFirmState()
{
    return QJsonDocument::fromJson(BridgeCall("GET", "/__test/academy/state?partner=" + kYearPartner, QString()).toUtf8()).object();
}

// Finds the first member whose field equals the value exactly, upper and lower case included.
// Without a match the object is empty, so the callers' comparisons see empty texts.
QJsonObject AcademyMember(const QJsonObject &state, const QString &field, const QString &value)
{
    for (const QJsonValue &m : state.value("members").toArray()) {
        if (m.toObject().value(field).toString() == value)
            return m.toObject();
    }
    return {};
}

// One step of a user in the Team Academy tab: within the first element matching the selector whose
// text or typed values hold the scope, type into its work-email field, or click its button with
// that text. Answers whether the element (and the button) was there.
struct TAcademyStep
{
    const char *selector;
    QString scope;
    QString button;
    // When this is set, the step types it into the work-email field and the button is not used;
    // when it is empty, the step presses the button.
    QString type = QString();
};

bool RunStep(TfWebDashboard *form, const TAcademyStep &step)
{
    const auto quoted = [](const QString &text) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    };
    // An input's value is not part of textContent, so the values are added to the text before the
    // scope is searched. After typing, an input event is sent by hand, because setting a value
    // from a script raises none and the page would not learn of the change.
    const QString script = QStringLiteral(
        "((sel, scope, button, type) => {"
        " const e = Array.from(document.querySelectorAll(sel)).find(e => (e.textContent + ' '"
        "   + Array.from(e.querySelectorAll('input')).map(i => i.value).join(' ')).includes(scope));"
        " if (!e) return 'n';"
        " if (type) { const i = e.querySelector('input[placeholder=\"Work email\"]'); if (!i) return 'n';"
        "   i.value = type; i.dispatchEvent(new Event('input')); return 'y'; }"
        " const b = Array.from(e.querySelectorAll('button')).find(b => b.textContent === button);"
        " if (!b) return 'n'; b.click(); return 'y'; })(%1, %2, %3, %4)")
                               .arg(quoted(QString::fromLatin1(step.selector)), quoted(step.scope), quoted(step.button), quoted(step.type));
    return JsText(form, script) == QLatin1String("y");
}

// Team Academy clicked in the page and carried by the program's relay to tavrel-cloud's Academy:
// a refused team list shows the administrators' card; the assignment builder picks a whole
// section for everyone with the proposed due date; someone who is no administrator of the firm has
// the assignment refused with the service's message, an administrator has it stored.
TEST_F(WebDashboardXvfb, TeamAcademyBuilderAssignsLessonsThroughTheRelayToTheAcademy)
{
    const QString base = BridgeConfig().BaseURL;
    // Points the program's Academy links at the test cloud, so the relay's requests stay on this
    // machine. Cleared again at the end of the test.
    SetAcademySettingsForTests(TAcademySettings{base + "/api/fn/academy-app", base + "/functions/v1/academy-app", base + "/academy/", 1000, 1500});
    Control(QStringLiteral("/__test/academy"), {{"seed", true}, {"claimable", 2}});
    const QString user = CurrentAcademyIdentity().User;

    // The service refuses the team list: the card for administrators, without Try again.
    WebDashboardHooks().AcademyDashRequest = [](const QString &message, std::function<void(const QString &)> done) {
        // The refusal is given at once, inside the call, and carries the request's number, without
        // which the page could not match it to its request.
        const QJsonObject request = QJsonDocument::fromJson(message.toUtf8()).object();
        done(QString::fromUtf8(QJsonDocument(QJsonObject{{"rid", request.value("rid")}, {"ok", false}, {"code", "not_admin"},
                                                         {"message", "Only the firm's Tavrel administrators can manage the Academy team."}})
                                   .toJson(QJsonDocument::Compact)));
    };
    TfWebDashboard *form = Open();
    ASSERT_TRUE(form);
    Js(form, QStringLiteral("document.querySelectorAll('.tab')[5].click(); ''"));
    const auto content = [form] { return JsText(form, QStringLiteral("document.getElementById('content').textContent")); };
    ASSERT_TRUE(WaitFor([&] { return content().contains("For Tavrel administrators"); }));
    EXPECT_TRUE(content().contains("Only the firm's Tavrel administrators")) << content().toStdString();
    // Trying again would bring the same refusal, so the card must not offer it, unlike the offline
    // message.
    EXPECT_FALSE(content().contains("Try again"));
    Picture(form, QStringLiteral("academy_for_administrators"));

    // The program's own relay, from its wiring, for an administrator.
    WireWebDashboardLinks();
    SetTavrelAdmin(user, true);
    // The page keeps the refusal as its state. It is cleared by hand and the team asked for again,
    // as the tab was already open when the user became an administrator.
    Js(form, QStringLiteral("TvAcademy.state.error = null; TvAcademy.reload(false); ''"));
    ASSERT_TRUE(WaitFor([&] { return content().contains("Assigned lessons"); })) << content().toStdString();
    ASSERT_TRUE(ClickButton(form, QStringLiteral("Assign lessons")));
    ASSERT_TRUE(WaitFor([&] { return content().contains("1 \u00B7 Lessons"); }));
    EXPECT_TRUE(content().contains("Administrator track"));
    EXPECT_TRUE(content().contains("Specialist track"));
    // Nothing picked: the Assign button waits.
    EXPECT_EQ(JsText(form, QStringLiteral("String(document.querySelector('.builder button.primary').disabled)")), "true");
    // The first section, whole.
    Js(form, QStringLiteral("document.querySelector('.builder .section input[type=checkbox]').click(); ''"));
    ASSERT_TRUE(WaitFor([&] { return content().contains("Assign 3 lessons"); })) << content().toStdString();
    // The title field is left empty, and the proposed name stands in its placeholder. The stored
    // assignment is looked up under that name below.
    EXPECT_EQ(JsText(form, QStringLiteral("document.querySelector('.builder input[placeholder]').placeholder")),
              "Running Tavrel for the firm") << "a whole section is named after it";
    // The page proposes a date 14 days ahead. The text is kept to compare it with the date the
    // service stores.
    const QString due = JsText(form, QStringLiteral("document.querySelector('.builder input[type=date]').value"));
    EXPECT_EQ(due, QDate::currentDate().addDays(14).toString(Qt::ISODate));
    Picture(form, QStringLiteral("academy_builder"));

    // No longer an administrator of the firm: refused, the builder stays for another try.
    SetTavrelAdmin(user, false);
    // The page still believes the user is an administrator, as it loaded the team before the
    // demotion. The refusal therefore comes from the service, and it must leave the picked lessons
    // in place.
    ASSERT_TRUE(ClickButton(form, QStringLiteral("Assign 3 lessons")));
    ASSERT_TRUE(WaitFor([&] { return NoticeText(form).contains("administrators"); })) << NoticeText(form).toStdString();
    EXPECT_TRUE(content().contains("1 \u00B7 Lessons"));
    Picture(form, QStringLiteral("academy_assign_refused"));

    // An administrator again: stored as built.
    SetTavrelAdmin(user, true);
    // The refused request has to be finished for the page before the button is pressed a second
    // time.
    ASSERT_TRUE(WaitFor([&] { return JsText(form, QStringLiteral("String(TvAcademy.state.busy)")) == "false"; }));
    ASSERT_TRUE(ClickButton(form, QStringLiteral("Assign 3 lessons")));
    ASSERT_TRUE(WaitFor([&] { return NoticeText(form) == "\"Running Tavrel for the firm\" assigned."; })) << NoticeText(form).toStdString();
    EXPECT_TRUE(WaitFor([&] { return !content().contains("1 \u00B7 Lessons") && content().contains("Running Tavrel for the firm"); }));
    const QJsonObject state = AcademyFirmState();
    QJsonObject stored;
    // Counted and not just found: a refused click that had been stored after all would give two
    // assignments of the same name.
    int made = 0;
    for (const QJsonValue &a : state.value("assignments").toArray()) {
        if (a.toObject().value("title").toString() == "Running Tavrel for the firm") {
            stored = a.toObject();
            ++made;
        }
    }
    ASSERT_EQ(made, 1) << "the refused click stored nothing, the second stored one";
    EXPECT_EQ(stored.value("lesson_ids").toArray(), (QJsonArray{"a1.1", "a1.2", "a1.3"}));
    // An assignment for everyone is stored without a list of members, so that it is not tied to
    // the people who have a seat today.
    EXPECT_TRUE(stored.value("member_ids").isNull() || stored.value("member_ids").isUndefined()) << "everyone";
    EXPECT_EQ(stored.value("due_on").toString(), due);
    Picture(form, QStringLiteral("academy_assigned"));
    // The workers are joined first, so none is still under way when the Academy's settings go back
    // to the program's own.
    JoinAcademyWorkersForTests();
    SetAcademySettingsForTests(std::nullopt);
}

// The other Team Academy actions clicked in the page and carried by the program's relay to
// tavrel-cloud's Academy: someone who is no administrator of the firm sees the administrators'
// card; an administrator demoted while the tab is open has every action refused and nothing
// stored; as an administrator each is stored as clicked and the page shows it after its reload.
TEST_F(WebDashboardXvfb, TeamAcademyActionsFromThePageAreRefusedOrStored)
{
    const QString base = BridgeConfig().BaseURL;
    SetAcademySettingsForTests(TAcademySettings{base + "/api/fn/academy-app", base + "/functions/v1/academy-app", base + "/academy/", 1000, 1500});
    Control(QStringLiteral("/__test/academy"), {{"seed", true}, {"claimable", 2}});   // Dana and Marco invited, one assignment
    const QString user = CurrentAcademyIdentity().User;
    // Both users need a row at the cloud, as the team list is built from the firm's users. The
    // second one has no seat yet and is the one to be invited below.
    SetTavrelAdmin(user, false);
    SetTavrelAdmin(QStringLiteral("bo.chen"), false, QStringLiteral("2"));
    WireWebDashboardLinks();   // the program's own relay
    TfWebDashboard *form = Open();
    ASSERT_TRUE(form);
    const auto content = [form] { return JsText(form, QStringLiteral("document.getElementById('content').textContent")); };
    const auto page = [form](const QString &expr) { return JsText(form, expr); };

    // Not an administrator: the service refuses the team list, the page says who it is for.
    Js(form, QStringLiteral("document.querySelectorAll('.tab')[5].click(); ''"));
    ASSERT_TRUE(WaitFor([&] { return content().contains("For Tavrel administrators"); })) << content().toStdString();
    EXPECT_TRUE(content().contains("Only the firm's Tavrel administrators can manage the Academy team.")) << content().toStdString();
    EXPECT_FALSE(content().contains("Try again"));
    EXPECT_FALSE(content().contains("dana.whitfield")) << "no member's address reaches someone who is no administrator";
    Picture(form, QStringLiteral("academy_not_admin"));

    SetTavrelAdmin(user, true);
    Js(form, QStringLiteral("TvAcademy.state.error = null; TvAcademy.reload(false); ''"));
    // Waits for the second user as well as the heading, since the first case types into that
    // user's row.
    ASSERT_TRUE(WaitFor([&] { return content().contains("Assigned lessons") && content().contains("bo.chen"); })) << content().toStdString();

    // The service's own sentence. The refused pass compares the page's notice with it word for
    // word, so the page may not reword or shorten it.
    const QString refusal = QStringLiteral("Only the firm's Tavrel administrators can manage the Academy team.");
    const QString section = QStringLiteral("From statement to QuickBooks");
    // An expression that finds a table row by its text or by what is typed in its fields. The
    // placeholder takes a quoted JavaScript string, and the checks append what they want to read,
    // such as .textContent.
    const QString row = QStringLiteral("Array.from(document.querySelectorAll('tr')).find(r => (r.textContent + ' ' + "
                                       "Array.from(r.querySelectorAll('input')).map(i => i.value).join(' ')).includes(%1))");
    // The order of the cases matters in the second pass: the invited member is removed and then
    // invited back, and the second user, invited in the first case, is removed near the end.
    const struct
    {
        const char *action;
        QList<TAcademyStep> steps;
        bool againOnly;   // needs a change the refused pass did not make
        QString done;
        // Checks what the service holds after the action, while the next member checks what the
        // page displays. An action has to pass both.
        std::function<void(const QJsonObject &)> stored;
        std::function<void()> shown;
    } cases[] = {
        {"invite",
         {{"tr", "bo.chen", "", "bo.chen@brightledger.com"}, {"tr", "bo.chen", "Invite"}},
         false,
         "Invite sent to Bo Chen.",
         [](const QJsonObject &state) {
             // The service keeps the user's name in capitals while the page shows it in small
             // letters, hence the different spelling here. The display name is derived from the
             // user name, with the dot read as a space.
             const QJsonObject bo = AcademyMember(state, "tv_username", "BO.CHEN");
             EXPECT_EQ(bo.value("email").toString(), "bo.chen@brightledger.com");
             EXPECT_EQ(bo.value("name").toString(), "Bo Chen");
             EXPECT_EQ(bo.value("role").toString(), "user");
             EXPECT_EQ(bo.value("status").toString(), "invited");
         },
         [&] {
             const QString text = page(row.arg("'bo.chen'") + ".textContent");
             EXPECT_TRUE(text.contains("Invited")) << text.toStdString();
             // The page shows just the first letter of the address before the domain, also to an
             // administrator.
             EXPECT_TRUE(text.contains("waiting for b***@brightledger.com")) << text.toStdString();
         }},
        {"resend",
         {{"tr", "Dana Whitfield", "\u22EF"}, {"tr", "Dana Whitfield", "Resend invite"}},
         false,
         "Invite sent again to Dana Whitfield.",
         [](const QJsonObject &state) { EXPECT_EQ(AcademyMember(state, "name", "Dana Whitfield").value("invites_sent").toInt(), 2); },
         [&] {
             EXPECT_EQ(page("String(document.querySelectorAll('.menu').length)"), "0") << "the menu closed";
             EXPECT_TRUE(page(row.arg("'Dana Whitfield'") + ".textContent").contains("Invited"));
         }},
        {"set_role",
         {{"tr", "Dana Whitfield", "\u22EF"}, {"tr", "Dana Whitfield", "Make admin"}},
         false,
         "Dana Whitfield is now an Academy admin.",
         [](const QJsonObject &state) { EXPECT_EQ(AcademyMember(state, "name", "Dana Whitfield").value("role").toString(), "admin"); },
         [&] {
             // A row without a tag gives an empty text here, so a missing mark shows up as a
             // failed comparison and not as a script error.
             EXPECT_EQ(page(row.arg("'Dana Whitfield'") + ".querySelector('.tag') ? " + row.arg("'Dana Whitfield'") + ".querySelector('.tag').textContent : ''"),
                       "admin");
         }},
        {"remove",
         {{"tr", "Marco Ruiz", "\u22EF"}, {"tr", "Marco Ruiz", "Remove from Academy"}, {".overlay", "Remove Marco Ruiz from the Academy?", "Remove"}},
         false,
         "Marco Ruiz was removed from the Academy.",
         [](const QJsonObject &state) { EXPECT_EQ(AcademyMember(state, "name", "Marco Ruiz").value("status").toString(), "removed"); },
         [&] {
             // The removed member is not one of the firm's users, so the row is looked up by the
             // address it keeps in its input field.
             const QString text = page(row.arg("'marco.ruiz@brightledger.com'") + ".textContent");
             EXPECT_TRUE(text.contains("Removed")) << text.toStdString();
             EXPECT_TRUE(text.contains("Not on Tavrel")) << text.toStdString();
         }},
        {"invite",   // the removed person again, from the address the row keeps
         {{"tr", "marco.ruiz@brightledger.com", "Invite"}},
         true,
         "Invite sent to Marco Ruiz.",
         [](const QJsonObject &state) {
             // Invites are matched by address, so inviting a removed member must revive the old
             // entry. Its invites_sent goes from 1 to 2, which a new entry could not show.
             int marcos = 0;
             for (const QJsonValue &m : state.value("members").toArray())
                 marcos += m.toObject().value("email").toString() == "marco.ruiz@brightledger.com" ? 1 : 0;
             EXPECT_EQ(marcos, 1) << "the removed member is invited back, not copied";
             EXPECT_EQ(AcademyMember(state, "name", "Marco Ruiz").value("status").toString(), "invited");
             EXPECT_EQ(AcademyMember(state, "name", "Marco Ruiz").value("invites_sent").toInt(), 2);
         },
         [&] {
             EXPECT_FALSE(content().contains("Removed")) << content().toStdString();
             EXPECT_TRUE(page(row.arg("'Marco Ruiz'") + ".textContent").contains("Invited"));
         }},
        {"remove",   // a Tavrel user: their one row says so
         {{"tr", "bo.chen", "\u22EF"}, {"tr", "bo.chen", "Remove from Academy"}, {".overlay", "Remove Bo Chen from the Academy?", "Remove"}},
         true,
         "Bo Chen was removed from the Academy.",
         [](const QJsonObject &state) { EXPECT_EQ(AcademyMember(state, "tv_username", "BO.CHEN").value("status").toString(), "removed"); },
         [&] {
             // A removed user could appear twice, as a firm user and as a former member. One
             // matching row shows that the page has joined them.
             EXPECT_EQ(page("String(Array.from(document.querySelectorAll('tr')).filter(r => (r.textContent + ' ' + Array.from(r.querySelectorAll('input'))"
                            ".map(i => i.value).join(' ')).includes('bo.chen')).length)"),
                       "1");
             const QString text = page(row.arg("'bo.chen'") + ".textContent");
             EXPECT_TRUE(text.contains("Removed")) << text.toStdString();
         }},
        {"unassign",
         {{".assignment", section, "Remove"}, {".overlay", "Remove \"" + section + "\"?", "Remove"}},
         false,
         "Assignment removed.",
         [](const QJsonObject &state) { EXPECT_TRUE(state.value("assignments").toArray().isEmpty()); },
         [&] {
             EXPECT_TRUE(content().contains("Nothing assigned yet.")) << content().toStdString();
             EXPECT_FALSE(content().contains(section + " Due"));
         }},
    };
    // Clears the last notice, runs the steps as a user would, and waits for the action's notice and
    // for the tab to be idle again (the reload after a success included).
    const auto perform = [&](const auto &c, const QString &notice) {
        // The refusals all read the same, so a notice left from the case before would satisfy the
        // wait below at once.
        Js(form, QStringLiteral("TvAcademy.state.notice = null; TvAcademy.draw(); ''"));
        // Each step is tried until its element is there, because the menu and the confirmation
        // appear only after the step before. RunStep acts just when it answers true, which ends
        // the wait, so a step is done once.
        for (const TAcademyStep &step : c.steps)
            EXPECT_TRUE(WaitFor([&] { return RunStep(form, step); })) << c.action << ": " << step.scope.toStdString() << " / " << step.button.toStdString();
        EXPECT_TRUE(WaitFor([&] { return NoticeText(form) == notice; })) << c.action << ": " << NoticeText(form).toStdString();
        // A success is followed by a reload of the team. Checking the page or starting the next
        // case before that is over would work on the old list.
        EXPECT_TRUE(WaitFor([&] { return page("String(TvAcademy.state.busy || TvAcademy.state.loading)") == "false"; })) << c.action;
    };

    // Demoted while the tab is open: every action refused, nothing stored.
    SetTavrelAdmin(user, false);
    // Taken after the demotion and compared whole after each refused action, so any change to
    // members, invites or assignments is noticed, not just the one the action aimed at.
    const QJsonObject before = AcademyFirmState();
    for (const auto &c : cases) {
        // These cases start from a row that an earlier successful action leaves behind. In the
        // refused pass nothing changes, so their buttons would never appear.
        if (c.againOnly)
            continue;
        perform(c, refusal);
        EXPECT_EQ(AcademyFirmState(), before) << c.action;
    }
    Picture(form, QStringLiteral("academy_action_refused"));

    // An administrator again: each action stored and shown.
    SetTavrelAdmin(user, true);
    for (const auto &c : cases) {
        perform(c, c.done);
        // The service is asked first, then the page, both after perform has seen the tab idle
        // again.
        c.stored(AcademyFirmState());
        c.shown();
    }
    Picture(form, QStringLiteral("academy_actions_done"));
    JoinAcademyWorkersForTests();
    SetAcademySettingsForTests(std::nullopt);
}

} // namespace
