/*
 * Builds the add request for one list element of kind FKind, sends it through Exchange and keeps
 * the ListID from the answer in FRefId.
 */
#include "qbd/uQBNameElement.h"

#include "qbd/uQBAddPrivate.h"

void TiqbNameElement::Add()
{
    // Cleared first, so an add that raises leaves no earlier id.
    FRefId.clear();
    FRefId = QBXml::AddElement(
        FKind, "ListID", QBRequestId(),
        [this](QBXml::TRequestText &add) {
            add.Text("Name", FName);
            if (!FCreditLimit.trimmed().isEmpty())
                add.Text("CreditLimit", QBXml::AmountForXml(FCreditLimit));
        },
        [this](const QByteArray &rq) { return Exchange(rq); },
        [this](int code, const QString &text) { Raise(code, text); });
}

void TiqbNameElement::Reset()
{
    TiqbComponent::Reset();
    FName.clear();
    FCreditLimit.clear();
    FRefId.clear();
}
