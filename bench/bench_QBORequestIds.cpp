// The request ids of a QuickBooks Online send over a 5,000-line statement: QBORequestIdFor for
// every line with the statement's index of keys (the duplicate guard's switch, the occurrence count
// and the MD5), against hashing the same keys alone (QBORequestIdOf with the count given). The
// goal: within 3 times the bare hashing, whatever the statement's size.
#include "GuiBenchMain.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uStatementTable.h"
#include "platform/uFolders.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "processing/uDashboard.h"
#include "posting/uGuardCheck.h"
#include "quickbooks/uQBOSafety.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

constexpr int kLines = 5000;

struct TStatement
{
    QTemporaryDir Dir;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDashboard> Window;
    QList<std::array<QString, 3>> Lines;   // date, description, total key text
    std::unique_ptr<TQBOReqIndex> Index;

    TStatement()
    {
        QFile ini(Dir.filePath(QStringLiteral("tavrel.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Posting]\r\nDuplicateGuard=1\r\n");
        ini.close();
        OverrideFolderForTests(TFolder::DefaultDataRoot, Dir.filePath(QStringLiteral("root")));
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->FDataDir = Dir.path() + QLatin1Char('/');
        Module->Table_Completed->OpenForAppend();
        Module->Table_Completed->LoadFromJson(QStringLiteral(R"([{"ID":41,"UNIQUE_ID":"U-41","CLIENT_ID":7}])"));
        Module->Table_Completed->First();
        TMemTable &t = *Module->Table_Client_Transactions;
        QVector<TQBOReqRow> rows;
        for (int i = 0; i < kLines; ++i) {
            t.Append();
            t.FieldByName(QStringLiteral("Send")).SetAsBoolean(true);
            t.FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("%1/%2/2024").arg(i % 12 + 1).arg(i % 28 + 1));
            t.FieldByName(QStringLiteral("Description")).SetAsString(QStringLiteral("POS PURCHASE %1 MERCHANT #%2").arg(i).arg(i * 13 % 997));
            t.FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromCents(-(1000 + i * 37)));
            t.Post();
            Lines.append({t.FieldByName(QStringLiteral("Date")).AsString(), t.FieldByName(QStringLiteral("Description")).AsString(),
                          TotalKeyText(t.FieldByName(QStringLiteral("Total")))});
            rows.append(TQBOReqRow{Lines.last()[0], Lines.last()[1], Lines.last()[2], true});
        }
        Index = std::make_unique<TQBOReqIndex>(rows, true);
        Window = std::make_unique<TfDashboard>(Module.get());
    }
    ~TStatement()
    {
        Window.reset();
        DataModule1 = nullptr;
        Module.reset();
        ResetFolderOverrides();
    }
};

TStatement *g_statement = nullptr;

// Every line's request id as the posting asks for it.
void BM_RequestIdFor5000(benchmark::State &state)
{
    TStatement &s = *g_statement;
    for (auto _ : state) {
        for (const auto &line : s.Lines)
            benchmark::DoNotOptimize(QBORequestIdFor(s.Window->Posting, line[0], line[1], line[2], false, s.Index.get()));
    }
    state.counters["us_per_id"] = benchmark::Counter(double(state.iterations()) * kLines,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RequestIdFor5000)->Unit(benchmark::kMillisecond);

// The floor: the same keys hashed into request ids, the dates already normal and the counts known.
void BM_HashKeysAlone5000(benchmark::State &state)
{
    TStatement &s = *g_statement;
    QList<QString> dates;
    for (const auto &line : s.Lines)
        dates.append(NormalizeTxDate(line[0]));
    for (auto _ : state) {
        for (qsizetype i = 0; i < s.Lines.size(); ++i)
            benchmark::DoNotOptimize(QBORequestIdOf(QStringLiteral("U-41"), dates[i], s.Lines[i][1], s.Lines[i][2], false, 0));
    }
    state.counters["us_per_id"] = benchmark::Counter(double(state.iterations()) * kLines,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HashKeysAlone5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(
        argc, argv,
        [] {
            g_statement = new TStatement;
            return true;
        },
        [] { delete g_statement; });
}
