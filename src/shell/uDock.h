#pragma once

// The desktop dock: a frameless strip laid along the bottom of the desktop, above other windows,
// holding large picture items that each open one screen. Items grow under the mouse, show their
// caption above them while hovered, jump when clicked and may carry a small coloured badge.
// The dock paints itself; it takes the keyboard focus and acts on Space and Return like a button.
// The item the keyboard is on shows a ring and its caption; Tab past the last item (Shift+Tab before
// the first) hands the keyboard on (TabOut).
//
// Main thread only.

#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

struct TDockItem
{
    QString Tag;        // "DKM", "ACADEMY", "EXIT" or empty
    QString Caption;
    QString Hint;
    QImage Picture;
    bool Visible = true;
    bool Enabled = true;
    bool Jumping = false;
    // The badge: a small label with a caption, hidden by default.
    bool BadgeVisible = false;
    QString BadgeCaption;
    QColor BadgeColour = QColor(0xE0, 0x2D, 0x2D);
};

class TDesktopDock : public QWidget
{
    Q_OBJECT

public:
    explicit TDesktopDock(QWidget *parent = nullptr);

    std::vector<TDockItem> &Items() { return FItems; }
    const std::vector<TDockItem> &Items() const { return FItems; }
    int AddItem(const TDockItem &item);
    // The first item whose tag equals the text; -1 when none.
    int IndexOfTag(const QString &tag) const;

    // Lays the dock along the bottom centre of the primary screen's available area, sized to its
    // visible items.
    void Align();
    // Repaints and re-lays the dock after its items changed.
    void Changed();
    // Places the dock's window above or below other windows (without activating it).
    void SetTopmost(bool topmost);
    bool Topmost() const { return FTopmost; }

    void StopJumping();
    // The item under a point of the dock (-1 when none); the visible item rectangles.
    int ItemAt(const QPoint &point) const;
    QRect ItemRect(int index) const;
    int HoverIndex() const { return FHover; }
    void SetHoverIndex(int index);
    // The keyboard's item becomes the first (or the last) visible one, and the dock takes the keyboard.
    void TakeKeyboard(bool first);

    static constexpr int kItemWidth = 90;
    static constexpr int kItemHeight = 70;
    static constexpr int kSpacing = 15;

signals:
    void ItemClicked(int index);
    void MenuRequested(const QPoint &globalPos);
    void EscapePressed();
    // Tab on the last item (forward) or Shift+Tab on the first: the keyboard leaves the dock.
    void TabOut(bool forward);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    void MoveFocus(int step, bool toEnd);
    bool KeyboardHere() const;
    int CaptionIndex() const;
    std::vector<int> VisibleIndexes() const;
    qreal ScaleOf(int index) const;
    QSize StripSize() const;

    std::vector<TDockItem> FItems;
    int FHover = -1;
    int FPressed = -1;
    int FFocus = -1;
    int FJumpPhase = 0;
    bool FTopmost = true;
    class QTimer *FJumpAnimation;
};
