#pragma once

// The QuickBooks Desktop send loop (bQuickbooksClick): walks this workstation's read statements one
// after another; for each it loads the lines, opens the review, then sends the statement to the
// client's QuickBooks Desktop company (uQBDSend) or hands it to the QuickBooks Online posting, and
// stamps it done on the service. When the review split a statement into parts that go right after,
// the loop runs once more over those parts.
//
// A stop is raised: the reason is left in Run.StopNote and the silent abort (EAbort), an
// EPostingResume or QuickBooks' own error goes to the caller (Continue, the automatic resume, the
// button's guarded click), which hands it to the automatic resume and AbortPosting. Some ends are
// quiet: the loop just returns.
//
// Stopping between lines: while a send runs the wait loop holds all input but the send's stop
// controls; Esc or the stop button sets a stop request (RequestSendStop) that the send honours at
// the next line boundary through the silent abort, never in the middle of an add or a mark.
//
// GUI thread.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;
class TStopControlsScope;
class TDataModule1;
class TPostingSession;
class TQBOClient;

// --- the send's next parts ------------------------------------------------------------------------
// Unique ids of statement parts that go right after, in this send (unique id + "P" + part number);
// filled by the review's split at send.
QStringList &SendNextUIDs();
// When not empty, the loop handles only the statements whose unique id is in it.
QStringList &ThisRunUIDs();
// "unique id=account" or "unique id=account<TAB>1|0" (1: the account is to be created).
QStringList &PartAccountByUID();
// The review's names of the same three lists.
inline QStringList &SendNextParts() { return SendNextUIDs(); }
inline QStringList &SendingNextParts() { return ThisRunUIDs(); }   // for tests
inline QStringList &NextPartAccounts() { return PartAccountByUID(); }

// Where the loop reaches parts built elsewhere (set once by the wiring; GUI thread).
struct TSendLoopHooks
{
    // Posts the current statement to QuickBooks Online; false ends the run quietly. Pending for the
    // QuickBooks Online posting; unset: such a statement ends the run quietly (logged).
    std::function<bool(TPostingSession &session)> PostCurrentTaskToQBO;
    // The rules screen's ValidateClick: reads the client's lists and checks the rules. Pending for
    // the rules screen; unset: the lists are read by the client lists alone (logged).
    std::function<void()> ValidateRules;
    // The rule preflight before sending, on both posting paths: false stops the send (the window,
    // client id, client name, the statement's QuickBooks Online client or nullptr for QuickBooks
    // Desktop). Filled with PreflightRules; unset (tests): skipped (logged).
    std::function<bool(TPostingSession &session, qint64 clientId, const QString &clientName, TQBOClient *client)> PreflightRules;
};
TSendLoopHooks &SendLoopHooks();

// bQuickbooksClick. byResumeTimer: the run was started by the countdown of a resumed send.
void bQuickbooksClick(TPostingSession &session, bool byResumeTimer = false);

// For its life, Esc posted to the Processing Center (or to its control with the focus) is delivered
// by the wait loop's pump points and asks the send to stop (RequestSendStop); all other input stays
// held until the send ends. bQuickbooksClick keeps one for its run; a request still open when the
// scope ends is dropped.
class TSendStopScope
{
public:
    explicit TSendStopScope(TPostingSession &session);
    ~TSendStopScope();
    TSendStopScope(const TSendStopScope &) = delete;
    TSendStopScope &operator=(const TSendStopScope &) = delete;

private:
    TPostingSession &FSession;
    std::unique_ptr<TStopControlsScope> FScope;
};

// Asks the session's send to stop at the next line boundary (Esc, the stop button); the request is
// the session's StopRequested, cleared when a run starts.
void RequestSendStop(TPostingSession &session);
// Raises the silent abort with the stop text when a stop was asked for (called between lines).
void HonourSendStop(TPostingSession &session);

// --- shared with the stop and the resume ----------------------------------------------------------
// The lines are in QuickBooks, but the program's own records of the send failed (error): logged,
// and the user told the statement is marked done all the same, so nothing is sent twice.
void TellOwnRecordsFailed(TPostingSession &session, const QString &uid, const QString &error);
// Every client shows again in the clients table (the send filters it to the statement's client
// while it posts); cleanup: an error is logged, never raised.
void RemoveClientFilter(TDataModule1 &dm);
// The current task row's ID as text (empty when there is none).
QString CurrentTaskIdText(TPostingSession &session);
// Every QuickBooks Desktop kit object of the window closes its connection (errors ignored).
void CloseKitConnections(TPostingSession &session);
// Appends the statement's row to the transaction log (client, now, lines, account, workstation).
void AddTransactionLogRow(TPostingSession &session, int lines);
// The lines the hand-off put in the three work tables.
int WorkTableLineCount(TPostingSession &session);
