// The checks of AddFiles over a realistic pick: 150 text PDFs of 1 to 60 pages (up to about 8 MB),
// 40 CSV files of up to 50,000 rows and 10 bad files, each checked and described (the info line)
// as the send window does, against Poppler's own open-and-page-count of the same PDFs. And a CSV
// file of one long line (1, 4 and 16 MB): the check's time grows with the line, not its square.
#include "BenchSize.h"
#include "PlainBenchMain.h"
#include "intake/uFileChecks.h"
#include "intake/uFileInfo.h"

#include "../tests/intake/IntakeFixtures.h"

#include <QTemporaryDir>

#include <poppler/qt6/poppler-qt6.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct TPick
{
    QTemporaryDir Dir;
    QStringList Files;
    QStringList Pdfs;
};

TPick &Pick()
{
    static TPick pick = [] {
        TPick p;
        for (int i = 0; i < 150; ++i) {
            const int pages = 1 + (i * 7) % 60;
            const int lines = (i % 5 == 0) ? 1500 : 60;   // every fifth is a dense one (up to about 8 MB)
            const QString f = WriteFixture(p.Dir.path(), QStringLiteral("stmt%1.pdf").arg(i),
                                           AssemblePdf(PdfPageObjects(pages, "Statement page", lines)));
            p.Files << f;
            p.Pdfs << f;
        }
        for (int i = 0; i < 40; ++i) {
            const QString f = p.Dir.filePath(QStringLiteral("stmt%1.csv").arg(i));
            WriteBigCsv(f, qint64(1 + i) * 100000);   // 1,250 to 50,000 rows of 80 bytes
            p.Files << f;
        }
        for (int i = 0; i < 10; ++i)
            p.Files << WriteFixture(p.Dir.path(), QStringLiteral("bad%1.pdf").arg(i), MakePdf(2).left(200));
        return p;
    }();
    return pick;
}

void BM_AddFilesChecks(benchmark::State &state)
{
    const TPick &pick = Pick();
    for (auto _ : state) {
        ClearFileInfoCacheForTests();
        int accepted = 0;
        for (const QString &file : pick.Files)
            accepted += CheckStatementFile(file).Verdict == TFileVerdict::Accepted ? 1 : 0;
        benchmark::DoNotOptimize(accepted);
    }
    state.counters["files"] = double(pick.Files.size());
}
BENCHMARK(BM_AddFilesChecks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AddFilesChecksPdfOnly(benchmark::State &state)
{
    const TPick &pick = Pick();
    for (auto _ : state) {
        ClearFileInfoCacheForTests();
        for (const QString &file : pick.Pdfs)
            benchmark::DoNotOptimize(CheckStatementFile(file));
    }
}
BENCHMARK(BM_AddFilesChecksPdfOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CsvLongLine(benchmark::State &state)
{
    static QTemporaryDir dir;
    const qint64 megabytes = state.range(0);
    const QString file = WriteFixture(dir.path(), QStringLiteral("line%1.csv").arg(megabytes),
                                      "Date,Amount,Description\r\n09/01/2026,-10.25," + QByteArray(megabytes * 1048576, 'D')
                                          + "\r\n");
    for (auto _ : state) {
        ClearFileInfoCacheForTests();
        benchmark::DoNotOptimize(CheckStatementFile(file));
    }
    state.SetBytesProcessed(state.iterations() * megabytes * 1048576);
}
// The growth: 1 to 64 MB (linear: the same bytes a second at every size).
BENCHMARK(BM_CsvLongLine)->Arg(1)->Arg(4)->Arg(16)->Arg(BenchSize(64, 2))->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PopplerOpenAndCount(benchmark::State &state)
{
    const TPick &pick = Pick();
    for (auto _ : state) {
        int pages = 0;
        for (const QString &file : pick.Pdfs) {
            const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(file);
            pages += doc ? doc->numPages() : 0;
        }
        benchmark::DoNotOptimize(pages);
    }
}
BENCHMARK(BM_PopplerOpenAndCount)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return RunPlainBenchmarks(argc, argv);
}
