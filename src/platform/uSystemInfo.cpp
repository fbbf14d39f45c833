/*
 * Answers questions about the account, machine and system the program runs on; on Unix the name
 * and the home folder come from one lookup of the effective user, made anew at each call.
 */
#include "uSystemInfo.h"

#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <malloc.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace {

#ifdef Q_OS_UNIX
// The account database's entry of the effective user: its name and home folder (empty when the
// account has no entry).
struct TAccountEntry
{
    QString Name;
    QString Home;
};

TAccountEntry AccountEntry()
{
    const uid_t uid = ::geteuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no limit.
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    struct passwd entry {};
    struct passwd *found = nullptr;
    // ERANGE means the entry did not fit: the buffer doubles, from 16384 to 32768 and so on, until
    // it has reached 1 MiB.
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // The entry's pointers lead into the local buffer, so the texts are copied out before it goes.
    TAccountEntry account;
    if (found && found->pw_name)
        account.Name = QString::fromLocal8Bit(found->pw_name);
    if (found && found->pw_dir)
        account.Home = QString::fromLocal8Bit(found->pw_dir);
    return account;
}
#endif

} // namespace

QString OsUserName()
{
#ifdef Q_OS_UNIX
    const QString name = AccountEntry().Name;
    return name.isEmpty() ? QString::number(::geteuid()) : name;
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

QString OsHomeFolder()
{
#ifdef Q_OS_UNIX
    return AccountEntry().Home;
#else
    return qEnvironmentVariable("USERPROFILE");
#endif
}

QString ComputerName()
{
    return QSysInfo::machineHostName();
}

QString OsDescription()
{
    return QStringLiteral("%1 (%2 %3)")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion());
}

void ReturnFreedMemoryToSystem()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}
