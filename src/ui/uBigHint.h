#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QTimer;

// A larger, easier-to-read hint window for single controls, and for grids only for the alert
// hints (those beginning with U+2139 information, U+26A0 warning or U+2714 check mark).

// The hint text style: 15-pixel regular text in CardColors::HintInk, wrapped at 432 pixels, 14-pixel margins.
QSize BigHintSize(const QString &text);
bool IsAlertHint(const QString &text);

class TBigHintWindow : public QWidget
{
    Q_OBJECT
public:
    explicit TBigHintWindow(QWidget *parent = nullptr);
    void ShowHint(const QString &text, const QPoint &globalPos);
    QString Text() const { return FText; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString FText;
    QTimer *FHide;
};

// Routes a control's hints (tool tips) to the big hint window. The hook lives as long as the
// control. For an item view the hint of the item under the pointer is used.
void AttachBigHint(QWidget *control);
// A grid's hint for the cell under the pointer: an alert hint shows in the big hint window, any
// other in the standard hint window over the cell's rectangle; an empty text hides both.
void ShowGridHint(QWidget *viewport, const QString &text, const QPoint &globalPos, const QRect &cell);
// The big hint window on screen (for tests); nullptr when none shows.
TBigHintWindow *VisibleBigHint();
