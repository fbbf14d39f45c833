/*
 * Builds, paints and frees the single floating card. A refresh enters through SyncCloserLookCard,
 * which passes the items and the card's visibility to SyncCloserLook and hands the resulting
 * action to ApplyCloserCard. The card copies the items when it is built and lays itself out for
 * them, so a changed list needs a new card, while the minutes alone can be read again in place.
 * Its own timer moves the bar between refreshes. DrawSpinner is independent of the card and keeps
 * no state.
 */
#include "uCloserLookCard.h"

#include "platform/uMainThread.h"
#include "ui/uCardPictures.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uWorkCardPlace.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>

#include <algorithm>

namespace {

constexpr int kWidth = 456;
constexpr int kRowHeight = 22;
constexpr int kMaxRows = 5;

// Becomes null by itself when the card is deleted, also when its owner deletes it as a child, so
// the deletes below need no reset.
QPointer<TCloserLookCard> g_card;

int BaseHeight(int items, int totalReading)
{
    // The fixed parts of CardHeight: 124 above the rows and 46 below them make 170, and the line
    // about the other statements adds 22.
    return items < totalReading ? 192 : 170;
}

QRegion RoundedRegion(const QSize &size, int corner)
{
    QPainterPath path;
    // The corner is a diameter, as the path wants radii: 25 gives 12.5.
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), corner / 2.0, corner / 2.0);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

int TCloserLookCard::CardHeight(int rowsShown, int items, int totalReading)
{
    // Must match the vertical steps in paintEvent. Five rows of seven items with nine being read:
    // 110 + 124, 20 for "and 2 more", 22 for the other statements and 46 at the bottom give 322.
    int height = rowsShown * kRowHeight + 124;
    if (rowsShown < items)
        height += 20;
    if (items < totalReading)
        height += 22;
    return std::max(176, height + 46);
}

int TCloserLookCard::RowsThatFit(int wanted, int items, int totalReading, int ownerClientHeight)
{
    const int base = BaseHeight(items, totalReading);
    const int needed = base + wanted * kRowHeight + (wanted < items ? 20 : 0);
    if (ownerClientHeight - 16 >= needed)
        return wanted;
    // Fewer rows than wanted means the "and N more" line appears, so its 20 is taken off too. Five
    // items, all that are being read, in a height of 270 leave 64, which is two rows. At least one
    // row is kept even where it does not fit.
    const int fit = (ownerClientHeight - 16 - base - 20) / kRowHeight;
    return std::clamp(fit, 1, std::max(1, wanted));
}

QString TCloserLookCard::ShortenLine(const QString &line, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(line) <= width)
        return line;
    const QString ellipsis = QStringLiteral("\u2026");
    QString text = line;
    while (!text.isEmpty() && metrics.horizontalAdvance(text + ellipsis) > width)
        text.chop(1);
    // Keeps a cut that falls just after a separator from ending in a dangling middle dot before
    // the ellipsis.
    while (!text.isEmpty() && (text.endsWith(QLatin1Char(' ')) || text.endsWith(QChar(0x00B7))))
        text.chop(1);
    return text + ellipsis;
}

// Reads the items from the closer-look state, so the sync must have run first. The owner is the Qt
// parent and deletes the card with itself.
TCloserLookCard::TCloserLookCard(QWidget *owner, int totalReading)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , FOwner(owner)
    , FItems(CloserItems())
    , FTotal(totalReading)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    setWindowTitle(CloserTitleText(int(FItems.size())));

    const int items = int(FItems.size());
    FRows = std::min(items, kMaxRows);
    if (owner && owner->isVisible())
        FRows = RowsThatFit(FRows, items, FTotal, owner->height());
    setFixedSize(kWidth, CardHeight(FRows, items, FTotal));
    // FMinUIDs, FMinTexts and the first FRows items share one index, which painting relies on.
    for (int i = 0; i < FRows; ++i)
        FMinUIDs << FItems[i].UID;
    RefreshMinutes();

    FGotIt = new TCardButton(this);
    FGotIt->setText(QStringLiteral("Got it"));
    FGotIt->SetColors(CardColors::Brand, Qt::white);
    FGotIt->setFocusPolicy(Qt::NoFocus);
    FGotIt->setGeometry(356, height() - 48, 84, 32);
    FGotIt->setAccessibleName(QStringLiteral("Got it"));
    connect(FGotIt, &QAbstractButton::clicked, this, [this] {
        // The dismissal is what keeps the card away: hiding alone would make the next sync see an
        // invisible card with undismissed items and rebuild it.
        DismissCloserLook();
        hide();
        SyncCardHalo(FHalo, this, true);
    });

    // Centred over the owner (over the work area when it does not show), inside the work area.
    const QRect target = owner && owner->isVisible() ? owner->frameGeometry()
                                                     : QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint topLeft = ClampToWorkArea(CentreCard(target, size()), size(), WorkAreaNear(target));
    move(topLeft);
    FollowWithCardHalo(FHalo, this);

    FTick = new TProgramTimer(this);
    FTick->SetInterval(40);
    FTick->OnTimer = [this] { Tick(); };
    FTick->Start();
}

TCloserLookCard::~TCloserLookCard()
{
    DestroyCardHalo(FHalo);
}

QStringList TCloserLookCard::MinutesTexts() const
{
    return FMinTexts;
}

void TCloserLookCard::RefreshMinutes()
{
    FMinTexts.clear();
    for (const QString &uid : FMinUIDs)
        FMinTexts << CloserMinutesText(CloserMinutes(uid));
    update();
}

QRect TCloserLookCard::BarRect() const
{
    return QRect(100, height() - 34, 244, 6);
}

void TCloserLookCard::Tick()
{
    const int w = BarRect().width();
    // FPos is the right end of the moving piece. For the 244 wide bar it wraps at 325, so the
    // piece, a third of the bar long, can slide out on the right before it starts again.
    FPos = (FPos + 3) % (w + w / 3);
    update(BarRect());
    if (FPos % 75 == 0 && FOwner && isVisible())
        raise();   // a transient of its owner: raising keeps it just above the owner only
}

void TCloserLookCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setMask(RoundedRegion(size(), 25));
}

void TCloserLookCard::PaintBar(QPainter &p)
{
    const QRectF bar = BarRect();
    p.setPen(Qt::NoPen);
    p.setBrush(CardColors::Track);
    p.drawRoundedRect(bar, 3, 3);
    // Both ends are clipped to the bar: at 30 the piece covers 0 to 30, at 300 about 219 to 244.
    const qreal from = std::max<qreal>(0, FPos - bar.width() / 3);
    const qreal to = std::min<qreal>(bar.width(), FPos);
    if (to > from) {
        p.setBrush(CardColors::Brand);
        p.drawRoundedRect(QRectF(bar.left() + from, bar.top(), to - from, bar.height()), 3, 3);
    }
}

void TCloserLookCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    p.setPen(CardColors::Outline);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    p.drawPixmap(16, 20, CardPicture(QStringLiteral("TVFIND"), QSize(72, 72), devicePixelRatioF()));

    const int items = int(FItems.size());
    p.setPen(CardColors::Text);
    p.setFont(UiFont(16, true));
    p.drawText(QRect(100, 16, 340, 24), Qt::AlignLeft | Qt::AlignVCenter, CloserTitleText(items));
    p.setPen(CardColors::Secondary);
    p.setFont(UiFont(12));
    p.drawText(QRect(100, 44, 340, 76), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QString(CloserBodyText(items)).replace(QLatin1String("\r\n"), QLatin1String("\n")));

    // The rows start where the 124 in CardHeight ends; a changed step here needs the same change
    // there.
    int y = 124;
    const QFont lineFont = UiFont(12, true);
    const QFontMetrics lineMetrics(lineFont);
    for (int i = 0; i < FRows; ++i, y += kRowHeight) {
        p.setFont(lineFont);
        p.setPen(CardColors::Brand);
        // Measured with the bold font it is drawn in; cut to 215, the text ends well before the
        // minutes column at 362.
        p.drawText(QRect(100, y, 260, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   ShortenLine(FItems[i].Line, lineMetrics, 215));
        p.setFont(UiFont(11));
        p.setPen(CardColors::Secondary);
        p.drawText(QRect(362, y, 78, kRowHeight), Qt::AlignRight | Qt::AlignVCenter, FMinTexts.value(i));
    }
    if (FRows < items) {
        p.setFont(UiFont(12));
        p.setPen(CardColors::Secondary);
        p.drawText(QRect(100, y, 340, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("and %1 more").arg(items - FRows));
        y += 20;
    }
    if (items < FTotal) {
        p.setFont(UiFont(12));
        p.setPen(CardColors::Success);
        p.drawText(QRect(100, y, 340, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("The other statements are being read as usual."));
    }
    PaintBar(p);
}

void ApplyCloserCard(QWidget *owner, TCloserCardAction action)
{
    switch (action) {
    case TCloserCardAction::Free:
        delete g_card.data();
        return;
    case TCloserCardAction::Hide:
        if (g_card)
            g_card->hide();
        return;
    case TCloserCardAction::Refresh:
        if (g_card) {
            g_card->RefreshMinutes();
            g_card->raise();
            return;
        }
        // Without a card there is nothing to refresh, so it is built as for Rebuild.
        break;
    case TCloserCardAction::Rebuild:
        break;
    }
    delete g_card.data();
    if (!HasCloserItems())
        return;
    g_card = new TCloserLookCard(owner, CloserTotalReading());
    g_card->show();
    g_card->raise();
}

TCloserSync SyncCloserLookCard(QWidget *owner, const QList<TCloserItem> &current, int totalReading)
{
    TCloserSync sync;
    try {
        // Assigned before the card is touched, so if building the card throws, the caller still
        // gets the arrivals and departures.
        sync = SyncCloserLook(current, totalReading, g_card && g_card->isVisible());
        ApplyCloserCard(owner, sync.Card);
    } catch (const std::exception &e) {
        qWarning("closer look not updated: %s", e.what());
    }
    return sync;
}

TCloserLookCard *CloserLookCardWidget()
{
    return g_card.data();
}

void ResetCloserLook()
{
    delete g_card.data();
    ResetCloserLookState();
}

void DrawSpinner(QPainter &painter, const QRectF &rect, int step, const QColor &color)
{
    // Four units stay free on each side, up to a circle of 14: a 22 by 22 rectangle gives 14, a 12
    // by 12 one gives 4 and draws nothing.
    const qreal diameter = std::min<qreal>(std::min(rect.width(), rect.height()) - 8, 14);
    if (diameter < 6)
        return;
    const QRectF circle(rect.center().x() - diameter / 2, rect.center().y() - diameter / 2, diameter, diameter);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor faint = color;
    faint.setAlpha(0x37);
    painter.setPen(QPen(faint, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    QPen arc(color, 2);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt's angles run counter-clockwise from three o'clock in 1/16 degree.
    const int start = (step % 12) * 30;
    // Negative angles make the arc turn clockwise as step grows; twelve steps are a full turn, so
    // step 13 draws like step 1.
    painter.drawArc(circle, -start * 16, -110 * 16);
    painter.restore();
}
