#pragma once

// Setting an account for single lines of the statement under review, for this statement only (no
// rule is made), and undoing it step by step. The choices live in the line-choices store
// (rules/uLineChoices.h), so they survive closing and reopening the statement; the rule check keeps
// them in place of any rule.
//
// The decisions here are plain functions over the rows they are given; the review window asks the
// user, shows the cards and the note. GUI thread only (the line-choices store is main-thread state).

#include "platform/uCurrency.h"
#include "rules/uLineChoices.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class TRuleSet;

// One line of one undo step.
struct TLineUndo
{
    QString Key;          // the line's review key, to find it again after the undo
    QString Desc;
    Currency Total;
    bool Check = false;   // the choice is kept under the line's check key too
    bool Had = false;     // the line had a choice before
    TLineChoice Old;
};
using TUndoStep = QList<TLineUndo>;

// A row of the review as the set sees it.
struct TSetRow
{
    QString Key;
    QString Desc;
    Currency Amount;
};

struct TSetAccountInput
{
    QList<TSetRow> Rows;       // the review's rows in order
    QSet<QString> Keys;        // the lines to set
    bool Journal = false;      // the client posts journal entries
    bool IsCard = false;
    QString StmtAcct;          // the statement's own account (header)
    QString Account;
    QString Type;              // the account's type caption; empty when unknown
    const TRuleSet *Rules = nullptr;   // keeps a fitting rule's party with the choice
};

struct TSetAccountOutcome
{
    int Taken = 0;       // rows of the keys (a shared key counts once)
    int Deposits = 0;    // of them, deposit-side rows
    int Changed = 0;
    int Skipped = 0;     // QuickBooks does not take the account for them
    QString FirstKey;    // the first changed row
    TUndoStep Step;
};

// The rows of the keys, in review order, a key counted once.
QList<TSetRow> TakenRows(const QList<TSetRow> &rows, const QSet<QString> &keys);
// A check line of a bank statement, or of a card statement with an amount of 0 or below.
bool LineTakesCheckKey(bool isCard, const QString &desc, Currency amount);
// The row cannot post to the account: the statement's own account, or on a bank statement of a
// non-journal client Accounts Receivable for money out and Accounts Payable for money in.
bool SetAccountSkips(const QString &stmtAcct, const QString &account, const QString &type, bool bankNotJournal,
                     bool deposit);
// Stores the choice of every row that takes the account (and its undo entry); does not save the file.
TSetAccountOutcome SetAccountOnRows(const TSetAccountInput &in);
// Puts back what a step changed, from its last entry to its first; does not save the file.
void UndoSetStep(const TUndoStep &step);

// The note after a set: its title and line (U+0001 marks the bold account).
QString SetAccountNoteTitle(const TSetAccountOutcome &out, bool noAccountViewEmpty);
QString SetAccountNoteLine(const TSetAccountOutcome &out, const QString &account, const QString &type);
// The note after an undo of n lines.
QString UndoNoteLine(int lines);
// "The account was not used": "QuickBooks does not take <account> for this line/these lines. Choose another account."
QString AccountNotUsedBody(const QString &account, int taken);

// The undo stack of the one review window; emptied when the review opens.
QList<TUndoStep> &SetAccountUndoStack();
