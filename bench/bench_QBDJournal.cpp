// A 5,000-line bank statement (deposits, checks and other withdrawals, a third each) filled into the
// journal entry with 2,000 keyword rules on the client's journal page: FillQBDJournal with its memos,
// sides, amounts and progress, against the same 5,000 keyword-index lookups on the same rule table
// alone, in the same run; at the end the two in turns, and their ratio. The goal: the fill within 2
// times the lookups. Its floor without the program's lookup: the same answers from plain arrays and
// a plain trie written here (BM_PlainLookupsFloor, checked line by line against the program's).
// Nothing is sent.
#include "CpuClock.h"
#include "BenchSize.h"
#include "GuiBenchMain.h"
#include "PlainTrieScan.h"
#include "QBDBenchWindow.h"
#include "RuleMatchFixture.h"

#include "data/uData.h"
#include "platform/uMemTable.h"
#include "processing/uDashboard.h"
#include "posting/uJournalParts.h"
#include "posting/uQBDPosting.h"
#include "posting/uReviewHandOff.h"
#include "quickbooks/uJELines.h"
#include "quickbooks/uQBDTiming.h"
#include "rules/uMatchText.h"
#include "rules/uRuleFields.h"
#include "rules/uRuleWalk.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

const int kLines = BenchSize(5000, 50);
const int kRules = BenchSize(2000, 20);

struct TJournalBench : TQBDBenchWindow
{
    QStringList Uppers;   // the work tables' descriptions upper-cased, in the fill's order

    TJournalBench() : TQBDBenchWindow(true)
    {
        SetQBDTimingDir(Dir.path());
        Rules();
        Lines();
    }
    ~TJournalBench() { SetQBDTimingDir(QString()); }

    // The first 2,000 of the rule benchmarks' keywords, each to an expense account and a vendor.
    void Rules()
    {
        const QStringList &words = rulebench::Fixture().Keywords;
        TMemTable &rules = *Module->Table_Rules_Mem;
        for (int i = 0; i < kRules; ++i) {
            rules.Append();
            rules.FieldByName(QStringLiteral("ID")).SetAsInteger(i + 1);
            rules.FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(7);
            rules.FieldByName(QStringLiteral("WORD")).SetAsString(words[i]);
            rules.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Expense %1").arg(i % 60));
            rules.FieldByName(QStringLiteral("VENDOR_ACCOUNT")).SetAsString(words[i]);
            rules.FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).SetAsBoolean(i % 7 == 0);
            rules.Post();
        }
    }

    // Four lines in five carry a rule's keyword; the hand-off sorts them into the work tables.
    void Lines()
    {
        const QStringList &words = rulebench::Fixture().Keywords;
        TMemTable &t = *Module->Table_Client_Transactions;
        for (int i = 0; i < kLines; ++i) {
            const QString word = words[(i * 7919) % (kRules + kRules / 4)];
            QString desc;
            Currency total = Currency::FromCents(100 + (i * 37) % 90000);
            switch (i % 3) {
            case 0: desc = QStringLiteral("DEPOSIT ") + word; break;
            case 1: desc = QStringLiteral("CHECK %1 ").arg(1000 + i) + word; break;
            default: desc = QStringLiteral("POS PURCHASE ") + word; break;
            }
            if (i % 3 != 0)
                total = -total;
            desc += QStringLiteral(" %1 ").arg(i * 131 % 100000) + QLatin1String(rulebench::Cities[i % 5]);
            t.Append();
            t.FieldByName(QStringLiteral("Send")).SetAsBoolean(true);
            t.FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("03/%1/2024").arg(i % 28 + 1));
            t.FieldByName(QStringLiteral("Description")).SetAsString(desc);
            t.FieldByName(QStringLiteral("Total")).SetAsCurrency(total);
            t.Post();
        }
        TDataModule1 &dm = *Module;
        SortTickedLines(t, {dm.Table_Client_Checks, dm.Table_Client_Withdraws, dm.Table_Client_Deposits}, false, false);
        for (TMemTable *table : {dm.Table_Client_Deposits, dm.Table_Client_Checks, dm.Table_Client_Withdraws})
            for (table->First(); !table->Eof(); table->Next())
                Uppers << table->FieldByName(QStringLiteral("Description")).AsString().toUpper();
    }
};

TJournalBench *g_bench = nullptr;

// The journal entry filled from the three work tables, as PostQBDLines fills it before sending.
void BM_FillJournal5000(benchmark::State &state)
{
    TPostingSession &session = g_bench->Window->Posting;
    for (auto _ : state)
        FillQBDJournal(session);
    benchmark::DoNotOptimize(JournalBuffer().JournalLineCount());
    state.SetItemsProcessed(state.iterations() * g_bench->Uppers.size());
}
BENCHMARK(BM_FillJournal5000)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

// The same lookups on the same rule table in one rule match, and nothing else.
int Lookups()
{
    TDataModule1 &dm = *g_bench->Module;
    const QString expense = QStringLiteral("Office"), vendor = QStringLiteral("Paper Co");
    int matched = 0;
    BeginRuleMatch(dm.FDataDir);
    const TRulePage journal(*dm.Table_Rules_Mem);
    for (const QString &upper : std::as_const(g_bench->Uppers))
        matched += FindLineRule(journal, upper, expense, QString(), vendor).Matched;
    EndRuleMatch();
    return matched;
}

void BM_RuleLookups5000(benchmark::State &state)
{
    int matched = 0;
    for (auto _ : state)
        matched += Lookups();
    benchmark::DoNotOptimize(matched);
    state.counters["matched"] = double(matched) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * g_bench->Uppers.size());
}
BENCHMARK(BM_RuleLookups5000)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

// The floor, none of the program's lookup: the rule page's rows read once into plain arrays in the
// page's order (each keyword normalised and trimmed, its account, its party or the empty party),
// a plain trie over the keywords (PlainTrieScan.h) made once as the program's index is, and for
// each line its description normalised, scanned and the keyword chosen as the walk chooses (the
// first row at a word start, a longer one extending it at the same place, else the first inside a
// word), the answer the chosen row's account and party, else the defaults.
struct TPlainRulePage
{
    QStringList Words, Accounts, Parties;
    std::unique_ptr<TPlainTrieScan> Scan;
    explicit TPlainRulePage(TMemTable &rules, const QString &emptyParty)
    {
        const TRuleFields f(rules);
        for (rules.First(); !rules.Eof(); rules.Next()) {
            Words << NormalizeMatchText(f.Word.AsString()).trimmed();
            Accounts << f.Account.AsString();
            Parties << (f.EmptyParty.AsBoolean() ? emptyParty : f.Party.AsString());
        }
        Scan = std::make_unique<TPlainTrieScan>(Words);
    }
    // The line's account and party, and whether a rule gave them.
    bool Answer(const QString &upperDesc, QString &account, QString &party, std::vector<TKeyPlace> &found) const
    {
        Scan->FindPlaces(NormalizeMatchText(upperDesc), found);
        const int pick = PlainPickKeyword(found, Words, int(Words.size()));
        if (pick < 0)
            return false;
        account = Accounts[pick];
        party = Parties[pick];
        return true;
    }
};

const QString kDefAccount = QStringLiteral("Office"), kDefParty = QStringLiteral("Paper Co");

const TPlainRulePage &PlainPage()
{
    static const TPlainRulePage page(*g_bench->Module->Table_Rules_Mem, kDefParty);
    return page;
}

void BM_PlainLookupsFloor(benchmark::State &state)
{
    const TPlainRulePage &page = PlainPage();
    std::vector<TKeyPlace> found;
    int matched = 0;
    for (auto _ : state) {
        for (const QString &upper : std::as_const(g_bench->Uppers)) {
            QString account = kDefAccount, party = kDefParty;
            matched += page.Answer(upper, account, party, found);
            benchmark::DoNotOptimize(account);
        }
    }
    state.counters["matched"] = double(matched) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * g_bench->Uppers.size());
}
BENCHMARK(BM_PlainLookupsFloor)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

// The floor gives every line the account, party and match the program's lookup gives it.
void BM_PlainLookupsAgree(benchmark::State &state)
{
    TDataModule1 &dm = *g_bench->Module;
    const TPlainRulePage &page = PlainPage();
    std::vector<TKeyPlace> found;
    int differ = 0;
    for (auto _ : state) {
        BeginRuleMatch(dm.FDataDir);
        const TRulePage journal(*dm.Table_Rules_Mem);
        for (const QString &upper : std::as_const(g_bench->Uppers)) {
            const TLineRule rule = FindLineRule(journal, upper, kDefAccount, QString(), kDefParty);
            QString account = kDefAccount, party = QString();
            const bool matched = page.Answer(upper, account, party, found);
            differ += matched != rule.Matched || account != rule.Account || (matched && party != rule.Party);
        }
        EndRuleMatch();
    }
    if (differ > 0)
        state.SkipWithError("the plain lookups answer otherwise than the program's");
    state.counters["lines_that_differ"] = differ;
}
BENCHMARK(BM_PlainLookupsAgree)->Unit(benchmark::kMillisecond)->Iterations(1);

// The two in turns, 21 rounds, so that the machine's state weighs on both alike: the medians of
// their processor time.
void PrintPairedRatio()
{
    std::vector<double> fill, lookups;
    int matched = 0;
    for (int round = 0; round < BenchSize(21, 1); ++round) {
        double start = ThreadCpuMs();
        matched += Lookups();
        lookups.push_back(ThreadCpuMs() - start);
        start = ThreadCpuMs();
        FillQBDJournal(g_bench->Window->Posting);
        fill.push_back(ThreadCpuMs() - start);
    }
    benchmark::DoNotOptimize(matched);
    std::sort(fill.begin(), fill.end());
    std::sort(lookups.begin(), lookups.end());
    const double f = fill[fill.size() / 2], l = lookups[lookups.size() / 2];
    std::printf("in turns, medians of 21, processor time: fill %.1f ms, lookups alone %.1f ms: %.2fx (goal: within 2x)\n", f, l, f / l);
}

} // namespace

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(
        argc, argv,
        [] {
            g_bench = new TJournalBench;
            return true;
        },
        [] {
            PrintPairedRatio();
            delete g_bench;
            g_bench = nullptr;
        });
}
