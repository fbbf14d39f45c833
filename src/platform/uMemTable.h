#pragma once

// TMemTable: the in-memory dataset every part of the program works with.
//
// A dataset is a list of typed fields, rows stored in memory and one cursor over them. It behaves as
// the data-access layer of a classic desktop database program does:
//   - fields: data fields hold stored values; calculated fields are filled by OnCalcFields whenever
//     a row is read; lookup fields read another dataset on every access; aggregate fields compute
//     "SUM(F)", "COUNT(F)", "MIN(F)", "MAX(F)" or "AVG(F)" over the rows the cursor sees.
//   - states: dsInactive, dsBrowse, dsEdit, dsInsert. Field values can be written only in edit or
//     insert state (calculated fields only inside OnCalcFields).
//   - events: Before/After Open, Close, Insert, Edit, Post, Cancel, Delete, Scroll, and OnNewRecord,
//     OnCalcFields, OnFilterRecord, as std::function members that callers set, save and put back.
//     A handler stops a step by calling Abort(): EAbort then leaves the step (Post, Delete, Insert,
//     Edit ...) and the dataset as it was before the step (a refused Post keeps the row in edit or
//     insert state). EAbort is silent: the program's top-level handler shows nothing for it.
//   - order: IndexFieldNames "A;B" (";" or "," between names). A name followed by ":D" sorts
//     descending ("DATE:D;DESCRIPTION"). Text compares without regard to case first (then with it,
//     so that the order is total); nulls come first. Rows with equal keys keep their natural order.
//   - master-detail: with MasterSource and MasterFields set, the cursor sees only the rows whose
//     DetailFields (default: the leading IndexFieldNames) equal the master's current MasterFields,
//     and follows the master as it moves. A row inserted in the detail takes the master's values.
//   - filters: Filter text (see uFilterExpr.h for the grammar) and OnFilterRecord, both applied
//     while Filtered is true.
//   - clone cursors: CloneCursor makes this dataset a second cursor over another dataset's rows:
//     changes made through either are seen by both; each has its own position, order and filter.
//
// Thread: a dataset belongs to the thread that made it (the GUI thread for the data module's
// tables); nothing here locks.
//
// Errors: misuse (a missing field, writing in browse state, posting an empty required field, a bad
// filter text ...) raises EDatabaseError with a message fit for the user; the dataset is unchanged.

#include "platform/uCurrency.h"

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class TMemTable;
class TField;
class TMemTableLoader;
namespace memtable {
class TColumn;
}

// ---------------------------------------------------------------------------------------------
// Errors

// A dataset operation that cannot be done; Message() is a whole sentence for the user.
class EDatabaseError : public std::runtime_error
{
public:
    explicit EDatabaseError(const QString &message);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// The silent exception: stops the current step without an error message. Raised by Abort().
class EAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] void Abort();

// ---------------------------------------------------------------------------------------------
// Field types and definitions

enum TFieldType : std::uint8_t {
    ftUnknown,
    ftString,       // text of at most Size characters
    ftWideString,   // the same (all text is UTF-16 here)
    ftSmallint,     // 16-bit signed
    ftInteger,      // 32-bit signed
    ftWord,         // 16-bit unsigned
    ftLargeint,     // 64-bit signed
    ftAutoInc,      // 32-bit signed, numbered 1, 2, 3 ... on insert when left empty
    ftBoolean,
    ftFloat,        // 64-bit floating point
    ftSingle,       // 32-bit floating point (held as a double)
    ftCurrency,     // Currency: 64-bit ten-thousandths
    ftBCD,          // fixed-point decimal; held as Currency (four places)
    ftFMTBcd,       // the same
    ftDate,         // QDate
    ftTime,         // QTime
    ftDateTime,     // QDateTime, local time
    ftTimeStamp,    // the same
    ftMemo,         // text of any length
    ftWideMemo,     // the same
    ftBlob,         // bytes of any length
    ftGraphic,      // the same
    ftBytes,        // the same
    ftVarBytes,     // the same
};

enum TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup, fkAggregate };

enum TDataSetState : std::uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };

// Provider flags of a field, as a server table reads them (pfInUpdate: sent on insert and edit).
enum TProviderFlag : unsigned { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4, pfHidden = 8 };
using TProviderFlags = unsigned;

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

// foNoPartialCompare: a trailing "*" in a filter's text value is an ordinary character.
enum TFilterOption : unsigned { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = unsigned;

const char *FieldTypeName(TFieldType type);
bool IsStringType(TFieldType type);    // string, wide string, memo, wide memo
bool IsIntegerType(TFieldType type);   // smallint, integer, word, largeint, autoinc
bool IsFloatType(TFieldType type);     // float, single
bool IsMoneyType(TFieldType type);     // currency, BCD, FMTBcd
bool IsDateTimeType(TFieldType type);  // date, time, date-time, time stamp
bool IsBlobType(TFieldType type);      // blob, graphic, bytes, var bytes, memo, wide memo

// One field of a dataset as it is defined before the dataset opens.
struct TFieldDef
{
    QString Name;
    TFieldType DataType = ftString;
    int Size = 0;                 // characters of a text field; 0 = no limit. Advisory: edits and
                                  // grids honour it; stored values are never cut.
    bool Required = false;        // Post refuses the row while the field is null or empty text
    TFieldKind Kind = fkData;
    QVariant DefaultValue;        // given to the field of every new row (before OnNewRecord)
    TProviderFlags ProviderFlags = pfInUpdate | pfInWhere;
    QString DisplayLabel;         // column caption; empty = the name
    int DisplayWidth = 0;         // characters; 0 = from Size
    bool Visible = true;
    bool ReadOnly = false;

    // Lookup fields: the value is LookupResultField of the row of LookupDataSet whose
    // LookupKeyFields equal this row's KeyFields (";" between names); null when none.
    QString KeyFields;
    TMemTable *LookupDataSet = nullptr;
    QString LookupKeyFields;
    QString LookupResultField;

    // Aggregate fields: "SUM(F)", "COUNT(F)", "COUNT(*)", "MIN(F)", "MAX(F)", "AVG(F)".
    QString Expression;
};

class TFieldDefs
{
public:
    TFieldDef &Add(const QString &name, TFieldType type, int size = 0, bool required = false);
    int Count() const { return static_cast<int>(FDefs.size()); }
    TFieldDef &operator[](int index) { return FDefs.at(static_cast<size_t>(index)); }
    const TFieldDef &operator[](int index) const { return FDefs.at(static_cast<size_t>(index)); }
    int IndexOf(const QString &name) const;   // ignoring case; -1 when none
    TFieldDef *Find(const QString &name);
    const TFieldDef *Find(const QString &name) const;
    void Clear() { FDefs.clear(); }

    std::vector<TFieldDef>::const_iterator begin() const { return FDefs.begin(); }
    std::vector<TFieldDef>::const_iterator end() const { return FDefs.end(); }

private:
    std::vector<TFieldDef> FDefs;
};

// ---------------------------------------------------------------------------------------------
// TField: one field of an open dataset, reading and writing the current row.

class TField
{
public:
    TField(TMemTable &dataSet, int index);
    TField(const TField &) = delete;
    TField &operator=(const TField &) = delete;

    TMemTable &DataSet() const { return FDataSet; }
    const TFieldDef &Def() const;
    int Index() const { return FIndex; }   // position in Fields, 0-based
    const QString &FieldName() const;
    TFieldType DataType() const;
    TFieldKind FieldKind() const;
    int Size() const;
    bool Required() const;
    TProviderFlags ProviderFlags() const;
    void SetProviderFlags(TProviderFlags flags);
    QString DisplayLabel() const;          // the caption, or the name when none is set
    void SetDisplayLabel(const QString &label);
    bool Visible() const;
    void SetVisible(bool visible);
    bool ReadOnly() const;                 // read-only, calculated, lookup and aggregate fields
    void SetReadOnly(bool readOnly);
    bool IsBlob() const { return IsBlobType(DataType()); }

    // Reading. A null reads as "" / 0 / false / an invalid date; Value() as an invalid QVariant.
    bool IsNull() const;
    QString AsString() const;              // numbers with "." and no grouping, booleans as
                                           // "True"/"False", dates ISO 8601, blobs as their bytes
    // A stored text field's text as AsString gives it, without a copy: borrowed from the dataset's
    // storage (or from the edit buffer while the row is edited). Good until the dataset's rows or
    // this field's edit next change: a row stored or removed (a post may compact the texts), the
    // rows emptied, reloaded or closed. A null's view is null, an empty text's view empty but not
    // null. Any other field (a number, a calculated or lookup field) raises EDatabaseError.
    QStringView TextView() const;
    std::int32_t AsInteger() const;
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    Currency AsCurrency() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;
    QDate AsDate() const;
    QTime AsTime() const;
    QByteArray AsBytes() const;
    QVariant AsVariant() const;            // the stored kind: bool, qint64, double, Currency,
                                           // QDate, QTime, QDateTime, QString, QByteArray
    QVariant Value() const { return AsVariant(); }
    // The value before the current edit (the stored row); null while inserting.
    QVariant OldValue() const;
    // The text a grid shows: money as "#,##0.00", booleans as "True"/"False", otherwise AsString.
    QString DisplayText() const;

    // Reads that never raise EDatabaseError: what the As read of the same name gives, or nothing
    // where that read raises (text that does not convert, such as "", "abc" or "12,5"; a
    // closed dataset). A null gives what the As read gives for it: 0, false, an invalid date-time.
    std::optional<std::int32_t> TryAsInteger() const;
    std::optional<double> TryAsFloat() const;
    std::optional<Currency> TryAsCurrency() const;
    std::optional<bool> TryAsBoolean() const;
    std::optional<QDateTime> TryAsDateTime() const;

    // Writing: only in edit or insert state (a calculated field only inside OnCalcFields).
    // A value that does not convert to the field's type raises EDatabaseError.
    void SetAsString(const QString &value);
    void SetAsInteger(std::int32_t value);
    void SetAsLargeInt(std::int64_t value);
    void SetAsFloat(double value);
    void SetAsCurrency(Currency value);
    void SetAsBoolean(bool value);
    void SetAsDateTime(const QDateTime &value);
    void SetAsDate(const QDate &value);
    void SetAsTime(const QTime &value);
    void SetAsBytes(const QByteArray &value);
    void SetAsVariant(const QVariant &value);   // an invalid or null QVariant clears the field
    void SetValue(const QVariant &value) { SetAsVariant(value); }
    void Clear();

    // Called after the field's value changed through one of the setters.
    std::function<void(TField &)> OnChange;

private:
    TMemTable &FDataSet;
    int FIndex;
};

// ---------------------------------------------------------------------------------------------
// Change notification for grids, data-aware edits and detail datasets.

enum class TDataEvent {
    FieldChange,      // a field of the current row changed (info = field index)
    RecordChange,     // the current row's values changed as a whole (edit began, cancel, post)
    DataSetChange,    // rows, order or filter changed: show everything again
    DataSetScroll,    // the cursor moved (info = the previous 0-based position)
    StateChange,      // State changed
    LayoutChange,     // opened, closed, fields changed
    UpdateRecord,     // Post is about to run: edits write their pending text into the fields now
    Destroying,       // the dataset is being destroyed: drop every pointer to it
};

// Observers are told synchronously on the dataset's thread. While controls are disabled only
// UpdateRecord and Destroying are sent; EnableControls then sends one DataSetChange when anything
// but the cursor's place was held back, else one DataSetScroll when the cursor ended on another
// row than it was on, else nothing (a walk over the rows that came back where it started).
class IDataSetObserver
{
public:
    virtual ~IDataSetObserver() = default;
    virtual void DataEvent(TMemTable &dataSet, TDataEvent event, int info) = 0;
};

// A position that GotoBookmark returns to while the row exists.
struct TBookmark
{
    std::uint64_t Epoch = 0;
    std::int64_t Row = -1;
    bool IsNull() const { return Row < 0; }
    friend bool operator==(const TBookmark &, const TBookmark &) = default;
};

// One state of a dataset's stored rows: two equal stamps mean no row was stored, changed or
// removed in between (see TMemTable::RowsStamp).
struct TRowsStamp
{
    std::uint64_t Epoch = 0;
    std::uint64_t Version = 0;
    friend bool operator==(const TRowsStamp &, const TRowsStamp &) = default;
};

using TDataSetNotifyEvent = std::function<void(TMemTable &)>;
using TFilterRecordEvent = std::function<bool(TMemTable &)>;   // true = the row is shown

// ---------------------------------------------------------------------------------------------

class TMemTable : public QObject
{
    Q_OBJECT

public:
    explicit TMemTable(QObject *owner = nullptr);
    ~TMemTable() override;

    // --- structure (while closed) -------------------------------------------------------------
    TFieldDefs &FieldDefs();
    const TFieldDefs &FieldDefs() const;
    TFieldDef &AddField(const QString &name, TFieldType type, int size = 0, bool required = false);
    TFieldDef &AddCalcField(const QString &name, TFieldType type, int size = 0);
    TFieldDef &AddLookupField(const QString &name, TFieldType type, int size,
                              const QString &keyFields, TMemTable *lookupDataSet,
                              const QString &lookupKeyFields, const QString &lookupResultField);
    TFieldDef &AddAggregateField(const QString &name, const QString &expression);

    // Fields exist from the first Open/CreateDataSet until the definitions change.
    int FieldCount() const;
    TField &Fields(int index) const;
    TField *FindField(const QString &name) const;      // ignoring case; nullptr when none
    TField &FieldByName(const QString &name) const;    // raises "Field 'X' not found"

    // --- life -------------------------------------------------------------------------------
    // Open: BeforeOpen, InternalOpen (storage from the definitions), first row, AfterOpen,
    // AfterScroll. Close: BeforeClose, rows discarded (a clone only lets go of them), AfterClose.
    void Open();
    void Close();
    bool Active() const;
    void SetActive(bool active);
    // Makes the storage from the field definitions and opens the dataset empty.
    void CreateDataSet();
    // Removes every row (from every cursor that shares them); no delete events.
    void EmptyDataSet();
    TDataSetState State() const;
    bool IsEmpty() const;
    // Reloads the view (order, filter, master) and stays on the current row when it is still seen.
    void Refresh();

    // --- navigation -------------------------------------------------------------------------
    // Each posts a pending edit first (or cancels it when nothing was changed).
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);     // the distance moved
    bool Eof() const;
    bool Bof() const;
    int RecNo() const;            // 1-based position of the current row in the view; 0 when none
    void SetRecNo(int recNo);
    int RecordCount() const;      // rows the cursor sees

    // --- editing ------------------------------------------------------------------------------
    void Append();                // new row at the end (or at its index place once posted)
    void Insert();                // new row before the current one
    void Edit();                  // on an empty dataset this inserts, as is customary
    void Post();
    void Cancel();
    void Delete();                // in insert state this cancels
    bool Modified() const;        // a field was written since Edit/Insert
    // Posts when the row was changed, cancels when not; nothing in browse state.
    void CheckBrowseMode();
    // Appends a copy of every row that `source` sees: each data field of this dataset that the
    // source has by name and that is not null there; other fields take their defaults. No events,
    // no required check. Returns the number of rows appended. The cursor goes to the first row.
    int AppendRowsFrom(TMemTable &source);

    // --- search -------------------------------------------------------------------------------
    // keyFields "A;B"; keyValues a single value, or a QVariantList with one value per field.
    // Binary search when the first key field is the first index field; otherwise a walk.
    bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = 0);
    // The resultFields ("A;B" gives a QVariantList) of the first matching row, without moving;
    // an invalid QVariant when none.
    QVariant Lookup(const QString &keyFields, const QVariant &keyValues,
                    const QString &resultFields) const;

    TBookmark GetBookmark() const;
    bool BookmarkValid(const TBookmark &bookmark) const;   // the row exists and the cursor sees it
    void GotoBookmark(const TBookmark &bookmark);           // raises "Record not found" otherwise

    // --- order, master, filter ----------------------------------------------------------------
    QString IndexFieldNames() const;
    void SetIndexFieldNames(const QString &names);

    TMemTable *MasterSource() const;
    void SetMasterSource(TMemTable *master);
    QString MasterFields() const;
    void SetMasterFields(const QString &names);
    QString DetailFields() const;
    void SetDetailFields(const QString &names);

    QString Filter() const;
    void SetFilter(const QString &text);   // a text that does not parse raises; nothing changes
    bool Filtered() const;
    void SetFiltered(bool filtered);
    TFilterOptions FilterOptions() const;
    void SetFilterOptions(TFilterOptions options);
    // Call after changing OnFilterRecord while filtered, so the view follows.
    void Refilter();

    // --- clone cursors --------------------------------------------------------------------------
    // This dataset becomes a second cursor over source's rows (closing whatever it had): same
    // fields, own position. keepSettings copies the source's index, filter and master link.
    void CloneCursor(TMemTable &source, bool keepSettings = false);
    bool IsClone() const;

    // --- aggregates over the rows the cursor sees (posted values) --------------------------------
    // Evaluates "SUM(F)" etc.; null when there is no non-null value (COUNT gives 0).
    QVariant Aggregate(const QString &expression) const;
    Currency SumCurrency(const QString &field) const;   // exact for money fields
    double SumFloat(const QString &field) const;
    std::int64_t SumInteger(const QString &field) const;
    int Count(const QString &field = QString()) const;  // rows, or rows where the field is not null
    QVariant Min(const QString &field) const;
    QVariant Max(const QString &field) const;

    // --- change log ---------------------------------------------------------------------------
    // While on, every posted insert, edit and delete is counted until MergeChangeLog.
    bool LogChanges() const;
    void SetLogChanges(bool on);
    int ChangeCount() const;
    void MergeChangeLog();
    // The state of the stored rows, shared by every cursor over them: it moves with each posted
    // insert, edit and delete, each load and each emptying, and a reopened dataset never repeats
    // an earlier one. A null stamp while closed. Lets a reader that walks the rows on a timer skip
    // the walk when nothing changed since its last one.
    TRowsStamp RowsStamp() const;

    // --- controls ---------------------------------------------------------------------------
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const;
    void AddObserver(IDataSetObserver *observer);
    void RemoveObserver(IDataSetObserver *observer);

    // --- row access for grids: no events, the cursor does not move --------------------------------
    // Rows a grid shows: RecordCount, plus the row being inserted.
    int DisplayRowCount() const;
    // 0-based row of the cursor among the display rows; -1 when none.
    int DisplayRow() const;
    // The value of a field on a display row (the edit buffer for the current row while editing).
    QVariant DisplayValue(int displayRow, int fieldIndex) const;
    QString DisplayText(int displayRow, int fieldIndex) const;
    // Moves the cursor to a display row (posting a pending edit first, as any scroll does).
    void GotoDisplayRow(int displayRow);

    // --- events -------------------------------------------------------------------------------
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TFilterRecordEvent OnFilterRecord;

protected:
    // Steps a derived table (the server table) can take over. Each runs inside the public method
    // named in its comment; an exception from it leaves that method with the dataset as it was.
    //
    // InternalOpen: inside Open after BeforeOpen. The base makes empty storage from the field
    // definitions (a clone attaches to its source). A derived table loads its rows here, calling
    // the base first.
    virtual void InternalOpen();
    // InternalPost: inside Post after the BeforePost handler (DoBeforePost) and the required-field
    // check; State is still dsEdit or dsInsert and the fields hold the new values, which may still
    // be changed here (an ID the service gave). The base stores the row. A derived table writes
    // the row through first and calls the base last; throwing keeps the row in edit/insert state.
    virtual void InternalPost();
    // InternalDelete: inside Delete after BeforeDelete and BeforeScroll, with the row still
    // current. The base removes the row; a derived table writes the delete through first.
    virtual void InternalDelete();
    // InternalRefresh: inside Refresh. The base re-reads the view and stays on the current row.
    virtual void InternalRefresh();
    // The handler steps; a derived table may add work around the handler call.
    virtual void DoBeforePost();
    virtual void DoBeforeDelete();

private:
    friend class TField;
    friend class TMasterLink;
    friend class TMemTableLoader;
    struct TData;   // the cursor's state, defined in uMemTable.cpp
    std::unique_ptr<TData> d;

    // Used by TField.
    QVariant FieldValue(int field) const;
    QVariant FieldOldValue(int field) const;
    void SetFieldValue(int field, const QVariant &value);
};

// ---------------------------------------------------------------------------------------------
// TMemTableLoader: fills a dataset with many rows at once (a server table's load), writing typed
// values straight into row storage: no events, no per-field QVariant, no required check.
//
// Rows are staged apart from the dataset and reach it only in Commit(); a loader destroyed without
// Commit leaves the dataset exactly as it was, so a load that fails half-way changes nothing.
// Each new row starts as Append starts one: the fields' default values, the next auto-increment
// number, and a detail dataset's master key. A value converts to its field's type exactly as the
// TField setter of the same name converts it, raising EDatabaseError naming the field when it does
// not fit (the row keeps its previous value for that field).
//
// Commit: in Replace mode the dataset's rows are removed first (as EmptyDataSet removes them) and
// auto-increment numbers start again; in Append mode the rows follow the stored ones. One
// DataSetChange reaches observers; the change log counts each row; the cursor goes to the last
// row committed (it stays where it was when none).
//
// The dataset must be open in browse state and stay so while the loader lives; same thread.
class TMemTableLoader
{
public:
    enum class TMode { Append, Replace };
    explicit TMemTableLoader(TMemTable &table, TMode mode = TMode::Append);
    ~TMemTableLoader();
    TMemTableLoader(const TMemTableLoader &) = delete;
    TMemTableLoader &operator=(const TMemTableLoader &) = delete;

    // A hint: about `rows` rows in all are coming (room is made once instead of growing).
    void ReserveRows(qsizetype rows);
    quint32 BeginRow();         // stages a new row (one still open is dropped); its slot
    void EndRow();              // keeps the open row
    void DropRow();             // forgets the open row
    bool InRow() const;

    // Field values of the open row, by field index (as TMemTable::Fields); data fields only.
    void SetNull(int field);
    void SetInteger(int field, qint64 value);
    void SetFloat(int field, double value);
    void SetCurrency(int field, Currency value);
    void SetBoolean(int field, bool value);
    void SetText(int field, QString value);
    // A text from its UTF-8, converted straight into the dataset's storage.
    void SetTextUtf8(int field, QByteArrayView utf8);
    void SetBytes(int field, QByteArray value);
    void SetDate(int field, const QDate &value);
    void SetTime(int field, const QTime &value);
    void SetDateTime(int field, const QDateTime &value);
    // A date-time by its instant (milliseconds since the epoch), as SetDateTime of that instant in
    // local time; the local date-time is made when the value is first read.
    void SetInstant(int field, qint64 msecsSinceEpoch);
    void SetVariant(int field, const QVariant &value);
    // The open row's value of a field, as TField::AsVariant gives it.
    QVariant Value(int field) const;
    // The same without a QVariant: whether it is null; a text field's text, borrowed from the
    // staged rows (good until that field of the row is stored again; empty for a null); a
    // whole-number, boolean or money field's number (money in ten-thousandths), nullopt for a null.
    bool IsNull(int field) const;
    QStringView TextView(int field) const;
    std::optional<qint64> Number(int field) const;

    // For a reader that writes each value straight into its column (a server table's load): the
    // staged column of a stored data field, found once for the load (null for any other field)
    // and valid until Commit. Its load stores (memtable::TColumn::Load...) write the open row's
    // slot (BeginRow's) without the setters' checks, and take only a value of the column's own
    // kind that the reader checked and converted as the setter would; anything else goes through
    // the setters.
    memtable::TColumn *StagedColumn(int field) const;

    int RowCount() const;       // rows kept so far
    // Puts the kept rows into the dataset; the number of rows. The loader is then spent.
    int Commit();

private:
    struct TImpl;
    std::unique_ptr<TImpl> d;
};
