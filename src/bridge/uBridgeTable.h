#pragma once

// TTVBridgeTable: an in-memory table bound to one resource of the firm's cloud service.
//
// Opening it loads every row of the resource (or of a named server-side filter) through BridgeGet;
// every insert, edit and delete made through it is written to the service first and takes effect
// locally only when the service accepted it. Besides that it can pull only the rows added since the
// last load, apply a change another workstation made, adopt rows without a server call and forget
// a row locally. With no Resource it is a plain memory table.
//
// Rows on the wire (the service's own convention):
//   - a load answer is a JSON array of row objects with scalar members; names match fields
//     ignoring case; members without a field are ignored.
//   - a row sent is one object of the data fields whose provider flags include pfInUpdate, never
//     "ID": integers, booleans and numbers as JSON numbers/literals (money from its exact decimal
//     text), dates as ISO 8601 local time with the UTC offset ("2024-05-01T10:00:00.000-04:00", "Z"
//     when the offset is zero), blobs as base64 with CR LF after every 76 characters, memos as
//     their text with stored base64 layers unwrapped (UnwrapBase64Text). Nulls are left out of an
//     insert and sent as null on an edit.
//   - an ISO 8601 text read back is that instant in local time (a text without an offset is local
//     time already), so a load-edit-save round trip never moves a date.
//
// Readers: a table whose columns are all scalars (booleans, integers, floats, money, dates, text
// and memo) is read by the fast reader (simdjson On-Demand); a row with an object or array value
// makes it fail with "non-scalar value", and the table is then read by the general reader, which
// also serves tables with blob columns (it reads back exactly what the row writer writes and
// keeps a non-scalar value as its JSON text in a text field). Both write rows straight into the
// table's storage through a TMemTableLoader, which puts them in only once the whole body was read
// (the fast reader writes a value of a column's own kind into the column itself, any other value
// through the loader's setters); a body that is not JSON leaves the table as it was and raises.
//
// Thread: the GUI thread (or the thread that made the table). Loads and write-throughs call the
// service through BridgeGet/BridgeCall, which keep windows painting while they wait.
//
// Writes: an insert sends the whole row; an edit sends only the fields the edit changed (against
// the row as stored when the edit began), so a save never undoes what another workstation wrote
// into the other fields of the row since this copy was loaded; an edit that changed nothing
// calls no one. After a save the local row holds what this computer knows: its copy with its own
// changes (a reload brings the colleagues' changes).
//
// Errors: a failed load raises the bridge error (EBridgeHTTP / EBridgeTransport; any answer but
// 200 or 201 is one) and leaves the table as it was, and so does an answer that is not a list of
// rows (blank, or another JSON value: EDatabaseError). A write is done on any 2xx answer whose
// body is blank or the service's JSON (BridgeWriteTaken): an edit and a delete are answered with
// nothing the program reads, so a 204 or a blank 200 is their "done". Any other answer raises out
// of Post/Delete with the row still in insert or edit state (or still there), nothing stored
// locally; so does an insert whose answer gives no ID (EDatabaseError), whose error says that the
// row may or may not have been stored. An edit of a row the service no longer
// has (404) raises EBridgeHTTP saying so. PullNewer and ApplyRemote never raise.
//
// LastSentJSON and row bodies carry tokens and keys: they are never written to any log.

#include "platform/uMemTable.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <unordered_set>

class TTVBridgeTable : public TMemTable
{
    Q_OBJECT

public:
    explicit TTVBridgeTable(QObject *owner = nullptr);
    ~TTVBridgeTable() override;

    // --- binding (set before the table opens) --------------------------------------------------
    // Server resource ("TV_RULES", "TASKS" ...); empty = a plain memory table.
    QString Resource() const { return FResource; }
    void SetResource(const QString &resource) { FResource = resource; }
    // Named server-side row filter ("queuews", "unconvertedws", "ws", "since" ...); empty = all rows.
    QString FilterName() const { return FFilterName; }
    void SetFilterName(const QString &name) { FFilterName = name; }
    // The filter's argument (a workstation number, a date ...); sent URL-encoded.
    QString FilterArg() const { return FFilterArg; }
    void SetFilterArg(const QString &arg) { FFilterArg = arg; }

    // The row JSON of the last insert or edit sent to the service. Holds tokens: never log it.
    QString LastSentJSON;

    // --- server operations ---------------------------------------------------------------------
    // Full reload from the service when Resource is set (events, master link and index detached
    // meanwhile); raises on failure and leaves the table as it was.
    void ReloadData();
    // Fetches the rows added on the service since the load ("newid" filter) and appends those this
    // program did not insert itself; the number appended. 0 on any failure; a service that does
    // not know the filter ("unknown filter") is not asked again for the life of the table.
    int PullNewer();
    // Applies another workstation's change to the local row with that ID without calling the
    // service: deletes it, or sets the named fields whose value differs as text. True when the table
    // changed; false when the row is not loaded, nothing differs, or anything failed.
    bool ApplyRemote(qint64 id, bool deleteRow, const QStringList &names, const QVariantList &values);
    // Opens the table empty, without loading, for rows to be appended and written through.
    void OpenForAppend();
    // Replaces the local rows by copies of every row of another open dataset (its filter and master
    // link lifted meanwhile), without calling the service.
    void AdoptRows(TMemTable *source);
    // What a server row object leaves out: the fields it does not name keep their values (a few
    // members sent on their own), or the object is the whole row as the service holds it (read
    // back), where a member left out is null, as a service that omits null members writes it.
    enum class TRowMembers { Named, Whole };
    // Inserts or updates the local row with the object's "ID" from a server row object, without
    // calling the service; own: remember a new row's ID as inserted by this program. False when the
    // table is closed, loading or being edited, or the object has no whole non-zero "ID". Raises
    // after undoing the row when a value cannot be stored.
    [[nodiscard]] bool AdoptServerRow(const QJsonObject &row, bool own, TRowMembers members = TRowMembers::Named);
    // Deletes the local row with that ID without calling the service; true when it was there.
    bool ForgetRow(qint64 id);
    // The row with that ID as the service holds it now, read fresh and left out of the table (adopt
    // it as TRowMembers::Whole: a member the service left out is null): the
    // resource through the "newid" filter from the ID before it (the whole resource when the service
    // does not know that filter), the row picked by its "ID". None when the service holds no such
    // row. Raises the bridge error of a failed read, and EDatabaseError for an answer that is not a
    // list of rows.
    std::optional<QJsonObject> ReadServerRow(qint64 id) const;
    // Every row of the resource as the service holds it now, read fresh and left out of the table.
    // Raises as ReadServerRow.
    QJsonArray ReadServerRows() const;

    // --- the wire format ------------------------------------------------------------------------
    // Replaces the rows by those of a JSON text (UTF-8) of server rows, through the fast reader when
    // it can serve this table, else (or when it fails) through the general reader. Master link and
    // index are detached meanwhile; the change log is switched off. A blank text empties the table.
    void LoadFromJson(const QByteArray &utf8);
    void LoadFromJson(const QString &text) { LoadFromJson(text.toUtf8()); }
    // True when every stored column is of a kind the fast reader reads.
    bool FastReaderServes() const;
    enum class TReader { None, Fast, General };
    // For tests: which reader filled the table at the last LoadFromJson.
    TReader LastReader() const { return FLastReader; }
    // The current row as the service takes it (see above); omitNulls for an insert.
    QString RowJson(bool omitNulls) const;
    // The fields of the current edit whose value differs from the row as stored when the edit began,
    // written as RowJson writes them (a cleared field as null); "{}" when none differs. This is what
    // an edit sends: the service keeps every member a PUT leaves out.
    QString ChangedJson() const;

    // For tests: the IDs the service gave this program's inserts (and rows adopted as own) since
    // the last load.
    const std::unordered_set<qint64> &OwnIds() const { return FOwnIds; }
    // For tests: false once the service said it cannot answer "rows newer than" for this table.
    bool NewerSupported() const { return !FNewerUnsupported; }
    // True while the table fills or changes itself without the service.
    bool Loading() const { return FLoading; }

    // "/v1/data/<Resource>/<id>?partner=<partner>": where one row is edited and deleted.
    QString RowPath(qint64 id) const;
    // Where the table's rows are read: its resource, through its named filter when it has one.
    QString LoadPath() const;

    // Date texts as the service takes and gives them.
    static QString DateTimeToJson(const QDateTime &value);
    // An ISO 8601 text as local time; an invalid QDateTime when the text is not one. An instant in
    // the hour that clocks go back through twice keeps its own offset.
    static QDateTime DateTimeFromJson(QStringView text);
    // Base64 with CR LF after every 76 characters.
    static QByteArray BlobToBase64(const QByteArray &bytes);

protected:
    void InternalOpen() override;
    void DoBeforePost() override;
    void InternalDelete() override;
    void InternalRefresh() override;

private:
    friend class TBridgeQuiet;
    friend class TRowReader;

    QString DataPath() const;         // "/v1/data/<Resource>?partner=<partner>"
    // The rows of the answer to a read of path, its bytes as they came (as a load reads them);
    // raises the bridge error of a failed read, and EDatabaseError for an answer that is not a
    // list of rows.
    QJsonArray ServerRowsAt(const QString &path) const;
    void FullReload(const QByteArray &body);
    // LoadFromJson of a read's answer as the service sent it.
    void LoadAnswer(const QByteArray &body);
    // Raises (EDatabaseError) unless a read's answer is a list of rows: a blank answer or any other
    // JSON value leaves the table as it was.
    void CheckRowsAnswer(const QByteArray &utf8) const;
    void FinishOpenLoad();
    // Takes the ID (and the values the local row left empty) from the service's answer to an insert;
    // raises (EDatabaseError) before changing anything when the answer gives no ID.
    void AdoptInsertReply(const QString &answer);
    enum class TFieldsSent { WholeRow, InsertedRow, Changed };
    QString FieldsJson(TFieldsSent which) const;
    bool FieldChanged(const TField &field) const;
    // In an edit of the current row: clears every field the service writes (the ID aside) that the
    // row object does not name.
    void ClearFieldsNotIn(const QJsonObject &row);
    qint64 RowId() const;              // the current row's ID; 0 when none
    qint64 MaxStoredId() const;        // over every stored row, whatever the view shows
    int StoredRowCount() const;
    // Runs a reader over the padded text; replace: the rows take the place of the stored ones,
    // else they follow them. Rows whose ID is in skip are not kept. Raises on failure, leaving the
    // table as it was. The number of rows kept.
    int RunReader(const QByteArray &padded, bool general, bool replace, const std::unordered_set<qint64> *skip);

    QString FResource;
    QString FFilterName;
    QString FFilterArg;
    bool FLoading = false;
    bool FNewerUnsupported = false;
    std::unordered_set<qint64> FOwnIds;
    TReader FLastReader = TReader::None;
    QByteArray FPendingBody;           // fetched by InternalOpen, loaded once the table is open
    TDataSetNotifyEvent FUserAfterOpen;
};
