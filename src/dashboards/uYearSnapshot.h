#pragma once

// The year snapshot: one client's accounts with their statements month by month, merged from the
// task table, the firm-wide dashboard rows, the year memory, the older release's figures, the
// withdrawn statements and the month statuses. Built on the GUI thread on every refresh of the
// Year view; it only reads (the data module's tables, the fetch's lists, the year memory).

#include "uMonthStatus.h"
#include "uYearFetch.h"
#include "uYearMemory.h"
#include "uYearText.h"

#include <QHash>
#include <QList>
#include <QString>

struct TYGAccount
{
    QString Name;
    bool IsCC = false;
    QString Last4;
};

struct TYGStatement
{
    QString UID;              // the task's id, or "v1:" and the legacy id
    int Acct = -1;
    int MonthNo = -1;
    QDate DateFrom, DateTo;
    int Lines = -1;
    int State = 0;            // 1 sent, 2 not read yet, 3 read, 4 read and needs a check
    bool Legacy = false;      // next to the month and state: the grid reads these three on every rebuild
    QString Why;
    TYGTime Received, Sent;
    QString SentBy;
    TYGTime Uploaded;
    QString UploadedBy;
    TYGTime Converted;
};

struct TYGRemoved
{
    int Acct = -1;
    int MonthNo = -1;
    int Instead = -1;         // index into Statements of the statement sent in its place
    QDate DateFrom, DateTo;
    int Lines = -1;
    TYGTime Uploaded;
    QString UploadedBy;
    TYGTime Converted, Removed;
    QString RemovedBy;
    QString Why;
};

struct TYGMark
{
    int Acct = -1;
    TMonthMark M;
};

// The facts of a snapshot that do not depend on the shown year, per account (by index into
// Accounts): the first month with a statement of this program (-1: none), the first with any
// statement, the statements without a month (sent, and read or not read yet), the latest month of
// a 1.x statement before the first; the earliest month of any statement (-1: none); and the latest
// mark of every account-month that has a status (indices into Marks). The build gathers them once
// with the snapshot, so a grid's rebuild only puts the statements of its year into their cells.
struct TYGFacts
{
    bool Valid = false;
    // What they were gathered over: a snapshot whose lists differ in size has no facts of its own.
    qsizetype AccountCount = 0, StatementCount = 0, MarkCount = 0;
    QList<int> First, FirstAny, UnkSent, UnkQueued, LastLegacy;
    int Earliest = -1;
    QList<int> Kept;
};

struct TYGSnapshot
{
    qint64 ClientId = 0;
    QString ClientName;
    QDate Today;
    int SentCheck = 2;
    QList<TYGAccount> Accounts;
    QList<TYGStatement> Statements;
    QList<TYGRemoved> Removed;
    QList<TYGMark> Marks;
    bool MarksOk = false;
    int YearFirst = 0;
    QList<int> YearStmts;
    TYGFacts Facts;
};

// The year-free facts of the snapshot's accounts, statements and marks as they stand.
TYGFacts GatherYearFacts(const TYGSnapshot &snap);
// The snapshot's own facts when it has them for its lists as they stand; else gathered now.
TYGFacts YearFactsOf(const TYGSnapshot &snap);

// The only entry: the snapshot of the client for the view's year (0: no year filter).
TYGSnapshot BuildYearSnapshot(qint64 clientId, int year);

// The account key: the normalised name and "|C" for a card or "|B" for a bank account.
QString YearAccountKey(const QString &name, bool isCC);

// One build. Public so that each step can be tested on its own.
class TYGBuild
{
public:
    explicit TYGBuild(TYGSnapshot &snap) : Snap(snap) {}

    QString Resolve(const QString &name, bool isCC) const;
    int AccountFor(const QString &name, bool isCC, const QString &last4);
    int KnownAccount(const QString &name, const QString &last4) const;
    int AccountByLast4(const QString &last4, bool isCC) const;
    void Add(const TYGStatement &statement);
    void DropAccounts(const QList<bool> &keep);
    void Finish();

    // The steps, one per source.
    void AddLinks(const QList<TYGLink> &links, qint64 clientId);
    void AddTask(const TMemTable &row, const QString &sender);
    void AddDash(const TYGDash &row);
    void AddMemory(const QString &key, const TYGMemRow &row, const QString &sender);
    void AddLegacy(const TYGLegacy &row);
    void AddRemoved(const QList<TYGWd> &withdrawn, qint64 clientId);
    void AddMarks(const QList<TMonthMark> &marks, qint64 clientId);
    void ApplyYear(int year, int currentYear);
    bool HasStatements(int acct) const;

    TYGSnapshot &Snap;
    QHash<QString, int> Keys;
    QList<TYGLink> Links;
    QHash<QString, int> Seen;
    TYGUsers Users;
};

QString YearClientName(qint64 clientId);
TYGUsers LoadYearUsers();
QString CurrentYearUser();
