/*
 * Shows the dashboard window and answers its clicks. LoadData reads the statements into FAll,
 * Prepare fills the drop-downs and sets the starting filter, and ApplyFilters narrows FAll to
 * FRows, from which the tiles, both charts and the grid are made. A click changes FFilter or FView
 * and then calls ApplyFilters, or just RebuildGrid when the rows stay the same. While the code
 * itself moves a drop-down, FBusy keeps the resulting signal from starting a pass of its own.
 * LoadData has to run before Prepare, and the exports write the report that the grid was last
 * built from.
 */
#include "uInsights.h"

#include "uAcademy.h"
#include "uAcademyCard.h"
#include "uInsightsExport.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uClock.h"
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uWaitCursor.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QtDebug>

namespace {

constexpr int kInsightsWidth = 1240;
constexpr int kHeight = 816;
const QColor kBackground{0xED, 0xF1, 0xF4};

// Holds the replaceable save dialog in a local static, so it is built on first use. While the
// function is empty, RunExport shows Qt's own file dialog.
TInsightsSaveDialog &SaveDialog()
{
    static TInsightsSaveDialog dialog;
    return dialog;
}

QDate &TodayOverride()
{
    static QDate today;
    return today;
}

QLabel *NewLabel(QWidget *parent, const QString &text, const QRect &box, const QFont &font, const QColor &color,
                 Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *label = new QLabel(parent);
    // Names come from the firm's data: never Qt's rich-text guess.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setGeometry(box);
    label->setFont(font);
    label->setAlignment(align);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QWidget *WhitePanel(QWidget *parent, const QRect &box)
{
    auto *panel = new QWidget(parent);
    panel->setGeometry(box);
    // A plain child widget does not fill its background from its palette unless this is on;
    // without it the white set below would not be painted.
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    panel->setPalette(palette);
    return panel;
}

QPushButton *FlatButton(QWidget *parent, const QString &caption, const QRect &box)
{
    auto *button = new QPushButton(caption, parent);
    button->setGeometry(box);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// The whole style sheet is replaced on each call, so turning a button off needs no undo step. The
// colour macros have to be string literals, because they are joined to their neighbours at compile
// time; just the two colours that depend on the selection go through arg.
void StyleToggle(QPushButton *button, bool selected)
{
    QFont font = UiFont(-13, selected);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 6px; background: " TAVREL_HEX_WINDOW "; color: %2; padding: 0 10px; }"
                                         "QPushButton:hover { border-color: " TAVREL_HEX_BRAND "; }")
                              .arg(selected ? QStringLiteral(TAVREL_HEX_BRAND) : QStringLiteral(TAVREL_HEX_OPTION_BORDER),
                                   selected ? QStringLiteral(TAVREL_HEX_BRAND) : QStringLiteral(TAVREL_HEX_TEXT)));
}

} // namespace

// A paint box that hands its painting and clicks to the window.
class TInsightsChart : public QWidget
{
public:
    TInsightsChart(QWidget *parent, std::function<void(QPainter &, const QRect &)> paint, std::function<void(const QPoint &)> click = {})
        : QWidget(parent)
        , FPaint(std::move(paint))
        , FClick(std::move(click))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        FPaint(painter, rect());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release of the left button, and does nothing for a chart made without a click
        // function. The position is relative to this widget, as is the rectangle given to FPaint,
        // so the click can be compared directly with rectangles remembered while painting.
        if (FClick && event->button() == Qt::LeftButton)
            FClick(event->position().toPoint());
    }

private:
    std::function<void(QPainter &, const QRect &)> FPaint;
    std::function<void(const QPoint &)> FClick;
};

void SetInsightsSaveDialog(TInsightsSaveDialog dialog)
{
    SaveDialog() = std::move(dialog);
}

void SetInsightsTodayForTests(const QDate &today)
{
    TodayOverride() = today;
}

QDate InsightsToday()
{
    // A default QDate is invalid, so the computer's date is used until a valid override is set;
    // setting an invalid date brings it back.
    return TodayOverride().isValid() ? TodayOverride() : QDate::currentDate();
}

// --- building -----------------------------------------------------------------------------------------

TfInsights::TfInsights(QWidget *owner)
    : QDialog(owner)
{
    InitDashboardArt();
    setObjectName(QStringLiteral("TfInsights"));
    setWindowTitle(QStringLiteral("  Tavrel Dashboard"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kInsightsWidth, kHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    setFont(UiFont(-13));
    BuildControls();
}

TfInsights::~TfInsights() = default;

void TfInsights::BuildControls()
{
    BuildCardHeader(this, kInsightsWidth, QStringLiteral("Dashboard"),
                    QStringLiteral("Statements, transactions and people across the firm, from the statements in Tavrel"),
                    QStringLiteral("TVIDASH"));
    auto *academy = FlatButton(this, QStringLiteral("Team Academy"), QRect(kInsightsWidth - 24 - 150, 28, 150, 40));
    academy->setObjectName(QStringLiteral("InsightsTeamAcademy"));
    academy->setFont(UiFont(-14, true));
    academy->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid " TAVREL_HEX_WINDOW "; border-radius: 8px; background: transparent; color: " TAVREL_HEX_WINDOW "; }"
                                          "QPushButton:hover { background: rgba(255,255,255,40); }"));
    connect(academy, &QPushButton::clicked, this, [this] { TeamAcademy(); });

    // A button's position in this list becomes FFilter.Period, so the order has to match the ip
    // constants that Prepare assigns and MarkChips compares with.
    const QStringList periods{QStringLiteral("This month"), QStringLiteral("Last 3 months"), QStringLiteral("This year"), QStringLiteral("All time")};
    for (int i = 0; i < periods.size(); ++i) {
        auto *chip = FlatButton(this, periods[i], QRect(24 + i * 128, 112, 120, 32));
        chip->setObjectName(QStringLiteral("InsightsPeriod%1").arg(i));
        connect(chip, &QPushButton::clicked, this, [this, i] { SelectPeriod(i); });
        FChips.append(chip);
    }
    // Each caption, then its drop-down, left to right from the last period button: a caption never
    // lies over the drop-down before it.
    int left = 548;
    const auto combo = [this, &left](const QString &caption, int labelWidth, int width, const QString &name) {
        NewLabel(this, caption, QRect(left, 112, labelWidth, 32), UiFont(-13, true), CardColors::Secondary);
        auto *box = new QComboBox(this);
        box->setObjectName(name);
        box->setGeometry(left + labelWidth, 112, width, 32);
        connect(box, &QComboBox::currentIndexChanged, this, [this] { FiltersChanged(); });
        left += labelWidth + width + 16;
        return box;
    };
    FCbClient = combo(QStringLiteral("Client"), 52, 210, QStringLiteral("InsightsClient"));
    FCbUser = combo(QStringLiteral("User"), 42, 150, QStringLiteral("InsightsUser"));
    // Takes the width that remains up to the right margin. Left is 548 at first, 826 after the
    // client box and 1034 after the user box, so this box is 1240 - 24 - 1034 - 42 = 140 wide and
    // ends at 1216.
    FCbType = combo(QStringLiteral("Type"), 42, kInsightsWidth - 24 - left - 42, QStringLiteral("InsightsType"));
    // The first item added to an empty box moves its index from -1 to 0 and raises the signal
    // connected above. Without FBusy, FiltersChanged would go on to ApplyFilters, which writes to
    // labels and a grid that are created further down.
    FBusy = true;
    FCbType->addItems(TypeNames());
    FBusy = false;

    const QStringList tiles{QStringLiteral("STATEMENTS"), QStringLiteral("TRANSACTIONS"), QStringLiteral("ACTIVE CLIENTS"),
                            QStringLiteral("ACTIVE USERS"), QStringLiteral("AVG TX / STATEMENT")};
    // Integer division: (1240 - 48 - 64) / 5 gives 225, so the last tile ends at 24 + 4 * 241 +
    // 225 = 1213, three pixels short of the right margin.
    const int tileWidth = (kInsightsWidth - 48 - 4 * 16) / 5;
    for (int i = 0; i < tiles.size(); ++i) {
        QWidget *tile = WhitePanel(this, QRect(24 + i * (tileWidth + 16), 160, tileWidth, 84));
        NewLabel(tile, tiles[i], QRect(16, 10, tileWidth - 32, 20), UiFont(-11, true), CardColors::Secondary);
        QLabel *value = NewLabel(tile, QStringLiteral("-"), QRect(16, 32, tileWidth - 32, 44), UiFont(-28, true), CardColors::Text);
        value->setObjectName(QStringLiteral("InsightsKpi%1").arg(i));
        // Filled from left to right; ApplyFilters writes its values by position, so its list has
        // to keep the order of the captions above.
        FKpiVal.append(value);
    }

    QWidget *months = WhitePanel(this, QRect(24, 260, 600, 220));
    NewLabel(months, QStringLiteral("STATEMENTS PER MONTH"), QRect(16, 8, 560, 22), UiFont(-11, true), CardColors::Secondary);
    FPbMonths = new TInsightsChart(months, [this](QPainter &p, const QRect &box) { MonthsPaint(p, box); }, {});
    FPbMonths->setObjectName(QStringLiteral("InsightsMonths"));
    FPbMonths->setGeometry(16, 34, 568, 178);
    QWidget *clients = WhitePanel(this, QRect(640, 260, kInsightsWidth - 664, 220));
    NewLabel(clients, QStringLiteral("TOP CLIENTS  (click a bar to drill in)"), QRect(16, 8, 540, 22), UiFont(-11, true), CardColors::Secondary);
    FPbClients = new TInsightsChart(
        clients, [this](QPainter &p, const QRect &box) { ClientsPaint(p, box); }, [this](const QPoint &at) { ClientBarClicked(at); });
    FPbClients->setObjectName(QStringLiteral("InsightsClients"));
    FPbClients->setGeometry(16, 34, kInsightsWidth - 664 - 32, 178);
    FPbClients->setCursor(Qt::PointingHandCursor);

    // The button's position is passed on as the view number, so ViewNames has to follow the order
    // of the iv constants.
    for (int i = 0; i < ViewNames().size(); ++i) {
        auto *view = FlatButton(this, ViewNames()[i], QRect(24 + i * 138, 496, 130, 32));
        view->setObjectName(QStringLiteral("InsightsView%1").arg(i));
        connect(view, &QPushButton::clicked, this, [this, i] { SelectView(i); });
        FViewBtns.append(view);
    }
    const QString arrow = QStringLiteral("↓   ");
    auto *pdf = FlatButton(this, arrow + QStringLiteral("Export PDF"), QRect(kInsightsWidth - 24 - 2 * 150 - 8, 496, 150, 32));
    auto *excel = FlatButton(this, arrow + QStringLiteral("Export Excel"), QRect(kInsightsWidth - 24 - 150, 496, 150, 32));
    for (QPushButton *button : {pdf, excel}) {
        QFont font(QStringLiteral("Segoe UI Symbol"));
        font.setPixelSize(13);
        button->setFont(font);
        button->setStyleSheet(QStringLiteral("QPushButton { border: 0; border-radius: 6px; background: " TAVREL_HEX_BRAND "; color: " TAVREL_HEX_WINDOW "; }"
                                             "QPushButton:hover { background: " TAVREL_HEX_HEADER_TOP "; }"));
    }
    pdf->setObjectName(QStringLiteral("InsightsExportPdf"));
    excel->setObjectName(QStringLiteral("InsightsExportExcel"));
    connect(pdf, &QPushButton::clicked, this, [this] { ExportPdf(); });
    connect(excel, &QPushButton::clicked, this, [this] { ExportExcel(); });

    FRptTitle = NewLabel(this, QString(), QRect(24, 540, 500, 26), UiSemiboldFont(-16), CardColors::Text);
    FRptTitle->setObjectName(QStringLiteral("InsightsReportTitle"));
    FRptSub = NewLabel(this, QString(), QRect(530, 540, kInsightsWidth - 554, 26), UiFont(-13), CardColors::Secondary, Qt::AlignRight | Qt::AlignVCenter);
    FRptSub->setObjectName(QStringLiteral("InsightsReportSub"));
    FGrid = new QTableWidget(this);
    FGrid->setObjectName(QStringLiteral("InsightsGrid"));
    FGrid->setGeometry(24, 570, kInsightsWidth - 48, 210);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FGrid->verticalHeader()->hide();
    FGrid->verticalHeader()->setDefaultSectionSize(26);
    FGrid->setShowGrid(false);
    FGrid->setAlternatingRowColors(true);
    FGrid->setStyleSheet(QStringLiteral("QTableWidget { background: " TAVREL_HEX_WINDOW "; alternate-background-color: " TAVREL_HEX_SHADE_FILL "; color: " TAVREL_HEX_TEXT "; border: 0; }"
                                        "QHeaderView::section { background: " TAVREL_HEX_BRAND "; color: " TAVREL_HEX_WINDOW "; font-weight: bold; border: 0; padding: 4px; }"
                                        "QTableWidget::item:selected { background: " TAVREL_HEX_PICKED_FILL "; color: " TAVREL_HEX_TEXT "; }"));
    FGrid->horizontalHeader()->setHighlightSections(false);
    FGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The column is ignored: a double click anywhere in a row drills by the row's number, which is
    // also its index in FReport.
    connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { DrillLine(row); });
    FStatus = NewLabel(this, QString(), QRect(24, 786, kInsightsWidth - 48, 24), UiFont(-12), CardColors::Secondary);
    FStatus->setObjectName(QStringLiteral("InsightsStatus"));
}

// --- data ---------------------------------------------------------------------------------------------

void TfInsights::LoadData()
{
    // Emptied first, so that an early return or a failed read leaves no statements from an earlier
    // load.
    FAll.clear();
    TDataModule1 *dm = DataModule1;
    if (!dm)
        return;
    // Stays empty when the users table is closed, and a failure in reading it is just logged: the
    // statements are still read, with whatever names are at hand.
    QHash<int, QString> users;
    try {
        if (dm->Table_USers->Active())
            users = WorkstationUsers(*dm->Table_USers);
    } catch (const std::exception &e) {
        qWarning("Dashboard: the users could not be read: %s", e.what());
    }
    // The Processing Center's view of the tasks holds only this workstation's statements that are
    // not done yet (its server filter). The dashboard counts every statement of the firm, finished
    // ones above all: it reads the tasks without that filter into a table of its own, so the
    // Processing Center's view and its current row stay as they are.
    TTVBridgeTable *view = dm->Table_Completed;
    TTVBridgeTable every;
    every.SetResource(view->Resource());
    for (const TFieldDef &def : view->FieldDefs())
        if (def.Kind == fkData)
            every.FieldDefs().Add(def.Name, def.DataType, def.Size);
    if (!every.Resource().isEmpty()) {
        try {
            every.Open();
            // ReadStatements finishes before SetStatements is entered, so an exception part way
            // leaves FAll empty and control goes on to the fallback below.
            SetStatements(ReadStatements(every, users));
            return;
        } catch (const std::exception &e) {
            // The dashboard shows what the Processing Center has loaded.
            qWarning("Dashboard: the statements could not be read from the service: %s", e.what());
        }
    }
    if (!view->Active())
        return;
    // The fallback reads through the shared table itself, with its filter off. Filter text, filter
    // state and current row are noted beforehand so that they can be put back after the read.
    const bool filtered = view->Filtered();
    const QString filter = view->Filter();
    const TBookmark mark = view->GetBookmark();
    view->DisableControls();
    try {
        view->SetFiltered(false);
        SetStatements(ReadStatements(*view, users));
    } catch (const std::exception &e) {
        qWarning("Dashboard: the statements could not be read: %s", e.what());
    }
    // Has a try block of its own so that the view is restored even when the read has failed. The
    // filter is put back before the bookmark, so the row is looked up in the same set of rows in
    // which it was marked.
    try {
        view->SetFilter(filter);
        view->SetFiltered(filtered);
        if (!mark.IsNull())
            view->GotoBookmark(mark);
    } catch (const std::exception &e) {
        qWarning("Dashboard: the tasks table's view could not be restored: %s", e.what());
    }
    // Stands after both try blocks, so it balances DisableControls whether or not a std::exception
    // was caught on the way.
    view->EnableControls();
}

void TfInsights::SetStatements(QList<TStmt> all)
{
    FAll = std::move(all);
}

// A clientId above zero opens the window on that client's statements for all time; zero or less
// opens it on this year, grouped by client. The client and user boxes are refilled from FAll, so
// this has to be called again after FAll changes.
void TfInsights::Prepare(qint64 clientId)
{
    FBusy = true;
    FCbClient->clear();
    FCbUser->clear();
    // Runs parallel to the items of FCbClient, with id 0 standing for the "All clients" item at
    // position 0. Statements of clients 7, 3 and 7 give {0, 7, 3}: first appearance sets the
    // order, and a repeated id adds neither an id nor an item. Anything that adds to one list has
    // to add to the other.
    FClientIDs = {0};
    FCbClient->addItem(QStringLiteral("All clients"));
    for (const TStmt &s : FAll) {
        if (FClientIDs.contains(s.ClientID))
            continue;
        FClientIDs.append(s.ClientID);
        FCbClient->addItem(s.Client);
    }
    QStringList users;
    for (const TStmt &s : FAll) {
        // Names that differ only in case count as one user and the first spelling met is the one
        // listed: "Ann" followed by "ANN" gives a single item. Blank names get no item.
        const bool known = std::any_of(users.cbegin(), users.cend(), [&s](const QString &u) { return u.compare(s.User, Qt::CaseInsensitive) == 0; });
        if (!s.User.trimmed().isEmpty() && !known)
            users.append(s.User);
    }
    std::sort(users.begin(), users.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    FCbUser->addItem(QStringLiteral("All users"));
    FCbUser->addItems(users);
    FCbClient->setCurrentIndex(0);
    FCbUser->setCurrentIndex(0);
    // The type box was filled once in BuildControls and is not cleared here, so its old choice has
    // to be put back to the first item.
    FCbType->setCurrentIndex(0);
    FFilter = TInsightsFilter{};
    // A client found here is at position 1 or above, because position 0 holds id 0; -1 means that
    // no client was asked for or that it has no statements.
    const qsizetype at = clientId > 0 ? FClientIDs.indexOf(clientId) : -1;
    if (clientId > 0) {
        // A client that has no statements here shows every client for all time.
        if (at > 0) {
            FCbClient->setCurrentIndex(int(at));
            FFilter.ClientSel = clientId;
            FFilter.ClientName = FCbClient->itemText(int(at));
        }
        FFilter.Period = ipAllTime;
        FView = ivStatements;
    } else {
        FFilter.Period = ipThisYear;
        FView = ivByClient;
    }
    // Released only after the boxes and the filter agree, so that the direct call below makes one
    // pass in place of one for each box that was changed.
    FBusy = false;
    MarkViews();
    ApplyFilters();
}

void TfInsights::MarkChips()
{
    for (int i = 0; i < FChips.size(); ++i)
        StyleToggle(FChips[i], FFilter.Period == i);
}

void TfInsights::MarkViews()
{
    for (int i = 0; i < FViewBtns.size(); ++i)
        StyleToggle(FViewBtns[i], FView == i);
}

// The one path from a changed filter to the screen. It marks the period buttons but not the view
// buttons, so a caller that has also changed FView calls MarkViews itself.
void TfInsights::ApplyFilters()
{
    FRows = FilterStatements(FAll, FFilter, InsightsToday());
    const TInsightsTiles tiles = InsightsTiles(FRows);
    const QStringList values{tiles.Statements, tiles.Transactions, tiles.ActiveClients, tiles.ActiveUsers, tiles.AvgTx};
    for (int i = 0; i < FKpiVal.size(); ++i)
        FKpiVal[i]->setText(values.value(i));
    MarkChips();
    const QString label = FilterLabel(FFilter);
    FRptSub->setText(label);
    FStatus->setText(QStringLiteral("Showing ") + label + QStringLiteral(", double-click a row to drill in"));
    FMonthKeys = MonthBars(FRows);
    // Only schedules a repaint. MonthsPaint runs later and finds FRows and FMonthKeys already
    // replaced together; ClientsPaint works out its bars from FRows at that time.
    FPbMonths->update();
    FPbClients->update();
    RebuildGrid();
}

void TfInsights::RebuildGrid()
{
    FRptTitle->setText(ViewName(FView));
    // Kept after the grid is filled: DrillLine looks up a row's drill in it and ExportData passes
    // it on. Sorting is not turned on for the grid, so row r stays line r of the report.
    FReport = BuildReport(FView, FRows);
    // Removes items and header texts but keeps the old row and column counts, which is why both
    // counts are set again before labels and items go in.
    FGrid->clear();
    FGrid->setColumnCount(int(FReport.Header.size()));
    FGrid->setRowCount(int(FReport.Lines.size()));
    FGrid->setHorizontalHeaderLabels(FReport.Header);
    for (int r = 0; r < FReport.Lines.size(); ++r) {
        const QStringList &line = FReport.Lines[r];
        for (int c = 0; c < line.size(); ++c) {
            auto *item = new QTableWidgetItem(line[c]);
            // The grid takes ownership of the item, and a later clear deletes it.
            FGrid->setItem(r, c, item);
        }
    }
    FStretchCol = FReport.StretchCol;
    // Natural widths are kept apart from the widths on screen, so that FitColumns can start afresh
    // at each resize. A header of 60 pixels asks for 92 and a cell of 100 for 124, so that column
    // gets 124; a cell of 300 asks for 324 and is held to 260. A line with fewer cells counts as
    // having empty text there.
    FBaseColW.clear();
    const QFontMetrics metrics(FGrid->font());
    for (int c = 0; c < FReport.Header.size(); ++c) {
        int width = metrics.horizontalAdvance(FReport.Header[c]) + 32;
        for (const QStringList &line : FReport.Lines)
            width = std::max(width, metrics.horizontalAdvance(line.value(c)) + 24);
        FBaseColW.append(std::min(width, 260));
    }
    FitColumns();
}

void TfInsights::FitColumns()
{
    // A resize can arrive before a report has been built, when there are no widths to work with.
    if (!FGrid || FBaseColW.isEmpty())
        return;
    int used = 0;
    for (int w : FBaseColW)
        used += w;
    // With a viewport of 1190 and columns adding up to 900, the stretch column gets 290 more. If
    // the columns add up to 1300, spare is -110, which counts as 0, and they keep their natural
    // widths. A stretch index that matches no column leaves the space unused.
    const int spare = FGrid->viewport()->width() - used;
    for (int c = 0; c < FBaseColW.size(); ++c)
        FGrid->setColumnWidth(c, FBaseColW[c] + (c == FStretchCol ? std::max(0, spare) : 0));
}

void TfInsights::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FitColumns();
}

// --- charts -------------------------------------------------------------------------------------------

void TfInsights::MonthsPaint(QPainter &painter, const QRect &box)
{
    painter.fillRect(box, Qt::white);
    if (FRows.isEmpty() || FMonthKeys.isEmpty()) {
        painter.setPen(CardColors::Secondary);
        painter.setFont(UiFont(-13));
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("No activity in this period"));
        return;
    }
    // Starts at 1 so that the division below holds even if every bar counts zero.
    int largest = 1;
    for (const TMonthBar &bar : FMonthKeys)
        largest = std::max(largest, bar.Count);
    // The bars share the width equally. In a box 568 wide, twelve months get slots of about 47 and
    // bars of about 33, while three months get slots of about 189 and bars held to 56.
    const qreal slot = qreal(box.width()) / qreal(FMonthKeys.size());
    const qreal barWidth = std::min<qreal>(56, slot * 0.7);
    const qreal top = box.top() + 20;
    const qreal bottom = box.bottom() - 22;
    // Month names are in US English whatever language the computer is set to.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    for (int i = 0; i < FMonthKeys.size(); ++i) {
        const TMonthBar &bar = FMonthKeys[i];
        // In a box 178 high the bars have 135 pixels, from 20 down to 155, so a count of 5 against
        // a largest of 10 gives 67.5. The minimum of 2 keeps a small or zero count visible.
        const qreal height = std::max<qreal>(2, (bottom - top) * bar.Count / largest);
        const qreal x = box.left() + slot * i + (slot - barWidth) / 2;
        QPainterPath path;
        path.addRoundedRect(QRectF(x, bottom - height, barWidth, height), 3, 3);
        painter.fillPath(path, CardColors::Brand);
        painter.setPen(CardColors::Text);
        painter.setFont(UiFont(-11, true));
        painter.drawText(QRectF(x - 10, bottom - height - 18, barWidth + 20, 16), Qt::AlignCenter, CountText(bar.Count));
        painter.setFont(UiFont(-11));
        painter.setPen(CardColors::Secondary);
        painter.drawText(QRectF(box.left() + slot * i, bottom + 4, slot, 16), Qt::AlignCenter, us.toString(bar.Month, QStringLiteral("MMM yy")));
    }
}

void TfInsights::ClientsPaint(QPainter &painter, const QRect &box)
{
    painter.fillRect(box, Qt::white);
    // These two lists are rebuilt together at each paint and are what ClientBarClicked searches,
    // so a click is matched with the bars last drawn. Clearing them before the empty check leaves
    // nothing to click in an empty chart.
    FChartClients.clear();
    FClientBarRects.clear();
    const QList<TClientBar> bars = TopClients(FRows);
    if (bars.isEmpty()) {
        painter.setPen(CardColors::Secondary);
        painter.setFont(UiFont(-13));
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("No activity in this period"));
        return;
    }
    // Divides the height among six rows with gaps of 6: (178 - 36) / 6 is 23, held to 20, so the
    // rows start 26 apart.
    const int lineHeight = std::min(20, (box.height() - 6 * 6) / 6);
    const int nameWidth = 190;
    const int countWidth = 48;
    const int barSpace = std::max(10, box.width() - nameWidth - countWidth - 12);
    for (int i = 0; i < bars.size(); ++i) {
        const int y = box.top() + i * (lineHeight + 6);
        painter.setPen(CardColors::Text);
        painter.setFont(UiFont(-12));
        painter.drawText(QRect(box.left(), y, nameWidth - 8, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, ChartClientName(bars[i].Name));
        // Lengths are relative to the first bar, so TopClients has to put the largest count first
        // or a later bar would outgrow its space. With 294 pixels to share, 20 against a first
        // count of 50 gives 117. Multiplying before dividing matters, as this is integer
        // arithmetic, and the minimum of 3 keeps small counts visible.
        const int length = std::max(3, barSpace * bars[i].Count / std::max(1, bars.first().Count));
        const QRect bar(box.left() + nameWidth, y + 2, length, lineHeight - 4);
        QPainterPath path;
        path.addRoundedRect(bar, 3, 3);
        painter.fillPath(path, CardColors::Brand);
        painter.setFont(UiFont(-12, true));
        painter.drawText(QRect(bar.right() + 6, y, countWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, CountText(bars[i].Count));
        FChartClients.append(bars[i].ClientID);
        // Covers the full width of the row, so a click on the name or the count works like a click
        // on the bar.
        FClientBarRects.append(QRect(box.left(), y, box.width(), lineHeight));
    }
}

void TfInsights::ClientBarClicked(const QPoint &at)
{
    for (int i = 0; i < FClientBarRects.size(); ++i) {
        if (!FClientBarRects[i].contains(at))
            continue;
        // Changes the filter and the box without refreshing anything, which lets the view be
        // switched too before the single ApplyFilters below.
        SelectClient(FChartClients[i]);
        FView = ivStatements;
        MarkViews();
        ApplyFilters();
        return;
    }
}

// --- what the user does --------------------------------------------------------------------------------

void TfInsights::SelectPeriod(int period)
{
    if (FBusy)
        return;
    FFilter.Period = period;
    // An account is chosen only by drilling into a row and has no drop-down of its own, so
    // choosing a period, like changing a drop-down, is what drops it.
    FFilter.AccountSel.clear();
    ApplyFilters();
}

void TfInsights::SelectView(int view)
{
    if (FBusy)
        return;
    FView = view;
    MarkViews();
    // The filter has not changed, so rows, tiles and charts stay and just the report is built
    // again.
    RebuildGrid();
}

void TfInsights::FiltersChanged()
{
    if (FBusy)
        return;
    const int client = FCbClient->currentIndex();
    // Reads all the boxes whichever one changed. An index of -1, from a box without a selection,
    // falls back to id 0 here and to type 0 below, and gives empty names.
    FFilter.ClientSel = FClientIDs.value(client, 0);
    FFilter.ClientName = client > 0 ? FCbClient->currentText() : QString();
    FFilter.UserSel = FCbUser->currentIndex() > 0 ? FCbUser->currentText() : QString();
    FFilter.TypeSel = std::max(0, FCbType->currentIndex());
    FFilter.AccountSel.clear();
    ApplyFilters();
}

// Sets the filter and makes the box agree with it. FBusy holds back the box's signal, so the
// caller has to call ApplyFilters. For an id that is not in the list the box stays as it was and
// the name is left empty, but the filter still takes the id.
void TfInsights::SelectClient(qint64 clientId)
{
    const qsizetype at = FClientIDs.indexOf(clientId);
    FBusy = true;
    if (at >= 0)
        FCbClient->setCurrentIndex(int(at));
    FBusy = false;
    FFilter.ClientSel = clientId;
    FFilter.ClientName = at > 0 ? FCbClient->itemText(int(at)) : QString();
}

void TfInsights::SelectUser(const QString &user)
{
    FBusy = true;
    // MatchFixedString compares the whole text without regard to case, in line with how Prepare
    // merges spellings, so "ANN" finds the item "Ann".
    const int at = FCbUser->findText(user, Qt::MatchFixedString);
    if (at >= 0)
        FCbUser->setCurrentIndex(at);
    FBusy = false;
    FFilter.UserSel = user;
}

void TfInsights::DrillLine(int line)
{
    // A report may have fewer drills than lines; a row without one ignores the double click, just
    // as a dkNone row does.
    if (line < 0 || line >= FReport.Drills.size())
        return;
    // Copied out because ApplyFilters, at the end, rebuilds FReport. A drill changes only its own
    // part of the filter, so choices already made in the other parts stay and the result narrows
    // step by step.
    const TDrill drill = FReport.Drills[line];
    switch (drill.Kind) {
    case TDrill::dkNone:
        return;
    case TDrill::dkClient:
        SelectClient(drill.ClientID);
        break;
    case TDrill::dkMonth:
        FFilter.Period = ipDrilledMonth;
        FFilter.DrillMonth = drill.Month;
        break;
    case TDrill::dkUser:
        SelectUser(drill.Text);
        break;
    case TDrill::dkAccount:
        FFilter.AccountSel = drill.Text;
        break;
    }
    FView = ivStatements;
    MarkViews();
    ApplyFilters();
}

TInsightsExport TfInsights::ExportData() const
{
    // Hands over the report as the grid shows it, without reading or filtering again, together
    // with the current view name, filter text and time.
    return TInsightsExport{FReport, ViewName(FView), FilterLabel(FFilter), QDateTime::currentDateTime()};
}

namespace {

// One export: the save dialog, the writer, and the card that says how it went.
struct TExportKind
{
    QString Title;
    QString Filter;
    QString Extension;
    QString What;   // "PDF", "Excel file"
    std::function<bool(const TInsightsExport &, const QString &, QString &)> Write;
};

void RunExport(const TExportKind &kind, const TInsightsExport &data, int view)
{
    const QString proposed = ExportFileName(view, QDate::currentDate(), kind.Extension);
    QString path;
    // A dialog set through SetInsightsSaveDialog takes the place of Qt's and gets the same title,
    // filter and proposed name; an empty path from it means cancelled.
    if (SaveDialog()) {
        path = SaveDialog()(kind.Title, kind.Filter, proposed);
    } else {
        QFileDialog dialog(nullptr, kind.Title, QString(), kind.Filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Added to a name typed without an extension, so "report" becomes "report.pdf" in a PDF
        // export.
        dialog.setDefaultSuffix(kind.Extension);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.selectFile(proposed);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    }
    // Cancelling ends the export quietly, with no card and nothing written.
    if (path.isEmpty())
        return;
    QString error;
    // The writer returns false on failure and gives its reason in error, which becomes the text of
    // the card.
    if (!kind.Write(data, path, error)) {
        InformCard(QStringLiteral("Export failed"), QFileInfo(path).fileName(), error, QStringLiteral("Got it"), QStringLiteral("TVWARN"));
        return;
    }
    InformCard(QStringLiteral("Export complete"), QFileInfo(path).fileName(),
               QStringLiteral("The %1 was saved to:\r\n").arg(kind.What) + QFileInfo(path).absoluteFilePath(), QStringLiteral("Got it"),
               QStringLiteral("TVDONE"));
}

} // namespace

void TfInsights::ExportPdf()
{
    RunExport({QStringLiteral("Export to PDF"), QStringLiteral("PDF document (*.pdf)"), QStringLiteral("pdf"), QStringLiteral("PDF"),
               &WriteInsightsPdf},
              ExportData(), FView);
}

void TfInsights::ExportExcel()
{
    RunExport({QStringLiteral("Export to Excel"), QStringLiteral("Excel workbook (*.xlsx)"), QStringLiteral("xlsx"),
               QStringLiteral("Excel file"), &WriteInsightsXlsx},
              ExportData(), FView);
}

void TfInsights::TeamAcademy()
{
    const bool open = AskCard(QStringLiteral("Team Academy"), QStringLiteral("Your team's lessons live in the Academy"),
                              QStringLiteral("This computer can't show the Team Academy tab here.\r\n\r\nThe same Team board is in the "
                                             "Academy: invite people, change roles, assign lessons and see everyone's progress."),
                              QStringLiteral("Open the Academy"), QStringLiteral("Not now"), QStringLiteral("TVACADEMY"));
    if (open)
        OpenAcademy();
}

// --- showing --------------------------------------------------------------------------------------------

void ShowInsights(qint64 clientId)
{
    // The window runs its own event loop in ExecCard and may be destroyed with its parent during
    // that time. The QPointer then turns null, and the delete at the end does nothing instead of
    // deleting twice.
    QPointer<TfInsights> window = new TfInsights(nullptr);
    {
        // The inner block ends the wait cursor's life as soon as loading is done, before the
        // window is shown.
        const TWaitCursor busy;
        window->LoadData();
    }
    window->Prepare(clientId);
    ParentToTopForm(window);
    CenterFormIn(window, OwnerWorkArea(nullptr));
    ExecCard(window, QStringLiteral("insights"), QStringLiteral("Dashboard"));
    delete window.data();
}
