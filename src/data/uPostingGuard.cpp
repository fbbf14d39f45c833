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
qint64 gTriesForTests = -1;
qint64 gFirstPauseForTests = -1;
qint64 gClockAheadMs = 0;
qint64 gTicksAdvanced = 0;
constexpr qint64 kWriteLimitMs = 3000;
constexpr qint64 kSettleMs = 4000;
constexpr qint64 kTriesMs = 15000;
constexpr qint64 kFirstPauseMs = 500;
struct TSighting
{
    QString Text;
    qint64 Since = 0;
};
QHash<QString, TSighting> gSightings;   // row key -> the claim text seen there and since when
QHash<QString, QString> gOwnClaims;     // row key -> the claim text this run made sure of
// row key -> the claim texts this run wrote there: true when the write was answered within the
// limit (it reached the service before its answer), false when not (it may land at any time)
QHash<QString, QHash<QString, bool>> gOwnWrites;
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

// This run wrote text on the row of key within the write limit, or made sure of it.
bool OwnClaimInTime(const QString &key, const QString &text)
{
    std::lock_guard lock(gClaimLock);
    return gOwnClaims.value(key) == text || gOwnWrites.value(key).value(text, false);
}

qint64 WriteLimitLocked() { return gWriteLimitForTests >= 0 ? gWriteLimitForTests : kWriteLimitMs; }

qint64 SettleLocked()
{
    if (gSettleForTests >= 0)
        return gSettleForTests;
    return gWriteLimitForTests >= 0 ? gWriteLimitForTests + 1000 : kSettleMs;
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

bool TaskRowHasLog(const QJsonObject &row)
{
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key().compare(kLogMember, Qt::CaseInsensitive) == 0)
            return it.value().isString() || it.value().isNull();
    }
    return false;
}

void WriteTaskClaim(const QString &rowPath, const QString &marker)
{
    const QJsonObject members{{kLogMember, marker}};
    BridgeRequest(QStringLiteral("PUT"), rowPath, QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact)));
}

qint64 ClaimWriteLimitMs()
{
    std::lock_guard lock(gClaimLock);
    return WriteLimitLocked();
}

qint64 ClaimSettleMs()
{
    std::lock_guard lock(gClaimLock);
    return SettleLocked();
}

bool SetClaimWriteTimesForTests(qint64 writeLimitMs, qint64 settleMs)
{
    std::lock_guard lock(gClaimLock);
    const qint64 oldLimit = gWriteLimitForTests;
    const qint64 oldSettle = gSettleForTests;
    gWriteLimitForTests = writeLimitMs;
    gSettleForTests = settleMs;
    // The claim rests on every write of the same moment reaching the service before the read back.
    if (SettleLocked() > WriteLimitLocked())
        return true;
    gWriteLimitForTests = oldLimit;
    gSettleForTests = oldSettle;
    return false;
}

qint64 ClaimTriesMs()
{
    std::lock_guard lock(gClaimLock);
    return gTriesForTests >= 0 ? gTriesForTests : kTriesMs;
}

qint64 ClaimFirstPauseMs()
{
    std::lock_guard lock(gClaimLock);
    return gFirstPauseForTests >= 0 ? gFirstPauseForTests : kFirstPauseMs;
}

void SetClaimTriesForTests(qint64 triesMs, qint64 firstPauseMs)
{
    std::lock_guard lock(gClaimLock);
    gTriesForTests = triesMs;
    gFirstPauseForTests = firstPauseMs;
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
    gOwnWrites.remove(key);
}

void NoteOwnClaimWrite(const QString &key, const QString &text, bool inTime)
{
    std::lock_guard lock(gClaimLock);
    gOwnWrites[key].insert(text, inTime);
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
        // The table's read without its named filter.
        const qsizetype filter = ref.ReadPath.indexOf(QLatin1String("&filter="));
        ref.AllPath = filter < 0 ? ref.ReadPath : ref.ReadPath.left(filter);
        ref.RowPath = server->RowPath(id);
        ref.Key = server->Resource().toUpper() + QLatin1Char('/') + QString::number(id);
    }
    return ref;
}

// The claim's answer that is not the service's: a read or a write to try again.
class EClaimNotAnswered : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// What a fresh read of the claim found: the row's claim text, or that the statement is gone.
struct TRowSeen
{
    QString Log;
    bool Gone = false;
    bool Done = false;   // Gone: the row shows it done
};

bool RowShowsDone(const QJsonObject &row)
{
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key().compare(QLatin1String("PARTNER_RECEIVED_FILE"), Qt::CaseInsensitive) == 0
            && !it.value().isNull() && !it.value().toVariant().toString().trimmed().isEmpty())
            return true;
    }
    return ParsePostingMarker(TaskRowLog(row)).Done;
}

// The row of ref as the service holds it now. A queue that does not carry it is looked at in the
// whole table: gone only on what the service shows (done there, or removed).
// Raises EClaimNotAnswered (or the bridge's error) on anything that is not the service's answer.
TRowSeen ReadClaimRow(const TTaskRowRef &ref)
{
    std::optional<QJsonObject> row = ReadTaskRow(ref);
    TRowSeen seen;
    if (!row) {
        TTaskRowRef all = ref;
        all.ReadPath = ref.AllPath;
        row = ReadTaskRow(all);
        if (row && !RowShowsDone(*row))
            throw EClaimNotAnswered("the queue's answer does not carry the task, which the service shows not done");
        seen.Gone = true;
        seen.Done = row.has_value();
        return seen;
    }
    if (!TaskRowHasLog(*row))
        throw EClaimNotAnswered("the task's row on the service carries no TRANSACTIONS_LOG");
    seen.Log = TaskRowLog(*row);
    return seen;
}

// The tries of one claim step: a failing read or write is tried again after a pause that doubles
// each time, while the whole stays within ClaimTriesMs; the GUI thread keeps painting meanwhile.
class TClaimTries
{
public:
    TClaimTries(const TStatementContext &context, const QString &uid)
        : C(context), Uid(uid), Start(ClaimTicks()), Pause(qMax<qint64>(ClaimFirstPauseMs(), 1)), Bound(ClaimTriesMs())
    {
    }
    // After a failure (inside its catch block): true when the step is to be tried again (after the
    // pause); false once the time is spent, with why it failed.
    bool Again(const std::exception &error)
    {
        ++Tries;
        Why = ErrorMessage(error);
        C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                   QStringLiteral("the claim on the task was not answered (try %1): %2: %3").arg(Tries).arg(ErrorTypeName(error), Why),
                   Uid);
        if (ClaimTicks() - Start + Pause > Bound)
            return false;
        const qint64 ms = Pause;
        WaitForWorker([ms] { TClock::SleepMs(ms); });
        Pause *= 2;
        return true;
    }
    QString Why;

private:
    const TStatementContext &C;
    const QString Uid;
    const qint64 Start;
    qint64 Pause;
    const qint64 Bound;
    int Tries = 0;
};

// A row the read no longer carries (shown done, or removed) makes the claim Gone; true then.
bool TakeGone(const TRowSeen &seen, TPostingClaim &claim)
{
    if (!seen.Gone)
        return false;
    claim.State = TClaimState::Gone;
    claim.GoneDone = seen.Done;
    return true;
}

// Who holds the claim of the task whose log (trimmed) is log, as this run judges it now, into claim
// (State and, when held, the holder's items).
void Judge(const TStatementContext &C, const TTaskRowRef &ref, const QString &log, qint64 staleMs, TPostingClaim &claim)
{
    const TGuardMarker marker = ParsePostingMarker(log);
    const QString inst = InstallationId(C.DataDir);
    const QString run = RunId();
    const bool ownInTime = OwnClaimInTime(ref.Key, log);
    const bool sharesFolder = marker.Valid && !marker.Done && marker.Inst == inst && !marker.Run.isEmpty() && marker.Run != run;
    const TRunHere earlier = sharesFolder ? EarlierRunHere(C.DataDir, marker.Run) : TRunHere::Unknown;
    const qint64 seen = marker.Valid && !marker.Done ? ClaimSeenUnchangedMs(ref.Key, log) : 0;
    claim.State = JudgeClaim(marker, inst, run, ownInTime, earlier == TRunHere::Gone, seen, staleMs);
    claim.HolderEarlierRunHere = claim.State == TClaimState::Stale && earlier == TRunHere::Gone;
    if (claim.State != TClaimState::Held)
        return;
    claim.Holder = marker;
    claim.HolderSharesFolder = sharesFolder;
    claim.HolderLiveHere = earlier == TRunHere::Alive;
    claim.HolderSeenMs = seen;
    claim.OwnSlowClaim = ClaimOfRun(marker, inst, run);
}

// Waits ms; the GUI thread keeps painting meanwhile.
void Settle(qint64 ms)
{
    if (ms > 0)
        WaitForWorker([ms] { TClock::SleepMs(ms); });
}

// The longest the work between the claim's halves may take before the claim is made again: the
// keeper's renewal time, so the claim never stands unchanged much longer than while a keeper renews
// it; never shorter than the settling time.
qint64 ClaimOverlapMs(qint64 staleMs) { return qMax<qint64>(staleMs / 5, ClaimSettleMs()); }

void CancelEdit(TMemTable &task)
{
    if (task.State() == dsEdit || task.State() == dsInsert)
        task.Cancel();
}

// A task that is no row of the service: the copy is all there is, so its marker is judged there
// and the claim (marker) goes through it and into the marker file, as before claims were made on
// the service. A failed write is logged and posting goes on.
TPostingClaim MarkThroughTheCopy(const TStatementContext &C, TMemTable &task, TPostingClaim claim, const QString &marker,
                                 qint64 staleMs)
{
    TField &logField = task.FieldByName(kLogMember);
    const QString loaded = logField.AsString().trimmed();
    const QString uid = task.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
    const TTaskRowRef local{QString(), QString(), QString(), 0, QStringLiteral("loaded/") + loaded};
    Judge(C, local, loaded, staleMs, claim);
    if (claim.State == TClaimState::Held)
        return claim;
    try {
        if (!uid.isEmpty())
            WriteMarkerFile(C, PostingMarkerFile(C.DataDir, uid), marker, uid);
        if (marker != loaded) {
            if (task.State() != dsEdit && task.State() != dsInsert)
                task.Edit();
            logField.SetAsString(marker);
            task.Post();
        }
        NoteOwnClaimWrite(QStringLiteral("loaded/") + marker, marker, true);
    } catch (const EAbort &) {
        CancelEdit(task);
    } catch (const std::exception &error) {
        try {
            CancelEdit(task);
        } catch (...) {
            LogSwallowed("uPostingGuard: the marker through the copy");
        }
        C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                   QStringLiteral("posting marker not saved on the task: ") + ErrorTypeName(error) + QStringLiteral(": ")
                       + ErrorMessage(error),
                   uid);
    }
    return claim;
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

TPostingClaim TPostingGuard::BeginPostingClaim(qint64 staleMs)
{
    TPostingClaim claim;
    if (!DupGuardOn() || !C.Completed || !C.Completed->Active() || C.Completed->IsEmpty())
        return claim;
    TMemTable &task = *C.Completed;
    const QString uid = task.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
    const TGuardMarker loadedMarker = ParsePostingMarker(task.FieldByName(kLogMember).AsString().trimmed());
    claim.LoadedUnfinished = loadedMarker.Valid && !loadedMarker.Done;
    claim.Row = RowRefOf(task);
    const QString inst = InstallationId(C.DataDir);
    const QString run = RunId();
    const auto makeMarker = [&](const TGuardMarker &found) {
        // A posting of this statement that began before keeps its first start.
        const bool unfinished = found.Valid && !found.Done && found.Started.isValid();
        return MakePostingMarker(OsUserName(), ComputerName(), C.Workstation, AppFileVersion(),
                                 unfinished ? found.Started : TClock::Now(), inst, run, ClaimNowUtc());
    };

    if (!claim.Row.Valid())
        return MarkThroughTheCopy(C, task, std::move(claim), makeMarker(loadedMarker), staleMs);

    // A later run of this program knows this one's claims for its own once this process is gone.
    if (QString error; !NoteRunHere(C.DataDir, &error))
        C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                   QStringLiteral("this run is not noted on this computer, a restart waits for its claims: ") + error, uid);

    TClaimTries tries(C, uid);
    // Two writes: one slower than the limit counts as not made, and the row is read again.
    int slowWrites = 0;
    for (;;) {
        try {
            Step(TClaimStep::Read);
            const qint64 readAt = ClaimTicks();
            const TRowSeen seen = ReadClaimRow(claim.Row);
            if (TakeGone(seen, claim))
                return claim;
            Judge(C, claim.Row, seen.Log, staleMs, claim);
            if (claim.State == TClaimState::Held || slowWrites == 2) {
                if (slowWrites == 2) {
                    // Both writes were too slow: the row as it is now, with this run's own claim not made sure of.
                    claim.State = TClaimState::Held;
                    claim.Holder = ParsePostingMarker(seen.Log);
                    claim.OwnSlowClaim = ClaimOfRun(claim.Holder, inst, run);
                }
                return claim;
            }
            const TGuardMarker found = ParsePostingMarker(seen.Log);
            if (claim.State == TClaimState::Stale) {
                C.WriteLog(QStringLiteral("INFO"), QStringLiteral("DUPGUARD"),
                           claim.HolderEarlierRunHere
                               ? QStringLiteral("posting taken over from this program's earlier run on this computer, which ended")
                               : QStringLiteral("posting taken over from %1 (workstation %2), whose claim this computer saw "
                                                "unchanged for %3 s")
                                     .arg(found.Machine, found.Ws)
                                     .arg(ClaimSeenUnchangedMs(claim.Row.Key, seen.Log) / 1000),
                           uid);
            }
            const QString marker = makeMarker(found);
            claim.Claim = ParsePostingMarker(marker);
            claim.ClaimText = marker;
            Step(TClaimStep::Write);
            try {
                WriteTaskClaim(claim.Row.RowPath, marker);
            } catch (...) {
                // Refused, or not answered as the service answers: it may still land, so it is never taken for ours.
                NoteOwnClaimWrite(claim.Row.Key, marker, false);
                throw;
            }
            Step(TClaimStep::Written);
            const qint64 writtenAt = ClaimTicks();
            const qint64 took = writtenAt - readAt;
            if (took > ClaimWriteLimitMs()) {
                NoteOwnClaimWrite(claim.Row.Key, marker, false);
                C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                           QStringLiteral("the claim took %1 ms from the read to the write's answer: it counts as not made")
                               .arg(took),
                           uid);
                ++slowWrites;
                continue;
            }
            NoteOwnClaimWrite(claim.Row.Key, marker, true);
            claim.Before = seen.Log;
            claim.Pending = true;
            claim.ReadAt = readAt;
            claim.WrittenAt = writtenAt;
            return claim;
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &error) {
            if (!tries.Again(error)) {
                TPostingClaim unsure;
                unsure.State = TClaimState::Unsure;
                unsure.LoadedUnfinished = claim.LoadedUnfinished;
                unsure.Row = claim.Row;
                unsure.Why = tries.Why;
                return unsure;
            }
        }
    }
}

void TPostingGuard::ConfirmPostingClaim(TPostingClaim &claim, qint64 staleMs)
{
    if (!claim.Pending)
        return;
    const QString uid = C.Completed->FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
    if (const qint64 age = ClaimTicks() - claim.WrittenAt; age > ClaimOverlapMs(staleMs)) {
        C.WriteLog(QStringLiteral("INFO"), QStringLiteral("DUPGUARD"),
                   QStringLiteral("the claim was written %1 ms before it could be read back: it is made again").arg(age), uid);
        const TPostingClaim first = claim;
        claim = BeginPostingClaim(staleMs);
        if (claim.State == TClaimState::Ours && first.State == TClaimState::Stale) {
            // Still the statement taken over: the guard looks in QuickBooks as it would have.
            claim.State = TClaimState::Stale;
            claim.HolderEarlierRunHere = first.HolderEarlierRunHere;
        }
        if (!claim.Pending)
            return;
    }
    // Every claim written at the same time has reached the service before this read back.
    Settle(claim.WrittenAt + ClaimSettleMs() - ClaimTicks());
    TClaimTries tries(C, uid);
    TRowSeen seen;
    for (;;) {
        try {
            Step(TClaimStep::ReadBack);
            seen = ReadClaimRow(claim.Row);
            break;
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &error) {
            if (!tries.Again(error)) {
                claim.Pending = false;
                claim.State = TClaimState::Unsure;
                claim.Why = tries.Why;
                return;
            }
        }
    }
    claim.Pending = false;
    if (TakeGone(seen, claim))
        return;
    // This very claim, no other: a claim of another run of this installation is another claimant.
    if (seen.Log != claim.ClaimText) {
        const QString inst = InstallationId(C.DataDir);
        claim.State = TClaimState::Held;
        claim.Holder = ParsePostingMarker(seen.Log);
        claim.HolderSharesFolder = claim.Holder.Inst == inst && claim.Holder.Run != RunId();
        claim.OwnSlowClaim = ClaimOfRun(claim.Holder, inst, RunId());
        claim.HolderSeenMs = ClaimSeenUnchangedMs(claim.Row.Key, seen.Log);
        return;
    }
    claim.Confirmed = true;
    NoteOwnClaim(claim.Row.Key, seen.Log);
    if (!uid.isEmpty())
        WriteMarkerFile(C, PostingMarkerFile(uid), seen.Log, uid);
    TMemTable &task = *C.Completed;
    try {
        CancelEdit(task);
        auto &server = dynamic_cast<TTVBridgeTable &>(task);
        if (!server.AdoptServerRow(QJsonObject{{QStringLiteral("ID"), claim.Row.Id}, {kLogMember, seen.Log}}, false))
            C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                       QStringLiteral("the loaded task did not take the claim (the table is busy): the service holds it"), uid);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &error) {
        C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                   QStringLiteral("the loaded task did not take the claim: ") + ErrorTypeName(error) + QStringLiteral(": ")
                       + ErrorMessage(error),
                   uid);
    }
}

TPostingClaim TPostingGuard::MarkPostingStarted(qint64 staleMs)
{
    TPostingClaim claim = BeginPostingClaim(staleMs);
    ConfirmPostingClaim(claim, staleMs);
    return claim;
}

void TPostingGuard::LetGoOfPendingClaim(const TPostingClaim &claim)
{
    if (!claim.Pending || !claim.Row.Valid())
        return;
    try {
        const TRowSeen seen = ReadClaimRow(claim.Row);
        if (seen.Gone || seen.Log != claim.ClaimText)
            return;
        WriteTaskClaim(claim.Row.RowPath, claim.Before);
        ForgetOwnClaim(claim.Row.Key);
    } catch (const EAbort &) {
        // the program is ending: the claim stands until it is seen stale
    } catch (const std::exception &error) {
        C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                   QStringLiteral("the claim of a send that stopped before its first line was not let go: ") + ErrorTypeName(error)
                       + QStringLiteral(": ") + ErrorMessage(error),
                   QString());
    }
}

TPostingClaim TPostingGuard::LookAtClaim(qint64 staleMs) const
{
    TPostingClaim claim;
    if (!DupGuardOn() || !TaskRowIsCurrent(C.Completed))
        return claim;
    try {
        TMemTable &task = *C.Completed;
        const TGuardMarker loaded = ParsePostingMarker(task.FieldByName(kLogMember).AsString());
        claim.LoadedUnfinished = loaded.Valid && !loaded.Done;
        claim.Row = RowRefOf(task);
        if (!claim.Row.Valid())
            return claim;
        const TRowSeen seen = ReadClaimRow(claim.Row);
        if (TakeGone(seen, claim))
            return claim;
        Judge(C, claim.Row, seen.Log, staleMs, claim);
    } catch (const EAbort &) {
        return TPostingClaim();
    } catch (...) {
        LogSwallowed("uPostingGuard: TPostingGuard::LookAtClaim (the claim decides)");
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
