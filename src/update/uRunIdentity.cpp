/*
 * Finds out which account the process runs as, who logged in and who owns the display, and derives
 * rights, the desktop user and texts from that. CurrentIdentity gives the test override when one
 * is set and otherwise reads the system anew on each call. The judging functions work on the
 * TRunIdentity they are handed, so a caller that needs several matching answers should read it
 * once and pass it on.
 */
#include "uRunIdentity.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <mutex>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel's "unset" for the login user and the audit session.
constexpr qint64 kUnsetId = 4294967295LL;

// Guards gOverride, which replaces the system's answers while it holds a value.
std::mutex gOverrideLock;
std::optional<TRunIdentity> gOverride;

// Gives -1 for an unreadable file, for text that is no number and for the kernel's unset value, so
// callers have one case to test.
qint64 ReadSelfNumber(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 value = file.readAll().trimmed().toLongLong(&ok);
    return ok && value != kUnsetId ? value : -1;
}

// A group without a readable entry is given by its number, for example "1005", so the name is not
// empty.
QString GroupName(gid_t gid)
{
    struct group entry;
    struct group *found = nullptr;
    char buffer[8192];
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

QStringList OwnGroupNames()
{
    // The effective group is added by hand because getgroups may leave it out; the check below
    // keeps it from appearing twice.
    QStringList names{GroupName(getegid())};
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return names;
    std::vector<gid_t> groups(size_t(count), 0);
    // If this second call fails it returns -1, and the loop does not run.
    const int read = getgroups(count, groups.data());
    for (int i = 0; i < read; ++i) {
        const QString name = GroupName(groups[size_t(i)]);
        if (!names.contains(name))
            names << name;
    }
    return names;
}

// The socket a display variable names, on this computer: X's /tmp/.X11-unix/X<n> for ":n" or
// "unix:n", Wayland's socket in the runtime folder. Empty for a remote display.
QString DisplaySocket()
{
    // Wayland comes before X. A relative name needs XDG_RUNTIME_DIR; without it the search falls
    // through to DISPLAY.
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        if (QDir::isAbsolutePath(wayland))
            return wayland;
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty())
            return QDir(runtime).filePath(wayland);
    }
    // ":1.0" captures "1" and gives /tmp/.X11-unix/X1; "host:0" does not match and counts as
    // remote.
    static const QRegularExpression local(QStringLiteral("^(?:unix)?:(\\d+)(?:\\.\\d+)?$"));
    const QRegularExpressionMatch match = local.match(qEnvironmentVariable("DISPLAY"));
    if (match.hasMatch())
        return QStringLiteral("/tmp/.X11-unix/X") + match.captured(1);
    return {};
}

} // namespace

QString RightsDescription(TRightsClass rights)
{
    switch (rights) {
    case TRightsClass::Standard:
        return QStringLiteral("standard account, no administrator rights");
    case TRightsClass::AdminNotElevated:
        return QStringLiteral("administrator account WITHOUT administrator rights (not raised with sudo or pkexec)");
    case TRightsClass::Elevated:
        return QStringLiteral("administrator rights");
    case TRightsClass::System:
        return QStringLiteral("root");
    }
    return {};
}

QString RightsCode(TRightsClass rights)
{
    switch (rights) {
    case TRightsClass::Standard:
        return QStringLiteral("standard");
    case TRightsClass::AdminNotElevated:
        return QStringLiteral("admin-not-elevated");
    case TRightsClass::Elevated:
        return QStringLiteral("elevated");
    case TRightsClass::System:
        return QStringLiteral("system");
    }
    return {};
}

TRunIdentity ReadSystemIdentity()
{
    TRunIdentity identity;
    identity.EffectiveUid = qint64(geteuid());
    identity.LoginUid = ReadSelfNumber("/proc/self/loginuid");
    identity.GroupNames = OwnGroupNames();
    identity.LoginSession = ReadSelfNumber("/proc/self/sessionid");
    const QString socket = DisplaySocket();
    // The variables alone decide this. A remote display therefore counts as a display, but it has
    // no local socket from which to read an owner.
    identity.HasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    struct stat info;
    if (!socket.isEmpty() && ::stat(QFile::encodeName(socket).constData(), &info) == 0 && S_ISSOCK(info.st_mode))
        identity.DisplayOwnerUid = qint64(info.st_uid);
    // Needs both a login session and a display socket whose owner could be read.
    identity.SessionActive = identity.LoginSession >= 0 && identity.DisplayOwnerUid != kNoUid;
    return identity;
}

TRunIdentity CurrentIdentity()
{
    {
        // The lock covers only the copy of the override; the system is read after it is released.
        std::lock_guard<std::mutex> guard(gOverrideLock);
        if (gOverride)
            return *gOverride;
    }
    return ReadSystemIdentity();
}

void SetIdentityForTests(std::optional<TRunIdentity> identity)
{
    std::lock_guard<std::mutex> guard(gOverrideLock);
    gOverride = std::move(identity);
}

// Root with login uid 1000, as under sudo, is Elevated; root with login uid 0 or none is System.
// Other accounts are sorted by group name alone.
TRightsClass ClassifyRights(const TRunIdentity &identity)
{
    if (identity.EffectiveUid == 0) {
        const bool raisedByAnother = identity.LoginUid != kNoUid && identity.LoginUid != 0;
        return raisedByAnother ? TRightsClass::Elevated : TRightsClass::System;
    }
    for (const char *admin : {"sudo", "admin", "wheel"})
        if (identity.GroupNames.contains(QLatin1String(admin)))
            return TRightsClass::AdminNotElevated;
    return TRightsClass::Standard;
}

// The login uid comes first because it stays the same under sudo, where the effective uid becomes
// 0. The display's owner is asked only when there is no login uid.
qint64 DesktopUserUid(const TRunIdentity &identity)
{
    if (identity.LoginUid != kNoUid)
        return identity.LoginUid;
    return identity.HasDisplay ? identity.DisplayOwnerUid : kNoUid;
}

// True for both Elevated and System, so it is wider than a comparison with TRightsClass::Elevated.
bool IsElevatedRun(const TRunIdentity &identity)
{
    return identity.EffectiveUid == 0;
}

// An account without an entry is given by its number; only a negative uid gives an empty name.
QString AccountNameOfUid(qint64 uid)
{
    if (uid < 0)
        return {};
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[8192];
    if (getpwuid_r(uid_t(uid), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

TRunFacts RunFactsOf(const TRunIdentity &identity)
{
    TRunFacts facts;
    facts.Rights = ClassifyRights(identity);
    facts.Account = AccountNameOfUid(identity.EffectiveUid);
    facts.Session = identity.LoginSession;
    facts.HasDesktop = identity.HasDisplay && identity.DisplayOwnerUid != kNoUid;
    // Without a desktop SessionUser stays empty, which also keeps SessionUserIsOther false.
    if (facts.HasDesktop)
        facts.SessionUser = AccountNameOfUid(DesktopUserUid(identity));
    facts.SessionUserIsOther =
        !facts.SessionUser.isEmpty() && facts.SessionUser.compare(facts.Account, Qt::CaseInsensitive) != 0;
    facts.SomeoneAtDesktop = facts.HasDesktop && identity.SessionActive;
    return facts;
}

TRunFacts DetectAccountAndDesktop()
{
    return RunFactsOf(CurrentIdentity());
}

// The session number is shown only when no other account's desktop is involved; otherwise that
// account's name matters more.
QString DesktopDescription(const TRunFacts &facts)
{
    if (!facts.HasDesktop)
        return QStringLiteral("no desktop (session %1)").arg(facts.Session);
    if (facts.SessionUserIsOther)
        return QStringLiteral("on the desktop of %1 (another account)").arg(facts.SessionUser);
    return QStringLiteral("on its own desktop (session %1)").arg(facts.Session);
}
