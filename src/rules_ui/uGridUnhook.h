#pragma once

// Detaching the item views that show rule tables while rows are adopted into those tables, so no
// view follows the table row by row, and binding them again afterwards. A view counts when its
// model is a TDataSetModel showing one of the tables; the model is detached from its table (the
// view then shows no rows) and given the same table back; a table view keeps its column widths.
// GUI thread only.

#include <QList>
#include <QPointer>

#include <functional>

#include "ui/uDataSetModel.h"
#include "platform/uMemTable.h"

#include <QAbstractItemView>



struct TUnhookedGrid
{
    QPointer<QAbstractItemView> Grid;
    QPointer<TDataSetModel> Source;
    QPointer<TMemTable> Table;   // what Source showed
    QList<int> Widths;           // the view's column widths, given back with the table
};

// Every item view of every top-level window whose model shows one of the tables. A failure ends
// the scan and keeps what was detached so far.
void UnhookGrids(const QList<TMemTable *> &tables, QList<TUnhookedGrid> &grids);
// Gives each model its table back; a failure on one is logged and the next follows.
void RehookGrids(const QList<TUnhookedGrid> &grids);

// The hook the rule service client's adoption calls (rules/uRuleSessions.h): detaches the views of
// the tables and answers what binds them again.
std::function<void()> UnhookGridsUntilRehooked(const QList<TMemTable *> &tables);
