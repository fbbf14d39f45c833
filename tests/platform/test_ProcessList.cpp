// The force-quit's process walk: only this account's processes of this login session with one of
// the names are ended. The test runs in a login session of its own (root can give itself one), so
// that dummies of other test runs on the same computer are out of its reach.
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

// Writing a uid to /proc/self/loginuid makes the kernel give the process a fresh login session id,
// which children started afterwards inherit. Without the privilege to open the file for writing,
// the result is false.
bool EnterOwnLoginSession()
{
    QFile loginUid(QStringLiteral("/proc/self/loginuid"));
    if (!loginUid.open(QIODevice::WriteOnly))
        return false;
    return loginUid.write(QByteArray::number(qulonglong(::getuid()))) > 0;
}

// A dummy program under the given name: a copy of sleep.
QString Dummy(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile::copy(QStringLiteral("/bin/sleep"), path);
    // Execute permission for others is added because the same copy may also be started under
    // another account.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return path;
}

// Owns a running dummy. Pid stays 0 if nothing was started or the start failed, and Process is
// null until Start fills it. Destroying the QProcess kills the child, so a failed ASSERT leaves no
// dummy behind.
struct TDummy
{
    std::unique_ptr<QProcess> Process;
    qint64 Pid = 0;
};

// inChild runs in the child between fork and exec, so a change of session or account there affects
// the dummy and not the test itself. The argument 60 lets sleep end by itself after a minute.
TDummy Start(const QString &program, const std::function<void()> &inChild = {})
{
    TDummy dummy;
    dummy.Process = std::make_unique<QProcess>();
    if (inChild)
        dummy.Process->setChildProcessModifier(inChild);
    dummy.Process->start(program, {QStringLiteral("60")});
    if (dummy.Process->waitForStarted(30000))
        dummy.Pid = dummy.Process->processId();
    return dummy;
}

// Polls up to 1500 times at 20 ms, about 30 seconds, for an exact, case-sensitive match of the
// image name.
bool WaitForImage(qint64 pid, const QString &name)
{
    for (int i = 0; i < 1500; ++i) {
        if (ProcessImageName(pid) == name)
            return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace

TEST(ProcessList, TheSnapshotKnowsThisProcess)
{
    const qint64 own = QCoreApplication::applicationPid();
    const TProcessEntry entry = ProcessEntry(own);
    EXPECT_EQ(entry.Pid, own);
    EXPECT_EQ(entry.Uid, qint64(::getuid()));
    EXPECT_EQ(entry.LoginSession, OwnLoginSession());
    bool seen = false;
    for (const TProcessEntry &e : ProcessSnapshot())
        seen = seen || e.Pid == own;
    EXPECT_TRUE(seen);
    EXPECT_EQ(ProcessEntry(0).Pid, 0);
    EXPECT_EQ(entry.EffectiveUid, qint64(::geteuid()));
    EXPECT_EQ(QuickBooksProcessNames(), (QStringList{QStringLiteral("QBW.EXE"), QStringLiteral("QBW32.EXE"),
                                                     QStringLiteral("TAVREL-QBD")}));
    for (const char *name : {"QBW32.exe", "qbw.EXE", "tavrel-qbd"})
        EXPECT_TRUE(IsQuickBooksImageName(QLatin1String(name))) << name;
    // The whole name has to match: a suffix, an extra letter, an empty name and a mere beginning
    // are all refused.
    for (const char *name : {"QBW32.EXE.bak", "QBWX.EXE", "", "tavrel"})
        EXPECT_FALSE(IsQuickBooksImageName(QLatin1String(name))) << name;
    EXPECT_TRUE(ProcessFullAccess(own));
    // Two processes without a login session count as sharing one, while -1 does not match even
    // itself, so plain equality is not the rule.
    EXPECT_TRUE(SameLoginSession(kNoLoginSession, kNoLoginSession));
    EXPECT_FALSE(SameLoginSession(-1, -1));
}

TEST(ProcessList, KillsOnlyThisAccountsQuickBooksOfThisSession)
{
    // Has to come before the first Start, because the dummies inherit the session held at that
    // moment.
    if (!EnterOwnLoginSession())
        GTEST_SKIP() << "needs a login session of its own (root)";
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("other")));
    const QString qbw = Dummy(dir, QStringLiteral("QBW.EXE"));
    const QString qbw32 = Dummy(dir, QStringLiteral("QBW32.EXE"));
    const QString backup = Dummy(dir, QStringLiteral("QBW.EXE.bak"));
    // The subfolder allows a second file with the same name, so these dummies differ from the
    // first by session or account alone.
    const QString otherQbw = Dummy(dir, QStringLiteral("other/QBW.EXE"));
    // QTemporaryDir creates its folder for the owner only; another account could not reach the
    // program inside it.
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ExeOther | QFile::ReadOther);
    QFile::setPermissions(dir.filePath(QStringLiteral("other")),
                          QFile::permissions(dir.filePath(QStringLiteral("other"))) | QFile::ExeOther | QFile::ReadOther);

    TDummy mine = Start(qbw);
    TDummy mine32 = Start(qbw32);
    TDummy bak = Start(backup);
    // Another login session of the same account, and (as root) another account.
    TDummy otherSession = Start(otherQbw, [] {
        QFile loginUid(QStringLiteral("/proc/self/loginuid"));
        if (loginUid.open(QIODevice::WriteOnly))
            loginUid.write(QByteArray::number(qulonglong(::getuid())));
    });
    TDummy otherAccount;
    if (::getuid() == 0)
        otherAccount = Start(otherQbw, [] {
            // The group goes first, since after setuid the process may no longer change it.
            // Exiting on failure keeps the dummy from running as this account, where it would be
            // killed and counted too.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
        });
    for (TDummy *d : {&mine, &mine32, &bak, &otherSession})
        ASSERT_NE(d->Pid, 0);
    ASSERT_TRUE(WaitForImage(mine.Pid, QStringLiteral("QBW.EXE")));
    ASSERT_TRUE(WaitForImage(mine32.Pid, QStringLiteral("QBW32.EXE")));
    ASSERT_TRUE(WaitForImage(otherSession.Pid, QStringLiteral("QBW.EXE")));
    // Proves the child really left this session; otherwise its survival below would be tested on a
    // false premise.
    ASSERT_NE(ProcessEntry(otherSession.Pid).LoginSession, OwnLoginSession());
    if (otherAccount.Pid) {
        ASSERT_TRUE(WaitForImage(otherAccount.Pid, QStringLiteral("QBW.EXE")));
    }

    // Exactly two match by name, session and account: mine, through the lower-case name, and
    // mine32.
    EXPECT_EQ(KillSessionProcesses({QStringLiteral("qbw.exe"), QStringLiteral("QBW32.EXE")}), 2);
    EXPECT_TRUE(mine.Process->waitForFinished(5000));
    EXPECT_TRUE(mine32.Process->waitForFinished(5000));
    EXPECT_TRUE(ProcessAlive(bak.Pid));
    EXPECT_TRUE(ProcessAlive(otherSession.Pid));
    if (otherAccount.Pid) {
        EXPECT_TRUE(ProcessAlive(otherAccount.Pid));
    }
    EXPECT_EQ(KillSessionProcesses(QuickBooksProcessNames()), 0);

    // Process is null for otherAccount when the test does not run as root.
    for (TDummy *d : {&bak, &otherSession, &otherAccount})
        if (d->Process) {
            d->Process->kill();
            d->Process->waitForFinished(5000);
        }
}

TEST(ProcessList, AFinishedChildCountsAsEnded)
{
    QProcess child;
    child.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(child.waitForStarted(5000));
    const qint64 pid = child.processId();
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_FALSE(ProcessAlive(pid));
    EXPECT_FALSE(ProcessAlive(0));
    EXPECT_TRUE(ProcessAlive(QCoreApplication::applicationPid()));
}
