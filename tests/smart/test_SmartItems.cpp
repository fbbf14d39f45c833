// The suggestions as read from a ready session: defaults, the saved decision, the alternative, the
// split, the keyword as the lines write it, matching to the client's chart and names, the
// confident ticks, the predicates and the decisions upload body.

#include "SmartItemsFixture.h"

#include "smart/uSmartChecks.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Reads a single suggestion for a client that is already set up. The order counts: the read
// matches accounts, names and row keys against that client and looks at IsQBO, so these must be in
// place before ReadSmartItems runs.
TSmartItems ReadOne(const QJsonObject &item, bool namesOK = true, bool qbo = false, TSmartKind kind = skSmart)
{
    TSmartItems items;
    items.Kind = kind;
    items.IsQBO = qbo;
    SetUpSmartClient(items, namesOK);
    items.ReadSmartItems(SmartSession(QJsonArray{item}));
    return items;
}

} // namespace

// A missing list and an empty one both end in no items. Entries that are not objects are dropped
// one by one without spoiling the rest.
TEST(SmartItems, MissingItemsOrNonObjectsLeaveNothing)
{
    TSmartItems items;
    SetUpSmartClient(items);
    items.ReadSmartItems(QJsonObject{{"STATUS", "READY"}});
    EXPECT_TRUE(items.Items.isEmpty());
    items.ReadSmartItems(SmartSession({}));
    EXPECT_TRUE(items.Items.isEmpty());
    // An object with nothing but an ID is still an item, so absent members never reject it; they
    // take their defaults.
    items.ReadSmartItems(SmartSession(QJsonArray{1, "x", QJsonValue::Null, QJsonObject{{"ID", 7}}}));
    ASSERT_EQ(items.Items.size(), 1);
    EXPECT_EQ(items.Items[0].ID, 7);
}

TEST(SmartItems, DefaultsAndTextMembers)
{
    // Numbers may come as text: "12" and "59.75" are read like 12 and 59.75. A null label counts
    // as an empty one.
    const TSmartItems items = ReadOne(QJsonObject{{"ID", "12"},
                                                  {"GROUP_KEY", "STAPLES | POS"},
                                                  {"LABEL", QJsonValue::Null},
                                                  {"N_ROWS", 2},
                                                  {"TOTAL_ABS", "59.75"},
                                                  {"ALT_STATE", "D"},
                                                  {"ALT_ACCOUNT", "Meals"}});
    const TSmartItem &it = items.Items[0];
    EXPECT_EQ(it.ID, 12);
    EXPECT_EQ(it.Caption, "STAPLES | POS");   // the group key when the label is empty
    EXPECT_EQ(it.Side, QChar('D'));
    // Without a stated confidence the suggestion is low but its alternative is medium, so an
    // unmarked suggestion does not get the automatic tick, which needs 'H'.
    EXPECT_EQ(it.Confidence, QChar('L'));
    EXPECT_EQ(it.AltConf, QChar('M'));
    EXPECT_EQ(it.AltSource, "AI");
    EXPECT_EQ(it.TotalAbs, Currency::FromText(u"59.75"));
    EXPECT_EQ(it.SplitOp, "gt");
    // A null character stands for "not decided"; the other tests rely on this too.
    EXPECT_TRUE(it.Decision.isNull());
}

TEST(SmartItems, AlternativeWithoutAccountIsNone)
{
    const TSmartItems items = ReadOne(SmartItemJson(1, "Shell", {{"ACCOUNT", "Auto:Fuel"}, {"ALT_STATE", "D"}}));
    // The state is cleared although "D" was sent, because there is no account to switch to.
    EXPECT_TRUE(items.Items[0].AltState.isNull());
}

// The decision letter and the final values are restored independently: an unknown letter is
// dropped, yet a final account is kept even when no letter came with it. A saved alternative is
// swapped back in first, so Account shows Meals and not the original suggestion.
TEST(SmartItems, SavedDecisionAndAlternative)
{
    struct Case
    {
        const char *What;
        const char *Decision;
        // The raw JSON text as saved. The swap is recognised by "alt":true written without a
        // blank, which is the compact form checked in the upload test below; the account is read
        // either way.
        const char *Final;
        bool UsingAlt;
        const char *Account;   // Account after the read (the alternative's when swapped)
        const char *FinAccount;
        // QChar() where the item must come out undecided.
        QChar Letter;
    } cases[] = {
        {"saved on the alternative", "C", R"({"acc":"Meals","alt":true})", true, "Meals", "Meals", 'C'},
        {"a blank before true is no swap", "C", R"({"acc":"Meals","alt": true})", false, "Office Supplies", "Meals", 'C'},
        {"unknown letter, no final", "X", "", false, "Office Supplies", "Office Supplies", QChar()},
        {"final without decision", "", R"({"acc":"Rent"})", false, "Office Supplies", "Rent", QChar()},
        {"skipped", "S", "", false, "Office Supplies", "Office Supplies", 'S'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        // The suggestion and its alternative are the same for all cases; only the saved letter and
        // final text differ.
        const TSmartItems items = ReadOne(SmartItemJson(3, "Staples", {{"ACCOUNT", "Office Supplies"},
                                                                       {"KEYWORD", "STAPLES"},
                                                                       {"ROWS_JSON", R"(["r1","r2"])"},
                                                                       {"ALT_STATE", "D"},
                                                                       {"ALT_ACCOUNT", "Meals"},
                                                                       {"DECISION", c.Decision},
                                                                       {"FINAL_JSON", c.Final}}));
        const TSmartItem &it = items.Items[0];
        EXPECT_EQ(it.UsingAlt, c.UsingAlt);
        EXPECT_EQ(it.Account, c.Account);
        EXPECT_EQ(it.FinAccount, c.FinAccount);
        EXPECT_EQ(it.Decision, c.Letter);
    }
}

// The swap exchanges the suggested values with the Alt ones and flips UsingAlt, so no side is lost
// and a second call undoes the first.
TEST(SmartItems, SwapTwiceRestores)
{
    TSmartItem it;
    it.Source = "FIRM";
    it.Account = "Rent";
    it.Confidence = 'H';
    it.AltSource = "AI";
    // The alternative names a new account instead of an existing one, so the new name has to
    // travel with the swap as well: after one call NewName is "Storage" and Confidence has gone
    // from 'H' to 'M'.
    it.AltNewName = "Storage";
    it.AltConf = 'M';
    SwapSmartAlternative(it);
    EXPECT_EQ(it.NewName, "Storage");
    EXPECT_EQ(it.Confidence, QChar('M'));
    EXPECT_TRUE(it.UsingAlt);
    SwapSmartAlternative(it);
    EXPECT_EQ(it.Account, "Rent");
    EXPECT_EQ(it.AltNewName, "Storage");
    EXPECT_FALSE(it.UsingAlt);
}

// A split missing any of its three parts is dropped as a whole, and an amount of zero counts as
// missing. Unreadable JSON gives no split and no error.
TEST(SmartItems, SplitNeedsAmountAndBothAccounts)
{
    struct Case
    {
        const char *Split;
        bool Has;
    } cases[] = {
        {R"({"v":"500.00","then":"Rent","else":"Meals"})", true},
        {R"({"v":0,"then":"Rent","else":"Meals"})", false},
        {R"({"v":500,"then":"Rent"})", false},
        {R"({"v":500,"else":"Meals"})", false},
        {"not json", false},
    };
    for (const Case &c : cases) {
        const TSmartItems items = ReadOne(SmartItemJson(4, "Pine", {{"SPLIT_JSON", c.Split}}));
        EXPECT_EQ(items.Items[0].HasSplit, c.Has) << c.Split;
    }
    // The amount may be a number as well as text, and a given operator replaces the default "gt".
    const TSmartItems items = ReadOne(SmartItemJson(4, "Pine", {{"SPLIT_JSON", R"({"op":"lt","v":500.5,"then":"Rent","else":"Meals"})"}}));
    EXPECT_EQ(items.Items[0].SplitV, Currency::FromText(u"500.50"));
    EXPECT_EQ(items.Items[0].SplitOp, "lt");
}

// A new account's full name is the parent, a colon and the name: "Sales" and "Consulting" give
// "Sales:Consulting".
TEST(SmartItems, NewAccountTypeAndKeywordAsWritten)
{
    // Not const, since the second half of the test reads another suggestion into it.
    TSmartItems items = ReadOne(SmartItemJson(5, "Northwind", {{"SIDE", "P"},
                                                               {"NEW_NAME", "Consulting"},
                                                               {"NEW_PARENT", "Sales"},
                                                               {"KEYWORD", " northwind "},
                                                               {"ROWS_JSON", R"(["r3","missing"])"}}));
    const TSmartItem &it = items.Items[0];
    EXPECT_TRUE(it.FinIsNew);
    EXPECT_EQ(it.FinAccount, "Sales:Consulting");
    EXPECT_EQ(it.FinType, "Expense");   // read without a type, whatever the side
    EXPECT_EQ(it.Keyword, "NORTHWIND");  // the line's own capitals
    // The key "missing" matches no row and is left out, so one index remains of the two keys.
    EXPECT_EQ(it.RowIdx.size(), 1u);

    // This replaces the whole list, so the reference taken above must not be used from here on.
    // With no line or sample that holds the keyword there are no capitals to copy, and it is just
    // trimmed.
    items = ReadOne(SmartItemJson(6, "Acme", {{"KEYWORD", " acme tools "}, {"SAMPLES", R"(["nothing here"])"}}));
    EXPECT_EQ(items.Items[0].Keyword, "acme tools");
}

// The name is compared with the client's names by match key, so "The Pine Plaza Co" and "Pine
// Plaza LLC" both come down to PINE PLAZA and the client's spelling wins. A name is marked new
// only when the names were read and none matched. On Desktop a new name over 41 characters gives
// way to the shorter caption.
TEST(SmartItems, PartyMatchedToTheClient)
{
    struct Case
    {
        const char *What;
        const char *Entity;
        const char *Label;
        // False stands for a client whose names could not be read: nothing can then be called new,
        // as the name may well exist.
        bool NamesOK;
        bool QBO;
        const char *FinEntity;
        bool New;
    } cases[] = {
        {"known in other case", "staples inc", "Staples", true, false, "Staples Inc", false},
        {"match key", "STAPLES, INC.", "Staples", true, false, "Staples Inc", false},
        {"match key drops the company words", "The Pine Plaza Co", "Pine", true, false, "Pine Plaza LLC", false},
        {"new", "Acme Tools", "Acme", true, false, "Acme Tools", true},
        {"names not read", "Acme Tools", "Acme", false, false, "Acme Tools", false},
        {"45 characters on Desktop: the caption", "Acme Industrial Fasteners and Supplies Company", "Acme Industrial", true,
         false, "Acme Industrial", true},
        {"45 characters on Online: kept", "Acme Industrial Fasteners and Supplies Company", "Acme Industrial", true, true,
         "Acme Industrial Fasteners and Supplies Company", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const TSmartItems items =
            ReadOne(SmartItemJson(7, c.Label, {{"ENTITY", c.Entity}, {"ACCOUNT", "Office Supplies"}}), c.NamesOK, c.QBO);
        EXPECT_EQ(items.Items[0].FinEntity, c.FinEntity);
        EXPECT_EQ(items.Items[0].FinEntityNew, c.New);
    }
    const TSmartItems items = ReadOne(SmartItemJson(7, "Staples", {{"ENTITY", "STAPLES, INC."}}));
    EXPECT_EQ(items.Items[0].Entity, "Staples Inc");   // the suggestion follows the client's name
    // The key drops "The" and "Inc", the comma, the full stop and the number sign, but keeps the
    // digits, so numbered names stay apart.
    EXPECT_EQ(NameMatchKey("The Staples, Inc. #42"), "STAPLES 42");
}

// The chart is searched without regard to case. Finding the account there both corrects its
// spelling and keeps it from being created as new.
TEST(SmartItems, ChartSpellingTaken)
{
    const TSmartItems items = ReadOne(SmartItemJson(8, "Staples", {{"ACCOUNT", "office supplies"}}));
    EXPECT_EQ(items.Items[0].FinAccount, "Office Supplies");
    EXPECT_FALSE(items.Items[0].FinIsNew);
}

// The tick set by the read needs everything at once: high confidence, no differing alternative, no
// problem, no month at the end of the keyword, no earlier decision and no keyword rule that
// already covers the lines. Each case after the first takes away one of these.
TEST(SmartItems, ConfidentSuggestionsTicked)
{
    // Starts from an item that does get ticked and lays the extras over it; insert replaces a
    // member that is already there, so a case names just what it changes.
    auto item = [](std::initializer_list<std::pair<const char *, QJsonValue>> extra) {
        QJsonObject o = SmartItemJson(9, "Staples", {{"ACCOUNT", "Office Supplies"},
                                                     {"KEYWORD", "STAPLES"},
                                                     {"CONFIDENCE", "H"},
                                                     {"ROWS_JSON", R"(["r1","r2"])"}});
        for (const auto &m : extra)
            o.insert(QLatin1String(m.first), m.second);
        return o;
    };
    struct Case
    {
        const char *What;
        QJsonObject Item;
        bool Ticked;
    } cases[] = {
        {"high and clean", item({}), true},
        {"medium", item({{"CONFIDENCE", "M"}}), false},
        {"AI differs", item({{"ALT_STATE", "D"}, {"ALT_ACCOUNT", "Meals"}}), false},
        {"no account", item({{"ACCOUNT", ""}}), false},
        {"no keyword: a problem", item({{"KEYWORD", ""}}), false},
        {"month at the end", item({{"KEYWORD", "STAPLES MARCH"}}), false},
        {"decided before", item({{"DECISION", "S"}}), false},
        {"covered by a keyword rule", item({{"ROWS_JSON", R"(["r6"])"}, {"CURRENT_TABLE", "TV_DEBIT_RULES"},
                                            {"CURRENT_RULE_ID", 5}, {"CURRENT_ACCOUNT", "Rent"}}),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const TSmartItems items = ReadOne(c.Item);
        EXPECT_EQ(items.Items[0].Ticked(), c.Ticked);
        // An item that is not ticked stays clean, even one with a saved "S", so reading alone does
        // not send old decisions again.
        EXPECT_EQ(items.Items[0].Dirty, c.Ticked);   // the tick goes up with the next upload
    }
}

// Two comparisons differ on purpose here: the letter is chosen by exact text, while ItemEdited
// ignores case. "staples" against "STAPLES" therefore turns the requested 'A' into 'C', yet the
// item does not count as edited.
TEST(SmartItems, DecisionLetterExactWhileEditedIgnoresCase)
{
    TSmartItems items = ReadOne(SmartItemJson(10, "Staples", {{"ACCOUNT", "Office Supplies"}, {"KEYWORD", "STAPLES"}}));
    int changes = 0;
    items.OnChanged = [&changes] { ++changes; };
    // Written straight into the item, which raises no notification; the one change counted below
    // comes from SetItemDecision.
    items.Items[0].FinKeyword = "staples";
    items.SetItemDecision(0, 'A');
    EXPECT_EQ(items.Items[0].Decision, QChar('C'));
    EXPECT_FALSE(items.ItemEdited(items.Items[0]));
    EXPECT_EQ(changes, 1);
    items.SetItemDecision(5, 'A');   // out of range: nothing
    EXPECT_EQ(changes, 1);
}

// For an ordinary session a keyword rule counts only if the lines were found and none is white. A
// second opinion goes by the rule's table alone, which is why "zz" is enough there, and the
// advanced rules table does not count in either case shown.
TEST(SmartItems, RulePredicates)
{
    auto ruled = [](const char *rows, const char *table, const char *fin) {
        return SmartItemJson(11, "Pine", {{"ROWS_JSON", rows},
                                          {"ACCOUNT", "Rent"},
                                          {"CURRENT_ACCOUNT", "rent"},
                                          {"CURRENT_TABLE", table},
                                          {"CURRENT_RULE_ID", 5},
                                          {"DECISION", "C"},
                                          {"FINAL_JSON", fin}});
    };
    struct Case
    {
        const char *What;
        QJsonObject Item;
        TSmartKind Kind;
        bool Keyword;
        bool Same;
        // Stays 'S' even where the final account is Meals, as it compares the rule with the
        // suggestion and not with the user's pick.
        QChar State;
    } cases[] = {
        {"blue line, same account", ruled(R"(["r6"])", "TV_DEBIT_RULES", R"({"acc":"Rent"})"), skSmart, true, true, 'S'},
        {"blue line, other account", ruled(R"(["r6"])", "TV_DEBIT_RULES", R"({"acc":"Meals"})"), skSmart, true, false, 'S'},
        {"a white line among them", ruled(R"(["r6","r1"])", "TV_DEBIT_RULES", R"({"acc":"Rent"})"), skSmart, false, false, 'S'},
        {"lines not found", ruled(R"(["zz"])", "TV_DEBIT_RULES", R"({"acc":"Rent"})"), skSmart, false, false, 'S'},
        {"second opinion", ruled(R"(["zz"])", "TV_DEBIT_RULES", R"({"acc":"Rent"})"), skSecond, true, true, 'S'},
        {"advanced rule", ruled(R"(["r6"])", "tv_adv_rules", R"({"acc":"Rent"})"), skSecond, false, false, 'S'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const TSmartItems items = ReadOne(c.Item, true, false, c.Kind);
        const TSmartItem &it = items.Items[0];
        EXPECT_EQ(items.HasKeywordRule(it), c.Keyword);
        EXPECT_EQ(items.SameAsRule(it), c.Same);
        EXPECT_EQ(items.CompareState(it), c.State);
    }
    // The marker is found at the start of the reason after its blanks are skipped. With no current
    // rule to compare, the state is 'N'.
    const TSmartItems check = ReadOne(SmartItemJson(12, "Pine", {{"REASON", "  check this rule: it looks off"}}));
    EXPECT_TRUE(check.IsCheckRuleItem(check.Items[0]));
    EXPECT_EQ(check.CompareState(check.Items[0]), QChar('N'));
}

// While the split's accounts are in force, both types are listed, and a type shared by both is
// named once.
TEST(SmartItems, TypeCaptionOfSplitsAndNewAccounts)
{
    TSmartItems items = ReadOne(SmartItemJson(13, "Pine", {{"SPLIT_JSON", R"({"v":500,"then":"Rent","else":"Sales"})"}}));
    EXPECT_EQ(items.ItemTypeCaption(items.Items[0]), "Expense, Income");
    items.Items[0].SplitElse = "Meals";
    EXPECT_EQ(items.ItemTypeCaption(items.Items[0]), "Expense");
    items.Items[0].FinAccount = "Sales";   // another account than the split's
    EXPECT_EQ(items.ItemTypeCaption(items.Items[0]), "Income");
    EXPECT_EQ(items.AccountWithType("rent"), "rent (Expense)");
    // An account that is not in the chart has no type to show and comes back as it was given.
    EXPECT_EQ(items.AccountWithType("Nowhere"), "Nowhere");
}

TEST(SmartItems, DecisionsBodyHoldsTheDirtyItemsOnly)
{
    TSmartItems items;
    SetUpSmartClient(items);
    items.ReadSmartItems(SmartSession(QJsonArray{
        SmartItemJson(1, "A", {{"ACCOUNT", "Rent"}, {"KEYWORD", "PINE"}, {"ROWS_JSON", R"(["r6"])"}}),
        SmartItemJson(2, "B", {{"ACCOUNT", "Meals"}, {"KEYWORD", "SHELL"}}),
        SmartItemJson(3, "C", {{"ACCOUNT", "Meals"}, {"KEYWORD", "SHELL"}, {"ALT_STATE", "D"}, {"ALT_ACCOUNT", "Auto:Fuel"}})}));
    // None of the three has high confidence, so the read ticked nothing and nothing is dirty.
    EXPECT_TRUE(items.DecisionsBody().isEmpty());   // never decided: not sent
    items.SetItemDecision(0, 'A');
    items.SetItemDecision(0, 'S');                  // ticked, then unticked: sent once
    // Dirty without a letter means that the server's saved decision is to be cleared, which goes
    // out as an explicit null.
    items.Items[1].Dirty = true;                    // reset by the board: null
    // Swapped before it is decided, so UsingAlt is set and "alt" goes into the body; for an item
    // that was not swapped the member is absent, not false.
    SwapSmartAlternative(items.Items[2]);
    items.SetItemDecision(2, 'C');
    const QJsonArray body = items.DecisionsBody();
    ASSERT_EQ(body.size(), 3);
    EXPECT_EQ(body[0].toObject()["decision"].toString(), "S");
    EXPECT_TRUE(body[1].toObject()["decision"].isNull());
    EXPECT_FALSE(body[1].toObject()["final"].toObject().contains("alt"));
    EXPECT_EQ(body[2].toObject()["final"].toObject()["alt"], QJsonValue(true));
    EXPECT_EQ(body[2].toObject()["id"].toInt(), 3);
    const QByteArray compact = QJsonDocument(body[2].toObject()).toJson(QJsonDocument::Compact);
    // The read looks for this exact text in FINAL_JSON, so the compact spelling without a blank
    // has to hold.
    EXPECT_TRUE(compact.contains("\"alt\":true"));
    // Dropping the marks keeps the same decisions from going up a second time.
    items.ClearDirty();
    EXPECT_FALSE(items.AnyDirty());
}
