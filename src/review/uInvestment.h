#pragma once

// Investment and brokerage statements print the value of the investments, so only the cash
// activity can be compared: the ticked lines against the printed cash balances. Sweep lines (cash
// moved automatically to and from the bank deposit program) must not be posted. The word tests and
// the verdict live here; the model applies them to the lines. GUI thread.

#include "platform/uCurrency.h"

#include <QString>

class TMemTable;

// The task row (VERSION 2 or more) is an investment account by its ACCOUNT_TYPE and BANK words.
bool IsInvestmentAccount(const TMemTable *completed);
// "BANK DEPOSIT PROGRAM" with "AUTOMATIC INVESTMENT" or "AUTOMATIC REDEMPTION", in any case.
bool IsSweepLine(const QString &description);

struct TInvestState
{
    bool On = false;        // an investment account with one account in the file
    Currency Net;           // net of the ticked lines, kept in step with tick changes
    int Base = -1;          // -1 not evaluated; 1 the bank's totals did not match; 0 they matched
    QString BaseText;       // the verdict text to fall back to
    bool Cash = false;      // the ticked lines take the opening cash balance to the closing one
    int Verdict = 0;        // the info box's verdict (0 agrees, 4 investment account)
    QString VerdictText;

    // Sets Cash from netMatches and the verdict from it and Base; nothing unless On and Base >= 0.
    void UpdateVerdict(bool netMatches);
};
