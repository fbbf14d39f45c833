/*
 * Changes many lines of a statement at once: the signs of totals, deletion of check lines without
 * a number, and a new year or month for the dates. Each edit goes straight to the lines table,
 * except the date change, which is first planned without writing and then applied, so one
 * impossible date stops all of it. Plan and apply match lines by position alone, so both walk the
 * table in its natural order and the lines must not be added, deleted or reordered in between.
 * Word lists loaded from two text files steer the guessing of signs.
 */
#include "uBulkEdits.h"

#include "uLineGuards.h"

#include "data/uTableFields.h"
#include "platform/uFolders.h"
#include "platform/uMemTable.h"
#include "review/uReviewRows.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>

namespace {

void SetTotal(TMemTable &lines, const TLineFields &f, Currency total)
{
    lines.Edit();
    f.Total.SetAsCurrency(total);
    lines.Post();
}

// Visits every line from the first with the grid's controls disabled, and comes back to the first.
void EachLine(TMemTable &lines, const std::function<void()> &visit)
{
    if (!LinesBrowsable(lines))
        return;
    lines.Refresh();
    const TControlsHeld held(lines);
    // Next starts from wherever visit leaves the cursor, so a visitor may edit the current line
    // but must not move to another or delete it.
    for (lines.First(); !lines.Eof(); lines.Next())
        visit();
    lines.First();
}

// Reads a word file: one word a line, blank lines skipped. False when it cannot be read.
bool ReadWordFile(const QString &path, QStringList &words, QString &error)
{
    // A missing file is no error and leaves the caller's words as they were, whereas an existing
    // empty file replaces them with an empty list.
    if (!QFile::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = path;
        return false;
    }
    QStringList read;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            read << line.trimmed();
    words = read;
    return true;
}

bool ContainsWord(const TLineFields &f, const QString &word)
{
    // Matches any part of the text, not whole words, so "fee" is also found in "COFFEE".
    return f.Description.AsString().toUpper().contains(word.toUpper());
}

bool HasDigit(const QString &text)
{
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    return false;
}

// A date of the lines or of the statement's period, as the program writes them (month first).
QDate ReadUsDate(const QString &text)
{
    const QString t = text.trimmed();
    // The first format that fits wins: "3/4/2026" is March 4. Text that fits none gives an invalid
    // date, which the callers treat as nothing to move.
    for (const char *format : {"M/d/yyyy", "M-d-yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(t, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    return {};
}

// The date with the new year or month; invalid when that day does not exist.
QDate Moved(const QDate &date, TDatePart part, int value)
{
    // February 29, 2024 moved to 2025 is invalid, as is January 31 moved to month 2; the day is
    // never adjusted to fit.
    return part == TDatePart::Year ? QDate(value, date.month(), date.day()) : QDate(date.year(), value, date.day());
}

QString UsText(const QDate &d) { return d.toString(QStringLiteral("MM/dd/yyyy")); }

// The typed year (four digits) or month (1 to 12); 0 when it is not one.
int TypedValue(TDatePart part, const QString &typed)
{
    const QString t = typed.trimmed();
    if (part == TDatePart::Year) {
        static const QRegularExpression year(QStringLiteral("^[1-9][0-9]{3}$"));
        return year.match(t).hasMatch() ? t.toInt() : 0;
    }
    static const QRegularExpression month(QStringLiteral("^[0-9]{1,2}$"));
    // "0" and "13" pass the pattern but fail the range test, so they give 0 as well.
    const int m = month.match(t).hasMatch() ? t.toInt() : 0;
    return (m >= 1 && m <= 12) ? m : 0;
}

// Runs body with the table in its natural order; the index comes back afterwards.
void InNaturalOrder(TMemTable &lines, const std::function<void()> &body)
{
    const QString index = lines.IndexFieldNames();
    lines.SetIndexFieldNames(QString());
    // Restoring in a destructor brings the index back even when body throws. The cursor goes to
    // the first line, because the position from before is not kept.
    struct Restore
    {
        TMemTable &T;
        QString Index;
        ~Restore()
        {
            T.SetIndexFieldNames(Index);
            T.First();
        }
    } restore{lines, index};
    body();
}

} // namespace

void ConvertAllTotals(TMemTable &lines, bool toCredits)
{
    if (!LinesBrowsable(lines))
        return;
    const TLineFields f(lines);
    EachLine(lines, [&] {
        // The sign is set from the absolute value, not flipped, so a second run changes nothing:
        // -12.50 becomes 12.50 as a credit and stays so.
        const Currency abs = f.Total.AsCurrency().Abs();
        SetTotal(lines, f, toCredits ? abs : -abs);
    });
}

QString DebitWordsPath() { return DefaultDataRoot() + QStringLiteral("/DEBIT.TXT"); }
QString CreditWordsPath() { return DefaultDataRoot() + QStringLiteral("/CREDIT.TXT"); }

bool LoadGuessWords(TGuessWords &words, QString &error)
{
    // Works on a copy, so a failure in the second file does not leave the new debit words beside
    // the old credit words. On failure, error holds the path of the unreadable file.
    TGuessWords read = words;
    if (!ReadWordFile(DebitWordsPath(), read.Debit, error) || !ReadWordFile(CreditWordsPath(), read.Credit, error))
        return false;
    words = read;
    return true;
}

void GuessDebitsCredits(TMemTable &lines, const TGuessWords &words, bool cardStatement)
{
    if (!LinesBrowsable(lines))
        return;
    const TLineFields f(lines);
    const Currency zero;
    // On a bank statement a debit word makes the total negative; on a card statement it makes it
    // positive. A total that already has the right sign is kept, so matching several debit words
    // does not flip it back and forth.
    for (const QString &word : words.Debit)
        EachLine(lines, [&] {
            if (!ContainsWord(f, word))
                return;
            const Currency t = f.Total.AsCurrency();
            const bool flip = cardStatement ? t <= zero : t > zero;
            SetTotal(lines, f, flip ? -t : t);
        });
    // Runs after the debit words, so a credit word wins on a line that matches both: on a bank
    // statement 20.00 first becomes -20.00 and then 20.00 again.
    for (const QString &word : words.Credit)
        EachLine(lines, [&] {
            if (!ContainsWord(f, word))
                return;
            const Currency t = f.Total.AsCurrency();
            const bool flip = cardStatement ? t >= zero : t < zero;
            SetTotal(lines, f, flip ? -t : t);
        });
}

bool IsCheckLineWithoutWord(const QString &description, const std::function<bool(const QString &)> &hasCheckWord)
{
    const QString upper = description.toUpper();
    // The trailing space is required: "CHECK 1021" goes on to the tests below, "CHECKING FEE" does
    // not.
    if (!upper.contains(QStringLiteral("CHECK ")))
        return false;
    // Found anywhere in the text, each of these rules the line out. Because of " CHECK " with a
    // space before it, "PAID CHECK 1021" is not taken as a check line either.
    static const char *const kNotChecks[] = {" CHECK ",        "CHECK CARD",     "ECHECK ",
                                             "CHECK REVERSAL", "CHECK ORDER FEE REFUND",
                                             "CHECK COPY FEE REFUND", "CHECK OUT", "CHECK DEPOSIT",
                                             "CHECK ORDER",    "ATM",            "E-CHECK "};
    for (const char *word : kNotChecks)
        if (upper.contains(QLatin1String(word)))
            return false;
    // Without a hasCheckWord function the description counts as having no such word.
    return !(hasCheckWord && hasCheckWord(description));
}

int DeleteNumberlessChecks(TMemTable &lines, bool depositStubs, const std::function<bool(const QString &)> &hasCheckWord)
{
    if (!LinesBrowsable(lines))
        return 0;
    lines.Refresh();
    lines.First();
    const TControlsHeld held(lines);
    int deleted = 0;
    // Taken before anything is deleted: each pass either deletes a line or moves on by one, so
    // this many passes cover the table and the loop ends even if Eof is not reached.
    const int steps = lines.RecordCount();
    const TField &description = TLineFields(lines).Description;
    for (int i = 0; i < steps && !lines.Eof(); ++i) {
        const QString desc = description.AsString();
        const bool check = IsCheckLineWithoutWord(desc, hasCheckWord);
        const bool numberless = check && !HasDigit(desc);
        // "Deposit " is itself 8 characters long, so below 9 only that bare text passes, in
        // exactly this case; "Deposit 5" has 9 and stays.
        const bool stub = depositStubs && !check && desc.contains(QStringLiteral("Deposit ")) && desc.size() < 9;
        if (numberless || stub) {
            // No Next here, since after a delete the cursor is on the line that followed, and
            // moving on would skip it.
            lines.Delete();
            ++deleted;
        } else {
            lines.Next();
        }
    }
    return deleted;
}

TDateChangePlan PlanDateChange(TMemTable &lines, TDatePart part, const QString &typed, const QString &periodFrom,
                               const QString &periodTo)
{
    TDateChangePlan plan;
    const int value = TypedValue(part, typed);
    if (value == 0) {
        plan.Error = part == TDatePart::Year ? QStringLiteral("\"%1\" is not a year. Type the year with four digits, like 2026.").arg(typed.trimmed())
                                             : QStringLiteral("\"%1\" is not a month. Type a number from 1 to 12.").arg(typed.trimmed());
        return plan;
    }
    // The impossible date is put together as text because no QDate can hold it: 02/29/2024 with
    // year 2025 is shown as 02/29/2025.
    const auto fail = [&](const QString &what, const QDate &from) {
        const QString moved = part == TDatePart::Year ? QStringLiteral("%1/%2/%3").arg(from.month(), 2, 10, QLatin1Char('0')).arg(from.day(), 2, 10, QLatin1Char('0')).arg(value)
                                                      : QStringLiteral("%1/%2/%3").arg(value, 2, 10, QLatin1Char('0')).arg(from.day(), 2, 10, QLatin1Char('0')).arg(from.year());
        plan.Error = QStringLiteral("%1 would become %2, a day that does not exist. Nothing was changed.").arg(what, moved);
    };
    const QDate from = ReadUsDate(periodFrom);
    const QDate to = ReadUsDate(periodTo);
    // Both ends must be readable. Otherwise the period texts stay empty, which tells
    // ApplyDateChange to leave the task alone, while the lines are still planned.
    if (from.isValid() && to.isValid()) {
        const QDate newFrom = Moved(from, part, value);
        const QDate newTo = Moved(to, part, value);
        if (!newFrom.isValid()) {
            fail(QStringLiteral("The statement's first date %1").arg(UsText(from)), from);
            return plan;
        }
        if (!newTo.isValid()) {
            fail(QStringLiteral("The statement's last date %1").arg(UsText(to)), to);
            return plan;
        }
        plan.PeriodFrom = UsText(newFrom);
        plan.PeriodTo = UsText(newTo);
    }
    if (!LinesBrowsable(lines))
        return plan;
    const TLineFields f(lines);
    InNaturalOrder(lines, [&] {
        WalkLines(lines, [&] {
            // The visitor cannot stop the walk, so after the first error the remaining lines are
            // passed over and that error is the one reported.
            if (!plan.Error.isEmpty())
                return;
            const QString text = f.Date.AsString();
            const QDate date = ReadUsDate(text);
            QString moved;
            if (date.isValid()) {
                const QDate newDate = Moved(date, part, value);
                if (!newDate.isValid()) {
                    fail(QStringLiteral("The line %1 %2").arg(text.trimmed(), f.Description.AsString().trimmed()), date);
                    return;
                }
                moved = UsText(newDate);
            }
            // A line without a readable date adds an empty entry; leaving it out would shift the
            // dates of the lines after it.
            plan.LineDates << moved;
        });
    });
    // Drops what was collected before the error, so a failed plan carries no dates.
    if (!plan.Error.isEmpty()) {
        plan.LineDates.clear();
        plan.PeriodFrom.clear();
        plan.PeriodTo.clear();
    }
    return plan;
}

void ApplyDateChange(TMemTable &lines, TMemTable *task, const TDateChangePlan &plan)
{
    if (!plan.Error.isEmpty())
        return;
    // The period is written only when there is a task record and the plan holds a period; the
    // lines below do not depend on it.
    if (task && task->Active() && !task->IsEmpty() && !plan.PeriodFrom.isEmpty()) {
        task->Edit();
        task->FieldByName(QStringLiteral("TRANSACTIONS_DATED_FROM")).SetAsString(plan.PeriodFrom);
        task->FieldByName(QStringLiteral("TRANSACTIONS_DATED_TO")).SetAsString(plan.PeriodTo);
        task->Post();
    }
    if (!LinesBrowsable(lines))
        return;
    const TLineFields f(lines);
    // Besides matching the plan's positions, this keeps a line from moving during the walk when
    // the table was sorted by the date being changed.
    InNaturalOrder(lines, [&] {
        int i = 0;
        EachLine(lines, [&] {
            // Lines beyond the end of the plan get an empty text and, like those with an
            // unreadable date, are left unchanged.
            const QString moved = i < plan.LineDates.size() ? plan.LineDates.at(i) : QString();
            ++i;
            if (moved.isEmpty())
                return;
            lines.Edit();
            f.Date.SetAsString(moved);
            lines.Post();
        });
    });
}
