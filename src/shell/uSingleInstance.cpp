/*
 * Lets one copy of the program run per account by means of a lock file, and lets later copies wake
 * it over a local socket. AcquireSingleInstance picks the folder, takes the lock and only then
 * starts listening. SignalFirstInstance, run in a copy that was refused, derives the same folder
 * and socket name, sends one line and waits for the answer "1". The lock, the listener, the
 * handler and the test folder live in one shared state, from which ReleaseSingleInstance drops the
 * first two.
 */
#include "uSingleInstance.h"

#include "platform/uSystemInfo.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QtDebug>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TGuardState
{
    // Members are destroyed in reverse order, so the listener goes before the lock, as in
    // ReleaseSingleInstance.
    std::unique_ptr<QLockFile> Lock;
    std::unique_ptr<QLocalServer> Server;
    std::function<void()> OnActivate;
    QString FolderOverride;
};

TGuardState &State()
{
    static TGuardState state;
    return state;
}

// A folder that exists, is no symbolic link, belongs to this account and lets nobody else in.
bool IsPrivateFolder(const QByteArray &path)
{
    struct stat info {};
    // lstat looks at the path itself, so a symbolic link fails the S_ISDIR test instead of being
    // followed. Mode 0700 passes (0700 & 077 is 0); 0750 leaves 050 and is refused.
    if (lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

QString BaseName()
{
    return QStringLiteral("Tavrel_SI_") + SingleInstanceUserKey(OsUserName());
}

QString SocketPath(const QString &folder)
{
    return folder + QLatin1Char('/') + BaseName() + QStringLiteral(".sock");
}

void AnswerWakeUp(QLocalSocket *socket)
{
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        // The message may arrive in pieces; an unfinished line stays in the socket's buffer until
        // the next readyRead.
        if (!socket->canReadLine())
            return;
        const QByteArray line = socket->readLine().trimmed();
        if (line != kActivateMessage) {
            socket->disconnectFromServer();
            return;
        }
        // The acknowledgement goes first: the first copy may take a while to come forward.
        socket->write("1\n");
        socket->flush();
        qInfo("single instance: a second copy asked this one to come to the front");
        if (State().OnActivate)
            State().OnActivate();
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

// Call only while the lock is held, because removeServer would otherwise delete the socket file of
// a running copy. If listening fails the lock stays, so a second copy is still refused but cannot
// wake this one.
void Listen(const QString &folder)
{
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = SocketPath(folder);
    // Holding the lock makes any socket file left here a leftover of a copy that ended.
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        qWarning("single instance: cannot listen for a second copy: %s", qPrintable(server->errorString()));
        return;
    }
    QLocalServer *raw = server.get();
    QObject::connect(raw, &QLocalServer::newConnection, raw, [raw] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket *socket = raw->nextPendingConnection())
            AnswerWakeUp(socket);
    });
    State().Server = std::move(server);
}

} // namespace

QString SingleInstanceUserKey(const QString &userName)
{
    QString key = userName.trimmed();
    if (key.isEmpty())
        return QStringLiteral("user");
    // Works on UTF-16 units: "Ann Lee" becomes "Ann_Lee", and a character outside the basic plane
    // becomes two underscores.
    for (QChar &c : key) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                          u == '_';
        if (!keep)
            c = QLatin1Char('_');
    }
    return key;
}

QString SingleInstanceFolder()
{
    if (!State().FolderOverride.isEmpty())
        return State().FolderOverride;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateFolder(runtime))
        return QDir::cleanPath(QString::fromLocal8Bit(runtime));

    const QString folder = QDir::tempPath() + QStringLiteral("/tavrel-") + QString::number(geteuid());
    const QByteArray local = QFile::encodeName(folder);
    // EEXIST is the normal case from the second run on; the folder found is then checked below
    // like a new one.
    if (mkdir(local.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info {};
    if (lstat(local.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return {};   // somebody else's folder, or a link: not ours to use
    // Our own folder with a wider mode is narrowed, not refused: 0755 & 077 is 055, so it is set
    // back to 0700.
    if ((info.st_mode & 077) != 0 && chmod(local.constData(), 0700) != 0)
        return {};
    return folder;
}

bool AcquireSingleInstance()
{
    TGuardState &state = State();
    if (state.Lock)
        return true;
    const QString folder = SingleInstanceFolder();
    if (folder.isEmpty()) {
        qWarning("single instance: no private folder for the lock; starting without the guard");
        return true;
    }
    auto lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + BaseName() + QStringLiteral(".lock"));
    // A lock left by a copy that ended without removing it is taken over (QLockFile checks its process).
    lock->setStaleLockTime(0);
    // With the age limit at zero a lock never expires by age, however long the first copy runs.
    // Zero here means one attempt without waiting.
    if (lock->tryLock(0)) {
        state.Lock = std::move(lock);
        Listen(folder);
        return true;
    }
    // Only this error means that another copy holds the lock; other errors let the program start
    // unguarded.
    if (lock->error() == QLockFile::LockFailedError)
        return false;
    qWarning("single instance: the lock in %s cannot be created (error %d); starting anyway", qPrintable(folder),
             int(lock->error()));
    return true;
}

bool SignalFirstInstance()
{
    const QString folder = SingleInstanceFolder();
    if (folder.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(SocketPath(folder));
    // Each wait drives the socket without an event loop and has its own 1500 ms limit, so the
    // whole call can block longer than that.
    if (!socket.waitForConnected(1500)) {
        qInfo("single instance: the first copy does not listen: %s", qPrintable(socket.errorString()));
        return false;
    }
    socket.write(QByteArray(kActivateMessage) + '\n');
    socket.waitForBytesWritten(1500);
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(1500))
            return false;
    }
    return socket.readLine().trimmed() == "1";
}

void SetActivateHandler(std::function<void()> handler)
{
    State().OnActivate = std::move(handler);
}

void ReleaseSingleInstance()
{
    TGuardState &state = State();
    // Closing removes the socket file, so it comes before the unlock: a new copy that takes the
    // lock at once must not lose the socket it has just made.
    if (state.Server)
        state.Server->close();
    state.Server.reset();
    if (state.Lock)
        state.Lock->unlock();
    state.Lock.reset();
}

void SetSingleInstanceFolderForTests(const QString &folder)
{
    State().FolderOverride = folder;
}
