// Matching a statement against one client's rules: 5,000 lines, 20,000 keyword spellings and 200
// advanced rules on the debit side. The rule set's matcher (keyword scan) runs beside a plain walk
// over every keyword per line, which gives the same answers; the ratio of their lines per second is
// the figure to watch.

#include "RuleMatchFixture.h"

#include "rules/uCheckWords.h"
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

// The same decision as a plain walk: the advanced rules, then every keyword for the choice and
// again for the rival.
void BM_MatchPlainWalk(benchmark::State &state)
{
    const TFixture &f = Fixture();
    const std::unique_ptr<TRuleSet> set = LoadedSet();
    QStringList words;
    QStringList accounts;
    for (int i = 0; i < f.Keywords.size(); ++i) {
        words << NormalizeMatchText(f.Keywords[i]);
        accounts << QStringLiteral("Expense %1").arg(i % 60);
    }
    int matched = 0;
    for (auto _ : state) {
        for (const TRuleTxn &line : f.Lines) {
            TRuleMatch m;
            if (set->MatchAdvanced(Side, line, m)) {
                ++matched;
                continue;
            }
            const QString d = NormalizeMatchText(UpperAZ(line.Description));
            bool inside = false;
            const int best = BestKeyword(words, d, inside);
            if (best < 0)
                continue;
            ++matched;
            for (int i = 0; i < words.size(); ++i) {
                if (i != best && WordStartPos(words[i], d) > 0
                    && accounts[i].compare(accounts[best], Qt::CaseInsensitive) != 0)
                    break;
            }
        }
    }
    benchmark::DoNotOptimize(matched);
    state.SetItemsProcessed(state.iterations() * f.Lines.size());
}
BENCHMARK(BM_MatchPlainWalk)->Unit(benchmark::kMillisecond);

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
