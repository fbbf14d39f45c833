// Matching a statement against one client's rules: 5,000 lines, 20,000 keyword spellings and 200
// advanced rules on the debit side. The rule set's matcher runs beside its floor,
// BM_PlainAutomatonFloor: one scan of each line with a plain multi-pattern automaton written here
// (Aho-Corasick with a full transition table, none of the program's scanner), giving the places of
// the rules' words, and the choice among the keywords found; the ratio of their lines per second
// is the figure to watch (goal: within 1.5x of the faster plain floor). BM_PlainTrieFloor does the
// same through a plain trie walked from every place (PlainTrieScan.h, also written here), and
// BM_ScanAndPickFloor through the program's own scanner (its share of the match). The growth case matches statements of 500 to
// 50,000 lines.

#include "BenchSize.h"
#include "PlainTrieScan.h"
#include "RuleMatchFixture.h"

#include "rules/uCheckWords.h"
#include "rules/uKeywordScan.h"
#include "rules/uMatchText.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleSide.h"

#include "platform/uMemTable.h"

#include <benchmark/benchmark.h>


#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace rulebench;

// The rule set's matcher, as the review applies it to every line.
using rulebench::BM_MatchWithKeywordScan;
BENCHMARK(BM_MatchWithKeywordScan)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());

// A plain multi-pattern automaton, written as a textbook writes it and sharing nothing with the
// program's scanner: the keys' trie built breadth first with its failure links, every transition
// of every state in one full table over the characters the keys use (any other character is one
// class), and at each state the keys that end there or at a state its failure links reach. One
// step a character: a class lookup and a table read.
class TPlainAutomaton
{
public:
    explicit TPlainAutomaton(const QStringList &keys) : FKeyLength(size_t(keys.size())), FSeparatorStart(size_t(keys.size()))
    {
        FClassOf.assign(65536, 0);
        for (const QString &key : keys)
            for (const QChar c : key)
                if (FClassOf[c.unicode()] == 0)
                    FClassOf[c.unicode()] = ++FClasses;
        ++FClasses;
        std::vector<std::int32_t> trie(size_t(FClasses), -1);
        std::vector<std::int32_t> ends(1, -1);   // a state's first key
        std::vector<std::int32_t> nextKey(keys.size(), -1);
        for (qsizetype k = 0; k < keys.size(); ++k) {
            const QString &key = keys[k];
            FKeyLength[size_t(k)] = key.size();
            FSeparatorStart[size_t(k)] = !key.isEmpty() && !WordChar(key.front().unicode());
            if (key.isEmpty())
                continue;
            std::int32_t state = 0;
            for (const QChar c : key) {
                std::int32_t &to = trie[size_t(state) * size_t(FClasses) + FClassOf[c.unicode()]];
                if (to < 0) {
                    to = std::int32_t(ends.size());
                    ends.push_back(-1);
                    trie.resize(trie.size() + size_t(FClasses), -1);
                }
                state = trie[size_t(state) * size_t(FClasses) + FClassOf[c.unicode()]];
            }
            nextKey[size_t(k)] = ends[size_t(state)];
            ends[size_t(state)] = std::int32_t(k);
        }
        const size_t states = ends.size();
        FNext.assign(states * size_t(FClasses), 0);
        FEnds = ends;
        FNextKey = nextKey;
        FOutput.assign(states, -1);
        std::vector<std::int32_t> fail(states, 0), queue;
        queue.reserve(states);
        for (std::int32_t c = 0; c < FClasses; ++c) {
            const std::int32_t to = trie[size_t(c)];
            FNext[size_t(c)] = to < 0 ? 0 : to;
            if (to > 0)
                queue.push_back(to);
        }
        for (size_t head = 0; head < queue.size(); ++head) {
            const std::int32_t state = queue[head];
            const std::int32_t f = fail[size_t(state)];
            FOutput[size_t(state)] = FEnds[size_t(f)] >= 0 ? f : FOutput[size_t(f)];
            for (std::int32_t c = 0; c < FClasses; ++c) {
                const std::int32_t to = trie[size_t(state) * size_t(FClasses) + size_t(c)];
                if (to < 0) {
                    FNext[size_t(state) * size_t(FClasses) + size_t(c)] = FNext[size_t(f) * size_t(FClasses) + size_t(c)];
                } else {
                    FNext[size_t(state) * size_t(FClasses) + size_t(c)] = to;
                    fail[size_t(to)] = FNext[size_t(f) * size_t(FClasses) + size_t(c)];
                    queue.push_back(to);
                }
            }
        }
        FSeen.assign(keys.size(), 0);
        FPlaceOf.assign(keys.size(), 0);
    }

    // The keys found in the text, ascending, each with its first place and first place at a word
    // start (1-based; 0: none).
    void FindPlaces(QStringView text, std::vector<TKeyPlace> &found) const
    {
        found.clear();
        ++FGeneration;
        std::int32_t state = 0;
        const char16_t *chars = text.utf16();
        for (qsizetype i = 0; i < text.size(); ++i) {
            state = FNext[size_t(state) * size_t(FClasses) + FClassOf[chars[i]]];
            for (std::int32_t s = FEnds[size_t(state)] >= 0 ? state : FOutput[size_t(state)]; s > 0; s = FOutput[size_t(s)]) {
                for (std::int32_t k = FEnds[size_t(s)]; k >= 0; k = FNextKey[size_t(k)]) {
                    const qsizetype start = i + 1 - FKeyLength[size_t(k)];
                    const bool wordStart = start == 0 || FSeparatorStart[size_t(k)] || !WordChar(chars[start - 1]);
                    if (FSeen[size_t(k)] != FGeneration) {
                        FSeen[size_t(k)] = FGeneration;
                        FPlaceOf[size_t(k)] = std::uint32_t(found.size());
                        found.push_back(TKeyPlace{k, start + 1, wordStart ? start + 1 : 0});
                    } else if (wordStart && found[FPlaceOf[size_t(k)]].WordStart == 0) {
                        found[FPlaceOf[size_t(k)]].WordStart = start + 1;
                    }
                }
            }
        }
        std::sort(found.begin(), found.end(), [](const TKeyPlace &a, const TKeyPlace &b) { return a.Key < b.Key; });
    }

private:
    static bool WordChar(char16_t c)
    {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
    }

    std::vector<std::uint16_t> FClassOf;
    std::int32_t FClasses = 0;
    std::vector<std::int32_t> FNext;      // state * classes + class -> state
    std::vector<std::int32_t> FEnds;      // a state's first key ending there, -1: none
    std::vector<std::int32_t> FNextKey;   // the next key ending at the same state
    std::vector<std::int32_t> FOutput;    // the nearest state along the failure links that ends keys
    std::vector<qsizetype> FKeyLength;
    std::vector<bool> FSeparatorStart;
    mutable std::vector<std::uint32_t> FSeen;
    mutable std::vector<std::uint32_t> FPlaceOf;   // a found key's place in the list
    mutable std::uint32_t FGeneration = 0;
};

// The words a scan looks for: the keywords trimmed, then the advanced rules' words (each rule's
// word and the other spelling its condition takes, either of which lets it pass).
QStringList ScanWords()
{
    const TFixture &f = Fixture();
    QStringList words;
    for (const QString &k : f.Keywords)
        words << NormalizeMatchText(k).trimmed();
    for (const QString &k : f.AdvancedKeywords + f.AdvancedAlternatives)
        words << NormalizeMatchText(k);
    return words;
}

// Each line normalised once, scanned, and the keyword chosen among those found (the first in row
// order at a word start, a longer one that extends it at the same place, else the first found
// inside a word).
template <typename Scan>
void ScanAndPick(benchmark::State &state)
{
    const TFixture &f = Fixture();
    const QStringList words = ScanWords();
    const int keywords = static_cast<int>(f.Keywords.size());
    const Scan scan(words);
    std::vector<TKeyPlace> found;
    qsizetype chosen = 0;
    for (auto _ : state) {
        for (const TRuleTxn &line : f.Lines) {
            scan.FindPlaces(NormalizeMatchText(line.Description), found);
            const int pick = PlainPickKeyword(found, words, keywords);
            chosen += pick;
        }
    }
    benchmark::DoNotOptimize(chosen);
    state.SetItemsProcessed(state.iterations() * f.Lines.size());
}

// The floor: one normalisation of each line, one keyword scan over the keywords and the advanced
// rules' words that gives each word found its first place and its first place at a word start, and
// the choice among the keywords found (the first in row order at a word start, a longer one that
// extends it at the same place, else the first found inside a word). Every match needs at least
// this; the matcher then also tests the advanced rules its words point to and names its rule.
void BM_ScanAndPickFloor(benchmark::State &state)
{
    ScanAndPick<TKeywordScan>(state);
}
BENCHMARK(BM_ScanAndPickFloor)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());

// The floor: one normalisation of each line, one scan of it with the plain automaton over the
// keywords and the advanced rules' words, and the same choice among the keywords found as
// BM_ScanAndPickFloor makes. Every match must read each line through such a scan and pick among
// the words it finds.
void BM_PlainAutomatonFloor(benchmark::State &state)
{
    ScanAndPick<TPlainAutomaton>(state);
}
BENCHMARK(BM_PlainAutomatonFloor)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());

// The same floor through a plain trie walked from every place of each line (PlainTrieScan.h),
// written here as well: the match's ratio is taken to the faster of the two plain floors.
void BM_PlainTrieFloor(benchmark::State &state)
{
    ScanAndPick<TPlainTrieScan>(state);
}
BENCHMARK(BM_PlainTrieFloor)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());

// The automaton, the trie and the program's scanner find the same places in every line (a
// benchmark whose floor answers otherwise measures nothing).
void BM_PlainAutomatonAgrees(benchmark::State &state)
{
    const TFixture &f = Fixture();
    const QStringList words = ScanWords();
    const TPlainAutomaton plain(words);
    const TPlainTrieScan trie(words);
    const TKeywordScan scan(words);
    std::vector<TKeyPlace> a, b, c;
    const auto same = [](const std::vector<TKeyPlace> &x, const std::vector<TKeyPlace> &y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const TKeyPlace &p, const TKeyPlace &q) {
            return p.Key == q.Key && p.First == q.First && p.WordStart == q.WordStart;
        });
    };
    int differ = 0;
    for (auto _ : state) {
        for (const TRuleTxn &line : f.Lines) {
            const QString text = NormalizeMatchText(line.Description);
            plain.FindPlaces(text, a);
            trie.FindPlaces(text, c);
            scan.FindPlaces(text, b);
            differ += !same(a, b) || !same(c, b);
        }
    }
    if (differ > 0)
        state.SkipWithError("the plain floors and the program's scanner found different places");
    state.counters["lines_that_differ"] = differ;
}
BENCHMARK(BM_PlainAutomatonAgrees)->Unit(benchmark::kMillisecond)->Iterations(1);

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
BENCHMARK(BM_KeywordScanAlone)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());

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
