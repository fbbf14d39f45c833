/*
 * Runs the modal review of one statement, from the first load of its lines to the handing back of
 * the outcome. ShowReviewFor gives the one reused window its host and tables and then blocks;
 * FormShow clears what the last statement left, FormActivate does the heavy load once per opening,
 * and a timer then puts the send question. FTotals works out the figures and FModel handles the
 * lines, while the window copies the results into labels, some of which are later read back as
 * numbers. A close asked of the window passes through closeEvent, where FormCloseQuery decides,
 * FormClose hands control back and QDialog::done ends the modal loop. Flags such as
 * FSendConfirmed, FBalanceAccepted, RemoveThisStatement and Restart carry the user's decisions
 * between these steps, so the order in which they are set and cleared matters.
 */
#include "uReviewTransactions.h"

#include "uKitReviewView.h"
#include "uReviewExtensions.h"
#include "uReviewFigures.h"
#include "uReviewPanels.h"
#include "uDetailsStrip.h"
#include "uGridActions.h"
#include "uLineFind.h"

#include "activity/uActivity.h"
#include "data/uData.h"
#include "data/uStatementTable.h"
#include "data/uTableFields.h"
#include "data/uWorkState.h"
#include "intake/uIntakeHooks.h"
#include "bridge/uMainThreadWait.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "posting/uReviewHandOff.h"
#include "processing/uReviewHost.h"
#include "quickbooks/uQBDTiming.h"
#include "review/uReviewModel.h"
#include "review/uSentLog.h"
#include "review/uStatementTotals.h"
#include "ui/uAskCards.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uDataSetModel.h"
#include "ui/uTimedNote.h"
#include "ui/uWorkCard.h"
#include "ui/uPalette.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

// A QPointer turns null by itself when the window is destroyed, which is how
// CreateReviewTransactions knows that it has to make a new one.
QPointer<TfReviewTransactions> fReviewTransactions;

// The static inside the function is built at the first call, so a unit can register its hooks
// during program start whatever the order of initialisation. The function hooks called from this
// window are tested for being set first, and an unset one is skipped or replaced by a plain
// default.
TReviewExtensions &ReviewExtensions()
{
    static TReviewExtensions ext;
    return ext;
}

namespace {

// The card of a close out of balance names the buttons on the screen: "Correct" sits in the header
// tiles of the statement's totals, which a statement with the bank's printed figures does not show.
QString NotInBalanceBody(bool correctShown)
{
    QString body = QStringLiteral("The totals at the top come from the bank statement.\r\n\r\nThe cards at the bottom add up the "
                                  "transactions in the list.\r\n\r\nA card in red does not match its statement total.\r\n\r\n"
                                  "Check each transaction.\r\n\r\nIf the list is right, click \"Use list total\" on that card.");
    if (correctShown)
        body += QStringLiteral("\r\n\r\nIf a total at the top is wrong, click \"Correct\" beside it and type the total the "
                               "statement shows.");
    return body;
}

QString Bool(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// The model's view of the Processing Center, through the window's host.
class THostAdapter : public TReviewHost
{
public:
    // Only the reference to the window is kept, and the host is looked up at each question. The
    // adapter is made in the window's constructor, before SetHost has run, so a host pointer
    // copied here would stay null.
    explicit THostAdapter(const TfReviewTransactions &window) : FWindow(window) {}
    QString CreditCard() const override
    {
        return FWindow.Host() ? FWindow.Host()->CreditCardMark() : QStringLiteral("No");
    }
    bool LinesKept() const override { return FWindow.Host() && FWindow.Host()->LinesKept(); }

private:
    const TfReviewTransactions &FWindow;
};

// The number a total label shows: its caption without "," read as a number; 0 when unreadable.
Currency CaptionAmount(const QLabel *label)
{
    if (!label)
        return {};
    // "$1,234.50" is read as 1234.50. A minus sign is left in the text, so a debits caption gives
    // a negative amount and the callers take Abs or negate it.
    QString text = label->text();
    text.remove(QLatin1Char(',')).remove(QLatin1Char('$'));
    return Currency::TryParse(text.trimmed()).value_or(Currency());
}

// Guarded activity and timing steps: a failure there never stops the review.
template <typename Fn>
void Guarded(const char *where, Fn &&fn)
{
    // Only exceptions derived from std::exception are swallowed and logged; another thrown type
    // still reaches the caller.
    try {
        fn();
    } catch (const std::exception &) {
        LogSwallowed(where);
    }
}

} // namespace

// --- creation -----------------------------------------------------------------------------------------

TfReviewTransactions::TfReviewTransactions(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fReviewTransactions"));
    // The order is fixed: the model takes the host adapter, the totals take the model, and
    // FormCreate comes last because WireModel hangs callbacks on both.
    FModelHost = std::make_unique<THostAdapter>(*this);
    FModel = std::make_unique<TReviewModel>(FTables, FModelHost.get());
    FTotals = std::make_unique<TStatementTotals>(*FModel);
    FormCreate();
}

TfReviewTransactions::~TfReviewTransactions()
{
    // The global is cleared only when it points at this window, so destroying another instance
    // leaves the registered one in place.
    if (fReviewTransactions == this)
        fReviewTransactions = nullptr;
}

void TfReviewTransactions::SetHost(TReviewWindowHost *host)
{
    FHost = host;
}

// The window and the model are given the same set of tables together; setting one alone would
// leave the totals and the labels reading different statements. The grid is attached only when
// there is a lines table, after the data set has been handed over.
void TfReviewTransactions::SetTables(const TReviewTables &tables)
{
    FTables = tables;
    FModel->Tables = tables;
    if (DS_Transactions)
        DS_Transactions->SetDataSet(tables.Lines);
    if (DS_Transactions && tables.Lines)
        DS_Transactions->AttachView(Grid_Quickbooks);
}

void TfReviewTransactions::FormCreate()
{
    setWindowTitle(QStringLiteral("Review Transactions"));
    resize(1018, 648);
    setMinimumSize(900, kReviewLeastHeight);
    // Qt hides a visible widget when its window flags change, so they are set here, before the
    // window is first shown.
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint
                   | Qt::WindowStaysOnTopHint);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(17);
    setFont(font);
    InBalance = false;
    FBalanceAccepted = false;
    Search_Rule.clear();
    FLoadedThisOpen = FPromptShown = FSendConfirmed = FCloseRequested = false;
    // Makes a timer that the window owns as its parent and that calls one of the window's own
    // methods at each tick; the interval is in milliseconds.
    const auto timer = [this](int ms, void (TfReviewTransactions::*tick)()) {
        auto *t = new TProgramTimer(this);
        t->SetInterval(ms);
        t->OnTimer = [this, tick] { (this->*tick)(); };
        return t;
    };
    FPromptTimer = timer(250, &TfReviewTransactions::PromptTimerTick);
    FCloseEnforcer = timer(700, &TfReviewTransactions::CloseEnforcerTick);
    FOpenHoldTimer = timer(12000, &TfReviewTransactions::OpenHoldTimeout);
    FRestoreTimer = timer(120, &TfReviewTransactions::RestoreHoldTick);
    FRestoreSafety = timer(400, &TfReviewTransactions::RestoreSafetyTick);
    // The chrome comes first because WireModel hands Grid_Quickbooks to the view adapter and to
    // the callbacks, and the grid must exist by then.
    BuildReviewChrome();
    WireModel();
}

// Connects the totals and the model to this window through callbacks, so that neither has to know
// the dialog. The callbacks capture the bare window pointer, which holds because the window itself
// owns FTotals and FModel.
void TfReviewTransactions::WireModel()
{
    FReviewView = std::make_unique<TKitReviewView>(Grid_Quickbooks);
    FModel->SetView(FReviewView.get(), this);
    TTotalsWindow &w = FTotals->Window;
    w.FreezeGrid = [this] { FreezeGrid(); };
    w.ThawGrid = [this] { ThawGrid(); };
    w.CloseFindBar = [this] {
        if (ReviewExtensions().CloseFindBar)
            ReviewExtensions().CloseFindBar(*this);
    };
    w.ShowListTotals = [this](bool shown) {
        FListTotalsShown = shown;
        RepaintTiles();
    };
    w.Progress = [this](int position, int maximum) {
        // A QProgressBar whose minimum and maximum are both 0 shows an endless busy animation, so
        // an empty list is given a maximum of 1.
        ProgressBar->setMaximum(qMax(1, maximum));
        ProgressBar->setValue(position);
    };
    // The review's own grid stops following the lines while the recalculation walks them (each
    // row's move would otherwise scroll the grid and move its selection).
    w.DataControls = [this](bool enabled) {
        if (DS_Transactions)
            DS_Transactions->SetViewFollowsCursor(enabled);
        if (FHost)
            FHost->SetDataControls(enabled);
    };
    w.RepaintTiles = [this] { RepaintTiles(); };
    w.BuildInfoVerdict = [this] { BuildInfoVerdict(); };
    w.PushBackOthers = [this] { PushOthersBack(); };
    // ClosingChecks recalculates too, and a window that is on its way out must not be raised over
    // the others by that pass.
    w.BringToFront = [this] {
        if (!FClosingNow)
            BringToFront();
    };
    w.RefreshGrid = [this] { Grid_Quickbooks->viewport()->update(); };
    w.RuleCheck = [this] { B_Check_RulesClick(); };
    w.RecalculateClick = [this](TCalcStart start) { B_CalcuteClick(start); };
    // Showing and Closing are asked at the moment of use and not copied, since a recalculation can
    // be running while the window's state changes.
    w.Showing = [this] { return isVisible(); };
    w.Closing = [this] { return FClosingNow; };
    FModel->Actions.WorkingOnClient = [this] { return FWorkingOnClient; };
    FModel->Actions.WorkingOnAccount = [this] { return FWorkingOnAccount; };
    FModel->Actions.TicksChanged = [this](const QStringList &unticked, const QStringList &ticked) {
        SaveReviewTickStates(*this, unticked, ticked);
    };
}

// --- the model's window view ----------------------------------------------------------------------------

void TfReviewTransactions::RepaintLines()
{
    Grid_Quickbooks->viewport()->update();
    // The footer's total says how many of its lines are ticked.
    if (FFootBox)
        FFootBox->update();
}

// Moves the table's cursor to the line with that key and then brings the grid to the cursor. False
// means that the table is closed or that no line has the key; the grid is not refreshed then.
bool TfReviewTransactions::ShowLine(const QString &key)
{
    TMemTable *lines = FTables.Lines;
    if (!lines || !lines->Active() || !GotoLineKey(*lines, key))
        return false;
    RefreshGridKeepPlace(Grid_Quickbooks, lines);
    ShowCurrentRow(Grid_Quickbooks, lines);
    return true;
}

void TfReviewTransactions::FocusLines()
{
    if (Grid_Quickbooks->isVisible() && Grid_Quickbooks->isEnabled())
        Grid_Quickbooks->setFocus();
}

// --- helpers ------------------------------------------------------------------------------------------

int TfReviewTransactions::LineCount() const
{
    // A missing or closed table also counts as 0, so a caller cannot tell it from an open list
    // without lines.
    return FTables.Lines && FTables.Lines->Active() ? FTables.Lines->RecordCount() : 0;
}

bool TfReviewTransactions::HostMarksCard() const
{
    return FHost && FHost->CreditCardMark() == QLatin1String("Yes");
}

// Reads the current row of the statement table. A closed table, an empty one and an unknown field
// all give empty text, so callers that need a number parse it with a default.
QString TfReviewTransactions::StatementField(const QString &name) const
{
    TMemTable *t = FTables.Completed;
    if (!t || !t->Active() || t->IsEmpty())
        return {};
    TField *f = t->FindField(name);
    return f ? f->AsString() : QString();
}

// The statement row stands in only when there is no queue table at all. A queue table that is
// there but closed or empty gives empty text, not the statement's value.
QString TfReviewTransactions::QueueField(const QString &name) const
{
    TMemTable *t = FTables.Queue ? FTables.Queue : FTables.Completed;
    if (!t || !t->Active() || t->IsEmpty())
        return {};
    TField *f = t->FindField(name);
    return f ? f->AsString() : QString();
}

// Qt reports a minimised window as visible, and a window held during opening counts as visible
// too, so both are ruled out here. The exposed state of the native window then tells whether the
// platform is showing it.
bool TfReviewTransactions::VisibleOnScreen() const
{
    if (!isVisible() || isMinimized() || FOpenHeld)
        return false;
    const QWindow *w = windowHandle();
    return w && w->isExposed();
}

// When the answer is false, client and account keep whatever the caller had in them.
bool TfReviewTransactions::Reviewing(QString &client, QString &account) const
{
    if (!isVisible() || FReviewClosed)
        return false;
    client = FWorkingOnClient;
    account = FWorkingOnAccount;
    return true;
}

// --- showing ------------------------------------------------------------------------------------------

void TfReviewTransactions::ShowReview()
{
    // The reset has to come first: it clears FReviewClosed, which is tested below, and
    // FLoadedThisOpen, without which FormActivate would take the statement as loaded already.
    FormShow();
    if (HidingDashOnReady()) {
        // The first load runs before the window is shown; the Processing Center's busy card stays
        // in view meanwhile.
        FormActivate();
    }
    if (FReviewClosed)
        return;   // closed by itself during the load (a confirmed send)
    // The close enforcer acts only while this flag is set, because only then is there a modal loop
    // to end. The guard clears it even when exec is left by an exception.
    FInModal = true;
    const auto modalEnd = qScopeGuard([this] { FInModal = false; });
    exec();
}

// Remembers the keys of the lines that came in unticked, as one text with a newline before and
// after each key, such as "\n7\n17\n". A search for "\n7\n" then finds the whole key and not the
// end of 17. The text stays empty when every line is ticked.
void TfReviewTransactions::CollectOpenedUnticked()
{
    FOpenedUnticked.clear();
    TMemTable *lines = FTables.Lines;
    // A line still in edit or insert state stops the collection, since the walk would have to move
    // the cursor away from it.
    if (!lines || !lines->Active() || lines->State() != TDataSetState::dsBrowse || lines->IsEmpty())
        return;
    QString collected;
    // The attached controls do not follow the cursor during the walk. The guard puts the cursor on
    // the first line before they are switched on again.
    lines->DisableControls();
    const auto enable = qScopeGuard([lines] {
        lines->First();
        lines->EnableControls();
    });
    const TField &send = TLineFields(*lines).Send;
    const TLineKeyReader keys(*lines);
    for (lines->First(); !lines->Eof(); lines->Next())
        if (!send.AsBoolean())
            collected += keys.AsRead() + QLatin1Char('\n');
    if (!collected.isEmpty())
        FOpenedUnticked = QLatin1Char('\n') + collected;
}

// Puts the window back to its starting state for the next statement. It runs for each opening,
// while FormCreate runs once for the window's lifetime, so a flag that belongs to one statement
// has to be cleared on this path.
void TfReviewTransactions::FormShow()
{
    QBDTimeNote(QStringLiteral("RT.FormShow ENTER fsModal=") + Bool(isModal() || FInModal));
    FReviewClosed = false;
    RefreshQBTag();
    const bool card = HostMarksCard();
    Panel_V2Caption = card ? QStringLiteral("CREDIT CARD STATEMENT INFO") : QStringLiteral("BANK STATEMENT INFO");
    FTotals->Ticks = -1;
    // Nothing of the statement shown before stays with this one.
    FModel->ResetForStatement();
    ReviewExtensions().ResetPerOpen.Run(*this);

    FRevealPosted = false;
    // A hold left from the statement before is undone here: its timers stop, a parked window goes
    // back to its stored position and the opacity returns to full. Otherwise the new review could
    // open out of place or see-through.
    if (FRestoreHeld) {
        FRestoreTimer->Stop();
        FRestoreSafety->Stop();
        if (FRestoreParked)
            move(FRestoreHomeL, FRestoreHomeT);
        FRestoreHeld = FRestoreParked = false;
        SetSkinAnimating(false);
        setWindowOpacity(1.0);
    }
    // The request is good for one opening: it is taken over and cleared at once, so the next
    // statement does not inherit it.
    FHideDashOnReady = ReviewHidesDashboard;
    ReviewHidesDashboard = false;

    // The grid is the window's first control: it has the focus when the window shows, and so the
    // line menu's keys (Ctrl+K and the others) work before the user has clicked anything. The
    // window serves every statement of a run: what had the focus in the last one (the button that
    // sent it) does not keep it.
    Grid_Quickbooks->setFocus();

    FOpening = true;
    FLoadedThisOpen = FPromptShown = FCloseRequested = FDestResolved = FAliasHit = FResumeCreate = FSplitAtSend = FBalanceAccepted = false;
    FReviewChosen = false;
    FFileAcct.clear();
    FLinkOrigin.clear();
    FResumeAcct.clear();
    FWOAcctNew->hide();
    FWOLinkIcon->hide();

    // The count is taken before the user can delete anything. NothingLeftCard uses it to tell a
    // statement that came without transactions from one emptied here: 12 on arrival and 0 at the
    // close means that the lines were removed.
    FArrivedWithCount = LineCount();
    RemoveThisStatement = false;
    FCardPaymentAdj = Currency();
    // This must run before MarkAlreadyInQB, which is given the collected keys.
    CollectOpenedUnticked();

    FModel->MarkAlreadyInQB(FOpenedUnticked);
    FCloseEnforcer->Stop();
    if (ReviewExtensions().QuickPanelClosed)
        ReviewExtensions().QuickPanelClosed(*this);

    const bool csv = TaskCameAsCsvFile(FTables.Completed);
    Panel_Server->setVisible(!csv);
    // StatementYearCheck further down reads the period from the label L_From, which is filled
    // here.
    SyncHeaderFigures();

    // A missing or unreadable VERSION becomes 0 and is treated as the older kind. From 2 up, the
    // info panel replaces both the header tiles and the separate search button, whatever the CSV
    // test above decided about the tiles.
    const bool versionTwo = StatementField(QStringLiteral("VERSION")).toInt() >= 2;
    Panel_V2->setVisible(versionTwo);
    Panel_V2Collapsed = true;
    FSearchBtn->setVisible(!versionTwo);
    if (versionTwo)
        Panel_Server->setVisible(false);
    if (FInfoBox) {
        FInfoBox->LoadFromStatement(FTables.Completed, Panel_V2Caption);
        FInfoBox->SetCollapsed(true);
    }

    // The state of the host's refresh timer is noted before the timer is switched off below, so
    // that HandBack restarts it only if it had been running.
    TimerWasRunning = FHost && FHost->RefreshTimerEnabled();
    SetWorkingOnCaption(FHost ? FHost->WorkingOnText() : QString());
    CommHide();
    if (FHost)
        FHost->SetRefreshTimerEnabled(false);

    PushOthersBack();
    CloseClientsWindow();
    ColourBalance();
    RepaintTiles();
    // Without the Processing Center's busy card the user is told what the first load does.
    if (!WorkCardOpen())
        ShowTimedNote(QStringLiteral("Please wait... Loading Transactions and Chart of Account Rules..."), frameGeometry(),
                      kLoadingNoteMs);
    StatementYearCheck();
    ColourValidation();
    if (ReviewExtensions().AccountsBanner)
        ReviewExtensions().AccountsBanner(*this);
    BuildInfoVerdict();
    if (ReviewExtensions().DetailsStrip)
        ReviewExtensions().DetailsStrip(*this);
    ParkWhileOpening();
    QBDTimeNote(QStringLiteral("RT.FormShow LEAVE"));
}

void TfReviewTransactions::CloseClientsWindow()
{
    if (!CloseClientsWindowHook())
        return;
    try {
        CloseClientsWindowHook()();
    } catch (...) {
        LogSwallowed("uReviewTransactions: closing the clients window");   // the review opens all the same
    }
    BringToFront();
}

// Compares the statement's printed totals with the list totals on the labels. Both sides go
// through the same formatting, so 1250 and "1,250.00" agree; the debits caption is compared
// without its sign, so "-1,250.00" agrees with a printed 1250 as well. An unreadable amount counts
// as zero. A CSV task is taken as in balance without a comparison.
void TfReviewTransactions::ColourBalance()
{
    const bool csv = TaskCameAsCsvFile(FTables.Completed);
    const QString blue = QStringLiteral("color: " TAVREL_HEX_BRAND ";");
    const QString red = QStringLiteral("color: " TAVREL_HEX_DANGER ";");
    if (csv) {
        L_Total_Credits->setStyleSheet(blue);
        L_Total_Debits->setStyleSheet(blue);
        InBalance = true;
        FTotals->InBalance = true;
        return;
    }
    const QString printedCredits = TStatementTotals::AmountText(Currency::TryParse(StatementField(QStringLiteral("CREDITS_TOTAL"))).value_or(Currency()));
    const QString printedDebits = TStatementTotals::AmountText(Currency::TryParse(StatementField(QStringLiteral("DEBITS_TOTAL"))).value_or(Currency()));
    const bool creditsOk = printedCredits == TStatementTotals::AmountText(CaptionAmount(L_Total_Credits));
    const bool debitsOk = printedDebits == TStatementTotals::AmountText(CaptionAmount(L_Total_Debits).Abs());
    L_Total_Credits->setStyleSheet(creditsOk ? blue : red);
    L_Total_Debits->setStyleSheet(debitsOk ? blue : red);
    InBalance = creditsOk && debitsOk;
    // The result is kept in both places because ShowTotalsFigures later takes the window's flag
    // from FTotals.
    FTotals->InBalance = InBalance;
}

// Marks the period in red when the statement starts in another year than today. Only the start
// date counts: a period from 15 December to 14 January is marked when it is reviewed in January.
void TfReviewTransactions::StatementYearCheck()
{
    const QDate today = TClock::Today();
    QDate from = TileDate(L_From->text());
    // A start date that cannot be read is replaced by today, so it raises no year warning.
    if (!from.isValid())
        from = today;
    if (from.year() == today.year()) {
        L_From->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_TEXT ";"));
        L_To->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_TEXT ";"));
        L_From->setToolTip({});
        L_To->setToolTip({});
        FStaleYear = false;
        return;
    }
    const QString hint = QStringLiteral("Statement Year: %1\rCurrent Year: %2").arg(from.year()).arg(today.year());
    L_From->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_DANGER ";"));
    L_To->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_DANGER ";"));
    L_From->setToolTip(hint);
    L_To->setToolTip(hint);
    FStaleYear = true;
}

// Reached from ShowReview, from the queued call in showEvent and at each later activation of the
// window. An activation raises the window, while the load further down runs once per opening.
void TfReviewTransactions::FormActivate()
{
    QBDTimeNote(QStringLiteral("RT.Activate ENTER Loaded=%1 Visible=%2 fsModal=%3")
                    .arg(Bool(FLoadedThisOpen), Bool(isVisible()), Bool(isModal() || FInModal)));
    if (FClosingNow || FReviewClosed)
        return;
    PushOthersBack();
    BringToFront();
    if (FLoadedThisOpen)
        return;

    // Set before the load and not after it: the cards and the repainting during the load can
    // activate the window again, and that call must not start a second load.
    FLoadedThisOpen = true;
    QBDTimeNote(QStringLiteral("RT.Activate HEAVY LOAD starting"));
    if (FOpening)
        ParkWhileOpening();
    if (WorkCardOpen() && !FWorkCarried) {
        FWorkCarried = true;
        BeginWorkCard({QStringLiteral("Opening the review"),
                       QStringLiteral("Opening the review, %1 transactions").arg(QLocale().toString(LineCount())),
                       FWorkingOnClient, FWorkingOnAccount, {}});
        ShowWorkCardNow();
    }
    FListTotalsShown = false;
    ProgressBar->show();
    if (ReviewExtensions().LayoutGridColumns)
        ReviewExtensions().LayoutGridColumns(*this);
    // The recalculation has to precede the sign question, which compares the credit and debit
    // counts it produces. The rule check follows the question, so it works on the signs the user
    // has settled on.
    B_CalcuteClick();

    AskSignQuestion();

    B_Check_RulesClick();
    FListTotalsShown = true;
    RepaintTiles();
    BringToFront();
    EndOpenHold(true);

    // The clock for the seconds_open entry starts after the load, so the time spent loading is not
    // counted as review time.
    FActOpenTick = TClock::TickCount();
    ReviewTaskID = QueueField(QStringLiteral("ID")).toLongLong();
    ReviewRecord(QStringLiteral("review_open"));
    if (!FPromptShown)
        FPromptTimer->Start();
}

void TfReviewTransactions::AskSignQuestion()
{
    if (!FHost)
        return;
    const bool card = QueueField(QStringLiteral("CREDITCARD")).trimmed() == QLatin1String("1")
                      || FHost->CreditCardMark() == QLatin1String("Yes");
    // The question comes only for a card statement with more debits than credits: 3 credits and 40
    // debits ask, 20 and 20 do not.
    if (!card || FHost->AskToCheckSign() != QLatin1String("Yes") || NumberOfCredits >= NumberOfDebits)
        return;
    // These two only receive what ResumeConfirmedFor fills in and are not used further. A
    // statement whose lines were kept, or that was already confirmed, is not asked about, since
    // flipping signs that were flipped before would turn them back.
    QString account;
    bool create = false;
    if (FHost->LinesKept() || FHost->ResumeConfirmedFor(StatementField(QStringLiteral("UNIQUE_ID")).trimmed(), account, create))
        return;
    EndOpenHold(true);
    const bool reverse = AskCard(
        QStringLiteral("Flip the signs?"), QStringLiteral("This credit card statement looks reversed"),
        QStringLiteral("Most amounts came in as debits, which usually means the card's charges and payments have "
                       "their signs swapped.\r\n\r\nReverse credits ( + ) and debits ( - ) for all transactions now?"),
        QStringLiteral("Reverse signs"), QStringLiteral("Leave as read"), {}, {}, QStringLiteral("review_flip_signs"));
    // The flag is cleared whichever answer was given, so that the question is not repeated.
    FHost->SetAskToCheckSign(QStringLiteral("No"));
    if (!reverse)
        return;
    ReverseAllSigns();
    // The flip changes which lines are credits and which are debits, so the counts, totals and
    // balance from before it no longer hold.
    B_CalcuteClick();
    InformCard(QStringLiteral("Signs reversed"), QStringLiteral("Every credit is now a debit and every debit a credit"),
               QStringLiteral("The totals below were recalculated.\r\n\r\nTo flip everything back, right-click any "
                              "transaction and choose \"Reverse credits ( + ) and debits ( - ) of all transactions\" "
                              "(Ctrl+S)."),
               QStringLiteral("Got it"));
}

// Writes one activity entry. "review_open" carries the statement's facts; any other action gets
// the closing form with its outcome, so FClosedAsSend and Restart must be settled before a close
// is recorded, as they are when FormClose calls this.
void TfReviewTransactions::ReviewRecord(const QString &action)
{
    Guarded("uReviewTransactions: review activity record", [&] {
        const QString target = (FWorkingOnClient + QLatin1Char(' ') + FWorkingOnAccount).trimmed();
        QJsonObject details;
        if (action == QLatin1String("review_open")) {
            ActClientSwitched(QueueField(QStringLiteral("CLIENT_ID")).toLongLong(), FWorkingOnClient);
            details.insert(QStringLiteral("task_id"), QueueField(QStringLiteral("ID")).toLongLong());
            details.insert(QStringLiteral("client"), FWorkingOnClient);
            details.insert(QStringLiteral("bank"), FWorkingOnAccount);
            details.insert(QStringLiteral("lines"), LineCount());
            details.insert(QStringLiteral("credits"), NumberOfCredits);
            details.insert(QStringLiteral("debits"), NumberOfDebits);
            details.insert(QStringLiteral("credit_card"), QueueField(QStringLiteral("CREDITCARD")).trimmed() == QLatin1String("1"));
            details.insert(QStringLiteral("period"), QueueField(QStringLiteral("TRANSACTIONS_DATED_FROM")) + QStringLiteral(" - ")
                                                         + QueueField(QStringLiteral("TRANSACTIONS_DATED_TO")));
        } else {
            details.insert(QStringLiteral("client"), FWorkingOnClient);
            details.insert(QStringLiteral("bank"), FWorkingOnAccount);
            details.insert(QStringLiteral("send"), FClosedAsSend);
            details.insert(QStringLiteral("restart"), Restart == QLatin1String("Yes"));
            details.insert(QStringLiteral("seconds_open"), (TClock::TickCount() - FActOpenTick) / 1000);
        }
        ActLog(QStringLiteral("STATEMENT"), action, target,
               QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)), QStringLiteral("ok"), -1);
    });
}

// --- the prompt ---------------------------------------------------------------------------------------

void TfReviewTransactions::PromptTimerTick()
{
    if (FPromptShown || Restart == QLatin1String("Yes") || !isVisible()) {
        FPromptTimer->Stop();
        return;
    }
    // The timer is left running, so the question waits, one tick after another, until the window
    // is really on the screen.
    if (!VisibleOnScreen())
        return;
    FPromptTimer->Stop();
    // Set before a card opens, because its event loop could deliver another tick and ask the
    // question twice.
    FPromptShown = true;
    QBDTimeNote(QStringLiteral("RT.PromptTick ASKING"));
    // The window is painted before the card takes over, so the card does not stand over half-drawn
    // contents.
    update();
    PumpPaintMessages();
    // Any autopilot mark other than "False" gives a countdown of 15 seconds. With "False", or
    // without a host, the countdown is 0.
    const int countdown = FHost && FHost->AutopilotMark() != QLatin1String("False") ? 15 : 0;
    FResumeAcct.clear();
    // A send that was already confirmed goes on without the confirmation card. The host is told so
    // before the close begins. If no destination account is found, the review stays open for the
    // user.
    if (FHost && FHost->ResumeConfirmedFor(StatementField(QStringLiteral("UNIQUE_ID")).trimmed(), FResumeAcct, FResumeCreate)) {
        FHost->ResumeReviewDone();
        QBDTimeNote(QStringLiteral("RT.PromptTick RESUME: sent as the person sent it"));
        if (EnsureDestinationAccount()) {
            CommAddLine(QStringLiteral("Tavrel goes on with this statement as it was sent."));
            CloseAsConfirmedSend();
        }
        return;
    }
    if (EnsureDestinationAccount() && !ConfirmAccountsAtSend(countdown))
        CloseAsConfirmedSend();
}

// FSendConfirmed keeps ClosingChecks from asking the send question a second time. The enforcer is
// started before close, so a close that does not end the modal loop is followed up; a refusal in
// FormCloseQuery stops it again.
void TfReviewTransactions::CloseAsConfirmedSend()
{
    FSendConfirmed = true;
    FCloseRequested = true;
    FCloseEnforcer->Start();
    close();
}

void TfReviewTransactions::CloseEnforcerTick()
{
    if (FInModal && FCloseRequested && isVisible()) {
        // QDialog::exec starts with a result of 0, so 0 here means that the loop has not been told
        // to end. The base class is called directly because this window's own done would turn the
        // call into another close. The code 2 is neither Accepted nor Rejected and differs from
        // the 0 tested here.
        if (result() == 0) {
            QBDTimeNote(QStringLiteral("RT.CloseEnforcer SPIN DETECTED - re-asserting mrCancel"));
            FSendConfirmed = true;
            QDialog::done(2);
        }
        return;
    }
    FCloseEnforcer->Stop();
    FCloseRequested = false;
}

// A registered hook replaces the whole check. Without one, an empty name and the placeholder "---"
// both count as no account; the user is then told, and the answer false keeps the statement in
// review.
bool TfReviewTransactions::EnsureDestinationAccount()
{
    if (ReviewExtensions().EnsureDestinationAccount)
        return ReviewExtensions().EnsureDestinationAccount(*this);
    const QString dest = FHost ? FHost->DestinationAccount().trimmed() : QString();
    if (!dest.isEmpty() && dest != QLatin1String("---"))
        return true;
    InformCard(QStringLiteral("No QuickBooks account"), QStringLiteral("This statement has no account to post to"),
               QStringLiteral("Tavrel does not know which QuickBooks account these transactions go to.\r\n\r\n"
                              "Link the statement's account to a QuickBooks account in the Processing Center, then "
                              "send it again."),
               QStringLiteral("OK"));
    return false;
}

// Half a cent is the threshold, so an adjustment of 0.00 counts as none and one of 0.01, of either
// sign, counts as a removed payment.
bool TfReviewTransactions::CardPaymentRemoved() const
{
    return FCardPaymentAdj.Abs() >= Currency::FromText(u"0.005");
}

// True means that the send is held back and the review stays open; false lets the statement go.
// Both callers rely on this sense, PromptTimerTick by negating the answer and ClosingChecks by
// refusing the close on true.
bool TfReviewTransactions::ConfirmAccountsAtSend(int countdownSeconds)
{
    if (ReviewExtensions().ConfirmAccountsAtSend)
        return ReviewExtensions().ConfirmAccountsAtSend(*this, countdownSeconds);
    return ReadyToSendCard(countdownSeconds, {}, this);
}

// --- closing ------------------------------------------------------------------------------------------

void TfReviewTransactions::B_ContinueClick()
{
    // The flag holds only during this close, which runs through closeEvent before close returns;
    // the guard clears it whether or not the close was refused.
    FContinueClose = true;
    const auto done = qScopeGuard([this] { FContinueClose = false; });
    close();
}

// With Restart at "Yes" the close skips ClosingChecks, and HandBack then calls the host's
// DeleteAllClick instead of the normal return.
void TfReviewTransactions::CloseForDeleteAll()
{
    Restart = QStringLiteral("Yes");
    InBalance = true;
    close();
}

void TfReviewTransactions::CloseKeepingOutOfBalance()
{
    InBalance = true;
    // The close's recalculation finds the same difference again; the user has accepted it.
    FBalanceAccepted = true;
    close();
}

void TfReviewTransactions::B_CalcuteClick(TCalcStart start)
{
    {
        // A recalculation that fails part way must not leave the grid detached from the lines.
        const auto follow = qScopeGuard([this] {
            if (DS_Transactions)
                DS_Transactions->SetViewFollowsCursor(true);
        });
        // The inner block ends before the labels are filled, so the grid follows the lines again
        // by the time ShowTotalsFigures runs. The guard also covers this early return and an
        // exception.
        if (!FTotals->Recalculate(start))
            return;   // dropped (a repeat, or one already running): the labels stand
    }
    ShowTotalsFigures();
}

// Joins a burst of edits into one update: ten calls before the queue is served lead to a single
// FollowLineEdits. The weak pointer covers a window destroyed while the call was waiting.
void TfReviewTransactions::LineTyped()
{
    if (FTypedFollowQueued)
        return;
    FTypedFollowQueued = true;
    QPointer<TfReviewTransactions> guard(this);
    QueueOnMainThread(this, [guard] {
        if (!guard)
            return;
        // Cleared before the work, so an edit that arrives during it queues a new update and is
        // not lost.
        guard->FTypedFollowQueued = false;
        if (guard->FTotals->FollowLineEdits())
            guard->ShowTotalsFigures();
    });
}

void TfReviewTransactions::ShowTotalsFigures()
{
    NumberOfCredits = FTotals->NumberOfCredits;
    NumberOfDebits = FTotals->NumberOfDebits;
    L_Total->setText(FTotals->TotalCaption());
    L_Total_Credits->setText(FTotals->CreditsCaption());
    L_Total_Debits->setText(FTotals->DebitsCaption());
    L_Transactions->setText(QLocale().toString(LineCount()));
    const QString blue = QStringLiteral("color: " TAVREL_HEX_BRAND ";"), red = QStringLiteral("color: " TAVREL_HEX_DANGER ";");
    L_Total_Credits->setStyleSheet(FTotals->CreditsAgree ? blue : red);
    L_Total_Debits->setStyleSheet(FTotals->DebitsAgree ? blue : red);
    // An accepted difference lets the close go on without hiding it: the labels above stay red
    // while InBalance becomes true.
    InBalance = FTotals->InBalance || FBalanceAccepted;
    // The count labels' hint: what the service read, what the list holds, how many use rules.
    const QString counts = FTotals->CountHint();
    for (QLabel *label : {L_Credits, L_Debits, L_Transactions})
        label->setToolTip(counts);
    RefreshGridHint();
    BuildInfoVerdict();
}

void TfReviewTransactions::CorrectPrintedTotal(bool credits)
{
    // The totals are recalculated only when the card's "Update totals" asks for it.
    FTotals->CorrectPrintedTotal(credits);
    SyncHeaderFigures();
}

void TfReviewTransactions::UseListTotals(TListTotals which)
{
    FTotals->UseListTotals(which);
    SyncHeaderFigures();
    RepaintTiles();
}

// The header labels are filled again from the statement row, not from values held elsewhere. A
// missing amount appears as a zero amount, while a missing count or date leaves its label blank.
void TfReviewTransactions::SyncHeaderFigures()
{
    const auto money = [this](const char *field) {
        return TStatementTotals::AmountText(Currency::TryParse(StatementField(QLatin1String(field))).value_or(Currency()));
    };
    L_TotalCredits->setText(money("CREDITS_TOTAL"));
    L_TotalDebits->setText(money("DEBITS_TOTAL"));
    L_Credits->setText(StatementField(QStringLiteral("CREDITS")));
    L_Debits->setText(StatementField(QStringLiteral("DEBITS")));
    L_From->setText(StatementField(QStringLiteral("TRANSACTIONS_DATED_FROM")));
    L_To->setText(StatementField(QStringLiteral("TRANSACTIONS_DATED_TO")));
}

void TfReviewTransactions::RefreshGridHint()
{
    if (!Grid_Quickbooks)
        return;
    TMemTable *lines = FTables.Lines;
    // While a line is edited the ticks are not counted; the state file then tells how many lines
    // this user left out.
    int ignored = 0;
    // A missing or closed list also takes this path, not only a line being edited.
    if (!lines || !lines->Active() || lines->State() != TDataSetState::dsBrowse) {
        try {
            TStatementContext context = ReviewStatementContext(*this);
            // Each filled line that is not the marker adds one: three keys, the marker and a blank
            // line count as 3. A state file that cannot be read counts as 0.
            for (const QString &line : ReadStateFile(TWorkState(context).GetTransactionStateFile()).value_or(QStringList()))
                ignored += !line.trimmed().isEmpty() && line.trimmed() != QLatin1String(kAdvancedReadMarker);
        } catch (const std::exception &) {
            LogSwallowed("uReviewTransactions: the grid hint's state file");   // the hint counts none ignored
        }
    }
    Grid_Quickbooks->setToolTip(FTotals->GridHint(ignored));
}

void TfReviewTransactions::B_Check_RulesClick()
{
    if (ReviewExtensions().RuleCheck)
        ReviewExtensions().RuleCheck(*this);
}

// Turns every amount that has a value to the opposite sign, except for recognised card payments,
// and sets the credit or debit letter to match. The caller has to recalculate afterwards, as
// AskSignQuestion does.
void TfReviewTransactions::ReverseAllSigns()
{
    TMemTable *lines = FTables.Lines;
    if (!lines || !lines->Active())
        return;
    // The flip writes the signs itself: the line normaliser stays off meanwhile (it would ask the
    // card sign question again for every payment line it meets), and is back afterwards whatever
    // happens.
    FreezeGrid();
    lines->DisableControls();
    TDataSetNotifyEvent normaliser = std::exchange(lines->BeforePost, nullptr);
    // The normaliser is put back before the cursor moves to the first line and the controls
    // return. The guard refers to the local variable above, which therefore has to be declared
    // before it.
    const auto done = qScopeGuard([this, lines, &normaliser] {
        lines->BeforePost = std::move(normaliser);
        lines->First();
        lines->EnableControls();
        ThawGrid();
    });
    const TLineFields f(*lines);
    TField &total = f.Total;
    // A line still being edited is kept first; then each line once, also one that moves in the
    // list's order when flipped.
    if (lines->State() == dsEdit || lines->State() == dsInsert)
        lines->Post();
    WalkLines(*lines, [&] {
        // A line without an amount is left as it is; turning it would store a zero where there was
        // no value.
        if (total.IsNull())
            return;
        // A card payment stays money out.
        const bool payment = f.Description.AsString().toUpper().contains(
                                 QLatin1String("ONLINE PAYMENT - THANK YOU"))
                             && total.AsCurrency().Sign() <= 0;
        // A payment of -250.00 stays as it is, and one of 250.00 becomes -250.00 like other lines.
        // The resulting sign also picks the letter below, with zero taken as a credit.
        const Currency flipped = payment ? total.AsCurrency() : -total.AsCurrency();
        lines->Edit();
        total.SetAsCurrency(flipped);
        f.CreditDebit.SetAsString(flipped.Sign() >= 0 ? QStringLiteral("C") : QStringLiteral("D"));
        lines->Post();
    });
}

// Decides whether the window may close and leaves its flags fit for either answer. A refusal has
// to undo what was begun here: FClosingNow, the close request, the enforcer and the host's send
// work.
bool TfReviewTransactions::FormCloseQuery()
{
    QBDTimeNote(QStringLiteral("RT.CloseQuery ENTER FSendConfirmed=") + Bool(FSendConfirmed));
    FClosingNow = true;
    // With Restart at "Yes" everything pending is to be deleted, so there is nothing to check or
    // send.
    const bool normal = Restart != QLatin1String("Yes");
    if (FSendConfirmed && normal && FHost)
        FHost->BeginSendWork();
    if (ReviewExtensions().CloseFindBar)
        ReviewExtensions().CloseFindBar(*this);
    if (ReviewExtensions().SetNoAccountView)
        ReviewExtensions().SetNoAccountView(*this, false);
    if (ReviewExtensions().ClearLineSelection)
        ReviewExtensions().ClearLineSelection(*this);
    // A line still being edited is posted first, so the totals and the tick count of the checks
    // include what was typed last.
    if (FTables.Lines && FTables.Lines->Active()
        && (FTables.Lines->State() == TDataSetState::dsEdit || FTables.Lines->State() == TDataSetState::dsInsert))
        FTables.Lines->Post();

    // Cleared here because the delete-all path skips ClosingChecks, which sets it on the normal
    // path.
    FClosedAsSend = false;
    bool canClose = normal ? ClosingChecks() : true;

    // Only a statement that leaves by a send is recorded: a review opened otherwise, or a
    // statement the user removes from the queue, leaves no entry.
    if (canClose && normal && !RemoveThisStatement && FHost && FHost->ReviewOpenedBySend()) {
        // The duplicate statement guard remembers what was sent; a failure only loses the record.
        RecordStatementSent(SentLogContextFor(*this));
        if (FWOBankAvatar)
            FWOBankAvatar->KeepLogo();
    }
    if (canClose && FInModal) {
        FCloseRequested = true;
        FCloseEnforcer->Start();
    }
    if (!canClose) {
        FClosingNow = false;
        // A refused close ends a close request too: the enforcer would otherwise bring the checks
        // back every 700 ms.
        FCloseRequested = false;
        FCloseEnforcer->Stop();
        if (FHost)
            FHost->EndSendWork();
    }
    QBDTimeNote(QStringLiteral("RT.CloseQuery EXIT CanClose=%1 ModalResult=%2").arg(Bool(canClose)).arg(result()));
    return canClose;
}

// Puts the closing questions in order: balance, ticks, empty list, then account and confirmation.
// A step that refuses keeps most of the later ones from asking, but the empty-list card can turn
// the answer either way.
bool TfReviewTransactions::ClosingChecks()
{
    bool canClose = true;
    const bool csv = TaskCameAsCsvFile(FTables.Completed);
    // The lines may have changed since the last recalculation, so the balance is worked out afresh
    // before it is judged.
    if (!FSplitAtSend && FTables.Completed && FTables.Completed->Active() && !csv
        && !StatementField(QStringLiteral("CSV")).trimmed().isEmpty()) {
        QBDTimeNote(QStringLiteral("RT.CloseQuery recalculates before the balance check"));
        StepWorkCard(QStringLiteral("Checking the totals"), -1, -1);
        B_CalcuteClick();
    }
    const int lines = LineCount();
    // An empty list does not count as unticked, because NothingLeftCard has its own questions for
    // it. A list without ticks skips the balance card too, so the user gets the message that fits.
    const bool nothingTicked = lines > 0 && FTotals->CountTicks() == 0;
    if (!InBalance && !FBalanceAccepted && !FSplitAtSend && !nothingTicked && !csv && lines > 0) {
        InformCard(QStringLiteral("Transactions don't balance"), QStringLiteral("Statement totals and transaction totals disagree"),
                   NotInBalanceBody(Panel_Server && Panel_Server->isVisibleTo(this)), QStringLiteral("OK, I'll review"),
                   QStringLiteral("TVTOTALS"), {}, QStringLiteral("review_not_in_balance"));
        canClose = false;
    }
    if (canClose && nothingTicked) {
        // In a review that was not opened by a send the user can only go back and tick something.
        // In one opened by a send there is a queue entry, so removing the statement is offered as
        // well.
        if (!FHost || !FHost->ReviewOpenedBySend()) {
            InformCard(QStringLiteral("Nothing is checked"), QStringLiteral("There are no checked transactions to send"),
                       QStringLiteral("Tick the box of at least one transaction to continue.\r\n\r\nIf you do not want to post "
                                      "anything from this statement, right-click the list and choose \"Delete this statement "
                                      "and all pending transactions\".\r\n\r\nThat discards the statement and closes Tavrel. "
                                      "Open it again to send new ones."),
                       QStringLiteral("Got it"), {}, {}, QStringLiteral("review_nothing_checked"));
            canClose = false;
        } else if (ConfirmCard(QStringLiteral("Nothing is checked"), QStringLiteral("There are no checked transactions to send"),
                               QStringLiteral("Tick the box of at least one transaction to continue.\r\n\r\nIf nothing more from "
                                              "this statement should go to QuickBooks, remove it from the queue.\r\n\r\n"
                                              "Transactions already in QuickBooks stay there, and your other statements stay "
                                              "queued."),
                               QStringLiteral("Remove this statement"), QStringLiteral("Go back"), {}, {}, this,
                               QStringLiteral("review_nothing_checked_remove"))) {
            RemoveThisStatement = true;
        } else {
            canClose = false;
        }
    }
    if (csv && !RemoveThisStatement && canClose)
        WriteCsvTotals();
    if (lines == 0)
        NothingLeftCard(canClose);
    // Reached when the close did not come from a confirmed prompt, for example through the
    // window's close button.
    if (Restart != QLatin1String("Yes") && !RemoveThisStatement && canClose && !FSendConfirmed) {
        // A send never skips its checks: a review closed while minimised or held back comes into
        // view to ask them.
        if (FOpenHeld)
            EndOpenHold(true);
        if (isMinimized())
            setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);   // maximised stays so
        update();
        const int countdown = FHost && FHost->AutopilotMark() != QLatin1String("False") ? 15 : 0;
        // The account is settled first, and without one the confirmation card is not shown.
        if (!EnsureDestinationAccount() || ConfirmAccountsAtSend(countdown))
            canClose = false;
        QBDTimeNote(QStringLiteral("RT.CloseQuery re-ask answered, CanClose=") + Bool(canClose));
        if (canClose && FHost)
            FHost->BeginSendWork();
    }
    // The confirmation is good for one close attempt, so a review that stays open is asked again
    // the next time.
    FSendConfirmed = false;
    // Overrides the answers above: an empty list goes out only by removing the statement or by
    // deleting everything pending.
    if (Restart != QLatin1String("Yes") && !RemoveThisStatement && lines == 0)
        canClose = false;
    // The close record tells whether this close sends the statement; the confirmation flag itself
    // is cleared above for the next close.
    FClosedAsSend = canClose && !RemoveThisStatement;
    return canClose;
}

// Stores the list's own totals as the statement's totals for a CSV task. They are read from the
// captions, so the recalculation has to come first.
void TfReviewTransactions::WriteCsvTotals()
{
    if (LineCount() > 0)
        B_CalcuteClick();
    TMemTable *row = FTables.Completed;
    if (!row || !row->Active() || row->IsEmpty())
        return;
    row->Edit();
    // The statement row holds debits without a minus sign, the form ColourBalance compares with,
    // so a caption of "-1,250.00" is stored as 1250.00.
    row->FieldByName(QStringLiteral("DEBITS_TOTAL")).SetAsCurrency(-CaptionAmount(L_Total_Debits));
    row->FieldByName(QStringLiteral("CREDITS_TOTAL")).SetAsCurrency(CaptionAmount(L_Total_Credits));
    row->Post();
}

// Asks what to do with a statement without lines and puts the answer into canClose. In a review
// opened by a send the way out is RemoveThisStatement, which takes one statement from the queue;
// otherwise it is Restart, which deletes the pending tasks.
void TfReviewTransactions::NothingLeftCard(bool &canClose)
{
    L_Total_Credits->setText(QStringLiteral("0.00"));
    L_Total_Debits->setText(QStringLiteral("0.00"));
    const bool arrivedEmpty = FArrivedWithCount <= 0;
    const QString title = QStringLiteral("Nothing left to send");
    const QString subtitle = arrivedEmpty ? QStringLiteral("No transactions were found in this statement")
                                          : QStringLiteral("All transactions were removed from this statement");
    const QString unreadable = QStringLiteral("Tavrel read the statement but could not find any transactions in it.\r\n\r\n"
                                              "That usually means the file is a summary page, a cover letter or a scan the "
                                              "reader could not follow.\r\n\r\n");
    if (FHost && FHost->ReviewOpenedBySend()) {
        const QString body = arrivedEmpty
                                 ? unreadable + QStringLiteral("Nothing was posted to QuickBooks.\r\n\r\nRemove this statement from the "
                                                               "queue, check the file opens and shows a list of transactions, "
                                                               "then send it again.\r\n\r\nYour other statements stay queued.")
                                 : QStringLiteral("Remove this statement from the queue, or go back to the review screen. Your "
                                                  "other statements stay queued.");
        if (ConfirmCard(title, subtitle, body, QStringLiteral("Remove this statement"), QStringLiteral("Go back"), {}, {}, this,
                        QStringLiteral("review_nothing_left"))) {
            RemoveThisStatement = true;
            canClose = true;
        } else {
            Restart = QStringLiteral("No");
            canClose = false;
        }
        return;
    }
    const QString body = arrivedEmpty ? unreadable + QStringLiteral("Check the file opens and shows a list of transactions, then "
                                                                    "send it again.\r\n\r\nNothing was posted to QuickBooks.")
                                      : QStringLiteral("Delete the pending tasks and start over, or go back to the review screen.");
    if (ConfirmCard(title, subtitle, body, QStringLiteral("Delete pending tasks"), QStringLiteral("Go back"), {}, {}, this,
                    QStringLiteral("review_nothing_left_delete"))) {
        // HandBack reads this value and calls the host's DeleteAllClick.
        Restart = QStringLiteral("Yes");
        canClose = true;
    } else {
        Restart = QStringLiteral("No");
        canClose = false;
    }
}

void TfReviewTransactions::FormClose()
{
    QBDTimeNote(QStringLiteral("RT.FormClose ENTER Restart=") + Restart);
    // Set before the rest, so an activation of the window during the teardown does not run
    // FormActivate, and so Reviewing already answers false.
    FReviewClosed = true;
    if (ReviewExtensions().HideStatementPage)
        ReviewExtensions().HideStatementPage(*this);
    ReviewRecord(QStringLiteral("review_close"));
    FModel->RememberCloseTicks();
    EndOpenHold(false);
    try {
        HandBack();
    } catch (const std::exception &e) {
        QBDTimeNote(QStringLiteral("RT.FormClose EXCEPTION %1: %2").arg(ErrorTypeName(e), QString::fromUtf8(e.what())));
        // HandBack clears this flag only at its own end. After a failure it would stay set, and
        // the window would refuse to load or come to the front.
        FClosingNow = false;
        throw;
    }
    QBDTimeNote(QStringLiteral("RT.FormClose EXIT ok ModalResult=%1").arg(result()));
}

// Undoes what FormShow did to the rest of the program: the refresh timer, the communication window
// and the hidden windows come back. A delete-all leaves the return to the host instead.
void TfReviewTransactions::HandBack()
{
    if (Restart != QLatin1String("Yes")) {
        // The timer stays off while a send is running, even if it ran before the review.
        if (FHost && TimerWasRunning && !FHost->SendRunning())
            FHost->SetRefreshTimerEnabled(true);
        if (FHost)
            FHost->ComeBackWhole();
        CommShow();
        if (FHost && FHost->MainWindow())
            FHost->MainWindow()->show();
        if (FHost && FHost->HostWindow())
            FHost->HostWindow()->show();
        Check_Only_Debits = QStringLiteral("Yes");
        FTotals->NormalClose();
    } else {
        if (FHost)
            FHost->DeleteAllClick();
    }
    FPromptTimer->Stop();
    FClosingNow = false;
}

// --- Qt's events --------------------------------------------------------------------------------------

void TfReviewTransactions::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The load is queued, so showing the window finishes first. The test is repeated when the call
    // runs, since an activation may have done the load in the meantime.
    if (!FLoadedThisOpen)
        QueueOnMainThread(this, [this] {
            if (isVisible() && !FLoadedThisOpen)
                FormActivate();
        });
}

void TfReviewTransactions::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !FReviewClosed)
        FormActivate();
    if (event->type() == QEvent::WindowStateChange) {
        if (isMinimized()) {
            // The hold is armed while the window goes down, so it is already in place when the
            // window comes back. FRestoreWentAway tells that return from other state changes, such
            // as maximising.
            ArmRestoreHold();
            if (FRestoreHeld)
                FRestoreWentAway = true;
            FormResize();   // the whole program goes down with the review
        } else if (FRestoreHeld && FRestoreWentAway && isVisible() && !FRevealPosted) {
            // Lets one reveal event wait at a time; event clears the flag when it arrives. The
            // posted event belongs to Qt's queue, which deletes it.
            FRevealPosted = true;
            QCoreApplication::postEvent(this, new QEvent(QEvent::Type(kReviewRevealEvent)));
            KickRestoreTimer();
        }
    }
}

bool TfReviewTransactions::event(QEvent *event)
{
    if (event->type() == QEvent::Type(kReviewRevealEvent)) {
        FRevealPosted = false;
        RestoreHoldTick();
        return true;
    }
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest)
        KeepLayoutRoom();   // the layout has just been worked out again
    return handled;
}

void TfReviewTransactions::closeEvent(QCloseEvent *event)
{
    // A second close request while the cards of the first are open is ignored, so the checks do
    // not run inside themselves.
    if (FInCloseEvent) {
        event->ignore();
        return;
    }
    FInCloseEvent = true;
    const auto leave = qScopeGuard([this] { FInCloseEvent = false; });
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // FormClose has to finish before QDialog::done, which ends the modal loop and lets
    // ShowReviewFor read the outcome. The base method is called because the override exists to
    // send outside requests through this event.
    FormClose();
    event->accept();
    QDialog::done(2);
}

void TfReviewTransactions::reject()
{
    // Esc and the window's own rejects go through the close checks.
    if (!FInCloseEvent)
        close();
}

// Outside a close, a call to done becomes a close request and its result code is dropped; the
// checks decide whether the window goes. During a close, or after one, the code is passed on.
void TfReviewTransactions::done(int result)
{
    if (FInCloseEvent || FReviewClosed) {
        QDialog::done(result);
        return;
    }
    close();
}

void TfReviewTransactions::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TfReviewTransactions::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Z that no control of the window took for its own text (a button, a list, the panel's
    // lists had the keyboard) undoes the newest change as it does in the grid.
    static bool undoing = false;
    if (event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Z) && Grid_Quickbooks
        && Grid_Quickbooks->isEnabled() && !undoing) {
        event->accept();
        // A key the grid does not take travels back up to this window and would be sent to the
        // grid again without end; the flag breaks that circle.
        undoing = true;
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::sendEvent(Grid_Quickbooks, &again);
        undoing = false;
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();   // Esc never closes the review: it closes the quick rule panel, or clears a line selection
        // Only a direct child of the window is looked for, and a null result means there is no
        // panel. An open panel is offered to the escape hook first, and the closing hook serves
        // when that one is not set.
        const QWidget *panel = findChild<QWidget *>(QStringLiteral("Panel_QuickRule"), Qt::FindDirectChildrenOnly);
        if (panel && panel->isVisible() && ReviewExtensions().QuickPanelEscape) {
            ReviewExtensions().QuickPanelEscape(*this);
            return;
        }
        if (panel && panel->isVisible() && ReviewExtensions().QuickPanelClosed) {
            ReviewExtensions().QuickPanelClosed(*this);
            Grid_Quickbooks->setFocus();
            return;
        }
        if (ReviewExtensions().ClearLineSelection)
            ReviewExtensions().ClearLineSelection(*this);
        return;
    }
    QDialog::keyPressEvent(event);
}

// --- creation of the one window and the Processing Center's hook -----------------------------------------

TfReviewTransactions *CreateReviewTransactions()
{
    if (!fReviewTransactions)
        fReviewTransactions = new TfReviewTransactions(nullptr);
    return fReviewTransactions;
}

// Returns only when the review is over, and the outcome is read from the window after that. The
// window keeps the host's address beyond this call without owning it, so the host has to live as
// long as the window may still use it.
void ShowReviewFor(TReviewWindowHost &host, const TReviewTables &tables, TReviewOutcome &outcome)
{
    TfReviewTransactions *w = CreateReviewTransactions();
    w->SetHost(&host);
    w->SetTables(tables);
    w->ShowReview();
    outcome.RemoveThisStatement = w->RemoveThisStatement;
    outcome.Restart = w->Restart;
}

TStatementContext ReviewStatementContext(const TfReviewTransactions &window)
{
    TStatementContext context;
    context.Lines = window.Tables().Lines;
    context.Completed = window.Tables().Completed;
    context.Queue = window.Tables().Queue;
    if (DataModule1) {
        context.DataDir = DataModule1->FDataDir;
        context.Workstation = DataModule1->Workstation;
        // This is the address of the data module's own flag and not a copy, so a context must not
        // outlive the data module.
        context.AdvancedReadMode = &DataModule1->AdvancedReadMode;
    }
    return context;
}

void SaveReviewTickStates(const TfReviewTransactions &window, const QStringList &unticked, const QStringList &ticked)
{
    // With nothing changed, the state file is not touched.
    if (unticked.isEmpty() && ticked.isEmpty())
        return;
    TStatementContext context = ReviewStatementContext(window);
    try {
        // A failed write is only noted in the timing log: the ticks in the list stand, but the
        // state file keeps its earlier content.
        TWorkState(context).UpdateTransactionStates(&unticked, &ticked);
    } catch (const std::exception &e) {
        QBDTimeNote(QStringLiteral("RT.Ticks not kept in the state file: ") + QString::fromUtf8(e.what()));
    }
}
