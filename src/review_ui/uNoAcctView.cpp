/*
 * Shows how many ticked lines have no account, as a clickable pill, and can narrow the grid to
 * just those lines. The count comes from the review model; the repaint hooks joined here refresh
 * the pill and the hidden rows whenever the model reports a change. One flag in the grid state
 * says whether the view is on, and it must be switched through SetNoAccountView, which also clears
 * the selection and updates the pill. The view hides grid rows and leaves the table alone, and it
 * closes by itself once the count reaches zero. Its context menu offers the account actions for
 * the lines still shown.
 */
#include "uNoAcctView.h"

#include "ui/uFocusRing.h"
#include "ui/uFonts.h"

#include "uReviewPanels.h"
#include "uGridActions.h"
#include "uReviewExtensions.h"
#include "uReviewGrid.h"
#include "uReviewTransactions.h"
#include "uSetAccountUi.h"

#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "review/uReviewModel.h"
#include "review/uSetAccount.h"
#include "rules_ui/uRuleNote.h"
#include "ui/uPalette.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTableView>

namespace {

// The three pieces are measured apart because the count is drawn bold. NoAcctPillText gets this
// function so that it can test a wording against the room.
int PiecesWidth(const TNoAcctPillText &t)
{
    const QFontMetrics regular(ReviewFont(12, false)), bold(ReviewFont(12, true));
    return regular.horizontalAdvance(t.Lead) + bold.horizontalAdvance(t.Count) + regular.horizontalAdvance(t.Tail);
}

} // namespace

// The margins agree with paintEvent: 28 for the two sides, and 16 more in the view for the closing
// cross, which makes 44. Change them in both places, or the text no longer fits the width asked
// for.
int NoAcctPillWidth(int count, bool inView)
{
    const QFontMetrics regular(ReviewFont(12, false)), bold(ReviewFont(12, true));
    const int n = bold.horizontalAdvance(QString::number(count));
    if (inView)
        return n + regular.horizontalAdvance(QStringLiteral("Showing  without an account")) + 44;
    return n + regular.horizontalAdvance(QStringLiteral(" without an account")) + 28;
}

// With a right edge of 300 and 150 kept for the caption, a wanted 200 would start at 100, so the
// pill shrinks to 150. If 280 is kept, the 20 left over is raised to the minimum of 40.
int NoAcctPillFittedWidth(int wanted, int rightEdge, int captionRoom)
{
    int b = wanted;
    if (rightEdge - b < captionRoom)
        b = rightEdge - captionRoom;
    return qMax(b, 40);
}

TNoAcctPill::TNoAcctPill(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FNoAcctPill"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    AddFocusRing(this);   // Tab comes here: the keyboard's place shows
    hide();
}

void TNoAcctPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes the ends fully round.
    const qreal radius = (height() - 1) / 2.0;
    p.setPen(CardColors::CautionEdge);
    p.setBrush(InView ? CardColors::CautionEdge : CardColors::CautionFill);
    p.drawRoundedRect(r, radius, radius);
    const QColor ink = InView ? QColor(Qt::white) : CardColors::Caution;
    // Takes off the same margins that NoAcctPillWidth added, so a pill of its wanted width has
    // room for the full wording.
    int room = width() - 28;
    if (InView) {
        room -= 16;
        p.setFont(ReviewFont(12, false));
        p.setPen(ink);
        p.drawText(QRectF(width() - 20, 0, 12, height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("×"));
    }
    const TNoAcctPillText t = NoAcctPillText(Count, InView, room, PiecesWidth);
    // Centres the text between the margins; text wider than the room moves left, but not past 8
    // pixels.
    qreal x = qMax<qreal>(8, 14 + (room - PiecesWidth(t)) / 2.0);
    p.setPen(ink);
    for (const auto &[text, bold] : {std::pair{t.Lead, false}, std::pair{t.Count, true}, std::pair{t.Tail, false}}) {
        if (text.isEmpty())
            continue;
        p.setFont(ReviewFont(12, bold));
        const qreal w = QFontMetricsF(p.font()).horizontalAdvance(text);
        p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += w;
    }
}

// Acts on release and only inside the pill, so a press can be called off by dragging away.
void TNoAcctPill::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        OnClick();
}

// Other keys go to the base class, so they still reach the parent widget.
void TNoAcctPill::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && OnClick)
        OnClick();
    else
        QWidget::keyPressEvent(event);
}

// The pill's home: the statement info panel while it shows, else the header, whose find button
// stands in for the panel's find pill then. A review without the panel (a CSV file, a statement of
// the older reading) still counts its ticked lines without an account.
static QWidget *NoAcctPillHome(const TfReviewTransactions &window)
{
    if (window.Panel_V2 && !window.Panel_V2->isHidden())
        return window.Panel_V2;
    return window.Panel_WorkingOn ? window.Panel_WorkingOn : window.Panel_V2;
}

// A hidden pill is not placed, so it must be made visible first, as NoAcctPillUpdate does. The
// parent widget tells which of the two layouts applies.
void PlaceNoAcctPill(TfReviewTransactions &window)
{
    TNoAcctPill *pill = ReviewGridOf(window).NoAcctPill;
    QWidget *search = window.FSearchPill;
    if (!pill || pill->isHidden() || !search)
        return;
    const int wanted = NoAcctPillWidth(pill->Count, pill->InView);
    if (pill->parentWidget() != window.Panel_V2) {
        // In the header: right-aligned before the divider, on the client name's line, never over the name.
        if (!window.FWODivider || !window.FWOClient)
            return;
        const int r = window.FWODivider->x() - 14;
        const QLabel *client = window.FWOClient;
        const int nameRoom = client->x() + QFontMetrics(client->font()).horizontalAdvance(client->text()) + 12;
        const int b = NoAcctPillFittedWidth(wanted, r, nameRoom);
        const int h = search->height();
        pill->setGeometry(r - b, client->geometry().center().y() - h / 2, b, h);
        pill->raise();
        return;
    }
    // The pill stands left of the smart pill while that shows, otherwise left of the find pill.
    const QWidget *edge = window.FSmartPill && !window.FSmartPill->isHidden() ? window.FSmartPill : search;
    const int r = edge->x() - 12;
    QFont caption(UiFontFamily());
    caption.setPixelSize(15);
    caption.setWeight(QFont::DemiBold);
    // Room is kept for this caption whatever the panel shows, measured in the font set above.
    const int captionRoom = QFontMetrics(caption).horizontalAdvance(QStringLiteral("CREDIT CARD STATEMENT INFO")) + 32;
    const int b = NoAcctPillFittedWidth(wanted, r, captionRoom);
    pill->setGeometry(r - b, search->y(), b, search->height());
    pill->raise();
}

// Makes the pill on first use, moves it to its present home and brings count, hint and visibility
// up to date. Safe to repeat: a pill that exists is reused.
void NoAcctPillUpdate(TfReviewTransactions &window)
{
    TReviewGridState &state = ReviewGridOf(window);
    QWidget *home = NoAcctPillHome(window);
    if (!home)
        return;
    if (!state.NoAcctPill) {
        state.NoAcctPill = new TNoAcctPill(home);
        // The click handler holds a guarded pointer, so it does nothing once the window is gone.
        QPointer<TfReviewTransactions> guard(&window);
        state.NoAcctPill->OnClick = [guard] {
            if (!guard)
                return;
            // An exception must not pass through Qt's event handling, so a failed click ends in
            // the log.
            try {
                SetNoAccountView(*guard, !ReviewGridOf(*guard).NoAcctView);
            } catch (const std::exception &e) {
                LogGridEvent(QStringLiteral("WARN"), QStringLiteral("NO_ACCOUNT_VIEW"),
                             ErrorTypeName(e) + QStringLiteral(": ") + QString::fromUtf8(e.what()),
                             QStringLiteral("chip click failed"));
            }
        };
    }
    TNoAcctPill *pill = state.NoAcctPill;
    // Qt hides a widget when its parent changes; setVisible below brings it back.
    if (pill->parentWidget() != home)
        pill->setParent(home);
    const int count = window.Model().NoAcctN;
    pill->Count = count;
    pill->InView = state.NoAcctView;
    const QString hint = NoAcctPillHint(count, state.NoAcctView);
    pill->setToolTip(hint);
    pill->setAccessibleName(hint);
    // It stays visible in the view even at zero, because it is also the way out.
    pill->setVisible(count > 0 || state.NoAcctView);
    PlaceNoAcctPill(window);
    pill->update();
    // The last line without an account was dealt with, so the view has to close. NoAcctLeaving
    // stops further updates from queuing the same step again.
    if (!state.NoAcctView || count != 0 || state.NoAcctLeaving)
        return;
    state.NoAcctLeaving = true;
    QPointer<TfReviewTransactions> guard(&window);
    // Queued because SetNoAccountView calls this function itself and hides or shows rows, which
    // should not happen in the middle of a running update.
    QueueOnMainThread(&window, [guard] {
        if (!guard)
            return;
        TReviewGridState &s = ReviewGridOf(*guard);
        s.NoAcctLeaving = false;
        // By the time this runs the user may have left the view or a line may have lost its
        // account, so both are tested again.
        if (!s.NoAcctView || guard->Model().NoAcctN != 0)
            return;
        SetNoAccountView(*guard, false);
        // The time passed since an account was last set decides about the note; -1 stands for none
        // set yet.
        if (ShowAllLinesNote(SetAccountTick() ? TClock::TickCount() - SetAccountTick() : -1))
            ShowRuleNote(guard->Grid_Quickbooks, QStringLiteral("Every ticked line has an account"),
                         QStringLiteral("All the lines of the statement show again."), TRuleNoteKind::nkDone);
    });
}

// Sets each grid row's visibility anew from the model's arrays, so it can run after any change of
// rows. It does nothing while the view is off.
void RefillNoAcctView(TfReviewTransactions &window)
{
    TReviewGridState &state = ReviewGridOf(window);
    QTableView *grid = window.Grid_Quickbooks;
    if (!state.NoAcctView || !grid || !grid->model())
        return;
    const TReviewRows &rows = window.Model().Rows;
    int first = -1;
    for (int i = 0; i < grid->model()->rowCount(); ++i) {
        const int recNo = i + 1;
        // Grid rows count from 0 and records from 1, so grid row 0 looks up RecRow[1]. A record
        // without a model row gives -1 and stays hidden.
        const int r = recNo < int(rows.RecRow.size()) ? rows.RecRow[size_t(recNo)] : -1;
        const bool shown = r >= 0 && r < rows.Count() && rows.Ticks[size_t(r)] && rows.NoAcct[size_t(r)];
        grid->setRowHidden(i, !shown);
        if (shown && first < 0)
            first = i;
    }
    const int current = grid->currentIndex().row();
    // The current row is moved only if it has just been hidden, so the user's place is kept where
    // possible.
    if (first >= 0 && (current < 0 || grid->isRowHidden(current)))
        grid->selectRow(first);
    window.Model().ClrRow = -1;
    state.Repaint();
}

// Asking for the state already in force only refills an open view. Turning it on with nothing to
// show is ignored, which keeps the user from facing an empty grid.
void SetNoAccountView(TfReviewTransactions &window, bool on)
{
    TReviewGridState &state = ReviewGridOf(window);
    QTableView *grid = window.Grid_Quickbooks;
    if (on == state.NoAcctView) {
        if (on)
            RefillNoAcctView(window);
        return;
    }
    TMemTable *lines = window.Model().Tables.Lines;
    if (on) {
        if (window.Model().NoAcctN == 0)
            return;
        if (ReviewExtensions().CloseFindBar)
            ReviewExtensions().CloseFindBar(window);
        // An open edit is posted while its row still shows; the refill may hide that row and
        // select another.
        if (lines && (lines->State() == dsEdit || lines->State() == dsInsert))
            lines->Post();
        // The flag goes first, because RefillNoAcctView returns at once without it.
        state.NoAcctView = true;
        state.ClearSelection();
        RefillNoAcctView(window);
    } else {
        // Cleared before the rows come back, so a refill set off meanwhile hides nothing again.
        state.NoAcctView = false;
        state.ClearSelection();
        for (int i = 0; grid && grid->model() && i < grid->model()->rowCount(); ++i)
            grid->setRowHidden(i, false);
        RefreshGridKeepPlace(grid, lines);
    }
    NoAcctPillUpdate(window);
    state.Repaint();
}

// Call once per window: the new AfterRows hook wraps the one found and runs it first, so a second
// call would refill twice.
void JoinNoAcctView(TfReviewTransactions &window)
{
    QPointer<TfReviewTransactions> guard(&window);
    TReviewRepaint &repaint = window.Model().Repaint;
    repaint.NoAcctPill = [guard](int) {
        if (guard)
            NoAcctPillUpdate(*guard);
    };
    repaint.AfterRows = [guard, after = repaint.AfterRows] {
        if (after)
            after();
        if (guard)
            RefillNoAcctView(*guard);
    };
}

// A selection of 0 or 1 reads "this line", 3 reads "3 lines". The item for all lines needs at
// least two rows, since with one it would repeat the first item.
TNAViewMenuFace NAViewMenuFace(int selected, int rowsShown, bool canUndo)
{
    TNAViewMenuFace face;
    face.SetThis = selected < 2 ? QStringLiteral("Set account for this line...")
                                : QStringLiteral("Set account for %1 lines...").arg(selected);
    face.SetAll = QStringLiteral("Set account for all %1 lines shown...").arg(rowsShown);
    face.SetAllShown = rowsShown > 1;
    face.UndoShown = canUndo;
    return face;
}

void NoAcctViewMenu(TfReviewTransactions &window, QMenu &menu, std::function<void()> quickRule)
{
    TReviewGridState &state = ReviewGridOf(window);
    const QStringList shown = state.VisibleKeys();
    const TNAViewMenuFace face = NAViewMenuFace(int(state.Selection.Sel.size()), int(shown.size()),
                                                !SetAccountUndoStack().isEmpty());
    // Clearing deletes the actions the menu owns along with their connections, so the menu can be
    // filled anew at each opening.
    menu.clear();
    QPointer<TfReviewTransactions> guard(&window);
    // Wraps an action so that it runs from the queue, with the window tested at the click and
    // again when it runs. The text is kept as a bare pointer until then, so pass a string literal.
    const auto queued = [guard](const char *text, std::function<void(TfReviewTransactions &)> fn) {
        return [guard, text, fn] {
            if (guard)
                QueueGridAction(guard, QStringLiteral("NO_ACCOUNT_VIEW"), QString::fromLatin1(text), [guard, fn] {
                    if (guard)
                        fn(*guard);
                });
        };
    };
    QAction *setThis = menu.addAction(face.SetThis);
    setThis->setData(1);
    QObject::connect(setThis, &QAction::triggered, &window,
                     queued("set account failed", [](TfReviewTransactions &w) { SetAccountForSelection(w); }));
    QAction *setAll = menu.addAction(face.SetAll);
    setAll->setData(2);
    setAll->setVisible(face.SetAllShown);
    QObject::connect(setAll, &QAction::triggered, &window,
                     queued("set account failed", [](TfReviewTransactions &w) {
                         // The keys are read when the action runs, so it covers the lines shown at
                         // that moment even if the number in the menu's text is older.
                         const QStringList keys = ReviewGridOf(w).VisibleKeys();
                         SetAccountForKeys(w, QSet<QString>(keys.begin(), keys.end()), QString(), QString(),
                                           QStringLiteral("menu"));
                     }));
    // Without a callback the item is hidden; with one it runs directly, not through the queue.
    QAction *quick = menu.addAction(QStringLiteral("Quick rule for this line..."));
    quick->setData(3);
    quick->setVisible(bool(quickRule));
    // The view shows the lines table's own rows, so the current row is already the line's.
    QObject::connect(quick, &QAction::triggered, &window, [guard, quickRule] {
        if (guard && quickRule)
            quickRule();
    });
    QAction *undo = menu.addAction(QStringLiteral("Undo the account set"));
    undo->setObjectName(QStringLiteral("UndoSetAccount"));
    undo->setData(4);
    undo->setVisible(face.UndoShown);
    QObject::connect(undo, &QAction::triggered, &window, [guard] {
        if (guard)
            UndoSetAccount(*guard);
    });
    menu.addSeparator();
    QAction *all = menu.addAction(QStringLiteral("Show all lines"));
    all->setData(5);
    QObject::connect(all, &QAction::triggered, &window, [guard] {
        if (guard)
            SetNoAccountView(*guard, false);
    });
}
