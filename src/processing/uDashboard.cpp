/*
 * Runs the Processing Center window: the statement queue and the selected statement's lines in two
 * grids, with counts, send steps and the Advanced View tab. Row watches, the refresh timer and the
 * task watch lead to methods here that read the tables again, recount and report to the Activity
 * memo. Selecting a queue row moves Table_Completed to the same statement and loads its lines.
 * Posting.Run.Busy holds the refresh and the line loading back during a posting, and FRefreshing
 * admits one refresh at a time. Work of other screens goes through hooks, which may be unset.
 */
#include "uDashboard.h"

#include "uAdvancedViewPanel.h"
#include "uCloserLook.h"
#include "uCloserLookCard.h"
#include "uContinueRun.h"
#include "ui/uMenuKey.h"
#include "uDashAVSource.h"
#include "uKeptLines.h"
#include "uLinesCover.h"
#include "uSecondRead.h"
#include "uStatementRemoval.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "bridge/uTaskWatch.h"
#include "data/uData.h"
#include "data/uStatementTable.h"
#include "data/uWorkState.h"
#include "platform/uAppVersion.h"
#include "platform/qbd/uQBDKit.h"
#include "platform/uClock.h"
#include "platform/uCurrency.h"
#include "platform/uLocale.h"
#include "platform/uMainThread.h"
#include "platform/uRowsWatch.h"
#include "platform/uSystemInfo.h"
#include "posting/uPostingRoutines.h"
#include "posting/uPostingStop.h"
#include "rules/uCheckWords.h"
#include "services/uMainWindow.h"
#include "ui/uTabChain.h"
#include "services/uQBRelease.h"
#include "ui/uAskCards.h"
#include "ui/uCardKit.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uCommunication.h"
#include "ui/uDataSetModel.h"
#include "ui/uFocusRing.h"
#include "ui/uFonts.h"
#include "ui/uStepControl.h"
#include "ui/uWorkCard.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

// The pointer turns null by itself when the window is destroyed, so the next CreateDashboard makes
// a new one instead of handing out a dead one.
QPointer<TfDashboard> fDashboard;

// One set for the whole program, made at its first use, so it exists whichever part asks first. A
// hook may be left empty, and the callers in this window test it before the call.
TDashboardHooks &DashboardHooks()
{
    static TDashboardHooks hooks;
    return hooks;
}

namespace {

// The places in this list are the grid's column numbers. The titles, the widths in ApplyChrome and
// the fixed columns 1 and 2 read as client and account all rely on them, so a new field has to be
// fitted in everywhere together. UNIQUE_ID has no title because its column is hidden; it is there
// to be read for a row.
const QStringList kQueueFields{QStringLiteral("QUEUE"), QStringLiteral("CLIENT_ID_NAME"),
                               QStringLiteral("ACCOUNT_NAME"), QStringLiteral("TRANSACTIONS_DATED_TO"),
                               QStringLiteral("TRANSACTIONS"), QStringLiteral("UNIQUE_ID")};
const QStringList kQueueTitles{QStringLiteral("#"), QStringLiteral("Client Name"), QStringLiteral("Account"),
                               QStringLiteral("Statement"), QStringLiteral("Trans."), QString()};
const QStringList kLinesFields{QStringLiteral("Date"), QStringLiteral("Total"), QStringLiteral("Description")};
const QStringList kLinesTitles{QStringLiteral("Date"), QStringLiteral("Amount"), QStringLiteral("Description")};

void SkippedCenterHook(const char *hook)
{
    qInfo("Processing Center: %s is not set, skipped", hook);
}

QString PanelStyle()
{
    return QStringLiteral("QLabel { background: white; border: 1px solid " TAVREL_HEX_OUTLINE "; color: " TAVREL_HEX_CAPTION_TEXT ";"
                          " padding-left: 8px; }");
}

// The Activity window says already, as its last words, that statements wait.
bool LastLineSaysPending(const QStringList &lines)
{
    // Goes back from the end over blank lines and judges the first line that has text. The
    // comparison is exact, so these words must stay the same as the ones NotePendingTasks writes,
    // or the note would be written twice in a row.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (!it->trimmed().isEmpty())
            return *it == QLatin1String("Pending Tasks Detected!");
    return false;
}

// Null while there is no Activity window; the callers test for it and then write nothing.
TCommMemo *Memo()
{
    TfCommunication *comm = fCommunication();
    return comm ? comm->MemoCommunication() : nullptr;
}

} // namespace

// The statement queue as the grid shows it: the live texts of the row number, month and reading
// columns come from the window; the rest is the dataset's.
class TQueueModel : public TDataSetModel
{
public:
    explicit TQueueModel(TfDashboard *owner) : TDataSetModel(owner), FOwner(owner) {}

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The order of the tests matters: text, tip and alignment are answered by column first,
        // then the date cell of a row being read gets its own font and colour, and the plain font
        // comes last. Other roles stay empty, which leaves them to the view's defaults.
        if (!index.isValid())
            return {};
        const QString field = kQueueFields.value(index.column());
        if (role == Qt::DisplayRole)
            return FOwner->QueueGridGetDisplText(index.row(), index.column());
        // A long client or account name is cut in its column: the whole name is its tip.
        if (role == Qt::ToolTipRole && (field == QLatin1String("CLIENT_ID_NAME") || field == QLatin1String("ACCOUNT_NAME"))) {
            const QString name = RawText(index.row(), index.column()).trimmed();
            return name.isEmpty() ? QVariant() : QVariant(name);
        }
        if (role == Qt::TextAlignmentRole) {
            if (field == QLatin1String("QUEUE") || field == QLatin1String("TRANSACTIONS"))
                return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
        if (field == QLatin1String("TRANSACTIONS_DATED_TO") && FOwner->QueueRowReading(index.row())) {
            // The general question comes first, so the row is not looked up at all while no
            // statement has a closer look.
            const bool closer = HasCloserItems() && FOwner->QueueRowInCloserLook(index.row());
            if (role == Qt::FontRole)
                return UiFont(13, closer);
            if (role == Qt::ForegroundRole)
                return closer ? CardColors::Brand : CardColors::FaintText;
        }
        if (role == Qt::FontRole)
            return UiFont(13);
        return {};
    }

    QString RawText(int row, int column) const
    {
        // Names the base class on purpose. The data() of this class asks the window for the text,
        // and the window asks RawText for the cell, so going through data() here would never end.
        return TDataSetModel::data(index(row, column), Qt::DisplayRole).toString();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return kQueueTitles.value(section);
        if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole
            && kQueueFields.value(section) == QLatin1String("TRANSACTIONS"))
            return int(Qt::AlignCenter);
        return TDataSetModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return TDataSetModel::flags(index) & ~Qt::ItemIsEditable;
    }

private:
    TfDashboard *FOwner;
};

// The lines of the statement in hand, under the grid's own column titles (a line's Total is its
// amount).
class TLinesModel : public TDataSetModel
{
public:
    explicit TLinesModel(QObject *parent) : TDataSetModel(parent) {}

    // A line's date in the user's short date form (as the review shows it).
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The date form touches the shown text alone. Other roles and columns without a field pass
        // through as the dataset gives them.
        const QVariant value = TDataSetModel::data(index, role);
        const TField *field = ColumnField(index.column());
        if (role != Qt::DisplayRole || !field || !value.isValid())
            return value;
        return LinesCellText(field->FieldName(), value.toString());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return kLinesTitles.value(section);
        return TDataSetModel::headerData(section, orientation, role);
    }
};

// Paints the grids' rows: white and light blue bands, the selection colour, and in the queue the
// spinner of a row being read (its background is the row's colour, so nothing is read back).
class TQueueDelegate : public QStyledItemDelegate
{
public:
    TQueueDelegate(TfDashboard *owner, bool queue) : QStyledItemDelegate(owner), FOwner(owner), FQueue(queue) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // A selected row wins over the bands; otherwise odd rows get the blue band and even ones,
        // the first included, stay white.
        const QColor back = selected ? CardColors::Selection : (index.row() % 2 ? CardColors::RowBand : QColor(Qt::white));
        painter->fillRect(option.rect, back);
        if (FQueue && kQueueFields.value(index.column()) == QLatin1String("TRANSACTIONS")
            && FOwner->QueueRowReading(index.row())) {
            const bool closer = HasCloserItems() && FOwner->QueueRowInCloserLook(index.row());
            QRectF cell = option.rect;
            // A cell of 10 pixels or less has no room for a spinner. QueueSpinTick uses the same
            // limit, so it does not repaint cells that draw nothing here.
            if (cell.width() > 10 && cell.height() > 10) {
                // The spinner is a centred square of at most 22 pixels: a cell 56 wide and 26 high
                // gives 22, and one only 18 high gives 18.
                const qreal side = std::min<qreal>(22, std::min(cell.width(), cell.height()));
                const QRectF box(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
                DrawSpinner(*painter, box, FOwner->SpinStep(), closer ? CardColors::Brand : CardColors::DimmedText);
            }
            // Ends before any text is drawn: in a row being read the spinner takes the place of
            // the number.
            return;
        }
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        // The background has been filled above. With the selected state or a brush left in, the
        // style would paint its own over it, and the focus state would add a frame around one
        // cell.
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        plain.backgroundBrush = Qt::NoBrush;
        // The text takes the model's colour where it gives one and is black otherwise, so a
        // selected row keeps dark text on the light selection.
        plain.palette.setColor(QPalette::Text, index.data(Qt::ForegroundRole).isValid()
                                                   ? index.data(Qt::ForegroundRole).value<QColor>()
                                                   : QColor(Qt::black));
        QStyledItemDelegate::paint(painter, plain, index);
    }

private:
    TfDashboard *FOwner;
    bool FQueue;
};

TfDashboard::TfDashboard(TDataModule1 *data, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint)
    , TKitPostingView(this)
    , Posting(data, {.Progress = this, .Cards = this, .Window = this})
    , FData(data)
{
    setObjectName(QStringLiteral("TfDashboard"));
    setWindowTitle(QStringLiteral(" V.A.R.O. Vezid (Powered by Corvane) \u00B7 Dashboard"));
    setFixedSize(1018, 542);
    Posting.Run.CloseReview = false;
    HandPostingDecisionsBack();
    // Has to come before the row watches and ApplyChrome, as both use what it makes: the watches
    // write into the count labels, and ApplyChrome styles the grids and gives them their models.
    BuildControls();
    // The counters are worked out again from the rows they count whenever those rows change, on
    // every road that changes them (a send, an import, a removal, the upload, a refresh, a restart,
    // a post, a stop).
    if (FData) {
        // Three watches on three tables all lead to the same count, because the queued number is
        // worked out from the send queue, the read statements and the tasks together.
        FQueuedRows = std::make_unique<TRowsWatch>(FData->Table_Send2Server, [this] { ShowCounts(); });
        FReadingRows = std::make_unique<TRowsWatch>(FData->Table_Tasks, [this] { ShowCounts(); });
        FQueueRows = std::make_unique<TRowsWatch>(FData->Table_Queue, [this] {
            ShowCounts();
            NotePendingTasks();
        });
    }
    RegisterKitObjects();
    ApplyChrome();
    // SetAdvancedReadBox keeps Chk_BetaClick from running, so no card appears here, and the wish
    // it would have stored is set by hand on the next line.
    SetAdvancedReadBox(true);
    FAdvReadWanted = true;
    ShowIdle();
    StartTasksWatch();
    bQuickbooks = new QPushButton(QStringLiteral("Send to &Quickbooks"), this);
    bQuickbooks->setObjectName(QStringLiteral("bQuickbooks"));
    bQuickbooks->hide();
    connect(bQuickbooks, &QPushButton::clicked, this, [this] { QuickbooksClickGuarded(Posting, true); });
    // The filter sits on the whole application, since Esc has to be seen before whichever control
    // holds the focus. It therefore gets the events of other windows too, and eventFilter must let
    // those through.
    qApp->installEventFilter(this);
    // The watch is joined before the program's objects go, not left to die with the process.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { StopTasksWatch(); });
}

void TfDashboard::RegisterKitObjects()
{
    // The objects are made first, because the list below hands out plain pointers to them. They
    // stay the property of the posting session.
    Posting.CreateKitObjects();
    TPostingSession &p = Posting;
    // The menu's release of QuickBooks closes these connections, in this order.
    RegisterQBReleaseObjects(TQBReleaseScreen::ProcessingCenter,
                             {{QStringLiteral("iqbObjSearch1"), p.iqbObjSearch1.get()},
                              {QStringLiteral("iqbObjSearch2"), p.iqbObjSearch2.get()},
                              {QStringLiteral("iqbObjSearch3"), p.iqbObjSearch3.get()},
                              {QStringLiteral("iqbAccount1"), p.iqbAccount1.get()},
                              {QStringLiteral("iqbAccount2"), p.iqbAccount2.get()},
                              {QStringLiteral("iqbAccount3"), p.iqbAccount3.get()},
                              {QStringLiteral("iqbJournalEntry1"), p.iqbJournalEntry1.get()},
                              {QStringLiteral("iqbDeposit1"), p.iqbDeposit1.get()},
                              {QStringLiteral("iqbCheck0"), p.iqbCheck0.get()},
                              {QStringLiteral("iqbCheck1"), p.iqbCheck1.get()},
                              {QStringLiteral("iqbCCCredit1"), p.iqbCCCredit1.get()},
                              {QStringLiteral("iqbCCCharge1"), p.iqbCCCharge1.get()}});
}

TfDashboard::~TfDashboard()
{
    // Taken out of the release list first: the pointers in it belong to Posting, a member that is
    // destroyed after this body has run.
    UnregisterQBReleaseObjects(TQBReleaseScreen::ProcessingCenter);
    // Often the second call, after the one at aboutToQuit; it then finds no watch and returns at
    // once.
    StopTasksWatch();
    ReleaseCardArea();
    ResetCloserLook();
}

void TfDashboard::BuildControls()
{
    AdvSmoothTabPager1 = new QTabWidget(this);
    AdvSmoothTabPager1->setGeometry(8, 8, 1008, 529);
    AdvSmoothTabPager1->setTabPosition(QTabWidget::South);
    AdvSmoothTabPager1->setMovable(false);
    AdvSmoothTabPage1 = new QWidget;
    AdvSmoothTabPage2 = new QWidget;
    AdvSmoothTabPager1->addTab(AdvSmoothTabPage1, QStringLiteral("Processing Center"));
    AdvSmoothTabPager1->addTab(AdvSmoothTabPage2, QStringLiteral("Advanced View"));
    connect(AdvSmoothTabPager1, &QTabWidget::currentChanged, this, [this](int index) {
        // The Advanced View picks its stage before its first paint.
        if (index == 1 && FAdvancedView) {
            // An exception is held here so that the tab look and the card area below are still
            // brought up to date. FAdvancedView is null until ApplyChrome makes it, and stays null
            // in a window without data.
            try {
                FAdvancedView->ChooseStageOnShow();
            } catch (const std::exception &e) {
                qWarning("Advanced View stage not chosen: %s", e.what());
            }
        }
        UpdateTabLook();
        UpdateCardArea();
    });

    QWidget *page = AdvSmoothTabPage1;
    Panel_LocalTasks = new QLabel(page);
    Panel_LocalTasks->setGeometry(15, 15, 210, 41);
    Panel_LocalTasks->setToolTip(QStringLiteral("Statements waiting for Send to Cloud (Continue): files to send to the cloud, "
                                                "and statements read and not yet in QuickBooks"));
    Panel_Remote_Tasks = new QLabel(page);
    Panel_Remote_Tasks->setGeometry(232, 15, 210, 41);
    Panel_Remote_Tasks->setToolTip(QStringLiteral("Tasks (statements), waiting to be processed by the Tavrel cloud"));
    bSend2Server2 = new QPushButton(QStringLiteral("Send to &Cloud (Continue)"), page);
    bSend2Server2->setGeometry(696, 15, 297, 41);
    bSend2Server2->setToolTip(
        QStringLiteral("Send all local tasks (statements), to the Tavrel cloud or Continue Pending Tasks"));
    connect(bSend2Server2, &QPushButton::clicked, this, [this] {
        if (DashboardHooks().SendToCloudContinue) {
            DashboardHooks().SendToCloudContinue();
            return;
        }
        SkippedCenterHook("SendToCloudContinue");
        // Until Continue lands: with no statement file waiting to go up, the next step is to
        // pick some.
        const bool nothingToSend = !FData || !FData->Table_Send2Server->Active() || FData->Table_Send2Server->IsEmpty();
        if (nothingToSend && !OpenShellScreen(TShellScreen::SendFiles))
            SkippedCenterHook("the send window");
    });
    Panel_WorkingOn = new QLabel(page);
    Panel_WorkingOn->setGeometry(15, 62, 978, 35);

    StepHost = new QWidget(page);
    StepHost->setObjectName(QStringLiteral("StepControl"));
    StepHost->setGeometry(14, 103, 979, 130);

    Grid_Total_Trans_Dashboard = new QTableView(page);
    Grid_Total_Trans_Dashboard->setObjectName(QStringLiteral("Grid_Total_Trans_Dashboard"));
    Grid_Client_Trans_Dashboard = new QTableView(page);
    Grid_Client_Trans_Dashboard->setObjectName(QStringLiteral("Grid_Client_Trans_Dashboard"));

    sLabel7 = new QLabel(QStringLiteral("Total Transactions:"), page);
    sLabel7->setGeometry(15, 460, 150, 20);
    Label_PendingTrans = new QLabel(page);
    Label_PendingTrans->setGeometry(167, 460, 120, 20);
    Label_Progress = new QLabel(page);
    // Begins where Label_PendingTrans does and is hidden until a posting shows it. It is
    // right-aligned and 369 wide, so the heading ends at 536, a little before the progress bar at
    // 550.
    Label_Progress->setGeometry(167, 460, 369, 20);
    Label_Progress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label_Progress->hide();
    ProgressBar = new QProgressBar(page);
    ProgressBar->setGeometry(550, 460, 443, 16);
    ProgressBar->setTextVisible(false);
    ProgressBar->hide();
    Chk_Beta = new QCheckBox(QStringLiteral(" Advanced Read Mode"), page);
    Chk_Beta->move(708, 68);
    Chk_Beta->setToolTip(QStringLiteral("Beta feature. Enables deeper analysis of bank statements and checks. "
                                        "Processing may take longer."));
    Chk_Beta->hide();
    connect(Chk_Beta, &QCheckBox::toggled, this, [this] { Chk_BetaClick(); });

    Popup_DeleteRequest = new QMenu(this);
    Popup_DeleteRequest->addAction(QStringLiteral("Remove this statement..."), this, [this] { Delete_RequestClick(*this); });

    // Asks for the status every 15 s once EnableSendControls or StartRefreshTimer has started it.
    // While it is on, TasksWatchChanged can bring a refresh forward, and the refresh that finds
    // nothing left to read stops it.
    Timer_UpdateDatabase = new TProgramTimer(this);
    Timer_UpdateDatabase->SetInterval(15000);
    Timer_UpdateDatabase->OnTimer = [this] { Timer_UpdateDatabaseTimer(); };
    // Drives the spinners, one step each 90 ms. QueueSpinWake starts it when the text of a row
    // being read is asked for, and QueueSpinTick stops it when no such cell is left.
    FSpinTimer = new TProgramTimer(this);
    FSpinTimer->SetInterval(90);
    FSpinTimer->OnTimer = [this] { QueueSpinTick(); };
    // Fires once, a second after a statement's month could not be given; the repaint makes the
    // grid ask for the text again.
    FQueueMonthTimer = new TProgramTimer(this);
    FQueueMonthTimer->SetInterval(1000);
    FQueueMonthTimer->SetSingleShot(true);
    FQueueMonthTimer->OnTimer = [this] { Grid_Total_Trans_Dashboard->viewport()->update(); };
}

void TfDashboard::ApplyChrome()
{
    for (QLabel *panel : {Panel_LocalTasks, Panel_Remote_Tasks, Panel_WorkingOn}) {
        panel->setStyleSheet(PanelStyle());
        panel->setFont(UiFont(14));
    }
    QFont send = UiFont(15, true);
    bSend2Server2->setFont(send);
    bSend2Server2->setCursor(Qt::PointingHandCursor);
    // The keyboard's place shows on the button also when the program brings the keyboard to it
    // (the style draws its own frame only after Tab) and under the pointing-out highlight.
    AddFocusRing(bSend2Server2);

    StyleQueueGrid(Grid_Total_Trans_Dashboard);
    Grid_Total_Trans_Dashboard->setGeometry(15, 250, 523, 200);
    FQueueModel = new TQueueModel(this);
    FQueueModel->SetReadOnly(true);
    if (FData) {
        // The dataset goes in before the columns, as these are names of its fields. Without data
        // the model stays empty and the grid shows no rows.
        FQueueModel->SetDataSet(FData->Table_Queue);
        FQueueModel->SetColumns(kQueueFields);
    }
    FQueueModel->AttachView(Grid_Total_Trans_Dashboard);
    // The label is bound to the queue: every refresh, removal or change of a row shows the new sum.
    connect(FQueueModel, &QAbstractItemModel::modelReset, this, &TfDashboard::ShowPendingTransactions);
    connect(FQueueModel, &QAbstractItemModel::rowsRemoved, this, &TfDashboard::ShowPendingTransactions);
    connect(FQueueModel, &QAbstractItemModel::rowsInserted, this, &TfDashboard::ShowPendingTransactions);
    connect(FQueueModel, &QAbstractItemModel::dataChanged, this, &TfDashboard::ShowPendingTransactions);
    Grid_Total_Trans_Dashboard->setItemDelegate(new TQueueDelegate(this, true));
    // Widths by place in kQueueFields. The 220 of the client column is a starting value, as that
    // column is set to stretch below, and the last one is hidden.
    const int widths[] = {44, 220, 160, 80, 56, 0};
    for (int c = 0; c < 6; ++c)
        Grid_Total_Trans_Dashboard->setColumnWidth(c, widths[c]);
    Grid_Total_Trans_Dashboard->setColumnHidden(5, true);
    Grid_Total_Trans_Dashboard->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    connect(FQueueModel, &TDataSetModel::currentRowChanged, this, [this](int row) { DashQueueSelectCell(row); });
    connect(Grid_Total_Trans_Dashboard, &QTableView::doubleClicked, this, [this] { sDBGrid3DblClick(true); });
    SendMenuKeyRequests(Grid_Total_Trans_Dashboard);

    StyleQueueGrid(Grid_Client_Trans_Dashboard);
    Grid_Client_Trans_Dashboard->setGeometry(550, 250, 443, 200);
    FLinesModel = new TLinesModel(this);
    FLinesModel->SetReadOnly(true);
    if (FData) {
        FLinesModel->SetDataSet(FData->Table_Client_Transactions);
        FLinesModel->SetColumns(kLinesFields);
    }
    FLinesModel->AttachView(Grid_Client_Trans_Dashboard);
    Grid_Client_Trans_Dashboard->setItemDelegate(new TQueueDelegate(this, false));
    Grid_Client_Trans_Dashboard->setColumnWidth(0, 84);
    Grid_Client_Trans_Dashboard->setColumnWidth(1, 96);
    // The lines are there to be looked at: a disabled grid takes neither the focus nor clicks.
    Grid_Client_Trans_Dashboard->setEnabled(false);

    ProgressBar->setStyleSheet(QStringLiteral("QProgressBar { background: white; border: 1px solid " TAVREL_HEX_OUTLINE "; }"
                                              " QProgressBar::chunk { background: " TAVREL_HEX_BRAND "; }"));
    sLabel7->setFont(UiFont(14));
    Label_PendingTrans->setFont(UiFont(14, true));
    Label_PendingTrans->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_BRAND ";"));
    Label_Progress->setFont(UiFont(13));

    AdvSmoothTabPager1->setStyleSheet(QStringLiteral(
        "QTabBar::tab { width: 172px; height: 30px; background: white; border: 1px solid " TAVREL_HEX_TAB_BORDER "; }"
        " QTabBar::tab:selected { border-top: 3px solid " TAVREL_HEX_BRAND "; }"
        " QTabWidget::tab-bar { left: 0px; }"));
    UpdateTabLook();

    // The Advanced View reads from the data module, so without one its page stays empty.
    if (FData) {
        auto *layout = new QVBoxLayout(AdvSmoothTabPage2);
        layout->setContentsMargins(0, 0, 0, 0);
        FAdvancedView = new TAdvancedView(AdvSmoothTabPage2, new TDashAVSource(*this), true);
        layout->addWidget(FAdvancedView);
    }
}

void TfDashboard::StyleQueueGrid(QTableView *grid)
{
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(26);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->setFont(UiFont(12, true));
    grid->setFont(UiFont(13));
    grid->setFrameShape(QFrame::Box);
    // Tab leaves the grid for the next control (the arrows walk the rows), and the grid with the
    // focus shows it: its frame turns to the focus blue, twice as thick, in the same room.
    grid->setTabKeyNavigation(false);
    // Without the focus a border of 1 and a padding of 1 surround the rows, with it a border of 2
    // and no padding. Both add up to 2, so the rows do not shift when the focus comes; change the
    // two rules together.
    grid->setStyleSheet(QStringLiteral("QTableView { gridline-color: " TAVREL_HEX_GRID_LINE "; border: 1px solid " TAVREL_HEX_OUTLINE "; padding: 1px; }"
                                       " QTableView:focus { border: 2px solid " TAVREL_HEX_FOCUS_RING "; padding: 0px; }"
                                       " QHeaderView::section { background: " TAVREL_HEX_HEADER_FILL "; color: " TAVREL_HEX_GRID_HEADER_TEXT ";"
                                       " border: none; border-right: 1px solid " TAVREL_HEX_GRID_LINE "; padding: 3px; }"));
}

void TfDashboard::UpdateTabLook()
{
    QTabBar *bar = AdvSmoothTabPager1->tabBar();
    const int active = AdvSmoothTabPager1->currentIndex();
    // The colours are set tab by tab because the style sheet names none for the text. The call has
    // to be repeated after every change of tab, which the pager's handler does.
    for (int i = 0; i < bar->count(); ++i)
        bar->setTabTextColor(i, i == active ? QColor(Qt::black) : CardColors::Secondary);
    bar->setFont(UiFont(15, true));
    bar->update();
}

QString TfDashboard::IdleClientLine()
{
    return QStringLiteral("Active Client: ---  /  Account: ---");
}

QString TfDashboard::ClientLineText(const QString &client, const QString &account, bool creditCard)
{
    return QStringLiteral("Active Client: ") + client
        + (creditCard ? QStringLiteral("  /  Credit Card: ") : QStringLiteral("  /  Bank Account: ")) + account;
}

void TfDashboard::ShowIdle()
{
    Panel_WorkingOn->setText(IdleClientLine());
    ShowPostsTo(false, false);
    SetActiveStep(-1);
    Label_Progress->hide();
    ProgressBar->hide();
    // Clearing this flag lets the refresh, the loading of lines and the pending note run again, so
    // ShowIdle belongs after a run and not into the middle of one.
    Posting.Run.Busy = false;
    ShowCounts();
}

QString TfDashboard::CaptionText() const
{
    const QString version = ExeVersionText();
    // Stays empty while the identification table is closed or has no row; the caption then has a
    // gap between its bars.
    QString firm;
    if (FData && FData->Table_Identification->Active() && !FData->Table_Identification->IsEmpty())
        firm = FData->Table_Identification->FieldByName(QStringLiteral("Name")).AsString();
    const QString head = QStringLiteral("  V.A.R.O. Vezid (Powered by Corvane)  |  Processing Center  |  ");
    if (FData && !FData->Workstation.isEmpty())
        return head + QStringLiteral("Workstation: ") + FData->Workstation + QStringLiteral("  |  Version: ") + version
            + QStringLiteral("  |  User: ") + OsUserName() + QStringLiteral("  |  ") + firm + QStringLiteral("  |  ");
    return head + QStringLiteral("Version: ") + version + QStringLiteral("  |  ") + firm + QStringLiteral("  |  ");
}

void TfDashboard::FormShow()
{
    if (FData) {
        // Advanced Read Mode of a run that did not finish is found again in this user's state files
        // (not while a run goes on: the scan takes the marker out that the run keeps there).
        TStatementContext context;
        // The context gets the address of the data module's flag, not a copy, so the scan works on
        // the value the rest of the program reads. A hit ticks the box as well.
        context.AdvancedReadMode = &FData->AdvancedReadMode;
        if (!Posting.Run.Busy && TWorkState(context).ScanForAdvancedReadModeFlag())
            SetAdvancedReadBox(true);
        TTVBridgeTable &send = *FData->Table_Send2Server;
        // Worked out anew at each showing: one file ending in .CSV, in any letter case, is enough.
        // The walk moves the table itself, which is why it is put back on its first row
        // afterwards.
        CurrentBatchHasCSV = false;
        if (send.Active()) {
            for (send.First(); !send.Eof(); send.Next())
                if (send.FieldByName(QStringLiteral("PDF_FILE")).AsString().toUpper().endsWith(QLatin1String(".CSV"))) {
                    CurrentBatchHasCSV = true;
                    break;
                }
            send.First();
        }
    }
    ShowCounts();
    setWindowTitle(CaptionText());
    AdvSmoothTabPager1->setCurrentIndex(0);
    // A new showing may write the pending note once more. It has to be cleared before the call
    // below, which does nothing while it is set.
    FPendingNoted = false;
    NotePendingTasks();
    UpdateCardArea();
}

void TfDashboard::NotePendingTasks()
{
    // Once a showing: at the showing, or when the statements come after it (a start that shows the
    // window before the queue is read), so the rows under "Statements Queued: 0" are explained.
    if (FPendingNoted || !isVisible() || !FData || !FData->Table_Queue->Active() || FData->Table_Queue->RecordCount() == 0
        || Posting.Run.Busy)
        return;
    // The flag is not set on this way out, so the note can still come after the Continue run has
    // ended.
    if (const auto *run = findChild<TContinueRun *>(QString(), Qt::FindDirectChildrenOnly); run && run->Running())
        return;   // the Continue flow says it in its own words
    // Set before the Activity window is brought up, so a call that arrives in the meantime returns
    // at the first test and the note is written once.
    FPendingNoted = true;
    Panel_WorkingOn->setText(IdleClientLine());
    ShowPostsTo(false, false);
    // When the memo already ends with these words, nothing is added and the Activity window is not
    // brought forward either.
    if (TCommMemo *memo = Memo(); memo && !LastLineSaysPending(memo->Lines())) {
        memo->AddLine(QString());
        memo->AddLine(QStringLiteral("Pending Tasks Detected!"));
        fCommunication()->show();
        fCommunication()->raise();
    }
}

void TfDashboard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TfDashboard::closeEvent(QCloseEvent *event)
{
    // A highlight still on at closing would otherwise be there at the next showing.
    HighlightSend(false);
    QWidget::closeEvent(event);
}

bool TfDashboard::eventFilter(QObject *watched, QEvent *event)
{
    // Esc anywhere in the window is the window's, before any control sees it.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        QWidget *target = qobject_cast<QWidget *>(watched);
        // Keys of other windows pass on, and so does an Esc sent to this window itself, which
        // reaches keyPressEvent the usual way. For a control inside the window the key is handled
        // here, and the true keeps it from the control.
        if (target && target != this && target->window() == this) {
            keyPressEvent(static_cast<QKeyEvent *>(event));
            return true;
        }
    }
    // Leaving the Continue button takes its pointing-out highlight away.
    if (watched == bSend2Server2 && event->type() == QEvent::FocusOut)
        HighlightSend(false);
    if (watched == Grid_Total_Trans_Dashboard->viewport() && event->type() == QEvent::ContextMenu) {
        auto *menu = static_cast<QContextMenuEvent *>(event);
        // A menu asked for by key has no meaningful mouse place. It therefore keeps the current
        // row and opens at that row's cell, while the mouse selects the row beneath it first.
        const bool keyboard = menu->reason() == QContextMenuEvent::Keyboard;
        if (QueueContextMenuAllowed(menu->pos(), keyboard)) {
            // The row under the mouse becomes the current one, so the command acts on it.
            const QModelIndex at = Grid_Total_Trans_Dashboard->indexAt(menu->pos());
            if (!keyboard && at.isValid())
                Grid_Total_Trans_Dashboard->selectRow(at.row());
            Popup_DeleteRequest->popup(keyboard ? CurrentCellMenuPoint(Grid_Total_Trans_Dashboard) : menu->globalPos());
        }
        // The event ends here also when no menu was allowed, so a click on the empty part of the
        // grid opens nothing.
        return true;
    }
    // The Menu key and Shift+F10 reach the grid itself (it has the focus): the menu opens for the
    // current row, at its cell.
    if (watched == Grid_Total_Trans_Dashboard && event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        // With no current row there is nothing the command could act on; the key is taken and no
        // menu opens.
        if (Grid_Total_Trans_Dashboard->currentIndex().isValid())
            Popup_DeleteRequest->popup(CurrentCellMenuPoint(Grid_Total_Trans_Dashboard));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfDashboard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted before the question is asked, so the key does not travel on whatever the user
    // answers.
    event->accept();
    if (!ConfirmExit())
        return;
    ExitLoop = QStringLiteral("YES");
    if (DashboardHooks().CloseMainWindow)
        DashboardHooks().CloseMainWindow();
    else
        SkippedCenterHook("CloseMainWindow");
}

// Tab past the window's last control (Shift+Tab before its first) goes on to the desktop dock, so
// the keyboard reaches Send Files and Clients; Tab past the dock's ends comes back here.
bool TfDashboard::focusNextPrevChild(bool next)
{
    // The dock is tried first and can refuse, for instance when it has nothing to focus. Qt's own
    // order then takes over and the focus goes round inside this window.
    if (TabWrapsAround(this, next) && MainWindowFocusDock(next))
        return true;
    return QWidget::focusNextPrevChild(next);
}

void TfDashboard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The windows are minimised further down while this flag is on. Any state change of this
    // window during that time is ignored, so the list is not gathered or used up halfway.
    if (event->type() != QEvent::WindowStateChange || FMinimizingAll)
        return;
    if (!(windowState() & Qt::WindowMinimized)) {
        // Restored: the windows that went down with it come back at their places.
        const QList<QPointer<QWidget>> others = std::exchange(FMinimizedWith, {});
        // The list was emptied when it was taken over, so a window is brought back once. A null
        // pointer is a window closed meanwhile, and one the user has already restored is left as
        // it is.
        for (const QPointer<QWidget> &w : others)
            if (w && (w->windowState() & Qt::WindowMinimized))
                w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        return;
    }
    // The Processing Center is never minimised alone: the whole program goes down with it, and
    // restoring brings each window back at its place.
    FMinimizingAll = true;
    // The guard clears the flag also when an exception leaves the loop; left on, it would switch
    // this handler off for good.
    const auto done = qScopeGuard([this] { FMinimizingAll = false; });
    // Windows that are hidden, and tool windows, are not recorded, so restoring does not bring up
    // something the user had not open.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && w->isWindow() && w->windowType() != Qt::Tool) {
            FMinimizedWith << w;
            w->showMinimized();
        }
    UpdateCardArea();
}

void TfDashboard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    UpdateCardArea();
}

// --- send steps ----------------------------------------------------------------------------------------------------

void TfDashboard::InstallSendSteps(QWidget *strip)
{
    // The strip may arrive after steps and texts have been set, or be null. StepIndex and
    // StepDescriptions hold the present state, and it is handed out again further down so that a
    // new strip starts with it.
    FStepStrip = strip;
    if (strip) {
        strip->setParent(StepHost);
        strip->setGeometry(StepHost->rect());
        strip->show();
    }
    // The captions of a step that is not the one working (the working step's are the strip's own):
    // waiting, done or switched off, and the reading step's while it is switched off.
    if (auto *steps = qobject_cast<TAdvSmoothStepControl *>(strip)) {
        static const char *const idle[] = {"SEND STATEMENTS", "EXTRACT TRANSACTIONS", "PREPARING DATA", "EXPORT TO QUICKBOOKS"};
        // Both limits are needed: there are four captions, and a strip may have fewer steps.
        for (int i = 0; i < 4 && i < steps->Strip().Steps.size(); ++i) {
            TStepAction &step = steps->Strip().Steps[i];
            step.Inactive.Caption = step.Processed.Caption = step.Disabled.Caption = QString::fromLatin1(idle[i]);
        }
        // Comes after the loop, which has just given this step the general caption for its
        // switched-off state.
        if (steps->Strip().Steps.size() > 1)
            steps->Strip().Steps[1].Disabled.Caption = QStringLiteral("Reading Bank Statements");
        steps->Invalidate();
    }
    SetActiveStep(StepIndex);
    // A step without a text of its own is skipped, so the strip keeps the wording it came with.
    for (int i = 0; i < 4; ++i)
        if (!StepDescriptions[i].isEmpty())
            SetStepDescription(i, StepDescriptions[i]);
    UpdateCardArea();
}

void TfDashboard::SetActiveStep(int step)
{
    // Kept even when no hook is set, so InstallSendSteps can show the step later. -1 stands for no
    // step at work.
    StepIndex = step;
    if (DashboardHooks().SetActiveStep)
        DashboardHooks().SetActiveStep(step);
}

void TfDashboard::SetStepDescription(int step, const QString &description)
{
    // There are four steps, 0 to 3. Other numbers are ignored, which also keeps the index into
    // StepDescriptions in range.
    if (step < 0 || step > 3)
        return;
    StepDescriptions[step] = description;
    // The text is stored before the hook is called, and a failing hook is only logged: a caption
    // must not stop the refresh or the posting that set it.
    try {
        if (DashboardHooks().SetStepDescription)
            DashboardHooks().SetStepDescription(step, description);
    } catch (const std::exception &e) {
        qWarning("step text not set: %s", e.what());
    }
}

void TfDashboard::SetReadStepText(const QString &text)
{
    SetStepDescription(1, text);
}

// --- badge and card area -------------------------------------------------------------------------------------------

void TfDashboard::ShowPostsTo(bool show, bool qbo)
{
    // Q_INIT_RESOURCE registers the logo's resources even when they are linked in from a static
    // library. The static initialiser makes it run a single time.
    static const bool resources = [] {
        Q_INIT_RESOURCE(processing);
        return true;
    }();
    (void)resources;
    // The badge is made at the first call and kept. It takes its place from the send button and
    // the working panel, so BuildControls must have run.
    if (!FDestChip) {
        QWidget *page = Panel_WorkingOn->parentWidget();
        FDestChip = new QFrame(page);
        FDestChip->setObjectName(QStringLiteral("PostsToBadge"));
        FDestChip->setGeometry(bSend2Server2->x(), Panel_WorkingOn->y(), bSend2Server2->width(), Panel_WorkingOn->height());
        FDestChip->setStyleSheet(QStringLiteral("#PostsToBadge { background: white; border: 1px solid " TAVREL_HEX_OUTLINE "; }"));
        FDestLogo = new QLabel(FDestChip);
        FDestLogo->setGeometry(16, 4, 24, 24);
        FDestLogo->setPixmap(QPixmap(QStringLiteral(":/processing/QBLOGO24.svg")).scaled(24, 24, Qt::KeepAspectRatio,
                                                                                         Qt::SmoothTransformation));
        FDestLogo->setAlignment(Qt::AlignCenter);
        FDestPrefix = new QLabel(QStringLiteral("Posts to:"), FDestChip);
        FDestPrefix->setGeometry(50, 8, 60, 17);
        FDestPrefix->setFont(UiFont(13));
        FDestPrefix->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_DESKTOP_TAUPE "; background: transparent; border: none;"));
        FDestName = new QLabel(FDestChip);
        FDestName->setGeometry(112, 7, 168, 20);
        FDestName->setFont(UiSemiboldFont(15));
            FDestChip->hide();
    }
    FPostsToShown = show;
    // Tied to show as well, so a hidden badge does not leave the window claiming that it posts
    // online.
    FPostsToQBO = show && qbo;
    if (show) {
        FDestName->setText(qbo ? QStringLiteral("QuickBooks Online") : QStringLiteral("QuickBooks Desktop"));
        FDestName->setStyleSheet(QStringLiteral("background: transparent; border: none; color: %1;")
                                     .arg(qbo ? QStringLiteral(TAVREL_HEX_ONLINE_GREEN) : QStringLiteral(TAVREL_HEX_DESKTOP_TAUPE)));
        // The panel makes room for the badge: the button starts at 696 and the panel at 15, so the
        // width becomes 696 - 6 - 15 = 675 and a gap of 6 remains. Hiding the badge gives the full
        // 978 back.
        Panel_WorkingOn->setFixedWidth(FDestChip->x() - 6 - Panel_WorkingOn->x());
        FDestChip->show();
    } else {
        FDestChip->hide();
        Panel_WorkingOn->setFixedWidth(978);
    }
    SetStepDescription(3, show ? (qbo ? QStringLiteral("Syncing with QuickBooks Online")
                                      : QStringLiteral("Syncing with QuickBooks Desktop"))
                               : QStringLiteral("Syncing with QuickBooks"));
    ReadyCardShowDest = show;
    ReadyCardDestIsQBO = show && qbo;
}

void TfDashboard::UpdateCardArea()
{
    if (!isVisible())
        return;
    // On the Advanced View tab, or with the steps hidden, the strip between steps and grids is not
    // on show, so the area is given back instead of being measured.
    if (AdvSmoothTabPager1->currentIndex() == 1 || !StepHost->isVisibleTo(this)) {
        ReleaseCardArea();
        return;
    }
    // Everything is mapped to the window, since the widgets lie inside a tab page. The area runs
    // from 16 pixels below the steps to the lower edge of whichever grid reaches further down.
    const int top = StepHost->mapTo(this, QPoint(0, StepHost->height())).y() + 16;
    const int bottom = std::max(Grid_Total_Trans_Dashboard->mapTo(this, QPoint(0, Grid_Total_Trans_Dashboard->height())).y(),
                                Grid_Client_Trans_Dashboard->mapTo(this, QPoint(0, Grid_Client_Trans_Dashboard->height())).y());
    // Under 60 pixels of height no area is offered at all.
    if (bottom - top < 60) {
        ReleaseCardArea();
        return;
    }
    if (FCardAreaWnd && FCardAreaWnd != this)
        ReleaseCardArea();
    FCardAreaWnd = this;
    FCardArea = QRect(0, top, width(), bottom - top);
    SetWorkCardArea(this, FCardArea);
}

void TfDashboard::ReleaseCardArea()
{
    // The window the area was set for is remembered and cleared, and the fields are reset after
    // it. With no area set this does nothing more, so it can be called repeatedly.
    if (FCardAreaWnd)
        ClearWorkCardArea(FCardAreaWnd);
    FCardAreaWnd = nullptr;
    FCardArea = QRect();
}

// --- counts and the refresh ----------------------------------------------------------------------------------------

void TfDashboard::ShowCounts()
{
    // A view that is closed (not read, or a read that failed) keeps the count it had: it is not
    // known to be empty, and "0 statements processing" would end the wait for the reading.
    const auto rows = [](TMemTable *t, int known) { return t && t->Active() ? t->RecordCount() : known; };
    LocalTasks = FData ? rows(FData->Table_Send2Server, LocalTasks) : 0;
    RemoteTasks = FData ? rows(FData->Table_Tasks, RemoteTasks) : 0;
    Label_LocalTasks = QString::number(LocalTasks);
    Label_RemoteTasks = QString::number(RemoteTasks);
    // The panel counts every statement that waits for Send to Cloud (Continue), the files still to
    // go up and the statements read and not yet in QuickBooks, so the rows of the list and the
    // texts that call a statement "still queued" agree with it; the bare count of files to go up
    // stays the one the send reads.
    if (FData && FData->Table_Send2Server->Active() && FData->Table_Queue->Active() && FData->Table_Tasks->Active())
        StatementsQueued = StatementsQueuedCount(FData->Table_Send2Server, FData->Table_Queue, FData->Table_Tasks);
    else if (!FData)
        StatementsQueued = 0;
    // When one of the three tables is closed, StatementsQueued was not touched above and the last
    // known number is shown again.
    Panel_LocalTasks->setText(QStringLiteral("Statements Queued: ") + QString::number(StatementsQueued));
    Panel_Remote_Tasks->setText(QStringLiteral("Statements Processing: ") + Label_RemoteTasks);
    ShowPendingTransactions();
}

void TfDashboard::ShowPendingTransactions()
{
    QString total = QStringLiteral("0");
    if (FData && FData->Table_Queue->Active() && !FData->Table_Queue->IsEmpty()) {
        // The total is read from a column of the queue, not added up here. A closed or empty
        // queue, a missing column or an empty value shows as 0.
        TField *sum = FData->Table_Queue->FindField(QStringLiteral("TOTAL_TRANSACTIONS"));
        if (sum && !sum->IsNull())
            total = QString::number(sum->AsInteger());
    }
    Label_PendingTrans->setText(total);
}

void TfDashboard::ShowQueued(bool batchHasCsv)
{
    if (FData && FData->Table_Queue->Active())
        FData->Table_Queue->First();
    ShowCounts();
    CurrentBatchHasCSV = batchHasCsv;
    Chk_Beta->setEnabled(true);
}

void TfDashboard::HighlightSend(bool on)
{
    // An empty style sheet is enough to undo the highlight, because ApplyChrome sets the button's
    // font and cursor by other means.
    bSend2Server2->setStyleSheet(on ? QStringLiteral("QPushButton { border: 2px solid " TAVREL_HEX_BRAND "; background: " TAVREL_HEX_SELECTION "; }")
                                    : QString());
}

void TfDashboard::ShowInFront()
{
    // Brought forward for the user (the dock, the start's pending card) as at a showing.
    const bool wasVisible = isVisible();
    // A hidden window gets its note through show(), which leads to FormShow. One that is already
    // visible has no such event, so the note is made possible again and written here.
    if (wasVisible) {
        FPendingNoted = false;
        NotePendingTasks();
    }
    show();
    // show() alone leaves a minimised window minimised, so that state is taken off before the
    // window is raised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void TfDashboard::FlashSendButton()
{
    const int run = ++FFlashRun;   // a later flash, or an ended one, stops this one's blinks
    ShowInFront();
    HighlightSend(true);
    TryFocus(bSend2Server2);
    // The times count from the start of the flash and not from one blink to the next: on at 0, off
    // at 500, on at 750, off at 1250. The step at 1500 brings the window forward once more and
    // takes the highlight away in the same call.
    static constexpr struct
    {
        int At;
        bool On;
    } kBlinks[] = {{500, false}, {750, true}, {1250, false}, {1500, true}};
    // Passing this as the context makes Qt drop the shots still waiting when the window is
    // destroyed.
    for (const auto &blink : kBlinks)
        QTimer::singleShot(blink.At, this, [this, blink, run] {
            if (run != FFlashRun)
                return;
            // A hidden window or an open modal card ends the whole flash. Raising the counter
            // makes the later shots return at the test above, so they do not take the focus from
            // the card.
            if (!isVisible() || QApplication::activeModalWidget()) {
                ++FFlashRun;
                HighlightSend(false);
                return;
            }
            HighlightSend(blink.On);
            TryFocus(bSend2Server2);
            if (blink.At < 1500)
                return;
            // A window the user turned to meanwhile keeps the front (not the dock, which only opens
            // screens, nor a window that takes no focus).
            const QWidget *active = QApplication::activeWindow();
            if (!active || active == this || IsMainWindowDock(active)
                || active->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus))
                ShowInFront();
            TryFocus(bSend2Server2);
            HighlightSend(false);
        });
}

void TfDashboard::AddMemo(const QList<TMemoLine> &lines)
{
    TCommMemo *memo = Memo();
    if (!memo)
        return;
    // Without an Activity window the lines are dropped, so callers need not test for it.
    for (const TMemoLine &line : lines)
        line.Bold ? memo->AddBoldLine(line.Text) : memo->AddLine(line.Text);
}

void TfDashboard::ClearMemo()
{
    if (TCommMemo *memo = Memo())
        memo->SetLines({});
}

void TfDashboard::Timer_UpdateDatabaseTimer()
{
    // One refresh at a time: the timer and the task watch both come here on the GUI thread, and a
    // refresh waits for the service in the wait loop, which holds both back.
    if (Posting.Run.Busy || FRefreshing || !FData)
        return;
    FRefreshing = true;
    // Released on every way out, the early return after a failed read included; left on, it would
    // end all later refreshes.
    const auto done = qScopeGuard([this] { FRefreshing = false; });
    ++FRefreshCount;
    if (DashboardHooks().StopMessagesTimer)
        DashboardHooks().StopMessagesTimer();
    StatusBar_Completed = QStringLiteral("Updating Status...");
    AddMemo({{QString()}, {QStringLiteral("Updating Status..."), true}});

    TTVBridgeTable &queue = *FData->Table_Queue;
    QString uid;
    // The selected statement is remembered by its unique ID, because the rows are replaced below
    // and a row number could then mean another statement.
    if (queue.Active() && !queue.IsEmpty())
        uid = queue.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
    // The views stay still while the rows are replaced. EnableControls stands after the catch, so
    // it is reached after a failure too.
    queue.DisableControls();
    bool read = false;
    try {
        FData->Table_Tasks->Active() ? FData->Table_Tasks->Refresh() : FData->Table_Tasks->Open();
        FData->Table_Completed->Active() ? FData->Table_Completed->Refresh() : FData->Table_Completed->Open();
        if (!queue.Active())
            queue.OpenForAppend();
        // The queue takes its rows from Table_Completed and not from the service, so that table
        // has to be read first. The cached reading marks go by row number and are dropped along
        // with the old rows.
        queue.AdoptRows(FData->Table_Completed);
        FReadCache.Clear();
        // Goes back to the statement that was selected, or to the first row when there was none or
        // it has left the queue.
        if (uid.isEmpty() || !queue.Locate(QStringLiteral("UNIQUE_ID"), uid))
            queue.First();
        // Reached when nothing above has thrown, so read stays false after any failure, also one
        // that came after the tasks were refreshed.
        read = FData->Table_Tasks->Active();
    } catch (const std::exception &e) {
        qWarning("status refresh failed: %s", e.what());
    }
    queue.EnableControls();
    // A refresh that read nothing says so and keeps the old counts and the timer: the reading is not
    // over because the service could not be asked.
    if (!read) {
        StatusBar_Completed = QStringLiteral("Status not updated.");
        AddMemo({{QString()}, {QStringLiteral("Status not updated."), true}, {QString()}});
        return;
    }

    ShowCounts();
    StatusBar_Completed = QStringLiteral("Status Updated.");
    const int reading = FData->Table_Tasks->Active() ? FData->Table_Tasks->RecordCount() : 0;
    QList<TMemoLine> report = RefreshReportLines(queue.RecordCount(), reading, 0);
    report.removeLast();   // the closer-look line and the closing empty line follow the check
    AddMemo(report);
    // Runs between the two parts of the report, because the line about the closer look needs the
    // count this check has just brought up to date.
    CheckCloserLook();
    if (HasCloserItems())
        AddMemo({{QStringLiteral("  Taking a closer look at %1 of %2, a few extra minutes").arg(CloserCount()).arg(reading)}});
    AddMemo({{QString()}});

    // ShowCounts has just set this number from Table_Tasks. While tasks remain the timer keeps
    // running; the rest of the method is the end of the reading.
    if (RemoteTasks != 0)
        return;
    ClearMemo();
    // Both branches stop the timer. Without a stop note the strip moves on to preparing the data;
    // with one, no step is marked and the memo tells the note and how many statements still wait.
    if (Posting.Run.StopNote.isEmpty()) {
        AddMemo(ReadingOverLines(QString(), 0));
        SetActiveStep(2);
        Timer_UpdateDatabase->Stop();
        if (FCloudWaiting)
            SetStepsLiveText(PickingUpText(QueuedStatementCount(FData->Table_Completed)));
    } else {
        AddMemo(ReadingOverLines(Posting.Run.StopNote, QueuedStatementCount(FData->Table_Completed)));
        SetActiveStep(-1);
        Timer_UpdateDatabase->Stop();
    }
}

void TfDashboard::TasksWatchChanged()
{
    ++FWatchSignals;
    // A signal brings the next refresh forward. While the timer is off no reading is being
    // awaited, so the signal is counted and nothing is read.
    if (Timer_UpdateDatabase->Enabled())
        Timer_UpdateDatabaseTimer();
}

void TfDashboard::StartTasksWatch()
{
    if (FTasksWatch)
        return;
    // The leading colons name the free function, which the method of the same name would otherwise
    // hide. A second call keeps the watch that is already running, thanks to the test above.
    FTasksWatch = ::StartTasksWatch(this, [this] { TasksWatchChanged(); });
}

void TfDashboard::StopTasksWatch()
{
    if (!FTasksWatch)
        return;
    // Waits up to 5 s for the watch to end. It is let go afterwards in both cases, and running
    // late leaves a warning in the log.
    if (!FTasksWatch->Stop(5000))
        qWarning("the task watch did not end within 5 s");
    FTasksWatch.reset();
}

void TfDashboard::CheckCloserLook()
{
    try {
        TTVBridgeTable *tasks = FData ? FData->Table_Tasks : nullptr;
        QList<TCloserItem> items;
        int total = 0;
        // A closed table, or one without either column, leaves the list empty with a total of 0.
        // The sync below still runs, so the card can follow.
        if (tasks && tasks->Active() && tasks->FindField(QStringLiteral("SUBCATEGORY"))
            && tasks->FindField(QStringLiteral("UNIQUE_ID"))) {
            total = tasks->RecordCount();
            TMemTable walk;
            // Walks a clone, so the check does not move the current row of the task table.
            walk.CloneCursor(*tasks, true);
            for (walk.First(); !walk.Eof(); walk.Next()) {
                if (!IsDeepRead(walk.FieldByName(QStringLiteral("SUBCATEGORY")).AsString()))
                    continue;
                TCloserItem item;
                item.UID = walk.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
                item.Client = walk.FieldByName(QStringLiteral("CLIENT_ID_NAME")).AsString().trimmed();
                item.Account = walk.FieldByName(QStringLiteral("ACCOUNT_NAME")).AsString().trimmed();
                item.Line = CloserLineText(item.UID, item.Client, item.Account);
                items << item;
            }
        }
        const TCloserSync sync = SyncCloserLookCard(this, items, total);
        // The texts and log lines come from what came and went and not from the whole list, so a
        // statement is not announced again at each refresh. The reading step changes its wording
        // on the same occasions.
        if (!sync.Came.isEmpty() || !sync.Went.isEmpty())
            SetReadStepText(HasCloserItems() ? QStringLiteral("Taking a closer look")
                                             : QStringLiteral("Analyzing bank statement data"));
        for (const TCloserItem &item : sync.Came) {
            AddMemo({{QString()},
                     {QStringLiteral("Taking a closer look"), true},
                     {item.Line},
                     {QStringLiteral("It needs a more thorough read, a few extra minutes. You can keep working.")}});
            ServerLog(QStringLiteral("INFO"), QStringLiteral("CLOSERLOOK"),
                      QStringLiteral("Statement given a closer look; the firm sees \"Taking a closer look\""), item.UID);
        }
        for (const TCloserItem &item : sync.Went)
            AddMemo({{QString()}, {QStringLiteral("Finished the closer look at ") + item.Line + QLatin1Char('.')}});
        // The texts and spinner colours of the queue depend on the list just changed, while the
        // rows themselves did not, so the repaint has to be asked for.
        Grid_Total_Trans_Dashboard->viewport()->update();
    } catch (const std::exception &e) {
        qWarning("closer look not checked: %s", e.what());
    }
}

// The user's own refresh. It keeps the order of the timer's refresh: both task tables, then the
// queue taking over the read rows, then the cache of reading marks. It writes no report, and an
// exception goes out to the caller after the cursor has been put back.
void TfDashboard::bRefreshDBClick()
{
    if (!FData)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    FData->Table_Tasks->Refresh();
    FData->Table_Completed->Refresh();
    FData->Table_Queue->AdoptRows(FData->Table_Completed);
    FReadCache.Clear();
}

// --- queue grid ----------------------------------------------------------------------------------------------------

int TfDashboard::QueueCol(const QString &fieldName) const
{
    // Gives -1 for a name that is not in the list. QueueCell answers a negative column with an
    // empty text, so callers can pass the result straight on.
    for (int c = 0; c < kQueueFields.size(); ++c)
        if (kQueueFields[c].compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QString TfDashboard::QueueCell(int row, int column) const
{
    if (!FQueueModel || row < 0 || row >= FQueueModel->rowCount() || column < 0)
        return {};
    return FQueueModel->RawText(row, column);
}

bool TfDashboard::QueueRowReading(int row)
{
    // The answer goes through FReadCache, as it is asked for several times while one row is drawn.
    // Both refreshes clear the cache after replacing the rows; a new road that changes them has to
    // do the same.
    return FReadCache.RowReading(row, [this](int r) {
        TMemTable *queue = FData ? FData->Table_Queue : nullptr;
        const int transCol = QueueCol(QStringLiteral("TRANSACTIONS"));
        if (!queue || !queue->Active() || r < 0 || r >= queue->RecordCount() || transCol < 0)
            return false;
        // A row without a client name does not count as being read, so a blank row gets no
        // spinner.
        if (QueueCell(r, 1).trimmed().isEmpty())
            return false;
        // Read or not by the same mark the statements being read are counted by (the service's
        // read time), so a row never shows "Reading" beside "Statements Processing: 0"; a queue
        // without the mark goes by its transactions cell.
        if (const TField *converted = queue->FindField(QStringLiteral("FILE_CONVERTED")))
            return queue->DisplayText(r, converted->Index()).trimmed().isEmpty();
        return IsReadingCellText(QueueCell(r, transCol));
    });
}

bool TfDashboard::QueueRowInCloserLook(int row) const
{
    // The unique ID settles it where the grid has that column; client and account together are the
    // second choice, as two statements can share them.
    const int uidCol = QueueCol(QStringLiteral("UNIQUE_ID"));
    if (uidCol >= 0)
        return IsCloserUID(QueueCell(row, uidCol).trimmed());
    return IsCloserClientAccount(QueueCell(row, 1), QueueCell(row, 2));
}

QString TfDashboard::QueueGridGetDisplText(int row, int column)
{
    const QString field = kQueueFields.value(column);
    const QString raw = QueueCell(row, column);
    // A call that comes in while another text is being worked out gets the cell's raw text, so the
    // two cannot call each other without end.
    if (FQueueDisplBusy)
        return raw;
    FQueueDisplBusy = true;
    const auto release = qScopeGuard([this] { FQueueDisplBusy = false; });
    try {
        if (field == QLatin1String("QUEUE")) {
            TMemTable *queue = FData ? FData->Table_Queue : nullptr;
            if (!queue || !queue->Active() || row >= queue->RecordCount())
                return {};
            // The number is the row's place counted from 1 and not the value in the QUEUE field,
            // so it has no gaps after a removal.
            return QString::number(row + 1);
        }
        if (field == QLatin1String("TRANSACTIONS_DATED_TO")) {
            if (QueueRowReading(row))
                return HasCloserItems() && QueueRowInCloserLook(row) ? QStringLiteral("Closer look")
                                                                      : QStringLiteral("Reading");
            // The date column is asked first. Without a month from it, QueueLinesMonth looks into
            // the statement itself, and a filled transactions cell is passed on as its quick flag.
            QString month = StatementPeriodLabel(QString(), raw, true);
            const QString trans = QueueCell(row, QueueCol(QStringLiteral("TRANSACTIONS"))).trimmed();
            if (month.isEmpty())
                month = QueueLinesMonth(QueueCell(row, QueueCol(QStringLiteral("UNIQUE_ID"))).trimmed(), !trans.isEmpty());
            // A statement that has transactions may get its month a little later, so the grid is
            // repainted in a second. Without transactions no repaint is ordered.
            if (month.isEmpty() && !trans.isEmpty())
                FQueueMonthTimer->Start();
            return month;
        }
        // The text stays empty because the delegate paints the spinner there. Being asked for this
        // cell is also what starts the spinner's timer.
        if (field == QLatin1String("TRANSACTIONS") && QueueRowReading(row)) {
            QueueSpinWake();
            return {};
        }
    } catch (const std::exception &) {
        return raw;   // the grid keeps the cell's own text
    }
    return raw;
}

QString TfDashboard::QueueLinesMonth(const QString &uniqueId, bool quick)
{
    if (uniqueId.isEmpty() || !FData)
        return {};
    // The function handed over does the costly part: it opens a clone, so finding the statement
    // does not move the queue's current row, and reads its dates.
    return FQueueMonth.Month(uniqueId, quick, [this, &uniqueId]() -> QString {
        TMemTable clone;
        clone.CloneCursor(*FData->Table_Queue, false);
        if (!clone.Locate(QStringLiteral("UNIQUE_ID"), uniqueId))
            return {};
        // The end date of the statement comes first. One before 2005 is not believed: 31 December
        // 2004 is dropped and 1 January 2005 is kept. Without a usable date the last date among
        // the statement's lines is taken.
        QDate date = TLocaleService::ParseDate(QStringView(clone.FieldByName(QStringLiteral("STATEMENT_TO")).AsString()).trimmed());
        if (date.isValid() && date < QDate(2005, 1, 1))
            date = QDate();
        if (!date.isValid())
            date = StatementTableLastDate(clone.FindField(QStringLiteral("TRANSACTIONS_TABLE"))).date();
        return MonthText(date);
    });
}

bool TfDashboard::SpinTimerOn() const
{
    return FSpinTimer->Enabled();
}

void TfDashboard::QueueSpinWake()
{
    if (!FSpinTimer->Enabled())
        FSpinTimer->Start();
}

void TfDashboard::QueueSpinTick()
{
    FLastSpinRects.clear();
    // A hidden or minimised window needs no animation. The timer starts again when the text of a
    // row being read is next asked for.
    if (!isVisible() || isMinimized()) {
        FSpinTimer->Stop();
        return;
    }
    ++FSpinStep;
    const int transCol = QueueCol(QStringLiteral("TRANSACTIONS"));
    const int rows = FQueueModel ? FQueueModel->rowCount() : 0;
    for (int r = 0; r < rows; ++r) {
        if (!QueueRowReading(r))
            continue;
        const QRect cell = Grid_Total_Trans_Dashboard->visualRect(FQueueModel->index(r, transCol));
        if (cell.width() <= 10 || cell.height() <= 10)
            continue;
        // Only the spinner's cell is repainted, never the whole grid.
        Grid_Total_Trans_Dashboard->viewport()->update(cell);
        FLastSpinRects << cell;
    }
    // No spinner was repainted in this round, so none is left to turn and the timer ends itself.
    if (FLastSpinRects.isEmpty())
        FSpinTimer->Stop();
}

void TfDashboard::ClearLinesWhenQueueEmpty()
{
    if (!FClearLinesTimer) {
        FClearLinesTimer = new TProgramTimer(this);
        FClearLinesTimer->SetInterval(500);
        FClearLinesTimer->OnTimer = [this] { ClearLinesTick(); };
    }
    // Each call moves the end of the waiting to 20 s from now. Until then the timer looks every
    // half second, as a posting or an open review may still be using the lines.
    FClearLinesUntil = TClock::TickCount() + 20000;
    FClearLinesTimer->Start();
}

bool TfDashboard::ClearLinesPending() const
{
    return FClearLinesTimer && FClearLinesTimer->Enabled();
}

void TfDashboard::ClearLinesTick()
{
    try {
        if (TClock::TickCount() > FClearLinesUntil) {
            FClearLinesTimer->Stop();
            return;
        }
        // Leaves the timer running, so the next tick tries again until the time is up.
        if (Posting.Run.Busy || ReviewVisible())
            return;
        // Stopped before the tables are looked at: the first quiet moment decides. When the queue
        // has rows by then, the lines stay.
        FClearLinesTimer->Stop();
        TMemTable *queue = FData->Table_Queue;
        TMemTable *lines = FData->Table_Client_Transactions;
        if (queue->Active() && queue->IsEmpty() && lines->Active() && !lines->IsEmpty())
            lines->EmptyDataSet();
    } catch (const std::exception &e) {
        FClearLinesTimer->Stop();
        qWarning("lines not cleared: %s", e.what());
    }
}

// --- lines of the selected statement -------------------------------------------------------------------------------

bool TfDashboard::ReviewVisible() const
{
    // Without the hook no review counts as open.
    return DashboardHooks().ReviewVisible && DashboardHooks().ReviewVisible();
}

void TfDashboard::DashQueueSelectCell(int)
{
    // The grid finishes moving first; the lines load afterwards.
    QueueOnMainThread(this, [this] {
        // This runs after the event that ordered it, when the program may already be closing, so
        // both are tested here and not at the time of the click.
        if (QCoreApplication::closingDown() || !FData)
            return;
        try {
            Grid_Total_Trans_DashboardScrollData();
        } catch (const std::exception &e) {
            qWarning("lines of the selected statement not loaded: %s", e.what());
        }
        // Read after the lines, because loading them moves Table_Completed to the selected
        // statement. A statement without an accounts note needs no map fetched ahead.
        TMemTable *completed = FData->Table_Completed;
        TField *note = completed->Active() ? completed->FindField(QStringLiteral("ACCOUNTS_NOTE")) : nullptr;
        if (!note || note->AsString().trimmed().isEmpty())
            return;
        const QString uid = completed->FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
        if (DashboardHooks().AcctMapPrefetch)
            DashboardHooks().AcctMapPrefetch(uid);
        else
            SkippedCenterHook("AcctMapPrefetch");
    });
}

void TfDashboard::LoadLinesFrom(TMemTable &completed)
{
    TField *blob = completed.FindField(QStringLiteral("TRANSACTIONS_TABLE"));
    // Without readable lines this returns and leaves the lines table as it is. Both callers empty
    // that table beforehand, so the grid does not keep another statement's lines.
    if (!StatementTableReadable(blob)) {
        FLinesKept = false;   // no lines of this statement are loaded, kept or not
        return;
    }
    TMemTable *lines = FData->Table_Client_Transactions;
    // A state other than browse means that a line is being edited. The edit is given up, because
    // the row it belongs to is about to be replaced.
    if (lines->State() != dsBrowse && lines->Active())
        lines->Cancel();
    const QByteArray bytes = blob->AsBytes();
    if (DashboardHooks().LoadStatementLines) {
        DashboardHooks().LoadStatementLines(bytes);
    } else {
        TStatementContext context = StatementContextOf(Posting);
        LoadTransactionsFromBytes(context, bytes, false);
        FLinesKept = false;
    }
    // Noted after the load has gone through, so an exception leaves the earlier statement's ID in
    // place. The Advanced View uses this ID to name the statement and to notice that other lines
    // are open.
    FLinesUID = completed.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
    FLinesBlobSize = bytes.size();
    lines->First();
    // The load may have changed the flag in the data module, and the box follows it. It is ticked
    // here but not unticked.
    if (FData->AdvancedReadMode)
        SetAdvancedReadBox(true);
}

void TfDashboard::Grid_Total_Trans_DashboardScrollData()
{
    if (!FData || Posting.Run.Busy || ReviewVisible())
        return;
    // While statements are being read the grid selection loads nothing, the same rule
    // sDBGrid3DblClick keeps.
    if (FData->Table_Tasks->Active() && !FData->Table_Tasks->IsEmpty())
        return;
    TMemTable &queue = *FData->Table_Queue;
    TMemTable &completed = *FData->Table_Completed;
    if (!queue.Active() || queue.IsEmpty() || !completed.Active())
        return;
    const QString uid = queue.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
    // The grid shows Table_Queue, but the lines are loaded from Table_Completed, so that table has
    // to move to the same statement first. Its views are held still meanwhile and released even
    // when the search fails.
    if (!uid.isEmpty() && uid != completed.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed()) {
        completed.DisableControls();
        try {
            completed.Locate(QStringLiteral("UNIQUE_ID"), uid);
        } catch (const std::exception &e) {
            qWarning("read statement not found: %s", e.what());
        }
        completed.EnableControls();
    }
    // Emptied before the load, so a statement without readable lines shows an empty grid and not
    // the lines of the one selected before.
    TMemTable *lines = FData->Table_Client_Transactions;
    if (lines->Active() && !lines->IsEmpty())
        lines->EmptyDataSet();
    try {
        LoadLinesFrom(completed);
    } catch (const std::exception &e) {
        qWarning("lines not loaded: %s", e.what());
        // A load that broke off may have left some lines behind; an empty grid is better than part
        // of a statement.
        if (lines->Active())
            lines->EmptyDataSet();
    }
}

void TfDashboard::sDBGrid3DblClick(bool fromQueueGrid)
{
    if (!FData)
        return;
    // A double click in the grid is turned away during a posting or a review. Other callers pass
    // false and answer for that themselves; the tests below hold for both.
    if (fromQueueGrid && (Posting.Run.Busy || ReviewVisible()))
        return;
    if (FData->Table_Tasks->Active() && !FData->Table_Tasks->IsEmpty())
        return;
    TMemTable *lines = FData->Table_Client_Transactions;
    if (!lines->Active())
        lines->Open();
    else if (!lines->IsEmpty())
        lines->EmptyDataSet();
    TMemTable &queue = *FData->Table_Queue;
    // The lines are already emptied at this point. The card and the memo say why nothing opens,
    // and the controls are switched on again so that the user can send the next statements.
    if (!queue.Active() || queue.IsEmpty()) {
        InformCard(QStringLiteral("No pending tasks"), QString(),
                   QStringLiteral("There is nothing in the queue, or the bank statement came back blank."),
                   QStringLiteral("Got it"));
        SetActiveStep(-1);
        AddMemo({{QString()}, {QStringLiteral("No pending tasks,")}, {QStringLiteral("or the Bank Statement was blank.")}, {QString()}});
        if (DashboardHooks().EnableDockItems)
            DashboardHooks().EnableDockItems();
        bSend2Server2->setEnabled(true);
        Chk_Beta->setEnabled(true);
        return;
    }
    TMemTable &completed = *FData->Table_Completed;
    try {
        LoadLinesFrom(completed);
        // The reverse of a selection in the grid: the statement was chosen by the row of
        // Table_Completed, and the queue follows it so that the marked row and the lines belong
        // together.
        queue.Locate(QStringLiteral("ID"), completed.FieldByName(QStringLiteral("ID")).AsInteger());
    } catch (const std::exception &e) {
        qWarning("lines not loaded: %s", e.what());
        if (lines->Active())
            lines->EmptyDataSet();
    }
}

// --- Advanced Read Mode --------------------------------------------------------------------------------------------

void TfDashboard::SetAdvancedReadBox(bool ticked)
{
    // setChecked raises toggled during the call, so the flag has to be on before it and may go off
    // after it. Chk_BetaClick sees it and returns, which keeps the user's wish and the card out of
    // a change made by the program.
    FBetaSettingProgrammatically = true;
    const auto reset = qScopeGuard([this] { FBetaSettingProgrammatically = false; });
    Chk_Beta->setChecked(ticked);
}

void TfDashboard::Chk_BetaClick()
{
    if (FBetaSettingProgrammatically)
        return;
    // Stored apart from the box, because the program also ticks the box on its own, and that must
    // not count as the user's wish.
    FAdvReadWanted = Chk_Beta->isChecked();
    if (FAdvReadWanted)
        InformCard(QStringLiteral("Advanced Read is on"), QStringLiteral("For this computer"),
                   QStringLiteral("PDF statements are read more closely. Reading each one can take a little longer.\r\n\r\n"
                                  "CSV files are read as they are."),
                   QStringLiteral("Got it"));
}

// --- older buttons, hints and the popup ----------------------------------------------------------------------------

bool TfDashboard::QueueContextMenuAllowed(const QPoint &pos, bool fromKeyboard) const
{
    // A menu opened by key acts on the current row, so the mouse place says nothing about it and
    // is not looked at.
    if (fromKeyboard)
        return true;
    if (FData && FData->Table_Queue->Active() && FData->Table_Queue->IsEmpty())
        return false;
    const QModelIndex at = Grid_Total_Trans_Dashboard->indexAt(pos);
    return at.isValid();
}

TfDashboard *CreateDashboard()
{
    // Uses DataModule1 as it is at the first call. Later calls return the same window and do not
    // look at it again.
    if (!fDashboard)
        fDashboard = new TfDashboard(DataModule1);
    return fDashboard;
}

// --- the posting's view --------------------------------------------------------------------------

void TfDashboard::SetProgressHeading(const QString &heading) { Label_Progress->setText(heading); }

void TfDashboard::SetProgressTotal(int total) { ProgressBar->setMaximum(total); }

int TfDashboard::ProgressTotal() const { return ProgressBar->maximum(); }

void TfDashboard::SetProgressDone(int done) { ProgressBar->setValue(done); }

int TfDashboard::ProgressDone() const { return ProgressBar->value(); }

void TfDashboard::ShowProgress(bool shown)
{
    Label_Progress->setVisible(shown);
    ProgressBar->setVisible(shown);
}

void TfDashboard::ShowProgressHeading() { Label_Progress->show(); }

void TfDashboard::SetWorkingOn(const QString &text) { Panel_WorkingOn->setText(text); }

void TfDashboard::ShowClientLine(const QString &client, const QString &account, bool creditCard)
{
    Panel_WorkingOn->setText(ClientLineText(client, account, creditCard));
}

// The client line with the statement's period when it fits the panel, else the month, else base.
void TfDashboard::ShowWorkingOnStatement(const QString &base)
{
    const auto text = [&]() -> QString {
        try {
            TMemTable *task = FData->Table_Completed;
            // A closed or empty table gives empty texts; with no period to be had the plain client
            // line is shown.
            const auto field = [task](const char *name) {
                return task && task->Active() && !task->IsEmpty() ? task->FieldByName(QLatin1String(name)).AsString().trimmed() : QString();
            };
            const QString from = field("TRANSACTIONS_DATED_FROM");
            const QString to = field("TRANSACTIONS_DATED_TO");
            const QString period = StatementPeriodLabel(from, to, false);
            if (period.isEmpty())
                return base;
            const QFontMetrics metrics(Panel_WorkingOn->font());
            // Measured in pixels and not in letters, with 28 kept free. The panel is 978 wide, or
            // 675 beside the badge, so ShowPostsTo has to come before this call for the text to
            // fit.
            const int room = Panel_WorkingOn->contentsRect().width() - 28;
            const QString full = base + QStringLiteral("  /  Statement: ") + period;
            if (metrics.horizontalAdvance(full) <= room)
                return full;
            const QString month = base + QStringLiteral("  /  ") + StatementPeriodLabel(from, to, true);
            if (metrics.horizontalAdvance(month) <= room)
                return month;
        } catch (...) {
            // The period is an extra, so any failure is logged and the plain client line is shown
            // instead of stopping the posting.
            LogSwallowed("uDashboard: working line");
        }
        return base;
    };
    Panel_WorkingOn->setText(text());
}

void TfDashboard::ShowStopped()
{
    // Clears the same places as ShowIdle but leaves the busy flag and the counts alone.
    Panel_WorkingOn->setText(IdleClientLine());
    ShowPostsTo(false, false);
    SetActiveStep(-1);
    ShowProgress(false);
}

void TfDashboard::EnableSendControls()
{
    bSend2Server2->setEnabled(true);
    Chk_Beta->setEnabled(true);
    // The timer comes on together with the button, because the refresh that ended the last reading
    // has stopped it.
    Timer_UpdateDatabase->Start();
}

void TfDashboard::SetDockItemsEnabled(bool enabled)
{
    if (ContinueHooks().DockItemsEnabled)
        ContinueHooks().DockItemsEnabled(enabled);
}

void TfDashboard::ReleaseQuickBooks()
{
    if (ContinueHooks().ReleaseQuickBooks)
        ContinueHooks().ReleaseQuickBooks();
}

void TfDashboard::DisableLinesGrid() { Grid_Client_Trans_Dashboard->setEnabled(false); }

void TfDashboard::OpenStatementLines() { bReadTransactionsClick(); }

void TfDashboard::CoverShowFirstLines() { ::CoverShowFirstLines(*this); }

void TfDashboard::KeepLinesAtStop() { ::KeepLinesAtStop(*this); }

void TfDashboard::NoteAtLines(const QString &title, const QString &line)
{
    ShowPostingNote(Grid_Client_Trans_Dashboard, title, line);
}

void TfDashboard::ComeForward() { raise(); }

void TfDashboard::ShowWindow() { show(); }

std::unique_ptr<TStopControlsScope> TfDashboard::HoldStopKey(std::function<void()> onStop)
{
    return StopKeyOver(this, std::move(onStop));
}

// Qt deletes children along with their parent, so a timer handed over here ends with the window
// and cannot fire after it.
void TfDashboard::KeepForWindowLife(QObject *timer) { timer->setParent(this); }

bool TfDashboard::ModalOpen() const { return QApplication::activeModalWidget() != nullptr; }

void TfDashboard::SetWaitCursor(bool waiting)
{
    // Qt keeps these cursors on a stack, so every call with true needs one with false, or the wait
    // cursor stays.
    if (waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool TfDashboard::RefreshTimerOn() const { return Timer_UpdateDatabase->Enabled(); }

void TfDashboard::StartRefreshTimer() { Timer_UpdateDatabase->Start(); }

// The run's decisions the posting hands back: they are the Processing Center's run.
void TfDashboard::HandPostingDecisionsBack()
{
    // The handlers hold this window by pointer. Posting is a member of it, so they do not outlive
    // it.
    Posting.HandOffs.ContinueAgain = [this] { ContinueRun(*this).Start(true); };
    Posting.HandOffs.PrefetchAccountsMap = [](const QString &uniqueId) {
        // A missing prefetch is noted in the server log and the posting goes on, as fetching the
        // map ahead is not needed for it to continue.
        if (DashboardHooks().AcctMapPrefetch) {
            DashboardHooks().AcctMapPrefetch(uniqueId);
            return;
        }
        ServerLog(QStringLiteral("INFO"), QStringLiteral("POSTING"),
                  QStringLiteral("accounts-map prefetch skipped: not available in this build"));
    };
    // The second read takes the statement over whatever it answers (its own cards say what happened).
    Posting.HandOffs.ResendAsOtherKind = [this](bool asCard) {
        ::ResendAsOtherKind(*this, asCard);
        return true;
    };
    Posting.HandOffs.RemoveStatementInReview = [this](const QString &uniqueId) {
        return ::RemoveStatementInReview(*this, uniqueId);
    };
}
