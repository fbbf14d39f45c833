/*
 * Shows a caller's list in a modal dialog and returns a code for the way the user left it. The
 * table model reads the items straight from that list, so a double-click or a bulk button writes
 * the choice into the item and then only has to signal the change and renew the hint text. The
 * layout is settled once at construction, with a taller form when the list holds a conflict that
 * can be switched.
 */
#include "uLeftoverReview.h"

#include "uCardKit.h"
#include "uCardTestHook.h"
#include "uCardWidgets.h"
#include "uFonts.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 560;
// Extra height for the hint and the two bulk buttons, which take up y 450 to 514. The note and the
// bottom buttons move down by it: the note from 452 to 530.
constexpr int kConflictRoom = 78;

} // namespace

// The rows of the list view, drawn from the check's list as they are asked for (no copy).
class TLeftoverModel : public QAbstractTableModel
{
public:
    TLeftoverModel(TLeftoverList &list, QObject *parent) : QAbstractTableModel(parent), FList(list) {}

    // Counted from the list on each call, and no row signals are sent, so the list must not grow
    // or shrink while the view shows it. A valid parent has no rows because the table is flat.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(FList.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Other roles get an empty value, which leaves font, colours and alignment to the view.
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(FList.size()))
            return {};
        const TLeftover &item = FList.at(size_t(index.row()));
        switch (index.column()) {
        case 0:
            return item.Friendly;
        case 1:
            return item.Key;
        default:
            // Worked out on each request and not stored, so a flipped TakeMine shows as soon as
            // the row is signalled as changed.
            return WhatHappens(item);
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char *const captions[] = {"Category", "Item", "What happens"};
        return section >= 0 && section < 3 ? QString::fromLatin1(captions[section]) : QVariant();
    }
    void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, 2)); }
    void AllChanged()
    {
        // With an empty list the last row would be -1, which gives no valid index to signal.
        if (!FList.empty())
            emit dataChanged(index(0, 0), index(int(FList.size()) - 1, 2));
    }

private:
    TLeftoverList &FList;
};

TfReview::TfReview(TLeftoverList &list, QWidget *owner) : QDialog(owner), FList(list)
{
    Build();
}

// Runs once from the constructor. The model and the hint label have to exist before the closing
// Refresh, which uses both.
void TfReview::Build()
{
    setObjectName(QStringLiteral("TfReview"));
    setWindowTitle(QStringLiteral("  Sync check"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setFont(UiFont(-12));

    const bool conflicts = HasSwitchableConflict(FList);
    const int extra = conflicts ? kConflictRoom : 0;
    // 720 by 560, or 720 by 638 with the conflict controls.
    setFixedSize(kWidth, kHeight + extra);

    BuildCardHeader(this, kWidth, QStringLiteral("This computer has extra data"),
                    QStringLiteral("Another workstation did the upgrade. Here is what only exists here."));
    SetupCardLabel(new TCardLabel, this, 32, 110, 656, 40,
                   QStringLiteral("Importing adds these items to your firm's cloud data. Nothing already on the server "
                                  "is changed: where both sides have a copy, the server's wins (\"server version "
                                  "kept\")."),
                   -14, CardColors::Text, false, true, 0);
    auto *summary = SetupCardLabel(new TCardLabel, this, 32, 154, 656, 20, CategorySummary(FList), -13,
                                   CardColors::Brand, true, false, 0);
    summary->setObjectName(QStringLiteral("ReviewSummary"));

    FModel = new TLeftoverModel(FList, this);
    FLV = new QTableView(this);
    FLV->setObjectName(QStringLiteral("ReviewList"));
    FLV->setGeometry(32, 182, 656, 264);
    FLV->setModel(FModel);
    FLV->setFont(UiFont(-13));
    FLV->setShowGrid(false);
    FLV->setSelectionBehavior(QAbstractItemView::SelectRows);
    FLV->setSelectionMode(QAbstractItemView::SingleSelection);
    FLV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FLV->verticalHeader()->hide();
    FLV->verticalHeader()->setDefaultSectionSize(QFontMetrics(FLV->font()).height() + 6);
    FLV->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FLV->horizontalHeader()->setHighlightSections(false);
    // The three widths make 636, 20 less than the view's 656, which is what remains for the frame
    // and a vertical scroll bar.
    FLV->setColumnWidth(0, 140);
    FLV->setColumnWidth(1, 140);
    FLV->setColumnWidth(2, 356);
    FLV->setWordWrap(false);
    FLV->setTextElideMode(Qt::ElideRight);
    connect(FLV, &QTableView::doubleClicked, this, [this](const QModelIndex &index) { ToggleRow(index.row()); });

    FConflictHint = SetupCardLabel(new TCardLabel, this, 32, 450, 656, 32, QString(), -12, CardColors::Text, false,
                                   true, 0);
    FConflictHint->setObjectName(QStringLiteral("ReviewConflictHint"));
    auto *mine = SetupCardButton(new TCardButton, this, 32, 484, 214, 30, QStringLiteral("Use this computer's for all"),
                                 CardColors::SecondaryButton, CardColors::Text, [this] { SetAllMine(true); });
    auto *firms = SetupCardButton(new TCardButton, this, 256, 484, 190, 30, QStringLiteral("Keep the firm's for all"),
                                  CardColors::SecondaryButton, CardColors::Text, [this] { SetAllMine(false); });
    mine->setObjectName(QStringLiteral("ReviewAllMine"));
    firms->setObjectName(QStringLiteral("ReviewAllFirms"));
    // Without conflicts the three are hidden but still created, so Refresh and ToggleRow can set
    // the hint's caption without a null check.
    for (QWidget *w : {static_cast<QWidget *>(FConflictHint), static_cast<QWidget *>(mine), static_cast<QWidget *>(firms)})
        w->setVisible(conflicts);

    auto *note = SetupCardLabel(new TCardLabel, this, 32, 452 + extra, 656, 34,
                                QStringLiteral("Transactions, history and pending sends are not merged, they belong to "
                                               "the workstation that created them. Old files are never deleted."),
                                -12, CardColors::Secondary, false, true, 0);
    note->setObjectName(QStringLiteral("ReviewNote"));
    auto *dontAsk = SetupCardButton(new TCardButton, this, 32, 496 + extra, 176, 44, QStringLiteral("Don't ask again"),
                                    CardColors::SecondaryButton, CardColors::Secondary);
    dontAsk->SetModalResult(kReviewDontAsk);
    dontAsk->setObjectName(QStringLiteral("ReviewDontAsk"));
    auto *notNow = SetupCardButton(new TCardButton, this, 220, 496 + extra, 140, 44, QStringLiteral("Not now"),
                                   CardColors::SecondaryButton, CardColors::Text);
    notNow->SetModalResult(kReviewNotNow);
    notNow->setObjectName(QStringLiteral("ReviewNotNow"));
    auto *import = SetupCardButton(new TCardButton, this, 428, 496 + extra, 260, 44, ImportButtonCaption(FList),
                                   CardColors::Brand, Qt::white);
    import->SetModalResult(kReviewImport);
    import->setObjectName(QStringLiteral("ReviewImport"));
    import->setEnabled(NewItemCount(FList) > 0);
    // Gives the hint its first text; it was created with an empty caption.
    Refresh();
}

void TfReview::Refresh()
{
    FModel->AllChanged();
    FConflictHint->SetCaption(ConflictHint(FList));
}

void TfReview::ToggleRow(int row)
{
    // The range test comes first because at() throws on a bad position, and a negative row would
    // turn into a huge size_t.
    if (row < 0 || row >= int(FList.size()) || !IsSwitchableConflict(FList.at(size_t(row))))
        return;
    TLeftover &item = FList.at(size_t(row));
    item.TakeMine = !item.TakeMine;
    FModel->RowChanged(row);
    FConflictHint->SetCaption(ConflictHint(FList));
}

// The two directions differ: true reaches only the conflicts that can be switched, while false
// clears the choice on every item marked as a conflict. Items without a conflict keep their value
// either way.
void TfReview::SetAllMine(bool mine)
{
    for (TLeftover &item : FList) {
        if (mine && IsSwitchableConflict(item))
            item.TakeMine = true;
        else if (!mine && item.Conflict)
            item.TakeMine = false;
    }
    Refresh();
}

// Closing the window by its frame arrives here through QDialog's close handling. The base version
// would end with 0, which is none of the review's result codes.
void TfReview::reject()
{
    done(kReviewClosed);
}

void TfReview::keyPressEvent(QKeyEvent *event)
{
    // Taken before QDialog sees it, since the base class answers Escape with reject(), and that
    // would return 2 here instead of 7.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        done(kReviewNotNow);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Blocks until the dialog ends. The form is gone on return, and the choices per rule remain in the
// list's TakeMine values, whichever result comes back.
int ShowLeftoverReview(TLeftoverList &list)
{
    TfReview form(list);
    PrepareCardForm(&form);
    CenterFormIn(&form, OwnerWorkArea(nullptr));
    return ExecCard(&form, QStringLiteral("leftover_review"), QStringLiteral("This computer has extra data"));
}
