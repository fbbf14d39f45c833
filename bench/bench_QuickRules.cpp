// The quick rules on bench_RuleMatch's statement (5,000 lines, 20,000 keyword spellings, 200
// advanced rules): each figure runs beside the plain work it is measured against, in the same run.
//  - LinesHere of five fitting rules against one Match pass over the lines (within 3x);
//  - one keystroke of the condition's count against finding the keyword in the normalised
//    descriptions (within 2x);
//  - use-first's preview against two Match passes (within 3x);
//  - a fill of 10,000 accounts and 50,000 names against sorting them with NaturalCompareNames (2x).

#include "RuleMatchFixture.h"

#include "platform/uNaturalOrder.h"
#include "review/uQuickRules.h"
#include "rules/uAdvRuleForm.h"
#include "rules/uMatchText.h"
#include "rules/uRuleFirst.h"
#include "rules/uRuleFitRows.h"

#include <algorithm>

namespace {

using namespace rulebench;

using rulebench::BM_MatchWithKeywordScan;
BENCHMARK(BM_MatchWithKeywordScan)->Unit(benchmark::kMillisecond);

// Five rows that fit a line of the statement: the first keyword rules of lines that have one.
QList<TRuleFitRow> FiveRows(const TRuleSet &set)
{
    QList<TRuleFitRow> rows;
    for (const TRuleTxn &line : Fixture().Lines) {
        for (const TRuleFit &fit : set.AllFits(Side, line)) {
            rows.append({fit, 0});
            if (rows.size() == 5)
                return rows;
        }
    }
    return rows;
}

void BM_LinesHereFiveFits(benchmark::State &state)
{
    const TFixture &f = Fixture();
    const std::unique_ptr<TRuleSet> set = LoadedSet();
    QList<TRuleFitRow> rows = FiveRows(*set);
    QList<TRuleFit> fits;
    for (const TRuleFitRow &row : rows)
        fits << row.Fit;
    for (auto _ : state) {
        // As RuleFitRows counts them: every line normalised once for the five.
        const QList<int> counts = set->FitCounts(Side, fits, f.Lines);
        for (qsizetype i = 0; i < rows.size(); ++i)
            rows[i].LinesHere = counts[i];
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * f.Lines.size());
}
BENCHMARK(BM_LinesHereFiveFits)->Unit(benchmark::kMillisecond);

QList<TAdvSample> Samples()
{
    QList<TAdvSample> samples;
    for (const TRuleTxn &line : Fixture().Lines)
        samples.append({line, Side});
    return samples;
}

void BM_ConditionCountKeystroke(benchmark::State &state)
{
    const QList<TCondSample> samples = ConditionSamples(Samples());
    TRuleCond cond;
    QString error;
    BuildQuickCondition(0, QStringLiteral("150.00"), {}, cond, error);
    const QString keyword = Fixture().Keywords.at(7);
    for (auto _ : state)
        benchmark::DoNotOptimize(ConditionCountText(keyword, Side, samples, &cond));
    state.SetItemsProcessed(state.iterations() * samples.size());
}
BENCHMARK(BM_ConditionCountKeystroke)->Unit(benchmark::kMicrosecond);

void BM_FindKeywordInNormalised(benchmark::State &state)
{
    QStringList descs;
    for (const TRuleTxn &line : Fixture().Lines)
        descs << NormalizeMatchText(line.Description);
    const QString keyword = NormalizeMatchText(Fixture().Keywords.at(7));
    for (auto _ : state) {
        int found = 0;
        for (const QString &d : descs)
            found += d.contains(keyword);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * descs.size());
}
BENCHMARK(BM_FindKeywordInNormalised)->Unit(benchmark::kMicrosecond);

void BM_UseFirstPreview(benchmark::State &state)
{
    const TFixture &f = Fixture();
    const std::unique_ptr<TRuleSet> set = LoadedSet();
    // A line taken by an advanced rule that a keyword rule also fits.
    TFirstAsk ask;
    ask.ClientID = 1;
    ask.Side = Side;
    ask.Rules = set.get();
    ask.ChosenKind = TRuleKind::rkKeyword;
    ask.Lines = f.Lines;
    for (const TRuleTxn &line : f.Lines) {
        const QList<TRuleFit> fits = set->AllFits(Side, line);
        for (const TRuleFit &fit : fits)
            if (fits.first().Kind == TRuleKind::rkAdvanced && fit.Kind == TRuleKind::rkKeyword && fit.Passes) {
                ask.Line = line;
                ask.ChosenID = fit.RuleID;
            }
        if (ask.ChosenID)
            break;
    }
    if (!ask.ChosenID)
        ask.Line = f.Lines.first(), ask.ChosenID = 1;
    TFirstSources sources;
    sources.ReadKeyword = [](TRuleSide, qint64, qint64, TFirstKeyword &) { return false; };
    sources.NextPriority = [](qint64, TRuleSide) { return 500; };
    sources.AccountTypes = [] { return QStringList(); };
    for (auto _ : state) {
        TFirstPlan plan;
        benchmark::DoNotOptimize(PlanRuleFirst(ask, plan, sources));
    }
    state.SetItemsProcessed(state.iterations() * f.Lines.size());
}
BENCHMARK(BM_UseFirstPreview)->Unit(benchmark::kMillisecond);

void BM_TwoMatchPasses(benchmark::State &state)
{
    const TFixture &f = Fixture();
    const std::unique_ptr<TRuleSet> set = LoadedSet();
    const std::unique_ptr<TRuleSet> copy = set->Clone();
    for (auto _ : state) {
        int changed = 0;
        for (const TRuleTxn &line : f.Lines)
            changed += set->Match(Side, line).Account != copy->Match(Side, line).Account;
        benchmark::DoNotOptimize(changed);
    }
    state.SetItemsProcessed(state.iterations() * f.Lines.size());
}
BENCHMARK(BM_TwoMatchPasses)->Unit(benchmark::kMillisecond);

// 10,000 accounts and 50,000 names, about one in ten written twice in another case.
struct TNames
{
    QStringList Accounts;
    QStringList Names;
};
const TNames &Names()
{
    static const TNames names = [] {
        TNames n;
        std::mt19937 random(7);
        for (int i = 0; i < 10000; ++i)
            n.Accounts << (i % 10 == 9 ? n.Accounts.at(i - 5).toLower() : QStringLiteral("Expense %1 ").arg(i) + Name(random));
        for (int i = 0; i < 50000; ++i)
            n.Names << (i % 10 == 9 ? n.Names.at(i - 5).toUpper() : Name(random) + QStringLiteral(" %1").arg(i));
        return n;
    }();
    return names;
}

void BM_FillAccountsAndNames(benchmark::State &state)
{
    const TNames &n = Names();
    for (auto _ : state) {
        TDistinctNames accounts;
        accounts.AddAll(n.Accounts);
        TDistinctNames names;
        names.AddAll(n.Names);
        benchmark::DoNotOptimize(SortedNames(accounts.Names()));
        benchmark::DoNotOptimize(SortedNames(names.Names()));
    }
}
BENCHMARK(BM_FillAccountsAndNames)->Unit(benchmark::kMillisecond);

void BM_SortAccountsAndNames(benchmark::State &state)
{
    const TNames &n = Names();
    const auto less = [](const QString &a, const QString &b) { return NaturalCompareNames(a, b) < 0; };
    for (auto _ : state) {
        QStringList accounts = n.Accounts;
        QStringList names = n.Names;
        std::sort(accounts.begin(), accounts.end(), less);
        std::sort(names.begin(), names.end(), less);
        benchmark::DoNotOptimize(accounts);
        benchmark::DoNotOptimize(names);
    }
}
BENCHMARK(BM_SortAccountsAndNames)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return rulebench::RunRuleBenchmarks(argc, argv);
}
