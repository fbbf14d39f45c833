#pragma once

// One statement, one computer. Two computers can see the same statement in their queue (they carry
// one workstation number, or one copied data folder); before the first line goes out, this run
// claims the statement on the service, waits for the claim to settle and reads it back
// (TPostingGuard's two halves: the claim is written before the work that comes before the first line
// and read back after it, so the settling time passes meanwhile). A statement another run claimed
// and still posts is not posted here: the card names that computer (or the other copy of Tavrel on
// this computer) and the send stops with the statement still queued; one no longer queued on the
// service is not posted either. A claim left by a run that stopped (killed, crashed) is taken over
// once this computer has seen it unchanged for the stale time, at once when it was this
// installation's earlier run on this computer, and the duplicate guard then looks in QuickBooks
// first. A claim this computer cannot make sure of (the service does not answer as it must) sends
// nothing: the card offers "Try again", and the lines stay ticked. While the lines go out the claim
// keeper renews the claim; a claim found taken over, or not made sure of within its lease (by this
// computer's own clock, whatever the keeper does), stops the posting before its next line.
//
// GUI thread.

#include <QString>

class TPostingSession;
struct TGuardMarker;
struct TPostingClaim;
struct TStatementContext;

// How long another computer's claim holds without being renewed: the automatic resume's whole chain
// of waits, through which a posting computer is still at its statement between two tries.
qint64 ClaimStaleMs();
// For tests: the stale time (a negative value puts the automatic resume's back).
void SetClaimStaleMsForTests(qint64 ms);

// Before the review of the current statement opens: one another computer is posting now is not
// opened here; the card and the stop (raises).
void RefuseStatementHeldElsewhere(TPostingSession &session);
// As the review of the current statement opens: the first half of the claim, and the keeper reads
// it back once its settling time has passed and keeps it renewed while the user reviews, so that at
// the accept the first line goes at once. Quiet: a claim held elsewhere, gone, not made sure of or
// to be waited for is not kept, and the send makes it after the review with the cards below.
// However the review is left, the send loop's end of the statement lets the claim go
// (LetGoOfStatementClaim).
void ClaimAsTheReviewOpens(TPostingSession &session);
// The first half of the claim on the current statement, before the work that comes before its first
// line, unless it was begun already (as the review opened): the claim written, kept in the session
// for the second half. Held by another computer, gone,
// or not made sure of: the card and the stop (StopPosting raises the silent abort). A claim this
// installation's earlier run left on this computer that cannot be told from another's waits here,
// the time shown, and goes on by itself.
void BeginStatementClaim(TPostingSession &session, TStatementContext &context);
// The second half, just before the first line: the claim begun for this statement (begun now when
// none was) read back once its settling time has passed, and the keeper started; one the keeper read
// back while the user reviewed and keeps is taken as it stands, with no wait. One the keeper did not
// find, lost or let run out of its lease while the review was open is read back here (and made
// again when it is older than a renewal), so the cards are the same as without a review. Held, gone or not
// made sure of: the card and the stop.
TPostingClaim ConfirmStatementClaim(TPostingSession &session, TStatementContext &context);
// The statement's send ends: a claim begun and never taken for the posting (the send stopped before
// its first line, the review left) is let go, its keeper stopped first, so no other computer waits
// for it. Never raises.
void LetGoOfStatementClaim(TPostingSession &session);
// The run ends, however: the claims made ahead for its statements and not taken, and every claim
// whose write's answer failed and that was not taken for a posting since, are let go. Never raises.
void LetGoOfClaimsAhead(TPostingSession &session);
// The program ends with the send's statement kept pending: the statement's claim and the run's
// claims are let go as above, and every row of this program watched for a late write that shows a
// claim of it now, each with the record of this program's end, so that a claim of it the service
// stores later is nobody's to a computer that read the record. Never raises.
void LetGoOfClaimsAsTheProgramEnds(TPostingSession &session);
// At a line boundary: a claim another computer took over stops the posting (raises); one not made
// sure of within its lease stops it too, unless "Try again" finds it still this computer's own.
void HonourLostClaim(TPostingSession &session);

// The card's texts: the other computer as the marker names it.
QString ClaimHolderText(const TGuardMarker &holder);
QString ClaimHeldCardBody(const TGuardMarker &holder);
// The same for a claim of another copy of Tavrel on this computer.
QString ClaimHeldHereCardBody(const TGuardMarker &holder);
// The card of a claim the service did not let this computer make sure of ("Try again").
QString ClaimUnsureCardBody();
// The same between two lines: the claim not made sure of within its lease.
QString ClaimLeaseOutCardBody();
// The working card's line while an earlier claim of this computer stands: the time left; that claim
// made before a restart of the system, or by another copy of this data folder here.
QString ClaimWaitText(qint64 leftMs, bool beforeRestart);
