/*
 * Records a fault that strikes while the program closes as an [Exit] note, by two routes, both at
 * the path ExitIniPath gives when asked. Ordinary code calls WriteExitNote, which goes through
 * TIniFile. A signal handler can't do that, so PrepareExitNoteForSignals opens the file and fills
 * fixed buffers beforehand, and WriteExitNoteFromSignal only joins and writes them. The globals
 * below carry the state between those two; without the preparing call the signal route writes
 * nothing.
 */
#include "uExitNote.h"

#include "bridge/uBridgeClient.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"
#include "platform/uSystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Prepared at the mark, read by the signal handler.
int gNoteFd = -1;
char gPrepared[256];
std::size_t gPreparedSize = 0;
char gPreparedTail[64];
std::size_t gPreparedTailSize = 0;
// Set last in the preparation, so a handler that sees true also finds the descriptor and both
// buffers filled.
std::atomic<bool> gPreparedReady{false};

QString ExitNoteName()
{
    return QStringLiteral("Tavrel-Exit-") + SafeFileWord(OsUserName()) + QLatin1Char('-') +
           SafeFileWord(ComputerName()) + QStringLiteral(".ini");
}

// Cuts the text at the capacity and adds no terminating zero; the returned length is what marks
// the end.
std::size_t CopyInto(char *out, std::size_t capacity, const QByteArray &text)
{
    const std::size_t n = std::min<std::size_t>(capacity, std::size_t(text.size()));
    std::memcpy(out, text.constData(), n);
    return n;
}

// Collects the digits lowest first and then copies them out reversed, returning the position after
// them: 0x1F3A in base 16 with at least 8 digits gives 00001F3A. There is no bounds check, so the
// caller must leave room.
std::size_t AppendNumber(char *out, std::size_t at, std::uintptr_t value, unsigned base, int minDigits)
{
    char digits[2 * sizeof(std::uintptr_t) + 4];
    int n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value != 0 || n < minDigits);
    while (n > 0)
        out[at++] = digits[--n];
    return at;
}

} // namespace

QString SafeFileWord(const QString &text)
{
    QString word = text;
    for (QChar &c : word) {
        const char16_t u = c.unicode();
        const bool keep = u == '-' || u == '.' || u == '_' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') ||
                          (u >= 'a' && u <= 'z');
        if (!keep)
            c = QLatin1Char('_');
    }
    return word.isEmpty() ? QStringLiteral("x") : word;
}

QString OldPlaceExitIniPath()
{
    return QDir(RoamingAppDataDir() + QStringLiteral("/Tavrel")).filePath(ExitNoteName());
}

QString ExitIniPath()
{
    const QString dataFolder = BridgeDataFolder();
    if (dataFolder.isEmpty())
        return OldPlaceExitIniPath();
    return QDir(dataFolder).filePath(ExitNoteName());
}

void WriteExitNote(const QString &fault)
{
    try {
        const QString path = ExitIniPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QString line = fault;
        // Pairs go first, so that a CR LF becomes one blank and not two.
        line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        TIniFile ini(path);
        ini.WriteString(QStringLiteral("Exit"), QStringLiteral("Fault"), line);
        ini.WriteString(QStringLiteral("Exit"), QStringLiteral("FaultAt"),
                        TClock::Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        ini.UpdateFile();
    } catch (...) {
        // Nothing is logged: the process is ending after a fault, and the note is best effort.
    }
}

void PrepareExitNoteForSignals()
{
    try {
        if (gPreparedReady.load())
            return;
        const QString path = ExitIniPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        gNoteFd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (gNoteFd < 0)
            return;
        // The leading line break puts [Exit] on a line of its own, since the file is opened for
        // appending and may already hold text.
        gPreparedSize = CopyInto(gPrepared, sizeof gPrepared, "\n[Exit]\nFault=Tavrel ended by signal ");
        // The time is formatted here because the handler can't do it, so a signal's FaultAt is the
        // moment of preparation.
        gPreparedTailSize =
            CopyInto(gPreparedTail, sizeof gPreparedTail,
                     "\nFaultAt=" + TClock::Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1() + '\n');
        gPreparedReady.store(true);
    } catch (...) {
        LogSwallowed("uExitNote: PrepareExitNoteForSignals");
    }
}

void WriteExitNoteFromSignal(int signal, std::uintptr_t faultAddress)
{
    if (!gPreparedReady.load() || gNoteFd < 0)
        return;
    // The 64 spare bytes cover both numbers and " at ". Signal 11 at 0x1F3A reads "Tavrel ended by
    // signal 11 at 00001F3A".
    char text[sizeof gPrepared + sizeof gPreparedTail + 64];
    std::size_t at = 0;
    for (std::size_t i = 0; i < gPreparedSize; ++i)
        text[at++] = gPrepared[i];
    at = AppendNumber(text, at, std::uintptr_t(signal), 10, 1);
    for (const char c : {' ', 'a', 't', ' '})
        text[at++] = c;
    at = AppendNumber(text, at, faultAddress, 16, 8);
    for (std::size_t i = 0; i < gPreparedTailSize; ++i)
        text[at++] = gPreparedTail[i];
    ssize_t ignored = ::write(gNoteFd, text, at);
    (void)ignored;
    ::fsync(gNoteFd);
}

void ResetExitNoteForTests()
{
    gPreparedReady.store(false);
    if (gNoteFd >= 0)
        ::close(gNoteFd);
    gNoteFd = -1;
}
