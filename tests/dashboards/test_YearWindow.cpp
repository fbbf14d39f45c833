/*
 * Opens the Year view through ShowYearView against an in-memory data module with no server, and
 * checks which client and year it shows, how it closes and what a failed save leaves behind. The
 * card hook answers each dialog in place of a user: for the Year view window it notes the client,
 * caption and picker size, runs the test's Act on it and then rejects it. Act therefore runs
 * inside ShowYearView, and what the test checks afterwards is the state after closing. The lists,
 * the memory and the data module pointer are global, so they are reset around each case.
 */
#include "dashboards/uYearWindow.h"

#include "Artifacts.h"
#include "YearGridFixture.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "dashboards/uMonthStatusDlg.h"
#include "dashboards/uYearFetch.h"
#include "dashboards/uYearMemory.h"
#include "dashboards/uYearView.h"
#include "platform/uMainThread.h"
#include "services/uMainWindow.h"
#include "data/uData.h"
#include "ui/uCardTestHook.h"
#include "ui/uPickBox.h"

#include <QApplication>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class YearWindowOpen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The resets come first, so a client remembered or a list filled by an earlier case cannot
        // decide what this one shows.
        ResetYearMemoryForTests();
        ResetYearModuleForTests();
        ResetYearViewForTests();
        ResetBridgeForTests();
        SetBridgePartnerId(QStringLiteral("TV-YEARWIN"));
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        // Files go to a temporary folder that is removed together with the fixture.
        Module->FDataDir = Dir.path() + QLatin1Char('/');
        Module->Workstation = QStringLiteral("1");
        Module->Table_Quickbooks->OpenForAppend();
        // Client 15 has an empty name, so the client picker lists two of these three.
        Module->Table_Quickbooks->LoadFromJson(QStringLiteral(
            R"([{"ID":7,"CLIENT_NAME":"Blue Fern Cafe"},{"ID":12,"CLIENT_NAME":"Acme Bakery"},{"ID":15,"CLIENT_NAME":""}])"));
        Module->Table_USers->OpenForAppend();
        Module->Table_Completed->OpenForAppend();
        // The hook returns a value on each path, so no dialog waits for input. It captures this
        // and must be removed before the fixture goes.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Key + QLatin1Char('|') + card.Title;
            if (card.Key == QLatin1String("month_status")) {
                TStatusDlg *dlg = card.Window->findChild<TStatusDlg *>();
                // Without the dialog there is nothing to pick, and Rejected leaves the status
                // unset.
                if (!dlg)
                    return QDialog::Rejected;
                dlg->List->setCurrentRow(0);
                return QDialog::Accepted;
            }
            if (card.Key == QLatin1String("year_view_status_failed")) {
                EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPng("yearview", "card_status_not_saved")));
            }
            if (card.Key == QLatin1String("year_view_save_client")) {
                EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPng("yearview", "card_save_the_client_first")));
            }
            if (auto *window = qobject_cast<TfYearGrid *>(card.Window)) {
                // Noted before Act runs, so a client picked within Act does not appear in Shown.
                Shown << window->ClientId();
                Captions << window->windowTitle();
                Pickers << window->ClientBox()->Items().size();
                if (Act)
                    Act(*window);
            }
            return QDialog::Rejected;
        });
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        ResetYearViewForTests();
        ResetYearMemoryForTests();
        ResetYearModuleForTests();
        // The global pointer is cleared before the module is destroyed, so it does not dangle in
        // between.
        DataModule1 = nullptr;
        Module.reset();
        ResetBridgeForTests();
    }

    // One read statement of client 12, for April of the year, in the task table.
    void AprilStatementOf(int year)
    {
        // One arg call replaces all three %1. The statement gives client 12 an account, which
        // becomes row 0 of the grid, and makes the given year reachable.
        Module->Table_Completed->LoadFromJson(QStringLiteral(R"([
            {"ID":1,"UNIQUE_ID":"U-1","CLIENT_ID":12,"ACCOUNT_NAME":"Checking 4321","STATEMENT_FROM":"%1-04-01",
             "STATEMENT_TO":"%1-04-30","FILE_CONVERTED":"%1-05-01T09:00:00","TRANSACTIONS":30,"TRANSACTIONS_TABLE":"AAAA"}
        ])").arg(year));
    }

    QTemporaryDir Dir;
    std::unique_ptr<TDataModule1> Module;
    // Each entry is the card's key and title joined by a bar, in the order shown.
    QStringList Cards;
    QList<qint64> Shown;
    QStringList Captions;
    QList<qsizetype> Pickers;
    // Left empty, the window is just noted and rejected. An ASSERT that fails in here leaves Act
    // alone; the test goes on after ShowYearView.
    std::function<void(TfYearGrid &)> Act;
};

TEST_F(YearWindowOpen, TheMenuShowsTheClientOfTheLastYearViewAgain)
{
    ShowYearView(7, false);
    // Client 0 means no client was given, so the one shown last, 7, is taken again.
    ShowYearView(0, false);
    EXPECT_EQ(Shown, (QList<qint64>{7, 7}));
    EXPECT_EQ(Captions.first(), "  Year view  ·  Blue Fern Cafe");
    EXPECT_EQ(Pickers.first(), 2);   // clients with an id and a name
    EXPECT_EQ(LastYearClient(), 7);
    // After closing, no window is registered as open any more.
    EXPECT_EQ(OpenYearGrid(), nullptr);
}

TEST_F(YearWindowOpen, RightAfterTheStartTheClientsScreensClientShows)
{
    // SetUp cleared the last client, so with 0 the row the clients table stands on decides.
    ASSERT_TRUE(Module->Table_Quickbooks->Locate(QStringLiteral("ID"), 12));
    ShowYearView(0, false);
    EXPECT_EQ(Shown, (QList<qint64>{12}));
}

TEST_F(YearWindowOpen, AClientBeingTypedInGivesTheSaveCardAndNoWindow)
{
    // Append leaves the table in a new record without a saved client, so there is no client to
    // show.
    Module->Table_Quickbooks->Append();
    ShowYearView(0, false);
    EXPECT_TRUE(Shown.isEmpty());
    // The whole list is compared: this card came once, and the window did not reach the hook at
    // all.
    EXPECT_EQ(Cards, (QStringList{"year_view_save_client|Save the client first"}));
    Module->Table_Quickbooks->Cancel();
    // A client given by the caller opens even then.
    Module->Table_Quickbooks->Append();
    ShowYearView(12, false);
    EXPECT_EQ(Shown, (QList<qint64>{12}));
    Module->Table_Quickbooks->Cancel();
}

TEST_F(YearWindowOpen, PickingAClientShowsItAndSendStatementsClosesTheWindow)
{
    Act = [](TfYearGrid &window) {
        window.ClientBox()->SetValue(QStringLiteral("Acme Bakery"), false);
        // The box's value is set from code, so the signal of a user's pick is emitted by hand.
        emit window.ClientBox()->Picked(window.ClientBox());
        EXPECT_EQ(window.ClientId(), 12);
        EXPECT_EQ(window.windowTitle(), "  Year view  ·  Acme Bakery");
        window.SendClick();
        EXPECT_TRUE(window.SendRequested());
    };
    ShowYearView(7, false);
    // The client picked in the window is remembered, not client 7 that it was opened with.
    EXPECT_EQ(LastYearClient(), 12);
    // The table moved to the client; the dock click waits in the main thread's queue.
    EXPECT_EQ(RowInt(*Module->Table_Quickbooks, QStringLiteral("ID")), 12);
}

// The clients table cannot move to the picked client: Send statements opens no send screen (it would
// show another client), and the error goes on to the program's handler.
TEST_F(YearWindowOpen, SendStatementsForAClientTheTableCannotMoveToOpensNoSendScreen)
{
    DrainMainThreadQueueForTests();   // what earlier cases left queued
    QWidget main;
    QList<int> clicks;
    TMainWindowCalls calls;
    calls.DockClick = [&clicks](int item) { clicks << item; };
    SetMainWindow(&main, calls);
    Act = [this](TfYearGrid &window) {
        window.ClientBox()->SetValue(QStringLiteral("Acme Bakery"), false);
        emit window.ClientBox()->Picked(window.ClientBox());
        // Set after the pick, so that the error hits the move made for Send statements and not the
        // choice of the client.
        Module->Table_Quickbooks->BeforeScroll = [](TMemTable &) { throw std::runtime_error("the clients table is busy"); };
        window.SendClick();
    };
    EXPECT_THROW(ShowYearView(7, false), std::runtime_error);
    Module->Table_Quickbooks->BeforeScroll = nullptr;
    // A dock click would wait in the queue, so the list of clicks proves something only once the
    // queue has been run. This also happens while the list captured by the callback still exists.
    DrainMainThreadQueueForTests();
    EXPECT_TRUE(clicks.isEmpty()) << "no send screen, on another client";
    // The main window is a local widget, so it is unregistered before it is destroyed.
    ForgetMainWindow(&main);
}

TEST_F(YearWindowOpen, AStatusThatCannotBeSavedGivesItsCardAndChangesNothing)
{
    // January of last year is past on whatever day the test runs, and with the single statement in
    // April it is a month without one.
    const int now = QDate::currentDate().year();
    AprilStatementOf(now - 1);
    // These two flags are what a finished fetch would leave behind; with no server they are set by
    // hand so that the window offers a status.
    YearLists().LastFetchOk = true;
    YearLists().MarksLoaded = true;
    Act = [now](TfYearGrid &window) {
        window.GoYear(now - 1);
        window.View()->Select(0, 0);
        ASSERT_TRUE(window.View()->Grid().WantsStatus());
        const int kind = window.View()->Grid().Cell(0, 0).Kind;
        window.StatusClick();   // no server here: the save fails
        EXPECT_EQ(window.View()->Grid().Cell(0, 0).Kind, kind);
        // The mark must not stay in the shared list either, or the next build of the grid would
        // show a status that was not saved.
        EXPECT_TRUE(YearLists().MonthMarks.isEmpty());
    };
    ShowYearView(12, false);
    EXPECT_EQ(Cards.filter(QRegularExpression(QStringLiteral("^month_status\\|Status for January "))).size(), 1);
    EXPECT_TRUE(Cards.contains("year_view_status_failed|The status was not saved"));
}

TEST_F(YearWindowOpen, PageUpAndDownChangeTheYearUnlessAListIsOpenAndEscCloses)
{
    const int now = QDate::currentDate().year();
    AprilStatementOf(now - 2);
    Act = [now](TfYearGrid &window) {
        // The hook answers without showing the window, so it is shown here; otherwise the check
        // after Esc that it is hidden would prove nothing.
        window.show();
        QApplication::processEvents();
        EXPECT_EQ(window.View()->Grid().MinYear(), now - 2);
        // Page Up goes back one year, and the year box has to follow the grid.
        EXPECT_TRUE(window.FormKeyDown(Qt::Key_PageUp));
        EXPECT_EQ(window.View()->Grid().Year(), now - 1);
        EXPECT_EQ(window.YearBox()->Value(), QString::number(now - 1));
        window.YearBox()->DropDown();
        ASSERT_TRUE(window.YearBox()->IsOpen());
        // False means the key was not used, which leaves it to the open list; the year stays.
        EXPECT_FALSE(window.FormKeyDown(Qt::Key_PageUp));
        EXPECT_EQ(window.View()->Grid().Year(), now - 1);
        window.YearBox()->CloseUp();
        EXPECT_TRUE(window.FormKeyDown(Qt::Key_PageDown));
        EXPECT_EQ(window.View()->Grid().Year(), now);
        // At the latest year the key still counts as handled, though the year does not change.
        EXPECT_TRUE(window.FormKeyDown(Qt::Key_PageDown));   // already the latest year
        EXPECT_EQ(window.View()->Grid().Year(), now);
        EXPECT_FALSE(window.BNext->isEnabled());
        EXPECT_TRUE(window.FormKeyDown(Qt::Key_Escape));
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.result(), QDialog::Rejected);
    };
    ShowYearView(12, false);
    // The checks above sit in Act, so this makes sure that the window opened and they were
    // reached.
    ASSERT_EQ(Shown, (QList<qint64>{12}));
}

} // namespace

namespace {

TEST(YearViewEnd, TheCleanUpEmptiesTheListsAndLaterHandOversDoNothing)
{
    ResetYearModuleForTests();
    ResetYearMemoryForTests();
    // One empty entry in each list is enough to tell a clean-up from lists that were empty anyway.
    YearLists().DashRows = {TYGDash{}};
    YearLists().LegacyRows.insert(5, {TYGLegacy{}});
    YearMemory().Rows.insert(QStringLiteral("U-1"), TYGMemRow{});
    YearViewCleanUp();
    EXPECT_TRUE(YearShutdown());
    EXPECT_TRUE(YearLists().DashRows.isEmpty());
    EXPECT_TRUE(YearLists().LegacyRows.isEmpty());
    EXPECT_TRUE(YearMemory().Rows.isEmpty());
    TYGFetchResult late;
    // The late result looks like a successful read with one row, so the shutdown is what keeps it
    // out of the lists.
    late.RowsRead = true;
    late.Rows = {TYGDash{}};
    YearDataArrived(late);
    EXPECT_TRUE(YearLists().DashRows.isEmpty());
    // The shutdown state is global, so it is reset here for the cases that run after this one.
    ResetYearModuleForTests();
    ResetYearMemoryForTests();
}

} // namespace
