/*
 * Overlays a control with a transparent child widget that paints a focus outline. The child
 * watches the control's events to show, hide and resize itself, and as a child it is deleted with
 * the control.
 */
#include "uFocusRing.h"

#include "uPalette.h"

#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace {

// Lies over the whole control, lets every click through and paints only the ring.
class TFocusRing : public QWidget
{
public:
    explicit TFocusRing(QWidget *control) : QWidget(control), FControl(control)
    {
        setObjectName(QStringLiteral("FocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(control->rect());
        // A control that already has the focus gets its ring at once, without waiting for a focus
        // event.
        setVisible(control->hasFocus());
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != FControl)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            setVisible(FControl->hasFocus());
            // Siblings created after the ring would lie above it, so it is raised each time it
            // shows.
            if (isVisible())
                raise();
            break;
        case QEvent::Resize:
            setGeometry(FControl->rect());
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(CardColors::FocusRing, 2));
        painter.setBrush(Qt::NoBrush);
        // The two-pixel pen is centred on a line one pixel in, so the stroke just reaches the edge
        // without being clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }

private:
    QWidget *FControl;
};

} // namespace

void AddFocusRing(QWidget *control)
{
    // TFocusRing has no Q_OBJECT, so the search tells it from other child widgets by object name
    // only; a second call then adds nothing.
    if (control && !control->findChild<TFocusRing *>(QStringLiteral("FocusRing"), Qt::FindDirectChildrenOnly))
        new TFocusRing(control);
}
