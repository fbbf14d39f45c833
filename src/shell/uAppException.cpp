/*
 * Turns an exception into a plain TAppExceptionInfo, sorts it into one of five kinds and answers
 * it with an activity event, a log row and, for some kinds, a card. The exception_ptr overload of
 * HandleAppException reads the exception through DescribeException and hands the result to the
 * other overload, which calls ClassifyException and runs the matching branch. The network and
 * unexpected branches share one throttle record, kept without a lock, so they belong to a single
 * thread. Logging and most cards run through Guarded, so a step that throws does not stop the next
 * one.
 */
#include "uAppException.h"

#include "services/uThrowTrace.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uServerLog.h"
#include "platform/qbd/uQBKitTypes.h"
#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "ui/uCardVariants.h"
#include "ui/uQBCards.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>
#include <QtDebug>


#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// Counted from the last network card that was put up; errors in between do not extend it, so a
// long outage brings the card back about every ten minutes.
constexpr qint64 kNetworkCardPauseMs = 600000;
// Counted from the last occurrence of the same error, shown or not, so an error that keeps
// repeating stays quiet until it has paused for 15 seconds.
constexpr qint64 kSameErrorPauseMs = 15000;

struct TThrottles
{
    // Empty until the first network card. A plain 0 would hold that card back whenever the tick
    // count was still at or below 600000.
    std::optional<qint64> LastNetworkCard;
    // CardKey never returns an empty text, so the initial empty key matches no error and the first
    // card is shown.
    QString LastCardKey;
    qint64 LastCardTime = 0;
};

TThrottles &Throttles()
{
    static TThrottles throttles;
    return throttles;
}

QString CurrentTypeName()
{
    const QString name = CurrentErrorTypeName();
    return name.isEmpty() ? QStringLiteral("Exception") : name;
}

// Address is the part of the stack before its first space: "$1A20 $3F04" gives "$1A20", and a
// stack of one entry is taken whole. The callers catch by reference, so the pointer passed here is
// not that of a copy made by the catch clause.
void NoteStack(TAppExceptionInfo &info, const void *object)
{
    info.Stack = ThrowTraceOf(object);
    const qsizetype space = info.Stack.indexOf(QLatin1Char(' '));
    info.Address = space < 0 ? info.Stack : info.Stack.left(space);
}

QString FormName()
{
    const QWidget *active = QApplication::activeWindow();
    return active ? active->objectName() : QString();
}

QString Where(const TAppExceptionInfo &info)
{
    // Both values go into one arg() call, so a percent sign in the first cannot be taken for the
    // second placeholder.
    return QStringLiteral("at %1, form=%2").arg(info.Address.isEmpty() ? QStringLiteral("$00000000") : info.Address,
                                                FormName());
}

// Runs one step of the handler; its failure is logged and the handler goes on.
template <typename Step>
void Guarded(const char *what, Step step)
{
    try {
        step();
    } catch (const std::exception &e) {
        qWarning("exception handler: %s failed: %s", what, e.what());
    } catch (...) {
        qWarning("exception handler: %s failed with an unknown error", what);
    }
}

void LogRow(const char *level, const char *category, const QString &message, const QString &details)
{
    Guarded("the server-log row", [&] {
        ServerLog(QLatin1String(level), QLatin1String(category), message, details);
    });
}

// The row is logged for each error; only the card is throttled. After a card at tick 1000, an
// error at 601000 is still silent (the difference equals the pause) and one at 601001 shows the
// card again.
void NetworkBranch(const TAppExceptionInfo &info)
{
    LogRow("WARN", "NETWORK", info.Class + QStringLiteral(": ") + info.Message, Where(info));
    TThrottles &t = Throttles();
    const qint64 now = TClock::TickCount();
    if (t.LastNetworkCard && now - *t.LastNetworkCard <= kNetworkCardPauseMs)
        return;
    // Set before the card goes up, so a network error handled while it is being shown finds the
    // pause already running. A card that fails counts as shown as well.
    t.LastNetworkCard = now;
    Guarded("the network card", [] {
        InformCard(QStringLiteral("Could not connect"), QStringLiteral("Tavrel could not reach the Tavrel service"),
                   QStringLiteral("The last action did not finish because the connection to the Tavrel service "
                                  "dropped or was too slow.\r\n\r\nCheck that this computer is connected to the "
                                  "internet, then try again.\r\n\r\nYour work is safe."),
                   QStringLiteral("Got it"), QStringLiteral("TVINFO"), {}, QStringLiteral("service_connection"));
    });
}

// The throttle's key: the throw's place, else its class and message.
QString CardKey(const TAppExceptionInfo &info)
{
    if (!info.Address.isEmpty())
        return info.Address;
    // The line break keeps class and message apart, so two different pairs do not run together
    // into the same key.
    return info.Class + QLatin1Char('\n') + info.Message;
}

// Failures are left to the caller, which has a message box to fall back on; that is why the cards
// here are not wrapped in Guarded.
void ShowUnexpectedCard(const TAppExceptionInfo &info)
{
    if (IsNotConnectedError(info)) {
        InformCard(QStringLiteral("This computer is not connected yet"),
                   QStringLiteral("The Tavrel service did not recognize this office"),
                   QStringLiteral("The last action was not completed because this computer could not prove it "
                                  "belongs to your Tavrel account.\r\n\r\nThe firm key this computer uses is missing, "
                                  "mistyped or no longer valid. Ask your Tavrel administrator for the office's firm "
                                  "key, enter it again in System Settings, and then repeat the last action.\r\n\r\n"
                                  "Nothing was lost."),
                   QStringLiteral("Got it"), QStringLiteral("TVLOCKED"), {}, QStringLiteral("not_connected"));
        return;
    }
    InformCard(QStringLiteral("That did not work"), QStringLiteral("Tavrel ran into an unexpected error"),
               QStringLiteral("The last action could not be completed. It is safe to try it again.\r\n\r\nTavrel kept "
                              "a note of what happened for the Tavrel team."),
               QStringLiteral("Got it"), QStringLiteral("TVWARN"), {}, QStringLiteral("unexpected_error"));
}

// Logs the full stack each time, then decides on the card. Only the latest key is remembered, so a
// different error shows its card at once, and errors A, B, A in quick succession show three.
void UnexpectedBranch(const TAppExceptionInfo &info)
{
    LogRow("ERROR", "UNEXPECTED", info.Class + QStringLiteral(": ") + info.Message,
           QStringLiteral("at %1, form=%2, stack: %3")
               .arg(info.Address.isEmpty() ? QStringLiteral("$00000000") : info.Address, FormName(), info.Stack));
    TThrottles &t = Throttles();
    const qint64 now = TClock::TickCount();
    const QString key = CardKey(info);
    if (key == t.LastCardKey && now - t.LastCardTime < kSameErrorPauseMs) {
        // A silenced repeat restarts the pause: with the same error at 0, 10000 and 20000 ms only
        // the first shows a card, since 20000 is just 10000 after the repeat before it.
        t.LastCardTime = now;
        return;
    }
    t.LastCardKey = key;
    t.LastCardTime = now;
    try {
        ShowUnexpectedCard(info);
    } catch (...) {
        // The card itself failed: the platform's own message box shows the error instead.
        QMessageBox::critical(nullptr, QStringLiteral("Tavrel"), info.Message);
    }
}

} // namespace

// Rethrows the exception so that the catch clauses can tell its type. The first matching clause
// wins, so the specific types must stay ahead of std::exception and the catch-all.
TAppExceptionInfo DescribeException(std::exception_ptr error)
{
    TAppExceptionInfo info;
    // rethrow_exception must not be given a null pointer; the caller gets an info with its fields
    // at their defaults instead.
    if (!error)
        return info;
    try {
        std::rethrow_exception(error);
    } catch (const EAbort &) {
        // No message or stack is read, because the handler returns on Abort before using either.
        info.Class = QStringLiteral("EAbort");
        info.Abort = true;
    } catch (const EBridgeHTTP &e) {
        info.Class = QStringLiteral("EBridgeHTTP");
        info.Message = e.Message();
        info.HttpStatus = e.Status;
        NoteStack(info, &e);
    } catch (const EBridgeTransport &e) {
        info.Class = QStringLiteral("EBridgeTransport");
        info.Message = e.Message();
        info.Transport = true;
        NoteStack(info, &e);
    } catch (const EiqbError &e) {
        info.Class = QLatin1String(e.ClassName());
        info.Message = e.Message();
        NoteStack(info, &e);
    } catch (const EInvalidOperation &e) {
        info.Class = QStringLiteral("EInvalidOperation");
        info.Message = e.Message();
        info.InvalidOperation = true;
        NoteStack(info, &e);
    } catch (const EDatabaseError &e) {
        info.Class = QStringLiteral("EDatabaseError");
        info.Message = e.Message();
        NoteStack(info, &e);
    } catch (const std::exception &e) {
        info.Class = CurrentTypeName();
        info.Message = QString::fromUtf8(e.what());
        NoteStack(info, &e);
    } catch (...) {
        // Nothing is known of the object here, so no stack is noted; Address stays empty and the
        // throttle goes by class and message.
        info.Class = CurrentTypeName();
        info.Message = QStringLiteral("An error without a message.");
    }
    return info;
}

bool IsNetworkError(const TAppExceptionInfo &info)
{
    if (info.Transport)
        return true;
    // The HTTP client's own failures, and a portal download that could not get through.
    if (info.Class.compare(QLatin1String("ENetHTTPClientException"), Qt::CaseInsensitive) == 0
        || info.Class.compare(QLatin1String("ENetHTTPRequestException"), Qt::CaseInsensitive) == 0
        || info.Class.compare(QLatin1String("EDKMTransport"), Qt::CaseInsensitive) == 0)
        return true;
    // Matched as they stand, case included. The brackets keep the same digits inside a longer
    // number from matching.
    static const QStringList needles = {QStringLiteral("(12002)"), QStringLiteral("(12007)"),
                                        QStringLiteral("(12029)"), QStringLiteral("(12030)"),
                                        QStringLiteral("(12031)"), QStringLiteral("Error sending data"),
                                        QStringLiteral("Error receiving data")};
    return std::any_of(needles.begin(), needles.end(),
                       [&info](const QString &needle) { return info.Message.contains(needle); });
}

// Asked only once an error has ended up as Unexpected, so it chooses the card's wording and
// changes neither the kind nor the log category.
bool IsNotConnectedError(const TAppExceptionInfo &info)
{
    const QString lower = info.Message.toLower();
    return info.HttpStatus == 401 || lower.contains(QLatin1String("unauthorized"))
        || lower.contains(QLatin1String("invalid api key")) || info.Message.contains(QLatin1String("(401)"));
}

// The order decides when several tests fit: a message that passes a QuickBooks test and also
// contains "Error sending data" gets the QuickBooks answer, not the network card.
TAppExceptionKind ClassifyException(const TAppExceptionInfo &info)
{
    if (IsQBAccessDenied(info.Message))
        return TAppExceptionKind::QBAccessDenied;
    if (IsQBNotReady(info.Message))
        return TAppExceptionKind::QBNotReady;
    // Both the flag and the wording are needed; another EInvalidOperation goes on to the tests
    // below.
    if (info.InvalidOperation && info.Message.contains(QLatin1String("focus a disabled or invisible window")))
        return TAppExceptionKind::Focus;
    if (IsNetworkError(info))
        return TAppExceptionKind::Network;
    return TAppExceptionKind::Unexpected;
}

void HandleAppException(std::exception_ptr error)
{
    TAppExceptionInfo info;
    // If reading fails, info keeps its default values and the handling still goes on with them.
    Guarded("reading the exception", [&] { info = DescribeException(error); });
    HandleAppException(info);
}

void HandleAppException(const TAppExceptionInfo &info)
{
    if (info.Abort)
        return;
    // Recorded before the kind is known, so errors without a card, or with a throttled one, leave
    // an event too. The message is cut to 300 characters here, while the log rows get it whole.
    Guarded("the activity event", [&] {
        ActLog(QStringLiteral("ERROR"), QStringLiteral("exception"), info.Class,
               ActDetails("class", info.Class, "message", info.Message.left(300), "addr", info.Address, "form",
                          FormName(), "ver", AppVersionText()),
               QStringLiteral("fail"), -1);
    });
    const QString text = info.Class + QStringLiteral(": ") + info.Message;
    switch (ClassifyException(info)) {
    case TAppExceptionKind::QBAccessDenied:
        LogRow("WARN", "QB_ACCESS_DENIED", text, Where(info));
        Guarded("the QuickBooks access card", [] { QBAccessDeniedCard(); });
        return;
    case TAppExceptionKind::QBNotReady:
        LogRow("WARN", "QB_NOT_READY", text, Where(info));
        Guarded("the QuickBooks not-ready card", [&] { QBNotReadyCard(info.Message); });
        return;
    case TAppExceptionKind::Focus:
        LogRow("INFO", "FOCUS", QStringLiteral("a list asked for the focus while its window was disabled (no card)"),
               Where(info));
        return;
    case TAppExceptionKind::Network:
        NetworkBranch(info);
        return;
    case TAppExceptionKind::Unexpected:
        UnexpectedBranch(info);
        return;
    }
}

void ResetAppExceptionThrottles()
{
    // A fresh record clears both throttles, so the next network error and the next unexpected one
    // show their cards at once.
    Throttles() = TThrottles();
}
