/*
 * Replaces the standard tool tip with one shared, larger hint window. A hook attached to a control
 * catches its tool tip event, finds the text and hands it with the pointer position to the shared
 * window, which sizes, places and paints itself and hides again on a timer. Grids choose between
 * this window and the standard one by the first character of the text, and the one not chosen is
 * taken down first.
 */
#include "uBigHint.h"

#include "uFonts.h"
#include "uPalette.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

namespace {

constexpr int WrapWidth = 432;
constexpr int Margin = 14;
constexpr int HideAfterMs = 30000;

// The window has no parent. If it is destroyed, the QPointer turns null and the next hint builds a
// new one.
QPointer<TBigHintWindow> &SharedWindow()
{
    static QPointer<TBigHintWindow> window;
    return window;
}

void ShowBigHintText(const QString &text, const QPoint &globalPos)
{
    QToolTip::hideText();
    if (!SharedWindow())
        SharedWindow() = new TBigHintWindow;
    SharedWindow()->ShowHint(text, globalPos);
}

class THintHook : public QObject
{
public:
    THintHook(QWidget *control, QWidget *watched) : QObject(control), FCtl(control)
    {
        watched->installEventFilter(this);
        control->setAttribute(Qt::WA_AlwaysShowToolTips);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !FCtl)
            return false;
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = HintAt(help->pos());
        // Returning false leaves the event to the control's usual handling, so only a hint that
        // was really shown counts as handled.
        if (text.isEmpty())
            return false;
        ShowBigHintText(text, help->globalPos());
        return true;
    }

private:
    QString HintAt(const QPoint &pos) const
    {
        if (auto *view = qobject_cast<QAbstractItemView *>(FCtl.data())) {
            const QModelIndex index = view->indexAt(pos);
            if (index.isValid())
                return index.data(Qt::ToolTipRole).toString();
        }
        return FCtl->toolTip();
    }

    QPointer<QWidget> FCtl;
};

} // namespace

QSize BigHintSize(const QString &text)
{
    const QFontMetrics metrics(UiFont(-15));
    // Only the width limits the wrapping; the height is just ample room. A text box of 200 by 40
    // pixels gives a window of 228 by 68.
    const QRect box = metrics.boundingRect(QRect(0, 0, WrapWidth, 100000), Qt::TextWordWrap, text);
    return {box.width() + 2 * Margin, box.height() + 2 * Margin};
}

bool IsAlertHint(const QString &text)
{
    if (text.isEmpty())
        return false;
    // Only the first UTF-16 unit counts, so a warning sign followed by a variation selector still
    // matches.
    const char16_t first = text.at(0).unicode();
    return first == 0x2139 || first == 0x26A0 || first == 0x2714;
}

TBigHintWindow::TBigHintWindow(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
    , FHide(new QTimer(this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(UiFont(-15));
    FHide->setSingleShot(true);
    FHide->setInterval(HideAfterMs);
    connect(FHide, &QTimer::timeout, this, &QWidget::hide);
}

void TBigHintWindow::ShowHint(const QString &text, const QPoint &globalPos)
{
    FText = text;
    const QSize size = BigHintSize(text);
    QPoint at = globalPos + QPoint(2, 20);
    if (QScreen *screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one when the hint is
        // wider than the screen, which std::clamp does not allow.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        // Too low, so it goes above the pointer: with the pointer at y 1000, a height of 80 and a
        // bottom of 1039, 1020 + 80 does not fit and the top becomes 916.
        if (at.y() + size.height() > area.bottom())
            at.setY(std::max(area.top(), globalPos.y() - size.height() - 4));
    }
    setGeometry(QRect(at, size));
    setAccessibleName(text);
    show();
    // When the window is already visible at the same size, show() repaints nothing, so the new
    // text needs this.
    update();
    FHide->start();
}

void TBigHintWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(CardColors::HintFrame);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(CardColors::HintInk);
    painter.setFont(font());
    painter.drawText(rect().adjusted(Margin, Margin, -Margin, -Margin), Qt::TextWordWrap, FText);
}

void AttachBigHint(QWidget *control)
{
    if (!control)
        return;
    QWidget *watched = control;
    // An item view gets its tool tip events on the viewport, and indexAt() expects viewport
    // coordinates.
    if (auto *view = qobject_cast<QAbstractItemView *>(control))
        watched = view->viewport();
    new THintHook(control, watched);
}

void ShowGridHint(QWidget *viewport, const QString &text, const QPoint &globalPos, const QRect &cell)
{
    if (text.isEmpty()) {
        QToolTip::hideText();
        if (TBigHintWindow *window = SharedWindow())
            window->hide();
    } else if (IsAlertHint(text)) {
        ShowBigHintText(text, globalPos);
    } else {
        if (TBigHintWindow *window = SharedWindow())
            window->hide();
        QToolTip::showText(globalPos, text, viewport, cell);
    }
}

TBigHintWindow *VisibleBigHint()
{
    TBigHintWindow *window = SharedWindow();
    return window && window->isVisible() ? window : nullptr;
}
