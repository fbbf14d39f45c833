/*
 * Passes the cards' tracking calls on to the activity log's functions. The object returned by
 * CardShown stands for that card and has to be handed back when its buttons are hooked and when it
 * closes.
 */
#include "uCardActivityAdapter.h"

#include "activity/uActivity.h"
#include "ui/uActivityHooks.h"

#include <QAbstractButton>

QObject *TCardActivityAdapter::CardShown(QWidget *window, const QString &cardKey, const QString &title,
                                         const QString &icon, const QStringList &offered)
{
    return ActTrackCardShown(window, cardKey, title, icon, offered);
}

void TCardActivityAdapter::HookCardButton(QObject *card, QAbstractButton *button)
{
    // The cast gives null when the object is null or not a TActCard.
    ActTrackCardButton(qobject_cast<TActCard *>(card), button);
}

void TCardActivityAdapter::CardClosed(QObject *card, const QString &chosen)
{
    ActTrackCardClosed(qobject_cast<TActCard *>(card), chosen);
}

void TCardActivityAdapter::Log(const QString &cat, const QString &act, const QString &target,
                               const QList<QPair<QString, QVariant>> &details, const QString &result, qint64 ms)
{
    ActLog(cat, act, target, details.isEmpty() ? QString() : ActDetailsOf(details), result, ms);
}

// Built on the first call and shared by all callers, who must not delete it.
ICardActivity &CardActivityAdapter()
{
    static TCardActivityAdapter adapter;
    return adapter;
}
