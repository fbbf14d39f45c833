#pragma once

// The base of the kit's customer and vendor objects: adds one name, with an optional credit limit, as
// a list element of its kind.

#include "qbd/uQBComponent.h"

class TiqbNameElement : public TiqbComponent
{
public:
    // Sent when not empty ("0.00" on the program's setup form).
    QString CreditLimit() const { return FCreditLimit; }
    void SetCreditLimit(const QString &value) { FCreditLimit = value; }

    // Adds the name (opens the connection when needed); RefId then holds its ListID. QuickBooks'
    // refusals raise the object's error ("3100: The name … is already in use.").
    void Add();
    QString RefId() const { return FRefId; }

    void Reset() override;

protected:
    // kind: the qbXML element ("Customer", "Vendor").
    explicit TiqbNameElement(const char *kind) : FKind(kind) {}

    QString FName;

private:
    const char *FKind;
    QString FCreditLimit;
    QString FRefId;
};
