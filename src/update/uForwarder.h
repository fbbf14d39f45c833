#pragma once

// The forwarder program, tavrelfwd: the switch-over writes it over the older release's program, with
// a v2path.txt beside it that names the new one, so every old shortcut and script that starts the old
// path starts the new program. In normal mode it starts the target detached and ends; in update mode
// (an argument /update, -update, --update=...) it runs the target, waits for it and ends with its exit
// code. Plain C++ and POSIX only: the program has no Qt but for its one message box.

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace fwd {

// Exit code of an update mode that cannot run the new program.
inline constexpr int kCannotRun = 2;

// Whether one argument is the switch "update": trimmed, it begins with "-" or "/"; the name is what
// is left after every leading "-" and "/", cut at the first "=" or ":", in any letter case.
bool IsUpdateSwitch(const std::string &argument);
bool IsUpdateMode(const std::vector<std::string> &arguments);

// The first line of folder's v2path.txt, trimmed; empty when the file is missing, empty or unreadable.
std::string ReadTarget(const std::string &folder);

// Whether root may follow the pointer: the file, its folder and the target belong to root and nobody
// else can write them.
bool TrustedForRoot(const std::string &pointerFile, const std::string &target);

// An existing regular file that can be run.
bool IsProgramFile(const std::string &path);

struct TForwarderSetup
{
    std::string OwnPath;               // the forwarder's own program
    std::string StandardInstallPath;   // the installed program (a build setting)
    bool Root = false;                 // running as root
    // The "has moved" message; called in normal mode when no target can be found.
    std::function<void()> ShowMovedMessage;
};

// The program the forwarder starts: v2path.txt's target when it is a program file (as root only a
// trusted one); else, in update mode or as root, the standard install path when it is one; else empty.
std::string ResolveTarget(const TForwarderSetup &setup, bool updateMode);

// The whole run; answers the process's exit code.
int RunForwarder(const TForwarderSetup &setup, const std::vector<std::string> &arguments);

// Runs target with arguments (passed on as a list, unchanged), its folder as working folder and our
// standard handles, waits and answers its exit code; 2 when it cannot be started or did not exit.
int RunAndWait(const std::string &target, const std::vector<std::string> &arguments);
// Starts target with arguments detached (a session of its own) and does not wait; false when the
// program could not be started.
bool StartDetached(const std::string &target, const std::vector<std::string> &arguments);

// Starts program (argv: its arguments with argv[0] first, null-terminated; envp null keeps ours)
// through fork and exec. In the child, beforeExec runs first (only calls that are safe after a fork)
// and answers 0 or the error number that stops the start. A failure before or at the exec comes back
// through a close-on-exec pipe. detached: the program gets a session of its own and is nobody's child
// (a child in between ends at once). Answers the program's pid (0 when detached), or -1 with error.
pid_t SpawnProgram(const char *program, char *const argv[], char *const envp[], bool detached,
                   const std::function<int()> &beforeExec, int &error);

// One line for the person or script that ran the update: UTF-8 to a redirected standard output (a
// file or a pipe), else to the terminal (/dev/tty). Lost when neither works; never fails.
void PrintLine(const std::string &text);

// The folder of a path, with a trailing "/".
std::string FolderOf(const std::string &path);

// The texts.
std::string MovedMessageText();
std::string UpdateFailedText(const std::string &ownPath, const std::string &standardInstallPath);

} // namespace fwd
