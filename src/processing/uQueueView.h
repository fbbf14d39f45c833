#pragma once

// What the Processing Center's queue shows, as plain routines and small state objects: the
// statement month of a row, durations and row values of the task views, which queue rows are being
// read (cached for the grid's many paint calls), the month memory of rows, and the Activity
// window lines of a status refresh. GUI-free; the state objects belong to the GUI thread.

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

class TField;
class TMemTable;

// "Mar 2024" (month only), else the period: "March 2024" when from is unreadable, after to or in
// the same month; "Jan 5 to Mar 31, 2024" in one year; "Dec 5, 2023 to Jan 4, 2024" across years.
// Empty when to does not read or is not after 2004. Dates read with the user's date format.
QString StatementPeriodLabel(const QString &from, const QString &to, bool monthOnly);
// The month text of a statement's last date ("Mar 2024"); empty for an invalid date.
QString MonthText(const QDate &date);

// A duration in seconds ("125", "125.4") or h:m:s ("0:02:05", seconds may be decimal): "%d s"
// below a minute ("under 1 s" for less than half a second but more than none), else "%d min %d s".
// Any other text comes back trimmed.
QString DurationText(const QString &text);

// --- row values of the task views (never raise) -------------------------------------------------

// The first of the fields (";"-separated names) that exists and is not blank; empty when none.
QString FirstFieldText(const TMemTable &dataSet, const QString &fieldNames);
// The same routines for a field found once (null: missing), for walks over many rows.
QString RowValueText(const TField *field);
int FieldAsInt(const TField *field);
QString FieldTimeText(const TField *field, bool timeOnly);
// Both texts of one date-time field at once.
void FieldTimeTexts(const TField *field, QString &dateTime, QString &time);
bool FieldDollars(const TField *field, QString &text);
// The text as a date in the user's format, written mm/dd/yyyy; the trimmed text when it is none.
QString UsDateOf(const QString &text);
int FieldAsInt(const TMemTable &dataSet, const QString &fieldName);
// "h:nn AM/PM" or "mm/dd/yyyy h:nn AM/PM"; empty for a missing, null or pre-1900 value.
QString FieldTimeText(const TMemTable &dataSet, const QString &fieldName, bool timeOnly);
// "$1,234.50"; false when the field is missing, null or not money.
bool FieldDollars(const TMemTable &dataSet, const QString &fieldName, QString &text);
// The client's trimmed name from the clients table without moving it; empty when unknown.
QString ClientNameById(TMemTable *clients, qint64 clientId);

// --- the counters ------------------------------------------------------------------------------

// "Statements Queued": the statements of this workstation that wait for Send to Cloud (Continue),
// the files not yet uploaded (unsent rows of the send queue) and the statements of the list that
// the service has read (queue rows not among those being read); a statement in both counts once,
// by its unique id. The words "still queued" of the posting texts name the same statements. A
// closed view adds nothing. The cursors do not move.
int StatementsQueuedCount(const TMemTable *sendQueue, const TMemTable *queue, const TMemTable *reading);

// --- the lines of the statement in hand ---------------------------------------------------------

// The text the Processing Center's lines show for a field's text: a date in the user's short date
// form (as the review shows it), any other field as it is.
QString LinesCellText(const QString &fieldName, const QString &text);

// --- queue rows being read ----------------------------------------------------------------------

// A transactions cell that says the row is still being read.
bool IsReadingCellText(const QString &transactionsCell);

// The answer per grid row, kept for 84 ms (by the program clock) so that the many paint and text
// calls of one pass ask the table once. Clear() forgets at once (after a refresh).
class TQueueReadCache
{
public:
    bool RowReading(int row, const std::function<bool(int row)> &compute);
    void Clear() { FRows.clear(); FClearedAt = 0; }

private:
    QHash<int, bool> FRows;
    qint64 FClearedAt = 0;
};

// The month of each queue row by unique id: once found it is kept; a lookup that found nothing is
// tried again only after 1000 ms (quick: the row already has its transaction count) or 5000 ms.
class TQueueMonthMemory
{
public:
    QString Month(const QString &uniqueId, bool quick, const std::function<QString()> &find);
    void Clear();

private:
    QHash<QString, QString> FMonth;
    QHash<QString, qint64> FTried;
};

// --- the status refresh's lines in the Activity window ------------------------------------------

struct TMemoLine
{
    QString Text;
    bool Bold = false;
};

// After a refresh: statements still to go (tasks being read), finished (queue rows less those),
// and the closer look while one runs.
QList<TMemoLine> RefreshReportLines(int queueRows, int readingRows, int closerCount);
// When the reading is over: the "all done" lines, or the stop note and, unless it says nothing
// else waits, who picks the statements up.
QList<TMemoLine> ReadingOverLines(const QString &stopNote, int queuedCount);
