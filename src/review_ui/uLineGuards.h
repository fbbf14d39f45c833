#pragma once

// Guards for the review's walks over the lines table: the grid's controls held (TControlsHeld), and the line
// normaliser (the table's before-post handler) off, each back on every path out.

#include "platform/uControlsHeld.h"
#include "platform/uMemTable.h"

class TNormaliserOff
{
public:
    explicit TNormaliserOff(TMemTable &lines) : FLines(lines), FNormaliser(lines.BeforePost) { FLines.BeforePost = nullptr; }
    ~TNormaliserOff() { FLines.BeforePost = FNormaliser; }
    TNormaliserOff(const TNormaliserOff &) = delete;
    TNormaliserOff &operator=(const TNormaliserOff &) = delete;

private:
    TMemTable &FLines;
    TDataSetNotifyEvent FNormaliser;
};
