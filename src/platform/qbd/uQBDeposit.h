#pragma once

// The kit's deposit object: money into a bank account, in deposit lines.

#include "qbd/uQBComponent.h"

class TiqbDeposit : public TiqbComponent
{
    TAVREL_IQB_COMPONENT("TiqbDeposit", EiqbDeposit)

public:
    TiqbDeposit() = default;

    QString DepositToAccountName() const { return FToAccount; }
    void SetDepositToAccountName(const QString &value) { FToAccount = value; }
    QString Memo() const { return FMemo; }
    void SetMemo(const QString &value) { FMemo = value; }
    // "m/d/yyyy", "m/d/yy" or "yyyy-mm-dd".
    QString TransactionDate() const { return FTxnDate; }
    void SetTransactionDate(const QString &value) { FTxnDate = value; }

    // Deposit lines. Setting the count keeps the lines below it and adds empty ones; a line with no
    // value set is not sent.
    int DepositLineCount() const { return int(FLines.size()); }
    void SetDepositLineCount(int value);
    QString DepositLineAccountName(int index) const;
    void SetDepositLineAccountName(int index, const QString &value);
    QString DepositLineEntityName(int index) const;
    void SetDepositLineEntityName(int index, const QString &value);
    QString DepositLineMemo(int index) const;
    void SetDepositLineMemo(int index, const QString &value);
    // Amounts are texts as QuickBooks takes them ("100", "1234.50").
    QString DepositLineAmount(int index) const;
    void SetDepositLineAmount(int index, const QString &value);

    // Adds the deposit (opens the connection when needed); RefId then holds its TxnID.
    void Add();
    QString RefId() const { return FRefId; }

    void Reset() override;

private:
    QString FToAccount, FMemo, FTxnDate;
    TiqbTxnLines FLines;
    QString FRefId;
};
