#include "uRuleWalk.h"

#include "uKeywordScan.h"
#include "uMatchText.h"
#include "uRuleFields.h"

#include "platform/uIniFile.h"
#include "platform/uMemTable.h"
#include "platform/uErrors.h"
#include "quickbooks/uQBDTiming.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <typeinfo>
#include <vector>

namespace {

// Where a chosen keyword stands in a description: its word-start position, 1 when it has none, or
// its first position when it was only found inside a word.
int KeywordPosition(const QString &word, const QString &normDesc, bool inside)
{
    if (inside)
        return static_cast<int>(normDesc.indexOf(word) + 1);
    const qsizetype p = WordStartPos(word, normDesc);
    return p > 0 ? static_cast<int>(p) : 1;
}

// Pauses a table's controls and puts its current row back afterwards (a failure to get back is
// ignored: the walk that follows positions the table itself).
class TKeepRow
{
public:
    explicit TKeepRow(TMemTable &table) : FTable(table), FRecNo(table.RecNo()) { FTable.DisableControls(); }
    ~TKeepRow()
    {
        try {
            if (FRecNo > 0 && FRecNo <= FTable.RecordCount())
                FTable.SetRecNo(FRecNo);
        } catch (const std::exception &e) {
            qInfo("keyword snapshot: could not return to row %d: %s", FRecNo, e.what());
        }
        FTable.EnableControls();
    }
    TKeepRow(const TKeepRow &) = delete;
    TKeepRow &operator=(const TKeepRow &) = delete;

private:
    TMemTable &FTable;
    int FRecNo;
};

// A line decided by a review choice or an advanced rule: the walk sees only the temporary row, and
// that row is the line's rule whatever its description (an empty one included).
bool OnTemporaryRow(TMemTable &table)
{
    if (!table.Filtered() || table.Filter() != TemporaryRuleFilter())
        return false;
    TField *id = table.FindField(QStringLiteral("ID"));
    return id && !table.Eof() && table.RecNo() > 0 && id->AsLargeInt() == TemporaryRuleRowId;
}

// --- the per-row test's snapshots ---------------------------------------------------------------

struct TKwSnap
{
    int Count = 0;
    QStringList Words;
    std::unique_ptr<TKwIndex> Index;   // made on first use
    // The last choice asked of this snapshot: a walk asks every row about the same description.
    QString LastDesc;
    int LastBest = -1;
    bool LastInside = false;
};

QHash<const TMemTable *, std::shared_ptr<TKwSnap>> &KwSnaps()
{
    static QHash<const TMemTable *, std::shared_ptr<TKwSnap>> snaps;
    return snaps;
}

std::shared_ptr<TKwSnap> TakeKwSnap(TMemTable &table)
{
    auto snap = std::make_shared<TKwSnap>();
    snap->Count = table.RecordCount();
    TField *word = table.FindField(QStringLiteral("WORD"));
    if (word) {
        TKeepRow keep(table);
        snap->Words.reserve(snap->Count);
        for (table.First(); !table.Eof(); table.Next())
            snap->Words << NormalizeMatchText(word->AsString());
    }
    KwSnaps().insert(&table, snap);
    return snap;
}

std::shared_ptr<TKwSnap> KwSnapFor(TMemTable &table)
{
    const auto it = KwSnaps().constFind(&table);
    if (it != KwSnaps().constEnd() && (*it)->Count == table.RecordCount())
        return *it;
    return TakeKwSnap(table);
}

int BestOfSnap(TKwSnap &snap, const QString &normDesc, bool &inside)
{
    if (snap.LastDesc == normDesc && !snap.LastDesc.isNull()) {
        inside = snap.LastInside;
        return snap.LastBest;
    }
    if (!snap.Index)
        snap.Index = std::make_unique<TKwIndex>(snap.Words);
    qsizetype pos = 0;
    snap.LastBest = snap.Index->BestNormalised(normDesc, snap.LastInside, pos);
    snap.LastDesc = normDesc;
    inside = snap.LastInside;
    return snap.LastBest;
}

// --- the fast path's snapshots ------------------------------------------------------------------

struct TWalkSnap
{
    int Count = 0;
    TRowsStamp Stamp;             // the rows' state when it was taken
    QString Order;                // and the index they were walked in
    QStringList RawWords;         // each row's WORD as stored
    QStringList Words;
    std::vector<qint64> IDs;      // 0 each when the table has no ID column
    std::vector<int> FirstOf;     // first row with the same word
    std::unique_ptr<TKwIndex> Index;
    bool Check = false;
    bool Kept = false;            // from an earlier statement: looked at before its first use
    // Each row's values once read, while the rows stay at Stamp (cleared when it moves on).
    std::vector<TRuleRowValues> Values;
    std::vector<bool> ValueRead;
};

QHash<const TMemTable *, std::shared_ptr<TWalkSnap>> &WalkSnaps()
{
    static QHash<const TMemTable *, std::shared_ptr<TWalkSnap>> snaps;
    return snaps;
}

// The state of the posting run.
struct TRunState
{
    bool SwitchedOff = false;   // by the setting
    bool FastPath = false;
    bool CheckMode = false;
    // The last located line.
    const TMemTable *Table = nullptr;
    QString Desc;
    int RowNo = 0;              // 1-based; 0: no keyword
    int Pos = 0;
    // Statistics of the statement.
    int Lines = 0;
    int Mismatches = 0;
    int LeftToWalk = 0;
    qint64 WalkNs = 0;
    qint64 FastNs = 0;
    int SnapshotsBuilt = 0;
    bool TimeEachLine = true;   // else the run from its first line (see TRuleMatchTiming)
    qint64 FirstLineNs = 0;     // the run timed whole: when its first line began
};

TRunState &Run()
{
    static TRunState state;
    return state;
}

void ForgetLocated()
{
    TRunState &run = Run();
    run.Table = nullptr;
    run.Desc.clear();
    run.RowNo = 0;
    run.Pos = 0;
}

qint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Adds the time of its scope to a sum; off, it reads no clock.
class TTimer
{
public:
    explicit TTimer(qint64 &sum, bool on = true) : FSum(sum), FOn(on), FStart(on ? NowNs() : 0) {}
    ~TTimer()
    {
        if (FOn)
            FSum += NowNs() - FStart;
    }
    TTimer(const TTimer &) = delete;
    TTimer &operator=(const TTimer &) = delete;

private:
    qint64 &FSum;
    bool FOn;
    qint64 FStart;
};

// The fast path's time of a line, or of the run from the line it starts.
TTimer FastPathTimer(TRunState &run)
{
    if (!run.TimeEachLine && run.FirstLineNs == 0)
        run.FirstLineNs = NowNs();
    return TTimer(run.FastNs, run.TimeEachLine);
}

qint64 RowId(TField *id) { return id ? id->AsLargeInt() : 0; }

std::shared_ptr<TWalkSnap> BuildWalkSnap(TMemTable &table)
{
    TField *word = table.FindField(QStringLiteral("WORD"));
    if (!word)
        return nullptr;
    TField *id = table.FindField(QStringLiteral("ID"));
    auto snap = std::make_shared<TWalkSnap>();
    snap->Count = table.RecordCount();
    snap->Stamp = table.RowsStamp();
    snap->Order = table.IndexFieldNames();
    table.DisableControls();
    try {
        for (table.First(); !table.Eof(); table.Next()) {
            snap->RawWords << word->AsString();
            snap->Words << NormalizeMatchText(snap->RawWords.back());
            snap->IDs.push_back(RowId(id));
        }
    } catch (...) {
        table.EnableControls();
        throw;
    }
    table.EnableControls();
    if (snap->Words.size() != snap->Count)
        return nullptr;
    QHash<QString, int> first;
    snap->FirstOf.reserve(static_cast<size_t>(snap->Count));
    for (int i = 0; i < snap->Count; ++i)
    {
        auto it = first.constFind(snap->Words[i]);
        if (it == first.constEnd())
            it = first.insert(snap->Words[i], i);
        snap->FirstOf.push_back(*it);
    }
    snap->Index = std::make_unique<TKwIndex>(snap->Words);
    ++Run().SnapshotsBuilt;
    return snap;
}

// The rows are those of the snapshot: every row's ID (or word, without an ID column) is compared.
bool WalkSnapValid(TMemTable &table, const TWalkSnap &snap)
{
    TField *word = table.FindField(QStringLiteral("WORD"));
    if (!word || table.RecordCount() != snap.Count)
        return false;
    TField *id = table.FindField(QStringLiteral("ID"));
    int i = 0;
    for (table.First(); !table.Eof(); table.Next(), ++i) {
        if (i >= snap.Count)
            return false;
        const bool same = id ? id->AsLargeInt() == snap.IDs[static_cast<size_t>(i)]
                             : NormalizeMatchText(word->AsString()) == snap.Words[i];
        if (!same)
            return false;
    }
    return i == snap.Count;
}

// The rows are still those of the snapshot, with their keywords, in the same order: the same state
// of the rows and index; else each row's ID and keyword as stored compared.
bool WalkSnapStillHolds(TMemTable &table, TWalkSnap &snap)
{
    if (snap.Stamp == table.RowsStamp() && snap.Order == table.IndexFieldNames())
        return true;
    TField *word = table.FindField(QStringLiteral("WORD"));
    if (!word || table.RecordCount() != snap.Count)
        return false;
    TField *id = table.FindField(QStringLiteral("ID"));
    int i = 0;
    table.DisableControls();
    try {
        for (table.First(); !table.Eof() && i < snap.Count; table.Next(), ++i) {
            if ((id && id->AsLargeInt() != snap.IDs[static_cast<size_t>(i)]) || word->AsString() != snap.RawWords[i])
                break;
        }
    } catch (...) {
        table.EnableControls();
        throw;
    }
    const bool same = i == snap.Count && table.Eof();
    table.EnableControls();
    if (same) {
        // The same rows may hold other accounts and parties now.
        snap.Stamp = table.RowsStamp();
        snap.Order = table.IndexFieldNames();
        snap.Values.clear();
        snap.ValueRead.clear();
    }
    return same;
}

std::shared_ptr<TWalkSnap> WalkSnapFor(TMemTable &table, bool rebuild)
{
    std::shared_ptr<TWalkSnap> snap = WalkSnaps().value(&table);
    if (snap && (rebuild || snap->Count != table.RecordCount()))
        snap.reset();
    if (snap && snap->Kept) {
        snap->Kept = false;
        if (!WalkSnapStillHolds(table, *snap))
            snap.reset();
    }
    if (snap && snap->Check) {
        if (WalkSnapValid(table, *snap)) {
            snap->Check = false;
        } else {
            snap.reset();
        }
    }
    if (!snap) {
        WalkSnaps().remove(&table);
        snap = BuildWalkSnap(table);
        if (snap)
            WalkSnaps().insert(&table, snap);
    }
    return snap;
}

bool GoToSnapRow(TMemTable &table, const TWalkSnap &snap, int index)
{
    if (index < 0 || index >= snap.Count)
        return false;
    if (table.Eof())
        table.First();
    table.SetRecNo(index + 1);
    if (table.RecNo() != index + 1)
        return false;
    TField *word = table.FindField(QStringLiteral("WORD"));
    if (!word || NormalizeMatchText(word->AsString()) != snap.Words[index])
        return false;
    TField *id = table.FindField(QStringLiteral("ID"));
    return !id || id->AsLargeInt() == snap.IDs[static_cast<size_t>(index)];
}

// The plain walk: the ID of the first row the per-row test says yes to.
std::optional<qint64> WalkedRuleId(TMemTable &table, const QString &upperDesc)
{
    TField *word = table.FindField(QStringLiteral("WORD"));
    if (!word)
        return std::nullopt;
    TField *id = table.FindField(QStringLiteral("ID"));
    for (table.First(); !table.Eof(); table.Next()) {
        if (MatchKeywordRow(&table, word->AsString(), upperDesc) > 0)
            return RowId(id);
    }
    return std::nullopt;
}

QString IdText(const std::optional<qint64> &id) { return id ? QString::number(*id) : QStringLiteral("none"); }

struct TLocated
{
    int Row = -1;    // 0-based row the table was put on
    int Best = -1;   // row of the chosen keyword; -1: none
    int Pos = 0;
};

// One try of the fast path; nothing when the row could not be reached.
std::optional<TLocated> TryFastPath(TMemTable &table, const QString &normDesc, bool rebuild)
{
    const std::shared_ptr<TWalkSnap> snap = WalkSnapFor(table, rebuild);
    if (!snap || snap->Count == 0)
        return std::nullopt;
    bool inside = false;
    qsizetype pos = 0;
    const int c = snap->Index->BestNormalised(normDesc, inside, pos);
    TLocated located;
    located.Best = c >= 0 ? snap->FirstOf[static_cast<size_t>(c)] : -1;
    located.Pos = static_cast<int>(pos);
    located.Row = located.Best >= 0 ? located.Best : snap->Count - 1;
    if (!GoToSnapRow(table, *snap, located.Row))
        return std::nullopt;
    return located;
}

void CheckAgainstWalk(TMemTable &table, const QString &upperDesc, const std::optional<qint64> &walked)
{
    TRunState &run = Run();
    TField *id = table.FindField(QStringLiteral("ID"));
    const std::optional<qint64> fast = run.RowNo > 0 ? std::optional<qint64>(RowId(id)) : std::nullopt;
    if (fast == walked)
        return;
    ++run.Mismatches;
    QBDTimeNote(QStringLiteral("RuleMatch: mismatch line %1 old=%2 new=%3 (%4) \"%5\"")
                    .arg(run.Lines)
                    .arg(IdText(walked), IdText(fast), table.objectName(), upperDesc.left(60)));
}

// The table's snapshot when it is of the rows as they stand now: the same state of the rows and
// index, else the rows compared with it; a snapshot that no longer fits is made again.
std::shared_ptr<TWalkSnap> CurrentWalkSnap(TMemTable &table)
{
    std::shared_ptr<TWalkSnap> snap = WalkSnapFor(table, false);
    if (!snap || (snap->Stamp == table.RowsStamp() && snap->Order == table.IndexFieldNames()))
        return snap;
    if (WalkSnapStillHolds(table, *snap))
        return snap;
    return WalkSnapFor(table, true);
}

// A row's values, read from the table the first time they are asked for; null when the row
// cannot be reached.
const TRuleRowValues *RowValues(TMemTable &table, TWalkSnap &snap, int index, const TRuleFields &fields)
{
    if (snap.ValueRead.empty()) {
        snap.Values.resize(static_cast<size_t>(snap.Count));
        snap.ValueRead.assign(static_cast<size_t>(snap.Count), false);
    }
    TRuleRowValues &values = snap.Values[static_cast<size_t>(index)];
    if (!snap.ValueRead[static_cast<size_t>(index)]) {
        if (!GoToSnapRow(table, snap, index))
            return nullptr;
        values.Account = fields.Account.AsString();
        values.Party = fields.Party.AsString();
        values.EmptyParty = fields.EmptyParty.AsBoolean();
        snap.ValueRead[static_cast<size_t>(index)] = true;
    }
    return &values;
}

void LocateFast(TMemTable &table, const QString &upperDesc, int &first, int &last)
{
    TRunState &run = Run();
    std::optional<qint64> walked;
    if (run.CheckMode) {
        TTimer timer(run.WalkNs);
        walked = WalkedRuleId(table, upperDesc);
    }
    const QString normDesc = NormalizeMatchText(upperDesc);
    std::optional<TLocated> located;
    {
        const TTimer timer = FastPathTimer(run);
        located = TryFastPath(table, normDesc, false);
        if (!located)
            located = TryFastPath(table, normDesc, true);
    }
    if (!located) {
        ++run.LeftToWalk;
        table.First();
        return;
    }
    first = located->Row;
    last = table.RecordCount() - 1;
    run.Table = &table;
    // Kept past the line: a text of its own, as the caller's may be borrowed from its table.
    run.Desc = QString(upperDesc.constData(), upperDesc.size());
    run.RowNo = located->Best + 1;
    run.Pos = located->Pos;
    if (run.CheckMode)
        CheckAgainstWalk(table, upperDesc, walked);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TKwIndex

TKwIndex::TKwIndex(const QStringList &AUWords)
{
    FWords.reserve(AUWords.size());
    FKeys.reserve(AUWords.size());
    QSet<QString> seen;
    for (const QString &word : AUWords) {
        FWords << NormalizeMatchText(word);
        // Only the first of identical keywords can be chosen; the scan looks for trimmed forms,
        // which occur wherever the keyword does.
        const bool isNew = !seen.contains(FWords.back());
        seen.insert(FWords.back());
        FKeys << (isNew ? FWords.back().trimmed() : QString());
    }
    FScan = std::make_unique<TKeywordScan>(FKeys);
}

TKwIndex::~TKwIndex() = default;

int TKwIndex::Best(const QString &AUpperDesc, bool &AInside) const
{
    qsizetype pos = 0;
    return BestNormalised(NormalizeMatchText(AUpperDesc), AInside, pos);
}

int TKwIndex::BestNormalised(const QString &ANormDesc, bool &AInside, qsizetype &APos) const
{
    AInside = false;
    APos = 0;
    if (ANormDesc.isEmpty())
        return -1;
    // One list a thread, kept: a posting asks for thousands of lines in a row.
    thread_local std::vector<TKeyPlace> found;
    FScan->FindPlaces(ANormDesc, found);
    const TKeywordPick pick = PickKeyword(
        ANormDesc, found, [this](int i) -> const QString & { return FWords[i]; },
        [this](int i) -> const QString & { return FKeys[i]; });
    if (pick.Index < 0)
        return -1;
    AInside = pick.Inside;
    APos = pick.At;
    return pick.Index;
}

// ---------------------------------------------------------------------------------------------
// The per-row test

int MatchKeywordRow(TMemTable *ATable, const QString &ARowWord, const QString &ADesc)
{
    if (ATable && OnTemporaryRow(*ATable))
        return 1;
    const QString k = NormalizeMatchText(ARowWord);
    const QString d = NormalizeMatchText(ADesc);
    if (k.isEmpty() || !d.contains(k))
        return 0;
    if (!ATable)
        return static_cast<int>(d.indexOf(k) + 1);
    std::shared_ptr<TKwSnap> snap = KwSnapFor(*ATable);
    const int recNo = ATable->RecNo();
    if (recNo < 1 || recNo > snap->Words.size() || snap->Words[recNo - 1] != k)
        snap = TakeKwSnap(*ATable);
    bool inside = false;
    const int best = BestOfSnap(*snap, d, inside);
    if (best < 0 || snap->Words[best] != k)
        return 0;
    return KeywordPosition(k, d, inside);
}

void ClearKeywordSnaps()
{
    KwSnaps().clear();
}

// ---------------------------------------------------------------------------------------------
// The posting run

void BeginRuleMatch(const QString &ADataDir, TRuleMatchTiming ATiming)
{
    ClearKeywordSnaps();
    // The keyword index of a rule table is built once for its rows: a statement after another
    // takes it when the rows and their keywords are still the same.
    for (const std::shared_ptr<TWalkSnap> &snap : std::as_const(WalkSnaps()))
        snap->Kept = true;
    TRunState &run = Run();
    run = TRunState();
    // A missing or unreadable tavrel.ini reads as empty: the fast path stays on.
    const int fast = TIniFile(QDir(ADataDir).filePath(QStringLiteral("tavrel.ini")))
                         .ReadInteger(QStringLiteral("Posting"), QStringLiteral("FastRuleMatch"), 1);
    run.SwitchedOff = fast == 0;
    run.FastPath = !run.SwitchedOff;
    const QDir dir(ADataDir);
    run.CheckMode = run.FastPath
                    && (QFileInfo::exists(dir.filePath(QStringLiteral("qa_rulecheck")))
                        || QFileInfo::exists(dir.filePath(QStringLiteral("qa_rulecheck.txt"))));
    run.TimeEachLine = ATiming == TRuleMatchTiming::EachLine || run.CheckMode;
}

namespace {

// The fast path failed: the walk decides this line from the first row, and the rest of the statement.
void LeaveToTheWalk(TMemTable &table, const std::exception &e, int &first, int &last)
{
    ForgetLocated();
    Run().FastPath = false;
    QBDTimeNote(QStringLiteral("RuleMatch: the walk decides the rest of this statement: %1: %2")
                    .arg(ErrorTypeName(e), QString::fromUtf8(e.what())));
    first = 0;
    last = table.RecordCount() - 1;
    table.First();
}

} // namespace

void LocateRuleForLine(TMemTable &ATable, const QString &AUpperDesc, int &AFirst, int &ALast)
{
    TRunState &run = Run();
    ForgetLocated();
    AFirst = 0;
    ALast = ATable.RecordCount() - 1;
    ++run.Lines;
    if (!run.FastPath || ATable.IsEmpty() || ATable.Filtered()) {
        ATable.First();
        return;
    }
    try {
        LocateFast(ATable, AUpperDesc, AFirst, ALast);
    } catch (const std::exception &e) {
        LeaveToTheWalk(ATable, e, AFirst, ALast);
    }
}

TRuleLocation LocateRuleValues(TMemTable &ATable, const QString &AUpperDesc, const TRuleFields &AFields)
{
    TRunState &run = Run();
    TRuleLocation at;
    if (run.FastPath && !run.CheckMode && !ATable.IsEmpty() && !ATable.Filtered()) {
        ForgetLocated();
        try {
            const TTimer timer = FastPathTimer(run);
            if (const std::shared_ptr<TWalkSnap> snap = CurrentWalkSnap(ATable); snap && snap->Count > 0) {
                bool inside = false;
                qsizetype pos = 0;
                const int c = snap->Index->BestNormalised(NormalizeMatchText(AUpperDesc), inside, pos);
                at.Rule = c >= 0 ? RowValues(ATable, *snap, snap->FirstOf[static_cast<size_t>(c)], AFields) : nullptr;
                at.Decided = c < 0 || at.Rule;
            }
        } catch (const std::exception &e) {
            ++run.Lines;
            LeaveToTheWalk(ATable, e, at.First, at.Last);
            return at;
        }
        if (at.Decided) {
            ++run.Lines;
            return at;
        }
    }
    // The walk decides: the table placed for it, the line counted there.
    LocateRuleForLine(ATable, AUpperDesc, at.First, at.Last);
    return at;
}

int MatchKeywordRowFast(TMemTable &ATable, const QString &ARowWord, const QString &AUpperDesc)
{
    const TRunState &run = Run();
    if (run.Table == &ATable && run.Desc == AUpperDesc && !run.Desc.isNull())
        return run.RowNo > 0 && ATable.RecNo() == run.RowNo ? run.Pos : 0;
    return MatchKeywordRow(&ATable, ARowWord, AUpperDesc);
}

TWalkRowsMark WalkRowsMark(TMemTable &ATable)
{
    TWalkRowsMark mark;
    if (const std::shared_ptr<TWalkSnap> snap = WalkSnaps().value(&ATable)) {
        mark.Snapshot = snap.get();
        mark.Check = snap->Check;
        mark.Current = snap->Stamp == ATable.RowsStamp() && snap->Order == ATable.IndexFieldNames();
    }
    return mark;
}

void NoteWalkRowsRestored(TMemTable &ATable, const TWalkRowsMark &AMark)
{
    const std::shared_ptr<TWalkSnap> snap = WalkSnaps().value(&ATable);
    if (!snap || snap.get() != AMark.Snapshot)
        return;
    snap->Check = AMark.Check;
    // The rows are those it was taken of: it stays of the rows as they stand, with its values.
    if (AMark.Current) {
        snap->Stamp = ATable.RowsStamp();
        snap->Order = ATable.IndexFieldNames();
    }
}

QString TemporaryRuleFilter()
{
    return QStringLiteral("ID = -999999");
}

void MarkWalkSnapsForCheck()
{
    for (const std::shared_ptr<TWalkSnap> &snap : std::as_const(WalkSnaps()))
        snap->Check = true;
}

void EndRuleMatch()
{
    TRunState &run = Run();
    if (run.Lines == 0)
        return;
    if (!run.TimeEachLine && run.FirstLineNs != 0)
        run.FastNs = NowNs() - run.FirstLineNs;
    const auto ms = [](qint64 ns) { return static_cast<int>(ns / 1000000); };
    const QString byWalk =
        run.LeftToWalk > 0 ? QStringLiteral(", %1 by the walk").arg(run.LeftToWalk) : QString();
    if (run.SwitchedOff)
        QBDTimeNote(QStringLiteral("RuleMatch: %1 lines, the walk as before (tavrel.ini FastRuleMatch=0)")
                        .arg(run.Lines));
    else if (run.CheckMode)
        QBDTimeNote(QStringLiteral("RuleMatch: %1 lines, %2 mismatches, old %3 ms, new %4 ms%5")
                        .arg(run.Lines)
                        .arg(run.Mismatches)
                        .arg(ms(run.WalkNs))
                        .arg(ms(run.FastNs))
                        .arg(byWalk));
    else
        QBDTimeNote(QStringLiteral("RuleMatch: %1 lines, new %2 ms (old walk not run)%3")
                        .arg(run.Lines)
                        .arg(ms(run.FastNs))
                        .arg(byWalk));
    run.Lines = 0;
    run.Mismatches = 0;
    run.LeftToWalk = 0;
    run.WalkNs = 0;
    run.FastNs = 0;
    run.FirstLineNs = 0;
}

TRuleWalkStats RuleWalkStatsForTests()
{
    const TRunState &run = Run();
    return TRuleWalkStats{run.Lines, run.Mismatches, run.LeftToWalk, run.FastPath, run.CheckMode,
                          run.SnapshotsBuilt};
}
