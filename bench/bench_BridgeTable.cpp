// Loading server rows into a TTVBridgeTable.
//
//   BM_FastReaderLoad      100,000 keyword-rule rows (about 20 MB of JSON) through the fast reader
//   BM_FastReaderGrowth/n  the rules body of 1,000, 5,000, 20,000 and 100,000 rows: the growth
//   BM_LoadAndReadTexts/n  the rules load followed by one walk reading every text of every row
//                          (n = 1) or of the 30 rows a grid shows (n = 0): texts loaded are
//                          widened when first read, so the first walk carries what the load left
//   BM_PostingLogLoad      100,000 posting-log rows with dates, money and a memo, through the fast
//                          reader (a memo of plain text is a scalar)
//   BM_SimdjsonWalk/0, /1  simdjson On-Demand alone over the rules and the posting-log body,
//                          reading every member's name and every value once as its type
//                          (simdjsonwalk::WalkRows): the floor the readers are measured against
//                          (the ratio is the figure)
//   BM_WalkAndKeep/0, /1   the floor as lean as a plain program writes it: the columns declared
//                          with their fields' kinds, names compared as they stand with the name of
//                          the same place in the row before, the columns given room once the first
//                          rows tell the body's size, and each value read as its column's kind and
//                          kept as the table keeps it (a text copied once, money as ten-thousandths,
//                          a date-time text as its instant): the floor the load is judged against
//                          (simdjsonwalk::WalkAndKeepRows, none of the table's reader)
//   BM_ServerPathReload/0, /1  the same bodies on the program's own path: ReloadData of a server
//                          table with the answer handed in process through the bridge's exchange:
//                          the request through the bridge's wait, the answer checked and loaded
//   BM_LoopbackReload/0, /1  the same reload against a loopback answer that costs nothing to make
//                          (LocalAnswer.h): the path with the transfer of the body in it
//   BM_ServerFetch/0, /1   the transfer alone through the bridge, nothing read; its floor
//   BM_BareCurlFetch/0, /1 a bare libcurl GET of the same loopback answer
//   BM_TableMemory/0, /1   the heap a loaded table holds (malloc statistics before the table was
//                          made and after the load, the body kept apart), against the body's size
//   BM_GeneralReaderBlobs  200 task rows, each with a 100 KB blob (base64, CR LF every 76
//                          characters) and a memo, through the general reader
//
// Bytes processed are the JSON body's, so the MB/s columns compare directly.

#include "BenchSize.h"
#include "PlainBenchMain.h"
#include "LocalAnswer.h"
#include "SimdjsonWalk.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "platform/uCurlGlobal.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRuleRows = 100000;
constexpr int kLogRows = 100000;
constexpr int kTaskRows = 200;
constexpr int kBlobBytes = 100 * 1024;

void AddRuleFields(TMemTable &t)
{
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    t.AddField(QStringLiteral("RULE_NAME"), ftString, 80);
    t.AddField(QStringLiteral("WORD"), ftString, 80);
    t.AddField(QStringLiteral("ACCOUNT"), ftString, 80);
    t.AddField(QStringLiteral("RULE_TYPE"), ftString, 50);
    t.AddField(QStringLiteral("VENDOR_ACCOUNT"), ftString, 80);
    t.AddField(QStringLiteral("EMPTY_VENDOR_ACC"), ftBoolean);
    t.AddField(QStringLiteral("SRC_WORKSTATION"), ftString, 64);
    t.AddField(QStringLiteral("SRC_USER"), ftString, 64);
    t.AddField(QStringLiteral("SRC_AT"), ftDateTime);
}

// The rules body of `rows` rows.
QByteArray MakeRulesBody(int rows)
{
    const char *accounts[] = {"Meals and Entertainment", "Cost of Goods Sold:Food", "Utilities:Electric",
                              "Automobile Expense:Fuel", "Office Supplies"};
    QByteArray out = "[";
    out.reserve(16 << 20);
    for (int i = 1; i <= rows; ++i) {
        if (i > 1)
            out += ',';
        out += QStringLiteral(R"({"ID":%1,"CLIENT_ID":%2,"RULE_NAME":"VENDOR %3","WORD":"VENDOR %3",)"
                              R"("ACCOUNT":"%4","VENDOR_ACCOUNT":"Vendor %3","EMPTY_VENDOR_ACC":%5,)"
                              R"("SRC_AT":"2024-05-%6T10:%7:00.000-04:00"})")
                   .arg(i)
                   .arg(i % 97 + 1)
                   .arg(i % 5000)
                   .arg(QLatin1String(accounts[i % 5]))
                   .arg(i % 3 == 0 ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                   .toUtf8();
    }
    out += ']';
    return out;
}

const QByteArray &RulesBody()
{
    static const QByteArray body = MakeRulesBody(kRuleRows);
    return body;
}

void AddPostingLogFields(TMemTable &t)
{
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    t.AddField(QStringLiteral("DATETIME"), ftDateTime);
    t.AddField(QStringLiteral("TOTAL_TRANSACTIONS"), ftInteger);
    t.AddField(QStringLiteral("ACCOUNT"), ftString, 80);
    t.AddField(QStringLiteral("WORKSTATION"), ftString, 50);
    t.AddField(QStringLiteral("AMOUNT"), ftBCD);
    t.AddField(QStringLiteral("NOTE"), ftMemo);
}

// A year of postings: each row names its client, statement account and workstation, the posted
// total, and a note as the posting leaves it.
const QByteArray &PostingLogBody()
{
    static const QByteArray body = [] {
        const char *accounts[] = {"Checking", "Savings", "Business Visa", "Payroll Checking", "Amex Gold",
                                  "Line of Credit", "Petty Cash"};
        QByteArray out = "[";
        out.reserve(24 << 20);
        for (int i = 1; i <= kLogRows; ++i) {
            if (i > 1)
                out += ',';
            const int lines = i % 180 + 3;
            out += QStringLiteral(R"({"ID":%1,"CLIENT_ID":%2,"DATETIME":"2024-%3-%4T%5:%6:%7.000-05:00",)"
                                  R"("TOTAL_TRANSACTIONS":%8,"ACCOUNT":"%9","WORKSTATION":"WS%10",)")
                       .arg(i)
                       .arg(i % 350 + 1)
                       .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                       .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                       .arg(i % 10 + 8, 2, 10, QLatin1Char('0'))
                       .arg(i % 60, 2, 10, QLatin1Char('0'))
                       .arg(i * 7 % 60, 2, 10, QLatin1Char('0'))
                       .arg(lines)
                       .arg(QLatin1String(accounts[i % 7]))
                       .arg(i % 12 + 1)
                       .toUtf8();
            out += QStringLiteral(R"("AMOUNT":%1.%2,"NOTE":"Posted %3 lines of statement %4 to QuickBooks; )"
                                  R"(%5 matched by rules, %6 by hand.\r\nBatch %7"})")
                       .arg(i * 37 % 250000)
                       .arg(i % 100, 2, 10, QLatin1Char('0'))
                       .arg(lines)
                       .arg(i * 31 % 99991)
                       .arg(lines * 2 / 3)
                       .arg(lines - lines * 2 / 3)
                       .arg(i)
                       .toUtf8();
        }
        out += ']';
        return out;
    }();
    return body;
}

const QByteArray &TasksBody()
{
    static const QByteArray body = [] {
        QByteArray blob(kBlobBytes, Qt::Uninitialized);
        QRandomGenerator random(7);
        for (char &c : blob)
            c = static_cast<char>(random.generate() & 0xff);
        const QByteArray base64 = TTVBridgeTable::BlobToBase64(blob).replace("\r\n", "\\r\\n");
        QByteArray out = "[";
        for (int i = 1; i <= kTaskRows; ++i) {
            if (i > 1)
                out += ',';
            out += QStringLiteral(R"({"ID":%1,"CLIENT_ID":%2,"UNIQUE_ID":"u-%1","TRANSACTIONS":%3,)"
                                  R"("SUMMARY":"Checking\r\n%3 lines read","STARTING_BALANCE":1234.56,)"
                                  R"("FILE_RECEIVED":"2024-05-01T10:00:00.000-04:00","TRANSACTIONS_TABLE":")")
                       .arg(i)
                       .arg(i % 40 + 1)
                       .arg(i % 300)
                       .toUtf8();
            out += base64;
            out += "\"}";
        }
        out += ']';
        return out;
    }();
    return body;
}

// Loads a body again and again into one table, which must come out with `rows` rows from `reader`.
void LoadRepeatedly(benchmark::State &state, const QByteArray &body, void (*addFields)(TMemTable &),
                    TTVBridgeTable::TReader reader, int rows)
{
    TTVBridgeTable table;
    addFields(table);
    table.CreateDataSet();
    for (auto _ : state) {
        table.LoadFromJson(body);
        benchmark::DoNotOptimize(table.RecordCount());
    }
    if (table.LastReader() != reader || table.RecordCount() != rows)
        state.SkipWithError("the body did not load through the expected reader");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size());
    state.counters["MB"] = static_cast<double>(body.size()) / 1e6;
}

void BM_FastReaderLoad(benchmark::State &state)
{
    LoadRepeatedly(state, RulesBody(), AddRuleFields, TTVBridgeTable::TReader::Fast, kRuleRows);
}

// Growth: rules bodies of 1,000 to 100,000 rows through the fast reader.
void BM_FastReaderGrowth(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0));
    LoadRepeatedly(state, MakeRulesBody(rows), AddRuleFields, TTVBridgeTable::TReader::Fast, rows);
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_LoadAndReadTexts(benchmark::State &state)
{
    const QByteArray &body = RulesBody();
    TTVBridgeTable table;
    AddRuleFields(table);
    table.CreateDataSet();
    std::vector<TField *> texts;
    for (int i = 0; i < table.FieldCount(); ++i)
        if (IsStringType(table.Fields(i).DataType()))
            texts.push_back(&table.Fields(i));
    const int rows = state.range(0) == 1 ? kRuleRows : 30;
    qsizetype touched = 0;
    for (auto _ : state) {
        table.LoadFromJson(body);
        table.First();
        for (int row = 0; row < rows && !table.Eof(); ++row, table.Next())
            for (TField *field : texts)
                touched += field->AsString().size();
    }
    benchmark::DoNotOptimize(touched);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size());
}

void BM_PostingLogLoad(benchmark::State &state)
{
    LoadRepeatedly(state, PostingLogBody(), AddPostingLogFields, TTVBridgeTable::TReader::Fast, kLogRows);
}

const QByteArray &BodyOf(const benchmark::State &state)
{
    return state.range(0) == 0 ? RulesBody() : PostingLogBody();
}

void BM_SimdjsonWalk(benchmark::State &state)
{
    const QByteArray &json = BodyOf(state);
    const simdjson::padded_string body(json.constData(), static_cast<size_t>(json.size()));
    simdjson::ondemand::parser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(simdjsonwalk::WalkRows(parser, body));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * json.size());
}

// The fair floor the load is judged against (see the top of the file).
void BM_WalkAndKeep(benchmark::State &state)
{
    const QByteArray &json = BodyOf(state);
    const simdjson::padded_string body(json.constData(), static_cast<size_t>(json.size()));
    simdjson::ondemand::parser parser;
    using enum simdjsonwalk::TKeptColumns::TDeclared;
    // The fields of AddRuleFields and AddPostingLogFields, each with the kind the table keeps.
    simdjsonwalk::TKeptColumns columns = state.range(0) == 0
        ? simdjsonwalk::TKeptColumns{{"ID", Whole}, {"CLIENT_ID", Whole}, {"RULE_NAME", Text}, {"WORD", Text},
                                     {"ACCOUNT", Text}, {"RULE_TYPE", Text}, {"VENDOR_ACCOUNT", Text},
                                     {"EMPTY_VENDOR_ACC", Bool}, {"SRC_WORKSTATION", Text}, {"SRC_USER", Text},
                                     {"SRC_AT", DateTime}}
        : simdjsonwalk::TKeptColumns{{"ID", Whole}, {"CLIENT_ID", Whole}, {"DATETIME", DateTime},
                                     {"TOTAL_TRANSACTIONS", Whole}, {"ACCOUNT", Text}, {"WORKSTATION", Text},
                                     {"AMOUNT", Money}, {"NOTE", Text}};
    const int rows = state.range(0) == 0 ? kRuleRows : kLogRows;
    for (auto _ : state)
        benchmark::DoNotOptimize(simdjsonwalk::WalkAndKeepRows(parser, body, columns));
    if (columns.Rows != static_cast<size_t>(rows))
        state.SkipWithError("the walk did not keep every row");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * json.size());
}

// The bridge pointed at the loopback answer, a firm's key and partner set.
bool BridgeToLocalAnswer(const TLocalAnswer &answer, benchmark::State &state)
{
    if (!answer.Running()) {
        state.SkipWithError("no loopback answer");
        return false;
    }
    ResetBridgeForTests();
    SetBridgeBaseURL(answer.BaseUrl());
    SetBridgeApiKey(QStringLiteral("bench-firm-key"));
    SetBridgePartnerId(QStringLiteral("7301"));
    return true;
}

// A server table of the body's kind, opened on the bridge as it stands.
void OpenServerTable(TTVBridgeTable &table, bool rules)
{
    (rules ? AddRuleFields : AddPostingLogFields)(table);
    table.SetResource(rules ? QStringLiteral("TV_RULES") : QStringLiteral("TV_POSTING_LOG"));
    table.Open();
}

// Reloads the table again and again: ReloadData, the request made and waited for as on the GUI
// thread, the answer checked and read.
void ReloadRepeatedly(benchmark::State &state, bool rules, qsizetype bodySize)
{
    TTVBridgeTable table;
    OpenServerTable(table, rules);
    for (auto _ : state) {
        table.ReloadData();
        benchmark::DoNotOptimize(table.RecordCount());
    }
    if (table.LastReader() != TTVBridgeTable::TReader::Fast || table.RecordCount() != (rules ? kRuleRows : kLogRows))
        state.SkipWithError("the answer did not load through the fast reader");
    table.Close();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bodySize);
}

// The program's own path of a reload with the service's answer handed in process (the bridge's
// exchange set to give the body as the HTTP client hands it back, with room past its end): the
// request through the bridge's wait, the answer's status, its rows check and the load, everything
// but the transfer, which BM_LoopbackReload and BM_ServerFetch measure.
void BM_ServerPathReload(benchmark::State &state)
{
    const bool rules = state.range(0) == 0;
    const QByteArray &body = BodyOf(state);
    ResetBridgeForTests();
    SetBridgeApiKey(QStringLiteral("bench-firm-key"));
    SetBridgePartnerId(QStringLiteral("7301"));
    int answered = 0;
    SetBridgeExchangeForTests([&body, &answered](const THttpRequest &) {
        THttpResponse response;
        response.Status = 200;
        response.Headers = {{"Content-Type", "application/json"}};
        response.Body = body;
        ++answered;
        return response;
    });
    ReloadRepeatedly(state, rules, body.size());
    ResetBridgeForTests();
    state.counters["answers"] = answered;
}

// The same reload against a loopback answer of the same body (LocalAnswer.h): the path with the
// transfer of the whole body over a socket in it.
void BM_LoopbackReload(benchmark::State &state)
{
    const bool rules = state.range(0) == 0;
    const QByteArray &body = BodyOf(state);
    TLocalAnswer answer(body);
    if (!BridgeToLocalAnswer(answer, state))
        return;
    ReloadRepeatedly(state, rules, body.size());
    ResetBridgeForTests();
    state.counters["answers"] = answer.Answered();
}

// The transfer alone on the program's path: the same loopback answer fetched through the bridge
// (BridgeGetBytes on the GUI thread, as a reload makes it), nothing read.
void BM_ServerFetch(benchmark::State &state)
{
    const QByteArray &body = BodyOf(state);
    TLocalAnswer answer(body);
    if (!BridgeToLocalAnswer(answer, state))
        return;
    qsizetype got = 0;
    for (auto _ : state)
        got = BridgeGetBytes(QStringLiteral("/v1/data/TV_RULES?partner=7301")).size();
    ResetBridgeForTests();
    if (got != body.size())
        state.SkipWithError("the answer came back short");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size());
}

size_t AppendToString(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// The transfer's floor: a bare libcurl GET of the same loopback answer on the calling thread, one
// handle kept for every request, the body appended to one buffer kept from request to request,
// libcurl's receive pieces as large as the program's (256 KiB, the least of 16 KiB to 4 MiB
// tried). Nothing a program can do over the socket is less: one receive into libcurl's buffer
// and one copy out of it.
void BM_BareCurlFetch(benchmark::State &state)
{
    const QByteArray &body = BodyOf(state);
    TLocalAnswer answer(body);
    if (!answer.Running()) {
        state.SkipWithError("no loopback answer");
        return;
    }
    CurlGlobalInitOnce();
    CURL *curl = curl_easy_init();
    const QByteArray url = (answer.BaseUrl() + QStringLiteral("/v1/data/TV_RULES?partner=7301")).toUtf8();
    std::string out;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    for (auto _ : state) {
        out.clear();
        if (curl_easy_perform(curl) != CURLE_OK)
            state.SkipWithError("the GET failed");
    }
    curl_easy_cleanup(curl);
    if (out.size() != static_cast<size_t>(body.size()))
        state.SkipWithError("the answer came back short");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size());
}

size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The table alone: the body is made before the first figure is taken and is not counted; the
// parser and the staged rows are gone once the load returns.
void BM_TableMemory(benchmark::State &state)
{
    const QByteArray &body = BodyOf(state);
    double tableBytes = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = HeapInUse();
        auto table = std::make_unique<TTVBridgeTable>();
        if (state.range(0) == 0)
            AddRuleFields(*table);
        else
            AddPostingLogFields(*table);
        table->CreateDataSet();
        table->LoadFromJson(body);
        tableBytes = static_cast<double>(HeapInUse()) - static_cast<double>(before);
        benchmark::DoNotOptimize(table->RecordCount());
    }
    state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
    state.counters["table_MB"] = tableBytes / 1e6;
    state.counters["table_per_body"] = tableBytes / static_cast<double>(body.size());
}

void BM_GeneralReaderBlobs(benchmark::State &state)
{
    const QByteArray &body = TasksBody();
    TTVBridgeTable table;
    table.AddField(QStringLiteral("ID"), ftInteger, 0, true);
    table.AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    table.AddField(QStringLiteral("UNIQUE_ID"), ftString, 250);
    table.AddField(QStringLiteral("TRANSACTIONS"), ftSmallint);
    table.AddField(QStringLiteral("SUMMARY"), ftMemo);
    table.AddField(QStringLiteral("STARTING_BALANCE"), ftBCD);
    table.AddField(QStringLiteral("FILE_RECEIVED"), ftTimeStamp);
    table.AddField(QStringLiteral("TRANSACTIONS_TABLE"), ftBlob);
    table.CreateDataSet();
    for (auto _ : state) {
        table.LoadFromJson(body);
        benchmark::DoNotOptimize(table.RecordCount());
    }
    table.First();
    if (table.LastReader() != TTVBridgeTable::TReader::General || table.RecordCount() != kTaskRows
        || table.FieldByName(QStringLiteral("TRANSACTIONS_TABLE")).AsBytes().size() != kBlobBytes)
        state.SkipWithError("the body did not load through the general reader");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size());
    state.counters["MB"] = static_cast<double>(body.size()) / 1e6;
}

} // namespace

BENCHMARK(BM_FastReaderLoad)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());
BENCHMARK(BM_LoadAndReadTexts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());
BENCHMARK(BM_PostingLogLoad)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());
BENCHMARK(BM_FastReaderGrowth)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());
BENCHMARK(BM_SimdjsonWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());
BENCHMARK(BM_WalkAndKeep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinWarmUpTime(BenchWarmUp());
BENCHMARK(BM_ServerPathReload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(BenchWarmUp());
BENCHMARK(BM_LoopbackReload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(BenchWarmUp());
BENCHMARK(BM_ServerFetch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurlFetch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TableMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneralReaderBlobs)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return RunPlainBenchmarks(argc, argv);
}
