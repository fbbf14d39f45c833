#include "StandinServer.h"

#include <sys/socket.h>

#include "RequestLog.h"
#include "StandinJson.h"
#include "TestScripts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace standin {

namespace {

// Per request, on the worker thread that serves it: when it began, whether it is logged already,
// and the scripted pass-through answer whose touches the real answer still needs.
struct RequestState
{
    QElapsedTimer timer;
    bool started = false;
    bool logged = false;
    bool scripted = false;
    std::optional<ScriptedAnswer> passThrough;
};
thread_local RequestState t_request;

bool isTestControlPath(const std::string &path)
{
    return path.rfind("/__test/", 0) == 0;
}

QString urlHost(const QString &host)
{
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

} // namespace

// ---- Options ------------------------------------------------------------------------------------

bool Options::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1"))
        return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts.first() != QLatin1String("127"))
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n < 0 || n > 255)
            return false;
    }
    return true;
}

bool Options::parse(const QStringList &args, Options *out, QString *error)
{
    Options o;
    o.program = out->program;
    bool havePort = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        auto value = [&](QString *into) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            *into = args.at(++i);
            return true;
        };
        if (arg == QLatin1String("--host")) {
            if (!value(&o.host))
                return false;
        } else if (arg == QLatin1String("--port")) {
            QString text;
            if (!value(&text))
                return false;
            bool ok = false;
            o.port = text.toInt(&ok);
            if (!ok || o.port < 0 || o.port > 65535) {
                *error = QStringLiteral("bad port: %1").arg(text);
                return false;
            }
            havePort = true;
        } else if (arg == QLatin1String("--data")) {
            if (!value(&o.dataDir))
                return false;
        } else if (arg == QLatin1String("--test-controls")) {
            o.testControls = true;
        } else if (arg == QLatin1String("--allow-non-loopback")) {
            o.allowNonLoopback = true;
        } else {
            o.extra << arg;
        }
    }
    if (!havePort) {
        *error = QStringLiteral("--port is required (0 takes any free port)");
        return false;
    }
    if (o.dataDir.isEmpty()) {
        *error = QStringLiteral("--data is required");
        return false;
    }
    if (!o.allowNonLoopback && !isLoopbackHost(o.host)) {
        *error = QStringLiteral("refusing to serve plain HTTP on %1: use a loopback address or "
                                "--allow-non-loopback")
                     .arg(o.host);
        return false;
    }
    *out = o;
    return true;
}

// ---- Server -------------------------------------------------------------------------------------

struct Server::Private
{
    Options options;
    httplib::Server http;
    RequestLog log;
    TestScripts scripts;
    std::function<void()> resetHook;
    std::function<bool(const httplib::Request &)> gate;

    std::mutex stopMutex;
    std::condition_variable stopCv;
    std::atomic<bool> stopping{false};
    std::atomic<bool> served{false};
    std::vector<std::function<void()>> stopHooks;
    std::vector<std::shared_ptr<void>> owned;

    void logRequest(const httplib::Request &req, const httplib::Response &res)
    {
        if (t_request.logged || isTestControlPath(req.path))
            return;
        t_request.logged = true;
        const qint64 ms = t_request.started ? t_request.timer.elapsed() : -1;
        try {
            log.add(req, res.status, ms);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s: request log: %s\n", qPrintable(options.program), e.what());
        }
    }

    bool sleepFor(int ms)
    {
        std::unique_lock lock(stopMutex);
        return !stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
    }

    void beginStop()
    {
        std::vector<std::function<void()>> hooks;
        {
            std::lock_guard lock(stopMutex);
            if (stopping.exchange(true))
                return;
            hooks = stopHooks;
        }
        stopCv.notify_all();
        for (const auto &hook : hooks)
            hook();
        // The listener may not be running yet when the signal came right after the bind: keep
        // asking until run() has left it.
        while (!served.load()) {
            http.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    httplib::Server::HandlerResponse preRouting(const httplib::Request &req, httplib::Response &res);
    void postRouting(const httplib::Request &req, httplib::Response &res);
    void installTestControls(Server &server);
};

httplib::Server::HandlerResponse Server::Private::preRouting(const httplib::Request &req,
                                                              httplib::Response &res)
{
    t_request = RequestState{};
    t_request.timer.start();
    t_request.started = true;
    if (isTestControlPath(req.path))
        return httplib::Server::HandlerResponse::Unhandled;
    if (gate && !gate(req)) {
        sendError(res, 404, QStringLiteral("not found"));
        logRequest(req, res);
        return httplib::Server::HandlerResponse::Handled;
    }
    if (!options.testControls)
        return httplib::Server::HandlerResponse::Unhandled;

    std::optional<ScriptedAnswer> answer =
        scripts.take(QString::fromStdString(req.method), QString::fromStdString(req.path));
    if (!answer)
        return httplib::Server::HandlerResponse::Unhandled;
    if (answer->delayMs > 0 && !sleepFor(answer->delayMs))
        answer->status = 503;   // stopping: do not hold the request any longer
    if (answer->status == 0 || answer->carriedOut) {
        t_request.passThrough = std::move(answer);
        return httplib::Server::HandlerResponse::Unhandled;
    }
    answer->apply(res);
    // A scripted answer goes out before the request's body is read, so the connection cannot be
    // used again: tell the client to close it rather than let it send the next request after
    // an unread body.
    res.set_header("Connection", "close");
    t_request.scripted = true;
    logRequest(req, res);
    return httplib::Server::HandlerResponse::Handled;
}

void Server::Private::postRouting(const httplib::Request &req, httplib::Response &res)
{
    if (t_request.passThrough) {
        t_request.passThrough->touch(res);
        t_request.passThrough.reset();
    }
    logRequest(req, res);
}

void Server::Private::installTestControls(Server &server)
{
    server.testPost("/__test/script", [this](const httplib::Request &req, httplib::Response &res) {
        QString error;
        const auto body = parseObject(req.body, &error);
        if (!body)
            return sendError(res, 400, error);
        const int queued = scripts.add(*body, &error);
        if (queued < 0)
            return sendError(res, 400, error);
        sendJson(res, 200, QJsonObject{{QStringLiteral("queued"), queued}});
    });
    server.testPost("/__test/script/clear", [this](const httplib::Request &, httplib::Response &res) {
        scripts.clear();
        sendJson(res, 200, QJsonObject{{QStringLiteral("cleared"), true}});
    });
    server.testGet("/__test/requests", [this](const httplib::Request &req, httplib::Response &res) {
        sendJsonText(res, 200, log.listJson(param(req, "path"), param(req, "since").toLongLong()));
    });
    server.testPost("/__test/reset", [this](const httplib::Request &, httplib::Response &res) {
        scripts.clear();
        log.clear();
        if (resetHook)
            resetHook();
        sendJson(res, 200, QJsonObject{{QStringLiteral("reset"), true}});
    });
}

Server::Server(Options options) : d(std::make_unique<Private>())
{
    d->options = std::move(options);
    d->log.open(QDir(d->options.dataDir).filePath(QStringLiteral("requests.sqlite")));

    // Long polls hold a worker each; keep enough for several watchers plus ordinary calls.
    d->http.new_task_queue = [] { return new httplib::ThreadPool(32); };
    d->http.set_payload_max_length(size_t(64) << 20);
    // An idle kept-alive connection holds a worker until this passes, also when the server stops:
    // keep it short so that SIGTERM ends the program within about a second.
    d->http.set_keep_alive_timeout(1);
    // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which lets a second stand-in
    // bind the same port and silently take half of the first one's connections.
    d->http.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void *>(&yes), sizeof(yes));
    });
    // Answers go out at once: with Nagle's algorithm on, a response written as headers and body met
    // the client's delayed acknowledgement and each call waited about 40 ms for nothing.
    d->http.set_tcp_nodelay(true);
    d->http.set_pre_routing_handler(
        [this](const httplib::Request &req, httplib::Response &res) { return d->preRouting(req, res); });
    d->http.set_post_routing_handler(
        [this](const httplib::Request &req, httplib::Response &res) { d->postRouting(req, res); });
    // Requests that reached no handler (404, malformed) are logged after the answer.
    d->http.set_logger([this](const httplib::Request &req, const httplib::Response &res) {
        d->logRequest(req, res);
        t_request = RequestState{};   // the logger runs last: the next request on this thread starts clean
    });
    // An error without a body (no route, bad request) still answers in the {"error": text} form.
    d->http.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request &, httplib::Response &res) {
        if (t_request.scripted || !res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        sendError(res, res.status,
                  res.status == 404 ? QStringLiteral("not found")
                                    : QStringLiteral("HTTP %1").arg(res.status));
        return httplib::Server::HandlerResponse::Handled;
    }));
    d->http.set_exception_handler(
        [](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
            QString what = QStringLiteral("unknown error");
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception &e) {
                what = QString::fromUtf8(e.what());
            } catch (...) {
            }
            sendError(res, 500, QStringLiteral("internal error: %1").arg(what));
        });
    if (d->options.testControls)
        d->installTestControls(*this);
}

Server::~Server() = default;

const Options &Server::options() const
{
    return d->options;
}

httplib::Server &Server::http()
{
    return d->http;
}

void Server::testGet(const std::string &pattern, httplib::Server::Handler handler)
{
    if (d->options.testControls)
        d->http.Get(pattern, std::move(handler));
}

void Server::testPost(const std::string &pattern, httplib::Server::Handler handler)
{
    if (d->options.testControls)
        d->http.Post(pattern, std::move(handler));
}

void Server::setRequestGate(std::function<bool(const httplib::Request &)> gate)
{
    d->gate = std::move(gate);
}

void Server::setResetHook(std::function<void()> hook)
{
    if (!d->resetHook) {
        d->resetHook = std::move(hook);
        return;
    }
    // Each part of a program adds its own: they run in the order they were set.
    d->resetHook = [first = std::move(d->resetHook), next = std::move(hook)] {
        first();
        next();
    };
}

void Server::own(std::shared_ptr<void> object)
{
    d->owned.push_back(std::move(object));
}

void Server::onStopping(std::function<void()> hook)
{
    std::lock_guard lock(d->stopMutex);
    d->stopHooks.push_back(std::move(hook));
}

bool Server::isStopping() const
{
    return d->stopping.load();
}

bool Server::sleepFor(int ms)
{
    return d->sleepFor(ms);
}

void Server::stop()
{
    d->beginStop();
}

int Server::run()
{
    // Signals go to one waiting thread, never to the workers: block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGUSR1);   // our own wake-up of the waiting thread at the end
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const std::string host = d->options.host.toStdString();
    int port = d->options.port;
    if (port == 0) {
        port = d->http.bind_to_any_port(host);
        if (port <= 0)
            port = -1;
    } else if (!d->http.bind_to_port(host, port)) {
        port = -1;
    }
    if (port < 0) {
        std::fprintf(stderr, "%s: cannot listen on %s:%d\n", qPrintable(d->options.program),
                     host.c_str(), d->options.port);
        return 1;
    }

    std::thread signalWaiter([this, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (sig != SIGUSR1)
            d->beginStop();
    });

    std::printf("ready http://%s:%d\n", qPrintable(urlHost(d->options.host)), port);
    std::fflush(stdout);

    d->http.listen_after_bind();
    d->served = true;

    // Wake the waiting thread when the server stopped for another reason than a signal.
    if (!d->stopping.load()) {
        {
            std::lock_guard lock(d->stopMutex);
            d->stopping = true;
        }
        d->stopCv.notify_all();
    }
    pthread_kill(signalWaiter.native_handle(), SIGUSR1);
    signalWaiter.join();
    return 0;
}

int runStandin(int argc, char **argv, const QString &program,
               const std::function<bool(Server &server, QString *error)> &setup)
{
    std::signal(SIGPIPE, SIG_IGN);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    Options options;
    options.program = program;
    QString error;
    if (!Options::parse(args, &options, &error)) {
        std::fprintf(stderr, "%s: %s\nusage: %s --host 127.0.0.1 --port N --data DIR [--test-controls]\n",
                     qPrintable(program), qPrintable(error), qPrintable(program));
        return 2;
    }
    if (!QDir().mkpath(options.dataDir)) {
        std::fprintf(stderr, "%s: cannot create the data folder %s\n", qPrintable(program),
                     qPrintable(options.dataDir));
        return 2;
    }
    try {
        Server server(options);
        if (!setup(server, &error)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(error));
            return 2;
        }
        return server.run();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), e.what());
        return 1;
    }
}

} // namespace standin
