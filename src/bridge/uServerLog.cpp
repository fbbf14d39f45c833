/*
 * Builds log rows as JSON text and sends them in order from one shared in-memory queue on a worker
 * thread. ServerLog builds a row, EnqueueLogRow stamps it with the current bridge settings and
 * wakes the worker, and SendDue posts the front row, which leaves the queue when the service takes
 * or refuses it. Other outcomes set a pause, and SaveLogQueue then usually copies the queue to
 * disk for LoadLogQueue to read at a later start. The shared state lives in Q(); code that needs
 * both locks takes FileLock before QueueLock. StartServerLog must run before rows are queued, and
 * a flush ends queuing until the test reset.
 */
#include "uServerLog.h"

#include "uSecretScrub.h"
#include "platform/uErrors.h"
#include "platform/uJsonText.h"
#include "uBridgeClient.h"
#include "uBridgeStats.h"

#include "platform/uAppVersion.h"
#include "platform/uAtomicFile.h"
#include "platform/uClock.h"
#include "platform/uFolders.h"
#include "platform/uHttpClient.h"
#include "platform/uSystemInfo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace {

// When the queue is full, a new row is counted in Dropped and the waiting rows stay. LoadLogQueue
// does the opposite and keeps the newest lines of the file.
constexpr int kQueueCap = 5000;
// The note about dropped rows waits until the queue is below half the cap, so there is room for
// it.
constexpr int kNoteBelow = 2500;
constexpr int kBackoffSeconds[] = {2, 5, 15, 30, 60, 120};
constexpr int kBackoffLast = int(std::size(kBackoffSeconds)) - 1;
// A longer pause is slept in parts: with 120 seconds to go the worker wakes after 60, finds
// nothing due and waits again.
constexpr qint64 kLongestWaitMs = 60000;
constexpr qint64 kSentLateAfterMs = 60000;
// Checked before appending, so the last row written may take the file past this size.
constexpr qint64 kRefusedFileCap = 262144;
constexpr int kLogConnectTimeoutMs = 5000;
constexpr int kLogResponseTimeoutMs = 30000;
constexpr const char *kQueueTimeFormat = "yyyy-MM-ddTHH:mm:ss";

// Each row carries the key, address and user of the moment it was logged, so a later settings
// change does not redirect rows already waiting.
struct TLogRow
{
    QString Json;
    QDateTime At;   // UTC; written and read as local time
    QString Key;
    QString Url;
    QString Ws;
    QString User;
};

class TBridgeLogWorker;

// QueueLock guards the fields not marked FileLock. FileLock also covers the whole of a save, which
// is why disk work need not hold up callers that log.
struct TLogQueue
{
    std::mutex QueueLock;
    std::condition_variable Progress;   // with QueueLock: the worker finished with a row
    std::mutex FileLock;
    std::deque<TLogRow> Queue;
    bool Queuing = false;
    // Once set, no row is queued and no worker is made.
    bool Flushing = false;
    // The front row has been copied and is being posted; it is still in Queue meanwhile.
    bool InFlight = false;
    int Dropped = 0;
    int BackoffStep = 0;
    qint64 NextAttempt = 0;
    int Passes = 0;
    // The settings taken when the worker was made. Rows read back from a file get them, since a
    // line there holds just the time and the JSON.
    TLogRow Identity;
    // Queue files this process has loaded or written, so that a save can delete those left without
    // rows.
    QStringList KnownFiles;               // QueueLock
    // After the final save, a worker that is still running can no longer rewrite or delete the
    // files.
    bool FinalSaved = false;              // FileLock
    TBridgeLogWorker *Worker = nullptr;   // QueueLock
};

TLogQueue &Q()
{
    static TLogQueue queue;
    return queue;
}

QString QueueTimeText(const QDateTime &at)
{
    return at.toLocalTime().toString(QString::fromLatin1(kQueueTimeFormat));
}

// LoadLogQueue splits on line feeds and on the first tab, so the JSON must not contain a raw line
// break.
QString QueueLine(const TLogRow &row)
{
    return QueueTimeText(row.At) + QLatin1Char('\t') + row.Json + QStringLiteral("\r\n");
}

// The top-level members of a JSON object text, each as its raw key and raw value text, in order.
// The text must already be known to parse as an object.
QList<QPair<QString, QString>> RawMembers(const QString &object)
{
    // Works on the text itself so that values come back exactly as written: {"a":1,"b":[2,3]}
    // gives "a" with 1 and "b" with [2,3], the keys still in their quotes.
    QList<QPair<QString, QString>> members;
    const qsizetype open = object.indexOf(QLatin1Char('{'));
    const qsizetype close = object.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close <= open)
        return members;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype start = open + 1;
    qsizetype colon = -1;
    const auto addMember = [&](qsizetype end) {
        // An empty object has no colon, so it adds no member.
        if (colon < 0)
            return;
        members.append({object.mid(start, colon - start).trimmed(), object.mid(colon + 1, end - colon - 1).trimmed()});
    };
    for (qsizetype i = open + 1; i < close; ++i) {
        const QChar c = object.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == QLatin1Char('"'))
                inString = false;
            continue;
        }
        if (c == QLatin1Char('"'))
            inString = true;
        else if (c == QLatin1Char('{') || c == QLatin1Char('['))
            ++depth;
        else if (c == QLatin1Char('}') || c == QLatin1Char(']'))
            --depth;
        else if (depth == 0 && c == QLatin1Char(':') && colon < 0)
            colon = i;
        else if (depth == 0 && c == QLatin1Char(',')) {
            addMember(i);
            start = i + 1;
            colon = -1;
        }
    }
    // The last member has no comma after it, so the closing brace ends it.
    addMember(close);
    return members;
}

TLogRow RowFromIdentity(const TLogRow &identity, const QString &json, const QDateTime &at)
{
    TLogRow row = identity;
    row.Json = json;
    row.At = at;
    return row;
}

QString DroppedNoteJson(int dropped)
{
    return ServerLogRowJson(QStringLiteral("WARN"), QStringLiteral("LOG"),
                            QStringLiteral("%1 log rows were not kept while the server could not be reached").arg(dropped),
                            QString());
}

// Writes the queue to its files, one per firm key; deletes the files that have no rows now.
void SaveLogQueue(bool final)
{
    TLogQueue &q = Q();
    // Held from the snapshot to the last write, so an older snapshot can't overwrite a newer one.
    const std::lock_guard<std::mutex> fileGuard(q.FileLock);
    if (q.FinalSaved)
        return;
    // Set before writing, so the final save is tried once even if a file fails.
    if (final)
        q.FinalSaved = true;
    std::deque<TLogRow> rows;
    QStringList known;
    {
        // Copying under the lock and writing after it lets other threads queue rows during slow
        // disk work.
        const std::lock_guard<std::mutex> guard(q.QueueLock);
        rows = q.Queue;
        known = q.KnownFiles;
    }
    // QHash has no fixed order, so this list keeps the files in the order their first rows were
    // queued.
    QStringList order;
    QHash<QString, QString> groups;
    for (const TLogRow &row : rows) {
        const QString file = LogQueueFileName(row.Key, QStringLiteral(".txt"));
        if (file.isEmpty())
            continue;
        if (!groups.contains(file))
            order.append(file);
        groups[file] += QueueLine(row);
    }
    // Runs backwards because removing an entry shifts the ones after it.
    for (qsizetype i = known.size() - 1; i >= 0; --i) {
        if (groups.contains(known.at(i)))
            continue;
        QFile::remove(known.at(i));
        known.removeAt(i);
    }
    for (const QString &file : std::as_const(order)) {
        try {
            QDir().mkpath(QFileInfo(file).absolutePath());
            TAtomicWriteOptions options;
            options.OwnerOnly = true;
            // A file counts as known once a write has succeeded; one that was known before stays
            // known if this write fails.
            if (AtomicWriteText(file, groups.value(file), options) && !known.contains(file))
                known.append(file);
        } catch (...) {
            LogSwallowed("uServerLog: SaveLogQueue");
            // One file that cannot be written does not stop the others.
        }
    }
    const std::lock_guard<std::mutex> guard(q.QueueLock);
    q.KnownFiles = known;
}

// Runs on the worker before its first send. The file stays on disk after loading, so the rows
// survive if the process ends before a save replaces or deletes it.
void LoadLogQueue()
{
    TLogQueue &q = Q();
    TLogRow identity;
    {
        const std::lock_guard<std::mutex> guard(q.QueueLock);
        identity = q.Identity;
    }
    // Reads the file of the current key alone; files of other keys wait for a start that uses
    // their key.
    const QString fileName = LogQueueFileName(identity.Key, QStringLiteral(".txt"));
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    file.close();
    // Each saved line ends with a line break, so the split leaves an empty last piece that must
    // not count towards the cap.
    if (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    int dropped = 0;
    // Drops the oldest lines: of 5003, the first 3 are counted as dropped and the last 5000 are
    // kept.
    if (lines.size() > kQueueCap) {
        dropped += static_cast<int>(lines.size() - kQueueCap);
        lines = lines.mid(lines.size() - kQueueCap);
    }
    const QDateTime now = TClock::NowUtc();
    std::deque<TLogRow> loaded;
    for (QString line : std::as_const(lines)) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        const QString rest = tab >= 1 ? line.mid(tab + 1) : QString();
        // A usable line has some time text, a tab, and JSON starting with a brace. Others are
        // counted, so they show up in the dropped-rows note.
        if (tab < 1 || !rest.startsWith(QLatin1Char('{'))) {
            ++dropped;
            continue;
        }
        const QString timeText = line.left(tab);
        // The time format is 19 characters long. A time that can't be read becomes the current
        // time, so the row itself is still sent.
        QDateTime at = timeText.size() == 19
            ? QDateTime::fromString(timeText, QString::fromLatin1(kQueueTimeFormat))
            : QDateTime();
        loaded.push_back(RowFromIdentity(identity, rest, at.isValid() ? at.toUTC() : now));
    }
    const std::lock_guard<std::mutex> guard(q.QueueLock);
    // Registering the file lets the worker delete it once the queue has emptied.
    if (!q.KnownFiles.contains(fileName))
        q.KnownFiles.append(fileName);
    // Rows from the file are older than those queued since the start, so they go in front.
    q.Queue.insert(q.Queue.begin(), loaded.begin(), loaded.end());
    q.Dropped += dropped;
}

void AppendRefusedRow(const TLogRow &row, int status)
{
    const QString fileName = LogQueueFileName(row.Key, QStringLiteral("-refused.txt"));
    if (fileName.isEmpty())
        return;
    const QFileInfo info(fileName);
    if (info.exists() && info.size() > kRefusedFileCap)
        return;
    QDir().mkpath(info.absolutePath());
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write((QueueTimeText(row.At) + QLatin1Char('\t') + QString::number(status) + QLatin1Char('\t') + row.Json
                + QStringLiteral("\r\n"))
                   .toUtf8());
}

// EnsureWorkerLocked makes the worker when there is none, and EndWorker frees it. The worker never
// holds QueueLock while posting.
class TBridgeLogWorker : public QThread
{
public:
    TBridgeLogWorker() : FHttp(std::make_unique<THttpClient>()) { setObjectName(QStringLiteral("TavrelBridgeLog")); }

    // FWoken remembers a wake that comes while the thread is busy; without it that wake would be
    // lost and a new row could sit in the queue.
    void Wake()
    {
        {
            const std::lock_guard<std::mutex> guard(FWakeLock);
            FWoken = true;
        }
        FWakeCv.notify_all();
    }

    // Aborts a running exchange but does not wake a sleeping thread, so EndWorker calls Wake
    // afterwards.
    void Terminate()
    {
        FTerminated.store(true);
        FHttp->RequestAbort();
    }

protected:
    void run() override
    {
        try {
            LoadLogQueue();
        } catch (...) {
            LogSwallowed("uServerLog: run");
        }
        TLogQueue &q = Q();
        while (!FTerminated.load()) {
            try {
                SendDue();
            } catch (...) {
                // The rows stay queued for the next round.
                LogSwallowed("uServerLog: SendDue");
                // SendDue may have thrown while a row was marked in flight. Left set, the flag
                // would keep FlushServerLog from seeing a pause and make EndWorker give up at
                // once.
                const std::lock_guard<std::mutex> guard(q.QueueLock);
                q.InFlight = false;
            }
            if (FTerminated.load())
                break;
            // An empty queue has nothing to send until a row comes, and every row wakes the thread.
            std::optional<qint64> waitMs;
            {
                const std::lock_guard<std::mutex> guard(q.QueueLock);
                // A time already past gives 0, and the loop then goes round without sleeping.
                if (!q.Queue.empty())
                    waitMs = std::clamp<qint64>(q.NextAttempt - TClock::TickCount(), 0, kLongestWaitMs);
            }
            std::unique_lock<std::mutex> lock(FWakeLock);
            if (!waitMs)
                FWakeCv.wait(lock, [this] { return FWoken; });
            else if (*waitMs > 0)
                FWakeCv.wait_for(lock, std::chrono::milliseconds(*waitMs), [this] { return FWoken; });
            FWoken = false;
        }
    }

private:
    struct TSendResult
    {
        bool Sent = false;
        int Status = 0;
        int RetryAfter = 0;
        bool Taken = false;   // the service took the row (BridgeWriteTaken)
    };

    // Posts the rows that are due, in order, until none is or the thread is asked to end.
    void SendDue()
    {
        TLogQueue &q = Q();
        while (!FTerminated.load()) {
            TLogRow row;
            {
                const std::lock_guard<std::mutex> guard(q.QueueLock);
                if (q.Queue.empty() || TClock::TickCount() < q.NextAttempt)
                    return;
                // A copy, so the row stays queued if the post fails. Nothing else takes rows out
                // while the worker runs, so pop_front below removes this same row.
                row = q.Queue.front();
                q.InFlight = true;
            }
            const TSendResult result = SendRow(row);
            // For example, 400 or 404 is refused, as sending the same row again would not help;
            // 408, 429 and 503 leave it queued for another try.
            const bool refused = result.Sent && result.Status >= 400 && result.Status <= 499
                && result.Status != 408 && result.Status != 429;
            if (refused)
                AppendRefusedRow(row, result.Status);
            bool save = false;
            bool emptyWithFiles = false;
            {
                const std::lock_guard<std::mutex> guard(q.QueueLock);
                q.InFlight = false;
                const qint64 now = TClock::TickCount();
                // Success ends the back-off, so the next row goes out at once and a later failure
                // starts again at 2 seconds.
                if (result.Taken) {
                    q.Queue.pop_front();
                    q.BackoffStep = 0;
                    q.NextAttempt = 0;
                } else if (refused) {
                    // The pause state is left alone: this row was due, so the next one is too.
                    q.Queue.pop_front();
                } else if (!result.Sent || result.Status != 429) {
                    // Covers transport failures, 408, 5xx and other answers that did not take the
                    // row. The first failure waits 2 seconds, the second 5, and from the sixth on
                    // 120.
                    q.NextAttempt = now + qint64(kBackoffSeconds[q.BackoffStep]) * 1000;
                    q.BackoffStep = std::min(q.BackoffStep + 1, kBackoffLast);
                    save = true;
                } else {
                    // A missing Retry-After arrives as 0 and becomes 1 second; 900 becomes 300.
                    // This pause neither moves the back-off step nor saves the queue.
                    q.NextAttempt = now + qint64(std::clamp(result.RetryAfter, 1, 300)) * 1000;
                }
                // The note is an ordinary queued row under the key and address of the row just
                // handled. It joins at the back and Dropped starts again from 0.
                if (q.Dropped > 0 && q.Queue.size() < static_cast<size_t>(kNoteBelow)) {
                    q.Queue.push_back(RowFromIdentity(row, DroppedNoteJson(q.Dropped), TClock::NowUtc()));
                    q.Dropped = 0;
                }
                // Once everything is sent the files must go, or the next start would send their
                // rows again.
                emptyWithFiles = q.Queue.empty() && !q.KnownFiles.isEmpty();
            }
            // Called with QueueLock released, because SaveLogQueue takes that lock itself after
            // FileLock.
            if (save || emptyWithFiles)
                SaveLogQueue(false);
            {
                const std::lock_guard<std::mutex> guard(q.QueueLock);
                // Counted after the save, so whoever sees the new count also finds the file work
                // of that row finished.
                ++q.Passes;
            }
            q.Progress.notify_all();
        }
    }

    TSendResult SendRow(const TLogRow &row)
    {
        TSendResult result;
        QString body = row.Json;
        // The mark goes into the body sent and not into the queued row, so repeated tries do not
        // pile up marks.
        if (row.At.msecsTo(TClock::NowUtc()) > kSentLateAfterMs)
            body = MarkSentLate(body, row.At);
        THttpRequest request;
        request.Verb = "POST";
        request.Url = row.Url + QStringLiteral("/v1/log");
        request.ConnectTimeoutMs = kLogConnectTimeoutMs;
        request.TimeoutMs = kLogResponseTimeoutMs;
        request.Headers = {
            {"X-Api-Key", row.Key.toUtf8()},
            {"X-App-Version", AppFileVersion().toUtf8()},
            {"X-Workstation", row.Ws.toUtf8()},
            {"X-User", row.User.toUtf8()},
            {"Content-Type", "application/json; charset=utf-8"},
        };
        request.Body = body.toUtf8();
        const THttpResponse response = FHttp->Send(request);
        if (!response.TransportOk()) {
            FHttp->Reset();   // the next row opens a fresh connection
            return result;
        }
        result.Sent = true;
        result.Status = response.Status;
        result.Taken = BridgeWriteTaken(response.Status, response.Body);
        bool ok = false;
        // Retry-After may also be an HTTP date, which does not parse as a number and counts as 0.
        const int retryAfter = QString::fromLatin1(response.Header("Retry-After")).trimmed().toInt(&ok);
        result.RetryAfter = ok ? retryAfter : 0;
        return result;
    }

    std::mutex FWakeLock;
    std::condition_variable FWakeCv;
    bool FWoken = false;
    std::atomic<bool> FTerminated{false};
    const std::unique_ptr<THttpClient> FHttp;   // made once: Terminate may abort it from any thread
};

// Makes the worker when there is none (queue lock held, not flushing): the queue identity is the
// bridge's settings of this moment.
void EnsureWorkerLocked(TLogQueue &q)
{
    if (q.Worker || q.Flushing)
        return;
    // Read when the worker is made, not for each row, so loaded rows all share one identity.
    const TBridgeClientConfig config = BridgeConfig();
    q.Identity = TLogRow{QString(), QDateTime(), config.ApiKey, config.BaseURL, BridgeWorkstation(), BridgeUser()};
    q.Worker = new TBridgeLogWorker();
    // The new thread's LoadLogQueue needs QueueLock, so it waits there until the caller releases
    // it.
    q.Worker->start();
}

void WakeWorker()
{
    TLogQueue &q = Q();
    // EndWorker clears the pointer under this lock before deleting, so a worker found here is
    // still alive.
    const std::lock_guard<std::mutex> guard(q.QueueLock);
    if (q.Worker)
        q.Worker->Wake();
}

// False means the caller must post the row itself. True means the queue dealt with it, even if it
// was full and the row was just counted.
bool EnqueueLogRow(const QString &json)
{
    TLogQueue &q = Q();
    {
        const std::lock_guard<std::mutex> guard(q.QueueLock);
        if (!q.Queuing || q.Flushing)
            return false;
    }
    const TBridgeClientConfig config = BridgeConfig();
    TLogRow row{json, TClock::NowUtc(), config.ApiKey, config.BaseURL, BridgeWorkstation(), BridgeUser()};
    {
        const std::lock_guard<std::mutex> guard(q.QueueLock);
        // Asked again because a flush may have begun while the lock was free; a row added now
        // could miss the final save.
        if (q.Flushing)
            return false;
        if (q.Queue.size() < static_cast<size_t>(kQueueCap))
            q.Queue.push_back(std::move(row));
        else
            ++q.Dropped;
    }
    NoteQueuedLogRow();
    {
        const std::lock_guard<std::mutex> guard(q.QueueLock);
        // The worker may not exist yet: StartServerLog makes none while the firm key is blank, and
        // the first row after a key is set brings it here.
        EnsureWorkerLocked(q);
        if (q.Worker)
            q.Worker->Wake();
    }
    return true;
}

// Asks the worker to end and waits up to waitMs; true when it ended (and was freed).
bool EndWorker(int waitMs, bool evenInFlight)
{
    TLogQueue &q = Q();
    TBridgeLogWorker *worker = nullptr;
    bool inFlight = false;
    {
        const std::lock_guard<std::mutex> guard(q.QueueLock);
        worker = q.Worker;
        inFlight = q.InFlight;
    }
    if (!worker)
        return true;
    worker->Terminate();
    worker->Wake();
    // The exchange may take long to end, so the worker is left as it is, neither waited for nor
    // freed.
    if (inFlight && !evenInFlight)
        return false;
    if (!worker->wait(QDeadlineTimer(waitMs)))
        return false;
    {
        // The pointer is cleared before the delete so that no other thread can pick up a freed
        // worker.
        const std::lock_guard<std::mutex> guard(q.QueueLock);
        q.Worker = nullptr;
    }
    delete worker;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------

QString ServerLogRowJson(const QString &level, const QString &category, const QString &message,
                         const QString &details)
{
    QString fullDetails = ScrubSecrets(details);
    const QString session = BridgeSessionId();
    if (!session.isEmpty()) {
        // With session 42, blank details become "sess=42" and "saved" becomes "saved; sess=42".
        if (fullDetails.trimmed().isEmpty())
            fullDetails = QStringLiteral("sess=") + session;
        else
            fullDetails += QStringLiteral("; sess=") + session;
    }
    // Put together as text to keep this member order; QJsonObject would sort the keys.
    return QStringLiteral("{\"app\":\"TAVREL\",\"version\":") + JsonQuote(AppFileVersion())
        + QStringLiteral(",\"level\":") + JsonQuote(level)
        + QStringLiteral(",\"category\":") + JsonQuote(category.trimmed().toUpper())
        + QStringLiteral(",\"msg\":") + JsonQuote(ScrubSecrets(message))
        + QStringLiteral(",\"details\":") + JsonQuote(fullDetails)
        + QStringLiteral(",\"machine\":") + JsonQuote(ComputerName())
        + QStringLiteral(",\"username\":") + JsonQuote(OsUserName()) + QLatin1Char('}');
}

QString MarkSentLate(const QString &json, const QDateTime &writtenAt)
{
    // Parsing first meets the condition RawMembers sets, that its text is a valid object.
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isObject())
        return json;
    // Missing details, or details that are not a string, count as empty text.
    const QJsonValue detailsValue = doc.object().value(QLatin1String("details"));
    const QString details = detailsValue.isString() ? detailsValue.toString() : QString();
    QString out = QStringLiteral("{");
    // {"details":"x","a":1} becomes {"a":1,"details":"x; sent late, written ..."}. The other
    // values are copied as raw text, so numbers keep their exact form.
    for (const auto &[key, value] : RawMembers(json)) {
        if (key == QLatin1String("\"details\""))
            continue;
        // The comma can always follow, since details is added last.
        out += key + QLatin1Char(':') + value + QLatin1Char(',');
    }
    out += QStringLiteral("\"details\":")
        + JsonQuote(details + QStringLiteral("; sent late, written ")
                    + writtenAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        + QLatin1Char('}');
    return out;
}

QString LogSafePart(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // "Büro 1" becomes "B_ro_1", which can stand in a file name.
        const bool keep = u == '-' || u == '.' || u == '_' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z')
            || (u >= 'a' && u <= 'z');
        if (!keep)
            c = QLatin1Char('_');
    }
    return out.isEmpty() ? QStringLiteral("x") : out;
}

QString LogQueueFileName(const QString &key, const QString &suffix)
{
    QString folder = BridgeDataFolder();
    if (folder.isEmpty()) {
        const QString local = LocalAppDataDir();
        // With no folder to use the name is empty, and callers then skip the file.
        if (local.isEmpty())
            return QString();
        folder = local + QStringLiteral("/Tavrel/");
    }
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // The digest gives different keys their own files without showing the key in the name; the
    // same key finds its file again after a restart.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return folder + QStringLiteral("Tavrel-LogQueue-") + LogSafePart(OsUserName()) + QLatin1Char('-')
        + LogSafePart(ComputerName()) + QLatin1Char('-') + QString::fromLatin1(digest.left(8)).toUpper() + suffix;
}

void ServerLog(const QString &level, const QString &category, const QString &message, const QString &details)
{
    try {
        if (BridgeConfig().ApiKey.trimmed().isEmpty())
            return;
        const QString json = ServerLogRowJson(level, category, message, details);
        if (EnqueueLogRow(json))
            return;
        // Reached while queuing is off or a flush has begun. The post runs on the caller's thread
        // and its result is not used, so a failed row is not tried again here.
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/log"), json);
    } catch (...) {
        LogSwallowed("uServerLog: ServerLog");
        // The log never fails its caller.
    }
}

void StartServerLog()
{
    TLogQueue &q = Q();
    const std::lock_guard<std::mutex> guard(q.QueueLock);
    if (q.Flushing)
        return;
    // Set even when the firm key is still blank, so rows logged after a key is set are queued.
    q.Queuing = true;
    if (BridgeConfig().ApiKey.trimmed().isEmpty())
        return;
    EnsureWorkerLocked(q);
    if (q.Worker)
        q.Worker->Wake();
}

void FlushServerLog(int maxWaitMs)
{
    TLogQueue &q = Q();
    {
        const std::lock_guard<std::mutex> guard(q.QueueLock);
        // Both flags change under the lock, so from here callers add no more rows and the queue
        // can drain.
        q.Flushing = true;
        q.Queuing = false;
        if (q.Worker)
            q.Worker->Wake();
    }
    const qint64 start = TClock::TickCount();
    bool rowsLeft = false;
    bool filesKnown = false;
    for (;;) {
        std::unique_lock<std::mutex> lock(q.QueueLock);
        const qint64 now = TClock::TickCount();
        rowsLeft = !q.Queue.empty();
        filesKnown = !q.KnownFiles.isEmpty();
        // During a back-off pause nothing would be sent, so waiting out the time is pointless and
        // the rows go straight to disk. A row in flight is still waited for.
        const bool pausing = q.NextAttempt > now && !q.InFlight;
        if (!rowsLeft || !q.Worker || pausing || now - start >= maxWaitMs)
            break;
        // Woken as soon as the worker finishes a row; the program clock measures the bound (a test
        // clock does not move while we wait, so it is moved on by the step instead).
        q.Progress.wait_for(lock, std::chrono::milliseconds(10));
        lock.unlock();
        if (TClock::TickCount() == now)
            TClock::SleepMs(10);
    }
    // An empty queue with known files still needs the save, because that is what deletes them.
    if (rowsLeft || filesKnown) {
        try {
            SaveLogQueue(true);
        } catch (...) {
            LogSwallowed("uServerLog: FlushServerLog");
        }
    }
}

void StopServerLog()
{
    // Flushing comes first, so the remaining rows are on disk before the worker is told to end.
    FlushServerLog(1500);
    EndWorker(500, false);
}

TServerLogState ServerLogStateForTests()
{
    TLogQueue &q = Q();
    const std::lock_guard<std::mutex> guard(q.QueueLock);
    TServerLogState s;
    s.Queued = static_cast<int>(q.Queue.size());
    s.InFlight = q.InFlight;
    s.Queuing = q.Queuing;
    s.Flushing = q.Flushing;
    // Tells that a worker object exists; its thread may already have finished.
    s.WorkerRunning = q.Worker != nullptr;
    s.NextAttempt = q.NextAttempt;
    s.BackoffStep = q.BackoffStep;
    s.Dropped = q.Dropped;
    s.Passes = q.Passes;
    s.KnownFiles = static_cast<int>(q.KnownFiles.size());
    return s;
}

void WakeServerLogForTests()
{
    WakeWorker();
}

void ResetServerLogForTests()
{
    // Waits even for a row in flight, because the worker must not touch the state while it is
    // being cleared.
    EndWorker(60000, true);
    TLogQueue &q = Q();
    // Same lock order as SaveLogQueue; the reverse order could deadlock with a save.
    const std::lock_guard<std::mutex> fileGuard(q.FileLock);
    const std::lock_guard<std::mutex> guard(q.QueueLock);
    q.Queue.clear();
    q.Queuing = false;
    q.Flushing = false;
    q.InFlight = false;
    q.Dropped = 0;
    q.BackoffStep = 0;
    q.NextAttempt = 0;
    q.Passes = 0;
    q.Identity = TLogRow();
    q.KnownFiles.clear();
    q.FinalSaved = false;
}
