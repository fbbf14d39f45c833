/*
 * Runs one session of the activity log from start to end. ActSessionStart fixes the identity and
 * logs the start; ActBindUser then ties the spool to a user and workstation and starts the worker.
 * ActSessionEnd and ActShutdown are two ways to finish: either logs the end event, binds late if
 * needed, closes logging and moves the queue to the spool, but only ActShutdown tries a last
 * upload. Flags behind one lock let start, bind and end each take effect once.
 */
#include "uActivitySession.h"

#include "uActivity.h"
#include "uActivitySpool.h"
#include "uActivityUpload.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uServerLog.h"

#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uRemoteSession.h"
#include "platform/uIniFile.h"
#include "platform/uSystemInfo.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <mutex>

namespace {

struct TSessionState
{
    bool Started = false;
    bool Bound = false;
    // Shared by ActSessionEnd and ActShutdown: whichever comes first handles the end.
    bool EndHandled = false;
    QString UserName;
    QString ExitReason;
};

std::mutex gSessionLock;
TSessionState gSession;

// Runs fn with the session locked and returns its result by value. The mutex is not recursive, so
// fn must not call WithSession, ActSessionBound or anything else that locks it; callers read or
// set flags inside and do the work afterwards.
template <typename Fn>
auto WithSession(Fn fn)
{
    const std::lock_guard<std::mutex> guard(gSessionLock);
    return fn(gSession);
}

// The firm key the uploads use: known once the bridge has both its address and its key.
QString KnownFirmKey()
{
    const TBridgeClientConfig config = BridgeConfig();
    if (config.BaseURL.isEmpty() || config.ApiKey.isEmpty())
        return {};
    return config.ApiKey;
}

} // namespace

QString ActOsText(const QString &os, double dpi, int width, int height, bool remote)
{
    // Anything under 96, NaN included, counts as 96. A dpi of 144 gives 144 * 100 / 96 = 150, so
    // the text says 150%.
    const double effective = dpi >= 96.0 ? dpi : 96.0;
    const auto scale = static_cast<qint64>(std::llround(effective * 100.0 / 96.0));
    const QString dot = QStringLiteral(" \u00B7 ");
    return os + dot + QString::number(scale) + QLatin1Char('%') + dot + QString::number(width) + QLatin1Char('x')
        + QString::number(height) + dot + QStringLiteral("RDP ") + (remote ? QStringLiteral("yes") : QStringLiteral("no"));
}

QString ActOsDescription()
{
    double dpi = 96.0;
    int width = 0;
    int height = 0;
    // QScreen needs a QGuiApplication; with a plain QCoreApplication or none, the defaults stay
    // and the text says 100% and 0x0.
    if (const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                    ? QGuiApplication::primaryScreen()
                                    : nullptr) {
        // Qt gives sizes in device-independent pixels, so the ratio turns them into physical ones:
        // a width of 1280 at 1.5 is 1920, and 96 dpi becomes 144.
        const qreal ratio = screen->devicePixelRatio();
        dpi = screen->logicalDotsPerInch() * ratio;
        width = qRound(screen->geometry().width() * ratio);
        height = qRound(screen->geometry().height() * ratio);
    }
    return ActOsText(OsDescription(), dpi, width, height, IsRemoteSession());
}

void ActSessionStart()
{
    try {
        const bool already = WithSession([](TSessionState &s) {
            const bool was = s.Started;
            s.Started = true;
            return was;
        });
        if (already)
            return;

        TActSessionIdentity identity;
        identity.Uid = ActNewUid();
        identity.Started = ActTimeText(TClock::NowUtc());
        identity.WinUser = OsUserName();
        identity.Machine = ComputerName();
        identity.Version = AppFileVersion();
        identity.Os = ActOsDescription();
        ActSetSessionIdentity(identity);

        SetBridgeSessionId(identity.Uid);
        SetOnTaskWithdrawn([](qint64 taskId, qint64 clientId, const QString &reason) {
            LogTaskWithdrawn(taskId, clientId, reason);
        });

        ActLog(QStringLiteral("SESSION"), QStringLiteral("start"), identity.Version,
               ActDetails("ver", identity.Version, "os", identity.Os, "win_user", identity.WinUser, "machine",
                          identity.Machine),
               QString(), -1);
    } catch (...) {
        LogSwallowed("uActivitySession: ActSessionStart");
    }
}

void ActBindUser(const QString &userName, const QString &workstation)
{
    try {
        const bool skip = WithSession([](TSessionState &s) { return s.Bound; });
        if (skip || ActEnded())
            return;
        if (!ActSessionStarted())
            ActSessionStart();
        // The check above only saves work; this one claims the binding. Of two callers past the
        // first check, one gets false back and continues, and the later name is ignored.
        const bool already = WithSession([&userName](TSessionState &s) {
            const bool was = s.Bound;
            s.Bound = true;
            s.UserName = userName;
            return was;
        });
        if (already)
            return;
        // Refreshed first because KnownFirmKey reads these settings. The spool is bound before the
        // worker starts, so the worker finds it tied to a user.
        RefreshBridgeConfig();
        const QString station = workstation.trimmed().isEmpty() ? QStringLiteral("0") : workstation.trimmed();
        ActSpoolBind(userName, station, KnownFirmKey());
        ActStartWorker();
    } catch (...) {
        LogSwallowed("uActivitySession: ActBindUser");
    }
}

void ActSetExitReason(const QString &reason)
{
    WithSession([&reason](TSessionState &s) {
        // The first non-empty reason stays; later ones are ignored.
        if (s.ExitReason.isEmpty())
            s.ExitReason = reason;
        return 0;
    });
}

QString ActExitReason()
{
    return WithSession([](TSessionState &s) { return s.ExitReason; });
}

void ActSessionEnd(const QString &reason, const QString &why)
{
    // A try of its own: a failure here must not keep the end event from being logged. The flush
    // runs even when the end was handled already.
    try {
        FlushServerLog(1500);
    } catch (...) {
        LogSwallowed("uActivitySession: ActSessionEnd");
    }
    try {
        const bool handled = WithSession([](TSessionState &s) {
            const bool was = s.EndHandled;
            s.EndHandled = true;
            return was;
        });
        if (handled || !ActSessionStarted())
            return;
        ActLog(QStringLiteral("SESSION"), QStringLiteral("end"), QString(), ActDetails("reason", reason, "why", why),
               QString(), -1);
        // Order matters: ActLog and ActBindFromIni both do nothing once ActSetEnded has run, so
        // the end event and a late binding must come before it.
        ActBindFromIni();
        ActSetEnded();
        if (!ActSessionBound())
            return;
        const std::lock_guard<std::mutex> guard(ActSpoolLock());
        ActSpool().Frozen = true;
        FlushQueueToSpool();
        WriteSpoolState(true);
    } catch (...) {
        LogSwallowed("uActivitySession: ActSessionEnd");
    }
}

void ActShutdown()
{
    try {
        const bool handled = WithSession([](TSessionState &s) {
            const bool was = s.EndHandled;
            s.EndHandled = true;
            return was;
        });
        if (handled)
            return;
        try {
            StopScreenTracking();
        } catch (...) {
            LogSwallowed("uActivitySession: ActShutdown");
        }
        if (!ActSessionStarted())
            return;
        const QString exitReason = ActExitReason();
        ActLog(QStringLiteral("SESSION"), QStringLiteral("end"), QString(),
               ActDetails("reason", exitReason.isEmpty() ? QStringLiteral("closed") : exitReason), QString(), -1);
        ActBindFromIni();
        ActSetEnded();

        // Fetched after ActBindFromIni, because that call may be what starts the worker.
        TActWorker *worker = ActWorker();
        if (!ActSessionBound() || !worker)
            return;
        bool finalUpload = false;
        {
            const std::lock_guard<std::mutex> guard(ActSpoolLock());
            FlushQueueToSpool();
            // A last upload needs something pending, activity enabled, the upload due and no post
            // under way. Otherwise the spool is frozen and its state written at once.
            finalUpload = !ActSpool().Pending.empty() && ActEnabledSetting() && ActUploadDue() && !worker->Posting();
            if (!finalUpload) {
                ActSpool().Frozen = true;
                WriteSpoolState(true);
            }
        }
        // The block above has ended, so the spool lock is free while ActStopWorker runs; a worker
        // that needs the lock could not finish otherwise.
        if (!finalUpload) {
            ActStopWorker(false, 0);
            return;
        }
        if (ActStopWorker(true, 3500))
            return;
        // The last upload outlasted its time: what is left stays in the spool for the next run, and
        // the worker is left to the end of the process.
        const std::lock_guard<std::mutex> guard(ActSpoolLock());
        ActSpool().Frozen = true;
        // Caught here so that the spool state is still written when the flush throws.
        try {
            FlushQueueToSpool();
        } catch (...) {
            LogSwallowed("uActivitySession: ActShutdown");
        }
        WriteSpoolState(true);
    } catch (...) {
        LogSwallowed("uActivitySession: ActShutdown");
    }
}

void ActBindFromIni()
{
    try {
        if (ActSessionBound() || ActEnded())
            return;
        // A missing or unreadable tavrel.ini reads as empty: no workstation number.
        const TIniFile ini(QDir::current().filePath(QStringLiteral("tavrel.ini")));
        const QString station = ini.ReadString(QStringLiteral("Workstation"), QStringLiteral("Number")).trimmed();
        // UserName is set only together with Bound, so a session bound here normally gets the
        // empty name. WithSession has released its lock before ActBindUser takes it, and an empty
        // station becomes "0" there.
        ActBindUser(WithSession([](TSessionState &s) { return s.UserName; }), station);
    } catch (...) {
        LogSwallowed("uActivitySession: ActBindFromIni");
    }
}

void LogTaskWithdrawn(qint64 taskId, qint64 clientId, const QString &reason)
{
    // Case does not matter: "Resend requested" logs "resent", while "duplicate" logs "withdrawn".
    const bool resent = reason.startsWith(QLatin1String("resend"), Qt::CaseInsensitive);
    ActLog(QStringLiteral("STATEMENT"), resent ? QStringLiteral("resent") : QStringLiteral("withdrawn"), reason,
           ActDetails("task_id", taskId, "client_id", clientId, "reason", reason), QStringLiteral("ok"), -1);
}

bool ActSessionStarted()
{
    return WithSession([](TSessionState &s) { return s.Started; });
}

bool ActSessionBound()
{
    return WithSession([](TSessionState &s) { return s.Bound; });
}

void ResetActivitySessionForTests()
{
    try {
        StopScreenTracking();
    } catch (...) {
        LogSwallowed("uActivitySession: ResetActivitySessionForTests");
    }
    // Works from the uploads down to the queue and clears the session flags last, so the next
    // ActSessionStart runs in full again.
    ResetActivityUploadForTests();
    ResetActivitySpoolForTests();
    ResetActivityForTests();
    SetBridgeSessionId(QString());
    SetOnTaskWithdrawn({});
    WithSession([](TSessionState &s) {
        s = TSessionState();
        return 0;
    });
}

TActivityHooks &ActivityHooks()
{
    static TActivityHooks hooks;
    return hooks;
}

void StopScreenTracking()
{
    // An exception from the hook passes through, which is why ActShutdown wraps this call in its
    // own try.
    if (ActivityHooks().StopTracking)
        ActivityHooks().StopTracking();
}
