#pragma once

// Setting an account for lines of the review and undoing it (the line menu's "Set account for this
// line..." and "Undo the account set"), the lists read behind the working card, and the note with
// its Undo link. GUI thread only.

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QMenu;
class TfReviewTransactions;

// The account dialog of the rule editing (a name picked from the client's lists); set by the wiring
// once that dialog exists. Unset: the set is logged and skipped.
struct TSetAccountDialog
{
    QString Title, Body, Button, LineWord, Suggested, Client, StmtAcct;
    bool BankNotJournal = false;
    bool MostlyDeposit = false;
    QStringList Types;    // ChartAccountTypeList
    QStringList Names;    // the accounts to choose from, sorted
};
struct TSetAccountHooks
{
    std::function<bool(const TSetAccountDialog &dialog, QString &account)> PickAccount;
};
TSetAccountHooks &SetAccountHooks();
// The dialog's texts for n lines.
TSetAccountDialog SetAccountDialogTexts(int n);
// The account dialog: the QuickBooks name picker with the dialog's texts and lists.
bool PickAccountWithNamePicker(const TSetAccountDialog &dialog, QString &account);

// The lists in memory belong to the statement's client.
bool ListsForThisClient();
// Reads the client's lists behind the working card when they are not this client's; false when
// they could not be read (with its card).
bool EnsureListsRead(TfReviewTransactions &window);
// Sets account (asked for when empty, suggested preselected) on the lines of keys; source names the
// caller ("menu", "refund_suggestion", "card_payment").
void SetAccountForKeys(TfReviewTransactions &window, const QSet<QString> &keys, const QString &suggested,
                       const QString &account, const QString &source);
// The selected lines, else the current one.
void SetAccountForSelection(TfReviewTransactions &window);
// SetAccountForSelection queued to run after the click that asked for it (the line menu's item and
// the selection bar's button), so the menu or the bar finishes its own painting and mouse handling
// first; a failure goes to the review log as WARN / SET_ACCOUNT / "set account failed".
void QueueSetAccountForSelection(TfReviewTransactions &window);
// Undoes the newest set.
void UndoSetAccount(TfReviewTransactions &window);
// The time of the last set or undo (program clock ms); the no-account view stays quiet for 2 s after.
qint64 &SetAccountTick();
// Puts "Set account for this line..." and, while there is a set to undo, "Undo the account set for
// <the line's description>" (or "for N lines"; object name "UndoSetAccount", the Ctrl+Z item) before
// the line menu's "Quick rule".
void AddSetAccountItems(TfReviewTransactions &window, QMenu &menu);
