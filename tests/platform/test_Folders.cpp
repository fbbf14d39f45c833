/*
 * Checks the folder lookups against the XDG variables and the test overrides, and the account,
 * machine and system names against what the system itself reports. Environment variables and
 * folder overrides are shared by the whole process. Each test therefore undoes what it changes:
 * variables when their guard leaves scope, overrides through an explicit reset.
 */
#include "platform/uFolders.h"
#include "platform/uSystemInfo.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

// Sets an environment variable for a test and puts the old value back.
class TEnv
{
public:
    // Members are initialised in the order they are declared, so the old state is read before the
    // body overwrites the variable.
    TEnv(const char *name, const QByteArray &value)
        : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~TEnv()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char *FName;
    // Tells a variable that was empty from one that was not set, as qgetenv gives an empty array
    // for both.
    bool FHad;
    QByteArray FOld;
};

}   // namespace

TEST(Folders, FollowTheXdgFolders)
{
    // Declared before the guards and so destroyed after them: the variables stop pointing into the
    // folder before it is removed.
    QTemporaryDir home;
    const TEnv config("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("cfg"))));
    const TEnv data("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    const TEnv cache("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    // An override still standing would be returned in place of the XDG folder.
    ResetFolderOverrides();
    const std::pair<QString, QString> cases[] = {
        {RoamingAppDataDir(), home.filePath(QStringLiteral("cfg"))},
        {LocalAppDataDir(), home.filePath(QStringLiteral("data"))},
        {DefaultDataRoot(), home.filePath(QStringLiteral("data/Tavrel"))},
        {CommonAppDataDir(), home.filePath(QStringLiteral("data/Tavrel/ProgramData"))},
        {CacheDir(), home.filePath(QStringLiteral("cache/Tavrel"))},
        {ProgramDir(), QCoreApplication::applicationDirPath()},
    };
    for (const auto &[actual, expected] : cases)
        EXPECT_EQ(actual, expected);
}

TEST(Folders, TestsCanPointEachFolderElsewhere)
{
    QTemporaryDir dir;
    // Taken before the override, so the last check can show that the reset brings the same path
    // back.
    const QString before = RoamingAppDataDir();
    OverrideFolderForTests(TFolder::RoamingAppData, dir.path() + QStringLiteral("/roaming/"));
    OverrideFolderForTests(TFolder::Program, dir.path());
    EXPECT_EQ(RoamingAppDataDir(), dir.path() + QStringLiteral("/roaming"));   // no trailing separator
    EXPECT_EQ(ProgramDir(), dir.path());
    EXPECT_EQ(FolderPath(TFolder::Program), dir.path());
    ResetFolderOverrides();
    EXPECT_EQ(RoamingAppDataDir(), before);
}

TEST(SystemInfo, AccountNameComesFromTheSystemNotTheEnvironment)
{
    // Both variables carry a wrong name, so a lookup that read either would be caught. The test
    // relies on the real account not having that name.
    const TEnv user("USER", "mallory");
    const TEnv logname("LOGNAME", "mallory");
    const passwd *entry = ::getpwuid(::geteuid());
    // Stops before entry is dereferenced when the user id has no account entry.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(OsUserName(), QString::fromLocal8Bit(entry->pw_name));
    EXPECT_NE(OsUserName(), QStringLiteral("mallory"));
}

TEST(SystemInfo, NamesTheMachineAndItsSystem)
{
    // Zero-filled, with one byte less offered to gethostname, so the name stays terminated even if
    // it is cut at 255 bytes.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(ComputerName(), QString::fromLocal8Bit(host));
    EXPECT_TRUE(OsDescription().contains(QSysInfo::kernelVersion()));
    EXPECT_TRUE(OsDescription().startsWith(QSysInfo::prettyProductName()));
}
