#pragma once

// The kit's journal-entry object: debit and credit lines that must balance.

#include "qbd/uQBComponent.h"

#include <QList>

class TiqbJournalEntry : public TiqbComponent
{
    TAVREL_IQB_COMPONENT("TiqbJournalEntry", EiqbJournalEntry)

public:
    TiqbJournalEntry() = default;

    // "m/d/yyyy", "m/d/yy" or "yyyy-mm-dd".
    QString TransactionDate() const { return FTxnDate; }
    void SetTransactionDate(const QString &value) { FTxnDate = value; }
    QString RefNumber() const { return FRefNumber; }
    void SetRefNumber(const QString &value) { FRefNumber = value; }
    QString Memo() const { return FMemo; }
    void SetMemo(const QString &value) { FMemo = value; }

    // Journal lines, in order. Setting the count keeps the lines below it and adds empty debit lines;
    // a line with no account, amount, memo or entity is not sent.
    int JournalLineCount() const { return int(FLines.size()); }
    void SetJournalLineCount(int value);
    QString JournalLineAccountName(int index) const;
    void SetJournalLineAccountName(int index, const QString &value);
    QString JournalLineEntityName(int index) const;
    void SetJournalLineEntityName(int index, const QString &value);
    QString JournalLineMemo(int index) const;
    void SetJournalLineMemo(int index, const QString &value);
    TiqbJournalLineTypes JournalLineType(int index) const;
    void SetJournalLineType(int index, TiqbJournalLineTypes value);
    // Amounts are texts as QuickBooks takes them ("12.50").
    QString JournalLineAmount(int index) const;
    void SetJournalLineAmount(int index, const QString &value);

    // Adds the entry (opens the connection when needed); RefId then holds its TxnID. QuickBooks
    // refuses an entry that does not balance or has more than 1024 lines.
    void Add();
    QString RefId() const { return FRefId; }

    void Reset() override;

private:
    QString FTxnDate, FRefNumber, FMemo;
    TiqbTxnLines FLines;
    QString FRefId;
};
