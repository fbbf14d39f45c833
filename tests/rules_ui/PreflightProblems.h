/*
 * Builds a filled-in TPreflightProblem for card tests, so a test states only what it varies while
 * the transaction fields stay the same.
 */
#pragma once

// Small preflight problems for the card's tests.

#include "rules/uPreflight.h"

inline TPreflightProblem Problem(TPreflightKind kind, const QString &name, int page, bool moneyIn = false,
                                 const QString &which = {}, int rows = 1)
{
    TPreflightProblem p;
    p.Kind = kind;
    p.Name = name;
    p.RulePage = page;
    // A page below 0 stands for no rule, giving ID 0 and an empty word; page 2 gives 312.
    p.RuleID = page >= 0 ? 310 + page : 0;
    p.RuleWord = page >= 0 ? QStringLiteral("AMAZON MKTP") : QString();
    p.DefaultWhich = which;
    p.MoneyIn = moneyIn;
    p.Rows = rows;
    p.TxDate = QStringLiteral("03/04/2026");
    p.TxDesc = QStringLiteral("AMAZON MKTP US*2K4LL0TQ2 AMZN.COM/BILL WA 98109 SEATTLE INTERNET PURCHASE");
    p.TxAmt = QStringLiteral("\u2011$43.99");
    return p;
}
