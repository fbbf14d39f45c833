#pragma once

// Holds the screens over tables still for a piece of work on them (a walk, a bulk edit, a send line
// by line): their views neither follow the cursor nor redraw for each change, and are brought up to
// date once when the guard goes, however the work ends (a stop, a failure, an exception). A null
// table is skipped. The tables' thread, as every use of their controls.

#include "platform/uMemTable.h"

#include <initializer_list>
#include <vector>

class TControlsHeld
{
public:
    explicit TControlsHeld(TMemTable &table) : TControlsHeld({&table}) {}
    explicit TControlsHeld(TMemTable *table) : TControlsHeld({table}) {}
    explicit TControlsHeld(std::initializer_list<TMemTable *> tables) : FTables(tables)
    {
        for (TMemTable *t : FTables)
            if (t)
                t->DisableControls();
    }
    ~TControlsHeld()
    {
        for (TMemTable *t : FTables)
            if (t)
                t->EnableControls();
    }
    TControlsHeld(const TControlsHeld &) = delete;
    TControlsHeld &operator=(const TControlsHeld &) = delete;

private:
    std::vector<TMemTable *> FTables;
};
