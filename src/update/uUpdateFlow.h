#pragma once

// The in-program update: the check (automatic at start-up and on a timed retry, manual from the
// tray menu), the offer, the download into the update folder, its verification (the release's
// signature by a trusted key, then the file's SHA-256), the hand-over to the apply step, and the
// retries of a failed optional download (30, 60 and 120 minutes; a retry due while the user is busy
// waits 5 more). A manual check during a send waits for the send's end, at most an hour.
//
// Main thread only. The check goes through the bridge transport; the download runs on a worker
// while the GUI thread waits in the program's wait loop, which paints the updating window.

#include "uUpdateWindows.h"

#include <QString>

#include <functional>

// One check call: true only when a newer version is offered. Raises what the bridge raises.
bool QueryUpdate(const QString &current, TUpdateInfo &info);

void CheckForUpdate(const QString &currentVersion, bool automatic);

// Downloads and verifies the offered release into localPath; true with the updating window left
// open. A release without a valid signature by a trusted key, or whose file does not match its
// SHA-256, fails with the integrity text and leaves no file.
bool DownloadUpdate(const TUpdateInfo &info, const QString &localPath, QString &error);

bool AskDownloadFailed(bool mandatory);
void ScheduleUpdateRetry(const QString &currentVersion);
void WaitThenCheckForUpdate(const QString &currentVersion);
bool UserIsBusy();

// A newer release is published (the start-up flow found it): the manual check runs; when the
// program stays open, the dock's work items come back. Meanwhile each step of the update is also
// the whole text of the Activity window: the file to download, the download's progress, the file
// downloaded, "Getting the new version ready..." and, once the switch has started, "Tavrel updated!".
void UpdateToNewerRelease(const QString &serviceVersion);

// Whether a send is running: set by the wiring from the Processing Center's hooks. Unset: false.
void SetSendRunningProbe(std::function<bool()> probe);
bool SendRunningProbeSet();

// Tests: the retry and manual-wait timers' state, firing them at once, and a fresh state.
struct TUpdateTimersState
{
    bool RetryEnabled = false;
    qint64 RetryIntervalMs = 0;
    int RetryCount = 0;
    bool WaitEnabled = false;
};
TUpdateTimersState UpdateTimersStateForTests();
void FireUpdateRetryForTests();
void FireManualWaitForTests();
void ResetUpdateFlowForTests();
