#include "quickbooks/uQBDTiming.h"

#include "platform/uClock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <limits>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TQBDFrame
{
    QString Op;
    qint64 Ticks = 0;   // the clock's milliseconds when the call began
};

std::mutex gLock;
QString gDir;
QByteArray gPath = QByteArrayLiteral("qbd_timing.log");   // in gDir
std::vector<TQBDFrame> gFrames;

// The log stays open from line to line (one write a line, not an open, a seek and a close): a
// send writes a line for every call. It is opened again when the folder changes or when the file
// at the log's path is no longer the one held open (removed or replaced meanwhile).
int gFd = -1;
QByteArray gOpenPath;
dev_t gOpenDev = 0;
ino_t gOpenIno = 0;

void CloseLog()
{
    if (gFd >= 0)
        ::close(gFd);
    gFd = -1;
    gOpenPath.clear();
}

// Under gLock.
bool LogOpenAt(const QByteArray &path)
{
    if (gFd >= 0 && path == gOpenPath) {
        struct stat now{};
        if (::stat(path.constData(), &now) == 0 && now.st_dev == gOpenDev && now.st_ino == gOpenIno)
            return true;
    }
    CloseLog();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat opened{};
    if (::fstat(fd, &opened) != 0) {
        ::close(fd);
        return false;
    }
    gFd = fd;
    gOpenPath = path;
    gOpenDev = opened.st_dev;
    gOpenIno = opened.st_ino;
    return true;
}

// The clock text of a line, "HH:mm:ss.zzz" in local time. A send writes lines many times a second:
// the local time of a second is worked out once and its text kept for the lines of the same
// second (a second's local text cannot change within it: time zones differ by whole minutes).
// Under gLock.
qint64 gClockSecond = std::numeric_limits<qint64>::min();
QByteArray gClockText;

QByteArray ClockText(const QDateTime &utc)
{
    const qint64 ms = utc.toMSecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != gClockSecond) {
        gClockSecond = second;
        gClockText = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::UTC).toLocalTime().toString(QStringLiteral("HH:mm:ss")).toLatin1();
    }
    char millis[5];
    const int z = int(ms - second * 1000);
    millis[0] = '.';
    millis[1] = char('0' + z / 100);
    millis[2] = char('0' + z / 10 % 10);
    millis[3] = char('0' + z % 10);
    millis[4] = 0;
    return gClockText + millis;
}

void WriteLine(const QString &text)
{
    try {
        const QDateTime now = TClock::NowUtc();
        const QByteArray body = (QStringLiteral("  ") + text + QLatin1Char('\n')).toUtf8();
        std::lock_guard<std::mutex> lock(gLock);
        const QByteArray line = ClockText(now) + body;
        if (!LogOpenAt(gPath))
            return;
        qsizetype written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(gFd, line.constData() + written, size_t(line.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            written += n;
        }
    } catch (...) {
        // the log never stops a posting
    }
}

} // namespace

void SetQBDTimingDir(const QString &dir)
{
    std::lock_guard<std::mutex> lock(gLock);
    gDir = dir;
    gPath = QFile::encodeName(dir.isEmpty() ? QStringLiteral("qbd_timing.log")
                                            : QDir(dir).filePath(QStringLiteral("qbd_timing.log")));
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
