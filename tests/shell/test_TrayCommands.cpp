// The tray commands against the stand-ins: delete all pending statements (what reaches the service,
// which files go, the keep and review cases, a failing delete), the release of QuickBooks, and the
// force-quit's texts.
#include "shell/uTrayCommands.h"

#include "ShellCloud.h"

#include "shell/uMain.h"
#include "services/uShutdown.h"
#include "app/uStartupFlow.h"
#include "services/uTavrelApplication.h"
#include "shell/uWindowGuard.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uPostingMarker.h"
#include "platform/uMemTable.h"
#include "data/uPostingGuard.h"
#include "data/uWorkState.h"
#include "platform/qbd/uQBAccount.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "platform/uIniFile.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uCommunication.h"

#include <QAction>
#include <QMenu>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace shellcloud;

namespace {

// The two counts differ on purpose of the checks: Expected() writes one line per row, so a run
// that mixed up the two tables would not match its list.
constexpr int kQueueRows = 2;   // send-queue rows of this workstation, not sent yet
// The tasks get client ids 40 to 42 and unique ids U-40 to U-42. LeaveMarkersAndStateFiles builds
// its file names from the same numbers, so a change here moves both together.
constexpr int kTasks = 3;       // statement tasks in this workstation's Processing Center

// Each case starts with rows already on the service, a signed-in data module and a main form wired
// to the tray commands. The hooks count quits, flashes and Processing Center showings and answer
// cards, so a case runs one command and then compares counters, requests and files.
class DeleteAll : public CloudSuite
{
protected:
    void SetUp() override
    {
        CloudSuite::SetUp();
        // A fatal assertion in the base class leaves only the base's SetUp. Without this check the
        // lines below would go on with a cloud that may not have started.
        if (HasFatalFailure())
            return;
        ResetServerLogForTests();
        ResetShutdownForTests();
        ResetTrayCommandsForTests();
        ClearShellScreens();
        MainFormHooks() = {};
        // Quitting is counted here instead of carried out, so the checks after the command can
        // still run in this process.
        SetQuitApplicationForTests([this] { ++Quits; });
        // The same folder goes into the context of LeaveMarkersAndStateFiles. If the two differed,
        // the command would look for state files where none were laid.
        TrayHooks().StateDir = State.path();
        SetShellScreen(TShellScreen::ProcessingCenter, [this] { ++ProcessingCenterShown; });
        MainFormHooks().SendButtonFlash = [this] { ++Flashes; };
        // Answer is read when a card comes up, not when the hook is set, so a case can change it
        // after SetUp. Titles and label texts are kept apart, because a card has one title and may
        // have several labels.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Title;
            for (const TCardLabel *label : card.Window->findChildren<TCardLabel *>())
                CardTexts << label->Caption();
            return Answer;
        });

        const QString partner = QStringLiteral("?partner=") + kPartner;
        // The first arg() fills both places of %1 and the second fills %2, so the first row has
        // client "1", file "q1.pdf" and kPartner as its registration. The rows must exist before
        // the data module opens its views, or the counts asserted below would be zero.
        for (int i = 0; i < kQueueRows; ++i)
            BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_SEND_QUEUE") + partner,
                       QStringLiteral(R"({"REGISTRATION_ID":"%2","WORKSTATION":"1","CLIENT_ID":"%1","PDF_FILE":"q%1.pdf","SENT":false})")
                           .arg(i + 1)
                           .arg(kPartner));
        for (int i = 0; i < kTasks; ++i)
            BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TASKS") + partner,
                       QStringLiteral(R"({"WORKSTATION":1,"QUEUE":1,"CLIENT_ID":%1,"UNIQUE_ID":"U-%1"})").arg(40 + i));

        Data = std::make_unique<TDataModule1>();
        // Paths are built by plain joining, as in SetGuard, so the folder must end in a slash.
        // Without it "tavrel.ini" would be glued to the folder's own name and land beside it.
        Data->FDataDir = QDir(Folder.path()).absolutePath() + QLatin1Char('/');
        Data->Workstation = QStringLiteral("1");
        // The views as the start-up flow opens them for workstation 1.
        DataModule1 = Data.get();
        SignInWorkstation(nullptr, Data->Workstation);
        // The request lists and record counts in the cases are worked out from these numbers, so a
        // wrong start ends the case here and not in a confusing mismatch later.
        ASSERT_EQ(Data->Table_Send2Server->RecordCount(), kQueueRows);
        ASSERT_EQ(Data->Table_Queue->RecordCount(), kTasks);
        Form = CreateMainForm();
        SetTrayMenuCommands(TrayCommands());
        // Taken last, so that the posts above and the reads that opened the views fall at or below
        // this id and Exchanges() leaves them out. Set-up work added after this line would turn up
        // in the compared lists.
        Since = LastRequestId();
    }
    void TearDown() override
    {
        // The card hook, the quit function, the screens and the form's hooks hold lambdas that
        // capture this fixture. They are emptied here because the globals that keep them live on
        // after it.
        SetCardAnswerHook({});
        SetApplicationExceptionHandler(nullptr);
        // The form goes before the data module, so it is never left standing over freed data.
        FreeMainForm();
        Data.reset();
        MainFormHooks() = {};
        ClearShellScreens();
        SetQuitApplicationForTests({});
        ResetShutdownForTests();
        ResetTrayCommandsForTests();
        ResetBridgeForTests();
    }

    // The requests since SetUp: "METHOD resource [reason]".
    QStringList Exchanges() const
    {
        QStringList lines;
        for (const QJsonValue &value : Requests(*Cloud, QStringLiteral("/v1/data/*"))) {
            const QJsonObject request = value.toObject();
            // The id is a JSON number, read as a double and cut back to an integer. Ids up to
            // Since belong to the set-up.
            if (qint64(request.value(QStringLiteral("id")).toDouble()) <= Since)
                continue;
            // Splitting "/v1/data/TASKS/41" at the slashes gives an empty part, "v1", "data",
            // "TASKS" and "41". Part 3 is therefore the resource, and the row's key is left out of
            // the line.
            const QString path = request.value(QStringLiteral("path")).toString();
            QString line = request.value(QStringLiteral("method")).toString() + QLatin1Char(' ') + path.section('/', 3, 3);
            const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
            // HTTP header names have no case, so the name is searched for and not looked up by one
            // spelling. An empty reason adds nothing, which keeps such a line equal to one without
            // the header.
            for (auto it = headers.begin(); it != headers.end(); ++it)
                if (it.key().compare(QLatin1String("X-Withdraw-Reason"), Qt::CaseInsensitive) == 0
                    && !it.value().toString().isEmpty())
                    line += QLatin1Char(' ') + it.value().toString();
            lines << line;
        }
        return lines;
    }
    void SetGuard(bool on)
    {
        // The setting goes to the tavrel.ini in the data folder, and the cases write it before
        // they run the command.
        TIniFile ini(Data->FDataDir + QStringLiteral("tavrel.ini"));
        ini.WriteBool(QStringLiteral("Posting"), QStringLiteral("DuplicateGuard"), on);
    }
    // A marker and a state file per queued statement.
    QStringList LeaveMarkersAndStateFiles()
    {
        QStringList files;
        // Opening a QFile for writing does not create missing folders, so the markers could not be
        // written without this step.
        QDir().mkpath(Data->FDataDir + QStringLiteral("posting"));
        TStatementContext context;
        context.StateDir = State.path();
        // The folder and the user part of the names come from TWorkState, so the files match
        // whatever account runs the tests.
        const TWorkState state(context);
        for (int i = 0; i < kTasks; ++i) {
            files << PostingMarkerFile(Data->FDataDir, QStringLiteral("U-%1").arg(40 + i));
            files << state.GetStateDir() + QStringLiteral("tavrel_state_") + state.UserPart()
                         + QStringLiteral("_%1.txt").arg(40 + i);
        }
        // Another user's state file is not this user's to delete.
        files << state.GetStateDir() + QStringLiteral("tavrel_state_someoneelse_40.txt");
        // EXPECT is used and not ASSERT because gtest's fatal assertions return without a value
        // and cannot stand in a function that returns a list.
        for (const QString &path : files) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
            file.write("x\n");
        }
        // With three tasks the list has seven paths: a marker and a state file for each, then the
        // other user's file. The cases rely on that one being last.
        return files;
    }

    // Both folders are declared before Data, so they are destroyed after it, members going in
    // reverse order.
    QTemporaryDir Folder;
    QTemporaryDir State;
    std::unique_ptr<TDataModule1> Data;
    TfTavrel *Form = nullptr;
    qint64 Since = 0;
    int Quits = 0;
    int ProcessingCenterShown = 0;
    int Flashes = 0;
    int Answer = 6;   // "Delete all and close"
    QStringList Cards;
    QStringList CardTexts;   // every text of every card shown
};

// Builds the exact order a full run must show: queue rows first and without a reason, then the
// tasks with theirs, then four reads. For 2 rows and 3 tasks that is 9 lines. The reads do not
// grow with the counts.
QStringList Expected(int queueRows, int tasks)
{
    QStringList lines;
    for (int i = 0; i < queueRows; ++i)
        lines << QStringLiteral("DELETE TV_SEND_QUEUE");
    for (int i = 0; i < tasks; ++i)
        lines << QStringLiteral("DELETE TASKS deleted-all-pending");
    lines << QStringLiteral("GET TV_SEND_QUEUE") << QStringLiteral("GET TASKS") << QStringLiteral("GET TASKS")
          << QStringLiteral("GET TASKS");
    return lines;
}

} // namespace

TEST_F(DeleteAll, DeletesQueueRowsAndWithdrawsTasksThenEndsAndTakesTheFilesWithTheGuardOn)
{
    SetGuard(true);
    const QStringList files = LeaveMarkersAndStateFiles();
    // A window of its own: lines an earlier case left in one are not this run's.
    delete fCommunication();
    TfCommunication *activity = CreateCommunicationWindow(false);

    // This goes through the menu's action, while some other cases call DeleteAllClick directly.
    // Both ways must produce the same requests.
    Form->MenuItem(QStringLiteral("DeleteAll"))->trigger();

    EXPECT_EQ(Cards, QStringList{QStringLiteral("Pending transactions found")});
    EXPECT_EQ(Exchanges(), Expected(kQueueRows, kTasks));
    EXPECT_EQ(Data->Table_Queue->RecordCount(), 0);
    EXPECT_EQ(Quits, 1);
    // The reason must be gone once the command ends, or later deletes would carry it as well.
    EXPECT_TRUE(BridgeWithdrawReason().isEmpty());
    // Stops one short of the end, because the last path is the other user's file, which the next
    // check wants to find.
    for (int i = 0; i < files.size() - 1; ++i)
        EXPECT_FALSE(QFile::exists(files.at(i))) << files.at(i).toStdString();
    EXPECT_TRUE(QFile::exists(files.last()));
    const QStringList lines = activity->MemoCommunication()->Lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Closing connection with Quickbooks...")));
    // Taking everything from the first of these lines to the end also proves that nothing comes
    // between the two and nothing follows them. The closing line above is checked for presence
    // alone.
    EXPECT_EQ(lines.mid(lines.indexOf(QStringLiteral("Deleting pending tasks..."))),
              (QStringList{QStringLiteral("Deleting pending tasks..."), QStringLiteral("Tasks deleted.")}));
    delete activity;
}

// The requests are compared with the same list as in the case with the guard on, so the setting
// may decide about the local files and about nothing the service sees.
TEST_F(DeleteAll, WithTheGuardOffTheFilesStayAndEveryTaskIsStillWithdrawn)
{
    SetGuard(false);
    const QStringList files = LeaveMarkersAndStateFiles();
    Form->DeleteAllClick(nullptr);
    EXPECT_EQ(Exchanges(), Expected(kQueueRows, kTasks));
    for (const QString &path : files)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_EQ(Quits, 1);
}

TEST_F(DeleteAll, KeepChangesNothingAndTheReviewScreenIsNotAskedAgain)
{
    Answer = 2;   // "Keep my transactions"
    Form->DeleteAllClick(nullptr);
    // The card's words are the same whatever the queue holds (here tasks the service has not read).
    EXPECT_TRUE(CardTexts.contains(QStringLiteral("Statements were read but not sent to QuickBooks yet")))
        << CardTexts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Exchanges().isEmpty());
    EXPECT_EQ(Data->Table_Queue->RecordCount(), kTasks);
    EXPECT_EQ(ProcessingCenterShown, 1);
    EXPECT_EQ(Flashes, 1);
    EXPECT_EQ(Quits, 0);

    // Answer is still 2 here. Had the card come up again it would have kept the rows, so the
    // deletes prove that no question was asked. The first half sent no requests and did not quit,
    // which is why the full list and a count of 1 fit the second half alone.
    Cards.clear();
    MainFormHooks().ReviewShowing = [] { return true; };
    Form->DeleteAllClick(nullptr);
    EXPECT_TRUE(Cards.isEmpty());
    EXPECT_EQ(Exchanges(), Expected(kQueueRows, kTasks));
    EXPECT_EQ(Quits, 1);
}

TEST_F(DeleteAll, AFailingDeleteReachesTheExceptionHandlerAndTheProgramRunsOn)
{
    std::exception_ptr caught;
    SetApplicationExceptionHandler([&caught](std::exception_ptr error) { caught = error; });
    // The script covers deletes under TASKS and leaves the queue rows alone, so the failure comes
    // in the middle of the command, after its first deletes.
    Control(*Cloud, "POST", QStringLiteral("/__test/script"),
            R"({"path":"/v1/data/TASKS/*","method":"DELETE","status":500,"body":{"error":"server fault"},)"
            R"("headers":{"Connection":"close"}})");

    Form->MenuItem(QStringLiteral("DeleteAll"))->trigger();

    // Rethrowing an empty exception_ptr is undefined, so the case must stop here if the handler
    // was not called.
    ASSERT_TRUE(caught);
    try {
        std::rethrow_exception(caught);
    } catch (const EBridgeHTTP &e) {
        EXPECT_EQ(e.Status, 500);
    } catch (...) {
        ADD_FAILURE() << "not the service's error";
    }
    // Clearing the reason must also happen on the way out through an exception. The three task
    // records stay in the view, and the program neither quits nor counts as terminating.
    EXPECT_TRUE(BridgeWithdrawReason().isEmpty());
    EXPECT_EQ(Quits, 0);
    EXPECT_FALSE(ApplicationTerminating());
    EXPECT_EQ(Data->Table_Queue->RecordCount(), kTasks);
}

// --- the release of QuickBooks ----------------------------------------------------------------------

TEST(ReleaseQuickBooks, EveryRegisteredConnectionClosesAndOnlyTheTrayShowsTheCard)
{
    // No fixture is used here, so the case starts its own QuickBooks process and puts the globals
    // back itself.
    StandinProcess qbd(QStringLiteral("tavrel-qbd"));
    ASSERT_TRUE(qbd.start()) << qbd.errorText().toStdString();
    SetQBDesktopAddress(qbd.baseUrl());
    ResetTrayCommandsForTests();
    MainFormHooks() = {};
    QStringList cards;
    SetCardAnswerHook([&cards](const TCardShowing &card) -> std::optional<int> {
        cards << card.Title;
        return 1;
    });
    // The count comes from the other side of the connection, so a close that changed just the
    // account object would not pass.
    const auto sessions = [&qbd] {
        return Control(qbd, "GET", QStringLiteral("/__test/qbd/describe")).object().value(QStringLiteral("sessions")).toInt();
    };

    // The registered objects and lambdas reach the accounts by address. Holding them through
    // unique_ptr keeps those addresses fixed when the vector grows.
    std::vector<std::unique_ptr<TiqbAccount>> accounts;
    for (int i = 0; i < 3; ++i) {
        accounts.push_back(std::make_unique<TiqbAccount>());
        accounts.back()->SetQBConnectionString(QStringLiteral("ApplicationName=\"Tavrel\""));
        ASSERT_NO_THROW(accounts.back()->OpenQBConnection());
    }
    ASSERT_EQ(sessions(), 3);
    QStringList order;
    // Clients is registered first and yet listed last, so the order of release follows the screens
    // and not the order of registration.
    RegisterQBReleaseObjects(TQBReleaseScreen::Clients, {{QStringLiteral("iqbObjSearch1"), accounts[2].get()}});
    // The second entry throws before closing anything, and the third closes accounts[1] in its
    // place. Sessions can reach zero only if the release goes on after the exception.
    RegisterQBReleaseObjects(TQBReleaseScreen::ProcessingCenter,
                             {{QStringLiteral("iqbAccount1"), [&] { order << "iqbAccount1"; accounts[0]->CloseQBConnection(); }},
                              {QStringLiteral("iqbAccount2"), [&]() { order << "iqbAccount2"; throw std::runtime_error("gone"); }},
                              {QStringLiteral("iqbAccount3"), [&] { order << "iqbAccount3"; accounts[1]->CloseQBConnection(); }}});
    ASSERT_EQ(QBReleaseObjects().size(), 4u);
    EXPECT_EQ(QBReleaseObjects().back().Name, QStringLiteral("iqbObjSearch1"));   // screens in release order

    TfTavrel *form = CreateMainForm();
    SetTrayMenuCommands(TrayCommands());
    // Called with no sender, the release works silently. Triggered from the menu further down, the
    // same command ends with the card.
    form->PopupReleaseQBClick(nullptr);
    EXPECT_EQ(sessions(), 0);
    EXPECT_EQ(order, (QStringList{"iqbAccount1", "iqbAccount2", "iqbAccount3"}));
    EXPECT_TRUE(cards.isEmpty());

    form->MenuItem(QStringLiteral("PopupReleaseQB"))->trigger();
    EXPECT_EQ(cards, QStringList{QStringLiteral("QuickBooks released")});

    // Clients held one of the four objects, so three are left.
    UnregisterQBReleaseObjects(TQBReleaseScreen::Clients);
    EXPECT_EQ(QBReleaseObjects().size(), 3u);
    SetCardAnswerHook({});
    FreeMainForm();
    ResetTrayCommandsForTests();
}

TEST(ForceQuit, TheActivityLineCountsWhatWasEnded)
{
    // The number of processes appears in the text from two upwards; zero and one have sentences of
    // their own.
    const struct
    {
        int Ended;
        const char *Line;
    } cases[] = {
        {0, "QuickBooks is not running for this user, nothing to close."},
        {1, "QuickBooks was force-closed for this user."},
        {2, "QuickBooks was force-closed for this user (2 processes)."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ForceQuitLine(c.Ended), QString::fromLatin1(c.Line));
}

TEST(TrayMenu, TheReRunOfTheUpgradeShowsOnceTheWizardIsThere)
{
    ResetTrayCommandsForTests();
    ClearShellScreens();
    TfTavrel *form = CreateMainForm();
    SetTrayMenuCommands(TrayCommands());
    // Calling the signal emits it, as opening the menu would. The entries are adjusted at that
    // moment, so the captions must be read after it.
    const auto captions = [form] {
        form->PopupSettings->aboutToShow();
        return form->MenuCaptions();
    };
    EXPECT_FALSE(captions().contains(QStringLiteral("Re-run Data Upgrade...")));
    // Stays false, so the wizard reports success while no data counts as moved. That is the
    // combination in which ReRunDataUpgrade has nothing to reload.
    bool moved = false;
    TrayHooks().RunDataUpgradeWizard = [] { return true; };
    TrayHooks().UpgradeMovedData = [&moved] { return moved; };
    EXPECT_TRUE(captions().contains(QStringLiteral("Re-run Data Upgrade...")));
    // A firm upgraded already reloads nothing (no data module is touched).
    ReRunDataUpgrade();
    FreeMainForm();
    ResetTrayCommandsForTests();
}
