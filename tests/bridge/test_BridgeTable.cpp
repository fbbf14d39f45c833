// The server table against the cloud stand-in over loopback: loading, write-through of inserts,
// edits and deletes, pulling newer rows, the readers' fallback, and the local-only operations.
#include "test_BridgeTableFixture.h"

#include <QJsonValue>

namespace {

// The log holds a request's body as text inside its own JSON entry, so it has to be parsed a
// second time. A body that is not a JSON object gives an empty object.
QJsonObject BodyOf(const QJsonValue &request)
{
    return QJsonDocument::fromJson(request.toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
}

// The query as logged has no leading question mark, so it compares directly with "partner=...".
QString QueryOf(const QJsonValue &request) { return request.toObject().value(QStringLiteral("query")).toString(); }

} // namespace

// The answers are scripted to give the new row a known ID, 812, and a field the table did not
// send. The test then follows that one row through an insert, an edit that clears a field and an
// edit that changes nothing.
TEST_F(BridgeTableTest, InsertSendsOnlySetFieldsAndAdoptsTheServiceRowThenEditSendsNulls)
{
    auto rules = RulesTable();
    rules->Open();
    ASSERT_TRUE(rules->IsEmpty());

    // The service's row comes back with its ID and whatever it filled in.
    ScriptAnswer(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_RULES"), 200,
                 QStringLiteral(R"({"ID":812,"CLIENT_ID":5,"WORD":"ACME","RULE_TYPE":"J","ACCOUNT":null})"));
    rules->Append();
    rules->FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(5);
    rules->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("ACME"));
    rules->Post();
    // Compared as text, so the order of the members counts too. RULE_TYPE and ACCOUNT were not set
    // and must be missing, not sent as null.
    EXPECT_EQ(rules->LastSentJSON, QStringLiteral(R"({"CLIENT_ID":5,"WORD":"ACME"})"));
    EXPECT_EQ(rules->FieldByName(QStringLiteral("ID")).AsInteger(), 812);
    // This field was not set locally, so its "J" can only have come from the answer to the POST.
    EXPECT_EQ(rules->FieldByName(QStringLiteral("RULE_TYPE")).AsString(), QStringLiteral("J"));
    EXPECT_TRUE(rules->FieldByName(QStringLiteral("ACCOUNT")).IsNull());
    // The table remembers the IDs of its own inserts; PullNewer() needs them to leave those rows
    // out.
    EXPECT_EQ(rules->OwnIds().count(812), 1u);
    const QJsonArray posts = LoggedWith(QStringLiteral("/v1/data/TV_RULES"), QStringLiteral("POST"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(QueryOf(posts[0]), QStringLiteral("partner=") + kPartner);

    // The path depends on the adopted ID: had the table not taken over 812, the PUT would go
    // elsewhere and the log read below would be empty.
    ScriptAnswer(QStringLiteral("PUT"), QStringLiteral("/v1/data/TV_RULES/812"), 200, QStringLiteral("{}"));
    rules->Edit();
    rules->FieldByName(QStringLiteral("RULE_TYPE")).Clear();
    rules->Post();
    const QJsonArray puts = LoggedWith(QStringLiteral("/v1/data/TV_RULES/812"), QStringLiteral("PUT"));
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(QueryOf(puts[0]), QStringLiteral("partner=") + kPartner);
    const QJsonObject put = QJsonDocument::fromJson(rules->LastSentJSON.toUtf8()).object();
    EXPECT_TRUE(put.contains(QStringLiteral("RULE_TYPE")));
    // Clearing has to travel as an explicit null. A member left out would tell the service to keep
    // the old "J".
    EXPECT_TRUE(put.value(QStringLiteral("RULE_TYPE")).isNull());
    EXPECT_EQ(put.keys(), QStringList{QStringLiteral("RULE_TYPE")}) << "an edit sends what it changed, no more";

    // An edit that changed nothing writes nothing.
    rules->Edit();
    // WORD already holds "ACME", so setting it again is no change. The PUT count stays at 1, and
    // Post() must still bring the table back to browse state.
    rules->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("ACME"));
    rules->Post();
    EXPECT_EQ(LoggedWith(QStringLiteral("/v1/data/TV_RULES/812"), QStringLiteral("PUT")).size(), 1);
    EXPECT_EQ(rules->State(), dsBrowse);
}

// An edit sends the fields whose value it changed, each kind compared as its value (money to the
// ten-thousandth, a date as its instant, bytes as bytes), so a field set to what it held already
// never travels and cannot undo what a colleague wrote there.
TEST_F(BridgeTableTest, AnEditSendsOnlyTheFieldsItChangedOfEveryKind)
{
    // One field of each kind under test, plus the ID that names the row in the PUT path.
    TTVBridgeTable t;
    t.SetResource(QStringLiteral("TV_RULES"));
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("NAME"), ftString, 40);
    t.AddField(QStringLiteral("COUNT"), ftInteger);
    t.AddField(QStringLiteral("FLAG"), ftBoolean);
    t.AddField(QStringLiteral("RATE"), ftFloat);
    t.AddField(QStringLiteral("AMOUNT"), ftCurrency);
    t.AddField(QStringLiteral("SEEN_AT"), ftDateTime);
    t.AddField(QStringLiteral("NOTE"), ftMemo);
    t.AddField(QStringLiteral("PICTURE"), ftBlob);
    ScriptAnswer(QStringLiteral("GET"), QStringLiteral("/v1/data/TV_RULES"), 200,
                 QStringLiteral(R"([{"ID":7,"NAME":"A","COUNT":3,"FLAG":false,"RATE":1.5,"AMOUNT":12.3456,)"
                                R"("SEEN_AT":"2024-05-01T14:00:00.000Z","NOTE":"line one","PICTURE":"AAEC"}])"));
    t.Open();
    ASSERT_EQ(t.RecordCount(), 1);

    // Each new value is a small step from the loaded one, so a comparison that is too coarse shows
    // up: 12.3456 becomes 12.3457, and 14:00:00 becomes 14:00:01. The byte array is given its
    // length because its first byte is zero, where a plain C string would end.
    const QList<std::pair<QString, QVariant>> changes = {
        {QStringLiteral("NAME"), QStringLiteral("B")},
        {QStringLiteral("COUNT"), 4},
        {QStringLiteral("FLAG"), true},
        {QStringLiteral("RATE"), 1.25},
        {QStringLiteral("AMOUNT"), QVariant::fromValue(Currency::FromText(QStringLiteral("12.3457")))},
        {QStringLiteral("SEEN_AT"), QDateTime(QDate(2024, 5, 1), QTime(14, 0, 1), Qt::UTC)},
        {QStringLiteral("NOTE"), QStringLiteral("line two")},
        {QStringLiteral("PICTURE"), QByteArray("\x00\x01\x03", 3)},
    };
    // Every field set to the value it holds: nothing to write.
    t.Edit();
    // Each field is read and written back as a variant, so a kind whose value does not survive
    // that round trip unchanged would wrongly count as edited.
    for (const auto &[name, value] : changes)
        t.FieldByName(name).SetAsVariant(t.FieldByName(name).AsVariant());
    // The same instant built separately, not read from the field, so equality cannot rest on
    // handing back the same object.
    t.FieldByName(QStringLiteral("SEEN_AT")).SetAsDateTime(QDateTime(QDate(2024, 5, 1), QTime(14, 0), Qt::UTC));
    t.Post();
    EXPECT_TRUE(LoggedWith(QStringLiteral("/v1/data/TV_RULES/7"), QStringLiteral("PUT")).isEmpty());

    // The rounds build on each other. Once a PUT is accepted, the new value is what the row holds,
    // so round two sends COUNT alone and not NAME again.
    for (const auto &[name, value] : changes) {
        SCOPED_TRACE(name.toStdString());
        ScriptAnswer(QStringLiteral("PUT"), QStringLiteral("/v1/data/TV_RULES/7"), 200, QStringLiteral("{}"));
        t.Edit();
        t.FieldByName(name).SetAsVariant(value);
        t.Post();
        EXPECT_EQ(QJsonDocument::fromJson(t.LastSentJSON.toUtf8()).object().keys(), QStringList{name});
    }
    // One PUT per entry. The edit above that changed nothing added none.
    EXPECT_EQ(LoggedWith(QStringLiteral("/v1/data/TV_RULES/7"), QStringLiteral("PUT")).size(), changes.size());

    // A cleared field is a change: it goes as null.
    ScriptAnswer(QStringLiteral("PUT"), QStringLiteral("/v1/data/TV_RULES/7"), 200, QStringLiteral("{}"));
    t.Edit();
    t.FieldByName(QStringLiteral("NOTE")).Clear();
    t.Post();
    EXPECT_EQ(t.LastSentJSON, QStringLiteral(R"({"NOTE":null})"));
}

// No write is scripted here, so the service really stores the rows. The quotes and the tab in WORD
// check that the text is escaped on the way out and comes back the same in the logged body.
TEST_F(BridgeTableTest, TheServiceStoresWhatTheTableWritesThrough)
{
    auto rules = RulesTable();
    rules->Open();
    rules->Append();
    rules->FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(5);
    rules->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("ACME \"Co\"\tline"));
    rules->Post();
    const QJsonArray posts = LoggedWith(QStringLiteral("/v1/data/TV_RULES"), QStringLiteral("POST"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(BodyOf(posts[0]), (QJsonObject{{"CLIENT_ID", 5}, {"WORD", "ACME \"Co\"\tline"}}));
    const qint64 id = rules->FieldByName(QStringLiteral("ID")).AsLargeInt();
    EXPECT_GT(id, 0);

    rules->Edit();
    rules->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("ACME"));
    rules->FieldByName(QStringLiteral("RULE_TYPE")).SetAsString(QStringLiteral("J"));
    rules->Post();
    // A second, separate edit. Its PUT names RULE_TYPE only, so the WORD stored by the first PUT
    // must survive it.
    rules->Edit();
    rules->FieldByName(QStringLiteral("RULE_TYPE")).Clear();
    rules->Post();
    const QJsonArray puts = LoggedWith(QStringLiteral("/v1/data/TV_RULES/%1").arg(id), QStringLiteral("PUT"));
    ASSERT_EQ(puts.size(), 2);
    EXPECT_TRUE(BodyOf(puts[1]).value(QStringLiteral("RULE_TYPE")).isNull());

    // A second table loads from the service, which shows what was stored there and not what the
    // first table holds in memory.
    auto again = RulesTable();
    again->Open();
    ASSERT_EQ(again->RecordCount(), 1);
    EXPECT_EQ(again->FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("ACME"));
    EXPECT_TRUE(again->FieldByName(QStringLiteral("RULE_TYPE")).IsNull());
    EXPECT_EQ(again->FieldByName(QStringLiteral("CLIENT_ID")).AsInteger(), 5);

    rules->Delete();
    // The delete went through the other table, so this one still has the row until it loads again.
    again->Refresh();
    EXPECT_TRUE(again->IsEmpty());
}

// Takes an insert, an edit and a delete in turn, each refused once. The single row KEEP has to
// come through all three unchanged, and after a refused post the typed values stay open until
// Cancel().
TEST_F(BridgeTableTest, ARefusedWriteLeavesTheTableAsItWas)
{
    AddServerRow(QStringLiteral("TV_RULES"), {{"CLIENT_ID", 1}, {"WORD", "KEEP"}});
    auto rules = RulesTable();
    rules->Open();
    ASSERT_EQ(rules->RecordCount(), 1);

    // An insert the service refuses stays in insert state, with nothing stored.
    ScriptAnswer(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_RULES"), 400,
                 QStringLiteral(R"({"error":"WORD must be a text"})"));
    rules->Append();
    rules->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("NEW"));
    try {
        rules->Post();
        FAIL() << "the refused insert was not reported";
    } catch (const EBridgeHTTP &e) {
        EXPECT_EQ(e.Status, 400);
        // The error text is the "error" member of the answer's body, not the raw JSON.
        EXPECT_EQ(e.Message(), QStringLiteral("WORD must be a text"));
    }
    EXPECT_EQ(rules->State(), dsInsert);
    rules->Cancel();
    EXPECT_EQ(rules->RecordCount(), 1);
    // An ID counts as own only once the service has accepted the insert.
    EXPECT_TRUE(rules->OwnIds().empty());

    // An edit the service refuses stays in edit state.
    ScriptAnswer(QStringLiteral("PUT"), QStringLiteral("/v1/data/TV_RULES/*"), 500, QString());
    rules->Edit();
    rules->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("CHANGED"));
    EXPECT_THROW(rules->Post(), EBridgeHTTP);
    EXPECT_EQ(rules->State(), dsEdit);
    rules->Cancel();
    // Cancel() brings back the value from before the edit, so the refused text does not stay in
    // the row.
    EXPECT_EQ(rules->FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("KEEP"));

    // A delete the service refuses keeps the row.
    ScriptAnswer(QStringLiteral("DELETE"), QStringLiteral("/v1/data/TV_RULES/*"), 503, QString());
    EXPECT_THROW(rules->Delete(), EBridgeHTTP);
    EXPECT_EQ(rules->RecordCount(), 1);
}

// Shows why a pull cannot simply start at the highest ID held. The table holds its own rows 8 and
// 10 while a colleague's row 9 lies between them: asking for what is newer than 10 would miss row
// 9 for good.
TEST_F(BridgeTableTest, PullNewerAsksFromBelowTheOwnInsertsAndAppendsOnlyOtherRows)
{
    qint64 base = 0;
    for (int i = 1; i <= 7; ++i) {
        const qint64 id = AddServerRow(QStringLiteral("TV_RULES"), {{"CLIENT_ID", 1}, {"WORD", QStringLiteral("W%1").arg(i)}});
        // The service may have given out IDs before this test, so the numbers are counted from
        // base: the seven rows are base+1 to base+7.
        if (i == 1)
            base = id - 1;
    }
    auto rules = RulesTable();
    rules->Open();
    ASSERT_EQ(rules->RecordCount(), 7);

    const auto insertOwn = [&](const QString &word) {
        rules->Append();
        rules->FieldByName(QStringLiteral("WORD")).SetAsString(word);
        rules->Post();
    };
    insertOwn(QStringLiteral("MINE-8"));                                                     // base+8
    const qint64 nine = AddServerRow(QStringLiteral("TV_RULES"), {{"CLIENT_ID", 1}, {"WORD", "OTHER-9"}});
    insertOwn(QStringLiteral("MINE-10"));                                                    // base+10
    // The expected numbers below hold only if the service counts up without gaps, so this is
    // checked first and ends the test if it fails.
    ASSERT_EQ(nine, base + 9);
    ASSERT_EQ(rules->OwnIds(), (std::unordered_set<qint64>{base + 8, base + 10}));

    // The lowest own ID is base+8, so the pull asks for what is newer than base+7. That covers 8,
    // 9 and 10; the table holds 8 and 10 already, so one row is appended and the count goes from 9
    // to 10.
    EXPECT_EQ(rules->PullNewer(), 1);
    EXPECT_EQ(rules->RecordCount(), 10);
    // After a successful pull the own IDs have done their work and are dropped, so the next pull
    // does not start from below them again.
    EXPECT_TRUE(rules->OwnIds().empty());
    EXPECT_TRUE(rules->Locate(QStringLiteral("ID"), nine));
    EXPECT_EQ(rules->FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("OTHER-9"));

    const QJsonArray gets = LoggedWith(QStringLiteral("/v1/data/TV_RULES"), QStringLiteral("GET"));
    ASSERT_FALSE(gets.isEmpty());
    // The last GET in the log is the pull; the one before it in this test is the open.
    EXPECT_EQ(QueryOf(gets.last()), QStringLiteral("partner=%1&filter=newid&arg=%2").arg(kPartner).arg(base + 7));

    // Nothing newer: "[]" appends nothing.
    EXPECT_EQ(rules->PullNewer(), 0);
    EXPECT_EQ(rules->RecordCount(), 10);
}

// An older service answers the filter with 400 "unknown filter". The table takes that as final for
// itself and stops asking, where other failures are treated as passing.
TEST_F(BridgeTableTest, AServiceWithoutTheNewIdFilterIsNotAskedAgain)
{
    auto rules = RulesTable();
    rules->Open();
    ScriptAnswer(QStringLiteral("GET"), QStringLiteral("/v1/data/TV_RULES"), 400,
                 QStringLiteral(R"({"error":"unknown filter"})"));
    EXPECT_EQ(rules->PullNewer(), 0);
    EXPECT_FALSE(rules->NewerSupported());
    // Counted after the refused pull, so any further request by the second one would show as a
    // difference.
    const int asked = LoggedWith(QStringLiteral("/v1/data/TV_RULES"), QStringLiteral("GET")).size();
    EXPECT_EQ(rules->PullNewer(), 0);
    EXPECT_EQ(LoggedWith(QStringLiteral("/v1/data/TV_RULES"), QStringLiteral("GET")).size(), asked);

    // Any other failure gives 0 and keeps pulling on.
    auto other = RulesTable();
    other->Open();
    ScriptAnswer(QStringLiteral("GET"), QStringLiteral("/v1/data/TV_RULES"), 500, QStringLiteral(R"({"error":"busy"})"));
    EXPECT_EQ(other->PullNewer(), 0);
    EXPECT_TRUE(other->NewerSupported());
}

// The table has a quick reader for plain values and a general one for the rest. Each case gives a
// body, the reader that must end up doing the work and the rows that must come out.
TEST_F(BridgeTableTest, ReadersTakeScalarsFastAndFallBackForNonScalarValues)
{
    struct Case
    {
        const char *Why;
        const char *Body;
        TTVBridgeTable::TReader Reader;
        int Rows;
    };
    // A member name in lower case, a member without a field and a row with members left out must
    // not cost the quick reader. One object, one array or one text in a number field is enough to
    // hand the answer to the general reader.
    const Case cases[] = {
        {"plain rows", R"([{"ID":1,"WORD":"A","client_id":4,"EMPTY_VENDOR_ACC":true,"UNKNOWN":7},{"ID":2,"WORD":"B"}])",
         TTVBridgeTable::TReader::Fast, 2},
        {"an object member", R"([{"ID":1,"WORD":"A","ACCOUNT":{"name":"x"}},{"ID":2,"WORD":"B"}])",
         TTVBridgeTable::TReader::General, 2},
        {"an array member", R"([{"ID":1,"WORD":[1,2]}])", TTVBridgeTable::TReader::General, 1},
        {"a text in a number field", R"([{"ID":1,"CLIENT_ID":"abc","WORD":"A"}])", TTVBridgeTable::TReader::General, 1},
        {"no rows", "[]", TTVBridgeTable::TReader::Fast, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Why);
        ScriptAnswer(QStringLiteral("GET"), QStringLiteral("/v1/data/TV_RULES"), 200, QString::fromUtf8(c.Body));
        auto rules = RulesTable();
        rules->Open();
        EXPECT_TRUE(rules->Active());
        EXPECT_EQ(rules->LastReader(), c.Reader);
        EXPECT_EQ(rules->RecordCount(), c.Rows);
    }
    // A blank text empties the table (a blank answer of the service is refused before it gets here).
    {
        // A row is loaded first so that the emptying can be seen; the reader then reads None
        // because neither of the two ran.
        ScriptAnswer(QStringLiteral("GET"), QStringLiteral("/v1/data/TV_RULES"), 200, QStringLiteral(R"([{"ID":1}])"));
        auto rules = RulesTable();
        rules->Open();
        rules->LoadFromJson(QByteArray());
        EXPECT_EQ(rules->LastReader(), TTVBridgeTable::TReader::None);
        EXPECT_TRUE(rules->IsEmpty());
    }

    // What the general reader makes of odd values: an object in a text field becomes its compact
    // JSON, and a text that is no number leaves the number field null. The good values of the same
    // row are still read.
    ScriptAnswer(QStringLiteral("GET"), QStringLiteral("/v1/data/TV_RULES"), 200,
                 QStringLiteral(R"([{"ID":1,"WORD":"A","ACCOUNT":{"name":"x"},"CLIENT_ID":"abc","RULE_TYPE":false}])"));
    auto rules = RulesTable();
    rules->Open();
    EXPECT_EQ(rules->FieldByName(QStringLiteral("ACCOUNT")).AsString(), QStringLiteral(R"({"name":"x"})"));
    EXPECT_TRUE(rules->FieldByName(QStringLiteral("CLIENT_ID")).IsNull());
    EXPECT_EQ(rules->FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("A"));
}

// Fails a load in two ways, by a body cut off in the middle of a row and by an HTTP error. Both
// must leave rows, handlers and state as they were, although a load switches some of these off
// while it runs.
TEST_F(BridgeTableTest, AnAnswerThatIsNotJsonLeavesTheTableAsItWas)
{
    AddServerRow(QStringLiteral("TV_RULES"), {{"CLIENT_ID", 1}, {"WORD", "KEEP"}});
    auto rules = RulesTable();
    // The counter must end at exactly 1: more would mean that loading rows calls the handler, 0
    // that a failed load lost it.
    int beforePosts = 0;
    rules->BeforePost = [&](TMemTable &) { ++beforePosts; };
    rules->Open();
    ASSERT_EQ(rules->RecordCount(), 1);

    ScriptAnswer(QStringLiteral("GET"), QStringLiteral("/v1/data/TV_RULES"), 200, QStringLiteral(R"([{"ID":2,"WORD":)"));
    EXPECT_THROW(rules->ReloadData(), EDatabaseError);
    EXPECT_EQ(rules->RecordCount(), 1);
    EXPECT_EQ(rules->FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("KEEP"));

    ScriptAnswer(QStringLiteral("GET"), QStringLiteral("/v1/data/TV_RULES"), 502, QString());
    EXPECT_THROW(rules->Refresh(), EBridgeHTTP);
    EXPECT_EQ(rules->RecordCount(), 1);

    // Handlers, loading flag and controls are back after the failures.
    EXPECT_FALSE(rules->Loading());
    EXPECT_FALSE(rules->ControlsDisabled());
    ASSERT_TRUE(rules->BeforePost);
    // A real edit after the failures, stored by the service, shows that the table is still usable
    // and that BeforePost runs again.
    rules->Edit();
    rules->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("KEPT"));
    rules->Post();
    EXPECT_EQ(beforePosts, 1);

    // A failed first open leaves the table closed.
    ScriptAnswer(QStringLiteral("GET"), QStringLiteral("/v1/data/TV_RULES"), 401, QStringLiteral(R"({"error":"invalid firm key"})"));
    auto closed = RulesTable();
    EXPECT_THROW(closed->Open(), EBridgeHTTP);
    EXPECT_FALSE(closed->Active());
}

// What the service answers a read with when it did not read the rows: every one of these keeps the
// rows the table holds, and a table opened with one of them stays closed.
TEST_F(BridgeTableTest, OnlyAListOfRowsReplacesTheRows)
{
    AddServerRow(QStringLiteral("TV_RULES"), {{"CLIENT_ID", 1}, {"WORD", "ONE"}});
    AddServerRow(QStringLiteral("TV_RULES"), {{"CLIENT_ID", 1}, {"WORD", "TWO"}});
    auto rules = RulesTable();
    rules->Open();
    ASSERT_EQ(rules->RecordCount(), 2);
    // Reads the rows through the cursor in table order, so a lost, doubled or reordered row shows
    // as a different list. It leaves the cursor at the end.
    const auto words = [](TTVBridgeTable &t) {
        QStringList out;
        for (t.First(); !t.Eof(); t.Next())
            out << t.FieldByName(QStringLiteral("WORD")).AsString();
        return out;
    };
    const QStringList kept{QStringLiteral("ONE"), QStringLiteral("TWO")};

    struct TCase
    {
        int Status;
        const char *Body;
        const char *Location;   // nullptr: none
    };
    // The 200 cases fail by their body: blank, null, a text, or an object, even one that looks
    // like a row. The others fail by their status, whatever the body says; 202 with "[]" would
    // otherwise pass for an empty table and wipe the rows.
    const TCase cases[] = {
        {200, "", nullptr},
        {200, " \r\n ", nullptr},
        {200, "null", nullptr},
        {200, R"("ok")", nullptr},
        {200, R"({"error":"the service is being updated"})", nullptr},
        {200, R"({"ID":9,"WORD":"LONE"})", nullptr},
        {202, "[]", nullptr},
        {204, "", nullptr},
        {301, "", "https://elsewhere.example/v1/data/TV_RULES"},
        {302, "<html>Sign in</html>", "http://127.0.0.1:1/login"},
        {302, "", nullptr},
        {304, "", nullptr},
        {404, R"({"error":"unknown resource"})", nullptr},
        {500, "", nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.Status) + " " + c.Body);
        QJsonObject answer{{"path", "/v1/data/TV_RULES"}, {"method", "GET"}, {"status", c.Status}, {"body", c.Body}};
        if (c.Location)
            answer.insert("headers", QJsonObject{{"Location", c.Location}});
        // One answer for each of the three reads below: the reload, the refresh and the open of a
        // fresh table. With fewer, the last read would reach the real rows and succeed.
        Script(answer);
        Script(answer);
        Script(answer);
        // The exception tells the two kinds apart: a 200 whose body is no list is a data error,
        // any other status here an HTTP error that carries it.
        if (c.Status == 200) {
            EXPECT_THROW(rules->ReloadData(), EDatabaseError);
            EXPECT_THROW(rules->Refresh(), EDatabaseError);
        } else {
            EXPECT_THROW(rules->ReloadData(), EBridgeHTTP);
            EXPECT_THROW(rules->Refresh(), EBridgeHTTP);
        }
        EXPECT_EQ(words(*rules), kept);
        auto fresh = RulesTable();
        // The exact type is settled by the reads above; what counts here is that the table does
        // not open.
        EXPECT_ANY_THROW(fresh->Open());
        EXPECT_FALSE(fresh->Active());
    }
    EXPECT_FALSE(rules->Loading());

    // A pull answered so appends nothing.
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string("pull ") + std::to_string(c.Status) + " " + c.Body);
        Script(QJsonObject{{"path", "/v1/data/TV_RULES"}, {"method", "GET"}, {"status", c.Status}, {"body", c.Body}});
        EXPECT_EQ(rules->PullNewer(), 0);
        EXPECT_EQ(words(*rules), kept);
    }

    // The service's own answer for a resource without rows is an empty list.
    Script(QJsonObject{{"path", "/v1/data/TV_RULES"}, {"method", "GET"}, {"status", 200}, {"body", "[]"}});
    rules->ReloadData();
    EXPECT_TRUE(rules->IsEmpty());
}

// A read's answer goes to the reader as the bytes it came in; one that starts with a byte-order mark
// or holds bytes that are not UTF-8 reads as its text would (the mark dropped, a bad sequence a
// replacement character), on every read: the open, a reload, a refresh and a pull.
TEST_F(BridgeTableTest, AnAnswersBytesReadAsItsText)
{
    // The script is JSON and cannot hold a byte such as 0xFF in a text, so the body travels as
    // base64 and the service sends the decoded bytes.
    const auto answer = [](const QByteArray &bytes) {
        Script(QJsonObject{{"path", "/v1/data/TV_RULES"},
                           {"method", "GET"},
                           {"status", 200},
                           {"body_base64", QString::fromLatin1(bytes.toBase64())}});
    };
    const QByteArray bom = "\xEF\xBB\xBF";
    // The first word ends in the two-byte UTF-8 form of U+00C9 and must come out as that one
    // character. The byte 0xFF cannot occur in UTF-8, so the second word must end in U+FFFD.
    const QByteArray rows = "[{\"ID\":1,\"CLIENT_ID\":1,\"WORD\":\"CAF\xC3\x89\"},{\"ID\":2,\"CLIENT_ID\":1,\"WORD\":\"BAD\xFF\"}]";
    const QString replaced = QStringLiteral("BAD") + QChar(0xFFFD);
    const auto words = [](TTVBridgeTable &t) {
        QStringList out;
        for (t.First(); !t.Eof(); t.Next())
            out << t.FieldByName(QStringLiteral("WORD")).AsString();
        return out;
    };
    const QStringList expected{QStringLiteral("CAF") + QChar(0xC9), replaced};

    auto rules = RulesTable();
    // The reads alternate between an answer with the mark and one without, and all must give the
    // same words. A mark that was not dropped would stand before the opening bracket, where JSON
    // allows none.
    answer(bom + rows);
    rules->Open();
    EXPECT_EQ(words(*rules), expected);
    answer(rows);
    rules->ReloadData();
    EXPECT_EQ(words(*rules), expected);
    answer(bom + rows);
    rules->Refresh();
    EXPECT_EQ(words(*rules), expected);

    // Pulls of newer rows, one with a bad byte and one after a mark.
    answer("[{\"ID\":3,\"CLIENT_ID\":1,\"WORD\":\"NEW\xFF\"}]");
    EXPECT_EQ(rules->PullNewer(), 1);
    EXPECT_EQ(words(*rules).last(), QStringLiteral("NEW") + QChar(0xFFFD));
    answer(bom + R"([{"ID":4,"CLIENT_ID":1,"WORD":"NEWER"}])");
    EXPECT_EQ(rules->PullNewer(), 1);
    EXPECT_EQ(words(*rules).last(), QStringLiteral("NEWER"));
}

// A write the service did not say it carried out (a redirect, "not modified": no 2xx) is not taken:
// the row stays in insert or edit state, or stays there. (The 2xx answers, and the pages that are
// not the service's, are the two-workstation tests' table.)
TEST_F(BridgeTableTest, AWriteCountsOnlyWhenTheServiceSaysItIsDone)
{
    AddServerRow(QStringLiteral("TV_RULES"), {{"CLIENT_ID", 1}, {"WORD", "KEEP"}});
    auto rules = RulesTable();
    rules->Open();
    ASSERT_EQ(rules->RecordCount(), 1);
    // Each round tries an insert, an edit and a delete with one status and must end with the same
    // single row, because the next round starts from it.
    for (const int status : {301, 302, 304}) {
        SCOPED_TRACE(status);
        // A Location is sent with all three statuses. The write must be reported as an error and
        // not count as done because the answer points elsewhere.
        const QJsonObject headers{{"Location", "https://elsewhere.example/"}};
        Script(QJsonObject{{"path", "/v1/data/TV_RULES"}, {"method", "POST"}, {"status", status}, {"headers", headers}});
        rules->Append();
        rules->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("NEW"));
        EXPECT_THROW(rules->Post(), EBridgeHTTP);
        EXPECT_EQ(rules->State(), dsInsert);
        rules->Cancel();

        Script(QJsonObject{{"path", "/v1/data/TV_RULES/*"}, {"method", "PUT"}, {"status", status}, {"headers", headers}});
        rules->Edit();
        rules->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("CHANGED"));
        EXPECT_THROW(rules->Post(), EBridgeHTTP);
        EXPECT_EQ(rules->State(), dsEdit);
        rules->Cancel();

        Script(QJsonObject{{"path", "/v1/data/TV_RULES/*"}, {"method", "DELETE"}, {"status", status}, {"headers", headers}});
        EXPECT_THROW(rules->Delete(), EBridgeHTTP);
        // Fatal on failure: without the row, the read below and the edits of later rounds have
        // nothing to work on.
        ASSERT_EQ(rules->RecordCount(), 1);
        EXPECT_EQ(rules->FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("KEEP"));
    }

    // A save answered 201 without a body is done.
    Script(QJsonObject{{"path", "/v1/data/TV_RULES/*"}, {"method", "PUT"}, {"status", 201}, {"body", ""}});
    // Unlike an insert, an edit needs nothing from the answer: the ID is known and the typed value
    // stands. That is why a blank body is enough here.
    rules->Edit();
    rules->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("SAVED"));
    rules->Post();
    EXPECT_EQ(rules->State(), dsBrowse);
    EXPECT_EQ(rules->FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("SAVED"));
}

// An insert whose answer does not carry the new row's ID (204, a blank 200, an object without it)
// may have been stored or not: the row stays in insert state with nothing stored here, and the error
// says that it may or may not be on the service, whether the service stored it or not.
TEST_F(BridgeTableTest, AnInsertAnsweredWithoutItsIdIsToldAsMaybeNotSaved)
{
    auto rules = RulesTable();
    rules->Open();
    // Stored goes to the script as "carried_out" and decides whether the service performs the
    // insert behind the scripted answer. The table cannot see the difference, so both kinds must
    // end in the same error.
    const struct
    {
        int Status;
        const char *Body;
        bool Stored;
    } answers[] = {{204, "", true}, {200, "  ", false}, {200, "{}", true}, {201, R"({"OK":true})", false}};
    // Counts the rows the service should hold so far. Over the four answers it reads 1, 1, 2, 2,
    // while the table under test stays empty throughout.
    int stored = 0;
    for (const auto &a : answers) {
        SCOPED_TRACE(testing::Message() << a.Status << " '" << a.Body << "' stored " << a.Stored);
        Script(QJsonObject{{"path", "/v1/data/TV_RULES"}, {"method", "POST"}, {"status", a.Status},
                           {"body", QString::fromLatin1(a.Body)}, {"carried_out", a.Stored}});
        rules->Append();
        rules->FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(5);
        rules->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("ACME"));
        try {
            rules->Post();
            // Not fatal, so the remaining answers are still tried.
            ADD_FAILURE() << "an insert without its ID was taken for saved";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("may not have been saved"))) << e.what();
        }
        EXPECT_EQ(rules->State(), dsInsert);
        // The row is still open after the error. Cancel() drops it here only; a copy that the
        // service did store stays there, as the fresh table below shows.
        rules->Cancel();
        EXPECT_TRUE(rules->IsEmpty());
        EXPECT_TRUE(rules->OwnIds().empty());
        stored += a.Stored ? 1 : 0;
        auto again = RulesTable();
        again->Open();
        EXPECT_EQ(again->RecordCount(), stored) << "what the service holds";
    }
}

// Sorted by WORD the rows are A, B, C, with the cursor on B. The new AA sorts between A and B, so
// B moves from second to third place: the refresh has to find its row by ID, as the old position
// would give AA.
TEST_F(BridgeTableTest, RefreshReloadsAndStaysOnTheCurrentRow)
{
    for (const char *word : {"C", "A", "B"})
        AddServerRow(QStringLiteral("TV_RULES"), {{"CLIENT_ID", 1}, {"WORD", word}});
    auto rules = RulesTable();
    rules->SetIndexFieldNames(QStringLiteral("WORD"));
    int afterOpen = 0;
    // Counts opens. The refresh below loads the rows again but must not count as another open, so
    // the number stays at 1.
    rules->AfterOpen = [&](TMemTable &t) {
        ++afterOpen;
        EXPECT_EQ(t.RecordCount(), 3);   // the rows are in before the handler runs
    };
    rules->Open();
    EXPECT_EQ(afterOpen, 1);
    ASSERT_TRUE(rules->Locate(QStringLiteral("WORD"), QStringLiteral("B")));
    const qint64 id = rules->FieldByName(QStringLiteral("ID")).AsLargeInt();

    AddServerRow(QStringLiteral("TV_RULES"), {{"CLIENT_ID", 1}, {"WORD", "AA"}});
    rules->Refresh();
    EXPECT_EQ(rules->RecordCount(), 4);
    EXPECT_EQ(rules->FieldByName(QStringLiteral("ID")).AsLargeInt(), id);
    EXPECT_EQ(rules->IndexFieldNames(), QStringLiteral("WORD"));
    rules->First();
    EXPECT_EQ(rules->FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("A"));
    EXPECT_EQ(afterOpen, 1);
}

TEST_F(BridgeTableTest, DeletingATaskWithAReasonTellsTheWithdrawHook)
{
    const qint64 kept = AddServerRow(QStringLiteral("TASKS"), {{"UNIQUE_ID", "u-1"}, {"CLIENT_ID", 44}});
    const qint64 quiet = AddServerRow(QStringLiteral("TASKS"), {{"UNIQUE_ID", "u-2"}, {"CLIENT_ID", 45}});
    TTVBridgeTable tasks;
    tasks.SetResource(QStringLiteral("TASKS"));
    AddTaskKeyFields(tasks);
    tasks.AddField(QStringLiteral("SUMMARY"), ftMemo);
    tasks.Open();
    ASSERT_EQ(tasks.RecordCount(), 2);

    // Holds copies of what the hook was given, to be compared after the delete has returned.
    struct Call
    {
        qint64 Task, Client;
        QString Reason;
    };
    std::vector<Call> calls;
    // The call is recorded before the throw, so the test sees both that the hook ran and that
    // Delete() did not let the exception out.
    SetOnTaskWithdrawn([&](qint64 task, qint64 client, const QString &reason) {
        calls.push_back({task, client, reason});
        throw std::runtime_error("a listener's failure does not undo the delete");
    });

    SetBridgeWithdrawReason(QStringLiteral("removed-in-review"));
    ASSERT_TRUE(tasks.Locate(QStringLiteral("ID"), kept));
    // The reason has to be set before the delete: it goes out as a header of the request and is
    // handed to the hook. Task and client come from the deleted row itself.
    tasks.Delete();
    SetBridgeWithdrawReason(QString());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Task, kept);
    EXPECT_EQ(calls[0].Client, 44);
    EXPECT_EQ(calls[0].Reason, QStringLiteral("removed-in-review"));
    const QJsonArray deletes = LoggedWith(QStringLiteral("/v1/data/TASKS/%1").arg(kept), QStringLiteral("DELETE"));
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(Header(deletes[0].toObject(), QStringLiteral("X-Withdraw-Reason")), QStringLiteral("removed-in-review"));

    // Without a reason the hook is not called.
    ASSERT_TRUE(tasks.Locate(QStringLiteral("ID"), quiet));
    // The reason was cleared above, so this is an ordinary delete: the row goes and the number of
    // recorded calls stays at 1.
    tasks.Delete();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(tasks.IsEmpty());
}

// ApplyRemote() brings in a change that the service already has, so it must not write it back or
// run the edit handlers. Its result says whether the local rows really changed.
TEST_F(BridgeTableTest, ApplyRemoteChangesOnlyWhatDiffersWithoutCallingTheService)
{
    const qint64 id = AddServerRow(QStringLiteral("TV_RULES"),
                                   {{"CLIENT_ID", 2}, {"WORD", "FUEL"}, {"ACCOUNT", "Auto"}, {"EMPTY_VENDOR_ACC", true}});
    const qint64 other = AddServerRow(QStringLiteral("TV_RULES"), {{"CLIENT_ID", 2}, {"WORD", "OTHER"}});
    auto rules = RulesTable();
    // Counts both handlers together; it must still be 0 after an update and a delete.
    int handlerCalls = 0;
    rules->BeforeEdit = [&](TMemTable &) { ++handlerCalls; };
    rules->AfterPost = [&](TMemTable &) { ++handlerCalls; };
    rules->Open();
    ASSERT_TRUE(rules->Locate(QStringLiteral("ID"), other));
    const int requests = Logged(QStringLiteral("/v1/data/*")).size();

    // The last name has no field in the table and must be passed over without an error.
    const QStringList names{QStringLiteral("WORD"), QStringLiteral("ACCOUNT"), QStringLiteral("EMPTY_VENDOR_ACC"),
                            QStringLiteral("NO_SUCH_FIELD")};
    // An ID the table does not hold is no reason to insert a row: nothing changes and the result
    // is false.
    EXPECT_FALSE(rules->ApplyRemote(999999, false, names, {QStringLiteral("X"), QStringLiteral("Y"), true, 1}));
    EXPECT_EQ(rules->RecordCount(), 2);
    // The three known fields already hold these values and the unknown name does not count, so
    // nothing differs and the result is false.
    EXPECT_FALSE(rules->ApplyRemote(id, false, names, {QStringLiteral("FUEL"), QStringLiteral("Auto"), true, 1}));

    // Only WORD differs. There is one value fewer than there are names, which the call must also
    // accept.
    EXPECT_TRUE(rules->ApplyRemote(id, false, names, {QStringLiteral("GAS"), QStringLiteral("Auto"), true}));
    EXPECT_EQ(rules->FieldByName(QStringLiteral("ID")).AsLargeInt(), other);   // the cursor stayed
    ASSERT_TRUE(rules->Locate(QStringLiteral("ID"), id));
    EXPECT_EQ(rules->FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("GAS"));

    // With true as second argument the row is removed and the two lists are not needed. This also
    // takes away the row the cursor is on.
    EXPECT_TRUE(rules->ApplyRemote(other, true, {}, {}));
    EXPECT_EQ(rules->RecordCount(), 1);
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_EQ(Logged(QStringLiteral("/v1/data/*")).size(), requests);

    // Only while browsing.
    rules->Edit();
    EXPECT_FALSE(rules->ApplyRemote(id, true, {}, {}));
    rules->Cancel();
}

// AdoptServerRow() takes a row as the service would send it and finds its place by ID, without a
// request. The last argument of the short form says whether the ID is to be remembered as an own
// insert.
TEST_F(BridgeTableTest, AdoptServerRowInsertsOrUpdatesAndUndoesAFailedRow)
{
    const qint64 id = AddServerRow(QStringLiteral("TV_RULES"), {{"CLIENT_ID", 2}, {"WORD", "FUEL"}, {"ACCOUNT", "Auto"}});
    auto rules = RulesTable();
    rules->Open();
    const int requests = Logged(QStringLiteral("/v1/data/*")).size();

    // Without a usable ID the row cannot be placed. A missing one, a zero and a text that is only
    // partly a number are each declined with false, not with an exception.
    EXPECT_FALSE(rules->AdoptServerRow({{"WORD", "NO ID"}}, true));
    EXPECT_FALSE(rules->AdoptServerRow({{"ID", 0}, {"WORD", "ZERO"}}, true));
    EXPECT_FALSE(rules->AdoptServerRow({{"ID", "12x"}}, true));

    // An update by ID: null clears, the position stays.
    EXPECT_TRUE(rules->AdoptServerRow({{"ID", id}, {"WORD", "GAS"}, {"ACCOUNT", QJsonValue::Null}}, false));
    EXPECT_EQ(rules->FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("GAS"));
    EXPECT_TRUE(rules->FieldByName(QStringLiteral("ACCOUNT")).IsNull());

    // A new row from texts, adopted as own.
    EXPECT_TRUE(rules->AdoptServerRow({{"ID", "900001"}, {"CLIENT_ID", "2"}, {"WORD", "NEW"},
                                       {"EMPTY_VENDOR_ACC", "TRUE"}, {"SRC_AT", "2024-05-01T14:00:00.000Z"}},
                                      true));
    EXPECT_EQ(rules->RecordCount(), 2);
    EXPECT_EQ(rules->FieldByName(QStringLiteral("ID")).AsLargeInt(), id);   // still on the first row
    ASSERT_TRUE(rules->Locate(QStringLiteral("ID"), 900001));
    EXPECT_EQ(rules->FieldByName(QStringLiteral("CLIENT_ID")).AsInteger(), 2);
    EXPECT_TRUE(rules->FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).AsBoolean());
    EXPECT_EQ(rules->FieldByName(QStringLiteral("SRC_AT")).AsDateTime().toUTC(),
              QDateTime(QDate(2024, 5, 1), QTime(14, 0), Qt::UTC));
    EXPECT_EQ(rules->OwnIds().count(900001), 1u);

    // A value that cannot be stored undoes the row, takes the ID back and raises.
    int beforeInserts = 0;
    rules->BeforeInsert = [&](TMemTable &) { ++beforeInserts; };
    // "yesterday" is no date, so the row fails after it was begun. Nothing of it may remain: no
    // third row, no ID 900002 among the own ones and no open insert state.
    EXPECT_THROW((void)rules->AdoptServerRow({{"ID", 900002}, {"SRC_AT", "yesterday"}}, true), EDatabaseError);
    EXPECT_EQ(rules->RecordCount(), 2);
    EXPECT_EQ(rules->OwnIds().count(900002), 0u);
    EXPECT_EQ(rules->State(), dsBrowse);
    EXPECT_FALSE(rules->Loading());
    // Two separate checks: the handler is still in place after the failure, and it did not run for
    // the adopted row.
    ASSERT_TRUE(rules->BeforeInsert);
    EXPECT_EQ(beforeInserts, 0);
    EXPECT_EQ(Logged(QStringLiteral("/v1/data/*")).size(), requests);
}

// A row read back whole from a service that leaves null members out: what it does not name is
// null. A few members sent on their own leave the other fields as they were.
TEST_F(BridgeTableTest, AWholeRowReadBackCountsAMemberLeftOutAsNull)
{
    const qint64 id = AddServerRow(QStringLiteral("TV_RULES"), {{"CLIENT_ID", 2}, {"WORD", "FUEL"}, {"ACCOUNT", "Auto"}});
    auto rules = RulesTable();
    rules->Open();
    using TRowMembers = TTVBridgeTable::TRowMembers;

    // By default the members count as a partial row, so ACCOUNT, which is not named, keeps "Auto".
    EXPECT_TRUE(rules->AdoptServerRow({{"ID", id}, {"WORD", "GAS"}}, false));
    EXPECT_EQ(rules->FieldByName(QStringLiteral("ACCOUNT")).AsString(), QStringLiteral("Auto"));

    // As a whole row, the same gap means null and ACCOUNT is cleared. Member names are matched
    // without regard to case, otherwise "client_id" would look left out and CLIENT_ID would be
    // cleared as well.
    EXPECT_TRUE(rules->AdoptServerRow({{"ID", id}, {"client_id", 2}, {"WORD", "OIL"}}, false, TRowMembers::Whole));
    EXPECT_TRUE(rules->FieldByName(QStringLiteral("ACCOUNT")).IsNull());
    EXPECT_EQ(rules->FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("OIL"));
    EXPECT_EQ(rules->FieldByName(QStringLiteral("CLIENT_ID")).AsInteger(), 2) << "a member named in another case";
    EXPECT_EQ(rules->FieldByName(QStringLiteral("ID")).AsLargeInt(), id);
    EXPECT_EQ(rules->State(), dsBrowse);
}

TEST_F(BridgeTableTest, ForgetRowAndAdoptRowsWorkLocally)
{
    // Three rows: W1 twice for client 1 and W2 once for client 2.
    for (int client : {1, 1, 2})
        AddServerRow(QStringLiteral("TV_RULES"), {{"CLIENT_ID", client}, {"WORD", QStringLiteral("W%1").arg(client)}});
    // The master is a plain local table without a resource, so filling it sends nothing. It stands
    // on client 1 when the rules are opened.
    TTVBridgeTable clients;
    clients.AddField(QStringLiteral("ID"), ftInteger);
    clients.CreateDataSet();
    for (int id : {1, 2}) {
        clients.Append();
        clients.FieldByName(QStringLiteral("ID")).SetAsInteger(id);
        clients.Post();
    }
    clients.First();

    // The index field CLIENT_ID is paired with the master's ID. The link and the filter each hide
    // client 2's row, so AdoptRows() has to lift both to see all three.
    auto rules = RulesTable();
    rules->SetIndexFieldNames(QStringLiteral("CLIENT_ID"));
    rules->SetMasterFields(QStringLiteral("ID"));
    rules->SetMasterSource(&clients);
    rules->SetFilter(QStringLiteral("WORD='W1'"));
    rules->SetFiltered(true);
    rules->Open();
    ASSERT_EQ(rules->RecordCount(), 2);   // client 1's rows
    const int requests = Logged(QStringLiteral("/v1/data/*")).size();

    auto all = RulesTable();
    // Copies from a table that is already loaded and opens the target with the rows, so neither
    // step needs the service.
    all->AdoptRows(rules.get());
    EXPECT_TRUE(all->Active());
    EXPECT_EQ(all->RecordCount(), 3);      // every row: the source's master and filter were lifted
    EXPECT_EQ(rules->RecordCount(), 2);    // and put back
    EXPECT_TRUE(rules->Filtered());
    EXPECT_EQ(rules->MasterSource(), &clients);

    const qint64 first = rules->FieldByName(QStringLiteral("ID")).AsLargeInt();
    // Removes the row here only. True means that a row went; a second try and the ID 0 find
    // nothing and give false.
    EXPECT_TRUE(all->ForgetRow(first));
    EXPECT_FALSE(all->ForgetRow(first));
    EXPECT_FALSE(all->ForgetRow(0));
    EXPECT_EQ(all->RecordCount(), 2);
    EXPECT_EQ(Logged(QStringLiteral("/v1/data/*")).size(), requests);
}

// Two ways to have a table without loading it: one that only writes to its resource, and one that
// has no resource and works in memory alone.
TEST_F(BridgeTableTest, OpenForAppendAndPlainTablesLoadNothing)
{
    TTVBridgeTable log;
    log.SetResource(QStringLiteral("PARTNERS_LOG"));
    // The ID is a required field that the test leaves unset. The check for required fields must
    // therefore wait until the service has given the ID, or the post below would be refused
    // locally.
    log.AddField(QStringLiteral("ID"), ftInteger, 0, true);
    log.AddField(QStringLiteral("REGISTRATION_ID"), ftString, 20);
    log.AddField(QStringLiteral("LAST_LOGIN"), ftTimeStamp);
    log.OpenForAppend();
    EXPECT_TRUE(log.Active());
    EXPECT_TRUE(LoggedWith(QStringLiteral("/v1/data/PARTNERS_LOG"), QStringLiteral("GET")).isEmpty());
    log.Append();
    log.FieldByName(QStringLiteral("REGISTRATION_ID")).SetAsString(kPartner);
    log.FieldByName(QStringLiteral("LAST_LOGIN")).SetAsDateTime(QDateTime::currentDateTime());
    log.Post();   // the ID the service gives satisfies the required field
    EXPECT_GT(log.FieldByName(QStringLiteral("ID")).AsInteger(), 0);
    // The insert still goes to the service: opening for append leaves out the loading, not the
    // writing.
    EXPECT_EQ(LoggedWith(QStringLiteral("/v1/data/PARTNERS_LOG"), QStringLiteral("POST")).size(), 1);

    const int requests = Logged(QStringLiteral("/v1/data/*")).size();
    TTVBridgeTable identity;
    identity.AddField(QStringLiteral("ID"), ftInteger);
    identity.AddField(QStringLiteral("Registration_ID"), ftString, 20, true);
    // Without a resource the same calls stay local: opening, posting, refreshing, pulling and
    // deleting must neither fail nor send anything, as the request count at the end shows.
    identity.Open();
    identity.Append();
    identity.FieldByName(QStringLiteral("Registration_ID")).SetAsString(QStringLiteral("7301"));
    identity.Post();
    identity.Refresh();
    EXPECT_EQ(identity.PullNewer(), 0);
    identity.Delete();
    EXPECT_TRUE(identity.IsEmpty());
    EXPECT_EQ(Logged(QStringLiteral("/v1/data/*")).size(), requests);
}
