#pragma once

// The kit's vendor object: adds one vendor name.

#include "qbd/uQBComponent.h"

class TiqbVendor : public TiqbComponent
{
    TAVREL_IQB_COMPONENT("TiqbVendor", EiqbVendor)

public:
    TiqbVendor() = default;

    QString VendorName() const { return FName; }
    void SetVendorName(const QString &value) { FName = value; }
    // Sent when not empty ("0.00" on the program's setup form).
    QString CreditLimit() const { return FCreditLimit; }
    void SetCreditLimit(const QString &value) { FCreditLimit = value; }

    // Adds the vendor (opens the connection when needed); RefId then holds its ListID. QuickBooks'
    // refusals raise EiqbVendor ("3100: The name … is already in use.").
    void Add();
    QString RefId() const { return FRefId; }

    void Reset() override;

private:
    QString FName;
    QString FCreditLimit;
    QString FRefId;
};
