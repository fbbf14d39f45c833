#pragma once

// Connects the cards' tracking calls (uCardTracking.h) to the activity log: card shown, button
// clicked, card closed and the cards' own events. The program installs it at start-up.

#include "uCardTracking.h"

class TCardActivityAdapter : public ICardActivity
{
public:
    QObject *CardShown(QWidget *window, const QString &cardKey, const QString &title, const QString &icon,
                       const QStringList &offered) override;
    void HookCardButton(QObject *card, QAbstractButton *button) override;
    void CardClosed(QObject *card, const QString &chosen) override;
    void Log(const QString &cat, const QString &act, const QString &target,
             const QList<QPair<QString, QVariant>> &details, const QString &result, qint64 ms) override;
};

// The one adapter, for SetCardActivity (the wiring sets it when the Activity window is made).
ICardActivity &CardActivityAdapter();
