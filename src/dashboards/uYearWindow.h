#pragma once

// The Year view window: the modal dialog around the month grid with its client picker, year arrows
// and box, Refresh, Send statements, Set a status and Close; ShowYearView, which picks the client
// and opens it; the route to the send screen once it has closed; and the hand-over of fetched data
// to the open window. GUI thread only.

#include "ui/uCardWidgets.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QWidget;
class TCardPanel;
class TPickBox;
class TProgramTimer;
class TYGView;

// A year arrow: a card button that paints a chevron (-1 the earlier year, +1 the later year).
class TYGArrow : public TCardButton
{
    Q_OBJECT
public:
    TYGArrow(QWidget *parent, int dir);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int FDir;
};

class TfYearGrid : public QDialog
{
    Q_OBJECT
public:
    explicit TfYearGrid(QWidget *parent = nullptr);
    ~TfYearGrid() override;

    void FillClients();
    void ShowClient(qint64 clientId, bool keepPlace);
    void FillYears();
    // Fits the rows to the work area and the window to the rows.
    void Relayout(bool keepTop);
    void PlaceControls();
    void GoYear(int year);
    void RefreshClick();
    void SendClick();
    void StatusClick();
    void TimerTick();
    // New data: a new snapshot of the shown client and year, keeping the place.
    void DataArrived();
    // Esc, Page Up, Page Down; true when the key was taken.
    bool FormKeyDown(int key);

    qint64 ClientId() const { return FClientId; }
    bool SendRequested() const { return FSendRequested; }
    TYGView *View() const { return FView; }
    TPickBox *ClientBox() const { return FClientBox; }
    TPickBox *YearBox() const { return FYearBox; }   // for tests
    TYGArrow *BPrev = nullptr;
    TYGArrow *BNext = nullptr;
    TCardButton *BRefresh = nullptr;
    TCardButton *BSend = nullptr;
    TCardButton *BStatus = nullptr;
    TCardButton *BClose = nullptr;
    TProgramTimer *Timer() const { return FTimer; }
    const QList<qint64> &ClientIds() const { return FClientIds; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void BuildWindow();
    void ClientPicked();
    void NewSnapshot(bool keepPlace);
    void Usage(const QString &cat, const QString &act, const QString &target, const QString &result,
               const QList<QPair<QString, QVariant>> &more = {});

    TCardPanel *FBand = nullptr;
    QWidget *FIcon = nullptr;
    TYGView *FView = nullptr;
    TPickBox *FClientBox = nullptr;
    QList<qint64> FClientIds;
    TPickBox *FYearBox = nullptr;
    TProgramTimer *FTimer = nullptr;
    qint64 FClientId = 0;
    bool FSendRequested = false;
    int FPlacedFooter = -1;
};

// Opens the Year view modally on a client (0: the one shown last, else the year memory's latest,
// else the clients table's current row). AStayOnTop keeps the window above the firm dashboard.
void ShowYearView(qint64 clientId, bool stayOnTop);
// The client's row becomes current in the clients table; the send screen opens after the current
// message, through the main window's dock.
void OpenSendFor(qint64 clientId);
// The Year view being shown (none when closed; for tests).
TfYearGrid *OpenYearGrid();
// The client that the last closed Year view showed (0 at start; for tests).
qint64 LastYearClient();
// The client that the year memory saw last: the row whose later of Sent and Seen is the latest.
qint64 LatestMemoryClient();
// Passes new data to the open Year view (the fetch's hand-overs call these through YearViewHooks).
void YearViewDataArrived();
void YearViewLegacyArrived(qint64 clientId);
// Program end: the module's lists and memory are freed; later hand-overs and ticks do nothing.
void YearViewCleanUp();
// Tests: forgets the last client.
void ResetYearViewForTests();
