#include "posting/uStatementClaim.h"

#include "data/claim/uClaimKeeper.h"
#include "data/claim/uClaimLateWrites.h"
#include "data/uDataHooks.h"
#include "data/uPostingGuard.h"
#include "data/uPostingMarker.h"
#include "data/uWorkState.h"
#include "posting/uAutoResume.h"
#include "posting/uPostingHooks.h"
#include "posting/uPostingStop.h"
#include "posting/uPostingSession.h"
#include "bridge/uMainThreadWait.h"
#include "platform/uClock.h"
#include "platform/uSystemInfo.h"

#include <QScopeGuard>

#include <algorithm>

namespace {

qint64 gStaleForTests = -1;

}   // namespace


qint64 ClaimStaleMs() { return gStaleForTests >= 0 ? gStaleForTests : ResumeChainMs(); }

void SetClaimStaleMsForTests(qint64 ms) { gStaleForTests = ms; }

QString ClaimHolderText(const TGuardMarker &holder)
{
    const QString machine = holder.Machine.trimmed().isEmpty() ? QStringLiteral("Another computer") : holder.Machine.trimmed();
    QStringList about;
    if (!holder.User.trimmed().isEmpty())
        about << holder.User.trimmed();
    if (!holder.Ws.trimmed().isEmpty())
        about << QStringLiteral("workstation ") + holder.Ws.trimmed();
    return about.isEmpty() ? machine : machine + QStringLiteral(" (") + about.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString ClaimHeldCardBody(const TGuardMarker &holder)
{
    return QStringLiteral("%1 is posting this statement to QuickBooks right now. Sending it from this computer as well "
                          "would put its lines in QuickBooks twice, so Tavrel leaves it to that computer.\r\n\r\n"
                          "The statement stays in the queue. If that computer stopped before it finished, Send to "
                          "Cloud (Continue) takes the statement over here once this computer has seen its claim "
                          "unchanged for %2 seconds, and first checks QuickBooks for the lines already in.")
        .arg(ClaimHolderText(holder))
        .arg((ClaimStaleMs() + 999) / 1000);
}

namespace {

// The claim names this computer: another program of this installation here, or one before a restart.
bool HolderNamesThisComputer(const TPostingClaim &claim)
{
    return claim.HolderSharesFolder && claim.Holder.Machine.trimmed().compare(ComputerName().trimmed(), Qt::CaseInsensitive) == 0;
}

[[noreturn]] void RefuseGoneStatement(TPostingSession &session, const TPostingClaim &claim)
{
    if (claim.GoneDone) {
        DataActivityLine(QStringLiteral("This statement was finished elsewhere: it is not sent from this computer."));
        PostingInform(session.Cards(), QStringLiteral("This statement was finished elsewhere"),
                      QStringLiteral("Nothing was sent from this computer"),
                      QStringLiteral("Tavrel's server shows this statement posted: another computer finished it after this "
                                     "computer loaded its list. Sending it from here would put its lines in QuickBooks "
                                     "twice, so Tavrel leaves it."),
                      QStringLiteral("Got it"), QStringLiteral("TVWARN"));
        StopPosting(session, QStringLiteral("Posting stopped before anything was sent: this statement was finished elsewhere."));
    }
    DataActivityLine(QStringLiteral("This statement is no longer queued on Tavrel's server: it is not sent from this computer."));
    PostingInform(session.Cards(), QStringLiteral("This statement is no longer queued here"),
                  QStringLiteral("Nothing was sent from this computer"),
                  QStringLiteral("Tavrel's server no longer holds this statement: it was removed after this computer loaded "
                                 "its list. Sending it from here could put its lines in QuickBooks twice, so Tavrel leaves it."),
                  QStringLiteral("Got it"), QStringLiteral("TVWARN"));
    StopPosting(session, QStringLiteral("Posting stopped before anything was sent: this statement is no longer queued "
                                        "on Tavrel's server."));
}

[[noreturn]] void RefuseHeldStatement(TPostingSession &session, const TPostingClaim &claim)
{
    DataActivityLine(QString());
    if (claim.State == TClaimState::Gone)
        RefuseGoneStatement(session, claim);
    const TGuardMarker &holder = claim.Holder;
    if (HolderNamesThisComputer(claim)) {
        DataActivityLine(QStringLiteral("Another copy of Tavrel on this computer is posting this statement: it is not sent from here."));
        PostingInform(session.Cards(), QStringLiteral("Another copy of Tavrel on this computer is posting this statement"),
                      QStringLiteral("Nothing was sent from here"), ClaimHeldHereCardBody(holder), QStringLiteral("Got it"),
                      QStringLiteral("TVWARN"));
        StopPosting(session, QStringLiteral("Posting stopped before anything was sent: another copy of Tavrel on this "
                                            "computer is posting this statement. It is still queued here."));
    }
    DataActivityLine(ClaimHolderText(holder) + QStringLiteral(" is posting this statement: it is not sent from this computer."));
    QString body = ClaimHeldCardBody(holder);
    if (claim.HolderSharesFolder)
        body += QStringLiteral("\r\n\r\nThat claim carries this computer's data folder: a copy of it runs on that computer. "
                               "Until the claim has stood still for that time, Tavrel cannot tell whether that copy still runs.");
    PostingInform(session.Cards(), QStringLiteral("Another computer is posting this statement"), QStringLiteral("Nothing was sent from this computer"),
               body, QStringLiteral("Got it"), QStringLiteral("TVWARN"));
    StopPosting(session, QStringLiteral("Posting stopped before anything was sent: %1 is posting this statement. It is still "
                                     "queued here.")
                          .arg(ClaimHolderText(holder)));
}

// The service did not answer the claim as it must: "Try again" returns, "Stop for now" stops.
void AskTryAgainOrStop(TPostingSession &session, const TPostingClaim &claim)
{
    DataActivityLine(QStringLiteral("Tavrel could not make sure that no other computer is posting this statement: nothing was sent."));
    if (PostingAsk(session.Cards(), QStringLiteral("Tavrel could not make sure this statement is free"),
                   QStringLiteral("Nothing was sent from this computer"), ClaimUnsureCardBody(), QStringLiteral("Try again"),
                   QStringLiteral("Stop for now"), QStringLiteral("TVWARN"), claim.Why, QStringLiteral("claim-unsure")))
        return;
    StopPosting(session, QStringLiteral("Posting stopped before anything was sent: Tavrel could not make sure that no other "
                                        "computer is posting this statement. The lines stay ticked and the statement is still "
                                        "queued."));
}

// A claim of this installation naming this computer whose program is not known to run: left by
// Tavrel here before a restart of the system (or by a copy of the folder that does not renew it).
// Nothing tells which until it has stood unchanged for the stale time.
bool MustWaitForEarlierClaim(const TPostingClaim &claim)
{
    return claim.State == TClaimState::Held && HolderNamesThisComputer(claim) && !claim.HolderLiveHere;
}

// Waits, the time left on the working card, until that claim has stood unchanged for the stale
// time (then the claim's first half takes it over) or changes (its program runs: that claim
// holds). The claim's first half as it answered last.
TPostingClaim WaitOutEarlierClaim(TPostingSession &session, TPostingGuard &guard, TPostingClaim claim, qint64 stale)
{
    const TGuardMarker waitedFor = claim.Holder;
    session.Cards().BeginWork({QStringLiteral("Waiting for an earlier claim on this statement"), QString(), CardClient(session),
                               CardAccount(session), CardWhere(session)});
    const auto end = qScopeGuard([&session] { session.Cards().EndWork(); });
    session.Cards().StepWork(ClaimWaitText(qMax<qint64>(stale - claim.HolderSeenMs, 0), claim.HolderBeforeRestart), 0, 0);
    session.Cards().ShowWorkNow();
    DataActivityLine(ClaimWaitText(qMax<qint64>(stale - claim.HolderSeenMs, 0), claim.HolderBeforeRestart));
    while (MustWaitForEarlierClaim(claim) && claim.Holder.Claimed == waitedFor.Claimed && claim.Holder.Run == waitedFor.Run) {
        const qint64 left = qMax<qint64>(stale - claim.HolderSeenMs, 0);
        session.Cards().StepWork(ClaimWaitText(left, claim.HolderBeforeRestart), 0, 0);
        session.Cards().SetStepsLiveText(ClaimWaitText(left, claim.HolderBeforeRestart));
        if (session.Run.StopRequested) {
            session.Run.StopRequested = false;
            StopPosting(session, QStringLiteral("Posting stopped by you before anything was sent. The statement is still queued."));
        }
        const qint64 ms = std::clamp<qint64>(left, 1, 1000);
        WaitForWorker([ms] { TClock::SleepMs(ms); });
        claim = guard.BeginPostingClaim(stale);
    }
    // Renewed while this computer waited: a program of this folder runs and posts it.
    if (claim.State == TClaimState::Held && claim.Holder.Inst == waitedFor.Inst && HolderNamesThisComputer(claim))
        claim.HolderLiveHere = true;
    return claim;
}

// The keeper renews the claim made sure of while the lines go out.
void KeepClaim(const TPostingClaim &claim, qint64 stale)
{
    StartClaimKeeper(claim.Row, claim.ClaimText, claim.ReadAt, ClaimRenewMs(stale), stale);
}

// A claim made ahead is taken at its statement's turn while the keeper would not have renewed it
// yet: from then on it is kept as one written as the review opened.
bool FreshAhead(const TPostingClaim &claim, qint64 stale)
{
    return claim.Pending && ClaimTicks() - claim.WrittenAt < ClaimRenewMs(stale);
}

// A claim whose write may stand on its row (its answer failed) is let go when the run ends, as a
// claim made ahead and not taken is.
void KeepToLetGo(TPostingSession &session, const TPostingClaim &claim)
{
    if (claim.MayStand && claim.Row.Valid())
        session.Run.ClaimsAhead[claim.Row.Key] = std::make_shared<TPostingClaim>(claim);
}

// The claim is the posting's now: its row is never let go, whatever the run kept for it.
void TakeForThePosting(TPostingSession &session, const TPostingClaim &claim)
{
    session.Run.ClaimsAhead.erase(claim.Row.Key);
}

// The claim made ahead for the current statement, taken out of the run's (none: nullptr).
std::shared_ptr<TPostingClaim> TakeClaimAhead(TPostingSession &session, TStatementContext &context)
{
    if (session.Run.ClaimsAhead.empty() || !context.Completed || !context.Completed->Active() || context.Completed->IsEmpty())
        return {};
    const auto at = session.Run.ClaimsAhead.find(RowRefOf(*context.Completed).Key);
    if (at == session.Run.ClaimsAhead.end())
        return {};
    std::shared_ptr<TPostingClaim> claim = std::move(at->second);
    session.Run.ClaimsAhead.erase(at);
    return claim;
}

// While the current statement's claim settles (until settledAt), the statements after it in the
// run are claimed, each once, every call ending by then: their own settling time passes meanwhile,
// so a run of quick reviews waits the settle once. A claim made ahead that the keeper would have
// renewed by now is made again. Quiet: whatever does not go as it must makes nothing, and the
// statement is claimed at its turn as it would have been.
void ClaimAheadWhileSettling(TPostingSession &session, TStatementContext &context, qint64 settledAt)
{
    if (!session.Run.NextInRun || ClaimTicks() >= settledAt)
        return;
    const qint64 stale = ClaimStaleMs();
    TPostingGuard guard(context);
    auto &ahead = session.Run.ClaimsAhead;
    qint64 longest = 0;   // the longest claim made ahead so far: one more that would outlast the settle waits
    for (const TClaimTask &task : session.Run.NextInRun()) {
        const auto at = ahead.find(task.Row.Key);
        if (at != ahead.end() && FreshAhead(*at->second, stale))
            continue;
        const qint64 start = ClaimTicks();
        if (start + longest >= settledAt)
            break;
        TPostingClaim claim = guard.BeginPostingClaimAhead(task, stale, settledAt);
        longest = qMax(longest, ClaimTicks() - start);
        // Nothing written: an earlier one of this run stays to be let go at the run's end. A write
        // whose answer failed may stand on the row: it is let go then too, never taken.
        if (!claim.Pending && !claim.MayStand)
            continue;
        ahead[task.Row.Key] = std::make_shared<TPostingClaim>(std::move(claim));
    }
}

// The claim's first half, written now.
void WriteStatementClaim(TPostingSession &session, TStatementContext &context)
{
    const qint64 stale = ClaimStaleMs();
    DataActivityLine(QStringLiteral("Making sure no other computer is posting this statement..."));
    TPostingGuard guard(context);
    TPostingClaim claim = guard.BeginPostingClaim(stale);
    for (;;) {
        if (claim.State == TClaimState::Unsure) {
            // Stopped now, a write of it that may stand is let go with the run.
            KeepToLetGo(session, claim);
            AskTryAgainOrStop(session, claim);
            claim = guard.BeginPostingClaim(stale);
            continue;
        }
        if (MustWaitForEarlierClaim(claim)) {
            claim = WaitOutEarlierClaim(session, guard, claim, stale);
            continue;
        }
        break;
    }
    if (!claim.PostHere())
        RefuseHeldStatement(session, claim);
    session.Run.Claim = std::make_shared<TPostingClaim>(claim);
}

}   // namespace

QString ClaimHeldHereCardBody(const TGuardMarker &holder)
{
    QStringList about;
    if (!holder.User.trimmed().isEmpty())
        about << holder.User.trimmed();
    if (!holder.Ws.trimmed().isEmpty())
        about << QStringLiteral("workstation ") + holder.Ws.trimmed();
    const QString who = about.isEmpty() ? QString() : QStringLiteral(" (") + about.join(QStringLiteral(", ")) + QLatin1Char(')');
    return QStringLiteral("Tavrel, started from another copy of this data folder on this computer%1, is posting this "
                          "statement to QuickBooks right now. Sending it from here as well would put its lines in "
                          "QuickBooks twice, so Tavrel leaves it to that copy.\r\n\r\nThe statement stays in the queue. If "
                          "that copy stops before it finishes, Send to Cloud (Continue) takes the statement over here once "
                          "its claim has stood unchanged for %2 seconds, and first checks QuickBooks for the lines already in.")
        .arg(who)
        .arg((ClaimStaleMs() + 999) / 1000);
}

QString ClaimUnsureCardBody()
{
    return QStringLiteral("Tavrel could not make sure that no other computer is posting this statement: Tavrel's server did "
                          "not answer as it should, also after trying again for a while. Sending it without that could put "
                          "its lines in QuickBooks twice, so nothing was sent.\r\n\r\nThe lines stay ticked and the "
                          "statement stays in the queue. Try again once the connection is back, or stop for now.");
}

QString ClaimLeaseOutCardBody()
{
    return QStringLiteral("Tavrel's server did not confirm this computer's claim on the statement in time, so another "
                          "computer may take it over now. Sending on without that could put lines in QuickBooks twice, so "
                          "Tavrel stopped before the next line.\r\n\r\nThe lines already in QuickBooks are unticked; the "
                          "rest stays ticked and the statement stays in the queue. Try again once the connection is back "
                          "(Tavrel goes on only when the claim is still this computer's), or stop for now.");
}

QString ClaimWaitText(qint64 leftMs, bool beforeRestart)
{
    const QString who = beforeRestart ? QStringLiteral("Tavrel on this computer claimed this statement before a restart.")
                                      : QStringLiteral("Another copy of Tavrel's data folder on this computer claimed this "
                                                       "statement, and Tavrel cannot see whether it still runs.");
    return who + QStringLiteral(" Tavrel goes on by itself in %1 s.").arg((leftMs + 999) / 1000);
}

void RefuseStatementHeldElsewhere(TPostingSession &session)
{
    TStatementContext context = StatementContextOf(session);
    const TPostingClaim claim = TPostingGuard(context).LookAtClaim(ClaimStaleMs());
    // One this installation left on this computer is waited for when the statement is claimed.
    if (!claim.PostHere() && !MustWaitForEarlierClaim(claim))
        RefuseHeldStatement(session, claim);
}

void BeginStatementClaim(TPostingSession &session, TStatementContext &context)
{
    if (session.Run.Claim)
        return;
    const std::shared_ptr<TPostingClaim> ahead = TakeClaimAhead(session, context);
    if (ahead && FreshAhead(*ahead, ClaimStaleMs())) {
        session.Run.Claim = ahead;
        return;
    }
    // A claim made ahead that the claim could not be made over stays the run's, to be let go when
    // it ends; one written over gives back what the row held before this run, as each claim does.
    auto keepAhead = qScopeGuard([&session, &ahead] {
        if (ahead)
            session.Run.ClaimsAhead.emplace(ahead->Row.Key, ahead);
    });
    WriteStatementClaim(session, context);
    keepAhead.dismiss();
}

void ClaimAsTheReviewOpens(TPostingSession &session)
{
    session.Run.Claim.reset();
    TStatementContext context = StatementContextOf(session);
    const qint64 stale = ClaimStaleMs();
    TPostingGuard guard(context);
    const std::shared_ptr<TPostingClaim> ahead = TakeClaimAhead(session, context);
    TPostingClaim claim;
    if (ahead && FreshAhead(*ahead, stale))
        claim = *ahead;
    else
        claim = guard.BeginPostingClaim(stale);
    // Held, gone, not made sure of, or an earlier claim of this computer to wait out: nothing is
    // kept, and the send claims the statement after the review, with its cards. A claim made ahead
    // that may still stand on the row is let go; a write of this one that may stand is let go with
    // the run.
    if (!claim.Pending) {
        if (ahead)
            guard.LetGoOfPendingClaim(*ahead, stale);
        KeepToLetGo(session, claim);
        return;
    }
    session.Run.Claim = std::make_shared<TPostingClaim>(claim);
    StartClaimKeeperToReadBack(claim.Row, claim.ClaimText, claim.ReadAt, claim.WrittenAt, ClaimRenewMs(stale), stale);
}

TPostingClaim ConfirmStatementClaim(TPostingSession &session, TStatementContext &context)
{
    const qint64 stale = ClaimStaleMs();
    if (!session.Run.Claim)
        WriteStatementClaim(session, context);
    TPostingClaim claim = *session.Run.Claim;
    TPostingGuard guard(context);
    if (claim.Pending) {
        // Read back by the keeper while the user reviewed the statement, and kept since: the first
        // line goes at once. Anything else the read back below judges, as when nobody reviewed.
        QString text;
        qint64 sureAt = 0;
        if (KeptClaimSure(&text, &sureAt) == TKeptClaim::Held) {
            session.Run.Claim.reset();
            guard.TakeClaimMadeSure(claim, text, sureAt);
            TakeForThePosting(session, claim);
            return claim;
        }
        StopClaimKeeper();
        ClaimAheadWhileSettling(session, context, claim.WrittenAt + ClaimSettleMs());
    }
    session.Run.Claim.reset();
    for (;;) {
        const TPostingClaim written = claim;
        guard.ConfirmPostingClaim(claim, stale);
        if (claim.State != TClaimState::Unsure)
            break;
        // Stopped now, the claim written is let go (once the service answers that read).
        session.Run.Claim = std::make_shared<TPostingClaim>(written);
        AskTryAgainOrStop(session, claim);
        WriteStatementClaim(session, context);
        claim = *session.Run.Claim;
        session.Run.Claim.reset();
    }
    if (!claim.PostHere())
        RefuseHeldStatement(session, claim);
    TakeForThePosting(session, claim);
    if (claim.Confirmed)
        KeepClaim(claim, stale);
    return claim;
}

namespace {

void LetGoOfStatementClaim(TPostingSession &session, bool programEnds)
{
    const std::shared_ptr<TPostingClaim> claim = std::move(session.Run.Claim);
    session.Run.Claim.reset();
    if (!claim || !(claim->Pending || claim->MayStand))
        return;
    // Kept while the review was open: nothing renews it once it is let go.
    StopClaimKeeper();
    try {
        TStatementContext context = StatementContextOf(session);
        TPostingGuard(context).LetGoOfPendingClaim(*claim, ClaimStaleMs(), programEnds);
    } catch (...) {
        LogSwallowed("uStatementClaim: the claim of a send that stopped");
    }
}

void LetGoOfClaimsAhead(TPostingSession &session, bool programEnds)
{
    std::map<QString, std::shared_ptr<TPostingClaim>> ahead;
    ahead.swap(session.Run.ClaimsAhead);
    if (ahead.empty())
        return;
    try {
        TStatementContext context = StatementContextOf(session);
        TPostingGuard guard(context);
        for (const auto &[key, claim] : ahead)
            guard.LetGoOfPendingClaim(*claim, ClaimStaleMs(), programEnds);
    } catch (...) {
        LogSwallowed("uStatementClaim: the claims made ahead of a run that ended");
    }
}

}   // namespace

void LetGoOfStatementClaim(TPostingSession &session) { LetGoOfStatementClaim(session, false); }

void LetGoOfClaimsAhead(TPostingSession &session) { LetGoOfClaimsAhead(session, false); }

void LetGoOfClaimsAsTheProgramEnds(TPostingSession &session)
{
    // Before the first record of the end is written: nothing of this run claims after it.
    NoteThisRunEnds();
    StopClaimKeeper();
    LetGoOfWatchedRowsAsTheProgramEnds(ClaimStaleMs());
    LetGoOfStatementClaim(session, true);
    LetGoOfClaimsAhead(session, true);
}

void HonourLostClaim(TPostingSession &session)
{
    TGuardMarker holder;
    const TKeptClaim kept = KeptClaimNow(&holder);
    // A claim the keeper reads back while the user reviews is judged when the first line is due.
    if (kept == TKeptClaim::None || kept == TKeptClaim::Held || kept == TKeptClaim::ReadingBack || kept == TKeptClaim::NotReadBack)
        return;
    StopClaimKeeper();
    if (kept == TKeptClaim::LeaseOut) {
        // The claim was not made sure of within its lease: another computer may take the statement
        // over now. Nothing more goes out unless the claim is this computer's own still.
        DataActivityLine(QStringLiteral("Tavrel could not make sure that no other computer is posting this statement: the rest is not sent yet."));
        if (PostingAsk(session.Cards(), QStringLiteral("Tavrel could not make sure this statement is free"),
                       QStringLiteral("The rest is not sent from this computer"), ClaimLeaseOutCardBody(), QStringLiteral("Try again"),
                       QStringLiteral("Stop for now"), QStringLiteral("TVWARN"), QString(), QStringLiteral("claim-unsure"))) {
            const qint64 stale = ClaimStaleMs();
            TStatementContext context = StatementContextOf(session);
            const TPostingClaim claim = TPostingGuard(context).MarkPostingStarted(stale);
            // Only the very claim this computer made sure of last, still on the row: no other wrote since.
            if (claim.Confirmed && claim.State == TClaimState::Ours) {
                KeepClaim(claim, stale);
                return;
            }
            // Made again over a claim this computer did not see expire: not this run's sure claim,
            // so the next send looks in QuickBooks first.
            if (claim.Row.Valid())
                ForgetOwnClaim(claim.Row.Key);
        }
        StopPosting(session, QStringLiteral("Posting stopped: Tavrel could not make sure that no other computer is posting this "
                                            "statement. The lines already in QuickBooks are unticked; the rest stays ticked and "
                                            "the statement is still queued."));
    }
    PostingInform(session.Cards(), QStringLiteral("Another computer took this statement over"), QStringLiteral("The rest is not sent from this computer"),
               QStringLiteral("%1 took this statement over while this computer was not heard from, so Tavrel stopped "
                              "sending it here: every line goes to QuickBooks once.\r\n\r\nThe lines already in "
                              "QuickBooks are unticked; the rest stays ticked and the statement is still queued.")
                   .arg(ClaimHolderText(holder)),
               QStringLiteral("Got it"), QStringLiteral("TVWARN"));
    StopPosting(session, QStringLiteral("Posting stopped: %1 took this statement over. The lines already in QuickBooks are "
                                     "unticked; the rest stays ticked and the statement is still queued.")
                          .arg(ClaimHolderText(holder)));
}
