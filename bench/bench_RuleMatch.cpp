// Matching a statement against one client's rules: 5,000 lines, 20,000 keyword spellings and 200
// advanced rules on the debit side. The rule set's matcher runs beside its floor, one keyword scan
// finding which of the rules' words occur in each line; the ratio of their lines per second is the
// figure to watch. The growth case matches statements of 500 to 50,000 lines.

#include "RuleMatchFixture.h"

#include "rules/uCheckWords.h"
#include "rules/uKeywordScan.h"
#include "rules/uMatchText.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleSide.h"

#include "platform/uMemTable.h"

#include <benchmark/benchmark.h>


#include <memory>
#include <random>

namespace {

using namespace rulebench;

// The rule set's matcher, as the review applies it to every line.
using rulebench::BM_MatchWithKeywordScan;
BENCHMARK(BM_MatchWithKeywordScan)->Unit(benchmark::kMillisecond);

// The floor: finding which keyword and advanced-rule words occur in each line, with one keyword
// scan over all of them and the line normalised once, and nothing else. Every match needs at least
// this; the matcher then decides among the words found.
void BM_KeywordScanFloor(benchmark::State &state)
{
    const TFixture &f = Fixture();
    QStringList words;
    for (const QString &k : f.Keywords)
        words << NormalizeMatchText(k).trimmed();
    for (const QString &k : f.AdvancedKeywords)
        words << NormalizeMatchText(k);
    const TKeywordScan scan(words);
    size_t found = 0;
    for (auto _ : state) {
        for (const TRuleTxn &line : f.Lines)
            found += scan.Find(NormalizeMatchText(line.Description)).size();
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * f.Lines.size());
}
BENCHMARK(BM_KeywordScanFloor)->Unit(benchmark::kMillisecond);

// Growth with the statement: 500 to 50,000 lines, one in ten carrying an advanced rule's word.
void BM_MatchGrowth(benchmark::State &state)
{
    const TFixture &f = Fixture();
    QStringList words = f.Keywords;
    for (int i = 0; i < 11; ++i)
        words += f.AdvancedKeywords;
    std::mt19937 random(7);
    const QList<TRuleTxn> lines = MakeLines(words, static_cast<int>(state.range(0)), random);
    const std::unique_ptr<TRuleSet> set = LoadedSet();
    set->Match(Side, lines.first());
    int matched = 0;
    for (auto _ : state) {
        for (const TRuleTxn &line : lines)
            matched += set->Match(Side, line).Kind != TRuleKind::rkNone;
    }
    benchmark::DoNotOptimize(matched);
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_MatchGrowth)->Unit(benchmark::kMillisecond)->Arg(500)->Arg(2000)->Arg(10000)->Arg(50000);

// Loading the client's rules from the tables and the first match, which builds the keyword scan.
void BM_LoadRulesAndFirstMatch(benchmark::State &state)
{
    const TFixture &f = Fixture();
    for (auto _ : state) {
        const std::unique_ptr<TRuleSet> set = LoadedSet();
        benchmark::DoNotOptimize(set->Match(Side, f.Lines.first()));
    }
}
BENCHMARK(BM_LoadRulesAndFirstMatch)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return rulebench::RunRuleBenchmarks(argc, argv);
}
