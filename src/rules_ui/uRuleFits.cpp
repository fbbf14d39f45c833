/*
 * Paints a modal list of rule cards and returns the row and action the user picked. TRuleFitsList
 * and TFitsStrip are thin widgets: they hand painting, and the list its mouse events too, back to
 * TfRuleFits, which holds the state. Painting a row also records where its Edit link and its
 * button lie, and the mouse code tests clicks against those recorded rectangles. Rows, states and
 * rectangles are parallel lists that share one index. A pick ends the dialog through PickRow, and
 * ShowRuleFits reads the result before it deletes the form.
 */
#include "uRuleFits.h"

#include "platform/uCurrency.h"
#include "quickbooks/uAccountTypes.h"
#include "ui/uBigHint.h"
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uFormLayout.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>

namespace {

constexpr int kWidth = 860;
constexpr int kHeader = 84;
constexpr int kFooter = 68;
// Pitch less card height leaves a 10 px gap between cards, which RowAt treats as no row.
constexpr int kRowPitch = 76;
constexpr int kCardHeight = 66;
constexpr int kSide = 28;

// Sets the alpha byte to opaque, so a plain RRGGBB number can be used as a colour.
QColor Rgb(quint32 rgb) { return QColor::fromRgb(QRgb(0xFF000000u | rgb)); }

int TextWidth(const QFont &font, const QString &text) { return QFontMetrics(font).horizontalAdvance(text); }

// A fully rounded chip with its caption; answers its width.
int PaintChip(QPainter &p, int x, int top, int height, int pad, const QString &text, const QFont &font,
              const QColor &ink, const QColor &fill)
{
    // The width comes from the text and the padding on both sides: a caption of 60 px with a pad
    // of 9 gives a chip 78 px wide.
    const int w = TextWidth(font, text) + 2 * pad;
    QPainterPath path;
    path.addRoundedRect(QRectF(x, top, w, height), height / 2.0, height / 2.0);
    p.fillPath(path, fill);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRect(x, top, w, height), Qt::AlignCenter, text);
    return w;
}

} // namespace

// The painted list of cards; the dialog does the work.
class TRuleFitsList : public QWidget
{
public:
    explicit TRuleFitsList(TfRuleFits *owner, QWidget *parent) : QWidget(parent), FOwner(owner)
    {
        setObjectName(QStringLiteral("FitsList"));
        // Without tracking, Qt sends move events only while a button is held, and the hover look
        // would not work.
        setMouseTracking(true);
        // Qt no longer clears the background, so PaintList has to fill the whole widget before it
        // draws the cards.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        FOwner->PaintList(p, width());
    }
    void mouseMoveEvent(QMouseEvent *e) override { FOwner->ListMouseMove(e->position().toPoint()); }
    void mousePressEvent(QMouseEvent *e) override { FOwner->ListPress(e->position().toPoint()); }
    void mouseDoubleClickEvent(QMouseEvent *) override
    {
        // The first press of the double click has already passed through ListPress and selected
        // the card under it, so the selection is the row to edit.
        if (FOwner->FSel >= 0)
            FOwner->PickRow(FOwner->FSel, TRuleFitAction::rfaEdit);
    }
    void leaveEvent(QEvent *) override { FOwner->ListLeave(); }

private:
    TfRuleFits *FOwner;
};

namespace {

// A strip painted by the dialog.
class TFitsStrip : public QWidget
{
public:
    TFitsStrip(QWidget *parent, std::function<void(QPainter &, int)> paint) : QWidget(parent), FPaint(std::move(paint))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        FPaint(p, width());
    }

private:
    std::function<void(QPainter &, int)> FPaint;
};

} // namespace

QString FitTextToWidth(const QString &AText, const QFontMetrics &AMetrics, int AWidth)
{
    if (AMetrics.horizontalAdvance(AText) <= AWidth)
        return AText;
    QString text = AText;
    const QString dots = QStringLiteral("...");
    // Cutting stops when one character is left, so with a very small width the answer can still be
    // wider than AWidth.
    while (text.size() >= 2 && AMetrics.horizontalAdvance(text + dots) > AWidth)
        text.chop(1);
    // Blanks at the cut are dropped, so "Office " becomes "Office..." with no space before the
    // dots.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text + dots;
}

// FStates is filled in the initialiser list because BandHeight reads it while the body lays out
// the strips.
TfRuleFits::TfRuleFits(const QString &ADesc, const QList<TRuleFitRow> &ARows, Currency AAmount, const QStringList &ATypes,
                       QWidget *AOwner)
    : QDialog(AOwner), FRows(ARows), FStates(FitStates(ARows)), FTypes(ATypes), FDesc(ADesc.trimmed()), FAmount(AAmount)
{
    setObjectName(QStringLiteral("TfRuleFits"));
    setWindowTitle(QStringLiteral("Rules that fit this line"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    // -1 stands for no selection, and the button and the keys test for it before they pick.
    FSel = FRows.isEmpty() ? -1 : 0;
    // PaintRow writes these by index, so they need their full size before the first paint. Until
    // then each holds an empty rectangle, which contains no point.
    FFirstRects.resize(FRows.size());
    FEditRects.resize(FRows.size());

    // Room for one to five cards: no rows still take one slot, three rows take three, and nine
    // rows take five. Five give a list height of 5 * 76 + 10 = 390.
    const int shown = std::min<int>(std::max<int>(FRows.size(), 1), 5);
    const int listHeight = shown * kRowPitch + 10;
    const int height = kHeader + BandHeight() + listHeight + kFooter;
    FHeader = new TFitsStrip(this, [this](QPainter &p, int w) { PaintHeader(p, w); });
    FHeader->setGeometry(0, 0, kWidth, kHeader);
    FTop = new TFitsStrip(this, [this](QPainter &p, int w) { PaintBand(p, w); });
    FTop->setGeometry(0, kHeader, kWidth, BandHeight());
    const int listTop = kHeader + BandHeight();
    // The sixth row is the first that doesn't fit, so from there on the list sits in a scroll
    // area. It is created without a parent because setWidget takes it over.
    if (FRows.size() >= 6) {
        FScroll = new QScrollArea(this);
        FScroll->setObjectName(QStringLiteral("FitsScroll"));
        FScroll->setFrameShape(QFrame::NoFrame);
        FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        FScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        FScroll->setGeometry(0, listTop, kWidth, listHeight);
        const int barWidth = FScroll->verticalScrollBar()->sizeHint().width();
        FList = new TRuleFitsList(this, nullptr);
        // The scroll bar is always shown, so its width is taken off to keep the right edge of the
        // cards clear of it. Six rows make the list 456 px high.
        FList->resize(kWidth - barWidth, int(FRows.size()) * kRowPitch);
        FScroll->setWidget(FList);
        FScroll->verticalScrollBar()->setSingleStep(kRowPitch / 3);
    } else {
        FList = new TRuleFitsList(this, this);
        FList->setGeometry(0, listTop, kWidth, listHeight);
    }
    AttachBigHint(FList);

    auto *footer = new TFitsStrip(this, [](QPainter &p, int w) {
        p.fillRect(0, 0, w, kFooter, QColor(0xF2, 0xF4, 0xF7));
        p.fillRect(0, 0, w, 1, CardColors::GridBorder);
    });
    footer->setGeometry(0, height - kFooter, kWidth, kFooter);
    // The two buttons end at 662 + 170 = 832, which leaves the same 28 px margin on the right as
    // the cards have.
    SetupCardButton(new TCardButton, footer, 530, 14, 120, 40, QStringLiteral("Close"), CardColors::SecondaryButton,
                    CardColors::Text, [this] { reject(); });
    BEdit = SetupCardButton(new TCardButton, footer, 662, 14, 170, 40, QStringLiteral("Edit this rule"),
                            CardColors::Brand, Qt::white, [this] {
                                if (FSel >= 0)
                                    PickRow(FSel, TRuleFitAction::rfaEdit);
                            });
    BEdit->setEnabled(!FRows.isEmpty());
    resize(kWidth, height);
    setFixedSize(kWidth, height);
}

int TfRuleFits::BandHeight() const { return FitsTallBand(FStates) ? 110 : 92; }

// The amount pill is measured first because the description gets only the room to its left.
void TfRuleFits::PaintHeader(QPainter &p, int width)
{
    p.fillRect(0, 0, width, kHeader, CardColors::TableHeader);
    const QFont title = UiFont(-20, true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(28, 14, width - 56, 28), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Rules that fit this line"));

    const QFont amountFont = UiFont(-15, true);
    const QString amount = FormatMoney(FAmount);
    const int pillW = TextWidth(amountFont, amount) + 28;
    const QRect pill(width - 28 - pillW, (kHeader - 30) / 2, pillW, 30);
    QPainterPath path;
    path.addRoundedRect(pill, 15, 15);
    p.fillPath(path, Qt::white);
    p.setFont(amountFont);
    // Only an amount below zero takes the negative colour; zero is painted as positive.
    p.setPen(FAmount.Sign() < 0 ? CardColors::Negative : CardColors::Positive);
    p.drawText(pill, Qt::AlignCenter, amount);

    const QFont descFont = UiFont(-13);
    p.setFont(descFont);
    p.setPen(CardColors::HeaderSubtitle);
    // The text starts at 28 and stops 52 px before the pill. A pill 100 px wide starts at 732 in
    // the 860 px header, so the room is 652 and the text ends at 680.
    const int room = pill.left() - 52 - 28;
    p.drawText(QRect(28, 46, room, 22), Qt::AlignLeft | Qt::AlignVCenter,
               FitTextToWidth(FDesc, QFontMetrics(descFont), room));
}

void TfRuleFits::PaintBand(QPainter &p, int width)
{
    p.fillRect(0, 0, width, BandHeight(), Qt::white);
    const QFont titleFont = UiFont(-17, true);
    const QString title = FitsSummaryTitle(int(FRows.size()));
    p.setFont(titleFont);
    p.setPen(CardColors::Text);
    const int titleW = TextWidth(titleFont, title);
    p.drawText(QRect(28, 18, titleW + 4, 26), Qt::AlignLeft | Qt::AlignVCenter, title);
    const QString chip = FitsAgreementChip(FStates);
    if (!chip.isEmpty()) {
        // The test that sets the band's height also picks the chip's colours, so the two always
        // change together.
        const bool agree = !FitsTallBand(FStates);
        PaintChip(p, 28 + titleW + 14, 19, 24, 11, chip, UiFont(-12, true),
                  agree ? CardColors::Positive : CardColors::DoubtInk,
                  agree ? CardColors::PositiveFill : CardColors::DifferentFill);
    }
    const QFont help = UiFont(-13);
    p.setFont(help);
    p.setPen(CardColors::Secondary);
    p.drawText(QRect(28, 52, width - 56, 22), Qt::AlignLeft | Qt::AlignVCenter,
               FitTextToWidth(FitsHelpLine(FStates), QFontMetrics(help), width - 56));
}

void TfRuleFits::PaintList(QPainter &p, int width)
{
    p.fillRect(QRect(0, 0, width, FList->height()), Qt::white);
    // Every row is painted, whatever part is exposed, so one paint renews the click rectangles of
    // the whole list.
    for (int i = 0; i < FRows.size(); ++i)
        PaintRow(p, i, width);
}

// Works from the right edge inwards: the Edit link, the optional button and the line count each
// move the limit to the left, and the name and account get what remains. It also stores the row's
// click rectangles in list coordinates.
void TfRuleFits::PaintRow(QPainter &p, int i, int width)
{
    const TRuleFitRow &row = FRows.at(i);
    const TFitState state = FStates.at(i);
    const QRect card(kSide, i * kRowPitch, width - 2 * kSide, kCardHeight);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(shape, i == FHot ? QColor(0xF2, 0xF8, 0xFF) : QColor(Qt::white));
    p.save();
    // The clip makes the 5 px stripe follow the rounded corners. It is undone before the outline
    // is drawn, or half of the pen's width would be cut away.
    p.setClipPath(shape);
    p.fillRect(card.left(), card.top(), 5, card.height(), Rgb(FitStateStrong(state)));
    p.restore();
    p.setPen(i == FSel ? QPen(QColor(0x3C, 0x8A, 0xD0), 2) : QPen(CardColors::GridBorder, 1));
    p.drawPath(shape);

    // Edit link, then the button and the count to its left.
    QFont link = UiFont(-13, true);
    link.setUnderline(i == FHotEdit);
    const int editW = TextWidth(link, QStringLiteral("Edit"));
    const int editX = card.right() - 20 - editW;
    p.setFont(link);
    p.setPen(CardColors::HeaderTop);
    p.drawText(QRect(editX, card.top(), editW + 2, card.height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Edit"));
    // The click area reaches 8 px beyond the word on both sides and covers nearly the full height
    // of the card, so the link is easy to hit.
    FEditRects[i] = QRect(QPoint(editX - 8, card.top() + 8), QPoint(card.right() - 12, card.bottom() - 8));

    int countRight = editX - 28;
    // Emptied first, so a row that doesn't offer the button has no clickable area for it.
    FFirstRects[i] = QRect();
    if (FitOffersFirst(row)) {
        const QFont bf = UiFont(-12, true);
        const QString caption = QStringLiteral("Use this rule first");
        const int textW = TextWidth(bf, caption);
        // The pill is the caption plus 14 px on each side and ends 22 px before the Edit link. For
        // a caption of 110 px it starts at editX - 160 and is 138 wide.
        const QRect pill(editX - 50 - textW, card.top() + 19, 50 + textW - 22, 28);
        QPainterPath path;
        path.addRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        const bool hot = i == FHotFirst;
        p.fillPath(path, hot ? CardColors::HeaderTop : QColor(Qt::white));
        p.setPen(QPen(CardColors::HeaderTop, 1));
        p.drawPath(path);
        p.setFont(bf);
        p.setPen(hot ? QColor(Qt::white) : CardColors::HeaderTop);
        p.drawText(pill.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
        FFirstRects[i] = pill;
        countRight = pill.left() - 22;
    }
    const QFont countFont = UiFont(-12);
    const QString count = FitLinesText(row.LinesHere);
    const int countW = TextWidth(countFont, count);
    p.setFont(countFont);
    p.setPen(CardColors::Secondary);
    p.drawText(QRect(countRight - countW, card.top(), countW + 2, card.height()), Qt::AlignLeft | Qt::AlignVCenter, count);

    // First line: the name, "ADVANCED", the state chip.
    const bool advanced = row.Fit.Kind == TRuleKind::rkAdvanced;
    const QFont nameFont = UiFont(-15, true);
    const QFont chipFont = UiFont(-11, true);
    const QFont tagFont = UiFont(-11);
    const QString caption = FitStateCaption(state);
    const int chipW = TextWidth(chipFont, caption) + 18;
    // Width kept for what stands between name and chip: a 12 px gap alone, or that gap, the word
    // "ADVANCED" and 10 px more.
    const int tagW = advanced ? TextWidth(tagFont, QStringLiteral("ADVANCED")) + 12 + 10 : 12;
    const int x0 = card.left() + 22;
    // The name gets the room left over, but never less than 160 px, so it stays readable on a
    // crowded card.
    const int room = std::max(160, countRight - countW - 24 - x0 - tagW - chipW);
    const QString name = FitTextToWidth(FitRowName(row), QFontMetrics(nameFont), room);
    const int nameW = TextWidth(nameFont, name);
    p.setFont(nameFont);
    p.setPen(CardColors::Text);
    p.drawText(QRect(x0, card.top() + 11, nameW + 2, 22), Qt::AlignLeft | Qt::AlignVCenter, name);
    int x = x0 + nameW + 12;
    if (advanced) {
        p.setFont(tagFont);
        p.setPen(CardColors::Secondary);
        p.drawText(QRect(x, card.top() + 15, 80, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ADVANCED"));
        x += TextWidth(tagFont, QStringLiteral("ADVANCED")) + 10;
    }
    PaintChip(p, x, card.top() + 12, 20, 9, caption, chipFont, Rgb(FitStateStrong(state)), Rgb(FitStateLight(state)));

    // Second line: the account.
    QString second = QStringLiteral("→  ") + FitAccountText(row, FTypes);
    if (!row.Fit.Entity.trimmed().isEmpty())
        second += QStringLiteral("   ·   ") + row.Fit.Entity.trimmed();
    const QFont secondFont = UiFont(-13);
    // The account line has no chip beside it, so it may run up to 24 px before the line count.
    const int secondRoom = countRight - countW - 24 - x0;
    p.setFont(secondFont);
    p.setPen(CardColors::Text);
    p.drawText(QRect(x0, card.top() + 38, secondRoom, 20), Qt::AlignLeft | Qt::AlignVCenter,
               FitTextToWidth(second, QFontMetrics(secondFont), secondRoom));
}

// Answers -1 for the side margins, for the gaps between cards and below the last card. y = 140 is
// row 1, 64 px into its card; y = 150 is 74 px in, past the 66 px card, so it is no row. Negative
// y is refused first because integer division would turn -5 into row 0.
int TfRuleFits::RowAt(const QPoint &APos) const
{
    if (APos.x() < kSide || APos.x() > FList->width() - kSide || APos.y() < 0)
        return -1;
    const int i = APos.y() / kRowPitch;
    if (i >= FRows.size() || APos.y() - i * kRowPitch >= kCardHeight)
        return -1;
    return i;
}

void TfRuleFits::ListMouseMove(const QPoint &APos)
{
    const int row = RowAt(APos);
    // value() answers an empty rectangle for an index outside the list, so a missing entry is
    // simply not hit.
    const int hotEdit = row >= 0 && FEditRects.value(row).contains(APos) ? row : -1;
    const int hotFirst = row >= 0 && FFirstRects.value(row).contains(APos) ? row : -1;
    FList->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (hotEdit >= 0)
        FList->setToolTip(QStringLiteral("Open this rule to change it"));
    else if (hotFirst >= 0)
        FList->setToolTip(QStringLiteral("Tavrel uses this rule for lines like this one,\nbefore the rule at the top. "
                                         "You see what changes first."));
    else
        FList->setToolTip(QString());
    SetHot(row, hotEdit, hotFirst);
}

void TfRuleFits::SetHot(int ARow, int AHotEdit, int AHotFirst)
{
    // Move events arrive in a stream; only a real change of the hot parts causes a repaint.
    if (ARow == FHot && AHotEdit == FHotEdit && AHotFirst == FHotFirst)
        return;
    FHot = ARow;
    FHotEdit = AHotEdit;
    FHotFirst = AHotFirst;
    RepaintList();
}

void TfRuleFits::ListPress(const QPoint &APos)
{
    const int row = RowAt(APos);
    if (row < 0)
        return;
    if (FEditRects.value(row).contains(APos)) {
        PickRow(row, TRuleFitAction::rfaEdit);
        return;
    }
    // The row is asked again whether it offers the button, so the painted rectangle alone doesn't
    // decide. A press elsewhere on the card just selects it.
    if (FFirstRects.value(row).contains(APos) && FitOffersFirst(FRows.at(row))) {
        PickRow(row, TRuleFitAction::rfaFirst);
        return;
    }
    SetSelected(row);
}

void TfRuleFits::ListLeave()
{
    FList->setToolTip(QString());
    SetHot(-1, -1, -1);
}

void TfRuleFits::RepaintList() { FList->update(); }

void TfRuleFits::SetSelected(int ARow)
{
    if (ARow < 0 || ARow >= FRows.size() || ARow == FSel)
        return;
    FSel = ARow;
    EnsureVisible(ARow);
    RepaintList();
}

void TfRuleFits::EnsureVisible(int ARow)
{
    // Scrolls to the card's centre with a vertical margin of 76 / 2 + 5 = 43 px. Half a card is 33
    // px, so the whole card and the gap next to it come into view.
    if (FScroll)
        FScroll->ensureVisible(kWidth / 2, ARow * kRowPitch + kCardHeight / 2, 0, kRowPitch / 2 + 5);
}

void TfRuleFits::PickRow(int ARow, TRuleFitAction AAction)
{
    // A row outside the list is ignored and the dialog stays open.
    if (ARow < 0 || ARow >= FRows.size())
        return;
    FPick = ARow;
    FAction = AAction;
    accept();
}

void TfRuleFits::keyPressEvent(QKeyEvent *AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is consumed here even without a selection, so QDialog never uses it to press a
        // default button.
        if (FSel >= 0)
            PickRow(FSel, TRuleFitAction::rfaEdit);
        return;
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Up:
        // At the first or last row the arrow key isn't used up and goes on to QDialog.
        if (FSel > 0) {
            SetSelected(FSel - 1);
            return;
        }
        break;
    case Qt::Key_Down:
        if (FSel >= 0 && FSel + 1 < FRows.size()) {
            SetSelected(FSel + 1);
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(AEvent);
}

int ShowRuleFits(const QString &ADesc, const QList<TRuleFitRow> &ARows, TRuleFitAction &AAction, Currency AAmount)
{
    const QStringList types = ChartAccountTypeList();
    // The pointer turns null if the form is destroyed while the modal loop runs, for example
    // together with its owner. The function then answers -1 and leaves AAction as it was.
    QPointer<TfRuleFits> form = new TfRuleFits(ADesc, ARows, AAmount, types, TopFormFor(nullptr));
    ParentToTopForm(form);
    CenterFormIn(form, OwnerWorkArea(nullptr));
    const int result = ExecCard(form, QStringLiteral("rule_fits"), QStringLiteral("Rules that fit this line"));
    if (!form)
        return -1;
    // The pick counts only when the dialog ended with accept; the form is read before it is
    // deleted.
    const int picked = result == QDialog::Accepted ? form->Picked() : -1;
    AAction = form->Action();
    delete form.data();
    return picked >= 0 && picked < ARows.size() ? picked : -1;
}
