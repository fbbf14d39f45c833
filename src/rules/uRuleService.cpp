/*
 * Builds the query of each rule-service call, sends it through the bridge, and keeps one flag that
 * tells whether the last noted failure reached the service. The caller that catches a failed call
 * passes it to NoteServerFailure, or calls NoteServerAnsweredBadly when an answer came but could
 * not be read. A call that succeeds leaves the flag as it was, so its value describes the last
 * noted failure and not the last call.
 */
#include "uRuleService.h"

#include "uAdvRulesTable.h"
#include "uIndustryService.h"
#include "uRulesFeatures.h"

#include "bridge/uBridgeClient.h"

#include <QUrl>

namespace {

bool g_lastUnreachable = false;

} // namespace

QString PartnerQuery()
{
    LoadStationIdentity();
    return QStringLiteral("partner=")
        + QString::fromLatin1(QUrl::toPercentEncoding(BridgeConfig().PartnerId));
}

QString RuleServicePath(const QString &fixedPath, const QString &extra)
{
    return fixedPath + PartnerQuery() + extra;
}

QString RuleServiceCall(const QString &verb, const QString &fixedPath, const QString &extra, const QString &body)
{
    return BridgeCall(verb, RuleServicePath(fixedPath, extra), body);
}

QString NoteServerFailure(const std::exception &error)
{
    if (const auto *http = dynamic_cast<const EBridgeHTTP *>(&error)) {
        // A status of 0 counts as unreachable, while 404 or 500 counts as reached.
        g_lastUnreachable = http->Status <= 0;
        // A 2xx whose body is not the service's JSON (a proxy's or a portal's page).
        if (http->Status >= 200 && http->Status <= 299)
            return QString::fromLatin1(kUnreadableAnswerText);
        return http->Message();
    }
    g_lastUnreachable = true;
    if (const auto *transport = dynamic_cast<const EBridgeTransport *>(&error))
        return transport->Message();
    return QString::fromUtf8(error.what());
}

void NoteServerAnsweredBadly()
{
    g_lastUnreachable = false;
}

bool LastServerCallUnreachable()
{
    return g_lastUnreachable;
}

void ResetRuleServiceForTests()
{
    g_lastUnreachable = false;
    ResetRulesFeaturesForTests();
    ResetIndustryServiceForTests();
    ResetAdvRulesTableForTests();
}
