#pragma once

// The posting view's cards with the program's card kit: the posting's questions and notices, the
// QuickBooks cards, the destination pick, the QuickBooks working card and the live line of the send
// steps, each as the card kit draws it (the same texts, pictures and keys the posting names). The
// questions and notices belong to the card kit's top form; the wrong company file card and the
// destination pick to the view's window. The Processing Center is this view with itself as that
// window; a test's recording view is it with none. GUI thread only.

#include "posting/uPostingSession.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
struct TDestinationChoice;

class TKitPostingView : public TPostingCardView
{
public:
    // owner: the window the wrong company file card and the destination pick belong to (none: the
    // card kit's top form).
    explicit TKitPostingView(QWidget *owner = nullptr) : FOwner(owner) {}

    bool AskPostingCard(const TPostingCardText &card) override;
    void InformPostingCard(const TPostingCardText &card) override;
    void ShowQBAccessDenied() override;
    void ShowQBNotReady(const QString &errorText) override;
    bool StopAtWrongCompanyFile(const QString &openPath, const QString &neededPath, bool oneStatement,
                                const QString &cardKey) override;
    bool AskWrongAccountType(const QString &where, const QString &account, const QString &sentAs,
                             const QString &accountType) override;
    bool PickDestination(const QString &account, int kind, const QStringList &accounts,
                         TDestinationChoice &choice) override;

    void BeginWork(const TPostingWorkTexts &texts) override;
    void StepWork(const QString &step, int done, int total) override;
    void SetWorkNote(const QString &note) override;
    void SetWorkTitle(const QString &title) override;
    void ShowWorkNow() override;
    void EndWork() override;
    void KeepWorkOverModal() override;
    void WorkModalDone() override;

    void SetStepsLive(const QString &text, int done, int total) override;
    void SetStepsLiveText(const QString &text) override;
    void AddStepsDone() override;
    void RestartStepsClock() override;

private:
    QWidget *FOwner = nullptr;
};

// The dialog "Where should these statements post?" (statement account, kind 1 card / 0 bank, the
// cards' owner, the client's accounts of the kind); false when cancelled. Set by the program's
// wiring to the account pick dialog; unset: logged, and counts as cancelled.
using TPickDestinationHook = std::function<bool(const QString &account, int kind, QWidget *owner,
                                                const QStringList &accounts, TDestinationChoice &choice)>;
void SetPickDestinationHook(TPickDestinationHook hook);
bool PickDestinationHookSet();

// The account fact of a card: "This statement" or an empty label gives the trimmed extra alone.
QString AccountFactHtml(const QString &accountLabel, const QString &extra);
