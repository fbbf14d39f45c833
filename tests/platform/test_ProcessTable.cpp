// What the process table says of a process noted by its id and start time: a process that ended
// but was not reaped yet is gone, as is one whose id was given to another process since.
#include "platform/uProcessTable.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

TEST(ProcessTable, AProcessIsRunningOnlyWhileItsIdNamesItAndItHasNotEnded)
{
    const qint64 own = QCoreApplication::applicationPid();
    const qint64 started = ProcessStartTicks(own);
    ASSERT_GE(started, 0);
    EXPECT_EQ(TProcessSeen::Running, SeeProcess(own, started));
    EXPECT_EQ(TProcessSeen::Gone, SeeProcess(own, started + 1)) << "its id now another process's";
    EXPECT_EQ(TProcessSeen::Gone, SeeProcess(0, started));
    EXPECT_FALSE(ProcessTableId().isEmpty()) << "the tests read their own process table";
    EXPECT_EQ(ProcessTableId(), ProcessTableId());

    // A child that ended and waits to be reaped still has its id and its start time.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    siginfo_t info = {};
    ASSERT_EQ(0, ::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT));   // ended, not reaped
    const qint64 childStart = ProcessStartTicks(child);
    EXPECT_GE(childStart, 0);
    EXPECT_EQ(TProcessSeen::Gone, SeeProcess(child, childStart)) << "ended, not reaped";
    ASSERT_EQ(child, ::waitpid(child, nullptr, 0));
    EXPECT_EQ(TProcessSeen::Gone, SeeProcess(child, childStart)) << "reaped";
}
