#pragma once

// The rows a late write of a claim may spoil. A write of this run's claim whose answer failed
// (refused though stored, answered late, not answered) may land on its row at any time until
// ClaimLateWriteMs of the stale time after it was sent, so a let-go or a done marker made before it
// lands would not hold. Such rows are watched until then, on a thread of their own, each call
// bounded:
// - a row whose claim was let go is read every keeper's read interval (ClaimCheckMs); when it shows
//   such a write of this run, it is let go again (gets back what it held before this run's claims);
// - a row stamped done is read every renewal interval (ClaimRenewMs), in its whole table (a row
//   stamped done has left the queue); when it shows the statement done with an unfinished claim in
//   TRANSACTIONS_LOG, it gets its done marker again.
// A read that fails is tried again at the next interval; each row is read once more after its last
// write could have landed, and then until a read is answered (for at most one more stale time; the
// note stays for a later run). A row this run claims again is the claim's from then on, not the
// watch's.
//
// The rows watched are noted in <dataDir>/posting/late-writes.json, so that a later program of this
// data folder on this computer takes up those of a program that ended first (its process gone):
// it lets go of that run's claims with the record of its end, and mends the rows stamped done (a
// note no program takes up, a copied folder's, goes a week after its due time).
//
// Any run that reads a row stamped done that carries an unfinished claim instead of the done
// marker writes the done marker there (MendDoneRow).
//
// Any thread.

#include "data/claim/uClaimService.h"

#include <QString>

// The claim of this run on the row of ref was let go (or letting it go failed), the row getting back
// before; lastLateSent: when the last write of this run's claim there that was not answered in time
// was sent (ClaimTicks; 0 when none, the let-go having failed). The row is watched (see above).
void WatchLetGo(const QString &dataDir, const TTaskRowRef &ref, const QString &before, qint64 lastLateSent, qint64 staleMs);
// The row of ref was stamped done with doneText by this run: when a write of this run's claim there
// was not answered in time, or this run saw another run's claim or record there, the row is watched
// until those can no longer land.
void KeepDoneMarker(const QString &dataDir, const TTaskRowRef &ref, const QString &doneText, qint64 staleMs);
// The rows noted in dataDir by runs of this installation on this computer whose process is gone,
// watched as if this run had noted them. Quiet.
void TakeUpLateWritesOfEndedRuns(const QString &dataDir, qint64 staleMs);
// The program ends: every row watched for a let-go that shows a claim of this run gets back what it
// held, with the record of this run's end (its claims stored later are then nobody's to any run
// that read the record). Bounded by one call each; quiet.
void LetGoOfWatchedRowsAsTheProgramEnds(qint64 staleMs);
// The row of ref read stamped done (seen.Done) carrying an unfinished claim gets the done marker:
// the one this run stamped it with, or "RAZODE1|done=" and the time of its stamp. Quiet.
void MendDoneRow(const TTaskRowRef &ref, const TRowSeen &seen, int timeoutMs);
