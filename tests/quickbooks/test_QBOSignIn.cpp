// The QuickBooks Online sign-in: the local listener, the token exchange, refresh and revoke, against
// the tavrel-qbo stand-in over loopback.

#include "test_QBOFixture.h"

#include "platform/uClock.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "quickbooks/uQBOPostingText.h"
#include "quickbooks/uQBOSignIn.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

namespace {

// Each test starts its own FStandin, so tokens, scripted answers and recorded requests do not
// carry over from one test to the next.
class QBOSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the server it talks to.
        ASSERT_TRUE(FStandin.Start()) << FStandin.Error().toStdString();
        SetQBOOverrides({}, {}, {});
    }
    void TearDown() override
    {
        ResetQBOEndpoints();
        // A browser hook can capture a test's local variables by reference, so it must not stay in
        // place once that test is over.
        ResetQBOHooks();
    }

    QString ListenerUrl(const QString &pathAndQuery) const
    {
        // The port is read at the time of the call, since the endpoints can be replaced. The path
        // goes in with the last arg(), so a percent sign in the query is not taken for a place
        // marker.
        return QStringLiteral("http://localhost:%1%2").arg(QBOEndpoints().ListenerPort).arg(pathAndQuery);
    }

    static THttpResponse Get(const QString &url)
    {
        // The client lives for one request only, so no kept-alive connection is left to hold up
        // StopListener.
        THttpClient http;
        THttpRequest r;
        r.Url = url;
        return http.Send(r);
    }

    QBOStandin FStandin;
};

TEST_F(QBOSignInTest, WholeSignInStoresRealmAndTokensAndIgnoresLaterCallbacks)
{
    TQBOClient client(kAppId, kAppSecret, false);
    // Has to be listening before the browser is sent off, because the sign-in page leads straight
    // back to this port.
    client.StartListener();
    QString opened;
    // Takes the place of the real browser: it notes the address and reports success, and
    // PlayBrowser later does the visiting.
    SetQBOBrowserHook([&opened](const QString &url) {
        opened = url;
        return true;
    });
    const QString url = client.BuildAuthUrl();
    ASSERT_TRUE(client.OpenInBrowser(url));
    EXPECT_EQ(opened, url);
    // BuildAuthUrl made this state. The callback has to bring it back unchanged, so the address
    // must carry the same value the client keeps.
    EXPECT_EQ(client.AuthState().size(), 32);
    EXPECT_TRUE(url.contains(QStringLiteral("&state=") + client.AuthState()));
    EXPECT_TRUE(url.contains(QStringLiteral("scope=com.intuit.quickbooks.accounting")));

    // Follows the sign-in address through to the listener and returns the page shown at the end,
    // so the callback has already arrived when the wait below starts.
    const QString page = PlayBrowser(opened);
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Signed in &middot; Tavrel</title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("You are signed in")));
    ASSERT_TRUE(client.WaitForCallback(10));
    const QString code = client.CapturedCode();
    EXPECT_FALSE(code.isEmpty());
    EXPECT_EQ(client.CapturedRealmId(), kRealm);

    // A second answer with the right state (a reloaded tab) is answered but changes nothing.
    const THttpResponse again = Get(ListenerUrl(QStringLiteral("/qbo-callback?code=other&state=%1&realmId=42")
                                                    .arg(client.AuthState())));
    EXPECT_EQ(again.Status, 200);
    EXPECT_EQ(client.CapturedCode(), code);
    EXPECT_EQ(client.CapturedRealmId(), kRealm);

    // The exchange works from the captured code and realm alone, so the listener can be closed
    // first.
    client.StopListener();
    const TQBOAuthResult result = client.ExchangeCodeForTokens();
    ASSERT_TRUE(result.Success) << result.ErrorMsg.toStdString();
    EXPECT_EQ(result.RealmId, kRealm);
    EXPECT_FALSE(result.AccessToken.isEmpty());
    EXPECT_FALSE(result.RefreshToken.isEmpty());
    // The client was created without a realm; it takes over the one the callback brought.
    EXPECT_EQ(client.RealmId(), kRealm);

    // The code is spent: exchanging it again is refused as QuickBooks Online refuses it.
    try {
        client.ExchangeCodeForTokens();
        FAIL() << "a spent code was exchanged";
    } catch (const EQBOError &e) {
        // A refusal by the token endpoint is thrown with its HTTP status, and not returned as a
        // result with Success false.
        EXPECT_EQ(e.Status(), 400);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("QBO token endpoint returned HTTP 400: ")));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("invalid_grant")));
    }
}

TEST_F(QBOSignInTest, CallbackRequestsGetTheirPageAndEndTheWait)
{
    const char *const kStateMismatch = "State mismatch (possible CSRF). Try connecting again.";
    struct Case
    {
        const char *query;       // %1 is the sign-in's state
        const char *path;
        int status;
        const char *title;       // empty for no page
        bool done;
        // What ExchangeCodeForTokens reports after the callback. It comes back in the result;
        // nothing is thrown for these cases.
        const char *exchangeError;
    };
    // The state is checked before the code: a cancel with an old state has no code either, yet the
    // exchange reports the mismatch. "/QBO-Callback" shows that the path is matched without regard
    // to case. An error other than access_denied gets the "Not finished" page. A request for
    // another path gets a 404 and leaves the wait running.
    const Case cases[] = {
        {"error=access_denied&state=%1", "/qbo-callback", 200, "Not connected", true,
         "No authorization code was captured."},
        {"error=server_error&state=%1", "/QBO-Callback", 200, "Not finished", true,
         "No authorization code was captured."},
        {"state=%1", "/qbo-callback", 200, "Not finished", true, "No authorization code was captured."},
        // Another state, or none, ends the wait at once; the exchange refuses it for its state.
        {"code=abc&state=not-this-one&realmId=1", "/qbo-callback", 200, "Start again", true, kStateMismatch},
        {"code=abc&realmId=1", "/qbo-callback", 200, "Start again", true, kStateMismatch},
        // A cancel is a cancel whatever state it carries: it brings no code to exchange.
        {"error=access_denied&state=old", "/qbo-callback", 200, "Not connected", true, kStateMismatch},
        {"error=access_denied", "/qbo-callback", 200, "Not connected", true, kStateMismatch},
        {"code=abc&state=%1", "/favicon.ico", 404, "", false, "No authorization code was captured."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        TQBOClient client(kAppId, kAppSecret, false);
        client.StartListener();
        // Called for its effect: it creates the state that is put into the query below.
        client.BuildAuthUrl();
        // Rows without %1 send their query as written; arg() then finds no marker and leaves the
        // text alone, apart from a warning in the log.
        const THttpResponse answer =
            Get(ListenerUrl(QString::fromLatin1(c.path) + QLatin1Char('?')
                            + QString::fromLatin1(c.query).arg(client.AuthState())));
        EXPECT_EQ(answer.Status, c.status);
        if (*c.title) {
            EXPECT_TRUE(answer.Body.contains(QByteArray("<title>") + c.title + " &middot; Tavrel</title>"))
                << answer.Body.left(300).constData();
            EXPECT_EQ(answer.Header("Content-Type"), QByteArray("text/html; charset=utf-8"));
        } else {
            EXPECT_TRUE(answer.Body.isEmpty());
        }
        EXPECT_EQ(client.CallbackDone(), c.done);
        // Holds for each cancel, the ones with a wrong or missing state included: the error is
        // captured even though the state does not fit.
        if (QByteArray(c.title) == "Not connected") {
            EXPECT_EQ(client.CapturedError(), QStringLiteral("access_denied")) << "the connect card says nothing was connected";
        }
        client.StopListener();
        EXPECT_EQ(client.ExchangeCodeForTokens().ErrorMsg, QString::fromLatin1(c.exchangeError));
    }
}

TEST_F(QBOSignInTest, CancelledAuthorizationIsCapturedAndNotExchanged)
{
    // Makes FStandin answer the next authorization with this error, as if the user had pressed
    // cancel on the sign-in page.
    ASSERT_EQ(FStandin.Post(QStringLiteral("/__test/qbo/authorize-next"),
                            {{QStringLiteral("error"), QStringLiteral("access_denied")}})
                  .Status,
              200);
    TQBOClient client(kAppId, kAppSecret, false);
    client.StartListener();
    const QString page = PlayBrowser(client.BuildAuthUrl());
    EXPECT_TRUE(page.contains(QStringLiteral("Nothing was connected")));
    ASSERT_TRUE(client.WaitForCallback(10));
    EXPECT_EQ(client.CapturedError(), QStringLiteral("access_denied"));
    // There is no code to exchange, so the call returns an unsuccessful result and does not throw.
    EXPECT_FALSE(client.ExchangeCodeForTokens().Success);
}

TEST_F(QBOSignInTest, WaitEndsAfterTheTimeWithoutAnAnswer)
{
    TQBOClient client(kAppId, kAppSecret, false);
    client.StartListener();
    client.BuildAuthUrl();
    // A wait of zero gives up at once, and running out of time is reported by the return value,
    // not by an exception.
    EXPECT_FALSE(client.WaitForCallback(0));
}

TEST_F(QBOSignInTest, TakenPortAndMissingAppCredentialsRefuseToStart)
{
    // Takes the listener's port first, so the client finds it occupied.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(QBOEndpoints().ListenerPort)));
    TQBOClient client(kAppId, kAppSecret, false);
    EXPECT_THROW(client.StartListener(), EQBOError);
    squatter.close();

    TQBOClient noApp(QString(), QString(), false);
    try {
        // The missing id and secret are noticed while the address is built, before a browser could
        // be opened on a sign-in that cannot succeed.
        noApp.BuildAuthUrl();
        FAIL() << "a sign-in started without app credentials";
    } catch (const EQBOError &e) {
        EXPECT_EQ(e.Message(), QBONoAppCredentialsText());
    }
}

TEST_F(QBOSignInTest, RefreshIfNeededRefreshesOnlyOutsideTheTrustedWindow)
{
    // Holds TClock still, so the expiry times below can be compared exactly and the cases on the
    // edge of the window do not depend on how fast the test runs.
    TTestClockScope clock;
    std::unique_ptr<TQBOClient> client = SignedInClient();
    int refreshed = 0;
    client->SetOnTokensRefreshed([&refreshed](TQBOClient &) { ++refreshed; });
    // A token is trusted when its remaining life is neither too short nor too long: 299 seconds is
    // too little and 301 enough, 3660 still counts and 3661 does not. An expiry far ahead is thus
    // not believed but renewed. -10 is a token already expired.
    const struct
    {
        int expiresInSec;
        bool refresh;
    } cases[] = {{299, true}, {301, false}, {3660, false}, {3661, true}, {-10, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expiresInSec);
        refreshed = 0;
        const QString oldRefresh = client->RefreshToken();
        // Puts back the client's own tokens and changes only the expiry, so the remaining time
        // alone decides.
        client->AdoptTokens(oldRefresh, client->AccessToken(), TClock::Now().addSecs(c.expiresInSec));
        client->RefreshIfNeeded();
        EXPECT_EQ(refreshed, c.refresh ? 1 : 0);
        if (c.refresh) {
            // The new expiry counts from now with the lifetime of an hour, whatever the old one
            // was.
            EXPECT_EQ(client->TokenExpiresAt(), TClock::Now().addSecs(3600));
        }
    }
    // An empty access token is always refreshed.
    refreshed = 0;
    // 1800 seconds lies well inside the trusted window, so only the empty access token can cause
    // this refresh.
    client->AdoptTokens(client->RefreshToken(), QString(), TClock::Now().addSecs(1800));
    client->RefreshIfNeeded();
    EXPECT_EQ(refreshed, 1);
    EXPECT_FALSE(client->AccessToken().isEmpty());
}

TEST_F(QBOSignInTest, RefreshAnswerWithoutRefreshTokenOrLifetimeKeepsTheOldTokenAndAnHour)
{
    TTestClockScope clock;
    TQBOClient client(kAppId, kAppSecret, false, kRealm, QStringLiteral("old-refresh"), QStringLiteral("old-access"),
                      TClock::Now());
    // Scripts a single answer for the token endpoint, one that has an access token and nothing
    // else.
    FStandin.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), QStringLiteral("POST"), 1, 200,
                    QStringLiteral("{\"access_token\":\"new-access\"}"));
    client.RefreshTokens();
    EXPECT_EQ(client.AccessToken(), QStringLiteral("new-access"));
    // Without a new refresh token in the answer the old one has to stay; storing an empty one
    // would end the sign-in. The missing lifetime is taken as 3600 seconds.
    EXPECT_EQ(client.RefreshToken(), QStringLiteral("old-refresh"));
    EXPECT_EQ(client.TokenExpiresAt(), TClock::Now().addSecs(3600));

    // The token endpoint was asked with the app's Basic credentials.
    const QJsonArray sent = FStandin.Requests(QStringLiteral("/oauth2/v1/tokens/bearer"));
    // Scripted answers are recorded like ordinary ones, and the refresh must have asked exactly
    // once.
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject headers = sent.at(0).toObject().value(QStringLiteral("headers")).toObject();
    QString authorization;
    // HTTP header names have no fixed case, so the header is looked for without regard to it.
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(QStringLiteral("Authorization"), Qt::CaseInsensitive) == 0)
            authorization = it.value().toString();
    }
    // Basic credentials are the id and the secret joined by a colon and encoded in Base64.
    EXPECT_EQ(authorization, QStringLiteral("Basic ") + QString::fromLatin1((kAppId + ':' + kAppSecret).toUtf8().toBase64()));

    // An answer that is no JSON object is refused and nothing changes.
    FStandin.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), QStringLiteral("POST"), 1, 200, QStringLiteral("<html>"));
    try {
        client.RefreshTokens();
        FAIL() << "an unreadable answer was taken";
    } catch (const EQBOError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("QuickBooks Online sent back a sign in answer Tavrel could not read. Please try again."));
    }
    // The failed refresh must leave the token of the successful one before it in place.
    EXPECT_EQ(client.AccessToken(), QStringLiteral("new-access"));
}

TEST_F(QBOSignInTest, RefusedOrMissingRefreshTokenRaisesInvalidGrantWithoutTheToken)
{
    std::unique_ptr<TQBOClient> client = SignedInClient();
    const QString refresh = client->RefreshToken();
    // Withdraws the sign-in on the server's side while the client still holds its tokens.
    ASSERT_EQ(FStandin.Post(QStringLiteral("/__test/qbo/revoke-all"), {}).Status, 200);
    try {
        client->RefreshTokens();
        FAIL() << "a revoked sign-in refreshed";
    } catch (const EQBOInvalidGrant &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("QBO token endpoint returned HTTP 400: {\"error\":\"invalid_grant\"}"));
        // The message quotes the server's answer and can end up on the screen or in a report, so
        // the refresh token that was sent must not be in it.
        EXPECT_FALSE(e.Message().contains(refresh));
    }

    TQBOClient empty(kAppId, kAppSecret, false, kRealm);
    try {
        // A client without a refresh token raises the same exception type as a refused one, so a
        // caller can handle both by asking for a new sign-in.
        empty.RefreshTokens();
        FAIL() << "refreshed without a refresh token";
    } catch (const EQBOInvalidGrant &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("invalid_grant: no QuickBooks Online sign-in is saved for this client; "
                                              "sign in again."));
    }
}

// Only QuickBooks Online's refusal of the refresh token asks for a new sign in; a token endpoint that
// cannot answer just now keeps the tokens, and its text is not one the posting takes for a refusal
// of the sign in (a data call answered 401 carries the renewal's error into the failure list).
TEST_F(QBOSignInTest, OnlyARefusedRefreshTokenAsksForANewSignIn)
{
    std::unique_ptr<TQBOClient> client = SignedInClient();
    const QString refresh = client->RefreshToken();
    const QString access = client->AccessToken();
    struct TCase
    {
        int Status;   // 0: the token endpoint is not reached
        const char *Body;
        // Says which exception is expected: EQBOInvalidGrant when true, a plain EQBOError when
        // false.
        bool Refused;
    };
    const TCase cases[] = {
        {500, "", false},
        {500, R"({"error":"server_error","error_description":"token service unavailable"})", false},
        {502, "<html>Bad gateway</html>", false},
        {503, R"({"error":"invalid_grant"})", false},   // a busy server's page proves nothing about the token
        {504, "", false},
        {429, R"({"error":"too many token requests"})", false},
        {408, "", false},
        {0, "", false},
        {400, R"({"error":"invalid_grant"})", true},
    };
    // Kept so that the case with status 0, which points the token address elsewhere, can be
    // undone.
    const TQBOEndpoints reachable = QBOEndpoints();
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.Status) + " " + c.Body);
        if (c.Status == 0) {
            TQBOEndpoints ep = reachable;
            // A port just found free has nobody listening on it, so the connection itself fails
            // and no HTTP status comes back.
            ep.TokenUrl = QStringLiteral("http://127.0.0.1:%1/oauth2/v1/tokens/bearer").arg(StandinProcess::freePort());
            SetQBOEndpoints(ep);
        } else {
            // One answer for one attempt: none is left over to disturb the next case or the real
            // refresh at the end.
            FStandin.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), QStringLiteral("POST"), 1, c.Status,
                            QString::fromUtf8(c.Body));
        }
        // Each case works on a client of its own with the same tokens, so a failure cannot alter
        // the one that has to renew after the loop.
        TQBOClient attempt(kAppId, kAppSecret, false, kRealm, refresh, access, client->TokenExpiresAt());
        try {
            attempt.RefreshTokens();
            // Not fatal, unlike FAIL(), so the endpoints are still restored below and the
            // remaining cases run.
            ADD_FAILURE() << "renewed";
        } catch (const EQBOInvalidGrant &e) {
            // Handlers are tried in the order they are written, so the narrower exception is
            // listed before EQBOError.
            EXPECT_TRUE(c.Refused) << e.Message().toStdString();
        } catch (const EQBOError &e) {
            EXPECT_FALSE(c.Refused) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("the connection is kept"), Qt::CaseInsensitive))
                << e.Message().toStdString();
            // Puts the message into a failure entry the way a posting would, to see how
            // AllRefusedForSignIn reads it there.
            const QStringList failures{QBOLineFailure(QStringLiteral("03/02/2024"), QStringLiteral("12.00"),
                                                      QStringLiteral("CLIENT PAYMENT"), e.Message())};
            EXPECT_FALSE(AllRefusedForSignIn(failures)) << e.Message().toStdString();
        }
        SetQBOEndpoints(reachable);
        EXPECT_EQ(attempt.RefreshToken(), refresh) << "the tokens are kept";
        EXPECT_EQ(attempt.AccessToken(), access);
    }
    // The sign-in was never touched by the failures: it renews.
    client->RefreshTokens();
    EXPECT_NE(client->RefreshToken(), refresh);
}

TEST_F(QBOSignInTest, RevokeReportsWhatHappened)
{
    std::unique_ptr<TQBOClient> client = SignedInClient();
    QString status;
    // The outcome comes in two parts, the return value and a text in status. A refusal or an
    // unreachable server is reported there too and not thrown.
    EXPECT_TRUE(client->RevokeConnection(status));
    EXPECT_EQ(status, QStringLiteral("HTTP 200, refresh token revoked"));
    // The revoked sign-in can no longer refresh.
    EXPECT_THROW(client->RefreshTokens(), EQBOInvalidGrant);

    // The client still holds its refresh token after revoking, so a second call sends it again and
    // the server refuses it.
    EXPECT_FALSE(client->RevokeConnection(status));
    EXPECT_EQ(status, QStringLiteral("HTTP 400 on the refresh token: {\"error\":\"invalid_token\"}"));

    // With no refresh token saved, the access token is sent in its place, and the text says which
    // of the two it was.
    TQBOClient accessOnly(kAppId, kAppSecret, false, kRealm, QString(), QStringLiteral("  some-access  "));
    EXPECT_FALSE(accessOnly.RevokeConnection(status));
    EXPECT_EQ(status, QStringLiteral("HTTP 400 on the access token: {\"error\":\"invalid_token\"}"));

    TQBOClient none(kAppId, kAppSecret, false, kRealm);
    EXPECT_FALSE(none.RevokeConnection(status));
    EXPECT_EQ(status, QStringLiteral("nothing to revoke (no token saved)"));

    // An id of blanks counts as missing. A token is there to revoke, but without the app's
    // credentials the request is not made.
    TQBOClient noApp(QStringLiteral(" "), kAppSecret, false, kRealm, QStringLiteral("r"));
    EXPECT_FALSE(noApp.RevokeConnection(status));
    EXPECT_EQ(status, QStringLiteral("app credentials unavailable, revoke not sent"));

    TQBOEndpoints ep = QBOEndpoints();
    // A free port without a listener, so the request cannot arrive; TearDown puts the endpoints
    // back.
    ep.RevokeUrl = QStringLiteral("http://127.0.0.1:%1/v2/oauth2/tokens/revoke").arg(StandinProcess::freePort());
    SetQBOEndpoints(ep);
    TQBOClient unreachable(kAppId, kAppSecret, false, kRealm, QStringLiteral("r"));
    EXPECT_FALSE(unreachable.RevokeConnection(status));
    EXPECT_TRUE(status.startsWith(QStringLiteral("not reached: EQBOError: "))) << status.toStdString();
}

TEST_F(QBOSignInTest, PostAnswered401RefreshesOnceAndRepeatsWithTheSameRequestId)
{
    std::unique_ptr<TQBOClient> client = SignedInClient();
    int refreshed = 0;
    client->SetOnTokensRefreshed([&refreshed](TQBOClient &) { ++refreshed; });
    // Makes the access token invalid on the server only. The client still believes in its expiry
    // time, so it learns of it through the 401.
    ASSERT_EQ(FStandin.Post(QStringLiteral("/__test/qbo/expire-access"), {}).Status, 200);

    // Taken by the next post and by its repetition. With the same request id QuickBooks Online can
    // tell that the second try is the same transaction, so it is not booked twice.
    client->NextRequestId = QStringLiteral("line-7");
    QJsonObject answer;
    ASSERT_TRUE(client->PostDeposit(QStringLiteral("{\"TxnDate\":\"2025-01-05\",\"Line\":[{\"Amount\":12.5}]}"), &answer));
    EXPECT_EQ(refreshed, 1);
    // The id is used up by the post, so a later one cannot go out under it by accident.
    EXPECT_TRUE(client->NextRequestId.isEmpty());
    EXPECT_FALSE(answer.value(QStringLiteral("Deposit")).toObject().value(QStringLiteral("Id")).toString().isEmpty());
    const QJsonArray posts = FStandin.Requests(QBOStandin::CompanyPath(QStringLiteral("deposit")));
    // Two requests, the refused one and its repetition, but only one deposit may be stored, as the
    // count further down checks.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts.at(0).toObject().value(QStringLiteral("status")).toInt(), 401);
    for (const QJsonValue &p : posts)
        EXPECT_EQ(QueryItem(p, QStringLiteral("requestid")), QStringLiteral("line-7"));
    EXPECT_EQ(FStandin.Count(QStringLiteral("Deposit")), 1);

    // A second 401 after the refresh is raised.
    FStandin.Script(QBOStandin::CompanyPath(QStringLiteral("deposit")), QStringLiteral("POST"), 2, 401,
                    QStringLiteral("{\"fault\":\"AuthenticationFailed\"}"));
    // Scripted above are two answers of 401, one for the first try and one for the repetition, so
    // the refresh in between does not help.
    client->NextRequestId = QStringLiteral("line-8");
    try {
        (void)client->PostDeposit(QStringLiteral("{\"Line\":[]}"), &answer);
        FAIL() << "a second 401 was not raised";
    } catch (const EQBOError &e) {
        EXPECT_EQ(e.Status(), 401);
        EXPECT_EQ(e.Message(), QStringLiteral("QBO POST deposit returned HTTP 401: {\"fault\":\"AuthenticationFailed\"}"));
    }
    // One more refresh than before: after the second 401 the client gives up and does not go round
    // again.
    EXPECT_EQ(refreshed, 2);
}

TEST_F(QBOSignInTest, QueryAnswered401RefreshesAndAsksAgain)
{
    std::unique_ptr<TQBOClient> client = SignedInClient();
    ASSERT_EQ(FStandin.Post(QStringLiteral("/__test/qbo/expire-access"), {}).Status, 200);
    // The first query is refused, the client refreshes and asks again, and only then is the vendor
    // created, as no such name exists yet.
    const QString id = client->FindOrCreateVendor(QStringLiteral("Acme Supply"));
    EXPECT_FALSE(id.isEmpty());
    // The name is found without regard to case, and without asking the server: the count of
    // queries below is still two.
    EXPECT_EQ(client->VendorIdByName(QStringLiteral("acme supply")), id);
    const QJsonArray queries = FStandin.Requests(QBOStandin::CompanyPath(QStringLiteral("query")));
    ASSERT_EQ(queries.size(), 2);
    EXPECT_EQ(queries.at(0).toObject().value(QStringLiteral("status")).toInt(), 401);
    EXPECT_EQ(queries.at(1).toObject().value(QStringLiteral("status")).toInt(), 200);
}

} // namespace

TEST(QBOCallbackListener, AnswersQueriesAndRefusesARequestBodyBeyondItsCap)
{
    int calls = 0;
    // Sends the raw query back as the body, so the test sees exactly what the listener passed on,
    // without the question mark. The counter shows whether a request got as far as this function.
    TQBOCallbackListener listener([&calls](const QString &, const QString &rawQuery) {
        ++calls;
        return TQBOListenerAnswer{200, QByteArrayLiteral("text/plain"), rawQuery.toUtf8()};
    });
    const int port = StandinProcess::freePort();
    listener.Start(QStringLiteral("127.0.0.1"), port);
    THttpClient client;
    THttpRequest request;
    request.Url = QStringLiteral("http://127.0.0.1:%1/callback?code=a&state=b").arg(port);
    THttpResponse answer = client.Send(request);
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, QByteArray("code=a&state=b"));

    request.Verb = "POST";
    // One byte more than the listener accepts.
    request.Body = QByteArray(qsizetype(kQBOListenerMaxPayload) + 1, 'x');
    answer = client.Send(request);
    EXPECT_EQ(answer.Status, 413);   // refused before the body is read
    // Still the one call from the first request: the oversized one was turned away without
    // reaching the function.
    EXPECT_EQ(calls, 1);
    client.Reset();   // a kept-alive connection would hold the listener's stop until it times out
    listener.Stop();
}

// A port another listener holds: the sign in does not start there, and the listener that holds it
// still gets every answer (a second one sharing the port would take part of them, the sign-in's
// answer among them).
TEST(QBOCallbackListener, APortAnotherListenerHoldsIsRefusedAndTheHolderGetsEveryAnswer)
{
    // Makes an answering function that replies with a fixed name, so each body tells which
    // listener served the request. The captured pointer refers to a string literal and stays valid
    // as long as the program runs.
    const auto answering = [](const char *who) {
        return [who](const QString &, const QString &) {
            return TQBOListenerAnswer{200, QByteArrayLiteral("text/plain"), QByteArray(who)};
        };
    };
    const int port = StandinProcess::freePort();
    TQBOCallbackListener holder(answering("holder"));
    holder.Start(QStringLiteral("127.0.0.1"), port);
    TQBOCallbackListener second(answering("second"));
    try {
        second.Start(QStringLiteral("127.0.0.1"), port);
        ADD_FAILURE() << "a second listener took port " << port << " as well";
    } catch (const EQBOError &e) {
        // The text must name both port and address, so that a user can find out what is occupying
        // them.
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("port %1 on 127.0.0.1 is in use by another program").arg(port)), -1)
            << e.what();
    }
    THttpClient client;
    THttpRequest request;
    request.Url = QStringLiteral("http://127.0.0.1:%1/callback?code=a&state=b").arg(port);
    // A single request could reach the holder by chance if two listeners shared the port; with
    // twelve separate connections that is very unlikely.
    for (int i = 0; i < 12; ++i) {
        client.Reset();   // a connection of its own each time: the system spreads connections, not requests
        const THttpResponse answer = client.Send(request);
        EXPECT_EQ(answer.Body, QByteArray("holder")) << "request " << i;
    }
    client.Reset();
    // Start threw for this one, so Stop must also cope with a listener that never ran.
    second.Stop();
    holder.Stop();
}

TEST(QuickBooksAddresses, TheInstallationsSettingsPointBothKitsAtTheirServers)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("tavrel.ini"));
    // The desktop address is shared by the whole program and no fixture restores it here, so it is
    // kept and put back at the end.
    const QString desktopBefore = QBDesktopAddress();
    // Starts from the built-in endpoints, so the comparison with a fresh TQBOEndpoints below does
    // not depend on earlier tests.
    ResetQBOEndpoints();
    // Without the keys nothing moves.
    LoadQuickBooksAddresses(ini);
    EXPECT_EQ(QBDesktopAddress(), desktopBefore);
    EXPECT_EQ(QBOEndpoints().TokenUrl, TQBOEndpoints{}.TokenUrl);

    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[QuickBooks]\nDesktopAddress=http://127.0.0.1:8813\nOnlineAddress=http://127.0.0.1:8814/\n");
    // Closing writes the text out, so the loader reads the complete file.
    file.close();
    LoadQuickBooksAddresses(ini);
    EXPECT_EQ(QBDesktopAddress(), QStringLiteral("http://127.0.0.1:8813"));
    const TQBOEndpoints ep = QBOEndpoints();
    // The address in the settings ends in a slash and the path begins with one; the loader drops
    // the first, or the result would have two in a row.
    EXPECT_EQ(ep.TokenUrl, QStringLiteral("http://127.0.0.1:8814/oauth2/v1/tokens/bearer"));
    EXPECT_EQ(ep.AccountingUrl, QStringLiteral("http://127.0.0.1:8814"));
    // The address moves the servers only. The local listener's port keeps its default.
    EXPECT_EQ(ep.ListenerPort, TQBOEndpoints{}.ListenerPort);

    SetQBDesktopAddress(desktopBefore);
    ResetQBOEndpoints();
}
