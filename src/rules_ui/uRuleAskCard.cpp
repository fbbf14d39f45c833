/*
 * Builds a modal card top to bottom from the fields of a TRuleCard, runs it and returns which
 * button was pressed. ShowRuleCard keeps a running y that each present block moves down, so blocks
 * left empty take no room. Text heights are measured with TextBlockHeight before the widgets are
 * placed, since there are no Qt layouts here. Only when the finished card is too tall for the
 * screen is the box text moved into a scroll area and everything below it shifted up. Chips are
 * measured and painted by one shared routine, and the small layout functions hold the arithmetic
 * apart from any widget.
 */
#include "uRuleAskCard.h"

#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardText.h"
#include "ui/uCardTracking.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"

#include <QWheelEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {

// The content width and an equal margin on both sides make up the client width: 36 + 688 + 36 =
// 760. Change the three together.
constexpr int kContent = 688;   // W
constexpr int kContentLeft = 36;
constexpr int kClientWidth = 760;
constexpr int kGap = 8;
// Floor for the visible height of box text that has to scroll, applied in RuleCardBoxFit.
constexpr int kMinBox = 84;

// Height of the text when wrapped to the width. The width decides the wrapping; the rectangle's
// large height is only room to grow into. Empty text counts as 0, so an empty label takes no
// space.
int TextBlockHeight(const QFont &font, int width, const QString &text)
{
    if (text.isEmpty())
        return 0;
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height();
}

// Makes a wrapped label of fixed geometry, its height measured from the same font and width it is
// shown with. A changed text or font would need a new measurement. Plain text format keeps
// characters such as "<" in a card's text from being read as markup. The parent owns the label.
QLabel *AddLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color, int x, int y, int width)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(x, y, width, TextBlockHeight(font, width, text));
    return label;
}

// The round icon: a filled circle of the kind's colour with its white symbol on a 64-unit grid.
class TRuleCardIcon : public QWidget
{
public:
    TRuleCardIcon(QWidget *parent, int kind) : QWidget(parent), FKind(kind) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Qt::white);
        // One pixel is kept free on every side for the smooth edge: a 64 pixel widget gets a
        // circle of 62, and the symbol grid is scaled by 62/64 to match.
        const qreal d = std::min(width(), height()) - 2;
        static const QColor colors[] = {CardColors::Positive, CardColors::CautionDot, CardColors::Brand};
        p.setPen(Qt::NoPen);
        // FKind is used as an index without a check, so it must be 0, 1 or 2, the values
        // RuleCardIconKind returns.
        p.setBrush(colors[FKind]);
        p.drawEllipse(QRectF(1, 1, d, d));
        p.translate(1, 1);
        p.scale(d / 64, d / 64);
        p.setPen(QPen(Qt::white, 6.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::white);
        if (FKind == 0) {
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(18, 33), QPointF(28, 43), QPointF(46, 23)}));
        } else if (FKind == 1) {
            p.drawLine(QPointF(32, 16), QPointF(32, 36));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(28, 42, 8, 8));
        } else {
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(28, 15, 8, 8));
            p.setPen(QPen(Qt::white, 6.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(QPointF(32, 29), QPointF(32, 47));
        }
    }

private:
    int FKind;
};

// Colours and weight of one chip. The field order matters, because ToneOf fills the struct by
// position.
struct TChipTone
{
    QColor Fill, Border, Caption, Value;
    int BorderWidth = 1;
    bool BoldValue = true;
};

TChipTone ToneOf(const QString &tone)
{
    if (tone == QLatin1String("hi"))
        return {CardColors::PositiveFill, CardColors::Positive, CardColors::Positive, CardColors::Text, 2, true};
    if (tone == QLatin1String("mute"))
        return {CardColors::MutedChipFill, CardColors::NeutralBorder, CardColors::FaintText, CardColors::MutedText, 1, false};
    // "plain" differs from the default tone only in its value not being bold. An unknown tone gets
    // the default look.
    const bool plain = tone == QLatin1String("plain");
    return {CardColors::InfoChipFill, CardColors::InfoChipBorder, CardColors::SlateText, CardColors::Text, 1, !plain};
}

// Strips the two style toggles from a note so that they do not count when its width is measured.
QString WithoutMarkers(QString text)
{
    return text.remove(QChar(1)).remove(QChar(2));
}

// The chips' grid: one routine measures (HeightFor) and draws (paintEvent).
class TRuleCardChips : public QWidget
{
public:
    TRuleCardChips(QWidget *parent, const QStringList &items) : QWidget(parent)
    {
        for (const QString &item : items)
            FItems << SplitRuleChip(item);
    }
    int HeightFor(int width) const { return Lay(width, nullptr); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.fillRect(rect(), Qt::white);
        Lay(width(), &p);
    }

private:
    // Height of the wrapped value, capped at two lines; Paint shortens what does not fit. It
    // measures in bold whatever the tone, and the 28 is the 14 pixel padding on both sides.
    int ValueHeight(const TRuleChip &chip, int chipWidth) const
    {
        const QFontMetrics fm(UiFont(15, true));
        return std::min(TextBlockHeight(UiFont(15, true), chipWidth - 28, chip.Value), 2 * fm.lineSpacing());
    }
    int ChipHeight(const TRuleChip &chip, int chipWidth) const
    {
        // 40 pixels go to the caption and the padding. A one-line value of 20 pixels gives a chip
        // of 60, and a note adds its line height and 4 more.
        int h = ValueHeight(chip, chipWidth) + 22 + 18;
        if (!chip.Note.isEmpty())
            h += QFontMetrics(UiFont(13)).height() + 4;
        return h;
    }
    // Walks the grid row by row and returns its total height; with a painter it also draws each
    // chip. Since sizing and drawing share this path, the height given to the widget matches what
    // paintEvent needs, provided the width is the same.
    int Lay(int width, QPainter *p) const
    {
        const int count = int(FItems.size());
        if (count == 0)
            return 0;
        int widest = 0;
        // The widest need is taken over all chips, so that every row uses the same column count.
        // Each value is measured as a single line, which makes the grid prefer fewer columns over
        // wrapping.
        for (const TRuleChip &chip : FItems)
            widest = std::max({widest, QFontMetrics(UiFont(15, true)).horizontalAdvance(chip.Value) + 28,
                               QFontMetrics(UiFont(13)).horizontalAdvance(WithoutMarkers(chip.Note)) + 38});
        const int columns = RuleCardChipColumns(count, width, widest);
        const int columnWidth = RuleCardColumnWidth(width, columns);
        int top = 0;
        for (int first = 0; first < count; first += columns) {
            const int inRow = std::min(columns, count - first);
            int rowHeight = 0;
            for (int i = 0; i < inRow; ++i) {
                // A chip alone in its row takes the full width. With five chips in four columns,
                // the fifth is laid out 688 wide instead of 166. The height pass and the drawing
                // pass must use the same rule, or the value would wrap differently from its
                // measured height.
                const bool spans = inRow == 1 && columns > 1;
                // The tallest chip sets the height for its whole row, so the boxes line up.
                rowHeight = std::max(rowHeight, ChipHeight(FItems[first + i], spans ? width : columnWidth));
            }
            for (int i = 0; i < inRow; ++i) {
                const bool spans = inRow == 1 && columns > 1;
                const QRect r(i * (columnWidth + kGap), top, spans ? width : columnWidth, rowHeight);
                if (p)
                    Paint(*p, FItems[first + i], r);
            }
            top += rowHeight + kGap;
        }
        // The loop adds a gap after the last row too; it is taken off here.
        return top - kGap;
    }
    void Paint(QPainter &p, const TRuleChip &chip, const QRect &r) const
    {
        const TChipTone tone = ToneOf(chip.Tone);
        p.setPen(QPen(tone.Border, tone.BorderWidth));
        p.setBrush(tone.Fill);
        // The outline is drawn centred on its path, so the path is moved in by half the border
        // width to keep the border inside the chip.
        p.drawRoundedRect(QRectF(r).adjusted(0.5 * tone.BorderWidth, 0.5 * tone.BorderWidth, -0.5 * tone.BorderWidth,
                                             -0.5 * tone.BorderWidth),
                          12, 12);
        QFont caption = UiFont(10, true);
        caption.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        p.setFont(caption);
        p.setPen(tone.Caption);
        p.drawText(QRect(r.left() + 14, r.top() + 9, r.width() - 28, 16), Qt::AlignLeft | Qt::AlignTop,
                   chip.Caption.toUpper());
        const QFont valueFont = UiFont(15, tone.BoldValue);
        p.setFont(valueFont);
        p.setPen(tone.Value);
        // Without a note the value may use the rest of the chip, which can be more than two lines
        // when a neighbour makes the row taller. With a note it stops at its measured height, so
        // that the note below has its place.
        const int valueBottom = chip.Note.isEmpty() ? r.bottom() - 6 : r.top() + 30 + ValueHeight(chip, r.width());
        const QRect valueRect(r.left() + 14, r.top() + 30, r.width() - 28, valueBottom - r.top() - 30);
        const QFontMetrics fm(valueFont);
        QString value = chip.Value;
        if (fm.boundingRect(QRect(0, 0, valueRect.width(), 100000), Qt::TextWordWrap, value).height() > valueRect.height()) {
            // Shortens one character at a time, measuring with the ellipsis included, because
            // where the words wrap decides whether the text fits.
            while (!value.isEmpty()
                   && fm.boundingRect(QRect(0, 0, valueRect.width(), 100000), Qt::TextWordWrap, value + QChar(0x2026)).height()
                          > valueRect.height())
                value.chop(1);
            value += QChar(0x2026);
        }
        p.drawText(valueRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, value);
        if (chip.Note.isEmpty())
            return;
        PaintNote(p, chip, r, valueBottom + 10, tone);
    }
    // Draws the note on a single line, piece by piece. Each piece is a run of characters between
    // two style markers, and x carries the position from one piece to the next.
    void PaintNote(QPainter &p, const TRuleChip &chip, const QRect &r, int top, const TChipTone &tone) const
    {
        const QColor base = chip.Tone == QLatin1String("mute") ? CardColors::FaintText : CardColors::CaptionText;
        bool bold = false, grey = false;
        int x = r.left() + 14;
        const int right = r.right() - 14;
        QString run;
        // Draws the collected run in the current style, shortened to the room left. Once x has
        // reached the right edge nothing more is drawn, so later runs are dropped.
        const auto flush = [&] {
            if (run.isEmpty() || x >= right)
                return;
            const QFont font = UiFont(13, bold);
            p.setFont(font);
            p.setPen(grey ? CardColors::FaintText : base);
            const QFontMetrics fm(font);
            const QString shown = fm.elidedText(run, Qt::ElideRight, right - x);
            p.drawText(QPoint(x, top + fm.ascent()), shown);
            x += fm.horizontalAdvance(shown);
            run.clear();
        };
        Q_UNUSED(tone);
        for (const QChar c : chip.Note) {
            if (c == QChar(1) || c == QChar(2)) {
                // The run so far belongs to the old style, so it must be drawn before the flag
                // flips. For a note "a", U+0001, "b", U+0001, "c", only "b" is bold.
                flush();
                (c == QChar(1) ? bold : grey) = !(c == QChar(1) ? bold : grey);
                continue;
            }
            run += c;
        }
        // Text after the last marker has not been drawn yet; a note without markers is drawn
        // entirely here.
        flush();
    }

    QList<TRuleChip> FItems;
};

// The dialog itself. ShowRuleCard sets its two public fields after the children exist; until then
// Enter and the wheel behave as in any QDialog.
class TRuleCardWindow : public QDialog
{
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The buttons take no focus, so Enter is answered here with the first button's result. A
        // card without buttons leaves the key to QDialog, as happens with Esc in either case.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && HasButtons) {
            done(kRuleCardFirstResult);
            return;
        }
        QDialog::keyPressEvent(event);
    }
    // The wheel anywhere over the card scrolls the box text while it scrolls: 3 line steps a notch.
    void wheelEvent(QWheelEvent *event) override
    {
        QScrollBar *bar = BoxScroll ? BoxScroll->verticalScrollBar() : nullptr;
        if (!bar || bar->maximum() <= bar->minimum()) {
            QDialog::wheelEvent(event);
            return;
        }
        // A wheel notch is 120 units, and the bar's single step is set to 20, so one notch moves
        // the text 60 pixels.
        bar->setValue(bar->value() - event->angleDelta().y() / 120 * 3 * bar->singleStep());
        event->accept();
    }

public:
    bool HasButtons = false;
    // Null unless the box text had to scroll. The scroll area is a child of the box, so it lives
    // as long as the card does.
    QScrollArea *BoxScroll = nullptr;
};

// Object names the tests find the buttons by, from the main (rightmost) one leftwards.
QString ButtonName(int index, int count)
{
    static const char *one[] = {"CardRightButton"};
    static const char *two[] = {"CardRightButton", "CardLeftButton"};
    static const char *three[] = {"CardThirdButton", "CardRightButton", "CardLeftButton"};
    if (count == 1)
        return QLatin1String(one[index]);
    if (count == 2)
        return QLatin1String(two[index]);
    // With three buttons the main one is "CardThirdButton", whereas with one or two it is
    // "CardRightButton".
    return QLatin1String(three[std::min(index, 2)]);
}

} // namespace

TRuleChip SplitRuleChip(const QString &text)
{
    if (!text.contains(QLatin1Char('|')))
        return {QString(), text, QString(), QString()};
    // value() gives an empty string for a part that is not there, so "A|B" has an empty note and
    // tone. Parts after the fourth are ignored.
    const QStringList parts = text.split(QLatin1Char('|'));
    return {parts.value(0), parts.value(1), parts.value(2), parts.value(3).trimmed().toLower()};
}

int RuleCardColumnWidth(int width, int columns)
{
    // Only the gaps between columns count, one fewer than the columns. A width of 688 gives 336
    // for two, 224 for three and 166 for four. The check also avoids dividing by zero.
    return columns <= 0 ? width : (width - kGap * columns + kGap) / columns;
}

int RuleCardChipColumns(int count, int width, int widestNeed)
{
    if (count <= 1)
        return 1;
    const int columns = std::min(count, 4);
    // Three is not tried when four are too narrow: six chips needing 200 pixels at width 688 get
    // two columns, although three would be 224 wide. Two columns are kept even if the widest chip
    // does not fit; its value then wraps or is shortened.
    if (RuleCardColumnWidth(width, columns) < widestNeed && columns > 2)
        return 2;
    return columns;
}

int RuleCardButtonWidth(int captionWidth)
{
    // The two cases meet without a jump, since 94 + 56 = 150. A caption of 120 gives 176.
    return captionWidth < 94 ? 150 : captionWidth + 56;
}

int RuleCardIconKind(const QString &icon)
{
    if (icon.compare(QLatin1String("TVDONE"), Qt::CaseInsensitive) == 0)
        return 0;
    if (icon.compare(QLatin1String("TVWARN"), Qt::CaseInsensitive) == 0
        || icon.compare(QLatin1String("TVRULES"), Qt::CaseInsensitive) == 0)
        return 1;
    return 2;
}

TRuleBoxFit RuleCardBoxFit(int textHeight, int excess)
{
    if (excess <= 0)
        return {textHeight, false};
    // A text of 300 with an excess of 100 shows 200 and scrolls; one of 120 shows 84 and scrolls.
    // One of 60 with an excess of 20 stays at 60 without scrolling, because it is already below
    // the floor, and the card remains too tall.
    const int visible = std::max(textHeight - excess, kMinBox);
    return {std::min(visible, textHeight), textHeight > visible};
}

int ShowRuleCard(const TRuleCard &card, QWidget *owner)
{
    QuietFocusHelpers();
    // The pointer becomes null by itself if the dialog is destroyed while it is open; the button
    // handlers test it, and the delete at the end then does nothing.
    QPointer<TRuleCardWindow> window = new TRuleCardWindow(nullptr);
    window->setObjectName(QStringLiteral("RuleCard"));
    window->setWindowTitle(QStringLiteral("Tavrel"));
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    ParentToTopForm(window);

    // Icon and title.
    auto *icon = new TRuleCardIcon(window, RuleCardIconKind(card.Icon));
    icon->setObjectName(QStringLiteral("RuleCardIcon"));
    icon->setGeometry(kContentLeft, 28, 64, 64);
    const QFont titleFont = UiFont(22, true);
    const int titleHeight = TextBlockHeight(titleFont, kContent - 80, card.Title);
    // Centres the title on the 64 pixel icon; a title taller than the icon reaches above and below
    // it equally.
    AddLabel(window, card.Title, titleFont, CardColors::Text, 116, 28 + (64 - titleHeight) / 2, kContent - 80)
        ->setObjectName(QStringLiteral("RuleCardTitle"));
    // The taller of title and icon counts. With the icon deciding, the next block starts at 108,
    // which is 16 below the icon's bottom edge.
    int y = std::max(titleHeight, 64) + 44;
    if (!card.Body.isEmpty()) {
        QLabel *body = AddLabel(window, card.Body, UiFont(15), CardColors::Text, kContentLeft, y, kContent);
        // QRect's bottom is the last row inside it, so 1 is added to get the first free row before
        // the 16 pixel gap.
        y = body->geometry().bottom() + 1 + 16;
    }
    if (!card.Chips.isEmpty()) {
        auto *chips = new TRuleCardChips(window, card.Chips);
        chips->setObjectName(QStringLiteral("RuleCardChips"));
        chips->setGeometry(kContentLeft, y, kContent, chips->HeightFor(kContent));
        y += chips->height() + 16;
    }
    // The box, its text kept aside: it may move into a scroll box once the card's height is known.
    QWidget *box = nullptr;
    QLabel *boxText = nullptr;
    if (!card.BoxText.trimmed().isEmpty()) {
        box = new QWidget(window);
        box->setObjectName(QStringLiteral("RuleCardBox"));
        box->setAutoFillBackground(true);
        QPalette boxPalette = box->palette();
        boxPalette.setColor(QPalette::Window, CardColors::PaleFill);
        box->setPalette(boxPalette);
        QFont caps = UiFont(11, true);
        caps.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
        QLabel *caption = AddLabel(box, card.BoxCaption.toUpper(), caps, CardColors::Secondary, 16, 14, kContent - 32);
        caption->setFixedHeight(16);
        boxText = AddLabel(box, card.BoxText, UiFont(14), CardColors::Text, 16, 38, kContent - 32);
        box->setGeometry(kContentLeft, y, kContent, 38 + boxText->height() + 14);
        y += box->height() + 16;
    }
    const QString noteText = card.Note.isEmpty() ? card.Subtitle : card.Note;
    QLabel *note = nullptr;
    if (!noteText.isEmpty()) {
        note = AddLabel(window, noteText, card.NoteBold ? UiFont(14, true) : UiFont(13),
                        card.NoteBold ? CardColors::Text : CardColors::Secondary, kContentLeft, y, kContent);
        y = note->geometry().bottom() + 1 + 16;
    }
    // Buttons, from the right edge leftwards; the first is the main one.
    const int buttonsTop = y + 8;
    QList<TCardButton *> buttons;
    int right = kContentLeft + kContent;
    const int count = int(std::min<qsizetype>(card.Buttons.size(), 3));
    for (int i = 0; i < count; ++i) {
        const QString &caption = card.Buttons.at(i);
        const int width = RuleCardButtonWidth(CardTextWidth(caption, 14, true));
        const bool main = i == 0;
        // The result codes start at 100, clear of QDialog's own 0 and 1, so closing the card can't
        // be taken for a button.
        const int result = kRuleCardFirstResult + i;
        TCardButton *button = SetupCardButton(new TCardButton, window, right - width, buttonsTop, width, 44, caption,
                                              main ? CardColors::Brand : CardColors::SecondaryButton, main ? QColor(Qt::white) : CardColors::Text,
                                              [window, result] {
                                                  if (window)
                                                      window->done(result);
                                              });
        StyleCardButton(button, main ? CardColors::Brand : CardColors::SecondaryButton, main ? QColor(Qt::white) : CardColors::Text, 14);
        button->setFocusPolicy(Qt::NoFocus);
        SetHandCursor(button);
        button->setObjectName(ButtonName(i, count));
        buttons << button;
        right -= width + 12;
    }
    window->HasButtons = count > 0;
    int clientHeight = buttonsTop + 72;

    // Fitting on the screen: the box text gets less height and scrolls when the card is too tall.
    const QRect area = OwnerWorkArea(owner);
    // The frame is not there before the card shows: the style's title bar and borders stand for it.
    const int frame = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) +
                      2 * window->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, window);
    const int fits = area.height() - frame - 16;
    if (box && clientHeight > fits) {
        // With room for 700, a card of 800 and a box text of 300, the text keeps 200, the box
        // shrinks by 100, the note and buttons move up by 100 and the card ends at 700.
        const TRuleBoxFit fit = RuleCardBoxFit(boxText->height(), clientHeight - fits);
        if (fit.Scrolls) {
            auto *scroll = new QScrollArea(box);
            scroll->setObjectName(QStringLiteral("RuleCardBoxScroll"));
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            scroll->setFocusPolicy(Qt::NoFocus);
            scroll->verticalScrollBar()->setSingleStep(20);
            QPalette scrollPalette = scroll->palette();
            // QScrollArea makes its widget fill its own background, so the label needs to inherit
            // the box's pale colour from here.
            scrollPalette.setColor(QPalette::Window, CardColors::PaleFill);
            scroll->setPalette(scrollPalette);
            scroll->viewport()->setAutoFillBackground(false);
            const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            boxText->setParent(nullptr);
            // The scroll bar takes some of the width, so the text may wrap into more lines and its
            // height is measured again.
            boxText->setGeometry(0, 0, kContent - 28 - bar, TextBlockHeight(boxText->font(), kContent - 28 - bar, card.BoxText));
            boxText->setAutoFillBackground(false);
            // Hands the label to the scroll area, which now owns it.
            scroll->setWidget(boxText);
            scroll->setGeometry(16, 38, kContent - 20, fit.Visible);
            window->BoxScroll = scroll;
            const int shrink = box->height() - (38 + fit.Visible + 14);
            box->setFixedHeight(38 + fit.Visible + 14);
            if (note)
                note->move(note->x(), note->y() - shrink);
            for (TCardButton *button : std::as_const(buttons))
                button->move(button->x(), button->y() - shrink);
            clientHeight -= shrink;
        }
    }
    window->setFixedSize(kClientWidth, clientHeight);
    CenterFormIn(window, area, owner);

    QStringList offered;
    for (int i = 0; i < count; ++i)
        offered << card.Buttons.at(i);
    // Tracking starts and the buttons are hooked before ExecCard, which does not return until the
    // card is answered.
    QObject *tracked = ActCardShown(window, card.Key, card.Title, card.Icon, offered);
    for (TCardButton *button : std::as_const(buttons))
        ActHookCardButton(tracked, button);
    const int result = ExecCard(window, card.Key, card.Title);
    // Anything but the result of an existing button becomes -1 and is returned as 0. A result of
    // 101 gives index 1 and returns 2, but on a one-button card it counts as closed.
    const int index = result >= kRuleCardFirstResult && result < kRuleCardFirstResult + count ? result - kRuleCardFirstResult : -1;
    ActCardClosed(tracked, index >= 0 ? card.Buttons.at(index) : QString());   // never raises
    delete window;
    return index + 1;
}

int ShowRuleCardPlain(const QString &title, const QString &body, const QString &boxCaption, const QString &boxText,
                      const QString &note, const QString &icon, const QStringList &buttons, QWidget *owner)
{
    TRuleCard card;
    card.Title = title;
    card.Body = body;
    card.BoxCaption = boxCaption;
    card.BoxText = boxText;
    card.Note = note;
    card.Icon = icon;
    card.Buttons = buttons;
    return ShowRuleCard(card, owner);
}
