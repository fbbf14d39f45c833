// The statement page: a 20 MB PDF's data script (read, base64, written new and owner-only) against
// base64 and a write of the same bytes; and, under a display (xvfb-run), a 200-page statement opened
// in the page against pdf.js reading its text alone, and a follow of one line in it. The browser cases
// also count the processor time a case took, a round on average, in the program (the window's drawing
// among it: without a graphics card the window is drawn in software) and in the page's process.
#include "BenchSize.h"
#include "statement_page/uSPFiles.h"
#include "statement_page/web/uStatementPage.h"

#include "../tests/statement_page/SPFixtures.h"

#include "platform/uFolders.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <memory>

#include <unistd.h>

namespace {

QTemporaryDir &Dir()
{
    static QTemporaryDir dir;
    return dir;
}

QString TwentyMegabytePdf()
{
    static const QString path = [] {
        QByteArray bytes = "%PDF-1.4\n";
        bytes.reserve(20 * 1024 * 1024);
        quint32 x = 12345;
        while (bytes.size() < 20 * 1024 * 1024) {
            x = x * 1103515245u + 12345u;
            bytes += char(x >> 24);
        }
        return WriteBytes(Dir().filePath(QStringLiteral("big.pdf")), bytes);
    }();
    return path;
}

void BM_DataScript20MB(benchmark::State &state)
{
    const QString file = TwentyMegabytePdf();
    int n = 0;
    for (auto _ : state) {
        const QString script = Dir().filePath(QStringLiteral("sp-%1.js").arg(++n));
        QString error;
        if (!SPWriteDataScript(file, script, &error))
            state.SkipWithError(qPrintable(error));
        state.PauseTiming();
        QFile::remove(script);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DataScript20MB)->Unit(benchmark::kMillisecond);

void BM_Base64AndWrite20MB(benchmark::State &state)
{
    const QString file = TwentyMegabytePdf();
    int n = 0;
    for (auto _ : state) {
        QFile in(file);
        in.open(QIODevice::ReadOnly);
        const QByteArray encoded = in.readAll().toBase64();
        const QString out = Dir().filePath(QStringLiteral("plain-%1.b64").arg(++n));
        QFile write(out);
        write.open(QIODevice::WriteOnly);
        write.write(encoded);
        write.close();
        state.PauseTiming();
        QFile::remove(out);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Base64AndWrite20MB)->Unit(benchmark::kMillisecond);

// --- in the browser -----------------------------------------------------------------------------------

QString TwoHundredPages()
{
    static const QString path = [] {
        std::vector<TPdfPage> pages;
        for (int p = 0; p < BenchSize(200, 3); ++p) {
            TPdfPage page;
            for (int l = 0; l < 40; ++l) {
                const QByteArray line = "01/" + QByteArray::number(l % 28 + 1).rightJustified(2, '0') + " CARD PURCHASE SHOP " +
                                        QByteArray::number(p * 100 + l) + " " + QByteArray::number(p * 40 + l + 1) + ".25";
                page.Pieces.push_back({72, 60.0 + l * 17, line, 0, 0, false, 10});
            }
            pages.push_back(page);
        }
        return WriteBytes(Dir().filePath(QStringLiteral("two-hundred.pdf")), SPMakePdf(pages));
    }();
    return path;
}

TfStatementPage *Page()
{
    static TfStatementPage *page = [] {
        auto *p = new TfStatementPage(nullptr);
        p->setGeometry(50, 50, 640, 860);
        return p;
    }();
    return page;
}

// Waits (in the event loop) until the page reports the kind; the time it took in milliseconds.
double WaitForReport(const QString &kind, const std::function<void()> &start)
{
    QEventLoop loop;
    QElapsedTimer clock;
    const auto connection = QObject::connect(Page(), &TfStatementPage::PageReported, &loop,
                                             [&](const QString &k, const QString &text) {
                                                 if (k != kind)
                                                     return;
                                                 if (qEnvironmentVariableIsSet("SP_BENCH_VERBOSE"))
                                                     qInfo("%s %s", qPrintable(k), qPrintable(text.left(200)));
                                                 loop.quit();
                                             });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    clock.start();
    start();
    loop.exec();
    QObject::disconnect(connection);
    return double(clock.nsecsElapsed()) / 1e6;
}

// Processor time of a process so far (user and system), in ms; 0 when it cannot be read.
double ProcessCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The processor time of the program and of the page's process over a case, per round.
class TCpuCount
{
public:
    TCpuCount() : FPage(Page()->Browser()->page()->renderProcessPid()), FProgram0(ProcessCpuMs(getpid())), FPage0(ProcessCpuMs(FPage)) {}
    void Report(benchmark::State &state, int rounds) const
    {
        if (rounds <= 0)
            return;
        state.counters["program_cpu_ms"] = (ProcessCpuMs(getpid()) - FProgram0) / rounds;
        state.counters["page_cpu_ms"] = (ProcessCpuMs(FPage) - FPage0) / rounds;
    }

private:
    qint64 FPage;
    double FProgram0, FPage0;
};

void BM_Open200PageStatement(benchmark::State &state)
{
    const QString file = TwoHundredPages();
    const TCpuCount cpu;
    int n = 0;
    for (auto _ : state) {
        const double ms = WaitForReport(QStringLiteral("ready"), [&] {
            Page()->LoadFile(QStringLiteral("bench-%1").arg(++n), file, {});
            Page()->ShowQuiet();
        });
        state.SetIterationTime(ms / 1000);
    }
    cpu.Report(state, n);
}
BENCHMARK(BM_Open200PageStatement)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(5, 1));

void BM_PdfJsTextAlone200Pages(benchmark::State &state)
{
    const QString file = TwoHundredPages();
    QFile in(file);
    in.open(QIODevice::ReadOnly);
    const QString b64 = QString::fromLatin1(in.readAll().toBase64());
    QWebEnginePage *page = Page()->Browser()->page();
    page->runJavaScript(QStringLiteral("window.__b64 = '%1';").arg(b64));
    int round = 0;
    for (auto _ : state) {
        // Each round waits for its own mark: an answer to an earlier round's poll, still on its way,
        // must not end this round's wait (it did, and the figure came out a third of the real time).
        const int mark = ++round;
        auto waiting = std::make_shared<QEventLoop>();
        QElapsedTimer clock;
        clock.start();
        page->runJavaScript(QStringLiteral(
            "window.__done = 0; (async function () {"
            " const bin = atob(window.__b64); const bytes = new Uint8Array(bin.length);"
            " for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);"
            " const doc = await pdfjsLib.getDocument({ data: bytes, isEvalSupported: false, useSystemFonts: true }).promise;"
            " for (let n = 1; n <= doc.numPages; n++) await (await doc.getPage(n)).getTextContent();"
            " doc.destroy(); window.__done = %1; })();").arg(mark));
        std::weak_ptr<QEventLoop> weak = waiting;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [page, weak, mark] {
            page->runJavaScript(QStringLiteral("window.__done === %1").arg(mark), [weak](const QVariant &v) {
                if (const auto loop = weak.lock(); loop && v.toBool())
                    loop->quit();
            });
        });
        poll.start(2);
        QTimer::singleShot(120000, waiting.get(), &QEventLoop::quit);
        waiting->exec();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_PdfJsTextAlone200Pages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(5, 1));

void BM_Follow200PageStatement(benchmark::State &state)
{
    const TCpuCount cpu;
    int n = 0;
    for (auto _ : state) {
        ++n;
        const QByteArray amount = "-" + QByteArray::number((n * 37) % 8000 + 1) + ".25";
        const double ms = WaitForReport(QStringLiteral("place"), [&] {
            Page()->Follow(QStringLiteral("01/05/2026"), QStringLiteral("CARD PURCHASE SHOP"), Currency::FromText(QString::fromLatin1(amount)));
        });
        state.SetIterationTime(ms / 1000);
    }
    cpu.Report(state, n);
}
BENCHMARK(BM_Follow200PageStatement)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(20, 1));

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    AllowUnsandboxedStatementPageForRootTests();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    OverrideFolderForTests(TFolder::LocalAppData, Dir().filePath(QStringLiteral("local")));
    OverrideFolderForTests(TFolder::RoamingAppData, Dir().filePath(QStringLiteral("roaming")));
    const bool browser = QGuiApplication::platformName() == QLatin1String("xcb");
    if (!browser)
        qInfo("no display: the browser cases are skipped (run under xvfb-run for them)");
    benchmark::Initialize(&argc, argv);
    if (!browser) {
        benchmark::RunSpecifiedBenchmarks(std::string("BM_DataScript|BM_Base64"));
    } else {
        // The page must be there before the page-only reading can run in it.
        SetSPBrowserUsableForTests(true);
        WaitForReport(QStringLiteral("ready"), [] {
            Page()->LoadFile(QStringLiteral("warm"), TwoHundredPages(), {});
            Page()->ShowQuiet();
        });
        if (qEnvironmentVariableIsSet("SP_EXP_JS")) {
            QEventLoop l; Page()->Browser()->page()->runJavaScript(QString::fromUtf8(qgetenv("SP_EXP_JS")), [&](const QVariant &v){ qInfo("exp: %s", qPrintable(v.toString())); l.quit(); }); l.exec();
        }
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    delete Page();
    return 0;
}
