#include "uFileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

TFileManagerHook &Hook()
{
    static TFileManagerHook hook;
    return hook;
}

// One call of the file manager's interface; false when the session bus or the service is missing
// or the call failed.
bool AskFileManager(const QString &method, const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage answer = bus.call(call, QDBus::Block, 3000);
    return answer.type() == QDBusMessage::ReplyMessage;
}

// The folder handed to the desktop's opener. Only an existing folder goes: the opener is never given
// a file, so nothing can be run this way.
bool OpenWithDesktop(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(info.absoluteFilePath()).toString()});
}

} // namespace

void SetFileManagerHookForTests(TFileManagerHook hook)
{
    Hook() = std::move(hook);
}

bool ShowFileInFolder(const QString &path)
{
    if (Hook())
        return Hook()(path, false);
    if (AskFileManager(QStringLiteral("ShowItems"), path))
        return true;
    return OpenWithDesktop(QFileInfo(path).absolutePath());
}

bool OpenFolderInFileManager(const QString &folder)
{
    if (Hook())
        return Hook()(folder, true);
    if (AskFileManager(QStringLiteral("ShowFolders"), folder))
        return true;
    return OpenWithDesktop(folder);
}
