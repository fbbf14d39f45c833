#pragma once

// What each cell of the suggestion board's list shows: the texts of the columns, the account and
// suggested cells as mini-HTML (every text from the service, QuickBooks or the user escaped; only
// the program's own markup stays), the colours, and the big hint of a row. GUI-free: text widths
// come from a measure the caller passes.

#include <QColor>
#include <QString>

#include <functional>

#include "ui/uPalette.h"

class TSmartItems;
struct TSmartItem;

// The grid's columns.
inline constexpr int kSmartColumns = 8;
QString SmartColumnHeader(int column, bool compare);
// The fixed widths (column 4 takes the rest, at least 120).
int SmartColumnWidth(int column, bool compare);

// & < > as &amp; &lt; &gt;.
QString SmartHtmlEscape(const QString &text);

QString SuggestionText(const TSmartItems &items, const TSmartItem &item);
QString FinalAccountText(const TSmartItems &items, const TSmartItem &item);
QString AccountCellHtml(const TSmartItems &items, const TSmartItem &item);
// width(text) measures plain text in the grid's font; colWidth is column 5's width.
QString SuggestedCellHtml(const TSmartItems &items, const TSmartItem &item, int colWidth,
                          const std::function<int(const QString &)> &width);
// Column 4 in compare mode: the rule's account with its type, or alone when that is too wide.
QString CurrentRuleCellText(const TSmartItems &items, const TSmartItem &item, int colWidth,
                            const std::function<int(const QString &)> &width);
// The plain text of columns 1, 2, 3, 6 and 7 (and 5 in normal mode).
QString SmartCellText(const TSmartItems &items, const TSmartItem &item, int column, bool compare);

struct TSmartCellColors
{
    QColor Back;
    QColor Text;
    bool Bold = false;
};
// gridRow counts from 1 below the header (odd rows white).
TSmartCellColors SmartCellColors(const TSmartItems &items, const TSmartItem &item, int column, int gridRow, bool compare);

// The big hint of a row's cell.
QString SmartCellHint(const TSmartItems &items, const TSmartItem &item, int column);

namespace SmartBoardColors {
inline const QColor Header = CardColors::TableHeader;
inline const QColor Ticked = CardColors::TickedRow;
inline const QColor Alt = CardColors::GridStripe;
inline const QColor Text = CardColors::Text;
inline const QColor Amber = CardColors::Caution;
inline const QColor Blue = CardColors::HeaderTop;
inline const QColor Grey = CardColors::Secondary;
inline const QColor Green = CardColors::Success;
inline const QColor Shared{0x1E, 0x64, 0xB4};
inline const QColor OtherSource{0x8C, 0x42, 0xA0};
inline const QColor Frame = CardColors::Brand;
inline const QColor Border = CardColors::PanelBorder;
} // namespace SmartBoardColors
