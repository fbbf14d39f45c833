#pragma once

// The rule features of the cloud stand-in, kept in the rule book's tables:
//   GET  /v1/features          capabilities (all on unless a test says otherwise), the Smart consent,
//                              and the stations: each workstation that sent a statement in the last
//                              30 days, with the X-App-Version of its last call
//   POST /v1/consent           {"feature": "SMART", "version", "agree"}
//   GET  /v1/industries        the shared industries and the firm's own
//   POST /v1/industries        {"name", "force"}: 409 {"similar": [{"NAME"}]} for a near name unless forced
//   GET  /v1/clients/industry  [{"ID", "INDUSTRY"}];  PUT {"id", "industry"}
// Test controls: POST /__test/features {"partner", "features": {...}} and POST /__test/stations
// {"partner", "stations": [{"ws", "ver", "last"}]}.

#include "CloudStore.h"

#include <QJsonObject>

namespace cloud {

Answer readFeatures(CloudStore &store, const Firm &firm);
Answer saveConsent(CloudStore &store, const Firm &firm, const QJsonObject &body, const QString &user);
Answer readIndustries(CloudStore &store, const Firm &firm);
Answer addIndustry(CloudStore &store, const Firm &firm, const QJsonObject &body);
Answer readClientIndustries(CloudStore &store, const Firm &firm);
Answer saveClientIndustry(CloudStore &store, const Firm &firm, const QJsonObject &body);
Answer setFeaturesForTests(CloudStore &store, const Firm &firm, const QJsonObject &features);
Answer setStationsForTests(CloudStore &store, const Firm &firm, const QJsonArray &stations);
// Notes the stations (each {"ws", "ver"}) as having sent a statement now; a station already known
// keeps the version it last reported.
Answer noteStationsSentNow(CloudStore &store, const Firm &firm, const QJsonArray &stations);
// The shared industries every firm sees (db locked; once per store).
void seedSharedIndustries(standin::Db &db);

// Two industry names are near when their letters and digits (lower case) are equal, one holds the
// other, or they differ in at most two letters.
bool nearIndustryNames(const QString &a, const QString &b);

} // namespace cloud
