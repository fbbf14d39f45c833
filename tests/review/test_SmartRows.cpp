// The rows handed to the smart categorization: dates read as mm/dd/yyyy or kept as written, the
// sign of money out, sides, rule tables, the sort and the title's month; the keyword rule card.

#include "review/uSmartRows.h"

#include "platform/uMemTable.h"
#include "rules/uCheckWords.h"

#include <gtest/gtest.h>

#include <array>

namespace {

std::unique_ptr<TMemTable> Lines(std::initializer_list<std::array<const char *, 5>> rows)
{
    auto t = std::make_unique<TMemTable>();
    for (const char *f : {"Date", "Description", "Account", "Rule_ID"})
        t->AddField(QLatin1String(f), ftString, 80);
    t->AddField(QStringLiteral("Total"), ftCurrency);
    t->CreateDataSet();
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
    ResetCheckWordsForTests();
    auto t = Lines({{"02/10/2026", "SHELL 12", "-20", "Fuel", "7"},
                    {"02/03/2026", "PAYROLL ACME", "900", " \u2022 No rule yet", ""},
                    {"02/03/2026", "ADV THING", "-5", "Office", "-4"}});
    t->First();
    t->Next();
    QString title;
    const QList<TSmartRow> rows = ReviewSmartRows(*t, false, false, QStringLiteral("Checking 0042"), title);
    EXPECT_EQ(t->RecNo(), 2) << "the position is kept";
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(title, QStringLiteral("Checking 0042, February 2026"));
    EXPECT_EQ(rows[0].Key, QStringLiteral("r1"));
    EXPECT_EQ(rows[0].Desc, QStringLiteral("ADV THING"));
    EXPECT_EQ(rows[0].Date, QStringLiteral("2026-02-03"));
    EXPECT_EQ(rows[0].RuleTable, QStringLiteral("TV_ADV_RULES"));
    EXPECT_EQ(rows[0].RuleID, -4);
    EXPECT_EQ(rows[1].Desc, QStringLiteral("PAYROLL ACME"));
    EXPECT_TRUE(rows[1].White);
    EXPECT_TRUE(rows[1].Acc.isEmpty());
    EXPECT_EQ(rows[1].Side, QLatin1Char('P'));
    EXPECT_DOUBLE_EQ(rows[1].Amount, 900);
    EXPECT_EQ(rows[2].RuleTable, QStringLiteral("TV_DEBIT_RULES"));
    EXPECT_DOUBLE_EQ(rows[2].Amount, -20);
    EXPECT_EQ(rows[2].Side, QLatin1Char('D'));

    // Dates that are not mm/dd/yyyy stay as written and give no month.
    auto odd = Lines({{"2026.02.10", "X", "-1", "", ""}});
    ReviewSmartRows(*odd, false, false, QStringLiteral("Card"), title);
    EXPECT_EQ(title, QStringLiteral("Card"));
    EXPECT_EQ(KeywordRuleInfoSubtitle(QStringLiteral("SHELL")), QStringLiteral("Keyword \"SHELL\" matched its description"));
    EXPECT_TRUE(KeywordRuleInfoBody(QStringLiteral("Fuel"), QStringLiteral("Fuel  (Expense)"), QStringLiteral("Shell"))
                    .startsWith(QStringLiteral("Rule name:  Fuel\r\nQuickBooks account:  Fuel  (Expense)\r\n")));
}

}   // namespace
