#pragma once

// The upload step of the Processing Center ("Send to Cloud"): every statement file of the send queue
// that is not sent yet goes by FTP to the cloud service's statement endpoint under the statement's
// unique id, and its task row is written to TASKS; the service then reads the file into that row.
//
// Settings: section [Upload] of the data folder's tavrel.ini (a file holding passwords: kept
// readable by its owner only): Host, Port (3321), StandardUser ("Bank-Processor-V1"),
// StandardPassword, AdvancedUser ("Bank-Processor-V2"), AdvancedPassword, TLS ("required" forces TLS
// even to a loopback host), CAFile (a certificate authority to trust besides the system's).
//
// GUI thread; the FTP stores run one after another on a thread of the run's own, the next file's
// while the file before gets its task and its Sent mark (the rows reach the service file after file,
// task before Sent mark).

#include "platform/uFtpClient.h"

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>

class TfDashboard;
class TMemTable;

// A setting of [Upload] is missing; the message names it.
class EUploadSettings : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TUploadSettings
{
    TFtpLogin Standard;
    TFtpLogin Advanced;
};

// Reads [Upload] of iniPath; raises EUploadSettings naming the first missing setting.
TUploadSettings ReadUploadSettings(const QString &iniPath);

// The remote name: the unique id followed by the file's extension exactly as written in the path
// (dot and case kept); the unique id alone when the path has none.
QString RemoteStatementName(const QString &uniqueId, const QString &localPath);
// Whether the file goes with the advanced login: Advanced Read Mode on and not a CSV file.
bool UsesAdvancedLogin(bool advancedReadMode, const QString &localPath);
// "Sending your statement" for a batch under two, else "Sending statement %s of %s".
QString SendingStatementText(int number, int total);

// Where the upload reaches parts built elsewhere; each is set once by the program's wiring and may
// be unset (the step is skipped with a log line).
struct TUploadHooks
{
    // The main window's server-message timer on or off for the run. Filled by the shell.
    std::function<void(bool on)> MessagesTimer;
    // The review window's working-on caption. Pending for the review.
    std::function<void(const QString &caption)> SetWorkingOnCaption;
};
TUploadHooks &UploadHooks();

// For tests: called with the unique id once a statement's task is written, before its queue row is
// marked sent (a crash test ends the process there). Unset in the program.
void SetUploadTaskProbeForTests(std::function<void(const QString &uid)> probe);

// The Processing Center's FTP connection (one for the program, like the form's component).
TFtpClient &DashboardFtp();

// Uploads every row of the send queue (bSend2Server1Click). Returns normally when all went; raises
// the first failure unchanged (the rows uploaded before keep their tasks and Sent marks). A queued
// file that no longer exists is not stored: its queue row is removed and, at the end, a card names
// it. A row whose unique id already has a task (a run that stopped after writing it) is only marked
// sent. settingsIni: the tavrel.ini with [Upload].
void UploadQueuedFiles(TfDashboard &dash, const QString &settingsIni);

// The upload stopped with e: the window goes back to idle, the Activity window says so, and (unless
// e is the silent abort) the failure is logged and the card "The statements were not sent" shows.
// Never raises.
void ReportUploadFailure(TfDashboard &dash, std::exception_ptr e);
