#include "test_StatementTableFixture.h"

#include "StandinProcess.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

using namespace stfix;

namespace {

// A null postBody makes this a GET; an empty body that is not null is still a POST. Status and
// network errors are not looked at, so a failed request reaches the caller as a body without the
// expected rows.
QByteArray Exchange(const QString &url, const QByteArray &key, const QByteArray &postBody = QByteArray())
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("X-Api-Key", key);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = postBody.isNull() ? manager.get(request) : manager.post(request, postBody);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 15 seconds; the body is then whatever has arrived. The loop is the
    // timer's context object, so the timer cannot call a loop that is already gone.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// The TRANSACTIONS_TABLE of the task with this unique id, decoded from the service's base64.
QByteArray TransactionsTable(const QByteArray &rowsJson, const QString &uid)
{
    for (const QJsonValue &row : QJsonDocument::fromJson(rowsJson).array()) {
        if (row.toObject().value("UNIQUE_ID").toString() == uid) {
            QByteArray text = row.toObject().value("TRANSACTIONS_TABLE").toString().toLatin1();
            text.replace("\r\n", "");
            return QByteArray::fromBase64(text);
        }
    }
    // Also reached when the answer is not a JSON array, because array() is then empty.
    return QByteArray();
}

class StatementStandin : public StatementTest
{
};

} // namespace

// The cloud stand-in serves transactions tables the program reads: the demo firm's statement,
// and a statement stored through its test controls in the XML form.
TEST_F(StatementStandin, CloudServesReadableTransactionsTables)
{
    StandinProcess cloud("tavrel-cloud", {"--seed-demo"});
    ASSERT_TRUE(cloud.start()) << cloud.errorText().toStdString();
    QFile demo(cloud.dataDir() + "/demo-firm.json");
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const QJsonObject firm = QJsonDocument::fromJson(demo.readAll()).object();
    const QByteArray key = firm.value("key").toString().toLatin1();
    const QString partner = firm.value("partner").toString();
    const QString tasks = cloud.baseUrl() + "/v1/data/TASKS?partner=" + partner;

    const QByteArray demoTable = TransactionsTable(Exchange(tasks, key), "DEMO-BLUEFERN-2402");
    ASSERT_FALSE(demoTable.isEmpty());
    AddTask(Task, 1, 1, "DEMO-BLUEFERN-2402");
    LoadTransactionsFromBytes(Ctx, demoTable, false);
    EXPECT_EQ(Lines.RecordCount(), 5);
    EXPECT_EQ(Lines.SumCurrency("Total"), Currency::FromText(u"202.76"));

    // Three lines are stored but two are loaded: PAGE 2, with no date and a zero total, is left
    // out. The sum is -4.50 + 1200.10 = 1195.60.
    const QJsonObject statement{
        {"partner", partner},
        {"task", QJsonObject{{"CLIENT_ID", 1}, {"UNIQUE_ID", "XML-1"}, {"STARTED", "x"}, {"COMPLETED", "x"},
                             {"SCANNED_DOC", 0}}},
        {"lines", QJsonArray{QJsonObject{{"Date", "3/7/24"}, {"Description", "CAF\u00c9 \u20ac"}, {"Total", -4.5}},
                             QJsonObject{{"Date", ""}, {"Description", "PAGE 2"}, {"Total", 0}},
                             QJsonObject{{"Date", "3/8/24"}, {"Description", "DEPOSIT"}, {"Total", "1200.10"}}}},
        {"xml", true}};
    const QByteArray stored = Exchange(cloud.baseUrl() + "/__test/statement", key,
                                       QJsonDocument(statement).toJson(QJsonDocument::Compact));
    EXPECT_EQ(QJsonDocument::fromJson(stored).object().value("TRANSACTIONS").toInt(), 3) << stored.toStdString();
    const QByteArray xmlTable = TransactionsTable(Exchange(tasks, key), "XML-1");
    // Without this check a binary answer would pass and the XML reader would go untested.
    ASSERT_TRUE(IsXmlTableStream(xmlTable));
    LoadTransactionsFromBytes(Ctx, xmlTable, false);
    // Two, not seven: the load replaces the five demo lines.
    ASSERT_EQ(Lines.RecordCount(), 2);
    Lines.First();
    EXPECT_EQ(Lines.FieldByName("Description").AsString(), QString::fromUtf8("CAF\u00c9 \u20ac"));
    EXPECT_EQ(Lines.SumCurrency("Total"), Currency::FromText(u"1195.60"));
}
