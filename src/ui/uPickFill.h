#pragma once

#include <QList>
#include <QString>

#include "platform/uNaturalOrder.h"   // AsciiUpper

#include <functional>
#include <vector>

// What the pick box's pop-up list shows for a search text: which entries, in which order, which row
// is selected, the footer, and the HTML of each row. Plain functions over the entries and a text
// measurer, so they are tested without a window; the widget (uPickBox) only shows them.

// One entry of a pick list.
struct TPickEntry
{
    QString Name;    // shown, matched and returned; entries with a blank name are never kept
    QString Info;    // grey text in the second column; also searched
    QString Mark;    // bold blue badge; marked entries are listed first on a tinted row
    bool IsNew = false;  // the entry is itself a new name: never preselected while searching
    bool Off = false;    // does not suit the current line: listed last, greyed
    int Rank = 0;        // sort key within a group (ascending) before the name order
};

// Row values of the shown rows other than entry indexes.
namespace PickRow {
constexpr int New = -1;      // "+ Add "%s" as a new name"
constexpr int None = -2;     // the none row
constexpr int Current = -3;  // the current new value
} // namespace PickRow

// Width in pixels of a text in the list's normal or bold font.
using TPickMeasure = std::function<int(const QString &text, bool bold)>;

// The entries with what every keystroke needs ready: upper-cased search keys and the width of the
// second column, measured once when the entries are set.
class TPickCatalog
{
public:
    // Replaces the entries; those whose trimmed name is empty are skipped.
    void SetItems(const QList<TPickEntry> &items, const TPickMeasure &measure);
    const QList<TPickEntry> &Items() const { return FItems; }
    int Count() const { return int(FItems.size()); }
    // The first entry whose name equals the trimmed name ignoring (ASCII) case; -1 when none.
    int IndexOfName(const QString &name) const;
    QString EntryName(int index) const;
    // The widest second-column content over all entries (0 when no entry has one).
    int InfoWidth() const { return FInfoWidth; }

    const QString &SearchKey(int index) const { return FKeys[size_t(index)]; }

private:
    QList<TPickEntry> FItems;
    std::vector<QString> FKeys;   // Name + " " + Info, upper-cased (a to z)
    int FInfoWidth = 0;
};

// What Fill reads besides the entries.
struct TPickFillInput
{
    QString Query;
    QString Value;
    bool ValueIsNew = false;
    QString NoneText;
    bool AllowNew = false;
};

struct TPickFill
{
    QString Query;        // trimmed
    QList<int> Shown;     // entry index or a PickRow value, per row
    bool ExactHit = false;
    int EntryRows = 0;
    int Selected = 0;
};

// The upper-cased words of a query (split at spaces, empty words dropped).
QStringList QueryWords(const QString &query);
// A typed new name tidied: trimmed; without any capital A to Z, every word capitalised except the
// small words ("and", "of", "the", ...) after the first, joined with single spaces.
QString TidyNewName(const QString &text);

// The rows for a search text: groups (marked, prefix, other, off), order, new-name row, selection.
TPickFill FillPickRows(const TPickCatalog &catalog, const TPickFillInput &input);

// The footer under the list.
QString PickFooter(const TPickFill &fill, int allEntries, bool allowNew);
// The first row to show so the selected row is visible.
int PickTopRow(int selected, int visibleRows);
// The second column's width (0: none) for a grid of that client width.
int PickInfoColumnWidth(const TPickCatalog &catalog, bool valueIsNew, int newTagBoldWidth, int gridClientWidth);
// The pop-up's height while it is open below the box.
int PickPopupHeightBelow(int shownRows);

// The query words marked in bold (first occurrence of each) and, with a width above 0, the text cut
// with "…" to fit (marked runs measured bold). Everything from the text is escaped. *cut tells
// whether the text was cut.
QString HighlightMatches(const QString &text, const QString &query, int maxWidth, const TPickMeasure &measure,
                         bool *cut = nullptr);
// The new-name row's label for a name: the format filled with it, the name shortened inside the
// format when the label does not fit, else the plain label cut at its end. Not escaped.
QString FitNewNameLabel(const QString &format, const QString &name, int maxWidth, const TPickMeasure &measure,
                        bool *cut = nullptr);

struct TPickRowText
{
    QString Html;
    QString Full;   // the row's full text when it was cut, else empty
};
struct TPickRowContext
{
    QString Query;
    QString Value;
    QString NoneText;
    QString NewFormat;
    QString NewTag;
};
// Column 0 of a row at the width the text may take.
TPickRowText PickRowText(const TPickCatalog &catalog, const TPickRowContext &context, int shownValue, int width,
                         const TPickMeasure &measure);
// Column 1 of a row (right-aligned by the painter).
QString PickInfoHtml(const TPickCatalog &catalog, const TPickRowContext &context, int shownValue);
// Row 0 of an empty list.
QString PickNothingHtml(const QString &query);

// Stepping the value of a box without search: the next entry index for a step of +1 or -1 from the
// value's entry (-1 when the value is none of them), clamped; -1 when there are no entries.
int PickStepIndex(int valueIndex, int step, int count);
