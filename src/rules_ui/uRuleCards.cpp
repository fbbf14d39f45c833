/*
 * Shows the message and question cards that go with saving advanced rules and spellings, with the
 * wording mostly supplied by the rules code. The two station questions return true straight away
 * when there is nothing to ask; otherwise they show the card, pass on the answer and return it.
 * The card for a finished rule is the only one here built with ShowRuleCard.
 */
#include "uRuleCards.h"

#include "uRuleAskCard.h"

#include "rules/uAdvRuleDone.h"
#include "rules/uOlderStations.h"
#include "rules/uRuleChangeLog.h"
#include "rules/uRuleSpellings.h"

#include "platform/uMemTable.h"
#include "quickbooks/uAccountTypes.h"
#include "ui/uCardVariants.h"

#include <QStringList>

namespace {

// A question card whose right button saves: true for "Save the rule".
bool AskToSave(const TOlderStationsQuestion &AQuestion)
{
    // Both station questions come through here and so share one card key.
    return AskCard(AQuestion.Title, AQuestion.Subtitle, AQuestion.Body, QStringLiteral("Save the rule"), QStringLiteral("Cancel"),
                   QStringLiteral("TVRULES"), AQuestion.Details, QStringLiteral("older_stations"));
}

} // namespace

void TellSpellingClash(const TMemTable &ADataSet, const QString &AWord, const TSpellingClash &AClash)
{
    const TSpellingClashText text =
        SpellingClashText(RulesPartyWord(ADataSet), AWord, AClash, QBAccountNameWithType(AClash.Account));
    InformCard(text.Title, text.Subtitle, text.Body, QStringLiteral("Got it"), QStringLiteral("TVRULES"));
}

// True when the spelling was added. A refusal because of a clash is explained on a card; any other
// refusal returns false silently, so the caller can't assume the user was told.
bool AddSpellingOrTell(TMemTable &ADataSet, const QString &AWord)
{
    TSpellingClash clash;
    if (AddSpelling(ADataSet, AWord, clash))
        return true;
    if (clash.Found)
        TellSpellingClash(ADataSet, AWord, clash);
    return false;
}

bool ConfirmOlderStations()
{
    const TOlderStationsQuestion question = OlderStationsQuestion(OlderStationsFor(false));
    if (!question.Ask)
        return true;
    const bool save = AskToSave(question);
    // A refusal is noted as well as a consent. The second argument repeats the value given to
    // OlderStationsFor, and the last one differs between the two Confirm functions.
    NoteOlderStationsAnswer(save, false, true);
    return save;
}

bool ConfirmOlderStationsForRule(bool AHasSpellings)
{
    const TOlderStationsQuestion question = OlderStationsQuestionForRule(OlderStationsFor(AHasSpellings), AHasSpellings);
    if (!question.Ask)
        return true;
    const bool save = AskToSave(question);
    NoteOlderStationsAnswer(save, AHasSpellings, false);
    return save;
}

void ShowRuleDoneCard(const TAdvRuleOutcome &AOutcome)
{
    // Only outcomes 1 and 2 have a card; for others nothing is logged or shown.
    if (AOutcome.Done != 1 && AOutcome.Done != 2)
        return;
    try {
        const TAdvRuleDoneCard card = AdvRuleDoneCard(AOutcome);
        // Logged before the card opens, so the entry doesn't depend on the card being shown or
        // closed.
        LogRuleChange(QStringLiteral("INFO"), card.EventText, card.Facts);
        TRuleCard ruleCard;
        ruleCard.Title = card.Title;
        ruleCard.Body = card.Body;
        ruleCard.Chips = card.Chips;
        ruleCard.BoxCaption = card.BoxHeading;
        ruleCard.BoxText = card.BoxText;
        ruleCard.Note = card.Note;
        ruleCard.Icon = card.Icon;
        ruleCard.Buttons = {QStringLiteral("OK")};
        // The answer is not used: OK, Enter and Esc all just close the card.
        ShowRuleCard(ruleCard);
    } catch (const std::exception &e) {
        // A standard exception from building, logging or showing the card ends here as a warning
        // and does not reach the caller.
        qWarning("the rule's done card was not shown: %s", e.what());
    }
}

void TellRuleNotOpened()
{
    InformCard(QStringLiteral("This rule could not be opened"), {},
               QStringLiteral("The advanced rule was changed or removed on another computer.\r\n\r\nOpen the Rules window to see "
                              "the rules as they are now."),
               QStringLiteral("Got it"), QStringLiteral("TVRULES"));
}

void TellRuleNotComplete(const QString &AError)
{
    // The error text becomes the card's body as it is, so it has to be readable to the user.
    InformCard(QStringLiteral("The rule is not complete"), {}, AError, QStringLiteral("Got it"), QStringLiteral("TVRULES"));
}
