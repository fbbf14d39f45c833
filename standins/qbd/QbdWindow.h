#pragma once

#include <QString>

#include <functional>

namespace qbd {

// The company window QuickBooks Desktop shows while a company file is open: a top-level X11 window
// titled "<file> - QuickBooks Desktop", owned by this process (_NET_WM_PID), so that programs looking
// for QuickBooks among the desktop's windows find it. Kept until the process ends. False without a
// display (the stand-in then runs as a hidden copy would). The window takes _NET_WM_PING and answers
// it while hung() says no (a hung QuickBooks leaves pings unanswered). The window names the file
// open; with openNext, a left click on it opens another company file, as a user does from QuickBooks'
// File menu (openNext opens it and returns its path).
bool ShowCompanyWindow(const QString &companyFile, std::function<bool()> hung = {},
                       std::function<QString()> openNext = {});

// The "Access Confirmation" dialog of a new application's first session: a dialog window owned by
// the company window (WM_TRANSIENT_FOR), shown until CloseAccessDialog. A left click on it answers
// "always", a right click "no" (answer is called on the window's event thread, once). Does nothing
// without the company window or while the dialog shows.
void ShowAccessDialog(const QString &app, std::function<void(const QString &answer)> answer);
void CloseAccessDialog();

} // namespace qbd
