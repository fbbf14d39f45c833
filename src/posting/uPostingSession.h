#pragma once

// The posting session: what a posting keeps across a run (the QuickBooks Desktop kit objects, the
// journal's buffer and progress, the duplicate guard's state, the statement in hand and its lines as
// the posting needs them, the resume and the stop notes), and the view it tells what to show, in
// three small parts. The Processing Center holds one session and implements every part; a test
// drives a session with the parts of its own it needs, or none. GUI thread: the session is read and
// written by the posting routines only, between the wait loop's pump points.

#include "bridge/uMainThreadWait.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QObject;
class TDataModule1;
struct TDestinationChoice;
struct TClaimTask;
struct TPostingClaim;
struct TStatementContext;
class TiqbAccount;
class TiqbCCCharge;
class TiqbCCCredit;
class TiqbCheck;
class TiqbCompany;
class TiqbDeposit;
class TiqbJournalEntry;
class TiqbObjSearch;
class TSilentPostingView;

// A card the posting shows, as plain texts: an information card (no cancel caption) or a question.
struct TPostingCardText
{
    QString Title;
    QString Subtitle;
    QString Body;
    QString OkCaption;       // the only button of an information card, the yes of a question
    QString CancelCaption;   // a question's no
    QString Picture;         // empty: the card's own choice from its texts
    QString Details;
    QString Key;             // the card's key (tests answer a card by it); may be empty
};

// The QuickBooks working card's texts: title, the step under it, the eyebrow's client and account,
// and the chip naming where the work goes (empty: no chip).
struct TPostingWorkTexts
{
    QString Title;
    QString Step;
    QString Client;
    QString Account;
    QString Where;
};

// What a posting shows and asks of the window around it, in three parts: the progress, the cards,
// and the window's own needs. Every call comes on the GUI thread, from the posting routines while a
// send runs (or while it stops and resumes). A session without a part posts all the same: nothing
// of it is shown, every card is answered with its safe button (a question with no, the wrong
// company file with "Stop for now", the destination pick cancelled), the refresh timer counts as
// off, and the calls that hand work to the window (Continue again, removing a statement in the
// review, keeping the lines) do nothing and answer false.

// The progress: the heading over the bar, lines done of total, and what is being worked on.
class TPostingProgressView
{
public:
    virtual ~TPostingProgressView() = default;

    virtual void SetProgressHeading(const QString &heading) = 0;
    virtual void SetProgressTotal(int total) = 0;
    virtual int ProgressTotal() const = 0;
    virtual void SetProgressDone(int done) = 0;
    virtual int ProgressDone() const = 0;
    // The heading and the bar shown or hidden together; the heading alone shown.
    virtual void ShowProgress(bool shown) = 0;
    virtual void ShowProgressHeading() = 0;
    // The active send step (-1 none).
    virtual void SetActiveStep(int step) = 0;

    virtual void SetWorkingOn(const QString &text) = 0;
    // "Active Client: <client>  /  Bank Account: <account>" (or Credit Card) as the working line.
    virtual void ShowClientLine(const QString &client, const QString &account, bool creditCard) = 0;
    // The working line: base, and the period of the statement in hand when it fits.
    virtual void ShowWorkingOnStatement(const QString &base) = 0;
    // The "Posts to:" badge, for QuickBooks Online or Desktop.
    virtual void ShowPostsTo(bool show, bool qbo) = 0;
    // The idle look after a stop: the idle client line, no badge, no step, no progress.
    virtual void ShowStopped() = 0;
    // Send to Cloud and the Advanced Read box enabled again, the refresh timer started.
    virtual void EnableSendControls() = 0;
    // The dock items enabled or not, and QuickBooks released to the user (after a stop).
    virtual void SetDockItemsEnabled(bool enabled) = 0;
    virtual void ReleaseQuickBooks() = 0;
};

// The cards: the posting's own cards and questions, the QuickBooks working card and the live line
// of the send steps' working step.
class TPostingCardView
{
public:
    virtual ~TPostingCardView() = default;

    // A modal card over the window: true for its OK button (an information card answers nothing).
    virtual bool AskPostingCard(const TPostingCardText &card) = 0;
    virtual void InformPostingCard(const TPostingCardText &card) = 0;
    // QuickBooks Desktop refused this program, or cannot open or reach the company file (the card
    // names the error text and what to do).
    virtual void ShowQBAccessDenied() = 0;
    virtual void ShowQBNotReady(const QString &errorText) = 0;
    // The open company file is not the client's (paths as QuickBooks gives them): true for "Stop
    // for now", false for "Try again"; oneStatement words the card for a single queued statement.
    virtual bool StopAtWrongCompanyFile(const QString &openPath, const QString &neededPath, bool oneStatement,
                                        const QString &cardKey) = 0;
    // The statement's account has the wrong type in QuickBooks (where: "QuickBooks Desktop" or
    // "QuickBooks Online"; sentAs "Bank" or "Credit Card"): true when the user chose to send the
    // statement again as the other kind.
    virtual bool AskWrongAccountType(const QString &where, const QString &account, const QString &sentAs,
                                     const QString &accountType) = 0;
    // "Where should these statements post?" (kind 1 card, 0 bank; the client's accounts of that
    // kind): false when cancelled.
    virtual bool PickDestination(const QString &account, int kind, const QStringList &accounts,
                                 TDestinationChoice &choice) = 0;

    // The QuickBooks working card (nests: every Begin has its End).
    virtual void BeginWork(const TPostingWorkTexts &texts) = 0;
    // A new step text (ignored when empty) and progress (total <= 0: no count, the bar animates).
    virtual void StepWork(const QString &step, int done, int total) = 0;
    virtual void SetWorkNote(const QString &note) = 0;
    virtual void SetWorkTitle(const QString &title) = 0;
    virtual void ShowWorkNow() = 0;
    virtual void EndWork() = 0;
    // The next modal window (the review) does not hide the card; after it closed, its level is the
    // work's own.
    virtual void KeepWorkOverModal() = 0;
    virtual void WorkModalDone() = 0;

    // The live line: done of total (-1: no counts); the text alone; one more done; the step's
    // clock from 0:00.
    virtual void SetStepsLive(const QString &text, int done, int total) = 0;
    virtual void SetStepsLiveText(const QString &text) = 0;
    virtual void AddStepsDone() = 0;
    virtual void RestartStepsClock() = 0;
};

// The window's own needs: holding its lines, the window itself, and the work handed back to it.
class TPostingWindowView
{
public:
    virtual ~TPostingWindowView() = default;

    // The window's data views still (false) or live again (true) while the review runs.
    virtual void SetDataControls(bool enabled) = 0;
    // The lines grid out of use once a run has emptied the lines.
    virtual void DisableLinesGrid() = 0;
    // The lines of the current statement shown (they are loaded into the lines table).
    virtual void OpenStatementLines() = 0;
    // The lines cover redrawn from the first loaded lines.
    virtual void CoverShowFirstLines() = 0;
    // The lines in hand kept as they are for the next load of that statement.
    virtual void KeepLinesAtStop() = 0;
    // A short note pinned to the lines (title and one line).
    virtual void NoteAtLines(const QString &title, const QString &line) = 0;

    virtual void ComeForward() = 0;
    virtual void ShowWindow() = 0;
    // The program's windows come back from the taskbar when the user minimized them (a review is
    // about to open).
    virtual void ComeBackWhole() = 0;
    // For the scope's life, Esc in the window asks the send to stop (onStop) and the rest of the
    // input to the window waits until the scope ends (see TStopControlsScope).
    virtual std::unique_ptr<TStopControlsScope> HoldStopKey(std::function<void()> onStop) = 0;
    // The timer (the resume countdown's) lives no longer than the window: the window takes it over.
    virtual void KeepForWindowLife(QObject *timer) = 0;
    // A modal window is open (a resumed send waits for it to close).
    virtual bool ModalOpen() const = 0;
    // The wait cursor over the program, or the cursor back (one back for each wait).
    virtual void SetWaitCursor(bool waiting) = 0;
    virtual bool RefreshTimerOn() const = 0;
    virtual void StartRefreshTimer() = 0;
};

// The run's decisions the posting hands back to the run around it (the Processing Center's, which
// sets them with its session): Continue again for a resumed send, the accounts map of a statement
// holding several accounts fetched ahead of its review, the statement sent again as the other kind,
// the statement the user removed in the review taken out of the queue. GUI thread; one left unset
// does nothing and answers false.
struct TPostingRunHandOffs
{
    std::function<void()> ContinueAgain;
    std::function<void(const QString &uniqueId)> PrefetchAccountsMap;
    std::function<bool(bool asCard)> ResendAsOtherKind;
    std::function<bool(const QString &uniqueId)> RemoveStatementInReview;
};

// The parts of the view a session is made with; a part left out is the silent one.
struct TPostingViews
{
    TPostingProgressView *Progress = nullptr;
    TPostingCardView *Cards = nullptr;
    TPostingWindowView *Window = nullptr;
};

// The stop key scope of a view whose window is window (none: the scope holds no window's input).
std::unique_ptr<TStopControlsScope> StopKeyOver(QObject *window, std::function<void()> onStop);

// A card through the view: an information card with one button, a question (true for OK).
void PostingInform(TPostingCardView &view, const QString &title, const QString &subtitle, const QString &body,
                   const QString &button, const QString &picture = {}, const QString &details = {},
                   const QString &key = {});
bool PostingAsk(TPostingCardView &view, const QString &title, const QString &subtitle, const QString &body,
                const QString &okCaption, const QString &cancelCaption, const QString &picture = {},
                const QString &details = {}, const QString &key = {});

class TPostingSession
{
public:
    explicit TPostingSession(TDataModule1 *data, TPostingViews views = {});
    ~TPostingSession();
    TPostingSession(const TPostingSession &) = delete;
    TPostingSession &operator=(const TPostingSession &) = delete;

    TDataModule1 *Data() const { return FData; }
    // The parts of the view the session was made with, or for each part left out the silent one that
    // shows nothing, keeps the progress numbers and answers every card with its safe button.
    TPostingProgressView &Progress() const;
    TPostingCardView &Cards() const;
    TPostingWindowView &Window() const;

    // The run's decisions (HandOffs): Continue again (a resumed send goes on); the accounts map
    // fetched ahead of the review; the wrong-account-type card's "send again as the other kind"
    // (asCard: as a card statement), the statement leaving the queue to be sent again, false when
    // nothing was handed over and it stays queued; the statement removed in the review taken out of
    // the queue, false when it stays.
    TPostingRunHandOffs HandOffs;
    void ContinueAgain();
    void PrefetchAccountsMap(const QString &uniqueId);
    [[nodiscard]] bool ResendAsOtherKind(bool asCard);
    [[nodiscard]] bool RemoveStatementInReview(const QString &uniqueId);
    // Makes the kit objects (each with ApplicationName="Tavrel") once.
    void CreateKitObjects();

    // The QuickBooks Desktop kit objects of the posting: searches of bank, expense and card accounts
    // (active and inactive), accounts of those types, the line objects (the checks with an empty
    // address) and the company-file checks.
    std::unique_ptr<TiqbObjSearch> iqbObjSearch1, iqbObjSearch2, iqbObjSearch3;
    std::unique_ptr<TiqbAccount> iqbAccount1, iqbAccount2, iqbAccount3;
    std::unique_ptr<TiqbDeposit> iqbDeposit1;
    std::unique_ptr<TiqbCheck> iqbCheck0, iqbCheck1;
    std::unique_ptr<TiqbCCCharge> iqbCCCharge1;
    std::unique_ptr<TiqbCCCredit> iqbCCCredit1;
    std::unique_ptr<TiqbJournalEntry> iqbJournalEntry1;
    std::unique_ptr<TiqbCompany> iqbCompany1;

    // A statement of the send begins (the send loop has taken its task): the statement's account
    // is the task's, and the run's notes of the statement before are gone (see each group for
    // what stays).
    void BeginStatement(const QString &account);

    // The statement in hand. The card flag comes with the statement's client when the send shows
    // it; the sign question and the advanced mark come with the lines when they load, which may
    // be before the send takes the statement, so a new statement keeps them.
    struct TStatement
    {
        QString Account = QStringLiteral("---");   // the QuickBooks account it posts to; "---" none
        QString CreditCard = QStringLiteral("No");
        // "Yes": a card-payment line loaded with a negative total, so the review asks whether the
        // statement's signs are reversed; "No" once asked.
        QString AskToCheckSign;
        bool AdvancedRead = false;   // its lines were read in Advanced Read Mode
    } Statement;

    // The run: its state, its stop, its notes and the counts of the parts it posts. Busy, the stop,
    // the notes and the last statement sent belong to the whole run; the account approval and the
    // charge to each statement (BeginStatement).
    struct TRun
    {
        bool Busy = false;
        bool StopRequested = false;   // Esc or the stop button: the send stops at the next line boundary
        bool CloseReview = false;     // the review window was opened by the send and closes with it
        bool AccountCreateApproved = false;
        QString TailNote;
        QString StopNote;
        QString LastSentUid;
        int OnlineRefused = 0;              // lines QuickBooks Online refused in the statement's send
        bool OnlineJournalNoAnswer = false; // QuickBooks Online did not answer the journal entry
        // The Desktop charge of separate lines: what was ticked at the start, for which client,
        // and the lines QuickBooks took before a stop.
        bool ChargePending = false;
        int TickedAtStart = 0;
        qint64 ChargeClient = 0;
        int PartWayAccepted = 0;
        // A journal entry sent in parts: parts and transactions in QuickBooks of the whole.
        struct TSplit
        {
            int Parts = 0, PartsIn = 0, TxIn = 0, TxTotal = 0;
        } Split;
        // The statement's claim begun before the work that comes before its first line, read back
        // just before it (uStatementClaim); none between statements.
        std::shared_ptr<TPostingClaim> Claim;
        // Claims written for the statements after this one while a claim settled (this computer
        // waited then anyway), and claims whose write's answer failed (they may stand on their
        // rows), by the task row's key: a claim ahead is taken as its statement's review opens, a
        // row whose claim is taken for the posting leaves the list, and what is left is let go when
        // the run ends (uStatementClaim). The statements after this one, in the run's order: the
        // send loop tells them.
        std::map<QString, std::shared_ptr<TPostingClaim>> ClaimsAhead;
        std::function<std::vector<TClaimTask>()> NextInRun;
        void BeginStatement()
        {
            AccountCreateApproved = false;
            ChargePending = false;
            Claim.reset();
        }
    } Run;

    // The journal buffer and the working card's counts: each card sets its flag and counts when it
    // opens and clears the flag when it closes (the resume's send card spans statements).
    struct TJournal
    {
        QStringList Log;   // the journal log of a Desktop send
        bool ReviewWork = false, SendWork = false, LinesWork = false, EntryWork = false;
        int LinesDone = 0, LinesTotal = 0, EntryDone = 0, EntryTotal = 0;
        qint64 LinesStepAt = 0, EntryStepAt = 0;   // when the card's count last moved
    } Journal;

    // The duplicate guard: the statement whose check failed and how often in a row. They stay from
    // statement to statement on purpose: that statement is checked again when the send comes back
    // to it, and the third failure in a row sends with the saved ticks only.
    struct TGuard
    {
        QString BlockedUid;
        int Fails = 0;
    } Guard;

    // Automatic resume: the tries, the statement it goes on with and the chain of sends it spans,
    // which is why a statement beginning keeps it.
    struct TResume
    {
        int Try = 0;
        bool Resuming = false;
        bool Work = false;   // the resume's working card is up
        QString CardClient, CardAccount;
        QString Uid, Account;
        bool CreateAccount = false, ResumedSend = false, SendPosting = false, GoOnAfterRemove = false;
        // Lines, total and parts in QuickBooks over the sends of one chain of resumes.
        struct TChain
        {
            int TxIn = 0, Total = 0, PartsIn = 0;
        } Chain;
        // The tries begin again: none made, no statement to go on with, no chain.
        void StartAfresh()
        {
            Try = 0;
            Uid.clear();
            Chain = {};
        }
    } AutoResume;

private:
    TDataModule1 *FData = nullptr;
    TPostingViews FViews;
    std::unique_ptr<TSilentPostingView> FSilent;
    std::shared_ptr<bool> FAlive;
    friend TStatementContext StatementContextOf(TPostingSession &session);
};

// The statement operations over the session's data module tables (the lines, the task views, the
// folders); the lines' sign question is noted in the session while it exists.
TStatementContext StatementContextOf(TPostingSession &session);
