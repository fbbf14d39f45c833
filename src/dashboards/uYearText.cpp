/*
 * Turns raw text, table fields and ids into dates, month numbers and account digits, and turns
 * dates and months back into English display text. A statement's date text goes through
 * StatementDate to a QDate, StatementMonth picks the month it counts for, and the month text
 * functions print that number. The field readers turn a missing field or a failed conversion into
 * an empty value, zero or false, so one bad row does not stop a caller. No changeable state is
 * shared, so the functions can be called in any order.
 */
#include "uYearText.h"

#include "platform/uClock.h"
#include "platform/uMemTable.h"

#include <QStringList>

#include <array>

namespace {

constexpr std::array<const char *, 12> kShortMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char *, 12> kLongMonths{"January", "February", "March",     "April",
                                                   "May",     "June",     "July",      "August",
                                                   "September", "October", "November", "December"};

// Both ends are included. StatementDate and UidUploaded use this to turn away years that are valid
// for QDate but come from misread text.
bool TrustedYear(int year)
{
    return year >= 2005 && year <= 2100;
}

// A whole number, or fallback when the text is not one.
int TrimmedNumberOr(QStringView text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// An empty text gives false, so a bare sign at the end of a time is not taken for a zone. Only
// ASCII digits count.
bool AllDigits(QStringView text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !text.isEmpty();
}

// Splits off a trailing zone ("Z", "+hh:mm", "+hhmm", "+hh") of an ISO text; the offset in seconds.
bool SplitZone(QString &text, int &offsetSeconds, bool &hasZone)
{
    // The outputs are set first, so a text without a zone returns true with offset 0. False is
    // kept for a zone that is malformed or out of range.
    offsetSeconds = 0;
    hasZone = false;
    if (text.endsWith(QLatin1Char('Z'), Qt::CaseInsensitive)) {
        text.chop(1);
        hasZone = true;
        return true;
    }
    const int t = text.indexOf(QLatin1Char('T'), 0, Qt::CaseInsensitive);
    // The sign must stand after the T, otherwise the dashes of the date itself would be taken for
    // a zone.
    const int sign = std::max(text.lastIndexOf(QLatin1Char('+')), text.lastIndexOf(QLatin1Char('-')));
    if (t < 0 || sign <= t)
        return true;
    QString zone = text.mid(sign + 1);
    zone.remove(QLatin1Char(':'));
    if (!AllDigits(zone) || (zone.size() != 2 && zone.size() != 4))
        return false;
    const int hours = zone.left(2).toInt();
    const int minutes = zone.size() == 4 ? zone.mid(2).toInt() : 0;
    if (hours > 23 || minutes > 59)
        return false;
    // "-05:30" becomes "0530", then -(5 * 60 + 30) * 60 = -19800 seconds.
    offsetSeconds = (hours * 60 + minutes) * 60 * (text.at(sign) == QLatin1Char('-') ? -1 : 1);
    hasZone = true;
    text.truncate(sign);
    return true;
}

} // namespace

// Counts months on one line, so neighbouring months differ by 1 even across a year's end. March
// 2024 is 2024 * 12 + 3 - 1 = 24290; month must be 1 to 12.
int MonthNumber(int year, int month)
{
    return year * 12 + month - 1;
}

int MonthOfDate(const QDate &date)
{
    if (!date.isValid())
        return -1;
    return MonthNumber(date.year(), date.month());
}

int MonthYear(int monthNo)
{
    return monthNo / 12;
}

// Undoes MonthNumber for numbers from 0 up: 24290 % 12 + 1 = 3, March. The "no month" value -1
// would give 0 here, so callers test for it first.
int MonthInYear(int monthNo)
{
    return monthNo % 12 + 1;
}

// The last transaction wins over the closing date: a statement to April 3 whose last transaction
// is on March 29 counts for March. With neither date valid the result is -1.
int StatementMonth(const QDate &statementTo, const QDate &lastTransaction)
{
    if (lastTransaction.isValid())
        return MonthOfDate(lastTransaction);
    return MonthOfDate(statementTo);
}

QDate StatementDate(const QString &text)
{
    const QStringView s = QStringView(text).trimmed();
    if (s.isEmpty())
        return {};
    int year = 0;
    int month = 0;
    int day = 0;
    // A dash at the fifth place marks year-month-day; whatever follows the tenth character, such
    // as a time, is ignored.
    if (s.size() >= 10 && s.at(4) == QLatin1Char('-')) {
        year = TrimmedNumberOr(s.mid(0, 4), 0);
        month = TrimmedNumberOr(s.mid(5, 2), 0);
        day = TrimmedNumberOr(s.mid(8, 2), 0);
    } else {
        const qsizetype blank = s.indexOf(QLatin1Char(' '));
        const QStringView date = blank < 0 ? s : s.left(blank);
        const QList<QStringView> parts = date.split(QLatin1Char('/'));
        if (parts.size() != 3)
            return {};
        month = TrimmedNumberOr(parts.at(0), 0);
        day = TrimmedNumberOr(parts.at(1), 0);
        year = TrimmedNumberOr(parts.at(2), 0);
        // "24" becomes 2024. An unreadable year falls back to 0 and becomes 2000, which
        // TrustedYear still refuses.
        if (year >= 0 && year <= 99)
            year += 2000;
        // Month first is the rule; the two are swapped only when that cannot be right. "25/3/2024"
        // becomes March 25, while "4/3/2024" stays April 3.
        if (month > 12 && day >= 1 && day <= 12)
            std::swap(month, day);
    }
    if (!TrustedYear(year) || !QDate::isValid(year, month, day))
        return {};
    return QDate(year, month, day);
}

TYGTime IsoTime(const QString &text)
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return {};
    int offset = 0;
    bool hasZone = false;
    if (!SplitZone(s, offset, hasZone))
        return {};
    // Read the clock part as UTC so that no local rule (a summer-time gap) can move it.
    QDateTime clock = QDateTime::fromString(s + QLatin1Char('Z'), Qt::ISODateWithMs);
    if (!clock.isValid())
        return {};
    clock.setTimeSpec(Qt::UTC);
    // The offset is taken away to reach UTC: 10:00 at -05:30 is moved 19800 seconds forward to
    // 15:30.
    return clock.addSecs(-offset);
}

// Keeps the date and clock digits and only relabels them as UTC, without converting: 09:30 local
// stays 09:30.
TYGTime ClockReading(const QDateTime &value)
{
    if (!value.isValid())
        return {};
    return QDateTime(value.date(), value.time(), Qt::UTC);
}

TYGTime ClockNow()
{
    return ClockReading(TClock::Now());
}

QString NumberLast4(const QString &accountNumber)
{
    // The last four digits, read from the end (the digits of the whole text are never copied).
    QChar last4[4];
    int found = 0;
    for (qsizetype i = accountNumber.size() - 1; i >= 0 && found < 4; --i) {
        const QChar c = accountNumber.at(i);
        // Fills the buffer from its right end, so the digits keep their order although they are
        // read backwards: "12-3456-78" gives "5678".
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            last4[3 - found++] = c;
    }
    // Fewer than four digits give nothing rather than a partial number.
    if (found < 4)
        return {};
    return QString(last4, 4);
}

QString NameLast4(const QString &accountName)
{
    const QString name = accountName.trimmed();
    if (name.size() < 4 || !AllDigits(QStringView(name).right(4)))
        return {};
    // A fifth digit in front means the four are the tail of a longer number, not a last-four of
    // their own.
    if (name.size() > 4 && name.at(name.size() - 5).isDigit())
        return {};
    const QString last4 = name.right(4);
    const int asYear = last4.toInt();
    // Four digits that read as a year are refused: "Savings 2023" gives nothing, "Checking 4821"
    // gives "4821".
    if (asYear >= 1990 && asYear <= 2099)
        return {};
    return last4;
}

QString UidUser(const QString &uid)
{
    const QStringList parts = uid.split(QStringLiteral("--"));
    if (parts.size() > 2)
        return parts.at(2).trimmed();
    return {};
}

TUidUpload UidUploaded(const QString &uid)
{
    TUidUpload result;
    const QStringList parts = uid.split(QStringLiteral("--"));
    if (parts.size() < 3)
        return result;
    // Set before the time is checked, so a result can carry a user without a valid Time.
    result.User = parts.at(2).trimmed();
    const QStringList date = parts.at(0).split(QLatin1Char('-'));
    const QStringList time = parts.at(1).split(QLatin1Char('-'));
    if (date.size() != 3 || time.size() < 3)
        return result;
    // The id's date runs day, month, year: "05-03-24--14-07-09--anna" is March 5, 2024 at
    // 14:07:09.
    const int day = TrimmedNumberOr(date.at(0), 0);
    const int month = TrimmedNumberOr(date.at(1), 0);
    int year = TrimmedNumberOr(date.at(2), -1);
    // The fallback is -1 because 0 is a valid hour, minute and second; unreadable parts must fail
    // QTime::isValid and not pass as midnight.
    const int hour = TrimmedNumberOr(time.at(0), -1);
    const int minute = TrimmedNumberOr(time.at(1), -1);
    const int second = TrimmedNumberOr(time.at(2), -1);
    if (year >= 0 && year <= 99)
        year += 2000;
    if (!TrustedYear(year) || !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return result;
    result.Time = QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    return result;
}

QString UserSpelling(const TYGUsers *users, const QString &name)
{
    if (!users || name.isEmpty())
        return name;
    // The match ignores case and returns the spelling stored in the list; a name not found there
    // comes back unchanged.
    for (auto it = users->cbegin(); it != users->cend(); ++it)
        if (it.value().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    return name;
}

QString RemovalReasonText(const QString &code)
{
    const QString c = code.trimmed().toLower();
    static const QHash<QString, QString> texts{
        {QStringLiteral("removed-in-review"), QStringLiteral("Removed in the review")},
        {QStringLiteral("deleted-all-pending"), QStringLiteral("Removed with all the statements waiting in the queue")},
        {QStringLiteral("reread-unreadable"), QStringLiteral("Tavrel sent the file to be read again")},
        {QStringLiteral("reread-no-transactions"), QStringLiteral("Tavrel sent the file to be read again")},
        {QStringLiteral("reread-failed-twice"), QStringLiteral("It could not be read, even after a second try")},
        {QStringLiteral("reread-file-missing"), QStringLiteral("The file was no longer on the computer to read again")},
        {QStringLiteral("resend-as-card"), QStringLiteral("Sent again as a credit card statement")},
        {QStringLiteral("resend-as-bank"), QStringLiteral("Sent again as a bank statement")},
    };
    const auto it = texts.constFind(c);
    if (it != texts.cend())
        return it.value();
    // Must come after the exact lookup, since a listed code starts with the same prefix and has
    // its own text. Other unknown codes give an empty text.
    if (c.startsWith(QLatin1String("removed-")))
        return QStringLiteral("Removed from the queue");
    return {};
}

QString AccountKindText(bool isCC)
{
    return isCC ? QStringLiteral("Credit card") : QStringLiteral("Bank account");
}

QString MonthShortText(int monthNo)
{
    // A negative number would lead to an index outside the month table.
    if (monthNo < 0)
        return {};
    return QString::fromLatin1(kShortMonths[size_t(MonthInYear(monthNo) - 1)]) + QLatin1Char(' ')
           + QString::number(MonthYear(monthNo));
}

QString MonthLongText(int monthNo)
{
    if (monthNo < 0)
        return {};
    return QString::fromLatin1(kLongMonths[size_t(MonthInYear(monthNo) - 1)]) + QLatin1Char(' ')
           + QString::number(MonthYear(monthNo));
}

QString DayText(const QDate &date, bool withYear)
{
    if (!date.isValid())
        return {};
    QString text = QString::fromLatin1(kShortMonths[size_t(date.month() - 1)]) + QLatin1Char(' ')
                   + QString::number(date.day());
    if (withYear)
        text += QStringLiteral(", ") + QString::number(date.year());
    return text;
}

QString PeriodText(const QDate &from, const QDate &to)
{
    if (from.isValid() && to.isValid()) {
        // The year is shown once when both dates share it: "Jan 5 to Feb 4, 2024", but "Dec 15,
        // 2023 to Jan 14, 2024".
        const bool sameYear = from.year() == to.year();
        return DayText(from, !sameYear) + QStringLiteral(" to ") + DayText(to, true);
    }
    if (to.isValid())
        return QStringLiteral("Ends ") + DayText(to, true);
    return {};
}

QString DayTimeText(const TYGTime &time, bool withYear)
{
    if (!time.isValid())
        return {};
    const int hour = time.time().hour();
    // Hours 0 and 12 both show as 12: 00:05 is "12:05 AM" and 12:05 is "12:05 PM".
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return DayText(time.date(), withYear) + QStringLiteral(" at ")
           + QString::asprintf("%d:%.2d %s", hour12, time.time().minute(), hour < 12 ? "AM" : "PM");
}

QString FieldText(const TField *f)
{
    try {
        if (!f || f->IsNull())
            return {};
        return f->AsString().trimmed();
    } catch (const std::exception &) {
        return {};   // an unreadable value reads as empty, like a missing one
    }
}

qint64 FieldInt(const TField *f)
{
    if (!f || f->IsNull())
        return 0;
    try {
        return f->AsLargeInt();
    } catch (const std::exception &) {
        bool ok = false;
        // When the direct read throws, the value's text is parsed instead. A result of 0 can
        // therefore mean zero, null, missing or unreadable.
        const qint64 value = FieldText(f).toLongLong(&ok);
        return ok ? value : 0;
    }
}

TYGTime FieldTime(const TField *f)
{
    try {
        if (!f || f->IsNull())
            return {};
        return ClockReading(f->AsDateTime());
    } catch (const std::exception &) {
        return {};   // a value that is no date-time reads as none
    }
}

// True only when the value is known to be empty. A missing field gives false, whereas a null value
// in an existing field gives true.
bool FieldBlobEmpty(const TField *f)
{
    try {
        if (!f)
            return false;
        if (f->IsNull())
            return true;
        return f->IsBlob() && f->AsBytes().isEmpty();
    } catch (const std::exception &) {
        return false;   // unreadable: not known to be empty
    }
}

QString RowText(const TMemTable &table, const QString &field)
{
    return FieldText(table.FindField(field));
}

qint64 RowInt(const TMemTable &table, const QString &field)
{
    return FieldInt(table.FindField(field));
}

// The caller owns the clone and must check for nullptr, which stands for a missing or inactive
// table.
std::unique_ptr<TMemTable> CloneRows(TMemTable *table)
{
    if (!table || !table->Active())
        return nullptr;
    auto clone = std::make_unique<TMemTable>();
    clone->CloneCursor(*table, false);
    if (!table->Filter().isEmpty() || table->Filtered()) {
        // The options and the text are set before the filter is switched on, so it starts with its
        // final settings.
        clone->SetFilterOptions(table->FilterOptions());
        clone->SetFilter(table->Filter());
        clone->SetFiltered(table->Filtered());
    }
    // Comes after the filter, so the clone starts on the first row that passes it.
    clone->First();
    return clone;
}
