#pragma once

// The leftover check as the user meets it: the automatic run of the start-up flow (no callback,
// nothing shown unless something exists only here) and the manual run of the account settings
// screen (its callback shows each progress text). Compares, shows the review dialog, imports what
// the user accepts and writes the marker. The work itself is data/uReconcile.
//
// GUI thread. One run at a time: a call while a run is under way returns at once.

#include <QString>

#include <functional>

using TLeftoverProgress = std::function<void(const QString &text)>;

void RunLeftoverCheck(bool automatic, TLeftoverProgress progress = {});
bool LeftoverCheckRunning();

// The start-up flow's step: "migrated" when the data upgrade moved this computer's data in this run,
// otherwise the automatic check when the older database is open and the check is still due.
void LeftoverCheckOnStart(bool upgradeMovedData);
