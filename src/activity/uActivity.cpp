/*
 * Collects activity events in a bounded memory queue and turns a queued event into one JSON
 * object. ActLog stamps an event with the current screen and client and appends it; the spool side
 * later takes the whole queue in one swap through ActTakeQueueLocked, and EventLineJson builds the
 * text from a record. Queue, screen, client, level and identity sit in one state object behind one
 * lock, while the flags ActLog tests first are atomics outside it. Details objects are built
 * earlier, on the caller's side, through ActDetails, Join and ActDetailsOf.
 */
#include "uActivity.h"

#include "bridge/uBridgeClient.h"

#include "platform/uClock.h"
#include "platform/uCurrency.h"
#include "platform/uErrors.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr qsizetype kTextValueMax = 1000;
constexpr qsizetype kArrayItemMax = 300;
constexpr qsizetype kPlainDetailsMax = 2000;
// An object longer than this is replaced as a whole, since cutting JSON in the middle would leave
// text that does not parse.
constexpr qsizetype kDetailsWholeMax = 7900;
constexpr qsizetype kTruncatedHead = 2000;

struct TActState
{
    // Not recursive: a method that holds it must not call ActLog or another accessor that locks.
    std::mutex QueueLock;
    std::vector<TActRec> Active;
    int Clicks = 0;   // CLICK events in Active: a full queue without one drops at once
    int MemDropped = 0;
    QString Screen;
    qint64 ClientId = 0;
    QString Level = QStringLiteral("full");
    TActSessionIdentity Identity;

    TActState() { Active.reserve(256); }
};

TActState &State()
{
    // Built on first use, and the language guarantees a single construction even when threads race
    // to it.
    static TActState state;
    return state;
}

// Single flags read without the lock, as every caller of ActLog reads them.
std::atomic<bool> gEnabled{true};
std::atomic<bool> gEnded{false};
// Mirrors a level of "full" so that ActLog can drop a CLICK without taking the lock; ActSetLevel
// keeps the two in step.
std::atomic<bool> gFull{true};
std::atomic<int> gIdleSeconds{0};
std::atomic<int> gBeatSeconds{60};
std::atomic<void (*)()> gWake{nullptr};
std::atomic<void (*)()> gQueued{nullptr};

// Unknown or empty text falls to full: " Standard " gives "standard", "verbose" gives "full".
QString NormalLevel(const QString &level)
{
    const QString lower = level.trimmed().toLower();
    if (lower == QLatin1String("off") || lower == QLatin1String("standard"))
        return lower;
    return QStringLiteral("full");
}

QString NumberText(double value)
{
    // JSON has no form for NaN or infinity, and writing one would make the whole details object
    // fail to parse.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3.
    return QString::number(value, 'g', 15);
}

bool IsJsonValueText(const QString &text)
{
    // A bare value is wrapped so that arrays, numbers and objects are all checked the same way.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(
        QStringLiteral("{\"v\":%1}").arg(text).toUtf8(), &error);
    return error.error == QJsonParseError::NoError && doc.isObject();
}

bool IsJsonObjectText(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError && doc.isObject();
}

// Picks the JSON form by the stored type. act_detail::Value widens integers and floats to 64 bits,
// but pairs handed directly to ActDetailsOf may hold narrower types, so these are listed too.
QString ValueJson(const QVariant &value)
{
    if (!value.isValid())
        return JsonQuote(QString());
    const int type = value.typeId();
    switch (type) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return NumberText(value.toDouble());
    case QMetaType::QChar:
        return JsonQuote(QString(value.toChar()));
    case QMetaType::QString:
        break;
    case QMetaType::QByteArray:
        return JsonQuote(ActCut(QString::fromUtf8(value.toByteArray()), kTextValueMax));
    default:
        if (type == qMetaTypeId<Currency>())
            return value.value<Currency>().ToString();
        return JsonQuote(QString());
    }
    const QString text = value.toString();
    // A marked text goes in unquoted only after it parses, and is then not cut, since a cut would
    // break it. One that does not parse loses the marker and is quoted like plain text: the marker
    // plus [1,2 becomes the string "[1,2".
    if (text.startsWith(QChar(kActRawMarker))) {
        const QString raw = text.mid(1).trimmed();
        if (!raw.isEmpty() && IsJsonValueText(raw))
            return raw;
        return JsonQuote(ActCut(text.mid(1), kTextValueMax));
    }
    return JsonQuote(ActCut(text, kTextValueMax));
}

QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

// ---------------------------------------------------------------------------------------------

QVariant act_detail::Value(const Currency &v)
{
    return QVariant::fromValue(v);
}

QString act_detail::Join(const QVariantList &items)
{
    TActPairs pairs;
    // Needs both halves of a pair: with five items, i takes 0 and 2, and the fifth item is left
    // out.
    for (qsizetype i = 0; i + 1 < items.size(); i += 2)
        pairs.append({items.at(i).toString(), items.at(i + 1)});
    return ActDetailsOf(pairs);
}

QString ActDetailsOf(const TActPairs &pairs)
{
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto &[name, value] : pairs) {
        if (!first)
            out += QLatin1Char(',');
        first = false;
        out += JsonQuote(name);
        out += QLatin1Char(':');
        out += ValueJson(value);
    }
    out += QLatin1Char('}');
    return out;
}

QString ActRawJson(const QString &text)
{
    return QChar(kActRawMarker) + text;
}

QString ActJsonArray(const QStringList &items)
{
    QString out = QChar(kActRawMarker) + QStringLiteral("[");
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += JsonQuote(ActCut(items.at(i), kArrayItemMax));
    }
    out += QLatin1Char(']');
    return out;
}

QString ActCut(const QString &text, qsizetype n)
{
    // The dots come on top of n: a text of 301 characters cut to 300 comes back with 303, so a
    // caller's limit is not the final length.
    if (text.size() <= n)
        return text;
    return text.left(n) + QLatin1String("...");
}

QString ActTimeText(const QDateTime &at)
{
    const QDateTime local = at.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(TwoDigits(d.month()), TwoDigits(d.day()), TwoDigits(t.hour()), TwoDigits(t.minute()),
             TwoDigits(t.second()))
        .arg(t.msec(), 3, 10, QLatin1Char('0'));
}

QString EventLineJson(const TActRec &event, qint64 seq)
{
    QString out;
    out.reserve(160 + event.Details.size());
    out += QLatin1String("{\"seq\":") + QString::number(seq);
    out += QLatin1String(",\"at\":\"") + ActTimeText(event.At) + QLatin1Char('"');
    out += QLatin1String(",\"cat\":") + JsonQuote(ActCut(event.Cat, 16));
    out += QLatin1String(",\"act\":") + JsonQuote(ActCut(event.Act, 40));
    // Scrubbing runs before the cut, so it sees the whole target rather than one chopped at
    // character 240. An empty target or screen, or a client of 0, leaves its member out.
    if (!event.Target.isEmpty())
        out += QLatin1String(",\"target\":") + JsonQuote(ActCut(ScrubSecrets(event.Target), 240));
    if (!event.Screen.isEmpty())
        out += QLatin1String(",\"screen\":") + JsonQuote(ActCut(event.Screen, 80));
    if (event.ClientId != 0)
        out += QLatin1String(",\"client_id\":") + QString::number(event.ClientId);
    out += QLatin1String(",\"result\":")
        + (event.Result.isEmpty() ? QStringLiteral("\"info\"") : JsonQuote(ActCut(event.Result, 12)));
    // A duration of 0 is a real value and is written; only negative ones leave the member out.
    if (event.Ms >= 0)
        out += QLatin1String(",\"ms\":") + QString::number(event.Ms);
    // Scrubbing comes before the object test, so details that no longer parse afterwards are
    // wrapped as text and the event line stays valid.
    QString d = ScrubSecrets(event.Details.trimmed());
    if (!d.isEmpty()) {
        const bool isObject = d.startsWith(QLatin1Char('{')) && d.endsWith(QLatin1Char('}')) && IsJsonObjectText(d);
        if (!isObject)
            d = QLatin1String("{\"text\":") + JsonQuote(ActCut(d, kPlainDetailsMax)) + QLatin1Char('}');
        // An object of 9000 characters becomes one with "truncated" true, "len" 9000 and the first
        // 2000 characters as a quoted string in "head". The length is measured after scrubbing and
        // wrapping.
        if (d.size() > kDetailsWholeMax)
            d = QLatin1String("{\"truncated\":true,\"len\":") + QString::number(d.size())
                + QLatin1String(",\"head\":") + JsonQuote(d.left(kTruncatedHead)) + QLatin1Char('}');
        out += QLatin1String(",\"d\":") + d;
    }
    out += QLatin1Char('}');
    return out;
}

QString ActNewUid()
{
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}

bool IsUidText(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

void ActLog(const QString &cat, const QString &act, const QString &target, const QString &details,
            const QString &result, qint64 ms)
{
    try {
        if (gEnded.load(std::memory_order_relaxed) || !gEnabled.load(std::memory_order_relaxed))
            return;
        const bool isClick = cat == QLatin1String("CLICK");
        if (isClick && !gFull.load(std::memory_order_relaxed))
            return;
        // Built outside the lock to keep the locked part short; the screen and client are filled
        // in under it, because other threads change them there.
        TActRec rec{cat, act, target, details, result, QString(), 0, ms, TClock::NowUtc()};
        bool wake = false;
        bool first = false;
        {
            TActState &s = State();
            const std::lock_guard<std::mutex> guard(s.QueueLock);
            rec.Screen = s.Screen;
            rec.ClientId = s.ClientId;
            std::vector<TActRec> &queue = s.Active;
            // With 20000 queued, an arriving event costs exactly one: itself, or the oldest click
            // it displaces. That is why the count goes up before the choice is made.
            if (static_cast<int>(queue.size()) >= kActQueueCap) {
                ++s.MemDropped;
                if (isClick || s.Clicks == 0)
                    return;
                const auto oldestClick = std::find_if(queue.begin(), queue.end(), [](const TActRec &r) {
                    return r.Cat == QLatin1String("CLICK");
                });
                if (oldestClick == queue.end())
                    return;
                queue.erase(oldestClick);
                --s.Clicks;
            }
            if (isClick)
                ++s.Clicks;
            queue.push_back(std::move(rec));
            // Equality, not "at least": the hook runs once as the queue climbs to 100, not again
            // for each event after it.
            wake = queue.size() == static_cast<size_t>(kActWakeAt);
            first = queue.size() == 1;
        }
        // The hooks run after the lock is released, so one that asks ActQueueHasEvents does not
        // deadlock.
        if (first) {
            if (void (*hook)() = gQueued.load())
                hook();
        }
        if (wake) {
            if (void (*hook)() = gWake.load())
                hook();
        }
    } catch (...) {
        LogSwallowed("uActivity: ActLog");
        // Logging never disturbs the caller.
    }
}

void ActClientSwitched(qint64 clientId, const QString &clientName)
{
    try {
        bool changed = false;
        {
            TActState &s = State();
            const std::lock_guard<std::mutex> guard(s.QueueLock);
            // Judged under the lock against the old client, so of two threads reporting the same
            // switch only one logs it.
            changed = clientId != 0 && clientId != s.ClientId;
            if (clientId != 0)
                s.ClientId = clientId;
        }
        // Logged after the lock is released, because ActLog takes it again. ClientId was updated
        // first, so the event is stamped with the new client rather than the one being left.
        if (changed)
            ActLog(QStringLiteral("CLIENT"), QStringLiteral("switched"), clientName,
                   ActDetails("name", clientName, "id", clientId), QString(), -1);
    } catch (...) {
        LogSwallowed("uActivity: ActClientSwitched");
    }
}

// ---------------------------------------------------------------------------------------------

QString ActSessionId()
{
    TActState &s = State();
    const std::lock_guard<std::mutex> guard(s.QueueLock);
    return s.Identity.Uid;
}

TActSessionIdentity ActSessionIdentity()
{
    TActState &s = State();
    const std::lock_guard<std::mutex> guard(s.QueueLock);
    return s.Identity;
}

void ActSetSessionIdentity(const TActSessionIdentity &identity)
{
    TActState &s = State();
    const std::lock_guard<std::mutex> guard(s.QueueLock);
    s.Identity = identity;
    s.Identity.Uid = identity.Uid.toLower();
}

QString ActCurrentScreen()
{
    TActState &s = State();
    const std::lock_guard<std::mutex> guard(s.QueueLock);
    return s.Screen;
}

void ActSetCurrentScreen(const QString &screen)
{
    TActState &s = State();
    const std::lock_guard<std::mutex> guard(s.QueueLock);
    s.Screen = screen;
}

qint64 ActCurrentClientId()
{
    TActState &s = State();
    const std::lock_guard<std::mutex> guard(s.QueueLock);
    return s.ClientId;
}

QString ActLevel()
{
    if (!gEnabled.load())
        return QStringLiteral("off");
    return ActLevelSetting();
}

QString ActLevelSetting()
{
    TActState &s = State();
    const std::lock_guard<std::mutex> guard(s.QueueLock);
    return s.Level;
}

void ActSetLevel(const QString &level)
{
    const QString normal = NormalLevel(level);
    TActState &s = State();
    const std::lock_guard<std::mutex> guard(s.QueueLock);
    s.Level = normal;
    // Stored under the lock so that two threads setting levels cannot leave the text and the flag
    // disagreeing. ActLog looks at the flag alone, so "off" here stops clicks just as "standard"
    // does; stopping everything is up to ActSetEnabled.
    gFull.store(normal == QLatin1String("full"));
}

bool ActEnabledSetting()
{
    return gEnabled.load();
}

void ActSetEnabled(bool enabled)
{
    gEnabled.store(enabled);
}

bool ActEnabled()
{
    return gEnabled.load() && !gEnded.load();
}

bool ActEnded()
{
    return gEnded.load();
}

void ActSetEnded()
{
    gEnded.store(true);
}

int ActIdleSeconds()
{
    return gIdleSeconds.load();
}

void ActSetIdleSeconds(int seconds)
{
    gIdleSeconds.store(seconds);
}

int ActBeatSeconds()
{
    return gBeatSeconds.load();
}

void ActSetBeatSeconds(int seconds)
{
    gBeatSeconds.store(seconds);
}

void SetActWakeHook(void (*wake)())
{
    gWake.store(wake);
}

void SetActQueuedHook(void (*queued)())
{
    gQueued.store(queued);
}

bool ActQueueHasEvents()
{
    TActState &s = State();
    const std::lock_guard<std::mutex> guard(s.QueueLock);
    return !s.Active.empty();
}

std::mutex &ActQueueLock()
{
    return State().QueueLock;
}

void ActTakeQueueLocked(std::vector<TActRec> &taken, int &dropped)
{
    TActState &s = State();
    taken.clear();
    // The swap moves no records, so the lock is held briefly even for a full queue. Active gets
    // the caller's emptied vector, whose old capacity is reused; the reserve below matters only
    // when that is under 256.
    taken.swap(s.Active);
    // The clicks left with the queue; a stale count would make ActLog search for one that is not
    // there.
    s.Clicks = 0;
    if (s.Active.capacity() < 256)
        s.Active.reserve(256);
    dropped = s.MemDropped;
    s.MemDropped = 0;
}

int ActQueuedCountForTests()
{
    TActState &s = State();
    const std::lock_guard<std::mutex> guard(s.QueueLock);
    return static_cast<int>(s.Active.size());
}

int ActMemoryDroppedForTests()
{
    TActState &s = State();
    const std::lock_guard<std::mutex> guard(s.QueueLock);
    return s.MemDropped;
}

void ResetActivityForTests()
{
    TActState &s = State();
    {
        const std::lock_guard<std::mutex> guard(s.QueueLock);
        s.Active.clear();
        s.Clicks = 0;
        s.MemDropped = 0;
        s.Screen.clear();
        s.ClientId = 0;
        s.Level = QStringLiteral("full");
        s.Identity = {};
    }
    gEnabled.store(true);
    gEnded.store(false);
    gFull.store(true);
    gIdleSeconds.store(0);
    gBeatSeconds.store(60);
}
