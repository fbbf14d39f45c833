#pragma once

// Where the in-program update keeps its files and what it decides without a window: the update
// folder (the cache folder's update/, owner only), the per-user settings file (the roaming Tavrel
// folder's tavrel.ini, section [Update]), the download attempts, the retry delays and the texts of
// the swap-blocked card.
//
// GUI-free; main thread (the settings file is not locked against other threads).

#include <QString>

inline constexpr char kUpdateSection[] = "Update";

// The update folder with a trailing "/", created (0700) when missing.
QString UpdateFolder();
// The per-user settings file.
QString UpdateIniPath();

// TV_UPDATE_RETRY_S seconds (an integer of at least 1) x 1000, else minutes x 60000.
qint64 UpdateRetryDelay(int minutes);
// The minutes before retry number count + 1 (30, 60, 120); 0 when no more retries follow.
int UpdateRetryMinutes(int count);

// The number of this download attempt for the version (counted in the settings file); 1 when the
// file cannot be used.
int NextDownloadAttempt(const QString &version);

// The pending update of the settings file.
struct TPendingUpdate
{
    QString From;
    QString To;
    QString File;
    QString Sha;
    QString Sig;
    QString NotedFor;
};
TPendingUpdate ReadPendingUpdate();
void WritePendingUpdate(const TPendingUpdate &pending);
// Deletes PendingFrom, PendingTo, PendingFile, PendingSha and PendingSig, and the blocked marker.
void ClearPendingUpdate();

// The swap-blocked card: the sentence for the number of other copies, and the whole body.
QString SwapBlockedSentence(int otherCopies);
QString SwapBlockedBody(int otherCopies);
