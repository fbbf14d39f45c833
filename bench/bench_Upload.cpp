// The statement upload against the cloud stand-in's FTP endpoint: 200 queued files of 1 MB through
// the whole upload run (the stores one after another on the run's own thread, a task row and a
// Sent mark per file through the service's tables on the GUI thread), against its floors, bare
// libcurl in the same run:
//   - the stores alone, the same 200 files on one connection to the same server through a multi
//     handle polled as soon as it has work (a plain curl_easy_perform can sit out its one-second
//     poll between the passive reply and the data connection, so it is no floor);
//   - the task rows and Sent marks alone, on one kept connection;
//   - the whole work, the stores and each file's two rows once its store has ended, on the two
//     connections at once, with the run's own rule that a file is stored at most one ahead of its
//     task: the honest floor of the run.
// The reader is held so that it does not compete. Besides the wall, each benchmark counts the CPU
// time and the context switches of all parties (this process and the stand-in's). Compare the
// times of one run only.
#include "BenchSize.h"
#include "processing/uDashboard.h"
#include "processing/uUpload.h"

#include "StandinProcess.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uMemTable.h"
#include "ui/uCardTestHook.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const int kFiles = BenchSize(200, 5);

StandinProcess *g_cloud = nullptr;
QJsonObject g_firm;
std::unique_ptr<QTemporaryDir> g_files;
QString g_host;
int g_port = 0;
QString g_password;
QString g_ini;

QString Partner()
{
    return g_firm.value(QStringLiteral("partner")).toString();
}

QString NewUid()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString tail;
    for (int i = 0; i < 20; ++i)
        tail += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(36)]);
    return QStringLiteral("17-12-26--08-00-00-000--BENCH--%1--ID--%2").arg(Partner(), tail);
}

void ClearResource(const QString &resource)
{
    const QJsonArray rows =
        QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/%1?partner=%2").arg(resource, Partner())).toUtf8()).array();
    for (const QJsonValue &row : rows)
        BridgeCall(QStringLiteral("DELETE"),
                   QStringLiteral("/v1/data/%1/%2?partner=%3").arg(resource).arg(row.toObject().value("ID").toInteger()).arg(Partner()),
                   QString());
}

bool Setup()
{
    if (g_cloud)
        return g_cloud->isRunning();
    if (qEnvironmentVariableIsEmpty("TAVREL_BIN_DIR"))
        qputenv("TAVREL_BIN_DIR", QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).absolutePath().toUtf8());
    g_cloud = new StandinProcess(QStringLiteral("tavrel-cloud"), {QStringLiteral("--seed-demo"), QStringLiteral("--ftp-port"),
                                                                  QStringLiteral("0")});
    if (!g_cloud->start())
        return false;
    QFile demo(QDir(g_cloud->dataDir()).filePath(QStringLiteral("demo-firm.json")));
    QFile logins(QDir(g_cloud->dataDir()).filePath(QStringLiteral("ftp-logins.json")));
    if (!demo.open(QIODevice::ReadOnly) || !logins.open(QIODevice::ReadOnly))
        return false;
    g_firm = QJsonDocument::fromJson(demo.readAll()).object();
    const QJsonArray users = QJsonDocument::fromJson(logins.readAll()).array();
    g_password = users.at(0).toObject().value("password").toString();
    const auto m = QRegularExpression(QStringLiteral("ftp ftp://([0-9.]+):([0-9]+)")).match(g_cloud->startOutput());
    g_host = m.captured(1);
    g_port = m.captured(2).toInt();
    ResetBridgeForTests();
    SetBridgeBaseURL(g_cloud->baseUrl());
    SetBridgeApiKey(g_firm.value(QStringLiteral("key")).toString());
    SetBridgePartnerId(Partner());
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/reader"), QStringLiteral(R"({"hold":true})"));

    g_files = std::make_unique<QTemporaryDir>();
    QByteArray body("Date,Amount,Description\n");
    while (body.size() < (1 << 20))
        body += "03/05/2024,-4.50,CARD PURCHASE GROCERY STORE NUMBER 1234 SPRINGFIELD\n";
    for (int i = 0; i < kFiles; ++i) {
        QFile f(g_files->filePath(QStringLiteral("statement%1.csv").arg(i)));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(body.left(1 << 20));
    }
    g_ini = g_files->filePath(QStringLiteral("tavrel.ini"));
    QFile ini(g_ini);
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write(QStringLiteral("[Upload]\nHost=%1\nPort=%2\nStandardPassword=%3\nAdvancedPassword=%4\n")
                  .arg(g_host)
                  .arg(g_port)
                  .arg(g_password, users.at(1).toObject().value("password").toString())
                  .toUtf8());
    return true;
}

// The CPU time and the context switches of every party to the run: this process (every thread,
// also those that ended) and the stand-in's processes (the cloud and its FTP server), read from
// /proc. Counters beside the wall times: under load, what is spent here decides the wall.
struct TPartiesUse
{
    double CpuMs = 0;
    double Switches = 0;
};

void AddProcessTree(pid_t pid, TPartiesUse &use)
{
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (sched.open(QIODevice::ReadOnly))
            use.CpuMs += sched.readAll().split(' ').value(0).toDouble() / 1e6;
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.contains("ctxt_switches:"))
                    use.Switches += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
        }
        QFile children(tasks.filePath(tid + QStringLiteral("/children")));
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray &child : children.readAll().split(' '))
                if (!child.trimmed().isEmpty())
                    AddProcessTree(pid_t(child.trimmed().toInt()), use);
        }
    }
}

TPartiesUse PartiesUse()
{
    TPartiesUse use;
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    use.CpuMs = (self.ru_utime.tv_sec + self.ru_stime.tv_sec) * 1e3 + (self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e3;
    use.Switches = double(self.ru_nvcsw + self.ru_nivcsw);
    QFile children(QStringLiteral("/proc/self/task/%1/children").arg(getpid()));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray &child : children.readAll().split(' '))
            if (!child.trimmed().isEmpty())
                AddProcessTree(pid_t(child.trimmed().toInt()), use);
    }
    return use;
}

// Sums what the parties spent between Begin and End over a benchmark's timed parts.
class TPartiesMeter
{
public:
    void Begin() { FAt = PartiesUse(); }
    void End()
    {
        const TPartiesUse now = PartiesUse();
        FSum.CpuMs += now.CpuMs - FAt.CpuMs;
        FSum.Switches += now.Switches - FAt.Switches;
        ++FRounds;
    }
    void Report(benchmark::State &state) const
    {
        if (FRounds == 0)
            return;
        state.counters["cpu_ms_all"] = FSum.CpuMs / FRounds;
        state.counters["switches"] = FSum.Switches / FRounds;
    }

private:
    TPartiesUse FAt;
    TPartiesUse FSum;
    int FRounds = 0;
};

// No tasks, and the 200 files queued again under new unique ids; the queued rows as the service
// lists them, in their order.
QJsonArray QueueAfresh()
{
    ClearResource(QStringLiteral("TASKS"));
    ClearResource(QStringLiteral("TV_SEND_QUEUE"));
    for (int i = 0; i < kFiles; ++i) {
        const QJsonObject row{{"REGISTRATION_ID", Partner()},
                              {"CLIENT_ID", "1"},
                              {"PDF_FILE", g_files->filePath(QStringLiteral("statement%1.csv").arg(i))},
                              {"SENT", false},
                              {"UNIQUE_ID", NewUid()},
                              {"ACCOUNT_NAME", "Checking"},
                              {"WORKSTATION", "1"},
                              {"CREDITCARD", false}};
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_SEND_QUEUE?partner=%1").arg(Partner()),
                   QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    }
    return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TV_SEND_QUEUE?partner=%1").arg(Partner())).toUtf8()).array();
}

void BM_UploadRun(benchmark::State &state)
{
    if (!Setup()) {
        state.SkipWithError("the cloud stand-in did not start");
        return;
    }
    TPartiesMeter meter;
    for (auto _ : state) {
        state.PauseTiming();
        QueueAfresh();
        auto module = std::make_unique<TDataModule1>();
        DataModule1 = module.get();
        module->Workstation = QStringLiteral("1");
        module->Table_Quickbooks->Open();
        module->Table_Tasks->SetFilterName(QStringLiteral("unconvertedws"));
        module->Table_Tasks->SetFilterArg(QStringLiteral("1"));
        module->Table_Tasks->Open();
        module->Table_Send2Server->SetFilterName(QStringLiteral("ws"));
        module->Table_Send2Server->SetFilterArg(QStringLiteral("1"));
        module->Table_Send2Server->Open();
        auto window = std::make_unique<TfDashboard>(module.get());
        meter.Begin();
        state.ResumeTiming();
        UploadQueuedFiles(*window, g_ini);
        state.PauseTiming();
        meter.End();
        if (module->Table_Send2Server->RecordCount() != 0)
            state.SkipWithError("files left in the queue");
        window.reset();
        DataModule1 = nullptr;
        module.reset();
        state.ResumeTiming();
    }
    meter.Report(state);
    state.counters["files"] = kFiles;
}

size_t ReadFile(char *buffer, size_t size, size_t count, void *user)
{
    return size_t(static_cast<QFile *>(user)->read(buffer, qint64(size * count)));
}

// One transfer on the multi handle, waiting in curl_multi_poll for as long as libcurl asks (at
// most 10 ms, as a passive store can leave it with no socket and no timer to wait on).
bool PerformOnMulti(CURLM *multi, CURL *curl)
{
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        return false;
    int running = 1;
    bool ok = true;
    while (ok) {
        ok = curl_multi_perform(multi, &running) == CURLM_OK;
        if (!ok || !running)
            break;
        long timeoutMs = -1;
        curl_multi_timeout(multi, &timeoutMs);
        ok = curl_multi_poll(multi, nullptr, 0, timeoutMs < 0 || timeoutMs > 10 ? 10 : int(timeoutMs), nullptr) == CURLM_OK;
    }
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            ok = ok && message->data.result == CURLE_OK;
    curl_multi_remove_handle(multi, curl);
    return ok;
}

// The bare stores: one connection, one multi handle, the 200 files one after another.
class TBareStores
{
public:
    TBareStores()
        : FCurl(curl_easy_init())
        , FMulti(curl_multi_init())
        , FPassword(g_password.toUtf8())
    {
    }
    ~TBareStores()
    {
        curl_multi_cleanup(FMulti);
        curl_easy_cleanup(FCurl);
    }
    TBareStores(const TBareStores &) = delete;
    TBareStores &operator=(const TBareStores &) = delete;

    bool Store(int i)
    {
        QFile file(g_files->filePath(QStringLiteral("statement%1.csv").arg(i)));
        file.open(QIODevice::ReadOnly);
        const QByteArray url = QStringLiteral("ftp://%1:%2/%3.csv").arg(g_host).arg(g_port).arg(NewUid()).toUtf8();
        curl_easy_setopt(FCurl, CURLOPT_URL, url.constData());
        curl_easy_setopt(FCurl, CURLOPT_USERNAME, "Bank-Processor-V1");
        curl_easy_setopt(FCurl, CURLOPT_PASSWORD, FPassword.constData());
        curl_easy_setopt(FCurl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(FCurl, CURLOPT_READFUNCTION, ReadFile);
        curl_easy_setopt(FCurl, CURLOPT_READDATA, &file);
        curl_easy_setopt(FCurl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
        curl_easy_setopt(FCurl, CURLOPT_FTP_USE_EPSV, 0L);
        curl_easy_setopt(FCurl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
        curl_easy_setopt(FCurl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
        return PerformOnMulti(FMulti, FCurl);
    }

private:
    CURL *FCurl;
    CURLM *FMulti;
    QByteArray FPassword;
};

void BM_CurlMultiOneConnection(benchmark::State &state)
{
    if (!Setup()) {
        state.SkipWithError("the cloud stand-in did not start");
        return;
    }
    TPartiesMeter meter;
    for (auto _ : state) {
        meter.Begin();
        TBareStores stores;
        for (int i = 0; i < kFiles; ++i) {
            if (!stores.Store(i))
                state.SkipWithError("a store failed");
        }
        meter.End();
    }
    meter.Report(state);
    state.counters["files"] = kFiles;
}

size_t IgnoreBody(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// What the run writes to the service for one queued row, with bare libcurl on one kept connection:
// the task row (the fields the upload sets) and the queue row's Sent mark, one request each.
class TBareServiceRows
{
public:
    TBareServiceRows()
        : FCurl(curl_easy_init())
        , FBase(g_cloud->baseUrl().toUtf8())
        , FPartner(Partner().toUtf8())
    {
        const QByteArray key = "X-Api-Key: " + g_firm.value(QStringLiteral("key")).toString().toUtf8();
        FHeaders = curl_slist_append(FHeaders, key.constData());
        FHeaders = curl_slist_append(FHeaders, "X-Workstation: 1");
        FHeaders = curl_slist_append(FHeaders, "X-User: bench");
        FHeaders = curl_slist_append(FHeaders, "Content-Type: application/json; charset=utf-8");
        curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, FHeaders);
        curl_easy_setopt(FCurl, CURLOPT_WRITEFUNCTION, IgnoreBody);
    }
    ~TBareServiceRows()
    {
        curl_slist_free_all(FHeaders);
        curl_easy_cleanup(FCurl);
    }
    TBareServiceRows(const TBareServiceRows &) = delete;
    TBareServiceRows &operator=(const TBareServiceRows &) = delete;

    // The task row and the Sent mark of one queued row; false when either failed.
    bool Write(const QJsonObject &row)
    {
        const QJsonObject task{{"PARTNER_ID", Partner()},
                               {"CLIENT_ID", 1},
                               {"CLIENT_ID_NAME", ""},
                               {"FILE_RECEIVED", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)},
                               {"UNIQUE_ID", row.value("UNIQUE_ID").toString()},
                               {"SEND2SERVER_ID", row.value("ID").toInteger()},
                               {"ACCOUNT_NAME", "Checking"},
                               {"WORKSTATION", "1"},
                               {"STARTED", "0"},
                               {"COMPLETED", "0"},
                               {"DELETE_REQUEST", "0"},
                               {"QUEUE", "0"},
                               {"CREDITCARD", "0"},
                               {"CSV", "1"},
                               {"SCANNED_DOC", "0"}};
        return Send("POST", FBase + "/v1/data/TASKS?partner=" + FPartner, QJsonDocument(task).toJson(QJsonDocument::Compact))
               && Send("PUT", FBase + "/v1/data/TV_SEND_QUEUE/" + QByteArray::number(row.value("ID").toInteger()) + "?partner=" + FPartner,
                       QByteArrayLiteral(R"({"SENT":true})"));
    }

private:
    bool Send(const char *verb, const QByteArray &url, const QByteArray &body)
    {
        curl_easy_setopt(FCurl, CURLOPT_URL, url.constData());
        curl_easy_setopt(FCurl, CURLOPT_CUSTOMREQUEST, verb);
        curl_easy_setopt(FCurl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(FCurl, CURLOPT_POSTFIELDSIZE, long(body.size()));
        long status = 0;
        return curl_easy_perform(FCurl) == CURLE_OK && curl_easy_getinfo(FCurl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK
               && status < 300;
    }

    CURL *FCurl;
    curl_slist *FHeaders = nullptr;
    QByteArray FBase;
    QByteArray FPartner;
};

// The task rows and Sent marks alone, bare, for the 200 queued rows.
void BM_CurlServiceRowsOneConnection(benchmark::State &state)
{
    if (!Setup()) {
        state.SkipWithError("the cloud stand-in did not start");
        return;
    }
    TPartiesMeter meter;
    for (auto _ : state) {
        state.PauseTiming();
        const QJsonArray queued = QueueAfresh();
        auto rows = std::make_unique<TBareServiceRows>();
        meter.Begin();
        state.ResumeTiming();
        for (const QJsonValue &v : queued) {
            if (!rows->Write(v.toObject()))
                state.SkipWithError("a service call failed");
        }
        state.PauseTiming();
        meter.End();
        rows.reset();
        state.ResumeTiming();
    }
    meter.Report(state);
    state.counters["files"] = kFiles;
}

// The whole work of the run done bare, the fastest honest way: the stores on one connection through
// a multi handle, one after another on a thread of their own, and each file's task row and Sent
// mark on one kept connection as soon as its store has ended, file after file, so that the next
// store goes up while the file before is recorded. As in the run, a store begins only once the file
// two before it is recorded (a failure leaves at most one file stored and not recorded).
void BM_CurlStoresAndRows(benchmark::State &state)
{
    if (!Setup()) {
        state.SkipWithError("the cloud stand-in did not start");
        return;
    }
    TPartiesMeter meter;
    for (auto _ : state) {
        state.PauseTiming();
        const QJsonArray queued = QueueAfresh();
        const int files = int(queued.size());
        auto rows = std::make_unique<TBareServiceRows>();
        std::mutex lock;
        std::condition_variable changed;
        int stored = 0;     // files stored so far
        int recorded = 0;   // files whose rows are written
        bool failed = false;
        meter.Begin();
        state.ResumeTiming();
        std::thread storing([&] {
            TBareStores stores;
            for (int i = 0; i < files; ++i) {
                {
                    std::unique_lock<std::mutex> wait(lock);
                    changed.wait(wait, [&] { return recorded >= i - 1 || failed; });
                    if (failed)
                        return;
                }
                const bool ok = stores.Store(i);
                std::lock_guard<std::mutex> guard(lock);
                failed = failed || !ok;
                ++stored;
                changed.notify_all();
            }
        });
        for (int i = 0; i < files; ++i) {
            {
                std::unique_lock<std::mutex> wait(lock);
                changed.wait(wait, [&] { return stored > i || failed; });
                if (failed)
                    break;
            }
            const bool ok = rows->Write(queued.at(i).toObject());
            std::lock_guard<std::mutex> guard(lock);
            failed = failed || !ok;
            ++recorded;
            changed.notify_all();
        }
        storing.join();
        state.PauseTiming();
        meter.End();
        if (failed)
            state.SkipWithError("a store or a service call failed");
        rows.reset();
        state.ResumeTiming();
    }
    meter.Report(state);
    state.counters["files"] = kFiles;
}

} // namespace

BENCHMARK(BM_UploadRun)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(2, 1));
BENCHMARK(BM_CurlMultiOneConnection)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(2, 1));
BENCHMARK(BM_CurlServiceRowsOneConnection)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(2, 1));
BENCHMARK(BM_CurlStoresAndRows)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(2, 1));

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetCardAnswerHook([](const TCardShowing &) -> std::optional<int> { return 1; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_cloud;
    return 0;
}
