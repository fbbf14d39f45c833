#pragma once

// TFtpClient: stores whole files on an FTP server (libcurl), the way the statement upload needs it:
// IPv4, passive mode with the data connection opened to the control connection's host, a connect
// time-out and a stall time-out, and one control connection kept between consecutive stores of the
// same login. Plain FTP only to a loopback host; anywhere else, or when RequireTls is set, explicit
// TLS (AUTH TLS) with the peer's certificate and host name verified, or no connection at all.
// Passwords never appear in an error text.
//
// Not thread-safe: one thread at a time (the upload runs it on the wait loop's worker).

#include <QString>

class QFile;

#include <functional>
#include <stdexcept>

// A failed connect, login or store; ResponseCode is the server's last reply code (0 when none).
class EFtpError : public std::runtime_error
{
public:
    EFtpError(const QString &message, int responseCode);
    int ResponseCode = 0;
};

struct TFtpLogin
{
    QString Host;
    int Port = 3321;
    QString User;
    QString Password;
    bool RequireTls = false;   // TLS even on loopback
    QString CaFile;            // extra certificate authority to trust (empty: the system's)
    int ConnectTimeoutMs = 15000;
    int StallTimeoutMs = 15000;
};

// For tests: called on the storing thread each time the store takes more of the file, with how much
// it has taken so far (a crash test ends the process there, in the middle of a store). Unset in the
// program.
void SetFtpStoreProbeForTests(std::function<void(qint64 taken)> probe);

class TFtpClient
{
public:
    TFtpClient();
    ~TFtpClient();
    TFtpClient(const TFtpClient &) = delete;
    TFtpClient &operator=(const TFtpClient &) = delete;

    // Takes the login for the next stores; the connection opens with the first store.
    void Connect(const TFtpLogin &login);
    bool Connected() const;
    // Stores the local file under remoteName in the login's folder (a whole-file store, never an
    // append). Raises EFtpError (the connection is closed then).
    void Store(const QString &localPath, const QString &remoteName);
    // The same from a file the caller opened (read from its start), so that the bytes sent are
    // those of the file the caller checked.
    void Store(QFile &file, const QString &remoteName);
    void Disconnect();
    // For tests: how many control connections were opened so far (each login is one).
    int ConnectionsOpened() const { return FConnections; }

private:
    int Perform();   // one transfer of the easy handle through the multi handle; a CURLcode

    void *FCurl = nullptr;
    void *FMulti = nullptr;   // owns the kept control connection between stores
    TFtpLogin FLogin;
    bool FConnected = false;
    bool FFresh = false;   // no store since Connect
    int FConnections = 0;
};
