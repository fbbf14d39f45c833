/*
 * Answers one firm's requests about rule features, Smart consent, industries and client industries
 * straight from the store's tables. The functions that take a request body check it first, then do
 * their reads and writes inside a single store.transact callback, whose Answer goes back to the
 * caller as compact JSON. No state is kept here between calls: everything lives in tables keyed by
 * firm, with firm 0 holding the industries that all firms see. What saveConsent, the two test
 * setters and noteStationsSentNow write is what readFeatures later combines into its answer.
 */
#include "CloudRuleFeatures.h"

#include "common/StandinJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <vector>

using standin::Stmt;

namespace cloud {

namespace {

// Stations whose last statement is older than this drop out of the features answer; their rows
// stay in the table.
constexpr int kStationDays = 30;
// Measured after addIndustry has collapsed the whitespace. The refusal text there spells out the
// same number, so change both together.
constexpr int kMaxIndustryChars = 80;

// The keys readFeatures reports. A stored key that is not listed here never reaches the answer.
const char *const kCapabilities[] = {"adv_rules", "smart", "copy", "history", "history_recording"};

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray json(const QJsonArray &a)
{
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// Keeps only lower-cased letters and digits, so "Real-Estate" and "real estate" both become
// "realestate". A name made of punctuation alone becomes empty, which the caller has to handle.
QString foldName(const QString &name)
{
    QString out;
    for (const QChar c : name.toLower())
        if (c.isLetterOrNumber())
            out += c;
    return out;
}

// Levenshtein distance held in one row instead of a full table: after round i, row[j] is the cost
// of turning the first i characters of a into the first j of b. "consulting" against "consalting"
// gives 1.
int editDistance(const QString &a, const QString &b)
{
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Holds the previous round's value for j - 1, which the loop overwrites in the row before
        // it is needed for the replace step.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int up = row[size_t(j)];
            // The cheapest of dropping a character of a, inserting one of b, or replacing, which
            // is free when the two characters are equal.
            row[size_t(j)] = std::min({up + 1, row[size_t(j) - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row.back();
}

// Without a row the object has just "agreed": false. The other keys are then absent, and
// saveConsent relies on a missing "withdrawn_at" reading as an empty string.
QJsonObject consentJson(standin::Db &db, const Firm &firm)
{
    Stmt s(db, "SELECT agreed, version, by_user, at, withdrawn_at, withdrawn_by FROM rule_consent"
               " WHERE firm = ? AND feature = 'SMART'");
    s.bind(1, int64_t(firm.id));
    if (!s.step())
        return QJsonObject{{"agreed", false}};
    return QJsonObject{{"agreed", s.int64(0) != 0}, {"version", s.text(1)},    {"by", s.text(2)},
                       {"at", s.text(3)},           {"withdrawn_at", s.text(4)}, {"withdrawn_by", s.text(5)}};
}

QJsonArray stationsJson(standin::Db &db, const Firm &firm)
{
    // The cutoff is compared with last_statement as text, so order matches time only while both
    // are UTC ISO strings of the same layout. A row with no last_statement fails the comparison
    // and is left out.
    const QString since = QDateTime::currentDateTimeUtc().addDays(-kStationDays).toString(Qt::ISODateWithMs);
    Stmt s(db, "SELECT ws, COALESCE(ver, ''), last_statement FROM rule_stations WHERE firm = ?"
               " AND last_statement >= ? ORDER BY ws");
    s.bind(1, int64_t(firm.id)).bind(2, since);
    QJsonArray stations;
    while (s.step())
        stations.append(QJsonObject{{"ws", s.text(0)}, {"ver", s.text(1)}, {"last", s.text(2)}});
    return stations;
}

} // namespace

// Near means that one folded name contains the other, or that at most two edits separate them:
// "Law firm" and "Law-Firms" match by containment. Empty folded names are ruled out first because
// every string contains the empty one.
bool nearIndustryNames(const QString &a, const QString &b)
{
    const QString fa = foldName(a);
    const QString fb = foldName(b);
    if (fa.isEmpty() || fb.isEmpty())
        return false;
    return fa.contains(fb) || fb.contains(fa) || editDistance(fa, fb) <= 2;
}

void seedSharedIndustries(standin::Db &db)
{
    static const char *const shared[][2] = {
        {"Restaurants", "Food and drink"},       {"Bakeries and cafes", "Food and drink"},
        {"Construction", "Trades"},              {"Plumbing and heating", "Trades"},
        {"Real estate", "Property"},             {"Property management", "Property"},
        {"Medical practice", "Health"},          {"Dental practice", "Health"},
        {"Retail store", "Retail"},              {"Online store", "Retail"},
        {"Law firm", "Professional services"},   {"Consulting", "Professional services"},
        {"Nonprofit", "Community"},              {"Trucking", "Transport"},
    };
    // Any shared row at all stops the seeding, so repeated calls add no duplicates. It also means
    // that a name added to the list above reaches only a database that has no shared industries
    // yet.
    Stmt count(db, "SELECT COUNT(*) FROM industries WHERE firm = 0");
    if (count.step() && count.int64(0) > 0)
        return;
    Stmt add(db, "INSERT INTO industries (firm, name, group_name, shared) VALUES (0, ?, ?, 1)");
    for (const auto &industry : shared) {
        add.reset();
        add.bind(1, QString::fromLatin1(industry[0])).bind(2, QString::fromLatin1(industry[1])).run();
    }
}

Answer readFeatures(CloudStore &store, const Firm &firm)
{
    return store.transact([&](standin::Db &db) {
        QJsonObject set;
        Stmt s(db, "SELECT features FROM rule_features WHERE firm = ?");
        s.bind(1, int64_t(firm.id));
        if (s.step())
            set = QJsonDocument::fromJson(s.bytes(0)).object();
        QJsonObject answer;
        // A capability is on unless the firm's stored object says otherwise: with {"smart": false}
        // stored, smart is false and the other four are true. No row, or text that does not parse
        // as a JSON object, leaves them all true.
        for (const char *name : kCapabilities)
            answer.insert(name, set.contains(name) ? set.value(name) : QJsonValue(true));
        answer.insert("consent", QJsonObject{{"smart", consentJson(db, firm)}});
        answer.insert("stations", stationsJson(db, firm));
        return Answer::ok(json(answer));
    });
}

namespace {
// Names are compared trimmed and without regard to case, within the firm's own users. A blank user
// is refused before the query, so it can't match a row with a blank name.
bool isFirmAdministrator(standin::Db &db, const Firm &firm, const QString &user)
{
    if (user.trimmed().isEmpty())
        return false;
    Stmt asker(db, "SELECT COUNT(*) FROM \"TV_USERS\" WHERE \"_FIRM\" = ? AND UPPER(TRIM(\"USERNAME\")) = UPPER(?) "
                   "AND \"IS_ADMIN\" = 1");
    asker.bind(1, int64_t(firm.id)).bind(2, user.trimmed());
    return asker.step() && asker.int64(0) > 0;
}
} // namespace

Answer saveConsent(CloudStore &store, const Firm &firm, const QJsonObject &body, const QString &user)
{
    if (body.value("feature").toString() != QLatin1String("SMART"))
        return Answer::fail(400, QStringLiteral("unknown feature"));
    // The version is required for a withdrawal too, although only an agreement stores it.
    if (!body.value("agree").isBool() || !body.value("version").isString())
        return Answer::fail(400, QStringLiteral("consent needs a version and agree true or false"));
    // Turning Smart off, and on again once withdrawn, is an administrator's decision.
    const bool agree = body.value("agree").toBool();
    return store.transact([&](standin::Db &db) {
        // Read in the same transaction as the write below, so the decision and the change see the
        // same state. A firm with no consent row counts as not withdrawn, which lets any user give
        // the first agreement.
        const bool withdrawn = !consentJson(db, firm).value("withdrawn_at").toString().isEmpty();
        if ((!agree || withdrawn) && !isFirmAdministrator(db, firm, user))
            return Answer::fail(403, agree ? QStringLiteral("only an administrator can turn Revaz Odizuzidud on again")
                                           : QStringLiteral("only an administrator can turn Revaz Odizuzidud off"));
        const QString now = standin::utcNowText();
        if (agree) {
            // Clearing the withdrawal columns ends the administrator requirement for later
            // agreements, until consent is withdrawn again.
            Stmt save(db, "INSERT INTO rule_consent (firm, feature, agreed, version, by_user, at) VALUES (?, 'SMART', 1, ?, ?, ?)"
                           " ON CONFLICT(firm, feature) DO UPDATE SET agreed = 1, version = excluded.version,"
                           " by_user = excluded.by_user, at = excluded.at, withdrawn_at = NULL, withdrawn_by = NULL");
            save.bind(1, int64_t(firm.id)).bind(2, body.value("version").toString()).bind(3, user).bind(4, now).run();
        } else {
            // On an existing row, version, by_user and at are left alone, so the last agreement
            // stays on record beside the withdrawal.
            Stmt withdraw(db, "INSERT INTO rule_consent (firm, feature, agreed, withdrawn_at, withdrawn_by)"
                              " VALUES (?, 'SMART', 0, ?, ?) ON CONFLICT(firm, feature) DO UPDATE SET agreed = 0,"
                              " withdrawn_at = excluded.withdrawn_at, withdrawn_by = excluded.withdrawn_by");
            withdraw.bind(1, int64_t(firm.id)).bind(2, now).bind(3, user).run();
        }
        return Answer::ok(json(consentJson(db, firm)));
    });
}

Answer readIndustries(CloudStore &store, const Firm &firm)
{
    return store.transact([&](standin::Db &db) {
        // Industries a firm adds itself have an empty group name, so they sort ahead of the
        // grouped shared ones.
        Stmt s(db, "SELECT id, name, group_name, shared FROM industries WHERE firm = 0 OR firm = ?"
                   " ORDER BY group_name, name");
        s.bind(1, int64_t(firm.id));
        QJsonArray rows;
        while (s.step())
            rows.append(QJsonObject{{"ID", qint64(s.int64(0))}, {"NAME", s.text(1)}, {"GROUP_NAME", s.text(2)},
                                    {"SHARED", s.int64(3) != 0}});
        return Answer::ok(json(rows));
    });
}

// Has three outcomes: a name that exists apart from case returns the existing spelling and adds
// nothing, even with "force"; a merely similar one is refused with 409 and the list of similar
// names unless "force" is true; anything else is inserted for this firm.
Answer addIndustry(CloudStore &store, const Firm &firm, const QJsonObject &body)
{
    const QString name = body.value("name").toString().simplified();
    if (name.isEmpty() || name.size() > kMaxIndustryChars)
        return Answer::fail(400, QStringLiteral("an industry name has 1 to 80 characters"));
    const bool force = body.value("force").toBool();
    return store.transact([&](standin::Db &db) -> Answer {
        Stmt s(db, "SELECT name FROM industries WHERE firm = 0 OR firm = ? ORDER BY id");
        s.bind(1, int64_t(firm.id));
        QJsonArray similar;
        while (s.step()) {
            const QString existing = s.text(0);
            if (existing.compare(name, Qt::CaseInsensitive) == 0)
                return Answer::ok(json(QJsonObject{{"NAME", existing}}));
            if (nearIndustryNames(existing, name))
                similar.append(QJsonObject{{"NAME", existing}});
        }
        // Decided only after the whole list has been read, because an exact match may come after a
        // similar name and must win over the refusal.
        if (!similar.isEmpty() && !force) {
            Answer refused = Answer::fail(409, QStringLiteral("a similar industry exists"));
            // Replaces the body of the failure so that the caller gets the similar names along
            // with the error text.
            refused.json = json(QJsonObject{{"error", refused.error}, {"similar", similar}});
            return refused;
        }
        Stmt add(db, "INSERT INTO industries (firm, name, group_name, shared) VALUES (?, ?, '', 0)");
        add.bind(1, int64_t(firm.id)).bind(2, name).run();
        return Answer::ok(json(QJsonObject{{"ID", qint64(db.lastInsertId())}, {"NAME", name}}));
    });
}

Answer readClientIndustries(CloudStore &store, const Firm &firm)
{
    return store.transact([&](standin::Db &db) {
        Stmt s(db, "SELECT client_id, industry FROM client_industry WHERE firm = ? ORDER BY client_id");
        s.bind(1, int64_t(firm.id));
        QJsonArray rows;
        while (s.step())
            rows.append(QJsonObject{{"ID", qint64(s.int64(0))}, {"INDUSTRY", s.text(1)}});
        return Answer::ok(json(rows));
    });
}

// An empty or missing industry deletes the client's row instead of storing a blank, so
// readClientIndustries lists no such client.
Answer saveClientIndustry(CloudStore &store, const Firm &firm, const QJsonObject &body)
{
    if (!body.value("id").isDouble())
        return Answer::fail(400, QStringLiteral("id must be a client id"));
    const qint64 client = body.value("id").toInteger();
    const QString industry = body.value("industry").toString().trimmed();
    return store.transact([&](standin::Db &db) {
        if (industry.isEmpty()) {
            Stmt drop(db, "DELETE FROM client_industry WHERE firm = ? AND client_id = ?");
            drop.bind(1, int64_t(firm.id)).bind(2, int64_t(client)).run();
        } else {
            Stmt save(db, "INSERT INTO client_industry (firm, client_id, industry) VALUES (?, ?, ?)"
                          " ON CONFLICT(firm, client_id) DO UPDATE SET industry = excluded.industry");
            save.bind(1, int64_t(firm.id)).bind(2, int64_t(client)).bind(3, industry).run();
        }
        return Answer::ok(json(QJsonObject{{"ID", client}, {"INDUSTRY", industry}}));
    });
}

// Replaces the stored object whole rather than merging, so a capability left out goes back to true
// in readFeatures.
Answer setFeaturesForTests(CloudStore &store, const Firm &firm, const QJsonObject &features)
{
    return store.transact([&](standin::Db &db) {
        Stmt save(db, "INSERT INTO rule_features (firm, features) VALUES (?, ?)"
                      " ON CONFLICT(firm) DO UPDATE SET features = excluded.features");
        save.bind(1, int64_t(firm.id)).bind(2, QString::fromUtf8(json(features))).run();
        return Answer::ok(json(features));
    });
}

Answer setStationsForTests(CloudStore &store, const Firm &firm, const QJsonArray &stations)
{
    return store.transact([&](standin::Db &db) {
        // The given list replaces the firm's stations entirely. Deleting first also keeps the
        // plain inserts below from clashing with rows of the same firm and station.
        Stmt drop(db, "DELETE FROM rule_stations WHERE firm = ?");
        drop.bind(1, int64_t(firm.id)).run();
        Stmt add(db, "INSERT INTO rule_stations (firm, ws, ver, last_call, last_statement) VALUES (?, ?, ?, ?, ?)");
        for (const QJsonValue &value : stations) {
            const QJsonObject s = value.toObject();
            add.reset();
            add.bind(1, int64_t(firm.id)).bind(2, s.value("ws").toString());
            // A station without "ver" is stored with NULL, which stationsJson turns into an empty
            // string.
            if (s.contains("ver"))
                add.bind(3, s.value("ver").toString());
            else
                add.bindNull(3);
            add.bind(4, s.value("last").toString()).bind(5, s.value("last").toString()).run();
        }
        return Answer::ok(json(stations));
    });
}

Answer noteStationsSentNow(CloudStore &store, const Firm &firm, const QJsonArray &stations)
{
    return store.transact([&](standin::Db &db) {
        // For a station already known only the statement time moves; its stored version stays,
        // whatever "ver" was passed. A new station gets both, and shows up in readFeatures at
        // once.
        Stmt note(db, "INSERT INTO rule_stations (firm, ws, ver, last_statement) VALUES (?, ?, ?, ?)"
                      " ON CONFLICT(firm, ws) DO UPDATE SET last_statement = excluded.last_statement");
        for (const QJsonValue &value : stations) {
            const QJsonObject s = value.toObject();
            note.reset();
            note.bind(1, int64_t(firm.id)).bind(2, s.value("ws").toString()).bind(3, s.value("ver").toString());
            note.bind(4, standin::utcNowText()).run();
        }
        return Answer::ok(json(stations));
    });
}

} // namespace cloud
