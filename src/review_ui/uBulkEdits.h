#pragma once

// The review menu's edits of every line at once: all credits or all debits, guessing debits and
// credits from words, deleting check lines without a number (and one bank's deposit stubs), and
// moving every date to another year or month. Headless: they work on the lines table and the task
// row, with the grid's controls disabled while they walk. GUI thread.

#include <QString>
#include <QStringList>

#include <functional>

class TMemTable;

// Every Total becomes its absolute value (credits) or minus it (debits). Lines of 0 stay 0.
void ConvertAllTotals(TMemTable &lines, bool toCredits);

// --- guess debits and credits ------------------------------------------------------------------------
struct TGuessWords
{
    QStringList Debit{QStringLiteral("PURCHASE"), QStringLiteral("CHECK"), QStringLiteral("WITHDRAW"),
                      QStringLiteral("EWITHDRAW")};
    QStringList Credit{QStringLiteral("DEPOSIT")};
};
// The word files in the program's default folder (DEBIT.TXT, CREDIT.TXT) replace the built-in lists
// when they exist. False, with the file named in error, when one exists and cannot be read.
bool LoadGuessWords(TGuessWords &words, QString &error);
QString DebitWordsPath();
QString CreditWordsPath();
// Debit words first, then credit words, so a line holding one of each ends as the credit words say.
// A bank statement's debits become money out and credits money in; a card statement's purchases
// become charges (positive) and deposits payments (negative).
void GuessDebitsCredits(TMemTable &lines, const TGuessWords &words, bool cardStatement);

// --- cleanup ----------------------------------------------------------------------------------------
// A check line without a check word: "CHECK " in the description, none of the words that make it
// something else, and no firm check word (hasCheckWord) covering it.
bool IsCheckLineWithoutWord(const QString &description, const std::function<bool(const QString &)> &hasCheckWord);
// Deletes the check lines without a check word whose description holds no digit; with depositStubs
// also the bare "Deposit " stubs (case as written, shorter than 9 characters). The number deleted.
int DeleteNumberlessChecks(TMemTable &lines, bool depositStubs, const std::function<bool(const QString &)> &hasCheckWord);

// --- a new year or month for every date ----------------------------------------------------------------
enum class TDatePart
{
    Year,
    Month,
};

// Every new date, built before anything is written. Error is set (and nothing is to be written)
// when the typed value is not a month 1 to 12 or a four-digit year, or when a date would not exist.
struct TDateChangePlan
{
    QString Error;
    QString PeriodFrom, PeriodTo;   // "mm/dd/yyyy"; empty when the period did not read
    QStringList LineDates;          // per line in table order; empty where the date stays
};

TDateChangePlan PlanDateChange(TMemTable &lines, TDatePart part, const QString &typed, const QString &periodFrom,
                               const QString &periodTo);
// Writes the plan: the statement's period into the task row (TRANSACTIONS_DATED_FROM/TO, posted)
// when it has one, then each line's new date. Nothing when the plan holds an error.
void ApplyDateChange(TMemTable &lines, TMemTable *task, const TDateChangePlan &plan);
