#pragma once

// Sending one statement to QuickBooks Desktop: everything between the review and the "done" stamp.
// The company file, the kit connections, a statement sent as the wrong kind of account, the
// destination account, the client's lists and rules, the duplicate guard of a statement whose
// earlier send stopped, the progress card of long statements, the posting phase (uQBDPosting), the
// transaction-log row, and the sorting of errors of the last stretch into stops, automatic retries
// and "already in" cases. Runs inside the send loop on the GUI thread, with the client row
// filtered, the task row current and the work tables filled by the review hand-off.

#include <QString>

#include <exception>

class TPostingSession;

enum TQBDSendResult {
    qsDone,        // everything is in QuickBooks: the loop stamps the statement done
    qsQuietEnd,    // the run ends quietly (wrong account type, no destination account)
    qsLinesLeft,   // the lines are in, but lines the hand-off put in no work table stay ticked:
                   // the statement stays queued and the loop goes on with the next one
};

// Sends the current statement; raises the stops (Run.StopNote with the silent abort,
// EPostingResume, or QuickBooks' error).
TQBDSendResult SendStatementToQBD(TPostingSession &session, const QString &uid);

// The texts of the guard's stop at posting (tries: AutoResume.Try).
QString GuardUntickedStopText(int tries);
QString GuardCouldNotCheckText();
// Estimated minutes of a long separate-lines send (0.45 s a line, rounded up).
int SeparateSendMinutes(int lines);

// How an error of the last stretch is handled.
enum TLastStretchSort {
    lsPartsInRaise,     // journal parts already in: logged, raised again
    lsTransientRaise,   // nothing in, transient: raised again for the automatic resume
    lsNothingInStop,    // nothing in otherwise: card, stop
    lsDoneAnyway,       // the lines are in: card, the statement is finished as done
};
TLastStretchSort SortLastStretchError(bool journal, bool entryAdded, int partsIn, bool transient, int autoTry,
                                      int chainTxIn);
