/*
 * Sorts a failed QuickBooks list read into a kind of error, and separately words an error text for
 * the user. Both go from the most specific cause to the general one, so the order of the tests
 * decides when several fit.
 */
#include "uReviewLists.h"

#include "bridge/uBridgeClient.h"
#include "quickbooks/uQBOError.h"
#include "platform/uQBDiagnosis.h"

#include <QString>

TListError ListReadFailure(const std::exception &error)
{
    if (dynamic_cast<const EQBOInvalidGrant *>(&error))
        return TListError::InvalidGrant;
    const auto *qbo = dynamic_cast<const EQBOError *>(&error);
    const QString text = qbo ? qbo->Message() : QString::fromUtf8(error.what());
    // Tested before the status and the transport type, so a not-ready text wins over a timeout.
    if (IsQBNotReady(text))
        return TListError::NotReady;
    if ((qbo && qbo->Status() == 0) || dynamic_cast<const EBridgeTransport *>(&error))
        return TListError::TimedOut;
    if (text.toLower().contains(QLatin1String("timed out")))
        return TListError::TimedOut;
    return TListError::Other;
}

QString ListErrorReason(const QString &errorText)
{
    const QString lower = errorText.toLower();
    if (lower.contains(QLatin1String("invalid_grant")))
        return QStringLiteral("QuickBooks Online asks for a new sign in for this client");
    // The phrase is lowercased here because it is compared with lowercased text.
    if (lower.contains(QStringLiteral("QuickBooks has a different company file open").toLower()))
        return QStringLiteral("QuickBooks has another company file open");
    if (IsQBNotReady(errorText))
        return QStringLiteral("QuickBooks is not ready");
    if (lower.contains(QLatin1String("timed out")) || lower.contains(QLatin1String("timeout")))
        return QStringLiteral("QuickBooks did not answer in time");
    return QStringLiteral("QuickBooks did not answer the request");
}
