#pragma once

// The accounts a user picks in the banner of a statement holding several accounts, turned into
// ticks on the lines: lines of accounts left out are unticked, lines that an earlier pick unticked
// come back when their account is picked again. The first showing keeps only the account the
// statement was sent for; later showings rebuild the pick from the saved ticks. A line's account
// is its own AcctIx when it holds one, so identical lines of two accounts each follow their own.
// GUI thread (the lines table belongs to it).

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class TMemTable;
class TReviewRows;
struct TAcctState;

// What a pick changes around the lines table. Unset members are skipped.
struct TAcctPickHooks
{
    std::function<void(int delta)> AddTicks;
    std::function<void(const QString &key, bool ticked, int recNo)> SyncRowTick;
    // The user's statement state file follows the ticks (either list may be empty); a file that
    // cannot take them is noted there, and the ticks stay as applied.
    std::function<void(const QStringList &unticked, const QStringList &ticked)> UpdateTransactionStates;
    std::function<void(const QString &line)> Trace;
    std::function<bool(const QString &uid)> PicksHas;
    std::function<void(const QString &uid)> RememberPicks;
    // The views that depend on ticks (counts, gap analysis, tiles, grid, running balance, banner).
    std::function<void()> Refresh;
    bool IsCardStatement = false;
    bool IsInvestment = false;
};

struct TAcctTickChange
{
    int Unticked = 0;
    int TickedAgain = 0;
};

// Turns the pick into ticks. inQB: keys of lines already in QuickBooks (never ticked again).
TAcctTickChange ApplyAcctSelection(TAcctState &state, TMemTable &lines, const QSet<QString> &inQB, const TAcctPickHooks &hooks);
// Picks account i alone (nothing for an index outside the accounts), then applies.
TAcctTickChange SelectOnlyAcct(TAcctState &state, int i, TMemTable &lines, const QSet<QString> &inQB, const TAcctPickHooks &hooks);
// Clears the pick and applies: every line a pick unticked comes back.
TAcctTickChange ShowAllAccounts(TAcctState &state, TMemTable &lines, const QSet<QString> &inQB, const TAcctPickHooks &hooks);
// Flips account i's pill, then applies.
TAcctTickChange ToggleAcct(TAcctState &state, int i, TMemTable &lines, const QSet<QString> &inQB, const TAcctPickHooks &hooks);

// First showing: keeps only the sent account ticked; true when it picked.
bool KeepSentAccountOnly(TAcctState &state, TMemTable &lines, const QSet<QString> &inQB, const TAcctPickHooks &hooks);
// Later showings: rebuilds the pick and the lines that may come back from the saved ticks; the
// number of accounts picked.
int RestoreAccountPicks(TAcctState &state, TMemTable &lines, const QSet<QString> &inQB, const TAcctPickHooks &hooks);

// The picked accounts in words ("the accounts ending 1234 and 5678") and the ticked rows of them.
void SelectedAcctsText(const TAcctState &state, const TReviewRows &rows, bool cardWords, int &count, QString &text);
// The picked accounts with no ticked row, as phrases joined with ", " and " and ".
QString UntickedSelectedAccts(const TAcctState &state, const TReviewRows &rows, const std::function<bool(int)> &isCard);
// Lines of several accounts ticked where the statement cannot be split (no AcctIx column); the
// per-account list ("label:  3 lines ticked", one per line).
bool TickedPerAccountText(const TAcctState &state, TMemTable &lines, QString &text);

// Joins with ", " and " and " before the last.
QString JoinWithAnd(const QStringList &items);
