#include "quickbooks/uQBDTiming.h"

#include "platform/uClock.h"

#include <QDir>
#include <QFile>

#include <mutex>
#include <vector>

namespace {

struct TQBDFrame
{
    QString Op;
    qint64 Ticks = 0;   // the clock's milliseconds when the call began
};

std::mutex gLock;
QString gDir;
std::vector<TQBDFrame> gFrames;

void WriteLine(const QString &text)
{
    try {
        QString dir;
        {
            std::lock_guard<std::mutex> lock(gLock);
            dir = gDir;
        }
        const QString path = dir.isEmpty() ? QStringLiteral("qbd_timing.log")
                                           : QDir(dir).filePath(QStringLiteral("qbd_timing.log"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            return;
        const QString line = TClock::Now().toString(QStringLiteral("HH:mm:ss.zzz"))
                             + QStringLiteral("  ") + text + QLatin1Char('\n');
        file.write(line.toUtf8());
    } catch (...) {
        // the log never stops a posting
    }
}

} // namespace

void SetQBDTimingDir(const QString &dir)
{
    std::lock_guard<std::mutex> lock(gLock);
    gDir = dir;
}

QString QBDTimingDir()
{
    std::lock_guard<std::mutex> lock(gLock);
    return gDir;
}

void QBDTimeBegin(const QString &op)
{
    std::lock_guard<std::mutex> lock(gLock);
    gFrames.push_back(TQBDFrame{op, TClock::TickCount()});
}

void QBDTimeEnd()
{
    TQBDFrame frame;
    {
        std::lock_guard<std::mutex> lock(gLock);
        if (gFrames.empty())
            return;
        frame = gFrames.back();
        gFrames.pop_back();
    }
    const qint64 ms = TClock::TickCount() - frame.Ticks;
    WriteLine(QStringLiteral("%1 %2 ms").arg(frame.Op, -58).arg(ms, 6));
}

void QBDTimeNote(const QString &text)
{
    WriteLine(QStringLiteral("--- ") + text);
}

void QBDTimingResetForTests()
{
    std::lock_guard<std::mutex> lock(gLock);
    gFrames.clear();
}
