#include "data/uPostingGuard.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "data/claim/uClaimLateWrites.h"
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
#include <QScopeGuard>

#include <exception>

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

// The tries of one claim step: a failing read or write is tried again after a pause that doubles
// each time, while the whole stays within ClaimTriesMs; the GUI thread keeps painting meanwhile.
class TClaimTries
{
public:
    // bound: the time the tries may take (0: one try).
    TClaimTries(const TStatementContext &context, const QString &uid, qint64 bound = ClaimTriesMs())
        : C(context), Uid(uid), Start(ClaimTicks()), Pause(qMax<qint64>(ClaimFirstPauseMs(), 1)), Bound(bound)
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

// A row the read no longer carries (shown done, or removed) makes the claim Gone; true then. One
// shown done that carries an unfinished claim gets its done marker again.
bool TakeGone(const TRowSeen &seen, TPostingClaim &claim, qint64 staleMs)
{
    if (!seen.Gone)
        return false;
    MendDoneRow(claim.Row, seen, ClaimCallTimeoutMs(staleMs));
    claim.State = TClaimState::Gone;
    claim.GoneDone = seen.Done;
    return true;
}

// Whether log is an unfinished claim of another run than this one (of any installation) whose
// program did not record its end.
bool AnotherRunsClaim(const QString &log)
{
    const TGuardMarker marker = ParsePostingMarker(log);
    return marker.Valid && !marker.Done && marker.Run != RunId() && !ClaimOfEndedRun(marker);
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

// This run's claim, over what the row held: a posting of this statement that began before keeps its
// first start.
QString ClaimMarker(const TStatementContext &C, const TGuardMarker &found)
{
    const bool unfinished = found.Valid && !found.Done && found.Started.isValid();
    return MakePostingMarker(OsUserName(), ComputerName(), C.Workstation, AppFileVersion(),
                             unfinished ? found.Started : TClock::Now(), InstallationId(C.DataDir), RunId(), ClaimNowUtc());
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
    JudgeClaimRow(C.DataDir, local.Key, loaded, staleMs, claim);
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

    if (!claim.Row.Valid())
        return MarkThroughTheCopy(C, task, std::move(claim), ClaimMarker(C, loadedMarker), staleMs);
    return WriteClaim(std::move(claim), uid, staleMs, 0);
}

namespace {

// The tasks tasks' view shows from its row first on.
std::vector<TClaimTask> ClaimTasksFrom(TMemTable &tasks, int first)
{
    std::vector<TClaimTask> after;
    const TField *id = tasks.FindField(QStringLiteral("ID"));
    const TField *uid = tasks.FindField(QStringLiteral("UNIQUE_ID"));
    const TField *log = tasks.FindField(kLogMember);
    if (!id || !uid || !log)
        return after;
    for (int row = first; row < tasks.DisplayRowCount(); ++row) {
        TClaimTask task;
        task.Uid = tasks.DisplayValue(row, uid->Index()).toString().trimmed();
        task.Row = RowRefOf(tasks, tasks.DisplayValue(row, id->Index()).toLongLong());
        const TGuardMarker loaded = ParsePostingMarker(tasks.DisplayValue(row, log->Index()).toString().trimmed());
        task.LoadedUnfinished = loaded.Valid && !loaded.Done;
        if (task.Row.Valid())
            after.push_back(std::move(task));
    }
    return after;
}

} // namespace

std::vector<TClaimTask> ClaimTasksAfterCurrent(TMemTable &tasks)
{
    if (!TaskRowIsCurrent(&tasks))
        return {};
    return ClaimTasksFrom(tasks, tasks.DisplayRow() + 1);
}

std::vector<TClaimTask> ClaimTasksOf(TMemTable &tasks)
{
    if (!tasks.Active())
        return {};
    return ClaimTasksFrom(tasks, 0);
}

void TPostingGuard::SeeTheRunsClaims(const std::vector<TClaimTask> &tasks, qint64 staleMs) const
{
    if (tasks.empty() || !DupGuardOn())
        return;
    QHash<qint64, QString> keys;
    for (const TClaimTask &task : tasks)
        keys.insert(task.Row.Id, task.Row.Key);
    const QString &first = tasks.front().Row.Key;
    const QString keyPrefix = first.left(first.lastIndexOf(QLatin1Char('/')) + 1);
    try {
        for (const QJsonObject &row : ReadTaskRows(tasks.front().Row.ReadPath, ClaimCallTimeoutMs(staleMs))) {
            // Every row of the queue: a record of a program's end there tells of its claims anywhere.
            const auto at = keys.constFind(TaskRowId(row));
            SeeClaim(at != keys.constEnd() ? *at : keyPrefix + QString::number(TaskRowId(row)), TaskRowLog(row));
        }
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &error) {
        C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                   QStringLiteral("the run's claims were not read as it started: ") + ErrorTypeName(error) + QStringLiteral(": ")
                       + ErrorMessage(error),
                   QString());
    }
}

TPostingClaim TPostingGuard::BeginPostingClaimAhead(const TClaimTask &task, qint64 staleMs, qint64 untilTicks)
{
    TPostingClaim claim;
    if (!DupGuardOn() || !task.Row.Valid() || ClaimTicks() >= untilTicks)
        return claim;
    claim.LoadedUnfinished = task.LoadedUnfinished;
    claim.Row = task.Row;
    return WriteClaim(std::move(claim), task.Uid, staleMs, untilTicks);
}

TPostingClaim TPostingGuard::WriteClaim(TPostingClaim claim, const QString &uid, qint64 staleMs, qint64 untilTicks)
{
    // A program that recorded its end on the rows it let go claims nothing more: another computer
    // takes a claim of it seen after that record for nobody's.
    if (ThisRunEnds()) {
        claim.State = TClaimState::Unsure;
        claim.Why = QStringLiteral("Tavrel is closing");
        return claim;
    }
    // A later run of this program knows this one's claims for its own once this process is gone.
    if (QString error; !NoteRunHere(C.DataDir, &error))
        C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                   QStringLiteral("this run is not noted on this computer, a restart waits for its claims: ") + error, uid);

    // A claim made ahead (untilTicks) tries once, each call bounded by the time left.
    const int bound = ClaimCallTimeoutMs(staleMs);
    const auto timeoutLeft = [&] {
        if (untilTicks <= 0)
            return bound;
        const qint64 left = untilTicks - ClaimTicks();
        if (left <= 0)
            throw EClaimNotAnswered(QStringLiteral("no time was left to make the claim ahead"));
        return int(qMin<qint64>(left, bound));
    };
    TClaimTries tries(C, uid, untilTicks > 0 ? 0 : ClaimTriesMs());
    // The last write sent whose answer did not come as it must: it may stand on the row.
    TPostingClaim sent;
    for (;;) {
        try {
            // The first fresh read judges the row; a second one, after it, must find the very same
            // text before anything is written: an answer kept from before (a cache, a replica
            // behind the service) never decides alone.
            ClaimStep(TClaimStep::Read);
            const TRowSeen first = ReadClaimRow(claim.Row, timeoutLeft());
            if (TakeGone(first, claim, staleMs))
                return claim;
            JudgeClaimRow(C.DataDir, claim.Row.Key, first.Log, staleMs, claim);
            if (claim.State == TClaimState::Held)
                return claim;
            // Noted with this run before the timed part (the second read to the write's answer).
            const QString marker = ClaimMarker(C, ParsePostingMarker(first.Log));
            NoteRunClaimWrite(claim.Row.Key, marker);
            ClaimStep(TClaimStep::ReadAgain);
            const qint64 readAt = ClaimTicks();
            const TRowSeen seen = ReadClaimRow(claim.Row, timeoutLeft());
            if (TakeGone(seen, claim, staleMs))
                return claim;
            if (seen.Log != first.Log)
                throw EClaimNotAnswered("the task's row changed between two fresh reads of the claim");
            JudgeClaimRow(C.DataDir, claim.Row.Key, seen.Log, staleMs, claim);
            if (claim.State == TClaimState::Held)
                return claim;
            const TGuardMarker found = ParsePostingMarker(seen.Log);
            if (claim.OwnUnsureWrite) {
                C.WriteLog(QStringLiteral("INFO"), QStringLiteral("DUPGUARD"),
                           QStringLiteral("the task carries this run's claim from a write whose answer failed: the claim is "
                                          "made again, and QuickBooks is looked in first"),
                           uid);
            } else if (claim.HolderRunEnded) {
                C.WriteLog(QStringLiteral("INFO"), QStringLiteral("DUPGUARD"),
                           QStringLiteral("posting taken over from %1 (workstation %2), whose program recorded that it ended: "
                                          "QuickBooks is looked in first")
                               .arg(found.Machine, found.Ws),
                           uid);
            } else if (claim.State == TClaimState::Stale) {
                C.WriteLog(QStringLiteral("INFO"), QStringLiteral("DUPGUARD"),
                           claim.HolderEarlierRunHere
                               ? QStringLiteral("posting taken over from this program's earlier run on this computer, which ended")
                               : QStringLiteral("posting taken over from %1 (workstation %2), whose claim this computer saw "
                                                "unchanged for %3 s")
                                     .arg(found.Machine, found.Ws)
                                     .arg(ClaimSeenUnchangedMs(claim.Row.Key, seen.Log) / 1000),
                           uid);
            }
            claim.Claim = ParsePostingMarker(marker);
            claim.ClaimText = marker;
            // Over another write of this run, letting go gives back what the row held before this run.
            claim.Before = HeldBeforeThisRun(C.DataDir, claim.Row.Key, seen.Log);
            ClaimStep(TClaimStep::Write);
            // Until its answer comes in time the write may land at any time: never taken for ours.
            NoteOwnClaimWrite(claim.Row.Key, marker, false);
            sent = claim;
            sent.MayStand = true;
            WriteTaskClaim(claim.Row.RowPath, marker, timeoutLeft());
            ClaimStep(TClaimStep::Written);
            const qint64 writtenAt = ClaimTicks();
            const qint64 took = writtenAt - readAt;
            if (took > ClaimWriteLimitMs())
                throw EClaimNotAnswered(
                    QStringLiteral("the claim took %1 ms from the read to the write's answer: it counts as not made").arg(took));
            NoteOwnClaimWrite(claim.Row.Key, marker, true);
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
                if (sent.MayStand) {
                    unsure.Claim = sent.Claim;
                    unsure.ClaimText = sent.ClaimText;
                    unsure.Before = sent.Before;
                    unsure.MayStand = true;
                }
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
    const int timeout = ClaimCallTimeoutMs(staleMs);
    TClaimTries tries(C, uid);
    bool again = false;   // the read back found no claim of another run, nor this one
    TRowSeen seen;
    for (;;) {
        if (const qint64 age = ClaimTicks() - claim.WrittenAt; again || age > ClaimOverlapMs(staleMs)) {
            if (!again)
                C.WriteLog(QStringLiteral("INFO"), QStringLiteral("DUPGUARD"),
                           QStringLiteral("the claim was written %1 ms before it could be read back: it is made again").arg(age), uid);
            again = false;
            const TPostingClaim first = claim;
            claim = BeginPostingClaim(staleMs);
            if (claim.Pending && first.State == TClaimState::Stale) {
                // Still the statement taken over: the guard looks in QuickBooks as it would have.
                claim.State = TClaimState::Stale;
                claim.HolderEarlierRunHere = claim.HolderEarlierRunHere || first.HolderEarlierRunHere;
                claim.OwnUnsureWrite = claim.OwnUnsureWrite || first.OwnUnsureWrite;
                claim.HolderRunEnded = claim.HolderRunEnded || first.HolderRunEnded;
            }
            if (!claim.Pending)
                return;
        }
        // Every claim written at the same time has reached the service before this read back.
        Settle(claim.WrittenAt + ClaimSettleMs() - ClaimTicks());
        try {
            ClaimStep(TClaimStep::ReadBack);
            seen = ReadClaimRow(claim.Row, timeout);
            SeeClaim(claim.Row.Key, seen.Log);
            if (!seen.Gone && seen.Log != claim.ClaimText && !AnotherRunsClaim(seen.Log) && !ParsePostingMarker(seen.Log).Done) {
                // A claim of a program that recorded its end, stored late over this one, is nobody's:
                // the claim is made again over it, QuickBooks looked in first.
                if (ClaimOfEndedRun(ParsePostingMarker(seen.Log)))
                    claim.State = TClaimState::Stale;
                again = true;
                throw EClaimNotAnswered("the claim read back is not on the task's row, nor another's claim");
            }
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &error) {
            if (!tries.Again(error)) {
                claim.Pending = false;
                claim.State = TClaimState::Unsure;
                claim.Why = tries.Why;
                return;
            }
            continue;
        }
        break;
    }
    claim.Pending = false;
    if (TakeGone(seen, claim, staleMs))
        return;
    if (ParsePostingMarker(seen.Log).Done) {
        // Finished elsewhere between the write and the read back.
        claim.State = TClaimState::Gone;
        claim.GoneDone = true;
        return;
    }
    // This very claim, no other: a claim of another run of this installation is another claimant.
    if (seen.Log != claim.ClaimText) {
        const QString inst = InstallationId(C.DataDir);
        claim.State = TClaimState::Held;
        claim.Holder = ParsePostingMarker(seen.Log);
        claim.HolderSharesFolder = claim.Holder.Inst == inst && claim.Holder.Run != RunId();
        claim.HolderSeenMs = ClaimSeenUnchangedMs(claim.Row.Key, seen.Log);
        return;
    }
    TakeClaimMadeSure(claim, seen.Log, claim.ReadAt);
}

void TPostingGuard::TakeClaimMadeSure(TPostingClaim &claim, const QString &text, qint64 readAt)
{
    claim.Pending = false;
    claim.Confirmed = true;
    claim.ClaimText = text;
    claim.Claim = ParsePostingMarker(text);
    claim.ReadAt = readAt;
    NoteOwnClaim(claim.Row.Key, text);
    const QString uid = C.Completed->FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
    if (!uid.isEmpty())
        WriteMarkerFile(C, PostingMarkerFile(uid), text, uid);
    TMemTable &task = *C.Completed;
    try {
        CancelEdit(task);
        auto &server = dynamic_cast<TTVBridgeTable &>(task);
        if (!server.AdoptServerRow(QJsonObject{{QStringLiteral("ID"), claim.Row.Id}, {kLogMember, text}}, false))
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

void TPostingGuard::LetGoOfPendingClaim(const TPostingClaim &claim, qint64 staleMs, bool programEnds)
{
    if (!(claim.Pending || claim.MayStand) || !claim.Row.Valid())
        return;
    // A write of this run there may land after this let-go, or the let-go may fail: watched while
    // the program runs, and noted for a later program of this folder.
    const qint64 lastLateSent = LastWriteNotAnsweredAt(claim.Row.Key);
    bool watch = lastLateSent > 0;
    const auto watchIt = qScopeGuard([&] {
        if (watch)
            WatchLetGo(C.DataDir, claim.Row, claim.Before, lastLateSent, staleMs);
    });
    try {
        const int timeout = ClaimCallTimeoutMs(staleMs);
        const TRowSeen seen = ReadClaimRow(claim.Row, timeout);
        if (seen.Done)
            MendDoneRow(claim.Row, seen, timeout);
        // The claim or a renewal of it (the keeper renews a claim while the review is open): only
        // this run writes its claims.
        const TGuardMarker there = ParsePostingMarker(seen.Log);
        if (seen.Gone || there.Done || !ClaimOfRun(there, claim.Claim.Inst, claim.Claim.Run))
            return;
        WriteTaskClaim(claim.Row.RowPath,
                       programEnds ? RecordRunEnded(claim.Before, claim.Claim.Inst, claim.Claim.Run) : claim.Before, timeout);
        ForgetOwnClaim(claim.Row.Key);
    } catch (const EAbort &) {
        // the program is ending: the claim stands until it is seen stale
    } catch (const std::exception &error) {
        watch = true;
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
        const TRowSeen seen = ReadClaimRow(claim.Row, ClaimCallTimeoutMs(staleMs));
        if (TakeGone(seen, claim, staleMs))
            return claim;
        JudgeClaimRow(C.DataDir, claim.Row.Key, seen.Log, staleMs, claim);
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
