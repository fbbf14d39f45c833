// The dock paints every pixel of its window each time. On a desktop without a compositing manager
// its window has no alpha channel, and the pixels of the last frame stay in the window's buffer:
// a hovered item's grown tile and caption must not linger after the mouse left.
#include "shell/uDock.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <utility>

namespace {

QImage Tile(QColor colour)
{
    QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
    picture.fill(colour);
    return picture;
}

// Paints the dock over what the buffer holds already, as the window's own buffer keeps it when it
// has no alpha channel.
void PaintOver(TDesktopDock &dock, QImage &buffer)
{
    dock.render(&buffer, QPoint(), QRegion(), QWidget::DrawChildren);
}

TEST(Dock, AFrameLeavesNothingOfTheFrameBefore)
{
    TDesktopDock dock;
    for (const auto &[caption, colour] : {std::pair{"Send Files", QColor(0x20, 0x50, 0xD0)},
                                          std::pair{"Dashboard", QColor(0x70, 0x40, 0xC0)},
                                          std::pair{"Exit", QColor(0xC0, 0x30, 0x30)}}) {
        TDockItem item;
        item.Caption = QLatin1String(caption);
        item.Picture = Tile(colour);
        dock.AddItem(item);
    }

    QImage fresh(dock.size(), QImage::Format_RGB32);
    fresh.fill(Qt::black);
    PaintOver(dock, fresh);

    for (int hovered = 0; hovered < 3; ++hovered) {
        SCOPED_TRACE(hovered);
        QImage buffer(dock.size(), QImage::Format_RGB32);
        buffer.fill(Qt::black);
        dock.SetHoverIndex(hovered);
        PaintOver(dock, buffer);
        ASSERT_FALSE(buffer == fresh) << "the hovered item grows and shows its caption";
        dock.SetHoverIndex(-1);
        PaintOver(dock, buffer);
        EXPECT_TRUE(buffer == fresh) << "the grown tile and the caption are gone";
    }
}

} // namespace
