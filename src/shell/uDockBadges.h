#pragma once

// The count of the portal statements that wait for import, for the portal item's badge on the
// dock. The statement portal's client lists them on a short-lived worker thread (through the hook
// below, which the portal fills); the portal key is read before, and the count made after, on the
// main thread, against the firm's clients table.

#include <QSet>
#include <QString>

#include <functional>
#include <vector>

class TMemTable;
class TfTavrel;

// What the count reads of one portal statement.
struct TDKMBadgeStatement
{
    QString ClientId;     // the portal client's id
    QString ImportedAt;   // empty while the statement is not imported
};

struct TDKMBadgeHooks
{
    // The portal access key; empty when none is configured. Main thread.
    std::function<QString()> DKMKey;
    // The portal's statements (tax year 0 for every year, the track "QB", the imported filter
    // "false"), asked with the key on a worker thread; raises on any failure.
    std::function<std::vector<TDKMBadgeStatement>(const QString &key, int taxYear, const QString &track,
                                                const QString &imported)>
        ListClientStatements;
};
TDKMBadgeHooks &DKMBadgeHooks();

// The portal client ids the firm's clients are linked to: every row's DKM_Client_ID, trimmed, when
// not empty. The table keeps its current row; controls are held off during the walk.
QSet<QString> LinkedPortalClients(TMemTable &clients);
// The statements not imported yet whose portal client is linked.
int CountWaitingStatements(const std::vector<TDKMBadgeStatement> &records, const QSet<QString> &linked);

// Starts the background count when the portal is on and a key is configured; returns at once. The
// worker hands its records to the main thread, which counts and sets the badge, unless the
// application terminates, the main form is gone or the clients table is closed. Any failure leaves
// the badge as it was.
void StartDKMBadgeCheck(TfTavrel *form);
// The main thread's part: the count and the badge.
void HandDKMStatements(TfTavrel *form, const std::vector<TDKMBadgeStatement> &records);
// Waits for counts still running (at the program's end).
void JoinDKMBadgeChecks();
