#pragma once

// The statement totals of the review: the recalculation behind "&Recalculate" (list totals, the
// debits-only conversion once per opening, the balance check against the printed totals, and for a
// CSV statement its period and totals written to the task row), the tick counter, and the small
// commands around the totals (correcting a printed total, taking a list total as the statement's,
// copying a total, the transaction count check, the count hints). List totals are kept as
// Currency; captions are only their display. GUI thread.

#include "platform/uCurrency.h"

#include <QString>

#include <functional>

class TMemTable;
class TReviewModel;
struct TMultiAccountState;

// The list added up: every line's amount by side, its date and its tick.
struct TListSums
{
    Currency Credits, Debits, All;   // debits negative
    int Count = 0, CreditCount = 0, DebitCount = 0, Ticked = 0, DateBad = 0;
    QString LastReadable;            // the date text of the last line whose date reads

    void Add(const QString &dateText, bool ticked, Currency amount);
};

// The statement printed the totals it carries: false for a CSV file, and for a statement of the
// newer reading whose summary names no printed deposits or debits (for it, or for any of its
// accounts): its totals are then the reading's own sums of the lines.
bool StatementPrintedItsTotals(const TMemTable *completed, const TMultiAccountState &multi);

// Who asked for a recalculation. A repeat the user starts (button, Enter, menu) within 900 ms of the
// last one is dropped; the first activation, the close checks, the CSV write-back and the
// recalculation after bulk edits always run.
enum class TCalcStart
{
    User,
    Forced,
};

// Where the recalculation reaches the window. Unset members are skipped.
struct TTotalsWindow
{
    std::function<void()> FreezeGrid;
    std::function<void()> ThawGrid;
    std::function<void()> CloseFindBar;
    std::function<void(bool shown)> ShowListTotals;
    std::function<void(int position, int maximum)> Progress;
    std::function<void(bool enabled)> DataControls;   // the grids over the lines and the statement row
    std::function<void()> RepaintTiles;
    std::function<void()> BuildInfoVerdict;
    std::function<void()> PushBackOthers;             // the Processing Center and the main window
    std::function<void()> BringToFront;
    std::function<void()> RefreshGrid;
    std::function<void()> RuleCheck;                  // the rule check of every line
    // The recalculation as the window runs it: its labels, colours and balance flag follow.
    std::function<void(TCalcStart start)> RecalculateClick;
    std::function<bool()> Showing;
    std::function<bool()> Closing;
};

enum class TListTotals
{
    Credits,
    Debits,
    Both,
};

class TStatementTotals
{
public:
    explicit TStatementTotals(TReviewModel &model);

    TTotalsWindow Window;

    // --- state ---------------------------------------------------------------------------------
    bool CalcBusy = false;
    qint64 LastCalcTick = 0;      // end of the last recalculation (program clock); 0 none yet
    int DateBad = 0;
    int NumberOfCredits = 0;
    int NumberOfDebits = 0;
    int Ticks = -1;               // cached number of ticked lines; negative: unknown
    int TicksRecs = 0;
    bool InBalance = false;
    QString CheckOnlyDebits = QStringLiteral("Yes");
    int TransactionsUsingRules = 0;

    // The list totals of the last recalculation.
    Currency ListTotal;
    Currency ListCredits;
    Currency ListDebits;          // negative
    int ListCount = 0;
    bool CreditsAgree = true;     // blue; false: red
    bool DebitsAgree = true;
    bool Printed = true;          // the statement printed its totals (StatementPrintedItsTotals)

    // --- recalculation --------------------------------------------------------------------------
    // False when the call was dropped (running, or a user repeat within 900 ms).
    bool Recalculate(TCalcStart start);
    // A close resets the once-per-opening conversion.
    void NormalClose() { CheckOnlyDebits = QStringLiteral("Yes"); }
    // After a line's date, description or amount was typed: the rows taken again, and the list
    // totals, the balance check and the tiles from them, without moving the lines' cursor (the
    // recalculation's walk, its debits-only conversion and its CSV write-back wait for the next
    // recalculation). False when the rows could not be taken.
    bool FollowLineEdits();
    // "Update totals and check for errors" (the line menu, Enter in the grid): the rule check and
    // the recalculation, the lines kept in their order.
    void UpdateTotals();

    // "#,##0.00" in the current number format.
    static QString AmountText(Currency value);
    // Two totals agree when they round to the same cent.
    static bool TotalsAgree(Currency a, Currency b);
    QString TotalCaption() const { return AmountText(ListTotal); }
    QString CreditsCaption() const { return AmountText(ListCredits); }
    QString DebitsCaption() const { return AmountText(ListDebits); }

    // --- tick counter ---------------------------------------------------------------------------
    int CountTicks();
    int TickCount();
    void AddTicks(int delta);

    // --- commands --------------------------------------------------------------------------------
    // Corrects the printed credits (or debits) total through the input card.
    void CorrectPrintedTotal(bool credits);
    void UseListTotals(TListTotals which);
    // Puts a list total on the clipboard and says so; the text put there.
    QString CopyListTotal(bool credits);
    void TransactionCountCheck();
    QString CountHint() const;
    // ignoredFromState: the lines of the user's statement state file other than the marker.
    QString GridHint(int ignoredFromState);

private:
    TReviewModel &M;
    int PrintedCount() const;
    void ConvertDebitsOnly();
    // The list totals, the counts, the tick cache and the balance check from the sums.
    void TakeSums(const TListSums &sums);
    void WriteCsvFigures(Currency credits, Currency debits);
    // A CSV file's period from the date of its last line: that day to the end of its month.
    void WriteCsvPeriod(const QString &lastDate);
    void AskUpdateTotals();
    // The recalculation through the window when it has one, so that what it shows follows.
    void RecalculateAsWindow(TCalcStart start);
    bool PostStatementRow(const std::function<void()> &edit);
};

// For tests: the resources of the review's cards (the TVTOTALS picture); the cards load them themselves.
void InitReviewResources();
