/*
 * Puts an account on chosen review lines for this statement alone, without making a rule, and
 * takes it back again. The line keys come from the grid selection or from a caller;
 * SetAccountForKeys turns them into rows, asks for an account when none was given, and hands both
 * to SetAccountOnRows. A set that changed something is saved, pushed on the shared undo stack and
 * shown again in the grid with a note that offers Undo. UndoSetAccount pops that stack newest
 * first and goes through the same save and refresh. Choosing from a list needs the current
 * client's QuickBooks lists in memory and the PickAccount hook filled.
 */
#include "uSetAccountUi.h"

#include "uGridActions.h"
#include "uLineFind.h"
#include "uLineMenu.h"
#include "uReviewGrid.h"
#include "uReviewTransactions.h"
#include "uRuleCheckUi.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "clients/uClientLists.h"
#include "data/uData.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "processing/uDashboard.h"
#include "quickbooks/uAccountTypes.h"
#include "quickbooks/uQBListCache.h"
#include "review/uReviewModel.h"
#include "review/uRuleCheck.h"
#include "review/uRuleJournal.h"
#include "review/uSetAccount.h"
#include "rules/uLineChoices.h"
#include "rules/uNamePick.h"
#include "rules_ui/uNamePickDialog.h"
#include "rules_ui/uRuleNote.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uWorkCard.h"
#include "ui/uWorkCardFace.h"

#include <QMenu>
#include <QPointer>
#include <QTableView>


namespace {

// Reads the row that Table_Quickbooks stands on. A missing module, closed or empty table and
// unknown field all give an empty string, so a caller cannot tell these from a blank value.
QString ClientField(const char *name)
{
    TMemTable *c = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
    if (!c || !c->Active() || c->IsEmpty())
        return {};
    const TField *f = c->FindField(QLatin1String(name));
    return f ? f->AsString().trimmed() : QString();
}

// Anything missing counts as false: without a readable USE_QBO the client is handled as a Desktop
// one, and without General_Journal as one that does not use journals.
bool ClientFlag(const char *name)
{
    TMemTable *c = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
    const TField *f = c && c->Active() && !c->IsEmpty() ? c->FindField(QLatin1String(name)) : nullptr;
    return f && f->AsBoolean();
}

// Appends to names and leaves duplicates in, because several tables may be added in turn;
// SortedNames removes them afterwards. If the table has no Account_Name field the loop runs zero
// times, but the place and the controls are still restored.
void AddAccountNameRows(TMemTable *table, QStringList &names)
{
    if (!table || !table->Active())
        return;
    // The walk moves the cursor of a table that other code shares, so the place is kept and the
    // controls are off until the cursor is back.
    const TBookmark place = table->GetBookmark();
    table->DisableControls();
    const TField *f = table->FindField(QStringLiteral("Account_Name"));
    for (table->First(); f && !table->Eof(); table->Next()) {
        const QString n = f->AsString().trimmed();
        if (!n.isEmpty())
            names << n;
    }
    table->GotoBookmark(place);
    table->EnableControls();
}

// Sorting without regard to case puts equal names side by side, so comparing with the last kept
// name is enough to drop repeats. For example "Rent", "bank fees", "RENT" gives "bank fees" and
// one spelling of Rent.
QStringList SortedNames(QStringList names)
{
    names.sort(Qt::CaseInsensitive);
    QStringList out;
    for (const QString &n : names) {
        if (out.isEmpty() || out.last().compare(n, Qt::CaseInsensitive) != 0)
            out << n;
    }
    return out;
}


// Keys decides the number of rows. Where Descs or Amts is shorter, the row gets an empty
// description or a default amount instead of an index past the end.
QList<TSetRow> ReviewRows(TfReviewTransactions &w)
{
    const TReviewRows &r = w.Model().Rows;
    QList<TSetRow> rows;
    for (size_t i = 0; i < r.Keys.size(); ++i)
        rows.append({r.Keys[i], i < r.Descs.size() ? r.Descs[i] : QString(), i < r.Amts.size() ? r.Amts[i] : Currency()});
    return rows;
}

// The outer trim removes the joining space when the client or the account is blank.
QString ActivityTarget(TfReviewTransactions &w)
{
    return (w.WorkingOnClient().trimmed() + QLatin1Char(' ') + w.WorkingOnAccount().trimmed()).trimmed();
}

// After a set or an undo the lines are in their default order on the first line: the changed line
// is found again, shown and flashed. The no-account view keeps its own rows and only flashes it.
void ShowChangedLine(TfReviewTransactions &window, const QString &key)
{
    if (key.isEmpty())
        return;
    TMemTable *lines = window.Tables().Lines;
    // If the key is no longer among the lines, the grid stays where it is.
    if (!ReviewGridOf(window).NoAcctView && lines && GotoLineKey(*lines, key)) {
        RefreshGridKeepPlace(window.Grid_Quickbooks, lines);
        ShowCurrentRow(window.Grid_Quickbooks, lines);
    }
    ReviewGridOf(window).Flash->Flash(key);
}

}   // namespace

// The clock tick of the latest set or undo, 0 before the first. It is handed out by reference, and
// every review window shares the one value.
qint64 &SetAccountTick()
{
    static qint64 tick = 0;
    return tick;
}

// One set of hooks for the whole program. PickAccount is empty until it is assigned, so it has to
// be tested before it is called.
TSetAccountHooks &SetAccountHooks()
{
    static TSetAccountHooks hooks;
    return hooks;
}

// The lists count as this client's when the chart has rows, the client ID they were read for
// matches, and the company stamp fits. An online client with QBO_RealmId 123 needs the stamp
// "QBO:123" in any case; a Desktop client takes any stamp that does not begin with "QBO:", an
// empty one included.
bool ListsForThisClient()
{
    if (!DataModule1 || !DataModule1->Table_ChartofAccounts->Active() || DataModule1->Table_ChartofAccounts->IsEmpty())
        return false;
    if (ClientListsState().ListsClientID != ClientField("ID"))
        return false;
    const QString stamp = StampedListCompany();
    const bool stampQBO = stamp.startsWith(QLatin1String("QBO:"), Qt::CaseInsensitive);
    if (ClientFlag("USE_QBO"))
        return stamp.compare(QStringLiteral("QBO:") + ClientField("QBO_RealmId"), Qt::CaseInsensitive) == 0;
    return !stampQBO;
}

// Reads the lists only when the ones in memory are not this client's. True after a read means that
// it ended without an exception, not that accounts were found, so the caller still has to deal
// with an empty name list.
bool EnsureListsRead(TfReviewTransactions &window)
{
    // Comes before the list check, because that check compares against the client record the
    // tables stand on.
    EnsureStatementClient(QStringLiteral("set account"), ReviewStatementClientTables(window));
    if (ListsForThisClient())
        return true;
    BeginWorkCard({QStringLiteral("Reading your QuickBooks lists"), QStringLiteral("The accounts of this client"),
                   window.WorkingOnClient(), window.WorkingOnAccount(), {}});
    // The card may stay in front of the Activity window, which comes up with the read's progress.
    if (TfCommunication *activity = fCommunication(); activity && activity->internalWinId())
        SetWorkCardOwner(activity);
    ShowWorkCardNow();
    bool read = false;
    bool ended = false;
    // An EAbort ends quietly with false; any other standard exception is logged and told to the
    // user before false is returned.
    try {
        ReadReviewLists(nullptr);
        read = true;
    } catch (const EAbort &) {
        read = false;
    } catch (const std::exception &e) {
        LogReviewEvent(QStringLiteral("WARN"), QStringLiteral("SET_ACCOUNT"), QStringLiteral("the lists were not read"),
                       ErrorTypeName(e) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        FlushReviewLog();
        EndWorkCard();   // the card goes before the message; it is not ended a second time below
        ended = true;
        InformCard(QStringLiteral("The accounts could not be read"), QString(),
                   QStringLiteral("Tavrel could not read the accounts of this client from QuickBooks.\r\n\r\nNothing was "
                                  "changed.\r\n\r\nCheck that QuickBooks is open, then try again."),
                   QStringLiteral("OK"), QStringLiteral("TVWARN"));
    }
    if (!ended)
        EndWorkCard();
    if (window.isVisible())
        window.BringToFront();
    return read;
}

// Fills only the wording that depends on the number of lines; the caller adds the client, names
// and types. With n = 3 the button reads "Use for 3 lines".
TSetAccountDialog SetAccountDialogTexts(int n)
{
    TSetAccountDialog d;
    d.Title = n == 1 ? QStringLiteral("Choose the account for this line") : QStringLiteral("Choose the account for %1 lines").arg(n);
    d.Body = (n == 1 ? QStringLiteral("Tavrel will send this line to the account you choose.")
                     : QStringLiteral("Tavrel will send these %1 lines to the account you choose.").arg(n)) +
             QStringLiteral(" This is for this statement only. No rule is made, so next month the same payee needs "
                            "an account again.");
    d.Button = n == 1 ? QStringLiteral("Use for this line") : QStringLiteral("Use for %1 lines").arg(n);
    d.LineWord = n == 1 ? QStringLiteral("this line") : QStringLiteral("these %1 lines").arg(n);
    return d;
}

// Hands the dialog's data to the general name picker. Its parameters and result are those with
// which the PickAccount hook is called.
bool PickAccountWithNamePicker(const TSetAccountDialog &dialog, QString &account)
{
    TNamePickArgs args;
    args.KindWord = QStringLiteral("account");
    args.Missing = dialog.Suggested;
    args.ClientName = dialog.Client;
    args.LineWord = dialog.LineWord;
    args.UseCaption = dialog.Button;
    args.Body = dialog.Body;
    args.Title = dialog.Title;
    args.StatementAccount = dialog.StmtAcct;
    args.RefuseARAP = dialog.BankNotJournal;
    args.MoneyIn = dialog.MostlyDeposit;
    args.HasTypes = !dialog.Types.isEmpty();
    args.Types = TypeMapOf(dialog.Types);
    args.Candidates = dialog.Names;
    return PickQuickBooksName(args, account);
}

// A non-blank account skips the list read and the dialog; a blank one asks the user. Every early
// return comes before the save and the undo push, so a cancelled or refused set leaves no undo
// step. The source goes only to the activity log.
void SetAccountForKeys(TfReviewTransactions &window, const QSet<QString> &keys, const QString &suggested,
                       const QString &account, const QString &source)
{
    TSetAccountInput in;
    in.Rows = ReviewRows(window);
    in.Keys = keys;
    const QList<TSetRow> taken = TakenRows(in.Rows, keys);
    if (taken.isEmpty())
        return;
    in.Journal = ClientFlag("General_Journal");
    in.IsCard = window.HostMarksCard();
    in.StmtAcct = window.WorkingOnAccount().trimmed();
    in.Rules = ReviewRuleState().RuleSet.get();
    int deposits = 0;
    // A journal client counts no deposits, so all its lines fall under others. With 3 lines of
    // which 2 are deposits, others is 1: both account tables are offered and MostlyDeposit is
    // true. With 1 and 1 it is false.
    for (const TSetRow &row : taken)
        deposits += !in.Journal && IsDepositSideLine(in.IsCard, row.Desc, row.Amount) ? 1 : 0;
    const int others = int(taken.size()) - deposits;
    const QStringList types = ChartAccountTypeList();

    in.Account = account.trimmed();
    if (in.Account.isEmpty()) {
        if (!EnsureListsRead(window))
            return;
        QStringList names;
        const bool desktop = !ClientFlag("USE_QBO");
        // A mixed selection gets the names of both tables, and SortedNames merges the overlap.
        if (deposits > 0)
            AddAccountNameRows(DataModule1->Table_Deposit_Accounts, names);
        if (others > 0 || in.Journal)
            AddAccountNameRows(DataModule1->Table_ChartofAccounts, names);
        Q_UNUSED(desktop);   // the Desktop income and expense lists are part of the tables read above here
        names = SortedNames(names);
        if (names.isEmpty()) {
            InformCard(QStringLiteral("No accounts to choose from"), QString(),
                       QStringLiteral("Tavrel did not find any accounts for this client in QuickBooks.\r\n\r\nOpen the "
                                      "client's company file in QuickBooks, then try again."),
                       QStringLiteral("OK"), QStringLiteral("TVWARN"));
            return;
        }
        const int n = int(taken.size());
        TSetAccountDialog d = SetAccountDialogTexts(n);
        d.Suggested = suggested;
        d.Client = window.WorkingOnClient();
        d.StmtAcct = in.StmtAcct;
        d.BankNotJournal = !in.Journal && !in.IsCard;
        d.MostlyDeposit = others < deposits;
        d.Types = types;
        d.Names = names;
        if (!SetAccountHooks().PickAccount) {
            LogGridEvent(QStringLiteral("WARN"), QStringLiteral("SET_ACCOUNT"), QString(),
                         QStringLiteral("the account dialog is not available yet; nothing was set"));
            return;
        }
        QString picked;
        const bool chosen = SetAccountHooks().PickAccount(d, picked);
        if (window.isVisible())
            window.BringToFront();
        if (!chosen)
            return;
        in.Account = picked.trimmed();
    }
    if (in.Account.isEmpty())
        return;
    // Tested after both ways of getting the account have met, so a caller's account is held to it
    // too. 80 characters pass and 81 are refused; the card shows the first 60 and an ellipsis.
    if (in.Account.size() > 80) {
        InformCard(QStringLiteral("This account name is too long"), in.Account.left(60) + QStringLiteral("\u2026"),
                   QStringLiteral("Tavrel cannot send lines to an account whose full name is longer than 80 characters.\r\n\r\n"
                                  "Choose another account, or give it a shorter name in QuickBooks and read the lists again."),
                   QStringLiteral("OK"), QStringLiteral("TVWARN"));
        return;
    }
    // The type is looked up by the upper-case name, while in.Account keeps its own spelling.
    in.Type = ChartTypeOf(types, in.Account.toUpper());
    const TSetAccountOutcome out = SetAccountOnRows(in);
    if (out.Changed == 0) {
        InformCard(QStringLiteral("The account was not used"), in.Account, AccountNotUsedBody(in.Account, out.Taken),
                   QStringLiteral("OK"), QStringLiteral("TVWARN"));
        return;
    }
    // Only a set that changed at least one line gets here, so no empty set is saved or stacked.
    // The changed line is shown last, because applying the choices puts the grid back on its first
    // line.
    SaveLineChoices();
    SetAccountUndoStack().append(out.Step);
    SetAccountTick() = TClock::TickCount();
    ReviewGridOf(window).ClearSelection();
    ReviewApplyLineChoices(window);
    ShowChangedLine(window, out.FirstKey);
    const bool onlyView = ReviewGridOf(window).NoAcctView;
    ActLog(QStringLiteral("REVIEW"), QStringLiteral("set_account"), ActivityTarget(window),
           ActDetails("lines", out.Changed, "account", in.Account, "type", in.Type, "from", source, "skipped",
                      out.Skipped, "only_view", onlyView),
           QStringLiteral("ok"), 0);
    // The note can outlive the window; the guard then turns null and the click does nothing. The
    // button undoes whatever step is newest when it is clicked.
    QPointer<TfReviewTransactions> guard(&window);
    ShowRuleNoteAction(window.Grid_Quickbooks, SetAccountNoteTitle(out, onlyView && window.Model().NoAcctN == 0),
                       SetAccountNoteLine(out, in.Account, in.Type),
                       TRuleNoteKind::nkDone, QStringLiteral("Undo"), [guard] {
                           if (guard)
                               UndoSetAccount(*guard);
                       });
    if (window.Grid_Quickbooks && window.Grid_Quickbooks->isVisible())
        window.Grid_Quickbooks->setFocus();
}

void SetAccountForSelection(TfReviewTransactions &window)
{
    // A copy, because the set clears the grid's selection while these keys are still in use. With
    // nothing selected, the current line is taken.
    QSet<QString> keys = ReviewGridOf(window).Selection.Sel;
    if (keys.isEmpty()) {
        TMemTable *lines = window.Tables().Lines;
        const QString key = lines && lines->Active() && !lines->IsEmpty() ? TReviewModel::LineKey(*lines) : QString();
        if (key.isEmpty())
            return;
        keys.insert(key);
    }
    // One line with a suggested account: the dialog opens on the suggestion.
    const QString suggested = keys.size() == 1 ? ReviewGridOf(window).Maps.Suggest.value(*keys.cbegin()) : QString();
    SetAccountForKeys(window, keys, suggested, QString(), QStringLiteral("menu"));
}

void QueueSetAccountForSelection(TfReviewTransactions &window)
{
    QPointer<TfReviewTransactions> guard(&window);
    // The window may be gone by the time the queued action runs, so the guard is tested again
    // inside it.
    QueueGridAction(guard, QStringLiteral("SET_ACCOUNT"), QStringLiteral("set account failed"), [guard] {
        if (guard)
            SetAccountForSelection(*guard);
    });
}

// The step leaves the stack before it is applied, so repeated calls walk back: after sets A and B,
// the first call reverts B and the second A. An empty stack does nothing, and there is no redo.
// Only the step's first line is shown and flashed.
void UndoSetAccount(TfReviewTransactions &window)
{
    QList<TUndoStep> &stack = SetAccountUndoStack();
    if (stack.isEmpty())
        return;
    const TUndoStep step = stack.takeLast();
    UndoSetStep(step);
    SaveLineChoices();
    SetAccountTick() = TClock::TickCount();
    ReviewApplyLineChoices(window);
    ShowChangedLine(window, step.isEmpty() ? QString() : step.first().Key);
    ActLog(QStringLiteral("REVIEW"), QStringLiteral("undo_set_account"), ActivityTarget(window),
           ActDetails("lines", int(step.size())), QStringLiteral("ok"), 0);
    ShowRuleNote(window.Grid_Quickbooks, QStringLiteral("Undone"), UndoNoteLine(int(step.size())), TRuleNoteKind::nkDone);
}

// Says which line the undo changes back (the newest set's, wherever the menu was opened), or how
// many.
static QString UndoSetAccountCaption(const TUndoStep &step)
{
    // Only a step of one line is named by its description. Simplifying also turns tabs into
    // spaces, which matters because a tab in a menu caption starts the shortcut column. Over 40
    // characters, 39 are kept and an ellipsis makes it 40.
    QString desc = step.size() == 1 ? step.first().Desc.simplified() : QString();
    if (desc.size() > 40)
        desc = desc.left(39) + QChar(0x2026);
    QString caption;
    if (!desc.isEmpty())
        caption = QStringLiteral("Undo the account set for ") + desc;
    else
        caption = step.size() == 1 ? QStringLiteral("Undo the account set for 1 line")
                                   : QStringLiteral("Undo the account set for %1 lines").arg(step.size());
    return caption + QStringLiteral("\tCtrl+Z");
}

void AddSetAccountItems(TfReviewTransactions &window, QMenu &menu)
{
    QPointer<TfReviewTransactions> guard(&window);
    // None or one selected gives the caption for a single line, in step with
    // SetAccountForSelection, which falls back to the current line.
    const int selected = int(ReviewGridOf(window).Selection.Sel.size());
    // Both stand just before "Quick rule" (at the end of a menu without one).
    QAction *before = LineMenuAction(menu, QStringLiteral("QuickRule1Click"));
    auto *set = new QAction(selected > 1 ? QStringLiteral("Set account for %1 lines...").arg(selected)
                                         : QStringLiteral("Set account for this line..."),
                            &menu);
    set->setObjectName(QStringLiteral("SetAccountClick"));
    QObject::connect(set, &QAction::triggered, &window, [guard] {
        if (guard)
            QueueSetAccountForSelection(*guard);
    });
    const QList<TUndoStep> &stack = SetAccountUndoStack();
    // With an empty stack the caption would speak of 0 lines, but the item is then hidden. The
    // menu owns both actions, so they go when it does.
    auto *undo = new QAction(UndoSetAccountCaption(stack.isEmpty() ? TUndoStep() : stack.last()), &menu);
    undo->setObjectName(QStringLiteral("UndoSetAccount"));
    undo->setVisible(!stack.isEmpty());
    QObject::connect(undo, &QAction::triggered, &window, [guard] {
        if (guard)
            UndoSetAccount(*guard);
    });
    // Both go in front of the same action, so this order puts the set above the undo.
    menu.insertAction(before, set);
    menu.insertAction(before, undo);
}
