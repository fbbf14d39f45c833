#pragma once

// Data-aware edits: a QLineEdit, QCheckBox or QComboBox bound to one field of a dataset.
//
// The control shows the field of the dataset's current row and follows the cursor. When the user
// changes it, the dataset goes into edit state (Edit; a refused Edit puts the old value back) and
// the value is written into the field: a check box and a combo box at once, a line edit when it
// loses focus or when the dataset posts (Post asks every bound control for its pending text
// first). Posting is the caller's (a Save button). A text
// field's Size limits the line edit's length. Read-only, calculated and lookup fields, and a
// closed dataset, make the control read-only.
//
// A key typed into a line edit whose row is not being edited starts the edit before it is taken:
// what the dataset asks on entering edit state (a card) comes first, the keys typed on meanwhile
// are kept (TTypedKeysHold), and once the edit goes ahead the first key and the kept ones reach
// the edit in the order they were typed. When the edit does not go ahead (the user left the row
// as it was), none of them does.
//
// The binding is a child of the control and ends with it; a dataset destroyed first detaches it.

#include "platform/uMemTable.h"

#include <QObject>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QWidget;

class TDataBinding : public QObject, private IDataSetObserver
{
    Q_OBJECT

public:
    static TDataBinding *BindLineEdit(QLineEdit *edit, TMemTable &dataSet, const QString &field);
    static TDataBinding *BindCheckBox(QCheckBox *box, TMemTable &dataSet, const QString &field);
    // The combo box's items are the caller's; the field takes the chosen (or typed) text.
    static TDataBinding *BindComboBox(QComboBox *box, TMemTable &dataSet, const QString &field);

    ~TDataBinding() override;

    TMemTable *DataSet() const { return FDataSet; }
    QString FieldName() const { return FField; }
    // Writes pending text into the field now (a line edit being typed in).
    void UpdateRecord();
    // Shows the field's value again, dropping pending text.
    void Refresh();

    std::function<void(const QString &message)> OnError;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class TKind { LineEdit, CheckBox, ComboBox };
    TDataBinding(QWidget *control, TKind kind, TMemTable &dataSet, const QString &field);

    void DataEvent(TMemTable &dataSet, TDataEvent event, int info) override;
    TField *Field() const;
    bool BeginEdit();
    void Write(const QVariant &value);
    void UserChanged();
    // A key typed into the line edit while its row is not being edited; true when it was taken.
    bool TypedBeforeEdit(const QKeyEvent &key);
    void ReportError(const QString &message);

    QPointer<QWidget> FControl;
    TKind FKind;
    TMemTable *FDataSet;
    QString FField;
    bool FShowing = false;   // the control is being filled from the field
    bool FDirty = false;     // the line edit holds text not yet written
};
