#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

// The seams between the QuickBooks Online client and the rest of the program: time, the timing log
// and the browser. The client writes the server log (bridge/uServerLog) and the activity log
// (activity/uActivity) itself; both take rows from any thread and never raise.
//
// Threads: the browser hook keeps the desktop's browser unless a test replaces it before use; it may
// be called from any thread.

// Time through the program's clock (platform/uClock.h), so tests run the waits of a retried post
// at full speed.
QDateTime QBONow();                    // local time
std::int64_t QBOTickCount();           // monotonic milliseconds
void QBOSleepMs(int ms);

// A free note in the QuickBooks timing log (main thread only).
void QBListTimingNote(const QString &text);

// Opens an address in the user's default browser (QDesktopServices). Returns false when nothing
// could open it.
using TQBOBrowserHook = std::function<bool(const QString &url)>;
// Test seam: the hook plays the browser.
void SetQBOBrowserHook(TQBOBrowserHook AHook);
bool QBOOpenBrowser(const QString &url);

// For tests: back to the defaults.
void ResetQBOHooks();
