#pragma once

// One statement, one computer. Two computers can see the same statement in their queue (they carry
// one workstation number, or one copied data folder); before the first line goes out, this run
// claims the statement on the service, waits for the claim to settle and reads it back
// (TPostingGuard::MarkPostingStarted). A statement another run claimed and still posts is not
// posted here: the card names that computer and the send stops with the statement still queued;
// one no longer queued on the service is not posted either. A claim left by a run that stopped
// (killed, crashed) is taken over once this computer has seen it unchanged for the stale time,
// and the duplicate guard then looks in QuickBooks first. While the lines go out the claim keeper
// renews the claim; a claim found taken over, or not confirmed in time, stops the posting at its
// next line.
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
// Claims the current statement for this computer and starts the keeper. Held by another computer:
// the card and the stop (StopPosting raises the silent abort).
TPostingClaim ClaimStatementForPosting(TPostingSession &session, TStatementContext &context);
// At a line boundary: a claim another computer took over stops the posting (raises).
void HonourLostClaim(TPostingSession &session);

// The card's texts: the other computer as the marker names it.
QString ClaimHolderText(const TGuardMarker &holder);
QString ClaimHeldCardBody(const TGuardMarker &holder);
