#include "uFormLayout.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPainter>
#include <QScreen>
#include <QTableView>
#include <QWidget>

int WrapHeight(const QFont &font, const QString &text, int width)
{
    if (text.trimmed().isEmpty())
        return 0;
    const QRect box = QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, width), 100000),
                                                       Qt::TextWordWrap | Qt::TextExpandTabs, text);
    return box.height() + 2;
}

int WrapHeight(const QWidget *control, int width)
{
    if (!control)
        return 0;
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(control))
        text = label->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(control))
        text = button->text();
    else if (const auto *edit = qobject_cast<const QLineEdit *>(control))
        text = edit->text();
    return WrapHeight(control->font(), text, width);
}

namespace {

QHash<const QWidget *, int> &FrozenForms()
{
    static QHash<const QWidget *, int> forms;
    return forms;
}

} // namespace

void StretchGridColumn(QTableView *grid, int column, int minimumWidth)
{
    if (!grid || !grid->model() || column < 0 || column >= grid->model()->columnCount())
        return;
    QHeaderView *header = grid->horizontalHeader();
    const int line = grid->showGrid() ? 1 : 0;
    int others = 0;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (c != column && !header->isSectionHidden(c))
            others += header->sectionSize(c) + line;
    const int width = grid->viewport()->width() - others - line;
    if (width >= minimumWidth && width != header->sectionSize(column))
        header->resizeSection(column, width);
}

QRect ResizeCentredGeometry(const QRect &frame, const QSize &clientNow, const QSize &clientNew, const QRect &workArea)
{
    const int newWidth = clientNew.width() + (frame.width() - clientNow.width());
    const int newHeight = clientNew.height() + (frame.height() - clientNow.height());
    const int centreX = frame.left() + frame.width() / 2;
    const int centreY = frame.top() + frame.height() / 2;
    const int workRight = workArea.left() + workArea.width();
    const int workBottom = workArea.top() + workArea.height();
    const int left = std::clamp(centreX - newWidth / 2, workArea.left(), std::max(workArea.left(), workRight - newWidth));
    const int top = std::clamp(centreY - newHeight / 2, workArea.top(), std::max(workArea.top(), workBottom - newHeight));
    return {left, top, newWidth, newHeight};
}

void ResizeFormCentred(QWidget *form, int clientWidth, int clientHeight)
{
    if (!form || form->size() == QSize(clientWidth, clientHeight))
        return;
    if (!form->isVisible()) {
        form->resize(clientWidth, clientHeight);
        return;
    }
    QScreen *screen = form->screen();
    const QRect work = screen ? screen->availableGeometry() : form->frameGeometry();
    const QRect frame = form->frameGeometry();
    const QRect target = ResizeCentredGeometry(frame, form->size(), QSize(clientWidth, clientHeight), work);
    // The frame's top-left moves to the target; the client area takes the new size.
    form->resize(clientWidth, clientHeight);
    form->move(target.topLeft());
}

void FreezeFormRedraw(QWidget *form, bool freeze)
{
    if (!form)
        return;
    auto &forms = FrozenForms();
    const auto held = forms.find(form);
    if (freeze) {
        if (held != forms.end()) {
            ++*held;
            return;
        }
        if (!form->isVisible())
            return;
        forms.insert(form, 1);
        QObject::connect(form, &QObject::destroyed, [form] { FrozenForms().remove(form); });
        form->setUpdatesEnabled(false);
        return;
    }
    if (held == forms.end())
        return;
    if (--*held > 0)
        return;
    forms.erase(held);
    form->setUpdatesEnabled(true);
    if (form->isVisible())
        form->update();
}

int FrozenDepth(const QWidget *form)
{
    return FrozenForms().value(form, 0);
}
