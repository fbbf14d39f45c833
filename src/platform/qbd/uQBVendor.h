#pragma once

// The kit's vendor object: adds one vendor name.

#include "qbd/uQBNameElement.h"

class TiqbVendor : public TiqbNameElement
{
    TAVREL_IQB_COMPONENT("TiqbVendor", EiqbVendor)

public:
    TiqbVendor() : TiqbNameElement("Vendor") {}

    QString VendorName() const { return FName; }
    void SetVendorName(const QString &value) { FName = value; }
};
