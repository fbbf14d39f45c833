#pragma once

// The activity worker "TavrelActivity": moves the memory queue into the spool every two seconds,
// prunes the spool by age every hour, and uploads the spooled events in batches with
// POST /v1/activity/batch, removing what the service accepted. The reply's "cfg" switches the whole
// activity log off or on and sets its level, the upload cadence, the batch size and the presence
// beat. Failed uploads back off (15, 30, 60 ... 900 s); nothing is ever shown to the user.
//
// Threads and locks: the worker does every file and network operation of the activity log. It
// builds a batch under the spool lock, posts it holding no lock, and afterwards removes exactly the
// events it sent. Every wait and due time reads TClock, so tests drive the passes without waiting.

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class THttpClient;

// Limits of the upload settings the service may set, and their defaults.
inline constexpr int kActFlushSecondsDefault = 15;
inline constexpr int kActBatchLimitDefault = 200;
inline constexpr int kActBatchBytesEstimate = 245760;   // about 240 KiB of UTF-8 per batch

class TActWorker : public QThread
{
public:
    TActWorker();
    ~TActWorker() override;

    // Wakes the loop (the next pass flushes and uploads at once). Any thread.
    void Wake();
    // An event came into the empty queue: a loop that sleeps till its next pass takes it to disk
    // within the flush wait instead. Any thread.
    void EventQueued();
    // Asks for the final upload: the loop ends and runs one last short pass.
    void RequestShutdown() { FShutdown.store(true); }
    // Asks the loop to end after its current pass (or one more ordinary pass once woken).
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // True while an upload request is in flight.
    bool Posting() const { return FPosting.load(); }

    // One pass as the loop runs it: flush to the spool, prune when due, upload when due (or the
    // configuration ping while activity is off). Public so that tests can drive passes themselves.
    void Tick(bool final);

protected:
    void run() override;

private:
    struct TPostResult
    {
        bool Sent = false;
        int Status = 0;
        QByteArray Reply;
        int RetryAfter = 0;
    };

    TPostResult PostBatch(const QByteArray &body, bool final);
    void SendBatches(bool final);
    void ConfigPing();
    // Waits up to ms for a wake (and, with untilQueued, for an event queued into the empty queue).
    enum class TWake { TimedOut, Woken, Queued };
    TWake WaitForWake(qint64 ms, bool untilQueued);

    std::mutex FWakeLock;
    std::condition_variable FWakeCv;
    bool FWoken = false;
    bool FQueued = false;   // under FWakeLock
    std::unique_ptr<THttpClient> FHttp;
    std::atomic<bool> FShutdown{false};
    std::atomic<bool> FPosting{false};
    std::atomic<bool> FTerminated{false};
};

// Copies the bridge's base address and firm key for the uploads when both are set.
void RefreshBridgeConfig();

// Applies a reply's "cfg" object (level, enabled, flush_s, beat_s, max_batch).
void ApplyActivityCfg(const QByteArray &reply);
// "accepted" plus "duplicates" of a reply; -1 when "accepted" is missing or the reply is not an
// object.
int ActAcceptedCount(const QByteArray &reply);
// next try := now + the current backoff step; the step advances (staying on 900 s).
void ScheduleActBackoff();

// The one worker: created and woken at binding; ActLog wakes it at 100 queued events.
TActWorker *ActWorker();
void ActStartWorker();
// Wakes the worker when there is one (any thread).
void ActWakeWorker();
// The end of the session. With finalUpload the worker runs one short last upload and is waited for
// up to waitMs (true when it ended and was freed); without, it is asked to end and not waited for.
bool ActStopWorker(bool finalUpload, int waitMs);

// Upload state: flush period, batch limits, next try, back-off step.
struct TActUploadState
{
    int FlushSeconds = kActFlushSecondsDefault;
    int BatchLimit = kActBatchLimitDefault;
    int ReducedLimit = 0;       // 0: none
    qint64 NextTry = 0;         // TClock ticks
    qint64 NextCfgPing = 0;
    int BackoffStep = 0;
};
// For tests: the upload state as it stands.
TActUploadState ActUploadState();
// True when an upload is allowed now (next try has come) and the base address and key are known.
bool ActUploadDue();

// Tests: stops the worker (without a final upload) and puts every upload setting back.
void ResetActivityUploadForTests();
