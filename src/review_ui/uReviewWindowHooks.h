#pragma once

// What the review window answers for itself: the members of the lower layers' hooks that read or
// drive it (whether it shows, a stray window hidden, the upload's caption), filled by the window's
// own function; and the captions of the client and the account it works on, for the statement page
// above it. The wiring names none of its controls. Each answers for a window not made yet as for a
// hidden one. Main thread.

#include <QString>

struct TDashboardHooks;
struct TMainFormHooks;
struct TUploadHooks;

void FillReviewWindowHooks(TMainFormHooks &main, TDashboardHooks &dashboard, TUploadHooks &upload);

// The window's captions of the client and the account it works on; empty while it is not made.
QString ReviewClientCaption();
QString ReviewAccountCaption();
