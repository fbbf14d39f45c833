#pragma once

// The whole program on the stand-ins, as a user meets it: the program's own wiring and its own
// start (the data module against tavrel-cloud's demo firm, QuickBooks Desktop on tavrel-qbd, Online
// on tavrel-qbo, uploads over the cloud's FTP side), and in place of the program's message loop a
// journey: steps that wait for what the user would see (a window up, a card, a grid filled) and
// then act on it as the user would, with the mouse on the real windows' buttons and menus. A step
// that waits longer than its deadline fails the journey with what it was waiting for.
//
// Steps run from a timer, so they also run inside the modal windows and cards the program opens
// (the review is modal over the Processing Center); the program's own wait loop holds the timer back
// while it waits for a call, so a step never acts in the middle of one.

#include "uMain.h"
#include "app/uProgramStart.h"
#include "app/uProgramWiring.h"
#include "services/uTavrelApplication.h"

#include "bridge/uBridgeClient.h"
#include "platform/uFolders.h"
#include "platform/uHttpClient.h"
#include "ui/uCardTestHook.h"

#include "DemoFirm.h"
#include "StandinProcess.h"
#include "UploadSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>

#include <gtest/gtest.h>

namespace journey {

// One step: what the user waits to see, and what they do then.
struct TStep
{
    QString Waits;                   // in words, for the failure text
    std::function<bool()> Ready;     // true once the user can act
    std::function<void()> Act;       // may open modal windows; the journey goes on inside them
    int DeadlineMs = 60000;
};

// The stand-ins and the program's folders of one journey.
class ProgramJourney : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Cloud.start()) << Cloud.errorText().toStdString();
        ASSERT_TRUE(Qbd.start()) << Qbd.errorText().toStdString();
        ASSERT_TRUE(Qbo.start()) << Qbo.errorText().toStdString();
        QFile demo(QDir(Cloud.dataDir()).filePath(QStringLiteral("demo-firm.json")));
        ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
        Firm = QJsonDocument::fromJson(demo.readAll()).object();

        OverrideFolderForTests(TFolder::Program, Program.path());
        OverrideFolderForTests(TFolder::RoamingAppData, Roaming.path());
        OverrideFolderForTests(TFolder::LocalAppData, Local.path());
        OverrideFolderForTests(TFolder::Cache, Local.filePath(QStringLiteral("cache")));
        OverrideFolderForTests(TFolder::DefaultDataRoot, Local.filePath(QStringLiteral("root")));
        DataDir = QDir(Roaming.path()).filePath(QStringLiteral("Tavrel"));
        QDir().mkpath(DataDir);
        ASSERT_NO_FATAL_FAILURE(WriteSettings());
        WorkingDir = QDir::currentPath();

        // The journey's own view of the firm on the service (its rows and test controls).
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(&Cloud, Firm));
    }

    void TearDown() override
    {
        SetCardAnswerHook(nullptr);
        for (QWidget *window : QApplication::topLevelWidgets())
            window->hide();
        ProgramStartHooks() = TProgramStartHooks();
        ResetFolderOverrides();
        ResetBridgeForTests();
        QDir::setCurrent(WorkingDir);
    }

    QString Key() const { return Firm.value(QStringLiteral("key")).toString(); }
    QString Partner() const { return Firm.value(QStringLiteral("partner")).toString(); }

    // The settings scripts/run writes for the stand-ins: the upload logins of the cloud's FTP side,
    // the service, this workstation and both QuickBooks.
    void WriteSettings()
    {
        const QString ini = QDir(DataDir).filePath(QStringLiteral("tavrel.ini"));
        ASSERT_TRUE(WriteUploadSettings(Cloud, ini,
                                        {QStringLiteral("StandardUser=Bank-Processor-V1"), QStringLiteral("AdvancedUser=Bank-Processor-V2"),
                                         QStringLiteral("[Bridge]"), QStringLiteral("BaseURL=") + Cloud.baseUrl(),
                                         QStringLiteral("ApiKey=") + Key(), QStringLiteral("[Workstation]"), QStringLiteral("Number=1"),
                                         QStringLiteral("[QuickBooks]"), QStringLiteral("DesktopAddress=") + Qbd.baseUrl(),
                                         QStringLiteral("OnlineAddress=") + Qbo.baseUrl()}))
            << Cloud.startOutput().toStdString();
        QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        Write(QDir(DataDir).filePath(QStringLiteral("identification.ini")),
              QStringLiteral("[Identification]\nRegistration_ID=%1\n").arg(Partner()));
    }

    static void Write(const QString &path, const QString &text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    // A statement file of the send window's CSV template in the journey's own folder.
    QString CsvStatement(const QString &name, const QStringList &lines)
    {
        const QString path = Files.filePath(name);
        Write(path, QStringLiteral("Date,Amount,Description\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        return path;
    }

    // --- the service and the stand-ins as the journey checks them -------------------------------------

    QJsonArray FirmRows(const QString &resource) const { return ::FirmRows(Partner(), resource); }
    void ClearFirmRows(const QString &resource) const { ::ClearFirmRows(Partner(), resource); }
    // The transactions the QuickBooks Desktop stand-in holds, of every company file.
    QJsonArray QbdTransactions() const
    {
        THttpClient http;
        THttpRequest r;
        r.Verb = "GET";
        r.Url = Qbd.baseUrl() + QStringLiteral("/__test/qbd/transactions");
        return QJsonDocument::fromJson(http.Send(r).Body).array();
    }

    // --- the journey ----------------------------------------------------------------------------------

    // Runs the program's start with the steps in place of its message loop; the steps run in order,
    // each once it is ready. Answers after the last step ran, a step missed its deadline, or the
    // whole journey ran out of time; Failure then says what was awaited.
    void RunProgram(std::vector<TStep> steps, int journeyMs = 240000)
    {
        int argc = 1;
        char name[7] = "tavrel";
        char *argv[2] = {name, nullptr};
        std::unique_ptr<TTavrelApplication> app;   // never made: the test's application is in place
        WireProgram(argc, argv, app);
        ProgramStartHooks().AcquireSingleInstance = [] { return true; };
        ProgramStartHooks().EnsureDesktopUser = [] { return false; };
        ProgramStartHooks().HasUpdateSwitch = [] { return false; };
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Title;
            qInfo("journey: card \"%s\" [%s]", qPrintable(card.Title), qPrintable(card.Key));
            if (AnswerCard) {
                if (const std::optional<int> answer = AnswerCard(card))
                    return answer;
            }
            return 1;
        });
        // The program's own message loop runs the journey: it shows the main form as the program does,
        // and the journey ends it when the last step ran or a step waited in vain.
        const std::function<int()> programLoop = ProgramStartHooks().RunMessageLoop;
        ASSERT_TRUE(programLoop);
        std::size_t next = 0;
        bool failed = false;
        QElapsedTimer since;
        QElapsedTimer whole;
        std::atomic<int> stepAt{0};   // read by the watchdog below
        QTimer tick;
        tick.setInterval(25);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (failed) {
                // What the failed step left open closes, down to the program's own loop.
                if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
                else
                    EndProgram();
                return;
            }
            if (next >= steps.size()) {
                EndProgram();
                return;
            }
            const TStep &step = steps[next];
            if (!step.Ready()) {
                if (since.elapsed() > step.DeadlineMs || whole.elapsed() > journeyMs) {
                    Failure = QStringLiteral("step %1 waited in vain for %2; cards: %3")
                                  .arg(next + 1)
                                  .arg(step.Waits, Cards.join(QStringLiteral(" | ")));
                    failed = true;
                }
                return;
            }
            Done << step.Waits;
            qInfo("journey: step %d, %s", int(next) + 1, qPrintable(step.Waits));
            // The step acts from an event of its own: a modal window it opens runs this timer
            // inside it, and the next step waits there for what it needs.
            QTimer::singleShot(0, step.Act);
            ++next;
            stepAt = int(next);
            since.restart();
        });
        // A program stuck where no timer runs (a wait that never ends) fails the journey too: a
        // watchdog thread names the step it was at and ends the test program.
        std::mutex watchLock;
        std::condition_variable watchWake;
        bool over = false;
        QStringList waits;
        for (const TStep &step : steps)
            waits << step.Waits;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(watchLock);
            if (watchWake.wait_for(lock, std::chrono::milliseconds(journeyMs + 60000), [&] { return over; }))
                return;
            const int at = stepAt.load();
            std::fprintf(stderr, "journey: the program stopped answering at step %d (%s)\n", at + 1,
                         at < waits.size() ? qPrintable(waits.at(at)) : "the end");
            std::fflush(stderr);
            std::_Exit(3);
        });
        ProgramStartHooks().RunMessageLoop = [&] {
            since.start();
            whole.start();
            tick.start();
            const int code = programLoop();
            tick.stop();
            return code;
        };
        RunProgramStart();
        EndProgramModules();   // as the program's main does when its start returns
        {
            std::lock_guard<std::mutex> lock(watchLock);
            over = true;
        }
        watchWake.notify_all();
        watchdog.join();
    }

    // The user ends the program as the dock's Exit does: the main window closes (its closing steps
    // join the program's threads) and the program's loop ends.
    void EndProgram()
    {
        if (Ending)
            return;
        Ending = true;
        if (fTavrel)
            fTavrel->close();
        QCoreApplication::exit(0);
    }

    // --- what the user does ---------------------------------------------------------------------------

    // A real click in the middle of a button (enabled and on screen).
    static void Click(QAbstractButton *button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }
    static bool Showing(const QWidget *widget) { return widget && widget->isVisible() && widget->isEnabled(); }

    StandinProcess Cloud{QStringLiteral("tavrel-cloud"), {QStringLiteral("--seed-demo"), QStringLiteral("--ftp-port"), QStringLiteral("0")}};
    // Blue Fern Cafe's company file is open, as in scripts/run.
    StandinProcess Qbd{QStringLiteral("tavrel-qbd"),
                       {QStringLiteral("--seed-demo"), QStringLiteral("--company-file"), QStringLiteral("/srv/quickbooks/BlueFernCafe.QBW")}};
    StandinProcess Qbo{QStringLiteral("tavrel-qbo"), {QStringLiteral("--seed-demo")}};
    QJsonObject Firm;
    QTemporaryDir Program;
    QTemporaryDir Roaming;
    QTemporaryDir Local;
    QTemporaryDir Files;
    QString DataDir;
    QString WorkingDir;
    QStringList Cards;       // every card's title, in order
    QStringList Done;        // every step that ran
    QString Failure;         // set when a step waited in vain
    bool Ending = false;
    // Answers a card the journey cares about (nullopt: the card's first answer).
    std::function<std::optional<int>(const TCardShowing &)> AnswerCard;
};

} // namespace journey
