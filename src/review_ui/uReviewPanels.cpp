#include "uReviewPanels.h"

#include "uReviewExtensions.h"
#include "uBankLogos.h"
#include "uReviewFigures.h"
#include "uReviewTransactions.h"

#include "platform/uClock.h"
#include "platform/uMemTable.h"
#include "review/uStatementTotals.h"
#include "ui/uCardText.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace {

const QColor kBlue(0x00, 0x2D, 0xA5), kRed(0xC8, 0x20, 0x20), kGreen(0x1E, 0x8A, 0x33), kGrey(0x70, 0x70, 0x70),
    kInk(0x30, 0x30, 0x30), kBorder(0xD9, 0xDE, 0xE2);

QFont Font(int px, bool semibold, bool bold = false)
{
    QFont f(semibold ? QStringLiteral("Segoe UI Semibold") : QStringLiteral("Segoe UI"));
    f.setPixelSize(px);
    if (semibold)
        f.setWeight(QFont::DemiBold);
    f.setBold(bold);
    return f;
}

void PaintTile(QPainter &p, const QRectF &r, const QColor &border, const QString &title, const QString &value,
               const QColor &valueInk, const QString &sub, const QColor &subInk)
{
    p.setPen(border);
    p.setBrush(Qt::white);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.setFont(Font(11, false, true));
    p.setPen(kGrey);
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

int CountOf(const QLabel *label)
{
    bool ok = false;
    const int n = label ? label->text().trimmed().toInt(&ok) : 0;
    return ok ? n : -1;
}

} // namespace

void DrawBankLogo(QPainter &p, const QImage &logo, const TLogoPlacement &place)
{
    if (logo.isNull() || place.Picture.isEmpty())
        return;
    const qreal radius = std::round(place.Outline.width() * 20.0 / 96.0);
    if (!place.Plate.isEmpty()) {
        p.setPen(QColor(0xDE, 0xE2, 0xE8));
        p.setBrush(Qt::white);
        p.drawRoundedRect(place.Plate.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    p.drawImage(place.Picture, logo);
    if (place.Plate.isEmpty() && !place.Outline.isEmpty()) {
        p.setPen(QColor(0xDE, 0xE2, 0xE8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(place.Outline.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
}

// --- header tiles -------------------------------------------------------------------------------------

TReviewHeadTiles::TReviewHeadTiles(TfReviewTransactions &window, QWidget *parent)
    : QWidget(parent), FWindow(window)
{
    setMinimumHeight(62);
}

void TReviewHeadTiles::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().window());
    const QList<QRectF> tiles = TileRects(width(), height());
    const TPeriodTile period = PeriodTile(FWindow.L_From->text(), FWindow.L_To->text(), TClock::Today());
    const bool stale = FWindow.StaleYear() || period.Stale;
    PaintTile(p, tiles[0], stale ? kRed : kBorder, QStringLiteral("STATEMENT PERIOD"), period.Value,
              period.NoDates ? kGrey : (stale ? kRed : kInk), period.Sub, stale ? kRed : kGrey);
    if (stale)
        p.fillRect(QRectF(tiles[0].left() + 1, tiles[0].top() + 8, 3, tiles[0].height() - 16), kRed);
    const struct
    {
        const QLabel *Total;
        const QLabel *Count;
        TTileKind Kind;
    } money[] = {{FWindow.L_TotalCredits, FWindow.L_Credits, TTileKind::Credits},
                 {FWindow.L_TotalDebits, FWindow.L_Debits, TTileKind::Debits}};
    for (int i = 0; i < 2; ++i) {
        const QRectF r = tiles[i + 1];
        PaintTile(p, r, kBorder, TileTitle(money[i].Kind), FormatDollars(ParseMoneyText(money[i].Total->text()).Abs()), kInk,
                  TileCountText(CountOf(money[i].Count), money[i].Kind), kBlue);
        // The Correct pill.
        p.setFont(Font(12, true));
        const QString text = QStringLiteral("Correct");
        const qreal w = p.fontMetrics().horizontalAdvance(text) + 22;
        const QRectF pill(r.right() - 8 - w, r.top() + 6, w, 24);
        p.setPen(kBlue);
        p.setBrush(Qt::white);
        p.drawRoundedRect(pill, 12, 12);
        p.drawText(pill, Qt::AlignCenter, text);
    }
}

// --- footer cards -------------------------------------------------------------------------------------

TReviewFootCards::TReviewFootCards(TfReviewTransactions &window, QWidget *parent)
    : QWidget(parent), FWindow(window)
{
    setMinimumHeight(62);
}

void TReviewFootCards::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().window());
    const QList<QRectF> tiles = TileRects(width(), height());
    const TStatementTotals &totals = FWindow.Totals();
    const bool csv = !FWindow.Panel_Server->isVisible() && !FWindow.Panel_V2->isVisible();
    const auto bank = [this](bool credits) {
        if (!ReviewExtensions().TotalsOffTheBank)
            return TBankTotalsCheck::Unchecked;
        return ReviewExtensions().TotalsOffTheBank(FWindow, credits);
    };
    const TFootCard count = FootCountCard(totals.ListCount, qMax(0, totals.Ticks));
    PaintTile(p, tiles[0], kBorder, count.Title, count.Value, kInk, count.Sub, kGrey);
    for (int i = 0; i < 2; ++i) {
        const bool credits = i == 0;
        const Currency list = credits ? totals.ListCredits : totals.ListDebits;
        const Currency printed = ParseMoneyText(credits ? FWindow.L_TotalCredits->text() : FWindow.L_TotalDebits->text());
        const bool agree = credits ? totals.CreditsAgree : totals.DebitsAgree;
        TFootCard card = FootMoneyCard(credits, list, !csv, printed, bank(credits) != TBankTotalsCheck::Unchecked);
        QColor border = kBorder, ink = kInk, subInk = kGrey;
        if (!csv && !agree) {
            border = kRed;
            ink = kRed;
            subInk = kRed;
            card.Sub = QStringLiteral("Statement shows %1").arg(FormatDollars(printed.Abs()));
        } else if (card.Bank == TFootBank::Match) {
            subInk = kGreen;
        }
        PaintTile(p, tiles[i + 1], border, card.Title, card.Value, ink, card.Sub, subInk);
    }
}

// --- info box -----------------------------------------------------------------------------------------

TReviewInfoBox::TReviewInfoBox(TfReviewTransactions &window, QWidget *parent)
    : QWidget(parent), FWindow(window)
{
    setCursor(Qt::PointingHandCursor);
}

void TReviewInfoBox::LoadFromStatement(TMemTable *completed, const QString &caption)
{
    Caption = caption;
    Names.clear();
    Values.clear();
    const struct
    {
        const char *Name;
        const char *Field;
    } rows[] = {{"Bank:", "BANK"},
                {"Acc. Holder:", "ACCOUNT_HOLDER"},
                {"Acc. Number:", "ACCOUNT_NUMBER"},
                {"Acc. Type:", "ACCOUNT_TYPE"},
                {"From:", "STATEMENT_FROM"},
                {"To:", "STATEMENT_TO"},
                {"Validation:", "VALIDATION"},
                {"Summary:", "VALIDATION_SUMMARY"}};
    for (const auto &row : rows) {
        QString value;
        if (completed && completed->Active() && !completed->IsEmpty())
            if (TField *f = completed->FindField(QLatin1String(row.Field)))
                value = f->AsString().trimmed();
        Names << QLatin1String(row.Name);
        Values << value;
    }
    updateGeometry();
    update();
}

QSize TReviewInfoBox::sizeHint() const
{
    return {800, InfoBoxHeight(Names.size(), InfoBoxColumns(width()), Collapsed)};
}

void TReviewInfoBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->position().y() <= 26) {
        Collapsed = !Collapsed;
        FWindow.Panel_V2Collapsed = Collapsed;
        setFixedHeight(InfoBoxHeight(Names.size(), InfoBoxColumns(width()), Collapsed));
        update();
    }
}

void TReviewInfoBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().window());
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(kBorder);
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 8, 8);
    p.setFont(Font(12, false, true));
    p.setPen(kBlue);
    p.drawText(QRectF(12, 0, width() - 24, 26), Qt::AlignVCenter | Qt::AlignLeft,
               (Collapsed ? QStringLiteral("\u25B8  ") : QStringLiteral("\u25BE  ")) + Caption);
    if (Collapsed)
        return;
    qreal left = 12;
    if (!FWindow.FInfoLogo.isNull()) {
        const TLogoPlacement place = PlaceBankLogo(FWindow.FInfoLogo.size(), 10, 34, 44, 150, false);
        DrawBankLogo(p, FWindow.FInfoLogo, place);
        left = 10 + place.WidthUsed + 20;
    } else {
        p.drawPixmap(QPointF(10, 34), ReviewPicture(QStringLiteral("TVBANK48"), 44, devicePixelRatioF()));
        left = 10 + 44 + 20;
    }
    const int columns = InfoBoxColumns(width());
    const qreal colWidth = (width() - left - 12.0) / columns;
    for (int i = 0; i < Names.size(); ++i) {
        const int row = i / columns, col = i % columns;
        const QRectF cell(left + col * colWidth, 34 + row * 22, colWidth - 8, 22);
        p.setFont(Font(12, false));
        p.setPen(kGrey);
        const int nameW = p.fontMetrics().horizontalAdvance(Names[i]) + 6;
        p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, Names[i]);
        p.setFont(Font(13, true));
        QColor ink = kInk;
        if (Names[i] == QLatin1String("Validation:"))
            ink = Values[i].contains(QStringLiteral("pass"), Qt::CaseInsensitive) ? kGreen : (Values[i].isEmpty() ? kGrey : kRed);
        p.setPen(ink);
        const QRectF vr = cell.adjusted(nameW, 0, 0, 0);
        p.drawText(vr, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(Values[i], Qt::ElideRight, int(vr.width())));
    }
}

// --- bank avatar --------------------------------------------------------------------------------------

TReviewBankAvatar::TReviewBankAvatar(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(38, 38);
}

void TReviewBankAvatar::SetLogos(const QImage &headLogo, const QImage &infoLogo, const QString &bank)
{
    FHeadLogo = headLogo;
    FInfoLogo = infoLogo;
    FBank = bank;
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
    const QImage &logo = FHeadLogo.isNull() ? FInfoLogo : FHeadLogo;
    if (!logo.isNull()) {
        DrawBankLogo(p, logo, PlaceBankLogo(logo.size(), 0, 0, qMin(width(), height()), width(), true));
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x86, 0x7A, 0x70));
    p.drawEllipse(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
    p.setPen(Qt::white);
    p.setFont(Font(14, true));
    const QString initials = BankInitials(FBank);
    p.drawText(rect(), Qt::AlignCenter, initials.isEmpty() ? QStringLiteral("$") : initials);
}

QPixmap ReviewPicture(const QString &name, int size, qreal devicePixelRatio)
{
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    if (name == QLatin1String("TVILINK")) {
        // Two rounded links of a chain, crossed at 45 degrees.
        p.translate(s / 2, s / 2);
        p.rotate(-45);
        p.setPen(QPen(kBlue, s / 9, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const QRectF link(-s * 0.42, -s * 0.16, s * 0.5, s * 0.32);
        p.drawRoundedRect(link, s * 0.16, s * 0.16);
        p.drawRoundedRect(link.translated(s * 0.34, 0), s * 0.16, s * 0.16);
        return pm;
    }
    // TVBANK48: a pediment, three columns and a base.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x86, 0x7A, 0x70));
    QPolygonF roof;
    roof << QPointF(s * 0.5, s * 0.08) << QPointF(s * 0.92, s * 0.32) << QPointF(s * 0.08, s * 0.32);
    p.drawPolygon(roof);
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(s * (0.18 + i * 0.26), s * 0.38, s * 0.12, s * 0.38));
    p.drawRect(QRectF(s * 0.08, s * 0.80, s * 0.84, s * 0.1));
    return pm;
}
