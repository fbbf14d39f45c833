#pragma once

// A journey whose firm posts to QuickBooks Online: the firm's Online app on tavrel-qbo as the
// service hands it out, the browser of the sign-in played by the test, and the steps with which
// the user connects a client on the clients screen ("Connect to QuickBooks Online") before the
// journey's own steps.

#include "ProgramJourney.h"

#include "../quickbooks/test_QBOFixture.h"

#include "clients/uClients.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOHooks.h"

namespace journey {

class OnlineJourney : public ProgramJourney
{
protected:
    void TearDown() override
    {
        SetQBOBrowserHook(nullptr);
        ProgramJourney::TearDown();
    }

    // The clients screen's button with that caption, when it shows.
    static QPushButton *HubButton(const QString &caption)
    {
        TfClients *hub = ClientsHub();
        for (QPushButton *button : hub ? hub->findChildren<QPushButton *>() : QList<QPushButton *>())
            if (button->isVisible() && button->text() == caption)
                return button;
        return nullptr;
    }
    // The clients screen's list that shows the client.
    static QTableView *HubList(const QString &client)
    {
        TfClients *hub = ClientsHub();
        for (QTableView *list : hub ? hub->findChildren<QTableView *>() : QList<QTableView *>())
            if (list->isVisible() && RowWith(list, client) >= 0)
                return list;
        return nullptr;
    }

    // The firm's Online app, as the service hands it out, is the one tavrel-qbo knows; its sign-in
    // comes back to a listener port of the journey's own, and the test plays the browser.
    void UseOnlineApp()
    {
        QFile appFile(QDir(Cloud.dataDir()).filePath(QStringLiteral("demo-qbo-app.json")));
        ASSERT_TRUE(appFile.open(QIODevice::ReadOnly));
        QJsonObject app = QJsonDocument::fromJson(appFile.readAll()).object();
        THttpClient http;
        THttpRequest r;
        r.Verb = "POST";
        r.Url = Qbo.baseUrl() + QStringLiteral("/__test/qbo/app");
        r.Headers = {{"Content-Type", "application/json"}};
        r.Body = QJsonDocument(app).toJson(QJsonDocument::Compact);
        ASSERT_EQ(http.Send(r).Status, 200);
        Listener = StandinProcess::freePort();
        app.insert(QStringLiteral("redirect_url"), QBOLocalRedirectUri(Listener));
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/integrations"),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"partner", Partner()}, {"qbo", app}}).toJson(QJsonDocument::Compact)));
        SetQBOBrowserHook([](const QString &url) {
            PlayBrowser(url);
            return true;
        });
    }

    // From the dock to the client connected: the clients screen, the client's row, its Connect to
    // QuickBooks Online, the sign-in, and the clients screen closed again. After UseOnlineApp.
    std::vector<TStep> StepsToConnect(const QString &client) const
    {
        const int listener = Listener;
        return {
            {QStringLiteral("the dock"), [] { return fTavrel && fTavrel->AdvSmoothDock1->isVisible(); },
             [listener] {
                 TQBOEndpoints ep = QBOEndpoints();
                 ep.ListenerPort = listener;
                 SetQBOEndpoints(ep);
                 ClickDockTile(DockClients);
             }},
            {QStringLiteral("the clients screen with ") + client, [client] { return HubList(client) != nullptr; },
             [client] {
                 const QModelIndex cell = CellWith(HubList(client), client);
                 ClickRow(HubList(client), cell.row(), cell.column());
             }},
            {QStringLiteral("the client's Connect to QuickBooks Online"),
             [] { return HubButton(QStringLiteral("Connect to QuickBooks Online")); },
             [] { Click(HubButton(QStringLiteral("Connect to QuickBooks Online"))); }},
            {QStringLiteral("the client connected"), [this] { return Cards.contains(QStringLiteral("Connected")); },
             [] { ClientsHub()->close(); }},
        };
    }

    // What the company holds of an entity, as tavrel-qbo lists it.
    QJsonArray Entities(const QString &entity) const
    {
        THttpClient http;
        THttpRequest r;
        r.Url = Qbo.baseUrl() + QStringLiteral("/__test/qbo/entities?entity=") + entity;
        return QJsonDocument::fromJson(http.Send(r).Body).array();
    }
    // Every line the company holds, as "date amount description" (money out negative), sorted.
    QStringList OnlineLines() const
    {
        QStringList lines;
        for (const QString &entity : {QStringLiteral("Deposit"), QStringLiteral("Purchase")})
            for (const QJsonValue &value : Entities(entity)) {
                const QJsonObject txn = value.toObject();
                for (const QJsonValue &line : txn.value(QStringLiteral("Line")).toArray()) {
                    Currency amount = Currency::FromDouble(line.toObject().value(QStringLiteral("Amount")).toDouble());
                    if (entity == QLatin1String("Purchase"))
                        amount = -amount;
                    lines << QStringLiteral("%1 %2 %3").arg(txn.value(QStringLiteral("TxnDate")).toString(), amount.ToString(),
                                                         line.toObject().value(QStringLiteral("Description")).toString());
                }
            }
        lines.sort();
        return lines;
    }

    int Listener = 0;
};

} // namespace journey
