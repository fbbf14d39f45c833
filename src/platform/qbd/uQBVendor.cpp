/*
 * Sends a request that adds one vendor, with a credit limit when one is set, and keeps the ListID
 * from the answer.
 */
#include "qbd/uQBVendor.h"

#include "qbd/uQBAddPrivate.h"

void TiqbVendor::Add()
{
    // Emptied first, so a refused add leaves no earlier id.
    FRefId.clear();
    FRefId = QBXml::AddElement(
        "Vendor", "ListID", QBRequestId(),
        [this](pugi::xml_node add) {
            QBXml::AddText(add, "Name", FName);
            if (!FCreditLimit.trimmed().isEmpty())
                QBXml::AddText(add, "CreditLimit", QBXml::AmountForXml(FCreditLimit));
        },
        [this](const QByteArray &rq) { return Exchange(rq); },
        [this](int code, const QString &text) { Raise(code, text); });
}

void TiqbVendor::Reset()
{
    TiqbComponent::Reset();
    FName.clear();
    FCreditLimit.clear();
    FRefId.clear();
}
