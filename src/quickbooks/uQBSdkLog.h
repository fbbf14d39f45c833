#pragma once

// Reads the tail of QuickBooks' own SDK log and condenses the entries of the last minutes into one
// line, which the add retry and the posting errors attach to their server-log records.

#include <QString>

// "; qbsdklog: " + the warning and error entries of the last minutesBefore minutes (up to two
// minutes ahead, for clocks that differ), newest kept, joined with " | ", at most maxLen characters
// after the prefix; empty when there is no log, no such entry, or anything fails.
QString ReadSdkLogExcerpt(int minutesBefore, int maxLen);

// Where the SDK log is: "Intuit/QuickBooks/qbsdklog.txt" under the ProgramData folder (the
// ProgramData environment variable when set, else the program's stand-in for it).
QString QBSdkLogPath();
// Tests: read this file instead (empty: back to the usual place).
void SetQBSdkLogPathForTests(const QString &path);
