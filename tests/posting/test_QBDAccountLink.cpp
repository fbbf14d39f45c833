// A destination picked with "Remember this" while posting to QuickBooks Desktop is kept as an
// account link on the cloud stand-in, for the review to settle the next statement of that name;
// posting itself looks no link up, on this road as on the Online one.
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

TEST_F(QBDAccountLinkTest, APickRememberedAtPostingIsLeftToTheReviewAsOnline)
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

    // The link is on the service, as a fresh run of the program finds it: the review settles the
    // next statement of that name with it (any spacing, any case), per kind.
    ResetAccountAliasesForTests();
    QString linked;
    LookupAccountAlias(7, QStringLiteral("chase   4411"), akBank, linked);
    EXPECT_EQ(linked, QStringLiteral("Operating"));
    LookupAccountAlias(7, QStringLiteral("Chase 4411"), akCreditCard, linked);
    EXPECT_TRUE(linked.isEmpty()) << "a bank link leaves card statements alone";

    // Posting itself makes the exact-name test only, as the Online posting does: a name that
    // QuickBooks lacks asks, link or none.
    Posting().Statement.Account = QStringLiteral("chase   4411");
    ASSERT_TRUE(EnsureQBDAccountExists(Posting(), *Posting().iqbObjSearch1, *Posting().iqbAccount1, 0));
    EXPECT_EQ(asked, 2);
    Posting().Statement.Account = QStringLiteral("operating");
    ASSERT_TRUE(EnsureQBDAccountExists(Posting(), *Posting().iqbObjSearch1, *Posting().iqbAccount1, 0));
    EXPECT_EQ(asked, 2) << "the name QuickBooks has, in any case";
}

} // namespace
