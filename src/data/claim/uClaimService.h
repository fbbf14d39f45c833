#pragma once

// The claim's calls to the service: the fresh read of one task row, the write of the claim, and
// what a read says of the claim. Every call is bounded (timeoutMs, ClaimCallTimeoutMs of the stale
// time) and goes on the claim's own channel, so it never queues behind another call of the
// program; a read asks for an answer no cache kept. The service's interface gives the task read no
// member a fresh value could ride on, so the freshness rests on the no-cache headers, on the second
// read that confirms what the first found, and on the keeper's reads while the lines go out.
//
// Any thread.

#include "platform/uMemTable.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>


// Where one task row is read and written: the task table's own read (its resource through its
// named filter), the row's ID within it, and the row's write path.
struct TTaskRowRef
{
    QString ReadPath;
    QString AllPath;   // the whole table's read (no filter)
    QString RowPath;
    qint64 Id = 0;
    QString Key;   // the row's name in this run's sightings: resource and ID

    bool Valid() const { return Id > 0 && !ReadPath.isEmpty(); }
};

// The row reference of the current row of task (not Valid when the table is no server table or
// the row has no ID yet).
TTaskRowRef RowRefOf(TMemTable &task);
// The same for the row of id in task's table, wherever its cursor is.
TTaskRowRef RowRefOf(TMemTable &task, qint64 id);

// The task row of ref as the service holds it now: the table's read, the row found by its ID;
// nullopt when the answer does not carry it. Raises the bridge error, or EDatabaseError when the
// answer is no list of rows.
std::optional<QJsonObject> ReadTaskRow(const TTaskRowRef &ref, int timeoutMs);
// Every task row of the read at readPath as the service holds it now (one fresh read). Raises as
// ReadTaskRow.
QList<QJsonObject> ReadTaskRows(const QString &readPath, int timeoutMs);
// The ID of a task row from the service (0 when it has none).
qint64 TaskRowId(const QJsonObject &row);
// The TRANSACTIONS_LOG of a task row from the service, trimmed: empty when the row leaves the
// member out or holds null there (a service may leave null members out of its rows).
QString TaskRowLog(const QJsonObject &row);
// Whether a task row from the service shows the statement done (PARTNER_RECEIVED_FILE stamped, or
// a done marker).
bool TaskRowShowsDone(const QJsonObject &row);
// When a task row from the service was stamped done (PARTNER_RECEIVED_FILE), as this computer's
// time; invalid when it was not, or the stamp does not read as a time.
QDateTime TaskRowDoneAt(const QJsonObject &row);
// Writes the claim to the task at rowPath: an edit of TRANSACTIONS_LOG alone, so nothing else of
// the row is written from this computer's copy; an empty marker clears the member (JSON null, as
// the task table writes a cleared value). Raises the bridge error.
void WriteTaskClaim(const QString &rowPath, const QString &marker, int timeoutMs);

// The claim's answer that is not the service's: a read or a write to try again.
class EClaimNotAnswered : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// What a fresh read of the claim found: the row's claim text, or that the statement is gone.
struct TRowSeen
{
    QString Log;         // also of a row Gone that shows it done
    bool Gone = false;
    bool Done = false;   // Gone: the row shows it done
    QDateTime DoneAt;    // Done: when it was stamped (invalid when the stamp does not read)
};

// The row of ref as the service holds it now. A queue that does not carry it is looked at in the
// whole table: gone only on what the service shows (done there, or removed). Raises
// EClaimNotAnswered (or the bridge's error) on anything that is not the service's answer.
TRowSeen ReadClaimRow(const TTaskRowRef &ref, int timeoutMs);
