/*
 * Plays the part of QuickBooks Desktop for tests: it keeps company data in one SQLite database and
 * answers qbXML messages from it. openSession hands out a ticket tied to the open company file,
 * and process takes that ticket, checks the whole message and passes its requests in order to
 * handle, which picks the matching add or query method. Refusals of a request are thrown as
 * RequestError and become the status of its answer element. The test controls change switches and
 * counters that later calls read. Both sides share state under m_mutex; helpers such as handle,
 * nextId and currentOpenFile do not lock, so their callers must already hold it.
 */
#include "QbdCompany.h"

#include "QbdRequestCheck.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

namespace qbd {

namespace {

using standin::Stmt;

// A refusal of one request: becomes the statusCode/statusMessage of its answer element.
struct RequestError
{
    // Thrown by the add and query methods and caught in handle, which empties the answer element
    // before it writes these two values into it.
    int code;
    QString message;
};

// These go out as statusCode. kNoMatch is sent with severity Info, so a query that finds nothing
// does not stop the rest of the message; the others are sent as Error and do stop it unless the
// message says continueOnError.
constexpr int kNoMatch = 1;
constexpr int kMissingElement = 3000;
constexpr int kBadValue = 3020;
constexpr int kTooLong = 3070;
constexpr int kNameInUse = 3100;
constexpr int kBadReference = 3140;
constexpr int kSaveRefused = 3180;
constexpr int kRequestIdTaken = 511;
// Not a status code but a count of debit and credit lines taken together: a journal entry with
// 1024 lines is accepted, one with 1025 is refused.
constexpr int kJournalLineLimit = 1024;

QString text(pugi::xml_node node)
{
    return QString::fromUtf8(node.text().get());
}

// pugixml gives a null node for a missing child and empty text for a null node, so a missing
// element and an empty one both come back as an empty string. Code that must tell them apart has
// to test the child itself, as addTxn does for TxnDate.
QString childText(pugi::xml_node node, const char *name)
{
    return text(node.child(name));
}

// Goes two levels down, for example AccountRef and then FullName. The result is empty if either
// level is missing, which callers read as "no reference given".
QString refName(pugi::xml_node node, const char *ref)
{
    return childText(node.child(ref), "FullName");
}

// Writes the element even when the value is empty. Callers that want an empty field left out test
// the value before calling. Escaping of characters such as & is left to pugixml when the document
// is saved.
void addText(pugi::xml_node parent, const char *name, const QString &value)
{
    parent.append_child(name).text().set(value.toUtf8().constData());
}

void setStatus(pugi::xml_node rs, int code, const char *severity, const QString &message)
{
    // The old attributes go first because append_attribute would add a second one of the same
    // name. handle sets "Status OK" before it runs a request, so a later status has to replace
    // that one.
    rs.remove_attribute("statusCode");
    rs.remove_attribute("statusSeverity");
    rs.remove_attribute("statusMessage");
    rs.append_attribute("statusCode") = code;
    rs.append_attribute("statusSeverity") = severity;
    rs.append_attribute("statusMessage") = message.toUtf8().constData();
}

// Local time without an offset, the form kept in the database. In this form text order is time
// order and the first ten characters are the date; queryTxn relies on both. withOffset adds the
// offset only when an answer is written.
QString localNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// A stored local time ("yyyy-MM-ddTHH:mm:ss") as qbXML writes it, with the UTC offset.
QString withOffset(const QString &local)
{
    const QDateTime t = QDateTime::fromString(local, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // Text that is not in the stored form is passed on unchanged rather than dropped.
    if (!t.isValid())
        return local;
    // The offset is the one in force at the stored moment, not today's, so summer and winter times
    // of one zone get different offsets.
    const int offset = t.offsetFromUtc();
    // The sign is taken off before dividing and written separately. An offset of -12600 seconds
    // gives 210 minutes, then 3 and 30, and so "-03:30".
    const int minutes = std::abs(offset) / 60;
    return local + QStringLiteral("%1%2:%3")
                       .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                       .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                       .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// qbXML amounts: an optional minus, digits, optionally a point and decimals; at most two decimals
// that are not zero.
bool parseAmount(const QString &raw, qint64 *cents)
{
    // The limit of 15 whole digits keeps the value times 100 well inside a qint64. An empty
    // string, a leading plus, a leading point or a thousands comma does not match and is refused.
    static const QRegularExpression shape(QStringLiteral("^(-?)(\\d{1,15})(?:\\.(\\d+))?$"));
    const auto m = shape.match(raw.trimmed());
    if (!m.hasMatch())
        return false;
    QString decimals = m.captured(3);
    // Zeros past the second decimal carry no value and are cut: "12.500" becomes "50" and passes,
    // while "12.505" still has three decimals and is refused instead of rounded.
    while (decimals.size() > 2 && decimals.endsWith(QLatin1Char('0')))
        decimals.chop(1);
    if (decimals.size() > 2)
        return false;
    // Pads on the right so that the decimals always read as cents: "12.5" gives "50", and "7" with
    // no decimals gives "00".
    while (decimals.size() < 2)
        decimals.append(QLatin1Char('0'));
    // Whole and decimal parts are joined without the sign, which is applied last. For "-0.50" the
    // whole part is 0 and could not carry the minus; this way 0 * 100 + 50 becomes -50.
    qint64 value = m.captured(2).toLongLong() * 100 + decimals.toLongLong();
    *cents = m.captured(1).isEmpty() ? value : -value;
    return true;
}

QString formatCents(qint64 cents)
{
    // Works on the absolute value because -5 / 100 is 0 in integer arithmetic and would lose the
    // sign. -5 cents becomes "-0.05", the remainder being padded to two digits.
    const qint64 a = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(a / 100)
        .arg(a % 100, 2, 10, QLatin1Char('0'));
}

// Writes *iso only on success, so a default the caller has put there survives a failure.
bool parseDate(const QString &raw, QString *iso)
{
    // Only the first ten characters count, so a date with a time is accepted and its time ignored:
    // "2024-03-05T10:00:00" gives "2024-03-05".
    const QDate d = QDate::fromString(raw.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return false;
    *iso = d.toString(QStringLiteral("yyyy-MM-dd"));
    return true;
}

// The three values go into a single arg call, which replaces all places in one pass. With chained
// calls a name that itself holds "%2" would be filled in by the next one.
QString badReference(const QString &what, const QString &name, const QString &where)
{
    return QStringLiteral("There is an invalid reference to QuickBooks %1 \"%2\" in the %3. "
                          "QuickBooks error message: Invalid argument. The specified record does "
                          "not exist in the list.")
        .arg(what, name, where);
}

// One transaction kind in its three spellings. The key is written to txns.kind, so changing it
// would cut existing rows off from their queries.
struct TxnKind
{
    const char *name;   // qbXML name: "CreditCardCharge"
    const char *key;    // stored kind
    const char *where;  // in error texts: "Credit Card Charge"
};

// A kind added here is accepted by handle at once. addTxn and queryTxn treat whatever is neither
// deposit nor journal as a payment with an AccountRef, an optional payee and expense lines.
constexpr TxnKind kTxnKinds[] = {
    {"Deposit", "deposit", "Deposit"},
    {"Check", "check", "Check"},
    {"CreditCardCharge", "cccharge", "Credit Card Charge"},
    {"CreditCardCredit", "cccredit", "Credit Card Credit"},
    {"JournalEntry", "journal", "Journal Entry"},
};

// Returns a pointer into the constant table, so nobody frees it. The comparison is case-sensitive.
// handle uses nullptr as "not a transaction", and it must ask first, because addTxn and queryTxn
// use the result without a test.
const TxnKind *txnKind(const QString &name)
{
    for (const TxnKind &k : kTxnKinds)
        if (name == QLatin1String(k.name))
            return &k;
    return nullptr;
}

// These names serve both as the stored kind and as the stem of element names: "Vendor" stands
// behind VendorAddRq, VendorAdd and VendorRet.
const char *const kListKinds[] = {"Account", "Vendor", "Customer", "Employee", "OtherName"};

bool isListKind(const QString &name)
{
    for (const char *k : kListKinds)
        if (name == QLatin1String(k))
            return true;
    return false;
}

const char *const kAccountTypes[] = {
    "AccountsPayable", "AccountsReceivable", "Bank",       "CostOfGoodsSold",   "CreditCard",
    "Equity",          "Expense",            "FixedAsset", "Income",            "LongTermLiability",
    "NonPosting",      "OtherAsset",         "OtherCurrentAsset", "OtherCurrentLiability",
    "OtherExpense",    "OtherIncome"};

// Returns the spelling of the table, so " bank" is stored as "Bank". queryList compares types
// exactly and depends on that. An unknown type gives an empty string, which callers turn into a
// refusal.
QString canonicalAccountType(const QString &raw)
{
    for (const char *t : kAccountTypes)
        if (raw.trimmed().compare(QLatin1String(t), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(t);
    return {};
}

} // namespace

Company::Company(const QString &dataDir, const QString &mainFile)
{
    m_db.open(QDir(dataDir).filePath(QStringLiteral("company.sqlite")));
    // One database holds several companies: the company column carries the company file's name and
    // is part of each key except in meta, which is shared. Transaction and line amounts are
    // integer cents, while a credit limit is kept as formatted text.
    m_db.exec(R"sql(
        CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);
        CREATE TABLE IF NOT EXISTS lists(
            company TEXT NOT NULL, list_id TEXT NOT NULL, kind TEXT NOT NULL, name TEXT NOT NULL,
            full_name TEXT NOT NULL, parent_id TEXT, sublevel INTEGER NOT NULL DEFAULT 0,
            account_type TEXT, is_active INTEGER NOT NULL DEFAULT 1, credit_limit TEXT,
            created TEXT NOT NULL, modified TEXT NOT NULL, edit_seq TEXT NOT NULL,
            PRIMARY KEY(company, list_id));
        CREATE INDEX IF NOT EXISTS lists_by_name ON lists(company, kind, full_name COLLATE NOCASE);
        CREATE TABLE IF NOT EXISTS txns(
            company TEXT NOT NULL, txn_id TEXT NOT NULL, kind TEXT NOT NULL,
            txn_number INTEGER NOT NULL, txn_date TEXT NOT NULL, ref_number TEXT, memo TEXT,
            account TEXT, payee TEXT, amount INTEGER NOT NULL DEFAULT 0,
            to_be_printed INTEGER NOT NULL DEFAULT 0,
            created TEXT NOT NULL, modified TEXT NOT NULL, edit_seq TEXT NOT NULL,
            PRIMARY KEY(company, txn_id));
        CREATE INDEX IF NOT EXISTS txns_by_date ON txns(company, kind, txn_date);
        CREATE INDEX IF NOT EXISTS txns_by_number ON txns(company, txn_number);
        CREATE TABLE IF NOT EXISTS txn_lines(
            company TEXT NOT NULL, txn_id TEXT NOT NULL, line_no INTEGER NOT NULL,
            line_kind TEXT NOT NULL, line_id TEXT NOT NULL, account TEXT, entity TEXT, memo TEXT,
            amount INTEGER NOT NULL DEFAULT 0,
            PRIMARY KEY(company, txn_id, line_no));
        CREATE TABLE IF NOT EXISTS request_ids(
            company TEXT NOT NULL, request_id TEXT NOT NULL, result_id TEXT NOT NULL,
            PRIMARY KEY(company, request_id));
    )sql");
    // The main company file and the file QuickBooks has open are kept, so a restart comes back
    // with the same company open.
    Stmt(m_db, "INSERT OR IGNORE INTO meta(key, value) VALUES('main_file', ?1)").bind(1, mainFile).run();
    Stmt(m_db, "INSERT OR IGNORE INTO meta(key, value) VALUES('open_file', ?1)").bind(1, mainFile).run();
    // The id counter is shared by all companies and by lists and transactions. OR IGNORE lets a
    // restart go on from the stored number instead of starting at 1 again.
    Stmt(m_db, "INSERT OR IGNORE INTO meta(key, value) VALUES('next_id', '1')").run();
    // Read back rather than taken from the argument: on an existing database the insert above was
    // ignored, and the main file stored at first start still holds.
    m_mainFile = this->mainFile();
}

QString Company::mainFile()
{
    Stmt s(m_db, "SELECT value FROM meta WHERE key = 'main_file'");
    return s.step() ? s.text(0) : QString();
}

QString Company::currentOpenFile()
{
    Stmt s(m_db, "SELECT value FROM meta WHERE key = 'open_file'");
    return s.step() ? s.text(0) : QString();
}

// Reads the counter and then writes it back plus one, in two statements. Two callers at once could
// get the same number, so this must run under m_mutex.
QString Company::nextId()
{
    Stmt get(m_db, "SELECT value FROM meta WHERE key = 'next_id'");
    qint64 n = get.step() ? get.text(0).toLongLong() : 1;
    Stmt(m_db, "UPDATE meta SET value = ?1 WHERE key = 'next_id'").bind(1, QString::number(n + 1)).run();
    // QuickBooks' ids look like "80000001-1700000000".
    return QStringLiteral("%1-%2").arg(0x80000000LL + n, 8, 16).toUpper().arg(
        QDateTime::currentSecsSinceEpoch());
}

// Adds to the list that describe returns and that resetRuntime empties. process calls it for a
// message that fails the check and for a value that is too long; refusals set inside handle are
// not entered.
void Company::noteRefusal(int code, const QString &request, const QString &detail)
{
    m_refusals.append(QJsonObject{{QStringLiteral("code"), code},
                                  {QStringLiteral("request"), request},
                                  {QStringLiteral("detail"), detail}});
    std::fprintf(stderr, "tavrel-qbd: refused %s (%d): %s\n", qPrintable(request), code,
                 qPrintable(detail));
}

// The checks run in a fixed order and the first that fails decides the error, so a stopped
// QuickBooks is reported before a missing name. A false return has two meanings: with *pending
// set, *error is left unfilled and the application has to ask again once answerApproval has stored
// an answer.
bool Company::openSession(const QString &app, QString *ticket, QString *file, SessionError *error, bool *pending)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pending)
        *pending = false;
    if (!m_running) {
        *error = {503, 600, QStringLiteral("Could not start QuickBooks. QuickBooks Desktop is not running.")};
        return false;
    }
    if (app.trimmed().isEmpty()) {
        *error = {400, 601, QStringLiteral("The application gave no name.")};
        return false;
    }
    if (m_accessDenied) {
        *error = {403, 611, QStringLiteral("Access denied: this integrated application was denied "
                                           "by the user of the company file.")};
        return false;
    }
    if (m_busy) {
        *error = {503, 608, QStringLiteral("The QuickBooks company data file cannot currently be "
                                           "accessed: QuickBooks is busy in a modal window.")};
        return false;
    }
    const QString open = currentOpenFile();
    if (open.isEmpty()) {
        *error = {503, 610, QStringLiteral("Could not find the QuickBooks company data file: no "
                                           "file is open in QuickBooks.")};
        return false;
    }
    if (m_requireApproval) {
        // The answer is stored per company file and application name, so an approval for one file
        // does not open another. It lies in the database and so outlasts a restart.
        Stmt answer(m_db, "SELECT value FROM meta WHERE key = ?1");
        answer.bind(1, QStringLiteral("approval|%1|%2").arg(open, app.trimmed()));
        const QString given = answer.step() ? answer.text(0) : QString();
        if (given == QLatin1String("no")) {
            *error = {403, 611, QStringLiteral("Access denied: this integrated application was denied "
                                               "by the user of the company file.")};
            return false;
        }
        // No answer yet. Only one open question is kept, so a second application that asks in the
        // meantime takes the place of the first.
        if (given != QLatin1String("always")) {
            m_pendingApp = app.trimmed();
            m_pendingFile = open;
            if (pending)
                *pending = true;
            return false;
        }
    }
    *ticket = QStringLiteral("T%1-%2").arg(m_nextTicket++).arg(QDateTime::currentMSecsSinceEpoch());
    *file = open;
    // The session keeps the file that was open at this moment, and process works on that one. The
    // counter in the ticket keeps two sessions opened in the same millisecond apart.
    m_sessions.insert(*ticket, Session{app, open});
    return true;
}

void Company::closeSession(const QString &ticket)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.remove(ticket);
}

// Asks only whether QuickBooks is running; busy and access_denied play no part. With no company
// open it still returns true and *file is empty.
bool Company::openFile(QString *file, SessionError *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) {
        *error = {503, 600, QStringLiteral("Could not start QuickBooks. QuickBooks Desktop is not running.")};
        return false;
    }
    *file = currentOpenFile();
    return true;
}

// Returns false only when no request of the message was run: the session is gone or the message
// failed its check. Refusals of single requests are part of *answer, and the return value is then
// true.
bool Company::process(const QString &ticket, const QByteArray &request, QByteArray *answer,
                      SessionError *error, Held *held)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto session = m_sessions.constFind(ticket);
    // setState and resetRuntime empty m_sessions, so a ticket from before a shutdown or a change
    // of file ends here.
    if (!m_running || session == m_sessions.constEnd()) {
        *error = {409, 822, QStringLiteral("The connection to QuickBooks was closed.")};
        return false;
    }
    const QString file = session->file;

    // QuickBooks reads the whole message against its schema before it runs any request of it.
    pugi::xml_document in;
    const MessageCheck check = CheckMessage(in, request);
    if (!check.valid) {
        *error = {400, kParseErrorCode, QString::fromLatin1(kParseErrorText)};
        error->detail = check.detail;
        noteRefusal(kParseErrorCode, QString(), check.detail);
        return false;
    }
    const pugi::xml_node msgs = check.messages;

    // Without a held pointer the caller cannot be told to wait, so nothing is held and the
    // counters stay as they are.
    Held hold = NotHeld;
    if (held && m_holdNext > 0) {
        // Only messages with at least one add count, and such a message counts once however many
        // adds it has. Queries pass without using up a hold.
        bool anyAdd = false;
        for (pugi::xml_node rq = msgs.first_child(); rq && !anyAdd; rq = rq.next_sibling())
            anyAdd = QString::fromUtf8(rq.name()).endsWith(QLatin1String("AddRq"));
        // Messages to be let through are counted off before messages to be held. After holdNext
        // with count 1 and after 2, the first two add messages pass and the third is held.
        if (anyAdd && m_holdSkip > 0) {
            --m_holdSkip;
        } else if (anyAdd) {
            --m_holdNext;
            hold = m_holdCarryOut ? HeldAnswer : HeldRequest;
        }
        *held = hold;
        // A held request has not been run: nothing is stored and *answer is not filled. With
        // HeldAnswer the code goes on, so the adds are stored and the answer is built, and *held
        // tells the caller to keep it back.
        if (hold == HeldRequest)
            return true;
    }

    pugi::xml_document out;
    pugi::xml_node decl = out.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    pugi::xml_node pi = out.append_child(pugi::node_pi);
    pi.set_name("qbxml");
    pi.set_value("version=\"13.0\"");
    pugi::xml_node msgsRs = out.append_child("QBXML").append_child("QBXMLMsgsRs");

    bool dropSession = false;
    bool stopped = false;
    size_t index = 0;
    for (pugi::xml_node rq = msgs.first_child(); rq; rq = rq.next_sibling()) {
        if (rq.type() != pugi::node_element)
            continue;
        // check.tooLong is read by position among the request elements. index therefore moves on
        // for requests skipped after a failure as well, but not for comments or text between the
        // elements.
        const std::optional<TooLongValue> &tooLong = check.tooLong.at(index++);
        QString name = QString::fromUtf8(rq.name());
        // "AccountAddRq" is answered by "AccountAddRs". A name without the ending "Rq" keeps its
        // full length and gets "Rs" added.
        QString rsName = name.endsWith(QLatin1String("Rq")) ? name.left(name.size() - 2) + QStringLiteral("Rs")
                                                            : name + QStringLiteral("Rs");
        pugi::xml_node rs = msgsRs.append_child(rsName.toUtf8().constData());
        // The id is handed back as it came, so the sender can match answers to requests.
        if (pugi::xml_attribute id = rq.attribute("requestID"))
            rs.append_attribute("requestID") = id.value();
        // Requests after a failure still get an answer element each, which keeps the answers in
        // step with the requests.
        if (stopped) {
            setStatus(rs, 3, "Error", QStringLiteral("The request was not processed: an earlier request failed."));
            continue;
        }
        // A value that is too long refuses its own request only, unlike a message that fails the
        // check, which is turned down as a whole before anything runs.
        if (tooLong) {
            setStatus(rs, kTooLong, "Error", TooLongText(*tooLong));
            noteRefusal(kTooLong, name, TooLongText(*tooLong));
        } else {
            handle(file, rq, rs, &dropSession);
        }
        // handle returns nothing, so the outcome is read back from the status it wrote. Processing
        // stops at the first Error unless onError is exactly "continueOnError"; a missing
        // attribute therefore stops it too.
        if (QString::fromUtf8(rs.attribute("statusSeverity").value()) == QLatin1String("Error")
            && QString::fromUtf8(msgs.attribute("onError").value()) != QLatin1String("continueOnError"))
            stopped = true;
    }
    // The session ends only after the loop, so this message still gets its full answer. The next
    // call with the ticket is the one that finds the connection closed.
    if (dropSession)
        m_sessions.remove(ticket);

    std::ostringstream text;
    // The declaration comes from the node added to the document above; the flag only keeps pugixml
    // from adding a default one.
    out.save(text, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    *answer = QByteArray::fromStdString(text.str());
    return true;
}

// Runs one request and leaves a status on rs in every case it handles. A failure rule is looked at
// first, since it may end the request before anything is stored; a rule marked stored takes effect
// only after the add has run.
void Company::handle(const QString &file, pugi::xml_node rq, pugi::xml_node rs, bool *dropSession)
{
    const QString name = QString::fromUtf8(rq.name());
    const bool isAdd = name.endsWith(QLatin1String("AddRq"));
    // Cuts the ending off to get the kind: "AccountAddRq" less 5 characters is "Account",
    // "CheckQueryRq" less 7 is "Check". Other names stay whole and match no list or transaction
    // kind.
    const QString base = name.left(name.size() - (isAdd ? 5 : name.endsWith(QLatin1String("QueryRq")) ? 7 : 0));

    // A failure the test asked for.
    bool failThis = isAdd && m_fail.count > 0 && failMatches(base, rq);
    // after counts matching adds that are let through. With after 1 and count 2, the first match
    // runs normally and the next two fail.
    if (failThis && m_fail.after > 0) {
        --m_fail.after;
        failThis = false;
    }
    FailRule rule;
    if (failThis) {
        // The rule is copied because the next lines may clear m_fail when its count runs out,
        // while code and message are still needed below.
        rule = m_fail;
        if (--m_fail.count == 0)
            m_fail = FailRule{};
        // Returns before the add is looked at, so nothing reaches the database and the same
        // requestID can be sent again.
        if (!rule.stored) {
            setStatus(rs, rule.code, "Error", rule.message);
            *dropSession = rule.code == 822;
            return;
        }
    }

    try {
        // Success is assumed first. A query without a match, or a refusal, overwrites this status
        // later.
        setStatus(rs, 0, "Info", QStringLiteral("Status OK"));
        if (name == QLatin1String("CompanyQueryRq")) {
            queryCompany(file, rs);
        } else if (isAdd && isListKind(base)) {
            // The temporary byte array lives until the call returns, so the kind pointer is valid
            // inside the method but must not be kept.
            addList(file, base.toUtf8().constData(), rq, rs);
        } else if (isAdd && txnKind(base)) {
            addTxn(file, base.toUtf8().constData(), rq, rs);
        } else if (name.endsWith(QLatin1String("QueryRq")) && isListKind(base)) {
            queryList(file, base.toUtf8().constData(), rq, rs);
        } else if (name.endsWith(QLatin1String("QueryRq")) && txnKind(base)) {
            queryTxn(file, base.toUtf8().constData(), rq, rs);
        } else {
            setStatus(rs, 3250, "Error",
                      QStringLiteral("This feature is not supported: %1.").arg(name));
        }
    } catch (const RequestError &e) {
        // Drops whatever the method had already appended, so a refused answer holds a status and
        // no data. The loop takes the first child afresh each time because the node it just
        // removed can no longer lead to the next one.
        for (pugi::xml_node c = rs.first_child(); c; c = rs.first_child())
            rs.remove_child(c);
        setStatus(rs, e.code, "Error", e.message);
    }

    // The add's request id is stored along with it, so a sender that trusts this failure and
    // repeats the request with the same id gets kRequestIdTaken instead of a second entry.
    if (failThis && rule.stored) {
        // The add went in, but its answer is the failure (as when QuickBooks loses the answer).
        for (pugi::xml_node c = rs.first_child(); c; c = rs.first_child())
            rs.remove_child(c);
        setStatus(rs, rule.code, "Error", rule.message);
        *dropSession = rule.code == 822;
    }
}

// ----- lists -----

namespace {

// One row of the lists table. For a sub-account, fullName is the path from the top level down,
// name its last part and sublevel its depth: "Utilities:Internet" has the name "Internet" and
// sublevel 1.
struct ListRow
{
    QString listId, kind, name, fullName, parentId, accountType, creditLimit, created, modified, editSeq;
    int sublevel = 0;
    bool active = true;
};

// The order is fixed: readList fetches these columns by position 0 to 11, so a change here needs
// the same change there.
const char *kListColumns =
    "list_id, kind, name, full_name, parent_id, sublevel, account_type, is_active, credit_limit, "
    "created, modified, edit_seq";

ListRow readList(Stmt &s)
{
    ListRow r;
    r.listId = s.text(0);
    r.kind = s.text(1);
    r.name = s.text(2);
    r.fullName = s.text(3);
    r.parentId = s.text(4);
    r.sublevel = int(s.int64(5));
    r.accountType = s.text(6);
    r.active = s.int64(7) != 0;
    r.creditLimit = s.text(8);
    r.created = s.text(9);
    r.modified = s.text(10);
    r.editSeq = s.text(11);
    return r;
}

void writeListRet(pugi::xml_node parent, const ListRow &r, standin::Db &db, const QString &file)
{
    const QByteArray retName = r.kind.toUtf8() + "Ret";
    pugi::xml_node ret = parent.append_child(retName.constData());
    addText(ret, "ListID", r.listId);
    addText(ret, "TimeCreated", withOffset(r.created));
    addText(ret, "TimeModified", withOffset(r.modified));
    addText(ret, "EditSequence", r.editSeq);
    addText(ret, "Name", r.name);
    if (r.kind == QLatin1String("Account") || r.kind == QLatin1String("Customer"))
        addText(ret, "FullName", r.fullName);
    addText(ret, "IsActive", r.active ? QStringLiteral("true") : QStringLiteral("false"));
    if (!r.parentId.isEmpty()) {
        // The row holds only the parent's id, so the parent's name is looked up while writing.
        Stmt p(db, "SELECT full_name FROM lists WHERE company = ?1 AND list_id = ?2");
        p.bind(1, file).bind(2, r.parentId);
        pugi::xml_node ref = ret.append_child("ParentRef");
        addText(ref, "ListID", r.parentId);
        addText(ref, "FullName", p.step() ? p.text(0) : QString());
    }
    if (r.kind == QLatin1String("Account") || r.kind == QLatin1String("Customer"))
        addText(ret, "Sublevel", QString::number(r.sublevel));
    if (r.kind == QLatin1String("Account")) {
        addText(ret, "AccountType", r.accountType);
        // A constant: no balance is worked out from the stored transactions.
        addText(ret, "Balance", QStringLiteral("0.00"));
    }
    if (!r.creditLimit.isEmpty())
        addText(ret, "CreditLimit", r.creditLimit);
}

// The account of that full name (letter case ignored); empty listId when there is none.
ListRow findAccount(standin::Db &db, const QString &file, const QString &fullName)
{
    // SQLite's NOCASE folds only the ASCII letters, so names that differ in the case of an
    // accented letter count as different here.
    Stmt s(db, QStringLiteral("SELECT %1 FROM lists WHERE company = ?1 AND kind = 'Account' "
                              "AND full_name = ?2 COLLATE NOCASE")
                   .arg(QLatin1String(kListColumns)));
    s.bind(1, file).bind(2, fullName.trimmed());
    return s.step() ? readList(s) : ListRow{};
}

// A vendor, customer, employee or other name of that name (letter case ignored).
bool nameExists(standin::Db &db, const QString &file, const QString &name)
{
    // The four kinds share one set of names, so a vendor cannot take a customer's name. Accounts
    // are kept apart, and inactive entries count as taken too.
    Stmt s(db, "SELECT 1 FROM lists WHERE company = ?1 AND kind IN ('Vendor', 'Customer', 'Employee', 'OtherName') "
               "AND full_name = ?2 COLLATE NOCASE");
    s.bind(1, file).bind(2, name.trimmed());
    return s.step();
}

} // namespace

// Everything that can be refused is checked before the insert, and the new row and its request id
// are committed together. The answer is then written from the row built here.
void Company::addList(const QString &file, const char *kind, pugi::xml_node rq, pugi::xml_node rs)
{
    const QString kindText = QString::fromLatin1(kind);
    const pugi::xml_node add = rq.child((std::string(kind) + "Add").c_str());
    if (!add)
        throw RequestError{kMissingElement, QStringLiteral("The request holds no %1Add.").arg(kindText)};

    QString name = childText(add, "Name").trimmed();
    // An employee may come with first and last name only. The outer trim removes the joining space
    // when one of the two is missing.
    if (name.isEmpty() && kindText == QLatin1String("Employee"))
        name = (childText(add, "FirstName").trimmed() + QLatin1Char(' ')
                + childText(add, "LastName").trimmed()).trimmed();
    if (name.isEmpty())
        throw RequestError{kMissingElement, QStringLiteral("The %1 has no name.").arg(kindText)};

    standin::Transaction tx(m_db);
    const QString requestId = QString::fromUtf8(rq.attribute("requestID").value());
    // Ids are kept per company and shared with addTxn, so one id cannot serve for a list entry and
    // a transaction. They are stored only with a successful add, which lets a refused request be
    // sent again under the same id. A request without an id skips this check.
    if (!requestId.isEmpty()) {
        Stmt seen(m_db, "SELECT 1 FROM request_ids WHERE company = ?1 AND request_id = ?2");
        seen.bind(1, file).bind(2, requestId);
        if (seen.step())
            throw RequestError{kRequestIdTaken,
                               QStringLiteral("QuickBooks has already processed a request with the id "
                                              "\"%1\"; it was not added again.").arg(requestId)};
    }

    ListRow row;
    row.kind = kindText;
    row.name = name;
    row.fullName = name;
    if (kindText == QLatin1String("Account")) {
        row.accountType = canonicalAccountType(childText(add, "AccountType"));
        if (row.accountType.isEmpty())
            throw RequestError{kBadValue, QStringLiteral("There was an error when converting the "
                                                         "account type \"%1\".")
                                              .arg(childText(add, "AccountType"))};
        // The parent must already exist, so a path is built from the top, one request per level.
        // The stored spelling of the parent goes into the new path: a request for "Internet" under
        // "utilities" gives "Utilities:Internet" when the parent is stored as "Utilities".
        const QString parent = refName(add, "ParentRef").trimmed();
        if (!parent.isEmpty()) {
            const ListRow p = findAccount(m_db, file, parent);
            if (p.listId.isEmpty())
                throw RequestError{kBadReference, badReference(QStringLiteral("Account"), parent,
                                                               QStringLiteral("Account"))};
            row.parentId = p.listId;
            row.fullName = p.fullName + QLatin1Char(':') + name;
            row.sublevel = p.sublevel + 1;
        }
        // Accounts are compared by full path, so the same short name may appear under two
        // different parents.
        if (!findAccount(m_db, file, row.fullName).listId.isEmpty())
            throw RequestError{kNameInUse, QStringLiteral("The name \"%1\" of the list element is "
                                                          "already in use.").arg(row.fullName)};
    } else if (nameExists(m_db, file, name)) {
        throw RequestError{kNameInUse, QStringLiteral("The name \"%1\" of the list element is "
                                                      "already in use.").arg(name)};
    }
    const QString limit = childText(add, "CreditLimit").trimmed();
    if (!limit.isEmpty()) {
        qint64 cents = 0;
        // The limit is parsed and written out again so that it is stored in one form: "5000"
        // becomes "5000.00".
        if (!parseAmount(limit, &cents))
            throw RequestError{kBadValue, QStringLiteral("There was an error when converting the "
                                                         "amount \"%1\" in the field "
                                                         "\"CreditLimit\".").arg(limit)};
        row.creditLimit = formatCents(cents);
    }
    // The id is drawn only after all checks have passed, so refused adds use up no numbers.
    row.listId = nextId();
    row.created = row.modified = localNow();
    row.editSeq = QString::number(QDateTime::currentSecsSinceEpoch());
    Stmt ins(m_db, "INSERT INTO lists(company, list_id, kind, name, full_name, parent_id, sublevel, "
                   "account_type, is_active, credit_limit, created, modified, edit_seq) "
                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, ?10, ?11, ?12)");
    ins.bind(1, file).bind(2, row.listId).bind(3, row.kind).bind(4, row.name).bind(5, row.fullName);
    if (row.parentId.isEmpty())
        ins.bindNull(6);
    else
        ins.bind(6, row.parentId);
    ins.bind(7, row.sublevel).bind(8, row.accountType).bind(9, row.creditLimit);
    ins.bind(10, row.created).bind(11, row.modified).bind(12, row.editSeq);
    ins.run();
    if (!requestId.isEmpty())
        Stmt(m_db, "INSERT INTO request_ids(company, request_id, result_id) VALUES(?1, ?2, ?3)")
            .bind(1, file).bind(2, requestId).bind(3, row.listId).run();
    tx.commit();
    writeListRet(rs, row, m_db, file);
}

// SQL picks the company and kind and sorts by name; the remaining filters are applied row by row
// here. That way MaxReturned counts the rows that match, not the rows read.
void Company::queryList(const QString &file, const char *kind, pugi::xml_node rq, pugi::xml_node rs)
{
    const QString active = childText(rq, "ActiveStatus").trimmed();
    // A missing or unreadable number becomes 0, which means no limit.
    const int max = childText(rq, "MaxReturned").toInt();
    const pugi::xml_node nameFilter = rq.child("NameFilter");
    const QString match = childText(nameFilter, "MatchCriterion");
    const QString fragment = childText(nameFilter, "Name");
    // The schema check has read the types: each is one of qbXML's names.
    QSet<QString> types;
    // Several AccountType elements widen the search: a row passes if its type is one of them. An
    // empty set means no filter.
    for (pugi::xml_node t = rq.child("AccountType"); t; t = t.next_sibling("AccountType"))
        types.insert(text(t));
    const QString fullName = childText(rq, "FullName");
    QSet<QString> include;
    for (pugi::xml_node i = rq.child("IncludeRetElement"); i; i = i.next_sibling("IncludeRetElement"))
        include.insert(text(i));

    Stmt s(m_db, QStringLiteral("SELECT %1 FROM lists WHERE company = ?1 AND kind = ?2 "
                                "ORDER BY full_name COLLATE NOCASE")
                     .arg(QLatin1String(kListColumns)));
    s.bind(1, file).bind(2, QString::fromLatin1(kind));
    std::vector<ListRow> rows;
    while (s.step()) {
        ListRow r = readList(s);
        if (!fullName.isEmpty() && r.fullName.compare(fullName, Qt::CaseInsensitive) != 0)
            continue;
        // With no ActiveStatus only active entries are returned. A value other than ActiveOnly and
        // InactiveOnly lets both through.
        if ((active.isEmpty() || active == QLatin1String("ActiveOnly")) && !r.active)
            continue;
        if (active == QLatin1String("InactiveOnly") && r.active)
            continue;
        if (!types.isEmpty() && !types.contains(r.accountType))
            continue;
        if (!fragment.isEmpty()) {
            // The fragment is compared with the full path, so StartsWith "Utilities" also finds
            // "Utilities:Internet". A criterion other than StartsWith and EndsWith is treated as
            // Contains.
            const bool hit = match == QLatin1String("StartsWith")
                                 ? r.fullName.startsWith(fragment, Qt::CaseInsensitive)
                             : match == QLatin1String("EndsWith")
                                 ? r.fullName.endsWith(fragment, Qt::CaseInsensitive)
                                 : r.fullName.contains(fragment, Qt::CaseInsensitive);
            if (!hit)
                continue;
        }
        rows.push_back(std::move(r));
        if (max > 0 && int(rows.size()) >= max)
            break;
    }
    if (rows.empty()) {
        setStatus(rs, kNoMatch, "Info",
                  QStringLiteral("A query request did not find a matching object in QuickBooks"));
        return;
    }
    for (const ListRow &r : rows)
        writeListRet(rs, r, m_db, file);
    if (include.isEmpty())
        return;
    // The entries are written in full first and then cut down to the elements asked for. Only
    // direct children are compared, so ParentRef stays or goes as a whole.
    for (pugi::xml_node ret = rs.first_child(); ret; ret = ret.next_sibling()) {
        // Nodes are collected first and removed afterwards, because removing one during the walk
        // would lose the way to its next sibling.
        std::vector<pugi::xml_node> drop;
        for (pugi::xml_node c = ret.first_child(); c; c = c.next_sibling())
            if (!include.contains(QString::fromUtf8(c.name())))
                drop.push_back(c);
        for (pugi::xml_node c : drop)
            ret.remove_child(c);
    }
}

// ----- transactions -----

namespace {

// One line of a transaction as read from the request. kind is stored in txn_lines.line_kind, and
// queryTxn chooses the element name by it.
struct LineIn
{
    QString kind;   // deposit, expense, debit, credit
    QString account, entity, memo;
    qint64 cents = 0;
};

// A missing or blank amount counts as 0, while text that parseAmount does not accept refuses the
// whole request and names the field.
qint64 amountOf(pugi::xml_node node, const char *field)
{
    const QString raw = childText(node, field);
    if (raw.trimmed().isEmpty())
        return 0;
    qint64 cents = 0;
    if (!parseAmount(raw, &cents))
        throw RequestError{kBadValue, QStringLiteral("There was an error when converting the amount "
                                                     "\"%1\" in the field \"%2\".")
                                          .arg(raw, QString::fromLatin1(field))};
    return cents;
}

} // namespace

// The header and all lines are read and checked before the database transaction begins, so a bad
// last line stops the add before the first one is written. Header, lines and request id are then
// committed together, and queryTxn builds the answer from what was stored.
void Company::addTxn(const QString &file, const char *kind, pugi::xml_node rq, pugi::xml_node rs)
{
    const TxnKind *k = txnKind(QString::fromLatin1(kind));
    const QString where = QString::fromLatin1(k->where);
    const QString whereLine = where + QStringLiteral(" line");
    const pugi::xml_node add = rq.child((std::string(kind) + "Add").c_str());
    if (!add)
        throw RequestError{kMissingElement, QStringLiteral("The request holds no %1Add.").arg(QLatin1String(kind))};

    // Today's date is the default. The element itself is tested next, so a missing TxnDate means
    // today while one that is present but empty is refused.
    QString txnDate = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (add.child("TxnDate") && !parseDate(childText(add, "TxnDate"), &txnDate))
        throw RequestError{kBadValue, QStringLiteral("There was an error when converting the date "
                                                     "value \"%1\" in the field \"TxnDate\".")
                                          .arg(childText(add, "TxnDate"))};
    // The closing date itself is closed: with 12/31/2024 set, a transaction of that day is refused
    // and one of January 1 passes. An unset date is invalid and turns the check off.
    if (m_closingDate.isValid()
        && QDate::fromString(txnDate, QStringLiteral("yyyy-MM-dd")) <= m_closingDate)
        throw RequestError{kSaveRefused,
                           QStringLiteral("There was an error when saving a %1. QuickBooks error message: The "
                                          "transaction date is on or before the closing date of this company file "
                                          "(%2).")
                               .arg(where, m_closingDate.toString(QStringLiteral("MM/dd/yyyy")))};
    const QString refNumber = childText(add, "RefNumber");
    const QString memo = childText(add, "Memo");

    const QString key = QString::fromLatin1(k->key);
    const bool isDeposit = key == QLatin1String("deposit");
    const bool isJournal = key == QLatin1String("journal");

    QString account;
    QString payee;
    std::vector<LineIn> lines;
    if (!isJournal) {
        const char *accountRef = isDeposit ? "DepositToAccountRef" : "AccountRef";
        account = refName(add, accountRef).trimmed();
        if (account.isEmpty())
            throw RequestError{kMissingElement, QStringLiteral("The %1 names no account (%2).")
                                                    .arg(where, QLatin1String(accountRef))};
        const ListRow a = findAccount(m_db, file, account);
        if (a.listId.isEmpty())
            throw RequestError{kBadReference, badReference(QStringLiteral("Account"), account, where)};
        // The list's own spelling replaces the one in the request, so stored transactions name an
        // account in the same way however it was typed.
        account = a.fullName;
        if (!isDeposit) {
            // The payee is optional, but one that is given must exist. Deposits have none in the
            // header; their names stand on the lines.
            payee = refName(add, "PayeeEntityRef").trimmed();
            if (!payee.isEmpty() && !nameExists(m_db, file, payee))
                throw RequestError{kBadReference, badReference(QStringLiteral("Payee"), payee, where)};
        }
    }

    // Lines are kept in the order of the request. Other elements, such as TxnDate or Memo, and
    // line types that do not belong to this kind are passed over.
    for (pugi::xml_node l = add.first_child(); l; l = l.next_sibling()) {
        const QString tag = QString::fromUtf8(l.name());
        LineIn line;
        if (isDeposit && tag == QLatin1String("DepositLineAdd"))
            line.kind = QStringLiteral("deposit");
        else if (!isDeposit && !isJournal && tag == QLatin1String("ExpenseLineAdd"))
            line.kind = QStringLiteral("expense");
        else if (isJournal && tag == QLatin1String("JournalDebitLine"))
            line.kind = QStringLiteral("debit");
        else if (isJournal && tag == QLatin1String("JournalCreditLine"))
            line.kind = QStringLiteral("credit");
        else
            continue;
        line.account = refName(l, "AccountRef").trimmed();
        line.entity = refName(l, "EntityRef").trimmed();
        line.memo = childText(l, "Memo");
        line.cents = amountOf(l, "Amount");
        if (line.account.isEmpty())
            throw RequestError{kMissingElement, QStringLiteral("A line of the %1 names no account.").arg(where)};
        const ListRow a = findAccount(m_db, file, line.account);
        if (a.listId.isEmpty())
            throw RequestError{kBadReference, badReference(QStringLiteral("Account"), line.account, whereLine)};
        line.account = a.fullName;
        if (!line.entity.isEmpty() && !nameExists(m_db, file, line.entity))
            throw RequestError{kBadReference,
                               badReference(isDeposit ? QStringLiteral("Customer:Job")
                                                      : QStringLiteral("Entity"),
                                            line.entity, whereLine)};
        lines.push_back(line);
    }

    qint64 total = 0;
    if (isJournal) {
        if (int(lines.size()) > kJournalLineLimit)
            throw RequestError{kSaveRefused,
                               QStringLiteral("There was an error when saving a general journal "
                                              "transaction. QuickBooks error message: A journal "
                                              "entry can have at most %1 lines; this one has %2.")
                                   .arg(kJournalLineLimit)
                                   .arg(lines.size())};
        // Both sides are sums of whole cents, so the comparison is exact. Debits of 60.00 and
        // 40.00 against a credit of 100.00 give 10000 on each side and pass.
        qint64 debits = 0, credits = 0;
        for (const LineIn &l : lines)
            (l.kind == QLatin1String("debit") ? debits : credits) += l.cents;
        if (debits != credits)
            throw RequestError{kSaveRefused,
                               QStringLiteral("There was an error when saving a general journal "
                                              "transaction. QuickBooks error message: Transaction "
                                              "not in balance (debits %1, credits %2).")
                                   .arg(formatCents(debits), formatCents(credits))};
    } else {
        // The amount of the transaction is the sum of its lines, negative ones included: 100.00
        // and -15.00 give 85.00. A journal entry skips this, and its stored amount stays 0.
        for (const LineIn &l : lines)
            total += l.cents;
    }

    standin::Transaction tx(m_db);
    const QString requestId = QString::fromUtf8(rq.attribute("requestID").value());
    // Looks in the same table as addList. The check comes after the validation above, so a
    // repeated request that is also invalid is refused for being invalid.
    if (!requestId.isEmpty()) {
        Stmt seen(m_db, "SELECT 1 FROM request_ids WHERE company = ?1 AND request_id = ?2");
        seen.bind(1, file).bind(2, requestId);
        if (seen.step())
            throw RequestError{kRequestIdTaken,
                               QStringLiteral("QuickBooks has already processed a request with the id "
                                              "\"%1\"; the transaction was not added again.").arg(requestId)};
    }
    // Numbers run per company across all kinds, one above the highest in use. COALESCE covers a
    // company without transactions, which starts at 1.
    Stmt number(m_db, "SELECT COALESCE(MAX(txn_number), 0) + 1 FROM txns WHERE company = ?1");
    number.bind(1, file);
    const qint64 txnNumber = number.step() ? number.int64(0) : 1;
    const QString txnId = nextId();
    const QString now = localNow();
    // ?12 stands twice, so a new transaction has the same created and modified time.
    Stmt ins(m_db, "INSERT INTO txns(company, txn_id, kind, txn_number, txn_date, ref_number, memo, "
                   "account, payee, amount, to_be_printed, created, modified, edit_seq) "
                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, ?13)");
    ins.bind(1, file).bind(2, txnId).bind(3, key).bind(4, int64_t(txnNumber)).bind(5, txnDate);
    ins.bind(6, refNumber).bind(7, memo).bind(8, account).bind(9, payee).bind(10, int64_t(total));
    ins.bind(11, childText(add, "IsToBePrinted") == QLatin1String("true") ? 1 : 0);
    ins.bind(12, now).bind(13, QString::number(QDateTime::currentSecsSinceEpoch()));
    ins.run();
    Stmt line(m_db, "INSERT INTO txn_lines(company, txn_id, line_no, line_kind, line_id, account, "
                    "entity, memo, amount) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    for (size_t i = 0; i < lines.size(); ++i) {
        const LineIn &l = lines[i];
        // The statement is reused for all lines, and SQLite takes new values only after a
        // statement that has run is reset.
        line.reset();
        line.bind(1, file).bind(2, txnId).bind(3, int64_t(i)).bind(4, l.kind);
        // line_no counts from 0 and serves for sorting, while the number in the line id counts
        // from 1: the first line's id ends in "-1".
        line.bind(5, QStringLiteral("%1-%2").arg(txnId).arg(i + 1)).bind(6, l.account);
        line.bind(7, l.entity).bind(8, l.memo).bind(9, int64_t(l.cents));
        line.run();
    }
    if (!requestId.isEmpty())
        Stmt(m_db, "INSERT INTO request_ids(company, request_id, result_id) VALUES(?1, ?2, ?3)")
            .bind(1, file).bind(2, requestId).bind(3, txnId).run();
    tx.commit();

    // The answer carries the new transaction as a query would show it, lines included.
    pugi::xml_document tmp;
    // Builds a small query for just this id and hands it to queryTxn, so that the answer to an add
    // and the answer to a query are written by the same code. queryTxn reads only the children of
    // the node it is given, so the names of these two elements have no effect.
    pugi::xml_node wrapper = tmp.append_child("W");
    pugi::xml_node q = wrapper.append_child("Q");
    addText(q.append_child("TxnIDList"), "TxnID", txnId);
    addText(q, "IncludeLineItems", QStringLiteral("true"));
    queryTxn(file, kind, q, rs);
    setStatus(rs, 0, "Info", QStringLiteral("Status OK"));
}

// Serves both a client's query and the answer to an add. Unlike queryList it filters in SQL, where
// an empty string bound to a filter switches that filter off.
void Company::queryTxn(const QString &file, const char *kind, pugi::xml_node rq, pugi::xml_node rs)
{
    const TxnKind *k = txnKind(QString::fromLatin1(kind));
    const QString key = QString::fromLatin1(k->key);
    const int max = childText(rq, "MaxReturned").toInt();
    const bool withLines = childText(rq, "IncludeLineItems") == QLatin1String("true");
    const QString onlyId = childText(rq.child("TxnIDList"), "TxnID");
    const pugi::xml_node modified = rq.child("ModifiedDateRangeFilter");
    const pugi::xml_node dates = rq.child("TxnDateRangeFilter");
    // Matches the header account or the account of any line. The full path must be equal, so a
    // filter on "Utilities" does not bring in "Utilities:Internet".
    const QString account = refName(rq, "AccountFilter").trimmed();

    QString fromModified, toModified, fromDate, toDate;
    // A blank date leaves the bound empty, and so open. Text that is not a date refuses the query.
    auto dateOf = [](const QString &raw, QString *out) {
        if (raw.trimmed().isEmpty())
            return;
        if (!parseDate(raw, out))
            throw RequestError{kBadValue, QStringLiteral("There was an error when converting the date "
                                                         "value \"%1\".").arg(raw)};
    };
    dateOf(childText(modified, "FromModifiedDate"), &fromModified);
    dateOf(childText(modified, "ToModifiedDate"), &toModified);
    dateOf(childText(dates, "FromTxnDate"), &fromDate);
    dateOf(childText(dates, "ToTxnDate"), &toDate);

    // A query for one transaction (as each add's answer makes) reads it by its key, not the whole
    // company's transactions of its kind.
    Stmt s(m_db,
           QStringLiteral("SELECT t.txn_id, t.txn_number, t.txn_date, t.ref_number, t.memo, t.account, t.payee, "
           "t.amount, t.to_be_printed, t.created, t.modified, t.edit_seq FROM txns t "
           "WHERE t.company = ?1 AND t.kind = ?2 ")
               + (onlyId.isEmpty() ? QStringLiteral("AND ?3 = '' ") : QStringLiteral("AND t.txn_id = ?3 "))
               + QStringLiteral(
           "AND (?4 = '' OR substr(t.modified, 1, 10) >= ?4) "
           "AND (?5 = '' OR substr(t.modified, 1, 10) <= ?5) "
           "AND (?6 = '' OR t.txn_date >= ?6) AND (?7 = '' OR t.txn_date <= ?7) "
           "AND (?8 = '' OR t.account = ?8 COLLATE NOCASE OR EXISTS(SELECT 1 FROM txn_lines l "
           "     WHERE l.company = t.company AND l.txn_id = t.txn_id AND l.account = ?8 COLLATE NOCASE)) "
           "ORDER BY t.txn_date, t.created, t.txn_number"));
    // Both forms of the SQL contain ?3, so the same eight binds fit either. The dates compare
    // correctly as text in ISO form, and both ends are included: a change at 23:59 on the last day
    // counts, since only the first ten characters of the time are compared.
    s.bind(1, file).bind(2, key).bind(3, onlyId).bind(4, fromModified).bind(5, toModified);
    s.bind(6, fromDate).bind(7, toDate).bind(8, account);

    const bool isDeposit = key == QLatin1String("deposit");
    const bool isJournal = key == QLatin1String("journal");
    const bool isCheck = key == QLatin1String("check");
    const QByteArray retName = QByteArray(kind) + "Ret";
    int count = 0;
    while (s.step()) {
        const QString txnId = s.text(0);
        pugi::xml_node ret = rs.append_child(retName.constData());
        addText(ret, "TxnID", txnId);
        addText(ret, "TimeCreated", withOffset(s.text(9)));
        addText(ret, "TimeModified", withOffset(s.text(10)));
        addText(ret, "EditSequence", s.text(11));
        addText(ret, "TxnNumber", QString::number(s.int64(1)));
        const QString ref = s.text(3);
        const QString memo = s.text(4);
        // The branches differ in which elements they write and in what order, as readers of qbXML
        // may depend on the sequence within each kind.
        if (isDeposit) {
            addText(ret, "TxnDate", s.text(2));
            addText(ret.append_child("DepositToAccountRef"), "FullName", s.text(5));
            if (!memo.isEmpty())
                addText(ret, "Memo", memo);
            addText(ret, "DepositTotal", formatCents(s.int64(7)));
        } else if (isJournal) {
            addText(ret, "TxnDate", s.text(2));
            if (!ref.isEmpty())
                addText(ret, "RefNumber", ref);
            if (!memo.isEmpty())
                addText(ret, "Memo", memo);
        } else {
            addText(ret.append_child("AccountRef"), "FullName", s.text(5));
            if (!s.text(6).isEmpty())
                addText(ret.append_child("PayeeEntityRef"), "FullName", s.text(6));
            // A check has its RefNumber before the date and amount, a credit card transaction
            // after them, hence the two tests.
            if (isCheck && !ref.isEmpty())
                addText(ret, "RefNumber", ref);
            addText(ret, "TxnDate", s.text(2));
            addText(ret, "Amount", formatCents(s.int64(7)));
            if (!isCheck && !ref.isEmpty())
                addText(ret, "RefNumber", ref);
            if (!memo.isEmpty())
                addText(ret, "Memo", memo);
            if (isCheck)
                addText(ret, "IsToBePrinted", s.int64(8) ? QStringLiteral("true") : QStringLiteral("false"));
        }
        if (withLines) {
            Stmt l(m_db, "SELECT line_kind, line_id, account, entity, memo, amount FROM txn_lines "
                         "WHERE company = ?1 AND txn_id = ?2 ORDER BY line_no");
            l.bind(1, file).bind(2, txnId);
            while (l.step()) {
                const QString lk = l.text(0);
                // Expense and deposit lines get names ending in "Ret". Journal lines come back
                // under the same names as in the add.
                const char *tag = lk == QLatin1String("deposit") ? "DepositLineRet"
                                  : lk == QLatin1String("expense") ? "ExpenseLineRet"
                                  : lk == QLatin1String("debit")   ? "JournalDebitLine"
                                                                   : "JournalCreditLine";
                pugi::xml_node line = ret.append_child(tag);
                addText(line, "TxnLineID", l.text(1));
                // The place of EntityRef depends on the kind: a deposit line has it before the
                // account, a journal line at the very end.
                if (isDeposit && !l.text(3).isEmpty())
                    addText(line.append_child("EntityRef"), "FullName", l.text(3));
                addText(line.append_child("AccountRef"), "FullName", l.text(2));
                if (isDeposit) {
                    if (!l.text(4).isEmpty())
                        addText(line, "Memo", l.text(4));
                    addText(line, "Amount", formatCents(l.int64(5)));
                } else {
                    addText(line, "Amount", formatCents(l.int64(5)));
                    if (!l.text(4).isEmpty())
                        addText(line, "Memo", l.text(4));
                    if (isJournal && !l.text(3).isEmpty())
                        addText(line.append_child("EntityRef"), "FullName", l.text(3));
                }
            }
        }
        // Counts only when a limit is set, and after the entry has been written: with a limit of
        // 2, the loop ends once the second one is in.
        if (max > 0 && ++count >= max)
            break;
    }
    // Takes an empty rs as "nothing found", so callers must pass an answer element that has no
    // children yet.
    if (!rs.first_child())
        setStatus(rs, kNoMatch, "Info",
                  QStringLiteral("A query request did not find a matching object in QuickBooks"));
}

void Company::queryCompany(const QString &file, pugi::xml_node rs)
{
    pugi::xml_node ret = rs.append_child("CompanyRet");
    // Both names come from the file name, without its folder and without the part after the last
    // dot: "demo.shop.qbw" gives "demo.shop".
    const QString name = QFileInfo(file).completeBaseName();
    addText(ret, "CompanyName", name);
    addText(ret, "LegalCompanyName", name);
}

// ----- test controls -----

void Company::setState(const QJsonObject &state)
{
    // Only the keys present in the object change anything, so a test can turn one switch and leave
    // the others alone.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (state.contains(QStringLiteral("running"))) {
        m_running = state.value(QStringLiteral("running")).toBool();
        if (!m_running)
            m_sessions.clear();   // QuickBooks closed: every connection is gone
    }
    if (state.contains(QStringLiteral("busy")))
        m_busy = state.value(QStringLiteral("busy")).toBool();
    if (state.contains(QStringLiteral("access_denied")))
        m_accessDenied = state.value(QStringLiteral("access_denied")).toBool();
    // Text that is not an ISO date, the empty string included, gives an invalid date, and that
    // lifts the closing date.
    if (state.contains(QStringLiteral("closing_date")))
        m_closingDate = QDate::fromString(state.value(QStringLiteral("closing_date")).toString(), Qt::ISODate);
    if (state.contains(QStringLiteral("open_file"))) {
        Stmt(m_db, "UPDATE meta SET value = ?1 WHERE key = 'open_file'")
            .bind(1, state.value(QStringLiteral("open_file")).toString())
            .run();
        m_sessions.clear();   // another file open: the old connections are gone
    }
}

// An add of the kind and name the failure is for: the add's own Name element, so an account path's
// levels are told apart (a parent level and its child are two adds).
bool Company::failMatches(const QString &base, pugi::xml_node rq) const
{
    if (!m_fail.kind.isEmpty() && base.compare(m_fail.kind, Qt::CaseInsensitive) != 0)
        return false;
    if (m_fail.name.isEmpty())
        return true;
    // The add element's own name differs by kind, so the children are walked, and the first one
    // with a Name that is not empty decides. An add without a Name does not match a rule that asks
    // for one.
    for (pugi::xml_node add = rq.first_child(); add; add = add.next_sibling()) {
        const QString name = QString::fromUtf8(add.child("Name").text().get()).trimmed();
        if (!name.isEmpty())
            return name.compare(m_fail.name, Qt::CaseInsensitive) == 0;
    }
    return false;
}

// Sets one rule that replaces the previous one, including whatever was left of its count. Without
// further keys it fails the next matching add once and stores nothing.
void Company::failNext(const QJsonObject &rule)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FailRule f;
    f.code = rule.value(QStringLiteral("code")).toInt();
    f.count = rule.value(QStringLiteral("count")).toInt(1);
    f.stored = rule.value(QStringLiteral("stored")).toBool(false);
    f.after = std::max(0, rule.value(QStringLiteral("after")).toInt(0));
    f.message = rule.value(QStringLiteral("message")).toString();
    f.kind = rule.value(QStringLiteral("kind")).toString();
    f.name = rule.value(QStringLiteral("name")).toString().trimmed();
    if (f.message.isEmpty())
        f.message = f.code == 699   ? QStringLiteral("An unexpected error occurred while QuickBooks "
                                                     "processed the request.")
                    : f.code == 822 ? QStringLiteral("The connection to QuickBooks was closed.")
                                    : QStringLiteral("QuickBooks could not process the request.");
    // A code of 0 or a count below 1 makes no rule, so such a call serves to clear the one in
    // force.
    m_fail = f.code != 0 && f.count > 0 ? f : FailRule{};
}

// Sets the counters that process uses up, in whole messages rather than single adds. carryOut
// decides whether a held message is run with its answer kept back, or not run at all.
void Company::holdNext(int count, int after, bool carryOut)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdNext = std::max(0, count);
    m_holdSkip = std::max(0, after);
    m_holdCarryOut = carryOut;
}

void Company::releaseHolds()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdNext = 0;
    // A counter instead of a flag: anyone waiting can compare it with the value seen before, and
    // several can notice the same release without one of them having to reset it.
    ++m_holdReleases;
}

int Company::holdReleases()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_holdReleases;
}

bool Company::setTimes(const QString &txnId, const QString &created, const QString &modified)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty time is valid and means "leave as it is"; the UPDATE below treats it the same way.
    // Anything else must have the stored form, because sorting and date filters compare the text.
    auto valid = [](const QString &t) {
        return t.isEmpty() || QDateTime::fromString(t, QStringLiteral("yyyy-MM-ddTHH:mm:ss")).isValid();
    };
    if (!valid(created) || !valid(modified))
        return false;
    Stmt s(m_db, "UPDATE txns SET created = CASE WHEN ?2 = '' THEN created ELSE ?2 END, "
                 "modified = CASE WHEN ?3 = '' THEN modified ELSE ?3 END WHERE txn_id = ?1");
    s.bind(1, txnId).bind(2, created).bind(3, modified).run();
    // SQLite counts a matched row even when its values stay the same, so true means that the id
    // exists.
    return m_db.changes() > 0;
}

// Adds numbered entries to the company file that is open, all at the top level. Returns -1 if the
// arguments are refused, otherwise the count, which may be 0.
int Company::addListEntries(const QString &kind, const QString &prefix, int first, int count, int width,
                            const QString &accountType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!isListKind(kind) || count < 0)
        return -1;
    // Accounts come as expense accounts unless a type is given.
    const bool isAccount = kind == QLatin1String("Account");
    const QString type = !isAccount ? QString()
                         : accountType.isEmpty() ? QStringLiteral("Expense")
                                                 : canonicalAccountType(accountType);
    // Only an unknown account type is refused; the other kinds have an empty type by design.
    if (isAccount && type.isEmpty())
        return -1;
    const QString file = currentOpenFile();
    // One transaction around the whole loop spares SQLite a separate commit for each entry, which
    // matters for large counts.
    standin::Transaction tx(m_db);
    for (int i = 0; i < count; ++i) {
        // Prefix "V", first 1 and width 4 give "V0001", "V0002" and so on. A number longer than
        // the width is not cut.
        const QString name = prefix + QString::number(first + i).rightJustified(width, QLatin1Char('0'));
        const QString now = localNow();
        Stmt(m_db, "INSERT INTO lists(company, list_id, kind, name, full_name, sublevel, account_type, "
                   "is_active, created, modified, edit_seq) VALUES(?1, ?2, ?3, ?4, ?4, 0, ?6, 1, ?5, ?5, '1')")
            .bind(1, file).bind(2, nextId()).bind(3, kind).bind(4, name).bind(5, now).bind(6, type)
            .run();
    }
    tx.commit();
    return count;
}

bool Company::setActive(const QString &kind, const QString &fullName, bool active)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Stmt s(m_db, "UPDATE lists SET is_active = ?4 WHERE company = ?1 AND kind = ?2 "
                 "AND full_name = ?3 COLLATE NOCASE");
    s.bind(1, currentOpenFile()).bind(2, kind).bind(3, fullName).bind(4, active ? 1 : 0).run();
    // False means that the open company has no entry of that kind and name.
    return m_db.changes() > 0;
}

QJsonObject Company::describe()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonObject o;
    o.insert(QStringLiteral("running"), m_running);
    o.insert(QStringLiteral("busy"), m_busy);
    o.insert(QStringLiteral("access_denied"), m_accessDenied);
    o.insert(QStringLiteral("main_file"), m_mainFile);
    o.insert(QStringLiteral("open_file"), currentOpenFile());
    o.insert(QStringLiteral("sessions"), int(m_sessions.size()));
    o.insert(QStringLiteral("approval_pending"), m_pendingApp);
    Stmt lists(m_db, "SELECT kind, COUNT(*) FROM lists WHERE company = ?1 GROUP BY kind");
    lists.bind(1, currentOpenFile());
    // List kinds such as "Vendor" and stored transaction kinds such as "cccharge" go into the same
    // object, where their names do not collide. A kind without rows is absent instead of 0.
    QJsonObject counts;
    while (lists.step())
        counts.insert(lists.text(0), int(lists.int64(1)));
    Stmt txns(m_db, "SELECT kind, COUNT(*) FROM txns WHERE company = ?1 GROUP BY kind");
    txns.bind(1, currentOpenFile());
    while (txns.step())
        counts.insert(txns.text(0), int(txns.int64(1)));
    o.insert(QStringLiteral("counts"), counts);
    o.insert(QStringLiteral("refusals"), m_refusals);
    return o;
}

void Company::requireApproval(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requireApproval = on;
}

QString Company::pendingApprovalApp()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pendingApp;
}

QString Company::pendingApprovalFile()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pendingFile;
}

// Answers the question openSession left open, and returns false when there is none or when the
// answer is neither "always" nor "no". It opens no session itself: the application has to call
// openSession again, which then finds the stored answer.
bool Company::answerApproval(const QString &answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pendingApp.isEmpty() || (answer != QLatin1String("always") && answer != QLatin1String("no")))
        return false;
    // Uses the file that was open when the question arose, which may no longer be the open one.
    // REPLACE lets a new answer overrule an old one.
    Stmt(m_db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)")
        .bind(1, QStringLiteral("approval|%1|%2").arg(m_pendingFile, m_pendingApp))
        .bind(2, answer)
        .run();
    m_pendingApp.clear();
    m_pendingFile.clear();
    return true;
}

// Only notes a point in time; nothing waits here. hangLeft tells how much of it remains, a new
// call replaces the old deadline, and 0 ends it.
void Company::hangFor(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hangUntil = QDateTime::currentMSecsSinceEpoch() + std::max(0, ms);
}

int Company::hangLeft()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Past the deadline the difference turns negative, and the lower bound makes that 0.
    return int(std::max<qint64>(0, m_hangUntil - QDateTime::currentMSecsSinceEpoch()));
}

// Puts the switches and counters back between tests and returns to the main company file. Stored
// lists, transactions and request ids stay, so an id used before is still taken afterwards.
void Company::resetRuntime()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = true;
    m_pendingApp.clear();
    m_pendingFile.clear();
    m_hangUntil = 0;
    m_busy = false;
    m_accessDenied = false;
    m_fail = FailRule{};
    m_holdNext = 0;
    m_holdSkip = 0;
    // Counts as a release too, so whoever watches holdReleases for a change is not left waiting
    // after a reset.
    ++m_holdReleases;
    m_closingDate = QDate();
    m_sessions.clear();
    m_refusals = QJsonArray();
    Stmt(m_db, "UPDATE meta SET value = ?1 WHERE key = 'open_file'").bind(1, m_mainFile).run();
}

void Company::seedDemo(const QStringList &otherFiles)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    seedCompany(m_mainFile);
    for (const QString &file : otherFiles)
        seedCompany(file);
}

// Fills a company only while it has no list entry at all, so seeding again adds no duplicates and
// leaves existing data alone. Runs under the lock that seedDemo holds.
void Company::seedCompany(const QString &file)
{
    Stmt any(m_db, "SELECT 1 FROM lists WHERE company = ?1 LIMIT 1");
    any.bind(1, file);
    if (any.step())
        return;
    struct Seed
    {
        // type is empty for vendors and customers.
        const char *kind, *name, *type;
    };
    // A parent must stand before its sub-accounts, because the loop below finds the parent's id
    // only among entries already inserted.
    const Seed seeds[] = {
        {"Account", "Checking", "Bank"},
        {"Account", "Savings", "Bank"},
        {"Account", "Visa Card", "CreditCard"},
        {"Account", "Uncategorized Income", "Income"},
        {"Account", "Uncategorized Expenses", "Expense"},
        {"Account", "Office Supplies", "Expense"},
        {"Account", "Bank Service Charges", "Expense"},
        {"Account", "Utilities", "Expense"},
        {"Vendor", "Unknown Vendor", ""},
        {"Customer", "Unknown Customer", ""},
        // The accounts and names the demo firm's rules and defaults (tavrel-cloud --seed-demo) use.
        {"Account", "Sales", "Income"},
        {"Account", "Insurance Income", "Income"},
        {"Account", "Ask My Accountant", "Expense"},
        {"Account", "Meals and Entertainment", "Expense"},
        {"Account", "Payroll Expenses", "Expense"},
        {"Account", "Dental Supplies", "Expense"},
        {"Account", "Automobile Expense", "Expense"},
        {"Account", "Automobile Expense:Fuel", "Expense"},
        {"Account", "Utilities:Internet", "Expense"},
        {"Account", "Utilities:Electric", "Expense"},
        {"Account", "Utilities:Telephone", "Expense"},
        {"Account", "Cost of Goods Sold", "CostOfGoodsSold"},
        {"Account", "Cost of Goods Sold:Food", "CostOfGoodsSold"},
        {"Customer", "Square", ""},
        {"Customer", "Stripe", ""},
        {"Customer", "Delta Dental", ""},
        {"Vendor", "Comcast", ""},
        {"Vendor", "PG&E", ""},
        {"Vendor", "Verizon", ""},
        {"Vendor", "Sysco", ""},
        {"Vendor", "Grainger", ""},
        {"Vendor", "Henry Schein", ""},
        {"Vendor", "Starbucks", ""},
        {"Vendor", "ADP", ""},
        {"Vendor", "Shell", ""},
    };
    standin::Transaction tx(m_db);
    QHash<QString, QString> idOf;   // full name → list id, for the parents of sub-accounts
    for (const Seed &s : seeds) {
        const QString now = localNow();
        const QString fullName = QString::fromLatin1(s.name);
        // Splits at the last colon. "Utilities:Internet" has it at 9, so the parent is
        // "Utilities", the name "Internet" and the sublevel 1. Without a colon the result is -1,
        // and the entry is stored at the top level.
        const qsizetype colon = fullName.lastIndexOf(QLatin1Char(':'));
        const QString parentId = colon > 0 ? idOf.value(fullName.left(colon)) : QString();
        const QString id = nextId();
        idOf.insert(fullName, id);
        Stmt insert(m_db, "INSERT INTO lists(company, list_id, kind, name, full_name, parent_id, sublevel, account_type, "
                          "is_active, created, modified, edit_seq) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, ?9, '1')");
        insert.bind(1, file).bind(2, id).bind(3, QString::fromLatin1(s.kind))
            .bind(4, colon > 0 ? fullName.mid(colon + 1) : fullName).bind(5, fullName)
            .bind(7, int(fullName.count(QLatin1Char(':')))).bind(8, QString::fromLatin1(s.type)).bind(9, now);
        if (parentId.isEmpty())
            insert.bindNull(6);
        else
            insert.bind(6, parentId);
        insert.run();
    }
    tx.commit();
}

} // namespace qbd
