// A claim written ahead of its statement's turn that has aged by then: nothing renewed it while the
// statements before it were reviewed and posted, so once it is older than a renewal it is written
// anew as its statement's review opens instead of being taken. The whole send loop against
// tavrel-cloud and tavrel-qbd, the reviews answered by their hook.
#include "SendLoopFixture.h"

#include "data/claim/uClaimTimes.h"
#include "data/uInstallation.h"

#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace sendloop;

namespace {

// The keeper renews every 2 s.
class ClaimAheadAged : public SendLoopClaimTest
{
protected:
    ClaimAheadAged() { Stale = 10000; }
};

// Three statements: while the first one's claim settles, the claims of the second and the third are
// written ahead. The second's review takes longer than a renewal from the third's claim written
// ahead, so by the third's turn that claim is older than the keeper would have let it stand: the
// third review opens on a claim written anew (one write more on the GUI thread), while the second,
// reviewed at once, opens on its claim written ahead. Each statement posts once, with no card.
TEST_F(ClaimAheadAged, AClaimWrittenAheadOlderThanARenewalIsWrittenAnewAsItsReviewOpens)
{
    QueueStatements({"U-41", "U-42", "U-43"});
    std::mutex lock;
    int writes = 0;
    QList<qint64> writtenAt;   // ClaimTicks of each write's answer on the GUI thread
    const Qt::HANDLE gui = QThread::currentThreadId();
    SetClaimStepHookForTests([&](TClaimStep step) {
        if (QThread::currentThreadId() != gui)
            return;
        std::lock_guard guard(lock);
        writes += step == TClaimStep::Write ? 1 : 0;
        if (step == TClaimStep::Written)
            writtenAt << ClaimTicks();
    });
    QList<int> writesAtReview;
    for (const char *uid : {"U-41", "U-42", "U-43"})
        OnReview[QString::fromLatin1(uid)] = [&] {
            writesAtReview << writes;
            Lines(kCrashLines);
            Window->Posting.Statement.Account = QStringLiteral("Checking");
        };
    OnReview[QStringLiteral("U-42")] = [&, review = OnReview[QStringLiteral("U-42")]] {
        review();
        ASSERT_EQ(3, writtenAt.size()) << "the second and the third claimed ahead";
        // The user reads until the third statement's claim written ahead is older than a renewal.
        QElapsedTimer waited;
        waited.start();
        while (ClaimTicks() - writtenAt.last() <= ClaimRenewMs(Stale) && waited.elapsed() < 15000)
            QThread::msleep(20);
    };
    bQuickbooksClick(Window->Posting);
    SetClaimStepHookForTests({});
    EXPECT_TRUE(Titles.isEmpty()) << Titles.join(" / ").toStdString();
    EXPECT_EQ(QList<int>({1, 3, 4}), writesAtReview) << "the third review opens on a claim written anew";
    EXPECT_EQ(3 * kCrashLines.size(), Qbd.Transactions().size());
    for (const char *uid : {"U-41", "U-42", "U-43"}) {
        SCOPED_TRACE(uid);
        const QString log = TaskRow(QString::fromLatin1(uid)).value("TRANSACTIONS_LOG").toString();
        EXPECT_TRUE(Done(TaskRow(QString::fromLatin1(uid))));
        const TGuardMarker marker = ParsePostingMarker(log);
        EXPECT_TRUE(marker.Valid && marker.Done && marker.Run == RunId()) << log.toStdString();
    }
}

} // namespace
