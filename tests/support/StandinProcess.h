#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QProcess;
class QTemporaryDir;

// Starts one stand-in program (tavrel-cloud, tavrel-qbd, tavrel-qbo) on a free loopback port with a
// fresh data folder, waits for its "ready http://HOST:PORT" line, and stops it with SIGTERM when
// destroyed. Tests find the programs through TAVREL_BIN_DIR.
class StandinProcess
{
public:
    // program: the file name in the bin folder; extraArgs are appended to the common command line.
    explicit StandinProcess(const QString &program, const QStringList &extraArgs = {},
                            bool testControls = true);
    ~StandinProcess();

    StandinProcess(const StandinProcess &) = delete;
    StandinProcess &operator=(const StandinProcess &) = delete;

    // Starts and waits for the ready line (false with errorText on failure or after timeoutMs).
    bool start(int timeoutMs = 60000);
    // Stops (SIGTERM, then kill after a grace period) and starts again on the same port and folder.
    bool restart(int timeoutMs = 60000);
    void stop();

    bool isRunning() const;
    QString baseUrl() const { return m_baseUrl; }   // "http://127.0.0.1:PORT"
    int port() const { return m_port; }
    QString dataDir() const;
    QString errorText() const { return m_error; }
    // What the program wrote to standard output before its ready line (the cloud's "ftp ..." line).
    QString startOutput() const { return m_startOutput; }
    // Everything the program wrote to standard error so far (for test failure messages).
    QString stderrText() const;

    static QString binDir();
    // A loopback port free now that stays this test program's to bind later (a sign-in listener's,
    // an address where nothing answers). On Linux it lies below the range the system hands out
    // for port 0 and outgoing connections, so no stand-in or connection of a test running beside
    // can take it meanwhile, and a lock file under the temporary folder keeps every other test
    // program off it until this one ends. Elsewhere, a port the system named (free only now).
    static int freePort();

private:
    QString m_program;
    QStringList m_extraArgs;
    bool m_testControls;
    int m_port = 0;
    QString m_baseUrl;
    QString m_error;
    QString m_startOutput;
    std::unique_ptr<QTemporaryDir> m_dataDir;
    std::unique_ptr<QProcess> m_process;
    mutable QByteArray m_stderr;
};

// The cloud stand-in's arguments for a service that answers only the interface the program is given
// (404 to every other path and query member, see standins/cloud/CloudInterface.h), or none. For
// StandinProcess's extraArgs, StartDemoCloud's moreArgs, StartCloudWithFirm and TSuiteCloud.
inline QStringList CloudInterfaceOnly(bool on = true)
{
    return on ? QStringList{QStringLiteral("--part-paths-only")} : QStringList();
}

// The cloud stand-in's arguments for a service whose data answers leave null members out of their
// rows (see standins/cloud/CloudService.h), or none.
inline QStringList CloudOmittingNullMembers(bool on = true)
{
    return on ? QStringList{QStringLiteral("--omit-null-members")} : QStringList();
}

// A loopback address where nothing answers, for as long as this lives: a port bound but never
// listened on, so a connection is refused and no other program (a stand-in of a test running
// beside) can take the port meanwhile, as it could take one the system only named.
class RefusingAddress
{
public:
    RefusingAddress();
    ~RefusingAddress();
    RefusingAddress(const RefusingAddress &) = delete;
    RefusingAddress &operator=(const RefusingAddress &) = delete;

    int port() const { return m_port; }
    QString baseUrl() const;   // "http://127.0.0.1:PORT"

private:
    int m_fd = -1;
    int m_port = 0;
};
