// QuickBooks Online texts and small helpers that need no connection: error texts, name maps, JSON
// members, app credentials, token prints and the sign-in pages.

#include "data/uTokenPrint.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOSignIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A fault is found even behind leading prose such as the HTTP 400 line, and its Message and Detail
// are joined with a colon and a space. Text without a recognised fault comes back unchanged, so a
// plain connection error still reaches the user whole.
TEST(QBOText, ErrorTextTakesMessageAndDetailOfAFault)
{
    // A missing Detail and an empty one both give the bare Message, with no trailing colon. Member
    // names are matched by case: the lower-case fault is returned as its raw text.
    const struct
    {
        const char *text;
        const char *shown;
    } cases[] = {
        {R"(QBO POST vendor returned HTTP 400: {"Fault":{"Error":[{"Message":"Duplicate Name Exists Error","Detail":"The name supplied already exists.","code":"6240"}]}})",
         "Duplicate Name Exists Error: The name supplied already exists."},
        {R"({"Fault":{"Error":[{"Message":"Stale Object Error","code":"5010"}]}})", "Stale Object Error"},
        {R"({"Fault":{"Error":[{"Message":"Bad","Detail":"","code":"1"}]}})", "Bad"},
        {R"({"fault":{"error":[{"message":"lower case is not a Message member"}]}})",
         R"({"fault":{"error":[{"message":"lower case is not a Message member"}]}})"},
        {"QuickBooks Online could not be reached: timeout", "QuickBooks Online could not be reached: timeout"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QBOErrorText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
}

// Both predicates run on each text because the document-number answer is the narrower one: each
// row that is true for it is also true for the general duplicate check, while codes such as 6210
// and 6190 satisfy just the general one.
TEST(QBOText, DuplicateAnswersAreRecognised)
{
    // Rows cover the two ways to a match, a code marker and a phrase. The upper-case ALREADY BEEN
    // USED row pins that phrases match whatever their case.
    const struct
    {
        const char *text;
        bool duplicate;
        bool docNumber;
    } cases[] = {
        {R"({"Error":[{"Message":"x","code":"6140"}]})", true, true},
        {"Duplicate Document Number Error", true, true},
        {R"({"code":"6210"})", true, false},
        {R"({"code":"6190"})", true, false},
        {R"({"code":"6131"})", true, false},
        {"This number has ALREADY BEEN USED", true, false},
        {"The account already exists", true, false},
        {"Duplicate Name Exists Error", true, false},
        {R"({"code": "6140"})", false, false},   // the marker is the compact form only
        {R"({"code":"6000"})", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsQBODuplicateError(QString::fromUtf8(c.text)), c.duplicate) << c.text;
        EXPECT_EQ(IsQBODuplicateDocNumber(QString::fromUtf8(c.text)), c.docNumber) << c.text;
    }
}

TEST(QBOText, NameMapKeepsTheFirstClaimAndIgnoresCase)
{
    // Row 2 loses ACME to row 1, yet its CompanyName still gets an entry of its own. The row
    // without an Id and the bare string are skipped rather than ending the build. Row 4 has blanks
    // around both its Id and its name, and after trimming and case folding its two names are one
    // key.
    const QJsonArray rows = QJsonDocument::fromJson(R"([
        {"Id":"1","DisplayName":"Acme","CompanyName":"Acme Inc"},
        {"Id":"2","DisplayName":"ACME","CompanyName":"Other Co"},
        {"DisplayName":"No Id"},
        {"Id":" 4 ","DisplayName":" Same ","CompanyName":"same"},
        "not an object"
    ])").array();
    const std::unique_ptr<TQBONameMap> map = BuildNameMap(&rows, QStringLiteral("DisplayName"), QStringLiteral("CompanyName"));
    EXPECT_EQ(map->Value(QStringLiteral("acme")), QStringLiteral("1"));
    EXPECT_EQ(map->Value(QStringLiteral("ACME INC")), QStringLiteral("1"));
    EXPECT_EQ(map->Value(QStringLiteral("other co")), QStringLiteral("2"));
    EXPECT_FALSE(map->Contains(QStringLiteral("No Id")));
    EXPECT_EQ(map->Value(QStringLiteral("same")), QStringLiteral("4"));
    // The four keys are acme, acme inc, other co and same. A count of 5 would mean that a
    // duplicate or an untrimmed name had been stored separately.
    EXPECT_EQ(map->Count(), 4);
    // Null rows still give a map that can be dereferenced, just an empty one, so a caller needs no
    // null check on the result.
    EXPECT_EQ(BuildNameMap(nullptr, QStringLiteral("Name"), QString())->Count(), 0);

    // Here the map's value is the account type instead of the Id. Paper is filed under its short
    // and its fully qualified name; an account with no AccountType gets no entry, so a lookup can
    // tell it is unknown.
    const QJsonArray accounts = QJsonDocument::fromJson(R"([
        {"Id":"7","Name":"Paper","FullyQualifiedName":"Office:Paper","AccountType":"Expense"},
        {"Id":"8","Name":"Typeless","FullyQualifiedName":"Typeless"}
    ])").array();
    const std::unique_ptr<TQBONameMap> types = BuildAccountTypeMap(&accounts);
    EXPECT_EQ(types->Value(QStringLiteral("office:paper")), QStringLiteral("Expense"));
    EXPECT_EQ(types->Value(QStringLiteral("Paper")), QStringLiteral("Expense"));
    EXPECT_FALSE(types->Contains(QStringLiteral("Typeless")));
    // The two entries copied are office:paper and paper, both leading to Expense.
    EXPECT_EQ(CopyNameMap(types.get())->Count(), 2);
}

TEST(QBOText, JsonTextOfMembers)
{
    // One member per JSON kind. A whole number must print without a decimal part, an object as
    // compact JSON, and null must read the same as a member that is absent.
    const QJsonObject o = QJsonDocument::fromJson(R"({"s":"text","n":12.5,"i":42,"b":true,"o":{"value":"3"},"z":null})").object();
    EXPECT_EQ(QBOJsonText(o, QStringLiteral("s")), QStringLiteral("text"));
    EXPECT_EQ(QBOJsonText(o, QStringLiteral("n")), QStringLiteral("12.5"));
    EXPECT_EQ(QBOJsonText(o, QStringLiteral("i")), QStringLiteral("42"));
    EXPECT_EQ(QBOJsonText(o, QStringLiteral("b")), QStringLiteral("true"));
    EXPECT_EQ(QBOJsonText(o, QStringLiteral("o")), QStringLiteral("{\"value\":\"3\"}"));
    EXPECT_EQ(QBOJsonText(o, QStringLiteral("z")), QString());
    EXPECT_EQ(QBOJsonText(o, QStringLiteral("missing")), QString());
}

TEST(QBOText, AppCredentialsComeFromOverrideSettingsOrInstallation)
{
    // Fallback and overrides are process-wide, so each expectation below depends on the setter
    // calls before it. Reordering them changes the answers.
    SetQBOAppFallback(QStringLiteral("install-id"), QStringLiteral("install-secret"), QStringLiteral("https://install/cb"));
    // Just the id is overridden, with blanks that must be trimmed. The empty secret and redirect
    // count as not set and fall through to the installation's values.
    SetQBOOverrides(QStringLiteral(" service-id "), QString(), QString());
    // Production: the override wins where it is set; else the installation's own value.
    EXPECT_EQ(QBOAppClientId(false, QStringLiteral("sandbox-id")), QStringLiteral("service-id"));
    EXPECT_EQ(QBOAppClientSecret(false, QStringLiteral("sandbox-secret")), QStringLiteral("install-secret"));
    // Sandbox: the firm's Settings value, even when it is empty.
    EXPECT_EQ(QBOAppClientId(true, QString()), QString());
    EXPECT_EQ(QBOAppClientId(true, QStringLiteral("sandbox-id")), QStringLiteral("sandbox-id"));
    // Sandbox needs both id and secret from Settings: the installation's secret is set at this
    // point but does not fill the gap.
    EXPECT_FALSE(QBOAppCredentialsAvailable(true, QStringLiteral("sandbox-id"), QString()));
    EXPECT_TRUE(QBOAppCredentialsAvailable(false, QString(), QString()));
    // Redirect: override, then the firm's setting, then the installation's value.
    EXPECT_EQ(QBOAppRedirectUri(QStringLiteral(" https://firm/cb ")), QStringLiteral("https://firm/cb"));
    EXPECT_EQ(QBOAppRedirectUri(QString()), QStringLiteral("https://install/cb"));
    // Each call replaces all three overrides, so the empty id here drops service-id, which is why
    // the last lookup of this block gives install-id.
    SetQBOOverrides(QString(), QString(), QStringLiteral("https://service/cb"));
    EXPECT_EQ(QBOAppRedirectUri(QStringLiteral("https://firm/cb")), QStringLiteral("https://service/cb"));
    EXPECT_EQ(QBOAppClientId(false, QString()), QStringLiteral("install-id"));

    // Nothing set anywhere: no credentials, and a client made without them refuses to sign in.
    SetQBOOverrides({}, {}, {});
    // Clearing both sources also keeps these values from leaking into later tests of the same
    // process.
    SetQBOAppFallback({}, {}, {});
    EXPECT_FALSE(QBOAppCredentialsAvailable(false, QString(), QString()));
    EXPECT_EQ(QBOAppRedirectUri(QString()), QString());
}

TEST(QBOText, TokenPrints)
{
    // Blank tokens get a dash instead of the hash of an empty text, so a missing token is
    // recognisable.
    EXPECT_EQ(TokenFingerprint(QString()), QStringLiteral("-"));
    EXPECT_EQ(TokenFingerprint(QStringLiteral("   ")), QStringLiteral("-"));
    // SHA-256 of "abc" begins ba7816bf.
    EXPECT_EQ(TokenFingerprint(QStringLiteral("abc")), QStringLiteral("ba7816bf"));
    const QString token = QStringLiteral("AB11726510963xQ2tRRa9Lmx");
    // The token is wrapped in base64 twice, so the print must unwrap repeatedly; a single pass
    // would give a different print.
    const QString wrapped = QString::fromLatin1(token.toLatin1().toBase64().toBase64());
    EXPECT_EQ(TokenFingerprint(wrapped), TokenFingerprint(token));

    // Remembered prints outlive a test, so the list is emptied before the first expectation.
    ForgetAllTokenPrints();
    EXPECT_FALSE(TokenPrintRefused(12, token));
    // A refusal is tied to the row and the token's print together: the wrapped form is refused for
    // row 12, but a new token on that row, or the same token on row 13, is not.
    RememberTokenPrint(12, token);
    EXPECT_TRUE(TokenPrintRefused(12, wrapped));
    EXPECT_FALSE(TokenPrintRefused(12, QStringLiteral("a new sign-in")));
    EXPECT_FALSE(TokenPrintRefused(13, token));
    ForgetTokenPrint(12);
    EXPECT_FALSE(TokenPrintRefused(12, token));
}

TEST(QBOText, SignInPagesCarryTheirTextsAndTheSupportAddress)
{
    // The address is global state that the pages read when built, so it must be set before the
    // loop.
    SetQBOSupportAddress(QStringLiteral("help@example.com"));
    const struct
    {
        TQBOPageKind kind;
        const char *title;
        const char *heading;
        const char *lead;
        bool support;
    } pages[] = {
        {TQBOPageKind::SignedIn, "Signed in", "You are signed in", "QuickBooks Online said yes to Tavrel.", false},
        {TQBOPageKind::Cancelled, "Not connected", "Nothing was connected", "The QuickBooks Online sign in was cancelled.", true},
        {TQBOPageKind::StartAgain, "Start again", "Please start the sign in again",
         "This sign in is not the one Tavrel is waiting for.", true},
        {TQBOPageKind::NotFinished, "Not finished", "The sign in did not finish",
         "QuickBooks Online did not send the connection back to Tavrel.", true},
    };
    for (const auto &p : pages) {
        const QString html = QBOSignInPage(p.kind);
        EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html><html lang=\"en\">")));
        EXPECT_TRUE(html.contains(QStringLiteral("<title>%1 &middot; Tavrel</title>").arg(QLatin1String(p.title))));
        EXPECT_TRUE(html.contains(QStringLiteral("<h1>%1</h1>").arg(QLatin1String(p.heading))));
        EXPECT_TRUE(html.contains(QStringLiteral("<b>%1</b>").arg(QLatin1String(p.lead))));
        EXPECT_TRUE(html.contains(QStringLiteral("Tavrel &middot; QuickBooks Online")));
        // Equality checks both directions: the signed-in page must lack the e-mail link, and the
        // other three must carry it.
        EXPECT_EQ(html.contains(QStringLiteral("mailto:help@example.com")), p.support) << p.title;
    }
    SetQBOSupportAddress(QStringLiteral("support@tavrel.com"));
}

// The browser shows the listener's answer at each sign in: whatever the page names (a picture, a
// style sheet, a font, a link) it would fetch from there and tell that server who signed in when.
// Every address on every page is the page's own (data:), an e-mail link or a place on the page.
TEST(QBOText, SignInPagesLoadNothingFromOutside)
{
    // Group 1 captures the address after an attribute, url( or @import, quoted or not, up to a
    // quote, bracket, blank or >. For href="#top" it yields #top.
    const QRegularExpression addresses(QStringLiteral(
        R"((?:\b(?:src|href|srcset|action|poster|data)\s*=\s*["']?|url\(\s*["']?|@import\s+["']?)([^"')\s>]*))"),
        QRegularExpression::CaseInsensitiveOption);
    // These kinds are listed by hand, as in the test above; a new page kind has to be added to
    // both lists to be covered.
    for (TQBOPageKind kind : {TQBOPageKind::SignedIn, TQBOPageKind::Cancelled, TQBOPageKind::StartAgain,
                              TQBOPageKind::NotFinished}) {
        const QString html = QBOSignInPage(kind);
        // This catches absolute addresses anywhere in the page, even outside the attributes the
        // pattern knows. Relative paths and //host forms have no such marker and are left to the
        // loop below.
        EXPECT_FALSE(html.contains(QStringLiteral("://"))) << int(kind);
        EXPECT_FALSE(html.contains(QStringLiteral("@import"), Qt::CaseInsensitive)) << int(kind);
        for (auto m = addresses.globalMatch(html); m.hasNext();) {
            const QString address = m.next().captured(1);
            // An empty address matches none of the three prefixes, so an empty src or href fails
            // as well.
            const bool own = address.startsWith(QStringLiteral("data:")) || address.startsWith(QStringLiteral("mailto:"))
                             || address.startsWith(QLatin1Char('#'));
            EXPECT_TRUE(own) << int(kind) << ": " << address.left(120).toStdString();
        }
    }
}

} // namespace
