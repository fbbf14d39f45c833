#pragma once

#include <QObject>
#include <QPointer>
#include <QList>

#include <atomic>

class QWidget;

// Watches the program's top-level windows from one application event filter: how many modal
// windows are open (the application's modal level) and in which order windows were last
// activated. GUI thread, except ModalLevel, which any thread may read.
class TWindowTracker : public QObject
{
    Q_OBJECT

public:
    // The one tracker, created and installed on first use (GUI thread, after the QApplication).
    static TWindowTracker &Instance();

    // Number of visible modal windows.
    int ModalLevel() const { return FModalLevel.load(); }
    // The program's visible top-level windows, the most recently activated first; windows never
    // activated follow in the application's order.
    QList<QWidget *> WindowsByActivation() const;

signals:
    // A modal window is about to show (before it runs its own loop).
    void ModalBegin(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TWindowTracker();
    void Recount();

    std::atomic<int> FModalLevel{0};
    QList<QPointer<QWidget>> FActivated;   // most recent first
};
