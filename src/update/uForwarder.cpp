/*
 * Finds the program that replaced this one and starts it with the same arguments. RunForwarder
 * picks the mode from the arguments, ResolveTarget picks the program, and RunAndWait or
 * StartDetached goes through Spawn to SpawnProgram, which does the fork and exec. Root gets a
 * stricter search, because whoever can write the pointer file or the target could otherwise choose
 * what root runs. Update mode reports its result through the exit code, while normal mode ends
 * with 0 even when nothing could be started.
 */
#include "uForwarder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fwd {

namespace {

std::string Trimmed(const std::string &text)
{
    const char *blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Owned by root and writable by nobody else; a symbolic link is judged by itself, not its target.
bool RootOnly(const std::string &path, bool followLink)
{
    struct stat info;
    // A link's own mode on Linux is 0777, so with lstat a pointer file that is a link fails the
    // write-bit test whoever owns it.
    const int got = followLink ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    return got == 0 && info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// write may take just part of the text, so the loop goes on from done. An interrupted call is
// repeated; another error drops the rest, and the caller is not told.
void WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// Starts target with the arguments in its folder.
pid_t Spawn(const std::string &target, const std::vector<std::string> &arguments, bool detached, int &error)
{
    // argv holds pointers into these strings, so texts must be complete before the first pointer
    // is taken and must outlive the SpawnProgram call. All of it is built before the fork, which
    // leaves the child just the chdir and the exec.
    std::vector<std::string> texts{target};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const std::string folder = FolderOf(target);
    // A folder that cannot be entered leaves the working folder as it is; the exec says the rest.
    const auto enterFolder = [&folder] {
        if (::chdir(folder.c_str()) != 0) {
        }
        return 0;
    };
    return SpawnProgram(target.c_str(), argv.data(), nullptr, detached, enterFolder, error);
}

} // namespace

pid_t SpawnProgram(const char *program, char *const argv[], char *const envp[], bool detached,
                   const std::function<int()> &beforeExec, int &error)
{
    error = 0;
    int report[2];
    // Both ends close on exec, so a started program leaves the pipe empty and the parent reads 0
    // bytes; a failed start sends one int, the error number.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (child == 0) {
        ::close(report[0]);
        if (detached) {
            // The child in between ends at once and the parent reaps it below; the grandchild is
            // then adopted by another process, so this one is left no zombie. _exit skips the exit
            // handlers and stdio buffers copied from the parent.
            const pid_t grandchild = ::fork();
            if (grandchild != 0)
                ::_exit(grandchild < 0 ? 1 : 0);
            ::setsid();
        }
        int code = beforeExec ? beforeExec() : 0;
        if (code == 0) {
            if (envp)
                ::execve(program, argv, envp);
            else
                ::execv(program, argv);
            code = errno;
        }
        const ssize_t written = ::write(report[1], &code, sizeof code);
        (void)written;
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    if (detached) {
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The parent's own write end is closed by now: were it still open, the read would never see
    // the end of the pipe after a good start.
    int code = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == ssize_t(sizeof code)) {
        error = code;
        if (!detached)
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        return -1;
    }
    // An empty pipe alone does not prove a detached start: when the second fork failed, nobody
    // wrote a code, and just the middle child's exit status 1 tells. Its errno is not passed on,
    // so ECHILD is reported.
    if (detached && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        error = ECHILD;
        return -1;
    }
    return detached ? 0 : child;
}

bool IsUpdateSwitch(const std::string &argument)
{
    // " --Update=now " gives the name "Update" and then "update", so it matches; "update" without
    // a prefix and "--" alone do not.
    const std::string trimmed = Trimmed(argument);
    if (trimmed.empty() || (trimmed[0] != '-' && trimmed[0] != '/'))
        return false;
    const size_t start = trimmed.find_first_not_of("-/");
    if (start == std::string::npos)
        return false;
    std::string name = trimmed.substr(start);
    name = name.substr(0, name.find_first_of("=:"));
    return Lower(Trimmed(name)) == "update";
}

bool IsUpdateMode(const std::vector<std::string> &arguments)
{
    return std::any_of(arguments.begin(), arguments.end(), IsUpdateSwitch);
}

std::string FolderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string ReadTarget(const std::string &folder)
{
    // Only a regular file is read, and without waiting: a pipe put in its place must not hang the
    // forwarder.
    const int fd = ::open((folder + "v2path.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info;
    std::string text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[4096];
        // The size is tested before each read of up to 4096 bytes, so the text stays below 65536 +
        // 4096 bytes however long the file is.
        for (ssize_t n; text.size() < 65536 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(n));
    }
    ::close(fd);
    return Trimmed(text.substr(0, text.find('\n')));
}

bool TrustedForRoot(const std::string &pointerFile, const std::string &target)
{
    std::string folder = FolderOf(pointerFile);
    if (folder.size() > 1)
        folder.pop_back();
    return RootOnly(pointerFile, false) && RootOnly(folder, true) && RootOnly(target, true)
           && RootOnly(FolderOf(target), true);
}

bool IsProgramFile(const std::string &path)
{
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string ResolveTarget(const TForwarderSetup &setup, bool updateMode)
{
    const std::string folder = FolderOf(setup.OwnPath);
    const std::string target = ReadTarget(folder);
    if (IsProgramFile(target) && (!setup.Root || TrustedForRoot(folder + "v2path.txt", target)))
        return target;
    // As root, a pointer that failed the ownership test ends up here too. An ordinary user in
    // normal mode gets no standard path: the empty answer leads to the moved message instead.
    if ((updateMode || setup.Root) && IsProgramFile(setup.StandardInstallPath))
        return setup.StandardInstallPath;
    return {};
}

int RunAndWait(const std::string &target, const std::vector<std::string> &arguments)
{
    int error = 0;
    const pid_t child = Spawn(target, arguments, false, error);
    if (child < 0) {
        PrintLine("Tavrel update failed: could not start " + target + " (" + std::strerror(error) + ")");
        return kCannotRun;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return kCannotRun;
    }
    // A program ended by a signal has no exit code and counts as kCannotRun.
    return WIFEXITED(status) ? WEXITSTATUS(status) : kCannotRun;
}

bool StartDetached(const std::string &target, const std::vector<std::string> &arguments)
{
    int error = 0;
    return Spawn(target, arguments, true, error) == 0;
}

void PrintLine(const std::string &text)
{
    struct stat info;
    // A terminal, /dev/null or a closed handle fails this test, and the text goes to /dev/tty
    // instead.
    if (::fstat(STDOUT_FILENO, &info) == 0 && (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
        WriteAll(STDOUT_FILENO, text + "\n");
        return;
    }
    const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return;
    WriteAll(tty, "\n" + text + "\n");
    ::close(tty);
}

std::string MovedMessageText()
{
    return "Tavrel has moved to version 2.0 on this computer.\n\n"
           "This old shortcut could not find the new Tavrel. Please open Tavrel from the desktop icon, or "
           "reinstall Tavrel 2.0 to repair it.";
}

std::string UpdateFailedText(const std::string &ownPath, const std::string &standardInstallPath)
{
    return "Tavrel update failed: " + ownPath + " is the old Tavrel 1 shortcut, and " + FolderOf(ownPath)
           + "v2path.txt does not name an installed Tavrel 2. Run " + standardInstallPath + " /update (exit 2)";
}

int RunForwarder(const TForwarderSetup &setup, const std::vector<std::string> &arguments)
{
    const bool updateMode = IsUpdateMode(arguments);
    const std::string target = ResolveTarget(setup, updateMode);
    if (updateMode) {
        if (target.empty()) {
            PrintLine(UpdateFailedText(setup.OwnPath, setup.StandardInstallPath));
            return kCannotRun;
        }
        return RunAndWait(target, arguments);
    }
    // Errors of the start are not reported: the forwarder has no window to report them in.
    if (!target.empty())
        StartDetached(target, arguments);
    else if (setup.ShowMovedMessage)
        setup.ShowMovedMessage();
    return 0;
}

} // namespace fwd
