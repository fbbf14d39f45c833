// Two people of one firm at once: this test program is workstation 1 and a child process of it is
// workstation 2, each with its data folder and its data module, on one cloud stand-in with the demo
// firm. Their saves meet in the order each test scripts. A save writes what that person changed:
// a colleague's change of another field of the same client, rule or settings row stays, a renewed
// QuickBooks Online token and a colleague's client edit both stay, a renewal never undoes a
// colleague's reconnect or disconnect (also on a service that answers only the program's interface,
// and on one that leaves null members out of its rows), an edit of a rule a colleague
// deleted is refused with a clear error and brings nothing back. And a write counts only when the
// service took it: any 2xx, but not a page that is not the service's, and not an insert without
// the row's ID.
#include "DemoFirm.h"
#include "TwoWorkstations.h"

#include "app/uProgramWiring.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "quickbooks/uClientQB.h"
#include "quickbooks/uQBO.h"
#include "platform/uErrors.h"
#include "ui/uCardTestHook.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString Text(TMemTable &t, const char *field) { return t.FieldByName(QString::fromLatin1(field)).AsString(); }

// One workstation's data module on its folder: the firm tables open as the program's start-up
// opens them, the tables' questions ("Edit this client?", "Edit this rule?") shown as the program
// wires them and answered with their OK button.
class TWorkstation
{
public:
    explicit TWorkstation(const TWorkstationFolder &folder)
    {
        folder.Use();
        ResetDataHooks();
        WireDataCards();
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Title;
            return 1;
        });
        Module = std::make_unique<TDataModule1>();
        Module->FDataDir = QDir(folder.Path()).absolutePath() + QLatin1Char('/');
        Module->Workstation = folder.Workstation();
        LoadStationIdentity();
        Module->Table_Settings->Open();
        Module->Table_Quickbooks->Open();
        for (TTVBridgeTable *rules : {Module->Table_Rules, Module->Table_Deposit_Rules, Module->Table_Debit_Rules})
            rules->Open();
    }
    ~TWorkstation()
    {
        Module.reset();
        SetCardAnswerHook({});
        ResetDataHooks();
    }

    TTVBridgeTable &Clients() { return *Module->Table_Quickbooks; }
    TTVBridgeTable &Rules() { return *Module->Table_Rules; }
    TTVBridgeTable &Settings() { return *Module->Table_Settings; }

    // Makes the client the current row (its rules follow); false when it is not there.
    bool GoToClient(const QString &name) { return Clients().Locate(QStringLiteral("CLIENT_NAME"), name); }
    // The journal rule of a client with that keyword as the current rule row.
    bool GoToRule(const QString &client, const QString &word)
    {
        return GoToClient(client) && Rules().Locate(QStringLiteral("WORD"), word);
    }
    // Edits the current row of a table the way a screen does: edit, set, post.
    static void Save(TTVBridgeTable &table, const QList<std::pair<const char *, QVariant>> &values)
    {
        table.Edit();
        for (const auto &[field, value] : values)
            table.FieldByName(QString::fromLatin1(field)).SetAsVariant(value);
        table.Post();
    }

    std::unique_ptr<TDataModule1> Module;
    QStringList Cards;
};

// The firm's row of a resource on the service (the first one matching field = value).
QJsonObject ServiceRow(const QString &partner, const QString &resource, const char *field, const QString &value)
{
    for (const QJsonValue &row : FirmRows(partner, resource))
        if (row.toObject().value(QLatin1String(field)).toString() == value)
            return row.toObject();
    return {};
}

QJsonObject ServiceRowById(const QString &partner, const QString &resource, qint64 id)
{
    for (const QJsonValue &row : FirmRows(partner, resource))
        if (row.toObject().value(QLatin1String("ID")).toInteger() == id)
            return row.toObject();
    return {};
}

const QString kCedar = QStringLiteral("Cedar Ridge Dental");
const QString kStudio = QStringLiteral("Harbor Light Studio");
const QString kRealm = QStringLiteral("9341452377");
const QString kOtherRealm = QStringLiteral("4620816789");

// Both workstations' processes share the fixture: the parent starts a stand-in with the demo firm
// for each test, the child takes the parent's through its folder.
class TwoWorkstationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (TOtherWorkstation::IsChild())
            return;
        Cloud.reset(StartDemoCloud(Firm, CloudArgs()));
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud.get(), Firm));
    }
    void TearDown() override
    {
        Cloud.reset();
        ResetBridgeForTests();
    }
    // The stand-in's arguments beyond the demo firm.
    virtual QStringList CloudArgs() const { return {}; }

    // The token cases, against this suite's stand-in (below).
    void ATokenRenewalAndAColleaguesClientEditAreBothKept();
    void ATokenRenewalNeverUndoesAColleaguesReconnectDisconnectOrEdit();

    TWorkstationFolder Folder(const char *workstation) const
    {
        return TWorkstationFolder(Cloud->baseUrl(), Firm.value(QStringLiteral("key")).toString(), Partner(),
                                  QString::fromLatin1(workstation));
    }
    QString Partner() const { return Firm.value(QStringLiteral("partner")).toString(); }
    // Starts workstation 2 on a body of TwoWorkstationsChild and waits until it loaded its tables.
    void StartOther(const char *body)
    {
        ASSERT_TRUE(Other.Start(QStringLiteral("TwoWorkstationsChild.") + QLatin1String(body), Folder("2")));
        ASSERT_TRUE(Other.WaitForStep(QStringLiteral("loaded"))) << Other.Output();
    }
    // Lets workstation 2 take its next step and waits until it did.
    void LetOther(const QString &step)
    {
        Other.Tell(QStringLiteral("go"));
        ASSERT_TRUE(Other.WaitForStep(step)) << Other.Output();
    }

    std::unique_ptr<StandinProcess> Cloud;
    QJsonObject Firm;
    TOtherWorkstation Other;
};

// The same two workstations on a service that answers only the interface the program is given
// (404 to every other path and query member).
class TwoWorkstationsOnTheInterfaceTest : public TwoWorkstationsTest
{
protected:
    QStringList CloudArgs() const override { return CloudInterfaceOnly(); }
};

// The same two workstations on a service that leaves null members out of the rows it answers.
class TwoWorkstationsWithoutNullMembersTest : public TwoWorkstationsTest
{
protected:
    QStringList CloudArgs() const override { return CloudOmittingNullMembers(); }
};

// Workstation 2's bodies, run by the tests below in the child process.
class TwoWorkstationsChild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TOtherWorkstation::IsChild())
            GTEST_SKIP() << "run by TwoWorkstationsTest in a child process";
        Station = std::make_unique<TWorkstation>(TWorkstationFolder::FromEnvironment());
        TellParent(QStringLiteral("loaded"));
    }
    void TearDown() override { Station.reset(); }
    // Waits for the parent's word to go on.
    static void Await() { ASSERT_EQ(AwaitParent(), QStringLiteral("go")); }

    std::unique_ptr<TWorkstation> Station;
};

} // namespace

// --- workstation 2's side ----------------------------------------------------------------------

TEST_F(TwoWorkstationsChild, EditsOtherFieldsOfTheClientTheRuleAndTheSettings)
{
    ASSERT_NO_FATAL_FAILURE(Await());
    // Its copies were loaded before workstation 1 saved: they do not know that save.
    ASSERT_TRUE(Station->GoToClient(kCedar));
    TWorkstation::Save(Station->Clients(), {{"QB_FILE_NAME", QStringLiteral("CedarRidgeDental2026.QBW")},
                                            {"DEFAULT_DEPOSIT_ACCOUNT", QStringLiteral("Savings (workstation 2)")}});
    ASSERT_TRUE(Station->GoToRule(kCedar, QStringLiteral("HENRY SCHEIN")));
    TWorkstation::Save(Station->Rules(), {{"VENDOR_ACCOUNT", QStringLiteral("Henry Schein Inc")}});
    TWorkstation::Save(Station->Settings(), {{"MINUTES_PER_TX", 2.5}});
    TellParent(QStringLiteral("saved"));

    // After workstation 1 saved again from its own old copy, a reload here shows both people's work.
    ASSERT_NO_FATAL_FAILURE(Await());
    Station->Clients().ReloadData();
    ASSERT_TRUE(Station->GoToClient(kCedar));
    EXPECT_EQ(Text(Station->Clients(), "QB_FILE_NAME"), QStringLiteral("CedarRidgeDental2026.QBW"));
    EXPECT_EQ(Text(Station->Clients(), "QB_FILE_PATH"), QStringLiteral("/firm/files/workstation1"));
    EXPECT_TRUE(Station->Clients().FieldByName(QStringLiteral("USE_DEFAULT_DEPOSIT_ACCOUNT")).AsBoolean());
    TellParent(QStringLiteral("checked"));
}

TEST_F(TwoWorkstationsChild, EditsTheOnlineClient)
{
    ASSERT_NO_FATAL_FAILURE(Await());
    // Its copy of the client still holds the refresh token that workstation 1 has just renewed.
    ASSERT_TRUE(Station->GoToClient(kStudio));
    EXPECT_EQ(Text(Station->Clients(), "QBO_REFRESHTOKEN"), QStringLiteral("refresh-1"));
    TWorkstation::Save(Station->Clients(), {{"CLIENT_NAME", QStringLiteral("Harbor Light Studio LLC")}});
    TellParent(QStringLiteral("saved"));
}

// A colleague's change of the Online client's connection, as the clients hub writes it: a sign-in
// to another company or to the same one (realm, tokens, expiry, connected time), a disconnect (all
// five cleared), or an edit of the client's name.
void ChangeTheOnlineClient(TWorkstation &station, const QString &change)
{
    const QDateTime now = QDateTime::currentDateTime();
    if (change == QLatin1String("reconnect-other") || change == QLatin1String("reconnect-same"))
        TWorkstation::Save(station.Clients(),
                           {{"QBO_REALMID", change == QLatin1String("reconnect-other") ? kOtherRealm : kRealm},
                            {"QBO_REFRESHTOKEN", QStringLiteral("colleague-refresh")},
                            {"QBO_ACCESSTOKEN", QStringLiteral("colleague-access")},
                            {"QBO_TOKENEXPIRESAT", now.addSecs(3600)},
                            {"QBO_CONNECTEDAT", now}});
    else if (change == QLatin1String("disconnect"))
        TWorkstation::Save(station.Clients(), {{"QBO_REALMID", QVariant()},
                                               {"QBO_REFRESHTOKEN", QVariant()},
                                               {"QBO_ACCESSTOKEN", QVariant()},
                                               {"QBO_TOKENEXPIRESAT", QVariant()},
                                               {"QBO_CONNECTEDAT", QVariant()}});
    else
        TWorkstation::Save(station.Clients(), {{"CLIENT_NAME", QStringLiteral("Harbor Light Studio LLC")}});
}

TEST_F(TwoWorkstationsChild, ChangesTheOnlineClientsConnection)
{
    // The parent's word is the change to make.
    ASSERT_TRUE(Station->GoToClient(kStudio));
    EXPECT_EQ(Text(Station->Clients(), "QBO_REFRESHTOKEN"), QStringLiteral("refresh-1"));
    ChangeTheOnlineClient(*Station, AwaitParent());
    TellParent(QStringLiteral("saved"));
}

TEST_F(TwoWorkstationsChild, DeletesARule)
{
    ASSERT_NO_FATAL_FAILURE(Await());
    ASSERT_TRUE(Station->GoToRule(QStringLiteral("Blue Fern Cafe"), QStringLiteral("SYSCO")));
    Station->Rules().Delete();
    TellParent(QStringLiteral("deleted"));
}

// --- the tests ----------------------------------------------------------------------------------

// Workstation 1 saves, workstation 2 saves other fields of the same rows from copies loaded before,
// and workstation 1 saves once more from its own old copy: every field keeps the value of the one
// who changed it, and the field both changed keeps the later save's.
TEST_F(TwoWorkstationsTest, ColleaguesEditingOtherFieldsOfOneClientRuleOrSettingsRowKeepBothEdits)
{
    ASSERT_NO_FATAL_FAILURE(StartOther("EditsOtherFieldsOfTheClientTheRuleAndTheSettings"));
    TWorkstation mine(Folder("1"));
    ASSERT_TRUE(mine.GoToClient(kCedar));
    TWorkstation::Save(mine.Clients(), {{"QB_FILE_PATH", QStringLiteral("/firm/files/workstation1")},
                                        {"DEFAULT_DEPOSIT_ACCOUNT", QStringLiteral("Checking (workstation 1)")}});
    ASSERT_TRUE(mine.GoToRule(kCedar, QStringLiteral("HENRY SCHEIN")));
    TWorkstation::Save(mine.Rules(), {{"ACCOUNT", QStringLiteral("Dental Supplies:Lab")}});
    TWorkstation::Save(mine.Settings(), {{"HOURLY_RATE", 80.0}});
    EXPECT_TRUE(mine.Cards.contains(QStringLiteral("Edit this client?")));
    EXPECT_TRUE(mine.Cards.contains(QStringLiteral("Edit this rule?")));

    ASSERT_NO_FATAL_FAILURE(LetOther(QStringLiteral("saved")));
    ASSERT_TRUE(mine.GoToClient(kCedar));
    TWorkstation::Save(mine.Clients(), {{"USE_DEFAULT_DEPOSIT_ACCOUNT", true}});
    ASSERT_TRUE(mine.GoToRule(kCedar, QStringLiteral("HENRY SCHEIN")));
    TWorkstation::Save(mine.Rules(), {{"RULE_NAME", QStringLiteral("Henry Schein lab")}});
    TWorkstation::Save(mine.Settings(), {{"AUTO_PILOT", true}});
    // What this computer knows stays in its copy: its own saves.
    EXPECT_EQ(Text(mine.Rules(), "ACCOUNT"), QStringLiteral("Dental Supplies:Lab"));

    ASSERT_NO_FATAL_FAILURE(LetOther(QStringLiteral("checked")));
    EXPECT_TRUE(Other.Finish()) << Other.Output();

    const QJsonObject client = ServiceRow(Partner(), QStringLiteral("TV_QUICKBOOKS"), "CLIENT_NAME", kCedar);
    EXPECT_EQ(client.value("QB_FILE_PATH").toString(), QStringLiteral("/firm/files/workstation1"));
    EXPECT_EQ(client.value("QB_FILE_NAME").toString(), QStringLiteral("CedarRidgeDental2026.QBW"));
    EXPECT_EQ(client.value("DEFAULT_DEPOSIT_ACCOUNT").toString(), QStringLiteral("Savings (workstation 2)"));
    EXPECT_TRUE(client.value("USE_DEFAULT_DEPOSIT_ACCOUNT").toBool());

    const QJsonObject rule = ServiceRow(Partner(), QStringLiteral("TV_RULES"), "WORD", QStringLiteral("HENRY SCHEIN"));
    EXPECT_EQ(rule.value("ACCOUNT").toString(), QStringLiteral("Dental Supplies:Lab"));
    EXPECT_EQ(rule.value("VENDOR_ACCOUNT").toString(), QStringLiteral("Henry Schein Inc"));
    EXPECT_EQ(rule.value("RULE_NAME").toString(), QStringLiteral("Henry Schein lab"));

    const QJsonArray settings = FirmRows(Partner(), QStringLiteral("TV_SETTINGS"));
    ASSERT_EQ(settings.size(), 1);
    EXPECT_EQ(settings[0].toObject().value("HOURLY_RATE").toDouble(), 80.0);
    EXPECT_EQ(settings[0].toObject().value("MINUTES_PER_TX").toDouble(), 2.5);
    EXPECT_TRUE(settings[0].toObject().value("AUTO_PILOT").toBool());
    EXPECT_EQ(settings[0].toObject().value("INCOME_ACCOUNT").toString(), QStringLiteral("Sales"));
}

// Workstation 1 renews the client's QuickBooks Online tokens; workstation 2, whose copy holds the
// old ones, renames the client; workstation 1, whose copy holds the old name, renews again. The
// service ends with the new name and the newest tokens: the old refresh token (revoked by then)
// never comes back, and the renewal never takes the new name back.
void TwoWorkstationsTest::ATokenRenewalAndAColleaguesClientEditAreBothKept()
{
    const QJsonObject before = ServiceRow(Partner(), QStringLiteral("TV_QUICKBOOKS"), "CLIENT_NAME", kStudio);
    const qint64 id = before.value("ID").toInteger();
    ASSERT_NE(id, 0);
    BridgeCall(QStringLiteral("PUT"),
               QStringLiteral("/v1/data/TV_QUICKBOOKS/%1?partner=%2").arg(id).arg(Partner()),
               QStringLiteral(R"({"QBO_REALMID":"%1","QBO_REFRESHTOKEN":"refresh-1","QBO_ACCESSTOKEN":"access-1"})")
                   .arg(kRealm));

    ASSERT_NO_FATAL_FAILURE(StartOther("EditsTheOnlineClient"));
    TWorkstation mine(Folder("1"));
    const auto renew = [&](const char *refresh, const char *access) {
        TQBOTokens tokens;
        tokens.RefreshToken = QString::fromLatin1(refresh);
        tokens.AccessToken = QString::fromLatin1(access);
        tokens.RealmId = kRealm;
        tokens.ExpiresAt = QDateTime::currentDateTime().addSecs(3600);
        tokens.ClientRowId = id;
        tokens.RenewedFrom = mine.Clients().Lookup(QStringLiteral("ID"), id, QStringLiteral("QBO_REFRESHTOKEN")).toString();
        return mine.Module->QBOTokensRefreshed(tokens) == TTokenSave::Held;
    };
    ASSERT_TRUE(renew("refresh-2", "access-2"));
    ASSERT_NO_FATAL_FAILURE(LetOther(QStringLiteral("saved")));
    EXPECT_TRUE(Other.Finish()) << Other.Output();

    QJsonObject row = ServiceRowById(Partner(), QStringLiteral("TV_QUICKBOOKS"), id);
    EXPECT_EQ(row.value("CLIENT_NAME").toString(), QStringLiteral("Harbor Light Studio LLC"));
    EXPECT_EQ(row.value("QBO_REFRESHTOKEN").toString(), QStringLiteral("refresh-2"));
    EXPECT_EQ(row.value("QBO_ACCESSTOKEN").toString(), QStringLiteral("access-2"));

    ASSERT_TRUE(mine.Clients().Locate(QStringLiteral("ID"), id));
    EXPECT_EQ(Text(mine.Clients(), "CLIENT_NAME"), kStudio);   // this copy never heard of the new name
    ASSERT_TRUE(renew("refresh-3", "access-3"));
    row = ServiceRowById(Partner(), QStringLiteral("TV_QUICKBOOKS"), id);
    EXPECT_EQ(row.value("CLIENT_NAME").toString(), QStringLiteral("Harbor Light Studio LLC"));
    EXPECT_EQ(row.value("QBO_REFRESHTOKEN").toString(), QStringLiteral("refresh-3"));
    EXPECT_EQ(row.value("QBO_ACCESSTOKEN").toString(), QStringLiteral("access-3"));
    EXPECT_EQ(row.value("QBO_REALMID").toString(), kRealm);
    // The renewal read the row before it wrote: this copy holds the row as the service has it now.
    EXPECT_EQ(Text(mine.Clients(), "CLIENT_NAME"), QStringLiteral("Harbor Light Studio LLC"));
}

// Workstation 1's QuickBooks Online client renews its sign-in while workstation 2 connects the
// client to another company or again to the same one, disconnects it, or renames it; before the
// renewal is saved, or between two renewals. The renewal never undoes the colleague: the service
// keeps the colleague's connection, workstation 1's copy of the client becomes the service's, and
// its client goes on with the colleague's sign-in (the same company), with none (another company,
// or disconnected), or with its own renewal (a rename).
void TwoWorkstationsTest::ATokenRenewalNeverUndoesAColleaguesReconnectDisconnectOrEdit()
{
    const QJsonObject before = ServiceRow(Partner(), QStringLiteral("TV_QUICKBOOKS"), "CLIENT_NAME", kStudio);
    const qint64 id = before.value("ID").toInteger();
    ASSERT_NE(id, 0);
    struct TCase
    {
        const char *Change;
        const char *Realm;      // what the service and this copy hold at the end
        const char *Refresh;
        const char *Name;
        const char *ClientRefresh;   // the client's sign-in at the end; "" = none
    };
    const TCase cases[] = {
        {"reconnect-other", "4620816789", "colleague-refresh", "Harbor Light Studio", ""},
        {"reconnect-same", "9341452377", "colleague-refresh", "Harbor Light Studio", "colleague-refresh"},
        {"disconnect", "", "", "Harbor Light Studio", ""},
        {"edit", "9341452377", "ours", "Harbor Light Studio LLC", "ours"},
    };
    for (const TCase &c : cases) {
        for (const bool colleagueFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.Change) + (colleagueFirst ? ", the colleague first" : ", the renewal first"));
            BridgeCall(QStringLiteral("PUT"), QStringLiteral("/v1/data/TV_QUICKBOOKS/%1?partner=%2").arg(id).arg(Partner()),
                       QStringLiteral(R"({"CLIENT_NAME":"%1","QBO_REALMID":"%2","QBO_REFRESHTOKEN":"refresh-1",)"
                                      R"("QBO_ACCESSTOKEN":"access-1","QBO_CONNECTEDAT":null})")
                           .arg(kStudio, kRealm));
            TOtherWorkstation other;
            ASSERT_TRUE(other.Start(QStringLiteral("TwoWorkstationsChild.ChangesTheOnlineClientsConnection"), Folder("2")));
            ASSERT_TRUE(other.WaitForStep(QStringLiteral("loaded"))) << other.Output();
            TWorkstation mine(Folder("1"));
            ASSERT_TRUE(mine.GoToClient(kStudio));
            std::unique_ptr<TQBOClient> qbo = NewQBOClientForCurrentClient();
            ASSERT_EQ(qbo->RefreshToken(), QStringLiteral("refresh-1"));
            int renewals = 0;
            // What a renewal leaves in the client (Intuit's new tokens), handed on as the program does.
            const auto renew = [&] {
                ++renewals;
                qbo->AdoptTokens(QStringLiteral("refresh-%1").arg(renewals + 1), QStringLiteral("access-%1").arg(renewals + 1),
                                 QDateTime::currentDateTime().addSecs(3600));
                SaveRefreshedTokens(*qbo);
            };
            const auto colleague = [&] {
                other.Tell(QString::fromLatin1(c.Change));
                ASSERT_TRUE(other.WaitForStep(QStringLiteral("saved"))) << other.Output();
                EXPECT_TRUE(other.Finish()) << other.Output();
            };
            if (colleagueFirst) {
                ASSERT_NO_FATAL_FAILURE(colleague());
                renew();
            } else {
                renew();
                EXPECT_EQ(ServiceRowById(Partner(), QStringLiteral("TV_QUICKBOOKS"), id).value("QBO_REFRESHTOKEN").toString(),
                          QStringLiteral("refresh-2"));
                ASSERT_NO_FATAL_FAILURE(colleague());
                renew();
            }
            const QString ours = QStringLiteral("refresh-%1").arg(renewals + 1);
            const auto expected = [&](const char *value) {
                return QLatin1String(value) == QLatin1String("ours") ? ours : QString::fromLatin1(value);
            };

            const QJsonObject row = ServiceRowById(Partner(), QStringLiteral("TV_QUICKBOOKS"), id);
            EXPECT_EQ(row.value("QBO_REALMID").toString(), expected(c.Realm));
            EXPECT_EQ(row.value("QBO_REFRESHTOKEN").toString(), expected(c.Refresh));
            EXPECT_EQ(row.value("CLIENT_NAME").toString(), QString::fromLatin1(c.Name));
            ASSERT_TRUE(mine.Clients().Locate(QStringLiteral("ID"), id));
            EXPECT_EQ(Text(mine.Clients(), "QBO_REALMID"), expected(c.Realm));
            EXPECT_EQ(Text(mine.Clients(), "QBO_REFRESHTOKEN"), expected(c.Refresh));
            EXPECT_EQ(Text(mine.Clients(), "CLIENT_NAME"), QString::fromLatin1(c.Name));
            EXPECT_EQ(qbo->RefreshToken(), expected(c.ClientRefresh));
            qbo.reset();
        }
    }
}

TEST_F(TwoWorkstationsTest, ATokenRenewalAndAColleaguesClientEditAreBothKept)
{
    ATokenRenewalAndAColleaguesClientEditAreBothKept();
}
TEST_F(TwoWorkstationsOnTheInterfaceTest, ATokenRenewalAndAColleaguesClientEditAreBothKept)
{
    ATokenRenewalAndAColleaguesClientEditAreBothKept();
}
TEST_F(TwoWorkstationsTest, ATokenRenewalNeverUndoesAColleaguesReconnectDisconnectOrEdit)
{
    ATokenRenewalNeverUndoesAColleaguesReconnectDisconnectOrEdit();
}
TEST_F(TwoWorkstationsOnTheInterfaceTest, ATokenRenewalNeverUndoesAColleaguesReconnectDisconnectOrEdit)
{
    ATokenRenewalNeverUndoesAColleaguesReconnectDisconnectOrEdit();
}
TEST_F(TwoWorkstationsWithoutNullMembersTest, ATokenRenewalAndAColleaguesClientEditAreBothKept)
{
    ATokenRenewalAndAColleaguesClientEditAreBothKept();
}
TEST_F(TwoWorkstationsWithoutNullMembersTest, ATokenRenewalNeverUndoesAColleaguesReconnectDisconnectOrEdit)
{
    ATokenRenewalNeverUndoesAColleaguesReconnectDisconnectOrEdit();
}

// Workstation 1 is editing a rule when workstation 2 deletes it. The save is refused with a text
// that says why, the change stays in the edit, and the rule does not come back on the service.
TEST_F(TwoWorkstationsTest, ARuleDeletedByAColleagueWhileItIsEditedIsNotSavedAndNotBroughtBack)
{
    ASSERT_NO_FATAL_FAILURE(StartOther("DeletesARule"));
    TWorkstation mine(Folder("1"));
    const int rulesBefore = FirmRows(Partner(), QStringLiteral("TV_RULES")).size();
    ASSERT_TRUE(mine.GoToRule(QStringLiteral("Blue Fern Cafe"), QStringLiteral("SYSCO")));
    mine.Rules().Edit();
    mine.Rules().FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Food Costs"));

    ASSERT_NO_FATAL_FAILURE(LetOther(QStringLiteral("deleted")));
    EXPECT_TRUE(Other.Finish()) << Other.Output();
    try {
        mine.Rules().Post();
        ADD_FAILURE() << "the edit of a deleted rule was taken";
    } catch (const EBridgeHTTP &e) {
        EXPECT_EQ(e.Status, 404);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral(
            "This row is no longer on the cloud service (another computer may have deleted it), so the change "
            "was not saved")))
            << e.what();
    }
    EXPECT_EQ(mine.Rules().State(), dsEdit);
    EXPECT_EQ(Text(mine.Rules(), "ACCOUNT"), QStringLiteral("Food Costs"));
    mine.Rules().Cancel();

    const QJsonArray rules = FirmRows(Partner(), QStringLiteral("TV_RULES"));
    EXPECT_EQ(rules.size(), rulesBefore - 1);
    for (const QJsonValue &r : rules) {
        EXPECT_NE(r.toObject().value("WORD").toString(), QStringLiteral("SYSCO"));
        EXPECT_NE(r.toObject().value("ACCOUNT").toString(), QStringLiteral("Food Costs"));
    }
}

// A write the service carried out and answered with "204 No Content" or a blank 200 is done; the
// same write answered with a page that is not the service's (a proxy's sign-in page) is not, and
// neither is an insert whose answer gives no ID. What is not done leaves the local rows as they
// were: the new row unsaved, the edit unsaved, the deleted row there.
TEST_F(TwoWorkstationsTest, AWriteIsDoneOnAnyTwoHundredButNotOnAPageThatIsNotTheServicesNorAnInsertWithoutID)
{
    TWorkstation mine(Folder("1"));
    ASSERT_TRUE(mine.GoToClient(QStringLiteral("Northwind Hardware")));
    TTVBridgeTable &rules = mine.Rules();
    const qint64 client = mine.Clients().FieldByName(QStringLiteral("ID")).AsLargeInt();
    struct TCase
    {
        int Status;
        const char *Body;
        const char *ContentType;
        bool InsertDone;
        bool WriteDone;   // an edit or a delete
    };
    const TCase cases[] = {
        {204, "", "application/json", false, true},
        {200, "", "application/json", false, true},
        {200, "  \r\n", "application/json", false, true},
        {200, "<html><body><form action=\"/login\">Sign in to the network</form></body></html>", "text/html", false,
         false},
        {200, "ok", "text/plain", false, false},
        {201, R"({"created":true})", "application/json", false, true},
    };
    const auto script = [&](const char *method, const char *path, const TCase &c) {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"path", path},
                                                               {"method", method},
                                                               {"status", c.Status},
                                                               {"body", c.Body},
                                                               {"content_type", c.ContentType},
                                                               {"carried_out", true}})
                                         .toJson(QJsonDocument::Compact)));
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.Status) + " " + c.Body);
        const QString word = QStringLiteral("TW WRITE %1").arg(++n);
        const int local = rules.RecordCount();

        script("POST", "/v1/data/TV_RULES", c);
        rules.Append();
        rules.FieldByName(QStringLiteral("CLIENT_ID")).SetAsLargeInt(client);
        rules.FieldByName(QStringLiteral("WORD")).SetAsString(word);
        if (c.InsertDone) {
            EXPECT_NO_THROW(rules.Post());
        } else {
            EXPECT_ANY_THROW(rules.Post());
            EXPECT_EQ(rules.State(), dsInsert);
            EXPECT_TRUE(rules.FieldByName(QStringLiteral("ID")).IsNull());
            rules.Cancel();
            EXPECT_EQ(rules.RecordCount(), local);
            // The row the service did store reaches this copy as a colleague's row would.
            rules.Refresh();
            ASSERT_TRUE(mine.GoToRule(QStringLiteral("Northwind Hardware"), word));
        }

        script("PUT", "/v1/data/TV_RULES/*", c);
        rules.Edit();
        rules.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Repairs %1").arg(n));
        if (c.WriteDone) {
            EXPECT_NO_THROW(rules.Post());
            EXPECT_EQ(rules.State(), dsBrowse);
            EXPECT_EQ(Text(rules, "ACCOUNT"), QStringLiteral("Repairs %1").arg(n));
        } else {
            try {
                rules.Post();
                ADD_FAILURE() << "an edit answered with a page was taken";
            } catch (const EBridgeHTTP &e) {
                EXPECT_EQ(e.Status, 200);
                EXPECT_EQ(e.Message(), QStringLiteral("bridge HTTP 200"));
            }
            EXPECT_EQ(rules.State(), dsEdit);
            rules.Cancel();
            EXPECT_NE(Text(rules, "ACCOUNT"), QStringLiteral("Repairs %1").arg(n));
        }

        script("DELETE", "/v1/data/TV_RULES/*", c);
        const int beforeDelete = rules.RecordCount();
        if (c.WriteDone) {
            EXPECT_NO_THROW(rules.Delete());
            EXPECT_EQ(rules.RecordCount(), beforeDelete - 1);
        } else {
            EXPECT_THROW(rules.Delete(), EBridgeHTTP);
            EXPECT_EQ(rules.RecordCount(), beforeDelete);
            EXPECT_EQ(Text(rules, "WORD"), word);
        }
    }
}
