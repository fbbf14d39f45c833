// QuickBooks Desktop's one-time approval of an integrated application, played by tavrel-qbd with
// --require-approval: the first session to a company file waits for "always" or "no", the answer
// is kept per file, "no" then refuses with 611; and a hung QuickBooks answers once it is back.
#include "test_QBDFixture.h"

#include <QElapsedTimer>
#include <QThread>

#include <future>

namespace {

// Opens a session in the background (the kit waits for QuickBooks); answers the error code, 0 on success.
std::future<int> OpenInBackground(const QString &app)
{
    return std::async(std::launch::async, [app] {
        TiqbCompany company;
        company.SetQBConnectionString(QStringLiteral("ApplicationName=\"%1\"").arg(app));
        try {
            company.OpenQBConnection();
            company.CloseQBConnection();
            return 0;
        } catch (const EiqbError &e) {
            return e.Code();
        }
    });
}

// Waits up to 10 s until the stand-in names the application that waits for approval.
bool WaitsForApproval(QBDStandin &qbd, const QString &app)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        if (qbd.Describe().value(QStringLiteral("approval_pending")).toString() == app)
            return true;
        QThread::msleep(20);
    }
    return false;
}

TEST(QBDApproval, FirstSessionWaitsForTheAnswerKeptPerFile)
{
    QBDStandin qbd({QStringLiteral("--require-approval")});
    ASSERT_TRUE(qbd.Start()) << qPrintable(qbd.Error());
    EXPECT_EQ(409, qbd.Control(QStringLiteral("approval"), {{"answer", "always"}}));   // nothing waits yet

    std::future<int> first = OpenInBackground(QStringLiteral("Tavrel"));
    ASSERT_TRUE(WaitsForApproval(qbd, QStringLiteral("Tavrel")));
    EXPECT_EQ(std::future_status::timeout, first.wait_for(std::chrono::milliseconds(200)));
    EXPECT_EQ(409, qbd.Control(QStringLiteral("approval"), {{"answer", "maybe"}}));
    ASSERT_EQ(200, qbd.Control(QStringLiteral("approval"), {{"answer", "always"}}));
    EXPECT_EQ(0, first.get());
    // Approved once: the next session goes straight through.
    EXPECT_EQ(0, OpenInBackground(QStringLiteral("Tavrel")).get());

    // Another application answered "no" is refused from then on.
    std::future<int> other = OpenInBackground(QStringLiteral("Other App"));
    ASSERT_TRUE(WaitsForApproval(qbd, QStringLiteral("Other App")));
    ASSERT_EQ(200, qbd.Control(QStringLiteral("approval"), {{"answer", "no"}}));
    EXPECT_EQ(611, other.get());
    EXPECT_EQ(611, OpenInBackground(QStringLiteral("Other App")).get());

    // The approval belongs to the file: with another file open, Tavrel is asked again.
    ASSERT_EQ(200, qbd.Control(QStringLiteral("state"), {{"open_file", qbd.DataDir() + QStringLiteral("/Other.qbw")}}));
    std::future<int> again = OpenInBackground(QStringLiteral("Tavrel"));
    ASSERT_TRUE(WaitsForApproval(qbd, QStringLiteral("Tavrel")));
    ASSERT_EQ(200, qbd.Control(QStringLiteral("approval"), {{"answer", "always"}}));
    EXPECT_EQ(0, again.get());
}

TEST(QBDApproval, AHungQuickBooksAnswersWhenItIsBack)
{
    QBDStandin qbd;
    ASSERT_TRUE(qbd.Start()) << qPrintable(qbd.Error());
    ASSERT_EQ(200, qbd.Control(QStringLiteral("hang"), {{"ms", 600}}));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(0, OpenInBackground(QStringLiteral("Tavrel")).get());
    EXPECT_GE(t.elapsed(), 500);
}

} // namespace
