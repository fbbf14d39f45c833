#pragma once

// Keys typed while a window a key asked for comes up. A key that opens a window (the dock's Send
// Files, Return on "Select Statement Files", Ctrl+U on a line, Continue's cards) runs its work at
// once, but the window it opens has the window system's keyboard only once the window manager has
// moved it there, and a window that reads from QuickBooks first shows only after the read: the keys
// the user types on meanwhile are aimed at the window they were typing in (which a modal window may
// block by then) and would be lost, or typed into the wrong box. From the key on, every key is kept
// (ui/uTypedKeys, every key); once the window is up with its focus box and has the keyboard, the
// kept keys go to its focused control in order (a Tab moves on, the keys after it go to the next
// box), and the keys typed later go there as typed.
//
// The code the key runs makes a TKeysForWindow before it opens the window, and lets it go when it is
// done (a modal window has closed again by then, a window shown without waiting is still coming up):
// - TKeysForWindow(): the window is the first one that shows from now on and can take the keyboard
//   (not a tooltip, a menu or a card that never takes the focus).
// - TKeysForWindow(window): that window; one hidden now counts once it has shown, one that shows
//   already (the review whose quick rule panel fills) once the caller says Ready().
// A window that never showed, or closed again before it had the keyboard, leaves the kept keys to
// the control that has the focus when the caller is done (the modal window's, when one is up). A
// window shown that has not had the keyboard yet when the caller is done keeps them until it has
// it, or three seconds. While a window is awaited (not a panel that fills), a mouse press ends the
// hold: the keys go where the keyboard is then. Drop() forgets them (the work failed); a panel's
// caller that is done without Ready() drops them too. One hold runs at a time; one made while it runs joins it
// (its window and Ready are the first one's). GUI thread only.

#include "uTypedKeys.h"

#include <QList>

class QWidget;

class TKeysForWindow
{
public:
    TKeysForWindow();
    explicit TKeysForWindow(QWidget &window);
    ~TKeysForWindow();
    TKeysForWindow(const TKeysForWindow &) = delete;
    TKeysForWindow &operator=(const TKeysForWindow &) = delete;

    // The window is filled and its focus box has the focus.
    void Ready();
    // The kept keys go: the work the key asked for failed.
    void Drop();

private:
    const void *FHold = nullptr;   // the hold this one began (none when it joined one)
};

// The window the keys wait for is in another process (What's new's, app/whatsnew) and has the
// keyboard now: the running hold ends without handing the keys out here and gives them, in order,
// for that process to type into its window. Empty when no hold runs.
QList<TTypedKey> TakeKeysHeldForWindow();

// Whether a hold runs (What's new's input block lets the keys it holds through).
bool KeysHeldForWindow();
