#pragma once

// The cards of keyword spellings and of the advanced rule editor: a spelling that clashes with a
// keyword of the client, the warning about workstations on older versions, the card after a
// save or delete (with its rule activity line), and the editor's own information cards. All go
// through the UI kit's cards, so tests answer them with the card hook. GUI thread only.

#include <QString>

class TMemTable;
struct TSpellingClash;
struct TAdvRuleOutcome;

// Explains why a spelling was not added (the clash's account with its type when the chart knows it).
void TellSpellingClash(const TMemTable &ADataSet, const QString &AWord, const TSpellingClash &AClash);
// AddSpelling that tells the user about a clash; false when nothing was added.
bool AddSpellingOrTell(TMemTable &ADataSet, const QString &AWord);

// The general warning: true when saving may go on.
bool ConfirmOlderStations();
// The warning for one rule: true when saving may go on.
bool ConfirmOlderStationsForRule(bool AHasSpellings);

// The card after the editor saved or deleted a rule, after its rule activity line; failures are
// logged and swallowed (the card only informs).
void ShowRuleDoneCard(const TAdvRuleOutcome &AOutcome);

// "This rule could not be opened".
void TellRuleNotOpened();
// "The rule is not complete" with the form's first problem.
void TellRuleNotComplete(const QString &AError);
