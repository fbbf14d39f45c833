// What an apply sends and says: left-out keywords and sides, accounts and names made once, the
// request's rows, the change lists, and the escaped cells of the list.

#include "SmartItemsFixture.h"

#include "smart/uSmartApplyPlan.h"
#include "smart/uSmartCells.h"
#include "smart/uSmartChecks.h"

#include <gtest/gtest.h>

namespace {

// Reads the session's items and accepts every one of them, whatever its content. The tests can
// therefore check what an apply leaves out by itself, apart from what a user could tick on the
// board.
TSmartItems Accepted(const QJsonArray &array)
{
    TSmartItems items;
    SetUpSmartClient(items);
    items.ReadSmartItems(SmartSession(array));
    for (int i = 0; i < items.Items.size(); ++i)
        items.SetItemDecision(i, 'A');
    return items;
}

// The payee is made from the id and the account defaults to Meals, so items built here differ only
// in side and keyword, which is what decides whether a keyword is caught.
QJsonObject Kw(int id, const char *side, const char *keyword, const char *account = "Meals")
{
    return SmartItemJson(id, QString("P%1").arg(id), {{"SIDE", side}, {"KEYWORD", keyword}, {"ACCOUNT", account}});
}

} // namespace

TEST(SmartApplyPlan, KeywordsCaughtBySideAreLeftOut)
{
    TSmartItems items = Accepted({Kw(1, "D", "PAYMENT AMAZON"), Kw(2, "D", "AMAZON PRIME"), Kw(3, "P", "REFUND SHELL"),
                                  Kw(4, "D", "SHELL"), Kw(5, "D", "ROYAL SHELL"), Kw(6, "X", "ODD"),
                                  Kw(7, "D", "shell")});
    TSideCatchers existing;
    // Slot 2 holds the words of the debit side, as the "D" item caught by AMAZON below shows. No
    // other side has existing words here.
    existing[2] = std::make_shared<TKeywordCatcher>(QStringList{"AMAZON"});
    MarkLeftOutItems(items, existing);
    // PAYMENT AMAZON holds the existing word further in, not at its start, and is left out. AMAZON
    // PRIME begins with that word and is kept, so containing the word is not enough to tell the
    // two apart.
    EXPECT_TRUE(items.Items[0].Note.startsWith("Not saved: the rule \"AMAZON\" already starts these words"));
    EXPECT_EQ(items.Items[1].Note, "");   // begins with the existing word
    EXPECT_EQ(items.Items[2].Note, "");   // another side
    EXPECT_EQ(items.Items[3].Note, "");
    // Accepted keywords join the existing ones as the items are walked in order. SHELL, the fourth
    // item, is kept and then catches ROYAL SHELL after it, so the order of the items matters.
    EXPECT_TRUE(items.Items[4].Note.startsWith("Not saved: the rule \"SHELL\""));   // an earlier accepted keyword
    EXPECT_EQ(items.Items[5].Note, kSmartSideNote);
    // The same word in another case is a duplicate of the fourth item and is left out, even though
    // it begins with that word. The exception for longer keywords does not cover an equal one.
    EXPECT_TRUE(items.Items[6].Note.startsWith("Not saved: the rule \"SHELL\""));
    // Items 1, 5, 6 and 7 carry a note, which makes the four line breaks.
    EXPECT_EQ(LeftOutText(items).count(QStringLiteral("\r\n")), 4);

    QJsonArray add, change;
    BuildApplyRules(items, 7, {}, add, change);
    // Seven accepted items less the four with a note leave three. BuildApplyRules goes by the
    // marks set above, so MarkLeftOutItems has to run before it.
    EXPECT_EQ(add.size(), 3);   // 2, 3 and 4
    EXPECT_TRUE(change.isEmpty());
}

TEST(SmartApplyPlan, SharedAccountsAndNamesOnceAndTheRows)
{
    // Items 1 and 2 share a new account and a new vendor, written in different case. Item 3 is on
    // the deposit side without an entity, item 4 splits by amount, and item 5 names an existing
    // rule by table and id, so it changes that rule instead of adding one.
    TSmartItems items = Accepted(
        {SmartItemJson(1, "Printer Co", {{"NEW_NAME", "Printing"}, {"KEYWORD", "PRINTCO"}, {"ENTITY", "PrintCo"}}),
         SmartItemJson(2, "Print Shop", {{"NEW_NAME", "printing"}, {"KEYWORD", "PRINTSHOP"}, {"ENTITY", "printco"}}),
         SmartItemJson(3, "Northwind", {{"SIDE", "P"}, {"ACCOUNT", "Sales"}, {"KEYWORD", "NORTHWIND"}, {"ENTITY", ""}}),
         SmartItemJson(4, "Pine Plaza", {{"KEYWORD", "PINE PLAZA"},
                                         {"ENTITY", "Pine Plaza LLC"},
                                         {"SPLIT_JSON", R"({"op":"LT","v":"1500.125","then":"Rent","else":"Meals"})"}}),
         SmartItemJson(5, "Rent", {{"ACCOUNT", "Meals"},
                                   {"ROWS_JSON", R"(["r6"])"},
                                   {"CURRENT_ACCOUNT", "Rent"},
                                   {"CURRENT_TABLE", "TV_DEBIT_RULES"},
                                   {"CURRENT_RULE_ID", 44}})});
    // Counted per item, the new account and the vendor would take four steps. Folding case makes
    // that two, and one step remains beyond them.
    EXPECT_EQ(ApplyStepCount(items), 3) << "one account and one name, each once";

    // The stamp's last member is a callback that supplies the priority of an advanced rule. The
    // fixed 130 it returns is what the PRIORITY check further down expects.
    TApplyStamp stamp{"WS1", "dana", "2026-03-04T10:11:12", [](QChar) { return 130; }};
    QJsonArray add, change;
    BuildApplyRules(items, 7, stamp, add, change);
    // Four of the five items add a rule, in item order, so the split of item 4 is the last entry.
    // Item 5 goes to the change list.
    ASSERT_EQ(add.size(), 4);
    const QJsonObject kw = add[0].toObject()["row"].toObject();
    EXPECT_EQ(add[0].toObject()["table"].toString(), "TV_DEBIT_RULES");
    // The ref is the letter i followed by the item's id, which ties a row of the request to the
    // item it came from.
    EXPECT_EQ(add[0].toObject()["ref"].toString(), "i1");
    EXPECT_EQ(kw["WORD"].toString(), "PRINTCO");
    EXPECT_EQ(kw["VENDOR_ACCOUNT"].toString(), "PrintCo");
    // The flag tells whether the entity is empty. Debit rules carry it in the vendor column and
    // deposit rules in the customer column, so the deposit without an entity below has its own
    // flag set to true.
    EXPECT_EQ(kw["EMPTY_VENDOR_ACC"].toBool(), false);
    const QJsonObject deposit = add[2].toObject()["row"].toObject();
    EXPECT_EQ(add[2].toObject()["table"].toString(), "TV_DEPOSIT_RULES");
    EXPECT_EQ(deposit["EMPTY_CUSTOMER_ACC"].toBool(), true);
    const QJsonObject adv = add[3].toObject()["row"].toObject();
    EXPECT_EQ(add[3].toObject()["table"].toString(), "TV_ADV_RULES");
    EXPECT_EQ(adv["PRIORITY"].toInt(), 130);
    EXPECT_EQ(adv["ELSE_ACCOUNT"].toString(), "Meals");
    EXPECT_EQ(adv["ORIGIN"].toString(), "S");
    // The session writes the operator as "LT", and the stored definition has it in lower case.
    EXPECT_TRUE(adv["DEF"].toString().contains(R"("op":"lt")")) << adv["DEF"].toString().toStdString();
    ASSERT_EQ(change.size(), 1);
    EXPECT_EQ(change[0].toObject()["id"].toInt(), 44);
    // Only the account is sent for a changed rule. Comparing the whole object makes the test fail
    // if another column slips in and would overwrite what the rule already holds.
    EXPECT_EQ(change[0].toObject()["row"].toObject(), (QJsonObject{{"ACCOUNT", "Meals"}}));

    const QJsonObject request = BuildApplyRequest("S-1", items, 7, "Chase 4411", add, change, {});
    EXPECT_EQ(request["title"].toString(), "Revaz Odizuzidud: Chase 4411");
    EXPECT_EQ(request["kind"].toString(), "SMART");

    const TApplyPageText page = ApplyPageText(items, "Harbor Cafe");
    // The split is counted on a line of its own and not among the new rules: three keyword rules,
    // one advanced rule and one change make up the five accepted items.
    EXPECT_EQ(page.Body, "•  3 new rules for Harbor Cafe\r\n•  1 advanced rule that split the amount\r\n•  1 existing rule "
                         "changed to the account you chose\r\n•  1 new account created in QuickBooks first\r\n•  1 new "
                         "vendor or customer added to QuickBooks first");
    EXPECT_TRUE(page.Note.endsWith(" (accounts created in QuickBooks stay there)."));
    EXPECT_TRUE(page.CanApply);

    const QString changes = DescribeChanges(items, false, true);
    EXPECT_TRUE(changes.contains("Rent:  Rent (Expense)  →  Meals  (Expense)"));
    // The amount is stored with three decimals and shown with two: 1500.125 is rounded up to
    // $1,500.13.
    EXPECT_TRUE(changes.contains("Pine Plaza:  Rent (Expense) over $1,500.13, else Meals (Expense)"));
    EXPECT_TRUE(changes.contains("New vendor in QuickBooks:  PrintCo"));
    const QString undo = DescribeChanges(items, true, true);
    EXPECT_TRUE(undo.contains("Rent:  back to Rent (Expense)"));
    EXPECT_TRUE(undo.contains("PRINTCO  →  Printing  (Expense), removed"));
    // Undoing takes back rules but leaves accounts in QuickBooks, as the page note above says, so
    // the undo list must not promise to remove the new account.
    EXPECT_FALSE(undo.contains("New account"));
}

TEST(SmartApplyPlan, DoneAndUndoneTexts)
{
    // The counts that are zero are left out of the sentence: the third argument is 0 and no words
    // appear for it. The last part is joined with "and", the ones before it with a comma.
    EXPECT_EQ(DoneBody(2, 1, 0, 1, "Harbor Cafe"),
              "2 rules added, 1 rule changed and 1 account created in QuickBooks for Harbor Cafe.\r\n\r\nThe statement is "
              "checked again with them when this window closes.");
    EXPECT_EQ(DoneTitle(0), "Your rules are updated");
    EXPECT_EQ(UndoneBody(1, false), "1 change was put back.\r\n\r\nThe statement is checked again when this window closes.");
    const QJsonObject answer{{"undone", 3}, {"skipped", QJsonArray{QJsonObject{{"word", "SHELL"}}, QJsonObject{{"word", "ACME"}}}}};
    // The number is the length of the skipped list, here 2, and not the "undone" count of 3.
    EXPECT_EQ(UndoneSkippedText(answer), "2 left as they are, changed again after the session: SHELL, ACME");
}

TEST(SmartCells, TextsFromOutsideAreEscaped)
{
    TSmartItems items;
    SetUpSmartClient(items);
    // The first item has markup and ampersands in its account and its alternative, the second an
    // alternative that agrees, and the third an alternative that would create an account. Between
    // them they reach each ending of the account cell that is checked below.
    items.ReadSmartItems(SmartSession(QJsonArray{
        SmartItemJson(1, "A & B", {{"ACCOUNT", "<b>Meals</b>"}, {"KEYWORD", "A&B"}, {"ALT_STATE", "D"}, {"ALT_ACCOUNT", "R&D"}}),
        SmartItemJson(2, "C", {{"ACCOUNT", "Rent & Co"}, {"ALT_STATE", "A"}}),
        SmartItemJson(3, "D", {{"ACCOUNT", "Rent"}, {"ALT_STATE", "D"}, {"ALT_SOURCE", "shared"}, {"ALT_NEW_NAME", "Storage"},
                               {"ALT_NEW_TYPE", "OtherExpense"}}),
    }));
    EXPECT_EQ(AccountCellHtml(items, items.Items[0]),
              "   &lt;b&gt;Meals&lt;/b&gt;   <font color=\"#8C8C8C\">or AI: R&amp;D</font>");
    EXPECT_EQ(AccountCellHtml(items, items.Items[1]), "   Rent &amp; Co   <font color=\"#1E8A33\">✔ AI agrees</font>");
    // The source decides the wording: "shared" reads as common practice, the first item without
    // that field reads as AI. The type OtherExpense is written out as two words.
    EXPECT_EQ(AccountCellHtml(items, items.Items[2]),
              "   Rent   <font color=\"#8C8C8C\">or common practice: new Storage (Other Expense)</font>");
    items.Items[0].FinAccount = "X<i>";   // edited: the base alone, still escaped
    EXPECT_EQ(AccountCellHtml(items, items.Items[0]), "   X&lt;i&gt;");

    // Seven pixels for every character replaces real font metrics, so the width at which a text is
    // shortened is the same on every machine.
    auto narrow = [](const QString &t) { return int(t.size()) * 7; };
    // The base of 17 characters and the full alternative of 50 need 67 * 7 = 469 pixels, which fit
    // in 600 but not in 400. Without the type of the new account it is 51 * 7 = 357, which fits
    // again. At 120 only the base of 119 is left.
    const QString wide = SuggestedCellHtml(items, items.Items[2], 600, narrow);
    EXPECT_TRUE(wide.endsWith("<font color=\"#8C8C8C\">   or common practice: new Storage (Other Expense)</font>"));
    const QString shorter = SuggestedCellHtml(items, items.Items[2], 400, narrow);
    EXPECT_TRUE(shorter.endsWith("   or common practice: new Storage</font>")) << shorter.toStdString();
    EXPECT_EQ(SuggestedCellHtml(items, items.Items[2], 120, narrow), "   Rent (Expense)");
}

TEST(SmartCells, CompareCellsAndHints)
{
    TSmartItems items;
    // The kind is set before the items are read, so that reading and drawing both work as a
    // comparison with the client's existing rules.
    items.Kind = skSecond;
    SetUpSmartClient(items);
    items.ReadSmartItems(SmartSession(QJsonArray{
        SmartItemJson(1, "Pine", {{"ACCOUNT", "rent"}, {"CURRENT_ACCOUNT", "Rent"}, {"CURRENT_TABLE", "TV_RULES"}, {"CURRENT_RULE_ID", 3}}),
        SmartItemJson(2, "Oak", {{"REASON", "Check this rule: two payees share it. Look again."},
                                 {"CURRENT_ACCOUNT", "Rent"}, {"CURRENT_TABLE", "TV_RULES"}, {"CURRENT_RULE_ID", 4}}),
    }));
    auto w = [](const QString &t) { return int(t.size()) * 7; };
    // The suggestion "rent" and the current "Rent" differ in case only, which counts as the same
    // account.
    EXPECT_EQ(SuggestedCellHtml(items, items.Items[0], 290, w),
              "   <font color=\"#1E8A33\"><b>✔  Same as your rule</b></font>");
    // This item suggests no account. Its reason starts with "Check this rule:", and that turns the
    // cell into a warning.
    EXPECT_EQ(SuggestedCellHtml(items, items.Items[1], 290, w),
              "   <font color=\"#B45309\"><b>⚠  Check this rule</b></font>");
    EXPECT_EQ(SmartCellText(items, items.Items[1], 7, true), "");
    // The hint replaces the prefix of the reason with the warning and puts each following sentence
    // on its own line.
    EXPECT_TRUE(SmartCellHint(items, items.Items[1], 4).startsWith("⚠  Check this rule\r\ntwo payees share it.\r\nLook again."));
    // With the type the text has 17 characters, or 119 pixels. That fits in 300 but not in 100,
    // where the type is dropped and the name stays.
    EXPECT_EQ(CurrentRuleCellText(items, items.Items[0], 300, w), "   Rent (Expense)");
    EXPECT_EQ(CurrentRuleCellText(items, items.Items[0], 100, w), "   Rent");
}
