// Data-change tracking on a dataset: CHANGE edit/add/delete events with their fields, masked and
// ignored fields, SETTINGS events per field, the 40-field list, a refused post, and unhooking that
// puts back only the tracker's own handlers.
#include "uActivity.h"
#include "uActivityTrack.h"

#include "platform/uMemTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Hooks the change tracker onto in-memory tables and checks the events it queues. A test builds a
// table, passes it to ActTrackDataset, then edits, posts or deletes rows, and the tracker's
// handlers put records in the shared activity queue. TakeQueue empties that queue under its lock,
// so events seen once do not come back and a later take shows only what happened since. Rows
// posted before tracking starts leave no event, which is how tests set up old values. The queue
// and the list of tracked tables outlive a single test, so the fixture clears both.
std::vector<TActRec> TakeQueue()
{
    std::vector<TActRec> taken;
    int dropped = 0;
    const std::lock_guard<std::mutex> guard(ActQueueLock());
    ActTakeQueueLocked(taken, dropped);
    return taken;
}

// Text that is not a JSON object gives an empty object here, so a malformed record shows up as a
// failed comparison and not as a crash.
QJsonObject Details(const TActRec &rec)
{
    return QJsonDocument::fromJson(rec.Details.toUtf8()).object();
}

// Gives the edit test one field for each treatment: plain text, a token and a password that are
// masked, bookkeeping fields, a blob and a calculated field. A new field kind that the tracker
// treats specially belongs here.
std::unique_ptr<TMemTable> ClientsTable()
{
    auto table = std::make_unique<TMemTable>();
    table->AddField(QStringLiteral("ID"), ftInteger);
    table->AddField(QStringLiteral("Client_Name"), ftString, 80);
    table->AddField(QStringLiteral("Address"), ftString, 80);
    table->AddField(QStringLiteral("QBO_REFRESHTOKEN"), ftString, 200);
    table->AddField(QStringLiteral("Password"), ftString, 40);
    table->AddField(QStringLiteral("LAST_DATE_TIME"), ftDateTime);
    table->AddField(QStringLiteral("SRC_USER"), ftString, 20);
    table->AddField(QStringLiteral("Logo"), ftBlob);
    table->AddCalcField(QStringLiteral("Shown"), ftString, 80);
    // Shown follows Client_Name, so renaming a client changes two fields at once. The edit test
    // expects only Client_Name in the list, which shows that calculated fields are left out.
    table->OnCalcFields = [](TMemTable &t) {
        t.FieldByName(QStringLiteral("Shown")).SetAsString(t.FieldByName(QStringLiteral("Client_Name")).AsString());
    };
    table->CreateDataSet();
    return table;
}

void AddRow(TMemTable &t, const QString &name)
{
    t.Append();
    t.FieldByName(QStringLiteral("ID")).SetAsInteger(1);
    t.FieldByName(QStringLiteral("Client_Name")).SetAsString(name);
    t.Post();
}

class ActivityTrackTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetActivityForTests(); }
    void TearDown() override
    {
        // A test's local tables are already destroyed when this runs, so it must cope with tables
        // that have dropped out by themselves.
        ActUntrackAll();
        ResetActivityForTests();
    }
};

} // namespace

TEST_F(ActivityTrackTest, EditLogsTheChangedFieldsWithOldAndNew)
{
    auto clients = ClientsTable();
    // Posted before tracking starts, so the queue is still empty and "Acme" is simply the old
    // value of the first edit.
    AddRow(*clients, QStringLiteral("Acme"));
    ActTrackDataset(clients.get(), QStringLiteral("client"), QStringLiteral("Client_Name"), false);
    // The current screen's name comes back as "origin" in the event's details.
    ActSetCurrentScreen(QStringLiteral("TfClients"));

    clients->Edit();
    clients->FieldByName(QStringLiteral("Client_Name")).SetAsString(QStringLiteral("Acme Inc"));
    clients->Post();
    std::vector<TActRec> events = TakeQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Cat, QStringLiteral("CHANGE"));
    EXPECT_EQ(events[0].Act, QStringLiteral("edit"));
    // The key in the target is the value after the edit, not the one the row had before.
    EXPECT_EQ(events[0].Target, QStringLiteral("client: Acme Inc"));
    EXPECT_EQ(events[0].Result, QStringLiteral("ok"));
    // The whole text is compared, which also fixes the order of the members and the compact form
    // without spaces.
    EXPECT_EQ(events[0].Details, QStringLiteral(R"({"entity":"client","key":"Acme Inc","fields":)"
                                                R"([{"f":"Client_Name","old":"Acme","new":"Acme Inc"}],"origin":"TfClients"})"));

    // A token alone is no change; with the address both are listed, the token masked.
    clients->Edit();
    clients->FieldByName(QStringLiteral("QBO_REFRESHTOKEN")).SetAsString(QStringLiteral("rt-1"));
    clients->Post();
    EXPECT_TRUE(TakeQueue().empty());
    clients->Edit();
    // The token goes from rt-1 to rt-2 and shows *** on both sides. The password was empty before,
    // so its old value stays an empty string and only the new one is masked.
    clients->FieldByName(QStringLiteral("QBO_REFRESHTOKEN")).SetAsString(QStringLiteral("rt-2"));
    clients->FieldByName(QStringLiteral("Address")).SetAsString(QStringLiteral("1 Main St"));
    clients->FieldByName(QStringLiteral("Password")).SetAsString(QStringLiteral("hunter2"));
    clients->Post();
    events = TakeQueue();
    ASSERT_EQ(events.size(), 1u);
    // The list follows the order of the table's fields, not of the assignments: Address comes
    // first although the token was set before it. Both sides are parsed, so only the content
    // counts here.
    EXPECT_EQ(Details(events[0]).value("fields").toArray(),
              QJsonDocument::fromJson(R"([{"f":"Address","old":"","new":"1 Main St"},)"
                                      R"({"f":"QBO_REFRESHTOKEN","old":"***","new":"***"},)"
                                      R"({"f":"Password","old":"","new":"***"}])").array());

    // Bookkeeping fields, blobs' contents and calculated fields are nobody's change.
    clients->Edit();
    clients->FieldByName(QStringLiteral("ID")).SetAsInteger(2);
    clients->FieldByName(QStringLiteral("LAST_DATE_TIME")).SetAsDateTime(QDateTime::currentDateTime());
    clients->FieldByName(QStringLiteral("SRC_USER")).SetAsString(QStringLiteral("bob"));
    clients->Post();
    EXPECT_TRUE(TakeQueue().empty());
    clients->Edit();
    // The length is given because the bytes are binary data. The event says that the blob changed
    // and puts a placeholder where its content would be.
    clients->FieldByName(QStringLiteral("Logo")).SetAsBytes(QByteArray("\x89PNG", 4));
    clients->Post();
    events = TakeQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Details(events[0]).value("fields").toArray().at(0).toObject().value("new").toString(),
              QStringLiteral("(data)"));
}

TEST_F(ActivityTrackTest, InsertListsFieldsWithAValueAndDeleteLogsTheKey)
{
    TMemTable users;
    users.AddField(QStringLiteral("USERNAME"), ftString, 40);
    users.AddField(QStringLiteral("FULLNAME"), ftString, 80);
    users.AddField(QStringLiteral("EMAIL"), ftString, 80);
    users.CreateDataSet();
    ActTrackDataset(&users, QStringLiteral("user"), QStringLiteral("USERNAME"), false);

    users.Append();
    // FULLNAME is left unset and so is missing from the expected list. An added row has no earlier
    // values, so its entries carry no "old" member.
    users.FieldByName(QStringLiteral("USERNAME")).SetAsString(QStringLiteral("anna"));
    users.FieldByName(QStringLiteral("EMAIL")).SetAsString(QStringLiteral("anna@example.com"));
    users.Post();
    std::vector<TActRec> events = TakeQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Act, QStringLiteral("add"));
    EXPECT_EQ(events[0].Target, QStringLiteral("user: anna"));
    EXPECT_EQ(Details(events[0]).value("fields").toArray(),
              QJsonDocument::fromJson(R"([{"f":"USERNAME","new":"anna"},{"f":"EMAIL","new":"anna@example.com"}])").array());

    users.Delete();
    users.Append();
    users.FieldByName(QStringLiteral("FULLNAME")).SetAsString(QStringLiteral("No Name"));
    users.Post();
    // Throws away the delete of anna and the add of the unnamed row, so that the next take holds
    // the last delete alone.
    TakeQueue();
    users.Delete();   // a row whose key is empty
    events = TakeQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Act, QStringLiteral("delete"));
    // Without a key value the target is the bare entity, with no colon after it.
    EXPECT_EQ(events[0].Target, QStringLiteral("user"));
    // A missing member also reads as an empty string, so this holds whether the key is left out or
    // written empty.
    EXPECT_EQ(Details(events[0]).value("key").toString(), QString());
}

TEST_F(ActivityTrackTest, SettingsLogOneEventPerField)
{
    TMemTable settings;
    settings.AddField(QStringLiteral("FIRM_NAME"), ftString, 80);
    settings.AddField(QStringLiteral("DKM_APIKEY"), ftString, 80);
    settings.AddField(QStringLiteral("ROUNDING"), ftInteger);
    settings.CreateDataSet();
    settings.Append();
    settings.FieldByName(QStringLiteral("FIRM_NAME")).SetAsString(QStringLiteral("Old"));
    settings.Post();
    // The last argument switches from one CHANGE event per post to one SETTINGS event per changed
    // field. There is no key field, since each event is named after its setting.
    ActTrackDataset(&settings, QStringLiteral("settings"), QString(), true);

    settings.Edit();
    settings.FieldByName(QStringLiteral("FIRM_NAME")).SetAsString(QStringLiteral("New"));
    settings.FieldByName(QStringLiteral("DKM_APIKEY")).SetAsString(QStringLiteral("k-123"));
    settings.FieldByName(QStringLiteral("ROUNDING")).SetAsInteger(2);
    settings.Post();
    const std::vector<TActRec> events = TakeQueue();
    // One post with three changed fields gives three events, in the order of the table's fields,
    // which is why the checks below can use fixed positions.
    ASSERT_EQ(events.size(), 3u);
    for (const TActRec &e : events) {
        EXPECT_EQ(e.Cat, QStringLiteral("SETTINGS"));
        EXPECT_EQ(e.Act, QStringLiteral("changed"));
        EXPECT_EQ(Details(e).value("scope").toString(), QStringLiteral("firm"));
        EXPECT_EQ(Details(e).value("table").toString(), QStringLiteral("settings"));
    }
    EXPECT_EQ(events[0].Details, QStringLiteral(R"({"name":"FIRM_NAME","old":"Old","new":"New","scope":"firm","table":"settings"})"));
    EXPECT_EQ(events[1].Target, QStringLiteral("DKM_APIKEY"));
    EXPECT_EQ(Details(events[1]).value("new").toString(), QStringLiteral("***"));
}

TEST_F(ActivityTrackTest, FortyFieldsAreListed)
{
    TMemTable wide;
    for (int i = 0; i < 50; ++i)
        wide.AddField(QStringLiteral("F%1").arg(i), ftString, 10);
    wide.CreateDataSet();
    ActTrackDataset(&wide, QStringLiteral("wide"), QString(), false);
    wide.Append();
    for (int i = 0; i < 50; ++i)
        wide.Fields(i).SetAsString(QStringLiteral("v"));
    wide.Post();
    const std::vector<TActRec> events = TakeQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Target, QStringLiteral("wide"));
    // All 50 fields were given a value, but the list stops at 40 and the post still makes a single
    // event.
    EXPECT_EQ(Details(events[0]).value("fields").toArray().size(), 40);
}

TEST_F(ActivityTrackTest, RefusedPostLogsNothingAndHandlersStayChained)
{
    TMemTable rules;
    rules.AddField(QStringLiteral("NAME"), ftString, 40);
    rules.CreateDataSet();
    int beforePost = 0;
    int afterPost = 0;
    // Set before tracking starts, so the tracker has to call it from its own handler. The counts
    // show this: the refused post and the good one make beforePost 2, while AfterPost runs only
    // for the good one.
    rules.BeforePost = [&beforePost](TMemTable &t) {
        ++beforePost;
        if (t.FieldByName(QStringLiteral("NAME")).AsString().isEmpty())
            Abort();
    };
    rules.AfterPost = [&afterPost](TMemTable &) { ++afterPost; };
    ActTrackDataset(&rules, QStringLiteral("rule"), QStringLiteral("NAME"), false);
    ActTrackDataset(&rules, QStringLiteral("again"), QString(), false);   // a second call does nothing
    EXPECT_EQ(ActTrackedCount(), 1);

    rules.Append();
    EXPECT_THROW(rules.Post(), EAbort);
    // The refused row stays in insert state, so the name can be filled in and the same row posted
    // without another Append.
    EXPECT_EQ(rules.State(), dsInsert);
    EXPECT_TRUE(TakeQueue().empty());
    rules.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Walmart"));
    rules.Post();
    EXPECT_EQ(beforePost, 2);
    EXPECT_EQ(afterPost, 1);
    ASSERT_EQ(TakeQueue().size(), 1u);

    // Unhook puts back the saved handlers, but not over one that somebody set meanwhile.
    int replaced = 0;
    // Takes the place of the tracker's handler while the table is still tracked. Unhooking must
    // leave this one alone, yet still restore the original BeforePost, so the next post brings
    // beforePost to 3 and replaced to 1.
    rules.AfterPost = [&replaced](TMemTable &) { ++replaced; };
    ActUntrackAll();
    EXPECT_EQ(ActTrackedCount(), 0);
    rules.Edit();
    rules.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Target"));
    rules.Post();
    EXPECT_TRUE(TakeQueue().empty());
    EXPECT_EQ(beforePost, 3);
    EXPECT_EQ(replaced, 1);
}

TEST_F(ActivityTrackTest, DestroyedDatasetDropsOut)
{
    {
        TMemTable gone;
        gone.AddField(QStringLiteral("NAME"), ftString, 10);
        gone.CreateDataSet();
        ActTrackDataset(&gone, QStringLiteral("x"), QString(), false);
        EXPECT_EQ(ActTrackedCount(), 1);
    }
    // The table's end alone takes it off the list. If an entry stayed behind, the ActUntrackAll
    // below would reach into a destroyed object.
    EXPECT_EQ(ActTrackedCount(), 0);
    ActUntrackAll();   // nothing left to touch
}
