// The leftover check's review dialog (its sizes with and without disagreements, the double click,
// the bulk buttons, Esc and the frame, pictured) and the whole check against the cloud stand-in with
// a small older database: clean, disagreements only, import, declined, not now, a failed comparison
// and a refused request, automatic and manual.
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uLeftoverReview.h"
#include "ui/uReconcileRun.h"

#include "Artifacts.h"
#include "CloudFirm.h"
#include "LegacyFixture.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "data/uInstallHooks.h"
#include "migration/uLegacyDb.h"
#include "platform/uIniFile.h"
#include "platform/uLocale.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Leaves Conflict and the server and local fields at their defaults, so a row made here counts as
// something to add and not as a disagreement.
TLeftover NewItem(const char *friendly, const char *key, const char *detail = "")
{
    TLeftover item;
    item.Friendly = QString::fromLatin1(friendly);
    item.Key = QString::fromLatin1(key);
    item.Detail = QString::fromLatin1(detail);
    return item;
}

// Only the word and the server rule number vary between these rows. The accounts and the source
// are fixed, and the second column text and the hints expected below are built from them. A
// srvRule of 0 stands for a disagreement that cannot be switched to this computer's version.
TLeftover Disagreement(const char *key, qint32 srvRule)
{
    TLeftover item = NewItem("General journal rules", key, "for Blue Fern Cafe");
    item.Conflict = true;
    item.SrvRuleId = srvRule;
    item.SrvAccount = QStringLiteral("Fuel");
    item.SrvFrom = QStringLiteral("WS2 (ann)");
    item.LocalAccount = QStringLiteral("Auto:Gas");
    return item;
}

// The order matters to the tests, which address rows by index: 1 is the AMAZON rule, 3 is bob, and
// disagreements pushed on afterwards start at 4.
TLeftoverList NewItems()
{
    return {NewItem("Clients", "Corner Books"),
            NewItem("General journal rules", "AMAZON", "for Corner Books  ->  Office Supplies"),
            NewItem("Deposit rules", "SQUARE", "for Corner Books  ->  Sales"),
            NewItem("Users", "bob", "workstation 4")};
}

QString Png(const char *name)
{
    return ArtifactPng(QStringLiteral("leftover"), QString::fromLatin1(name));
}

// Looks through the form's children at any depth by object name and gives null when there is none.
// The callers use the result without testing it, so a control renamed in the dialog has to be
// renamed here too.
QWidget *Child(QWidget *form, const char *name)
{
    return form->findChild<QWidget *>(QString::fromLatin1(name));
}

} // namespace

// The dialog works on the caller's list and not on a copy of its own, so the tests read the
// choices from the list itself, which has to outlive the form.
TEST(LeftoverReview, NewItemsOnlyKeepTheHeightAndDoubleClicksChangeNothing)
{
    // The pin holds for the whole process until Reset. The checks in this test are all EXPECT,
    // which carry on after a failure, so the Reset at the end is still reached; an ASSERT would
    // return before it.
    TLocaleService::PinForTests(TPinnedLocale::US);
    TLeftoverList list = NewItems();
    TfReview form(list);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("  Sync check"));
    EXPECT_EQ(form.size(), QSize(720, 560));
    // The form has not been shown, so isVisible() would be false for every child. isVisibleTo()
    // tells whether the control would appear once the form does.
    EXPECT_FALSE(Child(&form, "ReviewConflictHint")->isVisibleTo(&form));
    EXPECT_FALSE(Child(&form, "ReviewAllMine")->isVisibleTo(&form));
    EXPECT_EQ(Child(&form, "ReviewNote")->y(), 452);
    EXPECT_EQ(Child(&form, "ReviewImport")->geometry(), QRect(428, 496, 260, 44));
    EXPECT_EQ(static_cast<TCardButton *>(Child(&form, "ReviewImport"))->text(), QStringLiteral("Import 4 items"));
    EXPECT_EQ(form.ListView()->model()->rowCount(), 4);
    // Row 3 is the user bob; his Detail, "workstation 4", ends up in the brackets.
    EXPECT_EQ(form.ListView()->model()->index(3, 2).data().toString(), QStringLiteral("Will be ADDED (workstation 4)"));
    // Row 1 is a new rule without a conflict, so there is no choice to flip and TakeMine has to
    // stay false.
    form.ToggleRow(1);
    EXPECT_FALSE(list.at(1).TakeMine);
    EXPECT_TRUE(RenderWidgetToPng(&form, Png("review_new_items")));
    TLocaleService::Reset();
}

TEST(LeftoverReview, DisagreementsGrowTheWindowAndTheChoicesLiveInTheList)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    TLeftoverList list = NewItems();
    list.push_back(Disagreement("SHELL", 17));
    list.push_back(Disagreement("CHEVRON", 18));
    list.push_back(Disagreement("COSTCO", 0));   // no server rule to switch: never chosen
    TfReview form(list);
    // Any disagreement makes room for the hint and the bulk buttons: 78 pixels more than with new
    // items only. The height goes from 560 to 638, the note from 452 to 530 and the import button
    // from 496 to 574.
    EXPECT_EQ(form.size(), QSize(720, 638));
    EXPECT_EQ(Child(&form, "ReviewNote")->y(), 530);
    EXPECT_EQ(Child(&form, "ReviewImport")->y(), 574);
    EXPECT_TRUE(Child(&form, "ReviewAllMine")->isVisibleTo(&form));
    // The count covers all three disagreements, COSTCO included, although that one cannot be
    // switched. Once a row is chosen, the hint changes from this explanation to a count of the
    // chosen ones.
    EXPECT_EQ(form.ConflictHintLabel()->Caption(),
              QStringLiteral("3 rules disagree with the firm. The firm's version is kept. Double-click one to use this "
                             "computer's instead."));
    EXPECT_TRUE(RenderWidgetToPng(&form, Png("review_conflicts")));

    // Four new items come first, so row 4 is SHELL, row 5 CHEVRON and row 6 COSTCO.
    const QModelIndex shell = form.ListView()->model()->index(4, 1);
    // Emitting the view's signal runs the dialog's handler without a real mouse or a shown window,
    // so the list can be checked on the next line.
    emit form.ListView()->doubleClicked(shell);
    EXPECT_TRUE(list.at(4).TakeMine);
    EXPECT_EQ(form.ListView()->model()->index(4, 2).data().toString(),
              QStringLiteral("for Blue Fern Cafe -> THIS COMPUTER'S \"Auto:Gas\"  (was \"Fuel\" from WS2 (ann))"));
    EXPECT_EQ(form.ConflictHintLabel()->Caption(), QStringLiteral("1 of 3 disagreements will be changed to this computer's version."));
    // COSTCO has server rule 0, so the toggle is refused and the count of chosen rows does not
    // move.
    form.ToggleRow(6);
    EXPECT_FALSE(list.at(6).TakeMine);

    // The bulk button sets the choice and does not flip it: SHELL, chosen by the double click,
    // stays chosen and CHEVRON joins it, while COSTCO is passed over. That gives 2 of 3.
    QTest::mouseClick(static_cast<QAbstractButton *>(Child(&form, "ReviewAllMine")), Qt::LeftButton);
    EXPECT_TRUE(list.at(5).TakeMine);
    EXPECT_FALSE(list.at(6).TakeMine);
    EXPECT_EQ(form.ConflictHintLabel()->Caption(), QStringLiteral("2 of 3 disagreements will be changed to this computer's version."));
    EXPECT_TRUE(RenderWidgetToPng(&form, Png("review_taken_over")));
    QTest::mouseClick(static_cast<QAbstractButton *>(Child(&form, "ReviewAllFirms")), Qt::LeftButton);
    EXPECT_FALSE(list.at(4).TakeMine || list.at(5).TakeMine);
    TLocaleService::Reset();
}

// Each way out of the dialog has a result of its own, because the check later treats them
// differently: declining for good leaves a marker, while "not now" and closing the frame leave
// none.
TEST(LeftoverReview, EscIsNotNowTheFrameIsClosedAndTheButtonsAnswer)
{
    const std::pair<std::function<void(TfReview &)>, int> cases[] = {
        {[](TfReview &f) { QTest::keyClick(f.ListView(), Qt::Key_Escape); }, kReviewNotNow},
        {[](TfReview &f) { f.close(); }, kReviewClosed},
        {[](TfReview &f) { QTest::mouseClick(static_cast<QAbstractButton *>(Child(&f, "ReviewDontAsk")), Qt::LeftButton); },
         kReviewDontAsk},
        {[](TfReview &f) { QTest::mouseClick(static_cast<QAbstractButton *>(Child(&f, "ReviewImport")), Qt::LeftButton); },
         kReviewImport},
    };
    for (const auto &[act, result] : cases) {
        TLeftoverList list = NewItems();
        TfReview form(list);
        // The timer fires only once exec() runs its event loop, so the action meets a dialog that
        // is already waiting for an answer. act is copied by an init capture because C++17 does
        // not let a lambda capture a structured binding directly.
        QTimer::singleShot(0, &form, [&form, act = act] { act(form); });
        EXPECT_EQ(form.exec(), result);
    }
}

// --- the whole check against the cloud stand-in -----------------------------------------------------------

namespace {

// Built on first use and shared by all tests of the suite; the fixture starts and stops it once
// and empties it before each round. AddRow names the same firm, 7461, in its query, so the two
// have to change together.
TSuiteCloud &Cloud()
{
    static TSuiteCloud cloud(QStringLiteral("7461"), QStringLiteral("leftover-run-key-77c2"), QStringLiteral("Run firm"));
    return cloud;
}

// Puts one row on the server side and returns its new ID, which a rule row then carries as
// CLIENT_ID. An answer that is not JSON or has no numeric ID gives 0.
qint32 AddRow(const char *resource, const QJsonObject &row)
{
    const QString answer = BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/") + QLatin1String(resource) +
                                                                  QStringLiteral("?partner=7461"),
                                      QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    return QJsonDocument::fromJson(answer.toUtf8()).object().value("ID").toInt();
}

void Script(const char *json)
{
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"), QString::fromLatin1(json));
}

// What the card hook saw and what it is to answer: the titles in the order shown, and the result
// given for the review dialog.
struct TShown
{
    QStringList Titles;
    int ReviewAnswer = kReviewNotNow;
};

class LeftoverRun : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud().Start(); }
    static void TearDownTestSuite() { Cloud().Stop(); }
    void SetUp() override
    {
        ASSERT_TRUE(Cloud().Fresh()) << Cloud().Error().toStdString();
        SetLeftoverTraceFileForTests(QDir(Folder.path()).filePath(QStringLiteral("reconcile_trace.log")));
        Shown = TShown{};
        // Clears hooks an earlier test has set, such as the folder reader of the damaged data
        // test, which would otherwise point this one at the wrong old data.
        InstallHooks() = TInstallHooks{};
        Data = CreateDataModule1();
        // Gives each round folders of its own, so a marker written by one case cannot stop or
        // satisfy the next. In the table test the framework's own SetUp takes round 1 and the
        // first case works in data2 and old2.
        ++Round;
        // The slash at the end is needed: Marker() appends the file name directly, and without it
        // would look for "data2tavrel.ini" beside the folder.
        Data->FDataDir = QDir(Folder.path()).filePath(QStringLiteral("data%1").arg(Round)) + QLatin1Char('/');
        QDir().mkpath(Data->FDataDir);
        Data->FBridgeReady = true;
        // Answers every card in place of a user, so no test waits on a dialog. The review gets the
        // answer the test chose, any other card gets 1. The title is noted first, so Titles also
        // proves which cards did not come up.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Shown.Titles << card.Title;
            if (card.Key == QLatin1String("leftover_review")) {
                if (Shown.ReviewAnswer == kReviewImport)
                    RenderWidgetToPng(card.Window, Png("review_before_import"));
                return Shown.ReviewAnswer;
            }
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("leftover"), CardPictureName(QStringLiteral("card_"), card.Title)));
            return 1;
        });
    }
    void TearDown() override
    {
        // The hook holds this fixture's pointer, so it has to go before the fixture does.
        SetCardAnswerHook({});
        FreeDataModule1();
        SetLeftoverTraceFileForTests(QString());
    }
    // Needs the data module and the round number from SetUp, so it is called after it and before
    // the check.
    void OpenOlderFiles(const legacyfixture::TLegacyRows &rows)
    {
        const QString folder = QDir(Folder.path()).filePath(QStringLiteral("old%1").arg(Round));
        QDir().mkpath(folder);
        legacyfixture::MakeLegacyFolder(folder, rows);
        Data->OpenLegacyABS(folder);
    }
    // Opens the ini file anew on each call, so it reads what the check has stored. The tests take
    // an empty text to mean that nothing was marked and the check may run again.
    QString Marker() const
    {
        return TIniFile(Data->FDataDir + QStringLiteral("tavrel.ini"))
            .ReadString(QStringLiteral("Migration"), QStringLiteral("LeftoverCheck"));
    }

    QTemporaryDir Folder;
    TDataModule1 *Data = nullptr;
    TShown Shown;
    int Round = 0;
};

// One client with one rule: against an empty server both are new, and against a server that has
// them nothing is left over.
const legacyfixture::TLegacyRows kNewClient{
    {QStringLiteral("INSERT INTO Quickbooks (ID, Client_Name) VALUES (1, 'Corner Books')")},
    {QStringLiteral("INSERT INTO Rules (Client_ID, Word, Account) VALUES (1, 'AMAZON', 'Supplies')")},
    {}};

} // namespace

TEST_F(LeftoverRun, AutomaticAndManualOutcomes)
{
    struct Case
    {
        const char *Name;
        bool Automatic;
        bool Server;            // the firm already has Corner Books and its rule
        int ReviewAnswer;
        const char *Script;     // a scripted failure, or nullptr
        const char *Marker;
        QStringList Titles;
    };
    const QString review = QStringLiteral("This computer has extra data");
    // The two scripted failures hit different stages. A failing read of TV_USERS breaks the
    // comparison, so no review comes up; a failing batch for TV_RULES lets the review through and
    // breaks the import after it. Neither leaves a marker. Where ReviewAnswer is 0 no review is
    // expected, and one that came up would show in Titles.
    const Case cases[] = {
        {"clean, automatic", true, true, 0, nullptr, "clean", {}},
        {"clean, manual", false, true, 0, nullptr, "clean", {QStringLiteral("All caught up")}},
        {"import", true, false, kReviewImport, nullptr, "imported", {review, QStringLiteral("All synced up")}},
        {"declined", false, false, kReviewDontAsk, nullptr, "declined", {review}},
        {"not now", true, false, kReviewNotNow, nullptr, "", {review}},
        {"closed by the frame", true, false, kReviewClosed, nullptr, "", {review}},
        {"failed comparison, automatic", true, false, 0,
         R"({"path":"/v1/data/TV_USERS","method":"GET","status":500,"body":"{\"error\":\"down\"}"})", "", {}},
        {"failed comparison, manual", false, false, 0,
         R"({"path":"/v1/data/TV_USERS","method":"GET","status":500,"body":"{\"error\":\"down\"}"})", "",
         {QStringLiteral("Could not compare with the server")}},
        {"refused batch", false, false, kReviewImport,
         R"({"path":"/v1/batch/TV_RULES","method":"POST","status":500,"body":"{\"error\":\"down\"}"})", "",
         {review, QStringLiteral("Some items were not sent")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // The framework has already run SetUp once, so the loop tears down first and then sets up
        // again. The last case is left for the framework's own TearDown.
        TearDown();
        SetUp();
        OpenOlderFiles(kNewClient);
        if (c.Server) {
            const qint32 id = AddRow("TV_QUICKBOOKS", {{"CLIENT_NAME", "Corner Books"}});
            // The old file says "Supplies" and the server "supplies"; the case still has to end as
            // clean, so a difference in letter case alone is no disagreement.
            AddRow("TV_RULES", {{"CLIENT_ID", id}, {"WORD", "AMAZON"}, {"ACCOUNT", "supplies"}});
        }
        // Scripted after the rows are in, so that only the check's own requests meet the failure.
        if (c.Script)
            Script(c.Script);
        Shown.ReviewAnswer = c.ReviewAnswer;
        RunLeftoverCheck(c.Automatic, {});
        EXPECT_FALSE(LeftoverCheckRunning());
        EXPECT_EQ(Marker(), QString::fromLatin1(c.Marker));
        EXPECT_EQ(Shown.Titles, c.Titles);
    }
}

TEST_F(LeftoverRun, DisagreementsOnlyAreCleanAndTheManualCardNotesThem)
{
    const qint32 id = AddRow("TV_QUICKBOOKS", {{"CLIENT_NAME", "Corner Books"}});
    // "Office" against the old file's "Supplies" is a real disagreement, but with nothing new to
    // import it brings up no review and the check counts as clean.
    AddRow("TV_RULES", {{"CLIENT_ID", id}, {"WORD", "AMAZON"}, {"ACCOUNT", "Office"}});
    OpenOlderFiles(kNewClient);
    QStringList progress;
    RunLeftoverCheck(false, [&progress](const QString &text) { progress << text; });
    EXPECT_EQ(Marker(), QStringLiteral("clean"));
    EXPECT_EQ(Shown.Titles, QStringList{QStringLiteral("All caught up")});
    EXPECT_TRUE(progress.contains(QStringLiteral("Checking clients...")));
    EXPECT_TRUE(progress.contains(QStringLiteral("Checking general journal rules, done")));
    EXPECT_EQ(progress.last(), QStringLiteral("Comparison finished, everything here is already on the server."));
}

// The folder of the old data holds files that do not open: the manual check says so, not that
// there is no old data, and marks nothing.
TEST_F(LeftoverRun, OldDataThatDoesNotOpenIsToldAsSuchOnAManualCheck)
{
    const QString folder = QDir(Folder.path()).filePath(QStringLiteral("damaged"));
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("Tavrel.ABS")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a database");
    file.close();
    // Ignores its argument and names the damaged folder, since this test opens no old files
    // through the fixture.
    InstallHooks().ReadLegacyFolder = [folder](const QString &) { return folder; };
    RunLeftoverCheck(false, {});
    EXPECT_EQ(Shown.Titles, QStringList{QStringLiteral("Could not open the old Tavrel data")});
    EXPECT_TRUE(Marker().isEmpty());
    EXPECT_FALSE(LeftoverCheckRunning());
}

TEST_F(LeftoverRun, NothingToCompareShowsTheManualCardOnlyAndTheImportReloadsTheTables)
{
    RunLeftoverCheck(true, {});
    EXPECT_TRUE(Shown.Titles.isEmpty());
    RunLeftoverCheck(false, {});
    EXPECT_EQ(Shown.Titles, QStringList{QStringLiteral("Nothing to check here")});
    EXPECT_TRUE(Marker().isEmpty());

    Shown.Titles.clear();
    OpenOlderFiles(kNewClient);
    // Opened before the import and seen empty, so the one record counted later can only come from
    // a reload.
    Data->Table_Quickbooks->Open();
    ASSERT_EQ(Data->Table_Quickbooks->RecordCount(), 0);
    Shown.ReviewAnswer = kReviewImport;
    LeftoverCheckOnStart(false);
    EXPECT_EQ(Marker(), QStringLiteral("imported"));
    EXPECT_EQ(Data->Table_Quickbooks->RecordCount(), 1) << "the clients reloaded after the import";

    // Once marked, the start-up does not run it again; "migrated" wins over the check.
    Shown.Titles.clear();
    // The review answer is still import, so a second run would have added titles.
    LeftoverCheckOnStart(false);
    EXPECT_TRUE(Shown.Titles.isEmpty());
    // The argument says that a migration took place; it replaces the "imported" marker already
    // there.
    LeftoverCheckOnStart(true);
    EXPECT_EQ(Marker(), QStringLiteral("migrated"));
}
