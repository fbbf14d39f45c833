#pragma once

// TYGView: the painted month grid of the Year view with its legend and detail card, over the
// headless TYGGrid; the hover card (TYGTipWindow) and the renderer of the hover card's tagged text.
// GUI thread only.
//
// The whole drawing lives in one QImage buffer at the screen's pixel ratio, redrawn only when the
// view is marked dirty or resized; a paint event copies the buffer. A change of the hot cell marks
// the buffer dirty and asks to repaint only the old and the new hot row strips.

#include "uYearCards.h"
#include "uYearGrid.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class QPainter;
class QTimer;

// The hover-card renderer: measures (and, when paint is set, paints at origin) the tagged text; the
// answer is the content width and height.
QSize PaintHoverCard(QPainter *painter, QPoint origin, const QString &text, bool paint);

// Paints the box of a kind in a rectangle as the grid shows it (the dot, the dashed box, the line
// of a closed month, the status fill and border).
void PaintKindBox(QPainter &painter, const QRectF &box, int kind, qreal radius);
// Paints a chip (the cards' coloured label): kind 2 the dashed box, status kinds their fill and
// border, every other kind (-2 the account chip) the neutral fill.
void PaintChipBox(QPainter &painter, const QRectF &box, int kind);
// Paints the detail card into its rectangle; the text stops at textRight.
void PaintDetailCard(QPainter &painter, const QRect &rect, const TYGDetail &detail, int textRight);

// The hover card's window: frameless, white with a blue frame, the card painted 14 px in. Hidden
// after 30 s, or by the view when the cursor leaves the cell.
class TYGTipWindow : public QWidget
{
    Q_OBJECT
public:
    explicit TYGTipWindow(QWidget *owner = nullptr);
    // The window's size for a card text: the content plus 28 px.
    static QSize CalcHintRect(const QString &text);
    void ShowCard(const QString &text, QPoint cellBottomLeft, const QRect &workArea);
    QString Text() const { return FText; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString FText;
    QTimer *FHide = nullptr;
};

// Where a hover card of the size goes: the cell's bottom-left corner 2 px lower, moved left to stay
// inside the work area.
QPoint PlaceHoverCard(QPoint cellBottomLeft, QSize size, const QRect &workArea);

class TYGView : public QWidget
{
    Q_OBJECT
public:
    explicit TYGView(QWidget *parent = nullptr);
    ~TYGView() override;

    const TYGGrid &Grid() const { return FGrid; }

    void SetSnapshot(const TYGSnapshot &snapshot, bool keepPlace);
    void SetVisRows(int rows);
    void SetYear(int year);
    void Select(int acct, int column);
    int MinYear() const { return FGrid.MinYear(); }
    bool WantsSend() const { return BuildDetail(FGrid).WantSend; }

    // Marks the buffer dirty and asks for a repaint.
    void Invalidate();
    // Redraws the buffer and draws it at (x, y): a picture of the grid (for tests and benchmarks).
    void RenderTo(QPainter &painter, int x, int y);
    // How often the buffer was drawn (for tests).
    int RenderCount() const { return FRenders; }

    // Selection or year changed (any cause); the user selected with the mouse or keys.
    std::function<void()> OnSelect;
    std::function<void()> OnUserSelect;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void Render();
    void FireSelect();
    void UserSelect(int acct, int column);
    void ScrollChanged();
    void HideTip();
    void ShowTip(QPoint pos);

    TYGGrid FGrid;
    QImage FBuf;
    bool FDirty = true;
    int FRenders = 0;
    QPointer<TYGTipWindow> FTip;
    int FTipA = -1;
    int FTipC = -2;
};
