#pragma once

// One copy of the program per operating-system account on a computer. The first copy holds a lock
// file in a folder only this account can write and listens on a local socket beside it; a second
// copy finds the lock held, tells the user, sends the first copy a wake-up message over the socket
// and ends. Colleagues on the same computer have their own folders, so each gets a copy of their own.
//
// Main thread only.

#include <QString>

#include <functional>

// The account name made safe for a file name: trimmed, "user" when empty, every character other
// than "-", "_", an ASCII letter or digit becomes "_".
QString SingleInstanceUserKey(const QString &userName);

// The per-account folder of the lock and the socket: the XDG runtime folder when it is set and owned
// by this account, else a "tavrel-<uid>" folder in the temporary folder created with mode 0700. An
// empty text when no such folder can be made safely.
QString SingleInstanceFolder();

// True when this is the first copy of this account. The lock is held until the process ends (or
// ReleaseSingleInstance). When the lock cannot be created for another reason than a running copy,
// the reason is logged and the answer is true: the program starts rather than claim a copy is open.
bool AcquireSingleInstance();

// Wakes the first copy: connects to its socket and sends the activation message, waiting at most
// 1500 ms. Answers whether the first copy acknowledged it.
bool SignalFirstInstance();

// What the first copy does when a second copy wakes it (set by the main window). Called on the main
// thread; the acknowledgement is sent whether or not a handler is set.
void SetActivateHandler(std::function<void()> handler);

// The activation message's text on the socket.
inline constexpr const char *kActivateMessage = "TAVREL_ACTIVATE_V1";

// Drops the lock and the listener (the program's end; tests). A folder override (for tests)
// replaces SingleInstanceFolder.
void ReleaseSingleInstance();
void SetSingleInstanceFolderForTests(const QString &folder);
