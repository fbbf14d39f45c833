/*
 * Puts a searchable pick box over a combo box and writes the picked name into a table field. The
 * event filter decides which keys and clicks open the list; OpenList then reads the names afresh
 * and shows the box at the combo's place, and its Picked signal leads to PickDone, which writes
 * the field. The tables are held by plain pointer, so they must outlive this object.
 */
#include "uAcctDrop.h"

#include "platform/uMemTable.h"
#include "quickbooks/uAccountTypes.h"
#include "ui/uPickBox.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

// Names and types are matched by index, and blank names are skipped without shifting that match.
// Name lists, and pages other than 1 and 2, keep the default rank and are not set apart.
QList<TPickEntry> AcctDropEntries(int page, bool names, const QStringList &listNames, const QStringList &types)
{
    QList<TPickEntry> entries;
    for (qsizetype i = 0; i < listNames.size(); ++i) {
        if (listNames[i].trimmed().isEmpty())
            continue;
        TPickEntry entry;
        entry.Name = listNames[i];
        if (!names && i < types.size()) {
            entry.Info = AccountTypeCaption(types[i]);
            // Spaces and hyphens are removed so that the comparison does not hang on how the
            // caption is punctuated: "Cost of Goods Sold" becomes COSTOFGOODSSOLD.
            QString key = entry.Info;
            key.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
            key = key.toUpper();
            if (page == 1) {
                entry.Off = key == QLatin1String("ACCOUNTSPAYABLE");
                entry.Rank = key == QLatin1String("INCOME") || key == QLatin1String("OTHERINCOME") ? 0 : 1;
            } else if (page == 2) {
                entry.Off = key == QLatin1String("ACCOUNTSRECEIVABLE");
                entry.Rank = key == QLatin1String("EXPENSE") || key == QLatin1String("OTHEREXPENSE")
                                     || key == QLatin1String("COSTOFGOODSSOLD")
                                 ? 0
                                 : 1;
            }
        }
        entries << entry;
    }
    return entries;
}

TAcctDrop::TAcctDrop(QComboBox *combo, int page, bool names, TMemTable *list, TMemTable *table, const QString &field)
    : QObject(combo), FCombo(combo), FPage(page), FNames(names), FList(list), FTable(table), FField(field)
{
    // The pick box is a sibling of the combo, so both use the same parent coordinates and the
    // combo's geometry can be applied directly. This object is a child of the combo and is
    // destroyed with it.
    FPick = new TPickBox(combo->parentWidget());
    FPick->setGeometry(combo->geometry());
    FPick->setFocusPolicy(Qt::NoFocus);
    FPick->SetAllowNew(false);
    FPick->SetPickSame(true);
    FPick->SetSearchable(true);
    FPick->SetSearchHint(names ? QStringLiteral("Type to search") : QStringLiteral("Type a name or a type, like Expense"));
    FPick->lower();
    FPick->hide();
    connect(FPick, &TPickBox::Picked, this, [this] { PickDone(); });
    // An editable combo's line edit is a widget of its own that gets the keys and clicks first, so
    // it needs the filter too.
    combo->installEventFilter(this);
    if (combo->lineEdit())
        combo->lineEdit()->installEventFilter(this);
}

bool TAcctDrop::OpenList(const QString &initial)
{
    if (!FCombo || !FCombo->isEnabled() || !FTable || !FTable->Active() || !FList || !FList->Active()
        || !FList->FindField(QStringLiteral("Account_Name")))
        return false;
    QStringList listNames;
    QStringList types;
    const TField *typeField = FList->FindField(QStringLiteral("Account_Type"));
    // The walk runs on a cloned cursor, so the list's own current record does not move.
    TMemTable walk;
    walk.CloneCursor(*FList);
    for (walk.First(); !walk.Eof(); walk.Next()) {
        listNames << walk.FieldByName(QStringLiteral("Account_Name")).AsString();
        types << (typeField ? walk.FieldByName(QStringLiteral("Account_Type")).AsString() : QString());
    }
    const QList<TPickEntry> entries = AcctDropEntries(FPage, FNames, listNames, typeField ? types : QStringList());
    if (entries.isEmpty())
        return false;
    // The geometry is set again on each opening, since the combo may have been moved or resized
    // after construction.
    FPick->setGeometry(FCombo->geometry());
    FPick->SetItems(entries);
    const TField *field = FTable->FindField(FField);
    const QString value = field ? field->AsString().trimmed() : QString();
    // The second argument is true only for a non-empty value that the entries do not contain.
    FPick->SetValue(value, !value.isEmpty() && FPick->IndexOfName(value) < 0);
    FPick->DropDown(initial);
    return true;
}

bool TAcctDrop::eventFilter(QObject *watched, QEvent *event)
{
    bool open = false;
    QString initial;
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool alt = key->modifiers() & Qt::AltModifier;
        if (key->key() == Qt::Key_F4 || (alt && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down))) {
            // Codes below 32 are left out, so Enter, Tab, Escape and Backspace reach the combo. A
            // typed character also becomes the first search text, so it is not lost.
            open = true;
        } else if (!key->text().isEmpty() && key->text().at(0).unicode() >= 32 && !(key->modifiers() & Qt::ControlModifier)) {
            open = true;
            initial = key->text();
        }
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        // When the list opens, the click is swallowed and the combo would not take the focus by
        // itself.
        if (FCombo && FCombo->isEnabled() && !FCombo->hasFocus())
            FCombo->setFocus();
        open = true;
    }
    if (!open)
        return QObject::eventFilter(watched, event);
    // The list is read from the tables in memory: a failure there is the program's, for its handler.
    if (OpenList(initial))
        return true;
    return QObject::eventFilter(watched, event);
}

void TAcctDrop::PickDone()
{
    const QString picked = FPick->Value().trimmed();
    TField *field = FTable ? FTable->FindField(FField) : nullptr;
    // A pick that differs from the field only in case or outer spaces changes nothing and does not
    // put the record into edit mode.
    if (!picked.isEmpty() && field && FTable->Active() && field->AsString().trimmed().compare(picked, Qt::CaseInsensitive) != 0) {
        if (FTable->State() == dsBrowse)
            FTable->Edit();
        // The state is tested again after Edit, so the value is written only when the record
        // really is being edited or inserted.
        if (FTable->State() == dsEdit || FTable->State() == dsInsert)
            field->SetAsString(picked);
    }
    if (FCombo && FCombo->isEnabled())
        FCombo->setFocus();
}
