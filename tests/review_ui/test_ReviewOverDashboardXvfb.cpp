// The review window on a real X server (the ReviewXvfb cases, run by the CTest entry
// review_ui_xvfb under Xvfb): the Processing Center on the screen, the review window of a demo
// statement over it, and the whole screen grabbed for a person to look at
// (build/artifacts/review/review_over_processing_center.png).

#include "ReviewWindowFixture.h"

#include "Artifacts.h"

#include "data/uData.h"
#include "platform/uLocale.h"
#include "processing/uDashboard.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The fake host with the Processing Center as the window the review comes back to.
class TDashboardHost : public TFakeReviewHost
{
public:
    QWidget *HostWindow() override { return Dashboard ? static_cast<QWidget *>(Dashboard) : &Window; }
    TfDashboard *Dashboard = nullptr;
};

class ReviewXvfb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a display: the CTest entry review_ui_xvfb runs it under Xvfb";
        TLocaleService::PinForTests(TPinnedLocale::US);
        ReviewExtensions() = {};
        Cards.Install();
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->Workstation = QStringLiteral("1");
        Module->FDataDir = Data.path() + QLatin1Char('/');
        if (!fCommunication())
            CreateCommunicationWindow(false);
    }
    void TearDown() override
    {
        Review.reset();
        Dashboard.reset();
        SetCardAnswerHook({});
        ReviewExtensions() = {};
        DataModule1 = nullptr;
        Module.reset();
        TLocaleService::Reset();
    }

    QTemporaryDir Data;
    TCardScript Cards;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDashboard> Dashboard;
    std::unique_ptr<TfReviewTransactions> Review;
};

TEST_F(ReviewXvfb, TheReviewWindowOverTheProcessingCenter)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);

    Dashboard = std::make_unique<TfDashboard>(Module.get());
    Dashboard->move(20, 20);
    Dashboard->Panel_WorkingOn->setText(
        TfDashboard::ClientLineText(QStringLiteral("Blue Fern Cafe"), QStringLiteral("Checking 0042"), false));
    Dashboard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dashboard.get()));

    // A demo statement of the café's checking account: in balance, one line left unticked.
    TReviewStatement stmt;
    stmt.AddRow(QStringLiteral("XV-1"), false, "1250.00", "1047.24");
    FillLines(*stmt.Lines, {{"02/01/2026", "OPENING DEPOSIT - PAYROLL ACME", "1250.00"},
                            {"02/03/2026", "STAPLES STORE 0042", "-82.25"},
                            {"02/05/2026", "COMCAST CABLE", "-129.99"},
                            {"02/09/2026", "CHECK 1041", "-300.00"},
                            {"02/12/2026", "PG&E UTILITY", "-535.00", false}});
    TDashboardHost host;
    host.Dashboard = Dashboard.get();
    Review = std::make_unique<TfReviewTransactions>();
    Review->SetHost(&host);
    Review->SetTables(stmt.Tables());
    Review->resize(1018, 648);
    Review->move(Dashboard->pos() + QPoint(160, 140));
    // As the hand-off opens it while the Processing Center stays: shown, its first load on the
    // first activation.
    Review->FormShow();
    Review->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Review.get()));
    QApplication::processEvents();
    Review->raise();
    Review->activateWindow();
    // The window manager-less X server has mapped and painted both once the screen shows the
    // review's own pixels where it stands and the Processing Center's around it.
    const QPoint probe(Review->width() / 2, Review->height() / 2);
    const QPoint dashProbe(30, 30);
    const auto painted = [&](const QImage &screenShot) {
        const QImage own = Review->grab().toImage();
        const QImage dash = Dashboard->grab().toImage();
        return screenShot.pixelColor(Review->mapToGlobal(probe) * screenShot.devicePixelRatio()).rgb() ==
                   own.pixelColor(probe * own.devicePixelRatio()).rgb() &&
               screenShot.pixelColor(Dashboard->mapToGlobal(dashProbe) * screenShot.devicePixelRatio()).rgb() ==
                   dash.pixelColor(dashProbe * dash.devicePixelRatio()).rgb();
    };
    QImage shot;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        shot = screen->grabWindow(0).toImage();
        return painted(shot);
    }, 20000)) << "the screen shows both windows as they paint themselves";

    // Both are on the screen, the review in front of the Processing Center.
    EXPECT_TRUE(Dashboard->isVisible());
    EXPECT_TRUE(Review->isVisible());
    const QRect reviewRect = Review->frameGeometry();
    EXPECT_TRUE(Dashboard->frameGeometry().intersects(reviewRect));
    EXPECT_EQ(QApplication::topLevelAt(reviewRect.center()), Review.get());

    const QString file = ArtifactPng(QStringLiteral("review"), QStringLiteral("review_over_processing_center"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(file));

    // The grab shows the review's own pixels where it stands, and the Processing Center around it.
    const QImage own = Review->grab().toImage();
    const QPoint onScreen = Review->mapToGlobal(probe) * shot.devicePixelRatio();
    EXPECT_EQ(shot.pixelColor(onScreen).rgb(), own.pixelColor(probe * own.devicePixelRatio()).rgb());
    const QImage dash = Dashboard->grab().toImage();
    ASSERT_FALSE(reviewRect.contains(Dashboard->mapToGlobal(dashProbe)));
    EXPECT_EQ(shot.pixelColor(Dashboard->mapToGlobal(dashProbe) * shot.devicePixelRatio()).rgb(),
              dash.pixelColor(dashProbe * dash.devicePixelRatio()).rgb());
}

} // namespace
