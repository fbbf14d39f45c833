#pragma once

// The suggestion board of the Revaz Odizuzidud window: the painted filter strip with its counts,
// the search box, the list (a table view over the shown items whose delegate paints the ticks,
// colours, the frame of the current row and the cells' mini-HTML), the detail panel of the current
// item, and the footer with "Create the rules" and "Finish later". The decisions live in a
// TSmartBoardModel; a tick or an edit refills one row, only ShowSmartBoard rebuilds the list.
// GUI thread only; one board per window, a child of its board page.

#include "uSmartBoardModel.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;
class TCardButton;
class TfSmart;
class TProgramTimer;
class TSmartApplyPages;
class TSmartBoard;
class TSmartDetailPanel;

// The strip of filter tabs above the list.
class TSmartFilterStrip : public QWidget
{
    Q_OBJECT
public:
    explicit TSmartFilterStrip(TSmartBoard &board, QWidget *parent);
    int TabAt(const QPoint &pos) const;
    int Hot() const { return FTabHot; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    TSmartBoard &FBoard;
    std::array<QRect, kSmartTabs> FTabRect{};
    int FTabHot = -1;
};

// The shown items as rows (row r shows FView[r]).
class TSmartListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TSmartListModel(TSmartBoard &board);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reset();
    void RowChanged(int row);

private:
    TSmartBoard &FBoard;
};

// Paints a row's cells from the item: no QTextDocument per paint; the mini-HTML of a cell is read
// into runs once and kept by its text.
class TSmartCellDelegate : public QStyledItemDelegate
{
public:
    explicit TSmartCellDelegate(TSmartBoard &board);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    struct TRun
    {
        QString Text;
        QColor Color;   // invalid: the cell's colour
        bool Bold = false;
    };
    // The runs of the program's mini-HTML (font colour, bold, &amp; &lt; &gt;).
    static QList<TRun> ParseMiniHtml(const QString &html);

private:
    const QList<TRun> &Runs(const QString &html) const;
    TSmartBoard &FBoard;
    mutable QHash<QString, QList<TRun>> FRuns;
};

class TSmartBoard : public QWidget
{
    Q_OBJECT
public:
    TSmartBoard(TfSmart &window, QWidget *page);
    ~TSmartBoard() override;

    TfSmart &Window() { return FWindow; }
    TSmartBoardModel M;

    // Reads a ready session's items (the chart and names of the window first) and shows the board.
    void Load(const QJsonObject &session);
    void ShowSmartBoard();
    void FillGridRow(int index);
    void SetItemTick(int index, bool tick);
    void TickAllShown(bool tick);
    void SelectItem(int index);
    // After an edit of an item: dirty, the save timer, its row, the tabs and the footer.
    void ItemChanged(int index);
    void UpdateBoardFoot();
    void ApplySearch();
    void ClearSearchQuietly();
    void ClickSortColumn(int column);
    void SetTab(int tab);
    // Saves the dirty decisions; a final save that fails is logged and told. True when saved or
    // nothing was dirty.
    bool UploadSmartDecisions(bool final);
    // Sends the decisions of a session in one request (the service's SaveSmartDecisions); tests
    // put their own in to count or refuse the uploads without a service.
    std::function<bool(const QString &session, const QJsonArray &body, QString &error)> SaveDecisions;
    void ApplyGoClick();
    void FinishLater();
    // Measures plain text in the grid's font.
    int TextWidth(const QString &text) const;
    int ColumnWidth(int column) const;

    // Controls (tests and screenshots reach them).
    TSmartFilterStrip *FStrip = nullptr;
    QLineEdit *FSearch = nullptr;
    QToolButton *FSearchClear = nullptr;
    QTableView *FGrid = nullptr;
    TSmartListModel *FModel = nullptr;
    QLabel *FEmpty = nullptr;
    TSmartDetailPanel *FDetail = nullptr;
    QLabel *FFootText = nullptr;
    TCardButton *FBApply = nullptr;
    TCardButton *FBLater = nullptr;
    TProgramTimer *FSearchTimer = nullptr;
    TSmartApplyPages *FApply = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    void SetCompareMode();
    bool GridKey(QKeyEvent *key);
    bool SearchKey(QKeyEvent *key);
    void GridClicked(const QModelIndex &index);
    void HeaderClicked(int column);
    void UpdateHeaderTick();
    TfSmart &FWindow;
};

// The board of a window (made on first use, on the window's board page).
TSmartBoard &SmartBoardOf(TfSmart &window);
// What the window asks of its board: a ready session's items read and shown (the decisions saved
// so far come with the items), and the decisions not saved yet uploaded: from the save timer
// (final false: a failure stays silent and the next save sends them again, the footer is
// refreshed), or on closing, "Continue in the background" and "Finish later" (final true: a failure
// is logged and told). A window whose board was never shown has nothing to upload.
void ShowSmartBoardFor(TfSmart &window, const QJsonObject &session);
void UploadSmartDecisionsFor(TfSmart &window, bool final);
