// The pick box's list for a keystroke over a client's whole name list (5,000 entries), against the
// sort it cannot avoid: the same entries ordered by rank and natural name order alone.
#include "platform/uNaturalOrder.h"
#include "ui/uPickFill.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <algorithm>
#include <numeric>
#include <random>

namespace {

QList<TPickEntry> Names(int count)
{
    static const QStringList words = {QStringLiteral("Office"),  QStringLiteral("Rent"),    QStringLiteral("Supplies"),
                                      QStringLiteral("Utilities"), QStringLiteral("Bank"),  QStringLiteral("Fees"),
                                      QStringLiteral("Travel"),  QStringLiteral("Meals"),   QStringLiteral("Smith"),
                                      QStringLiteral("& Sons"),  QStringLiteral("Payroll"), QStringLiteral("Insurance")};
    // The constant seed gives both benchmarks the same 5,000 entries, so their times are for equal
    // input.
    std::mt19937 random(7);
    QList<TPickEntry> entries;
    for (int i = 0; i < count; ++i) {
        TPickEntry entry;
        // Twelve words twice and 400 numbers allow 57,600 names, so some of the 5,000 repeat and
        // many differ only in the number, which the name comparison must then settle.
        entry.Name = words[random() % words.size()] + QLatin1Char(' ') + words[random() % words.size()]
            + QStringLiteral(" %1").arg(random() % 400);
        entry.Info = i % 3 == 0 ? QStringLiteral("Expense") : QStringLiteral("Vendor");
        entry.Rank = int(random() % 3);
        entry.Off = i % 50 == 0;
        // Every multiple of 400 is also one of 50, so each marked entry is Off too: 13 of the 100
        // Off entries at a count of 5,000.
        if (i % 400 == 0)
            entry.Mark = QStringLiteral("Suggested");
        entries << entry;
    }
    return entries;
}

// Width by character count alone, so no font is needed: "Rent" is 28, or 32 in bold.
int FixedWidth(const QString &text, bool bold)
{
    return int(text.size()) * (bold ? 8 : 7);
}

void BM_FillPerKeystroke(benchmark::State &state)
{
    TPickCatalog catalog;
    // Set before the timed loop, so the cost of taking in the items is not counted.
    catalog.SetItems(Names(5000), FixedWidth);
    const QStringList keystrokes = {QString(), QStringLiteral("r"), QStringLiteral("re"), QStringLiteral("ren"),
                                    QStringLiteral("rent")};
    TPickFillInput input;
    input.AllowNew = true;
    for (auto _ : state) {
        for (const QString &query : keystrokes) {
            input.Query = query;
            benchmark::DoNotOptimize(FillPickRows(catalog, input));
        }
    }
    // An iteration fills five times; the item rate is per keystroke, the figure to hold against
    // one sort below.
    state.SetItemsProcessed(state.iterations() * keystrokes.size());
}
BENCHMARK(BM_FillPerKeystroke)->Unit(benchmark::kMillisecond);

void BM_SortByRankAndNaturalName(benchmark::State &state)
{
    const QList<TPickEntry> entries = Names(5000);
    for (auto _ : state) {
        // Rebuilt in each iteration, or later passes would sort an order already sorted.
        QList<int> order(entries.size());
        std::iota(order.begin(), order.end(), 0);
        // Lower rank comes first and names decide only ties; equal names of one rank keep their
        // list order.
        std::stable_sort(order.begin(), order.end(), [&entries](int a, int b) {
            if (entries[a].Rank != entries[b].Rank)
                return entries[a].Rank < entries[b].Rank;
            return NaturalCompareNames(entries[a].Name, entries[b].Name) < 0;
        });
        benchmark::DoNotOptimize(order);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SortByRankAndNaturalName)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
