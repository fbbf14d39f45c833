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
#include "intake/uSendFiles.h"
#include "processing/uDashboard.h"
#include "review_ui/uReviewTransactions.h"
#include "shell/uDock.h"
#include "platform/uCurrency.h"
#include "platform/uFolders.h"
#include "platform/uHttpClient.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"

#include "DemoFirm.h"
#include "StandinProcess.h"
#include "UploadSettings.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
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
    QString FirmName() const { return Firm.value(QStringLiteral("name")).toString(); }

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
              QStringLiteral("[Identification]\nRegistration_ID=%1\nName=%2\n").arg(Partner(), FirmName()));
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

    // A statement file of the demo's PDF layout (the cloud stand-in writes it, as it writes the demo's
    // own): "Bank:", "Account:", "Period:" and balance lines, then one "MM/DD/YYYY DESCRIPTION
    // AMOUNT" line per transaction.
    QString PdfStatement(const QString &name, const QStringList &lines)
    {
        const QString path = Files.filePath(name);
        QJsonArray text;
        for (const QString &line : lines)
            text << line;
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/demo-pdf"),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"path", path}, {"lines", text}}).toJson(QJsonDocument::Compact)));
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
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

    // --- the main road's first stations ---------------------------------------------------------------

    // The steps from the dock to the review of one statement file: the dock opens the send window, the
    // user clicks the client's row, drops the file on the list and sends; the Processing Center's Send
    // to Cloud (Continue) opens the review, and the last step waits for it to show the statement's
    // lines (review holds it then) and does nothing: the journey's own steps follow. Without
    // advancedRead the user unticks the Processing Center's Advanced Read Mode before the send.
    static std::vector<TStep> StepsToReview(const QString &client, const QString &file, QPointer<TfReviewTransactions> &review,
                                            bool advancedRead = true)
    {
        return {
            {QStringLiteral("the dock"), [] { return fTavrel && fTavrel->AdvSmoothDock1->isVisible(); },
             [] { ClickDockTile(DockSendFiles); }},
            {QStringLiteral("the send window with the client"), [client] { return Showing(fSendFiles) && RowWith(fSendFiles->Grid_Quickbooks, client) >= 0; },
             [client, file] {
                 const QModelIndex cell = CellWith(fSendFiles->Grid_Quickbooks, client);
                 ClickRow(fSendFiles->Grid_Quickbooks, cell.row(), cell.column());
                 fSendFiles->DropFiles({file});
             }},
            {QStringLiteral("the file in the send list"),
             [] { return fSendFiles->ListedFiles().size() == 1 && fSendFiles->ClientChosen(); },
             [] { Click(fSendFiles->bSend); }},
            {QStringLiteral("the Processing Center"), [] { return Showing(fDashboard) && !fSendFiles->isVisible(); },
             [advancedRead] {
                 if (fDashboard->Chk_Beta->isChecked() != advancedRead)
                     Click(fDashboard->Chk_Beta);
                 ASSERT_EQ(fDashboard->Chk_Beta->isChecked(), advancedRead);
                 Click(fDashboard->bSend2Server2);
             }},
            {QStringLiteral("the review with the statement's lines"),
             [&review] {
                 review = fReviewTransactions.data();
                 return review && review->isVisible() && review->FLoadedThisOpen && !review->FOpenHeld
                        && QApplication::activeModalWidget() == review;
             },
             [] {}},
        };
    }

    // The step after the review's Continue: the send ends and no card or window is left open.
    static TStep StepSendEnds()
    {
        return {QStringLiteral("the send to end"),
                [] { return Showing(fDashboard) && !fDashboard->SendRunning() && !QApplication::activeModalWidget(); }, [] {}};
    }

    // The lines of the open company's transactions on the QuickBooks Desktop stand-in, as "date amount
    // memo" texts, sorted (a deposit's lines are money in; a check's and a charge's money out).
    QStringList QbdPostedLines() const
    {
        QStringList lines;
        for (const QJsonValue &value : QbdTransactions()) {
            const QJsonObject txn = value.toObject();
            for (const QJsonValue &line : txn.value(QStringLiteral("lines")).toArray()) {
                const QJsonObject l = line.toObject();
                Currency amount = Currency::FromText(l.value(QStringLiteral("amount")).toString());
                if (txn.value(QStringLiteral("kind")).toString().compare(QLatin1String("deposit"), Qt::CaseInsensitive) != 0)
                    amount = -amount;
                lines << QStringLiteral("%1 %2 %3").arg(txn.value(QStringLiteral("date")).toString(), amount.ToString(),
                                                     l.value(QStringLiteral("memo")).toString());
            }
        }
        lines.sort();
        return lines;
    }
    // The QuickBooks account each posted line went to, as "memo: account", sorted.
    QStringList QbdPostedAccounts() const
    {
        QStringList lines;
        for (const QJsonValue &value : QbdTransactions())
            for (const QJsonValue &line : value.toObject().value(QStringLiteral("lines")).toArray())
                lines << line.toObject().value(QStringLiteral("memo")).toString() + QStringLiteral(": ")
                             + line.toObject().value(QStringLiteral("account")).toString();
        lines.sort();
        return lines;
    }
    // The service's id of the firm's client of that name (0 when there is none).
    qint64 ClientId(const QString &client) const
    {
        for (const QJsonValue &row : FirmRows(QStringLiteral("TV_QUICKBOOKS")))
            if (row.toObject().value(QStringLiteral("CLIENT_NAME")).toString() == client)
                return row.toObject().value(QStringLiteral("ID")).toInteger();
        return 0;
    }
    // The firm's read statement (TASKS row) of that unique id; empty when the service holds none.
    QJsonObject TaskRow(const QString &uniqueId) const
    {
        for (const QJsonValue &row : FirmRows(QStringLiteral("TASKS")))
            if (row.toObject().value(QStringLiteral("UNIQUE_ID")).toString().trimmed() == uniqueId)
                return row.toObject();
        return {};
    }

    // The keyword rules of a client on the service, as "WORD: ACCOUNT", sorted.
    QStringList KeywordRules(const QString &client) const
    {
        QStringList rules;
        const qint64 id = ClientId(client);
        for (const char *table : {"TV_RULES", "TV_DEPOSIT_RULES", "TV_DEBIT_RULES"})
            for (const QJsonValue &row : FirmRows(QString::fromLatin1(table)))
                if (row.toObject().value(QStringLiteral("CLIENT_ID")).toVariant().toLongLong() == id)
                    rules << row.toObject().value(QStringLiteral("WORD")).toString() + QStringLiteral(": ")
                                 + row.toObject().value(QStringLiteral("ACCOUNT")).toString();
        rules.sort();
        return rules;
    }

    // The user sends the review's lines (Continue), and the send ends with no window left over it.
    static std::vector<TStep> StepsToSend(QPointer<TfReviewTransactions> &review)
    {
        return {
            {QStringLiteral("the user sends the lines"), [] { return true; }, [&review] { Click(review->B_Continue); }},
            {QStringLiteral("the send to end"),
             [] { return Showing(fDashboard) && !fDashboard->SendRunning() && !QApplication::activeModalWidget(); }, [] {}},
        };
    }

    // The review's "Ready to send?" as a user answers it: each showing of a review asks once by itself
    // and the user looks at the lines first ("Review transactions"); the review's Continue then sends
    // without asking again, and a close that still asks sends ("Send to QuickBooks"). Nothing for any
    // other card.
    std::optional<int> LookFirstThenSend(const TCardShowing &card)
    {
        if (card.Title != QLatin1String("Ready to send?"))
            return std::nullopt;
        ++ReadyAsked;
        return fReviewTransactions && fReviewTransactions->FReviewChosen ? 102 : 101;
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
            if (ShowCardsOf.contains(card.Title))
                return std::nullopt;   // on screen, for the steps to answer with the mouse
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
        QPointer<QWidget> closing;   // the modal window the failed journey asked to close
        QElapsedTimer since;
        QElapsedTimer whole;
        std::atomic<int> stepAt{0};   // read by the watchdog below
        QTimer tick;
        tick.setInterval(25);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (failed) {
                // What the failed step left open closes, down to the program's own loop. A window
                // asked once that refuses (its close checks answered with a card) is hidden: asking
                // it again on every tick would only bring its card back without end.
                if (QWidget *modal = QApplication::activeModalWidget()) {
                    if (modal == closing)
                        modal->hide();
                    else
                        modal->close();
                    closing = modal;
                } else {
                    EndProgram();
                }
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

    // The dock's tile of a screen, clicked where it is painted.
    static void ClickDockTile(int index)
    {
        TDesktopDock *dock = fTavrel->AdvSmoothDock1;
        QTest::mouseClick(dock, Qt::LeftButton, Qt::NoModifier, dock->ItemRect(index).center());
    }

    // The first cell of a grid that reads text (invalid when none does), and its row (-1 then).
    static QModelIndex CellWith(const QAbstractItemView *grid, const QString &text)
    {
        const QAbstractItemModel *model = grid ? grid->model() : nullptr;
        for (int row = 0; model && row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column)
                if (model->index(row, column).data().toString().trimmed() == text)
                    return model->index(row, column);
        return {};
    }
    static int RowWith(const QAbstractItemView *grid, const QString &text) { return CellWith(grid, text).row(); }
    // The column of the review's grid under the Description heading.
    static int DescriptionColumn()
    {
        const QAbstractItemModel *model = fReviewTransactions->Grid_Quickbooks->model();
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->headerData(column, Qt::Horizontal).toString() == QLatin1String("Description"))
                return column;
        return 1;
    }
    static QPoint CellCenter(const QAbstractItemView *grid, int row, int column)
    {
        return grid->visualRect(grid->model()->index(row, column)).center();
    }
    // A click in the middle of a row's cell.
    static void ClickRow(QAbstractItemView *grid, int row, int column = 0)
    {
        ASSERT_GE(row, 0);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, CellCenter(grid, row, column));
    }
    // A right click on a row's cell: the context menu request the click makes.
    static void RightClickRow(QAbstractItemView *grid, int row, int column = 0)
    {
        ASSERT_GE(row, 0);
        const QPoint at = CellCenter(grid, row, column);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
    }
    // The item of the menu that is open whose text, without the mnemonic marks, starts with text
    // (an item of two lines by its first); nullptr when no menu is open or it has no such item.
    static QAction *OpenMenuItem(const QString &text)
    {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return nullptr;
        for (QAction *action : menu->actions())
            if (action->isVisible() && QString(action->text()).remove(QLatin1Char('&')).startsWith(text))
                return action;
        return nullptr;
    }
    // A click on that item of the open menu, where it is drawn.
    static void ClickMenuItem(const QString &text)
    {
        QAction *action = OpenMenuItem(text);
        ASSERT_NE(action, nullptr) << text.toStdString();
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        const QPoint at = menu->actionGeometry(action).center();
        QTest::mouseMove(menu, at);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
    }
    // A click on a tab of a tab widget.
    static void ClickTab(QTabWidget *tabs, int index)
    {
        QTabBar *bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    }

    // A real click in the middle of a button (enabled and on screen).
    static void Click(QAbstractButton *button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }
    static bool Showing(const QWidget *widget) { return widget && widget->isVisible() && widget->isEnabled(); }

    StandinProcess Cloud{QStringLiteral("tavrel-cloud"), {QStringLiteral("--seed-demo"), QStringLiteral("--ftp-port"), QStringLiteral("0")}};
    // Blue Fern Cafe's company file is open, as in scripts/run; on a real X server QuickBooks shows
    // its window too, which the program looks for before it sends.
    static QStringList QbdArgs()
    {
        QStringList args{QStringLiteral("--seed-demo"), QStringLiteral("--company-file"), QStringLiteral("/srv/quickbooks/BlueFernCafe.QBW")};
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            args << QStringLiteral("--windows");
        return args;
    }
    StandinProcess Qbd{QStringLiteral("tavrel-qbd"), QbdArgs()};
    StandinProcess Qbo{QStringLiteral("tavrel-qbo"), {QStringLiteral("--seed-demo")}};
    QJsonObject Firm;
    QTemporaryDir Program;
    QTemporaryDir Roaming;
    QTemporaryDir Local;
    QTemporaryDir Files;
    QString DataDir;
    QString WorkingDir;
    QStringList Cards;       // every card's title, in order
    int ReadyAsked = 0;      // how often "Ready to send?" was asked
    QStringList Done;        // every step that ran
    QString Failure;         // set when a step waited in vain
    bool Ending = false;
    // Answers a card the journey cares about (nullopt: the card's first answer).
    std::function<std::optional<int>(const TCardShowing &)> AnswerCard;
    // Cards of these titles are shown as the user sees them, modally, and wait for the steps' clicks.
    QStringList ShowCardsOf;
};

} // namespace journey
