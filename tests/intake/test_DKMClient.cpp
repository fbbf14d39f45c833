// The portal client against the cloud stand-in playing the portal: actions, keys, paging, answers
// the portal may give, and downloads of signed addresses.

#include "PortalCloud.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uSecretScrub.h"
#include "data/uData.h"
#include "intake/uDKM.h"
#include "platform/uClock.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

class DKMClientTest : public ::testing::Test
{
protected:
    // Runs once for the suite. The key is fetched over HTTP from the running server, so a failed
    // start skips that step and leaves Key empty; SetUp then reports it in each test instead of
    // this code calling into a missing process.
    static void SetUpTestSuite()
    {
        Cloud = StartDemoCloud(Firm);
        if (Cloud && Cloud->isRunning())
            Key = PortalKeyOf(Cloud, Firm);
    }
    static void TearDownTestSuite() { StopDemoCloud(Cloud); }

    // A fatal assertion here keeps the test body from running, so the bodies may use Cloud and Key
    // unchecked. The reset comes last because it needs the server; tests that count requests or
    // read the last one rely on the log starting empty.
    void SetUp() override
    {
        ASSERT_TRUE(Cloud && Cloud->isRunning());
        ASSERT_FALSE(Key.isEmpty()) << "the demo firm's integration settings carry no portal key";
        PortalControl(Cloud, "POST", QStringLiteral("/__test/reset"));
    }

    // An empty argument stands for the demo firm's key. Tests of a missing key or address
    // therefore build TDKMClient themselves.
    TDKMClient Client(const QString &key = QString()) { return TDKMClient(key.isEmpty() ? Key : key, PortalEndpoint(Cloud)); }

    // Parses the body of the newest request logged for the portal's action path; the control calls
    // use other paths and do not show up in it. At least one action must have been sent before, as
    // last() needs a non-empty array. After a listing of several pages this is the body of the
    // last page.
    static QJsonObject LastBody()
    {
        const QJsonArray requests = PortalRequests(Cloud);
        return QJsonDocument::fromJson(requests.last().toObject().value("body").toString().toUtf8()).object();
    }

    // Builds one page of a listing with consecutive ids: Page(3, 400) holds "400", "401" and
    // "402". has_more is left out altogether unless a value is given, so a page without the member
    // can be told from one that says false.
    static QJsonObject Page(int count, int from, const QJsonValue &hasMore = QJsonValue())
    {
        QJsonArray data;
        for (int i = 0; i < count; ++i)
            data.append(QJsonObject{{"attachment_id", QString::number(from + i)}, {"month", 1}, {"tax_year", 2024}});
        QJsonObject page{{"data", data}};
        if (!hasMore.isUndefined() && !hasMore.isNull())
            page.insert("has_more", hasMore);
        return page;
    }
    // Wraps a JSON object as a scripted answer. The body travels as text inside the script, which
    // is why it is serialized here; answers whose body is no JSON object are written out by hand
    // in the tests.
    static QJsonObject Answer(const QJsonObject &body, int status = 200)
    {
        return QJsonObject{{"status", status}, {"body", QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact))},
                           {"content_type", "application/json"}};
    }

    // Counts the client's pauses. The fixture is built anew for each test, so SleptMs() starts
    // from zero and can be compared with an exact number of pauses.
    TTestClockScope Clock;
    static inline StandinProcess *Cloud = nullptr;
    // Filled by StartDemoCloud; the tests read its "partner" and "key" members. The "key" is the
    // firm's service key, not the portal key held in Key.
    static inline QJsonObject Firm;
    static inline QString Key;
};

TEST_F(DKMClientTest, SendsTheKeyWithoutBlanksAndPausesAfterEachAction)
{
    // Puts a space and a tab after the fourth character and a line break at the end, so trimming
    // the ends alone would not give the key back.
    QString spaced = Key;
    spaced.insert(4, QStringLiteral(" \t"));
    spaced += QStringLiteral("\r\n");
    TDKMClient client = Client(spaced);
    const auto statements = client.ListClientStatements(0, QString(), QString());
    ASSERT_FALSE(statements.empty());

    const QJsonObject request = PortalRequests(Cloud).last().toObject();
    EXPECT_EQ(request.value("headers").toObject().value("X-API-Key").toString(), Key);
    // Compares the whole body, so a filter sent as an empty value would fail too. Offset 0 in the
    // last request also shows that the demo listing fitted into one page.
    EXPECT_EQ(LastBody(), (QJsonObject{{"action", "list_client_statements"},
                                       {"params", QJsonObject{{"limit", 1000}, {"offset", 0}}}}));
    // One request was answered, so exactly one pause is due.
    EXPECT_EQ(Clock.Clock().SleptMs(), kDKMPauseMs);
}

TEST_F(DKMClientTest, StatementListingSendsOnlyTheFiltersGiven)
{
    struct Case
    {
        int taxYear;
        const char *track;
        const char *imported;
        // The complete params expected. The objects are compared whole, so both a missing and an
        // additional member fail the case; the order of the members plays no part.
        QJsonObject params;
    };
    // A tax year of 0 or -1 and an empty track or imported text are left out of the request. The
    // imported text is read without regard to case and goes out as a JSON boolean: "FALSE" becomes
    // false and "True" becomes true. Limit and offset are sent in each case.
    const Case cases[] = {
        {2025, "QB", "FALSE", {{"track", "QB"}, {"tax_year", 2025}, {"imported", false}, {"limit", 1000}, {"offset", 0}}},
        {0, "", "True", {{"imported", true}, {"limit", 1000}, {"offset", 0}}},
        {-1, "QB", "", {{"track", "QB"}, {"limit", 1000}, {"offset", 0}}},
    };
    for (const Case &c : cases) {
        Client().ListClientStatements(c.taxYear, QString::fromLatin1(c.track), QString::fromLatin1(c.imported));
        EXPECT_EQ(LastBody().value("params").toObject(), c.params) << c.taxYear << " " << c.track << " " << c.imported;
    }
}

TEST_F(DKMClientTest, ReadsRecordsTheWayThePortalMayWriteThem)
{
    // The first record gives the month and the size as text, the size with blanks around it, and
    // the last four digits as a number. The bare 42 must keep its place in the list, or the
    // indexes below would shift. Three records without has_more make a short page, so one scripted
    // answer is enough.
    ScriptPortal(Cloud, {Answer(QJsonObject{{"data", QJsonArray{QJsonObject{{"attachment_id", "a1"}, {"month", "7"}, {"tax_year", 2024},
                                                                            {"file_size", " 52428800 "}, {"account_last4", 1234}},
                                                               42,
                                                               QJsonObject{{"attachment_id", "a3"}, {"month", "x"}, {"imported_at", QJsonValue()}}}}})});
    const auto records = Client().ListClientStatements(0, QStringLiteral("QB"), QString());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Month, 7);
    EXPECT_EQ(records[0].TaxYear, 2024);
    EXPECT_EQ(records[0].FileSize, 52428800);
    EXPECT_EQ(records[0].AccountLast4, QStringLiteral("1234"));   // a number read as its text
    EXPECT_TRUE(records[1].AttachmentId.isEmpty());   // not an object: an empty record in its place
    // A month that cannot be read becomes 0 rather than an error, and a null text becomes empty.
    EXPECT_EQ(records[2].Month, 0);
    EXPECT_TRUE(records[2].ImportedAt.isEmpty());
}

TEST_F(DKMClientTest, PagesUntilAShortPageWithoutMoreOrAnEmptyPage)
{
    // Scripted pages (a scripted answer comes before the request's body is read, so only the number
    // of requests is seen here; the offsets are read from real pages below).
    struct Case
    {
        const char *name;
        QJsonArray answers;
        int requests;
        std::size_t records;
    };
    // The client asks again after a full page of 1,000 or when has_more is true, and stops at a
    // page without records whatever has_more says. The second case traces as 400 records with
    // has_more, then 3 without it: two requests and 403 records. In the last case the data is no
    // array, which counts as no records, so has_more does not keep the loop going.
    const Case cases[] = {
        {"a full page then an empty one with has_more", {Answer(Page(1000, 0)), Answer(Page(0, 0, true))}, 2, 1000},
        {"has_more after a short page", {Answer(Page(400, 0, true)), Answer(Page(3, 400))}, 2, 403},
        {"a short page without has_more", {Answer(Page(400, 0))}, 1, 400},
        {"data that is no array ends it", {Answer(QJsonObject{{"data", "none"}, {"has_more", true}})}, 1, 0},
    };
    for (const Case &c : cases) {
        // Clears the log, so that the request count below belongs to this case alone.
        PortalControl(Cloud, "POST", QStringLiteral("/__test/reset"));
        ScriptPortal(Cloud, c.answers);
        const auto records = Client().ListClientStatements(0, QStringLiteral("QB"), QString());
        EXPECT_EQ(records.size(), c.records) << c.name;
        EXPECT_EQ(PortalRequests(Cloud).size(), c.requests) << c.name;
    }

    // Exactly 1,000 statements of a firm of their own: offsets 0 and 1,000, then the empty page ends it.
    PortalControl(Cloud, "POST", QStringLiteral("/__test/firms"),
                  QJsonObject{{"partner", "TVPAGE-0001"}, {"key", "tvpage-firm-key-0001"}, {"name", "Paging firm"}});
    QJsonArray statements;
    // Gives each statement an account of its own, a0 to a999, while the month runs from 1 to 12
    // and starts over, as i = 12 gives 1 again.
    for (int i = 0; i < 1000; ++i)
        statements.append(QJsonObject{{"client_id", "p1"}, {"client_name", "Pager"}, {"account_id", QStringLiteral("a%1").arg(i)},
                                      {"nickname", "Checking"}, {"last4", "0001"}, {"year", 2024}, {"month", 1 + i % 12}});
    // Seeding answers with the portal key of the new firm. The listing below must use that key,
    // since the suite's key belongs to the demo firm.
    const QString key = PortalControl(Cloud, "POST", QStringLiteral("/__test/portal/seed"),
                                      QJsonObject{{"partner", "TVPAGE-0001"}, {"statements", statements}})
                            .object()
                            .value("key")
                            .toString();
    ASSERT_FALSE(key.isEmpty());
    // Drops the requests logged so far but not the seeded statements, as the next line still finds
    // all 1,000.
    PortalControl(Cloud, "POST", QStringLiteral("/__test/reset"));
    EXPECT_EQ(Client(key).ListClientStatements(0, QStringLiteral("QB"), QString()).size(), 1000u);
    std::vector<int> offsets;
    for (const QJsonValue &request : PortalRequests(Cloud)) {
        const QJsonObject params =
            QJsonDocument::fromJson(request.toObject().value("body").toString().toUtf8()).object().value("params").toObject();
        EXPECT_EQ(params.value("limit").toInt(), 1000);
        offsets.push_back(params.value("offset").toInt());
    }
    // The first page is full, so a second request at offset 1,000 is needed to learn that nothing
    // follows. A third request, or an offset that did not move on, would fail here.
    EXPECT_EQ(offsets, (std::vector<int>{0, 1000}));
}

TEST_F(DKMClientTest, ListsTheDemoPortalsStatementsWithTheirFilters)
{
    TDKMClient client = Client();
    const auto all = client.ListClientStatements(0, QStringLiteral("QB"), QString());
    const auto waiting = client.ListClientStatements(0, QStringLiteral("QB"), QStringLiteral("FALSE"));
    // The newest request is the one of the second listing, which was given the text "FALSE"; it
    // must have left as a boolean.
    EXPECT_EQ(LastBody().value("params").toObject().value("imported"), QJsonValue(false));
    ASSERT_FALSE(waiting.empty());
    EXPECT_LT(waiting.size(), all.size());
    for (const TDKMStatementRec &s : waiting) {
        EXPECT_TRUE(s.ImportedAt.isEmpty());
        EXPECT_EQ(s.TaxYear, 2025);
    }
    const TDKMStatementRec &first = all.front();
    EXPECT_FALSE(first.ClientName.isEmpty());
    EXPECT_FALSE(first.AccountNickname.isEmpty());
    EXPECT_GT(first.FileSize, 0);
}

TEST_F(DKMClientTest, FailuresRaiseTheirTexts)
{
    struct Case
    {
        const char *name;
        QJsonObject answer;
        // True when the failure must arrive as EDKMAuthError, false when it must be a plain
        // EDKMError.
        bool auth;
        QString text;
    };
    // 401 and 403 become key errors whose text leaves out the answer's body, while another error
    // status names the action and quotes the body. With status 200 the body must be a JSON object:
    // the array is valid JSON and still gets the same text as the HTML page.
    const Case cases[] = {
        {"refused key", QJsonObject{{"status", 401}, {"body", "{}"}}, true,
         QStringLiteral("Dokimo rejected the request (HTTP 401). The access key may be invalid or revoked.")},
        {"forbidden", QJsonObject{{"status", 403}, {"body", "no"}}, true,
         QStringLiteral("Dokimo rejected the request (HTTP 403). The access key may be invalid or revoked.")},
        {"server error", QJsonObject{{"status", 500}, {"body", "database is down"}}, false,
         QStringLiteral("Dokimo \"list_client_statements\" returned HTTP 500: database is down")},
        {"HTML with 200", QJsonObject{{"status", 200}, {"body", "<html>maintenance</html>"}, {"content_type", "text/html"}}, false,
         QStringLiteral("Dokimo returned a non-JSON response.")},
        {"a JSON array", QJsonObject{{"status", 200}, {"body", "[1,2]"}}, false, QStringLiteral("Dokimo returned a non-JSON response.")},
    };
    for (const Case &c : cases) {
        ScriptPortal(Cloud, {c.answer});
        // The key error has its own handler ahead of the general one, so the handler that runs
        // tells which type was raised. The auth flag is then checked against it, and a call that
        // returns normally is reported as a failure.
        try {
            Client().ListClientStatements(0, QString(), QString());
            ADD_FAILURE() << c.name << ": nothing raised";
        } catch (const EDKMAuthError &e) {
            EXPECT_TRUE(c.auth) << c.name;
            EXPECT_EQ(e.Message(), c.text) << c.name;
        } catch (const EDKMError &e) {
            EXPECT_FALSE(c.auth) << c.name;
            EXPECT_EQ(e.Message(), c.text) << c.name;
        }
    }
    EXPECT_EQ(Clock.Clock().SleptMs(), 0) << "no pause after a failed action";
}

TEST_F(DKMClientTest, RefusesAFirmKeyAndARevokedKeyAndSendsNothingWithoutKeyOrAddress)
{
    // The firm's service key is a different key from the portal's, and the portal must refuse it
    // as such.
    EXPECT_THROW(Client(Firm.value("key").toString()).ListClientStatements(0, QString(), QString()), EDKMAuthError);

    // Taken after the refused call above, which did reach the portal. The same count at the end
    // shows that neither of the two calls in between sent a request.
    const int before = PortalRequests(Cloud).size();
    try {
        // A key made of blanks counts as no key, as blanks are removed before it is used.
        TDKMClient(QStringLiteral(" \t "), PortalEndpoint(Cloud)).ListClientStatements(0, QString(), QString());
        ADD_FAILURE() << "no key: nothing raised";
    } catch (const EDKMError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Dokimo API key is not configured."));
    }
    // The client below is built without an address and has to look up the configured one, so the
    // address set for tests is cleared first.
    SetDKMEndpointForTests(QString());
    try {
        TDKMClient(Key).ListClientStatements(0, QString(), QString());   // no data folder: no address
        ADD_FAILURE() << "no address: nothing raised";
    } catch (const EDKMError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Dokimo address is not configured."));
    }
    EXPECT_EQ(PortalRequests(Cloud).size(), before);

    // The key is kept out of whatever the program writes down.
    EXPECT_EQ(ScrubSecrets(QStringLiteral("key ") + Key), QStringLiteral("key ***"));
}

TEST_F(DKMClientTest, MarksAStatementImportedWithWhoAndFrom)
{
    TDKMClient client = Client();
    const auto waiting = client.ListClientStatements(0, QStringLiteral("QB"), QStringLiteral("false"));
    ASSERT_FALSE(waiting.empty());
    const QString id = waiting.front().AttachmentId;
    EXPECT_TRUE(client.SetAttachmentImported(id, true, QStringLiteral("JDOE"), QStringLiteral("Tavrel")));
    EXPECT_EQ(LastBody().value("params").toObject(),
              (QJsonObject{{"attachment_id", id}, {"imported", true}, {"source", "Tavrel"}, {"imported_by", "JDOE"}}));
    // Guards the loop below: without it the checks inside would pass unnoticed if the portal
    // listed no statement with this id.
    bool found = false;
    // Reads the portal's own records through the test controls, so the mark is confirmed apart
    // from what the client returned.
    for (const QJsonValue &v : PortalStatements(Cloud, Firm.value("partner").toString())) {
        const QJsonObject s = v.toObject();
        if (s.value("attachment_id").toString() != id)
            continue;
        found = true;
        EXPECT_FALSE(s.value("imported_at").toString().isEmpty());
        EXPECT_EQ(s.value("imported_by").toString(), QStringLiteral("JDOE"));
        EXPECT_EQ(s.value("source").toString(), QStringLiteral("Tavrel"));
    }
    EXPECT_TRUE(found);
    // Asks for the mark to be taken off again, with no name and no source. The server lives on for
    // the other tests of the suite.
    client.SetAttachmentImported(id, false, QString(), QString());
    EXPECT_THROW(client.SetAttachmentImported(QStringLiteral("att-none"), true, QString(), QString()), EDKMError);
}

TEST_F(DKMClientTest, DownloadsKeepOnlyAWholePdfFromAValidAddress)
{
    QTemporaryDir dir;
    TDKMClient client = Client();
    const auto statements = client.ListClientStatements(2025, QStringLiteral("QB"), QString());
    ASSERT_FALSE(statements.empty());
    const QString url = statements.front().DownloadUrl;
    QString altered = url;
    // Adds one character in front of the signature, so it no longer matches the rest of the
    // address.
    altered.replace(QStringLiteral("sig="), QStringLiteral("sig=0"));

    struct Case
    {
        const char *name;
        QJsonObject options;
        QString url;
        bool ok;
        // Separates two kinds of failure. When the server answers but the file is refused,
        // DownloadToFile returns false; when the transfer itself fails, it raises EDKMTransport.
        // Neither may leave a file behind.
        bool raises;   // the portal could not be reached: a transport failure
    };
    // The order matters: the valid download comes first and leaves its file in place, and the
    // cases after it write to the same path. The altered signature therefore also shows that a
    // failed download does not leave an older file there to be taken for the new one.
    const Case cases[] = {
        {"a valid address", {}, url, true, false},
        {"an altered signature", {}, altered, false, false},
        {"a cut download", QJsonObject{{"cut_after", 100}}, url, false, true},
        {"a page that is no PDF", QJsonObject{{"non_pdf", true}}, url, false, false},
        {"a refused scheme", {}, QStringLiteral("ftp://127.0.0.1/x.pdf"), false, true},
        {"an unreachable host", {}, QStringLiteral("http://127.0.0.1:1/x.pdf"), false, true},
    };
    for (const Case &c : cases) {
        // The server options are set anew for each case, so the cut of one case must not carry
        // over into the next.
        PortalControl(Cloud, "POST", QStringLiteral("/__test/reset"));
        PortalOptions(Cloud, c.options);
        const QString file = dir.filePath(QStringLiteral("s.pdf"));
        QString reason;
        if (c.raises) {
            EXPECT_THROW(client.DownloadToFile(c.url, file, &reason), EDKMTransport) << c.name;
            EXPECT_FALSE(QFile::exists(file)) << c.name;
            continue;
        }
        EXPECT_EQ(client.DownloadToFile(c.url, file, &reason), c.ok) << c.name << ": " << reason.toStdString();
        // Checked for both outcomes: the file exists exactly when the call reported success.
        EXPECT_EQ(QFile::exists(file), c.ok) << c.name;
        if (c.ok) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll().startsWith("%PDF-"));
        }
    }
    // An address made already expired.
    PortalOptions(Cloud, QJsonObject{{"link_lifetime", 0}});
    // The lifetime applies to addresses made after it is set, so the statements are listed again
    // instead of using the address from above. The call below also leaves out the reason argument.
    const QString expired = client.ListClientStatements(2025, QStringLiteral("QB"), QString()).front().DownloadUrl;
    EXPECT_FALSE(client.DownloadToFile(expired, dir.filePath(QStringLiteral("e.pdf"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("e.pdf"))));
    PortalControl(Cloud, "POST", QStringLiteral("/__test/reset"));
}

// From a portal client down to its statement file: clients, their accounts, their work items, the
// attachments of an item and the signed address of one, each action with only the params given.
TEST_F(DKMClientTest, WalksFromAClientToTheSignedAddressOfItsStatement)
{
    QTemporaryDir dir;
    TDKMClient client = Client();
    const auto all = client.ListClients(QString(), false);
    // An empty search text is left out of the params, but active is sent even when it is false.
    EXPECT_EQ(LastBody(), (QJsonObject{{"action", "list_clients"}, {"params", QJsonObject{{"active", false}}}}));
    ASSERT_EQ(all.size(), 3u);
    const auto maple = client.ListClients(QStringLiteral("maple"), true);
    EXPECT_EQ(LastBody().value("params").toObject(), (QJsonObject{{"search", "maple"}, {"active", true}}));
    ASSERT_EQ(maple.size(), 1u);
    EXPECT_EQ(maple[0].BusinessName, QStringLiteral("Maple Street Bakery"));
    EXPECT_EQ(maple[0].EntityType, QStringLiteral("business"));
    EXPECT_TRUE(maple[0].Active);

    const auto accounts = client.ListBankAccounts(maple[0].Id);
    EXPECT_EQ(LastBody().value("params").toObject(), (QJsonObject{{"client_id", maple[0].Id}}));
    ASSERT_EQ(accounts.size(), 2u);
    for (const TDKMBankAccountRec &a : accounts) {
        EXPECT_FALSE(a.Id.isEmpty());
        EXPECT_EQ(a.Institution, QStringLiteral("Harbor Savings"));
        EXPECT_EQ(a.Last4.size(), 4);
    }
    // Adds the two booleans, so exactly one account must be a credit account, in whichever order
    // the portal lists them.
    EXPECT_EQ(IsCreditAccountType(accounts[0].AccountType) + IsCreditAccountType(accounts[1].AccountType), 1)
        << "a bank account and a card account";

    const auto items = client.ListWorkItems(maple[0].Id, 2025, 2, QStringLiteral("QB"));
    EXPECT_EQ(LastBody().value("params").toObject(),
              (QJsonObject{{"client_id", maple[0].Id}, {"track", "QB"}, {"tax_year", 2025}, {"month", 2}}));
    ASSERT_EQ(items.size(), 1u) << "February has the bank statement only";
    EXPECT_EQ(items[0].ClientId, maple[0].Id);
    EXPECT_EQ(items[0].TaxYear, 2025);
    EXPECT_EQ(items[0].Month, 2);
    EXPECT_EQ(items[0].Track, QStringLiteral("QB"));
    EXPECT_EQ(items[0].Status, QStringLiteral("uploaded"));
    EXPECT_FALSE(items[0].BankAccountId.isEmpty());
    EXPECT_EQ(client.ListWorkItems(maple[0].Id, 0, -1, QString()).size(), 23u) << "two years, a card every other month";
    // Year 0, month -1 and an empty track are no filters, so the client id is the one param left.
    EXPECT_EQ(LastBody().value("params").toObject(), (QJsonObject{{"client_id", maple[0].Id}}));

    const auto attachments = client.ListAttachments(items[0].Id);
    EXPECT_EQ(LastBody().value("params").toObject(), (QJsonObject{{"month_work_item_id", items[0].Id}}));
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_TRUE(attachments[0].FileName.endsWith(QLatin1String("-2025-02.pdf"))) << attachments[0].FileName.toStdString();
    EXPECT_EQ(attachments[0].ContentType, QStringLiteral("application/pdf"));

    const QString url = client.GetAttachmentSignedUrl(attachments[0].Id);
    EXPECT_EQ(LastBody(), (QJsonObject{{"action", "get_attachment_url"}, {"params", QJsonObject{{"id", attachments[0].Id}}}}));
    EXPECT_TRUE(client.DownloadToFile(url, dir.filePath(QStringLiteral("s.pdf"))));
    EXPECT_THROW(client.GetAttachmentSignedUrl(QStringLiteral("att-none")), EDKMError) << "an unknown id: 404";
}

// What the portal may write in these lists: the older account member, a number among the records,
// a flag as text, no list at all, an address without its object; and failures name their action.
TEST_F(DKMClientTest, ReadsTheListsTheWayThePortalMayWriteThem)
{
    // Covers the choice between the two account members: bank_account_id is taken when it has a
    // value, otherwise bankaccount_id. For "w4" the first is null and "b4" is used; for "w2" both
    // are given and "a9" wins over "old". Ids written as numbers are read as text, 11 as "11".
    ScriptPortal(Cloud, {Answer(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 11}, {"bankaccount_id", 7}, {"month", "3"}},
                                                               QJsonObject{{"id", "w2"}, {"bank_account_id", "a9"},
                                                                           {"bankaccount_id", "old"}, {"tax_year", 2025.5}},
                                                               5,
                                                               QJsonObject{{"id", "w4"}, {"bank_account_id", QJsonValue()},
                                                                           {"bankaccount_id", "b4"}}}}})});
    const auto items = Client().ListWorkItems(QStringLiteral("c1"), 0, 0, QString());
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].Id, QStringLiteral("11"));
    EXPECT_EQ(items[0].BankAccountId, QStringLiteral("7")) << "only the older member";
    EXPECT_EQ(items[0].Month, 3);
    EXPECT_EQ(items[1].BankAccountId, QStringLiteral("a9")) << "the member of today wins";
    EXPECT_EQ(items[1].TaxYear, 0) << "no whole number";
    EXPECT_TRUE(items[2].Id.isEmpty() && items[2].BankAccountId.isEmpty()) << "a number: an empty record in its place";
    EXPECT_EQ(items[3].BankAccountId, QStringLiteral("b4")) << "null is empty";

    // Queues four answers for the four calls below, in this order: one client list, one attachment
    // list and two address requests. Adding, removing or moving a call would hand its answer to
    // the wrong one.
    ScriptPortal(Cloud, {Answer(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", "c1"}, {"active", "TRUE"}},
                                                               QJsonObject{{"id", "c2"}, {"active", "yes"}}, true,
                                                               QJsonObject{{"id", "c4"}, {"active", true}}}}}),
                         Answer(QJsonObject{{"data", QJsonObject{{"id", "a1"}}}}),
                         Answer(QJsonObject{{"data", "https://example.invalid/x"}}),
                         Answer(QJsonObject{{"data", QJsonObject{{"signed_url", QJsonValue()}}}})});
    const auto clients = Client().ListClients(QString(), true);
    ASSERT_EQ(clients.size(), 4u);
    EXPECT_TRUE(clients[0].Active);
    // The flag as text is compared without regard to case, so "TRUE" counts, but other words such
    // as "yes" do not.
    EXPECT_FALSE(clients[1].Active) << "true only when it reads \"true\"";
    EXPECT_TRUE(clients[2].Id.isEmpty());
    EXPECT_TRUE(clients[3].Active);
    EXPECT_TRUE(Client().ListAttachments(QStringLiteral("w1")).empty()) << "data that is no array";
    EXPECT_TRUE(Client().GetAttachmentSignedUrl(QStringLiteral("a1")).isEmpty()) << "data that is no object";
    EXPECT_TRUE(Client().GetAttachmentSignedUrl(QStringLiteral("a1")).isEmpty()) << "a null address";

    struct Case
    {
        const char *action;
        std::function<void(TDKMClient &)> call;
    };
    // One call for each action, so the loop can put them all through the same four failures: 503,
    // 429, an HTML page with 200, and 401.
    const Case failing[] = {
        {"list_clients", [](TDKMClient &c) { c.ListClients(QString(), false); }},
        {"list_bank_accounts", [](TDKMClient &c) { c.ListBankAccounts(QStringLiteral("c1")); }},
        {"list_work_items", [](TDKMClient &c) { c.ListWorkItems(QStringLiteral("c1"), 2025, 0, QString()); }},
        {"list_attachments", [](TDKMClient &c) { c.ListAttachments(QStringLiteral("w1")); }},
        {"get_attachment_url", [](TDKMClient &c) { c.GetAttachmentSignedUrl(QStringLiteral("a1")); }},
    };
    for (const Case &c : failing) {
        TDKMClient client = Client();
        // Each failure is queued right before its call and holds one answer. A client that
        // repeated the request by itself would get past the script and might not raise.
        ScriptPortal(Cloud, {QJsonObject{{"status", 503}, {"body", "try later"}}});
        try {
            c.call(client);
            ADD_FAILURE() << c.action << ": nothing raised";
        } catch (const EDKMAuthError &) {
            ADD_FAILURE() << c.action << ": a 503 is no refused key";
        } catch (const EDKMError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Dokimo \"%1\" returned HTTP 503: try later").arg(QLatin1String(c.action)));
        }
        ScriptPortal(Cloud, {QJsonObject{{"status", 429}, {"body", "slow down"}}});
        EXPECT_THROW(c.call(client), EDKMError) << c.action << ": a burst";
        ScriptPortal(Cloud, {QJsonObject{{"status", 200}, {"body", "<html>sign in</html>"}, {"content_type", "text/html"}}});
        try {
            c.call(client);
            ADD_FAILURE() << c.action << ": a page that is no answer raised nothing";
        } catch (const EDKMError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Dokimo returned a non-JSON response.")) << c.action;
        }
        ScriptPortal(Cloud, {QJsonObject{{"status", 401}, {"body", "{}"}}});
        EXPECT_THROW(c.call(client), EDKMAuthError) << c.action;
    }
    // The answered actions are the work items, the clients, the attachments and the two address
    // requests of the first half, which makes five. The twenty failed calls of the loop add
    // nothing, not even those answered with status 200 and an HTML page.
    EXPECT_EQ(Clock.Clock().SleptMs(), 5 * kDKMPauseMs) << "a pause after each answered action only";
}

// A statements page read straight from its text: members in any order, twice, nested or unknown,
// escaped texts and numbers of every form, and texts that are no JSON object.
TEST(DKMModule, AStatementsPageIsReadFromItsText)
{
    // Calls the parser directly, since the text holds things the QJsonObject used for scripted
    // answers cannot express: a member named twice and chosen number forms such as 1.5e3. The
    // nested note and the unknown extra must be skipped without disturbing the members after them,
    // and has_more is found although it follows the data.
    const TDKMStatementsPage page = DKMReadStatementsPage(
        R"({"note": {"nested": [1, {"x": null}]}, "data": [)"
        R"({"month": 3, "attachment_id": "a\"1\u00e9", "extra": [[], {}], "file_size": 1.5e3, "tax_year": "2025 ",)"
        R"( "account_last4": 12.25, "client_id": true, "month": 4, "imported_at": null},)"
        R"("text", {"file_size": 9007199254740993, "tax_year": 2.5}], "has_more": true})");
    ASSERT_TRUE(page.IsArray);
    EXPECT_TRUE(page.HasMore);
    ASSERT_EQ(page.Records.size(), 3u);
    const TDKMStatementRec &first = page.Records[0];
    EXPECT_EQ(first.AttachmentId, QStringLiteral("a\"1\u00e9"));
    EXPECT_EQ(first.Month, 4);   // named twice: the last
    EXPECT_EQ(first.FileSize, 1500);
    EXPECT_EQ(first.TaxYear, 2025);
    EXPECT_EQ(first.AccountLast4, QStringLiteral("12.25"));
    EXPECT_EQ(first.ClientId, QStringLiteral("true"));
    EXPECT_TRUE(first.ImportedAt.isEmpty());
    EXPECT_TRUE(page.Records[1].AttachmentId.isEmpty());   // no object: an empty record
    // This is 2^53 + 1, which a double cannot hold; read through one it would come out as
    // 9007199254740992. The size must therefore be read as a whole number from its digits.
    EXPECT_EQ(page.Records[2].FileSize, 9007199254740993);
    EXPECT_EQ(page.Records[2].TaxYear, 0);

    // IsArray and HasMore are read independently: null data still leaves has_more true. Unlike a
    // client's active flag, has_more counts only as a real boolean, so the text "true" gives
    // false.
    const struct
    {
        const char *text;
        bool isArray;
        bool hasMore;
    } pages[] = {
        {R"({"data": null, "has_more": true})", false, true},
        {R"({"has_more": "true", "data": []})", true, false},
        {R"({})", false, false},
    };
    for (const auto &c : pages) {
        const TDKMStatementsPage read = DKMReadStatementsPage(c.text);
        EXPECT_EQ(read.IsArray, c.isArray) << c.text;
        EXPECT_EQ(read.HasMore, c.hasMore) << c.text;
        EXPECT_TRUE(read.Records.empty()) << c.text;
    }

    // Empty text, JSON that is no object, an HTML page, an object cut off after its first record,
    // text after the closing brace and a comma before a closing brace are refused alike. A page
    // that breaks off raises instead of handing over the records read so far.
    for (const char *text : {"", "[1,2]", "\"data\"", "<html>maintenance</html>", R"({"data": [{"month": 1})",
                             R"({"data": []} trailing)", R"({"data": [{"month": 1,}]})"}) {
        try {
            DKMReadStatementsPage(text);
            ADD_FAILURE() << text << ": nothing raised";
        } catch (const EDKMError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Dokimo returned a non-JSON response.")) << text;
        }
    }
}

TEST(DKMModule, RemoveBlanksAndCardAccounts)
{
    // Tabs, line breaks and the control character 0x01 go as well as spaces, inside the text and
    // not just at its ends.
    EXPECT_EQ(RemoveBlanks(QStringLiteral(" ab\tc\r\nd\x01 ")), QStringLiteral("abcd"));
    // Blanks around the type and its case do not matter, and the words may be joined by a space or
    // an underscore.
    EXPECT_TRUE(IsCreditAccountType(QStringLiteral("  Credit Card ")));
    EXPECT_TRUE(IsCreditAccountType(QStringLiteral("credit_card")));
    EXPECT_FALSE(IsCreditAccountType(QStringLiteral("checking")));
}

TEST(DKMModule, TheIntegrationKeyServesWhenTheSettingsHoldNone)
{
    // The integration key is kept outside any client object and outlives the test, which is why it
    // is emptied again further down.
    SetDKMIntegrationKey(QStringLiteral(" from-integration\n"));
    EXPECT_EQ(DKMConfiguredKey(), QStringLiteral("from-integration"));
    EXPECT_TRUE(DKMHasKey());
    SetDKMIntegrationKey(QString());
    EXPECT_FALSE(DKMHasKey());
    EXPECT_TRUE(DKMUseUserSubfolder());   // no settings row: on
    EXPECT_TRUE(DKMDownloadPath().endsWith(QStringLiteral("/To Be Processed")));
}

// The key of the firm's own settings row wins over the one of the integration settings; it may be
// stored base64-encoded, and blanks and line breaks around it are no part of it.
TEST(DKMModule, TheSettingsKeyWinsOverTheIntegrationKeyAndMayBeStoredInBase64)
{
    // The module is not passed to the key functions below; they find the settings table through
    // it, so it has to stay alive for the whole test.
    TDataModule1 module;
    TTVBridgeTable &settings = *module.Table_Settings;
    settings.OpenForAppend();
    // Set for all cases, so a row whose key is used can be told from one that falls back to this
    // text.
    SetDKMIntegrationKey(QStringLiteral("from-integration"));
    struct TCase
    {
        const char *Stored;
        const char *Used;
    } const cases[] = {
        {"firm-own-key", "firm-own-key"},
        {" firm-own-key\r\n", "firm-own-key"},
        {"ZmlybS1vd24ta2V5", "firm-own-key"},             // base64 of firm-own-key
        {"Wm1seWJTMXZkMjR0YTJWNQ==", "firm-own-key"},     // and once more
        {"", "from-integration"},
        {" \t ", "from-integration"},
    };
    for (const TCase &c : cases) {
        // Loads a settings table of one row in place of the last case's, so each stored key is
        // judged alone.
        settings.LoadFromJson(QJsonDocument(QJsonArray{QJsonObject{{"ID", 1}, {"DKM_APIKEY", c.Stored}}})
                                  .toJson(QJsonDocument::Compact));
        EXPECT_EQ(DKMConfiguredKey(), QString::fromLatin1(c.Used)) << "stored: " << c.Stored;
        EXPECT_TRUE(DKMHasKey());
    }
    // The last case left a stored key of blanks, so with the integration key gone no key remains.
    // A case with a usable stored key at the end of the table would make the next check fail.
    SetDKMIntegrationKey(QString());
    EXPECT_FALSE(DKMHasKey());
}

} // namespace
