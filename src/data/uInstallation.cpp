#include "data/uInstallation.h"

#include "platform/uAtomicFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QUuid>

namespace {

QMutex gLock;
QHash<QString, QString> gIds;   // data folder -> id, for the life of the process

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
