#pragma once

// The native firm dashboard (TfInsights): the firm dashboard drawn with ordinary controls, shown
// when the web dashboard cannot be. Five tiles, statements per month, the top clients, a report
// grid in five views with drill-in, export to PDF and Excel, and the Team Academy button. Modal,
// rebuilt on each opening. GUI thread only.

#include "uInsightsData.h"
#include "uInsightsExport.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;
class TCardButton;

class TfInsights : public QDialog
{
    Q_OBJECT
public:
    explicit TfInsights(QWidget *owner = nullptr);
    ~TfInsights() override;

    // Reads the statements: the users' workstations, then the completed-tasks table reloaded from
    // the service (failures leave what could be read), its filter and row restored afterwards.
    void LoadData();
    // Fills the drop-downs and selects the opening period and view (client 0: this year by client).
    void Prepare(qint64 clientId);
    // Sets the statements directly (tests, and LoadData).
    void SetStatements(QList<TStmt> all);

    void ClientsPaint(QPainter &painter, const QRect &box);
    void MonthsPaint(QPainter &painter, const QRect &box);

    // What the user does, for the controls and for tests.
    void SelectPeriod(int period);
    void SelectView(int view);
    void FiltersChanged();
    void DrillLine(int line);
    void ClientBarClicked(const QPoint &at);
    void ExportPdf();
    void ExportExcel();
    void TeamAcademy();

    // Read back by tests.
    QList<TStmt> FAll;
    QList<TStmt> FRows;
    TInsightsFilter FFilter;
    int FView = ivByClient;
    QList<QPushButton *> FChips;
    QComboBox *FCbClient = nullptr;
    QComboBox *FCbUser = nullptr;
    QComboBox *FCbType = nullptr;
    QList<qint64> FClientIDs;
    QList<QLabel *> FKpiVal;
    QWidget *FPbMonths = nullptr;    // paint boxes (TInsightsChart)
    QWidget *FPbClients = nullptr;
    QList<QPushButton *> FViewBtns;
    QTableWidget *FGrid = nullptr;
    QLabel *FRptTitle = nullptr;
    QLabel *FRptSub = nullptr;
    QLabel *FStatus = nullptr;
    bool FBusy = false;
    QList<TMonthBar> FMonthKeys;
    QList<qint64> FChartClients;
    QList<QRect> FClientBarRects;
    int FStretchCol = 0;
    QList<int> FBaseColW;
    TReportGrid FReport;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void BuildControls();
    void ApplyFilters();
    void RebuildGrid();
    void FitColumns();
    void MarkChips();
    void MarkViews();
    void SelectClient(qint64 clientId);
    void SelectUser(const QString &user);
    TInsightsExport ExportData() const;
};

// Builds, fills and shows the native dashboard modally, then frees it (clientId 0: none).
void ShowInsights(qint64 clientId);

// The save dialog (title, filter, proposed name) -> the chosen path, empty when cancelled. Tests set
// their own; an empty function restores QFileDialog.
using TInsightsSaveDialog = std::function<QString(const QString &title, const QString &filter, const QString &proposed)>;
void SetInsightsSaveDialog(TInsightsSaveDialog dialog);   // test seam
// The day the dashboard counts from (tests fix it; an invalid date restores today).
void SetInsightsTodayForTests(const QDate &today);
QDate InsightsToday();
