/*
 * Decides from the effective uid and two environment variables whether Chromium would refuse to
 * start; the second function passes this process's own values to the first.
 */
#include "uBrowserSandbox.h"

#include <QtGlobal>

#include <unistd.h>

bool BrowserSandboxRefusesStart(unsigned effectiveUid, const QByteArray &disableSandbox, const QByteArray &chromiumFlags)
{
    return effectiveUid == 0 && disableSandbox.trimmed().isEmpty() && !chromiumFlags.contains("--no-sandbox");
}

bool BrowserSandboxRefusesStartHere()
{
    return BrowserSandboxRefusesStart(::geteuid(), qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
}
