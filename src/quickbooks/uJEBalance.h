#pragma once

// Makes a journal entry balance before it is sent: the two account lines are set from the nets of
// their groups, after the second-group lines that must be credits are turned into credits.

#include "platform/uCurrency.h"

#include <QList>
#include <QString>

class TJELineBuffer;

struct TJEBalanceResult
{
    bool Changed = false;
    Currency WasDr, WasCr;   // debit and credit sums before
    Currency OldA, OldB;     // amounts of lines 0 and T+1 before
    Currency NetA, NetB;     // nets of the first and second group
    Currency NowDr, NowCr;   // sums after
    int Flipped = 0;         // second-group lines turned from debit to credit
    int FirstFlipped = -1;   // the first of them (index into the flags)
    QString Skipped;         // why nothing was changed, when there was a reason
};

// txLines = T. flags: one per second-group line (line T+2+i), true for a line that must be a
// credit. Answers true when the buffer was changed; otherwise the buffer is as it was.
bool BalanceJournalLines(TJELineBuffer &buffer, int txLines, const QList<bool> &flags,
                         TJEBalanceResult &result);
