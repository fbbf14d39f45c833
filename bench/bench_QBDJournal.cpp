// A 5,000-line bank statement (deposits, checks and other withdrawals, a third each) filled into the
// journal entry with 2,000 keyword rules on the client's journal page: FillQBDJournal with its memos,
// sides, amounts and progress, against the same 5,000 keyword-index lookups on the same rule table
// alone, in the same run. Its floors, none of the program's code: the same lookups from plain arrays
// and a plain trie written here (BM_PlainLookupsFloor), and the whole fill done plainly
// (BM_PlainFillFloor: the lines from plain arrays, those lookups, each line's memo, amount and side
// into a plain array of journal lines), each checked line by line against the program's. At the end
// the fill, the lookups, the plain fill and the plain lookups in turns. The goal: the fill within 2
// times the plain fill. Nothing is sent.
#include "CpuClock.h"
#include "BenchSize.h"
#include "GuiBenchMain.h"
#include "PlainTrieScan.h"
#include "QBDBenchWindow.h"
#include "RuleMatchFixture.h"

#include "data/uData.h"
#include "data/uTableFields.h"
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
    std::vector<char> EmptyParty;
    std::unique_ptr<TPlainTrieScan> Scan;
    explicit TPlainRulePage(TMemTable &rules)
    {
        const TRuleFields f(rules);
        for (rules.First(); !rules.Eof(); rules.Next()) {
            Words << NormalizeMatchText(f.Word.AsString()).trimmed();
            Accounts << f.Account.AsString();
            Parties << f.Party.AsString();
            EmptyParty.push_back(f.EmptyParty.AsBoolean());
        }
        Scan = std::make_unique<TPlainTrieScan>(Words);
    }
    // The line's account and party (emptyParty for a row with the empty-party flag), and whether
    // a rule gave them.
    bool Answer(const QString &upperDesc, const QString &emptyParty, QString &account, QString &party,
                std::vector<TKeyPlace> &found) const
    {
        Scan->FindPlaces(NormalizeMatchText(upperDesc), found);
        const int pick = PlainPickKeyword(found, Words, int(Words.size()));
        if (pick < 0)
            return false;
        account = Accounts[pick];
        party = EmptyParty[size_t(pick)] ? emptyParty : Parties[pick];
        return true;
    }
};

const QString kDefAccount = QStringLiteral("Office"), kDefParty = QStringLiteral("Paper Co");

const TPlainRulePage &PlainPage()
{
    static const TPlainRulePage page(*g_bench->Module->Table_Rules_Mem);
    return page;
}

// The plain lookups of every line once; the lines matched.
int PlainLookups(const TPlainRulePage &page, std::vector<TKeyPlace> &found)
{
    int matched = 0;
    for (const QString &upper : std::as_const(g_bench->Uppers)) {
        QString account = kDefAccount, party = kDefParty;
        matched += page.Answer(upper, kDefParty, account, party, found);
        benchmark::DoNotOptimize(account);
    }
    return matched;
}

void BM_PlainLookupsFloor(benchmark::State &state)
{
    const TPlainRulePage &page = PlainPage();
    std::vector<TKeyPlace> found;
    int matched = 0;
    for (auto _ : state)
        matched += PlainLookups(page, found);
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
            const bool matched = page.Answer(upper, kDefParty, account, party, found);
            differ += matched != rule.Matched || account != rule.Account || (matched && party != rule.Party);
        }
        EndRuleMatch();
    }
    if (differ > 0)
        state.SkipWithError("the plain lookups answer otherwise than the program's");
    state.counters["lines_that_differ"] = differ;
}
BENCHMARK(BM_PlainLookupsAgree)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor of the whole fill, none of the program's tables, buffer or formatting: the work
// tables' lines read once into plain arrays in the fill's order (as the rules are), and for each
// line what the fill must make of it: its description upper-cased (ASCII, copied only when it has
// lower case), the plain lookup above, the memo (the description with its date in brackets, a
// check's date read and written month/day/year by hand), the amount without its sign written
// from its cents by hand, the side by the sign, all five stored into a plain array of journal
// lines that lives across fills as the program's buffer does; the statement's two account lines.
struct TPlainLine
{
    QString Account, Entity, Memo, Amount;
    std::uint8_t Type = jltDebit;
};

struct TPlainWorkLine
{
    QString Desc, Date;
    qint64 Raw = 0;   // the total in ten-thousandths
    int Table = 0;    // 0 deposits, 1 checks, 2 the other withdrawals
};

struct TPlainFill
{
    std::vector<TPlainWorkLine> Work;
    int Deposits = 0;
    QString Bank, Expense, Customer, Vendor, Credits, Debits;
    std::vector<TPlainLine> Lines;

    TPlainFill()
    {
        TDataModule1 &dm = *g_bench->Module;
        TMemTable *tables[3] = {dm.Table_Client_Deposits, dm.Table_Client_Checks, dm.Table_Client_Withdraws};
        for (int t = 0; t < 3; ++t) {
            const TWorkLineFields row(*tables[t]);
            for (tables[t]->First(); !tables[t]->Eof(); tables[t]->Next())
                Work.push_back({row.Description.AsString(), row.Date.AsString(), row.Total.AsCurrency().Raw(), t});
        }
        Deposits = tables[0]->RecordCount();
        TMemTable &settings = *dm.Table_Settings;
        Expense = settings.FieldByName(QStringLiteral("EXPENSE_ACCOUNT")).AsString();
        Customer = settings.FieldByName(QStringLiteral("CUSTOMER_NAME")).AsString();
        Vendor = settings.FieldByName(QStringLiteral("VENDOR_NAME")).AsString();
        Bank = g_bench->Window->Posting.Statement.Account.trimmed();
        Credits = dm.Table_Completed->FieldByName(QStringLiteral("CREDITS_TOTAL")).AsString();
        Debits = dm.Table_Completed->FieldByName(QStringLiteral("DEBITS_TOTAL")).AsString();
        Lines.resize(Work.size() + 2);
    }

    static QString Upper(const QString &desc)
    {
        bool lower = false;
        for (const QChar c : desc)
            lower |= c >= QLatin1Char('a') && c <= QLatin1Char('z');
        if (!lower)
            return desc;
        QString upper = desc;
        for (QChar &c : upper)
            if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                c = QChar(c.unicode() - 32);
        return upper;
    }
    // m/d/yyyy as MM/dd/yyyy; the text as it is when it reads otherwise.
    static QString MonthDayYear(const QString &date)
    {
        int part[3] = {0, 0, 0}, digits[3] = {0, 0, 0}, p = 0;
        for (const QChar c : date) {
            if (c == QLatin1Char('/') && p < 2)
                ++p;
            else if (c.isDigit() && digits[p] < 4)
                part[p] = part[p] * 10 + c.digitValue(), ++digits[p];
            else
                return date;
        }
        if (p != 2 || digits[2] != 4 || part[0] < 1 || part[0] > 12 || part[1] < 1 || part[1] > 31)
            return date;
        const auto d = [](int n) { return QChar(char16_t(u'0' + n % 10)); };
        const QChar text[10] = {d(part[0] / 10), d(part[0]), QLatin1Char('/'), d(part[1] / 10), d(part[1]),
                                QLatin1Char('/'), d(part[2] / 1000), d(part[2] / 100), d(part[2] / 10), d(part[2])};
        return QString(text, 10);
    }
    static QString Amount(qint64 raw)
    {
        qint64 cents = ((raw < 0 ? -raw : raw) + 50) / 100;
        char16_t text[24];
        int at = 24;
        text[--at] = char16_t(u'0' + cents % 10);
        text[--at] = char16_t(u'0' + cents / 10 % 10);
        text[--at] = u'.';
        cents /= 100;
        do {
            text[--at] = char16_t(u'0' + cents % 10);
            cents /= 10;
        } while (cents > 0);
        return QString(reinterpret_cast<const QChar *>(text + at), 24 - at);
    }

    void Fill(const TPlainRulePage &page, std::vector<TKeyPlace> &found)
    {
        Lines[0] = {Bank, QString(), QString(), Credits, jltDebit};
        Lines[size_t(Deposits) + 1] = {Bank, QString(), QString(), Debits, jltCredit};
        size_t line = 1;
        for (const TPlainWorkLine &w : Work) {
            if (line == size_t(Deposits) + 1)
                ++line;
            TPlainLine &out = Lines[line++];
            QString account = Expense, party;
            const bool matched = page.Answer(Upper(w.Desc), w.Table == 0 ? Customer : Vendor, account, party, found);
            out.Account = account;
            out.Entity = matched ? party : QString();
            out.Memo = w.Desc + QLatin1String(" (") + (w.Table == 1 ? MonthDayYear(w.Date) : w.Date) + QLatin1Char(')');
            out.Amount = Amount(w.Raw);
            out.Type = (w.Table == 1 || w.Raw < 0) ? jltDebit : jltCredit;
        }
    }
};

TPlainFill &PlainFill()
{
    static TPlainFill fill;
    return fill;
}

void BM_PlainFillFloor(benchmark::State &state)
{
    const TPlainRulePage &page = PlainPage();
    TPlainFill &fill = PlainFill();
    std::vector<TKeyPlace> found;
    for (auto _ : state)
        fill.Fill(page, found);
    benchmark::DoNotOptimize(fill.Lines.data());
    state.SetItemsProcessed(state.iterations() * qint64(fill.Work.size()));
}
BENCHMARK(BM_PlainFillFloor)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

// The whole fill's floor makes every journal line the program's fill makes: account, entity,
// memo, amount and side.
void BM_PlainFillAgrees(benchmark::State &state)
{
    TPlainFill &fill = PlainFill();
    std::vector<TKeyPlace> found;
    int differ = 0;
    for (auto _ : state) {
        FillQBDJournal(g_bench->Window->Posting);
        fill.Fill(PlainPage(), found);
        const TJELineBuffer &je = JournalBuffer();
        differ = je.JournalLineCount() == int(fill.Lines.size()) ? 0 : 1;
        for (int i = 0; differ == 0 && i < je.JournalLineCount(); ++i) {
            const TPlainLine &p = fill.Lines[size_t(i)];
            differ += je.JournalLineAccountName(i) != p.Account || je.JournalLineEntityName(i) != p.Entity
                      || je.JournalLineAmount(i) != p.Amount || je.JournalLineType(i) != p.Type
                      || (i > 0 && i != fill.Deposits + 1 && je.JournalLineMemo(i) != p.Memo);
        }
    }
    if (differ > 0)
        state.SkipWithError("the plain fill makes other journal lines than the program's");
    state.counters["lines_that_differ"] = differ;
}
BENCHMARK(BM_PlainFillAgrees)->Unit(benchmark::kMillisecond)->Iterations(1);

// The fill, the program's lookups, the plain fill and the plain lookups in turns, 21 rounds, so
// that the machine's state weighs on all alike: the medians of their processor time.
void PrintPairedRatio()
{
    std::vector<double> fill, lookups, plain, plainLookups;
    const TPlainRulePage &page = PlainPage();
    TPlainFill &plainFill = PlainFill();
    std::vector<TKeyPlace> found;
    int matched = 0;
    for (int round = 0; round < BenchSize(21, 1); ++round) {
        double start = ThreadCpuMs();
        matched += Lookups();
        lookups.push_back(ThreadCpuMs() - start);
        start = ThreadCpuMs();
        FillQBDJournal(g_bench->Window->Posting);
        fill.push_back(ThreadCpuMs() - start);
        start = ThreadCpuMs();
        plainFill.Fill(page, found);
        plain.push_back(ThreadCpuMs() - start);
        start = ThreadCpuMs();
        matched += PlainLookups(page, found);
        plainLookups.push_back(ThreadCpuMs() - start);
    }
    benchmark::DoNotOptimize(matched);
    const auto median = [](std::vector<double> &v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double f = median(fill), l = median(lookups), p = median(plain), pl = median(plainLookups);
    std::printf("in turns, medians of 21, processor time: fill %.2f ms, plain fill %.2f ms: %.2fx (goal: within 2x); "
                "lookups alone %.2f ms: %.2fx; plain lookups %.2f ms: %.2fx\n",
                f, p, f / p, l, f / l, pl, f / pl);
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
