// The firm tables' event handlers against the demo firm: what a rule or a client must hold before
// it is written to the service (refusals reach no service), the questions before an edit, and the
// fields filled in on the way.
#include "test_DataStartupFixture.h"

#include "platform/uErrors.h"
#include "platform/uIniFile.h"
#include "platform/uMemTable.h"
#include "app/uProgramWiring.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utility>

namespace {

QString Str(TMemTable *t, const char *field) { return t->FieldByName(QString::fromLatin1(field)).AsString(); }

// Adds the keyword checks and the opened client and rule tables to the cloud fixture. The tests
// drive a table through Append or Edit, then Post, and read the outcome from three places: the
// cards shown, the table's state, and the difference in LoggedDataWrites before and after, which
// tells whether a write went out to the service.
class TableEventsTest : public DataModuleCloudTest
{
protected:
    void SetUp() override
    {
        // gtest runs just the most derived SetUp, so the base's has to be called here.
        DataModuleCloudTest::SetUp();
        // The rule engine's overlap test as the program wires it; the card's text shows what the
        // tables hand to it.
        WireKeywordChecks();
        // Joins the arguments with bars so that a test can check each one, and their order, in the
        // card's body. It is set after WireKeywordChecks so that this text is the one in force.
        DataHooks().KeywordOverlapText = [](const QString &word, const QString &otherWord, const QString &account,
                                            const QString &partyLabel, const QString &party, const QString &tail) {
            return QStringList{word, otherWord, account, partyLabel, party, tail}.join(QLatin1Char('|'));
        };
        OpenClientsAndRules();
    }

    // Appends a rule for the current client; the caller posts.
    void NewRule(TTVBridgeTable *table, qint64 clientId, const QString &word)
    {
        // The table is left in dsInsert, so a test can set more fields before Post runs the
        // checks.
        table->Append();
        table->FieldByName(QStringLiteral("CLIENT_ID")).SetAsLargeInt(clientId);
        table->FieldByName(QStringLiteral("WORD")).SetAsString(word);
    }
};

} // namespace

// Posts the same blank rule twice, first with no rules screen and then with one that takes the
// note itself. Both posts must end in EAbort; the difference is whether a card appears.
TEST_F(TableEventsTest, ARuleWithoutAKeywordIsRefusedBeforeTheService)
{
    const qint64 client = GoToClient(QStringLiteral("Blue Fern Cafe"));
    // Compared again after both refusals and the cancel, so one check covers the whole test.
    const int writes = LoggedDataWrites();
    // Blanks alone count as no keyword.
    NewRule(Module->Table_Rules, client, QStringLiteral("   "));
    EXPECT_THROW(Module->Table_Rules->Post(), EAbort);
    EXPECT_EQ(Module->Table_Rules->State(), dsInsert);   // the user's row stays to be corrected
    ASSERT_EQ(Cards.size(), 1u);
    EXPECT_EQ(Cards[0].Title, QStringLiteral("Add a keyword first"));
    EXPECT_EQ(Cards[0].Body, QStringLiteral("Type the word this rule should look for in the description, then save."));
    EXPECT_EQ(Cards[0].Picture, QStringLiteral("TVRULES"));

    // With the rules screen showing its own note, no card.
    int notes = 0;
    // These two hooks stand in for an open rules screen. NoteFromEdit returns true for a note it
    // has shown, and the handler then leaves out its card.
    DataHooks().RulesScreen.Exists = [] { return true; };
    DataHooks().RulesScreen.NoteFromEdit = [&](TMemTable &, int kind, const QString &line, const QString &title) {
        ++notes;
        EXPECT_EQ(kind, 3);
        EXPECT_EQ(line, QStringLiteral("Type the word this rule looks for in the description. Then click Save."));
        EXPECT_EQ(title, QStringLiteral("Add a keyword first"));
        return true;
    };
    // The row is still in dsInsert from the first refusal, so it can be posted again without being
    // refilled.
    EXPECT_THROW(Module->Table_Rules->Post(), EAbort);
    EXPECT_EQ(notes, 1);
    // Still the one card from the first post.
    EXPECT_EQ(Cards.size(), 1u);
    Module->Table_Rules->Cancel();
    EXPECT_EQ(LoggedDataWrites(), writes);
}

// Covers both sides of the overlap test: a keyword that contains another rule's keyword is
// accepted for a different client, and refused for the same client on a new rule as well as on a
// changed one.
TEST_F(TableEventsTest, AKeywordCoveredByAnotherRuleOfTheSameClientIsRefused)
{
    // STARBUCKS belongs to Blue Fern Cafe; another client may use a keyword it would catch.
    const qint64 cedar = GoToClient(QStringLiteral("Cedar Ridge Dental"));
    NewRule(Module->Table_Rules, cedar, QStringLiteral("SQ STARBUCKS"));
    ASSERT_NO_THROW(Module->Table_Rules->Post());
    EXPECT_TRUE(Cards.empty());

    const qint64 blueFern = GoToClient(QStringLiteral("Blue Fern Cafe"));
    const int writes = LoggedDataWrites();
    // Lower case and a trailing blank do not get past the test: the word still contains STARBUCKS.
    // The card shows it without the blank.
    NewRule(Module->Table_Rules, blueFern, QStringLiteral("sq starbucks "));
    EXPECT_THROW(Module->Table_Rules->Post(), EAbort);
    ASSERT_EQ(Cards.size(), 1u);
    EXPECT_EQ(Cards[0].Title, QStringLiteral("Keyword already covered"));
    EXPECT_EQ(Cards[0].Subtitle, QStringLiteral("This keyword overlaps an existing rule"));
    // In order: the refused word, the word that covers it, that rule's account, the party label,
    // the party, and the closing text for a new rule.
    EXPECT_EQ(Cards[0].Body, QStringLiteral("sq starbucks|STARBUCKS|Meals and Entertainment|Vendor|Starbucks|"
                                            "The new rule was not saved. Please use a different keyword."));
    EXPECT_EQ(Cards[0].Picture, QStringLiteral("TVRULES"));
    Module->Table_Rules->Cancel();
    EXPECT_EQ(LoggedDataWrites(), writes);

    // A changed keyword gets the change's wording; the deposit table names the customer.
    Module->Table_Deposit_Rules->Append();
    Module->Table_Deposit_Rules->FieldByName(QStringLiteral("CLIENT_ID")).SetAsLargeInt(blueFern);
    // REFUND overlaps nothing, so it is stored and gives the edit below a row to change.
    Module->Table_Deposit_Rules->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("REFUND"));
    ASSERT_NO_THROW(Module->Table_Deposit_Rules->Post());
    // Cleared so that the edit question is card 0 and the refusal card 1.
    Cards.clear();
    Module->Table_Deposit_Rules->Edit();
    Module->Table_Deposit_Rules->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("ACH SQUARE INC"));
    EXPECT_THROW(Module->Table_Deposit_Rules->Post(), EAbort);
    ASSERT_EQ(Cards.size(), 2u);   // the edit question, then the refusal
    EXPECT_EQ(Cards[1].Body, QStringLiteral("ACH SQUARE INC|SQUARE INC|Sales|Customer|Square|"
                                            "The change was not saved. Please use a different keyword."));
    Module->Table_Deposit_Rules->Cancel();
}

// A rule that already overlaps another one must stay editable as long as its keyword is not
// changed, otherwise its account could no longer be corrected.
TEST_F(TableEventsTest, AnUnchangedKeywordSkipsTheOverlapTest)
{
    const qint64 client = GoToClient(QStringLiteral("Northwind Hardware"));
    // Seed a rule that overlaps GRAINGER straight on the service's side of things: posting it while the
    // overlap test is off.
    const auto caughtBy = std::exchange(DataHooks().KeywordCaughtBy, nullptr);
    // With the hook empty no overlap is looked for, so WW GRAINGER can be stored beside GRAINGER.
    NewRule(Module->Table_Rules, client, QStringLiteral("WW GRAINGER"));
    ASSERT_NO_THROW(Module->Table_Rules->Post());
    // The hook has to be back before the loop; with it still off, the posts below would pass
    // whatever the handler did.
    DataHooks().KeywordCaughtBy = caughtBy;

    // The second spelling differs from the stored word in case and outer blanks alone, which still
    // counts as unchanged.
    for (const QString &word : {QStringLiteral("WW GRAINGER"), QStringLiteral("  ww grainger ")}) {
        Cards.clear();
        Module->Table_Rules->Edit();
        Module->Table_Rules->FieldByName(QStringLiteral("WORD")).SetAsString(word);
        Module->Table_Rules->FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Tools"));
        EXPECT_NO_THROW(Module->Table_Rules->Post()) << word.toStdString();
        // The edit question is the one card; a refusal would have added a second.
        ASSERT_EQ(Cards.size(), 1u);
        EXPECT_EQ(Cards[0].Title, QStringLiteral("Edit this rule?"));
    }
}

// Posts one rule into each of the three rule tables and checks what the handler fills in. A set
// flag clears the party: Acme with the flag true ends up empty. An empty party sets the flag:
// false becomes true. A missing account becomes the default for that table, and a missing rule
// name becomes the keyword.
TEST_F(TableEventsTest, APostedRuleGetsItsPartyFlagDefaultAccountAndName)
{
    const qint64 client = GoToClient(QStringLiteral("Cedar Ridge Dental"));
    struct Case
    {
        TTVBridgeTable *Table;
        // The party and flag fields are named for the vendor in the journal and debit tables and
        // for the customer in the deposit table, so each case carries its own names.
        const char *Party;
        const char *Flag;
        QString PartyIn;
        bool FlagIn;
        QString Account;   // expected: the firm's default of the side
    };
    TDataModule1 &dm = *Module;
    const Case cases[] = {
        {dm.Table_Rules, "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC", QStringLiteral("Acme"), true,
         QStringLiteral("Ask My Accountant")},
        {dm.Table_Deposit_Rules, "CUSTOMER_ACCOUNT", "EMPTY_CUSTOMER_ACC", QString(), false, QStringLiteral("Sales")},
        {dm.Table_Debit_Rules, "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC", QString(), false,
         QStringLiteral("Ask My Accountant")},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Gives FILLED 1, FILLED 2 and FILLED 3, so a row can be told by its name.
        const QString word = QStringLiteral("FILLED %1").arg(++n);
        NewRule(c.Table, client, word);
        if (!c.PartyIn.isEmpty())
            c.Table->FieldByName(QString::fromLatin1(c.Party)).SetAsString(c.PartyIn);
        // Written even when false, so a true value after the post can come from the handler alone.
        c.Table->FieldByName(QString::fromLatin1(c.Flag)).SetAsBoolean(c.FlagIn);
        ASSERT_NO_THROW(c.Table->Post()) << c.Table->objectName().toStdString();
        EXPECT_TRUE(Str(c.Table, c.Party).isEmpty());
        EXPECT_TRUE(c.Table->FieldByName(QString::fromLatin1(c.Flag)).AsBoolean());
        EXPECT_EQ(Str(c.Table, "ACCOUNT"), c.Account);
        EXPECT_EQ(Str(c.Table, "RULE_NAME"), word);
        // What the service stored is what the row shows.
        const QJsonObject sent = QJsonDocument::fromJson(c.Table->LastSentJSON.toUtf8()).object();
        // The default account must be filled in before the row is sent, not just in the local copy
        // afterwards.
        EXPECT_EQ(sent.value(QStringLiteral("ACCOUNT")).toString(), c.Account);
    }
    // One message for each of the three posts.
    EXPECT_EQ(Lines.count(QStringLiteral("Changes were saved.")), 3);
}

// A client needs a name, and either a QuickBooks company file or QuickBooks Online. The cases are
// a file without a name, a name without a file, and a name without a file but with QuickBooks
// Online turned on; the first two are refused.
TEST_F(TableEventsTest, ClientPostChecksRefuseBeforeTheService)
{
    struct Case
    {
        QString Name;
        QString File;
        bool UseQbo;
        QString RefusedWith;   // empty: accepted
        QString Body;
        QString Picture;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("X.QBW"), false, QStringLiteral("Give this client a name"),
         QStringLiteral("Type the client's name, then save."), QStringLiteral("TVINFO")},
        {QStringLiteral("No File Co"), QString(), false, QStringLiteral("QuickBooks file needed"),
         QStringLiteral("Choose this client's QuickBooks company file (or turn on QuickBooks Online for the client) "
                        "before saving."),
         QStringLiteral("TVSWITCH")},
        {QStringLiteral("Online Only Co"), QString(), true, QString(), QString(), QString()},
    };
    int focusedName = 0;
    int focusedFile = 0;
    DataHooks().ClientsScreen.FocusClientName = [&] { ++focusedName; };
    DataHooks().ClientsScreen.FocusFileButton = [&] { ++focusedFile; };
    TTVBridgeTable &t = *Module->Table_Quickbooks;
    for (const Case &c : cases) {
        Cards.clear();
        // Taken anew in each round, because the accepted case adds a write of its own.
        const int writes = LoggedDataWrites();
        t.Append();
        focusedName = 0;
        if (!c.Name.isEmpty())
            t.FieldByName(QStringLiteral("CLIENT_NAME")).SetAsString(c.Name);
        if (!c.File.isEmpty())
            t.FieldByName(QStringLiteral("QB_FILE_NAME")).SetAsString(c.File);
        t.FieldByName(QStringLiteral("USE_QBO")).SetAsBoolean(c.UseQbo);
        if (c.RefusedWith.isEmpty()) {
            ASSERT_NO_THROW(t.Post()) << c.Name.toStdString();
            EXPECT_TRUE(Cards.empty());
            // Exactly one write, so the client is not sent a second time for the fields the
            // handler fills in.
            EXPECT_EQ(LoggedDataWrites(), writes + 1);
            // The test never sets DATE_TIME; the post does.
            EXPECT_TRUE(t.FieldByName(QStringLiteral("DATE_TIME")).AsDateTime().isValid());
            continue;
        }
        EXPECT_THROW(t.Post(), EAbort) << c.Name.toStdString();
        EXPECT_EQ(t.State(), dsInsert);
        ASSERT_EQ(Cards.size(), 1u);
        EXPECT_EQ(Cards[0].Title, c.RefusedWith);
        EXPECT_EQ(Cards[0].Body, c.Body);
        EXPECT_EQ(Cards[0].Picture, c.Picture);
        EXPECT_EQ(LoggedDataWrites(), writes);
        // A refused row stays in insert, so it is dropped here before the next round appends.
        t.Cancel();
    }
    // Counted over all the cases: the missing file is the one refusal that moves the focus to the
    // file button.
    EXPECT_EQ(focusedFile, 1);
    // One for each refused row that was cancelled.
    EXPECT_EQ(Lines.count(QStringLiteral("Changes were cancelled.")), 2);
}

// Declining the question makes Edit return without raising, with the table still in browse. A
// caller therefore has to look at the state before it sets fields.
TEST_F(TableEventsTest, EditingAClientAsksUnlessSuppressed)
{
    GoToClient(QStringLiteral("Blue Fern Cafe"));
    TTVBridgeTable &t = *Module->Table_Quickbooks;
    AskAnswer = false;   // "Leave it as it is"
    t.Edit();
    ASSERT_EQ(Cards.size(), 1u);
    EXPECT_EQ(Cards[0].Title, QStringLiteral("Edit this client?"));
    EXPECT_EQ(Cards[0].Subtitle, QStringLiteral("Blue Fern Cafe"));
    EXPECT_EQ(Cards[0].CancelCaption, QStringLiteral("Leave it as it is"));
    EXPECT_EQ(t.State(), dsBrowse);

    // AskAnswer is still false here, so reaching dsEdit shows that the question was skipped and
    // not answered with yes.
    Module->SuppressQuickbooksEditPrompt = true;
    t.Edit();
    EXPECT_EQ(Cards.size(), 1u);
    EXPECT_EQ(t.State(), dsEdit);
    t.Cancel();
}

// The same refusal for a rule, whose button has slightly different wording. Declining also logs
// the cancel message once.
TEST_F(TableEventsTest, LeavingARuleAsItIsCancelsTheEdit)
{
    GoToClient(QStringLiteral("Blue Fern Cafe"));
    AskAnswer = false;
    // Puts the cursor on one of this client's debit rules, so that Edit has a row to ask about.
    Module->Table_Debit_Rules->First();
    Module->Table_Debit_Rules->Edit();
    EXPECT_EQ(Module->Table_Debit_Rules->State(), dsBrowse);
    ASSERT_EQ(Cards.size(), 1u);
    EXPECT_EQ(Cards[0].CancelCaption, QStringLiteral("Leave it as is"));
    EXPECT_EQ(Lines.count(QStringLiteral("Changes were cancelled.")), 1);
}

// Two rules are added on the service, but the deposit table is closed, so the count is 1 and not
// 2.
TEST_F(TableEventsTest, PullNewRulesCountsOnlyOpenTables)
{
    Module->Table_Deposit_Rules->Close();
    Module->Table_Debit_Rules->Close();
    // The new rules go to the client that is current, so the open journal table is showing that
    // client's rules when it pulls.
    const qint64 client = Module->Table_Quickbooks->FieldByName(QStringLiteral("ID")).AsLargeInt();
    // Another workstation adds a journal rule and a deposit rule.
    for (const char *resource : {"TV_RULES", "TV_DEPOSIT_RULES"})
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/%1?partner=%2").arg(QLatin1String(resource), Partner()),
                   QStringLiteral(R"({"CLIENT_ID":%1,"WORD":"OTHER DESK %2","ACCOUNT":"Misc"})")
                       .arg(client)
                       .arg(QLatin1String(resource)));
    EXPECT_EQ(Module->PullNewRules(), 1);
}

// Posting the firm's details also writes identification.ini. The first post shows the file being
// written; the second makes that impossible and expects an error the caller can see.
TEST_F(TableEventsTest, FirmDetailsThatCannotBeWrittenToTheDataFolderAreNotSavedQuietly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The trailing slash is needed because the file name is simply appended to the folder.
    Module->FDataDir = folder.path() + QLatin1Char('/');
    const QString file = Module->FDataDir + QStringLiteral("identification.ini");
    TTVBridgeTable &firm = *Module->Table_Identification;
    firm.Open();
    firm.Append();
    firm.FieldByName(QStringLiteral("Registration_ID")).SetAsString(Partner());
    firm.FieldByName(QStringLiteral("Name")).SetAsString(QStringLiteral("Harbor & Pine CPAs"));
    firm.Post();
    // Read back from the file and not from the table, to show that the post reached the disk.
    EXPECT_EQ(TIniFile(file).ReadString(QStringLiteral("Identification"), QStringLiteral("Name"), QString()),
              QStringLiteral("Harbor & Pine CPAs"));

    // A folder where the file goes: the file cannot be replaced, and whoever posted hears of it.
    ASSERT_TRUE(QFile::remove(file));
    // A folder under the file's own name blocks the write without relying on file permissions,
    // which some accounts are exempt from.
    ASSERT_TRUE(QDir().mkpath(file));
    firm.Edit();
    firm.FieldByName(QStringLiteral("Name")).SetAsString(QStringLiteral("Harbor & Pine LLP"));
    try {
        firm.Post();
        ADD_FAILURE() << "the post went through without its file";
    } catch (const EDatabaseError &e) {
        // Just the opening words are compared, as the rest of the message is left free to carry
        // the cause.
        EXPECT_TRUE(ErrorMessage(e).startsWith(QStringLiteral("Your firm's details were not saved: "))) << e.what();
    }
}
