#pragma once

// Kills at random moments, again and again: a send runs in a child process that is killed at a
// moment drawn at random (SIGKILL), and the next child resumes it, until a child ends by itself,
// 20 kills or 120 s. Each test draws its moments and waits for them (a file, a count in a stand-in).

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <random>

// After one child's run (waited: since it started): true when it ended by itself, its send done;
// false when it was killed. A child that ran a minute without reaching its moment is a failure.
inline bool EndedByItself(const QProcess &child, const QElapsedTimer &waited)
{
    const bool tooLong = waited.elapsed() >= 60000;
    [&] { ASSERT_FALSE(tooLong) << "the child went on too long"; }();
    if (child.exitStatus() != QProcess::NormalExit)
        return false;
    EXPECT_EQ(0, child.exitCode()) << "the child's send failed";
    return true;
}

// oneRun(random) starts one child, waits for the moment it drew and kills it there; it answers
// whether the child ended by itself (EndedByItself). Gives the number of kills, at least one; a
// fatal failure inside oneRun ends the loop.
inline int KillAtRandomMoments(const std::function<bool(std::mt19937 &)> &oneRun)
{
    const unsigned seed = std::random_device()();
    SCOPED_TRACE(testing::Message() << "random seed " << seed);
    std::mt19937 random(seed);
    QElapsedTimer total;
    total.start();
    int kills = 0;
    while (kills < 20 && total.elapsed() < 120000) {
        const bool ended = oneRun(random);
        if (testing::Test::HasFatalFailure() || ended)
            break;
        ++kills;
    }
    EXPECT_GT(kills, 0) << "the send was never killed";
    return kills;
}
