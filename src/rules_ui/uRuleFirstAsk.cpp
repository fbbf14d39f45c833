/*
 * Carries "use it first" through from the plan to the stored change. UseRuleFirst asks for a plan,
 * shows it in a rule card, warns about older workstations, sends one request and then refreshes
 * the rule state held here. Each of these steps can end the run with false, and the planned result
 * reaches the caller only after the send has succeeded. The request is built once, outside the
 * retry loop, so a repeated attempt carries the same session id and time stamp.
 */
#include "uRuleFirstAsk.h"

#include "uRuleAskCard.h"
#include "uRuleCards.h"
#include "uRuleServiceCards.h"

#include "bridge/uBridgeClient.h"
#include "platform/uClock.h"
#include "rules/uAdvPosting.h"
#include "rules/uAdvRuleSave.h"
#include "rules/uOlderStations.h"
#include "rules/uRuleChangeLog.h"
#include "rules/uRuleSessions.h"
#include "ui/uCardVariants.h"
#include "ui/uWaitCursor.h"


namespace {

TRuleCard RuleCardOf(const TFirstCardText &text)
{
    TRuleCard ruleCard;
    ruleCard.Title = text.Title;
    ruleCard.Body = text.Body;
    ruleCard.BoxCaption = text.BoxCaption;
    ruleCard.BoxText = text.BoxText;
    ruleCard.Note = text.Note;
    ruleCard.Chips = text.Chips;   // tones, bold account and grey type as they are
    ruleCard.Icon = QStringLiteral("TVFIND");
    ruleCard.Buttons = text.Buttons;
    ruleCard.Key = text.Key;
    return ruleCard;
}

// Sends the one request until it is stored or the user stops; the answer's rows are adopted.
bool SendFirst(const QJsonObject &request, QJsonObject &answer)
{
    for (;;) {
        QString error;
        {
            TWaitCursor hourglass;
            if (ApplyRulesOnServer(request, answer, error))
                return true;
        }
        // The inner block has ended by now, so the hourglass is gone before the failure card waits
        // for an answer.
        if (!ReportServerFailure(QStringLiteral("while saving the rule"), QStringLiteral("The rule was not saved"), error))
            return false;
    }
}

} // namespace

bool UseRuleFirst(TFirstAsk &ask, TFirstDone &done, const TFirstSources &sources)
{
    // Cleared before anything can return, so a false answer leaves the caller with an empty result
    // and not an older one.
    done = TFirstDone();
    TFirstPlan plan;
    switch (PlanRuleFirst(ask, plan, sources)) {
    case TFirstPlanResult::Nothing:
        return false;
    case TFirstPlanResult::Unreadable:
        InformCard(QStringLiteral("This rule could not be opened"), {},
                   QStringLiteral("The advanced rule was changed or removed on another computer.\r\n\r\nOpen the Rules "
                                  "window to see the rules as they are now."),
                   QStringLiteral("OK"), QStringLiteral("TVRULES"));
        return false;
    case TFirstPlanResult::Ready:
        break;
    }
    if (ShowRuleCard(RuleCardOf(FirstCardText(ask, plan))) != 1)
        return false;
    if (!ConfirmOlderStationsForRule(AdvRuleHasSpellings(plan.Rule)))
        return false;

    LoadStationIdentity();
    const QJsonObject request =
        FirstRequest(ask, plan, NewSessionId(QStringLiteral("M")), BridgeWorkstation(), BridgeUser(),
                     TClock::Now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    const qint64 started = TClock::TickCount();
    QJsonObject answer;
    if (!SendFirst(request, answer))
        return false;
    // A converted rule is new to the service and gets its id from the answer; otherwise the chosen
    // id stays valid.
    plan.Done.AdvID = plan.Converted ? FirstAddedID(answer) : ask.ChosenID;
    if (plan.Converted)
        RefreshRulesMem(ask.Side);
    ResetAdvancedPosting();
    LogRuleChange(QStringLiteral("INFO"), QStringLiteral("rule used first"),
                  FirstLogFacts(ask, plan, TClock::TickCount() - started));
    done = plan.Done;
    return true;
}
