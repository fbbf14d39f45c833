// The real program started to its dock against the cloud stand-in, beside a bare Qt window. The
// time from the process's start to the end of the start-up flow (its log line "start-up flow: done":
// the dock on the desktop, the Processing Center coming) and the memory of the program with every
// process it started (the embedded browser's among them), at the dock and once the What's new check
// has had its time (the page comes at the first quiet moment after the dock). What's new is shown
// by a process of its own (tavrel-whatsnew), which starts the browser's processes: the tree below
// the program counts them all, and `program_MB_later` is the program alone.
//  - BM_ToTheDock/0: the What's new entry dismissed, so no page is shown at start;
//  - BM_ToTheDock/1: its page shown at start, as in a firm's first runs of a new version;
//  - BM_ToTheDock/2: its page shown at start and closed (the stand-in's page posts "close" 3 s
//    after its load), the memory later taken well after the window went;
//  - BM_BareQtWindow, the floor: bare_window (BareWindow.cpp), a QApplication linked to Qt's
//    widgets alone that shows one empty window: the least a Qt program with a window costs in time
//    and memory.
// After the settling time, the program at rest: how often its threads wake (`idle_wakeups_per_s`:
// each time a thread of the program itself is put on a processor, its browser processes apart) and
// the processor time they take (`idle_cpu_pct`), over a quiet spell; the bare window's are the floor.
// The browser needs a display: run under xvfb-run -a for the figures with the page (offscreen the
// window shows its plain fallback and no browser process starts).
#include "BenchSize.h"
#include "StandinProcess.h"

#include "bridge/uBridgeClient.h"
#include "platform/uSystemInfo.h"
#include "services/uWhatsNew.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("startup-bench-key-4410");
const QString kPartner = QStringLiteral("7410");
StandinProcess *g_cloud = nullptr;

// How long the What's new check is given after the dock.
int SettleMs() { return BenchSize(12000, 300); }
// The quiet spell after it over which the program's rest is measured.
int IdleMs() { return BenchSize(10000, 200); }

// Every thread of a process: the processor time it ran (ns) and how many times it was put on a
// processor (/proc/<pid>/task/<tid>/schedstat).
struct TRunCounts
{
    double RunNs = 0, Slices = 0;
};

TRunCounts RunCountsOf(qint64 pid)
{
    TRunCounts counts;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        if (fields.size() < 3)
            continue;
        counts.RunNs += fields[0].toDouble();
        counts.Slices += fields[2].toDouble();
    }
    return counts;
}

// The memory of a process and of every process below it, in MB: resident (each process's pages in
// full, the pages the browser's processes share counted in each) and proportional (a shared page
// split among the processes that map it: what the tree adds to the machine), its anonymous part
// (heap, stacks, the GL's buffers: shared only among the tree's own processes, so, unlike the
// proportional share of the mapped libraries, it does not move with how many other programs map
// Qt's browser library at the time), the program's own resident memory without the processes below
// it (`program_MB_later`: what the program itself holds with the page shown), and how many
// processes are below it. TAVREL_BENCH_TREE set:
// each process with its figures on the error output.
struct TTreeMemory
{
    double RssMb = 0, PssMb = 0, AnonMb = 0, ProgramRssMb = 0;
    int Below = 0;
};

qint64 KbOf(const QByteArray &text, const char *key)
{
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return 0;
    const qsizetype from = at + qsizetype(qstrlen(key));
    return text.mid(from, text.indexOf('\n', from) - from).trimmed().split(' ').first().toLongLong();
}

// Each process's parent, of every process there is.
QHash<qint64, qint64> ParentsOfAll()
{
    QHash<qint64, qint64> parentOf;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly))
            parentOf.insert(pid, KbOf(status.readAll(), "PPid:"));
    }
    return parentOf;
}

bool Below(const QHash<qint64, qint64> &parentOf, qint64 pid, qint64 root)
{
    qint64 p = pid;
    while (p > 1 && p != root)
        p = parentOf.value(p, 0);
    return p == root;
}

TTreeMemory TreeMemory(qint64 root)
{
    const QHash<qint64, qint64> parentOf = ParentsOfAll();
    TTreeMemory tree;
    qint64 rssKb = 0, pssKb = 0, anonKb = 0;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        if (!Below(parentOf, it.key(), root))
            continue;
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(it.key()));
        const QByteArray text = rollup.open(QIODevice::ReadOnly) ? rollup.readAll() : QByteArray();
        const qint64 rss = KbOf(text, "\nRss:"), pss = KbOf(text, "\nPss:");
        rssKb += rss;
        pssKb += pss;
        anonKb += KbOf(text, "\nPss_Anon:");
        if (it.key() == root)
            tree.ProgramRssMb = double(rss) / 1024.0;
        tree.Below += it.key() != root;
        if (qEnvironmentVariableIsSet("TAVREL_BENCH_TREE")) {
            QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(it.key()));
            const QByteArray line = cmd.open(QIODevice::ReadOnly) ? cmd.readAll().replace('\0', ' ').left(100) : QByteArray();
            std::fprintf(stderr, "  %lld: rss %lld kB, pss %lld kB, %s\n", it.key(), rss, pss, line.constData());
        }
    }
    tree.RssMb = double(rssKb) / 1024.0;
    tree.PssMb = double(pssKb) / 1024.0;
    tree.AnonMb = double(anonKb) / 1024.0;
    return tree;
}

// Reads the process's error output until it holds the text (at most two minutes).
bool WaitForLine(QProcess &process, QString &log, const QString &text)
{
    QElapsedTimer clock;
    clock.start();
    while (!log.contains(text) && clock.elapsed() < 120000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(20);
        log += QString::fromUtf8(process.readAllStandardError());
    }
    return log.contains(text);
}

// Ends the program, and waits for the processes it started (What's new's, which ends once the
// program is gone, writing its browser profile as it goes) before its folders are removed.
void Stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    const qint64 root = process.processId();
    const QHash<qint64, qint64> parentOf = ParentsOfAll();
    QList<qint64> below;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
        if (it.key() != root && Below(parentOf, it.key(), root))
            below << it.key();
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished();
    QElapsedTimer waited;
    waited.start();
    const auto anyLeft = [&below] {
        return std::any_of(below.cbegin(), below.cend(), [](qint64 pid) {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            return status.open(QIODevice::ReadOnly) && !status.readAll().contains("State:\tZ");   // a zombie has ended
        });
    };
    while (anyLeft() && waited.elapsed() < 10000)
        QThread::msleep(20);
}

// One start: the time to the line, the memory then and after the settling time.
struct TStart
{
    double LineMs = 0;
    TTreeMemory AtLine, Later;
    double IdleWakeupsPerS = 0, IdleCpuPct = 0;
    bool Ok = false;
};

TStart Measure(QProcess &process, const QString &program, const QStringList &arguments, const QString &line)
{
    TStart start;
    QString log;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000) || !WaitForLine(process, log, line)) {
        std::fprintf(stderr, "%s did not come to \"%s\":\n%s\n", qPrintable(program), qPrintable(line), qPrintable(log));
        Stop(process);
        return start;
    }
    start.LineMs = double(clock.nsecsElapsed()) / 1e6;
    start.AtLine = TreeMemory(process.processId());
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < SettleMs() && process.state() == QProcess::Running)
        process.waitForReadyRead(50);
    start.Later = TreeMemory(process.processId());
    const TRunCounts before = RunCountsOf(process.processId());
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < IdleMs() && process.state() == QProcess::Running)
        process.waitForReadyRead(1000);
    const TRunCounts after = RunCountsOf(process.processId());
    const double seconds = double(idle.nsecsElapsed()) / 1e9;
    start.IdleWakeupsPerS = (after.Slices - before.Slices) / seconds;
    start.IdleCpuPct = (after.RunNs - before.RunNs) / 1e9 / seconds * 100.0;
    Stop(process);
    start.Ok = true;
    return start;
}

// The sums of the runs, reported as means.
struct TSums
{
    double LineMs = 0, AtLineMb = 0, AtLinePssMb = 0, LaterMb = 0, LaterPssMb = 0, AtLineAnonMb = 0, LaterAnonMb = 0,
           ProgramLaterMb = 0, IdleWakeupsPerS = 0, IdleCpuPct = 0;
    int Processes = 0, Runs = 0;
    void Add(const TStart &start)
    {
        LineMs += start.LineMs;
        AtLineMb += start.AtLine.RssMb;
        AtLinePssMb += start.AtLine.PssMb;
        LaterMb += start.Later.RssMb;
        LaterPssMb += start.Later.PssMb;
        AtLineAnonMb += start.AtLine.AnonMb;
        LaterAnonMb += start.Later.AnonMb;
        ProgramLaterMb += start.Later.ProgramRssMb;
        IdleWakeupsPerS += start.IdleWakeupsPerS;
        IdleCpuPct += start.IdleCpuPct;
        Processes = start.Later.Below;
        ++Runs;
    }
    void Report(benchmark::State &state) const
    {
        if (Runs == 0)
            return;
        state.counters["to_window_ms"] = LineMs / Runs;
        state.counters["MB_at_window"] = AtLineMb / Runs;
        state.counters["MB_later"] = LaterMb / Runs;
        state.counters["PSS_MB_at_window"] = AtLinePssMb / Runs;
        state.counters["PSS_MB_later"] = LaterPssMb / Runs;
        state.counters["anon_MB_at_window"] = AtLineAnonMb / Runs;
        state.counters["anon_MB_later"] = LaterAnonMb / Runs;
        state.counters["program_MB_later"] = ProgramLaterMb / Runs;
        state.counters["processes_later"] = Processes;
        state.counters["idle_wakeups_per_s"] = IdleWakeupsPerS / Runs;
        state.counters["idle_cpu_pct"] = IdleCpuPct / Runs;
    }
};

void BM_ToTheDock(benchmark::State &state)
{
    const bool pageShown = state.range(0) != 0;
    const bool pageCloses = state.range(0) == 2;
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/whats-new"),
               QStringLiteral(R"({"close_ms":%1})").arg(pageCloses ? BenchSize(3000, 100) : -1));
    TSums sums;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir config, data, runtime;
        QDir().mkpath(config.filePath(QStringLiteral("Tavrel")));
        const auto write = [&config](const QString &name, const QString &text) {
            QFile file(config.filePath(name));
            if (file.open(QIODevice::WriteOnly))
                file.write(text.toUtf8());
        };
        write(QStringLiteral("Tavrel/tavrel.ini"), QStringLiteral("[Bridge]\r\nBaseURL=%1\r\nApiKey=%2\r\n").arg(g_cloud->baseUrl(), kKey));
        write(QStringLiteral("Tavrel/identification.ini"), QStringLiteral("[Identification]\r\nRegistration_ID=%1\r\n").arg(kPartner));
        if (!pageShown)
            write(QStringLiteral("Tavrel/") + WhatsNewDismissFileName(OsUserName()), QStringLiteral("[Dismissed]\r\nwhats-new-2-26=1\r\n"));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("TAVREL_TEST_CARD_ANSWER"), QStringLiteral("1"));
        env.insert(QStringLiteral("TV_WHATSNEW_URL"), g_cloud->baseUrl() + QStringLiteral("/whats-new/manifest.json"));
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (::geteuid() == 0)
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));   // as scripts/run does for root
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(data.path());
        state.ResumeTiming();
        const TStart start = Measure(program, StandinProcess::binDir() + QStringLiteral("/tavrel"), {},
                                     QStringLiteral("start-up flow: done"));
        state.PauseTiming();
        if (!start.Ok) {
            state.SkipWithError("the program did not come to its dock");
            break;
        }
        sums.Add(start);
        state.ResumeTiming();
    }
    sums.Report(state);
}
BENCHMARK(BM_ToTheDock)->Arg(0)->Arg(1)->Arg(2)->Iterations(BenchSize(3, 1))->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareQtWindow(benchmark::State &state)
{
    TSums sums;
    for (auto _ : state) {
        QProcess bare;
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            bare.setProcessEnvironment(env);
        }
        const TStart start = Measure(bare, QCoreApplication::applicationDirPath() + QStringLiteral("/bare_window"), {},
                                     QStringLiteral("bare window shown"));
        if (!start.Ok) {
            state.SkipWithError("the bare window did not show");
            break;
        }
        sums.Add(start);
    }
    sums.Report(state);
}
BENCHMARK(BM_BareQtWindow)->Iterations(BenchSize(3, 1))->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("TAVREL_BIN_DIR"))
        qputenv("TAVREL_BIN_DIR", QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).absolutePath().toUtf8());
    g_cloud = new StandinProcess(QStringLiteral("tavrel-cloud"));
    if (!g_cloud->start()) {
        std::fprintf(stderr, "tavrel-cloud did not start\n");
        return 1;
    }
    SetBridgeBaseURL(g_cloud->baseUrl());
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/firms"),
               QStringLiteral(R"({"partner":"%1","key":"%2","name":"Start-up firm"})").arg(kPartner, kKey));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_cloud;
    return 0;
}
