#include "ui/uDataSetModel.h"

#include <QItemSelectionModel>
#include <QTableView>

TDataSetModel::TDataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

TDataSetModel::~TDataSetModel()
{
    if (FDataSet)
        FDataSet->RemoveObserver(this);
}

void TDataSetModel::SetDataSet(TMemTable *dataSet)
{
    if (FDataSet == dataSet)
        return;
    if (FDataSet)
        FDataSet->RemoveObserver(this);
    FDataSet = dataSet;
    if (FDataSet)
        FDataSet->AddObserver(this);
    Reset(true);
    FLastRow = FDataSet ? FDataSet->DisplayRow() : -1;
    SyncViewToCursor();
}

void TDataSetModel::SetColumns(const QStringList &fieldNames)
{
    FColumnNames = fieldNames;
    Reset(true);
    SyncViewToCursor();
}

void TDataSetModel::Reset(bool columns)
{
    beginResetModel();
    if (columns)
        RebuildColumns();
    endResetModel();
    FRows = rowCount();
    // An edit still open goes on from the row it is on now.
    FEditRow = FDataSet && FDataSet->Active() && FDataSet->State() == dsEdit ? FDataSet->DisplayRow() : -1;
    FPostedFrom = -1;
}

void TDataSetModel::MoveRow(int from, int to)
{
    const int last = columnCount() - 1;
    if (last < 0)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &i : before) {
        int row = i.row();
        if (row == from)
            row = to;
        else if (from < to && row > from && row <= to)
            --row;
        else if (to < from && row >= to && row < from)
            ++row;
        after.append(index(row, i.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // The moved row's values, and those of the rows it passed, are new to the view's readers.
    emit dataChanged(index(std::min(from, to), 0), index(std::max(from, to), last));
}

void TDataSetModel::RebuildColumns()
{
    FColumns.clear();
    if (!FDataSet)
        return;
    if (!FColumnNames.isEmpty()) {
        for (const QString &name : FColumnNames)
            if (TField *f = FDataSet->FindField(name))
                FColumns.push_back(f->Index());
        return;
    }
    for (int i = 0; i < FDataSet->FieldCount(); ++i)
        if (FDataSet->Fields(i).Visible())
            FColumns.push_back(i);
}

TField *TDataSetModel::ColumnField(int column) const
{
    if (!FDataSet || column < 0 || column >= static_cast<int>(FColumns.size()))
        return nullptr;
    return &FDataSet->Fields(FColumns[static_cast<size_t>(column)]);
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !FDataSet)
        return 0;
    return FDataSet->DisplayRowCount();
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(FColumns.size());
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    TField *field = ColumnField(index.column());
    if (!field || !FDataSet->Active())
        return QVariant();
    const bool boolean = field->DataType() == ftBoolean;
    try {
        switch (role) {
        case Qt::DisplayRole:
            if (boolean)
                return QVariant();
            return FDataSet->DisplayText(index.row(), field->Index());
        case Qt::EditRole:
            return FDataSet->DisplayValue(index.row(), field->Index());
        case Qt::CheckStateRole:
            if (!boolean)
                return QVariant();
            return FDataSet->DisplayValue(index.row(), field->Index()).toBool() ? Qt::Checked
                                                                                 : Qt::Unchecked;
        case Qt::TextAlignmentRole: {
            const TFieldType t = field->DataType();
            if (IsIntegerType(t) || IsFloatType(t) || IsMoneyType(t))
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant();
        }
        default:
            return QVariant();
        }
    } catch (const EDatabaseError &) {
        return QVariant();   // a row that cannot be read shows empty rather than stopping the paint
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    TField *field = ColumnField(section);
    return field ? field->DisplayLabel() : QVariant();
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    TField *field = ColumnField(index.column());
    if (!field)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (FReadOnly || field->ReadOnly())
        return f;
    if (field->DataType() == ftBoolean)
        return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TField *field = ColumnField(index.column());
    if (!field || FReadOnly || field->ReadOnly() || !FDataSet->Active())
        return false;
    if (role != Qt::EditRole && !(role == Qt::CheckStateRole && field->DataType() == ftBoolean))
        return false;
    try {
        FDataSet->GotoDisplayRow(index.row());
        const bool browsing = FDataSet->State() == dsBrowse;
        // A cell given back the text it showed (Enter on an editor where nothing was typed) writes
        // nothing: the row is not edited, so nothing is posted and nothing the post does happens.
        if (browsing && role == Qt::EditRole && data(index, Qt::EditRole) == value)
            return true;
        const QVariant before = FDataSet->DisplayValue(index.row(), field->Index());
        FDataSet->Edit();
        if (role == Qt::CheckStateRole)
            field->SetAsBoolean(value.toInt() == Qt::Checked);
        else if (!WriteField || !WriteField(*field, value)) {
            if (value.toString().isEmpty() && !IsStringType(field->DataType()))
                field->Clear();
            else
                field->SetAsVariant(value);
        }
        // Another text for the same value ("-375" over "-375.00") changes nothing either.
        if (browsing && FDataSet->State() == dsEdit && FDataSet->DisplayValue(index.row(), field->Index()) == before)
            FDataSet->Cancel();
        return true;
    } catch (const EAbort &) {
        return false;
    } catch (const EDatabaseError &e) {
        ReportError(e.Message());
        return false;
    }
}

void TDataSetModel::ReportError(const QString &message)
{
    if (OnError)
        OnError(message);
    else
        qWarning("%s", qPrintable(message));
}

void TDataSetModel::DataEvent(TMemTable &, TDataEvent event, int info)
{
    // The cursor's row as the model last saw it; a following view moves to it.
    const auto followCursor = [this] {
        FLastRow = FDataSet->DisplayRow();
        if (!FFollows)
            return;
        SyncViewToCursor();
        emit currentRowChanged(FLastRow);
    };
    switch (event) {
    case TDataEvent::Destroying:
        FDataSet = nullptr;
        Reset(true);
        return;
    case TDataEvent::LayoutChange:
        Reset(true);
        followCursor();
        return;
    case TDataEvent::DataSetChange: {
        // After a post or a cancel the edited row alone has moved (or stayed); anything else, or
        // a row more or less, tells the view everything again.
        const int from = FPostedFrom;
        const int to = FDataSet->DisplayRow();
        if (from >= 0 && from < FRows && to >= 0 && rowCount() == FRows) {
            FPostedFrom = -1;
            MoveRow(from, to);
        } else {
            Reset(false);
        }
        followCursor();
        return;
    }
    case TDataEvent::StateChange:
        // Every state change but the start of an edit comes with a DataSetChange, and the start of
        // an edit with a RecordChange that repaints the row: a reset here would close the view's
        // editor in the middle of its commit and lose the view's current cell.
        FPostedFrom = -1;
        if (FDataSet->State() == dsEdit) {
            FEditRow = FDataSet->DisplayRow();
        } else {
            if (FDataSet->State() == dsBrowse)
                FPostedFrom = FEditRow;
            FEditRow = -1;
        }
        return;
    case TDataEvent::FieldChange:
    case TDataEvent::RecordChange: {
        const int row = FDataSet->DisplayRow();
        if (row >= 0 && !FColumns.empty())
            emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
        return;
    }
    case TDataEvent::DataSetScroll:
        followCursor();
        return;
    case TDataEvent::UpdateRecord:
        return;
    }
    Q_UNUSED(info);
}

void TDataSetModel::AttachView(QTableView *view)
{
    FView = view;
    if (!view)
        return;
    view->setModel(this);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view's selection model is replaced by setModel; connect to the one it has now.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (current.isValid())
            FColumn = current.column();
    });
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) {
                if (FSyncing || !FDataSet || !current.isValid() || !FDataSet->Active())
                    return;
                if (current.row() == FDataSet->DisplayRow())
                    return;
                try {
                    FDataSet->GotoDisplayRow(current.row());
                } catch (const EAbort &) {
                    SyncViewToCursor();   // the row could not be left: stay on it
                } catch (const EDatabaseError &e) {
                    ReportError(e.Message());
                    SyncViewToCursor();
                }
            });
    SyncViewToCursor();
}

void TDataSetModel::SetViewFollowsCursor(bool follows)
{
    if (follows == FFollows)
        return;
    FFollows = follows;
    if (!follows || !FDataSet)
        return;
    FLastRow = FDataSet->DisplayRow();
    SyncViewToCursor();
    emit currentRowChanged(FLastRow);
}

void TDataSetModel::SyncViewToCursor()
{
    if (!FView || !FDataSet || FView->model() != this)
        return;
    const int row = FDataSet->DisplayRow();
    FSyncing = true;
    QItemSelectionModel *sel = FView->selectionModel();
    if (row < 0 || columnCount() == 0) {
        sel->clearCurrentIndex();
    } else {
        // A reset leaves the view without a current cell: the column it was on stays.
        const int column = FView->currentIndex().isValid() ? FView->currentIndex().column() : FColumn;
        const QModelIndex target = index(row, std::min(column, columnCount() - 1));
        sel->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        FView->scrollTo(target);
    }
    FSyncing = false;
}
