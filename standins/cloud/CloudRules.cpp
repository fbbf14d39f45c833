/*
 * Wires the HTTP paths for rules, firm features and Smart jobs to the functions that answer them.
 * The wrappers withFirm, withBody and testControl resolve the firm first and run their handler
 * only when that worked. Most handlers hand back an Answer, which reply turns into the response.
 * One RuleBook is shared by the rule routes and the test controls, and the shared industries are
 * seeded before the first route is installed.
 */
#include "CloudRules.h"

#include "CloudApplyDrop.h"
#include "CloudAuth.h"
#include "CloudRuleBook.h"
#include "CloudRuleFeatures.h"
#include "CloudSmartJobs.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QJsonArray>

#include <algorithm>

namespace cloud {

namespace {

constexpr int kDefaultHistoryLimit = 200;
constexpr int kMaxHistoryLimit = 5000;

// An error that brings its own JSON, such as the 409 with the similar industry names, is sent with
// that body. Only an error without JSON falls back to the standard error answer built from its
// text.
void reply(httplib::Response &res, const Answer &a)
{
    if (a.status < 400)
        standin::sendJsonText(res, a.status, a.json);
    else if (!a.json.isEmpty())
        standin::sendJsonText(res, a.status, a.json);
    else
        standin::sendError(res, a.status, a.error);
}

// Reads an optional whole-number parameter; false after answering 400 for one that is not.
bool wholeParam(const httplib::Request &req, httplib::Response &res, const char *name, std::optional<qint64> &out)
{
    // An absent parameter counts as success and leaves out untouched, so the caller still sees
    // nullopt and can tell "not given" from 0.
    if (!standin::hasParam(req, name))
        return true;
    bool ok = false;
    // Spaces around the number are accepted. An empty text, 1.5 or a number beyond 64 bits leaves
    // ok false and ends in the 400.
    const qint64 value = standin::param(req, name).trimmed().toLongLong(&ok);
    if (!ok) {
        standin::sendError(res, 400, QStringLiteral("%1 must be a whole number").arg(QLatin1String(name)));
        return false;
    }
    out = value;
    return true;
}

// Who made a change is read from the request headers, not from the body. The third member stays
// empty here.
ChangeBy changeBy(const httplib::Request &req)
{
    return ChangeBy{standin::header(req, "X-User"), standin::header(req, "X-Workstation"), {}};
}

using FirmHandler = std::function<void(const Firm &, const httplib::Request &, httplib::Response &)>;
using BodyHandler = std::function<Answer(const Firm &, const QJsonObject &, const httplib::Request &)>;

// The lambda holds the store by shared pointer, so an installed route keeps it alive. A handler
// given here writes the response itself, unlike one given to withBody.
httplib::Server::Handler withFirm(std::shared_ptr<CloudStore> store, FirmHandler handler)
{
    return [store, handler](const httplib::Request &req, httplib::Response &res) {
        if (const auto firm = firmOfPartnerRequest(*store, req, res))
            handler(*firm, req, res);
    };
}

// The firm and the parsed body come from one call, and the handler only returns its Answer. It
// never sees the response, so it cannot send a second one.
httplib::Server::Handler withBody(std::shared_ptr<CloudStore> store, BodyHandler handler)
{
    return [store, handler](const httplib::Request &req, httplib::Response &res) {
        if (const auto call = firmCallOfPartnerRequest(*store, req, res))
            reply(res, handler(call->firm, call->body, req));
    };
}

// Test controls name their firm by "partner".
httplib::Server::Handler testControl(std::shared_ptr<CloudStore> store,
                                     std::function<Answer(const Firm &, const QJsonObject &)> handler)
{
    return [store, handler](const httplib::Request &req, httplib::Response &res) {
        if (const auto call = testControlCall(*store, req, res))
            reply(res, handler(call->firm, call->body));
    };
}

void installRuleBookRoutes(httplib::Server &http, std::shared_ptr<CloudStore> store, std::shared_ptr<RuleBook> book,
                           std::shared_ptr<ApplyDrop> drop)
{
    // Not built with withBody, because this route may have to withhold the answer after the work
    // is done.
    http.Post("/v1/rules/apply", [store, book, drop](const httplib::Request &req, httplib::Response &res) {
        const auto call = firmCallOfPartnerRequest(*store, req, res);
        if (!call)
            return;
        // The book runs before the drop is asked, so a dropped answer belongs to a call that was
        // carried out. A call refused for its firm or body returns earlier and does not use up a
        // drop.
        const Answer answer = book->apply(call->firm, call->body, changeBy(req));
        if (drop->takeOne())
            dropAnswer(res);
        else
            reply(res, answer);
    });
    http.Post("/v1/rules/undo", withBody(store, [book](const Firm &firm, const QJsonObject &body, const auto &req) {
                  return book->undo(firm, body, changeBy(req));
              }));
    http.Get("/v1/rules/history", withFirm(store, [book](const Firm &firm, const auto &req, auto &res) {
                 std::optional<qint64> limit;
                 std::optional<qint64> client;
                 std::optional<qint64> before;
                 // The || stops at the first bad parameter: wholeParam has answered 400 by then,
                 // and a further call could write over that answer.
                 if (!wholeParam(req, res, "limit", limit) || !wholeParam(req, res, "client", client) ||
                     !wholeParam(req, res, "before", before))
                     return;
                 // No limit gives 200 rows, 0 or -5 gives 1, and 9000 gives 5000. The clamp works
                 // on 64 bits before the cast to int, so a huge number cannot wrap round.
                 const int rows = int(std::clamp<qint64>(limit.value_or(kDefaultHistoryLimit), 1, kMaxHistoryLimit));
                 reply(res, book->history(firm, rows, client, standin::param(req, "session"), before));
             }));
    http.Get("/v1/rules/sessions", withFirm(store, [book](const Firm &firm, const auto &req, auto &res) {
                 std::optional<qint64> client;
                 if (wholeParam(req, res, "client", client))
                     reply(res, book->sessions(firm, client));
             }));
}

void installFeatureRoutes(httplib::Server &http, std::shared_ptr<CloudStore> store)
{
    http.Get("/v1/features", withFirm(store, [store](const Firm &firm, const auto &, auto &res) {
                 reply(res, readFeatures(*store, firm));
             }));
    // The only body route in this function that needs the request too: the consenting user comes
    // from X-User.
    http.Post("/v1/consent", withBody(store, [store](const Firm &firm, const QJsonObject &body, const auto &req) {
                  return saveConsent(*store, firm, body, standin::header(req, "X-User"));
              }));
    http.Get("/v1/industries", withFirm(store, [store](const Firm &firm, const auto &, auto &res) {
                 reply(res, readIndustries(*store, firm));
             }));
    http.Post("/v1/industries", withBody(store, [store](const Firm &firm, const QJsonObject &body, const auto &) {
                  return addIndustry(*store, firm, body);
              }));
    http.Get("/v1/clients/industry", withFirm(store, [store](const Firm &firm, const auto &, auto &res) {
                 reply(res, readClientIndustries(*store, firm));
             }));
    http.Put("/v1/clients/industry", withBody(store, [store](const Firm &firm, const QJsonObject &body, const auto &) {
                 return saveClientIndustry(*store, firm, body);
             }));
}

void installSmartRoutes(httplib::Server &http, std::shared_ptr<CloudStore> store)
{
    http.Post("/v1/smart/start", withBody(store, [store](const Firm &firm, const QJsonObject &body, const auto &) {
                  return startSmartJob(*store, firm, body);
              }));
    http.Get("/v1/smart/session", withFirm(store, [store](const Firm &firm, const auto &req, auto &res) {
                 reply(res, readSmartJob(*store, firm, standin::param(req, "id")));
             }));
    http.Put("/v1/smart/decisions", withBody(store, [store](const Firm &firm, const QJsonObject &body, const auto &) {
                 return saveSmartDecisions(*store, firm, body);
             }));
    http.Post("/v1/smart/cancel", withBody(store, [store](const Firm &firm, const QJsonObject &body, const auto &) {
                  return cancelSmartJob(*store, firm, body);
              }));
}

void installTestControls(standin::Server &server, std::shared_ptr<CloudStore> store, std::shared_ptr<RuleBook> book)
{
    server.testPost("/__test/rules/history", testControl(store, [book](const Firm &firm, const QJsonObject &body) {
                        return book->recordEntries(firm, body);
                    }));
    server.testPost("/__test/rules/row", testControl(store, [book](const Firm &firm, const QJsonObject &body) {
                        return book->storeRowForTests(firm, body);
                    }));
    // A missing "features" member, or one that is not an object, reaches the function as an empty
    // object. The stations control treats its array the same way.
    server.testPost("/__test/features", testControl(store, [store](const Firm &firm, const QJsonObject &body) {
                        return setFeaturesForTests(*store, firm, body.value("features").toObject());
                    }));
    server.testPost("/__test/stations", testControl(store, [store](const Firm &firm, const QJsonObject &body) {
                        return setStationsForTests(*store, firm, body.value("stations").toArray());
                    }));
    server.testPost("/__test/rules/apply-fail", testControl(store, [book](const Firm &, const QJsonObject &body) {
                        book->failNextApplyAfter(body.value("after").toInt(0));
                        return Answer::ok("{}");
                    }));
    server.testPost("/__test/smart", testControl(store, [store](const Firm &firm, const QJsonObject &body) {
                        return driveSmartJobForTests(*store, firm, body);
                    }));
    // The step time is set without a firm, although the call goes through the same firm lookup as
    // the other controls. Without "ms" it becomes 1500.
    server.testPost("/__test/smart-step", testControl(store, [](const Firm &, const QJsonObject &body) {
                        setSmartStepMs(body.value("ms").toInt(1500));
                        return Answer::ok("{}");
                    }));
}

} // namespace

void installRuleRoutes(standin::Server &server, std::shared_ptr<CloudStore> store)
{
    // The book takes the store by reference while the routes share ownership of both. Each route
    // that uses the book also holds the store, so the reference stays good for as long as a route
    // can run.
    auto book = std::make_shared<RuleBook>(*store);
    store->addExtension(book);
    // Seeding needs the database locked, which is why it runs inside transact and not directly.
    store->transact([](standin::Db &db) {
        seedSharedIndustries(db);
        return Answer::ok({});
    });
    httplib::Server &http = server.http();
    // The apply route and the control that arms the drop must share this one object, or an armed
    // drop would never reach the route.
    auto drop = std::make_shared<ApplyDrop>();
    installRuleBookRoutes(http, store, book, drop);
    installApplyDropControl(server, drop);
    installFeatureRoutes(http, store);
    installSmartRoutes(http, store);
    installTestControls(server, store, book);
}

} // namespace cloud
