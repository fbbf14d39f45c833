/*
 * Turns dates, times and numbers into the user's text and back, with one set of formats: the
 * pinned one if there is one, else the system's. The service functions take a copy of that set
 * under a lock and do their work on the copy. Dates are read as plain numbers first and by the
 * short date pattern second. Numbers are brought to "," and "." form before the Currency grammar
 * judges them, and are written the other way round, from plain text to the user's separators.
 */
#include "uLocale.h"

#include "uClock.h"

#include <QLocale>
#include <QStringList>
#include <QTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace {

// Guards gPinned. It is not recursive, so nothing called while it is held may ask for Formats.
std::mutex gLock;
std::optional<TLocaleFormats> gPinned;

const TLocaleFormats &SystemFormats()
{
    // Read once, at the first use with nothing pinned; a later change of the system locale is not
    // seen while the program runs.
    static const TLocaleFormats formats = TLocaleFormats::FromLocale(QLocale::system());
    return formats;
}

// The order of day, month and year in a date pattern: "DMY", "MDY" or "YMD" (three letters and a
// terminating zero).
std::array<char, 4> FieldOrder(QStringView pattern)
{
    std::array<char, 4> order{};
    int found = 0;
    for (const QChar c : pattern) {
        const char field = c == QLatin1Char('d') ? 'D' : c == QLatin1Char('M') ? 'M' : c == QLatin1Char('y') ? 'Y' : 0;
        // Only the first of each letter counts, and the search covers just the filled part of the
        // array: "dd.MM.yyyy" gives DMY, "yyyy-MM-dd" gives YMD.
        if (field == 0 || found == 3 || std::find(order.begin(), order.begin() + found, field) != order.begin() + found)
            continue;
        order[size_t(found++)] = field;
    }
    // A pattern that lacks the day, the month or the year is taken as month first.
    if (found != 3)
        return {'M', 'D', 'Y', 0};
    return order;
}

bool ReadNumber(QStringView text, int maxDigits, int &out)
{
    // The length limit also keeps the sum below from overflowing, as callers ask for four digits
    // at most. Signs, spaces and non-ASCII digits fail, and out is left untouched on failure.
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    out = value;
    return true;
}

// A two-digit year within 50 years of this year, as Windows reads it.
int ExpandYear(int twoDigits)
{
    const int thisYear = TClock::Today().year();
    // Starts in the current century and moves by one if needed, so the result lies from 49 years
    // back to 50 years ahead. In 2026, 76 gives 2076 and 77 gives 1977; in 2060, 05 gives 2105.
    int year = thisYear / 100 * 100 + twoDigits;
    if (year > thisYear + 50)
        year -= 100;
    else if (year <= thisYear - 50)
        year += 100;
    return year;
}

QDate ParseNumericDate(QStringView text, const TLocaleFormats &formats)
{
    // Two or three numbers between separators; parts[3] only notes that there were more.
    std::array<QStringView, 4> parts;
    int count = 0;
    qsizetype start = 0;
    // k runs one past the last character so that the end of the text closes the last part. Two
    // separators in a row leave an empty part, which ReadNumber refuses later.
    for (qsizetype k = 0; k <= text.size() && count < 4; ++k) {
        const bool atEnd = k == text.size();
        const bool separator = !atEnd && (text[k] == formats.DateSeparator || text[k] == QLatin1Char('/') ||
                                          text[k] == QLatin1Char('-') || text[k] == QLatin1Char('.'));
        if (atEnd || separator) {
            parts[size_t(count++)] = text.mid(start, k - start);
            start = k + 1;
        }
    }
    if (count < 2 || count > 3)
        return {};
    // yyyy-MM-dd whatever the user's order.
    if (count == 3 && parts[0].size() == 4) {
        // Four characters in front settle the order: if this reading fails, the user's order is
        // not tried.
        int y = 0, m = 0, d = 0;
        if (ReadNumber(parts[0], 4, y) && ReadNumber(parts[1], 2, m) && ReadNumber(parts[2], 2, d))
            return QDate(y, m, d);
        return {};
    }
    std::array<char, 4> order = FieldOrder(formats.ShortDateFormat);
    // Closes the gap left by the year and ends the order after two letters: YMD becomes MD, DMY
    // becomes DM.
    if (count == 2)
        *std::remove(order.begin(), order.begin() + 3, 'Y') = 0;
    // This year only when the text has none: reading the clock in local time costs more than
    // the rest of the parse.
    int day = 0, month = 0, year = 0;
    if (count == 2)
        year = TClock::Today().year();
    for (int k = 0; k < count; ++k) {
        const char field = order[size_t(k)];
        const QStringView part = parts[size_t(k)];
        if (field == 'Y') {
            // One or three digits are no year; without this test ReadNumber would accept them.
            if (part.size() != 2 && part.size() != 4)
                return {};
            if (!ReadNumber(part, 4, year))
                return {};
            if (part.size() == 2)
                year = ExpandYear(year);
        } else if (!ReadNumber(part, 2, field == 'D' ? day : month)) {
            return {};
        }
    }
    // QDate itself refuses impossible days such as 31 February, so the result can still be invalid
    // here.
    return QDate(year, month, day);
}

QTime ParseTime(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return {};
    int addHours = -1;   // -1: 24-hour clock
    // The marker is looked for at the end with or without a space before it, so "9:30PM" and "9:30
    // PM" read alike.
    const QStringView upper = text.right(2);
    if (upper.compare(QLatin1String("AM"), Qt::CaseInsensitive) == 0 ||
        upper.compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0) {
        addHours = upper.compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0 ? 12 : 0;
        text = text.chopped(2).trimmed();
    }
    const QList<QStringView> parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return {};
    int h = 0, m = 0, s = 0, ms = 0;
    // The hour may have one digit but the minutes need two: "9:05" reads, "9:5" does not.
    if (!ReadNumber(parts[0], 2, h) || parts[1].size() != 2 || !ReadNumber(parts[1], 2, m))
        return {};
    if (parts.size() == 3) {
        const QList<QStringView> secondParts = parts[2].split(QLatin1Char('.'));
        if (secondParts.size() > 2 || secondParts[0].size() != 2 || !ReadNumber(secondParts[0], 2, s))
            return {};
        if (secondParts.size() == 2 && !ReadNumber(secondParts[1], 3, ms))
            return {};
    }
    if (addHours >= 0) {
        if (h < 1 || h > 12)
            return {};
        // The remainder turns hour 12 into 0 before the half day is added: 12 AM is 0, 12 PM is
        // 12, 9 PM is 21.
        h = h % 12 + addHours;
    }
    return QTime(h, m, s, ms);
}

QString GroupDigits(QStringView digits, QChar separator)
{
    QString grouped;
    // The first group takes what is left over from groups of three, or a full three when nothing
    // is: "1234567" starts with "1", "123456" with "123".
    const qsizetype lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    grouped += digits.left(lead);
    for (qsizetype k = lead; k < digits.size(); k += 3) {
        // A null separator means the locale does not group, and the digits are joined again
        // unchanged.
        if (!separator.isNull())
            grouped += separator;
        grouped += digits.mid(k, 3);
    }
    return grouped;
}

// "-1234.50" (plain, "." decimals) with the user's separators and grouping.
QString LocalizePlain(const QString &plain, const TLocaleFormats &formats)
{
    QStringView text(plain);
    QString result;
    // The sign is set aside before grouping, or it would count as a digit and "-123456" would come
    // out as "-,123,456".
    if (text.startsWith(QLatin1Char('-'))) {
        result += QLatin1Char('-');
        text = text.mid(1);
    }
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    result += GroupDigits(point < 0 ? text : text.left(point), formats.ThousandSeparator);
    if (point >= 0) {
        result += formats.DecimalSeparator;
        result += text.mid(point + 1);
    }
    return result;
}

// The text with the user's separators made the invariant "," and "." (both at once, so "1.234,56"
// becomes "1,234.56"); the grouping is then checked by the amount grammar.
QString Canonical(QStringView text, const TLocaleFormats &formats)
{
    QString plain;
    plain.reserve(text.size());
    // Such locales often group with a no-break space, which users seldom type, so any space
    // character between digits counts as the separator. The outer spaces are trimmed first and
    // never become commas.
    const bool spaceGrouping = formats.ThousandSeparator.isSpace();
    for (const QChar c : text.trimmed()) {
        if (c == formats.DecimalSeparator)
            plain += QLatin1Char('.');
        else if (c == formats.ThousandSeparator || (spaceGrouping && c.isSpace()))
            plain += QLatin1Char(',');
        else if (c == QLatin1Char('.') || c == QLatin1Char(','))
            plain += QChar(QChar::ReplacementCharacter);   // another locale's separator never reads
        else
            plain += c;
    }
    return plain;
}

}   // namespace

TLocaleFormats TLocaleFormats::US()
{
    return {QStringLiteral("M/d/yyyy"), QLatin1Char('/'), QStringLiteral("h:mm AP"),
            QStringLiteral("h:mm:ss AP"), QLatin1Char('.'), QLatin1Char(',')};
}

TLocaleFormats TLocaleFormats::DayFirst(QChar dateSeparator)
{
    // A dot between date fields goes with the comma as decimal separator and the dot for
    // thousands, as in 31.12.2024 and 1.234,56. Any other date separator gives 1,234.56.
    const bool dot = dateSeparator == QLatin1Char('.');
    return {QStringLiteral("dd%1MM%1yyyy").arg(dateSeparator), dateSeparator, QStringLiteral("HH:mm"),
            QStringLiteral("HH:mm:ss"), dot ? QLatin1Char(',') : QLatin1Char('.'),
            dot ? QLatin1Char('.') : QLatin1Char(',')};
}

TLocaleFormats TLocaleFormats::FromLocale(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return US();
    TLocaleFormats formats;
    QString date = locale.dateFormat(QLocale::ShortFormat);
    // The test comes first because replacing "yy" in a pattern that already has "yyyy" would
    // double it to eight letters.
    if (!date.contains(QLatin1String("yyyy")))
        date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    formats.ShortDateFormat = date;
    // The first character that is not a letter is the separator, so "d.M.yyyy" gives the dot; the
    // slash stays for a pattern made of letters alone.
    formats.DateSeparator = QLatin1Char('/');
    for (const QChar c : date) {
        if (!c.isLetter()) {
            formats.DateSeparator = c;
            break;
        }
    }
    formats.ShortTimeFormat = locale.timeFormat(QLocale::ShortFormat);
    // The long form is the short one with seconds put in after the minutes: "h:mm AP" becomes
    // "h:mm:ss AP".
    formats.LongTimeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!formats.LongTimeFormat.contains(QLatin1String("ss")))
        formats.LongTimeFormat.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    // Only the first character of each separator is kept. An empty group separator becomes a null
    // QChar, which GroupDigits takes as no grouping.
    formats.DecimalSeparator = decimal.isEmpty() ? QLatin1Char('.') : decimal.front();
    formats.ThousandSeparator = group.isEmpty() ? QChar() : group.front();
    return formats;
}

TLocaleFormats TLocaleService::Formats()
{
    const std::lock_guard<std::mutex> guard(gLock);
    // Returned as a copy, so a caller's formats stay whole when another thread pins or resets them
    // afterwards.
    return gPinned ? *gPinned : SystemFormats();
}

QString TLocaleService::ShortDateFormat()
{
    return Formats().ShortDateFormat;
}

QChar TLocaleService::DateSeparator()
{
    return Formats().DateSeparator;
}

QChar TLocaleService::DecimalSeparator()
{
    return Formats().DecimalSeparator;
}

QChar TLocaleService::ThousandSeparator()
{
    return Formats().ThousandSeparator;
}

QString TLocaleService::FormatDate(const QDate &date)
{
    if (!date.isValid())
        return {};
    // The C locale supplies digits and month names, so the text has ASCII digits and English names
    // whatever the system language; ParseDate reads with the same locale.
    return QLocale::c().toString(date, Formats().ShortDateFormat);
}

QString TLocaleService::FullDateFormat()
{
    // The short date walked in runs: d -> dd, M -> MM, y -> yyyy, other characters as they are.
    const QString format = ShortDateFormat();
    QString pattern;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype j = i;
        // Takes the whole run of one letter, so its length does not matter: "M/d/yyyy" gives
        // "MM/dd/yyyy", and "d MMM yyyy" gives "dd MM yyyy" with the month as a number.
        while (j < format.size() && format.at(j).toLower() == c.toLower())
            ++j;
        const QChar lower = c.toLower();
        if (lower == QLatin1Char('d'))
            pattern += QStringLiteral("dd");
        else if (lower == QLatin1Char('m'))
            pattern += QStringLiteral("MM");
        else if (lower == QLatin1Char('y'))
            pattern += QStringLiteral("yyyy");
        else if (c.isLetter() || c == QLatin1Char('\''))
            return QString();   // quoted text or another letter: no plain date form
        else
            pattern += format.mid(i, j - i);
        i = j;
    }
    return pattern;
}

QString TLocaleService::FormatFullDate(const QDate &date)
{
    if (!date.isValid())
        return {};
    QString pattern = FullDateFormat();
    if (pattern.isEmpty()) {
        const QString sep(DateSeparator());
        pattern = QStringLiteral("MM") + sep + QStringLiteral("dd") + sep + QStringLiteral("yyyy");
    }
    return QLocale::c().toString(date, pattern);
}

QString TLocaleService::FormatStamp(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    const QDateTime local = dateTime.toLocalTime();
    return FormatFullDate(local.date()) + QLatin1Char(' ') + QLocale::c().toString(local.time(), Formats().ShortTimeFormat);
}

QDate TLocaleService::ParseDate(QStringView text)
{
    const TLocaleFormats formats = Formats();
    text = text.trimmed();
    if (text.isEmpty())
        return {};
    // With "d MMM yyyy" the separator is a space, so "5 Jan 2024" splits into three parts, fails
    // here on "Jan" and is then read by the pattern below.
    const QDate numeric = ParseNumericDate(text, formats);
    if (numeric.isValid())
        return numeric;
    // A short format with month names ("d MMM yyyy") is read as it is written.
    return QLocale::c().toDate(text.toString(), formats.ShortDateFormat);
}

QString TLocaleService::FormatDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    // One copy serves both halves, so the date and the time come from the same set of formats.
    const TLocaleFormats formats = Formats();
    const QDateTime local = dateTime.toLocalTime();
    return QLocale::c().toString(local.date(), formats.ShortDateFormat) + QLatin1Char(' ') +
           QLocale::c().toString(local.time(), formats.LongTimeFormat);
}

QDateTime TLocaleService::ParseDateTime(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return {};
    const QString whole = text.toString();
    // The length test comes first because the characters at 4 and 10 are read directly.
    if (whole.size() >= 11 && whole[4] == QLatin1Char('-') && whole[10] == QLatin1Char('T')) {
        const QDateTime iso = QDateTime::fromString(whole, Qt::ISODateWithMs);
        if (iso.isValid())
            return iso.toLocalTime();
    }
    // Only the first space divides date from time, so "9:30 PM" reaches ParseTime in one piece.
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    const QDate date = ParseDate(space < 0 ? text : text.left(space));
    if (!date.isValid())
        return {};
    if (space < 0)
        return QDateTime(date, QTime(0, 0));
    // A time that is there but does not read makes the whole text invalid; it is not taken as
    // midnight, which stands only for a missing time.
    const QTime time = ParseTime(text.mid(space + 1));
    if (!time.isValid())
        return {};
    return QDateTime(date, time);
}

QString TLocaleService::FormatNumber(double value, int decimals)
{
    const TLocaleFormats formats = Formats();
    if (!std::isfinite(value))
        return QString::number(value);
    // Up to four decimals and below 9.0e14 the value takes the same path as the Currency form.
    // Larger values and more decimals are written straight from the double, where a negative count
    // of decimals means none.
    if (decimals >= 0 && decimals <= 4 && std::fabs(value) < 9.0e14)
        return LocalizePlain(Currency::FromDouble(value).ToFixed(decimals), formats);
    return LocalizePlain(QString::number(value, 'f', qMax(decimals, 0)), formats);
}

QString TLocaleService::FormatNumber(Currency value, int decimals)
{
    return LocalizePlain(value.ToFixed(decimals), Formats());
}

std::optional<double> TLocaleService::ParseNumber(QStringView text)
{
    QString plain = Canonical(text, Formats());
    // Currency serves only as the grammar here: its value is dropped and the text is read again as
    // a double.
    if (!Currency::TryParse(plain))
        return std::nullopt;   // not a number as the user writes them
    // Commas can go now that the grammar has accepted them. From here "(1,234.50)" loses its comma
    // and brackets and gives -1234.5.
    plain.remove(QLatin1Char(','));
    bool negative = false;
    if (plain.size() >= 2 && plain.startsWith(QLatin1Char('(')) && plain.endsWith(QLatin1Char(')'))) {
        negative = true;
        plain = plain.mid(1, plain.size() - 2);
    }
    plain.remove(QLatin1Char('$'));
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    // Brackets already mean a negative number, so a minus sign inside them is refused rather than
    // turned back into a positive.
    if (!ok || !std::isfinite(value) || (negative && value < 0))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<Currency> TLocaleService::ParseMoney(QStringView text)
{
    return Currency::TryParse(Canonical(text, Formats()));
}

void TLocaleService::PinForTests(TPinnedLocale pinned)
{
    // The lock is not taken here, because the overload called below takes it and a second lock on
    // the same thread would hang.
    switch (pinned) {
    case TPinnedLocale::US:
        PinForTests(TLocaleFormats::US());
        return;
    case TPinnedLocale::DayFirstSlash:
        PinForTests(TLocaleFormats::DayFirst(QLatin1Char('/')));
        return;
    case TPinnedLocale::DayFirstDot:
        PinForTests(TLocaleFormats::DayFirst(QLatin1Char('.')));
        return;
    }
}

void TLocaleService::PinForTests(const TLocaleFormats &formats)
{
    const std::lock_guard<std::mutex> guard(gLock);
    gPinned = formats;
}

void TLocaleService::Reset()
{
    const std::lock_guard<std::mutex> guard(gLock);
    gPinned.reset();
}

QString FormatCounts(const QString &format, std::initializer_list<qint64> counts)
{
    QString out;
    auto next = counts.begin();
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size() && format[i + 1] == QLatin1Char('s')) {
            // Counts are used up in order: "%s of %s" with 1200 and 5000 gives "1,200 of 5,000" in
            // US formats. A "%s" beyond the last count becomes empty, and spare counts are
            // ignored.
            out += next != counts.end() ? TLocaleService::FormatNumber(double(*next++), 0) : QString();
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}
