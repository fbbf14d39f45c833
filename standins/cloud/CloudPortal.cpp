/*
 * Plays a statement portal: it lists a firm's clients, accounts and monthly statements to a caller
 * holding the firm's key, and hands out the PDFs through signed, expiring links. One PortalState,
 * shared by the route handlers and by portalIntegrationSettings, holds the data, the signing
 * secret and the test switches, and its mutex is taken by the callers, not by its own methods. A
 * POST goes from key to firm to answerAction, and the links in the answer lead back to serveFile,
 * which checks the signature instead of a key. Data changes are written to portal.json, while the
 * test switches live in memory only.
 */
#include "CloudPortal.h"

#include "CloudAuth.h"
#include "CloudSchema.h"
#include "CloudStore.h"
#include "DemoFirm.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrlQuery>

#include <algorithm>
#include <mutex>

namespace cloud {

namespace {

// In seconds; the reset hook returns to this value after a test has changed the lifetime.
constexpr int kDefaultLinkLifetime = 900;

// Each byte becomes two hex digits, so randomHex(6) gives 12 characters and randomHex(20) gives
// 40. The digits and the letters a to f also fit the file route's pattern, which an attachment id
// has to match.
QString randomHex(int bytes)
{
    QByteArray raw(bytes, '\0');
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// The methods take no lock themselves. Once the state is shared with the routes, the caller must
// hold the mutex around them, and must not take it twice, since std::mutex is not recursive.
struct PortalState
{
    std::mutex lock;
    QString dataDir;
    QByteArray secret;
    // firm id (as text) -> {"keys": [{"key","revoked"}], "clients": [...], "accounts": [...],
    // "statements": [...]}
    QJsonObject firms;
    // Seconds a new link stays valid; zero or less makes signedUrl give links that have already
    // expired.
    int linkLifetime = kDefaultLinkLifetime;
    // Bytes after which the next served file breaks off; -1 means no cut. serveFile sets it back
    // to -1 once it has taken the value.
    qint64 cutAfter = -1;
    // While set, a correctly signed link answers 200 with an HTML sign-in page instead of the PDF,
    // and it stays set until the options route or a reset clears it.
    bool nonPdf = false;

    QString statePath() const { return QDir(dataDir).filePath(QStringLiteral("portal.json")); }
    QString filesDir() const { return QDir(dataDir).filePath(QStringLiteral("portal-files")); }
    QString filePath(const QString &id) const { return QDir(filesDir()).filePath(id + QStringLiteral(".pdf")); }

    // Runs before the state is shared, so it needs no lock. A missing or unreadable portal.json
    // leaves no firms, which lets the demo seeding start afresh.
    void load()
    {
        QFile file(statePath());
        if (file.open(QIODevice::ReadOnly))
            firms = QJsonDocument::fromJson(file.readAll()).object().value("firms").toObject();
        const QString secretPath = QDir(dataDir).filePath(QStringLiteral("portal-secret"));
        QFile secretFile(secretPath);
        if (secretFile.open(QIODevice::ReadOnly))
            secret = secretFile.readAll().trimmed();
        // The secret is kept beside the data so that links signed before a restart still match
        // after it. A missing or blank file gets a new secret, and links signed with the old one
        // then answer 403.
        if (secret.isEmpty()) {
            secret = randomHex(32).toLatin1();
            QSaveFile out(secretPath);
            if (out.open(QIODevice::WriteOnly)) {
                // The permissions are narrowed to the owner before the secret is written, and the
                // file takes its final name only at commit.
                out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                out.write(secret);
                out.commit();
            }
        }
    }

    // QSaveFile writes to a temporary file and replaces portal.json at commit, so an interrupted
    // write leaves the earlier state whole. When the file can't be opened, the change stays in
    // memory and the caller isn't told.
    void save()
    {
        QSaveFile out(statePath());
        if (!out.open(QIODevice::WriteOnly))
            return;
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        out.write(QJsonDocument(QJsonObject{{"firms", firms}}).toJson(QJsonDocument::Compact));
        out.commit();
    }

    // The firm whose live portal key this is; empty when none.
    QString firmOfKey(const QString &key) const
    {
        // A key entry without a "key" member reads as an empty text, so without this test a
        // request lacking the header could match it.
        if (key.isEmpty())
            return QString();
        for (auto it = firms.begin(); it != firms.end(); ++it)
            for (const QJsonValue &k : it.value().toObject().value("keys").toArray())
                if (k.toObject().value("key").toString() == key && !k.toObject().value("revoked").toBool())
                    return it.key();
        return QString();
    }

    // Returns the first key not revoked, in the order they were added, or an empty text when there
    // is none. seedFirm reads that empty text as the sign to make a new key.
    QString liveKey(const QString &firmId) const
    {
        for (const QJsonValue &k : firms.value(firmId).toObject().value("keys").toArray())
            if (!k.toObject().value("revoked").toBool())
                return k.toObject().value("key").toString();
        return QString();
    }

    // An HMAC-SHA256 over "id|expires" in hex. Both parts are covered, so changing either the file
    // or the expiry time in a link breaks the match. signedUrl and serveFile must build this text
    // the same way.
    QByteArray signature(const QString &id, qint64 expires) const
    {
        return QMessageAuthenticationCode::hash((id + QLatin1Char('|') + QString::number(expires)).toUtf8(), secret,
                                                QCryptographicHash::Sha256)
            .toHex();
    }

    QString signedUrl(const QString &host, const QString &id) const
    {
        // With a lifetime of 900 the link expires 900 seconds from now. With 0 or less the time is
        // one second in the past, so serveFile answers "link expired" at once and a test needn't
        // wait.
        const qint64 expires = QDateTime::currentSecsSinceEpoch() + (linkLifetime > 0 ? linkLifetime : -1);
        return QStringLiteral("http://%1/dokimo/files/%2?expires=%3&sig=%4")
            .arg(host, id, QString::number(expires), QString::fromLatin1(signature(id, expires)));
    }
};

// Lets portalIntegrationSettings, which is given only a firm id, reach the state the routes use.
// It is null until installPortalRoutes has run.
std::shared_ptr<PortalState> &globalState()
{
    static std::shared_ptr<PortalState> state;
    return state;
}

// Joins a stored statement with its client and account into the row the listing returns. When no
// client or account matches, its values are undefined, and QJsonObject leaves those members out.
// Each call signs a fresh link, so the lifetime counts from the listing. The caller holds the lock
// because the secret and lifetime are read.
QJsonObject statementJson(const PortalState &state, const QJsonObject &firm, const QJsonObject &s, const QString &host)
{
    QJsonObject client, account;
    for (const QJsonValue &c : firm.value("clients").toArray())
        if (c.toObject().value("id") == s.value("client_id"))
            client = c.toObject();
    for (const QJsonValue &a : firm.value("accounts").toArray())
        if (a.toObject().value("id") == s.value("bank_account_id"))
            account = a.toObject();
    // The store keeps an empty text for "not imported", while the answer gives null for it.
    const QJsonValue importedAt = s.value("imported_at").toString().isEmpty() ? QJsonValue() : s.value("imported_at");
    const QJsonValue importedBy = s.value("imported_by").toString().isEmpty() ? QJsonValue() : s.value("imported_by");
    return QJsonObject{{"attachment_id", s.value("attachment_id")},
                       {"file_name", s.value("file_name")},
                       {"content_type", "application/pdf"},
                       {"file_size", s.value("file_size")},
                       {"download_url", state.signedUrl(host, s.value("attachment_id").toString())},
                       {"client_id", s.value("client_id")},
                       {"client_business_name", client.value("business_name")},
                       {"bank_account_id", s.value("bank_account_id")},
                       {"bank_account_nickname", account.value("account_nickname")},
                       {"account_last4", account.value("account_last4")},
                       {"account_type", account.value("account_type")},
                       {"tax_year", s.value("tax_year")},
                       {"month", s.value("month")},
                       {"track", "QB"},
                       {"imported_at", importedAt},
                       {"imported_by", importedBy}};
}

// The text lines of one month's PDF. The amounts are fixed and have to add up: 1,000.00 + 500.00 -
// 79.50 - 100.00 = 1,320.50, the closing balance. A changed transaction needs its running balance,
// the later ones and the closing line changed too.
QStringList statementLines(const QString &nickname, const QString &last4, const QString &type, int year, int month)
{
    const QDate first(year, month, 1);
    // Going a month on and then a day back finds the month's length without a table: 02/01/2024
    // becomes 03/01/2024 and then 02/29/2024.
    const QDate last = first.addMonths(1).addDays(-1);
    const bool card = type.contains(QLatin1String("credit"), Qt::CaseInsensitive);
    // Only the month is filled in here, since arg() replaces the lowest-numbered marker. For March
    // this leaves "03/%2/%3", and the calls below put in day and year, giving "03/02/2025".
    const QString day = QStringLiteral("%1/%2/%3").arg(month, 2, 10, QLatin1Char('0'));
    QStringList lines = {card ? QStringLiteral("Bank: Harbor Card Services") : QStringLiteral("Bank: Harbor Savings"),
                         QStringLiteral("Account: ") + last4,
                         card ? QStringLiteral("Account type: Credit Card") : QStringLiteral("Account type: Checking"),
                         QStringLiteral("Period: %1 to %2").arg(first.toString(QStringLiteral("MM/dd/yyyy")),
                                                                last.toString(QStringLiteral("MM/dd/yyyy"))),
                         QStringLiteral("Opening balance: 1,000.00"), QStringLiteral("Closing balance: 1,320.50")};
    lines << day.arg(QStringLiteral("02"), QString::number(year)) + QStringLiteral(" SQUARE INC DEPOSIT 500.00 1,500.00")
          << day.arg(QStringLiteral("09"), QString::number(year)) + QStringLiteral(" OFFICE DEPOT -79.50 1,420.50")
          << day.arg(QStringLiteral("15"), QString::number(year)) + QStringLiteral(" COMCAST CABLE -100.00 1,320.50");
    Q_UNUSED(nickname);
    return lines;
}

// Filled by position in demoStatements and in the seed route. The first six members are all texts,
// so a changed order would still compile and put values in the wrong places.
struct SeedStatement
{
    QString clientId, clientName, accountId, nickname, last4, accountType;
    int year = 0;
    int month = 0;
    bool imported = false;
};

// Adds the statements (and their clients and accounts) to a firm's portal, making its key when it
// has none. Locked by the caller.
QString seedFirm(PortalState &state, const QString &firmId, const QList<SeedStatement> &statements)
{
    QJsonObject firm = state.firms.value(firmId).toObject();
    QJsonArray keys = firm.value("keys").toArray();
    // A firm with a live key keeps it, so seeding again doesn't lock out a caller that already has
    // it. After a revoke, a new key is added behind the revoked ones.
    if (state.liveKey(firmId).isEmpty())
        keys.append(QJsonObject{{"key", QStringLiteral("dkm_") + randomHex(20)}, {"revoked", false}});
    firm.insert("keys", keys);
    QJsonArray clients = firm.value("clients").toArray();
    QJsonArray accounts = firm.value("accounts").toArray();
    QJsonArray list = firm.value("statements").toArray();
    // Clients and accounts are added once per id, and the first one wins: a later statement with
    // the same client id but another name doesn't rename the client.
    const auto has = [](const QJsonArray &array, const QString &id) {
        for (const QJsonValue &v : array)
            if (v.toObject().value("id").toString() == id)
                return true;
        return false;
    };
    QDir().mkpath(state.filesDir());
    for (const SeedStatement &s : statements) {
        if (!has(clients, s.clientId))
            clients.append(QJsonObject{{"id", s.clientId}, {"business_name", s.clientName},
                                       {"entity_type", "business"}, {"active", true}});
        if (!has(accounts, s.accountId))
            accounts.append(QJsonObject{{"id", s.accountId}, {"client_id", s.clientId},
                                        {"account_nickname", s.nickname}, {"institution_name", "Harbor Savings"},
                                        {"account_type", s.accountType}, {"account_last4", s.last4}});
        // Statements aren't checked for duplicates. Each gets a new random id and its own PDF, so
        // seeding the same list twice gives two statements for each month.
        const QString id = QStringLiteral("att-") + randomHex(6);
        const QByteArray pdf = demoPdf(statementLines(s.nickname, s.last4, s.accountType, s.year, s.month));
        QFile file(state.filePath(id));
        if (file.open(QIODevice::WriteOnly))
            file.write(pdf);
        list.append(QJsonObject{{"attachment_id", id},
                                {"work_item_id", QStringLiteral("wi-") + id},
                                {"client_id", s.clientId},
                                {"bank_account_id", s.accountId},
                                {"tax_year", s.year},
                                {"month", s.month},
                                {"file_name", QStringLiteral("%1-%2-%3.pdf").arg(s.nickname).arg(s.year).arg(s.month, 2, 10, QLatin1Char('0'))},
                                {"file_size", pdf.size()},
                                {"imported_at", s.imported ? standin::utcNowText() : QString()},
                                {"imported_by", s.imported ? QStringLiteral("DEMO") : QString()},
                                {"source", s.imported ? QStringLiteral("Tavrel") : QString()}});
    }
    firm.insert("clients", clients);
    firm.insert("accounts", accounts);
    firm.insert("statements", list);
    // The QJsonObject values above are copies, so the changed lists reach the state only when the
    // firm is put back. Saving comes after that, or the file would hold the old data.
    state.firms.insert(firmId, firm);
    state.save();
    return state.liveKey(firmId);
}

// The demo portal: a client linked to the demo firm's Blue Fern Cafe, one whose name equals the
// demo client Cedar Ridge Dental, and one the firm does not know; a bank and a card account each,
// two years, the older year imported.
QList<SeedStatement> demoStatements()
{
    struct Client
    {
        const char *id, *name, *prefix;
    };
    const Client clients[] = {{"dkc-1001", "Blue Fern Cafe", "bf"},
                              {"dkc-1002", "Cedar Ridge Dental, LLC", "cr"},
                              {"dkc-1003", "Maple Street Bakery", "ms"}};
    QList<SeedStatement> list;
    // The client's place in the list leads the account digits, so the first client has bank
    // account 1234 and card 1881, the second 2234 and 2881.
    int n = 0;
    for (const Client &c : clients) {
        ++n;
        for (int year : {2024, 2025}) {
            // 2024 has twelve months and 2025 only January to March. With cards in odd months
            // only, a client gets 12 + 6 statements for 2024 and 3 + 2 for 2025, which makes 23,
            // and 69 for the three clients.
            for (int month = 1; month <= (year == 2025 ? 3 : 12); ++month) {
                SeedStatement bank{QString::fromLatin1(c.id), QString::fromLatin1(c.name),
                                   QString::fromLatin1(c.prefix) + QStringLiteral("-chk"), QStringLiteral("Checking"),
                                   QString::number(n) + QStringLiteral("234"), QStringLiteral("checking"), year, month, year == 2024};
                list << bank;
                if (month % 2 == 1) {
                    SeedStatement card{QString::fromLatin1(c.id), QString::fromLatin1(c.name),
                                       QString::fromLatin1(c.prefix) + QStringLiteral("-card"), QStringLiteral("Visa"),
                                       QString::number(n) + QStringLiteral("881"), QStringLiteral("credit_card"), year, month,
                                       year == 2024};
                    list << card;
                }
            }
        }
    }
    return list;
}

// The demo firm's portal switched on and Blue Fern Cafe linked to its portal client.
void linkDemoFirm(CloudStore &store, const Firm &firm)
{
    // Both tables are looked up before anything is written, so the portal isn't switched on
    // without the client link being tried.
    const Resource *settings = findResource(QStringLiteral("TV_SETTINGS"));
    const Resource *clients = findResource(QStringLiteral("TV_QUICKBOOKS"));
    if (!settings || !clients)
        return;
    for (const QJsonValue &row : QJsonDocument::fromJson(store.list(firm, *settings, {}, {}).json).array())
        store.update(firm, *settings, row.toObject().value("ID").toInteger(), QJsonObject{{"DKM_ENABLED", true}});
    for (const QJsonValue &row : QJsonDocument::fromJson(store.list(firm, *clients, {}, {}).json).array()) {
        const QJsonObject client = row.toObject();
        // A client that already has a portal id is left alone, so running this again after a reset
        // keeps an existing link. The id written must be the one demoStatements gives Blue Fern
        // Cafe.
        if (client.value("CLIENT_NAME").toString() == QLatin1String("Blue Fern Cafe") &&
            client.value("DKM_CLIENT_ID").toString().isEmpty())
            store.update(firm, *clients, client.value("ID").toInteger(),
                         QJsonObject{{"DKM_CLIENT_ID", "dkc-1001"}, {"DKM_CLIENT_NAME", "Blue Fern Cafe"}});
    }
}

// Returns an empty object when nothing matches and then leaves "at" untouched, so a caller that
// tests the index must set it to -1 first.
QJsonObject findById(const QJsonArray &array, const char *member, const QString &id, int *at = nullptr)
{
    for (int i = 0; i < array.size(); ++i)
        if (array.at(i).toObject().value(member).toString() == id) {
            if (at)
                *at = i;
            return array.at(i).toObject();
        }
    return {};
}

// Lets a caller send an id as a number or as a text: 1001 and "1001" both give "1001", which is
// compared with the stored text. A missing member gives an empty text.
QString textParam(const QJsonObject &params, const char *name)
{
    const QJsonValue v = params.value(name);
    return v.isDouble() ? QString::number(v.toInteger()) : v.toString();
}

// Answers one action for the firm the key belongs to. The caller holds the lock throughout, so a
// listing can't see a half-made change. Each action returns once it has answered, and a name that
// matches none falls through to the 400 at the end.
void answerAction(PortalState &state, const QString &firmId, const QString &host, const QJsonObject &body,
                  httplib::Response &res)
{
    const QString action = body.value("action").toString();
    const QJsonObject params = body.value("params").toObject();
    QJsonObject firm = state.firms.value(firmId).toObject();
    const QJsonArray statements = firm.value("statements").toArray();
    const auto list = [&res](const QJsonArray &data) { standin::sendJson(res, 200, QJsonObject{{"data", data}}); };

    if (action == QLatin1String("list_clients")) {
        const QString search = params.value("search").toString();
        const bool activeOnly = params.value("active").toBool(false);
        QJsonArray data;
        for (const QJsonValue &c : firm.value("clients").toArray()) {
            const QJsonObject client = c.toObject();
            if (!search.isEmpty() && !client.value("business_name").toString().contains(search, Qt::CaseInsensitive))
                continue;
            if (activeOnly && !client.value("active").toBool())
                continue;
            data.append(client);
        }
        return list(data);
    }
    if (action == QLatin1String("list_bank_accounts")) {
        const QString clientId = textParam(params, "client_id");
        QJsonArray data;
        for (const QJsonValue &a : firm.value("accounts").toArray())
            if (a.toObject().value("client_id").toString() == clientId)
                data.append(a);
        return list(data);
    }
    if (action == QLatin1String("list_work_items")) {
        const QString clientId = textParam(params, "client_id");
        const int year = params.value("tax_year").toInt(0);
        const int month = params.value("month").toInt(0);
        QJsonArray data;
        for (const QJsonValue &v : statements) {
            const QJsonObject s = v.toObject();
            // A year or month of 0, which is also what a missing one gives, means no filter. The
            // client is required: without it the id is empty and matches only statements stored
            // without one.
            if (s.value("client_id").toString() != clientId || (year > 0 && s.value("tax_year").toInt() != year) ||
                (month > 0 && s.value("month").toInt() != month))
                continue;
            data.append(QJsonObject{{"id", s.value("work_item_id")}, {"client_id", clientId},
                                    {"bank_account_id", s.value("bank_account_id")},
                                    {"status", s.value("imported_at").toString().isEmpty() ? "uploaded" : "imported"},
                                    {"track", "QB"}, {"month", s.value("month")}, {"tax_year", s.value("tax_year")}});
        }
        return list(data);
    }
    if (action == QLatin1String("list_attachments")) {
        const QString item = textParam(params, "month_work_item_id");
        QJsonArray data;
        for (const QJsonValue &v : statements)
            if (v.toObject().value("work_item_id").toString() == item)
                data.append(QJsonObject{{"id", v.toObject().value("attachment_id")},
                                        {"file_name", v.toObject().value("file_name")},
                                        {"content_type", "application/pdf"}});
        return list(data);
    }
    if (action == QLatin1String("get_attachment_url")) {
        const QString id = textParam(params, "id");
        if (findById(statements, "attachment_id", id).isEmpty())
            return standin::sendError(res, 404, QStringLiteral("no such attachment"));
        return standin::sendJson(res, 200, QJsonObject{{"data", QJsonObject{{"signed_url", state.signedUrl(host, id)}}}});
    }
    if (action == QLatin1String("list_client_statements")) {
        const int year = params.value("tax_year").toInt(0);
        // Kept as a JSON value because there are three cases: true, false and not given. Only a
        // real boolean filters.
        const QJsonValue imported = params.value("imported");
        // A page holds 1 to 1000 rows: a limit of 0 becomes 1, 5000 becomes 1000, and a missing
        // one gives 1000.
        const qint64 limit = std::clamp<qint64>(params.value("limit").toInteger(1000), 1, 1000);
        const qint64 offset = qMax<qint64>(0, params.value("offset").toInteger(0));
        QJsonArray matching;
        for (const QJsonValue &v : statements) {
            const QJsonObject s = v.toObject();
            if (year > 0 && s.value("tax_year").toInt() != year)
                continue;
            // Skips the statement when the two are equal: with imported true, an empty date means
            // it isn't imported; with false, a filled date means it is.
            if (imported.isBool() && imported.toBool() == s.value("imported_at").toString().isEmpty())
                continue;
            matching.append(s);
        }
        QJsonArray data;
        for (qint64 i = offset; i < matching.size() && i < offset + limit; ++i)
            data.append(statementJson(state, firm, matching.at(i).toObject(), host));
        // "total" counts the rows after filtering but before paging. With 69 rows and a limit of
        // 50, offset 0 gives 50 rows and has_more true, while offset 50 gives 19 and false, since
        // 100 is not below 69.
        return standin::sendJson(res, 200, QJsonObject{{"data", data}, {"has_more", offset + limit < matching.size()},
                                                       {"total", matching.size()}});
    }
    if (action == QLatin1String("set_attachment_imported")) {
        const QString id = textParam(params, "attachment_id");
        int at = -1;
        QJsonObject s = findById(statements, "attachment_id", id, &at);
        if (at < 0)
            return standin::sendError(res, 404, QStringLiteral("no such attachment"));
        const bool imported = params.value("imported").toBool(false);
        // Clearing the mark empties the three members together, so the statement counts as not
        // imported in the listings and keeps no trace of who imported it.
        s.insert("imported_at", imported ? standin::utcNowText() : QString());
        s.insert("imported_by", imported ? params.value("imported_by").toString() : QString());
        s.insert("source", imported ? params.value("source").toString() : QString());
        // The change is carried back up by hand, from statement to list to firm to state, because
        // each level was read out as a copy.
        QJsonArray changed = statements;
        changed.replace(at, s);
        firm.insert("statements", changed);
        state.firms.insert(firmId, firm);
        state.save();
        return standin::sendJson(res, 200, QJsonObject{{"data", QJsonObject{{"attachment_id", id}, {"imported", imported}}}});
    }
    standin::sendError(res, 400, QStringLiteral("unknown action"));
}

void serveFile(PortalState &state, const httplib::Request &req, httplib::Response &res)
{
    // The route's pattern allows letters, digits, "_" and "-" only, so the id holds no dot or
    // slash that could lead out of the files folder.
    const QString id = QString::fromStdString(req.matches[1]);
    const qint64 expires = standin::param(req, "expires").toLongLong();
    const QByteArray sig = standin::param(req, "sig").toLatin1();
    QByteArray bytes;
    qint64 cutAfter = -1;
    {
        // The lock covers the checks and the reading of the file, and is released before the body
        // is sent, so a slow download doesn't hold up other requests.
        std::lock_guard guard(state.lock);
        // Signed again from the id and time in the request. This comes before the expiry check, so
        // a link whose time was altered is refused for its signature, and "link expired" is told
        // only of a link signed here.
        const QByteArray expected = state.signature(id, expires);
        if (sig.isEmpty() || sig != expected)
            return standin::sendError(res, 403, QStringLiteral("signature does not match"));
        if (expires < QDateTime::currentSecsSinceEpoch())
            return standin::sendError(res, 403, QStringLiteral("link expired"));
        if (state.nonPdf) {
            res.status = 200;
            res.set_content("<html><body>Please sign in</body></html>", "text/html");
            return;
        }
        QFile file(state.filePath(id));
        if (!file.open(QIODevice::ReadOnly))
            return standin::sendError(res, 404, QStringLiteral("no such file"));
        bytes = file.readAll();
        // Taken only after the file was read, so a refused link, a missing file or the HTML answer
        // doesn't use up the cut.
        cutAfter = state.cutAfter;
        state.cutAfter = -1;   // one download is cut
    }
    res.status = 200;
    // The provider runs after this function has returned, so the bytes are held by a shared
    // pointer that the lambda keeps alive.
    auto data = std::make_shared<QByteArray>(bytes);
    res.set_content_provider(std::size_t(data->size()), "application/pdf",
                             [data, cutAfter](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                                 // For a file of 1500 bytes and a cut at 100, a call for offset 0
                                 // and length 1500 writes 100 bytes and returns false, although
                                 // the headers promised 1500. A cut at or beyond the file's length
                                 // changes nothing.
                                 std::size_t end = offset + length;
                                 if (cutAfter >= 0)
                                     end = std::min(end, std::size_t(cutAfter));
                                 if (offset < end)
                                     sink.write(data->constData() + offset, end - offset);
                                 // Past the cut the connection drops with the body unfinished.
                                 return cutAfter < 0 || offset + length <= std::size_t(cutAfter);
                             });
}

// Gives the firm's id as the text key used in "firms", and fills the body only on success. On
// nullopt the callers return without writing an answer, so they rely on testControlCall for it.
std::optional<QString> firmIdOfPartner(CloudStore &store, const httplib::Request &req, httplib::Response &res,
                                       QJsonObject *body)
{
    const auto call = testControlCall(store, req, res);
    if (!call)
        return std::nullopt;
    *body = call->body;
    return QString::number(call->firm.id);
}

} // namespace

// Gives the firm's live key as its settings, or undefined when the portal isn't installed or the
// firm has no live key. Undefined differs from null: a QJsonObject it is inserted into gets no
// such member. It takes the portal's lock, so it must not be called with that lock held.
QJsonValue portalIntegrationSettings(qint64 firmId)
{
    const std::shared_ptr<PortalState> state = globalState();
    if (!state)
        return QJsonValue(QJsonValue::Undefined);
    std::lock_guard guard(state->lock);
    const QString key = state->liveKey(QString::number(firmId));
    if (key.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    return QJsonObject{{"api_key", key}};
}

// The state is loaded and published before the routes are added. The shared pointer is set here
// without a lock, so this has to run before requests that read the integration settings are
// served.
void installPortalRoutes(standin::Server &server, std::shared_ptr<CloudStore> store, bool demo)
{
    auto state = std::make_shared<PortalState>();
    state->dataDir = server.options().dataDir;
    state->load();
    globalState() = state;
    httplib::Server &http = server.http();

    if (demo) {
        if (const auto firm = store->firmByPartner(QString::fromLatin1(kDemoPartner))) {
            std::lock_guard guard(state->lock);
            const QString firmId = QString::number(firm->id);
            // Seeds only when the loaded data doesn't know the firm, so a restart on the same data
            // folder keeps the key, the imported marks and the client link as they were.
            if (!state->firms.contains(firmId)) {
                seedFirm(*state, firmId, demoStatements());
                linkDemoFirm(*store, *firm);
            }
        }
    }

    http.Post("/dokimo/v1", [state](const httplib::Request &req, httplib::Response &res) {
        const QString key = standin::header(req, "X-API-Key").trimmed();
        // Held for the whole request, since finding the key, reading the lists and saving a change
        // must see the same state. The key is checked before the body, so a bad key gives 401 even
        // with a malformed body.
        std::lock_guard guard(state->lock);
        const QString firmId = state->firmOfKey(key);
        if (firmId.isEmpty())
            return standin::sendError(res, 401, QStringLiteral("invalid or revoked access key"));
        QString error;
        const auto body = standin::parseObject(req.body, &error);
        if (!body)
            return standin::sendError(res, 400, QStringLiteral("the body must be a JSON object"));
        // The caller's own Host header goes into the download links, so they lead back to the
        // address it reached the service by.
        answerAction(*state, firmId, standin::header(req, "Host"), *body, res);
    });
    http.Get(R"(/dokimo/files/([A-Za-z0-9_-]+))",
             [state](const httplib::Request &req, httplib::Response &res) { serveFile(*state, req, res); });

    server.testPost("/__test/portal/seed", [store, state](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        const auto firmId = firmIdOfPartner(*store, req, res, &body);
        if (!firmId)
            return;
        QList<SeedStatement> list;
        // The demo list and the body's own statements can be combined in one call. An empty list
        // still gives the firm a key when it has none.
        if (body.value("demo").toBool())
            list = demoStatements();
        for (const QJsonValue &v : body.value("statements").toArray()) {
            const QJsonObject s = v.toObject();
            list << SeedStatement{s.value("client_id").toString(), s.value("client_name").toString(),
                                  s.value("account_id").toString(), s.value("nickname").toString(),
                                  s.value("last4").toString(), s.value("account_type").toString("checking"),
                                  s.value("year").toInt(), s.value("month").toInt(), s.value("imported").toBool()};
        }
        std::lock_guard guard(state->lock);
        const QString key = seedFirm(*state, *firmId, list);
        standin::sendJson(res, 200, QJsonObject{{"key", key}});
    });
    server.testPost("/__test/portal/revoke", [store, state](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        const auto firmId = firmIdOfPartner(*store, req, res, &body);
        if (!firmId)
            return;
        std::lock_guard guard(state->lock);
        QJsonObject firm = state->firms.value(*firmId).toObject();
        QJsonArray keys;
        // Keys are marked rather than removed, and no new one is made. The firm then gets 401
        // until it is seeded again.
        for (const QJsonValue &k : firm.value("keys").toArray()) {
            QJsonObject key = k.toObject();
            key.insert("revoked", true);
            keys.append(key);
        }
        firm.insert("keys", keys);
        state->firms.insert(*firmId, firm);
        state->save();
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });
    server.testPost("/__test/portal/options", [state](const httplib::Request &req, httplib::Response &res) {
        const auto body = standin::parseObject(req.body);
        if (!body)
            return standin::sendError(res, 400, QStringLiteral("the body must be a JSON object"));
        std::lock_guard guard(state->lock);
        // Only the members present are changed, so a test can set one switch and keep the others.
        // A link_lifetime that isn't a number reads as 0 and makes new links expired, while such a
        // cut_after turns the cut off.
        if (body->contains("link_lifetime"))
            state->linkLifetime = body->value("link_lifetime").toInt();
        if (body->contains("cut_after"))
            state->cutAfter = body->value("cut_after").toInteger(-1);
        if (body->contains("non_pdf"))
            state->nonPdf = body->value("non_pdf").toBool();
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });
    server.testGet("/__test/portal/statements", [store, state](const httplib::Request &req, httplib::Response &res) {
        const auto firm = store->firmByPartner(standin::param(req, "partner"));
        if (!firm)
            return standin::sendError(res, 404, QStringLiteral("unknown partner"));
        std::lock_guard guard(state->lock);
        standin::sendJson(res, 200, state->firms.value(QString::number(firm->id)).toObject().value("statements").toArray());
    });
    // Runs after the service's own reset, which seeds the demo firm's rows again.
    server.setResetHook([state, store, demo] {
        // Only the switches go back to their defaults; the portal's firms, keys and statements
        // stay. The demo firm is linked again because its rows in the store are new, and only when
        // the portal knows it, as there would be nothing to link to otherwise.
        std::lock_guard guard(state->lock);
        state->linkLifetime = kDefaultLinkLifetime;
        state->cutAfter = -1;
        state->nonPdf = false;
        if (!demo)
            return;
        if (const auto firm = store->firmByPartner(QString::fromLatin1(kDemoPartner)))
            if (state->firms.contains(QString::number(firm->id)))
                linkDemoFirm(*store, *firm);
    });
}

} // namespace cloud
