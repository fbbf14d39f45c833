// The dataset on a rules-like table of 100,000 rows: append, sort on two index fields, 10,000
// locates, a filter; the peak memory of the process is reported as a counter (VmHWM, in MB), and
// the heap the filled table holds as table_MB (malloc statistics before and after filling it; the
// texts it was filled from are made beforehand and not counted).
//
// A posting log of 100,000 rows (a date-time, money, an account and a memo) filled as a server
// table's load fills it (TMemTableLoader, date-times by their instants): the load with the
// table's heap, a sort on the date-time, a filter on account and amount, and a walk reading every
// date-time the first time (each local date-time made then) and again (made already).
#include "platform/uMemTable.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <memory>
#include <random>

namespace {

constexpr int kRows = 100000;
constexpr int kClients = 200;
constexpr int kLocates = 10000;

double PeakMemoryMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QString text = QString::fromLatin1(f.readAll());
    const auto m = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(text);
    return m.hasMatch() ? m.captured(1).toDouble() / 1024.0 : 0;
}

QString Word(int i)
{
    // Keywords as statements carry them: mixed case, shared prefixes.
    static const char *stems[] = {"Amazon", "WALMART", "Shell Oil", "Starbucks", "comcast", "Uber Trip",
                                  "Home Depot", "COSTCO WHSE", "Netflix", "Delta Air"};
    return QStringLiteral("%1 %2").arg(QLatin1String(stems[i % 10])).arg(i * 7919 % 100003);
}

size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::unique_ptr<TMemTable> MakeTable()
{
    auto t = std::make_unique<TMemTable>();
    t->AddField("ID", ftInteger);
    t->AddField("CLIENT_ID", ftInteger);
    t->AddField("WORD", ftString, 80);
    t->AddField("ACCOUNT", ftString, 80);
    t->AddField("VENDOR_ACCOUNT", ftString, 80);
    t->AddField("CUSTOMER_ACCOUNT", ftString, 80);
    t->CreateDataSet();
    return t;
}

// The texts are made once, so the figures measure the dataset and not the text formatting.
struct TTexts
{
    std::vector<QString> Words, Accounts, Vendors, Customers;
    TTexts()
    {
        for (int i = 0; i < kRows; ++i) {
            Words.push_back(Word(i));
            Accounts.push_back(QStringLiteral("Expenses:Account %1").arg(i % 150));
            Vendors.push_back(QStringLiteral("Vendor %1").arg(i % 900));
            Customers.push_back(i % 3 == 0 ? QStringLiteral("Customer %1").arg(i % 500) : QString());
        }
    }
};

const TTexts &Texts()
{
    static const TTexts texts;
    return texts;
}

void Fill(TMemTable &t)
{
    const TTexts &texts = Texts();
    TField &id = t.FieldByName("ID");
    TField &client = t.FieldByName("CLIENT_ID");
    TField &word = t.FieldByName("WORD");
    TField &account = t.FieldByName("ACCOUNT");
    TField &vendor = t.FieldByName("VENDOR_ACCOUNT");
    TField &customer = t.FieldByName("CUSTOMER_ACCOUNT");
    for (int i = 0; i < kRows; ++i) {
        t.Append();
        id.SetAsInteger(i + 1);
        client.SetAsInteger(i % kClients);
        word.SetAsString(texts.Words[static_cast<size_t>(i)]);
        account.SetAsString(texts.Accounts[static_cast<size_t>(i)]);
        vendor.SetAsString(texts.Vendors[static_cast<size_t>(i)]);
        if (i % 3 == 0)
            customer.SetAsString(texts.Customers[static_cast<size_t>(i)]);
        t.Post();
    }
}

void BM_Append(benchmark::State &state)
{
    Texts();
    for (auto _ : state) {
        auto t = MakeTable();
        Fill(*t);
        benchmark::DoNotOptimize(t->RecordCount());
    }
    state.counters["rows"] = kRows;
    state.counters["peak_MB"] = PeakMemoryMb();
    malloc_trim(0);
    const size_t before = HeapInUse();
    auto t = MakeTable();
    Fill(*t);
    state.counters["table_MB"] = (static_cast<double>(HeapInUse()) - static_cast<double>(before)) / 1e6;
}

// Sorts the table on the fields again and again (the sort undone outside the time).
void SortRepeatedly(benchmark::State &state, TMemTable &t, const char *fields)
{
    for (auto _ : state) {
        t.SetIndexFieldNames(fields);
        benchmark::DoNotOptimize(t.RecNo());
        state.PauseTiming();
        t.SetIndexFieldNames("");
        state.ResumeTiming();
    }
}

// Filters the table again and again (the filter switched off outside the time).
void FilterRepeatedly(benchmark::State &state, TMemTable &t, const char *filter)
{
    for (auto _ : state) {
        t.SetFilter(filter);
        t.SetFiltered(true);
        benchmark::DoNotOptimize(t.RecordCount());
        state.PauseTiming();
        t.SetFiltered(false);
        state.ResumeTiming();
    }
}

void BM_SortTwoFields(benchmark::State &state)
{
    auto t = MakeTable();
    Fill(*t);
    SortRepeatedly(state, *t, "CLIENT_ID;WORD");
}

void BM_Locate10000(benchmark::State &state)
{
    auto t = MakeTable();
    Fill(*t);
    t->SetIndexFieldNames("CLIENT_ID;WORD");
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, kRows - 1);
    std::vector<int> keys(kLocates);
    for (int &k : keys)
        k = pick(rng);
    const TTexts &texts = Texts();
    const bool onIndex = state.range(0) == 1;
    for (auto _ : state) {
        int found = 0;
        for (int k : keys) {
            // On the index: client and keyword (binary search). Off it: the ID (a walk).
            const bool ok = onIndex
                                ? t->Locate("CLIENT_ID;WORD", QVariantList{k % kClients, texts.Words[static_cast<size_t>(k)]},
                                            loCaseInsensitive)
                                : t->Locate("ID", k + 1);
            found += ok ? 1 : 0;
            if (!onIndex && found >= 100)
                break;   // a walk is O(n): 100 are enough to show its cost
        }
        if (found == 0)
            state.SkipWithError("nothing found");
    }
    state.counters["locates"] = onIndex ? kLocates : 100;
}

void BM_Filter(benchmark::State &state)
{
    auto t = MakeTable();
    Fill(*t);
    t->SetIndexFieldNames("CLIENT_ID;WORD");
    FilterRepeatedly(state, *t, "CLIENT_ID = 5 and VENDOR_ACCOUNT <> 'Vendor 5'");
}

// The whole job at once: append, sort, 10,000 locates, a filter.
void BM_Whole(benchmark::State &state)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, kRows - 1);
    const TTexts &texts = Texts();
    for (auto _ : state) {
        auto t = MakeTable();
        Fill(*t);
        t->SetIndexFieldNames("CLIENT_ID;WORD");
        for (int i = 0; i < kLocates; ++i) {
            const int k = pick(rng);
            benchmark::DoNotOptimize(
                t->Locate("CLIENT_ID;WORD", QVariantList{k % kClients, texts.Words[static_cast<size_t>(k)]},
                          loCaseInsensitive));
        }
        t->SetFilter("CLIENT_ID = 5");
        t->SetFiltered(true);
        benchmark::DoNotOptimize(t->RecordCount());
    }
    state.counters["peak_MB"] = PeakMemoryMb();
}

// --- the posting log ----------------------------------------------------------------------------

struct TLogRow
{
    qint64 At;        // milliseconds since the epoch
    qint64 Amount;    // ten-thousandths
    QString Account;
    QString Note;
};

const std::vector<TLogRow> &LogRows()
{
    static const std::vector<TLogRow> rows = [] {
        const char *accounts[] = {"Checking", "Savings", "Business Visa", "Payroll Checking", "Amex Gold",
                                  "Line of Credit", "Petty Cash"};
        const qint64 start = QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch();
        std::vector<TLogRow> out;
        out.reserve(kRows);
        for (int i = 1; i <= kRows; ++i) {
            const int lines = i % 180 + 3;
            out.push_back({start + qint64(i) * 311113, qint64(i * 37 % 250000) * 10000 + i % 100 * 100,
                           QString::fromLatin1(accounts[i % 7]),
                           QStringLiteral("Posted %1 lines of statement %2 to QuickBooks; %3 matched by rules, %4 by "
                                          "hand.\r\nBatch %5")
                               .arg(lines)
                               .arg(i * 31 % 99991)
                               .arg(lines * 2 / 3)
                               .arg(lines - lines * 2 / 3)
                               .arg(i)});
        }
        return out;
    }();
    return rows;
}

std::unique_ptr<TMemTable> MakeLog()
{
    auto t = std::make_unique<TMemTable>();
    t->AddField("ID", ftInteger);
    t->AddField("DATETIME", ftDateTime);
    t->AddField("ACCOUNT", ftString, 80);
    t->AddField("AMOUNT", ftBCD);
    t->AddField("NOTE", ftMemo);
    t->CreateDataSet();
    const std::vector<TLogRow> &rows = LogRows();
    TMemTableLoader loader(*t, TMemTableLoader::TMode::Replace);
    loader.ReserveRows(kRows);
    for (size_t i = 0; i < rows.size(); ++i) {
        loader.BeginRow();
        loader.SetInteger(0, static_cast<qint64>(i + 1));
        loader.SetInstant(1, rows[i].At);
        loader.SetText(2, rows[i].Account);
        loader.SetCurrency(3, Currency::FromRaw(rows[i].Amount));
        loader.SetText(4, rows[i].Note);
        loader.EndRow();
    }
    loader.Commit();
    return t;
}

void BM_LogLoad(benchmark::State &state)
{
    LogRows();
    for (auto _ : state) {
        auto t = MakeLog();
        benchmark::DoNotOptimize(t->RecordCount());
    }
    malloc_trim(0);
    const size_t before = HeapInUse();
    auto t = MakeLog();
    state.counters["table_MB"] = (static_cast<double>(HeapInUse()) - static_cast<double>(before)) / 1e6;
}

void BM_LogSortByDate(benchmark::State &state)
{
    auto t = MakeLog();
    SortRepeatedly(state, *t, "DATETIME:D");
}

void BM_LogFilter(benchmark::State &state)
{
    auto t = MakeLog();
    FilterRepeatedly(state, *t, "ACCOUNT = 'Checking' and AMOUNT > 1000");
}

// /0: every date-time read for the first time after the load; /1: read again.
void BM_LogDateWalk(benchmark::State &state)
{
    const bool again = state.range(0) == 1;
    std::unique_ptr<TMemTable> t = MakeLog();
    const auto walk = [&] {
        qint64 sum = 0;
        TField &at = t->FieldByName("DATETIME");
        for (t->First(); !t->Eof(); t->Next())
            sum += at.AsDateTime().date().day();
        return sum;
    };
    if (again)
        walk();
    for (auto _ : state) {
        if (!again) {
            state.PauseTiming();
            t = MakeLog();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(walk());
    }
}

} // namespace

BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortTwoFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Locate10000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Whole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogSortByDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogDateWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
