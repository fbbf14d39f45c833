/*
 * Paints the review window's header tiles, footer cards, info box and bank avatar by hand, and
 * turns mouse actions on them into calls on the window. The tile widgets share one cycle:
 * paintEvent lays out the tiles and stores the rectangles of the pills and links it drew, HotAt
 * looks a point up in those rectangles, and the mouse handlers act on the code it returns, so a
 * hit is only as fresh as the last paint. Figures are read from the window's labels, tables,
 * totals and model while painting. The info box instead keeps its own Input, filled by
 * LoadFromStatement, and the header and footer tiles read the bank's printed figures back from it.
 */
#include "uReviewPanels.h"

#include "ui/uFonts.h"

#include "data/uTableFields.h"

#include "uReviewExtensions.h"
#include "uBankLogos.h"
#include "uGridActions.h"
#include "uReviewFigures.h"
#include "uReviewTransactions.h"

#include "platform/uClock.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "review/uReviewInputs.h"
#include "review/uReviewModel.h"
#include "ui/uVectorMarks.h"
#include "review/uStatementTotals.h"
#include "ui/uCardText.h"
#include "ui/uPalette.h"

#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

QFont Font(int px, bool semibold, bool bold = false)
{
    QFont f(UiFontFamily());
    f.setPixelSize(px);
    if (semibold)
        f.setWeight(QFont::DemiBold);
    f.setBold(bold);
    return f;
}

// Everything sits at fixed offsets from the tile's top: the title's baseline at 16, the value in a
// band from 18 to 40, the sub line from 40 down. Value and sub line are shortened to the tile's
// width, the title is not, so a caller with a long title has to fit it first. Pass an empty sub
// when DrawSubLink is to draw that line, as both use the same rectangle.
void PaintTile(QPainter &p, const QRectF &r, const QColor &border, const QString &title, const QString &value,
               const QColor &valueInk, const QString &sub, const QColor &subInk, const QColor &fill = QColor(Qt::white))
{
    p.setPen(border);
    p.setBrush(fill);
    // Half a pixel inward keeps the one pixel border inside the tile and on whole pixels.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.setFont(Font(11, false, true));
    p.setPen(CardColors::Secondary);
    p.drawText(QPointF(r.left() + 14, r.top() + 5 + 11), title);
    p.setFont(Font(17, true));
    p.setPen(valueInk);
    const QRectF vr(r.left() + 14, r.top() + 18, r.width() - 24, 22);
    p.drawText(vr, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(value, Qt::ElideRight, int(vr.width())));
    p.setFont(Font(11, false));
    p.setPen(subInk);
    const QRectF sr(r.left() + 14, r.top() + 40, r.width() - 22, r.height() - 42);
    p.drawText(sr, Qt::AlignLeft | Qt::AlignTop, p.fontMetrics().elidedText(sub, Qt::ElideRight, int(sr.width())));
}

// Returns -1 when there is no label or its text is not a whole number, so that an unknown count
// stays apart from a real 0.
int CountOf(const QLabel *label)
{
    bool ok = false;
    const int n = label ? label->text().trimmed().toInt(&ok) : 0;
    return ok ? n : -1;
}

} // namespace

// The two flags come in the opposite order to Font above: bold first here, semibold first there.
QFont ReviewFont(int px, bool bold, bool semibold) { return Font(px, semibold, bold); }

// The plate, when there is one, goes under the picture with its own border; without a plate the
// outline is drawn after the picture, so the image cannot cover it. An empty logo or placement
// draws nothing.
void DrawBankLogo(QPainter &p, const QImage &logo, const TLogoPlacement &place)
{
    if (logo.isNull() || place.Picture.isEmpty())
        return;
    // The corner grows with the outline's width, for the plate too: 48 wide gives 48 * 20 / 96 =
    // 10, and 38 wide gives 7.9, rounded to 8.
    const qreal radius = std::round(place.Outline.width() * 20.0 / 96.0);
    if (!place.Plate.isEmpty()) {
        p.setPen(CardColors::PanelRule);
        p.setBrush(Qt::white);
        p.drawRoundedRect(place.Plate.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    p.drawImage(place.Picture, logo);
    if (place.Plate.isEmpty() && !place.Outline.isEmpty()) {
        p.setPen(CardColors::PanelRule);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(place.Outline.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
}

// --- tile boxes ---------------------------------------------------------------------------------------

namespace {

// The pill button of the tiles: 24 px high, text width + 22 wide, right edge at right, top at top;
// a hot pill is filled with its colour and has white text.
QRectF DrawTilePill(QPainter &p, qreal right, qreal top, bool hot, const QString &text, const QColor &colour)
{
    p.setFont(Font(12, true));
    // The font has to be set before this, since the width is measured with it.
    // TReviewHeadTiles::paintEvent repeats the sum to know the pill's left edge in advance, so
    // change both together.
    const qreal w = p.fontMetrics().horizontalAdvance(text) + 22;
    const QRectF pill(right - w, top, w, 24);
    p.setPen(colour);
    p.setBrush(hot ? colour : QColor(Qt::white));
    p.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.setPen(hot ? QColor(Qt::white) : colour);
    // The inset of 11 is half of the 22 added to the text's width, which centres the text.
    p.drawText(pill.adjusted(11, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    return pill;
}

// The sub line as a link: its text extent, underlined while hot.
QRectF DrawSubLink(QPainter &p, const QRectF &tile, const QString &text, const QColor &ink, bool hot)
{
    QFont f = Font(11, false);
    f.setUnderline(hot);
    p.setFont(f);
    p.setPen(ink);
    // The same rectangle as the sub line in PaintTile, so that a link stands exactly where plain
    // text would.
    const QRectF sr(tile.left() + 14, tile.top() + 40, tile.width() - 22, tile.height() - 42);
    const QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, int(sr.width()));
    p.drawText(sr, Qt::AlignLeft | Qt::AlignTop, shown);
    // Measured on the shortened text, so the clickable area ends where the visible words end and
    // not at the tile's edge.
    return QRectF(sr.topLeft(), QSizeF(p.fontMetrics().horizontalAdvance(shown), p.fontMetrics().height()));
}

// The bank's printed figures as the info box read them.
TPrinted PrintedOf(const TfReviewTransactions &w)
{
    // Without an info box both figures come back absent, which callers treat differently from a
    // printed zero.
    if (!w.FInfoBox)
        return {};
    const TInfoInput &info = w.FInfoBox->Input;
    return ReadPrintedFigures(info.Summary, info.StartingBalance, info.EndingBalance);
}

// Gives an empty string when the table is missing, closed or empty or has no such field, so a
// toInt on the result yields 0 and a money parse has to supply its own default.
QString TaskText(const TfReviewTransactions &w, const char *name)
{
    TMemTable *task = w.Tables().Completed;
    TField *f = task && task->Active() && !task->IsEmpty() ? task->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString().trimmed() : QString();
}

} // namespace

TTileBox::TTileBox(QWidget *parent) : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and neither the hot pill
    // nor the hints would follow the mouse.
    setMouseTracking(true);
}

// Returns the index of the tile under the point, or -1 in the gaps between tiles.
int TTileBox::TileAt(const QPointF &at) const
{
    const QList<QRectF> tiles = TileRects(width(), height());
    for (int i = 0; i < tiles.size(); ++i)
        if (tiles[i].contains(at))
            return i;
    return -1;
}

// HotAt and HintAt are the subclass's, so this one handler serves both the header tiles and the
// footer cards.
void TTileBox::mouseMoveEvent(QMouseEvent *event)
{
    MousePt = event->position();
    const int hot = HotAt(MousePt);
    setCursor(hot >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const QString hint = HintAt(MousePt, hot);
    if (hint != toolTip()) {
        setToolTip(hint);
        // Changing the tool tip's text does not alter one already on screen, so a visible one is
        // shown again with the new hint.
        if (QToolTip::isVisible())
            QToolTip::showText(event->globalPosition().toPoint(), hint, this);
    }
    // Repaints only when the hot item changes, not on every mouse move.
    if (hot != Hot) {
        Hot = hot;
        update();
    }
}

void TTileBox::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (Hot == -1)
        return;
    Hot = -1;
    update();
}

// --- header tiles -------------------------------------------------------------------------------------

TReviewHeadTiles::TReviewHeadTiles(TfReviewTransactions &window, QWidget *parent)
    : TTileBox(parent), FWindow(window)
{
    setMinimumHeight(62);
    FWatch = new TProgramTimer(this);
    FWatch->SetInterval(300);
    // The figures are polled and no signal is awaited: each tick compares a signature of the
    // fields. showEvent starts the timer and hideEvent stops it, so hidden tiles cost nothing.
    FWatch->OnTimer = [this] { HeadSigTick(); };
}

void TReviewHeadTiles::showEvent(QShowEvent *event)
{
    TTileBox::showEvent(event);
    // What changed while the tiles were hidden shows at once.
    HeadSigTick();
    FWatch->Start();
}

void TReviewHeadTiles::hideEvent(QHideEvent *event)
{
    TTileBox::hideEvent(event);
    FWatch->Stop();
}

// Joins the six fields and the stale year into one string. A missing field leaves an empty part
// between the bars, so a value moving from one field to the next still changes the signature. A
// new figure that the tiles should follow has to be added here.
QString TReviewHeadTiles::Signature() const
{
    QStringList parts;
    for (const char *name : {"TRANSACTIONS_DATED_FROM", "TRANSACTIONS_DATED_TO", "CREDITS", "DEBITS", "CREDITS_TOTAL", "DEBITS_TOTAL"})
        parts << TaskText(FWindow, name);
    parts << QString::number(FWindow.StaleYear());
    return parts.join(QLatin1Char('|'));
}

void TReviewHeadTiles::HeadSigTick()
{
    // Leaves before FHeadSig is touched, so a change made while hidden is still seen as new by the
    // tick in showEvent.
    if (!isVisible())
        return;
    const QString sig = Signature();
    if (sig == FHeadSig)
        return;
    // Stored before the sync, so a tick that came in during it would find nothing new. The sync
    // comes before update because paintEvent reads the window's labels.
    FHeadSig = sig;
    FWindow.SyncHeaderFigures();
    update();
}

// Asks PeriodTile with the same arguments as paintEvent, so the hint agrees with the colour on
// screen.
bool TReviewHeadTiles::Stale() const
{
    return PeriodTile(FWindow.L_From->text(), FWindow.L_To->text(), TClock::Today(), FWindow.StaleYear()).Stale;
}

// The codes are 1 and 2 for the "Correct" pills of the two money tiles, 3 and 4 for their count
// links, and -1 for none. paintEvent, HintAt and the mouse handlers rely on the same numbers. A
// link that was not drawn has an empty rectangle, which contains no point.
int TReviewHeadTiles::HotAt(const QPointF &at) const
{
    for (int i = 0; i < 2; ++i) {
        if (FHeadCount[i].contains(at))
            return i + 3;
        if (FHeadEdit[i].contains(at))
            return i + 1;
    }
    return -1;
}

QString TReviewHeadTiles::HintAt(const QPointF &at, int hot) const
{
    return HeadTileHint(hot, TileAt(at), Stale());
}

void TReviewHeadTiles::paintEvent(QPaintEvent *)
{
    // Cleared first because a count link may be left out this time; its old rectangle would
    // otherwise go on taking clicks.
    for (int i = 0; i < 2; ++i)
        FHeadEdit[i] = FHeadCount[i] = QRectF();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().window());
    const QList<QRectF> tiles = TileRects(width(), height());
    const TPeriodTile period = PeriodTile(FWindow.L_From->text(), FWindow.L_To->text(), TClock::Today(), FWindow.StaleYear());
    const bool stale = period.Stale;
    PaintTile(p, tiles[0], stale ? CardColors::Danger : CardColors::TileBorder, QStringLiteral("STATEMENT PERIOD"), period.Value,
              period.NoDates ? CardColors::Secondary : (stale ? CardColors::Danger : CardColors::Text), period.Sub, stale ? CardColors::Danger : CardColors::Secondary);
    if (stale)
        p.fillRect(QRectF(tiles[0].left() + 1, tiles[0].top() + 8, 3, tiles[0].height() - 16), CardColors::Danger);

    // On a card statement one money tile shows the charges and the other the payments and credits.
    const bool card = FWindow.Model().IsCard();
    const TPrinted printed = PrintedOf(FWindow);
    const Currency listDep = ParseMoneyText(FWindow.L_Total_Credits->text()), listDeb = ParseMoneyText(FWindow.L_Total_Debits->text());
    // A figure the bank did not print goes in as zero here, while the next line separately passes
    // whether at least one of them was printed.
    const bool swapped = CardTotalsSwapped(card, listDeb, listDep, printed.Deb.value_or(Currency()), printed.Dep.value_or(Currency()));
    // A blank VERSION reads as 0 and so counts as not above 1.
    const int order = CardTotalsOrder(card, TaskText(FWindow, "VERSION").toInt() > 1, printed.Dep || printed.Deb, swapped);
    const TMoneyTileKinds kinds = MoneyTileKinds(order);
    // The order changes only the Kind, and with it the title and the wording of the count. The
    // first money tile keeps reading the credits labels and the second the debits labels, which is
    // what the click handlers assume.
    const struct
    {
        const QLabel *Total;
        const QLabel *Count;
        TTileKind Kind;
    } money[] = {{FWindow.L_TotalCredits, FWindow.L_Credits, kinds.Tile1}, {FWindow.L_TotalDebits, FWindow.L_Debits, kinds.Tile2}};
    for (int i = 0; i < 2; ++i) {
        const QRectF r = tiles[i + 1];
        const QString correct = QStringLiteral("Correct");
        // Needed before the pill is drawn, because the title must be fitted beside it. With the
        // tile from 100 to 300 and a text 40 wide, the pill starts at 300 - 8 - 62 = 230, leaving
        // the title 230 - 8 - 114 = 108.
        const qreal pillLeft = r.right() - 8 - (QFontMetricsF(Font(12, true)).horizontalAdvance(correct) + 22);
        QString title = TileTitle(money[i].Kind);
        if (money[i].Kind == TTileKind::Payments) {
            // The same font as PaintTile uses for titles; another one would make the fitted title
            // too long or too short.
            const QFontMetrics titleMetrics(Font(11, false, true));
            title = FitPaymentsTitle(int(pillLeft - 8 - (r.left() + 14)),
                                     [&](const QString &t) { return titleMetrics.horizontalAdvance(t); });
        }
        // The amount is shown without its sign. The sub line is left empty since the count link
        // below takes its place.
        PaintTile(p, r, CardColors::TileBorder, title, FormatDollars(ParseMoneyText(money[i].Total->text()).Abs()), CardColors::Text, QString(), CardColors::Brand);
        FHeadEdit[i] = DrawTilePill(p, r.right() - 8, r.top() + 6, Hot == i + 1, correct, CardColors::Brand);
        const QString count = TileCountText(CountOf(money[i].Count), money[i].Kind);
        if (!count.isEmpty())
            FHeadCount[i] = DrawSubLink(p, r, count, CardColors::Brand, Hot == i + 3);
    }
}

void TReviewHeadTiles::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Looked up at the point of release, so pressing on a pill and letting go elsewhere does
    // nothing. True in CorrectPrintedTotal means the first money tile.
    const int hot = HotAt(event->position());
    if (hot == 1 || hot == 2)
        FWindow.CorrectPrintedTotal(hot == 1);
    else if (hot == 3 || hot == 4)
        FWindow.Totals().TransactionCountCheck();
    else
        return;
    FWindow.RepaintTiles();
}

void TReviewHeadTiles::mouseDoubleClickEvent(QMouseEvent *event)
{
    MousePt = event->position();
    // The release handler already answers clicks on pills and links, so a double click there must
    // not open the correction once more.
    if (HotAt(MousePt) >= 0)
        return;
    const int tile = TileAt(MousePt);
    // Tile 0 is the statement period and has no total to correct.
    if (tile != 1 && tile != 2)
        return;
    FWindow.CorrectPrintedTotal(tile == 1);
    FWindow.RepaintTiles();
}

// --- footer cards -------------------------------------------------------------------------------------

namespace {

// Gathers everything the footer depends on in one plain struct, built anew for each paint and each
// hint, so no copy has to be kept up to date.
TFootInput FootInputOf(TfReviewTransactions &w)
{
    const TStatementTotals &totals = w.Totals();
    TFootInput in;
    in.Csv = TaskCameAsCsvFile(w.Tables().Completed);
    in.Version = TaskText(w, "VERSION").toInt();
    in.ListDep = totals.ListCredits;
    in.ListDeb = totals.ListDebits;
    in.ListTotal = totals.ListTotal;
    in.RemovedDep = w.Model().RemovedIn;
    in.RemovedDeb = w.Model().RemovedOut;
    in.Lines = totals.ListCount;
    const TReviewRows &rows = w.Model().Rows;
    // Ticks are counted only when the model's rows, the tick list and the totals' line count all
    // agree. While they differ, for example 120 rows against 118 counted lines, Ticked keeps its
    // default.
    if (rows.Count() == in.Lines && rows.Ticks.size() == size_t(rows.Count()))
        in.Ticked = int(std::count(rows.Ticks.begin(), rows.Ticks.end(), char(1)));
    // Text that does not parse as money, including an empty field, counts as zero.
    in.StmtDep = Currency::TryParse(TaskText(w, "CREDITS_TOTAL")).value_or(Currency());
    in.StmtDeb = Currency::TryParse(TaskText(w, "DEBITS_TOTAL")).value_or(Currency());
    in.RedDep = !totals.CreditsAgree;
    in.RedDeb = !totals.DebitsAgree;
    in.StmtPrinted = totals.Printed;
    in.Card = w.Model().IsCard();
    in.InvestCash = w.Model().Invest.On && w.Model().Invest.Cash;
    if (w.FInfoBox) {
        const TPrinted printed = PrintedOf(w);
        // The flags keep "not printed" apart from a printed 0.00, since both arrive as zero in
        // BankDep and BankDeb.
        in.HasBankDep = printed.Dep.has_value();
        in.HasBankDeb = printed.Deb.has_value();
        in.BankDep = printed.Dep.value_or(Currency());
        in.BankDeb = printed.Deb.value_or(Currency());
        // Only the netting and the verdict are taken from this face, so no text measuring function
        // is passed. The face the box itself shows is built separately in its paintEvent.
        const TInfoBoxFace face = BuildInfoFace(w.FInfoBox->Input, {}, 200);
        in.Netted = face.Netting.Netted;
        in.Verdict = face.Verdict.Kind;
    }
    FillFootAccounts(in, w.Model());
    return in;
}

} // namespace

TReviewFootCards::TReviewFootCards(TfReviewTransactions &window, QWidget *parent)
    : TTileBox(parent), FWindow(window)
{
    setMinimumHeight(62);
    // Adds one menu entry that takes over the list's totals. The choice is captured by value
    // because the entry is triggered long after the constructor has returned.
    const auto bypass = [this](QMenu *menu, const QString &text, TListTotals which) {
        QObject::connect(menu->addAction(text), &QAction::triggered, this, [this, which] {
            FWindow.UseListTotals(which);
        });
    };
    PopupCredits = new QMenu(this);
    bypass(PopupCredits, QStringLiteral("Bypass \"Credits\" validation"), TListTotals::Credits);
    bypass(PopupCredits, QStringLiteral("Bypass both \"Credits\" and \"Debits\" validation"), TListTotals::Both);
    PopupDebits = new QMenu(this);
    bypass(PopupDebits, QStringLiteral("Bypass \"Debits\" validation"), TListTotals::Debits);
    bypass(PopupDebits, QStringLiteral("Bypass both \"Credits\" and \"Debits\" validation"), TListTotals::Both);
}

// 0 to 2 are the "Use" pills in card order, 3 is the count link on the third card, -1 is nothing.
// mouseReleaseEvent switches on these numbers and paintEvent compares Hot with them.
int TReviewFootCards::HotAt(const QPointF &at) const
{
    for (int i = 0; i < 3; ++i)
        if (FFootUse[i].contains(at))
            return i;
    return FFootCount.contains(at) ? 3 : -1;
}

QString TReviewFootCards::HintAt(const QPointF &at, int hot) const
{
    const TFootInput foot = FootInputOf(FWindow);
    TFootHintInput in;
    in.Hot = hot;
    in.CardAt = TileAt(at);
    in.ListDep = foot.ListDep;
    in.ListDeb = foot.ListDeb;
    // A verdict of kind 3 suppresses the netting note even when the figures were netted.
    in.NettedNote = foot.Netted && foot.Verdict != 3;
    if (in.NettedNote && FWindow.FInfoBox) {
        // The footer's input carries only the netted flag, so the face is built again to get the
        // details for the text.
        const TInfoBoxFace face = BuildInfoFace(FWindow.FInfoBox->Input, {}, 200);
        in.NettingText = NettingText(face.Netting, PrintedOf(FWindow));
    }
    in.Investment = foot.InvestCash || foot.Verdict == 4;
    in.CashMatches = foot.InvestCash;
    // Needs both the switch and a reason; without a reason the hint does not mention it.
    in.GapLines = FWindow.Model().GapLines.Off && !FWindow.Model().GapLines.Why.isEmpty();
    return FootCardHint(in);
}

QList<TFootCard> TReviewFootCards::Cards() const
{
    const QFontMetrics subMetrics(Font(11, false));
    // The same width PaintTile gives its sub line: a tile 300 wide leaves 278. FootCards can thus
    // choose a wording that fits before the text has to be cut. The first tile's width stands for
    // all three.
    const qreal subWidth = TileRects(width(), height())[0].width() - 22;
    QList<TFootCard> cards = FootCards(FootInputOf(FWindow), [&](const QString &t) { return subMetrics.horizontalAdvance(t) <= subWidth; });
    // Until the list totals are ready the cards show a placeholder in place of figures, and
    // dropping the pill means no "Use" rectangle is stored for a left click to hit.
    if (!FWindow.FListTotalsShown)
        for (int i = 0; i < 3; ++i) {
            cards[i].Value = QStringLiteral("...");
            cards[i].Sub = QStringLiteral("Adding up the transactions");
            cards[i].UsePill = false;
        }
    return cards;
}

void TReviewFootCards::paintEvent(QPaintEvent *)
{
    // A card whose pill is not drawn this time must not keep the rectangle of an earlier paint.
    for (QRectF &r : FFootUse)
        r = QRectF();
    FFootCount = QRectF();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().window());
    const QList<QRectF> tiles = TileRects(width(), height());
    QList<TFootCard> cards = Cards();
    for (int i = 0; i < 3; ++i) {
        TFootCard &c = cards[i];
        const QRectF r = tiles[i];
        // The third card's sub line is the count link, but only once the totals are shown; before
        // that it is the plain "Adding up" text and FFootCount stays empty.
        const bool link = i == 2 && FWindow.FListTotalsShown;
        PaintTile(p, r, c.Border, c.Title, c.Value, c.ValueInk, link ? QString() : c.Sub, c.SubInk, c.Fill);
        if (link)
            FFootCount = DrawSubLink(p, r, c.Sub, c.SubInk, Hot == 3);
        if (i < 2 && c.Bar.isValid())
            p.fillRect(QRectF(r.left() + 1, r.top() + 8, 3, r.height() - 16), c.Bar);
        // The rectangle is stored under the card's own index, which is the code HotAt returns for
        // it.
        if (c.UsePill)
            FFootUse[i] = DrawTilePill(p, r.right() - 8, r.top() + 6, Hot == i,
                                       i < 2 ? QStringLiteral("Use list total") : QStringLiteral("Use both"), CardColors::Danger);
    }
}

void TReviewFootCards::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    if (event->button() == Qt::RightButton) {
        // The menus open anywhere on the first two cards, on the pill as well. The third card has
        // none, as each menu already offers the entry for both sides.
        const int card = TileAt(at);
        if (card == 0 || card == 1)
            (card == 0 ? PopupCredits : PopupDebits)->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    switch (HotAt(at)) {
    case 0: FWindow.UseListTotals(TListTotals::Credits); break;
    case 1: FWindow.UseListTotals(TListTotals::Debits); break;
    case 2: FWindow.UseListTotals(TListTotals::Both); break;
    case 3: FWindow.Totals().TransactionCountCheck(); break;
    default: return;
    }
    FWindow.RepaintTiles();
}

void TReviewFootCards::mouseDoubleClickEvent(QMouseEvent *event)
{
    MousePt = event->position();
    if (HotAt(MousePt) >= 0)
        return;
    const int card = TileAt(MousePt);
    // Copies the list total of the first or second card; the third has no single total to copy.
    if (card == 0 || card == 1)
        FWindow.Totals().CopyListTotal(card == 0);
}

// --- info box -----------------------------------------------------------------------------------------

namespace {

constexpr int kInfoCaption = 31;   // the caption bar; the card starts below it

// No table, no field, a null value or text that is not money all give no value, so an unknown
// balance is never shown as 0.00.
std::optional<Currency> OptionalMoney(TMemTable *t, const char *field)
{
    TField *f = t ? t->FindField(QLatin1String(field)) : nullptr;
    if (!f || f->IsNull())
        return std::nullopt;
    return Currency::TryParse(f->AsString());
}

// Unlike TaskText this does not check that the table is open and has a row; LoadFromStatement does
// so once before its calls.
QString Text(TMemTable *t, const char *field)
{
    TField *f = t ? t->FindField(QLatin1String(field)) : nullptr;
    return f ? f->AsString().trimmed() : QString();
}

// Draws with the font already set on the painter, the one the caller measured with. The inset of
// 13 is half of the 26 callers add to the text's width.
void DrawPill(QPainter &p, const QRectF &r, const QColor &fill, const QColor &ink, const QString &text)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, 12, 12);
    p.setPen(ink);
    p.drawText(r.adjusted(13, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
}

} // namespace

TReviewInfoBox::TReviewInfoBox(TfReviewTransactions &window, QWidget *parent)
    : QWidget(parent), FWindow(window)
{
    // Starts at the caption's height; resizeEvent and SetCollapsed later put in the height that
    // suits the width.
    setFixedHeight(kInfoCaption);
}

// The constants cancel out when the box is open: for an InfoBoxHeight of 200 it is 31 + 200 - 33 +
// 2 = 200. The last 2 are the strip paintEvent leaves free below the card, so changing
// kInfoCaption also means revisiting the 33.
int TReviewInfoBox::PanelHeight(int width) const
{
    return Collapsed ? kInfoCaption : kInfoCaption + InfoBoxHeight(width) - 33 + 2;
}

void TReviewInfoBox::SetCollapsed(bool collapsed)
{
    // Set before PanelHeight is asked, since that reads it.
    Collapsed = collapsed;
    FWindow.Panel_V2Collapsed = collapsed;
    setFixedHeight(PanelHeight(width()));
    if (!collapsed)
        FWindow.BuildInfoVerdict();
    // Settles the layouts of all ancestors now and not at the next event loop pass, so the grid
    // already has its new size when it is refreshed below.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (w->layout())
            w->layout()->activate();
    update();
    // Collapsed, the grid has the room back: it keeps its line and scroll place and repaints
    // (RefreshGridKeepPlace never raises).
    if (collapsed)
        RefreshGridKeepPlace(FWindow.Grid_Quickbooks, FWindow.Tables().Lines);
}

void TReviewInfoBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The height depends on the width, because the tiles wrap to more rows in a narrow box.
    // Setting it causes another resize event; the comparison ends that chain once the height fits.
    if (height() != PanelHeight(width()))
        setFixedHeight(PanelHeight(width()));
}

// Starts from an empty input, so with no open row the box is cleared and keeps nothing of the
// previous statement.
void TReviewInfoBox::LoadFromStatement(TMemTable *completed, const QString &caption)
{
    Caption = caption;
    TInfoInput in;
    const bool row = completed && completed->Active() && !completed->IsEmpty();
    if (row) {
        in.Bank = Text(completed, "BANK");
        in.AccountType = Text(completed, "ACCOUNT_TYPE");
        in.AccountNumber = Text(completed, "ACCOUNT_NUMBER");
        in.AccountHolder = Text(completed, "ACCOUNT_HOLDER");
        in.AccountAddress = Text(completed, "ACCOUNT_ADDRESS");
        in.StatementFrom = Text(completed, "STATEMENT_FROM");
        in.StatementTo = Text(completed, "STATEMENT_TO");
        in.Validation = Text(completed, "VALIDATION");
        in.Summary = Text(completed, "VALIDATION_SUMMARY");
        in.StartingBalance = OptionalMoney(completed, "STARTING_BALANCE");
        in.EndingBalance = OptionalMoney(completed, "ENDING_BALANCE");
        in.Version = Text(completed, "VERSION").toInt();
        in.Pages = Text(completed, "PDF_PAGES");
        const QString size = Text(completed, "PDF_SIZE");
        // The unit is added only to a known size: "2.4" becomes "2.4 MB", and an empty field stays
        // empty.
        in.Size = size.isEmpty() ? QString() : size + QStringLiteral(" MB");
        in.Checks = Text(completed, "CHECKS");
        in.ProcessingTime = Text(completed, "PROCESSING_TIME");
    }
    // Replaces the whole input. Fields not filled above, such as OneBill, fall back to their
    // defaults, so they have to be set after this call.
    Input = in;
    update();
}

void TReviewInfoBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Only the left half of the caption bar folds the box, the half in which the arrow and caption
    // are drawn.
    if (event->button() == Qt::LeftButton && event->position().y() <= kInfoCaption && event->position().x() < width() / 2.0)
        SetCollapsed(!Collapsed);
}

namespace {

// The bank's logo when the window holds the one of this bank, else the bank picture, else its
// initials; where the title's text starts.
qreal PaintInfoBankMark(QPainter &p, const TfReviewTransactions &window, const QString &bank, int W, qreal dpr)
{
    // The window may still hold the logo of another bank, so the names are compared, ignoring
    // case, before it is used.
    const bool logoHere = !window.FInfoLogo.isNull() && window.FInfoLogoBank.compare(bank, Qt::CaseInsensitive) == 0;
    if (logoHere) {
        // A wide logo may take a sixth of the card, within limits: W = 600 allows 100, W = 1200
        // would give 200 and is held at 150, W = 240 would give 40 and is raised to 44.
        const TLogoPlacement place = PlaceBankLogo(window.FInfoLogo.size(), 10, 12, 44, qBound(44, W / 6, 150), false);
        DrawBankLogo(p, window.FInfoLogo, place);
        return place.WidthUsed + 20;
    }
    if (const QPixmap art = ReviewPicture(QStringLiteral("TVBANK48"), 44, dpr); !art.isNull()) {
        p.drawPixmap(QPointF(10, 12), art);
        // 10 to the left of the picture, 44 for the picture and 10 before the title; the initials
        // below return the same, so the title does not shift.
        return 64;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(CardColors::Brand);
    p.drawEllipse(QRectF(12, 14, 40, 40));
    p.setPen(Qt::white);
    p.setFont(Font(15, true));
    p.drawText(QRectF(12, 14, 40, 40), Qt::AlignCenter, InfoBankInitials(bank));
    return 64;
}

// The verdict's pill at the right, the period's beside it; where the pills start.
qreal PaintInfoPills(QPainter &p, const TInfoBoxFace &face, int W)
{
    // Lays the pills out from the right and returns the left edge of the last one, where the title
    // has to stop. With W = 800, a verdict text of 74 gives a pill 100 wide starting at 688; a
    // period text of 94 then starts its pill at 688 - 8 - 120 = 560.
    p.setFont(Font(12, true));
    const QColor fills[] = {QColor(0xE6, 0xF4, 0xE3), QColor(0xFB, 0xE4, 0xE4), QColor(0xEE, 0xEE, 0xEE), CardColors::CautionFill,
                            CardColors::CautionFill};
    const QColor inks[] = {CardColors::Success, CardColors::Danger, CardColors::Secondary, CardColors::Caution, CardColors::Caution};
    // The kind indexes both colour arrays, so it is held within 0 to 4: a 7 would use the last
    // colours. A new kind needs an entry in each array and a higher limit.
    const int v = qBound(0, face.Verdict.Kind, 4);
    const qreal vw = p.fontMetrics().horizontalAdvance(face.Verdict.Text) + 26;
    const QRectF pill(W - 12 - vw, 12 + 9, vw, 24);
    DrawPill(p, pill, fills[v], inks[v], face.Verdict.Text);
    if (face.Period.isEmpty())
        return pill.left();
    const qreal pw = p.fontMetrics().horizontalAdvance(face.Period) + 26;
    const QRectF period(pill.left() - 8 - pw, pill.top(), pw, 24);
    DrawPill(p, period, QColor(0xE6, 0xEE, 0xF7), CardColors::Brand, face.Period);
    return period.left();
}

void PaintInfoTitle(QPainter &p, const TInfoBoxFace &face, qreal textLeft, qreal pillsLeft)
{
    p.setFont(Font(17, true));
    p.setPen(CardColors::Text);
    // Leaves 20 free before the pills: with the title at 64 and the pills at 560 it gets 476. Both
    // lines are cut to this width.
    const qreal textWidth = pillsLeft - 20 - textLeft;
    p.drawText(QRectF(textLeft, 12, textWidth, 24), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(face.Title, Qt::ElideRight, int(textWidth)));
    p.setFont(Font(13, false));
    p.setPen(CardColors::Secondary);
    p.drawText(QRectF(textLeft, 12 + 25, textWidth, 19), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(face.Subtitle, Qt::ElideRight, int(textWidth)));
}

// Only the detail line is shortened; caption and value are drawn from a point and would run on
// past the tile. The detail font comes from the caller, which measured the texts with it.
void PaintInfoTile(QPainter &p, const TInfoTile &t, const QRectF &r, const QFont &detailFont, const QFontMetrics &detailMetrics)
{
    p.setPen(QColor(0xDE, 0xE2, 0xE6));
    p.setBrush(QColor(0xF6, 0xF8, 0xFA));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.setFont(Font(11, true));
    p.setPen(CardColors::Secondary);
    p.drawText(QPointF(r.left() + 12, r.top() + 7 + 11), t.Caption.toUpper());
    p.setFont(Font(17, true));
    p.setPen(CardColors::Text);
    p.drawText(QPointF(r.left() + 12, r.top() + 21 + 17), t.Value);
    p.setFont(detailFont);
    p.setPen(t.DetailInk.isValid() ? t.DetailInk : CardColors::Secondary);
    const QRectF d(r.left() + 12, r.top() + 43, r.width() - 20, 15);
    p.drawText(d, Qt::AlignLeft | Qt::AlignVCenter, detailMetrics.elidedText(t.Detail, Qt::ElideRight, int(d.width())));
}

// The file's facts under the tiles. A file of several accounts first says what its printed totals
// cover: amber, or for one bill in the colour of the service's check.
void PaintInfoFooter(QPainter &p, const TInfoBoxFace &face, const TInfoInput &input, int W)
{
    // The footer follows the tiles: at 66 + 72 = 138 when all four stand in one row, at 66 + 140 =
    // 206 when they wrap.
    const qreal footerY = 66 + (InfoBoxTileColumns(W) == 4 ? 72 : 140);
    p.setFont(Font(12, false));
    qreal footerLeft = 12;
    const QString &note = face.Verdict.Note;
    QString facts = face.Footer;
    if (!note.isEmpty()) {
        const bool passed = input.Validation.trimmed().compare(QLatin1String("Passed"), Qt::CaseInsensitive) == 0;
        p.setPen(input.OneBill ? (passed ? CardColors::Success : CardColors::Danger) : CardColors::Caution);
        const QString shown = p.fontMetrics().elidedText(note, Qt::ElideRight, W - 24);
        p.drawText(QRectF(footerLeft, footerY, W - 24, 20), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // The facts continue right after the note as shown, in their own colour, and get the
        // separator dot only when a note precedes them.
        footerLeft += p.fontMetrics().horizontalAdvance(shown);
        if (!facts.isEmpty())
            facts = QStringLiteral("   ·   ") + facts;
    }
    p.setPen(CardColors::Secondary);
    const int factsWidth = int(W - 12 - footerLeft);
    // With 40 pixels or less left the facts are dropped, as hardly a word would fit. For W = 600
    // and a note 560 wide, 600 - 12 - 572 = 16 remain. The tool tip still carries the full text.
    if (factsWidth > 40)
        p.drawText(QRectF(footerLeft, footerY, factsWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(facts, Qt::ElideRight, factsWidth));
}

} // namespace

void TReviewInfoBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().window());
    p.setFont(Font(12, false, true));
    p.setPen(CardColors::Brand);
    p.drawText(QRectF(12, 0, width() / 2.0, kInfoCaption), Qt::AlignVCenter | Qt::AlignLeft,
               (Collapsed ? QStringLiteral("\u25B8  ") : QStringLiteral("\u25BE  ")) + Caption);
    if (Collapsed)
        return;
    // From here on coordinates count from the card's corner, below the caption, with 2 pixels free
    // on either side. That is why the helpers take W and not the widget's width.
    p.translate(2, kInfoCaption);
    const int W = width() - 4;
    const QRectF card(0, 0, W, height() - kInfoCaption - 2);
    p.setPen(CardColors::TileBorder);
    p.setBrush(Qt::white);
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    const int tileW = int(InfoTileRect(0, W).width());
    const QFont detailFont = Font(11, false);
    const QFontMetrics detailMetrics(detailFont);
    // Built on every open paint, since the wording depends on the tile's width. The measuring
    // function uses the same font that PaintInfoTile draws the details with.
    Face = BuildInfoFace(Input, [&](const QString &t, int w) { return detailMetrics.horizontalAdvance(t) <= w; }, tileW);

    // The order matters: the mark tells where the title may start and the pills where it must end,
    // so the title is painted last of the three.
    const qreal textLeft = PaintInfoBankMark(p, FWindow, Input.Bank, W, devicePixelRatioF());
    const qreal pillsLeft = PaintInfoPills(p, Face, W);
    PaintInfoTitle(p, Face, textLeft, pillsLeft);
    for (int i = 0; i < 4; ++i)
        PaintInfoTile(p, Face.Tiles[i], InfoTileRect(i, W), detailFont, detailMetrics);
    PaintInfoFooter(p, Face, Input, W);
    const QString &note = Face.Verdict.Note;
    setToolTip(note.isEmpty() ? Face.Footer : note + QLatin1Char('\n') + Face.Footer);
}

// --- bank avatar --------------------------------------------------------------------------------------

TReviewBankAvatar::TReviewBankAvatar(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(38, 38);
}

void TReviewBankAvatar::SetLogos(const QImage &headLogo, const QImage &infoLogo)
{
    FHeadLogo = headLogo;
    FInfoLogo = infoLogo;
    update();
}

void TReviewBankAvatar::KeepLogo()
{
}

void TReviewBankAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The account caption's logo wins over the statement bank's. With neither, the drawn bank mark
    // below stands in, which is also what shows after LoadLogo has cleared a logo for a new name.
    const QImage &logo = FHeadLogo.isNull() ? FInfoLogo : FHeadLogo;
    if (!logo.isNull()) {
        DrawBankLogo(p, logo, PlaceBankLogo(logo.size(), 0, 0, qMin(width(), height()), width(), true));
        return;
    }
    DrawIconMark(p, qMin(width(), height()), TMarkIcon::miBank, CardColors::DesktopTaupe);
}

// Draws the picture at the screen's real resolution: size 44 at a ratio of 2 makes a pixmap of 88
// by 88 pixels, while the drawing below still counts in 0 to 44. Any name other than TVILINK gives
// the bank.
QPixmap ReviewPicture(const QString &name, int size, qreal devicePixelRatio)
{
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    // Has to be set before the painter is opened, so that it scales the coordinates.
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined until filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    if (name == QLatin1String("TVILINK")) {
        // Two rounded links of a chain, crossed at 45 degrees.
        p.translate(s / 2, s / 2);
        p.rotate(-45);
        p.setPen(QPen(CardColors::Brand, s / 9, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // In parts of the size, the first link runs from -0.42 to 0.08 and the second, moved by
        // 0.34, from -0.08 to 0.42. They overlap by 0.16 around the centre, so the pair stays
        // centred when turned.
        const QRectF link(-s * 0.42, -s * 0.16, s * 0.5, s * 0.32);
        p.drawRoundedRect(link, s * 0.16, s * 0.16);
        p.drawRoundedRect(link.translated(s * 0.34, 0), s * 0.16, s * 0.16);
        return pm;
    }
    // TVBANK48: a pediment, three columns and a base.
    p.setPen(Qt::NoPen);
    p.setBrush(CardColors::DesktopTaupe);
    QPolygonF roof;
    roof << QPointF(s * 0.5, s * 0.08) << QPointF(s * 0.92, s * 0.32) << QPointF(s * 0.08, s * 0.32);
    p.drawPolygon(roof);
    // The columns start at 0.18, 0.44 and 0.70 and are 0.12 wide, so the last ends at 0.82 and the
    // margins left and right are equal.
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(s * (0.18 + i * 0.26), s * 0.38, s * 0.12, s * 0.38));
    p.drawRect(QRectF(s * 0.08, s * 0.80, s * 0.84, s * 0.1));
    return pm;
}
