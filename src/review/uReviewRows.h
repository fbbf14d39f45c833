#pragma once

// The review's snapshot of the statement's lines (the row arrays): one entry per line in the lines
// table's order at the time of the snapshot, so that the grid, the hints and the checks answer per
// row without moving the table. Each row's date is read once here, and the rows' date order is kept
// for the running balance. GUI thread (the lines table belongs to it).

#include "platform/uCurrency.h"

#include <QDate>
#include <QString>

#include <functional>
#include <vector>

class TMemTable;
struct TMultiAccountState;

// Amounts less than half a cent apart are the same on a statement.
inline const Currency kHalfCent = Currency::FromRaw(50);

// The placeholder Account text of a line without an account.
inline constexpr const char16_t *kNoRuleYet = u" \u2022 No rule yet";

// Walks every line of the table from the first, with its controls disabled; the current line and
// the controls are put back afterwards, also when visit raises. Nothing when the table is closed,
// empty or not browsing (false then).
bool WalkLines(TMemTable &lines, const std::function<void()> &visit);
// The same for a visit that only reads the current line: it must not change, add or remove a line
// (nor move the cursor). One pass in the order shown, without the places WalkLines takes first.
bool ReadEachLine(TMemTable &lines, const std::function<void()> &visit);
bool LinesBrowsable(const TMemTable &lines);

class TReviewRows
{
public:
    std::vector<QString> Keys;
    std::vector<int> AcctIx;
    std::vector<QString> Dates;
    std::vector<QString> Descs;
    std::vector<Currency> Amts;
    std::vector<char> Ticks;
    std::vector<QString> Accts;
    std::vector<char> NoAcct;
    std::vector<int> Recs;      // the line's record number (RecNo), -1 when not found after a reorder
    std::vector<int> RecRow;    // record number to row, -1 where none
    std::vector<QDate> DateValues;   // the trimmed date text read as a date; invalid when it does not
    std::vector<int> DateOrder;      // rows in ascending date order, unreadable dates last, ties in row order

    int Count() const { return int(Keys.size()); }
    // Every array of the snapshot holds Count() entries.
    bool Consistent() const;
    void Clear();

    // Takes the snapshot. A failure while walking leaves the arrays cleared (and false).
    bool Snapshot(TMemTable &lines, const TMultiAccountState &multi);
    void RebuildRecRow();
    // After the table was reordered or refiltered: finds each row's record again by key and tick,
    // duplicates in turn. A failure clears RecRow (lookups then go by key).
    void Remap(TMemTable &lines);
    // The row of a record when RecRow maps it to a row of that key; -1 otherwise.
    int RowOfRec(int recNo, const QString &key) const;
    // Copies one tick change into Ticks: the row whose tick changed, or -1 when none did.
    int SyncTick(const QString &key, bool ticked, int recNo);

private:
    void SortDates();
};
