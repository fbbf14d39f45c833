#pragma once

#include "platform/uMemTable.h"

// Puts the cursor on the row, trying first the place (RecNo) it had: while the view has not moved
// under it that is where it still is, and the view need not be searched for it. False, the cursor
// where it was, when the row is gone or the cursor no longer sees it.
bool GoToLine(TMemTable &lines, const TBookmark &row, int place);

// Holds the lines table still while ticks change: its post rule off, screen updates held; puts
// back the rule, the current line (when it still exists, by its place first) and screen updates,
// also on error.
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
    int FPlace;
};
