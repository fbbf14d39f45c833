#pragma once

// The kit's account object: adds one account to the chart of accounts.

#include "qbd/uQBComponent.h"

class TiqbAccount : public TiqbComponent
{
    TAVREL_IQB_COMPONENT("TiqbAccount", EiqbAccount)

public:
    TiqbAccount() = default;

    // The account's own name (one level; no ":").
    QString AccountName() const { return FAccountName; }
    void SetAccountName(const QString &value) { FAccountName = value; }
    // The full name of the parent account; empty for a top-level account.
    QString ParentName() const { return FParentName; }
    void SetParentName(const QString &value) { FParentName = value; }
    TiqbAccountTypes AccountType() const { return FAccountType; }
    void SetAccountType(TiqbAccountTypes value) { FAccountType = value; }

    // Adds the account (opens the connection when needed); RefId then holds its ListID. QuickBooks'
    // refusals raise EiqbAccount ("3100: The name … is already in use.").
    void Add();
    QString RefId() const { return FRefId; }

    void Reset() override;

private:
    QString FAccountName;
    QString FParentName;
    TiqbAccountTypes FAccountType = atExpense;
    QString FRefId;
};
