/*
 * Uploads files to an FTP server with libcurl. Connect only keeps the login and makes the two curl
 * handles; the network is first used by Store, which sets the options, lets Perform drive the
 * transfer while ReadFile feeds it from the file, and turns a failure into EFtpError. A failed
 * transfer also frees both handles, so Connect has to be called again before the next Store.
 */
#include "uFtpClient.h"

#include "platform/uCurlGlobal.h"
#include "platform/uHttpClient.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

namespace {

// libcurl (7.88) can leave a passive store waiting with no socket and no timer of its own once the
// server's 227 reply has arrived, so curl_easy_perform sat out its whole one-second poll before
// opening the data connection: one store in three or four took a second longer. The store drives
// the transfer itself and never waits longer than this slice without asking libcurl again.
constexpr long kPollSliceMs = 10;

// One probe shared by all clients and held without a lock, so it has to be set while no store is
// running.
std::function<void(qint64)> &StoreProbe()
{
    static std::function<void(qint64)> probe;
    return probe;
}

// libcurl's read callback: 0 bytes at the end of the file finishes the upload, while a read error
// (-1) aborts it, so that a broken read is not taken for the file's end.
size_t ReadFile(char *buffer, size_t size, size_t count, void *user)
{
    auto *file = static_cast<QFile *>(user);
    // Asked before the read, so the probe sees what earlier calls took: with 16384-byte buffers it
    // gets 0, 16384, 32768 and so on.
    if (StoreProbe())
        StoreProbe()(file->pos());
    const qint64 got = file->read(buffer, qint64(size * count));
    return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
}

} // namespace

void SetFtpStoreProbeForTests(std::function<void(qint64 taken)> probe) { StoreProbe() = std::move(probe); }

EFtpError::EFtpError(const QString &message, int responseCode)
    : std::runtime_error(message.toStdString()), ResponseCode(responseCode)
{
}

TFtpClient::TFtpClient()
{
    // libcurl's global set-up has to be done before Connect makes a handle.
    CurlGlobalInitOnce();
}

TFtpClient::~TFtpClient()
{
    Disconnect();
}

void TFtpClient::Connect(const TFtpLogin &login)
{
    Disconnect();
    // RequireTls is raised in this copy only; Store goes by the copy, not by the caller's login.
    FLogin = login;
    // Plain FTP stays on this computer; anything that leaves it goes over verified TLS.
    FLogin.RequireTls = login.RequireTls || !IsLoopbackHost(login.Host);
    FCurl = curl_easy_init();
    FMulti = curl_multi_init();
    // One of the two may have been made; Disconnect frees whichever exists.
    if (!FCurl || !FMulti) {
        Disconnect();
        throw EFtpError(QStringLiteral("The FTP client could not be made."), 0);
    }
    FConnected = true;
    FFresh = true;
}

bool TFtpClient::Connected() const
{
    return FConnected;
}

void TFtpClient::Store(const QString &localPath, const QString &remoteName)
{
    if (!FConnected)
        throw EFtpError(QStringLiteral("Not connected to the FTP server."), 0);
    // A file that cannot be opened raises the error but leaves the connection as it was; only a
    // failed transfer closes it.
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw EFtpError(QStringLiteral("%1 could not be opened: %2").arg(localPath, file.errorString()), 0);
    Store(file, remoteName);
}

void TFtpClient::Store(QFile &file, const QString &remoteName)
{
    if (!FConnected)
        throw EFtpError(QStringLiteral("Not connected to the FTP server."), 0);
    // The caller may have read the file already. The announced size is that of the whole file, so
    // sending has to begin at its start.
    if (!file.isOpen() || !file.seek(0))
        throw EFtpError(QStringLiteral("The statement file for %1 is not open for reading.").arg(remoteName), 0);

    CURL *curl = static_cast<CURL *>(FCurl);
    // "June 1.txt" goes into the URL as "June%201.txt", and a "/" in the name as "%2F". The
    // encoded name is filled in last because a later arg could take its "%20" for a place marker.
    const QByteArray url = QStringLiteral("ftp://%1:%2/%3")
                               .arg(FLogin.Host)
                               .arg(FLogin.Port)
                               .arg(QString::fromLatin1(QUrl::toPercentEncoding(remoteName)))
                               .toUtf8();
    const QByteArray user = FLogin.User.toUtf8();
    const QByteArray password = FLogin.Password.toUtf8();
    const QByteArray caFile = FLogin.CaFile.toUtf8();
    // Counted before the transfer, so a failed first store counts too; a connection libcurl
    // reopens by itself later does not.
    if (FFresh)
        ++FConnections;   // the first store of a login opens its control connection
    FFresh = false;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_APPEND, 0L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadFile);
    curl_easy_setopt(curl, CURLOPT_READDATA, &file);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    curl_easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    // Without EPSV libcurl sends PASV, whose reply carries an address; the next option ignores
    // that address and uses only the port.
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L);
    curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);   // the data connection goes to the control host
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(FLogin.ConnectTimeoutMs));
    // These options take whole seconds, so the time is rounded up: 15000 ms gives 15 and 1500
    // gives 2. Rounding down would turn 500 into 0, which switches the low-speed check off.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long((FLogin.StallTimeoutMs + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long((FLogin.StallTimeoutMs + 999) / 1000));
    // Keeps libcurl from using a proxy named in the environment.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (FLogin.RequireTls) {
        // CURLUSESSL_ALL fails the transfer when the server offers no TLS, for the control or the
        // data connection, instead of going on in clear.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.isEmpty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    } else {
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
    }
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    const auto code = static_cast<CURLcode>(Perform());
    // The handle outlives this call, but the error buffer and the file do not belong to it, so
    // both pointers are taken back whatever the outcome.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    if (code == CURLE_OK)
        return;
    // The reply code has to be read before Disconnect frees the handle it comes from.
    long response = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    const QString detail = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(code));
    Disconnect();
    throw EFtpError(QStringLiteral("The statement file %1 did not go to %2: %3")
                        .arg(remoteName, FLogin.Host, detail),
                    int(response));
}

// Runs the transfer to its end on the multi handle: let libcurl work, wait for a socket or the
// time slice, repeat until nothing is running, then fetch the result.
int TFtpClient::Perform()
{
    CURL *curl = static_cast<CURL *>(FCurl);
    CURLM *multi = static_cast<CURLM *>(FMulti);
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (!running)
            break;
        long timeoutMs = -1;
        curl_multi_timeout(multi, &timeoutMs);
        // -1 means libcurl has no timer set. Both -1 and 250 become 10, while 3 stays 3; activity
        // on a socket ends the wait sooner.
        if (timeoutMs < 0 || timeoutMs > kPollSliceMs)
            timeoutMs = kPollSliceMs;
        if (curl_multi_poll(multi, nullptr, 0, int(timeoutMs), nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    // A transfer's own failure shows only in its DONE message, not in the loop's return codes. It
    // has to be read before the handle is removed, which discards the message.
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            result = message->data.result;
    // The connection stays in the multi handle for the next store, which could not add the easy
    // handle again if it were still attached.
    curl_multi_remove_handle(multi, curl);
    return result;
}

void TFtpClient::Disconnect()
{
    // The easy handle leaves the multi handle before either goes; the kept connection closes with it.
    if (FMulti)
        curl_multi_cleanup(static_cast<CURLM *>(FMulti));
    FMulti = nullptr;
    if (FCurl)
        curl_easy_cleanup(static_cast<CURL *>(FCurl));
    FCurl = nullptr;
    // Runs before each Connect, after failures and from the destructor, so a second call finds
    // null handles and does nothing. FConnections is kept and counts over the client's whole life.
    FConnected = false;
}
