#pragma once

// The activity spool: every event that leaves the memory queue (uActivity.h) is appended to a spool
// file of the Windows user and workstation and stays there until the service has accepted it
// (uActivityUpload.h). A state file beside it records the running session and the configuration in
// force, so that the next run restores the configuration and notices a session that never ended.
//
// Files, in ActSpoolFolder() (the local application-data folder's Tavrel/activity/):
//   <USER>-<WORKSTATION>[-<8 hex of the firm key's SHA-1>].jsonl   lines "H|E <tab> uid <tab> object"
//   the same name with .state                                       one JSON object
//
// Threads and locks: every function below that is not marked otherwise expects the spool lock to be
// held by the caller (ActSpoolLock). The activity worker does all of it, except at session end when
// the GUI thread takes the lock. FlushQueueToSpool takes the queue lock inside the spool lock; the
// reverse order is never used.

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

// Limits of the spool.
inline constexpr qint64 kSpoolCapBytes = 20971520;       // 20 MiB
inline constexpr qint64 kSpoolKeepBytes = 16777216;      // four fifths of the cap
inline constexpr int kSpoolMaxEvents = 60000;
inline constexpr int kSpoolKeepEvents = 48000;
inline constexpr int kSpoolMaxAgeDays = 14;

// One event in the spool.
struct TPend
{
    qint64 Id = 0;     // this run's handle, so that exactly the uploaded events are removed
    QString Uid;       // the session uid the event belongs to
    QString Json;      // the event object (EventLineJson)
    QDateTime At;      // the event's time; invalid when unknown
};

struct TActSpool
{
    std::vector<TPend> Pending;          // the spool's events, in file order
    qint64 NextPendId = 1;
    QHash<QString, QString> Headers;     // session objects of earlier sessions, by uid
    QSet<QString> HeadersWritten;        // uids whose header line is in the current file
    qint64 Seq = 0;                      // the last sequence number given this run
    qint64 Dropped = 0;                  // events of this run that were lost
    QString SpoolFile;
    QString StateFile;
    QString UserName;                    // the bound user (X-User of the uploads)
    QString Workstation;                 // the bound workstation, "0" when empty
    bool Bound = false;
    bool Loaded = false;
    bool DiskEnabled = false;
    bool Frozen = false;
    qint64 LastPruneTick = 0;            // TClock tick of the last prune by age
};

std::mutex &ActSpoolLock();
// The spool's state (spool lock held).
TActSpool &ActSpool();

// --- binding (any thread; takes the locks itself) -------------------------------------------------

// LOCALAPPDATA's Tavrel/activity/ folder, with a trailing separator.
QString ActSpoolFolder();
// Trimmed, upper case, every character but "-", 0-9, A-Z and "_" made "_"; empty gives "USER".
QString ActFileNamePart(const QString &text);
// Folder + user part + "-" + workstation part (+ "-" + the firm key's 8-digit print when known).
QString ActSpoolBaseName(const QString &folder, const QString &winUser, const QString &workstation,
                         const QString &firmKey);
// Creates the spool folder (a failure leaves writing to disk off), names the files after the
// session's Windows user, the workstation and the firm key, and marks the spool bound but not loaded:
// the next flush loads it. userName is the signed-in user sent with uploads.
void ActSpoolBind(const QString &userName, const QString &workstation, const QString &firmKey);

// --- spool operations (spool lock held) -----------------------------------------------------------

// Moves the memory queue into the pending list and the file. Nothing before binding.
void FlushQueueToSpool();
void PruneSpool(bool byAge);
// Writes the whole file from the pending list (nothing when frozen or not loaded).
void RewriteSpool();
void EnsureSpoolLoaded();
void WriteSpoolState(bool ended);
QString SessionHeaderJson(const QString &uid);

// Appends the text's UTF-8 bytes (the file is made when missing). False on failure.
bool AppendUtf8(const QString &fileName, const QString &text);
// Writes FileName.tmp and moves it over FileName. False on failure.
[[nodiscard]] bool WriteFileAtomic(const QString &fileName, const QString &text);

// Tests: forgets every spool state (the files stay).
void ResetActivitySpoolForTests();
