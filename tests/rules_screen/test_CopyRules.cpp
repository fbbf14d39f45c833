// The copy rules wizard's decisions without a window: matching accounts to this client's chart,
// the maps, where each rule goes and why it is left out, the match page and its detail panel, the
// preview, the copy request, the done and undone texts, the suggestions job and its polls.
#include "rules_screen/uCopyRules.h"

#include "../rules/RuleTables.h"

#include "rules/uRuleDef.h"
#include "rules/uRuleSide.h"

#include "platform/uMemTable.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

TChartAcct Acct(const char *name, const char *type, bool active = true)
{
    return TChartAcct{QString::fromUtf8(name), QString::fromUtf8(type), active};
}

// Makes a keyword rule as read from the source. noParty sets the flag that the rule wants no party
// and leaves the party text in place, so tests can give both and see the flag win.
TSrcRule Kw(const char *table, const char *word, const char *account, const char *party = "", bool noParty = false,
            const char *name = "")
{
    TSrcRule rule;
    rule.Table = QString::fromLatin1(table);
    rule.Word = QString::fromUtf8(word);
    rule.Account = QString::fromUtf8(account);
    rule.Entity = QString::fromUtf8(party);
    rule.EntityEmpty = noParty;
    rule.RuleName = QString::fromUtf8(name);
    return rule;
}

// Makes an advanced rule with one keyword. A null otherwise means that the rule has no second
// branch, which differs from a branch with an empty account.
TSrcRule Adv(TRuleSide side, const char *keyword, const char *then, const char *otherwise = nullptr,
             const char *name = "", const char *party = "")
{
    TSrcRule rule;
    rule.IsAdv = true;
    rule.Table = QString::fromLatin1(kTableAdv);
    rule.Adv = NewKeywordAdvRule(side, QString::fromUtf8(keyword));
    rule.Adv.Active = true;
    rule.Adv.Name = QString::fromUtf8(name);
    rule.AdvName = rule.Adv.Name;
    rule.Adv.ThenA.Present = true;
    rule.Adv.ThenA.Account = QString::fromUtf8(then);
    rule.Adv.ThenA.Entity = QString::fromUtf8(party);
    if (otherwise) {
        rule.Adv.ElseA.Present = true;
        rule.Adv.ElseA.Account = QString::fromUtf8(otherwise);
        // The second branch asks for no party, so the names collected from such a rule come from
        // its first branch alone.
        rule.Adv.ElseA.NoEntity = true;
    }
    // The outer fields repeat what the advanced rule holds, and they are filled last because they
    // are taken from it.
    rule.Word = rule.Adv.Keyword;
    rule.Account = rule.Adv.ThenA.Account;
    return rule;
}

// Adds a line of 25 percent to one of the two branches. The choice below yields the branch itself
// and not a copy, so the append changes the rule.
void AddSplit(TSrcRule &rule, const char *account, bool otherwise = false)
{
    TSplitLine split;
    split.Account = QString::fromUtf8(account);
    split.IsPct = true;
    split.Pct = 25;
    (otherwise ? rule.Adv.ElseA : rule.Adv.ThenA).Splits.append(split);
}

// Builds a state as the wizard has it on the match page. The chart and the rules have to be in
// place before BuildMaps, which matches the one against the other. With an empty chart no account
// finds a match.
TCopyState State(bool journal, const QList<TChartAcct> &chart, const QList<TSrcRule> &rules)
{
    TCopyState state;
    state.ClientID = 12;
    state.ClientName = QStringLiteral("Harbor Dental");
    state.IsJournal = journal;
    state.SrcID = 7;
    state.SrcName = QStringLiteral("Maple Bakery");
    SetCopyChart(state, chart);
    state.Rules = rules;
    // One rule from the journal table is enough to mark the source as a client with journal rules.
    for (const TSrcRule &rule : rules)
        state.SrcJournal = state.SrcJournal || rule.Table == QLatin1String(kTableJournal);
    BuildMaps(state);
    return state;
}

// Gives a reference into state.Maps, so a test can change the map in place; it does not outlive a
// rebuild of the list. The name is found whatever its case: "RENT" finds "Rent".
TAcctMap &MapNamed(TCopyState &state, const char *src)
{
    const int i = FindMap(state.Maps, QString::fromUtf8(src));
    EXPECT_GE(i, 0) << src;
    return state.Maps[i];
}

// An entry of the request holds the target table under "table" and the columns under "row".
QJsonObject RowOf(const TCopyRequest &copy, int i)
{
    return copy.Request.value("add").toArray().at(i).toObject();
}

// Workstation, user and time, in this order; they come back as SRC_WORKSTATION, SRC_USER and
// SRC_AT of advanced rows.
const TCopyStamp kStamp{QStringLiteral("3"), QStringLiteral("mara"), QStringLiteral("2026-12-17T09:05:01")};

} // namespace

// Matching goes from strict to loose: the same name without regard to case and outer spaces, then
// the name without punctuation, then the last part of a path. The answer is spelled as in the
// chart, not as in the source.
TEST(CopyRulesMatch, MatchAccountCases)
{
    struct Case
    {
        const char *src;
        QList<TChartAcct> chart;
        const char *how;
        const char *dest;
    };
    // With "Gas", "Car:Gas" and "House:Gas" in the chart, three accounts end in the wanted name,
    // so none is taken and the user has to choose. With "Gas" alone the same source name is a
    // similar match.
    const QList<Case> cases{
        {"Office Supplies", {Acct("office supplies", "Expense")}, kHowSame, "office supplies"},
        {"  Rent ", {Acct("Rent", "Expense")}, kHowSame, "Rent"},
        {"Auto-Expense", {Acct("Auto Expense", "Expense")}, kHowSimilar, "Auto Expense"},
        {"office-supplies", {Acct("OFFICE SUPPLIES.", "Expense")}, kHowSimilar, "OFFICE SUPPLIES."},
        {"Utilities:Gas", {Acct("Gas", "Expense"), Acct("Rent", "Expense")}, kHowSimilar, "Gas"},
        {"Utilities:Gas", {Acct("Gas", "Expense"), Acct("Car:Gas", "Expense"), Acct("House:Gas", "Expense")},
         kHowChoose, ""},
        {"Utilities:Electric", {Acct("Electric", "Expense")}, kHowSimilar, "Electric"},
        {"Electric", {Acct("Utilities:Electric", "Expense")}, kHowSimilar, "Utilities:Electric"},
        // Only an inactive account would match: inactive accounts take no part.
        {"Postage", {Acct("Postage", "Expense", false)}, kHowChoose, ""},
        {"Meals", {Acct("Rent", "Expense")}, kHowChoose, ""},
        // Nothing of the name survives squashing: no similar match on an empty key.
        {"---", {Acct("...", "Expense")}, kHowChoose, ""},
    };
    for (const Case &c : cases) {
        TCopyState state;
        SetCopyChart(state, c.chart);
        // Starts with a wrong value, so the cases that find nothing prove that the routine empties
        // it.
        QString dest = QStringLiteral("junk");
        EXPECT_EQ(MatchAccount(state, QString::fromUtf8(c.src), dest), QString::fromUtf8(c.how)) << c.src;
        EXPECT_EQ(dest, QString::fromUtf8(c.dest)) << c.src;
    }
}

// The list offered for picking is narrower than the chart: inactive accounts and repeats that
// differ in case are dropped, and the first spelling stays.
TEST(CopyRulesMatch, ChartNamesAreActiveSortedWithoutRepeats)
{
    TCopyState state;
    SetCopyChart(state, {Acct("rent", "Expense"), Acct("Bank Fees", "Expense"), Acct("RENT", "Expense"),
                         Acct("Old", "Expense", false), Acct("Sales", "Income")});
    EXPECT_EQ(state.ChartNames, (QStringList{"Bank Fees", "rent", "Sales"}));
    // Types are kept under the upper-cased name, so a lookup has to upper-case its key first.
    EXPECT_EQ(state.ChartTypes.value("SALES"), "Income");
    EXPECT_FALSE(state.ChartTypes.contains("OLD"));
    // The chart itself keeps all five, the inactive and the repeated one included.
    EXPECT_EQ(state.Chart.size(), 5);
}

// Shows how the accounts of the rules become maps: one for each name, counted over keyword rules,
// both branches and split lines, with a type guessed from the first rule that uses it.
TEST(CopyRulesMaps, OneMapPerAccountFirstGuessAndSort)
{
    TSrcRule split = Adv(TRuleSide::rsDeposit, "GRANT", "Grants", "Other Income");
    // The first split goes to the "then" branch, the second to the "otherwise" branch. Rent is
    // thus used by two keyword rules and one split line, which makes three.
    AddSplit(split, "Interest");
    AddSplit(split, "Rent", true);
    TCopyState state = State(false, {Acct("Rent", "Expense"), Acct("Sales", "Income")},
                             {Kw(kTableJournal, "LANDLORD", "Rent"), Kw(kTableDebit, "LEASE", "rent"),
                              Kw(kTableJournal, "SQUARE", "Sales"), Kw(kTableDeposit, "STRIPE", "Sales"),
                              Kw(kTableDeposit, "SHOPIFY", "Sales"), split});

    // Rent and rent are one map of three uses (the split line counts too), matched once.
    const TAcctMap &rent = MapNamed(state, "RENT");
    EXPECT_EQ(rent.Src, "Rent");
    EXPECT_EQ(rent.NRules, 3);
    EXPECT_EQ(rent.How, kHowSame);
    // The journal rule comes first, so Sales is guessed Expense though deposit rules use it too.
    EXPECT_EQ(MapNamed(state, "Sales").GuessType, "Expense");
    // Every account of an advanced deposit rule is guessed Income.
    for (const char *account : {"Grants", "Other Income", "Interest"}) {
        EXPECT_EQ(MapNamed(state, account).GuessType, "Income") << account;
        // The type for a new account starts out as the guess, so creating one without touching the
        // type box uses it.
        EXPECT_EQ(MapNamed(state, account).NewType, "Income") << account;
    }
    // Unset first (by uses, then name), then the matched ones by uses.
    QStringList order;
    for (const TAcctMap &map : state.Maps)
        order << map.Src;
    // The three unset accounts have one use each and go by name. Rent and Sales are matched and
    // have three uses each, so again the name decides.
    EXPECT_EQ(order, (QStringList{"Grants", "Interest", "Other Income", "Rent", "Sales"}));
    EXPECT_EQ(CountUnsetMaps(state.Maps), 3);
}

// A journal client takes all keyword rules into its journal table. Another client keeps deposit
// and debit rules where they were, whatever the account's type, and has journal rules sorted by
// it: income to deposit, the rest and the unknown to debit.
TEST(CopyRulesTarget, TableByClientKindAndType)
{
    struct Case
    {
        bool journalClient;
        const char *table;
        const char *chartType;   // type of the destination account; "" unknown
        bool create;
        const char *target;
    };
    const QList<Case> cases{
        {true, kTableJournal, "Income", false, kTableJournal},
        {true, kTableDeposit, "Income", false, kTableJournal},
        {true, kTableDebit, "Expense", false, kTableJournal},
        {false, kTableDeposit, "Expense", false, kTableDeposit},
        {false, kTableDebit, "Income", false, kTableDebit},
        {false, kTableJournal, "Income", false, kTableDeposit},
        {false, kTableJournal, "OtherIncome", false, kTableDeposit},
        {false, kTableJournal, "Expense", false, kTableDebit},
        {false, kTableJournal, "", false, kTableDebit},
        {false, kTableJournal, "Other Income", true, kTableDeposit},
    };
    for (const Case &c : cases) {
        // An account of another name keeps the chart from being empty in the cases where the
        // destination is yet to be created.
        QList<TChartAcct> chart{Acct("Other", "Expense")};
        if (!c.create)
            chart << Acct("Dest", c.chartType);
        TCopyState state = State(c.journalClient, chart, {Kw(c.table, "WORD", "Dest")});
        if (c.create) {
            // Two steps as in the window: false picks the account by name, true sets the type of
            // the account to be created.
            ASSERT_TRUE(DestPicked(state, 0, false, "Dest"));
            ASSERT_TRUE(DestPicked(state, 0, true, c.chartType));
            // Makes sure the case tests a new account. Had the name matched, the type would come
            // from the chart.
            ASSERT_EQ(state.Maps[0].How, kHowCreate);
        }
        EXPECT_EQ(TargetTable(state, state.Rules[0]), QString::fromLatin1(c.target))
            << c.table << " " << c.chartType << " journal client " << c.journalClient;
    }
}

// The match page says beside a rule why it will not be copied. This runs one rule into each of the
// reasons and leaves two that pass, whose note is empty.
TEST(CopyRulesNotes, MatchPageNotesAndKindNotes)
{
    TSrcRule debitAdv = Adv(TRuleSide::rsDebit, "FUEL", "Fuel");
    TSrcRule journalAdv = Adv(TRuleSide::rsJournal, "LOAN", "Fuel");
    TSrcRule splitOut = Adv(TRuleSide::rsJournal, "SPLIT", "Fuel");
    AddSplit(splitOut, "Meals");
    // 80 characters is the longest keyword that is taken, and 81 is one too many.
    const QString word80(80, QLatin1Char('W'));
    const QString word81(81, QLatin1Char('X'));
    TCopyState state =
        State(true, {Acct("Fuel", "Expense"), Acct("Meals", "Expense")},
              {Kw(kTableDebit, "SHELL", "Fuel"), Kw(kTableDebit, "SHELL OIL", "Fuel"),
               Kw(kTableDebit, word80.toUtf8().constData(), "Fuel"), Kw(kTableDebit, word81.toUtf8().constData(), "Fuel"),
               debitAdv, journalAdv, splitOut, Kw(kTableDebit, "DINER", "Meals")});
    // The client's keyword contains both SHELL and SHELL OIL, so both rules are held back although
    // neither equals it.
    state.Existing.insert(kTableJournal, {"SHELL OIL 123"});
    // Leaves out one account. A keyword rule on it and an advanced rule that uses it in a split
    // line are both dropped, with different words.
    DestPicked(state, FindMap(state.Maps, "Meals"), false, kLeaveRulesOut);

    const QStringList notes = [&] {
        QStringList list;
        for (const TSrcRule &rule : state.Rules)
            list << CopyNote(state, rule);
        return list;
    }();
    EXPECT_EQ(notes, (QStringList{"Not copied: this client already has \"SHELL OIL 123\"",
                                  "Not copied: this client already has \"SHELL OIL 123\"", "",
                                  "Not copied: keyword too long", "Not copied: this client uses journal rules", "",
                                  "Not copied: an account it uses is left out",
                                  "Not copied: its account is left out"}));
    // The last argument picks the longer wording, the one the preview lists.
    EXPECT_EQ(KindNote(state, debitAdv, true), "advanced debit rules do not become journal rules");
    EXPECT_EQ(KindNote(state, Adv(TRuleSide::rsDeposit, "X", "Fuel"), true),
              "advanced deposit rules do not become journal rules");
    // The same rules against the other kind of client: now the advanced journal rule is the one
    // without a place.
    state.IsJournal = false;
    EXPECT_EQ(KindNote(state, journalAdv, true), "advanced journal rules do not become deposit or debit rules");
    EXPECT_EQ(KindNote(state, journalAdv, false), "this client uses deposit and debit rules");
}

// Follows seven rules into the preview: three keyword rules and one advanced rule go, three stay
// behind. The caption counts the 3 + 1 that go.
TEST(CopyRulesPreview, ReasonsLinesBodyAndNote)
{
    TSrcRule debitAdv = Adv(TRuleSide::rsDebit, "FUEL", "Fuel", nullptr, "Fuel over 100");
    TCopyState state = State(true, {Acct("Fuel", "Expense"), Acct("Sales", "Income")},
                             {Kw(kTableDebit, "SHELL", "Fuel"), Kw(kTableDebit, "SHELL OIL", "Fuel"),
                              Kw(kTableDeposit, "STRIPE", "Sales"), Kw(kTableDebit, "UBER", "Travel"),
                              Kw(kTableDebit, "LYFT", "Taxi"), debitAdv, Adv(TRuleSide::rsJournal, "LOAN", "Fuel", nullptr, "Loan")});
    // The name is not in the chart, so it is to be created, and the guess for a debit rule makes
    // it an Expense account.
    DestPicked(state, FindMap(state.Maps, "Travel"), false, "Travel");   // a new account
    DestPicked(state, FindMap(state.Maps, "Taxi"), false, "");            // left out

    // The second argument holds the keywords the client has by table, the third the names its
    // QuickBooks lacks.
    const TCopyPreview preview = BuildPreview(state, {{kTableJournal, {"AMAZON"}}}, "Acme Supply, Bo's Deli");
    EXPECT_EQ(preview.Keyword, 3);
    EXPECT_EQ(preview.Advanced, 1);
    EXPECT_EQ(preview.LeftOut, 3);
    EXPECT_EQ(preview.NewAccounts, 1);
    // SHELL OIL is stopped by SHELL from the same copy, not by a rule the client had: a keyword
    // accepted earlier counts as taken. An advanced rule left out is named by its keyword, while
    // one that is copied is listed by its name.
    EXPECT_EQ(preview.LeftOutText, "\nSHELL OIL:  this client already has SHELL"
                                   "\nLYFT:  account left out"
                                   "\nAdvanced rule for FUEL:  advanced debit rules do not become journal rules");
    EXPECT_EQ(preview.Lines, (QStringList{"SHELL  \u2192  Fuel  (Expense)", "STRIPE  \u2192  Sales  (Income)",
                                          "UBER  \u2192  Travel  (Expense)", "Advanced rule:  Loan",
                                          "New account in QuickBooks:  Travel  (Expense)"}));
    EXPECT_EQ(preview.Body, "\u2022  3 keyword rules copied to Harbor Dental\n"
                            "\u2022  1 advanced rule, after the ones Harbor Dental already has\n"
                            "\u2022  1 new account created in QuickBooks first\n"
                            "\u2022  3 rules left out, listed below");
    // The parts of the note have a fixed order: what is left out, the change of rule kind, the
    // missing names, the session.
    EXPECT_EQ(preview.Note, "Left out:" + preview.LeftOutText + "\n\n"
                            "Deposit and debit keyword rules become journal rules.\n\n"
                            "Harbor Dental's QuickBooks does not have these names yet: Acme Supply, Bo's Deli.\n\n"
                            "When you click Copy, Tavrel asks what to do.\n\n"
                            "All of it is one session in the client's rule history: Undo takes it back.");
    EXPECT_TRUE(preview.CopyEnabled);
    EXPECT_EQ(preview.CopyCaption, "Copy 4 rules");
}

// The client's keywords are looked up under the table a rule goes to. A journal rule on an Expense
// account becomes a debit rule, so it meets the keyword stored for the debit table.
TEST(CopyRulesPreview, ExistingKeywordsLengthsAndJournalNote)
{
    const QString word80(80, QLatin1Char('W'));
    const QString word81(81, QLatin1Char('X'));
    TCopyState state = State(false, {Acct("Fuel", "Expense")},
                             {Kw(kTableJournal, "SHELL", "Fuel"), Kw(kTableJournal, word80.toUtf8().constData(), "Fuel"),
                              Kw(kTableJournal, word81.toUtf8().constData(), "Fuel")});
    const TCopyPreview preview = BuildPreview(state, {{kTableDebit, {"SHELL OIL 123"}}}, {});
    EXPECT_EQ(preview.LeftOutText, "\nSHELL:  this client already has SHELL OIL 123\n" + word81 + ":  keyword too long");
    EXPECT_EQ(preview.Keyword, 1);
    EXPECT_EQ(preview.CopyCaption, "Copy 1 rule");
    // The sentence on journal rules appears because the source has some, and the one for the
    // opposite direction must stay away.
    EXPECT_TRUE(preview.Note.contains("Journal rules become deposit rules when their account is income, debit rules "
                                      "otherwise.\n\n"));
    EXPECT_FALSE(preview.Note.contains("become journal rules"));
}

// A long list is cut after eight entries and closes with the number of the others, here 11 - 8 =
// 3.
TEST(CopyRulesPreview, ElevenLeftOutListEightThenMore)
{
    QList<TSrcRule> rules;
    // Two digits with a leading zero, so the words run from WORD00 to WORD10.
    for (int i = 0; i < 11; ++i)
        rules << Kw(kTableDebit, QStringLiteral("WORD%1").arg(i, 2, 10, QLatin1Char('0')).toUtf8().constData(), "Gone");
    TCopyState state = State(false, {}, rules);
    // The eleven rules share one account and so one map at index 0, and this single pick leaves
    // them all out.
    DestPicked(state, 0, false, kLeaveRulesOut);
    const TCopyPreview preview = BuildPreview(state, {}, {});
    EXPECT_EQ(preview.LeftOut, 11);
    const QStringList lines = preview.LeftOutText.split('\n');
    // The text begins with a line end, so splitting it gives an empty first piece. The eighth
    // rule, WORD07, is therefore at index 8.
    ASSERT_EQ(lines.size(), 10);   // the leading line end, eight rules, "and 3 more"
    EXPECT_EQ(lines[8], "WORD07:  account left out");
    EXPECT_EQ(lines[9], "and 3 more");
    EXPECT_FALSE(preview.CopyEnabled);
    // With nothing to copy the body has no lines for zero counts and the button is off.
    EXPECT_EQ(preview.Body, "\u2022  11 rules left out, listed below");
}

// Checks the rows that are sent: the table follows from the destination's type, and the party
// column follows from the table.
TEST(CopyRulesRequest, KeywordRowsByTargetSide)
{
    TCopyState state = State(false, {Acct("Grants", "OtherIncome"), Acct("Fuel", "Expense")},
                             {Kw(kTableJournal, "STATE GRANT", "Grants", "State of Ohio", false, "Grant"),
                              Kw(kTableJournal, "PARKING", "Mystery", "", false),
                              Kw(kTableDebit, "SHELL", "Fuel", "Shell", true)});
    state.Session = "C261217090501ABCD1234";
    DestPicked(state, FindMap(state.Maps, "Mystery"), false, "Mystery");
    DestPicked(state, FindMap(state.Maps, "Mystery"), true, "");   // no type: unknown
    // Picking gave the new account a type, and it is taken away here to reach the case of an
    // unknown type, which goes to the debit table.
    state.Maps[FindMap(state.Maps, "Mystery")].NewType.clear();
    TRuleNameList names;
    // One name comes out of three rules: the second has no party and the third is flagged to have
    // none. The first goes to the deposit table, so its party is a customer.
    CollectCopyNames(state, {}, names);
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0].Kind, TRuleNameKind::rnCustomer);
    // What the check on names settles on. The row below has to carry this spelling and not the one
    // in the source rule.
    names[0].Use = "State Of Ohio";

    // After the state come the client's keywords, the checked names, the refused accounts, the
    // accounts created, the source of priorities and the stamp. An empty priority function is
    // enough here, as there is no advanced rule.
    const TCopyRequest copy = BuildCopyRequest(state, {}, names, {}, {}, {}, kStamp);
    EXPECT_EQ(copy.Request.value("session").toString(), state.Session);
    EXPECT_EQ(copy.Request.value("kind").toString(), "COPY");
    EXPECT_EQ(copy.Request.value("client_id").toInt(), 12);
    EXPECT_EQ(copy.Request.value("title").toString(), "Copied from Maple Bakery");
    ASSERT_EQ(copy.Count(), 3);
    const QJsonObject grant = RowOf(copy, 0);
    EXPECT_EQ(grant.value("table").toString(), kTableDeposit);
    EXPECT_EQ(grant.value("row").toObject(),
              (QJsonObject{{"CLIENT_ID", 12}, {"RULE_NAME", "Grant"}, {"WORD", "STATE GRANT"}, {"ACCOUNT", "Grants"},
                           {"CUSTOMER_ACCOUNT", "State Of Ohio"}, {"EMPTY_CUSTOMER_ACC", false}}));
    const QJsonObject parking = RowOf(copy, 1);
    EXPECT_EQ(parking.value("table").toString(), kTableDebit);
    // A rule without a name takes its keyword as the name. An empty party sets the flag for "no
    // party", although the source rule did not have it set.
    EXPECT_EQ(parking.value("row").toObject(),
              (QJsonObject{{"CLIENT_ID", 12}, {"RULE_NAME", "PARKING"}, {"WORD", "PARKING"}, {"ACCOUNT", "Mystery"},
                           {"VENDOR_ACCOUNT", ""}, {"EMPTY_VENDOR_ACC", true}}));
    const QJsonObject shell = RowOf(copy, 2).value("row").toObject();
    // The flag wins over the text: the source rule has a party, and it is not sent.
    EXPECT_EQ(shell.value("VENDOR_ACCOUNT").toString(), "");
    EXPECT_TRUE(shell.value("EMPTY_VENDOR_ACC").toBool());
    // The type stands in brackets when it is known, and its key "OtherIncome" is written as two
    // words. The second rule has no type and so no brackets.
    EXPECT_EQ(copy.Lines, (QStringList{"STATE GRANT  \u2192  Grants  (Other Income),  customer State Of Ohio",
                                       "PARKING  \u2192  Mystery", "SHELL  \u2192  Fuel  (Expense)"}));

    // A deposit rule copied to a journal client: a journal row with the vendor columns.
    TCopyState journal = State(true, {Acct("Sales", "Income")}, {Kw(kTableDeposit, "STRIPE", "Sales", "Stripe")});
    const QJsonObject row = RowOf(BuildCopyRequest(journal, {}, {}, {}, {}, {}, kStamp), 0);
    EXPECT_EQ(row.value("table").toString(), kTableJournal);
    EXPECT_EQ(row.value("row").toObject().value("VENDOR_ACCOUNT").toString(), "Stripe");
    EXPECT_FALSE(row.value("row").toObject().contains("CUSTOMER_ACCOUNT"));
}

// Advanced rules are sent with new priorities and with their accounts replaced, in the columns as
// well as in the stored definition.
TEST(CopyRulesRequest, AdvancedRowsPrioritiesPerSideAndMapping)
{
    TSrcRule a = Adv(TRuleSide::rsDeposit, "GRANT", "Grants", "Misc", "Grants in", "State");
    AddSplit(a, "Misc");
    TSrcRule b = Adv(TRuleSide::rsDebit, "FUEL", "Fuel", nullptr, "Fuel");
    TSrcRule c = Adv(TRuleSide::rsDeposit, "REFUND", "Misc");
    TSrcRule d = Adv(TRuleSide::rsDeposit, "INTEREST", "Misc");
    TCopyState state = State(false, {Acct("Grant Income", "Income"), Acct("Fuel", "Expense"), Acct("Misc Income", "Income")},
                             {a, b, c, d});
    // The two source accounts have no match in this chart, so both are sent to accounts of other
    // names; the rows can then show that the mapping was applied.
    DestPicked(state, FindMap(state.Maps, "Grants"), false, "Grant Income");
    DestPicked(state, FindMap(state.Maps, "Misc"), false, "Misc Income");
    TRuleNameList names;
    CollectCopyNames(state, {}, names);
    ASSERT_EQ(names.size(), 1);
    names[0].Use = "State of Ohio";
    QList<TRuleSide> asked;
    // Gives the first free priority of a side. It is asked once for each side, when the first rule
    // of that side comes up, and further rules count on from there in steps of ten.
    const TCopyRequest copy = BuildCopyRequest(state, {}, names, {}, {}, [&asked](TRuleSide side) {
        asked << side;
        return side == TRuleSide::rsDeposit ? 50 : 20;
    }, kStamp);
    ASSERT_EQ(copy.Advanced, 4);
    EXPECT_EQ(asked, (QList<TRuleSide>{TRuleSide::rsDeposit, TRuleSide::rsDebit}));
    QList<int> priorities;
    for (int i = 0; i < 4; ++i)
        priorities << RowOf(copy, i).value("row").toObject().value("PRIORITY").toInt();
    // Deposit, debit, deposit, deposit: the deposit rules take 50, 60 and 70, and the debit rule
    // between them takes 20 without using up a number of theirs.
    EXPECT_EQ(priorities, (QList<int>{50, 20, 60, 70}));

    const QJsonObject row = RowOf(copy, 0).value("row").toObject();
    EXPECT_EQ(RowOf(copy, 0).value("table").toString(), kTableAdv);
    // P is the stored letter of the deposit side.
    EXPECT_EQ(row.value("SIDE").toString(), "P");
    EXPECT_EQ(row.value("NAME").toString(), "Grants in");
    EXPECT_EQ(row.value("KEYWORD").toString(), "GRANT");
    EXPECT_EQ(row.value("ACCOUNT").toString(), "Grant Income");
    EXPECT_EQ(row.value("ELSE_ACCOUNT").toString(), "Misc Income");
    EXPECT_TRUE(row.value("ACTIVE").toBool());
    EXPECT_EQ(row.value("ORIGIN").toString(), "C");
    EXPECT_EQ(row.value("SRC_WORKSTATION").toString(), "3");
    EXPECT_EQ(row.value("SRC_USER").toString(), "mara");
    EXPECT_EQ(row.value("SRC_AT").toString(), "2026-12-17T09:05:01");
    // A rule without a second branch sends null here, not an empty text.
    EXPECT_TRUE(RowOf(copy, 1).value("row").toObject().value("ELSE_ACCOUNT").isNull());
    TAdvRule stored;
    // The definition is parsed back because it holds the accounts again. If only the columns were
    // mapped, the rule would still name the source client's accounts.
    ASSERT_TRUE(ParseRuleDef(row.value("DEF").toString(), stored));
    EXPECT_EQ(stored.ThenA.Account, "Grant Income");
    EXPECT_EQ(stored.ThenA.Entity, "State of Ohio");
    EXPECT_EQ(stored.ElseA.Account, "Misc Income");
    ASSERT_EQ(stored.ThenA.Splits.size(), 1);
    EXPECT_EQ(stored.ThenA.Splits[0].Account, "Misc Income");
    EXPECT_EQ(copy.Lines.first(), "Advanced rule:  Grants in");
    // An advanced rule without a name is listed by its keyword.
    EXPECT_EQ(copy.Lines.at(2), "Advanced rule:  REFUND");

    // Three rules of one side after a rule of priority 40: 50, 60, 70.
    TCopyState one = State(false, {Acct("Misc", "Income")}, {c, d, Adv(TRuleSide::rsDeposit, "FEE", "Misc")});
    const TCopyRequest three = BuildCopyRequest(one, {}, {}, {}, {}, [](TRuleSide) { return 50; }, kStamp);
    QList<int> tens;
    for (int i = 0; i < 3; ++i)
        tens << RowOf(three, i).value("row").toObject().value("PRIORITY").toInt();
    EXPECT_EQ(tens, (QList<int>{50, 60, 70}));
}

// Covers accounts that QuickBooks did not take. Keyword rules on such an account are held back,
// while the accounts that were created are reported in the request.
TEST(CopyRulesRequest, RefusedAccountsAndNothingLeft)
{
    TSrcRule splitUser = Adv(TRuleSide::rsDebit, "OFFICE", "Office");
    AddSplit(splitUser, "Water");
    TCopyState state = State(false, {Acct("Office", "Expense")},
                             {Kw(kTableDebit, "CITY WATER", "Water"), Kw(kTableDebit, "POWER CO", "Power"), splitUser});
    DestPicked(state, FindMap(state.Maps, "Water"), false, "Utilities:Water");
    DestPicked(state, FindMap(state.Maps, "Power"), false, "Power");
    // QuickBooks refused Water: its own rule is not sent; the split user goes with the name as chosen.
    const QJsonArray created{QJsonObject{{"name", "Power"}, {"type", "Expense"}}};
    // The refused account is given by its name in the source, "Water", and not by the path chosen
    // for it.
    const TCopyRequest copy = BuildCopyRequest(state, {}, {}, {"Water"}, created, {}, kStamp);
    EXPECT_EQ(copy.Request.value("accounts_created").toArray(), created);
    // Of three rules two remain: the keyword rule on Power and the advanced rule.
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(RowOf(copy, 0).value("row").toObject().value("WORD").toString(), "POWER CO");
    TAdvRule stored;
    ASSERT_TRUE(ParseRuleDef(RowOf(copy, 1).value("row").toObject().value("DEF").toString(), stored));
    EXPECT_EQ(stored.ThenA.Splits[0].Account, "Utilities:Water");

    // Everything left out or refused: nothing to send.
    DestPicked(state, FindMap(state.Maps, "Office"), false, kLeaveRulesOut);
    // The advanced rule falls with its main account, which is left out, and the two keyword rules
    // fall with the refused ones, so the request is empty.
    EXPECT_EQ(BuildCopyRequest(state, {}, {}, {"Water", "Power"}, {}, {}, kStamp).Count(), 0);
}

// Follows the match page from two open accounts to none and checks the grid, the summary and the
// buttons after each pick.
TEST(CopyRulesMatchPage, GridSummarySelectionAndUsedBy)
{
    QList<TSrcRule> rules;
    // Five rules on one account: the grid names three keywords and then says "and 2 more".
    for (const char *word : {"A1", "A2", "A3", "A4", "A5"})
        rules << Kw(kTableDebit, word, "Supplies");
    rules << Kw(kTableDebit, "RENT CO", "Rent") << Kw(kTableDebit, "LOAN <X> & CO", "Loan");
    TCopyState state = State(false, {Acct("Rent", "Expense")}, rules);
    // The second argument is the row selected before, -1 for none, which selects the first. The
    // third says whether suggestions can be offered.
    TMapGridView view = FillMapGrid(state, -1, true);
    ASSERT_EQ(view.Rows.size(), 3);
    EXPECT_EQ(view.Rows[0].Html,
              "<b>Supplies</b>   <font color=\"#8C8C8C\">A1, A2, A3 and 2 more</font>");
    // Keywords are put into markup, so signs such as & and < are escaped; otherwise part of the
    // keyword would be read as a tag.
    EXPECT_EQ(view.Rows[1].Html, "<b>Loan</b>   <font color=\"#8C8C8C\">LOAN &lt;X&gt; &amp; CO</font>");
    EXPECT_EQ(view.Rows[0].Rules, "5");
    // The leading spaces are part of the cell text.
    EXPECT_EQ(view.Rows[0].Dest, "   Choose an account");
    EXPECT_EQ(view.Rows[2].Dest, "   Rent");
    EXPECT_EQ(view.Rows[2].Type, "Expense");
    EXPECT_EQ(view.Rows[2].How, kHowSame);
    EXPECT_EQ(view.Summary, "1 of 3 accounts used by Maple Bakery's rules go to an account in Harbor Dental's chart. "
                            "Choose where the other 2 go, or leave their rules out.");
    // Next stays off while an account is still open.
    EXPECT_FALSE(view.NextEnabled);
    EXPECT_TRUE(view.SuggestVisible);
    EXPECT_EQ(view.SelectRow, 0);

    // A pick does not sort the list again: this map stays at row 0, and row 1 is still the next
    // one.
    DestPicked(state, 0, false, "Supplies");
    view = FillMapGrid(state, 0, true);
    EXPECT_EQ(view.Rows[0].Dest, "   New:  Supplies");
    EXPECT_EQ(view.Summary, "1 of 3 accounts used by Maple Bakery's rules go to an account in Harbor Dental's chart, "
                            "1 will be created. Choose where the other 1 go, or leave their rules out.");
    DestPicked(state, 1, false, kLeaveRulesOut);
    view = FillMapGrid(state, 1, false);
    EXPECT_EQ(view.Rows[1].Dest, "   Its rules are left out");
    EXPECT_EQ(view.Rows[1].Type, "");
    // Nothing is open any more, so the call to choose gives way to a request to check, and Next
    // comes on.
    EXPECT_TRUE(view.Summary.endsWith(", 1 will be created, 1 left out. Check them, then click Next."));
    EXPECT_TRUE(view.NextEnabled);
    EXPECT_FALSE(view.SuggestVisible);
    EXPECT_EQ(view.SelectRow, 1);
    // Fewer maps than the remembered row: the last is selected.
    EXPECT_EQ(FillMapGrid(state, 9, false).SelectRow, 2);
}

// Covers what typing or picking an account does to a map. The value is trimmed and looked up
// without regard to case: a name in the chart is taken in the chart's spelling, an unknown one
// becomes a new account.
TEST(CopyRulesMatchPage, DestPickedCases)
{
    TCopyState state = State(false, {Acct("Sales", "Income"), Acct("Store Income", "Income")},
                             {Kw(kTableDeposit, "STRIPE", "sales"), Kw(kTableDeposit, "ETSY", "Craft Sales")});
    const int craft = FindMap(state.Maps, "Craft Sales");
    struct Case
    {
        const char *value;
        const char *how;
        const char *dest;
        const char *type;
    };
    // The cases run one after the other on the same map. The type stays Income throughout, as
    // picking an existing account or leaving the rules out does not touch it, so a later "create"
    // still has the guess.
    const QList<Case> cases{
        {"  Crafts  ", kHowCreate, "Crafts", "Income"},   // the guess stays
        {"store income", kHowYours, "Store Income", "Income"},
        {"Leave its rules out", kHowLeaveOut, "", "Income"},
        {"", kHowLeaveOut, "", "Income"},
        {"SALES", kHowYours, "Sales", "Income"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(DestPicked(state, craft, false, c.value));
        EXPECT_EQ(state.Maps[craft].How, c.how) << c.value;
        EXPECT_EQ(state.Maps[craft].Dest, c.dest) << c.value;
        EXPECT_EQ(state.Maps[craft].NewType, c.type) << c.value;
    }
    const int sales = FindMap(state.Maps, "sales");
    DestPicked(state, sales, false, "Store Income");
    EXPECT_EQ(state.Maps[sales].How, kHowYours);
    DestPicked(state, sales, false, "Sales");
    // Going back to the account of the same name restores the state "same", so the page does not
    // call it the user's own choice.
    EXPECT_EQ(state.Maps[sales].How, kHowSame);
    // A map without a type gets Expense when created; the type box sets the key.
    state.Maps[craft].NewType.clear();
    DestPicked(state, craft, false, "Crafts");
    EXPECT_EQ(state.Maps[craft].NewType, "Expense");
    DestPicked(state, craft, true, "Other Income");
    // The type box shows "Other Income" and the map stores the key without the space.
    EXPECT_EQ(state.Maps[craft].NewType, "OtherIncome");
    // There are two maps, so 5 and -1 are out of range: the pick is refused with false.
    EXPECT_FALSE(DestPicked(state, 5, false, "Sales"));
    EXPECT_FALSE(DestPicked(state, -1, false, "Sales"));
}

// The panel beside the grid explains one account: where it can go and what becomes of the rules
// that use it. This goes through the states unset, in the chart, new and left out.
TEST(CopyRulesMatchPage, DetailPanelEntriesKindsAndNotes)
{
    TSrcRule otherwise = Adv(TRuleSide::rsDebit, "COSTCO", "Supplies", "Fees", "Costco");
    TSrcRule split = Adv(TRuleSide::rsDebit, "AMEX", "Card", nullptr, "");
    AddSplit(split, "Fees");
    TCopyState state = State(false,
                             {Acct("Bank Fees", "Expense"), Acct("Sales", "Income"), Acct("Payables", "AccountsPayable"),
                              Acct("Receivables", "AccountsReceivable"), Acct("Supplies", "Expense"), Acct("Card", "CreditCard")},
                             {Kw(kTableJournal, "WIRE FEE", "Fees", "Chase"), Kw(kTableDebit, "ATM", "Fees", "Chase", true),
                              otherwise, split});
    const int fees = FindMap(state.Maps, "Fees");
    // MapDetail works from the maps as they are at the call, so it is asked again after each pick
    // below.
    std::optional<TMapDetail> detail = MapDetail(state, fees);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->HowText, "Used by 4 rules. Pick the account it goes to in this client's chart, create it, or "
                               "leave its rules out.");
    // Six accounts in the chart and, in front of them, the entry for creating the account under
    // its own name.
    ASSERT_EQ(detail->Entries.size(), 7);
    EXPECT_EQ(detail->Entries[0].Name, "Fees");
    EXPECT_EQ(detail->Entries[0].Mark, "create it");
    EXPECT_TRUE(detail->Entries[0].IsNew);
    // A name that is not in the list gives a default entry, so the checks below compare with empty
    // values.
    const auto entry = [&](const char *name) {
        for (const TPickEntry &e : detail->Entries)
            if (e.Name == QLatin1String(name))
                return e;
        return TPickEntry{};
    };
    // Accounts of the guessed type have rank 0 and come before the others. The guess is Expense,
    // so the Income account has rank 1.
    EXPECT_EQ(entry("Bank Fees").Rank, 0);
    EXPECT_EQ(entry("Bank Fees").Info, "Expense");
    EXPECT_EQ(entry("Sales").Rank, 1);
    // A receivables account is shown but cannot be picked, while a payables account can.
    EXPECT_TRUE(entry("Receivables").Off);
    EXPECT_FALSE(entry("Payables").Off);
    EXPECT_FALSE(detail->TypeVisible);
    EXPECT_FALSE(detail->DestNone);   // an unset map shows the hint, not "Leave its rules out"
    EXPECT_EQ(detail->RulesHeading, "ITS 4 RULES");
    QStringList kinds, parties;
    for (const TDetailRule &rule : detail->Rules)
        kinds << rule.Kind, parties << rule.Party;
    // Without a destination a journal rule is counted as money out, the same default that
    // TargetTable uses.
    EXPECT_EQ(kinds, (QStringList{"Journal, money out here", "Money out", "Money out, advanced, otherwise",
                                  "Money out, advanced, split"}));
    // The second rule has a party in its text, but its flag says none, so nothing is shown.
    EXPECT_EQ(parties, (QStringList{"Chase", "", "", ""}));
    EXPECT_EQ(detail->Rules[3].Keyword, "AMEX");

    // To an Income account, the journal rule turns into money in here.
    DestPicked(state, fees, false, "Sales");
    detail = MapDetail(state, fees);
    EXPECT_EQ(detail->Rules[0].Kind, "Journal, money in here");
    EXPECT_EQ(detail->DestValue, "Sales");
    // Not in the chart, so the box for the type appears. It says Expense: the guess comes from the
    // rules and not from the word Income in the name.
    DestPicked(state, fees, false, "Fee Income");
    detail = MapDetail(state, fees);
    EXPECT_TRUE(detail->TypeVisible);
    EXPECT_TRUE(detail->DestNew);
    EXPECT_EQ(detail->TypeValue, "Expense");
    DestPicked(state, fees, false, kLeaveRulesOut);
    detail = MapDetail(state, fees);
    EXPECT_EQ(detail->HowText, "Its 4 rules are left out. Pick an account to copy them.");
    EXPECT_EQ(detail->DestValue, "");
    EXPECT_TRUE(detail->DestNone);
    // The keyword rule loses its own account. The advanced rule keeps Supplies in its first branch
    // and falls for the account in its second one, hence the other wording.
    EXPECT_EQ(detail->Rules[1].Note, "Not copied: its account is left out");
    EXPECT_EQ(detail->Rules[2].Note, "Not copied: an account it uses is left out");
    // An index outside the list gives no detail at all.
    EXPECT_FALSE(MapDetail(state, 99));

    const int supplies = FindMap(state.Maps, "Supplies");
    detail = MapDetail(state, supplies);
    EXPECT_EQ(detail->HowText, "This client's chart has an account with the same name.");
    EXPECT_EQ(detail->RulesHeading, "ITS RULE");
    EXPECT_EQ(detail->Entries[0].Name, "Bank Fees");   // in the chart: no new entry first
}

// The sentences shown after a copy and after its undo, and the facts written to the log. Parts
// that would speak of zero accounts are left out, and the singular is used for one.
TEST(CopyRulesDone, SummaryNoteUndoAndLogTexts)
{
    EXPECT_EQ(CopySummaryText(3, 0, "Maple Bakery", "Harbor Dental"),
              "Tavrel copied 3 rules from Maple Bakery to Harbor Dental. Please check the rules in the Rules window "
              "before you send the next statement of Harbor Dental.");
    EXPECT_EQ(CopySummaryText(1, 2, "A", "B"),
              "Tavrel copied 1 rule from A to B. Tavrel also added 2 accounts to QuickBooks. Please check the rules in "
              "the Rules window before you send the next statement of B.");
    // With no refused account the note consists of the advice on undoing alone; otherwise the
    // refused names come first.
    EXPECT_EQ(CopyDoneNote({}), "To undo this, click Undo the copy. You can also undo it later: open the Rules window, "
                                "then click History.");
    EXPECT_TRUE(CopyDoneNote({"Water", "Gas"}).startsWith("QuickBooks did not add the account Water, Gas. So Tavrel "
                                                          "did not copy the rules for it. To undo this"));
    // Undo takes back rules only. The sentence on accounts that stay in QuickBooks is added when
    // some were created.
    EXPECT_EQ(UndoneBodyText(1, "B", 0), "1 rule was taken back: B's rules are as they were before the copy.");
    EXPECT_EQ(UndoneBodyText(0, "B", 2), "0 rules were taken back: B's rules are as they were before the copy. The "
                                         "accounts created in QuickBooks stay there.");
    TCopyState state;
    state.ClientID = 12;
    state.ClientName = "Harbor Dental";
    state.SrcName = "Maple Bakery";
    state.Session = "C1";
    // The facts are parted by semicolons, while several refused accounts are joined by commas
    // within one fact.
    EXPECT_EQ(CopyLogFacts(state, 3, 1, 1, {"Water", "Gas"}, 250),
              "client=12 Harbor Dental; from=Maple Bakery; kind=copy; session=C1; keyword_rules=3; advanced_rules=1; "
              "accounts_created=1; accounts_failed=Water, Gas; where=copy_rules; ms=250");
    EXPECT_EQ(UndoLogFacts(state, 4),
              "client=12 Harbor Dental; from=Maple Bakery; kind=copy; session=C1; undone=4; where=copy_rules");
}

// Small helpers of the wizard, with the inputs at the edge of what they accept.
TEST(CopyRulesSmall, Routines)
{
    // An ampersand is escaped even where it already begins an entity, so the text shows exactly as
    // it was typed.
    EXPECT_EQ(EscapeHtml("a&lt;<b>"), "a&amp;lt;&lt;b&gt;");
    EXPECT_EQ(CountText(0, "rule", "rules"), "0 rules");
    EXPECT_EQ(CountText(1, "keyword rule", "keyword rules"), "1 keyword rule");
    EXPECT_EQ(SideOfTable("tv_deposit_rules"), TRuleSide::rsDeposit);
    EXPECT_EQ(SideOfTable("TV_RULES"), TRuleSide::rsJournal);
    // The advanced table stands for no single side. It falls through to debit, so the side of an
    // advanced rule has to be taken from the rule itself.
    EXPECT_EQ(SideOfTable("TV_ADV_RULES"), TRuleSide::rsDebit);
    EXPECT_EQ(NameKindOfSide(TRuleSide::rsJournal), TRuleNameKind::rnEither);
    EXPECT_EQ(SquashName("office-supplies 2."), "OFFICESUPPLIES2");
    // The last part of a path, trimmed after the split.
    EXPECT_EQ(LeafName(" Utilities : Gas "), "Gas");
    // One keyword contains the other once case and outer spaces are put aside. An empty keyword
    // overlaps nothing; otherwise a blank rule would block every copy.
    EXPECT_TRUE(KeywordsOverlap(" amazon", "AMAZON MKTP"));
    EXPECT_FALSE(KeywordsOverlap("", "AMAZON"));
    EXPECT_FALSE(KeywordsOverlap("SHELL", "SHEL L"));
    // A block 60 wide moves across the bar. Its right edge is at 160 times the first argument and
    // both edges are cut to the bar: at 0.25 the edges -20 and 40 give 0 and 40, at 1.5 the edges
    // 180 and 240 give 180 and 200. After 200 + 60 = 260 it has left the bar and begins again.
    EXPECT_EQ(CopyBarSegment(0, 200), qMakePair(0, 0));
    EXPECT_EQ(CopyBarSegment(0.25, 200), qMakePair(0, 40));
    EXPECT_EQ(CopyBarSegment(1.0, 200), qMakePair(100, 160));
    EXPECT_EQ(CopyBarSegment(1.5, 200), qMakePair(180, 200));
    EXPECT_EQ(CopyBarSegment(260.0 / 160, 200), qMakePair(0, 0));   // starts again
}

// Reads rules, counts and keywords out of tables that hold several clients while the tables are
// filtered to one of them. The reading has to see past that filter and leave it in place.
TEST(CopyRulesTables, ClientsRulesAndKeywordsFromClones)
{
    // Keyword tables of several clients; the tables' own cursors are filtered to client 12.
    auto journal = std::make_unique<TMemTable>();
    // The second row has a blank keyword and the third a blank account. Both count as rows of the
    // client but are no rules to copy.
    auto deposit = KeywordTable(TRuleSide::rsDeposit, {TKwRow(1, "STRIPE", "Sales", "Stripe"),
                                                       TKwRow(2, "  ", "Sales"), TKwRow(3, "SQUARE", "  ")});
    auto debit = KeywordTable(TRuleSide::rsDebit, {TKwRow(4, " SHELL ", " Fuel ", " Shell ", true)});
    for (TMemTable *t : {deposit.get(), debit.get()}) {
        // The rows are given to client 7 first; the row of client 12 is added after this loop, so
        // it keeps its own ID.
        for (t->First(); !t->Eof(); t->Next()) {
            t->Edit();
            t->FieldByName("CLIENT_ID").SetAsInteger(7);
            t->Post();
        }
        t->Append();
        t->FieldByName("CLIENT_ID").SetAsInteger(12);
        t->FieldByName("WORD").SetAsString("OWN WORD");
        t->FieldByName("ACCOUNT").SetAsString("Own");
        t->Post();
        // Hides the rows of client 7 from the table's own cursor, as when client 12 is open.
        t->SetFilter("CLIENT_ID = 12");
        t->SetFiltered(true);
    }
    TAdvRule rule = NewKeywordAdvRule(TRuleSide::rsDeposit, "GRANT");
    rule.ThenA.Present = true;
    rule.ThenA.Account = "Grants";
    const QString def = BuildRuleDef(rule);
    // One row for each reason to skip: an unknown side, an inactive rule, a definition that cannot
    // be read and another client. Rows 20 and 24 are left.
    auto adv = AdvancedTable({TAdvRow(20, 7, "P", 10, def, "Grant", "GRANT"),
                              TAdvRow(21, 7, "X", 10, def, "Bad side", "GRANT"),
                              TAdvRow(22, 7, "P", 10, def, "Off", "GRANT", {}, false),
                              TAdvRow(23, 7, "P", 10, "not a rule", "Broken", "GRANT"),
                              TAdvRow(24, 7, "", 10, def, "No side", "GRANT"),
                              TAdvRow(25, 12, "P", 10, def, "Other client", "GRANT")});

    const QHash<qint64, int> counts = CountClientRules({journal.get(), deposit.get(), debit.get()});
    // Three deposit rows and one debit row. Blank rows are counted here, though ReadSourceRules
    // drops them. The journal table has no fields at all and adds nothing.
    EXPECT_EQ(counts.value(7), 4);
    EXPECT_EQ(counts.value(12), 2);

    TMemTable clients;
    clients.AddField("ID", ftInteger);
    clients.AddField("CLIENT_NAME", ftString, 100);
    clients.CreateDataSet();
    for (const auto &[id, name] : QList<QPair<int, QString>>{{12, "Harbor Dental"}, {7, " the acme shop "},
                                                            {9, "No Rules Inc"}, {8, "Acme Corp"}}) {
        clients.Append();
        clients.FieldByName("ID").SetAsInteger(id);
        clients.FieldByName("CLIENT_NAME").SetAsString(name);
        clients.Post();
    }
    // Client 12 is the one being copied to and is left off, and so is client 9, which has no
    // rules. The names are trimmed and sorted without regard to case.
    const QList<TCopyClient> list = CopyableClients(clients, {{7, 4}, {8, 1}, {12, 2}}, 12);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].Name, "Acme Corp");
    EXPECT_EQ(list[1].Name, "the acme shop");
    // The filter gives positions in the list, not client IDs. An empty filter gives the whole
    // list.
    EXPECT_EQ(FilterClients(list, " ACME "), (QList<int>{0, 1}));
    EXPECT_EQ(FilterClients(list, ""), (QList<int>{0, 1}));
    EXPECT_EQ(FilterClients(list, "corp"), (QList<int>{0}));
    EXPECT_EQ(PickNoteText("Acme Corp", 1, "Harbor Dental"),
              "Acme Corp has 1 keyword rule. Vendors and customers are copied as they are; each account is matched "
              "to Harbor Dental's chart on the next step.");

    TCopyState state;
    state.SrcID = 7;
    ReadSourceRules(state, journal.get(), deposit.get(), debit.get(), adv.get());
    // One deposit rule, one debit rule and two advanced rules, in that order. The checks below go
    // by these positions.
    ASSERT_EQ(state.Rules.size(), 4);
    EXPECT_EQ(state.Rules[0].Table, kTableDeposit);
    EXPECT_EQ(state.Rules[0].Entity, "Stripe");
    EXPECT_EQ(state.Rules[1].Word, "SHELL");
    EXPECT_EQ(state.Rules[1].Account, "Fuel");
    EXPECT_EQ(state.Rules[1].Entity, "Shell");
    // The flag and the party text are both kept as stored; which one counts is decided when the
    // rows are built.
    EXPECT_TRUE(state.Rules[1].EntityEmpty);
    EXPECT_TRUE(state.Rules[2].IsAdv);
    EXPECT_EQ(state.Rules[2].AdvName, "Grant");
    EXPECT_EQ(state.Rules[2].Account, "Grants");
    EXPECT_EQ(state.Rules[2].Adv.Side, TRuleSide::rsDeposit);
    EXPECT_EQ(state.Rules[3].AdvName, "No side");
    // The definition was written for the deposit side, but the row has no side, which reads as
    // debit. The column thus decides over the definition.
    EXPECT_EQ(state.Rules[3].Adv.Side, TRuleSide::rsDebit);
    EXPECT_FALSE(state.SrcJournal);
    // The tables' own cursors kept their filter.
    EXPECT_EQ(deposit->RecordCount(), 1);

    ReadSourceRules(state, journal.get(), deposit.get(), debit.get(), nullptr);
    // Two and not six: reading again replaces the earlier list. Without an advanced table the
    // keyword rules alone remain.
    EXPECT_EQ(state.Rules.size(), 2);
    EXPECT_EQ(ClientKeywords(debit.get(), 12), QStringList{"OWN WORD"});
    EXPECT_TRUE(ClientKeywords(journal.get(), 12).isEmpty());
}

// Covers the way of suggestions: the job that is sent lists the chart and the open accounts, and
// the answer is applied to those accounts that are still open.
TEST(CopyRulesSuggest, JobBodyAndAnswers)
{
    TCopyState state = State(false, {Acct("Utilities", "Expense"), Acct("Old Water", "Expense", false),
                                     Acct("Rent", "Expense")},
                             {Kw(kTableDebit, "CITY", "Water"), Kw(kTableDeposit, "ETSY", "Crafts"),
                              Kw(kTableDebit, "PG&E", "Power"), Kw(kTableDebit, "TOOLS", "Tools"),
                              Kw(kTableDebit, "LANDLORD", "Rent")});
    DestPicked(state, FindMap(state.Maps, "Tools"), false, "Rent");   // decided meanwhile
    state.Maps[FindMap(state.Maps, "Power")].Dest.clear();
    const QJsonObject job = BuildCopyMapJob(state, "Bakery", true);
    EXPECT_EQ(job.value("kind").toString(), "COPYMAP");
    EXPECT_EQ(job.value("title").toString(), "Copy rules from Maple Bakery");
    EXPECT_EQ(job.value("qb").toString(), "QBO");
    EXPECT_EQ(job.value("industry").toString(), "Bakery");
    EXPECT_TRUE(job.value("options").toObject().value("new_accounts").toBool());
    // The inactive account goes along, marked as such, unlike in the list offered for picking.
    EXPECT_EQ(job.value("chart").toArray().size(), 3);
    EXPECT_EQ(job.value("chart").toArray().at(1).toObject(),
              (QJsonObject{{"name", "Old Water"}, {"type", "Expense"}, {"active", false}}));
    // Only open accounts are asked about: Rent is matched and Tools has just been decided. The
    // type sent is the guess, Income for the account of the deposit rule.
    EXPECT_EQ(job.value("accounts").toArray(),
              (QJsonArray{QJsonObject{{"name", "Crafts"}, {"type", "Income"}},
                          QJsonObject{{"name", "Power"}, {"type", "Expense"}},
                          QJsonObject{{"name", "Water"}, {"type", "Expense"}}}));

    // The first item names an inactive account, the fourth a map decided meanwhile and the fifth
    // no map at all, so none of these is applied. The second and the third are, which makes the
    // two counted below.
    const QJsonArray items{
        QJsonObject{{"GROUP_KEY", "water"}, {"ACCOUNT", "Old Water"}, {"NEW_NAME", ""}, {"REASON", "inactive"}},
        QJsonObject{{"GROUP_KEY", "Power"}, {"NEW_PARENT", "Utilities"}, {"NEW_NAME", "Electric"},
                    {"NEW_TYPE", "Other Expense"}, {"REASON", "a utility"}},
        QJsonObject{{"GROUP_KEY", "Crafts"}, {"ACCOUNT", "utilities"}, {"REASON", "close"}},
        QJsonObject{{"GROUP_KEY", "Tools"}, {"ACCOUNT", "Utilities"}, {"REASON", "kept"}},
        QJsonObject{{"GROUP_KEY", "Nobody"}, {"NEW_NAME", "X"}}};
    int fails = 0;
    const TPollOutcome ready =
        ReadCopyMapPoll(state, fails, QJsonObject{{"STATUS", "ready"}, {"items", items}});
    // The state is given in lower case here and in capitals further down; both are understood.
    EXPECT_TRUE(ready.Ended);
    EXPECT_EQ(ready.Applied, 2);
    EXPECT_EQ(ready.Text, "\u2714  2 suggestions. Check them: each can be changed.");
    EXPECT_EQ(ready.Colour, "#1E8A33");
    const TAcctMap &water = MapNamed(state, "Water");
    // A suggestion that is not accepted leaves the map open and puts nothing into it.
    EXPECT_EQ(water.How, kHowChoose);
    EXPECT_TRUE(water.Dest.isEmpty());
    const TAcctMap &power = MapNamed(state, "Power");
    // The parent and the new name are joined with a colon, the way QuickBooks writes an account
    // below another.
    EXPECT_EQ(power.Dest, "Utilities:Electric");
    EXPECT_EQ(power.How, kHowCreate);
    EXPECT_EQ(power.NewType, "OtherExpense");
    EXPECT_EQ(power.Reason, "a utility");
    // The answer said "utilities"; the map takes the spelling of the chart.
    EXPECT_EQ(MapNamed(state, "Crafts").Dest, "Utilities");
    EXPECT_EQ(MapNamed(state, "Crafts").How, kHowSuggested);
    EXPECT_EQ(MapNamed(state, "Tools").Dest, "Rent");
    EXPECT_EQ(MapDetail(state, FindMap(state.Maps, "Crafts"))->HowText, "Suggested: close");

    // A new name without a type takes the map's guess.
    ApplySuggestions(state, QJsonArray{QJsonObject{{"GROUP_KEY", "Water"}, {"NEW_NAME", "Water"}}});
    EXPECT_EQ(MapNamed(state, "Water").NewType, "Expense");
    EXPECT_EQ(MapNamed(state, "Water").Dest, "Water");

    // A finished job without items is not an error: it ends with zero suggestions.
    const TPollOutcome none = ReadCopyMapPoll(state, fails, QJsonObject{{"STATUS", "READY"}});
    EXPECT_EQ(none.Text, "\u2714  0 suggestions. Check them: each can be changed.");
    EXPECT_EQ(none.Applied, 0);
}

// Each poll gives an outcome that says whether to ask again, which text to show and whether the
// job is over. The count of lost polls is kept by the caller and changed through the reference.
TEST(CopyRulesSuggest, PollTexts)
{
    TCopyState state;
    int fails = 0;
    TPollOutcome o = ReadCopyMapPoll(state, fails, QJsonObject{{"STATUS", "QUEUED"}});
    // While the job waits in line the text stays as it is and the polling goes on.
    EXPECT_TRUE(o.Restart && o.KeepText && !o.Ended);
    o = ReadCopyMapPoll(state, fails, QJsonObject{{"STATUS", "working"}, {"STAGE", "Reading the chart"}});
    EXPECT_EQ(o.Text, "Reading the chart...");
    EXPECT_TRUE(o.Restart);
    o = ReadCopyMapPoll(state, fails, QJsonObject{{"STATUS", "WORKING"}});
    // Without a stage only the dots are left.
    EXPECT_EQ(o.Text, "...");

    // Lost polls: two keep the text, the third reconnects, the eighth asks.
    for (int i = 1; i <= 8; ++i) {
        // An empty answer stands for a poll that was lost, as opposed to one that reports a
        // failure.
        o = ReadCopyMapPoll(state, fails, std::nullopt);
        EXPECT_EQ(fails, i);
        EXPECT_EQ(o.KeepText, i < 3) << i;
        if (i >= 3 && i < 8) {
            EXPECT_EQ(o.Text, kReconnectingText) << i;
        }
        // At the eighth loss the polling stops by itself, and going on depends on the answer to
        // the question.
        EXPECT_EQ(o.Restart, i < 8) << i;
        EXPECT_EQ(o.AskRetry, i == 8) << i;
    }
    // The user wants to go on: the count starts from zero, so another eight losses are needed
    // before the next question.
    o = LostPollsAnswered(fails, true);
    EXPECT_EQ(fails, 0);
    EXPECT_TRUE(o.Restart);
    fails = 8;
    // The user does not: the job is given up and the accounts are left to be chosen by hand.
    o = LostPollsAnswered(fails, false);
    EXPECT_TRUE(o.Ended);
    EXPECT_FALSE(o.Restart);
    EXPECT_EQ(o.Text, kSuggestStoppedText);

    // An answer resets the count; a failed job says why.
    fails = 5;
    // The reason from the job is put in front of the fixed advice. Without a reason, as in the
    // cancelled job below, a general sentence takes its place.
    o = ReadCopyMapPoll(state, fails, QJsonObject{{"STATUS", "FAILED"}, {"ERROR", "The model is busy."}});
    EXPECT_EQ(fails, 0);
    EXPECT_TRUE(o.Ended);
    EXPECT_EQ(o.Text, "The model is busy. You can choose the accounts below.");
    EXPECT_EQ(o.Colour, "#C82020");
    o = ReadCopyMapPoll(state, fails, QJsonObject{{"STATUS", "CANCELLED"}});
    EXPECT_EQ(o.Text, "The suggestions did not finish. You can choose the accounts below.");
}

// Suggestions are offered when both hooks are set and the feature is on. A hook that is not set
// counts as no.
TEST(CopyRulesSuggest, OfferedOnlyWithBothHooks)
{
    // The hooks are shared by the whole program, so they are saved here and put back at the end.
    // The checks in between are EXPECTs, which let the test run on to that last line even when one
    // of them fails.
    TCopySmartHooks saved = CopySmartHooks();
    CopySmartHooks() = {};
    EXPECT_FALSE(CopySuggestionsOffered());
    CopySmartHooks().SmartCategorizeOn = [] { return true; };
    EXPECT_FALSE(CopySuggestionsOffered());
    CopySmartHooks().CanRunSmartCategorize = [] { return true; };
    EXPECT_TRUE(CopySuggestionsOffered());
    CopySmartHooks().SmartCategorizeOn = [] { return false; };
    EXPECT_FALSE(CopySuggestionsOffered());
    CopySmartHooks() = saved;
}
