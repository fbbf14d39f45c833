// The rules at posting over bench_RuleMatch's statement and rules (5,000 lines, 20,000 spellings,
// 200 advanced rules), with a tenth of the lines chosen on the review and a tenth decided by advanced
// rules:
//  - the posting walk per line: the review choice and advanced decision with their temporary rows,
//    the keyword index locating the row, and the walk from it; to compare with the matcher's lines
//    per second in the same run (BM_MatchWithKeywordScan);
//  - the preflight's needs and problems for the statement, with a lookup over lists in memory
//    (index building included), to compare with the matcher's time for the statement.

#include "RuleMatchFixture.h"

#include "rules/uAdvPosting.h"
#include "rules/uLineChoices.h"
#include "rules/uMatchText.h"
#include "rules/uPreflight.h"
#include "rules/uRuleWalk.h"

#include "quickbooks/uQBDTiming.h"

#include <QSet>
#include <QTemporaryDir>

namespace {

using namespace rulebench;

const QString kBank = QStringLiteral("1234");
const QString kStatement = QStringLiteral("BENCH-1");

std::unique_ptr<TMemTable> Table(const QList<std::pair<const char *, TFieldType>> &fields)
{
    auto t = std::make_unique<TMemTable>();
    for (const auto &[name, type] : fields)
        t->AddField(QString::fromLatin1(name), type, type == ftString ? 200 : 0);
    t->CreateDataSet();
    return t;
}

// The posting's tables around the fixture's debit keyword table.
struct TPostingBench
{
    QTemporaryDir Dir;
    std::unique_ptr<TMemTable> Journal, Deposit, Clients, Tasks, Lines;
    TMemTable *Debit = nullptr;

    TPostingBench()
    {
        const TFixture &f = Fixture();
        Debit = f.KeywordTable.get();
        Journal = Table({{"ID", ftInteger}, {"CLIENT_ID", ftInteger}, {"RULE_NAME", ftString}, {"WORD", ftString},
                         {"ACCOUNT", ftString}, {"VENDOR_ACCOUNT", ftString}, {"EMPTY_VENDOR_ACC", ftBoolean}});
        Deposit = Table({{"ID", ftInteger}, {"CLIENT_ID", ftInteger}, {"RULE_NAME", ftString}, {"WORD", ftString},
                         {"ACCOUNT", ftString}, {"CUSTOMER_ACCOUNT", ftString}, {"EMPTY_CUSTOMER_ACC", ftBoolean}});
        Clients = Table({{"ID", ftInteger}, {"GENERAL_JOURNAL", ftBoolean}});
        Clients->Append();
        Clients->FieldByName(QStringLiteral("ID")).SetAsInteger(1);
        Clients->FieldByName(QStringLiteral("GENERAL_JOURNAL")).SetAsBoolean(false);
        Clients->Post();
        Tasks = Table({{"UNIQUE_ID", ftString}});
        Tasks->Append();
        Tasks->FieldByName(QStringLiteral("UNIQUE_ID")).SetAsString(kStatement);
        Tasks->Post();
        Lines = Table({{"Date", ftString}, {"Description", ftString}, {"Total", ftCurrency}});

        SetQBDTimingDir(Dir.path());
        ResetLineChoicesForTests();
        SetLineChoicesFolder(Dir.path());
        LoadLineChoices(kStatement);
        for (int i = 0; i < f.Lines.size(); ++i)
            AddLine(i, f.Lines[i]);
        SetAdvPostingTables(TAdvPostingTables{Journal.get(), Deposit.get(), Debit, Clients.get(), nullptr, Tasks.get()});
        SetPostingAdvRulesSource([] { return Fixture().AdvancedTable.get(); });
        SetAdvPostingLog([](const QString &, const QString &, const QString &, const QString &) {});
    }
    ~TPostingBench()
    {
        ResetAdvancedPosting();
        SetAdvPostingTables(std::nullopt);
        SetPostingAdvRulesSource({});
        SetAdvPostingLog({});
        ResetLineChoicesForTests();
        SetQBDTimingDir(QString());
    }

    // Every tenth line (from the fourth) fits an advanced rule; every tenth (from the eighth) has a
    // review choice; the rest are the fixture's lines.
    void AddLine(int i, const TRuleTxn &line)
    {
        const TFixture &f = Fixture();
        QString desc = line.Description;
        Currency total = line.Total;
        if (i % 10 == 3) {
            const int rule = i % AdvancedCount;
            desc = QStringLiteral("POS ") + f.AdvancedKeywords[rule] + QStringLiteral(" %1 DENVER CO").arg(i);
            total = -Currency::FromUnits(100 + rule);
        }
        Lines->Append();
        Lines->FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("01/15/2027"));
        Lines->FieldByName(QStringLiteral("Description")).SetAsString(desc);
        Lines->FieldByName(QStringLiteral("Total")).SetAsCurrency(total);
        Lines->Post();
        if (i % 10 == 7)
            SetLineChoice(desc, false, {QStringLiteral("Chosen %1").arg(i % 13), QString(), true}, total);
    }
};

// The posting loop over the statement's lines against the debit keyword table.
void BM_PostingWalk(benchmark::State &state)
{
    TPostingBench b;
    TMemTable &lines = *b.Lines;
    TField &word = b.Debit->FieldByName(QStringLiteral("WORD"));
    int decided = 0;
    for (auto _ : state) {
        ResetAdvancedPosting();
        BeginRuleMatch(b.Dir.path());
        for (lines.First(); !lines.Eof(); lines.Next()) {
            PrepareAdvancedForLine(&lines, false, kBank);
            const QString upper = UpperAZ(lines.FieldByName(QStringLiteral("Description")).AsString());
            int first = 0;
            int last = -1;
            LocateRuleForLine(*b.Debit, upper, first, last);
            for (int i = first; i <= last && !b.Debit->Eof(); ++i, b.Debit->Next()) {
                if (MatchKeywordRowFast(*b.Debit, word.AsString(), upper) > 0) {
                    ++decided;
                    break;
                }
            }
        }
        PrepareAdvancedForLine(nullptr, false, QString());
        EndRuleMatch();
    }
    benchmark::DoNotOptimize(decided);
    state.SetItemsProcessed(state.iterations() * lines.RecordCount());
}
BENCHMARK(BM_PostingWalk)->Unit(benchmark::kMillisecond);

// The walk's floor (and the preflight's): the same decisions for the same lines over plain
// structures, a pass as the walk makes one: the rule set built from the same tables (as the walk
// indexes the keyword table once a pass), then for every line the review choice from a hash of the
// chosen lines' texts and amounts, or the rule set's matcher (keyword and advanced rules).
void BM_PostingWalkFloor(benchmark::State &state)
{
    TPostingBench b;
    TMemTable &lines = *b.Lines;
    std::vector<TRuleTxn> txns;
    QSet<QString> chosen;
    int i = 0;
    for (lines.First(); !lines.Eof(); lines.Next(), ++i) {
        TRuleTxn txn;
        txn.Description = lines.FieldByName(QStringLiteral("Description")).AsString();
        txn.Total = lines.FieldByName(QStringLiteral("Total")).AsCurrency();
        txn.BankAccount = kBank;
        if (i % 10 == 7)
            chosen.insert(txn.Description + QLatin1Char('|') + txn.Total.ToString());
        txns.push_back(txn);
    }
    int decided = 0;
    for (auto _ : state) {
        const std::unique_ptr<TRuleSet> set = LoadedSet();
        for (const TRuleTxn &txn : txns) {
            if (chosen.contains(txn.Description + QLatin1Char('|') + txn.Total.ToString())) {
                ++decided;
                continue;
            }
            decided += set->Match(Side, txn).Kind != TRuleKind::rkNone;
        }
    }
    benchmark::DoNotOptimize(decided);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(txns.size()));
}
BENCHMARK(BM_PostingWalkFloor)->Unit(benchmark::kMillisecond);

// QuickBooks' lists in memory, asked by key.
class TMemoryLookup : public IPreflightLookup
{
public:
    TMemoryLookup(const QStringList &accounts, const QStringList &names)
    {
        for (const QString &a : accounts)
            FAccounts.insert(PreflightKey(a));
        for (const QString &n : names)
            FNames.insert(PreflightKey(n));
    }
    TQBState AccountState(const QString &AName) override
    {
        return FAccounts.contains(PreflightKey(AName)) ? TQBState::qsOk : TQBState::qsMissing;
    }
    TQBState NameState(const QString &AName) override
    {
        return FNames.contains(PreflightKey(AName)) ? TQBState::qsOk : TQBState::qsMissing;
    }

private:
    QSet<QString> FAccounts, FNames;
};

// The preflight of the statement: needs of every line, then the problems.
void BM_PreflightNeedsAndProblems(benchmark::State &state)
{
    TPostingBench b;
    const TFixture &f = Fixture();
    QStringList chart;
    for (int i = 0; i < 60; i += 2)   // half the expense accounts are missing
        chart << QStringLiteral("Expense %1").arg(i);
    const QStringList vendors = f.Keywords.mid(0, KeywordCount / 2);
    TPreflightCallbacks cb;
    cb.MatchLine = [](TMemTable &line, TPreflightMatch &m) {
        TRuleMatch match;
        if (!MatchAdvancedForLine(&line, false, kBank, match))
            return false;
        m = TPreflightMatch{match.Account, match.RuleID, match.EntityEmpty, match.Word, match.Entity};
        return true;
    };
    cb.SplitAccounts = [](TMemTable &line) {
        QStringList accounts;
        AdvSplitAccountsForLine(&line, false, kBank, accounts);
        return accounts;
    };
    const TPreflightDefaults defaults{QStringLiteral("Sales"), QStringLiteral("Expense 0"), QStringLiteral("Unknown"),
                                      QStringLiteral("Someone")};
    int problems = 0;
    for (auto _ : state) {
        ResetAdvancedPosting();
        QList<TPreflightNeed> needs;
        CollectPreflightNeeds(b.Lines.get(), PreflightWithdrawals, false, false, defaults,
                              {b.Journal.get(), b.Deposit.get(), b.Debit}, cb, needs);
        TMemoryLookup lookup(chart, vendors);
        QList<TPreflightProblem> found;
        FindPreflightProblems(needs, lookup, found);
        problems += static_cast<int>(found.size());
    }
    benchmark::DoNotOptimize(problems);
    state.SetItemsProcessed(state.iterations() * b.Lines->RecordCount());
}
BENCHMARK(BM_PreflightNeedsAndProblems)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MatchWithKeywordScan)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return rulebench::RunRuleBenchmarks(argc, argv);
}
