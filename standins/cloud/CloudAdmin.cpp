// The firm's administration rules of the service: who may change the users and the settings row,
// and what state of the users table a change may leave.

#include "CloudStore.h"

#include <cstdio>

using standin::Stmt;

namespace cloud {

namespace {

// Accepts true as well as a non-zero whole number, because the flag may come as 1. A string such
// as "1" counts as false, since toInt gives 0 for it.
bool IsTrue(const QJsonValue &value)
{
    return value.isBool() ? value.toBool() : value.toInt() != 0;
}

QString Who(const QString &user)
{
    return user.trimmed().isEmpty() ? QStringLiteral("(no user)") : user.trimmed();
}

} // namespace

// The table name is put into the SQL text because an identifier cannot be bound, so pass only
// fixed names, as the callers here do.
qint64 CloudStore::countRows(const Firm &firm, const char *resource)
{
    Stmt count(m_db, QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"_FIRM\" = ?").arg(QLatin1String(resource)));
    count.bind(1, int64_t(firm.id));
    return count.step() ? count.int64(0) : 0;
}

bool CloudStore::isAdministrator(const Firm &firm, const QString &user)
{
    if (user.trimmed().isEmpty())
        return false;
    Stmt asker(m_db, "SELECT COUNT(*) FROM \"TV_USERS\" WHERE \"_FIRM\" = ? AND UPPER(TRIM(\"USERNAME\")) = UPPER(?) "
                     "AND \"IS_ADMIN\" = 1");
    asker.bind(1, int64_t(firm.id)).bind(2, user.trimmed());
    return asker.step() && asker.int64(0) > 0;
}

// Gives nothing when the change may go on, otherwise the 403 to answer. Only changes made by the
// program to the users or the settings are judged; an administrator passes at once, and the two
// exceptions below cover a firm that has no rows yet.
std::optional<Answer> CloudStore::refuseFirmChange(const Firm &firm, const Resource &resource, char op,
                                                   const QJsonObject &row, const ChangeBy &by)
{
    if (!by.program)
        return std::nullopt;
    const bool users = resource.name == QLatin1String("TV_USERS");
    const bool settings = resource.name == QLatin1String("TV_SETTINGS");
    if (!users && !settings)
        return std::nullopt;
    if (isAdministrator(firm, by.user))
        return std::nullopt;
    // With no users there can be no administrator, so the first insert would be refused forever
    // without this case. It must add the asking user, flagged as administrator: "anna" may insert
    // "Anna " with IS_ADMIN 1, but not "Bob".
    if (users && op == 'I' && countRows(firm, "TV_USERS") == 0) {
        const bool own = row.value(QStringLiteral("USERNAME")).toString().trimmed().compare(
                             by.user.trimmed(), Qt::CaseInsensitive) == 0;
        // Two blank names also compare as equal, so a blank asker has to be ruled out separately.
        if (own && !by.user.trimmed().isEmpty() && IsTrue(row.value(QStringLiteral("IS_ADMIN")))) {
            std::fprintf(stderr, "tavrel-cloud: first administrator of firm %s set up by %s\n",
                         qPrintable(firm.partner), qPrintable(Who(by.user)));
            return std::nullopt;
        }
        return Answer::fail(403, QStringLiteral("the first user must be the administrator signing in"));
    }
    if (settings && op == 'I' && countRows(firm, "TV_SETTINGS") == 0)
        return std::nullopt;   // the defaults row while there is none
    std::fprintf(stderr, "tavrel-cloud: refused: %s is no administrator of firm %s and changed %s\n",
                 qPrintable(Who(by.user)), qPrintable(firm.partner), qPrintable(resource.name));
    return Answer::fail(403, users ? QStringLiteral("only an administrator can change the users")
                                   : QStringLiteral("only an administrator can change the firm's settings"));
}

// Reads the table as it stands, so it judges a change only when it runs after that change has been
// applied.
std::optional<Answer> CloudStore::refuseUsersState(const Firm &firm, const Resource &resource, const ChangeBy &by)
{
    if (!by.program || resource.name != QLatin1String("TV_USERS"))
        return std::nullopt;
    Stmt admins(m_db, "SELECT COUNT(*) FROM \"TV_USERS\" WHERE \"_FIRM\" = ? AND \"IS_ADMIN\" = 1");
    admins.bind(1, int64_t(firm.id));
    if (!admins.step() || admins.int64(0) == 0)
        return Answer::fail(409, QStringLiteral("the firm must keep at least one administrator"));
    // Names are grouped the way isAdministrator compares them, so "anna" and " ANNA" count as one
    // user and give 409.
    Stmt names(m_db, "SELECT UPPER(TRIM(\"USERNAME\")) FROM \"TV_USERS\" WHERE \"_FIRM\" = ? "
                     "GROUP BY UPPER(TRIM(\"USERNAME\")) HAVING COUNT(*) > 1");
    names.bind(1, int64_t(firm.id));
    if (names.step())
        return Answer::fail(409, QStringLiteral("%1 is a user already").arg(names.text(0)));
    // Compares workstations as numbers, so "07" and "7" clash. The GLOB leaves out blank values
    // and those not starting with a digit; they would cast to 0 and clash with each other.
    Stmt numbers(m_db, "SELECT CAST(TRIM(\"WORKSTATION\") AS INTEGER) AS n FROM \"TV_USERS\" WHERE \"_FIRM\" = ? "
                       "AND TRIM(\"WORKSTATION\") GLOB '[0-9]*' GROUP BY n HAVING COUNT(*) > 1");
    numbers.bind(1, int64_t(firm.id));
    if (numbers.step())
        return Answer::fail(409, QStringLiteral("workstation #%1 belongs to another user").arg(numbers.int64(0)));
    return std::nullopt;
}

} // namespace cloud
