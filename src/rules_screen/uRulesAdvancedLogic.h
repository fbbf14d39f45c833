#pragma once

// The advanced rules boxes of the rules window without a widget: each rule's line of plain
// language, the search over rules, the header and name cells, and the layout of a page's box and
// keyword grid. Pure functions; any thread.

#include "rules/uRuleTypes.h"
#include "rules/uRuleWording.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// One condition as the list shows it: "without RENT", "amount over 1,200.00", "money out".
QString AdvCondText(const TRuleCond &cond);
// The rule in one line: its conditions, "  →  " and where it posts (with the if-test and the
// otherwise part when it has them).
QString AdvListText(const TAdvRule &rule, const TAcctTypeCaptions &types = {});

// The upper-cased text a search looks through: name, list text, keyword, condition words, the
// accounts and parties of both parts and their splits.
QString AdvSearchText(const TAdvRule &rule, const QString &listText);
// The search key: the text trimmed and upper-cased.
QString AdvSearchKey(const QString &text);
// Every blank-separated piece of the key occurs in the search text; an empty key matches all.
bool AdvSearchMatches(const QString &key, const QString &searchText);

// The name cell as rich text: the name escaped, and for a rule used first the green tag
// "USED FIRST", the only markup in it.
QString AdvNameCell(const TAdvRule &rule);
// The name as measured for the column width ("  USED FIRST" added for a rule used first).
QString AdvNameMeasured(const TAdvRule &rule);
// The name column: 4 when no name had any width, else widest + 24 held between 90 and 280.
int AdvNameColumnWidth(int widest);

// The box's header: "ADVANCED RULES (n)  ·  CHECKED BEFORE ..." or, with a search,
// "ADVANCED RULES (shown OF total)  ·  FOUND BY THE SEARCH".
QString AdvHeaderText(bool searching, int shown, int total);
// The number cell: two blanks and the rule's place among all the side's rules.
QString AdvNumberCell(int place);

// Laying out one page. The keyword grid was designed at DesignedTop with DesignedHeight.
struct TAdvLayoutInput
{
    int Shown = 0;            // rules the list shows (k)
    int DesignedTop = 0;
    int DesignedHeight = 0;
    // A data grid with whole rows: its row height (0: not cut to rows), line width, title row
    // height and frame (outer minus client height; negative counts as 4).
    int RowHeight = 0;
    int LineWidth = 1;
    int TitleRowHeight = 0;
    int Frame = 0;
};
struct TAdvLayout
{
    bool BoxVisible = false;
    int Rows = 0;             // list rows in view
    int BoxHeight = 0;
    int ListHeight = 0;
    int GridTop = 0;
    int GridHeight = 0;
};
inline constexpr int kAdvRowPitch = 29;
TAdvLayout LayoutAdvPage(const TAdvLayoutInput &in);

// The side of a page: 1 deposit, 2 debit, anything else journal; and how log facts write it.
TRuleSide AdvPageSide(int page);
QString AdvSideFact(TRuleSide side);
// The rule's title in notes: its trimmed name, else its trimmed keyword.
QString AdvRuleTitle(const TAdvRule &rule);

// --- changes --------------------------------------------------------------------------------------

// Moving a rule by one place: the two rules exchange priorities, and a tie is broken so that the
// moved rule lands on the side asked for (the list runs by ascending priority, then ID).
struct TAdvReorder
{
    int Moved = 0;       // the moved rule's new PRIORITY
    int Neighbour = 0;   // the neighbour's new PRIORITY
};
TAdvReorder ReorderPriorities(int moved, int neighbour, bool up);

// The rule-change requests of the rules window (one MANUAL session each).

QJsonObject AdvReorderRequest(const QString &session, qint64 clientId, qint64 movedId, int movedPriority,
                              qint64 neighbourId, int neighbourPriority);
QJsonObject AdvDeleteRequest(const QString &session, qint64 clientId, qint64 ruleId);

// The copy button beside a page's Refresh button: it starts 10 pixels right of it and its room
// ends 10 pixels before the parent's right edge or the next control at or beyond its left edge
// (nextLeft, negative for none). No button with less than 90 pixels; 220 wide at most; "Copy rules"
// when narrower than 190, else "Copy from a client".
struct TCopyButtonPlace
{
    bool Made = false;
    int Left = 0;
    int Width = 0;
    QString Caption;
};
TCopyButtonPlace PlaceCopyButton(int refreshRight, int parentWidth, int nextLeft);
