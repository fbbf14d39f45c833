/*
 * Connects the rule check to the review window and the data module. RunReviewRuleCheck and
 * ReviewApplyLineChoices each have MakeRuleCheckRun bundle the tables and callbacks, pass the
 * bundle on with the shared rule state, then copy the count of lines using rules to the window and
 * refresh the Smart entries. The callbacks carry the notes into the grid and start a timer that
 * holds back a problem notice until the review is the active window. ReadReviewLists stands apart:
 * it reads the lists and turns known failures into a retry or a card.
 */
#include "uRuleCheckUi.h"

#include "uDetailsStrip.h"

#include "uDestinationUi.h"
#include "uQuickRuleSave.h"
#include "uReviewGrid.h"
#include "uRuleEntries.h"
#include "uReviewTransactions.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "clients/uClientLists.h"
#include "clients/uQBOConnect.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "processing/uDashboard.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountTypes.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBOError.h"
#include "review/uReviewLists.h"
#include "review/uReviewModel.h"
#include "review/uRuleCheck.h"
#include "review/uRuleJournal.h"
#include "rules/uAdvPosting.h"
#include "rules/uAdvRulesTable.h"
#include "rules/uRulesFeatures.h"
#include "rules/uLineChoices.h"
#include "ui/uCardVariants.h"
#include "ui/uQBCards.h"
#include "ui/uWorkCard.h"
#include "ui/uPalette.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>


namespace {

TMemTable *const *RuleTables()
{
    // The array is static, but its entries are read from the data module again on every call, so a
    // replaced table is picked up. DataModule1 must be set.
    static TMemTable *tables[RuleSideCount] = {};
    tables[SideIndex(TRuleSide::rsJournal)] = DataModule1->Table_Rules;
    tables[SideIndex(TRuleSide::rsDeposit)] = DataModule1->Table_Deposit_Rules;
    tables[SideIndex(TRuleSide::rsDebit)] = DataModule1->Table_Debit_Rules;
    return tables;
}

void RelinkRuleTables()
{
    TMemTable *const *tables = RuleTables();
    for (int i = 0; i < RuleSideCount; ++i) {
        // A table without a master source stays unlinked; only an existing link is pointed at the
        // clients table again.
        if (tables[i] && tables[i]->MasterSource())
            tables[i]->SetMasterSource(DataModule1->Table_Quickbooks);
    }
}

void ReopenClients()
{
    TMemTable *clients = DataModule1->Table_Quickbooks;
    clients->Close();
    clients->Open();
}

// The pause waits in the program's wait loop: the windows keep painting, input waits.
void PauseBeforeReopen(int ms)
{
    WaitForWorker([ms] { TClock::SleepMs(ms); });
}

// Disabling can nest, so each call with false needs its own call with true; otherwise the tables
// stay cut off from their controls.
void SetRuleControls(bool enabled)
{
    TMemTable *const *tables = RuleTables();
    for (TMemTable *t : {tables[0], tables[1], tables[2], static_cast<TMemTable *>(DataModule1->Table_Quickbooks)}) {
        if (!t)
            continue;
        if (enabled)
            t->EnableControls();
        else
            t->DisableControls();
    }
}

void HeaderCaption(TfReviewTransactions &window, bool isCard)
{
    // Without the caption label the destination header is not installed either.
    if (!window.FWOAcctCap)
        return;
    window.FWOAcctCap->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_DESKTOP_TAUPE ";"));
    window.FWOAcctCap->setFixedWidth(360);
    window.FWOAcctCap->setText(isCard ? QStringLiteral("CREDIT CARD  \u00B7  CLICK TO CHANGE")
                                      : QStringLiteral("BANK ACCOUNT  \u00B7  CLICK TO CHANGE"));
    InstallDestinationHeader(window);
    PlaceNewPill(window);
}

// The timer is created with the window as its parent, so the guarded pointer turns null when the
// window goes and StartRuleCheckNotice then makes a new one.
struct TNoticeState
{
    QPointer<TProgramTimer> Timer;
    int Tries = 0;
};
TNoticeState &Notice()
{
    static TNoticeState state;
    return state;
}

// True while ReadReviewLists is calling itself after an invalid grant, which limits the retry to
// one.
bool ListRetryRunning = false;

// The grid paints the notes of the last pass (hints, tags, the chosen-account pills).
void ShowRuleNotesInGrid(TfReviewTransactions &window)
{
    const TRuleCheckState &state = ReviewRuleState();
    TReviewGridMaps &maps = ReviewGridOf(window).Maps;
    maps.RuleDoubt = state.Notes.Doubt;
    maps.RuleChosen = state.Notes.Chosen;
    maps.RuleWhy = state.Notes.Why;
    maps.RuleMulti = state.Notes.Multi;
    maps.RuleCalm = state.Notes.Calm;
    maps.RuleInside.clear();
    // Inside holds a flag for each line key, and only keys whose flag is true go into the set. It
    // is cleared first, so marks of an earlier pass do not stay.
    for (auto it = state.Notes.Inside.cbegin(); it != state.Notes.Inside.cend(); ++it) {
        if (it.value())
            maps.RuleInside.insert(it.key());
    }
    maps.Chosen = QSet<QString>(state.ChosenAcct.keyBegin(), state.ChosenAcct.keyEnd());
    // Emptied when the pass had no account types, so the account hints do not show those of an
    // earlier chart.
    maps.RowAccTypes = state.HasAccTypes ? state.RowAccTypes : QStringList();
    UpdateMultiNote(window);
}

QString ErrorFacts(const std::exception &e)
{
    if (const auto *qbo = dynamic_cast<const EQBOError *>(&e))
        return qbo->ClassName() + QStringLiteral(": ") + qbo->Message();
    return ErrorTypeName(e) + QStringLiteral(": ") + QString::fromUtf8(e.what());
}

}   // namespace

void RunReviewRuleCheck(TfReviewTransactions &window)
{
    if (!DataModule1)
        return;
    // The statement's own choices (the file is written after every set, so reading it again is safe).
    LoadLineChoices(StatementIdOf(window.Tables().Completed));
    TRuleCheckRun run = MakeRuleCheckRun(window);
    RunRuleCheck(run, ReviewRuleState());
    // Read after the run, because the run updates the shared state this count comes from.
    window.Transactions_Using_Rules = ReviewRuleState().UsingRules;
    UpdateSmartEntries(window);
}

TStatementClientTables ReviewStatementClientTables(TfReviewTransactions &window)
{
    TStatementClientTables t;
    t.Queue = window.Tables().Queue;
    if (!DataModule1)
        return t;
    t.Clients = DataModule1->Table_Quickbooks;
    t.ReopenClients = ReopenClients;
    t.RelinkRuleTables = RelinkRuleTables;
    t.Sleep = PauseBeforeReopen;
    return t;
}

// Works with the line choices already in memory; unlike RunReviewRuleCheck it does not load the
// statement's file first.
void ReviewApplyLineChoices(TfReviewTransactions &window)
{
    if (!DataModule1)
        return;
    TRuleCheckRun run = MakeRuleCheckRun(window);
    ApplyLineChoices(run, ReviewRuleState());
    window.Transactions_Using_Rules = ReviewRuleState().UsingRules;
    UpdateSmartEntries(window);
}

// The callbacks hold references to the window and the data module, so the run must not outlive
// either. DataModule1 is used unchecked here; the caller has to test it first.
TRuleCheckRun MakeRuleCheckRun(TfReviewTransactions &window)
{
    TDataModule1 &dm = *DataModule1;
    TRuleCheckRun run;
    run.Lines = window.Tables().Lines;
    run.Queue = window.Tables().Queue;
    run.Clients = dm.Table_Quickbooks;
    run.AdvRules = AdvRulesTable();
    run.AdvRulesOffered = GetRulesFeatures(false).AdvRules;
    TMemTable *const *tables = RuleTables();
    // Listed as journal, deposit, debit. The loop pairs these with the rule tables by index, so
    // the order must agree with what SideIndex gives for the three sides.
    TMemTable *mems[RuleSideCount] = {dm.Table_Rules_Mem, dm.Table_Deposit_Rules_Mem, dm.Table_Debit_Rules_Mem};
    for (int i = 0; i < RuleSideCount; ++i) {
        run.Rules[i] = tables[i];
        run.RulesMem[i] = mems[i];
    }
    // This and InQuickSave are values taken now; unlike the callbacks, they do not follow a change
    // during the run.
    run.ReviewVisible = window.isVisible();
    run.InQuickSave = QuickSaveRunning();   // the save sends its own events and shows its own card
    run.ShowActivityWindow = [] {
        if (DataHooks().ShowActivityWindow)
            DataHooks().ShowActivityWindow();
    };
    run.Progress = [](const QString &line) { DataActivityLine(line); };
    run.ResetAdvancedPosting = [] { ResetAdvancedPosting(); };
    run.PullNewRules = [&dm] { return dm.PullNewRules(); };
    run.PullRuleJournal = [](qint64 clientId) { return PullRuleJournal(clientId); };
    run.ReloadAdvRules = []() -> TMemTable * { return ReadAdvRulesTableAgain(); };
    run.RelinkRuleTables = RelinkRuleTables;
    run.HeaderCaption = [&window](bool isCard) { HeaderCaption(window, isCard); };
    // The cast is done once, when the run is made. With no host, or a host that is not a
    // TfDashboard, the mark is dropped.
    run.SetCreditCard = [pc = dynamic_cast<TfDashboard *>(window.Host())](const QString &mark) {
        if (pc)
            pc->Posting.Statement.CreditCard = mark;
    };
    run.RuleControls = SetRuleControls;
    run.ReopenClients = ReopenClients;
    run.Sleep = PauseBeforeReopen;
    run.BankAccount = [&window] { return window.WorkingOnAccount(); };
    run.AccountTypes = [] { return ChartAccountTypeList(); };
    // A stored choice with a blank account counts as no choice, and the caller's account is then
    // left unchanged.
    run.FindChoice = [](const QString &desc, Currency total, QString &account) {
        TLineChoice choice;
        if (!FindLineChoice(desc, choice, total) || choice.Account.trimmed().isEmpty())
            return false;
        account = choice.Account;
        return true;
    };
    run.LineKey = [](const TMemTable &lines) { return TReviewModel::LineKey(lines); };
    run.DefaultLineOrder = [&window] { return window.Model().DefaultLineOrder(); };
    run.KeepAlive = [] { StepWorkCard(QString(), 0, 0); };
    run.TimeNote = [](const QString &text) { QBDTimeNote(text); };
    run.LogEvent = LogReviewEvent;
    // The maps are filled before the rows are rebuilt, so a repaint after the rebuild finds the
    // notes of this pass.
    run.AfterMatch = [&window] {
        ShowRuleNotesInGrid(window);
        window.Model().RebuildRows();
    };
    run.RemapRows = [&window] { window.Model().RemapRowRecs(); };
    run.FlushLog = [] { FlushReviewLog(); };
    run.StartNotice = [&window] { StartRuleCheckNotice(window); };
    run.FreezeGrid = [&window] { window.FreezeGrid(); };
    run.ThawGrid = [&window] { window.ThawGrid(); };
    return run;
}

void StartRuleCheckNotice(TfReviewTransactions &window)
{
    TNoticeState &n = Notice();
    if (!n.Timer) {
        n.Timer = new TProgramTimer(&window);
        // The tick reaches the window through this guard, so a tick after its destruction does
        // nothing.
        QPointer<TfReviewTransactions> guard(&window);
        n.Timer->OnTimer = [guard] {
            if (guard)
                RuleCheckNoticeTick(*guard);
        };
    }
    // A new start while a notice is still waiting gives it the full number of tries again.
    n.Tries = 0;
    n.Timer->SetInterval(kRuleCheckNoticeMs);
    n.Timer->Start();
}

int RuleCheckNoticeTries()
{
    return Notice().Tries;
}

// Returns true while the notice still has to wait, and false once it is finished, whether or not a
// card was shown. Ticks 1 to 60 test the window; the 61st gives up without a card.
bool RuleCheckNoticeTick(TfReviewTransactions &window)
{
    TNoticeState &n = Notice();
    if (++n.Tries > 60) {
        if (n.Timer)
            n.Timer->Stop();
        return false;
    }
    // The review itself must be the active window, so a card over it or another program in front
    // makes the notice wait.
    const bool ready = window.isVisible() && !window.FOpening && !QuickSaveRunning() && QApplication::activeWindow() == &window;
    if (!ready)
        return true;
    // Stopped before the card opens, so no later tick can bring up a second one.
    if (n.Timer)
        n.Timer->Stop();
    // Read only now, so the text describes the latest pass, not the one that started the timer. An
    // empty text means there is nothing to report.
    const TRuleCheckState &state = ReviewRuleState();
    const QString text = RuleCheckProblemText(state.ClientMissing, state.AdvFailed);
    if (!text.isEmpty())
        InformCard(QStringLiteral("Some rules were not read"), QString(),
                   text + QStringLiteral("\r\n\r\nTavrel sent a note about this to the Tavrel team."),
                   QStringLiteral("OK"), QStringLiteral("TVWARN"), {}, QStringLiteral("RULECHECK"));
    return false;
}

// Returns normally only when the lists were read, at the first or the second attempt. Failures
// that have shown their own card leave as EAbort, so callers can stop quietly; an unrecognised one
// is passed on unchanged.
void ReadReviewLists(QObject *sender)
{
    Q_UNUSED(sender);
    QList<TMemTable *> noted;
    if (DataModule1) {
        for (TMemTable *t : {static_cast<TMemTable *>(DataModule1->Table_ChartofAccounts),
                             static_cast<TMemTable *>(DataModule1->Table_Customers),
                             static_cast<TMemTable *>(DataModule1->Table_Vendors),
                             static_cast<TMemTable *>(DataModule1->Table_Deposit_Accounts),
                             static_cast<TMemTable *>(DataModule1->Table_Quickbooks),
                             static_cast<TMemTable *>(DataModule1->Table_Rules),
                             static_cast<TMemTable *>(DataModule1->Table_Deposit_Rules),
                             static_cast<TMemTable *>(DataModule1->Table_Debit_Rules),
                             static_cast<TMemTable *>(DataModule1->Table_All_Rules)}) {
            // Tables already disabled on entry are left out, so the clean-up after a failure does
            // not undo a caller's own disabling.
            if (t && !t->ControlsDisabled())
                noted.append(t);
        }
    }
    try {
        bRulesClick();
        return;
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        for (TMemTable *t : noted) {
            // A loop, because a read that broke off may have left several nested disables on one
            // table.
            while (t->ControlsDisabled())
                t->EnableControls();
        }
        switch (ListReadFailure(e)) {
        case TListError::InvalidGrant: {
            // Example: the first read fails and HandleQBOInvalidGrant returns true, so the read is
            // repeated. If that fails the same way, the flag is already set, the inner call throws
            // EAbort, and the outer one clears the flag and passes it on.
            if (ListRetryRunning || !HandleQBOInvalidGrant())
                throw EAbort();
            ListRetryRunning = true;
            try {
                ReadReviewLists(sender);
            } catch (...) {
                // Cleared on failure too; left set, it would deny every later list read its retry.
                ListRetryRunning = false;
                throw;
            }
            ListRetryRunning = false;
            return;
        }
        case TListError::NotReady:
            ServerLog(QStringLiteral("WARN"), QStringLiteral("QB_NOT_READY"),
                      QStringLiteral("review list read: ") + ErrorFacts(e));
            QBNotReadyCard(dynamic_cast<const EQBOError *>(&e) ? static_cast<const EQBOError &>(e).Message()
                                                                : QString::fromUtf8(e.what()));
            throw EAbort();
        case TListError::TimedOut:
            ServerLog(QStringLiteral("WARN"), QStringLiteral("QBO"), QStringLiteral("review list read: ") + ErrorFacts(e));
            InformCard(QStringLiteral("QuickBooks Online did not answer"),
                       QStringLiteral("The lists could not be read this time"),
                       QStringLiteral("QuickBooks Online took too long to answer.\r\n\r\nNothing was changed.\r\n\r\n"
                                      "Check the internet connection, then try again."),
                       QStringLiteral("Got it"), QStringLiteral("TVWARN"));
            throw EAbort();
        case TListError::Other:
            throw;
        }
    }
}
