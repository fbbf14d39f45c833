#pragma once

// What the in-program update leaves for the rest of the program to show.

#include <QString>

// The version this copy was just updated to, empty when there is none. Set once per run by the
// update check after a completed update; the main window announces it once and then clears it.
QString JustUpdatedVersion();
void SetJustUpdatedVersion(const QString &version);
void ClearJustUpdatedVersion();
