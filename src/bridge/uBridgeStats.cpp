/*
 * Counts the bridge calls reported to it and the log rows that were only queued, and turns both
 * into one line of text. NoteBridgeCall groups calls under the short key of BridgeCallKey, and
 * ResetBridgeCallStats starts a new measurement. The call figures share one lock; the queued rows
 * are a separate atomic, so noting one does not wait for that lock.
 */
#include "uBridgeStats.h"

#include <QStringList>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct TCallStats
{
    std::mutex Lock;
    int Calls = 0;
    qint64 TotalMs = 0;
    std::vector<std::pair<QString, int>> Keys;   // in the order first seen
};

TCallStats &Stats()
{
    static TCallStats stats;
    return stats;
}

std::atomic<int> g_queuedLogRows{0};

} // namespace

// Drops ids and queries so that like calls share a key: GET /v1/data/clients/12?full=1 gives GET
// clients, and GET /v1/log/rows/5 gives GET log/rows.
QString BridgeCallKey(const QString &verb, const QString &path)
{
    static const QString dataPrefix = QStringLiteral("/v1/data/");
    static const QString v1Prefix = QStringLiteral("/v1/");
    QString p = path.section(QLatin1Char('?'), 0, 0);
    QString what;
    if (p.startsWith(dataPrefix)) {
        what = p.mid(dataPrefix.size()).section(QLatin1Char('/'), 0, 0);
    } else {
        if (p.startsWith(v1Prefix))
            p = p.mid(v1Prefix.size());
        what = p.section(QLatin1Char('/'), 0, 1);
    }
    return verb + QLatin1Char(' ') + what;
}

void NoteBridgeCall(const QString &verb, const QString &path, qint64 ms)
{
    const QString key = BridgeCallKey(verb, path);
    TCallStats &s = Stats();
    std::lock_guard<std::mutex> guard(s.Lock);
    ++s.Calls;
    s.TotalMs += ms;
    // A linear search keeps the keys in first-seen order for the text; a new key starts at 1.
    for (auto &entry : s.Keys) {
        if (entry.first == key) {
            ++entry.second;
            return;
        }
    }
    s.Keys.emplace_back(key, 1);
}

void ResetBridgeCallStats()
{
    TCallStats &s = Stats();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Calls = 0;
    s.TotalMs = 0;
    s.Keys.clear();
    g_queuedLogRows.store(0);
}

QString BridgeCallStatsText(const QString &suffix)
{
    TCallStats &s = Stats();
    std::lock_guard<std::mutex> guard(s.Lock);
    QString text = QStringLiteral("%1 calls, %2 ms on the screen's thread %3").arg(s.Calls).arg(s.TotalMs).arg(suffix);
    if (!s.Keys.empty()) {
        QStringList parts;
        for (const auto &entry : s.Keys)
            parts << QStringLiteral("%1 x%2").arg(entry.first).arg(entry.second);
        text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    const int queued = g_queuedLogRows.load();
    if (queued > 0)
        text += QStringLiteral("; %1 log rows queued, not waited for").arg(queued);
    return text;
}

void NoteQueuedLogRow()
{
    ++g_queuedLogRows;
}
