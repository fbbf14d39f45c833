#pragma once

// A loopback HTTP server that answers every request with the same body, as fast as the socket
// takes it: the program's own request path (libcurl, the bridge's wait on the GUI thread) over a
// service that costs nothing to answer. Keeps the connection open between requests, as the
// service's does.
#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

class TLocalAnswer
{
public:
    explicit TLocalAnswer(QByteArray body) : FBody(std::move(body))
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(FListen, 4) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        FPort = ntohs(address.sin_port);
        FHead = QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ")
                + QByteArray::number(FBody.size()) + "\r\n\r\n";
        FThread = std::thread([this] { Serve(); });
    }
    ~TLocalAnswer()
    {
        FStop = true;
        ::shutdown(FListen, SHUT_RDWR);
        ::close(FListen);
        if (FThread.joinable())
            FThread.join();
    }
    TLocalAnswer(const TLocalAnswer &) = delete;
    TLocalAnswer &operator=(const TLocalAnswer &) = delete;

    bool Running() const { return FPort != 0; }
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }
    int Answered() const { return FAnswered.load(); }

private:
    void Serve()
    {
        while (!FStop) {
            const int connection = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            Converse(connection);
            ::close(connection);
        }
    }

    // Requests of one connection: each read to its blank line (a GET carries no body), answered.
    void Converse(int connection)
    {
        QByteArray pending;
        char buffer[4096];
        while (!FStop) {
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0) {
                const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0)
                    return;
                pending.append(buffer, got);
                continue;
            }
            pending.remove(0, end + 4);
            if (!SendAll(connection, FHead) || !SendAll(connection, FBody))
                return;
            ++FAnswered;
        }
    }

    static bool SendAll(int connection, const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(connection, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    QByteArray FBody;
    QByteArray FHead;
    int FListen = -1;
    quint16 FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FAnswered{0};
    std::thread FThread;
};
