// The review window's chrome (the controls built in code, resizing, the grid freeze, the header
// pills) and its holds (z-order, the open hold, the restore hold).

#include "uCardPaymentsUi.h"
#include "ui/uFocusRing.h"
#include "ui/uFonts.h"
#include "uDestinationUi.h"
#include "uGridHints.h"
#include "uLineMenu.h"
#include "uNoAcctView.h"
#include "uReviewExtensions.h"
#include "uReviewFigures.h"
#include "uReviewPanels.h"
#include "uReviewTransactions.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uStatementTable.h"
#include "platform/uMemTable.h"
#include "processing/uReviewHost.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "quickbooks/uQBDTiming.h"
#include "review/uAcctProofs.h"
#include "review/uReviewModel.h"
#include "review/uReviewRows.h"
#include "review/uStatementTotals.h"
#include "rules_ui/uRuleNote.h"
#include "services/uMainWindow.h"
#include "ui/uCardText.h"
#include "ui/uDataSetModel.h"
#include "ui/uMenuKey.h"
#include "ui/uVectorMarks.h"
#include "ui/uWorkCard.h"
#include "ui/uPalette.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel *MakeLabel(QWidget *parent, const QString &text, int px, bool semibold, const QString &colour)
{
    auto *l = new QLabel(text, parent);
    QFont f(UiFontFamily());
    f.setPixelSize(px);
    if (semibold)
        f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The find button of the header and the find pill of the info panel.
class TSearchButton : public QWidget
{
public:
    TSearchButton(QWidget *parent, bool pill, std::function<void()> click)
        : QWidget(parent), FPill(pill), FClick(std::move(click))
    {
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Search the transactions  (Ctrl+F)"));
        setAccessibleName(pill ? kPillText : QStringLiteral("Search the transactions"));
        setFocusPolicy(Qt::TabFocus);
        AddFocusRing(this);   // Tab comes here: the keyboard's place shows
        if (pill)
            setFixedHeight(22);
        else
            setFixedSize(30, 30);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (FPill) {
            PaintPill(p);
            return;
        }
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(CardColors::TileBorder);
        p.setBrush(Qt::white);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const qreal d = 11;
        const QPointF c(width() / 2.0 - 1, height() / 2.0 - 1);
        p.setPen(QPen(kInk, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(c.x() - d / 2, c.y() - d / 2, d, d));
        p.drawLine(c + QPointF(d / 2.8, d / 2.8), c + QPointF(d / 1.3, d / 1.3));
    }
    // White with fully rounded ends and a 1 px accent border; the glyph in a square of the height
    // less 8 from 4 px down, and "Find transactions" in bold accent 7 px to its right, the two
    // centred together but the glyph at least 9 px in.
    void PaintPill(QPainter &p)
    {
        const qreal h = height();
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), (h - 1) / 2, (h - 1) / 2);
        QFont f(UiFontFamily());
        f.setPixelSize(12);
        f.setBold(true);
        const qreal side = h - 8;
        const qreal textWidth = QFontMetricsF(f).horizontalAdvance(kPillText);
        const qreal left = std::max<qreal>(9, (width() - side - 7 - textWidth) / 2);
        const qreal s5 = side / 5;
        p.setPen(QPen(kInk, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(left + s5, 4 + s5, 2 * s5 + 2, 2 * s5 + 2));
        p.drawLine(QPointF(left + 3 * s5 + 1, 4 + 3 * s5 + 1), QPointF(left + 4 * s5 + 2, 4 + 4 * s5 + 2));
        p.setFont(f);
        p.setPen(kInk);
        p.drawText(QRectF(left + side + 7, 0, width() - left - side - 7, h), Qt::AlignVCenter | Qt::AlignLeft, kPillText);
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (FClick)
            FClick();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && FClick)
            FClick();
        else
            QWidget::keyPressEvent(event);
    }

private:
    static inline const QColor kInk = CardColors::Brand;
    static inline const QString kPillText = QStringLiteral("Find transactions");
    bool FPill;
    std::function<void()> FClick;
};

// The header's QuickBooks tag: a green dot and "QuickBooks Online" / "QuickBooks Desktop", right-aligned.
class TQBTag : public QWidget
{
public:
    using QWidget::QWidget;
    QString Text;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (Text.isEmpty())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f(UiFontFamily());
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(CardColors::Secondary);
        const qreal w = p.fontMetrics().horizontalAdvance(Text);
        p.drawText(QRectF(0, 0, width(), height()), Qt::AlignRight | Qt::AlignVCenter, Text);
        p.setPen(Qt::NoPen);
        p.setBrush(CardColors::OnlineGreen);
        p.drawEllipse(QRectF(width() - w - 6 - 7, (height() - 7) / 2.0, 7, 7));
    }
};

// The lines as the review's grid shows them: the review's own column titles over the shared table,
// and after the lines' own fields the read-only "Balance" column (the running balance of each line,
// shown before the account column by the column layout).
class TReviewLinesModel : public TDataSetModel
{
public:
    using TDataSetModel::TDataSetModel;
    std::function<QString(int row)> BalanceText;
    std::function<bool()> HasOpeningBalance;

    // The balance column's model column; -1 while the lines have no columns.
    int BalanceColumn() const
    {
        const int fields = TDataSetModel::columnCount();
        return fields > 0 ? fields : -1;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        const int fields = TDataSetModel::columnCount(parent);
        return fields > 0 ? fields + 1 : 0;
    }
    // Total shows as money ("$1,234.50", "-$1,234.50") and is edited as a plain amount ("-1234.50");
    // typed money text ("$1,234.50", "(12.00)") goes in through the lines' own reader.
    bool IsTotal(int column) const
    {
        const TField *field = ColumnField(column);
        return field && field->FieldName().compare(QLatin1String("Total"), Qt::CaseInsensitive) == 0;
    }
    // A date shows, and is edited, in the user's short date form (a line's post writes it back in
    // the form the line keeps).
    bool IsDate(int column) const
    {
        const TField *field = ColumnField(column);
        return field && field->FieldName().compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (IsTotal(index.column()) && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            const QVariant total = TDataSetModel::data(index, Qt::EditRole);
            if (!total.isValid() || total.isNull())
                return QString();
            return role == Qt::DisplayRole ? TotalDisplayText(total.value<Currency>())
                                           : TotalEditText(total.value<Currency>());
        }
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && IsDate(index.column()))
            return StatementDateShown(TDataSetModel::data(index, role).toString());
        if (index.column() != BalanceColumn() || index.column() < 0)
            return TDataSetModel::data(index, role);
        if (role == Qt::DisplayRole)
            return BalanceText ? BalanceText(index.row()) : QString();
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char *const titles[] = {" ", "Date", "Amount", "QB Account", "Description"};
        const bool horizontal = orientation == Qt::Horizontal;
        if (horizontal && section >= 0 && section == BalanceColumn()) {
            if (role == Qt::DisplayRole)
                return QStringLiteral("Balance");
            if (role == Qt::ToolTipRole)
                return BalanceHeaderHint(HasOpeningBalance && HasOpeningBalance());
            return QVariant();
        }
        if (horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
            return QString::fromLatin1(titles[section]);
        return TDataSetModel::headerData(section, orientation, role);
    }
    // A typed cell is posted with its commit, not when the cursor leaves the line: the post puts the
    // line in its place in the order, and done by the next click it moves the lines under the mouse,
    // so the second click of a double-click (and the keys typed after it) would reach another line
    // than the one clicked. A post that fails leaves the line in edit, its message in the log.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!TDataSetModel::setData(index, value, role))
            return false;
        TMemTable *lines = DataSet();
        if (role != Qt::EditRole || !lines || lines->State() != dsEdit)
            return true;
        try {
            lines->Post();
        } catch (const EAbort &) {
            return true;
        } catch (const EDatabaseError &e) {
            qWarning("review grid: the typed line was not posted: %s", qPrintable(e.Message()));
            return true;
        }
        if (LinePosted)
            LinePosted();
        return true;
    }
    // A typed line was posted (called before the editor's commit returns).
    std::function<void()> LinePosted;
    // The tick flips through the grid's click (with its question and the review's counts), never
    // through the check box's own toggle. The balance column is read-only.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (index.column() >= 0 && index.column() == BalanceColumn())
            return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        Qt::ItemFlags f = TDataSetModel::flags(index);
        const TField *field = ColumnField(index.column());
        if (field && field->FieldName().compare(QLatin1String("Send"), Qt::CaseInsensitive) == 0)
            f &= ~(Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
        return f;
    }
};

} // namespace

// --- building -----------------------------------------------------------------------------------------

void TfReviewTransactions::BuildReviewChrome()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    BuildHeader();
    root->addWidget(Panel_WorkingOn);
    BuildTopTotals();
    root->addWidget(Panel_Server);
    BuildInfoPanel();
    root->addWidget(Panel_V2);
    BuildGrid();
    root->addWidget(Grid_Quickbooks, 1);
    BuildBottom();
    root->addWidget(Panel2);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setFormat(QStringLiteral("%p%"));
    ProgressBar->setStyleSheet(QStringLiteral("QProgressBar { background: " TAVREL_HEX_LOAD_TRACK "; border: none; font: 12px '%1'; "
                                              "text-align: center; } QProgressBar::chunk { background: " TAVREL_HEX_BRAND "; }")
                                   .arg(UiFontFamily()));
    ProgressBar->hide();
    root->addWidget(ProgressBar);
}

void TfReviewTransactions::BuildHeader()
{
    Panel_WorkingOn = new QWidget(this);
    Panel_WorkingOn->setObjectName(QStringLiteral("Panel_WorkingOn"));
    Panel_WorkingOn->setFixedHeight(64);
    Panel_WorkingOn->setAutoFillBackground(true);
    QPalette pal = Panel_WorkingOn->palette();
    pal.setColor(QPalette::Window, Qt::white);
    Panel_WorkingOn->setPalette(pal);
    auto *accent = new QWidget(Panel_WorkingOn);
    accent->setGeometry(0, 0, 5, 64);
    accent->setStyleSheet(QStringLiteral("background: " TAVREL_HEX_BRAND ";"));
    FWOAvatar = NewIconMark(Panel_WorkingOn, 18, 13, 38, TMarkIcon::miClient, CardColors::Brand);
    auto *cap = MakeLabel(Panel_WorkingOn, QStringLiteral("ACTIVE CLIENT"), 12, false, QStringLiteral(TAVREL_HEX_BRAND));
    QFont bold = cap->font();
    bold.setBold(true);
    cap->setFont(bold);
    cap->setGeometry(74, 12, 240, 16);
    FWOClient = MakeLabel(Panel_WorkingOn, QString(), 22, true, QStringLiteral(TAVREL_HEX_TEXT));
    FWOClient->setGeometry(74, 29, 420, 30);
    FWOQBTagBox = new TQBTag(Panel_WorkingOn);
    FWOQBTagBox->setObjectName(QStringLiteral("FWOQBTagBox"));
    FWODivider = new QWidget(Panel_WorkingOn);
    FWODivider->setStyleSheet(QStringLiteral("background: " TAVREL_HEX_DESKTOP_TAUPE ";"));
    FWOBankAvatar = new TReviewBankAvatar(Panel_WorkingOn);
    FWOAcctCap = MakeLabel(Panel_WorkingOn, QStringLiteral("BANK ACCOUNT"), 12, false, QStringLiteral(TAVREL_HEX_DESKTOP_TAUPE));
    FWOAcctCap->setFont(bold);
    FWOAcct = MakeLabel(Panel_WorkingOn, QString(), 22, true, QStringLiteral(TAVREL_HEX_TEXT));
    FWOAcct->setToolTip(QStringLiteral("Click to post these transactions to a different account"));
    FWOAcctNew = MakeLabel(Panel_WorkingOn, QStringLiteral("NEW IN QUICKBOOKS"), 12, false, QStringLiteral(TAVREL_HEX_CAUTION));
    FWOAcctNew->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_CAUTION "; background: " TAVREL_HEX_CAUTION_FILL "; font-weight: bold; padding: 1px 6px;"));
    FWOAcctNew->setToolTip(QStringLiteral("This account will be created in QuickBooks when you send. Click to change."));
    FWOAcctNew->hide();
    FWOLinkIcon = new QLabel(Panel_WorkingOn);
    FWOLinkIcon->setFixedSize(22, 22);
    FWOLinkIcon->setPixmap(ReviewPicture(QStringLiteral("TVILINK"), 22, FWOLinkIcon->devicePixelRatioF()));
    FWOLinkIcon->hide();
    for (QWidget *w : {static_cast<QWidget *>(FWOAcctCap), static_cast<QWidget *>(FWOAcct), static_cast<QWidget *>(FWOAcctNew),
                       static_cast<QWidget *>(FWOLinkIcon), static_cast<QWidget *>(FWOBankAvatar)})
        w->setCursor(Qt::PointingHandCursor);
    FSearchBtn = new TSearchButton(Panel_WorkingOn, false, [this] {
        if (ReviewExtensions().OpenFindBar)
            ReviewExtensions().OpenFindBar(*this);
    });
}

void TfReviewTransactions::BuildTopTotals()
{
    Panel_Server = new QWidget(this);
    Panel_Server->setObjectName(QStringLiteral("Panel_Server"));
    Panel_Server->setFixedHeight(73);
    auto *lay = new QHBoxLayout(Panel_Server);
    lay->setContentsMargins(6, 4, 6, 4);
    FHeadBox = new TReviewHeadTiles(*this, Panel_Server);
    lay->addWidget(FHeadBox);
    // The figures the tiles read; kept as hidden labels as the totals logic writes them.
    L_From = MakeLabel(Panel_Server, {}, 15, true, QStringLiteral(TAVREL_HEX_TEXT));
    L_To = MakeLabel(Panel_Server, {}, 15, true, QStringLiteral(TAVREL_HEX_TEXT));
    L_Credits = MakeLabel(Panel_Server, {}, 15, true, QStringLiteral(TAVREL_HEX_BRAND));
    L_Debits = MakeLabel(Panel_Server, {}, 15, true, QStringLiteral(TAVREL_HEX_BRAND));
    L_TotalCredits = MakeLabel(Panel_Server, {}, 15, true, QStringLiteral(TAVREL_HEX_BRAND));
    L_TotalDebits = MakeLabel(Panel_Server, {}, 15, true, QStringLiteral(TAVREL_HEX_BRAND));
    for (QLabel *l : {L_From, L_To, L_Credits, L_Debits, L_TotalCredits, L_TotalDebits})
        l->hide();
    L_TotalCredits->setToolTip(QStringLiteral("Double click to change the value"));
    L_TotalDebits->setToolTip(QStringLiteral("Double click to change the value"));
}

void TfReviewTransactions::BuildInfoPanel()
{
    Panel_V2 = new QWidget(this);
    Panel_V2->setObjectName(QStringLiteral("Panel_V2"));
    auto *lay = new QVBoxLayout(Panel_V2);
    lay->setContentsMargins(0, 0, 0, 0);
    FInfoBox = new TReviewInfoBox(*this, Panel_V2);
    lay->addWidget(FInfoBox);
    FSearchPill = new TSearchButton(Panel_V2, true, [this] {
        if (ReviewExtensions().OpenFindBar)
            ReviewExtensions().OpenFindBar(*this);
    });
    FSearchPill->setGeometry(0, 4, 160, 22);
    FSearchPill->raise();
    Panel_V2->hide();
}

namespace {

// Ctrl and Alt keys pressed on the grid, looked up in its line menu.
class TLineMenuKeys : public QObject
{
public:
    explicit TLineMenuKeys(TfReviewTransactions &window) : QObject(&window), FWindow(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || watched != FWindow.Grid_Quickbooks)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        QTableView *grid = FWindow.Grid_Quickbooks;
        const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier;
        if (key->isAutoRepeat() || (!enter && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))))
            return false;
        // Enter in a cell's editor commits what was typed (the editor's own Enter comes here after
        // it); updating the totals now would close the editor before its text is stored.
        if (enter && grid->indexWidget(grid->currentIndex()))
            return false;
        QMenu menu(&FWindow);
        menu.addActions(FWindow.Popup_Exit->actions());
        ReviewExtensions().LineMenu.Run(FWindow, menu);
        // Enter updates the totals (never the dialog's default button); Ctrl+Z undoes the newest
        // step, a card payment taken off or an account set; Ctrl+A never selects the grid's cells.
        const QKeyCombination combo = key->keyCombination();
        if (combo == QKeyCombination(Qt::ControlModifier, Qt::Key_Z) && CardPayUndoNewest(FWindow))
            return true;
        QAction *item = nullptr;
        if (enter)
            item = LineMenuAction(menu, QStringLiteral("UpdateTotalsClick"));
        else if (combo == QKeyCombination(Qt::ControlModifier, Qt::Key_Z))
            item = LineMenuAction(menu, QStringLiteral("UndoSetAccount"));
        else
            item = LineMenuShortcut(menu, QKeySequence(combo));
        if (item && item->isVisible() && item->isEnabled())
            item->trigger();
        return item || enter || combo == QKeyCombination(Qt::ControlModifier, Qt::Key_Z)
               || combo == QKeyCombination(Qt::ControlModifier, Qt::Key_A);
    }

private:
    TfReviewTransactions &FWindow;
};

} // namespace

void TfReviewTransactions::BuildGrid()
{
    Grid_Quickbooks = new QTableView(this);
    Grid_Quickbooks->setObjectName(QStringLiteral("Grid_Quickbooks"));
    auto *lines = new TReviewLinesModel(this);
    lines->BalanceText = [this](int row) {
        const TReviewRows &rows = FModel->Rows;
        const int recNo = row + 1;
        const int r = recNo < int(rows.RecRow.size()) ? rows.RecRow[size_t(recNo)] : -1;
        Currency balance;
        if (r < 0 || r >= rows.Count() || !FModel->BalanceFor(recNo, rows.Keys[size_t(r)], balance))
            return QString();
        return FormatDollars(balance);
    };
    lines->HasOpeningBalance = [this] { return FModel->Printed.HasOpen; };
    lines->LinePosted = [this] { LineTyped(); };
    lines->WriteField = [](TField &field, const QVariant &value) {
        if (field.FieldName().compare(QLatin1String("Total"), Qt::CaseInsensitive) != 0)
            return false;
        SetTotalFromText(field, value.toString());
        return true;
    };
    DS_Transactions = lines;
    DS_Transactions->SetColumns({QStringLiteral("Send"), QStringLiteral("Date"), QStringLiteral("Total"),
                                 QStringLiteral("Account"), QStringLiteral("Description")});
    Grid_Quickbooks->setModel(DS_Transactions);
    // The balance column follows the lines' columns; the layout keeps it before the account column
    // whenever the lines change (a reset puts the header's sections back in model order). Connected
    // after the view's own handlers, so the header has its new sections by then.
    const auto columnsChanged = [this, lines] {
        FBalCol = lines->BalanceColumn();
        if (ReviewExtensions().LayoutGridColumns)
            ReviewExtensions().LayoutGridColumns(*this);
    };
    connect(DS_Transactions, &QAbstractItemModel::modelReset, this, columnsChanged);
    FBalCol = lines->BalanceColumn();
    Grid_Quickbooks->verticalHeader()->hide();
    Grid_Quickbooks->verticalHeader()->setDefaultSectionSize(24);
    Grid_Quickbooks->horizontalHeader()->setMinimumSectionSize(20);   // the tick column is 30 wide
    Grid_Quickbooks->horizontalHeader()->setStretchLastSection(true);
    Grid_Quickbooks->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_Quickbooks->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid_Quickbooks->setStyleSheet(QStringLiteral("QTableView { gridline-color: " TAVREL_HEX_GRID_LINE "; selection-background-color: " TAVREL_HEX_SELECTION "; "
                                                  "selection-color: black; font: 13px '%1'; } "
                                                  "QHeaderView::section { background: " TAVREL_HEX_HEADER_FILL "; color: " TAVREL_HEX_GRID_HEADER_TEXT "; "
                                                  "font: bold 12px '%1'; border: none; }")
                                       .arg(UiFontFamily()));
    const int widths[] = {30, 90, 100, 160};
    for (int i = 0; i < 4; ++i)
        Grid_Quickbooks->setColumnWidth(i, widths[i]);
    if (ReviewExtensions().RowPainter)
        if (QAbstractItemDelegate *painter = ReviewExtensions().RowPainter(*this))
            Grid_Quickbooks->setItemDelegate(painter);
    Popup_Exit = new QMenu(this);
    QAction *find = Popup_Exit->addAction(QStringLiteral("Find in transactions...   (Ctrl+F)"));
    find->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    connect(find, &QAction::triggered, this, [this] {
        if (ReviewExtensions().OpenFindBar)
            ReviewExtensions().OpenFindBar(*this);
    });
    addAction(find);
    Popup_Exit->addSeparator();
    Grid_Quickbooks->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid_Quickbooks, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex at = Grid_Quickbooks->indexAt(pos);
        if (at.isValid())
            Grid_Quickbooks->selectRow(at.row());   // a right click selects the row under the mouse
        QMenu menu(this);
        menu.addActions(Popup_Exit->actions());
        ReviewExtensions().LineMenu.Run(*this, menu);
        menu.exec(Grid_Quickbooks->viewport()->mapToGlobal(pos));
    });
    // The menu's shortcuts work on the grid without opening it: the menu is built as for a right
    // click and the item of the keys, when it shows and is enabled, runs.
    Grid_Quickbooks->installEventFilter(new TLineMenuKeys(*this));
    // Shift+F10 opens the line menu as the Menu key does.
    SendMenuKeyRequests(Grid_Quickbooks);
    // Tab goes on to the window's next control (the arrows walk the cells): with the grid's own
    // Tab walk the keyboard never left the lines for Continue.
    Grid_Quickbooks->setTabKeyNavigation(false);
}

void TfReviewTransactions::BuildBottom()
{
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *lay = new QHBoxLayout(Panel2);
    lay->setContentsMargins(6, 4, 6, 4);
    FFootBox = new TReviewFootCards(*this, Panel2);
    lay->addWidget(FFootBox, 1);
    L_Transactions = MakeLabel(Panel2, {}, 15, true, QStringLiteral(TAVREL_HEX_TEXT));
    L_Total = MakeLabel(Panel2, {}, 15, true, QStringLiteral(TAVREL_HEX_TEXT));
    L_Total_Debits = MakeLabel(Panel2, {}, 15, true, QStringLiteral(TAVREL_HEX_BRAND));
    L_Total_Credits = MakeLabel(Panel2, {}, 15, true, QStringLiteral(TAVREL_HEX_BRAND));
    for (QLabel *l : {L_Transactions, L_Total, L_Total_Debits, L_Total_Credits})
        l->hide();   // the footer cards show them
    B_Calcute = new QPushButton(QStringLiteral("&Recalculate"), Panel2);
    B_Calcute->setToolTip(QStringLiteral("Refresh Transaction Table"));
    B_Calcute->setStyleSheet(QStringLiteral("QPushButton { background: " TAVREL_HEX_SECONDARY_BUTTON "; color: " TAVREL_HEX_TEXT "; font: 14px '%1'; "
                                            "border: none; border-radius: 6px; padding: 8px 16px; }"
                                            " QPushButton:focus { border: 2px solid " TAVREL_HEX_FOCUS_RING "; padding: 6px 14px; }")
                                .arg(UiFontFamily()));
    B_Continue = new QPushButton(QStringLiteral("&Continue"), Panel2);
    B_Continue->setToolTip(QStringLiteral("Send Transactions to QuickBooks"));
    B_Continue->setStyleSheet(QStringLiteral("QPushButton { background: " TAVREL_HEX_BRAND "; color: white; font: 15px '%1'; "
                                             "border: none; border-radius: 6px; padding: 8px 18px; }"
                                             " QPushButton:focus { border: 2px solid " TAVREL_HEX_FOCUS_RING "; padding: 6px 16px; }")
                                 .arg(UiFontFamily()));
    // Both show the keyboard's focus with a frame in the focus blue, in the room of their padding.
    B_Check_Rules = new QPushButton(QStringLiteral("Check Rules"), Panel2);
    B_Check_Rules->hide();
    lay->addWidget(B_Calcute);
    lay->addWidget(B_Continue);
    connect(B_Calcute, &QPushButton::clicked, this, [this] { B_CalcuteClick(TCalcStart::User); });
    connect(B_Continue, &QPushButton::clicked, this, [this] { B_ContinueClick(); });
    connect(B_Check_Rules, &QPushButton::clicked, this, [this] { B_Check_RulesClick(); });
}

// --- layout -------------------------------------------------------------------------------------------

void TfReviewTransactions::FormResize()
{
    if (!Panel_WorkingOn)
        return;
    if (isMinimized()) {
        // Minimising the review minimises the whole program.
        MainWindowMinimizeProgram();
        return;
    }
    if (FOpening)
        ParkWhileOpening();
    const int w = Panel_WorkingOn->width();
    const int right = qMax(w, 900);
    FWODivider->setGeometry(right - 452, 0, 5, 64);
    FWOQBTagBox->setGeometry(right - 452 - 14 - 160, 10, 160, 18);
    FWOBankAvatar->setGeometry(right - 434, 13, 38, 38);
    FWOAcctCap->setGeometry(right - 378, 12, 330, 16);
    FWOAcct->setGeometry(right - 378, 29, 330, 30);
    FWOLinkIcon->move(right - 48 - 22, 33);
    FSearchBtn->move(w - 44, 15);
    // The grid's least height keeps two rows in sight above the note that a change shows at its
    // foot (the window grows for it when the statement info and the quick rule panel are open).
    const QHeaderView *head = Grid_Quickbooks->horizontalHeader();
    Grid_Quickbooks->setMinimumHeight(std::max(head->height(), head->sizeHint().height()) + kRuleNoteBarHeight + 2 * 24
                                      + 2 * Grid_Quickbooks->frameWidth());
    LayoutHeadPills();
    PlaceNoAcctPill(*this);   // also when it sits in the header, beside the find button
    PlaceNewPill(*this);
    if (ReviewExtensions().LayoutGridColumns)
        ReviewExtensions().LayoutGridColumns(*this);
    PushOthersBack();
    // The window takes the focus back unless a card above it holds it.
    const QWidget *modal = QApplication::activeModalWidget();
    if (isVisible() && isEnabled() && (!modal || modal == this))
        activateWindow();
}

void TfReviewTransactions::FreezeGrid()
{
    ++FGridFreeze;
    if (FGridFreeze != 1 || !Grid_Quickbooks || !Grid_Quickbooks->isVisible())
        return;
    Grid_Quickbooks->setUpdatesEnabled(false);
    FGridFrozen = true;
    ++FGridUpdatesBegun;
}

void TfReviewTransactions::ThawGrid()
{
    FGridFreeze = qMax(0, FGridFreeze - 1);
    if (FGridFreeze != 0 || !FGridFrozen)
        return;
    FGridFrozen = false;
    Grid_Quickbooks->setUpdatesEnabled(true);
    Grid_Quickbooks->viewport()->repaint();
}

void TfReviewTransactions::DockQuickRulePanel()
{
    // The quick rule panel belongs to the categorising half (built there as the child
    // "Panel_QuickRule"); it docks between the grid and the bottom panel.
    QWidget *panel = findChild<QWidget *>(QStringLiteral("Panel_QuickRule"), Qt::FindDirectChildrenOnly);
    auto *root = qobject_cast<QVBoxLayout *>(layout());
    if (!panel || !root || !Panel2)
        return;
    if (root->indexOf(panel) < 0)
        root->insertWidget(root->indexOf(Panel2), panel);
    panel->show();
    panel->raise();
}

void TfReviewTransactions::KeepLayoutRoom()
{
    QLayout *root = layout();
    if (!root)
        return;
    int least = std::max(kReviewLeastHeight, root->minimumSize().height());
    if (const QScreen *where = screen())
        least = std::min(least, where->availableGeometry().height() - (frameGeometry().height() - height()));
    least = std::max(least, kReviewLeastHeight);
    if (minimumHeight() != least)
        setMinimumHeight(least);
}

void TfReviewTransactions::LayoutHeadPills()
{
    if (!FSearchPill || !Panel_V2 || !FWODivider)
        return;
    const int x = FWODivider->x();
    const int w = (Panel_V2->width() - x - 56) / 2;
    if (w < 150)
        return;
    FSearchPill->setGeometry(Panel_V2->width() - w - 44, 4, w, 22);
    if (FSmartPill)
        FSmartPill->setGeometry(x, 4, Panel_V2->width() - w - x - 56, 22);
    PlaceNoAcctPill(*this);
}

// --- captions -----------------------------------------------------------------------------------------

void TfReviewTransactions::SetWorkingOnCaption(const QString &caption)
{
    const TWorkingOn on = ParseWorkingOn(caption);
    FWorkingOnClient = on.Client;
    FWorkingOnAccount = on.Account;
    FWOClient->setText(FWorkingOnClient);
    FWOAcct->setText(FWorkingOnAccount);
    FWOAcctCap->setText(on.Card ? QStringLiteral("CREDIT CARD") : QStringLiteral("BANK ACCOUNT"));
    RefreshHeadLogo();
    RefreshQBTag();
}

void TfReviewTransactions::RefreshQBTag()
{
    if (!FWOQBTagBox)
        return;
    bool online = false;
    TMemTable *clients = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
    const TField *f = clients && clients->Active() && !clients->IsEmpty() ? clients->FindField(QStringLiteral("USE_QBO")) : nullptr;
    online = f && f->AsBoolean();
    auto *tag = static_cast<TQBTag *>(FWOQBTagBox);
    tag->Text = online ? QStringLiteral("QuickBooks Online") : QStringLiteral("QuickBooks Desktop");
    tag->setToolTip(QStringLiteral("This client's transactions go to %1.").arg(tag->Text));
    tag->setAccessibleName(tag->Text);
    tag->update();
}

void TfReviewTransactions::ColourValidation()
{
    if (FInfoBox)
        FInfoBox->update();
}

void TfReviewTransactions::ShowBillSummary()
{
    // The info box's verdict and its note say what the printed totals of a one-bill file cover.
    try {
        BuildInfoVerdict();
    } catch (const std::exception &e) {
        qWarning("bill summary: %s", e.what());
    }
}

void TfReviewTransactions::RepaintTiles()
{
    if (FHeadBox)
        FHeadBox->update();
    if (FFootBox)
        FFootBox->update();
}

namespace {

// What the info box reads of the statement, for the model's running balance and investment rule:
// the printed opening and closing balances (and the account they belong to), and whether this is
// an investment account of one account with the verdict its cash check falls back to.
void TakeInfoFigures(TReviewModel &model, const TInfoInput &in)
{
    const TPrinted printed = ReadPrintedFigures(in.Summary, in.StartingBalance, in.EndingBalance);
    TPrintedFigures &figures = model.Printed;
    figures.HasOpen = printed.Open.has_value();
    figures.HasClose = printed.Close.has_value();
    figures.Open = printed.Open.value_or(Currency());
    figures.Close = printed.Close.value_or(Currency());
    figures.InfoAcct = model.Multi.InfoAcct;

    TInvestState &invest = model.Invest;
    invest.On = in.Investment && in.Accounts < 2;
    if (model.Tables.Lines && LinesBrowsable(*model.Tables.Lines))   // a line in edit keeps the net it had
        invest.Net = model.TickedTotal();
    invest.Cash = false;
    invest.Base = -1;
    invest.BaseText.clear();
    const TInfoVerdict verdict = InfoVerdict(in, DetectNetting(in.Summary, in.Validation, printed, in.ListDep, in.ListDeb));
    invest.Verdict = verdict.Kind;
    invest.VerdictText = verdict.Text;
    if (verdict.Kind == 4) {
        invest.Base = 1;
    } else if (verdict.Kind == 0) {
        invest.Base = 0;
        invest.BaseText = verdict.Text;
    }
    model.UpdateInvestVerdict();
    // The gap analysis skips an investment account, and the balance starts at the printed opening.
    model.FindGapLines();
    model.BalanceCompute();
    model.ClrRow = -1;
}

} // namespace

void TfReviewTransactions::BuildInfoVerdict()
{
    FetchBankLogo(StatementField(QStringLiteral("BANK")));
    if (FInfoBox) {
        TInfoInput &in = FInfoBox->Input;
        // The bank's figures are compared with the lines as read: card payments taken off count.
        in.ListDep = FTotals->ListCredits + FModel->RemovedIn;
        in.ListDeb = FTotals->ListDebits + FModel->RemovedOut;
        in.Card = FModel->IsCard();
        in.Investment = FModel->IsInvestmentAccount();
        // The note names the accounts before the map has come (or when it never comes).
        int noted = 0;
        QStringList notedLabels;
        ParseAccountsNote(StatementField(QStringLiteral("ACCOUNTS_NOTE")).trimmed(), noted, notedLabels);
        in.Accounts = qMax(1, qMax(int(FModel->Multi.Labels.size()), noted));
        in.OneBill = in.Accounts >= 2 && FModel->Multi.BillMain >= 0;
        // Whether the list agrees with the bank's own figures comes with the statement-account
        // checks; until then the comparison stays unchecked and no verdict claims a match.
        const TBankTotalsCheck bank = ReviewExtensions().TotalsOffTheBank ? ReviewExtensions().TotalsOffTheBank(*this)
                                                                           : TBankTotalsCheck::Unchecked;
        in.BankChecked = bank != TBankTotalsCheck::Unchecked;
        in.BankDiffers = bank == TBankTotalsCheck::Differ;
        in.InvestCash = false;   // the verdict the cash check falls back to comes first
        TakeInfoFigures(*FModel, in);
        in.InvestNet = FModel->Invest.Net;
        in.InvestCash = FModel->Invest.On && FModel->Invest.Cash;
        if (Grid_Quickbooks)
            Grid_Quickbooks->viewport()->update();
        FInfoBox->update();
    }
    RepaintTiles();
}

// --- z-order ------------------------------------------------------------------------------------------

void TfReviewTransactions::SendFormToBack(QWidget *form)
{
    if (!form || form == QApplication::activeWindow() || !form->isWindow() || !form->windowHandle())
        return;
    form->lower();
}

void TfReviewTransactions::PushOthersBack()
{
    if (!FHost)
        return;
    QWidget *pc = FHost->HostWindow();
    if (pc && pc->isVisible() && !HidingDashOnReady())
        SendFormToBack(pc);
    QWidget *main = FHost->MainWindow();
    if (main && main->isVisible()) {
        SendFormToBack(main);
        BringToFront();
    }
}

void TfReviewTransactions::BringToFront()
{
    if (!isVisible())
        return;
    raise();
}

// --- open hold ----------------------------------------------------------------------------------------

void TfReviewTransactions::ParkWhileOpening()
{
    // Here the window is held back by not showing it until its first load is done: window
    // managers clamp windows parked off the screen, so the user would see it fill in.
    if (!FOpening || !FHideDashOnReady || isMinimized())
        return;
    if (FOpenHeld && !isVisible())
        return;
    if (!FOpenHeld) {
        FHomeLeft = x();
        FHomeTop = y();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    FOpenHeld = true;
    QBDTimeNote(QStringLiteral("RT.OpenHold parks the window (home %1,%2)").arg(FHomeLeft).arg(FHomeTop));
    if (isVisible())
        setWindowOpacity(0.0);
    FOpenHoldTimer->Start();
}

void TfReviewTransactions::EndOpenHold(bool reveal)
{
    FOpenHoldTimer->Stop();
    FOpening = false;
    if (FOpenHeld) {
        FOpenHeld = false;
        QApplication::restoreOverrideCursor();
        if (reveal && !isVisible() && !FReviewClosed) {
            // The first load is done (or the safety ran out): the window is shown complete.
            setWindowModality(Qt::ApplicationModal);
            show();
        }
        BringToFront();
        setWindowOpacity(1.0);
        if (isVisible())
            repaint();
        QBDTimeNote(QStringLiteral("RT.OpenHold home at %1,%2").arg(x()).arg(y()));
    }
    if (FHideDashOnReady) {
        FHideDashOnReady = false;
        if (reveal && FHost && FHost->HostWindow() && FHost->HostWindow()->isVisible())
            FHost->HostWindow()->hide();
    }
    if (FWorkCarried) {
        FWorkCarried = false;
        EndWorkCard();
    }
    if (reveal && FHost) {
        try {
            FHost->EndReviewWork();
        } catch (const std::exception &) {
            LogSwallowed("uReviewChrome: EndReviewWork");
        }
    }
}

void TfReviewTransactions::OpenHoldTimeout()
{
    QBDTimeNote(QStringLiteral("RT.OpenHold safety release"));
    EndOpenHold(true);
}

// --- restore hold -------------------------------------------------------------------------------------

void TfReviewTransactions::ArmRestoreHold()
{
    if (FRestoreHeld || FOpenHeld || FOpening || !isVisible())
        return;
    FRestoreHeld = true;
    FRestoreWentAway = FRestoreParked = FRevealPosted = false;
    FRestoreArmTick = TClock::TickCount();
    QBDTimeNote(QStringLiteral("RT.RestoreHold armed"));
    setWindowOpacity(0.0);
    SetSkinAnimating(true);
    if (!isMinimized()) {
        FRestoreHomeL = x();
        FRestoreHomeT = y();
        FRestoreParked = true;
    }
    FRestoreSafety->Start();
}

void TfReviewTransactions::KickRestoreTimer()
{
    if (FRestoreHeld && !isMinimized())
        FRestoreTimer->Start();
}

void TfReviewTransactions::RestoreHoldTick()
{
    FRestoreTimer->Stop();
    if (!FRestoreHeld || !isVisible() || isMinimized())
        return;
    if (!FRestoreWentAway && TClock::TickCount() - FRestoreArmTick < 3000)
        return;
    FRestoreHeld = false;
    FRestoreSafety->Stop();
    if (FRestoreParked) {
        FRestoreParked = false;
        move(FRestoreHomeL, FRestoreHomeT);
    }
    SetSkinAnimating(false);
    repaint();
    setWindowOpacity(1.0);
    QBDTimeNote(QStringLiteral("RT.RestoreHold shown"));
}

void TfReviewTransactions::RestoreSafetyTick()
{
    if (!FRestoreHeld) {
        FRestoreSafety->Stop();
        return;
    }
    if (isVisible() && !isMinimized())
        RestoreHoldTick();
}

void TfReviewTransactions::SetSkinAnimating(bool)
{
    // No skin engine here: Qt draws the window itself, so there is no animation flag to set.
}
