// The Year view's data on a large firm: 1,000 clients with 12 months each (36,000 dashboard rows,
// 5,000 task rows, 20,000 year-memory rows, 3,000 account links, 2,000 withdrawn statements,
// 10,000 month statuses). Each figure has its baseline beside it, measured in the same run:
//   - one client's snapshot against one pass over the same sources reading each row's client id;
//   - a year-watch tick with nothing changed against a clone walk reading the same fields;
//   - ReadDashRows against a plain walk that builds the same rows (simdjson On-Demand over a padded
//     copy made beforehand, each member's name switched on once, the texts made QStrings, the
//     numbers read as numbers and the date-times read by hand into the same clock readings; written
//     here, none of the program's reader), and simdjson walking the answer building nothing;
//   - MemSave of 20,000 rows against the atomic write of its bytes.
#include "dashboards/uYearFetch.h"
#include "dashboards/uYearMemory.h"
#include "dashboards/uYearSnapshot.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uAtomicFile.h"
#include "platform/uMemTable.h"

#include "SimdjsonWalk.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Each count in the fixtures scales with this: 36 dashboard rows, 5 task rows and 15 remembered
// rows per client. SetUp compares against the literal totals 20000 and 36000, so a change here
// must be matched there or the program exits before any figure is taken.
constexpr int kClients = 1000;
// The one client whose snapshot is built and whose rows are counted. It must lie in 1..kClients,
// or the fixtures hold no rows for it.
constexpr qint64 kClient = 500;

// Declared before gModule, so at exit it is destroyed after it: the directory and the files in it
// outlast the module that was pointed at them.
std::unique_ptr<QTemporaryDir> gDir;
std::unique_ptr<TDataModule1> gModule;
// One answer shared by FillLists and by each parsing benchmark, so their times and byte rates are
// over the same input. SetUp fills it before FillLists reads it.
QByteArray gDashAnswer;

// Makes a row's key, the same for the same arguments. The closing client and n alone make it
// unique, as the parts before them wrap round. Uid(7, 100) gives
// 17-05-25--10-40-00-000--USER7--TV-BENCH--ID--C7N100. The callers keep to separate ranges of n: 0
// to 4 for tasks, 100 to 135 for the dashboard, 500 to 514 for the memory, 900 and 901 for
// withdrawn rows.
QString Uid(int client, int n)
{
    return QStringLiteral("%1-%2-25--10-%3-00-000--USER%4--TV-BENCH--ID--C%5N%6")
        .arg(1 + n % 28, 2, 10, QLatin1Char('0'))
        .arg(1 + n % 12, 2, 10, QLatin1Char('0'))
        .arg(n % 60, 2, 10, QLatin1Char('0'))
        .arg(client % 9)
        .arg(client)
        .arg(n);
}

// Cycles through three accounts, so n and n + 3 share one. The third is the card, which is why the
// rows set their credit card flag on n % 3 == 2. A negative n would index before the array.
QString Account(int n)
{
    static const char *names[] = {"Operating Checking", "Payroll Savings", "Visa 4242"};
    return QString::fromLatin1(names[n % 3]);
}

// The dashboard answer as the service writes it, every member included.
QByteArray DashAnswer()
{
    QJsonArray rows;
    for (int client = 1; client <= kClients; ++client) {
        for (int n = 0; n < 36; ++n) {
            // Three rows in a row share a month, one for each account: n 0 to 2 fall in January, n
            // 35 gives 1 + 11, December.
            const int month = 1 + n / 3;
            // The last day of the month, whatever its length: for February, 1 March less one day
            // is 2025-02-28.
            const QDate to = QDate(2025, month, 1).addMonths(1).addDays(-1);
            // Seven of these members, such as BANK, VERSION and CREDITS_TOTAL, are not read by
            // PlainDashRows. They stay in so that a parser also pays for stepping over what it
            // does not want.
            rows.append(QJsonObject{{"UNIQUE_ID", Uid(client, 100 + n)},
                                    {"CLIENT_ID", client},
                                    {"CLIENT_ID_NAME", QStringLiteral("Client %1").arg(client)},
                                    {"ACCOUNT_NAME", Account(n)},
                                    {"ACCOUNT_NUMBER", QStringLiteral("xxxx-xxxx-%1").arg(1000 + n % 3)},
                                    {"CREDITCARD", n % 3 == 2 ? 1 : 0},
                                    {"TRANSACTIONS", 20 + n},
                                    {"ENTRIES_FOUND", 20 + n},
                                    {"WORKSTATION", 1 + client % 5},
                                    {"PARTNER_RECEIVED_FILE", "2025-06-03T10:15:30.123Z"},
                                    {"FILE_RECEIVED", "2025-06-02T10:15:30.123Z"},
                                    {"FILE_CONVERTED", "2025-06-02T10:19:30.123Z"},
                                    {"STATEMENT_FROM", QDate(2025, month, 1).toString(Qt::ISODate)},
                                    {"STATEMENT_TO", to.toString(Qt::ISODate)},
                                    {"TRANSACTIONS_DATED_FROM", QDate(2025, month, 2).toString(Qt::ISODate)},
                                    {"TRANSACTIONS_DATED_TO", to.toString(Qt::ISODate)},
                                    {"CREDITS_TOTAL", 1234.56},
                                    {"DEBITS_TOTAL", 987.65},
                                    {"CSV", 0},
                                    {"VERSION", 22612100},
                                    {"BANK", "First Harbor Bank"}});
        }
    }
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

QByteArray TaskRows()
{
    QJsonArray rows;
    int id = 1;
    for (int client = 1; client <= kClients; ++client) {
        for (int n = 0; n < 5; ++n) {
            // n runs from 0 to 4, so a client's five tasks end in August to December 2025, one in
            // each month.
            const QDate to = QDate(2025, 8 + n % 5, 1).addMonths(1).addDays(-1);
            // The id runs on across clients, giving 1 to 5000 without a repeat.
            QJsonObject row{{"ID", id++},
                            {"UNIQUE_ID", Uid(client, n)},
                            {"CLIENT_ID", client},
                            {"ACCOUNT_NAME", Account(n)},
                            {"ACCOUNT_NUMBER", QStringLiteral("xxxx-%1").arg(1000 + n % 3)},
                            {"CREDITCARD", n % 3 == 2 ? 1 : 0},
                            {"STATEMENT_FROM", to.addDays(-29).toString(Qt::ISODate)},
                            {"STATEMENT_TO", to.toString(Qt::ISODate)},
                            {"TRANSACTIONS_DATED_TO", to.toString(Qt::ISODate)},
                            {"FILE_RECEIVED", "2025-10-02T10:15:30"},
                            {"FILE_CONVERTED", "2025-10-02T10:19:30"},
                            {"TRANSACTIONS", 40 + n},
                            {"VALIDATION", "Passed"},
                            {"TRANSACTIONS_TABLE", "AAAA"}};
            // Rows 0, 2 and 4 of each client carry a sent time. In rows 1 and 3 the member is left
            // out altogether, not written as null.
            if (n % 2 == 0)
                row.insert("PARTNER_RECEIVED_FILE", "2025-10-03T11:00:00");
            rows.append(row);
        }
    }
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

// Fills the shared year lists directly, with no fetch. It needs gDashAnswer, and its dashboard
// rows go through ReadDashRows, the same reader that is timed later.
void FillLists()
{
    TYearLists &lists = YearLists();
    lists.DashRows = ReadDashRows(gDashAnswer);
    for (int client = 1; client <= kClients; ++client) {
        for (int n = 0; n < 3; ++n)
            lists.AccountLinks.append(TYGLink{client, Account(n), Account(n) + QStringLiteral(" (QB)"), n == 2});
        for (int n = 0; n < 2; ++n) {
            TYGWd row;
            row.UID = Uid(client, 900 + n);
            row.ClientId = client;
            row.Account = Account(n);
            row.DToS = QStringLiteral("2025-03-31");
            // The two withdrawn rows form a chain: 900 is replaced by 901, which is itself
            // withdrawn and replaced by 100, the client's first dashboard row. Following a
            // replacement to its end therefore takes two steps.
            row.ReplacedBy = n == 0 ? Uid(client, 901) : Uid(client, 100);
            lists.WithdrawnRows.append(row);
        }
        for (int n = 0; n < 10; ++n) {
            TMonthMark mark;
            // Unique because n stays below 10: client 1 has ids 10 to 19, client 2 has 20 to 29.
            mark.Id = client * 10 + n;
            mark.ClientId = client;
            mark.Account = Account(n);
            // January to October 2025, one mark a month, with the statuses 0 to 4 each used twice.
            mark.MonthNo = MonthNumber(2025, 1 + n);
            mark.Status = n % 5;
            lists.MonthMarks.append(mark);
        }
    }
    // No fetch runs here, so the flags that tell of loaded marks and a good fetch are set by hand.
    lists.MarksLoaded = true;
    lists.LastFetchOk = true;
}

void FillMemory()
{
    MemLoad();
    TYearMemory &memory = YearMemory();
    for (int client = 1; client <= kClients; ++client) {
        // The keys 500 to 514 differ from the task keys 0 to 4, so the task rows add to these and
        // do not replace them: 15 + 5 is 20 rows a client.
        for (int n = 0; n < 15; ++n) {
            TYGMemRow row;
            row.ClientId = client;
            // Months wrap after December, so n 12 to 14 fall in January to March again. As 12 is a
            // multiple of 3 they also repeat the account of n 0 to 2, which leaves some
            // account-months with two rows.
            row.MonthNo = MonthNumber(2024, 1 + n % 12);
            row.Lines = 30;
            row.Seen = QDate(2024, 1, 1).addDays(n * 7);
            row.Sent = QDateTime(QDate(2024, 2, 1), QTime(10, 0), Qt::UTC);
            row.IsCC = n % 3 == 2;
            row.Account = Account(n);
            memory.Rows.insert(Uid(client, 500 + n), row);
        }
    }
    // The rows went straight into the map, so the change has to be flagged here.
    memory.Dirty = true;
    MemFeed();   // the 5,000 task rows join: 20,000 rows, written once
}

// Builds the data that the benchmarks share. The order matters: the directory exists before the
// module is pointed at it, the global pointer is set before the lists and memory are filled, the
// task table is loaded before FillMemory joins its rows, and the dashboard answer is made before
// FillLists parses it.
bool SetUp()
{
    gDir = std::make_unique<QTemporaryDir>();
    SetBridgePartnerId(QStringLiteral("TV-BENCH"));
    gModule = std::make_unique<TDataModule1>();
    DataModule1 = gModule.get();
    gModule->FDataDir = gDir->path() + QLatin1Char('/');
    gModule->Workstation = QStringLiteral("1");
    QJsonArray clients;
    for (int client = 1; client <= kClients; ++client)
        clients.append(QJsonObject{{"ID", client}, {"CLIENT_NAME", QStringLiteral("Client %1").arg(client)}});
    gModule->Table_Quickbooks->OpenForAppend();
    gModule->Table_Quickbooks->LoadFromJson(QJsonDocument(clients).toJson(QJsonDocument::Compact));
    gModule->Table_USers->OpenForAppend();
    gModule->Table_USers->LoadFromJson(QStringLiteral(R"([{"ID":1,"USERNAME":"Ann","WORKSTATION":"1"}])"));
    gModule->Table_Completed->OpenForAppend();
    gModule->Table_Completed->LoadFromJson(TaskRows());
    gDashAnswer = DashAnswer();
    FillLists();
    FillMemory();
    // 1,000 clients with 15 + 5 remembered rows and with 36 dashboard rows. A row lost to a
    // repeated key or a failed load shows here, and main then stops before measuring the wrong
    // amount of data.
    return YearMemory().Rows.size() == 20000 && YearLists().DashRows.size() == 36000;
}

void BM_ClientSnapshot(benchmark::State &state)
{
    for (auto _ : state) {
        TYGSnapshot snap = BuildYearSnapshot(kClient, 2025);
        benchmark::DoNotOptimize(snap.Statements.size());
    }
}
BENCHMARK(BM_ClientSnapshot)->Unit(benchmark::kMillisecond);

// The baseline: every source once, reading each row's client id.
void BM_ClientIdPass(benchmark::State &state)
{
    // A pass reads 77,000 ids: 5,000 tasks, 1,000 clients, 36,000 dashboard rows, 3,000 links,
    // 2,000 withdrawn rows, 10,000 marks and 20,000 remembered rows.
    for (auto _ : state) {
        qint64 hits = 0;
        for (TMemTable *table : {static_cast<TMemTable *>(DataModule1->Table_Completed),
                                 static_cast<TMemTable *>(DataModule1->Table_Quickbooks)}) {
            // The clone is made inside the timed loop, so its cost is part of the baseline.
            // Walking it moves the clone's cursor, not the table's.
            const auto clone = CloneRows(table);
            // The client list keeps the client's id in ID, the task table in CLIENT_ID. The field
            // is looked up once, ahead of the row loop.
            const TField *client = clone->FindField(table == DataModule1->Table_Completed ? "CLIENT_ID" : "ID");
            for (; !clone->Eof(); clone->Next())
                hits += FieldInt(client) == kClient;
        }
        const TYearLists &lists = YearLists();
        for (const TYGDash &row : lists.DashRows)
            hits += row.ClientId == kClient;
        for (const TYGLink &row : lists.AccountLinks)
            hits += row.ClientId == kClient;
        for (const TYGWd &row : lists.WithdrawnRows)
            hits += row.ClientId == kClient;
        for (const TMonthMark &row : lists.MonthMarks)
            hits += row.ClientId == kClient;
        for (const TYGMemRow &row : YearMemory().Rows)
            hits += row.ClientId == kClient;
        // Gives the count a use, so that the compiler cannot drop the loops that produce it.
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_ClientIdPass)->Unit(benchmark::kMillisecond);

void BM_WatchTickNothingChanged(benchmark::State &state)
{
    // Started ahead of the loop, so only the ticks are timed.
    StartYearWatch();
    for (auto _ : state)
        YearWatch()->Tick();
    // Checked after the loop: had a tick found a change, the figure would not be that of an idle
    // tick, so the run is reported as an error. The flag is shared with BM_MemSave20000, which
    // raises it and is registered further down.
    if (YearMemory().Dirty)
        state.SkipWithError("the tick found a change");
}
BENCHMARK(BM_WatchTickNothingChanged)->Unit(benchmark::kMillisecond);

// The baseline: a clone walk reading the fields a tick reads.
void BM_CloneWalkSameFields(benchmark::State &state)
{
    for (auto _ : state) {
        const auto clone = CloneRows(DataModule1->Table_Completed);
        // The fields are resolved once for each clone, so the row loop pays for reading values and
        // not for finding them by name.
        const TYGTaskFields f(*clone);
        qint64 sum = 0;
        for (; !clone->Eof(); clone->Next()) {
            // Sizes, numbers and validity flags are added into one sum so that each read has a
            // use; the sum itself means nothing.
            sum += FieldText(f.Uid).size() + FieldText(f.StatementFrom).size() + FieldText(f.StatementTo).size()
                   + FieldText(f.DatedFrom).size() + FieldText(f.DatedTo).size() + FieldInt(f.ClientId)
                   + FieldTime(f.Converted).isValid() + FieldInt(f.Transactions) + FieldInt(f.EntriesFound)
                   + FieldText(f.AccountNumber).size() + FieldTime(f.Sent).isValid() + FieldInt(f.CreditCard)
                   + FieldText(f.AccountName).size();
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CloneWalkSameFields)->Unit(benchmark::kMillisecond);

void BM_ReadDashRows(benchmark::State &state)
{
    for (auto _ : state) {
        const QList<TYGDash> rows = ReadDashRows(gDashAnswer);
        benchmark::DoNotOptimize(rows.size());
    }
    // Reported as a byte rate too. BM_PlainBuildRowsFloor and BM_SimdjsonWalk use the same byte
    // count, so the three rates compare directly.
    state.SetBytesProcessed(state.iterations() * gDashAnswer.size());
}
BENCHMARK(BM_ReadDashRows)->Unit(benchmark::kMillisecond);

// A date-time text "yyyy-mm-ddThh:mm:ss[.fff][Z|+hh:mm|-hh:mm]" read by hand into its clock
// reading (marked UTC, an offset applied); no time when it is not one.
TYGTime PlainTime(std::string_view text)
{
    // Reads exactly n digits from a position. It fails when they would run past the end or when
    // one is not a digit, so signs and spaces are refused. On failure out may hold part of a
    // number, and the callers then return at once.
    const auto digits = [&text](size_t at, size_t n, int &out) {
        if (at + n > text.size())
            return false;
        out = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    // The length test stands before the first fixed index: from there on, text[4] to text[16] are
    // known to exist. Moving it later would read past the end of a short text.
    if (!digits(0, 4, y) || text.size() < 19 || text[4] != '-' || !digits(5, 2, mo) || text[7] != '-' || !digits(8, 2, d)
        || (text[10] != 'T' && text[10] != 't') || !digits(11, 2, h) || text[13] != ':' || !digits(14, 2, mi) || text[16] != ':'
        || !digits(17, 2, sec))
        return {};
    size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        size_t end = ++at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        // Takes three digits as milliseconds and counts missing ones as zero: .5 gives 500 and
        // .1234567 gives 123. Further digits are dropped without rounding, but the position still
        // moves past all of them.
        for (size_t i = at; i < at + 3; ++i)
            ms = ms * 10 + (i < end ? text[i] - '0' : 0);
        at = end;
    }
    // A text with no zone keeps this zero, so its clock reading is marked UTC as it stands.
    int offset = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int oh = 0, om = 0;
        // Accepts both +02:00 and +0200. With the colon the minutes start one place later and the
        // zone takes 6 characters, otherwise 5.
        const size_t colon = at + 3 < text.size() && text[at + 3] == ':' ? 1 : 0;
        if (!digits(at + 1, 2, oh) || !digits(at + 3 + colon, 2, om))
            return {};
        // In seconds, with the sign applied to hours and minutes together: -05:30 gives -19800.
        offset = (oh * 60 + om) * 60 * (text[at] == '-' ? -1 : 1);
        at += 5 + colon;
    }
    const QDate date(y, mo, d);
    const QTime time(h, mi, sec, ms);
    // Text left over after the zone makes the whole value no time, as do impossible dates and
    // times such as 30 February or hour 24.
    if (at != text.size() || !date.isValid() || !time.isValid())
        return {};
    // The offset is subtracted to reach UTC: 10:15:30+02:00 becomes 08:15:30.
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

QString PlainText(std::string_view text)
{
    // The view is not null-terminated, so its length is passed. The copy is needed as well, since
    // the view points into the parser's own buffer, which is used again for the next document.
    return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
}

// The dashboard rows built from the answer by the plainest means: one walk, each member's name
// switched on once and its value read as it stands.
QList<TYGDash> PlainDashRows(simdjson::ondemand::parser &parser, const simdjson::padded_string &body)
{
    // simdjson On-Demand moves forward only and parses as it goes, so the body must outlive this
    // walk. A value() call on an error throws simdjson_error; there is no partial result.
    QList<TYGDash> rows;
    simdjson::ondemand::document doc = parser.iterate(body);
    for (auto element : doc.get_array()) {
        TYGDash r;
        // Declared for each row, so a row without these members gets 0 and not the counts of the
        // row before.
        qint64 transactions = 0, entries = 0;
        for (auto member : element.get_object()) {
            const std::string_view name = member.unescaped_key().value();
            simdjson::ondemand::value value = member.value();
            const auto text = [&value] { return value.get_string().value(); };
            // Tries a whole number first and, when that fails, reads the same value as a double
            // and cuts the fraction: 12.9 gives 12. A null or a quoted number throws.
            const auto number = [&value] {
                std::int64_t whole = 0;
                return value.get_int64().get(whole) == simdjson::SUCCESS ? qint64(whole) : qint64(value.get_double().value());
            };
            // Members may come in any order. One that matches no branch is skipped when the loop
            // moves on, and one that is absent leaves its field as TYGDash sets it.
            if (name == "UNIQUE_ID")
                r.UID = PlainText(text());
            else if (name == "CLIENT_ID")
                r.ClientId = number();
            else if (name == "ACCOUNT_NAME")
                r.Account = PlainText(text());
            else if (name == "CREDITCARD")
                r.IsCC = number() != 0;
            else if (name == "TRANSACTIONS")
                transactions = number();
            else if (name == "ENTRIES_FOUND")
                entries = number();
            else if (name == "WORKSTATION")
                r.Ws = QString::number(number());
            else if (name == "PARTNER_RECEIVED_FILE")
                r.Sent = PlainTime(text());
            else if (name == "FILE_RECEIVED")
                r.Received = PlainTime(text());
            else if (name == "FILE_CONVERTED")
                r.Converted = PlainTime(text());
            else if (name == "STATEMENT_FROM")
                r.DFromS = PlainText(text());
            else if (name == "STATEMENT_TO")
                r.DToS = PlainText(text());
            else if (name == "TRANSACTIONS_DATED_TO")
                r.DatedToS = PlainText(text());
            else if (name == "ACCOUNT_NUMBER")
                r.AcctNo = PlainText(text());
        }
        // Chosen only after the whole object is read, because either count may come first. With
        // transactions 0 and entries 25 the row gets 25; when both are positive, transactions win.
        r.Lines = transactions > 0 ? transactions : entries;
        rows.append(std::move(r));
    }
    return rows;
}

void BM_PlainBuildRowsFloor(benchmark::State &state)
{
    // The padded copy and the parser are made before the timing starts. simdjson may read a little
    // past the end of its input, which the padding allows, and a parser kept between passes uses
    // its buffers again.
    const simdjson::padded_string body(gDashAnswer.constData(), size_t(gDashAnswer.size()));
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        const QList<TYGDash> rows = PlainDashRows(parser, body);
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetBytesProcessed(state.iterations() * gDashAnswer.size());
}
BENCHMARK(BM_PlainBuildRowsFloor)->Unit(benchmark::kMillisecond);

// The plain walk builds the rows ReadDashRows builds, every field of every row.
void BM_PlainBuildRowsAgrees(benchmark::State &state)
{
    const simdjson::padded_string body(gDashAnswer.constData(), size_t(gDashAnswer.size()));
    simdjson::ondemand::parser parser;
    bool same = true;
    for (auto _ : state) {
        const QList<TYGDash> program = ReadDashRows(gDashAnswer);
        const QList<TYGDash> plain = PlainDashRows(parser, body);
        // The size test comes first because the loop below indexes both lists with one counter.
        // Two empty lists count as a failure, since agreement on nothing would prove nothing.
        same = program.size() == plain.size() && !program.isEmpty();
        for (qsizetype i = 0; same && i < program.size(); ++i) {
            const TYGDash &a = program[i], &b = plain[i];
            // Two QDateTime values are equal when they are the same instant, even under different
            // time specs, so the spec of Sent is compared on its own. The validity test keeps two
            // unreadable times from passing as a match.
            same = a.UID == b.UID && a.Account == b.Account && a.Ws == b.Ws && a.DFromS == b.DFromS && a.DToS == b.DToS
                   && a.DatedToS == b.DatedToS && a.AcctNo == b.AcctNo && a.ClientId == b.ClientId && a.Lines == b.Lines
                   && a.IsCC == b.IsCC && a.Sent == b.Sent && a.Received == b.Received && a.Converted == b.Converted
                   && a.Sent.timeSpec() == b.Sent.timeSpec() && a.Sent.isValid();
        }
    }
    if (!same)
        state.SkipWithError("the plain walk does not build the rows ReadDashRows builds");
    state.counters["agree"] = same ? 1 : 0;
}
// A check and not a timing, so one pass is enough.
BENCHMARK(BM_PlainBuildRowsAgrees)->Unit(benchmark::kMillisecond)->Iterations(1);

// simdjson walking the same answer, every key and value once, building nothing.
void BM_SimdjsonWalk(benchmark::State &state)
{
    // Built once ahead of the loop, so only the walk is timed.
    simdjsonwalk::TWalk walk(gDashAnswer);
    for (auto _ : state)
        benchmark::DoNotOptimize(walk.Run());
    state.SetBytesProcessed(state.iterations() * gDashAnswer.size());
}
BENCHMARK(BM_SimdjsonWalk)->Unit(benchmark::kMillisecond);

void BM_MemSave20000(benchmark::State &state)
{
    for (auto _ : state) {
        // Raised before each save, so each pass times a save of rows marked as changed.
        YearMemory().Dirty = true;
        MemSave();
    }
}
BENCHMARK(BM_MemSave20000)->Unit(benchmark::kMillisecond);

void BM_AtomicWriteSameBytes(benchmark::State &state)
{
    // The bytes are made once, outside the loop, so only the write is timed. What BM_MemSave20000
    // takes beyond this figure is the cost around the write.
    const QByteArray bytes = YearMemoryBytes(YearMemory().Rows);
    TAtomicWriteOptions options;
    options.Durable = true;
    options.OwnerOnly = true;
    for (auto _ : state) {
        if (!AtomicWriteBytes(YearMemory().Path, bytes, options)) {
            state.SkipWithError("the year memory file cannot be written");
            // SkipWithError does not leave the loop body by itself.
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_AtomicWriteSameBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the application object, whose constructor picks the platform plugin. With
    // offscreen the benchmark needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!SetUp())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Teardown runs while the application still exists: first the year memory and year module are
    // reset, then the global pointer is cleared, and only then is the module destroyed, so
    // DataModule1 never points at a dead object.
    ResetYearMemoryForTests();
    ResetYearModuleForTests();
    DataModule1 = nullptr;
    gModule.reset();
    return 0;
}
