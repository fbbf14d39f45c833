#pragma once

// Kept lines: when a send stops, the lines of the statement in hand are kept as they are (edits and
// ticks included), and the next load of that statement uses them instead of a fresh read, as long
// as the service's transactions table is the same one (same size and SHA-256); a statement read
// again since the stop gets its fresh lines. Kept lines of statements that left the queue are
// forgotten when Continue starts. Everything here is best effort: failures are logged, never raised.
// GUI thread.

#include <QByteArray>
#include <QString>

#include <map>

class TfDashboard;

struct TKeptStatement
{
    QByteArray Lines;        // the lines table in the in-memory table's own stream format
    qint64 BlobSize = 0;     // the service's transactions table the lines came from
    QByteArray BlobSha256;
};

// FSnapStreams and FSnapBlob of the Processing Center, unique id → kept lines.
std::map<QString, TKeptStatement> &KeptStatements();
// SHA-256 of the transactions table the loaded lines came from (goes with FLinesUID).
QByteArray &LoadedLinesSha256();

// Loads the lines of the current read statement from its transactions table, or its kept lines
// (the Processing Center's LoadStatementLines).
void LoadStatementLines(TfDashboard &dash, const QByteArray &table);
// Keeps the current lines of FLinesUID (called when a send stops).
void KeepLinesAtStop(TfDashboard &dash);
// Forgets kept lines of statements no longer among the read statements; nothing when listing fails.
void DropStaleSnapshots(TfDashboard &dash);
