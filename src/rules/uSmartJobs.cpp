/*
 * Wraps the four calls of a server job: start, read, save decisions and cancel. The session id
 * that the start returns is what the other three need. Exceptions from the service call are caught
 * here; the first three calls pass them to NoteServerFailure and hand back its text, while the
 * cancel only writes a log line.
 */
#include "uSmartJobs.h"

#include "uRuleJson.h"
#include "uRuleService.h"

#include <QJsonDocument>
#include <QUrl>
#include <QtDebug>

bool StartSmartJob(const QJsonObject &job, QString &session, QString &error)
{
    session.clear();
    error.clear();
    try {
        const QString answer = RuleServiceCall(QStringLiteral("POST"), QStringLiteral("/v1/smart/start?"), {},
                                               JsonCompact(job));
        // An answer that is not a JSON object is replaced by an empty one, so it ends at the
        // empty-session test below.
        session = JsonStr(ParseJsonObject(answer).value_or(QJsonObject()), QStringLiteral("session"));
    } catch (const std::exception &e) {
        error = NoteServerFailure(e);
        return false;
    }
    // A call that went through but brought no session id still counts as a failure, since there
    // would be nothing to poll.
    if (session.isEmpty())
        error = QString::fromLatin1(kSmartNotStartedText);
    return !session.isEmpty();
}

// Nothing can come back in two ways: the call failed and error was set from the exception, or the
// answer was no JSON object and error stays empty.
std::optional<QJsonObject> ReadSmartSession(const QString &session, QString &error)
{
    error.clear();
    try {
        // The id is percent-encoded because it becomes part of the query string.
        return ParseJsonObject(RuleServiceCall(QStringLiteral("GET"), QStringLiteral("/v1/smart/session?"),
                                               QStringLiteral("&id=")
                                                   + QString::fromLatin1(QUrl::toPercentEncoding(session))));
    } catch (const std::exception &e) {
        error = NoteServerFailure(e);
        return std::nullopt;
    }
}

bool SaveSmartDecisions(const QString &session, const QJsonArray &items, QString &error)
{
    error.clear();
    const QJsonObject body{{QStringLiteral("session"), session}, {QStringLiteral("items"), items}};
    try {
        RuleServiceCall(QStringLiteral("PUT"), QStringLiteral("/v1/smart/decisions?"), {}, JsonCompact(body));
        return true;
    } catch (const std::exception &e) {
        error = NoteServerFailure(e);
        return false;
    }
}

bool CancelSmartJob(const QString &session)
{
    try {
        RuleServiceCall(QStringLiteral("POST"), QStringLiteral("/v1/smart/cancel?"), {},
                        JsonCompact(QJsonObject{{QStringLiteral("session"), session}}));
        return true;
    } catch (const std::exception &e) {
        qInfo("smart job: the cancel did not go through: %s", e.what());
        return false;
    }
}
