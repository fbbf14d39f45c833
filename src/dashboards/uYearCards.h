#pragma once

// The Year view's two explanations of a month, built from the grid (uYearGrid): the hover card's
// tagged text (HintText) and the detail card below the grid (BuildDetail). Pure text; GUI thread
// (they read the view's grid), nothing here changes data.
//
// Hover-card text: lines separated by "\n"; the first character of a line is its tag (T title,
// C chip "kind\tcaption", H heading, R row "caption\tvalue\t1|0 muted", P paragraph, N note); data
// inside a content has its tabs, line feeds and carriage returns turned into blanks.

#include <QColor>
#include <QList>
#include <QString>

#include "ui/uPalette.h"

class TYGGrid;

struct TYGFact
{
    QString Cap;
    QString Val;
};

struct TYGRow
{
    QString Cap;
    QString Val;
    bool Muted = false;
};

struct TYGCol
{
    QString Cap;
    QList<TYGRow> Rows;
};

struct TYGDetail
{
    int ChipKind = -1;          // a cell kind; -1 no chip; -2 the account chip
    QString ChipText;
    QString Title;
    QString Para;
    QList<TYGFact> Facts;
    QList<TYGCol> Cols;
    QString Foot;
    QColor Accent = CardColors::Brand;
    bool WantSend = false;
};

// The hover-card text of a cell (column -1: the account's name cell); empty when the row does not
// exist.
QString HintText(const TYGGrid &grid, int acct, int column);
// The detail card of the grid's current selection.
TYGDetail BuildDetail(const TYGGrid &grid);
// Tabs, line feeds and carriage returns as blanks.
QString HintClean(const QString &text);
