// The program's running copies and the update swaps in progress, from a hand-built process list and
// from a real copy.
#include "uRunningCopies.h"

#include "uRunIdentity.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "UpdateTestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// One process of the hand-built list: its program link (none: unreadable), command name, owner,
// session and command line.
void AddProcess(const QString &root, int pid, const QString &program, const QByteArray &comm, int uid, int session,
                const QByteArray &cmdline = {})
{
    const QString folder = root + QStringLiteral("/%1").arg(pid);
    QDir().mkpath(folder);
    // No program: a link that cannot be read. Another account's process refuses it (EACCES); root
    // reads every link, so a plain file stands in for it here (EINVAL). A process without any link
    // (a kernel thread) is none of the program's.
    if (!program.isEmpty())
        QFile::link(program, folder + QStringLiteral("/exe"));
    else
        WriteTestFile(folder + QStringLiteral("/exe"), "");
    WriteTestFile(folder + QStringLiteral("/comm"), comm + "\n");
    WriteTestFile(folder + QStringLiteral("/status"), QStringLiteral("Name:\t%1\nUmask:\t0022\nUid:\t%2\t%2\t%2\t%2\n").arg(QString::fromLatin1(comm)).arg(uid).toUtf8());
    WriteTestFile(folder + QStringLiteral("/sessionid"), QByteArray::number(session));
    WriteTestFile(folder + QStringLiteral("/cmdline"), cmdline.isEmpty() ? (program.toUtf8() + '\0') : cmdline);
}

} // namespace

TEST(RunningCopies, CountsCopiesOfThisFolderAndSwapsOfThisProgram)
{
    QTemporaryDir place;
    const QString proc = place.filePath(QStringLiteral("proc"));
    const QString ours = place.filePath(QStringLiteral("A/tavrel"));
    const QString theirs = place.filePath(QStringLiteral("B/tavrel"));
    WriteTestFile(ours, "program");
    WriteTestFile(theirs, "program");
    AddProcess(proc, 100, ours, "tavrel", 0, 3);          // this process: never counted
    AddProcess(proc, 101, ours, "tavrel", 0, 3);          // a copy of this folder
    AddProcess(proc, 102, theirs, "tavrel", 0, 3);        // a second installation: not counted
    AddProcess(proc, 103, QString(), "tavrel", 65534, 7); // cannot be told apart: counted
    AddProcess(proc, 104, QString(), "bash", 65534, 7);   // another program
    AddProcess(proc, 105, place.filePath(QStringLiteral("A/tavrelfwd")), "tavrelfwd", 0, 3);
    AddProcess(proc, 106, theirs, "tavrel", 0, 4, QByteArray("tavrel\0--apply-update=/tmp/r.tar\0", 33));   // swaps theirs
    AddProcess(proc, 107, ours, "tavrel", 0, 4, QByteArray("tavrel\0--apply-update=/tmp/r.tar\0", 33));     // swaps ours
    AddProcess(proc, 108, ours, "tavrel", 0, 5, QByteArray("tavrel\0/restart-after-update=100\0", 33));     // only waits
    AddProcess(proc, 109, ours, "tavrel", 0, 3);          // the parent of an elevated copy
    AddProcess(proc, 111, ours, "tavrel", 0, 3, QByteArray("tavrel\0-UPDATE\0/wait=5\0", 23));   // an updater
    QDir().mkpath(proc + QStringLiteral("/110"));          // a kernel thread named tavrel: no link at all
    WriteTestFile(proc + QStringLiteral("/110/comm"), "tavrel\n");

    TCopyQuery query;
    query.ProgramPath = ours;
    query.OwnPid = 100;
    query.SkipPid = 109;
    query.ProcRoot = proc;
    const std::optional<TProgramProcesses> found = ListProgramProcesses(query);
    ASSERT_TRUE(found);
    std::vector<qint64> copies, swaps;
    for (const TRunningProcess &p : found->Copies)
        copies.push_back(p.Pid);
    for (const TRunningProcess &p : found->Swaps)
        swaps.push_back(p.Pid);
    std::sort(copies.begin(), copies.end());
    std::sort(swaps.begin(), swaps.end());
    EXPECT_EQ(copies, (std::vector<qint64>{101, 103}));
    EXPECT_EQ(swaps, (std::vector<qint64>{107}));

    SetCopiesRetryWaitForTests(1);
    const TCopyCount count = CountRunningCopies(query);
    SetCopiesRetryWaitForTests(2000);
    EXPECT_EQ(count.Count, 3);
    const QString root = AccountNameOfUid(0);
    const QString nobody = AccountNameOfUid(65534);
    QStringList names{root + QStringLiteral(" (session 3)"), nobody + QStringLiteral(" (session 7)")};
    names.sort();
    EXPECT_EQ(count.Names.toStdString(),
              (names.join(QStringLiteral(", ")) +
               QStringLiteral(", an update started inside Tavrel is replacing tavrel right now (session 4)"))
                  .toStdString());
    EXPECT_EQ(BusyText(count.Count, QStringLiteral("x")), QStringLiteral("Tavrel is in use by 3 session(s): x; try again later"));
}

TEST(RunningCopies, AListThatCannotBeReadIsBusy)
{
    TCopyQuery query;
    query.ProgramPath = QStringLiteral("/opt/tavrel/tavrel");
    query.ProcRoot = QStringLiteral("/nonexistent-proc");
    EXPECT_FALSE(ListProgramProcesses(query));
    const TCopyCount count = CountRunningCopies(query);
    EXPECT_EQ(count.Count, -1);
    EXPECT_EQ(BusyText(count.Count, count.Names),
              QStringLiteral("Tavrel may be in use (the list of running programs could not be read); try again later"));
}

// A real copy: a program named tavrel in one folder is counted for that folder only.
TEST(RunningCopies, ARealCopyCountsForItsOwnFolder)
{
    QTemporaryDir place;
    const QString ours = place.filePath(QStringLiteral("A/tavrel"));
    const QString theirs = place.filePath(QStringLiteral("B/tavrel"));
    QDir().mkpath(place.filePath(QStringLiteral("A")));
    QDir().mkpath(place.filePath(QStringLiteral("B")));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), ours));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), theirs));
    QProcess copy;
    copy.start(ours, {QStringLiteral("30")});
    ASSERT_TRUE(copy.waitForStarted());

    TCopyQuery query;
    query.ProgramPath = ours;
    query.OwnPid = qint64(::getpid());
    std::optional<TProgramProcesses> found = ListProgramProcesses(query);
    ASSERT_TRUE(found);
    std::string seen;
    for (const TRunningProcess &p : found->Copies)
        seen += std::to_string(p.Pid) + " " + QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(p.Pid)).toStdString() + "; ";
    ASSERT_EQ(found->Copies.size(), 1u) << seen;
    EXPECT_EQ(found->Copies[0].Pid, copy.processId());
    EXPECT_EQ(found->Copies[0].Uid, qint64(::getuid()));

    query.ProgramPath = theirs;
    found = ListProgramProcesses(query);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->Copies.empty());
    copy.kill();
    copy.waitForFinished();
}
