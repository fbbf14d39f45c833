/*
 * Paints the rows of the file list and the hint that covers it while it is empty. The delegate
 * draws a whole row from the path stored in the item and asks the function it was given for the
 * file's kind at each paint, so a changed kind needs no more than a repaint. The chip rectangles
 * come from free functions of the row's rectangle, which the window also uses to decide what the
 * mouse is on; painting and clicking therefore share one geometry.
 */
#include "uSendFileList.h"

#include "uFileInfo.h"

#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

struct TChipColors
{
    QColor Fill;
    QColor Border;
    QColor Text;
};

const TChipColors CardChip{CardColors::CardChipFill, CardColors::CardChipBorder, CardColors::CardChipText};
const TChipColors BankChip{CardColors::BankChipFill, CardColors::BankChipBorder, CardColors::BankChipText};

// Half the height as radius gives fully round ends. The inset of half a pixel keeps the one-pixel
// border inside the box.
void RoundedBox(QPainter &p, const QRectF &box, const QColor &fill, const QColor &border)
{
    const qreal radius = box.height() / 2.0;
    p.setPen(QPen(border, 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace

QRectF PreviewChipRect(const QRect &row)
{
    // QRect::right() is the last pixel inside, so 1 is added to get the edge. For a row 757 wide
    // and 42 high at 0,0 the chip runs from 661 to 745 and starts at y 8.
    const qreal right = row.right() + 1 - 12;
    return QRectF(right - 84, row.top() + (row.height() - 26) / 2.0, 84, 26);
}

QRectF KindChipRect(const QRect &row)
{
    // Measured from the Preview chip, so the two move together: in the same row it runs from 559
    // to 651 and starts at y 9.
    const qreal right = PreviewChipRect(row).left() - 10;
    return QRectF(right - 92, row.top() + (row.height() - 24) / 2.0, 92, 24);
}

TSendFileDelegate::TSendFileDelegate(std::function<bool(const QString &)> isCard, QObject *parent)
    : QStyledItemDelegate(parent), FIsCard(std::move(isCard))
{
}

QSize TSendFileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The same height that the window sets as each item's size hint.
    return QSize(option.rect.width(), FileRowHeight);
}

// Draws everything itself and does not call the base class, so selection and focus have to be
// painted here too. The painter is shared between rows, hence the save and restore around the
// work.
void TSendFileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    p.fillRect(row, (option.state & QStyle::State_Selected) ? CardColors::SelectedFill : QColor(Qt::white));
    const QString path = index.data(FilePathRole).toString();
    PaintTexts(p, row, path);
    // Without a kind function the chip reads Bank.
    PaintKindChip(p, KindChipRect(row), FIsCard && FIsCard(path));
    PaintPreviewChip(p, PreviewChipRect(row));
    p.setPen(QPen(CardColors::RowLine, 1.0));
    // bottom() is the last pixel row inside, and the added half puts the line at that pixel row's
    // middle.
    p.drawLine(QPointF(row.left() + 8, row.bottom() + 0.5), QPointF(row.right() - 8, row.bottom() + 0.5));
    if (option.state & QStyle::State_HasFocus) {
        // The row the keyboard is on, while the list has the focus: a ring inside its edge.
        p.setPen(QPen(CardColors::Brand, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(row).adjusted(2.5, 2.5, -2.5, -2.5), 4, 4);
    }
    p.restore();
}

// The texts end 10 px before the kind chip: in a row 757 wide they get 549 - 10 = 539 px. A row
// too narrow for the chips would give a negative width, which is raised to 0.
void TSendFileDelegate::PaintTexts(QPainter &p, const QRect &row, const QString &path) const
{
    const int left = row.left() + 10;
    const int right = int(KindChipRect(row).left()) - 10;
    const int width = std::max(0, right - left);
    const QFont nameFont = UiFont(13, true);
    p.setFont(nameFont);
    p.setPen(CardColors::Text);
    const QString name = QFontMetrics(nameFont).elidedText(QFileInfo(path).fileName(), Qt::ElideRight, width);
    p.drawText(QRect(left, row.top() + 4, width, 18), Qt::AlignLeft | Qt::AlignVCenter, name);
    const QFont folderFont = UiFont(12);
    p.setFont(folderFont);
    p.setPen(CardColors::Secondary);
    // Elided in the middle, so both the start of the path and its last folder stay readable; the
    // name above loses its end.
    const QString folder = QFontMetrics(folderFont).elidedText(FolderOfFile(path), Qt::ElideMiddle, width);
    p.drawText(QRect(left, row.top() + 22, width, 16), Qt::AlignLeft | Qt::AlignVCenter, folder);
}

void TSendFileDelegate::PaintKindChip(QPainter &p, const QRectF &chip, bool card) const
{
    const TChipColors &colors = card ? CardChip : BankChip;
    RoundedBox(p, chip, colors.Fill, colors.Border);
    p.setFont(UiSemiboldFont(12));
    p.setPen(colors.Text);
    p.drawText(chip, Qt::AlignCenter, card ? QStringLiteral("Credit card") : QStringLiteral("Bank"));
}

void TSendFileDelegate::PaintPreviewChip(QPainter &p, const QRectF &chip) const
{
    RoundedBox(p, chip, Qt::white, CardColors::Brand);
    p.setFont(UiSemiboldFont(12));
    p.setPen(CardColors::Brand);
    p.drawText(chip, Qt::AlignCenter, QStringLiteral("Preview"));
}

TListEmptyHint::TListEmptyHint(QWidget *parent) : QWidget(parent)
{
    // Promises Qt that each paint covers the whole widget, so paintEvent has to fill its full
    // rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The keyboard stays with the list beneath.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("No files yet."));
}

void TListEmptyHint::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -8);
    // In a very small list the dashed frame is left out and the texts are drawn alone.
    if (area.width() > 40 && area.height() > 40) {
        QPen dashed(QColor(0xDA, 0xE0, 0xE6), 1.5, Qt::DashLine);
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(area, 14, 14);
    }
    const QFont titleFont = UiSemiboldFont(14);
    const QFont lineFont = UiFont(13);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int lineHeight = QFontMetrics(lineFont).height();
    // Centres the two lines as one block: title height, a gap of 2, then line height.
    const int top = int(area.top() + (area.height() - titleHeight - 2 - lineHeight) / 2.0);
    const int width = std::max(0, int(area.width()) - 16);
    const int left = int(area.left()) + 8;
    p.setFont(titleFont);
    p.setPen(CardColors::MutedText);
    p.drawText(QRect(left, top, width, titleHeight), Qt::AlignCenter,
               QFontMetrics(titleFont).elidedText(QStringLiteral("No files yet."), Qt::ElideRight, width));
    p.setFont(lineFont);
    p.setPen(CardColors::Secondary);
    p.drawText(QRect(left, top + titleHeight + 2, width, lineHeight), Qt::AlignCenter,
               QFontMetrics(lineFont).elidedText(QStringLiteral("Click Select Statement Files, or drag files here."),
                                                 Qt::ElideRight, width));
}
