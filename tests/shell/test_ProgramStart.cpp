// The program start: the role decisions in their order, the exit codes, and the screens, progress
// and Activity lines of a start whose connection is or is not ready.
#include "app/uProgramStart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Records every hook call in order.
class ProgramStartTest : public ::testing::Test
{
protected:
    // The hooks answer from the fixture's fields at the time of the call, so a case can change a
    // field after this and the next start follows it.
    void SetUp() override
    {
        // The hooks are shared by the whole process; they are kept before being emptied and put
        // back at the end, because the lambdas below point into this fixture and must not outlive
        // it.
        Saved = ProgramStartHooks();
        ProgramStartHooks() = TProgramStartHooks{};
        ClearStartFormFactories();
        TProgramStartHooks &h = ProgramStartHooks();
        h.HasUpdateSwitch = [this] { return Note("update?", UpdateSwitch); };
        // Returns a code of its own, different from 0 and from the 2 of a missing updater, so a
        // case can see that the updater's code is passed on.
        h.RunUpdateSwitch = [this] { Events << "updater"; return 3; };
        h.InstallCrashProbe = [this] { Events << "crash probe"; };
        h.InitApplication = [this] { Events << "init"; };
        h.EnsureDesktopUser = [this] { return Note("desktop user?", HandOver); };
        h.AcquireSingleInstance = [this] { return Note("single instance?", FirstCopy); };
        h.AlreadyOpenCard = [this] { Events << "already open card"; };
        h.SignalFirstInstance = [this] { Events << "wake first"; };
        h.ShowActivityWindow = [this] { Events << "show activity"; };
        h.ShowSplash = [this] { Events << "show splash"; };
        h.SplashProgress = [this](int p) { Progress << p; };
        h.EnableSplashTimer = [this] { Events << "splash timer"; };
        // This hook appends and the next one replaces the whole list, which is how the last case
        // tells start-up lines from the text of Status.txt.
        h.AddActivityLine = [this](const QString &l) { Lines << l; };
        h.SetActivityLines = [this](const QStringList &l) { Lines = l; };
        h.CreateDataModule = [this] { return Note("data module", Ready); };
        // Returns at once, so a connected start comes back to the test instead of staying in the
        // loop.
        h.RunMessageLoop = [this] { Events << "message loop"; return 0; };
        h.ProcessMessages = [] {};
        for (const char *form : {"TfTavrel", "TfReviewTransactions", "TfBanks", "TfSplash", "TfRules",
                                 "TfCommunication", "TfMessages", "TfSettings", "TfAccountSettings", "TfClients",
                                 "TfDKMSync", "TfSendFiles", "TfQB_Setup_Instructions", "TfDashboard"}) {
            const QString name = QString::fromLatin1(form);
            // Only notes the name and makes no window. The name is captured by value since the
            // loop's variable is gone when the factory runs.
            SetStartFormFactory(name, [this, name] { Forms << name; });
        }
    }
    void TearDown() override
    {
        ProgramStartHooks() = Saved;
        ClearStartFormFactories();
    }

    // Logs the question with its answer and hands the answer back, so the event list shows which
    // decision ended the start.
    bool Note(const char *what, bool answer)
    {
        Events << QString::fromLatin1(what) + (answer ? QStringLiteral(" yes") : QStringLiteral(" no"));
        return answer;
    }

    // The defaults of these four describe an ordinary connected start: no update, no hand-over,
    // first copy, data module ready.
    bool UpdateSwitch = false;
    bool HandOver = false;
    bool FirstCopy = true;
    bool Ready = true;
    QStringList Events;
    QStringList Forms;
    QStringList Lines;
    QList<int> Progress;
    TProgramStartHooks Saved;
};

} // namespace

TEST_F(ProgramStartTest, DecidesTheRoleInOrderAndEndsAtOnceWithItsCode)
{
    struct TCase
    {
        const char *Name;
        bool UpdateSwitch, HandOver, FirstCopy, Ready;
        TProgramRole Role;
        int Code;
        QStringList Events;
    };
    // Ends with the data module's "no": neither the splash timer nor the message loop may follow.
    const QStringList upToDataModule{"update? no", "crash probe", "init", "desktop user? no",
                                     "single instance? yes", "show activity", "show splash", "data module no"};
    // Each row stops one decision later than the one before. The updater row also sets the
    // hand-over and denies the first copy, to show that the update switch is asked first and the
    // others not at all.
    const TCase cases[] = {
        {"updater", true, true, false, true, TProgramRole::Updater, 3, {"update? yes", "updater"}},
        {"desktop hand-over", false, true, true, true, TProgramRole::DesktopHandOver, 0,
         {"update? no", "crash probe", "init", "desktop user? yes"}},
        {"second copy", false, false, false, true, TProgramRole::SecondCopy, 0,
         {"update? no", "crash probe", "init", "desktop user? no", "single instance? no", "already open card",
          "wake first"}},
        {"not connected", false, false, true, false, TProgramRole::Program, 0, upToDataModule},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Events.clear();
        // Cleared per row, so the check after the loop sees the forms of the last row only; the
        // row without a connection must therefore stay last.
        Forms.clear();
        UpdateSwitch = c.UpdateSwitch;
        HandOver = c.HandOver;
        FirstCopy = c.FirstCopy;
        Ready = c.Ready;
        const TProgramStartResult r = RunProgramStart();
        EXPECT_EQ(r.Role, c.Role);
        EXPECT_EQ(r.ExitCode, c.Code);
        EXPECT_TRUE(r.Immediate);
        EXPECT_EQ(Events, c.Events);
    }
    // Without a connection only the screens before the data module exist.
    EXPECT_EQ(Forms, (QStringList{"TfTavrel", "TfReviewTransactions", "TfBanks", "TfSplash", "TfRules", "TfCommunication"}));
}

TEST_F(ProgramStartTest, TheUpdateSwitchWithoutAnUpdaterEndsWithCodeTwoAndNoWindow)
{
    UpdateSwitch = true;
    // Removed after SetUp filled it: the switch is given but nothing can serve it. The start must
    // then end with 2 rather than call an empty function or go on as the program.
    ProgramStartHooks().RunUpdateSwitch = nullptr;
    const TProgramStartResult r = RunProgramStart();
    EXPECT_EQ(r.Role, TProgramRole::Updater);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_TRUE(r.Immediate);
    EXPECT_TRUE(Forms.isEmpty());
}

TEST_F(ProgramStartTest, AConnectedStartCreatesEveryScreenWithProgressThenShowsStatusText)
{
    QTemporaryDir activityFolder;
    // path() has no slash at its end, so one is added to make the result usable as a prefix for
    // the file name.
    ProgramStartHooks().ActivityFolder = [&] { return activityFolder.path() + QLatin1Char('/'); };

    // Without Status.txt the memo keeps the start-up lines.
    TProgramStartResult r = RunProgramStart();
    // The one outcome here that is not immediate: the message loop has run, where the other roles
    // end before it.
    EXPECT_FALSE(r.Immediate);
    EXPECT_EQ(r.Role, TProgramRole::Program);
    EXPECT_EQ(Progress, (QList<int>{5, 10, 22, 30, 35, 48, 74, 86}));
    EXPECT_EQ(Lines, (QStringList{"Connecting to the Tavrel cloud...", "Loading your workspace...",
                                  "Checking Messages...", "Checking Settings...", "Checking Clients...",
                                  "Starting Communication Module...", "Starting Instructions...", "",
                                  "Checking User Permissions...", "Starting Dashboard..."}));
    // The first six forms are those of a start without a connection; the other eight come once the
    // data module is ready.
    EXPECT_EQ(Forms, (QStringList{"TfTavrel", "TfReviewTransactions", "TfBanks", "TfSplash", "TfRules",
                                  "TfCommunication", "TfMessages", "TfSettings", "TfAccountSettings", "TfClients",
                                  "TfDKMSync", "TfSendFiles", "TfQB_Setup_Instructions", "TfDashboard"}));
    // The splash is shown a second time here, after the data module, and its timer is switched on
    // only then, just before the loop.
    EXPECT_EQ(Events.mid(Events.size() - 3), (QStringList{"show splash", "splash timer", "message loop"}));

    // With it, its lines replace them.
    QFile status(activityFolder.filePath(QStringLiteral("Status.txt")));
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    // Windows line ends and a final break: the expected list has neither stray carriage returns
    // nor an empty third line.
    status.write("All statements are posted.\r\nLast send: today\r\n");
    // Closed before the second start, so the text is on disk when it is read.
    status.close();
    Lines.clear();
    r = RunProgramStart();
    // The second start adds its ten lines again, and the file's two must replace them; appended,
    // they would make twelve.
    EXPECT_EQ(Lines, (QStringList{"All statements are posted.", "Last send: today"}));
}
