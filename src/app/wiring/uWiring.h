#pragma once

// What the wiring's files share: the note a setter without readable state leaves for
// ProgramHookStates(), and the groups WireProgram calls that are not declared in uProgramWiring.h.
// Each file under wiring/ wires one subsystem (as its name says) and includes what it wires;
// uProgramWiring.cpp lists every hook, checks it is set and calls the groups in order. For the
// wiring's files only.

#include "uProgramWiring.h"

#include <QString>

// Notes that the wiring called a setter that keeps no readable state (listed in ProgramHookStates()).
void Called(const char *setter);

// The activity line of the program start's own sink, for the parts wired before the window exists.
void StartActivityLine(const QString &line);

// The clients hub, made on first use, shown in front.
void ShowClientsHub();

// The groups WireProgram calls besides those of uProgramWiring.h.
void WireContinueRun();                         // Continue: the upload, the wait for the reading, the kept lines
void WireClientsHub();                          // the clients hub
void WireRulesScreen();                         // the rules window, its names check and the rule preflight
void WireSendLoop();                            // the QuickBooks Desktop send loop's stop, resume and guard
void WireSmartCategorization();                 // smart categorization's gates, the industry line, the review's entry
void WireDashboards();                          // the Year view and the firm dashboard
void WireLeftoverCheck();                       // the start-up flow's leftover check
void WireWhatsNew();                            // What's new at start-up and from the menu
