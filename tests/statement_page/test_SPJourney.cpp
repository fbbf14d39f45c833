// A statement read by the cloud stand-in whose send-queue row names a PDF on this computer (a path
// with spaces and non-ASCII letters): the review's Ctrl+P item shows the page beside it, and moving
// through the lines marks each one. Runs under Xvfb with the StatementPageXvfb cases.
#include "SPFixtures.h"

#include "DemoFirm.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uFolders.h"
#include "statement_page/web/uStatementPage.h"

#include <QAction>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Runs the statement page against one demo cloud shared by the suite, while the folders, data
// module and page are set up anew for each test. SetUp points the bridge and the global
// DataModule1 at test objects, and TearDown undoes this in turn, starting with the page.
class StatementPageXvfbJourney : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud = StartDemoCloud(Firm); }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
    }
    void SetUp() override
    {
        // A skip here leaves SetUp at once, but TearDown still runs, so its steps must also work
        // when Module was never created.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a display: the CTest entry statement_page_xvfb runs it under Xvfb";
        // A fatal failure inside a helper only leaves that helper; the wrapper makes it end SetUp
        // too.
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        OverrideFolderForTests(TFolder::RoamingAppData, Dir.filePath(QStringLiteral("roaming")));
        OverrideFolderForTests(TFolder::LocalAppData, BrowserRunFolder().filePath(QStringLiteral("local")));
        SetSPBrowserUsableForTests(true);
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        // The same workstation number goes into the send-queue row below.
        Module->Workstation = QStringLiteral("1");
    }
    void TearDown() override
    {
        ResetStatementPageForTests();
        SetSPBrowserUsableForTests(std::nullopt);
        // DataModule1 is a plain pointer to what Module owns, so it is cleared before the object
        // is destroyed and never dangles.
        DataModule1 = nullptr;
        Module.reset();
        ResetBridgeForTests();
        ResetFolderOverrides();
    }

    // Static because the suite-level functions have no fixture object, and GoogleTest builds a new
    // fixture for each test.
    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    QTemporaryDir Dir;
    std::unique_ptr<TDataModule1> Module;
};

TEST_F(StatementPageXvfbJourney, CtrlPShowsTheSentPdfBesideTheReviewAndEachLineIsMarked)
{
    QDir().mkpath(Dir.filePath(QStringLiteral("Bank statements")));
    TPdfPage page;
    page.Pieces = {Text(72, 100, "01/15 AMAZON MKTPLACE 25.99"), Text(72, 130, "01/16 PAYROLL ACME CORP 1,200.00"),
                   Text(72, 160, "01/17 CITY WATER UTILITY 61.40")};
    const QString pdf = WriteBytes(Dir.filePath(QStringLiteral("Bank statements/Chase 1234^März 2026.pdf")), SPMakePdf({page}));
    TFakeReviewHost host;
    // UNIQUE_ID carries the review's own Uid, which ties this row to the review, and PDF_FILE
    // holds the full local path. The row is posted before the menu item is triggered, so it is
    // there when the file is looked up.
    const QJsonObject row{{"REGISTRATION_ID", Firm.value("partner").toString()}, {"CLIENT_ID", "1"}, {"PDF_FILE", pdf},
                          {"SENT", true}, {"UNIQUE_ID", host.Uid}, {"ACCOUNT_NAME", "Checking 1234"}, {"WORKSTATION", "1"},
                          {"CREDITCARD", false}};
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_SEND_QUEUE?partner=%1").arg(Firm.value("partner").toString()),
               QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    // These lines are written differently from the PDF text: the date has a year, money out has a
    // minus sign and thousands have no comma. So 01/16/2026 with 1200.00 has to find "01/16
    // PAYROLL ACME CORP 1,200.00".
    FillLines(*host.Lines, {{"01/15/2026", "AMAZON MKTPLACE", "-25.99"},
                            {"01/16/2026", "PAYROLL ACME CORP", "1200.00"},
                            {"01/17/2026", "CITY WATER UTILITY", "-61.40"}});
    host.Window.show();
    // The page is placed from the review's geometry, so the window must really be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.Window));
    TSPWatch *watch = AttachStatementPage(&host, &host.Menu);
    watch->PageItem()->trigger();   // "Show on the statement" (Ctrl+P)
    // The cast gives null both when there is no page window and when it is of another type. No
    // events are awaited after the trigger, so the window, file and state must be ready when it
    // returns.
    TfStatementPage *statement = qobject_cast<TfStatementPage *>(StatementPageWindow());
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->File(), pdf) << "the file comes from the send-queue row";
    EXPECT_EQ(statement->State(), TSPState::spsPage);
    // QRect::right() is left + width - 1, so the added 1 reaches the first pixel past the review
    // and the 8 is the gap. A review at left 100 and 800 wide has right 899, which puts the page
    // at 908.
    EXPECT_EQ(statement->PlacedBounds().left(), host.Window.geometry().right() + 1 + 8) << "beside the review";

    QStringList places;
    // Keeps the text of each "place" report in order of arrival; other kinds are ignored.
    QObject::connect(statement, &TfStatementPage::PageReported, [&](const QString &kind, const QString &text) {
        if (kind == QLatin1String("place"))
            places << QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("text")).toString();
    });
    // The first wait is the long one, as the browser has to start and load the PDF before a line
    // can be marked. It also guarantees that places is not empty, which the later calls to last()
    // depend on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !places.isEmpty(); }, 90000)) << "the first line was not marked";
    EXPECT_TRUE(places.last().contains(QStringLiteral("AMAZON")));
    EXPECT_TRUE(statement->Browser()->url().toString().endsWith(QStringLiteral("/statementpage.html")));
    // The browser's surface made Qt create the page's window anew: it is still tied to the review, so a
    // modal review does not block its buttons.
    ASSERT_TRUE(statement->windowHandle());
    EXPECT_EQ(statement->windowHandle()->transientParent(), host.Window.windowHandle());
    host.Lines->Next();
    // Looks at the newest report only, because the marks of earlier lines stay in the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return places.last().contains(QStringLiteral("PAYROLL")); }, 20000));
    host.Lines->Next();
    ASSERT_TRUE(QTest::qWaitFor([&] { return places.last().contains(QStringLiteral("WATER")); }, 20000));
}

} // namespace
