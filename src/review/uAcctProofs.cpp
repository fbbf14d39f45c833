/*
 * Adds up the listed lines and compares the sums with the figures the bank states, first account
 * by account and then for the whole statement. TotalsOffTheBank drives this: it asks
 * ProveAccountBalances first and turns to the validation summary when that answers 0. Both routes
 * gather money in and out in TSums, put the stated figures in TFigures and let Judge decide, so a
 * change to Judge moves both. WholeFindings and AccountFindings turn a failed judgement into
 * sentences, and FillGap passes the same figures on. The per-account route needs a TAcctState
 * whose account map and figures are already filled.
 */
#include "uAcctProofs.h"

#include "uAcctState.h"
#include "uReviewRows.h"

#include "platform/uMemTable.h"

#include <vector>

namespace {

// Agree compares strictly: sums that differ by a fraction of a cent match, while a difference of
// exactly 0.01 counts as off.
const Currency kCent = Currency::FromCents(1);

bool Agree(Currency a, Currency b)
{
    return (a - b).Abs() < kCent;
}

// The sign of a line's total picks the side, and a zero goes to In. Ticked counts lines whose Send
// is set; the whole-statement check leaves it at 0.
struct TSums
{
    Currency In;    // 0 or more
    Currency Out;   // negative
    int Ticked = 0;
};

// The figures one comparison works with.
struct TFigures
{
    bool DepStated = false;
    bool DebStated = false;
    bool BalStated = false;
    Currency Dep, Deb, Open, Close;
};

// One agreeing total is not enough for Proved: it takes both totals, or the balance by itself. A
// balance that agrees outweighs a total that does not.
struct TJudgement
{
    bool DepAgree = false;
    bool DebAgree = false;
    bool BalAgree = false;
    Currency Expected;
    bool Proved() const { return (DepAgree && DebAgree) || BalAgree; }
};

// Totals are matched by magnitude against either side, so a list whose signs run opposite to the
// bank's still agrees. With deposits 500 and debits 300 stated, a list with In 300 and Out -500
// passes both tests. A figure that was not stated leaves its flag false, so callers must look at
// the Stated flag before they call something a disagreement.
TJudgement Judge(const TFigures &f, const TSums &s, bool card)
{
    TJudgement j;
    j.DepAgree = f.DepStated && (Agree(f.Dep.Abs(), s.In.Abs()) || Agree(f.Dep.Abs(), s.Out.Abs()));
    j.DebAgree = f.DebStated && (Agree(f.Deb.Abs(), s.In.Abs()) || Agree(f.Deb.Abs(), s.Out.Abs()));
    j.Expected = f.Open + s.In + s.Out;
    j.BalAgree = f.BalStated && Agree(f.Close, j.Expected);
    // For a card the lines may move the balance the other way, so the opening balance is also
    // tried with both sums subtracted. Open 100, In 50 and Out -30 give 120 one way and 80 the
    // other, and a Close of 80 agrees. With a Close of 85 neither fits; Expected becomes 80, being
    // 5 away and not 35, so the finding names the smaller difference.
    if (f.BalStated && !j.BalAgree && card) {
        const Currency other = f.Open - s.In - s.Out;
        if (Agree(other, f.Close))
            j.BalAgree = true;
        else if ((other - f.Close).Abs() < (j.Expected - f.Close).Abs())
            j.Expected = other;
    }
    return j;
}

// WordsFor fills this by position, so the order of these fields must match the order of its
// strings.
struct TWords
{
    QString Dep, Deb, DepPhrase, DebPhrase;
};

TWords WordsFor(bool card)
{
    if (card)
        return {QStringLiteral("Payments and credits"), QStringLiteral("Charges"), QStringLiteral("the list's payments and credits add up to"),
                QStringLiteral("the list's charges add up to")};
    return {QStringLiteral("Deposits"), QStringLiteral("Debits"), QStringLiteral("the list's money in adds up to"),
            QStringLiteral("the list's money out adds up to")};
}

// The list's deposits and debits as magnitudes, crossed when a card's list runs the other way.
void ListSides(const TFigures &f, const TSums &s, bool card, Currency &dep, Currency &deb)
{
    const bool crossed = CardTotalsSwapped(card, s.Out, s.In, f.Deb, f.Dep);
    dep = crossed ? s.Out.Abs() : s.In.Abs();
    deb = crossed ? s.In.Abs() : s.Out.Abs();
}

// The balance gets a sentence only when neither total did, since a wrong total also shifts the
// expected balance. The list can come back empty although nothing was proved, for example when
// deposits alone are stated and agree.
QStringList WholeFindings(const TFigures &f, const TSums &s, const TJudgement &j, bool card)
{
    const TWords w = WordsFor(card);
    Currency dep, deb;
    ListSides(f, s, card, dep, deb);
    QStringList out;
    if (f.DepStated && !j.DepAgree)
        out << QStringLiteral("%1 are off by %2: the bank says %3, %4 %5.")
                   .arg(w.Dep, FormatMoney((f.Dep.Abs() - dep).Abs()), FormatMoney(f.Dep.Abs()), w.DepPhrase, FormatMoney(dep));
    if (f.DebStated && !j.DebAgree)
        out << QStringLiteral("%1 are off by %2: the bank says %3, %4 %5.")
                   .arg(w.Deb, FormatMoney((f.Deb.Abs() - deb).Abs()), FormatMoney(f.Deb.Abs()), w.DebPhrase, FormatMoney(deb));
    if (out.isEmpty() && f.BalStated && !j.BalAgree)
        out << QStringLiteral("The closing balance is off by %1: the bank says %2, the list brings the opening balance to %3.")
                   .arg(FormatMoney((j.Expected - f.Close).Abs()), FormatMoney(f.Close), FormatMoney(j.Expected));
    return out;
}

// Unlike WholeFindings, this falls back on the balance sentence without testing it. ProveInner
// calls it only for an account where some stated figure disagrees, so when both totals are quiet
// the balance must be the one that is off.
QStringList AccountFindings(const TFigures &f, const TSums &s, const TJudgement &j, bool card, const QString &phrase)
{
    const TWords w = WordsFor(card);
    Currency dep, deb;
    ListSides(f, s, card, dep, deb);
    QStringList out;
    if (f.DepStated && !j.DepAgree)
        out << QStringLiteral("%1 of %2 are off by %3: the bank says %4, its lines add up to %5.")
                   .arg(w.Dep, phrase, FormatMoney((f.Dep.Abs() - dep).Abs()), FormatMoney(f.Dep.Abs()), FormatMoney(dep));
    if (f.DebStated && !j.DebAgree)
        out << QStringLiteral("%1 of %2 are off by %3: the bank says %4, its lines add up to %5.")
                   .arg(w.Deb, phrase, FormatMoney((f.Deb.Abs() - deb).Abs()), FormatMoney(f.Deb.Abs()), FormatMoney(deb));
    if (out.isEmpty())
        out << QStringLiteral("The closing balance of %1 is off by %2: the bank says %3, its lines bring the opening balance to %4.")
                   .arg(phrase, FormatMoney((j.Expected - f.Close).Abs()), FormatMoney(f.Close), FormatMoney(j.Expected));
    return out;
}

// Sets what both checks share. OneAcct and Acct are not touched here; ProveInner sets them
// afterwards.
void FillGap(TGapContext &gap, const TFigures &f, bool card, const QString &uid)
{
    gap.Readable = true;
    gap.DepStated = f.DepStated;
    gap.DebStated = f.DebStated;
    gap.BalStated = f.BalStated;
    gap.BankDep = f.Dep;
    gap.BankDeb = f.Deb;
    gap.Open = f.Open;
    gap.Close = f.Close;
    gap.IsCard = card;
    gap.UID = uid;
}

// A null table, a missing field and a blank value all come back as an empty string, so callers
// need a single test.
QString TaskText(const TMemTable *t, const char *name)
{
    const TField *f = t ? t->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString().trimmed() : QString();
}

bool HasCurrentLine(const TMemTable *lines)
{
    return lines && lines->Active() && !lines->IsEmpty();
}

void Reset(TProofResult &r)
{
    r.Detail.clear();
    r.OneLine.clear();
    r.Gap = TGapContext();
    r.OkWords.clear();
}

QString Capitalised(const QString &s)
{
    return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1);
}

// Sums the lines per account, judges each account that is sent and picks the first one its own
// figures contradict. The result is written only on the way to answer 2.
int ProveInner(const TProofInputs &in, TProofResult &result, const std::function<void(const QString &)> &trace)
{
    const TAcctState &st = *in.State;
    const int n = st.N();
    int noteCount = 0;
    QStringList noteLabels;
    // The note must announce two or more accounts, but its count and labels are not used further.
    // A valid BillMain means one bill for all cards, which is left to the whole-statement check.
    // Figures must be sized to n because the loop below indexes its arrays by account.
    if (in.IsInvestment || !ParseAccountsNote(TaskText(in.Completed, "ACCOUNTS_NOTE"), noteCount, noteLabels) || st.AcctOf.isEmpty()
        || n < 2 || st.Valid(st.BillMain) || !st.Figures.Sized(n) || !HasCurrentLine(in.Lines))
        return 0;

    std::vector<TSums> sums(static_cast<size_t>(n));
    bool outside = false;
    WalkLines(*in.Lines, [&] {
        if (outside)
            return;
        int a = LineAccount(st, *in.Lines);
        if (!st.Valid(a))
            a = st.Own;
        // A line that belongs to no account, not even Own, would be missing from some account's
        // sum and show up as a false difference, so the whole proof is given up. The callback
        // returns nothing to WalkLines; the flag makes the remaining calls leave at once.
        if (!st.Valid(a)) {
            outside = true;
            return;
        }
        const TField *total = in.Lines->FindField(QStringLiteral("Total"));
        const Currency t = total && !total->IsNull() ? total->AsCurrency() : Currency();
        (t.Sign() >= 0 ? sums[size_t(a)].In : sums[size_t(a)].Out) += t;
        const TField *send = in.Lines->FindField(QStringLiteral("Send"));
        if (send && send->AsBoolean())
            ++sums[size_t(a)].Ticked;
    });
    if (outside)
        return 0;

    const bool noneSelected = st.SelectedAcctCount() == 0;
    int offAcct = -1;
    bool allProved = true;
    std::vector<bool> proved(size_t(n), false);
    std::vector<bool> sent(size_t(n), false);
    std::vector<TJudgement> judged(static_cast<size_t>(n));
    std::vector<TFigures> figures(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        // With no account selected, all count as sent. Otherwise a ticked line is enough: with
        // account 1 selected and one ticked line in account 2, accounts 1 and 2 are judged and
        // account 0 is skipped.
        sent[size_t(k)] = noneSelected || st.AcctSelected(k) || sums[size_t(k)].Ticked > 0;
        if (!sent[size_t(k)])
            continue;
        const bool card = in.IsCard || (in.AcctIsCard && in.AcctIsCard(k));
        const TAcctFigures &p = st.Figures;
        TFigures f;
        f.DepStated = p.HasDep[size_t(k)];
        f.DebStated = p.HasDeb[size_t(k)];
        // Expected starts from Open, so a closing balance without an opening one cannot be tested.
        f.BalStated = p.HasOpen[size_t(k)] && p.HasClose[size_t(k)];
        f.Dep = p.Dep[size_t(k)];
        f.Deb = p.Deb[size_t(k)];
        f.Open = p.Open[size_t(k)];
        f.Close = p.Close[size_t(k)];
        const TJudgement j = Judge(f, sums[size_t(k)], card);
        figures[size_t(k)] = f;
        judged[size_t(k)] = j;
        proved[size_t(k)] = j.Proved();
        if (!proved[size_t(k)])
            allProved = false;
        // Unproved and contradicted are different things. An account with only its deposits
        // stated, and those agreeing, is unproved but not off; it clears allProved without
        // becoming offAcct.
        const bool disagrees = (f.DepStated && !j.DepAgree) || (f.DebStated && !j.DebAgree) || (f.BalStated && !j.BalAgree);
        if (!proved[size_t(k)] && disagrees && offAcct < 0)
            offAcct = k;
    }

    // With no account contradicted, a single undecided one still withholds the answer 1 and sends
    // the statement to the whole check.
    if (offAcct < 0) {
        if (!allProved)
            return 0;
        if (trace)
            trace(QStringLiteral("RT.BalanceProof accounts: every account sent matches its own figures"));
        return 1;
    }

    const int a = offAcct;
    const bool card = in.IsCard || (in.AcctIsCard && in.AcctIsCard(a));
    FillGap(result.Gap, figures[size_t(a)], card, TaskText(in.Completed, "UNIQUE_ID"));
    result.Gap.OneAcct = true;
    result.Gap.Acct = a;
    int okCount = 0;
    int okIndex = -1;
    for (int k = 0; k < n; ++k)
        if (k != a && sent[size_t(k)] && proved[size_t(k)]) {
            ++okCount;
            okIndex = k;
        }
    if (okCount == 1)
        result.OkWords = Capitalised(AcctPhraseOrThis(st, okIndex, in.IsCard || (in.AcctIsCard && in.AcctIsCard(okIndex))))
            + QStringLiteral(" matches the bank.");
    else if (okCount >= 2)
        result.OkWords = QStringLiteral("The other accounts match the bank.");
    const QString phrase = AcctPhraseOrThis(st, a, card);
    const QStringList findings = AccountFindings(figures[size_t(a)], sums[size_t(a)], judged[size_t(a)], card, phrase);
    result.Detail = findings.join(QStringLiteral("\r\n"));
    result.OneLine = findings.join(u' ');
    if (trace)
        trace(QStringLiteral("RT.BalanceProof accounts: ") + phrase + QStringLiteral(" does not match its own figures"));
    return 2;
}

} // namespace

// "3 accounts: checking; savings" gives count 3 and the labels "Checking" and "Savings"; the two
// numbers are not compared. An empty piece stays as an empty label, so later labels keep their
// position. A note without a colon still succeeds, with no labels.
bool ParseAccountsNote(const QString &note, int &count, QStringList &labels)
{
    count = 0;
    labels.clear();
    const QString t = note.trimmed();
    const qsizetype blank = t.indexOf(u' ');
    if (t.isEmpty() || blank < 0)
        return false;
    bool ok = false;
    count = t.left(blank).toInt(&ok);
    if (!ok)
        count = 0;
    if (count < 2)
        return false;
    const qsizetype colon = t.indexOf(u':');
    if (colon >= 0) {
        for (QString piece : t.mid(colon + 1).trimmed().split(u';')) {
            piece = piece.trimmed();
            if (!piece.isEmpty())
                piece[0] = piece.at(0).toUpper();
            labels << piece;
        }
    }
    return true;
}

std::optional<Currency> NumberAfter(const QString &text, const QString &word)
{
    const qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    qsizetype i = at + word.size();
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    if (i < text.size() && text.at(i) == u'$')
        ++i;
    QString run;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (!(c.isDigit() || c == u',' || c == u'-' || c == u'.'))
            break;
        run += c;
        ++i;
    }
    // Commas go whether they group thousands or merely follow the number, and full stops at the
    // end are cut: "1,234.50." becomes "1234.50".
    run.remove(u',');
    while (run.endsWith(u'.'))
        run.chop(1);
    if (run.isEmpty())
        return std::nullopt;
    return Currency::TryParse(run);
}

// The piece flags record that a heading was there, even if its number could not be read;
// TotalsOffTheBank treats the two cases differently. Open and Close are stored only as a pair.
TStatedFigures ReadValidationSummary(const QString &summary)
{
    TStatedFigures s;
    for (QString piece : summary.trimmed().split(u';')) {
        piece = piece.trimmed();
        if (piece.startsWith(QLatin1String("Deposits:"), Qt::CaseInsensitive)) {
            s.HasDepPiece = true;
            s.Dep = NumberAfter(piece, QStringLiteral("Original"));
        } else if (piece.startsWith(QLatin1String("Debits:"), Qt::CaseInsensitive)) {
            s.HasDebPiece = true;
            s.Deb = NumberAfter(piece, QStringLiteral("Original"));
        } else if (piece.startsWith(QLatin1String("Balance:"), Qt::CaseInsensitive)) {
            const auto open = NumberAfter(piece, QStringLiteral("Balance:"));
            const auto close = NumberAfter(piece, QStringLiteral("statement says"));
            if (open && close) {
                s.Open = open;
                s.Close = close;
            }
        }
    }
    return s;
}

// ProveInner dereferences State, hence the null test before it. An exception becomes answer 0,
// after Reset has dropped whatever was half filled.
int ProveAccountBalances(const TProofInputs &in, TProofResult &result, const std::function<void(const QString &)> &trace)
{
    result.Detail.clear();
    result.OneLine.clear();
    if (!in.State)
        return 0;
    try {
        return ProveInner(in, result, trace);
    } catch (const std::exception &) {
        // The per-account proof decides nothing; the whole-statement check takes over.
        Reset(result);
        return 0;
    }
}

TProofResult TotalsOffTheBank(const TProofInputs &in, const std::function<void(const QString &)> &trace)
{
    TProofResult r;
    const TField *version = in.Completed ? in.Completed->FindField(QStringLiteral("VERSION")) : nullptr;
    if (!version || version->IsNull() || version->AsInteger() <= 1)
        return r;
    const QString validation = TaskText(in.Completed, "VALIDATION");
    r.Unchecked = validation.compare(QLatin1String("Unchecked"), Qt::CaseInsensitive) == 0;
    const bool passed = validation.compare(QLatin1String("Passed"), Qt::CaseInsensitive) == 0;
    if (validation.isEmpty() || r.Unchecked || !HasCurrentLine(in.Lines))
        return r;

    const int proof = ProveAccountBalances(in, r, trace);
    // This comes before the service's verdict is used, so a statement marked "Passed" can still be
    // reported as off for one account.
    if (proof == 1)
        return r;
    if (proof == 2) {
        r.Off = true;
        return r;
    }
    Reset(r);

    const QString summary = TaskText(in.Completed, "VALIDATION_SUMMARY");
    const TStatedFigures stated = ReadValidationSummary(summary);
    // Without both pieces there is nothing to recompute: a passed check stands, and otherwise the
    // summary text itself becomes the finding.
    if (!stated.HasDepPiece || !stated.HasDebPiece) {
        if (passed)
            return r;
        QString finding = summary;
        finding.replace(QLatin1String(" - "), QLatin1String(", "));
        r.Detail = r.OneLine = finding.isEmpty() ? QStringLiteral("The check against the bank's totals did not pass") : finding;
        r.Off = true;
        return r;
    }
    if (passed && !stated.Dep && !stated.Deb && !stated.BalStated())
        return r;

    TSums sums;
    WalkLines(*in.Lines, [&] {
        const TField *total = in.Lines->FindField(QStringLiteral("Total"));
        const Currency t = total && !total->IsNull() ? total->AsCurrency() : Currency();
        (t.Sign() >= 0 ? sums.In : sums.Out) += t;
    });
    // RemovedOut must be negative like Out. With 300 of money in on the list and 200 in RemovedIn,
    // stated deposits of 500 agree.
    sums.In += in.RemovedIn;
    sums.Out += in.RemovedOut;
    TFigures f;
    f.DepStated = stated.Dep.has_value();
    f.DebStated = stated.Deb.has_value();
    f.BalStated = stated.BalStated();
    f.Dep = stated.Dep.value_or(Currency());
    f.Deb = stated.Deb.value_or(Currency());
    f.Open = stated.Open.value_or(Currency());
    f.Close = stated.Close.value_or(Currency());
    // Filled before the judgement, so the gap context is also set when the statement turns out
    // proved and Off stays false.
    FillGap(r.Gap, f, in.IsCard, TaskText(in.Completed, "UNIQUE_ID"));
    const TJudgement j = Judge(f, sums, in.IsCard);
    if (j.Proved())
        return r;
    const QStringList findings = WholeFindings(f, sums, j, in.IsCard);
    r.Detail = findings.join(QStringLiteral("\r\n"));
    r.OneLine = findings.join(u' ');
    // Neither proved nor contradicted counts as unchecked, not as off.
    r.Unchecked = findings.isEmpty();
    r.Off = !findings.isEmpty();
    return r;
}
