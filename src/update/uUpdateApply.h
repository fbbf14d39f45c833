#pragma once

// Applying a verified release: the pending update is recorded in the per-user settings file, the
// folder swap is started through its hook (it waits for this process to end, puts the release in
// place of the program and starts the new one), the restart card counts ten seconds and the program
// closes. At the next automatic check the completed update is reported once; a swap that another
// running copy blocked is explained, with "Try again" applying the saved file only while its digest
// and its signature still hold.
//
// Main thread only.

#include <QString>

#include <functional>

// What the folder swap is given and what it answers.
struct TSwapRequest
{
    QString Archive;        // the verified release in the update folder
    QString FromVersion;
    QString ToVersion;
    QString Sha256;
    QString Signature;
    QString ProgramPath;    // this program file
    qint64 Pid = 0;         // this process: the swap waits until it has ended
    bool NeedsRights = false;   // the program folder is not this user's to write
};
struct TSwapStart
{
    bool Started = false;
    int Code = 0;               // when refused: the reason's code
    bool RightsAsked = false;   // when refused: administrator rights were asked for and not given
};
using TStartSwapHook = std::function<TSwapStart(const TSwapRequest &)>;
// Set by the wiring to the folder swap; unset, a swap is refused with code 0.
void SetStartSwapHook(TStartSwapHook hook);
bool StartSwapHookSet();

void ApplyUpdate(const QString &localPath, const QString &fromVersion, const QString &toVersion,
                 const QString &sha256, const QString &signature);
void NoteCompletedUpdate(const QString &currentVersion);
void HandleSwapBlocked(const QString &currentVersion);

// The running copies of this program in any session, this process excluded.
int CountOtherCopies();
void SetCountOtherCopiesForTests(std::function<int()> count);
