/*
 * Puts a finished suggestion session in place without waiting for a job to run through its stages.
 * Both routes end in storeReady, which starts a job with startSmartJob and then overwrites it with
 * driveSmartJobForTests, so the ordinary job calls can read and decide on it afterwards. One route
 * takes its items from the request, the other has generatedBoardItems make them. A failed step's
 * answer goes back to the caller unchanged.
 */
#include "CloudSmartBoard.h"

#include "CloudAuth.h"
#include "CloudSmartJobs.h"
#include "CloudStore.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace cloud {

namespace {

void reply(httplib::Response &res, const Answer &a)
{
    // An error that brings its own JSON body keeps it; only an error with an empty body is built
    // from the error text.
    if (a.status < 400 || !a.json.isEmpty())
        standin::sendJsonText(res, a.status, a.json);
    else
        standin::sendError(res, a.status, a.error);
}

// Starts a job of the kind for the client and holds it READY with the items.
Answer storeReady(CloudStore &store, const Firm &firm, const QJsonObject &body, const QJsonArray &items)
{
    const QString kind = body.value("kind").toString(QStringLiteral("SMART"));
    // The stored job has no rows or chart, so its items can only come from the call below.
    const Answer started = startSmartJob(store, firm,
                                         QJsonObject{{"kind", kind},
                                                     {"client_id", body.value("client_id")},
                                                     {"title", body.value("title").toString()}});
    if (started.status >= 400)
        return started;
    const QString session = QJsonDocument::fromJson(started.json).object().value("session").toString();
    // This call also marks the job held, which keeps later reads from advancing it.
    const Answer held = driveSmartJobForTests(store, firm,
                                              QJsonObject{{"session", session},
                                                          {"status", "READY"},
                                                          {"stage", "Suggestions are ready"},
                                                          {"progress", 100},
                                                          {"items", items}});
    if (held.status >= 400)
        return held;
    return Answer::ok(QJsonDocument(QJsonObject{{"session", session}}).toJson(QJsonDocument::Compact));
}

} // namespace

QJsonArray generatedBoardItems(int items, int lines)
{
    QJsonArray out;
    items = std::max(0, items);
    // At least one line per item, so that per is never 0 and no item is left without a key.
    lines = std::max(items, lines);
    const int per = items > 0 ? lines / items : 0;
    static const char *const kAccounts[] = {"Office Supplies", "Meals", "Rent", "Auto:Fuel", "Bank Fees"};
    for (int i = 0; i < items; ++i) {
        QJsonArray keys;
        const int first = i * per + 1;
        // The last item takes the remainder: 3 items over 10 lines give r1 to r3, r4 to r6 and r7
        // to r10.
        const int last = i == items - 1 ? lines : first + per - 1;
        for (int k = first; k <= last; ++k)
            keys.append(QStringLiteral("r%1").arg(k));
        // The values depend on i alone, so the same counts give the same board: the first item
        // totals 10.25, comes from FIRM and has confidence H, the second totals 20.25, comes from
        // SHARED and has M.
        out.append(QJsonObject{{"ID", i + 1},
                               {"SEQ", i + 1},
                               {"GROUP_KEY", QStringLiteral("PAYEE %1").arg(i + 1)},
                               {"LABEL", QStringLiteral("Payee %1").arg(i + 1)},
                               {"ROWS_JSON", QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact))},
                               {"N_ROWS", keys.size()},
                               {"TOTAL_ABS", QStringLiteral("%1.25").arg(10 * (i + 1))},
                               {"SIDE", "D"},
                               {"SOURCE", i % 3 == 0 ? "FIRM" : i % 3 == 1 ? "SHARED" : "AI"},
                               {"ACCOUNT", kAccounts[i % 5]},
                               {"KEYWORD", QStringLiteral("PAYEE %1").arg(i + 1)},
                               {"CONFIDENCE", i % 2 == 0 ? "H" : "M"},
                               {"REASON", "Seen on other statements."},
                               {"DECISION", QJsonValue::Null},
                               {"FINAL_JSON", ""},
                               {"SPLIT_JSON", ""},
                               {"ALT_STATE", ""}});
    }
    return out;
}

void installSmartBoardControls(standin::Server &server, std::shared_ptr<CloudStore> store)
{
    // The lambda holds its own shared_ptr, so the store lives as long as the route. When
    // testControlCall yields no call, nothing more is written to the response here.
    server.testPost("/__test/smart/ready", [store](const httplib::Request &req, httplib::Response &res) {
        if (const auto call = testControlCall(*store, req, res))
            reply(res, storeReady(*store, call->firm, call->body, call->body.value("items").toArray()));
    });
    server.testPost("/__test/smart/generate", [store](const httplib::Request &req, httplib::Response &res) {
        if (const auto call = testControlCall(*store, req, res))
            reply(res, storeReady(*store, call->firm, call->body,
                                  generatedBoardItems(call->body.value("items").toInt(), call->body.value("lines").toInt())));
    });
}

} // namespace cloud
