/*
 * Finds QuickBooks prompts lying under this program's top-most windows, takes those windows out of
 * the top-most layer, raises the prompt, and gives the state back once the prompts are gone.
 * TGuardThread::Body sleeps until a session opens, then runs one TGuardPass twice a second; that
 * pass carries its lists from run to run and belongs to the guard thread alone. The bracket of
 * LowerOwnTopmost and RestoreOwnTopmost works beside it on the main thread, with its own desktop
 * and its own list. PromptGuardInForce joins the two through atomics, so other threads can ask
 * without a lock.
 */
#include "uQBPromptGuard.h"

#include "bridge/uServerLog.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "platform/uProcessList.h"
#include "qbd/uQBRequestProcessor.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace {

// In pixels, for width and height alike: a 39 by 200 window neither covers a prompt nor counts as
// one.
constexpr int kMinSize = 40;
constexpr int kCacheLimit = 500;
constexpr int kPassMs = 500;

class TXGuardDesktop : public IGuardDesktop
{
public:
    QList<TXWindow> Windows() override { return FX.Windows(); }
    bool Visible(quint64 window) override { return FX.Visible(window); }
    void SetTopMost(quint64 window, bool topMost) override { FX.SetTopMost(window, topMost); }
    void BringToFront(quint64 window) override { FX.BringToFront(window); }
    QString ImageName(qint64 pid) override { return ProcessImageName(pid); }

private:
    TXDesktop FX;
};

bool Shows(const TXWindow &w)
{
    return w.Visible && !w.Minimised && w.Rect.width() >= kMinSize && w.Rect.height() >= kMinSize;
}

// A QuickBooks window that waits for an answer: owned by another window, or an unowned dialog or
// certificate / access question.
bool IsPrompt(const TXWindow &w)
{
    // An owned window counts whatever its class or title; the tests below are for unowned ones,
    // and #32770 is the class Windows gives its standard dialogs.
    if (w.Owner != 0)
        return true;
    return w.Class == QLatin1String("#32770") || w.Title.contains(QLatin1String("Certificate"))
           || w.Title.contains(QLatin1String("Access Confirmation"));
}

} // namespace

std::unique_ptr<IGuardDesktop> NewXGuardDesktop()
{
    return std::make_unique<TXGuardDesktop>();
}

TGuardPass::TGuardPass(qint64 ownPid, std::function<void(const QString &)> log)
    : FOwnPid(ownPid), FLog(std::move(log))
{
}

bool TGuardPass::IsQuickBooks(IGuardDesktop &desktop, qint64 pid)
{
    const auto found = FIsQB.constFind(pid);
    if (found != FIsQB.constEnd())
        return *found;
    // The guard's test is the name's QBW start (QBW.EXE, QBW32.EXE and their kin), plus this system's
    // QuickBooks stand-in.
    const QString name = desktop.ImageName(pid).toUpper();
    const bool quickBooks = name.startsWith(QLatin1String("QBW")) || IsQuickBooksImageName(name);
    // Tested before the insert, so the table can reach 501 entries; the next unknown process then
    // empties it whole and the names are looked up afresh.
    if (FIsQB.size() > kCacheLimit)
        FIsQB.clear();
    FIsQB.insert(pid, quickBooks);
    return quickBooks;
}

void TGuardPass::Collect(IGuardDesktop &desktop)
{
    FMine.clear();
    FQB.clear();
    FTitles.clear();
    const QList<TXWindow> windows = desktop.Windows();
    // Z counts skipped windows too, so places in FMine and FQB come from one scale and can be
    // compared.
    for (int z = 0; z < windows.size(); ++z) {
        const TXWindow &w = windows[z];
        if (!Shows(w) || w.Pid == 0)
            continue;
        if (w.Pid == FOwnPid) {
            // A window the guard has lowered is no longer top-most, so later passes leave it out
            // of FMine.
            if (w.TopMost)
                FMine << TWin{w.Window, w.Rect, z};
            continue;
        }
        if (IsQuickBooks(desktop, w.Pid) && IsPrompt(w)) {
            FQB << TWin{w.Window, w.Rect, z};
            FTitles.insert(w.Window, w.Title);
        }
    }
}

// Windows hidden by now are dropped from the list without getting their state back. Clearing both
// lists also ends InForce.
void TGuardPass::RestoreAll(IGuardDesktop &desktop)
{
    for (quint64 h : std::as_const(FLowered))
        if (desktop.Visible(h))
            desktop.SetTopMost(h, true);
    FLowered.clear();
    FActed.clear();
}

bool TGuardPass::Run(IGuardDesktop &desktop)
{
    Collect(desktop);
    // With two prompts acted on, closing one keeps our windows lowered; they are given back when
    // the last is gone.
    FActed.removeIf([&desktop](quint64 h) { return !desktop.Visible(h); });
    if (FActed.isEmpty() && !FLowered.isEmpty())
        RestoreAll(desktop);
    for (const TWin &q : std::as_const(FQB)) {
        bool covered = false;
        for (const TWin &m : std::as_const(FMine)) {
            // A smaller Z is nearer the top: our window at 1 covers an overlapping prompt at 3,
            // while one at 5 lies below it and is passed over.
            if (m.Z >= q.Z || !m.R.intersects(q.R))
                continue;
            covered = true;
            if (!FLowered.contains(m.H)) {
                desktop.SetTopMost(m.H, false);
                FLowered << m.H;
            }
        }
        // A prompt is raised once while it stays visible, so the user may put other windows over
        // it; after a pass that finds it hidden, it counts as new.
        if (!covered || FActed.contains(q.H))
            continue;
        desktop.SetTopMost(q.H, true);
        desktop.BringToFront(q.H);
        FActed << q.H;
        if (FLog)
            FLog(QStringLiteral("a QuickBooks window was under Tavrel, brought forward: ") + FTitles.value(q.H));
    }
    return InForce();
}

// --- The thread and the bracket -------------------------------------------------------------------

namespace {

std::mutex g_factoryLock;
std::function<std::unique_ptr<IGuardDesktop>()> g_factory;   // under g_factoryLock

std::unique_ptr<IGuardDesktop> NewDesktop()
{
    // The factory runs under this lock, which is not recursive, so it must not call
    // SetPromptGuardDesktopForTests.
    std::lock_guard<std::mutex> guard(g_factoryLock);
    return g_factory ? g_factory() : NewXGuardDesktop();
}

std::atomic<bool> g_inForce{false};
std::atomic<bool> g_watching{false};
std::atomic<int> g_depth{0};

// What the guard thread sleeps on. It lives for the process: a session may open or close while
// the program ends, after the guard's own objects are gone.
struct TGuardWake
{
    std::mutex Lock;
    std::condition_variable Wake;
};

TGuardWake &GuardWake()
{
    static auto *wake = new TGuardWake;
    return *wake;
}

// A session opened or the last one closed: the thread looks again.
void SessionsChanged(bool)
{
    {
        // Taken and released empty on purpose: a thread that has tested the session count but not
        // yet begun to wait still holds this lock, so the notify cannot fall in between and be
        // lost.
        std::lock_guard<std::mutex> guard(GuardWake().Lock);
    }
    GuardWake().Wake.notify_all();
}

struct TGuardThread
{
    std::thread Thread;
    bool Terminated = false;   // under GuardWake().Lock

    void Stop()
    {
        {
            std::lock_guard<std::mutex> guard(GuardWake().Lock);
            Terminated = true;
        }
        GuardWake().Wake.notify_all();
    }

    void Body()
    {
        pthread_setname_np(pthread_self(), "QBPromptGuard");
        std::unique_ptr<IGuardDesktop> desktop;   // opened at the first pass
        TGuardPass pass(QCoreApplication::applicationPid(), [](const QString &line) {
            RunOnMainThread([line] { ServerLog(QStringLiteral("INFO"), QStringLiteral("QB_PROMPT"), line); });
        });
        std::unique_lock<std::mutex> lock(GuardWake().Lock);
        while (!Terminated) {
            // QuickBooks asks its questions of a session being opened or in use; with none, the
            // thread sleeps until one opens, unless a prompt it acted on is still up.
            if (!pass.InForce() && QBSessionsOpen() == 0) {
                g_watching = false;
                GuardWake().Wake.wait(lock, [this] { return Terminated || QBSessionsOpen() > 0; });
                continue;
            }
            g_watching = true;
            // The pass runs unlocked, so Stop and SessionsChanged need not wait for desktop calls.
            lock.unlock();
            try {
                if (!desktop)
                    desktop = NewDesktop();
                g_inForce = pass.Run(*desktop);
            } catch (...) {
                // The loop goes on after a failure: g_inForce keeps its last value, and a desktop
                // that could not be made is tried again next time.
                LogSwallowed("uQBPromptGuard: pass");
            }
            lock.lock();
            // Only Terminated cuts this pause short; a session change is seen when it ends.
            GuardWake().Wake.wait_for(lock, std::chrono::milliseconds(kPassMs), [this] { return Terminated; });
        }
        lock.unlock();
        g_watching = false;
        try {
            if (desktop)
                pass.RestoreAll(*desktop);
        } catch (...) {
            LogSwallowed("uQBPromptGuard: restore at the end");
        }
        g_inForce = false;
    }
};

std::unique_ptr<TGuardThread> g_thread;   // main thread only
QList<quint64> g_bracketLowered;           // main thread only
std::unique_ptr<IGuardDesktop> g_bracketDesktop;

// Declared after g_thread and the bracket's objects, so it is destroyed before them and the thread
// is joined while they still exist; destroying a joinable std::thread would end the program.
struct TStopAtExit
{
    ~TStopAtExit() { StopPromptGuard(); }
} g_stopAtExit;

} // namespace

void StartPromptGuard()
{
    if (g_thread)
        return;
    g_thread = std::make_unique<TGuardThread>();
    SetQBSessionWatcher(&SessionsChanged);
    // The raw pointer stays good because StopPromptGuard joins the thread before it frees the
    // object.
    g_thread->Thread = std::thread([t = g_thread.get()] { t->Body(); });
}

void StopPromptGuard()
{
    if (!g_thread)
        return;
    SetQBSessionWatcher(nullptr);
    g_thread->Stop();
    if (g_thread->Thread.joinable())
        g_thread->Thread.join();
    g_thread.reset();
}

bool PromptGuardWatching()
{
    return g_watching;
}

bool PromptGuardInForce()
{
    return g_inForce || g_depth > 0;
}

void LowerOwnTopmost()
{
    // Only the outermost bracket acts: a nested call takes the depth from 1 to 2 and returns,
    // keeping the list the first one made.
    if (++g_depth != 1)
        return;
    g_bracketLowered.clear();
    if (!g_bracketDesktop)
        g_bracketDesktop = NewDesktop();
    const qint64 own = QCoreApplication::applicationPid();
    for (const TXWindow &w : g_bracketDesktop->Windows()) {
        if (w.Pid != own || !w.Visible || !w.TopMost)
            continue;
        g_bracketLowered << w.Window;
        g_bracketDesktop->SetTopMost(w.Window, false);
    }
}

void RestoreOwnTopmost()
{
    // A restore with no bracket open is ignored, so the depth cannot go below zero.
    if (g_depth == 0)
        return;
    if (--g_depth != 0)
        return;
    for (quint64 h : std::as_const(g_bracketLowered))
        if (g_bracketDesktop->Visible(h))
            g_bracketDesktop->SetTopMost(h, true);
    g_bracketLowered.clear();
}

void SetPromptGuardDesktopForTests(std::function<std::unique_ptr<IGuardDesktop>()> factory)
{
    {
        std::lock_guard<std::mutex> guard(g_factoryLock);
        g_factory = std::move(factory);
    }
    // The next bracket asks the new factory; a guard thread that already holds a desktop keeps it
    // until it ends.
    g_bracketDesktop.reset();
}

int PromptGuardBracketDepth()
{
    return g_depth;
}
