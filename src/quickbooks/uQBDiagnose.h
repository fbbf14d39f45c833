#pragma once

#include "platform/uQBDiagnosis.h"   // the verdict and result types only (this library links no widget)

#include <QString>

#include <vector>

// Why QuickBooks Desktop does not answer: its processes in this login session, who runs them,
// whether they run elevated, whether they have a main window and whether that window answers.
// Here a process is QuickBooks when its program file is one of QuickBooksProcessNames(); elevated
// means an effective user id of 0; full access means its private details (/proc/<pid>/environ) can
// be read; the main window is its first visible unowned top-level window; hung means that window
// left a _NET_WM_PING unanswered for a second. Without an X display every QuickBooks process counts
// as visible and answering, so nothing is called hidden or hung on a guess. Main thread only.

// One QuickBooks process as the diagnosis sees it.
struct TQBProc
{
    quint32 Pid = 0;
    qint64 Session = -1;
    QString Exe;
    quint64 Wnd = 0;         // its main window; 0 none
    bool Hung = false;
    bool FullAccess = false;
    int Elevated = -1;       // 1 elevated, 0 not, -1 unknown
    QString Owner;           // the account name; empty when unknown
    int OtherUser = -1;      // 1 another account than ours, 0 ours, -1 unknown
};

// The main window a process gets when the desktop's windows cannot be listed.
inline constexpr quint64 kUnknownMainWindow = ~quint64(0);

// The report line and the verdict over gathered processes (ownElevation: 1, 0 or -1). Fills the
// result's Report, Visible, Hidden, Account and Kind.
void DecideQBDiag(const std::vector<TQBProc> &procs, int ownElevation, TQBDiagResult &result);

// The QuickBooks processes of this login session, as they are now.
std::vector<TQBProc> GatherQuickBooksProcesses();

// Resets the result and fills it from the processes as they are now. Never raises: a failure leaves
// one visible with whatever was gathered.
void DiagnoseQuickBooks(TQBDiagResult &result);

// Ends (SIGTERM) every QuickBooks process of this account and login session that has no main
// window; answers how many were ended. Nothing is ended when the desktop's windows cannot be listed.
int EndHiddenQuickBooks();

// Whether QuickBooks Desktop answers its request processor: a session for "Tavrel" opens (QuickBooks
// refusing access or being busy still counts as running; only "not running" does not). Runs on a
// worker in the wait loop. The detection's answer where the desktop's windows cannot be listed.
bool QuickBooksAnswersRequests();
