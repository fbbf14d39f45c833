// The release download against bare libcurl: a 64 MiB release streamed to its file through the
// updater's client (progress and all) and then digested, against libcurl writing the same bytes to a
// file with nothing else; and the streamed SHA-256 of the file against the same file read and
// digested by bare read(2) and OpenSSL (and, for the digest alone, one digest of the bytes in
// memory). Served by a loopback server of the benchmark's own.
#include "PlainBenchMain.h"
#include "release/uReleaseSigning.h"
#include "release/uUpdateProtocol.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kReleaseBytes = qint64(64) * 1024 * 1024;

struct TServer
{
    httplib::Server Http;
    std::thread Thread;
    int Port = 0;
    std::string Body;

    TServer()
    {
        Body.resize(size_t(kReleaseBytes));
        for (size_t i = 0; i < Body.size(); ++i)
            Body[i] = char((i * 2654435761u) >> 24);
        Http.Get(R"(/download/([A-Za-z0-9._-]+))", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(Body, "application/x-tar");
        });
        Port = Http.bind_to_any_port("127.0.0.1");
        Thread = std::thread([this] { Http.listen_after_bind(); });
        while (!Http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~TServer()
    {
        Http.stop();
        Thread.join();
    }
};

TServer &Server()
{
    static TServer server;
    return server;
}

QTemporaryDir &Folder()
{
    static QTemporaryDir dir;
    return dir;
}

void BM_UpdaterDownloadAndDigest(benchmark::State &state)
{
    TUpdateConnection connection;
    connection.BaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(Server().Port);
    connection.ApiKey = QStringLiteral("bench-key");
    connection.KeyHeaderOnly = true;
    const QString path = Folder().filePath(QStringLiteral("tavrel-9.9.9.9.tar"));
    qint64 seen = 0;
    for (auto _ : state) {
        QString error;
        const bool ok = DownloadReleaseFile(
            connection, QStringLiteral("tavrel-9.9.9.9.tar"), path, [&seen](qint64, qint64 received) { seen = received; },
            nullptr, &error);
        if (!ok)
            state.SkipWithError(error.toStdString().c_str());
        benchmark::DoNotOptimize(FileSha256(path));
    }
    state.SetBytesProcessed(state.iterations() * kReleaseBytes);
    benchmark::DoNotOptimize(seen);
}

size_t WriteToFile(char *data, size_t size, size_t count, void *file)
{
    return std::fwrite(data, size, count, static_cast<FILE *>(file)) * size;
}

void BM_BareCurlToFile(benchmark::State &state)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(Server().Port) + "/download/tavrel-9.9.9.9.tar";
    const QByteArray path = QFile::encodeName(Folder().filePath(QStringLiteral("bare.tar")));
    CURL *curl = curl_easy_init();
    for (auto _ : state) {
        FILE *file = std::fopen(path.constData(), "wb");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        curl_easy_perform(curl);
        std::fclose(file);
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(state.iterations() * kReleaseBytes);
}

// The release's bytes written once to a file of their own, for the digests that read it back.
const QString &DigestFile()
{
    static const QString path = [] {
        const QString at = Folder().filePath(QStringLiteral("digest.tar"));
        QFile file(at);
        file.open(QIODevice::WriteOnly);
        file.write(Server().Body.data(), qint64(Server().Body.size()));
        return at;
    }();
    return path;
}

void BM_FileSha256(benchmark::State &state)
{
    const QString &path = DigestFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(FileSha256(path));
    state.SetBytesProcessed(state.iterations() * kReleaseBytes);
}

// The floor of the file's digest: the same file read in 1 MiB pieces with read(2) into one buffer
// and each piece given to OpenSSL's SHA-256, nothing of the program's.
void BM_Sha256ReadingTheFile(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(DigestFile());
    std::vector<char> piece(1 << 20);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("the file does not open");
            break;
        }
        EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
        ssize_t got = 0;
        while ((got = ::read(fd, piece.data(), piece.size())) > 0)
            EVP_DigestUpdate(context, piece.data(), size_t(got));
        EVP_DigestFinal_ex(context, digest, &length);
        ::close(fd);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    state.SetBytesProcessed(state.iterations() * kReleaseBytes);
}

void BM_Sha256InMemory(benchmark::State &state)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(Server().Body.data(), Server().Body.size(), digest, &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * kReleaseBytes);
}

BENCHMARK(BM_UpdaterDownloadAndDigest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileSha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256ReadingTheFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256InMemory)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunPlainBenchmarks(argc, argv);
}
