// A client's QuickBooks Online connection against the cloud stand-in's demo firm and tavrel-qbo:
// the sign-in and its refusals, disconnecting with a failed revoke, switching to Desktop and back,
// and the recovery when Intuit refuses a saved sign-in (settled from the service's copy, or the
// connect card when the connection was removed elsewhere); the Online list read with its retry.
#include "Artifacts.h"
#include "QBOConnectFixture.h"

#include "ui/uCardWidgets.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>

namespace {

TEST_F(QBOConnectTest, SignInSavedAndDesktopAndBackKeepsTheConnection)
{
    EXPECT_EQ(CurrentQBOState(), TQBOConnState::NotConnected);
    Cards.Answer(QStringLiteral("Connected"), {CardResult::Ok});
    QBOConnectButtonClick();
    EXPECT_EQ(Cards.Titles, QStringList{QStringLiteral("Connected")});
    EXPECT_EQ(Row("QBO_REALMID"), kRealm);
    EXPECT_FALSE(Row("QBO_REFRESHTOKEN").isEmpty());
    EXPECT_TRUE(ClientDateTime("QBO_CONNECTEDAT").isValid());
    EXPECT_EQ(CurrentQBOState(), TQBOConnState::Connected);
    EXPECT_TRUE(ActivityLines().contains(QStringLiteral("Connected to QuickBooks Online.")));
    // The wait for the browser is over: its line is gone, the lines around it stay.
    EXPECT_FALSE(ActivityLines().contains(QStringLiteral("Please finish the sign in within 2 minutes. Tavrel is waiting...")))
        << ActivityLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ActivityLines().contains(QStringLiteral("Starting the QuickBooks Online sign in...")));
    EXPECT_TRUE(LogMessages(QStringLiteral("INFO")).contains(QStringLiteral("QuickBooks Online sign in saved for the client")));
    // The log names the token only by its print.
    const QString refresh = Row("QBO_REFRESHTOKEN");
    for (const QString &m : LogMessages(QStringLiteral("INFO")))
        EXPECT_FALSE(m.contains(refresh));
    EXPECT_FALSE(Module->SuppressQuickbooksEditPrompt);

    // To Desktop (a company file is picked) and back: the same realm and tokens, no new sign-in.
    SetCompanyFilePicker([](QWidget *, const QString &) { return QStringLiteral("/srv/quickbooks/HarborLight.QBW"); });
    Cards.Answer(QStringLiteral("Switch to QuickBooks Desktop?"), {CardResult::Ok});
    ASSERT_TRUE(SwitchToQBD(nullptr));
    EXPECT_FALSE(ClientFlag("USE_QBO"));
    EXPECT_EQ(Row("QB_FILE_NAME"), QStringLiteral("HarborLight.QBW"));
    EXPECT_EQ(Row("QB_FILE_PATH"), QStringLiteral("/srv/quickbooks/"));
    Cards.Answer(QStringLiteral("Switch to QuickBooks Online?"), {CardResult::Ok});
    const int signIns = Qbo.Requests(QStringLiteral("/oauth2/v1/tokens/bearer")).size();
    ASSERT_TRUE(SwitchToQBO());
    EXPECT_TRUE(ClientFlag("USE_QBO"));
    EXPECT_EQ(Row("QBO_REALMID"), kRealm);
    EXPECT_EQ(Row("QBO_REFRESHTOKEN"), refresh);
    EXPECT_EQ(Qbo.Requests(QStringLiteral("/oauth2/v1/tokens/bearer")).size(), signIns);
    EXPECT_FALSE(Cards.Titles.contains(QStringLiteral("Connect to QuickBooks Online now?")));
    EXPECT_FALSE(Module->SuppressQuickbooksEditPrompt);
}

TEST_F(QBOConnectTest, CancelledAtIntuitTimedOutAndAnotherCompanyChangeNothing)
{
    Qbo.Post(QStringLiteral("/__test/qbo/authorize-next"), {{"error", "access_denied"}});
    ASSERT_FALSE(ConnectQBO());
    EXPECT_EQ(Cards.Titles.last(), QStringLiteral("Nothing was connected"));
    EXPECT_TRUE(Row("QBO_REALMID").isEmpty());
    EXPECT_TRUE(LogMessages(QStringLiteral("WARN")).contains(QStringLiteral("sign-in stopped at Intuit: access_denied")));

    // The browser never answers: after 2 minutes by the program clock the wait ends.
    EXPECT_FALSE(ConnectWithoutBrowserAnswer());
    EXPECT_EQ(Cards.Titles.last(), QStringLiteral("The sign in took too long"));
    EXPECT_TRUE(Row("QBO_REALMID").isEmpty());

    // Connected to one company; signing in again picks another and the user cancels.
    Cards.Answer(QStringLiteral("Connected"), {CardResult::Ok});
    ASSERT_TRUE(ConnectQBO());
    const QString refresh = Row("QBO_REFRESHTOKEN");
    Qbo.Post(QStringLiteral("/__test/qbo/company"), {{"realmId", "9130350000000777"}, {"name", "Other Books"}});
    Qbo.Post(QStringLiteral("/__test/qbo/authorize-next"), {{"realmId", "9130350000000777"}});
    ASSERT_FALSE(ConnectQBO());
    EXPECT_EQ(Cards.Titles.last(), QStringLiteral("Another QuickBooks Online company"));
    EXPECT_EQ(Row("QBO_REALMID"), kRealm);
    EXPECT_EQ(Row("QBO_REFRESHTOKEN"), refresh);
    EXPECT_EQ(ActivityLines().last(),
              QStringLiteral("Nothing changed for Harbor Light Studio: the sign in picked another company."));
}

// The browser comes back with an answer that is not this sign-in's (an older tab's state, or no
// state at all): the wait ends at once with the state refused, and nothing is connected.
TEST_F(QBOConnectTest, AnAnswerOfAnotherSignInEndsTheWaitAtOnce)
{
    const int port = QBOEndpoints().ListenerPort;
    const struct
    {
        const char *Name;
        std::function<void(const QString &url)> Browser;
    } cases[] = {
        {"an older tab's state",
         [](const QString &url) {
             QString stale = url;
             stale.replace(QRegularExpression(QStringLiteral("state=[0-9a-f]+")), QStringLiteral("state=0123abcd"));
             PlayBrowser(stale);
         }},
        {"no state",
         [port](const QString &) {
             THttpClient http;
             THttpRequest r;
             r.Url = QStringLiteral("http://127.0.0.1:%1/qbo-callback?code=abc&realmId=%2").arg(port).arg(kRealm);
             http.Send(r);
         }},
    };
    Cards.OnCard = [](const TCardShowing &card) {
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("clients"), QStringLiteral("qbo_sign_in_of_another_state")));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        SetQBOBrowserHook([&c](const QString &url) {
            c.Browser(url);
            return true;
        });
        Cards.Titles.clear();
        // Should the wait not end, the program clock lets it run out within a second or two.
        EXPECT_FALSE(ConnectWithoutBrowserAnswer());
        EXPECT_EQ(Cards.Titles, QStringList{QStringLiteral("The sign in did not finish")});
        EXPECT_TRUE(LogMessages(QStringLiteral("WARN"))
                        .contains(QStringLiteral("sign-in did not finish: State mismatch (possible CSRF). Try connecting again.")))
            << LogMessages(QStringLiteral("WARN")).join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(Row("QBO_REALMID").isEmpty());
        EXPECT_TRUE(Row("QBO_REFRESHTOKEN").isEmpty());
    }
    Cards.OnCard = {};
}

// No browser starts for the sign in: a card says so at once with the sign-in address, which it
// copies; the user opens it in a browser elsewhere and the sign in goes on. Cancel on that card
// ends the sign in at once. Before, the program waited two minutes for a browser that never came.
TEST_F(QBOConnectTest, WithoutABrowserTheAddressIsShownAtOnce)
{
    SetQBOBrowserHook([this](const QString &url) {
        Opened = url;
        return false;
    });
    const QString noBrowser = QStringLiteral("Open the sign in in a browser");
    Cards.OnCard = [&](const TCardShowing &card) {
        if (card.Title != noBrowser || Cards.Answers.value(noBrowser).value(0) != CardResult::Ok)
            return;
        // The card shows the address, broken to fit but whole.
        QString shown;
        for (TCardLabel *label : card.Window->findChildren<TCardLabel *>())
            shown += label->Caption();
        for (TCardPanel *panel : card.Window->findChildren<TCardPanel *>())
            shown += panel->Html();
        shown.remove(QChar(0x200B));
        EXPECT_TRUE(shown.contains(Opened)) << shown.toStdString();
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("clients"), QStringLiteral("qbo-no-browser")));
        PlayBrowser(Opened);   // the user pastes the address into a browser
    };
    Cards.Answer(noBrowser, {CardResult::Ok});
    Cards.Answer(QStringLiteral("Connected"), {CardResult::Ok});
    ASSERT_TRUE(ConnectQBO());
    EXPECT_EQ(Cards.Titles, (QStringList{noBrowser, QStringLiteral("Connected")}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Opened);
    EXPECT_EQ(Row("QBO_REALMID"), kRealm);
    EXPECT_TRUE(LogMessages(QStringLiteral("INFO"))
                    .contains(QStringLiteral("no browser started for the sign in; the sign-in address was shown to copy")));

    // Signing in again, the user gives up on the card: nothing waits and nothing changes.
    Cards.Titles.clear();
    const QString refresh = Row("QBO_REFRESHTOKEN");
    Cards.Answer(noBrowser, {CardResult::Cancel});
    QElapsedTimer took;
    took.start();
    ASSERT_FALSE(ConnectQBO());
    EXPECT_LT(took.elapsed(), 60000);
    EXPECT_EQ(Cards.Titles, QStringList{noBrowser});
    EXPECT_EQ(Row("QBO_REFRESHTOKEN"), refresh);
    EXPECT_EQ(ActivityLines().last(), QStringLiteral("The sign in was not started. Nothing changed."));
}

TEST_F(QBOConnectTest, AFailedRevokeStillClearsAndLogsAWarning)
{
    Cards.Answer(QStringLiteral("Connected"), {CardResult::Ok});
    ASSERT_TRUE(ConnectQBO());
    // "Stay connected" changes nothing and writes no line about a disconnect.
    ClearActivity();
    ForceDisconnectQBO();
    EXPECT_EQ(Row("QBO_REALMID"), kRealm);
    EXPECT_TRUE(ActivityLines().isEmpty());

    Qbo.Script(QStringLiteral("/v2/oauth2/tokens/revoke"), QStringLiteral("POST"), 1, 503, QStringLiteral("{}"));
    Cards.Answer(QStringLiteral("Disconnect QuickBooks Online?"), {CardResult::Yes});
    ForceDisconnectQBO();
    EXPECT_TRUE(Row("QBO_REALMID").isEmpty());
    EXPECT_TRUE(Row("QBO_REFRESHTOKEN").isEmpty());
    EXPECT_TRUE(ClientFlag("USE_QBO"));
    EXPECT_EQ(ActivityLines().last(), QStringLiteral("This client is now disconnected from QuickBooks Online."));
    const QStringList warnings = LogMessages(QStringLiteral("WARN"));
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const QString &m) {
        return m.startsWith(QStringLiteral("QuickBooks Online disconnect: revoke at Intuit"));
    })) << warnings.join(QLatin1Char('|')).toStdString();
}

TEST_F(QBOConnectTest, ANewerSignInOnTheServerSettlesSilently)
{
    Cards.Answer(QStringLiteral("Connected"), {CardResult::Ok});
    ASSERT_TRUE(ConnectQBO());
    const QString old = Row("QBO_REFRESHTOKEN");
    // Another workstation refreshed the sign-in and saved it on the service; this one still holds
    // the old (now refused) copy.
    std::unique_ptr<TQBOClient> other = NewQBOClientForCurrentClient();
    other->RefreshTokens();
    {
        TSuppressEditPrompt quiet;
        EditClientRow();
        ClientsTable()->FieldByName(QStringLiteral("QBO_REFRESHTOKEN")).SetAsString(other->RefreshToken());
        ClientsTable()->FieldByName(QStringLiteral("QBO_ACCESSTOKEN")).SetAsString(other->AccessToken());
        ClientsTable()->Post();
    }
    LocalOnly({QStringLiteral("QBO_REFRESHTOKEN")}, {old});
    ASSERT_EQ(Row("QBO_REFRESHTOKEN"), old);
    Cards.Titles.clear();

    EXPECT_TRUE(HandleQBOInvalidGrant());
    EXPECT_TRUE(Cards.Titles.isEmpty()) << Cards.Titles.join(QLatin1Char('|')).toStdString();
    EXPECT_NE(Row("QBO_REFRESHTOKEN"), old);
    EXPECT_EQ(CurrentQBOState(), TQBOConnState::Connected);
    const QStringList info = LogMessages(QStringLiteral("INFO"));
    EXPECT_TRUE(info.last().startsWith(QStringLiteral("Intuit refused an old copy of the QuickBooks Online sign in")));
}

// The re-read takes the client's sign-in from the service's rows as their bytes came: a byte-order
// mark before them and a byte that is not UTF-8 in another row are read as their text would be.
// A failed read (5xx) and a page that is not the service's answer (a proxy's, with a 200) raise and
// take nothing, so the recovery never mistakes the row it holds for the service's.
TEST_F(QBOConnectTest, TheClientRowIsReadAgainFromTheServiceBytesAndNothingIsTakenFromAFailedRead)
{
    Cards.Answer(QStringLiteral("Connected"), {CardResult::Ok});
    ASSERT_TRUE(ConnectQBO());
    const QString server = Row("QBO_REFRESHTOKEN");
    const QString resource = QStringLiteral("/v1/data/") + ClientsTable()->Resource();
    const QByteArray rows = BridgeGetBytes(resource + QStringLiteral("?partner=") + BridgeConfig().PartnerId);
    ASSERT_TRUE(rows.startsWith('['));
    const auto script = [&](int status, const QByteArray &body) {
        const QJsonObject answer{{"path", resource}, {"method", "GET"}, {"count", 1}, {"status", status},
                                 {"content_type", "application/json"},
                                 {"body_base64", QString::fromLatin1(body.toBase64())}};
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"), QString::fromUtf8(QJsonDocument(answer).toJson()));
    };
    struct TCase
    {
        const char *Name;
        int Status;
        QByteArray Body;
        bool Taken;   // else the read raises
    };
    const TCase cases[] = {
        {"a byte-order mark before the rows", 200, "\xEF\xBB\xBF" + rows, true},
        {"a byte that is not UTF-8 in another row", 200, "[{\"ID\":-1,\"CLIENT_NAME\":\"Caf\xE9\"}," + rows.mid(1), true},
        {"a failed read", 503, R"({"error":"service unavailable"})", false},
        {"a proxy's page", 200, "<html><body>Sign in to the network</body></html>", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString old = QStringLiteral("old copy before ") + QLatin1String(c.Name);
        LocalOnly({QStringLiteral("QBO_REFRESHTOKEN")}, {old});
        script(c.Status, c.Body);
        if (c.Taken) {
            EXPECT_TRUE(RereadClientRow(Id));
            EXPECT_EQ(Row("QBO_REFRESHTOKEN"), server);
        } else {
            EXPECT_ANY_THROW(RereadClientRow(Id));
            EXPECT_EQ(Row("QBO_REFRESHTOKEN"), old);
        }
    }
}

TEST_F(QBOConnectTest, ARemovedConnectionOffersConnectNow)
{
    Cards.Answer(QStringLiteral("Connected"), {CardResult::Ok});
    ASSERT_TRUE(ConnectQBO());
    const QString realm = Row("QBO_REALMID");
    const QString refresh = Row("QBO_REFRESHTOKEN");
    ASSERT_TRUE(DisconnectQBO(false));   // on "another computer": the service's row has no company
    LocalOnly({QStringLiteral("QBO_REALMID"), QStringLiteral("QBO_REFRESHTOKEN")}, {realm, refresh});
    Cards.Titles.clear();

    EXPECT_FALSE(HandleQBOInvalidGrant());   // "Later"
    EXPECT_EQ(Cards.Titles, QStringList{QStringLiteral("Connect to QuickBooks Online again")});
    EXPECT_TRUE(Row("QBO_REALMID").isEmpty());
    EXPECT_EQ(ActivityLines().last(), QStringLiteral("Connect later from the Clients screen: select Harbor Light Studio and "
                                                     "click Connect to QuickBooks Online."));
    EXPECT_EQ(CurrentQBOState(), TQBOConnState::NotConnected);
}

TEST_F(QBOConnectTest, OnlineReadKeepsOneSpellingAndRefusedTwiceEndsSilently)
{
    Cards.Answer(QStringLiteral("Connected"), {CardResult::Ok});
    ASSERT_TRUE(ConnectQBO());
    Entity("Account", {{"Name", "Office"}, {"AccountType", "Expense"}});
    Entity("Account", {{"Name", "OFFICE"}, {"AccountType", "Income"}});
    Entity("Account", {{"Name", "Closed"}, {"AccountType", "Bank"}, {"Active", false}});
    Entity("Vendor", {{"DisplayName", "Paper Co"}});
    Entity("Vendor", {{"DisplayName", ""}, {"CompanyName", "Only Company LLC"}});
    Entity("Vendor", {{"DisplayName", "Gone"}, {"Active", false}});
    Entity("Customer", {{"DisplayName", "Acme"}});

    bRulesClick();
    EXPECT_EQ(ClientListsState().ListsClientID, QString::number(Id));
    const QHash<QString, QString> accounts = TClientsModule::Types(Module->Table_ChartofAccounts);
    EXPECT_EQ(accounts.value(QStringLiteral("Office")), QStringLiteral("Expense"));
    EXPECT_FALSE(accounts.contains(QStringLiteral("OFFICE")));
    EXPECT_FALSE(accounts.contains(QStringLiteral("Closed")));
    EXPECT_EQ(TClientsModule::Types(Module->Table_Deposit_Accounts), accounts);
    EXPECT_EQ(TClientsModule::Names(Module->Table_Vendors), (QStringList{"Only Company LLC", "Paper Co"}));
    EXPECT_EQ(TClientsModule::Names(Module->Table_Customers), QStringList{QStringLiteral("Acme")});
    EXPECT_EQ(StampedListCompany(), QStringLiteral("QBO:") + kRealm);

    // The saved sign-in is refused; the user signs in again, and the new one is refused as well:
    // the recovery runs twice and the read ends without a further card.
    const QString refusal = QStringLiteral(R"({"error":"invalid_grant"})");
    Qbo.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), QStringLiteral("POST"), 1, 400, refusal);
    LocalOnly({QStringLiteral("QBO_TOKENEXPIRESAT")}, {QDateTime::currentDateTime().addSecs(-600)});
    Cards.Answer(QStringLiteral("Sign in to QuickBooks Online again"), {CardResult::Ok, CardResult::Ok});
    Cards.OnCard = [&](const TCardShowing &card) {
        if (card.Title != QStringLiteral("Connected"))
            return;
        Qbo.Script(QBOStandin::CompanyPath(QStringLiteral("query")), QStringLiteral("GET"), 1, 401, QStringLiteral("{}"));
        Qbo.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), QStringLiteral("POST"), 1, 400, refusal);
    };
    Cards.Titles.clear();
    EXPECT_NO_THROW(bRulesClick());
    EXPECT_EQ(Cards.Titles.count(QStringLiteral("Sign in to QuickBooks Online again")), 2)
        << Cards.Titles.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ClientListsState().ListsClientID.isEmpty());
}

// QuickBooks Online answers the accounts but fails on the vendors: the read raises, and the lists
// the tables held from the earlier read stay as they were (no half-read list, no emptied table).
TEST_F(QBOConnectTest, AnOnlineReadThatFailsPartWayKeepsTheEarlierLists)
{
    Cards.Answer(QStringLiteral("Connected"), {CardResult::Ok});
    ASSERT_TRUE(ConnectQBO());
    Entity("Account", {{"Name", "Office"}, {"AccountType", "Expense"}});
    Entity("Vendor", {{"DisplayName", "Paper Co"}});
    Entity("Customer", {{"DisplayName", "Acme"}});
    bRulesClick();
    ASSERT_EQ(ClientListsState().ListsClientID, QString::number(Id));

    Entity("Account", {{"Name", "Rent"}, {"AccountType", "Expense"}});
    const THttpResponse scripted = Qbo.Post(
        QStringLiteral("/__test/script"),
        {{"path", QBOStandin::CompanyPath(QStringLiteral("query"))},
         {"method", "GET"},
         {"answers", QJsonArray{QJsonObject{}, QJsonObject{{"status", 500}, {"body", R"({"Fault":{"Error":[{"Message":"down"}]}})"}}}}});
    ASSERT_EQ(scripted.Status, 200) << scripted.Body.constData();
    EXPECT_ANY_THROW(bRulesClick());
    EXPECT_TRUE(ClientListsState().ListsClientID.isEmpty()) << "a failed read is no finished read";
    for (TMemTable *accounts : {Module->Table_ChartofAccounts, Module->Table_Deposit_Accounts})
        EXPECT_EQ(TClientsModule::Names(accounts), QStringList{QStringLiteral("Office")});
    EXPECT_EQ(TClientsModule::Names(Module->Table_Vendors), QStringList{QStringLiteral("Paper Co")});
    EXPECT_EQ(TClientsModule::Names(Module->Table_Customers), QStringList{QStringLiteral("Acme")});
}

// ---- the sign-in address pasted into another program (under Xvfb) -------------------------------

class QBOConnectXvfb : public QBOConnectTest
{
};

// Started by the case below, as a browser on the same desktop: waits until the clipboard holds a
// sign-in address (pasted over X from the program that copied it), then signs in with it.
TEST(QBOConnectXvfbChild, PastesTheAddressIntoABrowser)
{
    if (!qEnvironmentVariableIsSet("TAVREL_PASTE_CHILD"))
        GTEST_SKIP() << "started by QBOConnectXvfb only";
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        const QString text = QGuiApplication::clipboard()->text();
        if (text.startsWith(QLatin1String("http")) && text.contains(QLatin1String("state="))) {
            std::printf("pasted %s\n", PlayBrowser(text).isEmpty() ? "no page" : "and signed in");
            return;
        }
        QThread::msleep(100);
    }
    FAIL() << "the clipboard never held the sign-in address";
}

// No browser starts: the card copies the address, and while the program waits for the sign in,
// another program on the desktop pastes it (the program answers the window system's requests in
// its wait) and the sign in goes through.
TEST_F(QBOConnectXvfb, TheCopiedAddressCanBePastedElsewhereWhileTheSignInWaits)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    SetQBOBrowserHook([this](const QString &url) {
        Opened = url;
        return false;
    });
    QGuiApplication::clipboard()->clear();
    QProcess browser;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVREL_PASTE_CHILD"), QStringLiteral("1"));
    browser.setProcessEnvironment(env);
    browser.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=QBOConnectXvfbChild.*")});
    ASSERT_TRUE(browser.waitForStarted());
    Cards.Answer(QStringLiteral("Open the sign in in a browser"), {CardResult::Ok});
    Cards.Answer(QStringLiteral("Connected"), {CardResult::Ok});
    const bool connected = ConnectQBO();
    ASSERT_TRUE(browser.waitForFinished(60000));
    const QString said = QString::fromUtf8(browser.readAllStandardOutput());
    EXPECT_TRUE(connected) << Cards.Titles.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("pasted and signed in"))) << said.toStdString();
    EXPECT_EQ(Row("QBO_REALMID"), kRealm);
}

} // namespace
