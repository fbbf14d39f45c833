#pragma once

// Keeps this run's claim on the statement it posts alive: while the lines go out, a thread of its
// own renews the claim on the task row every renewMs, also while the GUI thread waits for one long
// QuickBooks call. A renewal renews only a claim that still names this run: it reads the row (the
// task table's read, the row found by its ID), writes the claim with its new time as an edit of
// TRANSACTIONS_LOG alone, waits the settling time and reads the row back. A run that stops
// (killed, crashed) stops renewing, so its claim stays unchanged and another computer takes the
// statement over once it has seen it so for the stale time. The claim counts as lost when a read
// finds another claim on the row (taken over, or finished elsewhere), and when no renewal was made
// sure of for the stale time less the settling time (the service not heard from: another computer
// may be about to take the statement over): the keeper stops renewing and the posting stops at its
// next line.
//
// Start and Stop on the GUI thread; Stop waits for a renewal under way in the program's wait loop,
// so nothing the keeper writes can land after the statement's own last write. One claim at a time.

#include "data/uPostingGuard.h"

#include <QString>

// Starts keeping claimText (this run's claim, made sure of by a read back that followed the read at
// sureAt, ClaimTicks) on the row of ref; a claim kept before is let go first. Nothing when ref is
// not Valid.
void StartClaimKeeper(const TTaskRowRef &ref, const QString &claimText, qint64 sureAt, qint64 renewMs, qint64 staleMs);
// Stops renewing and waits for a renewal under way. Nothing when none is kept.
void StopClaimKeeper();
// The claim kept was lost; holder: what the row said then (not Valid when the service did not
// confirm a renewal in time, or the row was gone).
bool ClaimKeeperLost(TGuardMarker *holder = nullptr);
