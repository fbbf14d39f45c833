/*
 * Asks the user how to leave the review and carries out the steps that must come before the
 * process ends. Keeping the statement pending runs from the question through KeepPendingNow to the
 * exit; deleting only asks, releases QuickBooks and leaves the rest to the caller. Both paths
 * share the one set of hooks, which has to be filled in before either question is asked.
 */
#include "uLeaveReview.h"

#include "activity/uActivitySession.h"
#include "ui/uCardVariants.h"

#include <QDebug>

#include <cstdio>
#include <cstdlib>
#include <exception>

// The one set for the whole process, made on first use. It is handed out by reference, so what a
// caller assigns is what later steps run.
TLeaveReviewHooks &LeaveReviewHooks()
{
    static TLeaveReviewHooks hooks;
    return hooks;
}

QString KeepPendingBody(bool cardPaymentRemoved)
{
    QString body = QStringLiteral(
        "Close Tavrel and keep this statement as pending?\r\n\r\nIt will be waiting the next time Tavrel opens, and the "
        "transactions you unticked one by one stay unticked.\r\n\r\nChanges to dates, amounts or descriptions, and "
        "transactions you added or deleted, are not kept: those rows open again as they were read.");
    if (cardPaymentRemoved)
        body += QStringLiteral("\r\n\r\n") + CardPaymentComesBackText();
    return body;
}

namespace {

void ReleaseQuickBooksBeforeLeaving(const char *why)
{
    TLeaveReviewHooks &hooks = LeaveReviewHooks();
    if (hooks.ReleaseQuickBooks)
        hooks.ReleaseQuickBooks();
    else
        qWarning() << why << ": no QuickBooks release is wired; skipped";
}

} // namespace

void KeepPendingNow()
{
    TLeaveReviewHooks &hooks = LeaveReviewHooks();
    // Claim, QuickBooks and session are dealt with in this order before the exit, since nothing
    // can run after it.
    if (hooks.LetGoOfClaim)
        hooks.LetGoOfClaim();
    ReleaseQuickBooksBeforeLeaving("keep pending");
    try {
        ActSessionEnd(QStringLiteral("killed"), QStringLiteral("exit_keep_pending"));
    } catch (const std::exception &e) {
        // The process ends next whatever the log says; the failure is only worth a line.
        qWarning() << "keep pending: ending the activity session failed:" << e.what();
    }
    // std::_Exit need not write out buffered output, so the C streams are flushed here.
    std::fflush(nullptr);
    // A replacement may return; KeepPendingAndQuit then answers true to its caller.
    if (hooks.EndProcess) {
        hooks.EndProcess(0);
        return;
    }
    // Runs no static destructors and no atexit handlers.
    std::_Exit(0);
}

bool KeepPendingAndQuit(bool cardPaymentRemoved, QWidget *owner)
{
    if (!AskCardOwned(QStringLiteral("Exit Tavrel?"), QStringLiteral("The statement stays in the queue"),
                      KeepPendingBody(cardPaymentRemoved), QStringLiteral("Exit and keep pending"),
                      QStringLiteral("Stay here"), QStringLiteral("TVPAUSE"), {}, owner, {}))
        return false;
    KeepPendingNow();
    return true;
}

bool DeleteAllPendingAsked(QWidget *owner)
{
    if (!ConfirmCard(QStringLiteral("Delete pending transactions?"),
                     QStringLiteral("This cancels the current statement and closes Tavrel"),
                     QStringLiteral("Every pending transaction in the queue will be deleted and Tavrel will close.\r\n\r\n"
                                    "Open it again and you can send new statements.\r\n\r\nThis cannot be undone."),
                     QStringLiteral("Delete everything"), QStringLiteral("Keep working"), QStringLiteral("TVTRASH"), {}, owner))
        return false;
    // Unlike KeepPendingNow, this path leaves the claim hook alone.
    ReleaseQuickBooksBeforeLeaving("delete all pending");
    return true;
}
