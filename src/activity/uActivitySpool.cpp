/*
 * Keeps activity events on disk and in a pending list between the memory queue and the upload.
 * Binding only sets the file names; the first flush or state write after it loads what earlier
 * runs left, closes a session that never ended, and rewrites the spool file. After that a flush
 * takes the queue, numbers each event, adds it to the pending list and appends it to the file, and
 * pruning drops the oldest events when limits are passed. All of this shares one global state,
 * which callers guard with the spool lock.
 */
#include "uActivitySpool.h"

#include "uActivity.h"

#include "platform/uAtomicFile.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

constexpr qsizetype kUidFieldStart = 2;     // after "H\t"
constexpr qsizetype kSecondTabAt = 34;      // the 35th character
// Tag, two tabs, a 32-character uid and CR LF make 37 characters around the object, which this
// rounds up.
constexpr qint64 kPendOverheadChars = 40;   // per event when estimating the kept size

std::mutex gSpoolLock;
TActSpool gSpool;

const QString kCrLf = QStringLiteral("\r\n");

// The reader splits the file at line feeds, so the object must be compact JSON without raw line
// breaks.
QString SpoolLine(QChar tag, const QString &uid, const QString &object)
{
    return tag + QLatin1Char('\t') + uid + QLatin1Char('\t') + object + kCrLf;
}

// A missing, non-text or unreadable time gives an invalid QDateTime. The event is still kept;
// pruning by age stops at it.
QDateTime ParseEventTime(const QJsonValue &value)
{
    if (!value.isString())
        return {};
    // Local time written as yyyy-MM-ddThh:mm:ss.zzz.
    QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!at.isValid())
        return {};
    return at.toUTC();
}

// Logged without going through the memory queue: part of a flush, or the end of an earlier session.
TActRec SessionEvent(const QString &act, const QString &details)
{
    TActRec rec;
    rec.Cat = QStringLiteral("SESSION");
    rec.Act = act;
    rec.Details = details;
    rec.Ms = -1;
    rec.At = TClock::NowUtc();
    return rec;
}

struct TParsedLine
{
    // Stays false until every check in ParseSpoolLine has passed; the other fields mean nothing
    // before that.
    bool Ok = false;
    QChar Tag;
    QString Uid;
    QString Object;
    QJsonObject Parsed;
};

// Checks one line by fixed positions: the tag at 0, a tab at 1, the uid at 2 to 33, a tab at 34
// and the object from 35 on. A line cut short, for instance by a write that stopped halfway, fails
// either here or in the JSON parse and is returned with Ok false.
TParsedLine ParseSpoolLine(const QString &line)
{
    TParsedLine out;
    if (line.size() <= kSecondTabAt || line.at(1) != QLatin1Char('\t'))
        return out;
    const qsizetype firstTab = line.indexOf(QLatin1Char('\t'));
    const qsizetype secondTab = line.indexOf(QLatin1Char('\t'), firstTab + 1);
    if (firstTab != 1 || secondTab != kSecondTabAt)
        return out;
    const QChar tag = line.at(0);
    if (tag != QLatin1Char('H') && tag != QLatin1Char('E'))
        return out;
    // Lower case, so that lookups in Headers and comparisons with the state file's uid, also
    // lowered, match.
    const QString uid = line.mid(kUidFieldStart, kSecondTabAt - kUidFieldStart).toLower();
    if (!IsUidText(uid))
        return out;
    const QString object = line.mid(kSecondTabAt + 1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(object.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return out;
    const QJsonObject parsed = doc.object();
    // An event without a numeric seq is refused, because crash detection takes the highest seq of
    // a session.
    if (tag == QLatin1Char('E') && !parsed.value(QLatin1String("seq")).isDouble())
        return out;
    out.Ok = true;
    out.Tag = tag;
    out.Uid = uid;
    out.Object = object.trimmed();
    out.Parsed = parsed;
    return out;
}

// Ids are handed out in order and are not written to the file, so reloaded events get new ones
// each run.
void AddPending(TActSpool &s, const QString &uid, const QString &json, const QDateTime &at)
{
    s.Pending.push_back(TPend{s.NextPendId++, uid, json, at});
}

// Reads what earlier runs left and brings it into this run. It relies on Loaded being set already
// by EnsureSpoolLoaded, since RewriteSpool does nothing otherwise. The order matters: the previous
// session's events must be pending before its last sequence number can be worked out, and the
// rewrite comes after everything that changes the pending list.
void LoadSpool()
{
    TActSpool &s = gSpool;
    const TActSessionIdentity me = ActSessionIdentity();
    int corrupt = 0;

    // 1-2. The spool file.
    QFile file(s.SpoolFile);
    if (!s.SpoolFile.isEmpty() && file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            // A file that cannot be opened counts as one lost line, whatever it held, and is
            // renamed with a time stamp to free the name for a new file.
            ++corrupt;
            QFile::rename(s.SpoolFile, s.SpoolFile + QStringLiteral(".broken-")
                                           + TClock::Now().toString(QStringLiteral("yyyyMMddHHmmss")));
        } else {
            const QByteArray bytes = file.readAll();
            file.close();
            const QString text = QString::fromUtf8(bytes);
            for (QStringView lineView : QStringView(text).split(QLatin1Char('\n'))) {
                // Lines are written with CR LF, but a bare line feed is accepted too. Blank lines
                // are skipped without counting as corrupt.
                if (lineView.endsWith(QLatin1Char('\r')))
                    lineView.chop(1);
                if (lineView.trimmed().isEmpty())
                    continue;
                const TParsedLine line = ParseSpoolLine(lineView.toString());
                if (!line.Ok) {
                    ++corrupt;
                    continue;
                }
                // When a uid has several header lines the last one wins, so writing a header again
                // does no harm.
                if (line.Tag == QLatin1Char('H'))
                    s.Headers.insert(line.Uid, line.Object);
                else
                    AddPending(s, line.Uid, line.Object, ParseEventTime(line.Parsed.value(QLatin1String("at"))));
            }
        }
    }

    // 3. The state file of the previous run.
    QString previousUid;
    qint64 lastSeq = 0;
    bool previousEnded = true;
    QString previousStarted;
    QFile stateFile(s.StateFile);
    if (!s.StateFile.isEmpty() && stateFile.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(stateFile.readAll());
        if (doc.isObject()) {
            const QJsonObject state = doc.object();
            previousUid = state.value(QLatin1String("uid")).toString().toLower();
            const QJsonValue seq = state.value(QLatin1String("seq"));
            lastSeq = seq.isDouble() ? seq.toInteger() : 0;
            const QJsonValue ended = state.value(QLatin1String("ended"));
            // A state without "ended" counts as ended, so no crash is reported on missing
            // evidence.
            previousEnded = ended.isUndefined() || ended.toBool();
            previousStarted = state.value(QLatin1String("started")).toString();
            const QJsonValue header = state.value(QLatin1String("header"));
            // The header from the state file only fills a gap: one read from the spool file is
            // kept.
            if (header.isObject() && IsUidText(previousUid) && !s.Headers.contains(previousUid))
                s.Headers.insert(previousUid, QString::fromUtf8(QJsonDocument(header.toObject())
                                                                   .toJson(QJsonDocument::Compact)));
            // Only an explicit false switches logging off; a missing or true value leaves the
            // current setting alone.
            if (state.value(QLatin1String("cfg_enabled")) == QJsonValue(false))
                ActSetEnabled(false);
            const QJsonValue level = state.value(QLatin1String("cfg_level"));
            if (level.isString()) {
                ActSetLevel(level.toString());
                if (ActLevelSetting() == QLatin1String("off"))
                    ActSetEnabled(false);
            }
        }
    }

    // 4. A previous session that never ended.
    if (!previousEnded && IsUidText(previousUid) && previousUid != me.Uid) {
        // The state file can lag behind the spool, so the highest number in either is used. With
        // seq 40 in the state and a pending event numbered 43, lastSeq becomes 43 and the closing
        // event gets 44.
        QDateTime latest;
        for (const TPend &p : s.Pending) {
            if (p.Uid != previousUid)
                continue;
            const QJsonObject event = QJsonDocument::fromJson(p.Json.toUtf8()).object();
            lastSeq = std::max(lastSeq, event.value(QLatin1String("seq")).toInteger());
            if (p.At.isValid() && (!latest.isValid() || p.At > latest))
                latest = p.At;
        }
        // This event belongs to the previous session, so it goes straight to the pending list
        // under that uid; ActLog would file it under the running one. Its own time is now, and
        // last_client_at carries the time of the last event known from that session.
        const TActRec end = SessionEvent(
            QStringLiteral("end"),
            ActDetails("reason", "crashed", "detected_by", me.Uid, "last_client_at",
                       latest.isValid() ? ActTimeText(latest) : QString()));
        AddPending(s, previousUid, EventLineJson(end, lastSeq + 1), end.At);
        ActLog(QStringLiteral("SESSION"), QStringLiteral("crash_detected"), QString(),
               ActDetails("previous_uid", previousUid, "previous_started", previousStarted, "last_seq", lastSeq),
               QStringLiteral("fail"), -1);
    }

    // 5. Lines that could not be read.
    if (corrupt > 0) {
        s.Dropped += corrupt;
        ActLog(QStringLiteral("SESSION"), QStringLiteral("dropped"), QString(),
               ActDetails("count", corrupt, "reason", "corrupt_spool_line"), QString(), -1);
    }

    // 6.
    RewriteSpool();
    // Writes the file a second time only if something was too old or over the limits.
    PruneSpool(true);
    s.LastPruneTick = TClock::TickCount();
}

} // namespace

std::mutex &ActSpoolLock()
{
    return gSpoolLock;
}

TActSpool &ActSpool()
{
    return gSpool;
}

QString ActSpoolFolder()
{
    return LocalAppDataDir() + QStringLiteral("/Tavrel/activity/");
}

// Upper-casing comes before the check, so lower-case letters survive: " front desk " gives
// "FRONT_DESK". An accented letter becomes "_".
QString ActFileNamePart(const QString &text)
{
    QString out = text.trimmed().toUpper();
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        const bool keep = u == '-' || u == '_' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z');
        if (!keep)
            c = QLatin1Char('_');
    }
    return out.isEmpty() ? QStringLiteral("USER") : out;
}

// User "front desk" at workstation "2" gives "FRONT_DESK-2" after the folder. A firm key adds "-"
// and the first 8 hex digits of its hash, so different firms on one workstation get separate files
// without the key itself showing in the name.
QString ActSpoolBaseName(const QString &folder, const QString &winUser, const QString &workstation,
                         const QString &firmKey)
{
    const QString user = winUser.isEmpty() ? QStringLiteral("USER") : winUser;
    const QString station = workstation.trimmed().isEmpty() ? QStringLiteral("0") : workstation.trimmed();
    QString base = folder + ActFileNamePart(user) + QLatin1Char('-') + ActFileNamePart(station);
    if (!firmKey.isEmpty()) {
        const QByteArray digest = QCryptographicHash::hash(firmKey.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper();
        base += QLatin1Char('-') + QString::fromLatin1(digest.left(8));
    }
    return base;
}

// The folder and names are worked out before the lock is taken, so that only the assignments run
// under it. No old file is read here; the caller does not wait for the load.
void ActSpoolBind(const QString &userName, const QString &workstation, const QString &firmKey)
{
    try {
        const QString folder = ActSpoolFolder();
        QDir().mkpath(folder);
        const QString station = workstation.trimmed().isEmpty() ? QStringLiteral("0") : workstation.trimmed();
        const QString base = ActSpoolBaseName(folder, ActSessionIdentity().WinUser, station, firmKey);
        const std::lock_guard<std::mutex> guard(gSpoolLock);
        TActSpool &s = gSpool;
        s.UserName = userName;
        s.Workstation = station;
        s.SpoolFile = base + QStringLiteral(".jsonl");
        s.StateFile = base + QStringLiteral(".state");
        // Checked after mkpath, whose result is not used: a folder that already existed counts as
        // well. When false, events live only in the pending list.
        s.DiskEnabled = QFileInfo(folder).isDir();
        s.Loaded = false;
        s.Bound = true;
    } catch (...) {
        LogSwallowed("uActivitySpool: ActSpoolBind");
    }
}

// Events pass from the queue to the pending list and the file in one go, with the sequence number
// given here and not when they were logged.
void FlushQueueToSpool()
{
    TActSpool &s = gSpool;
    if (!s.Bound)
        return;
    const QString uid = ActSessionId();
    if (uid.isEmpty())
        return;
    // Loading comes before the queue is taken, so events that loading logs, such as
    // crash_detected, can leave with this flush.
    EnsureSpoolLoaded();

    std::vector<TActRec> taken;
    int memDropped = 0;
    {
        // The queue lock covers only the take, so threads that log do not wait for the disk.
        const std::lock_guard<std::mutex> queueGuard(ActQueueLock());
        ActTakeQueueLocked(taken, memDropped);
    }
    // Dropped is raised before the header is built below, so a header written in this flush
    // includes the loss. The notice is added to the batch directly and gets the batch's last
    // number.
    if (memDropped > 0) {
        s.Dropped += memDropped;
        taken.push_back(SessionEvent(QStringLiteral("dropped"), ActDetails("count", memDropped, "reason", "memory")));
    }
    if (taken.empty())
        return;

    QString text;
    // One header per session and file, ahead of that session's events.
    if (!s.HeadersWritten.contains(uid)) {
        text += SpoolLine(QLatin1Char('H'), uid, SessionHeaderJson(uid));
        s.HeadersWritten.insert(uid);
    }
    for (const TActRec &event : taken) {
        // Raised before use, so the first event of a run has number 1.
        ++s.Seq;
        const QString json = EventLineJson(event, s.Seq);
        AddPending(s, uid, json, event.At);
        text += SpoolLine(QLatin1Char('E'), uid, json);
    }
    // After a failed append the events are still pending, and it is unknown which headers reached
    // the file. Forgetting them all makes the next append write its header again.
    if (s.DiskEnabled && !AppendUtf8(s.SpoolFile, text))
        s.HeadersWritten.clear();
    taken.clear();
    if (s.DiskEnabled && QFileInfo(s.SpoolFile).size() > kSpoolCapBytes)
        PruneSpool(false);
}

// Removes events from the front, where the oldest are, first by age when asked and then by size or
// count. What is removed is added to Dropped, the file is rewritten to match, and the loss is
// logged for a later flush. ActLog is called with the spool lock held, which fits the lock order.
void PruneSpool(bool byAge)
{
    TActSpool &s = gSpool;
    qint64 removed = 0;
    if (byAge) {
        const QDateTime oldest = TClock::NowUtc().addDays(-kSpoolMaxAgeDays);
        auto firstKept = s.Pending.begin();
        // Stops at the first event that is recent enough or has no valid time; older events behind
        // it stay.
        while (firstKept != s.Pending.end() && firstKept->At.isValid() && firstKept->At < oldest)
            ++firstKept;
        removed += firstKept - s.Pending.begin();
        s.Pending.erase(s.Pending.begin(), firstKept);
    }
    const qint64 fileSize = s.DiskEnabled ? QFileInfo(s.SpoolFile).size() : 0;
    const bool overCap = fileSize > kSpoolCapBytes;
    // Passing a limit trims to about four fifths of it, so that a full spool is not rewritten on
    // each append. With 60001 short events the walk from the newest back stops at the 48001st,
    // keepFrom is 12001, and 48000 events remain.
    if (overCap || static_cast<qint64>(s.Pending.size()) > kSpoolMaxEvents) {
        qint64 sum = 0;
        qint64 kept = 0;
        qsizetype keepFrom = static_cast<qsizetype>(s.Pending.size());
        while (keepFrom > 0) {
            const TPend &p = s.Pending[static_cast<size_t>(keepFrom - 1)];
            // Counts characters, not UTF-8 bytes, so the kept size is an estimate.
            sum += p.Json.size() + kPendOverheadChars;
            ++kept;
            // Checked before keepFrom moves, so the event that passes the limit is removed too.
            if (sum > kSpoolKeepBytes || kept > kSpoolKeepEvents)
                break;
            --keepFrom;
        }
        removed += keepFrom;
        s.Pending.erase(s.Pending.begin(), s.Pending.begin() + keepFrom);
    }
    if (removed == 0)
        return;
    s.Dropped += removed;
    RewriteSpool();
    ActLog(QStringLiteral("SESSION"), QStringLiteral("dropped"), QString(),
           ActDetails("count", removed, "reason", byAge && !overCap ? "age" : "spool_cap"), QString(), -1);
}

// The pending list is the truth and the file is made from it. A session without pending events
// loses its header line here; if it is the running one, the next flush writes the header again,
// because HeadersWritten is rebuilt along with the file.
void RewriteSpool()
{
    TActSpool &s = gSpool;
    if (s.Frozen || !s.Loaded)
        return;
    s.HeadersWritten.clear();
    if (!s.DiskEnabled)
        return;
    qsizetype size = 0;
    for (const TPend &p : s.Pending)
        size += p.Json.size() + 40;
    QString text;
    // The extra 4096 characters leave room for the header lines.
    text.reserve(size + 4096);
    for (const TPend &p : s.Pending) {
        if (!s.HeadersWritten.contains(p.Uid)) {
            text += SpoolLine(QLatin1Char('H'), p.Uid, SessionHeaderJson(p.Uid));
            s.HeadersWritten.insert(p.Uid);
        }
        text += QLatin1String("E\t");
        text += p.Uid;
        text += QLatin1Char('\t');
        text += p.Json;
        text += kCrLf;
    }
    if (!WriteFileAtomic(s.SpoolFile, text))
        s.HeadersWritten.clear();   // the next write starts with the headers again
}

void EnsureSpoolLoaded()
{
    TActSpool &s = gSpool;
    if (s.Loaded || !s.Bound)
        return;
    // Set before loading, because RewriteSpool refuses to run otherwise and WriteSpoolState would
    // call back into this function. A load that throws is therefore not tried again.
    s.Loaded = true;
    try {
        LoadSpool();
    } catch (...) {
        LogSwallowed("uActivitySpool: EnsureSpoolLoaded");
    }
    // Replaces the previous run's state only after the load has used it and rewritten the spool
    // with the closing event. From here on a sudden end of this run can be noticed by the next.
    WriteSpoolState(false);
}

// Stores what LoadSpool reads back in the next run: the session and its last number, whether it
// ended, the configured settings, and a header for events whose header line is missing.
void WriteSpoolState(bool ended)
{
    TActSpool &s = gSpool;
    if (s.StateFile.isEmpty())
        return;
    // Writing first would overwrite the previous run's state before it was read.
    if (!s.Loaded)
        EnsureSpoolLoaded();
    const TActSessionIdentity me = ActSessionIdentity();
    // Once the session has ended, a later call with false cannot mark it as running again.
    const bool isEnded = ended || ActEnded();
    const QString text = QStringLiteral("{\"uid\":") + JsonQuote(me.Uid)
        + QStringLiteral(",\"seq\":") + QString::number(s.Seq)
        + QStringLiteral(",\"ended\":") + (isEnded ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral(",\"started\":") + JsonQuote(me.Started)
        + QStringLiteral(",\"cfg_enabled\":") + (ActEnabledSetting() ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral(",\"cfg_level\":") + JsonQuote(ActLevelSetting())
        + QStringLiteral(",\"header\":") + SessionHeaderJson(me.Uid) + QLatin1Char('}');
    // The state is written again with the next event; until then the older one stands.
    if (s.DiskEnabled && !WriteFileAtomic(s.StateFile, text))
        qInfo("activity: the spool state was not written to %s", qPrintable(s.StateFile));
}

// Three sources: the running session is built afresh, so level and dropped count are current; an
// earlier one is returned as it was stored; an unknown uid gets a minimal object, so its events
// still have a header.
QString SessionHeaderJson(const QString &uid)
{
    const TActSessionIdentity me = ActSessionIdentity();
    if (!uid.isEmpty() && uid == me.Uid) {
        return QStringLiteral("{\"uid\":") + JsonQuote(me.Uid)
            + QStringLiteral(",\"started\":") + JsonQuote(me.Started)
            + QStringLiteral(",\"win_user\":") + JsonQuote(me.WinUser)
            + QStringLiteral(",\"machine\":") + JsonQuote(me.Machine)
            + QStringLiteral(",\"os\":") + JsonQuote(me.Os)
            + QStringLiteral(",\"level\":") + JsonQuote(ActLevel())
            + QStringLiteral(",\"dropped\":") + QString::number(gSpool.Dropped)
            + QStringLiteral(",\"ver\":") + JsonQuote(me.Version) + QLatin1Char('}');
    }
    const auto stored = gSpool.Headers.constFind(uid);
    if (stored != gSpool.Headers.constEnd())
        return stored.value();
    return QStringLiteral("{\"uid\":") + JsonQuote(uid) + QStringLiteral(",\"level\":\"full\",\"dropped\":0}");
}

bool AppendUtf8(const QString &fileName, const QString &text)
{
    QFile file(fileName);
    const bool isNew = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Only a new file gets owner-only permissions; an existing one keeps its own.
    if (isNew)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = text.toUtf8();
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    // close() flushes buffered bytes, so a full disk may show only now; the error is therefore
    // read after it.
    return ok && file.error() == QFileDevice::NoError;
}

bool WriteFileAtomic(const QString &fileName, const QString &text)
{
    TAtomicWriteOptions options;
    options.OwnerOnly = true;
    return AtomicWriteText(fileName, text, options);
}

void ResetActivitySpoolForTests()
{
    const std::lock_guard<std::mutex> guard(gSpoolLock);
    gSpool = TActSpool();
}
