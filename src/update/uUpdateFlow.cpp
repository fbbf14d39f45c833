/*
 * Takes an update from check to hand-over inside the running program. CheckForUpdate asks the
 * service, shows the offer and, once accepted, lets DownloadAndApply repeat DownloadUpdate until
 * ApplyUpdate has had the file or the person stops trying. Two process-wide timers lead back into
 * it: gRetry as an automatic check after a failed optional download, gWait as a manual check after
 * a send. These globals have no lock, so everything but the download worker stays on the main
 * thread; the worker shares the progress under a mutex, an atomic abort flag, and results that are
 * read after the wait.
 */
#include "uUpdateFlow.h"

#include "uExitFaults.h"
#include "uUpdateApply.h"
#include "uUpdateSettings.h"
#include "uUpdateStepLog.h"
#include "release/uReleaseArchive.h"
#include "release/uReleaseSigning.h"
#include "release/uUpdateProtocol.h"

#include "activity/uActivity.h"
#include "activity/uActivitySession.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uMainThread.h"
#include "services/uMainWindow.h"
#include "services/uShutdown.h"
#include "ui/uBridgeToast.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <mutex>
#include <typeinfo>

namespace {

// While the start-up flow's newer release is being taken (UpdateToNewerRelease), each step of the
// update is also the whole text of the Activity window, one text at a time: the file to download,
// the progress the updating window shows, the file downloaded, the status, and "Tavrel updated!"
// once the switch to it has started. Main thread.
bool gStepsInActivity = false;
// The text put there last; StepInActivity compares with it to drop repeats.
QString gStepInActivity;

void StepInActivity(const QString &text)
{
    // PaintProgress comes here on each 50 ms tick while its text changes only with the next 0.1
    // MB, so an equal text leaves the window alone.
    if (!gStepsInActivity || text == gStepInActivity)
        return;
    gStepInActivity = text;
    CommSetLines({text});
}

// The same, and a repaint pass so that it shows before the next step.
void StepInActivityShown(const QString &text)
{
    // Outside the start-up flow the repaint pass is skipped too, not only the text.
    if (!gStepsInActivity)
        return;
    StepInActivity(text);
    PumpPaintMessages();
}

// One hour; at a look every 2000 ms that is about 1800 looks, after which the wait ends without
// telling the person.
constexpr qint64 kManualWaitGiveUpMs = 3600000;
constexpr int kManualWaitTickMs = 2000;
// Stands both for a missing or untrusted signature and for a digest that differs, so this text
// alone does not tell which check refused the release.
const QString kIntegrityError =
    QStringLiteral("the downloaded file failed its integrity check (SHA-256 mismatch), not installed");

std::function<bool()> gSendRunningProbe;

// The process's retry of a failed optional download.
struct TUpdateRetry
{
    // Made by the first ScheduleUpdateRetry and then restarted, so at most one retry is pending.
    TProgramTimer *FTimer = nullptr;
    // The running version, not the offered one: RetryTick passes it back as the version to check
    // from.
    QString FVersion;
    // Retries that really ran. A tick put off because the user is busy does not count, and a
    // successful check does not set it back.
    int FCount = 0;
};
TUpdateRetry gRetry;

// The process's wait of a manual check for the end of a send.
struct TManualCheckWait
{
    TProgramTimer *FTimer = nullptr;
    QString FVersion;
    // The tick at which the present wait began, from which the one-hour limit is measured.
    qint64 FT0 = 0;
};
TManualCheckWait gWait;

// With no probe set the answer is false; a probe that throws gives true.
bool SendRunning()
{
    try {
        return gSendRunningProbe && gSendRunningProbe();
    } catch (...) {
        // Not known counts as sending: the update waits rather than close the program mid-send.
        LogSwallowed("uUpdateFlow: SendRunning");
        return true;
    }
}

bool ModalWindowOpen()
{
    return QApplication::activeModalWidget() != nullptr;
}

// Single-shot suits the retry, which is started anew for each delay; WaitThenCheckForUpdate
// switches its own timer to repeating.
TProgramTimer *MakeTimer(std::function<void()> onTimer)
{
    auto *timer = new TProgramTimer(qApp);
    timer->SetSingleShot(true);
    timer->OnTimer = std::move(onTimer);
    return timer;
}

void RetryTick();
void ManualWaitTick();

void Terminate()
{
    TerminateApplication();
}

// A null e stands for something thrown that is not a std::exception. The step log gets the first
// 300 characters of the message in both cases; the server log and the card are for manual checks
// only, so a failed automatic check does not interrupt anyone.
void CheckFailed(const QString &currentVersion, bool automatic, const std::exception *e)
{
    const QString message = e ? QString::fromUtf8(e->what()) : QStringLiteral("unknown error");
    LogUpdateStep(QStringLiteral("check"), currentVersion,
        ActDetails("from", currentVersion, "manual", !automatic, "error", message.left(300)), QStringLiteral("fail"));
    if (automatic)
        return;
    ServerLog(QStringLiteral("WARN"), kUpdateCategory,
              QStringLiteral("update check failed: ") + (e ? ErrorTypeName(*e) : QStringLiteral("Exception")) +
                  QStringLiteral(": ") + message,
              currentVersion);
    InformCard(QStringLiteral("Update check unavailable"), QStringLiteral("Tavrel could not look for a new version right now"),
               QStringLiteral("This does not affect your work, Tavrel keeps running as usual and will check again later."),
               QStringLiteral("OK"), QStringLiteral("TVINFO"), QString(), QStringLiteral("update_check_unavailable"));
}

// Offers the release; true when "Update now" was chosen. A mandatory offer declined ends the program.
bool OfferRelease(const QString &currentVersion, const TUpdateInfo &info)
{
    const qint64 shown = TClock::TickCount();
    const int answer = ShowUpdateOffer(info);
    const qint64 seconds = (TClock::TickCount() - shown) / 1000;
    // Only 1 is a yes; any other answer goes on to the refusal branches below.
    if (answer == 1) {
        LogUpdateStep(QStringLiteral("accepted"), info.Version,
            ActDetails("from", currentVersion, "to", info.Version, "seconds", seconds), QStringLiteral("ok"));
        return true;
    }
    if (info.Mandatory) {
        // The exit reason and the declined step are recorded before Terminate, while the program
        // is not yet on its way out.
        ActSetExitReason(QStringLiteral("update_declined"));
        LogUpdateStep(QStringLiteral("declined"), info.Version,
            ActDetails("from", currentVersion, "to", info.Version, "mandatory", true), QStringLiteral("cancel"));
        Terminate();
        return false;
    }
    LogUpdateStep(QStringLiteral("later"), info.Version, ActDetails("from", currentVersion, "to", info.Version, "seconds", seconds),
        QStringLiteral("cancel"));
    return false;
}

// Each round is one complete try with its own attempt number and start time. The loop goes round
// only on "Try again"; the other ways out are a finished ApplyUpdate, the end of the program for a
// mandatory release, or a scheduled retry for an optional one.
void DownloadAndApply(const QString &currentVersion, const TUpdateInfo &info)
{
    for (;;) {
        const int attempt = NextDownloadAttempt(info.Version);
        const qint64 started = TClock::TickCount();
        LogUpdateStep(QStringLiteral("download_start"), info.Version,
            ActDetails("from", currentVersion, "to", info.Version, "file", info.DownloadFile, "attempt", attempt),
            QString());
        QString error;
        // The service's file name is only joined here; DownloadUpdate refuses one that is not a
        // plain file name before it downloads anything to this path.
        const QString localPath = UpdateFolder() + info.DownloadFile;
        if (DownloadUpdate(info, localPath, error)) {
            ApplyUpdate(localPath, currentVersion, info.Version, info.Sha256, info.Signature);
            CloseUpdatingWindow();
            // ApplyUpdate's outcome is read from the program's state: only when the program is
            // closing has the switch begun, and otherwise the last step text stays.
            if (ProgramClosing())   // the switch to the new version has started
                StepInActivityShown(QStringLiteral("Tavrel updated!"));
            return;
        }
        LogUpdateStep(QStringLiteral("download_fail"), info.Version,
            ActDetails("from", currentVersion, "to", info.Version, "error", error, "attempt", attempt),
            QStringLiteral("fail"), TClock::TickCount() - started);
        ServerLog(QStringLiteral("WARN"), kUpdateCategory, QStringLiteral("update download failed: ") + error,
                  currentVersion + QStringLiteral(" to ") + info.Version + QStringLiteral("; attempt=") +
                      QString::number(attempt));
        if (AskDownloadFailed(info.Mandatory))
            continue;
        if (info.Mandatory)
            Terminate();
        else
            ScheduleUpdateRetry(currentVersion);
        return;
    }
}

// The timer is single-shot, so a tick that finds the user busy has to start it again, for 5
// minutes, and leaves FCount as it was.
void RetryTick()
{
    if (UserIsBusy()) {
        gRetry.FTimer->Start(int(UpdateRetryDelay(5)));
        return;
    }
    // Counted before the check, because a download failing inside it calls ScheduleUpdateRetry,
    // which picks the next delay by this count: 30 minutes at 0, then 60 at 1.
    ++gRetry.FCount;
    LogUpdateStep(QStringLiteral("retry"), gRetry.FVersion, ActDetails("from", gRetry.FVersion, "retry", gRetry.FCount),
        QString());
    // Qt does not support exceptions that leave an event handler, so nothing may escape from the
    // timer's callback.
    try {
        CheckForUpdate(gRetry.FVersion, true);
    } catch (...) {
        LogSwallowed("uUpdateFlow: RetryTick");
    }
}

// The timer repeats, so returning without Stop simply means another look in 2 seconds.
void ManualWaitTick()
{
    if (ApplicationTerminating() || TClock::TickCount() - gWait.FT0 > kManualWaitGiveUpMs) {
        gWait.FTimer->Stop();
        return;
    }
    // An open modal window holds the check back as well, so its cards do not come up over another
    // dialog.
    if (ModalWindowOpen() || SendRunning())
        return;
    // Stopped before the check, not after: if a send has begun again, CheckForUpdate starts a new
    // wait on this same timer, and a later Stop would end it.
    gWait.FTimer->Stop();
    CheckForUpdate(gWait.FVersion, false);
}

// What the download worker and the wait loop's painting share.
struct TDownloadProgress
{
    // Guards the three fields below; the worker writes them and PaintProgress reads them.
    std::mutex Lock;
    qint64 Total = 0;
    qint64 Received = 0;
    bool Verifying = false;
};

void PaintProgress(TDownloadProgress &progress)
{
    TUpdatingWindow *window = UpdatingWindow();
    if (!window)
        return;
    std::lock_guard<std::mutex> hold(progress.Lock);
    if (progress.Verifying) {
        window->SetStatus(QStringLiteral("Verifying..."));
        window->SetPercent(100);
        StepInActivity(QStringLiteral("Verifying..."));
        return;
    }
    // An unknown length (0 or less) leaves the bar where it is and avoids a division by zero. With
    // 31457280 of 62914560 bytes the bar shows 50 and the text 30.0 MB.
    if (progress.Total > 0)
        window->SetPercent(int(progress.Received * 100 / progress.Total));
    const QString status = QStringLiteral("Downloading Tavrel...  %1 MB").arg(double(progress.Received) / 1048576.0, 0, 'f', 1);
    window->SetStatus(status);
    StepInActivity(status);
}

} // namespace

void SetSendRunningProbe(std::function<bool()> probe)
{
    gSendRunningProbe = std::move(probe);
}

bool SendRunningProbeSet()
{
    return static_cast<bool>(gSendRunningProbe);
}

// Clears info first, so a false return or an exception leaves no details of an earlier offer
// behind. False covers both an answer that could not be read and one without a newer release.
bool QueryUpdate(const QString &current, TUpdateInfo &info)
{
    info = {};
    // Percent-encoded because a version may hold characters with a meaning in a query: "1.2+3"
    // travels as "1.2%2B3", where a bare plus could arrive as a blank.
    const QString body = BridgeGet(QStringLiteral("/v1/update/check?current=") +
                                   QString::fromLatin1(QUrl::toPercentEncoding(current)) + QStringLiteral("&channel=stable"));
    TReleaseAnswer answer;
    if (!ReadReleaseAnswer(body.toUtf8(), current, answer))
        return false;
    info.Available = answer.Release.Available;
    info.Mandatory = answer.Mandatory;
    info.Version = answer.Release.Version;
    info.DownloadFile = answer.Release.DownloadFile;
    info.Sha256 = answer.Release.Sha256;
    info.WhatsNew = answer.WhatsNew;
    info.Signature = answer.Signature;
    return info.Available;
}

void CheckForUpdate(const QString &currentVersion, bool automatic)
{
    // Only a manual check waits here. RetryTick has already asked UserIsBusy, which includes the
    // send, before it starts an automatic one.
    if (!automatic && SendRunning()) {
        WaitThenCheckForUpdate(currentVersion);
        return;
    }
    // Comes before the query because it can apply a saved release and end the program, and then
    // there is nothing left to check.
    HandleSwapBlocked(currentVersion);
    if (ApplicationTerminating())
        return;   // "Try again" applied the saved release
    if (automatic) {
        NoteCompletedUpdate(currentVersion);
        CheckExitFaults(currentVersion);
    }
    TUpdateInfo info;
    bool available = false;
    // Covers the query alone, so an exception from the offer or the download is not reported as a
    // failed check.
    try {
        available = QueryUpdate(currentVersion, info);
    } catch (const std::exception &e) {
        CheckFailed(currentVersion, automatic, &e);
        return;
    } catch (...) {
        CheckFailed(currentVersion, automatic, nullptr);
        return;
    }
    if (!available) {
        LogUpdateStep(QStringLiteral("check"), currentVersion,
            ActDetails("from", currentVersion, "available", false, "manual", !automatic), QStringLiteral("ok"));
        if (!automatic)
            ShowUpToDateCard(currentVersion);
        return;
    }
    LogUpdateStep(QStringLiteral("check"), currentVersion,
        ActDetails("from", currentVersion, "available", true, "to", info.Version, "manual", !automatic),
        QStringLiteral("ok"));
    LogUpdateStep(QStringLiteral("offered"), info.Version,
        ActDetails("from", currentVersion, "to", info.Version, "mandatory", info.Mandatory), QString());
    if (OfferRelease(currentVersion, info))
        DownloadAndApply(currentVersion, info);
}

// Checks the name, then the signature over version, file name and digest, and only then downloads
// and compares the file's own digest. A failure after the window opened closes it here; after
// success DownloadAndApply closes it, once ApplyUpdate has returned.
bool DownloadUpdate(const TUpdateInfo &info, const QString &localPath, QString &error)
{
    error.clear();
    CloseUpdatingWindow();
    if (!IsPlainFileName(info.DownloadFile)) {
        error = QStringLiteral("the update service named a download file that is not a plain file name (%1)")
                    .arg(OneLineCut(info.DownloadFile, 80));
        return false;
    }
    // Whoever answers as the service could name any file: only a release signed by a trusted key is
    // downloaded, and its file must match the signed digest.
    if (info.Sha256.isEmpty() ||
        !ReleaseSignatureTrusted(info.Version, info.DownloadFile, info.Sha256, info.Signature, ProgramDir())) {
        error = kIntegrityError;
        return false;
    }
    TUpdatingWindow *window = BuildUpdatingWindow();
    window->show();
    PumpPaintMessages();
    StepInActivityShown(info.DownloadFile);

    TUpdateConnection connection;
    connection.BaseUrl = TrimmedBaseUrl(BridgeConfig().BaseURL);
    connection.ApiKey = BridgeConfig().ApiKey;
    connection.KeyHeaderOnly = true;
    TDownloadProgress progress;
    // ok and digest are written by the worker without a lock; they are read only after
    // WaitForWorker has returned.
    bool ok = false;
    QString digest;
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    // The program is being left: the download stops rather than hold the way out.
    std::atomic<bool> abort{false};
    // Runs on the waiting main thread every 50 ms; the worker sees the request to stop through the
    // atomic flag.
    options.Tick = [&progress, &abort] {
        PaintProgress(progress);
        if (ProgramClosing() || ApplicationTerminating())
            abort.store(true);
    };
    options.TickMs = 50;
    const TWorkerWaitResult result = WaitForWorker(
        [&] {
            ok = DownloadReleaseFile(
                connection, info.DownloadFile, localPath,
                [&progress](qint64 total, qint64 received) {
                    std::lock_guard<std::mutex> hold(progress.Lock);
                    progress.Total = total;
                    progress.Received = received;
                },
                &abort, &error);
            if (!ok)
                return;
            {
                // Held in a block of its own: keeping the lock during the hashing would make
                // PaintProgress wait for it and freeze the window.
                std::lock_guard<std::mutex> hold(progress.Lock);
                progress.Verifying = true;
            }
            // Hashed on the worker as well, so that the window keeps painting "Verifying..."
            // meanwhile.
            digest = FileSha256(localPath);
        },
        options);
    if (result.Error) {
        try {
            std::rethrow_exception(result.Error);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("the download failed");
        }
        // Needed because FileSha256 can throw after the download has already set ok to true.
        ok = false;
    }
    // Hex digests may come in either letter case. An empty expected digest was refused above, so
    // an empty result cannot pass as equal, and a file that differs is removed at once.
    if (ok && digest.compare(info.Sha256, Qt::CaseInsensitive) != 0) {
        error = kIntegrityError;
        QFile::remove(localPath);
        ok = false;
    }
    if (!ok) {
        CloseUpdatingWindow();
        return false;
    }
    StepInActivityShown(QFileInfo(localPath).fileName());
    window->SetStatus(QStringLiteral("Getting the new version ready..."));
    PumpPaintMessages();
    StepInActivityShown(QStringLiteral("Getting the new version ready..."));
    return true;
}

// True means "Try again". The second button's text promises what DownloadAndApply does on false:
// it closes the program or schedules a retry.
bool AskDownloadFailed(bool mandatory)
{
    if (mandatory)
        return AskCard(QStringLiteral("The update could not be downloaded"),
                       QStringLiteral("Tavrel needs this update to keep working"),
                       QStringLiteral("Something stopped the download of the new version.\r\n\r\nClick Try again to "
                                      "download it now. If you click Close Tavrel, Tavrel closes and tries again the "
                                      "next time you open it."),
                       QStringLiteral("Try again"), QStringLiteral("Close Tavrel"), QStringLiteral("TVWARN"), QString(),
                       QStringLiteral("update_failed"));
    return AskCard(QStringLiteral("The update could not be downloaded"), QStringLiteral("You can keep working"),
                   QStringLiteral("Something stopped the download of the new version. Your work is safe, and you can "
                                  "keep working.\r\n\r\nTavrel will try again by itself later. To try now, click Try again."),
                   QStringLiteral("Try again"), QStringLiteral("Later"), QStringLiteral("TVWARN"), QString(),
                   QStringLiteral("update_failed"));
}

void ScheduleUpdateRetry(const QString &currentVersion)
{
    try {
        if (!gRetry.FTimer)
            gRetry.FTimer = MakeTimer(RetryTick);
        // Zero means no further retry: the timer is not started, and the next check has to come
        // from elsewhere.
        const int minutes = UpdateRetryMinutes(gRetry.FCount);
        if (minutes == 0)
            return;
        gRetry.FVersion = currentVersion;
        gRetry.FTimer->Start(int(UpdateRetryDelay(minutes)));
    } catch (...) {
        LogSwallowed("uUpdateFlow: ScheduleUpdateRetry");
    }
}

void WaitThenCheckForUpdate(const QString &currentVersion)
{
    if (!gWait.FTimer) {
        gWait.FTimer = MakeTimer(ManualWaitTick);
        gWait.FTimer->SetSingleShot(false);
        gWait.FTimer->SetInterval(kManualWaitTickMs);
    }
    gWait.FVersion = currentVersion;
    // Asking again during a wait keeps the first start time, so repeated clicks cannot stretch the
    // hour.
    if (!gWait.FTimer->Enabled())
        gWait.FT0 = TClock::TickCount();
    gWait.FTimer->Start();
    LogUpdateStep(QStringLiteral("check_waits"), currentVersion, ActDetails("from", currentVersion, "reason", "send_running"),
        QString());
    ShowBridgeToast(QStringLiteral("Sending now.\r\nTavrel checks for updates after the send."));
}

// Every doubt counts as busy, an exception and a missing main window included: a retry put off
// costs 5 minutes, while a wrong "free" would put an offer in front of someone at work.
bool UserIsBusy()
{
    try {
        if (ApplicationTerminating() || !MainWindowWidget())
            return true;
        if (ModalWindowOpen())
            return true;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            // A minimized main window counts as busy, so no offer appears while the program is put
            // away.
            if (window->isMinimized() && window == MainWindowWidget())
                return true;
            // Told apart by class name through Qt's meta-objects: a visible top-level window of
            // any other class, or one of these after a renaming, makes the user busy.
            const bool ours = window == MainWindowWidget() || window->inherits("TfDashboard") ||
                              window->inherits("TfCommunication") || window->inherits("TDesktopDock");
            if (!ours)
                return true;
        }
        return SendRunning();
    } catch (...) {
        LogSwallowed("uUpdateFlow: UserIsBusy");
        return true;
    }
}

void UpdateToNewerRelease(const QString &serviceVersion)
{
    qInfo("update: the service publishes %s; checking for the release", qPrintable(serviceVersion));
    gStepsInActivity = true;
    // Forgets the last text of an earlier run, which would otherwise swallow an equal first step
    // of this one.
    gStepInActivity.clear();
    // Runs on an exception too; a flag left on would send the steps of later checks to the
    // Activity window.
    const auto done = qScopeGuard([] { gStepsInActivity = false; });
    // Run as a manual check so that the person sees its cards. During a send it returns at once,
    // and the check that follows the wait then runs without the Activity steps.
    CheckForUpdate(AppVersionText(), false);
    if (!ApplicationTerminating() && !ProgramClosing() && MainWindowWidget())
        MainWindowEnableWorkItems();
}

TUpdateTimersState UpdateTimersStateForTests()
{
    TUpdateTimersState state;
    if (gRetry.FTimer) {
        state.RetryEnabled = gRetry.FTimer->Enabled();
        state.RetryIntervalMs = gRetry.FTimer->Interval();
    }
    state.RetryCount = gRetry.FCount;
    state.WaitEnabled = gWait.FTimer && gWait.FTimer->Enabled();
    return state;
}

void FireUpdateRetryForTests()
{
    if (gRetry.FTimer && gRetry.FTimer->Enabled()) {
        // Stopped first, as a single-shot timer is when it fires, so RetryTick finds the same
        // state as in a real run.
        gRetry.FTimer->Stop();
        RetryTick();
    }
}

void FireManualWaitForTests()
{
    if (gWait.FTimer && gWait.FTimer->Enabled())
        ManualWaitTick();
}

void ResetUpdateFlowForTests()
{
    // Deleted rather than stopped, so the next use builds the timers anew with their first
    // settings.
    delete gRetry.FTimer;
    gRetry = {};
    delete gWait.FTimer;
    gWait = {};
    CloseUpdatingWindow();
}
