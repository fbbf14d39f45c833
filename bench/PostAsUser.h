#pragma once

// What the posting benchmarks of a post as a user makes it run on: the cloud stand-in with one
// firm, each statement's task row (and its send-queue row, workstation 1) on it and read into
// Table_Completed as the Processing Center reads it, so that with the duplicate guard on the claim
// is written to and read back from the service with the program's own times (write limit, settle);
// and the points a user's wait is measured between: the claim written (its write answered), the
// last answer of the work before the first line, and the first line's arrival at the QuickBooks
// stand-in, all on the machine's wall clock (the stand-ins log each request's end and its handling
// time on the same clock).
#include "BareReplay.h"
#include "BenchSize.h"
#include "CloudFirm.h"
#include "StandinProcess.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/claim/uClaimKeeper.h"
#include "data/claim/uClaimTimes.h"
#include "data/uPostingGuard.h"
#include "platform/uClock.h"
#include "platform/uHttpClient.h"
#include "posting/uStatementClaim.h"
#include "ui/uCardTestHook.h"
#include "ui/uMessageCard.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The duplicate guard of the data folder dataDir on or off, as the user sets it.
inline void WriteDuplicateGuard(const QString &dataDir, bool on)
{
    QFile ini(dataDir + QStringLiteral("/tavrel.ini"));
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write(on ? "[Posting]\r\nDuplicateGuard=1\r\n" : "[Posting]\r\nDuplicateGuard=0\r\n");
}

// The statement's send ends as the send loop ends it: the claim's keeper stopped, a claim begun and
// not read back let go.
inline void EndStatement(TPostingSession &session)
{
    StopClaimKeeper();
    LetGoOfStatementClaim(session);
}

// The cloud stand-in with the benchmark's firm; the bridge points at it.
class TClaimCloud
{
public:
    bool Start()
    {
        FProcess.reset(StartCloudWithFirm(kPartner, kKey, kName));
        if (!FProcess->isRunning()) {
            fprintf(stderr, "tavrel-cloud did not start: %s\n", qPrintable(FProcess->errorText()));
            return false;
        }
        SetBridgeApiKey(kKey);
        SetBridgePartnerId(kPartner);
        return true;
    }
    ~TClaimCloud()
    {
        FProcess.reset();
        ResetBridgeForTests();
    }
    // Fresh statements under uids, in turn, of workstation 1 for client 7 on an emptied service,
    // read into Table_Completed with the queue's filter of this workstation; the first found there.
    bool NewStatements(TDataModule1 &dm, const QStringList &uids, const QString &account)
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/reset"), QStringLiteral("{}"));
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/firms"),
                   QStringLiteral(R"({"partner":"%1","key":"%2","name":"%3"})").arg(kPartner, kKey, kName));
        for (const QString &uid : uids) {
            Insert(QStringLiteral("TV_SEND_QUEUE"), {{"REGISTRATION_ID", kPartner}, {"CLIENT_ID", "7"}, {"UNIQUE_ID", uid},
                                                     {"SENT", true}, {"WORKSTATION", "1"}, {"CREDITCARD", false}});
            Insert(QStringLiteral("TASKS"), {{"UNIQUE_ID", uid}, {"CLIENT_ID", 7}, {"ACCOUNT_NAME", account}, {"WORKSTATION", 1},
                                             {"STARTED", "1"}, {"COMPLETED", "1"}, {"SCANNED_DOC", 0}, {"CREDITCARD", 0},
                                             {"TRANSACTIONS_DATED_TO", "03/28/2024"}, {"FILE_RECEIVED", "2024-03-29T08:00:00"},
                                             {"FILE_CONVERTED", "2024-03-29T08:01:00"}});
        }
        dm.Workstation = QStringLiteral("1");
        TTVBridgeTable &t = *dm.Table_Completed;
        t.Close();
        t.SetFilterName(QStringLiteral("queuews"));
        t.SetFilterArg(QStringLiteral("1"));
        t.Open();
        return !uids.isEmpty() && t.Locate(QStringLiteral("UNIQUE_ID"), uids.first());
    }
    // Every read of the task table answered with status until ClearScripts.
    static void FailTaskReads(int status)
    {
        Script({{"path", "/v1/data/TASKS"}, {"method", "GET"}, {"status", status}, {"count", 100000}});
    }
    static void ClearScripts()
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script/clear"), QStringLiteral("{}"));
    }

private:
    static inline const QString kPartner = QStringLiteral("bench-firm");
    static inline const QString kKey = QStringLiteral("bench-firm-key");
    static inline const QString kName = QStringLiteral("Bench Firm");
    static void Insert(const QString &resource, const QJsonObject &row)
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/%1?partner=%2").arg(resource, kPartner),
                   QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    }
    static void Script(const QJsonObject &script)
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"), QString::fromUtf8(QJsonDocument(script).toJson()));
    }
    std::unique_ptr<StandinProcess> FProcess;
};

// The claim's points of one post, on the wall clock (ms since the epoch): its write answered
// (Written) and its read back begun once the settling time had passed (ReadBack). Installed for the
// life of the scope; every card is answered "not now" (a card in a benchmark would wait for a user).
class TClaimPoints
{
public:
    TClaimPoints()
    {
        SetClaimStepHookForTests([this](TClaimStep step) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (step == TClaimStep::Written && FWritten.load() == 0)
                FWritten = now;
            if (step == TClaimStep::ReadBack && FReadBack.load() == 0)
                FReadBack = now;
        });
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards.append(card.Title);
            return CardResult::Cancel;
        });
    }
    ~TClaimPoints()
    {
        SetClaimStepHookForTests({});
        SetCardAnswerHook(nullptr);
    }
    TClaimPoints(const TClaimPoints &) = delete;
    TClaimPoints &operator=(const TClaimPoints &) = delete;
    void Clear()
    {
        FWritten = 0;
        FReadBack = 0;
        Cards.clear();
    }
    qint64 Written() const { return FWritten.load(); }
    qint64 ReadBack() const { return FReadBack.load(); }
    QStringList Cards;

private:
    std::atomic<qint64> FWritten{0};
    std::atomic<qint64> FReadBack{0};
};

// From a QuickBooks stand-in's log since the request with id since: the arrival of the first
// request isLine takes for a line (its logged end less its handling time) and the end of the last
// request before it that isWork takes for the work before the first line (every one when isWork
// is empty), both ms since the epoch (0 when there was none).
struct TFirstLine
{
    qint64 ArrivedAt = 0;
    qint64 WorkBeforeEndedAt = 0;
};
inline TFirstLine FirstLineInLog(const QString &baseUrl, qint64 since, const std::function<bool(const QJsonObject &)> &isLine,
                                 const std::function<bool(const QJsonObject &)> &isWork = {})
{
    THttpClient http;
    THttpRequest r;
    r.Url = baseUrl + QStringLiteral("/__test/requests?since=%1").arg(since);
    TFirstLine first;
    for (const QJsonValue &v : QJsonDocument::fromJson(http.Send(r).Body).array()) {
        const QJsonObject row = v.toObject();
        if (row.value(QStringLiteral("path")).toString().startsWith(QStringLiteral("/__test/")))
            continue;
        const qint64 end = QDateTime::fromString(row.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
        if (isLine(row)) {
            first.ArrivedAt = end - row.value(QStringLiteral("ms")).toInteger();
            break;
        }
        if (!isWork || isWork(row))
            first.WorkBeforeEndedAt = end;
    }
    return first;
}

// The program's clock for an Online post as a user makes it: the machine's clock, and every pause
// real until apart says the pauses go apart (with the claim: once its read back has begun, so that
// the claim's settle and its tries are waited for as the user waits for them before the first line);
// from then on the pauses between posts are counted and passed at once, so that a 2,000-line post
// does not wait its 160 s of pauses in a benchmark that reports them apart. The clock does not move
// on by a pause passed: the claim's keeper and its write limit keep the real time of the requests.
class TPausesApartClock : public IClockSource
{
public:
    explicit TPausesApartClock(std::function<bool()> apart) : FApart(std::move(apart)) { FStart.start(); }
    QDateTime NowUtc() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 TickCount() const override { return FStart.elapsed() + 86400000; }
    void SleepMs(qint64 ms) override
    {
        if (ms <= 0)
            return;
        if (!FApart()) {
            QThread::msleep(static_cast<unsigned long>(ms));
            return;
        }
        FPassed += ms;
    }
    // The pauses passed at once since the last call.
    qint64 TakePassedMs() { return FPassed.exchange(0); }

private:
    const std::function<bool()> FApart;
    QElapsedTimer FStart;
    std::atomic<qint64> FPassed{0};
};

// The figures of a post as a user makes it, a value a post, reported as their medians with their
// least and largest (name_min, name_max):
//   first_line_ms      from the claim's write answered (its Written point; with the guard off, the
//                      post's start) to the first line's arrival at the QuickBooks stand-in
//   lists_to_first_ms  from the end of the work before the first line (the lists read) to the same
//   settle_ms          from the claim's write answered to its read back begun (the settle waited)
//   post_ms            the whole post, from its start to its end
//   pause_ms           (Online) the pauses between posts the post asked for, passed apart
struct TUserWaits
{
    std::vector<double> FirstLine, ListsToFirst, Settle, Post, Pause;
    void Report(benchmark::State &state, bool pauses) const
    {
        RatioCounters(state, "first_line_ms", FirstLine);
        RatioCounters(state, "lists_to_first_ms", ListsToFirst);
        RatioCounters(state, "settle_ms", Settle);
        RatioCounters(state, "post_ms", Post);
        if (pauses)
            RatioCounters(state, "pause_ms", Pause);
    }
};

// The sizes of a post as a user makes it, each with the guard off and then on: 20 and 2,000 lines;
// in the smoke run one statement of a few lines.
inline void PostAsAUserSizes(benchmark::internal::Benchmark *b)
{
    for (const int lines : BenchSmoke() ? std::vector<int>{3} : std::vector<int>{20, 2000})
        for (const int guard : {0, 1})
            b->Args({lines, guard});
}

// The floor of a post with the duplicate guard on: the same post with the guard off (of the same
// size, in the same run, just before it) plus the rest of the claim's settle that its work before
// the first line does not already fill, which the protocol makes a post wait before its first
// line: settleMs less the guard-off post's own time to its first line, when that is shorter. With
// the guard off the post's medians are kept for the guard-on case after it; with the guard on:
//   guard_floor_ms   the guard-off post (median) + the settle's rest
//   settle_rest_ms   the settle's rest
//   guard_ratio      each guard-on post against that floor (median, least, largest)
inline void GuardCounters(benchmark::State &state, int lines, bool guard, const TUserWaits &waits, qint64 settleMs)
{
    struct TGuardOff
    {
        double Post = 0, FirstLine = 0;
    };
    static std::map<int, TGuardOff> guardOff;
    if (!guard) {
        guardOff[lines] = {Median(waits.Post), Median(waits.FirstLine)};
        return;
    }
    const auto off = guardOff.find(lines);
    if (off == guardOff.end())
        return;
    const double rest = std::max(0.0, double(settleMs) - off->second.FirstLine);
    const double floor = off->second.Post + rest;
    std::vector<double> ratios;
    for (const double post : waits.Post)
        ratios.push_back(post / floor);
    state.counters["guard_floor_ms"] = floor;
    state.counters["settle_rest_ms"] = rest;
    RatioCounters(state, "guard_ratio", ratios);
}
