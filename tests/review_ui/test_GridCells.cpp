// The painted cells of the review grid.
#include "review_ui/uGridCells.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <functional>

namespace {

QImage Painted(QSize size, const std::function<void(QPainter &)> &paint)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(13);
    p.setFont(font);
    paint(p);
    p.end();
    return image;
}

// The grid paints a cell of text alone itself: it looks exactly as the style paints it, whichever
// way it is aligned, elided or not, bold, and a text that may wrap in a row with room for one line.
TEST(GridCells, TextCellsLookAsTheStylePaintsThem)
{
    struct Case
    {
        const char *Text;
        Qt::Alignment Align;
        int Width;
        bool Bold;
        Qt::TextElideMode Mode = Qt::ElideRight;
        bool Wrap = true;
    } cases[] = {
        {"01/05/2026", Qt::AlignLeft | Qt::AlignVCenter, 90, false},
        {"-1,250.00", Qt::AlignRight | Qt::AlignVCenter, 100, false},
        {"POS PURCHASE STORE NUMBER 4711 SPRINGFIELD AND A GOOD DEAL MORE", Qt::AlignLeft | Qt::AlignVCenter, 160, false},
        {"Office Supplies and Furniture of the Back Office", Qt::AlignLeft | Qt::AlignVCenter, 120, true},
        {"12,345,678.90", Qt::AlignRight | Qt::AlignVCenter, 60, true},
        {"A TEXT TOO WIDE FOR ITS CELL", Qt::AlignLeft | Qt::AlignVCenter, 80, false, Qt::ElideNone, false},   // cut at the edge
        {"A TEXT TOO WIDE FOR ITS CELL", Qt::AlignLeft | Qt::AlignVCenter, 80, false, Qt::ElideNone, true},
        {"-1,250.00", Qt::AlignRight | Qt::AlignVCenter, 8, false},   // narrower than the ellipsis
    };
    QStyle *style = QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    for (const Case &c : cases) {
        QStyleOptionViewItem opt;
        opt.rect = QRect(0, 0, c.Width, 22);
        opt.text = QString::fromUtf8(c.Text);
        opt.font = QFont(QStringLiteral("Segoe UI"));
        opt.font.setPixelSize(13);
        opt.font.setBold(c.Bold);
        opt.fontMetrics = QFontMetrics(opt.font);
        opt.displayAlignment = c.Align;
        opt.textElideMode = c.Mode;
        opt.features = QStyleOptionViewItem::HasDisplay;
        if (c.Wrap)
            opt.features |= QStyleOptionViewItem::WrapText;
        opt.state = QStyle::State_Enabled | QStyle::State_Active;
        opt.showDecorationSelected = true;   // as a table view shows its cells
        opt.palette.setColor(QPalette::Text, QColor(0x8B, 0x00, 0x00));
        ASSERT_TRUE(CellShowsTextAlone(opt)) << c.Text;
        // Room beside the cell shows a text that reaches out of it.
        const QSize room = opt.rect.size() + QSize(60, 0);
        const QImage byStyle = Painted(room, [&](QPainter &p) { style->drawControl(QStyle::CE_ItemViewItem, &opt, &p); });
        const QImage byGrid = Painted(room, [&](QPainter &p) { PaintCellText(p, opt, margin); });
        EXPECT_TRUE(byStyle == byGrid) << c.Text << " " << c.Width << " " << c.Mode << " " << c.Wrap;
    }

    // What the style must paint: a tick box, an icon, a cell with room for a second line of a
    // text that wraps, a text that wraps at the top of its cell, a text of two lines, a cell being
    // edited, selected, with the focus or a background of its own.
    QStyleOptionViewItem opt;
    opt.rect = QRect(0, 0, 100, 22);
    opt.text = QStringLiteral("text");
    opt.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::WrapText;
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    opt.showDecorationSelected = true;
    ASSERT_TRUE(CellShowsTextAlone(opt));
    for (const auto feature : {QStyleOptionViewItem::HasCheckIndicator, QStyleOptionViewItem::HasDecoration}) {
        QStyleOptionViewItem other = opt;
        other.features |= feature;
        EXPECT_FALSE(CellShowsTextAlone(other)) << feature;
    }
    QStyleOptionViewItem tall = opt;
    tall.rect.setHeight(3 * QFontMetrics(tall.font).height());
    EXPECT_FALSE(CellShowsTextAlone(tall));
    tall.features &= ~QStyleOptionViewItem::WrapText;
    EXPECT_TRUE(CellShowsTextAlone(tall)) << "a text that does not wrap shows one line in any height";
    QStyleOptionViewItem atTop = opt;
    atTop.displayAlignment = Qt::AlignLeft | Qt::AlignTop;
    EXPECT_FALSE(CellShowsTextAlone(atTop));
    QStyleOptionViewItem lines = opt;
    lines.text = QStringLiteral("first") + QChar::LineSeparator + QStringLiteral("second");
    EXPECT_FALSE(CellShowsTextAlone(lines));
    QStyleOptionViewItem fitted = opt;
    fitted.showDecorationSelected = false;
    EXPECT_FALSE(CellShowsTextAlone(fitted)) << "the text's room fitted to the text";
    for (const auto state : {QStyle::State_Editing, QStyle::State_Selected, QStyle::State_HasFocus}) {
        QStyleOptionViewItem other = opt;
        other.state |= state;
        EXPECT_FALSE(CellShowsTextAlone(other)) << state;
    }
    QStyleOptionViewItem filled = opt;
    filled.backgroundBrush = QBrush(Qt::yellow);
    EXPECT_FALSE(CellShowsTextAlone(filled));
}

// A line of text is drawn where QPainter::drawText draws it, elided as QFontMetrics elides it; a
// line break shows as a blank, as drawText's single line shows it.
TEST(GridCells, ALineOfTextLooksAsDrawTextDrawsIt)
{
    struct Case
    {
        const char *Text;
        int Align;
        int Width;
        Qt::TextElideMode Mode;
    } cases[] = {
        {"Refunds", Qt::AlignLeft | Qt::AlignVCenter, 200, Qt::ElideRight},
        {"Office Supplies and Furniture of the Back Office", Qt::AlignLeft | Qt::AlignVCenter, 90, Qt::ElideRight},
        {"3 rules", Qt::AlignCenter, 50, Qt::ElideNone},
        {"$8,888.88", Qt::AlignRight | Qt::AlignVCenter, 80, Qt::ElideRight},
        {"TWO\nLINES", Qt::AlignLeft | Qt::AlignVCenter, 200, Qt::ElideRight},
    };
    for (const Case &c : cases) {
        const QRect r(2, 1, c.Width, 20);
        const QString text = QString::fromUtf8(c.Text);
        const QImage byDrawText = Painted(QSize(c.Width + 4, 22), [&](QPainter &p) {
            p.setPen(Qt::darkBlue);
            const QString shown = c.Mode == Qt::ElideNone ? text : p.fontMetrics().elidedText(text, c.Mode, r.width());
            p.drawText(r, c.Align | Qt::TextSingleLine, shown);
        });
        const QImage byGrid = Painted(QSize(c.Width + 4, 22), [&](QPainter &p) {
            p.setPen(Qt::darkBlue);
            DrawLineOfText(p, r, c.Align, text, c.Mode);
        });
        EXPECT_TRUE(byDrawText == byGrid) << c.Text;
    }
}

// A line kept for a text is drawn only where everything that lays it out is the same: drawn again
// in another width, font, alignment or cell, it looks as a fresh line does; the kept lines stay
// bounded.
TEST(GridCells, KeptLinesLookAsFreshOnesWhateverChanges)
{
    TTextLines kept;
    const QString text = QStringLiteral("Office Supplies and Furniture");
    QFont bold(QStringLiteral("Segoe UI"));
    bold.setPixelSize(13);
    bold.setBold(true);
    struct Case
    {
        int Width;
        int Align;
        bool Bold;
    } cases[] = {
        {90, Qt::AlignLeft | Qt::AlignVCenter, false},
        {200, Qt::AlignLeft | Qt::AlignVCenter, false},   // the same text wider: not elided
        {200, Qt::AlignRight | Qt::AlignVCenter, false},
        {200, Qt::AlignRight | Qt::AlignVCenter, true},
        {90, Qt::AlignLeft | Qt::AlignVCenter, false},    // the first again, from the kept line
    };
    for (const Case &c : cases) {
        const QRect r(2, 1, c.Width, 20);
        const auto draw = [&](bool fromKept) {
            return Painted(QSize(c.Width + 4, 22), [&](QPainter &p) {
                if (c.Bold)
                    p.setFont(bold);
                p.setPen(Qt::darkBlue);
                if (fromKept)
                    kept.Draw(p, r, c.Align, text);
                else
                    DrawLineOfText(p, r, c.Align, text);
            });
        };
        EXPECT_TRUE(draw(true) == draw(false)) << c.Width << " " << c.Align << " " << c.Bold;
    }
    EXPECT_EQ(kept.Count(), 4);

    QStyleOptionViewItem opt;
    opt.rect = QRect(0, 0, 120, 22);
    opt.text = text;
    opt.font = bold;
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    opt.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::WrapText;
    opt.state = QStyle::State_Enabled | QStyle::State_Active;
    opt.showDecorationSelected = true;
    for (const int margin : {3, 6}) {
        const QImage fromKept = Painted(opt.rect.size(), [&](QPainter &p) { kept.DrawCell(p, opt, margin); });
        const QImage fresh = Painted(opt.rect.size(), [&](QPainter &p) { PaintCellText(p, opt, margin); });
        EXPECT_TRUE(fromKept == fresh) << margin;
    }

    QImage scratch(40, 22, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    for (int i = 0; i < 5000; ++i)
        kept.Draw(p, QRect(0, 0, 40, 22), Qt::AlignLeft | Qt::AlignVCenter, QString::number(i));
    EXPECT_LT(kept.Count(), 5000) << "the kept lines start again once full";
}

TEST(GridCells, BalanceCellInkFollowsTheTick)
{
    QImage image(120, 24, QImage::Format_ARGB32);
    const auto inkAt = [&](bool ticked) {
        image.fill(Qt::white);
        QPainter p(&image);
        QFont font(QStringLiteral("Segoe UI"));
        font.setPixelSize(16);
        p.setFont(font);
        PaintBalanceCell(p, QRect(0, 0, 120, 24), {QStringLiteral("$8,888.88"), false, Qt::blue, Qt::white, ticked, false});
        p.end();
        QColor darkest = Qt::white;
        for (int x = 0; x < 120; ++x)
            for (int y = 0; y < 24; ++y)
                if (image.pixelColor(x, y).lightness() < darkest.lightness())
                    darkest = image.pixelColor(x, y);
        return darkest;
    };
    EXPECT_EQ(inkAt(true), QColor(0x30, 0x30, 0x30));
    EXPECT_EQ(inkAt(false), QColor(0x90, 0x90, 0x90));
}

} // namespace
