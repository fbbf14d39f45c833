// The copy rules wizard's work on a large copy: a chart of 9,999 accounts and a source of 5,000
// keyword rules over 1,500 accounts (a third of them only similar to a chart name, a tenth unknown):
// reading the chart into the state, building the maps, one match-page refresh after a pick (what
// every pick in the detail panel costs) and the preview. Against a plain pass that upper-cases every
// chart name and every rule's account once.

#include "rules_screen/uCopyRules.h"

#include <benchmark/benchmark.h>

namespace {

QList<TChartAcct> BigChart()
{
    QList<TChartAcct> chart;
    for (int i = 0; i < 9999; ++i)
        chart.append(TChartAcct{QStringLiteral("Group %1:Account %2").arg(i / 100).arg(i), QStringLiteral("Expense"), i % 50 != 0});
    return chart;
}

QList<TSrcRule> BigRules()
{
    QList<TSrcRule> rules;
    for (int i = 0; i < 5000; ++i) {
        TSrcRule rule;
        rule.Table = QString::fromLatin1(i % 3 == 0 ? kTableDeposit : kTableDebit);
        rule.Word = QStringLiteral("VENDOR %1").arg(i);
        const int account = (i * 7) % 1500;
        if (account % 10 == 0)
            rule.Account = QStringLiteral("Unknown %1").arg(account);
        else if (account % 3 == 0)
            rule.Account = QStringLiteral("account-%1").arg(account * 6);   // similar by its last segment
        else
            rule.Account = QStringLiteral("Group %1:Account %2").arg(account * 6 / 100).arg(account * 6);
        rules.append(rule);
    }
    return rules;
}

void BM_ChartAndMaps(benchmark::State &state)
{
    const QList<TChartAcct> chart = BigChart();
    const QList<TSrcRule> rules = BigRules();
    for (auto _ : state) {
        TCopyState copy;
        SetCopyChart(copy, chart);
        copy.Rules = rules;
        BuildMaps(copy);
        benchmark::DoNotOptimize(copy.Maps.size());
    }
}
BENCHMARK(BM_ChartAndMaps)->Unit(benchmark::kMillisecond);

void BM_PickThenRefresh(benchmark::State &state)
{
    TCopyState copy;
    SetCopyChart(copy, BigChart());
    copy.Rules = BigRules();
    BuildMaps(copy);
    for (auto _ : state) {
        DestPicked(copy, 0, false, QStringLiteral("Group 1:Account 100"));
        const TMapGridView view = FillMapGrid(copy, 0, false);
        benchmark::DoNotOptimize(view.Rows.size());
        benchmark::DoNotOptimize(MapDetail(copy, 0));
    }
}
BENCHMARK(BM_PickThenRefresh)->Unit(benchmark::kMillisecond);

void BM_Preview(benchmark::State &state)
{
    TCopyState copy;
    SetCopyChart(copy, BigChart());
    copy.Rules = BigRules();
    BuildMaps(copy);
    for (int i = 0; i < copy.Maps.size(); ++i)
        if (MapUnset(copy.Maps[i]))
            DestPicked(copy, i, false, copy.Maps[i].Src);
    for (auto _ : state) {
        const TCopyPreview preview = BuildPreview(copy, {}, {});
        benchmark::DoNotOptimize(preview.Lines.size());
    }
}
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond);

// The floor: each chart name and each rule's account upper-cased once.
void BM_PlainPass(benchmark::State &state)
{
    const QList<TChartAcct> chart = BigChart();
    const QList<TSrcRule> rules = BigRules();
    for (auto _ : state) {
        qsizetype n = 0;
        for (const TChartAcct &account : chart)
            n += account.Name.toUpper().size();
        for (const TSrcRule &rule : rules)
            n += rule.Account.toUpper().size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
