// A client's chart and names read from QuickBooks Desktop, against the kit's own searches of the
// same lists, and ranking a client's account names for one statement name against their bare edit
// distances.
//
// The chart read runs against tavrel-qbd (build/bin) with 9,999 accounts and 50,000 names. Its
// counter "requests" is the qbXML messages one read sends (the company check is a request of its
// own: the counter "checks").

#include "BenchSize.h"
#include "PlainBenchMain.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uHttpClient.h"
#include "platform/uMemTable.h"
#include "qbd/uQBDKit.h"
#include "quickbooks/uAcctNames.h"
#include "quickbooks/uClientChart.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// Starts one tavrel-qbd process filled with generated accounts and names, then times two ways of
// pulling those lists: ReadClientChartAndNames, with a client row set current in a data module,
// and TiqbObjSearch used directly. A second pair works without the server: it scores 2,000
// generated account names against one statement name and sorts them, beside plain EditSimilarity
// calls. Company() builds the server on first use, so the chart benchmark that runs first waits
// for it before its timed loop.
const QString kTavrelApp = QStringLiteral("ApplicationName=\"Tavrel\"");

// tavrel-qbd with the big company, and a data module whose current client needs its file.
class TBigCompany
{
public:
    // The order matters: the address is known only once the server has printed it, the lists are
    // filled through that address, and the client row needs the company file's path from the
    // server's describe reply.
    TBigCompany()
    {
        // Resolved from the executable's folder, so the benchmark can be started from any working
        // directory.
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/tavrel-qbd"));
        FProcess.start(program, {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                 QStringLiteral("0"), QStringLiteral("--data"), FDir.path(),
                                 QStringLiteral("--test-controls")});
        if (!FProcess.waitForStarted() || !FProcess.waitForReadyRead(20000))
            throw std::runtime_error("tavrel-qbd did not start");
        const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
        // Keeps the part of the printed line from "http" on; the trim above matters because paths
        // are appended straight to this address.
        FUrl = line.mid(line.indexOf(QLatin1String("http")));
        SetQBDesktopAddress(FUrl);
        const char *types[] = {"Expense", "Income", "CostOfGoodsSold", "OtherExpense", "Bank", "CreditCard",
                               "FixedAsset", "OtherCurrentLiability", "Equity"};
        // Nine account types with 1,111 entries each make the 9,999 accounts; the type's index in
        // the prefix keeps their names apart. The vendors, customers and employees below add
        // 25,000 + 20,000 + 5,000 = 50,000 names.
        for (int i = 0; i < 9; ++i)
            Control(QStringLiteral("list-entries"), {{"kind", "Account"}, {"prefix", QStringLiteral("Account %1-").arg(i)},
                                                     {"count", BenchSize(1111, 5)}, {"width", 4}, {"account_type", types[i]}});
        Control(QStringLiteral("list-entries"), {{"kind", "Vendor"}, {"prefix", "Vendor "}, {"count", BenchSize(25000, 20)}, {"width", 5}});
        Control(QStringLiteral("list-entries"), {{"kind", "Customer"}, {"prefix", "Customer "}, {"count", BenchSize(20000, 20)}, {"width", 5}});
        Control(QStringLiteral("list-entries"), {{"kind", "Employee"}, {"prefix", "Staff "}, {"count", BenchSize(5000, 10)}, {"width", 4}});

        THttpRequest describe;
        describe.Url = FUrl + QStringLiteral("/__test/qbd/describe");
        const QString file = QJsonDocument::fromJson(FHttp.Send(describe).Body).object().value("main_file").toString();
        FModule = std::make_unique<TDataModule1>();
        TTVBridgeTable *clients = FModule->Table_Quickbooks;
        clients->SetResource(QString());
        clients->OpenForAppend();
        // One past the last slash, so the folder keeps its slash and the file name has none:
        // "/a/b.qbw" gives 3, then "/a/" and "b.qbw". Without a slash, lastIndexOf returns -1, the
        // cut is 0 and the whole text becomes the file name.
        const qsizetype cut = file.lastIndexOf(QLatin1Char('/')) + 1;
        clients->LoadFromJson(QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{
            {"ID", 1}, {"CLIENT_NAME", "Big client"}, {"USE_QBO", false}, {"QB_FILE_PATH", file.left(cut)},
            {"QB_FILE_NAME", file.mid(cut)}}}).toJson()));
        clients->First();
    }
    ~TBigCompany()
    {
        // The data module goes while the server still runs; the server then gets up to five
        // seconds to end.
        FModule.reset();
        FProcess.terminate();
        FProcess.waitForFinished(5000);
    }

    // qbXML messages and company checks since the last call.
    int Requests(const QString &path)
    {
        THttpRequest r;
        // FSince is not moved here, so calls for different paths all count from the same
        // MarkRequests.
        r.Url = FUrl + QStringLiteral("/__test/requests?path=") + path + QStringLiteral("&since=%1").arg(FSince);
        const QJsonArray rows = QJsonDocument::fromJson(FHttp.Send(r).Body).array();
        return int(rows.size());
    }
    // Remembers the id of the last logged request, so that filling the lists and earlier
    // benchmarks stay out of the next counts. An empty log gives 0, the same as before any mark.
    void MarkRequests()
    {
        THttpRequest r;
        r.Url = FUrl + QStringLiteral("/__test/requests");
        const QJsonArray rows = QJsonDocument::fromJson(FHttp.Send(r).Body).array();
        FSince = rows.isEmpty() ? 0 : rows.last().toObject().value("id").toInteger();
    }

private:
    void Control(const QString &what, const QJsonObject &body)
    {
        THttpRequest r;
        r.Verb = "POST";
        r.Url = FUrl + QStringLiteral("/__test/qbd/") + what;
        r.Headers = {{"Content-Type", "application/json"}};
        r.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        FHttp.Send(r);
    }

    // Declared before FProcess and so destroyed after it: the data folder is removed only when the
    // process object is gone.
    QTemporaryDir FDir;
    QProcess FProcess;
    QString FUrl;
    THttpClient FHttp;
    std::unique_ptr<TDataModule1> FModule;
    qint64 FSince = 0;
};

// The static is built by the first call and shared by later ones, so repetitions reuse the same
// server and lists.
TBigCompany &Company()
{
    static TBigCompany company;
    return company;
}

void BM_ReadClientChartAndNames(benchmark::State &state)
{
    TBigCompany &company = Company();
    company.MarkRequests();
    int accounts = 0;
    int names = 0;
    for (auto _ : state) {
        // Fresh lists in each pass, so no read starts with an earlier read's entries or capacity.
        QList<TChartAcct> chart;
        QList<TClientName> list;
        bool namesOK = false;
        QString err;
        // A chart that was read without its names counts as a failure too, since the timing would
        // cover only part of the work.
        if (!ReadClientChartAndNames(chart, list, namesOK, err) || !namesOK)
            state.SkipWithError(err.toUtf8().constData());
        accounts = int(chart.size());
        names = int(list.size());
    }
    state.counters["accounts"] = accounts;
    state.counters["names"] = names;
    // Asked for after the loop, so the query is not timed. The total is divided by the passes: 12
    // messages over 3 passes show as 4.
    state.counters["requests"] = double(company.Requests(QStringLiteral("/qbxmlrp/request"))) / double(state.iterations());
    state.counters["checks"] = double(company.Requests(QStringLiteral("/qbxmlrp/company-file"))) / double(state.iterations());
}
BENCHMARK(BM_ReadClientChartAndNames)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1))->Repetitions(BenchSize(3, 1))->ReportAggregatesOnly(true);

// The kit alone: the same four searches, each result's name and aggregate taken.
void BM_KitSearches(benchmark::State &state)
{
    // Called only for its effect: the server must run and its address be set before the kit
    // searches.
    Company();
    for (auto _ : state) {
        // Created and closed inside the loop, so each pass pays for its own connection.
        TiqbObjSearch search;
        search.SetQBConnectionString(kTavrelApp);
        qsizetype chars = 0;
        for (int type : {int(qtAccountSearch), int(qtVendorSearch), int(qtCustomerSearch), int(qtEmployeeSearch)}) {
            search.Reset();
            search.SetQueryType(type);
            // Accounts are wanted in every status, the three name lists only where active.
            search.SetActiveStatus(type == qtAccountSearch ? asAll : asActiveOnly);
            // Above the longest generated list, the 25,000 vendors, so the limit cuts nothing off.
            search.SetMaxResults(99999);
            search.Search();
            for (int i = 0; i < search.ResultCount(); ++i)
                chars += search.ResultName(i).size() + search.ResultAggregate(i).size();
        }
        search.CloseQBConnection();
        // Using the summed lengths keeps the compiler from dropping the reads of names and
        // aggregates.
        benchmark::DoNotOptimize(chars);
    }
}
BENCHMARK(BM_KitSearches)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1))->Repetitions(BenchSize(3, 1))->ReportAggregatesOnly(true);

// 2,000 account names of a client, with bank words, numbers and sub-accounts.
const QStringList &ClientAccounts()
{
    static const QStringList names = [] {
        QStringList list;
        // A fixed seed gives the same names in every run, so timings can be compared between runs.
        QRandomGenerator random(2024);
        const char *words[] = {"Chase", "Checking", "Operating", "Payroll", "Savings", "Visa", "Business", "Reserve",
                               "Travel", "Office", "Supplies", "Meals", "Fuel", "Rent", "Utilities", "Insurance"};
        for (int i = 0; i < 2000; ++i) {
            QString name = QString::fromLatin1(words[random.bounded(16)]) + QLatin1Char(' ') +
                           QString::fromLatin1(words[random.bounded(16)]);
            // Every third name ends in a number padded to four digits, such as 42 as "0042".
            if (i % 3 == 0)
                name += QStringLiteral(" %1").arg(random.bounded(10000), 4, 10, QLatin1Char('0'));
            // Every seventh name becomes a sub-account. The parent goes in front after any number
            // was added, so entry 21 gets both: "Parent 21:", two words, then the number.
            if (i % 7 == 0)
                name = QStringLiteral("Parent %1:").arg(i % 50) + name;
            list.append(name);
        }
        return list;
    }();
    return names;
}

// Unlike the generated names it has capitals throughout a word, a double space and dots before its
// number.
const QString kStatementName = QStringLiteral("CHASE  Business Checking ...4417");

void BM_RankAccountNames(benchmark::State &state)
{
    const QStringList &names = ClientAccounts();
    for (auto _ : state) {
        QList<std::pair<double, int>> ranked;
        ranked.reserve(names.size());
        for (int i = 0; i < names.size(); ++i)
            ranked.append({AccountNameSimilarity(kStatementName, names[i]), i});
        // Highest score first; the stable sort keeps equal scores in list order, so 0.4, 0.9, 0.9
        // at 0, 1, 2 become 1, 2, 0.
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        benchmark::DoNotOptimize(ranked.data());
    }
}
BENCHMARK(BM_RankAccountNames)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Runs over the same names without pairs or sorting, so the gap to BM_RankAccountNames is the cost
// of the fuller scoring and the ranking. The sum only keeps the results in use.
void BM_BareEditDistances(benchmark::State &state)
{
    const QStringList &names = ClientAccounts();
    for (auto _ : state) {
        double sum = 0;
        for (const QString &name : names)
            sum += EditSimilarity(kStatementName, name);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BareEditDistances)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    return RunPlainBenchmarks(argc, argv);
}
