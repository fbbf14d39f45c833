// Pictures of the QuickBooks Online sign-in's cards for a person to look at
// (build/artifacts/clients/signin_*.png): cancelled at Intuit, refused by Intuit, a sign-in that
// could not start, one that took too long, connected, and another company picked.
#include "Artifacts.h"
#include "QBOConnectFixture.h"

#include "ui/uCardTestHook.h"

#include <QHostAddress>
#include <QTcpServer>

namespace {

class QBOConnectPicturesTest : public QBOConnectTest
{
protected:
    void SetUp() override
    {
        QBOConnectTest::SetUp();
        Cards.OnCard = [](const TCardShowing &card) {
            QString name = card.Title;
            name.replace(QLatin1Char(' '), QLatin1Char('_'));
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("clients"), QStringLiteral("signin_") + name));
        };
    }
};

TEST_F(QBOConnectPicturesTest, EverySignInCard)
{
    Qbo.Post(QStringLiteral("/__test/qbo/authorize-next"), {{"error", "access_denied"}});
    EXPECT_FALSE(ConnectQBO());
    Qbo.Post(QStringLiteral("/__test/qbo/authorize-next"), {{"error", "server_error"}});
    EXPECT_FALSE(ConnectQBO());
    {
        // Another program holds the sign-in's port.
        QTcpServer busy;
        ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, quint16(QBOEndpoints().ListenerPort)));
        EXPECT_FALSE(ConnectQBO());
    }
    EXPECT_FALSE(ConnectWithoutBrowserAnswer());
    Cards.Answer(QStringLiteral("Connected"), {CardResult::Ok});
    ASSERT_TRUE(ConnectQBO());
    Qbo.Post(QStringLiteral("/__test/qbo/company"), {{"realmId", "9130350000000777"}, {"name", "Other Books"}});
    Qbo.Post(QStringLiteral("/__test/qbo/authorize-next"), {{"realmId", "9130350000000777"}});
    EXPECT_FALSE(ConnectQBO());
    EXPECT_EQ(Cards.Titles, (QStringList{QStringLiteral("Nothing was connected"), QStringLiteral("The sign in did not finish"),
                                         QStringLiteral("The sign in could not start"),
                                         QStringLiteral("The sign in took too long"), QStringLiteral("Connected"),
                                         QStringLiteral("Another QuickBooks Online company")}));
}

} // namespace
