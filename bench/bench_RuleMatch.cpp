// Matching a statement against one client's rules: 5,000 lines, 20,000 keyword spellings and 200
// advanced rules on the debit side. The rule set's matcher runs beside its floor, one scan of each
// line with the places of the rules' words and the choice among the keywords found; the ratio of
// their lines per second is the figure to watch (goal: within 2x). The growth case matches
// statements of 500 to 50,000 lines.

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

// The floor: one normalisation of each line, one keyword scan over the keywords and the advanced
// rules' words that gives each word found its first place and its first place at a word start, and
// the choice among the keywords found (the first in row order at a word start, a longer one that
// extends it at the same place, else the first found inside a word). Every match needs at least
// this; the matcher then also tests the advanced rules its words point to and names its rule.
void BM_ScanAndPickFloor(benchmark::State &state)
{
    const TFixture &f = Fixture();
    QStringList words;
    for (const QString &k : f.Keywords)
        words << NormalizeMatchText(k).trimmed();
    const int keywords = static_cast<int>(words.size());
    for (const QString &k : f.AdvancedKeywords)
        words << NormalizeMatchText(k);
    const TKeywordScan scan(words);
    std::vector<TKeyPlace> found;
    qsizetype chosen = 0;
    for (auto _ : state) {
        for (const TRuleTxn &line : f.Lines) {
            scan.FindPlaces(NormalizeMatchText(line.Description), found);
            int pick = -1;
            qsizetype at = 0;
            for (const TKeyPlace &p : found) {
                if (p.Key >= keywords)
                    break;
                if (pick < 0 && p.WordStart > 0) {
                    pick = p.Key;
                    at = p.WordStart;
                } else if (pick >= 0 && p.WordStart == at && words[p.Key].size() > words[pick].size()
                           && words[p.Key].startsWith(words[pick])) {
                    pick = p.Key;
                }
            }
            if (pick < 0 && !found.empty() && found.front().Key < keywords)
                pick = found.front().Key;
            chosen += pick;
        }
    }
    benchmark::DoNotOptimize(chosen);
    state.SetItemsProcessed(state.iterations() * f.Lines.size());
}
BENCHMARK(BM_ScanAndPickFloor)->Unit(benchmark::kMillisecond);

// The keyword scan alone (which words occur, no places, no choice): the floor before the matcher
// read the places from its scan.
void BM_KeywordScanAlone(benchmark::State &state)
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
BENCHMARK(BM_KeywordScanAlone)->Unit(benchmark::kMillisecond);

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
