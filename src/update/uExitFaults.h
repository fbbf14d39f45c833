#pragma once

// The report of the exit notes of the last run (see services/uExitNote): each note found becomes one
// WARN EXIT row of the server log and one SESSION exit_fault event, and its [Exit] section is
// erased. Called by the automatic update check. Main thread; never throws.

#include <QString>

// Reports the note of the file (nothing when it has none) with the suffix after the version.
void ReportExitFault(const QString &file, const QString &suffix, const QString &currentVersion);
// The data folder's note (when that is another file than the old place's), then the old place's.
void CheckExitFaults(const QString &currentVersion);
