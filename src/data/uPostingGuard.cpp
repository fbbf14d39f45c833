#include "data/uPostingGuard.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "data/uInstallation.h"
#include "data/uPostingMarker.h"
#include "data/uWorkState.h"
#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uIniFile.h"
#include "platform/uMemTable.h"
#include "platform/uSystemInfo.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

#include <exception>
#include <typeinfo>
#if defined(__GNUG__)
#include <cstdlib>
#endif

namespace {

// On unless tavrel.ini turns it off; a missing or unreadable file reads as empty, so it leaves the
// switch on.
bool PostingSwitch(const QString &dataDir, const char *key)
{
    const TIniFile ini(QDir(dataDir).filePath(QStringLiteral("tavrel.ini")));
    return ini.ReadBool(QStringLiteral("Posting"), QLatin1String(key), true);
}

const QString kLogMember = QStringLiteral("TRANSACTIONS_LOG");

// The claim's copy in the data folder, which a restart reads when the task does not hold it. One
// that cannot be written leaves the task's copy alone to tell; the log says so.
void WriteMarkerFile(const TStatementContext &C, const QString &path, const QString &marker, const QString &uid)
{
    QString error;
    if (!AtomicWriteText(path, QStringList{marker}, &error))
        C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                   QStringLiteral("posting marker not saved on this computer: ") + error, uid);
}

bool TaskRowIsCurrent(const TMemTable *completed)
{
    return completed && completed->Active() && !completed->IsEmpty();
}

} // namespace

namespace {

std::mutex gClaimLock;
qint64 gWriteLimitForTests = -1;
qint64 gSettleForTests = -1;
qint64 gClockAheadMs = 0;
qint64 gTicksAdvanced = 0;
struct TSighting
{
    QString Text;
    qint64 Since = 0;
};
QHash<QString, TSighting> gSightings;   // row key -> the claim text seen there and since when
QHash<QString, QString> gOwnClaims;     // row key -> the claim text this run made sure of
std::function<void(TClaimStep)> gStepHook;

void Step(TClaimStep step)
{
    std::function<void(TClaimStep)> hook;
    {
        std::lock_guard lock(gClaimLock);
        hook = gStepHook;
    }
    if (hook)
        hook(step);
}

bool OwnClaimConfirmed(const QString &key, const QString &text)
{
    std::lock_guard lock(gClaimLock);
    return gOwnClaims.value(key) == text;
}

} // namespace

std::optional<QJsonObject> ReadTaskRow(const TTaskRowRef &ref)
{
    const QJsonDocument doc = QJsonDocument::fromJson(BridgeGet(ref.ReadPath).toUtf8());
    if (!doc.isArray())
        throw EDatabaseError("the service's answer for the tasks is not a list of rows");
    for (const QJsonValue &value : doc.array()) {
        const QJsonObject row = value.toObject();
        for (auto it = row.begin(); it != row.end(); ++it) {
            if (it.key().compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0) {
                if (it.value().toVariant().toLongLong() == ref.Id)
                    return row;
                break;
            }
        }
    }
    return std::nullopt;
}

QString TaskRowLog(const QJsonObject &row)
{
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key().compare(kLogMember, Qt::CaseInsensitive) == 0)
            return it.value().toString().trimmed();
    }
    return QString();
}

void WriteTaskClaim(const QString &rowPath, const QString &marker)
{
    const QJsonObject members{{kLogMember, marker}};
    BridgeRequest(QStringLiteral("PUT"), rowPath, QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact)));
}

qint64 ClaimWriteLimitMs()
{
    std::lock_guard lock(gClaimLock);
    return gWriteLimitForTests >= 0 ? gWriteLimitForTests : 3000;
}

qint64 ClaimSettleMs()
{
    std::lock_guard lock(gClaimLock);
    return gSettleForTests >= 0 ? gSettleForTests : (gWriteLimitForTests >= 0 ? gWriteLimitForTests : 3000) + 1000;
}

void SetClaimWriteTimesForTests(qint64 writeLimitMs, qint64 settleMs)
{
    std::lock_guard lock(gClaimLock);
    gWriteLimitForTests = writeLimitMs;
    gSettleForTests = settleMs;
}

QDateTime ClaimNowUtc()
{
    qint64 ahead = 0;
    {
        std::lock_guard lock(gClaimLock);
        ahead = gClockAheadMs;
    }
    return TClock::NowUtc().addMSecs(ahead);
}

qint64 ClaimTicks()
{
    qint64 advanced = 0;
    {
        std::lock_guard lock(gClaimLock);
        advanced = gTicksAdvanced;
    }
    return TClock::TickCount() + advanced;
}

void SetClaimClockAheadForTests(qint64 ms)
{
    std::lock_guard lock(gClaimLock);
    gClockAheadMs = ms;
}

void AdvanceClaimTicksForTests(qint64 ms)
{
    std::lock_guard lock(gClaimLock);
    gTicksAdvanced += ms;
}

qint64 ClaimSeenUnchangedMs(const QString &key, const QString &text)
{
    const qint64 now = ClaimTicks();
    std::lock_guard lock(gClaimLock);
    auto at = gSightings.find(key);
    if (at == gSightings.end() || at->Text != text) {
        gSightings.insert(key, TSighting{text, now});
        return 0;
    }
    return now - at->Since;
}

void NoteOwnClaim(const QString &key, const QString &text)
{
    std::lock_guard lock(gClaimLock);
    gOwnClaims.insert(key, text);
}

void ForgetOwnClaim(const QString &key)
{
    std::lock_guard lock(gClaimLock);
    gOwnClaims.remove(key);
}

void SetClaimStepHookForTests(std::function<void(TClaimStep)> hook)
{
    std::lock_guard lock(gClaimLock);
    gStepHook = std::move(hook);
}

namespace {

TTaskRowRef RowRefOf(TMemTable &task)
{
    TTaskRowRef ref;
    auto *server = dynamic_cast<TTVBridgeTable *>(&task);
    const TField *idField = task.FindField(QStringLiteral("ID"));
    const qint64 id = idField ? idField->AsLargeInt() : 0;
    if (server && !server->Resource().isEmpty() && id > 0) {
        ref.Id = id;
        ref.ReadPath = server->LoadPath();
        ref.RowPath = server->RowPath(id);
        ref.Key = server->Resource().toUpper() + QLatin1Char('/') + QString::number(id);
    }
    return ref;
}

// Who holds the claim of the task whose log (trimmed) is log, as this run judges it now.
TClaimState Judge(const TStatementContext &C, const TTaskRowRef &ref, const QString &log, qint64 staleMs)
{
    const TGuardMarker marker = ParsePostingMarker(log);
    const QString key = ref.Valid() ? ref.Key : QStringLiteral("loaded/") + log;
    const bool confirmed = ref.Valid() && OwnClaimConfirmed(ref.Key, log);
    const qint64 seen = marker.Valid && !marker.Done ? ClaimSeenUnchangedMs(key, log) : 0;
    return JudgeClaim(marker, InstallationId(C.DataDir), RunId(), confirmed, seen, staleMs);
}

// What the current task says of its claim now, into claim (LoadedUnfinished, Row, State, Holder) and
// log: read fresh from the service when the task is a server row (true then), else, or when the
// read fails (logged), from the loaded copy.
bool FindClaim(const TStatementContext &C, TMemTable &task, const QString &uid, qint64 staleMs, TPostingClaim &claim,
               QString &log)
{
    const QString loaded = task.FieldByName(kLogMember).AsString().trimmed();
    const TGuardMarker loadedMarker = ParsePostingMarker(loaded);
    claim.LoadedUnfinished = loadedMarker.Valid && !loadedMarker.Done;
    claim.Row = RowRefOf(task);

    // The row as the service holds it now: another computer may have claimed it since the load.
    log = loaded;
    bool fresh = false;
    if (claim.Row.Valid()) {
        try {
            const std::optional<QJsonObject> row = ReadTaskRow(claim.Row);
            if (!row) {
                claim.State = TClaimState::Gone;
                return true;
            }
            log = TaskRowLog(*row);
            fresh = true;
        } catch (const std::exception &error) {
            claim.Row = TTaskRowRef();
            C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                       QStringLiteral("the task was not read from the service, its loaded copy decides: ")
                           + ErrorTypeName(error) + QStringLiteral(": ") + ErrorMessage(error),
                       uid);
        }
    }
    claim.State = Judge(C, claim.Row, log, staleMs);
    if (claim.State == TClaimState::Held) {
        claim.Holder = ParsePostingMarker(log);
        claim.HolderSharesFolder = claim.Holder.Inst == InstallationId(C.DataDir) && claim.Holder.Run != RunId();
    }
    return fresh;
}

// Waits the settling time; the GUI thread keeps painting meanwhile.
void Settle(qint64 ms)
{
    if (ms > 0)
        WaitForWorker([ms] { TClock::SleepMs(ms); });
}

} // namespace

bool DupGuardOn(const QString &dataDir) { return PostingSwitch(dataDir, "DuplicateGuard"); }

bool CleanKeysOn(const QString &dataDir) { return PostingSwitch(dataDir, "CleanKeys"); }

QString PostingMarkerFile(const QString &dataDir, const QString &uniqueId)
{
    const QString name = SafeNamePart(uniqueId.trimmed());
    return QDir(dataDir).filePath(QStringLiteral("posting/") + name + QStringLiteral(".txt"));
}

bool TPostingGuard::DupGuardOn() const { return ::DupGuardOn(C.DataDir); }

QString TPostingGuard::PostingMarkerFile(const QString &uniqueId) const
{
    return ::PostingMarkerFile(C.DataDir, uniqueId);
}

TPostingClaim TPostingGuard::MarkPostingStarted(qint64 staleMs)
{
    TPostingClaim claim;
    if (!DupGuardOn() || !C.Completed || !C.Completed->Active())
        return claim;
    TMemTable &task = *C.Completed;
    QString uid;
    try {
        if (task.IsEmpty())
            return claim;
        uid = task.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
        TField &logField = task.FieldByName(kLogMember);
        const QString loaded = logField.AsString().trimmed();
        const QString inst = InstallationId(C.DataDir);
        const QString run = RunId();
        // Two tries: a claim write slower than the limit counts as not made, and the row is read again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Step(TClaimStep::Read);
            const qint64 readAt = ClaimTicks();
            QString log;
            const bool fresh = FindClaim(C, task, uid, staleMs, claim, log);
            if (claim.State == TClaimState::Held) {
                claim.OwnSlowClaim = ClaimOfRun(claim.Holder, inst, run);
                return claim;
            }
            if (claim.State == TClaimState::Gone)
                return claim;
            const TGuardMarker found = ParsePostingMarker(log);
            if (claim.State == TClaimState::Stale) {
                C.WriteLog(QStringLiteral("INFO"), QStringLiteral("DUPGUARD"),
                           QStringLiteral("posting taken over from %1 (workstation %2), whose claim this computer saw "
                                          "unchanged for %3 s")
                               .arg(found.Machine, found.Ws)
                               .arg(claim.Row.Valid() ? ClaimSeenUnchangedMs(claim.Row.Key, log) / 1000 : -1),
                           uid);
            }
            // A posting of this statement that began before keeps its first start.
            const bool unfinished = found.Valid && !found.Done && found.Started.isValid();
            const QString marker = MakePostingMarker(OsUserName(), ComputerName(), C.Workstation, AppFileVersion(),
                                                     unfinished ? found.Started : TClock::Now(), inst, run, ClaimNowUtc());
            claim.Claim = ParsePostingMarker(marker);
            claim.ClaimText = marker;
            Step(TClaimStep::Write);

            if (!fresh) {
                // The service could not be asked: the marker is advisory, written through the copy.
                if (!uid.isEmpty())
                    WriteMarkerFile(C, PostingMarkerFile(uid), marker, uid);
                if (marker != loaded) {
                    if (task.State() != dsEdit && task.State() != dsInsert)
                        task.Edit();
                    logField.SetAsString(marker);
                    task.Post();
                }
                return claim;
            }

            WriteTaskClaim(claim.Row.RowPath, marker);
            Step(TClaimStep::Written);
            const qint64 took = ClaimTicks() - readAt;
            if (took > ClaimWriteLimitMs()) {
                C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                           QStringLiteral("the claim took %1 ms from the read to the write's answer: it counts as not made")
                               .arg(took),
                           uid);
                continue;
            }
            // Every claim written at the same time has reached the service before this read back.
            Settle(ClaimSettleMs());
            const std::optional<QJsonObject> back = ReadTaskRow(claim.Row);
            if (!back) {
                claim.State = TClaimState::Gone;
                return claim;
            }
            const QString kept = TaskRowLog(*back);
            if (kept != marker) {
                claim.State = TClaimState::Held;
                claim.Holder = ParsePostingMarker(kept);
                ClaimSeenUnchangedMs(claim.Row.Key, kept);
                return claim;
            }
            claim.Confirmed = true;
            NoteOwnClaim(claim.Row.Key, marker);
            if (!uid.isEmpty())
                WriteMarkerFile(C, PostingMarkerFile(uid), marker, uid);
            if (task.State() == dsEdit || task.State() == dsInsert)
                task.Cancel();
            auto &server = dynamic_cast<TTVBridgeTable &>(task);
            if (!server.AdoptServerRow(QJsonObject{{QStringLiteral("ID"), claim.Row.Id}, {kLogMember, kept}}, false))
                LogSwallowed("uPostingGuard: the loaded task did not take the claim");
            return claim;
        }
        // Both writes were too slow: the row as it is now, with this run's own claim not made sure of.
        QString log;
        FindClaim(C, task, uid, staleMs, claim, log);
        if (claim.State != TClaimState::Gone) {
            claim.State = TClaimState::Held;
            claim.Holder = ParsePostingMarker(log);
            claim.OwnSlowClaim = ClaimOfRun(claim.Holder, inst, run);
        }
    } catch (const EAbort &) {
        if (task.State() == dsEdit || task.State() == dsInsert)
            task.Cancel();
    } catch (const std::exception &error) {
        try {
            if (task.State() == dsEdit || task.State() == dsInsert)
                task.Cancel();
        } catch (...) {
            LogSwallowed("uPostingGuard: TPostingGuard::MarkPostingStarted");
        }
        claim.Confirmed = false;
        C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                   QStringLiteral("posting marker not saved on the task: ") + ErrorTypeName(error)
                       + QStringLiteral(": ") + ErrorMessage(error),
                   uid);
    }
    return claim;
}

TPostingClaim TPostingGuard::LookAtClaim(qint64 staleMs) const
{
    TPostingClaim claim;
    if (!DupGuardOn() || !TaskRowIsCurrent(C.Completed))
        return claim;
    try {
        QString log;
        FindClaim(C, *C.Completed, C.Completed->FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed(), staleMs,
                  claim, log);
        if (claim.State == TClaimState::Held)
            claim.OwnSlowClaim = ClaimOfRun(claim.Holder, InstallationId(C.DataDir), RunId());
    } catch (...) {
        LogSwallowed("uPostingGuard: TPostingGuard::LookAtClaim");
        claim = TPostingClaim();
    }
    return claim;
}

void TPostingGuard::ClearPostingMarker()
{
    try {
        if (!DupGuardOn())
            return;
        if (TaskRowIsCurrent(C.Completed)) {
            if (const TField *f = C.Completed->FindField(QStringLiteral("UNIQUE_ID"))) {
                const QString uid = f->AsString().trimmed();
                if (!uid.isEmpty())
                    QFile::remove(PostingMarkerFile(uid));
            }
        }
        QFile::remove(TWorkState(C).PrePostStateFile());
    } catch (...) {
        LogSwallowed("uPostingGuard: TPostingGuard::ClearPostingMarker");
    }
}
