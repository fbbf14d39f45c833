#include "posting/uStatementClaim.h"

#include "data/uClaimKeeper.h"
#include "data/uDataHooks.h"
#include "data/uPostingGuard.h"
#include "data/uPostingMarker.h"
#include "data/uWorkState.h"
#include "posting/uAutoResume.h"
#include "posting/uPostingHooks.h"
#include "posting/uPostingStop.h"
#include "posting/uPostingSession.h"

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

[[noreturn]] void RefuseHeldStatement(TPostingSession &session, const TPostingClaim &claim)
{
    DataActivityLine(QString());
    if (claim.State == TClaimState::Gone) {
        DataActivityLine(QStringLiteral("This statement is no longer queued on Tavrel's server: it is not sent from this computer."));
        PostingInform(session.Cards(), QStringLiteral("This statement was finished elsewhere"),
                      QStringLiteral("Nothing was sent from this computer"),
                      QStringLiteral("Tavrel's server no longer holds this statement in the queue: another computer "
                                     "posted or removed it after this computer loaded its list. Sending it from here "
                                     "would put its lines in QuickBooks twice, so Tavrel leaves it."),
                      QStringLiteral("Got it"), QStringLiteral("TVWARN"));
        StopPosting(session, QStringLiteral("Posting stopped before anything was sent: this statement is no longer queued "
                                            "on Tavrel's server."));
    }
    if (claim.OwnSlowClaim) {
        DataActivityLine(QStringLiteral("This computer's claim on the statement reached Tavrel's server too slowly to be sure of: it is not sent yet."));
        PostingInform(session.Cards(), QStringLiteral("Tavrel's server was too slow to be sure"),
                      QStringLiteral("Nothing was sent from this computer"),
                      QStringLiteral("This computer's claim on the statement took too long to reach Tavrel's server, so "
                                     "another computer may have claimed it meanwhile. Tavrel sends nothing until that "
                                     "is sure.\r\n\r\nThe statement stays in the queue. Send to Cloud (Continue) takes "
                                     "it up here once the claim has stood unchanged for %1 seconds, and first checks "
                                     "QuickBooks for the lines already in.")
                          .arg((ClaimStaleMs() + 999) / 1000),
                      QStringLiteral("Got it"), QStringLiteral("TVWARN"));
        StopPosting(session, QStringLiteral("Posting stopped before anything was sent: Tavrel's server was too slow to be "
                                            "sure of this computer's claim. It is still queued here."));
    }
    const TGuardMarker &holder = claim.Holder;
    DataActivityLine(ClaimHolderText(holder) + QStringLiteral(" is posting this statement: it is not sent from this computer."));
    QString body = ClaimHeldCardBody(holder);
    if (claim.HolderSharesFolder)
        body += QStringLiteral("\r\n\r\nThat claim carries this computer's data folder: Tavrel started here before (and "
                               "perhaps ended without finishing), or a copy of this data folder runs on another computer. "
                               "Until the claim has stood still for that time, Tavrel cannot tell the two apart.");
    PostingInform(session.Cards(), QStringLiteral("Another computer is posting this statement"), QStringLiteral("Nothing was sent from this computer"),
               body, QStringLiteral("Got it"), QStringLiteral("TVWARN"));
    StopPosting(session, QStringLiteral("Posting stopped before anything was sent: %1 is posting this statement. It is still "
                                     "queued here.")
                          .arg(ClaimHolderText(holder)));
}

}   // namespace

void RefuseStatementHeldElsewhere(TPostingSession &session)
{
    TStatementContext context = StatementContextOf(session);
    const TPostingClaim claim = TPostingGuard(context).LookAtClaim(ClaimStaleMs());
    if (!claim.PostHere())
        RefuseHeldStatement(session, claim);
}

TPostingClaim ClaimStatementForPosting(TPostingSession &session, TStatementContext &context)
{
    const qint64 stale = ClaimStaleMs();
    DataActivityLine(QStringLiteral("Making sure no other computer is posting this statement..."));
    const TPostingClaim claim = TPostingGuard(context).MarkPostingStarted(stale);
    if (!claim.PostHere())
        RefuseHeldStatement(session, claim);
    if (claim.Confirmed)
        StartClaimKeeper(claim.Row, claim.ClaimText, qMax<qint64>(stale / 5, 1000), stale);
    return claim;
}

void HonourLostClaim(TPostingSession &session)
{
    TGuardMarker holder;
    if (!ClaimKeeperLost(&holder))
        return;
    StopClaimKeeper();
    if (!holder.Valid) {
        PostingInform(session.Cards(), QStringLiteral("Tavrel could not keep this statement for this computer"),
                      QStringLiteral("The rest is not sent from this computer"),
                      QStringLiteral("Tavrel's server did not confirm this computer's claim on the statement in time, so "
                                     "another computer may take it over. Tavrel stopped sending it here so that every "
                                     "line goes to QuickBooks once.\r\n\r\nThe lines already in QuickBooks are "
                                     "unticked; the rest stays ticked and the statement is still queued."),
                      QStringLiteral("Got it"), QStringLiteral("TVWARN"));
        StopPosting(session, QStringLiteral("Posting stopped: Tavrel's server did not confirm this computer's claim on the "
                                            "statement in time. The lines already in QuickBooks are unticked; the rest "
                                            "stays ticked and the statement is still queued."));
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
