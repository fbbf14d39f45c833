// The native dashboard over a large firm: reading 50,000 statements from the tasks table (the
// data module's own, with its field types), then applying a filter with its tiles, charts and the
// "Statements" report, as each click on a period, drop-down or view does.
//
// Each figure has its floor beside it, the same work by the plainest means, written here without the
// dashboard's code: the rows read with their fields found once and each value read as its type, the
// tiles, bars and report lines made in plain loops with hand-made number and date texts. The
// ...Agrees cases check that each floor gives what the program gives.

#include "GuiBenchMain.h"

#include "dashboards/uInsightsData.h"

#include "data/uData.h"
#include "bridge/uBridgeTable.h"

#include "platform/uMemTable.h"

#include <QDate>
#include <QHash>
#include <QSet>

#include <benchmark/benchmark.h>

namespace {

// Firm() fills one tasks table, and all the benchmarks draw on it. The program's path runs from
// ReadStatements through FilterStatements to the tiles, charts and BuildReport; the floor's path
// runs from PlainRead to PlainFilterChange or PlainByClient, over the same TStmt records. Reading
// has its own cases, and the filter and report cases read before their timed loops.
// BM_PlainFloorsAgree walks both paths and compares the results, so a rule changed in the program,
// such as a sort order or a text format, has to be changed in the Plain functions too.
constexpr int kStatements = 50000;

struct TFirm
{
    TFirm()
    {
        data = std::make_unique<TDataModule1>();
        data->Table_Completed->SetResource(QString());
        data->Table_Completed->OpenForAppend();
        QString json = QStringLiteral("[");
        for (int i = 0; i < kStatements; ++i) {
            if (i > 0)
                json += QLatin1Char(',');
            // The days run from 1 January 2024 to 26 September 2026, 50 statements on each. That
            // is 33 months, so the month chart has to cut down to its latest 12.
            const QDate day = QDate(2024, 1, 1).addDays(i % 1000);
            // Chained arg() calls fill the lowest marker left, and a repeated one (%3, %5) is
            // filled in both places at once. The id's third part names the user: i = 25 gives
            // workstation 1 and user U1.
            json += QStringLiteral(R"({"ID":%1,"FILE_CONVERTED":"%2T10:00:00","CLIENT_ID":%3,"CLIENT_ID_NAME":"Client %3",)"
                                   R"("ACCOUNT_NAME":"Account %4","WORKSTATION":%5,"TRANSACTIONS":%6,"UNIQUE_ID":"a--b--U%5--x",)"
                                   R"("CREDITS_TOTAL":1234.56,"DEBITS_TOTAL":-987.65,"CSV":%7,"CREDITCARD":%8,"VERSION":%9})")
                        .arg(i + 1)
                        .arg(day.toString(Qt::ISODate))
                        .arg(i % 400)
                        .arg(i % 900)
                        .arg(i % 12)
                        .arg(20 + i % 80)
                        .arg(i % 3 == 0 ? 1 : 0)
                        .arg(i % 4 == 0 ? 1 : 0)
                        .arg(i % 5 == 0 ? 2 : 1);
        }
        json += QLatin1Char(']');
        data->Table_Completed->LoadFromJson(json);
    }
    std::unique_ptr<TDataModule1> data;
};

TFirm &Firm()
{
    static TFirm firm;
    return firm;
}

void BM_ReadStatements(benchmark::State &state)
{
    TFirm &firm = Firm();
    for (auto _ : state) {
        // The empty second argument supplies no users, so the names come from the statement ids,
        // as in PlainStatement.
        QList<TStmt> all = ReadStatements(*firm.data->Table_Completed, {});
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_ReadStatements)->Unit(benchmark::kMillisecond);

void BM_ApplyFilterTilesChartsAndStatements(benchmark::State &state)
{
    const QList<TStmt> all = ReadStatements(*Firm().data->Table_Completed, {});
    TInsightsFilter filter;
    // All time lets every row through, so the tiles, charts and report work at full size.
    filter.Period = ipAllTime;
    for (auto _ : state) {
        // A fixed date instead of the current one keeps the work the same on whatever day this
        // runs.
        const QList<TStmt> rows = FilterStatements(all, filter, QDate(2026, 10, 15));
        benchmark::DoNotOptimize(InsightsTiles(rows));
        benchmark::DoNotOptimize(MonthBars(rows));
        benchmark::DoNotOptimize(TopClients(rows));
        benchmark::DoNotOptimize(BuildReport(ivStatements, rows));
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_ApplyFilterTilesChartsAndStatements)->Unit(benchmark::kMillisecond);

void BM_ByClientView(benchmark::State &state)
{
    const QList<TStmt> all = ReadStatements(*Firm().data->Table_Completed, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildReport(ivByClient, all));
    state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_ByClientView)->Unit(benchmark::kMillisecond);

// --- the floors ---------------------------------------------------------------------------------------

// A statement read from the tasks table by the plainest means: each field found once, each value read
// as its column's type (the program reads each value through its text).
struct TPlainFields
{
    // The fields are looked up once per read. They answer for the table's current record, so one
    // set serves the whole walk in PlainRead.
    explicit TPlainFields(TMemTable &t)
        : Sent(t.FindField("PARTNER_RECEIVED_FILE")), Converted(t.FindField("FILE_CONVERTED")),
          Received(t.FindField("FILE_RECEIVED")), ClientId(t.FieldByName("CLIENT_ID")), Client(t.FieldByName("CLIENT_ID_NAME")),
          Account(t.FieldByName("ACCOUNT_NAME")), Workstation(t.FieldByName("WORKSTATION")), Uid(t.FieldByName("UNIQUE_ID")),
          Transactions(t.FieldByName("TRANSACTIONS")), Entries(t.FieldByName("ENTRIES_FOUND")),
          Credits(t.FieldByName("CREDITS_TOTAL")), Debits(t.FieldByName("DEBITS_TOTAL")), Csv(t.FieldByName("CSV")),
          Card(t.FieldByName("CREDITCARD")), Version(t.FieldByName("VERSION"))
    {
    }
    // Pointers, because FindField may find nothing; PlainStatement checks them before use. The
    // columns below are references and have to exist.
    TField *Sent, *Converted, *Received;
    TField &ClientId, &Client, &Account, &Workstation, &Uid, &Transactions, &Entries, &Credits, &Debits, &Csv, &Card, &Version;
};

qint64 PlainInt(const TField &f)
{
    return f.IsNull() ? 0 : f.AsLargeInt();
}

TStmt PlainStatement(const TPlainFields &f)
{
    TStmt s;
    // The first usable date wins, in the order sent, converted, received. The test rows give just
    // FILE_CONVERTED, so the second is taken.
    for (TField *at : {f.Sent, f.Converted, f.Received}) {
        if (!at || at->IsNull())
            continue;
        const QDateTime when = at->AsDateTime();
        // 30 December 1899 is day zero of a Delphi date, so a stored zero counts as no date.
        if (when.isValid() && when.date() > QDate(1899, 12, 30)) {
            s.When = when.toLocalTime();
            break;
        }
    }
    s.ClientID = PlainInt(f.ClientId);
    s.Client = f.Client.IsNull() ? QString() : f.Client.AsString().trimmed();
    if (s.Client.isEmpty())
        s.Client = QStringLiteral("Client #") + QString::number(s.ClientID);
    s.Account = f.Account.IsNull() ? QString() : f.Account.AsString().trimmed();
    if (s.Account.isEmpty())
        s.Account = QStringLiteral("(no account name)");
    s.Workstation = int(PlainInt(f.Workstation));
    // No users table: the user is the third part of the statement's id.
    const QString uid = f.Uid.IsNull() ? QString() : f.Uid.AsString().trimmed();
    // For "a--b--U5--x" the separators stand at 1, 4 and 8, so the user is the 2 characters from
    // 6: "U5". Without a third separator the length of -1 takes the rest; with fewer than two the
    // workstation number stands in.
    const qsizetype first = uid.indexOf(QLatin1String("--"));
    const qsizetype second = first < 0 ? -1 : uid.indexOf(QLatin1String("--"), first + 2);
    if (second >= 0) {
        const qsizetype third = uid.indexOf(QLatin1String("--"), second + 2);
        s.User = uid.mid(second + 2, third < 0 ? -1 : third - second - 2);
    } else {
        s.User = QStringLiteral("WS ") + QString::number(s.Workstation);
    }
    s.TxCount = int(PlainInt(f.Transactions));
    // A transaction count of zero or null falls back to the number of entries found.
    if (s.TxCount == 0)
        s.TxCount = int(PlainInt(f.Entries));
    s.Credits = f.Credits.IsNull() ? Currency() : f.Credits.AsCurrency();
    s.Debits = f.Debits.IsNull() ? Currency() : f.Debits.AsCurrency();
    // Both 1 and -1 count as true here, while the card flag takes any value but zero.
    s.IsCSV = PlainInt(f.Csv) == 1 || PlainInt(f.Csv) == -1;
    s.IsCC = PlainInt(f.Card) != 0;
    s.IsAdvanced = PlainInt(f.Version) > 1;
    return s;
}

QList<TStmt> PlainRead(TMemTable &tasks)
{
    QList<TStmt> all;
    all.reserve(tasks.RecordCount());
    const TPlainFields fields(tasks);
    for (tasks.First(); !tasks.Eof(); tasks.Next())
        all.append(PlainStatement(fields));
    // Undated statements come first, then the oldest. The sort must be stable: 50 rows share each
    // time, and SameStatements compares by position, so ties have to keep the table's order.
    std::stable_sort(all.begin(), all.end(), [](const TStmt &a, const TStmt &b) {
        if (a.When.isValid() != b.When.isValid())
            return !a.When.isValid();
        return a.When < b.When;
    });
    return all;
}

// "#,##0" by hand.
QString PlainCount(qint64 n)
{
    // The longest number needs 19 digits, 6 commas and a sign, 26 characters in all.
    char digits[32];
    char *end = digits + sizeof digits;
    char *p = end;
    quint64 m = n < 0 ? quint64(-n) : quint64(n);
    int run = 0;
    // Digits are written backwards from the end of the buffer, with a comma once three have gone
    // by: 1234567 becomes "1,234,567". The do loop runs at least once, so 0 gives "0".
    do {
        if (run == 3) {
            *--p = ',';
            run = 0;
        }
        *--p = char('0' + m % 10);
        m /= 10;
        ++run;
    } while (m != 0);
    if (n < 0)
        *--p = '-';
    return QString::fromLatin1(p, end - p);
}

// "-$#,##0.00" by hand, the cents rounded half away from zero.
QString PlainMoney(Currency value)
{
    // Raw() counts ten-thousandths. 1234.56 is 12345600; adding 50 and dividing by 100 gives
    // 123456 cents, "$1,234.56". Rounding the magnitude makes halves go away from zero.
    const qint64 raw = value.Raw();
    const quint64 cents = ((raw < 0 ? quint64(-raw) : quint64(raw)) + 50) / 100;
    QString text;
    // An amount that rounds to nothing loses its sign: a raw -49 gives "$0.00".
    if (raw < 0 && cents != 0)
        text += QLatin1Char('-');
    text += QLatin1Char('$');
    text += PlainCount(qint64(cents / 100));
    const char rest[3] = {char('0' + cents % 100 / 10), char('0' + cents % 10), 0};
    text += QLatin1Char('.');
    text += QLatin1String(rest);
    return text;
}

// "MM/dd/yyyy" by hand.
QString PlainDate(const QDateTime &when)
{
    if (!when.isValid())
        return {};
    int y = 0, m = 0, d = 0;
    when.date().getDate(&y, &m, &d);
    const char text[11] = {char('0' + m / 10), char('0' + m % 10), '/', char('0' + d / 10), char('0' + d % 10), '/',
                           char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10), 0};
    return QString::fromLatin1(text, 10);
}

bool PlainNameLess(const QString &a, const QString &b)
{
    // Case decides only between names that are otherwise equal, so names differing in case alone
    // still have a fixed order.
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

const QString kPlainIndent = QStringLiteral("   ");

// The tiles, both charts and the "Statements" report of all the statements (the period "all time"
// takes every row), each in a plain pass.
struct TPlainDashboard
{
    // Statements, transactions, clients, users, average: BM_PlainFloorsAgree compares them in this
    // order.
    QStringList Tiles;
    QList<QPair<int, int>> Months;      // month number, count: the 12 latest
    QList<QPair<qint64, int>> Clients;  // client, count: the 6 largest
    QList<QStringList> Lines;
};

TPlainDashboard PlainFilterChange(const QList<TStmt> &all)
{
    TPlainDashboard out;
    const QList<TStmt> rows = all;   // the filter of "all time" passes every row
    qint64 transactions = 0;
    QSet<qint64> clients;
    QSet<QString> users;
    QHash<int, int> months;
    // Maps a client to its place in clientCounts, which stays in the order the clients first
    // appear.
    QHash<qint64, qsizetype> clientAt;
    QList<QPair<qint64, int>> clientCounts;
    for (const TStmt &s : rows) {
        transactions += s.TxCount;
        clients.insert(s.ClientID);
        // Users are counted without regard to case, and blank names are left out.
        if (!s.User.trimmed().isEmpty())
            users.insert(s.User.toUpper());
        if (s.When.isValid()) {
            const QDate day = s.When.date();
            // Months are numbered from year 0, so they sort as plain integers across years:
            // September 2026 is 2026 * 12 + 8 = 24320, and dividing by 12 gives the year and month
            // back.
            ++months[day.year() * 12 + day.month() - 1];
        }
        const auto it = clientAt.constFind(s.ClientID);
        if (it == clientAt.cend()) {
            clientAt.insert(s.ClientID, clientCounts.size());
            clientCounts.append({s.ClientID, 1});
        } else {
            ++clientCounts[*it].second;
        }
    }
    const qint64 n = rows.size();
    // The average is rounded to the nearest whole number in integers, halves upwards: 7
    // transactions over 2 statements give (14 + 2) / 4 = 4. No statements gives a dash, which also
    // avoids dividing by zero.
    out.Tiles = {PlainCount(n), PlainCount(transactions), PlainCount(clients.size()), PlainCount(users.size()),
                 n == 0 ? QStringLiteral("-") : PlainCount((2 * transactions + n) / (2 * n))};
    for (auto it = months.cbegin(); it != months.cend(); ++it)
        out.Months.append({it.key(), it.value()});
    // QHash iterates in no fixed order, so the months are sorted before the latest 12 are cut from
    // the end.
    std::sort(out.Months.begin(), out.Months.end());
    if (out.Months.size() > 12)
        out.Months = out.Months.mid(out.Months.size() - 12);
    // Ties must keep the order of first appearance. In the test data each of the 400 clients has
    // 125 statements, so that order alone picks the six.
    std::stable_sort(clientCounts.begin(), clientCounts.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    out.Clients = clientCounts.mid(0, 6);
    out.Lines.reserve(rows.size());
    for (const TStmt &s : rows) {
        // An advanced statement shows as PDF even when its CSV flag is set.
        QString type = (!s.IsCSV || s.IsAdvanced) ? QStringLiteral("PDF") : QStringLiteral("CSV");
        if (s.IsCC)
            type += QStringLiteral(" · card");
        out.Lines.append({kPlainIndent + PlainDate(s.When), s.Client, s.Account, s.User, type,
                          s.IsAdvanced ? QStringLiteral("Advanced") : QStringLiteral("Standard"), PlainCount(s.TxCount),
                          PlainMoney(s.Credits), PlainMoney(s.Debits)});
    }
    return out;
}

// The "By client" lines: a group per client name, in name order.
QList<QStringList> PlainByClient(const QList<TStmt> &rows)
{
    struct TPlainGroup
    {
        QString Name;
        int Statements = 0;
        qint64 Transactions = 0;
        QDateTime Last;
    };
    QHash<QString, qsizetype> at;
    QList<TPlainGroup> groups;
    for (const TStmt &s : rows) {
        auto it = at.constFind(s.Client);
        // The index is stored before the append, while size() is still the place the new group
        // will take.
        if (it == at.cend())
            it = at.insert(s.Client, groups.size()), groups.append({s.Client, 0, 0, {}});
        TPlainGroup &g = groups[*it];
        ++g.Statements;
        g.Transactions += s.TxCount;
        // Undated statements do not count here; a group with no dated one keeps an invalid Last,
        // which PlainDate turns into an empty text.
        if (s.When.isValid() && (!g.Last.isValid() || s.When > g.Last))
            g.Last = s.When;
    }
    // The names are distinct, and PlainNameLess orders any two different names, so an unstable
    // sort gives one fixed result.
    std::sort(groups.begin(), groups.end(), [](const TPlainGroup &a, const TPlainGroup &b) { return PlainNameLess(a.Name, b.Name); });
    QList<QStringList> lines;
    lines.reserve(groups.size());
    for (const TPlainGroup &g : groups)
        lines.append({kPlainIndent + g.Name, PlainCount(g.Statements), PlainCount(g.Transactions), PlainDate(g.Last)});
    return lines;
}

void BM_PlainReadFloor(benchmark::State &state)
{
    TFirm &firm = Firm();
    for (auto _ : state) {
        QList<TStmt> all = PlainRead(*firm.data->Table_Completed);
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_PlainReadFloor)->Unit(benchmark::kMillisecond);

void BM_PlainFilterChangeFloor(benchmark::State &state)
{
    // Read before the loop, so this floor covers the same work as
    // BM_ApplyFilterTilesChartsAndStatements.
    const QList<TStmt> all = PlainRead(*Firm().data->Table_Completed);
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainFilterChange(all));
    state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_PlainFilterChangeFloor)->Unit(benchmark::kMillisecond);

void BM_PlainByClientFloor(benchmark::State &state)
{
    const QList<TStmt> all = PlainRead(*Firm().data->Table_Completed);
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainByClient(all));
    state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_PlainByClientFloor)->Unit(benchmark::kMillisecond);

bool SameStatements(const QList<TStmt> &a, const QList<TStmt> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Compared place by place, so a difference in sort order fails as well as a difference in
        // a value.
        const TStmt &x = a[i], &y = b[i];
        if (x.When != y.When || x.ClientID != y.ClientID || x.Client != y.Client || x.Account != y.Account || x.User != y.User
            || x.Workstation != y.Workstation || x.TxCount != y.TxCount || x.Credits != y.Credits || x.Debits != y.Debits
            || x.IsCSV != y.IsCSV || x.IsCC != y.IsCC || x.IsAdvanced != y.IsAdvanced)
            return false;
    }
    return true;
}

// The floors give what the program gives: the same statements, tiles, bars and report lines.
void BM_PlainFloorsAgree(benchmark::State &state)
{
    TMemTable &tasks = *Firm().data->Table_Completed;
    bool same = true;
    for (auto _ : state) {
        const QList<TStmt> program = ReadStatements(tasks, {});
        const QList<TStmt> plain = PlainRead(tasks);
        same = SameStatements(program, plain);
        TInsightsFilter filter;
        filter.Period = ipAllTime;
        const QList<TStmt> rows = FilterStatements(program, filter, QDate(2026, 10, 15));
        const TInsightsTiles tiles = InsightsTiles(rows);
        const TPlainDashboard dash = PlainFilterChange(plain);
        same = same && dash.Tiles == QStringList{tiles.Statements, tiles.Transactions, tiles.ActiveClients, tiles.ActiveUsers, tiles.AvgTx};
        const QList<TMonthBar> months = MonthBars(rows);
        same = same && months.size() == dash.Months.size();
        // Testing same first stops at the first difference and, when the sizes differ, keeps the
        // loop from indexing past the shorter list.
        for (qsizetype i = 0; same && i < months.size(); ++i)
            same = months[i].Month == QDate(dash.Months[i].first / 12, dash.Months[i].first % 12 + 1, 1)
                   && months[i].Count == dash.Months[i].second;
        const QList<TClientBar> top = TopClients(rows);
        same = same && top.size() == dash.Clients.size();
        for (qsizetype i = 0; same && i < top.size(); ++i)
            same = top[i].ClientID == dash.Clients[i].first && top[i].Count == dash.Clients[i].second;
        same = same && BuildReport(ivStatements, rows).Lines == dash.Lines;
        // Taken from the unfiltered statements, as in BM_ByClientView.
        same = same && BuildReport(ivByClient, program).Lines == PlainByClient(plain);
    }
    // A mismatch is reported as an error on this case, so it shows in the results beside the
    // timings.
    if (!same)
        state.SkipWithError("a floor does not give what the program gives");
    state.counters["agree"] = same ? 1 : 0;
}
// One pass is enough: this case is there for its answer, not its time.
BENCHMARK(BM_PlainFloorsAgree)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // Calling Firm() as the set-up step fills the table. The benchmarks also call it ahead of
    // their loops, so its cost stays out of the figures.
    return RunGuiBenchmarks(argc, argv, [] { return Firm().data != nullptr; });
}
