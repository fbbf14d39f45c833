/*
 * Builds the controls of a card, stacks them for a given width, and switches the card between its
 * resting and its progress look. BuildResultCard creates the controls, the caller fills them, and
 * LayOutResultCard walks down the text column, adding the height of whatever is visible.
 * ShowResultCardProgress and EndResultCardProgress change visibility first and then lay out again,
 * because the layout reads the mode from the bar. Visibility is asked relative to the page, so a
 * card can be laid out before its page is on screen.
 */
#include "uResultCard.h"

#include "uCardLabels.h"
#include "uCardWidgets.h"
#include "uFonts.h"
#include "uFormLayout.h"

#include <QBitArray>
#include <QFontMetrics>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QVariant>

#include <algorithm>

namespace {

// Rows may add up to this much before the list scrolls: ten rows of 21 make 210 and just fit, an
// eleventh makes 231 and scrolls.
constexpr int ListMaxHeight = 210;
constexpr int ListRowMin = 21;
// Name of the dynamic property on Count that holds the button mask; writer and reader must use the
// same one.
const char *const ButtonMaskProperty = "ResultCardButtonMask";

QFont CardFont(int fontHeight, bool bold)
{
    // The sign of the height does not matter: 22 and -22 both reach UiFont as -22.
    return UiFont(-std::abs(fontHeight), bold);
}

// A height of 0 hides the label, which is how empty texts drop out of the layout.
void PlaceLabel(QWidget *label, int x, int y, int width, int height)
{
    label->setGeometry(x, y, width, height);
    label->setVisible(height > 0);
}

// Measures, places and shows the label; answers its height (0 when hidden).
int PlaceWrapped(TInkLabel *label, int x, int y, int width)
{
    const int height = WrapHeight(label, width);
    PlaceLabel(label, x, y, width, height);
    return height;
}

// Every row given its word-wrapped height; answers their sum.
int FitListRows(QTableWidget *list, int columnWidth)
{
    const QFontMetrics metrics(list->font());
    // Text gets 8 px less than the column but never less than 40: a column of 300 gives 292, and
    // one of 48 or less gives 40.
    const int textWidth = columnWidth < 48 ? 40 : columnWidth - 8;
    int sum = 0;
    for (int row = 0; row < list->rowCount(); ++row) {
        const QTableWidgetItem *item = list->item(row, 0);
        const QString text = item ? item->text() : QString();
        // An empty row has no text to measure, so it takes the height of one line. The rectangle
        // of 100000 is just tall enough not to limit the wrapping.
        const int textHeight = text.isEmpty()
            ? metrics.height()
            : metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, text).height();
        // Text of height 16 gives 20 and is raised to 21; text of height 32 gives 36.
        const int height = std::max(ListRowMin, textHeight + 4);
        list->setRowHeight(row, height);
        sum += height;
    }
    return sum;
}

// Measures the rows at full width first. If they are too tall, the scroll bar takes part of the
// width, so the rows are measured again in the narrower column and the height is capped at
// ListMaxHeight. The box adds 34 above the list and 14 below: rows of 63 px in all give a box of
// 111.
int LayOutList(TResultCard &card, int x, int y, int textWidth)
{
    const int inner = textWidth - 32;
    card.ListHead->setGeometry(16, 12, inner, 16);
    card.List->setGeometry(16, 34, inner, ListMaxHeight);
    card.List->setColumnWidth(0, inner);
    int sum = FitListRows(card.List, inner);
    if (sum > ListMaxHeight) {
        const int scrollBar = card.List->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        card.List->setColumnWidth(0, inner - scrollBar);
        sum = std::min(FitListRows(card.List, inner - scrollBar), ListMaxHeight);
    }
    card.List->setGeometry(16, 34, inner, sum);
    card.List->scrollToTop();
    card.Box->setGeometry(x, y, textWidth, sum + 48);
    return sum + 48;
}

// Buttons go from right to left in the order of Buttons. There are at least two columns, so a
// single button takes half the width, not all of it. With x 36 and textWidth 548, three buttons
// are (548 - 28) / 3 = 173 wide; the last one reaches from 36 to 210, so its 174 px absorb the
// rounding.
void LayOutButtons(const TResultCard &card, int x, int textWidth, int bottom)
{
    QList<QWidget *> visible;
    for (QWidget *button : card.Buttons) {
        if (button && button->isVisibleTo(card.Page))
            visible << button;
    }
    if (visible.isEmpty())
        return;
    const int count = int(visible.size());
    const int columns = std::max(count, 2);
    const int buttonWidth = (textWidth - (columns - 1) * 14) / columns;
    int right = x + textWidth;
    for (int i = 0; i < count; ++i) {
        const bool lastOfSeveral = count >= 2 && i == count - 1;
        if (lastOfSeveral)
            visible[i]->setGeometry(x, bottom + 8, right - x, 44);
        else
            visible[i]->setGeometry(right - buttonWidth, bottom + 8, buttonWidth, 44);
        right -= buttonWidth + 14;
    }
}

// The progress line's text on one line of the width: what does not fit ends in "…".
void ElideStatus(const TResultCard &card, int width, const QString &text)
{
    card.Status->setText(width > 0 ? QFontMetrics(card.Status->font()).elidedText(text, Qt::ElideRight, width) : text);
}

// Without a stored mask the property converts to an empty array, and no button is brought back.
QBitArray ButtonMask(const TResultCard &card)
{
    return card.Count->property(ButtonMaskProperty).toBitArray();
}

} // namespace

TInkLabel *MakeCardLabel(QWidget *owner, QWidget *parent, int fontHeight, bool bold, const QColor &color)
{
    // Qt's owner is the parent: a label without a parent is owned by the owner.
    auto *label = new TInkLabel(parent ? parent : owner);
    label->setWordWrap(true);
    // Plain text keeps characters such as < in names from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(CardFont(fontHeight, bold));
    label->SetFontColor(color);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

TResultCard BuildResultCard(QWidget *owner, QWidget *page)
{
    TResultCard card;
    card.Page = page;
    card.Art = new TCardImage(page);
    card.Art->resize(170, 170);   // the left column's picture, fitted into this square
    card.Art->hide();
    card.Title = MakeCardLabel(owner, page, -22, true, CardColors::Text);
    card.Body = MakeCardLabel(owner, page, -14, false, CardColors::Text);

    auto *box = new TCardPanel(page);
    box->SetFill(CardColors::PaleFill);
    // Stays hidden until SetResultCardList gets at least one line.
    box->hide();
    card.Box = box;
    // Heading and list are children of the box: they move and hide with it, and LayOutList gives
    // their positions relative to it.
    card.ListHead = new TCapsLabel(box);
    card.ListHead->setFont(CardFont(-11, true));
    card.ListHead->SetFontColor(CardColors::Secondary);
    card.ListHead->setTextFormat(Qt::PlainText);

    card.List = new QTableWidget(1, 1, box);
    card.List->setFrameShape(QFrame::NoFrame);
    card.List->horizontalHeader()->hide();
    card.List->verticalHeader()->hide();
    card.List->setShowGrid(false);
    card.List->setSelectionMode(QAbstractItemView::NoSelection);
    card.List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    card.List->setFocusPolicy(Qt::NoFocus);
    // The single column is set to the width of the list, so there is nothing to scroll sideways.
    card.List->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    card.List->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    card.List->setWordWrap(true);
    card.List->setFont(CardFont(-13, false));
    card.List->verticalHeader()->setDefaultSectionSize(ListRowMin);
    QPalette listPalette = card.List->palette();
    listPalette.setColor(QPalette::Base, CardColors::PaleFill);
    listPalette.setColor(QPalette::Text, CardColors::Text);
    card.List->setPalette(listPalette);
    card.List->setAccessibleName(QStringLiteral("List"));

    card.Note = MakeCardLabel(owner, page, -12, false, CardColors::Secondary);
    card.Status = MakeCardLabel(owner, page, -14, true, CardColors::Text);
    card.Count = MakeCardLabel(owner, page, -12, false, CardColors::Secondary);
    card.Count->setWordWrap(false);
    card.Count->setAlignment(Qt::AlignRight | Qt::AlignTop);
    card.Count->hide();
    card.Bar = new TBrandBar(page);
    // A hidden bar is what marks the card as not in progress.
    card.Bar->hide();
    return card;
}

void SetResultCardList(TResultCard &card, const QString &heading, const QString &lines)
{
    card.ListHead->setText(heading.toUpper());
    QString text = lines;
    // Without this, line breaks at the end of the text would become empty rows. Empty lines
    // between others keep their rows.
    while (!text.isEmpty() && (text.back().isSpace()))
        text.chop(1);
    // The pair \r\n stands first in the pattern, so a Windows line break counts once and not as
    // two breaks with an empty row between.
    const QStringList rows = text.isEmpty() ? QStringList() : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    card.List->clearContents();
    // One row stays even without lines, which gives setCurrentCell a row to go to; the box is
    // hidden in that case.
    card.List->setRowCount(std::max<int>(1, int(rows.size())));
    // The table takes ownership of the items; clearContents above has deleted those of the
    // previous list.
    for (int row = 0; row < rows.size(); ++row)
        card.List->setItem(row, 0, new QTableWidgetItem(rows[row]));
    card.List->setCurrentCell(0, 0);
    card.List->scrollToTop();
    card.Box->setVisible(!rows.isEmpty());
}

QString JoinFirstLines(const QStringList &lines, int maximum)
{
    // Clamping accepts negative and very large limits. Five lines with a maximum of 2 give two
    // lines and "and 3 more"; with 0 the text is just "and 5 more", without a leading break.
    const qsizetype kept = std::clamp<qsizetype>(maximum, 0, lines.size());
    QString text = lines.mid(0, kept).join(QLatin1Char('\n'));
    if (kept < lines.size()) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QStringLiteral("and %1 more").arg(lines.size() - kept);
    }
    return text;
}

int LayOutResultCard(TResultCard &card, int width)
{
    const bool hasArt = card.Art->HasPicture();
    card.Art->setVisible(hasArt);
    // The picture's box is the picture itself, so a wide picture neither sits off the centre of its
    // column nor pushes the buttons down by the height of a square.
    const QSize art = hasArt ? card.Art->PictureSize() : QSize();
    // The picture is centred in a column of 220 that starts at 36, so one 170 wide sits at 36 + 25
    // = 61. The text column at 288 leaves 32 px beside it.
    if (hasArt)
        card.Art->setGeometry(36 + (220 - art.width()) / 2, 32, art.width(), art.height());
    const int x = hasArt ? 288 : 36;
    const int textWidth = width - x - 36;
    int y = 38;
    // The gap is added only when the label has a height, so an empty title, body or note leaves no
    // hole.
    if (const int h = PlaceWrapped(card.Title, x, y, textWidth))
        y += h + 10;
    if (const int h = PlaceWrapped(card.Body, x, y, textWidth))
        y += h + 18;
    if (card.Extra && card.Extra->isVisibleTo(card.Page)) {
        card.Extra->setGeometry(x, y, textWidth, card.Extra->height());
        y += card.Extra->height() + 16;
    }
    if (card.Box->isVisibleTo(card.Page))
        y += LayOutList(card, x, y, textWidth) + 16;
    if (const int h = PlaceWrapped(card.Note, x, y, textWidth))
        y += h + 14;
    const bool progress = ResultCardInProgress(card);
    // At rest the status is a wrapped paragraph in the column; in progress it is a single line
    // below the content and does not count towards y.
    if (!progress) {
        card.Status->setWordWrap(true);
        if (const int h = PlaceWrapped(card.Status, x, y, textWidth))
            y += h + 12;
    }
    // The foot starts below both the text and the picture. The picture begins at 32 and gets 20 px
    // beneath it, so a height of 170 puts the foot at 222 or lower.
    const int bottom = std::max(hasArt ? art.height() + 52 : 52, y);
    if (progress) {
        card.Status->setWordWrap(false);
        card.Status->setGeometry(x, bottom + 10, textWidth - 130, 20);
        // Laid out again while it runs (a dialog that sizes itself after each step): the line
        // still ends in "…" rather than being cut at the narrower width.
        ElideStatus(card, textWidth - 130, card.Status->text());
        card.Status->show();
        card.Count->setGeometry(x + textWidth - 120, bottom + 12, 120, 18);
        card.Count->show();
        card.Bar->setGeometry(x, bottom + 40, textWidth, 10);
        return bottom + 78;
    }
    LayOutButtons(card, x, textWidth, bottom);
    // The 78 px hold a gap of 8, buttons of 44 and 26 below them. Progress mode returns the same
    // 78, within which the bar ends at 50.
    return bottom + 78;
}

bool ResultCardInProgress(const TResultCard &card)
{
    // The mode has no flag of its own: the bar's visibility is the flag. Asking relative to the
    // page keeps the answer true while the page itself is hidden.
    return card.Bar && card.Bar->isVisibleTo(card.Page);
}

void ShowResultCardProgress(TResultCard &card, const QString &status, int done, int total)
{
    // Entered once per operation. On later calls the buttons are already hidden, so building the
    // mask again would lose which ones to bring back.
    if (!ResultCardInProgress(card)) {
        QBitArray mask(int(card.Buttons.size()));
        for (int i = 0; i < card.Buttons.size(); ++i) {
            QWidget *button = card.Buttons[i];
            if (button && button->isVisibleTo(card.Page)) {
                mask.setBit(i);
                button->hide();
            }
        }
        card.Count->setProperty(ButtonMaskProperty, mask);
        card.Status->SetFontColor(CardColors::Brand);
        // Must come before the layout, which takes the progress branch only when the bar is
        // visible.
        card.Bar->show();
        LayOutResultCard(card, card.Page->contentsRect().width());
    }
    // A total of 0 or less means that no amount is known: no counter and an empty bar, and no
    // division by zero.
    if (total <= 0) {
        card.Count->clear();
        card.Bar->SetPosition(0.0);
    } else {
        // A single item shows no counter. A done above the total is capped in the text, so 7 of 5
        // reads "5 of 5".
        card.Count->setText(total == 1 ? QString() : QStringLiteral("%1 of %2").arg(std::min(done, total)).arg(total));
        card.Bar->SetPosition(double(done) / double(total));
    }
    // QRect::right() is the last pixel inside, hence the + 1. With the status at 36 and a text
    // width of 548, the counter ends at 584 and room is 548; a counter text of 50 px takes 70 with
    // its gap and leaves 478.
    int room = card.Count->geometry().right() + 1 - card.Status->x();
    if (!card.Count->text().isEmpty())
        room -= QFontMetrics(card.Count->font()).horizontalAdvance(card.Count->text()) + 20;
    // One line: the quoted name gives way first, then whatever still does not fit ends in "…".
    if (room > 0)
        card.Status->resize(room, card.Status->height());
    ElideStatus(card, room, FitQuotedText(card.Status->font(), status, room));
    // repaint draws at once instead of waiting for the event loop, so each step is visible even if
    // the caller goes straight on working.
    card.Page->repaint();
}

void EndResultCardProgress(TResultCard &card)
{
    // Without progress mode the mask may be left from an earlier operation, and applying it could
    // show buttons that the caller has hidden since.
    if (!ResultCardInProgress(card))
        return;
    // Hidden before the layout below, so that it places the buttons again.
    card.Bar->hide();
    card.Count->hide();
    card.Status->clear();
    const QBitArray mask = ButtonMask(card);
    // Both sizes limit the loop because the caller may change Buttons while the operation runs.
    for (int i = 0; i < card.Buttons.size() && i < mask.size(); ++i) {
        if (mask.testBit(i) && card.Buttons[i])
            card.Buttons[i]->show();
    }
    LayOutResultCard(card, card.Page->contentsRect().width());
}

// Shortens just the quoted part, so the words around a long name stay readable. If a character
// counts as 1, Send "abcdef" is 13 wide; with a limit of 12 the middle loses characters until Send
// "abcd…" fits exactly. Cutting stops at three characters, so the result can still be too wide,
// which is why ShowResultCardProgress elides it afterwards.
QString FitQuotedTextBy(const QString &text, int maxWidth, const std::function<int(const QString &)> &widthOf)
{
    if (maxWidth <= 0 || widthOf(text) <= maxWidth)
        return text;
    const qsizetype q1 = text.indexOf(QLatin1Char('"'));
    const qsizetype q2 = q1 < 0 ? -1 : text.indexOf(QLatin1Char('"'), q1 + 1);
    if (q2 < 0)
        return text;
    const QString head = text.left(q1 + 1);
    QString middle = text.mid(q1 + 1, q2 - q1 - 1);
    const QString tail = text.mid(q2);
    const QString ellipsis = QStringLiteral("\u2026");
    while (middle.size() > 3) {
        if (widthOf(head + middle + ellipsis + tail) <= maxWidth)
            break;
        middle.chop(1);
        // Blanks left at the cut go too, so the ellipsis follows a visible character.
        while (middle.endsWith(QLatin1Char(' ')))
            middle.chop(1);
    }
    return head + middle + ellipsis + tail;
}

QString FitQuotedText(const QFont &font, const QString &text, int maxWidth)
{
    const QFontMetrics metrics(font);
    // Capturing metrics by reference is enough, because the function is called only while
    // FitQuotedTextBy runs.
    return FitQuotedTextBy(text, maxWidth, [&metrics](const QString &t) { return metrics.horizontalAdvance(t); });
}
