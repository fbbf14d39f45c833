/*
 * Opens the Academy for the user and carries its service calls off the GUI thread. A click runs a
 * hello call, and the state in its answer leads to the member's link, to the join or pending card,
 * or to the plain web page, which is also the way out when a call fails. Clicks wait for their
 * answer through AcademyRun, while the badge refresh and the dashboard relay start workers that
 * queue their results back to the GUI thread. Those workers sit in a shared, locked list and are
 * joined at quit, after their calls have been told to abort. The two flags against overlapping
 * work are plain bools, set and cleared on the GUI thread.
 */
#include "uAcademy.h"

#include "uAcademyCard.h"

#include "activity/uActivity.h"
#include "bridge/uMainThreadWait.h"
#include "platform/uMainThread.h"
#include "services/uShutdown.h"
#include "ui/uBridgeToast.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>
#include <QtDebug>

#include <list>
#include <mutex>
#include <thread>

namespace {

// The workers of the badge refresh and the dashboard's requests. Each is joined when the next one
// starts after it has finished, and all of them at the program's end (their calls are told to give
// up first), so none outlives what it uses.
struct TWorkers
{
    std::mutex Lock;
    std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> Threads;
};

TWorkers &Workers()
{
    static TWorkers workers;
    return workers;
}

void JoinFinished(bool all)
{
    // Threads are moved out under the lock and joined after it is released, so a slow join does
    // not hold up other users of the list. With all set, workers that are still running are waited
    // for too.
    std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> done;
    {
        std::lock_guard hold(Workers().Lock);
        auto &threads = Workers().Threads;
        for (auto it = threads.begin(); it != threads.end();) {
            if (all || it->second->load()) {
                done.push_back(std::move(*it));
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &worker : done) {
        if (worker.first.joinable())
            worker.first.join();
    }
}

QObject *Guard();

void StartWorker(std::function<void()> work)
{
    // Called for its side effect: the quit handler has to be connected before a thread exists,
    // because destroying a std::thread that was not joined ends the program.
    Guard();
    JoinFinished(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), finished] {
        // An exception that leaves a thread's function terminates the program, so it ends here as
        // a log line.
        try {
            work();
        } catch (const std::exception &e) {
            qWarning("Academy: a background call failed: %s", e.what());
        }
        // Set last, after the work or its failure, so a join that follows a true flag waits for no
        // more than the thread's own exit.
        finished->store(true);
    });
    std::lock_guard hold(Workers().Lock);
    Workers().Threads.emplace_back(std::move(thread), finished);
}

QObject *Guard()
{
    // The QPointer clears itself when the application object deletes its child, so a later
    // application gets a new guard with its own quit connection. Without an application the result
    // is null.
    static QPointer<QObject> guard;
    if (!guard && qApp) {
        guard = new QObject(qApp);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, guard, [] {
            // The abort comes first; in the other order the join would sit out whatever calls are
            // still running.
            AbortAcademyCalls();
            JoinFinished(true);
        });
    }
    return guard;
}

bool g_opening = false;
bool g_badgeInFlight = false;

std::function<void(const QString &)> &LinkOpener()
{
    static std::function<void(const QString &)> opener;
    return opener;
}

// Clears the flag on every way out, early returns and exceptions included, so a failed opening
// cannot block the next click.
class TOpeningScope
{
public:
    TOpeningScope() { g_opening = true; }
    ~TOpeningScope() { g_opening = false; }
    TOpeningScope(const TOpeningScope &) = delete;
    TOpeningScope &operator=(const TOpeningScope &) = delete;
};

void OpenMembersAcademy();

// What a hello, open, join or claim state leads to.
void ActOnState(const QString &state, const QJsonObject &answer)
{
    if (state == QLatin1String("ready"))
        return OpenMembersAcademy();
    // Any other state, an empty or unknown one included, ends at the web page.
    if (state != QLatin1String("join") && state != QLatin1String("pending"))
        return OpenAcademyPage();
    // Results other than Ready and FellBack, such as a cancelled card, open nothing.
    const int result = ShowAcademyCard(state == QLatin1String("join") ? TCardMode::cmJoin : TCardMode::cmPending, answer);
    if (result == AcademyCardResult::Ready)
        OpenMembersAcademy();
    else if (result == AcademyCardResult::FellBack)
        OpenAcademyPage();
}

void OpenMembersAcademy()
{
    const std::optional<QJsonObject> answer = AcademyRun(QStringLiteral("open"));
    if (!answer || !AcademyOk(*answer))
        return OpenAcademyPage();
    const QString link = AcademyLinkOf(*answer);
    if (link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        ShowBridgeToast(QStringLiteral("Opening the Academy in your browser"));
        return OpenAcademyLink(link);
    }
    const QString state = AcademyText(*answer, QStringLiteral("state"));
    // A "ready" state is not passed back, because ActOnState would call this function again and
    // the two could go round without end. It falls through to the web page.
    if (state == QLatin1String("join") || state == QLatin1String("pending"))
        return ActOnState(state, *answer);
    OpenAcademyPage();
}

} // namespace

std::optional<QJsonObject> AcademyRun(const QString &action, const TAcademyMembers &extra)
{
    const TAcademyIdentity identity = CurrentAcademyIdentity();
    if (identity.Key.isEmpty())
        return std::nullopt;
    const QByteArray body = BuildAcademyBody(action, extra, identity);
    std::optional<QJsonObject> answer;
    // The captures by reference rely on the wait not returning before the worker is done, as body,
    // identity and answer live on this stack frame.
    const TWorkerWaitResult waited = WaitForWorker([&answer, &body, &identity] { answer = AcademyCall(body, identity.AppVersion); });
    // A failed worker gives the same empty result as a blank key, and callers treat both as the
    // service being out of reach.
    if (waited.Error)
        return std::nullopt;
    return answer;
}

void OpenAcademy()
{
    if (g_opening)
        return;
    const TOpeningScope opening;
    try {
        // The first-click state is read for the log before it is marked below; the other way round
        // the log would miss the first click.
        ActLog(QStringLiteral("HELP"), QStringLiteral("academy"), QStringLiteral("Tavrel Academy"),
               ActDetails("first_click", !AcademyFirstClickDone()), QStringLiteral("ok"), -1);
        MarkAcademyFirstClick();
        const std::optional<QJsonObject> hello = AcademyRun(QStringLiteral("hello"));
        if (!hello || !AcademyOk(*hello))
            return OpenAcademyPage();
        ApplyHelloToBadge(*hello);
        ActOnState(AcademyText(*hello, QStringLiteral("state")), *hello);
    } catch (const std::exception &e) {
        qWarning("Academy: opening failed: %s", e.what());
        OpenAcademyPage();
    }
}

void AcademyRefreshBadge()
{
    if (g_badgeInFlight)
        return;
    const TAcademyIdentity identity = CurrentAcademyIdentity();
    if (identity.Key.isEmpty())
        return;
    // Identity and body are prepared here on the GUI thread, and the worker gets copies.
    const QByteArray body = BuildAcademyBody(QStringLiteral("hello"), {}, identity);
    g_badgeInFlight = true;
    QPointer<QObject> guard = Guard();
    StartWorker([body, version = identity.AppVersion, guard] {
        std::optional<QJsonObject> answer = AcademyCall(body, version);
        QueueOnMainThread(guard, [answer] {
            // Cleared in the queued step and not on the worker, which keeps the flag on one
            // thread. It comes before the answer is tested, so a call without an answer also
            // allows the next refresh.
            g_badgeInFlight = false;
            if (answer && !ApplicationTerminating())
                ApplyHelloToBadge(*answer);
        });
    });
}

bool AcademyBadgeCallInFlight()
{
    return g_badgeInFlight;
}

void OpenAcademyLink(const QString &link)
{
    // The log receives the shortened link, while the browser gets the full one with its query.
    const QString shown = LinkWithoutQuery(link);
    ActLog(QStringLiteral("HELP"), QStringLiteral("link"), shown, ActDetails("url", shown), QStringLiteral("ok"), -1);
    if (LinkOpener()) {
        LinkOpener()(link);
        return;
    }
    QDesktopServices::openUrl(QUrl(link));
}

void OpenAcademyPage()
{
    OpenAcademyLink(AcademySettings().PageUrl);
}

void SetAcademyLinkOpener(std::function<void(const QString &url)> opener)
{
    LinkOpener() = std::move(opener);
}

// --- the web dashboard's relay -----------------------------------------------------------------------

const QStringList &AcademyDashActions()
{
    static const QStringList actions{QStringLiteral("team"),     QStringLiteral("invite"),   QStringLiteral("resend"),
                                     QStringLiteral("remove"),   QStringLiteral("set_role"), QStringLiteral("assign"),
                                     QStringLiteral("unassign")};
    return actions;
}

QJsonObject AcademyOfflineAnswer()
{
    return QJsonObject{{"ok", false},
                       {"code", "offline"},
                       {"message", "Tavrel could not reach the Academy just now. Check the internet connection and try again in a moment."}};
}

QByteArray StampDashAnswer(QJsonObject answer, const QString &rid, const QString &action)
{
    bool isNumber = false;
    // "12" gives 12, while "12.5", an empty text or a word gives 0. A rid or action that the
    // service sent itself is overwritten.
    const qint64 number = rid.trimmed().toLongLong(&isNumber);
    answer.remove(QLatin1String("rid"));
    answer.insert(QLatin1String("rid"), isNumber ? double(number) : 0.0);
    answer.insert(QLatin1String("action"), action);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

void AcademyDashRequest(const QString &data, std::function<void(const QString &answer)> done)
{
    const std::optional<TAcademyMembers> message = OrderedObjectMembers(data.toUtf8());
    if (!message)
        return;
    QString action;
    QString rid = QStringLiteral("0");
    TAcademyMembers extra;
    for (const auto &member : *message) {
        // A value that is not a string becomes an empty action, which the table check below turns
        // away without an answer.
        if (member.first == QLatin1String("academy"))
            action = member.second.isString() ? member.second.toString() : QString();
        else if (member.first == QLatin1String("rid"))
            rid = member.second.isDouble() ? QString::number(member.second.toDouble(), 'g', 17) : member.second.toString();
        else
            extra.append(member);
    }
    if (!AcademyDashActions().contains(action))
        return;
    const TAcademyIdentity identity = CurrentAcademyIdentity();
    // With a blank access key the body stays empty and no call is made, but the worker still
    // starts. The page thus gets its offline answer later through the same path, and not from
    // inside this call.
    const QByteArray body = identity.Key.isEmpty() ? QByteArray() : BuildAcademyBody(action, extra, identity);
    QPointer<QObject> guard = Guard();
    StartWorker([body, version = identity.AppVersion, rid, action, done = std::move(done), guard] {
        std::optional<QJsonObject> answer;
        if (!body.isEmpty())
            answer = AcademyCall(body, version);
        const QString text = QString::fromUtf8(StampDashAnswer(answer.value_or(AcademyOfflineAnswer()), rid, action));
        QueueOnMainThread(guard, [done, text] {
            // At the program's end the answer is dropped, since the page behind the callback may
            // be going away.
            if (!ApplicationTerminating() && done)
                done(text);
        });
    });
}

void JoinAcademyWorkersForTests()
{
    JoinFinished(true);
    // The queued step that normally clears this flag may not have run yet when the workers are
    // joined.
    g_badgeInFlight = false;
    g_opening = false;
}
