#pragma once

// Keeps this computer's claim on the statement it posts alive: while the lines go out, a thread of
// its own renews the claim's time on the task row every renewMs (a read of the row, then an edit
// of its TRANSACTIONS_LOG alone), also while the GUI thread waits for one long QuickBooks call. A
// computer that stops (killed, crashed) stops renewing, so its claim goes stale and another
// computer takes the statement over. When the read finds the claim is no longer this computer's
// (taken over, or finished elsewhere), the keeper stops renewing and the claim counts as lost: the
// posting stops at its next line.
//
// Start and Stop on the GUI thread; Stop waits for a renewal under way in the program's wait loop,
// so nothing the keeper writes can land after the statement's own last write. One claim at a time.

#include "data/uPostingMarker.h"

#include <QString>

// Starts keeping claim (this computer's, as written) on the row at rowPath; a claim kept before is
// let go first. Nothing when rowPath is empty.
void StartClaimKeeper(const QString &rowPath, const TGuardMarker &claim, qint64 renewMs);
// Stops renewing and waits for a renewal under way. Nothing when none is kept.
void StopClaimKeeper();
// The claim kept was found to be another computer's; holder: what the row said then.
bool ClaimKeeperLost(TGuardMarker *holder = nullptr);
