/*
 * Writes the given version into an installer's entry file, but just when that entry describes the
 * given program folder and holds another version. An entry file that is missing is not created,
 * and a failure is logged and not passed on to the caller.
 */
#include "uInstallerEntry.h"

#include "release/uUpdateProtocol.h"

#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#ifndef TAVREL_INSTALLER_ENTRY
#error "the build names the installer entry's file"
#endif

namespace {

QString FolderKey(const QString &folder)
{
    // canonicalFilePath is empty for a path that does not exist, so such a folder is compared by
    // its cleaned absolute path. The closing "/" makes "/opt/tavrel" and "/opt/tavrel/" equal.
    const QFileInfo info(folder);
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(info.absoluteFilePath());
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

QString SystemInstallerEntryPath()
{
    return QStringLiteral(TAVREL_INSTALLER_ENTRY);
}

QString TestInstallerEntryPath()
{
    return RoamingAppDataDir() + QStringLiteral("/TavrelUpdateTest/uninstall.ini");
}

void SyncUninstallEntry(const QString &entryPath, const QString &programFolder, const QString &version,
                        const std::function<void(const QString &)> &note)
{
    try {
        if (entryPath.isEmpty() || !QFileInfo(entryPath).isFile())
            return;
        TIniFile entry(entryPath);
        const QString section = QStringLiteral("Uninstall");
        const QString location = entry.ReadString(section, QStringLiteral("InstallLocation")).trimmed();
        if (location.isEmpty() || FolderKey(location) != FolderKey(programFolder))
            return;
        const QString old = entry.ReadString(section, QStringLiteral("DisplayVersion")).trimmed();
        if (SameUpdateVersion(old, version))
            return;
        entry.WriteString(section, QStringLiteral("DisplayVersion"), version);
        // Just a plain name is rewritten: "Tavrel 2.0.1" matches, while "Tavrel 2" and "Tavrel 2.0
        // Test" do not and keep their text.
        static const QRegularExpression plainName(QStringLiteral("^Tavrel \\d+(\\.\\d+){1,3}$"));
        if (plainName.match(entry.ReadString(section, QStringLiteral("DisplayName"))).hasMatch())
            entry.WriteString(section, QStringLiteral("DisplayName"), QStringLiteral("Tavrel ") + version);
        // An exception from note is caught below as well; the new version has been handed to the
        // entry by then.
        if (note)
            note(QStringLiteral("Apps & features said %1, now %2")
                     .arg(old.isEmpty() ? QStringLiteral("no version") : old, version));
    } catch (...) {
        // A file that cannot be written keeps its old version.
        LogSwallowed("uInstallerEntry: the Apps & features entry");
    }
}
