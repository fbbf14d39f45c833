#pragma once

// The kit's customer object: adds one customer name.

#include "qbd/uQBNameElement.h"

class TiqbCustomer : public TiqbNameElement
{
    TAVREL_IQB_COMPONENT("TiqbCustomer", EiqbCustomer)

public:
    TiqbCustomer() : TiqbNameElement("Customer") {}

    QString CustomerName() const { return FName; }
    void SetCustomerName(const QString &value) { FName = value; }
};
