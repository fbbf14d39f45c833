// The data-upgrade wizard over the older-database fixture against the cloud stand-in: its pages and
// conclusions pictured under build/artifacts/upgrade/, the grid's cells and colours, the result, and
// two posted clicks on "Start Upgrade" making one run.
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uMigration.h"

#include "Artifacts.h"
#include "CloudFirm.h"
#include "LegacyFixture.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uMainThreadWait.h"
#include "migration/uLegacyDb.h"
#include "platform/uLocale.h"
#include "platform/uSystemInfo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kPartner = QStringLiteral("WIZ-1");

TSuiteCloud &Cloud()
{
    static TSuiteCloud cloud(kPartner, QStringLiteral("wizard-key"), QStringLiteral("Wizard Firm"));
    return cloud;
}

// The state comes by value, so inserting the partner changes a copy and leaves the caller's table
// of cases as it was.
void Upgrade(QJsonObject state)
{
    state.insert("partner", kPartner);
    CloudControl(*Cloud().Process(), "/__test/upgrade", state);
}

// The body travels as a JSON string inside the posted object, so it need not be JSON itself: an
// HTML page can be scripted as well.
void Script(const QString &path, int status, const QString &body)
{
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QString::fromUtf8(QJsonDocument(QJsonObject{{"path", path}, {"status", status}, {"body", body}})
                                     .toJson(QJsonDocument::Compact)));
}

// An answer that is no JSON array parses to an empty one and counts as 0, so a failed request
// reads as no calls.
int CallsOf(const QString &path)
{
    const QString answer = BridgeCall(QStringLiteral("GET"), QStringLiteral("/__test/requests?path=") + path, QString());
    return int(QJsonDocument::fromJson(answer.toUtf8()).array().size());
}

void Picture(QWidget *wizard, const char *name)
{
    EXPECT_TRUE(RenderWidgetToPng(wizard, ArtifactPng(QStringLiteral("upgrade"), QString::fromLatin1(name)))) << name;
}

// A click posted to the button, as the window system would deliver it.
void PostClick(QWidget *button)
{
    // The posted queue deletes its events after delivery, so both are made with new. Nothing
    // reaches the button until events are processed.
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    const QPointF global = button->mapToGlobal(at);
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

class Migration : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud().Start(); }
    static void TearDownTestSuite() { Cloud().Stop(); }
    void SetUp() override
    {
        ASSERT_TRUE(Cloud().Fresh()) << Cloud().Error().toStdString();
        TLocaleService::PinForTests(TLocaleFormats::US());
        legacyfixture::MakeUpgradeFolder(Root.path());
        // The folder must be filled before it is opened. QTemporaryDir gives its path without a
        // closing slash, so one is added.
        Legacy.OpenLegacyABS(Root.path() + QLatin1Char('/'));
        Upgrade({{"state", "not_started"}});
    }
    void TearDown() override
    {
        // A test's hook may hold references to its local variables, which are gone by now, so it
        // is emptied before the rest of the clean-up.
        WaitLoopHooks().PumpPaints = {};
        Legacy.CloseLegacyABS();
        TLocaleService::Reset();
    }

    // Members are destroyed in reverse order, so the databases go before the folder holding their
    // files is removed.
    QTemporaryDir Root;
    TLegacyDatabases Legacy;
};

} // namespace

TEST_F(Migration, WelcomePreparationAndASuccessfulRun)
{
    TfMigration wizard(Legacy);
    wizard.show();
    Picture(&wizard, "welcome");
    wizard.ShowPrepare();
    Picture(&wizard, "preparation");

    // The run repaints through the wait loop's pass: the picture of the run is taken there.
    bool pictured = false;
    WaitLoopHooks().PumpPaints = [&] {
        // Only repaint requests are delivered here, so the picture is current and no other posted
        // event is handled in the middle of the run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        if (!pictured && wizard.StatusLabel()->Caption().contains(QStringLiteral("100 of 250"))) {
            pictured = true;
            Picture(&wizard, "mid_run");
        }
    };
    wizard.RunUpgrade();
    EXPECT_TRUE(pictured);
    EXPECT_TRUE(wizard.Result());
    EXPECT_TRUE(wizard.MovedData());
    EXPECT_TRUE(wizard.SuccessPage()->isVisible());
    Picture(&wizard, "success");

    QTableWidget *grid = wizard.Grid();
    // This is fatal because item() returns null for a row that isn't there, and the lines below
    // use its result directly.
    ASSERT_EQ(grid->rowCount(), 11);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("   Clients"));
    EXPECT_EQ(grid->item(3, 1)->text(), QStringLiteral("250"));
    EXPECT_EQ(grid->item(3, 2)->text(), QStringLiteral("\u2713  verified"));
    EXPECT_EQ(grid->item(7, 2)->text(), QStringLiteral("\u2713  nothing to move (empty)"));
}

TEST_F(Migration, EachConclusionBeforeAnyTable)
{
    // Each case sets up one cause: a posted state, a scripted answer, or an address that doesn't
    // answer. Only the firm that is already done counts as a success, and none of them moves data.
    const struct
    {
        const char *picture;
        QJsonObject state;
        QString scripted;   // an answer of acquire instead
        bool unreachable;
        QString heading;
        bool result;
    } cases[] = {
        {"up_to_date", {{"state", "done"}, {"workstation", "FRONT-DESK"}}, {}, false, "Already up to date.", true},
        {"another_workstation", {{"state", "in_progress"}, {"workstation", "FRONT-DESK"}, {"user", "MJONES"}}, {}, false,
         "Another workstation is upgrading this firm.", false},
        {"no_connection", {}, {}, true, "Couldn't reach the server.", false},
        {"unexpected_answer", {}, QStringLiteral(R"({"result":"later"})"), false, "Couldn't start.", false},
        {"portal_page", {}, QStringLiteral("<html>gateway</html>"), false, "Couldn't reach the server.", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.picture);
        ASSERT_TRUE(Cloud().Fresh());
        if (!c.state.isEmpty())
            Upgrade(c.state);
        // Both scripted answers carry status 200, so the body alone decides: JSON with an unknown
        // result means the run couldn't start, while an HTML page counts as not reaching the
        // server.
        if (!c.scripted.isEmpty())
            Script(QStringLiteral("/v1/migrate/acquire"), 200, c.scripted);
        if (c.unreachable)
            SetBridgeBaseURL(QStringLiteral("http://127.0.0.1:9"));
        TfMigration wizard(Legacy);
        wizard.show();
        wizard.ShowPrepare();
        wizard.RunUpgrade();
        EXPECT_EQ(wizard.BannerLabel()->Caption(), c.heading);
        EXPECT_TRUE(wizard.BannerLabel()->isVisible());
        EXPECT_FALSE(wizard.Grid()->isVisible());
        EXPECT_TRUE(wizard.CloseButton()->isEnabled());
        EXPECT_EQ(wizard.Result(), c.result);
        EXPECT_FALSE(wizard.MovedData());
        Picture(&wizard, c.picture);
    }
}

TEST_F(Migration, ACountShortOfTheOlderTableEndsNotFinished)
{
    Upgrade({{"count_short", 3}, {"count_short_resource", "TV_RULES"}});
    TfMigration wizard(Legacy);
    wizard.show();
    wizard.ShowPrepare();
    wizard.RunUpgrade();
    // The shortfall of 3 is larger than this table's 2 rows, and the cell reads 0 of 2, not a
    // negative count.
    EXPECT_EQ(wizard.Grid()->item(5, 2)->text(), QStringLiteral("\u2717  check failed (0 of 2)"));
    EXPECT_TRUE(wizard.StatusLabel()->Caption().startsWith(QStringLiteral("Not finished.  Some data did not move")));
    EXPECT_EQ(wizard.StatusLabel()->Color(), QColor(0xB0, 0x5F, 0x0B));
    EXPECT_FALSE(wizard.Result());
    // Result and MovedData are separate answers: a run that gets the lock and then fails its check
    // leaves the first false and the second true.
    EXPECT_TRUE(wizard.MovedData()) << "the run got past the lock";
    EXPECT_EQ(CallsOf(QStringLiteral("/v1/migrate/fail")), 1);
    Picture(&wizard, "not_finished");
}

TEST_F(Migration, TwoPostedClicksOnStartMakeOneRun)
{
    TfMigration wizard(Legacy);
    wizard.show();
    wizard.ShowPrepare();
    // Both clicks and the close are queued before any is handled, so the later two are already
    // waiting when the first click starts the run.
    PostClick(wizard.StartButton());
    PostClick(wizard.StartButton());
    QCoreApplication::postEvent(&wizard, new QCloseEvent);   // the close box, clicked during the run
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(wizard.RunCount(), 1);
    EXPECT_EQ(CallsOf(QStringLiteral("/v1/migrate/acquire")), 1);
    EXPECT_TRUE(wizard.Result());
    // isHidden reads the page's own flag. isVisible would be false here in any case, because the
    // window around the page is closed.
    EXPECT_FALSE(wizard.SuccessPage()->isHidden()) << "the run ended before the close box was read";
    EXPECT_FALSE(wizard.isVisible()) << "then the close box closed the window";
}

TEST_F(Migration, TheSuccessPageCountsRowsWithThousandsSeparators)
{
    TfMigration wizard(Legacy);
    wizard.ShowSuccess(1234567, 9);
    EXPECT_TRUE(wizard.Result());
    EXPECT_TRUE(wizard.MovedData());
    // The text is found by position, as the second label of the page, so a label added before it
    // would break this check.
    const auto *body = wizard.SuccessPage()->findChildren<TCardLabel *>().at(1);
    EXPECT_EQ(body->Caption(), QStringLiteral("1,234,567 records across 9 areas were moved and verified. Everything is "
                                              "safely on the central server now, Tavrel 2.0 is ready to go."));
}

TEST_F(Migration, TheModalWizardAnswersItsResultAndWhatMoved)
{
    // The hook drives the wizard in place of a person: it prepares, runs, and answers 1 for a
    // success or 2 otherwise.
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        EXPECT_EQ(card.Key, QStringLiteral("data_upgrade"));
        auto *wizard = qobject_cast<TfMigration *>(card.Window);
        wizard->ShowPrepare();
        wizard->RunUpgrade();
        return wizard->Result() ? 1 : 2;
    });
    Upgrade({{"state", "done"}});
    EXPECT_TRUE(RunDataUpgradeWizard(Legacy)) << "already up to date is a success";
    EXPECT_FALSE(UpgradeMovedData());
    // The second run needs a clean firm. UpgradeMovedData then turns from false to true, so it
    // speaks of the latest run.
    ASSERT_TRUE(Cloud().Fresh());
    Upgrade({{"state", "not_started"}});
    EXPECT_TRUE(RunDataUpgradeWizard(Legacy));
    EXPECT_TRUE(UpgradeMovedData());
    // The hook outlives this test unless it is emptied, and would answer cards shown by later
    // ones.
    SetCardAnswerHook({});
}
