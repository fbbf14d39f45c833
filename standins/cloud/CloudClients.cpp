/*
 * Fills a firm's clients table with numbered test rows. The route handler resolves the call to a
 * firm and a body, addClients checks the count, builds the rows in memory and hands them to the
 * store in one insertMany call, and the handler turns the returned Answer into JSON or an error.
 */
#include "CloudClients.h"

#include "CloudAuth.h"
#include "CloudSchema.h"
#include "CloudStore.h"
#include "DemoFirm.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>

namespace cloud {

namespace {

constexpr int kMaxClientsPerCall = 100000;

Answer addClients(CloudStore &store, const Firm &firm, const QJsonObject &body)
{
    // A missing, non-numeric or fractional count reads as -1 and so gets the 400 answer; 0 passes
    // and gives an empty list.
    const int count = body.value(QStringLiteral("count")).toInt(-1);
    if (count < 0 || count > kMaxClientsPerCall)
        return Answer::fail(400, QStringLiteral("count must be between 0 and %1").arg(kMaxClientsPerCall));
    const QString prefix = body.value(QStringLiteral("prefix")).toString(QStringLiteral("CLIENT "));
    // One timestamp, taken before the loop, is shared by the rows; toOffsetFromUtc makes the text
    // carry the local offset.
    const QString now = QDateTime::currentDateTime().toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                            .toString(Qt::ISODateWithMs);
    QList<QJsonObject> rows;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i) {
        // Five is a minimum width: 7 gives 00007, while 100000, the largest count, gives six
        // digits.
        const QString number = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
        rows.append(QJsonObject{{"CLIENT_NAME", prefix + number},
                                {"QB_FILE_PATH", QString::fromLatin1(kDemoCompanyFolder)},
                                {"QB_FILE_NAME", QStringLiteral("Client%1.QBW").arg(number)},
                                {"GENERAL_JOURNAL", false},
                                {"USE_DEFAULT_DEPOSIT_ACCOUNT", false},
                                {"USE_QBO", false},
                                {"DATE_TIME", now}});
    }
    return store.insertMany(firm, *findResource(QStringLiteral("TV_QUICKBOOKS")), rows);
}

} // namespace

void installClientControls(standin::Server &server, std::shared_ptr<CloudStore> store)
{
    server.testPost("/__test/clients", [store](const httplib::Request &req, httplib::Response &res) {
        const auto call = testControlCall(*store, req, res);
        if (!call)
            return;
        const Answer answer = addClients(*store, call->firm, call->body);
        if (answer.status < 400)
            standin::sendJsonText(res, answer.status, answer.json);
        else
            standin::sendError(res, answer.status, answer.error);
    });
}

} // namespace cloud
