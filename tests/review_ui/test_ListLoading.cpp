// The list-loading steps over the quick rule panel: 18 steps to a full read, the percentage and
// the bar never past 100 %, only counted while the busy card shows; with a picture of the overlay.

#include "ReviewWindowFixture.h"

#include "platform/uLocale.h"
#include "review_ui/uListLoading.h"
#include "review_ui/uQuickRulePanel.h"
#include "ui/uWorkCard.h"

#include "Artifacts.h"

#include <QApplication>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

TEST(ListLoading, Face)
{
    const struct
    {
        int Step;
        const char *Stage;
        int Track;
        int WantStep;
        const char *Sub;
        int Bar;
    } cases[] = {
        {1, "accounts", 520, 1, "Reading accounts from QuickBooks...  6%", 29},
        {9, "vendors", 520, 9, "Reading vendors from QuickBooks...  50%", 260},
        {17, "customers", 520, 17, "Reading customers from QuickBooks...  94%", 491},
        {18, "customers", 520, 18, "Reading customers from QuickBooks...  100%", 520},
        {25, "customers", 520, 18, "Reading customers from QuickBooks...  100%", 520},   // more steps stay at 100 %
        {0, "accounts", 0, 0, "Reading accounts from QuickBooks...  0%", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Step);
        const TListLoadFace face = ListLoadFace(c.Step, QLatin1String(c.Stage), c.Track);
        EXPECT_EQ(face.Step, c.WantStep);
        EXPECT_EQ(face.Sub, QString::fromLatin1(c.Sub));
        EXPECT_EQ(face.BarWidth, c.Bar);
    }
}

TEST(ListLoading, StepsOverThePanel)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    ReviewExtensions() = {};
    TFakeReviewHost host;
    TReviewStatement stmt;
    stmt.AddRow(QStringLiteral("LL-1"), false, "0.00", "0.00");
    FillLines(*stmt.Lines, {{"02/03/2026", "COFFEE", "-10.00"}});
    auto window = std::make_unique<TfReviewTransactions>();
    window->SetHost(&host);
    window->SetTables(stmt.Tables());
    window->SetWorkingOnCaption(QStringLiteral("Active Client: Harbor Dental  /  Account: Checking"));
    window->resize(1200, 760);
    window->show();
    QApplication::processEvents();

    // No panel yet: nothing happens.
    ShowQuickRuleLoading(*window, true);
    QuickRuleLoadStep(*window, QStringLiteral("accounts"));
    EXPECT_FALSE(WorkCardOpen());
    EXPECT_EQ(QuickRuleLoadSteps(*window), 0);

    TQuickRulePanel &panel = BuildQuickRuleChrome(*window);
    window->DockQuickRulePanel();
    QApplication::processEvents();
    ShowQuickRuleLoading(*window, true);
    ASSERT_TRUE(panel.FQRLoading->isVisible());
    EXPECT_TRUE(WorkCardOpen());
    // While the busy card shows the steps are only counted.
    for (int i = 0; i < 3; ++i)
        QuickRuleLoadStep(*window, QStringLiteral("accounts"));
    EXPECT_EQ(QuickRuleLoadSteps(*window), 3);
    EXPECT_FALSE(panel.FQRLoadSub->isVisible());

    // Without the card the overlay shows its own progress.
    EndQuickRuleWork(*window);
    EXPECT_FALSE(WorkCardOpen());
    for (int i = 0; i < 6; ++i)
        QuickRuleLoadStep(*window, QStringLiteral("vendors"));
    EXPECT_EQ(QuickRuleLoadSteps(*window), 9);
    EXPECT_TRUE(panel.FQRLoadSub->isVisible());
    EXPECT_EQ(panel.FQRLoadSub->text(), QStringLiteral("Reading vendors from QuickBooks...  50%"));
    EXPECT_TRUE(RenderWidgetToPng(panel.FQRLoading, ArtifactPng(QStringLiteral("review"), QStringLiteral("loading_overlay"))));
    // The overlay's logo is drawn: the green of its disc left of the middle.
    ASSERT_TRUE(panel.FQRLoadLogo->isVisible());
    const QImage overlay = panel.FQRLoading->grab().toImage();
    const QRect logo = panel.FQRLoadLogo->geometry();
    EXPECT_EQ(overlay.pixelColor(QPoint(logo.left() + 5, logo.center().y()) * overlay.devicePixelRatio()).rgb(),
              QColor(0x2C, 0xA0, 0x1C).rgb());
    for (int i = 0; i < 12; ++i)
        QuickRuleLoadStep(*window, QStringLiteral("customers"));
    EXPECT_EQ(QuickRuleLoadSteps(*window), 18);
    EXPECT_EQ(panel.FQRLoadSub->text(), QStringLiteral("Reading customers from QuickBooks...  100%"));

    ShowQuickRuleLoading(*window, false);
    EXPECT_FALSE(panel.FQRLoading->isVisible());
    // A step after the overlay went counts nothing.
    QuickRuleLoadStep(*window, QStringLiteral("customers"));
    EXPECT_EQ(QuickRuleLoadSteps(*window), 18);
    // Shown again: the count starts over.
    ShowQuickRuleLoading(*window, true);
    EXPECT_EQ(QuickRuleLoadSteps(*window), 0);
    ShowQuickRuleLoading(*window, false);

    window.reset();
    ReviewExtensions() = {};
    TLocaleService::Reset();
}

} // namespace
