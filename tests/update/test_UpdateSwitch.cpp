// Command-line switches, the re-opened flag and the just-updated version.
#include "uRunAsDesktop.h"
#include "uUpdate.h"
#include "uUpdateSwitch.h"

#include <gtest/gtest.h>

// Checks switch parsing with a table, then the functions that search a list of arguments, and last
// two pieces of program-wide state: the stored arguments and the just-updated version. Tests that
// set such state clear it again, since later tests in the same process would see it.
TEST(UpdateSwitch, ParsesSwitchesByTheirLeadingDashOrSlash)
{
    struct TCase
    {
        const char *Argument;
        bool IsSwitch;
        const char *Name;
        const char *Value;
    };
    // Names come out in lower case and spaces around name and value are dropped. The first "=" or
    // ":" splits the argument and later ones belong to the value, so "/a=b:c" gives "b:c".
    const TCase cases[] = {
        {"/update", true, "update", ""},
        {"--Update", true, "update", ""},
        {" /UPDATE ", true, "update", ""},
        {"-wait=5", true, "wait", "5"},
        {"/wait = 5", true, "wait", "5"},
        {"/log:C:\\logs\\u.txt", true, "log", "C:\\logs\\u.txt"},
        {"/a=b:c", true, "a", "b:c"},
        {"/a:b=c", true, "a", "b=c"},
        {"update", false, "", ""},
        {"update=1", false, "", ""},
    };
    for (const TCase &c : cases) {
        const TCommandSwitch s = ParseSwitch(QString::fromLatin1(c.Argument));
        EXPECT_EQ(s.IsSwitch, c.IsSwitch) << c.Argument;
        EXPECT_EQ(s.Name, QString::fromLatin1(c.Name)) << c.Argument;
        EXPECT_EQ(s.Value, QString::fromLatin1(c.Value)) << c.Argument;
    }
}

TEST(UpdateSwitch, FindsTheUpdateSwitchAnywhereAndTakesTheFirstValue)
{
    EXPECT_TRUE(HasUpdateSwitch({"--quiet", "/update"}));
    EXPECT_TRUE(HasUpdateSwitch({"-update:check"}));
    EXPECT_FALSE(HasUpdateSwitch({"update"}));
    // The whole name must match, not only its beginning.
    EXPECT_FALSE(HasUpdateSwitch({"/updater"}));
    EXPECT_FALSE(HasUpdateSwitch(QStringList{}));
    EXPECT_EQ(SwitchValue(QStringLiteral("wait"), {"/wait=5", "/wait=9"}), QStringLiteral("5"));
    EXPECT_EQ(SwitchValue(QStringLiteral("proxy"), {"/wait=5"}), QString());
}

TEST(RunAsDesktop, ReadsTheReopenedFlagInAnyLetterCase)
{
    // The flag is found in capitals, but the account name keeps its own letter case.
    SetProgramArguments({"/restoreprogress", "/REOPENED-AS-USER=CORP\\admin"});
    EXPECT_TRUE(WasReopenedAsUser());
    EXPECT_EQ(ReopenedAsUserName(), QStringLiteral("CORP\\admin"));
    EXPECT_TRUE(DescribeAccounts().endsWith(QStringLiteral("reopened=True")));
    SetProgramArguments({"/restoreprogress"});
    EXPECT_FALSE(WasReopenedAsUser());
    EXPECT_EQ(ReopenedAsUserName(), QString());
    // Leaves no arguments behind for other tests.
    SetProgramArguments({});
}

TEST(JustUpdated, HoldsTheVersionUntilCleared)
{
    EXPECT_EQ(JustUpdatedVersion(), QString());
    // The spaces around the version are trimmed when it is stored or read.
    SetJustUpdatedVersion(QStringLiteral(" 2.26.13.101 "));
    EXPECT_EQ(JustUpdatedVersion(), QStringLiteral("2.26.13.101"));
    ClearJustUpdatedVersion();
    EXPECT_EQ(JustUpdatedVersion(), QString());
}
