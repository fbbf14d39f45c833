// The review's rule check over a 5,000-line statement with 2,000 keyword rules and 200 advanced
// rules, against TRuleSet::Match alone on the same lines and against its floor (BM_CheckFloor: the
// set built, every line read, matched and its match written into the lines table, the lines put
// back in their order; goal: within 2x); and the card-payment
// marks with the refund suggestions for 5,000 rows, against normalising each description once
// (goal: within 3×).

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

constexpr int Lines = 5000;
constexpr int Keywords = 2000;
constexpr int Advanced = 200;

const char *const Syllables[] = {"AC", "ME", "BO", "RA", "TEK", "LI", "NO", "VA", "ZU", "PER", "SO", "DI"};
const char *const Trades[] = {"HARDWARE", "DINER", "FUEL", "SUPPLY", "PHARMACY", "MARKET"};

QString Name(std::mt19937 &random)
{
    QString s;
    for (int i = 0; i < 3; ++i)
        s += QLatin1String(Syllables[random() % std::size(Syllables)]);
    return s;
}

struct TBench
{
    std::unique_ptr<TMemTable> LinesTable, Clients, Queue, Adv;
    std::unique_ptr<TMemTable> Rules[RuleSideCount], Mem[RuleSideCount];
    QList<TRuleTxn> Txns;
    QList<TPayRow> Rows;
};

std::unique_ptr<TMemTable> KeywordTable()
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("ID"), ftInteger);
    t->AddField(QStringLiteral("WORD"), ftString, 80);
    t->AddField(QStringLiteral("ACCOUNT"), ftString, 80);
    t->AddField(QStringLiteral("VENDOR_ACCOUNT"), ftString, 80);
    t->AddField(QStringLiteral("EMPTY_VENDOR_ACC"), ftBoolean);
    t->CreateDataSet();
    return t;
}

const TBench &Bench()
{
    static const TBench b = [] {
        TBench f;
        std::mt19937 random(37);
        QStringList words;
        for (int i = 0; i < RuleSideCount; ++i) {
            f.Rules[i] = KeywordTable();
            f.Mem[i] = KeywordTable();
        }
        TMemTable &debit = *f.Rules[SideIndex(TRuleSide::rsDebit)];
        for (int i = 0; i < Keywords; ++i) {
            const QString w = Name(random) + QLatin1Char(' ') + QLatin1String(Trades[i % std::size(Trades)]);
            words << w;
            debit.Append();
            debit.FieldByName(QStringLiteral("ID")).SetAsInteger(i + 1);
            debit.FieldByName(QStringLiteral("WORD")).SetAsString(w);
            debit.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Expense %1").arg(i % 60));
            debit.Post();
        }
        f.Adv = std::make_unique<TMemTable>();
        TMemTable &adv = *f.Adv;
        for (const char *field : {"ID", "CLIENT_ID", "PRIORITY"})
            adv.AddField(QString::fromLatin1(field), ftInteger);
        for (const char *field : {"SIDE", "NAME", "KEYWORD", "ORIGIN"})
            adv.AddField(QString::fromLatin1(field), ftString, 100);
        adv.AddField(QStringLiteral("DEF"), ftMemo);
        adv.CreateDataSet();
        for (int i = 0; i < Advanced; ++i) {
            const QString keyword = words[random() % Keywords];
            adv.Append();
            adv.FieldByName(QStringLiteral("ID")).SetAsInteger(i + 1);
            adv.FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(1);
            adv.FieldByName(QStringLiteral("PRIORITY")).SetAsInteger(10 * (i % 20));
            adv.FieldByName(QStringLiteral("SIDE")).SetAsString(QStringLiteral("D"));
            adv.FieldByName(QStringLiteral("NAME")).SetAsString(keyword);
            adv.FieldByName(QStringLiteral("KEYWORD")).SetAsString(keyword);
            adv.FieldByName(QStringLiteral("ORIGIN")).SetAsString(QStringLiteral("M"));
            adv.FieldByName(QStringLiteral("DEF"))
                .SetAsString(QStringLiteral(R"({"when":[{"f":"desc","op":"contains","v":"%1"}],)"
                                            R"("if":[{"f":"amount","op":"between","v":%2,"v2":%3}],"then":{"acc":"Advanced %4"}})")
                                 .arg(keyword)
                                 .arg(10 + i)
                                 .arg(500 + i)
                                 .arg(i));
            adv.Post();
        }
        f.LinesTable = std::make_unique<TMemTable>();
        TMemTable &lines = *f.LinesTable;
        DefineStatementLines(lines);   // the program's own columns
        lines.CreateDataSet();
        for (int i = 0; i < Lines; ++i) {
            QString desc;
            switch (random() % 6) {
            case 0: desc = QStringLiteral("POS PURCHASE ") + Name(random); break;
            case 1: desc = QStringLiteral("CHASE CREDIT CARD PAYMENT"); break;
            default: desc = QStringLiteral("POS PURCHASE ") + words[random() % Keywords]; break;
            }
            desc += QStringLiteral(" %1").arg(random() % 100000);
            const Currency total = Currency::FromCents(-static_cast<std::int64_t>(100 + random() % 100000) * (i % 7 ? 1 : -1));
            lines.Append();
            lines.FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("01/%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
            lines.FieldByName(QStringLiteral("Description")).SetAsString(desc);
            lines.FieldByName(QStringLiteral("Total")).SetAsCurrency(total);
            lines.Post();
            f.Txns << TRuleTxn{desc, total, false, QStringLiteral("1234")};
            f.Rows << TPayRow{QString::number(i), desc, total, i % 3 ? QStringLiteral("Expense 1") : NoRuleYetText(), i % 3 == 0, {}};
        }
        f.Clients = std::make_unique<TMemTable>();
        f.Clients->AddField(QStringLiteral("ID"), ftInteger);
        f.Clients->AddField(QStringLiteral("General_Journal"), ftBoolean);
        f.Clients->CreateDataSet();
        f.Clients->Append();
        f.Clients->FieldByName(QStringLiteral("ID")).SetAsInteger(1);
        f.Clients->FieldByName(QStringLiteral("General_Journal")).SetAsBoolean(false);
        f.Clients->Post();
        f.Queue = std::make_unique<TMemTable>();
        f.Queue->AddField(QStringLiteral("CLIENT_ID"), ftString, 20);
        f.Queue->CreateDataSet();
        f.Queue->Append();
        f.Queue->FieldByName(QStringLiteral("CLIENT_ID")).SetAsString(QStringLiteral("1"));
        f.Queue->Post();
        return f;
    }();
    return b;
}

// The rule set the floors build each pass: every side's keyword rules and the advanced rules.
void LoadAllRules(TRuleSet &set, const TBench &b)
{
    for (const TRuleSide side : AllRuleSides)
        set.LoadKeyword(side, b.Rules[SideIndex(side)].get());
    set.LoadAdvanced(b.Adv.get(), 1);
}

void BM_RuleCheckPass(benchmark::State &state)
{
    ResetCheckWordsForTests();
    QTemporaryDir trace;
    SetRulesTraceFolderForTests(trace.path());
    const TBench &b = Bench();
    TRuleCheckRun run;
    run.Lines = b.LinesTable.get();
    run.Clients = b.Clients.get();
    run.Queue = b.Queue.get();
    run.AdvRules = b.Adv.get();
    for (int i = 0; i < RuleSideCount; ++i) {
        run.Rules[i] = b.Rules[i].get();
        run.RulesMem[i] = b.Mem[i].get();
    }
    run.LineKey = [](const TMemTable &lines) { return lines.FieldByName(QStringLiteral("Description")).AsString(); };
    TRuleCheckState out;
    for (auto _ : state)
        RunRuleCheck(run, out);
    state.counters["using_rules"] = out.UsingRules;
    state.SetItemsProcessed(state.iterations() * Lines);
    SetRulesTraceFolderForTests({});
}
BENCHMARK(BM_RuleCheckPass)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_MatchAlone)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_MatchIntoPlainList)->Unit(benchmark::kMillisecond);

// The rule check's floor: the least its work can cost where the lines live in their table. The
// rule set built from the same tables, every line read and matched in an order that its writes do
// not move (date and description), the match written into the three fields the grid reads (Order,
// Rule_ID, Account: one edit a line), and the lines put back in their default order, since Order
// changed. What the check adds to it: the notes, the line keys, the choices and the count.
void BM_CheckFloor(benchmark::State &state)
{
    const TBench &b = Bench();
    TMemTable &lines = *b.LinesTable;
    TField &desc = lines.FieldByName(QStringLiteral("Description"));
    TField &total = lines.FieldByName(QStringLiteral("Total"));
    TField &order = lines.FieldByName(QStringLiteral("Order"));
    TField &ruleId = lines.FieldByName(QStringLiteral("Rule_ID"));
    TField &account = lines.FieldByName(QStringLiteral("Account"));
    for (auto _ : state) {
        TRuleSet set;
        LoadAllRules(set, b);
        lines.SetIndexFieldNames(QStringLiteral("Date;Description"));
        for (lines.First(); !lines.Eof(); lines.Next()) {
            TRuleTxn txn;
            txn.Description = desc.AsString();
            txn.Total = total.AsCurrency();
            const TRuleMatch m = set.Match(RuleSideOfLine(false, false, txn.Description, txn.Total), txn);
            lines.Edit();
            if (m.Kind == TRuleKind::rkNone) {
                order.Clear();
                ruleId.Clear();
                account.SetAsString(NoRuleYetText());
            } else {
                order.SetAsInteger(4);
                ruleId.SetAsString(QString::number(m.RuleID));
                account.SetAsString(m.Account);
            }
            lines.Post();
        }
        lines.SetIndexFieldNames(QStringLiteral("Order;Date;Description"));
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_CheckFloor)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_CardMarksAndSuggestions)->Unit(benchmark::kMillisecond);

void BM_NormaliseEachOnce(benchmark::State &state)
{
    const TBench &b = Bench();
    for (auto _ : state) {
        for (const TPayRow &r : b.Rows)
            benchmark::DoNotOptimize(NormalisePayDesc(r.Desc));
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_NormaliseEachOnce)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
