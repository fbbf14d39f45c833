/*
 * Recognises payments to credit cards among statement lines, suggests accounts for refunds on card
 * statements, and takes a payment line out or brings it back. Descriptions are first normalised to
 * upper-case words with a blank on each side, and the word lists are searched in that text;
 * NormalisePayRows can do this once ahead of the passes. FindCardPayments yields the keys that
 * FindRefundSuggestions skips as cardPay, so the marks come before the suggestions. Removal
 * changes the lines table, the task row and adj together, and its TCardPayRemoval is what the undo
 * needs to reverse all three.
 */
#include "uCardPayments.h"

#include "data/uTableFields.h"

#include "uRuleCheck.h"

#include "platform/uMemTable.h"
#include "rules/uKeywordScan.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleSide.h"

#include <QRegularExpression>
#include <QStringTokenizer>

#include <deque>
#include <exception>
#include <vector>

namespace {

// The entries with a blank on each side, made once into one scan each: the recogniser looks for
// any of them in every line in one pass over the line.
TKeywordScan Padded(std::initializer_list<const char *> entries)
{
    // The added blanks make an entry match whole words only: " CARD " is found in " CITI CARD "
    // but not in " CARDMEMBER ". This works because normalised text starts and ends with a blank.
    QStringList out;
    out.reserve(qsizetype(entries.size()));
    for (const char *e : entries)
        out << QLatin1Char(' ') + QLatin1String(e) + QLatin1Char(' ');
    return TKeywordScan(out);
}

// One of these words overrules a payment word, so "PAYMENT REVERSAL" and "AUTO LOAN PAYMENT" are
// not marked.
const TKeywordScan NoPaymentWords = Padded({"REFUND", "RETURN", "RETURNED", "REVERSAL", "REVERSED", "CASHBACK",
                                           "CASH BACK", "REWARD", "REWARDS", "INTEREST", "DISPUTE", "ADJUSTMENT",
                                           "LOAN", "MORTGAGE", "CARPAY", "LEASE", "AUTO FINANCE", "AUTO LOAN"});
// An entry added here must also pass MayHoldPaymentWord, which runs first; one without PAY, PMT,
// PYMT or THANK YOU would never be found.
const TKeywordScan PaymentWords = Padded({"PAYMENT", "PMT", "PYMT", "PAYMT", "EPAYMENT", "EPAY", "AUTOPAY", "AUTO PAY",
                                         "AUTOMATIC PAYMENT", "BILL PAY", "BILLPAY", "E PAYMENT", "THANK YOU"});
const TKeywordScan CardWords = Padded({"CREDIT CARD", "CREDIT CRD", "CRDT CARD", "CARD PAYMENT", "CARD PMT",
                                      "CARDMEMBER", "CARD MEMBER", "CARD SERVICES", "CARD SVCS", "CC PAYMENT",
                                      "CC PMT", "CREDITCARD", "VISA", "MASTERCARD", "CRD"});
const TKeywordScan CardIssuers = Padded({"AMEX", "AMERICAN EXPRESS", "AMERICANEXPRESS", "CAPITAL ONE", "CAPITALONE",
                                        "DISCOVER", "BARCLAYCARD", "BARCLAYS", "SYNCHRONY", "SYNCB", "APPLECARD",
                                        "APPLE CARD", "CITICARD"});
// A bank's name alone does not settle a line, it also needs one of CardMarks: "CITI CARD ONLINE
// PAYMENT" counts through CITI and CARD, "CITI ONLINE PAYMENT" does not.
const TKeywordScan Banks = Padded({"CHASE", "WELLS FARGO", "WF", "BANK OF AMERICA", "BK OF AMER", "BOFA", "CITI",
                                  "CITIBANK", "US BANK", "USBANK", "NAVY FEDERAL"});
const TKeywordScan CardMarks = Padded({"CARD", "CRD", "VISA", "MASTERCARD", "MC", "CREDIT", "CC"});
// Taken as a payee word, one of these would tie a refund to an unrelated purchase that merely
// starts with the same word.
const QLatin1StringView StopWords[] = {
    QLatin1StringView("POS"),       QLatin1StringView("PURCHASE"),   QLatin1StringView("DEBIT"),
    QLatin1StringView("CREDIT"),    QLatin1StringView("CARD"),       QLatin1StringView("REFUND"),
    QLatin1StringView("RETURN"),    QLatin1StringView("ACH"),        QLatin1StringView("TST"),
    QLatin1StringView("THE"),       QLatin1StringView("ONLINE"),     QLatin1StringView("RECURRING"),
    QLatin1StringView("PAYMENT"),   QLatin1StringView("CHECKCARD"),  QLatin1StringView("VISA"),
    QLatin1StringView("MASTERCARD"), QLatin1StringView("WWW"),       QLatin1StringView("COM"),
    QLatin1StringView("INC"),       QLatin1StringView("LLC"),        QLatin1StringView("MERCHANDISE"),
    QLatin1StringView("ADJUSTMENT")};

bool IsStopWord(QStringView word)
{
    // The compare is case-sensitive, which suits words cut from normalised text; the entries must
    // stay upper case.
    for (QLatin1StringView stop : StopWords) {
        if (stop.size() == word.size() && word == stop)
            return true;
    }
    return false;
}

// The normalised text holds one of the padded entries.
bool HasAny(const QString &norm, const TKeywordScan &padded)
{
    return padded.Occurs(norm);
}

// Every payment word holds "PAY", "PMT", "PYMT" or "THANK YOU": one pass over the text settles a
// line without any of them (most lines) before the thirteen searches.
bool MayHoldPaymentWord(const QString &norm)
{
    const QChar *c = norm.constData();
    const qsizetype n = norm.size();
    // The loop bound keeps c[i + 2] inside the text, and PYMT tests i + 3 itself. A yes is only a
    // maybe: "PAYROLL" passes here and is turned down later by PaymentWords.
    for (qsizetype i = 0; i + 2 < n; ++i) {
        if (c[i] == u'P') {
            const QChar a = c[i + 1];
            const QChar b = c[i + 2];
            if ((a == u'A' && b == u'Y') || (a == u'M' && b == u'T') || (a == u'Y' && b == u'M' && i + 3 < n && c[i + 3] == u'T'))
                return true;
        } else if (c[i] == u'T' && QStringView(c + i, n - i).startsWith(QLatin1StringView("THANK YOU "))) {
            return true;
        }
    }
    return false;
}

// norm must be the normalised form of desc. The raw text goes along because IsMoneyOut works on
// it, and the cheaper tests come first as this runs for each row.
bool IsCardPaymentNorm(const QString &norm, const QString &desc, bool onCardStatement, Currency amount)
{
    // A zero amount has no direction, so it cannot be a payment.
    if (amount == Currency())
        return false;
    if (!MayHoldPaymentWord(norm))
        return false;
    const bool out = IsMoneyOut(onCardStatement, desc, amount);
    // A payment comes into a card statement and goes out of a bank statement; a line moving the
    // other way is dropped whatever its words.
    if (onCardStatement ? out : !out)
        return false;
    if (!HasAny(norm, PaymentWords) || HasAny(norm, NoPaymentWords))
        return false;
    // On the card's own statement the payment word and the direction are enough, as the card paid
    // is the statement's own.
    if (onCardStatement)
        return true;
    // With THANK YOU the card words no longer count, but the issuer and bank tests below still do:
    // "VISA PAYMENT THANK YOU" ends as false, "CHASE VISA PAYMENT THANK YOU" as true through CHASE
    // and VISA.
    if (HasAny(norm, CardWords) && !norm.contains(QLatin1String(" THANK YOU ")))
        return true;
    if (HasAny(norm, CardIssuers))
        return true;
    return HasAny(norm, Banks) && HasAny(norm, CardMarks);
}

// The payee word as a view into the normalised text (empty when there is none).
QStringView PayeeWordViewOfNorm(QStringView norm)
{
    // " POS PURCHASE 0423 SHELL OIL " gives SHELL: two stop words and a word starting with a digit
    // are passed over. The view points into the caller's text, which has to outlive it.
    for (const QStringView w : QStringTokenizer(norm, QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (w.size() >= 3 && !w.at(0).isDigit() && !IsStopWord(w))
            return w;
    }
    return {};
}

QString PayeeWordOfNorm(const QString &norm)
{
    // The copy frees the result from the lifetime of norm, which is a temporary in FirstPayeeWord.
    return PayeeWordViewOfNorm(norm).toString();
}

// The row's normalised description: its Norm, or worked out into scratch.
const QString &NormOf(const TPayRow &r, QString &scratch)
{
    // An empty Norm can only mean "not worked out yet", since normalised text holds at least one
    // blank. The result may refer to scratch, so it is good only until the next call with the same
    // scratch.
    if (!r.Norm.isEmpty())
        return r.Norm;
    scratch = NormalisePayDesc(r.Desc);
    return scratch;
}

const QString CRLF = QStringLiteral("\r\n");

QString WithType(const QString &account, const QString &type)
{
    return type.isEmpty() ? account : account + QStringLiteral("  (") + type + QLatin1Char(')');
}

// A money field of the task row read from its text (the row may keep it as a number or a text).
Currency MoneyOf(const TField &f)
{
    // Text that cannot be read as money counts as zero.
    return Currency::TryParse(f.AsString().trimmed()).value_or(Currency());
}

void SetMoney(TField &f, Currency value)
{
    // The value is written in the form the field keeps, so a text column gets text and a money
    // column a number.
    if (f.DataType() == ftCurrency)
        f.SetAsCurrency(value);
    else
        f.SetAsString(value.ToString());
}

// The line's side of the statement's totals: the totals count a line of 0 or more with the credits
// and one below 0 with the debits. A card read with its charges as negative amounts has its
// payments as credits, so their removal lowers the credits.
bool OnCreditsSide(Currency amount)
{
    return amount.Sign() >= 0;
}

// The statement's total of the line's side lowered (step -1) or raised back (+1) by the line's
// magnitude, and, with counts, that side's count too; the row is posted.
void MoveSideTotal(TMemTable &task, Currency amount, int step, bool counts)
{
    // The side depends on the sign of the amount alone, so the undo, given the same amount, finds
    // the same fields as the removal.
    const bool credits = OnCreditsSide(amount);
    task.Edit();
    // With DEBITS_TOTAL at 500.00 and a line of -120.00, step -1 writes 380.00 and step +1 brings
    // back 500.00. A row without the field skips the total.
    if (TField *total = task.FindField(credits ? QStringLiteral("CREDITS_TOTAL") : QStringLiteral("DEBITS_TOTAL")))
        SetMoney(*total, MoneyOf(*total) + (step < 0 ? Currency() - amount.Abs() : amount.Abs()));
    // The count changes within the same edit as the total, so one Post writes both. CardPayCountBy
    // swallows its standard exceptions, which lets the total be posted even when the count cannot
    // be changed.
    if (counts)
        CardPayCountBy(task, step, credits ? QStringLiteral("CREDITS") : QStringLiteral("DEBITS"));
    task.Post();
}

bool IsCsv(TMemTable &task)
{
    return TaskCameAsCsvFile(&task);
}

}   // namespace

QString NormalisePayDesc(const QString &desc)
{
    QString out;
    out.reserve(desc.size() + 2);
    out += QLatin1Char(' ');
    // gap remembers that something was skipped, and the blank is written only when the next kept
    // character arrives. That folds a run into one blank and, together with any, avoids a second
    // blank at the start.
    bool gap = false;
    bool any = false;
    for (QChar c : desc.toUpper()) {
        const ushort u = c.unicode();
        // The plain ranges keep ASCII only, so an accented letter acts as a gap: "Café 12" becomes
        // " CAF 12 ".
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!keep) {
            gap = true;
            continue;
        }
        if (gap && any)
            out += QLatin1Char(' ');
        gap = false;
        any = true;
        out += c;
    }
    // With nothing kept the result is the single leading blank, never an empty string, and NormOf
    // relies on that.
    if (any)
        out += QLatin1Char(' ');
    return out;
}

bool IsCardPaymentLine(const QString &desc, bool onCardStatement, Currency amount)
{
    return IsCardPaymentNorm(NormalisePayDesc(desc), desc, onCardStatement, amount);
}

QString FirstPayeeWord(const QString &desc)
{
    return PayeeWordOfNorm(NormalisePayDesc(desc));
}

// Norm is not refreshed by itself: after a change of a row's Desc this has to run again, or the
// marks go by the old text.
void NormalisePayRows(QList<TPayRow> &rows)
{
    for (TPayRow &r : rows)
        r.Norm = NormalisePayDesc(r.Desc);
}

// The result holds keys, so rows sharing a key are marked together as soon as one of them
// qualifies.
QSet<QString> FindCardPayments(const QList<TPayRow> &rows, bool isCard)
{
    QSet<QString> marks;
    QString scratch;
    for (const TPayRow &r : rows) {
        if (IsCardPaymentNorm(NormOf(r, scratch), r.Desc, isCard, r.Amount))
            marks.insert(r.Key);
    }
    return marks;
}

// Works in two passes: the first indexes purchases by payee word, the second looks at refunds
// without an account, asking the rules first and the index only when they give nothing.
TRefundSuggestions FindRefundSuggestions(const QList<TPayRow> &rows, const TRuleSet *rules, bool isCard, bool journal,
                                         const QString &bankAccount, const QSet<QString> &cardPay,
                                         const QSet<QString> &chosen)
{
    TRefundSuggestions s;
    if (!rules || !isCard || journal)
        return s;
    s.Suggest.reserve(rows.size() / 2);
    s.Why.reserve(rows.size() / 2);
    // The first purchase of each payee word that has an account. Payee words are worked out only
    // for purchases here and for refunds no rule places below.
    // Keyed by views into the rows' normalised texts (rows without one keep theirs in kept), so
    // no payee word is copied for the look-up.
    QHash<QStringView, QString> purchaseOf;
    // Adding at the end of a deque leaves its elements where they are, so the views held as keys
    // in purchaseOf stay valid while kept grows. The rows must not change during the call for the
    // same reason.
    std::deque<QString> kept;
    // Filled in the first pass for each row and read again in the second, so IsMoneyOut is asked
    // once per row.
    std::vector<char> moneyOut(size_t(rows.size()));
    QString scratch;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TPayRow &r = rows.at(i);
        moneyOut[size_t(i)] = IsMoneyOut(true, r.Desc, r.Amount);
        // The account text of a NoAcct row is a placeholder, so it must not be learned as a
        // purchase's account.
        if (r.NoAcct || !moneyOut[size_t(i)])
            continue;
        const QString account = r.Account.trimmed();
        if (account.isEmpty())
            continue;
        const QString *norm = &r.Norm;
        if (norm->isEmpty())
            norm = &kept.emplace_back(NormalisePayDesc(r.Desc));
        const QStringView w = PayeeWordViewOfNorm(*norm);
        // The first purchase wins: with SHELL posted to Fuel and later to Travel, a SHELL refund
        // is offered Fuel.
        if (!w.isEmpty() && !purchaseOf.contains(w))
            purchaseOf.insert(w, account);
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TPayRow &r = rows.at(i);
        // Left over are money-in lines without an account that are no card payment and that the
        // user has not already placed.
        if (!r.NoAcct || moneyOut[size_t(i)] || cardPay.contains(r.Key) || chosen.contains(r.Key))
            continue;
        TRuleTxn txn;
        txn.Description = r.Desc;
        // The refund is put to the rules as if it were the purchase, with a positive total on the
        // debit side, so that the rules for purchases answer.
        txn.Total = r.Amount.Abs();
        txn.IsCard = true;
        txn.BankAccount = bankAccount;
        const TRuleMatch m = rules->Match(TRuleSide::rsDebit, txn);
        // A rule that matches but names no account counts as no match, and the payee word gets its
        // turn.
        if (m.Kind != TRuleKind::rkNone && !m.Account.trimmed().isEmpty()) {
            s.Suggest.insert(r.Key, m.Account.trimmed());
            // An advanced rule may have no word to quote, so its reason is worded without one.
            s.Why.insert(r.Key, m.Kind == TRuleKind::rkAdvanced && m.Word.trimmed().isEmpty()
                                    ? QStringLiteral("A rule for purchases sends them there.")
                                    : QStringLiteral("The rule ") + m.Word.trimmed() + QStringLiteral(" sends the purchases there."));
            continue;
        }
        const QStringView w = PayeeWordViewOfNorm(NormOf(r, scratch));
        // A line without a payee word gets the end iterator too, so the one test below covers both
        // cases.
        const auto purchase = w.isEmpty() ? purchaseOf.cend() : purchaseOf.constFind(w);
        if (purchase == purchaseOf.cend())
            continue;
        s.Suggest.insert(r.Key, purchase.value());
        s.Why.insert(r.Key, QStringLiteral("A purchase from ") + w.toString() + QStringLiteral(" in this statement goes there."));
    }
    return s;
}

QString CardAccountSuggestion(const QString &desc, const QStringList &names, const QStringList &cardAccounts,
                              QString &digits)
{
    // The look-arounds demand exactly four digits: "CARD 1234 REF 567890" gives 1234 and nothing
    // from the longer number.
    static const QRegularExpression four(QStringLiteral("(?<![0-9])([0-9]{4})(?![0-9])"));
    QStringList groups;
    for (auto it = four.globalMatch(desc); it.hasNext();)
        groups << it.next().captured(1);
    // Starts as the last group, so the caller gets digits even when no name contains any group.
    digits = groups.isEmpty() ? QString() : groups.last();
    // For "PMT 4321 REF 9876" and the single name "Visa 4321", 9876 is tried first and fails, then
    // 4321 returns the name and replaces digits.
    for (qsizetype g = groups.size() - 1; g >= 0; --g) {
        for (const QString &n : names) {
            if (n.contains(groups.at(g))) {
                digits = groups.at(g);
                return n;
            }
        }
    }
    // Several card accounts leave the choice open with an empty result.
    return cardAccounts.size() == 1 ? cardAccounts.first() : QString();
}

QString CardRuleWords(const QString &desc, const QString &digits)
{
    const QString upper = desc.toUpper();
    const qsizetype at = digits.isEmpty() ? -1 : upper.indexOf(digits);
    if (at < 0)
        return desc.trimmed();
    // "Payment to card 1234 ref 998" with digits 1234 gives "Payment to card 1234", so a reference
    // that differs each month stays out of the rule.
    return desc.left(at + digits.size()).trimmed();
}

QString SuggestionHint(const QString &account, const QString &type, const QString &why)
{
    return QStringLiteral("\u2139  Suggested account") + CRLF + WithType(account, type) + CRLF + CRLF +
           QStringLiteral("This looks like a refund. ") + why + CRLF +
           QStringLiteral("Click Use to send this refund to the same account. Nothing changes until you click.");
}

QString ChosenHint(const QString &account, const QString &type)
{
    return QStringLiteral("\u2714  You chose this account") + CRLF + WithType(account, type) + CRLF + CRLF +
           QStringLiteral("It is for this statement only. No rule was made.") + CRLF +
           QStringLiteral("To change it, right click the line and choose Set account.");
}

// The two texts belong together: the bank side keeps the payment and the card side drops it.
// Changing the advice in one alone would have it recorded twice or not at all.
QString CardPayHint(bool cardStatement)
{
    if (cardStatement)
        return QStringLiteral("\u26A0  Card payment") + CRLF +
               QStringLiteral("This is a payment to this card. The same payment usually shows on the bank statement it "
                              "was paid from.") +
               CRLF + CRLF +
               QStringLiteral("Record it once: the bank statement sends it to this card's account, and this line comes "
                              "off here.") +
               CRLF + QStringLiteral("Click the Card payment tag to remove it. You can undo it.");
    return QStringLiteral("\u26A0  Card payment") + CRLF +
           QStringLiteral("This looks like a payment to a credit card. The same payment usually shows on the card's "
                          "statement too.") +
           CRLF + CRLF +
           QStringLiteral("Record it once: this line goes to the card's account, and the card's statement removes its "
                          "payment line.") +
           CRLF + QStringLiteral("Click the Card payment tag to choose what to do with this line.");
}

// Neither opens nor posts the edit: the caller must have the row in edit mode and post it
// afterwards.
void CardPayCountBy(TMemTable &task, int delta, const QString &field)
{
    try {
        TField *f = task.FindField(field);
        if (!f)
            return;
        bool ok = false;
        const int n = f->AsString().trimmed().toInt(&ok);
        // An empty, non-numeric or negative count is left as it stands.
        if (!ok || n < 0)
            return;
        // A count of 3 moved by -1 becomes 2, and 0 moved by -1 stays 0.
        f->SetAsString(QString::number(qMax(0, n + delta)));
    } catch (const std::exception &) {
        // the count stays as it was; the caller posts the rest of the row
    }
}

TCardPayRemoval CardPayRemoveLine(TMemTable &lines, TMemTable &task, Currency &adj,
                                  const std::function<void()> &keepDebitsAsRead)
{
    // A pending edit is posted first, so the values copied below are those of the stored line.
    if (lines.State() != dsBrowse)
        lines.Post();
    TCardPayRemoval r;
    for (int i = 0; i < lines.FieldCount(); ++i) {
        const TField &f = lines.Fields(i);
        // Only stored fields are kept; the undo writes back the same kind alone.
        if (f.FieldKind() != TFieldKind::fkData)
            continue;
        r.Names << f.FieldName();
        r.Values.append(f.Value());
    }
    r.AdjustsCounts = !IsCsv(task);
    r.Amount = lines.FieldByName(QStringLiteral("Total")).AsCurrency();
    // Has to run before MoveSideTotal, which overwrites the figures it is there to save.
    if (r.AdjustsCounts && keepDebitsAsRead)
        keepDebitsAsRead();
    MoveSideTotal(task, r.Amount, -1, r.AdjustsCounts);
    // The signed amount is added, not its magnitude; the undo subtracts the same value.
    if (r.AdjustsCounts)
        adj = adj + r.Amount;
    // Deleting comes last because the values and the amount are read from the current line, and
    // because a failure while posting the task row then leaves the line in place.
    lines.Delete();
    return r;
}

void CardPayUndoLine(TMemTable &lines, TMemTable &task, const TCardPayRemoval &removal, Currency &adj)
{
    if (lines.State() != dsBrowse)
        lines.Post();
    // The handler is taken off so that it does not run on the restored line, and is put back on
    // both the normal and the failing path.
    TDataSetNotifyEvent beforePost = std::move(lines.BeforePost);
    lines.BeforePost = nullptr;
    try {
        lines.Append();
        for (qsizetype i = 0; i < removal.Names.size(); ++i) {
            TField *f = lines.FindField(removal.Names.at(i));
            // Fields that have gone, are read-only or number themselves are passed over, so the
            // line comes back without its old automatic number.
            if (!f || f->FieldKind() != TFieldKind::fkData || f->ReadOnly() || f->DataType() == ftAutoInc)
                continue;
            f->SetValue(removal.Values.at(i));
        }
        lines.Post();
    } catch (...) {
        // The half-filled line is dropped before the error goes on to the caller; the task row and
        // adj have not been touched yet.
        if (lines.State() != dsBrowse)
            lines.Cancel();
        lines.BeforePost = std::move(beforePost);
        throw;
    }
    lines.BeforePost = std::move(beforePost);
    // The totals go back up only once the line is posted, so a failed undo does not leave them
    // counting a line that is not there.
    MoveSideTotal(task, removal.Amount, 1, removal.AdjustsCounts);
    if (removal.AdjustsCounts)
        adj = adj - removal.Amount;
}
