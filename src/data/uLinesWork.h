#pragma once

#include "platform/uMemTable.h"

// Holds the lines table still while ticks change: its post rule off, screen updates held; puts
// back the rule, the current line (when it still exists) and screen updates, also on error.
class TLinesWork
{
public:
    explicit TLinesWork(TMemTable &lines);
    ~TLinesWork();
    TLinesWork(const TLinesWork &) = delete;
    TLinesWork &operator=(const TLinesWork &) = delete;

private:
    TMemTable &FLines;
    TDataSetNotifyEvent FRule;
    TBookmark FHere;
};

// Holds the screens over a table still for a run over it (a send line by line): its views neither
// follow the cursor nor redraw for each change, and are brought up to date once when the run ends,
// however it ends (a stop, a failure, an exception). A null table holds nothing.
class TControlsHeld
{
public:
    explicit TControlsHeld(TMemTable *table) : FTable(table)
    {
        if (FTable)
            FTable->DisableControls();
    }
    ~TControlsHeld()
    {
        if (FTable)
            FTable->EnableControls();
    }
    TControlsHeld(const TControlsHeld &) = delete;
    TControlsHeld &operator=(const TControlsHeld &) = delete;

private:
    TMemTable *FTable;
};
