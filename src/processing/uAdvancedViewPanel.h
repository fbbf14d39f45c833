#pragma once

// TAdvancedView: the Advanced View panel of the Processing Center's second tab. Painted with
// QPainter (title, the four stage tiles, the list area with its empty texts, the details card and
// the footer); the list is a QTableView over the current stage's items with a delegate for the row
// colours, the grey rows of pending removals and the Check and Send marks. Everything it shows
// comes from its TAVSource; its decisions are uAdvancedView's plain functions. A 500 ms
// TProgramTimer reloads the list every 5 s and asks the source to refresh from the service every
// 30 s, only while the panel shows in the active window. GUI thread only.

#include "uAdvancedView.h"

#include <QDateTime>
#include <QWidget>

#include <array>
#include <memory>

class QTableView;
class TAVListModel;
class TCardButton;
class TProgramTimer;

class TAdvancedView : public QWidget
{
    Q_OBJECT

public:
    // The panel owns and frees the source when ownsSource is true.
    TAdvancedView(QWidget *owner, TAVSource *source, bool ownsSource);
    ~TAdvancedView() override;

    TAVStage Stage() const { return FState.Stage; }
    // Another stage clears the selection and the signature and reloads.
    void SetStage(TAVStage stage);
    // Unless the user picked a stage: the first stage with statements (ready, being read, waiting to
    // upload, open), else ready. Called when the tab is about to show.
    void ChooseStageOnShow();
    void Reload();
    void SelectRow(int index);
    void ServerReadNow();

    // The actions as the buttons and the double-click run them.
    void RunAction(int index);
    void RunFirstPrimary();
    void RefreshClick();
    void CopyDetailsClick();
    void OpenDataFolderClick();
    // A tile click: the stage is picked and stays when the tab shows again.
    void PickStage(TAVStage stage);
    // Every 500 ms while the panel shows in the active window; stopped otherwise.
    void TimerTick();
    bool TimerRunning() const;   // for tests

    // --- what the panel shows (tests and pictures) ---------------------------------------------------
    const TAVListState &State() const { return FState; }
    TAVSource *Source() const { return FSource; }
    const TAVActionPlan &Plan() const { return FPlan; }   // for tests
    QString SupportText() const;
    QTableView *Grid() const { return FGrid; }
    TCardButton *ActionButton(int index) const { return FAct.at(index); }   // for tests
    const TAVLayout &Layout() const { return FLayout; }
    bool Picked() const { return FPicked; }
    QList<int> ColumnWidths() const { return FFixW; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Starts the timer when the panel shows in the active window, stops it otherwise.
    void FollowShowing();
    void RebuildList();
    void FitColumns();
    // Asks the source for the selected item's details when the snapshot left them out.
    void FillSelectedFacts();
    void SetupActions();
    void PlaceControls();
    void ShowNote(const QString &title, const QString &line);
    bool Showing() const;
    void PaintHeader(QPainter &p);
    void PaintTiles(QPainter &p);
    void PaintListArea(QPainter &p);
    void PaintCard(QPainter &p);
    void PaintFooter(QPainter &p);
    int PaintFacts(QPainter &p, const QStringList &facts, int top, int bottom);
    int PaintWrapped(QPainter &p, const QString &text, const QFont &font, const QColor &color, int left, int top,
                     int width, int maxLines);

    TAVSource *FSource = nullptr;
    bool FOwnsSource = false;
    TAVListState FState;
    TAVActionPlan FPlan;
    QTableView *FGrid = nullptr;
    TAVListModel *FModel = nullptr;
    TCardButton *FRefresh = nullptr;
    TCardButton *FCopy = nullptr;
    TCardButton *FFolder = nullptr;
    std::array<TCardButton *, 3> FAct{};
    QDateTime FLastRead;
    int FServerTicks = 0;
    int FTicks = 0;
    QList<int> FFixW;
    TProgramTimer *FTimer = nullptr;
    bool FWasShowing = false;
    TAVLayout FLayout;
    int FNoteLeft = 0;
    int FHot = -1;
    bool FPicked = false;
};
