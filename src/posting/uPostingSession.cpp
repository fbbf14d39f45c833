/*
 * Holds the behaviour behind a posting session: it picks the view each call goes to, passes
 * decisions to the run around it, and builds the QuickBooks Desktop objects a send uses. Progress,
 * cards and window calls go to the part given at construction, or to one silent view that the
 * session owns and that stands in for each missing part. Hand-offs work the same way, so an unset
 * one does nothing or answers false. CreateKitObjects must have run before the kit pointers are
 * used, since they start null. StatementContextOf ties the data module's tables to the session for
 * the statement routines.
 */
#include "posting/uPostingSession.h"

#include "data/uData.h"
#include "data/uStatementTable.h"
#include "bridge/uMainThreadWait.h"
#include "platform/qbd/uQBDKit.h"

#include <initializer_list>

// The view of a session without a window: nothing shows, the progress numbers are kept.
class TSilentPostingView final : public TPostingProgressView, public TPostingCardView, public TPostingWindowView
{
public:
    void SetProgressHeading(const QString &) override {}
    // The total and the done count are kept although nothing is drawn, because callers can read
    // them back: after SetProgressTotal(40), ProgressTotal gives 40. Neither is checked against
    // the other.
    void SetProgressTotal(int total) override { FTotal = total; }
    int ProgressTotal() const override { return FTotal; }
    void SetProgressDone(int done) override { FDone = done; }
    int ProgressDone() const override { return FDone; }
    void ShowProgress(bool) override {}
    void ShowProgressHeading() override {}
    void SetActiveStep(int) override {}
    void SetWorkingOn(const QString &) override {}
    void ShowClientLine(const QString &, const QString &, bool) override {}
    void ShowWorkingOnStatement(const QString &) override {}
    void ShowPostsTo(bool, bool) override {}
    void ShowStopped() override {}
    void EnableSendControls() override {}
    void SetDockItemsEnabled(bool) override {}
    void ReleaseQuickBooks() override {}
    void SetDataControls(bool) override {}
    void DisableLinesGrid() override {}
    void OpenStatementLines() override {}
    void CoverShowFirstLines() override {}
    void KeepLinesAtStop() override {}
    void NoteAtLines(const QString &, const QString &) override {}
    void ComeForward() override {}
    void ShowWindow() override {}
    void ComeBackWhole() override {}
    // With no window to watch, the scope gets a null one, but the stop callback is still handed
    // over with it.
    std::unique_ptr<TStopControlsScope> HoldStopKey(std::function<void()> onStop) override
    {
        return StopKeyOver(nullptr, std::move(onStop));
    }
    void KeepForWindowLife(QObject *) override {}
    bool ModalOpen() const override { return false; }
    void SetWaitCursor(bool) override {}
    bool RefreshTimerOn() const override { return false; }
    void StartRefreshTimer() override {}
    bool AskPostingCard(const TPostingCardText &) override { return false; }
    void InformPostingCard(const TPostingCardText &) override {}
    void ShowQBAccessDenied() override {}
    void ShowQBNotReady(const QString &) override {}
    // True is the refusing answer here, unlike in the questions around it: it means stop, while
    // false would mean trying the company file again.
    bool StopAtWrongCompanyFile(const QString &, const QString &, bool, const QString &) override { return true; }
    bool AskWrongAccountType(const QString &, const QString &, const QString &, const QString &) override { return false; }
    // False reads as cancelled and choice is left untouched, so a caller must not take a
    // destination from it.
    bool PickDestination(const QString &, int, const QStringList &, TDestinationChoice &) override { return false; }
    void BeginWork(const TPostingWorkTexts &) override {}
    void StepWork(const QString &, int, int) override {}
    void SetWorkNote(const QString &) override {}
    void SetWorkTitle(const QString &) override {}
    void ShowWorkNow() override {}
    void EndWork() override {}
    void KeepWorkOverModal() override {}
    void WorkModalDone() override {}
    void SetStepsLive(const QString &, int, int) override {}
    void SetStepsLiveText(const QString &) override {}
    void AddStepsDone() override {}
    void RestartStepsClock() override {}

private:
    int FTotal = 100;
    int FDone = 0;
};

// The window is held through a QPointer, which turns null if the window is destroyed while the
// scope lives. A null window still makes one entry in the list.
std::unique_ptr<TStopControlsScope> StopKeyOver(QObject *window, std::function<void()> onStop)
{
    TStopControls stop;
    stop.Windows = {QPointer<QObject>(window)};
    stop.OnStop = std::move(onStop);
    return std::make_unique<TStopControlsScope>(std::move(stop));
}

// The fields are filled by position, and all of them are QString, so a swapped pair would still
// compile. The empty fifth value is the cancel caption, which marks the card as information and
// not a question.
void PostingInform(TPostingCardView &view, const QString &title, const QString &subtitle, const QString &body,
                   const QString &button, const QString &picture, const QString &details, const QString &key)
{
    view.InformPostingCard({title, subtitle, body, button, QString(), picture, details, key});
}

bool PostingAsk(TPostingCardView &view, const QString &title, const QString &subtitle, const QString &body,
                const QString &okCaption, const QString &cancelCaption, const QString &picture, const QString &details,
                const QString &key)
{
    return view.AskPostingCard({title, subtitle, body, okCaption, cancelCaption, picture, details, key});
}

// The data module and the view parts are kept as plain pointers and not owned, so they must
// outlive the session. The silent view is made even when all three parts are given.
TPostingSession::TPostingSession(TDataModule1 *data, TPostingViews views)
    : FData(data)
    , FViews(views)
    , FSilent(std::make_unique<TSilentPostingView>())
    , FAlive(std::make_shared<bool>(true))
{
}

// Defaulted here and not in the header, because the unique_ptr members need the complete types of
// the silent view and the kit objects to delete them.
TPostingSession::~TPostingSession() = default;

// Only the account changes in Statement; its card flag, sign question and advanced mark stay. The
// run's part then drops the previous statement's account approval, pending charge and claim.
void TPostingSession::BeginStatement(const QString &account)
{
    Statement.Account = account;
    Run.BeginStatement();
}

// The part is chosen again on each call, and the reference returned is valid only while that part,
// or the session for the silent one, exists.
TPostingProgressView &TPostingSession::Progress() const
{
    return FViews.Progress ? *FViews.Progress : *FSilent;
}

TPostingCardView &TPostingSession::Cards() const { return FViews.Cards ? *FViews.Cards : *FSilent; }

TPostingWindowView &TPostingSession::Window() const { return FViews.Window ? *FViews.Window : *FSilent; }

void TPostingSession::ContinueAgain()
{
    if (HandOffs.ContinueAgain)
        HandOffs.ContinueAgain();
}

void TPostingSession::PrefetchAccountsMap(const QString &uniqueId)
{
    if (HandOffs.PrefetchAccountsMap)
        HandOffs.PrefetchAccountsMap(uniqueId);
}

bool TPostingSession::ResendAsOtherKind(bool asCard)
{
    // The test comes first because calling an empty std::function throws. False therefore means
    // either that no hand-off was set or that the hand-off itself declined.
    return HandOffs.ResendAsOtherKind && HandOffs.ResendAsOtherKind(asCard);
}

bool TPostingSession::RemoveStatementInReview(const QString &uniqueId)
{
    return HandOffs.RemoveStatementInReview && HandOffs.RemoveStatementInReview(uniqueId);
}

void TPostingSession::CreateKitObjects()
{
    // The company object is created after all the other kit objects, so finding it set means they
    // exist too, and a second call keeps them as they are.
    if (iqbCompany1)
        return;
    const QString connection = QStringLiteral("ApplicationName=\"Tavrel\"");
    // Searches and accounts get their connection string as they are built; the line objects and
    // the company object get it in the loop at the end.
    const auto search = [&](TiqbAccountTypes type) {
        auto s = std::make_unique<TiqbObjSearch>();
        s->SetAccountType(type);
        s->SetActiveStatus(asAll);
        s->SetQBConnectionString(connection);
        return s;
    };
    const auto account = [&](TiqbAccountTypes type) {
        auto a = std::make_unique<TiqbAccount>();
        a->SetAccountType(type);
        a->SetQBConnectionString(connection);
        return a;
    };
    iqbObjSearch1 = search(atBank);
    iqbObjSearch2 = search(atExpense);
    iqbObjSearch3 = search(atCreditCard);
    iqbAccount1 = account(atBank);
    iqbAccount2 = account(atExpense);
    iqbAccount3 = account(atCreditCard);
    iqbDeposit1 = std::make_unique<TiqbDeposit>();
    iqbCheck0 = std::make_unique<TiqbCheck>();
    iqbCheck1 = std::make_unique<TiqbCheck>();
    iqbCCCharge1 = std::make_unique<TiqbCCCharge>();
    iqbCCCredit1 = std::make_unique<TiqbCCCredit>();
    iqbJournalEntry1 = std::make_unique<TiqbJournalEntry>();
    iqbCompany1 = std::make_unique<TiqbCompany>();
    const QString emptyAddress = QStringLiteral("<Addr1></Addr1><Addr2></Addr2><Addr3></Addr3><City></City>"
                                                "<State></State><PostalCode></PostalCode><Country></Country>");
    for (TiqbCheck *check : {iqbCheck0.get(), iqbCheck1.get()})
        check->SetAddress(emptyAddress);
    // The list's type is spelled out because these pointers have different classes, and a plain
    // braced list could not settle on one element type.
    for (TiqbComponent *c : std::initializer_list<TiqbComponent *>{iqbDeposit1.get(), iqbCheck0.get(), iqbCheck1.get(),
                                                                   iqbCCCharge1.get(), iqbCCCredit1.get(),
                                                                   iqbJournalEntry1.get(), iqbCompany1.get()})
        c->SetQBConnectionString(connection);
}

TStatementContext StatementContextOf(TPostingSession &session)
{
    TDataModule1 &dm = *session.Data();
    TStatementContext c;
    // The context gets the session's own table pointers, so moving a cursor through it moves the
    // same cursor the data module uses.
    c.Lines = dm.Table_Client_Transactions;
    c.Completed = dm.Table_Completed;
    c.Queue = dm.Table_Queue;
    c.DataDir = dm.FDataDir;
    c.Workstation = dm.Workstation;
    // An address is passed, not the current value, so the context reads the flag as it stands at
    // the time of use and must not outlive the data module.
    c.AdvancedReadMode = &dm.AdvancedReadMode;
    // The callback may be kept longer than the session, so it holds a weak pointer to FAlive
    // beside the raw one. FAlive is the last member declared and so the first destroyed; once it
    // is gone, lock() gives null and the session is not touched.
    c.AskToCheckSignAmex = [alive = std::weak_ptr<bool>(session.FAlive), s = &session] {
        if (alive.lock())
            s->Statement.AskToCheckSign = QStringLiteral("Yes");
    };
    return c;
}
