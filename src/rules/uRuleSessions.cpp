/*
 * Sends rule changes and undos to the service and takes the rows of its answer into the open local
 * tables, so those follow what was stored, not what was asked for. A change runs from
 * PostForObject through AdoptList and AdoptServerRows to AdoptItem, one list of the answer at a
 * time. History and session lists are plain reads through GetArray that touch no table.
 */
#include "uRuleSessions.h"

#include "uAdvRulesTable.h"
#include "uRuleJson.h"
#include "uRuleService.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"

#include "platform/uClock.h"
#include "platform/uErrors.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>
#include <QtDebug>

#include <typeinfo>

namespace {

TUnhookGridsHook g_unhookGrids;

// Padding with zeros keeps the length fixed: 2748 becomes "0ABC".
QString RandomHex4()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(65535u), 4, 16, QLatin1Char('0')).toUpper();
}

// Each table is collected once however many items name it, and an unknown table name is passed
// over, so the hook receives a list without duplicates or nulls.
QList<TMemTable *> TablesNamed(const QJsonArray &items)
{
    QList<TMemTable *> tables;
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            continue;
        TTVBridgeTable *table = RulesTableByName(JsonStr(item.toObject(), QStringLiteral("table")));
        if (table && !tables.contains(table))
            tables.append(table);
    }
    return tables;
}

// A table that is unknown or not open is skipped without a log entry. The row is looked at before
// forgetMissing, so an item in a list of removed rows that still carries a row is adopted.
void AdoptItem(const QJsonObject &item, bool forgetMissing, bool own)
{
    TTVBridgeTable *table = RulesTableByName(JsonStr(item, QStringLiteral("table")));
    if (!table || !table->Active())
        return;
    const QJsonValue row = item.value(QStringLiteral("row"));
    if (row.isObject())
        AdoptRuleRow(*table, row.toObject(), own);
    else if (forgetMissing)
        table->ForgetRow(JsonInt(item, QStringLiteral("id"), 0));
}

void LogAdoptFailure(const QJsonObject &item, const std::exception &e)
{
    const QString message = QStringLiteral("%1 %2: %3: %4")
                                .arg(JsonStr(item, QStringLiteral("table")), JsonStr(item, QStringLiteral("id")),
                                     ErrorTypeName(e), QString::fromUtf8(e.what()));
    ServerLog(QStringLiteral("WARN"), QStringLiteral("RULES_ADOPT"), message);
}

void AdoptList(const QJsonObject &answer, const QString &name, bool forgetMissing, bool own)
{
    const QJsonValue list = answer.value(name);
    if (list.isArray())
        AdoptServerRows(list, forgetMissing, own);
}

// Posts a rule-change body and reads the answer object; false with error when it fails.
bool PostForObject(const QString &fixedPath, const QJsonObject &body, QJsonObject &answer, QString &error)
{
    answer = QJsonObject();
    error.clear();
    try {
        const std::optional<QJsonObject> parsed =
            ParseJsonObject(RuleServiceCall(QStringLiteral("POST"), fixedPath, {}, JsonCompact(body)));
        if (!parsed) {
            // This clears a flag that an earlier failure may have left set: the service did answer
            // here, so the failure must not show as unreachable.
            NoteServerAnsweredBadly();
            error = QString::fromLatin1(kUnreadableAnswerText);
            return false;
        }
        answer = *parsed;
        return true;
    } catch (const std::exception &e) {
        error = NoteServerFailure(e);
        return false;
    }
}

std::optional<QJsonArray> GetArray(const QString &fixedPath, const QString &extra, QString &error)
{
    error.clear();
    try {
        return ParseJsonArray(RuleServiceCall(QStringLiteral("GET"), fixedPath, extra));
    } catch (const std::exception &e) {
        error = NoteServerFailure(e);
        return std::nullopt;
    }
}

QString Encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

QString NewSessionId(const QString &prefix)
{
    // The length after the prefix is fixed at 12 digits of time and 8 of random text, so an "M"
    // session is 21 characters long.
    return prefix + TClock::Now().toString(QStringLiteral("yyMMddHHmmss")) + RandomHex4() + RandomHex4();
}

void SetUnhookGridsHook(TUnhookGridsHook hook)
{
    g_unhookGrids = std::move(hook);
}

TDetachedGrids::TDetachedGrids(const QList<TMemTable *> &tables)
{
    if (g_unhookGrids && !tables.isEmpty())
        FRehook = g_unhookGrids(tables);
}

TDetachedGrids::~TDetachedGrids()
{
    if (!FRehook)
        return;
    // An exception leaving a destructor would end the program, so a failed binding stops here.
    try {
        FRehook();
    } catch (const std::exception &e) {
        qWarning("rule changes: a view could not be bound again: %s", e.what());
    }
}

void AdoptServerRows(const QJsonValue &items, bool forgetMissing, bool own)
{
    if (!items.isArray())
        return;
    const QJsonArray list = items.toArray();
    // The guard covers the whole loop, so the views are bound again once, after the last row, and
    // not between rows.
    TDetachedGrids detached(TablesNamed(list));
    for (const QJsonValue &value : list) {
        if (!value.isObject())
            continue;
        // The service has already stored the whole change, so one row that fails locally must not
        // keep the others from being adopted.
        try {
            AdoptItem(value.toObject(), forgetMissing, own);
        } catch (const std::exception &e) {
            LogAdoptFailure(value.toObject(), e);
        }
    }
}

void AdoptRuleRow(TTVBridgeTable &table, const QJsonObject &row, bool own)
{
    if (table.AdoptServerRow(row, own))
        return;
    ServerLog(QStringLiteral("WARN"), QStringLiteral("RULES_ADOPT"),
              QStringLiteral("%1 %2: not taken into this computer's copy (loading, being edited or no ID); its next read "
                             "brings it")
                  .arg(table.Resource(), JsonStr(row, QStringLiteral("ID"))));
}

bool ApplyRulesOnServer(const QJsonObject &request, QJsonObject &answer, QString &error)
{
    // On failure the return comes before the first adoption, so no table is touched.
    if (!PostForObject(QStringLiteral("/v1/rules/apply?"), request, answer, error))
        return false;
    AdoptList(answer, QStringLiteral("added"), false, true);
    AdoptList(answer, QStringLiteral("changed_rows"), false, true);
    AdoptList(answer, QStringLiteral("removed_rows"), true, true);
    return true;
}

bool UndoRulesOnServer(const QString &session, const QList<qint64> &historyIds, QJsonObject &answer, QString &error)
{
    QJsonObject body;
    // A session takes precedence: when one is given, historyIds is ignored.
    if (!session.isEmpty()) {
        body.insert(QStringLiteral("session"), session);
    } else {
        QJsonArray ids;
        for (qint64 id : historyIds)
            ids.append(id);
        body.insert(QStringLiteral("history"), ids);
    }
    if (!PostForObject(QStringLiteral("/v1/rules/undo?"), body, answer, error))
        return false;
    // Unlike after an apply, own is false here: a row that an undo brings back is not remembered
    // as this program's insert.
    AdoptList(answer, QStringLiteral("changed"), true, false);
    return true;
}

std::optional<QJsonArray> ReadRulesHistory(qint64 clientId, const QString &session, int limit, QString &error)
{
    // Each pair starts with "&" because the partner query comes first. Limit 50 and client 7 give
    // "&limit=50&client=7"; client 0 is sent as a filter too, and only a negative one is left out.
    QString extra = QStringLiteral("&limit=%1").arg(limit);
    if (clientId >= 0)
        extra += QStringLiteral("&client=%1").arg(clientId);
    if (!session.isEmpty())
        extra += QStringLiteral("&session=") + Encoded(session);
    return GetArray(QStringLiteral("/v1/rules/history?"), extra, error);
}

std::optional<QJsonArray> ReadRulesSessions(qint64 clientId, QString &error)
{
    const QString extra = clientId >= 0 ? QStringLiteral("&client=%1").arg(clientId) : QString();
    return GetArray(QStringLiteral("/v1/rules/sessions?"), extra, error);
}
