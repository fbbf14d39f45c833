#pragma once

// The side of a statement line (journal, money in, money out), the direction of money, paper
// checks, and what belongs to each side: its letter in the advanced rules' SIDE column, its
// keyword-rule table and its party columns. Pure functions apart from the check-phrase lookup,
// which takes that list's lock; callable from any thread.

#include "uRuleTypes.h"

#include <QString>

// A journal client's lines are all rsJournal; otherwise rsDeposit when money comes in, else rsDebit.
TRuleSide RuleSideOfLine(bool isJournal, bool isCard, const QString &description, Currency total);

// Bank statement: money comes in for a positive total without "(DB) " that is no check. Card
// statement: for a negative total, or a positive one marked "(DB) ". A zero line is money out.
bool IsMoneyIn(bool isCard, const QString &description, Currency total);
bool IsMoneyOut(bool isCard, const QString &description, Currency total);

// The line is a paper check: it holds "CHECK " but none of the texts of card payments, e-checks,
// check orders and the like, and none of the firm's check phrases.
bool IsCheckDescription(const QString &description);

// "journal", "credit" (the deposit side) or "debit": the side as logs and activity facts name it.
QString RuleSideLogWord(TRuleSide side);

// "J", "P" or "D".
QChar SideLetter(TRuleSide side);
// J, P or D in either case; any other letter answers false with rsDebit.
bool SideFromLetter(QChar letter, TRuleSide &side);

// TV_RULES, TV_DEPOSIT_RULES or TV_DEBIT_RULES.
QString SideRulesTable(TRuleSide side);
// CUSTOMER_ACCOUNT for deposits, VENDOR_ACCOUNT otherwise.
QString SidePartyField(TRuleSide side);
// EMPTY_CUSTOMER_ACC for deposits, EMPTY_VENDOR_ACC otherwise.
QString SideEmptyPartyField(TRuleSide side);
