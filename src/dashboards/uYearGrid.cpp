/*
 * Turns one snapshot of accounts, statements and month statuses into a grid of twelve month cells
 * per account, and keeps the selection, hover, scroll position and pixel geometry of that grid.
 * SetSnapshot stores the data and leads through RebuildAll to RebuildCells, which resets the
 * cells, walks the statements and then the statuses; SetYear repeats just the RebuildCells part.
 * Columns are month numbers counted from FStart, the shown year's January, so FStart has to change
 * together with FYear. Nothing is painted here: callers read kinds, texts, colours and rectangles,
 * and the bool results tell them whether something changed.
 */
#include "uYearGrid.h"
#include "ui/uPalette.h"

#include <algorithm>

namespace {

QColor Rgb(unsigned rgb)
{
    // QColor built from a QRgb ignores the alpha byte, so a plain 0xRRGGBB value comes out opaque.
    return QColor(QRgb(rgb));
}

// 4 (needs a look) 4, 2 (being read) 3, 3 (in the queue) 2, 1 (sent) 1, any other 0.
inline int StateRank(int state)
{
    constexpr int kRanks[] = {0, 1, 3, 2, 4};
    // The unsigned cast turns a negative state into a huge number, so one comparison guards both
    // ends of the table.
    return unsigned(state) <= 4u ? kRanks[state] : 0;
}

}   // namespace

// --- kinds -------------------------------------------------------------------------------------

int YearKindStatus(int kind)
{
    // Maps a kind back to the month status behind it. A month inside a closed range shares status
    // 2 with the closing month itself; 0 means that the kind does not come from a status.
    switch (kind) {
    case ykNoActivity: return 1;
    case ykClosed:
    case ykClosedBefore: return 2;
    case ykWaiting: return 3;
    case ykDoneOutside: return 4;
    default: return 0;
    }
}

TYGKindLook YearKindLook(int kind)
{
    // Kinds that come from a status take the shared month status colours, so the switch below
    // needs no case for them.
    if (const int status = YearKindStatus(kind)) {
        const TStatusColours colours = MonthStatusColours(status);
        return {colours.Fill, colours.Ink, colours.Border, false};
    }
    switch (kind) {
    // The one look with the last flag set; the kinds below it also leave the border colour
    // invalid.
    case ykMissing: return {Rgb(0xFAFAFA), CardColors::FaintText, Rgb(0xB2B2B2), true};
    case ykSent: return {Rgb(0xDCF2E2), CardColors::SentGreen, {}, false};
    case ykReading:
    case ykToSend: return {Rgb(0xDFEAFC), CardColors::ToSendBlue, {}, false};
    case ykCheck: return {CardColors::EditedFill, CardColors::CheckAmber, {}, false};
    default: return {CardColors::LightGridLine, CardColors::NoteText, {}, false};
    }
}

QString YearKindCaption(int kind)
{
    switch (kind) {
    case ykMissing: return QStringLiteral("Missing");
    case ykSent: return QStringLiteral("Sent");
    case ykReading: return QStringLiteral("Reading");
    case ykToSend: return QStringLiteral("To send");
    case ykCheck: return QStringLiteral("Check");
    default: break;
    }
    // Reached by kinds without a word of their own. Those that are no status either, such as
    // ykNotYet, get an empty string.
    if (const int status = YearKindStatus(kind))
        return MonthStatusChip(status);
    return {};
}

QString YearKindBoxText(int kind)
{
    if (kind == ykNotYet)
        return QStringLiteral("Not yet");
    // These boxes stay blank although YearKindCaption has a text for ykClosedBefore, the same chip
    // as for the closing month.
    if (kind == ykClosedBefore || kind == ykNotCounted)
        return {};
    return YearKindCaption(kind);
}

QString YearLegendCaption(int kind)
{
    switch (kind) {
    case ykNotCounted: return QStringLiteral("Not counted");
    case ykMissing: return QStringLiteral("Missing");
    case ykSent: return QStringLiteral("Sent");
    // Both kinds share one legend entry, which is why LegendKinds lists ykReading and leaves
    // ykToSend out.
    case ykReading:
    case ykToSend: return QStringLiteral("In progress");
    case ykCheck: return QStringLiteral("Needs attention");
    case ykNoActivity: return QStringLiteral("No activity");
    default: break;
    }
    if (const int status = YearKindStatus(kind))
        return MonthStatusCaption(status);
    return {};
}

int YearStateRank(int state)
{
    return StateRank(state);
}

QString YearBadgeText(int count)
{
    // A single statement needs no badge. 2 to 9 show the number itself, 10 and more show 9+.
    if (count < 2)
        return {};
    return count >= 10 ? QStringLiteral("9+") : QString::number(count);
}

TYGTime YearStatementTime(const TYGStatement &statement)
{
    // The first valid time wins, in the order uploaded, received, sent. The statement's end date
    // is the last resort and counts as midnight UTC; with no date either, the result is an invalid
    // time.
    if (statement.Uploaded.isValid())
        return statement.Uploaded;
    if (statement.Received.isValid())
        return statement.Received;
    if (statement.Sent.isValid())
        return statement.Sent;
    if (statement.DateTo.isValid())
        return QDateTime(statement.DateTo, QTime(0, 0), Qt::UTC);
    return {};
}

// --- the snapshot ------------------------------------------------------------------------------

TYGGrid::TYGGrid() = default;

int TYGGrid::MaxYear() const
{
    return FSnap.Today.year();
}

void TYGGrid::SetSnapshot(const TYGSnapshot &snapshot, bool keepPlace)
{
    // The selection is remembered by name and card flag, because an account's index may mean
    // another account in the new snapshot. This must happen before FSnap is overwritten.
    QString keptName;
    bool keptCC = false;
    const bool remember = keepPlace && FSelA >= 0 && FSelA < Accounts();
    if (remember) {
        keptName = FSnap.Accounts.at(FSelA).Name;
        keptCC = FSnap.Accounts.at(FSelA).IsCC;
    }

    FSnap = snapshot;
    // A missing date would break every year and month computed below, so the local date stands in.
    if (!FSnap.Today.isValid() || FSnap.Today.toJulianDay() <= 0)
        FSnap.Today = QDate::currentDate();
    FCur = MonthOfDate(FSnap.Today);

    FMinYear = FSnap.Today.year();
    if (FSnap.YearFirst > 0)
        FMinYear = std::min(FMinYear, FSnap.YearFirst);
    // FYear is 0 until a first snapshot has set it, so even a call that keeps the place starts at
    // the current year then.
    if (!keepPlace || FYear == 0)
        FYear = FSnap.Today.year();
    // In effect just the upper limit applies here, since the lower bound gives way to FYear. The
    // earliest statement is not known yet; RebuildAll applies the real lower limit.
    FYear = std::clamp(FYear, std::min(FMinYear, FYear), MaxYear());
    FStart = MonthNumber(FYear, 1);

    if (remember) {
        int found = -1;
        for (int a = 0; a < FSnap.Accounts.size(); ++a) {
            const TYGAccount &account = FSnap.Accounts.at(a);
            // The name is compared without case, but the card flag must match too, so a bank
            // account and a card of the same name stay apart. If several accounts match, the last
            // one is selected.
            if (account.IsCC == keptCC && account.Name.compare(keptName, Qt::CaseInsensitive) == 0)
                found = a;
        }
        FSelA = found;
        // The account is gone, so its column must not stay behind as a selection without a row.
        if (found < 0)
            FSelC = -1;
    } else if (!keepPlace) {
        FSelA = -1;
        FSelC = -1;
        FTop = 0;
    }
    // Catches an index that was already out of range for the old snapshot and so was not
    // remembered.
    if (FSelA >= Accounts())
        FSelA = -1;

    FHotA = -1;
    // -2 means no column, because -1 is the account name column.
    FHotC = -2;
    RebuildAll();
    // The new snapshot may have fewer accounts, which can leave the old scroll position past the
    // end.
    ClampTop();
}

bool TYGGrid::SetYear(int year)
{
    year = std::clamp(year, FMinYear, MaxYear());
    if (year == FYear)
        return false;
    // FFacts does not depend on the year and stays as it is; FStart must be set before the cells
    // are rebuilt, as both passes count columns from it.
    FYear = year;
    FStart = MonthNumber(FYear, 1);
    RebuildCells();
    return true;
}

void TYGGrid::SetVisRows(int rows)
{
    // At least one row, since paging moves by FVis and would stand still at zero.
    FVis = std::max(1, rows);
    ClampTop();
}

int TYGGrid::YearCount(int year) const
{
    if (!FSnap.YearStmts.isEmpty() && FSnap.YearFirst > 0) {
        // YearStmts holds one count per year from YearFirst on: with YearFirst 2021, the year 2023
        // is index 2. Years outside the list count as 0. Without the list the statements
        // themselves are counted.
        const int index = year - FSnap.YearFirst;
        return index >= 0 && index < FSnap.YearStmts.size() ? FSnap.YearStmts.at(index) : 0;
    }
    return int(std::count_if(FSnap.Statements.cbegin(), FSnap.Statements.cend(), [year](const TYGStatement &s) {
        return s.MonthNo >= 0 && MonthYear(s.MonthNo) == year;
    }));
}

bool TYGGrid::AnyYearHasStatements() const
{
    return std::any_of(FSnap.YearStmts.cbegin(), FSnap.YearStmts.cend(), [](int n) { return n >= 1; });
}

// --- the cells ---------------------------------------------------------------------------------

// Everything from a new snapshot: the facts that do not depend on the year (the snapshot's own,
// gathered with it by the build), the year clamped to the earliest statement, then the shown year's
// cells.
void TYGGrid::RebuildAll()
{
    // Must come before RebuildCells, because MarkPass and EmptyKind read these facts.
    FFacts = YearFactsOf(FSnap);
    if (FFacts.Earliest >= 0)
        FMinYear = std::min(FMinYear, MonthYear(FFacts.Earliest));
    // A kept year can lie before the new snapshot's first year: 2019 moves to 2022 when nothing is
    // older than 2022.
    if (const int year = std::clamp(FYear, FMinYear, MaxYear()); year != FYear) {
        FYear = year;
        FStart = MonthNumber(FYear, 1);
    }
    RebuildCells();
}

// The cells of the shown year over the same snapshot.
void TYGGrid::RebuildCells()
{
    // The order matters: the reset sizes the arrays for the current accounts, and MarkPass needs
    // the counts, the representatives and FLastStmt from StatementPass.
    ResetCells();
    StatementPass();
    MarkPass();
}

void TYGGrid::ResetCells()
{
    const int n = Accounts();
    FCells.fill(std::array<TYGCell, 12>{}, n);
    FMissing.fill(0, n);
    std::array<int, 12> none;
    // -1 stands for no mark, as 0 is a valid index into the marks.
    none.fill(-1);
    FMarkIdx.fill(none, n);
    FClosedIdx.fill(none, n);
    FLastStmt.assign(size_t(n), -1);
}

// One walk over the statements: the count and the representative statement of every cell of the
// shown year and the latest month with a statement before January.
void TYGGrid::StatementPass()
{
    const int n = Accounts();
    const QList<TYGStatement> &statements = FSnap.Statements;
    std::array<TYGCell, 12> *cells = FCells.data();
    for (int i = 0; i < statements.size(); ++i) {
        const TYGStatement &s = statements.at(i);
        // Statements without a known account or month have no cell, and their index would fall
        // outside the arrays.
        if (s.Acct < 0 || s.Acct >= n || s.MonthNo < 0)
            continue;
        // Written without a branch on the side of January: statements fall on both at random.
        const int column = s.MonthNo - FStart;
        int &last = FLastStmt[size_t(s.Acct)];
        // For a month from January on the candidate is -1, which cannot raise the maximum, so
        // FLastStmt keeps the latest earlier month or -1.
        last = std::max(last, column < 0 ? s.MonthNo : -1);
        // December of the year before gives column -1, a huge unsigned value, so this one test
        // drops both earlier and later years.
        if (unsigned(column) > 11u)
            continue;
        TYGCell &cell = cells[s.Acct][size_t(column)];
        ++cell.Count;
        // The statement with the highest rank represents the cell, and on equal rank the first one
        // stays. States 1, 3, 2 have ranks 1, 2, 3, so the third statement ends up in First.
        if (cell.First < 0 || StateRank(s.State) > StateRank(statements.at(cell.First).State))
            cell.First = i;
    }
}

// The month statuses of the shown year, the closed ranges and every cell's kind.
void TYGGrid::MarkPass()
{
    const int n = Accounts();
    const QList<TYGMark> &marks = FSnap.Marks;
    std::array<TYGCell, 12> *cells = FCells.data();

    // Closed ranges. A "closed" status covers the months after its own up to the next month in
    // which the account has a statement or a status, so a month is covered when the latest such
    // event before it is a closing mark. Before January: the latest event of earlier years.
    std::vector<int> lastMark(size_t(n), -1);
    // Kept holds indices into the snapshot's marks. Acct is used as an index without a test, so
    // each kept mark must belong to an existing account. Marks after December match neither branch
    // and play no part.
    for (const int index : std::as_const(FFacts.Kept)) {
        const TYGMark &mark = marks.at(index);
        const int column = mark.M.MonthNo - FStart;
        if (column >= 0 && column <= 11)
            FMarkIdx[mark.Acct][size_t(column)] = index;
        else if (column < 0)
            if (int &last = lastMark[size_t(mark.Acct)]; last < 0 || mark.M.MonthNo > marks.at(last).M.MonthNo)
                last = index;
    }
    for (int a = 0; a < n; ++a) {
        int closing = -1;
        // A closing mark from an earlier year reaches into January unless a statement came in a
        // later month. With both in the same month the mark still closes, as it does inside the
        // year.
        if (const int before = lastMark[size_t(a)];
            before >= 0 && marks.at(before).M.Status == 2 && marks.at(before).M.MonthNo >= FLastStmt[size_t(a)])
            closing = before;
        for (int column = 0; column < 12; ++column) {
            const int own = FMarkIdx[a][size_t(column)];
            // An empty month takes over the running closing mark. Closed in March with a statement
            // in June: April and May point to March's mark, June ends the range, and July starts
            // without one.
            if (cells[a][size_t(column)].Count == 0 && own < 0) {
                FClosedIdx[a][size_t(column)] = closing;
                continue;
            }
            // A month with a statement or a status of its own restarts the range: it closes the
            // following months if its own status is 2, otherwise it ends the closing before it.
            closing = own >= 0 && marks.at(own).M.Status == 2 ? own : -1;
        }
    }

    for (int a = 0; a < n; ++a) {
        for (int column = 0; column < 12; ++column) {
            TYGCell &cell = cells[a][size_t(column)];
            // The order sets the precedence: statements, then the month's own status, then a
            // closed range, and EmptyKind for what is left.
            if (cell.Count >= 1) {
                const int state = FSnap.Statements.at(cell.First).State;
                // Relies on the kinds following the states in order from ykSent: state 1 is
                // ykSent, state 3 is ykSent + 2. Any other state is not counted.
                cell.Kind = state >= 1 && state <= 4 ? ykSent + state - 1 : ykNotCounted;
            } else if (const int own = FMarkIdx[a][size_t(column)]; own >= 0) {
                // Relies on the status kinds lying in status order, so status 1 gives ykNoActivity
                // and status 4 gives ykNoActivity + 3, which must match YearKindStatus.
                cell.Kind = ykNoActivity + marks.at(own).M.Status - 1;
            } else if (FClosedIdx[a][size_t(column)] >= 0) {
                cell.Kind = ykClosedBefore;
            } else {
                cell.Kind = EmptyKind(a, FStart + column);
            }
            if (cell.Kind == ykMissing)
                ++FMissing[a];
        }
    }
}

// Decides whether an empty month is really missing. Each test that cannot be answered with
// confidence ends in ykNotCounted, so a month is called missing only with evidence for it.
int TYGGrid::EmptyKind(int acct, int monthNo) const
{
    // The current month counts as not yet due, just like the months after it.
    if (monthNo >= FCur)
        return ykNotYet;
    if (FSnap.SentCheck != 1)
        return ykNotCounted;
    const int first = FFacts.First.at(acct);
    if (first < 0)
        return ykNotCounted;
    if (first < monthNo)
        return ykMissing;
    // Months of the first year that lie before the first month are missing too, provided that the
    // account has no statements of unknown month and the month is later than LastLegacy. With a
    // first month of March, January and February can be missing, but December of the year before
    // cannot.
    if (FFacts.UnkSent.at(acct) == 0 && MonthYear(monthNo) == MonthYear(first) && monthNo > FFacts.LastLegacy.at(acct))
        return ykMissing;
    return ykNotCounted;
}

bool TYGGrid::HasKind(int kind) const
{
    for (const auto &row : FCells)
        for (const TYGCell &cell : row)
            if (cell.Kind == kind)
                return true;
    return false;
}

QList<int> TYGGrid::LegendKinds() const
{
    // These four are listed even when no cell has them; the kinds added below appear only when the
    // shown year contains them.
    QList<int> kinds{ykSent, ykReading, ykCheck, ykMissing};
    for (int kind = ykNoActivity; kind <= ykDoneOutside; ++kind)
        if (HasKind(kind) || (kind == ykClosed && HasKind(ykClosedBefore)))
            kinds.append(kind);
    if (HasKind(ykNotCounted))
        kinds.append(ykNotCounted);
    return kinds;
}

// --- selection ---------------------------------------------------------------------------------

void TYGGrid::Select(int acct, int column)
{
    // An unknown account clears the row. Column -1 selects the account as a whole, through its
    // name.
    if (acct < -1 || acct >= Accounts())
        acct = -1;
    FSelA = acct;
    FSelC = std::clamp(column, -1, 11);
    if (acct >= 0)
        EnsureRowVisible(acct);
}

bool TYGGrid::SelectedMonth(int &acct, int &monthNo) const
{
    // On false the caller's variables keep their values. A selected name column is not a month and
    // fails here.
    if (FSelA < 0 || FSelA >= Accounts() || FSelC < 0 || FSelC > 11)
        return false;
    acct = FSelA;
    monthNo = FStart + FSelC;
    return true;
}

QString TYGGrid::SelectedText() const
{
    if (FSelA < 0 || FSelA >= Accounts())
        return {};
    QString text = FSnap.Accounts.at(FSelA).Name;
    if (FSelC >= 0)
        text += QLatin1Char(' ') + MonthShortText(FStart + FSelC);
    return text;
}

QList<int> TYGGrid::MarkHistory(int acct, int monthNo) const
{
    QList<int> list;
    for (int i = 0; i < FSnap.Marks.size(); ++i)
        if (FSnap.Marks.at(i).Acct == acct && FSnap.Marks.at(i).M.MonthNo == monthNo)
            list.append(i);
    // Highest Id first, so OwnMark can take the first entry as the one in force.
    std::stable_sort(list.begin(), list.end(),
                     [this](int a, int b) { return FSnap.Marks.at(a).M.Id > FSnap.Marks.at(b).M.Id; });
    return list;
}

bool TYGGrid::OwnMark(int acct, int monthNo, TMonthMark &mark) const
{
    const QList<int> history = MarkHistory(acct, monthNo);
    // A newest entry with status 0 means that the month has no status now; it hides the older
    // entries instead of uncovering them.
    if (history.isEmpty() || FSnap.Marks.at(history.first()).M.Status == 0)
        return false;
    mark = FSnap.Marks.at(history.first()).M;
    return true;
}

bool TYGGrid::WantsStatus() const
{
    int acct = -1;
    int monthNo = -1;
    // SelectedMonth comes last in the test, so past this line acct and FSelC are valid indices for
    // FCells.
    if (!FSnap.MarksOk || FSnap.ClientId <= 0 || !SelectedMonth(acct, monthNo))
        return false;
    // A status can be set up to and including the current month, and only where no statement fills
    // the cell.
    return FCur >= monthNo && FCells.at(acct).at(FSelC).Count == 0;
}

QString TYGGrid::StatusCaption() const
{
    int acct = -1;
    int monthNo = -1;
    TMonthMark mark;
    if (SelectedMonth(acct, monthNo) && OwnMark(acct, monthNo, mark))
        return QStringLiteral("Change the status");
    return QStringLiteral("Set a status");
}

bool TYGGrid::SetHot(int acct, int column, int &oldRow)
{
    // The old row is handed back even when nothing changes, so a caller can repaint both the row
    // left and the row entered.
    oldRow = FHotA;
    if (acct == FHotA && column == FHotC)
        return false;
    FHotA = acct;
    FHotC = acct < 0 ? -2 : column;
    return true;
}

// --- layout ------------------------------------------------------------------------------------

bool TYGGrid::ShowsNotice() const
{
    return !NoticeText().isEmpty();
}

QString TYGGrid::NoticeText() const
{
    // The failed check goes first, because it affects every account. NoticeColor tests the same
    // value and has to stay in step with this order.
    if (FSnap.SentCheck == 2)
        return QStringLiteral("Tavrel could not check what was sent to QuickBooks just now, so no month is marked as "
                              "missing. Click Refresh to try again.");
    if (std::any_of(FFacts.UnkSent.cbegin(), FFacts.UnkSent.cend(), [](int n) { return n > 0; }))
        return QStringLiteral("Some statements were sent before Tavrel started keeping their months. They are not in "
                              "the boxes below. Each account shows how many next to its name.");
    return {};
}

QColor TYGGrid::NoticeColor() const
{
    return FSnap.SentCheck == 2 ? CardColors::Caution : CardColors::Secondary;
}

QRect TYGGrid::CardRect() const
{
    // A QRect made from two points includes both corners, hence the - 1: x from 24 to 1123 is 1100
    // wide.
    return QRect(QPoint(24, GridTop()), QPoint(1124 - 1, GridTop() + GridH() - 1));
}

QRect TYGGrid::DetailRect() const
{
    const int top = GridTop() + GridH() + 14;
    // The bottom is measured from the grid, not from top, so the 14 pixel gap comes out of the 200
    // and leaves a height of 186.
    return QRect(QPoint(24, top), QPoint(1124 - 1, GridTop() + GridH() + 200 - 1));
}

int TYGGrid::RowTop(int acct) const
{
    // Rows scrolled out of view get positions too, above the header or below the last visible row;
    // there is no clipping here. With FTop 3, account 5 lies two rows below the header.
    return HeaderTop() + yg::kHeadH + (acct - FTop) * yg::kRowH;
}

QRect TYGGrid::CellRect(int acct, int column) const
{
    if (column < 0)
        return QRect(yg::kNameX, RowTop(acct), yg::kNameW, yg::kRowH);
    return QRect(yg::kMonthX + yg::kMonthW * column, RowTop(acct), yg::kMonthW, yg::kRowH);
}

QRect TYGGrid::BoxRect(int acct, int column) const
{
    const QRect cell = CellRect(acct, column);
    return QRect(cell.left() + 5, cell.top() + 10, 56, 24);
}

QRect TYGGrid::RowStrip(int acct) const
{
    const int top = RowTop(acct);
    // Starts one pixel above the row and is 46 high. It ends at x 1113, so it does not touch the
    // scroll track at 1115.
    return QRect(QPoint(24, top - 1), QPoint(1114 - 1, top + 45 - 1));
}

bool TYGGrid::HitTest(int x, int y, int &acct, int &column) const
{
    const int ht = HeaderTop();
    // The bounds are tested before the division, which rounds toward zero and would turn a point
    // just above the first row into row 0.
    if (y < ht + yg::kHeadH || y >= ht + FVis * yg::kRowH + yg::kHeadH || x < yg::kNameX || x >= yg::kGridRight)
        return false;
    const int row = (y - ht - yg::kHeadH) / yg::kRowH + FTop;
    // With few accounts the space below the last one is still inside the visible area but hits
    // nothing.
    if (row < 0 || row >= Accounts())
        return false;
    acct = row;
    column = x < yg::kMonthX ? -1 : (x - yg::kMonthX) / yg::kMonthW;
    return true;
}

// --- scrolling ---------------------------------------------------------------------------------

void TYGGrid::ClampTop()
{
    // The inner max keeps the upper bound at 0 when all accounts fit; std::clamp needs its bounds
    // in order. 20 accounts with 8 visible allow 0 to 12.
    FTop = std::clamp(FTop, 0, std::max(0, Accounts() - FVis));
}

bool TYGGrid::ScrollTo(int top)
{
    top = std::clamp(top, 0, std::max(0, Accounts() - FVis));
    if (top == FTop)
        return false;
    FTop = top;
    return true;
}

bool TYGGrid::EnsureRowVisible(int acct)
{
    if (acct < 0)
        return false;
    if (acct < FTop)
        return ScrollTo(acct);
    // Scrolls just far enough to make the account the last visible row: account 10 with 8 visible
    // rows gives top 3, showing 3 to 10.
    if (acct >= FTop + FVis)
        return ScrollTo(acct - FVis + 1);
    return false;
}

QRect TYGGrid::TrackRect() const
{
    const int ht = HeaderTop();
    return QRect(QPoint(1115, ht + 38), QPoint(1121 - 1, ht + FVis * yg::kRowH + 30 - 1));
}

QRect TYGGrid::ThumbRect() const
{
    const QRect track = TrackRect();
    // The thumb takes the visible share of the track but at least 24 pixels, so it can still be
    // grabbed. A track of 300 with 8 of 20 rows visible gives 120; at FTop 6 of 12 it lies 90
    // pixels down, half of the 180 left over. Both max(1, ...) calls prevent a division by zero.
    const int height = std::max(24, track.height() * FVis / std::max(1, Accounts()));
    const int top = track.top() + (track.height() - height) * FTop / std::max(1, Accounts() - FVis);
    return QRect(track.left(), top, track.width(), height);
}

TYGTrackPress TYGGrid::TrackPress(int x, int y)
{
    if (!Scrolls())
        return TYGTrackPress::None;
    // Track and thumb are widened by 3 pixels on each side for the mouse alone; the rectangles for
    // painting stay narrow.
    const QRect track = TrackRect().adjusted(-3, -3, 3, 3);
    if (!track.contains(x, y))
        return TYGTrackPress::None;
    const QRect thumb = ThumbRect().adjusted(-3, -3, 3, 3);
    if (thumb.contains(x, y)) {
        // Keeps the start of the drag, from which DragTo works out each new position.
        FDrag = true;
        FDragY = y;
        FDragTop = FTop;
        return TYGTrackPress::Drag;
    }
    // A press beside the thumb moves by one page, and ScrollTo stops at the ends. Paged is
    // returned even if the list could not move further.
    ScrollTo(y < ThumbRect().top() ? FTop - FVis : FTop + FVis);
    return TYGTrackPress::Paged;
}

bool TYGGrid::DragTo(int y)
{
    if (!FDrag)
        return false;
    const int room = TrackRect().height() - ThumbRect().height();
    if (room <= 0)
        return false;
    // Measured from the start of the drag rather than the last mouse position, so rounding errors
    // do not add up. 20 accounts, 8 visible and 180 pixels of room: 45 pixels down are 12 * 45 /
    // 180 = 3 rows.
    const double moved = double(Accounts() - FVis) * (y - FDragY) / room;
    return ScrollTo(FDragTop + int(std::lround(moved)));
}

bool TYGGrid::Wheel(int notches)
{
    if (!Scrolls())
        return false;
    return ScrollTo(FTop + notches);
}

// --- keys --------------------------------------------------------------------------------------

bool TYGGrid::KeyMove(int key, bool &select, int &acct, int &column) const
{
    enum { Left = 0x01000012, Up, Right, Down };   // Qt::Key_Left .. Qt::Key_Down
    if (key < Left || key > Down)
        return false;
    // With no accounts the arrow key still counts as handled, but select tells the caller to leave
    // the selection alone.
    select = Accounts() > 0;
    // Without a selection the first key enters at the top visible row: Right starts at the name
    // column, the other arrows at December.
    if (FSelA < 0) {
        acct = FTop;
        column = key == Right ? -1 : 11;
        return true;
    }
    acct = FSelA;
    column = FSelC;
    switch (key) {
    // Moves stop at the edges and do not wrap: -1 is the name column, 11 is December.
    case Left: column = std::max(-1, column - 1); break;
    case Right: column = std::min(11, column + 1); break;
    case Up: acct = std::max(0, acct - 1); break;
    default: acct = std::min(Accounts() - 1, acct + 1); break;
    }
    return true;
}

// --- the cards' lists --------------------------------------------------------------------------

QList<int> TYGGrid::CellStatements(int acct, int column) const
{
    QList<int> list;
    const int monthNo = FStart + column;
    for (int i = 0; i < FSnap.Statements.size(); ++i)
        if (FSnap.Statements.at(i).Acct == acct && FSnap.Statements.at(i).MonthNo == monthNo)
            list.append(i);
    // The highest rank comes first, then the earlier end date, then snapshot order. The first
    // entry can therefore differ from the cell's First, which ignores the end date.
    std::stable_sort(list.begin(), list.end(), [this](int a, int b) {
        const TYGStatement &x = FSnap.Statements.at(a);
        const TYGStatement &y = FSnap.Statements.at(b);
        const int rx = YearStateRank(x.State);
        const int ry = YearStateRank(y.State);
        if (rx != ry)
            return rx > ry;
        return x.DateTo < y.DateTo;
    });
    return list;
}

QList<int> TYGGrid::CellByTime(int acct, int column) const
{
    QList<int> list = CellStatements(acct, column);
    // Puts the indices back into snapshot order first, so statements with equal times do not keep
    // the rank order of CellStatements.
    std::sort(list.begin(), list.end());
    std::stable_sort(list.begin(), list.end(), [this](int a, int b) {
        return YearStatementTime(FSnap.Statements.at(a)) < YearStatementTime(FSnap.Statements.at(b));
    });
    return list;
}

QList<int> TYGGrid::RemovedOf(int acct, int column, int instead) const
{
    QList<int> list;
    const int monthNo = FStart + column;
    for (int i = FSnap.Removed.size() - 1; i >= 0; --i) {
        const TYGRemoved &r = FSnap.Removed.at(i);
        // A negative instead asks for removals in this cell that nothing replaced. Otherwise the
        // entries replaced by that one statement are wanted, and account and month do not matter.
        if (instead < 0 ? (r.Instead < 0 && r.Acct == acct && r.MonthNo == monthNo) : r.Instead == instead)
            list.append(i);
    }
    // Latest removal first; on equal times the later entry (already first) stays first.
    std::stable_sort(list.begin(), list.end(),
                     [this](int a, int b) { return FSnap.Removed.at(a).Removed > FSnap.Removed.at(b).Removed; });
    return list;
}
