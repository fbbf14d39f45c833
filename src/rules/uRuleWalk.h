#pragma once

// The keyword walk of the posting: for each statement line the posting code walks the rows of the
// side's in-memory keyword-rule table from the first row and asks of each row whether it is the
// rule for the line; the first row that says yes gives the account and the party.
//
// MatchKeywordRow is that per-row test: a row answers yes when its keyword is the one the matcher
// (BestKeyword) picks for the description among all keywords of the table, so the walk stops on the
// row the matcher picks (of identical keywords, the first).
//
// The fast path puts the table straight on the deciding row: a snapshot of the table's keywords
// with a keyword index, built once per statement (again when the rows changed), answers the choice
// for a line in one scan of its description. LocateRuleForLine positions the table and gives the
// range to walk; MatchKeywordRowFast answers the walk from the located row. LocateRuleValues gives
// the same row's account and party straight from the snapshot, which keeps each row's values once
// read while the rows stay as they are, without moving the table. Check mode (a file
// qa_rulecheck or qa_rulecheck.txt in the data folder) runs the plain walk beside it and logs every
// line where the two differ. Summaries go to the QuickBooks Desktop timing log.
//
// Any failure of the fast path falls back to the plain walk, for one line or for the rest of the
// statement; the posting itself never fails here.
//
// Main thread only (the posting loop); the caches and the run state are process-wide without locks.

#include <QString>
#include <QStringList>

#include <memory>

class TKeywordScan;
class TMemTable;
struct TRuleFields;

// The temporary row that the posting puts into each keyword-rule table for a line that a review
// choice or an advanced rule decides, and the filter that shows only it. While the filter is on, the
// per-row test answers yes on that row.
inline constexpr int TemporaryRuleRowId = -999999;
QString TemporaryRuleFilter();

// The keyword a description goes to among a fixed list of keywords: the same answer as BestKeyword
// over the same list, found in one scan of the description.
class TKwIndex
{
public:
    // AUWords: the keywords as stored (they are normalised here), in list order.
    explicit TKwIndex(const QStringList &AUWords);
    ~TKwIndex();
    TKwIndex(const TKwIndex &) = delete;
    TKwIndex &operator=(const TKwIndex &) = delete;

    // The index of the keyword the description goes to, or -1; AInside when it was found only
    // inside a word.
    int Best(const QString &AUpperDesc, bool &AInside) const;
    // The same for a description already normalised; APos is where the chosen keyword stands in it:
    // its word-start position (1 when it has none), or its first position when found inside a word.
    int BestNormalised(const QString &ANormDesc, bool &AInside, qsizetype &APos) const;

    int Count() const { return static_cast<int>(FWords.size()); }
    // Keyword i normalised.
    const QString &Word(int i) const { return FWords[i]; }

private:
    QStringList FWords;
    QStringList FKeys;   // the scan's keys: the words trimmed, and empty for a repeated word
    std::unique_ptr<TKeywordScan> FScan;
};

// --- the per-row test ----------------------------------------------------------------------------

// Above 0 when the row whose keyword is ARowWord is the rule for the description (the position of
// the keyword in it), else 0. Without a table: the first position of the keyword in the description.
// With a table, the table's current row is the row asked about.
int MatchKeywordRow(TMemTable *ATable, const QString &ARowWord, const QString &ADesc);

// Forgets the per-row test's snapshots (the posting does so when it resets its temporary rows).
void ClearKeywordSnaps();

// --- the posting run -----------------------------------------------------------------------------

// How the summary times the fast path: each line's lookup (the lines are the caller's slow work,
// such as one QuickBooks add a line), or the run from its first line to EndRuleMatch (the lines are
// filled in memory, thousands in a few milliseconds, where reading the clock twice a line would
// weigh on them). Check mode times each line, as its old and new figures are compared.
enum class TRuleMatchTiming { EachLine, WholeRun };

// Once per statement, before its lines: clears the snapshots and counters and reads the switch
// (tavrel.ini [Posting] FastRuleMatch, default 1) and check mode from the data folder.
void BeginRuleMatch(const QString &ADataDir, TRuleMatchTiming ATiming = TRuleMatchTiming::EachLine);

// Once per line: leaves the table on the row where the walk starts; AFirst and ALast are the 0-based
// range of rows the walk may visit. With the fast path: the deciding row to the last row, or the
// last row alone when no keyword fits; otherwise (switched off, empty or filtered table, a row that
// cannot be reached) the whole table from its first row.
void LocateRuleForLine(TMemTable &ATable, const QString &AUpperDesc, int &AFirst, int &ALast);

// The per-row test of the walk, answered from the located row when the table and the description
// are those of the last located line; otherwise MatchKeywordRow.
int MatchKeywordRowFast(TMemTable &ATable, const QString &ARowWord, const QString &AUpperDesc);

// What a rule row gives a line: its account, its party and its empty-party flag, as stored.
struct TRuleRowValues
{
    QString Account;
    QString Party;
    bool EmptyParty = false;
};

// LocateRuleForLine and the walk's answer in one: with the fast path the deciding row's values are
// answered straight from the table's snapshot, which keeps each row's values once read while the
// rows stay as they are, and the table is not moved. Otherwise (switched off, check mode, an empty
// or filtered table, a snapshot that does not fit the rows) the table is left as LocateRuleForLine
// leaves it, for the walk from First to Last.
struct TRuleLocation
{
    bool Decided = false;
    const TRuleRowValues *Rule = nullptr;   // Decided: the deciding row's values; null: no keyword fits
    int First = 0;
    int Last = -1;
};
// AFields: the table's rule fields. Rule stays good until the next call of the walk.
TRuleLocation LocateRuleValues(TMemTable &ATable, const QString &AUpperDesc, const TRuleFields &AFields);

// The posting added or removed rows of the keyword tables during the run: every snapshot is
// compared with its table once more before its next use.
void MarkWalkSnapsForCheck();

// The posting adds a temporary row to a table and removes it again before anything else can touch
// the table (main thread, one line at a time). It takes a mark before adding the row and, once the
// row is gone and MarkWalkSnapsForCheck was called, tells the walk that the rows are as they were
// at the mark: the table's snapshot then needs no comparison beyond what it needed at the mark.
struct TWalkRowsMark
{
    const void *Snapshot = nullptr;
    bool Check = false;
    bool Current = false;   // the snapshot was of the rows as they stood
};
TWalkRowsMark WalkRowsMark(TMemTable &ATable);
void NoteWalkRowsRestored(TMemTable &ATable, const TWalkRowsMark &AMark);

// Once per statement, after its lines: the summary line in the timing log; zeroes the counters.
void EndRuleMatch();

// Tests: the counters of the statement under way.
struct TRuleWalkStats
{
    int Lines = 0;
    int Mismatches = 0;
    int LeftToWalk = 0;
    bool FastPath = false;
    bool CheckMode = false;
    int SnapshotsBuilt = 0;   // walk snapshots built since BeginRuleMatch
};
TRuleWalkStats RuleWalkStatsForTests();
