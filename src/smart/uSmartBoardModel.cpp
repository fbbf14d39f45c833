/*
 * Decides which suggestions are shown, under which tab, and what the counts, header tick box,
 * footer and apply button say about them. A search or a tick leads to CountFilterTabs, which
 * refreshes the per-item search results in FMatch and the tab counts; RebuildView then turns these
 * into FView and picks the current item. FView holds indices into Items.Items, so after the items
 * are replaced it must be rebuilt before the shown rows are ticked or HeaderTick is read. Ticking
 * recounts but leaves FView alone, so a row that no longer fits its tab stays in place until the
 * next RebuildView. The texts are worked out from the items at each call.
 */
#include "uSmartBoardModel.h"

#include "uSmartChecks.h"

#include "quickbooks/uAccountTypes.h"

QString TSmartBoardModel::FilterCaption(int tab) const
{
    const bool second = Items.Kind == skSecond;
    switch (tab) {
    case 0:
        return QStringLiteral("All");
    case 1:
        return second ? QStringLiteral("Will change the rule") : QStringLiteral("Will create a rule");
    case 2:
        return second ? QStringLiteral("Won't change the rule") : QStringLiteral("Won't create a rule");
    case 3:
        return QStringLiteral("New accounts");
    default:
        return QStringLiteral("Your existing rules");
    }
}

// Looks at the tab only; ItemShown adds the search result. Out-of-range indices belong to no tab.
bool TSmartBoardModel::ItemInFilter(int index, int tab) const
{
    if (index < 0 || index >= Items.Items.size())
        return false;
    const TSmartItem &it = Items.Items[index];
    // In a skSmart list an item with a keyword rule belongs to the existing-rules tab alone, even
    // when it is ticked or has a new account. CountFilterTabs repeats this split, and the two must
    // agree or a tab's count will differ from its rows.
    if (Items.Kind == skSmart && Items.HasKeywordRule(it))
        return tab == kTabExisting;
    switch (tab) {
    case 0:
        return true;
    case 1:
        return it.Ticked();
    case 2:
        return !it.Ticked();
    case 3:
        return it.FinIsNew;
    default:
        return false;
    }
}

// Counts only items that match the search, so the numbers on the tabs follow the search text.
// Example for skSmart: 10 matching items, 3 with a keyword rule and 4 of the other 7 ticked, give
// All 7, ticked 4, unticked 3 and existing 3. The new-accounts count overlaps the ticked and
// unticked ones.
void TSmartBoardModel::CountFilterTabs(bool retest)
{
    FTabCount.fill(0);
    const int n = int(Items.Items.size());
    // Kept results are reused only while the item count, the terms and the generation are all
    // unchanged. A change to an item that leaves these three alike is noticed only when the caller
    // passes retest true.
    if (FMatch.size() != n || FMatchTerms != Search.Terms || FMatchGen != Items.Generation())
        retest = true;
    FMatch.resize(n);
    FMatchTerms = Search.Terms;
    FMatchGen = Items.Generation();
    for (int i = 0; i < n; ++i) {
        if (retest)
            FMatch[i] = Search.ItemMatchesSearch(Items, i) ? 1 : 0;
        if (!FMatch[i])
            continue;
        const TSmartItem &it = Items.Items[i];
        if (Items.Kind == skSmart && Items.HasKeywordRule(it)) {
            ++FTabCount[kTabExisting];
            continue;
        }
        ++FTabCount[0];
        ++FTabCount[it.Ticked() ? 1 : 2];
        if (it.FinIsNew)
            ++FTabCount[3];
    }
}

void TSmartBoardModel::RebuildView()
{
    // Comes before the count, which may run ItemMatchesSearch on each item.
    if (!Search.Terms.isEmpty())
        Search.EnsureHay(Items);
    CountFilterTabs(false);
    // Only the existing-rules tab is left when its count is zero; the other tabs stay selected and
    // show their EmptyText.
    if (FFilter == kTabExisting && FTabCount[kTabExisting] == 0)
        FFilter = 0;
    // On the first show, a list whose matches all have rules opens on the existing-rules tab
    // instead of an empty All. FFirstShow is then dropped, so later rebuilds don't pull the user
    // away from an All tab they chose.
    if (FFirstShow && FFilter == 0 && FTabCount[0] == 0 && FTabCount[kTabExisting] > 0)
        FFilter = kTabExisting;
    FFirstShow = false;
    FView.clear();
    const int n = Items.Items.size();
    if (FFilter == kTabExisting || Items.Kind == skSecond) {
        // One pass per compare state groups the rows as D, then S, then N, with item order kept
        // inside each group. This is the order SortView receives.
        for (QChar state : {QLatin1Char('D'), QLatin1Char('S'), QLatin1Char('N')})
            for (int i = 0; i < n; ++i)
                if (ItemShown(i) && Items.CompareState(Items.Items[i]) == state)
                    FView.append(i);
    } else {
        for (int i = 0; i < n; ++i)
            if (ItemShown(i))
                FView.append(i);
    }
    // Sorting comes before the choice of FCur, so a replacement current item is the top row as
    // displayed.
    Search.SortView(Items, FView, Compare());
    if (!FView.contains(FCur))
        FCur = FView.isEmpty() ? -1 : FView.first();
}

void TSmartBoardModel::ApplySearchText(const QString &text)
{
    // The terms are stored even when there are no items yet, so a later RebuildView applies them.
    Search.Terms = SearchTerms(text);
    if (Items.Items.isEmpty())
        return;
    if (!Search.Terms.isEmpty())
        Search.EnsureHay(Items);
    CountFilterTabs();
    // If no tab has a match, FFilter stays as it is and the list is simply empty. Otherwise All is
    // tried first: with New accounts at 0 and All at 3, the board moves to All.
    if (!Search.Terms.isEmpty() && FTabCount[FFilter] == 0) {
        for (int t : {0, 4, 1, 2, 3}) {
            if (FTabCount[t] > 0) {
                FFilter = t;
                break;
            }
        }
    }
    FTickNote.clear();
}

TTickResult TSmartBoardModel::SetItemTick(int index, bool tick)
{
    if (index < 0 || index >= Items.Items.size())
        return TTickResult::Nothing;
    FTickNote.clear();
    TSmartItem &it = Items.Items[index];
    // Unticking skips this check and the next, so a ticked item can be unticked whatever its
    // state.
    if (tick && Items.SameAsRule(it))
        return TTickResult::Nothing;
    if (tick && !ItemProblem(Items, it).isEmpty()) {
        FCur = index;
        return TTickResult::Problem;
    }
    if (it.Ticked() == tick)
        return TTickResult::Nothing;
    if (tick) {
        // A new account needs a type that can be created, so an unsuitable one is replaced by the
        // default for the item's side before the item is accepted.
        if (it.FinIsNew && !IsCreatableAccountType(it.FinType))
            it.FinType = DefaultNewAccountType(it.Side);
        Items.SetItemDecision(index, QLatin1Char('A'));
    } else {
        Items.SetItemDecision(index, QLatin1Char('S'));
    }
    CountFilterTabs();
    return TTickResult::Changed;
}

// Applies the same conditions as SetItemTick, but passes over items with a problem instead of
// making them current, and counts the tabs once at the end.
void TSmartBoardModel::TickAllShown(bool tick)
{
    int left = 0;
    for (int index : FView) {
        TSmartItem &it = Items.Items[index];
        if (it.Ticked() == tick)
            continue;
        if (!tick) {
            Items.SetItemDecision(index, QLatin1Char('S'));
            continue;
        }
        if (Items.SameAsRule(it))
            continue;
        if (!ItemProblem(Items, it).isEmpty()) {
            // Only rows with a problem are reported in the note. Rows that equal their rule are
            // skipped silently, since they have nothing to fix.
            ++left;
            continue;
        }
        if (it.FinIsNew && !IsCreatableAccountType(it.FinType))
            it.FinType = DefaultNewAccountType(it.Side);
        Items.SetItemDecision(index, QLatin1Char('A'));
    }
    if (left > 0)
        FTickNote = QStringLiteral("%1 %2 still %3 an account or a keyword: %4 unticked.")
                        .arg(left)
                        .arg(SmartPlural(left, "row", "rows"), SmartPlural(left, "needs", "need"),
                             SmartPlural(left, "it stays", "they stay"));
    else
        FTickNote.clear();
    CountFilterTabs();
}

// Judges only rows that a tick could change. With 5 shown rows, one the same as its rule, one
// unticked with a problem and 3 ticked, tickable and ticked are both 3 and the result is Ticked.
// An already ticked row still counts when it has a problem.
THeaderTick TSmartBoardModel::HeaderTick() const
{
    int tickable = 0;
    int ticked = 0;
    for (int index : FView) {
        const TSmartItem &it = Items.Items[index];
        if (Items.SameAsRule(it))
            continue;
        if (!it.Ticked() && !ItemProblem(Items, it).isEmpty())
            continue;
        ++tickable;
        if (it.Ticked())
            ++ticked;
    }
    if (tickable == 0)
        return THeaderTick::None;
    if (ticked == 0)
        return THeaderTick::Clear;
    return ticked == tickable ? THeaderTick::Ticked : THeaderTick::Grey;
}

QString TSmartBoardModel::EmptyText(const QString &searchText) const
{
    if (!Search.Terms.isEmpty()) {
        // These two counts together cover each matching item once, so a sum of zero means that no
        // tab has a match.
        const bool none = FTabCount[0] + FTabCount[kTabExisting] == 0;
        return QStringLiteral("Nothing in this list matches \"") + searchText.trimmed() + QStringLiteral("\".\r\n") +
               (none ? QStringLiteral("The search looks in payees, keywords, vendors, accounts and the transactions.")
                     : QStringLiteral("Other lists have matches: their counts show them."));
    }
    switch (FFilter) {
    case 0:
        return QStringLiteral("Every payee of this statement already has a rule.\r\nYour existing rules shows each one "
                              "beside its suggestion.");
    case 1:
        return QStringLiteral("No rule will be created yet.\r\nTick a payee to create its rule. The rest stay as they are.");
    case 2:
        return QStringLiteral("Every payee is ticked.\r\nEach one will create its rule.");
    default:
        return QStringLiteral("No new account suggested.\r\nEvery suggestion posts to an account the chart already has.");
    }
}

QString TSmartBoardModel::CompareSummary(bool longForm) const
{
    int differ = 0, check = 0, same = 0, unsure = 0;
    for (const TSmartItem &it : Items.Items) {
        if (Items.Kind == skSmart && !Items.HasKeywordRule(it))
            continue;
        // Tested before the compare state, so an item to check is counted once and not also as
        // differing, same or unsure.
        if (Items.IsCheckRuleItem(it)) {
            ++check;
            continue;
        }
        const QChar s = Items.CompareState(it);
        if (s == QLatin1Char('D'))
            ++differ;
        else if (s == QLatin1Char('S'))
            ++same;
        else
            ++unsure;
    }
    QStringList parts;
    if (differ)
        parts << QStringLiteral("%1 %2").arg(differ).arg(longForm ? QStringLiteral("differ from your rules")
                                                                  : QStringLiteral("differ"));
    if (check)
        parts << QStringLiteral("%1 to check").arg(check);
    if (same)
        parts << QStringLiteral("%1 the same").arg(same);
    if (unsure)
        parts << QStringLiteral("%1 not sure").arg(unsure);
    return parts.join(QStringLiteral("  ·  "));
}

QString TSmartBoardModel::BoardHeaderSub(const QString &title) const
{
    if (Items.Kind == skSecond)
        return QStringLiteral("%1 of your rules checked  ·  %2").arg(Items.Items.size()).arg(title);
    int without = 0, lines = 0, with = 0;
    for (const TSmartItem &it : Items.Items) {
        if (Items.HasKeywordRule(it)) {
            ++with;
        } else {
            ++without;
            // Transactions are summed only for payees without a rule, the same group the payee
            // count describes.
            lines += it.NRows;
        }
    }
    QString s = QStringLiteral("%1 %2 without a rule (%3 %4)")
                    .arg(without)
                    .arg(SmartPlural(without, "payee", "payees"))
                    .arg(lines)
                    .arg(SmartPlural(lines, "transaction", "transactions"));
    if (with > 0)
        s += QStringLiteral("  ·  %1 of your rules checked").arg(with);
    return s + QStringLiteral("  ·  ") + title;
}

int TSmartBoardModel::AcceptedCount() const
{
    int n = 0;
    for (const TSmartItem &it : Items.Items)
        n += it.Ticked() ? 1 : 0;
    return n;
}

// Counts all items, whatever the tab or search. Example for skSmart: of 10 items 3 have a rule,
// and 5 are ticked, one of them with a rule. Then created is 4 and notChanging 7, so 4 rules will
// be created, 3 payees stay without one and 1 rule will change.
QString TSmartBoardModel::FootText(bool hasSession) const
{
    int accepted = 0, changing = 0, newAccounts = 0, notChanging = 0;
    for (const TSmartItem &it : Items.Items) {
        const bool changes = ChangesRule(it);
        if (it.Ticked()) {
            ++accepted;
            changing += changes ? 1 : 0;
            newAccounts += it.FinIsNew ? 1 : 0;
        }
        notChanging += changes ? 0 : 1;
    }
    QString s;
    if (Items.Kind == skSecond) {
        s = QStringLiteral("%1 %2 will change").arg(accepted).arg(SmartPlural(accepted, "rule", "rules"));
        if (accepted < Items.Items.size())
            s += QStringLiteral("  ·  %1 won't").arg(Items.Items.size() - accepted);
    } else {
        const int created = accepted - changing;
        s = QStringLiteral("%1 %2 will be created").arg(created).arg(SmartPlural(created, "rule", "rules"));
        if (created < notChanging)
            s += QStringLiteral("  ·  %1 %2 without one")
                     .arg(notChanging - created)
                     .arg(SmartPlural(notChanging - created, "payee stays", "payees stay"));
        else if (created > 0)
            s += QStringLiteral("  ·  every payee gets one");
        if (changing > 0)
            s += QStringLiteral("  ·  %1 of your rules will change").arg(changing);
    }
    if (newAccounts > 0)
        s += QStringLiteral("  ·  %1 new %2").arg(newAccounts).arg(SmartPlural(newAccounts, "account", "accounts"));
    // The line break is added even when nothing follows it. A tick note takes the place of the
    // saving status.
    s += QStringLiteral("\r\n");
    if (!FTickNote.isEmpty())
        return s + FTickNote;
    if (!hasSession)
        return s;
    return s + (Items.AnyDirty() ? QStringLiteral("Saving...")
                                 : QStringLiteral("Saved as you go: Finish later keeps every tick."));
}

QString TSmartBoardModel::ApplyCaption() const
{
    int accepted = 0, changing = 0;
    for (const TSmartItem &it : Items.Items) {
        if (!it.Ticked())
            continue;
        ++accepted;
        changing += ChangesRule(it) ? 1 : 0;
    }
    const int created = accepted - changing;
    // The test for changing above zero keeps an empty selection out of this branch, so a skSmart
    // list with no ticks reads "Create 0 rules". With 5 accepted and 2 changing, the caption is
    // "Create 3, change 2".
    if ((changing > 0 && changing == accepted) || Items.Kind == skSecond)
        return accepted == 1 ? QStringLiteral("Change 1 rule") : QStringLiteral("Change %1 rules").arg(accepted);
    if (changing == 0)
        return accepted == 1 ? QStringLiteral("Create 1 rule") : QStringLiteral("Create %1 rules").arg(accepted);
    return QStringLiteral("Create %1, change %2").arg(created).arg(changing);
}

int TSmartBoardModel::FirstProblem(QString &problem) const
{
    for (int i = 0; i < Items.Items.size(); ++i) {
        const TSmartItem &it = Items.Items[i];
        if (!it.Ticked())
            continue;
        problem = ItemProblem(Items, it);
        if (!problem.isEmpty())
            return i;
    }
    // With no ticked item the loop never writes to problem, so text left by the caller is removed
    // here.
    problem.clear();
    return -1;
}

// The index must be valid, as it is used to read the item directly. FView is not touched: the
// caller rebuilds the list, and a true result says that the search terms were dropped.
bool TSmartBoardModel::BringIntoView(int index)
{
    bool cleared = false;
    if (!Search.ItemMatchesSearch(Items, index)) {
        Search.Terms.clear();
        CountFilterTabs();
        cleared = true;
    }
    // The current tab is kept if it already holds the item; otherwise the fallback is the one tab
    // sure to contain it.
    if (!ItemInFilter(index, FFilter))
        FFilter = Items.Kind == skSmart && Items.HasKeywordRule(Items.Items[index]) ? kTabExisting : 0;
    FCur = index;
    return cleared;
}
