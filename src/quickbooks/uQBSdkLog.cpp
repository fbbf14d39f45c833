/*
 * Turns the end of the QuickBooks SDK log into a short text for another log line.
 * ReadSdkLogExcerpt reads a bounded tail, splits it into tab-separated fields, keeps recent
 * entries that are not informational, and drops the oldest until the rest fits. Failures give an
 * empty text, so callers need no handling of their own.
 */
#include "quickbooks/uQBSdkLog.h"

#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <mutex>

namespace {

std::mutex gPathLock;
QString gTestPath;

// QuickBooks keeps writing the log; only its end matters.
constexpr qint64 kTailBytes = 196608;
constexpr int kMaxLineChars = 400;

// "yyyymmdd.hhnnss": 15 characters with a full stop at position 9.
QDateTime ReadStamp(const QString &text)
{
    // The length test must come first, since at(8) needs a text of at least nine characters.
    if (text.size() != 15 || text.at(8) != QLatin1Char('.'))
        return {};
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyyMMdd.HHmmss"));
    return t.isValid() ? t : QDateTime();
}

} // namespace

QString QBSdkLogPath()
{
    {
        std::lock_guard<std::mutex> lock(gPathLock);
        if (!gTestPath.isEmpty())
            return gTestPath;
    }
    QString root = qEnvironmentVariable("ProgramData");
    if (root.isEmpty())
        root = CommonAppDataDir();
    return QDir(root).filePath(QStringLiteral("Intuit/QuickBooks/qbsdklog.txt"));
}

void SetQBSdkLogPathForTests(const QString &path)
{
    std::lock_guard<std::mutex> lock(gPathLock);
    gTestPath = path;
}

QString ReadSdkLogExcerpt(int minutesBefore, int maxLen)
{
    try {
        QFile file(QBSdkLogPath());
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            return {};
        const qint64 size = file.size();
        // The read may begin inside a line; the field and stamp tests below normally discard such
        // a fragment.
        if (size > kTailBytes && !file.seek(size - kTailBytes))
            return {};
        const QString text = QString::fromLocal8Bit(file.read(kTailBytes));
        file.close();

        const QDateTime now = TClock::Now();
        const QDateTime from = now.addSecs(-qint64(minutesBefore) * 60);
        const QDateTime to = now.addSecs(120);

        QStringList kept;
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (QString line : lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() < 5)
                continue;
            const QString level = fields.at(1).trimmed();
            if (level.compare(QLatin1String("I"), Qt::CaseInsensitive) == 0)
                continue;
            const QString stampText = fields.at(0).trimmed();
            const QDateTime stamp = ReadStamp(stampText);
            if (!stamp.isValid() || stamp < from || stamp > to)
                continue;
            // The third field is left out. Everything from the fifth on is the message, so tabs
            // inside it become spaces.
            QString entry = stampText + QLatin1Char(' ') + level + QLatin1Char(' ')
                            + fields.at(3).trimmed() + QStringLiteral(": ")
                            + fields.mid(4).join(QLatin1Char(' ')).trimmed();
            if (entry.size() > kMaxLineChars)
                entry = entry.left(kMaxLineChars) + QStringLiteral("...");
            kept.append(entry);
        }
        // Entries stand in file order, so the oldest go first. With maxLen 500, three of 200
        // characters join to 606; dropping one gives 403, which fits. A single entry that is still
        // too long is kept and cut by left below.
        while (kept.size() > 1 && kept.join(QStringLiteral(" | ")).size() > maxLen)
            kept.removeFirst();
        if (kept.isEmpty())
            return {};
        return QStringLiteral("; qbsdklog: ") + kept.join(QStringLiteral(" | ")).left(maxLen);
    } catch (...) {
        // The excerpt only adds to a log line; the line goes without it.
        LogSwallowed("uQBSdkLog: ReadSdkLogExcerpt");
        return {};
    }
}
