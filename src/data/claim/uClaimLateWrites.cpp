#include "data/claim/uClaimLateWrites.h"

#include "data/claim/uClaimJudge.h"
#include "data/claim/uClaimTimes.h"
#include "data/uInstallation.h"
#include "data/uPostingMarker.h"
#include "platform/uAtomicFile.h"
#include "platform/uErrors.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

enum class TWatchKind { LetGo, Done };

// How long a note no program takes up is kept past its due time.
constexpr qint64 kNoteKeptMs = 7LL * 24 * 3600 * 1000;

struct TWatch
{
    TWatchKind Kind = TWatchKind::LetGo;
    QString DataDir;
    TTaskRowRef Ref;
    QString Text;       // LetGo: what the row gets back; Done: the done marker
    QString Inst;
    QString Run;
    bool RunEnded = false;   // the run is another, whose program is gone
    qint64 CreatedAt = 0;    // ClaimTicks
    qint64 Until = 0;        // ClaimTicks: every late write has landed by then, if at all
    qint64 Next = 0;         // ClaimTicks: the next read
    qint64 Every = 0;
    qint64 GiveUpAt = 0;     // ClaimTicks: reads failing since Until stop then (the note stays)
    int TimeoutMs = 0;
};

QString NotesPath(const QString &dataDir) { return QDir(dataDir).filePath(QStringLiteral("posting/late-writes.json")); }

QString KindName(TWatchKind kind) { return kind == TWatchKind::Done ? QStringLiteral("done") : QStringLiteral("let-go"); }

QJsonArray ReadNotes(const QString &dataDir)
{
    QFile file(NotesPath(dataDir));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

bool SameNote(const QJsonObject &note, TWatchKind kind, const QString &key, const QString &run)
{
    return note.value("kind").toString() == KindName(kind) && note.value("key").toString() == key
           && note.value("run").toString() == run;
}

// The notes of dataDir with the one of w replaced (add) or dropped.
void WriteNote(const TWatch &w, bool add)
{
    QJsonArray notes = ReadNotes(w.DataDir);
    for (qsizetype i = notes.size() - 1; i >= 0; --i)
        if (SameNote(notes.at(i).toObject(), w.Kind, w.Ref.Key, w.Run))
            notes.removeAt(i);
    if (add) {
        const qint64 dueUtc = QDateTime::currentMSecsSinceEpoch() + qMax<qint64>(0, w.Until - ClaimTicks());
        notes.append(QJsonObject{{"kind", KindName(w.Kind)},
                                 {"key", w.Ref.Key},
                                 {"read", w.Ref.ReadPath},
                                 {"all", w.Ref.AllPath},
                                 {"row", w.Ref.RowPath},
                                 {"id", w.Ref.Id},
                                 {"text", w.Text},
                                 {"inst", w.Inst},
                                 {"run", w.Run},
                                 {"due", dueUtc}});
    }
    TAtomicWriteOptions options;
    options.OwnerOnly = true;
    if (notes.isEmpty()) {
        QFile::remove(NotesPath(w.DataDir));
        return;
    }
    if (QString error; !AtomicWriteBytes(NotesPath(w.DataDir), QJsonDocument(notes).toJson(QJsonDocument::Compact), options, &error))
        LogSwallowed("uClaimLateWrites: the note of a row watched was not saved");
}

QString KnownDoneText(const QString &key);

// Whether this run wrote a claim on the row of w since the watch began (after its let-go, or over
// an ended run's claim): the row is that claim's then.
bool ClaimedAgain(const TWatch &w)
{
    return LastClaimWriteSentAt(w.Ref.Key) > w.CreatedAt;
}

// Whether log is an unfinished claim of the run of w (a write of it that landed late: a claim it
// made again since is not watched any more).
bool LateClaimThere(const TWatch &w, const QString &log)
{
    const TGuardMarker there = ParsePostingMarker(log);
    return there.Valid && !there.Done && ClaimOfRun(there, w.Inst, w.Run) && !ClaimedAgain(w);
}

// The done marker of a row read stamped done that carries an unfinished claim: known (the one it
// was stamped with), or "RAZODE1|done=" and the time of its stamp. Raises the bridge's error.
void MendWith(const TTaskRowRef &ref, const TRowSeen &seen, QString done, int timeoutMs)
{
    const TGuardMarker there = ParsePostingMarker(seen.Log);
    if (!ref.Valid() || !seen.Done || !there.Valid || there.Done)
        return;
    if (done.isEmpty())
        done = AppendPostingDone(QString(), seen.DoneAt.isValid() ? seen.DoneAt : QDateTime::currentDateTime());
    WriteTaskClaim(ref.RowPath, done, timeoutMs);
}

// What the row of a let-go gets back: with the record of its run's end when that run ended.
QString LetGoText(const TWatch &w, bool ended)
{
    return ended ? RecordRunEnded(w.Text, w.Inst, w.Run) : w.Text;
}

// One read of the row of w and the write it calls for. False when the service did not answer.
bool Check(const TWatch &w)
{
    try {
        if (w.Kind == TWatchKind::LetGo) {
            const TRowSeen seen = ReadClaimRow(w.Ref, w.TimeoutMs);
            if (seen.Done)
                MendWith(w.Ref, seen, KnownDoneText(w.Ref.Key), w.TimeoutMs);
            else if (!seen.Gone && LateClaimThere(w, seen.Log))
                WriteTaskClaim(w.Ref.RowPath, LetGoText(w, w.RunEnded), w.TimeoutMs);
            return true;
        }
        TTaskRowRef all = w.Ref;
        all.ReadPath = w.Ref.AllPath;
        const std::optional<QJsonObject> row = ReadTaskRow(all, w.TimeoutMs);
        if (row && TaskRowShowsDone(*row))
            MendWith(w.Ref, TRowSeen{TaskRowLog(*row), true, true, TaskRowDoneAt(*row)}, w.Text, w.TimeoutMs);
        return true;
    } catch (const EAbort &) {
        return false;
    } catch (...) {
        LogSwallowed("uClaimLateWrites: a row a late write may land on");
        return false;
    }
}

struct TWatches
{
    std::mutex Lock;
    std::condition_variable Wake;
    std::vector<TWatch> Watches;
    QHash<QString, QString> DoneTexts;   // row key -> the done marker this run stamped it with
    bool Ending = false;
    std::thread Thread;

    ~TWatches()
    {
        {
            std::lock_guard lock(Lock);
            Ending = true;
        }
        Wake.notify_all();
        if (Thread.joinable())
            Thread.join();
    }

    // Under Lock.
    void Add(TWatch w, bool note)
    {
        std::erase_if(Watches, [&w](const TWatch &o) { return o.Kind == w.Kind && o.Ref.Key == w.Ref.Key && o.Run == w.Run; });
        if (note)
            WriteNote(w, true);
        Watches.push_back(std::move(w));
        if (!Thread.joinable())
            Thread = std::thread([this] { Run(); });
        Wake.notify_all();
    }

    void Run()
    {
        std::unique_lock lock(Lock);
        while (!Ending) {
            if (Watches.empty()) {
                Wake.wait(lock, [this] { return Ending || !Watches.empty(); });
                continue;
            }
            const auto next = std::min_element(Watches.begin(), Watches.end(),
                                               [](const TWatch &a, const TWatch &b) { return a.Next < b.Next; });
            if (const qint64 wait = next->Next - ClaimTicks(); wait > 0) {
                Wake.wait_for(lock, std::chrono::milliseconds(qMin<qint64>(wait, 1000)));
                continue;
            }
            TWatch w = *next;
            Watches.erase(next);
            // Claimed again by this run: the claim's keeper and its let-go look after the row now.
            if (w.Kind == TWatchKind::LetGo && ClaimedAgain(w)) {
                WriteNote(w, false);
                continue;
            }
            lock.unlock();
            const qint64 readAt = ClaimTicks();
            const bool answered = Check(w);
            lock.lock();
            if ((answered && readAt >= w.Until) || (!answered && ClaimTicks() >= w.GiveUpAt)) {
                if (answered)
                    WriteNote(w, false);
                continue;
            }
            w.Next = ClaimTicks() + w.Every;
            if (w.Next > w.Until && readAt < w.Until)
                w.Next = w.Until;
            Watches.push_back(std::move(w));
        }
    }
};

TWatches &Watches()
{
    static TWatches watches;
    return watches;
}

QString KnownDoneText(const QString &key)
{
    TWatches &watches = Watches();
    std::lock_guard lock(watches.Lock);
    return watches.DoneTexts.value(key);
}

TWatch NewWatch(TWatchKind kind, const QString &dataDir, const TTaskRowRef &ref, const QString &text, qint64 lastSent, qint64 staleMs)
{
    TWatch w;
    w.Kind = kind;
    w.DataDir = dataDir;
    w.Ref = ref;
    w.Text = text;
    w.Inst = InstallationId(dataDir);
    w.Run = RunId();
    w.CreatedAt = ClaimTicks();
    // A call under way when it was sent lands within its bound after the late write's time.
    w.Until = qMax(lastSent + ClaimLateWriteMs(staleMs) + ClaimCallTimeoutMs(staleMs), w.CreatedAt);
    w.Every = kind == TWatchKind::LetGo ? ClaimCheckMs(staleMs) : ClaimRenewMs(staleMs);
    w.Next = w.CreatedAt + w.Every;
    w.GiveUpAt = w.Until + staleMs;
    w.TimeoutMs = ClaimCallTimeoutMs(staleMs);
    return w;
}

} // namespace

void WatchLetGo(const QString &dataDir, const TTaskRowRef &ref, const QString &before, qint64 lastLateSent, qint64 staleMs)
{
    if (!ref.Valid())
        return;
    // No late write: the let-go failed, and is made again within a call's bound or so.
    const qint64 since = lastLateSent > 0 ? lastLateSent : ClaimTicks() - ClaimLateWriteMs(staleMs);
    TWatch w = NewWatch(TWatchKind::LetGo, dataDir, ref, before.trimmed(), since, staleMs);
    TWatches &watches = Watches();
    std::lock_guard lock(watches.Lock);
    watches.Add(std::move(w), true);
}

void KeepDoneMarker(const QString &dataDir, const TTaskRowRef &ref, const QString &doneText, qint64 staleMs)
{
    if (!ref.Valid() || doneText.trimmed().isEmpty())
        return;
    TWatches &watches = Watches();
    {
        std::lock_guard lock(watches.Lock);
        watches.DoneTexts.insert(ref.Key, doneText.trimmed());
    }
    qint64 lastSent = LastWriteNotAnsweredAt(ref.Key);
    // Another run's write sent before this stamp lands by the late write's time after the stamp.
    if (AnotherRunSeenOn(ref.Key))
        lastSent = ClaimTicks();
    if (lastSent <= 0)
        return;
    TWatch w = NewWatch(TWatchKind::Done, dataDir, ref, doneText.trimmed(), lastSent, staleMs);
    std::lock_guard lock(watches.Lock);
    watches.Add(std::move(w), true);
}

void TakeUpLateWritesOfEndedRuns(const QString &dataDir, qint64 staleMs)
{
    try {
        const QJsonArray notes = ReadNotes(dataDir);
        const qint64 nowUtc = QDateTime::currentMSecsSinceEpoch();
        for (const QJsonValue &value : notes) {
            const QJsonObject note = value.toObject();
            const QString run = note.value("run").toString();
            if (run.isEmpty() || run == RunId())
                continue;
            TWatch w;
            w.DataDir = dataDir;
            w.Kind = note.value("kind").toString() == KindName(TWatchKind::Done) ? TWatchKind::Done : TWatchKind::LetGo;
            w.Ref.Key = note.value("key").toString();
            w.Run = run;
            // A note no program here takes up (a copy's from another computer) goes after a week.
            if (note.value("due").toInteger() < nowUtc - kNoteKeptMs) {
                std::lock_guard lock(Watches().Lock);
                WriteNote(w, false);
                continue;
            }
            if (EarlierRunHere(dataDir, run) != TRunHere::Gone)
                continue;
            w.Ref.ReadPath = note.value("read").toString();
            w.Ref.AllPath = note.value("all").toString();
            w.Ref.RowPath = note.value("row").toString();
            w.Ref.Id = note.value("id").toInteger();
            if (!w.Ref.Valid())
                continue;
            w.Text = note.value("text").toString();
            w.Inst = note.value("inst").toString();
            w.RunEnded = true;
            w.CreatedAt = ClaimTicks();
            w.Until = w.CreatedAt + qBound<qint64>(0, note.value("due").toInteger() - nowUtc, ClaimLateWriteMs(staleMs) * 2);
            w.Every = w.Kind == TWatchKind::LetGo ? ClaimCheckMs(staleMs) : ClaimRenewMs(staleMs);
            w.Next = w.CreatedAt;
            w.GiveUpAt = w.Until + staleMs;
            w.TimeoutMs = ClaimCallTimeoutMs(staleMs);
            TWatches &watches = Watches();
            std::lock_guard lock(watches.Lock);
            watches.Add(std::move(w), false);
        }
    } catch (...) {
        LogSwallowed("uClaimLateWrites: the notes of ended runs");
    }
}

void LetGoOfWatchedRowsAsTheProgramEnds(qint64 staleMs)
{
    std::vector<TWatch> letGo;
    {
        TWatches &watches = Watches();
        std::lock_guard lock(watches.Lock);
        for (const TWatch &w : watches.Watches)
            if (w.Kind == TWatchKind::LetGo && !w.RunEnded)
                letGo.push_back(w);
    }
    const int timeout = ClaimCallTimeoutMs(staleMs);
    for (const TWatch &w : letGo) {
        try {
            const TRowSeen seen = ReadClaimRow(w.Ref, timeout);
            const TGuardMarker there = ParsePostingMarker(seen.Log);
            if (!seen.Gone && there.Valid && !there.Done && ClaimOfRun(there, w.Inst, w.Run))
                WriteTaskClaim(w.Ref.RowPath, LetGoText(w, true), timeout);
        } catch (...) {
            LogSwallowed("uClaimLateWrites: a row let go as the program ends");
        }
    }
}

void MendDoneRow(const TTaskRowRef &ref, const TRowSeen &seen, int timeoutMs)
{
    try {
        MendWith(ref, seen, KnownDoneText(ref.Key), timeoutMs);
    } catch (const EAbort &) {
    } catch (...) {
        LogSwallowed("uClaimLateWrites: the done marker of a row read stamped done");
    }
}
