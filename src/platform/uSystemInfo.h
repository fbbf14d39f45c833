#pragma once

#include <QString>

// Who and where the program runs. Any thread may ask.

// The operating system's name of the account the program runs as (the effective user), from the
// account database, never from an environment variable anyone can set. Falls back to the numeric
// user id when the account has no entry.
QString OsUserName();

// The home folder of that account, from the same entry (not $HOME); empty when the account has none.
QString OsHomeFolder();

// The machine's host name.
QString ComputerName();

// The operating system for logs and support: "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)".
QString OsDescription();

// Gives the memory freed inside the program's heap back to the system (glibc keeps freed pages for
// reuse until asked). For after a large piece of work has let go of what it held; any thread.
void ReturnFreedMemoryToSystem();
