#pragma once

// The posting marker and the statement-row pieces of the duplicate guard that the data layer shares
// with posting.
//
// The posting marker is one line of text that says when, by whom, on which machine and workstation
// and with which program version the posting of a statement started, and, once finished, when it was
// done:
//   RAZODE1|started=2024-03-05T14:22:01|user=anna|machine=desk-3|ws=2|ver=2.26.12.100|done=…
// It is written into the task's TRANSACTIONS_LOG on the service and into a marker file in the data
// folder when a posting starts; posting appends the done time; the duplicate guard reads it back.
//
// The marker is also the claim of one run of the program on the statement: one computer posts a
// statement at a time. A claim names the installation and the run (a fresh id each start of the
// program) that hold it, and the time that run's clock read when it last said so (UTC), after the
// items above:
//   …|ver=2.26.12.100|inst=5f0c…|run=9b1e…|claimed=2024-03-05T13:22:41.250Z
// The run that posts renews the claim while it works, so its text changes; a claim this computer
// has seen unchanged for the stale time, by its own monotonic clock, was left by a run that
// stopped and is taken over. The claimed time is never compared with this computer's clock: two
// computers' clocks may be minutes apart. Markers written before claims existed have neither item
// and are another run's.
//
// A run whose program ends lets go of its claims with a record of that end: what the row held
// before its claims, with the item "ended=<installation>/<run>" after it (or "RAZODE1|ended=…" alone
// over a row that held nothing, which reads as no marker). A claim of that run seen after the
// record (a write of it the service stored late) belongs to no program that still runs.
//
// All functions here are pure and thread-safe.

#include "platform/uCurrency.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// What a marker says. Started is invalid (the "zero" time) when the marker has none that reads.
struct TGuardMarker
{
    bool Valid = false;
    bool Done = false;
    QDateTime Started;
    QString User;
    QString Machine;
    QString Ws;
    QString Ver;
    QString Inst;        // the installation that claims the posting; empty in older markers
    QString Run;         // the run of that installation that claims it; empty in older markers
    QDateTime Claimed;   // UTC, by the claiming run's clock: when the claim was made or last renewed
    QString Ended;       // "<installation>/<run>" of a run whose program recorded its end here; empty when none
};

// What a computer finds when it wants to post a statement.
enum class TClaimState {
    Free,    // no marker, or a finished one: a new posting
    Ours,    // this run's own claim, which it made sure of (a resume here)
    Stale,   // another run's claim, seen unchanged here for the stale time: taken over
    Held,    // another run claimed it and is still posting (or not seen long enough to tell)
    Gone,    // the statement is no longer queued on the service: finished or removed elsewhere
    Unsure,  // the service did not answer the claim as it must: nothing is posted (never judged from a marker)
};

// One statement row as the guard compares it with QuickBooks.
struct TGuardRow
{
    int RecNo = 0;            // record number of the statement row
    QDateTime Date;           // the row's date
    QString DateText;         // the row's date as shown
    QString Desc;             // the description after NormaliseGuardMemo
    Currency Amount;          // negative for "(DB)" rows
    bool Ticked = false;      // ticked for sending
};

// The marker of a posting that starts at started. Every value is trimmed and has "|" turned into "/"
// and "=" into "-", so no value can break the format.
QString MakePostingMarker(const QString &user, const QString &machine, const QString &ws,
                          const QString &ver, const QDateTime &started);
// The same with the claim items (left out while inst is empty).
QString MakePostingMarker(const QString &user, const QString &machine, const QString &ws,
                          const QString &ver, const QDateTime &started, const QString &inst,
                          const QString &run, const QDateTime &claimedUtc);
// What the row of a claim let go as the run run of inst ends gets: before (what it held before that
// run's claims), trimmed, with the record of the end; before alone when it is a text that is no
// marker (nothing of it is lost).
QString RecordRunEnded(const QString &before, const QString &inst, const QString &run);
// The "<installation>/<run>" an ended record names for the claim's installation and run.
QString RunEndedName(const QString &inst, const QString &run);
// Whether the marker is a claim of the run run of the installation inst.
bool ClaimOfRun(const TGuardMarker &marker, const QString &inst, const QString &run);
// Who holds the posting of a statement whose task carries this marker, seen by the run run of the
// installation inst, which wrote this very text itself within the write limit (or made sure of it)
// when ownInTime, and has seen this very marker text unchanged for seenUnchangedMs by its monotonic
// clock (0 when new to it). Another run of this installation (a copied data folder, an earlier
// start) is another claimant, but for an earlier run on this computer whose program has ended and
// that last wrote this very text (earlierRunEnded): that claim is left by no one and taken over at
// once.
TClaimState JudgeClaim(const TGuardMarker &marker, const QString &inst, const QString &run, bool ownInTime,
                       bool earlierRunEnded, qint64 seenUnchangedMs, qint64 staleMs);
// The marker with its done time: a text that is no marker becomes "RAZODE1|done=…"; a marker that
// is already done comes back trimmed and unchanged.
QString AppendPostingDone(const QString &marker, const QDateTime &done);
// Reads a marker; a text that does not begin with "RAZODE1|" (any letter case) is not Valid.
TGuardMarker ParsePostingMarker(const QString &text);

// The description of a statement line as the guard and the data module compare it: the first
// "(DB) " is removed (letter case ignored) and makes a positive amount negative; the first "(CR) "
// is removed; every "***" becomes one blank.
QString NormaliseGuardMemo(const QString &memo, Currency &amount);

// Reads a row or marker date: "m/d/yyyy" or "m/d/yy" (two-digit years from 2000), or
// "yyyy-mm-dd" with an optional "Thh:nn:ss". False for anything else or a date that does not exist.
bool ParseGuardDate(const QString &text, QDateTime &date);

// Replaces the file at path with lines (UTF-8 with a byte-order mark, one line each) or leaves it
// as it was: written to a temporary file, flushed and moved over it. False, with the reason in
// *error, when anything failed.
[[nodiscard]] bool AtomicWriteText(const QString &path, const QStringList &lines, QString *error = nullptr);
