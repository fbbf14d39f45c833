// The firm's settings readers and the client-row operations: the readers fall back instead of
// failing, the type check asks the service sparingly, and the client-row changes ask nothing and
// leave the cursor where it was.
#include "test_DataStartupFixture.h"

#include "platform/uClock.h"
#include "platform/uMemTable.h"

namespace {

class FirmSettingsTest : public DataModuleCloudTest
{
protected:
    void TearDown() override
    {
        // The clock and the remembered answer of the type check outlive the data module, so they
        // are put back here; a yes left over would keep the next test from asking at all. The base
        // class then ends the module and resets the hooks, which hold a pointer to this fixture.
        TClock::Reset();
        DefaultTypesSupported = false;
        DefaultTypesCheckedAt = QDateTime();
        DataModuleCloudTest::TearDown();
    }
    // The settings row from a JSON object, without the service.
    void Settings(const QString &row)
    {
        // The table is closed first because a test calls this several times, and each row has to
        // replace the one before. The row is wrapped in brackets since the loader is given an
        // array, here of one object.
        Module->Table_Settings->Close();
        Module->Table_Settings->OpenForAppend();
        Module->Table_Settings->LoadFromJson(QStringLiteral("[%1]").arg(row));
    }
};

} // namespace

TEST_F(FirmSettingsTest, ReadersFallBackToTheDefaults)
{
    // SetUp makes the module but opens no table, so the first checks run before any settings row
    // exists.
    TDataModule1 &dm = *Module;
    // Closed table.
    EXPECT_FALSE(dm.QBOFeatureEnabled());
    EXPECT_FALSE(dm.DKMActive());
    EXPECT_DOUBLE_EQ(dm.RoiMinutesPerTx(), 2);
    EXPECT_DOUBLE_EQ(dm.RoiHourlyRate(), 30);
    EXPECT_EQ(dm.DefaultAccountType(true), QString());

    struct Case
    {
        QString Row;
        double Minutes, Rate;
        QString Income, Expense;
    };
    // The first row has figures that are present but not positive: 0 minutes reads as 2 and a rate
    // of -5 as 30. Types are matched without regard to case or outer spaces and come back in their
    // standard spelling, so "other income" gives "Other Income". A type of the wrong side gives an
    // empty string, as "Expense" does for income in the last row, where the expense field is
    // missing altogether.
    const Case cases[] = {
        {R"({"ID":1,"MINUTES_PER_TX":0,"HOURLY_RATE":-5,"INCOME_ACCOUNT_TYPE":"other income","EXPENSE_ACCOUNT_TYPE":"Bank"})",
         2, 30, QStringLiteral("Other Income"), QString()},
        {R"({"ID":1,"MINUTES_PER_TX":null,"HOURLY_RATE":45.5,"INCOME_ACCOUNT_TYPE":" Income ","EXPENSE_ACCOUNT_TYPE":"cost of goods sold"})",
         2, 45.5, QStringLiteral("Income"), QStringLiteral("Cost of Goods Sold")},
        {R"({"ID":1,"MINUTES_PER_TX":3.5,"HOURLY_RATE":null,"INCOME_ACCOUNT_TYPE":"Expense"})", 3.5, 30, QString(),
         QString()},
    };
    for (const Case &c : cases) {
        // Loading a row replaces the previous one, so no figure is carried from case to case; the
        // row's text is printed on a failure to tell the cases apart.
        Settings(c.Row);
        EXPECT_DOUBLE_EQ(dm.RoiMinutesPerTx(), c.Minutes) << c.Row.toStdString();
        EXPECT_DOUBLE_EQ(dm.RoiHourlyRate(), c.Rate) << c.Row.toStdString();
        EXPECT_EQ(dm.DefaultAccountType(true), c.Income) << c.Row.toStdString();
        EXPECT_EQ(dm.DefaultAccountType(false), c.Expense) << c.Row.toStdString();
    }
    Settings(QStringLiteral(R"({"ID":1,"QBO_ENABLED":true,"DKM_ENABLED":true})"));
    EXPECT_TRUE(dm.QBOFeatureEnabled());
    EXPECT_TRUE(dm.DKMActive());
}

TEST_F(FirmSettingsTest, SetDefaultAccountTypeStoresOnlyAcceptedTypesAndOnlyChanges)
{
    TDataModule1 &dm = *Module;
    Settings(QStringLiteral(R"({"ID":1,"INCOME_ACCOUNT_TYPE":"Income","EXPENSE_ACCOUNT_TYPE":"Expense"})"));
    dm.SetDefaultAccountType(true, QStringLiteral("income"));   // the same type, written apart
    dm.SetDefaultAccountType(true, QStringLiteral("Income"));
    // Still browsing means neither call opened an edit: the comparison is made after the type is
    // brought to its standard spelling, so "income" equals the stored "Income" and the row isn't
    // touched.
    EXPECT_EQ(dm.Table_Settings->State(), dsBrowse);
    dm.SetDefaultAccountType(false, QStringLiteral("other expense"));
    // A real change puts the row into edit and leaves it there; posting is up to the caller.
    EXPECT_EQ(dm.Table_Settings->State(), dsEdit);
    EXPECT_EQ(dm.Table_Settings->FieldByName(QStringLiteral("EXPENSE_ACCOUNT_TYPE")).AsString(),
              QStringLiteral("Other Expense"));
    // A type that isn't accepted clears the field to null instead of keeping the old "Income". The
    // row is still in edit from the call before.
    dm.SetDefaultAccountType(true, QStringLiteral("Bank"));
    EXPECT_TRUE(dm.Table_Settings->FieldByName(QStringLiteral("INCOME_ACCOUNT_TYPE")).IsNull());
    // Ends the open edit without posting, so nothing of this test is sent to the service.
    dm.Table_Settings->Cancel();
}

TEST_F(FirmSettingsTest, TheTypeCheckAsksAtMostEveryHalfHourUntilAYes)
{
    // The half hour is measured on an installed test clock, so the test moves time by hand instead
    // of waiting.
    auto clock = std::make_shared<TTestClock>();
    TClock::Install(clock);
    TDataModule1 &dm = *Module;
    // Requests are compared as a difference from a starting count, so those already in the log
    // don't matter.
    const auto asked = [] { return LoggedRequests(QStringLiteral("/v1/data/TV_SETTINGS")).size(); };
    const QString path = QStringLiteral("/v1/data/TV_SETTINGS");
    const auto script = [&](const QString &body) {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
                   QJsonDocument(QJsonObject{{"path", path}, {"method", "GET"}, {"status", 200}, {"body", body}})
                       .toJson(QJsonDocument::Compact));
    };

    const auto before = asked();
    // A settings row without the type fields stands for a service that doesn't keep them. The
    // scripted reply answers one request; the next one reaches the seeded data.
    script(QStringLiteral(R"([{"ID":1,"INCOME_ACCOUNT":"Sales"}])"));
    EXPECT_FALSE(dm.ServerKeepsDefaultTypes());
    // At 29 minutes the earlier no still holds and is returned without a request, which is why the
    // count has risen by one after two calls.
    clock->Advance(29 * 60 * 1000);
    EXPECT_FALSE(dm.ServerKeepsDefaultTypes());
    EXPECT_EQ(asked(), before + 1);

    // Now 31 minutes have passed since the no, so the service is asked again. The yes it gives is
    // kept for good: an hour later the count is still two above the start.
    clock->Advance(2 * 60 * 1000);
    EXPECT_TRUE(dm.ServerKeepsDefaultTypes());   // the seeded service keeps both fields
    EXPECT_EQ(asked(), before + 2);
    clock->Advance(60 * 60 * 1000);
    EXPECT_TRUE(dm.ServerKeepsDefaultTypes());
    EXPECT_EQ(asked(), before + 2);
}

TEST_F(FirmSettingsTest, LinkingAPortalClientMovesTheLinkWithoutAsking)
{
    OpenClientsAndRules();
    TTVBridgeTable &t = *Module->Table_Quickbooks;
    const qint64 cedar = GoToClient(QStringLiteral("Cedar Ridge Dental"));
    const qint64 blueFern = GoToClient(QStringLiteral("Blue Fern Cafe"));
    // The cursor is on Blue Fern when Cedar Ridge is linked, so the change has to reach a row
    // other than the current one, found by its id.
    Module->SetTavrelDKMLink(cedar, QStringLiteral("P-77"), QStringLiteral("Cedar (portal)"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("ID")).AsLargeInt(), blueFern);   // the cursor stayed

    // A portal client belongs to one row at most: giving P-77 to Blue Fern takes it from Cedar
    // Ridge. The prompt switch must be off again afterwards, or the user's own later edits would
    // go through without the question.
    Module->SetTavrelDKMLink(blueFern, QStringLiteral("P-77"), QStringLiteral("Blue Fern (portal)"));
    EXPECT_TRUE(Cards.empty());
    EXPECT_FALSE(Module->SuppressQuickbooksEditPrompt);
    EXPECT_EQ(t.Lookup(QStringLiteral("ID"), cedar, QStringLiteral("DKM_CLIENT_ID")).toString(), QString());
    EXPECT_EQ(t.Lookup(QStringLiteral("ID"), blueFern, QStringLiteral("DKM_CLIENT_ID")).toString(), QStringLiteral("P-77"));

    // The service holds the same.
    TDataModule1 other;
    other.Table_Quickbooks->Open();
    EXPECT_EQ(other.Table_Quickbooks->Lookup(QStringLiteral("ID"), blueFern, QStringLiteral("DKM_CLIENT_NAME")).toString(),
              QStringLiteral("Blue Fern (portal)"));

    // Clearing goes by the portal client's id and not by a row, so the caller needn't know which
    // client holds the link.
    Module->ClearDKMLinkFor(QStringLiteral("P-77"));
    EXPECT_EQ(t.Lookup(QStringLiteral("ID"), blueFern, QStringLiteral("DKM_CLIENT_ID")).toString(), QString());
    EXPECT_TRUE(Cards.empty());
}

TEST_F(FirmSettingsTest, RefreshedTokensAreSavedOnlyToAFreeRowOfTheSameRealm)
{
    OpenClientsAndRules();
    TTVBridgeTable &t = *Module->Table_Quickbooks;
    const qint64 cedar = GoToClient(QStringLiteral("Cedar Ridge Dental"));
    // The prompt is held back just for this preparation, since the test later expects that no card
    // was asked.
    Module->SuppressQuickbooksEditPrompt = true;
    t.Edit();
    t.FieldByName(QStringLiteral("QBO_REALMID")).SetAsString(QStringLiteral("realm-9"));
    t.Post();
    Module->SuppressQuickbooksEditPrompt = false;
    const qint64 blueFern = GoToClient(QStringLiteral("Blue Fern Cafe"));

    // Another row is being edited: nothing saved, one warning with the token's fingerprint only.
    Module->SuppressQuickbooksEditPrompt = true;
    t.Edit();
    Module->SuppressQuickbooksEditPrompt = false;
    const int writes = LoggedDataWrites();
    // The tokens name Cedar Ridge by id and realm while Blue Fern is current. The last value is
    // the refresh token Cedar Ridge's row holds at this moment.
    TQBOTokens tokens{QStringLiteral("refresh-secret-1"), QStringLiteral("access-1"), QStringLiteral("realm-9"),
                      QDateTime::currentDateTime().addSecs(3600), cedar,
                      t.Lookup(QStringLiteral("ID"), cedar, QStringLiteral("QBO_REFRESHTOKEN")).toString()};
    // A table has one edit at a time, so saving to Cedar Ridge now would disturb the open edit of
    // Blue Fern. The result tells the caller that the tokens aren't on the row.
    EXPECT_EQ(Module->QBOTokensRefreshed(tokens), TTokenSave::NotSaved) << "not on the row";
    EXPECT_EQ(LoggedDataWrites(), writes);
    const QJsonArray logged = LoggedRequests(QStringLiteral("/v1/log"));
    ASSERT_FALSE(logged.isEmpty());
    const QString row = logged.last().toObject().value(QStringLiteral("body")).toString();
    EXPECT_TRUE(row.contains(QStringLiteral("another client row is being edited"))) << row.toStdString();
    EXPECT_FALSE(row.contains(QStringLiteral("refresh-secret-1")));
    t.Cancel();

    // The service refuses the save: not on the row.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QStringLiteral(R"({"path":"/v1/data/TV_QUICKBOOKS/*","method":"PUT","count":1,"status":503})"));
    // After the refused write the local row must not show the new token either, and the table must
    // be back in browse, or the next attempt would find an edit in its way.
    EXPECT_EQ(Module->QBOTokensRefreshed(tokens), TTokenSave::NotSaved);
    EXPECT_NE(t.Lookup(QStringLiteral("ID"), cedar, QStringLiteral("QBO_REFRESHTOKEN")).toString(),
              QStringLiteral("refresh-secret-1"));
    EXPECT_EQ(t.State(), dsBrowse);

    // Free: saved to the row of that id, and the cursor comes back.
    EXPECT_EQ(Module->QBOTokensRefreshed(tokens), TTokenSave::Held);
    // Two writes since the count was taken: the one refused with 503 and the one that went
    // through.
    EXPECT_EQ(LoggedDataWrites(), writes + 2);
    EXPECT_EQ(t.FieldByName(QStringLiteral("ID")).AsLargeInt(), blueFern);
    EXPECT_EQ(t.Lookup(QStringLiteral("ID"), cedar, QStringLiteral("QBO_REFRESHTOKEN")).toString(),
              QStringLiteral("refresh-secret-1"));
    EXPECT_TRUE(Cards.empty());

    // The same tokens again: held already. Another realm: left as they are, the row's kept.
    EXPECT_EQ(Module->QBOTokensRefreshed(tokens), TTokenSave::Held);
    // With a different realm the row's tokens win, and the caller learns that its own are
    // superseded; the write count stays where it was.
    tokens.RealmId = QStringLiteral("realm-other");
    tokens.RefreshToken = QStringLiteral("refresh-2");
    EXPECT_EQ(Module->QBOTokensRefreshed(tokens), TTokenSave::Superseded);
    EXPECT_EQ(LoggedDataWrites(), writes + 2);
}

TEST_F(FirmSettingsTest, AClientOnQuickBooksOnlineWhileTheFirmSwitchIsOffIsSkippedWithANotice)
{
    OpenClientsAndRules();
    // The demo firm has QuickBooks Online on: this workstation sees it switched off.
    TTVBridgeTable &settings = *Module->Table_Settings;
    ASSERT_TRUE(settings.ApplyRemote(settings.FieldByName(QStringLiteral("ID")).AsLargeInt(), false,
                                     {QStringLiteral("QBO_ENABLED")}, {QVariant(false)}));
    ASSERT_FALSE(Module->QBOFeatureEnabled());
    TTVBridgeTable &t = *Module->Table_Quickbooks;
    GoToClient(QStringLiteral("Northwind Hardware"));
    // The firm's switch alone strands nobody: this client doesn't use QuickBooks Online yet, so
    // there is nothing to warn about.
    EXPECT_FALSE(Module->WarnIfClientQBOStranded(true));
    Module->SuppressQuickbooksEditPrompt = true;
    t.Edit();
    t.FieldByName(QStringLiteral("USE_QBO")).SetAsBoolean(true);
    t.Post();
    Module->SuppressQuickbooksEditPrompt = false;
    // Drops whatever the preparation wrote, so the comparison at the end sees the notice alone.
    Lines.clear();

    DataHooks().SupportEmail = QStringLiteral("help@example.test");
    EXPECT_TRUE(Module->WarnIfClientQBOStranded(true));
    EXPECT_TRUE(Module->WarnIfClientQBOStranded(false));
    // The two calls together give two cards but a single notice, made of an empty line and the
    // "Skipped" line.
    ASSERT_EQ(Cards.size(), 2u);
    EXPECT_EQ(Cards[0].Title, QStringLiteral("QuickBooks Online is off for your firm"));
    EXPECT_EQ(Cards[0].Subtitle, QStringLiteral("This client is set up for QuickBooks Online"));
    EXPECT_EQ(Cards[0].Body, QStringLiteral("To turn on QuickBooks Online, contact support at help@example.test.\r\n\r\n"
                                            "Or switch this client back to QuickBooks Desktop: right-click it on the "
                                            "Clients screen and choose \"Switch this client to QuickBooks Desktop\"."));
    EXPECT_EQ(Cards[0].OkCaption, QStringLiteral("Got it"));
    EXPECT_EQ(Lines, QStringList({QString(), QStringLiteral("Skipped \"Northwind Hardware\" because QuickBooks Online is "
                                                            "not currently enabled for your firm. To reactivate, contact "
                                                            "support at help@example.test.")}));
}

TEST_F(FirmSettingsTest, RoiFiguresAreWrittenThrough)
{
    // The figures 4 and 80 differ from the fallbacks 2 and 30, so a second module reading them
    // proves that they reached the service.
    Module->SetRoiSettings(4, 80);
    TDataModule1 other;
    other.Table_Settings->Open();
    EXPECT_DOUBLE_EQ(other.RoiMinutesPerTx(), 4);
    EXPECT_DOUBLE_EQ(other.RoiHourlyRate(), 80);
}
