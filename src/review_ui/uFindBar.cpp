/*
 * A search bar over the lines table that finds a term and steps through the matches. A changed
 * term goes through TermChanged to RunSearch, which fills Search with matching record numbers, and
 * GotoMatch moves the table to one of them. The owner follows along through the optional callbacks
 * KeepPlace, ShowMatch and Repaint. The table's current record is shared with the rest of the
 * review, so the code takes care when a search may move it.
 */
#include "uFindBar.h"

#include "platform/uMemTable.h"
#include "ui/uCardWidgets.h"
#include "ui/uFlatEdit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

constexpr int kBarWidth = 540;
constexpr int kBarHeight = 44;

// The button's text is a bare symbol, so the hint serves both as tooltip and as the name for
// screen readers.
QToolButton *BarButton(QWidget *parent, const QString &text, const QString &hint, const QRect &at, int px)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setGeometry(at);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setPixelSize(px);
    b->setFont(f);
    b->setAccessibleName(hint);
    return b;
}

} // namespace

TFindBar::TFindBar(TMemTable &lines, QWidget *parent) : QFrame(parent), FLines(lines)
{
    setFixedSize(kBarWidth, kBarHeight);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAutoFillBackground(false);
    // The cue text stays while the edit has the focus, as it does when the bar opens.
    auto *edit = new THintEdit(this);
    edit->SetHintText(QStringLiteral("Find anything: description, amount, date"));
    FEdit = edit;
    FEdit->setGeometry(48, 12, 290, 22);
    FEdit->setFrame(false);
    FEdit->setAccessibleName(QStringLiteral("Find in transactions"));
    QFont ef = FEdit->font();
    ef.setPixelSize(15);
    FEdit->setFont(ef);
    FEdit->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: " TAVREL_HEX_TEXT "; border: none; }"));
    // The filter sees Enter, F3 and Esc before the line edit does; see eventFilter.
    FEdit->installEventFilter(this);
    connect(FEdit, &QLineEdit::textChanged, this, &TFindBar::TermChanged);
    FCount = new QLabel(this);
    FCount->setGeometry(342, 14, 96, 17);
    FCount->setAlignment(Qt::AlignCenter);
    QFont cf = FCount->font();
    cf.setPixelSize(12);
    FCount->setFont(cf);
    FCount->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_SECONDARY ";"));
    FPrev = BarButton(this, QStringLiteral("\u2191"), QStringLiteral("Previous match (Shift+Enter)"), QRect(446, 13, 20, 18), 14);
    FNext = BarButton(this, QStringLiteral("\u2193"), QStringLiteral("Next match (Enter)"), QRect(470, 13, 20, 18), 14);
    FClose = BarButton(this, QStringLiteral("\u2715"), QStringLiteral("Close the find (Esc)"), QRect(510, 12, 20, 20), 15);
    connect(FPrev, &QToolButton::clicked, this, [this] {
        // Idx means something only while there are matches. The focus returns to the edit either
        // way, so the keys keep working after a click.
        if (Search.Count > 0)
            GotoMatch(Search.Idx - 1);
        FEdit->setFocus();
    });
    connect(FNext, &QToolButton::clicked, this, [this] {
        if (Search.Count > 0)
            GotoMatch(Search.Idx + 1);
        FEdit->setFocus();
    });
    connect(FClose, &QToolButton::clicked, this, &TFindBar::CloseBar);
    UpdateArrows();
    hide();
}

void TFindBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(CardColors::Brand, 2));
    p.setBrush(Qt::white);
    // The radius of 22 is half the bar's height of 44, which rounds the ends fully.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 22, 22);
    // The magnifier at 16,11.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(CardColors::DisabledText, 2));
    p.drawEllipse(QRectF(19, 14, 11, 11));
    p.drawLine(QPointF(28, 23), QPointF(34, 29));
    p.setPen(QPen(CardColors::NeutralBorder, 1));
    // The divider stands between the next arrow, which ends at 490, and the close button, which
    // starts at 510.
    p.drawLine(499, 14, 499, 30);
}

void TFindBar::Open()
{
    show();
    raise();
    FCount->clear();
    FEdit->setFocus();
    // If the bar was already open with a term, typing now replaces it.
    FEdit->selectAll();
    if (KeepPlace)
        KeepPlace();
}

void TFindBar::ClearSearch()
{
    Search.Clear();
    // Without the blocker, clear() would emit textChanged and run a search for the empty term
    // through TermChanged.
    const QSignalBlocker block(FEdit);
    FEdit->clear();
    FCount->clear();
    UpdateArrows();
    if (Repaint)
        Repaint();
}

void TFindBar::CloseBar()
{
    ClearSearch();
    hide();
    if (KeepPlace)
        KeepPlace();
}

void TFindBar::TermChanged(const QString &text)
{
    // Trimmed and in upper case, so "rent " and "Rent" give the same term, "RENT".
    Search.Term = text.trimmed().toUpper();
    RunSearch();
}

// Rebuilds the matches for the current term. A quiet run refreshes matches, arrows and count but
// leaves the user on the same line; otherwise the table jumps to the first match.
void TFindBar::RunSearch(bool quiet)
{
    const int place = FLines.Active() ? FLines.RecNo() : 0;
    RunLineSearch(FLines, Search);
    // The search may leave the table on another record, so the place is put back when no jump
    // follows. A closed table gives place 0, and then there is nothing to restore.
    if ((Search.Count == 0 || quiet) && place > 0 && FLines.RecNo() != place)
        FLines.SetRecNo(place);
    UpdateArrows();
    if (Repaint)
        Repaint();
    if (Search.Count > 0 && !quiet) {
        GotoMatch(0);
        return;
    }
    FCount->setText(Search.CountText(quiet));
}

void TFindBar::GotoMatch(int index)
{
    if (Search.Count <= 0)
        return;
    // Callers pass Idx plus or minus one without checking the ends, so the index has to be wrapped
    // before it is used on MatchRecs.
    index = Search.Wrapped(index);
    Search.Idx = index;
    const int recNo = Search.MatchRecs[size_t(index)];
    // Record numbers start at 1. One outside the table means the lines have changed since the
    // search, so the search is run again and this move is dropped.
    if (recNo < 1 || recNo > FLines.RecordCount()) {
        RunSearch();
        return;
    }
    FLines.SetRecNo(recNo);
    // Up three lines and back, so the match is not drawn on the grid's top row.
    const int moved = FLines.MoveBy(-3);
    // Goes back by the distance really moved: from record 2 the table can go up only one line, and
    // stepping down a fixed three would land past the match.
    FLines.MoveBy(-moved);
    FCount->setText(Search.CountText(false));
    if (KeepPlace)
        KeepPlace();
    if (ShowMatch)
        ShowMatch();
    if (Repaint)
        Repaint();
}

QString TFindBar::CountText() const { return FCount->text(); }

// Must follow each change of Search.Count, so that the arrows are enabled, coloured and given the
// hand cursor only while there are matches.
void TFindBar::UpdateArrows()
{
    const bool any = Search.Count > 0;
    for (QToolButton *b : {FPrev, FNext}) {
        b->setEnabled(any);
        b->setStyleSheet(any ? QStringLiteral("color: " TAVREL_HEX_BRAND ";") : QStringLiteral("color: " TAVREL_HEX_UNAVAILABLE_TEXT ";"));
        b->setCursor(any ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

bool TFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != FEdit || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Escape) {
        CloseBar();
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_F3) {
        // F3 acts like Enter, and Shift reverses the direction. The key is consumed even without
        // matches, when GotoMatch does nothing, so it goes no further than the bar.
        GotoMatch(Search.Idx + ((key->modifiers() & Qt::ShiftModifier) ? -1 : 1));
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
