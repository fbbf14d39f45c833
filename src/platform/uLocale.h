#pragma once

#include "platform/uCurrency.h"

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <optional>

class QLocale;

// The user's date and number formats, as the program uses them. Patterns are Qt's (d, dd, M, MM,
// yyyy; h, hh, H, HH, mm, ss, AP).
struct TLocaleFormats
{
    QString ShortDateFormat;
    QChar DateSeparator;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QChar DecimalSeparator;
    QChar ThousandSeparator;

    static TLocaleFormats US();                               // M/d/yyyy, h:mm:ss AP, 1,234.56
    static TLocaleFormats DayFirst(QChar dateSeparator);      // dd/MM/yyyy or dd.MM.yyyy, 24 h
    // The formats of a Qt locale. The C locale gives the US formats; a two-digit year in the
    // locale's short date becomes four digits (a bookkeeping program never shows "1/5/24").
    static TLocaleFormats FromLocale(const QLocale &locale);
};

enum class TPinnedLocale
{
    US,              // M/d/yyyy, "/", ".", ","
    DayFirstSlash,   // dd/MM/yyyy, "/", ".", ","
    DayFirstDot,     // dd.MM.yyyy, ".", ",", "."
};

// The one place that answers date and number formats. It follows the system locale unless a test
// pins it. Any thread may call it.
class TLocaleService
{
public:
    TLocaleService() = delete;

    static TLocaleFormats Formats();
    static QString ShortDateFormat();
    static QChar DateSeparator();
    static QChar DecimalSeparator();
    static QChar ThousandSeparator();

    // The date in the short date format; an invalid date gives "".
    static QString FormatDate(const QDate &date);
    // A date as a user types it in the short date format: the day, month and year in the format's
    // order, one- or two-digit day and month, a two- or four-digit year (two digits fall within 50
    // years of today), separated by the date separator or any of "/", "-", "."; the year may be left
    // out (this year). "yyyy-MM-dd" is read as well. An invalid QDate when it does not read.
    static QDate ParseDate(QStringView text);

    // The form the program shows dates in: the short date's order and separator with a two-digit
    // day and month and a four-digit year ("MM/dd/yyyy", "dd.MM.yyyy"). Empty when the short date
    // holds quoted text or a letter other than d, M and y.
    static QString FullDateFormat();
    // A date in that form ("02/01/2024"); "MM/dd/yyyy" with the date separator when the short
    // date has no such form. An invalid date gives "".
    static QString FormatFullDate(const QDate &date);
    // The form of the program's own times (a file saved, a rule changed, a statement received):
    // FormatFullDate and the short time ("12/26/2026 3:31 AM"), in local time. Invalid gives "".
    static QString FormatStamp(const QDateTime &dateTime);

    // Short date and long time ("1/15/2025 9:30:00 AM"), in local time.
    static QString FormatDateTime(const QDateTime &dateTime);
    // A short date optionally followed by a time ("9:30", "9:30:15", "9:30 PM", "21:30"), or an
    // ISO 8601 date-time (an offset is kept as the same instant). Local time; invalid when it does
    // not read.
    static QDateTime ParseDateTime(QStringView text);

    // "#,##0.00" with the user's separators and the given number of decimals (rounded half away
    // from zero). The Currency form is exact.
    static QString FormatNumber(double value, int decimals = 2);
    static QString FormatNumber(Currency value, int decimals = 2);
    // A number typed with the user's separators (grouping optional); nothing when it does not read.
    static std::optional<double> ParseNumber(QStringView text);
    static std::optional<Currency> ParseMoney(QStringView text);

    // Tests: fixed formats until Reset.
    static void PinForTests(TPinnedLocale pinned);
    static void PinForTests(const TLocaleFormats &formats);
    static void Reset();
};

// The format with each "%s" replaced by the next count, written "#,##0" ("Sending %s lines").
QString FormatCounts(const QString &format, std::initializer_list<qint64> counts);
