/*
 * Tells from the titles and classes of visible top-level windows whether QuickBooks Desktop runs,
 * and keeps asking the user until it does or the user leaves. DetectQuickBooksLoop calls
 * QuickBooksDetected each round, which turns to the answers hook when windows can't be listed.
 * Both hooks are globals without a lock.
 */
#include "uQBDetect.h"

#include "uCommunication.h"
#include "uQBCards.h"

#include "activity/uActivitySession.h"
#include "bridge/uMainThreadWait.h"
#include "platform/uDesktopWindows.h"
#include "platform/uErrors.h"

#include <unistd.h>

namespace {

std::function<bool()> g_answers;
std::function<void()> g_exit;

void DefaultExit()
{
    // The session must end first, because _exit skips destructors and exit handlers. Exceptions
    // are swallowed so that they can't stop the exit.
    try {
        ActSessionEnd(QStringLiteral("killed"), QStringLiteral("quickbooks_not_detected"));
    } catch (...) {
        LogSwallowed("uQBDetect: session end before exit");
    }
    ::_exit(0);
}

} // namespace

QString DesktopWindowLine(const TDesktopWindow &window)
{
    return window.Title.left(128) + QString(8, QLatin1Char(' ')) + window.Class.left(128)
        + QString(7, QLatin1Char(' ')) + QStringLiteral("%1").arg(window.Window, 4, 16, QLatin1Char('0')).toUpper();
}

QStringList VisibleWindowLines()
{
    QStringList lines;
    for (const TDesktopWindow &window : TopLevelWindows()) {
        if (window.Visible)
            lines << DesktopWindowLine(window);
    }
    return lines;
}

bool QuickBooksInWindowLines(const QStringList &lines)
{
    for (const QString &line : lines) {
        const QString upper = line.toUpper();
        const qsizetype qb = upper.indexOf(QStringLiteral("QUICKBOOKS"));
        if (qb < 0)
            continue;
        // "QuickBooks Web Connector" is found at 0 by both searches and is skipped. "QuickBooks
        // Desktop" gives 0 and -1, so it counts.
        if (qb != upper.indexOf(QStringLiteral("QUICKBOOKS WEB CONNECTOR")))
            return true;
    }
    return false;
}

void SetQuickBooksAnswersHook(std::function<bool()> answers)
{
    g_answers = std::move(answers);
}

bool QuickBooksDetected(QStringList *lines)
{
    if (lines)
        lines->clear();
    if (!TopLevelWindowsKnown())
        return g_answers ? g_answers() : true;
    const QStringList found = VisibleWindowLines();
    if (lines)
        *lines = found;
    return QuickBooksInWindowLines(found);
}

bool DetectQuickBooksLoop(const QString &activityText, QStringList *lines)
{
    for (;;) {
        CommAddLine(QString());
        CommAddLine(activityText);
        PumpPaintMessages();
        if (QuickBooksDetected(lines))
            return true;
        if (QBNotDetectedCard())
            continue;
        if (g_exit) {
            g_exit();
            return false;
        }
        DefaultExit();
    }
}

void SetQuickBooksNotDetectedExit(std::function<void()> exit)
{
    g_exit = std::move(exit);
}
