// A destination picked with "Remember this" while posting to QuickBooks Desktop: the next statement
// with the same account name posts to that account without asking, through the account links on
// the cloud stand-in; a link whose account QuickBooks no longer lists asks again.
#include "QBDPostingFixture.h"

#include "CloudFirm.h"

#include "quickbooks/uAccountAliases.h"


namespace {

using namespace qbdposting;

TSuiteCloud &Cloud()
{
    static TSuiteCloud cloud(QStringLiteral("7423"), QStringLiteral("posting-link-key-2b77a1"),
                             QStringLiteral("Posting link firm"));
    return cloud;
}

class QBDAccountLinkTest : public QBDPostingTest
{
protected:
    static void SetUpTestSuite() { Cloud().Start(); }
    static void TearDownTestSuite() { Cloud().Stop(); }
    void SetUp() override
    {
        QBDPostingTest::SetUp();
        ASSERT_TRUE(Cloud().Fresh()) << Cloud().Error().toStdString();
        ResetAccountAliasesForTests();
    }
    void TearDown() override
    {
        SetPickDestinationHook({});
        ResetAccountAliasesForTests();
        QBDPostingTest::TearDown();
    }
};

TEST_F(QBDAccountLinkTest, ARememberedPickIsUsedForTheNextStatement)
{
    AddAccount(QStringLiteral("Operating"), atBank);
    int asked = 0;
    SetPickDestinationHook([&](const QString &, int, QWidget *, const QStringList &, TDestinationChoice &choice) {
        ++asked;
        choice.Chosen = QStringLiteral("Operating");
        choice.Remember = asked == 1;
        return true;
    });
    Posting().Statement.Account = QStringLiteral("Chase 4411");
    ASSERT_TRUE(EnsureQBDAccountExists(Posting(), *Posting().iqbObjSearch1, *Posting().iqbAccount1, 0));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Posting().Statement.Account, QStringLiteral("Operating"));

    // The next statement of that name (any spacing, any case) goes there without the dialog, as a
    // fresh run of the program finds the link on the service.
    ResetAccountAliasesForTests();
    Posting().Statement.Account = QStringLiteral("chase   4411");
    ASSERT_TRUE(EnsureQBDAccountExists(Posting(), *Posting().iqbObjSearch1, *Posting().iqbAccount1, 0));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Posting().Statement.Account, QStringLiteral("Operating"));

    // The link is per kind: a card statement of that name still asks.
    Posting().Statement.Account = QStringLiteral("Chase 4411");
    SetPickDestinationHook([&](const QString &, int, QWidget *, const QStringList &, TDestinationChoice &) {
        ++asked;
        return false;
    });
    EXPECT_FALSE(EnsureQBDAccountExists(Posting(), *Posting().iqbObjSearch3, *Posting().iqbAccount3, 1));
    EXPECT_EQ(asked, 2);

    // A linked account that QuickBooks no longer lists asks again.
    RememberAccountAlias(7, QStringLiteral("Amex 1009"), QStringLiteral("Closed Checking"), false);
    Posting().Statement.Account = QStringLiteral("Amex 1009");
    EXPECT_FALSE(EnsureQBDAccountExists(Posting(), *Posting().iqbObjSearch1, *Posting().iqbAccount1, 0));
    EXPECT_EQ(asked, 3);
}

} // namespace
