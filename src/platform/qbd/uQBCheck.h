#pragma once

// The kit's check object.

#include "qbd/uQBExpenseTxn.h"

class TiqbCheck : public TiqbExpenseTxn
{
    TAVREL_IQB_COMPONENT("TiqbCheck", EiqbCheck)

public:
    TiqbCheck() : TiqbExpenseTxn(tkCheck) {}

    bool IsToBePrinted() const { return FIsToBePrinted; }
    void SetIsToBePrinted(bool value) { FIsToBePrinted = value; }
    // The payee's address as qbXML parts ("<Addr1>…</Addr1>…<Country>…</Country>"); empty parts
    // are left out, and an address without any value is not sent. Reset keeps it.
    QString Address() const { return FAddress; }
    void SetAddress(const QString &value) { FAddress = value; }

    void Reset() override
    {
        // The address is a setting of the object, like the program's form gives it.
        const QString address = FAddress;
        TiqbExpenseTxn::Reset();
        FAddress = address;
    }
};
