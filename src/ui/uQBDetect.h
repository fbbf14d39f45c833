#pragma once

#include <QString>
#include <QStringList>

#include <functional>

struct TDesktopWindow;

// Whether QuickBooks Desktop is running, told from the desktop's top-level windows as the setup
// wizard and the clients hub list them: one line per visible window, "title        class       handle".
// A window counts as QuickBooks when its line names QuickBooks anywhere other than where it names
// the QuickBooks Web Connector (the Web Connector alone is not QuickBooks). Main thread only.

// "title (at most 128 characters), eight spaces, class (at most 128), seven spaces, the handle in
// hexadecimal with at least four digits".
QString DesktopWindowLine(const TDesktopWindow &window);

// The lines of the visible top-level windows, in the desktop's stacking order.
QStringList VisibleWindowLines();

// True when some line names QuickBooks at a position other than the start of its first
// "QuickBooks Web Connector" (compared in upper case).
bool QuickBooksInWindowLines(const QStringList &lines);

// Asked instead of the window list when the desktop's windows cannot be listed (no X display): true
// when QuickBooks Desktop answers. Set by the QuickBooks link (the request processor); unset, such a
// desktop counts as running QuickBooks, so nothing is refused on a guess.
void SetQuickBooksAnswersHook(std::function<bool()> answers);

// Whether QuickBooks runs now: the window rule where the windows can be listed, else the hook above.
// `lines` receives the window lines (empty when they could not be listed).
bool QuickBooksDetected(QStringList *lines = nullptr);

// The detection loop: an empty line and `activityText` in the Activity window, then QuickBooksDetected;
// while not found, the "QuickBooks not detected" card: "Try again" looks again, "Exit Tavrel" runs the
// exit hook below. Returns true once QuickBooks is found; false only when a replaced exit hook
// returned (the default one does not return).
bool DetectQuickBooksLoop(const QString &activityText, QStringList *lines = nullptr);

// What "Exit Tavrel" on the not-detected card does. The default ends the activity session ("killed",
// "quickbooks_not_detected", errors ignored) and ends the process at once with exit code 0. Tests
// replace it (a replacement that returns makes DetectQuickBooksLoop return as well); an empty
// function restores the default.
// For tests.
void SetQuickBooksNotDetectedExit(std::function<void()> exit);
