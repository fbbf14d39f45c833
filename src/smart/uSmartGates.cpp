/*
 * Turns the firm's feature flags into one of five gate states and a plain yes or no, and words the
 * cards shown while Smart is turned off.
 */
#include "uSmartGates.h"

TSmartGate SmartGateFor(const TRulesFeatures &features, bool isAdmin)
{
    // Tested first, so that features which were not read offer a retry instead of counting as not
    // offered.
    if (features.Unreachable)
        return TSmartGate::Unreachable;
    if (!features.Loaded || !features.Smart)
        return TSmartGate::NotOffered;
    if (!features.SmartOff)
        return TSmartGate::On;
    return isAdmin ? TSmartGate::OffAdmin : TSmartGate::OffUser;
}

bool SmartIsOn(const TRulesFeatures &features)
{
    return features.Loaded && features.Smart && !features.SmartOff;
}

QString SmartOffAdminSubtitle(const QString &offBy)
{
    return QStringLiteral("Turned off by ") + (offBy.isEmpty() ? QStringLiteral("an admin") : offBy);
}

QString SmartOffUserBody(const QString &offBy)
{
    QString body = QStringLiteral("An admin of your firm turned it off");
    if (!offBy.isEmpty())
        body += QStringLiteral(" (") + offBy + QLatin1Char(')');
    return body + QStringLiteral(". Ask an admin to open Revaz Odizuzidud and turn it on again.");
}
