/*
 * Turns a list of named entries and a typed search text into the rows of a pick list: which
 * entries match, their order, the selected row, the footer and the HTML and widths needed to draw
 * it. The catalogue is filled first and keeps an upper-cased search key beside each entry.
 * FillPickRows then sorts the matching indexes into groups and joins them into one list of row
 * values, where negative values stand for special rows. PickRowText and PickInfoHtml take those
 * row values back to the catalogue to build the two columns. Apart from the catalogue nothing is
 * kept between calls, and text widths come from a measuring function the caller passes in.
 */
#include "uPickFill.h"

#include "platform/uNaturalOrder.h"
#include "uPalette.h"

#include <QStringList>

#include <algorithm>

namespace {

const QString Ellipsis = QStringLiteral("\u2026");

QString Escape(const QString &text)
{
    // The result is used only between tags, where a plain quote is harmless. A text that itself
    // contains the characters of the quote entity stays intact, because its ampersand has already
    // become an entity of its own.
    return text.toHtmlEscaped().replace(QLatin1String("&quot;"), QLatin1String("\""));
}

QString Coloured(const QString &html, const char *color)
{
    // Both values go into one arg call, so a "%1" inside the entry's text is not taken for a
    // placeholder.
    return QStringLiteral("<font color=\"%1\">%2</font>").arg(QLatin1String(color), html);
}

bool IsSmallWord(const QString &word)
{
    // Compared exactly and in lower case. That is enough for TidyNewName, which gets here only
    // when the text has no capital A to Z.
    static const QStringList small = {QStringLiteral("and"), QStringLiteral("of"), QStringLiteral("the"),
                                      QStringLiteral("for"), QStringLiteral("to"),  QStringLiteral("in"),
                                      QStringLiteral("on"),  QStringLiteral("at"),  QStringLiteral("by"),
                                      QStringLiteral("or"),  QStringLiteral("a")};
    return small.contains(word);
}

bool HasAsciiCapital(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() >= u'A' && ch.unicode() <= u'Z'; });
}

// Rank, then the natural name order; equal entries keep their order (stable sort).
void SortGroup(QList<int> &group, const QList<TPickEntry> &items)
{
    // The lists hold catalogue indexes, not rows, so both sides are looked up before comparing. A
    // lower Rank wins whatever the names are.
    std::stable_sort(group.begin(), group.end(), [&items](int a, int b) {
        const TPickEntry &ea = items[a];
        const TPickEntry &eb = items[b];
        if (ea.Rank != eb.Rank)
            return ea.Rank < eb.Rank;
        return NaturalCompareNames(ea.Name, eb.Name) < 0;
    });
}

struct TGroups
{
    QList<int> Marked;
    QList<int> Prefix;
    QList<int> Other;
    QList<int> Off;
    bool ExactHit = false;
};

// One pass over the catalogue puts each matching entry into exactly one group, in catalogue order.
TGroups SortIntoGroups(const TPickCatalog &catalog, const QString &q)
{
    TGroups groups;
    const QStringList words = QueryWords(q);
    const QList<TPickEntry> &items = catalog.Items();
    for (int i = 0; i < items.size(); ++i) {
        const QString &key = catalog.SearchKey(i);
        // Every word must occur somewhere in the key, in any order. An empty query has no words,
        // so all entries match. Words hold no spaces, so none can match across the join between
        // name and info.
        const bool matches = std::all_of(words.begin(), words.end(),
                                         [&key](const QString &word) { return key.contains(word); });
        if (!matches)
            continue;
        const TPickEntry &entry = items[i];
        // Checked before the grouping, so a marked or greyed entry with the typed name counts as a
        // hit too and keeps the new-name row away.
        if (!q.isEmpty() && entry.Name.compare(q, Qt::CaseInsensitive) == 0)
            groups.ExactHit = true;
        // Off is tested first: an entry that is both off and marked belongs at the end with the
        // greyed ones.
        if (entry.Off)
            groups.Off << i;
        else if (!entry.Mark.isEmpty())
            groups.Marked << i;
        else if (!q.isEmpty() && entry.Name.startsWith(q, Qt::CaseInsensitive))
            groups.Prefix << i;
        else
            groups.Other << i;
    }
    return groups;
}

void MoveExactToFront(QList<int> &prefix, const QList<TPickEntry> &items, const QString &q)
{
    // Must run after the sorting, which would undo it. Typing "rent" puts "Rent" with Rank 5 ahead
    // of "Rental" with Rank 0. With an empty query the prefix group is empty and nothing moves.
    for (int k = 0; k < prefix.size(); ++k) {
        if (items[prefix[k]].Name.compare(q, Qt::CaseInsensitive) == 0) {
            prefix.move(k, 0);
            return;
        }
    }
}

int SelectedRow(const TPickFill &fill, const TPickCatalog &catalog, const TPickFillInput &input)
{
    const QList<TPickEntry> &items = catalog.Items();
    // Without a search the row of the present value is wanted. Marked rows are passed over, so a
    // name listed both marked and unmarked is selected at its unmarked place. The loop runs on to
    // the end, so the last match wins; with no match row 0 is taken.
    if (fill.Query.isEmpty()) {
        int selected = -1;
        for (int row = 0; row < fill.Shown.size(); ++row) {
            const int v = fill.Shown[row];
            if (v == PickRow::Current)
                selected = row;
            else if (v >= 0 && items[v].Mark.isEmpty() && items[v].Name.compare(input.Value, Qt::CaseInsensitive) == 0)
                selected = row;
        }
        return std::max(selected, 0);
    }
    // While searching, the first entry that is neither new nor off is selected, so Enter does not
    // land on a greyed row while a suitable one is listed.
    for (int row = 0; row < fill.Shown.size(); ++row) {
        const int v = fill.Shown[row];
        if (v >= 0 && !items[v].IsNew && !items[v].Off)
            return row;
    }
    // Reached when only new, off or new-name rows are left, and also when there are no rows at
    // all, so 0 does not prove that a row exists.
    return 0;
}

// The longest prefix (at least one character) whose width plus the ellipsis fits, by bisection.
int FittingPrefix(int length, int maxWidth, const std::function<int(int)> &widthOf)
{
    // Needs widths that do not shrink as the prefix grows. If not even one character fits, the
    // result is still 1.
    int lo = 1;
    int hi = length;
    while (lo < hi) {
        // Rounded up so that the range shrinks each time: with lo 4 and hi 5, rounding down would
        // give 4 again and the loop would never end. For a length of 10 the first try is 6,
        // leaving 6 to 10 or 1 to 5.
        const int mid = (lo + hi + 1) / 2;
        if (widthOf(mid) <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

} // namespace

// --- catalog -------------------------------------------------------------------------------------

void TPickCatalog::SetItems(const QList<TPickEntry> &items, const TPickMeasure &measure)
{
    FItems.clear();
    FKeys.clear();
    FInfoWidth = 0;
    FItems.reserve(items.size());
    FKeys.reserve(size_t(items.size()));
    // The measurer may be empty; the entries are then kept as usual and the column width stays 0.
    const int threeSpaces = measure ? measure(QStringLiteral("   "), false) : 0;
    for (const TPickEntry &entry : items) {
        // Skipped entries close the gap, so an index into the catalogue can differ from the index
        // in the list passed in.
        if (entry.Name.trimmed().isEmpty())
            continue;
        // Entry and key are appended together, because SearchKey uses the same index for both.
        FItems << entry;
        FKeys.push_back(AsciiUpper(entry.Name + QLatin1Char(' ') + entry.Info));
        if (!measure)
            continue;
        // Mirrors the layout of PickInfoHtml: info, three spaces, bold mark. Info 40, spaces 9 and
        // mark 30 give 79; the spaces count only when both parts are there.
        int width = entry.Info.isEmpty() ? 0 : measure(entry.Info, false);
        if (!entry.Mark.isEmpty())
            width += measure(entry.Mark, true) + (entry.Info.isEmpty() ? 0 : threeSpaces);
        FInfoWidth = std::max(FInfoWidth, width);
    }
}

int TPickCatalog::IndexOfName(const QString &name) const
{
    const QString wanted = AsciiUpper(name.trimmed());
    for (int i = 0; i < FItems.size(); ++i) {
        if (AsciiUpper(FItems[i].Name) == wanted)
            return i;
    }
    return -1;
}

QString TPickCatalog::EntryName(int index) const
{
    if (index < 0 || index >= FItems.size())
        return {};
    return FItems[index].Name;
}

// --- words ---------------------------------------------------------------------------------------

QStringList QueryWords(const QString &query)
{
    // Uses the same upper-casing as the catalogue's keys, so that a plain contains is enough to
    // match.
    return AsciiUpper(query.trimmed()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString TidyNewName(const QString &text)
{
    const QString trimmed = text.trimmed();
    // A capital A to Z shows that the case was typed on purpose, so case and inner spacing are
    // left alone: "bank of SPAIN" stays, while "bank of spain" becomes "Bank of Spain".
    if (HasAsciiCapital(trimmed))
        return trimmed;
    QStringList words = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < words.size(); ++i) {
        if (i > 0 && IsSmallWord(words[i]))
            continue;
        // The first character exists because empty parts were dropped in the split.
        words[i][0] = words[i][0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

// --- rows ----------------------------------------------------------------------------------------

TPickFill FillPickRows(const TPickCatalog &catalog, const TPickFillInput &input)
{
    TPickFill fill;
    fill.Query = input.Query.trimmed();
    const QString &q = fill.Query;
    TGroups groups = SortIntoGroups(catalog, q);
    fill.ExactHit = groups.ExactHit;
    // The none row and the current new value lead the list, but only while nothing is typed.
    if (q.isEmpty()) {
        if (!input.NoneText.isEmpty())
            fill.Shown << PickRow::None;
        if (input.ValueIsNew && !input.Value.isEmpty())
            fill.Shown << PickRow::Current;
    }
    const QList<TPickEntry> &items = catalog.Items();
    // The marked group is not sorted: it keeps the order in which the caller set the entries.
    SortGroup(groups.Prefix, items);
    SortGroup(groups.Other, items);
    SortGroup(groups.Off, items);
    MoveExactToFront(groups.Prefix, items, q);
    fill.Shown << groups.Marked << groups.Prefix << groups.Other << groups.Off;
    // Counts real entries only. PickFooter relies on this to say "No match" even when the new-name
    // row is shown.
    fill.EntryRows = int(groups.Marked.size() + groups.Prefix.size() + groups.Other.size() + groups.Off.size());
    if (input.AllowNew && !q.isEmpty() && !fill.ExactHit)
        fill.Shown << PickRow::New;
    // Reads Query and Shown, so it has to come after the last row is added.
    fill.Selected = SelectedRow(fill, catalog, input);
    return fill;
}

QString PickFooter(const TPickFill &fill, int allEntries, bool allowNew)
{
    QString footer;
    if (!fill.Query.isEmpty())
        footer = fill.EntryRows == 0 ? QStringLiteral("No match")
                                     : QStringLiteral("%1 of %2 match").arg(fill.EntryRows).arg(allEntries);
    else
        footer = QStringLiteral("%1 to pick from").arg(fill.EntryRows);
    const QString separator = QStringLiteral("  \u00B7  ");
    // The same test as for "No match", plus permission for new names; otherwise Enter picks the
    // selected row.
    if (fill.EntryRows == 0 && allowNew && !fill.Query.isEmpty())
        footer += separator + QStringLiteral("Enter adds it as new");
    else
        footer += separator + QStringLiteral("Enter or a click picks");
    return footer + separator + QStringLiteral("Esc closes, nothing changes");
}

int PickTopRow(int selected, int visibleRows)
{
    if (selected < visibleRows)
        return 0;
    // Puts the selected row near the middle: row 20 with 11 visible rows gives 15 as the top row.
    return std::max(0, selected - visibleRows / 2);
}

int PickInfoColumnWidth(const TPickCatalog &catalog, bool valueIsNew, int newTagBoldWidth, int gridClientWidth)
{
    int width = catalog.InfoWidth();
    // The current new value has a row but no catalogue entry, so its tag is not part of InfoWidth.
    if (valueIsNew)
        width = std::max(width, newTagBoldWidth);
    if (width <= 0)
        return 0;
    // The half-width cap leaves room for the names: a content width of 100 asks for 128, but a
    // grid of 200 allows only 100.
    return std::min(width + 28, gridClientWidth / 2);
}

int PickPopupHeightBelow(int shownRows)
{
    // Two rows still get the height of four, 64 + 104 = 168; thirty rows get that of eleven, 64 +
    // 286 = 350.
    return 64 + std::clamp(shownRows, 4, 11) * 26;
}

QString HighlightMatches(const QString &text, const QString &query, int maxWidth, const TPickMeasure &measure,
                         bool *cut)
{
    if (cut)
        *cut = false;
    // One flag per character lets overlapping words merge: "bank" and "kers" in "Bankers" give a
    // single bold run, not nested tags.
    std::vector<bool> marked(size_t(text.size()), false);
    const QString upper = AsciiUpper(text);
    for (const QString &word : QueryWords(query)) {
        // A position in the upper-cased copy is used as a position in the text, so the
        // upper-casing must keep the length. A word may be missing here because it matched the
        // info instead.
        const qsizetype at = upper.indexOf(word);
        if (at < 0)
            continue;
        std::fill(marked.begin() + at, marked.begin() + at + word.size(), true);
    }
    // Width of the first n characters, marked runs in bold.
    const auto widthOf = [&](int n) {
        int width = 0;
        int start = 0;
        while (start < n) {
            int end = start;
            while (end < n && marked[size_t(end)] == marked[size_t(start)])
                ++end;
            width += measure(text.mid(start, end - start), marked[size_t(start)]);
            start = end;
        }
        return width;
    };
    int keep = int(text.size());
    bool wasCut = false;
    // The full text is tested without the ellipsis, so a text that just fits is not cut. The cut
    // is made on the plain text, before escaping, so it can't split an entity.
    if (maxWidth > 0 && measure && keep > 0 && widthOf(keep) > maxWidth) {
        const int ellipsis = measure(Ellipsis, false);
        keep = FittingPrefix(keep, maxWidth, [&](int n) { return widthOf(n) + ellipsis; });
        // Avoids a gap before the ellipsis, but keeps at least one character.
        while (keep > 1 && text.at(keep - 1) == QLatin1Char(' '))
            --keep;
        wasCut = true;
    }
    QString html;
    int start = 0;
    while (start < keep) {
        int end = start;
        while (end < keep && marked[size_t(end)] == marked[size_t(start)])
            ++end;
        const QString run = Escape(text.mid(start, end - start));
        html += marked[size_t(start)] ? QStringLiteral("<b>%1</b>").arg(run) : run;
        start = end;
    }
    if (wasCut)
        html += Ellipsis;
    if (cut)
        *cut = wasCut;
    return html;
}

QString FitNewNameLabel(const QString &format, const QString &name, int maxWidth, const TPickMeasure &measure,
                        bool *cut)
{
    if (cut)
        *cut = false;
    QString label = QString(format).replace(QLatin1String("%s"), name);
    if (maxWidth <= 0 || !measure || measure(label, false) <= maxWidth)
        return label;
    if (cut)
        *cut = true;
    // Shortens only the name, so the words of the format after it stay readable: "Corner shop" is
    // tried as "Corner sho…", and later as "Corner…" without the space. It stops at three
    // characters.
    QString shortName = name;
    while (shortName.size() > 3) {
        shortName.chop(1);
        while (shortName.endsWith(QLatin1Char(' ')))
            shortName.chop(1);
        label = QString(format).replace(QLatin1String("%s"), shortName + Ellipsis);
        if (measure(label, false) <= maxWidth)
            return label;
    }
    // Built afresh from the full name, since label now holds the last shortened try.
    const QString plain = QString(format).replace(QLatin1String("%s"), name);
    const int ellipsis = measure(Ellipsis, false);
    const int keep = FittingPrefix(int(plain.size()), maxWidth,
                                   [&](int n) { return measure(plain.left(n), false) + ellipsis; });
    return plain.left(keep) + Ellipsis;
}

namespace {

TPickRowText EntryRowText(const TPickEntry &entry, const QString &query, int width, const TPickMeasure &measure)
{
    TPickRowText row;
    bool cut = false;
    if (!entry.Off) {
        row.Html = HighlightMatches(entry.Name, query, width, measure, &cut);
        if (cut)
            row.Full = entry.Name;
        return row;
    }
    const QString suffix = QStringLiteral("  \u00B7  not for this line");
    // The note's width is taken off first, so a long name is cut and the note stays whole.
    const int room = measure ? width - measure(suffix, false) : width;
    // A width of 0 or less means no limit to HighlightMatches, so a negative room must become 1.
    // With width 60 and a note of 90, the name shrinks to one letter and the ellipsis.
    const QString name = HighlightMatches(entry.Name, query, std::max(room, 1), measure, &cut);
    // HTML would collapse the double spaces into one, hence the hard spaces.
    row.Html = Coloured(name + Escape(suffix).replace(QLatin1String("  "), QLatin1String("&nbsp;&nbsp;")), TAVREL_HEX_DISABLED_TEXT);
    if (cut)
        row.Full = entry.Name;
    return row;
}

} // namespace

TPickRowText PickRowText(const TPickCatalog &catalog, const TPickRowContext &context, int shownValue, int width,
                         const TPickMeasure &measure)
{
    TPickRowText row;
    bool cut = false;
    switch (shownValue) {
    case PickRow::None:
        // An empty query is passed so that nothing in the none text is set in bold.
        row.Html = QStringLiteral("<i>%1</i>").arg(Coloured(HighlightMatches(context.NoneText, {}, width, measure, &cut), TAVREL_HEX_SECONDARY));
        if (cut)
            row.Full = context.NoneText;
        return row;
    case PickRow::Current:
        row.Html = HighlightMatches(context.Value, {}, width, measure, &cut);
        if (cut)
            row.Full = context.Value;
        return row;
    case PickRow::New: {
        const QString name = TidyNewName(context.Query);
        // The label comes back as plain text and is escaped only here, after fitting, so entities
        // do not count towards its width.
        row.Html = Coloured(Escape(FitNewNameLabel(context.NewFormat, name, width, measure, &cut)), TAVREL_HEX_BRAND);
        if (cut)
            row.Full = QString(context.NewFormat).replace(QLatin1String("%s"), name);
        return row;
    }
    default:
        break;
    }
    // A value that is neither a special row nor a valid index gives an empty text.
    if (shownValue < 0 || shownValue >= catalog.Count())
        return row;
    return EntryRowText(catalog.Items()[shownValue], context.Query, width, measure);
}

QString PickInfoHtml(const TPickCatalog &catalog, const TPickRowContext &context, int shownValue)
{
    const QString blueBold = QStringLiteral("<b><font color=\"" TAVREL_HEX_BRAND "\">%1</font></b>");
    if (shownValue == PickRow::Current)
        return blueBold.arg(Escape(context.NewTag + QStringLiteral(", current")));
    if (shownValue < 0 || shownValue >= catalog.Count())
        return {};
    const TPickEntry &entry = catalog.Items()[shownValue];
    // Returns before the marks are looked at, so an off entry shows its info in grey and no badge.
    if (entry.Off)
        return entry.Info.isEmpty() ? QString() : Coloured(Escape(entry.Info), TAVREL_HEX_DISABLED_TEXT);
    if (!entry.Mark.isEmpty() && !entry.Info.isEmpty())
        return Coloured(Escape(entry.Info), TAVREL_HEX_SECONDARY) + QStringLiteral("&nbsp;&nbsp;&nbsp;")
            + blueBold.arg(Escape(entry.Mark));
    if (!entry.Mark.isEmpty())
        return blueBold.arg(Escape(entry.Mark));
    return entry.Info.isEmpty() ? QString() : Coloured(Escape(entry.Info), TAVREL_HEX_SECONDARY);
}

QString PickNothingHtml(const QString &query)
{
    // Escaped after the query is filled in, so typed tags appear as text.
    return Coloured(Escape(QStringLiteral("Nothing matches \"%1\"").arg(query.trimmed())), TAVREL_HEX_SECONDARY);
}

int PickStepIndex(int valueIndex, int step, int count)
{
    // Also keeps the clamp valid, which needs an upper bound not below 0.
    if (count <= 0)
        return -1;
    // Stops at the ends instead of wrapping: index 4 of 5 stays 4 on +1. From -1, either step
    // leads to entry 0.
    return std::clamp(valueIndex + step, 0, count - 1);
}
