#include "data/uInstallation.h"

#include "platform/uAtomicFile.h"
#include "platform/uProcessList.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QUuid>

#include <algorithm>

#include <unistd.h>

namespace {

QMutex gLock;
QHash<QString, QString> gIds;   // data folder -> id, for the life of the process
QHash<QString, bool> gNoted;    // data folder -> this run is in its notes
constexpr int kRunsKept = 32;

QString RunsFile(const QString &dataDir) { return QDir(dataDir).filePath(QStringLiteral("posting/runs.txt")); }

// One note: "run boot pid start", each without blanks.
struct TRunNote
{
    QString Run, Boot;
    qint64 Pid = 0, Start = -1;
};

QList<TRunNote> ReadRunNotes(const QString &dataDir)
{
    QList<TRunNote> notes;
    QFile file(RunsFile(dataDir));
    if (!file.open(QIODevice::ReadOnly))
        return notes;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> items = line.simplified().split(' ');
        bool okPid = false, okStart = false;
        TRunNote note{QString::fromLatin1(items.value(0)), QString::fromLatin1(items.value(1)),
                      items.value(2).toLongLong(&okPid), items.value(3).toLongLong(&okStart)};
        if (items.size() == 4 && okPid && okStart && !note.Run.isEmpty() && !note.Boot.isEmpty())
            notes << note;
    }
    return notes;
}

bool IsId(const QString &text)
{
    if (text.size() < 8 || text.size() > 64)
        return false;
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

} // namespace

QString InstallationId(const QString &dataDir)
{
    const QString path = QDir(dataDir).filePath(QStringLiteral("installation.id"));
    QMutexLocker lock(&gLock);
    if (const auto it = gIds.constFind(path); it != gIds.constEnd())
        return it.value();
    QString id;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        id = QString::fromLatin1(file.read(128)).trimmed();
    if (!IsId(id)) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        TAtomicWriteOptions options;
        options.Durable = true;
        QString error;
        if (!AtomicWriteBytes(path, (id + QLatin1Char('\n')).toLatin1(), options, &error))
            qWarning("installation id not saved (%s): this run keeps %s, the next one makes another",
                     qPrintable(error), qPrintable(id));
    }
    gIds.insert(path, id);
    return id;
}

QString RunId()
{
    static const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return id;
}

bool NoteRunHere(const QString &dataDir, QString *error)
{
    const QString run = RunId();
    const QString path = RunsFile(dataDir);
    QMutexLocker lock(&gLock);
    if (gNoted.value(path))
        return true;
    const QString boot = ComputerBootId();
    const qint64 pid = qint64(::getpid());
    const qint64 start = ProcessStartTicks(pid);
    if (boot.isEmpty() || start < 0) {
        if (error)
            *error = QStringLiteral("this computer's boot id or this process's start time cannot be read");
        return false;
    }
    QList<TRunNote> notes = ReadRunNotes(dataDir);
    notes.erase(std::remove_if(notes.begin(), notes.end(), [&run](const TRunNote &n) { return n.Run == run; }), notes.end());
    notes << TRunNote{run, boot, pid, start};
    QByteArray text;
    for (qsizetype i = qMax<qsizetype>(0, notes.size() - kRunsKept); i < notes.size(); ++i) {
        const TRunNote &n = notes.at(i);
        text += QStringLiteral("%1 %2 %3 %4\n").arg(n.Run, n.Boot).arg(n.Pid).arg(n.Start).toLatin1();
    }
    TAtomicWriteOptions options;
    options.Durable = true;
    if (!AtomicWriteBytes(path, text, options, error))
        return false;
    gNoted.insert(path, true);
    return true;
}

TRunHere EarlierRunHere(const QString &dataDir, const QString &run)
{
    const QString boot = ComputerBootId();
    if (run.isEmpty() || boot.isEmpty())
        return TRunHere::Unknown;
    QList<TRunNote> notes;
    {
        QMutexLocker lock(&gLock);
        notes = ReadRunNotes(dataDir);
    }
    for (const TRunNote &note : notes) {
        if (note.Run != run)
            continue;
        if (note.Boot != boot)
            return TRunHere::Unknown;
        // The same process only while its pid still names a process started at the noted time.
        const bool alive = ProcessAlive(note.Pid) && ProcessStartTicks(note.Pid) == note.Start;
        return alive ? TRunHere::Alive : TRunHere::Gone;
    }
    return TRunHere::Unknown;
}
