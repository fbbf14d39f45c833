#pragma once

// TfReviewTransactions (global fReviewTransactions): the review window, where the user checks one
// statement's lines before they go to QuickBooks. Made once at start-up, hidden between statements
// and shown modally by the Processing Center for every read statement (ShowReview). Its life cycle:
// FormShow prepares the showing, the first activation runs the heavy load (recalculation, the rule
// check) while the window is held back and the Processing Center's busy card shows, the 250 ms
// prompt resumes an interrupted send or asks the ready-to-send question, and the close checks
// (balance, nothing ticked, nothing left) decide whether it may close; the hand-off fields
// (Restart, RemoveThisStatement) tell the Processing Center what to do next.
//
// The window reaches the Processing Center through TReviewWindowHost and the parts built above it
// through ReviewExtensions() (uReviewExtensions.h). The statement's figures live in the review's
// model (src/review); this class only shows them. GUI thread only.

#include "review/uReviewInputs.h"
#include "review/uReviewView.h"
#include "review/uStatementTotals.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;
class QWidget;
class TDataSetModel;
class TProgramTimer;
class TKitReviewView;
class TReviewModel;
struct TStatementContext;
class TReviewWindowHost;
class TReviewHeadTiles;
class TReviewFootCards;
class TReviewInfoBox;
class TReviewBankAvatar;

// The event the window posts to itself to reveal after a restore (WM_APP + $3A7 on Windows).
inline constexpr int kReviewRevealEvent = 33703;
// The review window's least height when its layout needs less.
inline constexpr int kReviewLeastHeight = 560;
// How long the loading note of a showing without the Processing Center's busy card stays.
inline constexpr int kLoadingNoteMs = 1500;

class TfReviewTransactions : public QDialog, public TReviewWindowView
{
    Q_OBJECT

public:
    explicit TfReviewTransactions(QWidget *parent = nullptr);
    ~TfReviewTransactions() override;

    // The Processing Center and the tables of the statement under review. Both must be set before
    // ShowReview; the host outlives the showing.
    void SetHost(TReviewWindowHost *host);
    TReviewWindowHost *Host() const { return FHost; }
    // True when the host marks the statement a credit-card statement; false without a host.
    bool HostMarksCard() const;
    void SetTables(const TReviewTables &tables);
    const TReviewTables &Tables() const { return FTables; }
    // A field of the statement's task row as text; empty without the table, a row or the field.
    QString StatementField(const QString &name) const;
    TReviewModel &Model() { return *FModel; }
    TStatementTotals &Totals() { return *FTotals; }
    const TStatementTotals &Totals() const { return *FTotals; }

    // Shows the window modally for the current statement; returns when it has closed.
    void ShowReview();

    // --- controls -----------------------------------------------------------------------------------
    QTableView *Grid_Quickbooks = nullptr;
    TDataSetModel *DS_Transactions = nullptr;
    QMenu *Popup_Exit = nullptr;
    int FBalCol = -1;   // the grid's "Balance" column (model column of the lines model); -1: none
    QWidget *Panel_WorkingOn = nullptr;
    QLabel *FWOClient = nullptr;
    QLabel *FWOAcctCap = nullptr;
    QLabel *FWOAcct = nullptr;
    QLabel *FWOAcctNew = nullptr;
    QLabel *FWOLinkIcon = nullptr;
    QWidget *FWOAvatar = nullptr;
    TReviewBankAvatar *FWOBankAvatar = nullptr;
    QWidget *FWODivider = nullptr;
    QWidget *FWOQBTagBox = nullptr;   // "QuickBooks Online" / "QuickBooks Desktop" of the client
    QWidget *FSearchBtn = nullptr;
    QWidget *FSearchPill = nullptr;
    QWidget *FSmartPill = nullptr;   // the Smart pill of the statement panel (uRuleEntries), when built
    int FSmartWhite = 0;             // lines without a rule, at least 0
    bool FSmartOffered = false;      // the Smart entry shows
    QWidget *Panel_Server = nullptr;
    QLabel *L_Credits = nullptr, *L_Debits = nullptr, *L_From = nullptr, *L_To = nullptr;
    QLabel *L_TotalCredits = nullptr, *L_TotalDebits = nullptr;
    QWidget *Panel_V2 = nullptr;   // the statement info panel
    QString Panel_V2Caption;       // "BANK STATEMENT INFO" / "CREDIT CARD STATEMENT INFO"
    bool Panel_V2Collapsed = true;
    TReviewInfoBox *FInfoBox = nullptr;
    TReviewHeadTiles *FHeadBox = nullptr;
    QWidget *Panel2 = nullptr;
    QLabel *L_Transactions = nullptr, *L_Total = nullptr, *L_Total_Debits = nullptr, *L_Total_Credits = nullptr;
    TReviewFootCards *FFootBox = nullptr;
    QPushButton *B_Calcute = nullptr;
    QPushButton *B_Continue = nullptr;
    QPushButton *B_Check_Rules = nullptr;
    QProgressBar *ProgressBar = nullptr;

    // --- hand-off and counters --------------------------------------------------------------------------
    bool InBalance = false;
    // The user kept the lines although they are out of balance: the close does not ask again.
    bool FBalanceAccepted = false;
    bool TimerWasRunning = false;
    QString Restart;
    QString Check_Only_Debits = QStringLiteral("Yes");
    QString Search_Rule;
    bool RemoveThisStatement = false;
    bool FLoadedThisOpen = false;
    bool FPromptShown = false;
    bool FSendConfirmed = false;
    // "Ready to send?" was answered "Review transactions" in this showing: the user's Continue then
    // sends without asking it again.
    bool FReviewChosen = false;
    bool FContinueClose = false;    // the close under way is the Continue button's
    // This send split the statement into one statement per account: its row now holds the first
    // account's figures while the grid still shows the later accounts' lines, which go on as
    // statements of their own. Each account was checked against its own figures before the split,
    // so the close does not compare the whole list with the first account's totals.
    bool FSplitAtSend = false;
    int FArrivedWithCount = 0;
    TProgramTimer *FPromptTimer = nullptr;
    bool FCloseRequested = false;
    TProgramTimer *FCloseEnforcer = nullptr;
    bool FClosingNow = false;
    qint64 FActOpenTick = 0;
    int Transactions_Using_Rules = 0;
    int NumberOfCredits = 0;
    int NumberOfDebits = 0;

    // --- per showing ------------------------------------------------------------------------------------
    bool FReviewClosed = true;      // from FormClose to the next FormShow: late results are dropped
    QString FOpenedUnticked;        // "\n" + key + "\n" of every line unticked at the opening
    Currency FCardPaymentAdj;
    // Whether a card payment was removed with Ctrl+Y in this showing (a restart brings it back).
    bool CardPaymentRemoved() const;
    bool FDestResolved = false;
    bool FAliasHit = false;
    bool FResumeCreate = false;
    QString FResumeAcct, FFileAcct, FLinkOrigin;
    bool FWorkCarried = false;

    // --- open hold --------------------------------------------------------------------------------------
    bool FOpening = false;
    bool FOpenHeld = false;
    int FHomeLeft = 0, FHomeTop = 0;
    bool FHideDashOnReady = false;
    TProgramTimer *FOpenHoldTimer = nullptr;

    // --- restore hold -----------------------------------------------------------------------------------
    bool FRestoreHeld = false, FRevealPosted = false, FRestoreWentAway = false, FRestoreParked = false;
    int FRestoreHomeL = 0, FRestoreHomeT = 0;
    qint64 FRestoreArmTick = 0;
    TProgramTimer *FRestoreTimer = nullptr;
    TProgramTimer *FRestoreSafety = nullptr;

    // --- grid freeze ------------------------------------------------------------------------------------
    int FGridFreeze = 0;
    bool FGridFrozen = false;
    int FGridUpdatesBegun = 0;      // how many grid updates were begun (outermost freezes)

    // --- life cycle ---------------------------------------------------------------------------------------
    void FormCreate();
    void FormShow();
    void FormActivate();
    void PromptTimerTick();
    void CloseEnforcerTick();
    // The checks before the window may close; true when it may.
    bool FormCloseQuery();
    void FormClose();
    // "Close as a confirmed send" of the prompt.
    void CloseAsConfirmedSend();
    // B_Continue's click: asks the window to close (the checks decide).
    void B_ContinueClick();
    // "Delete this statement and all pending transactions" after its question: the close runs no
    // checks and hands over to the deletion of every pending statement.
    void CloseForDeleteAll();
    // "Keep transactions that are not in balance": the balance is accepted and the window closes
    // (its close checks run with it).
    void CloseKeepingOutOfBalance();
    // B_Calcute's click: the recalculation of the totals and their labels. The button's own click
    // (TCalcStart::User) is dropped within 900 ms of the last recalculation; the window's other
    // callers always recalculate.
    void B_CalcuteClick(TCalcStart start = TCalcStart::Forced);
    // A line's date, description or amount was typed into the grid and posted: once the post has
    // returned, every figure that depends on the lines follows (the totals and their colours, the
    // balance check, the running balance, the pills, the tiles), the grid's current cell and an
    // editor opened meanwhile staying as they are.
    void LineTyped();
    void B_Check_RulesClick();
    // The grid's hint: the lines with and without rules, selected and ignored (the mouse entering
    // the grid, a tick change, a pick of accounts). The hint shows over the grid's headers and below
    // its rows; the data cells have hints of their own.
    void RefreshGridHint();
    // Swaps the sign of every line's total (the sign question and the line menu).
    void ReverseAllSigns();

    // --- chrome and layout ----------------------------------------------------------------------------
    void BuildReviewChrome();
    void FormResize();
    void FreezeGrid();
    void ThawGrid();
    void DockQuickRulePanel();
    void LayoutHeadPills();
    // The window's least height follows its layout (the statement info open, the quick rule panel
    // docked), never below the window's own least and never beyond its screen, so a panel of fixed
    // height at the bottom never covers the bottom panel; a shorter window grows to it.
    void KeepLayoutRoom();
    // The header texts from the Processing Center's working-on line.
    void SetWorkingOnCaption(const QString &caption);
    QString WorkingOnClient() const { return FWorkingOnClient; }
    QString WorkingOnAccount() const { return FWorkingOnAccount; }
    void RefreshQBTag();
    void ColourValidation();
    void RepaintTiles();
    void BuildInfoVerdict();

    // --- the model's window view --------------------------------------------------------------
    void RepaintLines() override;
    void RefreshTiles() override { RepaintTiles(); }
    void RefreshInfoBox() override { BuildInfoVerdict(); }
    void RefreshLinesHint() override { RefreshGridHint(); }
    bool ShowLine(const QString &key) override;
    void FocusLines() override;
    // The header of a file of several accounts: the info box's "N accounts in this PDF" or one
    // bill's summary, after the accounts banner has read the note or the map.
    void ShowBillSummary();
    // The bottom totals' balance colours and InBalance from the captions (FormShow step 14).
    void ColourBalance();
    void StatementYearCheck();

    // --- holds and z-order -------------------------------------------------------------------------------
    static void SendFormToBack(QWidget *form);
    void PushOthersBack();
    // The clients window, when it shows, closes: the review comes to the front in its place.
    void CloseClientsWindow();
    void BringToFront();
    bool HidingDashOnReady() const { return FOpening && FHideDashOnReady; }
    void ParkWhileOpening();
    void EndOpenHold(bool reveal);
    void OpenHoldTimeout();
    void ArmRestoreHold();
    void KickRestoreTimer();
    void RestoreHoldTick();
    void RestoreSafetyTick();
    void SetSkinAnimating(bool value);

    // --- bank logos -------------------------------------------------------------------------------------
    QImage FInfoLogo;        // the logo of FInfoLogoBank (null: none)
    QString FInfoLogoBank;
    QImage FHeadLogo;        // the logo of the header's account caption
    QString FHeadLogoKey;
    void FetchBankLogo(const QString &bank);
    void RefreshHeadLogo();

    // --- presence -----------------------------------------------------------------------------------------
    // True while a statement is under review: its client and account.
    bool Reviewing(QString &client, QString &account) const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

public:
    void reject() override;
    void done(int result) override;

private:
    void BuildHeader();
    void BuildTopTotals();
    void BuildInfoPanel();
    void BuildGrid();
    void BuildBottom();
    void WireModel();
    void CollectOpenedUnticked();
    bool EnsureDestinationAccount();
    bool ConfirmAccountsAtSend(int countdownSeconds);
    void AskSignQuestion();
    void ReviewRecord(const QString &action);
    bool ClosingChecks();
    void NothingLeftCard(bool &canClose);
    void WriteCsvTotals();
    void HandBack();
    bool VisibleOnScreen() const;
    int LineCount() const;
    QString QueueField(const QString &name) const;

    TReviewWindowHost *FHost = nullptr;
    TReviewTables FTables;
    std::unique_ptr<TReviewHost> FModelHost;
    std::unique_ptr<TReviewModel> FModel;
    std::unique_ptr<TStatementTotals> FTotals;
    std::unique_ptr<TKitReviewView> FReviewView;
    QString FWorkingOnClient, FWorkingOnAccount;
    bool FInModal = false;
    bool FInCloseEvent = false;
    bool FStaleYear = false;
    bool FClosedAsSend = false;

public:
    // The footer shows the list totals (hidden while the first load recalculates).
    bool FListTotalsShown = true;
    bool FTypedFollowQueued = false;
    // The labels of the list totals, their colours, the balance flag and the count hints as the
    // totals stand.
    void ShowTotalsFigures();
    // The Correct pills of the header tiles: types the statement's printed total, then shows it.
    void CorrectPrintedTotal(bool credits);
    // The footer's "Use list total" buttons and bypass menus: the list's totals become the statement's.
    void UseListTotals(TListTotals which);
    // The header's figure labels from the statement row (FormShow and the header watch).
    void SyncHeaderFigures();

private:

public:
    bool StaleYear() const { return FStaleYear; }
};

extern QPointer<TfReviewTransactions> fReviewTransactions;
// Makes the one window (the program start); later calls answer the same window.
TfReviewTransactions *CreateReviewTransactions();

// The Processing Center's ShowReview hook: shows the review over the host and fills Restart and
// RemoveThisStatement of the outcome (processing's TReviewOutcome).
struct TReviewOutcome;
void ShowReviewFor(TReviewWindowHost &host, const TReviewTables &tables, TReviewOutcome &outcome);

// The statement under review as the user's work-state files see it: the window's tables, with the
// data module's folder and read mode when there is one.
TStatementContext ReviewStatementContext(const TfReviewTransactions &window);
// Tick changes made in the review reach the user's state file of the statement, so the lines come
// back as the user left them when it is shown again. A file that cannot be written is traced and
// left: the ticks on the screen stay, and posting writes the file again.
void SaveReviewTickStates(const TfReviewTransactions &window, const QStringList &unticked, const QStringList &ticked);
