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
