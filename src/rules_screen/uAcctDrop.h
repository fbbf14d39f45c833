#pragma once

// TAcctDrop: a type-to-search drop-down over one of the rules window's account or name boxes. The
// first typed character, F4, Alt+Up or Alt+Down, or a click opens a pick box with the box's list
// (and, for account lists, each account's type), and the picked name is written into the rule's
// field. An event filter on the box takes those keys and clicks; everything else reaches the box.
// GUI thread.

#include "ui/uPickFill.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QComboBox;
class TMemTable;
class TPickBox;

// The entries of a list for a page: account lists rank the accounts of the page's side first and
// set apart the ones that do not suit it (deposit: accounts payable; debit: accounts receivable);
// types are the accounts' type texts at the same index (empty for name lists).
QList<TPickEntry> AcctDropEntries(int page, bool names, const QStringList &listNames, const QStringList &types);

class TAcctDrop : public QObject
{
    Q_OBJECT
public:
    // list: the dataset of the box's names; table and field: the rule's field the pick goes to.
    TAcctDrop(QComboBox *combo, int page, bool names, TMemTable *list, TMemTable *table, const QString &field);

    // Opens the list with the first search text; false when it did not open.
    bool OpenList(const QString &initial);
    TPickBox *PickBox() const { return FPick; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PickDone();

    QPointer<QComboBox> FCombo;
    TPickBox *FPick = nullptr;
    int FPage;
    bool FNames;
    TMemTable *FList;
    TMemTable *FTable;
    QString FField;
};
