/*
 * Turns failed server calls and refused QuickBooks creations into cards and log entries.
 * ReportServerFailure and AskRetryIfUnreachable get no result passed in: they ask about the last
 * server call, so they must run before another call replaces that outcome. TellQBCreateRefused
 * works from the error text it is given.
 */
#include "uRuleServiceCards.h"

#include "rules/uRuleChangeLog.h"
#include "rules/uRuleService.h"

#include "bridge/uServerLog.h"

#include "ui/uCardVariants.h"

QString ServerErrorCardBody()
{
    return QStringLiteral("Tavrel's server answered with an error, so nothing was changed.\r\n\r\n"
                          "Please try again in a few minutes.\r\n\r\n"
                          "Tavrel kept a note of what happened for the Tavrel team.");
}

bool ReportServerFailure(const QString &whileText, const QString &title, const QString &detail)
{
    if (LastServerCallUnreachable())
        return CloudDownCard(whileText);
    if (title.isEmpty())
        return false;
    ServerLog(QStringLiteral("WARN"), QStringLiteral("RULES"),
              QStringLiteral("server call failed %1: %2").arg(whileText, detail), title);
    InformCard(title, {}, ServerErrorCardBody(), QStringLiteral("Got it"), QStringLiteral("TVWARN"), {},
               QStringLiteral("rules_server_error"));
    return false;
}

bool AskRetryIfUnreachable(const QString &whileText)
{
    // After an error answer the && stops before the card, so this returns false silently, where
    // ReportServerFailure can log and explain.
    return LastServerCallUnreachable() && CloudDownCard(whileText);
}

void TellQBCreateRefused(const QString &what, const QString &name, const QString &error, const QString &where)
{
    // One refusal value feeds both the log entry and the card.
    const TQBRefusal refusal = QBCreateRefusal(what, name, error);
    LogQBCreateRefused(refusal, name, where, error);
    InformCard(refusal.Title, {}, refusal.Body, QStringLiteral("OK"), refusal.Icon, {},
               refusal.AlreadyExists ? QStringLiteral("qb_name_exists") : QStringLiteral("qb_create_refused"));
}
