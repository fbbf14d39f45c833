/*
 * Keeps and serves the dashboard's current rows, the older release's rows and the month statuses,
 * each stored as JSON text beside a few key columns. Changes to tasks reach the dashboard table
 * through DashBook, a store extension; the seeds and the test controls write the tables directly
 * or go through the store. The GET routes collect a firm's rows inside a transaction, trim and
 * normalize the parsed copies, and send them after it, gzipped if the caller accepts that.
 * Date-times are treated as wall-clock text with a trailing "Z", so nothing here converts between
 * time zones. The month-status switch lives in memory in the one DashBook that the store and the
 * handlers share.
 */
#include "CloudDash.h"

#include "CloudAuth.h"
#include "CloudSchema.h"
#include "CloudStore.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>


#include <mutex>
#include <set>

namespace cloud {

namespace {

// Copied from a task into its dashboard row and sent with or without dates=1.
// PARTNER_RECEIVED_FILE belongs here and not with the dates below, so a caller who asks for no
// dates still gets the delivery time.
const char *const kRowMembers[] = {"UNIQUE_ID", "CLIENT_ID", "CLIENT_ID_NAME", "ACCOUNT_NAME", "ACCOUNT_NUMBER",
                                   "CREDITCARD", "TRANSACTIONS", "ENTRIES_FOUND", "WORKSTATION",
                                   "PARTNER_RECEIVED_FILE", "CREDITS_TOTAL", "DEBITS_TOTAL", "CSV", "VERSION", "BANK"};
// Stored with the row like the members above, but taken out of the answer unless the request says
// dates=1.
const char *const kRowDateMembers[] = {"FILE_RECEIVED", "FILE_CONVERTED", "STATEMENT_FROM", "STATEMENT_TO",
                                       "TRANSACTIONS_DATED_FROM", "TRANSACTIONS_DATED_TO"};
// The legacy counterpart of the list above. DATETIME is not in it, so it stays in the answer
// without dates=1.
const char *const kLegacyDateMembers[] = {"DATED_FROM", "DATED_TO"};

// Run both by the extension and by the seeds, so each statement has to tolerate tables that exist
// already. The key of DASH_ROWS is firm plus UNIQUE_ID, so two firms may hold the same UNIQUE_ID.
// SEQ carries the reading order there, while the other two tables are read in the order of their
// own ID.
void createDashSchema(standin::Db &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS \"DASH_ROWS\" (\"_FIRM\" INTEGER NOT NULL, \"UNIQUE_ID\" TEXT NOT NULL,"
                " \"SEQ\" INTEGER NOT NULL, \"ROW\" TEXT NOT NULL, PRIMARY KEY (\"_FIRM\", \"UNIQUE_ID\"));"
                "CREATE TABLE IF NOT EXISTS \"DASH_LEGACY\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT,"
                " \"_FIRM\" INTEGER NOT NULL, \"CLIENT_ID\" INTEGER NOT NULL, \"ROW\" TEXT NOT NULL);"
                "CREATE TABLE IF NOT EXISTS \"MONTH_STATUS\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT,"
                " \"_FIRM\" INTEGER NOT NULL, \"ROW\" TEXT NOT NULL);");
}

// The dashboard rows and the legacy rows, kept in the store's database.
class DashBook : public StoreExtension
{
public:
    void createSchema(standin::Db &db) override { createDashSchema(db); }

    void clear(standin::Db &db) override
    {
        // Deleting the rows does not reset the AUTOINCREMENT counters, so later rows go on with
        // higher IDs. The in-memory switch is emptied too, which offers the month statuses to
        // every firm again.
        db.exec("DELETE FROM \"DASH_ROWS\"; DELETE FROM \"DASH_LEGACY\"; DELETE FROM \"MONTH_STATUS\";");
        std::lock_guard lock(m_lock);
        m_noMonthStatus.clear();
    }

    // A posted task gets (or updates) its dashboard row; a deleted one keeps it.
    void rowChanged(standin::Db &db, const RowChange &change) override
    {
        if (change.resource->name != QLatin1String("TASKS") || change.action == 'D')
            return;
        const QJsonObject &task = change.newRow;
        const QString uid = task.value("UNIQUE_ID").toString();
        // A task reaches the dashboard once it has a delivery time. An update that blanks
        // PARTNER_RECEIVED_FILE returns here as well, so a dashboard row written earlier keeps its
        // last content.
        if (uid.isEmpty() || task.value("PARTNER_RECEIVED_FILE").toString().trimmed().isEmpty())
            return;
        QJsonObject row;
        // A member the task lacks comes back as an undefined value, and inserting that into a
        // QJsonObject adds no key. The stored row therefore has just the members the task had.
        for (const char *name : kRowMembers)
            row.insert(name, task.value(name));
        for (const char *name : kRowDateMembers)
            row.insert(name, task.value(name));
        // On a repeated UNIQUE_ID only ROW is overwritten and SEQ keeps the value of the first
        // insert, so an updated task holds its place in the list. putDashRow differs: it replaces
        // SEQ as well.
        standin::Stmt put(db, "INSERT INTO \"DASH_ROWS\" (\"_FIRM\", \"UNIQUE_ID\", \"SEQ\", \"ROW\") VALUES (?, ?, ?, ?)"
                              " ON CONFLICT (\"_FIRM\", \"UNIQUE_ID\") DO UPDATE SET \"ROW\" = excluded.\"ROW\"");
        // The casts pick the bind overload: qint64 is long long, while int64_t is plain long on
        // some platforms.
        put.bind(1, int64_t(change.firm->id)).bind(2, uid).bind(3, int64_t(change.id));
        put.bind(4, QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
        put.run();
    }

    void called(standin::Db &, const Firm &, const QString &, const QString &) override {}

    // A firm is offered the month statuses unless it was switched off, so a firm never seen before
    // gets true.
    bool monthStatusOffered(qint64 firm)
    {
        std::lock_guard lock(m_lock);
        return !m_noMonthStatus.count(firm);
    }

    void offerMonthStatus(qint64 firm, bool offered)
    {
        std::lock_guard lock(m_lock);
        if (offered)
            m_noMonthStatus.erase(firm);
        else
            m_noMonthStatus.insert(firm);
    }

private:
    // Guards m_noMonthStatus, because httplib runs handlers on several threads and one may flip
    // the switch while another reads it. Each access to the set takes this lock.
    std::mutex m_lock;
    // Holds the firms switched off, not those switched on. It is not written to the database, so a
    // new DashBook starts with the statuses offered to all firms.
    std::set<qint64> m_noMonthStatus;
};

// Shared end of the list routes. The body is packed only if Accept-Encoding contains "gzip"; other
// callers get plain JSON. Content-Encoding has to go with the packed body, or the client would try
// to parse compressed bytes as JSON.
void sendRows(const httplib::Request &req, httplib::Response &res, const QJsonArray &rows)
{
    const QByteArray json = QJsonDocument(rows).toJson(QJsonDocument::Compact);
    const std::string accept = req.get_header_value("Accept-Encoding");
    if (accept.find("gzip") == std::string::npos)
        return standin::sendJsonText(res, 200, json);
    const QByteArray packed = standin::gzipCompress(json);
    res.status = 200;
    res.set_header("Content-Encoding", "gzip");
    res.set_content(packed.constData(), size_t(packed.size()), "application/json; charset=utf-8");
}

// Every date-time member of the row as the clock the workstation wrote, with "Z".
QJsonObject withClockTimes(QJsonObject row, std::initializer_list<const char *> names)
{
    // Members that are missing, null or not strings are left alone, so a date-time the route has
    // just removed is not brought back as an empty value.
    for (const char *name : names)
        if (row.value(name).isString())
            row.insert(name, clockZ(row.value(name).toString()));
    return row;
}

// A body without a "rows" array gives an empty list. An element that is not an object becomes an
// empty object and still counts as a row.
QList<QJsonObject> rowsOfBody(const QJsonObject &body)
{
    QList<QJsonObject> rows;
    for (const QJsonValue &row : body.value("rows").toArray())
        rows.append(row.toObject());
    return rows;
}

// Writes the digits of the clock as they stand and appends "Z" without converting to UTC: 14:20
// local time becomes T14:20:00.000Z. Calling toUTC first would shift the times the dashboard
// shows.
QString isoClock(const QDateTime &clock)
{
    return clock.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// The n-th of a firm's many dashboard rows: spread over the last year, every fifth a card, every
// third an Advanced Read, clients and workstations taken in turn.
QJsonObject manyRow(int n, int clients, const QDateTime &now)
{
    // Each n goes 35051 seconds (9 h 44 min 11 s) further back, wrapped at 365 days. n = 899 is
    // still inside the year at 31,510,849 seconds; n = 900 wraps to 9,900 seconds before now. The
    // product is computed in qint64 because it would overflow an int from n = 61268 on.
    const QDateTime delivered = now.addSecs(-(qint64(n) * 35051 % (365LL * 86400)));
    const QDate end = delivered.date().addDays(-3);
    // Gives 1 to clients: with 40 clients n = 39 is client 40 and n = 40 is client 1 again. The
    // max keeps the divisor from being zero.
    const qint64 client = 1 + n % std::max(1, clients);
    // The UNIQUE_ID ends in n, which keeps the rows of one call apart even where delivery minutes
    // coincide. For n = 5 the tail is CLERK2--MANY5. The front part follows the current time, so a
    // call in a later minute adds new rows, while one in the same minute meets the same keys and
    // replaces them.
    return QJsonObject{{"UNIQUE_ID", QStringLiteral("%1--%2-00-000--CLERK%3--MANY%4")
                                         .arg(delivered.toString(QStringLiteral("dd-MM-yy")),
                                              delivered.toString(QStringLiteral("HH-mm")))
                                         .arg(1 + n % 4)
                                         .arg(n)},
                       {"CLIENT_ID", client}, {"CLIENT_ID_NAME", QStringLiteral("Client %1").arg(client)},
                       {"ACCOUNT_NAME", QStringLiteral("Account %1").arg(n % 7)}, {"ACCOUNT_NUMBER", QStringLiteral("00001234%1").arg(n % 10)},
                       {"CREDITCARD", n % 5 == 0 ? 1 : 0}, {"TRANSACTIONS", 5 + n % 60}, {"ENTRIES_FOUND", 5 + n % 60},
                       {"WORKSTATION", 1 + n % 4}, {"PARTNER_RECEIVED_FILE", isoClock(delivered)},
                       {"FILE_RECEIVED", isoClock(delivered.addSecs(-1800))}, {"FILE_CONVERTED", isoClock(delivered.addSecs(-1500))},
                       {"CREDITS_TOTAL", (n % 900) * 10.5}, {"DEBITS_TOTAL", (n % 700) * 7.25}, {"CSV", n % 3 == 0 ? 1 : 0},
                       {"VERSION", n % 3 == 0 ? 2 : 1}, {"BANK", "Harbor Bank"},
                       {"STATEMENT_FROM", end.addMonths(-1).toString(Qt::ISODate)}, {"STATEMENT_TO", end.toString(Qt::ISODate)},
                       {"TRANSACTIONS_DATED_FROM", end.addMonths(-1).toString(Qt::ISODate)}, {"TRANSACTIONS_DATED_TO", end.toString(Qt::ISODate)}};
}

// One client's twelve months of a year: a bank statement and a card statement a month, posted.
QList<QJsonObject> postedYear(qint64 client, int year, const QString &partner)
{
    QList<QJsonObject> rows;
    for (int month = 1; month <= 12; ++month) {
        const QDate from(year, month, 1);
        // First of the next month minus a day, which gets the length of each month right, leap
        // years included: February 2024 ends on the 29th.
        const QDate to = from.addMonths(1).addDays(-1);
        for (const int card : {0, 1}) {
            // Queued three days after the statement ends. January 2025 is queued on 03-02-25, and
            // December falls in January of the next year.
            const QDateTime queued(to.addDays(3), QTime(9, 15, 30, 123));
            // The suffix of client, month and card keeps the 24 rows of a client distinct, and the
            // queue date separates the years. Client 3, January, card 0 ends in --ID--C3M1K0.
            const QString uid = queued.toString(QStringLiteral("dd-MM-yy--HH-mm-ss-zzz")) + QStringLiteral("--USER")
                                + QString::number(client % 7) + QStringLiteral("--") + partner
                                + QStringLiteral("--ID--") + QStringLiteral("C%1M%2K%3").arg(client).arg(month).arg(card);
            QJsonObject row{{"PARTNER_ID", partner},
                            {"CLIENT_ID", client},
                            {"CLIENT_ID_NAME", QStringLiteral("Client %1").arg(client)},
                            {"UNIQUE_ID", uid},
                            {"ACCOUNT_NAME", card ? QStringLiteral("Visa 4242") : QStringLiteral("Operating Checking")},
                            {"ACCOUNT_NUMBER", card ? QStringLiteral("xxxx-xxxx-4242") : QStringLiteral("000123456789")},
                            {"CREDITCARD", card},
                            {"TRANSACTIONS", 20 + month},
                            {"WORKSTATION", 1 + int(client % 3)},
                            {"STATEMENT_FROM", from.toString(Qt::ISODate)},
                            {"STATEMENT_TO", to.toString(Qt::ISODate)},
                            {"TRANSACTIONS_DATED_FROM", from.toString(Qt::ISODate)},
                            {"TRANSACTIONS_DATED_TO", to.toString(Qt::ISODate)},
                            {"FILE_RECEIVED", isoClock(queued.addSecs(60))},
                            {"FILE_CONVERTED", isoClock(queued.addSecs(180))},
                            {"PARTNER_RECEIVED_FILE", isoClock(queued.addSecs(3600))},
                            {"CREDITS_TOTAL", 1000.0 + month},
                            {"DEBITS_TOTAL", 800.0 + month},
                            {"CSV", 0},
                            {"VERSION", 22612100}};
            rows.append(row);
        }
    }
    return rows;
}

// Replaces a row with the same firm and UNIQUE_ID, its SEQ included. Seeding again with the same
// IDs therefore does not double the dashboard rows, unlike the two helpers below, which append on
// each call.
void putDashRow(standin::Db &db, qint64 firm, qint64 seq, const QJsonObject &row)
{
    standin::Stmt put(db, "INSERT OR REPLACE INTO \"DASH_ROWS\" (\"_FIRM\", \"UNIQUE_ID\", \"SEQ\", \"ROW\") VALUES (?, ?, ?, ?)");
    put.bind(1, int64_t(firm)).bind(2, row.value("UNIQUE_ID").toString()).bind(3, int64_t(seq));
    put.bind(4, QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    put.run();
}

// The client is stored twice, as a column and inside the JSON. The legacy route filters on the
// column, so the caller has to pass the same client the row names.
void putLegacyRow(standin::Db &db, qint64 firm, qint64 client, const QJsonObject &row)
{
    standin::Stmt put(db, "INSERT INTO \"DASH_LEGACY\" (\"_FIRM\", \"CLIENT_ID\", \"ROW\") VALUES (?, ?, ?)");
    put.bind(1, int64_t(firm)).bind(2, int64_t(client));
    put.bind(3, QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    put.run();
}

// Appends and never overwrites: a second status for the same account and month becomes a further
// row, and readers see both in ID order. The ID is not part of the stored JSON; the GET route adds
// it from the column.
void putMarkRow(standin::Db &db, qint64 firm, const QJsonObject &row)
{
    standin::Stmt put(db, "INSERT INTO \"MONTH_STATUS\" (\"_FIRM\", \"ROW\") VALUES (?, ?)");
    put.bind(1, int64_t(firm)).bind(2, QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    put.run();
}

// The client's name on the firm's clients table, as the program writes it into each task it sends
// (CLIENT_ID_NAME); a client the firm does not have gives an empty name.
QString clientNameOf(CloudStore &store, const Firm &firm, qint64 client)
{
    // Lists the whole clients table and scans it, which is fine for a seed but costly inside a
    // loop. JSON that is not an array simply yields no match and so an empty name.
    const Answer rows = store.list(firm, *findResource(QStringLiteral("TV_QUICKBOOKS")), {}, {});
    for (const QJsonValue &value : QJsonDocument::fromJson(rows.json).array())
        if (value.toObject().value("ID").toInteger() == client)
            return value.toObject().value("CLIENT_NAME").toString();
    return {};
}

} // namespace

// Fills the demo firm in two stages: one transaction for the dashboard rows, the legacy rows and
// the statuses, then two separate inserts for the withdrawn statements. The names are looked up
// before the transaction starts. The later stage points at a row of the first by its UNIQUE_ID, so
// the two have to be changed together.
void seedDashDemo(CloudStore &store, const Firm &firm, qint64 firstClient, qint64 secondClient)
{
    const QDate today = QDate::currentDate();
    const QDate start(today.year() - 1, 1, 1);
    // Last day of the previous month, so the current, unfinished month gets no statement. Run in
    // May 2025 the months go from January 2024 to April 2025, sixteen in all; run in January they
    // are the twelve of last year.
    const QDate end = QDate(today.year(), today.month(), 1).addDays(-1);
    const QString firstName = clientNameOf(store, firm, firstClient);
    const QString secondName = clientNameOf(store, firm, secondClient);
    const struct
    {
        qint64 client;
        QString name;
        const char *account;
        const char *number;
        int card;
    } accounts[] = {{firstClient, firstName, "Checking 0042", "000000000042", 0},
                    {firstClient, firstName, "Harbor Visa 7781", "xxxx-xxxx-xxxx-7781", 1},
                    {secondClient, secondName, "Operating 5120", "000005120", 0},
                    {secondClient, secondName, "Amex 1009", "xxxx-1009", 1}};
    store.transact([&](standin::Db &db) {
        // Lets the seed run whether or not the extension has created the tables yet.
        createDashSchema(db);
        // Counts the rows written, not the months passed, and ends up in both SEQ and the
        // UNIQUE_ID. The first account skips no month, so March of last year is number 3; the
        // withdrawn chain below relies on that.
        qint64 seq = 1;
        for (const auto &a : accounts) {
            for (QDate from = start; from <= end; from = from.addMonths(1)) {
                // A few months are missing, for the statuses and the withdrawn chain below.
                if (a.card && from.month() == 3)
                    continue;
                // Like the March gap of the cards, this tests the month and not the year. Once
                // June of the current year is over, that month is missing for this account too.
                if (!a.card && a.client == secondClient && from.month() == 6)
                    continue;
                const QDate to = from.addMonths(1).addDays(-1);
                // Four days after the month ends at 09:30:05, so January gives
                // 04-02-yy--09-30-05-000 at the front of the UNIQUE_ID. The chain below rebuilds
                // the ID of the March statement from the same offset and time.
                const QDateTime queued(to.addDays(4), QTime(9, 30, 5));
                const QString uid = queued.toString(QStringLiteral("dd-MM-yy--HH-mm-ss-zzz")) + QStringLiteral("--FRONTDESK--")
                                    + firm.partner + QStringLiteral("--ID--DEMO") + QString::number(seq);
                putDashRow(db, firm.id, seq++,
                           QJsonObject{{"UNIQUE_ID", uid}, {"CLIENT_ID", a.client}, {"CLIENT_ID_NAME", a.name},
                                       {"ACCOUNT_NAME", a.account},
                                       {"ACCOUNT_NUMBER", a.number}, {"CREDITCARD", a.card},
                                       {"TRANSACTIONS", 18 + from.month()}, {"WORKSTATION", 2},
                                       {"FILE_RECEIVED", isoClock(queued.addSecs(40))},
                                       {"FILE_CONVERTED", isoClock(queued.addSecs(200))},
                                       {"PARTNER_RECEIVED_FILE", isoClock(queued.addDays(1))},
                                       {"STATEMENT_FROM", from.toString(Qt::ISODate)},
                                       {"STATEMENT_TO", to.toString(Qt::ISODate)},
                                       {"TRANSACTIONS_DATED_FROM", from.toString(Qt::ISODate)},
                                       {"TRANSACTIONS_DATED_TO", to.toString(Qt::ISODate)},
                                       {"CSV", 0}, {"VERSION", 22612100}});
            }
        }
        // The older release's statements of the year before last.
        for (int month = 1; month <= 12; ++month) {
            // Two years back, just before the range of the dashboard rows, so the first client's
            // history continues from one table into the other without overlap.
            const QDate from(today.year() - 2, month, 1);
            const QJsonObject row{{"LEGACY_ID", 1000 + month}, {"CLIENT_ID", firstClient},
                                  {"CLIENT_NAME", "Blue Fern Cafe"}, {"ACCOUNT", "Checking 0042"}, {"CREDITCARD", 0},
                                  {"DATED_FROM", from.toString(Qt::ISODate)},
                                  {"DATED_TO", from.addMonths(1).addDays(-1).toString(Qt::ISODate)},
                                  {"TOTAL_TRANSACTIONS", 25}, {"USERNAME", "frontdesk"}, {"WORKSTATION", 2},
                                  {"DATETIME", isoClock(QDateTime(from.addMonths(1).addDays(5), QTime(11, 0)))}};
            putLegacyRow(db, firm.id, firstClient, row);
        }
        // A status of each kind on the missing months; the last one cleared again.
        const struct
        {
            qint64 client;
            const char *account;
            int card;
            int month;
            const char *status;
            const char *note;
        } marks[] = {{firstClient, "Harbor Visa", 1, 3, "NO_ACTIVITY", "The card was not used in March."},
                     {secondClient, "Amex 1009", 1, 3, "WAITING", "Asked the owner on the 5th."},
                     {secondClient, "Operating 5120", 0, 6, "OUTSIDE", "Entered by the client's own bookkeeper."},
                     {secondClient, "Old Savings 3301", 0, 1, "CLOSED", "Closed at the end of last year."},
                     {firstClient, "Harbor Visa", 1, 3, "CLEARED", ""},
                     {firstClient, "Harbor Visa", 1, 3, "NO_ACTIVITY", "Checked again: no activity."}};
        // The order of the array is the order of the IDs. For the first client's card, March thus
        // reads NO_ACTIVITY, then CLEARED, then NO_ACTIVITY again, which gives a reader a history
        // where the newest row differs from the one before it.
        for (const auto &m : marks) {
            // The month is padded to two digits, as in 2024-03. SET_AT is the seventh of the
            // following month at 14:20, so a March status is dated 7 April.
            const QJsonObject row{{"CLIENT_ID", m.client}, {"ACCOUNT", m.account}, {"IS_CC", m.card},
                                  {"YEAR_MONTH", QStringLiteral("%1-%2").arg(today.year() - 1).arg(m.month, 2, 10, QLatin1Char('0'))},
                                  {"STATUS", m.status}, {"NOTE", m.note}, {"SET_BY", "frontdesk"}, {"SET_BY_WS", "2"},
                                  {"SET_BY_VERSION", "2.26.12.100"},
                                  {"SET_AT", isoClock(QDateTime(QDate(today.year() - 1, m.month, 1).addMonths(1).addDays(6), QTime(14, 20)))}};
            putMarkRow(db, firm.id, row);
        }
        return Answer::ok({});
    });
    // A statement of the first client sent again twice: the first replaced by the second, the second
    // by the shown March statement of last year.
    const QString chainEnd = QStringLiteral("--FRONTDESK--") + firm.partner;
    const QDate march(today.year() - 1, 3, 31);
    // Has to equal the UNIQUE_ID built in the loop above for the first account's third month:
    // queued on 4 April at 09:30:05, with the suffix DEMO3. A change to the order of the accounts,
    // the start month or the queue time there would leave the chain pointing at no row.
    const QString shown = QDateTime(march.addDays(4), QTime(9, 30, 5)).toString(QStringLiteral("dd-MM-yy--HH-mm-ss-zzz"))
                          + chainEnd + QStringLiteral("--ID--DEMO3");
    // The two-digit year is padded, so 2024 gives 02-04-24 and 2005 would give 02-04-05.
    const QString first = QStringLiteral("02-04-%1--08-00-00-000").arg(march.year() % 100, 2, 10, QLatin1Char('0'))
                          + chainEnd + QStringLiteral("--ID--DEMOWD1");
    const QString second = QStringLiteral("03-04-%1--08-00-00-000").arg(march.year() % 100, 2, 10, QLatin1Char('0'))
                           + chainEnd + QStringLiteral("--ID--DEMOWD2");
    const Resource *withdrawn = findResource(QStringLiteral("TV_TASKS_WITHDRAWN"));
    // The links run DEMOWD1 to DEMOWD2 to DEMO3, and the times rise with them: withdrawn on 2
    // April, withdrawn on 3 April, and the statement that stays queued on 4 April.
    store.insert(firm, *withdrawn,
                 QJsonObject{{"UNIQUE_ID", first}, {"CLIENT_ID", firstClient}, {"ACCOUNT_NAME", "Checking 0042"},
                             {"STATEMENT_TO", march.toString(Qt::ISODate)}, {"TRANSACTIONS", 0},
                             {"WITHDRAWN_AT", isoClock(QDateTime(march.addDays(2), QTime(8, 5)))},
                             {"WITHDRAWN_BY_USER", "frontdesk"}, {"REASON", "reread-unreadable"},
                             {"REPLACED_BY_UID", second}});
    store.insert(firm, *withdrawn,
                 QJsonObject{{"UNIQUE_ID", second}, {"CLIENT_ID", firstClient}, {"ACCOUNT_NAME", "Checking 0042"},
                             {"STATEMENT_TO", march.toString(Qt::ISODate)}, {"TRANSACTIONS", 21},
                             {"WITHDRAWN_AT", isoClock(QDateTime(march.addDays(3), QTime(8, 5)))},
                             {"WITHDRAWN_BY_WS", "2"}, {"REASON", "removed-in-review"}, {"REPLACED_BY_UID", shown}});
}

// Replaces a trailing zone by "Z" and leaves the hour as it is: 2024-03-05T14:20:00+02:00 becomes
// 2024-03-05T14:20:00Z. Text that already ends in "Z" comes back unchanged, so applying it twice
// does no harm. Empty or blank text stays empty and gets no "Z".
QString clockZ(const QString &iso)
{
    QString text = iso.trimmed();
    if (text.isEmpty())
        return text;
    static const QRegularExpression zone(QStringLiteral("(Z|[+-]\\d\\d(:?\\d\\d)?)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const int t = int(text.indexOf(QLatin1Char('T')));
    const QRegularExpressionMatch match = zone.match(text);
    // Without the check for a "T" a plain date would lose its day, because the -31 of 2024-03-31
    // looks like an offset to the pattern. Such a date keeps its digits and becomes 2024-03-31Z.
    if (t >= 0 && match.hasMatch() && match.capturedStart() > t)
        text.truncate(match.capturedStart());
    return text + QLatin1Char('Z');
}

void installDashRoutes(standin::Server &server, std::shared_ptr<CloudStore> store)
{
    // One object serves two sides: the store holds it as an extension for row changes and
    // clearing, and the month-status handlers capture it for the switch. Separate objects would
    // leave a cleared store with the old switch setting.
    auto book = std::make_shared<DashBook>();
    store->addExtension(book);
    httplib::Server &http = server.http();

    http.Get("/v1/dash/rows", [store](const httplib::Request &req, httplib::Response &res) {
        const auto firm = firmOfPartnerRequest(*store, req, res);
        if (!firm)
            return;
        // Only the exact value 1 asks for the dates; a missing parameter or "true" leaves them
        // out.
        const bool dates = standin::param(req, "dates") == QLatin1String("1");
        QJsonArray rows;
        store->transact([&](standin::Db &db) {
            standin::Stmt list(db, "SELECT \"ROW\" FROM \"DASH_ROWS\" WHERE \"_FIRM\" = ? ORDER BY \"SEQ\"");
            list.bind(1, int64_t(firm->id));
            while (list.step()) {
                // The members are removed from the parsed copy, so the stored row stays complete
                // and can answer both kinds of request.
                QJsonObject row = QJsonDocument::fromJson(list.bytes(0)).object();
                if (!dates)
                    for (const char *name : kRowDateMembers)
                        row.remove(name);
                rows.append(withClockTimes(row, {"PARTNER_RECEIVED_FILE", "FILE_RECEIVED", "FILE_CONVERTED"}));
            }
            return Answer::ok({});
        });
        // The rows are complete by now, so building and compressing the answer happens outside the
        // transaction.
        sendRows(req, res, rows);
    });

    http.Get("/v1/dash/legacy", [store](const httplib::Request &req, httplib::Response &res) {
        const auto firm = firmOfPartnerRequest(*store, req, res);
        if (!firm)
            return;
        const bool dates = standin::param(req, "dates") == QLatin1String("1");
        const QString client = standin::param(req, "client");
        QJsonArray rows;
        store->transact([&](standin::Db &db) {
            standin::Stmt list(db, "SELECT \"ROW\", \"CLIENT_ID\" FROM \"DASH_LEGACY\" WHERE \"_FIRM\" = ? ORDER BY \"ID\"");
            list.bind(1, int64_t(firm->id));
            while (list.step()) {
                // The ID is compared as text: client=7 matches client 7, while client=07 matches
                // nothing. Without the parameter the rows of all the firm's clients are sent.
                if (!client.isEmpty() && QString::number(list.int64(1)) != client)
                    continue;
                QJsonObject row = QJsonDocument::fromJson(list.bytes(0)).object();
                if (!dates)
                    for (const char *name : kLegacyDateMembers)
                        row.remove(name);
                rows.append(withClockTimes(row, {"DATETIME"}));
            }
            return Answer::ok({});
        });
        sendRows(req, res, rows);
    });

    // Answers as if the table did not exist, which lets a test play a service that has no month
    // statuses.
    const auto notOffered = [](httplib::Response &res) {
        standin::sendError(res, 404, QStringLiteral("unknown resource TV_MONTH_STATUS"));
    };
    // httplib takes the first registered handler whose pattern matches, so this path and the ones
    // below have to be registered before any wider /v1/data pattern on the same server.
    http.Get("/v1/data/TV_MONTH_STATUS", [store, book, notOffered](const httplib::Request &req, httplib::Response &res) {
        const auto firm = firmOfPartnerRequest(*store, req, res);
        if (!firm)
            return;
        if (!book->monthStatusOffered(firm->id))
            return notOffered(res);
        QJsonArray rows;
        store->transact([&](standin::Db &db) {
            standin::Stmt list(db, "SELECT \"ID\", \"ROW\" FROM \"MONTH_STATUS\" WHERE \"_FIRM\" = ? ORDER BY \"ID\"");
            list.bind(1, int64_t(firm->id));
            while (list.step()) {
                QJsonObject row = QJsonDocument::fromJson(list.bytes(1)).object();
                // Added from the column because the JSON was stored before the ID existed. A
                // client can use it to tell which of several statuses for a month is the newest.
                row.insert("ID", qint64(list.int64(0)));
                rows.append(row);
            }
            return Answer::ok({});
        });
        sendRows(req, res, rows);
    });
    http.Post("/v1/data/TV_MONTH_STATUS", [store, book, notOffered](const httplib::Request &req, httplib::Response &res) {
        const auto call = firmCallOfPartnerRequest(*store, req, res);
        if (!call)
            return;
        if (!book->monthStatusOffered(call->firm.id))
            return notOffered(res);
        QJsonObject row;
        // Members outside this list are dropped, among them an ID or SET_AT sent by the caller.
        // The contains test keeps an omitted member absent, while one sent as null is stored as
        // null.
        for (const char *name : {"CLIENT_ID", "ACCOUNT", "IS_CC", "YEAR_MONTH", "STATUS", "NOTE", "SET_BY", "SET_BY_WS",
                                 "SET_BY_VERSION"})
            if (call->body.contains(name))
                row.insert(name, call->body.value(name));
        // The service's own clock, written like every other date-time of the service.
        row.insert("SET_AT", isoClock(QDateTime::currentDateTime()));
        qint64 id = 0;
        store->transact([&](standin::Db &db) {
            standin::Stmt add(db, "INSERT INTO \"MONTH_STATUS\" (\"_FIRM\", \"ROW\") VALUES (?, ?)");
            add.bind(1, int64_t(call->firm.id)).bind(2, QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
            add.run();
            // Read inside the transaction, right after the insert, since a later insert on the
            // same connection would change the value.
            id = db.lastInsertId();
            return Answer::ok({});
        });
        // Goes into the answer only; the stored text has been written by now without it.
        row.insert("ID", id);
        standin::sendJson(res, 201, row);
    });
    // Statuses form a history, so changing and deleting single rows is refused with 405. Taking a
    // status back means posting another row, as the demo does with CLEARED.
    const auto appendOnly = [](const httplib::Request &, httplib::Response &res) {
        standin::sendError(res, 405, QStringLiteral("TV_MONTH_STATUS only takes new rows"));
    };
    http.Put(R"(/v1/data/TV_MONTH_STATUS/.*)", appendOnly);
    http.Delete(R"(/v1/data/TV_MONTH_STATUS/.*)", appendOnly);

    server.testPost("/__test/month-status", [store, book](const httplib::Request &req, httplib::Response &res) {
        const auto call = testControlCall(*store, req, res);
        if (!call)
            return;
        // A missing or non-boolean "offered" counts as true, so an empty body switches the
        // statuses back on for the firm.
        book->offerMonthStatus(call->firm.id, call->body.value("offered").toBool(true));
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });
    server.testPost("/__test/withdrawn", [store](const httplib::Request &req, httplib::Response &res) {
        const auto call = testControlCall(*store, req, res);
        if (!call)
            return;
        // Written through the store and not by SQL here, because withdrawn statements are an
        // ordinary resource of the schema, unlike the dashboard tables.
        const Answer a = store->insertMany(call->firm, *findResource("TV_TASKS_WITHDRAWN"), rowsOfBody(call->body));
        if (a.status != 200)
            return standin::sendError(res, a.status, a.error);
        standin::sendJsonText(res, 200, a.json);
    });
    server.testPost("/__test/legacy", [store](const httplib::Request &req, httplib::Response &res) {
        const auto call = testControlCall(*store, req, res);
        if (!call)
            return;
        const QList<QJsonObject> rows = rowsOfBody(call->body);
        store->transact([&](standin::Db &db) {
            standin::Stmt add(db, "INSERT INTO \"DASH_LEGACY\" (\"_FIRM\", \"CLIENT_ID\", \"ROW\") VALUES (?, ?, ?)");
            for (const QJsonObject &row : rows) {
                // One prepared statement serves the whole loop. SQLite refuses new bindings on a
                // statement that has been stepped until it is reset.
                add.reset();
                // A row without a numeric CLIENT_ID is filed under client 0, so client=0 or a
                // request without the filter finds it. The JSON itself is stored as posted.
                add.bind(1, int64_t(call->firm.id)).bind(2, int64_t(row.value("CLIENT_ID").toDouble()));
                add.bind(3, QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
                add.run();
            }
            return Answer::ok({});
        });
        standin::sendJson(res, 200, QJsonObject{{"inserted", int(rows.size())}});
    });
    server.testPost("/__test/dash-rows", [store](const httplib::Request &req, httplib::Response &res) {
        const auto call = testControlCall(*store, req, res);
        if (!call)
            return;
        // Negative numbers are raised to 0, so they add nothing. The number of clients is kept at
        // 1 or more because the legacy loop below uses it as a divisor.
        const int count = std::max(0, call->body.value("rows").toInt(0));
        const int legacy = std::max(0, call->body.value("legacy").toInt(0));
        const int clients = std::max(1, call->body.value("clients").toInt(40));
        const QDateTime now = QDateTime::currentDateTime();
        store->transact([&](standin::Db &db) {
            standin::Stmt seq(db, "SELECT COALESCE(MAX(\"SEQ\"), 0) FROM \"DASH_ROWS\" WHERE \"_FIRM\" = ?");
            seq.bind(1, int64_t(call->firm.id));
            // New rows go after those the firm has: with a highest SEQ of 48 three rows get 49, 50
            // and 51. COALESCE turns the NULL of an empty table into 0, so the first row gets 1.
            const qint64 first = seq.step() ? seq.int64(0) + 1 : 1;
            standin::Stmt put(db, "INSERT OR REPLACE INTO \"DASH_ROWS\" (\"_FIRM\", \"UNIQUE_ID\", \"SEQ\", \"ROW\") VALUES (?, ?, ?, ?)");
            for (int n = 0; n < count; ++n) {
                const QJsonObject row = manyRow(n, clients, now);
                put.reset();
                put.bind(1, int64_t(call->firm.id)).bind(2, row.value("UNIQUE_ID").toString()).bind(3, int64_t(first + n));
                put.bind(4, QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
                put.run();
            }
            // The older release's rows come before the current release's: two years back and earlier.
            for (int n = 0; n < legacy; ++n) {
                const qint64 client = 1 + n % clients;
                // DATETIME lies 730 to 1429 days back, clear of the generated dashboard rows,
                // which reach back less than 365 days. Every sixth user name has the form of a
                // date in place of CLERK1 to CLERK4.
                const QJsonObject row{{"LEGACY_ID", 900000 + n}, {"CLIENT_ID", client}, {"CLIENT_NAME", QStringLiteral("Client %1").arg(client)},
                                      {"ACCOUNT", QStringLiteral("Account %1").arg(n % 7)}, {"WORKSTATION", 1 + n % 4},
                                      {"USERNAME", n % 6 == 0 ? QStringLiteral("09-11-17") : QStringLiteral("CLERK%1").arg(1 + n % 4)},
                                      {"TOTAL_TRANSACTIONS", 3 + n % 40},
                                      {"DATETIME", isoClock(now.addDays(-730 - n % 700))}};
                putLegacyRow(db, call->firm.id, client, row);
            }
            return Answer::ok({});
        });
        standin::sendJson(res, 200, QJsonObject{{"rows", count}, {"legacy", legacy}});
    });
    server.testPost("/__test/posted-year", [store](const httplib::Request &req, httplib::Response &res) {
        const auto call = testControlCall(*store, req, res);
        if (!call)
            return;
        const int clients = call->body.value("clients").toInt(1);
        const int year = call->body.value("year").toInt(QDate::currentDate().year());
        const qint64 first = qint64(call->body.value("first_client").toDouble(1));
        QList<QJsonObject> rows;
        // Each client adds 24 rows, so clients = 3 with first_client = 10 gives 72 rows for
        // clients 10, 11 and 12. Zero or fewer clients leave the list empty.
        for (qint64 client = first; client < first + clients; ++client)
            rows += postedYear(client, year, call->firm.partner);
        // Goes into TASKS and not into DASH_ROWS. The dashboard rows follow from rowChanged, and
        // postedYear sets PARTNER_RECEIVED_FILE on each row because that method skips tasks
        // without it.
        const Answer a = store->insertMany(call->firm, *findResource("TASKS"), rows);
        if (a.status != 200)
            return standin::sendError(res, a.status, a.error);
        standin::sendJsonText(res, 200, a.json);
    });
}

// Gives one client a last year in which each account shows a different case: gaps and doubles,
// statuses only, many statements in one month, and legacy rows only. As in seedDashDemo, the
// withdrawn statements are inserted after the transaction.
void seedYearKindsDemo(CloudStore &store, const Firm &firm, qint64 client)
{
    const int year = QDate::currentDate().year() - 1;
    const QString name = clientNameOf(store, firm, client);
    // Far above the numbers seedDashDemo hands out, which stay below 100, so these rows sort after
    // its rows when both seeds fill the same firm.
    qint64 seq = 100000;
    // One sent statement of an account: the month (0: a statement without dates) and a number that
    // tells statements of the same month apart.
    const auto sent = [&](standin::Db &db, const char *account, const char *number, int card, int month, int n) {
        const QDate from = month > 0 ? QDate(year, month, 1) : QDate();
        const QDate to = month > 0 ? from.addMonths(1).addDays(-1) : QDate();
        // n moves both the day and the minute. The June statement with n = 9 is queued on 13 July
        // at 10:14:11, and the one without dates, n = 2, on 10 February at 10:07:11. n has to stay
        // below 55, or the minute would leave its range.
        const QDateTime queued(month > 0 ? to.addDays(4 + n) : QDate(year, 2, 10), QTime(10, 5 + n, 11));
        const QString uid = queued.toString(QStringLiteral("dd-MM-yy--HH-mm-ss-zzz")) + QStringLiteral("--FRONTDESK--")
                            + firm.partner + QStringLiteral("--ID--KINDS") + QString::number(seq);
        QJsonObject row{{"UNIQUE_ID", uid}, {"CLIENT_ID", client}, {"CLIENT_ID_NAME", name}, {"ACCOUNT_NAME", account},
                        {"ACCOUNT_NUMBER", number}, {"CREDITCARD", card}, {"TRANSACTIONS", 12 + n},
                        {"WORKSTATION", 2}, {"FILE_RECEIVED", isoClock(queued.addSecs(30))},
                        {"FILE_CONVERTED", isoClock(queued.addSecs(150))},
                        {"PARTNER_RECEIVED_FILE", isoClock(queued.addDays(1))}, {"CSV", 0}, {"VERSION", 22612100}};
        // A statement without dates has these members missing altogether, not empty, as the
        // invalid dates above would otherwise be written as empty strings.
        if (month > 0) {
            row.insert("STATEMENT_FROM", from.toString(Qt::ISODate));
            row.insert("STATEMENT_TO", to.toString(Qt::ISODate));
            row.insert("TRANSACTIONS_DATED_FROM", from.toString(Qt::ISODate));
            row.insert("TRANSACTIONS_DATED_TO", to.toString(Qt::ISODate));
        }
        // Raised only after the UNIQUE_ID was built, so the number in the ID and the SEQ of a row
        // agree.
        putDashRow(db, firm.id, seq++, row);
    };
    store.transact([&](standin::Db &db) {
        createDashSchema(db);
        // The checking account: two statements in February, March and August missing, one sent
        // before statements carried their dates.
        for (int month = 1; month <= 12; ++month)
            if (month != 3 && month != 8)
                sent(db, "Main Checking 3308", "000003308", 0, month, 0);
        // With this row and the next the account has twelve statements but covers just ten months,
        // so counting rows would hide that March and August are missing.
        sent(db, "Main Checking 3308", "000003308", 0, 2, 1);
        sent(db, "Main Checking 3308", "000003308", 0, 0, 2);
        // The card: January, then a status on each month from February to May (closed in May).
        sent(db, "Store Visa 5521", "xxxx-5521", 1, 1, 0);
        // Savings: ten statements in June.
        sent(db, "Savings 1207", "000001207", 0, 1, 0);
        // n = 0 to 9 gives queue dates from 4 to 13 July, ten different statements of the same
        // month.
        for (int n = 0; n < 10; ++n)
            sent(db, "Savings 1207", "000001207", 0, 6, n);
        // Payroll: only the older release's statements, so none of its months is counted.
        for (int month = 1; month <= 4; ++month) {
            const QDate from(year, month, 1);
            const QJsonObject row{{"LEGACY_ID", 3000 + month}, {"CLIENT_ID", client},
                                  {"CLIENT_NAME", "Northwind Hardware"}, {"ACCOUNT", "Payroll 7710"}, {"CREDITCARD", 0},
                                  {"DATED_FROM", from.toString(Qt::ISODate)},
                                  {"DATED_TO", from.addMonths(1).addDays(-1).toString(Qt::ISODate)},
                                  {"TOTAL_TRANSACTIONS", 8}, {"USERNAME", "payroll"}, {"WORKSTATION", 3},
                                  {"DATETIME", isoClock(QDateTime(from.addMonths(1).addDays(3), QTime(9, 0)))}};
            putLegacyRow(db, firm.id, client, row);
        }
        const struct
        {
            int month;
            const char *status;
            const char *note;
        } marks[] = {{2, "NO_ACTIVITY", "No purchases in February."},
                     {3, "WAITING", "Asked the store manager for the statement."},
                     {4, "OUTSIDE", "Entered by hand in QuickBooks."},
                     {5, "CLOSED", "The card was cancelled."}};
        for (const auto &m : marks) {
            // One row for each of four months, so here the order does not matter, unlike the
            // repeated March marks of seedDashDemo. SET_AT is the ninth of the following month:
            // the February status is dated 9 March at 15:40.
            const QJsonObject row{{"CLIENT_ID", client}, {"ACCOUNT", "Store Visa 5521"}, {"IS_CC", 1},
                                  {"YEAR_MONTH", QStringLiteral("%1-%2").arg(year).arg(m.month, 2, 10, QLatin1Char('0'))},
                                  {"STATUS", m.status}, {"NOTE", m.note}, {"SET_BY", "frontdesk"}, {"SET_BY_WS", "2"},
                                  {"SET_BY_VERSION", "2.26.12.100"},
                                  {"SET_AT", isoClock(QDateTime(QDate(year, m.month, 1).addMonths(1).addDays(8), QTime(15, 40)))}};
            putMarkRow(db, firm.id, row);
        }
        return Answer::ok({});
    });
    // The March checking statement was taken out of the queue twice and not sent since.
    const Resource *withdrawn = findResource(QStringLiteral("TV_TASKS_WITHDRAWN"));
    const QDate march(year, 3, 31);
    // Two independent withdrawals: no REPLACED_BY_UID links them to each other or to a later
    // statement, so March stays a gap. n = 1 gives an ID starting 02-04 and withdrawn on 3 April,
    // n = 2 one starting 03-04 and withdrawn on 4 April. The literal 0 before the day holds while
    // n + 1 is a single digit.
    for (int n = 1; n <= 2; ++n)
        store.insert(firm, *withdrawn,
                     QJsonObject{{"UNIQUE_ID", QStringLiteral("0%1-04-%2--08-00-00-000--FRONTDESK--").arg(n + 1).arg(year % 100, 2, 10, QLatin1Char('0'))
                                                + firm.partner + QStringLiteral("--ID--KINDSWD%1").arg(n)},
                                 {"CLIENT_ID", client}, {"ACCOUNT_NAME", "Main Checking 3308"},
                                 {"STATEMENT_FROM", QDate(year, 3, 1).toString(Qt::ISODate)},
                                 {"STATEMENT_TO", march.toString(Qt::ISODate)}, {"TRANSACTIONS", 19},
                                 {"WITHDRAWN_AT", isoClock(QDateTime(march.addDays(2 + n), QTime(8, 30)))},
                                 {"WITHDRAWN_BY_USER", "frontdesk"},
                                 {"REASON", n == 1 ? "reread-unreadable" : "removed-in-review"}});
}

} // namespace cloud
