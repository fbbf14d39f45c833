#pragma once

// The kit's object search: one query of a list (accounts, vendors, customers, employees) or of a kind
// of transaction (deposits, checks, card charges and credits, journal entries), answering the names
// and the qbXML aggregate of every result.

#include "qbd/uQBComponent.h"

#include <QStringList>

class TiqbObjSearch : public TiqbComponent
{
    TAVREL_IQB_COMPONENT("TiqbObjSearch", EiqbObjSearch)

public:
    TiqbObjSearch() = default;

    // One of TiqbQueryTypes (1, 2, 9, 10, 11, 12, 17, 19, 20, 101); Search raises 603 for any other.
    int QueryType() const { return FQueryType; }
    void SetQueryType(int value) { FQueryType = value; }

    // The kind of a special query (query type 101): "OtherName" (the other-names list) is the one
    // the kit knows; Search raises 603 for any other.
    QString SpecialQueryType() const { return FSpecialQueryType; }
    void SetSpecialQueryType(const QString &value) { FSpecialQueryType = value; }

    // List searches.
    TiqbAccountTypes AccountType() const { return FAccountType; }   // accounts only; atUnspecified: all
    void SetAccountType(TiqbAccountTypes value) { FAccountType = value; }
    TiqbActiveStatus ActiveStatus() const { return FActiveStatus; }
    void SetActiveStatus(TiqbActiveStatus value) { FActiveStatus = value; }
    QString NameContains() const { return FNameContains; }          // empty: no name filter
    void SetNameContains(const QString &value) { FNameContains = value; }
    // Only the names of the results are asked for (their aggregates then hold the names alone).
    bool RetrieveNamesOnly() const { return FNamesOnly; }
    void SetRetrieveNamesOnly(bool value) { FNamesOnly = value; }

    // Transaction searches.
    QString AccountName() const { return FAccountName; }   // the account the transactions touch
    void SetAccountName(const QString &value) { FAccountName = value; }
    QString ModifiedDateStart() const { return FModifiedStart; }   // "yyyy-mm-dd", empty: open
    void SetModifiedDateStart(const QString &value) { FModifiedStart = value; }
    QString TransactionDateStart() const { return FTxnStart; }
    void SetTransactionDateStart(const QString &value) { FTxnStart = value; }
    QString TransactionDateEnd() const { return FTxnEnd; }
    void SetTransactionDateEnd(const QString &value) { FTxnEnd = value; }
    bool IncludeLineItems() const { return FLineItems; }
    void SetIncludeLineItems(bool value) { FLineItems = value; }
    // Kept for the program's settings; the search takes no paid-status filter for its kinds.
    TiqbPaidStatus PaidStatus() const { return FPaidStatus; }
    void SetPaidStatus(TiqbPaidStatus value) { FPaidStatus = value; }

    // At most this many results; 0 or less: no limit.
    int MaxResults() const { return FMaxResults; }
    void SetMaxResults(int value) { FMaxResults = value; }
    // Here every search answers all its results at once; the flag is kept for the program's settings.
    bool IterateResults() const { return FIterate; }
    void SetIterateResults(bool value) { FIterate = value; }

    // Runs the search (opens the connection when needed). A search that finds nothing is no error.
    void Search();

    int ResultCount() const { return int(FNames.size()); }
    // Lists: the full name (parents and ":" for sub-accounts and jobs); transactions: the reference
    // number.
    QString ResultName(int index) const;
    // For tests: QuickBooks' id of the result (ListID or TxnID).
    QString ResultId(int index) const;
    // The result's qbXML aggregate (<AccountRet>…</AccountRet>, <DepositRet>…</DepositRet>, …).
    QString ResultAggregate(int index) const;

    void Reset() override;

private:
    int FQueryType = qtAccountSearch;
    QString FSpecialQueryType;
    TiqbAccountTypes FAccountType = atUnspecified;
    TiqbActiveStatus FActiveStatus = asActiveOnly;
    TiqbPaidStatus FPaidStatus = psAll;
    QString FNameContains;
    bool FNamesOnly = false;
    QString FAccountName;
    QString FModifiedStart, FTxnStart, FTxnEnd;
    bool FLineItems = false;
    int FMaxResults = 0;
    bool FIterate = false;

    QStringList FNames, FIds, FAggregates;
};
