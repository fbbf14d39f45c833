#include "uSwitchOver.h"

#include "bridge/uBridgeClient.h"

#include "platform/uFolders.h"
#include "platform/uHttpClient.h"
#include "platform/uIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <mutex>

#include <unistd.h>

namespace {

const QString kBridge = QStringLiteral("Bridge");
const QString kApiKey = QStringLiteral("ApiKey");
const QString kBaseURL = QStringLiteral("BaseURL");

std::mutex g_sinkLock;
std::function<void(const QString &)> g_activitySink;

QString WithSlash(const QString &folder)
{
    QString f = QDir::fromNativeSeparators(folder.trimmed());
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f;
}

QString IniOf(const QString &folder)
{
    return WithSlash(folder) + QStringLiteral("tavrel.ini");
}

// Whether two paths name the same file (compared ignoring case, as the Windows release did).
bool SameFile(const QString &a, const QString &b)
{
    auto normal = [](const QString &p) {
        const QFileInfo info(p);
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    };
    return normal(a).compare(normal(b), Qt::CaseInsensitive) == 0;
}

// A settings file whose key we may trust: owned by this user or root, and writable by nobody else.
bool IsTrustedKeyFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    const uint owner = info.ownerId();
    if (owner != uint(geteuid()) && owner != 0)
        return false;
    return !(info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

void AddActivityLine(const QString &line)
{
    std::function<void(const QString &)> sink;
    {
        std::lock_guard<std::mutex> guard(g_sinkLock);
        sink = g_activitySink;
    }
    try {
        if (sink)
            sink(line);
    } catch (...) {
    }
}

bool AdoptKeyFromFolder(const QString &dataFolder, const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return false;
    const QString legacyIni = IniOf(folder);
    const QString dataIni = IniOf(dataFolder);
    if (!QFileInfo::exists(legacyIni) || SameFile(legacyIni, dataIni) || !IsTrustedKeyFile(legacyIni))
        return false;
    const TIniFile legacy(legacyIni);
    const QString key = legacy.ReadString(kBridge, kApiKey).trimmed();
    const QString baseUrl = legacy.ReadString(kBridge, kBaseURL).trimmed();
    if (key.isEmpty())
        return false;
    if (!baseUrl.isEmpty() && HttpUrlRefusal(baseUrl).isEmpty()) {
        TIniFile data(dataIni, TIniFileMode::Secret);
        if (data.ReadString(kBridge, kBaseURL).trimmed().isEmpty()) {
            SetBridgeBaseURL(baseUrl);
            data.WriteString(kBridge, kBaseURL, baseUrl);
        }
    }
    SaveAccessKey(dataFolder, key);
    AddActivityLine(QStringLiteral("Linked this computer to your firm's Tavrel account."));
    return true;
}

} // namespace

QString ReadLegacyFolder(const QString &dataFolder)
{
    try {
        const TIniFile ini(IniOf(dataFolder));
        return ini.ReadString(QStringLiteral("Legacy"), QStringLiteral("Folder")).trimmed();
    } catch (...) {
        return {};
    }
}

void SaveLegacyFolder(const QString &dataFolder, const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return;
    TIniFile ini(IniOf(dataFolder), TIniFileMode::Secret);
    ini.WriteString(QStringLiteral("Legacy"), QStringLiteral("Folder"), WithSlash(folder));
}

bool HoldsLegacyDatabase(const QString &folder)
{
    return !folder.trimmed().isEmpty() && QFileInfo::exists(WithSlash(folder) + QStringLiteral("Tavrel.ABS"));
}

QString ReadPathTxt(const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return {};
    QFile file(WithSlash(folder) + QStringLiteral("path.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&file);
    return WithSlash(in.readLine());
}

bool FindLegacyDataFolder(QString &folder)
{
    folder.clear();
    const QString program = WithSlash(ProgramDir());
    const QString root = WithSlash(DefaultDataRoot());
    const QString candidates[] = {ReadPathTxt(program), ReadPathTxt(root), program, root};
    for (const QString &candidate : candidates) {
        if (HoldsLegacyDatabase(candidate)) {
            folder = candidate;
            return true;
        }
    }
    return false;
}

void SaveAccessKey(const QString &dataFolder, const QString &key)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return;
    TIniFile ini(IniOf(dataFolder), TIniFileMode::Secret);
    ini.WriteString(kBridge, kApiKey, trimmed);
    if (ini.ReadString(kBridge, kBaseURL).trimmed().isEmpty())
        ini.WriteString(kBridge, kBaseURL, BridgeConfig().BaseURL);
    SetBridgeApiKey(trimmed);
    MirrorAccessKeyToLegacy(dataFolder);
}

void MirrorAccessKeyToLegacy(const QString &dataFolder)
{
    try {
        const TBridgeClientConfig config = BridgeConfig();
        if (config.ApiKey.trimmed().isEmpty())
            return;
        const QString legacyFolder = ReadLegacyFolder(dataFolder);
        if (legacyFolder.isEmpty())
            return;
        const QString legacyIni = IniOf(legacyFolder);
        if (SameFile(legacyIni, IniOf(dataFolder)))
            return;
        TIniFile legacy(legacyIni, TIniFileMode::Secret);
        if (legacy.ReadString(kBridge, kApiKey) != config.ApiKey)
            legacy.WriteString(kBridge, kApiKey, config.ApiKey);
        if (legacy.ReadString(kBridge, kBaseURL).trimmed().isEmpty())
            legacy.WriteString(kBridge, kBaseURL, config.BaseURL);
    } catch (...) {
        // The older installation is a convenience; its file may be gone or locked.
    }
}

bool AdoptLegacyAccessKey(const QString &dataFolder)
{
    try {
        if (!BridgeConfig().ApiKey.trimmed().isEmpty())
            return false;
        if (AdoptKeyFromFolder(dataFolder, ReadLegacyFolder(dataFolder)))
            return true;
        const QString root = DefaultDataRoot();
        return HoldsLegacyDatabase(root) && AdoptKeyFromFolder(dataFolder, root);
    } catch (...) {
        return false;
    }
}

void SetSwitchOverActivityLine(std::function<void(const QString &)> sink)
{
    std::lock_guard<std::mutex> guard(g_sinkLock);
    g_activitySink = std::move(sink);
}
