/*
 * Shows statements by stage as a row of tiles, a list of the current stage's items, a details
 * card, action buttons and a footer. What is on screen comes from the shared FState, which the
 * table model and the delegate hold by reference, and from the rectangles in FLayout, which a
 * resize fills. Reload takes a snapshot from the source, applies it to FState and then brings
 * list, facts and buttons up to date in that order. A timer that follows visibility and window
 * activation drives the reloads. User actions pass through RunAction to the source's Act and come
 * back through Reload or SetStage.
 */
#include "uAdvancedViewPanel.h"

#include "uCountText.h"
#include "uStatementRemoval.h"

#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "ui/uCardKit.h"
#include "ui/uCardWidgets.h"
#include "ui/uFocusRing.h"
#include "ui/uFonts.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {

// Ink for marks above 1 in the mark columns; mark 1 takes the success colour instead.
const QColor kAttention(0xC8, 0x6F, 0x0B);

QFont Font(int px, bool bold = false)
{
    return UiFont(px, bold);
}

// Wraps a font as a plain measuring function, so the fitting and wrapping helpers need no font of
// their own. The metrics are captured by value, so the result may outlive the font passed in.
std::function<int(const QString &)> WidthIn(const QFont &font)
{
    return [metrics = QFontMetrics(font)](const QString &text) { return metrics.horizontalAdvance(text); };
}

// A white box with a 1 px border and rounded corners (the list area and the details card).
void PaintWhiteBox(QPainter &p, const QRect &box, qreal radius)
{
    QPainterPath path;
    // The half pixel inset puts the 1 px pen on pixel centres: a box 100 wide at x 0 gets its path
    // from 0.5 to 99.5, so the border stays sharp and inside the box.
    path.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, Qt::white);
    p.setPen(QPen(CardColors::ViewBorder, 1));
    p.drawPath(path);
}

// Fills both output colours for a button look. A value outside the three cases leaves them as they
// came in, so a new look needs a case here.
void LookOf(TAVLook look, QColor &color, QColor &caption)
{
    switch (look) {
    case alPrimary:
        color = CardColors::Brand;
        caption = Qt::white;
        return;
    case alDanger:
        color = QColor(0xFF, 0xF0, 0xF0);
        caption = QColor(0xB8, 0x20, 0x20);
        return;
    case alPlain:
        color = CardColors::SecondaryButton;
        caption = CardColors::Text;
        return;
    }
}

} // namespace

// The current stage's items as the list shows them.
class TAVListModel : public QAbstractTableModel
{
public:
    // Holds the state by reference and copies no rows. Changes to the state are therefore readable
    // at once, but the view learns of a new row count through Reset.
    explicit TAVListModel(const TAVListState &state, QObject *parent) : QAbstractTableModel(parent), FState(state) {}

    // The columns are cached between begin and end, so the column count the view sees changes
    // together with a reset. The reset also drops the view's current row without a
    // currentRowChanged signal, which is why RebuildList sets it again.
    void Reset()
    {
        beginResetModel();
        FColumns = StageColumns(FState.Stage);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A table has no child rows, so a valid parent gives 0.
        return parent.isValid() ? 0 : int(FState.Snap.Items.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(FColumns.size()); }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        if (role == Qt::DisplayRole)
            return FColumns.value(section);
        if (role == Qt::TextAlignmentRole)
            return int((RightAlignedColumn(FColumns.value(section)) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        return {};
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The row is checked against the live list, because the state can change before Reset
        // tells the view.
        if (!index.isValid() || index.row() >= FState.Snap.Items.size())
            return {};
        const TAVItem &item = FState.Snap.Items.at(index.row());
        // The tooltip carries the full cell text, which the delegate may have shortened with an
        // ellipsis.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return item.Cells.value(index.column());
        return {};
    }
    const QStringList &Columns() const { return FColumns; }

private:
    const TAVListState &FState;
    QStringList FColumns;
};

namespace {

// Row bands, the selection, grey pending rows and the marks of the Check and Send columns.
class TAVDelegate : public QStyledItemDelegate
{
public:
    TAVDelegate(const TAVListState &state, const TAVListModel &model, QObject *parent)
        : QStyledItemDelegate(parent), FState(state), FModel(model)
    {
    }

    // Draws the cell from FState and not from the index's data or the option's selected flag. The
    // highlight therefore follows FState.Sel, and code that changes Sel must have the viewport
    // repainted.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        if (row >= FState.Snap.Items.size())
            return;
        const TAVItem &item = FState.Snap.Items.at(row);
        // The selection colour wins over the bands; otherwise rows 0, 2, 4 are white and 1, 3, 5
        // are tinted.
        const QColor back = row == FState.Sel ? QColor(0xDC, 0xEB, 0xFB) : row % 2 == 0 ? QColor(Qt::white) : CardColors::HotRowFill;
        p->fillRect(option.rect, back);
        const QString column = FModel.Columns().value(index.column());
        QFont font = Font(13);
        QColor ink = CardColors::Text;
        // Pending is looked up by key, not by row, and comes first: a row waiting for its removal
        // is grey even where its mark would give it a colour.
        if (FState.Pending.contains(item.Key)) {
            ink = CardColors::DimmedText;
        } else if (MarkColumn(column) && item.Mark > 0) {
            font = Font(13, true);
            ink = item.Mark == 1 ? CardColors::Success : kAttention;
        }
        // The painter is shared with the cells drawn next, so font and pen must be put back.
        p->save();
        p->setFont(font);
        p->setPen(ink);
        // The same 8 px at both sides as the header's padding in the style sheet, so cells line up
        // with their column titles.
        const QRect text = option.rect.adjusted(8, 0, -8, 0);
        const Qt::Alignment align = (RightAlignedColumn(column) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        p->drawText(text, int(align), QFontMetrics(font).elidedText(item.Cells.value(index.column()), Qt::ElideRight, text.width()));
        p->restore();
    }

private:
    const TAVListState &FState;
    const TAVListModel &FModel;
};

} // namespace

// With ownsSource the destructor deletes the source; otherwise the caller keeps it and must let it
// outlive this widget.
TAdvancedView::TAdvancedView(QWidget *owner, TAVSource *source, bool ownsSource)
    : QWidget(owner)
    , FSource(source)
    , FOwnsSource(ownsSource)
{
    setObjectName(QStringLiteral("AdvancedView"));
    setAutoFillBackground(false);
    // Promises Qt that paintEvent covers the whole widget, which it does by filling the rectangle
    // before anything else, even without a layout.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events come only while a button is held, and the tiles could not
    // react to hovering.
    setMouseTracking(true);

    FGrid = new QTableView(this);
    FGrid->setObjectName(QStringLiteral("AdvancedViewList"));
    FModel = new TAVListModel(FState, this);
    // Loads the column list before the view asks for it the first time.
    FModel->Reset();
    FGrid->setModel(FModel);
    FGrid->setItemDelegate(new TAVDelegate(FState, *FModel, FGrid));
    FGrid->setFrameShape(QFrame::NoFrame);
    FGrid->setFont(Font(13));
    FGrid->horizontalHeader()->setFont(Font(12, true));
    FGrid->horizontalHeader()->setHighlightSections(false);
    // Fixed sections keep the user from dragging them; the widths come from FitColumns.
    FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FGrid->verticalHeader()->hide();
    FGrid->verticalHeader()->setDefaultSectionSize(28);
    FGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FGrid->setWordWrap(false);
    // Tab leaves the list for the next control (the arrows walk the rows: a whole row is selected,
    // so a Tab from cell to cell changed nothing on screen), and the list with the focus shows it.
    FGrid->setTabKeyNavigation(false);
    AddFocusRing(FGrid);
    FGrid->setStyleSheet(QStringLiteral("QTableView { background: white; color: " TAVREL_HEX_TEXT "; gridline-color: " TAVREL_HEX_LIGHT_GRID_LINE "; border: none; }"
                                        " QHeaderView::section { background: " TAVREL_HEX_SOFT_HEADER_FILL "; color: " TAVREL_HEX_NOTE_TEXT "; border: none;"
                                        " border-bottom: 1px solid " TAVREL_HEX_LIGHT_GRID_LINE "; padding-left: 8px; padding-right: 8px; }"));
    FGrid->installEventFilter(this);
    FGrid->hide();
    // Must come after setModel, which gives the view the selection model connected here. The
    // handler serves moves made by the user: code that selects a row sets FState.Sel first, so the
    // row is equal and the work is not done twice.
    connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (!current.isValid() || current.row() == FState.Sel)
            return;
        FState.Sel = current.row();
        FillSelectedFacts();
        SetupActions();
        // The delegate reads the selection from FState, so the rows need a repaint of their own;
        // update() below covers the card and the footer.
        FGrid->viewport()->update();
        update();
    });
    connect(FGrid, &QTableView::doubleClicked, this, [this] { RunFirstPrimary(); });

    const QColor grey = CardColors::SecondaryButton;
    // The positions and sizes given here are placeholders until PlaceControls and SetupActions set
    // the real geometry.
    FRefresh = SetupCardButton(new TCardButton, this, 0, 0, 100, 32, QStringLiteral("Refresh"), grey, CardColors::Text,
                               [this] { RefreshClick(); });
    FCopy = SetupCardButton(new TCardButton, this, 0, 0, 200, 32, QStringLiteral("Copy details for support"), grey, CardColors::Text,
                            [this] { CopyDetailsClick(); });
    FFolder = SetupCardButton(new TCardButton, this, 0, 0, 140, 28, QStringLiteral("Open data folder"), grey, CardColors::Text,
                              [this] { OpenDataFolderClick(); });
    StyleCardButton(FFolder, grey, CardColors::Text, 12);
    for (int i = 0; i < int(FAct.size()); ++i) {
        // The button remembers its slot and not an action. RunAction looks the slot up in the plan
        // of the moment, so the same button can serve different actions from stage to stage.
        FAct[i] = SetupCardButton(new TCardButton, this, 0, 0, 100, 34, QString(), grey, CardColors::Text, [this, i] { RunAction(i); });
        FAct[i]->hide();
    }
    for (TCardButton *b : {FRefresh, FCopy, FFolder})
        SetHandCursor(b);

    FTimer = new TProgramTimer(this);
    // One tick is 500 ms; TimerTick counts ticks to get its longer intervals.
    FTimer->SetInterval(500);
    FTimer->OnTimer = [this] { TimerTick(); };
}

TAdvancedView::~TAdvancedView()
{
    // Stopped first, so that no tick can reach the source after it is deleted.
    FTimer->Stop();
    if (FOwnsSource)
        delete FSource;
}

// --- stages and reload -------------------------------------------------------------------------------

void TAdvancedView::SetStage(TAVStage stage)
{
    // Choosing the current stage again does nothing here, so a caller that needs fresh data must
    // call Reload itself, as RunAction does.
    if (stage == FState.Stage)
        return;
    FState.Stage = stage;
    // Sel is a position in the old stage's items and means nothing in the new list.
    FState.Sel = -1;
    // Sig is also cleared before the reloads in RefreshClick and RunAction, while the timer's
    // reloads leave it as it is.
    FState.Sig.clear();
    Reload();
}

void TAdvancedView::PickStage(TAVStage stage)
{
    // From now on ChooseStageOnShow leaves the stage alone, so showing the view again does not
    // override the user's choice.
    FPicked = true;
    SetStage(stage);
    update();
}

// Picks a starting stage from the data, until the user or a load has picked one. An invalid
// snapshot or an exception keeps the current stage. SetStage then takes its own snapshot through
// Reload, so the one taken here serves the choice alone.
void TAdvancedView::ChooseStageOnShow()
{
    if (FPicked)
        return;
    try {
        const TAVSnapshot snap = FSource->Snapshot(FState.Stage);
        if (snap.Valid)
            SetStage(StageToShow(snap));
    } catch (const std::exception &) {
        LogSwallowed("Advanced View: stage choice");
    }
}

// Brings the screen in line with the source. If the snapshot throws, the last state stays on
// screen untouched. ApplySnapshot tells whether the list has to be rebuilt; if not, repainting the
// rows is enough and the model is not reset.
void TAdvancedView::Reload()
{
    TAVSnapshot snap;
    try {
        snap = FSource->Snapshot(FState.Stage);
    } catch (const std::exception &) {
        LogSwallowed("Advanced View: snapshot");
        return;
    }
    if (ApplySnapshot(FState, snap))
        RebuildList();
    else if (FState.Snap.Valid)
        FGrid->viewport()->update();
    // Brings the grid's current row back to Sel where the two differ. Sel already holds the row,
    // so the currentRowChanged handler returns at once.
    if (FState.Sel >= 0 && FGrid->currentIndex().row() != FState.Sel)
        FGrid->setCurrentIndex(FModel->index(FState.Sel, 0));
    FillSelectedFacts();
    SetupActions();
    update();
}

// Fetches details for the selected item alone and stores them in the snapshot, so an item that
// already has facts is not asked for again. An empty answer is not stored, and the next call asks
// once more.
void TAdvancedView::FillSelectedFacts()
{
    if (FState.Sel < 0 || FState.Sel >= FState.Snap.Items.size() || !FState.Snap.Items.at(FState.Sel).Facts.isEmpty())
        return;
    try {
        QStringList facts = FSource->ItemFacts(FState.Stage, FState.Snap.Items.at(FState.Sel));
        if (!facts.isEmpty())
            FState.Snap.Items[FState.Sel].Facts = std::move(facts);
    } catch (const std::exception &) {
        LogSwallowed("Advanced View: details");
    }
}

void TAdvancedView::RebuildList()
{
    FModel->Reset();
    // The grid is hidden when there are no items, because it would cover the empty-list text that
    // PaintListArea draws on this widget underneath.
    FGrid->setVisible(!FState.Snap.Items.isEmpty() && FLayout.Valid);
    FitColumns();
    if (FState.Sel >= 0) {
        const QModelIndex index = FModel->index(FState.Sel, 0);
        FGrid->setCurrentIndex(index);
        FGrid->scrollTo(index);
    }
}

// Shares the list's width among the columns. A visible vertical scroll bar is taken off first: a
// grid 600 wide with a bar of 17 leaves 583. Titles and cells are measured in the sizes they are
// drawn in, bold 12 and 13.
void TAdvancedView::FitColumns()
{
    const int room = FLayout.Grid.width() - (FGrid->verticalScrollBar() && FGrid->verticalScrollBar()->isVisible()
                                                 ? FGrid->verticalScrollBar()->width()
                                                 : 0);
    FFixW = FitColumnWidths(FState.Stage, FState.Snap.Items, room, WidthIn(Font(12, true)), WidthIn(Font(13)));
    for (int c = 0; c < FFixW.size(); ++c)
        FGrid->setColumnWidth(c, FFixW.at(c));
}

void TAdvancedView::SelectRow(int index)
{
    if (index < 0 || index >= FState.Snap.Items.size())
        return;
    // Set before setCurrentIndex, so the currentRowChanged handler finds the row unchanged and the
    // steps below run once.
    FState.Sel = index;
    FGrid->setCurrentIndex(FModel->index(index, 0));
    FillSelectedFacts();
    SetupActions();
    update();
}

// Asks the source to read from the service but does not touch the list; the callers follow it with
// Reload. FLastRead moves only when Act returns true, so the time in the header is that of the
// last successful read.
void TAdvancedView::ServerReadNow()
{
    try {
        if (FSource->Act(FState.Stage, aaRefresh, TAVItem()))
            FLastRead = QDateTime::currentDateTime();
    } catch (const std::exception &) {
        LogSwallowed("Advanced View: refresh from the service");
    }
}

// Visible is not enough: while another window is active, this counts as not showing and the
// polling rests.
bool TAdvancedView::Showing() const
{
    return isVisible() && window()->isActiveWindow();
}

bool TAdvancedView::TimerRunning() const
{
    return FTimer->Enabled();
}

bool TAdvancedView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        // The four events share one path, since FollowShowing asks Showing() for the result and
        // does not rely on which event came.
        FollowShowing();
        break;
    default:
        break;
    }
    return handled;
}

// Starting the timer reads nothing yet. Clearing FWasShowing on the way out makes the first tick
// after the return, about half a second later, do a full read.
void TAdvancedView::FollowShowing()
{
    if (!Showing()) {
        FTimer->Stop();
        FWasShowing = false;
        return;
    }
    if (!FTimer->Enabled())
        FTimer->Start();
}

// Counts two intervals in ticks of 500 ms. After 60 ticks, or on the first tick since coming back
// into view, it reads from the service and reloads, which is every 30 seconds; after 10 ticks, 5
// seconds, it just reloads.
void TAdvancedView::TimerTick()
{
    if (!Showing()) {
        FWasShowing = false;
        return;
    }
    ++FTicks;
    ++FServerTicks;
    if (!FWasShowing || FServerTicks >= 60) {
        FWasShowing = true;
        // Both counters restart, so the short interval does not bring another reload right after
        // this one.
        FTicks = 0;
        FServerTicks = 0;
        ServerReadNow();
        Reload();
        return;
    }
    if (FTicks >= 10) {
        FTicks = 0;
        Reload();
    }
}

// --- actions ----------------------------------------------------------------------------------------------

void TAdvancedView::SetupActions()
{
    // The plan is kept because RunAction and RunFirstPrimary use positions in it; it has to match
    // what the buttons show. That is why each change of selection, data or layout ends up here.
    FPlan = PlanActions(FState);
    // The rectangles are read by the button's position in the plan, so hidden buttons must not
    // shift the ones after them.
    const QList<QRect> rects = PlaceActionButtons(FLayout.Bar, FPlan, WidthIn(Font(13, true)));
    FNoteLeft = FLayout.Bar.left();
    for (int i = 0; i < int(FAct.size()); ++i) {
        TCardButton *b = FAct[i];
        // Spare slots, buttons the plan hides, and all of them before the first valid layout stay
        // off screen. A plan longer than FAct shows only as many buttons as there are slots.
        if (i >= FPlan.Buttons.size() || !FPlan.Buttons.at(i).Visible || !FLayout.Valid) {
            b->hide();
            continue;
        }
        const TAVButton &plan = FPlan.Buttons.at(i);
        QColor color, caption;
        LookOf(plan.Look, color, caption);
        b->setText(plan.Caption);
        b->setAccessibleName(plan.Caption);
        StyleCardButton(b, color, caption, 13);
        b->setGeometry(rects.at(i));
        b->setEnabled(plan.Enabled);
        b->setCursor(plan.Enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        b->show();
        // The note starts after the rightmost button that is not a danger one. A button at 16, 100
        // wide, has right() 115, so the note begins at 132, 16 free pixels later.
        if (plan.Look != alDanger)
            FNoteLeft = std::max(FNoteLeft, rects.at(i).right() + 17);
    }
}

// Attaches the note to the list, or to the whole view while the list is hidden. A failure is
// logged and goes no further, so it cannot upset the action that was just done.
void TAdvancedView::ShowNote(const QString &title, const QString &line)
{
    try {
        ShowPostingNote(FGrid->isVisible() ? static_cast<QWidget *>(FGrid) : this, title, line);
    } catch (const std::exception &) {
        LogSwallowed("Advanced View: note");
    }
}

// Runs the action behind a button slot. The copy actions are finished here without the source; the
// others go to Act, and the state is reloaded only if it returns true.
void TAdvancedView::RunAction(int index)
{
    if (index < 0 || index >= FPlan.Buttons.size())
        return;
    // Button and item are copied, so they stay valid whatever happens to the plan and the items
    // while the action runs.
    const TAVButton button = FPlan.Buttons.at(index);
    // A double click in the list arrives through RunFirstPrimary without passing a real button, so
    // visibility and enabling are checked here too.
    if (!button.Visible || !button.Enabled)
        return;
    const bool selected = FState.Sel >= 0 && FState.Sel < FState.Snap.Items.size();
    // With nothing selected, the action gets an empty item.
    const TAVItem item = selected ? FState.Snap.Items.at(FState.Sel) : TAVItem();
    if (button.Action == aaCopyUID) {
        QApplication::clipboard()->setText(item.UID);
        ShowNote(QStringLiteral("Unique ID copied"), item.UID);
        return;
    }
    if (button.Action == aaCopyLines) {
        QApplication::clipboard()->setText(LinesForClipboard(StageColumns(FState.Stage), FState.Snap.Items));
        ShowNote(QStringLiteral("Lines copied"),
                 QStringLiteral("%1 lines, ready to paste in a spreadsheet or a message.").arg(GroupedCount(FState.Snap.Items.size())));
        return;
    }
    // The source reports back through these two fields during Act. They are emptied before, so an
    // older message cannot show up, and again at the end, also after an exception.
    FSource->DoneTitle.clear();
    FSource->DoneText.clear();
    try {
        if (FSource->Act(FState.Stage, button.Action, item)) {
            // Marked before the reload, so the new plan, the grey row and the card's notice
            // already take the request into account.
            if (button.Action == aaRemoveUpload || button.Action == aaRemoveServer)
                FState.Pending.insert(item.Key);
            FState.Sig.clear();
            if (button.Action == aaLoad) {
                // A load counts as a choice of stage, so ChooseStageOnShow will not move away from
                // the opened statement.
                FPicked = true;
                // SetStage returns early for the current stage, so loading while already there
                // needs a direct Reload.
                if (FState.Stage == avOpen)
                    Reload();
                else
                    SetStage(avOpen);
            } else {
                Reload();
            }
            // Shown after the reload, when the list has its final visibility and ShowNote can
            // choose the right anchor.
            if (!FSource->DoneTitle.isEmpty())
                ShowNote(FSource->DoneTitle, FSource->DoneText);
        }
    } catch (const std::exception &) {
        LogSwallowed("Advanced View: action");
    }
    FSource->DoneTitle.clear();
    FSource->DoneText.clear();
}

void TAdvancedView::RunFirstPrimary()
{
    const int index = FirstPrimaryButton(FPlan);
    // A negative index means the plan has no primary button, and the double click does nothing.
    if (index >= 0)
        RunAction(index);
}

// Reads from the service before the reload, so the snapshot can include the result. Restarting
// FServerTicks puts the next timed read a full 60 ticks away.
void TAdvancedView::RefreshClick()
{
    ServerReadNow();
    FServerTicks = 0;
    FState.Sig.clear();
    Reload();
}

QString TAdvancedView::SupportText() const
{
    // Built from the state already loaded, without asking the source again, so the text matches
    // what the user sees.
    return SupportDetails(QDateTime::currentDateTime(), FState);
}

void TAdvancedView::CopyDetailsClick()
{
    QApplication::clipboard()->setText(SupportText());
    ShowNote(QStringLiteral("Details copied"), QStringLiteral("Paste them in your message to support."));
}

void TAdvancedView::OpenDataFolderClick()
{
    try {
        FSource->Act(FState.Stage, aaOpenDataFolder, TAVItem());
    } catch (const std::exception &) {
        LogSwallowed("Advanced View: open data folder");
    }
}

// The copy shortcut in the list gives the support details instead of the single cell that Qt's
// item views copy. Returning true keeps the key from reaching the grid.
bool TAdvancedView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FGrid && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(SupportText());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- layout and mouse ------------------------------------------------------------------------------------

void TAdvancedView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const TAVLayout layout = LayoutFor(size());
    // A size that gives no valid layout leaves the previous one in force, so FLayout never goes
    // from valid back to invalid.
    if (!layout.Valid)
        return;
    FLayout = layout;
    PlaceControls();
}

// Runs after FLayout has been replaced: the column widths depend on the grid's new width and the
// action buttons on the new bar, so both are worked out again.
void TAdvancedView::PlaceControls()
{
    FCopy->setGeometry(FLayout.Copy);
    FRefresh->setGeometry(FLayout.Refresh);
    FFolder->setGeometry(FLayout.Folder);
    FGrid->setGeometry(FLayout.Grid);
    FGrid->setVisible(!FState.Snap.Items.isEmpty());
    FitColumns();
    SetupActions();
}

// The tiles are painted and not widgets, so the hover is found by testing their rectangles. A
// repaint is asked for only when the hovered tile changes, not on each move.
void TAdvancedView::mouseMoveEvent(QMouseEvent *event)
{
    int hot = -1;
    for (int i = 0; i < kAVStageCount; ++i)
        if (FLayout.Tiles.at(i).contains(event->position().toPoint()))
            hot = i;
    setCursor(hot >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (hot != FHot) {
        FHot = hot;
        update();
    }
}

void TAdvancedView::mousePressEvent(QMouseEvent *event)
{
    for (int i = 0; i < kAVStageCount; ++i)
        if (event->button() == Qt::LeftButton && FLayout.Tiles.at(i).contains(event->position().toPoint())) {
            PickStage(TAVStage(i));
            return;
        }
    // Clicks outside the tiles, and buttons other than the left, keep the default handling.
    QWidget::mousePressEvent(event);
}

void TAdvancedView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // No move event follows once the pointer has left, so the highlight has to be taken off here.
    if (FHot >= 0) {
        FHot = -1;
        update();
    }
}

// --- painting --------------------------------------------------------------------------------------------

void TAdvancedView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Fills the whole widget first, as the opaque attribute demands; before the first valid layout
    // this is all that is painted.
    p.fillRect(rect(), CardColors::PanelBack);
    if (!FLayout.Valid)
        return;
    PaintHeader(p);
    PaintTiles(p);
    PaintListArea(p);
    PaintCard(p);
    PaintFooter(p);
}

void TAdvancedView::PaintHeader(QPainter &p)
{
    p.setFont(UiSemiboldFont(22));
    p.setPen(CardColors::Text);
    p.drawText(QRect(16, 10, width() - 32, 30), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Advanced View"));
    // The line ends 8 px before the Refresh button: with the button at 700 the width is 675, from
    // 17 to 692.
    const QRect sub(17, 39, FLayout.Refresh.left() - 8 - 17, 20);
    // The running-send message needs a state that was loaded once and whose snapshot is now not
    // valid. Before the first load the normal description stands.
    if (FState.Snap.Valid || !FState.Loaded) {
        p.setFont(Font(13));
        p.setPen(CardColors::Secondary);
        p.drawText(sub, Qt::AlignLeft | Qt::AlignTop,
                   QFontMetrics(p.font()).elidedText(
                       QStringLiteral("Where every statement is right now, with the details and tools support uses when one gets stuck."),
                       Qt::ElideRight, sub.width()));
    } else {
        p.setFont(Font(13, true));
        p.setPen(CardColors::Caution);
        p.drawText(sub, Qt::AlignLeft | Qt::AlignTop,
                   QFontMetrics(p.font()).elidedText(
                       QStringLiteral("A send is running. The lists show the last state and update when it is done."),
                       Qt::ElideRight, sub.width()));
    }
    if (FLastRead.isValid()) {
        p.setFont(Font(12));
        p.setPen(CardColors::DimmedText);
        // The locale is fixed, so the time reads like 3:05:09 PM whatever the system's settings.
        const QString text = QStringLiteral("Updated ") + QLocale(QLocale::English, QLocale::UnitedStates).toString(FLastRead.time(), QStringLiteral("h:mm:ss AP"));
        // A box of 300 px, right-aligned, that ends 10 px before the Refresh button.
        p.drawText(QRect(FLayout.Refresh.left() - 310, FLayout.Refresh.top(), 300, FLayout.Refresh.height()),
                   Qt::AlignRight | Qt::AlignVCenter, text);
    }
}

void TAdvancedView::PaintTiles(QPainter &p)
{
    for (int i = 0; i < kAVStageCount; ++i) {
        // The 1 px inset leaves room for the 2 px border of the current tile, which would
        // otherwise be cut in half at the edge.
        const QRectF tile = QRectF(FLayout.Tiles.at(i)).adjusted(1, 1, -1, -1);
        const bool current = i == FState.Stage;
        QPainterPath path;
        path.addRoundedRect(tile, 14, 14);
        p.fillPath(path, current ? CardColors::CurrentFill : QColor(Qt::white));
        // The current tile's border wins over the hover border.
        p.setPen(current ? QPen(CardColors::Brand, 2) : i == FHot ? QPen(QColor(0xAA, 0xB9, 0xC9), 1) : QPen(CardColors::ViewBorder, 1));
        p.drawPath(path);

        const QRectF circle(tile.left() + 14, tile.top() + 12, 20, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(current ? CardColors::Brand : QColor(0xDB, 0xE2, 0xE9));
        p.drawEllipse(circle);
        // The brush is taken off again, so that later shapes on this painter are not filled by
        // accident.
        p.setBrush(Qt::NoBrush);
        p.setFont(Font(11, true));
        p.setPen(current ? QColor(Qt::white) : CardColors::Secondary);
        p.drawText(circle, Qt::AlignCenter, QString::number(i + 1));

        const int count = FState.Snap.Counts.at(i);
        const int textLeft = int(circle.right()) + 8;
        p.setFont(UiSemiboldFont(13));
        p.setPen(CardColors::Text);
        const QRect titleRect(textLeft, int(tile.top()) + 10, int(tile.right()) - textLeft - 8, 22);
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(StageTitle(TAVStage(i)), Qt::ElideRight, titleRect.width()));
        p.setFont(UiSemiboldFont(24));
        p.setPen(count > 0 ? CardColors::Brand : CardColors::DimmedText);
        const QString countText = GroupedCount(count);
        // Measured from the number itself, so the subtitle starts right behind it however many
        // digits it has.
        const QRect countRect(int(tile.left()) + 14, int(tile.top()) + 34, QFontMetrics(p.font()).horizontalAdvance(countText) + 4, 32);
        p.drawText(countRect, Qt::AlignLeft | Qt::AlignVCenter, countText);
        p.setFont(Font(12));
        p.setPen(CardColors::Secondary);
        // Leaves 8 px at the tile's right edge: with the count ending at 60 and the tile at 200,
        // it starts at 68 and is 124 wide, up to 192.
        const QRect subRect(countRect.right() + 8, countRect.top() + 4, int(tile.right()) - countRect.right() - 16, 28);
        p.drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(StageSubtitle(TAVStage(i), count), Qt::ElideRight, subRect.width()));

        // A small arrow in the gap to the next tile; the last tile has none.
        if (i + 1 < kAVStageCount) {
            const int x = FLayout.Tiles.at(i).right() + 11;
            const int y = FLayout.Tiles.at(i).center().y();
            p.setPen(QPen(QColor(0xA8, 0xB3, 0xBF), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygon({QPoint(x, y - 5), QPoint(x + 5, y), QPoint(x, y + 5)}));
        }
    }
}

void TAdvancedView::PaintListArea(QPainter &p)
{
    PaintWhiteBox(p, FLayout.ListArea, 10);
    // With items the grid lies over this box, so the text below is for an empty stage.
    if (!FState.Snap.Items.isEmpty())
        return;
    const QRect area = FLayout.ListArea.adjusted(24, 0, -24, 0);
    // Starts 40 px above the middle but at least 24 px below the top: a height of 400 gives 160, a
    // height of 100 would give 10 and gets 24.
    const int top = area.top() + std::max(24, area.height() / 2 - 40);
    p.setFont(UiSemiboldFont(16));
    p.setPen(CardColors::Text);
    p.drawText(QRect(area.left(), top, area.width(), 26), Qt::AlignHCenter | Qt::AlignVCenter, EmptyHeading(FState.Stage));
    const QFont body = Font(13);
    const QStringList lines = WrapText(EmptyText(FState.Stage), area.width(), 4, WidthIn(body));
    p.setFont(body);
    p.setPen(CardColors::Secondary);
    const int lineH = QFontMetrics(body).height() + 2;
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRect(area.left(), top + 32 + i * lineH, area.width(), lineH), Qt::AlignHCenter | Qt::AlignVCenter, lines.at(i));
}

// Draws at most maxLines lines and returns the y just below the last one, so that callers can
// stack blocks by passing the result on as the next top.
int TAdvancedView::PaintWrapped(QPainter &p, const QString &text, const QFont &font, const QColor &color, int left,
                                int top, int width, int maxLines)
{
    const QStringList lines = WrapText(text, width, maxLines, WidthIn(font));
    p.setFont(font);
    p.setPen(color);
    const int lineH = QFontMetrics(font).height() + 1;
    for (const QString &line : lines) {
        p.drawText(QRect(left, top, width, lineH), Qt::AlignLeft | Qt::AlignVCenter, line);
        top += lineH;
    }
    return top;
}

// Goes over the facts twice: first to find the widest label, so that all values start in one
// column, then to paint. It stops at the first fact for which not even one line fits above bottom,
// and returns the y reached.
int TAdvancedView::PaintFacts(QPainter &p, const QStringList &facts, int top, int bottom)
{
    const QRect card = FLayout.Card.adjusted(18, 0, -18, 0);
    QFont labelFont = Font(10, true);
    labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    const QFontMetrics labelMetrics(labelFont);
    int labelW = 0;
    QString label, value;
    for (const QString &fact : facts)
        if (SplitFact(fact, label, value))
            labelW = std::max(labelW, labelMetrics.horizontalAdvance(label.toUpper()));
    // The 16 px are the gap to the value. A widest label of 40 gives 56 and is raised to 70, one
    // of 100 gives 116, and one of 160 gives 176 and is cut to 150.
    labelW = std::clamp(labelW + 16, 70, 150);
    const QFont valueFont = Font(12);
    const int valueH = QFontMetrics(valueFont).height() + 1;
    for (const QString &fact : facts) {
        if (top + valueH > bottom)
            break;
        // A section heading has a rule above it and takes 38 px in all: 6, 8 and 24. Its first
        // character is dropped before it is drawn.
        if (IsSectionFact(fact)) {
            top += 6;
            p.setPen(QPen(CardColors::ViewBorder, 1));
            p.drawLine(card.left(), top, card.right(), top);
            top += 8;
            p.setFont(UiSemiboldFont(13));
            p.setPen(CardColors::Text);
            p.drawText(QRect(card.left(), top, card.width(), 20), Qt::AlignLeft | Qt::AlignVCenter, fact.mid(1));
            top += 24;
            continue;
        }
        // A fact that does not split into label and value is passed over and takes no space.
        if (!SplitFact(fact, label, value))
            continue;
        p.setFont(labelFont);
        p.setPen(CardColors::DimmedText);
        p.drawText(QRect(card.left(), top, labelW, valueH), Qt::AlignLeft | Qt::AlignVCenter, label.toUpper());
        const int maxLines = label.contains(QLatin1String("SUMMARY"), Qt::CaseInsensitive) ? 4 : 3;
        // A long value is limited by its label's line count and by the room left: 40 px with lines
        // of 16 allow 2. One line always fits, as the check at the top of the loop has made sure.
        const int lines = std::max(1, std::min<int>(maxLines, (bottom - top) / valueH));
        top = PaintWrapped(p, value, valueFont, CardColors::Text, card.left() + labelW, top, card.width() - labelW, lines) + 6;
    }
    return top;
}

// Shows one of three things: the open statement with the chosen line's cells, a hint when nothing
// is selected, or the selected item with its title, notice and facts. The top value is handed from
// block to block, so a missing block leaves no gap.
void TAdvancedView::PaintCard(QPainter &p)
{
    PaintWhiteBox(p, FLayout.Card, 12);
    const int left = FLayout.Card.left() + 18, width = FLayout.Card.width() - 36;
    const int bottom = FLayout.Card.bottom() - 12;
    int top = FLayout.Card.top() + 16;
    const bool selected = FState.Sel >= 0 && FState.Sel < FState.Snap.Items.size();
    if (FState.Stage == avOpen && !FState.Snap.Items.isEmpty()) {
        top = PaintWrapped(p, QStringLiteral("The open statement"), UiSemiboldFont(15), CardColors::Text, left, top, width, 1) + 8;
        // A copy, so adding the chosen line's facts does not change the snapshot.
        QStringList facts = FState.Snap.OpenFacts;
        if (selected) {
            const TAVItem &line = FState.Snap.Items.at(FState.Sel);
            const QStringList columns = StageColumns(avOpen);
            facts << SectionFact(QStringLiteral("Line %1 of %2").arg(GroupedCount(FState.Sel + 1), GroupedCount(FState.Snap.Items.size())));
            const QString date = line.Cells.value(0), amount = line.Cells.value(1);
            if (!line.Cells.value(2).isEmpty())
                facts << FactOf(columns.at(2), line.Cells.value(2));
            // The first two cells share one fact under the second column's name, such as "25.00 on
            // Mar 3"; it appears only when both are filled.
            if (!date.isEmpty() && !amount.isEmpty())
                facts << FactOf(columns.at(1), amount + QStringLiteral(" on ") + date);
            // Columns 0 to 2 are dealt with above, so the rest start at 3; empty cells are left
            // out.
            for (int c = 3; c < columns.size(); ++c)
                if (!line.Cells.value(c).isEmpty())
                    facts << FactOf(columns.at(c), line.Cells.value(c));
        }
        PaintFacts(p, facts, top, bottom);
        return;
    }
    if (!selected || FState.Stage == avOpen) {
        top = PaintWrapped(p, QStringLiteral("Details"), UiSemiboldFont(15), CardColors::Text, left, top, width, 1) + 6;
        PaintWrapped(p, QStringLiteral("Choose a statement in the list to see where it is and what support can do with it."), Font(12),
                     CardColors::Secondary, left, top, width, 4);
        return;
    }
    const TAVItem &item = FState.Snap.Items.at(FState.Sel);
    if (!item.Title.isEmpty())
        top = PaintWrapped(p, item.Title, UiSemiboldFont(15), CardColors::Text, left, top, width, 2) + 2;
    if (!item.Sub.isEmpty())
        top = PaintWrapped(p, item.Sub, Font(12), CardColors::Secondary, left, top, width, 2);
    top += 8;
    // Looked up by key, so the notice stays with the item if its row changes.
    if (FState.Pending.contains(item.Key))
        top = PaintWrapped(p, QStringLiteral("Removal requested. It leaves this list once the Tavrel service has removed it."),
                           Font(12, true), CardColors::Caution, left, top, width, 3) + 8;
    p.setPen(QPen(CardColors::ViewBorder, 1));
    p.drawLine(left, top, left + width, top);
    PaintFacts(p, item.Facts, top + 10, bottom);
}

void TAdvancedView::PaintFooter(QPainter &p)
{
    const QRect footer = FLayout.Footer;
    p.setPen(QPen(CardColors::ViewBorder, 1));
    p.drawLine(footer.left() + 16, footer.top(), footer.right() - 16, footer.top());
    p.setFont(Font(12));
    p.setPen(CardColors::Secondary);
    // The text ends 16 px before the folder button and is shortened with an ellipsis if it is
    // longer.
    const QRect text(footer.left() + 16, footer.top(), FLayout.Folder.left() - 16 - footer.left() - 16, footer.height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(p.font()).elidedText(FState.Snap.Diag, Qt::ElideRight, text.width()));

    if (!FPlan.AdminNote)
        return;
    // The administrator note on the action bar, after a small padlock.
    const QRect bar = FLayout.Bar;
    // FNoteLeft comes from SetupActions, so the note starts clear of the buttons it counted.
    const int x = FNoteLeft, y = bar.center().y();
    p.setPen(QPen(CardColors::Secondary, 1.4));
    p.setBrush(Qt::NoBrush);
    // Qt measures arcs in sixteenths of a degree, so 180 * 16 from 0 draws the upper half of the
    // ellipse, the padlock's shackle. The body drawn next covers its ends.
    p.drawArc(QRectF(x + 2, y - 8, 8, 9), 0, 180 * 16);
    p.setBrush(CardColors::Secondary);
    p.drawRoundedRect(QRectF(x, y - 3, 12, 9), 2, 2);
    p.setBrush(Qt::NoBrush);
    // Two lines at most where the bar is narrow.
    const QFont font = Font(12);
    // The text starts 20 px after the padlock's left edge: 12 for the padlock and 8 for the gap.
    const int noteW = bar.right() - x - 20;
    const QStringList lines = WrapText(AdminNoteText(), noteW, 2, WidthIn(font));
    const int lineH = QFontMetrics(font).height();
    p.setFont(font);
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRect(x + 20, y - lines.size() * lineH / 2 + i * lineH, noteW, lineH), Qt::AlignLeft | Qt::AlignVCenter, lines.at(i));
}
