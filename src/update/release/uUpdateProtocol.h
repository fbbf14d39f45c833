#pragma once

// The update service's wire format, shared by the in-program update and the command-line updater:
// the check's answer, the version comparison, the texts that describe a failed request, the proxy
// choice, and the updater's own client (FetchRelease, the download, the report and the log row).
//
// Headless. The client functions block the calling thread (a worker's, or the command-line
// updater's); the rest are plain functions. Any thread.

#include "platform/uHttpClient.h"

#include <QJsonValue>
#include <QString>

#include <atomic>
#include <functional>

struct TRelease
{
    bool Available = false;
    QString Version;
    QString DownloadFile;
    QString Sha256;   // lower case
};

// The check's answer with the members the in-program update also keeps.
struct TReleaseAnswer
{
    TRelease Release;
    bool Offered = false;   // "update" was true, newer or not
    bool Mandatory = false;
    QString WhatsNew;
    QString Signature;   // base64 Ed25519 over ReleaseSignedText
};

// Part i of a dotted version (trimmed, a whole number; 0 when missing or not a number).
// CompareUpdateVersions: parts 0 to 3, the difference of the first pair that differs, else 0.
// SameUpdateVersion: as many parts as the longer has.
int CompareUpdateVersions(const QString &a, const QString &b);
bool SameUpdateVersion(const QString &a, const QString &b);

// "update" and "mandatory": JSON true, or a text that spells true in any letter case.
bool ReadUpdateFlag(const QJsonValue &value);

// Reads the check's 200 body; false when it is not a JSON object. Available is true only when
// "update" is true and the version is newer than current.
bool ReadReleaseAnswer(const QByteArray &body, const QString &current, TReleaseAnswer &answer);

// CR and LF become blanks, the text is trimmed, and beyond n characters it is cut and "..." added.
QString OneLineCut(const QString &text, int n);
// "HTTP 500" + ", " + the body's "error" member, else the body on one line cut to 120.
QString UpdateHttpErrorText(int status, const QByteArray &body);

// Why a transport failure happened, from the client's error (libcurl's code and text); the host is
// the base address without its scheme, and the proxy "host:port" or empty.
enum class TFailureReason
{
    TimedOut,
    UnknownName,
    Refused,
    CutOff,
    Tls,
    Other
};
TFailureReason FailureReasonOf(int transportError, const QString &transportText);
QString FailureReasonText(TFailureReason reason, const QString &host);
// What + ": " + the reason (+ ", through the proxy host:port") + " (" + the message cut to 160 + ")".
QString ConnectionFailureText(const QString &what, const QString &baseUrl, const THttpResponse &response,
                              const QString &proxy);

struct TUpdateProxy
{
    QString Host;
    int Port = 80;
    bool IsSet() const { return !Host.isEmpty(); }
    QString Text() const { return IsSet() ? Host + QLatin1Char(':') + QString::number(Port) : QString(); }
};
// The proxy of a proxy list ("https=" entry first, else the first entry).
TUpdateProxy ChooseUpdateProxy(const QString &list);

// The updater's own connection, fixed once per run.
struct TUpdateConnection
{
    QString BaseUrl;        // without trailing "/"
    QString ApiKey;
    QString OwnVersion;
    QString KeyFile;        // the configuration file that supplied the key (for the refusal text)
    TUpdateProxy Proxy;
    bool Tls12Only = false; // set after the first TLS failure, for the rest of the run
    bool KeyRefused = false;// set after 401 or 403: nothing more is posted in the run
    bool KeyHeaderOnly = false; // the in-program download sends the firm key and nothing else
    // The download's limits: to connect, and for an answer (no byte arriving for this long, before
    // the headers or in the middle of the file, ends it); set shorter for tests.
    int DownloadConnectMs = 15000;
    int DownloadAnswerMs = 60000;   // set shorter for tests
    // Where the updater says what it does, and its progress step (either may be empty).
    std::function<void(const QString &line)> Say;
    std::function<void(const QString &step)> Step;
};

// The base address with every trailing "/" removed.
QString TrimmedBaseUrl(const QString &base);

// Asks for the newest release: two attempts, 4 s apart on the program clock, none after a refused
// key. True with the answer; false with *error.
bool FetchRelease(TUpdateConnection &connection, const QString &current, TReleaseAnswer &answer, QString *error);

// One download of base + "/download/" + the file into path (created or emptied), streamed, with
// progress(total, received) on this thread; abort (may be null) ends it. What happened, undecided:
// the caller makes the texts. A TLS failure turns Tls12Only on.
struct TDownloadAnswer
{
    THttpResponse Response;     // the body of a 200 went into the file
    bool WriteFailed = false;   // the file could not be opened or written
    QString WriteMessage;
    qint64 Received = 0;        // the file's size afterwards
    qint64 ContentLength = -1;  // announced; -1 when none was
    bool Aborted = false;       // abort was set while the download ran
};
TDownloadAnswer DownloadReleaseTo(TUpdateConnection &connection, const QString &downloadFile, const QString &path,
                                  const std::function<void(qint64, qint64)> &progress, std::atomic<bool> *abort);

// Downloads base + "/download/" + the file into path, streamed; with a content length, exactly that
// many bytes must arrive. progress(total, received) runs on this thread. False with *error (a
// partly written file may stay; the caller decides). abort (may be null; any thread may set it)
// ends the download within about a second, also while no byte arrives.
bool DownloadReleaseFile(TUpdateConnection &connection, const QString &downloadFile, const QString &path,
                         const std::function<void(qint64, qint64)> &progress, std::atomic<bool> *abort,
                         QString *error);

// The update report and the log row: only with a key not refused; failures ignored.
void PostUpdateReport(TUpdateConnection &connection, const QString &from, const QString &to, const QString &user,
                      const QString &workstation, const QString &machine);
void PostUpdateLogRow(TUpdateConnection &connection, const QString &level, const QString &message,
                      const QString &details, const QString &machine, const QString &user);
