// The HTTP client against servers of the test's own on loopback: what it refuses before sending,
// answers it will not take in, redirects, abort, and a certificate it must not trust.

#include "SelfSignedCert.h"

#include "platform/uHttpClient.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The servers' answer to /slow has begun: the exchange asking for it is running.
std::atomic<bool> gSlowAnswering{false};

// One httplib server (plain or TLS) on a free loopback port, run on its own thread.
class TLoopbackServer
{
public:
    explicit TLoopbackServer(std::unique_ptr<httplib::Server> server) : FServer(std::move(server))
    {
        FPort = FServer->bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer->listen_after_bind(); });
        while (!FServer->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~TLoopbackServer()
    {
        FServer->stop();
        FThread.join();
    }
    httplib::Server &Server() { return *FServer; }
    QString Url(const char *scheme, const QString &path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(QLatin1String(scheme)).arg(FPort).arg(path);
    }

private:
    std::unique_ptr<httplib::Server> FServer;
    int FPort = 0;
    std::thread FThread;
};

// The zlib stream ("deflate" as HTTP means it) of a body.
std::string Deflated(const QByteArray &body)
{
    const QByteArray z = qCompress(body, 9).mid(4);   // qCompress puts the length in front
    return z.toStdString();
}

class HttpClientTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        auto server = std::make_unique<httplib::Server>();
        server->Get("/bytes", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "text/plain");
        });
        server->Get("/chunked", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink &sink) {
                if (offset >= 200000) {
                    sink.done();
                    return true;
                }
                const std::string piece(10000, 'y');
                sink.write(piece.data(), piece.size());
                return true;
            });
        });
        server->Get("/deflated", [](const httplib::Request &req, httplib::Response &res) {
            res.set_header("Content-Encoding", "deflate");
            res.set_content(Deflated(QByteArray(qsizetype(std::stoul(req.get_param_value("n"))), '\0')),
                            "application/octet-stream");
        });
        server->Get("/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content(R"({"error":"no such file"})", "application/json");
        });
        server->Get("/moved", [](const httplib::Request &req, httplib::Response &res) {
            res.set_redirect(req.get_param_value("to"));
        });
        server->Get("/slow", [](const httplib::Request &, httplib::Response &res) {
            gSlowAnswering.store(true);
            res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink &sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                sink.write("z", 1);
                return true;   // never done: only an abort ends it
            });
        });
        // A download that sends its first bytes and then nothing more, until the client goes.
        server->Get("/stalled", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/pdf", [](size_t offset, httplib::DataSink &sink) {
                if (offset == 0)
                    return sink.write("%PDF-1.4\n", 9);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return sink.is_writable();
            });
        });
        // What the server received: the method, the body, the X-Tag header and the body's length.
        const auto echo = [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(req.method + '|' + req.body + '|' + req.get_header_value("X-Tag") + '|'
                                + req.get_header_value("Content-Length"),
                            "text/plain");
        };
        server->Get("/echo", echo);
        server->Post("/echo", echo);
        server->Put("/echo", echo);
        server->Patch("/echo", echo);
        server->Delete("/echo", echo);
        Plain = new TLoopbackServer(std::move(server));
    }
    static void TearDownTestSuite()
    {
        delete Plain;
        Plain = nullptr;
    }

    static THttpResponse Get(const QString &url, qint64 maxBody = 0, bool follow = false)
    {
        THttpClient client;
        THttpRequest request;
        request.Url = url;
        request.MaxBodyBytes = maxBody;
        request.FollowRedirects = follow;
        request.TimeoutMs = 20000;
        return client.Send(request);
    }

    static inline TLoopbackServer *Plain = nullptr;
};

TEST_F(HttpClientTest, RefusalsAndCapsTable)
{
    struct TCase
    {
        const char *Name;
        QString Url;
        qint64 MaxBody;
        int Error;       // 0: taken
        qsizetype Size;  // the body handed back when taken
    };
    const TCase cases[] = {
        {"plain http to a remote host", QStringLiteral("http://192.0.2.10/v1/data"), 0, THttpResponse::kHttpRefused, 0},
        {"another scheme", QStringLiteral("ftp://127.0.0.1/x"), 0, THttpResponse::kHttpRefused, 0},
        {"no host", QStringLiteral("https:///v1"), 0, THttpResponse::kHttpRefused, 0},
        {"a body at the cap", Plain->Url("http", QStringLiteral("/bytes?n=1000")), 1000, 0, 1000},
        {"an announced body over the cap", Plain->Url("http", QStringLiteral("/bytes?n=1001")), 1000,
         THttpResponse::kHttpBodyTooLarge, 0},
        {"a chunked body over the cap", Plain->Url("http", QStringLiteral("/chunked")), 50000,
         THttpResponse::kHttpBodyTooLarge, 0},
        {"a chunked body under the cap", Plain->Url("http", QStringLiteral("/chunked")), 0, 0, 200000},
        {"a small deflated body unpacking past the cap", Plain->Url("http", QStringLiteral("/deflated?n=4000000")),
         100000, THttpResponse::kHttpBodyTooLarge, 0},
        {"a deflated body unpacking under the cap", Plain->Url("http", QStringLiteral("/deflated?n=50000")), 100000, 0,
         50000},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const THttpResponse r = Get(c.Url, c.MaxBody);
        EXPECT_EQ(r.TransportError, c.Error) << r.TransportErrorText.toStdString();
        if (c.Error == 0) {
            EXPECT_EQ(r.Status, 200);
            EXPECT_EQ(r.Body.size(), c.Size);
        } else {
            EXPECT_EQ(r.Status, 0);
            EXPECT_TRUE(r.Body.isEmpty() || c.Error == THttpResponse::kHttpBodyTooLarge);
            EXPECT_FALSE(r.TransportErrorText.isEmpty());
        }
    }
}

// A body is handed back with room past its end (a JSON reader reads a little beyond a text), however
// it arrived: with its length announced, unpacked from a smaller compressed one, or in chunks of no
// announced length, whatever size it ends at.
TEST_F(HttpClientTest, ABodyKeepsRoomPastItsEndHoweverItArrived)
{
    constexpr qsizetype kRoom = 64;
    std::vector<QString> paths = {QStringLiteral("/bytes?n=1"), QStringLiteral("/bytes?n=3000000"),
                                  QStringLiteral("/chunked")};
    // Unpacked bodies that end on every side of the sizes a growing buffer takes.
    for (const qsizetype block : {qsizetype(1) << 16, qsizetype(1) << 20, qsizetype(1) << 22})
        for (qsizetype off = -96; off <= 16; off += 8)
            paths.push_back(QStringLiteral("/deflated?n=%1").arg(block + off));
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        const THttpResponse r = Get(Plain->Url("http", path));
        ASSERT_EQ(r.TransportError, 0) << r.TransportErrorText.toStdString();
        EXPECT_GE(r.Body.capacity() - r.Body.size(), kRoom);
    }
}

// One client, one connection, requests of every kind in turn: each is sent as it asks, whatever the
// one before it was (the handle keeps its options between requests of the same kind).
TEST_F(HttpClientTest, EachRequestOnAKeptConnectionIsSentAsItAsks)
{
    struct TStep
    {
        const char *Name;
        QByteArray Verb;
        QString Path;
        QByteArray Body;
        QByteArray Tag;        // sent as X-Tag when not empty
        qint64 MaxBody;
        bool Follow;
        int Status;            // 0: refused for its size
        QByteArray Answer;     // the echo's "method|body|tag|length"; empty: not checked
    };
    const QString moved = QStringLiteral("/moved?to=")
                          + QString::fromLatin1(QUrl::toPercentEncoding(Plain->Url("http", QStringLiteral("/echo"))));
    const TStep steps[] = {
        {"a post with a header", "POST", QStringLiteral("/echo"), "first", "a", 0, false, 200, "POST|first|a|5"},
        {"a post of the same kind without it", "POST", QStringLiteral("/echo"), "second", "", 0, false, 200, "POST|second||6"},
        {"a get after posts", "GET", QStringLiteral("/echo"), "", "", 0, false, 200, "GET|||"},
        {"a get after a get", "GET", QStringLiteral("/echo"), "", "b", 0, false, 200, "GET||b|"},
        {"a post with an empty body", "POST", QStringLiteral("/echo"), "", "", 0, false, 200, "POST|||0"},
        {"a put", "PUT", QStringLiteral("/echo"), "third", "", 0, false, 200, "PUT|third||5"},
        {"a patch", "patch", QStringLiteral("/echo"), "fourth", "", 0, false, 200, "PATCH|fourth||6"},
        {"a delete", "DELETE", QStringLiteral("/echo"), "", "", 0, false, 200, ""},
        {"a head", "HEAD", QStringLiteral("/bytes?n=7"), "", "", 0, false, 200, ""},
        {"a get after a head", "GET", QStringLiteral("/bytes?n=7"), "", "", 0, false, 200, "xxxxxxx"},
        {"a get over its own cap", "GET", QStringLiteral("/bytes?n=2000"), "", "", 1000, false, 0, ""},
        {"a get under the default cap after it", "GET", QStringLiteral("/bytes?n=2000"), "", "", 0, false, 200, ""},
        {"a redirect followed (refused: to plain http)", "GET", moved, "", "", 0, true, -1, ""},
        {"a redirect handed back after it", "GET", moved, "", "", 0, false, 302, ""},
        {"a post after all of them", "POST", QStringLiteral("/echo"), "last", "", 0, false, 200, "POST|last||4"},
    };
    THttpClient client;
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.Name);
        THttpRequest request;
        request.Verb = step.Verb;
        request.Url = Plain->Url("http", step.Path);
        request.Body = step.Body;
        if (!step.Tag.isEmpty())
            request.Headers = {{"X-Tag", step.Tag}};
        request.MaxBodyBytes = step.MaxBody;
        request.FollowRedirects = step.Follow;
        request.TimeoutMs = 20000;
        const THttpResponse r = client.Send(request);
        if (step.Status == 0) {
            EXPECT_EQ(r.TransportError, THttpResponse::kHttpBodyTooLarge);
            continue;
        }
        if (step.Status < 0) {
            EXPECT_NE(r.TransportError, 0);
            EXPECT_EQ(r.Status, 0);
            continue;
        }
        EXPECT_EQ(r.TransportError, 0) << r.TransportErrorText.toStdString();
        EXPECT_EQ(r.Status, step.Status);
        if (!step.Answer.isEmpty()) {
            EXPECT_EQ(r.Body, step.Answer);
        }
        if (step.Verb == "HEAD") {
            EXPECT_TRUE(r.Body.isEmpty());
        }
        if (step.Verb == "DELETE") {
            EXPECT_TRUE(r.Body.startsWith("DELETE|")) << r.Body.toStdString();
        }
    }
}

TEST_F(HttpClientTest, RedirectsAreHandedBackOrFollowedOnlyToHttps)
{
    const QString target = Plain->Url("http", QStringLiteral("/bytes?n=3"));
    const QString moved = Plain->Url("http", QStringLiteral("/moved?to=")) + QString::fromLatin1(QUrl::toPercentEncoding(target));

    const THttpResponse kept = Get(moved);
    EXPECT_EQ(kept.Status, 302);
    EXPECT_EQ(QString::fromUtf8(kept.Header("Location")), target);

    // Even from loopback, a redirect is never followed onto plain http (it could lead anywhere in clear).
    const THttpResponse followed = Get(moved, 0, true);
    EXPECT_NE(followed.TransportError, 0);
    EXPECT_EQ(followed.Status, 0);
    EXPECT_TRUE(followed.Body.isEmpty());
}

TEST_F(HttpClientTest, AbortEndsARunningExchange)
{
    THttpClient client;
    THttpRequest request;
    request.Url = Plain->Url("http", QStringLiteral("/slow"));
    gSlowAnswering.store(false);
    std::thread aborter([&] {
        while (!gSlowAnswering.load())
            std::this_thread::yield();
        client.RequestAbort();
    });
    const THttpResponse r = client.Send(request);
    aborter.join();
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.TransportErrorText, QStringLiteral("The request was cancelled."));

    // The flag is cleared by the next exchange.
    request.Url = Plain->Url("http", QStringLiteral("/bytes?n=5"));
    EXPECT_EQ(client.Send(request).Status, 200);
}

// A download that stops moving ends at the stall limit (less than a byte a second for that long),
// with what arrived before handed to the caller, although the whole exchange may take far longer.
TEST_F(HttpClientTest, AStalledDownloadEndsAtTheStallLimit)
{
    THttpClient client;
    THttpRequest request;
    request.Url = Plain->Url("http", QStringLiteral("/stalled"));
    request.TimeoutMs = 120000;
    request.StallTimeoutMs = 1000;
    QByteArray received;
    request.OnBody = [&received](const char *data, qint64 size) {
        received.append(data, size);
        return true;
    };
    const THttpResponse r = client.Send(request);
    EXPECT_EQ(r.TransportError, 28);   // CURLE_OPERATION_TIMEDOUT
    EXPECT_TRUE(r.TransportErrorText.contains(QStringLiteral("too slow"))) << qPrintable(r.TransportErrorText);
    EXPECT_EQ(received, QByteArray("%PDF-1.4\n"));
}

// A download streams a 2xx body to the caller as it arrives and reports its progress; the body of
// any other answer stays in Body for its error text, and a sink that refuses ends the exchange.
TEST_F(HttpClientTest, ADownloadStreamsOnlyASuccessfulBody)
{
    THttpClient client;
    THttpRequest request;
    QByteArray streamed;
    qint64 total = -1;
    qint64 received = 0;
    request.AcceptCompressed = false;   // progress counts the bytes on the wire
    request.OnBody = [&streamed](const char *data, qint64 size) {
        streamed.append(data, size);
        return true;
    };
    request.OnProgress = [&](qint64 announced, qint64 now) {
        total = announced;
        received = now;
    };
    request.Url = Plain->Url("http", QStringLiteral("/bytes?n=300000"));
    THttpResponse r = client.Send(request);
    EXPECT_EQ(r.Status, 200);
    EXPECT_TRUE(r.Body.isEmpty());
    EXPECT_EQ(streamed, QByteArray(300000, 'x'));
    EXPECT_EQ(total, 300000);
    EXPECT_EQ(received, 300000);

    streamed.clear();
    request.Url = Plain->Url("http", QStringLiteral("/missing"));
    r = client.Send(request);
    EXPECT_EQ(r.Status, 404);
    EXPECT_EQ(r.Body, QByteArray(R"({"error":"no such file"})"));
    EXPECT_TRUE(streamed.isEmpty());

    request.Url = Plain->Url("http", QStringLiteral("/bytes?n=300000"));
    request.OnBody = [](const char *, qint64) { return false; };
    r = client.Send(request);
    EXPECT_EQ(r.Status, 0);
    EXPECT_FALSE(r.TransportOk());
}

TEST_F(HttpClientTest, AServerWithASelfSignedCertificateIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString cert;
    QString key;
    QString error;
    ASSERT_TRUE(MakeSelfSignedCertificate(dir.path(), cert, key, &error)) << error.toStdString();

    auto tls = std::make_unique<httplib::SSLServer>(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
    ASSERT_TRUE(tls->is_valid());
    std::atomic<int> served{0};
    tls->Get("/v1/data", [&served](const httplib::Request &, httplib::Response &res) {
        ++served;
        res.set_content("[]", "application/json");
    });
    TLoopbackServer server(std::move(tls));

    const THttpResponse r = Get(server.Url("https", QStringLiteral("/v1/data")));
    EXPECT_EQ(r.Status, 0);
    EXPECT_NE(r.TransportError, 0);
    EXPECT_TRUE(r.Body.isEmpty());
    EXPECT_EQ(served.load(), 0);   // the request never reached the handler
}

} // namespace
