#pragma once

// Smart jobs: long-running server jobs (Revaz Odizuzidud, Ridir Idezi, industries, copy maps) that
// a screen starts with a job object, polls by session id, answers with decisions and may cancel.
// Failures come back as false (or nothing) with an error text; the failure record of
// uRuleService.h says whether the service was reached. GUI thread only.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

inline constexpr const char *kSmartNotStartedText = "The server did not start the work.";

// POST /v1/smart/start; true with the answer's "session".
bool StartSmartJob(const QJsonObject &job, QString &session, QString &error);
// GET /v1/smart/session?id=: the job's status, stage, progress, error and items.
std::optional<QJsonObject> ReadSmartSession(const QString &session, QString &error);
// PUT /v1/smart/decisions with {"session", "items"}.
[[nodiscard]] bool SaveSmartDecisions(const QString &session, const QJsonArray &items, QString &error);
// POST /v1/smart/cancel; true when the call went through. Never raises and leaves the failure
// record as it was.
bool CancelSmartJob(const QString &session);
