#pragma once

// The claim's times and the seams tests move them by (see docs/CLAIM.md for why each is what it is).
//
// The write limit L: the longest a claim write may take from the read it follows until its answer;
// a slower one counts as not made. The settling time S (longer than L): how long after a write's
// answer the row is read back. The stale time T (ClaimStaleMs of posting): how long another run's
// claim holds unrenewed. Of T, the lease: a run sends a line only while its claim was made sure of
// less than T less the margin ago (by its own monotonic clock). Every call of the claim and its
// keeper is bounded well under the margin, and the keeper reads the row every few seconds.
//
// The claims' clocks: the wall clock their markers carry (UTC) and the monotonic clock every
// sighting, renewal and lease is timed by. Any thread.

#include <QDateTime>
#include <QtGlobal>

#include <functional>

qint64 ClaimWriteLimitMs();
qint64 ClaimSettleMs();
// For tests: the two times (negative values put the program's back). Refused (false, nothing
// changed) when the settling time would not be longer than the write limit.
[[nodiscard]] bool SetClaimWriteTimesForTests(qint64 writeLimitMs, qint64 settleMs);
// The longest the claim's failing reads and writes are tried again, and the first pause between
// two tries (each next one twice as long).
qint64 ClaimTriesMs();
qint64 ClaimFirstPauseMs();
// For tests: the two (negative values put the program's back).
void SetClaimTriesForTests(qint64 triesMs, qint64 firstPauseMs);

// The lease of a claim that holds unrenewed for staleMs: the margin, how often the keeper renews
// it, what is left of the stale time once the margin is taken off it (the longest a run sends after
// it last made sure of its claim; never shorter than one renewal at its slowest, which only a
// test's short stale time meets), the bound on every call of the claim and its keeper (well under
// the margin), and how often the keeper reads the row between two renewals.
qint64 ClaimMarginMs(qint64 staleMs);
qint64 ClaimRenewMs(qint64 staleMs);
qint64 ClaimLeaseMs(qint64 staleMs);
int ClaimCallTimeoutMs(qint64 staleMs);
qint64 ClaimCheckMs(qint64 staleMs);

// How long after it was sent a claim write whose answer failed may still land on its row: the stale
// time (one that lands later still is beyond the claim; docs/CLAIM.md).
qint64 ClaimLateWriteMs(qint64 staleMs);

QDateTime ClaimNowUtc();
qint64 ClaimTicks();
// For tests: the claims' wall clock runs ahead (behind, when negative) of this computer's by ms.
void SetClaimClockAheadForTests(qint64 ms);
// For tests: the claims' monotonic clock moves on by ms at once.
void AdvanceClaimTicksForTests(qint64 ms);

// The steps of a claim, for tests that force two runs to claim at once: before the fresh read,
// before the second fresh read that confirms what the first found, after it decided to write
// (before the write), after the write's answer (before the settling), before the read back; and
// the keeper's: before each read of the row it keeps (on its thread).
enum class TClaimStep { Read, ReadAgain, Write, Written, ReadBack, KeeperRead };
// For tests: called at each step (on the thread of the step); empty: none.
void SetClaimStepHookForTests(std::function<void(TClaimStep)> hook);
// The hook of the step, when one is set.
void ClaimStep(TClaimStep step);
