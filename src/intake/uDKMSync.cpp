/*
 * Runs the portal inbox window: it loads the statement list on a worker, shows it as a grid of
 * account-years by month, and lets the user link clients, rename accounts and select months. FData
 * holds the loaded rows and FRows the filtered, sorted view of them, whose DataIdx points back
 * into FData; the grid model keeps no copy and reads both through the form. After FData, the
 * search or the sort changes, ApplyFilter has to run before FillGrid. After a link changes,
 * RefreshAll is needed, because link names come from a cache and the suggestions are computed from
 * it. RenderState then decides whether the grid or the state panel shows, and lays the window out
 * again.
 */
#include "uDKMSync.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uTableFields.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "services/uMainWindow.h"
#include "ui/uAppFiles.h"
#include "ui/uCardKit.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFlatEdit.h"
#include "ui/uFonts.h"
#include "ui/uQRAnimThread.h"
#include "ui/uVectorMarks.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>

// A QPointer goes back to null by itself when the window is destroyed, so CreateDKMSync can tell
// that it has to build a new one.
QPointer<TfDKMSync> fDKMSync;

namespace {

const QString kSelectionHint = QStringLiteral("click a month to select it; click an imported one to download it again");
constexpr int kHeaderHeight = 60;
constexpr int kToolbarHeight = 48;
constexpr int kBannerHeight = 40;
constexpr int kActionBarHeight = 64;

// Null when there is no data module or the clients table is not open. Callers take that as having
// no clients and carry on without links or suggestions.
TTVBridgeTable *Clients()
{
    TTVBridgeTable *t = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
    return t && t->Active() ? t : nullptr;
}

// Walks the clients table with its controls off and its current row kept.
void ForEachClient(TMemTable &t, const std::function<void()> &visit)
{
    // The visitors read the table's current row through its fields, so the walk has to move that
    // row. The bookmark is what brings the user's place back afterwards.
    const TBookmark mark = t.GetBookmark();
    t.DisableControls();
    try {
        for (t.First(); !t.Eof(); t.Next())
            visit();
    } catch (...) {
        // The same restoring steps as on the normal path, so a visitor that throws does not leave
        // the table's controls disabled or its row moved. The row goes back before the controls
        // are enabled, which keeps the walk out of sight.
        if (t.BookmarkValid(mark))
            t.GotoBookmark(mark);
        t.EnableControls();
        throw;
    }
    if (t.BookmarkValid(mark))
        t.GotoBookmark(mark);
    t.EnableControls();
}

// Card bodies are the cards' HTML subset once they hold "<b>"; a portal name must never turn a
// body into markup, so such a body gets an invisible break after each "<".
QString PlainCardBody(QString text)
{
    // Text without "<b>" passes unchanged. With it, "<b>" turns into "<", the zero-width break and
    // "b>", which reads the same but no longer matches the tag.
    if (text.contains(QLatin1String("<b>"), Qt::CaseInsensitive))
        text.replace(QLatin1Char('<'), QStringLiteral("<\u200B"));
    return text;
}

// The accessible name is copied from the caption once, so code that changes the caption later has
// to set it again. The height is 36; taller buttons are resized by the caller afterwards.
TCardButton *InboxButton(QWidget *parent, const QString &caption, bool primary, int fontHeight, int width)
{
    auto *button = new TCardButton(parent);
    button->setText(caption);
    button->setAccessibleName(caption);
    StyleCardButton(button, primary ? CardColors::Brand : CardColors::SecondaryButton, primary ? Qt::white : CardColors::Text, fontHeight);
    SetHandCursor(button);
    button->resize(width, 36);
    return button;
}

QLabel *PlainLabel(QWidget *parent, const QFont &font, const QString &colour)
{
    auto *label = new QLabel(parent);
    // A QLabel left to itself guesses whether its text is rich text. Fixed to plain text, a portal
    // name or message containing tags is shown letter by letter.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color:%1; background:transparent").arg(colour));
    return label;
}

// The link column's drop-down and the name column's edit.
class TDKMGridDelegate : public QStyledItemDelegate
{
public:
    explicit TDKMGridDelegate(TfDKMSync *form)
        : QStyledItemDelegate(form)
        , FForm(form)
    {
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.column() != 1)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *combo = new QComboBox(parent);
        // LinkEntries also refills the form's FComboMap, from entry text to client id.
        // ApplyTavrelPick looks the chosen text up there, so the list shown and the map belong
        // together.
        combo->addItems(FForm->LinkEntries(index.row()));
        return combo;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // Entry 0 stands for the present state, linked or unlinked, so closing the drop-down
            // without choosing commits an entry that changes no link. The popup is queued because
            // the view fills an editor before showing it.
            combo->setCurrentIndex(0);
            QueueOnMainThread(combo, [combo] { combo->showPopup(); });
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // The entry's text, not its position, goes to the model, since the text is the key
            // into FComboMap.
            model->setData(index, combo->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TfDKMSync *FForm;
};

} // namespace

// Hands out a reference to the one static string, so an assignment through it changes the address
// in the texts built from then on.
QString &DKMSupportAddress()
{
    static QString address = QStringLiteral("support@corvane.com");
    return address;
}

// --- the grid's model -----------------------------------------------------------------------------

TDKMGridModel::TDKMGridModel(TfDKMSync *form)
    : QAbstractTableModel(form)
    , FForm(form)
{
}

int TDKMGridModel::rowCount(const QModelIndex &parent) const
{
    // Counts the visible rows, not the loaded ones. A valid parent gets 0 because a table's cells
    // have no children.
    return parent.isValid() ? 0 : int(FForm->FRows.size());
}

int TDKMGridModel::columnCount(const QModelIndex &parent) const
{
    // Client, link, account name and year are columns 0 to 3; the months January to December are 4
    // to 15. The "col - 4" used throughout turns a column into an index of Months.
    return parent.isValid() ? 0 : 16;
}

QVariant TDKMGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return ColumnCaption(section, FForm->FSortCol, FForm->FSortAsc);
    if (role == Qt::BackgroundRole)
        return section == FForm->FSortCol ? QColor(0xB5, 0xD4, 0xF4) : CardColors::HeaderFill;
    if (role == Qt::ForegroundRole)
        return CardColors::GridHeaderText;
    if (role == Qt::FontRole)
        return UiFont(12, true);
    return {};
}

Qt::ItemFlags TDKMGridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The view refuses to open an editor on a cell without this flag, even when GridClickCell asks
    // for it directly.
    if (index.column() == 1 || index.column() == 2)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TDKMGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(FForm->FRows.size()))
        return {};
    const TGridRow &gridRow = FForm->FRows[std::size_t(index.row())];
    // The position in the grid is not the position in FData once a search or sort applies; DataIdx
    // makes the step between them. It stays valid only while FData keeps its rows, so a reload has
    // to be followed by ApplyFilter.
    const TDKMAcctYear &row = FForm->FData[std::size_t(gridRow.DataIdx)];
    const int col = index.column();
    const QString linked = FForm->LinkedNameCached(row.ClientId);
    // Compares with the visible row above, so the bold name moves with filter and sort. Sorted by
    // year, a client whose rows are scattered is emphasised at the start of each run.
    const bool firstOfClient = index.row() == 0 || FForm->FRows[std::size_t(index.row() - 1)].ClientId != row.ClientId;
    const bool highlighted = !FForm->FHighlightClientId.isEmpty() && row.ClientId == FForm->FHighlightClientId;
    // Null for the first four columns. The branches below test it before use, except the month
    // text, which is reached after columns 0 to 3 have returned.
    const TDKMCell *cell = col >= 4 ? &row.Months[std::size_t(col - 4)] : nullptr;

    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        if (col == 0)
            return row.ClientName;
        if (col == 1) {
            qint64 id = 0;
            QString suggested;
            if (linked.isEmpty())
                FForm->SuggestionFor(row.ClientId, id, suggested);
            return LinkCellText(linked, suggested);
        }
        if (col == 2)
            return PostsAsCellText(row);
        if (col == 3)
            return QString::number(row.Year);
        return MonthCellText(*cell);
    }
    case Qt::EditRole:
        // The editor starts from the stored name, not from the display text that PostsAsCellText
        // makes of it.
        if (col == 2)
            return row.PostsAs;
        return data(index, Qt::DisplayRole);
    case Qt::TextAlignmentRole:
        return col >= 3 ? int(Qt::AlignCenter) : int(Qt::AlignVCenter | Qt::AlignLeft);
    case Qt::FontRole: {
        const bool bold = (col == 0 && firstOfClient) || (col == 1 && highlighted) || (cell && cell->HasStatement() && cell->Sel);
        return UiFont(13, bold);
    }
    case Qt::BackgroundRole:
        // The order matters: the link cell also satisfies "col <= 3", so its deeper amber has to
        // be decided before the pale yellow of the row's other leading cells.
        if (highlighted && col == 1)
            return QColor(0xFF, 0xE0, 0x8C);
        if (highlighted && col <= 3)
            return QColor(0xFF, 0xF7, 0xCC);
        // Selected is asked before imported, because an imported month can be selected to download
        // it again and must then look selected.
        if (cell && cell->HasStatement())
            return cell->Sel ? QColor(0xCF, 0xE4, 0xFA) : cell->Imported ? QColor(0xEB, 0xEB, 0xEB) : QColor(0xD8, 0xF0, 0xD8);
        return QColor(Qt::white);
    case Qt::ForegroundRole:
        if (col == 0)
            return firstOfClient ? QColor(Qt::black) : CardColors::FaintText;
        if (col == 1) {
            if (!linked.isEmpty())
                return CardColors::GridHeaderText;
            // The colour is decided by the text the cell shows: a text holding "» " gets the
            // portal's ink. A change to the wording in LinkCellText can therefore change the
            // colour too.
            return data(index, Qt::DisplayRole).toString().contains(QLatin1String("» ")) ? CardColors::PortalInk
                                                                                         : CardColors::FaintText;
        }
        if (col == 2)
            return IsCreditAccountType(row.AcctType) ? QColor(0x4A, 0x34, 0xB7) : QColor(Qt::black);
        if (col == 3)
            return CardColors::FaintText;
        if (cell && cell->HasStatement())
            return cell->Sel ? CardColors::NavyInk : cell->Imported ? CardColors::FaintText : CardColors::DoneGreen;
        return QColor(Qt::black);
    default:
        return {};
    }
}

bool TDKMGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    const int row = index.row();
    const QString text = value.toString();
    if (index.column() == 2) {
        // RenamePostsAs announces the change itself through Changed, and may touch other rows of
        // the same account, so no signal is sent for this one cell.
        FForm->RenamePostsAs(row, text);
        return true;
    }
    if (index.column() == 1) {
        // The pick runs after the drop-down has closed and the grid's event has finished.
        QueueOnMainThread(FForm, [form = FForm, row, text] { form->ApplyTavrelPick(row, text); });
        return true;
    }
    return false;
}

// For when the set or order of rows has changed. The view forgets its current cell and closes open
// editors, so a mere change of look goes through Changed instead.
void TDKMGridModel::Reset()
{
    beginResetModel();
    endResetModel();
}

// Repaints the cells and headers in place, keeping the current cell and the scroll position. With
// no rows there is no valid last index, so the cell signal is left out and just the headers are
// announced.
void TDKMGridModel::Changed()
{
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 15));
    emit headerDataChanged(Qt::Horizontal, 0, 15);
}

// --- the window -----------------------------------------------------------------------------------

TfDKMSync *CreateDKMSync()
{
    // One window is reused for as long as it lives; closing it only hides it unless it is set to
    // be deleted, and its loaded rows then stay.
    if (!fDKMSync)
        fDKMSync = new TfDKMSync();
    return fDKMSync;
}

TfDKMSync::TfDKMSync(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("fDKMSync"));
    setWindowTitle(QStringLiteral("  Dokimo"));
    // The size is set before BuildUi, whose closing LayoutPanels works from width and height.
    resize(1280, 760);
    setStyleSheet(QStringLiteral("TfDKMSync { background: white; }"));
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // gives it; the strips and the action bar below need it for the same reason.
    setAttribute(Qt::WA_StyledBackground);
    BuildUi();
}

TfDKMSync::~TfDKMSync()
{
    FLoadAnim.reset();   // the thread stops before its track goes
}

void TfDKMSync::BuildUi()
{
    FHdrBox = new QWidget(this);
    // The header is a bare widget without a class of its own; eventFilter catches its paint events
    // and draws it.
    FHdrBox->installEventFilter(this);

    FSearchBox = new TFlatEdit(this);
    FSearchBox->SetTextHint(QStringLiteral("Search clients"));
    FSearchBox->setFont(UiFont(13));
    Edit_Search = FSearchBox->Edit();
    connect(Edit_Search, &QLineEdit::textChanged, this, [this] { Edit_SearchChange(); });
    FRefresh = InboxButton(this, QStringLiteral("Check for statements"), true, 14, 210);
    connect(FRefresh, &QAbstractButton::clicked, this, [this] { bRefreshClick(); });

    Panel_Banner = new QWidget(this);
    Panel_Banner->setStyleSheet(QStringLiteral("background:" TAVREL_HEX_BANNER_FILL));
    Panel_Banner->setAttribute(Qt::WA_StyledBackground);
    FBannerText = PlainLabel(Panel_Banner, UiFont(13), QStringLiteral(TAVREL_HEX_BANNER_INK));
    bBannerAction = InboxButton(Panel_Banner, QStringLiteral("Link matched clients"), true, 14, 200);
    connect(bBannerAction, &QAbstractButton::clicked, this, [this] { bBannerActionClick(); });

    Panel_Success = new QWidget(this);
    Panel_Success->setStyleSheet(QStringLiteral("background:" TAVREL_HEX_DONE_FILL));
    Panel_Success->setAttribute(Qt::WA_StyledBackground);
    FSuccessText = PlainLabel(Panel_Success, UiFont(14, true), QStringLiteral(TAVREL_HEX_DONE_GREEN));
    auto *send = InboxButton(Panel_Success, QStringLiteral("Continue to send »"), true, 14, 190);
    send->setObjectName(QStringLiteral("bSuccessSend"));
    connect(send, &QAbstractButton::clicked, this, [this] { bSuccessSendClick(); });
    auto *dismiss = InboxButton(Panel_Success, QStringLiteral("Dismiss"), false, 14, 110);
    connect(dismiss, &QAbstractButton::clicked, this, [this] { bSuccessDismissClick(); });
    Panel_Success->hide();

    FModel = new TDKMGridModel(this);
    FGrid = new QTableView(this);
    FGrid->setModel(FModel);
    FGrid->setItemDelegate(new TDKMGridDelegate(this));
    // The view opens no editor by itself. GridClickCell does it on a single click, and just for
    // the link and account name columns.
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FGrid->verticalHeader()->hide();
    FGrid->verticalHeader()->setDefaultSectionSize(26);
    FGrid->horizontalHeader()->setHighlightSections(false);
    FGrid->horizontalHeader()->setSectionsClickable(true);
    FGrid->setFont(UiFont(13));
    FGrid->setStyleSheet(QStringLiteral("QTableView { gridline-color:" TAVREL_HEX_GRID_LINE "; background:white; selection-background-color:" TAVREL_HEX_SELECTION ";"
                                        " selection-color:black; }"
                                        "QHeaderView::section { background:" TAVREL_HEX_HEADER_FILL "; color:" TAVREL_HEX_GRID_HEADER_TEXT "; font-weight:bold; border:0;"
                                        " border-right:1px solid " TAVREL_HEX_GRID_LINE "; padding:4px; }"));
    // Sorting resets the model, so it is queued until the header has finished with the click that
    // asked for it.
    connect(FGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int col) { QueueOnMainThread(this, [this, col] { SortBy(col); }); });
    connect(FGrid, &QTableView::clicked, this, [this](const QModelIndex &index) { GridClickCell(index.row(), index.column()); });

    Panel_State = new QWidget(this);
    FStateTitle = PlainLabel(Panel_State, UiSemiboldFont(22), QStringLiteral(TAVREL_HEX_TEXT));
    FStateTitle->setAlignment(Qt::AlignHCenter);
    FStateBody = PlainLabel(Panel_State, UiFont(14), QStringLiteral(TAVREL_HEX_MUTED_TEXT));
    FStateBody->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FStateBody->setWordWrap(true);
    bStateAction = InboxButton(Panel_State, QString(), true, 15, 220);
    bStateAction->resize(220, 44);
    connect(bStateAction, &QAbstractButton::clicked, this, [this] { bStateActionClick(); });
    bStateSecondary = InboxButton(Panel_State, QStringLiteral("Get help..."), false, 15, 220);
    bStateSecondary->resize(220, 44);
    bStateSecondary->hide();
    connect(bStateSecondary, &QAbstractButton::clicked, this, [this] { bStateSecondaryClick(); });

    FActionBar = new QWidget(this);
    FActionBar->setStyleSheet(QStringLiteral("background:" TAVREL_HEX_FOOT_FILL));
    FActionBar->setAttribute(Qt::WA_StyledBackground);
    FSelectAllNew = InboxButton(FActionBar, QStringLiteral("Select all new"), false, 14, 150);
    connect(FSelectAllNew, &QAbstractButton::clicked, this, [this] { bSelectAllNewClick(); });
    FClear = InboxButton(FActionBar, QStringLiteral("Clear"), false, 14, 90);
    connect(FClear, &QAbstractButton::clicked, this, [this] { bClearSelClick(); });
    FLegend = PlainLabel(FActionBar, UiFont(12), QStringLiteral(TAVREL_HEX_NOTE_TEXT));
    FSelText = PlainLabel(FActionBar, UiFont(12), QStringLiteral(TAVREL_HEX_SECONDARY));
    FImport = InboxButton(FActionBar, QStringLiteral("Import statements"), true, 15, 230);
    FImport->resize(230, 40);
    // Disabled until UpdateActionButtons finds at least one selected month.
    FImport->setEnabled(false);
    connect(FImport, &QAbstractButton::clicked, this, [this] { bImportClick(); });
    FClose = InboxButton(FActionBar, QStringLiteral("Close"), false, 14, 110);
    connect(FClose, &QAbstractButton::clicked, this, [this] { close(); });

    // Ends the highlight set by FocusClient after 7 seconds. It fires once per start, and
    // FocusClient restarts it for each new highlight.
    FSpotFade = new TProgramTimer(this);
    FSpotFade->setObjectName(QStringLiteral("HighlightFade"));
    FSpotFade->SetInterval(7000);
    FSpotFade->SetSingleShot(true);
    FSpotFade->OnTimer = [this] { ClearHighlight(); };
    LayoutPanels();
}

// Stacks the window from the top and gives the grid what is left above the action bar. At 1280 by
// 760 without strips, the top is 60 + 8 + 48 = 116 and the bottom 760 - 64 = 696, so the grid is
// 580 high. The strips take room only while visible, so showing or hiding one has to be followed
// by a call here.
void TfDKMSync::LayoutPanels()
{
    const int w = width();
    const int h = height();
    FHdrBox->setGeometry(0, 0, w, kHeaderHeight);
    int top = kHeaderHeight + 8;
    FSearchBox->setGeometry(16, top + 6, 300, 30);
    FRefresh->move(w - 16 - FRefresh->width(), top + 2);
    top += kToolbarHeight;
    if (Panel_Banner->isVisible()) {
        Panel_Banner->setGeometry(0, top, w, kBannerHeight);
        FBannerText->setGeometry(16, 0, w - 260, kBannerHeight);
        bBannerAction->move(w - 16 - bBannerAction->width(), 2);
        top += kBannerHeight;
    }
    if (Panel_Success->isVisible()) {
        Panel_Success->setGeometry(0, top, w, kBannerHeight + 4);
        FSuccessText->setGeometry(16, 0, w - 360, kBannerHeight + 4);
        // The buttons come in the order they were made and are placed from the right edge inwards.
        // In a window 1280 wide, "Continue to send »" (190) starts at 1074 and "Dismiss" (110) at
        // 956, with 8 pixels between them.
        const QList<TCardButton *> buttons = Panel_Success->findChildren<TCardButton *>();
        int right = w - 16;
        for (TCardButton *b : buttons) {
            right -= b->width();
            b->move(right, 4);
            right -= 8;
        }
        top += kBannerHeight + 4;
    }
    const int bottom = h - kActionBarHeight;
    FGrid->setGeometry(0, top, w, bottom - top);
    // The state panel covers exactly the grid's area; RenderState shows one of the two at a time.
    Panel_State->setGeometry(0, top, w, bottom - top);
    FStateTitle->setGeometry(40, 60, w - 80, 34);
    FStateBody->setGeometry(w / 2 - 300, 104, 600, 90);
    const int buttonsTop = FStateBody->y() + FStateBody->height() + 28;
    // Two buttons of 220 with a gap of 16 are centred as a pair: 228 left of the middle is 220 +
    // 8. A single button is centred alone.
    if (bStateSecondary->isVisible()) {
        bStateAction->move(w / 2 - 228, buttonsTop);
        bStateSecondary->move(w / 2 + 8, buttonsTop);
    } else {
        bStateAction->move((w - bStateAction->width()) / 2, buttonsTop);
    }
    FActionBar->setGeometry(0, bottom, w, kActionBarHeight);
    FSelectAllNew->move(16, 14);
    FClear->move(16 + FSelectAllNew->width() + 8, 14);
    FLegend->setGeometry(FClear->x() + FClear->width() + 16, 10, 320, 20);
    FSelText->setGeometry(FLegend->x(), 32, 420, 20);
    FClose->move(w - 16 - FClose->width(), 14);
    FImport->move(FClose->x() - 12 - FImport->width(), 12);
    // The overlay exists only after the first ShowLoading(true). It leaves the header uncovered:
    // in a window 760 high it is 700 high, and the logo starts at (700 - 178) / 2 = 261, never
    // above 12.
    if (FLoadOverlay) {
        FLoadOverlay->setGeometry(0, kHeaderHeight, w, h - kHeaderHeight);
        const int oh = FLoadOverlay->height();
        const int logoTop = std::max(12, (oh - 178) / 2);
        FLoadLogo->setGeometry((w - 52) / 2, logoTop, 52, 52);
        FLoadTitle->setGeometry(0, logoTop + 52 + 14, w, 26);
        FLoadSub->setGeometry(0, logoTop + 52 + 44, w, 20);
        FLoadTrack->setGeometry((w - 520) / 2, logoTop + 52 + 44 + 84, 520, 8);
    }
    // Comes after the grid has its new geometry, because the column widths are taken from its
    // viewport.
    SizeColumns();
}

void TfDKMSync::SizeColumns()
{
    if (!FGrid)
        return;
    // The 464 pixels are the fixed columns: 56 for the year and 12 times 34 for the months. The
    // first three columns share the rest.
    int free = FGrid->viewport()->width() - 464;
    const bool overflow = FGrid->verticalScrollBar()->isVisible();
    // The scroll bar can already be visible while the viewport still has the grid's full width.
    // Its width is taken off only then; once the viewport has shrunk, it would be counted twice.
    if (overflow && FGrid->viewport()->width() == FGrid->width())
        free -= FGrid->verticalScrollBar()->width();
    // Keeps the three text columns at 480 together in a narrow window. With a viewport of 1280,
    // 816 are free, split into 277, 245 and the remaining 294; the third takes the rest so that
    // rounding loses no pixel.
    free = std::max(free, 480);
    const int c0 = int(std::lround(free * 0.34));
    const int c1 = int(std::lround(free * 0.30));
    FGrid->setColumnWidth(0, c0);
    FGrid->setColumnWidth(1, c1);
    FGrid->setColumnWidth(2, free - c0 - c1);
    FGrid->setColumnWidth(3, 56);
    for (int c = 4; c < 16; ++c)
        FGrid->setColumnWidth(c, 34);
}

bool TfDKMSync::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FHdrBox && event->type() == QEvent::Paint) {
        QPainter painter(FHdrBox);
        PaintHeader(painter);
        // The event counts as handled, so the widget's own painting does not follow.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Reads FSubtitle and FLastRefresh at the moment of painting. Changing either shows up only after
// FHdrBox->update(), which RenderState and UpdateRefreshedLabel call.
void TfDKMSync::PaintHeader(QPainter &painter)
{
    const QRect r = FHdrBox->rect();
    QLinearGradient gradient(r.topLeft(), r.topRight());
    gradient.setColorAt(0, CardColors::Brand);
    gradient.setColorAt(1, CardColors::HeaderTop);
    painter.fillRect(r, gradient);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::white);
    painter.setFont(UiFont(18, true));
    painter.drawText(QRect(24, 6, r.width() / 2, 26), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Dokimo"));
    painter.setPen(CardColors::HeaderSubtitle);
    painter.setFont(UiFont(13));
    painter.drawText(QRect(24, 33, r.width() / 2, 20), Qt::AlignLeft | Qt::AlignVCenter, FSubtitle);
    // FLastRefresh is set after a successful load, so a failed check leaves the earlier time
    // standing, or "never".
    const QString checked = FLastRefresh.isValid()
                                ? QStringLiteral("Last checked: ") + FLastRefresh.toString(QStringLiteral("M/d/yyyy  h:mm AP"))
                                : QStringLiteral("Last checked: never");
    painter.drawText(QRect(r.width() / 2, 0, r.width() / 2 - 24, r.height()), Qt::AlignRight | Qt::AlignVCenter, checked);
}

void TfDKMSync::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    LayoutPanels();
}

void TfDKMSync::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfDKMSync::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs on each show of the window, not just the first, so links changed while it was hidden
    // are picked up.
    FormShow();
}

bool TfDKMSync::event(QEvent *event)
{
    const bool done = QWidget::event(event);
    // Activated, the window has its frame: now the frame itself can go where FormShow meant.
    if (event->type() == QEvent::WindowActivate && FFramePlace) {
        const QPoint place = *FFramePlace;
        // Cleared at the first activation whether or not a move follows, so later activations do
        // not pull back a window the user has moved.
        FFramePlace.reset();
        // Equal sizes mean no frame is reported, and then there is no title bar to correct for.
        if (frameGeometry().size() != size() && frameGeometry().topLeft() != place)
            move(place);
    }
    return done;
}

void TfDKMSync::FormShow()
{
    const QString focus = FocusClientId;
    ClearHighlight();
    FocusClientId = focus;
    FLegend->setText(QStringLiteral("○ available      ● selected      ✓ imported"));
    FSelText->setText(kSelectionHint);
    if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centred when it fits: 1280 on a work area 1920 wide starts 320 from its left edge. A
        // wider window starts at the left edge, so that its beginning stays reachable.
        const int left = width() > area.width() ? area.left() : area.left() + (area.width() - width()) / 2;
        // The frame's top edge goes 8 pixels below the work area's. Before the window is first
        // mapped its frame is not known, and the move puts the client area there with the title
        // bar above the screen: the window is placed again once it has its frame (event).
        FFramePlace = QPoint(left, area.top() + 8);
        move(*FFramePlace);
    }
    SizeColumns();
    // The order from here on matters: the suggestions and the filter ask for link names and so
    // need a fresh cache, the grid needs the filtered rows, and RenderState needs the number of
    // suggestions.
    FLinkedCache.clear();
    ComputeSuggestions();
    ApplyFilter();
    FillGrid();
    UpdateRefreshedLabel();
    RenderState();
    TTVBridgeTable *queue = DataModule1 ? DataModule1->Table_Send2Server : nullptr;
    // The success strip offers to continue to sending, so it does not outlast an empty or closed
    // Table_Send2Server.
    if (!queue || !queue->Active() || queue->IsEmpty())
        Panel_Success->hide();
    if (!FocusClientId.isEmpty()) {
        // FocusClient searches FRows and uses FocusClientId up, so a window that has not loaded
        // yet has to load first.
        if (!FHasLoaded)
            bRefreshClick();
        FocusClient();
    }
}

void TfDKMSync::OpenForClient(const QString &dkmClientId)
{
    ClearHighlight();
    FocusClientId = dkmClientId.trimmed();
    // A visible window gets no show event, so the loading and focusing that FormShow would do
    // happen here.
    if (isVisible()) {
        if (!FHasLoaded)
            bRefreshClick();
        FocusClient();
    } else {
        show();   // FormShow loads and focuses
    }
    raise();
    activateWindow();
}

// --- links and counters ---------------------------------------------------------------------------

QString TfDKMSync::LinkedNameCached(const QString &dkmClientId) const
{
    // Emptiness means "not built yet", so the cache is filled on first use after being cleared.
    // Whoever changes a link has to clear it, as RefreshAll does, or old names keep being
    // returned.
    if (FLinkedCache.isEmpty()) {
        FLinkedCache.insert(QString(), QString());   // marks the cache as built
        if (TTVBridgeTable *t = Clients()) {
            const TClientFields f(*t);
            ForEachClient(*t, [&] {
                const QString key = f.DkmClientId.AsString().trimmed();
                // When two clients carry the same portal id, the first in table order wins, as in
                // TavrelClientIdFor.
                if (!key.isEmpty() && !FLinkedCache.contains(key))
                    FLinkedCache.insert(key, f.ClientName.AsString());
            });
        }
    }
    // An empty answer means not linked; that is how the callers here test for a link.
    return dkmClientId.isEmpty() ? QString() : FLinkedCache.value(dkmClientId);
}

qint64 TfDKMSync::TavrelClientIdFor(const QString &dkmClientId) const
{
    TTVBridgeTable *t = Clients();
    if (!t || dkmClientId.isEmpty())
        return 0;
    // The walk cannot be stopped early, so the first hit is kept by testing for 0, which is also
    // the answer when no client is linked.
    qint64 found = 0;
    const TClientFields f(*t);
    ForEachClient(*t, [&] {
        if (found == 0 && f.DkmClientId.AsString().trimmed() == dkmClientId)
            found = f.Id.AsLargeInt();
    });
    return found;
}

int TfDKMSync::NewLinkedCount() const
{
    // The leading :: reaches the pure function of uDKMInbox; without it the name would find this
    // method.
    return ::NewLinkedCount(FData, [this](const QString &id) { return LinkedNameCached(id); });
}

int TfDKMSync::ClientsWithNewCount() const
{
    return ::ClientsWithNewCount(FData);
}

int TfDKMSync::SelectedCount() const
{
    return ::SelectedCount(FData);
}

int TfDKMSync::UnlinkedClientCount() const
{
    return ::UnlinkedClientCount(FData, [this](const QString &id) { return LinkedNameCached(id); });
}

void TfDKMSync::ComputeSuggestions()
{
    // Cleared before the table is looked at, so that a closed table leaves no suggestions from an
    // earlier run.
    FSuggestions.clear();
    TTVBridgeTable *t = Clients();
    if (!t)
        return;
    std::vector<TDKMCandidate> candidates;
    const TClientFields f(*t);
    ForEachClient(*t, [&] {
        if (f.DkmClientId.AsString().trimmed().isEmpty())
            candidates.push_back({f.Id.AsLargeInt(), f.ClientName.AsString()});
    });
    std::vector<TDKMNamed> unlinked;
    // FData has one row per account and year, so a client can appear many times. Passed on twice,
    // it could take a second candidate of the same name.
    QSet<QString> seen;
    for (const TDKMAcctYear &row : FData) {
        if (seen.contains(row.ClientId))
            continue;
        seen.insert(row.ClientId);
        if (LinkedNameCached(row.ClientId).isEmpty())
            unlinked.push_back({row.ClientId, row.ClientName});
    }
    FSuggestions = SuggestLinks(unlinked, candidates);
}

// On false both outputs stay as they were. Callers start with an empty name and 0, and read the
// empty name as no suggestion.
bool TfDKMSync::SuggestionFor(const QString &dkmClientId, qint64 &clientId, QString &clientName) const
{
    for (const TDKMSuggestion &s : FSuggestions)
        if (s.PortalClientId == dkmClientId) {
            clientId = s.ClientId;
            clientName = s.ClientName;
            return true;
        }
    return false;
}

// To be called after links or FData have changed. Each step uses the one before: fresh link names
// feed the suggestions and the sort by link, and the counters shown by RenderState and the badge
// use the same cache.
void TfDKMSync::RefreshAll()
{
    FLinkedCache.clear();
    ComputeSuggestions();
    ApplyFilter();
    FillGrid();
    RenderState();
    UpdateDockBadge();
}

void TfDKMSync::UpdateDockBadge()
{
    if (MainWindowWidget())
        MainWindowDKMBadge(NewLinkedCount());
}

// Replaces FRows without telling the grid; FillGrid has to follow.
void TfDKMSync::ApplyFilter()
{
    FRows = VisibleRows(FData, Edit_Search->text(), FSortCol, FSortAsc, [this](const QString &id) { return LinkedNameCached(id); });
}

void TfDKMSync::FillGrid()
{
    FModel->Reset();
    // A different number of rows can bring or remove the scroll bar, which changes the room for
    // the columns.
    SizeColumns();
    UpdateActionButtons();
}

void TfDKMSync::SortBy(int col)
{
    NextSort(col, FSortCol, FSortAsc);
    ApplyFilter();
    FillGrid();
}

void TfDKMSync::Edit_SearchChange()
{
    // Text typed before the first load is not lost: ApplyFilter reads the search field itself when
    // the rows arrive.
    if (!FHasLoaded)
        return;
    ApplyFilter();
    FillGrid();
}

void TfDKMSync::UpdateActionButtons()
{
    const int n = SelectedCount();
    FImport->setText(ImportButtonText(n));
    FImport->setAccessibleName(FImport->text());
    FImport->setEnabled(n > 0);
    FClear->setEnabled(n > 0);
    // Enabled only when a linked client has a new statement, since bSelectAllNewClick passes over
    // unlinked clients and would otherwise select nothing.
    FSelectAllNew->setEnabled(NewLinkedCount() > 0);
}

void TfDKMSync::UpdateRefreshedLabel()
{
    FHdrBox->update();
}

// --- state ----------------------------------------------------------------------------------------

void TfDKMSync::RenderState()
{
    // Derived anew from the key, the load flag, the last error and the row count on each call, so
    // no other code sets the state directly. The click on the state button relies on the value
    // stored here.
    FState = ComputeState(DKMHasKey(), FHasLoaded, FLastError, FData.size());
    const int suggestions = int(FSuggestions.size());
    const int unlinked = FState == TInboxState::isGrid ? UnlinkedClientCount() : 0;
    FSubtitle = SubtitleText(FState, FState == TInboxState::isGrid ? NewLinkedCount() : 0, ClientsWithNewCount(), unlinked);
    const QString banner = BannerText(FState, suggestions, unlinked);
    Panel_Banner->setVisible(!banner.isEmpty());
    FBannerText->setText(banner);
    const QString bannerButton = BannerButtonText(FState, suggestions);
    bBannerAction->setVisible(!bannerButton.isEmpty());
    bBannerAction->setText(bannerButton);

    const bool grid = FState == TInboxState::isGrid;
    Panel_State->setVisible(!grid);
    if (!grid) {
        const TStatePanelTexts texts = StatePanelTexts(FState, FLastError);
        FStateTitle->setText(texts.Title);
        FStateBody->setText(texts.Body);
        bStateAction->setText(texts.Action);
        bStateAction->setAccessibleName(texts.Action);
        bStateSecondary->setVisible(texts.Secondary);
        // The success strip belongs to the grid and does not stay beside a state panel.
        Panel_Success->hide();
    }
    FGrid->setVisible(grid);
    // Selection and import tools make no sense without rows. The refresh button goes as well,
    // because the state panel's own button takes over its job; Close stays in every state.
    for (QWidget *w : {static_cast<QWidget *>(FSelectAllNew), static_cast<QWidget *>(FClear), static_cast<QWidget *>(FImport),
                       static_cast<QWidget *>(FLegend), static_cast<QWidget *>(FSelText), static_cast<QWidget *>(FRefresh)})
        w->setVisible(grid);
    UpdateActionButtons();
    FHdrBox->update();
    // Last, because the layout reserves room according to which strips and buttons are visible by
    // now.
    LayoutPanels();
}

void TfDKMSync::bStateActionClick()
{
    // One button serves the states of the panel: without a key it explains the setup, otherwise it
    // checks for statements.
    if (FState == TInboxState::isNoKey) {
        ShowPortalSetupHelp();
        return;
    }
    bRefreshClick();
}

void TfDKMSync::bStateSecondaryClick()
{
    ShowPortalSetupHelp();
}

void TfDKMSync::bSuccessDismissClick()
{
    Panel_Success->hide();
    LayoutPanels();
}

void TfDKMSync::ShowPortalSetupHelp()
{
    InformCard(QStringLiteral("Dokimo is set up for you"), QStringLiteral("Corvane support connects it to your firm"),
               QStringLiteral("The Dokimo connection comes with your firm's Tavrel account.\r\n\r\n"
                              "Corvane support sets it up, and Tavrel picks it up by itself the next time it opens.\r\n\r\n"
                              "There is nothing to enter in Tavrel.\r\n\r\n"
                              "To turn it on, or if it stopped working, contact support at %1.\r\n\r\n"
                              "Your clients and statements are not affected.")
                   .arg(DKMSupportAddress()),
               QStringLiteral("Got it"), QStringLiteral("TVKEY"));
}

void TfDKMSync::InformInbox(const QString &title, const QString &bodyHtml, const QStringList &names)
{
    // Two names go in through a single arg call. Done one after the other, a "%2" inside the first
    // name would be taken for the place of the second.
    QString body = HtmlToPlainText(bodyHtml);
    // Names from the portal go in after the conversion, as the plain text they are.
    if (names.size() == 1)
        body = body.arg(names.at(0));
    else if (names.size() == 2)
        body = body.arg(names.at(0), names.at(1));
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QuietFocusHelpers();
    InformCard(title, QString(), PlainCardBody(body), QStringLiteral("Got it"));
}

bool TfDKMSync::AskImport(const QString &title, const QString &bodyHtml, const QString &subtitle)
{
    QString body = HtmlToPlainText(bodyHtml);
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QuietFocusHelpers();
    return AskCard(title, subtitle, body, QStringLiteral("Import"), QStringLiteral("Not now"), QStringLiteral("TVLINK"));
}

void TfDKMSync::ShowSuccess(const QString &text)
{
    FSuccessText->setText(QStringLiteral("✓   ") + text);
    // Shown before the layout, which gives the strip its place only when it is visible.
    Panel_Success->show();
    Panel_Success->raise();
    LayoutPanels();
}

QString TfDKMSync::SelectionText() const
{
    return FSelText->text();
}

QString TfDKMSync::SuccessText() const
{
    return FSuccessText->text();
}

bool TfDKMSync::SuccessShown() const
{
    // Also false while the window itself is hidden, because isVisible asks the parents too.
    return Panel_Success->isVisible();
}

// --- checking for statements ----------------------------------------------------------------------

void TfDKMSync::ShowLoading(bool on)
{
    // The overlay is built on first use and kept for later checks, so the logo file is looked for
    // only once per window.
    if (on && !FLoadOverlay) {
        FLoadOverlay = new QWidget(this);
        FLoadOverlay->setAutoFillBackground(true);
        FLoadLogo = new QLabel(FLoadOverlay);
        QString logo = DKMLogoFile();
        if (logo.isEmpty())
            logo = DKMLogoCacheFile();
        // A missing file and one that cannot be read both end as a null image, and the drawn
        // initial takes the logo's place.
        const QImage image = logo.isEmpty() ? QImage() : ReadUntrustedPicture(logo);
        if (!image.isNull()) {
            FLoadLogo->setPixmap(QPixmap::fromImage(image.scaled(52, 52, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        } else {
            QPixmap mark(52, 52);
            mark.fill(Qt::transparent);
            {
                // The portal's initial on a 44-pixel round mark, centred in the logo's square.
                QPainter p(&mark);
                p.translate(4, 4);
                DrawTextMark(p, 44, QStringLiteral("D"), CardColors::PortalInk, 0.5);
            }
            // The inner block has ended the painter by now; a pixmap should not be handed on while
            // it is still being painted.
            FLoadLogo->setPixmap(mark);
        }
        FLoadTitle = PlainLabel(FLoadOverlay, UiSemiboldFont(17), QStringLiteral(TAVREL_HEX_TEXT));
        FLoadTitle->setAlignment(Qt::AlignHCenter);
        FLoadTitle->setText(QStringLiteral("Talking to Dokimo..."));
        FLoadSub = PlainLabel(FLoadOverlay, UiFont(12), QStringLiteral(TAVREL_HEX_SECONDARY));
        FLoadSub->setAlignment(Qt::AlignHCenter);
        FLoadSub->setText(QStringLiteral("Reading the bank statements your clients uploaded. One moment."));
        FLoadTrack = new TQRTrack(FLoadOverlay);
        FLoadTrack->Background = CardColors::LoadTrack;
    }
    // Switching off before the overlay was ever shown has nothing to undo.
    if (!FLoadOverlay)
        return;
    if (on) {
        LayoutPanels();
        FLoadOverlay->show();
        FLoadOverlay->raise();
        FLoadAnim = std::make_unique<TQRAnimThread>(FLoadTrack, 520, 8, FLoadTrack->Background, CardColors::Brand);
        FLoadTrack->SetAnimation(FLoadAnim.get());
        // Paints at once instead of at the next turn of the event loop, so the overlay is on
        // screen before the caller begins its work.
        FLoadOverlay->repaint();
        return;
    }
    // The track lets go of the animation before it is destroyed, so it cannot draw from one that
    // is gone.
    FLoadTrack->SetAnimation(nullptr);
    FLoadAnim.reset();   // stopped and waited for
    FLoadOverlay->hide();
}

void TfDKMSync::bRefreshClick()
{
    if (!DataModule1 || !DataModule1->DKMActive())
        return;
    // Without a key there is nothing to ask the portal with; RenderState shows the matching panel
    // instead.
    if (!DKMHasKey()) {
        RenderState();
        return;
    }
    Panel_Success->hide();
    FRefresh->setEnabled(false);
    bStateAction->setEnabled(false);
    ShowLoading(true);
    // Key and address are read here, before the worker starts, and the worker uses these copies.
    // It fills statements by reference, which holds because this method waits for it to end before
    // going on.
    const QString key = DKMConfiguredKey();
    const QString endpoint = DKMEndpoint();
    std::vector<TDKMStatementRec> statements;
    try {
        RunOnWorkerAndWait([&] { statements = TDKMClient(key, endpoint).ListClientStatements(0, QStringLiteral("QB"), QString()); });
        FLastError.clear();
        // Reached only when the whole list has arrived, so a failed check leaves the earlier rows
        // in place. The typed account names are passed in again because the rows are built from
        // scratch; selections lived in the old rows and go with them.
        FData = BuildData(statements, FPostsAsOverride);
        FHasLoaded = true;
        FLastRefresh = TClock::Now();
        UpdateRefreshedLabel();
        RefreshAll();
    } catch (const EDKMAuthError &) {
        // This catch stands before the general one, so that a rejected key gets its own text
        // instead of the one for a failed connection.
        FLastError = QStringLiteral("Dokimo rejected the access key (it may be invalid or revoked).");
        if (FHasLoaded) {
            // The overlay goes before the card opens, so the card stands over the rows already
            // loaded. Without earlier rows the message goes to the state panel instead. The second
            // ShowLoading(false) below finds nothing left to stop.
            ShowLoading(false);
            InformInbox(QStringLiteral("Access key problem"),
                        QStringLiteral("Dokimo rejected the access key.<br><br>It may have been changed or revoked.<br><br>"
                                       "Please contact Corvane support at %1 to renew it.")
                            .arg(DKMSupportAddress()));
        } else {
            RenderState();
        }
    } catch (const std::exception &e) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("DKM"),
                  QStringLiteral("statements did not load: %1: %2").arg(ErrorTypeName(e), QString::fromUtf8(e.what())),
                  QString());
        FLastError = QStringLiteral("Tavrel kept a note of what happened for the Tavrel team.");
        if (FHasLoaded) {
            ShowLoading(false);
            InformInbox(QStringLiteral("Couldn't reach Dokimo"),
                        QStringLiteral("Tavrel couldn't load your statements just now.<br><br>Please try again in a moment.<br><br>"
                                       "Tavrel kept a note of what happened for the Tavrel team."));
        } else {
            RenderState();
        }
    }
    // Success and both caught failures meet here, so the buttons disabled above come back in each
    // of these cases.
    ShowLoading(false);
    FRefresh->setEnabled(true);
    bStateAction->setEnabled(true);
}

// --- selection and focus --------------------------------------------------------------------------

void TfDKMSync::ClearHighlight()
{
    FHighlightClientId.clear();
    // The pending timer is stopped so that it cannot end a highlight set later before its time.
    if (FSpotFade)
        FSpotFade->Stop();
    if (FModel)
        FModel->Changed();
}

void TfDKMSync::GridClickCell(int row, int col)
{
    if (row < 0 || row >= int(FRows.size()))
        return;
    // One click opens the editor for the link or the account name. Clicks on the client, the year
    // or a month without a statement do nothing.
    if (col == 1 || col == 2) {
        FGrid->edit(FModel->index(row, col));
        return;
    }
    if (col < 4)
        return;
    const TDKMAcctYear &data = FData[std::size_t(FRows[std::size_t(row)].DataIdx)];
    if (!data.Months[std::size_t(col - 4)].HasStatement())
        return;
    // Has to come before ToggleCell, which for an unlinked client sets a new highlight that would
    // be wiped out here.
    ClearHighlight();
    ToggleCell(row, col);
}

// Expects a valid row and a month column with a statement; GridClickCell has checked both. Only
// months of linked clients are toggled.
void TfDKMSync::ToggleCell(int row, int col)
{
    TDKMAcctYear &data = FData[std::size_t(FRows[std::size_t(row)].DataIdx)];
    if (!LinkedNameCached(data.ClientId).isEmpty()) {
        TDKMCell &cell = data.Months[std::size_t(col - 4)];
        cell.Sel = !cell.Sel;
        FModel->Changed();
        UpdateActionButtons();
        return;
    }
    InformInbox(QStringLiteral("Link this client first"),
                QStringLiteral("%1 isn't linked to a Tavrel client yet.<br><br>Click its \"(click to link)\" cell and choose the "
                               "matching Tavrel client, then select its statements.<br><br>The row is highlighted below, the cell "
                               "to click glows amber."),
                {data.ClientName});
    // FocusClient goes to the client's first visible row, which may lie above the one clicked. The
    // next line then moves to the link cell of that row, the one to click next.
    FocusClientId = data.ClientId;
    FocusClient();
    FGrid->setCurrentIndex(FModel->index(FGrid->currentIndex().row(), 1));
}

void TfDKMSync::FocusClient()
{
    if (FocusClientId.isEmpty())
        return;
    // The waiting id is turned into the highlight and cleared, so one request focuses once. When
    // the search hides the client, nothing scrolls, but its rows are highlighted if they appear
    // before the timer ends.
    FHighlightClientId = FocusClientId;
    FocusClientId.clear();
    for (int r = 0; r < int(FRows.size()); ++r) {
        if (FRows[std::size_t(r)].ClientId != FHighlightClientId)
            continue;
        FGrid->setCurrentIndex(FModel->index(r, 0));
        // Leaves two rows of context above: for row 7, row 5 goes to the top. Near the start the
        // list simply begins at row 0.
        FGrid->scrollTo(FModel->index(std::max(0, r - 2), 0), QAbstractItemView::PositionAtTop);
        break;
    }
    FModel->Changed();
    FSpotFade->Stop();
    FSpotFade->Start();
}

void TfDKMSync::bSelectAllNewClick()
{
    // Works on FData, so rows hidden by the search are selected too. It adds to the selection:
    // imported months already chosen for another download stay chosen.
    for (TDKMAcctYear &row : FData) {
        if (LinkedNameCached(row.ClientId).isEmpty())
            continue;
        for (TDKMCell &cell : row.Months)
            if (cell.HasStatement() && !cell.Imported)
                cell.Sel = true;
    }
    FillGrid();
}

void TfDKMSync::bClearSelClick()
{
    for (TDKMAcctYear &row : FData)
        for (TDKMCell &cell : row.Months)
            cell.Sel = false;
    FillGrid();
}

// --- links and account names ----------------------------------------------------------------------

QStringList TfDKMSync::LinkEntries(int row)
{
    // Emptied first, so that ids from another row's list cannot be picked. Entries left out of the
    // map, such as the current link, are recognised by their marks or ignored in ApplyTavrelPick.
    FComboMap.clear();
    QStringList entries;
    if (row < 0 || row >= int(FRows.size()))
        return entries;
    const TDKMAcctYear &data = FData[std::size_t(FRows[std::size_t(row)].DataIdx)];
    const QString linked = LinkedNameCached(data.ClientId);
    qint64 suggestedId = 0;
    QString suggested;
    if (!linked.isEmpty()) {
        entries << QStringLiteral("◆  ") + linked << QStringLiteral("✕  Unlink from ") + linked;
    } else {
        entries << QStringLiteral("○  Leave unlinked");
        if (SuggestionFor(data.ClientId, suggestedId, suggested)) {
            // The run of six spaces is more than looks: ApplyTavrelPick cuts the name off there.
            // The map's key is the whole entry, suffix included.
            const QString entry = suggested + QStringLiteral("      » best match");
            entries << entry;
            FComboMap.insert(entry, suggestedId);
        }
    }
    if (TTVBridgeTable *t = Clients()) {
        const TClientFields f(*t);
        ForEachClient(*t, [&] {
            // Clients that already have a portal link are not offered, so a pick cannot take over
            // another client's link.
            if (!f.DkmClientId.AsString().trimmed().isEmpty())
                return;
            const QString name = f.ClientName.AsString();
            // The suggestion is already listed above. Of several clients sharing a name only the
            // first is offered, since the text alone has to identify the pick. Without a
            // suggestion, suggested is empty and clients without a name are skipped here too.
            if (name == suggested || FComboMap.contains(name))
                return;
            FComboMap.insert(name, f.Id.AsLargeInt());
            entries << name;
        });
    }
    return entries;
}

void TfDKMSync::ApplyTavrelPick(int row, const QString &picked)
{
    if (row < 0 || row >= int(FRows.size()) || !DataModule1)
        return;
    const TDKMAcctYear &data = FData[std::size_t(FRows[std::size_t(row)].DataIdx)];
    const QString portalId = data.ClientId;
    const QString portalName = data.ClientName.trimmed();
    const QString current = LinkedNameCached(portalId);
    QuietFocusHelpers();
    // Queued, because RefreshAll resets the model and replaces the rows this method is still
    // referring to.
    const auto refreshLater = [this] { QueueOnMainThread(this, [this] { RefreshAll(); }); };

    if (picked.startsWith(QStringLiteral("✕  "))) {
        // The link may have gone between the opening of the list and the pick; then there is
        // nothing to undo.
        if (current.isEmpty())
            return;
        const bool yes = AskCard(QStringLiteral("Unlink this client?"), QString(),
                                 PlainCardBody(QStringLiteral("Bank statements from %1 will no longer flow into %2 in Tavrel.\r\n\r\n"
                                                              "You can link it again any time from the same dropdown.")
                                                   .arg(portalName, current)),
                                 QStringLiteral("Unlink"), QStringLiteral("Keep the link"), QStringLiteral("TVWARN"),
                                 current + QStringLiteral("  →  not linked"));
        if (yes) {
            DataModule1->ClearDKMLinkFor(portalId);
            refreshLater();
        }
        return;
    }
    // The user keeps things as they are; the refresh only brings the grid up to date.
    if (picked.startsWith(QStringLiteral("○  ")) || picked.startsWith(QStringLiteral("✓  "))) {
        refreshLater();
        return;
    }
    // The entry for the current link is not in the map, so choosing it ends here without a
    // question.
    const auto found = FComboMap.constFind(picked);
    if (found == FComboMap.constEnd())
        return;
    const qint64 clientId = found.value();
    QString newName = picked;
    // "Acme LLC      » best match" becomes "Acme LLC" for the questions below. The client itself
    // was already found by the full entry.
    const qsizetype gap = newName.indexOf(QStringLiteral("      "));
    if (gap >= 0)
        newName = newName.left(gap);
    newName = newName.trimmed();
    if (!current.isEmpty() && newName.compare(current, Qt::CaseInsensitive) == 0)
        return;
    bool yes = false;
    // A client that is already linked gets a different question, naming both the old and the new
    // target, since its statements will change direction.
    if (!current.isEmpty()) {
        yes = AskCard(QStringLiteral("Move this link?"), QString(),
                      PlainCardBody(QStringLiteral("%1 currently sends its statements to %2. It will send them to %3 instead.")
                                        .arg(portalName, current, newName)),
                      QStringLiteral("Move the link"), QStringLiteral("Keep current"), QStringLiteral("TVLINK"),
                      current + QStringLiteral("  →  ") + newName);
    } else {
        yes = AskCard(QStringLiteral("Link this client?"), QString(),
                      PlainCardBody(QStringLiteral("From now on, bank statements from %1 will flow into %2 in Tavrel.").arg(portalName, newName)),
                      QStringLiteral("Link client"), QStringLiteral("Not now"), QStringLiteral("TVLINK"),
                      portalName + QStringLiteral("  →  ") + newName);
    }
    if (!yes)
        return;
    DataModule1->SetTavrelDKMLink(clientId, portalId, data.ClientName);
    refreshLater();
}

void TfDKMSync::bBannerActionClick()
{
    if (!DataModule1)
        return;
    // Links all suggestions with one click and no further question. SuggestLinks pairs a portal
    // client with one candidate and hands no candidate out twice, so the calls do not overwrite
    // each other. The refresh waits until after the loop because it replaces FSuggestions.
    for (const TDKMSuggestion &s : FSuggestions)
        DataModule1->SetTavrelDKMLink(s.ClientId, s.PortalClientId, s.PortalClientName);
    RefreshAll();
}

void TfDKMSync::RenamePostsAs(int row, const QString &typed)
{
    if (row < 0 || row >= int(FRows.size()))
        return;
    TDKMAcctYear &data = FData[std::size_t(FRows[std::size_t(row)].DataIdx)];
    QString name = CleanPostsAs(typed);
    // The card suffix is not part of the name: "Visa  · card" leaves "Visa " with a space at the
    // end. The second cleaning trims that, and gives "Account" if nothing remains.
    name.remove(QStringLiteral(" · card"), Qt::CaseInsensitive);
    name = CleanPostsAs(name);
    // Kept apart from the rows, so that the name survives the next check, when BuildData makes
    // them anew.
    FPostsAsOverride.insert(PostsAsKey(data.ClientId, data.BankAccountId), name);
    // Every year of that account files under the new name.
    for (TDKMAcctYear &other : FData)
        if (other.ClientId == data.ClientId && other.BankAccountId == data.BankAccountId)
            other.PostsAs = name;
    // Repaints without sorting again, so the row stays under the user's eyes even when the grid is
    // sorted by account name; the next ApplyFilter puts it in its new place.
    FModel->Changed();
}
