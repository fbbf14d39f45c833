// QuickBooks Online data calls against the tavrel-qbo stand-in: posts with request ids and retries,
// paged queries, name maps, find-or-create, duplicate answers and the send-list snapshot.

#include "test_QBOFixture.h"

#include "platform/uClock.h"
#include "quickbooks/uQBListCache.h"
#include "quickbooks/uQBOSafety.h"

namespace {

class QBODataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cache outlives the fixture object, so a snapshot left by an earlier test could
        // otherwise answer lookups here.
        ResetListCacheForTests();
        SetListNoteSink(nullptr);
        ASSERT_TRUE(FStandin.Start()) << FStandin.Error().toStdString();
        FClient = SignedInClient();
        ASSERT_TRUE(FClient);
    }
    void TearDown() override
    {
        // The client goes first, while the endpoints and hooks it was set up with are still in
        // place.
        FClient.reset();
        ResetQBOEndpoints();
        ResetQBOHooks();
        ResetListCacheForTests();
    }

    void Seed(const QString &entity, int count, const QString &prefix = QStringLiteral("Seed"))
    {
        const THttpResponse r = FStandin.Post(QStringLiteral("/__test/qbo/seed"),
                                              {{QStringLiteral("entity"), entity},
                                               {QStringLiteral("count"), count},
                                               {QStringLiteral("prefix"), prefix}});
        ASSERT_EQ(r.Status, 200) << r.Body.constData();
    }

    QJsonObject AddEntity(const QString &entity, const QJsonObject &object)
    {
        const THttpResponse r = FStandin.Post(QStringLiteral("/__test/qbo/entity"),
                                              {{QStringLiteral("entity"), entity}, {QStringLiteral("object"), object}});
        EXPECT_EQ(r.Status, 200) << r.Body.constData();
        return QJsonDocument::fromJson(r.Body).object().value(entity).toObject();
    }

    // The amount is pasted in as a bare JSON number, not a quoted text, so "120.00" becomes
    // "Amount":120.00. Callers must pass text that is a valid JSON number.
    static QString Deposit(const QString &amount)
    {
        return QStringLiteral("{\"TxnDate\":\"2025-01-05\",\"DepositToAccountRef\":{\"value\":\"35\"},"
                              "\"Line\":[{\"Amount\":%1,\"DetailType\":\"DepositLineDetail\"}]}")
            .arg(amount);
    }

    QBOStandin FStandin;
    std::unique_ptr<TQBOClient> FClient;
};

TEST_F(QBODataTest, PostRetriedAfter503IsCountedOnceWithOneRequestId)
{
    // Waits are added up on the test clock instead of being slept, so the 19 seconds of retries
    // cost no real time and can be checked exactly.
    TTestClockScope clock;
    const QString path = QBOStandin::CompanyPath(QStringLiteral("deposit"));
    FStandin.Script(path, QStringLiteral("POST"), 3, 503, QStringLiteral("{\"Fault\":\"busy\"}"));
    // The blanks around the id are deliberate: the requests below must carry it trimmed.
    FClient->NextRequestId = QStringLiteral("  stmt-1-line-1  ");
    QJsonObject answer;
    ASSERT_TRUE(FClient->PostDeposit(Deposit(QStringLiteral("120.00")), &answer));
    EXPECT_EQ(answer.value(QStringLiteral("Deposit")).toObject().value(QStringLiteral("TotalAmt")).toDouble(), 120.0);
    // Waits of 2, 5 and 12 seconds, then the pause after a successful post.
    EXPECT_EQ(clock.Clock().SleptMs(), 2000 + 5000 + 12000 + 80);

    const QJsonArray posts = FStandin.Requests(path);
    // One first try and three retries.
    ASSERT_EQ(posts.size(), 4);
    for (const QJsonValue &p : posts) {
        EXPECT_EQ(QueryItem(p, QStringLiteral("requestid")), QStringLiteral("stmt-1-line-1"));
        EXPECT_EQ(QueryItem(p, QStringLiteral("minorversion")), QStringLiteral("70"));
    }
    // Scripted answers create nothing, so the one deposit comes from the fourth request.
    EXPECT_EQ(FStandin.Count(QStringLiteral("Deposit")), 1);
}

// Four refusals use up the first try and all three retries, so the last answer is raised as an
// error with its status and body.
TEST_F(QBODataTest, ThrottledFourTimesRaisesTheLastAnswer)
{
    TTestClockScope clock;
    const QString path = QBOStandin::CompanyPath(QStringLiteral("purchase"));
    FStandin.Script(path, QStringLiteral("POST"), 4, 429, QStringLiteral("{\"Fault\":\"slow down\"}"));
    QJsonObject answer;
    FClient->NextRequestId = QStringLiteral("stmt-1-line-2");
    try {
        (void)FClient->PostPurchase(QStringLiteral("{}"), &answer);
        // Reached only if the post returned normally. FAIL records the failure and leaves the
        // test, so the catch below is not involved.
        FAIL() << "four throttled answers were taken";
    } catch (const EQBOError &e) {
        EXPECT_EQ(e.Status(), 429);
        // The message keeps the raw answer body. The duplicate checks and QBOErrorText in later
        // tests work from this same text, so cutting the body out of it would break them.
        EXPECT_EQ(e.Message(), QStringLiteral("QBO POST purchase returned HTTP 429: {\"Fault\":\"slow down\"}"));
    }
    // 19 seconds of waits and no more: there is no wait after the fourth refusal, and the 80 ms
    // pause belongs to successful posts.
    EXPECT_EQ(clock.Clock().SleptMs(), 2000 + 5000 + 12000);
    EXPECT_EQ(FStandin.Requests(path).size(), 4);
    EXPECT_EQ(FStandin.Count(QStringLiteral("Purchase")), 0);
}

TEST_F(QBODataTest, TheSameStatementLinePostedTwiceCreatesOneEntity)
{
    // A run that is resumed (here by a second client object, as on another computer) derives the same
    // request id from the same line and gets the first answer back.
    const QString requestId = QBORequestId(QStringLiteral("stmt-42|2025-01-05|PAYROLL|120.00"), QStringLiteral("0"));
    QJsonObject first, second;
    FClient->NextRequestId = requestId;
    ASSERT_TRUE(FClient->PostDeposit(Deposit(QStringLiteral("120.00")), &first));
    // This client shares the company and tokens but knows nothing of the first post, so an equal
    // answer can only come from the request id.
    TQBOClient other(kAppId, kAppSecret, false, kRealm, FClient->RefreshToken(), FClient->AccessToken(),
                     FClient->TokenExpiresAt());
    other.NextRequestId = requestId;
    ASSERT_TRUE(other.PostDeposit(Deposit(QStringLiteral("120.00")), &second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(FStandin.Count(QStringLiteral("Deposit")), 1);

    // Without an id nothing goes out: an id made up for the post could not be made again.
    const int before = FStandin.Requests(QBOStandin::CompanyPath(QStringLiteral("deposit"))).size();
    // NextRequestId was used up by the first post, which is why this one throws although nobody
    // cleared it. Every post needs its own assignment beforehand. The unchanged request count
    // shows that the check comes before sending.
    EXPECT_THROW((void)FClient->PostDeposit(Deposit(QStringLiteral("120.00")), &first), EQBOError);
    EXPECT_EQ(FStandin.Requests(QBOStandin::CompanyPath(QStringLiteral("deposit"))).size(), before);
    EXPECT_EQ(FStandin.Count(QStringLiteral("Deposit")), 1);
}

// A post is taken only when its answer holds the entity of the kind posted with its Id; any other
// 2xx answer raises with its status. QuickBooks Online (and its stand-in) answers a repeated
// request id with the entity it made the first time, also when the first answer was lost.
TEST_F(QBODataTest, APostIsTakenOnlyWhenItsAnswerHoldsTheEntityWithItsId)
{
    // Each row is a 200 answer, so the status alone would accept them all; only the body decides.
    const QString path = QBOStandin::CompanyPath(QStringLiteral("deposit"));
    const struct
    {
        const char *Name;
        const char *Body;
        // True when PostDeposit must return, false when it must throw.
        bool Taken;
    } cases[] = {
        {"no entity", R"({"time":"2024-01-01T10:00:00-08:00"})", false},
        {"an entity of another kind", R"({"Purchase":{"Id":"91","TotalAmt":120}})", false},
        {"no Id", R"({"Deposit":{"TotalAmt":120}})", false},
        {"a blank Id", R"({"Deposit":{"Id":"  ","TotalAmt":120}})", false},
        {"the entity is not an object", R"({"Deposit":"91"})", false},
        {"the deposit with its Id", R"({"Deposit":{"Id":"91","TotalAmt":120}})", true},
    };
    // The counter gives each case an id of its own, from shape-1 to shape-6, so no case repeats
    // the request of another.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FStandin.Script(path, QStringLiteral("POST"), 1, 200, QString::fromLatin1(c.Body));
        FClient->NextRequestId = QStringLiteral("shape-%1").arg(++n);
        QJsonObject answer;
        try {
            EXPECT_TRUE(FClient->PostDeposit(Deposit(QStringLiteral("120.00")), &answer));
            // Reached only when nothing was thrown, so a body that should have been refused fails
            // here. The matching check in the catch block fails a good body that was refused.
            EXPECT_TRUE(c.Taken);
        } catch (const EQBOError &e) {
            EXPECT_FALSE(c.Taken);
            // The error carries the status that came back, 200 here, so callers must not take a
            // 2xx status on an EQBOError as success.
            EXPECT_EQ(e.Status(), 200);
            EXPECT_EQ(e.Message(), QStringLiteral("QuickBooks Online's answer does not show the deposit it saved (HTTP 200), so "
                                                  "Tavrel does not count it as sent. Send again: the same request goes out, and "
                                                  "QuickBooks Online enters it only once."));
            // A refused answer must not reach the caller through the out parameter. The object is
            // new in each round, so nothing can be left from the round before.
            EXPECT_TRUE(answer.isEmpty());
        }
    }

    // Carried out, then answered without the deposit: the repeat under the same id gets the
    // deposit the first post made, and makes no second one.
    ASSERT_EQ(FStandin.Post(QStringLiteral("/__test/qbo/post-fault"),
                            {{QStringLiteral("entity"), QStringLiteral("deposit")},
                             {QStringLiteral("body"), QJsonObject{{QStringLiteral("time"), QStringLiteral("2024-01-01")}}},
                             {QStringLiteral("carryOut"), true}})
                  .Status,
              200);
    FClient->NextRequestId = QStringLiteral("lost-answer");
    QJsonObject answer;
    EXPECT_THROW((void)FClient->PostDeposit(Deposit(QStringLiteral("75.00")), &answer), EQBOError);
    // The post threw, yet the deposit exists: an exception from a post does not prove that nothing
    // was saved. The scripted cases above added nothing to the count.
    ASSERT_EQ(FStandin.Count(QStringLiteral("Deposit")), 1);
    FClient->NextRequestId = QStringLiteral("lost-answer");
    ASSERT_TRUE(FClient->PostDeposit(Deposit(QStringLiteral("75.00")), &answer));
    EXPECT_EQ(FStandin.Count(QStringLiteral("Deposit")), 1);
    EXPECT_FALSE(answer.value(QStringLiteral("Deposit")).toObject().value(QStringLiteral("Id")).toString().isEmpty());
    // The amount shows that the repeat was answered with the deposit of 75.00 itself, not with one
    // of the scripted bodies.
    EXPECT_EQ(answer.value(QStringLiteral("Deposit")).toObject().value(QStringLiteral("TotalAmt")).toDouble(), 75.0);
}

// A name or an account is created under an id made from the company and what is created, so the
// same create (a retry, a resume) meets the entity the first one made.
TEST_F(QBODataTest, ANameIsCreatedUnderAnIdThatTheSameCreateMakesAgain)
{
    // Two names from two clients give two creates, so their ids can be compared with each other
    // and with one worked out by hand.
    const QString path = QBOStandin::CompanyPath(QStringLiteral("vendor"));
    ASSERT_FALSE(FClient->FindOrCreateVendor(QStringLiteral("Harbor Paint")).isEmpty());
    TQBOClient other(kAppId, kAppSecret, false, kRealm, FClient->RefreshToken(), FClient->AccessToken(),
                     FClient->TokenExpiresAt());
    ASSERT_FALSE(other.FindOrCreateVendor(QStringLiteral("Harbor Ink")).isEmpty());
    const QJsonArray posts = FStandin.Requests(path);
    ASSERT_EQ(posts.size(), 2);
    const QString first = QueryItem(posts.at(0), QStringLiteral("requestid"));
    EXPECT_EQ(first.size(), 36);
    EXPECT_NE(first, QueryItem(posts.at(1), QStringLiteral("requestid")));
    // The id is made again from the company and kind in the first part and the create's body in
    // the second. This pins both inputs: changing either text would give the same create a new id,
    // and a resumed run would no longer meet the first entity.
    EXPECT_EQ(first, QBORequestId(kRealm + QStringLiteral("|vendor"), QStringLiteral(R"({"DisplayName":"Harbor Paint"})")));
}

TEST_F(QBODataTest, PagingReadsEveryAccountThousandAtATime)
{
    // 2500 accounts make pages of 1000, 1000 and 500. The third is shorter than a full page, which
    // ends the reading, so there is no fourth query.
    Seed(QStringLiteral("Account"), 2500);
    const std::optional<QJsonArray> accounts = FClient->ListAccounts();
    ASSERT_TRUE(accounts);
    EXPECT_EQ(accounts->size(), 2500);
    const QJsonArray queries = FStandin.Requests(QBOStandin::CompanyPath(QStringLiteral("query")));
    ASSERT_EQ(queries.size(), 3);
    // Start positions count from 1, so each page begins one past the last row of the page before:
    // 1, 1001, 2001.
    const char *const starts[] = {"1", "1001", "2001"};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(QueryItem(queries.at(i), QStringLiteral("query"))
                        .endsWith(QStringLiteral("WHERE Active = true STARTPOSITION %1 MAXRESULTS 1000").arg(starts[i])))
            << QueryItem(queries.at(i), QStringLiteral("query")).toStdString();

    // The names are found by either key without regard to case.
    EXPECT_FALSE(FClient->AccountIdByName(QStringLiteral(" seed 002500 ")).isEmpty());
}

TEST_F(QBODataTest, AFullLastPageAsksOnceMoreAndFiftyPagesAreTheMost)
{
    // Exactly one full page. A full page cannot show that it is the last, so a second query from
    // 1001 is needed to come back empty.
    Seed(QStringLiteral("Vendor"), 1000);
    const std::optional<QJsonArray> vendors = FClient->ListVendors();
    ASSERT_TRUE(vendors);
    EXPECT_EQ(vendors->size(), 1000);
    const QJsonArray queries = FStandin.Requests(QBOStandin::CompanyPath(QStringLiteral("query")));
    ASSERT_EQ(queries.size(), 2);
    EXPECT_TRUE(QueryItem(queries.at(1), QStringLiteral("query")).contains(QStringLiteral("STARTPOSITION 1001")));

    // 500 more than fifty pages can hold. Reading stops at 50 x 1000 = 50000 and still returns a
    // value, so a list of exactly that size may be incomplete.
    Seed(QStringLiteral("Customer"), 50500);
    const std::optional<QJsonArray> customers = FClient->ListCustomers();
    ASSERT_TRUE(customers);
    EXPECT_EQ(customers->size(), 50000);
}

TEST_F(QBODataTest, SubAccountPathIsCreatedLevelByLevel)
{
    // Only the top level exists beforehand, so the path below needs two creates, Office and then
    // Paper.
    AddEntity(QStringLiteral("Account"), {{QStringLiteral("Name"), QStringLiteral("Expenses")},
                                          {QStringLiteral("AccountType"), QStringLiteral("Expense")}});
    // The count is shared by the whole program, so the test compares differences and not absolute
    // values.
    const int addsBefore = ListAddCount();
    const QString paperId = FClient->FindOrCreateAccount(QStringLiteral("Expenses:Office:Paper"),
                                                         QStringLiteral("Expense"), QString());
    ASSERT_FALSE(paperId.isEmpty());
    // One addition for each missing level; the existing Expenses is used as it is.
    EXPECT_EQ(ListAddCount() - addsBefore, 2);

    const std::optional<QJsonArray> accounts = FClient->ListAccounts();
    ASSERT_TRUE(accounts);
    // Keyed by the full colon path, as the short name alone does not tell where an account sits.
    QHash<QString, QJsonObject> byName;
    for (const QJsonValue &a : *accounts)
        byName.insert(a.toObject().value(QStringLiteral("FullyQualifiedName")).toString(), a.toObject());
    const QJsonObject office = byName.value(QStringLiteral("Expenses:Office"));
    const QJsonObject paper = byName.value(QStringLiteral("Expenses:Office:Paper"));
    // Each level must point at the Id of the one above. A parent therefore has to be created
    // before its child, because its Id is not known until then.
    EXPECT_EQ(office.value(QStringLiteral("ParentRef")).toObject().value(QStringLiteral("value")),
              byName.value(QStringLiteral("Expenses")).value(QStringLiteral("Id")));
    EXPECT_EQ(paper.value(QStringLiteral("ParentRef")).toObject().value(QStringLiteral("value")),
              office.value(QStringLiteral("Id")));
    EXPECT_EQ(paper.value(QStringLiteral("Id")).toString(), paperId);
    // The type asked for Paper is also given to the level created on the way to it.
    EXPECT_EQ(office.value(QStringLiteral("AccountType")).toString(), QStringLiteral("Expense"));
    EXPECT_EQ(paper.value(QStringLiteral("AccountType")).toString(), QStringLiteral("Expense"));

    // Found now without another create; with creating switched off a missing name is only reported.
    EXPECT_EQ(FClient->FindOrCreateAccount(QStringLiteral("Expenses:Office:Paper"), QString(), QString()), paperId);
    QString refused;
    // With creating off, a missing account gives an empty id and no exception. The callback is the
    // way to learn which name was refused, and it gets the name trimmed.
    FClient->AllowCreate = false;
    FClient->OnCreateRefused = [&refused](const QString &name) { refused = name; };
    EXPECT_TRUE(FClient->FindOrCreateAccount(QStringLiteral(" Travel "), QString(), QString()).isEmpty());
    EXPECT_EQ(refused, QStringLiteral("Travel"));
    // Still the two from before: neither the repeated find nor the refused create added anything.
    EXPECT_EQ(ListAddCount() - addsBefore, 2);
}

// A line's lookups run without a hand-off only when they need no request: the account is in the
// chart already read and the party's list is read (a party missing from it is only looked up).
TEST_F(QBODataTest, AnswersFromListsOnlyWhenTheLookupsNeedNoRequest)
{
    AddEntity(QStringLiteral("Account"), {{QStringLiteral("Name"), QStringLiteral("Sales")},
                                          {QStringLiteral("AccountType"), QStringLiteral("Income")}});
    AddEntity(QStringLiteral("Vendor"), {{QStringLiteral("DisplayName"), QStringLiteral("Paper Co")}});
    const QString sales = QStringLiteral("Sales"), paper = QStringLiteral("Paper Co");
    EXPECT_FALSE(FClient->AnswersFromLists(sales, QString(), false)) << "the chart is not read yet";
    EXPECT_TRUE(FClient->AnswersFromLists(QString(), QString(), true)) << "nothing to look up";
    // Finding the account reads the chart as a side effect, which is what lets the cases below be
    // answered. Sales already exists, so nothing is created.
    ASSERT_FALSE(FClient->FindOrCreateAccount(sales, QStringLiteral("Income"), QString()).isEmpty());

    const struct
    {
        const char *Account;
        const char *Party;
        // Chooses the list the party is looked for in: customers when true, vendors when false.
        bool Customer;
        bool Answers;
    } cases[] = {
        {" sales ", "", false, true},        // found by its key, whatever the case and blanks
        {"Travel", "", false, false},        // missing: it would be created
        {"Sales", "Paper Co", false, false}, // the vendors are not read yet
        {"Sales", "  ", true, true},         // a blank party is not looked up
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Answers, FClient->AnswersFromLists(QLatin1String(c.Account), QLatin1String(c.Party), c.Customer))
            << c.Account << " / " << c.Party;

    // This lookup reads the vendor list, so the same question that was answered no in the table is
    // answered yes on the next line. The customers stay unread.
    EXPECT_FALSE(FClient->VendorIdByName(paper).isEmpty());
    EXPECT_TRUE(FClient->AnswersFromLists(sales, paper, false));
    EXPECT_TRUE(FClient->AnswersFromLists(sales, QStringLiteral("Someone New"), false));
    EXPECT_FALSE(FClient->AnswersFromLists(sales, paper, true)) << "the customers are not read";

    // What it calls answerable asks the company nothing.
    const qsizetype queries = FStandin.Requests(QBOStandin::CompanyPath(QStringLiteral("query"))).size();
    // Both lookups repeat combinations that were just called answerable, one of them for a vendor
    // that does not exist. If either sent a query, the two counts would differ.
    FClient->FindOrCreateAccount(sales, QStringLiteral("Income"), QString());
    FClient->VendorIdByName(QStringLiteral("Someone New"));
    EXPECT_EQ(queries, FStandin.Requests(QBOStandin::CompanyPath(QStringLiteral("query"))).size());
}

TEST_F(QBODataTest, DuplicateNameOfAnInactiveVendorIsRaised)
{
    // The name is taken, but by a vendor the client's lookup does not find, so the client tries to
    // create it and is refused. No usable vendor can be returned, and the refusal has to reach the
    // caller.
    AddEntity(QStringLiteral("Vendor"), {{QStringLiteral("DisplayName"), QStringLiteral("Old Supplier")},
                                         {QStringLiteral("Active"), false}});
    try {
        FClient->FindOrCreateVendor(QStringLiteral("Old Supplier"));
        FAIL() << "the duplicate name was not raised";
    } catch (const EQBOError &e) {
        EXPECT_EQ(e.Status(), 400);
        // A taken name and a taken document number are both duplicates to the service but need
        // different handling, so the second check must not answer yes to the first kind.
        EXPECT_TRUE(IsQBODuplicateError(e.Message()));
        EXPECT_FALSE(IsQBODuplicateDocNumber(e.Message()));
        // QBOErrorText picks the readable text out of the raw answer held in the message, which is
        // what a user can be shown.
        EXPECT_EQ(QBOErrorText(e.Message()),
                  QStringLiteral("Duplicate Name Exists Error: The name supplied already exists. : Another customer, "
                                 "vendor or employee is already using this name. Please use a different name."));
    }
}

TEST_F(QBODataTest, DuplicateNameCreatedElsewhereIsFoundAfterAReload)
{
    // The vendor map is loaded, then another computer adds the vendor.
    EXPECT_TRUE(FClient->VendorIdByName(QStringLiteral("New Supplier")).isEmpty());
    // Added past the client, so its vendor map is now out of date and still says the name is
    // missing.
    const QJsonObject added = AddEntity(QStringLiteral("Vendor"), {{QStringLiteral("DisplayName"), QStringLiteral("New Supplier")}});
    // The create is refused as a duplicate, the list is read again, and the vendor is found there
    // although the case differs. The caller gets the existing Id and sees no error.
    EXPECT_EQ(FClient->FindOrCreateVendor(QStringLiteral("new supplier")), added.value(QStringLiteral("Id")).toString());
    EXPECT_EQ(FStandin.Count(QStringLiteral("Vendor")), 1);

    // A customer is created once and then found in the map.
    const int before = ListAddCount();
    // The name is trimmed before use, and the second call finds the customer in another case, so
    // only one is added.
    const QString id = FClient->FindOrCreateCustomer(QStringLiteral("  Jane Doe "));
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(FClient->FindOrCreateCustomer(QStringLiteral("JANE DOE")), id);
    EXPECT_EQ(ListAddCount() - before, 1);
}

TEST_F(QBODataTest, DuplicateDocumentNumberTextIsRecognised)
{
    // Both posts send this same body, so the number 1001 is already in use when the second one
    // arrives.
    const QString check = QStringLiteral("{\"PaymentType\":\"Check\",\"DocNumber\":\"1001\",\"TxnDate\":\"2025-01-05\","
                                         "\"AccountRef\":{\"value\":\"35\"},\"Line\":[{\"Amount\":75.25}]}");
    QJsonObject answer;
    FClient->NextRequestId = QStringLiteral("check-1001-first");
    ASSERT_TRUE(FClient->PostPurchase(check, &answer));
    // The id must differ from the first one. With the same id the repeat would simply get the
    // first purchase back and the number would never be compared.
    FClient->NextRequestId = QStringLiteral("check-1001-second");
    try {
        (void)FClient->PostPurchase(check, &answer);
        FAIL() << "the duplicate document number was not raised";
    } catch (const EQBOError &e) {
        EXPECT_TRUE(IsQBODuplicateDocNumber(e.Message()));
        // The code is looked for in the raw message, while QBOErrorText leaves only the wording.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("\"code\":\"6140\"")));
        EXPECT_TRUE(QBOErrorText(e.Message())
                        .startsWith(QStringLiteral("Duplicate Document Number Error: Duplicate Document Number Error : "
                                                   "You must specify a different number.")));
    }

    // The check is found by its number and matches the statement line.
    const std::optional<QJsonArray> purchases = FClient->PurchasesByDocNumber(QStringLiteral(" 1001 "));
    // The optional must hold a value before its address is taken below.
    ASSERT_TRUE(purchases);
    QString other;
    // The statement shows money going out as -75.25 and the purchase line holds 75.25; the two
    // must still match. Date and account are those in the posted check.
    EXPECT_EQ(MatchCheckPurchases(&*purchases, QStringLiteral("2025-01-05"), QStringLiteral("35"),
                                  Currency::FromText(u"-75.25"), other),
              0);
    // A number with a quote and a backslash gives no value and no exception, and so does a blank
    // one. Callers have to test the optional before reading it.
    EXPECT_FALSE(FClient->PurchasesByDocNumber(QStringLiteral("O'Brien \\ 7")).has_value());
    EXPECT_FALSE(FClient->PurchasesByDocNumber(QStringLiteral("  ")).has_value());
}

TEST_F(QBODataTest, CallsWithoutRealmOrWithAShortDateAskNothing)
{
    const int queriesBefore = FStandin.Requests(QBOStandin::CompanyPath(QStringLiteral("query"))).size();
    // The date must be written in full as 2025-01-05. The second text has the right length but the
    // wrong separators, so checking the length alone would not be enough.
    EXPECT_FALSE(FClient->JournalEntriesOn(QStringLiteral("2025-1-5")).has_value());
    EXPECT_FALSE(FClient->JournalEntriesOn(QStringLiteral("2025/01/05")).has_value());
    EXPECT_EQ(FStandin.Requests(QBOStandin::CompanyPath(QStringLiteral("query"))).size(), queriesBefore);

    // Only the company is missing; the app and tokens are the working ones of the signed-in
    // client.
    TQBOClient notConnected(kAppId, kAppSecret, false, QString(), FClient->RefreshToken(), FClient->AccessToken());
    QJsonObject answer;
    // A post and a read, as both need the company in their address. The post has no request id
    // either, so the expected message shows that the company is checked first.
    for (const auto &call : std::initializer_list<std::function<void()>>{
             [&] { (void)notConnected.PostJournalEntry(QStringLiteral("{}"), &answer); },
             [&] { notConnected.ListAccounts(); },
         }) {
        try {
            call();
            FAIL() << "a call went out without a realm";
        } catch (const EQBOError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("This client is not connected to a QuickBooks Online company yet."));
        }
    }
}

TEST_F(QBODataTest, SendListsServeTheBatchUntilSomethingChanges)
{
    AddEntity(QStringLiteral("Account"), {{QStringLiteral("Name"), QStringLiteral("Bank Fees")},
                                          {QStringLiteral("AccountType"), QStringLiteral("Expense")}});
    AddEntity(QStringLiteral("Vendor"), {{QStringLiteral("DisplayName"), QStringLiteral("Acme")}});
    // A snapshot is built in a fixed order: reset with the company and the current add count, set
    // the three lists, then finish. The count ties it to the state of the lists when reading
    // began.
    ResetSendLists(kRealm, ListAddCount());
    const std::optional<QJsonArray> accounts = FClient->ListAccounts();
    // A list that could not be read is passed as a null pointer. The arrays are locals of this
    // test.
    SetSendAccounts(accounts ? &*accounts : nullptr);
    const std::optional<QJsonArray> vendors = FClient->ListVendors();
    SetSendVendors(vendors ? &*vendors : nullptr);
    const std::optional<QJsonArray> customers = FClient->ListCustomers();
    SetSendCustomers(customers ? &*customers : nullptr);
    FinishSendLists();

    const auto queries = [this] { return FStandin.Requests(QBOStandin::CompanyPath(QStringLiteral("query"))).size(); };
    // A new client has no name maps of its own, so the lookups below can only be answered from the
    // snapshot.
    TQBOClient posting(kAppId, kAppSecret, false, kRealm.toLower(), FClient->RefreshToken(), FClient->AccessToken());
    // The -1 makes sure that the age of 0 was written by UseSendLists.
    int age = -1;
    ASSERT_TRUE(posting.UseSendLists(age));
    EXPECT_EQ(age, 0);
    const auto before = queries();
    EXPECT_FALSE(posting.AccountIdByName(QStringLiteral("bank fees")).isEmpty());
    EXPECT_EQ(posting.AccountTypeByName(QStringLiteral("Bank Fees")), QStringLiteral("Expense"));
    EXPECT_FALSE(posting.VendorIdByName(QStringLiteral("ACME")).isEmpty());
    // A name that is in no list is also answered from the snapshot: the result is empty and no
    // query goes out to make sure.
    EXPECT_TRUE(posting.CustomerIdByName(QStringLiteral("Nobody")).isEmpty());
    EXPECT_EQ(queries(), before);

    // One addition noted anywhere is enough to make the snapshot unusable, since its lists may now
    // lack an entry.
    NoteListAdded(QStringLiteral("a vendor"));
    EXPECT_FALSE(posting.UseSendLists(age));
    // Building it again with the new count makes it usable. The lists are null this time, so it is
    // finishing the snapshot, not having entries, that counts.
    ResetSendLists(kRealm, ListAddCount());
    SetSendAccounts(nullptr);
    SetSendVendors(nullptr);
    SetSendCustomers(nullptr);
    FinishSendLists();
    EXPECT_TRUE(posting.UseSendLists(age));
    // The second way to make a snapshot unusable, with no addition noted.
    BumpListGeneration();
    EXPECT_FALSE(posting.UseSendLists(age));
}

TEST_F(QBODataTest, SendListsGrowStaleAfterTwentyMinutes)
{
    // The test clock has to be in place before the snapshot is made, or its age would be measured
    // from another clock's time.
    TTestClockScope clock;
    ResetSendLists(kRealm, ListAddCount());
    SetSendAccounts(nullptr);
    SetSendVendors(nullptr);
    SetSendCustomers(nullptr);
    FinishSendLists();
    int age = -1;
    // 1200 seconds is exactly twenty minutes and is still accepted, so the limit includes its last
    // second.
    clock.Clock().Advance(1200 * 1000);
    EXPECT_TRUE(FClient->UseSendLists(age));
    EXPECT_EQ(age, 1200);
    clock.Clock().Advance(1000);
    // One second more and the snapshot is refused. The age is written all the same, so a caller
    // can say how old it was.
    EXPECT_FALSE(FClient->UseSendLists(age));
    EXPECT_EQ(age, 1201);
}

} // namespace
