#pragma once

// The toast in the bottom-right corner of the screen: the slow-connection notice of the wait loop
// (uMainThreadWait.h) and a short notice for other parts of the program. GUI thread only, except
// where said; a failure of the toast never disturbs the caller.

#include <QString>

// Shows (or refreshes) the slow-connection toast: "Slow connection, still working on it... (Ns)", or
// the slow-down countdown while the service has asked this office to wait (a 429).
void ShowSlowNetworkToast(int seconds);
// Hides the slow-connection toast, but not before it has been on screen for 1.5 s.
void HideSlowNetworkToast();
// The toast with the mascot picture and the text, for 3.2 s.
void ShowBridgeToast(const QString &text);

// Whether the toast is on screen (any thread may ask) and what it says (GUI thread).
bool BridgeToastShowing();
QString BridgeToastText();

// The toast window itself (created on first use); nullptr before. For tests and screenshots.
class QWidget;
QWidget *BridgeToastWindow();
