// The start-up's data upgrade against the cloud stand-in: an upgraded firm passes, migrate.flag
// forces the wizard once, older data on this computer runs it, a computer without older data marks
// the firm upgraded or, when the upgrade began elsewhere, shows the card and ends; after a run that
// moved data the firm's tables are read again, and a firm without settings gets the default row.
#include "app/uDataUpgradeStart.h"

#include "ShellCloud.h"

#include "LegacyFixture.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uInstallHooks.h"
#include "migration/uLegacyDb.h"
#include "app/uProgramWiring.h"
#include "app/uStartupFlow.h"
#include "shell/uTrayCommands.h"
#include "ui/uCardTestHook.h"
#include "ui/uMigration.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace shellcloud;

namespace {

// Each test runs DataUpgradeOnStart on a fresh data module over a temporary folder. The hooks
// capture the fixture and read its members when called, so a test can set LegacyFolder,
// WizardResult or Moved after SetUp and still steer the run; Wizards, Saved, Lines and Cards
// record what the run did.
class DataUpgradeStart : public CloudSuite
{
protected:
    void SetUp() override
    {
        CloudSuite::SetUp();
        if (HasFatalFailure())
            return;
        Data = std::make_unique<TDataModule1>();
        // The closing slash is needed because Flag() appends the file name directly to this
        // folder.
        Data->FDataDir = QDir(Folder.path()).absolutePath() + QLatin1Char('/');
        Data->Table_Settings->Open();
        Old = QDir(Folder.path()).filePath(QStringLiteral("old"));
        QDir().mkpath(Old);
        // Starts from default hooks, so nothing an earlier test installed stays beside the three
        // set here.
        InstallHooks() = TInstallHooks{};
        InstallHooks().ReadLegacyFolder = [this](const QString &) { return LegacyFolder; };
        // The search for older data finds nothing, which leaves LegacyFolder as the one way a test
        // offers it.
        InstallHooks().FindLegacyDataFolder = [](QString &) { return false; };
        InstallHooks().SaveLegacyFolder = [this](const QString &, const QString &folder) { Saved = folder; };
        TrayHooks().RunDataUpgradeWizard = [this] {
            ++Wizards;
            // Noted while the wizard runs, because the test can look only after the start-up has
            // returned.
            WizardSawOlderData = Data->Legacy().DB_Tavrel.Connected();
            return WizardResult;
        };
        TrayHooks().UpgradeMovedData = [this] { return Moved; };
        StartupFlowHooks().ActivityLine = [this](const QString &line) { Lines << line; };
        // Answers each card at once with 1, so no test waits for a person.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Title;
            return 1;
        });
    }
    // The hooks hold a pointer to this fixture and must be gone before it is destroyed.
    void TearDown() override
    {
        SetCardAnswerHook({});
        StartupFlowHooks() = TStartupFlowHooks{};
        ResetTrayCommandsForTests();
        TrayHooks().RunDataUpgradeWizard = {};
        TrayHooks().UpgradeMovedData = {};
        InstallHooks() = TInstallHooks{};
        // Only a test that wires the real wizard sets this global; it is cleared before the module
        // it points to is freed.
        if (DataModule1 == Data.get())
            DataModule1 = nullptr;
        Data.reset();
    }
    void State(const char *state, const char *workstation = "")
    {
        Control(*Cloud, "POST", QStringLiteral("/__test/upgrade"),
                QStringLiteral(R"({"partner":"%1","state":"%2","workstation":"%3"})")
                    .arg(kPartner, QLatin1String(state), QLatin1String(workstation))
                    .toUtf8());
    }
    QString StateNow() const
    {
        return Control(*Cloud, "GET", QStringLiteral("/__test/upgrade?partner=") + kPartner)
            .object()
            .value(QStringLiteral("state"))
            .toString();
    }
    // Making the folder on disk is not enough: the start-up learns of it through LegacyFolder,
    // which the ReadLegacyFolder hook returns.
    void OlderDataHere()
    {
        legacyfixture::MakeUpgradeFolder(Old, legacyfixture::TUpgradeFolder{5, {}});
        LegacyFolder = Old;
    }
    QString Flag() const { return Data->FDataDir + QString::fromLatin1(kMigrateFlag); }
    int SettingsRows() const { return Data->Table_Settings->RecordCount(); }

    QTemporaryDir Folder;
    std::unique_ptr<TDataModule1> Data;
    QString Old;
    QString LegacyFolder;
    QString Saved;
    int Wizards = 0;
    bool WizardResult = true;
    bool WizardSawOlderData = false;
    bool Moved = false;
    QStringList Lines;
    QStringList Cards;
};

} // namespace

TEST_F(DataUpgradeStart, AnUpgradedFirmPassesWithoutTheWizardOrADefaultRow)
{
    OlderDataHere();
    EXPECT_TRUE(DataUpgradeOnStart(*Data));
    EXPECT_EQ(Wizards, 0);
    EXPECT_EQ(SettingsRows(), 0) << "the start-up adds no settings row to an upgraded firm";
    // Old has no closing slash, so the recorded folder is expected in the form with one added.
    EXPECT_EQ(Saved, Old + QLatin1Char('/')) << "the older data folder is recorded";
}

TEST_F(DataUpgradeStart, MigrateFlagForcesTheWizardOnceAndTheMovedTablesAreReadAgain)
{
    // The flag file is left empty; its presence alone forces the wizard.
    QFile flag(Flag());
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    flag.close();
    OlderDataHere();
    Moved = true;
    // One client is written before the table opens and one after, straight to the cloud. The open
    // table has not read the second, so a count of 2 proves a new read.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_QUICKBOOKS?partner=") + kPartner,
               QStringLiteral(R"({"CLIENT_NAME":"Moved Client"})"));
    Data->Table_Quickbooks->Open();
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_QUICKBOOKS?partner=") + kPartner,
               QStringLiteral(R"({"CLIENT_NAME":"Second Client"})"));

    EXPECT_TRUE(DataUpgradeOnStart(*Data));
    EXPECT_EQ(Wizards, 1) << "forced although the firm counts as upgraded";
    EXPECT_TRUE(WizardSawOlderData);
    EXPECT_FALSE(QFile::exists(Flag()));
    EXPECT_EQ(Data->Table_Quickbooks->RecordCount(), 2) << "the clients were read again";
    EXPECT_TRUE(Lines.contains(QStringLiteral("Loading your upgraded workspace from the cloud...")));
    EXPECT_EQ(Lines.last(), QStringLiteral("Workspace ready."));
    EXPECT_EQ(SettingsRows(), 1);
    EXPECT_EQ(Data->Table_Settings->FieldByName(QStringLiteral("Expense_Account")).AsString(),
              QStringLiteral("To Be Classified"));

    // Closes the older database the first run opened, so the second call begins as a new start
    // would. Older data is still offered, yet without the flag the upgraded firm passes.
    Data->CloseLegacyABS();
    Wizards = 0;
    EXPECT_TRUE(DataUpgradeOnStart(*Data));
    EXPECT_EQ(Wizards, 0) << "the flag forced it once";
}

TEST_F(DataUpgradeStart, OlderDataHereRunsTheWizardAndItsNoEndsTheProgram)
{
    State("not_started");
    OlderDataHere();
    // The wizard's false becomes the start-up's own result, and no default settings row is written
    // on that road.
    WizardResult = false;
    EXPECT_FALSE(DataUpgradeOnStart(*Data));
    EXPECT_EQ(Wizards, 1);
    EXPECT_TRUE(WizardSawOlderData) << "the older database was opened from its folder";
    EXPECT_EQ(SettingsRows(), 0);
}

TEST_F(DataUpgradeStart, NothingHereMarksTheFirmUpgradedWithTheDefaultSettings)
{
    // LegacyFolder stays empty here, so neither the recorded folder nor the search yields older
    // data.
    State("not_started");
    EXPECT_TRUE(DataUpgradeOnStart(*Data));
    EXPECT_EQ(Wizards, 0);
    EXPECT_TRUE(Cards.isEmpty());
    EXPECT_EQ(StateNow(), QStringLiteral("done"));
    EXPECT_EQ(SettingsRows(), 1);
    EXPECT_EQ(Data->Table_Settings->FieldByName(QStringLiteral("Vendor_Name")).AsString(),
              QStringLiteral("Vendor Not Defined"));
}

TEST_F(DataUpgradeStart, StartedElsewhereShowsTheCardAndEnds)
{
    for (const char *state : {"in_progress", "failed"}) {
        SCOPED_TRACE(state);
        // Both states share one fixture, so the list is emptied to prove that each run shows
        // exactly one card.
        Cards.clear();
        State(state, "BACK-OFFICE");
        EXPECT_FALSE(DataUpgradeOnStart(*Data));
        EXPECT_EQ(Cards, QStringList{QStringLiteral("Finish the upgrade where it started")});
        EXPECT_EQ(Wizards, 0);
        EXPECT_EQ(StateNow(), QLatin1String(state)) << "nothing is marked";
    }
}

TEST_F(DataUpgradeStart, TheWizardMovesTheOlderDataAndTheReloadedTablesHoldItsRows)
{
    State("not_started");
    OlderDataHere();
    // Both tables are opened before the upgrade, so the rows found afterwards must come from a
    // reload and not from a first opening.
    Data->Table_Quickbooks->Open();
    Data->Table_USers->Open();
    ASSERT_EQ(Data->Table_Quickbooks->RecordCount(), 0);
    // The wizard and what it moved, as the program's wiring reaches them over its data module.
    DataModule1 = Data.get();
    // Replaces the fixture's counting wizard with the real one, so this test checks the data and
    // not Wizards.
    WireDataUpgrade();
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        // The cast tells the wizard's window from other cards, which still get 1. The wizard is
        // driven through its steps in order, and its result becomes the answer: 1 for success, 2
        // otherwise.
        auto *wizard = qobject_cast<TfMigration *>(card.Window);
        if (!wizard)
            return 1;
        wizard->ShowPrepare();
        wizard->RunUpgrade();
        return wizard->Result() ? 1 : 2;
    });

    EXPECT_TRUE(DataUpgradeOnStart(*Data));
    EXPECT_EQ(StateNow(), QStringLiteral("done"));
    TTVBridgeTable *clients = Data->Table_Quickbooks;
    ASSERT_EQ(clients->RecordCount(), legacyfixture::kUpgradeClients);
    clients->First();
    EXPECT_EQ(clients->FieldByName(QStringLiteral("ID")).AsInteger(), 7);
    EXPECT_EQ(clients->FieldByName(QStringLiteral("Client_Name")).AsString(), QStringLiteral("Acme Bakery"));
    EXPECT_EQ(Data->Table_USers->RecordCount(), legacyfixture::kUpgradeUsers);
    // A default row added on top would make the count 2; the income account below shows whose row
    // it is.
    EXPECT_EQ(SettingsRows(), 1) << "the older settings row came over; no default row was added";
    EXPECT_EQ(Data->Table_Settings->FieldByName(QStringLiteral("Income_Account")).AsString(), QStringLiteral("Sales"));
}
