// Keyword rule spellings: a rule's rows found whatever the screen's filter, the clash cases and
// their card texts, adding (a nameless rule is named first) and removing spellings, similar rules;
// carrying an edit and combining rules as one rule change on the cloud stand-in, and a failed
// carry that changes no spelling.

#include "rules/uRuleSessions.h"
#include "rules/uRuleService.h"
#include "rules/uRuleSpellings.h"

#include "bridge/uBridgeTable.h"

#include "RuleCloud.h"
#include "ServerTables.h"

using namespace rulecloud;

namespace {

// The debit rules as the service keeps them; the screen's table may add RULE_TYPE.
void AddDebitRuleFields(TMemTable &t, bool ruleType = true)
{
    AddTestFields(t, {{"ID", ftInteger},          {"CLIENT_ID", ftInteger},     {"RULE_NAME", ftString, 80},
                      {"WORD", ftString, 80},     {"ACCOUNT", ftString, 80},
                      {"VENDOR_ACCOUNT", ftString, 80}, {"EMPTY_VENDOR_ACC", ftBoolean}});
    if (ruleType)
        t.AddField(QStringLiteral("RULE_TYPE"), ftString, 50);
}

// One rule row as plain data, shared by the local table and the table on the service, so both
// fixtures start from the same rules.
struct TRow
{
    // In the local table this is the row's ID as it stands. On the service it is just the key into
    // the Id map, because that fixture does not set the ID field.
    int ID;
    int Client;
    const char *Word;
    const char *Name;
    const char *Account;
    const char *Vendor;
};

// A debit rules table of two clients: AMAZON with the spelling AMZN, STAPLES and OFFICE DEPOT posting
// the same way under two names, a nameless SHELL without a vendor, another client's AMAZON PRIME.
const TRow kRows[] = {
    {1, 4, "AMAZON", "Amazon", "Office", "Amazon"},      {2, 4, " amzn ", "AMAZON", "office", "Amazon"},
    {3, 4, "STAPLES", "Staples", "Supplies", "Staples"}, {4, 5, "AMAZON PRIME", "Prime", "Dues", "Amazon"},
    {5, 4, "OFFICE DEPOT", "Depot", "Supplies", "Staples"}, {6, 4, "SHELL", "", "Fuel", ""},
    {7, 4, "OFFICE DEPOT #12", "Depot", "Supplies", "Staples"},
};

void FillRows(TMemTable &t)
{
    for (const TRow &r : kRows) {
        t.Append();
        t.FieldByName("ID").SetAsInteger(r.ID);
        t.FieldByName("CLIENT_ID").SetAsInteger(r.Client);
        t.FieldByName("WORD").SetAsString(QString::fromLatin1(r.Word));
        t.FieldByName("RULE_NAME").SetAsString(QString::fromLatin1(r.Name));
        t.FieldByName("ACCOUNT").SetAsString(QString::fromLatin1(r.Account));
        t.FieldByName("VENDOR_ACCOUNT").SetAsString(QString::fromLatin1(r.Vendor));
        // The flag is derived from the vendor text, so the two cannot disagree; among kRows it is
        // true for row 6 alone.
        t.FieldByName("EMPTY_VENDOR_ACC").SetAsBoolean(QString::fromLatin1(r.Vendor).isEmpty());
        t.Post();
    }
}

// The order of the list is kept, so comparing the result also checks the order in which the rows
// were found.
QList<qint64> Ids(const QList<TSpelling> &spellings)
{
    QList<qint64> ids;
    for (const TSpelling &s : spellings)
        ids.append(s.ID);
    return ids;
}

class RuleSpellings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AddDebitRuleFields(Rules);
        Rules.CreateDataSet();
        FillRows(Rules);
    }
    // The rule functions work from the table's current row, so a test picks its rule by moving
    // there. A failed ASSERT_TRUE leaves this helper but not the test that called it.
    void At(int id) { ASSERT_TRUE(Rules.Locate("ID", id)); }
    TMemTable Rules;
};

} // namespace

TEST_F(RuleSpellings, ARulesRowsAreFoundWhateverTheScreensFilter)
{
    // The filter hides row 2, which belongs to the same rule as row 1. It must be found all the
    // same, and although its name and account differ in case: "AMAZON" and "office" against
    // "Amazon" and "Office".
    Rules.SetFilter(QStringLiteral("ID = 1"));
    Rules.SetFiltered(true);
    At(1);
    EXPECT_EQ(Ids(CurrentRuleSpellings(Rules)), (QList<qint64>{1, 2}));
    // The word is stored as " amzn " and comes back trimmed, with its case kept.
    EXPECT_EQ(CurrentRuleSpellings(Rules).at(1).Word, QStringLiteral("amzn"));
    EXPECT_TRUE(Rules.Filtered());

    // Row 6 is hidden by the filter "ID = 1", so the filter goes off before moving there.
    Rules.SetFiltered(false);
    At(6);   // a rule without a name is not a rule of several rows
    // Without a name there is no key to collect rows by, but the spellings still hold the current
    // row itself.
    EXPECT_FALSE(CurrentRuleKey(Rules).Valid);
    EXPECT_EQ(Ids(CurrentRuleSpellings(Rules)), (QList<qint64>{6}));
    EXPECT_EQ(RulesPartyField(Rules), QStringLiteral("VENDOR_ACCOUNT"));
    EXPECT_EQ(RulesPartyWord(Rules), QStringLiteral("Vendor"));
}

TEST_F(RuleSpellings, ClashesAndTheirCards)
{
    struct TCase
    {
        int At;
        const char *Word;
        bool Found;
        qint64 ClashID;
        bool Same;
        bool Exact;
        const char *Title;
    };
    // What decides is where the existing keyword starts in the new one. STAPLES begins "STAPLES
    // STORE", so the longer keyword wins and there is no clash. In "THE STAPLES STORE" it starts a
    // later word, at offset 4, and would take the line first. Exact means equal after trimming and
    // ignoring case, as with "AMZN" and the stored " amzn ".
    const TCase cases[] = {
        {1, "AMZN", true, 2, true, true, "Already a spelling of this rule"},
        {1, "amzn", true, 2, true, true, "Already a spelling of this rule"},
        {1, "ACME AMAZON", true, 1, true, false, "This spelling would never be used"},
        {1, "AMAZON PRIME", false, 0, false, false, ""},   // the longer keyword wins; another client's row is not seen
        {1, "STAPLES", true, 3, false, true, "Used by another rule"},
        {1, "STAPLES STORE", false, 0, false, false, ""},   // extends STAPLES at the same place
        {1, "THE STAPLES STORE", true, 3, false, false, "Used by another rule"},
        {1, "  ", false, 0, false, false, ""},
    };
    for (const TCase &c : cases) {
        At(c.At);
        // A new clash for each case, so no result of the row before can make this one pass.
        TSpellingClash clash;
        EXPECT_EQ(FindSpellingClash(Rules, QString::fromLatin1(c.Word), clash), c.Found) << c.Word;
        // Without a clash there is no ID, flag or card text to compare.
        if (!c.Found)
            continue;
        EXPECT_EQ(clash.ID, c.ClashID) << c.Word;
        EXPECT_EQ(clash.SameRule, c.Same) << c.Word;
        EXPECT_EQ(clash.Exact, c.Exact) << c.Word;
        // The account shown on the card is passed in by the caller, separately from the clash.
        // Here it is the bare name; further down it is "Supplies  (Expense)", which the body
        // repeats as given.
        const TSpellingClashText text = SpellingClashText(RulesPartyWord(Rules), QString::fromLatin1(c.Word), clash, clash.Account);
        EXPECT_EQ(text.Title, QString::fromLatin1(c.Title)) << c.Word;
        EXPECT_EQ(text.Subtitle, QLatin1Char('"') + QString::fromLatin1(c.Word).trimmed() + QLatin1Char('"'));
    }

    At(1);
    TSpellingClash clash;
    ASSERT_TRUE(FindSpellingClash(Rules, QStringLiteral("THE STAPLES STORE"), clash));
    EXPECT_EQ(SpellingClashText(QStringLiteral("Vendor"), QStringLiteral("THE STAPLES STORE"), clash,
                                QStringLiteral("Supplies  (Expense)")).Body,
              QStringLiteral("The keyword \"STAPLES\" of another rule of this client starts a word inside \"THE STAPLES STORE\".\r\n\r\n"
                             "That rule comes first, so it would take every line this spelling would catch:\r\n\r\n"
                             "Rule:  Staples\r\nAccount:  Supplies  (Expense)\r\nVendor:  Staples\r\n\r\n"
                             "Use words that start where the payee's name starts, or change that rule."));
    // A clash inside the same rule gets another body: it names the spelling already there and
    // leaves out the rule, account and vendor lines, since both spellings post alike.
    ASSERT_TRUE(FindSpellingClash(Rules, QStringLiteral("ACME AMAZON"), clash));
    EXPECT_EQ(SpellingClashText(QStringLiteral("Vendor"), QStringLiteral("ACME AMAZON"), clash, clash.Account).Body,
              QStringLiteral("This rule's spelling \"AMAZON\" already starts a word inside \"ACME AMAZON\", so it takes every "
                             "line \"ACME AMAZON\" would.\r\n\r\nBoth post to the same account, so these lines are covered already."));

    // A rule not saved yet: the first clashing row of the client, never the same rule.
    ASSERT_TRUE(FindNewRuleClash(Rules, 4, QStringLiteral("amazon"), clash));
    EXPECT_EQ(clash.ID, 1);
    EXPECT_FALSE(clash.SameRule);
    // Client 9 has no rows, so the same word is free there: the search stays within the client it
    // is given.
    EXPECT_FALSE(FindNewRuleClash(Rules, 9, QStringLiteral("amazon"), clash));
}

TEST_F(RuleSpellings, AddingNamesANamelessRuleAndKeepsTheScreenWhereItWas)
{
    Rules.SetFilter(QStringLiteral("CLIENT_ID = 4"));
    Rules.SetFiltered(true);
    int afterEdits = 0;
    // Counts the table's edit events. AddSpelling has to write RULE_NAME into row 6 without
    // raising this one, or screen code hooked to it would take the naming for a change by the
    // user.
    Rules.AfterEdit = [&](TMemTable &) { ++afterEdits; };
    At(6);
    TSpellingClash clash;
    ASSERT_TRUE(AddSpelling(Rules, QStringLiteral("  shell oil "), clash));
    // "shell oil" extends SHELL at the same place, so the longer keyword is no clash.
    EXPECT_FALSE(clash.Found);
    EXPECT_EQ(afterEdits, 0);   // naming the rule is no edit of the user's
    // A row was added, yet the current row is still the one the user stood on.
    EXPECT_EQ(Rules.FieldByName("ID").AsInteger(), 6);
    // The name is taken from the row's own WORD. Both rows need the same name, because rows
    // without one are not collected into a rule.
    EXPECT_EQ(Rules.FieldByName("RULE_NAME").AsString(), QStringLiteral("SHELL"));
    EXPECT_TRUE(Rules.Filtered());
    const QList<TSpelling> spellings = CurrentRuleSpellings(Rules);
    ASSERT_EQ(spellings.size(), 2);
    EXPECT_EQ(spellings.at(1).Word, QStringLiteral("shell oil"));

    // Refused: the clash comes back and nothing is added.
    const int rows = Rules.RecordCount();
    EXPECT_FALSE(AddSpelling(Rules, QStringLiteral("SHELL"), clash));
    // The current row's own keyword takes part in the search too, so a rule cannot get the same
    // spelling twice.
    EXPECT_TRUE(clash.Found && clash.SameRule && clash.Exact);
    EXPECT_EQ(Rules.RecordCount(), rows);
}

TEST_F(RuleSpellings, RemovingAnotherSpellingOnly)
{
    At(1);
    EXPECT_FALSE(RemoveSpelling(Rules, 1));   // the current row's own spelling
    // 0 and 99 match no row, and the answer is false rather than an exception.
    EXPECT_FALSE(RemoveSpelling(Rules, 0));
    EXPECT_FALSE(RemoveSpelling(Rules, 99));
    EXPECT_TRUE(RemoveSpelling(Rules, 2));
    // Deleting row 2 must not move the table off row 1.
    EXPECT_EQ(Rules.FieldByName("ID").AsInteger(), 1);
    EXPECT_EQ(Ids(CurrentRuleSpellings(Rules)), (QList<qint64>{1}));
}

TEST_F(RuleSpellings, SimilarRulesPostTheSameWayUnderAnotherName)
{
    At(3);
    // Rows 5 and 7 share account Supplies and vendor Staples with row 3 but are named "Depot".
    // Both are listed, not one for the name, so that combining can rename each row.
    EXPECT_EQ(Ids(SimilarRules(Rules)), (QList<qint64>{5, 7}));   // every row of the similar rule
    At(6);
    EXPECT_TRUE(SimilarRules(Rules).isEmpty());   // no vendor
}

// --- on the rule service ------------------------------------------------------------------------

namespace {

// The same rules in a table that reads and writes through the service, so that a test can compare
// the local rows with what the server holds.
class RuleSpellingsOnService : public RuleCloudTest
{
protected:
    void SetUp() override
    {
        // This override replaces the base class's SetUp, so that one is called here, before the
        // table is used.
        RuleCloudTest::SetUp();
        Table.SetResource(QStringLiteral("TV_DEBIT_RULES"));
        AddDebitRuleFields(Table, false);
        Table.Open();
        for (const TRow &r : kRows) {
            Table.Append();
            Table.FieldByName("CLIENT_ID").SetAsInteger(r.Client);
            Table.FieldByName("WORD").SetAsString(QString::fromLatin1(r.Word));
            Table.FieldByName("RULE_NAME").SetAsString(QString::fromLatin1(r.Name));
            Table.FieldByName("ACCOUNT").SetAsString(QString::fromLatin1(r.Account));
            Table.FieldByName("VENDOR_ACCOUNT").SetAsString(QString::fromLatin1(r.Vendor));
            Table.FieldByName("EMPTY_VENDOR_ACC").SetAsBoolean(QString::fromLatin1(r.Vendor).isEmpty());
            Table.Post();
            // The ID is read back after Post. Tests must go through Id[5] and the like, not use 5
            // directly.
            Id[r.ID] = Table.FieldByName("ID").AsLargeInt();
        }
    }
    // Reads the rows from the server anew and picks one by ID. An ID that is not there gives an
    // empty object, which is how a test proves that a row was deleted.
    QJsonObject ServerRow(qint64 id)
    {
        const QJsonArray rows =
            QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TV_DEBIT_RULES?partner=") + kPartner).toUtf8()).array();
        for (const QJsonValue &row : rows)
            if (row.toObject().value("ID").toInteger() == id)
                return row.toObject();
        return {};
    }
    QString LocalText(qint64 id, const char *field)
    {
        TMemTable rows;
        // Searches with a cursor of its own, so the current row of Table, which the rule functions
        // depend on, does not move.
        rows.CloneCursor(Table);
        return rows.Locate("ID", id) ? rows.FieldByName(QString::fromLatin1(field)).AsString() : QString();
    }
    TTVBridgeTable Table;
    QHash<int, qint64> Id;
};

} // namespace

TEST_F(RuleSpellingsOnService, AnEditIsCarriedToTheOtherSpellingsInOneSession)
{
    ASSERT_TRUE(Table.Locate("ID", Id[1]));
    // The key must be taken before the edit. Afterwards the current row has the new account, while
    // the other spellings can still be found just by the old values.
    const TRuleKey before = CurrentRuleKey(Table);
    Table.Edit();
    Table.FieldByName("ACCOUNT").SetAsString(QStringLiteral("Computer"));
    Table.Post();
    // The count covers the other spellings, here row 2, and not the edited row itself.
    EXPECT_EQ(CarryRuleEdit(Table, before), 1);

    EXPECT_EQ(LocalText(Id[2], "ACCOUNT"), QStringLiteral("Computer"));
    EXPECT_EQ(LocalText(Id[2], "RULE_NAME"), QStringLiteral("AMAZON"));   // only the account changed
    EXPECT_EQ(ServerRow(Id[2]).value("ACCOUNT").toString(), QStringLiteral("Computer"));
    const QJsonObject request = LastBody(QStringLiteral("/v1/rules/apply"));
    EXPECT_EQ(request.value("kind").toString(), QStringLiteral("MANUAL"));
    EXPECT_TRUE(request.value("session").toString().startsWith(QLatin1Char('M')));
    // The change holds one row with one field. The edited row is not in it, nor are the fields
    // that stayed the same, so the carry cannot overwrite them in the other spelling.
    EXPECT_EQ(request.value("change").toArray(),
              (QJsonArray{QJsonObject{{"table", "TV_DEBIT_RULES"}, {"id", Id[2]}, {"row", QJsonObject{{"ACCOUNT", "Computer"}}}}}));
    QString error;
    EXPECT_EQ(ReadRulesHistory(4, request.value("session").toString(), 50, error)->size(), 1);
    EXPECT_EQ(Table.FieldByName("ID").AsLargeInt(), Id[1]);
}

TEST_F(RuleSpellingsOnService, AFailedCarryChangesNoSpelling)
{
    ASSERT_TRUE(Table.Locate("ID", Id[1]));
    const TRuleKey before = CurrentRuleKey(Table);
    Table.Edit();
    Table.FieldByName("VENDOR_ACCOUNT").SetAsString(QStringLiteral("Amazon.com"));
    Table.Post();
    // Makes the apply request answer with status 500, so the carry is refused by a service that
    // can be reached.
    Script(QStringLiteral("/v1/rules/apply"), QStringLiteral("POST"),
           QJsonArray{QJsonObject{{"status", 500}, {"body", "{\"error\":\"database is locked\"}"}}});
    try {
        CarryRuleEdit(Table, before);
        // Reached when nothing was raised; without it a carry that failed silently would pass.
        FAIL() << "a refused carry raises";
    } catch (const ERuleChange &e) {
        EXPECT_FALSE(LastServerCallUnreachable()) << "the service answered";
    }
    // A carry that wrote the local rows before the service had agreed would show "Amazon.com"
    // here.
    EXPECT_EQ(LocalText(Id[2], "VENDOR_ACCOUNT"), QStringLiteral("Amazon"));
    EXPECT_EQ(ServerRow(Id[2]).value("VENDOR_ACCOUNT").toString(), QStringLiteral("Amazon"));
}

TEST_F(RuleSpellingsOnService, CombiningMakesSimilarRulesSpellingsInOneRequest)
{
    ASSERT_TRUE(Table.Locate("ID", Id[3]));
    const QList<TSpelling> similar = SimilarRules(Table);
    ASSERT_EQ(similar.size(), 2);
    // Rows 5 and 7 take the name of the current rule, "Staples". Account and vendor were equal
    // already, so the name is all that kept them apart.
    EXPECT_EQ(CombineRules(Table, Ids(similar)), 2);
    // Both rows go in a single request, not one for each row.
    EXPECT_EQ(Requests(QStringLiteral("/v1/rules/apply")).size(), 1);
    EXPECT_EQ(LocalText(Id[5], "RULE_NAME"), QStringLiteral("Staples"));
    EXPECT_EQ(ServerRow(Id[7]).value("RULE_NAME").toString(), QStringLiteral("Staples"));
    EXPECT_EQ(Ids(CurrentRuleSpellings(Table)), (QList<qint64>{Id[3], Id[5], Id[7]}));

    // Adding and removing a spelling write through the table.
    TSpellingClash clash;
    ASSERT_TRUE(AddSpelling(Table, QStringLiteral("STAPLES.COM"), clash));
    const QList<TSpelling> now = CurrentRuleSpellings(Table);
    // Three rows after combining and one added make four; the new one is last.
    ASSERT_EQ(now.size(), 4);
    EXPECT_EQ(ServerRow(now.last().ID).value("WORD").toString(), QStringLiteral("STAPLES.COM"));
    EXPECT_TRUE(RemoveSpelling(Table, now.last().ID));
    // The list is a copy taken before the removal, so the ID can still be used to ask the server.
    EXPECT_TRUE(ServerRow(now.last().ID).isEmpty());
}
