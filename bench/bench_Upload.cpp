// The statement upload against the cloud stand-in's FTP endpoint: 200 queued files of 1 MB through
// the whole upload run (a task row and a Sent mark per file, each store on the wait loop's worker),
// against bare libcurl storing the same 200 files on one connection to the same server through a
// multi handle polled as soon as it has work (a plain curl_easy_perform can sit out its one-second
// poll between the passive reply and the data connection, so it is no floor). The reader is held
// so that it does not compete. Compare the times of one run only.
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

#include <memory>

namespace {

constexpr int kFiles = 200;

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

void QueueAll()
{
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
}

void BM_UploadRun(benchmark::State &state)
{
    if (!Setup()) {
        state.SkipWithError("the cloud stand-in did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        ClearResource(QStringLiteral("TASKS"));
        ClearResource(QStringLiteral("TV_SEND_QUEUE"));
        QueueAll();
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
        state.ResumeTiming();
        UploadQueuedFiles(*window, g_ini);
        state.PauseTiming();
        if (module->Table_Send2Server->RecordCount() != 0)
            state.SkipWithError("files left in the queue");
        window.reset();
        DataModule1 = nullptr;
        module.reset();
        state.ResumeTiming();
    }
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

void BM_CurlMultiOneConnection(benchmark::State &state)
{
    if (!Setup()) {
        state.SkipWithError("the cloud stand-in did not start");
        return;
    }
    for (auto _ : state) {
        CURL *curl = curl_easy_init();
        CURLM *multi = curl_multi_init();
        const QByteArray user = QByteArrayLiteral("Bank-Processor-V1");
        const QByteArray password = g_password.toUtf8();
        for (int i = 0; i < kFiles; ++i) {
            QFile file(g_files->filePath(QStringLiteral("statement%1.csv").arg(i)));
            file.open(QIODevice::ReadOnly);
            const QByteArray url = QStringLiteral("ftp://%1:%2/%3.csv").arg(g_host).arg(g_port).arg(NewUid()).toUtf8();
            curl_easy_setopt(curl, CURLOPT_URL, url.constData());
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
            curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadFile);
            curl_easy_setopt(curl, CURLOPT_READDATA, &file);
            curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
            curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L);
            curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
            curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
            if (!PerformOnMulti(multi, curl))
                state.SkipWithError("a store failed");
        }
        curl_multi_cleanup(multi);
        curl_easy_cleanup(curl);
    }
    state.counters["files"] = kFiles;
}

size_t IgnoreBody(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// What the run writes to the service a file, with bare libcurl on one kept connection: the task row
// (the fields the upload sets) and the queue row's Sent mark, one request each, for the 200 queued
// rows. With the stores going up meanwhile, this is the other floor of the run.
void BM_CurlServiceRowsOneConnection(benchmark::State &state)
{
    if (!Setup()) {
        state.SkipWithError("the cloud stand-in did not start");
        return;
    }
    const QByteArray key = "X-Api-Key: " + g_firm.value(QStringLiteral("key")).toString().toUtf8();
    const QByteArray base = g_cloud->baseUrl().toUtf8();
    const QByteArray partner = Partner().toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        ClearResource(QStringLiteral("TASKS"));
        ClearResource(QStringLiteral("TV_SEND_QUEUE"));
        QueueAll();
        const QJsonArray queued =
            QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TV_SEND_QUEUE?partner=%1").arg(Partner())).toUtf8()).array();
        CURL *curl = curl_easy_init();
        curl_slist *headers = nullptr;
        headers = curl_slist_append(headers, key.constData());
        headers = curl_slist_append(headers, "X-Workstation: 1");
        headers = curl_slist_append(headers, "X-User: bench");
        headers = curl_slist_append(headers, "Content-Type: application/json; charset=utf-8");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, IgnoreBody);
        const auto send = [&](const char *verb, const QByteArray &url, const QByteArray &body) {
            curl_easy_setopt(curl, CURLOPT_URL, url.constData());
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
            long status = 0;
            if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK
                || status >= 300)
                state.SkipWithError("a service call failed");
        };
        state.ResumeTiming();
        for (const QJsonValue &v : queued) {
            const QJsonObject row = v.toObject();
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
            send("POST", base + "/v1/data/TASKS?partner=" + partner, QJsonDocument(task).toJson(QJsonDocument::Compact));
            send("PUT", base + "/v1/data/TV_SEND_QUEUE/" + QByteArray::number(row.value("ID").toInteger()) + "?partner=" + partner,
                 QByteArrayLiteral(R"({"SENT":true})"));
        }
        state.PauseTiming();
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        state.ResumeTiming();
    }
    state.counters["files"] = kFiles;
}

} // namespace

BENCHMARK(BM_UploadRun)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CurlMultiOneConnection)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CurlServiceRowsOneConnection)->Unit(benchmark::kMillisecond)->Iterations(2);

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
