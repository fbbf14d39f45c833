#pragma once

// The hourglass for the length of a scope: set on construction, restored on destruction however
// the scope is left (an exception included). Nests as the application's override cursors do.
// GUI thread only.

#include <QCursor>
#include <QGuiApplication>

class TWaitCursor
{
public:
    TWaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};
