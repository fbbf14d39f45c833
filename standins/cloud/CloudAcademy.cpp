#include "CloudAcademy.h"

#include "CloudAuth.h"
#include "CloudSchema.h"
#include "CloudStore.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <chrono>
#include <mutex>
#include <thread>

namespace cloud {

namespace {

struct PathMode
{
    QString mode = QStringLiteral("ok");
    int stallMs = 30000;
};

struct AcademyState
{
    std::mutex lock;
    QString file;
    QJsonObject firms;   // firm id (text) -> {"members", "assignments", "next", "resends", "counters"}
    PathMode primary;
    PathMode fallback;
    QJsonArray log;
};

// The catalogue: sections in an administrator track and a specialist track.
QJsonArray catalogue()
{
    const auto lesson = [](const char *id, const char *title, const char *section, const char *sectionTitle, const char *track, int minutes) {
        return QJsonObject{{"id", id}, {"title", title}, {"section", section}, {"section_title", sectionTitle}, {"track", track}, {"minutes", minutes}};
    };
    return QJsonArray{
        lesson("a1.1", "Set up your firm", "a1", "Running Tavrel for the firm", "administrator", 4),
        lesson("a1.2", "Users and workstations", "a1", "Running Tavrel for the firm", "administrator", 3),
        lesson("a1.3", "Reading the dashboard", "a1", "Running Tavrel for the firm", "administrator", 5),
        lesson("s1.1", "Sending your first statement", "s1", "From statement to QuickBooks", "specialist", 4),
        lesson("s1.2", "Reviewing transactions", "s1", "From statement to QuickBooks", "specialist", 6),
        lesson("s1.3", "Posting to QuickBooks", "s1", "From statement to QuickBooks", "specialist", 5),
        lesson("s2.1", "Keyword rules", "s2", "Rules that save time", "specialist", 5),
        lesson("s2.2", "Advanced rules and splits", "s2", "Rules that save time", "specialist", 7),
    };
}

QString maskEmail(const QString &email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at < 1 ? email : email.left(1) + QStringLiteral("***") + email.mid(at);
}

bool validEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]{2,}$)"));
    return pattern.match(email).hasMatch();
}

QString readableName(const QString &login)
{
    QStringList words;
    for (const QString &piece : login.split(QRegularExpression(QStringLiteral("[._\\- ]")), Qt::SkipEmptyParts))
        words.append(piece.left(1).toUpper() + piece.mid(1).toLower());
    return words.join(QLatin1Char(' '));
}

QJsonObject fail(const QString &code, const QString &message)
{
    return QJsonObject{{"ok", false}, {"code", code}, {"message", message}};
}

void save(AcademyState &state)
{
    QSaveFile file(state.file);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(state.firms).toJson(QJsonDocument::Indented));
    file.commit();
}

// One firm's Academy, edited in place and put back.
class FirmAcademy
{
public:
    FirmAcademy(AcademyState &state, qint64 firmId)
        : m_state(state)
        , m_key(QString::number(firmId))
        , m_data(state.firms.value(m_key).toObject())
    {
        if (!m_data.contains("members"))
            m_data.insert("members", QJsonArray{});
        if (!m_data.contains("assignments"))
            m_data.insert("assignments", QJsonArray{});
    }
    void commit()
    {
        m_state.firms.insert(m_key, m_data);
        save(m_state);
    }

    QJsonArray members() const { return m_data.value("members").toArray(); }
    void setMembers(const QJsonArray &members) { m_data.insert("members", members); }
    QJsonArray assignments() const { return m_data.value("assignments").toArray(); }
    void setAssignments(const QJsonArray &list) { m_data.insert("assignments", list); }
    QJsonObject &data() { return m_data; }

    QString nextId(const char *prefix)
    {
        const int next = m_data.value("next").toInt(1);
        m_data.insert("next", next + 1);
        return QString::fromLatin1(prefix) + QString::number(next);
    }

    // The index of the member linked to the Tavrel user (not removed; with removedToo a removed
    // one when there is no other); -1 when none.
    int memberOfUser(const QString &user, bool removedToo = false) const
    {
        const QJsonArray list = members();
        int removed = -1;
        for (int i = 0; i < list.size(); ++i) {
            const QJsonObject m = list[i].toObject();
            if (m.value("tv_username").toString().compare(user, Qt::CaseInsensitive) != 0)
                continue;
            if (m.value("status").toString() != "removed")
                return i;
            removed = i;
        }
        return removedToo ? removed : -1;
    }
    // The member an invitation goes to: the Tavrel user's own (a removed one too), else one
    // invited by this address before that has no Tavrel user or was removed; -1 for a new one. A
    // removed person invited again so keeps their member and progress.
    int memberToInvite(const QString &user, const QString &email) const
    {
        const int own = user.isEmpty() ? -1 : memberOfUser(user, true);
        if (own >= 0)
            return own;
        const QJsonArray list = members();
        for (int i = 0; i < list.size(); ++i) {
            const QJsonObject m = list[i].toObject();
            const bool free = m.value("tv_username").toString().isEmpty() || m.value("status").toString() == "removed";
            if (free && m.value("email").toString().compare(email, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    int memberById(const QString &id) const
    {
        const QJsonArray list = members();
        for (int i = 0; i < list.size(); ++i) {
            if (list[i].toObject().value("member_id").toString() == id)
                return i;
        }
        return -1;
    }
    void putMember(int index, const QJsonObject &member)
    {
        QJsonArray list = members();
        if (index < 0)
            list.append(member);
        else
            list[index] = member;
        setMembers(list);
    }

    // Lessons of the member's assignments not done yet, and those past their due date.
    QPair<int, int> counters(const QJsonObject &member) const
    {
        const QJsonObject fixed = m_data.value("counters").toObject().value(member.value("tv_username").toString().toUpper()).toObject();
        if (!fixed.isEmpty())
            return {fixed.value("assigned_open").toInt(), fixed.value("overdue").toInt()};
        const QJsonArray done = member.value("done").toArray();
        int open = 0;
        int overdue = 0;
        for (const QJsonValue &value : assignments()) {
            const QJsonObject a = value.toObject();
            const QJsonValue ids = a.value("member_ids");
            if (ids.isArray() && !ids.toArray().contains(member.value("member_id")))
                continue;
            const bool late = QDate::fromString(a.value("due_on").toString(), Qt::ISODate) < QDate::currentDate();
            for (const QJsonValue &lesson : a.value("lesson_ids").toArray()) {
                if (done.contains(lesson))
                    continue;
                ++open;
                if (late)
                    ++overdue;
            }
        }
        return {open, overdue};
    }

private:
    AcademyState &m_state;
    QString m_key;
    QJsonObject m_data;
};

void seed(FirmAcademy &academy, int claimable)
{
    static const char *names[][2] = {{"Dana Whitfield", "dana.whitfield"}, {"Marco Ruiz", "marco.ruiz"}, {"Priya Natarajan", "priya.n"},
                                     {"Tom Becker", "tom.becker"},         {"Lena Fischer", "lena.fischer"}, {"Sam Okafor", "sam.okafor"}};
    QJsonArray members;
    for (int i = 0; i < claimable && i < 6; ++i) {
        members.append(QJsonObject{{"member_id", academy.nextId("m")},
                                   {"name", names[i][0]},
                                   {"email", QString::fromLatin1(names[i][1]) + "@brightledger.com"},
                                   {"role", "user"},
                                   {"status", "invited"},
                                   {"invites_sent", 1},
                                   {"tv_username", ""},
                                   {"link", ""},
                                   {"done", QJsonArray{}},
                                   {"last_seen", ""}});
    }
    academy.setMembers(members);
    academy.setAssignments(QJsonArray{QJsonObject{{"id", academy.nextId("as")},
                                                  {"title", "From statement to QuickBooks"},
                                                  {"lesson_ids", QJsonArray{"s1.1", "s1.2", "s1.3"}},
                                                  {"member_ids", QJsonValue::Null},
                                                  {"due_on", QDate::currentDate().addDays(10).toString(Qt::ISODate)}}});
}

// The Tavrel users of the firm: user name -> administrator.
QList<QPair<QString, bool>> firmUsers(CloudStore &store, const Firm &firm)
{
    QList<QPair<QString, bool>> users;
    const Resource *resource = findResource(QStringLiteral("TV_USERS"));
    if (!resource)
        return users;
    const Answer rows = store.list(firm, *resource, QString(), QString());
    const QJsonDocument doc = QJsonDocument::fromJson(rows.json);
    const QJsonArray list = doc.isArray() ? doc.array() : doc.object().value("rows").toArray();
    for (const QJsonValue &row : list) {
        const QString name = row.toObject().value("USERNAME").toString().trimmed();
        const QJsonValue admin = row.toObject().value("IS_ADMIN");
        if (!name.isEmpty())
            users.append({name, admin.toBool() || admin.toInt() != 0 || admin.toString().compare("true", Qt::CaseInsensitive) == 0});
    }
    return users;
}

QJsonObject seatOf(const FirmAcademy &academy, const QJsonObject &m)
{
    const int total = catalogue().size();
    const int done = m.value("done").toArray().size();
    const QPair<int, int> counts = academy.counters(m);
    QJsonObject seat{{"member_id", m.value("member_id")}, {"status", m.value("status").toString() == "joined" ? "active" : m.value("status")},
                     {"name", m.value("name")},           {"email", m.value("email")},
                     {"role", m.value("role")},           {"lessons_done", done},
                     {"lessons_total", total},            {"last_seen", m.value("last_seen")},
                     {"certificates", done >= 3 ? 1 : 0}, {"overdue", counts.second},
                     {"lessons_done_month", done}};
    return seat;
}

QJsonObject team(CloudStore &store, const Firm &firm, FirmAcademy &academy)
{
    QJsonArray users;
    QJsonArray seats;
    QSet<QString> seen;
    for (const auto &user : firmUsers(store, firm)) {
        QJsonObject entry{{"tv_username", user.first}, {"is_admin", user.second}};
        const int at = academy.memberOfUser(user.first, true);   // a removed person shows under their user
        if (at >= 0) {
            const QJsonObject m = academy.members()[at].toObject();
            entry.insert("seat", seatOf(academy, m));
            entry.insert("link_state", m.value("link").toString() == "confirmed" ? "linked" : "pending");
            entry.insert("pending_email_masked", maskEmail(m.value("email").toString()));
            seen.insert(m.value("member_id").toString());
        }
        users.append(entry);
    }
    for (const QJsonValue &value : academy.members()) {
        const QJsonObject m = value.toObject();
        if (!seen.contains(m.value("member_id").toString()))
            seats.append(seatOf(academy, m));
    }
    QJsonArray assignments;
    for (const QJsonValue &value : academy.assignments()) {
        QJsonObject a = value.toObject();
        QJsonArray progress;
        int complete = 0;
        for (const QJsonValue &mv : academy.members()) {
            const QJsonObject m = mv.toObject();
            if (m.value("status").toString() == "removed")
                continue;
            if (a.value("member_ids").isArray() && !a.value("member_ids").toArray().contains(m.value("member_id")))
                continue;
            int done = 0;
            for (const QJsonValue &lesson : a.value("lesson_ids").toArray())
                done += m.value("done").toArray().contains(lesson) ? 1 : 0;
            const int total = a.value("lesson_ids").toArray().size();
            complete += done >= total ? 1 : 0;
            progress.append(QJsonObject{{"member_id", m.value("member_id")}, {"name", m.value("name")}, {"done", done}, {"total", total}});
        }
        a.insert("per_person", progress);
        a.insert("done_people", complete);
        a.insert("people_count", progress.size());
        assignments.append(a);
    }
    return QJsonObject{{"ok", true}, {"users", users}, {"seats", seats}, {"catalogue", catalogue()}, {"assignments", assignments}};
}

// The team list carries every member's address: it is for administrators, like the changes.
const QStringList kAdminActions{"team", "invite", "remove", "set_role", "assign", "unassign"};

QJsonObject handle(AcademyState &state, CloudStore &store, const Firm &firm, const QJsonObject &body)
{
    FirmAcademy academy(state, firm.id);
    const QString action = body.value("action").toString();
    const QString user = body.value("user").toString().trimmed().toUpper();
    const bool isAdmin = [&] {
        for (const auto &u : firmUsers(store, firm)) {
            if (u.first.compare(user, Qt::CaseInsensitive) == 0)
                return u.second;
        }
        return false;
    }();
    const bool dashResend = action == "resend" && body.contains("member_id");
    if ((kAdminActions.contains(action) || dashResend) && !isAdmin)
        return fail("not_admin", "Only the firm's Tavrel administrators can manage the Academy team.");

    if (action == "hello" || action == "open") {
        const int at = academy.memberOfUser(user);
        const QJsonObject m = at >= 0 ? academy.members()[at].toObject() : QJsonObject{};
        const bool ready = at >= 0 && m.value("status").toString() == "joined" && m.value("link").toString() == "confirmed";
        const QString st = ready ? QStringLiteral("ready") : (at >= 0 ? QStringLiteral("pending") : QStringLiteral("join"));
        if (action == "open") {
            if (!ready)
                return QJsonObject{{"ok", true}, {"state", st}};
            const QString token = QString::number(QRandomGenerator::global()->generate64(), 16);
            return QJsonObject{{"ok", true}, {"state", "ready"}, {"url", "https://academy.tavrel.test/start?member=" + m.value("member_id").toString() + "&token=" + token}};
        }
        QJsonObject answer{{"ok", true}, {"state", st}};
        const QPair<int, int> counts = ready ? academy.counters(m) : QPair<int, int>{0, 0};
        answer.insert("assigned_open", counts.first);
        answer.insert("overdue", counts.second);
        if (at >= 0)
            answer.insert("email_masked", maskEmail(m.value("email").toString()));
        if (st == "join") {
            answer.insert("suggest_name", readableName(user));
            answer.insert("suggest_email_domain", "brightledger.com");
            QJsonArray claimable;
            for (const QJsonValue &value : academy.members()) {
                const QJsonObject c = value.toObject();
                if (c.value("status").toString() == "invited" && c.value("tv_username").toString().isEmpty())
                    claimable.append(QJsonObject{{"name", c.value("name")}, {"email_masked", maskEmail(c.value("email").toString())},
                                                 {"member_id", c.value("member_id")}});
            }
            answer.insert("claimable", claimable);
        }
        return answer;
    }
    if (action == "join") {
        const QString email = body.value("email").toString().trimmed();
        const QString name = body.value("name").toString().trimmed();
        if (!validEmail(email) || name.isEmpty())
            return fail("invalid", "That email address does not look right. Please check it.");
        for (const QJsonValue &value : academy.members()) {
            const QJsonObject c = value.toObject();
            if (c.value("email").toString().compare(email, Qt::CaseInsensitive) == 0 && !c.value("tv_username").toString().isEmpty() &&
                c.value("tv_username").toString().compare(user, Qt::CaseInsensitive) != 0)
                return fail("email_taken", "Someone else in your firm already uses that email in the Academy.");
        }
        const int at = academy.memberOfUser(user);
        QJsonObject m = at >= 0 ? academy.members()[at].toObject()
                                : QJsonObject{{"member_id", academy.nextId("m")}, {"role", "user"}, {"done", QJsonArray{}}, {"last_seen", ""}};
        m.insert("name", name);
        m.insert("email", email);
        m.insert("status", "invited");
        m.insert("tv_username", user);
        m.insert("link", "pending");
        academy.putMember(at, m);
        academy.commit();
        return QJsonObject{{"ok", true}, {"state", "pending"}, {"email_masked", maskEmail(email)}};
    }
    if (action == "claim") {
        const int at = academy.memberById(body.value("member_id").toString());
        QJsonObject m = at >= 0 ? academy.members()[at].toObject() : QJsonObject{};
        if (at < 0 || m.value("status").toString() != "invited" || !m.value("tv_username").toString().isEmpty())
            return fail("not_claimable", "That invitation is no longer open. Join with your work email instead.");
        m.insert("tv_username", user);
        m.insert("link", "pending");
        academy.putMember(at, m);
        academy.commit();
        return QJsonObject{{"ok", true}, {"state", "pending"}, {"email_masked", maskEmail(m.value("email").toString())}};
    }
    if (action == "resend" && !dashResend) {
        const int at = academy.memberOfUser(user);
        if (at < 0)
            return fail("not_pending", "There is no link waiting for you. Join with your work email.");
        QJsonObject resends = academy.data().value("resends").toObject();
        QJsonArray times;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const QJsonValue &t : resends.value(user).toArray()) {
            if (now - qint64(t.toDouble()) < 3600 * 1000)
                times.append(t);
        }
        if (times.size() >= 2)
            return fail("rate_limited", "We already sent your link twice in the last hour. Please look in your inbox, or try again later.");
        times.append(double(now));
        resends.insert(user, times);
        academy.data().insert("resends", resends);
        academy.commit();
        return QJsonObject{{"ok", true}, {"email_masked", maskEmail(academy.members()[at].toObject().value("email").toString())}};
    }
    if (action == "team")
        return team(store, firm, academy);
    if (action == "invite") {
        const QString email = body.value("email").toString().trimmed();
        if (!validEmail(email))
            return fail("invalid", "That email address does not look right.");
        const QString tvUser = body.value("tv_username").toString().trimmed();
        const int at = academy.memberToInvite(tvUser, email);
        QJsonObject m = at >= 0 ? academy.members()[at].toObject()
                                : QJsonObject{{"member_id", academy.nextId("m")}, {"done", QJsonArray{}}, {"last_seen", ""}};
        m.insert("name", body.value("name").toString());
        m.insert("email", email);
        m.insert("role", body.value("role").toString() == "admin" ? "admin" : "user");
        m.insert("status", "invited");
        m.insert("invites_sent", m.value("invites_sent").toInt() + 1);
        m.insert("tv_username", tvUser.toUpper());
        m.insert("link", tvUser.isEmpty() ? "" : "pending");
        academy.putMember(at, m);
        academy.commit();
        return QJsonObject{{"ok", true}, {"member_id", m.value("member_id")}};
    }
    const int at = academy.memberById(body.value("member_id").toString());
    if (action == "resend" || action == "remove" || action == "set_role") {
        if (at < 0)
            return fail("not_found", "That person is not in the Academy.");
        QJsonObject m = academy.members()[at].toObject();
        if (action == "resend") {
            if (m.value("status").toString() != "invited")
                return fail("not_invited", "That person has joined already; there is no invitation to send again.");
            m.insert("invites_sent", m.value("invites_sent").toInt() + 1);
        }
        if (action == "remove")
            m.insert("status", "removed");
        if (action == "set_role")
            m.insert("role", body.value("role").toString() == "admin" ? "admin" : "user");
        academy.putMember(at, m);
        academy.commit();
        return QJsonObject{{"ok", true}};
    }
    if (action == "assign") {
        if (body.value("lesson_ids").toArray().isEmpty() || !QDate::fromString(body.value("due_on").toString(), Qt::ISODate).isValid())
            return fail("invalid", "Pick at least one lesson and a due date.");
        QJsonArray list = academy.assignments();
        list.append(QJsonObject{{"id", academy.nextId("as")},
                                {"title", body.value("title").toString()},
                                {"lesson_ids", body.value("lesson_ids")},
                                {"member_ids", body.value("member_ids")},
                                {"due_on", body.value("due_on")}});
        academy.setAssignments(list);
        academy.commit();
        return QJsonObject{{"ok", true}};
    }
    if (action == "unassign") {
        QJsonArray list;
        bool found = false;
        for (const QJsonValue &value : academy.assignments()) {
            const bool match = value.toObject().value("id").toString() == body.value("assignment_id").toString();
            found = found || match;
            if (!match)
                list.append(value);
        }
        if (!found)
            return fail("not_found", "That assignment is gone already.");
        academy.setAssignments(list);
        academy.commit();
        return QJsonObject{{"ok", true}};
    }
    return fail("unknown_action", "The Academy does not know that request.");
}

void setUserState(AcademyState &state, const Firm &firm, const QJsonObject &body)
{
    FirmAcademy academy(state, firm.id);
    const QString user = body.value("user").toString().trimmed().toUpper();
    if (body.contains("assigned_open") || body.contains("overdue")) {
        QJsonObject counters = academy.data().value("counters").toObject();
        if (body.value("assigned_open").isNull())
            counters.remove(user);
        else
            counters.insert(user, QJsonObject{{"assigned_open", body.value("assigned_open").toInt()}, {"overdue", body.value("overdue").toInt()}});
        academy.data().insert("counters", counters);
    }
    const QString st = body.value("state").toString();
    const int at = academy.memberOfUser(user);
    if (st == "join" && at >= 0) {
        QJsonObject m = academy.members()[at].toObject();
        m.insert("tv_username", "");
        m.insert("link", "");
        academy.putMember(at, m);
    } else if (st == "ready" || st == "pending") {
        QJsonObject m = at >= 0 ? academy.members()[at].toObject()
                                : QJsonObject{{"member_id", academy.nextId("m")}, {"role", "user"}, {"done", QJsonArray{}},
                                              {"name", readableName(user)}, {"last_seen", ""}};
        const QString email = body.value("email").toString();
        if (!email.isEmpty() || !m.contains("email"))
            m.insert("email", email.isEmpty() ? user.toLower() + "@brightledger.com" : email);
        m.insert("tv_username", user);
        m.insert("status", st == "ready" ? "joined" : "invited");
        m.insert("link", st == "ready" ? "confirmed" : "pending");
        if (st == "ready")
            m.insert("last_seen", QDate::currentDate().toString(Qt::ISODate));
        academy.putMember(at, m);
    }
    academy.commit();
}

} // namespace

void installAcademyRoutes(standin::Server &server, std::shared_ptr<CloudStore> store, const QString &dataDir)
{
    auto state = std::make_shared<AcademyState>();
    state->file = QDir(dataDir).filePath(QStringLiteral("academy.json"));
    {
        QFile file(state->file);
        if (file.open(QIODevice::ReadOnly))
            state->firms = QJsonDocument::fromJson(file.readAll()).object();
    }
    const auto route = [store, state](bool fallback) {
        return [store, state, fallback](const httplib::Request &req, httplib::Response &res) {
            PathMode mode;
            {
                std::lock_guard hold(state->lock);
                mode = fallback ? state->fallback : state->primary;
            }
            const auto parsed = standin::parseObject(req.body);
            const QJsonObject body = parsed.value_or(QJsonObject{});
            {
                std::lock_guard hold(state->lock);
                state->log.append(QJsonObject{{"path", fallback ? "fallback" : "primary"},
                                              {"action", body.value("action")},
                                              {"user", body.value("user")},
                                              {"mode", mode.mode}});
            }
            if (mode.mode == "stall")
                std::this_thread::sleep_for(std::chrono::milliseconds(mode.stallMs));
            if (mode.mode == "500")
                return standin::sendError(res, 500, QStringLiteral("the Academy is having a moment"));
            if (mode.mode == "nonjson") {
                res.status = 200;
                res.set_content("<html><body>Maintenance</body></html>", "text/html");
                return;
            }
            if (!parsed)
                return standin::sendJson(res, 400, fail("bad_request", "The request is no JSON object."));
            const std::optional<Firm> firm = store->firmByKey(body.value("key").toString().trimmed());
            if (!firm)
                return standin::sendJson(res, 401, fail("unknown_key", "This firm key is not known to the Academy."));
            std::lock_guard hold(state->lock);
            standin::sendJson(res, 200, handle(*state, *store, *firm, body));
        };
    };
    server.http().Post("/api/fn/academy-app", route(false));
    server.http().Post("/functions/v1/academy-app", route(true));
    server.http().Get("/academy/", [](const httplib::Request &, httplib::Response &res) {
        res.status = 200;
        res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tavrel Academy</title></head>"
                        "<body style=\"font-family: sans-serif; margin: 48px\"><h1>Tavrel Academy</h1>"
                        "<p>Short video lessons for you and your team. Open the Academy from Tavrel to sign in.</p></body></html>",
                        "text/html; charset=utf-8");
    });
    server.testPost("/__test/academy", [store, state](const httplib::Request &req, httplib::Response &res) {
        QString error;
        const auto body = standin::parseObject(req.body, &error);
        if (!body)
            return standin::sendError(res, 400, error);
        std::lock_guard hold(state->lock);
        if (body->value("clear_log").toBool())
            state->log = QJsonArray{};
        if (body->contains("path")) {
            PathMode &mode = body->value("path").toString() == "fallback" ? state->fallback : state->primary;
            mode.mode = body->value("mode").toString(QStringLiteral("ok"));
            mode.stallMs = body->value("stall_ms").toInt(30000);
        }
        if (body->contains("partner")) {
            const std::optional<Firm> firm = store->firmByPartner(body->value("partner").toString());
            if (!firm)
                return standin::sendError(res, 404, QStringLiteral("unknown partner"));
            if (body->value("seed").toBool()) {
                state->firms.remove(QString::number(firm->id));   // a fresh Academy for the firm
                FirmAcademy academy(*state, firm->id);
                seed(academy, body->value("claimable").toInt(2));
                academy.commit();
            }
            if (body->contains("user"))
                setUserState(*state, *firm, *body);
        }
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });
    server.testGet("/__test/academy/log", [state](const httplib::Request &, httplib::Response &res) {
        std::lock_guard hold(state->lock);
        standin::sendJson(res, 200, state->log);
    });
    server.testGet("/__test/academy/state", [store, state](const httplib::Request &req, httplib::Response &res) {
        const std::optional<Firm> firm = store->firmByPartner(standin::param(req, "partner"));
        if (!firm)
            return standin::sendError(res, 404, QStringLiteral("unknown partner"));
        std::lock_guard hold(state->lock);
        standin::sendJson(res, 200, state->firms.value(QString::number(firm->id)).toObject());
    });
}

} // namespace cloud
