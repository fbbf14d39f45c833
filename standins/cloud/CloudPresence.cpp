/*
 * Remembers in memory which workstations of a firm are at work, and answers with each firm's
 * integration settings. installPresenceRoutes makes one shared state that the beat, presence,
 * integrations and test handlers hold together, so it lasts as long as the handlers and starts
 * empty with the process. A beat is stamped with its arrival time and stored under its firm; a
 * later presence request turns the stored beats into entries with ages counted from the moment of
 * asking. The test controls write into the same state, and what they set is seen by the next
 * request.
 */
#include "CloudPresence.h"

#include "CloudAuth.h"
#include "CloudInterface.h"
#include "CloudPortal.h"
#include "CloudStore.h"
#include "DemoFirm.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <mutex>
#include <set>

namespace cloud {

namespace {

// Handlers can run on several threads of the server, so the maps and the set below are touched
// only while lock is held.
struct PresenceState
{
    std::mutex lock;
    // firm id -> "user|workstation|install" -> the beat with the time it arrived
    QHash<qint64, QHash<QString, QJsonObject>> beats;
    // Having an entry here counts even when the settings are empty: it stops the demo firm's own
    // QuickBooks settings from being added.
    QHash<qint64, QJsonObject> integrations;
    // An answer body kept as bytes and sent unparsed, so a test can serve text that is no JSON. It
    // goes ahead of the settings above.
    QHash<qint64, QByteArray> rawIntegrations;
    // firm id -> "user|workstation|install" -> when its run of beats began (a gap of 5 minutes starts anew)
    QHash<qint64, QHash<QString, QDateTime>> since;
    // Firms whose presence list answers 404. Their beats are still accepted and stored, so the
    // list is complete once presence is offered again.
    std::set<qint64> presenceOff;
};

// One entry of the presence answer: the beat with who, where and for how long.
QJsonObject presenceEntry(const QJsonObject &beat, const QDateTime &since, const QDateTime &now)
{
    // The copy keeps the beat's own members, "received" among them, which the list is sorted by
    // later.
    QJsonObject entry = beat;
    const QDateTime received = QDateTime::fromString(beat.value("received").toString(), Qt::ISODateWithMs);
    // A workstation that is missing or no number becomes 0.
    entry.insert("ws", beat.value("workstation").toString().toInt());
    // Whole minutes, rounded down: a run that began 150 seconds ago gives 2.
    entry.insert("since_mins", qint64(since.secsTo(now) / 60));
    entry.insert("seen_secs", qint64(received.secsTo(now)));
    return entry;
}

// The demo firm always has a colleague at work on workstation 2.
QJsonObject demoEntry()
{
    return QJsonObject{{"user", "Dana Whitfield"}, {"ws", 2}, {"workstation", "2"},
                       {"activity", "Reviewing Blue Fern Cafe"}, {"since_mins", 42}, {"seen_secs", 8}};
}

std::optional<Firm> firmOf(CloudStore &store, const httplib::Request &req, httplib::Response &res)
{
    return firmOfRequest(store, req, res);
}

} // namespace

void installPresenceRoutes(standin::Server &server, std::shared_ptr<CloudStore> store)
{
    auto state = std::make_shared<PresenceState>();
    httplib::Server &http = server.http();

    http.Post("/v1/presence/beat", [store, state](const httplib::Request &req, httplib::Response &res) {
        const auto call = firmCallOfRequest(*store, req, res);
        if (!call)
            return;
        const Firm *firm = &call->firm;
        const QJsonObject *body = &call->body;
        const QString user = body->value("user").toString();
        if (user.trimmed().isEmpty())
            return standin::sendError(res, 400, QStringLiteral("user is required"));
        // The stamp replaces any "received" the caller sent, so ages depend on this machine's
        // clock alone.
        QJsonObject beat = *body;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        beat.insert("received", now.toString(Qt::ISODateWithMs));
        {
            std::lock_guard guard(state->lock);
            // Two computers of one user and workstation number are two entries: the beat's installation
            // tells them apart (a beat of an older release names none).
            const QString key = user.toUpper() + '|' + body->value("workstation").toString() + '|'
                                + body->value("install").toString();
            // The previous beat must be read before the new one overwrites it, because the gap
            // between the two decides whether the run goes on.
            const QJsonObject last = state->beats[firm->id].value(key);
            const QDateTime lastAt = QDateTime::fromString(last.value("received").toString(), Qt::ISODateWithMs);
            // A gap of exactly 300 seconds continues the run and 301 starts a new one. Beats at 0,
            // 200 and 500 seconds therefore keep the start at 0, and a next one at 900 moves it to
            // 900.
            if (!lastAt.isValid() || lastAt.secsTo(now) > 300 || !state->since[firm->id].contains(key))
                state->since[firm->id].insert(key, now);
            state->beats[firm->id].insert(key, beat);
        }
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });

    http.Get("/v1/presence", [store, state](const httplib::Request &req, httplib::Response &res) {
        const auto firm = firmOf(*store, req, res);
        if (!firm)
            return;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<QJsonObject> list;
        {
            std::lock_guard guard(state->lock);
            if (state->presenceOff.count(firm->id))
                return standin::sendError(res, 404, QStringLiteral("Not Found"));
            const QHash<QString, QJsonObject> beats = state->beats.value(firm->id);
            // Old beats are listed too, with a growing seen_secs: one from an hour ago shows 3600.
            // The reader has to judge who is still there.
            for (auto it = beats.begin(); it != beats.end(); ++it)
                list.append(presenceEntry(it.value(), state->since.value(firm->id).value(it.key(), now), now));
        }
        // The stamps are UTC text of one fixed width, so comparing them as text orders them by
        // time.
        std::sort(list.begin(), list.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value("received").toString() > b.value("received").toString();
        });
        QJsonArray entries;
        // The colleague is put in front after sorting, since that entry has no "received" and
        // would otherwise sink to the end.
        if (firm->partner == QLatin1String(kDemoPartner))
            list.prepend(demoEntry());
        // Entries are cut down last, because the sort above needs a member that the short form
        // leaves out.
        for (const QJsonObject &entry : list)
            entries.append(partPathsOnly() ? interfacePresenceEntry(entry) : entry);
        standin::sendJson(res, 200, QJsonObject{{"entries", entries}});
    });

    http.Get("/v1/integrations", [store, state](const httplib::Request &req, httplib::Response &res) {
        const auto firm = firmOf(*store, req, res);
        if (!firm)
            return;
        std::lock_guard guard(state->lock);
        if (state->rawIntegrations.contains(firm->id))
            return standin::sendJsonText(res, 200, state->rawIntegrations.value(firm->id));
        // This is a copy, so the members added below go into the answer and never into the stored
        // settings.
        QJsonObject settings = state->integrations.value(firm->id);
        // The demo firm's QuickBooks Online app, unless a test set the firm's settings.
        if (firm->partner == QLatin1String(kDemoPartner) && !state->integrations.contains(firm->id)) {
            const QJsonObject qbo = demoQboIntegration();
            if (!qbo.isEmpty())
                settings.insert("qbo", qbo);
        }
        // The portal hands its key out through the firm's integration settings only.
        const QJsonValue portal = portalIntegrationSettings(firm->id);
        // A "dkm" set by a test wins over the portal's key, even when it was set to null.
        if (!settings.contains("dkm") && !portal.isUndefined())
            settings.insert("dkm", portal);
        standin::sendJson(res, 200, settings);
    });

    http.Get("/v1/ip", [](const httplib::Request &req, httplib::Response &res) {
        standin::sendJson(res, 200, QJsonObject{{"ip", QString::fromStdString(req.remote_addr)}});
    });

    server.testPost("/__test/presence", [store, state](const httplib::Request &req, httplib::Response &res) {
        const auto call = testControlCall(*store, req, res);
        if (!call)
            return;
        std::lock_guard guard(state->lock);
        // A call without "offered" counts as true and switches presence back on.
        if (call->body.value("offered").toBool(true))
            state->presenceOff.erase(call->firm.id);
        else
            state->presenceOff.insert(call->firm.id);
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });

    server.testPost("/__test/integrations", [store, state](const httplib::Request &req, httplib::Response &res) {
        const auto call = testControlCall(*store, req, res);
        if (!call)
            return;
        const Firm *firm = &call->firm;
        const QJsonObject *body = &call->body;
        std::lock_guard guard(state->lock);
        if (body->contains("answer")) {
            state->rawIntegrations.insert(firm->id, body->value("answer").toString().toUtf8());
        } else {
            // A fixed answer would hide the settings, so it has to go first. The settings are then
            // replaced as a whole: sending only "qbo" drops a "dkm" set earlier.
            state->rawIntegrations.remove(firm->id);
            QJsonObject settings;
            for (const char *name : {"qbo", "dkm"})
                if (body->contains(name))
                    settings.insert(name, body->value(name));
            state->integrations.insert(firm->id, settings);
        }
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });
}

} // namespace cloud
