// The QuickBooks name picker refilled per keystroke over a company of 10,000 names, against what
// it cannot do with less: one plain case-insensitive scan of the same names for the same text. The
// candidates are built once when the picker opens (NamePickCandidates); each keystroke runs
// FillNamePick from scratch.
#include "rules/uNamePick.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <random>

namespace {

const QStringList kKeystrokes = {QStringLiteral("o"), QStringLiteral("of"), QStringLiteral("off"), QStringLiteral("offi"),
                                 QStringLiteral("offic"), QStringLiteral("office")};

TNamePickArgs Company(int count)
{
    static const QStringList words = {QStringLiteral("Office"),    QStringLiteral("Rent"),  QStringLiteral("Supplies"),
                                      QStringLiteral("Utilities"), QStringLiteral("Bank"),  QStringLiteral("Fees"),
                                      QStringLiteral("Travel"),    QStringLiteral("Meals"), QStringLiteral("Smith"),
                                      QStringLiteral("& Sons"),    QStringLiteral("Payroll"), QStringLiteral("Insurance")};
    static const QStringList types = {QStringLiteral("Expense"), QStringLiteral("Other Expense"), QStringLiteral("Income"),
                                      QStringLiteral("Cost of Goods Sold"), QStringLiteral("Accounts Receivable"),
                                      QStringLiteral("Bank")};
    std::mt19937 random(11);
    TNamePickArgs args;
    args.KindWord = QStringLiteral("account");
    args.Missing = QStringLiteral("Office Suplies");
    args.StatementAccount = QStringLiteral("Checking");
    args.RefuseARAP = true;
    args.HasTypes = true;
    for (int i = 0; i < count; ++i) {
        const QString name = words[random() % words.size()] + QLatin1Char(' ') + words[random() % words.size()]
                             + QStringLiteral(" %1").arg(i);
        args.Candidates << name;
        args.Types.insert(name.toUpper(), types[random() % types.size()]);
    }
    return args;
}

void BM_NamePickPerKeystroke(benchmark::State &state)
{
    const TNamePickArgs args = Company(int(state.range(0)));
    const QList<TPickItem> items = NamePickCandidates(args);
    for (auto _ : state)
        for (const QString &text : kKeystrokes)
            benchmark::DoNotOptimize(FillNamePick(items, args, text));
    state.SetItemsProcessed(state.iterations() * kKeystrokes.size());
}
BENCHMARK(BM_NamePickPerKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: every name compared once, letter case ignored, the matches kept.
void BM_PlainScanPerKeystroke(benchmark::State &state)
{
    const TNamePickArgs args = Company(int(state.range(0)));
    for (auto _ : state)
        for (const QString &text : kKeystrokes) {
            QStringList found;
            for (const QString &name : args.Candidates)
                if (name.contains(text, Qt::CaseInsensitive))
                    found << name;
            benchmark::DoNotOptimize(found);
        }
    state.SetItemsProcessed(state.iterations() * kKeystrokes.size());
}
BENCHMARK(BM_PlainScanPerKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond);

// Opening the picker: the candidates built once.
void BM_NamePickCandidates(benchmark::State &state)
{
    const TNamePickArgs args = Company(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(NamePickCandidates(args));
}
BENCHMARK(BM_NamePickCandidates)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
