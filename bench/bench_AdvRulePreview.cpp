// The advanced rule editor's preview: one refresh (reading the form, two rule sets, every line
// matched twice, the list text) over a 5,000-line statement, against matching the same lines with
// the rule alone in the same run.

#include "rules/uAdvRuleForm.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleEngine.h"

#include <benchmark/benchmark.h>

namespace {

// Builds the same 5,000 debit lines on every call, with nothing random, so both benchmarks work on
// equal input.
TAdvEditContext Statement()
{
    TAdvEditContext ctx;
    ctx.ClientID = 4;
    ctx.ClientName = QStringLiteral("Acme Bakery");
    ctx.Side = TRuleSide::rsDebit;
    ctx.Accounts = {QStringLiteral("Fuel"), QStringLiteral("Travel")};
    const char *payees[] = {"SHELL OIL 57442 HOUSTON TX", "CHEVRON 0093 AUSTIN TX", "AMAZON MKTP US*2K4", "SHELL SERVICE 12",
                            "STARBUCKS STORE 0091"};
    for (int i = 0; i < 5000; ++i) {
        TAdvSample s;
        // The line number makes every description distinct while the payees cycle: i = 7 gives
        // "AMAZON MKTP US*2K4 7". Three of the five payees contain SHELL or CHEVRON.
        s.Txn.Description = QString::fromLatin1(payees[i % 5]) + QStringLiteral(" %1").arg(i);
        // Cents run from -1000 down to at most -20999, so i = 3 gives -1111, or -11.11, and
        // amounts fall on both sides of 100 in size.
        s.Txn.Total = Currency::FromCents(-(1000 + (i * 37) % 20000));
        s.Side = TRuleSide::rsDebit;
        ctx.Samples.append(s);
    }
    return ctx;
}

TAdvRule Rule()
{
    TAdvRule rule = NewKeywordAdvRule(TRuleSide::rsDebit, QStringLiteral("SHELL"));
    // Relies on the new keyword rule already holding a first condition to add the alternative to.
    AddCondAlt(rule.WhenC[0], QStringLiteral("CHEVRON"));
    rule.ThenA.Account = QStringLiteral("Fuel");
    rule.IfC = {MakeRuleCond(TCondField::cfAmount, TCondOp::coGt, QString(), Currency::FromUnits(100))};
    rule.ElseA.Present = true;
    rule.ElseA.Account = QStringLiteral("Travel");
    rule.Valid = true;
    return rule;
}

void BM_PreviewRefresh(benchmark::State &state)
{
    // Built once before the loop, so the time covers Preview() but not the making of the statement
    // or the form.
    const TAdvRuleForm form(Statement(), 0, Rule());
    for (auto _ : state)
        benchmark::DoNotOptimize(form.Preview());
}
BENCHMARK(BM_PreviewRefresh)->Unit(benchmark::kMillisecond);

void BM_MatchWithTheRuleAlone(benchmark::State &state)
{
    const TAdvEditContext ctx = Statement();
    TRuleSet set;
    TAdvRule rule = Rule();
    rule.ID = -1;
    set.AddAdvanced(rule);
    // One iteration matches the whole statement, so its time compares directly with one preview
    // refresh.
    for (auto _ : state)
        for (const TAdvSample &s : ctx.Samples)
            benchmark::DoNotOptimize(set.Match(s.Side, s.Txn));
}
BENCHMARK(BM_MatchWithTheRuleAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
