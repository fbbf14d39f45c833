#pragma once

// Wires the shell's parts into the program start: the crash probe, the single-instance guard and
// its card, the main form and the splash, the splash's progress and timer, and the run loop that
// shows the main form (which runs the start-up flow). Called by main before the program start.

void InstallShellHooks();
