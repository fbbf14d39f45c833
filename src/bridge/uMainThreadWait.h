#pragma once

// The program-wide wait loop. A blocking call made for a screen (the cloud service, QuickBooks) runs
// on a worker thread while the GUI thread waits here (the loop keeps its worker threads from call to
// call, so a run of many calls, a send line by line, runs on one; a thread idle for ten seconds
// ends): it keeps repainting windows and
// holds back user input, the program's timers and queued calls until the call returns. Every part of
// the program that must wait for such a call on the GUI thread uses this loop; none writes its own.
//
// What runs during the wait (a pass at least every 15 ms): painting, and nothing of the program's
// logic. On X11 a pass first reads the window system's reports that are not input, so a window
// uncovered, or shown for the first time (Qt draws it only once the server has reported it
// exposed), is drawn then; with them come moves and sizes (Qt lays the window out again) and the
// clipboard's requests (another program may paste what this one holds). Then the posted
// QEvent::UpdateRequest events of the top-level widgets are delivered (at most 64 a pass, at most
// 100 ms a pass), which repaint what was marked for update. Held until the call is over, in their
// order: the window system's input and a close the window manager asks for; the keyboard focus the
// server reports moved (left unread; the program hears where the focus is once the call is over),
// so no focus or activation handler runs; the window system's own show, hide and minimise events of
// a window (handed to its handlers after the pass, still as the window system's); timers (QTimer
// and the platform's TProgramTimer) and sockets; posted input, the program's own posted events
// (types from QEvent::User on: a subclass must clone() whole, a pass holds a copy), deferred
// deletes and closes; the program's queued calls (QueueOnMainThread). A drop onto a window during a
// pass is refused. Qt's own queued calls (QMetaObject::invokeMethod, QTimer::singleShot(0)) may
// run in a pass, so the program hands work to the GUI thread through QueueOnMainThread only. On
// other window systems a pass is only the posted repaints (reading their reports would move the
// focus). The program-wide waiting flag of platform/uMainThread.h is raised for the wait, so our
// queue and timer helpers hold back.
//
// A background painter that has composed a new frame while the GUI thread waits asks for it to be
// shown by posting QEvent::UpdateRequest to its top-level widget with QCoreApplication::postEvent
// (that is safe from any thread); the widget's event handler then presents the frame.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <cstddef>
#include <cstdint>

// A window the wait shows only when the call lasts (a small wait card over the screen that waits):
// Show runs on the GUI thread in the first pass after AfterMs of waiting, Hide once the call has
// returned (only when Show ran). The window must present its frames itself (a background painter,
// see above): input stays held while it shows, so it cannot be closed or answered meanwhile. Both
// must not raise; what they raise is logged and swallowed.
struct TDelayedWindow
{
    qint64 AfterMs = 250;
    std::function<void()> Show;   // unset: no window
    std::function<void()> Hide;
};

struct TMainThreadWaitOptions
{
    // After 6.5 s the slow-connection toast shows and counts the seconds (cloud calls). QuickBooks
    // calls, which show a working card of their own, turn it off.
    bool SlowNetworkToast = true;
    // Show the busy cursor for the length of the call.
    bool BusyCursor = true;
    // The window shown when the call lasts.
    TDelayedWindow Delayed;
    // Called on the GUI thread about every TickMs while the call runs (a caller's animation). It
    // may paint, and must not raise (what it raises is logged and swallowed).
    std::function<void()> Tick;
    int TickMs = 30;
};

struct TWorkerWaitResult
{
    qint64 ElapsedMs = 0;          // by the program clock (uClock TickCount)
    std::exception_ptr Error;      // what the work raised, if anything
};

// Runs work on a worker thread and waits for it as described above; never throws. On a thread other
// than the GUI thread the work simply runs on the calling thread.
TWorkerWaitResult WaitForWorker(const std::function<void()> &work, const TMainThreadWaitOptions &options = {});

// The same, raising on the GUI thread whatever the work raised (same class, same message).
void RunOnWorkerAndWait(const std::function<void()> &work, const TMainThreadWaitOptions &options = {});

// The end of work that runs on a thread of its caller's own (a transfer begun earlier), as that
// thread reports it, with what the work raised. Copies share one state, so the reporting thread keeps
// a copy of its own; only the first Set counts. Any thread may set and ask.
class TWaitSignal
{
public:
    TWaitSignal();
    void Set(std::exception_ptr error = nullptr) const;
    bool IsSet() const;

    struct TState;   // the wait loop's own

private:
    std::shared_ptr<TState> FState;
    friend TWorkerWaitResult WaitForSignal(const TWaitSignal &signal, const TMainThreadWaitOptions &options);
    friend TWorkerWaitResult WaitForWorker(const std::function<void()> &work, const TMainThreadWaitOptions &options);
};

// Waits in the loop, as WaitForWorker waits for its worker, until signal is set; returns at once,
// without a pass of the loop, when it is set already. Never throws: Error is what the work raised.
// On a thread other than the GUI thread it simply blocks until the signal is set.
TWorkerWaitResult WaitForSignal(const TWaitSignal &signal, const TMainThreadWaitOptions &options = {});

// One pass of the wait's painting (see above): the window system's paint requests, then the pending
// repaints of the GUI thread through the PumpPaints hook (without it, every pending repaint at once).
// Work that runs long on the GUI thread calls it between its steps. GUI thread only.
void PumpPaintMessages();

// The stop controls of a run the user can stop (a send). While a TStopControlsScope lives, every
// pump point of the wait loop (each pass of WaitForWorker and PumpPaintMessages) delivers the held
// input aimed at them, and only that: Esc posted to one of the Windows (to the window itself or to
// the object with the focus, when it lies inside one of them) calls OnStop, and mouse presses and
// releases posted to one of the Buttons reach the button (whose click is the stop). The other input
// posted to those receivers in the meantime is taken out of the queue and posted again, in its order,
// when the scope ends, so it runs after the run as all other held input does.
//
// Input of the window system that Qt has not yet read stays where it is; but the Escape key itself
// is looked at on every pass (on X11, the server's key map of the moment): a press of it while one of
// the Windows is the active window (Qt's focus window holds it, and the desktop has that window in
// front where it tells) calls OnStop, once per press; a key already held when the outermost scope
// starts counts only from its next press. The window system's events of such presses, read after
// the run, are eaten (for at most two seconds) instead of reaching the windows a second time.
// GUI thread only; scopes nest (the innermost one counts).
struct TStopControls
{
    QList<QPointer<QObject>> Windows;
    QList<QPointer<QObject>> Buttons;
    std::function<void()> OnStop;   // must not raise; what it raises is logged and swallowed
};

class TStopControlsScope
{
public:
    explicit TStopControlsScope(TStopControls controls);
    ~TStopControlsScope();
    TStopControlsScope(const TStopControlsScope &) = delete;
    TStopControlsScope &operator=(const TStopControlsScope &) = delete;
};

// Delivers the held input aimed at the current stop controls (see above); nothing without a scope.
// PumpPaintMessages calls it after its repaints.
void DeliverStopInput();

// What the wait loop asks of the screens above it. Every member may be unset (no notice shown).
struct TWaitLoopHooks
{
    // The slow-connection notice: shown or refreshed with its text on every pass after 6.5 s, and
    // hidden when the call returns.
    std::function<void(const QString &text)> ShowSlowNetwork;
    std::function<void()> HideSlowNetwork;
    // One repaint pass over the top-level windows: at most 64 of them, stopping after 100 ms or as
    // soon as none is pending.
    std::function<void()> PumpPaints;
};
TWaitLoopHooks &WaitLoopHooks();

// The slow-connection notice after this many seconds of waiting, or the countdown while the service
// has asked this office to slow down (a 429).
QString SlowNetworkNotice(int seconds);

// True while the GUI thread is inside WaitForWorker or WaitForSignal (any thread may ask).
bool IsInWorkerWait();

// Tests: answers "is the Escape key down now" instead of the window system until reset with an empty
// function (then only X11 is asked; elsewhere the answer is no).
void SetEscapeKeyQueryForTests(std::function<bool()> query);

// For tests: how many reports of the window system that the keyboard focus moved the passes have left
// unread so far (X11).
int FocusReportsLeftForTests();

// Tests: how many worker threads the wait loop has started in this process.
std::size_t WorkerThreadsStartedForTests();

// Tests: called on the GUI thread after every pass of the loop with the time waited so far.
void SetWaitPassObserverForTests(std::function<void(qint64 elapsedMs)> observer);
