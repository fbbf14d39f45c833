// Reading a client's QuickBooks lists: the Desktop read (eighteen searches besides the company
// check) against the kit's own eighteen searches of the same lists, a reuse within a batch, the
// Online read of 5,500 accounts, vendors and customers, and the hub's search over 5,000 clients
// against a TMemTable Locate of the same prefix.
//
// The Online read has for its floor the bare queries it must make (BM_OnlineBareQueries): the same
// paged queries of the three lists sent to the same stand-in over one connection with the same
// token, each answer's rows walked with simdjson and their names taken, nothing else; written here,
// none of the program's Online code. BM_OnlineBareQueriesAgree checks that they find the rows the
// read keeps.
//
// Counters: "requests" are the qbXML messages of one read, "checks" its company-file questions,
// "queries" the QuickBooks Online queries per list.

#include "BenchSize.h"
#include "QBOSignIn.h"
#include "bridge/uBridgeTable.h"
#include "clients/uClientLists.h"
#include "clients/uClients.h"
#include "data/uData.h"
#include "platform/uDesktopWindows.h"
#include "platform/uHttpClient.h"
#include "platform/uMemTable.h"
#include "qbd/uQBDKit.h"
#include "quickbooks/uQBListCache.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOHooks.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <memory>
#include <stdexcept>

namespace {

// Connection string for BM_KitEighteenSearches, which drives the kit itself; the other benchmarks
// don't use it.
const QString kTavrelApp = QStringLiteral("ApplicationName=\"Tavrel\"");

// A child process serving HTTP on this machine for as long as the object lives, plus the client
// that seeds it and asks which requests it has received.
class TStandin
{
public:
    // Returns only once the process has printed its first output, since the address is read from
    // that. The throw leaves the destructor unrun, but QProcess's own destructor ends a process
    // that did start.
    TStandin(const char *name, const QStringList &extra = {})
    {
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/") + QLatin1String(name));
        FProcess.start(program, QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                            QStringLiteral("0"), QStringLiteral("--data"), FDir.path(),
                                            QStringLiteral("--test-controls")} + extra);
        if (!FProcess.waitForStarted() || !FProcess.waitForReadyRead(20000))
            throw std::runtime_error("a stand-in did not start");
        const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
        // Whatever stands before "http" on the printed line is dropped, and the rest becomes the
        // base that the request paths are appended to.
        Url = line.mid(line.indexOf(QLatin1String("http")));
    }
    ~TStandin()
    {
        // The process is asked to stop and waited for here, before the members go, so it has up to
        // five seconds to let go of its files in FDir.
        FProcess.terminate();
        FProcess.waitForFinished(5000);
    }
    // Only verbs other than GET carry the body. An answer that isn't JSON gives a null document,
    // from which callers read an empty array or object, so Requests then gives 0.
    QJsonDocument Call(const QByteArray &verb, const QString &path, const QJsonObject &body = {})
    {
        THttpRequest r;
        r.Verb = verb;
        r.Url = Url + path;
        if (verb != "GET") {
            r.Headers = {{"Content-Type", "application/json"}};
            r.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        }
        return QJsonDocument::fromJson(FHttp.Send(r).Body);
    }
    // Counts the logged requests for one path, passing the id kept by MarkRequests as the starting
    // point. Call it after the timed loop, as it sends a request itself.
    int Requests(const QString &path)
    {
        return int(Call("GET", QStringLiteral("/__test/requests?path=") + path + QStringLiteral("&since=%1").arg(FSince)).array().size());
    }
    // Keeps the id of the last logged request, or 0 when the log is empty. Calling it after the
    // setup keeps seeding and first reads out of the counters.
    void MarkRequests()
    {
        const QJsonArray rows = Call("GET", QStringLiteral("/__test/requests")).array();
        FSince = rows.isEmpty() ? 0 : rows.last().toObject().value("id").toInteger();
    }
    QString Url;

private:
    // Declared before FProcess and so destroyed after it: the folder is removed once the process
    // object is gone.
    QTemporaryDir FDir;
    QProcess FProcess;
    THttpClient FHttp;
    qint64 FSince = 0;
};

// The one data module of the benchmarks (each benchmark makes the one it needs).
std::unique_ptr<TDataModule1> &OwnedModule()
{
    // Built empty on first use and alive until the program exits, so main empties it by hand while
    // the QApplication still exists.
    static std::unique_ptr<TDataModule1> module;
    return module;
}

// Replaces the module, so table pointers taken from the earlier one are dead afterwards.
// Benchmarks therefore fetch their tables through DataModule1 after their setup.
TDataModule1 *NewModule()
{
    // Without this reset the old module would still be alive while make_unique builds the new one,
    // because the assignment frees the old one last.
    OwnedModule().reset();
    FreeDataModule1();
    OwnedModule() = std::make_unique<TDataModule1>();
    return OwnedModule().get();
}

// The data module with one client row.
void ModuleWith(const QJsonObject &client, bool qboSwitch)
{
    TDataModule1 *module = NewModule();
    for (TTVBridgeTable *t : {module->Table_Quickbooks, module->Table_Settings}) {
        t->SetResource(QString());
        t->OpenForAppend();
    }
    // The Online switch follows the kind of client: off for the Desktop company, on for the Online
    // one.
    module->Table_Settings->LoadFromJson(QJsonDocument(QJsonArray{QJsonObject{
        {"ID", 1}, {"QBO_USETESTENVIRONMENT", false}, {"QBO_ENABLED", qboSwitch}}}).toJson(QJsonDocument::Compact));
    module->Table_Quickbooks->LoadFromJson(QJsonDocument(QJsonArray{client}).toJson(QJsonDocument::Compact));
    // bRulesClick is given no client by the benchmarks, so the one row is made current here.
    module->Table_Quickbooks->First();
}

struct TDesktopCompany
{
    TDesktopCompany()
    {
        SetQBDesktopAddress(Qbd.Url);
        const char *types[] = {"Expense", "CostOfGoodsSold", "OtherExpense", "FixedAsset", "CreditCard",
                               "OtherCurrentLiability", "LongTermLiability", "Equity", "Income", "OtherIncome",
                               "AccountsPayable", "AccountsReceivable", "OtherAsset", "Bank", "OtherCurrentAsset",
                               "NonPosting"};
        // The last type takes what the others leave, so the total is exact: 9999 - 15 x 625 = 624
        // accounts, or 80 - 15 x 5 = 5 at the small size.
        int left = BenchSize(9999, 80);
        for (int i = 0; i < 16; ++i) {
            const int count = i == 15 ? left : BenchSize(625, 5);
            left -= count;
            // The type's index and the hyphen in the prefix keep the names of different types
            // apart: "Account 1-" is no prefix of "Account 10-".
            Qbd.Call("POST", QStringLiteral("/__test/qbd/list-entries"),
                     {{"kind", "Account"}, {"prefix", QStringLiteral("Account %1-").arg(i)}, {"count", count}, {"width", 4},
                      {"account_type", types[i]}});
        }
        Qbd.Call("POST", QStringLiteral("/__test/qbd/list-entries"), {{"kind", "Vendor"}, {"prefix", "Vendor "}, {"count", BenchSize(9999, 20)}, {"width", 4}});
        Qbd.Call("POST", QStringLiteral("/__test/qbd/list-entries"), {{"kind", "Customer"}, {"prefix", "Customer "}, {"count", BenchSize(9999, 20)}, {"width", 4}});
        const QString file = Qbd.Call("GET", QStringLiteral("/__test/qbd/describe")).object().value("main_file").toString();
        File = file;
        UseThisClient();
        // A fixed list with one visible QuickBooks window replaces the machine's real windows, so
        // the read doesn't depend on what is open where the benchmark runs.
        SetTopLevelWindowsForTests([] {
            TDesktopWindow w;
            w.Title = QStringLiteral("Books.qbw - QuickBooks Desktop");
            w.Visible = true;
            return QList<TDesktopWindow>{w};
        });
    }
    // Run at the start of each benchmark that reads through the program, as another benchmark may
    // have replaced the module since.
    void UseThisClient()
    {
        // The slash stays with the folder: "/data/Books.qbw" splits into "/data/" and "Books.qbw".
        // With no slash, lastIndexOf gives -1, the cut is 0 and the whole text is the file name.
        const qsizetype cut = File.lastIndexOf(QLatin1Char('/')) + 1;
        ModuleWith({{"ID", 1}, {"CLIENT_NAME", "Big client"}, {"USE_QBO", false}, {"QB_FILE_PATH", File.left(cut)},
                    {"QB_FILE_NAME", File.mid(cut)}},
                   false);
    }
    TStandin Qbd{"tavrel-qbd"};
    QString File;
};

// Started and seeded by the first benchmark that asks, then shared by the later ones, so seeding
// is paid once and a filtered run that needs no Desktop starts none.
TDesktopCompany &Desktop()
{
    static TDesktopCompany company;
    return company;
}

// Times the whole read behind bRulesClick. The request counts are fetched after the loop, outside
// the timing, and divided by the iterations to give the figures for one read.
void BM_DesktopListRead(benchmark::State &state)
{
    TDesktopCompany &company = Desktop();
    company.UseThisClient();
    company.Qbd.MarkRequests();
    int accounts = 0;
    for (auto _ : state) {
        bRulesClick();
        // The id is that of the row UseThisClient loads; lists held for any other client mean that
        // this read didn't complete.
        if (ClientListsState().ListsClientID != QLatin1String("1"))
            state.SkipWithError("the read did not finish");
        accounts = DataModule1->Table_ChartofAccounts->RecordCount();
    }
    state.counters["accounts"] = accounts;
    state.counters["names"] = DataModule1->Table_Vendors->RecordCount();
    state.counters["requests"] = double(company.Qbd.Requests(QStringLiteral("/qbxmlrp/request"))) / double(state.iterations());
    state.counters["checks"] = double(company.Qbd.Requests(QStringLiteral("/qbxmlrp/company-file"))) / double(state.iterations());
}
BENCHMARK(BM_DesktopListRead)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1))->Repetitions(BenchSize(3, 1))->ReportAggregatesOnly(true);

// The kit alone: the same eighteen searches with every result's name taken.
void BM_KitEighteenSearches(benchmark::State &state)
{
    // Called for its setup alone: the address is set and the lists are seeded before the kit
    // connects.
    Desktop();
    for (auto _ : state) {
        TiqbObjSearch search;
        search.SetQBConnectionString(kTavrelApp);
        search.SetRetrieveNamesOnly(true);
        search.SetActiveStatus(asAll);
        // As many as the longest seeded list, 9,999 vendors or customers, so no search is cut
        // short.
        search.SetMaxResults(9999);
        qsizetype chars = 0;
        // Walks the enum by number, so it relies on the account types lying without gaps between
        // these two. They make sixteen searches; vendors and customers bring the total to
        // eighteen.
        for (int type = int(atAccountsPayable); type <= int(atOtherIncome); ++type) {
            search.SetQueryType(qtAccountSearch);
            search.SetAccountType(TiqbAccountTypes(type));
            search.Search();
            for (int i = 0; i < search.ResultCount(); ++i)
                chars += search.ResultName(i).size();
        }
        // The search object is reused, so the last account type would otherwise still be set
        // during the vendor and customer searches.
        search.SetAccountType(atUnspecified);
        for (int type : {int(qtVendorSearch), int(qtCustomerSearch)}) {
            search.SetQueryType(type);
            search.Search();
            for (int i = 0; i < search.ResultCount(); ++i)
                chars += search.ResultName(i).size();
        }
        // Closed inside the loop, so each iteration bears the cost of its own connection, as the
        // search object is also new each time.
        search.CloseQBConnection();
        benchmark::DoNotOptimize(chars);
    }
}
BENCHMARK(BM_KitEighteenSearches)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1))->Repetitions(BenchSize(3, 1))->ReportAggregatesOnly(true);

// One full read fills the lists before the timing starts; the loop then times only
// ReuseBatchLists. The requests counter is the total over all iterations, not per iteration, so a
// single request would show.
void BM_ReuseWithinABatch(benchmark::State &state)
{
    TDesktopCompany &company = Desktop();
    company.UseThisClient();
    BumpListGeneration();
    SetOpenListCompany(company.File);
    bRulesClick();
    // Set only after the full read and cleared after the loop, because the state is shared with
    // the benchmarks that run later.
    ClientListsState().ListsReuseInPosting = true;
    company.Qbd.MarkRequests();
    for (auto _ : state) {
        if (!ReuseBatchLists())
            state.SkipWithError("no reuse");
    }
    ClientListsState().ListsReuseInPosting = false;
    state.counters["requests"] = company.Qbd.Requests(QStringLiteral("/qbxmlrp/request"));
}
// No iteration count is fixed, so the library picks one and may call the function several times;
// the setup, with its full read, runs again on each call.
BENCHMARK(BM_ReuseWithinABatch)->Unit(benchmark::kMicrosecond);

// A stand-in Online company of 5,500 accounts, vendors and customers and a client signed in to it.
struct TOnlineCompany
{
    TOnlineCompany()
    {
        TQBOEndpoints ep;
        ep.AuthorizeUrl = Qbo.Url + QStringLiteral("/connect/oauth2");
        ep.TokenUrl = Qbo.Url + QStringLiteral("/oauth2/v1/tokens/bearer");
        ep.RevokeUrl = Qbo.Url + QStringLiteral("/v2/oauth2/tokens/revoke");
        ep.AccountingUrl = Qbo.Url;
        ep.SandboxAccountingUrl = Qbo.Url;
        SetQBOEndpoints(ep);
        SetQBOAppFallback(QStringLiteral("tavrel-local-app"), QStringLiteral("tavrel-local-secret"), QString());
        for (const char *entity : {"Account", "Vendor", "Customer"})
            Qbo.Call("POST", QStringLiteral("/__test/qbo/seed"),
                     {{"realmId", Realm}, {"entity", entity}, {"count", Rows}, {"prefix", QStringLiteral("Seed %1 ").arg(entity)}});
        // A signed-in client: the stand-in's authorize answer goes straight to the token exchange.
        Tokens = SignInAsAUser().Tokens;
    }
    // Puts the tokens of the one sign-in into a fresh module, so no benchmark has to sign in
    // again.
    void UseThisClient()
    {
        ModuleWith({{"ID", 7}, {"CLIENT_NAME", "Online client"}, {"USE_QBO", true}, {"QBO_REALMID", Realm},
                    {"QBO_REFRESHTOKEN", Tokens.RefreshToken}, {"QBO_ACCESSTOKEN", Tokens.AccessToken},
                    {"QBO_TOKENEXPIRESAT", Tokens.ExpiresAt.toString(Qt::ISODate)}},
                   true);
    }
    TStandin Qbo{"tavrel-qbo"};
    const QString Realm = QStringLiteral("9130350000000001");
    const int Rows = BenchSize(5500, 20);
    TQBOAuthResult Tokens;
};

TOnlineCompany &Online()
{
    static TOnlineCompany company;
    return company;
}

void BM_OnlineListRead(benchmark::State &state)
{
    TOnlineCompany &company = Online();
    company.UseThisClient();
    company.Qbo.MarkRequests();
    for (auto _ : state) {
        bRulesClick();
        if (ClientListsState().ListsClientID != QLatin1String("7"))
            state.SkipWithError("the read did not finish");
    }
    state.counters["accounts"] = DataModule1->Table_ChartofAccounts->RecordCount();
    // Divided by the iterations and then by the three lists, which makes it comparable with the
    // counter of BM_OnlineBareQueries.
    state.counters["queries"] = double(company.Qbo.Requests(QStringLiteral("/v3/company/") + company.Realm + QStringLiteral("/query")))
                                / double(state.iterations()) / 3.0;
}
BENCHMARK(BM_OnlineListRead)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1));

// The bare queries of the three lists: the pages of 1,000 rows asked in turn until one comes back
// short, each answer's rows walked and their names taken. Gives the rows found in each list.
struct TBareLists
{
    // Queries counts the pages asked over all three lists together; the other three count rows.
    int Accounts = 0, Vendors = 0, Customers = 0, Queries = 0;
    qsizetype NameChars = 0;
};

// The client and the parser come from the caller, so the connection and the parse buffers carry
// over from one iteration to the next.
TBareLists BareQueries(THttpClient &http, simdjson::ondemand::parser &parser, const TOnlineCompany &company)
{
    TBareLists found;
    const struct
    {
        const char *Entity, *Select, *Name;
        // Pointer to the TBareLists field that this list's rows are added to, which lets one loop
        // serve all three lists.
        int TBareLists::*Count;
    } lists[] = {{"Account", "SELECT Id, Name, FullyQualifiedName, AccountType, AccountSubType, Active FROM Account WHERE Active = true",
                  "Name", &TBareLists::Accounts},
                 {"Vendor", "SELECT Id, DisplayName, CompanyName, Active FROM Vendor WHERE Active = true", "DisplayName", &TBareLists::Vendors},
                 {"Customer", "SELECT Id, DisplayName, CompanyName, Active FROM Customer WHERE Active = true", "DisplayName",
                  &TBareLists::Customers}};
    const QByteArray bearer = QByteArrayLiteral("Bearer ") + company.Tokens.AccessToken.toUtf8();
    for (const auto &list : lists) {
        // Positions count from 1. For 5,500 rows the starts are 1, 1001 and so on to 5001, where
        // 500 rows come back and end the loop. A list of exactly 5,000 would also take a sixth
        // query, answered with no rows.
        for (int start = 1;; start += 1000) {
            THttpRequest r;
            r.Url = company.Qbo.Url + QStringLiteral("/v3/company/") + company.Realm + QStringLiteral("/query?query=")
                    + QString::fromLatin1(QUrl::toPercentEncoding(QLatin1String(list.Select) + QStringLiteral(" STARTPOSITION %1 MAXRESULTS 1000").arg(start)))
                    + QStringLiteral("&minorversion=70");
            r.Headers = {{"Authorization", bearer}, {"Accept", "application/json"}};
            const THttpResponse answer = http.Send(r);
            ++found.Queries;
            if (answer.Status != 200)
                throw std::runtime_error("a bare query failed");
            // simdjson reads past the end of its input, so the body is copied into a padded
            // buffer. It must outlive the document and the rows, which point into it.
            const simdjson::padded_string body(answer.Body.constData(), size_t(answer.Body.size()));
            simdjson::ondemand::document doc = parser.iterate(body);
            simdjson::ondemand::array rows;
            int page = 0;
            // An answer without the entity's array leaves page at 0, which counts as a short page
            // and ends this list.
            if (doc["QueryResponse"][list.Entity].get_array().get(rows) == simdjson::SUCCESS) {
                for (auto row : rows) {
                    std::string_view name;
                    if (row[list.Name].get_string().get(name) == simdjson::SUCCESS)
                        found.NameChars += qsizetype(name.size());
                    // Counted even when the name isn't a string, so the row count doesn't depend
                    // on the names.
                    ++page;
                }
            }
            found.*list.Count += page;
            if (page < 1000)
                break;
        }
    }
    return found;
}

void BM_OnlineBareQueries(benchmark::State &state)
{
    TOnlineCompany &company = Online();
    THttpClient http;
    simdjson::ondemand::parser parser;
    TBareLists found;
    for (auto _ : state)
        found = BareQueries(http, parser, company);
    state.counters["accounts"] = found.Accounts;
    // BareQueries starts from zero each time and found keeps the last result, so only the three
    // lists are divided out: 18 queries for 5,500 rows each give 6.
    state.counters["queries"] = found.Queries / 3.0;
}
BENCHMARK(BM_OnlineBareQueries)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1));

// The bare queries find the rows the read keeps.
void BM_OnlineBareQueriesAgree(benchmark::State &state)
{
    TOnlineCompany &company = Online();
    THttpClient http;
    simdjson::ondemand::parser parser;
    bool same = true;
    for (auto _ : state) {
        company.UseThisClient();
        bRulesClick();
        const TBareLists found = BareQueries(http, parser, company);
        // Comparing with the seeded Rows as well keeps two equally short results from passing as
        // agreement.
        same = ClientListsState().ListsClientID == QLatin1String("7") && found.Accounts == company.Rows
               && found.Vendors == company.Rows && found.Customers == company.Rows
               && DataModule1->Table_ChartofAccounts->RecordCount() == found.Accounts
               && DataModule1->Table_Vendors->RecordCount() == found.Vendors
               && DataModule1->Table_Customers->RecordCount() == found.Customers;
    }
    if (!same)
        state.SkipWithError("the bare queries do not find the rows the read keeps");
    state.counters["agree"] = same ? 1 : 0;
}
// A check rather than a timing, so one iteration is enough.
BENCHMARK(BM_OnlineBareQueriesAgree)->Unit(benchmark::kMillisecond)->Iterations(1);

// 5,000 clients: one key release in the hub's search box, and the Locate of the same prefix.
struct TManyClients
{
    TManyClients()
    {
        TDataModule1 *module = NewModule();
        TTVBridgeTable *t = module->Table_Quickbooks;
        t->SetResource(QString());
        t->OpenForAppend();
        module->Table_Settings->SetResource(QString());
        module->Table_Settings->OpenForAppend();
        QJsonArray rows;
        // Numbers are padded to five digits, so name order is number order. The prefix "client
        // 0421" fits CLIENT 04210 to CLIENT 04219, ten rows deep in the table.
        for (int i = 1; i <= 5000; ++i)
            rows.append(QJsonObject{{"ID", i}, {"CLIENT_NAME", QStringLiteral("CLIENT %1").arg(i, 5, 10, QLatin1Char('0'))},
                                    {"USE_QBO", false}, {"QB_FILE_NAME", "x.QBW"}});
        t->LoadFromJson(QJsonDocument(rows).toJson(QJsonDocument::Compact));
        t->SetIndexFieldNames(QStringLiteral("CLIENT_NAME"));
        t->First();
        // Made after the rows are loaded and indexed, so the window opens on the full table.
        Hub = std::make_unique<TfClients>();
        Hub->show();
        Hub->SearchBox()->setText(QStringLiteral("client 0421"));
    }
    std::unique_ptr<TfClients> Hub;
};

// The box already holds the prefix, and a key release types nothing into it, so the same text is
// searched for each time. sendEvent returns only after the handler has run, which puts its work
// inside the timing.
void BM_HubSearchKeyRelease(benchmark::State &state)
{
    TManyClients many;
    for (auto _ : state) {
        // Back to the first row, so no search starts on the match the last one found.
        DataModule1->Table_Quickbooks->First();
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QCoreApplication::sendEvent(many.Hub->SearchBox(), &release);
    }
}
BENCHMARK(BM_HubSearchKeyRelease)->Unit(benchmark::kMicrosecond);

void BM_LocateSamePrefix(benchmark::State &state)
{
    TManyClients many;
    // Fetched after TManyClients is built, because its constructor replaces the module.
    TTVBridgeTable *t = DataModule1->Table_Quickbooks;
    for (auto _ : state) {
        t->First();
        // Both options are needed: the stored names are in capitals and the key is only the start
        // of one.
        benchmark::DoNotOptimize(t->Locate(QStringLiteral("CLIENT_NAME"), QStringLiteral("client 0421"), loCaseInsensitive | loPartialKey));
    }
}
BENCHMARK(BM_LocateSamePrefix)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the QApplication is made, which picks its platform then; no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CreateCommunicationWindow(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Frees the module while the QApplication is still alive; left to the static, it would go only
    // after main had returned.
    OwnedModule().reset();
    return 0;
}
