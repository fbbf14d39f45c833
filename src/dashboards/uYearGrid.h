#pragma once

// The Year view's grid without a window: one client's accounts as rows and the twelve months of one
// year as columns, each month cell with its kind (sent, in progress, missing, a month status, ...),
// the selection, the hot cell, the scroll position, the layout in pixels, the hit test and the arrow
// keys. TYGView paints it and feeds it the mouse; the cards (uYearCards) read it. GUI thread only,
// but nothing here needs a window, so it is tested headless.

#include "uYearSnapshot.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

#include <array>
#include <utility>
#include <vector>

// Cell kinds.
enum TYGKind : int {
    ykNotCounted = 0,
    ykNotYet = 1,
    ykMissing = 2,
    ykSent = 3,
    ykReading = 4,
    ykToSend = 5,
    ykCheck = 6,
    ykNoActivity = 7,
    ykClosed = 8,
    ykWaiting = 9,
    ykDoneOutside = 10,
    ykClosedBefore = 11,
};

struct TYGCell
{
    int Kind = ykNotCounted;
    int Count = 0;       // statements of the month
    int First = -1;      // index into Statements of the statement that gives the kind
};

// The look of a kind: the box fill, the ink of its texts and chips, and a border (invalid: none).
struct TYGKindLook
{
    QColor Fill;
    QColor Ink;
    QColor Border;
    bool Dashed = false;
};
TYGKindLook YearKindLook(int kind);
// The caption of a kind in the cards ("Missing", "Sent", ..., the status chip); empty for 0 and 1.
QString YearKindCaption(int kind);
// The text inside a kind's box ("Not yet", "Missing", ...); empty when the box holds none.
QString YearKindBoxText(int kind);
// The legend caption of a kind.
QString YearLegendCaption(int kind);
// The month status of a status kind (7..11); 0 for every other kind.
int YearKindStatus(int kind);
// The rank of a statement state: 4 (needs a look) 4, 2 (being read) 3, 3 (in the queue) 2, 1 (sent) 1.
int YearStateRank(int state);
// The badge text of a count: "" below 2, "2".."9", "9+".
QString YearBadgeText(int count);

// Layout constants (control pixels).
namespace yg {
inline constexpr int kWidth = 1148;
inline constexpr int kRowH = 44;
inline constexpr int kHeadH = 34;
inline constexpr int kNameX = 25;
inline constexpr int kNameW = 296;
inline constexpr int kMonthX = 321;
inline constexpr int kMonthW = 66;
inline constexpr int kGridRight = 1113;
}

// The result of a press on the scroll track.
enum class TYGTrackPress { None, Drag, Paged };

class TYGGrid
{
public:
    TYGGrid();

    // --- data ---
    // Takes a copy of the snapshot and rebuilds everything; AKeepPlace keeps the year, the scroll
    // position and the selected account (found again by name and card type).
    void SetSnapshot(const TYGSnapshot &snapshot, bool keepPlace);
    const TYGSnapshot &Snap() const { return FSnap; }
    // Clamps to [MinYear, MaxYear]; true when the year changed (the cells are then rebuilt).
    bool SetYear(int year);
    void SetVisRows(int rows);
    int VisRows() const { return FVis; }
    int Top() const { return FTop; }

    int Year() const { return FYear; }
    int Start() const { return FStart; }
    int Cur() const { return FCur; }
    int MinYear() const { return FMinYear; }
    int MaxYear() const;
    bool CanEarlier() const { return FYear > FMinYear; }
    bool CanLater() const { return FYear < MaxYear(); }
    int YearCount(int year) const;
    bool AnyYearHasStatements() const;
    int Accounts() const { return int(FSnap.Accounts.size()); }

    const TYGCell &Cell(int acct, int column) const { return FCells.at(acct).at(column); }
    int First(int acct) const { return FFacts.First.at(acct); }
    int FirstAny(int acct) const { return FFacts.FirstAny.at(acct); }
    int UnkSent(int acct) const { return FFacts.UnkSent.at(acct); }
    int UnkQueued(int acct) const { return FFacts.UnkQueued.at(acct); }
    int Missing(int acct) const { return FMissing.at(acct); }
    int LastLegacy(int acct) const { return FFacts.LastLegacy.at(acct); }   // for tests
    int ClosedIdx(int acct, int column) const { return FClosedIdx.at(acct).at(column); }
    // The kind a month without statements, status or closing mark gets.
    int EmptyKind(int acct, int monthNo) const;

    // --- selection ---
    // Clamps, stores, scrolls the row into view.
    void Select(int acct, int column);
    int SelA() const { return FSelA; }
    int SelC() const { return FSelC; }
    bool SelectedMonth(int &acct, int &monthNo) const;
    QString SelectedText() const;
    QList<int> MarkHistory(int acct, int monthNo) const;
    bool OwnMark(int acct, int monthNo, TMonthMark &mark) const;
    bool WantsStatus() const;
    QString StatusCaption() const;

    // --- the hot cell ---
    int HotA() const { return FHotA; }
    int HotC() const { return FHotC; }
    // True when the hot cell changed; oldRow is the row that was hot (-1 none).
    bool SetHot(int acct, int column, int &oldRow);

    // --- layout ---
    bool ShowsNotice() const;
    QString NoticeText() const;
    QColor NoticeColor() const;
    int GridTop() const { return ShowsNotice() ? 82 : 58; }
    int HeaderTop() const { return GridTop() + 1; }
    int GridH() const { return FVis * yg::kRowH + 36; }
    QRect CardRect() const;
    QRect DetailRect() const;
    int FooterTop() const { return DetailRect().bottom() + 1 + 14; }
    int NeededHeight() const { return FooterTop() + 56; }
    int RowTop(int acct) const;
    bool RowVisible(int acct) const { return acct >= FTop && acct < FTop + FVis && acct < Accounts(); }
    QRect CellRect(int acct, int column) const;
    QRect BoxRect(int acct, int column) const;
    // The strip repainted when a row's hover changes.
    QRect RowStrip(int acct) const;
    bool HitTest(int x, int y, int &acct, int &column) const;

    // --- scrolling ---
    bool Scrolls() const { return Accounts() > FVis; }
    QRect TrackRect() const;
    QRect ThumbRect() const;
    // True when the position changed.
    bool ScrollTo(int top);
    bool EnsureRowVisible(int acct);
    TYGTrackPress TrackPress(int x, int y);
    bool Dragging() const { return FDrag; }
    bool DragTo(int y);
    void EndDrag() { FDrag = false; }
    bool Wheel(int notches);

    // --- keys ---
    // An arrow key: true when taken; select is set when a cell is to be selected (then acct, column).
    bool KeyMove(int key, bool &select, int &acct, int &column) const;

    // --- legend ---
    QList<int> LegendKinds() const;
    bool HasKind(int kind) const;

    // --- the cards' lists ---
    QList<int> CellStatements(int acct, int column) const;
    QList<int> CellByTime(int acct, int column) const;
    QList<int> RemovedOf(int acct, int column, int instead) const;

private:
    void RebuildAll();
    void RebuildCells();
    void ResetCells();
    void StatementPass();
    void MarkPass();
    void ClampTop();

    TYGSnapshot FSnap;
    int FYear = 0;
    int FStart = 0;
    int FCur = 0;
    int FMinYear = 0;
    QList<std::array<TYGCell, 12>> FCells;
    TYGFacts FFacts;                   // the snapshot's, or gathered when it came without them
    QList<int> FMissing;
    QList<std::array<int, 12>> FMarkIdx, FClosedIdx;
    std::vector<int> FLastStmt;        // per account, the latest month with a statement before January
    int FTop = 0;
    int FVis = 1;
    int FSelA = -1;
    int FSelC = -1;
    int FHotA = -1;
    int FHotC = -2;
    bool FDrag = false;
    int FDragY = 0;
    int FDragTop = 0;
};

// The statement's time key for ordering by time: Uploaded, else Received, else Sent, else DateTo.
TYGTime YearStatementTime(const TYGStatement &statement);
