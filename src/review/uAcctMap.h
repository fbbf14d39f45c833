#pragma once

// The accounts-map prefetch: for a statement whose file holds several accounts, the cloud service's
// accounts map (which account each transaction belongs to) is fetched ahead of time, as soon as the
// Processing Center knows which task the user is about to open, and the answers of the last 64
// tasks are kept in memory. The review's own fetch stores its answers here too.
//
// Threads: every routine may be called from any thread (callers use the main thread); each fetch
// runs on a short-lived thread of its own with its own HTTP client. One mutex guards the cache and
// the set of uids being fetched; the network call is made without it. Failures are silent: the uid
// stays uncached and the review fetches the map itself.

#include <QString>

#include <functional>

class QObject;

// Starts a background fetch unless the uid is empty, already cached or already being fetched, or
// the service's address or the firm key is not known. Returns at once.
void AcctMapPrefetch(const QString &uid);
// The review's own fetch of a statement's map, for when the cache does not have it: a worker thread
// with its own HTTP client (5 s to connect, 10 s for the answer, no retry). An answer holding "tx"
// is cached like a prefetched one; any non-empty answer is handed to done on the GUI thread
// (QueueOnMainThread), and dropped when guard is gone by then. False, with nothing asked, for an
// empty uid or without the service's address or firm key.
bool AcctMapFetch(const QString &uid, QObject *guard, std::function<void(const QString &answer)> done);
// True with the cached answer when the uid holds a non-empty one.
bool AcctMapGet(const QString &uid, QString &json);
// Stores an answer (ignored when either is empty); the oldest stored of more than 64 goes.
void AcctMapPut(const QString &uid, const QString &json);

// Waits for the fetches still running (the program's exit, tests).
void AcctMapJoinFetches();
// Tests: joins the fetches and empties the cache.
void ResetAcctMapForTests();
