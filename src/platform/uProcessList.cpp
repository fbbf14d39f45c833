#include "uProcessList.h"

#include <QFile>
#include <QFileInfo>

QString ProcessImageName(qint64 pid)
{
    if (pid <= 0)
        return {};
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    // The executable's link names the program; a process of another account hides it, and then the
    // command name (at most 15 characters) is the best there is.
    const QString target = QFile::symLinkTarget(proc + QStringLiteral("/exe"));
    if (!target.isEmpty())
        return QFileInfo(target.endsWith(QLatin1String(" (deleted)")) ? target.chopped(10) : target).fileName();
    QFile comm(proc + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}
