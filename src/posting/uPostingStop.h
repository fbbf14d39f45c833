#pragma once

// Stopping a send. Every exception that ends a send goes to one funnel, AbortPosting: it keeps the
// statement's lines for the next send, counts what QuickBooks took before the stop, cancels pending
// edits, closes every QuickBooks connection and releases QuickBooks, returns the Processing Center
// to idle and explains the stop once (an Activity line, a server-log row and at most one card).
// AbortPosting never raises.
//
// The silent abort is EAbort: the send ends without an error card; the reason is left in
// Run.StopNote (StopPosting). EPostingResume is a kind of it: the duplicate guard found lines
// already in QuickBooks and the send goes on by itself after 1.5 s.
//
// GUI thread.

#include "platform/uMemTable.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>

class TPostingSession;

class EPostingResume : public EAbort
{
public:
    explicit EPostingResume(const QString &message) : FMessage(message), FText(message.toUtf8()) {}
    const char *what() const noexcept override { return FText.constData(); }
    QString Message() const { return FMessage; }

private:
    QString FMessage;
    QByteArray FText;
};

// Leaves the reason of the stop for the end-of-send report and raises the silent abort.
[[noreturn]] void StopPosting(TPostingSession &session, const QString &note);

// Where stopping a send reaches parts built elsewhere (set once by the wiring; GUI thread).
struct TPostingStopHooks
{
    // The crash probe's short stack text of the current place. Filled by the shell; unset: empty.
    std::function<QString()> StackText;
};
TPostingStopHooks &PostingStopHooks();

// The class name of a raised object as the logs name it ("EAbort", "EiqbError", "EQBOInvalidGrant",
// "EStatementUnreadable", "Exception" for another std::exception, "unknown" otherwise) and its
// message (empty for a non-exception).
QString ExceptionClassName(const std::exception_ptr &e);
QString ExceptionMessage(const std::exception_ptr &e);
bool IsSilentAbort(const std::exception_ptr &e);     // EAbort, EPostingResume included
bool IsPostingResume(const std::exception_ptr &e);
// The message of an EStatementUnreadable, else empty.
QString UnreadableMessage(const std::exception_ptr &e);

// Run.PartWayAccepted := the lines a separate-lines send got into QuickBooks before it stopped.
void CountPartWayAccepted(TPostingSession &session);

// The texts of the card for a stop that is neither the silent abort nor a known QuickBooks case.
struct TStopCardTexts
{
    QString Title, Subtitle, Body;
};
// recorded: lines QuickBooks took; readStatements: statements still queued; noAnswer: QuickBooks
// Online gave no answer to a journal entry; guardOn: the duplicate guard's switch.
TStopCardTexts StopCardTexts(int recorded, int readStatements, bool noAnswer, bool guardOn, const QString &tail);
// The closing-date card's body.
QString ClosingDateBody(int recorded);

// The one funnel of a stopped send (see above). Never raises.
void AbortPosting(TPostingSession &session, const std::exception_ptr &e) noexcept;

// The button's click: Run.Busy set for the run and put back afterwards, the refresh timer
// restarted when it ran before; a raised exception goes to AbortPosting. fromButton false runs the
// loop directly (its exceptions reach the caller).
void QuickbooksClickGuarded(TPostingSession &session, bool fromButton);
