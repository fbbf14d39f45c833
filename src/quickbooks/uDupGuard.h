#pragma once

// The pieces of the duplicate guard that read QuickBooks Desktop: what the statement's account
// holds around the statement's dates, and the matchers that pair the statement's rows with those
// transactions, so a resumed posting never sends a line twice. The marker and the row records are
// in data/uPostingMarker.h (the data module uses them too).

#include "data/uPostingMarker.h"
#include "platform/uCurrency.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

enum TGuardTxnKind { gtDeposit, gtCheck, gtCCCharge, gtCCCredit, gtJournal };

struct TGuardJLine
{
    QString Memo;
    Currency Amount;   // absolute value
    bool Debit = false;
};

struct TGuardTxn
{
    TGuardTxnKind Kind = gtDeposit;
    QDateTime Date;        // the transaction date
    Currency Amount;       // absolute; deposits: the total; checks and cards: the amount; journals: 0
    QString Memo;          // the header memo
    QDateTime Created;     // when QuickBooks created it; invalid when the answer has none
    QString RefNumber;
    QStringList LineMemos; // journal entries: every line memo
    QList<TGuardJLine> JLines;
};

// Reads one transaction from its qbXML aggregate. Never raises: false when it has no readable
// transaction date; missing tags give empty texts and zero amounts.
bool ParseGuardTxn(const QString &xml, TGuardTxnKind kind, TGuardTxn &txn);

// What QuickBooks Desktop holds in the account: journal entries for a journal client, else card
// charges and credits or deposits and checks, by transaction dates from..to, or, with a valid
// started, by modification since half a day before started (then dates outside from..to are
// dropped). Raises the kit's error when QuickBooks cannot be read.
QList<TGuardTxn> ReadQBGuardTxns(const QString &account, bool isCard, bool isJournal,
                                 const QDateTime &from, const QDateTime &to,
                                 const QDateTime &started);

// Deposits, checks and card transactions: the record numbers of the rows QuickBooks already has
// (same day, same amount, matching memo, made in this posting), in row order, each transaction
// claimed once: the rows not ticked (already sent) claim theirs first, then the ticked ones, so
// identical lines are counted, never merged.
QList<int> MatchGuardTxns(const QList<TGuardRow> &rows, const QList<TGuardTxn> &txns, bool isCard,
                          const QDateTime &started);
// Journal clients: how many rows have their description and date among the line memos of the
// journal entries made in this posting.
int CountRowsInJournalMemos(const QList<TGuardRow> &rows, const QList<TGuardTxn> &txns,
                            const QDateTime &started);
// Journal clients: the record numbers of the rows the journal entries made in this posting carry,
// by description, date, cents and side, checks also by date and cents; in row order.
QList<int> MatchGuardRows(const QList<TGuardRow> &rows, const QList<TGuardTxn> &txns, bool isCard,
                          const QDateTime &started);

// The keys the matchers compare (exposed for tests and the guard's log).
QString GuardNormalText(const QString &text);
QString GuardJournalMemoKey(const QString &memo);   // empty when the memo has none
QString GuardCents(Currency amount);
