/*
 * Recomputes the two account lines of a journal entry so that debits equal credits.
 * BalanceJournalLines first adds up both sides and leaves the buffer alone when they agree, when
 * there are too few lines or when an amount does not read. Otherwise it turns flagged debits of
 * the second group into credits, nets each group and writes the opposite of each net into that
 * group's account line. The flips must come before the nets, which count them.
 */
#include "quickbooks/uJEBalance.h"

#include "quickbooks/uJELines.h"

namespace {

// The debit and credit sums of every line whose amount reads; empty or unreadable amounts are left
// out. unreadable is set when a non-empty amount does not read.
void Sums(const TJELineBuffer &buffer, Currency &debits, Currency &credits, bool &unreadable)
{
    debits = credits = Currency();
    unreadable = false;
    for (int i = 0; i < buffer.JournalLineCount(); ++i) {
        const QString text = buffer.JournalLineAmount(i);
        if (text.trimmed().isEmpty())
            continue;
        Currency amount;
        if (!TryReadJEAmount(text, amount)) {
            unreadable = true;
            continue;
        }
        (buffer.JournalLineType(i) == jltCredit ? credits : debits) += amount;
    }
}

Currency AmountOr0(const TJELineBuffer &buffer, int i)
{
    // A failed read leaves zero in amount, so the answer can be ignored.
    Currency amount;
    TryReadJEAmount(buffer.JournalLineAmount(i), amount);
    return amount;
}

// Credits plus, debits minus, over lines from..to.
Currency Net(const TJELineBuffer &buffer, int from, int to)
{
    Currency net;
    for (int i = from; i <= to; ++i) {
        Currency s;
        if (JESignedAmount(buffer.Line(i), s))
            net += s;
    }
    return net;
}

void SetAccountLine(TJELineBuffer &buffer, int i, Currency net)
{
    // The account line takes the side opposite its group: credits of 150.00 give a net of 150 and
    // a debit of 150.00.
    buffer.SetJournalLineType(i, net >= Currency() ? jltDebit : jltCredit);
    buffer.SetJournalLineAmount(i, FormatJEAmount(net.Abs()));
}

} // namespace

bool BalanceJournalLines(TJELineBuffer &buffer, int txLines, const QList<bool> &flags,
                         TJEBalanceResult &result)
{
    result = TJEBalanceResult{};
    const int n = buffer.JournalLineCount();
    const int t = txLines;
    // Both account lines, 0 and t + 1, must exist; an empty second group is allowed and nets to
    // zero.
    if (t < 0 || n < t + 2) {
        result.Skipped = QStringLiteral("fewer lines than expected");
        return false;
    }
    bool unreadable = false;
    Sums(buffer, result.WasDr, result.WasCr, unreadable);
    result.NowDr = result.WasDr;
    result.NowCr = result.WasCr;
    if (SameMoney(result.WasDr, result.WasCr))
        return false;
    if (unreadable) {
        result.Skipped = QStringLiteral("an amount could not be read");
        return false;
    }
    result.OldA = AmountOr0(buffer, 0);
    result.OldB = AmountOr0(buffer, t + 1);

    for (int i = 0; i < flags.size() && t + 2 + i < n; ++i) {
        const int line = t + 2 + i;
        // Only debits with an amount are flipped, so Flipped counts real changes.
        if (!flags.at(i) || buffer.JournalLineAmount(line).trimmed().isEmpty()
            || buffer.JournalLineType(line) != jltDebit)
            continue;
        buffer.SetJournalLineType(line, jltCredit);
        if (result.FirstFlipped < 0)
            result.FirstFlipped = i;
        ++result.Flipped;
    }

    result.NetA = Net(buffer, 1, t);
    result.NetB = Net(buffer, t + 2, n - 1);
    SetAccountLine(buffer, 0, result.NetA);
    SetAccountLine(buffer, t + 1, result.NetB);

    Sums(buffer, result.NowDr, result.NowCr, unreadable);
    result.Changed = true;
    return true;
}
