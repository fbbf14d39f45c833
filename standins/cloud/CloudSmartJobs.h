#pragma once

// Smart jobs of the cloud stand-in:
//   POST /v1/smart/start       a job object ({"kind", "client_id", "title", ...}) → {"session"}
//   GET  /v1/smart/session?id= {"STATUS", "STAGE", "PROGRESS", "ERROR", "items"}; each read moves a job
//                              that no test holds one step on: QUEUED, WORKING, READY
//   PUT  /v1/smart/decisions   {"session", "items": [{"id", "decision", "final"}]} → {"saved"}
//   POST /v1/smart/cancel      {"session"} → {"STATUS"}
// The items are made from the job alone, so the same job always gives the same items.
// Test control: POST /__test/smart {"partner", "session", "status", "stage", "progress", "items",
// "error"} sets what it names and holds the job where it is.

#include "CloudStore.h"

#include <QJsonObject>

namespace cloud {

Answer startSmartJob(CloudStore &store, const Firm &firm, const QJsonObject &job);
Answer readSmartJob(CloudStore &store, const Firm &firm, const QString &session);
Answer saveSmartDecisions(CloudStore &store, const Firm &firm, const QJsonObject &body);
Answer cancelSmartJob(CloudStore &store, const Firm &firm, const QJsonObject &body);
Answer driveSmartJobForTests(CloudStore &store, const Firm &firm, const QJsonObject &body);

// The suggestions of a job, in order.
QJsonArray smartItemsFor(const QJsonObject &job);

} // namespace cloud
