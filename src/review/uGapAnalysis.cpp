/*
 * Adds up a statement's rows, compares the sums with the bank's printed totals and closing
 * balance, and tags rows whose amount alone could explain a difference. Find resets Why, Off and
 * Over, decides which figures fail, then lets Mark fill Why, with duplicates added last so that
 * earlier reasons stand. The sums take in unticked rows too, while only ticked rows are tagged.
 * Describe reads Why against the current ticks and amounts, so Find has to run first on the same
 * rows.
 */
#include "uGapAnalysis.h"

#include "uReviewInputs.h"
#include "uReviewRows.h"

#include "platform/uLocale.h"
#include "platform/uCardHtml.h"

#include <QFont>
#include <QFontMetricsF>

#include <algorithm>

namespace {

constexpr int kMarkMost = 6;   // a difference more lines than this could explain points at none

bool Same(Currency a, Currency b)
{
    return SameMoney(a, b);
}

} // namespace

QString HtmlEscape(const QString &text)
{
    return CardHtmlEscape(text);
}

TTextWidth CardTextWidth()
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(14);
    const QFontMetricsF metrics(font);
    // The metrics are captured by value, so the returned function stays usable after this one
    // ends.
    return [metrics](const QString &text) { return metrics.horizontalAdvance(text); };
}

QString GapLineHtml(const TTextWidth &width, const QString &dateText, const QString &descText, int maxWidth,
                    Currency amount)
{
    QString date = dateText.trimmed();
    // A date that doesn't parse is shown as it came, only trimmed.
    if (const QDate parsed = TLocaleService::ParseDate(date); parsed.isValid())
        date = TLocaleService::FormatFullDate(parsed);
    const QString money = FormatMoney(amount);
    const QString sep = QStringLiteral("  \u00B7  ");
    const QString prefix = date + sep + money + sep;
    QString desc = descText.trimmed();
    const QString ellipsis = QStringLiteral("\u2026");
    // The plain text is measured, before escaping, because "&#38;" takes more characters than the
    // "&" the card shows. Without a width function nothing is cut. If date and amount alone
    // overrun maxWidth, the description shrinks to the bare ellipsis.
    if (width && width(prefix + desc) > maxWidth) {
        while (!desc.isEmpty() && width(prefix + desc + ellipsis) > maxWidth)
            desc.chop(1);
        while (desc.endsWith(QLatin1Char(' ')))
            desc.chop(1);
        desc += ellipsis;
    }
    // HTML folds runs of spaces into one, so the non-breaking spaces keep the gap that was
    // measured with two plain ones.
    const QString htmlSep = QStringLiteral("&nbsp; \u00B7 &nbsp;");
    return HtmlEscape(date) + htmlSep + HtmlEscape(money) + htmlSep + HtmlEscape(desc);
}

const QString &TGapAnalysis::ExtraReason()
{
    static const QString reason = QStringLiteral("may be extra or counted twice");
    return reason;
}

const QString &TGapAnalysis::WrongSignReason()
{
    static const QString reason = QStringLiteral("may have the wrong sign");
    return reason;
}

const QString &TGapAnalysis::DuplicateReason()
{
    static const QString reason = QStringLiteral("possible duplicate");
    return reason;
}

// Tags the ticked rows in scope whose amount times sign equals x. sign is -1 when the balance was
// worked out by subtracting the rows, so a row of +10 then answers to x = -10.
void TGapAnalysis::Mark(const TReviewRows &rows, const std::vector<char> &inScope, const QString &reason, Currency x,
                        int sign)
{
    // A difference under half a cent counts as none; otherwise rows of zero amount would match it.
    if (x.Abs() < kHalfCent)
        return;
    std::vector<int> hits;
    for (int i = 0; i < rows.Count(); ++i) {
        if (inScope[size_t(i)] && rows.Ticks[size_t(i)] && Same(x, rows.Amts[size_t(i)] * sign))
            hits.push_back(i);
        // The seventh match drops the whole set, and since Why is written only after the loop, no
        // partial marks remain.
        if (int(hits.size()) > kMarkMost)
            return;
    }
    for (int i : hits)
        if (!Why.contains(rows.Keys[size_t(i)]))
            Why.insert(rows.Keys[size_t(i)], reason);
}

void TGapAnalysis::Find(const TReviewRows &rows, const TGapContext &gap, const TMultiAccountState &multi,
                        const QString &currentUid, bool investOn, Currency removedIn, Currency removedOut)
{
    Why.clear();
    Off = false;
    Over = false;
    const int n = rows.Count();
    // The loops below index these arrays by row number, so a length that differs from Count ends
    // the pass with everything cleared.
    if (n <= 0 || int(rows.Ticks.size()) != n || int(rows.Amts.size()) != n || int(rows.AcctIx.size()) != n)
        return;
    if (!gap.Readable || investOn || gap.UID != currentUid)
        return;

    // Scope: every row, or the rows of the one account the context belongs to.
    std::vector<char> inScope(size_t(n), 1);
    if (gap.OneAcct) {
        if (!multi.ValidAcct(gap.Acct))
            return;
        int tickedInScope = 0;
        for (int i = 0; i < n; ++i) {
            inScope[size_t(i)] = rows.AcctIx[size_t(i)] == gap.Acct ? 1 : 0;
            tickedInScope += inScope[size_t(i)] && rows.Ticks[size_t(i)];
        }
        // While other accounts are selected, an unselected one is skipped only if none of its rows
        // is ticked.
        if (multi.SelectedAcctCount() > 0 && !multi.AcctSelected(gap.Acct) && tickedInScope == 0)
            return;
    }

    // Sums over every row in scope, ticked or not, and the card payments taken off the statement.
    Currency credits = gap.OneAcct ? Currency() : removedIn;
    // The removed payments belong to the whole statement, so a one-account pass starts from zero.
    Currency debits = gap.OneAcct ? Currency() : removedOut;
    for (int i = 0; i < n; ++i) {
        if (!inScope[size_t(i)])
            continue;
        const Currency a = rows.Amts[size_t(i)];
        (a >= Currency() ? credits : debits) += a;
    }
    // Signs are dropped and either side may match, since a bank can print a total from the
    // opposite viewpoint to the rows.
    const bool depOk = gap.DepStated
        && (Same(gap.BankDep.Abs(), credits.Abs()) || Same(gap.BankDep.Abs(), debits.Abs()));
    const bool debOk = gap.DebStated
        && (Same(gap.BankDeb.Abs(), credits.Abs()) || Same(gap.BankDeb.Abs(), debits.Abs()));

    int sign = 1;
    Currency est = gap.Open + credits + debits;
    bool balOk = false;
    if (gap.BalStated) {
        balOk = Same(est, gap.Close);
        // Card rows may run against the balance owed. With Open 100, one row of -50 and Close 150,
        // adding gives 50 and subtracting gives 150, which agrees. If neither agrees, the nearer
        // estimate and its sign are kept for the marks.
        if (!balOk && gap.IsCard) {
            const Currency est2 = gap.Open - credits - debits;
            balOk = Same(est2, gap.Close);
            if (!balOk && (est - gap.Close).Abs() > (est2 - gap.Close).Abs()) {
                est = est2;
                sign = -1;
            }
        }
    }
    if ((depOk && debOk) || balOk)
        return;
    // A figure the bank didn't state can't fail, so one stated total that agrees leaves Off false.
    const bool someFigureFails = (gap.DepStated && !depOk) || (gap.DebStated && !debOk) || (gap.BalStated && !balOk);
    if (!someFigureFails)
        return;
    Off = true;

    const bool swapped = CardTotalsSwapped(gap.IsCard, debits, credits, gap.BankDeb, gap.BankDep);
    const Currency inSum = swapped ? debits.Abs() : credits.Abs();
    const Currency outSum = swapped ? credits.Abs() : debits.Abs();
    const Currency overIn = gap.DepStated && !depOk ? inSum - gap.BankDep.Abs() : Currency();
    const Currency overOut = gap.DebStated && !debOk ? outSum - gap.BankDeb.Abs() : Currency();
    // In 20 above the bank with out equal sets Over; in 20 above with out 30 short doesn't.
    Over = (overIn >= kHalfCent || overOut >= kHalfCent) && overIn > -kHalfCent && overOut > -kHalfCent;

    bool marked = false;
    if (gap.BalStated) {
        const Currency diff = est - gap.Close;
        Mark(rows, inScope, ExtraReason(), diff, sign);
        // Flipping a sign moves the sum by twice the amount: with a difference of 50, a row of 25
        // is sought here, and a row of 50 as extra above.
        Mark(rows, inScope, WrongSignReason(), diff / 2, sign);
        marked = !Why.isEmpty();
    }
    // The totals are consulted only when the balance is unstated or pointed at no row.
    if (!gap.BalStated || !marked) {
        sign = 1;
        // When swapped, the deposit side is made of negative rows, so a surplus of 20 there looks
        // for -20.
        const int m = swapped ? -1 : 1;
        // One row on the wrong side puts one total over and the other short by the same sum: a
        // withdrawal of 30 held as +30 gives in +30 and out -30, and the +30 row is marked.
        const bool crossedSides = overIn.Abs() >= kHalfCent && overOut.Abs() >= kHalfCent
            && overIn.Abs() == overOut.Abs() && (overIn > Currency()) != (overOut > Currency());
        if (crossedSides) {
            if (overIn > Currency())
                Mark(rows, inScope, WrongSignReason(), overIn.Abs() * m, sign);
            else
                Mark(rows, inScope, WrongSignReason(), overOut.Abs() * -m, sign);
        } else {
            // Only a surplus is traced, as no listed row can account for a shortfall by being
            // extra.
            if (overIn >= kHalfCent)
                Mark(rows, inScope, ExtraReason(), overIn * m, sign);
            if (overOut >= kHalfCent)
                Mark(rows, inScope, ExtraReason(), overOut * -m, sign);
        }
    }

    // Duplicates among the ticked rows in scope: the rows sorted by the hash of their key, so equal
    // keys sit in one run (no table of every key is built for the few that repeat).
    std::vector<std::pair<size_t, int>> byHash;
    // Reached only when a figure failed, so repeated keys in a list that agrees aren't reported.
    byHash.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        if (inScope[size_t(i)] && rows.Ticks[size_t(i)])
            byHash.emplace_back(qHash(rows.Keys[size_t(i)]), i);
    std::sort(byHash.begin(), byHash.end());
    for (size_t a = 0; a < byHash.size();) {
        size_t b = a + 1;
        while (b < byHash.size() && byHash[b].first == byHash[a].first)
            ++b;
        // Within a run of one hash, a row is a duplicate when another row of the run has its key.
        for (size_t k = a; k < b && b - a >= 2; ++k) {
            const QString &key = rows.Keys[size_t(byHash[k].second)];
            if (Why.contains(key))
                continue;
            for (size_t j = a; j < b; ++j) {
                // Different keys can share a hash, so the keys themselves are compared. One insert
                // covers every row with that key.
                if (j != k && rows.Keys[size_t(byHash[j].second)] == key) {
                    Why.insert(key, DuplicateReason());
                    break;
                }
            }
        }
        a = b;
    }
}

int TGapAnalysis::Describe(const TReviewRows &rows, QString &html, const TTextWidth &width) const
{
    html.clear();
    if (Why.isEmpty() || int(rows.Ticks.size()) != rows.Count())
        return 0;
    const TTextWidth measure = width ? width : CardTextWidth();
    constexpr int kListed = 3;
    int counted = 0;
    int listed = 0;
    // Grouping by reason keeps each heading above its own lines. An untagged row yields an empty
    // string here and matches no reason.
    for (const QString *reason : {&ExtraReason(), &WrongSignReason(), &DuplicateReason()}) {
        bool headed = false;
        for (int i = 0; i < rows.Count(); ++i) {
            if (!rows.Ticks[size_t(i)] || Why.value(rows.Keys[size_t(i)]) != *reason)
                continue;
            ++counted;
            // Counting goes on past the third line: five tagged rows list three, add "and 2 more"
            // and return 5.
            if (listed >= kListed)
                continue;
            if (!headed) {
                if (!html.isEmpty())
                    html += QStringLiteral("<br>");
                html += HtmlEscape(reason->left(1).toUpper() + reason->mid(1) + QLatin1Char(':'));
                headed = true;
            }
            html += QStringLiteral("<br>")
                + GapLineHtml(measure, rows.Dates[size_t(i)], rows.Descs[size_t(i)], 370, rows.Amts[size_t(i)]);
            ++listed;
        }
    }
    if (counted > listed)
        html += QStringLiteral("<br>") + QStringLiteral("and %1 more").arg(counted - listed);
    return counted;
}
