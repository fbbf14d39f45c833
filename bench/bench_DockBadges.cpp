// The portal item's count on the main thread: 20,000 portal statements over 5,000 clients, through
// the clients table (walk keeping the current row, then the count) against the same count over
// plain arrays. Both in the same run.
#include "PlainBenchMain.h"
#include "shell/uDockBadges.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"

#include <benchmark/benchmark.h>

#include <QSet>
#include <QStringList>

#include <random>

namespace {

constexpr int kClients = 5000;
constexpr int kStatements = 20000;

struct TFixture
{
    std::vector<TDKMBadgeStatement> Records;
    QStringList Links;   // a client's portal id, empty for clients not linked
    std::unique_ptr<TDataModule1> Data;

    TFixture()
    {
        std::mt19937 random(17);
        QString json = QStringLiteral("[");
        for (int i = 0; i < kClients; ++i) {
            const QString link = i % 5 == 0 ? QString() : QStringLiteral("P-%1").arg(i);
            Links << link;
            json += QStringLiteral(R"({"ID":%1,"CLIENT_NAME":"Client %1","DKM_CLIENT_ID":"%2"})").arg(i + 1).arg(link);
            json += i + 1 < kClients ? QStringLiteral(",") : QStringLiteral("]");
        }
        Data = std::make_unique<TDataModule1>();
        Data->Table_Quickbooks->OpenForAppend();
        Data->Table_Quickbooks->LoadFromJson(json);
        for (int i = 0; i < kStatements; ++i) {
            // A few statements name portal clients nobody links to; a third are imported.
            const int client = int(random() % (kClients + 500));
            Records.push_back({QStringLiteral("P-%1").arg(client),
                               i % 3 == 0 ? QStringLiteral("2025-01-10T09:00:00Z") : QString()});
        }
    }
};

TFixture &Fixture()
{
    static TFixture fixture;
    return fixture;
}

void BM_PortalCountThroughTheClientsTable(benchmark::State &state)
{
    TFixture &f = Fixture();
    for (auto _ : state) {
        const int count = CountWaitingStatements(f.Records, LinkedPortalClients(*f.Data->Table_Quickbooks));
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_PortalCountThroughTheClientsTable)->Unit(benchmark::kMillisecond);

void BM_PortalCountOverPlainArrays(benchmark::State &state)
{
    TFixture &f = Fixture();
    for (auto _ : state) {
        QSet<QString> linked;
        linked.reserve(int(f.Links.size()));
        for (const QString &link : std::as_const(f.Links)) {
            const QString id = link.trimmed();
            if (!id.isEmpty())
                linked.insert(id);
        }
        int count = 0;
        for (const TDKMBadgeStatement &record : f.Records)
            if (record.ImportedAt.isEmpty() && linked.contains(record.ClientId))
                ++count;
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_PortalCountOverPlainArrays)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunPlainBenchmarks(argc, argv);
}
