/*
 * Implements a dataset held in memory. The rows live in a column store that clones may share, and
 * each dataset keeps a view, a list of row slots in its own order and filter, with a cursor into
 * it. Edits collect in a record buffer until Post writes them to the store. A change raises the
 * store's version, and a dataset that finds a version it has not seen rebuilds its view on next
 * use. Detail datasets follow a master as observers, and the loader stages rows in a store of its
 * own until Commit splices them in.
 */
#include "platform/uMemTable.h"

#include "platform/uFilterExpr.h"
#include "platform/uMemTableOrder.h"
#include "platform/uMemTableStore.h"
#include "platform/uMemTableValue.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

using memtable::TValue;
using memtable::IsNullValue;
using memtable::CompareValues;
using memtable::TStore;

// ---------------------------------------------------------------------------------------------
// Errors

EDatabaseError::EDatabaseError(const QString &message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

void Abort()
{
    throw EAbort();
}

// ---------------------------------------------------------------------------------------------
// Types

const char *FieldTypeName(TFieldType type)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // a type added later. The return after the switch covers a value outside the enumeration. Two
    // pairs of types share a name, so the result cannot be turned back into a type.
    switch (type) {
    case ftUnknown: return "unknown";
    case ftString: return "string";
    case ftWideString: return "wide string";
    case ftSmallint: return "small integer";
    case ftInteger: return "integer";
    case ftWord: return "word";
    case ftLargeint: return "large integer";
    case ftAutoInc: return "auto-increment";
    case ftBoolean: return "Boolean";
    case ftFloat: return "float";
    case ftSingle: return "single";
    case ftCurrency: return "currency";
    case ftBCD: return "BCD";
    case ftFMTBcd: return "BCD";
    case ftDate: return "date";
    case ftTime: return "time";
    case ftDateTime: return "date-time";
    case ftTimeStamp: return "time stamp";
    case ftMemo: return "memo";
    case ftWideMemo: return "wide memo";
    case ftBlob: return "blob";
    case ftGraphic: return "graphic";
    case ftBytes: return "bytes";
    case ftVarBytes: return "bytes";
    }
    return "unknown";
}

// Memo types count as text here and as blobs in IsBlobType, so code that branches on both tests
// depends on which one it asks first.
bool IsStringType(TFieldType t) { return t == ftString || t == ftWideString || t == ftMemo || t == ftWideMemo; }
// Boolean is left out although its value is also held as a qint64. Aggregate relies on that: a SUM
// over a Boolean field is refused instead of counting ones.
bool IsIntegerType(TFieldType t)
{
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint || t == ftAutoInc;
}
bool IsFloatType(TFieldType t) { return t == ftFloat || t == ftSingle; }
// Values of these types are held as a qint64 of ten-thousandths, so 1.50 is stored as 15000. Code
// that finds a qint64 in a TValue has to ask this before it uses the number.
bool IsMoneyType(TFieldType t) { return t == ftCurrency || t == ftBCD || t == ftFMTBcd; }
bool IsDateTimeType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp; }
bool IsBlobType(TFieldType t)
{
    return t == ftBlob || t == ftGraphic || t == ftBytes || t == ftVarBytes || t == ftMemo
           || t == ftWideMemo;
}

// The reference is to the element held in FDefs, which is how AddCalcField and its siblings set
// the kind and the key names after the plain field was added.
TFieldDef &TFieldDefs::Add(const QString &name, TFieldType type, int size, bool required)
{
    if (name.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("A field needs a name."));
    // IndexOf ignores case, so "Id" is refused once "ID" exists. Every lookup by name relies on
    // there being at most one match.
    if (IndexOf(name) >= 0)
        throw EDatabaseError(QStringLiteral("Duplicate field name '%1'.").arg(name));
    TFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    def.Required = required;
    FDefs.push_back(std::move(def));
    return FDefs.back();
}

int TFieldDefs::IndexOf(const QString &name) const
{
    // Names of another length never compare equal (case is folded a unit at a time).
    for (size_t i = 0; i < FDefs.size(); ++i)
        if (FDefs[i].Name.size() == name.size() && FDefs[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// Null means no such field. The pointer leads into FDefs, so it is meant for use at once and not
// for keeping while fields are added.
TFieldDef *TFieldDefs::Find(const QString &name)
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &FDefs[static_cast<size_t>(i)];
}

const TFieldDef *TFieldDefs::Find(const QString &name) const
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &FDefs[static_cast<size_t>(i)];
}

// ---------------------------------------------------------------------------------------------

namespace {

// Splits a list of field names at semicolons and commas, trims the parts and drops empty ones: "A;
// B,,C" gives A, B and C, and an empty text gives an empty list. Index marks such as ":D" stay
// attached to their name for the caller to take off.
QStringList SplitNames(const QString &names)
{
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = names.size();
    // The loop runs one step past the last character, so that the last name is closed by the same
    // code as the ones before a separator.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && names[i] != u';' && names[i] != u',')
            continue;
        const QString part = names.mid(start, i - start).trimmed();
        if (!part.isEmpty())
            out << part;
        start = i + 1;
    }
    return out;
}

// Brings the key values of a search into one list. A single value becomes a list of one, so that
// FindRow's comparison of the two counts also catches one value given for two fields.
QVariantList ValuesAsList(const QVariant &values, int count)
{
    if (values.metaType().id() == QMetaType::QVariantList)
        return values.toList();
    // A string list is taken apart only when several fields are searched; for a single field it
    // stays one value.
    if (values.metaType().id() == QMetaType::QStringList && count > 1) {
        QVariantList out;
        for (const QString &s : values.toStringList())
            out << s;
        return out;
    }
    return QVariantList{values};
}

[[noreturn]] void ThrowClosed()
{
    throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset."));
}

} // namespace

// ---------------------------------------------------------------------------------------------

class TMasterLink;

// The state behind one TMemTable. A row is named by its slot, its index in the store's columns,
// while Cur is a position in View. Clones therefore share slots but not positions, and a slot is
// what has to be remembered across anything that may rebuild the view.
struct TMemTable::TData
{
    explicit TData(TMemTable *owner) : q(owner) {}

    TMemTable *q;
    // Defs, Fields, Col, LookupSource and Calc are all indexed by field number, and Buf by store
    // column. Col translates the first kind of index into the second.
    TFieldDefs Defs;
    // Held by pointer so that a TField handed out by FindField keeps its address when the vector
    // grows.
    std::vector<std::unique_ptr<TField>> Fields;
    std::vector<int> Col;                           // field -> store column, -1 when not stored
    // A QPointer turns null when the lookup dataset is destroyed, and ReadLookup then gives null.
    std::vector<QPointer<TMemTable>> LookupSource;  // per field, for lookup fields
    std::shared_ptr<TStore> Store;
    // Set by CloneCursor before Open. It tells InternalOpen to keep the store that is already
    // there instead of making an empty one.
    bool Clone = false;

    TDataSetState State = dsInactive;
    std::vector<quint32> View;
    // The store version that View reflects. While it differs from the store's own version,
    // positions in View may be out of date, and Sync has to run before they are used.
    std::uint64_t Seen = 0;
    // True while the view is exactly what a new view would be: after Rebuild, until a post puts a
    // row in its index place among rows of equal keys (an edit, an insert before the end), which a
    // new view would order by the rows' natural order instead.
    bool InOrder = true;
    // The view as it was when a filter was set, kept while the rows are as they were: a filter
    // change walks it (in index order already, so nothing is sorted again), and taking the filter
    // off puts it back (a temporary row's filter at posting, a screen's filter box) without walking
    // or sorting every row. Only a view without a master that is what a new view would be is kept.
    struct TUnfiltered
    {
        std::vector<quint32> View;
        // Only compared with the present store, never dereferenced, so it may outlast the store it
        // pointed to.
        const TStore *Store = nullptr;
        std::uint64_t Epoch = 0;
        std::uint64_t Version = 0;
        QString Index;
        bool Valid = false;
    } Unfiltered;
    // The kept view still holds every row of the table in this view's order.
    bool UnfilteredCurrent() const
    {
        // Each part rules out one way for the kept rows to be wrong: a master that narrows them,
        // another store, rows changed since, or another index.
        const TUnfiltered &kept = Unfiltered;
        return kept.Valid && !Master && Store && kept.Store == Store.get() && kept.Epoch == Store->Epoch
               && kept.Version == Store->Version && kept.Index == IndexText;
    }
    // Position in View, -1 when there is no row.
    int Cur = -1;
    // Eof and Bof record the outcome of the last move and cannot be derived from Cur. Arriving on
    // the last row leaves Eof false; only a further step that finds no row sets it, with the
    // cursor staying where it is.
    bool Eof = true;
    bool Bof = true;

    // Editing
    std::vector<TValue> Buf;     // by store column
    // A slot and not a position, so that an edit survives a rebuild of the view caused by another
    // cursor.
    quint32 EditSlot = 0;
    // Where a grid shows the unposted row. Posting does not use it: the place of the stored row
    // follows from InsertAppend, Cur and the index.
    int InsertPos = -1;
    bool InsertAppend = false;
    // Set when a field is written, and cleared after OnNewRecord. CheckBrowseMode posts the row if
    // it is true and cancels it if not.
    bool Modified = false;

    // Calculated fields of the current row
    std::vector<TValue> Calc;    // by field
    // Calc belongs to the cursor's row as it stands, so moving the cursor, writing a field or
    // leaving an edit has to clear this flag.
    bool CalcValid = false;
    std::vector<TValue> *CalcTarget = nullptr;   // set while OnCalcFields runs
    qint64 CtxSlot = -1;                          // reading a row other than the current one

    // Order
    QString IndexText;
    struct TKey
    {
        int Col;
        bool Desc;
    };
    std::vector<TKey> Keys;
    int LeadField = -1;            // field of the first index key
    std::vector<int> LeadFields;   // field of each index key

    // Master link
    QPointer<TMemTable> Master;
    QString MasterText, DetailText;
    std::unique_ptr<TMasterLink> Link;
    // The master's key values, already converted to the types of the detail fields, one for each
    // entry of DetailCols when MasterKeyValid is set.
    std::vector<TValue> MasterKey;
    // While a master is set and this is false, the detail dataset shows no rows at all.
    bool MasterKeyValid = false;
    std::vector<int> DetailCols;

    // Filter
    QString FilterText;
    // Null for a blank filter text, which then restricts nothing even when Filtered is on.
    std::unique_ptr<memtable::TFilterExpr> FilterExpr;
    // What FilterExpr was parsed from, and the fields its parse found by name: while each name
    // finds the same field of the same type, the same text with the same options parses to the
    // same filter.
    struct TFilterParse
    {
        QString Text;
        TFilterOptions Options = 0;
        std::vector<std::pair<QString, memtable::TFilterExpr::TFieldRef>> Fields;
    } FilterParse;
    bool Filtered = false;
    TFilterOptions FilterOpts = 0;
    // A filter that is one integer data field equal to a whole number ("ID = -999999") is tested on
    // the stored value without evaluating the expression; -1: no such filter.
    int FastEqField = -1;
    qint64 FastEqValue = 0;
    bool FastEqWhole = false;   // the filter is that comparison alone
    // A filter that is only comparisons of stored fields with constants is tested on the cells
    // of each row by the view's walk, without the row's context; empty when it is not.
    struct TCellTerm
    {
        memtable::TFilterExpr::TTerm Term;
        int Col;
        bool Screened = false;   // the "ID = n" term the walk's screen tests
    };
    std::vector<TCellTerm> CellTerms;

    bool LogChanges = true;
    // A plain counter of posted, deleted and loaded rows; the changes themselves are not recorded.
    int ChangeCount = 0;

    // Counts nested DisableControls calls. Events are held back until it is zero again.
    int Disable = 0;
    bool PendingChange = false;   // held back while disabled: a change of rows, values, state or layout
    bool PendingScroll = false;   // held back while disabled: the cursor moved
    int DisabledAt = -1;          // the cursor's position when the controls were disabled
    // The pointers are not owned, so an observer has to take itself off the list before it is
    // destroyed.
    std::vector<IDataSetObserver *> Observers;

    // --- helpers ---------------------------------------------------------------------------
    bool Active() const { return State != dsInactive; }
    bool Editing() const { return State == dsEdit || State == dsInsert; }
    void CheckActive() const
    {
        if (!Active())
            ThrowClosed();
    }

    // Brings the TField objects level with the definitions, which can also be added through
    // FieldDefs() directly. Accessors call it first for that reason. A TField knows its definition
    // only by index, so objects that exist already need no update.
    void EnsureFields()
    {
        while (static_cast<int>(Fields.size()) < Defs.Count())
            Fields.push_back(std::make_unique<TField>(*q, static_cast<int>(Fields.size())));
        if (static_cast<int>(Fields.size()) > Defs.Count())
            Fields.resize(static_cast<size_t>(Defs.Count()));
    }

    int FieldIndex(const QString &name) const { return Defs.IndexOf(name); }

    int FieldIndexOrThrow(const QString &name) const
    {
        const int i = Defs.IndexOf(name);
        if (i < 0)
            throw EDatabaseError(QStringLiteral("Field '%1' not found.").arg(name));
        return i;
    }

    const memtable::TColumn &Column(int col) const { return Store->Columns[static_cast<size_t>(col)]; }

    // A stored value's text is borrowed from the store (see uMemTableStore.h).
    TValue DataAt(int col) const
    {
        // The order of the three sources matters. A row named by CtxSlot comes first, so that a
        // filter or a lookup can read another row while an edit is open. Then comes the record
        // buffer, and only then the stored row under the cursor.
        if (CtxSlot >= 0)
            return Column(col).Value(static_cast<size_t>(CtxSlot));
        if (Editing())
            return Buf[static_cast<size_t>(col)];
        if (Cur >= 0 && Cur < static_cast<int>(View.size()))
            return Column(col).Value(View[static_cast<size_t>(Cur)]);
        return TValue();
    }

    bool HasCurrentRow() const
    {
        // Asks for the same three sources as DataAt, so a true result means that DataAt has a row
        // to read.
        return CtxSlot >= 0 || Editing() || (Cur >= 0 && Cur < static_cast<int>(View.size()));
    }

    // --- observers -------------------------------------------------------------------------
    void Notify(TDataEvent event, int info = 0)
    {
        if (Observers.empty())
            return;
        // While the controls are disabled only the fact of a change or a scroll is kept, for
        // EnableControls to report once. UpdateRecord goes through because Post needs pending
        // input at that moment, and Destroying because observers must let go of their pointer.
        // Master links are observers too, so details do not follow the master until the controls
        // are enabled.
        if (Disable > 0 && event != TDataEvent::UpdateRecord && event != TDataEvent::Destroying) {
            (event == TDataEvent::DataSetScroll ? PendingScroll : PendingChange) = true;
            return;
        }
        // An observer may add or remove observers while it is called. The copy keeps the loop
        // valid, and the search in the live list skips one that was removed in the meantime and
        // may no longer exist.
        const std::vector<IDataSetObserver *> copy = Observers;
        for (IDataSetObserver *o : copy)
            if (std::find(Observers.begin(), Observers.end(), o) != Observers.end())
                o->DataEvent(*q, event, info);
    }

    void Fire(const TDataSetNotifyEvent &handler)
    {
        if (!handler)
            return;
        const TDataSetNotifyEvent copy = handler;   // a handler may replace itself
        copy(*q);
    }

    // --- reading ---------------------------------------------------------------------------
    TValue Read(int f);
    TValue ReadAt(quint32 slot, int f);
    QStringView TextView(int f);
    void EnsureCalc();
    void ComputeCalc(std::vector<TValue> &target);
    TValue ReadLookup(int f);

    // --- view -------------------------------------------------------------------------------
    void Sync()
    {
        // Rebuilds only when another cursor has changed the store since the view was made, and
        // keeps the cursor on its row where it can. It raises no events; those were sent when the
        // rows changed.
        if (Active() && Store && Seen != Store->Version)
            Rebuild(true);
    }
    bool Accept(quint32 slot);
    // Orders two rows by the index keys, the first key that differs deciding. Rows with equal keys
    // are less in neither direction, which leaves their order to the stable sort or to the search
    // that places a row.
    bool Less(quint32 a, quint32 b) const
    {
        for (const TKey &k : Keys) {
            const int c = Column(k.Col).Compare(a, b);
            if (c != 0)
                return k.Desc ? c > 0 : c < 0;
        }
        return false;
    }
    void Rebuild(bool keepPosition);
    void SortView();   // the view in the index's order, stable
    // Puts the cursor on a position and resets what depends on it. An empty view forces Cur to -1
    // with both end flags true; otherwise both are false, and a caller such as First or Last sets
    // its own flag afterwards.
    void SetCurrent(int pos)
    {
        Cur = pos;
        CalcValid = false;
        const bool empty = View.empty();
        if (empty)
            Cur = -1;
        Eof = empty;
        Bof = empty;
    }
    // Makes no use of the index order, so it also works while a row's new values are stored but
    // the row still sits in its old place. BaseInternalPost needs exactly that.
    int PositionOf(quint32 slot) const
    {
        if (Cur >= 0 && Cur < static_cast<int>(View.size()) && View[static_cast<size_t>(Cur)] == slot)
            return Cur;
        return FindInView(View.begin(), View.end(), slot);
    }
    // From the end: a row added lately (most often the one looked for) is found at once.
    int FindInView(std::vector<quint32>::const_iterator from, std::vector<quint32>::const_iterator to,
                   quint32 slot) const
    {
        const auto it = std::find(std::make_reverse_iterator(to), std::make_reverse_iterator(from), slot);
        // The base of a reverse iterator is the element after the one it stands for. With a view
        // of 4, 7, 9 and slot 7, base() is at 9 and the element before it is at position 1.
        return it == std::make_reverse_iterator(from) ? -1 : static_cast<int>(std::prev(it.base()) - View.begin());
    }
    // The same for a view in step with the rows (Sync): in index order the row can only be among
    // those with its keys. Not while a row's new values are stored and its place not yet moved.
    // The cursor's row and the rows either side of it are looked at first, so that a walk going
    // from row to row by bookmarks taken in order finds each one without a search.
    int PositionInView(quint32 slot) const
    {
        const int n = static_cast<int>(View.size());
        for (const int pos : {Cur, Cur + 1, Cur - 1})
            if (pos >= 0 && pos < n && View[static_cast<size_t>(pos)] == slot)
                return pos;
        auto from = View.begin();
        auto to = View.end();
        if (!Keys.empty() && Seen == Store->Version) {
            const auto less = [this](quint32 a, quint32 b) { return Less(a, b); };
            from = std::lower_bound(View.begin(), View.end(), slot, less);
            to = std::upper_bound(from, View.end(), slot, less);
        }
        return FindInView(from, to, slot);
    }
    // Gives the place behind any rows with equal keys: among keys 1, 2, 2, 3 a new 2 goes to
    // position 3. The view must be in index order and must not hold the row itself.
    int InsertPosition(quint32 slot) const
    {
        const auto it = std::upper_bound(View.begin(), View.end(), slot,
                                         [this](quint32 a, quint32 b) { return Less(a, b); });
        return static_cast<int>(it - View.begin());
    }
    // Call it once this dataset's own view already shows the change. Seen is set along with the
    // version, so the next Sync here does not rebuild, while other cursors of the store still hold
    // an older number and will. They are only notified here and do their work when next used.
    void StoreChanged()
    {
        ++Store->Version;
        Seen = Store->Version;
        for (TMemTable *other : Store->Cursors) {
            if (other == q)
                continue;
            other->d->Notify(TDataEvent::DataSetChange);
        }
    }

    void ResolveKeys(const QString &text, std::vector<TKey> &keys, int &lead,
                     std::vector<int> *leadFields = nullptr) const
    {
        keys.clear();
        lead = -1;
        if (leadFields)
            leadFields->clear();
        // Reads an index text such as "CREATED:desc; ID". Whatever follows the colon means
        // descending if it contains a D in either case, and ascending otherwise.
        for (QString part : SplitNames(text)) {
            bool desc = false;
            const int colon = part.indexOf(u':');
            if (colon >= 0) {
                const QString mark = part.mid(colon + 1).trimmed().toUpper();
                desc = mark.contains(u'D');
                part = part.left(colon).trimmed();
            }
            const int f = FieldIndexOrThrow(part);
            // Calculated, lookup and aggregate fields have no store column, so there are no cells
            // that Less could compare.
            if (Defs[f].Kind != fkData)
                throw EDatabaseError(QStringLiteral("Field '%1' cannot be used in an index.").arg(part));
            if (lead < 0)
                lead = f;
            if (leadFields)
                leadFields->push_back(f);
            keys.push_back({Col.empty() ? -1 : Col[static_cast<size_t>(f)], desc});
        }
    }

    void UpdateFastFilter()
    {
        // The cell terms replace the expression as a whole, so it is all or none. One term on a
        // field without a column clears the list, and the filter is then evaluated row by row.
        CellTerms.clear();
        std::vector<memtable::TFilterExpr::TTerm> terms;
        if (FilterExpr && FilterExpr->Terms(terms)) {
            for (memtable::TFilterExpr::TTerm &term : terms) {
                const int f = term.Field;
                if (f < 0 || f >= Defs.Count() || f >= static_cast<int>(Col.size()) || Defs[f].Kind != fkData
                    || Col[static_cast<size_t>(f)] < 0) {
                    CellTerms.clear();
                    break;
                }
                CellTerms.push_back({std::move(term), Col[static_cast<size_t>(f)]});
            }
        }
        // Cleared first, so that each early return below leaves the dataset without a fast test
        // instead of with the one of the previous filter.
        FastEqField = -1;
        FastEqWhole = false;
        int field = -1;
        qint64 value = 0;
        bool whole = false;
        if (!FilterExpr || !FilterExpr->RequiredEquality(field, value, whole))
            return;
        if (field < 0 || field >= Defs.Count() || Defs[field].Kind != fkData)
            return;
        const TFieldType type = Defs[field].DataType;
        // Only types whose cells hold the number itself may pass. A money cell holds
        // ten-thousandths, so an amount of 5 is stored as 50000 and would never equal the filter's
        // 5.
        if (type != ftSmallint && type != ftInteger && type != ftLargeint && type != ftAutoInc)
            return;
        FastEqField = field;
        FastEqValue = value;
        FastEqWhole = whole;
        // Finds the same comparison among the cell terms and marks it, so that KeepCellMatches
        // need not repeat what the walk in Rebuild has tested.
        for (TCellTerm &t : CellTerms) {
            const auto *n = std::get_if<qint64>(&t.Term.Constant);
            if (t.Term.Field == field && t.Term.Equal && !t.Term.Less && !t.Term.Greater && n && *n == value) {
                t.Screened = true;
                break;
            }
        }
    }

    // "F = n" on an integer field, the filter or a term every accepted row meets, read straight
    // from its column: 1 or 0 (a null is unequal to every value), or -1 when the filter has no
    // such term.
    int FastFilterAccepts(quint32 slot) const
    {
        if (FastEqField < 0 || FastEqField >= static_cast<int>(Col.size()))
            return -1;
        const int col = Col[static_cast<size_t>(FastEqField)];
        if (col < 0)
            return -1;
        const memtable::TColumn &column = Column(col);
        // The number alone does not tell a null cell from a real value, so the null test has to be
        // part of the answer.
        return column.IntegerAt(slot) == FastEqValue && !column.IsNull(slot) ? 1 : 0;
    }

    // A row's cell against a filter's constant (not null): TRow::kNull, or the order of the two
    // (with `equality`, any order but 0 for unequal).
    static int CellOrder(const memtable::TColumn &column, quint32 slot, const TValue &constant, bool caseInsensitive,
                         bool equality)
    {
        if (column.IsNull(slot))
            return memtable::TFilterExpr::TRow::kNull;
        // Whole numbers are compared directly only if the constant is one as well. A constant of
        // another kind goes on to the column's general comparison below.
        if (column.HoldsWholeNumbers())
            if (const auto *whole = std::get_if<qint64>(&constant))
                return memtable::ThreeWay(column.IntegerAt(slot), *whole);
        if (equality && !caseInsensitive && column.HoldsText())
            if (const auto *text = std::get_if<QString>(&constant))
                return column.TextView(slot) == *text ? 0 : 1;
        return column.Compare(slot, constant, caseInsensitive);
    }

    // Keeps the rows whose cells meet all of CellTerms, in their order: a term at a time over
    // every row, each a short loop, so that the rows' cells are fetched side by side.
    // With `screened` the rows met the screened term already.
    void KeepCellMatches(std::vector<quint32> &rows, bool screened) const
    {
        // The loops below are chosen once per term and not once per row: whole numbers, exact
        // text, or the general comparison. Removing rows keeps the others in order, so a view that
        // was sorted stays sorted.
        const bool ci = FilterExpr->CaseInsensitive();
        for (const TCellTerm &t : CellTerms) {
            if (screened && t.Screened)
                continue;
            const memtable::TColumn &column = Column(t.Col);
            const memtable::TFilterExpr::TTerm &term = t.Term;
            const bool nullHolds = term.NullHolds();
            // The two flags agree for "=" (both false) and for "<>" (both true). In those cases it
            // only matters whether the values differ, not which one is greater.
            const bool equality = term.Less == term.Greater;
            const auto *whole = column.HoldsWholeNumbers() ? std::get_if<qint64>(&term.Constant) : nullptr;
            const auto *text = column.HoldsText() && equality && !ci ? std::get_if<QString>(&term.Constant) : nullptr;
            const auto drop = [&rows](auto fails) { rows.erase(std::remove_if(rows.begin(), rows.end(), fails), rows.end()); };
            if (whole) {
                drop([&](quint32 slot) {
                    return column.IsNull(slot) ? !nullHolds : !term.Holds(memtable::ThreeWay(column.IntegerAt(slot), *whole));
                });
            } else if (text) {
                // A row is dropped when the result differs from what the term asks for. With "="
                // Equal is true and differing texts go; with "<>" Equal is false and equal texts
                // go.
                drop([&](quint32 slot) { return column.IsNull(slot) ? !nullHolds : (column.TextView(slot) == *text) != term.Equal; });
            } else {
                drop([&](quint32 slot) {
                    const int order = CellOrder(column, slot, term.Constant, ci, equality);
                    return order == memtable::TFilterExpr::TRow::kNull ? !nullHolds : !term.Holds(order);
                });
            }
        }
    }

    // The row a filter tests: a data field compared with a constant on its column's cell.
    struct TFilterRow final : memtable::TFilterExpr::TRow
    {
        TFilterRow(TData &data, quint32 slot) : Data(data), Slot(slot) {}
        // Takes no account of Slot: the value comes from the row in CtxSlot. Whoever evaluates a
        // filter must therefore have set that context to the same row, as Accept does.
        TValue Read(int f) override { return Data.Read(f); }
        int Compare(int f, const TValue &constant, bool caseInsensitive, bool equality) override
        {
            // Fields without a store column have no cell to compare, so the order is reported as
            // unknown.
            if (f < 0 || f >= Data.Defs.Count() || f >= static_cast<int>(Data.Col.size())
                || Data.Defs[f].Kind != fkData || Data.Col[static_cast<size_t>(f)] < 0)
                return kUnknown;
            return CellOrder(Data.Column(Data.Col[static_cast<size_t>(f)]), Slot, constant, caseInsensitive, equality);
        }
        TData &Data;
        quint32 Slot;
    };

    bool FilterAccepts(quint32 slot)
    {
        // A fast answer of 0 settles the row, and so does 1 when the filter is that one
        // comparison. Otherwise the whole expression is evaluated and told whether the fast term
        // was met.
        const int fast = FastFilterAccepts(slot);
        if (fast == 0 || (fast == 1 && FastEqWhole))
            return fast == 1;
        TFilterRow row(*this, slot);
        return FilterExpr->Evaluate(row, fast == 1);
    }

    // Parses `text` with `opts` and makes it the filter, with what it was parsed from and the fast
    // paths it allows; a text that does not parse raises before anything changes.
    void InstallFilter(const QString &text, TFilterOptions opts)
    {
        std::unique_ptr<memtable::TFilterExpr> expr;
        TFilterParse parse{text, opts, {}};
        // A blank text leaves the expression null, which means no filter.
        if (!text.trimmed().isEmpty())
            expr = memtable::TFilterExpr::Parse(
                text,
                [this, &parse](const QString &name) {
                    // What each name was found to be is recorded, also when nothing was found, so
                    // that FilterParsed can tell later whether the same names still lead to the
                    // same fields.
                    memtable::TFilterExpr::TFieldRef ref;
                    ref.Index = Defs.IndexOf(name);
                    if (ref.Index >= 0)
                        ref.Type = Defs[ref.Index].DataType;
                    parse.Fields.emplace_back(name, ref);
                    return ref;
                },
                opts);
        // The parse may throw, so the members are replaced only now. UpdateFastFilter comes last
        // because it reads the new expression.
        FilterExpr = std::move(expr);
        FilterParse = std::move(parse);
        UpdateFastFilter();
    }

    // FilterExpr is the parse `text` with `opts` would give now.
    bool FilterParsed(const QString &text, TFilterOptions opts) const
    {
        // A blank filter has no expression and always answers false here. Installing it again
        // costs no parse.
        if (!FilterExpr || opts != FilterParse.Options || text != FilterParse.Text)
            return false;
        for (const auto &[name, ref] : FilterParse.Fields) {
            const int f = Defs.IndexOf(name);
            if (f != ref.Index || (f >= 0 && Defs[f].DataType != ref.Type))
                return false;
        }
        return true;
    }

    // Master link
    void ComputeMasterKey(std::vector<TValue> &key, bool &valid);
    void FollowMaster(bool force);

    // Search
    int FindRow(const QString &keyFields, const QVariant &keyValues, TLocateOptions options);

    // Editing
    void InitBuffer();
    void CheckRequired();
    void BaseInternalPost();
    void BaseInternalDelete();

    // Aggregates
    QVariant Aggregate(const QString &fn, int field);
    void StartInsert(bool append);
    // The last step of a cursor move. The cached calculated values are dropped first, because
    // observers and the AfterScroll handler will read the new row. The old position goes to the
    // observers with the event.
    void Scrolled(int oldPos)
    {
        CalcValid = false;
        Notify(TDataEvent::DataSetScroll, oldPos);
        Fire(q->AfterScroll);
    }
};

// Follows a master dataset for a detail dataset.
class TMasterLink : public IDataSetObserver
{
public:
    explicit TMasterLink(TMemTable::TData *detail) : FDetail(detail) {}
    void DataEvent(TMemTable &, TDataEvent event, int) override;

private:
    // The detail's data owns this link, so the pointer stays valid for the link's lifetime. The
    // detail's destructor takes the link off the master's observer list.
    TMemTable::TData *FDetail;
};

namespace {

// Puts back the reading context when a scope ends, also on an exception.
struct TCtxGuard
{
    // Remembers the previous slot instead of resetting to -1, so that a read within a read returns
    // to the outer row.
    TCtxGuard(qint64 &ctx, qint64 slot) : FCtx(ctx), FOld(ctx) { ctx = slot; }
    ~TCtxGuard() { FCtx = FOld; }
    qint64 &FCtx;
    qint64 FOld;
};

} // namespace

void TMasterLink::DataEvent(TMemTable &, TDataEvent event, int)
{
    switch (event) {
    case TDataEvent::Destroying:
        // The event comes from the master's destructor while the object is still partly there, so
        // the pointer is cleared by hand before Rebuild looks at it. Without a master the detail
        // shows its rows unrestricted by a key.
        FDetail->Master = nullptr;
        FDetail->MasterKeyValid = false;
        if (FDetail->Active()) {
            FDetail->Rebuild(false);
            FDetail->Notify(TDataEvent::DataSetChange);
        }
        return;
    case TDataEvent::LayoutChange:
        // Forced, because the master may have been opened or closed or its fields changed, so that
        // equal key values alone do not prove the detail is up to date.
        FDetail->FollowMaster(true);
        return;
    case TDataEvent::DataSetScroll:
    case TDataEvent::DataSetChange:
    case TDataEvent::RecordChange:
        // Not forced: a move between master rows with the same key leaves the detail's cursor and
        // any open edit alone.
        FDetail->FollowMaster(false);
        return;
    case TDataEvent::FieldChange:
    case TDataEvent::StateChange:
    case TDataEvent::UpdateRecord:
        // A field changed in an open edit of the master does not move the detail. It follows once
        // the row is posted, when DataSetChange arrives.
        return;
    }
}

// --- reading -----------------------------------------------------------------------------------

TValue TMemTable::TData::Read(int f)
{
    CheckActive();
    // Col is filled when the dataset opens, so a field defined after that has no entry in it.
    if (f < 0 || f >= static_cast<int>(Col.size()))
        throw EDatabaseError(QStringLiteral("The dataset's fields changed while it was open."));
    const TFieldDef &def = Defs[f];
    switch (def.Kind) {
    case fkData:
        return DataAt(Col[static_cast<size_t>(f)]);
    case fkCalculated:
        // While OnCalcFields runs, a calculated field reads as what the handler has set so far.
        // Computing it here would call the handler again without end.
        if (CalcTarget)
            return (*CalcTarget)[static_cast<size_t>(f)];
        // The cache holds the cursor's row only, so a calculated field of another row is computed
        // afresh for each read. Reading three such fields of one row runs the handler three times.
        if (CtxSlot >= 0) {
            std::vector<TValue> temp;
            ComputeCalc(temp);
            return temp[static_cast<size_t>(f)];
        }
        if (!HasCurrentRow())
            return TValue();
        EnsureCalc();
        return Calc[static_cast<size_t>(f)];
    case fkLookup:
        return ReadLookup(f);
    case fkAggregate: {
        TValue out;
        // An aggregate field is computed over the whole view on each read. The result is then
        // converted to the type that InternalOpen derived for the field.
        memtable::ToValue(def.DataType, q->Aggregate(def.Expression), out);
        return out;
    }
    }
    return TValue();
}

// Gives a stored text without copying it. The view borrows from the record buffer or from the
// store, so it must not be kept across a change of either. The sources are asked in the same order
// as in DataAt.
QStringView TMemTable::TData::TextView(int f)
{
    CheckActive();
    if (f < 0 || f >= static_cast<int>(Col.size()))
        throw EDatabaseError(QStringLiteral("The dataset's fields changed while it was open."));
    const TFieldDef &def = Defs[f];
    const int col = Col[static_cast<size_t>(f)];
    if (def.Kind != fkData || !Column(col).HoldsText())
        throw EDatabaseError(QStringLiteral("Field '%1' is not a stored text field.").arg(def.Name));
    // Empty and null stay apart as AsString keeps them: an empty text's view is empty but not null.
    static const char16_t kNone[1] = {};
    if (CtxSlot < 0 && Editing()) {
        const auto *text = std::get_if<QString>(&Buf[static_cast<size_t>(col)]);
        return !text ? QStringView() : text->isEmpty() ? QStringView(kNone, 0) : QStringView(*text);
    }
    size_t slot = 0;
    if (CtxSlot >= 0)
        slot = static_cast<size_t>(CtxSlot);
    else if (Cur >= 0 && Cur < static_cast<int>(View.size()))
        slot = View[static_cast<size_t>(Cur)];
    else
        return QStringView();
    const memtable::TColumn &column = Column(col);
    if (column.IsNull(slot))
        return QStringView();
    const QStringView text = column.TextView(slot);
    return text.isEmpty() ? QStringView(kNone, 0) : text;
}

TValue TMemTable::TData::ReadAt(quint32 slot, int f)
{
    TCtxGuard guard(CtxSlot, slot);
    return Read(f);
}

void TMemTable::TData::ComputeCalc(std::vector<TValue> &target)
{
    // Every field starts as null, so a calculated field that the handler leaves alone, or that has
    // no handler, reads as null and not as the value of the row before.
    target.assign(Defs.Count() > 0 ? static_cast<size_t>(Defs.Count()) : 0, TValue());
    if (!q->OnCalcFields)
        return;
    // The old target is put back on both ways out. If it stayed set after an exception, State()
    // would go on reporting dsCalcFields and field writes would go to a vector that may be gone.
    std::vector<TValue> *old = CalcTarget;
    CalcTarget = &target;
    try {
        Fire(q->OnCalcFields);
    } catch (...) {
        CalcTarget = old;
        throw;
    }
    CalcTarget = old;
}

void TMemTable::TData::EnsureCalc()
{
    if (CalcValid)
        return;
    // The flag is set only after the computation, so a handler that throws leaves the cache
    // invalid and the next read tries again.
    ComputeCalc(Calc);
    CalcValid = true;
}

// Reads the key fields of the row being read and asks the source dataset for the result. The key
// fields go through Read, so they may themselves be calculated or looked up.
TValue TMemTable::TData::ReadLookup(int f)
{
    const TFieldDef &def = Defs[f];
    TMemTable *source = LookupSource.size() > static_cast<size_t>(f)
                            ? LookupSource[static_cast<size_t>(f)].data() : nullptr;
    // A source that is closed or destroyed gives null, not an error.
    if (!source || !source->Active())
        return TValue();
    const QStringList keys = SplitNames(def.KeyFields);
    QVariantList values;
    for (const QString &k : keys) {
        const int kf = FieldIndexOrThrow(k);
        const TValue v = Read(kf);
        // One null key part decides the result without a search.
        if (IsNullValue(v))
            return TValue();
        values << memtable::ToVariant(Defs[kf].DataType, v);
    }
    // Lookup leaves the source's cursor on its row. A single key goes over as itself and several
    // as a list, which is the form ValuesAsList expects.
    const QVariant result = source->Lookup(def.LookupKeyFields,
                                           values.size() == 1 ? values[0] : QVariant(values),
                                           def.LookupResultField);
    TValue out;
    if (!memtable::ToValue(def.DataType, result, out))
        return TValue();
    return out;
}

// --- view -----------------------------------------------------------------------------------------

bool TMemTable::TData::Accept(quint32 slot)
{
    // Decides whether this dataset shows a row, cheapest tests first: the master key, the on/off
    // switch, the fast comparison, the expression, and at last the handler. The last two need the
    // row as reading context.
    if (Master) {
        // Without a valid key from the master there is nothing a row could belong to.
        if (!MasterKeyValid)
            return false;
        for (size_t i = 0; i < DetailCols.size(); ++i) {
            const memtable::TColumn &column = Column(DetailCols[i]);
            // A null detail cell belongs to no master row; valid master keys hold no nulls either.
            if (column.IsNull(slot) || column.Compare(slot, MasterKey[i], false) != 0)
                return false;
        }
    }
    if (!Filtered)
        return true;
    if (!FilterExpr && !q->OnFilterRecord)
        return true;
    if (FilterExpr && FastFilterAccepts(slot) == 0)
        return false;   // most rows of an "ID = n" filter, decided without the row's context
    // From here on the expression and the handler read fields in the ordinary way, and the guard
    // makes those reads come from the tested row instead of the cursor's.
    TCtxGuard guard(CtxSlot, slot);
    if (FilterExpr && !FilterAccepts(slot))
        return false;
    // The handler is asked only about rows that have passed the expression, so it cannot bring
    // back a row the expression refused.
    if (q->OnFilterRecord && !q->OnFilterRecord(*q))
        return false;
    return true;
}

void TMemTable::TData::SortView()
{
    // As Less compares, with each text key's texts found once a row rather than on every
    // comparison, and a key of few distinct texts compared by their ranks.
    struct TSortKey
    {
        const memtable::TColumn *Column;
        bool Desc;
        bool Text;
        // Views and Ranks are indexed by slot and not by position, because the sort compares
        // slots.
        std::vector<QStringView> Views;
        std::vector<quint32> Ranks;
    };
    std::vector<TSortKey> keys;
    keys.reserve(Keys.size());
    for (const TKey &k : Keys) {
        const memtable::TColumn &column = Column(k.Col);
        TSortKey key{&column, k.Desc, column.HoldsText(), {}, {}};
        if (key.Text) {
            key.Views = column.SortViews(View, Store->SlotCount());
            key.Ranks = column.SortRanks(View, key.Views);
        }
        keys.push_back(std::move(key));
    }
    // The sort has to be stable: rows with equal keys keep the natural order they came in, and the
    // rest of the code counts on that when it calls a view what a new view would be.
    std::stable_sort(View.begin(), View.end(), [&keys](quint32 a, quint32 b) {
        for (const TSortKey &k : keys) {
            int c;
            if (!k.Text) {
                c = k.Column->Compare(a, b);
            } else if (!k.Ranks.empty()) {
                c = memtable::ThreeWay(k.Ranks[a], k.Ranks[b]);
            } else {
                const bool nullA = k.Column->IsNull(a);
                const bool nullB = k.Column->IsNull(b);
                // Nulls come first and equal each other. The descending flag below turns the
                // result round, which puts them last. EqualRun relies on the same rule.
                c = nullA || nullB ? (nullA == nullB ? 0 : (nullA ? -1 : 1))
                                   : memtable::TColumn::CompareViews(k.Views[a], k.Views[b]);
            }
            if (c != 0)
                return k.Desc ? c > 0 : c < 0;
        }
        return false;
    });
}

namespace {

// The rows of `first`..`last`, ordered on an integer column (nulls first, or last when descending),
// whose cell is `value`: the run the order keeps them in.
std::pair<std::vector<quint32>::const_iterator, std::vector<quint32>::const_iterator>
EqualRun(std::vector<quint32>::const_iterator first, std::vector<quint32>::const_iterator last,
         const memtable::TColumn &column, bool desc, qint64 value)
{
    // -1: the row comes before the run, 0: in it, 1: after it.
    const auto place = [&](quint32 slot) {
        // With ascending cells null, 3, 5, 5, 8 and the value 5 the places are -1, -1, 0, 0, 1, so
        // the run is positions 2 and 3. For descending order the sign is turned, which again makes
        // the places rise from first to last, as the two searches below require.
        const int c = column.IsNull(slot) ? -1 : memtable::ThreeWay(column.IntegerAt(slot), value);
        return desc ? -c : c;
    };
    const auto from = std::partition_point(first, last, [&](quint32 slot) { return place(slot) < 0; });
    const auto to = std::partition_point(from, last, [&](quint32 slot) { return place(slot) == 0; });
    return {from, to};
}

} // namespace

// Makes the view anew from the store: it picks the source rows, keeps those that pass, sorts them
// if needed and places the cursor. It sends no events, so callers notify when the change should be
// seen. With keepPosition the cursor stays on its row; without it, it goes to the first one.
void TMemTable::TData::Rebuild(bool keepPosition)
{
    // The cursor's slot has to be read before the view is cleared, since its position means
    // nothing in the new view.
    const bool hadRow = Cur >= 0 && Cur < static_cast<int>(View.size());
    const quint32 keep = hadRow ? View[static_cast<size_t>(Cur)] : 0;
    const int oldCur = Cur;
    View.clear();
    int kept = -1;   // where the kept row went, while the view is in natural order
    bool sorted = false;
    if (Store) {
        const bool filtering = Master || Filtered;
        // A filter's "ID = n" term is tested on the column's cells before the row's whole test;
        // when it is the whole filter, the cells decide alone, without a call per row.
        const int screenCol = filtering && !Master && FilterExpr && FastEqField >= 0
                                      && FastEqField < static_cast<int>(Col.size())
                                  ? Col[static_cast<size_t>(FastEqField)]
                                  : -1;
        const memtable::TColumn *screen = screenCol >= 0 ? &Column(screenCol) : nullptr;
        const bool screenDecides = screen && FastEqWhole && !q->OnFilterRecord;
        if (!filtering) {
            View = Store->Natural;
        } else {
            // The rows of the kept view are in this view's order already: the accepted ones keep it.
            const bool ordered = Filtered && UnfilteredCurrent();
            // Either list holds the whole table. Walking the kept view saves the sort, because
            // leaving rows out does not disturb the order of the others.
            const std::vector<quint32> &rows = ordered ? Unfiltered.View : Store->Natural;
            auto first = rows.begin();
            auto last = rows.end();
            // When the "ID = n" term is on the index's first field, its rows lie together in that
            // order: only they are tested.
            const bool narrowed = ordered && screen && !Keys.empty() && Keys.front().Col == screenCol;
            // Takes two binary searches instead of a walk over all rows. That is valid only
            // because the kept view is ordered by this very column first.
            if (narrowed)
                std::tie(first, last) = EqualRun(first, last, *screen, Keys.front().Desc, FastEqValue);
            const memtable::TColumn *screenRows = narrowed ? nullptr : screen;   // the run's rows all meet it
            // A filter of comparisons alone is tested on the cells after the walk, without a call per row.
            const bool byCells = !Master && !CellTerms.empty() && !q->OnFilterRecord
                                 && std::all_of(CellTerms.begin(), CellTerms.end(), [this](const TCellTerm &t) {
                                        return t.Col < static_cast<int>(Store->Columns.size());
                                    });
            View.reserve(static_cast<size_t>(last - first));
            if (byCells && !screenRows) {
                View.assign(first, last);   // the cells decide below
            } else {
                for (auto at = first; at != last; ++at) {
                    const quint32 slot = *at;
                    if (screenRows && (screenRows->IntegerAt(slot) != FastEqValue || screenRows->IsNull(slot)))
                        continue;
                    // Accept is called only if neither the screen nor the cell terms can settle
                    // the filter by themselves.
                    if (!byCells && !screenDecides && !Accept(slot))
                        continue;
                    if (hadRow && slot == keep)
                        kept = static_cast<int>(View.size());
                    View.push_back(slot);
                }
            }
            if (byCells) {
                // The screened term counts as tested in both cases: either the walk compared it
                // row by row, or the run was narrowed to rows that meet it.
                KeepCellMatches(View, screen != nullptr);
                // Dropping rows has moved the later ones forward, so a position noted during the
                // walk is worthless and the row is looked up again.
                const auto at = hadRow ? std::find(View.begin(), View.end(), keep) : View.end();
                kept = at != View.end() ? static_cast<int>(at - View.begin()) : -1;
            }
            sorted = ordered;
        }
        if (!Keys.empty() && !sorted) {
            SortView();
            // Sorting moves rows, so the noted position is given up and PositionOf searches for
            // the row below.
            kept = -1;
        }
        Seen = Store->Version;
    }
    InOrder = true;
    int pos = View.empty() ? -1 : 0;
    if (keepPosition && hadRow) {
        const int found = kept >= 0 ? kept : PositionOf(keep);
        // If the row is gone the cursor stays near its old position, within the new bounds. From
        // position 4 with three rows left it goes to 2, and with none left the result is -1.
        pos = found >= 0 ? found : std::min(std::max(oldCur, 0), static_cast<int>(View.size()) - 1);
    }
    SetCurrent(pos);
}

// --- master -----------------------------------------------------------------------------------

void TMemTable::TData::ComputeMasterKey(std::vector<TValue> &key, bool &valid)
{
    // Each early return leaves valid false: no open master, no current row, lists of different
    // length, an unknown field, or a null or unconvertible value. The key may then be incomplete
    // and must not be used.
    key.clear();
    valid = false;
    TMemTable *m = Master.data();
    if (!m || !m->Active())
        return;
    // The master may be behind its store as well, so it is brought up to date before its current
    // row is read.
    m->d->Sync();
    if (!m->d->HasCurrentRow())
        return;
    const QStringList masterNames = SplitNames(MasterText);
    if (masterNames.size() != static_cast<int>(DetailCols.size()) || masterNames.isEmpty())
        return;
    for (int i = 0; i < masterNames.size(); ++i) {
        TField *mf = m->FindField(masterNames[i]);
        if (!mf)
            return;
        const QVariant v = mf->AsVariant();
        TValue out;
        // The detail field's type decides: a text CLIENT_ID follows an integer ID.
        int detailField = -1;
        // Finds the field that owns the detail column, the reverse of Col, because the type for
        // the conversion is kept by field.
        for (int f = 0; f < static_cast<int>(Col.size()); ++f)
            if (Col[static_cast<size_t>(f)] == DetailCols[static_cast<size_t>(i)])
                detailField = f;
        if (detailField < 0 || !memtable::ToValue(Defs[detailField].DataType, v, out)
            || IsNullValue(out))
            return;
        key.push_back(out);
    }
    valid = true;
}

// Moves the detail to the master's current key. Unless forced, an unchanged key ends here, which
// keeps the detail's cursor and its open edit.
void TMemTable::TData::FollowMaster(bool force)
{
    if (!Active())
        return;
    std::vector<TValue> key;
    bool valid = false;
    ComputeMasterKey(key, valid);
    if (!force && valid == MasterKeyValid && key.size() == MasterKey.size()) {
        bool same = true;
        for (size_t i = 0; i < key.size() && same; ++i)
            same = CompareValues(key[i], MasterKey[i], false) == 0;
        if (same)
            return;
    }
    // An open edit is ended before the key is replaced, so that a posted row is still tested
    // against the master row it was entered under. If the post throws, the old key stays in place.
    q->CheckBrowseMode();
    MasterKey = std::move(key);
    MasterKeyValid = valid;
    const int old = Cur;
    // The rows are a different set now, so the cursor goes to the first one.
    Rebuild(false);
    Notify(TDataEvent::DataSetChange);
    Scrolled(old);
}

// --- search -------------------------------------------------------------------------------------

int TMemTable::TData::FindRow(const QString &keyFields, const QVariant &keyValues,
                              TLocateOptions options)
{
    // Returns a position in the view, or -1 when nothing matches, and does not move the cursor
    // itself. Locate and Lookup decide what to do with the result.
    CheckActive();
    Sync();
    const QStringList names = SplitNames(keyFields);
    if (names.isEmpty())
        throw EDatabaseError(QStringLiteral("No key fields were given."));
    const QVariantList values = ValuesAsList(keyValues, static_cast<int>(names.size()));
    if (values.size() != names.size())
        throw EDatabaseError(QStringLiteral("%1 key fields were given %2 values.")
                                 .arg(names.size())
                                 .arg(values.size()));
    const bool ci = options & loCaseInsensitive;
    const bool partial = options & loPartialKey;

    std::vector<int> fields;
    std::vector<TValue> keys;
    for (int i = 0; i < names.size(); ++i) {
        const int f = FieldIndexOrThrow(names[i]);
        TValue v;
        TFieldType type = Defs[f].DataType;
        // The start of a text is taken as plain text without the field's conversion.
        if (partial && IsStringType(type))
            v = TValue(values[i].toString());
        else if (!memtable::ToValue(type, values[i], v))
            return -1;   // a key that cannot be a value of the field matches nothing
        fields.push_back(f);
        keys.push_back(std::move(v));
    }

    // Partial matching applies to text keys only. In a search over a name and a number the number
    // still has to be equal.
    auto matches = [&](size_t k, const TValue &v) {
        if (partial && std::holds_alternative<QString>(keys[k]))
            return memtable::StartsWithValue(v, keys[k], ci);
        return CompareValues(v, keys[k], ci) == 0;
    };
    auto rowMatches = [&](quint32 slot, size_t from) {
        TCtxGuard guard(CtxSlot, slot);
        for (size_t k = from; k < fields.size(); ++k)
            if (!matches(k, Read(fields[k])))
                return false;
        return true;
    };

    const int n = static_cast<int>(View.size());
    // How many key fields follow the index from its start. Text is ordered without regard to case
    // first and then with it, so a text field can only be the last one searched this way.
    size_t prefix = 0;
    // The search fields must match the index from its first field on, in the same order. With
    // index "A;C", a search on "A;B" uses one field and a search on "B;A" uses none, which leads
    // to the walk over all rows below.
    while (prefix < fields.size() && prefix < Keys.size() && prefix < LeadFields.size()
           && fields[prefix] == LeadFields[prefix]) {
        const bool text = std::holds_alternative<QString>(keys[prefix]);
        if (text && partial && Keys[prefix].Desc)
            break;   // a prefix run is not contiguous from its lower bound in descending order
        ++prefix;
        if (text)
            break;
    }
    if (prefix == 0) {
        // Whole numbers looked for in integer fields are compared on the columns' cells first,
        // without reading each row's values.
        std::vector<std::pair<const memtable::TColumn *, qint64>> cells;
        for (size_t k = 0; k < fields.size(); ++k) {
            const int col = Col[static_cast<size_t>(fields[k])];
            const TFieldType type = Defs[fields[k]].DataType;
            const bool integral = type == ftSmallint || type == ftInteger || type == ftWord || type == ftLargeint
                                  || type == ftAutoInc;
            // A key that is a whole number is not enough: the field must be an integer type as
            // well, since other types also keep their values as qint64.
            if (const auto *number = std::get_if<qint64>(&keys[k]); number && integral && col >= 0)
                cells.emplace_back(&Column(col), *number);
        }
        const auto cellsMatch = [&cells](quint32 slot) {
            for (const auto &[column, number] : cells)
                if (column->IsNull(slot) || column->IntegerAt(slot) != number)
                    return false;
            return true;
        };
        // The cells act as a cheap sieve. A row that passes is still tested in full, because the
        // fields without an integer key have not been looked at.
        for (int i = 0; i < n; ++i)
            if (cellsMatch(View[static_cast<size_t>(i)]) && rowMatches(View[static_cast<size_t>(i)], 0))
                return i;
        return -1;
    }

    // Binary search on the leading index fields: every case variant of a text (and every text
    // starting with a prefix) lies in one run of rows.
    auto leadCompare = [&](quint32 slot) {
        for (size_t j = 0; j < prefix; ++j) {
            // Case is ignored here whatever the options say, because the case variants of a text
            // lie side by side in the index. With "abc" before "ABC", an exact search for "ABC"
            // starts at "abc", and rowMatches refuses that one and accepts the next.
            const int c = Column(Keys[j].Col).Compare(slot, keys[j], true);
            if (c != 0)
                return Keys[j].Desc ? -c : c;
        }
        return 0;
    };
    auto inRun = [&](quint32 slot) {
        for (size_t j = 0; j < prefix; ++j) {
            const memtable::TColumn &column = Column(Keys[j].Col);
            // A partial key such as "Sm" sorts before "Smith", so the lower bound lands on the
            // first text that starts with it. Membership in the run is then a test of the
            // beginning, not of equality.
            const auto *partialText = partial ? std::get_if<QString>(&keys[j]) : nullptr;
            if (partialText ? !column.StartsWith(slot, *partialText, true)
                            : column.Compare(slot, keys[j], true) != 0)
                return false;
        }
        return true;
    };
    const auto first = std::partition_point(View.begin(), View.end(),
                                             [&](quint32 slot) { return leadCompare(slot) < 0; });
    // rowMatches checks all search fields with the caller's options, including those the index did
    // not cover. The walk ends with the run, since no later row can match.
    for (auto it = first; it != View.end() && inRun(*it); ++it)
        if (rowMatches(*it, 0))
            return static_cast<int>(it - View.begin());
    return -1;
}

// --- editing ------------------------------------------------------------------------------------

void TMemTable::TData::InitBuffer()
{
    // Prepares the buffer for a new row in a fixed order: nulls, then defaults and automatic
    // numbers, then the master key. The later ones win.
    Buf.assign(static_cast<size_t>(Store->ColumnCount()), TValue());
    for (int f = 0; f < Defs.Count(); ++f) {
        const TFieldDef &def = Defs[f];
        const int col = Col[static_cast<size_t>(f)];
        if (col < 0)
            continue;
        if (def.DefaultValue.isValid())
            memtable::ToValue(def.DataType, def.DefaultValue, Buf[static_cast<size_t>(col)]);
        // The number is taken from the store when the insert starts, not when it is posted. If the
        // counter stands at 7 the new row gets 8, and after a cancel the next one gets 9.
        if (def.DataType == ftAutoInc && IsNullValue(Buf[static_cast<size_t>(col)]))
            Buf[static_cast<size_t>(col)] = ++Store->AutoInc[static_cast<size_t>(col)];
    }
    // A new detail row belongs to the master's current row.
    if (MasterKeyValid)
        for (size_t i = 0; i < DetailCols.size() && i < MasterKey.size(); ++i)
            Buf[static_cast<size_t>(DetailCols[i])] = MasterKey[i];
}

void TMemTable::TData::CheckRequired()
{
    for (int f = 0; f < Defs.Count(); ++f) {
        const TFieldDef &def = Defs[f];
        if (!def.Required || def.Kind != fkData)
            continue;
        // An empty text counts as missing just like a null. The buffer is tested, so a failure
        // leaves the stored row as it was.
        const TValue &v = Buf[static_cast<size_t>(Col[static_cast<size_t>(f)])];
        const auto *s = std::get_if<QString>(&v);
        if (IsNullValue(v) || (s && s->isEmpty()))
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value.")
                                     .arg(Fields[static_cast<size_t>(f)]->DisplayLabel()));
    }
}

// Writes the buffer to the store and mends the view in place instead of rebuilding it. The order
// matters: store first, then the position in the view, then StoreChanged, which declares the view
// up to date.
void TMemTable::TData::BaseInternalPost()
{
    TStore &s = *Store;
    quint32 slot;
    // A number set by hand pushes the counter up, so later automatic numbers do not collide with
    // it: with the counter at 8 and a 50 posted, the next insert gets 51.
    for (int f = 0; f < Defs.Count(); ++f) {
        const int col = Col[static_cast<size_t>(f)];
        if (col >= 0 && Defs[f].DataType == ftAutoInc)
            if (const auto *n = std::get_if<qint64>(&Buf[static_cast<size_t>(col)]))
                s.AutoInc[static_cast<size_t>(col)] = std::max(s.AutoInc[static_cast<size_t>(col)], *n);
    }
    if (State == dsInsert) {
        slot = s.AddRow(Buf.data());
        const bool atEnd = InsertAppend || Cur < 0 || Cur >= static_cast<int>(View.size());
        if (atEnd) {
            s.Natural.push_back(slot);
        } else {
            // The row goes in front of the cursor's row in natural order. That row has to be
            // looked up by slot, because its position in a sorted or filtered view says nothing
            // about its place there.
            const quint32 before = View[static_cast<size_t>(Cur)];
            const auto it = std::find(s.Natural.begin(), s.Natural.end(), before);
            s.Natural.insert(it, slot);
        }
        if (!Keys.empty() && !atEnd)
            InOrder = false;
        // State is still dsInsert at this point, but Accept sets the row context, which comes
        // before the buffer, so the stored row is tested. A refused row stays in the table, just
        // not in this view.
        if (Accept(slot)) {
            // Without an index the row takes the place it was given in natural order; with one its
            // keys decide.
            int pos = Keys.empty() ? (atEnd ? static_cast<int>(View.size()) : Cur) : InsertPosition(slot);
            View.insert(View.begin() + pos, slot);
            Cur = pos;
        }
    } else {
        slot = EditSlot;
        // A clone sharing the store may have deleted the row while it was being edited.
        if (!s.IsLive(slot))
            throw EDatabaseError(QStringLiteral("Record not found: another user of the table deleted it."));
        s.SetRow(slot, Buf.data());
        if (!Keys.empty())
            InOrder = false;
        // The new values are stored but the view still has the row in its old place, so it cannot
        // be found by its keys.
        const int pos = PositionOf(slot);
        if (pos >= 0) {
            const bool accepted = Accept(slot);
            if (accepted && Keys.empty()) {
                Cur = pos;   // in natural order the row keeps its place
            } else {
                // The row is taken out before its new place is searched, because the binary search
                // needs the remaining rows to be in order.
                View.erase(View.begin() + pos);
                if (accepted) {
                    const int np = InsertPosition(slot);
                    View.insert(View.begin() + np, slot);
                    Cur = np;
                } else {
                    // The edited row no longer passes the filter. The cursor lands on the row that
                    // followed it, or on the last one, or on -1 if none is left.
                    Cur = std::min(pos, static_cast<int>(View.size()) - 1);
                }
            }
        }
    }
    Buf.clear();
    if (LogChanges)
        ++ChangeCount;
    StoreChanged();
    s.CollectGarbage();
}

void TMemTable::TData::BaseInternalDelete()
{
    TStore &s = *Store;
    // Needs a valid cursor, which Delete ensures by refusing an empty view first. The slot is read
    // now because the erase below changes what Cur refers to.
    const quint32 slot = View[static_cast<size_t>(Cur)];
    s.DropRow(slot);
    // From the end: the rows deleted soon after they were added (temporary rows) are found at once.
    const auto it = std::find(s.Natural.rbegin(), s.Natural.rend(), slot);
    // Erase needs a forward iterator, and the base of the next reverse position is the one for the
    // element that was found.
    if (it != s.Natural.rend())
        s.Natural.erase(std::next(it).base());
    View.erase(View.begin() + Cur);
    // Cur keeps its number and so points at the row after the deleted one. Only when the last row
    // went does it step back, to -1 if the view is now empty.
    if (Cur >= static_cast<int>(View.size()))
        Cur = static_cast<int>(View.size()) - 1;
    if (LogChanges)
        ++ChangeCount;
    StoreChanged();
    s.CollectGarbage();
}

void TMemTable::TData::StartInsert(bool append)
{
    CheckActive();
    // A row still being edited is posted or cancelled before the new one begins. Sync follows,
    // because InsertPos is taken from Cur and the size of the view.
    q->CheckBrowseMode();
    Sync();
    Fire(q->BeforeInsert);
    Fire(q->BeforeScroll);
    InitBuffer();
    InsertAppend = append;
    InsertPos = append || Cur < 0 ? static_cast<int>(View.size()) : Cur;
    // The state changes before OnNewRecord is called, because the handler sets fields and
    // SetFieldValue refuses that outside an edit.
    State = dsInsert;
    Modified = false;
    CalcValid = false;
    try {
        Fire(q->OnNewRecord);
    } catch (...) {
        // A handler that throws takes the insert back completely, and the dataset is browsing
        // again on the row it was on.
        State = dsBrowse;
        Buf.clear();
        InsertPos = -1;
        CalcValid = false;
        throw;
    }
    // What OnNewRecord filled in does not count as a change, so a new row that nobody touched is
    // cancelled and not posted when the cursor leaves it.
    Modified = false;
    Eof = Bof = false;
    Notify(TDataEvent::StateChange);
    Notify(TDataEvent::DataSetChange);
    Fire(q->AfterInsert);
    Fire(q->AfterScroll);
}

// --- aggregates -------------------------------------------------------------------------------------

QVariant TMemTable::TData::Aggregate(const QString &fn, int f)
{
    Sync();
    // COUNT(*) arrives with a negative field index and needs no values. COUNT of a field goes
    // through the loop and counts the rows where the field is not null.
    if (fn == u"COUNT" && f < 0)
        return static_cast<int>(View.size());
    const TFieldType type = Defs[f].DataType;
    int count = 0;
    qint64 isum = 0;
    Currency msum;
    double fsum = 0;
    TValue best;
    const bool money = IsMoneyType(type);
    const bool integer = IsIntegerType(type);
    for (quint32 slot : View) {
        const TValue v = ReadAt(slot, f);
        // Nulls take no part at all: the average of 2, null and 4 is 6 / 2 = 3.
        if (IsNullValue(v))
            continue;
        ++count;
        // Smallest and largest only need an order, so they are handled before the numeric types
        // and also work for texts and dates.
        if (fn == u"MIN" || fn == u"MAX") {
            const int c = IsNullValue(best) ? 0 : CompareValues(v, best);
            if (IsNullValue(best) || (fn == u"MIN" ? c < 0 : c > 0))
                best = v;
            continue;
        }
        if (fn == u"COUNT")
            continue;
        // Money is summed as Currency and integers as qint64, so neither passes through a double
        // on the way.
        if (money)
            msum += Currency::FromRaw(std::get<qint64>(v));
        else if (integer)
            isum += std::get<qint64>(v);
        else if (const auto *dv = std::get_if<double>(&v))
            fsum += *dv;
        else
            throw EDatabaseError(QStringLiteral("%1 needs a numeric field; '%2' is not one.")
                                     .arg(fn, Defs[f].Name));
    }
    if (fn == u"COUNT")
        return count;
    if (fn == u"MIN" || fn == u"MAX")
        return memtable::ToVariant(type, best);
    // The sum or average of no values is an invalid variant, not zero. SumCurrency turns that into
    // zero for its callers.
    if (count == 0)
        return QVariant();
    if (fn == u"SUM") {
        if (money)
            return QVariant::fromValue(msum);
        if (integer)
            return QVariant(isum);
        return QVariant(fsum);
    }
    // AVG
    if (money)
        return QVariant::fromValue(msum / count);
    if (integer)
        return QVariant(static_cast<double>(isum) / count);
    return QVariant(fsum / count);
}

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TMemTable &dataSet, int index) : FDataSet(dataSet), FIndex(index) {}

// The definition is looked up by index on each call and never kept, so it always reflects the
// current list.
const TFieldDef &TField::Def() const { return FDataSet.d->Defs[FIndex]; }
const QString &TField::FieldName() const { return Def().Name; }
TFieldType TField::DataType() const { return Def().DataType; }
TFieldKind TField::FieldKind() const { return Def().Kind; }
int TField::Size() const { return Def().Size; }
bool TField::Required() const { return Def().Required; }
TProviderFlags TField::ProviderFlags() const { return Def().ProviderFlags; }
void TField::SetProviderFlags(TProviderFlags flags) { FDataSet.d->Defs[FIndex].ProviderFlags = flags; }
QString TField::DisplayLabel() const
{
    return Def().DisplayLabel.isEmpty() ? Def().Name : Def().DisplayLabel;
}
void TField::SetDisplayLabel(const QString &label)
{
    FDataSet.d->Defs[FIndex].DisplayLabel = label;
    // The event reaches detail datasets as well, which rebuild on a layout change even if their
    // key is unchanged.
    FDataSet.d->Notify(TDataEvent::LayoutChange);
}
bool TField::Visible() const { return Def().Visible; }
void TField::SetVisible(bool visible)
{
    FDataSet.d->Defs[FIndex].Visible = visible;
    FDataSet.d->Notify(TDataEvent::LayoutChange);
}
bool TField::ReadOnly() const { return Def().ReadOnly || Def().Kind != fkData; }
void TField::SetReadOnly(bool readOnly) { FDataSet.d->Defs[FIndex].ReadOnly = readOnly; }

bool TField::IsNull() const { return IsNullValue(FDataSet.d->Read(FIndex)); }

QString TField::AsString() const
{
    return memtable::ToText(DataType(), FDataSet.d->Read(FIndex));
}

QStringView TField::TextView() const
{
    return FDataSet.d->TextView(FIndex);
}

namespace {

[[noreturn]] void ThrowConvert(const TField &f, const char *what)
{
    throw EDatabaseError(QStringLiteral("'%1' is not a valid %2 value (field '%3').")
                             .arg(f.AsString(), QLatin1String(what), f.FieldName()));
}

} // namespace

// Null reads as 0, so a caller that has to tell the two apart must ask IsNull. A type with no
// integer meaning, or a text that is not a whole number, raises an error naming the field.
std::int64_t TField::AsLargeInt() const
{
    const TValue v = FDataSet.d->Read(FIndex);
    if (IsNullValue(v))
        return 0;
    if (const auto *n = std::get_if<qint64>(&v)) {
        // Money is rounded to whole units before the scale is taken off. An amount of 12.70 is
        // held as 127000, is rounded to 130000 and gives 13; dividing at once would give 12.
        if (IsMoneyType(DataType()))
            return Currency::FromRaw(*n).RoundTo(0).Raw() / Currency::Scale;
        return *n;
    }
    // Rounds to the nearest whole number with halves going away from zero: 2.5 gives 3 and -2.5
    // gives -3.
    if (const auto *dv = std::get_if<double>(&v))
        return std::llround(*dv);
    if (const auto *s = std::get_if<QString>(&v)) {
        bool ok = false;
        const qint64 n = s->trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    ThrowConvert(*this, "integer");
}

std::int32_t TField::AsInteger() const { return static_cast<std::int32_t>(AsLargeInt()); }

double TField::AsFloat() const
{
    const TValue v = FDataSet.d->Read(FIndex);
    if (IsNullValue(v))
        return 0;
    // The same stored number means different things by type: 15000 is 1.5 in a money field and
    // fifteen thousand in an integer field.
    if (const auto *n = std::get_if<qint64>(&v))
        return IsMoneyType(DataType()) ? Currency::FromRaw(*n).ToDouble() : static_cast<double>(*n);
    if (const auto *dv = std::get_if<double>(&v))
        return *dv;
    if (const auto *s = std::get_if<QString>(&v)) {
        bool ok = false;
        const double d = s->trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    ThrowConvert(*this, "floating point");
}

Currency TField::AsCurrency() const
{
    const TValue v = FDataSet.d->Read(FIndex);
    if (IsNullValue(v))
        return Currency();
    // An amount that Currency cannot hold raises its own exception. It is swallowed here, so that
    // callers, TryAsCurrency among them, meet the same EDatabaseError as for other failed
    // conversions.
    try {
        if (const auto *n = std::get_if<qint64>(&v))
            return IsMoneyType(DataType()) ? Currency::FromRaw(*n) : Currency::FromUnits(*n);
        if (const auto *dv = std::get_if<double>(&v))
            return Currency::FromDouble(*dv);
        if (const auto *s = std::get_if<QString>(&v))
            if (const auto c = Currency::TryParse(*s))
                return *c;
    } catch (const ECurrencyError &) {
    }
    ThrowConvert(*this, "money");
}

bool TField::AsBoolean() const
{
    const TValue v = FDataSet.d->Read(FIndex);
    if (IsNullValue(v))
        return false;
    if (const auto *n = std::get_if<qint64>(&v))
        return *n != 0;
    if (const auto *dv = std::get_if<double>(&v))
        return *dv != 0;
    TValue b;
    // Other kinds, text among them, go through the conversion used for Boolean fields; a null
    // result counts as a failure.
    if (memtable::ToValue(ftBoolean, memtable::ToVariant(DataType(), v), b) && !IsNullValue(b))
        return std::get<qint64>(b) != 0;
    ThrowConvert(*this, "Boolean");
}

QDateTime TField::AsDateTime() const
{
    const TValue v = FDataSet.d->Read(FIndex);
    if (IsNullValue(v))
        return QDateTime();
    if (const auto *dt = std::get_if<QDateTime>(&v))
        return *dt;
    if (const auto *date = std::get_if<QDate>(&v))
        return date->startOfDay();
    // A time alone needs some date to become a QDateTime, and this fixed one is used. AsTime
    // returns the time directly and does not pass through it.
    if (const auto *time = std::get_if<QTime>(&v))
        return QDateTime(QDate(1899, 12, 30), *time);
    TValue out;
    if (memtable::ToValue(ftDateTime, memtable::ToVariant(DataType(), v), out) && !IsNullValue(out))
        return std::get<QDateTime>(out);
    ThrowConvert(*this, "date and time");
}

QDate TField::AsDate() const { return AsDateTime().date(); }

QTime TField::AsTime() const
{
    // A time field is answered before the detour over AsDateTime; the other types take the time
    // part of that result.
    const TValue v = FDataSet.d->Read(FIndex);
    if (const auto *time = std::get_if<QTime>(&v))
        return *time;
    return AsDateTime().time();
}

QByteArray TField::AsBytes() const
{
    const TValue v = FDataSet.d->Read(FIndex);
    if (const auto *b = std::get_if<QByteArray>(&v))
        return *b;
    // A value that is not bytes gives its text in UTF-8.
    return AsString().toUtf8();
}

QVariant TField::AsVariant() const
{
    return memtable::ToVariant(DataType(), FDataSet.d->Read(FIndex));
}

QVariant TField::OldValue() const { return FDataSet.FieldOldValue(FIndex); }

QString TField::DisplayText() const
{
    const TValue v = FDataSet.d->Read(FIndex);
    if (IsNullValue(v))
        return QString();
    // Money differs from AsString here by going through FormatAmount. The null test above comes
    // first because std::get would throw on a null value.
    if (IsMoneyType(DataType()))
        return FormatAmount(Currency::FromRaw(std::get<qint64>(v)));
    return memtable::ToText(DataType(), v);
}

namespace {

// The As read, with its conversion error as nothing; one conversion serves both kinds of read.
template <class TRead>
auto TryRead(TRead read) -> std::optional<decltype(read())>
{
    // Turns a database error into an empty result, including the one for a closed dataset. A null
    // field is not an error: TryAsInteger gives 0 for it, not an empty optional.
    try {
        return read();
    } catch (const EDatabaseError &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::int32_t> TField::TryAsInteger() const { return TryRead([this] { return AsInteger(); }); }
std::optional<double> TField::TryAsFloat() const { return TryRead([this] { return AsFloat(); }); }
std::optional<Currency> TField::TryAsCurrency() const { return TryRead([this] { return AsCurrency(); }); }
std::optional<bool> TField::TryAsBoolean() const { return TryRead([this] { return AsBoolean(); }); }
std::optional<QDateTime> TField::TryAsDateTime() const { return TryRead([this] { return AsDateTime(); }); }

// The setters below all pass through SetFieldValue, which converts to the field's type, so an
// integer may be written to a text field and the other way round where the conversion allows it.
void TField::SetAsString(const QString &value) { FDataSet.SetFieldValue(FIndex, value); }
void TField::SetAsInteger(std::int32_t value) { FDataSet.SetFieldValue(FIndex, value); }
// The type is spelled out because std::int64_t is long on some platforms, and the variant would
// then carry a different type than it does for a qint64.
void TField::SetAsLargeInt(std::int64_t value) { FDataSet.SetFieldValue(FIndex, QVariant::fromValue<qint64>(value)); }
void TField::SetAsFloat(double value) { FDataSet.SetFieldValue(FIndex, value); }
void TField::SetAsCurrency(Currency value) { FDataSet.SetFieldValue(FIndex, QVariant::fromValue(value)); }
void TField::SetAsBoolean(bool value) { FDataSet.SetFieldValue(FIndex, value); }
void TField::SetAsDateTime(const QDateTime &value) { FDataSet.SetFieldValue(FIndex, value); }
void TField::SetAsDate(const QDate &value) { FDataSet.SetFieldValue(FIndex, value); }
void TField::SetAsTime(const QTime &value) { FDataSet.SetFieldValue(FIndex, value); }
void TField::SetAsBytes(const QByteArray &value) { FDataSet.SetFieldValue(FIndex, value); }
void TField::SetAsVariant(const QVariant &value) { FDataSet.SetFieldValue(FIndex, value); }
void TField::Clear() { FDataSet.SetFieldValue(FIndex, QVariant()); }

// ---------------------------------------------------------------------------------------------
// TMemTable

TMemTable::TMemTable(QObject *owner) : QObject(owner), d(std::make_unique<TData>(this)) {}

TMemTable::~TMemTable()
{
    // Goes out even while controls are disabled, so that details and other observers drop their
    // pointer. No close events are fired on this path.
    d->Notify(TDataEvent::Destroying);
    // The master keeps a plain pointer to the link, which is destroyed together with this object.
    if (d->Master && d->Link)
        d->Master->RemoveObserver(d->Link.get());
    if (d->Store) {
        // StoreChanged walks this list and calls into each dataset on it, so a destroyed one must
        // not remain there while clones keep the store alive.
        auto &cursors = d->Store->Cursors;
        cursors.erase(std::remove(cursors.begin(), cursors.end(), this), cursors.end());
    }
}

TFieldDefs &TMemTable::FieldDefs() { return d->Defs; }
const TFieldDefs &TMemTable::FieldDefs() const { return d->Defs; }

namespace {

void CheckInactive(const TMemTable &t)
{
    if (t.Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset."));
}

} // namespace

TFieldDef &TMemTable::AddField(const QString &name, TFieldType type, int size, bool required)
{
    // The map from fields to columns is made when the dataset opens, so fields can be added only
    // while it is closed.
    CheckInactive(*this);
    TFieldDef &def = d->Defs.Add(name, type, size, required);
    d->EnsureFields();
    return def;
}

TFieldDef &TMemTable::AddCalcField(const QString &name, TFieldType type, int size)
{
    TFieldDef &def = AddField(name, type, size);
    def.Kind = fkCalculated;
    return def;
}

TFieldDef &TMemTable::AddLookupField(const QString &name, TFieldType type, int size,
                                     const QString &keyFields, TMemTable *lookupDataSet,
                                     const QString &lookupKeyFields,
                                     const QString &lookupResultField)
{
    TFieldDef &def = AddField(name, type, size);
    def.Kind = fkLookup;
    def.KeyFields = keyFields;
    // InternalOpen copies this pointer for reading, so setting another lookup dataset in the
    // definition takes effect at the next open.
    def.LookupDataSet = lookupDataSet;
    def.LookupKeyFields = lookupKeyFields;
    def.LookupResultField = lookupResultField;
    return def;
}

TFieldDef &TMemTable::AddAggregateField(const QString &name, const QString &expression)
{
    // The type is unknown until the dataset opens, because it follows from the function and from
    // the type of the field it works on.
    TFieldDef &def = AddField(name, ftUnknown);
    def.Kind = fkAggregate;
    def.Expression = expression;
    return def;
}

int TMemTable::FieldCount() const
{
    d->EnsureFields();
    return static_cast<int>(d->Fields.size());
}

TField &TMemTable::Fields(int index) const
{
    d->EnsureFields();
    if (index < 0 || index >= static_cast<int>(d->Fields.size()))
        throw EDatabaseError(QStringLiteral("Field index %1 out of range.").arg(index));
    return *d->Fields[static_cast<size_t>(index)];
}

TField *TMemTable::FindField(const QString &name) const
{
    d->EnsureFields();
    const int i = d->Defs.IndexOf(name);
    return i < 0 ? nullptr : d->Fields[static_cast<size_t>(i)].get();
}

TField &TMemTable::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f)
        throw EDatabaseError(QStringLiteral("Field '%1' not found.").arg(name));
    return *f;
}

namespace {

// "SUM(F)" -> ("SUM", "F"); "COUNT(*)" -> ("COUNT", "").
bool ParseAggregate(const QString &expression, QString &fn, QString &field)
{
    // Compiled once and shared by all calls. Spaces around the parts are left out of the captures,
    // so "sum( Amount )" gives SUM and Amount.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(SUM|COUNT|MIN|MAX|AVG)\\s*\\(\\s*([^)]*?)\\s*\\)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(expression);
    if (!m.hasMatch())
        return false;
    fn = m.captured(1).toUpper();
    field = m.captured(2);
    if (field == u"*")
        field.clear();
    // Only COUNT may go without a field, so SUM(*) is refused here.
    return fn == u"COUNT" || !field.isEmpty();
}

} // namespace

// Lays out the store. Only data fields get a column, numbered in field order: a data, a calculated
// and another data field give 0, -1 and 1 in Col.
void TMemTable::InternalOpen()
{
    d->EnsureFields();
    // Columns: one per data field, in field order.
    d->Col.assign(static_cast<size_t>(d->Defs.Count()), -1);
    d->LookupSource.assign(static_cast<size_t>(d->Defs.Count()), nullptr);
    std::vector<TFieldType> columns;
    for (int f = 0; f < d->Defs.Count(); ++f) {
        TFieldDef &def = d->Defs[f];
        if (def.Kind == fkData) {
            d->Col[static_cast<size_t>(f)] = static_cast<int>(columns.size());
            columns.push_back(def.DataType);
        }
        if (def.Kind == fkLookup)
            d->LookupSource[static_cast<size_t>(f)] = def.LookupDataSet;
    }
    for (int f = 0; f < d->Defs.Count(); ++f) {
        TFieldDef &def = d->Defs[f];
        if (def.Kind != fkAggregate)
            continue;
        QString fn, name;
        if (!ParseAggregate(def.Expression, fn, name))
            throw EDatabaseError(QStringLiteral("Aggregate '%1' has an expression that cannot be read: %2")
                                     .arg(def.Name, def.Expression));
        if (fn == u"COUNT") {
            def.DataType = ftInteger;
            continue;
        }
        const int src = d->FieldIndexOrThrow(name);
        const TFieldType t = d->Defs[src].DataType;
        // The types match what Aggregate returns: the average of integers is a float while that of
        // money stays money, a sum of integers is widened, and MIN and MAX keep the type of their
        // field.
        def.DataType = fn == u"AVG" && !IsMoneyType(t) ? ftFloat
                       : IsIntegerType(t) && fn == u"SUM" ? ftLargeint
                                                          : t;
    }
    // A clone keeps the rows it was given. Its definitions were copied from the source, so the
    // column numbers worked out above fit that store.
    if (d->Clone && d->Store)
        return;
    // A new store has no rows, so a dataset that is not a clone is empty each time it opens.
    d->Store = std::make_shared<TStore>(columns);
}

void TMemTable::Open()
{
    if (Active())
        return;
    d->Fire(BeforeOpen);
    try {
        // The order matters: InternalOpen fills Col, and the index, the filter and the detail
        // columns are all resolved through it.
        InternalOpen();
        d->Store->Cursors.push_back(this);
        d->ResolveKeys(d->IndexText, d->Keys, d->LeadField, &d->LeadFields);
        // Parsed again at each open, since the fields may have changed since the text was set.
        d->InstallFilter(d->FilterText, d->FilterOpts);
        // Without detail fields of its own the dataset is linked through its index fields, so
        // their ":D" marks are cut off below.
        const QStringList detail = SplitNames(d->DetailText.isEmpty() ? d->IndexText : d->DetailText);
        d->DetailCols.clear();
        const int masterCount = static_cast<int>(SplitNames(d->MasterText).size());
        for (int i = 0; i < detail.size() && i < masterCount; ++i) {
            QString name = detail[i];
            if (name.contains(u':'))
                name = name.left(name.indexOf(u':')).trimmed();
            d->DetailCols.push_back(d->Col[static_cast<size_t>(d->FieldIndexOrThrow(name))]);
        }
    } catch (...) {
        // A failed open leaves the dataset as closed as before: off the list of cursors, without a
        // store and no longer a clone. State has not been touched yet.
        if (d->Store) {
            auto &cursors = d->Store->Cursors;
            cursors.erase(std::remove(cursors.begin(), cursors.end(), this), cursors.end());
        }
        d->Store.reset();
        d->Clone = false;
        throw;
    }
    d->State = dsBrowse;
    // The key has to be there before the rebuild, which tests each row against it.
    d->ComputeMasterKey(d->MasterKey, d->MasterKeyValid);
    d->Rebuild(false);
    d->Notify(TDataEvent::LayoutChange);
    d->Fire(AfterOpen);
    d->Fire(AfterScroll);
}

void TMemTable::Close()
{
    if (!Active())
        return;
    d->Fire(BeforeClose);
    // An edit that is still open is dropped without being posted or cancelled. A caller that wants
    // it kept has to post before closing.
    d->State = dsInactive;
    d->Buf.clear();
    d->Modified = false;
    if (d->Store) {
        auto &cursors = d->Store->Cursors;
        cursors.erase(std::remove(cursors.begin(), cursors.end(), this), cursors.end());
    }
    d->Store.reset();   // clones keep the rows they share
    // Once closed, a clone forgets its source: opened again by itself, it gets an empty store of
    // its own.
    d->Clone = false;
    d->View.clear();
    d->SetCurrent(-1);
    d->Notify(TDataEvent::LayoutChange);
    d->Fire(AfterClose);
}

bool TMemTable::Active() const { return d->State != dsInactive; }

void TMemTable::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

void TMemTable::CreateDataSet()
{
    // Closing drops the store and opening makes a new one, so this leaves an open dataset without
    // rows.
    Close();
    Open();
}

void TMemTable::EmptyDataSet()
{
    d->CheckActive();
    // An open edit is thrown away without the cancel events, since the row it belongs to is about
    // to go.
    if (d->Editing()) {
        d->State = dsBrowse;
        d->Buf.clear();
        d->Notify(TDataEvent::StateChange);
    }
    d->Store->Clear();
    // Automatic numbering starts over, so the next new row gets 1.
    std::fill(d->Store->AutoInc.begin(), d->Store->AutoInc.end(), 0);
    d->View.clear();
    d->SetCurrent(-1);
    // Comes after the view was emptied by hand, because it marks that view as current. Clones
    // share the store and lose their rows too.
    d->StoreChanged();
    d->Notify(TDataEvent::DataSetChange);
}

TDataSetState TMemTable::State() const
{
    // The calculating state is not stored but follows from CalcTarget, so it ends with the handler
    // whatever the edit state is.
    return d->CalcTarget ? dsCalcFields : d->State;
}

bool TMemTable::IsEmpty() const
{
    d->Sync();
    return d->View.empty();
}

void TMemTable::Refresh()
{
    d->CheckActive();
    CheckBrowseMode();
    InternalRefresh();
    d->Notify(TDataEvent::DataSetChange);
}

void TMemTable::InternalRefresh()
{
    // Rebuilds even if the store's version is unchanged. That matters when a filter handler
    // depends on something outside the rows, which Sync cannot notice.
    d->Rebuild(true);
}

// --- navigation ----------------------------------------------------------------------------------

void TMemTable::First()
{
    d->CheckActive();
    CheckBrowseMode();
    d->Sync();
    d->Fire(BeforeScroll);
    const int old = d->Cur;
    d->SetCurrent(d->View.empty() ? -1 : 0);
    // SetCurrent has just cleared both flags, so the flag for the start has to be set after it.
    d->Bof = true;
    d->Scrolled(old);
}

void TMemTable::Last()
{
    d->CheckActive();
    CheckBrowseMode();
    d->Sync();
    d->Fire(BeforeScroll);
    const int old = d->Cur;
    d->SetCurrent(static_cast<int>(d->View.size()) - 1);
    d->Eof = true;
    d->Scrolled(old);
}

void TMemTable::Next() { MoveBy(1); }
void TMemTable::Prior() { MoveBy(-1); }

// Moves by a signed number of rows and returns how far the cursor really went. With three rows and
// the cursor at 1, MoveBy(5) aims at 6, stops at 2, sets Eof and returns 1.
int TMemTable::MoveBy(int distance)
{
    d->CheckActive();
    CheckBrowseMode();
    d->Sync();
    d->Fire(BeforeScroll);
    const int n = static_cast<int>(d->View.size());
    const int old = d->Cur;
    if (n == 0) {
        d->SetCurrent(-1);
        return 0;
    }
    int target = old + distance;
    if (distance > 0) {
        d->Bof = false;
        d->Eof = target > n - 1;
        target = std::min(target, n - 1);
    } else if (distance < 0) {
        d->Eof = false;
        d->Bof = target < 0;
        target = std::max(target, 0);
    }
    d->Cur = target;
    const int moved = target - old;
    // A step that finds no row changes only the end flag and reports no scroll. That is how a loop
    // calling Next until Eof comes to its end.
    if (moved != 0)
        d->Scrolled(old);
    return moved;
}

bool TMemTable::Eof() const
{
    d->Sync();
    return d->Eof || d->View.empty();
}

bool TMemTable::Bof() const
{
    d->Sync();
    return d->Bof || d->View.empty();
}

int TMemTable::RecNo() const
{
    d->Sync();
    // Row numbers start at 1; 0 stands for no row or for a new row not yet posted.
    if (d->State == dsInsert || d->Cur < 0)
        return 0;
    return d->Cur + 1;
}

void TMemTable::SetRecNo(int recNo)
{
    d->CheckActive();
    CheckBrowseMode();
    d->Sync();
    const int n = static_cast<int>(d->View.size());
    if (n == 0)
        return;
    // A number out of range goes to the nearest end, so 0 means the first row and n + 5 the last.
    const int target = std::clamp(recNo, 1, n) - 1;
    if (target == d->Cur)
        return;
    d->Fire(BeforeScroll);
    const int old = d->Cur;
    d->Cur = target;
    d->Eof = d->Bof = false;
    d->Scrolled(old);
}

// Counts the rows in the view, so filtered rows and a new row not yet posted are left out.
// DisplayRowCount includes the latter.
int TMemTable::RecordCount() const
{
    d->Sync();
    return static_cast<int>(d->View.size());
}

// --- editing -------------------------------------------------------------------------------------

void TMemTable::Append() { d->StartInsert(true); }
void TMemTable::Insert() { d->StartInsert(false); }

void TMemTable::Edit()
{
    d->CheckActive();
    if (d->Editing())
        return;
    d->Sync();
    // Editing with no rows in view starts a new row instead of failing.
    if (d->View.empty()) {
        Insert();
        return;
    }
    d->Fire(BeforeEdit);
    d->EditSlot = d->View[static_cast<size_t>(d->Cur)];
    d->Buf.clear();
    // The buffer takes values that own their text. Borrowed text would point into the store, which
    // other cursors may change while this edit is open.
    for (const memtable::TColumn &column : d->Store->Columns)
        d->Buf.push_back(column.OwnedValue(d->EditSlot));
    d->State = dsEdit;
    d->Modified = false;
    d->Notify(TDataEvent::StateChange);
    d->Notify(TDataEvent::RecordChange);
    d->Fire(AfterEdit);
}

void TMemTable::DoBeforePost() { d->Fire(BeforePost); }
void TMemTable::DoBeforeDelete() { d->Fire(BeforeDelete); }

void TMemTable::InternalPost() { d->BaseInternalPost(); }
void TMemTable::InternalDelete() { d->BaseInternalDelete(); }

void TMemTable::Post()
{
    d->CheckActive();
    if (!d->Editing())
        return;
    // Lets observers write pending input into the fields before the row is checked. One of them
    // may also cancel the edit, which is why the state is asked again.
    d->Notify(TDataEvent::UpdateRecord);
    if (!d->Editing())
        return;   // an observer cancelled
    d->Sync();
    // The handler runs before the check of required fields, so it can still fill them in. If
    // either throws, the state is unchanged and the row stays in edit.
    DoBeforePost();
    d->CheckRequired();
    InternalPost();
    d->State = dsBrowse;
    d->Modified = false;
    d->InsertPos = -1;
    d->CalcValid = false;
    d->Eof = d->Bof = d->View.empty();
    d->Notify(TDataEvent::StateChange);
    d->Notify(TDataEvent::DataSetChange);
    d->Fire(AfterPost);
}

void TMemTable::Cancel()
{
    d->CheckActive();
    if (!d->Editing())
        return;
    d->Fire(BeforeCancel);
    d->State = dsBrowse;
    // Nothing has to be undone in the store, since the edit lived in the buffer alone. The cursor
    // is still on the row it was on before an insert.
    d->Buf.clear();
    d->Modified = false;
    d->InsertPos = -1;
    d->CalcValid = false;
    d->Sync();
    d->Eof = d->Bof = d->View.empty();
    d->Notify(TDataEvent::StateChange);
    d->Notify(TDataEvent::DataSetChange);
    d->Fire(AfterCancel);
}

void TMemTable::Delete()
{
    d->CheckActive();
    // A new row was never stored, so deleting it means dropping the buffer.
    if (d->State == dsInsert) {
        Cancel();
        return;
    }
    d->Sync();
    if (d->View.empty())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset."));
    DoBeforeDelete();
    d->Fire(BeforeScroll);
    InternalDelete();
    // Deleting while editing removes the stored row and discards the buffer. Observers hear of a
    // changed state only in that case.
    const bool wasEditing = d->Editing();
    d->State = dsBrowse;
    d->Buf.clear();
    d->Modified = false;
    d->CalcValid = false;
    d->Eof = d->Bof = d->View.empty();
    if (wasEditing)
        d->Notify(TDataEvent::StateChange);
    d->Notify(TDataEvent::DataSetChange);
    d->Fire(AfterDelete);
    d->Fire(AfterScroll);
}

bool TMemTable::Modified() const { return d->Modified; }

// Ends an open edit before anything that moves the cursor or changes the view: a changed row is
// posted, an untouched one cancelled. If the post fails its exception stops the caller, which has
// not moved anything yet.
void TMemTable::CheckBrowseMode()
{
    if (!d->Editing())
        return;
    // Comes before the look at Modified, because input still pending in an observer sets that flag
    // only when it is written. If an observer ends the edit itself, both branches below do
    // nothing.
    d->Notify(TDataEvent::UpdateRecord);
    if (d->Modified)
        Post();
    else
        Cancel();
}

// Copies the rows in the source's view, matching fields by name, and returns their number. Fields
// of the source may also be calculated or looked up, because they are read through ReadAt. No post
// events are fired for the rows.
int TMemTable::AppendRowsFrom(TMemTable &source)
{
    d->CheckActive();
    source.d->CheckActive();
    CheckBrowseMode();
    source.d->Sync();
    d->Sync();
    // Which source field fills which column.
    struct TMap
    {
        int Col;
        int SourceField;
        TFieldType Type;
        TFieldType SourceType;
    };
    std::vector<TMap> map;
    for (int f = 0; f < d->Defs.Count(); ++f) {
        const int col = d->Col[static_cast<size_t>(f)];
        if (col < 0)
            continue;
        const int sf = source.d->Defs.IndexOf(d->Defs[f].Name);
        if (sf >= 0)
            map.push_back({col, sf, d->Defs[f].DataType, source.d->Defs[sf].DataType});
    }
    const std::vector<quint32> rows = source.d->View;   // a copy: the source may be this table
    TStore &s = *d->Store;
    for (quint32 srcSlot : rows) {
        // Each row starts from defaults, automatic numbers and the master key, so a column without
        // a matching source field, or with a null in it, keeps those.
        d->InitBuffer();
        for (const TMap &m : map) {
            TValue v = source.d->ReadAt(srcSlot, m.SourceField);
            if (IsNullValue(v))
                continue;
            if (m.Type == m.SourceType)
                d->Buf[static_cast<size_t>(m.Col)] = std::move(v);
            else
                memtable::ToValue(m.Type, memtable::ToVariant(m.SourceType, v),
                                  d->Buf[static_cast<size_t>(m.Col)]);
        }
        s.Natural.push_back(s.AddRow(d->Buf.data()));
    }
    d->Buf.clear();
    // The version rises once for the whole batch and the view is rebuilt once, instead of placing
    // row after row.
    d->StoreChanged();
    d->Rebuild(false);
    d->Notify(TDataEvent::DataSetChange);
    return static_cast<int>(rows.size());
}

// --- search -------------------------------------------------------------------------------------

bool TMemTable::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    d->CheckActive();
    CheckBrowseMode();
    const int pos = d->FindRow(keyFields, keyValues, options);
    // A failed search leaves the cursor alone and fires no scroll events, though an open edit has
    // already been ended above.
    if (pos < 0)
        return false;
    d->Fire(BeforeScroll);
    const int old = d->Cur;
    d->Cur = pos;
    d->Eof = d->Bof = false;
    d->Scrolled(old);
    return true;
}

QVariant TMemTable::Lookup(const QString &keyFields, const QVariant &keyValues,
                           const QString &resultFields) const
{
    if (!Active())
        return QVariant();
    // No options are passed, so a lookup needs whole keys in the same case.
    const int pos = d->FindRow(keyFields, keyValues, 0);
    if (pos < 0)
        return QVariant();
    const quint32 slot = d->View[static_cast<size_t>(pos)];
    const QStringList names = SplitNames(resultFields);
    QVariantList out;
    for (const QString &name : names) {
        const int f = d->FieldIndexOrThrow(name);
        // The row is read by its slot, so the cursor stays put and calculated fields can be
        // results too.
        out << memtable::ToVariant(d->Defs[f].DataType, d->ReadAt(slot, f));
    }
    // One result field gives the bare value, several give a list in the order of the names.
    if (out.size() == 1)
        return out[0];
    return out;
}

TBookmark TMemTable::GetBookmark() const
{
    d->Sync();
    if (!Active() || d->Cur < 0 || d->Cur >= static_cast<int>(d->View.size()))
        return TBookmark();
    // The slot names the row and the epoch the state of the store it belongs to. Since clones
    // share both, a bookmark of one dataset can be used in another that shows the same row.
    return TBookmark{d->Store->Epoch, d->View[static_cast<size_t>(d->Cur)]};
}

bool TMemTable::BookmarkValid(const TBookmark &bookmark) const
{
    if (!Active() || bookmark.IsNull() || bookmark.Epoch != d->Store->Epoch)
        return false;
    const auto slot = static_cast<size_t>(bookmark.Row);
    if (!d->Store->IsLive(slot))
        return false;
    d->Sync();
    // A live row is not enough: the filter or the master of this dataset may hide it.
    return d->PositionInView(static_cast<quint32>(slot)) >= 0;
}

void TMemTable::GotoBookmark(const TBookmark &bookmark)
{
    d->CheckActive();
    // Posting can move or hide rows, so the edit is ended before the bookmark is tested.
    CheckBrowseMode();
    if (!BookmarkValid(bookmark))
        throw EDatabaseError(QStringLiteral("Record not found."));
    const int pos = d->PositionInView(static_cast<quint32>(bookmark.Row));
    d->Fire(BeforeScroll);
    const int old = d->Cur;
    d->Cur = pos;
    d->Eof = d->Bof = false;
    d->Scrolled(old);
}

// --- order, master, filter ---------------------------------------------------------------------

QString TMemTable::IndexFieldNames() const { return d->IndexText; }

void TMemTable::SetIndexFieldNames(const QString &names)
{
    // A closed dataset only keeps the text. The names are checked when it opens, so a wrong one
    // shows up there.
    if (!Active()) {
        d->IndexText = names;
        return;
    }
    std::vector<TData::TKey> keys;
    std::vector<int> leadFields;
    int lead = -1;
    d->ResolveKeys(names, keys, lead, &leadFields);   // raises before anything changes
    // A pending row is posted under the old keys. Only then are text and keys replaced together,
    // as UnfilteredCurrent compares the text while sorting uses the keys.
    CheckBrowseMode();
    d->IndexText = names;
    d->Keys = std::move(keys);
    d->LeadField = lead;
    d->LeadFields = std::move(leadFields);
    d->Rebuild(true);
    d->Notify(TDataEvent::DataSetChange);
}

TMemTable *TMemTable::MasterSource() const { return d->Master.data(); }

void TMemTable::SetMasterSource(TMemTable *master)
{
    if (master == this)
        throw EDatabaseError(QStringLiteral("A dataset cannot be its own master."));
    if (d->Master == master)
        return;
    // The old master would otherwise go on sending its events to this dataset.
    if (d->Master && d->Link)
        d->Master->RemoveObserver(d->Link.get());
    d->Master = master;
    if (master) {
        if (!d->Link)
            d->Link = std::make_unique<TMasterLink>(d.get());
        master->AddObserver(d->Link.get());
    }
    if (Active()) {
        // With the master gone its key no longer applies. More rows come into view, and the cursor
        // can stay on the one it had.
        if (!master) {
            CheckBrowseMode();
            d->MasterKeyValid = false;
            d->Rebuild(true);
            d->Notify(TDataEvent::DataSetChange);
        } else {
            d->FollowMaster(true);
        }
    }
}

QString TMemTable::MasterFields() const { return d->MasterText; }
QString TMemTable::DetailFields() const { return d->DetailText; }

void TMemTable::SetMasterFields(const QString &names)
{
    d->MasterText = names;
    if (Active()) {
        // The detail columns depend on both lists: resolve them again.
        d->DetailCols.clear();
        const QStringList detail = SplitNames(d->DetailText.isEmpty() ? d->IndexText : d->DetailText);
        // Only as many detail fields are taken as there are master fields. If there are fewer,
        // ComputeMasterKey sees the difference and the detail shows no rows.
        const int n = static_cast<int>(SplitNames(names).size());
        for (int i = 0; i < detail.size() && i < n; ++i) {
            QString name = detail[i];
            if (name.contains(u':'))
                name = name.left(name.indexOf(u':')).trimmed();
            d->DetailCols.push_back(d->Col[static_cast<size_t>(d->FieldIndexOrThrow(name))]);
        }
        // Forced, because the same values may now belong to other columns.
        d->FollowMaster(true);
    }
}

void TMemTable::SetDetailFields(const QString &names)
{
    d->DetailText = names;
    if (Active())
        SetMasterFields(d->MasterText);
}

QString TMemTable::Filter() const { return d->FilterText; }

void TMemTable::SetFilter(const QString &text)
{
    // The same text again (a screen setting its filter on each refresh) keeps its parse.
    if (!d->FilterParsed(text, d->FilterOpts))
        d->InstallFilter(text, d->FilterOpts);   // raises before anything changes
    d->FilterText = text;
    // With the filter switched off the text is parsed and kept, and the view stays as it is.
    if (Active() && d->Filtered)
        Refilter();
}

bool TMemTable::Filtered() const { return d->Filtered; }

void TMemTable::SetFiltered(bool filtered)
{
    if (d->Filtered == filtered)
        return;
    if (!Active()) {
        d->Filtered = filtered;
        return;
    }
    CheckBrowseMode();
    TData::TUnfiltered &kept = d->Unfiltered;
    const int old = d->Cur;
    if (filtered) {
        // The present view may be kept only if it is what a rebuild would give: no master, no row
        // placed among equal keys by a post, and no change by another cursor not yet seen.
        kept.Valid = !d->Master && d->InOrder && d->Seen == d->Store->Version;
        kept.View.clear();
        if (kept.Valid) {
            // Swapped instead of copied: the view is about to be rebuilt anyway, and Rebuild then
            // finds its source rows in the kept one.
            kept.View.swap(d->View);
            kept.Store = d->Store.get();
            kept.Epoch = d->Store->Epoch;
            kept.Version = d->Store->Version;
            kept.Index = d->IndexText;
        }
        // Set before the rebuild, which reads the flag to decide whether it has to test rows.
        d->Filtered = true;
        d->Rebuild(false);
    } else {
        d->Filtered = false;
        // Asked after Filtered was cleared and before the kept view is given up. Any change to the
        // rows since then makes the answer false, and the rows are walked and sorted again.
        if (d->UnfilteredCurrent()) {
            d->View.swap(kept.View);
            d->Seen = d->Store->Version;
            d->InOrder = true;
            d->SetCurrent(d->View.empty() ? -1 : 0);
        } else {
            d->Rebuild(false);
        }
        kept.Valid = false;
        kept.View = {};
    }
    d->Notify(TDataEvent::DataSetChange);
    d->Scrolled(old);
}

TFilterOptions TMemTable::FilterOptions() const { return d->FilterOpts; }

void TMemTable::SetFilterOptions(TFilterOptions options)
{
    // The options take part in the parse, so the filter is parsed anew; if that fails, the old
    // options and the old filter both stay.
    d->InstallFilter(d->FilterText, options);
    d->FilterOpts = options;
    if (Active() && d->Filtered)
        Refilter();
}

void TMemTable::Refilter()
{
    if (!Active())
        return;
    CheckBrowseMode();
    const int old = d->Cur;
    // Starts again at the first row, since the old one may not pass the new filter.
    d->Rebuild(false);
    d->Notify(TDataEvent::DataSetChange);
    d->Scrolled(old);
}

// --- clones ------------------------------------------------------------------------------------

void TMemTable::CloneCursor(TMemTable &source, bool keepSettings)
{
    if (&source == this)
        throw EDatabaseError(QStringLiteral("A dataset cannot clone itself."));
    source.d->CheckActive();
    Close();
    d->Defs = source.d->Defs;
    // The TField objects are made anew, so pointers to fields of this dataset taken before the
    // call are no longer valid.
    d->Fields.clear();
    d->EnsureFields();
    // The store is set before Open, and with Clone set InternalOpen leaves it in place.
    d->Store = source.d->Store;
    d->Clone = true;
    if (keepSettings) {
        d->IndexText = source.d->IndexText;
        d->FilterText = source.d->FilterText;
        d->FilterOpts = source.d->FilterOpts;
        d->Filtered = source.d->Filtered;
        OnFilterRecord = source.OnFilterRecord;
        d->MasterText = source.d->MasterText;
        d->DetailText = source.d->DetailText;
        // The dataset is closed at this point, so only the link is made; Open computes the key.
        SetMasterSource(source.MasterSource());
    } else {
        d->IndexText.clear();
        d->FilterText.clear();
        d->Filtered = false;
        OnFilterRecord = nullptr;
        SetMasterSource(nullptr);
        d->MasterText.clear();
        d->DetailText.clear();
    }
    Open();
}

bool TMemTable::IsClone() const { return d->Clone; }

// --- aggregates ------------------------------------------------------------------------------

QVariant TMemTable::Aggregate(const QString &expression) const
{
    d->CheckActive();
    QString fn, name;
    if (!ParseAggregate(expression, fn, name))
        throw EDatabaseError(QStringLiteral("'%1' is not an aggregate this dataset can compute.")
                                 .arg(expression));
    return d->Aggregate(fn, name.isEmpty() ? -1 : d->FieldIndexOrThrow(name));
}

Currency TMemTable::SumCurrency(const QString &field) const
{
    // Aggregate gives a sum as Currency, as qint64 or as double, depending on the field's type.
    // The three Sum methods take the same answer and differ only in what they turn it into.
    const QVariant v = Aggregate(QStringLiteral("SUM(%1)").arg(field));
    if (!v.isValid())
        return Currency();
    if (v.metaType() == QMetaType::fromType<Currency>())
        return v.value<Currency>();
    if (v.metaType().id() == QMetaType::LongLong)
        return Currency::FromUnits(v.toLongLong());
    return Currency::FromDouble(v.toDouble());
}

double TMemTable::SumFloat(const QString &field) const
{
    const QVariant v = Aggregate(QStringLiteral("SUM(%1)").arg(field));
    if (v.metaType() == QMetaType::fromType<Currency>())
        return v.value<Currency>().ToDouble();
    return v.toDouble();
}

std::int64_t TMemTable::SumInteger(const QString &field) const
{
    const QVariant v = Aggregate(QStringLiteral("SUM(%1)").arg(field));
    // An amount is rounded to whole units first, and the scale is taken off afterwards, as in
    // TField::AsLargeInt.
    if (v.metaType() == QMetaType::fromType<Currency>())
        return v.value<Currency>().RoundTo(0).Raw() / Currency::Scale;
    if (v.metaType().id() == QMetaType::Double)
        return std::llround(v.toDouble());
    return v.toLongLong();
}

int TMemTable::Count(const QString &field) const
{
    // Without a field all rows in view are counted, with one only those where it has a value.
    return Aggregate(field.isEmpty() ? QStringLiteral("COUNT(*)")
                                     : QStringLiteral("COUNT(%1)").arg(field)).toInt();
}

QVariant TMemTable::Min(const QString &field) const
{
    return Aggregate(QStringLiteral("MIN(%1)").arg(field));
}

QVariant TMemTable::Max(const QString &field) const
{
    return Aggregate(QStringLiteral("MAX(%1)").arg(field));
}

// --- change log -------------------------------------------------------------------------------

bool TMemTable::LogChanges() const { return d->LogChanges; }
void TMemTable::SetLogChanges(bool on) { d->LogChanges = on; }
// Equal stamps mean that no change to the rows was announced in between, so a caller can keep
// something it computed from them. A closed dataset gives an empty stamp.
TRowsStamp TMemTable::RowsStamp() const
{
    if (!Active() || !d->Store)
        return {};
    return {d->Store->Epoch, d->Store->Version};
}

int TMemTable::ChangeCount() const { return d->ChangeCount; }
void TMemTable::MergeChangeLog() { d->ChangeCount = 0; }

// --- controls ---------------------------------------------------------------------------------

void TMemTable::DisableControls()
{
    // Only the outermost call notes the position, so EnableControls can compare it with where a
    // whole nested walk ended.
    if (d->Disable++ == 0)
        d->DisabledAt = d->Cur;
}

void TMemTable::EnableControls()
{
    // One call too many does nothing, and an inner call only counts down.
    if (d->Disable == 0 || --d->Disable != 0)
        return;
    // Both flags are taken and cleared before anyone is told, because an observer may disable the
    // controls again and collect new events. A change outweighs a scroll, since observers read
    // everything anew on it.
    const bool change = std::exchange(d->PendingChange, false);
    const bool scroll = std::exchange(d->PendingScroll, false);
    // A walk that changed nothing tells nothing, or only where the cursor ended: a grid over the
    // rows keeps its editor and its current cell.
    if (change)
        d->Notify(TDataEvent::DataSetChange);
    else if (scroll && d->Cur != d->DisabledAt)
        d->Notify(TDataEvent::DataSetScroll, d->DisabledAt);
}

bool TMemTable::ControlsDisabled() const { return d->Disable > 0; }

void TMemTable::AddObserver(IDataSetObserver *observer)
{
    // An observer added twice is kept once, so that it gets each event once and a single removal
    // is enough.
    if (observer && std::find(d->Observers.begin(), d->Observers.end(), observer) == d->Observers.end())
        d->Observers.push_back(observer);
}

void TMemTable::RemoveObserver(IDataSetObserver *observer)
{
    d->Observers.erase(std::remove(d->Observers.begin(), d->Observers.end(), observer),
                       d->Observers.end());
}

// --- grid access ------------------------------------------------------------------------------

int TMemTable::DisplayRowCount() const
{
    if (!Active())
        return 0;
    d->Sync();
    // In display terms the unposted row counts as a row of its own, which shifts the rows behind
    // it by one.
    return static_cast<int>(d->View.size()) + (d->State == dsInsert ? 1 : 0);
}

int TMemTable::DisplayRow() const
{
    if (!Active())
        return -1;
    d->Sync();
    if (d->State == dsInsert)
        return d->InsertPos;
    return d->Cur;
}

// Translates a display row into a row of the view. With InsertPos 2, display rows 0 and 1 are view
// rows 0 and 1, row 2 is the buffer, and row 3 is view row 2.
QVariant TMemTable::DisplayValue(int displayRow, int fieldIndex) const
{
    if (!Active() || fieldIndex < 0 || fieldIndex >= d->Defs.Count())
        return QVariant();
    d->Sync();
    const TFieldType type = d->Defs[fieldIndex].DataType;
    int row = displayRow;
    if (d->State == dsInsert) {
        if (displayRow == d->InsertPos)
            return memtable::ToVariant(type, d->Read(fieldIndex));
        if (displayRow > d->InsertPos)
            --row;
    } else if (d->State == dsEdit && displayRow == d->Cur) {
        // The row being edited is shown from the buffer, so a grid displays values that are not
        // posted yet.
        return memtable::ToVariant(type, d->Read(fieldIndex));
    }
    if (row < 0 || row >= static_cast<int>(d->View.size()))
        return QVariant();
    // While inserting, the record buffer holds the new row, not the cursor's.
    if (row == d->Cur && d->State != dsInsert)
        return memtable::ToVariant(type, d->Read(fieldIndex));
    // Any other row is read by its slot, without touching the cursor.
    return memtable::ToVariant(type, d->ReadAt(d->View[static_cast<size_t>(row)], fieldIndex));
}

QString TMemTable::DisplayText(int displayRow, int fieldIndex) const
{
    const QVariant v = DisplayValue(displayRow, fieldIndex);
    if (!v.isValid())
        return QString();
    const TFieldType type = d->Defs[fieldIndex].DataType;
    if (IsMoneyType(type))
        return FormatAmount(v.value<Currency>());
    TValue tv;
    memtable::ToValue(type, v, tv);
    return memtable::ToText(type, tv);
}

void TMemTable::GotoDisplayRow(int displayRow)
{
    d->CheckActive();
    d->Sync();
    // The cursor is taken to be on the new row already, so that clicking it does not end the
    // insert.
    if (d->State == dsInsert && displayRow == d->InsertPos)
        return;
    int row = displayRow;
    if (d->State == dsInsert && displayRow > d->InsertPos)
        --row;
    if (row < 0 || row >= static_cast<int>(d->View.size()))
        return;
    if (d->State != dsInsert && row == d->Cur)
        return;   // already there: an edit of this row stays open
    // The slot is kept because ending the edit may post a row and shift positions. The target is
    // then searched by slot, and the call ends quietly if the row is no longer shown.
    const quint32 slot = d->View[static_cast<size_t>(row)];
    CheckBrowseMode();
    d->Sync();
    const int pos = d->PositionOf(slot);
    if (pos < 0 || pos == d->Cur)
        return;
    d->Fire(BeforeScroll);
    const int old = d->Cur;
    d->Cur = pos;
    d->Eof = d->Bof = false;
    d->Scrolled(old);
}

// --- values for TField ------------------------------------------------------------------------

QVariant TMemTable::FieldValue(int field) const
{
    return memtable::ToVariant(d->Defs[field].DataType, d->Read(field));
}

QVariant TMemTable::FieldOldValue(int field) const
{
    d->CheckActive();
    const TFieldDef &def = d->Defs[field];
    // A new row has no earlier value.
    if (d->State == dsInsert)
        return QVariant();
    // While a row is edited its stored cell still holds the value from before the edit. If a clone
    // has deleted the row meanwhile, there is none.
    if (d->State == dsEdit && def.Kind == fkData && d->CtxSlot < 0) {
        if (d->Store->IsLive(d->EditSlot))
            return memtable::ToVariant(def.DataType, d->Column(d->Col[static_cast<size_t>(field)]).Value(d->EditSlot));
        return QVariant();
    }
    return FieldValue(field);
}

void TMemTable::SetFieldValue(int field, const QVariant &value)
{
    d->CheckActive();
    const TFieldDef &def = d->Defs[field];
    // During OnCalcFields a write goes into the values being computed, not into the row. Only
    // calculated fields may be set, so a handler cannot change the data it is working from.
    if (d->CalcTarget) {
        if (def.Kind != fkCalculated)
            throw EDatabaseError(QStringLiteral("Field '%1' cannot be changed while fields are calculated.")
                                     .arg(def.Name));
        (*d->CalcTarget)[static_cast<size_t>(field)] =
            memtable::ToValueOrThrow(def.DataType, value, def.Name);
        return;
    }
    // With a row context set, as in a filter handler, the row being read is not the one in the
    // buffer, so a write would hit the wrong row.
    if (d->CtxSlot >= 0 || !d->Editing())
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode."));
    if (def.Kind != fkData)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified.").arg(def.Name));
    // The conversion throws before the assignment, so a bad value leaves buffer, Modified and
    // observers as they were.
    d->Buf[static_cast<size_t>(d->Col[static_cast<size_t>(field)])] =
        memtable::ToValueOrThrow(def.DataType, value, def.Name);
    d->Modified = true;
    // Calculated fields may depend on the one just written. The cache is dropped before OnChange
    // and the observers run, since they may read them.
    d->CalcValid = false;
    TField &f = *d->Fields[static_cast<size_t>(field)];
    if (f.OnChange) {
        // The copy keeps the handler alive if it replaces itself while it runs.
        const auto handler = f.OnChange;
        handler(f);
    }
    d->Notify(TDataEvent::FieldChange, field);
}

// ---------------------------------------------------------------------------------------------
// TMemTableLoader

struct TMemTableLoader::TImpl
{
    // Staged is built from D, so D has to stay declared before it: members are initialized in the
    // order of their declaration.
    TImpl(TMemTable &table, TMode mode) : Table(table), D(*table.d), Mode(mode), Staged(StoredTypes(D)) {}

    TMemTable &Table;
    TMemTable::TData &D;
    TMode Mode;
    TStore Staged;                    // the rows kept so far, and the open row last
    std::vector<TValue> Template;     // by column: defaults and master key
    std::vector<size_t> TemplateCols; // the columns whose template is not null
    std::vector<size_t> AutoIncCols;
    std::vector<qint64> AutoInc;      // by column: the last number given or seen
    std::vector<memtable::TColumn *> FieldColumns;   // by field: its staged column, null when not stored
    quint32 Row = 0;                  // the open row's slot
    bool Open = false;
    // Set by Commit. A loader serves for one batch and refuses rows after that.
    bool Spent = false;

    memtable::TColumn &Column(int field)
    {
        if (!Open)
            throw EDatabaseError(QStringLiteral("No row is being loaded."));
        // A negative index turns into a very large one here and fails the same bound as an index
        // that is too high.
        const auto f = static_cast<size_t>(field);
        if (f >= FieldColumns.size() || !FieldColumns[f])
            throw EDatabaseError(QStringLiteral("Field index %1 is not a stored field.").arg(field));
        return *FieldColumns[f];
    }
    TFieldType Type(int field) const { return D.Defs[field].DataType; }
    // The conversion every setter falls back on: TField's own.
    void Convert(int field, const QVariant &value)
    {
        // The column is fetched first, so a missing row or a field that is not stored is reported
        // before any fault in the value.
        memtable::TColumn &column = Column(field);
        column.Set(Row, memtable::ToValueOrThrow(Type(field), value, D.Defs[field].Name));
    }
    void ForgetOpenRow()
    {
        // The open row is always the last one staged, so removing the last row takes exactly that
        // one.
        if (Open)
            Staged.RemoveLastRow();
        Open = false;
    }
    static std::vector<TFieldType> StoredTypes(const TMemTable::TData &data)
    {
        std::vector<TFieldType> types;
        // A closed table has no store and gives no columns. The loader's constructor then raises
        // the error when it checks the table.
        if (data.Store)
            for (const memtable::TColumn &column : data.Store->Columns)
                types.push_back(column.Type());
        return types;
    }
};

TMemTableLoader::TMemTableLoader(TMemTable &table, TMode mode) : d(std::make_unique<TImpl>(table, mode))
{
    TMemTable::TData &data = d->D;
    data.CheckActive();
    if (data.Editing())
        throw EDatabaseError(QStringLiteral("Rows cannot be loaded while a row is being edited."));
    // The master key and the counters read below should belong to the current state of the rows.
    data.Sync();
    const TStore &store = *data.Store;
    const auto columns = static_cast<size_t>(store.ColumnCount());
    d->Template.assign(columns, TValue());
    d->AutoInc.assign(columns, 0);
    d->FieldColumns.assign(static_cast<size_t>(data.Defs.Count()), nullptr);
    for (int f = 0; f < data.Defs.Count(); ++f) {
        const TFieldDef &def = data.Defs[f];
        const int col = data.Col[static_cast<size_t>(f)];
        if (col < 0)
            continue;
        const auto c = static_cast<size_t>(col);
        d->FieldColumns[static_cast<size_t>(f)] = &d->Staged.Columns[c];
        if (def.DefaultValue.isValid())
            memtable::ToValue(def.DataType, def.DefaultValue, d->Template[c]);
        if (def.DataType == ftAutoInc) {
            d->AutoIncCols.push_back(c);
            // Replacing starts again at 0, as Commit empties the table and its counters with it.
            // Appending continues from the table's last number.
            d->AutoInc[c] = mode == TMode::Replace ? 0 : store.AutoInc[c];
        }
    }
    // Comes after the defaults and overrides them, as in InitBuffer, so loaded rows belong to the
    // master's current row as it was when the loader was made.
    if (data.MasterKeyValid)
        for (size_t i = 0; i < data.DetailCols.size() && i < data.MasterKey.size(); ++i)
            d->Template[static_cast<size_t>(data.DetailCols[i])] = data.MasterKey[i];
    // Only columns with something to fill in are noted, which saves work in BeginRow for each row.
    for (size_t c = 0; c < columns; ++c)
        if (!IsNullValue(d->Template[c]))
            d->TemplateCols.push_back(c);
}

// Defined here and not in the header because the unique_ptr needs the complete TImpl to destroy
// it.
TMemTableLoader::~TMemTableLoader() = default;

void TMemTableLoader::ReserveRows(qsizetype rows)
{
    if (rows > 0)
        d->Staged.ReserveRows(static_cast<size_t>(rows));
}

quint32 TMemTableLoader::BeginRow()
{
    if (d->Spent)
        throw EDatabaseError(QStringLiteral("The rows were already committed."));
    // A row that was begun but not ended is discarded, not kept.
    d->ForgetOpenRow();
    d->Row = d->Staged.AddEmptyRow();
    for (const size_t c : d->TemplateCols)
        d->Staged.Columns[c].Set(d->Row, d->Template[c]);
    // An automatic number is given only where the template left a null. The number of a row
    // dropped later is not given back, so gaps are possible.
    for (const size_t c : d->AutoIncCols)
        if (d->Staged.Columns[c].IsNull(d->Row))
            d->Staged.Columns[c].SetInteger(d->Row, ++d->AutoInc[c]);
    d->Open = true;
    return d->Row;
}

void TMemTableLoader::EndRow()
{
    if (!d->Open)
        return;
    // A number set explicitly moves the counter on: after a row with 40 the next automatic number
    // is 41.
    for (const size_t c : d->AutoIncCols) {
        const memtable::TColumn &column = d->Staged.Columns[c];
        if (!column.IsNull(d->Row))
            d->AutoInc[c] = std::max(d->AutoInc[c], std::get<qint64>(column.Value(d->Row)));
    }
    d->Open = false;
}

void TMemTableLoader::DropRow() { d->ForgetOpenRow(); }

bool TMemTableLoader::InRow() const { return d->Open; }

void TMemTableLoader::SetNull(int field) { d->Column(field).SetNull(d->Row); }

void TMemTableLoader::SetInteger(int field, qint64 value)
{
    // A value inside the range of its type goes straight to the column. Anything else, such as
    // 70000 for a small integer or a number for a text field, is left to the general conversion,
    // which stores it or raises an error.
    const TFieldType type = d->Type(field);
    const bool fits = (type == ftLargeint)
                      || (type == ftSmallint && value >= -32768 && value <= 32767)
                      || (type == ftWord && value >= 0 && value <= 65535)
                      || ((type == ftInteger || type == ftAutoInc)
                          && value >= std::numeric_limits<qint32>::min()
                          && value <= std::numeric_limits<qint32>::max());
    if (fits)
        d->Column(field).SetInteger(d->Row, value);
    else
        d->Convert(field, QVariant::fromValue<qint64>(value));
}

void TMemTableLoader::SetFloat(int field, double value)
{
    // A single is passed through float first, so the stored value has the precision of its type
    // although the column takes a double.
    const TFieldType type = d->Type(field);
    if (type == ftFloat)
        d->Column(field).SetFloat(d->Row, value);
    else if (type == ftSingle)
        d->Column(field).SetFloat(d->Row, static_cast<double>(static_cast<float>(value)));
    else
        d->Convert(field, QVariant(value));
}

void TMemTableLoader::SetCurrency(int field, Currency value)
{
    // A money column takes the raw ten-thousandths, so 12.34 is stored as 123400.
    if (IsMoneyType(d->Type(field)))
        d->Column(field).SetInteger(d->Row, value.Raw());
    else
        d->Convert(field, QVariant::fromValue(value));
}

void TMemTableLoader::SetBoolean(int field, bool value)
{
    if (d->Type(field) == ftBoolean)
        d->Column(field).SetInteger(d->Row, value ? 1 : 0);
    else
        d->Convert(field, QVariant(value));
}

void TMemTableLoader::SetText(int field, QString value)
{
    if (IsStringType(d->Type(field)))
        d->Column(field).SetText(d->Row, value);
    else
        d->Convert(field, QVariant(value));
}

// Text goes to the column as UTF-8, without a QString made here on the way; only fields that do
// not hold text need one, for the conversion.
void TMemTableLoader::SetTextUtf8(int field, QByteArrayView utf8)
{
    memtable::TColumn &column = d->Column(field);
    if (column.HoldsText())
        column.SetTextUtf8(d->Row, utf8);
    else
        d->Convert(field, QVariant(QString::fromUtf8(utf8)));
}

void TMemTableLoader::SetBytes(int field, QByteArray value)
{
    const TFieldType type = d->Type(field);
    if (type == ftBlob || type == ftGraphic || type == ftBytes || type == ftVarBytes)
        d->Column(field).SetBytes(d->Row, std::move(value));
    else
        d->Convert(field, QVariant(value));
}

void TMemTableLoader::SetDate(int field, const QDate &value)
{
    // An invalid date is not stored directly but left to the conversion; times and date-times are
    // treated alike.
    if (d->Type(field) == ftDate && value.isValid())
        d->Column(field).SetDate(d->Row, value);
    else
        d->Convert(field, QVariant(value));
}

void TMemTableLoader::SetTime(int field, const QTime &value)
{
    if (d->Type(field) == ftTime && value.isValid())
        d->Column(field).SetTime(d->Row, value);
    else
        d->Convert(field, QVariant(value));
}

void TMemTableLoader::SetDateTime(int field, const QDateTime &value)
{
    const TFieldType type = d->Type(field);
    if ((type == ftDateTime || type == ftTimeStamp) && value.isValid())
        d->Column(field).SetDateTime(d->Row, value);
    else
        d->Convert(field, QVariant(value));
}

void TMemTableLoader::SetInstant(int field, qint64 msecsSinceEpoch)
{
    memtable::TColumn &column = d->Column(field);
    // Fields that hold no date-time get the moment converted through local time.
    if (column.HoldsDateTime())
        column.SetInstant(d->Row, msecsSinceEpoch);
    else
        d->Convert(field, QVariant(QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::LocalTime)));
}

// The stored pointer can be cast directly because the type was compared just before; it saves a
// copy of the text. Other pairs of value and field go through the conversion.
void TMemTableLoader::SetVariant(int field, const QVariant &value)
{
    // A text for a text field is stored as it stands and an amount for a money field as its
    // ten-thousandths, which is what the conversion makes of them.
    if (value.metaType().id() == QMetaType::QString && IsStringType(d->Type(field)))
        d->Column(field).SetText(d->Row, *static_cast<const QString *>(value.constData()));
    else if (value.metaType() == QMetaType::fromType<Currency>() && IsMoneyType(d->Type(field)))
        d->Column(field).SetInteger(d->Row, static_cast<const Currency *>(value.constData())->Raw());
    else
        d->Convert(field, value);
}

// Reads back the open row, so that a caller can look at what it has set so far. It raises an error
// when no row is open.
QVariant TMemTableLoader::Value(int field) const
{
    return memtable::ToVariant(d->Type(field), d->Column(field).Value(d->Row));
}

bool TMemTableLoader::IsNull(int field) const { return d->Column(field).IsNull(d->Row); }

QStringView TMemTableLoader::TextView(int field) const
{
    const memtable::TColumn &column = d->Column(field);
    return column.HoldsText() ? column.TextView(d->Row) : QStringView();   // the pool's characters
}

std::optional<qint64> TMemTableLoader::Number(int field) const
{
    const memtable::TColumn &column = d->Column(field);
    if (!column.HoldsWholeNumbers() || column.IsNull(d->Row))
        return std::nullopt;
    return column.IntegerAt(d->Row);
}

// Needs no open row, unlike the other accessors, and gives null for an index out of range or a
// field that is not stored. The column belongs to the staged rows, not to the table.
memtable::TColumn *TMemTableLoader::StagedColumn(int field) const
{
    const auto f = static_cast<size_t>(field);
    return field >= 0 && f < d->FieldColumns.size() ? d->FieldColumns[f] : nullptr;
}

int TMemTableLoader::RowCount() const
{
    // The row being filled does not count until EndRow.
    return static_cast<int>(d->Staged.SlotCount()) - (d->Open ? 1 : 0);
}

// Moves the staged rows into the table in one step and returns their number. The table may have
// changed since the loader was made, so it is checked again for being open and not in edit.
int TMemTableLoader::Commit()
{
    if (d->Spent)
        throw EDatabaseError(QStringLiteral("The rows were already committed."));
    TMemTable::TData &data = d->D;
    data.CheckActive();
    if (data.Editing())
        throw EDatabaseError(QStringLiteral("Rows cannot be loaded while a row is being edited."));
    d->ForgetOpenRow();
    // Set before anything is changed, so a commit that fails half way cannot be run a second time.
    d->Spent = true;
    if (d->Mode == TMode::Replace)
        d->Table.EmptyDataSet();
    TStore &store = *data.Store;
    // Counted before the splice, which takes the rows out of the loader's hands.
    const int count = static_cast<int>(d->Staged.SlotCount());
    store.Splice(d->Staged);
    // The table's own counter may have gone further while the rows were staged, so the higher
    // number wins.
    for (const size_t c : d->AutoIncCols)
        store.AutoInc[c] = std::max(store.AutoInc[c], d->AutoInc[c]);
    // With nothing loaded there is no row to go to. In Replace mode the table has been emptied and
    // its observers told by then.
    if (count == 0)
        return 0;
    const auto last = static_cast<quint32>(store.SlotCount() - 1);
    if (data.LogChanges)
        data.ChangeCount += count;
    // The change is announced once for the whole batch. That marks the view as current although it
    // lacks the new rows, so the rebuild has to follow directly.
    data.StoreChanged();
    data.Rebuild(true);
    // The cursor goes to the last loaded row, as after appending by hand. If the filter or the
    // master hides it, the cursor stays where the rebuild put it.
    if (const int pos = data.PositionOf(last); pos >= 0)
        data.SetCurrent(pos);
    data.Notify(TDataEvent::DataSetChange);
    return count;
}
