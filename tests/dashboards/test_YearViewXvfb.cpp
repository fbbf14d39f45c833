// The Year view window on a real X server against tavrel-cloud (the YearViewXvfb cases, run by the
// CTest entry dashboards_xvfb under Xvfb): opening fetches at once, a client change asks only for
// that client's 1.x figures, a status is saved with one POST and shows at once, a failed save gives
// its card and changes nothing, a service without month statuses hides Set a status, a fetch that
// finishes while the window is open keeps the selection, and Send statements moves the clients
// table to the client.

#include "YearCloud.h"

#include "Artifacts.h"
#include "OnScreen.h"

#include "bridge/uBridgeTable.h"
#include "dashboards/uMonthStatusDlg.h"
#include "dashboards/uYearFetch.h"
#include "dashboards/uYearMemory.h"
#include "dashboards/uYearView.h"
#include "dashboards/uYearWindow.h"
#include "data/uData.h"
#include "platform/uMainThread.h"
#include "app/uProgramWiring.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uPickBox.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

int Requests(const QString &path, const QString &method = QStringLiteral("GET"))
{
    int count = 0;
    for (const QJsonValue &request : LoggedRequests(path))
        count += request.toObject().value("method").toString() == method;
    return count;
}

int AccountNamed(const TYGGrid &grid, const QString &name)
{
    for (int a = 0; a < grid.Accounts(); ++a)
        if (grid.Snap().Accounts.at(a).Name == name)
            return a;
    return -1;
}

class YearViewXvfb : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud.Start(); }
    static void TearDownTestSuite() { Cloud.Stop(); }
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a display: the CTest entry dashboards_xvfb runs it under Xvfb";
        ResetYearMemoryForTests();
        ResetYearModuleForTests();
        ResetYearViewForTests();
        if (!Cloud.Fresh())
            GTEST_SKIP() << Cloud.Error().toStdString();
        // The program's own wiring hands finished fetches to the open window.
        WireYearView();
        Year = QDate::currentDate().year();
        // Last year posted for two clients, so every past month of this year is missing.
        Control(QStringLiteral("/__test/posted-year"), {{"clients", 2}, {"year", Year - 1}, {"first_client", 5}});
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->FDataDir = Dir.path() + QLatin1Char('/');
        Module->Workstation = QStringLiteral("1");
        Module->Table_Quickbooks->OpenForAppend();
        Module->Table_Quickbooks->LoadFromJson(
            QStringLiteral(R"([{"ID":5,"CLIENT_NAME":"Blue Fern Cafe"},{"ID":6,"CLIENT_NAME":"Cedar Ridge Dental"}])"));
        Module->Table_USers->OpenForAppend();
        Module->Table_Completed->OpenForAppend();
        // The window opens modally: each test acts once it shows; cards are answered here.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Key;
            if (card.Key == QLatin1String("year_view_status_failed")) {
                EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPng("yearview", "card_status_not_saved")));
            }
            if (auto *window = qobject_cast<TfYearGrid *>(card.Window)) {
                QTimer::singleShot(0, window, [this, window] {
                    if (Act)
                        Act(*window);
                    if (window->isVisible())
                        window->reject();
                });
                QTimer::singleShot(60000, window, [window] { window->done(99); });
                return std::nullopt;
            }
            if (card.Key == QLatin1String("month_status")) {
                TStatusDlg *dlg = card.Window->findChild<TStatusDlg *>();
                const int row = dlg ? int(dlg->Codes.indexOf(StatusToPick)) : -1;
                QTimer::singleShot(0, card.Window, [dlg, row] {
                    dlg->List->setCurrentRow(row);
                    QCoreApplication::postEvent(dlg->Note, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
                });
                return std::nullopt;
            }
            return 1;
        });
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        ResetYearViewForTests();
        ResetYearModuleForTests();
        ResetYearMemoryForTests();
        DataModule1 = nullptr;
        Module.reset();
    }

    // Waits for the window's fetch to hand over.
    static bool Fetched() { return RunUntil([] { return !YearLists().FetchRunning; }); }

    QTemporaryDir Dir;
    std::unique_ptr<TDataModule1> Module;
    QStringList Cards;
    std::function<void(TfYearGrid &)> Act;
    int StatusToPick = 1;
    int Year = 0;

    static inline TSuiteCloud Cloud{kYearPartner, kYearKey, QStringLiteral("Year firm")};
};

TEST_F(YearViewXvfb, OpeningFetchesAtOnceAndAClientChangeAsksOnlyForItsLegacyRows)
{
    Act = [](TfYearGrid &window) {
        ASSERT_TRUE(Fetched());
        EXPECT_EQ(Requests(QStringLiteral("/v1/dash/rows")), 1);
        EXPECT_EQ(window.View()->Grid().Snap().SentCheck, 1);
        EXPECT_EQ(window.View()->Grid().Accounts(), 2);
        EXPECT_TRUE(RenderWidgetToPng(&window, ArtifactPng("yearview", "xvfb_window_opened")));
        // Another client within three minutes: its 1.x rows only.
        window.ClientBox()->SetValue(QStringLiteral("Cedar Ridge Dental"), false);
        emit window.ClientBox()->Picked(window.ClientBox());
        ASSERT_TRUE(RunUntil([] { return YearLists().LegacyRows.contains(6); }));
        EXPECT_EQ(Requests(QStringLiteral("/v1/dash/rows")), 1);
        const QJsonArray legacy = LoggedRequests(QStringLiteral("/v1/dash/legacy"));
        ASSERT_FALSE(legacy.isEmpty());
        EXPECT_TRUE(legacy.last().toObject().value("query").toString().contains("client=6"))
            << legacy.last().toObject().value("query").toString().toStdString();
    };
    ShowYearView(5, false);
    EXPECT_EQ(LastYearClient(), 6);
    // The menu opens the client shown last and fetches again at once.
    Act = [](TfYearGrid &window) {
        EXPECT_EQ(window.ClientId(), 6);
        ASSERT_TRUE(Fetched());
        EXPECT_EQ(Requests(QStringLiteral("/v1/dash/rows")), 2);
    };
    ShowYearView(0, false);
}

TEST_F(YearViewXvfb, StatusesSaveWithOnePostAFailureChangesNothingAndWithoutTheTableTheButtonHides)
{
    if (QDate::currentDate().month() < 3)
        GTEST_SKIP() << "needs two past months in this year";
    Act = [this](TfYearGrid &window) {
        ASSERT_TRUE(Fetched());
        const int checking = AccountNamed(window.View()->Grid(), QStringLiteral("Operating Checking"));
        ASSERT_GE(checking, 0);
        window.View()->Select(checking, 0);
        ASSERT_EQ(window.View()->Grid().Cell(checking, 0).Kind, ykMissing);
        EXPECT_TRUE(window.BStatus->isVisible());
        EXPECT_EQ(window.BStatus->text(), "Set a status");

        // Saved: one POST with the members in the service's order; the month shows it at once.
        StatusToPick = 1;
        window.StatusClick();
        EXPECT_EQ(Requests(QStringLiteral("/v1/data/TV_MONTH_STATUS"), QStringLiteral("POST")), 1);
        const QJsonArray log = LoggedRequests(QStringLiteral("/v1/data/TV_MONTH_STATUS"));
        const QString body = log.last().toObject().value("body").toString();
        QStringList members;
        for (const auto &match : QRegularExpression(QStringLiteral("\"([A-Z_]+)\":")).globalMatch(body))
            members << match.captured(1);
        EXPECT_EQ(members, (QStringList{"CLIENT_ID", "ACCOUNT", "IS_CC", "YEAR_MONTH", "STATUS", "NOTE", "SET_BY",
                                        "SET_BY_WS", "SET_BY_VERSION"}));
        EXPECT_TRUE(body.contains(QStringLiteral("\"YEAR_MONTH\":\"%1-01\"").arg(Year))) << body.toStdString();
        EXPECT_EQ(window.View()->Grid().Cell(checking, 0).Kind, ykNoActivity);
        EXPECT_EQ(window.BStatus->text(), "Change the status");
        EXPECT_TRUE(RenderWidgetToPng(&window, ArtifactPng("yearview", "xvfb_status_saved")));

        // A scripted 500: the card, and the month stays as it was.
        Script({{"path", "/v1/data/TV_MONTH_STATUS"}, {"method", "POST"}, {"status", 500}, {"body", "down"}});
        window.View()->Select(checking, 1);
        StatusToPick = 3;
        window.StatusClick();
        EXPECT_TRUE(Cards.contains("year_view_status_failed"));
        EXPECT_EQ(window.View()->Grid().Cell(checking, 1).Kind, ykMissing);

        // A fetch that finishes while the window is open keeps the selected account and month.
        window.View()->Select(checking, 1);
        window.RefreshClick();
        EXPECT_EQ(window.View()->Grid().Snap().SentCheck, 0);
        ASSERT_TRUE(Fetched());
        EXPECT_EQ(window.View()->Grid().SelA(), checking);
        EXPECT_EQ(window.View()->Grid().SelC(), 1);
        EXPECT_EQ(window.View()->Grid().Cell(checking, 0).Kind, ykNoActivity);   // the saved status came back

        // The service keeps no month statuses (404): Set a status hides.
        Control(QStringLiteral("/__test/month-status"), {{"offered", false}});
        window.RefreshClick();
        ASSERT_TRUE(Fetched());
        EXPECT_FALSE(window.View()->Grid().Snap().MarksOk);
        EXPECT_FALSE(window.BStatus->isVisible());
        EXPECT_TRUE(window.BSend->isVisible());
    };
    ShowYearView(5, false);
}

TEST_F(YearViewXvfb, SendStatementsOnAMissingMonthClosesAndMovesTheClientsTable)
{
    ASSERT_TRUE(Module->Table_Quickbooks->Locate(QStringLiteral("ID"), 6));
    bool closed = false;
    Act = [&closed](TfYearGrid &window) {
        ASSERT_TRUE(Fetched());
        window.View()->Select(0, 0);
        ASSERT_TRUE(window.BSend->isVisible());
        QTest::mouseClick(window.BSend, Qt::LeftButton);
        closed = !window.isVisible();
        EXPECT_TRUE(window.SendRequested());
    };
    ShowYearView(5, false);
    EXPECT_TRUE(closed);
    EXPECT_EQ(RowInt(*Module->Table_Quickbooks, QStringLiteral("ID")), 5);
}

} // namespace

namespace {

// The hover card on a real screen: a white card with its blue frame where it was placed.
TEST(YearViewXvfbTip, TheHoverCardShowsPaintedOnTheScreen)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a display: the CTest entry dashboards_xvfb runs it under Xvfb";
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    // Over a modal window, as the Year view shows it.
    QDialog modal;
    modal.resize(600, 400);
    TYGTipWindow tip;
    QImage shot;
    QTimer::singleShot(0, &modal, [&] {
        const QString text =
            QStringLiteral("TChecking  ·  March 2025\nC2\tMissing\nPThere is no statement for March 2025 in Tavrel yet.");
        tip.ShowCard(text, QPoint(100, 100), screen->availableGeometry());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&tip));
        EXPECT_TRUE(WaitUntilOnScreen(&tip));
        shot = screen->grabWindow(0).toImage();
        modal.reject();
    });
    modal.exec();
    EXPECT_EQ(tip.pos(), QPoint(100, 102));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(QColor(shot.pixel(tip.x() + tip.width() - 5, tip.y() + tip.height() - 5)), QColor(Qt::white));
    EXPECT_EQ(QColor(shot.pixel(tip.x(), tip.y() + 10)), QColor(0x2D, 0x78, 0xC0));
    shot.copy(tip.geometry().adjusted(-10, -10, 10, 10)).save(ArtifactPng("yearview", "xvfb_hover_card"));
}

} // namespace
