#pragma once

// The send queue as the send window writes it: the unique id of a queued statement, the account
// name read from the file name, the kind summary of the list, the rows Continue queues, queueing an
// earlier file again (RequeueTask), and the already-sent check over the queue rows. No user
// interface; the GUI thread (the queue views are server tables).

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TMemTable;
class TTVBridgeTable;

// 20 characters of 0-9, a-z, A-Z from the system's random source.
QString RandomTail();
// "dd-mm-yy--hh-mm-ss-zzz--USER--REGID--ID--tail": the user name's ASCII letters upper-cased.
QString MakeUniqueId(const QDateTime &now, const QString &userName, const QString &registrationId,
                     const QString &tail);
// A new id for now and this computer's user whose tail is none of the tails already taken (the ids of
// the queue rows, and the ids made before in this run of the caller).
QString NewUniqueId(const QString &registrationId, const QSet<QString> &takenTails);
// The tail of an id (after its last "--ID--"); empty when it has none.
QString TailOf(const QString &uniqueId);
// Every tail among the view's UNIQUE_ID values (all loaded rows).
QSet<QString> QueuedTails(TMemTable &view);

// The firm's registration id (the data module's identification row); empty when it is not open.
QString FirmRegistrationId();
// The queue view the already-sent checks and the id tails read: the unfiltered one when it is open,
// else this workstation's; null when neither is open.
TTVBridgeTable *AllQueueRows();

// The file name without its extension, cut before its last "^" when it has one.
QString AccountNameFromFile(const QString &path);

// One send-queue row that Continue writes.
struct TQueueRow
{
    QString RegistrationId;
    qint64 ClientId = 0;
    QString File;
    QString UniqueId;
    QString Workstation;
    bool CreditCard = false;
};

// Appends and posts one row (Sent false); a failure cancels the pending insert and raises on.
void PostQueueRow(TMemTable &queue, const TQueueRow &row);

// Queues the file of an earlier queue row again (a second read). False when the view is not open,
// the id is not among its rows (after one reload), or the file is gone; a failed post raises with
// newUniqueId empty.
bool RequeueQueueRow(TTVBridgeTable &allRows, TMemTable &queue, const QString &uniqueId,
                 const QString &registrationId, const QString &workstation, QString &newUniqueId, QString &file);

// --- the already-sent check ------------------------------------------------------------------------

// A file counts as changed after it was queued when saved more than this after the queue time.
constexpr qint64 ChangedAfterQueueSeconds = 120;

struct TSentHit
{
    bool Found = false;
    bool Sent = false;
    QDateTime When;
};

// The hits of the listed files (same order as files) among the queue view's loaded rows of the client:
// the queue time is the date at the start of UNIQUE_ID, else DATE_TIME; a row is skipped when the
// file was saved more than 120 s after it; a sent row's date is the later of queue time and DATE_TIME;
// the latest row wins. exempt (the file being sent again) never hits. lastWrite answers a file's
// last-write time (invalid when it cannot be read).
std::vector<TSentHit> FindAlreadySent(TMemTable &view, qint64 clientId, const QStringList &files,
                                      const QString &exempt,
                                      const std::function<QDateTime(const QString &)> &lastWrite);
