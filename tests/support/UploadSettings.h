#pragma once

// The [Upload] settings of the cloud stand-in's FTP side, as scripts/run writes them.

#include "StandinProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

// The [Upload] settings of the stand-in's FTP endpoint with its two logins, and extra lines, written
// to the ini file; false when the stand-in names no FTP endpoint or logins.
inline bool WriteUploadSettings(const StandinProcess &cloud, const QString &ini, const QStringList &extra = {})
{
    const QRegularExpression ftp(QStringLiteral("ftp ftp://([0-9.]+):([0-9]+)"));
    const auto m = ftp.match(cloud.startOutput());
    QFile loginsFile(QDir(cloud.dataDir()).filePath(QStringLiteral("ftp-logins.json")));
    if (!m.hasMatch() || !loginsFile.open(QIODevice::ReadOnly))
        return false;
    const QJsonArray logins = QJsonDocument::fromJson(loginsFile.readAll()).array();
    QStringList lines{QStringLiteral("[Upload]"), QStringLiteral("Host=") + m.captured(1), QStringLiteral("Port=") + m.captured(2),
                      QStringLiteral("StandardPassword=") + logins.at(0).toObject().value("password").toString(),
                      QStringLiteral("AdvancedPassword=") + logins.at(1).toObject().value("password").toString()};
    lines << extra;
    QFile f(ini);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    return true;
}
