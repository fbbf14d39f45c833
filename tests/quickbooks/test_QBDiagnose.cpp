// The QuickBooks process diagnosis: verdicts over tables of processes, and the gathering over real
// processes named like QuickBooks.
#include "quickbooks/uQBDiagnose.h"

#include "platform/uProcessList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Builds one row of a process table. OtherUser and Elevated are ints because they have three
// values: 1, 0 and -1 for unknown, as the rows with an unknown owner or elevation show.
TQBProc Proc(quint32 pid, bool window, int other, int elevated, bool access, bool hung = false,
             const QString &owner = QStringLiteral("desk\\anna"))
{
    TQBProc p;
    p.Pid = pid;
    p.Exe = QStringLiteral("QBW32.EXE");
    // A nonzero Wnd stands for a window and 0 for none. Adding the pid gives each process its own
    // handle, so pid 10 gets 0x40000A.
    p.Wnd = window ? 0x400000 + pid : 0;
    p.OtherUser = other;
    p.Elevated = elevated;
    p.FullAccess = access;
    p.Hung = hung;
    p.Owner = owner;
    return p;
}

struct TVerdictCase
{
    const char *Why;
    int OwnElevation;
    std::vector<TQBProc> Procs;
    TQBDiag Kind;
    // Visible and Hidden do not have to add up to the number of processes: a windowless copy of
    // another account, or one that cannot be opened fully, is expected in neither count.
    int Visible;
    int Hidden;
};

TEST(QBDiagnose, VerdictsOverProcessTables)
{
    const std::vector<TVerdictCase> cases = {
        {"nothing runs", 0, {}, TQBDiag::qdNotRunning, 0, 0},
        {"the usual single visible copy", 0, {Proc(10, true, 0, 0, true)}, TQBDiag::qdOneVisible, 1, 0},
        {"a hidden copy beside a visible one", 0, {Proc(10, true, 0, 0, true), Proc(11, false, 0, 0, true)},
         TQBDiag::qdHiddenCopy, 1, 1},
        {"a hidden copy wins over a hung window", 0,
         {Proc(10, true, 0, 0, true, true), Proc(11, false, 0, 0, true)}, TQBDiag::qdHiddenCopy, 1, 1},
        {"a hung window alone", 0, {Proc(10, true, 0, 0, true, true)}, TQBDiag::qdHung, 1, 0},
        {"we are not elevated and cannot open the visible copy fully", 0, {Proc(10, true, 0, 0, false)},
         TQBDiag::qdQBElevated, 1, 0},
        {"the visible copy runs elevated", 0, {Proc(10, true, 0, 1, true)}, TQBDiag::qdQBElevated, 1, 0},
        {"our elevation unknown: lacking access is not elevation", -1, {Proc(10, true, 0, 0, false)},
         TQBDiag::qdOneVisible, 1, 0},
        {"we are elevated, QuickBooks is not", 1, {Proc(10, true, 0, 0, true)}, TQBDiag::qdTavrelElevated, 1, 0},
        {"an elevated visible copy while we are elevated too", 1, {Proc(10, true, 0, 1, true)},
         TQBDiag::qdOneVisible, 1, 0},
        {"another account's visible copy", 0, {Proc(10, true, 1, 0, false, false, QStringLiteral("desk\\ben"))},
         TQBDiag::qdQBOtherAccount, 1, 0},
        {"an unknown owner is never another account", 0, {Proc(10, true, -1, 0, true)}, TQBDiag::qdOneVisible, 1, 0},
        {"only another account's windowless copy", 0, {Proc(10, false, 1, 0, false)}, TQBDiag::qdHiddenLocked, 0, 0},
        {"our windowless copy that we cannot open fully", 0, {Proc(10, false, 0, 0, false)}, TQBDiag::qdHiddenLocked,
         0, 0},
        {"a locked hidden copy beside a visible one", 0, {Proc(10, true, 0, 0, true), Proc(11, false, 1, 0, false)},
         TQBDiag::qdOneVisible, 1, 0},
        {"an unknown owner's windowless copy with access counts as ours", 0, {Proc(10, false, -1, 0, true)},
         TQBDiag::qdHiddenCopy, 0, 1},
    };
    for (const TVerdictCase &c : cases) {
        // Each case starts from a fresh result, so counts and account cannot carry over from the
        // row before.
        TQBDiagResult result;
        result.Kind = TQBDiag::qdNotRunning;
        DecideQBDiag(c.Procs, c.OwnElevation, result);
        EXPECT_EQ(result.Kind, c.Kind) << c.Why;
        EXPECT_EQ(result.Visible, c.Visible) << c.Why;
        EXPECT_EQ(result.Hidden, c.Hidden) << c.Why;
        // The account is filled for the other-account verdict alone. The one row of that kind is
        // owned by desk\ben, so a new row with a different owner needs this expectation changed
        // too.
        EXPECT_EQ(result.Account, c.Kind == TQBDiag::qdQBOtherAccount ? QStringLiteral("desk\\ben") : QString())
            << c.Why;
    }
}

TEST(QBDiagnose, ReportLine)
{
    TQBDiagResult result;
    // The second process is locked and would not be counted as hidden, yet the report still lists
    // it. The handle is reduced to window=1 or 0, while an unknown elevation is printed as -1.
    DecideQBDiag({Proc(10, true, 0, 0, true), Proc(11, false, 1, -1, false, false, QStringLiteral("ben"))}, 0, result);
    EXPECT_EQ(result.Report,
              QStringLiteral("Tavrel elevated=0; QBW32.EXE pid 10 window=1 hung=0 access=1 elevated=0 other=0 "
                             "owner=desk\\anna; QBW32.EXE pid 11 window=0 hung=0 access=0 elevated=-1 other=1 "
                             "owner=ben;"));
}

// A windowless process whose program file is named like QuickBooks.
struct TNamedSleeper
{
    // Declared before Process, so it is destroyed after it: the directory goes only when the
    // program started from it has ended.
    QTemporaryDir Dir;
    std::unique_ptr<QProcess> Process;

    explicit TNamedSleeper(const QString &name)
    {
        const QString path = Dir.filePath(name);
        QFile::copy(QStringLiteral("/bin/sleep"), path);
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
        Process = std::make_unique<QProcess>();
        // The argument limits the sleeper's life to 30 seconds even if the destructor does not
        // run.
        Process->start(path, {QStringLiteral("30")});
        Process->waitForStarted(5000);
    }
    ~TNamedSleeper()
    {
        Process->kill();
        // Waiting after the kill reaps the child before the QProcess and the directory are
        // destroyed.
        Process->waitForFinished(5000);
    }
    qint64 Pid() const { return Process->processId(); }
};

// Polls up to 200 times with 10 ms between tries, about two seconds, then gives up with false
// instead of hanging the test.
bool WaitForName(qint64 pid, const QString &name)
{
    for (int i = 0; i < 200; ++i) {
        if (ProcessImageName(pid).compare(name, Qt::CaseInsensitive) == 0)
            return true;
        QThread::msleep(10);
    }
    return false;
}

TEST(QBDiagnose, GathersThisSessionsQuickBooksProcesses)
{
    // The mixed case checks that the name is matched without regard to case, and the .bak copy
    // that the whole name has to match and not just its beginning.
    TNamedSleeper qbw(QStringLiteral("qbw32.Exe"));
    TNamedSleeper other(QStringLiteral("QBW32.EXE.bak"));
    ASSERT_TRUE(WaitForName(qbw.Pid(), QStringLiteral("QBW32.EXE")));
    ASSERT_TRUE(WaitForName(other.Pid(), QStringLiteral("QBW32.EXE.bak")));
    const std::vector<TQBProc> procs = GatherQuickBooksProcesses();
    const auto find = [&procs](qint64 pid) {
        return std::find_if(procs.begin(), procs.end(), [pid](const TQBProc &p) { return p.Pid == quint32(pid); });
    };
    // Asserted, because the iterator is dereferenced below.
    ASSERT_NE(find(qbw.Pid()), procs.end());
    EXPECT_EQ(find(other.Pid()), procs.end());
    const TQBProc &p = *find(qbw.Pid());
    EXPECT_EQ(p.OtherUser, 0);
    EXPECT_TRUE(p.FullAccess);
    // The sleeper inherits the test's user, so it counts as elevated exactly when the tests run as
    // root.
    EXPECT_EQ(p.Elevated, ::geteuid() == 0 ? 1 : 0);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // Without a desktop to ask, nothing is called hidden on a guess.
        EXPECT_EQ(p.Wnd, kUnknownMainWindow);
        // An unknown window is not taken as hidden, so nothing is ended and the sleeper must still
        // be running afterwards.
        EXPECT_EQ(EndHiddenQuickBooks(), 0);
        EXPECT_EQ(qbw.Process->state(), QProcess::Running);
    }
}

} // namespace
