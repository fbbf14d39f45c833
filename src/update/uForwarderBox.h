#pragma once

// The forwarder's one window: the information box an old shortcut shows when the new program cannot
// be found. Without a display the text goes to standard error.

#include <memory>

class QMessageBox;

// The box, built and not shown: no owner, the information icon, title "Tavrel".
std::unique_ptr<QMessageBox> MakeMovedMessageBox();

// Shows the box (making the application object it needs) and waits until it is closed; writes the
// text to standard error when there is no display.
void ShowMovedMessage(int argc, char **argv);
