#pragma once

// A statement stamped done keeps its done marker. A write of this run's claim on its row whose
// answer failed (a claim written ahead, a renewal under way when the keeper was stopped) may land
// after the stamp and put an unfinished claim where the done marker was. Nothing posts twice on
// that (the row's PARTNER_RECEIVED_FILE shows the statement done), but the record of how it was
// finished would be lost; so once every such write has passed the time it could land in
// (ClaimLateWriteMs of the stale time since it was sent), the row is read once and, when it shows
// the statement done with a claim of this run in TRANSACTIONS_LOG, the done marker is written
// again (as an edit of that member alone).
//
// The checks run on a thread of their own, one at a time, each call bounded. The program's end ends
// the thread (within one call's bound): a check not due by then is not made.
//
// Any thread.

#include "data/claim/uClaimService.h"

#include <QString>

// The row of ref was stamped done with doneText by this run of the installation inst: when a write
// of this run's claim there was not answered in time, the row is checked once it can no longer land.
void KeepDoneMarker(const TTaskRowRef &ref, const QString &doneText, const QString &inst, qint64 staleMs);
