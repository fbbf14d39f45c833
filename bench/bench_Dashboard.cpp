// The web dashboard's payload at 50,000 rows: building it, escaping and slicing it into scripts
// against QJsonDocument writing the same payload; and, in the page (under a display: xvfb-run),
// tvSetData and a filter change against JSON.parse of the same text, in the same run.

#include "BenchSize.h"
#include "dashboards/uDashPayload.h"
#include "dashboards/web/uWebDashboard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

// Two benchmarks time native work on generated rows, and three time scripts inside one web view
// that main opens before any benchmark runs. Rows() and RowsText() hold the same rows as a JSON
// array and as compact text, so both native cases work from equal data. LoadPage sets gView and
// gathers the payload text in window.__text, which the parse and set-data cases read.
// BM_PageFilterChange is registered after BM_PageSetData, because that one hands the page its
// rows. PageTiming skips the page cases while gView is null.
const int kRows = BenchSize(50000, 200);

QJsonArray RowsArray()
{
    QJsonArray rows;
    const QDateTime base(QDate(2026, 1, 1), QTime(9, 0));
    for (int n = 0; n < kRows; ++n) {
        // Steps of 613 seconds spread 50,000 rows over most of a year: row 49,999 lies 30,649,387
        // seconds after the base, on 22 December 2026.
        const QDateTime at = base.addSecs(qint64(n) * 613);
        // The quotes in the client name and the tab in the account name need JSON escapes, so the
        // escaping has real work. Row 7 gets an id ending in CLERK2--7.
        rows.append(QJsonObject{{"UNIQUE_ID", QStringLiteral("01-02-26--10-11-12-000--CLERK%1--%2").arg(n % 5).arg(n)},
                                {"CLIENT_ID", 1 + n % 300},
                                {"CLIENT_ID_NAME", QStringLiteral("Client \"%1\" & Sons").arg(1 + n % 300)},
                                {"ACCOUNT_NAME", QStringLiteral("Operating\t%1").arg(n % 9)},
                                {"TRANSACTIONS", 5 + n % 70},
                                {"ENTRIES_FOUND", 5 + n % 70},
                                {"CREDITS_TOTAL", (n % 997) * 10.25},
                                {"DEBITS_TOTAL", (n % 331) * 3.5},
                                {"CSV", n % 3 == 0},
                                {"CREDITCARD", n % 5 == 0 ? 1 : 0},
                                {"VERSION", n % 3 == 0 ? 2 : 1},
                                {"WORKSTATION", 1 + n % 6},
                                {"FILE_RECEIVED", at.addSecs(-1800).toString(Qt::ISODate) + 'Z'},
                                {"FILE_CONVERTED", at.addSecs(-1500).toString(Qt::ISODate) + 'Z'},
                                {"PARTNER_RECEIVED_FILE", at.toString(Qt::ISODate) + 'Z'},
                                {"STATEMENT_FROM", "2026-01-01"},
                                {"STATEMENT_TO", "2026-01-31"},
                                {"BANK", "Harbor Bank"},
                                {"ACCOUNT_NUMBER", "000012345678"}});
    }
    return rows;
}

const QJsonArray &Rows()
{
    // Built on the first call and kept. The callers fetch it before their timed loops, so
    // generating the rows is not measured.
    static const QJsonArray rows = RowsArray();
    return rows;
}

const QByteArray &RowsText()
{
    static const QByteArray text = QJsonDocument(Rows()).toJson(QJsonDocument::Compact);
    return text;
}

QList<TDashUser> Users()
{
    QList<TDashUser> users;
    // Numbers 1 to 6 cover the WORKSTATION values that RowsArray writes (1 + n % 6).
    for (int ws = 1; ws <= 6; ++ws)
        users.append({ws, QStringLiteral("User %1").arg(ws), ws == 1});
    return users;
}

// The baseline: QJsonDocument writing the same payload as one document.
void BM_QJsonDocumentWritesThePayload(benchmark::State &state)
{
    const QJsonArray &rows = Rows();
    for (auto _ : state) {
        // The rows array is implicitly shared, so putting it into the payload copies a reference;
        // the time goes into writing the text.
        QJsonObject payload{{"schema", 1},
                            {"meta", QJsonObject{{"generated", "2026-12-15T10:30:00"}, {"firm", "TV-1"}}},
                            {"settings", QJsonObject{{"minutes_per_tx", 2}, {"hourly_rate", 30}}},
                            {"users", QJsonArray{}},
                            {"rows_raw", rows}};
        benchmark::DoNotOptimize(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_QJsonDocumentWritesThePayload)->Unit(benchmark::kMillisecond);

// Building the payload from the service's answer, escaping it and cutting it into scripts.
void BM_BuildEscapeAndSliceThePayload(benchmark::State &state)
{
    const QByteArray &rows = RowsText();
    TDashMeta meta;
    // Taken once before the loop, so all passes build from the same inputs.
    meta.Generated = QDateTime::currentDateTime();
    meta.Firm = QStringLiteral("TV-1");
    const QList<TDashUser> users = Users();
    qsizetype scripts = 0;
    for (auto _ : state) {
        const QString payload = BuildDashPayload(meta, 2, 30, users, rows, QByteArray());
        const QStringList pushed = DashPushScripts(payload);
        scripts = pushed.size();
        benchmark::DoNotOptimize(pushed);
    }
    state.counters["scripts"] = double(scripts);
}
BENCHMARK(BM_BuildEscapeAndSliceThePayload)->Unit(benchmark::kMillisecond);

// --- in the page --------------------------------------------------------------------------------------

QWebEngineView *gView = nullptr;

// runJavaScript returns at once and answers later through the callback, so this turns the
// asynchronous call into a waiting one. It needs gView to be set.
QVariant RunJs(const QString &script)
{
    QVariant result;
    bool done = false;
    gView->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    QElapsedTimer wait;
    wait.start();
    // The answer arrives through this thread's event loop. Sleeping here instead of processing
    // events would hold it back.
    while (!done && wait.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return result;
}

// One page measurement: the script answers milliseconds, taken with performance.now() in the page.
void PageTiming(benchmark::State &state, const QString &script)
{
    if (!gView) {
        state.SkipWithError("needs a display (run under xvfb-run)");
        return;
    }
    // The page answers in milliseconds and SetIterationTime takes seconds: 12.5 becomes 0.0125.
    // The trip between the processes is left out of the figure.
    for (auto _ : state)
        state.SetIterationTime(RunJs(script).toDouble() / 1000.0);
}

void BM_PageJsonParse(benchmark::State &state)
{
    PageTiming(state, QStringLiteral("(() => { const t = performance.now(); JSON.parse(window.__text); return performance.now() - t; })()"));
}
// The text is parsed before the clock starts, so BM_PageJsonParse and this case measure separate
// work, and tvSetData gets a fresh object in each pass.
void BM_PageSetData(benchmark::State &state)
{
    // The payload handed over and the view drawn once (tvSetData draws later for this many rows).
    PageTiming(state, QStringLiteral("(() => { const o = JSON.parse(window.__text); const t = performance.now();"
                                     " tvSetData(o); TvPage.drawNow(); return performance.now() - t; })()"));
}
void BM_PageFilterChange(benchmark::State &state)
{
    // The type flips between '' and 'cc', so each pass is a real change of filter and not a repeat
    // of the last one.
    PageTiming(state, QStringLiteral("(() => { const t = performance.now(); TvPage.state.type = TvPage.state.type ? '' : 'cc';"
                                     " TvPage.drawNow(); return performance.now() - t; })()"));
}
// UseManualTime makes the library report the time given to SetIterationTime instead of its own
// clock.
BENCHMARK(BM_PageJsonParse)->UseManualTime()->Iterations(BenchSize(5, 1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageSetData)->UseManualTime()->Iterations(BenchSize(5, 1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageFilterChange)->UseManualTime()->Iterations(BenchSize(5, 1))->Unit(benchmark::kMillisecond);

bool LoadPage(const QString &folder)
{
    if (!WriteDashPageFiles(folder))
        return false;
    gView = new QWebEngineView;
    gView->resize(1400, 900);
    gView->show();
    bool loaded = false;
    QObject::connect(gView->page(), &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
    gView->setUrl(QUrl::fromLocalFile(folder + QStringLiteral("/dashboard.html")));
    QElapsedTimer wait;
    wait.start();
    while (!loaded && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!loaded)
        return false;
    // The payload text in the page, pushed as the window pushes it.
    TDashMeta meta;
    meta.Generated = QDateTime::currentDateTime();
    RunJs(QStringLiteral("window.tvReset = () => { window.__text = ''; }; window.tvChunk = s => { window.__text += s; }; ''"));
    for (const QString &script : DashPushScripts(BuildDashPayload(meta, 2, 30, Users(), RowsText(), QByteArray())))
        if (!script.startsWith(QLatin1String("window.tvApply")))
            gView->page()->runJavaScript(script);
    return RunJs(QStringLiteral("window.__text.length")).toLongLong() > 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY");
    // The platform, the scheme, the shared OpenGL contexts and the sandbox settings below have to
    // be in place before QApplication is constructed, which is when Qt reads them or after which
    // it no longer takes them.
    if (!display)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    RegisterDashScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium refuses to start as root with its sandbox on. Flags already in the environment are
    // kept, and trimmed() drops the leading space when there were none.
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox").trimmed());
    }
    QApplication app(argc, argv);
    QTemporaryDir folder;
    if (display && !LoadPage(folder.path()))
        qWarning("the dashboard page did not load; the page benchmarks are skipped");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A widget has to go before the QApplication, which is destroyed when main returns. Without a
    // display the pointer is null and delete does nothing.
    delete gView;
    return 0;
}
