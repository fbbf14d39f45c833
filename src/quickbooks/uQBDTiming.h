#pragma once

// The timing log of every QuickBooks Desktop call the program makes: nested begin/end frames with
// their elapsed milliseconds, and free notes, in qbd_timing.log of the data folder, so that slow or
// hanging QuickBooks calls can be told apart afterwards.
//
// Line: time of day "hh:nn:ss.zzz", two blanks, the text. Writing never fails for the caller.
// The frames are meant for the main thread, where the QuickBooks Desktop calls are made; the calls
// are guarded, so a note from another thread does no harm.

#include <QString>

// The folder of qbd_timing.log; the data module sets it to the data folder at start. Empty: the
// current folder.
void SetQBDTimingDir(const QString &dir);
QString QBDTimingDir();

// Opens a frame for the call named op ("uDashboard iqbCompany1.Get (company file check per statement)").
void QBDTimeBegin(const QString &op);
// Closes the newest frame and writes "op (left-aligned in 58) ms (right-aligned in 6) ms"; nothing
// without an open frame.
void QBDTimeEnd();
// Writes "--- " + text.
void QBDTimeNote(const QString &text);

// Tests: forgets the open frames.
void QBDTimingResetForTests();
