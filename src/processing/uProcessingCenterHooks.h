#pragma once

// What the Processing Center answers for itself: the hook members of the lower layers that read or
// drive its controls (the send button, the Advanced Read Mode switch, the totals grid, the queue's
// caption, the send steps), filled by the window's own function so that the wiring never names one
// of its controls; and, for the hooks declared above this layer, the two answers the wiring hands on
// (the caption of what it works on, the rule check's progress). Each answers for a Processing
// Center that is not made yet as the window would while hidden: nothing shown, nothing done.
// Main thread.

#include <QString>

#include <optional>

struct TAccountSettingsHooks;
struct TContinueHooks;
struct TMainFormHooks;
struct TProcessingCenterLink;
struct TWhatsNewHooks;

// Fills the members that are the Processing Center's own: the main form's reads of it and its send
// button, the settings window's Advanced Read Mode switch, the send window's link, What's new's
// totals grid and Continue's rule note. The members that make the window or read the data module
// stay with the wiring.
void FillProcessingCenterHooks(TMainFormHooks &main, TAccountSettingsHooks &settings, TProcessingCenterLink &link,
                               TWhatsNewHooks &whatsNew, TContinueHooks &run);

// The caption of the statement the Processing Center works on while it is shown; nothing while it
// is hidden or not made.
std::optional<QString> ProcessingCenterWorkingOn();

// The rule check's progress on the Processing Center's progress bar and its label (shown or not).
void ShowProcessingCenterCheckProgress(const QString &label, int position, int maximum, bool shown);
