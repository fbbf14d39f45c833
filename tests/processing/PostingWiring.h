#pragma once

// The posting's hooks as the program wires them (WirePosting), and the Activity window's lines and
// showing routed to the window as the data module's hooks do in the program, for the tests that read
// what a send wrote to the Activity window.
#include "app/uProgramWiring.h"
#include "data/uDataHooks.h"
#include "ui/uCommunication.h"

inline void WirePostingForTests()
{
    WirePosting();
    DataHooks().AddActivityLine = [](const QString &line) { CommAddLine(line); };
    DataHooks().ShowActivityWindow = [] { CommShow(); };
}
