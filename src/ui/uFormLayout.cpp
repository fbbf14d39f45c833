/*
 * Measures text and places widgets in pixels, for layouts computed in code. Ink measurements come
 * from drawing a letter into an image and are cached by font, so callers can line up what is seen
 * and not just widget edges. Other functions stack controls below content, stretch a grid column,
 * resize a window about its centre, and suspend repainting. Freezing keeps a count for each form,
 * so every freeze that took hold needs a matching release.
 */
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

#include <algorithm>

int TextPixelWidth(const QFont &font, const QString &text)
{
    if (text.isEmpty())
        return 0;
    return QFontMetrics(font).horizontalAdvance(text);
}

namespace {

QMap<QString, TInkRows> &InkRowsCache()
{
    static QMap<QString, TInkRows> cache;
    return cache;
}

// Counts actual drawings, so a lookup answered by the cache leaves it unchanged.
int gInkRowsDrawn = 0;

// The font's name, height and style, as the ink rows' cache knows it.
QString InkRowsKey(const QFont &font)
{
    // pixelSize() is -1 for a font sized in points. Such sizes are stored as negative tenths, so 9
    // points gives -90 and cannot collide with 9 pixels.
    const int height = font.pixelSize() > 0 ? font.pixelSize() : -qRound(font.pointSizeF() * 10);
    // The three flags fill the low bits and the weight starts above them: weight 700 gives 5600,
    // and with italic 5601.
    const int style = (font.italic() ? 1 : 0) | (font.underline() ? 2 : 0) | (font.strikeOut() ? 4 : 0)
                    | (font.weight() << 3);
    return QStringLiteral("%1|%2|%3").arg(font.family()).arg(height).arg(style);
}

TInkRows DrawInkRows(const QFont &font)
{
    ++gInkRowsDrawn;
    const QFontMetrics metrics(font);
    // Stays as the result when no dark pixel is found, for example when the font draws nothing.
    TInkRows rows{0, metrics.height()};
    const QString h = QStringLiteral("H");
    QImage bitmap(metrics.horizontalAdvance(h) + 4, metrics.height() + 4, QImage::Format_RGB888);
    bitmap.fill(Qt::white);
    // A font sized in points covers as many pixels here as on the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Converts dots per inch to dots per metre: 96 / 0.0254 rounds to 3780.
        bitmap.setDotsPerMeterX(qRound(screen->logicalDotsPerInchX() / 0.0254));
        bitmap.setDotsPerMeterY(qRound(screen->logicalDotsPerInchY() / 0.0254));
    }
    {
        QPainter painter(&bitmap);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(2, 0, bitmap.width() - 2, bitmap.height()), Qt::AlignLeft | Qt::AlignTop, h);
    }
    bool found = false;
    for (int y = 0; y < bitmap.height(); ++y) {
        const uchar *line = bitmap.constScanLine(y);
        // Each pixel has three bytes. Only the pixels are scanned, since image lines may end in
        // padding, and faint antialiased edges of 128 or more do not count as ink.
        const bool ink = std::any_of(line, line + bitmap.width() * 3, [](uchar byte) { return byte < 128; });
        if (!ink)
            continue;
        if (!found)
            rows.Top = y;
        rows.Bottom = y;
        found = true;
    }
    return rows;
}

} // namespace

TInkRows MeasureInkRows(const QFont &font)
{
    const QString key = InkRowsKey(font);
    auto &cache = InkRowsCache();
    const auto known = cache.constFind(key);
    if (known != cache.constEnd())
        return *known;
    const TInkRows rows = DrawInkRows(font);
    cache.insert(key, rows);
    return rows;
}

int InkTop(const QFont &font)
{
    return MeasureInkRows(font).Top;
}

int InkBaseline(const QFont &font)
{
    // Bottom is the last row with ink, so the baseline is the row below it: ink in rows 4 to 14
    // gives 15.
    return MeasureInkRows(font).Bottom + 1;
}

int InkRowsDrawnForTests()
{
    return gInkRowsDrawn;
}

int FontLineHeight(const QFont &font)
{
    // The height of a line of text, whatever it holds ("Ag" reaches from the ascent to the descent).
    return QFontMetrics(font).height();
}

void AlignInkTop(const QWidget *label, QWidget *control)
{
    if (!label || !control)
        return;
    // Assumes that both widgets share a parent and draw text from their top edge. A label at y 10
    // with ink top 5 and a control with ink top 3 puts the control at 12.
    control->move(control->x(), label->y() + InkTop(label->font()) - InkTop(control->font()));
}

// Moves the controls as a group, keeping their spacing, and returns the height the parent needs.
// With content ending at 100 and the first control at 40, the shift is 88: that control lands at
// 128, and if it is 24 high and the lowest, the result is 178. The group is left out of the
// content's bottom, so a second call shifts by 0.
int PlaceBelowContent(QWidget *parent, const QList<QWidget *> &controls)
{
    if (!parent)
        return 0;
    int bottom = 0;
    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Shown on the parent, whether or not the parent itself shows yet.
        if (child->isHidden() || child->isWindow() || controls.contains(child))
            continue;
        bottom = std::max(bottom, child->y() + child->height());
    }
    if (controls.isEmpty())
        return bottom + 26;
    // The first control in the list sets the gap, even if another one lies higher.
    const int shift = bottom + 28 - controls.first()->y();
    int groupBottom = 0;
    for (QWidget *control : controls) {
        control->move(control->x(), control->y() + shift);
        groupBottom = std::max(groupBottom, control->y() + control->height());
    }
    return groupBottom + 26;
}

int WrapHeight(const QFont &font, const QString &text, int width)
{
    if (text.trimmed().isEmpty())
        return 0;
    // The huge height leaves room for any number of wrapped lines; only the width limits the text.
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
    // Other kinds of widget leave the text empty and so get 0.
    return WrapHeight(control->font(), text, width);
}

namespace {

QHash<const QWidget *, int> &FrozenForms()
{
    static QHash<const QWidget *, int> forms;
    return forms;
}

} // namespace

// Gives the column what the other visible columns leave. In a 500-pixel viewport with others of
// 120 and 80 and grid lines shown, it gets 500 - 202 - 1 = 297. If that is under the minimum, the
// column keeps its present width.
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

// The frame's borders are kept by adding their size to the new client size. A 400 by 330 frame at
// 50, 100 with a 400 by 300 client, resized to 600 by 400, becomes 600 by 430; its centre 250, 265
// would put left at -50, which a work area starting at 0 moves to 0, with top at 50.
QRect ResizeCentredGeometry(const QRect &frame, const QSize &clientNow, const QSize &clientNew, const QRect &workArea)
{
    const int newWidth = clientNew.width() + (frame.width() - clientNow.width());
    const int newHeight = clientNew.height() + (frame.height() - clientNow.height());
    const int centreX = frame.left() + frame.width() / 2;
    const int centreY = frame.top() + frame.height() / 2;
    // QRect::right() is one less than left plus width, so the edge is computed.
    const int workRight = workArea.left() + workArea.width();
    const int workBottom = workArea.top() + workArea.height();
    // std::clamp needs an upper bound no lower than the lower one. The inner max ensures that, and
    // pins a window wider than the work area to its left edge.
    const int left = std::clamp(centreX - newWidth / 2, workArea.left(), std::max(workArea.left(), workRight - newWidth));
    const int top = std::clamp(centreY - newHeight / 2, workArea.top(), std::max(workArea.top(), workBottom - newHeight));
    return {left, top, newWidth, newHeight};
}

void ResizeFormCentred(QWidget *form, int clientWidth, int clientHeight)
{
    if (!form || form->size() == QSize(clientWidth, clientHeight))
        return;
    // A form not yet shown is only resized; its position is left alone.
    if (!form->isVisible()) {
        form->resize(clientWidth, clientHeight);
        return;
    }
    QScreen *screen = form->screen();
    const QRect work = screen ? screen->availableGeometry() : form->frameGeometry();
    // Read before the resize, because the old frame gives the centre to keep.
    const QRect frame = form->frameGeometry();
    const QRect target = ResizeCentredGeometry(frame, form->size(), QSize(clientWidth, clientHeight), work);
    // The frame's top-left moves to the target; the client area takes the new size.
    form->resize(clientWidth, clientHeight);
    form->move(target.topLeft());
}

// Calls nest: after two freezes the first release only lowers the count to 1, and the second turns
// updates on again.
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
        // A hidden form is not recorded, so the matching release finds no entry and does nothing.
        if (!form->isVisible())
            return;
        forms.insert(form, 1);
        // Drops the entry with the form, so a later widget at the same address does not inherit
        // its count.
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
