/*
 * Passes time, waits and timing notes to the program's clock and timing log, and sends an address
 * to the browser hook or, with none set, to the desktop's browser. The hook is shared state under
 * one lock.
 */
#include "uQBOHooks.h"

#include "uQBDTiming.h"

#include "platform/uClock.h"

#include <QDesktopServices>
#include <QUrl>

#include <mutex>

namespace {

std::mutex GHookLock;
TQBOBrowserHook GBrowser;

// The copy lets the caller run the hook after the lock is released, so a hook that itself sets or
// resets the hook does not deadlock.
template <typename T>
T CopyHook(const T &hook)
{
    std::lock_guard<std::mutex> lock(GHookLock);
    return hook;
}

} // namespace

QDateTime QBONow()
{
    return TClock::Now();
}

std::int64_t QBOTickCount()
{
    return TClock::TickCount();
}

void QBOSleepMs(int ms)
{
    if (ms > 0)
        TClock::SleepMs(ms);
}

void QBListTimingNote(const QString &text)
{
    QBDTimeNote(text);
}

void SetQBOBrowserHook(TQBOBrowserHook AHook)
{
    std::lock_guard<std::mutex> lock(GHookLock);
    GBrowser = std::move(AHook);
}

bool QBOOpenBrowser(const QString &url)
{
    const TQBOBrowserHook hook = CopyHook(GBrowser);
    if (hook)
        return hook(url);
    return QDesktopServices::openUrl(QUrl(url));
}

void ResetQBOHooks()
{
    std::lock_guard<std::mutex> lock(GHookLock);
    GBrowser = nullptr;
}
