// This computer's notes of its runs (posting/runs.txt): what a note says of the run it names, as
// the claim on a statement asks when it finds a claim of this installation. An earlier run counts
// as ended only where this computer can see it: this boot, this process table, its pid not running
// or now another process's; anything it cannot check is no ended run.
#include "data/uInstallation.h"

#include "ProcessTables.h"

#include "platform/uProcessTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const char *Name(TRunHere said)
{
    switch (said) {
    case TRunHere::Gone:
        return "Gone";
    case TRunHere::Alive:
        return "Alive";
    case TRunHere::Unknown:
        break;
    }
    return "Unknown";
}

QByteArray ReadRunsFile(const QString &dataDir)
{
    QFile file(QDir(dataDir).filePath(QStringLiteral("posting/runs.txt")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(RunNotes, WhatANoteSaysOfItsRun)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const TLiveProcess sleeper;
    const qint64 live = sleeper.Pid();
    ASSERT_GT(live, 0);
    const qint64 liveStart = ProcessStartTicks(live);
    ASSERT_GE(liveStart, 0);
    const qint64 gone = EndedProcessId();
    ASSERT_GT(gone, 0);
    const QString boot = ComputerBootId();
    const QString table = ProcessTableId();
    ASSERT_FALSE(boot.isEmpty());
    ASSERT_FALSE(table.isEmpty()) << "this test reads its own process table";
    const QString otherBoot = QStringLiteral("00000000-0000-4000-8000-000000000000");
    const QString otherTable = QStringLiteral("0:1");

    struct TCase
    {
        const char *What;
        QString Boot, Table;
        qint64 Pid, Start;
        TRunHere Said;
        bool BeforeARestart;   // what the card waiting for its claim says of it
    };
    const QList<TCase> cases = {
        {"this boot and table, its process ended", boot, table, gone, liveStart, TRunHere::Gone, false},
        {"this boot and table, its process running", boot, table, live, liveStart, TRunHere::Alive, false},
        {"this boot and table, its pid now another process's", boot, table, live, liveStart + 1, TRunHere::Gone, false},
        {"another boot, no process of its pid", otherBoot, table, gone, liveStart, TRunHere::Unknown, true},
        {"another boot, a process of its pid and start running", otherBoot, table, live, liveStart, TRunHere::Unknown, true},
        {"another process table, no process of its pid here", boot, otherTable, gone, liveStart, TRunHere::Unknown, false},
        {"another process table, its pid another process here", boot, otherTable, live, liveStart + 1, TRunHere::Unknown, false},
        {"an older note naming no table, no process of its pid", boot, QString(), gone, liveStart, TRunHere::Unknown, false},
        {"an older note naming no table, its pid another process", boot, QString(), live, liveStart + 1, TRunHere::Unknown, false},
    };
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("posting")));
    QFile junk(QDir(data.path()).filePath(QStringLiteral("posting/runs.txt")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly) && junk.write("a line that is no note\n\n") > 0);
    junk.close();
    for (int i = 0; i < cases.size(); ++i) {
        const TCase &c = cases.at(i);
        ASSERT_TRUE(AddRunNote(data.path(), QStringLiteral("run-case-%1").arg(i), c.Boot, c.Pid, c.Start, c.Table));
    }
    for (int i = 0; i < cases.size(); ++i) {
        const TCase &c = cases.at(i);
        EXPECT_STREQ(Name(c.Said), Name(EarlierRunHere(data.path(), QStringLiteral("run-case-%1").arg(i)))) << c.What;
        EXPECT_EQ(c.BeforeARestart, RunNotedInAnotherBoot(data.path(), QStringLiteral("run-case-%1").arg(i))) << c.What;
    }
    EXPECT_STREQ("Unknown", Name(EarlierRunHere(data.path(), QStringLiteral("run-never-noted"))));
    EXPECT_FALSE(RunNotedInAnotherBoot(data.path(), QStringLiteral("run-never-noted")));

    // What this computer cannot read is no ended run either.
    const auto systemReads = qScopeGuard([] { SetProcessTableReadsForTests({}); });
    SetProcessTableReadsForTests({.StartTicks = [](qint64) { return qint64(-1); }});
    EXPECT_STREQ("Unknown", Name(EarlierRunHere(data.path(), QStringLiteral("run-case-1"))))
        << "its process's start time unreadable";
    EXPECT_STREQ("Gone", Name(EarlierRunHere(data.path(), QStringLiteral("run-case-0")))) << "no process of its pid at all";
    SetProcessTableReadsForTests({.TableId = [] { return QString(); }});
    EXPECT_STREQ("Unknown", Name(EarlierRunHere(data.path(), QStringLiteral("run-case-0")))) << "this process table unreadable";
    SetProcessTableReadsForTests({.BootId = [] { return QString(); }});
    EXPECT_STREQ("Unknown", Name(EarlierRunHere(data.path(), QStringLiteral("run-case-0")))) << "this boot id unreadable";
}

TEST(RunNotes, ThisRunsNoteNamesItsProcessTableAndKeepsTheOlderNotes)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QByteArray older = "run-of-an-older-version " + ComputerBootId().toLatin1() + " 4242 77\n";
    ASSERT_TRUE(AddRunNote(data.path(), QStringLiteral("run-of-an-older-version"), ComputerBootId(), 4242, 77, QString()));
    QString error;
    ASSERT_TRUE(NoteRunHere(data.path(), &error)) << error.toStdString();
    const QByteArray written = ReadRunsFile(data.path());
    EXPECT_TRUE(written.startsWith(older)) << written.toStdString();
    const QByteArray own = QStringLiteral("%1 %2 %3 %4 %5\n")
                               .arg(RunId(), ComputerBootId())
                               .arg(QCoreApplication::applicationPid())
                               .arg(ProcessStartTicks(QCoreApplication::applicationPid()))
                               .arg(ProcessTableId())
                               .toLatin1();
    EXPECT_TRUE(written.endsWith(own)) << written.toStdString();
    EXPECT_STREQ("Alive", Name(EarlierRunHere(data.path(), RunId())));

    // Where this process table cannot be read no note is written: a note naming none could never be
    // checked, and this run's claims stay another run's to the next one.
    QTemporaryDir unreadable;
    SetProcessTableReadsForTests({.TableId = [] { return QString(); }});
    const auto systemReads = qScopeGuard([] { SetProcessTableReadsForTests({}); });
    EXPECT_FALSE(NoteRunHere(unreadable.path(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("process table"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(unreadable.path()).filePath(QStringLiteral("posting/runs.txt"))));
}

// The claim texts a run wrote, kept with its note: a later run takes an ended run's claim for left
// by no one only while it is the last text that run wrote on that row, or the one before (its last
// write may not have landed). Two renewals later, another row, another run or a run whose name is no
// id (it comes from the row) say nothing of it.
TEST(RunNotes, AClaimCountsAsARunsLastOnlyAsItLastWroteIt)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(NoteRunHere(data.path()));
    const QString row = QStringLiteral("TASKS/17");
    const QString other = QStringLiteral("TASKS/18");
    for (const char *text : {"claim at 10:00:00", "claim at 10:00:10"})
        ASSERT_TRUE(NoteRunClaimWrite(row, QString::fromLatin1(text)));
    ASSERT_TRUE(NoteRunClaimWrite(other, QStringLiteral("claim ahead at 10:00:12")));
    ASSERT_TRUE(NoteRunClaimWrite(row, QStringLiteral("claim at 10:00:20")));
    ASSERT_TRUE(AddRunClaimNote(data.path(), QStringLiteral("../forged-run"), row, QStringLiteral("claim at 10:00:20")));

    struct TCase
    {
        const char *What;
        QString Run, Key, Text;
        bool Last;
    };
    const QList<TCase> cases = {
        {"the last text written", RunId(), row, QStringLiteral("claim at 10:00:20"), true},
        {"blanks around it", RunId(), row, QStringLiteral("  claim at 10:00:20\n"), true},
        {"the one before, while the last write may not have landed", RunId(), row, QStringLiteral("claim at 10:00:10"), true},
        {"renewed twice since", RunId(), row, QStringLiteral("claim at 10:00:00"), false},
        {"never written", RunId(), row, QStringLiteral("claim at 10:00:30"), false},
        {"another row's last text", RunId(), row, QStringLiteral("claim ahead at 10:00:12"), false},
        {"the other row's own", RunId(), other, QStringLiteral("claim ahead at 10:00:12"), true},
        {"a row it never wrote on", RunId(), QStringLiteral("TASKS/19"), QStringLiteral("claim at 10:00:20"), false},
        {"a run with no claim notes", QStringLiteral("run-never-noted"), row, QStringLiteral("claim at 10:00:20"), false},
        {"a run's name that is a path", QStringLiteral("../forged-run"), row, QStringLiteral("claim at 10:00:20"), false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(c.Last, RunLastWroteClaim(data.path(), c.Run, c.Key, c.Text)) << c.What;
}

// The claim notes of runs whose notes were dropped go with them.
TEST(RunNotes, TheClaimNotesOfRunsNoLongerNotedAreRemoved)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(AddRunNote(data.path(), QStringLiteral("run-still-noted"), ComputerBootId(), 4242, 77, ProcessTableId()));
    for (const char *run : {"run-still-noted", "run-long-gone"})
        ASSERT_TRUE(AddRunClaimNote(data.path(), QString::fromLatin1(run), QStringLiteral("TASKS/17"), QStringLiteral("claim")));
    ASSERT_TRUE(NoteRunHere(data.path()));
    EXPECT_TRUE(QFile::exists(QDir(data.path()).filePath(QStringLiteral("posting/runs/run-still-noted.txt"))));
    EXPECT_FALSE(QFile::exists(QDir(data.path()).filePath(QStringLiteral("posting/runs/run-long-gone.txt"))));
    EXPECT_TRUE(RunLastWroteClaim(data.path(), QStringLiteral("run-still-noted"), QStringLiteral("TASKS/17"), QStringLiteral("claim")));
}

// A run in a container on this computer: one data folder, one boot, another process table. Neither
// side takes the other's live run for ended, though its pid names no process (or another one) here.
TEST(RunNotes, ARunInAnotherProcessTableIsNeverTakenForEnded)
{
    const QStringList launcher = OwnProcessTableLauncher();
    if (launcher.isEmpty())
        GTEST_SKIP() << "this system does not let the tests make a process table of their own (unshare needs root)";
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(NoteRunHere(data.path()));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVREL_RUNS_DATA"), data.path());
    env.insert(QStringLiteral("TAVREL_RUNS_JUDGE"), RunId());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(launcher.first(), launcher.mid(1) + QStringList{QCoreApplication::applicationFilePath(),
                                                                QStringLiteral("--gtest_filter=RunNotesChild.NotesItsRunAndJudgesTheParents")});
    const auto end = qScopeGuard([&child] {
        child.kill();
        child.waitForFinished();
    });
    ASSERT_TRUE(child.waitForStarted());
    // The child says what it judged of this run and its own run id, then waits for its stdin to close.
    QByteArray said;
    while (!said.contains("child-run: ") || !said.endsWith('\n')) {
        ASSERT_TRUE(child.waitForReadyRead(30000)) << said.toStdString();
        said += child.readAll();
    }
    const QList<QByteArray> lines = said.split('\n');
    QString judged, childRun;
    for (const QByteArray &line : lines) {
        if (line.startsWith("judged: "))
            judged = QString::fromLatin1(line.mid(8)).trimmed();
        if (line.startsWith("child-run: "))
            childRun = QString::fromLatin1(line.mid(11)).trimmed();
    }
    EXPECT_EQ(QStringLiteral("Unknown"), judged) << "the container's run on this run, whose pid it cannot see";
    ASSERT_FALSE(childRun.isEmpty()) << said.toStdString();
    ASSERT_NE(RunId(), childRun);
    EXPECT_TRUE(ReadRunsFile(data.path()).contains(childRun.toLatin1())) << "the child noted its run";
    EXPECT_STREQ("Unknown", Name(EarlierRunHere(data.path(), childRun))) << "this run on the container's, whose pid names another process here";
    child.closeWriteChannel();
    EXPECT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(0, child.exitCode());
}

// Run by the test above inside a process table of its own.
TEST(RunNotesChild, NotesItsRunAndJudgesTheParents)
{
    const QString dataDir = qEnvironmentVariable("TAVREL_RUNS_DATA");
    if (dataDir.isEmpty())
        GTEST_SKIP() << "run by RunNotes.ARunInAnotherProcessTableIsNeverTakenForEnded";
    ASSERT_TRUE(NoteRunHere(dataDir));
    std::printf("judged: %s\nchild-run: %s\n", Name(EarlierRunHere(dataDir, qEnvironmentVariable("TAVREL_RUNS_JUDGE"))),
                qPrintable(RunId()));
    std::fflush(stdout);
    // Alive until the parent has judged this run.
    char ignored[16];
    while (std::fread(ignored, 1, sizeof ignored, stdin) > 0) {
    }
}
