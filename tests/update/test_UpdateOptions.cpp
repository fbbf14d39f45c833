// The command-line updater's options as its main thread reads them: the switches, the wait's
// clamping, the rules for a result file, the texts of a run without a key or rights.
#include "uUpdateRun.h"
#include "uUpdateSwitch.h"

#include <gtest/gtest.h>

// The word behind the dash or slash has to match as a whole, in either case. A value after a colon
// is allowed, so "/update:1" counts, while "/updates" is a different word and "update=yes" has no
// prefix.
TEST(UpdateOptions, TheUpdateSwitchNeedsItsDashOrSlash)
{
    const struct
    {
        const char *Argument;
        bool Updater;
    } cases[] = {
        {"update=yes", false}, {"-update", true}, {"/update", true}, {"--update", true},
        {"/update:1", true},   {"-UPDATE", true}, {"/updates", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HasUpdateSwitch(QStringList{QString::fromLatin1(c.Argument)}), c.Updater) << c.Argument;
}

TEST(UpdateOptions, TheWaitIsWholeMinutesClampedToFourHours)
{
    // Text that is no whole number ("abc", "2.5", empty) gives 0, as a negative number does.
    // Anything above 240 is cut to 240, so 500 minutes becomes 240.
    const struct
    {
        const char *Value;
        int Minutes;
    } cases[] = {{"500", 240}, {"240", 240}, {"15", 15}, {"-3", 0}, {"abc", 0}, {"", 0}, {"2.5", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(WaitMinutesOf(QString::fromLatin1(c.Value)), c.Minutes) << c.Value;

    // Goes through the full reading with mixed prefixes and case, so the clamp is checked there as
    // well as in WaitMinutesOf.
    const TUpdateOptions options = ReadUpdateOptions({"/update", "/wait=500", "-QUIET", "/check", "/noelevate"});
    EXPECT_EQ(options.WaitMinutes, 240);
    EXPECT_TRUE(options.Setup.Quiet);
    EXPECT_TRUE(options.Check);
    EXPECT_TRUE(options.NoElevate);
    // No /elevated-from was given, so the run must not take itself for an elevated copy.
    EXPECT_FALSE(options.Setup.IsElevatedCopy());
}

TEST(UpdateOptions, AResultFileIsTakenOnlyInTheUpdateTempFolderOfAnElevatedCopy)
{
    // The folder and the file name are compared without case, and the name must start with
    // "result-". The last row contains the right folder name, but its ".." leads back out to
    // /home/ann/.cache, so finding the name in the path is not enough.
    const struct
    {
        const char *File;
        // 0 stands for a run that no other copy started; even a well-placed file is then refused.
        qint64 ElevatedFrom;
        bool Taken;
    } cases[] = {
        {"/home/ann/.cache/TavrelUpdate/result-12.txt", 12, true},
        {"/home/ann/.cache/tavrelupdate/RESULT-12.txt", 12, true},
        {"/home/ann/.cache/TavrelUpdate/result-12.txt", 0, false},
        {"/tmp/result-1.txt", 12, false},
        {"/home/ann/.cache/TavrelUpdate/other-12.txt", 12, false},
        {"/home/ann/.cache/TavrelUpdate/../result-12.txt", 12, false},
    };
    // A refusal comes back as an empty string.
    for (const auto &c : cases)
        EXPECT_EQ(!AcceptedResultFile(QString::fromLatin1(c.File), c.ElevatedFrom).isEmpty(), c.Taken) << c.File;

    const TUpdateOptions options =
        ReadUpdateOptions({"/update", "/result-file=/tmp/result-1.txt", "/elevated-from=77"});
    // The process id is kept even though the file beside it is refused.
    EXPECT_EQ(options.Setup.ElevatedFromPid, 77);
    EXPECT_TRUE(options.Setup.ResultFile.isEmpty());
}

TEST(UpdateOptions, TestValuesNeedTheMarkerBesideTheProgram)
{
    // The test program's folder holds no marker: the variable changes nothing.
    qputenv("TAVREL_TEST_VERSION", "9.9.9.9");
    const TUpdateOptions options = ReadUpdateOptions({"/update"});
    // Unset before the checks, so a failing one cannot leave the variable to later tests in this
    // process.
    qunsetenv("TAVREL_TEST_VERSION");
    EXPECT_FALSE(options.MarkerPresent);
    EXPECT_TRUE(options.Setup.TestVersion.isEmpty());
    EXPECT_EQ(options.Setup.ReportedVersion, options.Setup.OwnVersion);
}

TEST(UpdateOptions, TheNoPermissionTextNamesWhatThisAccountCanDo)
{
    const QString folder = QStringLiteral("/opt/tavrel/bin");
    // EACCES is 13 on Linux; the number follows the system's message in brackets.
    const QString error = SystemErrorText(EACCES);
    EXPECT_EQ(error, QStringLiteral("Permission denied (13)"));
    EXPECT_TRUE(NoPermissionText(folder, error, TRightsClass::Standard, QStringLiteral("ann"))
                    .startsWith(QStringLiteral("no permission to write in /opt/tavrel/bin, Permission denied (13). ann is a "
                                               "standard account. Run the update as root")));
    // This account already has full rights, so the advice turns to folder permissions and security
    // modules.
    EXPECT_TRUE(NoPermissionText(folder, error, TRightsClass::System, QStringLiteral("root"))
                    .endsWith(QStringLiteral(", even with administrator rights. Check the permissions of that folder and "
                                             "whether a security module (AppArmor, SELinux) blocks it")));
}

TEST(UpdateWatch, TheLimitsHoldBackForTheSwapThePromptAndAHandOver)
{
    const qint64 limit = 1500000;
    struct TCase
    {
        const char *What;
        qint64 Elapsed;
        qint64 AskingFor;   // ms the prompt has waited; -1 not asking
        qint64 Quiet;       // ms since the last log line
        bool Swap;
        bool HandedOver;
        TWatchVerdict Verdict;
    };
    // The quiet minute counts from exactly 60000 ms, but the prompt's five minutes must be
    // exceeded: 300000 still waits, 300001 does not. After a hand-over even 90000 ms of silence
    // gives Wait.
    const TCase cases[] = {
        {"working within the limit", 60000, -1, 5000, false, false, TWatchVerdict::Wait},
        {"a quiet minute", 120000, -1, 60000, false, false, TWatchVerdict::StillWorking},
        {"past the limit", limit + 1, -1, 1000, false, false, TWatchVerdict::OverLimit},
        {"past the limit during the swap", limit + 1, -1, 1000, true, false, TWatchVerdict::Wait},
        {"past the limit after a hand-over", limit + 1, -1, 90000, false, true, TWatchVerdict::Wait},
        {"past the limit while the prompt waits", limit + 1, 1000, 1000, false, false, TWatchVerdict::Wait},
        {"the prompt unanswered for 5 minutes", 400000, 300001, 1000, false, false, TWatchVerdict::PromptUnanswered},
        {"the prompt at exactly 5 minutes", 400000, 300000, 1000, false, false, TWatchVerdict::Wait},
    };
    for (const TCase &c : cases) {
        TWatchFacts facts;
        // An invented clock, larger than every age subtracted below, so no tick turns negative and
        // the test needs no real waiting.
        facts.Now = 10000000;
        facts.ElapsedMs = c.Elapsed;
        facts.LimitMs = limit;
        // AskingSince is a tick, with 0 meaning no prompt is open: -1 becomes 0, and 1000 becomes
        // 9999000.
        facts.AskingSince = c.AskingFor < 0 ? 0 : facts.Now - c.AskingFor;
        facts.LastLogTick = facts.Now - c.Quiet;
        facts.SwapInProgress = c.Swap;
        facts.HandedOver = c.HandedOver;
        EXPECT_EQ(WatchRun(facts), c.Verdict) << c.What;
    }
}
