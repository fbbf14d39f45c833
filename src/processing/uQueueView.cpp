/*
 * Turns table fields and stored texts into the words, dates, amounts and counts that the queue and
 * its task views show. The routines taking a table and a field name look the field up and pass it
 * to their twin taking a field pointer, which treats null like a blank value. Dates are read in
 * the user's format, then written either digit by digit or through a fixed English locale. The two
 * state objects hold answers between calls and use the program clock to limit how often the
 * caller's lookup runs.
 */
#include "uQueueView.h"

#include "data/uStatementTable.h"
#include "platform/uClock.h"
#include "platform/uCurrency.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "ui/uCardText.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Month names come out in English whatever locale the user's system has.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

QDate ReadUserDate(const QString &text)
{
    return TLocaleService::ParseDate(QStringView(text).trimmed());
}

QString Format(const QDate &date, const char *format)
{
    return kEnglish.toString(date, QString::fromLatin1(format));
}

// "mm/dd/yyyy" and "h:nn AM/PM" written digit by digit: the task views format a date or two per
// row of thousands, and the locale's general formatter (or a printf) is most of such a walk.
void PutDigits(QChar *&at, int value, int width)
{
    // Filling from the right pads with zeros, so 7 in width 2 becomes 07. A value with more digits
    // than the width loses its leading ones, and a negative one would not give digits, so callers
    // pass values that fit.
    for (int i = width - 1; i >= 0; --i, value /= 10)
        at[i] = QChar(u'0' + value % 10);
    at += width;
}

QString UsDateText(const QDate &date)
{
    // One form for every date shown: the padded short date format, as a statement's lines are
    // written. A month-first format with "/" (the US one) is written digit by digit.
    const QString format = TLocaleService::ShortDateFormat();
    // The quick path writes two-digit months and days even when the user's format is M/d/yyyy;
    // other separators and orders go to StatementDateText.
    if (TLocaleService::DateSeparator() != QLatin1Char('/') || !format.startsWith(QLatin1Char('M')))
        return StatementDateText(date);
    // The buffer below has room for exactly four year digits.
    if (date.year() < 0 || date.year() > 9999)
        return Format(date, "MM/dd/yyyy");
    // The text starts uninitialized, so the writes below must fill its ten places exactly: 2 + 1 +
    // 2 + 1 + 4.
    QString text(10, Qt::Uninitialized);
    QChar *at = text.data();
    PutDigits(at, date.month(), 2);
    *at++ = u'/';
    PutDigits(at, date.day(), 2);
    *at++ = u'/';
    PutDigits(at, date.year(), 4);
    return text;
}

QString UsTimeText(const QTime &time)
{
    const int hour = time.hour();
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    // The length must match what is written: 15:05 gives "3:05 PM" with 7 characters, 00:07 gives
    // "12:07 AM" with 8.
    QString text(hour12 >= 10 ? 8 : 7, Qt::Uninitialized);
    QChar *at = text.data();
    PutDigits(at, hour12, hour12 >= 10 ? 2 : 1);
    *at++ = u':';
    PutDigits(at, time.minute(), 2);
    *at++ = u' ';
    *at++ = hour < 12 ? u'A' : u'P';
    *at++ = u'M';
    return text;
}

} // namespace

QString MonthText(const QDate &date)
{
    return date.isValid() ? Format(date, "MMM yyyy") : QString();
}

QString StatementPeriodLabel(const QString &from, const QString &to, bool monthOnly)
{
    const QDate last = ReadUserDate(to);
    if (!last.isValid() || last.year() <= 2004)
        return {};
    if (monthOnly)
        return MonthText(last);
    // The first date is read only after the last one has passed, so an unreadable start still
    // leaves a label made from the end month.
    const QDate first = ReadUserDate(from);
    if (!first.isValid() || first > last || (first.year() == last.year() && first.month() == last.month()))
        return Format(last, "MMMM yyyy");
    if (first.year() == last.year())
        return Format(first, "MMM d") + QStringLiteral(" to ") + Format(last, "MMM d, yyyy");
    return Format(first, "MMM d, yyyy") + QStringLiteral(" to ") + Format(last, "MMM d, yyyy");
}

QString DurationText(const QString &text)
{
    const QString trimmed = text.trimmed();
    qint64 seconds = -1;
    bool ok = false;
    const qint64 whole = trimmed.toLongLong(&ok);   // the usual shape, read without the decimal parser
    const double plain = ok ? double(whole) : trimmed.toDouble(&ok);   // invariant decimal format
    if (ok && std::isfinite(plain)) {
        seconds = std::llround(plain);
    } else {
        // Minutes and seconds are not held below 60, so "0:90:00" counts as 5400 seconds and shows
        // "90 min 0 s".
        static const QRegularExpression hms(QStringLiteral(R"(^(-?\d+):(-?\d+):(-?\d+(?:\.\d*)?)$)"));
        const QRegularExpressionMatch m = hms.match(trimmed);
        if (!m.hasMatch())
            return trimmed;
        const double total = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble();
        seconds = std::llround(total);
        // The pattern lets the parts carry a minus sign; a sum below zero is no duration, and its
        // text is returned instead.
        if (total < 0)
            return trimmed;
    }
    // A read of a few hundredths of a second is not one of no time at all.
    if (seconds == 0 && ok && plain > 0)
        return QStringLiteral("under 1 s");
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" s");
    // Hours are not split off: 3725 seconds show as "62 min 5 s".
    return QString::number(seconds / 60) + QStringLiteral(" min ") + QString::number(seconds % 60) + QStringLiteral(" s");
}

QString RowValueText(const TField *field)
{
    if (!field || field->IsNull())
        return {};
    try {
        return field->AsString().trimmed();
    } catch (const std::exception &) {
        return {};   // a row value the view cannot read shows empty
    }
}

QString FirstFieldText(const TMemTable &dataSet, const QString &fieldNames)
{
    // The order of the names is their priority; a missing, null or blank field just passes the
    // turn to the next name.
    for (const QString &name : fieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString text = RowValueText(dataSet.FindField(name.trimmed()));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

namespace {

// The trimmed unique ids of a view's rows, a row without one under a key of its own.
QStringList RowIds(const TMemTable *view, const QString &tag)
{
    QStringList ids;
    if (!view || !view->Active())
        return ids;
    const TField *uid = view->FindField(QStringLiteral("UNIQUE_ID"));
    const int rows = view->RecordCount();
    for (int r = 0; r < rows; ++r) {
        const QString id = uid ? view->DisplayText(r, uid->Index()).trimmed() : QString();
        // The tag differs per view, so a row without an id stays distinct: "queue#3" is never
        // cancelled by "reading#3".
        ids << (id.isEmpty() ? tag + QString::number(r) : id);
    }
    return ids;
}

} // namespace

int StatementsQueuedCount(const TMemTable *sendQueue, const TMemTable *queue, const TMemTable *reading)
{
    // A set makes a shared id count once: with A and B to send, B, C and D in the queue and D
    // being read, the result is A, B and C, so 3.
    QSet<QString> waiting;
    for (const QString &id : RowIds(sendQueue, QStringLiteral("send#")))
        waiting.insert(id);
    if (!queue || !queue->Active())
        return int(waiting.size());
    // Without the id column, rows would get made-up keys that match nothing being read, so plain
    // row counts are subtracted instead: 2 to send, 5 in the queue and 2 being read give 5.
    if (!queue->FindField(QStringLiteral("UNIQUE_ID"))) {
        // Rows that cannot be told apart: the list less those being read.
        const int readingRows = reading && reading->Active() ? reading->RecordCount() : 0;
        return int(waiting.size()) + std::max(0, queue->RecordCount() - readingRows);
    }
    const QStringList readingIds = RowIds(reading, QStringLiteral("reading#"));
    const QSet<QString> beingRead(readingIds.cbegin(), readingIds.cend());
    // Rows being read are only kept from being added here; an id that the send queue has already
    // put in the set stays counted.
    for (const QString &id : RowIds(queue, QStringLiteral("queue#")))
        if (!beingRead.contains(id))
            waiting.insert(id);
    return int(waiting.size());
}

QString LinesCellText(const QString &fieldName, const QString &text)
{
    if (fieldName.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0)
        return StatementDateShown(text);
    return text;
}

QString UsDateOf(const QString &text)
{
    const QDate date = ReadUserDate(text);
    return date.isValid() ? UsDateText(date) : text.trimmed();
}

int FieldAsInt(const TField *field)
{
    if (!field || field->IsNull())
        return 0;
    if (const auto value = field->TryAsInteger())
        return int(*value);
    bool ok = false;
    // toInt takes whole numbers only, so a text such as "12.0" gives 0, the same answer as a
    // missing field.
    const int value = field->AsString().trimmed().toInt(&ok);
    return ok ? value : 0;
}

int FieldAsInt(const TMemTable &dataSet, const QString &fieldName)
{
    return FieldAsInt(dataSet.FindField(fieldName));
}

void FieldTimeTexts(const TField *field, QString &dateTime, QString &time)
{
    // Both outputs are emptied first, so the early returns below leave no text of an earlier row
    // behind.
    dateTime.clear();
    time.clear();
    if (!field || field->IsNull())
        return;
    const std::optional<QDateTime> value = field->TryAsDateTime();
    if (!value) {
        // A field that holds no date-time gives its raw text to both outputs, so asking for the
        // time alone changes nothing there.
        dateTime = time = field->AsString();
        return;
    }
    // Day 2 of the old date serials (1 January 1900) and before: no real date.
    if (!value->isValid() || value->date() < QDate(1900, 1, 1))
        return;
    time = UsTimeText(value->time());
    dateTime = UsDateText(value->date()) + QLatin1Char(' ') + time;
}

QString FieldTimeText(const TField *field, bool timeOnly)
{
    QString dateTime, time;
    FieldTimeTexts(field, dateTime, time);
    return timeOnly ? time : dateTime;
}

QString FieldTimeText(const TMemTable &dataSet, const QString &fieldName, bool timeOnly)
{
    return FieldTimeText(dataSet.FindField(fieldName), timeOnly);
}

bool FieldDollars(const TField *field, QString &text)
{
    if (!field || field->IsNull())
        return false;
    // The caller's text is written only on success; when the answer is false it keeps what it
    // held.
    const std::optional<Currency> amount = field->TryAsCurrency();
    if (!amount)
        return false;
    text = FormatDollars(*amount);
    return true;
}

bool FieldDollars(const TMemTable &dataSet, const QString &fieldName, QString &text)
{
    return FieldDollars(dataSet.FindField(fieldName), text);
}

QString ClientNameById(TMemTable *clients, qint64 clientId)
{
    if (!clients || !clients->Active())
        return {};
    try {
        // Locate moves the cursor it runs on, so the search uses a clone and the clients table
        // stays on its row.
        TMemTable cursor;
        cursor.CloneCursor(*clients, false);
        if (!cursor.Locate(QStringLiteral("ID"), QVariant(clientId)))
            return {};
        return cursor.FieldByName(QStringLiteral("Client_Name")).AsString().trimmed();
    } catch (const std::exception &) {
        return {};
    }
}

bool IsReadingCellText(const QString &transactionsCell)
{
    const QString cell = transactionsCell.trimmed();
    // A blank cell counts as still being read; the two words must match exactly, including case,
    // once the spaces are trimmed.
    return cell.isEmpty() || cell == QLatin1String("Closer look") || cell == QLatin1String("Reading");
}

bool TQueueReadCache::RowReading(int row, const std::function<bool(int)> &compute)
{
    const qint64 now = TClock::TickCount();
    // The age runs from the last emptying, not from each row's own entry: emptied at 1000, a row
    // stored at 1080 goes with the rest at 1085.
    if (now - FClearedAt > 84) {
        FRows.clear();
        FClearedAt = now;
    }
    // A stored false is an answer too, so the entry itself is looked for rather than its value.
    const auto it = FRows.constFind(row);
    if (it != FRows.constEnd())
        return it.value();
    bool reading = false;
    try {
        reading = compute(row);
    } catch (const std::exception &) {
        reading = false;   // a row that cannot be read counts as not being read, cached too
    }
    FRows.insert(row, reading);
    return reading;
}

QString TQueueMonthMemory::Month(const QString &uniqueId, bool quick, const std::function<QString()> &find)
{
    // An unknown id and one stored with an empty month look the same here, and both go on to the
    // retry test.
    const QString known = FMonth.value(uniqueId);
    if (!known.isEmpty())
        return known;
    const qint64 now = TClock::TickCount();
    const auto tried = FTried.constFind(uniqueId);
    // The wait depends on the present call, not the one that failed: after a miss at 10000 a quick
    // call searches again from 11000, another from 15000.
    if (tried != FTried.constEnd() && now - tried.value() < (quick ? 1000 : 5000))
        return {};
    // The time is noted before the search, so one that raises has to wait its turn as well.
    FTried.insert(uniqueId, now);
    QString month;
    try {
        month = find();
    } catch (const std::exception &) {
        month.clear();
    }
    FMonth.insert(uniqueId, month);
    return month;
}

void TQueueMonthMemory::Clear()
{
    // Both maps go together; attempt times left behind would hold back the next search for up to
    // five seconds.
    FMonth.clear();
    FTried.clear();
}

QList<TMemoLine> RefreshReportLines(int queueRows, int readingRows, int closerCount)
{
    QList<TMemoLine> lines{{QString(), false},
                           {QStringLiteral("Status Updated."), true},
                           {QString(), false},
                           {QStringLiteral("Tavrel is reading your statements:"), false}};
    lines << TMemoLine{readingRows == 1 ? QStringLiteral("  1 statement still to go")
                                        : QStringLiteral("  %1 statements still to go").arg(readingRows)};
    // This can fall below zero when more rows are being read than the queue holds; the test for
    // less than 2 then shows "0 finished".
    const int finished = queueRows - readingRows;
    if (finished == 1)
        lines << TMemoLine{QStringLiteral("  1 finished")};
    else if (finished < 2)
        lines << TMemoLine{QStringLiteral("  0 finished")};
    else
        lines << TMemoLine{QStringLiteral("  %1 finished").arg(finished)};
    if (closerCount > 0)
        lines << TMemoLine{QStringLiteral("  Taking a closer look at %1 of %2, a few extra minutes")
                               .arg(closerCount)
                               .arg(readingRows)};
    lines << TMemoLine{};
    return lines;
}

QList<TMemoLine> ReadingOverLines(const QString &stopNote, int queuedCount)
{
    if (stopNote.isEmpty())
        return {{QString()},
                {QStringLiteral("The Tavrel cloud completed all tasks!")},
                {QString()},
                {QStringLiteral("Preparing Data for Quickbooks..."), true},
                {QString()}};
    QList<TMemoLine> lines{{QString()}, {stopNote}, {QString()}};
    // The test depends on the note's exact English wording, so a change to that phrase must be
    // made here too, or the line about picking statements up appears when nothing waits.
    if (!stopNote.contains(QLatin1String("Nothing else is waiting"))) {
        // The count only picks between "it" and "them"; 0 takes the plural.
        lines << TMemoLine{queuedCount == 1 ? QStringLiteral("Send to Cloud (Continue) picks it up whenever you are ready.")
                                            : QStringLiteral("Send to Cloud (Continue) picks them up whenever you are ready.")};
        lines << TMemoLine{};
    }
    return lines;
}
