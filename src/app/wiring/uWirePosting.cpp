// Posting's wiring: QuickBooks Desktop's send loop, Online's send and what posting asks of the program.

#include "uWiring.h"

#include "clients/uClientLists.h"
#include "clients/uClients.h"
#include "clients/uQBOConnect.h"
#include "dashboards/uYearWindow.h"
#include "intake/uDKMSync.h"
#include "posting/uAutoResume.h"
#include "posting/uGuardCheck.h"
#include "posting/uPostingHooks.h"
#include "posting/uPostingStop.h"
#include "posting/uQBOPosting.h"
#include "posting/uReviewHandOff.h"
#include "posting/uSendLoop.h"
#include "processing/uDashboard.h"
#include "processing/uStatementRemoval.h"
#include "quickbooks/uQBO.h"
#include "review_ui/uReviewExtensions.h"
#include "review_ui/uReviewTransactions.h"
#include "rules_screen/uRules.h"
#include "rules_ui/uAdvRuleEditor.h"
#include "rules_ui/uNamePickDialog.h"
#include "rules_ui/uPreflightCard.h"
#include "rules_ui/uPreflightCreate.h"
#include "rules_ui/uRuleNote.h"
#include "rules_ui/uRuleServiceCards.h"
#include "services/uCrashProbe.h"
#include "shell/uMain.h"
#include "ui/uCommunication.h"

#include <QApplication>

void WireQBDPosting()
{
    // "Delete all pending" in the review ends the program once the statements are gone.
    ReviewRestartCloseProgram = [] {
        if (fTavrel)
            fTavrel->close();
        QCoreApplication::quit();
    };
    // The removal results and the journal sent in parts as the program's rule note.
    SetPostingNoteHook([](QWidget *anchor, const QString &title, const QString &line) {
        const TRuleNoteKind kind = title == QLatin1String("Statement removed") ? TRuleNoteKind::nkRemoved
                                   : title.startsWith(QLatin1String("Sent in")) ? TRuleNoteKind::nkDone
                                                                                 : TRuleNoteKind::nkInfo;
        ShowRuleNote(anchor, title, line, kind);
    });
}

// The QuickBooks Desktop send loop: Continue's send, stop and resume, the guard before the review.
void WireSendLoop()
{
    ReviewHandOffHooks().GuardReconcile = [](TPostingSession &session, const QString &) { GuardReconcile(session, false); };
    PostingStopHooks().StackText = [] { return ScanStackTrace(8); };
    WireQBOSend();
    // The countdown of a resumed send waits while the review, the rules or the clients window is open.
    AutoResumeHooks().WindowHoldsResume = [] {
        if (fReviewTransactions && fReviewTransactions->isVisible())
            return true;
        if (fRules && fRules->isVisible())
            return true;
        // The hub is made on first use: look for a shown one without making it.
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(),
                           [](QWidget *w) { return qobject_cast<TfClients *>(w) && w->isVisible(); });
    };
}

// What posting asks of the program around the window it shows on: the Activity window's bold lines
// and emptying (its plain lines go through the data module's hook), the clients hub's QuickBooks
// lists, the Online sign-in repair and the preflight's dialogs of the rule engine.
void WirePosting()
{
    TPostingHooks &hooks = PostingHooks();
    hooks.ActivityBoldLine = [](const QString &line) { CommAddBoldLine(line); };
    hooks.ClearActivityLines = [] { CommSetLines({}); };
    hooks.ListsClientID = [] { return ClientListsState().ListsClientID; };
    hooks.SetListsReuse = [](bool on) { ClientListsState().ListsReuseInPosting = on; };
    hooks.ReadClientLists = [] {
        if (!ReuseBatchLists())
            bRulesClick();
    };
    hooks.ListsReadStopped = [] { return ClientListsState().ChartReadStopped; };
    hooks.RepairQBOSignIn = [] { return HandleQBOInvalidGrant(); };
    hooks.ShowPreflightCard = [](const QString &clientName, const QList<TPreflightProblem> &problems, bool allowCreate,
                                 const QString &namesAddedText, const QStringList &suggestions) {
        return ShowPreflightCard(clientName, problems, allowCreate, namesAddedText, suggestions);
    };
    hooks.PickQuickBooksName = [](const TNamePickArgs &args, QString &picked) { return PickQuickBooksName(args, picked); };
    hooks.EditAdvancedRule = [](qint64 clientId, const QString &clientName, qint64 ruleId) {
        EditAdvRuleByID(clientId, clientName, ruleId);
    };
    hooks.CreateMissingNamesQBD = [](const QList<TPreflightProblem> &problems) { return CreateMissingNamesQBD(problems); };
    hooks.CreateMissingAccountQBD = [](const TPreflightProblem &problem, const QString &clientName) {
        return CreateMissingAccountQBD(problem, clientName);
    };
    hooks.CreateMissingAccountQBO = [](TQBOClient &client, const TPreflightProblem &problem, const QString &clientName) {
        return CreateMissingAccountQBO(client, problem, clientName);
    };
    hooks.ReportServerFailure = [](const QString &whileText, const QString &title, const QString &detail) {
        ReportServerFailure(whileText, title, detail);
    };
}

// A statement for QuickBooks Online goes through its own posting (its request ids come from the
// duplicate guard's index there).
void WireQBOSend()
{
    SendLoopHooks().PostCurrentTaskToQBO = [](TPostingSession &session) {
        return PostCurrentTaskToQBO(session);
    };
}
