#pragma once

// The kit's customer object: adds one customer name.

#include "qbd/uQBComponent.h"

class TiqbCustomer : public TiqbComponent
{
    TAVREL_IQB_COMPONENT("TiqbCustomer", EiqbCustomer)

public:
    TiqbCustomer() = default;

    QString CustomerName() const { return FName; }
    void SetCustomerName(const QString &value) { FName = value; }
    // Sent when not empty ("0.00" on the program's setup form).
    QString CreditLimit() const { return FCreditLimit; }
    void SetCreditLimit(const QString &value) { FCreditLimit = value; }

    // Adds the customer (opens the connection when needed); RefId then holds its ListID. QuickBooks'
    // refusals raise EiqbCustomer ("3100: The name … is already in use.").
    void Add();
    QString RefId() const { return FRefId; }

    void Reset() override;

private:
    QString FName;
    QString FCreditLimit;
    QString FRefId;
};
