// The updater's own client against tavrel-cloud (and a TLS server of its own): a refused key is not
// asked twice and stops all posting, a failure is tried once more 4 s later on the program clock, an
// answer that is no JSON is a failure, and a certificate failure turns TLS 1.2 only on.
#include "SelfSignedCert.h"
#include "UpdateCloud.h"

#include "release/uUpdateProtocol.h"

#include "platform/uClock.h"

#include <QProcess>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Each test calls the client functions with one shared connection, then compares what they return
// with what the server counted. The connection carries state between calls: a refused key or a
// certificate failure is recorded in it, and later calls with the same connection depend on that.
// Its two callbacks append to lists, so a test can check progress lines by position, and the test
// clock reports how long the client slept.
class UpdateService : public UpdateCloudSuite
{
protected:
    void SetUp() override
    {
        // The base set-up has to run before the cloud is used. A fatal assertion inside it ends
        // only that function, so without the check below this one would go on with a server that
        // may not be there.
        UpdateCloudSuite::SetUp();
        if (HasFatalFailure())
            return;
        Connection.BaseUrl = Cloud()->Process->baseUrl();
        Connection.ApiKey = QString::fromLatin1(TUpdateCloud::kKey);
        Connection.OwnVersion = QStringLiteral("2.26.12.100");
        Connection.KeyFile = QStringLiteral("/srv/tavrel/tavrel.ini");
        Connection.Say = [this](const QString &line) { Said << line; };
        Connection.Step = [this](const QString &step) { Steps << step; };
    }

    // The script's count says how many requests to the path get the scripted answer; later ones
    // get the server's ordinary answer.
    void Script(const QJsonObject &script) { Cloud()->Control("/__test/script", script); }

    TUpdateConnection Connection;
    QStringList Said;
    QStringList Steps;   // the progress steps, as "Still working" names them
    TTestClockScope Clock;
};

TEST_F(UpdateService, ARefusedKeyIsNotAskedAgainAndNothingIsPostedAfterIt)
{
    // Two refusals are scripted although one request is expected. A second try would be refused
    // too, so only the request count can show that the client stopped by itself.
    Script({{"path", "/v1/update/check"}, {"count", 2}, {"status", 403}, {"body", R"({"error":"key revoked"})"}});
    TReleaseAnswer answer;
    QString error;
    EXPECT_FALSE(FetchRelease(Connection, QStringLiteral("2.26.12.100"), answer, &error));
    EXPECT_EQ(error, QStringLiteral("the Tavrel server did not accept the firm key in /srv/tavrel/tavrel.ini "
                                    "(HTTP 403, key revoked)"));
    EXPECT_TRUE(Connection.KeyRefused);
    EXPECT_EQ(Cloud()->Requests(QStringLiteral("/v1/update/check")), 1);
    EXPECT_EQ(Clock.Clock().SleptMs(), 0);

    // Both calls reuse the connection whose KeyRefused is now set, and must return without sending
    // a request.
    PostUpdateReport(Connection, QStringLiteral("2.26.12.100"), QStringLiteral("2.27.0.1"), QStringLiteral("ann"),
                     QStringLiteral("1"), QStringLiteral("pc"));
    PostUpdateLogRow(Connection, QStringLiteral("INFO"), QStringLiteral("updated"), QString(), QStringLiteral("pc"),
                     QStringLiteral("ann"));
    EXPECT_EQ(Cloud()->Requests(QStringLiteral("/v1/update/report")), 0);
    EXPECT_EQ(Cloud()->Requests(QStringLiteral("/v1/log")), 0);
}

TEST_F(UpdateService, AFailureIsTriedOnceMoreFourSecondsLater)
{
    Cloud()->Publish(QStringLiteral("2.27.0.1"));
    // Only the first request fails. The second reaches the release published above, so the fetch
    // succeeds.
    Script({{"path", "/v1/update/check"}, {"count", 1}, {"status", 500}, {"body", R"({"error":"store busy"})"}});
    TReleaseAnswer answer;
    QString error;
    ASSERT_TRUE(FetchRelease(Connection, QStringLiteral("2.26.12.100"), answer, &error)) << error.toStdString();
    EXPECT_TRUE(answer.Release.Available);
    EXPECT_EQ(answer.Release.Version, QStringLiteral("2.27.0.1"));
    // A SHA-256 is 32 bytes, which makes 64 hex digits.
    EXPECT_EQ(answer.Release.Sha256.size(), 64);
    EXPECT_FALSE(answer.Signature.isEmpty());
    EXPECT_EQ(Clock.Clock().SleptMs(), 4000);
    EXPECT_EQ(Cloud()->Requests(QStringLiteral("/v1/update/check")), 2);
    ASSERT_EQ(Said.size(), 3);
    EXPECT_TRUE(Said.at(1).startsWith(QStringLiteral("No answer (the Tavrel update service answered HTTP 500, store busy)")));
    EXPECT_TRUE(Said.at(2).endsWith(QStringLiteral(", second try")));
    // The step is reported once per request with the same text, hence two equal entries.
    EXPECT_EQ(Steps, QStringList(2, QStringLiteral("asking the Tavrel server for the newest version")));

    // The report of a run whose key was taken arrives with the run's values.
    PostUpdateReport(Connection, QStringLiteral("2.26.12.100"), QStringLiteral("2.27.0.1"), QStringLiteral("ann"),
                     QStringLiteral("3"), QStringLiteral("pc-7"));
    const QJsonArray reports = Cloud()->Reports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0).toObject().value("workstation").toString(), QStringLiteral("3"));
}

TEST_F(UpdateService, TheLogRowCarriesItsMembersInTheServerLogsOrder)
{
    PostUpdateLogRow(Connection, QStringLiteral("WARN"), QStringLiteral("Update failed: \"disk\" full"),
                     QStringLiteral("from 2.26.12.100"), QStringLiteral("pc-7"), QStringLiteral("ann"));
    const QJsonArray logged = Cloud()->Logged(QStringLiteral("/v1/log"));
    ASSERT_EQ(logged.size(), 1);
    // The body is compared as raw text because a parsed QJsonObject sorts its keys and would lose
    // the order under test.
    EXPECT_EQ(logged.at(0).toObject().value("body").toString(),
              QStringLiteral(R"({"app":"TAVREL","version":"2.26.12.100","level":"WARN","category":"UPDATE",)"
                             R"("msg":"Update failed: \"disk\" full","details":"from 2.26.12.100","machine":"pc-7",)"
                             R"("username":"ann"})"));
}

TEST_F(UpdateService, AnAnswerThatIsNoJsonIsAFailure)
{
    // Only one bad answer is scripted, so a second request would have succeeded. The failed fetch
    // and the count of 1 show that this failure is not retried.
    Script({{"path", "/v1/update/check"}, {"count", 1}, {"status", 200}, {"body", "<html>\r\nmaintenance</html>"}});
    TReleaseAnswer answer;
    QString error;
    EXPECT_FALSE(FetchRelease(Connection, QStringLiteral("2.26.12.100"), answer, &error));
    // The carriage return and the line feed each become a space, which gives the two spaces in the
    // message.
    EXPECT_EQ(error, QStringLiteral("the Tavrel update service sent an answer that is not JSON (<html>  maintenance</html>)"));
    EXPECT_EQ(Cloud()->Requests(QStringLiteral("/v1/update/check")), 1);
}

TEST_F(UpdateService, ACertificateFailureTurnsTls12OnForTheRestOfTheRun)
{
    QTemporaryDir dir;
    QString cert;
    QString key;
    QString certError;
    ASSERT_TRUE(MakeSelfSignedCertificate(dir.path(), cert, key, &certError)) << certError.toStdString();
    httplib::SSLServer tls(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
    ASSERT_TRUE(tls.is_valid());
    // Atomic because the handler runs on a server thread while the test reads the count.
    std::atomic<int> served{0};
    tls.Get("/v1/update/check", [&served](const httplib::Request &, httplib::Response &res) {
        ++served;
        res.set_content("{}", "application/json");
    });
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread thread([&tls] { tls.listen_after_bind(); });
    // The fetch starts only once the server runs, so that the failure comes from the certificate
    // and not from a server that is not ready.
    while (!tls.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    Connection.BaseUrl = QStringLiteral("https://127.0.0.1:%1").arg(port);
    TReleaseAnswer answer;
    QString error;
    EXPECT_FALSE(FetchRelease(Connection, QStringLiteral("2.26.12.100"), answer, &error));
    // The server is stopped and its thread joined before the checks, because a fatal assertion
    // returns at once and destroying a joinable thread ends the whole test program.
    tls.stop();
    thread.join();
    EXPECT_TRUE(Connection.Tls12Only);
    // No request got past the handshake, neither at first nor with TLS 1.2.
    EXPECT_EQ(served.load(), 0);
    EXPECT_TRUE(error.contains(QStringLiteral("a secure (HTTPS) connection to 127.0.0.1:%1 could not be made").arg(port)))
        << error.toStdString();
    ASSERT_GE(Said.size(), 2);
    EXPECT_TRUE(Said.at(1).endsWith(QStringLiteral("; trying again in 4 seconds, with TLS 1.2"))) << Said.at(1).toStdString();
}

} // namespace
