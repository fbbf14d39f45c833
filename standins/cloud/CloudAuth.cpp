/*
 * Turns a request into the firm it acts for and, where needed, its JSON body. Each helper writes
 * the error answer itself when it gives nothing, so a caller must simply return then and not
 * answer again. The firm calls build on firmOfRequest, while test controls name their firm by
 * partner in the body and need no key.
 */
#include "CloudAuth.h"

#include "common/StandinJson.h"

#include <httplib.h>

namespace cloud {

std::optional<Firm> firmOfRequest(CloudStore &store, const httplib::Request &req, httplib::Response &res)
{
    const QString key = standin::header(req, "X-Api-Key").trimmed();
    if (key.isEmpty()) {
        standin::sendError(res, 401, QStringLiteral("missing firm key"));
        return std::nullopt;
    }
    std::optional<Firm> firm = store.firmByKey(key);
    if (!firm) {
        standin::sendError(res, 401, QStringLiteral("invalid firm key"));
        return std::nullopt;
    }
    // Reached only once the key has named a firm, so calls with a missing or unknown key are not
    // noted.
    store.noteCall(*firm, standin::header(req, "X-Workstation").trimmed(),
                   standin::header(req, "X-App-Version").trimmed());
    return firm;
}

std::optional<Firm> firmOfPartnerRequest(CloudStore &store, const httplib::Request &req, httplib::Response &res)
{
    std::optional<Firm> firm = firmOfRequest(store, req, res);
    if (!firm)
        return std::nullopt;
    // Without a partner the key's own firm is meant (the connection test reads VERSION so).
    if (standin::hasParam(req, "partner") && standin::param(req, "partner").trimmed() != firm->partner) {
        // The comparison is exact in case, and a partner that is present but blank is compared too
        // rather than treated as left out.
        standin::sendError(res, 403, QStringLiteral("partner does not belong to this firm key"));
        return std::nullopt;
    }
    return firm;
}

std::optional<QJsonObject> bodyOfRequest(const httplib::Request &req, httplib::Response &res)
{
    QString error;
    std::optional<QJsonObject> body = standin::parseObject(req.body, &error);
    if (!body)
        standin::sendError(res, 400, error);
    return body;
}

namespace {

// The firm is settled before the body is parsed, so a call with both a bad key and a bad body gets
// 401, not 400. Returning early here also keeps a second error from overwriting the first.
std::optional<FirmCall> withBody(std::optional<Firm> firm, const httplib::Request &req, httplib::Response &res)
{
    if (!firm)
        return std::nullopt;
    std::optional<QJsonObject> body = bodyOfRequest(req, res);
    if (!body)
        return std::nullopt;
    return FirmCall{std::move(*firm), std::move(*body)};
}

} // namespace

std::optional<FirmCall> firmCallOfRequest(CloudStore &store, const httplib::Request &req, httplib::Response &res)
{
    return withBody(firmOfRequest(store, req, res), req, res);
}

std::optional<FirmCall> firmCallOfPartnerRequest(CloudStore &store, const httplib::Request &req,
                                                 httplib::Response &res)
{
    return withBody(firmOfPartnerRequest(store, req, res), req, res);
}

std::optional<TestControlCall> testControlCall(CloudStore &store, const httplib::Request &req, httplib::Response &res)
{
    const auto body = bodyOfRequest(req, res);
    if (!body)
        return std::nullopt;
    // A missing "partner" reads as an empty string and is looked up like any other name.
    const auto firm = store.firmByPartner(body->value("partner").toString().trimmed());
    if (!firm) {
        standin::sendError(res, 404, QStringLiteral("unknown partner"));
        return std::nullopt;
    }
    return TestControlCall{*firm, *body};
}

} // namespace cloud
