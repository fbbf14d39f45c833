#pragma once

// Posting one statement's lines to QuickBooks Desktop through the Processing Center's kit objects:
// the add with its retries (QBDAddRetry), the company-file check before anything is posted, the
// statement's own bank or card account (EnsureQBDAccountExists), and the posting phase itself, line
// by line (deposits, checks, card charges and credits, each added at once and unticked) or as one
// journal entry (sent in parts when it is too long, uJournalParts).
//
// Every kit call runs on a worker in the program's one wait loop (no slow-network toast), framed in
// the QuickBooks Desktop timing log. GUI thread; the posting state is the session's (uPostingSession).

#include "data/uWorkState.h"
#include "platform/uCurrency.h"
#include "rules/uRuleFields.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TPostingSession;
class TiqbAccount;
class TiqbComponent;
class TiqbObjSearch;
class TMemTable;
struct TJERowRef;

// The journal lines' statement rows as the work state unticks them.
QList<TSentRowRef> SentRowRefs(const QList<TJERowRef> &rows);

// Runs one kit call on a worker in the wait loop (no toast); its exception reaches the caller.
void RunKitCall(const std::function<void()> &call);

// --- add retry and company file --------------------------------------------------------------------

// One Add of a kit object (add, which makes sender's request) with the 822 and 699 resends of the
// firm's [Posting] switches (sender's connection closed before a resend), logged as POSTING, the
// notice in the Activity window, QuickBooks' SDK log in the details. The last line's record is on
// disk before the add's request goes: the add waits for it on its thread, its qbXML made
// meanwhile. Raises the error of the last failed add.
void QBDAddRetry(TPostingSession &session, TiqbComponent &sender, const std::function<void()> &add);

// Adds the window's journal entry as it is filled, with a new request id kept over the resends,
// inside the timing frame `timingLabel` (QBDAddRetry's errors reach the caller).
void AddJournalEntry(TPostingSession &session, const QString &timingLabel);

// True when the company file QuickBooks has open is the current client's (or none is open); else the
// card "Wrong company file open" until the file is switched ("Try again") or the user stops (false).
bool OpenCompanyFileIsTheClients(TPostingSession &session);

// --- the statement's account ------------------------------------------------------------------------

// What the destination dialog answered.
struct TDestinationChoice
{
    QString Chosen;
    bool CreateNew = false;
    bool Remember = false;
};
// The answer of "Where should these statements post?" (TPostingCardView::PickDestination).

// A keyword-rule page in memory (Table_Rules_Mem, Table_Deposit_Rules_Mem, Table_Debit_Rules_Mem)
// with its fields, resolved once for a walk of the lines: make it after the page's fields exist and
// keep it no longer than they do.
struct TRulePage
{
    explicit TRulePage(TMemTable &table) : Table(table), Fields(table) {}
    TMemTable &Table;
    const TRuleFields Fields;
};

// The keyword rule of a line on one rule page (the first row whose keyword is the line's): its
// account and party (emptyParty when the row's empty-party flag is set); else the defaults. The
// party is the page's customer on the deposit page, else its vendor.
struct TLineRule
{
    QString Account;
    QString Party;
    bool Matched = false;
};
TLineRule FindLineRule(const TRulePage &page, const QString &upperDesc, const QString &defAccount, const QString &defParty,
                       const QString &emptyParty);

// Settles Statement.Account to an account of the client's company file as QuickBooks spells it; creates
// it when the user agreed. False when the user chose no account (nothing is sent). kind: 1 card,
// 0 bank. Errors of the account's creation reach the caller.
bool EnsureQBDAccountExists(TPostingSession &session, TiqbObjSearch &search, TiqbAccount &account, int kind);

// --- the posting phase ----------------------------------------------------------------------------

// The check number of a bank check row's upper-cased description (at most 11 characters).
QString QBDCheckRefNumber(const QString &upperDesc, bool advancedRead);
// The kit's amount text of a line's total: "0.00" form; negated when negative and asked for.
QString QBDAmountText(Currency total, bool absolute);

// For tests and the bench: the current statement's journal entry in the window's journal buffer: filled from the three work
// tables with the keyword rules and cut to its filled lines, with its progress; not yet sent.
void FillQBDJournal(TPostingSession &session);

// The posting of the three work tables of the current statement (the client row and the task row
// current, the connections open): separate lines or one journal entry by the client's
// General_Journal. Raises the error of a line QuickBooks refused (the lines before are in and
// unticked) or of the journal entry.
void PostQBDLines(TPostingSession &session);

// Where the journal log tail goes: the Tavrel folder under the user's data folder.
QString LastTransactionsLogPath();
