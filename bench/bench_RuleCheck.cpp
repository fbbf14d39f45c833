// The review's rule check over a 5,000-line statement with 2,000 keyword rules and 200 advanced
// rules, against TRuleSet::Match alone on the same lines and against its floor (BM_CheckFloor: the
// set built, every line read, matched and its match written into the lines table, the lines put
// back in their order; goal: within 2x); and the card-payment
// marks with the refund suggestions for 5,000 rows, against normalising each description once
// (goal: within 3×).

#include "BenchSize.h"
#include "RuleCheckFixture.h"

#include "review/uCardPayments.h"
#include "review/uRuleCheck.h"

#include "data/uStatementTable.h"
#include "platform/uMemTable.h"
#include "rules/uCheckWords.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleSide.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

using namespace rulecheckbench;

void BM_RuleCheckPass(benchmark::State &state)
{
    ResetCheckWordsForTests();
    QTemporaryDir trace;
    SetRulesTraceFolderForTests(trace.path());
    const TBench &b = Bench();
    TRuleCheckRun run = CheckRunOver(b, b.LinesTable.get());
    TRuleCheckState out;
    for (auto _ : state)
        RunRuleCheck(run, out);
    state.counters["using_rules"] = out.UsingRules;
    state.SetItemsProcessed(state.iterations() * Lines);
    SetRulesTraceFolderForTests({});
}
BENCHMARK(BM_RuleCheckPass)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());

void BM_MatchAlone(benchmark::State &state)
{
    const TBench &b = Bench();
    TRuleSet set;
    set.LoadKeyword(TRuleSide::rsDebit, b.Rules[SideIndex(TRuleSide::rsDebit)].get());
    set.LoadAdvanced(b.Adv.get(), 1);
    set.Match(TRuleSide::rsDebit, b.Txns.first());
    for (auto _ : state) {
        for (const TRuleTxn &t : b.Txns)
            benchmark::DoNotOptimize(set.Match(RuleSideOfLine(false, false, t.Description, t.Total), t));
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_MatchAlone)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());

// The rule check's work done over plain structures: the rule set built from the same tables (every
// side's keyword rules and the advanced rules), every line read from the lines table and matched,
// and what the match gives written into a plain list instead of the table (the floor before the
// table's own writes were counted in it).
void BM_MatchIntoPlainList(benchmark::State &state)
{
    const TBench &b = Bench();
    struct TWritten
    {
        QString Account, Entity;
        TRuleId RuleID = 0;
        bool Matched = false;
    };
    std::vector<TWritten> written(static_cast<size_t>(Lines));
    TMemTable &lines = *b.LinesTable;
    TField &desc = lines.FieldByName(QStringLiteral("Description"));
    TField &total = lines.FieldByName(QStringLiteral("Total"));
    for (auto _ : state) {
        TRuleSet set;
        LoadAllRules(set, b);
        size_t row = 0;
        for (lines.First(); !lines.Eof(); lines.Next(), ++row) {
            TRuleTxn txn;
            txn.Description = desc.AsString();
            txn.Total = total.AsCurrency();
            const TRuleMatch m = set.Match(RuleSideOfLine(false, false, txn.Description, txn.Total), txn);
            written[row] = {m.Account, m.Entity, m.RuleID, m.Kind != TRuleKind::rkNone};
        }
        benchmark::DoNotOptimize(written.data());
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_MatchIntoPlainList)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());

// The rule check's floor: the least its work can cost where the lines live in their table. The
// rule set built from the same tables, every line read and matched in an order that its writes do
// not move (date and description), the match written into the three fields the grid reads (Order,
// Rule_ID, Account: one edit a line), and the lines put back in their default order, since Order
// changed. What the check adds to it: the notes, the line keys, the choices and the count.
void BM_CheckFloor(benchmark::State &state)
{
    const TBench &b = Bench();
    for (auto _ : state)
        CheckFloorPass(b, *b.LinesTable);
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_CheckFloor)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());

void BM_CardMarksAndSuggestions(benchmark::State &state)
{
    const TBench &b = Bench();
    TRuleSet set;
    set.LoadKeyword(TRuleSide::rsDebit, b.Rules[SideIndex(TRuleSide::rsDebit)].get());
    QList<TPayRow> rows;
    for (auto _ : state) {
        // As the review does it: the rows normalised once, then the marks and the suggestions. The
        // rows are copied (and the last round's freed) outside the time: the review builds its own.
        state.PauseTiming();
        rows = b.Rows;
        rows.detach();
        state.ResumeTiming();
        NormalisePayRows(rows);
        const QSet<QString> marks = FindCardPayments(rows, true);
        benchmark::DoNotOptimize(FindRefundSuggestions(rows, &set, true, false, QString(), marks, {}));
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_CardMarksAndSuggestions)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());

void BM_NormaliseEachOnce(benchmark::State &state)
{
    const TBench &b = Bench();
    for (auto _ : state) {
        for (const TPayRow &r : b.Rows)
            benchmark::DoNotOptimize(NormalisePayDesc(r.Desc));
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_NormaliseEachOnce)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());

}   // namespace

BENCHMARK_MAIN();
