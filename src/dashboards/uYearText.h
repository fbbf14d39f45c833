#pragma once

// The Year view's small vocabulary: month numbers, statement dates and ids, last digits of account
// numbers, display texts, removal reasons and guarded readers of table fields. Pure; any thread.
//
// Date-times of the Year view (TYGTime): the clock reading as it was written, kept in a QDateTime
// marked as UTC (Qt::UTC). The service writes the workstations' local clock with a trailing "Z",
// statement ids carry the queuing computer's clock and the task table's values are that
// workstation's clock; none of them is converted between zones, so the same text shows the same
// time under every time zone. An invalid QDateTime is "no time" (0). Dates are QDate, invalid for 0.

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>


#include <memory>

class TField;
class TMemTable;

using TYGTime = QDateTime;

// Month number: year * 12 + month - 1; -1 for none.
int MonthNumber(int year, int month);
int MonthOfDate(const QDate &date);
int MonthYear(int monthNo);
int MonthInYear(int monthNo);   // 1..12
// The month of the last transaction date when valid, else of the statement end date, else -1.
int StatementMonth(const QDate &statementTo, const QDate &lastTransaction);

// "yyyy-mm-dd[...]" or "m/d/y[ time]" (a day-first text swaps); invalid when not a date to trust
// (year outside 2005..2100).
QDate StatementDate(const QString &text);
// ISO 8601 date-time: "Z" keeps the written clock, an explicit offset is applied; invalid when empty
// or not valid.
TYGTime IsoTime(const QString &text);
// The clock reading of a date-time (its date and time as they stand) as a TYGTime.
TYGTime ClockReading(const QDateTime &value);
// This computer's clock now, as a TYGTime.
TYGTime ClockNow();

QString NumberLast4(const QString &accountNumber);
QString NameLast4(const QString &accountName);

QString UidUser(const QString &uid);
struct TUidUpload
{
    TYGTime Time;
    QString User;
};
TUidUpload UidUploaded(const QString &uid);

using TYGUsers = QHash<QString, QString>;   // workstation -> user name
QString UserSpelling(const TYGUsers *users, const QString &name);

QString RemovalReasonText(const QString &code);
QString AccountKindText(bool isCC);
// CountText ("1 line", "12 lines"): the program's one, in ui/uCardText.h.
QString MonthShortText(int monthNo);
QString MonthLongText(int monthNo);
QString DayText(const QDate &date, bool withYear);
QString PeriodText(const QDate &from, const QDate &to);
QString DayTimeText(const TYGTime &time, bool withYear);

// Readers of one field of the current row of a table or clone (missing, null or unreadable: empty).
// The Field forms take a field found once (nullptr: missing), for walks over many rows.
QString FieldText(const TField *field);
qint64 FieldInt(const TField *field);
TYGTime FieldTime(const TField *field);
bool FieldBlobEmpty(const TField *field);
QString RowText(const TMemTable &table, const QString &field);
qint64 RowInt(const TMemTable &table, const QString &field);

// A second cursor on an open table's rows with its filter, on the first row; nullptr when the table
// is missing or closed. Walking it leaves the table's own cursor where it was.
std::unique_ptr<TMemTable> CloneRows(TMemTable *table);
