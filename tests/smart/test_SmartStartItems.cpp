/*
 * Checks on plain values, with no window and no service, how a proposal of new accounts is asked
 * for, read, worded and reported. The chart goes out with the request; the session that comes back
 * is turned into items, leaving out accounts the chart already has. Each item then carries its own
 * state, from which the row texts are chosen, and the accounts created go back in a report. The
 * tests share no state and can run in any order. Most compare whole texts, so a change of wording
 * has to be made here as well.
 */
#include "smart/uSmartStartItems.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Wraps the items in a finished session. Text that is not valid JSON gives an empty array and no
// error, so a slip in a test's literal shows up as missing items.
QJsonObject Session(const char *items)
{
    return QJsonObject{{"STATUS", "READY"}, {"items", QJsonDocument::fromJson(items).array()}};
}

}   // namespace

// The key is what decides whether two account names are the same. Only the part after the last
// colon counts, in capitals, with everything but letters and digits dropped: "Auto:Fuel:Diesel 2"
// becomes DIESEL2. An accented letter is dropped and not replaced, so "café supplies" loses its é.
// A name ending in a colon has an empty leaf and so an empty key.
TEST(SmartStartItems, ChartKeysAreTheLeafNameInLettersAndDigits)
{
    const struct
    {
        const char *Name;
        const char *Key;
    } cases[] = {
        {"Expenses:Meals & Entertainment", "MEALSENTERTAINMENT"},
        {"MEALS ENTERTAINMENT", "MEALSENTERTAINMENT"},
        {"Auto:Fuel:Diesel 2", "DIESEL2"},
        {"café supplies", "CAFSUPPLIES"},
        {"Dues-and-Subscriptions:", ""},
    };
    // The names are read as UTF-8 because one of them holds an accented letter; the keys are plain
    // ASCII.
    for (const auto &c : cases)
        EXPECT_EQ(ChartNameKey(QString::fromUtf8(c.Name)), QString::fromLatin1(c.Key)) << c.Name;
}

// The industry is trimmed and put in small letters so that it can stand in the middle of a
// sentence.
TEST(SmartStartItems, IndustryWithItsArticle)
{
    EXPECT_EQ(IndustryWithArticle(QStringLiteral("  Restaurant ")), QStringLiteral("a restaurant"));
    EXPECT_EQ(IndustryWithArticle(QStringLiteral("Accounting Firm")), QStringLiteral("an accounting firm"));
    EXPECT_EQ(IndustryWithArticle(QStringLiteral("Umbrella repair")), QStringLiteral("an umbrella repair"));
    EXPECT_EQ(IndustryWithArticle(QStringLiteral("Dental Practice")), QStringLiteral("a dental practice"));
}

TEST(SmartStartItems, ProposalDropsWhatTheChartHasAndReadsConfidenceAndTypes)
{
    // The second account is inactive. It still keeps "old rent" out of the proposal, as its name
    // is taken in the chart all the same.
    const QList<TChartAcct> chart = {{QStringLiteral("Expenses:Meals & Entertainment"), QStringLiteral("Expense"), true},
                                     {QStringLiteral("Old Rent"), QStringLiteral("Expense"), false}};
    // Nine entries go in and five come out. Two are dropped because the chart has them, "MEALS
    // ENTERTAINMENT" by its key and "old rent" despite its case; one has no name and one is not an
    // object. The others keep their order, which the indexes below rely on.
    const QJsonObject session = Session(R"([
        {"NEW_NAME": "MEALS ENTERTAINMENT", "NEW_TYPE": "Expense", "CONFIDENCE": "HIGH"},
        {"NEW_NAME": "Food Costs", "NEW_PARENT": "Cost of Goods Sold", "NEW_TYPE": "cost of goods sold",
         "CONFIDENCE": "H", "REASON": "Restaurants track food apart"},
        {"NEW_NAME": "Linen Service", "CONFIDENCE": "L"},
        {"NEW_NAME": "Late Fees", "NEW_TYPE": "Other-Expense"},
        {"NEW_NAME": "Tips Paid", "NEW_TYPE": "other expense", "CONFIDENCE": ""},
        {"NEW_NAME": "Grease Trap", "NEW_TYPE": "Costly Type"},
        {"NEW_PARENT": "Nameless"},
        "not an object",
        {"NEW_NAME": "old rent"}
    ])");
    const QList<TStartItem> items = ReadStartItems(session, chart);
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(StartRowText(items[0]), QStringLiteral("Cost of Goods Sold:Food Costs"));
    // Known types are recognised without regard to case, spaces or hyphens, so "cost of goods
    // sold" and "Other-Expense" both end up in the joined spelling.
    EXPECT_EQ(items[0].AType, QStringLiteral("CostOfGoodsSold"));
    EXPECT_EQ(items[0].Conf, QLatin1Char('H'));
    EXPECT_EQ(items[0].Reason, QStringLiteral("Restaurants track food apart"));
    EXPECT_EQ(items[1].Name, QStringLiteral("Linen Service"));
    EXPECT_EQ(items[1].AType, QStringLiteral("Expense")) << "no type: Expense";
    EXPECT_EQ(items[1].Conf, QLatin1Char('L'));
    EXPECT_EQ(items[2].AType, QStringLiteral("OtherExpense"));
    EXPECT_EQ(items[2].Conf, QLatin1Char('M')) << "no confidence: M";
    EXPECT_EQ(items[3].AType, QStringLiteral("OtherExpense"));
    // An empty confidence reads the same as a missing one.
    EXPECT_EQ(items[3].Conf, QLatin1Char('M'));
    EXPECT_EQ(items[4].AType, QStringLiteral("Costly Type")) << "any other type is passed on trimmed";
    EXPECT_FALSE(items[0].Done);

    // Items that are not an array count as no items.
    EXPECT_TRUE(ReadStartItems(QJsonObject{{"items", "none"}}, chart).isEmpty());
}

TEST(SmartStartItems, RequestAndCreatedReport)
{
    const QList<TChartAcct> chart = {{QStringLiteral("Checking"), QStringLiteral("Bank"), true},
                                     {QStringLiteral("Old"), QStringLiteral("Expense"), false}};
    const QJsonObject request = SmartStartRequest(42, QStringLiteral("Restaurant"), false, chart);
    // Comparing the exact text works because QJsonObject keeps its keys sorted. The inactive
    // account is sent too, marked as such.
    EXPECT_EQ(QJsonDocument(request).toJson(QJsonDocument::Compact),
              QByteArray(R"({"chart":[{"active":true,"name":"Checking","type":"Bank"},{"active":false,"name":"Old",)"
                         R"("type":"Expense"}],"client_id":42,"industry":"Restaurant","kind":"START",)"
                         R"("options":{"new_accounts":true},"qb":"QBD","title":"Ridir Idezi: Restaurant"})"));
    // The third argument chooses between the two QuickBooks kinds; an empty chart is accepted.
    EXPECT_EQ(SmartStartRequest(42, QStringLiteral("Restaurant"), true, {}).value("qb").toString(), QStringLiteral("QBO"));

    const QJsonArray created{QJsonObject{{"name", "Cost of Goods Sold:Food Costs"}, {"type", "CostOfGoodsSold"}}};
    // The report repeats the kind and title of the request and adds the session, which ties the
    // created accounts to the proposal they came from.
    const QJsonObject report = SmartStartCreatedReport(QStringLiteral("S1"), 42, QStringLiteral("Restaurant"), created);
    EXPECT_EQ(report.value("session").toString(), QStringLiteral("S1"));
    EXPECT_EQ(report.value("kind").toString(), QStringLiteral("START"));
    EXPECT_EQ(report.value("title").toString(), QStringLiteral("Ridir Idezi: Restaurant"));
    EXPECT_TRUE(report.value("add").toArray().isEmpty());
    EXPECT_EQ(report.value("accounts_created").toArray(), created);
}

TEST(SmartStartItems, CreateAndProgressTexts)
{
    EXPECT_EQ(StartCreateCaption(1), QStringLiteral("Create 1 account"));
    EXPECT_EQ(StartCreateCaption(0), QStringLiteral("Create 0 accounts"));
    EXPECT_EQ(StartCreateCaption(5), QStringLiteral("Create 5 accounts"));
    EXPECT_EQ(StartCreatingText(QStringLiteral("Supplies")), QStringLiteral("Creating the account \"Supplies\" in QuickBooks"));
    EXPECT_EQ(StartCounterText(3, 5), QStringLiteral("3 of 5"));
    // The count is capped at the total, so 7 of 5 reads "5 of 5". With a single account there is
    // no counter at all.
    EXPECT_EQ(StartCounterText(7, 5), QStringLiteral("5 of 5"));
    EXPECT_EQ(StartCounterText(1, 1), QString());
    EXPECT_EQ(StartFailedSummary(3, 2),
              QStringLiteral("3 created, 2 not: each one says why. Click Create to try those again."));
    EXPECT_EQ(StartDoneBody(1, QStringLiteral("Bistro")), QStringLiteral("1 account created in QuickBooks for Bistro."));
    EXPECT_EQ(StartDoneBody(5, QStringLiteral("Bistro")), QStringLiteral("5 accounts created in QuickBooks for Bistro."));
    EXPECT_EQ(StartPickInfo(1, QStringLiteral("Restaurant"), QStringLiteral("Bistro")),
              QStringLiteral("1 accounts a restaurant business usually has that this chart does not. Untick the ones "
                             "Bistro does not need."));

    // The same item is changed step by step and not reset, which shows the order of precedence: an
    // error hides "less sure", and Done hides the error although Err is still filled.
    TStartItem item;
    item.Name = QStringLiteral("Supplies");
    EXPECT_EQ(StartStatusWord(item), QString());
    EXPECT_EQ(StartSecondLine(item, QStringLiteral("Oil Change")), QStringLiteral("Usual for an oil change business."));
    item.Conf = QLatin1Char('L');
    EXPECT_EQ(StartStatusWord(item), QStringLiteral("less sure"));
    item.Err = QStringLiteral("The name is in use");
    EXPECT_EQ(StartStatusWord(item), QStringLiteral("not created"));
    // The error takes the place of the usual second line, so the empty industry does not matter
    // here.
    EXPECT_EQ(StartSecondLine(item, QString()), QStringLiteral("Not created: The name is in use"));
    item.Done = true;
    EXPECT_EQ(StartStatusWord(item), QStringLiteral("\u2714  created"));
}

TEST(SmartStartItems, MessagePages)
{
    EXPECT_EQ(StartMessage(TStartFailure::sfJobFailed, QStringLiteral("Bistro"), {}, {}).Body,
              QStringLiteral("Something went wrong on Tavrel's server.\r\n\r\nNothing was created."));
    // A detail from the server replaces only the general first sentence; the assurance that
    // nothing was created stays.
    EXPECT_EQ(StartMessage(TStartFailure::sfJobFailed, QStringLiteral("Bistro"), {}, QStringLiteral("No model")).Body,
              QStringLiteral("No model\r\n\r\nNothing was created."));
    const TStartMessage none = StartMessage(TStartFailure::sfNothingToAdd, QStringLiteral("Bistro"), QStringLiteral("Restaurant"));
    EXPECT_EQ(none.Title, QStringLiteral("The chart already has what it needs"));
    EXPECT_EQ(none.Body, QStringLiteral("Bistro's chart already has the accounts a restaurant business usually needs.\r\n\r\n"
                                        "Nothing to add."));
    EXPECT_EQ(none.Picture, QStringLiteral("TVSMARTDONE"));
    EXPECT_EQ(StartMessage(TStartFailure::sfChartNotRead, QStringLiteral("Bistro"), {}).Body,
              QStringLiteral("Ridir Idezi needs Bistro's chart of accounts.\r\n\r\nMake sure QuickBooks is open with this "
                             "client's company file, then try again."));
}
