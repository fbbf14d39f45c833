#pragma once

// Shows that a timer has not fired (or has not yet fired) without waiting for a guessed time. Qt
// delivers a thread's timers in the order they fall due, however late the thread gets to them, so
// once a sentinel that falls due after a timer has fired, that timer has fired before it, had it
// still been running. A precise timer falls due after its interval, a coarse one (QTimer's default)
// within 5% either side of it: CoarseDueMs gives the sentinel's interval for "after that".

#include <QTest>
#include <QTimer>

// The sentinel's interval that falls due after a coarse timer of intervalMs started just before.
constexpr int CoarseDueMs(int intervalMs)
{
    return intervalMs + intervalMs / 20 + 2;
}

class TTimerSentinel
{
public:
    // Starts a precise single-shot timer of intervalMs.
    explicit TTimerSentinel(int intervalMs)
    {
        FTimer.setSingleShot(true);
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { FFired = true; });
        FTimer.start(intervalMs);
    }
    bool Fired() const { return FFired; }
    // Runs the event loop until the sentinel has fired; false if it has not within timeoutMs.
    bool Wait(int timeoutMs = 60000)
    {
        return QTest::qWaitFor([this] { return FFired; }, timeoutMs);
    }

private:
    QTimer FTimer;
    bool FFired = false;
};
