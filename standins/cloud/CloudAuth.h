#pragma once

// Who is calling: the firm of the request's X-Api-Key (401 when it is missing or unknown) and,
// for the firm-data paths, the check that a "partner" parameter names that key's firm (403).
// Every authorised call is told to the store's extensions with its workstation and program
// version (the features' station list reads them).

#include "CloudStore.h"

#include <optional>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace cloud {

std::optional<Firm> firmOfRequest(CloudStore &store, const httplib::Request &req, httplib::Response &res);
std::optional<Firm> firmOfPartnerRequest(CloudStore &store, const httplib::Request &req, httplib::Response &res);

// The request's body as a JSON object; nothing after answering 400 for a body that is no object.
std::optional<QJsonObject> bodyOfRequest(const httplib::Request &req, httplib::Response &res);

// An authorised call that sends a JSON object: the firm as above and the body; nothing after
// answering 401, 403 or 400.
struct FirmCall
{
    Firm firm;
    QJsonObject body;
};
std::optional<FirmCall> firmCallOfRequest(CloudStore &store, const httplib::Request &req, httplib::Response &res);
std::optional<FirmCall> firmCallOfPartnerRequest(CloudStore &store, const httplib::Request &req,
                                                 httplib::Response &res);

// A test control's body and the firm its "partner" names; nothing after answering 400 for a body
// that is no object or 404 for an unknown partner.
struct TestControlCall
{
    Firm firm;
    QJsonObject body;
};
std::optional<TestControlCall> testControlCall(CloudStore &store, const httplib::Request &req, httplib::Response &res);

} // namespace cloud
