#pragma once

// A window's Tab stops as Tab and Shift+Tab walk them: the controls of the window, in the order of
// its focus chain, that take the focus by Tab and are shown and enabled. Used where the keyboard
// goes on from one window to another (the Processing Center and the desktop dock). Main thread only.

class QWidget;

// Whether Tab (forward) or Shift+Tab would wrap around the window: the focus is on its last stop
// (forward) or on its first; true as well when the window has no stop at all.
bool TabWrapsAround(const QWidget *window, bool forward);
// Gives the focus to the window's first stop (or its last); false when it has none.
bool FocusTabEnd(QWidget *window, bool first);
