#pragma once

// Routines the Processing Center and its posting share: which QuickBooks Desktop errors pass, the
// plain-language explanation of a QuickBooks error, the "still queued" wordings, the posting's
// activity events, the firm's check phrases as the posting asks them, the list of visible windows
// the Continue flow looks for QuickBooks in, check numbers in line descriptions and small text
// helpers. GUI thread for the routines that read tables or log; the text routines are pure.

#include <QList>
#include <QString>
#include <QStringList>

class TMemTable;

// --- QuickBooks errors --------------------------------------------------------------------------

// A QuickBooks Desktop failure that may be retried by itself: it mentions 699:, 822:, 608: or 801:,
// begins (after blanks) with 511:, or says "timed out" or "connection" (any case), and holds none
// of 606:, 610:, 611:.
bool IsTransientQBDError(const QString &text);
// The error as the user reads it: QuickBooks' own message set apart, a hint for an entry out of
// balance and for the closing date, and always the note that nothing was posted.
QString ExplainQBError(const QString &text);

// --- queue wordings -----------------------------------------------------------------------------

// Rows of the completed view not yet stamped done, on a cursor of their own; -1 when it is closed.
int QueuedStatementCount(TMemTable *completed);
QString PickingUpText(int queuedCount);
QString StillQueuedText(int queuedCount, bool capitalize);

// --- posting activity events ------------------------------------------------------------------

// POSTING "start" for the client, with the task id and the number of lines; notes the start time.
void LogPostingStart(const QString &target, qint64 taskId, const QString &client, int lines);
// POSTING "done" with the milliseconds since LogPostingStart.
void LogPostingDone(const QString &client, bool qbo);
// The milliseconds since LogPostingStart (0 before the first).
qint64 PostingElapsedMs();

// --- check phrases ------------------------------------------------------------------------------

// The description holds one of the firm's check phrases (so the line is no paper check). The first
// time a phrase is seen in this run it is written to the server log.
bool NotCheckByServerList(const QString &description);
// Forgets the phrases logged (tests).
void ResetLoggedCheckPhrasesForTests();

// --- text helpers -------------------------------------------------------------------------------

QString CheckNumberFromText(const QString &upper);
QString CheckNumberTail(const QString &text);
QString DigitsOnly(const QString &text);
void DropRepeatedWords(QString &text);

// The running program's version: major.minor.release.build.
QString ExeVersionText();
