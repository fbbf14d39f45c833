/*
 * Fetches task rows from the service over the bridge, judges from their JSON whether a statement
 * is done, and writes claim text back to a row. A table row is first turned into a reference of
 * paths, ID and key; ReadClaimRow reads through that reference, goes from the queue's filtered
 * list to the whole table when the row is missing, and folds the outcome into a TRowSeen. No
 * result is kept between calls, so what a caller knows is as old as its last read.
 */
#include "data/claim/uClaimService.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uPostingMarker.h"
#include "platform/uMemTable.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString kClaimMember = QStringLiteral("TRANSACTIONS_LOG");

} // namespace

bool TaskRowShowsDone(const QJsonObject &row)
{
    // QJsonObject looks keys up by exact case, so the members are walked to accept any casing. Any
    // stamp that is not blank counts as done, even one TaskRowDoneAt cannot read as a time.
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key().compare(QLatin1String("PARTNER_RECEIVED_FILE"), Qt::CaseInsensitive) == 0
            && !it.value().isNull() && !it.value().toVariant().toString().trimmed().isEmpty())
            return true;
    }
    return ParsePostingMarker(TaskRowLog(row)).Done;
}

QDateTime TaskRowDoneAt(const QJsonObject &row)
{
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key().compare(QLatin1String("PARTNER_RECEIVED_FILE"), Qt::CaseInsensitive) == 0 && it.value().isString())
            return QDateTime::fromString(it.value().toString().trimmed(), Qt::ISODateWithMs);
    }
    return QDateTime();
}

TTaskRowRef RowRefOf(TMemTable &task)
{
    const TField *idField = task.FindField(QStringLiteral("ID"));
    return RowRefOf(task, idField ? idField->AsLargeInt() : 0);
}

TTaskRowRef RowRefOf(TMemTable &task, qint64 id)
{
    TTaskRowRef ref;
    auto *server = dynamic_cast<TTVBridgeTable *>(&task);
    if (server && !server->Resource().isEmpty() && id > 0) {
        ref.Id = id;
        ref.ReadPath = server->LoadPath();
        // The table's read without its named filter.
        const qsizetype filter = ref.ReadPath.indexOf(QLatin1String("&filter="));
        // Cuts from the filter to the end: "/t?a=1&filter=open" gives "/t?a=1", so a parameter
        // placed after the filter would be lost as well.
        ref.AllPath = filter < 0 ? ref.ReadPath : ref.ReadPath.left(filter);
        ref.RowPath = server->RowPath(id);
        ref.Key = server->Resource().toUpper() + QLatin1Char('/') + QString::number(id);
    }
    return ref;
}

QList<QJsonObject> ReadTaskRows(const QString &readPath, int timeoutMs)
{
    const TBridgeCallOptions fresh{timeoutMs, true, true};
    const QJsonDocument doc = QJsonDocument::fromJson(BridgeRequest(QStringLiteral("GET"), readPath, QString(), fresh).toUtf8());
    // Text that does not parse gives a null document and raises here too. Taken as an empty list,
    // it would make ReadClaimRow report the task as removed.
    if (!doc.isArray())
        throw EDatabaseError("the service's answer for the tasks is not a list of rows");
    QList<QJsonObject> rows;
    for (const QJsonValue &value : doc.array())
        rows.append(value.toObject());
    return rows;
}

qint64 TaskRowId(const QJsonObject &row)
{
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key().compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
            return it.value().toVariant().toLongLong();
    }
    return 0;
}

std::optional<QJsonObject> ReadTaskRow(const TTaskRowRef &ref, int timeoutMs)
{
    for (const QJsonObject &row : ReadTaskRows(ref.ReadPath, timeoutMs)) {
        if (TaskRowId(row) == ref.Id)
            return row;
    }
    return std::nullopt;
}

QString TaskRowLog(const QJsonObject &row)
{
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key().compare(kClaimMember, Qt::CaseInsensitive) == 0)
            return it.value().toString().trimmed();
    }
    return QString();
}

void WriteTaskClaim(const QString &rowPath, const QString &marker, int timeoutMs)
{
    // A marker is sent untrimmed while TaskRowLog trims what it reads, so one with outer blanks
    // would not compare equal to its own read back.
    const QJsonObject members{{kClaimMember, marker.trimmed().isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(marker)}};
    BridgeRequest(QStringLiteral("PUT"), rowPath, QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact)),
                  TBridgeCallOptions{timeoutMs, false, true});
}

TRowSeen ReadClaimRow(const TTaskRowRef &ref, int timeoutMs)
{
    std::optional<QJsonObject> row = ReadTaskRow(ref, timeoutMs);
    TRowSeen seen;
    if (!row) {
        TTaskRowRef all = ref;
        all.ReadPath = ref.AllPath;
        row = ReadTaskRow(all, timeoutMs);
        // The two reads disagree about a task that is still open, so the row is not reported gone;
        // the caller gets an error it can retry.
        if (row && !TaskRowShowsDone(*row))
            throw EClaimNotAnswered("the queue's answer does not carry the task, which the service shows not done");
        // Two cases arrive here: the row is in neither list (Done stays false, Log empty), or the
        // whole table shows it done.
        seen.Gone = true;
        seen.Done = row.has_value();
        if (row) {
            seen.Log = TaskRowLog(*row);
            seen.DoneAt = TaskRowDoneAt(*row);
        }
        return seen;
    }
    // A row read well that leaves the member out (or holds null there) has no marker.
    seen.Log = TaskRowLog(*row);
    return seen;
}
