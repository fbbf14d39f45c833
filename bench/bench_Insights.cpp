// The native dashboard over a large firm: reading 50,000 statements from the tasks table (the
// data module's own, with its field types), then applying a filter with its tiles, charts and the
// "Statements" report, as each click on a period, drop-down or view does.

#include "GuiBenchMain.h"

#include "dashboards/uInsightsData.h"

#include "data/uData.h"
#include "bridge/uBridgeTable.h"

#include <QDate>

#include <benchmark/benchmark.h>

namespace {

constexpr int kStatements = 50000;

struct TFirm
{
    TFirm()
    {
        data = std::make_unique<TDataModule1>();
        data->Table_Completed->SetResource(QString());
        data->Table_Completed->OpenForAppend();
        QString json = QStringLiteral("[");
        for (int i = 0; i < kStatements; ++i) {
            if (i > 0)
                json += QLatin1Char(',');
            const QDate day = QDate(2024, 1, 1).addDays(i % 1000);
            json += QStringLiteral(R"({"ID":%1,"FILE_CONVERTED":"%2T10:00:00","CLIENT_ID":%3,"CLIENT_ID_NAME":"Client %3",)"
                                   R"("ACCOUNT_NAME":"Account %4","WORKSTATION":%5,"TRANSACTIONS":%6,"UNIQUE_ID":"a--b--U%5--x",)"
                                   R"("CREDITS_TOTAL":1234.56,"DEBITS_TOTAL":-987.65,"CSV":%7,"CREDITCARD":%8,"VERSION":%9})")
                        .arg(i + 1)
                        .arg(day.toString(Qt::ISODate))
                        .arg(i % 400)
                        .arg(i % 900)
                        .arg(i % 12)
                        .arg(20 + i % 80)
                        .arg(i % 3 == 0 ? 1 : 0)
                        .arg(i % 4 == 0 ? 1 : 0)
                        .arg(i % 5 == 0 ? 2 : 1);
        }
        json += QLatin1Char(']');
        data->Table_Completed->LoadFromJson(json);
    }
    std::unique_ptr<TDataModule1> data;
};

TFirm &Firm()
{
    static TFirm firm;
    return firm;
}

void BM_ReadStatements(benchmark::State &state)
{
    TFirm &firm = Firm();
    for (auto _ : state) {
        QList<TStmt> all = ReadStatements(*firm.data->Table_Completed, {});
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_ReadStatements)->Unit(benchmark::kMillisecond);

void BM_ApplyFilterTilesChartsAndStatements(benchmark::State &state)
{
    const QList<TStmt> all = ReadStatements(*Firm().data->Table_Completed, {});
    TInsightsFilter filter;
    filter.Period = ipAllTime;
    for (auto _ : state) {
        const QList<TStmt> rows = FilterStatements(all, filter, QDate(2026, 10, 15));
        benchmark::DoNotOptimize(InsightsTiles(rows));
        benchmark::DoNotOptimize(MonthBars(rows));
        benchmark::DoNotOptimize(TopClients(rows));
        benchmark::DoNotOptimize(BuildReport(ivStatements, rows));
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_ApplyFilterTilesChartsAndStatements)->Unit(benchmark::kMillisecond);

void BM_ByClientView(benchmark::State &state)
{
    const QList<TStmt> all = ReadStatements(*Firm().data->Table_Completed, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildReport(ivByClient, all));
    state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_ByClientView)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(argc, argv, [] { return Firm().data != nullptr; });
}
