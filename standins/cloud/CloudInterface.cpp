#include "CloudInterface.h"

#include <httplib.h>

#include <atomic>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace cloud {

namespace {

std::atomic<bool> g_partPathsOnly{false};

struct Call
{
    const char *method;
    std::regex path;                  // the whole path, without the query
    std::set<std::string> query;      // the query members it may carry
};

// RES: a resource name; ID: a row id.
const char *const kRes = "[A-Za-z0-9_]+";

std::regex pathOf(const std::string &pattern)
{
    std::string expanded;
    for (size_t i = 0; i < pattern.size();) {
        if (pattern.compare(i, 3, "RES") == 0) {
            expanded += kRes;
            i += 3;
        } else if (pattern.compare(i, 2, "ID") == 0) {
            expanded += "-?[0-9]{1,18}";
            i += 2;
        } else {
            expanded += pattern[i++];
        }
    }
    return std::regex(expanded);
}

// The interface. Each line: method, path, query members; what the program sends there.
const std::vector<Call> &interfaceCalls()
{
    static const std::vector<Call> calls = {
        // Transport and the server table: a resource read whole or through a named filter, a row
        // inserted, edited or deleted by its ID. No row is read by its ID.
        {"GET", pathOf("/v1/ping"), {}},
        {"GET", pathOf("/v1/data/RES"), {"partner", "filter", "arg"}},
        {"POST", pathOf("/v1/data/RES"), {"partner"}},
        {"PUT", pathOf("/v1/data/RES/ID"), {"partner"}},
        {"DELETE", pathOf("/v1/data/RES/ID"), {"partner"}},
        // The server log, the task watch, the activity upload.
        {"POST", pathOf("/v1/log"), {}},
        {"GET", pathOf("/v1/tasks/watch"), {"since", "timeout"}},
        {"POST", pathOf("/v1/activity/batch"), {}},
        // The data upgrade.
        {"POST", pathOf("/v1/migrate/acquire"), {"partner", "workstation", "user", "appver"}},
        {"GET", pathOf("/v1/migrate/status"), {"partner"}},
        {"GET", pathOf("/v1/count/RES"), {"partner"}},
        {"POST", pathOf("/v1/migrate/cleartable"), {"partner", "table"}},
        {"POST", pathOf("/v1/batch/RES"), {"partner"}},
        {"POST", pathOf("/v1/migrate/finalize"), {"partner"}},
        {"POST", pathOf("/v1/migrate/complete"), {"partner"}},
        {"POST", pathOf("/v1/migrate/fail"), {"partner"}},
        // Presence and the integration settings.
        {"POST", pathOf("/v1/presence/beat"), {}},
        {"GET", pathOf("/v1/presence"), {}},
        {"GET", pathOf("/v1/integrations"), {}},
        // The rule and smart interface.
        {"GET", pathOf("/v1/features"), {"partner"}},
        {"POST", pathOf("/v1/consent"), {"partner"}},
        {"GET", pathOf("/v1/industries"), {"partner"}},
        {"POST", pathOf("/v1/industries"), {"partner"}},
        {"GET", pathOf("/v1/clients/industry"), {"partner"}},
        {"PUT", pathOf("/v1/clients/industry"), {"partner"}},
        {"POST", pathOf("/v1/rules/apply"), {"partner"}},
        {"POST", pathOf("/v1/rules/undo"), {"partner"}},
        {"GET", pathOf("/v1/rules/history"), {"partner", "limit", "client", "session"}},
        {"GET", pathOf("/v1/rules/sessions"), {"partner", "client"}},
        {"POST", pathOf("/v1/smart/start"), {"partner"}},
        {"GET", pathOf("/v1/smart/session"), {"partner", "id"}},
        {"PUT", pathOf("/v1/smart/decisions"), {"partner"}},
        {"POST", pathOf("/v1/smart/cancel"), {"partner"}},
        // The review's accounts map and split, the bank logos.
        {"GET", pathOf("/v1/tasks/accounts-map"), {"uid"}},
        {"POST", pathOf("/v1/tasks/split"), {}},
        {"GET", pathOf("/v1/bank-logo"), {"name"}},
        // The dashboards.
        {"GET", pathOf("/v1/dash/rows"), {"partner", "dates"}},
        {"GET", pathOf("/v1/dash/legacy"), {"partner", "dates", "client"}},
        // Updates.
        {"GET", pathOf("/v1/update/check"), {"current", "channel"}},
        {"GET", pathOf("/download/[A-Za-z0-9._-]+"), {}},
        {"POST", pathOf("/v1/update/report"), {}},
    };
    return calls;
}

} // namespace

bool interfaceGivesRequest(const httplib::Request &req)
{
    // The statement portal the stand-in also stands in for is another peer with its own interface.
    if (req.path.rfind("/dokimo/", 0) == 0)
        return true;
    for (const Call &call : interfaceCalls()) {
        if (req.method != call.method || !std::regex_match(req.path, call.path))
            continue;
        for (const auto &[name, value] : req.params) {
            if (!call.query.count(name))
                return false;
        }
        return true;
    }
    return false;
}

void setPartPathsOnly(bool on)
{
    g_partPathsOnly = on;
}

bool partPathsOnly()
{
    return g_partPathsOnly;
}

QJsonObject interfacePresenceEntry(const QJsonObject &entry)
{
    QJsonObject given;
    for (const char *name : {"user", "ws", "activity", "since_mins", "seen_secs"}) {
        if (entry.contains(QLatin1String(name)))
            given.insert(QLatin1String(name), entry.value(QLatin1String(name)));
    }
    return given;
}

} // namespace cloud
