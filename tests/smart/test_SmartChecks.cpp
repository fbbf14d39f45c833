// The problem that keeps a suggestion from being ticked, the advice of the detail panel in its
// fixed order, and the catching of a new keyword by an existing one.

#include "SmartItemsFixture.h"

#include "smart/uSmartChecks.h"

#include <gtest/gtest.h>

namespace {

// The list and its one suggestion travel together, because ItemProblem and ItemAdvice take both.
struct TOne
{
    TSmartItems Items;
    // Hands out a reference into the list, so an edit through it changes the very item the list
    // holds. The list must have been read first, as the first item is taken without a check.
    TSmartItem &It() { return Items.Items[0]; }
};

// Gives a suggestion without a problem: account, keyword and two lines, r1 and r2, are in place,
// so a case shows the effect of its own edit alone.
TOne Staples(bool qbo = false)
{
    TOne one;
    // Set before the read, which already depends on it: a new name over 41 characters is kept for
    // Online but gives way to the caption on Desktop.
    one.Items.IsQBO = qbo;
    SetUpSmartClient(one.Items);
    one.Items.ReadSmartItems(SmartSession(QJsonArray{SmartItemJson(
        1, "Staples", {{"ACCOUNT", "Office Supplies"}, {"KEYWORD", "STAPLES"}, {"ROWS_JSON", R"(["r1","r2"])"}})}));
    return one;
}

} // namespace

// An empty text means that nothing keeps the suggestion from being ticked. The lengths sit on both
// sides of a limit, such as 80 and 81 for the keyword or 41 and 42 for a new Desktop name. For a
// new subaccount the 31 characters are counted after the colon: 45 + 1 + 31 = 77 passes, while
// "Short:" with 32 behind it does not.
TEST(SmartChecks, ProblemsInOrderAndAtTheirLimits)
{
    struct Case
    {
        const char *What;
        bool QBO;
        // Applied after the read, so matching to the chart and names cannot alter the value under
        // test.
        std::function<void(TSmartItem &)> Edit;
        // A QString, since some expected messages are put together from the same repeated letters
        // as the edit.
        QString Problem;
    } cases[] = {
        {"clean", false, [](TSmartItem &) {}, ""},
        {"no account", false, [](TSmartItem &i) { i.FinAccount = "  "; }, "Pick the account to post to."},
        {"no keyword", false, [](TSmartItem &i) { i.FinKeyword = " "; }, "Type the keyword: words only this payee has."},
        {"keyword of 80", false, [](TSmartItem &i) { i.FinKeyword = QString(80, 'K'); }, ""},
        {"keyword of 81", false, [](TSmartItem &i) { i.FinKeyword = QString(81, 'K'); },
         "The keyword is too long (80 characters at most)."},
        {"account of 81", false, [](TSmartItem &i) { i.FinAccount = QString(81, 'A'); },
         "The account name is too long for a rule (80 characters at most)."},
        {"new party of 41 on Desktop", false, [](TSmartItem &i) { i.FinEntity = QString(41, 'N'); i.FinEntityNew = true; }, ""},
        {"new party of 42 on Desktop", false,
         [](TSmartItem &i) { i.FinEntity = QString(42, 'N'); i.FinEntityNew = true; },
         "QuickBooks Desktop takes names of 41 characters at most: shorten \"" + QString(42, 'N') + "\"."},
        {"new party of 80 on Online", true, [](TSmartItem &i) { i.FinEntity = QString(80, 'N'); i.FinEntityNew = true; }, ""},
        {"party of 81 on Online", true, [](TSmartItem &i) { i.FinEntity = QString(81, 'N'); },
         "The name is too long for a rule (80 characters at most)."},
        {"subaccount of 32 on Desktop", false,
         [](TSmartItem &i) { i.FinAccount = "Short:" + QString(32, 'S'); i.FinIsNew = true; },
         "QuickBooks Desktop takes account names of 31 characters at most: shorten \"" + QString(32, 'S') + "\"."},
        {"subaccount of 31 under a long parent", false,
         [](TSmartItem &i) { i.FinAccount = QString(45, 'P') + ":" + QString(31, 'S'); i.FinIsNew = true; }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        TOne one = Staples(c.QBO);
        c.Edit(one.It());
        EXPECT_EQ(ItemProblem(one.Items, one.It()), c.Problem);
    }
}

// Case and blanks at the ends do not matter, and a sign after the word does not make it specific.
// A bank word followed by a payee's name is no longer generic.
TEST(SmartChecks, GenericBankWords)
{
    EXPECT_TRUE(IsGenericBankWord("atm "));
    EXPECT_TRUE(IsGenericBankWord("Check #"));
    EXPECT_FALSE(IsGenericBankWord("ZELLE JOHN SMITH"));
}

// ItemAdvice returns one text even when several apply, so the order decides what the user sees.
// "PD" is both short and absent from r1 and r2, and the missing lines win; "ST" is part of
// STAPLES, so there the shortness is what remains to be said.
TEST(SmartChecks, AdviceInItsFixedOrder)
{
    struct Case
    {
        const char *What;
        std::function<void(TSmartItem &)> Edit;
        QString Text;
        // True for advice about a risky keyword; a missing account and names still to be created
        // are plain information.
        bool Warning;
    } cases[] = {
        {"no account: grey", [](TSmartItem &i) { i.FinAccount.clear(); }, "Pick the account to post to.", false},
        {"short and missing a line: the missing line first", [](TSmartItem &i) { i.FinKeyword = "PD"; },
         "The keyword is not in 2 of these transactions: the rule would leave those without an account.", true},
        {"generic word", [](TSmartItem &i) { i.FinKeyword = "pos "; },
         "\"POS\" is in many bank lines: every one of them would post to Office Supplies. Words only this payee has are "
         "safer.",
         true},
        {"short", [](TSmartItem &i) { i.FinKeyword = "ST"; },
         "A keyword this short turns up in other bank lines by chance. Words only this payee has are safer.", true},
        {"new account", [](TSmartItem &i) { i.FinAccount = "Printing"; i.FinIsNew = true; },
         "This account is not in the chart yet: it is created in QuickBooks when you create the rules, only if this row "
         "is ticked.",
         false},
        {"new vendor",
         [](TSmartItem &i) {
             i.FinEntity = "Staples & Co";
             i.FinEntityNew = true;
         },
         "\"Staples & Co\" is not in QuickBooks yet: it is added as a new vendor when you create the rules, only if this "
         "row is ticked.",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        TOne one = Staples();
        c.Edit(one.It());
        const TItemAdvice advice = ItemAdvice(one.Items, one.It());
        EXPECT_EQ(advice.Text, c.Text);
        EXPECT_EQ(advice.Warning, c.Warning);
    }
}

TEST(SmartChecks, OtherLinesCountWhiteLinesOfTheSideOnly)
{
    TSmartItems items;
    // The rows must be there before the read, which turns the keys of ROWS_JSON into row indexes.
    // Line a belongs to the suggestion, c is on the other side and d is not white, which leaves b
    // and e.
    items.SetRows({SmartLine("a", "STAPLES 1", "-1", 'D'), SmartLine("b", "STAPLES 2", "-1", 'D'),
                   SmartLine("c", "STAPLES REFUND", "1", 'P'), SmartLine("d", "STAPLES RULED", "-1", 'D', false),
                   SmartLine("e", "staples  ", "-1", 'D')});
    items.ReadSmartItems(SmartSession(QJsonArray{
        SmartItemJson(1, "Staples", {{"ACCOUNT", "Office"}, {"KEYWORD", "Staples"}, {"ROWS_JSON", R"(["a"])"}})}));
    EXPECT_EQ(OtherLinesWithKeyword(items, items.Items[0]), 2);   // b and e; not the refund, not the blue line
    EXPECT_EQ(ItemAdvice(items, items.Items[0]).Text,
              "The keyword is also in 2 other transactions of this statement: the rule would post them to Office too.");
}

// One suggestion goes through four states, each edit building on the one before, so the order of
// the steps matters.
TEST(SmartChecks, AdviceForAKeywordRule)
{
    TSmartItems items;
    SetUpSmartClient(items);
    // The suggested account equals the rule's own, so at first there is nothing to change.
    items.ReadSmartItems(SmartSession(QJsonArray{SmartItemJson(1, "Pine", {{"ACCOUNT", "Rent"},
                                                                           {"ROWS_JSON", R"(["r6"])"},
                                                                           {"CURRENT_ACCOUNT", "Rent"},
                                                                           {"CURRENT_TABLE", "TV_DEBIT_RULES"},
                                                                           {"CURRENT_RULE_ID", 4}})}));
    TSmartItem &it = items.Items[0];
    EXPECT_EQ(ItemAdvice(items, it).Text, "To change the rule anyway, pick another account above.");
    // Without a rule, an empty account asks for one; here it means that the rule is left alone.
    it.FinAccount.clear();
    EXPECT_EQ(ItemAdvice(items, it).Text, "Your rule stays as it is. To change it, pick an account above.");
    it.FinAccount = "Meals";
    it.FinKeyword.clear();   // a keyword rule keeps its own keyword
    // The same blank keyword is a problem for a suggestion that has no keyword rule.
    EXPECT_EQ(ItemProblem(items, it), "");
    EXPECT_EQ(ItemAdvice(items, it).Text, "Change the rule only if it should post there from now on.");
    // The letter alone turns the advice from a caution into a statement of what will happen.
    it.Decision = 'C';
    EXPECT_EQ(ItemAdvice(items, it).Text, "From now on, your rule posts this payee to Meals.");
}

TEST(SmartChecks, ExistingKeywordCatching)
{
    // The order of this list decides between two matches: in "ROYAL SHELL ACME" the word SHELL
    // stands first, but acme comes earlier here. The match is returned without its outer blanks
    // and in its own case.
    const TKeywordCatcher catcher({"AMAZON", " acme ", "SHELL", "STAPLES"});
    struct Case
    {
        const char *New;
        // Empty when no existing keyword catches the new one.
        const char *Caught;
    } cases[] = {
        {"AMAZON PRIME", ""},          // the existing word begins the new keyword
        {"PAYMENT AMAZON", "AMAZON"},  // starts a later word
        {"PAY*AMAZON", "AMAZON"},      // after a character that is no letter or digit
        {"amazon", "AMAZON"},          // the same keyword in other case
        {"XAMAZON", ""},               // inside another word
        {"ROYAL SHELL ACME", "acme"},  // the first in table order wins
        {"  ", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(catcher.Catching(c.New), c.Caught) << c.New;
    // A blank after a full stop, semicolon or colon becomes a line break, and the blanks at both
    // ends go.
    EXPECT_EQ(HintLineBreaks(" One. Two; three: these lines "), "One.\r\nTwo;\r\nthree:\r\nthese lines");
}
