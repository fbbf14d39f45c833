/*
 * Loads a statement's lines either from the service's table or from a copy kept in memory, and
 * makes that copy when a send stops. Each load records the statement's id and the size and hash of
 * its source table; the stop stores size and hash beside the serialised lines under that id, and
 * the next load compares them with the table it is given. A stop therefore depends on the load
 * before it. The kept map and the loaded hash are statics of the process, so kept lines do not
 * outlive it.
 */
#include "uKeptLines.h"

#include "uDashboard.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uStatementTable.h"
#include "data/uTableFields.h"
#include "data/uWorkState.h"
#include "platform/uMemTable.h"
#include "platform/uTableStream.h"
#include "quickbooks/uQBDTiming.h"

#include <QCryptographicHash>
#include <QSet>

namespace {

// An empty result switches keeping off for the statement: the load skips the lookup and the stop
// returns early.
QString CurrentUid(TMemTable &completed)
{
    try {
        return completed.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
    } catch (const std::exception &e) {
        qWarning("kept lines: no unique id on the read statement: %s", e.what());
        return {};
    }
}

// True from version 2 up; a missing, null or unreadable version counts as not advanced.
bool ReadAdvanced(TMemTable &completed)
{
    const TField *version = completed.FindField(QStringLiteral("VERSION"));
    if (!version || version->IsNull())
        return false;
    const std::optional<std::int32_t> read = version->TryAsInteger();
    if (!read)
        qWarning("kept lines: the statement's reading version is unreadable: %s", qPrintable(version->AsString()));
    return read.value_or(0) > 1;
}

void LoadInto(TfDashboard &dash, const QByteArray &bytes, bool keepTicks)
{
    TStatementContext context = StatementContextOf(dash.Posting);
    LoadTransactionsFromBytes(context, bytes, keepTicks);
}

} // namespace

std::map<QString, TKeptStatement> &KeptStatements()
{
    static std::map<QString, TKeptStatement> kept;
    return kept;
}

QByteArray &LoadedLinesSha256()
{
    static QByteArray sha;
    return sha;
}

void LoadStatementLines(TfDashboard &dash, const QByteArray &table)
{
    TMemTable &completed = *dash.Data()->Table_Completed;
    const QString uid = CurrentUid(completed);
    dash.Posting.Statement.AdvancedRead = ReadAdvanced(completed);
    const QByteArray sha = QCryptographicHash::hash(table, QCryptographicHash::Sha256);
    auto &kept = KeptStatements();
    const auto it = uid.isEmpty() ? kept.end() : kept.find(uid);
    if (it != kept.end()) {
        if (it->second.BlobSize == table.size() && it->second.BlobSha256 == sha) {
            // The kept stream goes through the same loader as a fresh table, but with keepTicks
            // true, where the fresh load below passes false.
            LoadInto(dash, it->second.Lines, true);
            // Recorded after the load has returned, so a load that throws does not put the new id
            // on the old lines.
            dash.FLinesUID = uid;
            dash.FLinesBlobSize = table.size();
            dash.FLinesKept = true;
            LoadedLinesSha256() = sha;
            QBDTimeNote(QStringLiteral("StopSnapshot: lines restored as they were when the send stopped, uid=") + uid);
            return;
        }
        kept.erase(it);
        ServerLog(QStringLiteral("INFO"), QStringLiteral("POSTING"),
                  QStringLiteral("statement read again since a stop: its kept lines are dropped, the new read is used"), uid);
    }
    LoadInto(dash, table, false);
    dash.FLinesUID = uid;
    dash.FLinesBlobSize = table.size();
    dash.FLinesKept = false;
    LoadedLinesSha256() = sha;
}

void KeepLinesAtStop(TfDashboard &dash)
{
    try {
        TMemTable &lines = *dash.Data()->Table_Client_Transactions;
        if (dash.FLinesUID.isEmpty() || !lines.Active() || lines.IsEmpty())
            return;
        // A row still being edited is posted first, so that its changes are in the stream.
        if (lines.State() != dsBrowse)
            lines.Post();
        TKeptStatement keep;
        keep.Lines = WriteTableStream(TableStreamFromTable(lines));
        // Size and hash describe the service's table seen at the load, not keep.Lines. A statement
        // that was restored and stops again therefore still matches that same table.
        keep.BlobSize = dash.FLinesBlobSize;
        keep.BlobSha256 = LoadedLinesSha256();
        KeptStatements()[dash.FLinesUID] = keep;
        ServerLog(QStringLiteral("INFO"), QStringLiteral("POSTING"),
                  QStringLiteral("stop: the lines are kept as they are now (%1 rows, edits and ticks), the next send of this "
                                 "statement uses them")
                      .arg(lines.RecordCount()),
                  dash.FLinesUID);
    } catch (const std::exception &e) {
        qWarning("kept lines: the lines were not kept at the stop: %s", e.what());
    }
}

void DropStaleSnapshots(TfDashboard &dash)
{
    auto &kept = KeptStatements();
    if (kept.empty())
        return;
    QSet<QString> present;
    try {
        TMemTable cursor;
        // The scan moves a cursor of its own, so the current record of Table_Completed stays where
        // it is.
        cursor.CloneCursor(*dash.Data()->Table_Completed, true);
        const TField &uniqueId = TTaskFields(cursor).UniqueId;
        // Trimmed as in CurrentUid, because the map's keys were made that way.
        for (cursor.First(); !cursor.Eof(); cursor.Next())
            present.insert(uniqueId.AsString().trimmed());
    } catch (const std::exception &e) {
        qWarning("kept lines: the read statements could not be listed, nothing is forgotten: %s", e.what());
        // Leaving before the erase loop matters: a half-filled set would make statements that are
        // still present look gone.
        return;
    }
    for (auto it = kept.begin(); it != kept.end();) {
        if (present.contains(it->first))
            ++it;
        else
            it = kept.erase(it);
    }
}
