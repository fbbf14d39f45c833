// The portal inbox against the cloud stand-in playing the portal and the demo firm: checking for
// statements, links, selection, the import and its failures, and pictures of each state, the grid
// and every card under artifacts/portal/.

#include "IntakeCloud.h"
#include "PortalCloud.h"

#include "Artifacts.h"
#include "ProgramTimerTicks.h"
#include "WhenSeen.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "intake/uDKMMatch.h"
#include "intake/uDKMSync.h"
#include "intake/uIntakeHooks.h"
#include "platform/uFolders.h"
#include "platform/uSystemInfo.h"
#include "services/uTavrelApplication.h"
#include "shell/uAppException.h"
#include "shell/uDock.h"
#include "shell/uMain.h"
#include "shell/uPresence.h"
#include "app/uProgramWiring.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>
#include <QTableView>
#include <QTemporaryDir>

#include <deque>

#include <gtest/gtest.h>

namespace {

// Fixture that runs the real inbox against one cloud process shared by the whole suite. Cloud,
// Firm and Key live as long as the suite; each test gets its own temporary data root, data module
// and inbox. Cards the inbox raises are answered by a hook and recorded in Cards and CardTexts, so
// a test can click through a dialog and check afterwards what was asked.
class PortalInboxTest : public ::testing::Test
{
protected:
    // The cloud is started once because all tests can share it. When it does not run, Key stays
    // empty and the assertion in SetUp stops each test before an inbox is made.
    static void SetUpTestSuite()
    {
        Cloud = StartDemoCloud(Firm);
        if (Cloud && Cloud->isRunning())
            Key = PortalKeyOf(Cloud, Firm);
    }
    static void TearDownTestSuite() { StopDemoCloud(Cloud); }

    // The order matters: the endpoint and the key are in place, the data root is redirected and
    // the tables are open before the inbox is created, so nothing it does can meet the settings or
    // folders of the machine running the test.
    void SetUp() override
    {
        // A fatal assertion inside a helper only returns from that helper; this macro makes it end
        // SetUp as well.
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        ASSERT_FALSE(Key.isEmpty());
        // ExpiredLinksImportNothing sets link_lifetime to 0 and the dropped connection test sets
        // cut_after to 200. Setting the options here starts each test from the same values,
        // whatever ran before it.
        PortalControl(Cloud, "POST", QStringLiteral("/__test/portal/options"),
                      QJsonObject{{"link_lifetime", 900}, {"cut_after", -1}, {"non_pdf", false}});
        SetDKMEndpointForTests(PortalEndpoint(Cloud));
        // The portal key reaches the inbox as at start: the firm's integration settings fetched
        // from the service and handed on by the program's own wiring.
        WireIntegrationSettings();
        FetchIntegrationConfig();
        // The settings arrive asynchronously, so the wait keeps the event loop running for up to
        // 20 seconds. It compares with Key itself, so some other key that is already set would not
        // end the wait.
        ASSERT_TRUE(QTest::qWaitFor([] { return DKMIntegrationKey() == Key; }, 20000)) << "the portal key did not arrive";
        // From here the data root is the temporary folder; the import tests look for "To Be
        // Processed" below Root, not in the user's own data.
        OverrideFolderForTests(TFolder::DefaultDataRoot, Root.path());
        Module = std::make_unique<TDataModule1>();
        TDataModule1 &dm = *Module;
        dm.Table_Settings->Open();
        OpenIntakeTables(dm, Firm);
        // This hook and the next one capture the fixture, so TearDown has to clear both before the
        // fixture is destroyed.
        ProcessingCenterLink().ShowQueued = [this](int queued, bool) { Queued = queued; };
        SetCardAnswerHook([this](const TCardShowing &card) { return AnswerCard(card); });
        Inbox = std::make_unique<TfDKMSync>();
        Inbox->resize(1280, 720);
        Inbox->show();
    }

    // Undoes SetUp roughly in reverse. The inbox goes while the module and the hooks still exist,
    // and the queue is cleared while there is still a module to clear it through. GoogleTest also
    // calls this after a fatal failure in SetUp, so each step must cope with objects that were
    // never made.
    void TearDown() override
    {
        Inbox.reset();
        SetCardAnswerHook({});
        ProcessingCenterLink().ShowQueued = {};
        ClearQueue();
        Module.reset();
        // The listener is removed before the settings are emptied, so the empty settings are not
        // handed on to the wiring; the key is then cleared directly.
        SetIntegrationConfigListener({});
        SetIntegrationConfig({});
        SetDKMIntegrationKey(QString());
        SetDKMEndpointForTests(QString());
        ResetFolderOverrides();
        PortalControl(Cloud, "POST", QStringLiteral("/__test/reset"));
        ResetBridgeForTests();
    }

    // Empties the send queue so that the next test can count its rows from zero.
    // ExpiredLinksImportNothing, for one, expects exactly 0 rows.
    void ClearQueue()
    {
        // There is no module when SetUp stopped early.
        if (!Module)
            return;
        TTVBridgeTable &all = *Module->Table_Send2Server_NoFilter;
        all.Refresh();
        // Going to the first row before each delete means the loop does not depend on where the
        // cursor lands after a deletion; it ends when the table is empty.
        while (!all.IsEmpty()) {
            all.First();
            all.Delete();
        }
    }

    // Stands in for the user at each card: it records the title and the text of all labels, saves
    // a picture and returns the button's result, 1 for yes and 2 for no. Because it returns a
    // value, the card does not wait for anyone; the Xvfb test returns nullopt instead to let the
    // card stay up.
    std::optional<int> AnswerCard(const TCardShowing &card)
    {
        Cards << card.Title;
        QStringList texts;
        for (TCardLabel *label : card.Window->findChildren<TCardLabel *>())
            texts << label->Caption();
        CardTexts << texts.join(QLatin1Char('\n'));
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("portal/cards"), CardPictureName(QString(), card.Title)));
        // With no answers queued the reply is yes. After Answers = {false}, the first card gets 2
        // and the queue is empty, so the second card gets 1.
        const bool yes = Answers.empty() || Answers.front();
        if (!Answers.empty())
            Answers.pop_front();
        return yes ? 1 : 2;
    }

    void Picture(const QString &name)
    {
        // Pending events run first, so that the picture shows the state after queued layout and
        // refresh work.
        QApplication::processEvents();
        RenderWidgetToPng(Inbox.get(), ArtifactPng(QStringLiteral("portal"), name));
    }

    // The grid row of a client's account and year; -1 when not shown.
    int RowOf(const QString &client, const QString &account, int year) const
    {
        // Rows() holds what the grid shows, in its order, and DataIdx leads from there into
        // Data(). Sorting, searching and refreshing can change a row's number, so tests look it up
        // again after such a step.
        for (int r = 0; r < int(Inbox->Rows().size()); ++r) {
            const TDKMAcctYear &d = Inbox->Data()[std::size_t(Inbox->Rows()[std::size_t(r)].DataIdx)];
            if (d.ClientName == client && d.Nickname == account && d.Year == year)
                return r;
        }
        return -1;
    }
    // Months count from 1, so March is index 2 of Months, while the grid shows it in column 4 + 2
    // = 6. The row must be a valid one from RowOf: -1 would index far outside the vector. The
    // reference points into the inbox's own data, so fetch it anew after a refresh.
    const TDKMCell &Cell(int row, int month) const
    {
        return Inbox->Data()[std::size_t(Inbox->Rows()[std::size_t(row)].DataIdx)].Months[std::size_t(month - 1)];
    }

    QString ClientLink(const QString &name)
    {
        TTVBridgeTable &t = *Module->Table_Quickbooks;
        t.Refresh();
        // A missing client gives a marker text, because the tests read an empty result as "not
        // linked" and would otherwise accept a client that does not exist.
        if (!t.Locate(QStringLiteral("CLIENT_NAME"), name))
            return QStringLiteral("<no client>");
        return t.FieldByName(QStringLiteral("DKM_CLIENT_ID")).AsString();
    }

    // Returns void because the fatal ASSERT macros can only be used in functions that return
    // nothing. The name must exist exactly as given, since Locate positions the cursor on the row
    // that is then edited.
    void RenameClient(const QString &name, const QString &newName)
    {
        TTVBridgeTable &t = *Module->Table_Quickbooks;
        ASSERT_TRUE(t.Locate(QStringLiteral("CLIENT_NAME"), name)) << name.toStdString();
        t.Edit();
        t.FieldByName(QStringLiteral("CLIENT_NAME")).SetAsString(newName);
        t.Post();
    }

    // Asks the portal side for the statement instead of the inbox, so a test can tell a mark that
    // reached the portal from one the inbox only shows. An unknown id gives an empty object.
    QJsonObject PortalStatement(const QString &attachmentId)
    {
        for (const QJsonValue &v : PortalStatements(Cloud, Firm.value("partner").toString()))
            if (v.toObject().value("attachment_id").toString() == attachmentId)
                return v.toObject();
        return {};
    }

    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    static inline QString Key;
    // Declared before Module and Inbox, so it is destroyed after them and the folder still exists
    // while they are being taken down.
    QTemporaryDir Root;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDKMSync> Inbox;
    QStringList Cards;
    QStringList CardTexts;
    // Taken from the front, one per card; see AnswerCard for what happens when it runs out.
    std::deque<bool> Answers;
    // -1 means that the Processing Center was never told a count, which differs from being told 0.
    int Queued = -1;
};

// Walks the main path in one go, because each step needs the one before it: check, link the
// suggested client, meet an unlinked client, then select and import a month of a linked client
// twice.
TEST_F(PortalInboxTest, ChecksLinksSelectsAndImportsTwice)
{
    EXPECT_EQ(Inbox->State(), TInboxState::isNeverChecked);
    Picture(QStringLiteral("state_never_checked"));
    Inbox->bRefreshClick();
    ASSERT_EQ(Inbox->State(), TInboxState::isGrid);
    EXPECT_EQ(Inbox->SubtitleShown(), QStringLiteral("5 new statements from 3 clients."));
    Picture(QStringLiteral("grid_with_suggestion"));

    // The portal's "Cedar Ridge Dental, LLC" is the firm's "Cedar Ridge Dental": one suggestion.
    const int cedar = RowOf(QStringLiteral("Cedar Ridge Dental, LLC"), QStringLiteral("Checking"), 2025);
    ASSERT_GE(cedar, 0);
    // Column 1 is the firm's client. The hollow diamond with » marks a suggestion that is not
    // linked yet; after the banner's button the same cell shows the filled diamond and the plain
    // name.
    EXPECT_EQ(Inbox->Grid()->model()->index(cedar, 1).data().toString(), QStringLiteral("◇  » Cedar Ridge Dental"));
    // The banner links without asking: the first card recorded in this test is the one raised by
    // the click on the bakery's row below.
    Inbox->bBannerActionClick();
    EXPECT_EQ(ClientLink(QStringLiteral("Cedar Ridge Dental")), QStringLiteral("dkc-1002"));
    EXPECT_EQ(Inbox->Grid()->model()->index(cedar, 1).data().toString(), QStringLiteral("◆  Cedar Ridge Dental"));

    // A month of the unknown client asks for a link first and highlights its rows.
    const int maple = RowOf(QStringLiteral("Maple Street Bakery"), QStringLiteral("Checking"), 2025);
    ASSERT_GE(maple, 0);
    // Column 4 is January. The client has no link, so the click raises the card and selects
    // nothing, even though the hook answers yes.
    Inbox->GridClickCell(maple, 4);
    EXPECT_EQ(Cards.value(0), QStringLiteral("Link this client first"));
    EXPECT_EQ(Inbox->HighlightClientId(), QStringLiteral("dkc-1003"));
    EXPECT_FALSE(Cell(maple, 1).Sel);
    Picture(QStringLiteral("grid_highlight"));

    // March 2025 of Blue Fern's checking, imported, then imported again.
    const int fern = RowOf(QStringLiteral("Blue Fern Cafe"), QStringLiteral("Checking"), 2025);
    ASSERT_GE(fern, 0);
    // Kept now so that the statement can be found again on the portal after the import.
    const QString attachment = Cell(fern, 3).AttachmentId;
    // Month columns start at 4, so March is 4 + 2.
    Inbox->GridClickCell(fern, 4 + 2);
    EXPECT_TRUE(Cell(fern, 3).Sel);
    EXPECT_EQ(Inbox->ImportButton()->text(), QStringLiteral("Import 1 statement"));
    Picture(QStringLiteral("grid_selection"));
    // Raises the "Import statements" question, which the hook answers with yes, so the import has
    // finished when the call returns.
    Inbox->bImportClick();
    EXPECT_TRUE(Cell(fern, 3).Imported);
    EXPECT_FALSE(Cell(fern, 3).Sel);
    EXPECT_EQ(Inbox->SuccessText(), QStringLiteral("✓   1 statement queued, ready to send."));
    Picture(QStringLiteral("success_strip"));
    Inbox->GridClickCell(fern, 4 + 2);   // an imported month imports again
    Inbox->bImportClick();

    const QString folder = QDir(Root.filePath(QStringLiteral("To Be Processed"))).filePath(UserSubfolderName(OsUserName()));
    // The name is built from the account, a caret and the month with its year. The second import
    // must not overwrite the first file, so it gets " (2)" before the extension.
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("Checking 1234^March-2025.pdf"))));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("Checking 1234^March-2025 (2).pdf"))));

    TTVBridgeTable &queue = *Module->Table_Send2Server;
    queue.Refresh();
    ASSERT_EQ(queue.RecordCount(), 2);
    EXPECT_EQ(Queued, 2);
    TTVBridgeTable &clients = *Module->Table_Quickbooks;
    ASSERT_TRUE(clients.Locate(QStringLiteral("CLIENT_NAME"), QStringLiteral("Blue Fern Cafe")));
    const QString fernId = clients.FieldByName(QStringLiteral("ID")).AsString();
    // A set, so two queue rows sharing one UNIQUE_ID would leave a size of 1 and fail the check
    // after the loop.
    QSet<QString> ids;
    for (queue.First(); !queue.Eof(); queue.Next()) {
        EXPECT_EQ(queue.FieldByName(QStringLiteral("CLIENT_ID")).AsString(), fernId);
        EXPECT_EQ(queue.FieldByName(QStringLiteral("ACCOUNT_NAME")).AsString(), QStringLiteral("Checking 1234"));
        EXPECT_EQ(queue.FieldByName(QStringLiteral("REGISTRATION_ID")).AsString(), Firm.value("partner").toString());
        EXPECT_EQ(queue.FieldByName(QStringLiteral("WORKSTATION")).AsString(), QStringLiteral("1"));
        EXPECT_FALSE(queue.FieldByName(QStringLiteral("CREDITCARD")).AsBoolean());
        EXPECT_FALSE(queue.FieldByName(QStringLiteral("SENT")).AsBoolean());
        // Each queue row points at a file in the user's own subfolder, not at the place the
        // download first went to.
        EXPECT_TRUE(queue.FieldByName(QStringLiteral("PDF_FILE")).AsString().startsWith(folder));
        ids << queue.FieldByName(QStringLiteral("UNIQUE_ID")).AsString();
    }
    EXPECT_EQ(ids.size(), 2);
    // Read from the portal, to prove that the import reported back who imported the statement and
    // from which program.
    const QJsonObject marked = PortalStatement(attachment);
    EXPECT_FALSE(marked.value("imported_at").toString().isEmpty());
    EXPECT_EQ(marked.value("source").toString(), QStringLiteral("Tavrel"));
    EXPECT_EQ(marked.value("imported_by").toString(), OsUserName().trimmed().toUpper()) << "the user as the system names them";
    EXPECT_EQ(Cards.size(), 3);   // the link card and the two import questions: no summary card
}

// The dock's portal item counts the new statements of linked clients; an import takes its
// statements off at once, without waiting for the next badge check.
TEST_F(PortalInboxTest, TheDockBadgeDropsByWhatWasImported)
{
    // Set before the main form is created. The hooks are global, so the test frees the form and
    // then puts them back to empty at its end.
    MainFormHooks().DKMActive = [] { return true; };
    TfTavrel *main = CreateMainForm();
    ASSERT_NE(main, nullptr);
    // The lambda returns a copy of the dock item, so it is called again for each check; a copy
    // kept from before the import would still carry the old caption.
    const auto badge = [main] { return main->AdvSmoothDock1->Items()[std::size_t(main->DKMDockItemIndex())]; };

    Inbox->bRefreshClick();
    ASSERT_EQ(Inbox->State(), TInboxState::isGrid);
    const int before = badge().BadgeCaption.toInt();
    // At least 2, so that one import leaves a count above zero. A badge that falls to 0 is a
    // different case, which this test does not cover.
    ASSERT_GE(before, 2) << "the demo's linked client has new statements";
    EXPECT_TRUE(badge().BadgeVisible);

    // A new statement of the linked client.
    const int fern = RowOf(QStringLiteral("Blue Fern Cafe"), QStringLiteral("Checking"), 2025);
    ASSERT_GE(fern, 0);
    // Picks the first month that has a statement and is not imported, since marks made by earlier
    // tests stay on the portal. A result of 13 means there is none, which the assertion after the
    // loop catches.
    int month = 1;
    while (month <= 12 && (!Cell(fern, month).HasStatement() || Cell(fern, month).Imported))
        ++month;
    ASSERT_LE(month, 12);
    Inbox->GridClickCell(fern, 4 + month - 1);
    Inbox->bImportClick();
    ASSERT_TRUE(Cell(fern, month).Imported);
    // No event loop runs and no badge check is made between the import and this line, so the count
    // must have dropped within the import itself.
    EXPECT_EQ(badge().BadgeCaption, QString::number(before - 1));
    EXPECT_TRUE(badge().Hint.contains(QStringLiteral("%1 new statement(s)").arg(before - 1))) << qPrintable(badge().Hint);

    FreeMainForm();
    MainFormHooks() = {};
}

// "Continue to send »" takes the user to the Processing Center and points out its Send button
// twice: on, off, on, then off with the window to the front again, one step a program-timer tick.
// A client opened from the clients screen is highlighted until the fade timer runs out.
TEST_F(PortalInboxTest, ContinueToSendFlashesTheSendButtonAndAClientsHighlightFades)
{
    TSendButtonWatch watch;

    Inbox->bRefreshClick();
    const int fern = RowOf(QStringLiteral("Blue Fern Cafe"), QStringLiteral("Checking"), 2025);
    ASSERT_GE(fern, 0);
    Inbox->GridClickCell(fern, 4 + 2);
    Inbox->bImportClick();
    ASSERT_TRUE(Inbox->SuccessShown());
    auto *send = Inbox->findChild<QAbstractButton *>(QStringLiteral("bSuccessSend"));
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->text(), QStringLiteral("Continue to send »"));
    // The first step happens within the click: the inbox hides, the window comes to the front once
    // and the button lights up. The other three steps wait for the timer.
    send->click();
    EXPECT_FALSE(Inbox->isVisible());
    EXPECT_EQ(watch.Fronts, 1);
    EXPECT_EQ(watch.Flashes, QList<bool>{true});
    EXPECT_EQ(watch.Focuses, 1);

    // A guarded pointer, because the timer is deleted after its last step and the test checks for
    // that by seeing the pointer turn null.
    QPointer<TProgramTimer> flash = Inbox->findChild<TProgramTimer *>(QStringLiteral("ProcessingCenterSendFlash"));
    ASSERT_TRUE(flash);
    EXPECT_EQ(flash->Interval(), 250);
    // Ticks the timer by hand instead of waiting 250 ms a step. The click gave "true" and three
    // ticks add false, true, false, after which the timer is disabled and the loop ends; 8 is only
    // a bound against a timer that never stops.
    for (int tick = 0; tick < 8 && flash && flash->Enabled(); ++tick)
        ASSERT_TRUE(TickProgramTimer(flash));
    EXPECT_EQ(watch.Flashes, (QList<bool>{true, false, true, false}));
    EXPECT_EQ(watch.Focuses, 4);   // the button focused at each step
    // Once at the click and once at the last step.
    EXPECT_EQ(watch.Fronts, 2);
    // Deferred deletes are not carried out while the test function runs without returning to an
    // event loop, so they are sent explicitly here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(flash) << "the flash's timer stays after its last step";

    // The unknown portal client, opened for the clients screen.
    Inbox->OpenForClient(QStringLiteral("dkc-1003"));
    EXPECT_EQ(Inbox->HighlightClientId(), QStringLiteral("dkc-1003"));
    auto *fade = Inbox->findChild<TProgramTimer *>(QStringLiteral("HighlightFade"));
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(fade->Enabled());
    EXPECT_EQ(fade->Interval(), 7000);
    // One tick stands for the full 7000 ms; it clears the highlight and stops the timer.
    ASSERT_TRUE(TickProgramTimer(fade));
    EXPECT_TRUE(Inbox->HighlightClientId().isEmpty());
    EXPECT_FALSE(fade->Enabled());
}

// While a send runs the Processing Center's Continue is disabled: the inbox brings the window to
// the front but does not point the button out.
TEST_F(PortalInboxTest, ContinueToSendPointsOutOnlyAnEnabledSendButton)
{
    QList<bool> flashes;
    int fronts = 0;
    // These hooks capture local variables by reference, so they are emptied at the end of the
    // test, before the variables go away.
    ProcessingCenterLink().HighlightSend = [&flashes](bool on) { flashes << on; };
    ProcessingCenterLink().ShowInFront = [&fronts] { ++fronts; };
    ProcessingCenterLink().SendEnabled = [] { return false; };

    Inbox->bRefreshClick();
    const int fern = RowOf(QStringLiteral("Blue Fern Cafe"), QStringLiteral("Checking"), 2025);
    ASSERT_GE(fern, 0);
    Inbox->GridClickCell(fern, 4 + 2);
    Inbox->bImportClick();
    auto *send = Inbox->findChild<QAbstractButton *>(QStringLiteral("bSuccessSend"));
    ASSERT_NE(send, nullptr);
    send->click();
    EXPECT_FALSE(Inbox->isVisible());
    EXPECT_EQ(fronts, 1);
    EXPECT_TRUE(flashes.isEmpty());
    // The flash must not even be set up, so no timer may exist, not merely a stopped one.
    EXPECT_EQ(Inbox->findChild<TProgramTimer *>(QStringLiteral("ProcessingCenterSendFlash")), nullptr);

    ProcessingCenterLink().HighlightSend = {};
    ProcessingCenterLink().ShowInFront = {};
    ProcessingCenterLink().SendEnabled = {};
}

// A download that fails because its link has run out must leave no trace: no queue row, no file,
// and the selection kept so that the user can try again.
TEST_F(PortalInboxTest, ExpiredLinksImportNothing)
{
    Inbox->bRefreshClick();
    // Changed after the check, so the grid is filled normally and only the import meets links that
    // are already dead.
    PortalOptions(Cloud, QJsonObject{{"link_lifetime", 0}});
    const int fern = RowOf(QStringLiteral("Blue Fern Cafe"), QStringLiteral("Checking"), 2025);
    ASSERT_GE(fern, 0);
    Inbox->GridClickCell(fern, 4);
    Inbox->bImportClick();
    EXPECT_EQ(Cards.last(), QStringLiteral("Nothing imported"));
    EXPECT_TRUE(CardTexts.last().contains(QStringLiteral("the links may have expired")));
    EXPECT_TRUE(Cell(fern, 1).Sel) << "a failed download stays selected";
    EXPECT_TRUE(Inbox->ImportButton()->isEnabled());
    Module->Table_Send2Server->Refresh();
    EXPECT_EQ(Module->Table_Send2Server->RecordCount(), 0);
    EXPECT_TRUE(QDir(TfDKMSync::DownloadFolder()).entryList(QDir::Files).isEmpty()) << "no partial file is left";
}

// Two statements fail in different ways in one import: January's download is refused, while
// February is downloaded and queued but its mark is refused. One summary card has to report both.
TEST_F(PortalInboxTest, AFailedDownloadAndARefusedMarkAreTheExceptions)
{
    Inbox->bRefreshClick();
    const int fern = RowOf(QStringLiteral("Blue Fern Cafe"), QStringLiteral("Checking"), 2025);
    ASSERT_GE(fern, 0);
    Inbox->GridClickCell(fern, 4);
    Inbox->GridClickCell(fern, 5);
    // The portal answers the first download with an error status.
    PortalControl(Cloud, "POST", QStringLiteral("/__test/script"),
                  QJsonObject{{"path", "/dokimo/files/*"}, {"method", "GET"}, {"count", 1}, {"status", 500}, {"body", "busy"}});
    // The fresh list answers as the portal does; the one mark is refused.
    ScriptPortal(Cloud, {QJsonObject{}, QJsonObject{{"status", 500}, {"body", "try later"}}});
    Inbox->bImportClick();
    EXPECT_EQ(Cards.last(), QStringLiteral("Imported with a few exceptions"));
    EXPECT_TRUE(CardTexts.last().contains(QStringLiteral("1 statement was queued.")));
    EXPECT_TRUE(CardTexts.last().contains(QStringLiteral("1 could not be downloaded")));
    EXPECT_TRUE(CardTexts.last().contains(QStringLiteral("1 could not be marked imported")));
    EXPECT_TRUE(Cell(fern, 1).Sel);
    // February counts as imported in the grid although the portal refused the mark, because the
    // statement is already in the queue.
    EXPECT_TRUE(Cell(fern, 2).Imported);
    // The one file is February's; the refused download of January leaves none.
    EXPECT_EQ(QDir(TfDKMSync::DownloadFolder()).entryList(QDir::Files).size(), 1);
}

// The connection drops during a download: the import ends at that statement, the statements
// after it are not fetched, the failure reaches the program's error handling with what happened,
// and the inbox is usable again (cursor back, the cells still selected, the button offering them).
TEST_F(PortalInboxTest, ADroppedConnectionEndsTheImportThere)
{
    Inbox->bRefreshClick();
    const int fern = RowOf(QStringLiteral("Blue Fern Cafe"), QStringLiteral("Checking"), 2025);
    ASSERT_GE(fern, 0);
    Inbox->GridClickCell(fern, 4);
    Inbox->GridClickCell(fern, 5);
    PortalOptions(Cloud, QJsonObject{{"cut_after", 200}});   // the next download drops after 200 bytes
    QStringList handled;
    bool network = false;
    // Takes the place of the program's own error handling, notes whether the failure is classed as
    // a network one, and rethrows it only to read its message.
    SetApplicationExceptionHandler([&handled, &network](std::exception_ptr e) {
        network = ClassifyException(DescribeException(e)) == TAppExceptionKind::Network;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &x) {
            handled << QString::fromUtf8(x.what());
        }
    });
    // The handler holds references to local variables. The guard removes it even when a failed
    // ASSERT leaves the test early.
    const auto unset = qScopeGuard([] { SetApplicationExceptionHandler({}); });
    // Counted before the import, so the difference shows what the import alone asked of the
    // portal. The file download that was started is not part of this count, which is why a rise of
    // 1 means just the list.
    const int requestsBefore = int(PortalRequests(Cloud).size());
    Inbox->bImportClick();

    ASSERT_EQ(handled.size(), 1) << "the failure reaches the program's error handling";
    EXPECT_TRUE(handled.first().startsWith(QStringLiteral("The statement could not be downloaded from Dokimo: "))) << handled.first().toStdString();
    EXPECT_TRUE(network) << "the program's handling takes it for a network failure (its card)";
    EXPECT_EQ(Cards, QStringList{QStringLiteral("Import statements")}) << "no summary card of an import that did not finish";
    EXPECT_TRUE(Cell(fern, 1).Sel);
    EXPECT_TRUE(Cell(fern, 2).Sel) << "the next statement was not fetched";
    EXPECT_FALSE(Cell(fern, 2).Imported);
    EXPECT_EQ(int(PortalRequests(Cloud).size()), requestsBefore + 1) << "only the fresh list went to the portal: nothing was marked";
    EXPECT_TRUE(QDir(TfDKMSync::DownloadFolder()).entryList(QDir::Files).isEmpty()) << "no partial file is left";
    Module->Table_Send2Server->Refresh();
    EXPECT_EQ(Module->Table_Send2Server->RecordCount(), 0);
    // A wait cursor left behind would stay over the whole program, so no override may remain after
    // the exception.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Inbox->ImportButton()->isEnabled());
    EXPECT_EQ(Inbox->ImportButton()->text(), QStringLiteral("Import 2 statements"));
    Picture(QStringLiteral("import_ended_by_a_dropped_connection"));
}

// The same refusal is shown in two ways. With nothing loaded the inbox shows its error panel and
// no card; with rows on screen it keeps them and raises a card instead.
TEST_F(PortalInboxTest, ARefusedKeyFirstShowsThePanelAndLaterACard)
{
    // One scripted answer serves one request, so the next refresh gets the portal's normal list.
    ScriptPortal(Cloud, {QJsonObject{{"status", 401}, {"body", "{}"}}});
    Inbox->bRefreshClick();
    EXPECT_EQ(Inbox->State(), TInboxState::isRefreshError);
    Picture(QStringLiteral("state_refresh_error"));
    EXPECT_TRUE(Cards.isEmpty());
    Inbox->bRefreshClick();
    ASSERT_EQ(Inbox->State(), TInboxState::isGrid);
    const std::size_t rows = Inbox->Rows().size();
    ScriptPortal(Cloud, {QJsonObject{{"status", 401}, {"body", "{}"}}});
    Inbox->bRefreshClick();
    EXPECT_EQ(Cards.value(0), QStringLiteral("Access key problem"));
    EXPECT_EQ(Inbox->State(), TInboxState::isGrid);
    EXPECT_EQ(Inbox->Rows().size(), rows) << "the rows loaded before stay";
    // The status is fine but the body is not JSON; the inbox treats that as a failure to reach the
    // portal, not as an empty list.
    ScriptPortal(Cloud, {QJsonObject{{"status", 200}, {"body", "<html>"}}});
    Inbox->bRefreshClick();
    EXPECT_EQ(Cards.value(1), QStringLiteral("Couldn't reach Dokimo"));
}

TEST_F(PortalInboxTest, AnUnwritableFolderDownloadsNothing)
{
    Inbox->bRefreshClick();
    // A file where the folder should be: no folder can be made there (permissions would not stop
    // a test run as root).
    QFile blocker(Root.filePath(QStringLiteral("To Be Processed")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const int fern = RowOf(QStringLiteral("Blue Fern Cafe"), QStringLiteral("Checking"), 2025);
    ASSERT_GE(fern, 0);
    // A month the portal has not marked imported: the stand-in keeps the marks of earlier cases.
    int month = 1;
    while (month <= 12 && (!Cell(fern, month).HasStatement() || Cell(fern, month).Imported))
        ++month;
    ASSERT_LE(month, 12);
    Inbox->GridClickCell(fern, 4 + month - 1);
    // Reads the service's log and keeps the messages about a folder that could not be created.
    const auto folderRows = [] {
        QStringList rows;
        for (const QJsonValue &v : QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/log")).toUtf8()).array()) {
            const QJsonObject row = v.toObject().value(QStringLiteral("row")).toObject();
            if (row.value(QStringLiteral("msg")).toString().startsWith(QLatin1String("download folder could not be created: ")))
                rows << row.value(QStringLiteral("msg")).toString();
        }
        return rows;
    };
    // Counted before the import, so a row written by something earlier is not taken for this one.
    // The log row arrives some time after the card, hence the wait for the number to grow.
    const qsizetype logged = folderRows().size();
    Inbox->bImportClick();
    EXPECT_EQ(Cards.last(), QStringLiteral("The download folder could not be created"));
    // The log names what the system said, not a fixed text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return folderRows().size() > logged; }, 10000));
    const QString row = folderRows().last();
    EXPECT_TRUE(row.contains(QStringLiteral("filesystem_error"))) << row.toStdString();
    // The wording depends on which call meets the blocking file: making the folder itself gives
    // "File exists", making one below it gives "Not a directory".
    EXPECT_TRUE(row.contains(QStringLiteral("File exists")) || row.contains(QStringLiteral("Not a directory"))) << row.toStdString();
    EXPECT_TRUE(Cell(fern, month).Sel);
    EXPECT_TRUE(PortalStatement(Cell(fern, month).AttachmentId).value("imported_at").toString().isEmpty());
}

// Takes one portal client through its link's whole life: linked to one firm client, moved to
// another, then unlinked. A portal client is linked to at most one firm client here, so a move
// must also clear the old one.
TEST_F(PortalInboxTest, LinkMoveUnlinkAndRenameFromTheGrid)
{
    Inbox->bRefreshClick();
    const int maple = RowOf(QStringLiteral("Maple Street Bakery"), QStringLiteral("Checking"), 2025);
    ASSERT_GE(maple, 0);
    const QStringList entries = Inbox->LinkEntries(maple);
    ASSERT_TRUE(entries.contains(QStringLiteral("Northwind Hardware")));
    EXPECT_FALSE(entries.contains(QStringLiteral("Blue Fern Cafe"))) << "a linked firm client is not offered";
    Inbox->ApplyTavrelPick(maple, QStringLiteral("Northwind Hardware"));
    EXPECT_EQ(Cards.last(), QStringLiteral("Link this client?"));
    EXPECT_EQ(ClientLink(QStringLiteral("Northwind Hardware")), QStringLiteral("dkc-1003"));
    QApplication::processEvents();   // the queued refresh

    // The row is looked up again because the queued refresh has rebuilt the grid since the link
    // was made.
    const int mapleNow = RowOf(QStringLiteral("Maple Street Bakery"), QStringLiteral("Checking"), 2025);
    Inbox->LinkEntries(mapleNow);
    // The client is already linked, so the card asks about moving the link instead of making one.
    Inbox->ApplyTavrelPick(mapleNow, QStringLiteral("Harbor Light Studio"));
    EXPECT_EQ(Cards.last(), QStringLiteral("Move this link?"));
    EXPECT_EQ(ClientLink(QStringLiteral("Harbor Light Studio")), QStringLiteral("dkc-1003"));
    EXPECT_TRUE(ClientLink(QStringLiteral("Northwind Hardware")).isEmpty());
    QApplication::processEvents();
    Picture(QStringLiteral("grid_link"));

    const int again = RowOf(QStringLiteral("Maple Street Bakery"), QStringLiteral("Checking"), 2025);
    const QStringList linked = Inbox->LinkEntries(again);
    // For a linked client the entry at index 1 is the one that unlinks; its text is passed back as
    // the pick.
    ASSERT_EQ(linked.value(1), QStringLiteral("✕  Unlink from Harbor Light Studio"));
    // One "no" for the first pick, which keeps the link. The same pick after it finds no answer
    // queued, gets "yes" and unlinks.
    Answers = {false};
    Inbox->ApplyTavrelPick(again, linked.value(1));
    EXPECT_EQ(ClientLink(QStringLiteral("Harbor Light Studio")), QStringLiteral("dkc-1003")) << "Keep the link";
    Inbox->ApplyTavrelPick(again, linked.value(1));
    EXPECT_EQ(Cards.last(), QStringLiteral("Unlink this client?"));
    EXPECT_TRUE(ClientLink(QStringLiteral("Harbor Light Studio")).isEmpty());
    QApplication::processEvents();

    // Renaming a card account: cleaned, the card mark not kept, every year of the account.
    const int visa = RowOf(QStringLiteral("Blue Fern Cafe"), QStringLiteral("Visa"), 2025);
    ASSERT_GE(visa, 0);
    // The colon is removed and the trailing "· card" is taken as the grid's mark, not as part of
    // the name. "Main: card   · card" is therefore stored as "Main card", and the grid adds the
    // mark again when showing it.
    Inbox->RenamePostsAs(visa, QStringLiteral("Main: card   · card"));
    EXPECT_EQ(Inbox->Grid()->model()->index(visa, 2).data().toString(), QStringLiteral("Main card   · card"));
    // Renamed in the 2025 row but read from the 2024 one: the name belongs to the account, not to
    // a single year.
    EXPECT_EQ(Inbox->Data()[std::size_t(Inbox->Rows()[std::size_t(RowOf(QStringLiteral("Blue Fern Cafe"), QStringLiteral("Visa"), 2024))].DataIdx)].PostsAs,
              QStringLiteral("Main card"));
    Inbox->bRefreshClick();
    EXPECT_EQ(Inbox->Grid()->model()->index(RowOf(QStringLiteral("Blue Fern Cafe"), QStringLiteral("Visa"), 2025), 2).data().toString(),
              QStringLiteral("Main card   · card"))
        << "a typed name survives the next check";
    Picture(QStringLiteral("grid_card_account"));
}

// Firm clients whose names are only like a portal client's are offered in its drop-down but never
// suggested, nor linked by the banner's button; a name equal after normalising is.
TEST_F(PortalInboxTest, OnlyNamesEqualAfterNormalisingAreSuggested)
{
    const QString maple = QStringLiteral("Maple Street Bakery");
    RenameClient(QStringLiteral("Northwind Hardware"), QStringLiteral("Maple Street Bakery & Deli"));
    RenameClient(QStringLiteral("Harbor Bakery Inc"), QStringLiteral("Maple Stret Bakery"));
    // Confirms that both names really count as similar. Were they no match at all, the missing
    // suggestion below would prove nothing about similar names.
    ASSERT_EQ(ClientNamesMatch(maple, QStringLiteral("Maple Street Bakery & Deli")), cnmSimilar);
    ASSERT_EQ(ClientNamesMatch(maple, QStringLiteral("Maple Stret Bakery")), cnmSimilar);
    Inbox->bRefreshClick();

    int row = RowOf(maple, QStringLiteral("Checking"), 2025);
    ASSERT_GE(row, 0);
    EXPECT_EQ(Inbox->Grid()->model()->index(row, 1).data().toString(), QStringLiteral("◇  (click to link)"));
    QStringList entries = Inbox->LinkEntries(row);
    EXPECT_TRUE(entries.contains(QStringLiteral("Maple Street Bakery & Deli")));
    EXPECT_TRUE(entries.contains(QStringLiteral("Maple Stret Bakery")));
    // The mark is searched for in every entry, so a suggestion would be found wherever it stood in
    // the list.
    EXPECT_TRUE(entries.filter(QStringLiteral("» best match")).isEmpty()) << entries.join(QLatin1Char('|')).toStdString();
    Inbox->bBannerActionClick();   // links the one suggestion, Cedar Ridge Dental
    EXPECT_EQ(ClientLink(QStringLiteral("Cedar Ridge Dental")), QStringLiteral("dkc-1002"));
    EXPECT_TRUE(ClientLink(QStringLiteral("Maple Street Bakery & Deli")).isEmpty());
    EXPECT_TRUE(ClientLink(QStringLiteral("Maple Stret Bakery")).isEmpty());

    // Differs from the portal's name only in case, the comma and "INC.", which the matching
    // ignores, so this one is suggested.
    RenameClient(QStringLiteral("Maple Stret Bakery"), QStringLiteral("MAPLE STREET BAKERY, INC."));
    Inbox->bRefreshClick();
    row = RowOf(maple, QStringLiteral("Checking"), 2025);
    EXPECT_EQ(Inbox->Grid()->model()->index(row, 1).data().toString(), QStringLiteral("◇  » MAPLE STREET BAKERY, INC."));
    entries = Inbox->LinkEntries(row);
    EXPECT_EQ(entries.value(1), QStringLiteral("MAPLE STREET BAKERY, INC.      » best match"));
    // Counts whole entries equal to the bare name. The client appears only with its "best match"
    // mark, so the count of the bare name is 0.
    EXPECT_EQ(entries.count(QStringLiteral("MAPLE STREET BAKERY, INC.")), 0) << "the suggested client is listed once";
}

// Goes through the states that need no import: no key, an empty list, sorting, searching and the
// loading overlay, with a picture of each except the search.
TEST_F(PortalInboxTest, SortSearchStatesAndOverlayPictures)
{
    SetDKMIntegrationKey(QString());
    // Clearing the key does not redraw the inbox by itself in this test, so the state is rendered
    // explicitly.
    Inbox->RenderState();
    EXPECT_EQ(Inbox->State(), TInboxState::isNoKey);
    Picture(QStringLiteral("state_no_key"));
    Inbox->bStateActionClick();
    EXPECT_EQ(Cards.last(), QStringLiteral("Dokimo is set up for you"));
    // Put back at once, because the refreshes that follow need a key.
    SetDKMIntegrationKey(Key);

    ScriptPortal(Cloud, {QJsonObject{{"status", 200}, {"body", "{\"data\":[]}"}}});
    Inbox->bRefreshClick();
    EXPECT_EQ(Inbox->State(), TInboxState::isEmpty);
    Picture(QStringLiteral("state_empty"));

    Inbox->bRefreshClick();
    // Column 3 is the year. The first call sorts upwards, so 2024 comes first; two more calls
    // bring the header back to plain "Year", so sorting goes round in three steps.
    Inbox->SortBy(3);
    EXPECT_EQ(Inbox->Grid()->model()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("▲ Year"));
    EXPECT_EQ(Inbox->Data()[std::size_t(Inbox->Rows().front().DataIdx)].Year, 2024);
    Picture(QStringLiteral("grid_sorted_column"));
    Inbox->SortBy(3);
    Inbox->SortBy(3);
    EXPECT_EQ(Inbox->Grid()->model()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Year"));

    Inbox->findChild<QLineEdit *>()->setText(QStringLiteral("maple"));
    // The search narrows Rows() itself, so a row of another client here means that the filter let
    // it through.
    for (const TGridRow &row : Inbox->Rows())
        EXPECT_EQ(row.ClientName, QStringLiteral("Maple Street Bakery"));
    Inbox->findChild<QLineEdit *>()->clear();

    Inbox->ShowLoading(true);
    Picture(QStringLiteral("overlay"));
    Inbox->ShowLoading(false);
}

// On a real X server: the import's question is painted while it waits for the answer (it once
// stayed a black box, answerable only blind).
class PortalXvfb : public PortalInboxTest
{
};

// Checks the real screen instead of a rendered widget, with the dock and a window that stays on
// top both open, since those could cover the card.
TEST_F(PortalXvfb, TheImportQuestionIsPaintedWhileItWaits)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a display: the CTest entry intake_preview_xvfb runs it under Xvfb";
    // The program's dock is on the desktop, in front of every other window.
    MainFormHooks().DKMActive = [] { return true; };
    TfTavrel *main = CreateMainForm();
    ASSERT_NE(main, nullptr);
    main->ShowDock();
    // A window kept in front of the others, as the Activity window is.
    QWidget topmost(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    topmost.setGeometry(1100, 300, 280, 180);
    topmost.show();
    Inbox->bRefreshClick();
    const int fern = RowOf(QStringLiteral("Blue Fern Cafe"), QStringLiteral("Checking"), 2025);
    ASSERT_GE(fern, 0);
    Inbox->GridClickCell(fern, 4 + 2);

    QImage shown;
    // Replaces the fixture's hook. Returning nullopt for the import's question leaves the card
    // open and waiting, as for a user; any other card is answered with 2 at once.
    SetCardAnswerHook([&shown](const TCardShowing &card) -> std::optional<int> {
        if (card.Title != QLatin1String("Import statements"))
            return 2;
        QPointer<QDialog> window = card.Window;
        // What the screen shows where the card is (not what the card's own window holds), once
        // it has painted, then "Not now".
        AfterItsFirstPaint(window, [window, &shown] {
            const QRect at = window->geometry();
            // Window 0 means the screen itself, so the picture includes whatever covers the card
            // at that place.
            shown = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), at.width(), at.height()).toImage();
            // Closes the waiting card with the same result AnswerCard gives for no; without it the
            // click below would never return.
            window->done(2);
        });
        return std::nullopt;
    });
    // A click of the user's, from the window system.
    QTest::mouseClick(Inbox->ImportButton(), Qt::LeftButton);
    // The click returns only after the card has closed, so the picture must exist by now. A null
    // image means that the card never painted.
    ASSERT_FALSE(shown.isNull());
    const QString picture = ArtifactPng(QStringLiteral("portal"), QStringLiteral("xvfb_import_question"));
    QDir().mkpath(QFileInfo(picture).path());
    shown.save(picture);
    // Counts pixels lighter than 200 of 255 and wants more than half of them. A card of 400 by 300
    // has 120000 pixels and needs over 60000 light ones, while a black box has none.
    qint64 light = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            light += qGray(shown.pixel(x, y)) > 200 ? 1 : 0;
    EXPECT_GT(light * 2, qint64(shown.width()) * shown.height()) << "the card is not painted";
    EXPECT_TRUE(Cell(fern, 3).Sel) << "Not now imports nothing and keeps the selection";
    FreeMainForm();
    MainFormHooks() = {};
}

} // namespace
