/*
 * Paints a grid of accounts by twelve months with a detail card, a legend and a hover card, and
 * turns mouse, wheel and key input into selection and scrolling. FGrid holds the layout,
 * selection, hot cell and scroll place; the view asks it where things lie, paints them and reports
 * selections through OnSelect and OnUserSelect. The picture lives in the image FBuf: a change sets
 * FDirty, and the next paintEvent renders it afresh before copying the exposed part to the screen.
 * A change to FGrid without FDirty would leave the old picture standing. The hover text goes
 * through PaintHoverCard twice, first to size its window and then to paint it.
 */
#include "uYearView.h"

#include "ui/uFonts.h"
#include "ui/uPalette.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace {

// Takes 0xRRGGBB; QColor ignores the alpha byte of a QRgb given this way, so the colour is opaque.
QColor Rgb(unsigned rgb)
{
    return QColor(QRgb(rgb));
}

// Limit for the card's content; the window adds a margin of 14 on each side, so it is at most 470
// wide.
constexpr int kHoverMaxWidth = 442;
constexpr int kTipHideMs = 30000;

QFont Font(int height, bool bold = false)
{
    return UiFont(height, bold);
}

QFont Semibold(int height)
{
    return UiSemiboldFont(height);
}

// UiFont supplies the face and weight here, and its height of 16 is replaced by the pixel size.
// The size is held at 1 or more because Qt rejects a pixel size of 0 or less.
QFont PixelFont(qreal pixels, bool bold)
{
    QFont font = UiFont(16, bold);
    font.setPixelSize(std::max(1, qRound(pixels)));
    return font;
}

// The pixels a text needs, rounded up so that a text given its own width is never cut.
int TextWidth(const QFont &font, const QString &text)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 1;
}

// One line at x with its capitals centred on centreY, cut with an ellipsis at width (0: not cut).
void CapText(QPainter &p, const QFont &font, const QColor &color, qreal x, qreal centreY, const QString &text,
             int width = 0, Qt::Alignment align = Qt::AlignLeft)
{
    if (text.isEmpty())
        return;
    const QFontMetrics metrics(font);
    // A width of 0 or less means no cut here, while BaseText draws nothing for such a width; mind
    // this when a caller computes the width by subtraction.
    const QString shown = width > 0 ? metrics.elidedText(text, Qt::ElideRight, width) : text;
    const qreal baseline = centreY + metrics.capHeight() / 2.0;
    // The meaning of x follows the alignment: left edge by default, right edge for AlignRight,
    // middle for AlignHCenter. The offset uses the text after the cut, so a shortened text is
    // still placed correctly.
    qreal left = x;
    if (align & Qt::AlignRight)
        left = x - metrics.horizontalAdvance(shown);
    else if (align & Qt::AlignHCenter)
        left = x - metrics.horizontalAdvance(shown) / 2.0;
    p.setFont(font);
    p.setPen(color);
    p.drawText(QPointF(left, baseline), shown);
}

// One line with its baseline at y, cut at width.
void BaseText(QPainter &p, const QFont &font, const QColor &color, qreal x, qreal baseline, const QString &text,
              int width)
{
    if (text.isEmpty() || width <= 0)
        return;
    p.setFont(font);
    p.setPen(color);
    p.drawText(QPointF(x, baseline), QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
}

// Plain text wrapped to a width; answers its height; paints when asked (at most maxHeight, the last
// line cut with an ellipsis when more would follow).
int WrapText(QPainter *p, const QFont &font, const QColor &color, qreal x, qreal top, int width, const QString &text,
             int maxHeight = 0)
{
    if (text.isEmpty() || width <= 0)
        return 0;
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks at words where it can and inside a word where one alone is wider than the column, so
    // a long unbroken text stays within the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    QList<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The line that would pass maxHeight is created but not kept, so the loop ends with just
        // the lines that fit. The half pixel lets a fractional line height still count as fitting.
        // If not even the first line fits, nothing is painted and the height is 0.
        if (maxHeight > 0 && y + line.height() > maxHeight + 0.5)
            break;
        line.setPosition(QPointF(0, y));
        y += line.height();
        lines.append(line);
    }
    layout.endLayout();
    // Measuring ends here with the same line breaking that painting uses, so both give the same
    // height for the same width.
    if (!p)
        return int(std::ceil(y));
    p->setPen(color);
    p->setFont(font);
    for (int i = 0; i < lines.size(); ++i) {
        const QTextLine &line = lines.at(i);
        const bool last = i == lines.size() - 1;
        // Text beyond the end of the last kept line means that maxHeight stopped the loop, and
        // that line then needs the ellipsis.
        const bool cut = last && line.textStart() + line.textLength() < text.size();
        if (!cut) {
            line.draw(p, QPointF(x, top));
            continue;
        }
        // Takes everything from the start of the last line to the end of the text, not just that
        // line's words, so that elidedText sees more than fits and adds the ellipsis.
        const QString rest = text.mid(line.textStart());
        const QString shown = QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
        p->drawText(QPointF(x, top + line.y() + line.ascent()), shown);
    }
    return int(std::ceil(y));
}

void FillRounded(QPainter &p, const QRectF &rect, qreal radius, const QColor &fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect, radius, radius);
}

// Dash lengths count in pen widths; with a width of 1 they are 3 on and 2.5 off in logical pixels.
QPen DashedPen(const QColor &color)
{
    QPen pen(color, 1.0);
    pen.setDashPattern({3.0, 2.5});
    return pen;
}

// Draws a white shape first and the ink shape over it, 1.5 smaller on each side, which leaves a
// white ring between badge and box. One character gets a circle, a longer text a pill. An empty
// text from YearBadgeText means no badge.
void PaintBadge(QPainter &p, const QRectF &box, const QColor &ink, int count)
{
    const QString text = YearBadgeText(count);
    if (text.isEmpty())
        return;
    // The badge sits over the box's top right corner and reaches outside it, so the boxes must be
    // painted first.
    const QPointF centre(box.right() - 3, box.top() + 2);
    const bool wide = text.size() > 1;
    p.setPen(Qt::NoPen);
    if (wide) {
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(centre.x() - 13.5, centre.y() - 9.5, 27, 19), 9.5, 9.5);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(centre.x() - 12, centre.y() - 8, 24, 16), 8, 8);
    } else {
        p.setBrush(Qt::white);
        p.drawEllipse(centre, 9.5, 9.5);
        p.setBrush(ink);
        p.drawEllipse(centre, 8, 8);
    }
    QPainterPath path;
    // The text becomes a path so that it can be centred by the real outline of its glyphs instead
    // of by font metrics. The sizes round to 10 pixels for the pill (9.92) and 11 for the circle
    // (10.56).
    path.addText(0, 0, PixelFont(16 * (wide ? 0.62 : 0.66), true), text);
    const QRectF bounds = path.boundingRect();
    p.setBrush(Qt::white);
    p.drawPath(path.translated(centre - bounds.center()));
}

}   // namespace

// --- boxes and chips ---------------------------------------------------------------------------

void PaintKindBox(QPainter &p, const QRectF &box, int kind, qreal radius)
{
    // Draws the shape for a kind without its words; Render and the chip painters add those. Kinds
    // not named in the switch are a filled rounded box, with a border when the look has a valid
    // one.
    const TYGKindLook look = YearKindLook(kind);
    switch (kind) {
    case ykNotCounted:
        p.setPen(Qt::NoPen);
        p.setBrush(CardColors::UnavailableText);
        p.drawEllipse(box.center(), 2.0, 2.0);
        return;
    // Nothing is drawn for this kind; in the grid its cell shows just the text that Render adds.
    case ykNotYet: return;
    case ykClosedBefore: {
        p.setPen(QPen(Rgb(0xA4ACB4), 1.0));
        // Puts the 1-pixel line on a pixel centre so that it stays sharp with antialiasing: a
        // centre of 40.0 or 40.7 gives 40.5.
        const qreal y = std::floor(box.center().y()) + 0.5;
        p.drawLine(QPointF(box.left() + 10, y), QPointF(box.right() - 10, y));
        return;
    }
    case ykMissing:
        p.setBrush(look.Fill);
        p.setPen(DashedPen(look.Border));
        // Half a pixel inward on each side keeps the 1-pixel border inside the box and on pixel
        // centres.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        return;
    default:
        p.setBrush(look.Fill);
        p.setPen(look.Border.isValid() ? QPen(look.Border, 1.0) : QPen(Qt::NoPen));
        // Without a border the fill takes the whole box, so bordered and plain boxes have the same
        // outer size.
        p.drawRoundedRect(look.Border.isValid() ? box.adjusted(0.5, 0.5, -0.5, -0.5) : box, radius, radius);
        return;
    }
}

void PaintChipBox(QPainter &p, const QRectF &box, int kind)
{
    // The range test relies on the order of the kind values: what lies from ykSent to ykCheck is
    // painted as a box, so a new value put between them joins it. ykClosedBefore is drawn as
    // ykClosed, because its own shape is a short line that cannot carry a chip's text. Other kinds
    // get a plain grey chip.
    if (kind == ykMissing || YearKindStatus(kind) || (kind >= ykSent && kind <= ykCheck)) {
        PaintKindBox(p, box, kind == ykClosedBefore ? ykClosed : kind, 7);
        return;
    }
    FillRounded(p, box, 7, CardColors::LightGridLine);
}

namespace {

QColor ChipInk(int kind)
{
    return kind == ykMissing ? CardColors::FaintText : YearKindLook(kind).Ink;
}

int ChipWidth(const QString &text)
{
    // The 22 covers the space beside the text. The painters cut chip text at the chip's width less
    // 8, which leaves 14 more than the text needs, so a chip sized here shows its text whole.
    return std::max(56, TextWidth(Semibold(12), text) + 22);
}

// --- the hover card's lines ----------------------------------------------------------------------

struct THintLine
{
    // One line of the hover text: the first character says how it is drawn, the rest are fields
    // split at tabs. "RPeriod\tMay\t1" gives the tag R and the fields "Period", "May" and "1".
    QChar Tag;
    QStringList Fields;
};

QList<THintLine> HintLines(const QString &text)
{
    QList<THintLine> lines;
    // Skipping empty parts matters: at(0) needs at least one character in the line.
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.append({line.at(0), line.mid(1).split(QLatin1Char('\t'))});
    return lines;
}

}   // namespace

// Works in two passes over the same lines: the first finds the widths, the second steps y down and
// paints when asked. The returned size does not depend on paint, and p is not touched when paint
// is false. Any change of a step in the second pass changes the window size too, so the two stay
// in agreement.
QSize PaintHoverCard(QPainter *p, QPoint origin, const QString &text, bool paint)
{
    const QList<THintLine> lines = HintLines(text);
    QString title;
    int chipKind = -1;
    QString chipText;
    bool hasChip = false;
    int widest = 0;
    int widestCap = 0;
    int widestVal = 0;
    bool hasRows = false;
    for (const THintLine &line : lines) {
        const QString content = line.Fields.value(0);
        switch (line.Tag.unicode()) {
        case u'T': title = content; break;
        case u'C':
            // A chip needs both its kind and its text; a C line with one field is passed over.
            if (line.Fields.size() >= 2) {
                chipKind = content.toInt();
                chipText = line.Fields.at(1);
                hasChip = true;
            }
            break;
        case u'H': widest = std::max(widest, TextWidth(Semibold(10), content)); break;
        case u'N': widest = std::max(widest, TextWidth(Font(12), content)); break;
        // A paragraph asks for its one-line width up to the limit and is wrapped later, so a long
        // one widens the card to 442 and no further.
        case u'P': widest = std::max(widest, std::min(kHoverMaxWidth, TextWidth(Font(13), content))); break;
        case u'R':
            hasRows = true;
            widestCap = std::max(widestCap, TextWidth(Font(12), content));
            widestVal = std::max(widestVal, TextWidth(Font(13), line.Fields.value(1)));
            break;
        default: break;
        }
    }
    const int chipW = hasChip ? ChipWidth(chipText) : 0;
    int width = TextWidth(Font(14, true), title) + (hasChip ? chipW + 10 : 0);
    width = std::max(width, widest);
    // All rows share one caption column, as wide as the widest caption, then 16 of space and the
    // values. Captions up to 80 and values up to 120 ask for 216.
    if (hasRows)
        width = std::max(width, widestCap + 16 + widestVal);
    width = std::min(width, kHoverMaxWidth);

    const int x0 = origin.x();
    const int y0 = origin.y();
    qreal y = y0;
    if (!title.isEmpty() || hasChip) {
        int titleX = x0;
        if (hasChip) {
            if (paint) {
                p->setRenderHint(QPainter::Antialiasing, true);
                PaintChipBox(*p, QRectF(x0, y0, chipW, 24), chipKind);
                CapText(*p, Semibold(12), ChipInk(chipKind), x0 + chipW / 2.0, y0 + 12, chipText, chipW - 8,
                        Qt::AlignHCenter);
            }
            titleX = x0 + chipW + 10;
        }
        if (paint)
            CapText(*p, Font(14, true), CardColors::Text, titleX, y0 + 12, title, x0 + width - titleX);
        // The title band is 24 high with 10 of space below it.
        y = y0 + 34;
    }
    // Holds the empty space left under the last item, which is taken off the height at the end. A
    // title with one paragraph 32 high gives 34 + 32 + 8 - 8 = 66; with two rows instead it is 34
    // + 40 - 0 = 74.
    int gap = 10;
    const int captionColumn = widestCap;
    for (const THintLine &line : lines) {
        const QString content = line.Fields.value(0);
        switch (line.Tag.unicode()) {
        case u'H':
            // A heading straight after a row, note or heading gets 6 more above it; after the
            // title or a paragraph there is space already.
            if (gap == 0)
                y += 6;
            if (paint)
                BaseText(*p, Semibold(10), CardColors::DimmedText, x0, y + 11, content, width);
            y += 18;
            gap = 0;
            break;
        case u'N':
            if (paint)
                BaseText(*p, Font(12), CardColors::Secondary, x0, y + 18, content, width);
            y += 24;
            gap = 0;
            break;
        case u'P':
            // WrapText moves y by the same height whether it paints or just measures, which keeps
            // the lines below in place in both passes.
            y += WrapText(paint ? p : nullptr, Font(13), CardColors::Text, x0, y, width, content) + 8;
            gap = 8;
            break;
        case u'R': {
            if (paint) {
                // A third field of "1" dims the value; a missing field reads as empty and leaves
                // it in the normal colour.
                const bool muted = line.Fields.value(2) == QLatin1String("1");
                BaseText(*p, Font(12), CardColors::Secondary, x0, y + 14, content, captionColumn);
                const int valueX = x0 + captionColumn + 16;
                BaseText(*p, Font(13), muted ? CardColors::DimmedText : CardColors::Text, valueX, y + 14, line.Fields.value(1),
                         x0 + width - valueX);
            }
            y += 20;
            gap = 0;
            break;
        }
        default: break;
        }
    }
    return QSize(width, int(std::ceil(y - y0 - gap)));
}

// --- the detail card ---------------------------------------------------------------------------

namespace {

// Sets the facts side by side, each as wide as its wider text plus 36, until the room runs out.
void PaintFacts(QPainter &p, const TYGDetail &d, int x0, int y, int right)
{
    int x = x0;
    for (const TYGFact &fact : d.Facts) {
        // A fact may be cut, but not to less than 120: one 200 wide is drawn shortened with 150
        // left, while with 100 left it and those after it are dropped.
        const int width = std::max(TextWidth(Semibold(10), fact.Cap), TextWidth(Font(13), fact.Val));
        if (right - x < std::min(width, 120))
            break;
        BaseText(p, Semibold(10), CardColors::DimmedText, x, y + 11, fact.Cap, right - x);
        BaseText(p, Font(13), CardColors::Text, x, y + 15 + 14, fact.Val, right - x);
        x += width + 36;
    }
}

// Measures the columns first, because the choice between natural widths and equal shares needs
// their total, then paints them from left to right.
void PaintColumns(QPainter &p, const TYGDetail &d, int x0, int y, int right)
{
    QList<int> widths;
    QList<int> labelWidths;
    int total = 0;
    for (const TYGCol &col : d.Cols) {
        int labels = 0;
        int values = 0;
        for (const TYGRow &row : col.Rows) {
            labels = std::max(labels, row.Cap.isEmpty() ? 0 : TextWidth(Font(12), row.Cap));
            values = std::max(values, TextWidth(Font(13), row.Val));
        }
        // The label part counts only if some row in the column has a caption; otherwise the values
        // start at the column's left edge.
        const int width = std::max(TextWidth(Semibold(10), col.Cap), labels > 0 ? labels + 14 + values : values);
        widths.append(width);
        labelWidths.append(labels);
        total += width;
    }
    total += 40 * std::max<int>(0, int(d.Cols.size()) - 1);
    if (total > right - x0 && !d.Cols.isEmpty()) {
        // When the natural widths do not fit, the columns get equal shares of what remains after
        // the gaps of 40. Three columns in 700 get (700 - 80) / 3 = 206 each, and BaseText cuts
        // what is longer.
        const int share = (right - x0 - 40 * (int(d.Cols.size()) - 1)) / int(d.Cols.size());
        for (int &w : widths)
            w = std::max(0, share);
    }
    int x = x0;
    for (int c = 0; c < d.Cols.size(); ++c) {
        const TYGCol &col = d.Cols.at(c);
        const int width = widths.at(c);
        BaseText(p, Semibold(10), CardColors::DimmedText, x, y + 11, col.Cap, width);
        // In a narrowed column the labels may take the whole width; the room for the value is then
        // negative and BaseText draws nothing for it.
        const int labelW = labelWidths.at(c) > 0 ? std::min(labelWidths.at(c), width) : 0;
        for (int k = 0; k < col.Rows.size(); ++k) {
            const TYGRow &row = col.Rows.at(k);
            const int baseline = y + 32 + 20 * k;
            if (labelW > 0)
                BaseText(p, Font(12), CardColors::Secondary, x, baseline, row.Cap, labelW);
            const int valueX = labelW > 0 ? x + labelW + 14 : x;
            BaseText(p, Font(13), row.Muted ? CardColors::DimmedText : CardColors::Text, valueX, baseline, row.Val, x + width - valueX);
        }
        x += width + 40;
    }
}

}   // namespace

// Paints from top to bottom: chip and title, paragraph, then facts or columns, then the foot line.
// textRight bounds all but the foot, so the caller can keep the right side of the card free.
void PaintDetailCard(QPainter &p, const QRect &rect, const TYGDetail &d, int textRight)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF card = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(CardColors::ViewBorder, 1.0));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, 8, 8);
    {
        QPainterPath clip;
        // The accent strip is a plain rectangle, so it is clipped to the rounded outline;
        // otherwise its corners would stick out of the card.
        clip.addRoundedRect(QRectF(rect), 8, 8);
        p.save();
        p.setClipPath(clip);
        p.fillRect(QRect(rect.left(), rect.top(), 5, rect.height()), d.Accent);
        p.restore();
    }
    const int x0 = rect.left() + 22;
    const int top = rect.top();
    int titleX = x0;
    // A kind of -1 stands for no chip, and the title then starts at the left margin.
    if (d.ChipKind != -1) {
        const int chipW = ChipWidth(d.ChipText);
        PaintChipBox(p, QRectF(x0, top + 16, chipW, 24), d.ChipKind);
        CapText(p, Semibold(12), ChipInk(d.ChipKind), x0 + chipW / 2.0, top + 28, d.ChipText, chipW - 8,
                Qt::AlignHCenter);
        titleX = x0 + chipW + 12;
    }
    CapText(p, Font(16, true), CardColors::Text, titleX, top + 28, d.Title, textRight - titleX);
    const int paraTop = top + 50;
    // The limit of 36 keeps the paragraph from pushing the parts below it far down; text beyond it
    // ends in an ellipsis.
    const int paraH = WrapText(&p, Font(13), CardColors::Text, x0, paraTop, textRight - x0, d.Para, 36);
    const int paraEnd = paraTop + paraH;
    // QRect::bottom() is one less than top plus height, hence the + 1. The facts sit 46 above the
    // lower edge, or 8 under the paragraph if that is lower.
    if (d.Cols.isEmpty())
        PaintFacts(p, d, x0, std::max(rect.bottom() + 1 - 46, paraEnd + 8), textRight);
    else
        PaintColumns(p, d, x0, std::max(top + 86, paraEnd + 2), textRight);
    if (!d.Foot.isEmpty())
        BaseText(p, Font(12), CardColors::Secondary, x0, rect.bottom() + 1 - 18, d.Foot, rect.right() + 1 - 22 - x0);
}

// --- the hover card's window -------------------------------------------------------------------

TYGTipWindow::TYGTipWindow(QWidget *owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput)
{
    // The card takes neither activation nor mouse input, so keys and mouse moves keep going to the
    // view while it is shown.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The view keeps its pointer to this window and shows it again, so closing must not destroy
    // the object.
    setAttribute(Qt::WA_DeleteOnClose, false);
    FHide = new QTimer(this);
    FHide->setSingleShot(true);
    FHide->setInterval(kTipHideMs);
    connect(FHide, &QTimer::timeout, this, &QWidget::hide);
}

// Measures with paint off and adds 14 on each side; paintEvent starts at (14, 14), so the two
// numbers must change together.
QSize TYGTipWindow::CalcHintRect(const QString &text)
{
    QImage scratch(4, 4, QImage::Format_RGB32);
    QPainter painter(&scratch);
    const QSize content = PaintHoverCard(&painter, QPoint(0, 0), text, false);
    return QSize(content.width() + 28, content.height() + 28);
}

QPoint PlaceHoverCard(QPoint cellBottomLeft, QSize size, const QRect &workArea)
{
    QPoint at(cellBottomLeft.x(), cellBottomLeft.y() + 2);
    // A card that would pass the right edge is moved to end 4 before it: in a work area 1920 wide
    // starting at 0, a card of 300 goes to 1616. If it is wider than the area, its left edge stays
    // on screen.
    if (at.x() + size.width() > workArea.right() + 1)
        at.setX(std::max(workArea.left(), workArea.right() + 1 - (size.width() - 28) - 4 - 28));
    return at;
}

void TYGTipWindow::ShowCard(const QString &text, QPoint cellBottomLeft, const QRect &workArea)
{
    // Kept for paintEvent, which lays the text out again from it.
    FText = text;
    const QSize size = CalcHintRect(text);
    resize(size);
    move(PlaceHoverCard(cellBottomLeft, size, workArea));
    // Two cells can give cards of the same size, so a repaint is asked for explicitly to replace
    // the old text.
    update();
    show();
    // Starting a running timer restarts it, so each card shown gets its full time.
    FHide->start();
}

void TYGTipWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QPen(CardColors::HintFrame, 1));
    // A 1-pixel outline reaches one pixel past the rectangle's width and height, so the frame is
    // drawn one smaller to stay inside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    PaintHoverCard(&p, QPoint(14, 14), FText, true);
}

// --- the view ----------------------------------------------------------------------------------

TYGView::TYGView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("YearGrid"));
    // Qt does not clear the background for this widget, so the buffer must cover the exposed area
    // fully; Render fills it before drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held, and the hot cell would not
    // follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Year view"));
}

TYGView::~TYGView()
{
    // The card's parent is the top-level window rather than this view, so it would outlive the
    // view if not deleted here. Deleting nullptr is harmless when no card was made.
    delete FTip;
}

// Marks the buffer stale before asking for a paint; update() alone would copy the old picture
// again.
void TYGView::Invalidate()
{
    FDirty = true;
    update();
}

void TYGView::FireSelect()
{
    if (OnSelect)
        OnSelect();
}

void TYGView::SetSnapshot(const TYGSnapshot &snapshot, bool keepPlace)
{
    // The grid takes the new data first, so that a callback run by FireSelect reads the new state.
    // The hover card goes because its cell may now mean something else.
    FGrid.SetSnapshot(snapshot, keepPlace);
    HideTip();
    Invalidate();
    FireSelect();
}

void TYGView::SetVisRows(int rows)
{
    FGrid.SetVisRows(rows);
    Invalidate();
}

void TYGView::SetYear(int year)
{
    // When the grid answers false, nothing is repainted or reported.
    if (!FGrid.SetYear(year))
        return;
    HideTip();
    Invalidate();
    FireSelect();
}

// Selection from code: OnSelect runs, OnUserSelect does not. Clicks and keys go through
// UserSelect, which runs both in that order, so a listener can tell them apart.
void TYGView::Select(int acct, int column)
{
    FGrid.Select(acct, column);
    Invalidate();
    FireSelect();
}

void TYGView::UserSelect(int acct, int column)
{
    Select(acct, column);
    if (OnUserSelect)
        OnUserSelect();
}

void TYGView::ScrollChanged()
{
    // The rows have moved under the card, so it would point at the wrong cell.
    HideTip();
    Invalidate();
}

void TYGView::RenderTo(QPainter &painter, int x, int y)
{
    // Forces a fresh picture at the widget's current size; the result stays in FBuf and serves the
    // next paintEvent too.
    FDirty = true;
    Render();
    painter.drawImage(QPoint(x, y), FBuf);
}

void TYGView::paintEvent(QPaintEvent *event)
{
    const qreal ratio = devicePixelRatioF();
    // FBuf.size() counts device pixels while size() is logical, so the ratio is part of the test.
    // A move to a screen with another scale therefore renders again even when nothing is marked
    // dirty.
    if (FDirty || FBuf.size() != size() * ratio)
        Render();
    QPainter painter(this);
    // The source rectangle is in image pixels: at a ratio of 1.5, a 100 by 40 area at (10, 20) is
    // copied from 150 by 60 at (15, 30).
    painter.drawImage(event->rect(), FBuf, QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
}

void TYGView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Qt sends a paint event after a resize of a visible widget, so marking the buffer is enough.
    FDirty = true;
}

// Draws the whole view into FBuf in layers, fills, then lines, boxes, cards and last the texts, so
// moving a step changes what covers what.
void TYGView::Render()
{
    ++FRenders;
    FDirty = false;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The image is reused while its pixel size holds, which avoids a new allocation for each hover
    // change.
    if (FBuf.size() != pixels)
        FBuf = QImage(pixels, QImage::Format_RGB32);
    // Must be set before the painter is made; the drawing code can then use logical coordinates at
    // any scale.
    FBuf.setDevicePixelRatio(ratio);
    FBuf.fill(CardColors::PanelBack);
    QPainter p(&FBuf);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    const TYGGrid &g = FGrid;
    const QRect card = g.CardRect();
    const int ht = g.HeaderTop();
    const int n = g.Accounts();
    // One past the last row on show; the loops run from Top() up to but not including it.
    const int lastRow = std::min(n, g.Top() + g.VisRows());
    const bool curInYear = MonthYear(g.Cur()) == g.Year();

    // 1. The grid card and what is clipped to it.
    QPainterPath cardPath;
    cardPath.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(cardPath);
    p.save();
    p.setClipPath(cardPath);
    p.fillRect(QRect(card.left(), card.top(), card.width(), ht + yg::kHeadH - card.top()), CardColors::SoftHeaderFill);
    // The column is the distance in months from Start(): with 24288 (January 2024) as start and
    // 24290 (March 2024) as current month it is 2. In another year the tint is left out.
    if (curInYear)
        p.fillRect(QRect(yg::kMonthX + yg::kMonthW * (g.Cur() - g.Start()), card.top(), yg::kMonthW,
                         ht + yg::kHeadH - card.top()),
                   CardColors::CurrentFill);
    if (g.HotA() >= 0 && g.RowVisible(g.HotA()))
        p.fillRect(QRect(card.left(), g.RowTop(g.HotA()), card.width(), yg::kRowH), CardColors::HotRowFill);
    // A selection with a row but no month column marks the account's name cell. It is filled after
    // the hot row so that it shows on top.
    if (g.SelA() >= 0 && g.SelC() < 0 && g.RowVisible(g.SelA()))
        p.fillRect(g.CellRect(g.SelA(), -1), CardColors::CurrentFill);
    // Stops one row early, so no separator is drawn under the last visible row.
    for (int a = g.Top(); a < lastRow - 1; ++a)
        p.fillRect(QRect(card.left(), g.RowTop(a) + yg::kRowH - 1, card.width(), 1), CardColors::LightGridLine);
    p.restore();

    // 2. Lines and the card's border.
    p.fillRect(QRect(card.left(), ht + yg::kHeadH - 1, card.width(), 1), CardColors::ViewBorder);
    // With no accounts the vertical line ends with the header, so it does not cut through the
    // message shown below.
    const int lineBottom = n > 0 ? card.bottom() : ht + yg::kHeadH - 1;
    p.fillRect(QRect(yg::kMonthX - 1, card.top(), 1, lineBottom - card.top() + 1), CardColors::ViewBorder);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(CardColors::ViewBorder, 1.0));
    // The outline is drawn again without the clip, over the fills, so the header and row tints do
    // not cover the border.
    p.drawPath(cardPath);

    // 3. Rings and boxes.
    for (int a = g.Top(); a < lastRow; ++a) {
        for (int c = 0; c < 12; ++c) {
            const QRectF box = g.BoxRect(a, c);
            // The selected cell keeps its ring while hovered, because this test comes first. The
            // ring is 2 thick and lies 3 outside the box, which leaves a gap of 2.
            if (a == g.SelA() && c == g.SelC()) {
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(CardColors::Brand, 2.0));
                p.drawRoundedRect(box.adjusted(-3, -3, 3, 3), 10, 10);
            } else if (a == g.HotA() && c == g.HotC()) {
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(Rgb(0xBECBD8), 1.0));
                p.drawRoundedRect(box.adjusted(-2.5, -2.5, 2.5, 2.5), 9, 9);
            }
            const TYGCell &cell = g.Cell(a, c);
            PaintKindBox(p, box, cell.Kind, 7);
            if (cell.Kind >= ykSent && cell.Kind <= ykCheck && cell.Count >= 2)
                PaintBadge(p, box, YearKindLook(cell.Kind).Ink, cell.Count);
        }
    }

    // 4. The scroll track and thumb.
    if (g.Scrolls()) {
        FillRounded(p, g.TrackRect(), 3, CardColors::LightGridLine);
        FillRounded(p, g.ThumbRect(), 3, Rgb(0xB5BFC9));
    }

    // 5. The detail card.
    const TYGDetail detail = BuildDetail(g);
    const bool send = detail.WantSend;
    const bool status = g.WantsStatus();
    const QRect dr = g.DetailRect();
    const int right = dr.right() + 1;
    // Keeps the right side of the card free by 424, 236 or 216 according to which of send and
    // status is wanted; otherwise the text ends at the margin of 22.
    const int textRight = send && status ? right - 424 : send ? right - 236 : status ? right - 216 : right - 22;
    PaintDetailCard(p, dr, detail, textRight);

    // 6. The legend's shapes, then every text.
    struct TLegendItem
    {
        int Kind;
        int X;
        QString Caption;
    };
    // Places are worked out once and used twice, for the swatches here and for the captions at the
    // end, so both passes show the same items.
    QList<TLegendItem> legend;
    int lx = 24;
    for (const int kind : g.LegendKinds()) {
        const QString caption = YearLegendCaption(kind);
        const int width = TextWidth(Font(12), caption);
        // The first caption that would pass 990 ends the legend, even if a later one is short
        // enough.
        if (lx + 30 + width > 990)
            break;
        legend.append({kind, lx, caption});
        // Swatch and space take 30 before the caption and 18 follow it: a caption of 60 at 24 puts
        // the next item at 132.
        lx += width + 48;
    }
    const int footer = g.FooterTop();
    for (const TLegendItem &item : legend) {
        const QRectF swatch(item.X, footer + 11, 22, 14);
        if (item.Kind == ykNotCounted)
            PaintKindBox(p, swatch, ykNotCounted, 4);
        else
            PaintKindBox(p, swatch, item.Kind, 4);
    }

    p.setRenderHint(QPainter::Antialiasing, false);
    if (g.Snap().SentCheck == 0)
        CapText(p, Font(12), CardColors::Secondary, 1008, 32, QStringLiteral("Checking what was sent..."), 0, Qt::AlignRight);
    if (g.ShowsNotice())
        CapText(p, Font(12), g.NoticeColor(), 26, 67, g.NoticeText(), 1124 - 26);

    CapText(p, Font(12, true), CardColors::NoteText, 41, ht + yg::kHeadH / 2.0, QStringLiteral("Account"));
    for (int c = 0; c < 12; ++c) {
        const bool current = curInYear && g.Cur() - g.Start() == c;
        CapText(p, current ? Font(12, true) : Font(12), current ? CardColors::Brand : CardColors::NoteText,
                yg::kMonthX + yg::kMonthW * c + yg::kMonthW / 2.0, ht + yg::kHeadH / 2.0,
                MonthShortText(g.Start() + c).left(3), 0, Qt::AlignHCenter);
    }

    if (n == 0) {
        const int rowsTop = ht + yg::kHeadH;
        // Tells a year without statements from a client without any, so the message can point to
        // the year box in the first case.
        const bool some = g.AnyYearHasStatements();
        const QString head = some ? QStringLiteral("No statements dated in %1").arg(g.Year())
                                  : QStringLiteral("No bank or credit card statements for this client yet");
        const QString sub = some ? QStringLiteral("The year box gives every year with its count of statements.")
                                 : QStringLiteral("Each account a statement names shows up here, with a box for every month.");
        CapText(p, Font(14, true), CardColors::Text, card.center().x(), rowsTop + 18, head, 0, Qt::AlignHCenter);
        CapText(p, Font(12), CardColors::Secondary, card.center().x(), rowsTop + 44, sub, 0, Qt::AlignHCenter);
    }

    for (int a = g.Top(); a < lastRow; ++a) {
        const TYGAccount &account = g.Snap().Accounts.at(a);
        const int top = g.RowTop(a);
        const int countRight = yg::kMonthX - 12;
        int nameRight = countRight;
        // The count on the right is placed first and the name gets what is left, ending 8 before
        // it; a long name is cut and the count stays whole. The second line does the same with its
        // count.
        if (g.Missing(a) >= 1) {
            const QString missing = QString::number(g.Missing(a)) + QStringLiteral(" missing");
            BaseText(p, Font(11, true), CardColors::Caution, countRight - TextWidth(Font(11, true), missing), top + 19 + 4,
                     missing, 200);
            nameRight = countRight - TextWidth(Font(11, true), missing) - 8;
        }
        CapText(p, Font(13, true), CardColors::Text, 41, top + 19, account.Name, nameRight - 41);
        QString second = AccountKindText(account.IsCC);
        // The last digits are added just when the name does not contain them, so they are not
        // shown twice.
        if (!account.Last4.isEmpty() && !account.Name.contains(account.Last4))
            second += QStringLiteral("  ·  ending ") + account.Last4;
        int secondRight = countRight;
        if (g.UnkSent(a) >= 1) {
            const QString unk = QString::number(g.UnkSent(a)) + QStringLiteral(" sent, no month");
            const int w = TextWidth(Font(11), unk);
            CapText(p, Font(11), CardColors::DimmedText, countRight - w, top + 35, unk);
            secondRight = countRight - w - 8;
        }
        CapText(p, Font(11), CardColors::Secondary, 41, top + 35, second, secondRight - 41);
        for (int c = 0; c < 12; ++c) {
            const TYGCell &cell = g.Cell(a, c);
            const QString text = YearKindBoxText(cell.Kind);
            if (text.isEmpty())
                continue;
            const QRect box = g.BoxRect(a, c);
            const bool status = YearKindStatus(cell.Kind) != 0;
            const QFont font = cell.Kind == ykNotYet ? Font(10) : status ? Semibold(10) : Semibold(11);
            const QColor ink = cell.Kind == ykNotYet ? CardColors::UnavailableText : YearKindLook(cell.Kind).Ink;
            CapText(p, font, ink, box.left() + box.width() / 2.0, box.top() + 12, text, box.width() - 4, Qt::AlignHCenter);
        }
    }
    for (const TLegendItem &item : legend)
        CapText(p, Font(12), CardColors::Text, item.X + 30, footer + 18, item.Caption);
}

// --- mouse and keys ----------------------------------------------------------------------------

void TYGView::mousePressEvent(QMouseEvent *event)
{
    // Any button takes the focus, so the keys work after a click; selection below needs the left
    // one.
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    // The scroll track is asked before the cells. A press it takes ends here, so scrolling does
    // not change the selection.
    const TYGTrackPress press = FGrid.TrackPress(pos.x(), pos.y());
    if (press == TYGTrackPress::Paged)
        ScrollChanged();
    if (press != TYGTrackPress::None)
        return;
    int acct = -1;
    int column = -1;
    if (FGrid.HitTest(pos.x(), pos.y(), acct, column))
        UserSelect(acct, column);
}

void TYGView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // During a drag the mouse moves the rows, and the hot cell and the cursor are left as they
    // are.
    if (FGrid.Dragging()) {
        if (FGrid.DragTo(pos.y()))
            ScrollChanged();
        return;
    }
    int acct = -1;
    // No column is -2, because -1 already means the account's name cell.
    int column = -2;
    const bool hit = FGrid.HitTest(pos.x(), pos.y(), acct, column);
    if (!hit) {
        acct = -1;
        column = -2;
    }
    int oldRow = -1;
    if (FGrid.SetHot(acct, column, oldRow)) {
        // The whole buffer is rendered again, but just the strips of the old and new hot rows are
        // copied to the screen.
        FDirty = true;
        if (oldRow >= 0 && FGrid.RowVisible(oldRow))
            update(FGrid.RowStrip(oldRow));
        if (acct >= 0)
            update(FGrid.RowStrip(acct));
    }
    setCursor(hit ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The card goes once the mouse is over another cell than the one it was shown for, and stays
    // while it moves within that cell.
    if (FTip && FTip->isVisible() && (acct != FTipA || column != FTipC))
        HideTip();
}

void TYGView::mouseReleaseEvent(QMouseEvent *)
{
    FGrid.EndDrag();
}

void TYGView::wheelEvent(QWheelEvent *event)
{
    // Accepted even when nothing scrolls, so that a parent does not scroll instead at the end of
    // the list.
    event->accept();
    // One wheel notch is 120 and positive when turned away from the user, so the sign is flipped:
    // -240 gives 2, further down the list. A purely horizontal turn gives 0.
    const int notches = -event->angleDelta().y() / 120;
    if (notches != 0 && FGrid.Wheel(notches))
        ScrollChanged();
}

void TYGView::keyPressEvent(QKeyEvent *event)
{
    bool select = false;
    int acct = -1;
    int column = -1;
    if (!FGrid.KeyMove(event->key(), select, acct, column)) {
        // Keys the grid does not use go to the base class, which ignores them so that a parent can
        // have them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // A key can be used without a new selection, for which nothing is reported.
    if (select)
        UserSelect(acct, column);
}

void TYGView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Showing the hover card can send a leave while the cursor is still over the grid.
    if (rect().contains(mapFromGlobal(QCursor::pos())))
        return;
    int oldRow = -1;
    if (FGrid.SetHot(-1, -2, oldRow) && oldRow >= 0) {
        FDirty = true;
        if (FGrid.RowVisible(oldRow))
            update(FGrid.RowStrip(oldRow));
    }
    HideTip();
}

// --- the hover card ----------------------------------------------------------------------------

bool TYGView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // Qt sends this event after the mouse has rested on the widget. Answering true keeps
        // QWidget from showing its own tooltip as well.
        ShowTip(static_cast<QHelpEvent *>(event)->pos());
        return true;
    }
    return QWidget::event(event);
}

void TYGView::HideTip()
{
    if (FTip)
        FTip->hide();
    // Row -1 with column -2 stands for no cell; forgetting the old one keeps it from being
    // compared with later moves.
    FTipA = -1;
    FTipC = -2;
}

void TYGView::ShowTip(QPoint pos)
{
    int acct = -1;
    int column = -1;
    if (!FGrid.HitTest(pos.x(), pos.y(), acct, column)) {
        HideTip();
        return;
    }
    const QString text = HintText(FGrid, acct, column);
    if (text.isEmpty()) {
        HideTip();
        return;
    }
    // Made on first use and then kept; its owner is the top-level window.
    if (!FTip)
        FTip = new TYGTipWindow(window());
    const QRect cell = FGrid.CellRect(acct, column);
    const QPoint corner = mapToGlobal(QPoint(cell.left(), cell.bottom() + 1));
    // The corner can lie outside all screens when the window hangs over an edge; the widget's own
    // screen then gives the work area. Without any screen, a very large area leaves the card where
    // the cell puts it.
    QScreen *screen = QGuiApplication::screenAt(corner);
    if (!screen)
        screen = this->screen();
    // mouseMoveEvent compares these with the cell under the mouse to decide when the card must go.
    FTipA = acct;
    FTipC = column;
    FTip->ShowCard(text, corner, screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20));
}
