// A new vendor or customer from the review's quick rule panel, the panel's hooks filled by the
// program's own wiring with the rules screen's name service. Against tavrel-qbd (with the cloud
// stand-in's demo firm taking the server log): the panel's first read of the lists and its refresh;
// a new vendor created and selected, a listed one in another letter case, a 50-character name, a
// name QuickBooks says exists, QuickBooks not running and another company file open. Against
// tavrel-qbo: a new customer, a vendor's name as a customer, and the firm's QuickBooks Online
// switched off. Every card is pictured under build/artifacts/quick_rules/.
#include "DemoFirm.h"
#include "DesktopClientFixture.h"
#include "ReviewListsFixture.h"
#include "ReviewWindowFixture.h"
#include "../quickbooks/test_QBDFixture.h"
#include "../quickbooks/test_QBOFixture.h"

#include "Artifacts.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientLists.h"
#include "clients/uClientRow.h"
#include "clients/uQBDLink.h"
#include "clients/uQBOConnect.h"
#include "data/uData.h"
#include "data/uTokenPrint.h"
#include "platform/qbd/uQBObjSearch.h"
#include "platform/uDesktopWindows.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "review_ui/uQuickRuleNames.h"
#include "review_ui/uQuickRulePanel.h"
#include "rules_screen/uNameService.h"
#include "app/uProgramWiring.h"
#include "ui/uCardLabels.h"
#include "ui/uCardWidgets.h"
#include "ui/uFlatEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// Answers the cards: the name card gets Typed (its own proposal when Typed is empty) and OK; other
// titles answer as listed, else 2. Records titles and bodies, pictures each card.
struct TNameCards
{
    // Left null, the name card keeps its own proposal. A string that is set but blank, such as "
    // ", is typed in, which is how the blank name is tried.
    QString Typed;
    QString Proposed;
    bool CancelName = false;
    QStringList Titles;
    QStringList Bodies;
    // Members are built before the constructor body runs, so the hook set there comes after
    // whatever this one sets up.
    TListCards Data;   // the data module's questions as cards

    // The hook keeps a pointer to this object, so the object has to stay in place while cards can
    // come up. Every path returns a number, so no card is left waiting for a person, and TearDown
    // takes the hook out.
    TNameCards()
    {
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Titles << card.Title;
            // Added in step with Titles, so the last body belongs to the last title.
            Bodies << CardTexts(card);
            // Named after the card's key: two cards share the title "Already in QuickBooks".
            QString file = card.Key.isEmpty() ? card.Title.toLower() : card.Key;
            // Without a key, "New vendor" gives card_new_vendor. A key is not lowered first, so
            // capital letters in it turn into underscores as well.
            file.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
            if (card.Title == QLatin1String("New vendor") || card.Title == QLatin1String("New customer")) {
                auto *edit = card.Window->findChild<QLineEdit *>();
                if (!edit)
                    return 2;
                // Read before Typed replaces the text; afterwards the proposal could no longer be
                // seen. The picture is taken at this point too and shows the card as it opened.
                Proposed = edit->text();
                RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("quick_rules"), QStringLiteral("card_") + file));
                if (!Typed.isNull())
                    edit->setText(Typed);
                // 1 is OK and 2 is cancel, the same numbers the other cards use.
                return CancelName ? 2 : 1;
            }
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("quick_rules"), QStringLiteral("card_") + file));
            // Cards that report a failure are closed with 2, so a case sees them only through
            // Titles and Bodies.
            return card.Title == QLatin1String("Already in QuickBooks") ? 1 : 2;
        });
    }
    // Forgets what was shown but keeps Typed, Proposed and CancelName. A later click without a new
    // Typed therefore enters the same name again.
    void Clear()
    {
        Titles.clear();
        Bodies.clear();
    }
};

// The entries in the order the combo shows them, so a case can compare the whole list and notice
// an extra name.
QStringList Items(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The panel over a statement's lines, opened on the first line.
struct TPanelUnderTest
{
    // Host and Stmt come before Window because members are destroyed in reverse order: the window
    // goes first, while the statement it shows still exists.
    TFakeReviewHost Host;
    TReviewStatement Stmt;
    std::unique_ptr<TfReviewTransactions> Window;
    // Set from the reference BuildQuickRuleChrome returns and not deleted here. It must not be
    // used once TearDown has dropped the window.
    TQuickRulePanel *Panel = nullptr;

    // In these cases a row is a date, a description, a signed amount and an empty last field. A
    // negative amount such as "-89.99" makes the panel offer New Vendor, a positive one such as
    // "250.00" New Customer.
    void Open(std::initializer_list<std::array<QString, 4>> rows)
    {
        Stmt.Lines = MakeRuleLines(rows);
        Stmt.AddRow(QStringLiteral("QN-1"), false, "0.00", "0.00");
        Window = ShowReviewWindow(Host, Stmt, 1300, 820);
        Panel = &BuildQuickRuleChrome(*Window);
        // The panel is filled for the line the table stands on, so the move to the first line has
        // to come before the fill.
        Stmt.Lines->First();
        FillQuickRulePanel(*Window);
    }
    // The party selected in the panel, or an empty string when none is, which is how the cases see
    // that a failed add selected nothing.
    QString Party() const { return Panel->Combo_QuickRule_VendorCustomer->currentText(); }
    void Type(const QString &keyword) { Panel->Edit_QuickRule_Word->Edit()->setText(keyword); }
};

// Runs the panel against tavrel-qbd with the program's own hooks. The accounts and the vendor are
// added to QuickBooks alone, so what the panel offers has to come from its own read of the lists.
class QuickRuleNamesQbd : public DesktopClientTest
{
protected:
    void SetUp() override
    {
        ResetRulesKitForTests();
        DesktopClientTest::SetUp();
        // Fixes how dates and amounts are read, so "02/03/2026" and "-89.99" mean the same on any
        // computer. TearDown undoes it.
        TLocaleService::PinForTests(TPinnedLocale::US);
        AddAccount(QStringLiteral("Checking 0042"), atBank);
        AddAccount(QStringLiteral("Office Supplies"), atExpense);
        AddVendor(QStringLiteral("Acme Supply"));
        // Needed before the module is made, since the client row is built around this path. The
        // case with another company file also uses it to go back.
        MainFile = Qbd.Describe().value(QStringLiteral("main_file")).toString();
        Module = DesktopClientModule(MainFile);
        WireQuickRuleNames();   // the panel's hooks from the program's own wiring
    }
    // The card hook and the panel's hooks are emptied first, then the window goes while the data
    // module it reads from is still there. Only after that does the base fixture clear up.
    void TearDown() override
    {
        SetCardAnswerHook({});
        QuickNameHooks() = {};
        Review.Window.reset();
        TLocaleService::Reset();
        DesktopClientTest::TearDown();
        ResetRulesKitForTests();
    }
    // Asks QuickBooks itself on each call, so a vendor that only reached the panel or the client's
    // table is not counted as added.
    QStringList Vendors()
    {
        QStringList names;
        TiqbObjSearch s;
        s.SetQBConnectionString(kTavrelApp);
        s.SetQueryType(qtVendorSearch);
        s.Search();
        for (int i = 0; i < s.ResultCount(); ++i)
            names << s.ResultName(i);
        return names;
    }
    // Both lines are money going out, and the panel opens on the first, so these cases work with
    // vendors.
    void OpenOnPurchase()
    {
        Review.Open({{"02/03/2026", "HARBOR PAPER CO #114 PORTLAND", "-89.99", ""},
                     {"02/05/2026", "ACME SUPPLY 0042", "-40.00", ""}});
    }

    QString MainFile;
    TPanelUnderTest Review;
};

TEST_F(QuickRuleNamesQbd, FirstOpenReadsTheListsAndRefreshReadsThemAgain)
{
    // Made before the window opens, so a card raised during the first read of the lists is
    // recorded and shows up in the last check.
    TNameCards cards;
    OpenOnPurchase();
    ASSERT_TRUE(Review.Panel->isVisible());
    EXPECT_EQ(ClientListsState().ListsClientID, QStringLiteral("41")) << "the first open read the client's lists";
    EXPECT_TRUE(Items(Review.Panel->Combo_QuickRule_Account).contains(QStringLiteral("Office Supplies")));
    // The whole list is compared: the vendor added in SetUp and nothing more.
    EXPECT_EQ(Items(Review.Panel->Combo_QuickRule_VendorCustomer), QStringList({QStringLiteral("Acme Supply")}));
    EXPECT_FALSE(Review.Panel->FQRLoading->isVisible()) << "the overlay is gone after the read";
    EXPECT_TRUE(Review.Panel->B_QuickRule_NewVC->isEnabled());
    EXPECT_EQ(Review.Panel->B_QuickRule_NewVC->text(), QStringLiteral("New Vendor"));

    // Names added in QuickBooks meanwhile show after Refresh.
    AddVendor(QStringLiteral("Bayside Linen"));
    AddAccount(QStringLiteral("Repairs"), atExpense);
    QTest::mouseClick(Review.Panel->B_QuickRule_Refresh, Qt::LeftButton);
    EXPECT_TRUE(Items(Review.Panel->Combo_QuickRule_VendorCustomer).contains(QStringLiteral("Bayside Linen")));
    EXPECT_TRUE(Items(Review.Panel->Combo_QuickRule_Account).contains(QStringLiteral("Repairs")));
    EXPECT_FALSE(Review.Panel->FQRLoading->isVisible());
    EXPECT_TRUE(cards.Titles.isEmpty()) << qPrintable(cards.Titles.join(", "));
}

TEST_F(QuickRuleNamesQbd, NewListedLongAndRefusedVendors)
{
    TNameCards cards;
    OpenOnPurchase();
    const QString hint = Review.Panel->L_QuickRule_Hint->text();

    // New: the keyword is proposed; created, listed and selected.
    Review.Type(QStringLiteral("  HARBOR PAPER CO "));
    // The card has to propose the keyword without its outer blanks, "HARBOR PAPER CO". What is
    // typed here replaces it and becomes the name.
    cards.Typed = QStringLiteral("Harbor Paper Co");
    QTest::mouseClick(Review.Panel->B_QuickRule_NewVC, Qt::LeftButton);
    EXPECT_EQ(cards.Proposed, QStringLiteral("HARBOR PAPER CO"));
    EXPECT_TRUE(Vendors().contains(QStringLiteral("Harbor Paper Co"))) << qPrintable(Vendors().join(", "));
    EXPECT_EQ(Review.Party(), QStringLiteral("Harbor Paper Co"));
    // The new vendor is checked in three places: QuickBooks, the panel's selection and the
    // client's table. Leaving one out would make the next rule or lookup miss it.
    EXPECT_EQ(ListedName(Module->Table_Vendors, QStringLiteral("harbor paper co")), QStringLiteral("Harbor Paper Co"));
    EXPECT_EQ(cards.Titles, QStringList({QStringLiteral("New vendor")}));
    EXPECT_EQ(Review.Panel->L_QuickRule_Hint->text(), hint) << "the hint is back";
    EXPECT_FALSE(Review.Panel->FQRLoading->isVisible());
    // A null cursor means that each wait cursor set during the add was also restored.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // In use, typed in another case: the listed spelling, nothing added.
    cards.Clear();
    // Counted after Harbor Paper Co was added, so an equal count afterwards means that this click
    // added nothing.
    const int before = int(Vendors().size());
    cards.Typed = QStringLiteral("acme SUPPLY");
    QTest::mouseClick(Review.Panel->B_QuickRule_NewVC, Qt::LeftButton);
    EXPECT_EQ(Review.Party(), QStringLiteral("Acme Supply"));
    EXPECT_EQ(int(Vendors().size()), before);
    ASSERT_EQ(cards.Titles, QStringList({QStringLiteral("New vendor"), QStringLiteral("Already in QuickBooks")}));
    // The long text quotes what was typed next to the listed name, because the two spellings
    // differ. With the same spelling there is nothing to explain and the short text is shown.
    EXPECT_TRUE(cards.Bodies.last().contains(QStringLiteral("QuickBooks reads \"acme SUPPLY\" as the same name")))
        << qPrintable(cards.Bodies.last());
    // The same spelling: the short text.
    cards.Clear();
    cards.Typed = QStringLiteral("Acme Supply");
    QTest::mouseClick(Review.Panel->B_QuickRule_NewVC, Qt::LeftButton);
    EXPECT_TRUE(cards.Bodies.last().contains(QStringLiteral("The rule uses it."))) << qPrintable(cards.Bodies.last());

    // 50 characters: the card keeps 41, the blank at the cut goes, QuickBooks gets 40.
    cards.Clear();
    const QString longName = QStringLiteral("Northwest Regional Office Supply Coopers Guild Inc");
    const QString kept = QStringLiteral("Northwest Regional Office Supply Coopers");
    ASSERT_EQ(longName.size(), 50);
    // "Northwest Regional Office Supply Coopers" is 40 characters and the 41st is the blank before
    // "Guild". Cutting at 41 alone would leave a blank at the end, so the name has to be trimmed
    // after the cut as well.
    ASSERT_EQ(longName.left(41), kept + QLatin1Char(' '));
    cards.Typed = longName;
    QTest::mouseClick(Review.Panel->B_QuickRule_NewVC, Qt::LeftButton);
    EXPECT_TRUE(Vendors().contains(kept)) << qPrintable(Vendors().join(", "));
    EXPECT_EQ(Review.Party(), kept);

    // QuickBooks says the name exists: explained, still selected.
    cards.Clear();
    // Bayside Linen is in no list the panel has read, so the add really goes out and comes back
    // with 3100. That code counts as "the name is there", unlike other refusals, and the name is
    // selected all the same.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("fail"), {{"code", 3100}, {"kind", "Vendor"}, {"name", "Bayside Linen"},
                                                        {"message", "The name \"Bayside Linen\" of the list element is already in use."}}));
    cards.Typed = QStringLiteral("Bayside Linen");
    QTest::mouseClick(Review.Panel->B_QuickRule_NewVC, Qt::LeftButton);
    // The name card and one card that explains, nothing further.
    EXPECT_EQ(cards.Titles.size(), 2) << qPrintable(cards.Titles.join(", "));
    EXPECT_EQ(Review.Party(), QStringLiteral("Bayside Linen"));

    // Cancel and a blank name do nothing.
    cards.Clear();
    // Kept so that the two clicks below can be shown to leave the selection alone.
    const QString party = Review.Party();
    cards.CancelName = true;
    QTest::mouseClick(Review.Panel->B_QuickRule_NewVC, Qt::LeftButton);
    cards.CancelName = false;
    cards.Typed = QStringLiteral("   ");
    QTest::mouseClick(Review.Panel->B_QuickRule_NewVC, Qt::LeftButton);
    // One name card for each of the two clicks. Neither the cancel nor the blank name leads to a
    // second card.
    EXPECT_EQ(cards.Titles.size(), 2);
    EXPECT_EQ(Review.Party(), party);
}

TEST_F(QuickRuleNamesQbd, NotRunningAndAnotherCompanyFileAddNothing)
{
    TNameCards cards;
    OpenOnPurchase();
    const int before = int(Vendors().size());

    // The client row still points to MainFile, so the add must stop at the company file check,
    // after the name has been asked for.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", QStringLiteral("C:\\Books\\Other.qbw")}}));
    cards.Typed = QStringLiteral("Harbor Paper Co");
    QTest::mouseClick(Review.Panel->B_QuickRule_NewVC, Qt::LeftButton);
    EXPECT_EQ(cards.Titles, QStringList({QStringLiteral("New vendor"), QStringLiteral("Wrong company file open")}));
    EXPECT_TRUE(Review.Party().isEmpty());
    // Put back before the next part, so that QuickBooks not running is the only thing wrong there.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", MainFile}}));

    cards.Clear();
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"running", false}}));
    // Typed still holds "Harbor Paper Co" from above, since Clear leaves it, so the same name is
    // tried again.
    QTest::mouseClick(Review.Panel->B_QuickRule_NewVC, Qt::LeftButton);
    // Started again right after the click, because Vendors() below needs a running QuickBooks to
    // count.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"running", true}}));
    ASSERT_EQ(cards.Titles.size(), 2) << qPrintable(cards.Titles.join(", "));
    EXPECT_EQ(cards.Titles.first(), QStringLiteral("New vendor"));
    EXPECT_NE(cards.Titles.last(), QStringLiteral("Vendor not added")) << "a QuickBooks that is not ready is not a refusal";
    EXPECT_TRUE(Review.Party().isEmpty());
    EXPECT_EQ(int(Vendors().size()), before);
    // The overlay and the wait cursor have to go away after a failed add too, or the panel would
    // stay covered.
    EXPECT_FALSE(Review.Panel->FQRLoading->isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(QuickRuleNamesQbd, DepositLinesMakeCustomers)
{
    TNameCards cards;
    // The positive amount makes this a deposit, so the same button now creates a customer.
    Review.Open({{"02/03/2026", "DEPOSIT HARBOR GUESTS", "250.00", ""}});
    EXPECT_EQ(Review.Panel->B_QuickRule_NewVC->text(), QStringLiteral("New Customer"));
    cards.Typed = QStringLiteral("Harbor Guests");
    QTest::mouseClick(Review.Panel->B_QuickRule_NewVC, Qt::LeftButton);
    EXPECT_EQ(cards.Titles, QStringList({QStringLiteral("New customer")}));
    EXPECT_EQ(Review.Party(), QStringLiteral("Harbor Guests"));
    EXPECT_FALSE(ListedName(Module->Table_Customers, QStringLiteral("Harbor Guests")).isEmpty());
    // The name must go to the customer table alone; in the vendor table it would be offered for
    // purchases.
    EXPECT_TRUE(ListedName(Module->Table_Vendors, QStringLiteral("Harbor Guests")).isEmpty());
}

// The same panel for a client in QuickBooks Online. It builds its own set-up from the demo firm in
// the cloud, tavrel-qbo and a connected client, because the desktop fixture brings a company file
// that has no place here.
class QuickRuleNamesQbo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QJsonObject firm;
        // StartDemoCloud fills firm as it starts the service, and UseDemoFirm then needs both, so
        // these two lines keep their order.
        Cloud.reset(StartDemoCloud(firm));
        UseDemoFirm(Cloud.get(), firm);
        ASSERT_TRUE(Qbo.Start()) << Qbo.Error().toStdString();
        TLocaleService::PinForTests(TPinnedLocale::US);
        // The app credentials have to be set before ConnectQBO, which cannot sign in without them.
        // TearDown empties them again.
        SetQBOAppFallback(kAppId, kAppSecret, QBOLocalRedirectUri(QBOEndpoints().ListenerPort));
        Module = OnlineClientModule();
        ForgetAllTokenPrints();
        // Plays the sign-in page in code and reports it as opened, so connecting needs neither a
        // browser nor a person.
        SetQBOBrowserHook([](const QString &url) {
            PlayBrowser(url);
            return true;
        });
        {
            // Lives only for this block, so its answers to the connection cards are gone before a
            // case sets up its own cards.
            TListCards connect;
            connect.Answers.insert(QStringLiteral("Connected"), {CardResult::Ok});
            ASSERT_TRUE(ConnectQBO());
        }
        // Put straight into the service and not through the program, so the account and the vendor
        // reach the panel only when it reads the lists. The income account is the one the deposit
        // case selects.
        Qbo.Post(QStringLiteral("/__test/qbo/entity"),
                 {{"entity", "Account"}, {"object", QJsonObject{{"Name", "Studio Rent"}, {"AccountType", "Income"}}}});
        Qbo.Post(QStringLiteral("/__test/qbo/entity"), {{"entity", "Vendor"}, {"object", QJsonObject{{"DisplayName", "Pier Lighting"}}}});
        WireQuickRuleNames();   // the panel's hooks from the program's own wiring
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        QuickNameHooks() = {};
        Review.Window.reset();
        SetQBOBrowserHook(nullptr);
        SetQBOAppFallback({}, {}, {});
        ResetClientListsForTests();
        FreeDataModule1();
        // FreeDataModule1 has just dealt with the module, so the pointer is given up with release.
        // A reset would delete the same object again.
        Module.release();
        TLocaleService::Reset();
    }

    // Declared first and so destroyed last: the window, the module and tavrel-qbo all go before
    // the cloud process they may still use.
    std::unique_ptr<StandinProcess> Cloud;
    QBOStandin Qbo;
    std::unique_ptr<TDataModule1> Module;
    TPanelUnderTest Review;
};

TEST_F(QuickRuleNamesQbo, NewCustomerAVendorsNameAndOnlineOff)
{
    TNameCards cards;
    Review.Open({{"02/03/2026", "DEPOSIT HARBOR GUESTS", "250.00", ""}});
    ASSERT_TRUE(Review.Panel->isVisible());
    EXPECT_EQ(Review.Panel->B_QuickRule_NewVC->text(), QStringLiteral("New Customer"));
    // Keyword and account are filled in before the click, because the lists are read again after a
    // creation and refilling the combos could lose them.
    Review.Type(QStringLiteral("HARBOR GUESTS"));
    Review.Panel->Combo_QuickRule_Account->setCurrentIndex(Review.Panel->Combo_QuickRule_Account->findText(QStringLiteral("Studio Rent")));
    // findText gives -1 when the account is missing, which would leave the combo without a
    // selection. Stopping here tells that apart from an account lost later.
    ASSERT_EQ(Review.Panel->Combo_QuickRule_Account->currentText(), QStringLiteral("Studio Rent"));

    // New: created in QuickBooks Online, the lists read again, keyword and account kept.
    cards.Typed = QStringLiteral("Harbor Guests");
    QTest::mouseClick(Review.Panel->B_QuickRule_NewVC, Qt::LeftButton);
    EXPECT_EQ(cards.Titles, QStringList({QStringLiteral("New customer")}));
    EXPECT_EQ(Qbo.Count(QStringLiteral("Customer")), 1);
    EXPECT_EQ(Review.Party(), QStringLiteral("Harbor Guests"));
    EXPECT_EQ(Review.Panel->Edit_QuickRule_Word->Edit()->text(), QStringLiteral("HARBOR GUESTS"));
    EXPECT_EQ(Review.Panel->Combo_QuickRule_Account->currentText(), QStringLiteral("Studio Rent"));
    EXPECT_FALSE(Review.Panel->FQRLoading->isVisible());

    // A vendor's name as a customer: QuickBooks Online keeps one name for both and refuses it.
    cards.Clear();
    // Pier Lighting exists only as a vendor, so no customer of that name is found first and the
    // request really reaches the service.
    cards.Typed = QStringLiteral("Pier Lighting");
    QTest::mouseClick(Review.Panel->B_QuickRule_NewVC, Qt::LeftButton);
    ASSERT_EQ(cards.Titles, QStringList({QStringLiteral("New customer"), QStringLiteral("Not added to QuickBooks Online")}));
    // The service's own words have to reach the user, not just a general sentence.
    EXPECT_TRUE(cards.Bodies.last().contains(QStringLiteral("Duplicate Name Exists Error"))) << qPrintable(cards.Bodies.last());
    // The customer chosen before the refusal stays selected, so a failed add does not undo the
    // user's earlier choice.
    EXPECT_EQ(Review.Party(), QStringLiteral("Harbor Guests")) << "nothing else selected";
    EXPECT_EQ(Qbo.Count(QStringLiteral("Customer")), 1);

    // The firm's QuickBooks Online switched off: its card, nothing asked.
    cards.Clear();
    // The switch is a field of the settings table, changed by Edit and Post while the panel stays
    // open, so the add has to look at the setting at the time of the click.
    Module->Table_Settings->Edit();
    Module->Table_Settings->FieldByName(QStringLiteral("QBO_ENABLED")).SetAsBoolean(false);
    Module->Table_Settings->Post();
    cards.Typed = QStringLiteral("Bayside Events");
    QTest::mouseClick(Review.Panel->B_QuickRule_NewVC, Qt::LeftButton);
    ASSERT_EQ(cards.Titles.size(), 2) << qPrintable(cards.Titles.join(", "));
    // The name is still asked for first and the switched-off setting is met afterwards, which is
    // why two cards come up. The customer count stays at 1, so nothing was sent.
    EXPECT_EQ(cards.Titles.first(), QStringLiteral("New customer"));
    EXPECT_EQ(Qbo.Count(QStringLiteral("Customer")), 1);
    EXPECT_EQ(Review.Party(), QStringLiteral("Harbor Guests"));
}

} // namespace
