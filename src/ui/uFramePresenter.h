#pragma once

#include <QRect>

#include <functional>

class QWidget;

// Puts frames that a background thread composed on screen. Animations that must keep moving while
// the GUI thread waits for QuickBooks or the cloud (the working card, the send steps) compose into a
// QImage under their own lock on a thread of their own; the composing thread then asks here for
// the changed rectangle to be presented. That posts QEvent::UpdateRequest to the target's window,
// which the GUI thread handles both in its normal loop and in the program's wait loop (which
// delivers nothing else); the presenter then runs the GUI-thread actions the composing thread
// asked for (hide, move, restack) and repaints the rectangles, whose paint event only copies the
// composed frame.
//
// Register and Unregister on the GUI thread; RequestPresent and RequestAction from any thread
// (they do nothing for a target that is not registered).
class TFramePresenter
{
public:
    static TFramePresenter &Instance();

    void Register(QWidget *target);
    // Drops what is pending for the target; a request made after this is ignored. Call before the
    // target is destroyed.
    void Unregister(QWidget *target);

    void RequestPresent(QWidget *target, const QRect &rect);
    // fn runs on the GUI thread at the next present of the target, before it is repainted.
    void RequestAction(QWidget *target, std::function<void()> fn);

    // Presents what is pending for every target of the window now (GUI thread). The window's event
    // filter calls this for each UpdateRequest.
    void PresentWindow(QWidget *window);

    // Repaints made for the target so far.
    int Presents(QWidget *target) const;

private:
    TFramePresenter() = default;
};
