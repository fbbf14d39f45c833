// The command-line updater's log, console output and result files: rotation, the refusal of planted
// links and the fall-backs, the wrap, the one result per run, the files' formats, the brake on the
// service's log, the run that died without a result, and the stop signals during a swap.
#include "uUpdateLog.h"

#include "platform/uClock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "UpdateTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Checks what a run of the command-line updater leaves behind, by building TUpdateRun objects over
// a temporary folder and reading back the files, pipes and terminal they wrote to. This helper
// describes an ordinary run without raised rights; a test changes the fields it cares about before
// it constructs the run from them. Much of the work meets in FinishUpdate, which records the
// result in the log, the last-result file and the console, and may hand it to a sender. Rotation
// and locking are tested directly through AppendTextLine. Waiting and the six-hour brake run on a
// test clock, while process death and stop signals use forked children.
TUpdateRunSetup SetupIn(const QTemporaryDir &place)
{
    TUpdateRunSetup setup;
    setup.CommandLine = QStringLiteral("tavrel /update /quiet");
    setup.ProgramPath = place.filePath(QStringLiteral("app/tavrel"));
    setup.ComputerName = QStringLiteral("PC-7");
    setup.UserName = QStringLiteral("ann lee");
    setup.OwnVersion = QStringLiteral("2.26.12.100");
    setup.ReportedVersion = setup.OwnVersion;
    setup.Facts.Rights = TRightsClass::Standard;
    setup.Facts.Account = QStringLiteral("ann");
    setup.Facts.Session = 3;
    setup.Facts.HasDesktop = true;
    setup.Facts.SessionUser = QStringLiteral("ann");
    setup.SharedFolder = place.filePath(QStringLiteral("shared"));
    setup.TempRoot = place.filePath(QStringLiteral("cache"));
    return setup;
}

// Cuts one closing line end first, so the last element is the last written line and not an empty
// string: "a\\r\\nb\\r\\n" gives "a" and "b". An empty file gives an empty list, where split alone
// would give one empty line.
QStringList LinesOf(const QString &path)
{
    QString text = QString::fromUtf8(ReadTestFile(path));
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    return text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
}

// Counts lines and not occurrences: a line that holds the text twice adds 1.
int CountContaining(const QStringList &lines, const QString &part)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.contains(part) ? 1 : 0;
    return n;
}

// What a descriptor delivers until size bytes have come or nothing more comes for a second.
QByteArray ReadUpTo(int fd, qsizetype size)
{
    QByteArray out;
    char buffer[4096];
    while (out.size() < size) {
        struct pollfd ready {fd, POLLIN, 0};
        // The limit of one second keeps a missing output from hanging the test; the comparison
        // then fails on the shorter text.
        if (::poll(&ready, 1, 1000) <= 0)
            break;
        // Reads up to a full buffer even when fewer bytes are still expected, so surplus output
        // that is already waiting ends up in the result and fails the comparison.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    return out;
}

// A clock that lets another run's lock go after the second wait.
class TReleasingClock : public TTestClock
{
public:
    explicit TReleasingClock(int lockedFd) : FLockedFd(lockedFd) {}
    void SleepMs(qint64 ms) override
    {
        TTestClock::SleepMs(ms);
        // The lock goes during the second sleep, so the attempt after it succeeds. A writer that
        // tries before it sleeps therefore needs exactly two waits.
        if (++FWaits == 2)
            ::flock(FLockedFd, LOCK_UN);
    }
    int Waits() const { return FWaits; }

private:
    int FLockedFd;
    int FWaits = 0;
};

} // namespace

TEST(UpdateLog, TextsOfTheElapsedTimeAndOfUserNamesInFileNames)
{
    // Fractions are cut and not rounded: 12345 ms gives 12.3 s, and 125999 ms gives 2 min 5 s.
    // From 60000 ms on the text switches to minutes and whole seconds, and it has no hours, so
    // 3723000 ms is 62 min 3 s.
    const struct
    {
        qint64 Ms;
        const char *Text;
    } elapsed[] = {{0, "0.0 s"}, {12345, "12.3 s"}, {59949, "59.9 s"}, {60000, "1 min 0 s"}, {125999, "2 min 5 s"},
                   {3723000, "62 min 3 s"}};
    for (const auto &c : elapsed)
        EXPECT_EQ(ElapsedText(c.Ms), QString::fromUtf8(c.Text)) << c.Ms;
    EXPECT_EQ(SafeUserFilePart(QStringLiteral("ann lee")), QStringLiteral("ann_lee"));
    // The backslash, the slash and the letter outside ASCII each become one underscore, so no user
    // name can lead into another folder. The dots stay, which is harmless once no separator is
    // left around them. The replacement goes by character and not by UTF-8 byte, or the "ö" would
    // give two underscores.
    EXPECT_EQ(SafeUserFilePart(QStringLiteral("OFFICE\\jörg/../x")), QStringLiteral("OFFICE_j_rg_.._x"));
    EXPECT_EQ(SafeUserFilePart(QStringLiteral("pc-7.office_1")), QStringLiteral("pc-7.office_1"));
}

TEST(UpdateLog, ALogAboveOneMebibyteMovesToOldBeforeTheNextLine)
{
    QTemporaryDir place;
    const QString log = place.filePath(QStringLiteral("tavrel-update.log"));
    const QByteArray big(1500000, 'x');
    WriteTestFile(log, big);
    // An older .old file is already there, so the rotation has to replace it; only one former log
    // is kept.
    WriteTestFile(log + QStringLiteral(".old"), "an older rotation");
    ASSERT_TRUE(AppendTextLine(log, QStringLiteral("after rotation: é"), true));
    EXPECT_EQ(ReadTestFile(log), QByteArray("after rotation: \xC3\xA9\r\n"));
    EXPECT_EQ(ReadTestFile(log + QStringLiteral(".old")), big);

    // Exactly the limit stays; one byte above it moves.
    const QByteArray limit(1048576, 'y');
    WriteTestFile(log, limit);
    ASSERT_TRUE(AppendTextLine(log, QStringLiteral("kept"), true));
    // The size is looked at before the line is added. At exactly 1048576 bytes the line still goes
    // in and brings the log to 1048582, so the next call is the one that moves it away.
    EXPECT_EQ(ReadTestFile(log), limit + "kept\r\n");
    ASSERT_TRUE(AppendTextLine(log, QStringLiteral("new"), true));
    EXPECT_EQ(ReadTestFile(log), QByteArray("new\r\n"));

    // A missing log is created: shared ones readable by everyone, private ones by the owner only.
    const QString fresh = place.filePath(QStringLiteral("fresh.log"));
    const QString privateLog = place.filePath(QStringLiteral("private.log"));
    ASSERT_TRUE(AppendTextLine(fresh, QStringLiteral("a"), true));
    ASSERT_TRUE(AppendTextLine(privateLog, QStringLiteral("a"), false));
    // QFile names the rights of the running account a second time as ReadUser and WriteUser, so
    // both sets belong in the expected value.
    EXPECT_EQ(QFile(fresh).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                       QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_EQ(QFile(privateLog).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST(UpdateLog, AnotherRunsLockIsWaitedForInShortSteps)
{
    QTemporaryDir place;
    const QString log = place.filePath(QStringLiteral("tavrel-update.log"));
    WriteTestFile(log, "first\r\n");
    // A second, independent opening of the log. An flock belongs to the open file and not to the
    // process, so this lock stands in the way of the writer even though both are in the same
    // process. Opening for reading is enough to take it.
    const int held = ::open(QFile::encodeName(log).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto clock = std::make_shared<TReleasingClock>(held);
    TClock::Install(clock);
    const bool written = AppendTextLine(log, QStringLiteral("second"), true);
    // Takes the test clock out before the assertions, so that a failure here cannot leave it
    // installed for later tests.
    TClock::Reset();
    ::close(held);
    EXPECT_TRUE(written);
    EXPECT_EQ(clock->Waits(), 2);
    // Two waits of 100 ms each, added up by the test clock; no real time passes.
    EXPECT_EQ(clock->SleptMs(), 200);
    EXPECT_EQ(ReadTestFile(log), QByteArray("first\r\nsecond\r\n"));
}

// Files every account can write let one plant links for a privileged run: a link or another
// account's file in place of the log is never written through, and the per-user log takes over for
// the rest of the run.
TEST(UpdateLog, APlantedLogIsNotFollowedAndThePerUserLogIsKeptForTheRun)
{
    QTemporaryDir place;
    const TUpdateRunSetup setup = SetupIn(place);
    const QString shared = setup.SharedFolder + QStringLiteral("/");
    const QString target = place.filePath(QStringLiteral("victim.conf"));
    const QString foreign = place.filePath(QStringLiteral("shared2/tavrel-update.log"));
    WriteTestFile(target, "precious\n");
    WriteTestFile(foreign, "another account's log\r\n");
    // Giving a file to another account needs root, so the second case below runs only then; the
    // case of the link runs under any account.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }

    // The first folder gets a link named like the log that points to a file outside. The second
    // already holds a real file of that name owned by another account, so nothing has to be
    // planted there.
    struct
    {
        QString Shared;
        QString Planted;
    } cases[] = {{shared, target}, {QFileInfo(foreign).path() + QStringLiteral("/"), QString()}};
    for (const auto &c : cases) {
        if (c.Planted.isEmpty() && !asRoot)
            continue;   // only root can give a file to another account
        SCOPED_TRACE(c.Shared.toStdString());
        TUpdateRunSetup caseSetup = setup;
        caseSetup.SharedFolder = c.Shared;
        QDir().mkpath(c.Shared);
        if (!c.Planted.isEmpty()) {
            ASSERT_TRUE(QFile::link(c.Planted, c.Shared + QStringLiteral("tavrel-update.log")));
        }
        TUpdateRun run(caseSetup);
        run.WriteLogLine(QStringLiteral("INFO"), QStringLiteral("first line"));
        // The name carries the user name in its form for file names, so "ann lee" becomes ann_lee.
        const QString perUser = c.Shared + QStringLiteral("tavrel-update-ann_lee.log");
        EXPECT_EQ(run.LogPath(), perUser);
        // The planted log gone, the run still keeps to its per-user log.
        QFile::remove(c.Shared + QStringLiteral("tavrel-update.log"));
        run.WriteLogLine(QStringLiteral("INFO"), QStringLiteral("second line"));
        const QStringList lines = LinesOf(perUser);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("  first line")));
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("  second line")));
        // The second line must not have created the shared log anew. The choice of the log is made
        // once per run, so that the lines of one run are not spread over two files.
        EXPECT_FALSE(QFile::exists(c.Shared + QStringLiteral("tavrel-update.log")));
    }
    // Checked after all cases: a single write through the link would have added a line to this
    // file.
    EXPECT_EQ(ReadTestFile(target), QByteArray("precious\n"));
}

TEST(UpdateLog, ASharedFolderOfAnotherAccountIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another account";
    QTemporaryDir place;
    TUpdateRunSetup setup = SetupIn(place);
    QDir().mkpath(setup.SharedFolder);
    ASSERT_EQ(::chown(QFile::encodeName(setup.SharedFolder).constData(), 65534, 65534), 0);
    TUpdateRun run(setup);
    // A folder owned by another account counts as no shared folder at all. With it goes the
    // last-result file, and the log moves to TavrelUpdate below the temp root.
    EXPECT_TRUE(run.SharedFolder().isEmpty());
    EXPECT_TRUE(run.LastResultPath().isEmpty());
    run.FinishUpdate(1, QStringLiteral("WARN"), QStringLiteral("Update failed"), false);
    const QString tempLog = place.filePath(QStringLiteral("cache/TavrelUpdate/tavrel-update.log"));
    EXPECT_EQ(run.LogPath(), tempLog);
    EXPECT_EQ(CountContaining(LinesOf(tempLog), QStringLiteral("  [exit 1 | ")), 1);
    // The folder is created for this account alone; group and others get no rights in it.
    EXPECT_EQ(QFile(QFileInfo(tempLog).path()).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                  QFile::ExeUser);
    EXPECT_TRUE(QDir(setup.SharedFolder).isEmpty());
}

// The update temp folder is what the environment names, except that root takes only a folder of its
// own: a copy started through sudo can carry the user's folders, a test its private one.
TEST(UpdateLog, RootTakesTheNamedCacheFolderOnlyWhenItIsRootsOwn)
{
    QTemporaryDir place;
    const QString own = place.filePath(QStringLiteral("own-cache"));
    const QString other = place.filePath(QStringLiteral("other-cache"));
    const QString link = place.filePath(QStringLiteral("linked-cache"));
    QDir().mkpath(own);
    QDir().mkpath(other);
    ASSERT_TRUE(QFile::link(own, link));
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
    }
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    // Points HOME at a place of the test's own, so that the expected fall-back shows where the
    // path came from: root must take the home of its account entry and not this variable.
    qputenv("HOME", QFile::encodeName(place.filePath(QStringLiteral("home"))));
    const struct passwd *account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    const QString fallBack = (asRoot ? QFile::decodeName(account->pw_dir) : place.filePath(QStringLiteral("home"))) +
                             QStringLiteral("/.cache/");
    const struct
    {
        const char *What;
        QString Named;
        bool Taken;   // as root; any other account takes every absolute folder
    } cases[] = {
        {"a folder of this account's own", own, true},
        {"a folder of another account", other, false},
        {"a link to a folder of its own", link, false},
        {"a folder that does not exist", place.filePath(QStringLiteral("missing")), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        qputenv("XDG_CACHE_HOME", QFile::encodeName(c.Named));
        // As root a folder is taken only when the table says so; any other account takes each of
        // the four, even the missing one, because the table holds absolute paths throughout.
        EXPECT_EQ(UpdateTempRoot(), c.Taken || !asRoot ? c.Named + QLatin1Char('/') : fallBack);
    }
    qputenv("XDG_CACHE_HOME", "relative/cache");
    // A relative path is refused for every account, root or not.
    EXPECT_EQ(UpdateTempRoot(), fallBack);
    qputenv("XDG_CACHE_HOME", savedCache);
    qputenv("HOME", savedHome);
}

TEST(UpdateLog, LinesStartLineAndSummaryHaveTheirFormats)
{
    TTestClockScope clock;
    QTemporaryDir place;
    TUpdateRunSetup setup = SetupIn(place);
    setup.ProxyText = QStringLiteral("proxy.office:3128 from https_proxy");
    setup.TestVersion = QStringLiteral("2.26.1.1");
    setup.ElevatedFromPid = 4242;
    setup.Facts.Rights = TRightsClass::Elevated;
    setup.Facts.SessionUser = QStringLiteral("bob");
    setup.Facts.SessionUserIsOther = true;
    TUpdateRun run(setup);
    // 61.5 seconds after the start, which the summary below shows as "1 min 1 s", with the half
    // second cut.
    clock.Clock().Advance(61500);
    run.AddNote(QStringLiteral("key from /srv/office/tavrel.ini (data folder)"));
    run.AddNote(QStringLiteral("TEMP is fine"));

    const QString pid = QString::number(::getpid());
    // The line break inside the text becomes a blank. Each entry has to stay on one line, since
    // the check for a run that died reads the log line by line.
    EXPECT_EQ(run.LogLine(QStringLiteral("WARN"), QStringLiteral("two\nlines")),
              TClock::Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
                  QStringLiteral("  WARN  PC-7\\ann lee  Tavrel 2.26.12.100  pid ") + pid + QStringLiteral("  two lines"));
    // The text is built from the set-up and not from the time or the notes, so the clock advanced
    // and the notes added above leave no trace in it.
    EXPECT_EQ(run.StartLineText(),
              QStringLiteral("start: tavrel /update /quiet  [rights elevated, session 3, desktop of bob, console none, proxy "
                             "proxy.office:3128 from https_proxy, TEST: reporting 2.26.1.1, TAVREL-UPDATE-TEST.marker present]"));
    // The notes stand in the order they were added, joined with "; ", and the extra text given by
    // the caller comes last.
    EXPECT_EQ(run.Summary(3, QStringLiteral("offered 2.27.0.0")),
              QStringLiteral("exit 3 | exe ") + setup.ProgramPath +
                  QStringLiteral(" | took 1 min 1 s | account ann, elevated, on the desktop of bob (another account) | console "
                                 "none | TEST reported version 2.26.1.1 | started by pid 4242 for administrator rights | "
                                 "key from /srv/office/tavrel.ini (data folder); TEMP is fine | offered 2.27.0.0"));
}

TEST(UpdateLog, RedirectedOutputReceivesExactlyTheResultText)
{
    QTemporaryDir place;
    for (const bool quiet : {false, true}) {
        TUpdateRunSetup setup = SetupIn(place);
        setup.Quiet = quiet;
        const QString out = place.filePath(quiet ? QStringLiteral("quiet.txt") : QStringLiteral("out.txt"));
        const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        TUpdateRun run(setup);
        run.ChooseOutput(fd);
        // Quiet wins over a usable descriptor: the mode is None and the file stays empty.
        EXPECT_EQ(run.ConsoleMode(), quiet ? TConsoleMode::None : TConsoleMode::Redirected);
        run.Say(QStringLiteral("Asking the Tavrel server for the newest version (http://127.0.0.1:1)"));
        run.WriteLogLine(QStringLiteral("INFO"), QStringLiteral("a line for the log only"));
        run.FinishUpdate(0, QStringLiteral("INFO"), QStringLiteral("Updated from 2.26.12.100 to 2.27.0.0 — ok"), false);
        // A second result for the same run is dropped; it must not reach the output after the
        // first. Nor do the progress line from Say and the line meant for the log, so a script
        // that captures the output reads one line, ended by a plain line feed.
        run.FinishUpdate(2, QStringLiteral("WARN"), QStringLiteral("a second result"), false);
        ::close(fd);
        EXPECT_EQ(ReadTestFile(out),
                  quiet ? QByteArray() : QString(QStringLiteral("Updated from 2.26.12.100 to 2.27.0.0 — ok\n")).toUtf8());
    }
}

TEST(UpdateLog, ConsoleLinesWrapAtTheLastBlankBetweenHalfAndTheWidth)
{
    // The blanks stand at the positions 4, 9 and so on up to 94, then 99. With a width of 99 the
    // last one that fits is at 94, so the first line has 94 characters, the blank is dropped, and
    // the rest starts at 95 behind two blanks.
    const QString words = QStringLiteral("word ").repeated(30).trimmed();   // 149 characters, blanks every 5
    const QString solid = QString(150, QLatin1Char('z'));
    // The cut falls within the run of six blanks, and both sides are trimmed: neither line keeps a
    // blank from the text, and the second has just its indent of two.
    const QString padded = QString(60, QLatin1Char('a')) + QStringLiteral("      ") + QString(60, QLatin1Char('b'));
    const struct
    {
        const char *Name;
        QString Text;
        int Width;
        QStringList Lines;
    } cases[] = {
        {"blanks", words, 99, {words.left(99 - 5), QStringLiteral("  ") + words.mid(95)}},
        {"no blank", solid, 99, {solid.left(99), QStringLiteral("  ") + solid.mid(99)}},
        {"blanks trimmed", padded, 99, {QString(60, QLatin1Char('a')), QStringLiteral("  ") + QString(60, QLatin1Char('b'))}},
        {"three times", solid + solid, 99,
         {solid.left(99), QStringLiteral("  ") + solid.left(97), QStringLiteral("  ") + solid.left(97),
          QStringLiteral("  ") + solid.left(7)}},
        {"narrow", solid, 39, {solid}},
        {"fits", words.left(99), 99, {words.left(99)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QStringList lines = WrapConsoleText(c.Text, c.Width);
        EXPECT_EQ(lines, c.Lines);
        // For the narrow case the line is compared with its own length, which always holds,
        // because there the text may be longer than the width.
        for (const QString &line : lines)
            EXPECT_LE(line.size(), c.Width < 40 ? line.size() : c.Width);
    }
}

// A real terminal: its width from the terminal, an empty line before the first line, and the
// result and the "Exit code" line at the end (not in an elevated copy).
TEST(UpdateLog, ATerminalGetsWrappedLinesAndTheExitCodeLine)
{
    QTemporaryDir place;
    for (const bool elevated : {false, true}) {
        SCOPED_TRACE(elevated);
        // Opens the controlling side of a pseudo-terminal; O_NOCTTY keeps it from becoming the
        // controlling terminal of the test process. What the run writes to the other side can be
        // read here.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        struct winsize size {};
        // A terminal of 100 columns wraps at 99. With the full 100 the blank at position 99 would
        // have fitted, and the first line below would have 99 characters instead of 94.
        size.ws_col = 100;
        size.ws_row = 30;
        ASSERT_EQ(::ioctl(terminal, TIOCSWINSZ, &size), 0);

        TUpdateRunSetup setup = SetupIn(place);
        // A pid above 0 makes this the elevated copy, started by another one. It prints the result
        // as well but leaves out the "Exit code" line.
        setup.ElevatedFromPid = elevated ? 4242 : 0;
        TUpdateRun run(setup);
        run.ChooseOutput(terminal);
        EXPECT_EQ(run.ConsoleMode(), elevated ? TConsoleMode::FirstCopysWindow : TConsoleMode::Attached);
        const QString long150 = QStringLiteral("word ").repeated(30);
        run.Say(long150.left(150));
        run.FinishUpdate(10, QStringLiteral("INFO"), QStringLiteral("Tavrel 2.26.12.100 is up to date"), false);
        // The leading line end is the empty line that separates the output from what the terminal
        // showed before. It comes once, before the progress line, and not again before the result.
        QByteArray expected = "\r\n" + long150.left(94).toUtf8() + "\r\n  " + long150.mid(95).toUtf8() + "\r\n" +
                              "Tavrel 2.26.12.100 is up to date\r\n";
        if (!elevated)
            expected += "Exit code 10. Log: " + run.LogPath().toUtf8() + "\r\n";
        EXPECT_EQ(ReadUpTo(master, expected.size()), expected);
        ::close(terminal);
        ::close(master);
    }
}

TEST(UpdateLog, OneResultPerRunWhateverThreadRecordsIt)
{
    QTemporaryDir place;
    TUpdateRunSetup setup = SetupIn(place);
    setup.ExtraLog = place.filePath(QStringLiteral("extra/more/update.log"));
    TUpdateRun run(setup);
    // Atomic because the sender runs on whichever thread wins, and a second call from another
    // thread must be counted correctly too.
    std::atomic<int> posts{0};
    run.SetResultSender({[] { return true; }, [&posts](const QString &, const QString &, const QString &) { ++posts; }});
    std::vector<std::thread> threads;
    // Holds the threads back until all eight exist, so that they reach FinishUpdate close
    // together; started one by one, the first could be done before the last is created.
    std::atomic<bool> go{false};
    for (int code = 0; code < 8; ++code) {
        threads.emplace_back([&run, &go, code] {
            while (!go)
                std::this_thread::yield();
            run.FinishUpdate(code, QStringLiteral("WARN"), QStringLiteral("result %1").arg(code), true);
        });
    }
    go = true;
    for (std::thread &thread : threads)
        thread.join();
    const QStringList lines = LinesOf(run.LogPath());
    ASSERT_EQ(CountContaining(lines, QStringLiteral("  [exit ")), 1);
    // Which thread wins is open, so the test asks the run and then demands that log, last-result
    // file and exit code name the same one.
    const int code = run.ExitCode();
    // The number marker stands twice in the pattern, and a single arg call fills both places.
    EXPECT_TRUE(lines.last().contains(QStringLiteral("  result %1  [exit %1 | ").arg(code))) << lines.last().toStdString();
    EXPECT_EQ(posts.load(), 1);
    EXPECT_EQ(LinesOf(run.LastResultPath()).value(2), QStringLiteral("exit:     %1").arg(code));
    // The extra log is a full copy of the run's log. Its folders do not exist beforehand, so the
    // run has to create them.
    EXPECT_EQ(LinesOf(setup.ExtraLog), lines);
}

TEST(UpdateLog, TheLastResultHasNineLinesAndTheResultFileFourWithAByteOrderMark)
{
    TTestClockScope clock;
    QTemporaryDir place;
    TUpdateRunSetup setup = SetupIn(place);
    setup.ElevatedFromPid = 4242;
    setup.Facts.Rights = TRightsClass::Elevated;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The elevated copy hands its result back through this pipe; the test keeps the reading end.
    setup.ResultFd = pipeFds[1];
    TUpdateRun run(setup);
    const QString dataLog = place.filePath(QStringLiteral("data/tavrel-update.log"));
    QDir().mkpath(QFileInfo(dataLog).path());
    run.SetDataLog(dataLog);
    run.WriteLogLine(QStringLiteral("INFO"), QStringLiteral("start: tavrel /update"));
    clock.Clock().Advance(2500);
    const QString when = TClock::Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    EXPECT_EQ(run.FinishUpdate(2, QStringLiteral("WARN"), QStringLiteral("Update failed: no disk space, nothing was changed"), false),
              2);

    EXPECT_EQ(ReadTestFile(run.LastResultPath()),
              QStringLiteral("Tavrel update result\r\n"
                             "when:     %1\r\n"
                             "exit:     2\r\n"
                             "result:   Update failed: no disk space, nothing was changed\r\n"
                             "account:  ann (administrator rights), on its own desktop (session 3)\r\n"
                             "computer: PC-7\r\n"
                             "Tavrel:   2.26.12.100 (%2)\r\n"
                             "took:     2.5 s\r\n"
                             "log:      %3\r\n")
                  .arg(when, setup.ProgramPath, run.LogPath())
                  .toUtf8());
    // The literal is split after the byte order mark because a hex escape takes in every hex digit
    // that follows, and the exit code 2 would become part of it.
    const QByteArray handedBack("\xEF\xBB\xBF"
                                "2\r\nWARN\r\nUpdate failed: no disk space, nothing was changed\r\nnone\r\n");
    EXPECT_EQ(ReadUpTo(pipeFds[0], handedBack.size()), handedBack);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // Only the result line reaches the data folder's copy of the log.
    const QStringList data = LinesOf(dataLog);
    ASSERT_EQ(data.size(), 1);
    EXPECT_TRUE(data[0].contains(QStringLiteral("  WARN  ")));
    EXPECT_TRUE(data[0].contains(QStringLiteral("  Update failed: no disk space, nothing was changed  [exit 2 | ")));

    // A last-result file that is a link is left alone; the per-user one takes the result.
    TUpdateRunSetup second = SetupIn(place);
    const QString target = place.filePath(QStringLiteral("victim.txt"));
    WriteTestFile(target, "precious");
    // Puts a link in the place of the file just written, so the next run meets it where it would
    // store its own result.
    QFile::remove(run.LastResultPath());
    ASSERT_TRUE(QFile::link(target, run.LastResultPath()));
    TUpdateRun next(second);
    next.FinishUpdate(0, QStringLiteral("INFO"), QStringLiteral("Tavrel 2.26.12.100 is up to date"), false);
    EXPECT_EQ(ReadTestFile(target), QByteArray("precious"));
    // Index 3 is the fourth line, after the title, the time and the exit code.
    EXPECT_EQ(LinesOf(place.filePath(QStringLiteral("shared/tavrel-update-last-ann_lee.txt"))).value(3),
              QStringLiteral("result:   Tavrel 2.26.12.100 is up to date"));

    // The result file of a path: written whole, replacing an older one.
    const QString resultFile = place.filePath(QStringLiteral("cache/TavrelUpdate/result-77.txt"));
    // The old text is longer than the new one, so any part that was not replaced would show up
    // behind the new result.
    WriteTestFile(resultFile, "an old result that was longer than the new one");
    TUpdateRunSetup third = SetupIn(place);
    third.ElevatedFromPid = 77;
    third.ResultFile = resultFile;
    TUpdateRun copy(third);
    copy.FinishUpdate(3, QStringLiteral("WARN"), QStringLiteral("busy"), false);
    EXPECT_EQ(ReadTestFile(resultFile), QByteArray("\xEF\xBB\xBF"
                                                   "3\r\nWARN\r\nbusy\r\nnone\r\n"));
}

TEST(UpdateLog, TheSameFailureIsSentOnceInSixHours)
{
    TTestClockScope clock;
    QTemporaryDir place;
    const TUpdateRunSetup setup = SetupIn(place);
    const QString failure = QStringLiteral("Update failed: the server could not be reached");
    TUpdateRun run(setup);
    const QString record = run.SentRecordPath();
    // The times add up. The last sending before the long wait is "back to the first"; 21599 s
    // later is one second short of 6 h and is held back, one more second makes exactly 6 h and is
    // sent. The held attempt does not start the six hours anew. Only the latest sent result is
    // remembered, so after another code the first failure counts as new again.
    const struct
    {
        const char *Name;
        qint64 AdvanceMs;
        int Code;
        QString Text;
        bool Sent;
    } steps[] = {
        {"first", 0, 1, failure, true},
        {"again within 6 h", 3600000, 1, failure, false},
        {"another code", 0, 2, failure, true},
        {"back to the first", 1000, 1, failure, true},
        {"just before 6 h", 21599000, 1, failure, false},
        {"at 6 h", 1000, 1, failure, true},
        {"updated", 0, 0, QStringLiteral("Updated from 2.26.12.100 to 2.27.0.0"), true},
        {"updated again", 1000, 0, QStringLiteral("updated FROM 2.26.12.100 to 2.27.0.0"), true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.Name);
        clock.Clock().Advance(step.AdvanceMs);
        EXPECT_EQ(run.ShouldSendResult(step.Code, step.Text), step.Sent);
    }

    // A record written by hand: one section per program, keyed by its path's digest.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(setup.ProgramPath.toLower().toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const auto writeRecord = [&](qint64 at) {
        // The first arg call fills three places in one pass, so a percent sign in a path or text
        // cannot be mistaken for a marker; the time follows separately as the fourth.
        WriteTestFile(record, QStringLiteral("[%1]\r\nExe=%2\r\nResult=1|%3\r\nAt=%4\r\n")
                                  .arg(key, setup.ProgramPath, failure)
                                  .arg(at)
                                  .toUtf8());
    };
    const qint64 now = TClock::NowUtc().toSecsSinceEpoch();
    // A second run object over the same record: the brake has to work from the file and not from
    // what the first run remembers.
    TUpdateRun again(setup);
    writeRecord(now - 100);
    EXPECT_FALSE(again.ShouldSendResult(1, failure));
    EXPECT_TRUE(again.ShouldSendResult(1, QStringLiteral("Update failed: the server said no")));
    // Sending rewrites the section and must keep the path that belongs to the digest.
    EXPECT_TRUE(ReadTestFile(record).contains(("Exe=" + setup.ProgramPath).toUtf8()));
    // A stored time in the future, a broken record and a record that is a link all send.
    writeRecord(now + 3600);
    EXPECT_TRUE(again.ShouldSendResult(1, failure));
    // The sending just before replaced the future time with the present one, so the brake holds
    // again; a wrong clock in the past cannot switch it off for good.
    EXPECT_FALSE(again.ShouldSendResult(1, failure));
    // The length is given because the data begins with a zero byte, at which a plain string would
    // end.
    WriteTestFile(record, QByteArray("\x00\xFF[broken\n=\n", 12));
    EXPECT_TRUE(again.ShouldSendResult(1, failure));
    QFile::remove(record);
    const QString target = place.filePath(QStringLiteral("victim.ini"));
    WriteTestFile(target, "precious");
    ASSERT_TRUE(QFile::link(target, record));
    EXPECT_TRUE(again.ShouldSendResult(1, failure));
    // Sent a second time because nothing could be stored: the record is not written through the
    // link, and the file behind it stays as it was.
    EXPECT_TRUE(again.ShouldSendResult(1, failure));
    EXPECT_EQ(ReadTestFile(target), QByteArray("precious"));

    // No shared folder: always sent.
    TUpdateRunSetup unshared = setup;
    // Without a shared folder there is no place for a record, so there is nothing to compare with.
    unshared.SharedFolder.clear();
    TUpdateRun alone(unshared);
    EXPECT_TRUE(alone.ShouldSendResult(1, failure));
    EXPECT_TRUE(alone.ShouldSendResult(1, failure));
}

TEST(UpdateLog, FinishUpdateSendsThroughTheRunsSenderAndNotesWhatItHeldBack)
{
    TTestClockScope clock;
    QTemporaryDir place;
    const TUpdateRunSetup setup = SetupIn(place);
    QStringList posted;
    // Builds a sender that is ready or not, as wanted. Only the first seven characters of the
    // summary are kept, "exit 1 ", because what follows depends on the run.
    const auto sender = [&posted](bool ready) {
        return TResultSender{[ready] { return ready; },
                             [&posted](const QString &level, const QString &text, const QString &summary) {
                                 posted << level + QLatin1Char('|') + text + QLatin1Char('|') + summary.left(7);
                             }};
    };
    // Posts is the total so far, not the number for the run. The first run sends; the second has
    // the same result within six hours; the third has a sender that is not ready; the fourth is
    // told not to send. The total therefore stays 1.
    const struct
    {
        bool Ready;
        bool Send;
        int Posts;
    } runs[] = {{true, true, 1}, {true, true, 1}, {false, true, 1}, {true, false, 1}};
    for (const auto &r : runs) {
        // A new run for each row, since a run records one result. What connects them is the record
        // in the shared folder.
        TUpdateRun run(setup);
        run.SetResultSender(sender(r.Ready));
        run.FinishUpdate(1, QStringLiteral("WARN"), QStringLiteral("Update failed"), r.Send);
        EXPECT_EQ(posted.size(), r.Posts);
    }
    EXPECT_EQ(posted.value(0), QStringLiteral("WARN|Update failed|exit 1 "));
    // The note appears for the second run alone: the other two that did not send had a different
    // reason and do not mention the brake.
    EXPECT_EQ(CountContaining(LinesOf(TUpdateRun(setup).LogPath()),
                              QStringLiteral("same result as the last one sent to Tavrel support less than 6 hours ago: "
                                                 "not sent again")),
              1);
}

TEST(UpdateLog, ARunThatDiedWithoutAResultIsNamedOnceByTheNextRun)
{
    QTemporaryDir place;
    TUpdateRunSetup setup = SetupIn(place);
    // A copy of this test program that is still running stands for a run still going.
    setup.ProgramPath = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const pid_t going = ::fork();
    ASSERT_GE(going, 0);
    // The child must not go on with the test; it waits for a signal and leaves with _exit, which
    // skips the clean-up inherited from the parent.
    if (going == 0) {
        ::pause();
        ::_exit(0);
    }
    const QString prefix = QStringLiteral("  INFO  PC-7\\ann  Tavrel 2.26.12.100  pid ");
    const QString killed = QStringLiteral("999991");   // no such process
    const QString finished = QStringLiteral("999992");
    const QString own = QString::number(::getpid());
    // Its last line, longer than the note keeps.
    const QString lastLine = QStringLiteral("2026-12-01 08:00:09") + prefix + killed + QStringLiteral("  Downloading ") +
                             QStringLiteral("tavrel-2.27.tar ").repeated(8) + QStringLiteral("(12 MB)");
    // Interleaves three runs: one with an "[exit" line, one that starts and then just stops, and
    // this process itself, which must not report its own start. The last line is too short to be
    // parsed and has to be skipped.
    const QByteArray log = (QStringLiteral("2026-12-01 08:00:00") + prefix + finished + QStringLiteral("  start: tavrel /update\r\n") +
                            QStringLiteral("2026-12-01 08:00:01") + prefix + killed + QStringLiteral("  start: tavrel /update /wait=5\r\n") +
                            QStringLiteral("2026-12-01 08:00:05") + prefix + finished + QStringLiteral("  Tavrel 2 is up to date  [exit 10 | x]\r\n") +
                            lastLine + QStringLiteral("\r\n") +
                            QStringLiteral("2026-12-01 08:00:10") + prefix + own + QStringLiteral("  start: this process\r\n") +
                            QStringLiteral("short pid 5\r\n"))
                               .toUtf8();
    WriteTestFile(setup.SharedFolder + QStringLiteral("/tavrel-update.log"), log);
    {
        TUpdateRun run(setup);
        run.CheckPreviousRun();
        const QString note = QStringLiteral("the previous run (pid %1, started 2026-12-01 08:00:01) ended without a result; its last "
                                            "line: \"%2\"")
                                 .arg(killed, lastLine.left(160));
        // Makes sure the shortening is really tested: with a line of 160 characters or fewer,
        // left(160) would change nothing.
        ASSERT_GT(lastLine.size(), 160);
        EXPECT_EQ(run.Notes(), QStringList{note});
        EXPECT_TRUE(LinesOf(run.LogPath()).last().endsWith(QStringLiteral("  WARN  PC-7\\ann lee  Tavrel 2.26.12.100  pid ") +
                                                           own + QStringLiteral("  ") + note));
        // That note forces the result to the service even when it was just sent.
        EXPECT_TRUE(run.ShouldSendResult(1, QStringLiteral("failed")));
        // Asked twice on purpose: the second call would be held back as a repetition if the note
        // did not override the brake.
        EXPECT_TRUE(run.ShouldSendResult(1, QStringLiteral("failed")));
    }
    // Reported already: the next run says nothing.
    {
        // The WARN line that the run above wrote to the log is what tells this one that the death
        // has been reported.
        TUpdateRun run(setup);
        run.CheckPreviousRun();
        EXPECT_TRUE(run.Notes().isEmpty());
    }
    // A run that started last and still goes is not reported, whatever came before it.
    WriteTestFile(setup.SharedFolder + QStringLiteral("/tavrel-update.log"),
                  log + (QStringLiteral("2026-12-01 09:00:00") + prefix + QString::number(going) +
                         QStringLiteral("  start: tavrel /update\r\n"))
                            .toUtf8());
    {
        // The log was written afresh, without that WARN line, so the dead run is unreported again.
        // It still goes unnamed, because the newest run of the log is alive.
        TUpdateRun run(setup);
        run.CheckPreviousRun();
        EXPECT_TRUE(run.Notes().isEmpty());
    }
    ::kill(going, SIGKILL);
    ::waitpid(going, nullptr, 0);
    // Once it has died, it is the one named.
    {
        // The child has been both killed and waited for. Until it is waited for it remains as a
        // zombie whose pid still exists, and could pass for a running one.
        TUpdateRun run(setup);
        run.CheckPreviousRun();
        ASSERT_EQ(run.Notes().size(), 1);
        EXPECT_TRUE(run.Notes()[0].startsWith(QStringLiteral("the previous run (pid %1, started 2026-12-01 09:00:00)").arg(going)));
    }
}

// Ctrl+C (or SIGTERM, SIGHUP) during the swap: the process ends only after the swap, with the WARN
// line naming the step; after the result is recorded it ends without one.
TEST(UpdateLog, AStopSignalWaitsForTheSwapInProgress)
{
    QTemporaryDir place;
    for (const bool finished : {false, true}) {
        SCOPED_TRACE(finished);
        const TUpdateRunSetup setup = SetupIn(place);
        // Both rounds use the same folder, so the log of the first has to go before the second
        // looks at its last lines.
        QFile::remove(setup.SharedFolder + QStringLiteral("/tavrel-update.log"));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child announces itself through the pipe after the swap has been marked as in
        // progress, so the signal cannot come too early. It then stays in the swap for 400 ms, in
        // which the signal arrives. The long sleep and _exit(0) are reached to the end only if the
        // signal failed to stop the process, and the exit status then gives that away.
        if (child == 0) {
            TUpdateRun run(setup);
            run.WatchStopSignals();
            if (finished)
                run.FinishUpdate(0, QStringLiteral("INFO"), QStringLiteral("Updated from 1 to 2"), false);
            run.SetStep(QStringLiteral("replacing Tavrel.exe"));
            run.SetSwapInProgress(true);
            (void)!::write(ready[1], "s", 1);
            ::usleep(400000);
            run.WriteLogLine(QStringLiteral("INFO"), QStringLiteral("swap finished"));
            // The point at which the held signal takes effect: the line before it is still logged,
            // and the process ends from here on.
            run.SetSwapInProgress(false);
            ::sleep(20);
            ::_exit(0);
        }
        char byte = 0;
        // Blocks until the child is ready, so the signal is not sent on a guess about timing.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        ::kill(child, SIGINT);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // The usual shell convention for a process stopped by a signal: SIGINT is 2, so the status
        // is 130. The process must exit by itself with it and not be killed by the signal.
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
        const QStringList lines = LinesOf(setup.SharedFolder + QStringLiteral("/tavrel-update.log"));
        ASSERT_FALSE(lines.isEmpty());
        // An unfinished run adds its WARN line after "swap finished", which is then the last line
        // but one. A finished run already has its one result and adds nothing, so it is the last.
        EXPECT_TRUE(lines[lines.size() - (finished ? 1 : 2)].endsWith(QStringLiteral("  swap finished")));
        if (!finished) {
            EXPECT_TRUE(lines.last().contains(QStringLiteral("  WARN  ")));
            EXPECT_TRUE(lines.last().contains(
                QStringLiteral("  stopped before the end (Ctrl+C, or the window was closed) while replacing Tavrel.exe, after ")))
                << lines.last().toStdString();
        }
    }
}
