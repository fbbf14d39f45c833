/*
 * Turns the accounts picked in state.Sel into values of the Send column, and rebuilds that pick
 * from the ticks when a statement is shown again. The pick functions change state.Sel and then
 * hand over to ApplyAcctSelection, which walks the lines, flips the ticks and calls the hooks. An
 * empty pick stands for all accounts. The sorted list state.Unticked links one pick to the next:
 * it holds the keys of lines that may come back, and a line missing from it is not ticked again.
 * The text functions at the end put the pick and its ticked lines into words.
 */
#include "uAcctPicks.h"

#include "uAcctState.h"
#include "uReviewRows.h"

#include "data/uStatementTable.h"
#include "platform/uMemTable.h"

#include <algorithm>

namespace {

const QLatin1String kSend("Send");

// Current line, before-post handler and controls put back on every path.
struct TPickWalk
{
    TMemTable &T;
    TBookmark Place;
    TDataSetNotifyEvent BeforePost;

    explicit TPickWalk(TMemTable &t) : T(t)
    {
        // A pending edit is posted while the BeforePost handler is still attached, so the user's
        // own change passes through it. If that post throws, nothing has been altered yet and
        // there is nothing to put back.
        if (T.State() == dsEdit || T.State() == dsInsert)
            T.Post();
        Place = T.GetBookmark();
        BeforePost = T.BeforePost;
        // The walk's own posts, one per flipped tick, must not run the handler meant for edits.
        T.BeforePost = nullptr;
        T.DisableControls();
    }
    ~TPickWalk()
    {
        // A destructor must not let an exception out, least of all while another error unwinds the
        // stack. Handler and controls are restored after the try block, so a failed cursor move
        // does not skip them.
        try {
            if (T.State() != dsBrowse)
                T.Cancel();
            if (T.BookmarkValid(Place))
                T.GotoBookmark(Place);
        } catch (const std::exception &) {
            // The cursor stays where the walk left it; the error that ended the walk goes on.
        }
        T.BeforePost = BeforePost;
        T.EnableControls();
    }
};

void InsertSorted(QStringList &list, const QString &key)
{
    // Duplicates are kept on purpose: two identical lines that are unticked leave two equal keys,
    // one for each line that may come back.
    list.insert(std::upper_bound(list.begin(), list.end(), key), key);
}

bool TakeSorted(QStringList &list, const QString &key)
{
    // The binary search relies on the order InsertSorted keeps. One call removes one entry, so
    // with a key stored twice the second identical line still finds its own.
    const auto it = std::lower_bound(list.begin(), list.end(), key);
    if (it == list.end() || *it != key)
        return false;
    list.erase(it);
    return true;
}

void SetTick(TMemTable &lines, bool ticked)
{
    lines.Edit();
    lines.FieldByName(kSend).SetAsBoolean(ticked);
    lines.Post();
}

bool Ticked(const TMemTable &lines)
{
    const TField *send = lines.FindField(kSend);
    return send && send->AsBoolean();
}

bool Usable(const TMemTable &lines)
{
    // Callers give up while a line is being edited or inserted, rather than moving the cursor away
    // from it.
    return lines.Active() && lines.State() == dsBrowse && lines.FindField(kSend);
}

int RowAccount(const TAcctState &state, const TReviewRows &rows, int row)
{
    // The row's own index wins because a key cannot tell identical lines of two accounts apart.
    // The key lookup serves rows whose index is absent or outside the accounts.
    if (row < int(rows.AcctIx.size()) && state.Valid(rows.AcctIx[size_t(row)]))
        return rows.AcctIx[size_t(row)];
    return state.AcctIndexOf(rows.Keys[size_t(row)]);
}

} // namespace

QString JoinWithAnd(const QStringList &items)
{
    // value(0) gives an empty string for an empty list, so no caller has to test for it. Three
    // items read "1234, 5678 and 9012".
    if (items.size() <= 1)
        return items.value(0);
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

TAcctTickChange ApplyAcctSelection(TAcctState &state, TMemTable &lines, const QSet<QString> &inQB, const TAcctPickHooks &hooks)
{
    TAcctTickChange result;
    if (state.AcctOf.isEmpty() || !lines.Active() || !lines.FindField(kSend))
        return result;
    const int sel = state.SelectedAcctCount();
    QStringList untickedNow, tickedAgain;
    {
        // The block ends the walk before the later hooks run, so Refresh finds the cursor, handler
        // and controls restored.
        TPickWalk walk(lines);
        for (lines.First(); !lines.Eof(); lines.Next()) {
            const int a = LineAccount(state, lines);
            // A line that belongs to no account keeps its tick, whatever is picked.
            if (a < 0)
                continue;
            const QString key = CurrentLineKey(lines);
            const bool picked = sel == 0 || state.AcctSelected(a);
            const bool ticked = Ticked(lines);
            if (!picked && ticked) {
                SetTick(lines, false);
                if (hooks.AddTicks)
                    hooks.AddTicks(-1);
                InsertSorted(state.Unticked, key);
                untickedNow << key;
                if (hooks.SyncRowTick)
                    hooks.SyncRowTick(key, false, lines.RecNo());
            } else if (picked && !ticked && !inQB.contains(key) && TakeSorted(state.Unticked, key)) {
                // TakeSorted stands last in the condition because it consumes the entry: a line
                // refused for being in inQB or outside the pick keeps its key for later.
                SetTick(lines, true);
                if (hooks.AddTicks)
                    hooks.AddTicks(1);
                tickedAgain << key;
                if (hooks.SyncRowTick)
                    hooks.SyncRowTick(key, true, lines.RecNo());
            }
        }
    }
    result.Unticked = int(untickedNow.size());
    result.TickedAgain = int(tickedAgain.size());
    // The hook keeps the state file and says itself when the file cannot take the ticks.
    if (hooks.UpdateTransactionStates && (!untickedNow.isEmpty() || !tickedAgain.isEmpty()))
        hooks.UpdateTransactionStates(untickedNow, tickedAgain);
    if (hooks.Trace) {
        QStringList labels;
        for (int i = 0; i < state.N(); ++i)
            if (state.AcctSelected(i))
                labels << AcctShortLabel(state, i);
        hooks.Trace(QStringLiteral("RT.Accounts picked %1 (%2): %3 lines unticked, %4 ticked again")
                        .arg(sel)
                        .arg(JoinWithAnd(labels))
                        .arg(result.Unticked)
                        .arg(result.TickedAgain));
    }
    if (hooks.RememberPicks)
        hooks.RememberPicks(state.MapUid);
    if (hooks.Refresh)
        hooks.Refresh();
    return result;
}

TAcctTickChange SelectOnlyAcct(TAcctState &state, int i, TMemTable &lines, const QSet<QString> &inQB, const TAcctPickHooks &hooks)
{
    // Earlier picks are dropped first. With an index outside the accounts the pick stays empty,
    // which applies as all accounts.
    state.Sel.assign(size_t(state.N()), false);
    if (state.Valid(i))
        state.Sel[size_t(i)] = true;
    return ApplyAcctSelection(state, lines, inQB, hooks);
}

TAcctTickChange ShowAllAccounts(TAcctState &state, TMemTable &lines, const QSet<QString> &inQB, const TAcctPickHooks &hooks)
{
    state.Sel.assign(size_t(state.N()), false);
    state.AutoKept = false;
    return ApplyAcctSelection(state, lines, inQB, hooks);
}

TAcctTickChange ToggleAcct(TAcctState &state, int i, TMemTable &lines, const QSet<QString> &inQB, const TAcctPickHooks &hooks)
{
    // The flags are sized to the accounts before one is flipped. Flipping off the last picked
    // account empties the pick, so the lines of all accounts may come back.
    if (int(state.Sel.size()) != state.N())
        state.Sel.assign(size_t(state.N()), false);
    if (state.Valid(i))
        state.Sel[size_t(i)] = !state.Sel[size_t(i)];
    state.AutoKept = false;
    return ApplyAcctSelection(state, lines, inQB, hooks);
}

bool KeepSentAccountOnly(TAcctState &state, TMemTable &lines, const QSet<QString> &inQB, const TAcctPickHooks &hooks)
{
    if (!state.HasMap() || state.MapUid.isEmpty() || state.MapUid.compare(state.AutoUid, Qt::CaseInsensitive) == 0
        || state.SelectedAcctCount() > 0)
        return false;
    // Noted before the remaining checks, so the automatic pick is tried once per map even when one
    // of them declines.
    state.AutoUid = state.MapUid;
    if (hooks.IsCardStatement || (hooks.PicksHas && hooks.PicksHas(state.MapUid)))
        return false;
    // A sent name ending in 12345678 is matched by 5678. Fewer than four digits are too weak to
    // identify an account.
    const QString run = LastDigitRun(state.MapAcct);
    if (run.size() < 4)
        return false;
    const QString last4 = run.right(4);
    int k = -1;
    for (int i = 0; i < state.N(); ++i) {
        if (!state.Labels.at(i).trimmed().endsWith(last4, Qt::CaseInsensitive))
            continue;
        // Two labels with the same ending leave the account ambiguous, so none is picked.
        if (k >= 0)
            return false;
        k = i;
    }
    if (k < 0 || !Usable(lines))
        return false;
    // One unticked line in the sent account shows that the ticks were already changed, and an
    // automatic pick would mix with that work.
    bool workedOn = false;
    WalkLines(lines, [&] {
        if (!workedOn && LineAccount(state, lines) == k && !Ticked(lines))
            workedOn = true;
    });
    const QString label = state.Labels.at(k);
    if (workedOn) {
        if (hooks.Trace)
            hooks.Trace(QStringLiteral("RT.Accounts: ") + label + QStringLiteral(" has unticked lines already, the list stays as it is"));
        if (hooks.RememberPicks)
            hooks.RememberPicks(state.MapUid);
        return false;
    }
    if (hooks.Trace)
        hooks.Trace(QStringLiteral("RT.Accounts: the statement was sent for ") + state.MapAcct + QStringLiteral(", only ") + label
                    + QStringLiteral(" stays ticked"));
    SelectOnlyAcct(state, k, lines, inQB, hooks);
    // Marks the pick as automatic; ShowAllAccounts and ToggleAcct clear the mark.
    state.AutoKept = true;
    return true;
}

int RestoreAccountPicks(TAcctState &state, TMemTable &lines, const QSet<QString> &inQB, const TAcctPickHooks &hooks)
{
    if (!state.HasMap() || state.SelectedAcctCount() > 0 || !hooks.PicksHas || !hooks.PicksHas(state.MapUid) || !Usable(lines))
        return 0;
    const int n = state.N();
    std::vector<int> ticked(size_t(n), 0), unticked(size_t(n), 0);
    WalkLines(lines, [&] {
        const int a = LineAccount(state, lines);
        if (a < 0 || a >= n)
            return;
        if (Ticked(lines)) {
            ++ticked[size_t(a)];
            return;
        }
        ++unticked[size_t(a)];
        // Saved ticks do not tell why a line is unticked, so each unticked line of a known account
        // may come back, unless it is already in QuickBooks.
        const QString key = CurrentLineKey(lines);
        if (!inQB.contains(key))
            InsertSorted(state.Unticked, key);
    });
    int picked = 0;
    int waiting = 0;
    bool mixed = false;
    for (int a = 0; a < n; ++a) {
        if (ticked[size_t(a)] > 0 && unticked[size_t(a)] == 0)
            ++picked;
        if (ticked[size_t(a)] > 0 && unticked[size_t(a)] > 0)
            mixed = true;
        if (ticked[size_t(a)] == 0 && unticked[size_t(a)] > 0)
            ++waiting;
    }
    // A pick leaves whole accounts ticked and others wholly unticked. Ticked counts 3 and 0 with
    // unticked 0 and 5 restore the first account. Counts 3 and 1 within one account are mixed and
    // restore none, and with no wholly unticked account there is nothing to narrow.
    if (mixed || waiting < 1)
        picked = 0;
    state.Sel.assign(size_t(n), false);
    // The flags are set without ApplyAcctSelection, since the ticks already match them.
    if (picked >= 1)
        for (int a = 0; a < n; ++a)
            state.Sel[size_t(a)] = ticked[size_t(a)] >= 1 && unticked[size_t(a)] == 0;
    if (hooks.Trace)
        hooks.Trace(QStringLiteral("RT.Accounts: chosen before, %1 lines can come back, %2 accounts picked").arg(state.Unticked.size()).arg(picked));
    return picked;
}

void SelectedAcctsText(const TAcctState &state, const TReviewRows &rows, bool cardWords, int &count, QString &text)
{
    count = 0;
    text.clear();
    for (int r = 0; r < rows.Count(); ++r)
        if (r < int(rows.Ticks.size()) && rows.Ticks[size_t(r)] && state.AcctSelected(RowAccount(state, rows, r)))
            ++count;
    QStringList items;
    for (int i = 0; i < state.N(); ++i)
        if (state.AcctSelected(i))
            items << AcctShortLabel(state, i);
    if (items.isEmpty())
        return;
    QString word = cardWords ? QStringLiteral("card") : QStringLiteral("account");
    if (items.size() > 1)
        word += u's';
    // The shared word is factored out only when all labels start with it: "ending 1234" and
    // "ending 5678" lose the second "ending " (7 characters) and become "the cards ending 1234 and
    // 5678". With a label of another form the names are joined as they are.
    const bool allEndings = std::all_of(items.begin(), items.end(), [](const QString &s) {
        return s.startsWith(QLatin1String("ending "), Qt::CaseInsensitive);
    });
    if (allEndings)
        for (int i = 1; i < items.size(); ++i)
            items[i] = items[i].mid(7);
    text = JoinWithAnd(items);
    if (allEndings)
        text = QStringLiteral("the ") + word + u' ' + text;
}

QString UntickedSelectedAccts(const TAcctState &state, const TReviewRows &rows, const std::function<bool(int)> &isCard)
{
    QStringList phrases;
    for (int i = 0; i < state.N(); ++i) {
        if (!state.AcctSelected(i))
            continue;
        // An account without any rows counts as unticked too and is named.
        bool any = false;
        for (int r = 0; r < rows.Count() && !any; ++r)
            any = r < int(rows.Ticks.size()) && rows.Ticks[size_t(r)] && RowAccount(state, rows, r) == i;
        if (!any)
            phrases << AcctPhraseOrThis(state, i, isCard && isCard(i));
    }
    return JoinWithAnd(phrases);
}

bool TickedPerAccountText(const TAcctState &state, TMemTable &lines, QString &text)
{
    text.clear();
    if (!state.HasMap() || state.SelectedAcctCount() > 1 || lines.FindField(QStringLiteral("AcctIx")) || !Usable(lines))
        return false;
    std::vector<int> counts(size_t(state.N()), 0);
    WalkLines(lines, [&] {
        // Without an AcctIx column the key alone decides the account.
        const int a = state.AcctIndexOf(CurrentLineKey(lines));
        if (state.Valid(a) && Ticked(lines))
            ++counts[size_t(a)];
    });
    QStringList rows;
    for (int i = 0; i < state.N(); ++i) {
        const int c = counts[size_t(i)];
        if (c > 0)
            rows << state.Labels.at(i) + QStringLiteral(":  ") + QString::number(c)
                        + (c == 1 ? QStringLiteral(" line ticked") : QStringLiteral(" lines ticked"));
    }
    text = rows.join(QStringLiteral("\r\n"));
    // The text is filled for a single account as well; the result tells whether ticked lines
    // spread over several.
    return rows.size() > 1;
}
