#pragma once

// A short note without buttons that closes itself: a small framed window with one text, centred
// on a place of the screen, above stay-on-top windows, never taking the focus. One note at a time
// (a new one replaces the one showing). GUI thread only.

#include <QString>

class QRect;
class QWidget;

// Shows the note centred on the given screen rectangle (the primary screen when it is empty) and
// closes it after the given time.
void ShowTimedNote(const QString &text, const QRect &centreOn, int closeAfterMs);
// The note on screen; nullptr when none shows (for tests and pictures).
QWidget *VisibleTimedNote();
