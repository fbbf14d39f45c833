#pragma once

// The native dashboard's figures, without a window: the statements read from the tasks table,
// the filters (period, client, user, type, account), the tiles, the two charts' bars, the report
// grid's five views with their drill-ins, the labels, and which Excel cells are numbers.
//
// Any thread (nothing here touches a window or the data module).

#include "platform/uCurrency.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TMemTable;

struct TStmt
{
    QDateTime When;        // local time; invalid when the task has no date
    qint64 ClientID = 0;
    QString Client;
    QString Account;
    QString User;
    int Workstation = 0;
    int TxCount = 0;
    Currency Credits;
    Currency Debits;
    bool IsCSV = false;
    bool IsCC = false;
    bool IsAdvanced = false;
};

// --- reading ----------------------------------------------------------------------------------------

// WORKSTATION (an integer; -1 when not a number) -> USERNAME trimmed; a later row wins. The table's
// current row is kept.
QHash<int, QString> WorkstationUsers(TMemTable &users);
// "1", "TRUE" (any case) or "-1": a CSV statement.
bool CsvFlag(const QString &stored);
// Anything but empty, "0" or "FALSE": a credit-card statement.
bool CardFlag(const QString &stored);
// Every row of the table (its filter is the caller's affair), oldest first.
QList<TStmt> ReadStatements(TMemTable &tasks, const QHash<int, QString> &users);

// --- filters ----------------------------------------------------------------------------------------

enum TInsightsPeriod
{
    ipDrilledMonth = -1,
    ipThisMonth = 0,
    ipLast3Months = 1,
    ipThisYear = 2,
    ipAllTime = 3,
};

enum TInsightsType
{
    itAll = 0,
    itAdvanced = 1,
    itStandard = 2,
    itCsv = 3,
    itCards = 4,
    itBank = 5,
};

enum TInsightsView
{
    ivByClient = 0,
    ivByMonth = 1,
    ivByUser = 2,
    ivByAccount = 3,
    ivStatements = 4,
};

struct TInsightsFilter
{
    int Period = ipThisYear;
    QDate DrillMonth;          // the first day of the drilled month (Period ipDrilledMonth)
    qint64 ClientSel = 0;      // 0: all
    QString ClientName;        // for the label
    QString UserSel;           // empty: all
    int TypeSel = itAll;
    QString AccountSel;        // empty: all; set by drill-in only
};

struct TPeriodBounds
{
    QDateTime From;   // invalid: the earliest possible date (rows without a date pass)
    QDateTime To;
};
TPeriodBounds PeriodBounds(const TInsightsFilter &filter, const QDate &today);
QList<TStmt> FilterStatements(const QList<TStmt> &all, const TInsightsFilter &filter, const QDate &today);

// "this month", "last 3 months", "this year", "all time", "Oct 2026"; then the set filters.
QString FilterLabel(const TInsightsFilter &filter);
QString PeriodLabel(const TInsightsFilter &filter);
QString TypeName(int type);
QString ViewName(int view);
const QStringList &TypeNames();
const QStringList &ViewNames();

// --- tiles and charts ---------------------------------------------------------------------------------

struct TInsightsTiles
{
    QString Statements;
    QString Transactions;
    QString ActiveClients;
    QString ActiveUsers;
    QString AvgTx;
};
TInsightsTiles InsightsTiles(const QList<TStmt> &rows);
// "#,##0"
QString CountText(qint64 n);

struct TMonthBar
{
    QDate Month;   // the first day
    int Count = 0;
};
// The 12 latest months that have statements, oldest first (months without any are left out).
QList<TMonthBar> MonthBars(const QList<TStmt> &rows);

struct TClientBar
{
    qint64 ClientID = 0;
    QString Name;   // the client name of the last row counted
    int Count = 0;
};
// The six clients with the most statements, largest first (equal counts: first seen first).
QList<TClientBar> TopClients(const QList<TStmt> &rows);
// A name longer than 24 characters: its first 23 and "…".
QString ChartClientName(const QString &name);

// --- the report grid -----------------------------------------------------------------------------------

// What a double-click on a line does.
struct TDrill
{
    enum TKind { dkNone, dkClient, dkMonth, dkUser, dkAccount } Kind = dkNone;
    qint64 ClientID = 0;
    QDate Month;
    QString Text;   // the user or the account
};

struct TReportGrid
{
    QStringList Header;
    QList<QStringList> Lines;   // at least one (empty) line
    QList<TDrill> Drills;       // one per line
    int StretchCol = 0;
};
TReportGrid BuildReport(int view, const QList<TStmt> &rows);

// --- export ---------------------------------------------------------------------------------------------

// A cell written as a number: an optional "-", an optional "$", digits with thousands commas and an
// optional decimal part; its value read from the digits, the point and the minus sign.
std::optional<Currency> ExcelNumber(const QString &text);
// "Tavrel Dashboard - <view> - yyyy-mm-dd.<ext>"
QString ExportFileName(int view, const QDate &today, const QString &extension);
