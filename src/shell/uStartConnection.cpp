#include "uStartConnection.h"

#include "data/uBridgeClient.h"
#include "data/uInstallHooks.h"

#include "platform/uFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QtDebug>

namespace {

TCloudDownCard g_cloudDownCard;
QString g_dataFolder;

QString WithSlash(const QString &folder)
{
    QString f = QDir::fromNativeSeparators(folder);
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f;
}

QString PathTxtFolder()
{
    QFile file(QDir(ProgramDir()).filePath(QStringLiteral("path.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty())
            return WithSlash(line);
    }
    return {};
}

} // namespace

QString FindStartDataFolder()
{
    const QString named = PathTxtFolder();
    if (!named.isEmpty())
        return named;
    const QString program = WithSlash(ProgramDir());
    if (QFileInfo::exists(program + QStringLiteral("Tavrel.ABS")))
        return program;
    return WithSlash(QDir(RoamingAppDataDir()).filePath(QStringLiteral("Tavrel")));
}

bool PingBridge()
{
    try {
        return BridgeGet(QStringLiteral("/v1/ping")).contains(QStringLiteral("\"status\""));
    } catch (const std::exception &e) {
        qWarning("cloud service not reachable at %s: %s", qPrintable(BridgeConfig().BaseURL), e.what());
        return false;
    }
}

void SetCloudDownCard(TCloudDownCard card)
{
    g_cloudDownCard = std::move(card);
}

QString StartDataFolder()
{
    return g_dataFolder;
}

bool ConnectToCloudAtStart(const std::function<void(const QString &)> &activityLine)
{
    auto line = [&](const QString &text) {
        if (activityLine)
            activityLine(text);
    };
    const QString folder = FindStartDataFolder();
    if (!QDir().mkpath(folder)) {
        qWarning("the data folder can't be reached: %s", qPrintable(folder));
        return false;
    }
    QDir::setCurrent(folder);
    g_dataFolder = folder;

    line(QStringLiteral("Checking the cloud service..."));
    LoadBridgeConfig(folder);
    const TInstallHooks &install = InstallHooks();
    if (!BridgeConfig().ApiKey.isEmpty()) {
        if (install.MirrorAccessKeyToLegacy)
            install.MirrorAccessKeyToLegacy(folder);
    } else if (install.AdoptLegacyAccessKey) {
        install.AdoptLegacyAccessKey(folder);
    }
    LoadStationIdentity();

    for (;;) {
        if (PingBridge()) {
            qInfo("connected to the cloud service at %s", qPrintable(BridgeConfig().BaseURL));
            return true;
        }
        if (!g_cloudDownCard) {
            qWarning("program start: the cloud-unreachable card is not part of this build yet; giving up");
            return false;
        }
        if (!g_cloudDownCard(QStringLiteral("while starting up and connecting to your firm's data")))
            return false;
    }
}
