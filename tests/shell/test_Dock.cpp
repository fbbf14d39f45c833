// The dock paints every pixel of its window each time. On a desktop without a compositing manager
// its window has no alpha channel, and the pixels of the last frame stay in the window's buffer:
// a hovered item's grown tile and caption must not linger after the mouse left. A keyboard user
// reaches the dock and walks its items.
#include "shell/uDock.h"

#include "Artifacts.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

namespace {

QImage Tile(QColor colour)
{
    QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
    picture.fill(colour);
    return picture;
}

void AddThreeItems(TDesktopDock &dock)
{
    for (const auto &[caption, colour] : {std::pair{"Send Files", QColor(0x20, 0x50, 0xD0)},
                                          std::pair{"Dashboard", QColor(0x70, 0x40, 0xC0)},
                                          std::pair{"Exit", QColor(0xC0, 0x30, 0x30)}}) {
        TDockItem item;
        item.Caption = QLatin1String(caption);
        item.Picture = Tile(colour);
        dock.AddItem(item);
    }
}

// Paints the dock over what the buffer holds already, as the window's own buffer keeps it when it
// has no alpha channel.
void PaintOver(TDesktopDock &dock, QImage &buffer)
{
    dock.render(&buffer, QPoint(), QRegion(), QWidget::DrawChildren);
}

// The dock painted on a black buffer of its size.
QImage Painted(TDesktopDock &dock)
{
    QImage buffer(dock.size(), QImage::Format_RGB32);
    buffer.fill(Qt::black);
    PaintOver(dock, buffer);
    return buffer;
}

TEST(Dock, AFrameLeavesNothingOfTheFrameBefore)
{
    TDesktopDock dock;
    AddThreeItems(dock);

    const QImage fresh = Painted(dock);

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

// The dock takes the keyboard when the window system gives it (Alt+Tab, a click), shows which item
// the keyboard is on, and Tab, the arrows, Home and End walk the items; Enter opens the item.
TEST(Dock, TheKeyboardReachesTheDockAndWalksItsItems)
{
    TDesktopDock dock;
    AddThreeItems(dock);
    const QImage unfocused = Painted(dock);

    dock.show();
    dock.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dock)) << "the dock never takes the keyboard";
    EXPECT_TRUE(dock.hasFocus());
    EXPECT_EQ(dock.accessibleDescription(), QStringLiteral("Send Files")) << "the first item has the keyboard";
    const QImage focused = Painted(dock);
    EXPECT_FALSE(focused == unfocused) << "the item with the keyboard shows it";
    const QString png = ArtifactPng(QStringLiteral("shell"), QStringLiteral("dock_keyboard_first_item"));
    QDir().mkpath(QFileInfo(png).path());
    EXPECT_TRUE(focused.save(png)) << png.toStdString();

    QSignalSpy clicked(&dock, &TDesktopDock::ItemClicked);
    QSignalSpy tabOut(&dock, &TDesktopDock::TabOut);
    const struct
    {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        const char *Lands;
    } walk[] = {{Qt::Key_Tab, Qt::NoModifier, "Dashboard"},      {Qt::Key_Tab, Qt::NoModifier, "Exit"},
                {Qt::Key_Tab, Qt::NoModifier, "Exit"},           {Qt::Key_Backtab, Qt::ShiftModifier, "Dashboard"},
                {Qt::Key_Home, Qt::NoModifier, "Send Files"},    {Qt::Key_End, Qt::NoModifier, "Exit"},
                {Qt::Key_Left, Qt::NoModifier, "Dashboard"}};
    for (const auto &step : walk) {
        QTest::keyClick(&dock, step.Key, step.Modifiers);
        EXPECT_EQ(dock.accessibleDescription(), QLatin1String(step.Lands)) << QTest::toString(step.Key);
        EXPECT_TRUE(dock.hasFocus()) << "Tab left the dock";
    }
    // Tab on the last item hands the keyboard on (the dock stays where it is until another window
    // takes it); so does Shift+Tab on the first.
    ASSERT_EQ(tabOut.size(), 1);
    EXPECT_TRUE(tabOut.at(0).at(0).toBool());
    QTest::keyClick(&dock, Qt::Key_Home);
    QTest::keyClick(&dock, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(tabOut.size(), 2);
    EXPECT_FALSE(tabOut.at(1).at(0).toBool());
    QTest::keyClick(&dock, Qt::Key_Right);

    QTest::keyClick(&dock, Qt::Key_Return);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);

    // Handed the keyboard from a window's Tab: on the first item, or from Shift+Tab on the last, with
    // the item's caption showing.
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    const QImage away = Painted(dock);
    dock.TakeKeyboard(false);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dock));
    EXPECT_TRUE(dock.hasFocus());
    EXPECT_EQ(dock.accessibleDescription(), QStringLiteral("Exit"));
    const QImage last = Painted(dock);
    EXPECT_FALSE(last == away);
    dock.TakeKeyboard(true);
    EXPECT_EQ(dock.accessibleDescription(), QStringLiteral("Send Files"));
    EXPECT_FALSE(Painted(dock) == last) << "the ring and the caption move with the keyboard's item";
}

// Reached by the window system (Alt+Tab) the dock's window can be the active one while Qt's focus is
// not on the dock; the keys walk it all the same, so the ring must show then too, and go with the
// activation.
TEST(Dock, TheRingShowsWhileTheDocksWindowIsActiveWithoutQtFocus)
{
    TDesktopDock dock;
    AddThreeItems(dock);
    const QImage unfocused = Painted(dock);

    dock.show();
    dock.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dock));
    const QImage ringed = Painted(dock);
    dock.clearFocus();
    ASSERT_TRUE(dock.isActiveWindow());
    ASSERT_FALSE(dock.hasFocus());
    EXPECT_TRUE(Painted(dock) == ringed) << "the active dock shows no ring while the keys walk it";
    QTest::keyClick(&dock, Qt::Key_Right);
    EXPECT_EQ(dock.accessibleDescription(), QStringLiteral("Dashboard"));
    EXPECT_FALSE(Painted(dock) == unfocused);

    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(Painted(dock) == unfocused) << "the ring stays on a dock that is no longer active";

    dock.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dock));
    EXPECT_TRUE(dock.hasFocus()) << "the activated dock does not take the keyboard";
}

} // namespace
