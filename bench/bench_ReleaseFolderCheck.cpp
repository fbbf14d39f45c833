// The swap's check of a release folder (each file of the manifest: a regular file of its mode, size
// and SHA-256) on a 60 MB folder, against OpenSSL's SHA-256 of the same files read in the same
// process in 1 MiB pieces, in the same run.
#include "release/uReleaseArchive.h"
#include "release/uReleaseSwap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace {

struct TFolder
{
    QTemporaryDir Dir;
    TReleaseManifest Manifest;

    TFolder()
    {
        // 52 MB of program, 8 MB of forwarder and 1 MB of browser module, as incompressible as a
        // build's binaries.
        const qint64 sizes[] = {qint64(52) * 1024 * 1024, qint64(8) * 1024 * 1024, qint64(1) * 1024 * 1024};
        const char *names[] = {"tavrel", "tavrelfwd", "tavrel_web.so"};
        quint64 seed = 0x9e3779b97f4a7c15ull;
        for (int i = 0; i < 3; ++i) {
            QByteArray bytes(sizes[i], Qt::Uninitialized);
            for (qint64 j = 0; j + 8 <= bytes.size(); j += 8) {
                seed ^= seed << 13;
                seed ^= seed >> 7;
                seed ^= seed << 17;
                std::memcpy(bytes.data() + j, &seed, 8);
            }
            QFile file(Dir.filePath(QString::fromLatin1(names[i])));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        }
        QString error;
        DescribeReleaseFolder(Dir.path(), QStringLiteral("2.26.12.101"), Manifest, &error);
    }
};

TFolder &Folder()
{
    static TFolder folder;
    return folder;
}

void BM_CheckReleaseFolder(benchmark::State &state)
{
    TFolder &folder = Folder();
    for (auto _ : state) {
        QString error;
        if (!CheckReleaseFolder(folder.Dir.path(), folder.Manifest, &error))
            state.SkipWithError(qPrintable(error));
    }
    state.SetBytesProcessed(state.iterations() * qint64(60) * 1024 * 1024);
}
BENCHMARK(BM_CheckReleaseFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenSslOverTheFiles(benchmark::State &state)
{
    TFolder &folder = Folder();
    std::vector<char> piece(1 << 20);
    for (auto _ : state) {
        for (const char *name : {"tavrel", "tavrelfwd", "tavrel_web.so"}) {
            QFile file(folder.Dir.filePath(QString::fromLatin1(name)));
            EVP_MD_CTX *context = EVP_MD_CTX_new();
            bool ok = file.open(QIODevice::ReadOnly) && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
            for (qint64 read = 0; ok && (read = file.read(piece.data(), qint64(piece.size()))) > 0;)
                ok = EVP_DigestUpdate(context, piece.data(), size_t(read)) == 1;
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            ok = ok && EVP_DigestFinal_ex(context, digest, &length) == 1;
            EVP_MD_CTX_free(context);
            if (!ok)
                state.SkipWithError("a file could not be read");
            benchmark::DoNotOptimize(digest);
        }
    }
    state.SetBytesProcessed(state.iterations() * qint64(60) * 1024 * 1024);
}
BENCHMARK(BM_OpenSslOverTheFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
