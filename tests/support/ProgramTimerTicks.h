#pragma once

// A program timer's interval passing, without the time passing: its QTimer's timeout is delivered
// now, so the timer's own rules (disabled, single shot, held back during a wait) apply as they would.

#include "platform/uMainThread.h"

#include <QMetaObject>
#include <QTimer>

inline bool TickProgramTimer(TProgramTimer *timer)
{
    if (!timer)
        return false;
    auto *clock = timer->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    return clock && QMetaObject::invokeMethod(clock, "timeout", Qt::DirectConnection);
}
