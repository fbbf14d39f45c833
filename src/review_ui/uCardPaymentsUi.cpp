/*
 * Finds the card payment lines and refund suggestions on the review window and carries out what
 * the user decides about them. Each rebuild of the rows ends in a refresh that copies the model's
 * rows, runs the finders and stores marks, suggestions and a hint function in the grid's maps. A
 * click leads to a question card, which then opens the account picker or removes the line. A
 * removal changes the lines table and the task row, then the queue's row, then the model's removed
 * amounts, and recalculates last; undo takes the same path with the amount reversed. Removals wait
 * in one list shared by all review windows, so each entry carries its window and a serial number.
 */
#include "uCardPaymentsUi.h"

#include "uGridActions.h"
#include "uLineFind.h"
#include "uReviewGrid.h"
#include "uReviewGridDelegate.h"
#include "uSetAccountUi.h"
#include "uReviewTransactions.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientRow.h"
#include "data/uData.h"
#include "processing/uReviewHost.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountTypes.h"
#include "review/uCardPayments.h"
#include "review/uReviewModel.h"
#include "review/uRuleCheck.h"
#include "review/uRuleJournal.h"
#include "review/uSetAccount.h"
#include "data/uStatementTable.h"
#include "data/uWorkState.h"
#include "rules/uNamePick.h"
#include "rules_ui/uNamePickDialog.h"
#include "rules_ui/uRuleAskCard.h"
#include "rules_ui/uRuleNote.h"
#include "ui/uCardText.h"
#include "ui/uCardVariants.h"

#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace {

// The queue's view holds the statement's service row too, and writes it whole when it changes
// (the destination account, for one): it takes the debits just written, so that its next write
// does not put the old ones back on the service.
void DebitsIntoQueueRow(TfReviewTransactions &w)
{
    // Nothing is copied when the queue is not a bridge table, when the task row has no ID field,
    // or when queue and task are the same table and so already hold the new figures.
    auto *queue = dynamic_cast<TTVBridgeTable *>(w.Tables().Queue);
    TMemTable *task = w.Tables().Completed;
    const TField *id = task ? task->FindField(QStringLiteral("ID")) : nullptr;
    if (!queue || !id || static_cast<TMemTable *>(queue) == task)
        return;
    QStringList names;
    QVariantList values;
    // Names and values are filled in step, so they pair up by position; a field the task table
    // lacks is left out of both.
    for (const QString &name : {QStringLiteral("DEBITS_TOTAL"), QStringLiteral("DEBITS"), QStringLiteral("CREDITS_TOTAL"),
                                QStringLiteral("CREDITS")})
        if (const TField *f = task->FindField(name)) {
            names << name;
            values << f->Value();
        }
    queue->ApplyRemote(id->AsLargeInt(), false, names, values);
}

// The key list decides how many rows there are. The other lists are read by the same index and may
// be shorter: a missing entry becomes an empty text, a zero amount or a false flag instead of a
// read past the end.
QList<TPayRow> PayRows(TfReviewTransactions &w)
{
    const TReviewRows &r = w.Model().Rows;
    QList<TPayRow> rows;
    for (size_t i = 0; i < r.Keys.size(); ++i) {
        TPayRow row;
        row.Key = r.Keys[i];
        row.Desc = i < r.Descs.size() ? r.Descs[i] : QString();
        row.Amount = i < r.Amts.size() ? r.Amts[i] : Currency();
        row.Account = i < r.Accts.size() ? r.Accts[i] : QString();
        row.NoAcct = i < r.NoAcct.size() && r.NoAcct[i];
        rows.append(row);
    }
    return rows;
}

// The type caption of an account for hints: the pass's list, read again once for a name it lacks.
QString AccountTypeOf(const QString &account)
{
    TRuleCheckState &state = ReviewRuleState();
    const QString key = account.trimmed().toUpper();
    if (key.isEmpty() || key.compare(NoRuleYetText().trimmed(), Qt::CaseInsensitive) == 0)
        return {};
    // RowAccTypes belongs to the shared rule state, so a list read again here also serves later
    // lookups. The key is in upper case, the form used for both the lookup and the tried set.
    QString type = ChartTypeOf(state.RowAccTypes, key);
    if (!type.isEmpty() || state.AccTypeTried.contains(key))
        return type;
    // The name is marked as tried before the list is read. An account the chart does not know
    // therefore costs one read while the mark stands, not one for each hint that asks about it.
    state.AccTypeTried.insert(key);
    state.RowAccTypes = ChartAccountTypeList();
    state.HasAccTypes = true;
    return ChartTypeOf(state.RowAccTypes, key);
}

// A field the table lacks reads as an empty text, so callers need no check of their own.
QString LineText(TMemTable &lines, const QString &name)
{
    const TField *f = lines.FindField(name);
    return f ? f->AsString() : QString();
}

// The line chip: the trimmed description, over 60 characters cut to 58 and "…".
QString LineChip(const QString &desc)
{
    const QString d = desc.trimmed();
    // A text of 60 characters stays whole; one of 61 becomes 58 characters and the ellipsis, 59 in
    // all.
    return QStringLiteral("Line|") + (d.size() > 60 ? d.left(58) + QChar(0x2026) : d);
}

}   // namespace

TCardPayHooks &CardPayHooks()
{
    // One set of hooks serves the whole program. It is built on the first call, and its function
    // stays empty until someone assigns it.
    static TCardPayHooks hooks;
    return hooks;
}

void CardPayChooseAccount(TfReviewTransactions &window)
{
    TMemTable *lines = window.Tables().Lines;
    if (!lines || !lines->Active() || lines->IsEmpty() || !DataModule1)
        return;
    // The key is taken before the picker opens, and the account is set by this key afterwards, so
    // the choice does not depend on which row is current when the picker closes.
    const QString key = CurrentLineKey(*lines);
    if (key.isEmpty())
        return;
    const QString desc = LineText(*lines, QStringLiteral("Description")).trimmed();
    if (!EnsureListsRead(window))
        return;   // its own cards were shown
    const QHash<QString, QString> types = ChartAccountTypeMap();
    QStringList names;
    QSet<QString> seen;
    TMemTable *chart = DataModule1->Table_ChartofAccounts;
    if (chart && chart->Active()) {
        const TField *name = chart->FindField(QStringLiteral("Account_Name"));
        // The chart table is shared, so its place is remembered and its controls are switched off
        // for the walk. A missing name field ends the loop at once but still reaches the lines
        // that restore the place and the controls.
        const TBookmark place = chart->GetBookmark();
        chart->DisableControls();
        for (chart->First(); name && !chart->Eof(); chart->Next()) {
            const QString n = name->AsString().trimmed();
            // Names that differ only in case count as one, and the spelling met first is the one
            // offered.
            if (!n.isEmpty() && !seen.contains(n.toUpper())) {
                seen.insert(n.toUpper());
                names.append(n);
            }
        }
        if (chart->BookmarkValid(place))
            chart->GotoBookmark(place);
        chart->EnableControls();
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList cards;
    // The type map is looked up by the name in upper case. Spaces are taken out of the copy that
    // value() returns, so "Credit Card" and "CreditCard" both match.
    for (const QString &n : names)
        if (types.value(n.toUpper()).remove(QLatin1Char(' ')).compare(QStringLiteral("CreditCard"), Qt::CaseInsensitive) == 0)
            cards.append(n);
    // A chart without a credit card account still gives a choice: all its names are offered, and
    // the picker's text then leaves out the sentence about credit card accounts only.
    const QStringList offered = cards.isEmpty() ? names : cards;
    if (offered.isEmpty()) {
        InformCard(QStringLiteral("No accounts to choose from"), QString(),
                   QStringLiteral("Tavrel did not find any accounts for this client in QuickBooks.\r\n\r\nOpen the client's "
                                  "company file in QuickBooks, then try again."),
                   QStringLiteral("OK"), QStringLiteral("TVWARN"));
        return;
    }
    QString digits;
    const QString suggestion = CardAccountSuggestion(desc, offered, cards, digits);

    TNamePickArgs args;
    args.KindWord = QStringLiteral("account");
    args.Prefer = suggestion;
    args.ClientName = window.WorkingOnClient();
    args.UseCaption = QStringLiteral("Use this card");
    args.Body = QStringLiteral("Tavrel sends this payment from the bank to the card account you choose, so QuickBooks lowers "
                               "what is owed on the card.") +
                (cards.isEmpty() ? QString() : QStringLiteral(" Only the credit card accounts are listed."));
    args.Title = QStringLiteral("Choose the card's account");
    args.StatementAccount = window.Host() ? window.Host()->DestinationAccount() : QString();
    args.Candidates = offered;
    args.Types = types;
    args.HasTypes = true;
    // Without the hook the picker gets a null pointer and an empty caption in place of the
    // remember box, so remember stays false.
    const bool everyMonth = bool(CardPayHooks().OpenEveryMonthRule);
    bool remember = false;
    QString picked;
    const bool ok = PickQuickBooksName(args, picked, everyMonth ? &remember : nullptr,
                                       everyMonth ? QStringLiteral("Use this card for this payment every month") : QString(),
                                       &window);
    if (window.isVisible())
        window.BringToFront();
    picked = picked.trimmed();
    if (!ok || picked.isEmpty())
        return;
    // The account is set before the monthly rule is considered, so a rule step that is skipped or
    // fails leaves the chosen account in place.
    SetAccountForKeys(window, {key}, suggestion, picked, QStringLiteral("card_payment"));
    // The rule panel works on the current line, so the table must stand on the paid line again;
    // when the key can no longer be found, the rule step is dropped.
    if (!remember || !everyMonth || !GotoLineKey(*lines, key))
        return;
    try {
        // The note about checking the words appears only when the hook reports that the panel is
        // showing. An exception is logged and goes no further.
        if (CardPayHooks().OpenEveryMonthRule(window, CardRuleWords(desc, digits), picked))
            ShowRuleNote(window.Grid_Quickbooks, QStringLiteral("Every month: check the words, then Save"),
                         QStringLiteral("The rule sends this card payment to ") + picked +
                             QStringLiteral(" on the next statements too."),
                         TRuleNoteKind::nkInfo);
    } catch (const std::exception &e) {
        LogReviewEvent(QStringLiteral("WARN"), QStringLiteral("CARD_PAYMENT"), QStringLiteral("every month rule panel failed"),
                       ErrorTypeName(e) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

void CardPayAsk(TfReviewTransactions &window)
{
    TMemTable *lines = window.Tables().Lines;
    if (!lines || !lines->Active() || lines->IsEmpty())
        return;
    // An edit still open in the row is posted first, so the card is built from, and a removal
    // works on, the written values.
    if (lines->State() == dsEdit || lines->State() == dsInsert)
        lines->Post();
    const TField *total = lines->FindField(QStringLiteral("Total"));
    TRuleCard card;
    card.Icon = QStringLiteral("TVWARN");
    card.Key = QStringLiteral("CARD_PAYMENT");
    card.Chips = {LineChip(LineText(*lines, QStringLiteral("Description"))),
                  QStringLiteral("Amount|") + FormatDollars(total ? total->AsCurrency().Abs() : Currency())};
    // On a card statement the choice is only to remove or keep, and no account is looked up.
    // ShowRuleCard answers with the button's place counted from 1, so 1 is Remove here; any other
    // answer keeps the line.
    if (window.HostMarksCard()) {
        card.Title = QStringLiteral("This line pays the card");
        card.Body = QStringLiteral("This payment is on the bank statement it was paid from too.\r\n\r\nThat bank statement sends it "
                                   "to this card's account, so remove it here and the payment is counted once.\r\n\r\nThe "
                                   "statement's totals are updated.\r\n\r\nKeep it only if the bank statement does not record "
                                   "this payment.");
        card.Subtitle = QStringLiteral("Nothing is sent to QuickBooks now. Remove can be undone.");
        card.Buttons = {QStringLiteral("Remove the line"), QStringLiteral("Keep it")};
        if (ShowRuleCard(card, &window) == 1)
            CardPayRemove(window);
        return;
    }
    // The line's account: the one chosen for this statement, else its own; "• No rule yet" is none.
    const QString key = CurrentLineKey(*lines);
    QString account = ReviewRuleState().ChosenAcct.value(key).trimmed();
    if (account.isEmpty())
        account = LineText(*lines, QStringLiteral("Account")).trimmed();
    if (account.compare(NoRuleYetText().trimmed(), Qt::CaseInsensitive) == 0)
        account.clear();
    QString type = AccountTypeOf(account);
    // The lists are read only when the line names an account whose type is still unknown, since
    // that step can show cards of its own. If the type stays empty, the line falls through to the
    // general question at the end.
    if (!account.isEmpty() && type.isEmpty() && EnsureListsRead(window))
        type = ChartTypeOf(ChartAccountTypeList(), account.toUpper());
    // The spaces are removed from a copy, because the type is shown as it stands in the chip
    // below.
    if (!account.isEmpty() && QString(type).remove(QLatin1Char(' ')).compare(QStringLiteral("CreditCard"), Qt::CaseInsensitive) == 0) {
        card.Title = QStringLiteral("This line pays a credit card");
        card.Body = QStringLiteral("It goes to ") + account +
                    QStringLiteral(", a credit card account, so QuickBooks moves the money from the bank to the card. That is "
                                   "right.\r\n\r\nOn the card's own statement, remove its payment line (click its Card "
                                   "payment tag), so the payment is counted once.");
        card.Chips.append(QStringLiteral("Account|") + account + QLatin1Char('|') + type);
        card.Subtitle = QStringLiteral("Nothing is sent to QuickBooks now.");
        card.Buttons = {QStringLiteral("Keep it"), QStringLiteral("Choose another card account"), QStringLiteral("Remove the line")};
        // The numbers follow the order of the buttons above: Remove is 3 here, but 2 in the last
        // card and 1 on a card statement. Reordering the buttons means changing the cases too.
        switch (ShowRuleCard(card, &window)) {
        case 2:
            CardPayChooseAccount(window);
            break;
        case 3:
            CardPayRemove(window);
            break;
        default:
            break;
        }
        return;
    }
    // Reached on a bank statement when the line has no account, or has one that is not known to be
    // a credit card account.
    card.Title = QStringLiteral("This line pays a credit card");
    card.Body = QStringLiteral("A card payment is not an expense.\r\n\r\nChoose the card's account: QuickBooks then moves the "
                               "money from the bank to the card.\r\n\r\nOn the card's own statement, remove its payment line, "
                               "so the payment is counted once.\r\n\r\nRemove this line here only if the card's statement keeps "
                               "its payment line.");
    card.Subtitle = QStringLiteral("Nothing is sent to QuickBooks now. Remove can be undone.");
    card.Buttons = {QStringLiteral("Choose the card's account"), QStringLiteral("Remove the line"), QStringLiteral("Keep it")};
    switch (ShowRuleCard(card, &window)) {
    case 1:
        CardPayChooseAccount(window);
        break;
    case 2:
        CardPayRemove(window);
        break;
    default:
        break;
    }
}

void RefreshCardMarks(TfReviewTransactions &window)
{
    TReviewGridMaps &maps = ReviewGridOf(window).Maps;
    const bool card = window.HostMarksCard();
    QList<TPayRow> rows = PayRows(window);
    // The rows are normalised once, before both finders, so that they judge the same values.
    NormalisePayRows(rows);
    const TRuleCheckState &state = ReviewRuleState();
    maps.CardPay = FindCardPayments(rows, card);
    // Only the keys matter here: they tell the refund finder which lines already have an account
    // chosen for this statement. It also gets the card payment marks, so FindCardPayments has to
    // run first.
    const QSet<QString> chosen(state.ChosenAcct.keyBegin(), state.ChosenAcct.keyEnd());
    const TRefundSuggestions s = FindRefundSuggestions(rows, state.RuleSet.get(), card, ClientFlag("General_Journal"),
                                                       window.WorkingOnAccount(), maps.CardPay, chosen);
    maps.Suggest = s.Suggest;
    maps.AccountTypeOf = AccountTypeOf;
    // The reasons are copied into the function and so match the suggestions of the same refresh,
    // while the maps are read anew at each call. The window is held by reference, so the function
    // must not be called once the window is gone.
    maps.RowPillHint = [&window, why = s.Why](const QString &key, bool accountCell) -> QString {
        const TReviewGridMaps &m = ReviewGridOf(window).Maps;
        if (accountCell) {
            // A suggestion takes precedence over a chosen account; a line with neither gets an
            // empty hint.
            if (m.Suggest.contains(key))
                return SuggestionHint(m.Suggest.value(key), AccountTypeOf(m.Suggest.value(key)), why.value(key));
            const QString chosenAcct = ReviewRuleState().ChosenAcct.value(key);
            if (!chosenAcct.isEmpty())
                return ChosenHint(chosenAcct, AccountTypeOf(chosenAcct));
            return {};
        }
        return m.CardPay.contains(key) ? CardPayHint(window.HostMarksCard()) : QString();
    };
}

void JoinCardMarks(TfReviewTransactions &window)
{
    // The mark on the window makes a second call do nothing. Without it the handler would wrap
    // itself, and each rebuild would refresh the marks twice.
    if (window.property("tavrelCardMarks").toBool())
        return;
    window.setProperty("tavrelCardMarks", true);
    QPointer<TfReviewTransactions> guard(&window);
    // The handler that was there before is kept and runs first, so joining does not displace it.
    // The guarded pointer turns null when the window is destroyed, and the refresh is then
    // skipped.
    window.Model().Repaint.AfterRows = [guard, after = window.Model().Repaint.AfterRows] {
        if (after)
            after();
        if (guard)
            RefreshCardMarks(*guard);
    };
}

namespace {

// The model's count of card payments taken off the list (step 1) or brought back (-1), for the
// comparisons with the bank's figures.
void RemovedFromList(TfReviewTransactions &window, Currency amount, int step)
{
    TReviewModel &model = window.Model();
    // The sign picks the side, and zero counts as money in. Removing -50.00 takes RemovedOut from
    // 0 to -50.00; undoing it with step -1 subtracts -50.00 and gives 0 again. The undo must pass
    // the same signed amount as the removal.
    Currency &side = amount.Sign() >= 0 ? model.RemovedIn : model.RemovedOut;
    side = step > 0 ? side + amount : side - amount;
}

// The totals after a card payment went out or came back, and once the queued work has run a check
// that the count shown is the rows' count (it is counted again when not).
void CardPayTotalsNow(TfReviewTransactions &window)
{
    window.B_CalcuteClick(TCalcStart::Forced);
    // The window may be closed or hidden before the queued check runs, so the check tests for that
    // first.
    QueueOnMainThread(&window, [guard = QPointer<TfReviewTransactions>(&window)] {
        if (!guard || guard->FClosingNow || !guard->isVisible())
            return;
        const QString shown = guard->L_Transactions->text();
        const TMemTable *lines = guard->Tables().Lines;
        const int rows = lines && lines->Active() ? lines->RecordCount() : 0;
        // Texts are compared, not numbers: with US English settings 1234 rows must read "1,234". A
        // label formatted in another way would count as behind. The recount does not queue another
        // check, so a lasting difference cannot loop.
        if (shown == QLocale().toString(rows))
            return;
        LogReviewEvent(QStringLiteral("WARN"), QStringLiteral("CARD_PAYMENT"), QStringLiteral("totals behind the rows, counted again"),
                       QStringLiteral("shown=") + shown + QStringLiteral(" rows=") + QString::number(rows));
        guard->B_CalcuteClick(TCalcStart::Forced);
    });
}

} // namespace

namespace {

// A removal that can still be undone: by the note's Undo or by Ctrl+Z while it is the newest step.
struct TCardPayPending
{
    // Serials are given out from 1, so the default 0 matches no removal.
    int Serial = 0;
    // Turns null when the window is destroyed, which makes the entry useless but harmless until it
    // is cleared out.
    QPointer<TfReviewTransactions> Window;
    TCardPayRemoval Removal;
    qsizetype AccountSteps = 0;   // account sets that could be undone when the line went
};

std::vector<TCardPayPending> &PendingRemovals()
{
    // New removals are added at the end, so the newest is last; the search for Ctrl+Z relies on
    // that order.
    static std::vector<TCardPayPending> pending;
    return pending;
}

// Brings the removal back (once: a second Undo of the same removal does nothing).
void UndoRemoval(int serial)
{
    std::vector<TCardPayPending> &pending = PendingRemovals();
    const auto it = std::find_if(pending.begin(), pending.end(), [serial](const TCardPayPending &p) { return p.Serial == serial; });
    if (it == pending.end())
        return;
    // The entry is copied because erasing destroys it. It leaves the list before any work is done,
    // so an undo that fails part way is logged and cannot be tried again.
    const TCardPayPending entry = *it;
    pending.erase(it);
    TfReviewTransactions *window = entry.Window;
    if (!window)
        return;
    try {
        TMemTable *l = window->Tables().Lines;
        TMemTable *t = window->Tables().Completed;
        if (!l || !t)
            return;
        // The order matters: the line and the task row are restored first, because the queue's row
        // is then filled from the task row. The totals are recalculated once the removed amount
        // has been taken back as well.
        CardPayUndoLine(*l, *t, entry.Removal, window->FCardPaymentAdj);
        DebitsIntoQueueRow(*window);
        RemovedFromList(*window, entry.Removal.Amount, -1);
        CardPayTotalsNow(*window);
        ShowRuleNote(window->Grid_Quickbooks, QStringLiteral("Card payment back"),
                     window->HostMarksCard() ? QStringLiteral("The line and the statement's totals are as before.")
                                             : QStringLiteral("The line and the debits total are as before."),
                     TRuleNoteKind::nkDone);
    } catch (const std::exception &e) {
        LogReviewEvent(QStringLiteral("WARN"), QStringLiteral("CARD_PAYMENT"), QStringLiteral("undo failed"),
                       ErrorTypeName(e) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

// Takes the current line off the list and returns without a change when either table is missing,
// closed or empty. It asks nothing: the question belongs to CardPayAsk.
void CardPayRemove(TfReviewTransactions &window)
{
    TMemTable *lines = window.Tables().Lines;
    TMemTable *task = window.Tables().Completed;
    if (!lines || !lines->Active() || lines->IsEmpty() || !task || !task->Active() || task->IsEmpty())
        return;
    if (window.Host())
        window.Host()->SetDataControls(true);
    const TCardPayRemoval removal = CardPayRemoveLine(*lines, *task, window.FCardPaymentAdj, [&window] {
        // The service's figures as read, for the next load of a statement kept pending.
        TStatementContext context = ReviewStatementContext(window);
        TWorkState(context).RecordDebitsAsRead();
    });
    // Must follow the removal, since it copies the debits and credits the removal has just left in
    // the task row.
    DebitsIntoQueueRow(window);
    RemovedFromList(window, removal.Amount, 1);
    static int serials = 0;
    const int serial = ++serials;
    // The number of account sets at this moment is stored with the removal, so that Ctrl+Z can
    // later tell which of the two steps is newer.
    PendingRemovals().push_back({serial, &window, removal, SetAccountUndoStack().size()});
    CardPayTotalsNow(window);
    const bool card = window.HostMarksCard();
    // The Undo button holds only the serial. If the removal has been undone by Ctrl+Z or forgotten
    // for a new showing, a late click finds no entry and does nothing.
    ShowRuleNoteAction(window.Grid_Quickbooks, QStringLiteral("Card payment removed"),
                       card ? QStringLiteral("The statement's totals are updated.")
                            : QStringLiteral("The debits total is ") + FormatDollars(removal.Amount.Abs()) +
                                  QStringLiteral(" lower."),
                       TRuleNoteKind::nkRemoved, QStringLiteral("Undo"), [serial] { UndoRemoval(serial); });
}

bool CardPayUndoNewest(TfReviewTransactions &window)
{
    const std::vector<TCardPayPending> &pending = PendingRemovals();
    // Walks from the newest removal back and passes over those of other windows, since the list is
    // shared.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        if (it->Window != &window)
            continue;
        // An account set made after the removal is the newer step: Ctrl+Z undoes that first.
        if (SetAccountUndoStack().size() > it->AccountSteps)
            return false;
        // This erases the entry from the list being walked, which makes the iterator invalid, so
        // the function has to return at once. True means the key press was used, even if the undo
        // itself failed and was logged.
        UndoRemoval(it->Serial);
        return true;
    }
    return false;
}

void ForgetCardPayUndos(TfReviewTransactions &window)
{
    std::vector<TCardPayPending> &pending = PendingRemovals();
    // Entries whose window no longer exists are dropped on the same occasion; those of other open
    // windows stay undoable.
    std::erase_if(pending, [&window](const TCardPayPending &p) { return !p.Window || p.Window == &window; });
}
