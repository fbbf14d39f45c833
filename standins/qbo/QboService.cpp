/*
 * Plays the server side of QuickBooks Online's sign-in and accounting calls from a local SQLite
 * database, so a client can be tested against it. setupQbo reads the arguments, opens one Store
 * and registers the routes. A client passes from handleAuthorize (a code) to handleToken (tokens)
 * and then sends the bearer token with its posts and queries. handlePost may apply a scripted
 * fault, replays a repeated request id or lets createEntity check and store the object, and
 * runQuery reads the same rows back as JSON. The test control routes change the Store that the
 * handlers read. The Store's methods take no lock themselves, so each handler holds the Store's
 * mutex while it uses them.
 */
#include "QboService.h"

#include "common/StandinDb.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"
#include "common/TestScripts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

namespace qbo {
namespace {

using standin::Db;
using standin::Stmt;

// Access tokens last one hour. The same constant sets the stored expiry and the expires_in of the
// answer, so the two agree.
constexpr int kAccessLifetimeSec = 3600;
// Refresh tokens last 101 days (101 * 86400 seconds), counted anew from each refresh because
// issueTokens makes a new one.
constexpr int kRefreshLifetimeSec = 8726400;

// The entity of a post path and its member name in answers and queries.
struct EntityKind
{
    const char *path;     // "vendor"
    const char *member;   // "Vendor"
};
// A row here makes posts and queries accept an entity. createEntity treats a kind that is neither
// Account nor in isNameList as a transaction with DocNumber, TxnDate and Line, so a new kind of
// another sort needs its own branch there.
const EntityKind kEntities[] = {
    {"account", "Account"}, {"vendor", "Vendor"},   {"customer", "Customer"},
    {"deposit", "Deposit"}, {"purchase", "Purchase"}, {"journalentry", "JournalEntry"},
};

// Looks up the entity word of a post address, ignoring case. The result points into the static
// table and stays valid; null means the entity is not supported, and callers must check for it.
const EntityKind *entityByPath(const QString &path)
{
    for (const EntityKind &e : kEntities)
        if (path.compare(QLatin1String(e.path), Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

// The same lookup by member name, for the FROM word of a query and the entity named by test
// controls. Callers go on with the table's spelling, since the type column and later comparisons
// are case-sensitive.
const EntityKind *entityByMember(const QString &member)
{
    for (const EntityKind &e : kEntities)
        if (member.compare(QLatin1String(e.member), Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

// Tells the kinds that are identified by DisplayName and share one set of names from accounts and
// transactions. The comparison is exact, so pass the member name as the table spells it.
bool isNameList(const QString &member)
{
    return member == QLatin1String("Vendor") || member == QLatin1String("Customer");
}

qint64 nowSec()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Draws the bytes from the system's random source and writes them as URL-safe base64 without
// padding, so a token can stand in a redirect address or a form unescaped. Three bytes give four
// characters: 24 bytes make 32 characters and 48 make 64.
QString randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    // The array starts uninitialized, so this loop must fill each byte before the encoding reads
    // it.
    for (int i = 0; i < bytes; ++i)
        raw[i] = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString timeText()
{
    // Qt writes no offset for a plain local time in ISO format. Converting to a fixed offset from
    // UTC makes the text end in one, such as -08:00.
    return QDateTime::currentDateTime().toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc()).toString(Qt::ISODate);
}

// QuickBooks Online's fault answer, written compactly so "code":"6140" appears as such.
void sendFault(httplib::Response &res, int status, const QString &type, const QString &code,
               const QString &message, const QString &detail)
{
    QJsonObject error{{QStringLiteral("Message"), message},
                      {QStringLiteral("Detail"), detail},
                      {QStringLiteral("code"), code},
                      {QStringLiteral("element"), QString()}};
    // Error is an array even though it holds a single entry, so a client has to read the code from
    // its first element.
    QJsonObject fault{{QStringLiteral("Error"), QJsonArray{error}}, {QStringLiteral("type"), type}};
    standin::sendJson(res, status, QJsonObject{{QStringLiteral("Fault"), fault}, {QStringLiteral("time"), timeText()}});
}

// Amounts in cents, summed exactly from the JSON numbers' text.
qint64 centsOf(const QJsonValue &v)
{
    // Amounts may arrive as numbers or as text; both become text first and go through the same
    // conversion. A missing amount reads as 0, and text that is no number counts as 0 cents.
    const QString text = v.isString() ? v.toString() : QString::number(v.toDouble(), 'f', 4);
    bool ok = false;
    const double d = text.toDouble(&ok);
    // Rounds to the nearest cent instead of cutting off, because a product such as 19.99 * 100 can
    // land just below 1999 in binary floating point. Whole cents can then be added and compared
    // exactly.
    return ok ? qint64(std::llround(d * 100.0)) : 0;
}

// The way back from centsOf for answers: 3575 cents become 35.75. Sums should stay in cents until
// this last step.
QJsonValue centsJson(qint64 cents)
{
    return QJsonValue(double(cents) / 100.0);
}

// The state behind the routes: what must survive a restart lives in the database, while scripted
// answers, preferences and the log of posts live in memory and start afresh with each run.
struct Store
{
    // Guards the database handle and the fields below. It is not recursive, so a method of this
    // struct that locked it would deadlock under a handler that already holds it.
    std::mutex mutex;
    Db db;
    // The company that authorize answers with when no other is scripted, and that test controls
    // use when their request names none.
    QString defaultRealm;
    // The next authorize answer (once): an error code or a realm.
    QString nextError;
    bool refuseNextSubType = false;   // the next account create carrying an AccountSubType is refused
    QString nextRealm;
    // Company preferences that decide whether a repeated DocNumber is refused (6140).
    bool warnDuplicateCheckNumber = true;
    // Off by default, so two journal entries may carry the same number while two purchases may
    // not. Deposits have no preference and are always checked.
    bool warnDuplicateJournalNumber = false;
    // Faults of the posts of one entity path: the first call may be carried out, then the next
    // `count` calls answer `status` or lose their connection (drop) or are held (hold). A fault of
    // the queries of an entity has the path "query:<entity>" and answers `status` (or its scripted
    // answer).
    struct PostFault
    {
        // A lower-case entity name, with the prefix query: when the fault is meant for queries.
        QString path;
        int status = 0;
        bool drop = false;
        bool hold = false;
        // Lets the first matching post do its work although the client gets the fault, which is
        // how a lost answer is imitated. takeFault clears it after that call.
        bool carryOut = false;
        // The number of matching calls the fault still covers. The entry leaves the list when this
        // reaches 0.
        int count = 0;
        // A scripted answer in place of the fault's own (its status, body, content type and headers).
        std::optional<standin::ScriptedAnswer> answer;
    };
    // Searched from the front, so several faults for one path are used up in the order they were
    // added.
    QList<PostFault> faults;
    // While true, held answers go out at their next poll. It stays true until the next fault is
    // added.
    bool releaseHolds = false;
    // Every post as it arrived (entity path, request id, body), for tests.
    QJsonArray posts;

    void open(const QString &dir, const QString &clientId, const QString &secret, const QString &realm)
    {
        // Must run before any other method, as they all need the open database. The tables are
        // created only where they don't exist, so a data directory can be used again with its
        // companies, tokens and entities.
        db.open(QDir(dir).filePath(QStringLiteral("qbo.sqlite")));
        // The key of requests is company plus request id, so the same request id in two companies
        // means two separate posts. The entities key includes the type, and the index serves the
        // name lookups of nameTaken.
        db.exec("CREATE TABLE IF NOT EXISTS apps(client_id TEXT PRIMARY KEY, client_secret TEXT NOT NULL);"
                "CREATE TABLE IF NOT EXISTS companies(realm TEXT PRIMARY KEY, name TEXT, next_id INTEGER NOT NULL "
                "DEFAULT 1);"
                "CREATE TABLE IF NOT EXISTS codes(code TEXT PRIMARY KEY, client_id TEXT, realm TEXT, redirect_uri "
                "TEXT, used INTEGER DEFAULT 0);"
                "CREATE TABLE IF NOT EXISTS tokens(token TEXT PRIMARY KEY, kind TEXT, client_id TEXT, realm TEXT, "
                "family TEXT, expires_at INTEGER, revoked INTEGER DEFAULT 0);"
                "CREATE TABLE IF NOT EXISTS entities(realm TEXT, type TEXT, id INTEGER, active INTEGER, name TEXT, "
                "docnumber TEXT, txndate TEXT, json TEXT, PRIMARY KEY(realm, type, id));"
                "CREATE INDEX IF NOT EXISTS entities_name ON entities(realm, type, name);"
                "CREATE TABLE IF NOT EXISTS requests(realm TEXT, requestid TEXT, status INTEGER, body TEXT, "
                "PRIMARY KEY(realm, requestid));");
        // An app already in the database keeps its stored secret, as the insert is ignored for a
        // known client id.
        Stmt(db, "INSERT OR IGNORE INTO apps(client_id, client_secret) VALUES(?, ?)").bind(1, clientId).bind(2, secret).run();
        // Ignoring a known company matters for its next_id: replacing the row would set the
        // counter back to 1 and new objects would collide with stored ids.
        Stmt(db, "INSERT OR IGNORE INTO companies(realm, name) VALUES(?, 'Demo Company')").bind(1, realm).run();
        defaultRealm = realm;
    }

    // True when the client id is known and its stored secret matches exactly. The step must come
    // first, since there is no row to read for an unknown id.
    bool appValid(const QString &clientId, const QString &secret)
    {
        Stmt s(db, "SELECT client_secret FROM apps WHERE client_id = ?");
        s.bind(1, clientId);
        return s.step() && s.text(0) == secret;
    }

    // The check for the authorize call, which carries a client id but no secret.
    bool appKnown(const QString &clientId)
    {
        Stmt s(db, "SELECT 1 FROM apps WHERE client_id = ?");
        s.bind(1, clientId);
        return s.step();
    }

    // Lets test controls refuse a realm that has no row in companies, which nextId needs to hand
    // out ids.
    bool companyKnown(const QString &realm)
    {
        Stmt s(db, "SELECT 1 FROM companies WHERE realm = ?");
        s.bind(1, realm);
        return s.step();
    }

    // Stores a new access and refresh token pair for one client and company and returns the answer
    // to send. Both rows carry the family, which ties together the tokens that descend from one
    // sign-in. Callers run this in a transaction with the step that uses up the old code or
    // refresh token, so neither is saved without the other.
    QJsonObject issueTokens(const QString &clientId, const QString &realm, const QString &family)
    {
        const QString access = QStringLiteral("at.") + randomToken(48);
        const QString refresh = QStringLiteral("rt.") + randomToken(24);
        Stmt ins(db, "INSERT INTO tokens(token, kind, client_id, realm, family, expires_at) VALUES(?, ?, ?, ?, ?, ?)");
        ins.bind(1, access).bind(2, QStringLiteral("access")).bind(3, clientId).bind(4, realm).bind(5, family)
            .bind(6, int64_t(nowSec() + kAccessLifetimeSec)).run();
        // The prepared insert is run a second time for the refresh token, so it has to be reset
        // before new values are bound.
        ins.reset();
        ins.bind(1, refresh).bind(2, QStringLiteral("refresh")).bind(3, clientId).bind(4, realm).bind(5, family)
            .bind(6, int64_t(nowSec() + kRefreshLifetimeSec)).run();
        return QJsonObject{{QStringLiteral("token_type"), QStringLiteral("bearer")},
                           {QStringLiteral("access_token"), access},
                           {QStringLiteral("refresh_token"), refresh},
                           {QStringLiteral("expires_in"), kAccessLifetimeSec},
                           {QStringLiteral("x_refresh_token_expires_in"), kRefreshLifetimeSec}};
    }

    // Hands out the company's next id in one statement. RETURNING sees the row after the update,
    // so 1 is taken off again: a counter at 7 becomes 8 and the call returns 7. The counter is
    // shared by the company's entity types, so an id is not repeated across them. An unknown
    // company yields 0.
    qint64 nextId(const QString &realm)
    {
        Stmt s(db, "UPDATE companies SET next_id = next_id + 1 WHERE realm = ? RETURNING next_id - 1");
        s.bind(1, realm);
        return s.step() ? s.int64(0) : 0;
    }

    // Stores a new row; the object gets its Id, SyncToken and MetaData.
    QJsonObject insert(const QString &realm, const QString &member, QJsonObject object, const QString &nameKey)
    {
        // The id is needed before the object is written, because the stored JSON contains it.
        // Nothing is validated here: duplicate names, references and balance are for the caller to
        // check.
        const qint64 id = nextId(realm);
        object.insert(QStringLiteral("Id"), QString::number(id));
        object.insert(QStringLiteral("SyncToken"), QStringLiteral("0"));
        const QString now = timeText();
        object.insert(QStringLiteral("MetaData"),
                      QJsonObject{{QStringLiteral("CreateTime"), now}, {QStringLiteral("LastUpdatedTime"), now}});
        // An object without Active counts as active. The value is written back for accounts,
        // vendors and customers, while transactions get it in the column alone.
        const bool active = !object.contains(QStringLiteral("Active")) || object.value(QStringLiteral("Active")).toBool();
        if (member == QLatin1String("Account") || isNameList(member))
            object.insert(QStringLiteral("Active"), active);
        // The columns beside json are copies for searching; answers are built from json. Code that
        // changes a stored object must change both, or queries would select by old values.
        Stmt s(db, "INSERT INTO entities(realm, type, id, active, name, docnumber, txndate, json) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
        // The name column holds the key in lower case, and each lookup by name must lower its
        // value too. For an account the key is the full path, for a vendor or customer the display
        // name, for a transaction it is empty.
        s.bind(1, realm).bind(2, member).bind(3, int64_t(id)).bind(4, active ? 1 : 0).bind(5, nameKey.toLower())
            .bind(6, object.value(QStringLiteral("DocNumber")).toString())
            .bind(7, object.value(QStringLiteral("TxnDate")).toString())
            .bind(8, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)))
            .run();
        return object;
    }

    std::optional<QJsonObject> find(const QString &realm, const QString &member, const QString &id)
    {
        Stmt s(db, "SELECT json FROM entities WHERE realm = ? AND type = ? AND id = ?");
        // Ids travel as text in JSON but are integers in the table. Text that is no number
        // converts to 0.
        s.bind(1, realm).bind(2, member).bind(3, int64_t(id.toLongLong()));
        if (!s.step())
            return std::nullopt;
        return QJsonDocument::fromJson(s.bytes(0)).object();
    }
};

// ---- authorization of accounting calls

bool bearerValid(Store &store, const httplib::Request &req, const QString &realm)
{
    // The token must be an access token issued for the very company in the address, still
    // unexpired and not revoked. The caller answers each failure with the same 401, so a client
    // can't tell an expired token from one of another company.
    const QString auth = standin::header(req, "Authorization");
    if (!auth.startsWith(QLatin1String("Bearer ")))
        return false;
    Stmt s(store.db, "SELECT realm, expires_at, revoked FROM tokens WHERE token = ? AND kind = 'access'");
    s.bind(1, auth.mid(7).trimmed());
    // The step comes first because the columns exist only when a row was found. The expiry is
    // strict: a token whose expires_at equals the current second is already refused.
    return s.step() && s.text(0) == realm && s.int64(1) > nowSec() && s.int64(2) == 0;
}

void sendAuthFault(httplib::Response &res)
{
    sendFault(res, 401, QStringLiteral("AUTHENTICATION"), QStringLiteral("3200"),
              QStringLiteral("message=AuthenticationFailed; errorCode=003200; statusCode=401"),
              QStringLiteral("Token expired or not valid for this company"));
}

// Basic client id:secret of the token and revoke calls.
bool basicValid(Store &store, const httplib::Request &req, QString *clientId)
{
    const QString auth = standin::header(req, "Authorization");
    if (!auth.startsWith(QLatin1String("Basic ")))
        return false;
    // The part after the scheme is base64 of the client id, a colon and the secret.
    const QString pair = QString::fromUtf8(QByteArray::fromBase64(auth.mid(6).trimmed().toLatin1()));
    // Splits at the first colon, so a secret may contain colons while a client id may not.
    const qsizetype colon = pair.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    *clientId = pair.left(colon);
    // The client id has been handed out by now even if the secret turns out wrong, so callers may
    // use it only after a true result.
    return store.appValid(*clientId, pair.mid(colon + 1));
}

// ---- posts

QString fullyQualifiedName(Store &store, const QString &realm, const QJsonObject &object, bool *parentOk)
{
    *parentOk = true;
    // Builds the path that identifies an account: Visa 4417 under the parent Credit Cards becomes
    // Credit Cards:Visa 4417.
    const QString name = object.value(QStringLiteral("Name")).toString().trimmed();
    const QString parentId = object.value(QStringLiteral("ParentRef")).toObject().value(QStringLiteral("value")).toString();
    // A ParentRef counts only together with SubAccount true. Without either the account is at the
    // top level and its path is its own name.
    if (!object.value(QStringLiteral("SubAccount")).toBool() || parentId.isEmpty())
        return name;
    const std::optional<QJsonObject> parent = store.find(realm, QStringLiteral("Account"), parentId);
    if (!parent) {
        *parentOk = false;
        return name;
    }
    // The parent's stored path already contains its own ancestors, so one lookup is enough at any
    // depth.
    return parent->value(QStringLiteral("FullyQualifiedName")).toString() + QLatin1Char(':') + name;
}

bool nameTaken(Store &store, const QString &realm, const QStringList &types, const QString &key)
{
    // The key is compared in lower case, as insert stores it, so names that differ only in case
    // count as the same. Given an account's path, the check lets equal names stand under different
    // parents.
    for (const QString &type : types) {
        Stmt s(store.db, "SELECT 1 FROM entities WHERE realm = ? AND type = ? AND name = ?");
        s.bind(1, realm).bind(2, type).bind(3, key.toLower());
        if (s.step())
            return true;
    }
    return false;
}

// Creates the entity or writes the fault. Runs under the store's lock.
void createEntity(Store &store, const QString &realm, const EntityKind &kind, QJsonObject object,
                  httplib::Response &res)
{
    // The branches below check and complete the object; each refusal writes its fault and returns
    // before anything is stored. The caller owns the transaction and records whatever answer is
    // left in the response, faults included.
    const QString member = QLatin1String(kind.member);
    const auto duplicateName = [&res](const QString &who) {
        sendFault(res, 400, QStringLiteral("ValidationFault"), QStringLiteral("6240"),
                  QStringLiteral("Duplicate Name Exists Error"),
                  QStringLiteral("The name supplied already exists. : Another %1 is already using this name. Please "
                                 "use a different name.")
                      .arg(who));
    };
    // Becomes the search name of the row. The transaction branch leaves it empty.
    QString nameKey;
    if (member == QLatin1String("Account")) {
        const QString name = object.value(QStringLiteral("Name")).toString().trimmed();
        if (name.isEmpty()) {
            sendFault(res, 400, QStringLiteral("ValidationFault"), QStringLiteral("2020"),
                      QStringLiteral("Required param missing, need to supply the required value for the API"),
                      QStringLiteral("Required parameter Name is missing in the request"));
            return;
        }
        // The parent has to be resolved before the duplicate check, because the full path and not
        // the bare name must be unique.
        bool parentOk = true;
        const QString fqn = fullyQualifiedName(store, realm, object, &parentOk);
        if (!parentOk) {
            sendFault(res, 400, QStringLiteral("ValidationFault"), QStringLiteral("2500"),
                      QStringLiteral("Invalid Reference Id"), QStringLiteral("Invalid Reference Id : Account ParentRef"));
            return;
        }
        if (nameTaken(store, realm, {member}, fqn)) {
            duplicateName(QStringLiteral("account"));
            return;
        }
        // Comes after the name and parent checks, so a post refused for those reasons doesn't use
        // up the scripted refusal. The flag falls with the first post it refuses, and a later one
        // with the same subtype can succeed.
        if (store.refuseNextSubType && !object.value(QStringLiteral("AccountSubType")).toString().isEmpty()) {
            store.refuseNextSubType = false;
            sendFault(res, 400, QStringLiteral("ValidationFault"), QStringLiteral("2170"),
                      QStringLiteral("Invalid Enumeration"),
                      QStringLiteral("Invalid Enumeration : %1").arg(object.value(QStringLiteral("AccountSubType")).toString()));
            return;
        }
        // Stores the trimmed name and the path, so that later subaccounts can build on
        // FullyQualifiedName and the answer shows the name as it was checked.
        object.insert(QStringLiteral("Name"), name);
        object.insert(QStringLiteral("FullyQualifiedName"), fqn);
        // Fills in what the request may leave out, so the answer has an account type and a
        // definite SubAccount value.
        if (object.value(QStringLiteral("AccountType")).toString().isEmpty())
            object.insert(QStringLiteral("AccountType"), QStringLiteral("Expense"));
        object.insert(QStringLiteral("SubAccount"), object.value(QStringLiteral("SubAccount")).toBool());
        nameKey = fqn;
    } else if (isNameList(member)) {
        const QString name = object.value(QStringLiteral("DisplayName")).toString().trimmed();
        if (name.isEmpty()) {
            sendFault(res, 400, QStringLiteral("ValidationFault"), QStringLiteral("2020"),
                      QStringLiteral("Required param missing, need to supply the required value for the API"),
                      QStringLiteral("Required parameter DisplayName is missing in the request"));
            return;
        }
        // Names are unique across vendors and customers, inactive ones included.
        if (nameTaken(store, realm, {QStringLiteral("Vendor"), QStringLiteral("Customer")}, name)) {
            duplicateName(QStringLiteral("customer, vendor or employee"));
            return;
        }
        // The trimmed name replaces the one sent, so that the stored object agrees with the key
        // used for the duplicate check.
        object.insert(QStringLiteral("DisplayName"), name);
        nameKey = name;
    } else {
        const QString doc = object.value(QStringLiteral("DocNumber")).toString().trimmed();
        // Picks the preference for the kind: purchases and journal entries each have their own
        // switch, and deposits are always checked.
        const bool warnsOnRepeat = member == QLatin1String("Purchase")       ? store.warnDuplicateCheckNumber
                                   : member == QLatin1String("JournalEntry") ? store.warnDuplicateJournalNumber
                                                                              : true;
        // An empty number is never a duplicate. Numbers are compared within one kind, so a deposit
        // and a purchase may share one.
        if (!doc.isEmpty() && warnsOnRepeat) {
            Stmt s(store.db, "SELECT id FROM entities WHERE realm = ? AND type = ? AND docnumber = ?");
            s.bind(1, realm).bind(2, member).bind(3, doc);
            if (s.step()) {
                // The detail names the number, the type and the id of the transaction that holds
                // it, so a client can find the existing one.
                sendFault(res, 400, QStringLiteral("ValidationFault"), QStringLiteral("6140"),
                          QStringLiteral("Duplicate Document Number Error"),
                          QStringLiteral("Duplicate Document Number Error : You must specify a different number. This "
                                         "number has already been used. DocNumber=%1 is assigned to TxnType=%2 with "
                                         "TxnId=%3")
                              .arg(doc, member)
                              .arg(s.int64(0)));
                return;
            }
        }
        // A transaction without a date gets today's local date, written as yyyy-MM-dd, before
        // insert copies it into the searchable column.
        if (object.value(QStringLiteral("TxnDate")).toString().isEmpty())
            object.insert(QStringLiteral("TxnDate"), QDate::currentDate().toString(Qt::ISODate));
        // All sums are kept in cents, so that the balance test below compares integers.
        qint64 total = 0, debits = 0, credits = 0;
        for (const QJsonValue &line : object.value(QStringLiteral("Line")).toArray()) {
            const QJsonObject l = line.toObject();
            const qint64 cents = centsOf(l.value(QStringLiteral("Amount")));
            total += cents;
            const QString posting = l.value(QStringLiteral("JournalEntryLineDetail")).toObject()
                                        .value(QStringLiteral("PostingType")).toString();
            (posting == QLatin1String("Credit") ? credits : debits) += cents;
        }
        // With debits of 60.00 and 40.00 and a credit of 100.00 both sides are 10000 and the entry
        // passes; a credit of 99.99 gives 9999 and is refused.
        if (member == QLatin1String("JournalEntry") && debits != credits) {
            sendFault(res, 400, QStringLiteral("ValidationFault"), QStringLiteral("6000"),
                      QStringLiteral("A business validation error has occurred while processing your request"),
                      QStringLiteral("Business Validation Error: Transaction is not balanced."));
            return;
        }
        // A total sent by the client is kept. Otherwise a journal entry gets one side only, 100.00
        // in the example above, since adding both sides would give 200.00. Deposit lines of 25.50
        // and 10.25 give 35.75.
        if (!object.contains(QStringLiteral("TotalAmt")))
            object.insert(QStringLiteral("TotalAmt"), centsJson(member == QLatin1String("JournalEntry") ? debits : total));
    }
    // insert returns the object with its new Id, SyncToken and MetaData, and the client is sent
    // that version, not the one it posted.
    const QJsonObject stored = store.insert(realm, member, object, nameKey);
    standin::sendJson(res, 200, QJsonObject{{member, stored}, {QStringLiteral("time"), timeText()}});
}

// ---- queries

struct Query
{
    // Holds the entity in the table's spelling, which is used as the type in SQL and as the member
    // name in the answer.
    QString member;
    // One equality test on a column of the entities table. isInt tells runQuery to bind the value
    // as a number, to match the integer columns.
    struct Cond { QString column; QString value; bool isInt = false; };
    QList<Cond> conds;
    int start = 1;
    int max = 100;
};

// Parses the subset of the query language the program sends. Values reach SQL only as bound values.
bool parseQuery(const QString &text, Query *q, QString *why)
{
    // Splits a query into entity, conditions, start and limit. For SELECT * FROM Vendor WHERE
    // Active = true STARTPOSITION 101 MAXRESULTS 50 the groups 2 to 5 are Vendor, Active = true,
    // 101 and 50. The condition group is lazy and stops where the rest of the pattern can match.
    // The sort clause is accepted but not captured; rows come in id order.
    static const QRegularExpression re(
        QStringLiteral("^\\s*SELECT\\s+(.+?)\\s+FROM\\s+(\\w+)(?:\\s+WHERE\\s+(.+?))?(?:\\s+ORDERBY\\s+[\\w ,]+?)?"
                       "(?:\\s+STARTPOSITION\\s+(\\d+))?(?:\\s+MAXRESULTS\\s+(\\d+))?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        *why = QStringLiteral("QueryParserError: Encountered an error parsing the query");
        return false;
    }
    const EntityKind *kind = entityByMember(m.captured(2));
    if (!kind) {
        *why = QStringLiteral("QueryValidationError: Entity %1 is not supported").arg(m.captured(2));
        return false;
    }
    // From here the table's spelling is used, so a query for vendor finds rows stored as Vendor.
    q->member = QLatin1String(kind->member);
    // Positions count from 1, so STARTPOSITION 0 is read as 1.
    if (!m.captured(4).isEmpty())
        q->start = std::max(1, m.captured(4).toInt());
    // The limit is held between 1 and 1000: 5000 becomes 1000 and 0 becomes 1. A query without
    // MAXRESULTS gets 100.
    if (!m.captured(5).isEmpty())
        q->max = std::clamp(m.captured(5).toInt(), 1, 1000);
    const QString where = m.captured(3);
    if (where.isEmpty())
        return true;
    // Matches one condition together with the AND that follows it, or up to the end of the text.
    // The value is either quoted, where a backslash escapes the next character, or a bare word
    // such as true.
    static const QRegularExpression cond(
        QStringLiteral("^\\s*(\\w+)\\s*=\\s*(?:'((?:[^'\\\\]|\\\\.)*)'|(\\w+))\\s*(?:AND\\s+|$)"),
        QRegularExpression::CaseInsensitiveOption);
    int at = 0;
    // Takes the conditions off the front one at a time. Each match contains at least a field name,
    // so the position moves forward and the loop ends. For Active = true AND DisplayName =
    // 'Bob\'s' the first round consumes everything through the AND and the second takes the name.
    while (at < where.size()) {
        // The pattern is anchored with a caret, so it is applied to the remaining text as a string
        // of its own and can't skip over something it doesn't understand.
        const QRegularExpressionMatch c = cond.match(where.mid(at));
        if (!c.hasMatch()) {
            *why = QStringLiteral("QueryParserError: Encountered an error parsing the WHERE clause");
            return false;
        }
        at += int(c.capturedLength(0));
        const QString field = c.captured(1);
        // Group 2 took part if the value was quoted, even when it is empty; otherwise the bare
        // word is in group 3.
        QString value = c.capturedStart(2) >= 0 ? c.captured(2) : c.captured(3);
        // Removes the escapes after the match: Bob\'s becomes Bob's, and a doubled backslash
        // becomes a single one.
        value.replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1"));
        Query::Cond cd;
        if (field.compare(QLatin1String("Active"), Qt::CaseInsensitive) == 0) {
            // The column holds 1 or 0, so the word is translated; anything other than true means
            // inactive.
            cd = {QStringLiteral("active"), value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
                                                ? QStringLiteral("1") : QStringLiteral("0"), true};
        } else if (field.compare(QLatin1String("Id"), Qt::CaseInsensitive) == 0) {
            cd = {QStringLiteral("id"), value, true};
        } else if (field.compare(QLatin1String("DocNumber"), Qt::CaseInsensitive) == 0) {
            cd = {QStringLiteral("docnumber"), value, false};
        } else if (field.compare(QLatin1String("TxnDate"), Qt::CaseInsensitive) == 0) {
            cd = {QStringLiteral("txndate"), value, false};
        } else if (field.compare(QLatin1String("FullyQualifiedName"), Qt::CaseInsensitive) == 0
                   || field.compare(QLatin1String("DisplayName"), Qt::CaseInsensitive) == 0) {
            // Both fields map to the one name column, which insert fills in lower case, so the
            // value is lowered to match it.
            cd = {QStringLiteral("name"), value.toLower(), false};
        } else {
            *why = QStringLiteral("QueryValidationError: property %1 is not queryable here").arg(field);
            return false;
        }
        q->conds.append(cd);
    }
    return true;
}

void runQuery(Store &store, const QString &realm, const QString &text, httplib::Response &res)
{
    // Parses first, so a query that can't be understood is answered with a 400 and no SQL is run.
    Query q;
    QString why;
    if (!parseQuery(text, &q, &why)) {
        sendFault(res, 400, QStringLiteral("ValidationFault"), QStringLiteral("4000"),
                  QStringLiteral("Error parsing query"), why);
        return;
    }
    // Column names come from the fixed list above, never from the request.
    QString sql = QStringLiteral("SELECT json FROM entities WHERE realm = ? AND type = ?");
    // Adds one placeholder per condition, joined by AND. The binding below goes through the same
    // list in the same order and has to stay in step with it.
    for (const Query::Cond &c : q.conds)
        sql += QStringLiteral(" AND %1 = ?").arg(standin::quoteIdentifier(c.column));
    sql += QStringLiteral(" ORDER BY id LIMIT ? OFFSET ?");
    Stmt s(store.db, sql);
    // The placeholders are numbered from 1: company, type, the conditions, then limit and offset.
    int i = 1;
    s.bind(i++, realm);
    s.bind(i++, q.member);
    for (const Query::Cond &c : q.conds) {
        if (c.isInt)
            s.bind(i++, int64_t(c.value.toLongLong()));
        else
            s.bind(i++, c.value);
    }
    s.bind(i++, q.max);
    // Turns the position counted from 1 into an offset: STARTPOSITION 101 skips 100 rows, so with
    // a limit of 100 it returns rows 101 to 200.
    s.bind(i++, q.start - 1);
    QByteArray rows;
    int count = 0;
    while (s.step()) {
        // Stored objects are already JSON text and are joined as they are, with a comma before
        // each but the first.
        rows += (count++ ? "," : "") + s.bytes(0);
    }
    QByteArray body = "{\"QueryResponse\":{";
    // An empty result leaves QueryResponse as an empty object without the entity's member, so a
    // client must treat a missing member as no rows. Here maxResults is the number of rows
    // returned, not the limit asked for.
    if (count > 0)
        body += "\"" + q.member.toLatin1() + "\":[" + rows + "],\"startPosition\":" + QByteArray::number(q.start)
                + ",\"maxResults\":" + QByteArray::number(count);
    body += "},\"time\":" + standin::jsonQuote(timeText()) + "}";
    standin::sendJsonText(res, 200, body);
}

// ---- routes

QString redirectWith(const QString &base, const QList<QPair<QString, QString>> &items)
{
    QString url = base;
    for (const auto &item : items) {
        // The first item starts the query part and the later ones are joined with an ampersand. An
        // address that already has a query part keeps it and is extended.
        url += url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
        // Values are percent-encoded so that a state containing an ampersand or an equals sign
        // comes back whole. The names are written as they are and must need no encoding.
        url += item.first + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(item.second));
    }
    return url;
}

void handleAuthorize(Store &store, const httplib::Request &req, httplib::Response &res)
{
    const QString clientId = standin::param(req, "client_id");
    const QString redirect = standin::param(req, "redirect_uri");
    const QString state = standin::param(req, "state");
    std::lock_guard<std::mutex> lock(store.mutex);
    // With an unknown app, another response type or an address that isn't http or https, the
    // browser gets an error page and no redirect. Returning here also leaves a scripted next
    // answer in place for the next proper call.
    if (!store.appKnown(clientId) || standin::param(req, "response_type") != QLatin1String("code")
        || !(redirect.startsWith(QLatin1String("http://")) || redirect.startsWith(QLatin1String("https://")))) {
        res.status = 400;
        res.set_content("<html><body><h1>invalid_client</h1><p>The app or its redirect address is not known.</p>"
                        "</body></html>",
                        "text/html; charset=utf-8");
        return;
    }
    QString location;
    // A scripted error goes back by redirect with the state, and no code is stored.
    if (!store.nextError.isEmpty()) {
        location = redirectWith(redirect, {{QStringLiteral("error"), store.nextError}, {QStringLiteral("state"), state}});
    } else {
        const QString realm = store.nextRealm.isEmpty() ? store.defaultRealm : store.nextRealm;
        const QString code = QStringLiteral("ac.") + randomToken(24);
        // The code is saved with its client and redirect address, because handleToken requires
        // both to match when it is exchanged.
        Stmt(store.db, "INSERT INTO codes(code, client_id, realm, redirect_uri) VALUES(?, ?, ?, ?)")
            .bind(1, code).bind(2, clientId).bind(3, realm).bind(4, redirect).run();
        location = redirectWith(redirect, {{QStringLiteral("code"), code},
                                           {QStringLiteral("state"), state},
                                           {QStringLiteral("realmId"), realm}});
    }
    // Both settings last for one answer. An error therefore also uses up a realm that was scripted
    // together with it.
    store.nextError.clear();
    store.nextRealm.clear();
    res.status = 302;
    res.set_header("Location", location.toStdString());
}

void handleToken(Store &store, const httplib::Request &req, httplib::Response &res)
{
    std::lock_guard<std::mutex> lock(store.mutex);
    QString clientId;
    // The client must prove itself before the form is read, so a wrong secret gives invalid_client
    // whatever the grant contains.
    if (!basicValid(store, req, &clientId)) {
        standin::sendJson(res, 401, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_client")}});
        return;
    }
    QString body = QString::fromStdString(req.body);
    // Form bodies write a space as a plus sign, which QUrlQuery leaves alone. The exchange must
    // come before decoding: a real plus arrives as %2B and is still encoded here, so it survives.
    body.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QUrlQuery form(body);
    const auto value = [&form](const char *name) {
        return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };
    const auto invalidGrant = [&res] {
        standin::sendJson(res, 400, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_grant")}});
    };
    const QString grant = value("grant_type");
    // Covers using up the old code or token and storing the new pair. The commit comes before the
    // success answer, so a client isn't given tokens that were not saved.
    standin::Transaction tx(store.db);
    if (grant == QLatin1String("authorization_code")) {
        Stmt s(store.db, "SELECT client_id, realm, redirect_uri, used FROM codes WHERE code = ?");
        s.bind(1, value("code"));
        // A code works once, for the client it was issued to and with the same redirect address as
        // in the authorize call. Each mismatch gives the same invalid_grant.
        if (!s.step() || s.text(0) != clientId || s.text(2) != value("redirect_uri") || s.int64(3) != 0)
            return invalidGrant();
        const QString realm = s.text(1);
        Stmt(store.db, "UPDATE codes SET used = 1 WHERE code = ?").bind(1, value("code")).run();
        // A fresh family starts with each sign-in; refreshes pass it on.
        const QJsonObject answer = store.issueTokens(clientId, realm, randomToken(12));
        tx.commit();
        standin::sendJson(res, 200, answer);
        return;
    }
    if (grant == QLatin1String("refresh_token")) {
        Stmt s(store.db, "SELECT client_id, realm, family, expires_at, revoked FROM tokens WHERE token = ? AND "
                         "kind = 'refresh'");
        s.bind(1, value("refresh_token"));
        // Unlike a code, a refresh token also expires. One that was already exchanged has been
        // revoked and is refused here.
        if (!s.step() || s.text(0) != clientId || s.int64(3) <= nowSec() || s.int64(4) != 0)
            return invalidGrant();
        const QString realm = s.text(1);
        const QString family = s.text(2);
        // Refresh tokens rotate: the one just used is revoked and the client must keep the new
        // one. The access token issued earlier stays valid until it expires.
        Stmt(store.db, "UPDATE tokens SET revoked = 1 WHERE token = ?").bind(1, value("refresh_token")).run();
        // Keeping the family lets handleRevoke end the whole line of tokens from any one of them.
        const QJsonObject answer = store.issueTokens(clientId, realm, family);
        tx.commit();
        standin::sendJson(res, 200, answer);
        return;
    }
    standin::sendJson(res, 400, QJsonObject{{QStringLiteral("error"), QStringLiteral("unsupported_grant_type")}});
}

void handleRevoke(Store &store, const httplib::Request &req, httplib::Response &res)
{
    std::lock_guard<std::mutex> lock(store.mutex);
    QString clientId;
    if (!basicValid(store, req, &clientId)) {
        standin::sendJson(res, 401, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_client")}});
        return;
    }
    // This call takes a JSON body, unlike the token call, which takes a form. A body that can't be
    // parsed is treated like a missing token and gives invalid_token.
    const std::optional<QJsonObject> body = standin::parseObject(req.body);
    const QString token = body ? body->value(QStringLiteral("token")).toString() : QString();
    // Accepts an access or a refresh token, provided that it belongs to the calling client and
    // isn't revoked yet. A second call with the same token therefore gives 400.
    Stmt s(store.db, "SELECT family FROM tokens WHERE token = ? AND client_id = ? AND revoked = 0");
    s.bind(1, token).bind(2, clientId);
    if (token.isEmpty() || !s.step()) {
        standin::sendJson(res, 400, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_token")}});
        return;
    }
    // Revokes the family and not just the token sent, so the access and refresh tokens from
    // earlier and later exchanges of that sign-in end together.
    Stmt(store.db, "UPDATE tokens SET revoked = 1 WHERE family = ?").bind(1, s.text(0)).run();
    res.status = 200;
}

// A fault of the next post of this path, taken under the store's lock; the first call of a
// carried-out fault is flagged so the post runs before the fault answers.
std::optional<Store::PostFault> takeFault(Store &store, const QString &path, bool *runFirst)
{
    *runFirst = false;
    for (qsizetype i = 0; i < store.faults.size(); ++i) {
        Store::PostFault &f = store.faults[i];
        if (f.path.compare(path, Qt::CaseInsensitive) != 0)
            continue;
        // Copied before the entry is changed or removed: the caller needs the settings after the
        // lock is gone, and removeAt ends the life of what f refers to.
        Store::PostFault taken = f;
        *runFirst = f.carryOut;
        // A carried-out fault with a count of 2 runs the first post and then faults it, faults the
        // second without running it, and leaves the third alone.
        f.carryOut = false;
        if (--f.count <= 0)
            store.faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

// The connection ends after the headers: the client reads a cut answer.
void dropConnection(httplib::Response &res)
{
    // Drops the answer of a carried-out post, so the client can't learn that its work was done.
    res.body.clear();
    // Announces 64 bytes and then fails before sending one, so the client gets headers whose
    // promised body never comes.
    res.set_content_provider(64, "application/json",
                             [](size_t, size_t, httplib::DataSink &) { return false; });
}

// The answer is kept back: blanks (valid before any JSON text) go out every 100 ms until the
// client closes the connection, the server stops or a test releases the hold; then the answer.
void holdAnswer(Store &store, standin::Server &server, httplib::Response &res)
{
    // The answer is copied into the provider, since the body is cleared and the provider runs
    // after the handler has returned. The store and the server are held by reference and must
    // outlive the connection.
    const std::string body = res.body;
    res.body.clear();
    res.set_chunked_content_provider("application/json", [&store, &server, body](size_t, httplib::DataSink &sink) {
        for (;;) {
            {
                // The lock is held just long enough to read the flag. Keeping it while writing or
                // sleeping would block other requests, including the one that releases the hold.
                std::lock_guard<std::mutex> lock(store.mutex);
                if (store.releaseHolds)
                    break;
            }
            // A failed write is how a client that has gone away is noticed. Returning false ends
            // the connection without the answer.
            if (server.isStopping() || !sink.write(" ", 1))
                return false;
            if (!server.sleepFor(100))
                return false;
        }
        // Reached only after a release. The blanks already sent are legal white space before JSON,
        // so the client can parse the whole body.
        sink.write(body.data(), body.size());
        sink.done();
        return true;
    });
}

void handlePost(Store &store, standin::Server &server, const httplib::Request &req, httplib::Response &res)
{
    const QString realm = QString::fromStdString(req.matches[1]);
    const QString path = QString::fromStdString(req.matches[2]);
    const EntityKind *kind = entityByPath(path);
    std::optional<Store::PostFault> fault;
    {
        // The lock covers the token check, the fault, the replay and the creation, so two posts
        // with the same request id can't both find it unused. It is released before the fault is
        // answered.
        std::lock_guard<std::mutex> lock(store.mutex);
        const QString requestId = standin::param(req, "requestid");
        // Logged before any check, so that tests also see posts that are refused, faulted or
        // replayed.
        store.posts.append(QJsonObject{{QStringLiteral("entity"), path.toLower()},
                                       {QStringLiteral("requestid"), requestId},
                                       {QStringLiteral("body"), QString::fromStdString(req.body)}});
        // Comes before the fault is taken, so a post with a bad token or an unknown entity doesn't
        // use up a scripted fault.
        if (!bearerValid(store, req, realm))
            return sendAuthFault(res);
        if (!kind) {
            sendFault(res, 400, QStringLiteral("ValidationFault"), QStringLiteral("4001"),
                      QStringLiteral("Unsupported Operation"), QStringLiteral("Operation is not supported here"));
            return;
        }
        bool runFirst = false;
        fault = takeFault(store, path, &runFirst);
        // The post does its work if there is no fault, or if this is the first call of a
        // carried-out one. Otherwise nothing is stored, neither an entity nor a request id.
        if (!fault || runFirst) {
            bool replayed = false;
            if (!requestId.isEmpty()) {
                // A request id seen before in this company gets its first answer again, status and
                // body unchanged, and no second entity is created. If a carried-out fault hid a
                // purchase with Id 7, the client's retry with the same request id is answered with
                // Id 7.
                Stmt s(store.db, "SELECT status, body FROM requests WHERE realm = ? AND requestid = ?");
                s.bind(1, realm).bind(2, requestId);
                if (s.step()) {
                    standin::sendJsonText(res, int(s.int64(0)), s.bytes(1));
                    replayed = true;
                }
            }
            if (!replayed) {
                const std::optional<QJsonObject> object = standin::parseObject(req.body);
                // The entity and the record of its request id are saved together. With the entity
                // alone, a retry would create it a second time.
                standin::Transaction tx(store.db);
                if (!object) {
                    sendFault(res, 400, QStringLiteral("ValidationFault"), QStringLiteral("2010"),
                              QStringLiteral("Request has invalid or unsupported property"),
                              QStringLiteral("The body is not JSON"));
                } else {
                    createEntity(store, realm, *kind, *object, res);
                }
                // Refusals are recorded too, so a corrected body needs a new request id; under the
                // old one the stored 400 comes back. Posts without a request id are not remembered
                // and run each time.
                if (!requestId.isEmpty())
                    Stmt(store.db, "INSERT INTO requests(realm, requestid, status, body) VALUES(?, ?, ?, ?)")
                        .bind(1, realm).bind(2, requestId).bind(3, res.status)
                        .bindBlob(4, QByteArray::fromStdString(res.body))
                        .run();
                tx.commit();
            }
        }
    }
    // Without a fault the response was completed above.
    if (!fault)
        return;
    // A hold takes precedence over a drop, and a drop over a scripted or plain status answer.
    if (fault->hold) {
        // A scripted answer replaces what the post produced; without one, a carried-out post's own
        // answer is held and arrives after the release.
        if (fault->answer) {
            res.body.clear();
            fault->answer->apply(res);
        }
        return holdAnswer(store, server, res);
    }
    if (fault->drop)
        return dropConnection(res);
    // Throws away the answer of a carried-out post before the fault's own is written.
    res.body.clear();
    if (fault->answer)
        return fault->answer->apply(res);
    sendFault(res, fault->status, QStringLiteral("SystemFault"), QString::number(fault->status),
              QStringLiteral("Service unavailable"), QStringLiteral("The service answered %1 for this test").arg(fault->status));
}

void handleQuery(Store &store, const httplib::Request &req, httplib::Response &res)
{
    const QString realm = QString::fromStdString(req.matches[1]);
    std::lock_guard<std::mutex> lock(store.mutex);
    if (!bearerValid(store, req, realm))
        return sendAuthFault(res);
    const QString text = standin::param(req, "query");
    // Finds the entity without parsing the whole query, so a fault can also answer a query that
    // parseQuery would reject.
    static const QRegularExpression from(QStringLiteral("\\bFROM\\s+(\\w+)"), QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = from.match(text); m.hasMatch()) {
        bool runFirst = false;
        // The prefix keeps faults for queries apart from those for posts to the same entity, so
        // each kind is counted separately.
        if (const auto fault = takeFault(store, QStringLiteral("query:") + m.captured(1).toLower(), &runFirst)) {
            if (fault->answer)
                return fault->answer->apply(res);
            return sendFault(res, fault->status, QStringLiteral("SystemFault"), QString::number(fault->status),
                             QStringLiteral("Service unavailable"),
                             QStringLiteral("The service answered %1 for this test").arg(fault->status));
        }
    }
    runQuery(store, realm, text, res);
}

// ---- test controls

void seed(Store &store, const QJsonObject &in, httplib::Response &res)
{
    // Fills a company with numbered entries, for example to test paging. Missing values fall back
    // to the default company, accounts and the prefix Seed.
    const QString realm = in.value(QStringLiteral("realmId")).toString(store.defaultRealm);
    const EntityKind *kind = entityByMember(in.value(QStringLiteral("entity")).toString(QStringLiteral("Account")));
    const int count = in.value(QStringLiteral("count")).toInt();
    const QString prefix = in.value(QStringLiteral("prefix")).toString(QStringLiteral("Seed"));
    if (!kind || count < 0 || !store.companyKnown(realm))
        return standin::sendError(res, 400, QStringLiteral("bad seed request"));
    const QString member = QLatin1String(kind->member);
    // One transaction for the whole batch: SQLite would otherwise commit each row by itself, which
    // is slow for large counts.
    standin::Transaction tx(store.db);
    for (int i = 1; i <= count; ++i) {
        // Pads the number to six digits, as in Seed 000001, so that the names sort in the order
        // they were made.
        const QString name = QStringLiteral("%1 %2").arg(prefix).arg(i, 6, 10, QLatin1Char('0'));
        QJsonObject o;
        if (member == QLatin1String("Account")) {
            o = {{QStringLiteral("Name"), name}, {QStringLiteral("FullyQualifiedName"), name},
                 {QStringLiteral("AccountType"), in.value(QStringLiteral("AccountType")).toString(QStringLiteral("Expense"))},
                 {QStringLiteral("Active"), in.value(QStringLiteral("Active")).toBool(true)}};
        } else {
            o = {{QStringLiteral("DisplayName"), name}, {QStringLiteral("Active"), in.value(QStringLiteral("Active")).toBool(true)}};
        }
        // Goes straight to insert, without createEntity's checks. Seeding twice with one prefix
        // therefore stores the same names twice.
        store.insert(realm, member, o, name);
    }
    tx.commit();
    standin::sendJson(res, 200, QJsonObject{{QStringLiteral("added"), count}});
}

// The demo company's chart (a fresh company only): two bank accounts, a card account and a card
// account under a parent card account, and what the demo studio's rules name.
void seedDemoAccounts(Store &store, const QString &realm)
{
    // One account is enough to make this return, so starting again with the same data directory
    // adds nothing.
    Stmt any(store.db, "SELECT 1 FROM entities WHERE realm = ? AND type = 'Account'");
    any.bind(1, realm);
    if (any.step())
        return;
    // Since createEntity is bypassed, this helper has to build the full path itself. An empty
    // parent object means a top-level account. The stored object is returned because a subaccount
    // needs its Id and path.
    const auto account = [&](const QString &name, const QString &type, const QJsonObject &parent) {
        QJsonObject o{{QStringLiteral("Name"), name}, {QStringLiteral("AccountType"), type}};
        QString full = name;
        if (!parent.isEmpty()) {
            o.insert(QStringLiteral("SubAccount"), true);
            o.insert(QStringLiteral("ParentRef"), QJsonObject{{QStringLiteral("value"), parent.value(QStringLiteral("Id"))}});
            full = parent.value(QStringLiteral("FullyQualifiedName")).toString() + QLatin1Char(':') + name;
        }
        o.insert(QStringLiteral("FullyQualifiedName"), full);
        return store.insert(realm, QStringLiteral("Account"), o, full);
    };
    standin::Transaction tx(store.db);
    account(QStringLiteral("Business Checking"), QStringLiteral("Bank"), {});
    account(QStringLiteral("Savings"), QStringLiteral("Bank"), {});
    // Has to be created before the card below it, which refers to its Id.
    const QJsonObject cards = account(QStringLiteral("Credit Cards"), QStringLiteral("Credit Card"), {});
    account(QStringLiteral("Visa 4417"), QStringLiteral("Credit Card"), cards);
    account(QStringLiteral("Office Supplies"), QStringLiteral("Expense"), {});
    account(QStringLiteral("Sales"), QStringLiteral("Income"), {});
    // The accounts and names the cloud stand-in's demo studio (Harbor Light Studio) posts to: its
    // keyword and advanced rules and the firm's default accounts, so its first statement goes
    // straight through.
    for (const char *name : {"Merchant Fees", "Software", "Utilities - Internet", "Telephone", "Studio Rent", "Ask My Accountant"})
        account(QString::fromLatin1(name), QStringLiteral("Expense"), {});
    account(QStringLiteral("Membership Income"), QStringLiteral("Income"), {});
    account(QStringLiteral("Other Income"), QStringLiteral("Other Income"), {});
    for (const char *vendor : {"Comcast", "T-Mobile"})
        store.insert(realm, QStringLiteral("Vendor"), QJsonObject{{QStringLiteral("DisplayName"), QString::fromLatin1(vendor)}},
                     QString::fromLatin1(vendor));
    for (const char *customer : {"Patreon", "Square"})
        store.insert(realm, QStringLiteral("Customer"),
                     QJsonObject{{QStringLiteral("DisplayName"), QString::fromLatin1(customer)}}, QString::fromLatin1(customer));
    tx.commit();
}

void addEntity(Store &store, const QJsonObject &in, httplib::Response &res)
{
    // Stores an object for a test as given, without the checks and defaults of createEntity, so
    // states that a normal post would refuse can be set up too.
    const QString realm = in.value(QStringLiteral("realmId")).toString(store.defaultRealm);
    const EntityKind *kind = entityByMember(in.value(QStringLiteral("entity")).toString());
    if (!kind || !store.companyKnown(realm))
        return standin::sendError(res, 400, QStringLiteral("bad entity request"));
    const QString member = QLatin1String(kind->member);
    QJsonObject o = in.value(QStringLiteral("object")).toObject();
    QString key;
    if (member == QLatin1String("Account")) {
        bool parentOk = true;
        // A parent that isn't found is no error here; the path is then the account's own name.
        key = fullyQualifiedName(store, realm, o, &parentOk);
        o.insert(QStringLiteral("FullyQualifiedName"), key);
    } else if (isNameList(member)) {
        key = o.value(QStringLiteral("DisplayName")).toString();
    }
    const QJsonObject stored = store.insert(realm, member, o, key);
    standin::sendJson(res, 200, QJsonObject{{member, stored}});
}

} // namespace

bool setupQbo(standin::Server &server, QString *error)
{
    // Defaults for a run without arguments. On a false result the error text is set and no route
    // has been registered.
    QString clientId = QStringLiteral("tavrel-local-app");
    QString secret = QStringLiteral("tavrel-local-secret");
    QString realm = QStringLiteral("9130350000000001");
    bool seedDemo = false;
    const QStringList extra = server.options().extra;
    for (int i = 0; i < extra.size(); ++i) {
        const QString &a = extra.at(i);
        // An option that needs a value but stands last matches none of the branches for it and
        // ends as an unknown argument.
        const bool hasValue = i + 1 < extra.size();
        if (a == QLatin1String("--client-id") && hasValue)
            clientId = extra.at(++i);
        else if (a == QLatin1String("--client-secret") && hasValue)
            secret = extra.at(++i);
        else if (a == QLatin1String("--realm") && hasValue)
            realm = extra.at(++i);
        else if (a == QLatin1String("--app-file") && hasValue) {
            // Reads both credentials from a JSON file and replaces those given by earlier
            // arguments; later ones replace them in turn. A file that can't be opened or parsed
            // gives an empty object and so the same error as one without the two members.
            QFile file(extra.at(++i));
            const QJsonObject app = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
            clientId = app.value(QStringLiteral("client_id")).toString();
            secret = app.value(QStringLiteral("client_secret")).toString();
            if (clientId.isEmpty() || secret.isEmpty()) {
                *error = QStringLiteral("%1 holds no client_id and client_secret").arg(file.fileName());
                return false;
            }
        } else if (a == QLatin1String("--seed-demo"))
            seedDemo = true;
        else {
            *error = QStringLiteral("unknown argument %1").arg(a);
            return false;
        }
    }
    auto store = std::make_shared<Store>();
    // A failure to open the database or to add the demo data is reported as text, so the caller
    // sees false and not an exception.
    try {
        store->open(server.options().dataDir, clientId, secret, realm);
        if (seedDemo)
            seedDemoAccounts(*store, realm);
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    // The routes below keep a plain reference to the store, so it must live on after this function
    // returns. The server takes a share of it for that.
    server.own(store);
    Store &s = *store;
    httplib::Server &http = server.http();

    http.Get("/connect/oauth2", [&s](const httplib::Request &req, httplib::Response &res) { handleAuthorize(s, req, res); });
    http.Post("/oauth2/v1/tokens/bearer",
              [&s](const httplib::Request &req, httplib::Response &res) { handleToken(s, req, res); });
    http.Post("/v2/oauth2/tokens/revoke",
              [&s](const httplib::Request &req, httplib::Response &res) { handleRevoke(s, req, res); });
    // The first group is the company and, in the post route, the second is the entity word; the
    // handlers read them by these numbers.
    http.Get(R"(/v3/company/([^/]+)/query)",
             [&s](const httplib::Request &req, httplib::Response &res) { handleQuery(s, req, res); });
    http.Post(R"(/v3/company/([^/]+)/([A-Za-z]+))",
              [&s, &server](const httplib::Request &req, httplib::Response &res) { handlePost(s, server, req, res); });

    // A missing or broken body becomes an empty object, so the test controls then work with their
    // default values.
    const auto body = [](const httplib::Request &req) { return standin::parseObject(req.body).value_or(QJsonObject()); };
    server.testPost("/__test/qbo/app", [&s, body](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject in = body(req);
        std::lock_guard<std::mutex> lock(s.mutex);
        // Replaces a known app, so a test can change its secret. Tokens already issued stay as
        // they are.
        Stmt(s.db, "INSERT OR REPLACE INTO apps(client_id, client_secret) VALUES(?, ?)")
            .bind(1, in.value(QStringLiteral("client_id")).toString())
            .bind(2, in.value(QStringLiteral("client_secret")).toString())
            .run();
        standin::sendJson(res, 200, QJsonObject{{QStringLiteral("ok"), true}});
    });
    server.testPost("/__test/qbo/company", [&s, body](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject in = body(req);
        std::lock_guard<std::mutex> lock(s.mutex);
        // Leaves a known company alone, name included, because replacing it would restart its id
        // counter.
        Stmt(s.db, "INSERT OR IGNORE INTO companies(realm, name) VALUES(?, ?)")
            .bind(1, in.value(QStringLiteral("realmId")).toString())
            .bind(2, in.value(QStringLiteral("name")).toString())
            .run();
        standin::sendJson(res, 200, QJsonObject{{QStringLiteral("ok"), true}});
    });
    server.testPost("/__test/qbo/authorize-next", [&s, body](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject in = body(req);
        std::lock_guard<std::mutex> lock(s.mutex);
        // A member that is left out becomes empty, so an empty request takes back a scripted
        // answer that wasn't used yet.
        s.nextError = in.value(QStringLiteral("error")).toString();
        s.nextRealm = in.value(QStringLiteral("realmId")).toString();
        standin::sendJson(res, 200, QJsonObject{{QStringLiteral("ok"), true}});
    });
    server.testPost("/__test/qbo/refuse-subtype-next", [&s](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.refuseNextSubType = true;
        standin::sendJson(res, 200, QJsonObject{{QStringLiteral("ok"), true}});
    });
    server.testPost("/__test/qbo/seed", [&s, body](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(s.mutex);
        seed(s, body(req), res);
    });
    server.testPost("/__test/qbo/entity", [&s, body](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(s.mutex);
        addEntity(s, body(req), res);
    });
    server.testPost("/__test/qbo/expire-access", [&s, body](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Ages the access tokens only. The refresh tokens still work, so a client can recover with
        // a refresh.
        Stmt(s.db, "UPDATE tokens SET expires_at = 0 WHERE kind = 'access' AND realm = ?")
            .bind(1, body(req).value(QStringLiteral("realmId")).toString(s.defaultRealm))
            .run();
        standin::sendJson(res, 200, QJsonObject{{QStringLiteral("ok"), true}});
    });
    server.testPost("/__test/qbo/revoke-all", [&s, body](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Ends access and refresh tokens alike, so clients of this company must sign in again.
        Stmt(s.db, "UPDATE tokens SET revoked = 1 WHERE realm = ?")
            .bind(1, body(req).value(QStringLiteral("realmId")).toString(s.defaultRealm))
            .run();
        standin::sendJson(res, 200, QJsonObject{{QStringLiteral("ok"), true}});
    });
    server.testPost("/__test/qbo/preferences", [&s, body](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject in = body(req);
        std::lock_guard<std::mutex> lock(s.mutex);
        // A preference missing from the request keeps its current value, so one can be changed
        // without naming the other.
        s.warnDuplicateCheckNumber = in.value(QStringLiteral("warnDuplicateCheckNumber")).toBool(s.warnDuplicateCheckNumber);
        s.warnDuplicateJournalNumber =
            in.value(QStringLiteral("warnDuplicateJournalNumber")).toBool(s.warnDuplicateJournalNumber);
        standin::sendJson(res, 200, QJsonObject{{QStringLiteral("ok"), true}});
    });
    server.testPost("/__test/qbo/post-fault", [&s, body](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject in = body(req);
        Store::PostFault f;
        f.path = in.value(QStringLiteral("entity")).toString().toLower();
        // Without a scripted body the fault answers 503 unless the request names another status,
        // and it covers one call.
        f.status = in.value(QStringLiteral("status")).toInt(503);
        f.drop = in.value(QStringLiteral("drop")).toBool();
        f.hold = in.value(QStringLiteral("hold")).toBool();
        f.carryOut = in.value(QStringLiteral("carryOut")).toBool();
        f.count = in.value(QStringLiteral("count")).toInt(1);
        if (in.contains(QStringLiteral("body"))) {
            standin::ScriptedAnswer answer;
            // With a scripted body the default status is 200 instead. It is written into the copy
            // as well, so the scripted answer and the fault carry the same status.
            f.status = in.value(QStringLiteral("status")).toInt(200);
            QJsonObject scripted = in;
            scripted.insert(QStringLiteral("status"), f.status);
            QString error;
            if (!standin::ScriptedAnswer::fromJson(scripted, &answer, &error))
                return standin::sendError(res, 400, error);
            f.answer = answer;
        }
        // The entity has to be checked before the prefix for queries is added, since the table
        // knows just the plain names.
        if (!entityByPath(f.path) || f.count < 1)
            return standin::sendError(res, 400, QStringLiteral("bad fault request"));
        if (in.value(QStringLiteral("query")).toBool())
            f.path = QStringLiteral("query:") + f.path;
        std::lock_guard<std::mutex> lock(s.mutex);
        s.faults.append(f);
        // Arms holds again: after an earlier release the flag is still set and a new hold would
        // let its answer go at once.
        s.releaseHolds = false;
        standin::sendJson(res, 200, QJsonObject{{QStringLiteral("ok"), true}});
    });
    server.testPost("/__test/qbo/clear-faults", [&s](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Stops faults that were not taken yet. Answers already being held go on waiting for a
        // release.
        s.faults.clear();
        standin::sendJson(res, 200, QJsonObject{{QStringLiteral("ok"), true}});
    });
    server.testPost("/__test/qbo/release-holds", [&s](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Each held connection notices this at its next poll, about 100 ms later at most when its
        // client keeps reading.
        s.releaseHolds = true;
        standin::sendJson(res, 200, QJsonObject{{QStringLiteral("ok"), true}});
    });
    server.testGet("/__test/qbo/posts", [&s](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(s.mutex);
        standin::sendJson(res, 200, s.posts);
    });
    server.testGet("/__test/qbo/entities", [&s](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(s.mutex);
        QString realm = standin::param(req, "realmId");
        if (realm.isEmpty())
            realm = s.defaultRealm;
        Stmt st(s.db, "SELECT json FROM entities WHERE realm = ? AND type = ? ORDER BY id");
        // The entity must be spelled as stored, Vendor and not vendor, since it is compared with
        // the type column directly and not looked up in the table.
        st.bind(1, realm).bind(2, standin::param(req, "entity"));
        QJsonArray rows;
        while (st.step())
            rows.append(QJsonDocument::fromJson(st.bytes(0)).object());
        standin::sendJson(res, 200, rows);
    });
    server.testGet("/__test/qbo/count", [&s](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(s.mutex);
        QString realm = standin::param(req, "realmId");
        if (realm.isEmpty())
            realm = s.defaultRealm;
        Stmt st(s.db, "SELECT COUNT(*) FROM entities WHERE realm = ? AND type = ?");
        st.bind(1, realm).bind(2, standin::param(req, "entity"));
        // COUNT without grouping yields exactly one row, 0 included, so the result of the step
        // needs no check.
        st.step();
        standin::sendJson(res, 200, QJsonObject{{QStringLiteral("count"), double(st.int64(0))}});
    });
    return true;
}

} // namespace qbo
