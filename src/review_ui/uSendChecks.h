#pragma once

// The checks a reviewed statement passes before it goes to QuickBooks, in their order: ticked lines
// whose date cannot be read, lines of several accounts ticked where the statement cannot be split,
// lines whose rule is in doubt, investment sweep lines, and totals that do not agree with the bank.
// The first that applies stops the send with its card and sends the user back to the review (or
// lets the user send anyway); when none applies the ready-to-send card asks, and a statement holding
// several accounts is then split (uSplitAtSend). The line walks and the card texts are plain
// functions below; the window part shows the cards. GUI thread.

#include "uReviewExtensions.h"

#include <QString>
#include <QStringList>

class TMemTable;
class TfReviewTransactions;
struct TRuleCheckNotes;

// The ticked lines whose date is not a readable statement date: their number, the first one's key
// and the card's list (the first 8 as "date   ·   description   ·   $total", then "and N more").
int BadDateLines(TMemTable &lines, QString &list, QString &firstKey);

// Ticked lines whose keyword was found only inside a longer word.
int TickedInsideWordCount(TMemTable &lines, const TRuleCheckNotes &notes);
// Ticked lines that more than one rule fits; firstKey: the first of them.
int MultiRuleTicked(TMemTable &lines, const TRuleCheckNotes &notes, QString &firstKey);
// The first ticked line whose keyword was found inside a word.
bool FirstInsideKey(TMemTable &lines, const TRuleCheckNotes &notes, QString &key);
// The ticked lines whose rule is in doubt (either reason), at most max of them listed as the date
// card lists its lines; the first one's key and its reason code (uRuleCheck's why code).
int RulesToCheckList(TMemTable &lines, const TRuleCheckNotes &notes, int max, QString &list, QString &firstKey,
                     QString &firstWhy);

// The texts of the card that asks to check lines whose rule is in doubt.
struct TRuleDoubtTexts
{
    QString Title;
    QString Body;
    QStringList Chips;
    QString BoxCaption;
};
TRuleDoubtTexts RuleDoubtTexts(int count, const QString &firstWhy);
// The rules card's subtitle: what is already in QuickBooks, ending with one full stop, and the
// waiting note while Vizi Duviz is on.
QString RuleDoubtSubtitle(const QString &alreadyInQB, int countdown);

// The texts of the date card.
struct TDateCardTexts
{
    QString Title, Body, BoxCaption, Further, Progress;
};
TDateCardTexts BadDateTexts(int count, int countdown);

// The ready-to-send checks; true = stop (the review stays open).
bool AskReadyToSendCards(TfReviewTransactions &window, int countdown);
// The checks, then the split of a statement holding several accounts; true = stop.
bool ConfirmAccountsAtSend(TfReviewTransactions &window, int countdown);

// The whole statement against the bank's printed figures, as the send checks judge it: the info
// box takes the same answer as the send (the window's TotalsOffTheBank).
TBankTotalsCheck BankTotalsCheck(const TfReviewTransactions &window);
