#pragma once

// What the smart categorization's code-built windows share: a box its owner paints and whose mouse
// the owner follows, and the dialog frame they open in (caption, white, the card font). GUI thread.

#include <QWidget>

#include <functional>

class QDialog;
class QMouseEvent;
class QPainter;

class TSmartPaintBox : public QWidget
{
public:
    explicit TSmartPaintBox(QWidget *parent, std::function<void(QPainter &, const QRect &)> paint = {});

    std::function<void(QPainter &, const QRect &)> OnPaint;
    std::function<void(QMouseEvent *)> OnPress;
    std::function<void(QMouseEvent *)> OnMove;
    std::function<void()> OnLeave;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

// A dialog frame with a title and a close box, the caption, a white background and the 13-pixel
// card font.
void PrepareSmartDialog(QDialog *dialog, const QString &caption);
