#include "data/uInstallation.h"

#include "platform/uAtomicFile.h"
#include "platform/uProcessTable.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <algorithm>

#include <unistd.h>

namespace {

QMutex gLock;
QHash<QString, QString> gIds;   // data folder -> id, for the life of the process
QHash<QString, bool> gNoted;    // data folder -> this run is in its notes
constexpr int kRunsKept = 32;
QString gNotedDir;              // the data folder this run was last noted in

QString RunsFile(const QString &dataDir) { return QDir(dataDir).filePath(QStringLiteral("posting/runs.txt")); }

// The claim texts each run last wrote, one file a run (only that run writes it): one line a row,
// "key last before" (the row's key percent-encoded, each text as its SHA-256 in hex; the one before
// may be missing). A text is kept as its digest: the file needs to tell texts apart, not hold them.
QString RunClaimsFolder(const QString &dataDir) { return QDir(dataDir).filePath(QStringLiteral("posting/runs")); }
QString RunClaimsFile(const QString &dataDir, const QString &run)
{
    return QDir(RunClaimsFolder(dataDir)).filePath(run + QStringLiteral(".txt"));
}
QByteArray ClaimDigest(const QString &text)
{
    return QCryptographicHash::hash(text.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex();
}

struct TClaimNote
{
    QByteArray Key, Last, Before;
};
QMutex gClaimLock;               // this run's claim notes, written one at a time
QList<TClaimNote> gClaimNotes;   // the rows this run wrote claims on, the latest last
constexpr int kClaimRowsKept = 64;

// One note: "run boot pid start table", each without blanks. A note of an older version has no
// table: nothing it says of its pid can be checked.
struct TRunNote
{
    QString Run, Boot;
    qint64 Pid = 0, Start = -1;
    QString Table;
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
                      items.value(2).toLongLong(&okPid), items.value(3).toLongLong(&okStart), QString::fromLatin1(items.value(4))};
        if ((items.size() == 4 || items.size() == 5) && okPid && okStart && !note.Run.isEmpty() && !note.Boot.isEmpty())
            notes << note;
    }
    return notes;
}

QByteArray RunNoteLine(const TRunNote &note)
{
    QString line = QStringLiteral("%1 %2 %3 %4").arg(note.Run, note.Boot).arg(note.Pid).arg(note.Start);
    if (!note.Table.isEmpty())
        line += QLatin1Char(' ') + note.Table;
    return (line + QLatin1Char('\n')).toLatin1();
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
    gNotedDir = dataDir;
    if (gNoted.value(path))
        return true;
    const QString boot = ComputerBootId();
    const QString table = ProcessTableId();
    const qint64 pid = qint64(::getpid());
    const qint64 start = table.isEmpty() ? -1 : ProcessStartTicks(pid);
    if (boot.isEmpty() || table.isEmpty() || start < 0) {
        if (error)
            *error = QStringLiteral("this computer's boot id, its process table or this process's start time cannot be read");
        return false;
    }
    QList<TRunNote> notes = ReadRunNotes(dataDir);
    notes.erase(std::remove_if(notes.begin(), notes.end(), [&run](const TRunNote &n) { return n.Run == run; }), notes.end());
    notes << TRunNote{run, boot, pid, start, table};
    QByteArray text;
    for (qsizetype i = qMax<qsizetype>(0, notes.size() - kRunsKept); i < notes.size(); ++i)
        text += RunNoteLine(notes.at(i));
    TAtomicWriteOptions options;
    options.Durable = true;
    if (!AtomicWriteBytes(path, text, options, error))
        return false;
    gNoted.insert(path, true);
    // The claim notes of runs no longer noted go with their notes.
    QSet<QString> kept;
    for (qsizetype i = qMax<qsizetype>(0, notes.size() - kRunsKept); i < notes.size(); ++i)
        kept.insert(notes.at(i).Run + QStringLiteral(".txt"));
    const QDir claims(RunClaimsFolder(dataDir));
    for (const QString &name : claims.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
        if (!kept.contains(name))
            QFile::remove(claims.filePath(name));
    }
    return true;
}

bool RunNotedInAnotherBoot(const QString &dataDir, const QString &run)
{
    const QString boot = ComputerBootId();
    if (run.isEmpty() || boot.isEmpty())
        return false;
    QList<TRunNote> notes;
    {
        QMutexLocker lock(&gLock);
        notes = ReadRunNotes(dataDir);
    }
    return std::any_of(notes.cbegin(), notes.cend(), [&](const TRunNote &note) { return note.Run == run && note.Boot != boot; });
}

bool NoteRunClaimWrite(const QString &key, const QString &text)
{
    QString dataDir;
    {
        QMutexLocker lock(&gLock);
        dataDir = gNotedDir;
    }
    if (dataDir.isEmpty() || key.isEmpty())
        return false;
    TClaimNote note{QUrl::toPercentEncoding(key), ClaimDigest(text), QByteArray()};
    QMutexLocker lock(&gClaimLock);
    const auto at = std::find_if(gClaimNotes.begin(), gClaimNotes.end(), [&note](const TClaimNote &n) { return n.Key == note.Key; });
    if (at != gClaimNotes.end()) {
        if (at->Last == note.Last)
            return true;
        note.Before = at->Last;
        gClaimNotes.erase(at);
    }
    gClaimNotes << note;
    while (gClaimNotes.size() > kClaimRowsKept)
        gClaimNotes.removeFirst();
    QByteArray lines;
    for (const TClaimNote &n : std::as_const(gClaimNotes))
        lines += n.Key + ' ' + n.Last + (n.Before.isEmpty() ? QByteArray() : ' ' + n.Before) + '\n';
    // Read only in this boot of the computer (a restart makes the note another boot's): the file
    // needs to outlive this program, not the computer, and the claim's write waits for no disk.
    TAtomicWriteOptions options;
    options.Flush = false;
    QString error;
    if (!AtomicWriteBytes(RunClaimsFile(dataDir, RunId()), lines, options, &error)) {
        qWarning("the claim written is not noted with this run (%s): a restart after a crash waits for it", qPrintable(error));
        return false;
    }
    return true;
}

bool RunLastWroteClaim(const QString &dataDir, const QString &run, const QString &key, const QString &text)
{
    // The run's name comes from the row: only an id names a file here.
    if (!IsId(run) || key.isEmpty())
        return false;
    QFile file(RunClaimsFile(dataDir, run));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = QUrl::toPercentEncoding(key);
    const QByteArray digest = ClaimDigest(text);
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> items = line.trimmed().split(' ');
        if (items.size() >= 2 && items.at(0) == wanted)
            return items.at(1) == digest || items.value(2) == digest;
    }
    return false;
}

TRunHere EarlierRunHere(const QString &dataDir, const QString &run)
{
    const QString boot = ComputerBootId();
    const QString table = ProcessTableId();
    if (run.isEmpty() || boot.isEmpty() || table.isEmpty())
        return TRunHere::Unknown;
    QList<TRunNote> notes;
    {
        QMutexLocker lock(&gLock);
        notes = ReadRunNotes(dataDir);
    }
    for (const TRunNote &note : notes) {
        if (note.Run != run)
            continue;
        // Its pid names a process of this table only in this boot; elsewhere (another start of the
        // system, a container, a note that names no table) it may run unseen.
        if (note.Boot != boot || note.Table != table)
            return TRunHere::Unknown;
        switch (SeeProcess(note.Pid, note.Start)) {
        case TProcessSeen::Gone:
            return TRunHere::Gone;
        case TProcessSeen::Running:
            return TRunHere::Alive;
        case TProcessSeen::Unreadable:
            return TRunHere::Unknown;
        }
        return TRunHere::Unknown;
    }
    return TRunHere::Unknown;
}
