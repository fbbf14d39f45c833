#include "uTaskWatch.h"

#include "uBridgeClient.h"

#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uHttpClient.h"
#include "platform/uMainThread.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

constexpr int kWatchConnectTimeoutMs = 5000;
constexpr int kExtraResponseMs = 10000;
constexpr int kPollSeconds = 25;
constexpr int kPauseSteps = 100;
constexpr int kPauseStepMs = 100;

QString JsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return value.toVariant().toString();
    case QJsonValue::String:
        return value.toString();
    default:
        return QString();
    }
}

} // namespace

ETaskWatch::ETaskWatch(const QString &message) : std::runtime_error(message.toStdString()), FMessage(message)
{
}

bool WatchTasks(int timeoutSeconds, qint64 &sequence, THttpClient *abortable)
{
    THttpClient own;
    THttpClient *client = abortable ? abortable : &own;
    const TBridgeClientConfig config = BridgeConfig();

    THttpRequest request;
    request.Verb = "GET";
    request.Url = config.BaseURL + QStringLiteral("/v1/tasks/watch?since=%1&timeout=%2").arg(sequence).arg(timeoutSeconds);
    request.ConnectTimeoutMs = kWatchConnectTimeoutMs;
    request.TimeoutMs = timeoutSeconds * 1000 + kExtraResponseMs;
    request.Headers = {
        {"X-Api-Key", config.ApiKey.toUtf8()},
        {"X-App-Version", AppFileVersion().toUtf8()},
    };
    const THttpResponse response = client->Send(request);
    if (!response.TransportOk())
        throw ETaskWatch(response.TransportErrorText);
    const QString body = QString::fromUtf8(response.Body);
    if (!BridgeAnswerOk(response.Status))
        throw ETaskWatch(BridgeErrorText(body, response.Status));

    const QJsonDocument doc = QJsonDocument::fromJson(response.Body);
    if (!doc.isObject())
        throw ETaskWatch(QStringLiteral("unexpected watch answer"));
    const QJsonObject answer = doc.object();
    const QJsonValue seq = answer.value(QLatin1String("seq"));
    if (seq.isUndefined())
        throw ETaskWatch(QStringLiteral("unexpected watch answer"));
    bool ok = false;
    const qint64 newSequence = JsonText(seq).toLongLong(&ok);
    if (ok)
        sequence = newSequence;
    const QJsonValue changed = answer.value(QLatin1String("changed"));
    if (changed.isUndefined())
        return false;
    return JsonText(changed).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------------------------------------

struct TTasksWatch::TState : std::enable_shared_from_this<TTasksWatch::TState>
{
    std::mutex Lock;
    std::condition_variable EndedCv;
    std::condition_variable RefreshTakenCv;
    std::atomic<bool> Terminated{false};
    bool Started = false;
    bool Ended = false;
    bool RefreshPending = false;      // queued to the GUI thread and not begun yet
    THttpClient *Current = nullptr;   // the poll in progress, for Stop's abort
    QPointer<QObject> Guard;          // made on the GUI thread, checked there
    bool HasGuard = false;
    std::function<void()> Refresh;

    void Pause()
    {
        for (int i = 0; i < kPauseSteps && !Terminated.load(); ++i)
            TClock::SleepMs(kPauseStepMs);
    }

    // One refresh for a change, and the next poll only once it has begun: whatever changes
    // meanwhile is read by that refresh or answers the next poll at once (its sequence is the one
    // before the refresh). So a run of changes while the GUI thread is busy (an upload writing a
    // task a file, while the wait loop holds the queue) makes one refresh after it, not one a
    // change, and no poll a change meanwhile.
    void QueueRefreshAndWaitForIt()
    {
        {
            const std::lock_guard<std::mutex> guard(Lock);
            RefreshPending = true;
        }
        QueueOnMainThread(nullptr, [state = shared_from_this(), guard = Guard, hasGuard = HasGuard, refresh = Refresh] {
            {
                const std::lock_guard<std::mutex> taken(state->Lock);
                state->RefreshPending = false;
            }
            state->RefreshTakenCv.notify_all();
            if (refresh && (!hasGuard || guard))
                refresh();
        });
        std::unique_lock<std::mutex> lock(Lock);
        RefreshTakenCv.wait(lock, [this] { return !RefreshPending || Terminated.load(); });
    }

    void Run()
    {
        qint64 sequence = 0;
        while (!Terminated.load()) {
            THttpClient client;
            {
                const std::lock_guard<std::mutex> guard(Lock);
                if (Terminated.load())
                    break;
                Current = &client;
            }
            bool changed = false;
            bool failed = false;
            try {
                changed = WatchTasks(kPollSeconds, sequence, &client);
            } catch (...) {
                // Not logged: the service away polls and fails again every pause, and a stop
                // breaks the poll it waits on. The next poll that answers brings the change.
                failed = true;
            }
            {
                const std::lock_guard<std::mutex> guard(Lock);
                Current = nullptr;
            }
            if (failed) {
                Pause();
                continue;
            }
            if (changed && !Terminated.load())
                QueueRefreshAndWaitForIt();
        }
        {
            const std::lock_guard<std::mutex> guard(Lock);
            Ended = true;
        }
        EndedCv.notify_all();
    }
};

TTasksWatch::TTasksWatch(QObject *guard, std::function<void()> refresh) : FState(std::make_shared<TState>())
{
    FState->Guard = guard;
    FState->HasGuard = guard != nullptr;
    FState->Refresh = std::move(refresh);
}

TTasksWatch::~TTasksWatch()
{
    Stop(0);
}

void TTasksWatch::Start()
{
    {
        const std::lock_guard<std::mutex> guard(FState->Lock);
        if (FState->Started)
            return;
        FState->Started = true;
    }
    // The thread keeps the state alive and frees itself when it ends.
    QThread *thread = QThread::create([state = FState] { state->Run(); });
    thread->setObjectName(QStringLiteral("TavrelTaskWatch"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

bool TTasksWatch::Stop(int waitMs)
{
    std::unique_lock<std::mutex> lock(FState->Lock);
    FState->Terminated.store(true);
    FState->RefreshTakenCv.notify_all();
    if (!FState->Started)
        return true;
    if (FState->Current)
        FState->Current->RequestAbort();
    // The abort is repeated while waiting: a poll that was just starting clears the flag.
    for (int left = waitMs; left > 0 && !FState->Ended; left -= 100) {
        FState->EndedCv.wait_for(lock, std::chrono::milliseconds(100), [this] { return FState->Ended; });
        if (FState->Current)
            FState->Current->RequestAbort();
    }
    return FState->Ended;
}

std::unique_ptr<TTasksWatch> StartTasksWatch(QObject *guard, std::function<void()> refresh)
{
    auto watch = std::make_unique<TTasksWatch>(guard, std::move(refresh));
    watch->Start();
    return watch;
}
