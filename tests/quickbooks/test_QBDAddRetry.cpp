// The QuickBooks Desktop add retry: the error-code test, and the retry matrix against the Desktop
// stand-in with a real kit deposit (699, 699, ok; 699 then 511; 822 with reconnect; retries off).
#include "test_QBDFixture.h"

#include "quickbooks/uQBDAddRetry.h"

#include <QFile>
#include <QTemporaryDir>

// Blanks before the number are skipped, but the number must come first, be complete and be
// followed by a colon. So "6990:" does not count as 699, nor does a 699 further inside the text.
TEST(QBDAddRetry, ErrorCodeIsTheNumberBeforeTheColon)
{
    struct Case
    {
        const char *text;
        const char *code;
        bool expected;
    };
    const Case cases[] = {
        {"699: An unexpected error", "699", true},
        {"   699: leading blanks", "699", true},
        {"6990: another error", "699", false},
        {"699 without colon", "699", false},
        {"error 699: not at the start", "699", false},
        {"822: closed", "822", true},
        {"", "699", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, IsQBDErrorCode(QString::fromLatin1(c.text), QString::fromLatin1(c.code)))
            << c.text;
}

TEST(QBDAddRetry, PolicyComesFromThePostingSection)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("tavrel.ini"));
    EXPECT_TRUE(ReadQBDRetryPolicy(ini).Retry822);   // no file: the defaults
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Posting]\nRetry822=0\nRetry699=1\n");
    // Closing writes out the buffered text; before that, the policy reader could find the file
    // empty and answer with the defaults.
    f.close();
    // The file sets only the two switches, so the three waits have to come from the defaults. A
    // key left out of the section does not turn into 0.
    const TQBDRetryPolicy p = ReadQBDRetryPolicy(ini);
    EXPECT_FALSE(p.Retry822);
    EXPECT_TRUE(p.Retry699);
    EXPECT_EQ(1500, p.Delay822Ms);
    EXPECT_EQ(3000, p.Delay699FirstMs);
    EXPECT_EQ(10000, p.Delay699SecondMs);
}

namespace {

struct TLogLine
{
    QString Level, Message, Details;
};

// One deposit line sent through the retry as posting binds it.
class QBDRetryTest : public QBDTest
{
protected:
    void SetUp() override
    {
        QBDTest::SetUp();
        AddSmallCompany();
        Deposit.SetQBConnectionString(kTavrelApp);
        Deposit.SetDepositToAccountName(QStringLiteral("Checking"));
        Deposit.SetTransactionDate(QStringLiteral("2024-03-05"));
        Deposit.SetDepositLineCount(1);
        Deposit.SetDepositLineAccountName(0, QStringLiteral("Sales"));
        Deposit.SetDepositLineAmount(0, QStringLiteral("100.00"));
        Deposit.SetDepositLineMemo(0, QStringLiteral("Client payment (03/05/2024)"));
        RequestId = QStringLiteral("00000000420000100002");

        Steps.Add = [this] {
            ++Adds;
            // Each try carries the same request id. That is how QuickBooks recognises a resend of
            // a line it already took and answers 511 instead of posting it twice.
            Deposit.SetQBRequestId(RequestId);
            Deposit.Add();
        };
        Steps.Reconnect = [this] {
            ++Reconnects;
            // Closing is enough to reconnect, since the next Add opens a connection by itself.
            Deposit.CloseQBConnection();
        };
        // The policy is copied when the retry asks for it, so a test can still change Policy after
        // SetUp.
        Steps.PolicySource = [this](TQBDRetryPolicy &p) { p = Policy; };
        Steps.Log = [this](const QString &l, const QString &m, const QString &d) {
            Log.append({l, m, d});
        };
        Steps.Notice = [this](const QString &t) { Notices.append(t); };
        Steps.Detail = [] { return QStringLiteral("; qbsdklog: detail"); };
        // The waits are only recorded. Really sleeping 3000 and then 10000 ms would cost the first
        // 699 test 13 seconds.
        Steps.Sleep = [this](int ms) { Waits.append(ms); };
    }

    // The error the retry let through; empty when it succeeded.
    QString Run()
    {
        // Only the deposit's own error is caught. An exception thrown by one of the steps that got
        // out of the retry would not be turned into text here and would fail the test.
        try {
            RunQBDAddWithRetry(Steps);
            return {};
        } catch (const EiqbDeposit &e) {
            return e.Message();
        }
    }

    TiqbDeposit Deposit;
    QString RequestId;
    TQBDRetryPolicy Policy = DefaultQBDRetryPolicy();
    TQBDRetrySteps Steps;
    int Adds = 0;
    int Reconnects = 0;
    QList<TLogLine> Log;
    QStringList Notices;
    QList<int> Waits;
};

} // namespace

// Two scripted 699 answers use up both retries and the third add goes through. The user gets one
// notice although there are two waits.
TEST_F(QBDRetryTest, UnexpectedErrorTwiceThenTheLineGoesIn)
{
    Qbd.FailNextAdds(699, 2);
    EXPECT_EQ(QString(), Run());
    EXPECT_EQ(3, Adds);
    EXPECT_EQ(2, Reconnects);
    EXPECT_EQ((QList<int>{3000, 10000}), Waits);
    EXPECT_EQ(1, Notices.size());
    ASSERT_EQ(3, Log.size());
    EXPECT_EQ(QStringLiteral("WARN"), Log[0].Level);
    EXPECT_TRUE(Log[0].Message.endsWith(QLatin1String("try 1 of 2")));
    EXPECT_TRUE(Log[0].Details.startsWith(QLatin1String("699: ")));
    EXPECT_TRUE(Log[0].Details.endsWith(QLatin1String("; qbsdklog: detail")));
    EXPECT_TRUE(Log[1].Message.endsWith(QLatin1String("try 2 of 2")));
    EXPECT_EQ(QStringLiteral("INFO"), Log[2].Level);
    // "try 2" counts the retries, not the adds: it is the third add that succeeded.
    EXPECT_EQ(QStringLiteral("the line went into QuickBooks on try 2 after the unexpected error (699)"),
              Log[2].Message);
    EXPECT_EQ(1, CountOf(qtDepositSearch));
}

TEST_F(QBDRetryTest, UnexpectedErrorAfterTheLineWentInEndsWith511)
{
    // QuickBooks took the deposit but answered 699; the resend with the same id is refused.
    Qbd.FailNextAdds(699, 1, /*stored*/ true);
    // The first add is stored but answered with 699, so the second one, with the same id, gets
    // 511. The 511 reaches the caller, the log keeps both errors, and the single deposit counted
    // at the end shows that nothing was doubled.
    const QString error = Run();
    EXPECT_TRUE(error.startsWith(QLatin1String("511: "))) << qPrintable(error);
    EXPECT_EQ(2, Adds);
    ASSERT_EQ(2, Log.size());
    EXPECT_TRUE(Log[1].Message.startsWith(QLatin1String("QuickBooks says it already has this line (511)")));
    EXPECT_TRUE(Log[1].Details.contains(QLatin1String(" / 511: ")));
    EXPECT_EQ(1, CountOf(qtDepositSearch));
}

// The closed connection has its own short path: one retry after 1500 ms, one log line, no notice
// to the user and no INFO line on success.
TEST_F(QBDRetryTest, ClosedConnectionIsRetriedOnceOnANewConnection)
{
    Qbd.FailNextAdds(822);
    EXPECT_EQ(QString(), Run());
    EXPECT_EQ(2, Adds);
    EXPECT_EQ(1, Reconnects);
    EXPECT_EQ(QList<int>{1500}, Waits);
    ASSERT_EQ(1, Log.size());
    EXPECT_TRUE(Log[0].Message.startsWith(QLatin1String("QuickBooks closed the connection (822)")));
    // Like the 699 lines, the line carries QuickBooks' own SDK log after the error.
    EXPECT_TRUE(Log[0].Details.startsWith(QLatin1String("822: "))) << qPrintable(Log[0].Details);
    EXPECT_TRUE(Log[0].Details.endsWith(QLatin1String("; qbsdklog: detail"))) << qPrintable(Log[0].Details);
    EXPECT_TRUE(Notices.isEmpty());
    EXPECT_EQ(1, CountOf(qtDepositSearch));
}

TEST_F(QBDRetryTest, WithoutTheReconnectTheDeadConnectionFailsAgain)
{
    // The reconnect is what makes the second try work: QuickBooks dropped the session.
    Steps.Reconnect = [] {};
    // Only one failure is scripted. The second 822 comes from the connection that was left dead,
    // and with its single retry spent the error goes to the caller.
    Qbd.FailNextAdds(822);
    EXPECT_TRUE(Run().startsWith(QLatin1String("822: ")));
    EXPECT_EQ(2, Adds);
    EXPECT_EQ(0, CountOf(qtDepositSearch));
}

TEST_F(QBDRetryTest, SwitchedOffRetriesRaiseAtOnce)
{
    struct Case
    {
        int code;
        bool retry822, retry699;
    };
    // In each row the other switch stays on, which shows that each one governs its own code only.
    const Case cases[] = {{822, false, true}, {699, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        Deposit.CloseQBConnection();   // a failed 822 left the connection dead
        Adds = 0;
        Log.clear();
        Policy.Retry822 = c.retry822;
        Policy.Retry699 = c.retry699;
        Qbd.FailNextAdds(c.code);
        EXPECT_TRUE(Run().startsWith(QString::number(c.code) + QStringLiteral(": ")));
        EXPECT_EQ(1, Adds);
        EXPECT_TRUE(Log.isEmpty());
    }
    EXPECT_EQ(0, CountOf(qtDepositSearch));
}

TEST_F(QBDRetryTest, OtherErrorsAndFailingStepsAreHandled)
{
    // Another error after a 699 ends the retry at once, with no INFO line.
    Qbd.FailNextAdds(699);
    // The first add meets the scripted 699 before the unknown account matters; the resend then
    // fails with 3140, which is not retried.
    Deposit.SetDepositToAccountName(QStringLiteral("Nope"));
    // Failing caller steps never hide the outcome; a failing policy source means the defaults.
    Steps.Log = [](const QString &, const QString &, const QString &) { throw std::runtime_error("log"); };
    Steps.Notice = [](const QString &) { throw std::runtime_error("notice"); };
    Steps.Detail = []() -> QString { throw std::runtime_error("detail"); };
    // The source changes the policy and then throws. The 699 is still retried after 3000 ms, so
    // the half-filled policy is dropped and not used.
    Steps.PolicySource = [](TQBDRetryPolicy &p) {
        p.Retry699 = false;
        throw std::runtime_error("ini");
    };
    EXPECT_TRUE(Run().startsWith(QLatin1String("3140: ")));
    EXPECT_EQ(2, Adds);
    EXPECT_EQ(QList<int>{3000}, Waits);
}
