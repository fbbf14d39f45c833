#pragma once

// What the advanced rules box of each keyword page lists, without a widget: the client's advanced
// rules of the page's side in check order, narrowed by the page's search, each row with its place
// among all the side's rules, its name cell and its line of plain language; and the rules window's
// way to grow a keyword rule into an advanced rule. The box's widgets show these rows. GUI thread
// (the advanced-rules table and the chart's types).

#include "rules/uRuleTypes.h"
#include "rules/uRuleWording.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>

class TMemTable;

// One row of a page's list.
struct TAdvListRow
{
    TRuleId ID = 0;
    int Place = 0;        // 1, 2, ... among all the side's rules (a row hidden by the search keeps its number)
    QString NumberCell;   // "  " + place
    QString NameCell;     // rich text: the escaped name and the USED FIRST tag
    QString NameMeasured; // the name as measured for the column
    QString ListText;
};

class TRulesAdvancedList
{
public:
    // Fills the page from the side's rules in check order.
    void FillPage(int page, const QList<TAdvRule> &sideRules, const TAcctTypeCaptions &types = {});
    // Reloads every page for the client from the service's advanced rules (none when the service
    // does not offer them).
    void Reload(TRuleId clientId);
    // Reloads when the pages hold another client's rules (or none yet).
    void EnsureClient(TRuleId clientId);
    // The page's search text changed; the page is filled again when its key differs. True when it was.
    bool SetSearch(int page, const QString &text);

    // The rows the page shows; 0 for a page outside 0 to 2.
    int ShownCount(int page) const;
    int TotalCount(int page) const;
    const QList<TAdvListRow> &Rows(int page) const;
    bool Searching(int page) const;
    QString HeaderText(int page) const;
    // "Move up" and "Move down" are offered only without a search.
    bool MoveLinksShown(int page) const { return !Searching(page); }
    // The client the pages were loaded for; -1 before the first load.
    TRuleId Client() const { return FClientID; }
    // The last load found the firm's advanced-rules table (the service offers it and it opened).
    bool TableFound() const { return FTableFound; }

private:
    struct TPage
    {
        QString SearchKey;
        QList<TAdvRule> Rules;   // the side's rules in check order
        QList<TAdvListRow> Rows;
    };
    void Refill(int page);

    std::array<TPage, 3> FPages;
    TAcctTypeCaptions FTypes;
    TRuleId FClientID = -1;   // the client the pages were loaded for; -1 before the first load
    bool FTableFound = false;
};

// The one list of the rules window.
TRulesAdvancedList &RulesAdvancedList();

// A change note of the list for the rules window: its title, its line (rule titles between two
// code-1 marks), whether a rule was removed, and the activity log's message and facts.
struct TAdvChangeNote
{
    QString Title, Line;
    bool Removed = false;
    QString Message, Facts;
};
// Where the notes go: the rules window's note queue, set while the window exists (TfRules). Unset,
// the message and facts go to the rule activity log ("INFO").
std::function<void(const TAdvChangeNote &)> &AdvChangeNoteHook();

// "+ New advanced rule": the editor on a new rule of the page's side; true when it was saved.
bool NewAdvRuleFor(int page);
// "Edit" (or a double-click) on the page's row: the editor on that rule; true when it was saved.
bool EditAdvRuleAt(int page, int row);
// "Move up" (up) or "Move down" of the page's row: the two rules exchange priorities in one
// MANUAL session; after the reload answers the row to select, or -1 when nothing moved (first row
// up, last row down, a search in force, a rule that cannot be read, the request given up).
int MoveAdvRule(int page, int row, bool up);
// "Delete" of the page's row, after the destructive card; true when the service removed it.
bool DeleteAdvRule(int page, int row);

// "+ Add a condition": turns the keyword rule at the table's current row into an advanced rule
// through the editor (its spellings become alternatives of the keyword); true when it was saved.
bool GrowKeywordRule(int page, TMemTable &table);

// The "Copy from a client" buttons open the copy wizard with the current client (ID, name); true
// when rules were copied. Unset: the buttons are hidden.
std::function<bool(qint64 clientId, const QString &clientName)> &CopyRulesFromClientHook();
