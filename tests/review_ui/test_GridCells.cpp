// The painted cells of the review grid.
#include "review_ui/uGridCells.h"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <gtest/gtest.h>

namespace {

TEST(GridCells, BalanceCellInkFollowsTheTick)
{
    QImage image(120, 24, QImage::Format_ARGB32);
    const auto inkAt = [&](bool ticked) {
        image.fill(Qt::white);
        QPainter p(&image);
        QFont font(QStringLiteral("Segoe UI"));
        font.setPixelSize(16);
        p.setFont(font);
        PaintBalanceCell(p, QRect(0, 0, 120, 24), {QStringLiteral("$8,888.88"), false, Qt::blue, Qt::white, ticked, false});
        p.end();
        QColor darkest = Qt::white;
        for (int x = 0; x < 120; ++x)
            for (int y = 0; y < 24; ++y)
                if (image.pixelColor(x, y).lightness() < darkest.lightness())
                    darkest = image.pixelColor(x, y);
        return darkest;
    };
    EXPECT_EQ(inkAt(true), QColor(0x30, 0x30, 0x30));
    EXPECT_EQ(inkAt(false), QColor(0x90, 0x90, 0x90));
}

} // namespace
