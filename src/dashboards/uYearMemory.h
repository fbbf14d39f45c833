#pragma once

// The year memory: each user's record of the statements the program saw in the task table, with
// the facts the Year view needs, so that a statement keeps showing after it left the task table.
// It lives in "Tavrel-YearMemory-<partner>-<user>.txt" in the data folder (UTF-8 with a byte-order
// mark, CRLF lines, tab-separated fields, at most 20000 statement lines), is loaded once per path,
// fed from the task table every 15 s by the year watch, and rewritten (atomically, owner-only) only
// after a change. GUI thread only; no locks.

#include "uYearText.h"

#include "platform/uMemTable.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>

class TProgramTimer;

struct TYGMemRow
{
    qint64 ClientId = 0;
    int MonthNo = -1;
    int Lines = -1;           // -1: not read yet
    QDate DFrom, DTo;
    QString Last4;
    QDate Seen;               // the day the row was last noted with a change
    TYGTime Sent;             // to the minute; invalid: not posted yet
    bool IsCC = false;
    QString Account;
};

struct TYearMemory
{
    bool Loaded = false;
    QHash<QString, TYGMemRow> Rows;   // statement id -> row
    QString Path;
    bool Dirty = false;
    QHash<QString, QPair<QDate, QDate>> CsvPeriods;
    // Statement tables that gave no date, by statement id: their size and hash, so an unchanged
    // table is not decoded again.
    QHash<QString, QPair<qsizetype, size_t>> Undated;
    QHash<QString, QPair<qsizetype, size_t>> NoRange;
    // The task table's rows as the last whole feed read them: a tick finding them unchanged
    // has nothing to note.
    TRowsStamp FedStamp;
};
TYearMemory &YearMemory();

inline constexpr int kYearMemoryMaxRows = 20000;

QString MemNamePart(const QString &text);
// The file of the current partner id and OS account in the data folder; empty without a partner
// id or a data folder (never the current directory).
QString MemPath();
QDate MemDay(const QString &text);
TYGTime MemMinute(const QString &text);

// Parses the file's text into rows (the reading rules of MemLoad).
QHash<QString, TYGMemRow> ParseYearMemory(const QByteArray &bytes);
// The file's bytes for the rows: the newest kYearMemoryMaxRows by Seen, oldest first.
QByteArray YearMemoryBytes(const QHash<QString, TYGMemRow> &rows);

// The task table's fields that the Year view reads, found once for a walk over its rows (nullptr for
// a field the table does not have). Valid while the table keeps its fields.
struct TYGTaskFields
{
    explicit TYGTaskFields(const TMemTable &table);
    const TField *Uid, *ClientId, *StatementFrom, *StatementTo, *DatedFrom, *DatedTo, *Received, *Converted,
        *Sent, *Transactions, *EntriesFound, *AccountNumber, *AccountName, *QBAccount, *CreditCard, *Csv,
        *Table, *DeleteRequest, *AccountsNote, *Validation;
};

// The four dates of a task row as statement dates.
struct TYGTaskDates
{
    QDate StatementFrom, StatementTo, DatedFrom, DatedTo;
};
TYGTaskDates TaskDates(const TYGTaskFields &row);
// The statement period of a task row: its statement dates when either is one, else the given
// transaction dates, replaced by the CSV period when the statement came as a CSV file.
void TaskPeriod(const TYGTaskFields &row, const QString &uid, const TYGTaskDates &dates, QDate &from, QDate &to);
// The number of lines: -1 while the file is not read, else TRANSACTIONS, or ENTRIES_FOUND when that
// is 0 or less, never below 0.
int TaskLines(const TYGTaskFields &row, bool converted);

void MemLoad();
void MemSave();
void MemFeed();
void MemNote(const TMemTable &taskRow);
// The same over fields found once, noting the row as seen today.
void MemNote(const TYGTaskFields &taskRow, const QDate &today);
bool MemFind(const QString &uid, TYGMemRow &row);
bool CsvPeriod(const TYGTaskFields &taskRow, const QString &uid, QDate &first, QDate &last);

// The year watch: a 15 s program timer that feeds the memory. Owned by the application object.
class TYGWatch : public QObject
{
    Q_OBJECT
public:
    explicit TYGWatch(QObject *owner);
    ~TYGWatch() override;
    TProgramTimer *Timer() const { return FTimer; }
    void Tick();

private:
    TProgramTimer *FTimer = nullptr;
};

// Creates the one watch (owned by the application object) when there is none.
void StartYearWatch();
TYGWatch *YearWatch();   // for tests
// Tests: frees the watch and empties the memory.
void ResetYearMemoryForTests();
