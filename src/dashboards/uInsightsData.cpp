/*
 * Turns rows of the tasks table into TStmt values and boils them down to the figures the dashboard
 * shows. ReadStatements builds the sorted list, FilterStatements cuts it to the chosen period,
 * client, user, account and type, and the result feeds InsightsTiles, MonthBars, TopClients and
 * BuildReport. Reading moves the current row of the table it is given; everything after that works
 * on plain lists and takes today's date as a parameter. The texts are made so that ExcelNumber can
 * read counts back as numbers when a report is exported.
 */
#include "uInsightsData.h"

#include "platform/uMemTable.h"

#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QtDebug>

#include <algorithm>

namespace {

// Fixed to US English so that month names and thousands commas do not follow the computer's
// regional settings; ExcelNumber accepts commas only.
const QLocale &UsLocale()
{
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us;
}

// An invalid time gives an empty text, so an undated statement shows a blank date cell.
QString DateText(const QDateTime &when)
{
    return when.isValid() ? when.date().toString(QStringLiteral("MM/dd/yyyy")) : QString();
}

// For example, 2026-10-01 gives "Oct 2026".
QString MonthShort(const QDate &month)
{
    return UsLocale().toString(month, QStringLiteral("MMM yyyy"));
}

// Formats the amount without its sign and puts the minus in front of everything FormatMoney
// writes, which is the one place ExcelNumber accepts it.
QString MoneyText(Currency value)
{
    const QString text = FormatMoney(value.Sign() < 0 ? -value : value);
    return value.Sign() < 0 ? QStringLiteral("-") + text : text;
}

// A field the table lacks and a NULL value both read as empty, so callers need not tell them
// apart.
QString FieldText(const TField *field)
{
    return field && !field->IsNull() ? field->AsString().trimmed() : QString();
}

QString FieldText(TMemTable &table, const QString &name)
{
    return FieldText(table.FindField(name));
}

// The whole text must be an integer: "12" gives 12, while "12.5", a word or an empty field gives
// 0.
qint64 FieldInt(const TField *field)
{
    bool ok = false;
    const qint64 value = FieldText(field).toLongLong(&ok);
    return ok ? value : 0;
}

// An amount that cannot be converted is logged and replaced by a default Currency, so one bad cell
// does not stop the whole read.
Currency FieldMoney(const TField *field)
{
    if (!field || field->IsNull())
        return {};
    try {
        return field->AsCurrency();
    } catch (const std::exception &e) {
        qWarning("Dashboard: %s is no amount: %s", qPrintable(field->FieldName()), e.what());
        return {};
    }
}

// The fields a statement is read from, found once for a whole read (a lookup by name for every
// field of every row was a good part of it); a field the table lacks reads as empty.
struct TStmtFields
{
    // The pointers belong to the table and follow its current row: they are looked up once, and
    // reading through them after each Next gives the new row's values. The object must not outlive
    // the table's fields.
    explicit TStmtFields(TMemTable &tasks)
        : Times{tasks.FindField(QStringLiteral("PARTNER_RECEIVED_FILE")), tasks.FindField(QStringLiteral("FILE_CONVERTED")),
                tasks.FindField(QStringLiteral("FILE_RECEIVED"))},
          ClientId(tasks.FindField(QStringLiteral("CLIENT_ID"))), Client(tasks.FindField(QStringLiteral("CLIENT_ID_NAME"))),
          Account(tasks.FindField(QStringLiteral("ACCOUNT_NAME"))), Workstation(tasks.FindField(QStringLiteral("WORKSTATION"))),
          Uid(tasks.FindField(QStringLiteral("UNIQUE_ID"))), Transactions(tasks.FindField(QStringLiteral("TRANSACTIONS"))),
          Entries(tasks.FindField(QStringLiteral("ENTRIES_FOUND"))), Credits(tasks.FindField(QStringLiteral("CREDITS_TOTAL"))),
          Debits(tasks.FindField(QStringLiteral("DEBITS_TOTAL"))), Csv(tasks.FindField(QStringLiteral("CSV"))),
          Card(tasks.FindField(QStringLiteral("CREDITCARD"))), Version(tasks.FindField(QStringLiteral("VERSION")))
    {
    }
    const TField *Times[3];   // the first of them with a date gives the statement's time
    const TField *ClientId, *Client, *Account, *Workstation, *Uid, *Transactions, *Entries, *Credits, *Debits, *Csv, *Card,
        *Version;
};

// Tries the three time fields in the order of Times and returns the first usable one in local
// time; an invalid result means that none had a date.
QDateTime FieldWhen(const TStmtFields &f)
{
    for (const TField *field : f.Times) {
        if (!field || field->IsNull())
            continue;
        const QDateTime when = field->AsDateTime();
        // A date on or before 30 December 1899, the zero day of OLE-style date values, counts as
        // not filled in, and the next field is tried.
        if (when.isValid() && when.date() > QDate(1899, 12, 30))
            return when.toLocalTime();
    }
    return {};
}

TStmt StatementOfRow(const TStmtFields &f, const QHash<int, QString> &users)
{
    TStmt s;
    s.When = FieldWhen(f);
    // A missing or unreadable number becomes 0, which gives "Client #0" below when the name is
    // empty too.
    s.ClientID = FieldInt(f.ClientId);
    s.Client = FieldText(f.Client);
    if (s.Client.isEmpty())
        s.Client = QStringLiteral("Client #") + QString::number(s.ClientID);
    s.Account = FieldText(f.Account);
    if (s.Account.isEmpty())
        s.Account = QStringLiteral("(no account name)");
    s.Workstation = int(FieldInt(f.Workstation));
    s.User = users.value(s.Workstation);
    // Reached both when the workstation is not in the map and when its user name is blank. The
    // name is then the third part of UNIQUE_ID: "A--B--MARY--7" gives "MARY". With fewer than
    // three parts it is the workstation number, such as "WS 5".
    if (s.User.isEmpty()) {
        const QStringList parts = FieldText(f.Uid).split(QStringLiteral("--"));
        s.User = parts.size() > 2 ? parts[2] : QStringLiteral("WS ") + QString::number(s.Workstation);
    }
    s.TxCount = int(FieldInt(f.Transactions));
    // ENTRIES_FOUND is used when TRANSACTIONS is 0, missing or not a number, since FieldInt
    // returns 0 for each of these.
    if (s.TxCount == 0)
        s.TxCount = int(FieldInt(f.Entries));
    s.Credits = FieldMoney(f.Credits);
    s.Debits = FieldMoney(f.Debits);
    s.IsCSV = CsvFlag(FieldText(f.Csv));
    s.IsCC = CardFlag(FieldText(f.Card));
    s.IsAdvanced = FieldInt(f.Version) > 1;
    return s;
}

// The common key for a month: 2026-10-17 becomes 2026-10-01, so statements of the same month fall
// into one group.
QDate FirstOfMonth(const QDate &date)
{
    return QDate(date.year(), date.month(), 1);
}

bool SameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Advanced, Standard and CSV split the statements without overlap, because Advanced takes
// precedence: an advanced CSV statement is found under Advanced only. Cards and Bank are a
// separate split that ignores the reading mode. An unknown type lets everything through, like
// itAll.
bool PassesType(const TStmt &s, int type)
{
    switch (type) {
    case itAdvanced:
        return s.IsAdvanced;
    case itStandard:
        return !s.IsCSV && !s.IsAdvanced;
    case itCsv:
        return s.IsCSV && !s.IsAdvanced;
    case itCards:
        return s.IsCC;
    case itBank:
        return !s.IsCC;
    default:
        return true;
    }
}

// The running totals behind one line of a grouped report. Each view fills only the parts it shows;
// Transactions is 64-bit because it sums the int counts of many statements.
struct TGroup
{
    QString Name;
    QString Second;
    qint64 FirstClientID = 0;
    int Statements = 0;
    qint64 Transactions = 0;
    QDateTime Last;
    QDate Month;
};

// A statement without a date still adds to both totals but leaves Last alone, so a group of
// undated statements has an invalid Last and a blank date cell.
void Count(TGroup &g, const TStmt &s)
{
    ++g.Statements;
    g.Transactions += s.TxCount;
    if (s.When.isValid() && (!g.Last.isValid() || s.When > g.Last))
        g.Last = s.When;
}

// Ignores case first and falls back to an exact comparison on a tie. Names that differ only in
// case are separate groups, and std::sort is not stable, so without the tie-break their order
// would not be fixed: "ACME" comes before "Acme".
bool NameLess(const QString &a, const QString &b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

} // namespace

// --- reading --------------------------------------------------------------------------------------------

QHash<int, QString> WorkstationUsers(TMemTable &users)
{
    QHash<int, QString> map;
    if (!users.Active())
        return map;
    // The loop below moves the current row, so the position is kept first, and the controls are
    // disabled so that they do not follow the loop through the table.
    const TBookmark mark = users.GetBookmark();
    users.DisableControls();
    try {
        for (users.First(); !users.Eof(); users.Next()) {
            bool ok = false;
            const int ws = FieldText(users, QStringLiteral("WORKSTATION")).toInt(&ok);
            // Rows whose number cannot be read share the key -1; insert overwrites, which is why
            // the later row wins.
            map.insert(ok ? ws : -1, FieldText(users, QStringLiteral("USERNAME")));
        }
    } catch (const std::exception &e) {
        // The rows read before the failure stay in the map and are returned.
        qWarning("Dashboard: the users table could not be read: %s", e.what());
    }
    // Has its own try block so that a failed return to the old row neither loses the map nor skips
    // EnableControls.
    try {
        if (!mark.IsNull())
            users.GotoBookmark(mark);
    } catch (const std::exception &e) {
        qWarning("Dashboard: the users table's row could not be restored: %s", e.what());
    }
    // Must match the DisableControls above; both handlers fall through to here, so it also runs
    // after a std::exception.
    users.EnableControls();
    return map;
}

// Anything not on the list, such as "Y", means no CSV. CardFlag works the other way round: there
// "Y" counts as a card, because only the negative values are listed.
bool CsvFlag(const QString &stored)
{
    const QString s = stored.trimmed();
    return s == QLatin1String("1") || s == QLatin1String("-1") || s.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}

bool CardFlag(const QString &stored)
{
    const QString s = stored.trimmed();
    return !s.isEmpty() && s != QLatin1String("0") && s.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) != 0;
}

QList<TStmt> ReadStatements(TMemTable &tasks, const QHash<int, QString> &users)
{
    QList<TStmt> all;
    if (!tasks.Active())
        return all;
    // Looked up once, after the check that the table is active and before the loop that relies on
    // the pointers.
    const TStmtFields fields(tasks);
    // This leaves the table at its end; a caller that needs the old row has to restore it.
    for (tasks.First(); !tasks.Eof(); tasks.Next())
        all.append(StatementOfRow(fields, users));
    // Undated statements go first, then the rest by time, and equal times keep the table's order.
    // TopClients relies on this order when it takes a client's name from the last row it meets.
    std::stable_sort(all.begin(), all.end(), [](const TStmt &a, const TStmt &b) {
        if (a.When.isValid() != b.When.isValid())
            return !a.When.isValid();
        return a.When < b.When;
    });
    return all;
}

// --- filters --------------------------------------------------------------------------------------------

TPeriodBounds PeriodBounds(const TInsightsFilter &filter, const QDate &today)
{
    // The far end date leaves the period open in practice, so statements dated after today are
    // still included.
    const QDateTime end(QDate(2100, 1, 1), QTime(0, 0));
    switch (filter.Period) {
    case ipDrilledMonth: {
        const QDate first = FirstOfMonth(filter.DrillMonth);
        // The bounds are inclusive, hence the last millisecond of the month. For October 2026 they
        // run from 10-01 00:00 to 10-31 23:59:59.999; stepping back one day from the next month's
        // first handles months of any length.
        return {QDateTime(first, QTime(0, 0)), QDateTime(first.addMonths(1).addDays(-1), QTime(23, 59, 59, 999))};
    }
    case ipThisMonth:
        return {QDateTime(FirstOfMonth(today), QTime(0, 0)), end};
    case ipLast3Months:
        // The current month and the two before it: with today at 2026-10-17 the period starts on
        // 2026-08-01.
        return {QDateTime(FirstOfMonth(today).addMonths(-2), QTime(0, 0)), end};
    case ipThisYear:
        return {QDateTime(QDate(today.year(), 1, 1), QTime(0, 0)), end};
    default:
        // The invalid From means no lower bound, which FilterStatements tests for.
        return {QDateTime(), end};
    }
}

// A statement must pass every filter that is set, and the order of the input is kept.
QList<TStmt> FilterStatements(const QList<TStmt> &all, const TInsightsFilter &filter, const QDate &today)
{
    const TPeriodBounds bounds = PeriodBounds(filter, today);
    QList<TStmt> rows;
    for (const TStmt &s : all) {
        // An undated statement passes only when there is no lower bound, so it shows under "all
        // time" but not under "this year". The upper bound never excludes it.
        const bool afterFrom = !bounds.From.isValid() || (s.When.isValid() && s.When >= bounds.From);
        const bool beforeTo = !s.When.isValid() || s.When <= bounds.To;
        if (!afterFrom || !beforeTo)
            continue;
        // The client is compared by number, not by name; 0 or less means no restriction.
        if (filter.ClientSel > 0 && s.ClientID != filter.ClientSel)
            continue;
        if (!filter.UserSel.isEmpty() && !SameText(s.User, filter.UserSel))
            continue;
        if (!filter.AccountSel.isEmpty() && !SameText(s.Account, filter.AccountSel))
            continue;
        if (PassesType(s, filter.TypeSel))
            rows.append(s);
    }
    return rows;
}

// The position in the list is the TInsightsType value, so the order must match that enum.
const QStringList &TypeNames()
{
    static const QStringList names{QStringLiteral("All statements"), QStringLiteral("Advanced Read"), QStringLiteral("Standard Read"),
                                   QStringLiteral("CSV files"),      QStringLiteral("Credit cards"),  QStringLiteral("Bank accounts")};
    return names;
}

// The position in the list is the TInsightsView value, so the order must match that enum.
// ExportFileName also uses these texts, so they must be fit for a file name.
const QStringList &ViewNames()
{
    static const QStringList names{QStringLiteral("By client"), QStringLiteral("By month"), QStringLiteral("By user"),
                                   QStringLiteral("By bank account"), QStringLiteral("Statements")};
    return names;
}

QString TypeName(int type)
{
    // value() gives an empty text for a number outside the list, where indexing would be out of
    // range; ViewName does the same.
    return TypeNames().value(type);
}

QString ViewName(int view)
{
    return ViewNames().value(view);
}

QString PeriodLabel(const TInsightsFilter &filter)
{
    switch (filter.Period) {
    case ipDrilledMonth:
        return MonthShort(filter.DrillMonth);
    case ipThisMonth:
        return QStringLiteral("this month");
    case ipLast3Months:
        return QStringLiteral("last 3 months");
    case ipThisYear:
        return QStringLiteral("this year");
    default:
        return QStringLiteral("all time");
    }
}

// Adds a part only for a filter that is set, for example "this year  |  client: Acme  |  CSV
// files". The client part prints ClientName but depends on ClientSel, so the two must be set
// together.
QString FilterLabel(const TInsightsFilter &filter)
{
    QString label = PeriodLabel(filter);
    if (filter.ClientSel > 0)
        label += QStringLiteral("  |  client: ") + filter.ClientName;
    if (!filter.UserSel.isEmpty())
        label += QStringLiteral("  |  user: ") + filter.UserSel;
    if (filter.TypeSel > 0)
        label += QStringLiteral("  |  ") + TypeName(filter.TypeSel);
    if (!filter.AccountSel.isEmpty())
        label += QStringLiteral("  |  account: ") + filter.AccountSel;
    return label;
}

// --- tiles and charts ----------------------------------------------------------------------------------

QString CountText(qint64 n)
{
    // 1234567 gives "1,234,567", a form ExcelNumber turns back into a number.
    return UsLocale().toString(n);
}

// Clients are counted by number, whereas the client report groups by name, so the tile and the
// number of report lines can differ. Users are counted without regard to case, and blank names are
// left out.
TInsightsTiles InsightsTiles(const QList<TStmt> &rows)
{
    qint64 transactions = 0;
    QSet<qint64> clients;
    QSet<QString> users;
    for (const TStmt &s : rows) {
        transactions += s.TxCount;
        clients.insert(s.ClientID);
        if (!s.User.trimmed().isEmpty())
            users.insert(s.User.toUpper());
    }
    // The average uses integers only: 10 transactions in 4 statements give (20 + 4) / 8 = 3 for
    // 2.5, and 9 give (18 + 4) / 8 = 2 for 2.25. With no rows a dash is shown, which also avoids a
    // division by zero.
    TInsightsTiles tiles;
    tiles.Statements = CountText(rows.size());
    tiles.Transactions = CountText(transactions);
    tiles.ActiveClients = CountText(clients.size());
    tiles.ActiveUsers = CountText(users.size());
    // The nearest whole number, halves away from zero, without a double.
    tiles.AvgTx = rows.isEmpty() ? QStringLiteral("-") : CountText((2 * transactions + rows.size()) / (2 * rows.size()));
    return tiles;
}

QList<TMonthBar> MonthBars(const QList<TStmt> &rows)
{
    // QMap keeps its keys sorted, so the bars come out oldest first without a separate sort.
    // Undated statements have no month and are skipped.
    QMap<QDate, int> counts;
    for (const TStmt &s : rows) {
        if (s.When.isValid())
            ++counts[FirstOfMonth(s.When.date())];
    }
    QList<TMonthBar> bars;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        bars.append({it.key(), it.value()});
    // Cuts from the front: of 15 months the first 3 are dropped and the latest 12 stay.
    if (bars.size() > 12)
        bars = bars.mid(bars.size() - 12);
    return bars;
}

QList<TClientBar> TopClients(const QList<TStmt> &rows)
{
    QList<TClientBar> bars;
    // Maps a client to its position in bars. Positions stay right when the list grows, which
    // pointers would not; they no longer hold after the sort below.
    QHash<qint64, int> at;
    for (const TStmt &s : rows) {
        auto it = at.find(s.ClientID);
        if (it == at.end()) {
            at.insert(s.ClientID, int(bars.size()));
            bars.append({s.ClientID, s.Client, 1});
            continue;
        }
        // Overwritten on each row, so with rows sorted by time a renamed client shows its latest
        // name.
        bars[*it].Name = s.Client;
        ++bars[*it].Count;
    }
    // The sort must be stable, since bars were added in order of first appearance and equal counts
    // are to keep that order.
    std::stable_sort(bars.begin(), bars.end(), [](const TClientBar &a, const TClientBar &b) { return a.Count > b.Count; });
    return bars.mid(0, 6);
}

// The ellipsis counts as one character, so a shortened name is exactly 24 long; a name of 24 is
// left as it is.
QString ChartClientName(const QString &name)
{
    return name.size() > 24 ? name.left(23) + QStringLiteral("…") : name;
}

// --- the report grid -----------------------------------------------------------------------------------

namespace {

// Padding before the first cell of a line on screen. Both exports trim their cells, so it does not
// reach the files.
const QString kIndent = QStringLiteral("   ");

// Groups by the exact client name. The drill-in carries the client number of the first row that
// had that name.
TReportGrid ByClient(const QList<TStmt> &rows)
{
    QMap<QString, TGroup> groups;   // keyed by the name as it is; sorted afterwards
    QStringList order;
    for (const TStmt &s : rows) {
        if (!groups.contains(s.Client)) {
            groups.insert(s.Client, TGroup{s.Client, {}, s.ClientID, 0, 0, {}, {}});
            order.append(s.Client);
        }
        Count(groups[s.Client], s);
    }
    std::sort(order.begin(), order.end(), NameLess);
    TReportGrid grid{{QStringLiteral("Client"), QStringLiteral("Statements"), QStringLiteral("Transactions"), QStringLiteral("Last activity")},
                     {}, {}, 0};
    for (const QString &name : order) {
        const TGroup &g = groups[name];
        grid.Lines.append({kIndent + g.Name, CountText(g.Statements), CountText(g.Transactions), DateText(g.Last)});
        grid.Drills.append(TDrill{TDrill::dkClient, g.FirstClientID, {}, {}});
    }
    return grid;
}

TReportGrid ByMonth(const QList<TStmt> &rows)
{
    // Undated statements get no line here, so the lines can add up to less than the statements
    // tile.
    QMap<QDate, TGroup> groups;
    for (const TStmt &s : rows) {
        if (!s.When.isValid())
            continue;
        Count(groups[FirstOfMonth(s.When.date())], s);
    }
    TReportGrid grid{{QStringLiteral("Month"), QStringLiteral("Statements"), QStringLiteral("Transactions")}, {}, {}, 0};
    // Walks the sorted map backwards to list the newest month first. The iterator starts past the
    // last entry and so is stepped back before it is read; an empty map skips the loop.
    for (auto it = groups.cend(); it != groups.cbegin();) {
        --it;
        grid.Lines.append({kIndent + UsLocale().toString(it.key(), QStringLiteral("MMMM yyyy")), CountText(it->Statements),
                           CountText(it->Transactions)});
        grid.Drills.append(TDrill{TDrill::dkMonth, 0, it.key(), {}});
    }
    return grid;
}

// Groups by the exact user name, so spellings that differ in case get a line each, next to one
// another thanks to NameLess.
TReportGrid ByUser(const QList<TStmt> &rows)
{
    QMap<QString, TGroup> groups;
    QStringList order;
    for (const TStmt &s : rows) {
        if (!groups.contains(s.User)) {
            groups.insert(s.User, TGroup{s.User, {}, 0, 0, 0, {}, {}});
            order.append(s.User);
        }
        Count(groups[s.User], s);
    }
    std::sort(order.begin(), order.end(), NameLess);
    TReportGrid grid{{QStringLiteral("User"), QStringLiteral("Statements"), QStringLiteral("Transactions"), QStringLiteral("Last activity")},
                     {}, {}, 0};
    for (const QString &name : order) {
        const TGroup &g = groups[name];
        grid.Lines.append({kIndent + name, CountText(g.Statements), CountText(g.Transactions), DateText(g.Last)});
        grid.Drills.append(TDrill{TDrill::dkUser, 0, {}, name});
    }
    return grid;
}

TReportGrid ByAccount(const QList<TStmt> &rows)
{
    QMap<QPair<QString, QString>, TGroup> groups;
    QList<QPair<QString, QString>> order;
    for (const TStmt &s : rows) {
        // The client is part of the key, so accounts of the same name at two clients stay on
        // separate lines.
        const QPair<QString, QString> key{s.Account, s.Client};
        if (!groups.contains(key)) {
            groups.insert(key, TGroup{s.Account, s.Client, s.ClientID, 0, 0, {}, {}});
            order.append(key);
        }
        Count(groups[key], s);
    }
    // Sorts by account without regard to case, then by client, which keeps the lines of one
    // account name together.
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
        const int c = a.first.compare(b.first, Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
        return NameLess(a.second, b.second);
    });
    TReportGrid grid{{QStringLiteral("Bank account"), QStringLiteral("Client"), QStringLiteral("Statements"), QStringLiteral("Transactions")},
                     {}, {}, 0};
    for (const auto &key : order) {
        const TGroup &g = groups[key];
        grid.Lines.append({kIndent + g.Name, g.Second, CountText(g.Statements), CountText(g.Transactions)});
        grid.Drills.append(TDrill{TDrill::dkAccount, 0, {}, g.Name});
    }
    return grid;
}

// One line per statement in the order given. These lines have no drill-in, and the bank account,
// column 2, is the one that stretches.
TReportGrid StatementsView(const QList<TStmt> &rows)
{
    TReportGrid grid{{QStringLiteral("Date"), QStringLiteral("Client"), QStringLiteral("Bank account"), QStringLiteral("User"),
                      QStringLiteral("Type"), QStringLiteral("Mode"), QStringLiteral("Tx"), QStringLiteral("Money in"),
                      QStringLiteral("Money out")},
                     {}, {}, 2};
    for (const TStmt &s : rows) {
        // An advanced statement shows as PDF even when its CSV flag is set, in line with
        // PassesType, where Advanced also comes before CSV.
        QString type = (!s.IsCSV || s.IsAdvanced) ? QStringLiteral("PDF") : QStringLiteral("CSV");
        if (s.IsCC)
            type += QStringLiteral(" · card");
        grid.Lines.append({kIndent + DateText(s.When), s.Client, s.Account, s.User, type,
                           s.IsAdvanced ? QStringLiteral("Advanced") : QStringLiteral("Standard"), CountText(s.TxCount),
                           MoneyText(s.Credits), MoneyText(s.Debits)});
        grid.Drills.append(TDrill{});
    }
    return grid;
}

} // namespace

// Picks the view's builder; an unknown view number falls back to the client report.
TReportGrid BuildReport(int view, const QList<TStmt> &rows)
{
    TReportGrid grid;
    switch (view) {
    case ivByMonth:
        grid = ByMonth(rows);
        break;
    case ivByUser:
        grid = ByUser(rows);
        break;
    case ivByAccount:
        grid = ByAccount(rows);
        break;
    case ivStatements:
        grid = StatementsView(rows);
        break;
    default:
        grid = ByClient(rows);
        break;
    }
    // An empty report gets one line of blank cells, as many as the header has, together with an
    // empty drill, so that Lines and Drills stay the same length.
    if (grid.Lines.isEmpty()) {
        grid.Lines.append(QStringList(grid.Header.size(), QString()));
        grid.Drills.append(TDrill{});
    }
    return grid;
}

// --- export ------------------------------------------------------------------------------------------------

std::optional<Currency> ExcelNumber(const QString &text)
{
    // Commas must split the digits into proper threes: "1,234" and "1234" match, "12,34" does not.
    // The minus must come before the dollar sign, and a date such as "10/17/2026" stays text.
    static const QRegularExpression pattern(QStringLiteral(R"(^-?\$?(\d{1,3}(,\d{3})+|\d+)(\.\d+)?$)"));
    const QString t = text.trimmed();
    if (!pattern.match(t).hasMatch())
        return std::nullopt;
    // Drops the dollar sign and the commas: "-$1,234.50" becomes "-1234.50".
    QString digits;
    for (const QChar ch : t) {
        if (ch.isDigit() || ch == QLatin1Char('.') || ch == QLatin1Char('-'))
            digits.append(ch);
    }
    return Currency::TryParse(digits);
}

// The extension is passed without its dot: "pdf" gives, for example, "Tavrel Dashboard - By month
// - 2026-10-17.pdf". The date is written year first, so files of one view sort by day.
QString ExportFileName(int view, const QDate &today, const QString &extension)
{
    return QStringLiteral("Tavrel Dashboard - ") + ViewName(view) + QStringLiteral(" - ") + today.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".") + extension;
}
