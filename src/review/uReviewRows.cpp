/*
 * Walks the lines table without losing the user's place and copies it into parallel arrays, where
 * one index means the same line in each. RecRow leads from a table record number back to such an
 * index. Snapshot fills everything, Remap renews the record numbers after the table's order or
 * filter changes, and SyncTick patches a single tick. Lookups try the record number first and
 * check it against the line's key, so an outdated number is noticed instead of hitting the wrong
 * row.
 */
#include "uReviewRows.h"

#include "uReviewInputs.h"

#include "data/uStatementTable.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"

#include <QHash>

#include <algorithm>

// The walks move the cursor, so a line still being edited or inserted rules them out; a caller
// that has one must post it first.
bool LinesBrowsable(const TMemTable &lines)
{
    return lines.Active() && !lines.IsEmpty() && lines.State() == dsBrowse;
}

namespace {

// Puts the table's current line back and its controls on when a walk ends, also when its visit
// raises.
struct TWalkPlace
{
    TMemTable &T;
    TBookmark Place;
    explicit TWalkPlace(TMemTable &t) : T(t), Place(t.GetBookmark()) { T.DisableControls(); }
    // A copy would put the place back and enable the controls a second time, breaking the pairing
    // with the one DisableControls.
    TWalkPlace(const TWalkPlace &) = delete;
    TWalkPlace &operator=(const TWalkPlace &) = delete;
    ~TWalkPlace()
    {
        // The visit may have removed the line that was current; the cursor then stays where the
        // walk left it.
        if (T.BookmarkValid(Place))
            T.GotoBookmark(Place);
        T.EnableControls();
    }
};

} // namespace

bool WalkLines(TMemTable &lines, const std::function<void()> &visit)
{
    if (!LinesBrowsable(lines))
        return false;
    const TWalkPlace restore(lines);
    // Each line once, in the order shown when the walk starts: a line the visit changes may move in
    // that order (past a line with the same date and description), so the walk goes by the places
    // taken first.
    std::vector<TBookmark> rows;
    rows.reserve(size_t(lines.RecordCount()));
    for (lines.First(); !lines.Eof(); lines.Next())
        rows.push_back(lines.GetBookmark());
    for (const TBookmark &row : rows) {
        // An earlier visit may have removed this line after its place was taken.
        if (!lines.BookmarkValid(row))
            continue;
        lines.GotoBookmark(row);
        visit();
    }
    return true;
}

bool ReadEachLine(TMemTable &lines, const std::function<void()> &visit)
{
    if (!LinesBrowsable(lines))
        return false;
    const TWalkPlace restore(lines);
    for (lines.First(); !lines.Eof(); lines.Next())
        visit();
    return true;
}

// RecRow is left out on purpose: it is indexed by record number, so its length differs from the
// row count.
bool TReviewRows::Consistent() const
{
    const size_t n = Keys.size();
    return AcctIx.size() == n && Dates.size() == n && Descs.size() == n && Amts.size() == n && Ticks.size() == n
        && Accts.size() == n && NoAcct.size() == n && Recs.size() == n && DateValues.size() == n
        && DateOrder.size() == n;
}

void TReviewRows::Clear()
{
    Keys.clear();
    AcctIx.clear();
    Dates.clear();
    Descs.clear();
    Amts.clear();
    Ticks.clear();
    Accts.clear();
    NoAcct.clear();
    Recs.clear();
    RecRow.clear();
    DateValues.clear();
    DateOrder.clear();
}

// A table that is closed, empty or being edited gives empty arrays and still true; false is kept
// for a read that raised.
bool TReviewRows::Snapshot(TMemTable &lines, const TMultiAccountState &multi)
{
    Clear();
    if (!LinesBrowsable(lines))
        return true;
    const size_t n = size_t(lines.RecordCount());
    for (auto *v : {&Keys, &Dates, &Descs, &Accts})
        v->reserve(n);
    try {
        // A missing column does not stop the snapshot: its text is then empty, its amount zero and
        // its tick off.
        const TField *date = lines.FindField(QStringLiteral("Date"));
        const TField *desc = lines.FindField(QStringLiteral("Description"));
        const TField *total = lines.FindField(QStringLiteral("Total"));
        const TField *send = lines.FindField(QStringLiteral("Send"));
        const TField *account = lines.FindField(QStringLiteral("Account"));
        const TField *acctIx = lines.FindField(QStringLiteral("AcctIx"));
        const QString noRule = QString::fromUtf16(kNoRuleYet);
        const int lastLabel = int(multi.Labels.size()) - 1;
        ReadEachLine(lines, [&] {
            if (Keys.size() >= n)
                return;
            const QString dateText = date ? date->AsString() : QString();
            const QString descText = desc ? desc->AsString() : QString();
            // Remap and the tick lookups compare this key with the one from CurrentLineKey, so
            // both must be built alike or no row is found again.
            const QString key = StatementLineKey(NormalizeTxDate(dateText), descText,
                                                 total ? TotalKeyText(*total) : QString());
            // The table's own column wins, and the lookup by key serves lines where it is absent
            // or null. With two labels, 0 and 1 are valid and anything else becomes Own; with no
            // labels every line does.
            int ix = acctIx && !acctIx->IsNull() ? acctIx->AsInteger() : multi.AcctIndexOf(key);
            if (ix < 0 || ix > lastLabel)
                ix = multi.Own;
            const QString acct = account ? account->AsString() : QString();
            Keys.push_back(key);
            AcctIx.push_back(ix);
            Dates.push_back(dateText);
            Descs.push_back(descText);
            Amts.push_back(total && !total->IsNull() ? total->AsCurrency() : Currency());
            Ticks.push_back(send && send->AsBoolean() ? 1 : 0);
            Accts.push_back(acct);
            NoAcct.push_back(acct == noRule ? 1 : 0);
            Recs.push_back(lines.RecNo());
            DateValues.push_back(TLocaleService::ParseDate(dateText.trimmed()));
        });
    } catch (const std::exception &) {
        // A line that cannot be read: no snapshot, so the checks that need one do nothing.
        Clear();
        return false;
    }
    RebuildRecRow();
    SortDates();
    return true;
}

// Sorts row numbers and leaves the rows in place. Rows dated 5 May, unreadable and 3 May give the
// order 2, 0, 1.
void TReviewRows::SortDates()
{
    const int n = Count();
    DateOrder.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        DateOrder[size_t(i)] = i;
    // Unreadable dates sort last; the stable sort keeps the row order of equal dates.
    std::stable_sort(DateOrder.begin(), DateOrder.end(), [this](int a, int b) {
        const QDate &da = DateValues[size_t(a)];
        const QDate &db = DateValues[size_t(b)];
        // Two unreadable dates compare as equal, which the sort needs for a consistent order.
        if (!da.isValid() || !db.isValid())
            return da.isValid() && !db.isValid();
        return da < db;
    });
}

// Inverts Recs. Record numbers 3, 1 and -1 give a table of four entries: -1, 1, -1, 0. With no
// record known the table is empty and each lookup fails.
void TReviewRows::RebuildRecRow()
{
    int m = -1;
    for (int r : Recs)
        m = std::max(m, r);
    RecRow.assign(size_t(m + 1), -1);
    for (size_t i = 0; i < Recs.size(); ++i)
        if (Recs[i] >= 0)
            RecRow[size_t(Recs[i])] = int(i);
}

namespace {

// The tick is part of the key so that two identical lines, one ticked and one not, are not swapped
// by a remap.
QString CompoundKey(const QString &key, bool ticked)
{
    return key + QChar(1) + (ticked ? QLatin1Char('1') : QLatin1Char('0'));
}

} // namespace

void TReviewRows::Remap(TMemTable &lines)
{
    if (Keys.empty() || Ticks.size() != Keys.size())
        return;
    const int n = Count();
    // first[compound] is the first row of that key and tick; next[] chains the later ones in row order.
    QHash<QString, int> first;
    first.reserve(n);
    std::vector<int> next(size_t(n), -1);
    // Going backwards leaves the earliest row at the head of each chain. If rows 0, 2 and 5 are
    // alike, first holds 0 and next leads to 2, then 5, then -1.
    for (int i = n - 1; i >= 0; --i) {
        const QString key = CompoundKey(Keys[size_t(i)], Ticks[size_t(i)] != 0);
        next[size_t(i)] = first.value(key, -1);
        first.insert(key, i);
    }
    // Rows whose line is now filtered out are not met in the walk and keep -1.
    std::fill(Recs.begin(), Recs.end(), -1);
    try {
        const TField *send = lines.FindField(QStringLiteral("Send"));
        ReadEachLine(lines, [&] {
            const QString key = CompoundKey(CurrentLineKey(lines), send && send->AsBoolean());
            const auto it = first.find(key);
            if (it == first.end() || it.value() < 0)
                return;
            const int r = it.value();
            Recs[size_t(r)] = lines.RecNo();
            // Each match uses up one row, so the next identical line takes the next one. Once the
            // chain is at its end, further matches are ignored.
            it.value() = next[size_t(r)];
        });
        RebuildRecRow();
    } catch (const std::exception &) {
        RecRow.clear();
    }
}

int TReviewRows::RowOfRec(int recNo, const QString &key) const
{
    if (recNo < 0 || recNo >= int(RecRow.size()))
        return -1;
    const int r = RecRow[size_t(recNo)];
    if (r < 0 || r >= Count() || Keys[size_t(r)] != key)
        return -1;
    return r;
}

// Tries the record number, then searches by key.
int TReviewRows::SyncTick(const QString &key, bool ticked, int recNo)
{
    const char tick = ticked ? 1 : 0;
    const int fast = RowOfRec(recNo, key);
    if (fast >= 0 && fast < int(Ticks.size())) {
        const bool changed = Ticks[size_t(fast)] != tick;
        Ticks[size_t(fast)] = tick;
        // An unchanged tick ends here. Going on to the search could flip another line with the
        // same key.
        return changed ? fast : -1;
    }
    // Among identical lines the first whose tick still differs is changed, so repeated calls work
    // through the duplicates one by one.
    for (int i = 0; i < int(Ticks.size()) && i < Count(); ++i) {
        if (Keys[size_t(i)] == key && Ticks[size_t(i)] != tick) {
            Ticks[size_t(i)] = tick;
            return i;
        }
    }
    return -1;
}
