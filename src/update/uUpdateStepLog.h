#pragma once

#include "activity/uActivity.h"
#include "platform/uErrors.h"

#include <QString>

// The category the in-program update writes its steps under, in the activity log and the server log.
inline const QString kUpdateCategory = QStringLiteral("UPDATE");

// Writes one step of the update to the activity log (ms: how long the step took, -1 when not timed).
// A log that cannot be written never stops the update (ActLog never raises).
inline void LogUpdateStep(const QString &action, const QString &target, const QString &details,
                          const QString &result, qint64 ms = -1)
{
    ActLog(kUpdateCategory, action, target, details, result, ms);
}
