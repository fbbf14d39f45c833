/*
 * Searches and sorts the items of a board. EnsureHay builds one upper-cased text per item and
 * keeps it until the items' generation or count changes; ItemMatchesSearch then tests the terms
 * against it, so EnsureHay has to run first. Sorting is separate: ClickSortColumn sets the column
 * and direction, and SortView reorders a list of item indexes by them without touching the items.
 */
#include "uSmartSearch.h"

#include "uSmartCaptions.h"
#include "uSmartItems.h"

#include <QCollator>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Ends each piece of a search text so that no term matches across two of them: without it, "AB"
// followed by "CD" would be found by "BC".
const QChar kSep(1);

QString PlainAmount(Currency amount)
{
    // "1234.50" of the absolute value: the hay's amounts are found whatever the sign
    return amount.Abs().ToFixed(2);
}

QString SourceColumnText(const TSmartItems &items, const TSmartItem &item)
{
    if (items.ItemEdited(item))
        return QStringLiteral("You");
    // An item with no suggestion at all shows no source; its empty text makes SortView put it
    // last.
    if (!item.Account.isEmpty() || !item.NewName.isEmpty() || item.HasSplit)
        return SourceCaption(item.Source);
    return {};
}

QString FinalAccountSortText(const TSmartItem &item)
{
    if (item.FinAccount.isEmpty() && item.HasSplit)
        return item.SplitThen;
    return item.FinAccount;
}

} // namespace

QStringList SearchTerms(const QString &text)
{
    // Built once and reused. "  office  dep " gives OFFICE and DEP; blanks alone give an empty
    // list, which matches every item.
    static const QRegularExpression kBlanks(QStringLiteral("[ \\t]+"));
    return text.trimmed().toUpper().split(kBlanks, Qt::SkipEmptyParts);
}

QString BuildItemHay(const TSmartItems &items, const TSmartItem &item)
{
    QString hay;
    auto add = [&hay](const QString &piece) {
        hay += piece;
        hay += kSep;
    };
    // The final account, keyword and entity are left out on purpose: ItemMatchesSearch reads them
    // from the item each time, so a change to them is found without a rebuild.
    add(item.Caption);
    add(item.GroupKey);
    add(item.Keyword);
    add(item.ExistWord);
    add(item.Entity);
    add(item.ExistEntity);
    add(item.CurAccount);
    add(item.Account);
    add((item.NewParent.isEmpty() ? QString() : item.NewParent + QLatin1Char(':')) + item.NewName);
    add(item.AltAccount);
    add(item.AltNewName);
    add(item.SplitThen);
    add(item.SplitElse);
    add(item.Reason);
    add(item.AltReason);
    // The total goes in twice, as FormatSignedMoney writes it and as plain digits, so typing
    // 1234.50 finds it too.
    add(FormatSignedMoney(item.TotalAbs));
    add(PlainAmount(item.TotalAbs));
    const QList<TSmartRow> &rows = items.Rows();
    for (int r : item.RowIdx) {
        // RowIdx holds positions in items.Rows() and is used unchecked, so both must come from the
        // same read.
        const TSmartRow &row = rows[r];
        const Currency abs = row.Amount.Abs();
        hay += kSep + row.Desc + kSep + row.Date + kSep + FormatSignedMoney(abs) + kSep + PlainAmount(abs);
    }
    for (const QString &sample : item.Samples)
        hay += kSep + sample;
    return hay.toUpper();
}

void TSmartSearch::EnsureHay(TSmartItems &items)
{
    if (HasHay(items))
        return;
    // Has to come before the loop, because BuildItemHay reads ExistWord and ExistEntity.
    items.ReadExistingRules();
    FHay.clear();
    FHay.reserve(items.Items.size());
    for (const TSmartItem &it : items.Items)
        FHay.append(BuildItemHay(items, it));
    FGeneration = items.Generation();
}

bool TSmartSearch::HasHay(const TSmartItems &items) const
{
    // DropHay empties the list but leaves FGeneration alone, so it is the size test that makes
    // dropped texts count as missing.
    return FGeneration == items.Generation() && FHay.size() == items.Items.size();
}

bool TSmartSearch::ItemMatchesSearch(const TSmartItems &items, int index) const
{
    if (Terms.isEmpty())
        return true;
    // With terms set but no texts built, nothing matches.
    if (index < 0 || index >= items.Items.size() || index >= FHay.size())
        return false;
    const TSmartItem &it = items.Items[index];
    const QString &hay = FHay[index];
    // A term holds no separator, so it is found in the text or in one of the final values alone;
    // those are upper-cased only for a term the text lacks.
    for (const QString &term : Terms) {
        if (hay.contains(term))
            continue;
        // Every term has to be found, but each may be found in a different place.
        if (!it.FinAccount.toUpper().contains(term) && !it.FinKeyword.toUpper().contains(term) &&
            !it.FinEntity.toUpper().contains(term))
            return false;
    }
    return true;
}

bool IsNumericSortColumn(int column)
{
    return column == 2 || column == 3 || column == 7;
}

int SortNumber(const TSmartItems &items, const TSmartItem &item, int column, bool compare)
{
    switch (column) {
    case 2:
        return item.NRows;
    case 3:
        return 0;   // compared as money by SortView
    case 7:
        // In compare mode an unedited item in state N gets -1, which SortView puts last in both
        // directions. The others rank 3 for H, 2 for M and 1 for the rest.
        if (compare && !items.ItemEdited(item) && items.CompareState(item) == QLatin1Char('N'))
            return -1;
        if (item.Confidence == QLatin1Char('H'))
            return 3;
        return item.Confidence == QLatin1Char('M') ? 2 : 1;
    default:
        return 0;
    }
}

QString SortText(const TSmartItems &items, const TSmartItem &item, int column, bool compare)
{
    switch (column) {
    case 1:
        return item.Caption.trimmed();
    case 4:
        return (compare ? item.CurAccount : FinalAccountSortText(item)).trimmed();
    case 5:
        if (!compare)
            return items.ItemTypeCaption(item).trimmed();
        // Not empty, so SortView does not send the item to the end with the empty texts.
        if (items.IsCheckRuleItem(item))
            return QString(kSep);
        return FinalAccountSortText(item).trimmed();
    case 6:
        return SourceColumnText(items, item).trimmed();
    default:
        return {};
    }
}

void TSmartSearch::ClickSortColumn(int column)
{
    if (column < 1 || column > 7)
        return;
    const bool firstDesc = IsNumericSortColumn(column);
    // Column 2 goes descending, ascending, off; column 1 goes ascending, descending, off. A click
    // on another column starts that column's own cycle.
    if (column != SortCol) {
        SortCol = column;
        SortDesc = firstDesc;
    } else if (SortDesc == firstDesc) {
        SortDesc = !SortDesc;
    } else {
        SortCol = 0;
        SortDesc = false;
    }
}

void TSmartSearch::SortView(const TSmartItems &items, QList<int> &view, bool compare) const
{
    if (SortCol == 0 || view.size() < 2)
        return;
    // Holds the sort value of one item, worked out once so that the comparisons need not repeat
    // it. Pos is the item's place before the sort.
    struct TKey
    {
        int Item;
        int Pos;
        qint64 Number;
        QString Text;
    };
    QList<TKey> keys;
    keys.reserve(view.size());
    const bool numeric = IsNumericSortColumn(SortCol);
    for (int p = 0; p < view.size(); ++p) {
        const TSmartItem &it = items.Items[view[p]];
        TKey k{view[p], p, 0, {}};
        // Taken as the raw 64-bit amount, since SortNumber returns an int and could not hold a
        // large one.
        if (SortCol == 3)
            k.Number = it.TotalAbs.Raw();
        else if (numeric)
            k.Number = SortNumber(items, it, SortCol, compare);
        else
            k.Text = SortText(items, it, SortCol, compare);
        keys.append(k);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const bool desc = SortDesc;
    std::sort(keys.begin(), keys.end(), [&](const TKey &a, const TKey &b) {
        int c = 0;
        if (numeric) {
            const bool na = a.Number < 0;
            const bool nb = b.Number < 0;
            if (na != nb)
                return nb;   // the negative one last, whatever the direction
            c = a.Number < b.Number ? -1 : a.Number > b.Number ? 1 : 0;
        } else {
            const bool ea = a.Text.isEmpty();
            const bool eb = b.Text.isEmpty();
            if (ea != eb)
                return eb;   // the empty one last, whatever the direction
            c = collator.compare(a.Text, b.Text);
        }
        // Only the comparison is reversed. The tests above have already returned, and the Pos test
        // below stays ascending, so equal items keep their order in a descending sort too;
        // std::sort alone would not promise that.
        if (desc)
            c = -c;
        if (c != 0)
            return c < 0;
        return a.Pos < b.Pos;
    });
    for (int p = 0; p < keys.size(); ++p)
        view[p] = keys[p].Item;
}

QString TSmartSearch::HeaderCaption(const QString &caption, int column) const
{
    if (column != SortCol || SortCol == 0)
        return caption;
    const QString mark = SortDesc ? QStringLiteral("▾") : QStringLiteral("▴");
    if (column == 2 || column == 3)
        return mark + QLatin1Char(' ') + caption;
    return caption + QLatin1Char(' ') + mark;
}
