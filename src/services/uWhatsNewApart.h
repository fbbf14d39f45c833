#pragma once

// What's new shown by a process of its own (tavrel-whatsnew beside the program, app/whatsnew): the
// browser engine it needs is loaded there and goes with it when the window closes, so the program
// keeps none of the engine's memory after What's new. The program starts the child with the
// window's start (services/uWhatsNewPipe), carries out on its GUI thread what the child's window
// asks of it (its activity events, the timing log, the Academy, links, its dismissal), hands it
// the keys typed for it before it had the keyboard, and logs its opening and closing itself, so a
// child that crashes or is killed still closes ("x"). Meanwhile the program's windows take no
// input, as under a modal window, while its event loop runs on. GUI thread.

#include "services/uWhatsNew.h"

#include <functional>

// Shows the entry in the child and returns when the child has ended; nothing while a window is
// open. False when there is no child program beside this one or it cannot be run: the caller then
// shows the window in the program.
bool ShowWhatsNewApart(const TWNEntry &entry, const QString &base, bool automatic);
bool WhatsNewApartOpen();

// The child program: tavrel-whatsnew in the program's folder. Tests: another path (empty: that one).
QString WhatsNewChildProgram();
void SetWhatsNewChildProgramForTests(const QString &path);
// For tests: the child's process id once it runs (0 when none runs).
qint64 WhatsNewChildProcessId();
