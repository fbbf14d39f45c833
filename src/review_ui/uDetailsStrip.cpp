/*
 * Builds and paints two caution bands above the review grid and gathers the data behind them.
 * UpdateStrip collects the investment and sent-before notes, StripLines encodes them as strings,
 * and SetLines sizes the strip, whose paintEvent decodes the strings and records where the link
 * was drawn for the mouse handlers. UpdateMultiNote fills the second band from the grid's rule
 * counts. Both widgets are made on first use, inserted before the grid in the window's box layout
 * and found again by object name.
 */
#include "uDetailsStrip.h"

#include "uReviewPanels.h"
#include "uGridHints.h"
#include "uReviewGrid.h"
#include "uReviewTransactions.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uWorkState.h"
#include "platform/uClock.h"
#include "platform/uMemTable.h"
#include "review/uInvestment.h"
#include "review/uReviewModel.h"
#include "review/uSentLog.h"
#include "ui/uCardVariants.h"
#include "ui/uPalette.h"

#include <QBoxLayout>
#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>

#include <exception>

namespace {

// A control character, so it does not collide with visible text. StripLines writes it and
// paintEvent splits at it.
const QChar kPieceBreak(0x0001);

} // namespace

QStringList StripLines(bool investment, const QString &sentBeforeText)
{
    QStringList lines;
    // The break straight after the letter makes an empty piece 0, which moves the title to
    // position 1, where it is painted bold, and the explanation to position 2, where it is
    // regular.
    if (investment)
        lines << QStringLiteral("I") + kPieceBreak + QStringLiteral("Investment account") + kPieceBreak
                     + QStringLiteral("  ·  the balance is the value of the investments, so Tavrel compares the cash only.");
    // Taken over as it is: bold parts appear only where the text brings its own breaks.
    if (!sentBeforeText.isEmpty())
        lines << QStringLiteral("S") + sentBeforeText;
    return lines;
}

TDetailsStrip::TDetailsStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FStrip"));
    // Without tracking, move events arrive only while a button is held, and the link would not
    // react to hovering.
    setMouseTracking(true);
    hide();
}

void TDetailsStrip::SetLines(const QStringList &lines)
{
    FStripLines = lines;
    // The old link area belongs to the old lines; the next paint sets it anew.
    FStripLink = QRectF();
    if (lines.isEmpty()) {
        hide();
        return;
    }
    setFixedHeight(StripHeight(int(lines.size())));
    setAccessibleName(QString(lines.join(QLatin1Char(' '))).remove(kPieceBreak).mid(1));
    show();
    // Needed besides show(), which does nothing when the strip is already visible.
    update();
}

void TDetailsStrip::paintEvent(QPaintEvent *)
{
    // Reset at each paint, so the area is filled only if this paint draws the link.
    FStripLink = QRectF();
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), CardColors::CautionFill);
    p.setPen(CardColors::CautionEdge);
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.fillRect(QRectF(0, 0, 5, height()), CardColors::CautionEdge);
    const QFont bold = ReviewFont(13, true), regular = ReviewFont(13, false);
    for (int i = 0; i < FStripLines.size(); ++i) {
        const QString &line = FStripLines.at(i);
        // Lines start at 5 and follow every 22 pixels, so the second is at 27. This has to agree
        // with StripHeight, which gives 52 for two lines.
        const qreal y = i * 22 + 5;
        qreal linkWidth = 0;
        if (line.startsWith(QLatin1Char('S')) && !FStripDetail.isEmpty()) {
            QFont f = bold;
            f.setUnderline(FStripLinkHot);
            p.setFont(f);
            p.setPen(CardColors::Brand);
            const QString link = QStringLiteral("Show details");
            const qreal w = QFontMetricsF(bold).horizontalAdvance(link);
            p.drawText(QRectF(width() - w - 16, y + 1, w + 1, 20), Qt::AlignLeft | Qt::AlignVCenter, link);
            // The clickable area reaches 8 pixels beyond the words on both sides. In a strip 800
            // wide with a link text of 80 it runs from 696 to 792, and the line's own text ends at
            // 684, 12 pixels before it.
            FStripLink = QRectF(width() - (w + 24), y - 2, w + 16, 22);
            linkWidth = w + 24;
        }
        const QStringList pieces = line.mid(1).split(kPieceBreak);
        qreal x = 16;
        const qreal right = width() - linkWidth - 12;
        for (int k = 0; k < pieces.size() && x < right; ++k) {
            // An empty piece draws nothing but still counts in k, which keeps the bold pieces at
            // odd positions.
            if (pieces.at(k).isEmpty())
                continue;
            const bool strong = k % 2 == 1;
            p.setFont(strong ? bold : regular);
            p.setPen(strong ? CardColors::Text : CardColors::Caution);
            const QFontMetricsF fm(p.font());
            const QString shown = fm.elidedText(pieces.at(k), Qt::ElideRight, right - x);
            p.drawText(QRectF(x, y, right - x, 20), Qt::AlignLeft | Qt::AlignVCenter, shown);
            x += fm.horizontalAdvance(shown) + (strong ? 1 : 0);
        }
    }
}

void TDetailsStrip::mouseMoveEvent(QMouseEvent *event)
{
    const bool hot = FStripLink.contains(event->position());
    setCursor(hot ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Most moves do not cross the link's edge, so a repaint is asked for only when the hover state
    // changes.
    if (hot == FStripLinkHot)
        return;
    FStripLinkHot = hot;
    update();
}

// No move event comes once the pointer has left the strip, so the underline is taken off here.
void TDetailsStrip::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!FStripLinkHot)
        return;
    FStripLinkHot = false;
    update();
}

void TDetailsStrip::mouseReleaseEvent(QMouseEvent *event)
{
    // The hit test uses the area recorded by the last paint, which is empty when no link was
    // drawn.
    if (event->button() != Qt::LeftButton || FStripDetail.isEmpty() || !FStripLink.contains(event->position()))
        return;
    InformCard(FStripDetailTitle, FStripDetailSub, FStripDetail, QStringLiteral("OK"), QStringLiteral("TVWARN"));
}

TMultiNote::TMultiNote(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FMultiNote"));
    setFixedHeight(30);
    hide();
}

void TMultiNote::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), CardColors::CautionFill);
    p.setPen(CardColors::Caution);
    qreal x = 12;
    for (const auto &[text, bold] : {std::pair{Bold, true}, std::pair{Rest, false}}) {
        p.setFont(ReviewFont(13, bold));
        const QFontMetricsF fm(p.font());
        // The space left can become negative once the bold part fills a narrow window; qMax keeps
        // the width given to elidedText at 0 or more.
        const QString shown = fm.elidedText(text, Qt::ElideRight, qMax<qreal>(0, width() - x - 8));
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        x += fm.horizontalAdvance(shown);
    }
}

void UpdateMultiNote(TfReviewTransactions &window)
{
    auto *root = qobject_cast<QBoxLayout *>(window.layout());
    TMultiNote *note = window.findChild<TMultiNote *>(QStringLiteral("FMultiNote"), Qt::FindDirectChildrenOnly);
    if (!note) {
        // Without a box layout or a grid there is no place for the note, and nothing is made until
        // a later call finds both.
        if (!root || !window.Grid_Quickbooks)
            return;
        note = new TMultiNote(&window);
        const int at = root->indexOf(window.Grid_Quickbooks);
        // indexOf gives -1 when the grid is not directly in this layout; the note then goes to the
        // top.
        root->insertWidget(at < 0 ? 0 : at, note);
    }
    const QHash<QString, int> &multi = ReviewGridOf(window).Maps.RuleMulti;
    if (multi.isEmpty()) {
        note->hide();
        return;
    }
    std::vector<int> counts;
    counts.reserve(size_t(multi.size()));
    // Only the map's values matter for the wording; the keys are dropped.
    for (int c : multi)
        counts.push_back(c);
    const TMultiNoteText text = MultiNoteText(counts);
    note->Bold = text.Bold;
    note->Rest = text.Rest;
    note->setAccessibleName(text.Bold + text.Rest);
    note->show();
    // Bold and Rest are plain members, so changing them triggers no repaint by itself.
    note->update();
}

TSentLogContext SentLogContextFor(TfReviewTransactions &window)
{
    TSentLogContext c;
    c.Completed = window.Tables().Completed;
    c.Queue = window.Tables().Queue;
    // Points into the window's model and copies nothing, so the context must not outlive the
    // window.
    c.RowDates = &window.Model().Rows.Dates;
    c.WorkingAccount = window.WorkingOnAccount().trimmed();
    TTVBridgeTable *ident = DataModule1 ? DataModule1->Table_Identification : nullptr;
    // The bridge configuration's PartnerId stands in only when the identification table is absent,
    // closed or empty. A row with a blank Registration_ID gives an empty id.
    c.RegistrationId = ident && ident->Active() && !ident->IsEmpty()
                           ? ident->FieldByName(QStringLiteral("Registration_ID")).AsString().trimmed()
                           : BridgeConfig().PartnerId;
    TStatementContext context;
    const TWorkState state(context);
    c.LogPath = SentLogPath(state.GetStateDir(), state.UserPart());
    c.Today = TClock::Today();
    return c;
}

TDetailsStrip *DetailsStripOf(TfReviewTransactions &window)
{
    if (auto *strip = window.findChild<TDetailsStrip *>(QStringLiteral("FStrip"), Qt::FindDirectChildrenOnly))
        return strip;
    auto *root = qobject_cast<QBoxLayout *>(window.layout());
    // Null is a regular answer for a window without a box layout or grid; callers have to check
    // for it, as UpdateStrip does.
    if (!root || !window.Grid_Quickbooks)
        return nullptr;
    auto *strip = new TDetailsStrip(&window);
    // Above the grid, below the panels before it (the statement info panel, the accounts banner).
    const int at = root->indexOf(window.Grid_Quickbooks);
    root->insertWidget(at < 0 ? 0 : at, strip);
    return strip;
}

void UpdateStrip(TfReviewTransactions &window)
{
    TDetailsStrip *strip = DetailsStripOf(window);
    if (!strip)
        return;
    // Cleared first, so that if CheckSentBefore throws, no details of an earlier statement stay
    // behind the link.
    strip->FStripDetailTitle.clear();
    strip->FStripDetailSub.clear();
    strip->FStripDetail.clear();
    bool investment = false;
    QString sentBefore;
    try {
        investment = IsInvestmentAccount(window.Tables().Completed);
    } catch (const std::exception &e) {
        qWarning().noquote() << "review: the investment note was left out:" << e.what();
    }
    // A try block of its own, so a failure of the investment check does not cost the sent-before
    // note.
    try {
        const TSentBeforeNote note = CheckSentBefore(SentLogContextFor(window));
        sentBefore = note.Text;
        strip->FStripDetailTitle = note.Title;
        strip->FStripDetailSub = note.Sub;
        strip->FStripDetail = note.Detail;
    } catch (const std::exception &e) {
        qWarning().noquote() << "review: the sent-before note was left out:" << e.what();
    }
    // Comes after the detail fields are filled, because paintEvent draws the link only when
    // FStripDetail has text.
    strip->SetLines(StripLines(investment, sentBefore));
}
