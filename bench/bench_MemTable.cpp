// The dataset on a rules-like table of 100,000 rows: append, sort on two index fields, 10,000
// locates, a filter; the peak memory of the process is reported as a counter (VmHWM, in MB), and
// the heap the filled table holds as table_MB (malloc statistics before and after filling it; the
// texts it was filled from are made beforehand and not counted).
//
// A posting log of 100,000 rows (a date-time, money, an account and a memo) filled as a server
// table's load fills it (TMemTableLoader, date-times by their instants): the load with the
// table's heap, a sort on the date-time, a filter on account and amount, and a walk reading every
// date-time the first time (each local date-time made then) and again (made already).
//
// Each figure has its floor beside it (BM_Plain...), written here without the table's code: the same
// rows in a plain vector of structs holding the texts they were given; the sort an index vector
// sorted by std::sort with the table's order (the client, then the keyword without regard to case,
// each keyword case-folded once, and then with it); a locate a binary search of that index (off it, a walk comparing the ID); the filter the
// client's rows found by a binary search of that index and each tested (the log's filter a pass
// testing each row), texts compared with regard to case as the table's filter compares them; the
// date-times made with QDateTime from the instants. BM_PlainFloorsAgree
// checks that each floor finds, keeps and counts what the table does.
#include "platform/uMemTable.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <string_view>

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

// Filters the table again and again, the filter switched off again in the time: a pause of the
// timing costs about 1 µs of the benchmark's own clock reads, more than switching it off.
void FilterRepeatedly(benchmark::State &state, TMemTable &t, const char *filter)
{
    for (auto _ : state) {
        t.SetFilter(filter);
        t.SetFiltered(true);
        benchmark::DoNotOptimize(t.RecordCount());
        t.SetFiltered(false);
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

// --- the floors: a plain vector of structs -------------------------------------------------------------

struct TPlainRule
{
    qint64 Id = 0;
    qint64 Client = 0;
    QString Word, Account, Vendor, Customer;
};

// The rows as a plain program keeps them: each row's texts are the ones it was given (shared, not
// copied: a vector of structs need not copy them).
std::vector<TPlainRule> PlainFill()
{
    const TTexts &texts = Texts();
    std::vector<TPlainRule> rows;
    for (int i = 0; i < kRows; ++i) {
        const size_t k = static_cast<size_t>(i);
        rows.push_back({i + 1, i % kClients, texts.Words[k], texts.Accounts[k], texts.Vendors[k],
                        i % 3 == 0 ? texts.Customers[k] : QString()});
    }
    return rows;
}

// The rows in the table's order: the client, then the keyword without regard to case (each keyword
// case-folded once into one block) and then with it.
struct TPlainIndex
{
    std::vector<int> Order;
    std::u16string FoldedText;                     // every row's folded keyword, one after another
    std::vector<std::pair<size_t, size_t>> Folded;   // by row: where its folded keyword is, its length
    std::u16string_view FoldedOf(size_t row) const
    {
        return std::u16string_view(FoldedText).substr(Folded[row].first, Folded[row].second);
    }
};

void AppendFolded(std::u16string &to, const QString &text)
{
    for (const QChar c : text)
        to.push_back(c.unicode() < 128 ? char16_t(c.unicode() >= 'A' && c.unicode() <= 'Z' ? c.unicode() + 32 : c.unicode())
                                       : char16_t(c.toCaseFolded().unicode()));
}

int PlainCompare(std::u16string_view a, std::u16string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::u16string_view View(const QString &text)
{
    return std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
}

TPlainIndex PlainSort(const std::vector<TPlainRule> &rows)
{
    TPlainIndex index;
    index.Folded.reserve(rows.size());
    for (const TPlainRule &row : rows) {
        const size_t at = index.FoldedText.size();
        AppendFolded(index.FoldedText, row.Word);
        index.Folded.emplace_back(at, index.FoldedText.size() - at);
    }
    // The keys side by side, so that the sort compares them without reaching into the rows.
    struct TKey
    {
        qint64 Client;
        std::u16string_view Folded, Word;
        int Row;
    };
    std::vector<TKey> keys;
    keys.reserve(rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        keys.push_back({rows[r].Client, index.FoldedOf(r), View(rows[r].Word), int(r)});
    // Stable: rows of equal keys keep the order they were added in.
    std::stable_sort(keys.begin(), keys.end(), [](const TKey &x, const TKey &y) {
        if (x.Client != y.Client)
            return x.Client < y.Client;
        const int c = PlainCompare(x.Folded, y.Folded);
        return c != 0 ? c < 0 : PlainCompare(x.Word, y.Word) < 0;
    });
    index.Order.reserve(rows.size());
    for (const TKey &key : keys)
        index.Order.push_back(key.Row);
    return index;
}

// The first row of the order with the client and the word (any case), or -1.
int PlainLocate(const std::vector<TPlainRule> &rows, const TPlainIndex &index, qint64 client, const QString &word)
{
    std::u16string folded;
    AppendFolded(folded, word);
    const auto at = std::lower_bound(index.Order.begin(), index.Order.end(), 0, [&](int r, int) {
        const TPlainRule &x = rows[static_cast<size_t>(r)];
        return x.Client != client ? x.Client < client : PlainCompare(index.FoldedOf(size_t(r)), folded) < 0;
    });
    if (at == index.Order.end())
        return -1;
    return rows[static_cast<size_t>(*at)].Client == client && index.FoldedOf(size_t(*at)) == folded ? *at : -1;
}

int PlainLocateId(const std::vector<TPlainRule> &rows, const TPlainIndex &index, qint64 id)
{
    for (int r : index.Order)
        if (rows[static_cast<size_t>(r)].Id == id)
            return r;
    return -1;
}

// The client's rows found by a binary search of the order (the client leads its keys, as it leads
// the table's index, which the table's filter uses the same way), then each of them tested; the
// texts compared with regard to case, as a filter without options compares them.
std::vector<int> PlainFilter(const std::vector<TPlainRule> &rows, const TPlainIndex &index)
{
    constexpr qint64 client = 5;
    const QString vendor = QStringLiteral("Vendor 5");
    const auto clientOf = [&rows](int r) { return rows[static_cast<size_t>(r)].Client; };
    const auto first = std::lower_bound(index.Order.begin(), index.Order.end(), client,
                                        [&](int r, qint64 c) { return clientOf(r) < c; });
    const auto last = std::upper_bound(first, index.Order.end(), client,
                                       [&](qint64 c, int r) { return c < clientOf(r); });
    std::vector<int> shown;
    for (auto at = first; at != last; ++at) {
        const TPlainRule &x = rows[static_cast<size_t>(*at)];
        if (x.Vendor != vendor)
            shown.push_back(*at);
    }
    return shown;
}

std::vector<int> LocateKeys(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, kRows - 1);
    std::vector<int> keys(kLocates);
    for (int &k : keys)
        k = pick(rng);
    return keys;
}

void BM_PlainAppend(benchmark::State &state)
{
    Texts();
    for (auto _ : state) {
        std::vector<TPlainRule> rows = PlainFill();
        benchmark::DoNotOptimize(rows.size());
    }
    state.counters["rows"] = kRows;
    malloc_trim(0);
    const size_t before = HeapInUse();
    const std::vector<TPlainRule> rows = PlainFill();
    state.counters["table_MB"] = (static_cast<double>(HeapInUse()) - static_cast<double>(before)) / 1e6;
}

void BM_PlainSortTwoFields(benchmark::State &state)
{
    const std::vector<TPlainRule> rows = PlainFill();
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainSort(rows));
}

void BM_PlainLocate10000(benchmark::State &state)
{
    const std::vector<TPlainRule> rows = PlainFill();
    const TPlainIndex order = PlainSort(rows);
    const std::vector<int> keys = LocateKeys(7);
    const TTexts &texts = Texts();
    const bool onIndex = state.range(0) == 1;
    for (auto _ : state) {
        int found = 0;
        for (int k : keys) {
            const int at = onIndex ? PlainLocate(rows, order, k % kClients, texts.Words[static_cast<size_t>(k)])
                                   : PlainLocateId(rows, order, k + 1);
            found += at >= 0 ? 1 : 0;
            if (!onIndex && found >= 100)
                break;
        }
        if (found == 0)
            state.SkipWithError("nothing found");
    }
    state.counters["locates"] = onIndex ? kLocates : 100;
}

void BM_PlainFilter(benchmark::State &state)
{
    const std::vector<TPlainRule> rows = PlainFill();
    const TPlainIndex order = PlainSort(rows);
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainFilter(rows, order));
}

struct TPlainLogRow
{
    qint64 Id = 0;
    qint64 At = 0;
    QString Account;
    Currency Amount;
    QString Note;
};

std::vector<TPlainLogRow> PlainLog()
{
    const std::vector<TLogRow> &source = LogRows();
    std::vector<TPlainLogRow> rows;
    rows.reserve(source.size());
    for (size_t i = 0; i < source.size(); ++i)
        rows.push_back({qint64(i + 1), source[i].At, source[i].Account, Currency::FromRaw(source[i].Amount), source[i].Note});
    return rows;
}

std::vector<int> PlainLogSortByDate(const std::vector<TPlainLogRow> &rows)
{
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&rows](int a, int b) { return rows[static_cast<size_t>(a)].At > rows[static_cast<size_t>(b)].At; });
    return order;
}

// Every row tested (the log has no index), the account compared with regard to case as above.
std::vector<int> PlainLogFilter(const std::vector<TPlainLogRow> &rows)
{
    const QString account = QStringLiteral("Checking");
    const Currency least = Currency::FromUnits(1000);
    std::vector<int> shown;
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].Account == account && rows[r].Amount > least)
            shown.push_back(int(r));
    return shown;
}

// Every instant made a local date-time, its day summed.
qint64 PlainFirstDateWalk(const std::vector<TPlainLogRow> &rows)
{
    qint64 sum = 0;
    for (const TPlainLogRow &row : rows)
        sum += QDateTime::fromMSecsSinceEpoch(row.At).date().day();
    return sum;
}

// The local date-times made once, kept for the walks that read them again.
std::vector<QDateTime> PlainMadeDates(const std::vector<TPlainLogRow> &rows)
{
    std::vector<QDateTime> made;
    made.reserve(rows.size());
    for (const TPlainLogRow &row : rows)
        made.push_back(QDateTime::fromMSecsSinceEpoch(row.At));
    return made;
}

qint64 PlainSecondDateWalk(const std::vector<QDateTime> &made)
{
    qint64 sum = 0;
    for (const QDateTime &at : made)
        sum += at.date().day();
    return sum;
}

void BM_PlainLogLoad(benchmark::State &state)
{
    LogRows();
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainLog());
    malloc_trim(0);
    const size_t before = HeapInUse();
    const std::vector<TPlainLogRow> rows = PlainLog();
    state.counters["table_MB"] = (static_cast<double>(HeapInUse()) - static_cast<double>(before)) / 1e6;
}

void BM_PlainLogSortByDate(benchmark::State &state)
{
    const std::vector<TPlainLogRow> rows = PlainLog();
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainLogSortByDate(rows));
}

void BM_PlainLogFilter(benchmark::State &state)
{
    const std::vector<TPlainLogRow> rows = PlainLog();
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainLogFilter(rows));
}

// /0: every date-time made from its instant; /1: read again from those made.
void BM_PlainLogDateWalk(benchmark::State &state)
{
    const std::vector<TPlainLogRow> rows = PlainLog();
    const std::vector<QDateTime> made = PlainMadeDates(rows);
    const bool again = state.range(0) == 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(again ? PlainSecondDateWalk(made) : PlainFirstDateWalk(rows));
}

// Each floor finds, keeps and counts what the table does: the rows in the same order, the same rows
// located, the same rows filtered, the same days walked.
void BM_PlainFloorsAgree(benchmark::State &state)
{
    bool same = true;
    for (auto _ : state) {
        auto t = MakeTable();
        Fill(*t);
        t->SetIndexFieldNames("CLIENT_ID;WORD");
        const std::vector<TPlainRule> rows = PlainFill();
        const TPlainIndex order = PlainSort(rows);
        TField &id = t->FieldByName("ID");
        size_t at = 0;
        for (t->First(); same && !t->Eof(); t->Next(), ++at)
            same = at < order.Order.size() && id.AsLargeInt() == rows[static_cast<size_t>(order.Order[at])].Id;
        same = same && at == order.Order.size();
        const TTexts &texts = Texts();
        for (int k : LocateKeys(7)) {
            const int plain = PlainLocate(rows, order, k % kClients, texts.Words[static_cast<size_t>(k)]);
            const bool found =
                t->Locate("CLIENT_ID;WORD", QVariantList{k % kClients, texts.Words[static_cast<size_t>(k)]}, loCaseInsensitive);
            same = same && found == (plain >= 0) && (!found || id.AsLargeInt() == rows[static_cast<size_t>(plain)].Id);
        }
        for (int k : LocateKeys(9)) {
            if (k % 1000 != 0)
                continue;
            const int plain = PlainLocateId(rows, order, k + 1);
            same = same && t->Locate("ID", k + 1) && plain >= 0 && id.AsLargeInt() == rows[static_cast<size_t>(plain)].Id;
        }
        const std::vector<int> shown = PlainFilter(rows, order);
        t->SetFilter("CLIENT_ID = 5 and VENDOR_ACCOUNT <> 'Vendor 5'");
        t->SetFiltered(true);
        same = same && t->RecordCount() == int(shown.size());
        at = 0;
        for (t->First(); same && !t->Eof(); t->Next(), ++at)
            same = at < shown.size() && id.AsLargeInt() == rows[static_cast<size_t>(shown[at])].Id;

        auto log = MakeLog();
        const std::vector<TPlainLogRow> plainLog = PlainLog();
        TField &logId = log->FieldByName("ID");
        TField &note = log->FieldByName("NOTE");
        TField &amount = log->FieldByName("AMOUNT");
        log->SetIndexFieldNames("DATETIME:D");
        const std::vector<int> byDate = PlainLogSortByDate(plainLog);
        at = 0;
        for (log->First(); same && !log->Eof(); log->Next(), ++at) {
            const TPlainLogRow &row = plainLog[static_cast<size_t>(byDate[at])];
            same = logId.AsLargeInt() == row.Id && note.AsString() == row.Note && amount.AsCurrency() == row.Amount;
        }
        log->SetIndexFieldNames("");
        log->SetFilter("ACCOUNT = 'Checking' and AMOUNT > 1000");
        log->SetFiltered(true);
        same = same && log->RecordCount() == int(PlainLogFilter(plainLog).size());
        log->SetFiltered(false);
        const qint64 plainDays = PlainFirstDateWalk(plainLog);
        const std::vector<QDateTime> made = PlainMadeDates(plainLog);
        qint64 days = 0;
        TField &when = log->FieldByName("DATETIME");
        for (log->First(); !log->Eof(); log->Next())
            days += when.AsDateTime().date().day();
        same = same && days == plainDays && PlainSecondDateWalk(made) == plainDays;
    }
    if (!same)
        state.SkipWithError("a floor does not give what the table gives");
    state.counters["agree"] = same ? 1 : 0;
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
BENCHMARK(BM_PlainAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSortTwoFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLocate10000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLogLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLogSortByDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLogFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLogDateWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFloorsAgree)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
