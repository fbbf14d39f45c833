/*
 * Binds a listener to a port the kernel picks and serves it from one background thread, so a test
 * can queue answers, point its client at BaseUrl() and then look at what arrived. A connection is
 * read up to the blank line and on to its declared body length, logged, and only then given the
 * answer at the front of the queue. The queue and the log are shared by the test thread and the
 * server thread under one mutex. An answer has to be queued before the request it is meant for
 * arrives, and connections are handled one after another, so answers go out in log order.
 */
#pragma once

// A tiny scripted HTTP server on a loopback port for the bridge tests: it keeps every request as the
// raw bytes that arrived (so header order and empty headers can be checked) and answers each one
// with the next scripted answer (default: 200 {"status":"ok"}). One request per connection.

#include <QByteArray>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

struct TScriptedAnswer
{
    int Status = 200;
    QList<std::pair<QByteArray, QByteArray>> Headers;
    QByteArray Body = R"({"status":"ok"})";
    bool DropConnection = false;         // close without answering (a broken exchange)
    std::function<void()> BeforeAnswer;  // runs on the server thread before the answer goes out
};

struct TRawRequest
{
    QByteArray Method;
    QByteArray Target;
    QList<std::pair<QByteArray, QByteArray>> Headers;   // in the order received
    QByteArray Body;

    // Takes the first header of that name. The result is empty both for a missing header and for
    // one sent without a value; HasHeader() tells the two apart.
    QByteArray Header(const QByteArray &name) const
    {
        for (const auto &h : Headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
    bool HasHeader(const QByteArray &name) const
    {
        for (const auto &h : Headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    // Keeps the spelling and the repeats as they were sent, so a test can compare the whole
    // sequence.
    QList<QByteArray> HeaderNames() const
    {
        QList<QByteArray> names;
        for (const auto &h : Headers)
            names << h.first;
        return names;
    }
};

class TBridgeTestServer
{
public:
    // The order matters: getsockname() knows the port only after bind(), and the thread starts
    // last because Serve() uses FListen at once. Clients may connect as soon as listen() is done;
    // the kernel queues them until the thread accepts.
    TBridgeTestServer()
    {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(FListen, 16);
        socklen_t len = sizeof addr;
        ::getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        FThread = std::thread([this] { Serve(); });
    }

    // The thread is joined before the socket is closed, otherwise Serve() could poll a descriptor
    // that is already gone. An idle server stops within about 50 ms; one waiting for the rest of a
    // request can take up to 5 seconds.
    ~TBridgeTestServer()
    {
        FStop.store(true);
        FThread.join();
        ::close(FListen);
    }

    TBridgeTestServer(const TBridgeTestServer &) = delete;
    TBridgeTestServer &operator=(const TBridgeTestServer &) = delete;

    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }

    void Script(TScriptedAnswer answer)
    {
        std::lock_guard<std::mutex> guard(FLock);
        FScript.push_back(std::move(answer));
    }
    void Script(int status, const QByteArray &body, QList<std::pair<QByteArray, QByteArray>> headers = {})
    {
        TScriptedAnswer a;
        a.Status = status;
        a.Body = body;
        a.Headers = std::move(headers);
        Script(std::move(a));
    }

    // Returns a snapshot, so a test can walk it while the server thread goes on appending.
    QList<TRawRequest> Requests() const
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FRequests;
    }
    int RequestCount() const { return int(Requests().size()); }

private:
    void Serve()
    {
        while (!FStop.load()) {
            pollfd p{FListen, POLLIN, 0};
            // The short timeout lets the loop look at FStop again; a blocking accept() would leave
            // the destructor waiting in join().
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int conn = ::accept(FListen, nullptr, nullptr);
            if (conn < 0)
                continue;
            Handle(conn);
            ::close(conn);
        }
    }

    // False means no more bytes will be read: 5 seconds of silence, a closed connection or an
    // error. The callers treat the three alike.
    static bool ReadMore(int conn, QByteArray &buffer)
    {
        pollfd p{conn, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = ::recv(conn, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, n);
        return true;
    }

    void Handle(int conn)
    {
        QByteArray buffer;
        qsizetype headEnd = -1;
        // The head may arrive in pieces, so it is searched again after each read. A connection
        // that ends before the blank line is neither logged nor uses up an answer.
        while ((headEnd = buffer.indexOf("\r\n\r\n")) < 0)
            if (!ReadMore(conn, buffer))
                return;
        TRawRequest request;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.Method = start.value(0);
        request.Target = start.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const qsizetype length = request.Header("Content-Length").toLongLong();
        // Part of the body may have come with the head. If the client stops early, the request is
        // still logged with what did arrive.
        while (buffer.size() - (headEnd + 4) < length)
            if (!ReadMore(conn, buffer))
                break;
        request.Body = buffer.mid(headEnd + 4, length);

        TScriptedAnswer answer;
        {
            std::lock_guard<std::mutex> guard(FLock);
            FRequests.append(request);
            if (!FScript.empty()) {
                answer = std::move(FScript.front());
                FScript.pop_front();
            }
        }
        // FLock is free again here, so the hook may itself call Script() or Requests(); under the
        // lock that would deadlock.
        if (answer.BeforeAnswer)
            answer.BeforeAnswer();
        if (answer.DropConnection)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.Status) + " Scripted\r\n";
        out += "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\n";
        out += "Connection: close\r\n";
        for (const auto &h : answer.Headers)
            out += h.first + ": " + h.second + "\r\n";
        out += "\r\n" + answer.Body;
        qsizetype sent = 0;
        while (sent < out.size()) {
            // send() may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL a
            // client that hung up would end the whole test process with SIGPIPE.
            const ssize_t n = ::send(conn, out.constData() + sent, size_t(out.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
    }

    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FThread;
    mutable std::mutex FLock;
    std::deque<TScriptedAnswer> FScript;
    QList<TRawRequest> FRequests;
};
