// The main road into QuickBooks Online, as a user walks it with the mouse: the clients screen's
// "Connect to QuickBooks Online" signs the firm's Online client in (the browser played by the
// test), then the dock's send window sends its statement, the Processing Center continues, the
// review sends. tavrel-qbo then holds every line once: two identical lines both, two checks of the
// same day and amount both, and the amounts equal the statement's lines.
#include "OnlineJourney.h"

using namespace journey;

namespace {

const QString kStudio = QStringLiteral("Harbor Light Studio");

class OnlineRoad : public OnlineJourney
{
};

TEST_F(OnlineRoad, AStatementGoesThroughTheReviewIntoQuickBooksOnlineEveryLineOnce)
{
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    ASSERT_NO_FATAL_FAILURE(UseOnlineApp());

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
    std::vector<TStep> steps = StepsToConnect(kStudio);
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
    ASSERT_NO_FATAL_FAILURE(UseOnlineApp());
    QString address;
    SetQBOBrowserHook([&address](const QString &url) {
        address = url;
        return false;
    });
    const QString card = QStringLiteral("Open the sign in in a browser");
    ShowCardsOf << card;
    std::vector<TStep> steps = StepsToConnect(kStudio);
    steps.pop_back();   // the sign in comes back through the address card, not through a browser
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
