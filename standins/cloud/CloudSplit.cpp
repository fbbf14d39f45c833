/*
 * Turns one statement task into several by writing a task row for each part after the first. The
 * request handler checks the body, indexes the firm's tasks by uid, then builds each row from the
 * original task and its part and inserts it or updates the row already there. A part's uid depends
 * only on the original uid and the part's position, so sending the same split again finds the
 * earlier rows instead of adding duplicates. The answer lists the part uids in order.
 */
#include "CloudSplit.h"

#include "CloudAuth.h"
#include "CloudSchema.h"
#include "CloudStore.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cloud {

namespace {

// The fields a part task takes over from the statement it was split from.
const char *const kCarried[] = {"PARTNER_ID", "CLIENT_ID", "CLIENT_ID_NAME", "WORKSTATION", "FILE_RECEIVED", "FILE_CONVERTED",
                                "STARTED", "COMPLETED", "CSV", "VERSION", "BANK", "ACCOUNT_HOLDER", "ACCOUNT_ADDRESS",
                                "ACCOUNT_NUMBER", "STATEMENT_FROM", "STATEMENT_TO", "FILENAME", "PDF_PAGES", "PDF_SIZE", "CONFIG_FILE",
                                "CONFIG_PROFILE", "SCANNED_DOC", "QUEUE"};

// Returns the error text for a bad part, or an empty string when it passes. Base64 decoding skips
// invalid characters by default, so a table string fails only when nothing decodes from it. An
// empty account string passes, and the remaining fields go unchecked because partRow has defaults
// for them.
QString checkPart(const QJsonValue &value)
{
    if (!value.isObject())
        return QStringLiteral("every part must be an object");
    const QJsonObject p = value.toObject();
    if (!p.value("table").isString() || QByteArray::fromBase64(p.value("table").toString().toLatin1()).isEmpty())
        return QStringLiteral("every part needs its table");
    if (!p.value("account").isString())
        return QStringLiteral("every part needs its account");
    return {};
}

// The carried fields go in first so that the part's values can override them: ACCOUNT_NUMBER stays
// the statement's unless the part sends a number.
QJsonObject partRow(const QJsonObject &own, const QJsonObject &part, const QString &partUid)
{
    QJsonObject row;
    for (const char *name : kCarried)
        if (own.contains(QLatin1String(name)))
            row[QLatin1String(name)] = own.value(QLatin1String(name));
    const bool card = part.value("card").toBool();
    row["UNIQUE_ID"] = partUid;
    row["ACCOUNT_NAME"] = part.value("account").toString().left(250);
    row["QB_ACCOUNT"] = part.value("account").toString().left(250);
    row["CREDITCARD"] = card ? 1 : 0;
    // An acct_type that is present wins even when empty; card decides only when the key is absent.
    row["ACCOUNT_TYPE"] = part.contains("acct_type") ? part.value("acct_type").toString()
                                                     : (card ? QStringLiteral("Credit Card") : QStringLiteral("Bank Account"));
    if (part.contains("number"))
        row["ACCOUNT_NUMBER"] = part.value("number").toString();
    row["TRANSACTIONS"] = part.value("transactions").toInt();
    row["TRANSACTIONS_TABLE"] = part.value("table").toString();
    row["SUMMARY"] = part.value("label").toString();
    row["VALIDATION_SUMMARY"] = part.value("summary").toString();
    row["VALIDATION"] = part.value("validation").toString();
    row["CREDITS_TOTAL"] = part.value("credits").toDouble();
    row["DEBITS_TOTAL"] = part.value("debits").toDouble();
    // Passed on as the JSON value received, so a null stays null; 0.0 is used only when the key is
    // absent.
    row["STARTING_BALANCE"] = part.contains("start") ? part.value("start") : QJsonValue(0.0);
    row["ENDING_BALANCE"] = part.contains("end") ? part.value("end") : QJsonValue(0.0);
    row["ACCOUNTS_NOTE"] = QJsonValue::Null;
    row["DELETE_REQUEST"] = 0;
    // Null marks the part as not posted, which lets a later split replace this row.
    row["PARTNER_RECEIVED_FILE"] = QJsonValue::Null;
    return row;
}

} // namespace

void installSplitRoutes(standin::Server &server, std::shared_ptr<CloudStore> store)
{
    server.http().Post("/v1/tasks/split", [store](const httplib::Request &req, httplib::Response &res) {
        const auto call = firmCallOfRequest(*store, req, res);
        if (!call)
            return;
        const QString uid = call->body.value("uid").toString().trimmed();
        const QJsonValue parts = call->body.value("parts");
        if (uid.isEmpty() || !parts.isArray() || parts.toArray().size() < 2)
            return standin::sendError(res, 400, QStringLiteral("uid and two or more parts are required"));
        // The first part must pass too, although no row is written for it.
        for (const QJsonValue &part : parts.toArray())
            if (const QString bad = checkPart(part); !bad.isEmpty())
                return standin::sendError(res, 400, bad);

        const Resource *tasks = findResource(QStringLiteral("TASKS"));
        const Answer rows = store->list(call->firm, *tasks, {}, {});
        if (rows.status != 200)
            return standin::sendError(res, rows.status, rows.error);
        // Keys are trimmed like the requested uid so that the two can match. If rows share a uid,
        // the last one listed wins.
        QHash<QString, QJsonObject> byUid;
        for (const QJsonValue &value : QJsonDocument::fromJson(rows.json).array())
            byUid.insert(value.toObject().value("UNIQUE_ID").toString().trimmed(), value.toObject());
        if (!byUid.contains(uid))
            return standin::sendError(res, 404, QStringLiteral("no task with this uid"));
        const QJsonObject own = byUid.value(uid);

        QJsonArray made;
        const QJsonArray list = parts.toArray();
        // Starts at index 1 because the first part stays with the original task. For uid A7 with
        // three parts, the loop yields A7--P2 and A7--P3.
        for (int p = 1; p < list.size(); ++p) {
            const QString partUid = uid + QStringLiteral("--P") + QString::number(p + 1);
            const QJsonObject row = partRow(own, list.at(p).toObject(), partUid);
            const auto existing = byUid.constFind(partUid);
            Answer written;
            if (existing == byUid.constEnd()) {
                written = store->insert(call->firm, *tasks, row);
            } else if (existing->value("PARTNER_RECEIVED_FILE").toString().isEmpty()) {
                written = store->update(call->firm, *tasks, existing->value("ID").toVariant().toLongLong(), row);
            } else {
                made.append(QJsonObject{{"uid", partUid}, {"kept", true}});   // posted already: it stays
                continue;
            }
            if (written.status != 200 && written.status != 201)
                return standin::sendError(res, written.status, written.error);
            made.append(QJsonObject{{"uid", partUid}});
        }
        standin::sendJson(res, 200, QJsonObject{{"ok", true}, {"parts", made}});
    });
}

} // namespace cloud
