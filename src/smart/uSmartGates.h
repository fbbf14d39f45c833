#pragma once

// Whether Smart features may run for the firm: the service must offer Smart and it must not be
// turned off (an administrator withdrew the consent). What a screen shows for each case.
// GUI-free.

#include "rules/uRulesFeatures.h"

#include <QString>

enum class TSmartGate
{
    Unreachable,   // the features were not read: offer to try again
    NotOffered,    // the service does not offer Smart (or the features are not loaded)
    On,
    OffAdmin,      // turned off; the user is an administrator and may turn it on again
    OffUser        // turned off; the user can only ask an administrator
};

TSmartGate SmartGateFor(const TRulesFeatures &features, bool isAdmin);

// SmartCategorizeOn's rule: loaded, offered and not turned off.
bool SmartIsOn(const TRulesFeatures &features);

// The texts of the turned-off cards.
QString SmartOffAdminSubtitle(const QString &offBy);
QString SmartOffUserBody(const QString &offBy);
