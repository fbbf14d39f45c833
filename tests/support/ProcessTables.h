#pragma once

// Another process table on this computer, as a container has: the command that runs a program in a
// pid namespace of its own with its own /proc (unshare, which needs root or user namespaces; CI runs
// as root). The program's pids there name other processes than here, and it sees none of this
// table's. When the launcher ends it takes its program with it.

#include <QProcess>
#include <QStringList>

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
