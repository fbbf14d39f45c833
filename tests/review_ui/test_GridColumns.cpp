// The review grid's column plan (fixed widths, Description stretching, the balance column before the
// account column) and the no-account view's menu texts; the window's own columns and menus are
// tested with the grid's mouse (test_GridMouse.cpp).

#include "review_ui/uGridColumns.h"
#include "review_ui/uNoAcctView.h"

#include <gtest/gtest.h>

namespace {

// Two tables of cases pin down pure functions, with no window needed: PlanGridColumns turns a list
// of columns into widths and positions, and NAViewMenuFace turns the selected and shown row counts
// into menu texts and visibility.
TEST(GridColumns, Plan)
{
    const auto col = [](const char *field) { return TGridColumnInfo{QString::fromLatin1(field), false, false}; };
    const TGridColumnInfo balance{QString(), true, false};
    const struct
    {
        const char *Name;
        std::vector<TGridColumnInfo> Columns;
        // Stretch and BalanceBefore are indexes into Columns, with -1 for none. In the first case
        // Description is at 4 and Account at 3, so the balance column, listed last, is to stand
        // before 3. A width of 0 means no fixed width: the stretching column has it, and so does
        // Memo.
        int Stretch;
        int BalanceBefore;
        std::vector<int> Widths;
    } cases[] = {
        {"the review's columns", {col("Send"), col("Date"), col("Total"), col("Account"), col("Description"), balance},
         4, 3, {30, 90, 100, 160, 0, 104}},
        {"names in any case, another field keeps its width",
         {col("send"), col("DESCRIPTION"), col("Memo"), col("account"), balance}, 1, 3, {30, 0, 0, 160, 104}},
        {"no account column: the balance stays where it is", {col("Date"), col("Description"), balance}, 1, -1, {90, 0, 104}},
        {"no Description: nothing is laid out", {col("Send"), col("Date"), balance}, -1, -1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const TGridColumnPlan plan = PlanGridColumns(c.Columns);
        EXPECT_EQ(plan.Stretch, c.Stretch);
        EXPECT_EQ(plan.BalanceBefore, c.BalanceBefore);
        EXPECT_EQ(plan.Widths, c.Widths);
    }
}

TEST(NoAcctViewMenu, Face)
{
    // Nothing selected reads like one line selected; from two on the count is named. With a single
    // row shown the text for all lines is still made, but its entry is hidden.
    const struct
    {
        int Selected, Rows;
        bool Undo;
        const char *SetThis;
        const char *SetAll;
        bool SetAllShown;
    } cases[] = {
        {0, 1, false, "Set account for this line...", "Set account for all 1 lines shown...", false},
        {1, 3, true, "Set account for this line...", "Set account for all 3 lines shown...", true},
        {2, 3, false, "Set account for 2 lines...", "Set account for all 3 lines shown...", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.SetThis);
        const TNAViewMenuFace face = NAViewMenuFace(c.Selected, c.Rows, c.Undo);
        EXPECT_EQ(face.SetThis, QString::fromLatin1(c.SetThis));
        EXPECT_EQ(face.SetAll, QString::fromLatin1(c.SetAll));
        EXPECT_EQ(face.SetAllShown, c.SetAllShown);
        EXPECT_EQ(face.UndoShown, c.Undo);
    }
}

} // namespace
