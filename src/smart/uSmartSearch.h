#pragma once

// The board's search and sort: the search texts of the items (built once per read), the terms, the
// test of an item against them, and the stable sort of the shown list by a column. GUI-free.

#include <QList>
#include <QString>
#include <QStringList>

class TSmartItems;
struct TSmartItem;

// The search box's text as terms: trimmed, upper case, cut at blanks and tabs.
QStringList SearchTerms(const QString &text);
// The upper-cased search text of an item (pieces ended by the character 1; the lines' descriptions,
// dates and amounts; the samples). ReadExistingRules must have run for the rule's word and party.
QString BuildItemHay(const TSmartItems &items, const TSmartItem &item);

// What the column shows for the sort (column 1-7; compare mode as the grid is in).
QString SortText(const TSmartItems &items, const TSmartItem &item, int column, bool compare);
int SortNumber(const TSmartItems &items, const TSmartItem &item, int column, bool compare);
bool IsNumericSortColumn(int column);

class TSmartSearch
{
public:
    QStringList Terms;
    int SortCol = 0;   // 0 unsorted, else the grid column 1-7
    bool SortDesc = false;

    // Builds the search texts when the items were read again since (reads their existing rules).
    void EnsureHay(TSmartItems &items);
    void DropHay() { FHay.clear(); }
    bool HasHay(const TSmartItems &items) const;
    // True without terms; else every term is in the item's search text or its final values.
    bool ItemMatchesSearch(const TSmartItems &items, int index) const;

    // A click on a header cell: first direction (numbers descending, texts ascending), reversed,
    // then off.
    void ClickSortColumn(int column);
    // Orders the shown list; equal items keep their order.
    void SortView(const TSmartItems &items, QList<int> &view, bool compare) const;
    // The header's caption with the direction mark of the sorted column.
    QString HeaderCaption(const QString &caption, int column) const;

private:
    QStringList FHay;
    int FGeneration = -1;
};
