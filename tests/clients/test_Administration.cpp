// Users and workstations against the cloud stand-in: the dialog's writes, the service's refusals as
// the dialog shows them, and the first administrator at start-up.

#include "AdminFixture.h"
#include "Artifacts.h"

#include "clients/uUsers.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

namespace {

// Drives the users dialog and the first-administrator card through their widgets and click
// handlers, then checks the message shown and the user row that results. Each test on this fixture
// starts with a filled grid, with ANNA as the dialog's own account. Card answers are queued before
// the click that opens the card. Some tests write through the bridge behind the dialog's back, so
// what the grid shows can lag behind until FillGrid runs again. The last test needs a firm without
// users and therefore uses AdminCloud directly.
class Users : public AdminCloud
{
protected:
    // The firm is seeded before the grid is filled, so every test begins with two rows: BEN on
    // workstation 1 and ANNA, the only administrator, on workstation 3.
    void SetUp() override
    {
        AdminCloud::SetUp();
        SeedFirm();
        Dialog = std::make_unique<TfUsers>();
        Dialog->Build();
        Dialog->SetOwnAccount(QStringLiteral("anna"));
        Dialog->TakeSnapshot();
        Dialog->FillGrid();
        Cards.OnCard = [](const TCardShowing &card) {
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("admin"), CardPictureName(QStringLiteral("card_"), card.Title)));
        };
    }
    void TearDown() override
    {
        // GoogleTest destroys the fixture's members only after TearDown, so without this reset the
        // dialog would outlive what AdminCloud::TearDown takes down.
        Dialog.reset();
        AdminCloud::TearDown();
    }
    // Sends real key presses instead of calling setText, so the edit handles the name as typed
    // input: "jsmith" reads back as "JSMITH". All three inputs are overwritten, including the
    // administrator box, so a test that changes one field must set that widget itself.
    void Type(const char *name, int ws, bool admin)
    {
        Dialog->FEdUser->clear();
        QTest::keyClicks(Dialog->FEdUser, QString::fromUtf8(name));
        Dialog->FSeWs->setValue(ws);
        Dialog->FChkAdmin->setChecked(admin);
    }
    // Compares the trimmed first column exactly, so names must be given in capitals as the grid
    // shows them. Returns -1 when no row matches, and the callers hand the result to LoadRow
    // unchecked.
    int RowOf(const char *name) const
    {
        for (int r = 0; r < Dialog->FGrid->rowCount(); ++r)
            if (Dialog->FGrid->item(r, 0) && Dialog->FGrid->item(r, 0)->text().trimmed() == QLatin1String(name))
                return r;
        return -1;
    }
    QString Info() const { return Dialog->FInfo->Caption(); }
    void Picture(const char *name) { RenderWidgetToPng(Dialog.get(), ArtifactPng(QStringLiteral("admin"), QString::fromLatin1(name))); }

    std::unique_ptr<TfUsers> Dialog;
    TCardScript Cards;
};

} // namespace

TEST_F(Users, AddRenameAndRemove)
{
    ASSERT_EQ(Dialog->FGrid->rowCount(), 2);
    Picture("users_list");
    Dialog->NewClick();
    EXPECT_EQ(Dialog->FSeWs->value(), 2);   // 1 and 3 are taken
    EXPECT_EQ(Info(), QStringLiteral("Suggested workstation #2 (the next one free)."));
    Type("jsmith", 2, false);
    EXPECT_EQ(Dialog->FEdUser->text(), QStringLiteral("JSMITH"));
    EXPECT_EQ(Dialog->FMode->Caption(), QStringLiteral("New user JSMITH  •  Save adds this user"));
    Picture("users_new");
    Dialog->SaveClick();
    EXPECT_EQ(Info(), QStringLiteral("JSMITH added."));
    // QJsonValue::toString gives an empty string for a JSON number, so this also requires the
    // workstation to arrive as text.
    EXPECT_EQ(User("JSMITH").value(QStringLiteral("WORKSTATION")).toString(), QStringLiteral("2"));
    EXPECT_EQ(Dialog->FGrid->rowCount(), 3);

    // Renaming keeps the number.
    Dialog->LoadRow(RowOf("JSMITH"));
    // Only the name is retyped; the workstation stays as LoadRow set it, which the check for
    // number 2 after the save relies on.
    Dialog->FEdUser->clear();
    QTest::keyClicks(Dialog->FEdUser, QStringLiteral("jsmythe"));
    EXPECT_EQ(Dialog->FMode->Caption(), QStringLiteral("Renaming JSMITH to JSMYTHE  •  Save updates this user"));
    Picture("users_renaming");
    Dialog->SaveClick();
    EXPECT_EQ(Info(), QStringLiteral("JSMITH is now JSMYTHE. They keep workstation #2."));
    EXPECT_TRUE(User("JSMITH").isEmpty());
    EXPECT_EQ(User("JSMYTHE").value(QStringLiteral("WORKSTATION")).toString(), QStringLiteral("2"));
    Picture("users_editing");

    Cards.Answer(QStringLiteral("Remove this user?"), {6});
    Dialog->RemoveClick();
    EXPECT_EQ(Info(), QStringLiteral("JSMYTHE removed."));
    EXPECT_TRUE(User("JSMYTHE").isEmpty());
    // The dialog's own account is ANNA, so removing JSMYTHE must stop at one question.
    EXPECT_FALSE(Cards.Titles.contains(QStringLiteral("This is your own account")));
}

TEST_F(Users, RefusalsOfTheDialogComeFirst)
{
    Dialog->NewClick();
    Type("ben", 5, false);
    EXPECT_EQ(Dialog->FMode->Caption(), QStringLiteral("BEN is already in the list  •  Save shows their own settings"));
    Picture("users_existing_name");
    Dialog->SaveClick();
    EXPECT_EQ(Dialog->FSeWs->value(), 1);   // their own settings are shown
    EXPECT_TRUE(Info().startsWith(QStringLiteral("BEN is already in the list, on workstation #1.")));
    // The refused save left BEN's own settings on the card, so this is now an edit of BEN. With 1
    // and 3 taken, asking for 3 collides with ANNA and the suggestion is 2.
    Type("ben", 3, false);
    Dialog->SaveClick();
    EXPECT_EQ(Info(), QStringLiteral("Workstation #3 already belongs to ANNA. Each user needs their own number, the next "
                                     "free one is #2."));
    Dialog->LoadRow(RowOf("ANNA"));
    Dialog->FChkAdmin->setChecked(false);
    Dialog->SaveClick();
    EXPECT_EQ(Info(), QStringLiteral("This is the only administrator, make someone else an administrator first."));
    Picture("users_refused");
    EXPECT_TRUE(User("ANNA").value(QStringLiteral("IS_ADMIN")).toBool());

    // Removing oneself asks twice.
    Dialog->FChkAdmin->setChecked(true);
    // CARL is a second administrator, so ANNA is no longer the only one when her removal is tried.
    // He is added outside the dialog, hence the refill afterwards.
    As("ANNA", [] { Post("TV_USERS", {{"USERNAME", "CARL"}, {"WORKSTATION", "7"}, {"IS_ADMIN", true}}); });
    Dialog->FillGrid(QStringLiteral("ANNA"));
    Cards.Answer(QStringLiteral("Remove this user?"), {6});
    // Answering 6 to the first card leads on to this second one; 2 here leaves ANNA's account in
    // place.
    Cards.Answer(QStringLiteral("This is your own account"), {2});
    Dialog->RemoveClick();
    EXPECT_TRUE(Cards.Titles.contains(QStringLiteral("This is your own account")));
    EXPECT_FALSE(User("ANNA").isEmpty());
}

TEST_F(Users, AUsersWritesAreRefusedByTheServiceAndShown)
{
    SetBridgeUser(QStringLiteral("BEN"));
    Dialog->LoadRow(RowOf("BEN"));
    // Workstation 4 is free, so the dialog has no objection of its own and the write reaches the
    // service, which refuses it because the bridge user is now BEN.
    Type("BEN", 4, false);
    Dialog->SaveClick();
    EXPECT_EQ(Info(), QStringLiteral("Could not save: only an administrator can change the users"));
    EXPECT_EQ(User("BEN").value(QStringLiteral("WORKSTATION")).toString(), QStringLiteral("1"));
    EXPECT_EQ(Dialog->FSeWs->value(), 4);   // the card keeps what was typed
    // The refused edit must not stay pending in the table, although the card still shows the typed
    // 4.
    EXPECT_EQ(Module->Table_USers->State(), dsBrowse);
    Dialog->NewClick();
    Type("dora", 6, false);
    Dialog->SaveClick();
    EXPECT_EQ(Info(), QStringLiteral("Could not add: only an administrator can change the users"));
    Picture("users_service_refused");
}

TEST_F(Users, TwoAdministratorsDemotingEachOtherFromTwoWorkstations)
{
    As("ANNA", [] { BridgeCall(QStringLiteral("PUT"), QStringLiteral("/v1/data/TV_USERS/%1?partner=%2")
                                                          .arg(User("BEN").value(QStringLiteral("ID")).toInteger())
                                                          .arg(Partner()),
                               QStringLiteral(R"({"IS_ADMIN":true})")); });
    // Loads both administrators into the dialog. There is deliberately no refill after BEN's write
    // below, because the test depends on this outdated view.
    Dialog->FillGrid();
    // The other workstation: BEN takes ANNA's administrator right away.
    As("BEN", [] { BridgeCall(QStringLiteral("PUT"), QStringLiteral("/v1/data/TV_USERS/%1?partner=%2")
                                                         .arg(User("ANNA").value(QStringLiteral("ID")).toInteger())
                                                         .arg(Partner()),
                              QStringLiteral(R"({"IS_ADMIN":false})")); });
    // This one, still seeing two administrators, takes BEN's: the service refuses it.
    Dialog->LoadRow(RowOf("BEN"));
    Dialog->FChkAdmin->setChecked(false);
    Dialog->SaveClick();
    // Only the prefix is compared, so the test does not fix which reason the service gives; the
    // full text is printed on failure.
    EXPECT_TRUE(Info().startsWith(QStringLiteral("Could not save: "))) << Info().toStdString();
    EXPECT_TRUE(User("BEN").value(QStringLiteral("IS_ADMIN")).toBool());
}

TEST_F(AdminCloud, TheFirstAdministratorAtStartUp)
{
    SetBridgeUser(QStringLiteral("anna"));
    OpenTables();
    // A user name of nothing but blanks gets no offer.
    EXPECT_FALSE(OfferFirstAdmin(QStringLiteral("Harbour Books"), QStringLiteral("  ")));
    TCardScript cards;
    int shown = 0;
    // Runs while the card is open, so it can fill in and press Create before OfferFirstAdmin
    // returns. Cards of another type are ignored.
    cards.OnCard = [&shown](const TCardShowing &card) {
        auto *first = dynamic_cast<TfFirstAdmin *>(card.Window);
        if (!first)
            return;
        ++shown;
        EXPECT_EQ(first->FWinUser, QStringLiteral("ANNA"));
        RenderWidgetToPng(first, ArtifactPng(QStringLiteral("admin"), QStringLiteral("first_admin")));
        first->FSeWs->setValue(4);
        first->CreateClick();
    };
    EXPECT_TRUE(OfferFirstAdmin(QStringLiteral("Harbour Books"), QStringLiteral("anna")));
    // The checks inside the handler would be skipped silently if the card never opened; the count
    // rules that out.
    EXPECT_EQ(shown, 1);
    const QJsonObject anna = User("ANNA");
    EXPECT_EQ(anna.value(QStringLiteral("WORKSTATION")).toString(), QStringLiteral("4"));
    EXPECT_TRUE(anna.value(QStringLiteral("IS_ADMIN")).toBool());

    // A second computer that still saw no user: the service refuses its first administrator.
    SetBridgeUser(QStringLiteral("BEN"));
    cards.OnCard = [](const TCardShowing &card) {
        auto *first = dynamic_cast<TfFirstAdmin *>(card.Window);
        if (!first)
            return;
        first->CreateClick();
        // ANNA exists by now, so Create fails and the reason appears on the card itself; the offer
        // then returns false and no row for BEN is left.
        EXPECT_TRUE(first->FInfo->Caption().startsWith(QStringLiteral("Could not create the account: ")))
            << first->FInfo->Caption().toStdString();
        RenderWidgetToPng(first, ArtifactPng(QStringLiteral("admin"), QStringLiteral("first_admin_refused")));
    };
    EXPECT_FALSE(OfferFirstAdmin(QString(), QStringLiteral("ben")));
    EXPECT_TRUE(User("BEN").isEmpty());
}
