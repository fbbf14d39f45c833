#pragma once

// The server log: the program's notable steps as rows of the cloud service's log (POST /v1/log),
// stamped with the program version, the computer, the Windows user and the activity session.
// Callers never wait for it and never see it fail.
//
// Once StartServerLog has run, rows go into an in-memory queue (at most 5000 rows) that one
// background thread, "TavrelBridgeLog", posts in order. While the service cannot be reached the
// rows are saved to a queue file per firm key in the data folder and retried after 2, 5, 15, 30, 60
// and then every 120 seconds; a restart sends them, marked as sent late. Rows the service refuses
// (4xx other than 408/429) are set aside in a "-refused.txt" file (up to 256 KiB). Before
// StartServerLog and after FlushServerLog rows are posted directly through the bridge.
//
// Threads and locks: any thread may call ServerLog. The queue lock guards the queue, the flags and
// the back-off state and is never held during an exchange; the file lock serialises the writing of
// queue files between the worker and FlushServerLog. Secrets (a Bearer credential, access_token=,
// an X-Api-Key value, the firm key itself) are taken out of the message and details before a row is
// queued or sent.

#include <QDateTime>
#include <QString>

// Writes one row: level "INFO", "WARN" or "ERROR"; category a short upper-case word. Does nothing
// while the firm key is blank. Never raises.
void ServerLog(const QString &level, const QString &category, const QString &message,
               const QString &details = QString());

// Turns queuing on and starts the worker (when a firm key is set). Does nothing once flushing began.
void StartServerLog();

// Stops queuing for good, lets the worker empty the queue for up to maxWaitMs (on the program
// clock), then saves what is left to the queue files. Later rows are posted directly.
void FlushServerLog(int maxWaitMs);

// Program end: FlushServerLog(1500), then asks the worker to end and waits up to 500 ms for it.
void StopServerLog();

// --- building blocks, also used by tests --------------------------------------------------------

// The row JSON: app, version, level, category (upper-cased), msg, details (+ "; sess=<id>"), machine, username.
QString ServerLogRowJson(const QString &level, const QString &category, const QString &message,
                         const QString &details);
// "details" moved last with "; sent late, written yyyy-mm-dd hh:nn:ss" appended; a text that is not
// a JSON object comes back unchanged.
QString MarkSentLate(const QString &json, const QDateTime &writtenAt);
// Each character but "-", ".", "_", digits and ASCII letters becomes "_"; empty gives "x".
QString LogSafePart(const QString &text);
// The queue file of a firm key: <folder>Tavrel-LogQueue-<user>-<computer>-<8 hex of SHA-1><suffix>,
// the folder being the bridge's data folder, else the local application-data folder's Tavrel/.
QString LogQueueFileName(const QString &key, const QString &suffix);

// Tests: the queue's state, read under the queue lock.
struct TServerLogState
{
    int Queued = 0;
    bool InFlight = false;
    bool Queuing = false;
    bool Flushing = false;
    bool WorkerRunning = false;
    qint64 NextAttempt = 0;   // TClock ticks; 0 = at once
    int BackoffStep = 0;
    int Dropped = 0;
    int Passes = 0;           // rows the worker has finished with (sent, refused or failed)
    int KnownFiles = 0;
};
TServerLogState ServerLogStateForTests();
// Wakes the worker (a test that moved the clock on).
void WakeServerLogForTests();
// Tests: stops the worker and forgets the queue (the files stay), as a new process would start.
void ResetServerLogForTests();
