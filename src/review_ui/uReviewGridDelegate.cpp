/*
 * Paints each grid cell from a per-line state instead of the view's own selection and focus look,
 * and decides which cells open an editor. For a cell, paint takes the line's state from a one-row
 * cache, turns it into colours, fills the background, draws the text, then lays strips, tags and
 * pills over it, with the account band and focus frame last. Those pieces share cached tag widths
 * and two fonts, and the pill painters record where they drew, keyed by row. The cache holds until
 * column 0 is painted, another row is asked for or the delegate is invalidated, so changed line
 * data or maps need an invalidation before the repaint.
 */
#include "uReviewGridDelegate.h"

#include "ui/uFonts.h"

#include "uGridCells.h"
#include "uGridHints.h"

#include "platform/uMemTable.h"
#include "review/uReviewModel.h"
#include "ui/uPalette.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QToolTip>

namespace {

constexpr int kStripWidth = 5;
constexpr int kSelStripWidth = 4;
// The band is one pixel higher than the focus frame below. Where both fall on a current line the
// frame is painted second and covers rows 0 and 1 of the cell, so one row of the account colour
// still shows.
constexpr int kBandHeight = 3;
constexpr int kFocusFrameWidth = 2;

const QString kOrderField = QStringLiteral("Order");

// Saves and restores the painter around one piece of painting.
struct TPainterState
{
    QPainter *P;
    // The restore runs at the end of the scope, so the early return of the balance branch in paint
    // is covered too. A copy of this object would restore twice for one save.
    explicit TPainterState(QPainter *p) : P(p) { P->save(); }
    ~TPainterState() { P->restore(); }
};

// Draws a pill whose ends are half circles: a rect 18 px high gets a radius of 9. Render hint, pen
// and brush stay changed afterwards, so callers need a saved painter around it.
void RoundedTag(QPainter *p, const QRect &r, const QColor &border, const QColor &fill)
{
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(QPen(border, 1));
    p->setBrush(fill);
    const qreal radius = r.height() / 2.0;
    // Half a pixel in on each side puts the 1 px border on pixel centres, which keeps it sharp and
    // inside r.
    p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Gives 0 when there is no table, no such field, or the text is not a whole number that fits an
// int, so 0 cannot be told apart from a stored 0.
int OrderOf(const TMemTable *lines, int row)
{
    if (!lines)
        return 0;
    TField *f = lines->FindField(kOrderField);
    if (!f)
        return 0;
    bool ok = false;
    const int order = lines->DisplayValue(row, f->Index()).toString().trimmed().toInt(&ok);
    return ok ? order : 0;
}

} // namespace

QColor TooltipBackground() { return QToolTip::palette().color(QPalette::ToolTipBase); }

TReviewGridDelegate::TReviewGridDelegate(const TReviewModel &model, const TReviewGridMaps &maps, QObject *parent)
    : QStyledItemDelegate(parent), FModel(model), FMaps(maps)
{
    FTagFont = QFont(UiFontFamily());
    FTagFont.setPixelSize(11);
    // Copied before bold is set, so both fonts share family and pixel size. TagWidth caches widths
    // measured with them; changing either font later would leave those widths wrong.
    FTagBold = FTagFont;
    FTagBold.setBold(true);
}

int TReviewGridDelegate::TagWidth(const QString &text, bool bold) const
{
    // The weight is part of the key because the same text is wider in bold; without the prefix,
    // whichever weight was measured first would be returned for both.
    const QString key = (bold ? QStringLiteral("b|") : QStringLiteral("r|")) + text;
    auto it = FWidths.constFind(key);
    if (it != FWidths.cend())
        return *it;
    const int w = QFontMetrics(bold ? FTagBold : FTagFont).horizontalAdvance(text);
    FWidths.insert(key, w);
    return w;
}

int TReviewGridDelegate::TextMargin(const QStyle *style, const QWidget *widget) const
{
    // Asked of the style once and kept until a different style object comes in, as this runs for
    // nearly every text cell painted.
    if (style != FMarginStyle) {
        // The inset the style gives an item view's text.
        FTextMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        FMarginStyle = style;
    }
    return FTextMargin;
}

// Returns a reference to the single cached state. Asking for another row overwrites it, so a
// caller must not hold the result across such a call; paint keeps to one row throughout.
const TGridRowState &TReviewGridDelegate::StateOfRow(int row) const
{
    if (row == FClrRow)
        return FClr;
    const TMemTable *lines = FModel.Tables.Lines;
    TGridRowPlace place;
    // View rows count from 0 and record numbers from 1: row 4 is record 5 and its previous record
    // is 4. The top row gets 0 as its previous record, which is no record at all.
    place.GridRow = row + 1;
    place.RecNo = row + 1;
    place.PrevRecNo = row;
    place.Order = OrderOf(lines, row);
    place.Match = MatchMark ? MatchMark(place.RecNo) : 0;
    // Without a table or its order field the model is not consulted and the row gets a default
    // state.
    FClr = (lines && lines->FindField(kOrderField)) ? RowStateFor(FModel, FMaps, place) : TGridRowState{};
    FClrRow = row;
    return FClr;
}

// Measured in the regular weight, the one PaintRulesTag writes the count in. The two must change
// together or the text no longer fits its tag.
QRect TReviewGridDelegate::MultiPillRect(const QRect &cell, int count) const
{
    return RightTagRect(cell, TagWidth(RulesTagText(count), false));
}

QRect TReviewGridDelegate::StatementPill(const QRect &cell, int row, const QString &text) const
{
    // During paint this is the row already cached, so the reference paint holds stays on the same
    // line.
    const TGridRowState &s = StateOfRow(row);
    int extra = 0;
    // Room kept free at the right for what the cell already shows there. The card payment pill
    // needs its width, the 5 px margin PaintCardPayPill leaves at the cell's edge and a gap of 6;
    // the QuickBooks note appears in this column only while the account column is hidden.
    if (s.Valid && !s.InQB && s.CardPay)
        extra = CardPayPillWidth() + 5 + 6;
    else if (s.Valid && s.InQB && AccountHidden && AccountHidden())
        extra = TagWidth(QStringLiteral("Already in QuickBooks"), true) + 22;
    return StatementPillRect(cell, TagWidth(StatementPillText(text), true), extra);
}

void TReviewGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TGridCol col = ColumnKind ? ColumnKind(index.column()) : TGridCol::Other;
    // Drops the cached state when a line's first column is painted, so the line is read afresh and
    // its other cells then reuse that reading.
    if (index.column() == 0)
        FClrRow = -1;
    if (Painted)
        Painted();
    const TGridRowState &s = StateOfRow(index.row());
    if (!s.Valid) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // A copy, because the current line's colours are put over it below and the cached state must
    // stay as it is for the row's other cells.
    TCellColours c = CellColoursFor(s, col, TooltipBackground());
    // The current line (the view selects whole rows, one at a time, following the current cell)
    // takes the grid's selection colour with black ink over its own colours; a line of the
    // multi-line selection stays lilac.
    if ((option.state & QStyle::State_Selected) && !s.Sel) {
        c.Bg = GridColour::Current();
        c.Ink = QColor(Qt::black);
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The row colours above show the current line; no focus frame is drawn over a cell (in the
    // tick column it looked like an editor).
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    const QRect r = option.rect;
    const QColor rowFill = c.Bg.isValid() ? c.Bg : opt.palette.base().color();
    // The first line of each account group: a band across the top of its cells; over everything,
    // the focus frame of the current line while the grid has the keyboard focus.
    const auto accountBand = [&] {
        // Called as the last step of both paint paths, since the fills of the cell and its tags
        // would otherwise cover the band and the frame.
        if (s.AcctTop && s.Acct >= 0 && s.AcctInk.isValid())
            painter->fillRect(QRect(r.left(), r.top(), r.width(), kBandHeight), s.AcctInk);
        PaintFocusFrame(painter, option, index);
    };
    if (col == TGridCol::Balance) {
        // The balance cell is painted whole by the running balance's painter. No cell of the grid
        // shows the view's selection (the row colours show the current line), so neither does it.
        TBalanceCellLook look;
        look.Text = s.Bal;
        look.RowFill = rowFill;
        look.Ticked = s.BalOn;
        look.InQB = s.InQB;
        TPainterState keep(painter);
        painter->setFont(opt.font);
        PaintBalanceCell(*painter, r, look);
        accountBand();
        return;
    }
    painter->fillRect(r, rowFill);
    // The row's ink decides, not the data's own foreground (the table colours negative amounts).
    opt.palette.setColor(QPalette::Text, c.Ink.isValid() ? c.Ink : option.palette.text().color());
    if (c.Bold)
        opt.font.setBold(true);
    opt.backgroundBrush = Qt::NoBrush;

    // A single matching rule is not enough for a tag: with Multi and Calm at 1 or less and nothing
    // chosen or suggested, the cell shows its plain text. A line already in QuickBooks never comes
    // here; it gets its own note instead.
    const bool ownAccountPaint = col == TGridCol::Account && !s.InQB
                                 && (s.Chosen || !s.Suggest.isEmpty() || s.Multi > 1 || s.Calm > 1);
    if (!ownAccountPaint) {
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // Nothing of the style's own shows under a cell of text alone (no selection, focus or
        // background of the item): its text is painted here, laid out once.
        if (CellShowsTextAlone(opt) && (col == TGridCol::Date || col == TGridCol::Account))
            FRepeated.DrawCell(*painter, opt, TextMargin(style, widget));
        else if (CellShowsTextAlone(opt))
            PaintCellText(*painter, opt, TextMargin(style, widget));
        else
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }
    // Taken before the strips and pills, which change font, pen, brush and render hint; without it
    // those would carry over into the next cell.
    TPainterState keep(painter);
    if (col == TGridCol::Tick) {
        // The selection strip takes the place of the account strip, so a selected line shows no
        // account colour here.
        if (s.Sel)
            painter->fillRect(QRect(r.left(), r.top(), kSelStripWidth, r.height()), GridColour::Brand());
        else if (s.Acct >= 0 && s.AcctInk.isValid())
            painter->fillRect(QRect(r.left(), r.top(), kStripWidth, r.height()), s.AcctInk);
    }
    if (col == TGridCol::Description && !s.InQB && s.CardPay)
        PaintCardPayPill(painter, r, index.row(), c, opt);
    if (col == TGridCol::Account && s.InQB)
        PaintInQBCell(*painter, r, true, s.DescText);
    if (col == TGridCol::Description && s.InQB && AccountHidden && AccountHidden())
        PaintInQBCell(*painter, r, false, s.DescText);
    if (ownAccountPaint)
        PaintAccountCell(painter, r, s, c);
    // Comes after the cell's text and other pills, so the hovered line's pill lies on top of them.
    if (col == TGridCol::Description && index.row() == HoverRow)
        PaintStatementPill(painter, r, index.row(), opt.text);
    accountBand();
}

void TReviewGridDelegate::PaintFocusFrame(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *view = qobject_cast<const QTableView *>(option.widget);
    if (!view || !view->hasFocus() || view->currentIndex().row() != index.row())
        return;
    // The frame goes round the whole line: its top and bottom edge in every cell, its sides in the
    // first and the last column shown.
    const QHeaderView *header = view->horizontalHeader();
    // Walks the header in visual order because columns can be moved: the outermost visible columns
    // need not have the lowest and highest logical index. With all columns hidden both stay -1 and
    // match no cell.
    int first = -1;
    int last = -1;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        if (first < 0)
            first = logical;
        last = logical;
    }
    const QRect r = option.rect;
    const QColor ring = CardColors::FocusRing;
    p->fillRect(QRect(r.left(), r.top(), r.width(), kFocusFrameWidth), ring);
    // QRect's bottom is the last row inside the rect: a cell covering rows 0 to 19 gets rows 18
    // and 19.
    p->fillRect(QRect(r.left(), r.bottom() - kFocusFrameWidth + 1, r.width(), kFocusFrameWidth), ring);
    if (index.column() == first)
        p->fillRect(QRect(r.left(), r.top(), kFocusFrameWidth, r.height()), ring);
    if (index.column() == last)
        p->fillRect(QRect(r.right() - kFocusFrameWidth + 1, r.top(), kFocusFrameWidth, r.height()), ring);
}

QWidget *TReviewGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A null editor tells the view to open none, so the cell stays read-only.
    if (CanEdit && !CanEdit(index))
        return nullptr;
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    // An amount is typed with digits, its separators, a sign or brackets, a dollar sign and blanks.
    if (auto *edit = qobject_cast<QLineEdit *>(editor); edit && ColumnKind && ColumnKind(index.column()) == TGridCol::Amount) {
        static const QRegularExpression kAmountChars(QStringLiteral("[0-9.,\\-$() ]*"));
        // Limits the characters, not their order: "1-2" or an empty box is still accepted, so
        // whoever reads the amount must cope with that. The editor owns the validator, and both go
        // together.
        edit->setValidator(new QRegularExpressionValidator(kAmountChars, edit));
    }
    return editor;
}

// The first case that holds wins: a chosen account, then a suggestion, then several rules in
// doubt, then calm ones. A line with a chosen account and Multi at 3 shows only the "Chosen" tag.
void TReviewGridDelegate::PaintAccountCell(QPainter *p, const QRect &r, const TGridRowState &s, const TCellColours &c) const
{
    const QColor bg = c.Bg.isValid() ? c.Bg : QColor(Qt::white);
    const QColor ink = c.Ink.isValid() ? c.Ink : CardColors::Text;
    if (s.Chosen) {
        PaintTag(p, r, QStringLiteral("Chosen"), s.AccText, ink, bg);
        return;
    }
    if (!s.Suggest.isEmpty()) {
        PaintTag(p, r, QStringLiteral("Use"), s.Suggest, CardColors::Secondary, bg);
        return;
    }
    if (s.Multi > 1)
        PaintRulesTag(p, r, s, s.Multi, false);
    else
        PaintRulesTag(p, r, s, s.Calm, true);
}

void TReviewGridDelegate::PaintRulesTag(QPainter *p, const QRect &r, const TGridRowState &s, int count, bool calm) const
{
    const QColor fill = calm ? QColor(Qt::white) : GridColour::DoubtBg();
    const QColor ink = calm ? CardColors::Text : GridColour::DoubtInk();
    p->fillRect(r, fill);
    const QRect tag = MultiPillRect(r, count);
    p->setPen(ink);
    // Starts 3 px in and ends 6 px before the tag: with the cell at 100 and the tag at 180 it is
    // 71 wide and covers 103 to 173. A tag reaching past the start gives width 0, not a negative
    // one.
    const QRect textRect(r.left() + 3, r.top(), qMax(0, tag.left() - 6 - (r.left() + 3)), r.height());
    FRepeated.Draw(*p, textRect, Qt::AlignVCenter | Qt::AlignLeft, s.AccText);
    RoundedTag(p, tag, calm ? CardColors::CalmTagBorder : CardColors::DoubtTagBorder, calm ? CardColors::CalmTagFill : CardColors::DoubtTagFill);
    p->setFont(FTagFont);
    p->setPen(calm ? CardColors::CalmTagInk : GridColour::DoubtInk());
    FRepeated.Draw(*p, tag, Qt::AlignCenter, RulesTagText(count), Qt::ElideNone);
}

void TReviewGridDelegate::PaintTag(QPainter *p, const QRect &r, const QString &tag, const QString &text,
                                   const QColor &ink, const QColor &bg) const
{
    QRect t = RightTagRect(r, TagWidth(tag, true));
    const QFontMetrics fm(p->font());
    // A chosen account that does not fit beside the word keeps the room: the tag becomes a check mark.
    const bool check = tag.compare(QLatin1String("Chosen"), Qt::CaseInsensitive) == 0
                       && fm.horizontalAdvance(text) > t.left() - r.left() - 9;
    // Replaced before the text rect is worked out, so the account gets the room the word gives up.
    if (check)
        t = CheckTagRect(r);
    if (!text.isEmpty()) {
        p->fillRect(r, bg);
        p->setPen(ink);
        const QRect textRect(r.left() + 3, r.top(), qMax(0, t.left() - 6 - (r.left() + 3)), r.height());
        FRepeated.Draw(*p, textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    const bool brand = tag == QLatin1String("Chosen") || tag == QLatin1String("Use");
    RoundedTag(p, t, brand ? GridColour::Brand() : ink, brand ? GridColour::Brand() : bg);
    const QColor tagInk = brand ? QColor(Qt::white) : ink;
    if (check) {
        const QPoint c = t.center();
        p->setPen(QPen(tagInk, 2));
        p->setBrush(Qt::NoBrush);
        const QPoint mark[] = {c + QPoint(-5, 0), c + QPoint(-2, 3), c + QPoint(4, -3)};
        p->drawPolyline(mark, 3);
        return;
    }
    p->setFont(FTagBold);
    p->setPen(tagInk);
    FRepeated.Draw(*p, t, Qt::AlignCenter, tag, Qt::ElideNone);
}

void TReviewGridDelegate::PaintCardPayPill(QPainter *p, const QRect &r, int row, const TCellColours &c,
                                           const QStyleOptionViewItem &opt) const
{
    const int w = CardPayPillWidth();
    // Below 40 px of room beside the pill the text would be all but gone, so the pill gives way.
    if (r.width() < w + 40) {
        FCardPillAt.remove(row);   // the cell keeps its ordinary text and gives no pill to click
        return;
    }
    // The pill's last pixel is 5 px left of the cell's last one. Its 18 px are centred in height:
    // a cell 24 px high leaves 3 above and 3 below.
    const QRect pill(r.right() - 5 - w + 1, r.top() + (r.height() - 18) / 2, w, 18);
    // paint has already written the text across the full width. It is wiped here and drawn again
    // in the shorter rect, otherwise it would show around the pill.
    p->fillRect(r, c.Bg.isValid() ? c.Bg : opt.palette.base().color());
    p->setFont(opt.font);
    p->setPen(c.Ink.isValid() ? c.Ink : opt.palette.text().color());
    const QRect text(r.left() + 3, r.top(), qMax(0, pill.left() - 6 - (r.left() + 3)), r.height());
    DrawLineOfText(*p, text, Qt::AlignVCenter | Qt::AlignLeft, opt.text.trimmed());
    FCardPillAt.insert(row, pill);
    const bool hot = row == CardPillHot;
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(QPen(hot ? CardColors::CardPayBorderHot : CardColors::CardPayBorder, 1));
    p->setBrush(hot ? CardColors::CardPayFillHot : CardColors::CardPayFill);
    p->drawRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    const QColor ink = hot ? CardColors::CardPayInkHot : CardColors::CardPayInk;
    p->setFont(FTagBold);
    p->setPen(ink);
    p->setBrush(Qt::NoBrush);
    FRepeated.Draw(*p, QRect(pill.left() + 9, pill.top(), pill.width() - 9, pill.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Card payment"), Qt::ElideNone);
    // One past the pill's last pixel. The arrow points down, 6 px wide and 4 high, with its tip 12
    // px in from this edge.
    const int right = pill.right() + 1;
    const int mid = pill.top() + pill.height() / 2;
    p->setPen(Qt::NoPen);
    p->setBrush(ink);
    const QPoint arrow[] = {QPoint(right - 15, mid - 2), QPoint(right - 9, mid - 2), QPoint(right - 12, mid + 2)};
    p->drawPolygon(arrow, 3);
}

void TReviewGridDelegate::PaintStatementPill(QPainter *p, const QRect &r, int row, const QString &text) const
{
    const QRect pill = StatementPill(r, row, text);
    // Recorded even when empty, so that a pill which no longer fits replaces the rect remembered
    // from an earlier painting of this row.
    FPillAt.insert(row, pill);
    if (pill.isEmpty())
        return;
    RoundedTag(p, pill, GridColour::Brand(), CardColors::StatementPillFill);
    const QPoint o = pill.topLeft();
    p->setPen(QPen(GridColour::Brand(), 1));
    p->setBrush(Qt::white);
    // A small page with its top right corner cut off; the polyline adds the fold and the two lines
    // stand for text. It ends 17 px in, which leaves 5 px before the label at 22.
    const QPoint page[] = {o + QPoint(9, 4), o + QPoint(14, 4), o + QPoint(17, 7), o + QPoint(17, 14), o + QPoint(9, 14)};
    p->drawPolygon(page, 5);
    p->drawPolyline(QPolygon({o + QPoint(14, 4), o + QPoint(14, 7), o + QPoint(17, 7)}));
    p->drawLine(o + QPoint(11, 10), o + QPoint(16, 10));
    p->drawLine(o + QPoint(11, 12), o + QPoint(16, 12));
    // The bold font is the one StatementPill measured the same text in, so the label fits the
    // width the pill was given.
    p->setFont(FTagBold);
    p->drawText(QRect(pill.left() + 22, pill.top(), pill.width() - 22, pill.height()), Qt::AlignVCenter | Qt::AlignLeft,
                StatementPillText(text));
}
