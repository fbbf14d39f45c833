/*
 * Runs the modal choice of one industry for one client and saves it on the service. PickIndustry
 * fetches the list, runs the dialog and reads FChosen after it closes, so saving happens once the
 * dialog is gone from the screen. Inside the dialog, a change of the search text rebuilds the rows
 * through FillList, the selected row decides what the OK button says, and Choose either takes that
 * row's name or sends the typed one to AddNewIndustry. Adding to the firm's list therefore happens
 * while the dialog is still open, and a failure there keeps it open with the text intact.
 */
#include "uIndustryPick.h"

#include "uSmartKit.h"

#include "rules_ui/uRuleServiceCards.h"
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFlatEdit.h"
#include "ui/uFonts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include <memory>

namespace {

constexpr int kIndustryPickWidth = 640;
constexpr int kHeight = 560;
constexpr int kRowHeight = 32;
constexpr int kBottomBar = 56;
constexpr int kLeft = 190;

// Numbering starts one past Qt::UserRole because FillList keeps the item tag in Qt::UserRole
// itself.
enum TRowRole
{
    rrAdd = Qt::UserRole + 1,
    rrMark,
    rrNote
};

// An industry row: the name in dark grey with a green pill ("now", "suggested") or a small grey
// note at the right; the add row bold in the accent colour; the selected row on light accent.
class TIndustryRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws the whole row without calling the base class, so nothing of the style's own item
    // painting appears. Sizes scale with the row's real height: at 32 px k is 1, at 48 px it is
    // 1.5 and the name's font becomes int(19.5) = 19.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view hands the same painter to one row after another, so font, pen and brush must be
        // put back at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        const double k = r.height() / double(kRowHeight);
        if (option.state & QStyle::State_Selected)
            p->fillRect(r, QColor(0xE3, 0xEA, 0xFA));
        const bool add = index.data(rrAdd).toBool();
        p->setFont(UiFont(int(13 * k), add));
        p->setPen(add ? SmartColors::Accent : CardColors::CaptionText);
        // The 120 px kept free at the right (times k) leave room for the pill or the note.
        p->drawText(r.adjusted(int(10 * k), 0, int(-120 * k), 0), Qt::AlignVCenter | Qt::AlignLeft,
                    index.data(Qt::DisplayRole).toString());
        const QString mark = index.data(rrMark).toString();
        const QString note = index.data(rrNote).toString();
        // A mark wins over a note: a row that has both shows just the pill.
        if (!mark.isEmpty()) {
            p->setFont(UiFont(int(11 * k), true));
            const int w = p->fontMetrics().horizontalAdvance(mark) + int(16 * k);
            // The width is the text plus 8 px on either side, and a radius of half the 18 px
            // height makes the ends fully round.
            const QRectF pill(r.right() - w - 10 * k, r.center().y() - 9 * k, w, 18 * k);
            p->setPen(Qt::NoPen);
            p->setBrush(SmartColors::Green);
            p->drawRoundedRect(pill, 9 * k, 9 * k);
            p->setPen(Qt::white);
            p->drawText(pill, Qt::AlignCenter, mark);
        } else if (!note.isEmpty()) {
            p->setFont(UiFont(int(11 * k)));
            p->setPen(SmartColors::Secondary);
            p->drawText(r.adjusted(0, 0, int(-10 * k), 0), Qt::AlignVCenter | Qt::AlignRight, note);
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {100, kRowHeight}; }
};

} // namespace

TfIndustryPick::TfIndustryPick(const QString &clientName, const QList<TIndustry> &all, const QString &current,
                               const QString &suggestion)
    : QDialog(nullptr), FClientName(clientName), FAll(all), FCurrent(current)
{
    // A suggestion from the caller replaces the guess, and GuessIndustry runs just when there is
    // none. The result stays in FGuess because FillList needs it again after each search change.
    FGuess = suggestion.isEmpty() ? GuessIndustry(clientName, all) : suggestion;
    setFixedSize(kIndustryPickWidth, kHeight);
    FHeader = SetUpSmartDialog(this, QStringLiteral("Industry"), kIndustryPickWidth, QStringLiteral("What does ") + clientName + QStringLiteral(" do?"),
                               QStringLiteral("Suggestions depend on the industry. You answer this once per client."));
    SmartPicture(this, QStringLiteral("TVINDUSTRY"), 140)->move(26, kSmartHeaderHeight + 24);
    const int right = kIndustryPickWidth - 24;
    int y = kSmartHeaderHeight + 22;
    QLabel *caps = SmartLabel(this, QStringLiteral("TYPE TO SEARCH, OR ADD YOUR OWN"), 11, true, SmartColors::Secondary);
    caps->move(kLeft, y);
    y += 22;
    FSearch = new TFlatEdit(this);
    FSearch->setGeometry(kLeft, y, right - kLeft, 32);
    FSearch->SetTextHint(QStringLiteral("e.g. restaurant, dental, landscaping"));
    // Keys go to the edit while it has the focus, so eventFilter must see them first to let the
    // arrows move the list's selection.
    FSearch->Edit()->installEventFilter(this);
    connect(FSearch, &TFlatEdit::Changed, this, [this] { FillList(); });
    y += 42;
    FHint = SmartLabel(this, QStringLiteral("The industry stays on the client and can be changed on the client's page. "
                                            "Industries your firm adds are visible to your firm only."),
                       12, false, SmartColors::Secondary, true);
    // The hint wraps, so its height is measured first and the list gets what remains. With a 48 px
    // hint the list ends at 560 - 56 - 48 - 16 = 440, the hint runs from 448 to 496, and 8 px stay
    // free above the button bar at 504.
    const int hintHeight = FHint->heightForWidth(right - kLeft);
    const int listBottom = kHeight - kBottomBar - hintHeight - 16;
    FList = new QListWidget(this);
    FList->setGeometry(kLeft, y, right - kLeft, listBottom - y);
    FList->setItemDelegate(new TIndustryRowDelegate(FList));
    FList->setUniformItemSizes(true);
    FList->setFrameShape(QFrame::StyledPanel);
    connect(FList, &QListWidget::currentRowChanged, this, [this] { UpdateOk(); });
    connect(FList, &QListWidget::itemDoubleClicked, this, [this] { Choose(); });
    FHint->setGeometry(kLeft, listBottom + 8, right - kLeft, hintHeight);
    auto *bar = new QWidget(this);
    bar->setGeometry(0, kHeight - kBottomBar, kIndustryPickWidth, kBottomBar);
    bar->setAutoFillBackground(true);
    QPalette bp = bar->palette();
    bp.setColor(QPalette::Window, SmartColors::Panel);
    bar->setPalette(bp);
    BOk = SmartButton(bar, QStringLiteral("Use this industry"), true, [this] { Choose(); });
    // The width is fixed because UpdateOk swaps the caption later and Cancel is placed once, from
    // this button's left edge.
    BOk->resize(160, 36);
    BOk->move(kIndustryPickWidth - 24 - BOk->width(), 10);
    BCancel = SmartButton(bar, QStringLiteral("Cancel"), false, [this] { reject(); });
    BCancel->move(BOk->x() - 12 - BCancel->width(), 10);
    // Must come after the list and both buttons exist, since FillList ends in UpdateOk, which uses
    // BOk.
    FillList();
    FSearch->Edit()->setFocus();
}

void TfIndustryPick::FillList()
{
    FRows = IndustryPickRows(FAll, FSearch->Text(), FCurrent, FGuess);
    // Clearing and refilling would emit currentRowChanged for passing states. With the list's
    // signals blocked, UpdateOk has to be called by hand at the end.
    const QSignalBlocker block(FList);
    FList->clear();
    for (const TIndustryPickRow &row : FRows.Rows) {
        auto *item = new QListWidgetItem(row.Text, FList);
        item->setData(rrAdd, row.AddRow);
        item->setData(rrMark, row.Mark);
        item->setData(rrNote, row.Note);
        item->setData(Qt::UserRole, row.AddRow ? 1 : 0);   // the item tag: 1 for the add row
    }
    // A Selected of -1 leaves no current row; the scroll is then skipped and UpdateOk turns the
    // button off.
    FList->setCurrentRow(FRows.Selected);
    if (FRows.Selected >= 0)
        FList->scrollToItem(FList->item(FRows.TopRow), QAbstractItemView::PositionAtTop);
    UpdateOk();
}

// Keeps the button in step with the current row. The accessible name is set with the caption so
// that screen readers announce the same action.
void TfIndustryPick::UpdateOk()
{
    const int row = FList->currentRow();
    BOk->setEnabled(row >= 0);
    const bool add = row >= 0 && FList->item(row)->data(rrAdd).toBool();
    const QString caption = add ? QStringLiteral("Add industry") : QStringLiteral("Use this industry");
    BOk->setText(caption);
    BOk->setAccessibleName(caption);
}

// Closes the dialog as accepted only after FChosen is set, because PickIndustry reads it right
// after an accepted result.
void TfIndustryPick::Choose()
{
    const int row = FList->currentRow();
    if (row < 0 || !BOk->isEnabled())
        return;
    if (!FList->item(row)->data(rrAdd).toBool()) {
        FChosen = FList->item(row)->text();
        accept();
        return;
    }
    // The name comes from the query stored with the rows, not from the row's text, which is
    // display text. When nothing was stored the dialog stays open for another try.
    if (AddNewIndustry(FRows.Query))
        accept();
}

// The first attempt passes false and may come back with similar names instead of a stored one. The
// user then either takes the first similar name, which ends without adding anything, or the name
// is sent again with true. FChosen gets the name as AddIndustry returned it in stored, not as it
// was typed.
bool TfIndustryPick::AddNewIndustry(const QString &name)
{
    for (;;) {
        QStringList similar;
        QString error;
        QString stored;
        if (AddIndustry(name, false, similar, error, stored)) {
            FChosen = stored;
            return true;
        }
        if (!similar.isEmpty()) {
            const QString s = similar.first();
            if (AskCard(QStringLiteral("Did you mean ") + s + QStringLiteral("?"),
                        QStringLiteral("A similar industry is already on the list"), SimilarIndustryBody(s, name),
                        QStringLiteral("Use ") + s, QStringLiteral("Add mine anyway"), QStringLiteral("TVINDUSTRY"), {},
                        QStringLiteral("industry_similar"))) {
                FChosen = s;
                return true;
            }
            similar.clear();
            if (AddIndustry(name, true, similar, error, stored)) {
                FChosen = stored;
                return true;
            }
        }
        // Reached when the last attempt failed. A true result starts over from the unforced
        // attempt, so the question about a similar industry can appear again; false gives up and
        // leaves FChosen as it was.
        if (!ReportServerFailure(QStringLiteral("while adding the industry"), QStringLiteral("The industry was not added"), error))
            return false;
    }
}

bool TfIndustryPick::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FSearch->Edit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // The selection stops at the ends instead of wrapping: Up on row 0 stays at 0, and
            // Down with no current row (-1) goes to 0.
            const int row = std::clamp(FList->currentRow() + (key == Qt::Key_Down ? 1 : -1), 0, FList->count() - 1);
            if (FList->count() > 0)
                FList->setCurrentRow(row);
            // Consumed here, so the edit does not act on the arrows as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfIndustryPick::keyPressEvent(QKeyEvent *event)
{
    // Enter is consumed even while the button is off, so QDialog's handling of the default button
    // never gets it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (BOk->isEnabled())
            Choose();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Ends with a result of its own, 3, because QDialog's handling of Esc would give Rejected
        // (0), the same as the Cancel button, and PickIndustry could not tell them apart.
        done(kIndustryPickBack);
        return;
    }
    QDialog::keyPressEvent(event);
}

bool PickIndustry(qint64 clientId, const QString &clientName, const QString &current, QString &industry,
                  const QString &suggestion, bool *wentBack)
{
    // Cleared before anything can return, so the caller reads false when the dialog was never
    // shown.
    if (wentBack)
        *wentBack = false;
    const QList<TIndustry> all = GetIndustries(true);
    if (all.isEmpty()) {
        InformCard(QStringLiteral("The list of industries is not available"), {},
                   QStringLiteral("Tavrel could not read it from the server. Try again in a moment."), QStringLiteral("Got it"),
                   QStringLiteral("TVWARN"), {}, QStringLiteral("industry_list_missing"));
        return false;
    }
    // The dialog has no parent that would delete it, and it must live until FChosen has been read
    // below.
    auto dialog = std::make_unique<TfIndustryPick>(clientName, all, current, suggestion);
    PopupOverActiveForm(dialog.get());
    const int result = ExecCard(dialog.get(), QString::fromLatin1(kIndustryPickKey), QStringLiteral("Industry"));
    if (wentBack)
        *wentBack = result == kIndustryPickBack;
    if (result != QDialog::Accepted)
        return false;
    industry = dialog->FChosen;
    // Choosing what the client already has counts as success without a call to the service. Case
    // is ignored: with "restaurant" stored and "Restaurant" picked, nothing is saved and industry
    // holds "Restaurant".
    if (industry.compare(current, Qt::CaseInsensitive) == 0)
        return true;
    // Repeats the save with the same choice for as long as ReportServerFailure returns true, so
    // the user need not pick again.
    for (;;) {
        QString error;
        if (SaveClientIndustry(clientId, industry, error))
            return true;
        if (!ReportServerFailure(QStringLiteral("while saving the industry"), QStringLiteral("The industry was not saved"), error))
            return false;
    }
}
