/*
 * Turns the facts of a saved quick rule and the outcome of its check into a line count, a log text
 * and the result card. RowsToCount picks the rule ids, CountLinesWithRules looks for them in the
 * statement, and the caller puts that number into the outcome that the card and log builders read.
 * Apart from moving the table's cursor during the count, the functions only build values from
 * their arguments and keep no state.
 */
#include "uRuleSaveCheck.h"

#include "uQuickRules.h"

#include "platform/uMemTable.h"
#include "rules/uRuleSide.h"

namespace {

QString TrueFalse(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

QString SavedOrUpdated(const TRuleSaveFacts &facts)
{
    return facts.EditMode ? QStringLiteral("Your rule is updated. ") : QStringLiteral("Your rule is saved. ");
}

// The words after the keyword that were saved as spellings.
QStringList SavedSpellings(const TRuleSaveFacts &facts)
{
    // The refused words are upper-case and are not trimmed here, so each word is upper-cased
    // before the comparison. The loop starts at 1 to leave out the keyword. Words ACME, Acme Inc,
    // akme with AKME refused give only Acme Inc, in the spelling the user typed.
    const QStringList notSaved = facts.NotSaved.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList saved;
    for (qsizetype i = 1; i < facts.Words.size(); ++i) {
        const QString word = facts.Words.at(i).trimmed().toUpper();
        if (!word.isEmpty() && !notSaved.contains(word))
            saved << facts.Words.at(i).trimmed();
    }
    return saved;
}

// Puts a blank line between the two texts only when both exist, so a foot never starts or ends
// with an empty gap.
QString WithProblem(const QString &text, const QString &problem)
{
    if (problem.isEmpty())
        return text;
    return text.isEmpty() ? problem : text + QStringLiteral("\r\n\r\n") + problem;
}

} // namespace

int CountLinesWithRules(TMemTable &lines, const QStringList &ids)
{
    // The count moves the cursor, so it runs only while the table is browsing and leaves a row
    // that is being edited or inserted alone.
    if (ids.isEmpty() || !lines.Active() || lines.State() != dsBrowse || lines.IsEmpty())
        return 0;
    const TField *rule = lines.FindField(QStringLiteral("Rule_ID"));
    if (!rule)
        return 0;
    // Whole ids are compared, so rule 12 does not match a line with rule 112. Only the line's side
    // is trimmed in the loop; the ids must come in trimmed, as RowsToCount gives them.
    const QSet<QString> wanted(ids.begin(), ids.end());
    const TBookmark back = lines.GetBookmark();
    // Keeps attached views from following the cursor through the whole statement. EnableControls
    // must come after the return to the bookmark, so that they see only the final position.
    lines.DisableControls();
    int count = 0;
    // The field object reads the current row, so the one pointer found above serves for each line.
    // A match adds 1, a miss 0.
    for (lines.First(); !lines.Eof(); lines.Next())
        count += wanted.contains(rule->AsString().trimmed());
    if (lines.BookmarkValid(back))
        lines.GotoBookmark(back);
    lines.EnableControls();
    return count;
}

QStringList RowsToCount(const TRuleSaveFacts &facts, const QString &lineRule)
{
    // An advanced save hands over no keyword row id, so the rule found on the line stands for it.
    // Without one, the code below applies and may give an empty list, which counts as 0 lines.
    if (facts.Advanced && !lineRule.isEmpty())
        return {lineRule};
    QStringList rows;
    // Blank parts are dropped: "12, ,15" gives 12 and 15. A blank id let through would match the
    // lines that have no rule.
    for (const QString &id : facts.RowIDs.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!id.trimmed().isEmpty())
            rows << id.trimmed();
    // Only a fallback for when no row ids were given: rule 40 without rows gives just 40.
    if (rows.isEmpty() && facts.RuleID > 0)
        rows << QString::number(facts.RuleID);
    return rows;
}

QString RuleSavePartyWord(TRuleSide side)
{
    return side == TRuleSide::rsDeposit ? QStringLiteral("Customer") : QStringLiteral("Vendor");
}

QString RuleSaveEventDetails(const TRuleSaveFacts &facts, const TRuleSaveOutcome &outcome)
{
    // One line of name=value parts separated by semicolons. The rows come from RowsToCount, so the
    // log names the ids that choice gives for the same line rule.
    QString d = QStringLiteral("client=") + QString::number(facts.ClientID) + QLatin1Char(' ') + outcome.ClientName
        + QStringLiteral("; side=") + RuleSideLogWord(facts.Side) + QStringLiteral("; kind=")
        + (facts.Advanced ? QStringLiteral("advanced") : QStringLiteral("keyword")) + QStringLiteral("; ")
        + (facts.EditMode ? QStringLiteral("update") : QStringLiteral("new")) + QStringLiteral("; rule=")
        + QString::number(facts.RuleID) + QStringLiteral("; rows=") + RowsToCount(facts, outcome.LineRule).join(QLatin1Char(','))
        + QStringLiteral("; keyword=") + facts.Keyword.trimmed() + QStringLiteral("; account=") + facts.Account
        + QStringLiteral("; ") + RuleSavePartyWord(facts.Side).toLower() + QLatin1Char('=') + facts.Party
        + QStringLiteral("; spellings_not_saved=") + facts.NotSaved + QStringLiteral("; lines_now=")
        + QString::number(outcome.LinesNow) + QStringLiteral("; this_line=") + outcome.LineRule
        + QStringLiteral("; checked_twice=") + (outcome.CheckedTwice ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral("; ms=") + QString::number(outcome.Ms);
    if (!facts.SpellErrors.isEmpty())
        d += QStringLiteral("; spelling_errors=") + facts.SpellErrors;
    // Written only when the check had a problem text. The first value is for the missing client,
    // the second for the advanced rules: True/False means that only the client could not be read.
    if (!outcome.ProblemText.isEmpty())
        d += QStringLiteral("; check_problem=") + TrueFalse(outcome.ClientMissing) + QLatin1Char('/')
            + TrueFalse(outcome.AdvFailed);
    return d;
}

QStringList RuleSaveChips(const TRuleSaveFacts &facts, const QString &clientName)
{
    // Each chip is a caption and a value with a bar between them. Keyword and account are always
    // there; spellings, party and client appear only when they have a value.
    QStringList chips{QStringLiteral("Keyword|") + facts.Keyword.trimmed()};
    const QStringList spellings = SavedSpellings(facts);
    if (!spellings.isEmpty())
        chips << QStringLiteral("Also spelled|") + spellings.join(QStringLiteral(", "));
    chips << QStringLiteral("Account|") + facts.Account;
    if (!facts.Party.trimmed().isEmpty())
        chips << RuleSavePartyWord(facts.Side) + QLatin1Char('|') + facts.Party.trimmed();
    if (!clientName.isEmpty())
        chips << QStringLiteral("Client|") + clientName;
    return chips;
}

TRuleSaveCard RuleSavedCard(const TRuleSaveFacts &facts, const TRuleSaveOutcome &outcome)
{
    TRuleSaveCard card;
    card.Title = facts.EditMode ? QStringLiteral("Rule updated") : QStringLiteral("Rule saved");
    card.Icon = QStringLiteral("TVDONE");
    card.Chips = RuleSaveChips(facts, outcome.ClientName);
    card.Body = SavedOrUpdated(facts) + LinesNowText(outcome.LinesNow)
        + QStringLiteral(" From now on, every line with the keyword ") + facts.Keyword.trimmed()
        + QStringLiteral(" goes to the account ") + facts.Account + QLatin1Char('.');
    card.Buttons = {QStringLiteral("OK")};
    // With no refused spellings the card ends here without a box, and the foot holds just the
    // check's problem, if any.
    if (facts.NotSaved.isEmpty()) {
        card.Foot = outcome.ProblemText;
        return card;
    }
    card.Foot = WithProblem(QStringLiteral("Another rule of this client already uses these words, so Tavrel did not add "
                                           "them to this rule.\r\n\r\nTo check them, open the Rules window (Ctrl+R)."),
                            outcome.ProblemText);
    card.BoxCaption = QStringLiteral("Spellings not saved");
    // One word per line in the box: "ACME,AKME" becomes two lines.
    card.BoxText = facts.NotSaved.split(QLatin1Char(','), Qt::SkipEmptyParts).join(QStringLiteral("\r\n"));
    return card;
}

TRuleSaveCard RuleMissedCard(const TRuleSaveFacts &facts, const TRuleSaveOutcome &outcome, const QString &why,
                             const QString &suggestion)
{
    TRuleSaveCard card;
    card.Title = QStringLiteral("This line did not get the rule");
    card.Icon = QStringLiteral("TVFIND");
    card.Chips = RuleSaveChips(facts, outcome.ClientName);
    card.Body = SavedOrUpdated(facts)
        + (facts.Advanced ? QStringLiteral("But the rule does not work on this line.")
                          : QStringLiteral("But this line does not have the keyword ") + facts.Keyword.trimmed()
                                + QStringLiteral(", so the rule does not work on this line."));
    QString foot;
    // Without a keyword row id, as after an advanced save, there is no rule to open from the card.
    // The advice then points to the Rules window, and the same test below leaves out the Edit
    // button; the two must stay in step.
    if (facts.RuleID <= 0)
        foot = QStringLiteral("How to fix it: open the Rules window (Ctrl+R) and check the rule.");
    else if (!suggestion.isEmpty())
        foot = QStringLiteral("How to fix it: click Edit the rule and use a word from this line, for example ") + suggestion
            + QLatin1Char('.');
    else
        foot = QStringLiteral("How to fix it: click Edit the rule and use a word from this line.");
    // The edit is of the rule the other lines now have too: the advice says so.
    if (facts.RuleID > 0 && outcome.LinesNow == 1)
        foot += QStringLiteral(" Another line of this statement uses this rule now: editing the rule changes it for that "
                               "line too.");
    else if (facts.RuleID > 0 && outcome.LinesNow > 1)
        foot += QStringLiteral(" %1 other lines of this statement use this rule now: editing the rule changes it for "
                               "them too.")
                    .arg(outcome.LinesNow);
    // Added after the advice on fixing the rule and before the refused spellings, so the way to
    // fix the line stays first in the foot.
    foot = WithProblem(foot, outcome.ProblemText);
    if (!facts.NotSaved.isEmpty())
        foot += QStringLiteral("\r\n\r\nThese spellings were not saved: ") + facts.NotSaved
            + QStringLiteral(". Another rule already uses them.");
    card.Foot = foot;
    card.FootBold = true;
    card.BoxCaption = QStringLiteral("Why");
    card.BoxText = why;
    // Edit the rule comes first when it is offered; OK is there in both cases.
    card.Buttons = facts.RuleID <= 0 ? QStringList{QStringLiteral("OK")}
                                     : QStringList{QStringLiteral("Edit the rule"), QStringLiteral("OK")};
    return card;
}

QString RuleMissedFallbackWhy(bool advanced)
{
    // An advanced rule can miss through its condition or because another one goes first, so the
    // text names both. For a keyword rule the text says that it fits but was not seen yet, and so
    // advises opening the statement again.
    return advanced ? QStringLiteral("The condition of the rule is not true for this line. Or another advanced rule is "
                                     "used first.")
                    : QStringLiteral("The rule fits this line, but Tavrel did not see the new rule yet.\r\n\r\nClose this "
                                     "statement and open it again.");
}
