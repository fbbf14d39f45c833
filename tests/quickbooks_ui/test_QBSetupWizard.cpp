// The QuickBooks Desktop setup wizard against the Desktop stand-in: QuickBooks found from the
// desktop's windows, the wrong company file (Try again, Stop for now), the defaults created once and
// then found, and a longer name that no longer hides a missing default. Pictures of the wizard and
// its cards go to build/artifacts/qbsetup/.
#include "Artifacts.h"

#include "../quickbooks/test_ClientRowFixture.h"
#include "../quickbooks/test_QBDFixture.h"

#include "quickbooks/uQBListCache.h"
#include "quickbooks/uQBSetupFlow.h"
#include "quickbooks_ui/uQBSetupWizard.h"

#include "platform/uDesktopWindows.h"
#include "ui/uCardTestHook.h"
#include "ui/uMessageCard.h"
#include "ui/uQBDetect.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>

namespace {

class QBSetupWizardTest : public QBDTest
{
protected:
    void SetUp() override
    {
        QBDTest::SetUp();
        MainFile = Qbd.Describe().value(QStringLiteral("main_file")).toString();
        Client.DesktopClient(MainFile);
        DataModule1->Table_Settings->LoadFromJson(QStringLiteral(
            R"([{"ID":1,"EXPENSE_ACCOUNT":"Ask My Accountant","INCOME_ACCOUNT":"Uncategorized Income",)"
            R"("VENDOR_NAME":"Unknown Vendor","CUSTOMER_NAME":"Unknown Customer"}])"));
        SetTopLevelWindowsForTests([] {
            TDesktopWindow qb;
            qb.Window = 0x3a00007;
            qb.Title = QStringLiteral("Tavrel Demo Company - QuickBooks Desktop");
            qb.Class = QStringLiteral("tavrel-qbd");
            qb.Visible = true;
            return QList<TDesktopWindow>{qb};
        });
        Wizard = std::make_unique<TfQB_Setup_Instructions>();
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        SetTopLevelWindowsForTests({});
        SetQuickBooksNotDetectedExit({});
        Wizard.reset();
        QBDTest::TearDown();
    }

    QStringList Names(int queryType)
    {
        TiqbObjSearch s;
        s.SetQBConnectionString(kTavrelApp);
        s.SetQueryType(queryType);
        s.SetActiveStatus(asAll);
        s.Search();
        QStringList names;
        for (int i = 0; i < s.ResultCount(); ++i)
            names << s.ResultName(i);
        return names;
    }
    void AddAccount(const QString &name)
    {
        TiqbAccount a;
        a.SetQBConnectionString(kTavrelApp);
        a.SetAccountName(name);
        a.SetAccountType(atExpense);
        a.Add();
    }

    TClientRowModule Client;
    QString MainFile;
    std::unique_ptr<TfQB_Setup_Instructions> Wizard;
};

TEST_F(QBSetupWizardTest, CreatesTheDefaultsOnceThenFindsThem)
{
    // A longer account name that merely contains the default does not count as the default.
    AddAccount(QStringLiteral("Ask My Accountant Later"));
    QStringList cards;
    SetCardAnswerHook([&cards](const TCardShowing &showing) -> std::optional<int> {
        cards << showing.Title;
        return CardResult::Ok;
    });
    EXPECT_TRUE(RenderWidgetToPng(Wizard.get(), ArtifactPng(QStringLiteral("qbsetup"), QStringLiteral("wizard"))));
    const int addsBefore = ListAddCount();
    Wizard->RunRequest();
    // Every name the wizard made counts as a list addition: the next statement reads the lists again.
    EXPECT_EQ(ListAddCount() - addsBefore, 4);
    EXPECT_TRUE(cards.isEmpty()) << cards.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(Wizard->ListBoxPrograms->count(), 1);
    const QStringList accounts = Names(qtAccountSearch);
    EXPECT_TRUE(accounts.contains(QStringLiteral("Ask My Accountant")));
    EXPECT_TRUE(accounts.contains(QStringLiteral("Uncategorized Income")));
    EXPECT_TRUE(Names(qtVendorSearch).contains(QStringLiteral("Unknown Vendor")));
    EXPECT_TRUE(Names(qtCustomerSearch).contains(QStringLiteral("Unknown Customer")));

    // Again: everything is found and nothing is added twice.
    const int accountCount = int(accounts.size());
    TQBSetupKit kit;
    EXPECT_TRUE(EnsureSetupDefaults(kit, FirmSetupDefaults(), {}).isEmpty());
    const int addsAfter = ListAddCount();
    Wizard->RunRequest();
    EXPECT_EQ(ListAddCount(), addsAfter);
    EXPECT_EQ(int(Names(qtAccountSearch).size()), accountCount);
    EXPECT_EQ(Names(qtVendorSearch).count(QStringLiteral("Unknown Vendor")), 1);
}

TEST_F(QBSetupWizardTest, WrongCompanyFileTryAgainThenStopForNow)
{
    const QString other = QFileInfo(MainFile).absolutePath() + QStringLiteral("/Other Client.qbw");
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", other}}));
    int asked = 0;
    SetCardAnswerHook([&](const TCardShowing &showing) -> std::optional<int> {
        EXPECT_EQ(showing.Title, QStringLiteral("Wrong company file open"));
        ++asked;
        if (asked == 1) {
            RenderWidgetToPng(showing.Window, ArtifactPng(QStringLiteral("qbsetup"), QStringLiteral("wrong_file")));
            return CardResult::Ok;   // Try again: still the other file
        }
        return CardResult::Cancel;   // Stop for now
    });
    Wizard->RunRequest();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(Names(qtVendorSearch).contains(QStringLiteral("Unknown Vendor")));

    // Try again after the right file is opened goes on to the checks.
    asked = 0;
    SetCardAnswerHook([&](const TCardShowing &) -> std::optional<int> {
        ++asked;
        EXPECT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", MainFile}}));
        return CardResult::Ok;
    });
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", other}}));
    Wizard->RunRequest();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Names(qtVendorSearch).contains(QStringLiteral("Unknown Vendor")));
}

TEST_F(QBSetupWizardTest, QuickBooksNotFoundEndsThroughTheExitHook)
{
    SetTopLevelWindowsForTests([] {
        TDesktopWindow connector;
        connector.Title = QStringLiteral("QuickBooks Web Connector");
        connector.Class = QStringLiteral("WebConnector");
        connector.Visible = true;
        return QList<TDesktopWindow>{connector};
    });
    bool exited = false;
    SetQuickBooksNotDetectedExit([&exited] { exited = true; });
    SetCardAnswerHook([](const TCardShowing &showing) -> std::optional<int> {
        EXPECT_EQ(showing.Title, QStringLiteral("QuickBooks not detected"));
        return CardResult::Yes;   // Exit Tavrel
    });
    Wizard->RunRequest();
    EXPECT_TRUE(exited);
    EXPECT_FALSE(Names(qtVendorSearch).contains(QStringLiteral("Unknown Vendor")));
}

TEST_F(QBSetupWizardTest, EscStartsTheRequestAlsoFromAFocusedButton)
{
    SetTopLevelWindowsForTests([] { return QList<TDesktopWindow>{}; });
    int exits = 0;
    SetQuickBooksNotDetectedExit([&exits] { ++exits; });
    SetCardAnswerHook([](const TCardShowing &) -> std::optional<int> { return CardResult::Yes; });   // Exit Tavrel
    for (QWidget *target : {static_cast<QWidget *>(Wizard.get()),
                            Wizard->findChild<QWidget *>(QStringLiteral("bExit")),
                            Wizard->findChild<QWidget *>(QStringLiteral("bConfigure"))}) {
        ASSERT_NE(target, nullptr);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &esc);
    }
    // Each Esc ran the request (QuickBooks not found: the exit), none closed the wizard or asked to cancel.
    EXPECT_EQ(exits, 3);
}

TEST(QBSetupFlow, TheDefaultCountsOnlyByItsFullName)
{
    EXPECT_TRUE(NameAmongResults({QStringLiteral("Ask My Accountant ")}, QStringLiteral(" ask my accountant")));
    EXPECT_FALSE(NameAmongResults({QStringLiteral("Ask My Accountant Later")}, QStringLiteral("Ask My Accountant")));
    EXPECT_FALSE(NameAmongResults({}, QStringLiteral("Ask My Accountant")));
}

} // namespace
