// The portal inbox's load: 20,000 statements of 2,000 portal clients in pages of 1,000, against a
// firm of 5,000 clients. Load_All reads the pages (each answer's text read into records, the
// action's pause on the test clock), builds the account-year rows, makes the link suggestions, sorts
// by the link column and fills every cell's text. Parse_Only walks the same pages with simdjson
// alone (every key and value touched once); Parse_BuildRecords walks them and builds the same
// records, the fair floor of reading them. Load_ReadPagesOnly and
// Load_AfterReading time the two halves of Load_All apart: the reading against that floor, and the
// work over records already read, which bounds what any reader can make of the whole.

#include "intake/uDKM.h"
#include "intake/uDKMInbox.h"
#include "intake/uDKMMatch.h"
#include "platform/uClock.h"

#include "SimdjsonWalk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kStatements = 20000;
constexpr int kPortalClients = 2000;
constexpr int kFirmClients = 5000;

const std::vector<QByteArray> &Pages()
{
    static const std::vector<QByteArray> pages = [] {
        std::vector<QByteArray> out;
        for (int page = 0; page < kStatements / kDKMPageSize; ++page) {
            QJsonArray data;
            for (int i = 0; i < kDKMPageSize; ++i) {
                const int n = page * kDKMPageSize + i;
                const int client = n % kPortalClients;
                const int account = (n / kPortalClients) % 2;
                const int month = 1 + (n / (kPortalClients * 2)) % 12;
                const int year = 2024 + n / (kPortalClients * 24) % 2;
                data.append(QJsonObject{{"attachment_id", QStringLiteral("att-%1").arg(n)},
                                        {"file_name", QStringLiteral("statement-%1.pdf").arg(n)},
                                        {"content_type", "application/pdf"},
                                        {"file_size", 48213},
                                        {"download_url", QStringLiteral("https://portal.example/files/att-%1?expires=1767225600&sig=%2")
                                                             .arg(n)
                                                             .arg(QString(64, QLatin1Char('a')))},
                                        {"client_id", QStringLiteral("dkc-%1").arg(client)},
                                        {"client_business_name", QStringLiteral("Client %1 Holdings, LLC").arg(client)},
                                        {"bank_account_id", QStringLiteral("acct-%1-%2").arg(client).arg(account)},
                                        {"bank_account_nickname", account ? QStringLiteral("Visa") : QStringLiteral("Checking")},
                                        {"account_last4", QStringLiteral("%1").arg(1000 + client % 9000)},
                                        {"account_type", account ? QStringLiteral("credit_card") : QStringLiteral("checking")},
                                        {"tax_year", year},
                                        {"month", month},
                                        {"imported_at", n % 3 == 0 ? QJsonValue(QStringLiteral("2025-02-01T10:00:00Z")) : QJsonValue()},
                                        {"imported_by", QJsonValue()}});
            }
            out.push_back(QJsonDocument(QJsonObject{{"data", data}, {"has_more", page + 1 < kStatements / kDKMPageSize}})
                              .toJson(QJsonDocument::Compact));
        }
        return out;
    }();
    return pages;
}

std::vector<TDKMCandidate> FirmClients()
{
    std::vector<TDKMCandidate> firm;
    for (int i = 0; i < kFirmClients; ++i)
        firm.push_back({i + 1, i % 2 == 0 ? QStringLiteral("Client %1 Holdings").arg(i) : QStringLiteral("Firm client %1").arg(i)});
    return firm;
}

void Parse_Only(benchmark::State &state)
{
    std::vector<std::unique_ptr<simdjsonwalk::TWalk>> walks;
    for (const QByteArray &page : Pages())
        walks.push_back(std::make_unique<simdjsonwalk::TWalk>(page));
    for (auto _ : state) {
        for (const auto &walk : walks)
            benchmark::DoNotOptimize(walk->Run());
    }
}
BENCHMARK(Parse_Only)->Unit(benchmark::kMillisecond);

// The fair floor of reading the pages: simdjson walking each page and building the same records,
// every member's value copied into its field (a text as a QString, a number as its type, a null as
// an empty text), the pages' records gathered in one list. Least the reading can cost: each
// statement must become its record; the walk alone (Parse_Only) builds nothing.
std::vector<TDKMStatementRec> BuildRecordsFloor(simdjson::ondemand::parser &parser,
                                                const std::vector<simdjson::padded_string> &pages)
{
    std::vector<TDKMStatementRec> statements;
    for (const simdjson::padded_string &page : pages) {
        simdjson::ondemand::document doc = parser.iterate(page);
        bool more = false;
        for (auto field : doc.get_object()) {
            const std::string_view key = field.unescaped_key().value();
            if (key == "has_more") {
                more = field.value().get_bool().value();
                continue;
            }
            if (key != "data")
                continue;
            for (auto row : field.value().get_array()) {
                TDKMStatementRec rec;
                for (auto member : row.get_object()) {
                    const std::string_view name = member.unescaped_key().value();
                    simdjson::ondemand::value value = member.value();
                    if (value.is_null().value())
                        continue;
                    const auto text = [&value] {
                        const std::string_view t = value.get_string().value();
                        return QString::fromUtf8(t.data(), qsizetype(t.size()));
                    };
                    if (name == "attachment_id") rec.AttachmentId = text();
                    else if (name == "file_name") rec.FileName = text();
                    else if (name == "content_type") rec.ContentType = text();
                    else if (name == "file_size") rec.FileSize = value.get_int64().value();
                    else if (name == "download_url") rec.DownloadUrl = text();
                    else if (name == "client_id") rec.ClientId = text();
                    else if (name == "client_business_name") rec.ClientName = text();
                    else if (name == "bank_account_id") rec.BankAccountId = text();
                    else if (name == "bank_account_nickname") rec.AccountNickname = text();
                    else if (name == "account_last4") rec.AccountLast4 = text();
                    else if (name == "account_type") rec.AccountType = text();
                    else if (name == "tax_year") rec.TaxYear = int(value.get_int64().value());
                    else if (name == "month") rec.Month = int(value.get_int64().value());
                    else if (name == "imported_at") rec.ImportedAt = text();
                    else if (name == "imported_by") rec.ImportedBy = text();
                }
                statements.push_back(std::move(rec));
            }
        }
        if (!more)
            break;
    }
    return statements;
}

void Parse_BuildRecords(benchmark::State &state)
{
    std::vector<simdjson::padded_string> pages;
    for (const QByteArray &page : Pages())
        pages.emplace_back(page.constData(), size_t(page.size()));
    simdjson::ondemand::parser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildRecordsFloor(parser, pages).size());
}
BENCHMARK(Parse_BuildRecords)->Unit(benchmark::kMillisecond);

// Reading the pages as the inbox does: each page's text read into its records.
std::vector<TDKMStatementRec> ReadPages(const std::vector<QByteArray> &pages)
{
    std::vector<TDKMStatementRec> statements;
    for (const QByteArray &page : pages) {
        TDKMStatementsPage read = DKMReadStatementsPage(page);
        TClock::SleepMs(kDKMPauseMs);
        const bool more = read.IsArray && DKMMorePages(int(read.Records.size()), read.HasMore);
        statements.insert(statements.end(), std::make_move_iterator(read.Records.begin()),
                          std::make_move_iterator(read.Records.end()));
        if (!more)
            break;
    }
    return statements;
}

// What the inbox does with the records: BuildData, the suggestions, the sort and every cell's text.
void ShowStatements(benchmark::State &state, const std::vector<TDKMStatementRec> &statements,
                    const std::vector<TDKMCandidate> &firm)
{
    const std::vector<TDKMAcctYear> data = BuildData(statements, {});
    std::vector<TDKMNamed> unlinked;
    QSet<QString> seen;
    for (const TDKMAcctYear &row : data)
        if (!seen.contains(row.ClientId)) {
            seen.insert(row.ClientId);
            unlinked.push_back({row.ClientId, row.ClientName});
        }
    const std::vector<TDKMSuggestion> suggestions = SuggestLinks(unlinked, firm);
    QHash<QString, QString> suggested;
    for (const TDKMSuggestion &s : suggestions)
        suggested.insert(s.PortalClientId, s.ClientName);
    const TLinkedNameOf linked = [](const QString &) { return QString(); };
    const std::vector<TGridRow> rows = VisibleRows(data, QString(), 1, true, linked);
    qint64 chars = 0;
    for (const TGridRow &r : rows) {
        const TDKMAcctYear &row = data[std::size_t(r.DataIdx)];
        chars += row.ClientName.size() + LinkCellText(QString(), suggested.value(row.ClientId)).size() +
                 PostsAsCellText(row).size() + QString::number(row.Year).size();
        for (const TDKMCell &cell : row.Months)
            chars += MonthCellText(cell).size();
    }
    benchmark::DoNotOptimize(chars);
    state.counters["rows"] = double(rows.size());
    state.counters["suggestions"] = double(suggestions.size());
}

void Load_All(benchmark::State &state)
{
    const auto &pages = Pages();
    const std::vector<TDKMCandidate> firm = FirmClients();
    TTestClockScope clock;
    for (auto _ : state)
        ShowStatements(state, ReadPages(pages), firm);
}
BENCHMARK(Load_All)->Unit(benchmark::kMillisecond);

// The two halves of Load_All apart: the reading, whose floor is the walk, and the rest over
// records already read, which no JSON reader can make faster.
void Load_ReadPagesOnly(benchmark::State &state)
{
    const auto &pages = Pages();
    TTestClockScope clock;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadPages(pages).size());
}
BENCHMARK(Load_ReadPagesOnly)->Unit(benchmark::kMillisecond);

void Load_AfterReading(benchmark::State &state)
{
    const std::vector<TDKMCandidate> firm = FirmClients();
    std::vector<TDKMStatementRec> statements;
    {
        TTestClockScope clock;
        statements = ReadPages(Pages());
    }
    for (auto _ : state)
        ShowStatements(state, statements, firm);
}
BENCHMARK(Load_AfterReading)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
