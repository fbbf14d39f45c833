// Creating names from the rules screen in QuickBooks Desktop against tavrel-qbd: an account path
// under an existing parent, a refused last level, another company file open, the vendor dialog on a
// name QuickBooks already lists, the 41-character limit, and the creation of the names a rule
// check asked for, one of them refused.
#include "../clients/ClientsFixture.h"
#include "../quickbooks/test_QBDFixture.h"

#include "clients/uQBDLink.h"
#include "platform/uMemTable.h"
#include "rules_screen/uNameService.h"
#include "rules_screen/uRuleNames.h"
#include "ui/uWorkCard.h"

#include <QLineEdit>

#include "Artifacts.h"

#include <QRegularExpression>

namespace {

// Gives each case one desktop client, row 41, tied to the company file that tavrel-qbd reports as
// its main one. Names then live in two places, QuickBooks itself and the client's list tables, and
// the cases check both: Accounts() asks QuickBooks, ListedName looks in the tables.
class NameServiceQbd : public QBDTest
{
protected:
    void SetUp() override
    {
        ResetRulesKitForTests();
        QBDTest::SetUp();
        // Read from the running service and not written out here, so the client row below and the
        // file QuickBooks has open agree until a case changes one of them.
        MainFile = Qbd.Describe().value(QStringLiteral("main_file")).toString();
        QString folder, name;
        SplitCompanyFile(MainFile, folder, name);
        Module.Clients({TClientsModule::DesktopRow(41, QStringLiteral("BLUE FERN CAFE"), folder, name)});
        // The same 41 as the client row, here as text. The two have to change together, or the
        // lists filled below would belong to another client.
        ClientListsState().ListsClientID = QStringLiteral("41");
        // Utilities goes into QuickBooks and, on the next line, into the client's chart. Acme
        // Supply is only put in the vendor table, so the vendor case finds it in the list without
        // an add to QuickBooks first.
        AddAccount(QStringLiteral("Utilities"), atExpense);
        List(Module.Module().Table_ChartofAccounts, QStringLiteral("Utilities"), QStringLiteral("Expense"));
        List(Module.Module().Table_Vendors, QStringLiteral("Acme Supply"));
        // Every card and add dialog of these cases, for a person to look at.
        Cards.OnCard = [](const TCardShowing &card) {
            // The title becomes a file name: "New vendor" turns into card_qbd_new_vendor. Each run
            // of other characters gives one underscore and the title part stops at 50 characters,
            // so two cards with the same title share one picture name.
            QString name = card.Title.toLower();
            name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), QStringLiteral("card_qbd_") + name.left(50)));
        };
    }
    // Fills a list table only and sends nothing to QuickBooks. The type is for accounts, as in
    // "Expense"; a vendor leaves it empty.
    static void List(TMemTable *table, const QString &name, const QString &type = {})
    {
        AddNameToList(table, name, type);
    }
    // Searches QuickBooks afresh on each call, so a row that only reached the client's chart does
    // not count as created. A sub-account comes back with its full path, as in
    // "Utilities:Electric".
    QStringList Accounts()
    {
        QStringList names;
        TiqbObjSearch s;
        s.SetQBConnectionString(kTavrelApp);
        s.SetQueryType(qtAccountSearch);
        s.Search();
        for (int i = 0; i < s.ResultCount(); ++i)
            names << s.ResultName(i);
        return names;
    }
    // Makes tavrel-qbd refuse an add of this kind and name with the given code and message. A
    // failed ASSERT returns from this helper only, and the calling case runs on.
    void FailAdd(const QString &kind, const QString &name, int code, const QString &message)
    {
        ASSERT_EQ(200, Qbd.Control(QStringLiteral("fail"), {{"code", code}, {"kind", kind}, {"name", name}, {"message", message}}));
    }

    TClientsModule Module;
    // Answers cards by title and keeps the titles shown in order, so a case can check both which
    // cards came and which did not.
    TCardScript Cards;
    QString MainFile;
};

TEST_F(NameServiceQbd, AccountPathUnderAnExistingParentAndARefusedLastLevel)
{
    // Utilities is already there from SetUp, so only the last level, Electric, has to be made
    // under it.
    CreateQBDAccount(QStringLiteral("Utilities:Electric"), false);
    EXPECT_TRUE(Accounts().contains(QStringLiteral("Utilities:Electric"))) << qPrintable(Accounts().join(", "));

    // QuickBooks refuses the last level for another reason: the caller hears it.
    FailAdd(QStringLiteral("Account"), QStringLiteral("Water"), 3180, QStringLiteral("There was an error when saving an account."));
    EXPECT_THROW(CreateQBDAccount(QStringLiteral("Utilities:Water"), false), EiqbAccount);
    EXPECT_FALSE(Accounts().contains(QStringLiteral("Utilities:Water")));
}

TEST_F(NameServiceQbd, AnotherCompanyFileOpenAddsNothing)
{
    // The client row still names MainFile, so the file QuickBooks has open no longer matches the
    // client and the add has to stop before anything is written.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", QStringLiteral("C:\\Books\\Other.qbw")}}));
    try {
        CreateQBDAccount(QStringLiteral("Postage"), false);
        // The last check runs with MainFile open again, so an add that landed in the other file
        // could slip past it. A call that returns without an exception therefore has to fail here.
        FAIL() << "the add went to another company file";
    } catch (const ENameNotAdded &e) {
        EXPECT_TRUE(e.Text().startsWith(QStringLiteral("QuickBooks has a different company file open."))) << qPrintable(e.Text());
    }
    // Put back before Accounts() is called, so the search reads the client's own company file.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", MainFile}}));
    EXPECT_FALSE(Accounts().contains(QStringLiteral("Postage")));
}

TEST_F(NameServiceQbd, VendorDialogOnAListedNameAndTheLengthLimit)
{
    TTVBridgeTable &rules = *Module.Module().Table_Debit_Rules;
    rules.SetResource(QString());
    rules.OpenForAppend();
    // The new rule stays unposted while the dialog runs. The dialog writes its result into this
    // open row, and the fields are read back from it below.
    rules.Append();
    rules.FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("ACME"));
    QString proposed;
    // Takes the place of the picture hook from SetUp for this case, and keeps the text of the name
    // field so the proposal can be checked after the card has closed.
    Cards.OnCard = [&proposed](const TCardShowing &card) {
        if (card.Title == QLatin1String("New vendor"))
            if (auto *edit = card.Window->findChild<QLineEdit *>())
                proposed = edit->text();
    };
    // 1 accepts the proposal as it stands. "acme supply" differs from the listed name in letter
    // case only, so the second card follows and the rule gets the listed spelling, "Acme Supply".
    Cards.Answer(QStringLiteral("New vendor"), {1});
    Cards.Answer(QStringLiteral("Already in QuickBooks"), {1});
    ASSERT_TRUE(RunAddNameDialog(TAddNameDialog::Vendor, QStringLiteral("acme supply")));
    EXPECT_EQ(Cards.Titles, QStringList({QStringLiteral("New vendor"), QStringLiteral("Already in QuickBooks")}));
    EXPECT_EQ(rules.FieldByName(QStringLiteral("VENDOR_ACCOUNT")).AsString(), QStringLiteral("Acme Supply"));
    EXPECT_FALSE(rules.FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).AsBoolean());
    EXPECT_EQ(AlreadyInQuickBooksText(QStringLiteral("vendor"), QStringLiteral("acme supply"), QStringLiteral("Acme Supply")),
              QStringLiteral("QuickBooks already has the vendor \"Acme Supply\".\r\n\r\nQuickBooks reads \"acme supply\" as the "
                             "same name, so the rule uses \"Acme Supply\".\r\n\r\nNothing new was added to QuickBooks."));

    // A 45-character proposal: the card offers the first 41 characters.
    const QString longName = QStringLiteral("Northwest Regional Office Supply Cooperatives");
    ASSERT_EQ(longName.size(), 45);
    Cards.Titles.clear();
    // 2 cancels, so the dialog returns false. The proposal is still known, because the hook read
    // it from the card.
    Cards.Answer(QStringLiteral("New vendor"), {2});
    EXPECT_FALSE(RunAddNameDialog(TAddNameDialog::Vendor, longName));
    // The cut falls inside the last word: 33 characters up to and including the blank after
    // "Supply", then 8 more, giving "Northwest Regional Office Supply Cooperat".
    EXPECT_EQ(proposed, longName.left(41));
}

// Names made in QuickBooks while the user waits go under the working card, one step a name, and
// the card is gone before the card that tells what QuickBooks did not add.
TEST_F(NameServiceQbd, NamesAreMadeUnderTheWorkingCardAndItEndsBeforeTheOutcome)
{
    // Clears what earlier adds left in the probe, so the title and step read below come from this
    // run.
    ResetWorkCardForTests();
    FailAdd(QStringLiteral("Vendor"), QStringLiteral("Bad Name Co"), 3100, QStringLiteral("The name \"Bad Name Co\" of the list "
                                                                                            "element is already in use."));
    TRuleNameList names;
    AddRuleName(names, QStringLiteral("Postage"), TRuleNameKind::rnExpense);
    AddRuleName(names, QStringLiteral("Bad Name Co"), TRuleNameKind::rnVendor);
    for (TRuleName &n : names)
        n.Create = true;
    Cards.Answer(QStringLiteral("QuickBooks did not add some names"), {1});
    // -1 cannot pass for a finished card. If the outcome card never came up, the check for 0 below
    // would fail.
    int depthAtTheOutcome = -1;
    Cards.OnCard = [&](const TCardShowing &) { depthAtTheOutcome = WorkCardProbe().Depth; };
    EXPECT_FALSE(CreateMissingNames(names, QStringLiteral("rules_window")));
    EXPECT_EQ(depthAtTheOutcome, 0);
    // Title and step can still be read after the card has ended, at depth 0. The step is that of
    // the last name worked on, which shows that the refused vendor had its own step after Postage.
    const TWorkCardProbe card = WorkCardProbe();
    EXPECT_EQ(card.Depth, 0);
    EXPECT_EQ(card.Title, QStringLiteral("Adding to QuickBooks"));
    EXPECT_EQ(card.Step, QStringLiteral("Adding the vendor \"Bad Name Co\"")) << card.Step.toStdString();

    // One name from the rules window's own add: the same card, its own step.
    ResetWorkCardForTests();
    CreateQBDAccount(QStringLiteral("Freight"), false);
    EXPECT_EQ(WorkCardProbe().Depth, 0);
    EXPECT_EQ(WorkCardProbe().Title, QStringLiteral("Adding to QuickBooks"));
    EXPECT_EQ(WorkCardProbe().Step, QStringLiteral("Adding the account \"Freight\""));
    EXPECT_EQ(WorkCardProbe().Where, QString()) << "cleared when the card ends";
    ResetWorkCardForTests();
}

TEST_F(NameServiceQbd, TwoNamesToCreateOneRefused)
{
    FailAdd(QStringLiteral("Vendor"), QStringLiteral("Bad Name Co"), 3100, QStringLiteral("The name \"Bad Name Co\" of the list "
                                                                                            "element is already in use."));
    TRuleNameList names;
    // The blanks around the name are deliberate: Use has to come back as "Postage", the form that
    // was sent.
    AddRuleName(names, QStringLiteral(" Postage "), TRuleNameKind::rnExpense);
    AddRuleName(names, QStringLiteral("Bad Name Co"), TRuleNameKind::rnVendor);
    for (TRuleName &n : names)
        n.Create = true;
    Cards.Answer(QStringLiteral("QuickBooks did not add some names"), {1});
    EXPECT_FALSE(CreateMissingNames(names, QStringLiteral("rules_window")));
    EXPECT_EQ(names[0].Use, QStringLiteral("Postage")) << "created trimmed";
    // Both flags go down, for the refused name as well, so running the same list again would not
    // ask QuickBooks for it a second time.
    EXPECT_FALSE(names[0].Create);
    EXPECT_FALSE(names[1].Create);
    EXPECT_TRUE(Accounts().contains(QStringLiteral("Postage")));
    EXPECT_EQ(Cards.Titles, QStringList({QStringLiteral("QuickBooks did not add some names")}));
    // The lookup ignores letter case, so "postage" finds "Postage". The refused vendor must not be
    // in the table, or rules could be given a name QuickBooks does not have.
    EXPECT_FALSE(ListedName(Module.Module().Table_ChartofAccounts, QStringLiteral("postage")).isEmpty());
    EXPECT_TRUE(ListedName(Module.Module().Table_Vendors, QStringLiteral("Bad Name Co")).isEmpty());

    // Created again: the chart keeps one row.
    names[0].Create = true;
    names[1].Create = false;
    const int rows = Module.Module().Table_ChartofAccounts->RecordCount();
    CreateMissingNames(names, QStringLiteral("rules_window"));
    EXPECT_EQ(Module.Module().Table_ChartofAccounts->RecordCount(), rows);
}

} // namespace
