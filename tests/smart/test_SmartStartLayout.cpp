// Ridir Idezi's pages as they are laid out, in pixels: the industry and its "Change" link stand on
// one line of capitals, and the work page's button sits below its texts with the page as tall as
// its content.
#include "smart/uSmartStart.h"

#include "ui/uCardWidgets.h"
#include "ui/uFormLayout.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The first row of a control's box where the columns [left, right) of the picture hold ink (a pixel
// much darker than the light box); -1 when none does.
int FirstInkRow(const QImage &picture, const QWidget *control, int left, int right)
{
    for (int y = control->y(); y < std::min(picture.height(), control->y() + control->height()); ++y)
        for (int x = std::max(0, left); x < std::min(right, picture.width()); ++x)
            if (qGray(picture.pixel(x, y)) < 128)
                return y;
    return -1;
}

TEST(SmartStartLayout, TheIndustryAndItsChangeLinkLineUpByTheTopsOfTheirCapitals)
{
    TfSmartStart window(41, QStringLiteral("Northwind Hardware"), false);
    window.SetIndustry(QStringLiteral("HVAC"));
    window.ShowPage(TStartPage::tpIntro, QStringLiteral("Ridir Idezi"), QStringLiteral("The accounts a new client needs"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget *box = window.FIndLbl->parentWidget();
    const QImage picture = box->grab().toImage();

    // The value's H, and the link's C at the right end of its label.
    const QLabel *value = window.FIndLbl;
    const QLabel *link = window.FIndChange;
    const int hLeft = value->x();
    const int hTop = FirstInkRow(picture, value, hLeft, hLeft + TextPixelWidth(value->font(), QStringLiteral("H")));
    const int cLeft = link->geometry().right() + 1 - TextPixelWidth(link->font(), link->text());
    const int cTop = FirstInkRow(picture, link, cLeft, cLeft + TextPixelWidth(link->font(), QStringLiteral("C")));
    ASSERT_GE(hTop, 0);
    ASSERT_GE(cTop, 0);
    EXPECT_EQ(hTop, cTop);
}

// The work page: "Stop" 28 pixels under its lowest text, and the window as tall as that plus the
// header, whatever the texts' heights.
TEST(SmartStartLayout, TheWorkPageIsAsTallAsItsContent)
{
    TfSmartStart window(41, QStringLiteral("Northwind Hardware"), false);
    window.ShowPage(TStartPage::tpWork, QStringLiteral("Ridir Idezi"), QStringLiteral("HVAC"));
    const QWidget *page = window.FBStop->parentWidget();
    EXPECT_EQ(window.FBStop->y(), window.FWorkSub->geometry().bottom() + 1 + 28);
    EXPECT_EQ(window.height(), page->y() + window.FBStop->geometry().bottom() + 1 + 26);
}

} // namespace
