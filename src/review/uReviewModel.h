#pragma once

// The review's headless model: one state shared by the review window, its grid and the
// categorising half. It holds the row arrays of the lines, the gap analysis, the running balance,
// the lines already in QuickBooks and the investment verdict, keeps them in step with the lines
// table, and tells the window what to repaint through TReviewRepaint and what to show or ask through
// its view (uReviewView). The statement totals (uStatementTotals) work on it. GUI thread only.

#include "uGapAnalysis.h"
#include "uInQuickBooks.h"
#include "uInvestment.h"
#include "uReviewInputs.h"
#include "uReviewRows.h"
#include "uRunningBalance.h"
#include "uReviewView.h"

#include <QString>

#include <functional>

// Where the model reaches other parts for the sweep-line command. Unset members are skipped.
struct TReviewActions
{
    // Ticks changed in the table, of one line or of many at once (the keys of the lines now
    // unticked and now ticked): the work-state file follows in one write (UpdateTransactionStates).
    std::function<void(const QStringList &unticked, const QStringList &ticked)> TicksChanged;
    // Client and account names of the header (for activity events).
    std::function<QString()> WorkingOnClient;
    std::function<QString()> WorkingOnAccount;
};

class TReviewModel
{
public:
    TReviewModel(const TReviewTables &tables, const TReviewHost *host);

    // The window's views, which outlive the model's use of them. Without them (no window) nothing
    // shows, a question or an input card counts as cancelled and no line is shown.
    void SetView(TReviewCardView *cards, TReviewWindowView *window)
    {
        FCards = cards;
        FWindow = window;
    }
    TReviewCardView &Cards() const;
    TReviewWindowView &Window() const;

    TReviewTables Tables;
    const TReviewHost *Host = nullptr;
    TPrintedFigures Printed;
    TGapContext Gap;
    TMultiAccountState Multi;
    TReviewRepaint Repaint;
    TReviewActions Actions;

    TReviewRows Rows;
    TGapAnalysis GapLines;
    TRunningBalance Balance;
    TInQBMarks Marks;
    TInvestState Invest;
    int NoAcctN = 0;
    int ClrRow = -1;
    // Card payments taken off the list in this showing, money in and money out: the bank printed
    // its figures and balances with them, so every comparison with the bank counts them again.
    Currency RemovedIn, RemovedOut;
    QString SearchTerm;
    bool SearchQuiet = false;

    // --- line keys and order ----------------------------------------------------------------------
    static QString LineKey(const TMemTable &lines);
    QString WithAcctOrder(const QString &fields) const;
    QString DefaultLineOrder() const { return WithAcctOrder(QStringLiteral("Order, Date, Description")); }
    bool OrderedByAcct() const;

    // Forgets everything the model holds of the statement shown before (its printed figures, bank
    // comparison, accounts, rows, gap lines, balances and investment verdict), for the next one;
    // the marks of lines already in QuickBooks keep what they remember per statement.
    void ResetForStatement();

    // --- row arrays ------------------------------------------------------------------------------
    // Snapshot, then the gap analysis, the running balance, the steps of other parts and the
    // no-account count; the grid repaints.
    void RebuildRows();
    void RemapRowRecs();
    void SyncRowTick(const QString &key, bool ticked, int recNo);
    // The grid's tick click: SyncRowTick, the gap analysis and the balance again, repaint.
    void SetRowTick(const QString &key, bool ticked, int recNo);
    // Ticks changed in the lines table (keys of the lines now unticked, now ticked): TicksChanged
    // once, when anything changed.
    void NoteTicksChanged(const QStringList &unticked, const QStringList &ticked) const;
    void CountNoAcctTicked();
    // The row of the lines table's current record; -1 when the snapshot does not know it.
    int RowAccount(int row) const;

    // --- checks ----------------------------------------------------------------------------------
    QString CurrentUid() const;
    void FindGapLines();
    int DescribeGapLines(QString &html) const { return GapLines.Describe(Rows, html); }
    void BalanceCompute();
    bool BalanceFor(int recNo, const QString &key, Currency &balance) const;
    // The sum of the ticked lines' totals, from the table.
    Currency TickedTotal() const;
    bool NetMatchesBalances(Currency net) const;
    bool IsCard() const { return IsCardStatement(Host, Tables.Completed); }

    // --- lines already in QuickBooks ----------------------------------------------------------------
    void MarkAlreadyInQB(const QString &openedUnticked) { Marks.MarkAlreadyInQB(Tables.Completed, openedUnticked); }
    void RememberCloseTicks();
    QString AlreadyInQBText() const { return Marks.AlreadyInQBText(Rows); }

    // --- investment accounts ------------------------------------------------------------------------
    bool IsInvestmentAccount() const { return ::IsInvestmentAccount(Tables.Completed); }
    void UpdateInvestVerdict();
    void AddToInvestNet(Currency amount);
    int CountSweepTicked() const;
    // The ticked sweep lines: their number, up to three of them as card lines (html), the first
    // one's key and their total.
    int DescribeSweepLines(QString &html, QString &firstKey, Currency &total) const;
    // True for a one-account investment statement whose ticked lines match the cash balances with
    // no sweep line ticked.
    bool InvestCashMatches(bool severalAccountsNoted);
    // Unticks every ticked sweep line; the number unticked.
    int UntickSweepLines();

    // Hook for the tick counter of the totals (AddTicks, TickCount), set by TStatementTotals.
    std::function<void(int delta)> AddTicks;
    std::function<int()> TickCount;

private:
    void RepaintGrid();

    TReviewCardView *FCards = nullptr;
    TReviewWindowView *FWindow = nullptr;
};
