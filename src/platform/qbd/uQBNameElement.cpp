#include "qbd/uQBNameElement.h"

#include "qbd/uQBAddPrivate.h"

void TiqbNameElement::Add()
{
    FRefId.clear();
    FRefId = QBXml::AddElement(
        FKind, "ListID", QBRequestId(),
        [this](pugi::xml_node add) {
            QBXml::AddText(add, "Name", FName);
            if (!FCreditLimit.trimmed().isEmpty())
                QBXml::AddText(add, "CreditLimit", QBXml::AmountForXml(FCreditLimit));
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
