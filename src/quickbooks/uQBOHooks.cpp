#include "uQBOHooks.h"

#include "uQBDTiming.h"

#include "platform/uClock.h"

#include <QDesktopServices>
#include <QUrl>

#include <mutex>

namespace {

std::mutex GHookLock;
TQBOServerLogHook GServerLog;
TQBOActLogHook GActLog;
TQBOBrowserHook GBrowser;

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

void SetQBOServerLogHook(TQBOServerLogHook AHook)
{
    std::lock_guard<std::mutex> lock(GHookLock);
    GServerLog = std::move(AHook);
}

void QBOServerLog(const QString &level, const QString &category, const QString &message,
                  const QString &details)
{
    const TQBOServerLogHook hook = CopyHook(GServerLog);
    if (!hook)
        return;
    try {
        hook(level, category, message, details);
    } catch (...) {
        // a log row is never worth a failed call
    }
}

void SetQBOActLogHook(TQBOActLogHook AHook)
{
    std::lock_guard<std::mutex> lock(GHookLock);
    GActLog = std::move(AHook);
}

void QBOActLog(const QString &cat, const QString &act, const QString &target,
               const QString &details, const QString &result, int ms)
{
    const TQBOActLogHook hook = CopyHook(GActLog);
    if (!hook)
        return;
    try {
        hook(cat, act, target, details, result, ms);
    } catch (...) {
    }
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
    GServerLog = nullptr;
    GActLog = nullptr;
    GBrowser = nullptr;
}
