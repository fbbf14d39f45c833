#pragma once

// What the kit's check, credit-card charge and credit-card credit share: the account paid from, the
// payee, a header memo and date, and expense lines.

#include "qbd/uQBComponent.h"

#include <QList>

class TiqbExpenseTxn : public TiqbComponent
{
public:
    // The bank or credit-card account the transaction is drawn on.
    QString AccountName() const { return FAccountName; }
    void SetAccountName(const QString &value) { FAccountName = value; }
    QString PayeeName() const { return FPayeeName; }
    void SetPayeeName(const QString &value) { FPayeeName = value; }
    QString RefNumber() const { return FRefNumber; }
    void SetRefNumber(const QString &value) { FRefNumber = value; }
    QString Memo() const { return FMemo; }
    void SetMemo(const QString &value) { FMemo = value; }
    // "m/d/yyyy", "m/d/yy" or "yyyy-mm-dd".
    QString TransactionDate() const { return FTxnDate; }
    void SetTransactionDate(const QString &value) { FTxnDate = value; }

    // Expense lines. Setting the count keeps the lines below it and adds empty ones; a line with no
    // value set is not sent.
    int ExpenseCount() const { return int(FLines.size()); }
    void SetExpenseCount(int value);
    QString ExpenseAccountName(int index) const;
    void SetExpenseAccountName(int index, const QString &value);
    // Amounts are texts as QuickBooks takes them ("25", "1234.50").
    QString ExpenseAmount(int index) const;
    void SetExpenseAmount(int index, const QString &value);
    QString ExpenseMemo(int index) const;
    void SetExpenseMemo(int index, const QString &value);

    // Item lines: the program posts expense lines only, so item lines carry nothing and are not sent;
    // the count is kept for the program's settings.
    int ItemCount() const { return FItemCount; }
    void SetItemCount(int value);

    // Adds the transaction (opens the connection when needed); RefId then holds its TxnID.
    void Add();
    QString RefId() const { return FRefId; }

    void Reset() override;

protected:
    enum TKind { tkCheck, tkCCCharge, tkCCCredit };
    explicit TiqbExpenseTxn(TKind kind) : FKind(kind) {}

    // Check only.
    bool FIsToBePrinted = false;
    QString FAddress;

private:
    TKind FKind;
    QString FAccountName, FPayeeName, FRefNumber, FMemo, FTxnDate;
    TiqbTxnLines FLines;
    int FItemCount = 0;
    QString FRefId;
};
