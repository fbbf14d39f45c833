#pragma once

// The review grid's columns: the running balance column (a column of the lines model after the
// lines' own fields, shown before the account column), the fixed widths, the stretching
// Description column and the account column's toggle. GUI thread.

#include <QString>

#include <vector>

class TfReviewTransactions;

// One column of the grid as the layout sees it.
struct TGridColumnInfo
{
    QString Field;          // the field's name; empty for the balance column
    bool Balance = false;   // the running balance column
    bool Hidden = false;
};

// Where the columns go: the display position of every column (by model column), the balance
// column moved to just before the account column (left where it is without an account column),
// and the model column that stretches (-1: none, nothing is laid out).
struct TGridColumnPlan
{
    std::vector<int> Widths;   // by model column; 0 keeps the width it has
    int Stretch = -1;          // the Description column (the balance column never counts)
    int BalanceBefore = -1;    // the model column the balance column is shown before; -1: stays
};
TGridColumnPlan PlanGridColumns(const std::vector<TGridColumnInfo> &columns);

// Lays the grid's columns out by the plan (failures are logged and ignored): the balance column
// before the account column, fixed widths set only when they differ, Description stretching.
void LayoutGridColumns(TfReviewTransactions &window);

// The account column: shown (the menu's "Show account column" tick) and the toggle.
bool AccountColumnShown(const TfReviewTransactions &window);
void ToggleAccountColumn(TfReviewTransactions &window);
