#pragma once

// The selection bar: a blue pill at the foot of the review grid while lines are selected with
// Ctrl+click or Shift+click, with the number selected, a button that sets the account of all of
// them and a Clear link. Painted; its size comes from its texts. GUI thread.

#include <QWidget>

#include <functional>

class TSelectionBar : public QWidget
{
    Q_OBJECT
public:
    explicit TSelectionBar(QWidget *parent);

    // Shows the bar for count lines (hidden at 0) and sizes it to its texts.
    void SetCount(int count);
    int Count() const { return FCount; }
    // The width the bar takes for count lines: "Clear", the label and the button's text, + 118.
    static int BarWidth(int count);

    std::function<void()> OnSetAccount;   // the button
    std::function<void()> OnClear;        // the Clear link

    // As last painted; empty before the first paint.
    QRectF FSelBtnR, FSelClearR;
    int FSelHot = -1;   // 0 the button, 1 Clear, -1 none

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int HotAt(const QPointF &at) const;
    int FCount = 0;
};
