#pragma once

// Counts and times the cloud calls made for the screens (on the GUI thread), so that a long
// operation can tell how much of its time went to the service. Calls of background threads are not
// counted. Safe from any thread; the counts are written by the GUI thread.

#include <QString>

#include <cstdint>

// Adds one call of ms milliseconds under its key.
void NoteBridgeCall(const QString &verb, const QString &path, qint64 ms);

// The call's key: the verb and the resource of a data path (DELETE TASKS), else the first two
// segments after /v1/ (POST migrate/acquire, GET ping); the query is left out.
QString BridgeCallKey(const QString &verb, const QString &path);

void ResetBridgeCallStats();

// "2 calls, 100 ms on the screen's thread during send (GET ping x2)", plus
// "; 3 log rows queued, not waited for" while server-log rows were queued.
QString BridgeCallStatsText(const QString &suffix);

// The server log counts the rows it queued instead of sending them at once (any thread).
void NoteQueuedLogRow();
