/*
 * Two separate searches walk the lines table with ReadEachLine. RunLineSearch compares the folded
 * Term with each line's joined fields and fills a TLineSearch, which MarkOf, Wrapped and CountText
 * then read without going back to the table. It leaves Idx at -1, so the caller picks the current
 * match afterwards. CountLineMatches keeps nothing between calls: it tests the one field its kind
 * selects and hands back a count and the first hit's key.
 */
#include "uFindLines.h"

#include "data/uStatementTable.h"
#include "data/uTableFields.h"
#include "platform/uMemTable.h"
#include "review/uReviewRows.h"
#include "ui/uCardText.h"

#include <cstdlib>
#include <optional>

namespace {

// The fields of the searched text, found once for a walk; those the table lacks are left out.
struct TSearchedFields
{
    TField *Description, *Date, *Total, *Account;
    explicit TSearchedFields(const TMemTable &lines)
        : Description(lines.FindField(QStringLiteral("Description")))
        , Date(lines.FindField(QStringLiteral("Date")))
        , Total(lines.FindField(QStringLiteral("Total")))
        , Account(lines.FindField(QStringLiteral("Account")))
    {
    }
};

// The current line's searched text: each part the table has, joined by '|', folded.
QString SearchedText(const TSearchedFields &f)
{
    QString text;
    text.reserve(128);
    // A flag rather than a test for empty text, so an empty first part still gets its separator.
    bool first = true;
    const auto add = [&text, &first](const QString &part) {
        if (!first)
            text += QLatin1Char('|');
        text += part;
        first = false;
    };
    if (f.Description)
        add(f.Description->AsString());
    if (f.Date)
        add(f.Date->DisplayText());
    if (f.Total) {
        const Currency total = f.Total->AsCurrency();
        add(total.ToString());
        add(FormatDollars(total));
    }
    if (f.Account)
        add(f.Account->AsString());
    // Folding strips commas and dollar signs from the formatted total as it does from the term, so
    // a typed $1,234.50 is looked for as 1234.50.
    return SearchFold(text);
}

// Rounding to two places comes first, so the division down to cents has no fraction to cut off:
// 12.34 gives 1234.
qint64 CentsOf(Currency amount) { return amount.RoundTo(2).Raw() / (Currency::Scale / 100); }

// The amount typed in a find card as whole cents; nothing when it does not read.
qint64 TypedCents(QString text, bool &negative)
{
    text.remove(QLatin1Char('$')).remove(QLatin1Char(',')).remove(QLatin1Char(' '));
    // Read after the dollar sign and spaces are gone, so "-$5" and "$ -5" both count as negative.
    negative = text.startsWith(QLatin1Char('-'));
    const std::optional<Currency> value = Currency::TryParse(text);
    return value ? CentsOf(*value) : 0;
}

} // namespace

QString SearchFold(const QString &text)
{
    QString folded = text.toUpper();
    folded.remove(QLatin1Char(',')).remove(QLatin1Char('$'));
    return folded;
}

void TLineSearch::Clear()
{
    Term.clear();
    MatchRecs.clear();
    MatchSet.clear();
    Count = 0;
    Idx = -1;
}

// With MatchRecs 3 and 8 and Idx 1, record 8 gives 2, record 3 gives 1 and the rest 0. The bounds
// test also covers an emptied MatchSet.
int TLineSearch::MarkOf(int recNo) const
{
    if (recNo < 0 || recNo >= int(MatchSet.size()) || !MatchSet[size_t(recNo)])
        return 0;
    const bool current = Idx >= 0 && Idx < Count && MatchRecs[size_t(Idx)] == recNo;
    return current ? 2 : 1;
}

// With 5 matches, -1 gives 4 and 5 gives 0; without matches the answer is -1, the same as no
// current match.
int TLineSearch::Wrapped(int index) const
{
    if (Count <= 0)
        return -1;
    if (index < 0)
        return Count - 1;
    return index >= Count ? 0 : index;
}

QString TLineSearch::CountText(bool quiet) const
{
    if (Term.isEmpty())
        return {};
    if (Count == 0)
        return QStringLiteral("no matches");
    if (quiet || Idx < 0)
        return Count == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(Count);
    return QStringLiteral("%1 of %2").arg(Idx + 1).arg(Count);
}

bool RunLineSearch(TMemTable &lines, TLineSearch &search)
{
    // Old results go before the early return, so a search that cannot run leaves no marks behind;
    // Term stays.
    search.MatchRecs.clear();
    search.MatchSet.clear();
    search.Count = 0;
    search.Idx = -1;
    if (search.Term.isEmpty() || !LinesBrowsable(lines) || lines.IsEmpty())
        return false;
    const QString needle = SearchFold(search.Term);
    const int n = lines.RecordCount();
    search.MatchRecs.assign(size_t(n), 0);
    // Indexed by the record number itself, not by match order, so MarkOf needs no search through
    // MatchRecs.
    search.MatchSet.assign(size_t(n + 2), 0);
    const TSearchedFields fields(lines);
    ReadEachLine(lines, [&] {
        if (!SearchedText(fields).contains(needle))
            return;
        const int recNo = lines.RecNo();
        if (search.Count < n)
            search.MatchRecs[size_t(search.Count)] = recNo;
        if (recNo >= 0 && recNo < int(search.MatchSet.size()))
            search.MatchSet[size_t(recNo)] = 1;
        ++search.Count;
    });
    search.MatchRecs.resize(size_t(search.Count));
    if (search.Count == 0)
        search.MatchSet.clear();
    return true;
}

int CountLineMatches(TMemTable &lines, TFindKind kind, const QString &typed, QString &firstKey)
{
    firstKey.clear();
    if (!LinesBrowsable(lines) || lines.IsEmpty())
        return 0;
    const QString text = typed.trimmed();
    bool negative = false;
    const qint64 target = kind == TFindKind::fkAmount ? TypedCents(text, negative) : 0;
    const QString upper = text.toUpper();
    int count = 0;
    const TLineFields f(lines);
    ReadEachLine(lines, [&] {
        bool hit = false;
        switch (kind) {
        case TFindKind::fkDate:
            hit = f.Date.AsString().trimmed().left(5).compare(text, Qt::CaseInsensitive) == 0;
            break;
        case TFindKind::fkAmount: {
            const qint64 cents = CentsOf(f.Total.AsCurrency());
            // Typed -45.10 hits only -4510 cents; typed 45.10 hits both 4510 and -4510.
            hit = negative ? cents == target : std::llabs(cents) == std::llabs(target);
            break;
        }
        case TFindKind::fkWords:
            // Upper-cased only, not folded: commas and dollar signs count here, unlike in the find
            // bar.
            hit = f.Description.AsString().toUpper().contains(upper);
            break;
        }
        if (!hit)
            return;
        if (count == 0)
            firstKey = CurrentLineKey(lines);
        ++count;
    });
    return count;
}

QString FindOrderField(TFindKind kind)
{
    switch (kind) {
    case TFindKind::fkDate: return QStringLiteral("Date");
    case TFindKind::fkAmount: return QStringLiteral("Total");
    case TFindKind::fkWords: return QStringLiteral("Description");
    }
    return QStringLiteral("Date");
}
