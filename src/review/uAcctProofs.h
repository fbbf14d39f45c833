#pragma once

// Whether the list disagrees with the figures the bank printed: for the whole statement from the
// service's validation result, and first, for a statement holding several accounts, for every
// account against the figures printed for it alone. Both give their findings one per line and on
// one line, and fill the gap context that highlights the lines that may explain a difference. Sums
// are exact (Currency). GUI thread (the tables belong to it); nothing here shows a card or raises.

#include "uReviewInputs.h"

#include "platform/uCurrency.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TMemTable;
struct TAcctState;

// The accounts note of a task: "<count> ...: label; label". False when the note is empty, holds no
// blank, or its count is below 2 (count then holds it).
bool ParseAccountsNote(const QString &note, int &count, QStringList &labels);

// The figures a validation summary states ("Deposits: Original $..", "Debits: Original $..",
// "Balance: $.. ... statement says $..").
struct TStatedFigures
{
    bool HasDepPiece = false;
    bool HasDebPiece = false;
    std::optional<Currency> Dep, Deb, Open, Close;
    bool BalStated() const { return Open && Close; }
};
TStatedFigures ReadValidationSummary(const QString &summary);
// The number after a word (case ignored, blanks and one "$" skipped, "," removed); none when absent.
std::optional<Currency> NumberAfter(const QString &text, const QString &word);

struct TProofInputs
{
    TMemTable *Completed = nullptr;
    TMemTable *Lines = nullptr;
    const TAcctState *State = nullptr;
    bool IsCard = false;                 // the statement is a credit card
    bool IsInvestment = false;
    std::function<bool(int)> AcctIsCard;
    // Card payments taken off the list, money in and money out: the bank's figures still count them.
    Currency RemovedIn, RemovedOut;
};

struct TProofResult
{
    bool Off = false;
    QString Detail;          // one finding per line (CR LF)
    QString OneLine;         // the same findings on one line
    bool Unchecked = false;
    TGapContext Gap;
    QString OkWords;         // the accounts that do match, in a sentence
};

// The per-account proof: 0 does not apply (or decides nothing), 1 every account sent matches its
// own figures, 2 an account is off (its findings and gap context filled).
int ProveAccountBalances(const TProofInputs &in, TProofResult &result, const std::function<void(const QString &)> &trace = {});
// The whole check: the per-account proof first, then the statement's validation summary.
TProofResult TotalsOffTheBank(const TProofInputs &in, const std::function<void(const QString &)> &trace = {});
