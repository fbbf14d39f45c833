#pragma once

// The activity log as its callers see it: one event record, the logging call with its gating and
// memory-queue limits, the details object callers build, the JSON text helpers, the test that
// decides which field values are masked, the event's JSON form, and the module's shared state with
// its accessors.
//
// Threads: ActLog and every accessor may be called from any thread. ActLog takes the queue lock for
// one append and does nothing else on the caller's thread: no input or output, no JSON building. The
// event's JSON (EventLineJson) is built on the activity worker ("TavrelActivity") when the event
// moves to the spool (uActivitySpool.h).
//
// Locks: the queue lock guards the memory queue, the memory-drop count, the current screen and
// client, the level text, the session identity and the worker's copy of the bridge settings. The
// spool lock (uActivitySpool.h) may be held while the queue lock is taken, never the reverse.

#include "bridge/uSecretScrub.h"
#include "platform/uJsonText.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <mutex>
#include <type_traits>
#include <vector>

class Currency;

// One activity event.
struct TActRec
{
    QString Cat;          // category, upper case ("NAV", "CLICK", "CHANGE" ...)
    QString Act;          // action, lower case with underscores ("screen_open")
    QString Target;       // what the action was about; may be empty
    QString Details;      // a JSON object made with ActDetails, or any other text; may be empty
    QString Result;       // "ok", "fail", "cancel", or empty (sent as "info")
    QString Screen;       // the user's screen when the event was logged (filled by ActLog)
    qint64 ClientId = 0;  // the current client when the event was logged, 0 for none
    qint64 Ms = -1;       // duration in milliseconds, -1 for none
    QDateTime At;         // when the event was logged (kept in UTC; written as local time)
};

// Limits of the memory queue.
inline constexpr int kActQueueCap = 20000;   // events kept while the spool cannot take them
inline constexpr int kActWakeAt = 100;       // the worker is woken when the queue reaches this

// ---------------------------------------------------------------------------------------------
// Logging

// Queues one event. Never raises. Callers pass "" for an absent target, details or result and -1
// for no duration. Nothing is queued when the session has ended, activity is off, or the category is
// exactly "CLICK" while the level is not "full". With kActQueueCap events queued a CLICK is dropped,
// and any other event takes the place of the oldest queued CLICK (dropped when there is none); each
// such loss is counted and reported by the spool.
void ActLog(const QString &cat, const QString &act, const QString &target, const QString &details,
            const QString &result, qint64 ms);

// The current client changed (ClientId 0 never clears it). Logs CLIENT "switched" when the id is
// new and not 0.
void ActClientSwitched(qint64 clientId, const QString &clientName);

// ---------------------------------------------------------------------------------------------
// Details objects and JSON text

// Names and values of a details object, in order.
using TActPairs = QList<QPair<QString, QVariant>>;

// The raw marker: a value that begins with it is inserted into a details object as JSON.
inline constexpr char16_t kActRawMarker = u'\x0001';

// One JSON object text from the pairs. Integers, Booleans, floating-point numbers and Currency are
// written unquoted (floats in their shortest form up to 15 digits, NaN and infinities as 0; Currency
// as dollars); texts and characters are quoted, escaped and cut to 1000 characters; a text made
// with ActRawJson or ActJsonArray is inserted as JSON when it parses as JSON and quoted as text
// otherwise (one bad caller never breaks the event); any other kind of value is the empty text.
// "{}" when anything fails.
QString ActDetailsOf(const TActPairs &pairs);

namespace act_detail {
inline QVariant Value(const QString &v) { return v; }
inline QVariant Value(const char *v) { return QString::fromUtf8(v); }
inline QVariant Value(QLatin1StringView v) { return QString(v); }
inline QVariant Value(QChar v) { return QVariant::fromValue(v); }
inline QVariant Value(bool v) { return v; }
QVariant Value(const Currency &v);
inline QVariant Value(const QVariant &v) { return v; }
template <typename T>
QVariant Value(const T &v)
{
    if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        return QVariant::fromValue(static_cast<qint64>(v));
    else if constexpr (std::is_integral_v<T>)
        return QVariant::fromValue(static_cast<quint64>(v));
    else if constexpr (std::is_floating_point_v<T>)
        return QVariant::fromValue(static_cast<double>(v));
    else
        return QVariant();   // pointers, objects and the like: the empty text
}
QString Join(const QVariantList &items);
} // namespace act_detail

// ActDetails("name", value, "name", value, ...): alternating names and values; an odd trailing item
// is ignored.
template <typename... T>
QString ActDetails(const T &...items)
{
    return act_detail::Join(QVariantList{act_detail::Value(items)...});
}

// The raw marker followed by text: inserted unquoted by ActDetails.
QString ActRawJson(const QString &text);
// The raw marker followed by a JSON array of the items, each cut to 300 characters and quoted.
QString ActJsonArray(const QStringList &items);

// The text, or its first n characters followed by "..." when it is longer.
QString ActCut(const QString &text, qsizetype n);

// The event time form: yyyy-mm-ddThh:nn:ss.zzz in local time, no zone.
QString ActTimeText(const QDateTime &at);
// The event JSON object with its sequence number (members and limits as the service reads them).
QString EventLineJson(const TActRec &event, qint64 seq);

// 32 lower-case hexadecimal digits (a random GUID without braces and hyphens).
QString ActNewUid();
// Exactly 32 characters from 0-9, A-F, a-f.
bool IsUidText(const QString &text);

// ---------------------------------------------------------------------------------------------
// Shared state

// The session's identity, fixed when the session starts.
struct TActSessionIdentity
{
    QString Uid;
    QString Started;   // ActTimeText of the start
    QString WinUser;
    QString Machine;
    QString Os;
    QString Version;
};

QString ActSessionId();
TActSessionIdentity ActSessionIdentity();
void ActSetSessionIdentity(const TActSessionIdentity &identity);

QString ActCurrentScreen();
void ActSetCurrentScreen(const QString &screen);
qint64 ActCurrentClientId();
// "off" when activity is not enabled, else "standard" or "full".
QString ActLevel();
// The level as set, whether or not activity is enabled.
QString ActLevelSetting();
// Sets the level ("off", "standard", "full"; anything else becomes "full"); the full flag follows.
void ActSetLevel(const QString &level);
bool ActEnabledSetting();
void ActSetEnabled(bool enabled);
// Enabled and not ended.
bool ActEnabled();
bool ActEnded();
// Once ended, nothing more is logged.
void ActSetEnded();
int ActIdleSeconds();
void ActSetIdleSeconds(int seconds);
// The presence beat interval the service asked for (60 by default).
int ActBeatSeconds();
void ActSetBeatSeconds(int seconds);

// Who is told when the memory queue reaches kActWakeAt events (the upload worker). Any thread.
void SetActWakeHook(void (*wake)());
// Who is told when an event comes into the empty memory queue (the upload worker, which sleeps
// while there is nothing to take to disk). Any thread.
void SetActQueuedHook(void (*queued)());
// Whether the memory queue holds events. Any thread.
bool ActQueueHasEvents();

// The queue lock. Held only for short list and text operations; take it after the spool lock.
std::mutex &ActQueueLock();
// Spool side (queue lock held by the caller): swaps the active list for an empty one and hands
// over the memory-drop count (reset to 0).
void ActTakeQueueLocked(std::vector<TActRec> &taken, int &dropped);
int ActQueuedCountForTests();
int ActMemoryDroppedForTests();

// Tests: the module as it was at start (logging on, level "full", empty queue, no session).
void ResetActivityForTests();
