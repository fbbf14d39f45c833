#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class QAbstractButton;
class QWidget;

// What the cards tell the activity log. The activity subsystem implements ICardActivity and
// installs it with SetCardActivity at start-up; until then every call below does nothing. Calls
// come from the main thread only. An implementation may fail: every wrapper swallows its errors,
// so tracking never disturbs a card.
class ICardActivity
{
public:
    virtual ~ICardActivity() = default;

    // A card is about to be shown. Answers the tracking object for the card (owned by the window,
    // so it dies with it) or nullptr when the card is not tracked. The window may be watched
    // (keys, clicks) as the implementation likes.
    virtual QObject *CardShown(QWidget *window, const QString &cardKey, const QString &title,
                               const QString &icon, const QStringList &offered) = 0;
    // A button of the card; the implementation may record its caption when it is clicked.
    virtual void HookCardButton(QObject *card, QAbstractButton *button) = 0;
    // The card closed; chosen is the offered caption it returned, or empty.
    virtual void CardClosed(QObject *card, const QString &chosen) = 0;
    // One activity event (category, action, target, details, result, milliseconds or -1).
    virtual void Log(const QString &cat, const QString &act, const QString &target,
                     const QList<QPair<QString, QVariant>> &details, const QString &result, qint64 ms) = 0;
};

// Not owned; nullptr switches tracking off.
void SetCardActivity(ICardActivity *activity);
ICardActivity *CardActivity();

QObject *ActCardShown(QWidget *window, const QString &cardKey, const QString &title, const QString &icon,
                      const QStringList &offered);
void ActHookCardButton(QObject *card, QAbstractButton *button);
void ActCardClosed(QObject *card, const QString &chosen);
void CardActLog(const QString &cat, const QString &act, const QString &target,
                const QList<QPair<QString, QVariant>> &details, const QString &result, qint64 ms = -1);

// The caption a card reports as chosen: the right caption when the result is the right result;
// else the left caption when there is a left button with that result; else the third caption when
// there is a third button with that result; else empty (Enter or Esc with a result no button has).
QString CardChosenCaption(int result, const QString &leftCaption, int leftResult, const QString &rightCaption,
                          int rightResult, const QString &thirdCaption, int thirdResult);
