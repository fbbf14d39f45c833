// The review's wiring: the review window, its grid and categorising, and the statement page beside it.

#include "uWiring.h"

#include "bridge/uMainThreadWait.h"
#include "clients/uClientRow.h"
#include "clients/uClientsHooks.h"
#include "data/uData.h"
#include "intake/uDKMSync.h"
#include "bridge/uBridgeTable.h"
#include "platform/uMemTable.h"
#include "posting/uReviewHandOff.h"
#include "posting/uStatementClaim.h"
#include "processing/uDashboard.h"
#include "processing/uUpload.h"
#include "quickbooks/uQBO.h"
#include "review/uAcctMap.h"
#include "review/uReviewInputs.h"
#include "review/uRuleCheck.h"
#include "review/uRuleJournal.h"
#include "review/uSetAccount.h"
#include "review_ui/uAccountsBanner.h"
#include "review_ui/uBankLogos.h"
#include "review_ui/uCardPaymentsUi.h"
#include "review_ui/uDestinationUi.h"
#include "review_ui/uDetailsStrip.h"
#include "review_ui/uGridActions.h"
#include "review_ui/uGridColumns.h"
#include "review_ui/uLeaveReview.h"
#include "review_ui/uLineRuleFits.h"
#include "review_ui/uListLoading.h"
#include "review_ui/uNoAcctView.h"
#include "review_ui/uQuickRuleNames.h"
#include "review_ui/uQuickRulePanel.h"
#include "ui/uCardVariants.h"
#include "review_ui/uReviewExtensions.h"
#include "review_ui/uReviewGrid.h"
#include "review_ui/uReviewTransactions.h"
#include "review_ui/uReviewWindowHooks.h"
#include "review_ui/uRuleCheckUi.h"
#include "review_ui/uRuleEntries.h"
#include "review_ui/uSendChecks.h"
#include "review_ui/uSetAccountUi.h"
#include "rules_screen/uNameService.h"
#include "rules_ui/uRuleNote.h"
#include "shell/uDock.h"
#include "shell/uMain.h"
#include "shell/uPresence.h"
#include "shell/uTrayCommands.h"
#include "smart/uInvestSuggest.h"
#include "statement_page/uSPWatch.h"
#include "uProgramStart.h"
#include "ui/uCommunication.h"
#include "ui/uStepStrip.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>

// The review window, made at start-up, shown by the Processing Center's hand-off over the data
// module's tables; the presence beat, the main window and the upload read it.
void WireReviewWindow()
{
    SetStartFormFactory(QStringLiteral("TfReviewTransactions"), [] { CreateReviewTransactions(); });
    WireReviewHandOff();
    PresenceScreens().Reviewing = [](QString &client, QString &account) {
        return fReviewTransactions && fReviewTransactions->Reviewing(client, account);
    };
    // Whether it shows, a stray one hidden and the upload's caption are the window's own.
    FillReviewWindowHooks(MainFormHooks(), DashboardHooks(), UploadHooks());
    // Each list group the clients window reads moves the quick rule panel's loading overlay.
    ClientsHubHooks().QuickRuleLoadStep = [](const QString &stage) {
        if (fReviewTransactions)
            QuickRuleLoadStep(*fReviewTransactions, stage);
    };
    // The bank logo fetches still running end before the application does.
    AtProgramEnd([] { JoinBankLogoFetches(); });
}

// The send's hand-off of a statement to the review window, over the data module's tables.
void WireReviewHandOff()
{
    ReviewHandOffHooks().ShowReview = [](TReviewOutcome &outcome) {
        TfDashboard *pc = CreateDashboard();
        if (!pc || !DataModule1)
            throw std::runtime_error("The review cannot open: the Processing Center is not ready.");
        ShowReviewFor(*pc, {DataModule1->Table_Client_Transactions, DataModule1->Table_Completed, DataModule1->Table_Queue},
                      outcome);
    };
}

// The review grid in the review window, and its way out with the statement kept pending: the send's
// claim on the statement let go, the main window releases the company file, and the process ends at
// once with code 0.
void WireReviewGrid()
{
    LeaveReviewHooks().ReleaseQuickBooks = [] {
        if (fTavrel)
            fTavrel->PopupReleaseQBClick(nullptr);
    };
    LeaveReviewHooks().LetGoOfClaim = [] {
        if (!fDashboard)
            return;
        LetGoOfClaimsAsTheProgramEnds(fDashboard->Posting);
    };
    LeaveReviewHooks().EndProcess = [](int code) { std::_Exit(code); };
    // The grid's painter, menu, find bar and selection in the review window's extension points.
    TReviewExtensions &ext = ReviewExtensions();
    ext.RowPainter = [](TfReviewTransactions &window) { return MakeGridRowPainter(window); };
    ext.LineMenu.Add([](TfReviewTransactions &window, QMenu &menu) { GridLineMenu(window, menu); });
    ext.OpenFindBar = [](TfReviewTransactions &window) { OpenGridFindBar(window); };
    ext.CloseFindBar = [](TfReviewTransactions &window) { CloseGridFindBar(window); };
    ext.LayoutGridColumns = [](TfReviewTransactions &window) { LayoutGridColumns(window); };
    ext.ClearLineSelection = [](TfReviewTransactions &window) { ReviewGridOf(window).ClearSelection(); };
    ext.DetailsStrip = [](TfReviewTransactions &window) { UpdateStrip(window); };
    ext.SetNoAccountView = [](TfReviewTransactions &window, bool on) { SetNoAccountView(window, on); };
    ext.ResetPerOpen.Add([](TfReviewTransactions &window) { ResetGridPerOpen(window); });
}

// The categorising half of the review: the rule check of every line with the office's rule changes
// caught up first (their mark taken before the keyword rules load), and the review's event log.
void WireReviewCategorising()
{
    ReviewExtensions().RuleCheck = [](TfReviewTransactions &window) { RunReviewRuleCheck(window); };
    ReviewExtensions().AccountsBanner = [](TfReviewTransactions &window) { UpdateAccountsBanner(window); };
    // The ready-to-send checks, and the verdict on the bank's figures the info box shares with them.
    ReviewExtensions().ConfirmAccountsAtSend = [](TfReviewTransactions &window, int countdown) {
        return ConfirmAccountsAtSend(window, countdown);
    };
    ReviewExtensions().TotalsOffTheBank = [](const TfReviewTransactions &window) { return BankTotalsCheck(window); };
    ReviewExtensions().EnsureDestinationAccount = [](TfReviewTransactions &window) {
        return RunEnsureDestination(window);
    };
    // The quick rule panel: closed for every showing and after a save, opened on a rule from the
    // rules that fit a line and the save's cards, and on a card payment's every-month step.
    ReviewExtensions().QuickPanelClosed = [](TfReviewTransactions &window) { QuickPanelClosed(window); };
    ReviewExtensions().QuickPanelEscape = [](TfReviewTransactions &window) { QuickPanelEscape(window); };
    // A click on a line's rules tag: the rules that fit the line, to choose the one it uses.
    ReviewExtensions().ShowLineRuleFits = [](TfReviewTransactions &window) { return ShowLineRuleFits(window); };
    QuickRuleHooks().EditQuickRule = [](TfReviewTransactions &window, const QString &ruleId) {
        EditQuickRule(window, ruleId);
    };
    CardPayHooks().OpenEveryMonthRule = [](TfReviewTransactions &window, const QString &words, const QString &account) {
        return OpenEveryMonthRule(window, words, account);
    };
    WireQuickRuleNames();
    // The card of a line an advanced rule took, from "Rule information".
    RuleInfoHooks().ShowAdvancedRuleInfo = [](TfReviewTransactions &window, qint64 advId) {
        ShowAdvancedRuleInfo(window, advId);
    };
    ReviewGridHooks().LogReviewEvent = [](const QString &level, const QString &area, const QString &detail,
                                          const QString &text) { LogReviewEvent(level, area, text, detail); };
    // Set account and its undo join the grid's line menu; the undo steps end with the showing.
    TReviewExtensions &ext = ReviewExtensions();
    ext.LineMenu.Add([](TfReviewTransactions &window, QMenu &menu) {
        // The no-account view has a menu of its own, in place of the grid's commands.
        if (ReviewGridOf(window).NoAcctView) {
            NoAcctViewMenu(window, menu, [&window] { QuickRule1Click(window); });
            return;
        }
        AddRuleEntryItems(window, menu);
        AddRuleFitsItems(window, menu);
        AddSetAccountItems(window, menu);
        AddQuickRuleItems(window, menu);
    });
    ext.ResetPerOpen.Add([](TfReviewTransactions &window) {
        BuildQuickRuleChrome(window);   // once per window
        SetAccountUndoStack().clear();
        ForgetCardPayUndos(window);
        ReviewRuleState().ChosenAcct.clear();
        JoinCardMarks(window);
    });
}

// The quick rule panel's new vendor or customer is made by the rules screen's name service.
void WireQuickRuleNames()
{
    QuickNameHooks().AddQBDName = [](QChar kind, const QString &name, bool *opened) { return AddQBDName(kind, name, opened); };
    QuickNameHooks().RunQBOEntityCreate = [](const QString &name, const QString &kind) { return RunQBOEntityCreate(name, kind); };
    QuickNameHooks().TellAlreadyInQuickBooks = [](const QString &kindWord, const QString &typed, const QString &existing) {
        TellAlreadyInQuickBooks(kindWord, typed, existing);
    };
}

// The accounts-map prefetch. Fetches still running at exit are joined by the cache's own end.
void WireReview()
{
    DashboardHooks().AcctMapPrefetch = [](const QString &uniqueId) { AcctMapPrefetch(uniqueId); };
    // Fetches still running are waited for while the application still exists (their answers go
    // to the main thread's queue).
    AtProgramEnd([] { AcctMapJoinFetches(); });
    WireReviewGrid();
    WireReviewCategorising();
    // Leaving Tavrel from the dock says when a removed card payment of the review that shows comes
    // back.
    SetExitCardPaymentCheck([] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *review = qobject_cast<TfReviewTransactions *>(w); review && review->isVisible() && review->CardPaymentRemoved())
                return true;
        return false;
    });
    Called("SetExitCardPaymentCheck");
}

// The page's browser shares its drawing contexts with the program's windows; this must be said before
// the application object is made. The review window reaches the page through AttachStatementPage,
// ShowStatementPage and DetachStatementPage; its investment item opens the accounts for the
// investment lines.
namespace {

// The review window as the statement page sees it.
class TReviewPageHost final : public TStatementPageHost
{
public:
    QWidget *ReviewWindow() override { return fReviewTransactions; }
    QString CurrentTaskUid() override
    {
        TMemTable *task = fReviewTransactions ? fReviewTransactions->Tables().Completed : nullptr;
        const TField *uid = task && task->Active() && !task->IsEmpty() ? task->FindField(QStringLiteral("UNIQUE_ID")) : nullptr;
        return uid ? uid->AsString().trimmed() : QString();
    }
    QString ClientText() override { return ReviewClientCaption(); }
    QString AccountText() override { return ReviewAccountCaption(); }
    TMemTable *LinesTable() override { return fReviewTransactions ? fReviewTransactions->Tables().Lines : nullptr; }
};

// The page's items live in a menu of their own that the watcher keeps up to date; each line menu
// of the grid gets them at its end, and the window gets the page item for its Ctrl+P.
QMenu *StatementPageItems(TfReviewTransactions &window)
{
    static TReviewPageHost host;
    static QPointer<QMenu> items;
    if (!items) {
        items = new QMenu(&window);
        TSPWatch *watch = AttachStatementPage(&host, items);
        if (watch && watch->PageItem())
            window.addAction(watch->PageItem());
    }
    return items;
}

}   // namespace

void WireStatementPage()
{
    TReviewExtensions &ext = ReviewExtensions();
    ext.LineMenu.Add([](TfReviewTransactions &window, QMenu &menu) {
        QMenu *items = StatementPageItems(window);
        emit items->aboutToShow();
        menu.addSeparator();
        menu.addActions(items->actions());
    });
    ext.ResetPerOpen.Add([](TfReviewTransactions &window) { StatementPageItems(window); });
    ext.HideStatementPage = [](TfReviewTransactions &) { DetachStatementPage(); };
    ext.ShowStatementPage = [](TfReviewTransactions &window) {
        StatementPageItems(window);
        ShowStatementPage();
    };
    StatementPageHooks().IsInvestmentStatement = [] { return IsInvestmentStatement(); };
    StatementPageHooks().OpenInvestSuggest = [](QWidget *review) { OpenInvestSuggest(review); };
}
