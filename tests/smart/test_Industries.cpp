// The industry words, guess and picker list, and the client industries screen's rows, texts, AI
// request caps and answers, without a window.

#include "smart/uIndustryRows.h"
#include "smart/uIndustryWords.h"

#include "platform/uMemTable.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The defaults describe a client with neither an industry nor a suggestion, the only kind the AI
// request asks about.
TIndRow Row(qint64 id, const char *name, const char *now = "", const char *suggest = "", const char *from = "")
{
    TIndRow r;
    r.ID = id;
    r.Name = QString::fromUtf8(name);
    r.Now_ = QString::fromUtf8(now);
    r.Suggest = QString::fromUtf8(suggest);
    r.From = QString::fromUtf8(from);
    return r;
}

TIndustry Ind(const char *name, const char *group = "Food", bool shared = true)
{
    // The first member is 0 for each industry, so these tests tell industries apart by name alone.
    return TIndustry{0, QString::fromUtf8(name), QString::fromUtf8(group), shared};
}

QStringList Texts(const TIndustryPickList &list)
{
    QStringList out;
    for (const TIndustryPickRow &r : list.Rows)
        out << r.Text;
    return out;
}

std::unique_ptr<TMemTable> RuleTable()
{
    // These three columns are all that CollectIndustryAsks needs from a rule table. The fields
    // have to be defined before the data set is created.
    auto t = std::make_unique<TMemTable>();
    t->AddField("CLIENT_ID", ftLargeint);
    t->AddField("WORD", ftString, 100);
    t->AddField("ACCOUNT", ftString, 100);
    t->CreateDataSet();
    return t;
}

void AddRule(TMemTable &t, qint64 client, const QString &word, const QString &account)
{
    t.Append();
    t.FieldByName("CLIENT_ID").SetAsLargeInt(client);
    t.FieldByName("WORD").SetAsString(word);
    t.FieldByName("ACCOUNT").SetAsString(account);
    t.Post();
}

} // namespace

// Words come back in upper case and in order, with fillers such as THE, OF, CO and LLC dropped. A
// plural S goes from DENTISTS, but BUS and GLASS keep theirs, and a repeated word stays repeated.
TEST(IndustryWords, SplitDropAndStem)
{
    struct Case
    {
        const char *Text;
        QStringList Words;
    } cases[] = {
        {"Lakeside Dentists, LLC", {"LAKESIDE", "DENTIST"}},
        {"The Glass & Co. Group", {"GLASS"}},
        {"Spa of the 3rd St", {"SPA", "3RD"}},
        {"bus  bus", {"BUS", "BUS"}},
        {"Landscaping Services", {"LANDSCAPING"}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IndustryWords(QString::fromUtf8(c.Text)), c.Words) << c.Text;
}

TEST(IndustryWords, GuessTakesTheBestLongWordMatchAndTheEarlierOnATie)
{
    // The order matters: Bakery has to stand before Bakery and Cafe, or the tie for Harbor Bakery
    // Inc would go the other way. With Cafe in the client's name, two words match and the longer
    // industry wins in spite of its later place.
    const QList<TIndustry> list{Ind("Spa"), Ind("Restaurant"), Ind("Dentists"), Ind("Bakery"), Ind("Bakery and Cafe")};
    struct Case
    {
        const char *Client;
        const char *Guess;
    } cases[] = {
        {"Lakeside Dentistry LLC", "Dentists"},   // DENTISTRY begins with DENTIST, 2 letters longer
        {"Harbor Bakery Inc", "Bakery"},          // equal scores: the earlier one stays
        {"Harbor Bakery & Cafe", "Bakery and Cafe"},
        {"Serenity Spa", ""},                     // a 3-letter industry word never counts
        {"Dentistrylands", ""},                   // more than 3 letters longer
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GuessIndustry(QString::fromUtf8(c.Client), list), QString::fromUtf8(c.Guess)) << c.Client;
}

TEST(IndustryPick, ListFilterAddRowAndSelection)
{
    const QList<TIndustry> all{Ind("Restaurant"), Ind("Bakery"), Ind("Dental practice", "Health"),
                               Ind("Food truck", "Food", false)};
    // Empty search, no current industry: the guess is selected and marked.
    TIndustryPickList list = IndustryPickRows(all, "", "", "Bakery");
    // An empty search lists all four in the order given, with no add row, so index 1 is Bakery.
    EXPECT_EQ(list.Rows.size(), 4);
    EXPECT_EQ(list.Selected, 1);
    EXPECT_EQ(list.Rows.at(1).Mark, "suggested");
    // An industry that is not shared shows where it came from in place of its group.
    EXPECT_EQ(list.Rows.at(3).Note, "added by your firm");
    EXPECT_EQ(list.Rows.at(2).Note, "Health");
    EXPECT_EQ(list.OkCaption, "Use this industry");
    // A current industry: only "now" is marked and it is selected, never the guess.
    list = IndustryPickRows(all, "", "restaurant", "Bakery");
    // The current industry is found without regard to case: "restaurant" selects Restaurant.
    EXPECT_EQ(list.Selected, 0);
    EXPECT_EQ(list.Rows.at(0).Mark, "now");
    EXPECT_EQ(list.Rows.at(1).Mark, "");
    // The exact name in another case: no add row.
    list = IndustryPickRows(all, "  BAKERY ", "", "");
    EXPECT_EQ(Texts(list), QStringList{"Bakery"});
    EXPECT_EQ(list.Selected, 0);
    // Words against name and group; a new name gets the add row.
    list = IndustryPickRows(all, "health   dental", "", "");
    // Blanks inside the query shrink to one. Both words have to be found, but not in the same
    // place: "dental" is in the name and "health" in the group. No name equals the whole query, so
    // the add row follows the match.
    EXPECT_EQ(list.Query, "health dental");
    EXPECT_EQ(Texts(list), (QStringList{"Dental practice", "+ Add \"health dental\" as a new industry"}));
    // Only stop words: only names containing the query itself, and the add row.
    list = IndustryPickRows(all, "the group", "", "");
    // Both words are dropped as fillers, which would leave nothing to filter by and let every name
    // through. The query as a whole is looked for instead, and no name contains it. The add row is
    // then the only one, gets selected and changes the button's caption.
    EXPECT_EQ(Texts(list), QStringList{"+ Add \"the group\" as a new industry"});
    EXPECT_EQ(list.Selected, 0);
    EXPECT_EQ(list.OkCaption, "Add industry");
    // Nothing to select with an empty search and neither current nor guess.
    list = IndustryPickRows(all, "", "", "");
    EXPECT_EQ(list.Selected, -1);
    EXPECT_FALSE(list.OkEnabled);
    // The selected row is the fourth visible one where possible.
    QList<TIndustry> many;
    // The text behind qPrintable lives until the end of the statement, which is long enough
    // because Ind copies it into a QString.
    for (int i = 0; i < 12; ++i)
        many << Ind(qPrintable(QStringLiteral("Trade %1").arg(i)));
    // Three rows are kept above the selected one: index 9 gives a top row of 9 - 3 = 6, while
    // index 1 would give -2 and stops at 0.
    EXPECT_EQ(IndustryPickRows(many, "", "Trade 9", "").TopRow, 6);
    EXPECT_EQ(IndustryPickRows(many, "", "Trade 1", "").TopRow, 0);
}

TEST(IndustryRows, RowsSortedWithNameGuessesAndTheGridTexts)
{
    const QList<TIndustry> list{Ind("Bakery"), Ind("Dentists")};
    // An id that is not in the hash yields an empty string, which BuildIndRows takes as no
    // industry, so only client 2 has one.
    const QHash<qint64, QString> now{{2, "Restaurant"}};
    const QList<TIndRow> rows = BuildIndRows(
        {{1, "zeta holdings"}, {2, "Alpha Bistro"}, {3, " Harbor Bakery Inc "}, {4, "  "}, {5, "Lakeside Dentistry"}},
        [&](qint64 id) { return now.value(id); }, list);
    ASSERT_EQ(rows.size(), 4) << "a client without a name is left out";
    // Names are trimmed, then the clients without an industry come first by name: Harbor,
    // Lakeside, zeta. Alpha Bistro would lead by name alone but has an industry.
    EXPECT_EQ(rows.at(0).Name, "Harbor Bakery Inc");
    EXPECT_EQ(rows.at(0).Suggest, "Bakery");
    EXPECT_EQ(rows.at(0).From, "The name");
    EXPECT_EQ(rows.at(1).Name, "Lakeside Dentistry");
    EXPECT_EQ(rows.at(2).Name, "zeta holdings");
    EXPECT_EQ(rows.at(3).Name, "Alpha Bistro") << "clients with an industry come last";

    // Three of the four rows have no industry and two of those got a guess from the name. That
    // leaves zeta holdings for the AI, so asking is offered.
    TIndGridTexts t = IndGridTexts(rows, true, false, true);
    EXPECT_EQ(t.Missing, 3);
    EXPECT_EQ(t.Suggested, 2);
    EXPECT_TRUE(t.HasSug);
    EXPECT_EQ(t.UseAllCaption, "Use every suggestion (2)");
    EXPECT_TRUE(t.ShowAskAI);
    EXPECT_EQ(t.OffNote, "");
    t = IndGridTexts(rows, false, false, true);
    EXPECT_FALSE(t.ShowAskAI) << "Smart off for the firm";
    EXPECT_TRUE(t.OffNote.startsWith("For the others, please pick the industry."));

    // With just Alpha Bistro in the list nothing is left to suggest, so the suggestion column and
    // both buttons go, although the flags are the same as in the first call.
    const TIndGridTexts all = IndGridTexts({rows.at(3)}, true, false, true);
    EXPECT_FALSE(all.HasSug);
    EXPECT_FALSE(all.ShowUseAll);
    EXPECT_FALSE(all.ShowAskAI);
    EXPECT_TRUE(all.Info.startsWith("Every client has an industry."));

    EXPECT_EQ(IndDetailFor(rows.at(0)).Why, "Suggested: Bakery. The client's name suggests it.");
    EXPECT_TRUE(IndDetailFor(rows.at(0)).ShowSet);
    EXPECT_EQ(IndDetailFor(rows.at(0)).ChangeCaption, "Pick another industry...");
    EXPECT_EQ(IndDetailFor(rows.at(2)).Why, "No suggestion yet. Please pick the industry.");
    EXPECT_EQ(IndDetailFor(rows.at(3)).ChangeCaption, "Change the industry...");
}

TEST(IndustryRows, AIRequestCapsAccountsAndKeywordsPerClient)
{
    QList<TIndRow> rows{Row(1, "Big Client"), Row(2, "Quiet Client"), Row(3, "Named", "Bakery"),
                        Row(4, "Guessed", "", "Bakery", "The name")};
    auto journal = RuleTable();
    auto debit = RuleTable();
    // The numbers are padded so that text order is number order. Words repeat after W59, and
    // accounts run downwards from Acct 149. The first 100 distinct accounts are therefore 149 to
    // 050, and sorting them puts 050 first; sorting all 150 would have put 000 there.
    for (int i = 0; i < 150; ++i)
        AddRule(*journal, 1, QStringLiteral("W%1").arg(i % 60, 2, 10, QLatin1Char('0')), QStringLiteral("Acct %1").arg(149 - i, 3, 10, QLatin1Char('0')));
    // Clients 3 and 4 get rules so that only their industry or suggestion can be what leaves them
    // out; client 2 is left out for having no rules.
    AddRule(*debit, 3, "FLOUR", "Supplies");
    AddRule(*debit, 4, "OVEN", "Equipment");
    // A null table in the list is passed over, and the tables on both sides of it are still read.
    const QList<TIndAsk> asks = CollectIndustryAsks(rows, {journal.get(), nullptr, debit.get()});
    ASSERT_EQ(asks.size(), 1) << "clients with an industry, a suggestion or no rules are not asked about";
    EXPECT_EQ(asks.at(0).ID, 1);
    EXPECT_EQ(asks.at(0).Accounts.size(), 25);
    EXPECT_EQ(asks.at(0).Accounts.first(), "Acct 050") << "kept while fewer than 100, then the first 25 sorted";
    EXPECT_EQ(asks.at(0).Keywords.size(), 40);
    EXPECT_EQ(asks.at(0).Keywords.last(), "W39");

    const QJsonObject job = BuildIndustryJob(asks, {Ind("Bakery"), Ind("Spa")});
    EXPECT_EQ(job.value("kind").toString(), "INDUSTRY");
    // The job is for the firm as a whole, so it names no client here; the clients asked about are
    // in its own "clients" list.
    EXPECT_EQ(job.value("client_id").toInt(), 0);
    EXPECT_EQ(job.value("title").toString(), "Industries of the firm's clients");
    EXPECT_EQ(job.value("industries").toArray(), QJsonArray({"Bakery", "Spa"}));
    EXPECT_EQ(job.value("clients").toArray().at(0).toObject().value("accounts").toArray().size(), 25);
}

// Each client's texts once, whatever its id: ids close together and far apart, a client named
// twice; texts that differ only before their last three characters are two, a text with blanks
// around it is the text.
TEST(IndustryRows, AIRequestKeepsEachClientsTextsOnce)
{
    // The second set has a negative id and one too large for 32 bits, so ids cut short or used as
    // positions would mix up the clients.
    const QList<QList<qint64>> idSets = {{1, 2, 3}, {-4, 1'000'000'000'000, 7}};
    for (const QList<qint64> &ids : idSets) {
        SCOPED_TRACE(ids.last());
        QList<TIndRow> rows;
        for (const qint64 id : ids)
            rows << Row(id, "Client");
        rows << Row(ids.first(), "Client again");
        auto journal = RuleTable();
        for (const qint64 id : ids) {
            AddRule(*journal, id, "XRENT", "Office Rent");
            AddRule(*journal, id, "YRENT", " Office Rent ");
            AddRule(*journal, id, "XRENT", "Offices Rent");
        }
        // No row has the id 99, so its texts must not turn up under any client.
        AddRule(*journal, 99, "OTHER", "Not asked");
        const QList<TIndAsk> asks = CollectIndustryAsks(rows, {journal.get()});
        ASSERT_EQ(asks.size(), ids.size());
        for (int i = 0; i < asks.size(); ++i) {
            // The requests follow the order of the rows, not of the ids: -4, then the large one,
            // then 7.
            EXPECT_EQ(asks.at(i).ID, ids.at(i));
            EXPECT_EQ(asks.at(i).Accounts, QStringList({"Office Rent", "Offices Rent"}));
            EXPECT_EQ(asks.at(i).Keywords, QStringList({"XRENT", "YRENT"}));
        }
    }
}

TEST(IndustryRows, AIItemsReachOnlyRowsWithoutAnIndustry)
{
    QList<TIndRow> rows{Row(1, "A"), Row(2, "B", "Bakery"), Row(3, "C")};
    const QJsonArray items{QJsonObject{{"LABEL", "Dentists"}, {"GROUP_KEY", "1"}, {"CONFIDENCE", "H"}, {"REASON", "Two hits"}},
                           QJsonObject{{"LABEL", "Spa"}, {"GROUP_KEY", "2"}},
                           QJsonObject{{"LABEL", "Spa"}, {"GROUP_KEY", "99"}},
                           QJsonObject{{"LABEL", ""}, {"GROUP_KEY", "3"}}};
    // GROUP_KEY holds the client's id as text. Only the first item lands: client 2 has an
    // industry, 99 is no row, and the item for client 3 has an empty label. The result counts the
    // rows that took a suggestion.
    EXPECT_EQ(ApplyIndustryItems(rows, items), 1);
    EXPECT_EQ(rows.at(0).Suggest, "Dentists");
    EXPECT_EQ(rows.at(0).From, "AI");
    EXPECT_EQ(rows.at(0).Conf, "H");
    EXPECT_EQ(rows.at(1).Suggest, "");
    EXPECT_EQ(rows.at(2).Suggest, "");
    EXPECT_EQ(IndustryAIDoneText(1), QStringLiteral("\u2714  1 suggestion from AI. Check them, then use them one by one or all at once."));
    // With no error text from the service, a general sentence stands in its place.
    EXPECT_EQ(IndustryAIFailedText(""), "The suggestions did not finish. You can pick the industries below.");
}
