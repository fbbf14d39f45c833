#pragma once

#include <QString>

namespace qbd {

// The company window QuickBooks Desktop shows while a company file is open: a top-level X11 window
// titled "<file> - QuickBooks Desktop", owned by this process (_NET_WM_PID), so that programs looking
// for QuickBooks among the desktop's windows find it. Kept until the process ends. False without a
// display (the stand-in then runs as a hidden copy would).
bool ShowCompanyWindow(const QString &companyFile);

} // namespace qbd
