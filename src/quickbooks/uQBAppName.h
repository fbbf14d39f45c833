#pragma once

#include <QString>

// The connection string every QuickBooks Desktop kit object of Tavrel carries: it names the
// application QuickBooks asks the user to allow.
inline const QString kTavrelApp = QStringLiteral("ApplicationName=\"Tavrel\"");
