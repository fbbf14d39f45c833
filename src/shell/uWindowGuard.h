#pragma once

// The guards that keep the hidden main form and its dock whole, and the main form's close.
//
// Qt keeps no reference to a deleted window, so nothing needs letting go; what remains is the main
// form itself: destroyed while the program runs (not on its way out), it is logged with the stack
// of the destruction and the program restarts at the next quiet moment (no modal window open, the
// Processing Center neither posting nor with its send button disabled), so every window is built
// again. The dock-heal timer brings the dock back when it vanished while the Processing Center is
// on the screen.
//
// Main thread only.

class TfTavrel;
class TProgramTimer;
class QString;

// The main form was found destroyed while the program ran; the restart waits for a quiet moment.
bool MainFormRestartPending();
// Called first thing by the main form's destructor: logs a destruction while the program runs and
// sets the restart up.
void MainFormDestroying(TfTavrel *form);
// For tests: the restart timer (1500 ms, owned by nobody, made once); nullptr before a restart is
// pending.
TProgramTimer *RestartTimer();
// The restart timer's tick.
void RestartTick();

// "form=... class=... at=... ftavrel=... destroying=... scrollbars=... window=..." of a form, "none"
// for no form.
QString DescribeForm(const TfTavrel *form, bool destroying);

// Makes and starts the main form's dock-heal timer (1000 ms) when it has none.
void StartDockHealTimer(TfTavrel *form);
// The dock-heal log line's reason.
QString DockHealReason(bool mainIconic, bool oursInFront);

// The main form's close: terminates when a restart is pending, switches its timers off, and lets
// QuickBooks go when the cloud service was ready.
void MainFormClose(TfTavrel *form);

// Whether the window in front belongs to this program; unset: the application is active.
void SetOursInFrontForTests(bool (*probe)());
void ResetWindowGuardForTests();
