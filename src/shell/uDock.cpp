/*
 * Shows a frameless strip of picture tiles, centred at the bottom of the primary screen, and
 * reports clicks and keys on them as signals. Items are addressed by their index in FItems, while
 * a tile's place on the strip is its position among the visible items; VisibleIndexes links the
 * two, and sizing, hit testing, painting and keyboard steps build on it. The mouse sets FHover and
 * the keyboard sets FFocus, both item indexes, and paintEvent draws from them. What a click or key
 * opens is left to the receivers of the signals, and the jumping that a mouse click starts goes on
 * until StopJumping is called.
 */
#include "uDock.h"

#include "ui/uFonts.h"
#include "ui/uKeysForWindow.h"
#include "ui/uPalette.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include <cmath>

namespace {

// Free space at the left and right ends of the strip.
constexpr int kMargin = 22;
constexpr int kCaptionArea = 46;   // room above the items for the hovered item's caption
constexpr int kGrowRoom = 30;      // room for a hovered item to grow upwards
constexpr int kShelf = 16;         // the shelf below the items
// Goes with kGrowRoom: a 70 pixel tile grows to 96.6, and as its bottom edge stays put its top
// lands at 145 - 96.6 - 2 = 46.4, just below the 46 pixels kept for the caption. A larger scale
// needs more room.
constexpr qreal kHoverScale = 1.38;
constexpr qreal kNeighbourScale = 1.14;
constexpr int kJumpHeight = 18;

} // namespace

TDesktopDock::TDesktopDock(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , FJumpAnimation(new QTimer(this))
{
    setObjectName(QStringLiteral("AdvSmoothDock1"));
    setWindowTitle(QStringLiteral("Tavrel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without tracking, move events come only while a button is held, and hovering would not show.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Tavrel dock"));
    // The timer only advances the phase and repaints; it is started by a click. At 40 ms a tick
    // and 0.25 radians a phase, one hop takes about 12.6 ticks, or half a second.
    FJumpAnimation->setInterval(40);
    connect(FJumpAnimation, &QTimer::timeout, this, [this] {
        ++FJumpPhase;
        update();
    });
}

// The returned index counts hidden items too and stays valid as more items are added, since they
// go to the end.
int TDesktopDock::AddItem(const TDockItem &item)
{
    FItems.push_back(item);
    Changed();
    return int(FItems.size()) - 1;
}

// Finds hidden items as well; with duplicate tags the first one wins, and -1 means none.
int TDesktopDock::IndexOfTag(const QString &tag) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Tag == tag)
            return int(i);
    return -1;
}

// The position in the result is the item's slot on the strip: with items 0, 1 and 2 and item 1
// hidden it gives 0 and 2, so item 2 stands in slot 1.
std::vector<int> TDesktopDock::VisibleIndexes() const
{
    std::vector<int> visible;
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Visible)
            visible.push_back(int(i));
    return visible;
}

// The width follows the number of visible items but never drops below one slot, 2 * 22 + 90 = 134,
// so the window keeps a usable size with none visible. The height is fixed at 46 + 30 + 70 + 16 =
// 162.
QSize TDesktopDock::StripSize() const
{
    const int count = int(VisibleIndexes().size());
    const int width = 2 * kMargin + count * kItemWidth + std::max(0, count - 1) * kSpacing;
    return QSize(std::max(width, 2 * kMargin + kItemWidth), kCaptionArea + kGrowRoom + kItemHeight + kShelf);
}

void TDesktopDock::Align()
{
    const QSize size = StripSize();
    setFixedSize(size);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // QRect::bottom() is the last row inside the area, hence the + 1: with rows 0 to 1039
        // available and a height of 162, the top is 878 and the dock's last row is 1039.
        move(area.left() + (area.width() - size.width()) / 2, area.bottom() - size.height() + 1);
    }
}

// Needed after a change to which items are visible, as the strip's width and centring depend on
// their number.
void TDesktopDock::Changed()
{
    Align();
    update();
}

void TDesktopDock::SetTopmost(bool topmost)
{
    if (FTopmost == topmost)
        return;
    FTopmost = topmost;
    // Read before the flag changes, because that change hides the window; read afterwards, it
    // would be false and the dock would stay hidden.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (wasVisible)
        show();   // changing the flags hides the window; show it again without activating it
    if (!topmost)
        lower();
}

// Ends the jump of all items together, as they share one timer and one phase. The phase is set
// back to 0 by the next click.
void TDesktopDock::StopJumping()
{
    for (TDockItem &item : FItems)
        item.Jumping = false;
    FJumpAnimation->stop();
    update();
}

// The item's resting slot, without the growth on hover, so the areas that ItemAt tests do not move
// while tiles change size. A hidden item or an unknown index gives an empty rectangle.
QRect TDesktopDock::ItemRect(int index) const
{
    const std::vector<int> visible = VisibleIndexes();
    const auto at = std::find(visible.begin(), visible.end(), index);
    if (at == visible.end())
        return {};
    const int slot = int(at - visible.begin());
    const int x = kMargin + slot * (kItemWidth + kSpacing);
    return QRect(x, kCaptionArea + kGrowRoom, kItemWidth, kItemHeight);
}

int TDesktopDock::ItemAt(const QPoint &point) const
{
    for (const int index : VisibleIndexes()) {
        // Wider than the slot by half the gap on each side, so the space between two items is
        // shared by them, and taller by the room for growing and by the shelf, so a grown tile
        // keeps the hover over its whole height.
        const QRect slot = ItemRect(index).adjusted(-kSpacing / 2, -kGrowRoom, kSpacing / 2, kShelf);
        if (slot.contains(point))
            return index;
    }
    return -1;
}

// Called on each mouse move; the early return saves a repaint while the pointer stays on the same
// item. An index of -1 clears both the hover and the hint.
void TDesktopDock::SetHoverIndex(int index)
{
    if (FHover == index)
        return;
    FHover = index;
    if (index >= 0 && size_t(index) < FItems.size())
        setToolTip(FItems[size_t(index)].Hint);
    else
        setToolTip({});
    update();
}

// Only the mouse enlarges tiles, not the keyboard. Neighbours are compared by slot rather than by
// index, so items 0 and 2 are neighbours while item 1 is hidden.
qreal TDesktopDock::ScaleOf(int index) const
{
    if (FHover < 0)
        return 1.0;
    if (index == FHover)
        return kHoverScale;
    const std::vector<int> visible = VisibleIndexes();
    const auto a = std::find(visible.begin(), visible.end(), index);
    const auto b = std::find(visible.begin(), visible.end(), FHover);
    if (a != visible.end() && b != visible.end() && std::abs(int(a - b)) == 1)
        return kNeighbourScale;
    return 1.0;
}

void TDesktopDock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Every pixel is painted: without a compositing manager the window has no alpha channel and
    // keeps the last frame, which would leave a grown tile and its caption behind.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // The shelf: a white, softly shadowed panel behind the lower part of the items.
    const QRectF shelf(4, kCaptionArea + kGrowRoom + kItemHeight * 0.35, width() - 8,
                       kItemHeight * 0.65 + kShelf - 4);
    // The widest layer comes first with alpha 40, and the smaller ones add 30, 20 and 10 on top,
    // so the shadow deepens towards the shelf.
    for (int i = 4; i > 0; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 20, 60, 10 * i));
        p.drawRoundedRect(shelf.adjusted(-i, -i + 2, i, i + 2), 16 + i, 16 + i);
    }
    QLinearGradient shelfFill(0, shelf.top(), 0, shelf.bottom());
    shelfFill.setColorAt(0, QColor(255, 255, 255, 240));
    shelfFill.setColorAt(1, QColor(236, 241, 248, 240));
    p.setBrush(shelfFill);
    p.setPen(QPen(CardColors::RestingBorder, 1));
    p.drawRoundedRect(shelf, 16, 16);

    for (const int index : VisibleIndexes()) {
        const TDockItem &item = FItems[size_t(index)];
        const QRect slot = ItemRect(index);
        const qreal scale = ScaleOf(index);
        const qreal w = slot.height() * scale;   // tiles are square inside the 90 x 70 slot
        qreal lift = 0;
        // The absolute sine makes each hop start and end on the ground, and phase 0 gives no lift,
        // so a jump begins from rest.
        if (item.Jumping)
            lift = kJumpHeight * std::abs(std::sin(FJumpPhase * 0.25));
        // Placed from the slot's bottom edge, so a growing tile extends upwards and not into the
        // shelf.
        const QRectF tile(slot.center().x() - w / 2 + 0.5, slot.bottom() - w - lift - 2, w, w);

        // The window system can make the dock's window the active one without Qt's focus on it; the
        // keys reach the dock all the same, so the ring follows the window's activation too.
        // A white halo under the ring keeps it plain over a dark desktop as over the white shelf.
        if (index == FFocus && KeyboardHere()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::white, 7));
            p.drawRoundedRect(tile.adjusted(-5, -5, 5, 5), 14, 14);
            p.setPen(QPen(CardColors::FocusRing, 3));
            p.drawRoundedRect(tile.adjusted(-5, -5, 5, 5), 14, 14);
        }
        if (!item.Picture.isNull()) {
            if (!item.Enabled)
                p.setOpacity(0.35);
            p.drawImage(tile, item.Picture);
            // Set back at once, so the badge and caption of a disabled item, and the items after
            // it, are drawn at full strength.
            p.setOpacity(1.0);
        }
        if (item.BadgeVisible && !item.BadgeCaption.isEmpty()) {
            const QFont font = UiFont(11, true);
            p.setFont(font);
            const QFontMetricsF metrics(font);
            // At least 20 wide, the badge's height, so a single digit does not get a narrow
            // sliver.
            const qreal bw = std::max<qreal>(20, metrics.horizontalAdvance(item.BadgeCaption) + 12);
            const QRectF badge(tile.right() - bw + 6, tile.top() - 6, bw, 20);
            p.setPen(QPen(Qt::white, 1.5));
            p.setBrush(item.BadgeColour);
            p.drawRoundedRect(badge, 9, 9);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, item.BadgeCaption);
        }
        if (index == CaptionIndex() && !item.Caption.isEmpty()) {
            QFont font(QStringLiteral("Arial"));
            font.setPixelSize(21);
            font.setBold(true);
            const QFontMetricsF metrics(font);
            const qreal cw = metrics.horizontalAdvance(item.Caption) + 28;
            qreal cx = tile.center().x() - cw / 2;
            // Keeps the captions of the end items inside the window, where centring on the tile
            // would cut them off.
            cx = std::clamp<qreal>(cx, 2, width() - cw - 2);
            const QRectF pill(cx, 4, cw, 34);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x20, 0x24, 0x2C, 225));
            p.drawRoundedRect(pill, 10, 10);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(pill, Qt::AlignCenter, item.Caption);
        }
    }
}

void TDesktopDock::mouseMoveEvent(QMouseEvent *event)
{
    SetHoverIndex(ItemAt(event->position().toPoint()));
}

void TDesktopDock::leaveEvent(QEvent *event)
{
    SetHoverIndex(-1);
    QWidget::leaveEvent(event);
}

void TDesktopDock::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        emit MenuRequested(event->globalPosition().toPoint());
        return;
    }
    FPressed = ItemAt(event->position().toPoint());
}

// A click counts only when the left button goes down and up over the same item, so sliding off
// before letting go cancels it. FPressed is cleared first, so an old press cannot pair with a
// later release.
void TDesktopDock::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = ItemAt(event->position().toPoint());
    const int pressed = FPressed;
    FPressed = -1;
    if (event->button() != Qt::LeftButton || index < 0 || index != pressed)
        return;
    if (!FItems[size_t(index)].Enabled)
        return;
    // The jump starts before the signal, so a receiver that calls StopJumping straight away really
    // ends it; the other way round, the jump would start after the stop.
    FItems[size_t(index)].Jumping = true;
    FJumpPhase = 0;
    FJumpAnimation->start();
    emit ItemClicked(index);
}

bool TDesktopDock::KeyboardHere() const
{
    return hasFocus() || isActiveWindow();
}

// The hovered item shows its caption; with the mouse elsewhere, the keyboard's item does.
int TDesktopDock::CaptionIndex() const
{
    if (FHover >= 0)
        return FHover;
    return KeyboardHere() ? FFocus : -1;
}

void TDesktopDock::TakeKeyboard(bool first)
{
    // Chosen before the focus arrives, because focusInEvent picks the first item when none is set,
    // and coming in from the far end must land on the last.
    MoveFocus(first ? -1 : 1, true);
    raise();
    activateWindow();
    setFocus(Qt::TabFocusReason);
}

// The keyboard's item moves along the visible items: by one (the arrows, Tab and Shift+Tab) or to
// either end (Home, End); with none chosen yet the first step lands on the first item.
void TDesktopDock::MoveFocus(int step, bool toEnd)
{
    const std::vector<int> visible = VisibleIndexes();
    if (visible.empty())
        return;
    const auto at = std::find(visible.begin(), visible.end(), FFocus);
    // Slot 0 stands when no item was chosen or the chosen one is now hidden. Steps stop at the
    // ends instead of wrapping: from slot 4 of five, one step right gives 5, clamped back to 4.
    int slot = 0;
    if (toEnd)
        slot = step < 0 ? 0 : int(visible.size()) - 1;
    else if (at != visible.end())
        slot = std::clamp(int(at - visible.begin()) + step, 0, int(visible.size()) - 1);
    FFocus = visible[size_t(slot)];
    setAccessibleDescription(FItems[size_t(FFocus)].Caption);
    update();
}

// The dock got the keyboard: an item shows the ring at once (the first one, when none had it).
void TDesktopDock::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    const std::vector<int> visible = VisibleIndexes();
    if (std::find(visible.begin(), visible.end(), FFocus) == visible.end())
        MoveFocus(-1, true);
    update();
}

// FFocus is kept, so the ring comes back on the same item when the keyboard returns.
void TDesktopDock::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TDesktopDock::keyPressEvent(QKeyEvent *event)
{
    const std::vector<int> visible = VisibleIndexes();
    // FFocus can be unset or point to an item hidden since, so it is looked up among the visible
    // ones before it is used as an index.
    const auto at = std::find(visible.begin(), visible.end(), FFocus);
    switch (event->key()) {
    case Qt::Key_Escape:
        emit EscapePressed();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        MoveFocus(event->key() == Qt::Key_Left ? -1 : 1, false);
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        MoveFocus(event->key() == Qt::Key_Home ? -1 : 1, true);
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (at != visible.end() && FItems[size_t(FFocus)].Enabled) {
            // The keys typed on as the item's window comes up go to it.
            TKeysForWindow keys;
            // The keys object must exist before the signal and lives to the end of this block, so
            // it covers the receivers that run directly within the emit.
            emit ItemClicked(FFocus);
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Tab has to be taken here, since QWidget::event uses it to move the focus before keyPressEvent
// would see it; Qt reports Shift+Tab as Key_Backtab.
bool TDesktopDock::event(QEvent *event)
{
    // Tab walks the items; past either end it hands the keyboard on to the program's window.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            const bool forward = key == Qt::Key_Tab;
            const std::vector<int> visible = VisibleIndexes();
            // With items 0, 2 and 3 visible, Tab on 3 or Shift+Tab on 0 leaves the dock, and
            // elsewhere the ring moves by one. With none visible, MoveFocus does nothing and the
            // key is still consumed.
            if (!visible.empty() && FFocus == (forward ? visible.back() : visible.front()))
                emit TabOut(forward);
            else
                MoveFocus(forward ? 1 : -1, false);
            return true;
        }
    }
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        const bool handled = QWidget::event(event);
        // Checked after the base class has handled the activation, so the focus is requested only
        // if it did not arrive by itself. The repaint then follows the window's new state.
        if (event->type() == QEvent::WindowActivate && !hasFocus())
            setFocus(Qt::ActiveWindowFocusReason);
        update();
        return handled;
    }
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // Goes by the position in the help event rather than by FHover, so the hint belongs to the
        // item under that point.
        const int index = ItemAt(help->pos());
        if (index >= 0)
            QToolTip::showText(help->globalPos(), FItems[size_t(index)].Hint, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}
