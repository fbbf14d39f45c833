#pragma once

// The toast in the bottom-right corner of the screen: the slow-connection notice of the wait loop
// (bridge/uMainThreadWait.h) and a short notice for other parts of the program. GUI thread only, except
// where said; a failure of the toast never disturbs the caller.

#include <QString>

// Shows (or refreshes) the slow-connection toast with the wait loop's notice (SlowNetworkNotice).
void ShowSlowNetworkToast(const QString &text);
// Hides the slow-connection toast, but not before it has been on screen for 1.5 s.
void HideSlowNetworkToast();
// The toast with the mascot picture and the text, for 3.2 s.
void ShowBridgeToast(const QString &text);

// Whether the toast is on screen (any thread may ask) and what it says (GUI thread).
bool BridgeToastShowing();   // for tests
QString BridgeToastText();   // for tests
// For tests: how many times the hide timer has compared the program clock with the toast's end.
int BridgeToastHideChecks();

// The wait loop's screen side: one repaint pass over the visible top-level widgets (at most 64,
// at most 100 ms), and the slow-connection toast.
void PumpTopLevelPaints();
// The wait loop's hooks (bridge/uMainThreadWait.h) as the screen fills them: the toast and the
// repaint pass. The wiring sets them.
struct TWaitLoopHooks;
TWaitLoopHooks WaitLoopScreen();

class QWidget;
// For tests and screenshots: the toast window itself (created on first use); nullptr before.
QWidget *BridgeToastWindow();
