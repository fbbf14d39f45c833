/*
 * Adds an account by handing the shared add routine three callbacks, for filling, sending and
 * raising errors, and keeps the returned ListID.
 */
#include "qbd/uQBAccount.h"

#include "qbd/uQBAddPrivate.h"

void TiqbAccount::Add()
{
    // Cleared before the check, so a failed add leaves no earlier account's ID behind.
    FRefId.clear();
    if (FAccountType == atUnspecified)
        Raise(QBKitError::BadValue, QStringLiteral("An account needs an account type."));
    FRefId = QBXml::AddElement(
        "Account", "ListID", QBRequestId(),
        [this](QBXml::TRequestText &add) {
            // qbXML expects these elements in this order.
            add.Text("Name", FAccountName);
            if (!FParentName.isEmpty())
                add.Ref("ParentRef", FParentName);
            add.Text("AccountType", QBAccountTypeXmlName(FAccountType));
        },
        [this](const QByteArray &rq) { return Exchange(rq); },
        [this](int code, const QString &text) { Raise(code, text); });
}

void TiqbAccount::Reset()
{
    TiqbComponent::Reset();
    FAccountName.clear();
    FParentName.clear();
    FAccountType = atExpense;
    FRefId.clear();
}
