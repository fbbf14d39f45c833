#pragma once

// A test's next step taken when the widget shows what the step waits for, not after a time: the
// step runs once, in a queued call after the first event of the widget that finds the condition
// true (a paint, say, once its caption changed). The watcher is the widget's child and goes with it.

#include <QEvent>
#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

class TWhenSeen : public QObject
{
public:
    TWhenSeen(QObject *watched, std::function<bool(const QEvent &)> seen, std::function<void()> step)
        : QObject(watched), FSeen(std::move(seen)), FStep(std::move(step))
    {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (FStep && FSeen(*event)) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, std::exchange(FStep, {}));
        }
        return false;
    }

private:
    std::function<bool(const QEvent &)> FSeen;
    std::function<void()> FStep;
};

// The step once the widget has painted (its pixels are then with the window system).
inline void AfterItsFirstPaint(QObject *widget, std::function<void()> step)
{
    new TWhenSeen(widget, [](const QEvent &event) { return event.type() == QEvent::Paint; }, std::move(step));
}
