#pragma once

// Smart jobs of the cloud stand-in:
//   POST /v1/smart/start       a job object ({"kind", "client_id", "title", ...}) → {"session"}
//   GET  /v1/smart/session?id= {"STATUS", "STAGE", "PROGRESS", "ERROR", "items"}. A job no test holds
//                              moves on: a statement job (SMART, SECOND) one step per step time from its
//                              start: QUEUED, WORKING through the work page's five stages (PROGRESS 10
//                              to 90), READY (100); an INDUSTRY job QUEUED, WORKING "Reading the rules
//                              of each client", READY; the other kinds one step per read.
//   PUT  /v1/smart/decisions   {"session", "items": [{"id", "decision", "final"}]} → {"saved"}
//   POST /v1/smart/cancel      {"session"} → {"STATUS"}
// The items are made from the job alone, so the same job always gives the same items.
// Test control: POST /__test/smart {"partner", "session", "status", "stage", "progress", "items",
// "error"} sets what it names and holds the job where it is; POST /__test/smart-step {"partner", "ms"}
// sets the step time.

#include "CloudStore.h"

#include <QJsonObject>

namespace cloud {

// The step time of statement and industry jobs (--smart-step-ms, 1500 by default; 0: at once).
void setSmartStepMs(int ms);

Answer startSmartJob(CloudStore &store, const Firm &firm, const QJsonObject &job);
Answer readSmartJob(CloudStore &store, const Firm &firm, const QString &session);
Answer saveSmartDecisions(CloudStore &store, const Firm &firm, const QJsonObject &body);
Answer cancelSmartJob(CloudStore &store, const Firm &firm, const QJsonObject &body);
Answer driveSmartJobForTests(CloudStore &store, const Firm &firm, const QJsonObject &body);

// The suggestions of a job, in order.
QJsonArray smartItemsFor(const QJsonObject &job);

} // namespace cloud
