/*
 * Works out the balance shown beside a review row and looks it up again by record. Compute empties
 * the old results, sizes the row arrays and first tries one running balance per account; if that
 * declines, it follows a single account or the whole statement. Both ways walk DateOrder and pass
 * their balances to Store, which fills the row arrays and the key map together. BalanceFor reads
 * those results, so it needs the same rows that Compute last saw.
 */
#include "uRunningBalance.h"

#include "uReviewInputs.h"
#include "uReviewRows.h"


namespace {

bool Counts(const TBalanceInputs &in, int row)
{
    const TReviewRows &rows = *in.Rows;
    return rows.Ticks[size_t(row)] || (in.InQB && in.InQB->contains(rows.Keys[size_t(row)]));
}

} // namespace

void TRunningBalance::Clear()
{
    ByKey.clear();
    RowBal.clear();
    RowHasBal.clear();
}

// RowBal and RowHasBal must already be sized to the row count. When two rows share a key, the map
// keeps the balance stored last, the one later in date order.
void TRunningBalance::Store(const TReviewRows &rows, int row, Currency balance)
{
    RowBal[size_t(row)] = balance;
    RowHasBal[size_t(row)] = 1;
    ByKey.insert(rows.Keys[size_t(row)], balance);
}

bool TRunningBalance::ComputePerAccount(const TBalanceInputs &in)
{
    const TReviewRows &rows = *in.Rows;
    const TMultiAccountState &multi = *in.Multi;
    const int labels = int(multi.Labels.size());
    // Declining happens before anything is stored, so Compute can go on with its arrays still
    // blank.
    if (multi.AcctOf.isEmpty() || labels < 2 || multi.HasOpen.size() != labels || !multi.HasOpen.contains(true))
        return false;
    std::vector<int> acctOf(size_t(rows.Count()));
    std::vector<Currency> sum(static_cast<size_t>(labels));
    std::vector<char> anyTicked(size_t(labels), 0);
    for (int i = 0; i < rows.Count(); ++i) {
        const int a = multi.AcctIndexOf(rows.Keys[size_t(i)]);
        acctOf[size_t(i)] = a;
        if (!multi.ValidAcct(a))
            continue;
        // Unticked lines go into the sum too, since it is measured against the printed closing
        // balance.
        sum[size_t(a)] += rows.Amts[size_t(i)];
        anyTicked[size_t(a)] = anyTicked[size_t(a)] || rows.Ticks[size_t(i)];
    }
    std::vector<int> dir(size_t(labels), 1);
    std::vector<Currency> bal(static_cast<size_t>(labels));
    for (int a = 0; a < labels; ++a) {
        if (a < multi.Open.size())
            bal[size_t(a)] = multi.Open.at(a);
        const bool bothKnown = multi.HasOpen.value(a) && multi.HasClose.value(a) && a < multi.Close.size();
        if (bothKnown) {
            const Currency open = multi.Open.at(a), close = multi.Close.at(a), s = sum[size_t(a)];
            // With open 100, lines of 30 and close 70, subtracting misses by 0 and adding by 60,
            // so the lines are subtracted. A tie keeps adding.
            if ((open - s - close).Abs() < (open + s - close).Abs())
                dir[size_t(a)] = -1;
        }
    }
    for (int row : rows.DateOrder) {
        const int a = acctOf[size_t(row)];
        if (!multi.ValidAcct(a) || !multi.HasOpen.value(a))
            continue;
        // An account with no ticked line runs through all its lines instead of standing still at
        // its opening balance.
        if (Counts(in, row) || !anyTicked[size_t(a)])
            bal[size_t(a)] += rows.Amts[size_t(row)] * dir[size_t(a)];
        Store(rows, row, bal[size_t(a)]);
    }
    return true;
}

void TRunningBalance::Compute(const TBalanceInputs &in)
{
    Clear();
    if (!in.Rows || !in.Multi || !in.Printed)
        return;
    const TReviewRows &rows = *in.Rows;
    const int n = rows.Count();
    if (n <= 0 || !rows.Consistent())
        return;
    RowBal.assign(size_t(n), Currency());
    RowHasBal.assign(size_t(n), 0);
    ByKey.reserve(n);
    if (ComputePerAccount(in))
        return;

    const TMultiAccountState &multi = *in.Multi;
    const TPrintedFigures &printed = *in.Printed;
    const bool several = multi.Several();
    const bool someSelected = multi.SelectedAcctCount() > 0 && multi.SelectedAcctCount() < multi.Labels.size();
    int follow = someSelected ? multi.SoleSelectedAcct() : printed.InfoAcct;
    if (several) {
        Currency all;
        for (const Currency &a : rows.Amts)
            all += a;
        const bool cardReconciles = follow == -1 && multi.SelectedAcctCount() == 0 && in.IsCard && printed.HasOpen
            && printed.HasClose
            && ((printed.Open + all - printed.Close).Abs() < kHalfCent
                || (printed.Open - all - printed.Close).Abs() < kHalfCent);
        // Among several accounts, only the one in InfoAcct can be followed from the printed
        // opening balance. The exception is a card statement with no account selected, whose lines
        // together lead from open to close within kHalfCent.
        if (!cardReconciles && (follow == -1 || follow != printed.InfoAcct)) {
            RowBal.clear();
            RowHasBal.clear();
            return;
        }
        if (cardReconciles)
            follow = -1;
    }
    const auto followed = [&](int row) {
        return follow < 0 || !several || multi.AcctIndexOf(rows.Keys[size_t(row)]) == follow;
    };

    int dir = 1;
    if (in.CardMarked && printed.HasOpen && printed.HasClose) {
        // The way the balance runs is judged on the lines as the bank printed them: a payment taken
        // off the list still moved the printed balances.
        Currency sum = follow < 0 || !several ? in.Removed : Currency();
        for (int i = 0; i < n; ++i)
            if (followed(i))
                sum += rows.Amts[size_t(i)];
        // With open 500, lines of -200 and close 700, adding misses by 400 and subtracting by 0,
        // so dir becomes -1.
        if ((sum + printed.Open - printed.Close).Abs() > (printed.Open - sum - printed.Close).Abs())
            dir = -1;
    }
    Currency balance = printed.HasOpen ? printed.Open : Currency();
    for (int row : rows.DateOrder) {
        if (!followed(row))
            continue;
        if (Counts(in, row))
            balance += rows.Amts[size_t(row)] * dir;
        Store(rows, row, balance);
    }
}

bool TRunningBalance::BalanceFor(const TReviewRows &rows, int recNo, const QString &key, Currency &balance) const
{
    const int row = rows.RowOfRec(recNo, key);
    if (row >= 0 && row < int(RowHasBal.size())) {
        // A row without a balance ends the search here; going on to the map could return the
        // balance of another row with the same key.
        if (!RowHasBal[size_t(row)])
            return false;
        balance = RowBal[size_t(row)];
        return true;
    }
    const auto it = ByKey.constFind(key);
    if (it == ByKey.constEnd())
        return false;
    balance = it.value();
    return true;
}
