// The clients hub window: header, footer and cards for the row shown, the search, a new client made
// by choosing its company file, the two save refusals, and deleting a client whose delete the
// service refuses (its account links stay) or accepts (they go afterwards).
#include "ClientsFixture.h"
#include "DemoFirm.h"

#include "bridge/uBridgeClient.h"
#include "clients/uClientRow.h"
#include "clients/uClients.h"
#include "clients/uClientsHooks.h"
#include "clients/uQBDLink.h"
#include "app/uProgramWiring.h"
#include "platform/uHttpClient.h"
#include "platform/uLocale.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QMenu>
#include <QTableView>
#include <QTest>

namespace {

QJsonArray SomeClients()
{
    return {TClientsModule::DesktopRow(1, QStringLiteral("BLUE FERN CAFE"), QStringLiteral("/srv/qb/"), QStringLiteral("Blue.QBW")),
            TClientsModule::DesktopRow(2, QStringLiteral("CEDAR RIDGE DENTAL"), QStringLiteral("/srv/qb/"), QStringLiteral("Cedar.QBW")),
            QJsonObject{{"ID", 3}, {"CLIENT_NAME", "HARBOR LIGHT STUDIO"}, {"USE_QBO", true}, {"QB_FILE_NAME", ""},
                        {"DKM_CLIENT_NAME", "Harbor Light"}, {"DKM_CLIENT_ID", "77"}}};
}

class ClientsHubTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TLocaleFormats::US());
        Module.Module().Table_Quickbooks->SetIndexFieldNames(QStringLiteral("CLIENT_NAME"));
        Module.Clients(SomeClients());
        Hub = std::make_unique<TfClients>();
        Hub->show();
    }
    void TearDown() override
    {
        Hub.reset();
        SetCompanyFilePicker({});
        TLocaleService::Reset();
    }

    TClientsModule Module{false, false};
    TCardScript Cards;
    std::unique_ptr<TfClients> Hub;
};

TEST_F(ClientsHubTest, HeaderFooterAndCardsFollowTheTableAndTheSwitches)
{
    EXPECT_EQ(Hub->HeaderCountShown(), QStringLiteral("3 clients"));
    EXPECT_EQ(Hub->BadgesShown(), QString());
    for (int tag : {1, 2, 3, 4, 5, 6, 9})
        EXPECT_TRUE(Hub->FooterButtonEnabled(tag)) << tag;
    EXPECT_FALSE(Hub->FooterButtonEnabled(7));
    EXPECT_FALSE(Hub->FooterButtonEnabled(8));
    EXPECT_TRUE(Hub->CardMoreShown());   // Desktop alone leaves room

    // Both switches on: three cards, no room left for the panel.
    Module.SetSwitches(true, true);
    Hub->ApplyFirmSwitches();
    EXPECT_EQ(Hub->BadgesShown(), QStringLiteral("QuickBooks Online enabled      Dokimo enabled"));
    EXPECT_FALSE(Hub->CardMoreShown());

    // The pop-up offers the force disconnect while the switch is on, the switch back while it is off
    // and the client still says Online.
    const auto visibleTexts = [this] {
        emit Hub->PopupMenu()->aboutToShow();
        QStringList texts;
        for (QAction *a : Hub->PopupMenu()->actions())
            if (a->isVisible() && !a->isSeparator())
                texts << a->text();
        return texts;
    };
    EXPECT_EQ(visibleTexts(), (QStringList{"New Client", "Force disconnect from QuickBooks Online"}));
    Module.SetSwitches(false, false);
    ClientsTable()->Locate(QStringLiteral("ID"), 3);
    EXPECT_EQ(visibleTexts(), (QStringList{"New Client", "Switch this client to QuickBooks Desktop"}));

    // Editing: only Save and Cancel.
    Cards.Answer(QStringLiteral("Edit this client?"), {CardResult::Ok});
    ClientsTable()->Edit();
    for (int tag : {1, 5, 6, 9})
        EXPECT_FALSE(Hub->FooterButtonEnabled(tag)) << tag;
    EXPECT_TRUE(Hub->FooterButtonEnabled(7));
    Hub->FooterClick(8);
    EXPECT_EQ(ClientsTable()->State(), dsBrowse);
}

// Each opening puts the hub in the middle of the screen's work area (at its left edge when the
// screen is narrower than the hub), the same place every time, also after it was left part off the
// screen.
TEST_F(ClientsHubTest, EachOpeningPutsTheHubInTheMiddleOfTheScreen)
{
    const QRect area = Hub->screen()->availableGeometry();
    const QRect first = Hub->frameGeometry();
    const int middle = area.left() + std::max(0, (area.width() - first.width()) / 2);
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        const QRect frame = Hub->frameGeometry();
        EXPECT_EQ(frame.x(), middle);
        EXPECT_GE(frame.y(), area.top());
        Hub->move(area.left() - 20, area.top() - 20);   // dragged part off the screen
        Hub->close();
        Hub->show();
    }
}

TEST_F(ClientsHubTest, SearchMovesToTheFirstNameBeginningWithTheText)
{
    const auto type = [this](const QString &text) {
        Hub->SearchBox()->clear();
        QTest::keyClicks(Hub->SearchBox(), text);
    };
    type(QStringLiteral("ce"));
    EXPECT_EQ(ClientNameTrimmed(), QStringLiteral("CEDAR RIDGE DENTAL"));
    type(QStringLiteral("zz"));   // no match leaves the row
    EXPECT_EQ(ClientNameTrimmed(), QStringLiteral("CEDAR RIDGE DENTAL"));
    type(QStringLiteral("Harb"));
    EXPECT_EQ(ClientNameTrimmed(), QStringLiteral("HARBOR LIGHT STUDIO"));
}

// By keyboard alone: Tab goes from control to control (into the list and out of it again, the
// client shown stays), Shift+Tab comes back the same way, and Esc closes the hub.
TEST_F(ClientsHubTest, TabWalksTheControlsAndEscClosesTheHub)
{
    ASSERT_TRUE(ClientsTable()->Locate(QStringLiteral("ID"), 1));
    Hub->SearchBox()->setFocus();
    ASSERT_EQ(Hub->focusWidget(), Hub->SearchBox());
    const auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(Hub->focusWidget(), key, modifiers);
        return Hub->focusWidget();
    };
    QWidget *list = press(Qt::Key_Tab);
    ASSERT_NE(qobject_cast<QTableView *>(list), nullptr) << "the list comes after the search box";
    QWidget *next = press(Qt::Key_Tab);
    EXPECT_NE(next, list) << "Tab stayed in the list";
    EXPECT_EQ(next, Hub->NameBox());
    EXPECT_EQ(ClientRowId(), 1) << "Tab moved to another client";
    EXPECT_EQ(press(Qt::Key_Tab, Qt::ShiftModifier), list);
    EXPECT_EQ(press(Qt::Key_Tab, Qt::ShiftModifier), Hub->SearchBox());
    EXPECT_EQ(ClientRowId(), 1);
    // The arrows still move between clients in the list.
    list->setFocus();
    press(Qt::Key_Down);
    EXPECT_EQ(ClientRowId(), 2);

    press(Qt::Key_Escape);
    EXPECT_FALSE(Hub->isVisible());
}

TEST_F(ClientsHubTest, NewClientByFileChoiceAndTheTwoSaveRefusals)
{
    // A new row without a name nor file: the name card first, then the file card; the row stays.
    Hub->StartNewClient();
    EXPECT_EQ(ClientsTable()->State(), dsInsert);
    Hub->FooterClick(7);
    EXPECT_EQ(Cards.Titles.last(), QStringLiteral("Give this client a name"));
    EXPECT_EQ(ClientsTable()->State(), dsInsert);
    QTest::keyClicks(Hub->NameBox(), QStringLiteral("NEW CO"));
    Hub->FooterClick(7);
    EXPECT_EQ(Cards.Titles.last(), QStringLiteral("QuickBooks file needed"));
    EXPECT_EQ(ClientsTable()->State(), dsInsert);
    Hub->FooterClick(8);

    // Choosing the file of a new client names the client after it, in capitals, and saves.
    QString firstFolder;
    SetCompanyFilePicker([&firstFolder](QWidget *, const QString &folder) {
        firstFolder = folder;
        return QStringLiteral("/data/books/Maple Leaf Bakery.qbw");
    });
    Hub->StartNewClient();
    ASSERT_TRUE(ChooseCompanyFile(Hub.get()));
    EXPECT_EQ(ClientsTable()->State(), dsBrowse);
    EXPECT_EQ(Module.Field("CLIENT_NAME"), QStringLiteral("MAPLE LEAF BAKERY"));
    EXPECT_EQ(Module.Field("QB_FILE_PATH"), QStringLiteral("/data/books/"));
    EXPECT_EQ(Module.Field("QB_FILE_NAME"), QStringLiteral("Maple Leaf Bakery.qbw"));
    EXPECT_TRUE(firstFolder.endsWith(QStringLiteral("/To Be Processed")));
    EXPECT_EQ(Hub->HeaderCountShown(), QStringLiteral("4 clients"));
    EXPECT_FALSE(Module.Module().SuppressQuickbooksEditPrompt);

    // An existing client's file: "Edit this client?" comes first; leaving the row as it is changes nothing.
    Cards.Answer(QStringLiteral("Edit this client?"), {CardResult::Cancel});
    ClientsTable()->Locate(QStringLiteral("ID"), 1);
    EXPECT_FALSE(ChooseCompanyFile(Hub.get()));
    EXPECT_EQ(Module.Field("QB_FILE_NAME"), QStringLiteral("Blue.QBW"));
}

// New Client on a table that refuses the new row: the error goes on to the program's handler (it
// used to end in the log, and the click did nothing the person could see).
TEST_F(ClientsHubTest, ANewRowTheTableRefusesGoesOnToTheHandler)
{
    const TDataSetNotifyEvent before = ClientsTable()->BeforeInsert;
    ClientsTable()->BeforeInsert = [](TMemTable &) { throw std::runtime_error("the clients table is read-only"); };
    EXPECT_THROW(Hub->StartNewClient(), std::runtime_error);
    ClientsTable()->BeforeInsert = before;
    EXPECT_EQ(ClientsTable()->State(), dsBrowse);
}

TEST(ClientsHubService, ARefusedDeleteKeepsTheLinksAndAnAcceptedOneRemovesThem)
{
    QJsonObject firm;
    std::unique_ptr<StandinProcess> cloud(StartDemoCloud(firm));
    UseDemoFirm(cloud.get(), firm);
    FreeDataModule1();
    auto module = std::make_unique<TDataModule1>();
    module->Table_Settings->Open();
    module->Table_Quickbooks->Open();
    ASSERT_TRUE(module->Table_Quickbooks->Locate(QStringLiteral("CLIENT_NAME"), QStringLiteral("Northwind Hardware")));
    const qint64 id = ClientRowId();
    const QString partner = QStringLiteral("?partner=") + firm.value(QStringLiteral("partner")).toString();
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_ACCOUNT_ALIASES") + partner,
               QStringLiteral(R"({"CLIENT_ID":%1,"FILE_ACCOUNT":"CHASE 0042","QB_ACCOUNT":"Checking","IS_CC":false})").arg(id));
    const auto links = [&] {
        int n = 0;
        for (const QJsonValue &v : QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TV_ACCOUNT_ALIASES") + partner).toUtf8()).array())
            n += v.toObject().value(QStringLiteral("CLIENT_ID")).toInteger() == id;
        return n;
    };
    const int before = links();
    ASSERT_GE(before, 1);

    TCardScript cards;
    cards.Answer(QStringLiteral("Delete this client?"), {CardResult::Yes});
    auto hub = std::make_unique<TfClients>();
    hub->BuildHubLayout();
    THttpClient http;
    THttpRequest script;
    script.Verb = "POST";
    script.Url = cloud->baseUrl() + QStringLiteral("/__test/script");
    script.Headers = {{"Content-Type", "application/json"}};
    script.Body = QJsonDocument(QJsonObject{{"path", QStringLiteral("/v1/data/TV_QUICKBOOKS/%1").arg(id)},
                                            {"method", "DELETE"},
                                            {"count", 1},
                                            {"status", 500},
                                            {"body", R"({"error":"refused by test"})"},
                                            {"content_type", "application/json"}})
                      .toJson(QJsonDocument::Compact);
    ASSERT_EQ(http.Send(script).Status, 200);
    EXPECT_ANY_THROW(hub->FooterClick(6));
    EXPECT_EQ(ClientRowId(), id);
    EXPECT_EQ(links(), before);

    hub->FooterClick(6);
    EXPECT_FALSE(module->Table_Quickbooks->Locate(QStringLiteral("ID"), id));
    EXPECT_EQ(links(), 0);
    hub.reset();
    FreeDataModule1();
    module.release();
}

} // namespace

namespace {

// The hub with the program's own QuickBooks Desktop wiring (a suite of its own: the hooks stay set).
class ClientsHubWiring : public ClientsHubTest
{
};

} // namespace

TEST_F(ClientsHubWiring, EscOnTheHubClosesTheDesktopSetupWindow)
{
    WireQuickBooksDesktop();
    ASSERT_TRUE(ClientsHubHooks().ShowQBDesktopSetup);
    ClientsHubHooks().ShowQBDesktopSetup();
    QWidget *wizard = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("TfQB_Setup_Instructions"))
            wizard = w;
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(wizard->isVisible());
    // Esc in the hub's search box reaches the hub, which closes the wizard; the hub stays.
    QTest::keyClick(Hub->SearchBox(), Qt::Key_Escape);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_TRUE(Hub->isVisible());
    // With the wizard closed already, Esc closes the hub as it closes the other windows.
    QTest::keyClick(Hub->SearchBox(), Qt::Key_Escape);
    EXPECT_FALSE(Hub->isVisible());
}
