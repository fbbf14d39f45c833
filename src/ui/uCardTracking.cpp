/*
 * Passes card events to the one installed activity object, held as a bare pointer, so whoever
 * installs it must keep it alive until it is replaced. The object that ActCardShown answers is
 * handed on to ActHookCardButton and ActCardClosed; when it is null, after an error or for an
 * untracked card, both do nothing. CardActLog needs no card.
 */
#include "uCardTracking.h"

#include "platform/uErrors.h"

#include <QPointer>

namespace {

ICardActivity *&Activity()
{
    static ICardActivity *activity = nullptr;
    return activity;
}

} // namespace

void SetCardActivity(ICardActivity *activity)
{
    Activity() = activity;
}

ICardActivity *CardActivity()
{
    return Activity();
}

QObject *ActCardShown(QWidget *window, const QString &cardKey, const QString &title, const QString &icon,
                      const QStringList &offered)
{
    if (!Activity())
        return nullptr;
    try {
        return Activity()->CardShown(window, cardKey, title, icon, offered);
    } catch (...) {
        LogSwallowed("uCardTracking: ActCardShown");   // the card shows untracked
        return nullptr;
    }
}

void ActHookCardButton(QObject *card, QAbstractButton *button)
{
    if (!Activity() || !card || !button)
        return;
    try {
        Activity()->HookCardButton(card, button);
    } catch (...) {
        LogSwallowed("uCardTracking: ActHookCardButton");
    }
}

void ActCardClosed(QObject *card, const QString &chosen)
{
    if (!Activity() || !card)
        return;
    try {
        Activity()->CardClosed(card, chosen);
    } catch (...) {
        LogSwallowed("uCardTracking: ActCardClosed");
    }
}

void CardActLog(const QString &cat, const QString &act, const QString &target,
                const QList<QPair<QString, QVariant>> &details, const QString &result, qint64 ms)
{
    if (!Activity())
        return;
    try {
        Activity()->Log(cat, act, target, details, result, ms);
    } catch (...) {
        LogSwallowed("uCardTracking: CardActLog");
    }
}

QString CardChosenCaption(int result, const QString &leftCaption, int leftResult, const QString &rightCaption,
                          int rightResult, const QString &thirdCaption, int thirdResult)
{
    if (result == rightResult)
        return rightCaption;
    // The caption is tested as well because a card without a left button still passes a left
    // result. With result 0, right result 1, and an empty left caption with left result 0, the
    // answer is empty and not a button that was never offered.
    if (!leftCaption.isEmpty() && result == leftResult)
        return leftCaption;
    if (!thirdCaption.isEmpty() && result == thirdResult)
        return thirdCaption;
    return {};
}
