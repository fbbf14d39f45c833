#pragma once

// TDataSetModel: shows any TMemTable in a QTableView (or any item view).
//
// Rows are the dataset's display rows (the rows its cursor sees, plus a row being inserted);
// columns are its visible fields, or the fields named with SetColumns. The model follows the
// dataset: a change of rows, order or filter resets it, a change of the current row's fields
// updates that row, and nothing is told while the dataset's controls are disabled (one reset when
// they are enabled again). A post or cancel of an edited row is no reset: the row moves to its
// new place (a dataset's post moves only the posted row), so the view's open editor, current cell
// and pressed cell stay on the rows they were on. AttachView ties a view's current row to the
// dataset's cursor both ways, and keeps the view's current column over a reset.
//
// Editing through the view: setData moves the cursor to the row, puts the dataset in edit state
// and writes the field; the row is posted when the cursor leaves it (as any scroll does). A value
// the cell already holds writes nothing (the row is not left in edit state). A silent
// abort refuses the edit without a message; any other dataset error goes to OnError (by default a
// warning in the log) and the view keeps the old text.

#include "platform/uMemTable.h"

#include <QAbstractTableModel>
#include <QPointer>

class QTableView;

class TDataSetModel : public QAbstractTableModel, private IDataSetObserver
{
    Q_OBJECT

public:
    explicit TDataSetModel(QObject *parent = nullptr);
    ~TDataSetModel() override;

    void SetDataSet(TMemTable *dataSet);
    TMemTable *DataSet() const { return FDataSet; }
    // Field names to show, in order; empty = every visible field.
    void SetColumns(const QStringList &fieldNames);
    // The field shown in a column; nullptr when out of range.
    TField *ColumnField(int column) const;
    void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }

    // Sets the model on the view and keeps the view's current row and the cursor together.
    void AttachView(QTableView *view);
    // While off, the view does not follow the cursor (a long walk over the rows moves nothing on
    // screen and tells nobody of each row); switched on again, the view goes to the cursor's row
    // once. Changes of the rows' values still reach the view.
    void SetViewFollowsCursor(bool follows);
    bool ViewFollowsCursor() const { return FFollows; }

    std::function<void(const QString &message)> OnError;
    // Writes a value typed into a cell into its field, or returns false to leave it to the field's
    // own conversion; may raise the dataset's errors. Unset: every field converts for itself.
    std::function<bool(TField &field, const QVariant &value)> WriteField;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // The dataset's cursor moved to another display row (-1 when there is none).
    void currentRowChanged(int row);

private:
    void DataEvent(TMemTable &dataSet, TDataEvent event, int info) override;
    void RebuildColumns();
    // The model told again from scratch (rows, order or columns changed).
    void Reset(bool columns);
    // The posted or cancelled row went from display row from to display row to, the rows between
    // shifting by one: the view's indexes follow their rows.
    void MoveRow(int from, int to);
    void SyncViewToCursor();
    void ReportError(const QString &message);

    TMemTable *FDataSet = nullptr;
    QStringList FColumnNames;
    std::vector<int> FColumns;   // field index per column
    bool FReadOnly = false;
    bool FSyncing = false;
    bool FFollows = true;
    int FLastRow = -1;
    int FRows = 0;          // the rows the view was last told of
    int FEditRow = -1;      // the display row of the row being edited; -1 when none
    int FPostedFrom = -1;   // the display row the row just posted or cancelled was on; -1 when none
    int FColumn = 0;        // the view's current column, kept over a reset
    QPointer<QTableView> FView;
};
