#pragma once

// A ring in the focus blue drawn over a control while it has the keyboard focus, for controls
// whose own look shows none (the lists of the program's panels). The ring sits inside the control's
// edge, so it takes no room and moves nothing. Main thread only.

class QWidget;

// The control shows the ring from now on whenever it has the focus; the ring goes with it.
void AddFocusRing(QWidget *control);
