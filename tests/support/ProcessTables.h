#pragma once

// Another process table on this computer, as a container has: the command that runs a program in a
// pid namespace of its own with its own /proc (unshare, which needs root or user namespaces; CI runs
// as root). The program's pids there name other processes than here, and it sees none of this
// table's. When the launcher ends it takes its program with it.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QUrl>

// The launcher's program and arguments (the program to run and its arguments go after them);
// empty when this system does not let the tests make a table of their own.
inline QStringList OwnProcessTableLauncher()
{
    static const QStringList launcher = [] {
        const QStringList command{QStringLiteral("unshare"), QStringLiteral("--pid"), QStringLiteral("--fork"),
                                  QStringLiteral("--mount-proc"), QStringLiteral("--kill-child")};
        QProcess probe;
        probe.start(command.first(), command.mid(1) + QStringList{QStringLiteral("true")});
        const bool works = probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
        return works ? command : QStringList{};
    }();
    return launcher;
}

// A process of this table that runs (sleeps) until this is gone.
class TLiveProcess
{
public:
    TLiveProcess()
    {
        FProcess.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        FProcess.waitForStarted();
    }
    ~TLiveProcess()
    {
        FProcess.kill();
        FProcess.waitForFinished();
    }
    // Its id; 0 when it could not be started.
    qint64 Pid() const { return FProcess.processId(); }

private:
    QProcess FProcess;
};

// The id of a process that ran and was reaped: it names no process now. 0 when none could be run.
inline qint64 EndedProcessId()
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    if (!ended.waitForStarted())
        return 0;
    const qint64 pid = ended.processId();
    ended.waitForFinished();
    return pid;
}

// Adds a note of a run to the data folder's notes of its runs (posting/runs.txt), as a run of the
// program writes it: "run boot pid start table" (an empty table: as an older version wrote it).
inline bool AddRunNote(const QString &dataDir, const QString &run, const QString &boot, qint64 pid, qint64 start,
                       const QString &table)
{
    QDir(dataDir).mkpath(QStringLiteral("posting"));
    QFile file(QDir(dataDir).filePath(QStringLiteral("posting/runs.txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QString line = QStringLiteral("%1 %2 %3 %4").arg(run, boot).arg(pid).arg(start);
    if (!table.isEmpty())
        line += QLatin1Char(' ') + table;
    return file.write((line + QLatin1Char('\n')).toLatin1()) > 0;
}

// Notes the claim text as the last one the run wrote on the row of key (posting/runs/<run>.txt), as
// that run writes it: "key last-text" (the key percent-encoded, the text as its SHA-256 in hex).
inline bool AddRunClaimNote(const QString &dataDir, const QString &run, const QString &key, const QString &text)
{
    QDir(dataDir).mkpath(QStringLiteral("posting/runs"));
    QFile file(QDir(dataDir).filePath(QStringLiteral("posting/runs/%1.txt").arg(run)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray digest = QCryptographicHash::hash(text.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex();
    return file.write(QUrl::toPercentEncoding(key) + ' ' + digest + '\n') > 0;
}
