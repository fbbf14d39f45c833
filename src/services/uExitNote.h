#pragma once

// The exit note: a fault that surfaces after the closing mark (CloseProgram) is written to a small
// per-user file instead of being shown, and the next automatic update check reports and removes it.
//
// The file: the data folder + "Tavrel-Exit-" + user + "-" + computer + ".ini" (both through
// SafeFileWord); before the data folder is known, the same name in the roaming Tavrel folder (the
// old place). Never tavrel.ini, which holds the pending update. Section [Exit]: "Fault" (one line)
// and "FaultAt" (local time "yyyy-MM-dd hh:mm:ss").

#include <QString>

#include <cstdint>

// Keeps "-", ".", digits, ASCII letters and "_"; any other character becomes "_"; empty gives "x".
QString SafeFileWord(const QString &text);

// The note file now (the data folder's once it is known, else the old place) and the old place.
QString ExitIniPath();
QString OldPlaceExitIniPath();

// Writes the note (line breaks become blanks, FaultAt now) with the INI file; never throws.
void WriteExitNote(const QString &fault);

// At the closing mark: opens the note file and prepares the [Exit] text a fatal signal writes.
// Main thread; never throws.
void PrepareExitNoteForSignals();
// From a signal handler after the mark: writes the prepared text with the signal number and the
// fault address into the file opened at the mark. Async-signal-safe; nothing when nothing was
// prepared.
void WriteExitNoteFromSignal(int signal, std::uintptr_t faultAddress);

// Tests: forget the prepared file.
void ResetExitNoteForTests();
