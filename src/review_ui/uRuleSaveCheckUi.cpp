/*
 * Checks the statement again after a rule was saved and tells the user whether the line it was
 * made for took it. RecheckAfterRuleSave drives the work: it drops a chosen account equal to the
 * rule's, runs the check, repeats it once if the line stays without a rule for no known reason,
 * and logs the outcome. It then ends in one of three ways: the line has no rule, another rule
 * holds it, or the saved card is shown. The helpers read the current row of the lines table, so
 * the line is found again by its key before they are used.
 */
#include "uRuleSaveCheckUi.h"

#include "uGridActions.h"
#include "uLineFind.h"
#include "uLineRuleFits.h"
#include "uQuickRulePanel.h"
#include "uReviewExtensions.h"
#include "uReviewGrid.h"
#include "uReviewTransactions.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientRow.h"
#include "platform/uClock.h"
#include "platform/uMemTable.h"
#include "review/uQuickRules.h"
#include "review/uReviewModel.h"
#include "review/uRuleCheck.h"
#include "review/uRuleJournal.h"
#include "review/uSetAccount.h"
#include "rules/uLineChoices.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleSide.h"
#include "rules_ui/uRuleAskCard.h"
#include "ui/uCardKit.h"
#include "ui/uWaitCursor.h"

#include <QLabel>
#include <QScopeGuard>
#include <QTableView>

namespace {

QString LineText(TMemTable &lines, const char *field)
{
    const TField *f = lines.FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

Currency LineTotal(TMemTable &lines)
{
    const TField *f = lines.FindField(QStringLiteral("Total"));
    return f ? f->AsCurrency() : Currency();
}

// The line's rule after the check; found tells whether the line is still there.
QString LookUpLine(TMemTable &lines, const QString &key, bool &found)
{
    // Leaves the table on the line, which later reads of its fields rely on.
    found = GotoLineKey(lines, key);
    return found ? LineText(lines, "Rule_ID").trimmed() : QString();
}

// The line's chosen account is the rule's: the rule takes the line from now on.
void HandLineToRule(TfReviewTransactions &window, TMemTable &lines, const TRuleSaveFacts &facts)
{
    // A standard exception here is logged and goes no further, so the check of the statement still
    // runs.
    try {
        if (facts.Account.trimmed().isEmpty() || !GotoLineKey(lines, facts.LineKey))
            return;
        const QString desc = LineText(lines, "Description");
        const Currency total = LineTotal(lines);
        TLineChoice choice;
        // Accounts are compared trimmed and without regard to case, so "fuel " equals "Fuel". A
        // choice of a different account is kept, as the user's decision goes before the rule.
        if (!FindLineChoice(desc, choice, total)
            || choice.Account.trimmed().compare(facts.Account.trimmed(), Qt::CaseInsensitive) != 0)
            return;
        ClearLineChoice(desc, LineTakesCheckKey(window.Model().IsCard(), desc, total), total);
        SaveLineChoices();
        LogReviewEvent(QStringLiteral("INFO"), QStringLiteral("RULE_SAVED"),
                       QStringLiteral("the line's chosen account is the rule's: the rule takes it"),
                       QStringLiteral("account=") + facts.Account);
    } catch (const std::exception &e) {
        LogReviewEvent(QStringLiteral("WARN"), QStringLiteral("RULE_SAVED"), QStringLiteral("chosen account not handed to the rule"),
                       ErrorClassName(e) + QStringLiteral(": ") + ErrorMessage(e));
    }
}

// Reads the description and total of the current row, so the caller must have moved to the line
// first. An empty answer means no reason was found.
QString WhyMisses(TfReviewTransactions &window, TMemTable &lines, const TRuleSaveFacts &facts)
{
    TWhyMissInput in;
    if (TMemTable *queue = window.Tables().Queue; queue && queue->Active())
        if (const TField *f = queue->FindField(QStringLiteral("CLIENT_ID")))
            in.StatementClientID = f->AsLargeInt();
    in.RuleClientID = facts.ClientID;
    in.HeaderClient = window.WorkingOnClient();
    in.CardStatement = window.Model().IsCard();
    in.Description = LineText(lines, "Description");
    in.LineSide = RuleSideOfLine(ClientFlag("General_Journal"), in.CardStatement, in.Description, LineTotal(lines));
    in.RuleSide = facts.Side;
    in.Words = facts.Words;
    return WhyRuleMissesLine(in);
}

void FlashAndFocus(TfReviewTransactions &window, const QString &key)
{
    ReviewGridOf(window).Flash->Flash(key);
    TryFocus(window.Grid_Quickbooks);
}

int ShowSaveCard(const TRuleSaveCard &card)
{
    TRuleCard ruleCard;
    ruleCard.Title = card.Title;
    ruleCard.Body = card.Body;
    ruleCard.BoxCaption = card.BoxCaption;
    ruleCard.BoxText = card.BoxText;
    ruleCard.Note = card.Foot;
    ruleCard.NoteBold = card.FootBold;
    ruleCard.Chips = card.Chips;
    ruleCard.Icon = card.Icon;
    ruleCard.Buttons = card.Buttons;
    ruleCard.Key = QStringLiteral("rule_saved");
    return ShowRuleCard(ruleCard);
}

} // namespace

// True only when the line holds some other rule although the saved keyword rule would fit it too.
// Moves the lines table to the line on the way.
bool LineTakenByOtherRule(TfReviewTransactions &window, const QString &lineRule, const TRuleSaveFacts &facts)
{
    const TRuleSet *rules = ReviewRuleState().RuleSet.get();
    TMemTable *lines = window.Tables().Lines;
    const QString rule = lineRule.trimmed();
    if (!rules || !lines || facts.RuleID <= 0 || rule.isEmpty() || rule == QString::number(facts.RuleID))
        return false;
    // RowIDs is a comma-separated list of rows that also count as the saved rule: with "12,13" a
    // line holding 13 is not taken by another rule.
    for (const QString &row : facts.RowIDs.split(QLatin1Char(',')))
        if (row.trimmed() == rule)
            return false;
    if (!GotoLineKey(*lines, facts.LineKey))
        return false;
    // Built from the current row, which is why the line is looked up just before.
    const TRuleTxn txn = CurrentLineTxn(*lines, window.Model().IsCard(), window.WorkingOnAccount());
    return rules->Fits(facts.Side, TRuleKind::rkKeyword, facts.RuleID, txn);
}

void RecheckAfterRuleSave(TfReviewTransactions &window, const TRuleSaveFacts &facts)
{
    TMemTable *lines = window.Tables().Lines;
    if (!lines || !lines->Active())
        return;
    // Must come before the check, so that the check no longer finds the choice that would keep the
    // rule off the line.
    HandLineToRule(window, *lines, facts);

    bool found = false;
    bool checkedTwice = false;
    QString lineRule, why;
    TRuleSaveOutcome outcome;
    {
        ShowQuickRuleBusy(window, QStringLiteral("Checking this statement again..."),
                          QStringLiteral("Every line of this statement is checked with the rules again, one moment."));
        // Locals end in reverse order: the wait cursor goes first, then the busy notice, also when
        // the check throws.
        const auto busyEnds = qScopeGuard([&window] { HideQuickRuleBusy(window); });
        TWaitCursor hourglass;
        window.B_Check_RulesClick();
        lineRule = LookUpLine(*lines, facts.LineKey, found);
        // A second check is worth its time only for a keyword rule with an ID, when the line is
        // still there, has no rule and WhyMisses finds no reason. With a known reason the result
        // would be the same. It is done once, not in a loop.
        if (!facts.Advanced && found && lineRule.isEmpty() && facts.RuleID > 0
            && WhyMisses(window, *lines, facts).isEmpty()) {
            LogReviewEvent(QStringLiteral("WARN"), QStringLiteral("RULE_SAVED"),
                           QStringLiteral("the line did not take the new rule, checking again"),
                           QStringLiteral("rule=") + QString::number(facts.RuleID) + QStringLiteral(" | ")
                               + ClientCheckFacts(window.Tables().Queue, ClientsTable()));
            window.B_Check_RulesClick();
            checkedTwice = true;
            lineRule = LookUpLine(*lines, facts.LineKey, found);
        }
        outcome.LinesNow = CountLinesWithRules(*lines, RowsToCount(facts, lineRule));
        if (found && lineRule.isEmpty()) {
            // Counting goes through the same lines table, so the line is made current again before
            // WhyMisses reads it.
            LookUpLine(*lines, facts.LineKey, found);
            // WhyMisses compares keywords, so an advanced rule goes straight to the fallback text.
            why = facts.Advanced ? QString() : WhyMisses(window, *lines, facts);
            if (why.isEmpty())
                why = RuleMissedFallbackWhy(facts.Advanced);
        }
    }
    // A line that is gone does not count as missed: found is false, lineRule is empty, both
    // special endings are passed over and the saved card is shown.
    const bool notTaken = found && lineRule.isEmpty();
    if (ReviewExtensions().QuickPanelClosed)
        ReviewExtensions().QuickPanelClosed(window);
    if (found) {
        RefreshGridKeepPlace(window.Grid_Quickbooks, lines);
        ShowCurrentRow(window.Grid_Quickbooks, lines);
    }

    const TRuleCheckState &state = ReviewRuleState();
    outcome.ClientName = ClientText("Client_Name");
    outcome.LineRule = lineRule;
    outcome.CheckedTwice = checkedTwice;
    // Started must come from the same tick clock; the span covers both checks when there were two.
    outcome.Ms = TClock::TickCount() - facts.Started;
    outcome.ProblemText = RuleCheckProblemText(state.ClientMissing, state.AdvFailed);
    outcome.ClientMissing = state.ClientMissing;
    outcome.AdvFailed = state.AdvFailed;
    LogReviewEvent(QStringLiteral("INFO"), QStringLiteral("RULE_SAVED"),
                   facts.EditMode ? QStringLiteral("rule updated") : QStringLiteral("rule saved"),
                   RuleSaveEventDetails(facts, outcome));
    // The cards below wait for an answer, so the log is written out before they open.
    FlushReviewLog();

    if (notTaken) {
        GotoLineKey(*lines, facts.LineKey);
        const QString suggestion = SuggestLineKeyword(LineText(*lines, "Description"));
        const TRuleSaveCard card = RuleMissedCard(facts, outcome, why, suggestion);
        // Button 1 means editing only on a card with two buttons; on a card with one button it
        // just closes.
        if (ShowSaveCard(card) == 1 && card.Buttons.size() == 2 && QuickRuleHooks().EditQuickRule) {
            GotoLineKey(*lines, facts.LineKey);
            QuickRuleHooks().EditQuickRule(window, QString::number(facts.RuleID));
            // The hint is set after the edit has opened the panel, and the early return leaves the
            // focus there instead of on the grid.
            if (TQuickRulePanel *panel = QuickRulePanelOf(window); panel && panel->isVisible())
                panel->L_QuickRule_Hint->setText(QStringLiteral("Use a word from this line as the keyword. Then click Update rule."));
            return;
        }
        FlashAndFocus(window, facts.LineKey);
        return;
    }
    // The saved rule fits, but another one holds the line, so the user is asked about putting this
    // one first. Either answer ends here without the saved card; a false one only flashes the
    // line.
    if (!facts.Advanced && facts.RuleID > 0 && !lineRule.isEmpty() && LineTakenByOtherRule(window, lineRule, facts)) {
        if (!UseRuleFirstForLine(window, TRuleKind::rkKeyword, facts.RuleID, TFirstEntry::feQuickRule))
            FlashAndFocus(window, facts.LineKey);
        return;
    }
    ShowSaveCard(RuleSavedCard(facts, outcome));
    FlashAndFocus(window, facts.LineKey);
}
