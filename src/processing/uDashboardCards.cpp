/*
 * Forwards the posting's questions, notices, work card and step line to the card kit's free
 * functions, unpacking the posting's text structs into the arguments those functions take. The
 * user's answers come straight back as bool. The destination pick goes through a process-wide hook
 * instead, which has to be set before the first pick. A separate helper builds the HTML line that
 * names an account on a card.
 */
#include "uDashboardCards.h"

#include "bridge/uServerLog.h"
#include "posting/uQBDPosting.h"
#include "ui/uCardText.h"
#include "ui/uCardVariants.h"
#include "ui/uQBCards.h"
#include "ui/uStepControl.h"
#include "ui/uWorkCard.h"

namespace {

// A function-local static is built on first use, so the hook can be set even while other files'
// globals are still being initialised. Until it is set it is an empty std::function.
TPickDestinationHook &PickHook()
{
    static TPickDestinationHook hook;
    return hook;
}

} // namespace

bool TKitPostingView::AskPostingCard(const TPostingCardText &card)
{
    return AskCard(card.Title, card.Subtitle, card.Body, card.OkCaption, card.CancelCaption, card.Picture, card.Details,
                   card.Key);
}

void TKitPostingView::InformPostingCard(const TPostingCardText &card)
{
    InformCard(card.Title, card.Subtitle, card.Body, card.OkCaption, card.Picture, card.Details, card.Key);
}

void TKitPostingView::ShowQBAccessDenied()
{
    QBAccessDeniedCard();
}

void TKitPostingView::ShowQBNotReady(const QString &errorText)
{
    QBNotReadyCard(errorText);
}

bool TKitPostingView::StopAtWrongCompanyFile(const QString &openPath, const QString &neededPath, bool oneStatement,
                                             const QString &cardKey)
{
    return SendWrongCompanyFileCard(openPath, neededPath, oneStatement, FOwner, cardKey);
}

bool TKitPostingView::AskWrongAccountType(const QString &where, const QString &account, const QString &sentAs,
                                          const QString &accountType)
{
    return WrongAccountTypeCard(where, account, sentAs, accountType);
}

bool TKitPostingView::PickDestination(const QString &account, int kind, const QStringList &accounts,
                                      TDestinationChoice &choice)
{
    // Calling an empty std::function throws std::bad_function_call, hence the test. Without a
    // hook, choice is left untouched.
    if (PickHook())
        return PickHook()(account, kind, FOwner, accounts, choice);
    ServerLog(QStringLiteral("WARN"), QStringLiteral("POSTING"),
              QStringLiteral("no destination dialog in this build: the statement's account was not settled"), account);
    return false;
}

void TKitPostingView::BeginWork(const TPostingWorkTexts &texts)
{
    // The texts go by position, so their order must stay that of TWorkCardTexts.
    BeginWorkCard(TWorkCardTexts{texts.Title, texts.Step, texts.Client, texts.Account, texts.Where});
}

void TKitPostingView::StepWork(const QString &step, int done, int total)
{
    StepWorkCard(step, done, total);
}

void TKitPostingView::SetWorkNote(const QString &note)
{
    SetWorkCardNote(note);
}

void TKitPostingView::SetWorkTitle(const QString &title)
{
    SetWorkCardTitle(title);
}

void TKitPostingView::ShowWorkNow()
{
    ShowWorkCardNow();
}

void TKitPostingView::EndWork()
{
    EndWorkCard();
}

void TKitPostingView::KeepWorkOverModal()
{
    KeepWorkCardOverModal();
}

void TKitPostingView::WorkModalDone()
{
    WorkCardModalDone();
}

// The leading :: picks the free function; without it the method would call itself without end. The
// same holds for the three methods below.
void TKitPostingView::SetStepsLive(const QString &text, int done, int total)
{
    ::SetStepsLive(text, done, total);
}

void TKitPostingView::SetStepsLiveText(const QString &text)
{
    ::SetStepsLiveText(text);
}

void TKitPostingView::AddStepsDone()
{
    ::AddStepsDone();
}

void TKitPostingView::RestartStepsClock()
{
    ::RestartStepsClock();
}

void SetPickDestinationHook(TPickDestinationHook hook)
{
    PickHook() = std::move(hook);
}

bool PickDestinationHookSet()
{
    return bool(PickHook());
}

QString AccountFactHtml(const QString &accountLabel, const QString &extra)
{
    QString label = accountLabel.trimmed();
    QString rest;
    // Splits at the first comma and blank: "Visa, 1234" gives label "Visa" and rest ", 1234", and
    // a non-empty extra is then appended to rest after a middle dot.
    const int comma = label.indexOf(QLatin1String(", "));
    if (comma >= 0) {
        rest = label.mid(comma);
        label = label.left(comma);
    }
    if (!extra.isEmpty())
        rest += QStringLiteral("   \u00B7   ") + extra;
    // Tested after the split, so whatever followed the comma is dropped in this case as well.
    if (label.isEmpty() || label.compare(QLatin1String("This statement"), Qt::CaseInsensitive) == 0)
        return extra.trimmed();
    return CardFactHtml(QStringLiteral("Account"), label, rest);
}

