// The Revaz Odizuzidud start request for a large statement (10,000 lines, a chart of 3,000 accounts)
// built and written, against the same members built from plain arrays straight into QJsonObjects;
// and the industries screen's AI collection over 100,000 keyword rules of 2,000 clients, against one
// clone-cursor walk that reads the same three fields and against the same collection from plain
// arrays written here (BM_PlainCollectionFloor, checked to collect the same); at the end the
// collection and the walk in turns over one table, and their ratio. The goal: the collection within
// 2 times the walk.

#include "CpuClock.h"
#include "BenchSize.h"

#include "smart/uIndustryRows.h"
#include "smart/uSmartRequest.h"

#include "platform/uMemTable.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kLines = 10000;
constexpr int kAccounts = 3000;
constexpr int kRules = 100000;
constexpr int kClients = 2000;

QList<TSmartRow> Lines()
{
    QList<TSmartRow> rows;
    for (int i = 0; i < kLines; ++i) {
        TSmartRow r;
        r.Key = QStringLiteral("r%1").arg(i + 1);
        r.Desc = QStringLiteral("CARD PURCHASE VENDOR %1 CITY ST").arg(i % 700);
        r.Date = QStringLiteral("2026-11-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0'));
        r.Amount = -Currency::FromRaw((i % 5000) * (Currency::Scale / 4));
        r.Side = QLatin1Char(i % 9 == 0 ? 'P' : 'D');
        r.White = i % 4 != 0;
        if (!r.White) {
            r.Acc = QStringLiteral("Account %1").arg(i % kAccounts);
            r.RuleID = i;
            r.RuleTable = QStringLiteral("TV_DEBIT_RULES");
        }
        rows.append(r);
    }
    return rows;
}

QList<TChartAcct> Chart()
{
    QList<TChartAcct> chart;
    for (int i = 0; i < kAccounts; ++i)
        chart.append(TChartAcct{QStringLiteral("Group %1:Account %2").arg(i / 100).arg(i), QStringLiteral("Expense"), i % 40 != 0});
    return chart;
}

void BM_SmartRequest(benchmark::State &state)
{
    const QList<TSmartRow> rows = Lines();
    const QList<TChartAcct> chart = Chart();
    for (auto _ : state) {
        TSmartRequestInput in;
        in.Kind = skSmart;
        in.ClientID = 7;
        in.Title = QStringLiteral("Checking 0042, November 2026");
        in.OptBlue = true;
        in.Rows = &rows;
        in.Chart = &chart;
        const QByteArray text = QJsonDocument(BuildSmartRequestJson(in)).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(text.size());
    }
}
BENCHMARK(BM_SmartRequest)->Unit(benchmark::kMillisecond);

// The same members from plain arrays: no kind, option or side logic, straight into the document.
void BM_PlainArraysBaseline(benchmark::State &state)
{
    const QList<TSmartRow> rows = Lines();
    const QList<TChartAcct> chart = Chart();
    std::vector<QString> keys, descs, dates, sides, accs, tables;
    std::vector<Currency> amounts;
    std::vector<qint64> rules;
    for (const TSmartRow &r : rows) {
        keys.push_back(r.Key);
        descs.push_back(r.Desc);
        dates.push_back(r.Date);
        sides.push_back(QString(r.Side));
        accs.push_back(r.Acc);
        tables.push_back(r.RuleTable);
        amounts.push_back(r.Amount);
        rules.push_back(r.RuleID);
    }
    std::vector<QString> names, types;
    std::vector<bool> active;
    for (const TChartAcct &a : chart) {
        names.push_back(a.Name);
        types.push_back(a.AType);
        active.push_back(a.Active);
    }
    for (auto _ : state) {
        QJsonArray chartJson;
        for (size_t i = 0; i < names.size(); ++i)
            chartJson.append(QJsonObject{{"name", names[i]}, {"type", types[i]}, {"active", bool(active[i])}});
        QJsonArray rowsJson;
        for (size_t i = 0; i < keys.size(); ++i)
            rowsJson.append(QJsonObject{{"k", keys[i]},  {"d", descs[i]},  {"a", amounts[i].ToJsonValue()}, {"s", sides[i]},
                                        {"dt", dates[i]}, {"acc", accs[i]}, {"rule", rules[i]}, {"rt", tables[i]}});
        const QJsonObject request{{"kind", "SMART"},
                                  {"client_id", 7},
                                  {"title", "Checking 0042, November 2026"},
                                  {"industry", ""},
                                  {"qb", "QBD"},
                                  {"is_card", false},
                                  {"options", QJsonObject{{"new_accounts", true}, {"double_check_firm", false},
                                                          {"include_blue", true}, {"include_same", true}, {"max_new", 10}}},
                                  {"chart", chartJson},
                                  {"rows", rowsJson}};
        const QByteArray text = QJsonDocument(request).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(text.size());
    }
}
BENCHMARK(BM_PlainArraysBaseline)->Unit(benchmark::kMillisecond);

std::unique_ptr<TMemTable> RuleTable()
{
    auto t = std::make_unique<TMemTable>();
    t->AddField("ID", ftInteger);
    t->AddField("CLIENT_ID", ftInteger);
    t->AddField("WORD", ftString, 100);
    t->AddField("ACCOUNT", ftString, 100);
    t->CreateDataSet();
    for (int i = 0; i < kRules; ++i) {
        t->Append();
        t->Fields(0).SetAsInteger(i + 1);
        t->Fields(1).SetAsInteger(i % kClients + 1);
        t->Fields(2).SetAsString(QStringLiteral("VENDOR %1").arg(i % 3000));
        t->Fields(3).SetAsString(QStringLiteral("Account %1").arg(i % 700));
        t->Post();
    }
    t->First();
    return t;
}

QList<TIndRow> IndustryRows()
{
    QList<TIndRow> rows;
    for (int c = 1; c <= kClients; ++c) {
        TIndRow r;
        r.ID = c;
        r.Name = QStringLiteral("Client %1").arg(c);
        rows.append(r);
    }
    return rows;
}

// One walk of a clone cursor reading the client, word and account of every row.
qint64 CloneWalk(TMemTable &table)
{
    TMemTable clone;
    clone.CloneCursor(table, true);
    TField &client = clone.FieldByName("CLIENT_ID");
    TField &word = clone.FieldByName("WORD");
    TField &account = clone.FieldByName("ACCOUNT");
    qint64 sum = 0;
    for (clone.First(); !clone.Eof(); clone.Next())
        sum += client.AsLargeInt() + word.AsString().size() + account.AsString().size();
    return sum;
}

void BM_IndustryCollection(benchmark::State &state)
{
    auto table = RuleTable();
    const QList<TIndRow> rows = IndustryRows();
    for (auto _ : state) {
        const QList<TIndAsk> asks = CollectIndustryAsks(rows, {table.get()});
        benchmark::DoNotOptimize(asks.size());
    }
}
BENCHMARK(BM_IndustryCollection)->Unit(benchmark::kMillisecond);

void BM_CloneWalkBaseline(benchmark::State &state)
{
    auto table = RuleTable();
    for (auto _ : state)
        benchmark::DoNotOptimize(CloneWalk(*table));
}
BENCHMARK(BM_CloneWalkBaseline)->Unit(benchmark::kMillisecond);

// The floor without the program's code: the same rules as a plain vector of rows (the texts made
// once, shared), each client's place in a flat vector by its id, its accounts and keywords kept
// once each (a hash of those kept) up to the same limits, trimmed, then sorted and cut as the
// collection sends them.
struct TPlainRule
{
    qint64 Client = 0;
    QString Word, Account;
};

std::vector<TPlainRule> PlainRules()
{
    std::vector<TPlainRule> rules;
    rules.reserve(size_t(kRules));
    for (int i = 0; i < kRules; ++i)
        rules.push_back({i % kClients + 1, QStringLiteral("VENDOR %1").arg(i % 3000), QStringLiteral("Account %1").arg(i % 700)});
    return rules;
}

struct TPlainLists
{
    QStringList Accounts, Keywords;
    QSet<QString> SeenAccounts, SeenKeywords;
};

void KeepOnce(QStringList &texts, QSet<QString> &seen, const QString &text, int maximum)
{
    if (int(texts.size()) >= maximum)
        return;
    const QString kept = text.trimmed();
    if (kept.isEmpty() || seen.contains(kept))
        return;
    seen.insert(kept);
    texts.append(kept);
}

QList<TIndAsk> PlainCollection(const QList<TIndRow> &rows, const std::vector<TPlainRule> &rules)
{
    std::vector<int> placeOf(size_t(kClients) + 1, -1);
    QList<qint64> order;
    for (const TIndRow &row : rows)
        if (row.Now_.isEmpty() && row.Suggest.isEmpty() && row.ID >= 0 && row.ID <= kClients && placeOf[size_t(row.ID)] < 0) {
            placeOf[size_t(row.ID)] = int(order.size());
            order << row.ID;
        }
    std::vector<TPlainLists> lists(size_t(order.size()));
    for (const TPlainRule &rule : rules) {
        const int at = rule.Client >= 0 && rule.Client <= kClients ? placeOf[size_t(rule.Client)] : -1;
        if (at < 0)
            continue;
        TPlainLists &l = lists[size_t(at)];
        KeepOnce(l.Accounts, l.SeenAccounts, rule.Account, kIndMaxAccountsKept);
        KeepOnce(l.Keywords, l.SeenKeywords, rule.Word, kIndMaxKeywords);
    }
    QList<TIndAsk> asks;
    for (qsizetype i = 0; i < order.size(); ++i) {
        TPlainLists &l = lists[size_t(i)];
        if (l.Accounts.isEmpty() && l.Keywords.isEmpty())
            continue;
        std::sort(l.Accounts.begin(), l.Accounts.end());
        std::sort(l.Keywords.begin(), l.Keywords.end());
        if (l.Accounts.size() > kIndMaxAccountsSent)
            l.Accounts.resize(kIndMaxAccountsSent);
        if (l.Keywords.size() > kIndMaxKeywords)
            l.Keywords.resize(kIndMaxKeywords);
        asks << TIndAsk{.ID = order.at(i), .Accounts = l.Accounts, .Keywords = l.Keywords};
    }
    return asks;
}

void BM_PlainCollectionFloor(benchmark::State &state)
{
    const std::vector<TPlainRule> rules = PlainRules();
    const QList<TIndRow> rows = IndustryRows();
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainCollection(rows, rules).size());
}
BENCHMARK(BM_PlainCollectionFloor)->Unit(benchmark::kMillisecond);

// The floor collects what the program collects: the same clients, accounts and keywords.
void BM_PlainCollectionAgrees(benchmark::State &state)
{
    auto table = RuleTable();
    const QList<TIndRow> rows = IndustryRows();
    bool same = true;
    for (auto _ : state) {
        const QList<TIndAsk> program = CollectIndustryAsks(rows, {table.get()});
        const QList<TIndAsk> plain = PlainCollection(rows, PlainRules());
        same = program.size() == plain.size() && !program.isEmpty();
        for (qsizetype i = 0; same && i < program.size(); ++i)
            same = program[i].ID == plain[i].ID && program[i].Accounts == plain[i].Accounts
                   && program[i].Keywords == plain[i].Keywords;
    }
    if (!same)
        state.SkipWithError("the plain collection differs from the program's");
    state.counters["agree"] = same ? 1 : 0;
}
BENCHMARK(BM_PlainCollectionAgrees)->Unit(benchmark::kMillisecond)->Iterations(1);

// The collection and the walk in turns over one table, 21 rounds, so that the machine's state
// weighs on both alike: the medians of their processor time.
void PrintPairedRatio()
{
    auto table = RuleTable();
    const QList<TIndRow> rows = IndustryRows();
    std::vector<double> collection, walk;
    qint64 sink = 0;
    for (int round = 0; round < BenchSize(21, 1); ++round) {
        double start = ThreadCpuMs();
        sink += CloneWalk(*table);
        walk.push_back(ThreadCpuMs() - start);
        start = ThreadCpuMs();
        sink += CollectIndustryAsks(rows, {table.get()}).size();
        collection.push_back(ThreadCpuMs() - start);
    }
    benchmark::DoNotOptimize(sink);
    std::sort(collection.begin(), collection.end());
    std::sort(walk.begin(), walk.end());
    const double c = collection[collection.size() / 2], w = walk[walk.size() / 2];
    std::printf("industries, in turns, medians of 21, processor time: collection %.1f ms, walk %.1f ms: %.2fx (goal: within 2x)\n",
                c, w, c / w);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PrintPairedRatio();
    benchmark::Shutdown();
    return 0;
}
