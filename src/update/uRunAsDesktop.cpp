#include "uRunAsDesktop.h"

#include "uUpdateSwitch.h"

#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uFolders.h"
#include "platform/uSystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kReopenedFlag = QStringLiteral("/reopened-as-user=");

QString BoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString AccountOfUid(uid_t uid)
{
    struct passwd pwd;
    struct passwd *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &pwd, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString ExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString CommandLineText()
{
    QStringList parts{ExecutablePath()};
    parts += ProgramArguments();
    return parts.join(QLatin1Char(' ')).left(300).trimmed();
}

} // namespace

bool WasReopenedAsUser()
{
    for (const QString &argument : ProgramArguments())
        if (argument.startsWith(kReopenedFlag, Qt::CaseInsensitive))
            return true;
    return false;
}

QString ReopenedAsUserName()
{
    for (const QString &argument : ProgramArguments())
        if (argument.startsWith(kReopenedFlag, Qt::CaseInsensitive))
            return argument.mid(kReopenedFlag.size());
    return {};
}

QString SetupNotesFolder()
{
    const QString common = CommonAppDataDir();
    if (common.isEmpty())
        return {};
    return QDir(common).filePath(QStringLiteral("Tavrel/SetupNotes")) + QLatin1Char('/');
}

QString DescribeAccounts()
{
    // Elevation here is running as root; the desktop user is the real user behind it (sudo names
    // the invoking account).
    const bool elevated = geteuid() == 0;
    const QString me = OsUserName();
    QString shell = AccountOfUid(getuid());
    if (elevated && !qEnvironmentVariableIsEmpty("SUDO_USER"))
        shell = qEnvironmentVariable("SUDO_USER");
    return QStringLiteral("elevated=%1 uac_split=%2 me=%3 shell=%4 session=%5 reopened=%6")
        .arg(BoolText(elevated), BoolText(false), me, shell, shell, BoolText(WasReopenedAsUser()));
}

void WriteSetupNote(const QString &what, const QString &dataDir, const QString &detail)
{
    try {
        const QString folder = SetupNotesFolder();
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return;
        const QDateTime now = TClock::Now();
        const QString name = now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + QLatin1Char('-')
            + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".txt");
        QString data = dataDir;
        if (!data.isEmpty() && !data.endsWith(QLatin1Char('/')))
            data += QLatin1Char('/');
        const bool identityFile = !data.isEmpty() && QFileInfo::exists(data + QStringLiteral("tavrel.ini"));
        QStringList lines{
            QStringLiteral("what=") + what,
            QStringLiteral("when=") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QStringLiteral("version=") + AppFileVersion(),
            QStringLiteral("user=") + OsUserName(),
            QStringLiteral("machine=") + ComputerName(),
            QStringLiteral("exe=") + ExecutablePath(),
            QStringLiteral("appdata=") + RoamingAppDataDir(),
            QStringLiteral("datadir=") + data,
            QStringLiteral("identity_file=") + BoolText(identityFile),
            QStringLiteral("account=") + DescribeAccounts(),
            QStringLiteral("args=") + CommandLineText(),
        };
        if (!detail.isEmpty())
            lines << QStringLiteral("detail=") + detail;
        // Two notes of one process in the same millisecond must not overwrite each other: the
        // later one gets a counter before ".txt" (the reader takes every *.txt).
        QFile file(folder + name);
        for (int n = 2; !file.open(QIODevice::WriteOnly | QIODevice::NewOnly); ++n) {
            if (!file.exists() || n > 99)
                return;
            file.setFileName(folder + name.chopped(4) + QLatin1Char('-') + QString::number(n)
                             + QStringLiteral(".txt"));
        }
        file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    } catch (...) {
        // A note is a diagnosis aid; it never stops the start.
    }
}
