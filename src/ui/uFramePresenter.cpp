/*
 * Gathers repaint rectangles and callbacks per registered widget under one mutex and hands them to
 * the GUI thread. The first request for a target posts an UpdateRequest event to its window; the
 * filter installed there calls PresentWindow, which takes the pending work of that window's
 * targets under the lock and carries it out after letting go of it.
 */
#include "uFramePresenter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <mutex>
#include <vector>

namespace {

struct TTarget
{
    QWidget *Window = nullptr;
    QRegion Dirty;
    std::vector<std::function<void()>> Actions;
    int Presents = 0;
    // True from the first request until PresentWindow collects the target, so a burst of requests
    // posts a single event.
    bool Posted = false;
};

std::mutex g_lock;
QHash<QWidget *, TTarget> g_targets;   // under g_lock

// Catches the window's update requests and presents what is pending there.
class TPresentFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            TFramePresenter::Instance().PresentWindow(static_cast<QWidget *>(watched));
        // False passes the event on, so the window still does its own UpdateRequest handling.
        return false;
    }
};

void EnsureFilter(QWidget *window)
{
    // The filter class has no meta-object of its own, so findChild<TPresentFilter *> would match
    // any child (a window's first child widget, say) and leave the window without a filter.
    for (QObject *child : window->children())
        if (dynamic_cast<TPresentFilter *>(child))
            return;
    window->installEventFilter(new TPresentFilter(window));
}

} // namespace

TFramePresenter &TFramePresenter::Instance()
{
    static TFramePresenter presenter;
    return presenter;
}

void TFramePresenter::Register(QWidget *target)
{
    QWidget *window = target->window();
    EnsureFilter(window);
    std::lock_guard<std::mutex> guard(g_lock);
    // Registering a target again only updates its window; what is pending and the repaint count
    // stay.
    g_targets[target].Window = window;
}

void TFramePresenter::Unregister(QWidget *target)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_targets.remove(target);
}

void TFramePresenter::RequestPresent(QWidget *target, const QRect &rect)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_targets.find(target);
    if (it == g_targets.end())
        return;
    // Rectangles add up until the next present: three requests before it give one repaint of their
    // union.
    it->Dirty += rect;
    if (!it->Posted) {
        it->Posted = true;
        // Posting is safe from any thread; the window lives while it is registered, and
        // unregistering takes this lock.
        QCoreApplication::postEvent(it->Window, new QEvent(QEvent::UpdateRequest), Qt::HighEventPriority);
    }
}

void TFramePresenter::RequestAction(QWidget *target, std::function<void()> fn)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_targets.find(target);
    if (it == g_targets.end())
        return;
    it->Actions.push_back(std::move(fn));
    if (!it->Posted) {
        it->Posted = true;
        QCoreApplication::postEvent(it->Window, new QEvent(QEvent::UpdateRequest), Qt::HighEventPriority);
    }
}

void TFramePresenter::PresentWindow(QWidget *window)
{
    struct TPending
    {
        QPointer<QWidget> Target;
        QRegion Dirty;
        std::vector<std::function<void()>> Actions;
    };
    // The work is moved here and run unlocked, because an action that calls RequestPresent or
    // Unregister takes the same non-recursive mutex and would deadlock.
    std::vector<TPending> pending;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (auto it = g_targets.begin(); it != g_targets.end(); ++it) {
            if (it->Window != window)
                continue;
            // Cleared before the work runs, so a request made during an action or repaint posts a
            // new event instead of waiting for one already used up.
            it->Posted = false;
            if (it->Dirty.isEmpty() && it->Actions.empty())
                continue;
            pending.push_back({it.key(), it->Dirty, std::move(it->Actions)});
            it->Dirty = QRegion();
            it->Actions.clear();
        }
    }
    for (TPending &p : pending) {
        for (auto &action : p.Actions)
            action();
        // An action may have destroyed or hidden the target. The rectangles of a hidden one are
        // dropped, not kept for later.
        if (!p.Target || !p.Target->isVisible() || p.Dirty.isEmpty())
            continue;
        p.Target->repaint(p.Dirty);
        std::lock_guard<std::mutex> guard(g_lock);
        // Looked up afresh, since the target may have been unregistered while the lock was free.
        auto it = g_targets.find(p.Target.data());
        if (it != g_targets.end())
            ++it->Presents;
    }
}

int TFramePresenter::Presents(QWidget *target) const
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_targets.find(target);
    return it == g_targets.end() ? 0 : it->Presents;
}
