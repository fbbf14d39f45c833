// QuickBooks Online's answers as the client reads them: query answers (lists, transactions of a
// day, the name look-ups), the answers to posts and creations, error bodies, and the token
// endpoint's answers (a refresh, and the revoke). A server on loopback inside the target answers
// every request: the first byte picks the call, the next two the HTTP statuses of the first answer
// and of every later one, the rest is the body of each answer.
#include "FuzzSupport.h"

#include "platform/uClock.h"
#include "quickbooks/uQBO.h"

#include <httplib.h>

#include <QJsonArray>

#include <memory>
#include <mutex>
#include <thread>

namespace {

// What the server answers; read by its threads, set before each call.
std::mutex GLock;
int GFirstStatus = 200;
int GLaterStatus = 200;
int GCalls = 0;
std::string GBody;

httplib::Server *GServer = nullptr;

constexpr int kStatuses[] = {200, 200, 200, 201, 204, 302, 400, 401, 403, 404, 429, 500, 503};

int StatusOf(uint8_t b) { return kStatuses[b % std::size(kStatuses)]; }

void Answer(const httplib::Request &, httplib::Response &response)
{
    std::lock_guard<std::mutex> lock(GLock);
    response.status = GCalls++ == 0 ? GFirstStatus : GLaterStatus;
    response.set_content(GBody, "application/json");
}

void StartServer()
{
    GServer = new httplib::Server;
    // One request a connection: the client of each input opens its own, and idle ones held open
    // would take the server's threads.
    GServer->set_keep_alive_max_count(1);
    GServer->Get(".*", Answer);
    GServer->Post(".*", Answer);
    const int port = GServer->bind_to_any_port("127.0.0.1");
    if (port <= 0)
        qFatal("fuzz: the loopback server cannot listen");
    // The socket listens from here on: a request made before the thread accepts waits in its queue.
    std::thread([] { GServer->listen_after_bind(); }).detach();
    SetQBOEndpoints(QBOEndpointsAt(QStringLiteral("http://127.0.0.1:%1").arg(port)));
}

std::unique_ptr<TQBOClient> NewClient()
{
    // Signed in, with an access token good for another half hour.
    return std::make_unique<TQBOClient>(QStringLiteral("fuzz-client"), QStringLiteral("fuzz-secret"), false,
                                        QStringLiteral("4620816365"), QStringLiteral("refresh-1"),
                                        QStringLiteral("access-1"), TClock::Now().addSecs(1800));
}

void Lists(TQBOClient &client)
{
    const std::optional<QJsonArray> accounts = client.ListAccounts();
    BuildNameMap(accounts ? &*accounts : nullptr, QStringLiteral("Name"), QStringLiteral("FullyQualifiedName"));
    BuildAccountTypeMap(accounts ? &*accounts : nullptr);
    if (accounts)
        for (const QJsonValue &row : *accounts)
            QBOJsonText(row.toObject(), QStringLiteral("Active"));
}

void Call(TQBOClient &client, uint8_t choice)
{
    switch (choice % 9) {
    case 0:
        Lists(client);
        break;
    case 1:
        client.TransactionsOn(QStringLiteral("Deposit"), QStringLiteral("2024-01-15"));
        client.PurchasesByDocNumber(QStringLiteral("1001"));
        break;
    case 2:
        client.AccountIdByName(QStringLiteral("Automobile Expense:Fuel"));
        client.AccountTypeByName(QStringLiteral("Checking"));
        client.AccountInactiveByName(QStringLiteral("Old Savings"));
        client.VendorIdByName(QStringLiteral("Corner Bakery"));
        break;
    case 3:
        client.FindOrCreateVendor(QStringLiteral("Corner Bakery"));
        break;
    case 4:
        client.FindOrCreateAccount(QStringLiteral("Automobile Expense:Fuel"), QStringLiteral("Expense"), QString());
        break;
    case 5:
        client.NextRequestId = QStringLiteral("fuzz-1");
        (void)client.PostJournalEntry(QStringLiteral(R"({"Line":[]})"));   // the answer is what is fuzzed
        break;
    case 6:
        client.RefreshTokens();
        break;
    case 7: {
        QString status;
        client.RevokeConnection(status);
        break;
    }
    case 8: {
        // With the answer's object and without it, as the posting asks.
        QJsonObject answer;
        (void)client.PostDeposit(QStringLiteral(R"({"Line":[]})"), &answer);
        (void)client.PostPurchase(QStringLiteral(R"({"Line":[]})"));
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::Init();
    // The waits between retried calls pass at once.
    TClock::Install(std::make_shared<TTestClock>());
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        qunsetenv(name);
    StartServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::TInput input(data, size);
    const uint8_t choice = input.Byte();
    {
        std::lock_guard<std::mutex> lock(GLock);
        GFirstStatus = StatusOf(input.Byte());
        GLaterStatus = StatusOf(input.Byte());
        GCalls = 0;
        GBody = input.Rest().toStdString();
    }
    std::unique_ptr<TQBOClient> client = NewClient();
    // The client documents raising EQBOError (and EQBOInvalidGrant) and nothing else; the texts of
    // an error are what the user is shown.
    try {
        Call(*client, choice);
    } catch (const EQBOError &e) {
        QBOErrorText(e.Message());
        IsQBODuplicateError(e.Message());
        IsQBODuplicateDocNumber(e.Body());
    }
    return 0;
}
