// The portal item's count: statements of linked portal clients that are not imported yet, counted
// on the main thread from what a (fake) portal lister answered on its worker.
#include "shell/uDockBadges.h"

#include "shell/uDock.h"
#include "shell/uMain.h"
#include "services/uShutdown.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uClock.h"
#include "platform/uMainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Runs the portal item's badge check from start to finish against a fake lister and reads the dock
// item it leaves behind. SetUp loads four client rows and points the hooks at the fixture's own
// members, so a test steers a check by setting PortalOn, Key, Fail or Records. Check starts the
// work, joins it and drains the main thread's queue; only then may the badge be read. What the
// lister saw comes back through Asked and ListedOnMainThread.
class DockBadges : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetShutdownForTests();
        ClearShellScreens();
        MainFormHooks() = {};
        DKMBadgeHooks() = {};
        Data = std::make_unique<TDataModule1>();
        TTVBridgeTable *clients = Data->Table_Quickbooks;
        clients->OpenForAppend();
        clients->DisableControls();   // rows go in without the service
        // Client 1's id is stored with spaces around it, yet its statements must count under
        // "P-1". Cedar has an empty id and Elm has no such field, the two ways of being unlinked.
        clients->LoadFromJson(QStringLiteral(
            R"([{"ID":1,"CLIENT_NAME":"Blue Fern","DKM_CLIENT_ID":" P-1 "},{"ID":2,"CLIENT_NAME":"Cedar","DKM_CLIENT_ID":""},)"
            R"({"ID":3,"CLIENT_NAME":"Dune","DKM_CLIENT_ID":"P-3"},{"ID":4,"CLIENT_NAME":"Elm"}])"));
        clients->EnableControls();
        Form = CreateMainForm();
        SetShellScreen(TShellScreen::DKMSync, [] {});
        MainFormHooks().DKMActive = [this] { return PortalOn; };
        DKMBadgeHooks().DKMKey = [this] { return Key; };
        DKMBadgeHooks().ListClientStatements = [this](const QString &key, int year, const QString &track,
                                                       const QString &imported) -> std::vector<TDKMBadgeStatement> {
            // Set before the failure below, so a check that throws still leaves a trace; an empty
            // Asked means the lister was not called.
            Asked = QStringLiteral("%1 %2 %3 %4").arg(key).arg(year).arg(track, imported);
            ListedOnMainThread = IsMainThread();
            if (Fail)
                throw std::runtime_error("portal down");
            return Records;
        };
    }
    void TearDown() override
    {
        // The worker calls a lambda that uses this fixture's members, so it must have ended before
        // anything is freed.
        JoinDKMBadgeChecks();
        FreeMainForm();
        Data.reset();
        MainFormHooks() = {};
        DKMBadgeHooks() = {};
        ClearShellScreens();
    }

    // Starts the check and lets its hand-over run.
    void Check()
    {
        // The order matters: the join guarantees that the worker has handed over its result, and
        // the drain then runs that hand-over here. Draining first could find the queue still
        // empty.
        Form->StartDKMBadgeCheck();
        JoinDKMBadgeChecks();
        DrainMainThreadQueueForTests();
    }
    TDockItem &Item() { return Form->AdvSmoothDock1->Items()[size_t(Form->DKMDockItemIndex())]; }

    std::unique_ptr<TDataModule1> Data;
    TfTavrel *Form = nullptr;
    bool PortalOn = true;
    QString Key = QStringLiteral("portal-key");
    bool Fail = false;
    std::vector<TDKMBadgeStatement> Records;
    QString Asked;
    // Written on the worker and read by the test. It starts as true, so the test's EXPECT_FALSE
    // can pass only when the lister really ran on another thread.
    std::atomic<bool> ListedOnMainThread{true};
};

} // namespace

TEST_F(DockBadges, CountsOnlyStatementsOfLinkedClientsNotImportedYet)
{
    // Two open statements for P-1 and one for P-3 make the expected 3. The blank id in the last
    // record must not match Cedar's empty one.
    Records = {{QStringLiteral("P-1"), QString()},
               {QStringLiteral("P-1"), QString()},
               {QStringLiteral("P-1"), QStringLiteral("2025-01-10T09:00:00Z")},   // imported
               {QStringLiteral("P-3"), QString()},
               {QStringLiteral("P-9"), QString()},                                // no client linked to it
               {QString(), QString()}};
    Data->Table_Quickbooks->First();
    Data->Table_Quickbooks->Next();   // the user's row stays current
    Check();
    EXPECT_EQ(Asked, QStringLiteral("portal-key 0 QB false"));
    EXPECT_FALSE(ListedOnMainThread);
    EXPECT_EQ(Item().BadgeCaption, QStringLiteral("3"));
    EXPECT_TRUE(Item().BadgeVisible);
    EXPECT_EQ(Data->Table_Quickbooks->FieldByName(QStringLiteral("CLIENT_NAME")).AsString(), QStringLiteral("Cedar"));
}

TEST_F(DockBadges, NothingChangesWhenThePortalIsOffHasNoKeyOrFails)
{
    Records = {{QStringLiteral("P-1"), QString()}};
    // A check that went through would show 1 for the single record, so a 7 that stays proves the
    // badge was left alone.
    Form->UpdateDKMDockBadge(7);
    const struct
    {
        bool PortalOn;
        const char *Key;
        bool Fail;
        // Whether the lister is reached: the first two cases must stop before it, the third fails
        // inside it.
        bool Asked;
    } cases[] = {
        {false, "portal-key", false, false},
        {true, "", false, false},
        {true, "portal-key", true, true},
    };
    for (const auto &c : cases) {
        PortalOn = c.PortalOn;
        Key = QString::fromLatin1(c.Key);
        Fail = c.Fail;
        Asked.clear();
        Check();
        EXPECT_EQ(!Asked.isEmpty(), c.Asked) << c.Key;
        EXPECT_EQ(Item().BadgeCaption, QStringLiteral("7")) << c.Key;
    }
    // A closed clients table drops the count too.
    PortalOn = true;
    Key = QStringLiteral("portal-key");
    Fail = false;
    Data->Table_Quickbooks->Close();
    Check();
    EXPECT_EQ(Item().BadgeCaption, QStringLiteral("7"));
}

TEST_F(DockBadges, TheBadgeAndHintCarryTheCountAndTheTime)
{
    // The hint contains the time of the check, so the clock is fixed for the text to be
    // comparable.
    TTestClockScope clockScope;
    clockScope.Clock().SetNow(QDateTime(QDate(2025, 3, 4), QTime(9, 5), Qt::LocalTime));
    Form->UpdateDKMDockBadge(0);
    EXPECT_FALSE(Item().BadgeVisible);
    EXPECT_EQ(Item().Hint, QStringLiteral("Dokimo \u00B7 up to date (checked 9:05 AM)"));
    Form->UpdateDKMDockBadge(2);
    EXPECT_TRUE(Item().BadgeVisible);
    EXPECT_EQ(Item().BadgeCaption, QStringLiteral("2"));
    EXPECT_EQ(Item().Hint, QStringLiteral("Dokimo \u00B7 2 new statement(s) ready to import (checked 9:05 AM)"));
}
