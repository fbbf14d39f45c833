/*
 * Holds a journal entry line by line, reads and writes its amount texts, and cuts an entry that is
 * too long into parts that each balance. Setters go through Assign, which records what was set;
 * PlanSplit leaves out lines where nothing was set, and CopyLines passes on only the recorded
 * values. PlanSplit works on signed amounts, credits plus and debits minus, so a balanced entry
 * adds up to zero. It changes nothing in the buffer, and its parts are written out later with the
 * buffer's own date and reference.
 */
#include "quickbooks/uJELines.h"

#include "qbd/uQBJournalEntry.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <iterator>
#include <type_traits>

// Text is static, so it can be called here before the base object exists.
EJESplitRefused::EJESplitRefused() : std::runtime_error(Text().toStdString()) {}

EJESplitRefused::EJESplitRefused(const QString &text) : std::runtime_error(text.toStdString()) {}

QString EJESplitRefused::Text()
{
    return QStringLiteral("The journal entry of this statement does not add up, so Tavrel did not send it.");
}

// ----- buffer -----

void TJELineBuffer::SetJournalLineCount(int value)
{
    if (value < 0)
        throw EArgumentException("Negative line count is not allowed");
    // Lines added by growing have no assigned fields, so PlanSplit passes over them until a setter
    // touches them.
    FLines.resize(value);
    // The row refs are made only for a buffer whose rows are looked at (see SetRowRef).
    if (FRows.size() > value)
        FRows.resize(value);
}

const TJELine &TJELineBuffer::At(int i) const
{
    if (i < 0 || i >= FLines.size())
        throw ERangeError(QStringLiteral("Journal line %1 out of bounds (0 - %2)")
                              .arg(i)
                              .arg(FLines.size() - 1)
                              .toStdString());
    return FLines.at(i);
}

TJELine &TJELineBuffer::At(int i)
{
    const TJELine &line = std::as_const(*this).At(i);
    return const_cast<TJELine &>(line);
}

template <typename T, typename V>
void TJELineBuffer::Assign(int i, T TJELine::*field, V &&value, TJELineField which)
{
    // At raises for a bad index before anything is stored, so the former lines are touched only
    // for a valid one.
    TJELine &line = At(i);
    line.*field = std::forward<V>(value);
    // Marked even when the value is empty, so an empty text set on purpose is still copied out.
    line.Assigned.Add(which);
    // Only texts hold memory worth letting go; the line type is skipped at compile time. The
    // former entry may also have been shorter than this one.
    if constexpr (std::is_same_v<T, QString>)
        if (static_cast<size_t>(i) < FFormer.Lines.size())
            FFormer.Lines[static_cast<size_t>(i)].*field = QString();
}

void TJELineBuffer::SetJournalLineAccountName(int i, const QString &value)
{
    Assign(i, &TJELine::AccountName, value, jfAccount);
}

void TJELineBuffer::SetJournalLineEntityName(int i, const QString &value)
{
    Assign(i, &TJELine::EntityName, value, jfEntity);
}

void TJELineBuffer::SetJournalLineMemo(int i, const QString &value)
{
    Assign(i, &TJELine::Memo, value, jfMemo);
}

void TJELineBuffer::SetJournalLineMemo(int i, QString &&value)
{
    Assign(i, &TJELine::Memo, std::move(value), jfMemo);
}

void TJELineBuffer::SetJournalLineType(int i, std::uint8_t value)
{
    Assign(i, &TJELine::LineType, value, jfType);
}

void TJELineBuffer::SetJournalLineAmount(int i, const QString &value)
{
    Assign(i, &TJELine::Amount, value, jfAmount);
}

void TJELineBuffer::SetJournalLineAmount(int i, QString &&value)
{
    Assign(i, &TJELine::Amount, std::move(value), jfAmount);
}

void TJELineBuffer::SetTransactionDate(const QString &value)
{
    FTransactionDate = value;
    FDateSet = true;
}

void TJELineBuffer::SetRefNumber(const QString &value)
{
    FRefNumber = value;
    FRefSet = true;
}

void TJELineBuffer::Reset()
{
    // The texts are moved, not copied, and whatever was still left from the Reset before this one
    // is freed here.
    FFormer.Lines.assign(std::make_move_iterator(FLines.begin()), std::make_move_iterator(FLines.end()));
    FLines.clear();
    FRows.clear();
    FTransactionDate.clear();
    FRefNumber.clear();
    FDateSet = false;
    FRefSet = false;
}

void TJELineBuffer::SetRowRef(int i, const QString &date, const QString &desc, const QString &total,
                              bool isCheck)
{
    At(i);   // checks the index
    // The first row ref grows the list to all lines at once; the entries in between stay invalid
    // until they are set.
    if (FRows.size() < FLines.size())
        FRows.resize(FLines.size());
    FRows[i] = TJERowRef{true, date, desc, total, isCheck};
}

TJERowRef TJELineBuffer::RowRef(int i) const
{
    // RowAt checks only the upper end and answers an invalid ref past it, so the index must be
    // checked against the lines first.
    At(i);
    return RowAt(i);
}

const TJERowRef &TJELineBuffer::RowAt(int i) const
{
    // A shared empty ref lets the function return a reference even for a line that has none.
    static const TJERowRef none;
    return i < FRows.size() ? FRows.at(i) : none;
}

// ----- amounts -----

bool TryReadJEAmount(const QString &text, Currency &value)
{
    // Zeroed first, so every failed read leaves zero; AmountOr0 in the balancing code relies on
    // this.
    value = Currency();
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // Digits plain or grouped in threes by commas, then an optional point and decimals.
    static const QRegularExpression shape(
        QStringLiteral("^[+-]?(?:\\d+|\\d{1,3}(?:,\\d{3})+)?(?:\\.\\d+)?$"));
    // Both number parts of the pattern are optional, so a lone "-" would match; the second test
    // demands a digit. ".5" reads, "1,23" does not.
    if (!shape.match(t).hasMatch() || !t.contains(QRegularExpression(QStringLiteral("\\d"))))
        return false;
    QString plain = t;
    // The pattern has already checked the grouping, so the commas can simply go: "1,234.50"
    // becomes "1234.50".
    plain.remove(QLatin1Char(','));
    const std::optional<Currency> read = Currency::TryParse(plain);
    if (!read)
        return false;
    value = *read;
    return true;
}

QString FormatJEAmount(Currency value)
{
    return value.ToFixed(2);
}

bool JESignedAmount(const TJELine &line, Currency &value)
{
    value = Currency();
    if (line.Amount.trimmed().isEmpty())
        return true;
    Currency amount;
    if (!TryReadJEAmount(line.Amount, amount))
        return false;
    // A negative text turns the side around: "-5" on a debit line counts as plus 5, like a credit
    // of 5.
    value = line.LineType == jltCredit ? amount : -amount;
    return true;
}

bool JEOverLineLimit(int lines)
{
    // Exactly 1024 lines still pass; 1025 do not.
    return lines > kJEMaxLines;
}

int JELineLimit(int setting)
{
    if (setting <= 0)
        return 1000;
    // A setting of 5 gives 10 and one of 5000 gives 1024, so a part always has room for
    // transaction lines beside its two balancing lines.
    return std::clamp(setting, 10, kJEMaxLines);
}

QString NewQBDRequestId()
{
    const QUuid id = QUuid::createUuid();
    // The widths fit the largest values, 4294967295 (10 digits) and 65535 (5 digits), and the zero
    // padding keeps the length at 20.
    return QStringLiteral("%1%2%3")
        .arg(quint32(id.data1), 10, 10, QLatin1Char('0'))
        .arg(quint16(id.data2), 5, 10, QLatin1Char('0'))
        .arg(quint16(id.data3), 5, 10, QLatin1Char('0'));
}

// ----- split planner -----

namespace {

// Adds a line's amount to the debit or credit sum (an unreadable amount was refused before).
void AddToSums(const TJELine &line, Currency &debits, Currency &credits)
{
    Currency amount;
    if (line.Amount.trimmed().isEmpty() || !TryReadJEAmount(line.Amount, amount))
        return;
    (line.LineType == jltCredit ? credits : debits) += amount;
}

bool Differs(Currency a, Currency b)
{
    return !SameMoney(a, b);
}

} // namespace

bool TJELineBuffer::PlanSplit(int txLines, int limit, TJEPlan &plan, QString &reason,
                              int sentParts) const
{
    // On a refusal the plan can still hold sums and the parts finished so far, so callers must go
    // by the answer, not by whether Parts is empty.
    plan = TJEPlan{};
    reason.clear();
    const int n = JournalLineCount();
    const int t = txLines;
    if (t < 0 || n < t + 2) {
        reason = QStringLiteral("fewer lines than expected");
        return false;
    }

    QList<Currency> signedAmounts(n);
    for (int i = 0; i < n; ++i) {
        if (!JESignedAmount(FLines.at(i), signedAmounts[i])) {
            reason = QStringLiteral("line %1 has an amount that does not read (%2)")
                         .arg(i)
                         .arg(FLines.at(i).Amount);
            return false;
        }
        AddToSums(FLines.at(i), plan.Debits, plan.Credits);
    }
    plan.AccountNet = signedAmounts.at(0) + signedAmounts.at(t + 1);
    const QString firstAccount = FLines.at(0).AccountName;
    const QString secondAccount = FLines.at(t + 1).AccountName;

    // Buffer indexes of the transaction lines, without the two account lines and lines never
    // filled. An unfilled line has no amount, so leaving it out cannot upset the balance.
    QList<int> tx;
    Currency sigma;
    for (int i = 1; i < n; ++i) {
        if (i == t + 1 || FLines.at(i).Assigned.IsEmpty())
            continue;
        tx.append(i);
        sigma += signedAmounts.at(i);
    }
    if (tx.isEmpty()) {
        reason = QStringLiteral("no transaction lines");
        return false;
    }
    // Account lines of -150 and +30 need transaction lines that add up to +120; otherwise the
    // entry was wrong before any cutting.
    if (Differs(plan.AccountNet + sigma, Currency())) {
        reason = QStringLiteral("the entry does not balance as built: debits %1, credits %2")
                     .arg(FormatJEAmount(plan.Debits), FormatJEAmount(plan.Credits));
        return false;
    }

    const int u = int(tx.size());
    // Two lines of each part are kept back for the balancing lines, one per group.
    const int room = std::max(1, JELineLimit(limit) - 2);
    const int parts = (u + room - 1) / room;
    // Spreads the lines evenly instead of leaving a short last part. With a limit of 1000 and 2000
    // transaction lines, room is 998, parts is 3 and size is 667, giving 667, 667 and 666. Since
    // size never exceeds room, the last part is never empty.
    const int size = (u + parts - 1) / parts;

    for (int k = 0; k < parts; ++k) {
        const int from = k * size;
        const int to = std::min((k + 1) * size, u);
        Currency firstSum, secondSum;
        bool hasFirst = false, hasSecond = false;
        for (int p = from; p < to; ++p) {
            const int i = tx.at(p);
            // Indexes up to t belong to the first group. One part can hold the end of the first
            // group and the start of the second, so the sums are kept apart.
            if (i <= t) {
                firstSum += signedAmounts.at(i);
                hasFirst = true;
            } else {
                secondSum += signedAmounts.at(i);
                hasSecond = true;
            }
        }

        TJEPart part;
        auto addBalancing = [&](const QString &account, Currency sum) {
            TJELine line;
            line.AccountName = account;
            // Opposite side to the lines it balances: a sum of +100, mostly credits, gives a debit
            // of 100.00.
            line.LineType = sum >= Currency() ? jltDebit : jltCredit;
            line.Amount = FormatJEAmount(sum.Abs());
            // With 2 parts already sent and 3 planned now, the first one here reads "Part 3 of 5".
            line.Memo = QStringLiteral("Part %1 of %2").arg(k + 1 + sentParts).arg(parts + sentParts);
            line.Assigned = {jfAccount, jfMemo, jfType, jfAmount};
            part.Lines.append(line);
            part.Src.append(-1);
            Currency s;
            // Read back from the formatted text, so the total reflects the cents really written,
            // not the sum before rounding.
            JESignedAmount(line, s);
            plan.PartsAccountNet += s;
        };
        auto addTx = [&](int i) {
            part.Lines.append(FLines.at(i));
            part.Src.append(i);
            // Rows grows only with transaction lines, so its indexes differ from those of Lines
            // and Src once a balancing line is present.
            part.Rows.append(RowAt(i));
            ++part.TxLines;
        };
        // A group whose lines cancel out within the part gets no balancing line, which would only
        // carry 0.00.
        if (hasFirst && !firstSum.IsZero())
            addBalancing(firstAccount, firstSum);
        for (int p = from; p < to; ++p)
            if (tx.at(p) <= t)
                addTx(tx.at(p));
        if (hasSecond && !secondSum.IsZero())
            addBalancing(secondAccount, secondSum);
        for (int p = from; p < to; ++p)
            if (tx.at(p) > t)
                addTx(tx.at(p));

        for (const TJELine &line : part.Lines)
            AddToSums(line, part.Debits, part.Credits);
        // Compared exactly, unlike the whole entry, which goes through SameMoney. A sum with more
        // than two decimals loses them in its balancing line, and the part is then refused.
        if (part.Debits != part.Credits || JEOverLineLimit(int(part.Lines.size()))) {
            reason = QStringLiteral("part %1 of %2 would not balance (debits %3, credits %4, %5 lines)")
                         .arg(k + 1)
                         .arg(parts)
                         .arg(FormatJEAmount(part.Debits), FormatJEAmount(part.Credits))
                         .arg(part.Lines.size());
            return false;
        }
        plan.TxLines += part.TxLines;
        plan.Parts.append(part);
    }

    // Last check over all parts: every transaction line was placed once, and the balancing lines
    // together move the account by the same amount as the two original account lines.
    if (plan.TxLines == u && !Differs(plan.PartsAccountNet, plan.AccountNet))
        return true;
    reason = QStringLiteral("the parts would change the entry (%1 of %2 lines, account %3 instead of %4)")
                 .arg(plan.TxLines)
                 .arg(u)
                 .arg(FormatJEAmount(plan.PartsAccountNet), FormatJEAmount(plan.AccountNet));
    return false;
}

// ----- into the kit -----

namespace {

void CopyLines(const QList<TJELine> &lines, const QString &date, bool dateSet, const QString &ref,
               bool refSet, TiqbJournalEntry &entry)
{
    // The count goes in before any line is addressed by its index.
    entry.SetJournalLineCount(int(lines.size()));
    if (dateSet)
        entry.SetTransactionDate(date);
    if (refSet)
        entry.SetRefNumber(ref);
    for (int i = 0; i < lines.size(); ++i) {
        const TJELine &line = lines.at(i);
        if (line.Assigned.Has(jfAccount))
            entry.SetJournalLineAccountName(i, line.AccountName);
        // Any type other than jltCredit goes out as a debit, the same reading the sums use.
        if (line.Assigned.Has(jfType))
            entry.SetJournalLineType(i, line.LineType == jltCredit ? jltCredit : jltDebit);
        if (line.Assigned.Has(jfAmount))
            entry.SetJournalLineAmount(i, line.Amount);
        if (line.Assigned.Has(jfMemo))
            entry.SetJournalLineMemo(i, line.Memo);
        if (line.Assigned.Has(jfEntity))
            entry.SetJournalLineEntityName(i, line.EntityName);
    }
}

} // namespace

void TJELineBuffer::CopyTo(TiqbJournalEntry &entry) const
{
    CopyLines(FLines, FTransactionDate, FDateSet, FRefNumber, FRefSet, entry);
}

void TJELineBuffer::CopyPartTo(const TJEPart &part, TiqbJournalEntry &entry) const
{
    // A part has no date or reference of its own, so the buffer must not be Reset until its last
    // part is copied.
    CopyLines(part.Lines, FTransactionDate, FDateSet, FRefNumber, FRefSet, entry);
}
