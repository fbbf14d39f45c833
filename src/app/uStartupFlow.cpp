/*
 * Carries the program from a created data module to a desktop the signed-in user can work on.
 * RunStartupFlow runs the steps in a fixed order, and the local helpers around it do one step
 * apiece. Other parts of the program are reached through the one StartupFlowHooks object, and the
 * firm's tables through DataModule1. The workstation number is the state that ties the steps
 * together: it is read from the settings, then replaced or cleared by the sign-in, and only after
 * that written to the login record. A vital step that fails ends the program, while many lesser
 * ones catch their own errors so that the start goes on.
 */
#include "uStartupFlow.h"

#include "services/uCrashProbe.h"
#include "shell/uHookCall.h"
#include "shell/uMain.h"
#include "shell/uWindowGuard.h"
#include "shell/uPresence.h"
#include "uProgramStart.h"
#include "shell/uSplash.h"

#include "activity/uActivity.h"
#include "activity/uActivitySession.h"
#include "activity/uActivityTrack.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "bridge/uServerLog.h"
#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uIniFile.h"
#include "platform/uMainThread.h"
#include "platform/uSystemInfo.h"
#include "ui/uCardVariants.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>
#include <QtDebug>

namespace {

void SkippedFlowStep(const char *what)
{
    LogSkippedStep("start-up flow", what);
}

// Puts this flow's name on the shared CallHook, so call sites give only the hook, the step's name
// for the log and the hook's own arguments.
template <typename Fn, typename... Args>
void CallFlowHook(const Fn &fn, const char *what, Args &&...args)
{
    CallHook("start-up flow", fn, what, std::forward<Args>(args)...);
}

void FlowLine(const QString &line)
{
    ActivityLineOrLog(StartupFlowHooks().ActivityLine, line);
}

// Lets Qt handle waiting events, so that progress lines and the splash can repaint between long
// steps. Timers and clicks are handled here too, so leave no half-changed state behind before
// calling it.
void Pump()
{
    QCoreApplication::processEvents();
}

// QCoreApplication::quit returns to its caller, so whoever calls this must still leave the flow by
// itself; EndTheProgram does that with its false.
void Terminate()
{
    if (StartupFlowHooks().Terminate)
        StartupFlowHooks().Terminate();
    else
        QCoreApplication::quit();
}

// Rows whose WORKSTATION equals the number; a row whose value does not read as one is not shown.
TFilterRecordEvent WorkstationIs(std::optional<qint64> number)
{
    // The number is captured by value because the table keeps the filter long after this function
    // has returned.
    return [number](TMemTable &table) {
        // Without a number every row is refused, so someone with no workstation sees an empty view
        // and not the rows of others.
        if (!number)
            return false;
        // Both sides are compared as parsed numbers, not as text, and a row that does not parse
        // never matches, whatever the wanted number is.
        const std::optional<qint64> row = WorkstationNumber(table.FieldByName(QStringLiteral("WORKSTATION")).AsString());
        return row && *row == *number;
    };
}

// A view of this workstation: the server filter and its argument, and the typed local filter.
void OpenWorkstationView(TTVBridgeTable *table, const QString &serverFilter, const QString &workstation,
                         const TFilterRecordEvent &predicate)
{
    if (!table)
        return;
    // Closed first, so that the filters below are in place when Open reads the rows.
    table->Close();
    table->SetFilterName(serverFilter);
    table->SetFilterArg(workstation);
    table->OnFilterRecord = predicate;
    table->SetFiltered(true);
    table->Open();
}

} // namespace

// Points the send queue, completed, queue and task views at one workstation. It serves both
// sign-in outcomes: a linked user's number, or an empty text for a user who is not linked. The
// number is parsed once here and shared by the local filters, while the server filters receive the
// text as given.
void SignInWorkstation(TfTavrel *form, const QString &workstation)
{
    TDataModule1 *data = DataModule1;
    const std::optional<qint64> number = WorkstationNumber(workstation);
    // The send queue: rows not sent yet of this workstation.
    TTVBridgeTable *send = data->Table_Send2Server;
    // The sent test comes first and the workstation test second; a row must pass both to stay in
    // the send queue.
    OpenWorkstationView(send, QStringLiteral("ws"), workstation, [number](TMemTable &table) {
        if (table.FieldByName(QStringLiteral("SENT")).AsBoolean())
            return false;
        return WorkstationIs(number)(table);
    });
    // The second view of the send table has the same workstation filter but no test on SENT, so
    // its filter does not hide a row for having been sent.
    if (TTVBridgeTable *all = data->Table_Send2Server_NoFilter) {
        all->Close();
        all->SetFilterName(QStringLiteral("ws"));
        all->SetFilterArg(workstation);
        // This view takes its rows from the send queue instead of being opened itself, so the
        // queue has to be opened above before this line runs.
        all->AdoptRows(send);
        all->OnFilterRecord = WorkstationIs(number);
        all->SetFiltered(true);
    }
    FlowLine(QStringLiteral("Checking Pending Tasks..."));
    Pump();
    OpenWorkstationView(data->Table_Completed, QStringLiteral("queuews"), workstation, WorkstationIs(number));
    FlowLine(QStringLiteral("Almost there..."));
    // The splash may not exist, hence the test. 95 leaves room for the last step, which
    // SayTheProgramIsReady sets to 100.
    if (fSplash)
        fSplash->SetProgress(95);
    Pump();
    OpenWorkstationView(data->Table_Queue, QStringLiteral("queuews"), workstation, WorkstationIs(number));
    OpenWorkstationView(data->Table_Tasks, QStringLiteral("unconvertedws"), workstation, WorkstationIs(number));
    (void)form;
}

namespace {

// Adds one row for this start to the partners log. It must run after the sign-in, because it
// stores the workstation the sign-in settled, which is empty for a user who is not linked.
void WriteLoginRecord(const QString &winUser)
{
    try {
        TDataModule1 *data = DataModule1;
        TTVBridgeTable *log = data->Table_Partners_Log;
        TTVBridgeTable *firm = data->Table_Identification;
        QString registration;
        QString name;
        // With no open firm row the registration and the name stay empty, and the login is still
        // recorded.
        if (firm && firm->Active() && firm->RecordCount() > 0) {
            registration = firm->FieldByName(QStringLiteral("Registration_ID")).AsString();
            name = firm->FieldByName(QStringLiteral("Name")).AsString();
        }
        log->OpenForAppend();
        log->Append();
        log->FieldByName(QStringLiteral("LAST_LOGIN")).SetAsDateTime(TClock::Now());
        log->FieldByName(QStringLiteral("CURRENT_VERSION")).SetAsString(AppVersionText());
        log->FieldByName(QStringLiteral("LAST_LOGIN_USER")).SetAsString(winUser);
        log->FieldByName(QStringLiteral("LAST_LOGIN_WORKSTATION")).SetAsString(data->Workstation);
        // The address is looked up inside the try block, so an exception from the lookup costs the
        // login record and not the start.
        log->FieldByName(QStringLiteral("LAST_IP")).SetAsString(LookupPublicIP());
        log->FieldByName(QStringLiteral("REGISTRATION_ID")).SetAsString(registration);
        log->FieldByName(QStringLiteral("NAME")).SetAsString(name);
        log->Post();
    } catch (...) {
        // The login record is for the firm's overview; start-up goes on without it.
        const QString error = CurrentErrorMessage();
        qWarning("start-up flow: the login record was not written: %s", qPrintable(error));
        ServerLog(QStringLiteral("WARN"), QStringLiteral("STARTUP"), QStringLiteral("Login record not written"), error);
    }
}

void ReportPreviousCrash()
{
    const QString trace = TakeCrashTrace();
    if (trace.isEmpty())
        return;
    qWarning("The previous run of Tavrel ended with a crash: %s", qPrintable(trace));
    ServerLog(QStringLiteral("ERROR"), QStringLiteral("CRASH"), QStringLiteral("The previous run ended with a crash"),
              QStringLiteral("trace=") + trace);
}

} // namespace

TStartupFlowHooks &StartupFlowHooks()
{
    // Built on the first call and shared from then on. Callers get a reference, so a hook filled
    // by the wiring is what the flow sees at its next look.
    static TStartupFlowHooks hooks;
    return hooks;
}

QString VersionDigits(const QString &version)
{
    QString digits;
    for (const QChar c : version)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return digits;
}

// Compares two ways of writing a version: dotted parts, or one number made of all the digits. Text
// that cannot be read on either side gives false, so a damaged version value never starts an
// update.
bool ServiceVersionIsNewer(const QString &serviceVersion, const QString &ownVersion)
{
    const QString service = serviceVersion.trimmed();
    const QString own = ownVersion.trimmed();
    // Splits a version into numbers and rejects the whole text if one part is empty, negative or
    // not a number. "2.26.1" gives 2, 26, 1, while "2..1" gives nothing.
    const auto parts = [](const QString &text) -> std::optional<std::vector<qint64>> {
        std::vector<qint64> numbers;
        for (const QString &part : text.split(QLatin1Char('.'))) {
            bool ok = false;
            const qint64 n = part.toLongLong(&ok);
            if (!ok || n < 0 || part.isEmpty())
                return std::nullopt;
            numbers.push_back(n);
        }
        return numbers;
    };
    const auto ownParts = parts(own);
    if (!ownParts)
        return false;
    if (service.contains(QLatin1Char('.'))) {
        // The row's number written with a zero fraction ("2261118.0") is the digits form.
        const QStringList split = service.split(QLatin1Char('.'));
        // A long first part with only zeros after the point is one number, not a dotted version:
        // "2261118.0" has seven characters before the point and a fraction of zeros. "2.0" has one
        // character before it and is compared part by part.
        const bool floatForm = split.size() == 2 && split.at(0).size() >= 5 &&
                               split.at(1).count(QLatin1Char('0')) == split.at(1).size();
        if (!floatForm) {
            const auto serviceParts = parts(service);
            if (!serviceParts)
                return false;
            // Compares part by part as numbers, so 2.9 is older than 2.10 because 9 is less than
            // 10. When one version runs out first, the shorter is older: 2.26 comes before 2.26.0.
            return std::lexicographical_compare(ownParts->begin(), ownParts->end(), serviceParts->begin(),
                                                serviceParts->end());
        }
    }
    bool ok = false;
    // Takes what stands before the point, so "2261118" and "2261118.0" both give 2261118.
    const qint64 serviceDigits = service.split(QLatin1Char('.')).first().toLongLong(&ok);
    if (!ok || serviceDigits <= 0)
        return false;
    return serviceDigits > VersionDigits(own).toLongLong();
}

QString NotLinkedBody(const QString &winUser)
{
    return QStringLiteral("The Windows user \"%1\" is not linked to any workstation number.\r\n\r\nAn administrator "
                          "can link it in Users & Workstations (Processing Center menu).")
        .arg(winUser);
}

namespace {

// The progress shows in the Activity window, unless the review is on the screen.
void ShowTheActivityWindowUnlessTheReviewShows()
{
    // A hook that is not set counts as no review on the screen, so the Activity window is shown.
    const auto &reviewShowing = MainFormHooks().ReviewShowing;
    if (reviewShowing && reviewShowing())
        return;
    CallFlowHook(StartupFlowHooks().ShowActivityWindow, "the Activity window");
}

// Asks for the end and gives the false that RunStartupFlow passes on, so a failed step can stop
// the flow in one statement.
bool EndTheProgram()
{
    Terminate();
    return false;
}

void PutTheDockOnTheDesktop(TfTavrel *form)
{
    form->EnsureExitDockItem();
    form->SetDockTiles();
    form->ShowDock();
    StartDockHealTimer(form);
}

void TakeTheFirmsRegistration(TfTavrel *form, TDataModule1 *data)
{
    try {
        TTVBridgeTable *firm = data->Table_Identification;
        // Partner_ID keeps its earlier value when the firm's table is missing, closed or empty.
        if (firm && firm->Active() && firm->RecordCount() > 0)
            form->Partner_ID = firm->FieldByName(QStringLiteral("Registration_ID")).AsString();
    } catch (...) {
        LogSwallowed("uStartupFlow: TakeTheFirmsRegistration");
    }
}

// Changes to the firm's core tables are tracked.
void TrackTheCoreTables(TDataModule1 *data)
{
    // One try block covers the four calls, so an exception in one leaves the tables after it
    // untracked while the start goes on.
    try {
        ActTrackDataset(data->Table_Quickbooks, QStringLiteral("client"), QStringLiteral("Client_Name"), false);
        ActTrackDataset(data->Table_Settings, QStringLiteral("settings"), QString(), true);
        ActTrackDataset(data->Table_USers, QStringLiteral("user"), QStringLiteral("USERNAME"), false);
        ActTrackDataset(data->Table_Identification, QStringLiteral("firm"), QStringLiteral("Name"), false);
    } catch (...) {
        LogSwallowed("uStartupFlow: TrackTheCoreTables");
    }
}

// The data upgrade, the leftover check and the switch-over; false when the program must end.
bool UpgradeFromTheOlderRelease()
{
    const TStartupFlowHooks &hooks = StartupFlowHooks();
    if (hooks.DataUpgrade) {
        // Only an upgrade that answers false stops the start; a hook that is not set is logged and
        // passed over. The leftover check and the switch-over come after it, so they run only once
        // the upgrade has agreed to go on.
        if (!hooks.DataUpgrade())
            return false;
    } else {
        SkippedFlowStep("the data upgrade");
    }
    CallFlowHook(hooks.LeftoverCheck, "the leftover check");
    CallFlowHook(hooks.SwitchOver, "the switch-over from the older release");
    return true;
}

void LoadTheWorkstationSetting(TDataModule1 *data)
{
    FlowLine(QString());
    FlowLine(QStringLiteral("Loading Settings..."));
    Pump();
    // This number is provisional: the sign-in replaces it with the one in the user's row, or
    // clears it if the user is not linked.
    data->Workstation = ReadWorkstationNumber(data->FDataDir, QDir::currentPath());
}

QString FirmName(TDataModule1 *data)
{
    try {
        if (data->Table_Identification->Active() && data->Table_Identification->RecordCount() > 0)
            return data->Table_Identification->FieldByName(QStringLiteral("Name")).AsString();
    } catch (...) {
        LogSwallowed("uStartupFlow: FirmName");
    }
    return QString();
}

// With no user at all, the first one is offered to become the administrator; false when the user
// chose to close the program or nobody can be set up.
bool MakeSureSomeoneCanSignIn(TDataModule1 *data, const QString &winUser)
{
    TTVBridgeTable *users = data->Table_USers;
    // With no Windows user name there is nobody to offer the role to, so the flow goes on and
    // SignTheUserIn decides.
    if (winUser.isEmpty())
        return true;
    // An empty table is refreshed once before the firm is taken to have no users. If the refresh
    // fails, the count below still decides.
    if (users->RecordCount() == 0) {
        try {
            users->Refresh();
        } catch (...) {
            LogSwallowed("uStartupFlow: MakeSureSomeoneCanSignIn");
        }
    }
    if (users->RecordCount() > 0)
        return true;
    // The splash makes way for the set-up and the card, and comes back below once someone is set
    // up.
    StopSplashAndHide();
    const TStartupFlowHooks &hooks = StartupFlowHooks();
    const QString firmName = FirmName(data);
    // Each round offers the set-up and, if it is not completed, shows the card. "Set it up now"
    // starts another round and "Close Tavrel" gives false. Without the hook the card is shown once
    // and both answers end in false.
    for (;;) {
        if (hooks.OfferFirstAdmin && hooks.OfferFirstAdmin(firmName, winUser))
            break;
        if (!hooks.OfferFirstAdmin)
            SkippedFlowStep("setting up the first administrator");
        if (!AskCard(QStringLiteral("Tavrel needs an account first"),
                     QStringLiteral("Nothing can be processed until someone is set up"),
                     QStringLiteral("Every statement is kept under the person who sends it, so until someone "
                                    "is set up, there is nowhere for this office's work to go.\r\n\r\nSetting "
                                    "this computer up for someone else? Close Tavrel and let them open "
                                    "it.\r\n\r\nThe first person to sign in becomes the administrator."),
                     QStringLiteral("Set it up now"), QStringLiteral("Close Tavrel"), QStringLiteral("TVKEY")))
            return false;
        if (!hooks.OfferFirstAdmin)
            return false;   // nobody can be set up in this build
    }
    if (fSplash)
        fSplash->show();
    return true;
}

void StartThePresenceHeartbeat(TfTavrel *form)
{
    // An existing timer means the heartbeat already runs, so a second call adds neither another
    // timer nor an extra beat.
    if (form->FPresenceTimer)
        return;
    form->FPresenceTimer = new TProgramTimer(form);
    // 60000 milliseconds, one beat a minute.
    form->FPresenceTimer->SetInterval(60000);
    TProgramTimer *timer = form->FPresenceTimer;
    timer->OnTimer = [timer] { PresenceTick(timer); };
    timer->SetEnabled(true);
    qInfo("presence: the heartbeat starts");
    // The first beat goes out at once; otherwise the user would be missing from the presence list
    // until the first tick, a minute later.
    BeatPresence();
}

// Two computers that carry one workstation number (a copied settings folder, a computer set up
// again) share one queue: the user hears of it at the start, from the presence of another user on
// the number (the presence entries name users, not computers: the same user on two computers is
// not told apart from this one and nothing is said then).
void TellOfAnotherComputerOnTheWorkstation(const QString &workstation, const QString &user)
{
    const QStringList others = AskOtherUsersOnWorkstation(workstation, user);
    if (others.isEmpty())
        return;
    ServerLog(QStringLiteral("WARN"), QStringLiteral("PRESENCE"),
              QStringLiteral("workstation %1 is in use by another user too").arg(workstation), others.join(QStringLiteral(", ")));
    InformCard(QStringLiteral("Another computer uses this workstation number"), QStringLiteral("Workstation ") + workstation.trimmed(),
               OtherComputersCardBody(workstation, others), QStringLiteral("Got it"), QStringLiteral("TVWARN"));
}

// Expects the users table to stand on this user's row, where SignTheUserIn's Locate left it. The
// workstation must be set before the presence, bridge and activity calls, which all take it from
// the data module.
void SignInLinkedUser(TfTavrel *form, TDataModule1 *data, const QString &winUser, const QString &workstation)
{
    TTVBridgeTable *users = data->Table_USers;
    // Read before anything else, while the table still stands on the user's row; the value is
    // needed again at the end for the admin items.
    const bool isAdmin = users->FieldByName(QStringLiteral("IS_ADMIN")).AsBoolean();
    // Trimmed once here, so the filters, the presence, the bridge and the Activity log all get the
    // same text.
    data->Workstation = workstation.trimmed();
    SignInWorkstation(form, data->Workstation);
    // Set ahead of StartThePresenceHeartbeat, whose first beat goes out immediately.
    SetPresenceWorkstation(data->Workstation);
    // An exception here is logged and skips the rest of this block; the heartbeat and the admin
    // items below still follow.
    try {
        SetBridgeUser(OsUserName());   // the name as the system writes it, as every later call sends it
        SetBridgeWorkstation(data->Workstation);
        ActBindUser(winUser, data->Workstation);
        ActLog(QStringLiteral("USER"), QStringLiteral("signed_in"), winUser,
               ActDetails("name", winUser, "workstation", data->Workstation, "admin", isAdmin), QStringLiteral("ok"), -1);
    } catch (...) {
        LogSwallowed("uStartupFlow: SignInLinkedUser");
    }
    StartThePresenceHeartbeat(form);
    TellOfAnotherComputerOnTheWorkstation(data->Workstation, OsUserName());
    form->UserIsAdmin = isAdmin;
    if (isAdmin)
        form->ShowAdminItems();
}

void TellTheUserIsNotLinked(TfTavrel *form, TDataModule1 *data, const QString &winUser)
{
    try {
        // Bound with an empty workstation, so the failed sign-in is logged under the user's name
        // without a number.
        ActBindUser(winUser, QString());
        ActLog(QStringLiteral("USER"), QStringLiteral("sign_in_failed"), winUser,
               ActDetails("name", winUser, "reason", "not_linked"), QStringLiteral("fail"), -1);
    } catch (...) {
        LogSwallowed("uStartupFlow: TellTheUserIsNotLinked");
    }
    InformCard(QStringLiteral("User not linked to a workstation"), QStringLiteral("Tavrel can't load this user's queue"),
               NotLinkedBody(winUser), QStringLiteral("Got it"), QStringLiteral("TVWARN"));
    // Drops the number read from the settings, which would otherwise stay in force for a user who
    // has no right to its queue. The views are then opened again without one.
    data->Workstation.clear();
    SignInWorkstation(form, QString());
}

// The user's row names the workstation; without one the user is told and sees no queue. A row
// whose workstation is no number counts as not linked: signed in on it, the user's statements would
// go to the service under a workstation that no task view shows, and never come back to review.
void SignTheUserIn(TfTavrel *form, TDataModule1 *data, const QString &winUser)
{
    TTVBridgeTable *users = data->Table_USers;
    // The Windows name arrives in upper case, so the search has to ignore case. A hit also moves
    // the table to the row that the next lines and SignInLinkedUser read.
    const bool found = users->Locate(QStringLiteral("USERNAME"), winUser, loCaseInsensitive);
    const QString rowWorkstation = found ? users->FieldByName(QStringLiteral("WORKSTATION")).AsString() : QString();
    if (found && WorkstationNumber(rowWorkstation).has_value())
        SignInLinkedUser(form, data, winUser, rowWorkstation);
    else
        TellTheUserIsNotLinked(form, data, winUser);
}

void OfferWhatsNew(TfTavrel *form)
{
    const TStartupFlowHooks &hooks = StartupFlowHooks();
    // The menu item is added only when there is something behind it. Its handler looks the hook up
    // again at the click, so a hook replaced later is the one that runs.
    if (hooks.WhatsNewFromMenu)
        form->EnsureWhatsNewMenuItem([] { StartupFlowHooks().WhatsNewFromMenu(); });
    CallFlowHook(hooks.WhatsNewCheckOnStart, "the What's new check");
}

// For inspection: the QuickBooks not-ready card six seconds after start.
void ShowTheQBNotReadyCardForInspection(TfTavrel *form)
{
    if (qEnvironmentVariableIsEmpty("TAVREL_QA_QBCARD"))
        return;
    auto *qaTimer = new TProgramTimer(form);
    qaTimer->SetInterval(6000);
    qaTimer->OnTimer = [qaTimer] {
        // Switched off at its first tick, so the card comes up once and not every six seconds.
        qaTimer->SetEnabled(false);
        CallFlowHook(StartupFlowHooks().ShowQBNotReadyCard, "the QuickBooks not-ready card",
             QStringLiteral("610: If no file is open in QuickBooks, a file must be specified."));
    };
    qaTimer->SetEnabled(true);
}

// The last progress lines, the login record, the server log worker; the splash goes.
void SayTheProgramIsReady(const QString &winUser)
{
    FlowLine(QStringLiteral("Final Step..."));
    if (fSplash)
        fSplash->SetProgress(100);
    Pump();
    // Placed after the sign-in, so the row holds the final workstation, and before the welcome
    // line.
    WriteLoginRecord(winUser);
    FlowLine(QString());
    ActivityLineOrLog(StartupFlowHooks().ActivityBoldLine, QStringLiteral("Tavrel is ready. Welcome, ") + winUser + QStringLiteral("!"));
    try {
        StartServerLog();
    } catch (...) {
        LogSwallowed("uStartupFlow: SayTheProgramIsReady");
    }
    // Lets the welcome line be painted before the splash is taken away.
    Pump();
    StopSplashAndHide();
}

// Gives an empty text when the version table is missing, closed, empty or fails to read.
// ServiceVersionIsNewer does not count that as newer, so the Processing Center opens as usual.
QString PublishedVersion(TDataModule1 *data)
{
    try {
        TTVBridgeTable *version = data->Table_Version;
        if (version && version->Active() && version->RecordCount() > 0)
            return version->FieldByName(QStringLiteral("VERSION")).AsString();
    } catch (...) {
        LogSwallowed("uStartupFlow: PublishedVersion");
    }
    return QString();
}

// A newer release replaces this copy; otherwise the Processing Center opens.
void OpenTheFirstScreen(TfTavrel *form, TDataModule1 *data)
{
    const QString serviceVersion = PublishedVersion(data);
    if (!ServiceVersionIsNewer(serviceVersion, AppVersionText())) {
        OpenShellScreen(TShellScreen::ProcessingCenter);
        return;
    }
    // Work items are disabled before the card appears, so no new work is started from them in a
    // copy that is about to be replaced.
    form->DisableWorkItems();
    InformCard(QStringLiteral("A new Tavrel is ready"), QString(),
               QStringLiteral("This copy is an older release. Tavrel will update itself now and open again in "
                              "a moment, nothing to do on your side."),
               QStringLiteral("Update now"), QStringLiteral("TVRELEASE"));
    CallFlowHook(StartupFlowHooks().UpdateToNewerRelease, "the update to a newer release", serviceVersion);
}

void OfferThePendingStatements(TDataModule1 *data)
{
    try {
        // Relies on the queue view that the sign-in opened for this workstation; a missing, closed
        // or empty one offers nothing.
        if (data->Table_Queue && data->Table_Queue->Active() && data->Table_Queue->RecordCount() > 0)
            CallFlowHook(StartupFlowHooks().OfferPendingStatements, "the choice for pending statements");
    } catch (...) {
        LogSwallowed("uStartupFlow: OfferThePendingStatements");
    }
}

} // namespace

// Brings the portal and Academy badges up to date once, then keeps the Academy badge fresh with a
// timer. A further call repeats the refresh but does not add a second timer.
void StartTheBadges(TfTavrel *form)
{
    const TStartupFlowHooks &hooks = StartupFlowHooks();
    form->SyncDKMDockItem();
    CallFlowHook(hooks.StartDKMBadgeCheck, "the portal badge check");
    form->UpdateAcademyDockBadge();
    CallFlowHook(hooks.AcademyRefreshBadge, "the Academy badge refresh");
    // Without the refresh hook a timer would have nothing to do, so none is made.
    if (form->FAcademyTimer || !hooks.AcademyRefreshBadge)
        return;
    form->FAcademyTimer = new TProgramTimer(form);
    // 1800000 milliseconds, a refresh every 30 minutes.
    form->FAcademyTimer->SetInterval(1800000);
    form->FAcademyTimer->OnTimer = [] {
        if (StartupFlowHooks().AcademyRefreshBadge)
            StartupFlowHooks().AcademyRefreshBadge();
    };
    form->FAcademyTimer->SetEnabled(true);
}

// Gives true when the whole flow has run, and false once the end of the program has been asked
// for. The order matters: the data upgrade comes before the users are read, someone must exist
// before the sign-in, and the sign-in settles the workstation that the later steps use.
bool RunStartupFlow(TfTavrel *form)
{
    TDataModule1 *data = DataModule1;
    // Without the data module or its cloud connection no table can be relied on, so nothing else
    // is tried.
    if (!data || !data->FBridgeReady)
        return EndTheProgram();
    ReportPreviousCrash();
    PutTheDockOnTheDesktop(form);
    FetchIntegrationConfig();
    ShowTheActivityWindowUnlessTheReviewShows();
    TakeTheFirmsRegistration(form, data);
    TrackTheCoreTables(data);
    if (!UpgradeFromTheOlderRelease())
        return EndTheProgram();
    CallFlowHook(StartupFlowHooks().CheckForUpdate, "the update check", AppVersionText());

    const QString winUser = OsUserName().toUpper();   // the user is the operating system's account
    LoadTheWorkstationSetting(data);
    // The sign-in cannot work without an open users table, so here the program ends instead of
    // going on with less.
    if (!data->Table_USers || !data->Table_USers->Active())
        return EndTheProgram();
    if (!MakeSureSomeoneCanSignIn(data, winUser))
        return EndTheProgram();
    SignTheUserIn(form, data, winUser);
    FlowLine(QString());
    Pump();
    // Unlike the earlier step, this call does not ask whether the review is showing.
    CallFlowHook(StartupFlowHooks().ShowActivityWindow, "the Activity window");

    StartTheBadges(form);
    OfferWhatsNew(form);
    ShowTheQBNotReadyCardForInspection(form);
    SayTheProgramIsReady(winUser);
    // Comes after the splash has gone, so the first screen or the update card is not behind it.
    OpenTheFirstScreen(form, data);
    ShowStatusText();   // the Activity window shows the site's status text again
    Pump();
    OfferThePendingStatements(data);
    qInfo("start-up flow: done");
    return true;
}
