/*
 * Finds out which bank or card rows QuickBooks already holds, so that they can be told from rows
 * still to be posted. ReadQBGuardTxns searches one account and has ParseGuardTxn reduce each XML
 * answer to a TGuardTxn; the matchers then pair these with the rows. Deposits, checks and card
 * entries are compared one by one, while journal lines become text keys with counts. Either way an
 * entry is used up by the row it matches, so two equal rows need two entries. Both sides of a
 * comparison must go through the same normalising helpers, or equal texts, days and amounts stop
 * meeting.
 */
#include "quickbooks/uDupGuard.h"

#include "qbd/uQBObjSearch.h"

#include <QHash>

#include <vector>

namespace {

// Slack before the start of a posting. The search and MadeInThisPosting both use it and have to
// agree: a narrower search would leave out entries the check accepts.
constexpr qint64 kHalfDaySecs = 12 * 60 * 60;

// The ampersand comes last: "&amp;lt;" has to end as the text "&lt;", but replacing "&amp;" first
// would turn it into "<".
QString Unescape(QString text)
{
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// The text between the first <tag> and the next </tag>; empty when either is missing.
QString TagValue(QStringView xml, const QString &tag)
{
    // The closing bracket belongs to the search text, so "<Amount>" is not found inside a longer
    // tag name; a tag with attributes is not found either. Entities are decoded only after the
    // cut, so an escaped tag within the value cannot end it early.
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const qsizetype start = xml.indexOf(open);
    if (start < 0)
        return {};
    const qsizetype from = start + open.size();
    const qsizetype end = xml.indexOf(QStringLiteral("</") + tag + QLatin1Char('>'), from);
    if (end < 0)
        return {};
    return Unescape(xml.mid(from, end - from).toString());
}

// A missing or unreadable amount becomes zero. The sign is dropped because the direction is told
// by the transaction's kind or by the line's Debit flag.
Currency AmountValue(QStringView xml, const QString &tag)
{
    const std::optional<Currency> value = Currency::TryParse(TagValue(xml, tag).trimmed());
    return value ? value->Abs() : Currency();
}

// The parser's result is not passed on; users of the date test isValid instead.
QDateTime DateValue(QStringView xml, const QString &tag)
{
    QDateTime date;
    ParseGuardDate(TagValue(xml, tag), date);
    return date;
}

// The day part of all keys, such as 20240305; the time of day is left out so that it cannot keep
// equal days apart.
QString DayText(const QDateTime &date)
{
    return date.date().toString(QStringLiteral("yyyyMMdd"));
}

// An unknown start or creation time counts as a yes. With a start on 5 March at 09:00, anything
// created from 4 March 21:00 on passes; there is no upper limit.
bool MadeInThisPosting(const TGuardTxn &txn, const QDateTime &started)
{
    return !started.isValid() || !txn.Created.isValid()
           || txn.Created >= started.addSecs(-kHalfDaySecs);
}

// Two blank texts match, one blank text does not. Otherwise they must be equal once normalised,
// except for checks: "Check 1021" also matches the memo "Paper check", because the row begins with
// the word and the memo contains it.
bool MemoMatches(const QString &desc, const QString &memo)
{
    const QString d = GuardNormalText(desc);
    const QString m = GuardNormalText(memo);
    if (d.isEmpty() || m.isEmpty())
        return d.isEmpty() && m.isEmpty();
    return d == m || (d.startsWith(QLatin1String("CHECK")) && m.contains(QLatin1String("CHECK")));
}

// Takes one from a key's count; false when none is left.
bool TakeOne(QHash<QString, int> &counts, const QString &key)
{
    auto it = counts.find(key);
    if (it == counts.end() || it.value() <= 0)
        return false;
    --it.value();
    return true;
}

} // namespace

// Each run of blanks and control characters becomes one space, the ends are trimmed and letters
// are raised: "  Acme   Corp " gives "ACME CORP". The matchers' tests for "CHECK" rely on the
// upper case.
QString GuardNormalText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool inBlank = false;
    for (const QChar c : text) {
        if (c.unicode() <= 32) {
            if (!inBlank)
                out.append(QLatin1Char(' '));
            inBlank = true;
            continue;
        }
        out.append(c);
        inBlank = false;
    }
    return out.trimmed().toUpper();
}

QString GuardJournalMemoKey(const QString &memo)
{
    // The last pair of parentheses has to hold the date, so a description may have its own: "Acme
    // (NY)" followed by 5 March 2024 in parentheses gives "ACME (NY)|20240305". Without a readable
    // date the key is empty and callers pass over the memo.
    const qsizetype open = memo.lastIndexOf(QLatin1Char('('));
    const qsizetype close = memo.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close <= open)
        return {};
    QDateTime date;
    if (!ParseGuardDate(memo.mid(open + 1, close - open - 1), date))
        return {};
    return GuardNormalText(memo.left(open)) + QLatin1Char('|') + DayText(date);
}

// Whole cents without sign or decimal point, so -12.50 and 12.5 both give "1250" and compare equal
// as key text.
QString GuardCents(Currency amount)
{
    return QString::number(amount.Abs().RoundTo(2).Raw() / (Currency::Scale / 100));
}

bool ParseGuardTxn(const QString &xml, TGuardTxnKind kind, TGuardTxn &txn)
{
    txn = TGuardTxn{};
    txn.Kind = kind;
    static const QString lineStarts[] = {
        QStringLiteral("<DepositLineRet"), QStringLiteral("<ExpenseLineRet"),
        QStringLiteral("<ItemLineRet"), QStringLiteral("<JournalDebitLine"),
        QStringLiteral("<JournalCreditLine")};
    // The header ends at the earliest line element, whichever kind that is. Without this cut a
    // transaction with no memo of its own would take the memo of its first line.
    qsizetype headerEnd = xml.size();
    for (const QString &start : lineStarts) {
        const qsizetype at = xml.indexOf(start);
        if (at >= 0 && at < headerEnd)
            headerEnd = at;
    }
    const QStringView header = QStringView(xml).left(headerEnd);
    txn.Date = DateValue(header, QStringLiteral("TxnDate"));
    // A date is the one thing a transaction must have, since each comparison needs the day; other
    // missing values stay blank or zero.
    if (!txn.Date.isValid())
        return false;
    txn.Created = DateValue(header, QStringLiteral("TimeCreated"));
    txn.Memo = TagValue(header, QStringLiteral("Memo"));
    txn.RefNumber = TagValue(header, QStringLiteral("RefNumber"));
    // Journals keep a zero Amount here, as their amounts stand on the lines.
    if (kind == gtDeposit)
        txn.Amount = AmountValue(header, QStringLiteral("DepositTotal"));
    else if (kind != gtJournal)
        txn.Amount = AmountValue(header, QStringLiteral("Amount"));
    if (kind != gtJournal)
        return true;

    const QStringView body = QStringView(xml).mid(headerEnd);
    const QString memoOpen = QStringLiteral("<Memo>");
    const QString memoClose = QStringLiteral("</Memo>");
    // Collects each memo of the body in order, for CountRowsInJournalMemos. One without its
    // closing tag is kept as an empty text, which yields no key later.
    for (qsizetype at = body.indexOf(memoOpen); at >= 0; at = body.indexOf(memoOpen, at + 1)) {
        const qsizetype from = at + memoOpen.size();
        const qsizetype end = body.indexOf(memoClose, from);
        txn.LineMemos.append(end < 0 ? QString() : Unescape(body.mid(from, end - from).toString()));
    }
    const QString debit = QStringLiteral("<JournalDebitLine");
    const QString credit = QStringLiteral("<JournalCreditLine");
    qsizetype at = 0;
    while (true) {
        const qsizetype d = body.indexOf(debit, at);
        const qsizetype c = body.indexOf(credit, at);
        if (d < 0 && c < 0)
            break;
        // The nearer element is taken next, which keeps the lines in document order: with a debit
        // at 120 and a credit at 80, the credit comes first. A position of -1 means none of that
        // kind is left.
        const bool isDebit = d >= 0 && (c < 0 || d < c);
        const qsizetype start = isDebit ? d : c;
        const QString close = isDebit ? QStringLiteral("</JournalDebitLine>")
                                      : QStringLiteral("</JournalCreditLine>");
        qsizetype end = body.indexOf(close, start);
        // An unclosed line runs to the end of the body, which also ends the loop.
        if (end < 0)
            end = body.size();
        const QStringView element = body.mid(start, end - start);
        txn.JLines.append(TGuardJLine{TagValue(element, QStringLiteral("Memo")),
                                      AmountValue(element, QStringLiteral("Amount")), isDebit});
        at = end;
    }
    return true;
}

QList<TGuardTxn> ReadQBGuardTxns(const QString &account, bool isCard, bool isJournal,
                                 const QDateTime &from, const QDateTime &to,
                                 const QDateTime &started)
{
    struct TPass
    {
        int QueryType;
        TGuardTxnKind Kind;
    };
    std::vector<TPass> passes;
    if (isJournal)
        passes = {{qtJournalEntrySearch, gtJournal}};
    else if (isCard)
        passes = {{qtCCChargeSearch, gtCCCharge}, {qtCCCreditSearch, gtCCCredit}};
    else
        passes = {{qtDepositSearch, gtDeposit}, {qtCheckSearch, gtCheck}};

    const QString connection = QStringLiteral("ApplicationName=\"Tavrel\"");
    TiqbObjSearch search;
    search.SetQBConnectionString(connection);
    // Opened outside the try block, so a failure to connect goes straight to the caller; any later
    // one closes the connection first and gives no partial list.
    search.OpenQBConnection();
    QList<TGuardTxn> txns;
    try {
        for (const TPass &pass : passes) {
            // One object serves all passes, so its settings are cleared and made again for each,
            // lest filters carry over.
            search.Reset();
            search.SetQBConnectionString(connection);
            search.SetQueryType(pass.QueryType);
            search.SetIterateResults(false);
            search.SetMaxResults(0);
            // Only journals are matched by their lines; the other kinds need just the header.
            search.SetIncludeLineItems(pass.Kind == gtJournal);
            search.SetAccountName(account);
            if (started.isValid()) {
                // With a known start the search goes by modification day: a start on 5 March at
                // 09:00 reaches back to 4 March.
                search.SetModifiedDateStart(
                    started.addSecs(-kHalfDaySecs).date().toString(QStringLiteral("yyyy-MM-dd")));
            } else {
                search.SetTransactionDateStart(from.date().toString(QStringLiteral("yyyy-MM-dd")));
                search.SetTransactionDateEnd(to.date().toString(QStringLiteral("yyyy-MM-dd")));
            }
            search.Search();
            for (int i = 0; i < search.ResultCount(); ++i) {
                TGuardTxn txn;
                if (!ParseGuardTxn(search.ResultAggregate(i), pass.Kind, txn))
                    continue;
                // The modification search sets no limits on the transaction date, so the range is
                // applied here, both end days included.
                if (started.isValid()
                    && (txn.Date.date() < from.date() || txn.Date.date() > to.date()))
                    continue;
                txns.append(txn);
            }
        }
    } catch (...) {
        search.CloseQBConnection();
        throw;
    }
    search.CloseQBConnection();
    return txns;
}

// Each row takes the first unclaimed transaction that agrees in kind, day, amount, creation time
// and memo. The result names ticked and unticked rows alike.
QList<int> MatchGuardTxns(const QList<TGuardRow> &rows, const QList<TGuardTxn> &txns, bool isCard,
                          const QDateTime &started)
{
    std::vector<bool> claimed(size_t(txns.size()), false);
    std::vector<bool> found(size_t(rows.size()), false);
    // Rows not ticked (already sent) claim their transactions first, so a ticked twin of a sent
    // line never takes the sent one's transaction for its own.
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < rows.size(); ++r) {
            const TGuardRow &row = rows.at(r);
            if (row.Ticked != (pass == 1) || row.Amount.IsZero())
                continue;
            // The sign picks the kind: on a card +45.00 is a charge and -45.00 a credit, at a bank
            // +45.00 is a deposit and -45.00 a check. Zero has no direction, so such rows are
            // skipped above.
            const bool positive = row.Amount > Currency();
            const TGuardTxnKind kind = isCard ? (positive ? gtCCCharge : gtCCCredit)
                                              : (positive ? gtDeposit : gtCheck);
            for (int i = 0; i < txns.size(); ++i) {
                const TGuardTxn &txn = txns.at(i);
                if (claimed[size_t(i)] || txn.Kind != kind || txn.Date.date() != row.Date.date()
                    || !SameMoney(txn.Amount, row.Amount.Abs()) || !MadeInThisPosting(txn, started)
                    || !MemoMatches(row.Desc, txn.Memo))
                    continue;
                claimed[size_t(i)] = true;
                found[size_t(r)] = true;
                break;
            }
        }
    }
    // Gathered in a separate pass so that the numbers come in row order, not in the order of the
    // claims.
    QList<int> recNos;
    for (int r = 0; r < rows.size(); ++r)
        if (found[size_t(r)])
            recNos.append(rows.at(r).RecNo);
    return recNos;
}

// Goes by description and day alone, without amounts. Three equal rows against two such memos
// count as two, whatever the order of the rows, so ticks play no part.
int CountRowsInJournalMemos(const QList<TGuardRow> &rows, const QList<TGuardTxn> &txns,
                            const QDateTime &started)
{
    QHash<QString, int> counts;
    for (const TGuardTxn &txn : txns) {
        if (txn.Kind != gtJournal || !MadeInThisPosting(txn, started))
            continue;
        for (const QString &memo : txn.LineMemos)
            if (const QString key = GuardJournalMemoKey(memo); !key.isEmpty())
                ++counts[key];
    }
    int found = 0;
    // This text must be put together exactly as GuardJournalMemoKey does it.
    for (const TGuardRow &row : rows)
        if (TakeOne(counts, GuardNormalText(row.Desc) + QLatin1Char('|') + DayText(row.Date)))
            ++found;
    return found;
}

QList<int> MatchGuardRows(const QList<TGuardRow> &rows, const QList<TGuardTxn> &txns, bool isCard,
                          const QDateTime &started)
{
    QHash<QString, int> counts;
    for (const TGuardTxn &txn : txns) {
        if (txn.Kind != gtJournal || !MadeInThisPosting(txn, started))
            continue;
        for (const TGuardJLine &line : txn.JLines) {
            const QString key = GuardJournalMemoKey(line.Memo);
            if (key.isEmpty())
                continue;
            const QString cents = GuardCents(line.Amount);
            // The full key reads like "COFFEE SHOP|20240305|4500|D" and is matched first.
            ++counts[key + QLatin1Char('|') + cents + QLatin1Char('|')
                     + (line.Debit ? QLatin1Char('D') : QLatin1Char('C'))];
            // Check lines are also counted under day and cents only, such as "20240305|4500", for
            // rows whose description differs from the memo. The last section of the key is the
            // day.
            if (key.startsWith(QLatin1String("CHECK")))
                ++counts[key.section(QLatin1Char('|'), -1) + QLatin1Char('|') + cents];
        }
    }

    // Rows not ticked first, then the ticked ones, each group in row order.
    std::vector<int> order;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < rows.size(); ++i)
            if (rows.at(i).Ticked == (pass == 1))
                order.push_back(i);

    std::vector<bool> found(size_t(rows.size()), false);
    for (int i : order) {
        const TGuardRow &row = rows.at(i);
        if (row.Amount.IsZero())
            continue;
        const QString desc = GuardNormalText(row.Desc);
        const QString cents = GuardCents(row.Amount);
        // A bank row of -45.00 or a card charge of +45.00 looks for a debit line, the opposite
        // signs for a credit line: the side facing the bank or card account's own.
        const QChar side = (row.Amount > Currency()) == isCard ? QLatin1Char('D') : QLatin1Char('C');
        const QString key = desc + QLatin1Char('|') + DayText(row.Date) + QLatin1Char('|') + cents
                            + QLatin1Char('|') + side;
        if (!TakeOne(counts, key))
            continue;
        found[size_t(i)] = true;
        // The same line was counted under the short key too, so that count is used up as well;
        // otherwise the line could also stand for a second row below.
        if (desc.startsWith(QLatin1String("CHECK")))
            TakeOne(counts, DayText(row.Date) + QLatin1Char('|') + cents);
    }
    // Runs after all full matches, so a loosely matching row cannot take a line that belongs to an
    // exact one. A row "Paper check" of 45.00 finds the line "CHECK 1021" here if day and cents
    // agree; the debit or credit side is not compared.
    for (int i : order) {
        const TGuardRow &row = rows.at(i);
        if (found[size_t(i)] || row.Amount.IsZero()
            || !GuardNormalText(row.Desc).contains(QLatin1String("CHECK")))
            continue;
        if (TakeOne(counts, DayText(row.Date) + QLatin1Char('|') + GuardCents(row.Amount)))
            found[size_t(i)] = true;
    }

    QList<int> recNos;
    for (int i = 0; i < rows.size(); ++i)
        if (found[size_t(i)])
            recNos.append(rows.at(i).RecNo);
    return recNos;
}
