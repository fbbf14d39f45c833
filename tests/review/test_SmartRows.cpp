// The rows handed to the smart categorization: dates read as mm/dd/yyyy or kept as written, the
// sign of money out, sides, rule tables, the sort and the title's month; the keyword rule card and
// its lookup; the Smart pill's hint and layout.

#include "review/uSmartRows.h"

#include "ReviewFixture.h"

#include "platform/uMemTable.h"
#include "rules/uCheckWords.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>

namespace {

// The rows here are given as plain text (date, description, amount, account, rule id) and posted
// one by one into a review table. ReviewSmartRows reads that table and returns sorted rows
// together with a title, and the checks follow each value from its text to its row. A second
// helper builds keyword rule tables for FindKeywordRuleInfo, which looks up one rule by id. Both
// calls must leave the table on the record where they found it, so the tests move the cursor first
// and compare RecNo afterwards. The pill's hint and layout are worked out from plain numbers and
// need no table.
std::unique_ptr<TMemTable> Lines(std::initializer_list<std::array<const char *, 5>> rows)
{
    std::unique_ptr<TMemTable> t = MakeLinesTable();
    for (const auto &r : rows) {
        t->Append();
        t->FieldByName(QStringLiteral("Date")).SetAsString(QString::fromLatin1(r[0]));
        t->FieldByName(QStringLiteral("Description")).SetAsString(QString::fromLatin1(r[1]));
        t->FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromText(QString::fromLatin1(r[2])));
        t->FieldByName(QStringLiteral("Account")).SetAsString(QString::fromLatin1(r[3]));
        t->FieldByName(QStringLiteral("Rule_ID")).SetAsString(QString::fromLatin1(r[4]));
        t->Post();
    }
    return t;
}

TEST(SmartRows, RowsSortedWithSidesAndTitle)
{
    // The check words are shared by the process, so words set by another test must not change how
    // these descriptions are read.
    ResetCheckWordsForTests();
    // Entered out of order on purpose: the last two share a date and must come out as ADV THING,
    // then PAYROLL ACME, the reverse of how they were entered.
    auto t = Lines({{"02/10/2026", "SHELL 12", "-20", "Fuel", "7"},
                    {"02/03/2026", "PAYROLL ACME", "900", " \u2022 No rule yet", ""},
                    {"02/03/2026", "ADV THING", "-5", "Office", "-4"}});
    t->First();
    // Puts the cursor on the second record, neither first nor last, so that a position that was
    // not restored shows up below.
    t->Next();
    QString title;
    const QList<TSmartRow> rows = ReviewSmartRows(*t, false, false, QStringLiteral("Checking 0042"), title);
    EXPECT_EQ(t->RecNo(), 2) << "the position is kept";
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(title, QStringLiteral("Checking 0042, February 2026"));
    // The key follows the sorted place: ADV THING was entered third and still gets r1.
    EXPECT_EQ(rows[0].Key, QStringLiteral("r1"));
    EXPECT_EQ(rows[0].Desc, QStringLiteral("ADV THING"));
    EXPECT_EQ(rows[0].Date, QStringLiteral("2026-02-03"));
    // The negative rule id -4 leads to the advanced rules and keeps its sign in RuleID. SHELL's
    // positive 7 with money out leads to the debit rules.
    EXPECT_EQ(rows[0].RuleTable, QStringLiteral("TV_ADV_RULES"));
    EXPECT_EQ(rows[0].RuleID, -4);
    EXPECT_EQ(rows[1].Desc, QStringLiteral("PAYROLL ACME"));
    // The account cell holds only the text that no rule exists yet. The row is marked White and
    // its Acc stays empty, so that text is not passed on as the name of an account.
    EXPECT_TRUE(rows[1].White);
    EXPECT_TRUE(rows[1].Acc.isEmpty());
    EXPECT_EQ(rows[1].Side, QLatin1Char('P'));
    EXPECT_EQ(rows[1].Amount, Currency::FromUnits(900));
    EXPECT_EQ(rows[2].RuleTable, QStringLiteral("TV_DEBIT_RULES"));
    // Money out keeps its minus sign and has side D; the deposit of 900 above has side P.
    EXPECT_EQ(rows[2].Amount, Currency::FromUnits(-20));
    EXPECT_EQ(rows[2].Side, QLatin1Char('D'));

    // Dates that are not mm/dd/yyyy stay as written and give no month.
    auto odd = Lines({{"2026.02.10", "X", "-1", "", ""}});
    // title still holds the text of the first call, so this also shows that the call replaces it.
    // Without a readable date it is the account name alone, with no comma or month.
    ReviewSmartRows(*odd, false, false, QStringLiteral("Card"), title);
    EXPECT_EQ(title, QStringLiteral("Card"));
    EXPECT_EQ(KeywordRuleInfoSubtitle(QStringLiteral("SHELL")), QStringLiteral("Keyword \"SHELL\" matched its description"));
    EXPECT_TRUE(KeywordRuleInfoBody(QStringLiteral("Fuel"), QStringLiteral("Fuel  (Expense)"), QStringLiteral("Shell"))
                    .startsWith(QStringLiteral("Rule name:  Fuel\r\nQuickBooks account:  Fuel  (Expense)\r\n")));
}

// A keyword table as the data module holds it (server field names), rows of ID, word, name,
// account, party and the no-party flag.
std::unique_ptr<TMemTable> Rules(const char *party, const char *flag,
                                 std::initializer_list<std::tuple<qint64, const char *, const char *, const char *, const char *, bool>> rows)
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("ID"), ftLargeint);
    // Debit and deposit tables differ only in the names of the party and flag columns, so those
    // two come in as arguments and the rest is shared.
    for (const char *f : {"WORD", "RULE_NAME", "ACCOUNT", party})
        t->AddField(QLatin1String(f), ftString, 80);
    t->AddField(QLatin1String(flag), ftBoolean);
    // The fields have to be added before the data set is created, and rows can only be appended
    // after that.
    t->CreateDataSet();
    for (const auto &[id, word, name, account, who, empty] : rows) {
        t->Append();
        t->FieldByName(QStringLiteral("ID")).SetAsLargeInt(id);
        t->FieldByName(QStringLiteral("WORD")).SetAsString(QString::fromUtf8(word));
        t->FieldByName(QStringLiteral("RULE_NAME")).SetAsString(QString::fromUtf8(name));
        t->FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QString::fromUtf8(account));
        t->FieldByName(QLatin1String(party)).SetAsString(QString::fromUtf8(who));
        t->FieldByName(QLatin1String(flag)).SetAsBoolean(empty);
        t->Post();
    }
    return t;
}

TEST(SmartRows, KeywordRuleLookupTakesThePartyOrTheFirmDefaultWithoutMoving)
{
    auto debit = Rules("VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC",
                       {{11, "SHELL", "Fuel", "Auto:Fuel", "Shell Oil", false}, {12, "ZELLE", "Transfers", "Owner Draw", "", true}});
    // The cursor stands on record 2 while rule 11 is in record 1, so the lookup has to search away
    // from the cursor and then come back.
    debit->Last();
    TKeywordRuleInfo info;
    ASSERT_TRUE(FindKeywordRuleInfo(*debit, 11, false, QStringLiteral("Misc Vendor"), info));
    EXPECT_EQ(info.Word, QStringLiteral("SHELL"));
    EXPECT_EQ(info.RuleName, QStringLiteral("Fuel"));
    EXPECT_EQ(info.Account, QStringLiteral("Auto:Fuel"));
    EXPECT_EQ(info.Party, QStringLiteral("Shell Oil"));
    EXPECT_EQ(debit->RecNo(), 2) << "the rules table keeps its place";
    // Rule 12 has its no-party flag set and an empty vendor, so the default handed in is shown.
    // info is reused, and Shell Oil from the call before must not remain in it.
    ASSERT_TRUE(FindKeywordRuleInfo(*debit, 12, false, QStringLiteral("Misc Vendor"), info));
    EXPECT_EQ(info.Party, QStringLiteral("Misc Vendor")) << "a rule that keeps no vendor shows the firm's default";
    EXPECT_FALSE(FindKeywordRuleInfo(*debit, 99, false, {}, info)) << "a rule deleted elsewhere shows nothing";

    // The third argument says that this is a deposit table, and it must agree with the column
    // names: with true the party is read from the customer fields.
    auto deposit = Rules("CUSTOMER_ACCOUNT", "EMPTY_CUSTOMER_ACC", {{5, "PAYROLL", "Wages in", "Sales", "", true}});
    ASSERT_TRUE(FindKeywordRuleInfo(*deposit, 5, true, QStringLiteral("Walk-in Customer"), info));
    EXPECT_EQ(info.Party, QStringLiteral("Walk-in Customer"));
}

TEST(SmartRows, PillHintAndLayout)
{
    // Three wordings: none, exactly one with its singular verb, and more than one, where the
    // remark about the shorter list is added.
    EXPECT_EQ(SmartPillHint(0),
              QStringLiteral("Every transaction has a rule. Revaz Odizuzidud can still check the rules this statement uses."));
    EXPECT_EQ(SmartPillHint(1), QStringLiteral("1 transaction has no rule yet. Revaz Odizuzidud suggests one rule for each payee."));
    EXPECT_EQ(SmartPillHint(7), QStringLiteral("7 transactions have no rule yet. Revaz Odizuzidud suggests one rule for each "
                                               "payee, so the list is shorter."));

    struct Case
    {
        // Pill, Caption and Number are widths in pixels; White is the count of lines without a
        // rule, and at 0 there is no badge.
        int Pill, Caption, Number, White;
        int Left, BadgeLeft, BadgeWidth;
    };
    // The numbers for a caption of 110: without a badge the content takes 148, and (188 - 148) / 2
    // = 20. A badge adds its own width and 10 more: 148 + 24 + 10 = 182 gives (188 - 182) / 2 = 3,
    // and the badge starts at 3 + 148 = 151. With the wide number, 148 + 34 + 10 = 192 gives (260
    // - 192) / 2 = 34, and 34 + 148 = 182.
    const Case cases[] = {
        {188, 110, 7, 0, 20, 0, 0},      // no badge: content = caption + 22
        {188, 110, 7, 3, 3, 151, 24},    // a narrow number gets the 24 px badge
        {260, 110, 20, 120, 34, 182, 34}, // a wide number: its width + 14
        {150, 110, 7, 3, 0, 148, 24},    // content wider than the pill starts at its left
        {100, 110, 7, 0, 0, 0, 0},       // never left of the pill
    };
    for (const Case &c : cases) {
        // The badge is the number's width plus 14 but at least 24: 7 + 14 = 21 is raised to 24,
        // while 20 + 14 = 34 stands. In the 150 pill, (150 - 182) / 2 is negative, so Left stops
        // at 0.
        const TSmartPillLayout l = SmartPillLayout(c.Pill, c.Caption, c.Number, c.White);
        EXPECT_EQ(l.Left, c.Left) << c.Pill << " " << c.White;
        EXPECT_EQ(l.BadgeLeft, c.BadgeLeft) << c.Pill << " " << c.White;
        EXPECT_EQ(l.BadgeWidth, c.BadgeWidth) << c.Pill << " " << c.White;
    }
}

}   // namespace
