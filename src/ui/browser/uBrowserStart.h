#pragma once

// Whether the embedded browser can start here. Chromium ends the whole program when it starts as
// root with its sandbox on, and draws nothing without a real display, so a window with a browser asks
// first and shows its fallback instead.

#include <QByteArray>

// True for such a start: the effective uid, QTWEBENGINE_DISABLE_SANDBOX and
// QTWEBENGINE_CHROMIUM_FLAGS as given.
bool BrowserSandboxRefusesStart(unsigned effectiveUid, const QByteArray &disableSandbox, const QByteArray &chromiumFlags);
// The same for this process as it runs now.
bool BrowserSandboxRefusesStartHere();

// The platform can draw (not offscreen or minimal), the sandbox would not end the program, and the
// browser's render process is found (QTWEBENGINEPROCESS_PATH, Qt's libexec folder or beside the
// program).
bool EmbeddedBrowserCanStart();
