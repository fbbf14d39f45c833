#pragma once

// Keeps this run's claim on the statement it posts alive: while the lines go out, a thread of its
// own renews the claim on the task row every renewMs, also while the GUI thread waits for one long
// QuickBooks call, and between two renewals reads the row every few seconds (ClaimCheckMs). A
// renewal renews only a claim that still names this run: it reads the row (the task table's read,
// the row found by its ID), writes the claim with its new time as an edit of TRANSACTIONS_LOG
// alone, waits the settling time and reads the row back. A run that stops (killed, crashed) stops
// renewing, so its claim stays unchanged and another computer takes the statement over once it has
// seen it so for the stale time. The claim counts as lost when a read finds another run's claim on
// the row (taken over, or finished elsewhere) or no row.
//
// The lease is the posting's own: whatever the keeper's thread does (a call held by a proxy, a
// service that does not answer), the posting sends a line only while the claim was made sure of
// (written and read back, or renewed and read back) less than ClaimLeaseMs of the stale time ago,
// by this computer's monotonic clock. Every call of the keeper is bounded (ClaimCallTimeoutMs).
//
// Start and Stop on the GUI thread. Stop never waits for a call under way: the keeper's thread is
// let go, and writes nothing once it is stopped (a write it sent before may still land: each is
// noted as this run's write not answered in time until its answer came, so no run takes it for a
// live claim of this run, and a statement finished since shows done on its row). One claim at a
// time.

#include "data/claim/uClaimService.h"
#include "data/uPostingMarker.h"

#include <QString>

// Starts keeping claimText (this run's claim, made sure of by a read back that followed the read at
// sureAt, ClaimTicks) on the row of ref; a claim kept before is let go first. Nothing when ref is
// not Valid.
void StartClaimKeeper(const TTaskRowRef &ref, const QString &claimText, qint64 sureAt, qint64 renewMs, qint64 staleMs);
// Starts keeping claimText, written (its read at readAt, its answer at writtenAt, ClaimTicks) and not
// read back yet, while this computer does something else (the user reviews the statement): once the
// settling time since writtenAt has passed the keeper reads the row back; this very text there makes
// the claim sure as of readAt, and the keeper keeps it from then on as StartClaimKeeper does. Any
// other text, or no row, ends the keeping with the claim NotReadBack: the claim's own read back on
// the GUI thread judges the row then. A read back that fails is tried again at the keeper's reads
// while the claim is younger than renewMs, then it is NotReadBack too.
void StartClaimKeeperToReadBack(const TTaskRowRef &ref, const QString &claimText, qint64 readAt, qint64 writtenAt,
                                qint64 renewMs, qint64 staleMs);
// Stops renewing; a call under way is not waited for. Nothing when none is kept.
void StopClaimKeeper();

// The claim kept, at a line boundary.
enum class TKeptClaim {
    None,       // no claim is kept
    Held,       // made sure of within the lease: the next line may go
    Lost,       // a read found another run's claim (holder), or no row
    LeaseOut,   // not made sure of within the lease: this computer cannot be sure of it any more
    ReadingBack,   // written and not read back yet (StartClaimKeeperToReadBack)
    NotReadBack,   // the keeper's read back did not find it: not sure, not lost either
};
TKeptClaim KeptClaimNow(TGuardMarker *holder = nullptr);
// The same; when Held, also the claim's text as last made sure of (renewals change it) and the read
// before that, by ClaimTicks.
TKeptClaim KeptClaimSure(QString *text, qint64 *sureAt);
// For tests: the claim kept was lost or its lease ran out; holder: what the row said then (not
// Valid when the lease ran out or the row was gone).
bool ClaimKeeperLost(TGuardMarker *holder = nullptr);
