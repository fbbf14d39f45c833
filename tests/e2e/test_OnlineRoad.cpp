// The main road into QuickBooks Online, as a user walks it with the mouse: the clients screen's
// "Connect to QuickBooks Online" signs the firm's Online client in (the browser played by the
// test), then the dock's send window sends its statement, the Processing Center continues, the
// review sends. tavrel-qbo then holds every line once: two identical lines both, two checks of the
// same day and amount both, and the amounts equal the statement's lines.
#include "ProgramJourney.h"

#include "../quickbooks/test_QBOFixture.h"

#include "clients/uClients.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOHooks.h"

using namespace journey;

namespace {

const QString kStudio = QStringLiteral("Harbor Light Studio");

class OnlineRoad : public ProgramJourney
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
    static QTableView *HubList()
    {
        TfClients *hub = ClientsHub();
        for (QTableView *list : hub ? hub->findChildren<QTableView *>() : QList<QTableView *>())
            if (list->isVisible() && RowWith(list, kStudio) >= 0)
                return list;
        return nullptr;
    }

    // The firm's QuickBooks Online app, as the service hands it out, is the one tavrel-qbo knows; its
    // sign-in comes back to a listener port of the journey's own (Listener).
    void UseTheFirmsOnlineApp()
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
    }
    // The steps from the dock to the studio's Connect to QuickBooks Online, clicked.
    std::vector<TStep> StepsToConnect() const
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
            {QStringLiteral("the clients screen with the studio"), [] { return HubList() != nullptr; },
             [] {
                 const QModelIndex cell = CellWith(HubList(), kStudio);
                 ClickRow(HubList(), cell.row(), cell.column());
             }},
            {QStringLiteral("the studio's Connect to QuickBooks Online"),
             [] { return HubButton(QStringLiteral("Connect to QuickBooks Online")); },
             [] { Click(HubButton(QStringLiteral("Connect to QuickBooks Online"))); }},
        };
    }
    int Listener = 0;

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
};

TEST_F(OnlineRoad, AStatementGoesThroughTheReviewIntoQuickBooksOnlineEveryLineOnce)
{
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    ASSERT_NO_FATAL_FAILURE(UseTheFirmsOnlineApp());
    SetQBOBrowserHook([](const QString &url) {
        PlayBrowser(url);
        return true;
    });

    // Two identical lines, and two checks of the same day and amount.
    const QString file = PdfStatement(QStringLiteral("Business Checking 2210^HarborLight-2024-07.pdf"),
                                      {QStringLiteral("Bank: Harbor Savings"), QStringLiteral("Account: 2210"),
                                       QStringLiteral("Account type: Checking"), QStringLiteral("Period: 07/01/2024 to 07/31/2024"),
                                       QStringLiteral("Opening balance: 2,000.00"), QStringLiteral("Closing balance: 2,455.00"),
                                       QStringLiteral("07/02/2024 CLIENT PAYMENT DEPOSIT 800.00"),
                                       QStringLiteral("07/08/2024 FIGMA SUBSCRIPTION -15.00"),
                                       QStringLiteral("07/08/2024 FIGMA SUBSCRIPTION -15.00"),
                                       QStringLiteral("07/15/2024 CHECK 2001 -157.50"),
                                       QStringLiteral("07/15/2024 CHECK 2002 -157.50")});

    AnswerCard = [this](const TCardShowing &card) { return LookFirstThenSend(card); };
    QPointer<TfReviewTransactions> review;
    std::vector<TStep> steps = StepsToConnect();
    steps.push_back({QStringLiteral("the studio connected"), [this] { return Cards.contains(QStringLiteral("Connected")); },
                     [] { ClientsHub()->close(); }});
    for (TStep &step : StepsToReview(kStudio, file, review))
        steps.push_back(std::move(step));
    steps.push_back({QStringLiteral("the user sends the lines"), [] { return true; }, [&review] { Click(review->B_Continue); }});
    steps.push_back({QStringLiteral("the send to end"),
                     [] { return Showing(fDashboard) && !fDashboard->SendRunning() && !QApplication::activeModalWidget(); },
                     [] {}});
    RunProgram(steps);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();

    // Every line once, the twins and the two checks both, nothing else; the amounts are the lines'.
    EXPECT_EQ(OnlineLines().join(QLatin1Char('\n')).toStdString(),
              "2024-07-02 800 CLIENT PAYMENT DEPOSIT\n2024-07-08 -15 FIGMA SUBSCRIPTION\n2024-07-08 -15 FIGMA SUBSCRIPTION\n"
              "2024-07-15 -157.5 CHECK 2001\n2024-07-15 -157.5 CHECK 2002")
        << Cards.join(QStringLiteral(" | ")).toStdString();
}

// No browser starts on this computer: the card gives the sign-in address, the user opens it in a
// browser by hand while the card shows, and the clients screen shows the studio connected as soon
// as the sign in comes back, without a click on the card. Each journey is a suite of its own.
class OnlineSignInWithoutBrowser : public OnlineRoad
{
};

TEST_F(OnlineSignInWithoutBrowser, TheClientsScreenFollowsTheSignInWhileTheAddressCardShows)
{
    ASSERT_NO_FATAL_FAILURE(UseTheFirmsOnlineApp());
    QString address;
    SetQBOBrowserHook([&address](const QString &url) {
        address = url;
        return false;
    });
    const QString card = QStringLiteral("Open the sign in in a browser");
    ShowCardsOf << card;
    std::vector<TStep> steps = StepsToConnect();
    steps.push_back({QStringLiteral("the card with the sign-in address"),
                     [&address] {
                         QWidget *modal = QApplication::activeModalWidget();
                         return !address.isEmpty() && modal && modal->objectName() == QLatin1String("MessageCard");
                     },
                     // The user opens the address in a browser of their own and signs in there.
                     [&address] { PlayBrowser(address); }});
    steps.push_back({QStringLiteral("the studio connected, the address card gone by itself"),
                     [this] { return Cards.contains(QStringLiteral("Connected")) && HubButton(QStringLiteral("Disconnect")); },
                     [] { ClientsHub()->close(); }, 20000});
    RunProgram(steps);
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();
    EXPECT_EQ(Cards.count(card), 1) << Cards.join(QStringLiteral(" | ")).toStdString();
    // The studio's row on the service holds the sign in.
    QString realm;
    for (const QJsonValue &row : FirmRows(QStringLiteral("TV_QUICKBOOKS")))
        if (row.toObject().value(QStringLiteral("CLIENT_NAME")).toString() == kStudio)
            realm = row.toObject().value(QStringLiteral("QBO_REALMID")).toString().trimmed();
    EXPECT_FALSE(realm.isEmpty());
}

} // namespace
