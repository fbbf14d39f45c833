#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

// The seams between the QuickBooks Online client and the rest of the program: time, the server log,
// the activity log, the timing log and the browser. The shell sets the log hooks at start-up (the
// data module's ServerLog and ActLog); until it does they do nothing. Tests set them to record.
//
// Threads: the hooks are set once at start-up (or by a test before use) and may then be called from
// any thread; a hook must be safe to call from a worker.

// Time through the program's clock (platform/uClock.h), so tests run the waits of a retried post
// at full speed.
QDateTime QBONow();                    // local time
std::int64_t QBOTickCount();           // monotonic milliseconds
void QBOSleepMs(int ms);

// ServerLog (Level "INFO"/"WARN"/"ERROR", Category, Message, Details). Never raises.
using TQBOServerLogHook =
    std::function<void(const QString &level, const QString &category, const QString &message,
                       const QString &details)>;
void SetQBOServerLogHook(TQBOServerLogHook AHook);
void QBOServerLog(const QString &level, const QString &category, const QString &message,
                  const QString &details);

// ActLog (Cat, Act, Target, Details JSON text, Result, Ms). Never raises.
using TQBOActLogHook =
    std::function<void(const QString &cat, const QString &act, const QString &target,
                       const QString &details, const QString &result, int ms)>;
void SetQBOActLogHook(TQBOActLogHook AHook);
void QBOActLog(const QString &cat, const QString &act, const QString &target,
               const QString &details, const QString &result, int ms);

// A free note in the QuickBooks timing log (main thread only).
void QBListTimingNote(const QString &text);

// Opens an address in the user's default browser. The shell sets it (QDesktopServices); tests set it
// to play the browser. Returns false when nothing could open it.
using TQBOBrowserHook = std::function<bool(const QString &url)>;
void SetQBOBrowserHook(TQBOBrowserHook AHook);
bool QBOOpenBrowser(const QString &url);

// Back to the defaults (tests).
void ResetQBOHooks();
