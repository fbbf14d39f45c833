/*
 * Ties one input control to one dataset field, in both directions. Dataset events arrive in
 * DataEvent and mostly end in Refresh, which fills the control. User changes go through
 * UserChanged, which puts the dataset into edit state before Write stores the value. Line edits
 * take a longer path: text is only marked pending in FDirty and written later by UpdateRecord.
 * FShowing and FDirty keep the two directions from overwriting each other.
 */
#include "ui/uDataBinding.h"

#include "uTypedKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

TDataBinding::TDataBinding(QWidget *control, TKind kind, TMemTable &dataSet, const QString &field)
    : QObject(control), FControl(control), FKind(kind), FDataSet(&dataSet), FField(field)
{
    dataSet.FieldByName(field);   // a missing field raises here, not on the first paint
    // Registered only after the field lookup: a constructor that throws never runs the destructor,
    // which would leave a dead observer in the dataset.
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
    // textEdited fires for user edits but not for setText, so filling the control in Refresh does
    // not come back as a change.
    connect(edit, &QLineEdit::textEdited, b, [b] { b->UserChanged(); });
    connect(edit, &QLineEdit::editingFinished, b, [b] { b->UpdateRecord(); });
    edit->installEventFilter(b);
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
    // Looked up by name on each call, so no field pointer is kept across a layout change; null
    // once the dataset or the field is gone.
    return FDataSet ? FDataSet->FindField(FField) : nullptr;
}

void TDataBinding::Refresh()
{
    FDirty = false;
    if (!FControl)
        return;
    TField *field = Field();
    const bool active = FDataSet && FDataSet->Active() && field;
    // A row being inserted counts even when the table is otherwise empty.
    const bool hasRow = active && (FDataSet->State() == dsInsert || !FDataSet->IsEmpty());
    const bool readOnly = !active || field->ReadOnly();
    QVariant value;
    QString text;
    if (hasRow) {
        // A value that cannot be read leaves the control empty or unchecked.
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
        // Setting the length sets the text again, which drops the user's selection: only on a change.
        const int maxLength = active && IsStringType(field->DataType()) && field->Size() > 0 ? field->Size() : 32767;
        // A text field of Size 20 gives 20; Size 0 or a non-text field gives 32767, QLineEdit's
        // own default.
        if (edit->maxLength() != maxLength)
            edit->setMaxLength(maxLength);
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
        // Text missing from the list gives index -1: a fixed list then shows no choice, while an
        // editable box shows the text itself.
        if (i >= 0 || !box->isEditable())
            box->setCurrentIndex(i);
        else
            box->setEditText(text);
        break;
    }
    }
    FShowing = false;
}

// True once Edit has gone through. An EAbort is a silent refusal, a database error is reported,
// and both put the field's value back in the control.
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
        // Emptying a number or date control makes the field null instead of converting ""; a
        // string field stores the empty text.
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
        // Must be set before BeginEdit: the events raised by Edit would otherwise make DataEvent
        // refresh the control and wipe the typed text.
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

bool TDataBinding::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == FControl && FKind == TKind::LineEdit)
        return TypedBeforeEdit(*static_cast<QKeyEvent *>(event));
    return QObject::eventFilter(watched, event);
}

// False lets the key take its normal way into the edit; true swallows it, either because it was
// replayed here or because the edit did not start.
bool TDataBinding::TypedBeforeEdit(const QKeyEvent &key)
{
    auto *edit = static_cast<QLineEdit *>(FControl.data());
    if (FShowing || edit->isReadOnly() || !IsTypedKey(key) || !FDataSet || !FDataSet->Active())
        return false;
    const bool editing = FDataSet->State() == dsEdit || FDataSet->State() == dsInsert;
    TField *field = Field();
    if (editing || !field || field->ReadOnly())
        return false;
    // Where the keys go: the text as it is, its selection (typing replaces it) or the cursor.
    const QString before = edit->text();
    const int selStart = edit->selectionStart();
    const int selLength = edit->selectionLength();
    const int cursor = edit->cursorPosition();
    QList<TTypedKey> typed{{key.key(), key.modifiers(), key.text()}};
    {
        TTypedKeysHold hold;
        hold.TakeQueuedInput();
        const bool started = BeginEdit();
        typed += hold.Take();
        if (!started || !FControl || !FDataSet || (FDataSet->State() != dsEdit && FDataSet->State() != dsInsert))
            return true;   // the row stays as it was: none of the keys reaches it
    }
    // A refresh during Edit may have lost the selection. With "100" fully selected and "5" typed,
    // restoring 0 and 3 makes the replay give "5". If the text changed, the old positions no
    // longer apply.
    if (edit->text() == before) {
        if (selLength > 0)
            edit->setSelection(selStart, selLength);
        else
            edit->setCursorPosition(cursor);
    }
    // The row is in edit state by now, so a replayed key that meets the event filter again passes
    // straight through.
    TTypedKeysHold::Replay(edit, typed);
    return true;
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
    // Cleared before the write so that a FieldChange raised by it passes the FDirty test in
    // DataEvent and shows the value as the field formats it.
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
        // info is the index of the changed field; changes to other fields are ignored, and pending
        // text is not overwritten.
        if (field && field->Index() == info && !FDirty)
            Refresh();
        return;
    }
    case TDataEvent::RecordChange:
    case TDataEvent::DataSetChange:
    case TDataEvent::DataSetScroll:
    case TDataEvent::LayoutChange:
    case TDataEvent::StateChange:
        // Other events, such as a scroll, refresh even over pending text, since that text belonged
        // to the row as it was before.
        if ((event == TDataEvent::StateChange || event == TDataEvent::RecordChange) && FDirty)
            return;   // entering edit state keeps what is being typed
        Refresh();
        return;
    }
}
