/*
 * Finds the workstation's number as text, from tavrel.ini first and workstation.txt second, and
 * turns such text into a number.
 */
#include "services/uWorkstation.h"

#include "platform/uIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

QString ReadWorkstationNumber(const QString &dataFolder, const QString &currentFolder)
{
    QString workstation;
    const QString ini = QDir(dataFolder).filePath(QStringLiteral("tavrel.ini"));
    if (QFileInfo::exists(ini))
        workstation = TIniFile(ini).ReadString(QStringLiteral("Workstation"), QStringLiteral("Number")).trimmed();
    if (!workstation.isEmpty())
        return workstation;
    QFile file(QDir(currentFolder).filePath(QStringLiteral("workstation.txt")));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        // Each line replaces the one before, so the last one counts: "3" followed by "7" gives
        // "7".
        while (!in.atEnd())
            workstation = in.readLine();
    }
    return workstation;
}

// Spaces around the number are allowed; empty text or "12a" gives nullopt.
std::optional<qint64> WorkstationNumber(const QString &text)
{
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}
