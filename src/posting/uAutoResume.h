#pragma once

// Automatic resume: when posting stops on a passing QuickBooks error (busy, a lost connection, a
// time-out) the Processing Center explains the stop, counts down on the floating working card and
// runs Send to Cloud (Continue) again by itself, at most three times in a row (after 5, 15 and 30
// seconds); a duplicate-guard stop (EPostingResume) goes on after 1.5 seconds. The countdown is a
// program timer (250 ms) on the program clock; it never starts Continue while a modal window, the
// review, the clients window or the rules window is open, or while posting is busy.
//
// Also the working card's texts for the client in hand (CardClient, CardAccount, CardWhere) and
// the operations the review calls when it opens and closes
// (ResumeConfirmedFor, ResumeReviewDone).
//
// GUI thread.

#include <QString>

#include <exception>
#include <functional>

class TPostingSession;

// "Going on in 1 second" / "Going on in %d seconds".
QString GoingOnText(int seconds);
// The countdown's wait for a stop: 1500 ms for EPostingResume; 5000, 15000, 30000 ms for the first,
// second and third try of a transient QuickBooks error; 0 for no resume (the silent abort, an error
// that does not pass, three tries done).
int ResumeWaitMs(const std::exception_ptr &e, int triesSoFar);

// The whole chain's wait: the three waits of a transient error one after another. A posting that
// pauses for its resume is still at work for this long.
qint64 ResumeChainMs();

// True when a resume was armed (the caller ends its run quietly).
bool TryAutoResume(TPostingSession &session, const std::exception_ptr &e);
// After the review removed the statement in hand: the countdown goes on with the others.
void GoOnAfterRemove(TPostingSession &session);
// One tick of the countdown (the timer calls it every 250 ms; tests call it directly).
void ResumeTick(TPostingSession &session);
// A run the user starts: a countdown in progress stops and its busy card closes, so that it never
// starts a second run after the user's own.
void StopResumeCountdown(TPostingSession &session);
// For tests: the countdown is armed (counting or held).
bool ResumeArmed();
// For tests: switches the countdown off.
void CancelResume();

// The review asks, when it opens, whether the statement's destination account was already
// confirmed for this send (a part of a split statement, or the statement in flight of a resumed
// send); and tells when it closed.
bool ResumeConfirmedFor(TPostingSession &session, const QString &uniqueId, QString &account, bool &create);
void ResumeReviewDone(TPostingSession &session);

// Working-card texts of the client and statement in hand.
QString CardClient(TPostingSession &session);
QString CardAccount(TPostingSession &session);
QString CardWhere(TPostingSession &session);

void BeginSendWork(TPostingSession &session);
void EndSendWork(TPostingSession &session);
void EndReviewWork(TPostingSession &session);
void EndResumeWork(TPostingSession &session);

// Where the countdown reaches windows built elsewhere (set once by the wiring).
struct TAutoResumeHooks
{
    // True while the review, the clients window or the rules window is visible. Filled by the
    // wiring; unset: only modal windows hold the countdown.
    std::function<bool()> WindowHoldsResume;
};
TAutoResumeHooks &AutoResumeHooks();
