#pragma once

// The running balance of the review grid's "Balance" column: the printed opening balance plus the
// ticked lines (and the lines already in QuickBooks), added in date order; per account for a
// statement with several accounts and printed opening balances; reversed for a card statement
// whose balance runs the other way. Computed over the row arrays and their date order, so a tick
// change walks no table and sorts nothing. GUI thread.

#include "platform/uCurrency.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <vector>

class TReviewRows;
struct TMultiAccountState;
struct TPrintedFigures;

struct TBalanceInputs
{
    const TReviewRows *Rows = nullptr;
    const TMultiAccountState *Multi = nullptr;
    const TPrintedFigures *Printed = nullptr;
    const QSet<QString> *InQB = nullptr;   // lines already in QuickBooks
    bool IsCard = false;                   // IsCardStatement
    bool CardMarked = false;               // the host's CreditCard is "Yes" or the gap context says card
    Currency Removed;                      // card payments taken off the list (the printed balances count them)
};

class TRunningBalance
{
public:
    std::vector<Currency> RowBal;
    std::vector<char> RowHasBal;
    QHash<QString, Currency> ByKey;

    void Compute(const TBalanceInputs &in);
    // The balance of a record: by its row when the record maps to a row of that key, else by key.
    bool BalanceFor(const TReviewRows &rows, int recNo, const QString &key, Currency &balance) const;

private:
    void Clear();
    bool ComputePerAccount(const TBalanceInputs &in);
    void Store(const TReviewRows &rows, int row, Currency balance);
};
