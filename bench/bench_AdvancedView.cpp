// The Advanced View's reloads over the Processing Center's tables (offscreen, no service: the task
// view is filled from its wire format as a refresh fills it). A 5,000-line open statement: the
// reload that builds its items (a fresh source, the list rebuilt and its columns fitted) against a
// reload of the same unchanged lines (the goal: at most 0.1×). A ready stage of 2,000 read tasks:
// the panel's reload against walking the same rows through a clone cursor and formatting their
// cells (the goal: within 2×). Compare the figures of one run only.
#include "processing/uAdvancedViewPanel.h"
#include "processing/uDashAVSource.h"
#include "processing/uDashboard.h"
#include "processing/uQueueView.h"

#include "GuiBenchMain.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uMemTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<TDataModule1> g_module;
std::unique_ptr<TfDashboard> g_dash;

// The panel's source, swapped for a fresh one where a benchmark wants the first build again.
class TSwapSource : public TAVSource
{
public:
    TAVSnapshot Snapshot(TAVStage stage) override { return Inner->Snapshot(stage); }
    bool Act(TAVStage stage, TAVAction action, const TAVItem &item) override { return Inner->Act(stage, action, item); }
    QStringList ItemFacts(TAVStage stage, const TAVItem &item) override { return Inner->ItemFacts(stage, item); }
    std::unique_ptr<TDashAVSource> Inner;
};

QByteArray ReadyTasks(int count)
{
    QJsonArray rows;
    for (int i = 1; i <= count; ++i)
        rows << QJsonObject{{"ID", i},
                            {"UNIQUE_ID", QStringLiteral("uid-%1").arg(i)},
                            {"CLIENT_ID_NAME", QStringLiteral("Client %1 Holdings").arg(i % 300)},
                            {"ACCOUNT_NAME", QStringLiteral("Checking %1").arg(1000 + i % 97)},
                            {"ACCOUNT_TYPE", "Checking"},
                            {"BANK", "First Bank"},
                            {"WORKSTATION", 1},
                            {"STARTED", "1"},
                            {"COMPLETED", "1"},
                            {"SCANNED_DOC", 0},
                            {"FILE_RECEIVED", "2026-03-02T14:07:00Z"},
                            {"FILE_CONVERTED", "2026-03-02T14:09:00Z"},
                            {"TRANSACTIONS", 100 + i % 400},
                            {"CREDITS", 40},
                            {"DEBITS", 60 + i % 400},
                            {"STARTING_BALANCE", "1200.50"},
                            {"ENDING_BALANCE", "980.25"},
                            {"VALIDATION", i % 3 ? "Passed" : "Unchecked"},
                            {"STATEMENT_FROM", "02/01/2026"},
                            {"STATEMENT_TO", "02/28/2026"},
                            {"PROCESSING_TIME", "75"},
                            {"PDF_PAGES", 4},
                            {"FILENAME", QStringLiteral("statement-%1.pdf").arg(i)}};
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

// The task view filled from the wire as a refresh fills it.
void LoadCompleted(int count)
{
    TTVBridgeTable &completed = *g_module->Table_Completed;
    if (!completed.Active())
        completed.OpenForAppend();
    completed.LoadFromJson(ReadyTasks(count));
}

void FillLines(TMemTable &lines, int count)
{
    lines.EmptyDataSet();
    for (int i = 0; i < count; ++i) {
        lines.Append();
        lines.FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("02/%1/2026").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
        lines.FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromText(QStringLiteral("%1%2.%3").arg(i % 3 ? "-" : "").arg(10 + i).arg(i % 100, 2, 10, QLatin1Char('0'))));
        lines.FieldByName(QStringLiteral("Description")).SetAsString(QStringLiteral("CARD PURCHASE %1 GROCERY STORE #%2").arg(i).arg(1000 + i));
        lines.Post();
    }
    lines.First();
}

bool SetUp()
{
    g_module = std::make_unique<TDataModule1>();
    DataModule1 = g_module.get();
    g_module->Workstation = QStringLiteral("1");
    g_module->FDataDir = QStringLiteral("/tmp/");
    g_dash = std::make_unique<TfDashboard>(g_module.get());
    return true;
}

void TearDown()
{
    g_dash.reset();
    DataModule1 = nullptr;
    g_module.reset();
}

struct TPanelScope
{
    TPanelScope()
    {
        source = new TSwapSource;
        source->Inner = std::make_unique<TDashAVSource>(*g_dash);
        source->Inner->IsAdmin = [] { return true; };
        panel = std::make_unique<TAdvancedView>(nullptr, source, true);
        panel->resize(1000, 480);
    }
    TSwapSource *source = nullptr;
    std::unique_ptr<TAdvancedView> panel;
};

void OpenLines(int count)
{
    TMemTable &lines = *g_module->Table_Client_Transactions;
    if (!lines.Active())
        lines.Open();
    FillLines(lines, count);
    LoadCompleted(1);
    g_dash->FLinesUID = QStringLiteral("uid-1");
}

void BM_OpenStatementBuild(benchmark::State &state)
{
    OpenLines(5000);
    TPanelScope scope;
    for (auto _ : state) {
        state.PauseTiming();
        scope.source->Inner = std::make_unique<TDashAVSource>(*g_dash);
        scope.panel->SetStage(avUpload);
        state.ResumeTiming();
        scope.panel->SetStage(avOpen);
    }
    state.counters["items"] = double(scope.panel->State().Snap.Items.size());
}
BENCHMARK(BM_OpenStatementBuild)->Unit(benchmark::kMillisecond);

void BM_OpenStatementUnchanged(benchmark::State &state)
{
    OpenLines(5000);
    TPanelScope scope;
    scope.panel->SetStage(avOpen);
    for (auto _ : state)
        scope.panel->Reload();
    state.counters["items"] = double(scope.panel->State().Snap.Items.size());
}
BENCHMARK(BM_OpenStatementUnchanged)->Unit(benchmark::kMillisecond);

void BM_ReadyStageReload(benchmark::State &state)
{
    LoadCompleted(2000);
    TPanelScope scope;
    scope.panel->SetStage(avReady);
    for (auto _ : state)
        scope.panel->Reload();
    state.counters["items"] = double(scope.panel->State().Snap.Items.size());
}
BENCHMARK(BM_ReadyStageReload)->Unit(benchmark::kMillisecond);

// The baseline: the same rows through a clone cursor, their five cells formatted.
void BM_ReadyStageCellsAlone(benchmark::State &state)
{
    LoadCompleted(2000);
    for (auto _ : state) {
        TMemTable cursor;
        cursor.CloneCursor(*g_module->Table_Completed, true);
        QList<QStringList> rows;
        rows.reserve(cursor.RecordCount());
        for (cursor.First(); !cursor.Eof(); cursor.Next())
            rows << QStringList{FieldTimeText(cursor, QStringLiteral("FILE_RECEIVED"), false),
                                FirstFieldText(cursor, QStringLiteral("CLIENT_ID_NAME;CLIENT_NAME")),
                                FirstFieldText(cursor, QStringLiteral("ACCOUNT_NAME;QB_ACCOUNT")),
                                QString::number(FieldAsInt(cursor, QStringLiteral("TRANSACTIONS"))),
                                FirstFieldText(cursor, QStringLiteral("VALIDATION"))};
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ReadyStageCellsAlone)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(argc, argv, SetUp, TearDown);
}
