/*
 * Counts down the rule changes whose answers are to be lost, and cuts off such an answer after its
 * headers.
 */
#include "CloudApplyDrop.h"

#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace cloud {

// A failed exchange reloads pending, so the loop tests the fresh value. When two calls race for
// the last one, one gets true and the other sees 0 and gives false.
bool ApplyDrop::takeOne()
{
    int pending = m_pending.load();
    while (pending > 0)
        if (m_pending.compare_exchange_weak(pending, pending - 1))
            return true;
    return false;
}

void dropAnswer(httplib::Response &res)
{
    res.status = 200;
    res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink &) { return false; });
}

void installApplyDropControl(standin::Server &server, std::shared_ptr<ApplyDrop> drop)
{
    server.testPost("/__test/apply-drop", [drop](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        const int count = body.value(QStringLiteral("count")).toInt(1);
        drop->arm(count);
        standin::sendJsonText(res, 200, QStringLiteral("{\"armed\":%1}").arg(count).toUtf8());
    });
}

} // namespace cloud
