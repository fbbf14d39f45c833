#include "ui/uDataBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

TDataBinding::TDataBinding(QWidget *control, TKind kind, TMemTable &dataSet, const QString &field)
    : QObject(control), FControl(control), FKind(kind), FDataSet(&dataSet), FField(field)
{
    dataSet.FieldByName(field);   // a missing field raises here, not on the first paint
    dataSet.AddObserver(this);
    Refresh();
}

TDataBinding::~TDataBinding()
{
    if (FDataSet)
        FDataSet->RemoveObserver(this);
}

TDataBinding *TDataBinding::BindLineEdit(QLineEdit *edit, TMemTable &dataSet, const QString &field)
{
    auto *b = new TDataBinding(edit, TKind::LineEdit, dataSet, field);
    connect(edit, &QLineEdit::textEdited, b, [b] { b->UserChanged(); });
    connect(edit, &QLineEdit::editingFinished, b, [b] { b->UpdateRecord(); });
    return b;
}

TDataBinding *TDataBinding::BindCheckBox(QCheckBox *box, TMemTable &dataSet, const QString &field)
{
    auto *b = new TDataBinding(box, TKind::CheckBox, dataSet, field);
    connect(box, &QCheckBox::clicked, b, [b] { b->UserChanged(); });
    return b;
}

TDataBinding *TDataBinding::BindComboBox(QComboBox *box, TMemTable &dataSet, const QString &field)
{
    auto *b = new TDataBinding(box, TKind::ComboBox, dataSet, field);
    connect(box, &QComboBox::activated, b, [b] { b->UserChanged(); });
    if (box->isEditable())
        connect(box->lineEdit(), &QLineEdit::editingFinished, b, [b] { b->UserChanged(); });
    return b;
}

TField *TDataBinding::Field() const
{
    return FDataSet ? FDataSet->FindField(FField) : nullptr;
}

void TDataBinding::Refresh()
{
    FDirty = false;
    if (!FControl)
        return;
    TField *field = Field();
    const bool active = FDataSet && FDataSet->Active() && field;
    const bool hasRow = active && (FDataSet->State() == dsInsert || !FDataSet->IsEmpty());
    const bool readOnly = !active || field->ReadOnly();
    QVariant value;
    QString text;
    if (hasRow) {
        try {
            value = field->AsVariant();
            text = field->AsString();
        } catch (const EDatabaseError &) {
        }
    }
    FShowing = true;
    switch (FKind) {
    case TKind::LineEdit: {
        auto *edit = static_cast<QLineEdit *>(FControl.data());
        edit->setReadOnly(readOnly);
        edit->setMaxLength(active && IsStringType(field->DataType()) && field->Size() > 0
                               ? field->Size() : 32767);
        if (edit->text() != text)
            edit->setText(text);
        break;
    }
    case TKind::CheckBox: {
        auto *box = static_cast<QCheckBox *>(FControl.data());
        box->setEnabled(!readOnly);
        box->setChecked(hasRow && value.toBool());
        break;
    }
    case TKind::ComboBox: {
        auto *box = static_cast<QComboBox *>(FControl.data());
        box->setEnabled(!readOnly);
        const int i = box->findText(text);
        if (i >= 0 || !box->isEditable())
            box->setCurrentIndex(i);
        else
            box->setEditText(text);
        break;
    }
    }
    FShowing = false;
}

bool TDataBinding::BeginEdit()
{
    if (!FDataSet || !FDataSet->Active())
        return false;
    try {
        FDataSet->Edit();
        return true;
    } catch (const EAbort &) {
    } catch (const EDatabaseError &e) {
        ReportError(e.Message());
    }
    Refresh();
    return false;
}

void TDataBinding::Write(const QVariant &value)
{
    TField *field = Field();
    if (!field)
        return;
    try {
        if (!value.isValid() || (value.toString().isEmpty() && !IsStringType(field->DataType())))
            field->Clear();
        else
            field->SetAsVariant(value);
        FDirty = false;
    } catch (const EAbort &) {
    } catch (const EDatabaseError &e) {
        ReportError(e.Message());
    }
}

void TDataBinding::UserChanged()
{
    if (FShowing || !FControl)
        return;
    TField *field = Field();
    if (!field || field->ReadOnly())
        return;
    // Take the user's value first: entering edit state shows the row again.
    QVariant value;
    switch (FKind) {
    case TKind::LineEdit:
        FDirty = true;   // written when the edit is left or the row is posted
        break;
    case TKind::CheckBox:
        value = static_cast<QCheckBox *>(FControl.data())->isChecked();
        break;
    case TKind::ComboBox:
        value = static_cast<QComboBox *>(FControl.data())->currentText();
        break;
    }
    const bool editing = FDataSet->State() == dsEdit || FDataSet->State() == dsInsert;
    if (!editing && !BeginEdit())
        return;
    if (FKind == TKind::LineEdit)
        return;
    Write(value);
}

void TDataBinding::UpdateRecord()
{
    if (!FDirty || FKind != TKind::LineEdit || !FControl || !FDataSet)
        return;
    const QString text = static_cast<QLineEdit *>(FControl.data())->text();
    const bool editing = FDataSet->State() == dsEdit || FDataSet->State() == dsInsert;
    if (!editing) {
        FDirty = false;
        return;   // the edit was posted or cancelled meanwhile
    }
    FDirty = false;
    Write(text);
}

void TDataBinding::ReportError(const QString &message)
{
    if (OnError)
        OnError(message);
    else
        qWarning("%s", qPrintable(message));
}

void TDataBinding::DataEvent(TMemTable &, TDataEvent event, int info)
{
    switch (event) {
    case TDataEvent::Destroying:
        FDataSet = nullptr;
        Refresh();
        return;
    case TDataEvent::UpdateRecord:
        UpdateRecord();
        return;
    case TDataEvent::FieldChange: {
        TField *field = Field();
        if (field && field->Index() == info && !FDirty)
            Refresh();
        return;
    }
    case TDataEvent::RecordChange:
    case TDataEvent::DataSetChange:
    case TDataEvent::DataSetScroll:
    case TDataEvent::LayoutChange:
    case TDataEvent::StateChange:
        if ((event == TDataEvent::StateChange || event == TDataEvent::RecordChange) && FDirty)
            return;   // entering edit state keeps what is being typed
        Refresh();
        return;
    }
}
