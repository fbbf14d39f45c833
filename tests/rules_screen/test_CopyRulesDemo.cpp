// The demo firm's rules for copying: the Online client's advanced rules read as rules, and copied to
// Blue Fern Cafe's chart they meet it by the same, a similar and a last-segment name, leave one
// account to choose, and one keyword overlaps a keyword Blue Fern Cafe already has.
#include "DemoFirm.h"

#include "rules_screen/uCopyRules.h"

#include "rules/uRuleDef.h"
#include "rules/uRuleSide.h"

#include "bridge/uBridgeTable.h"
#include "platform/uMemTable.h"

#include <QJsonArray>

namespace {

QString gPartner;

QJsonArray DemoRows(const QString &table)
{
    return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/%1?partner=%2").arg(table, gPartner)).toUtf8()).array();
}

} // namespace

TEST(CopyRulesDemo, TheOnlineClientsRulesMeetBlueFernCafesChart)
{
    QJsonObject firm;
    std::unique_ptr<StandinProcess> cloud(StartDemoCloud(firm));
    UseDemoFirm(cloud.get(), firm);
    gPartner = firm.value("partner").toString();
    qint64 online = 0, blueFern = 0;
    for (const QJsonValue &row : DemoRows("TV_QUICKBOOKS")) {
        const QJsonObject client = row.toObject();
        if (client.value("CLIENT_NAME").toString() == QLatin1String("Harbor Light Studio"))
            online = client.value("ID").toInteger();
        if (client.value("CLIENT_NAME").toString() == QLatin1String("Blue Fern Cafe"))
            blueFern = client.value("ID").toInteger();
    }
    // The id stays 0 when no row carries the name, and the filters below would then pick the wrong
    // rows or none.
    ASSERT_GT(online, 0);

    TCopyState state;
    state.ClientID = blueFern;
    state.SrcID = online;
    for (const QJsonValue &row : DemoRows("TV_ADV_RULES")) {
        const QJsonObject r = row.toObject();
        if (r.value("CLIENT_ID").toInteger() != online)
            continue;
        TSrcRule rule;
        rule.IsAdv = true;
        rule.Table = kTableAdv;
        TRuleSide side;
        ASSERT_TRUE(SideFromLetter(r.value("SIDE").toString().at(0), side));
        // The rule starts with its side and keyword, and ParseRuleDef then fills in the rest from
        // DEF. Word and Account are copied out only after that, since the account comes from the
        // parsed then part.
        rule.Adv = NewKeywordAdvRule(side, r.value("KEYWORD").toString());
        ASSERT_TRUE(ParseRuleDef(r.value("DEF").toString(), rule.Adv)) << qPrintable(r.value("DEF").toString());
        EXPECT_TRUE(rule.Adv.ElseA.Present);
        EXPECT_EQ(rule.Adv.ThenA.Splits.size(), 1);
        rule.Word = rule.Adv.Keyword;
        rule.Account = rule.Adv.ThenA.Account;
        state.Rules << rule;
    }
    // Counted before the keyword rules are appended, so the 2 are advanced rules alone.
    EXPECT_EQ(state.Rules.size(), 2);
    for (const char *table : {"TV_RULES", "TV_DEPOSIT_RULES", "TV_DEBIT_RULES"})
        for (const QJsonValue &row : DemoRows(table)) {
            const QJsonObject r = row.toObject();
            if (r.value("CLIENT_ID").toInteger() != online)
                continue;
            TSrcRule rule;
            rule.Table = table;
            rule.Word = r.value("WORD").toString();
            rule.Account = r.value("ACCOUNT").toString();
            state.Rules << rule;
        }
    SetCopyChart(state, {{"Sales", "Income"}, {"Utilities:Internet", "Expense"}, {"Utilities:Telephone", "Expense"},
                         {"Office Supplies", "Expense"}, {"Merchant Fees", "Expense"}, {"Travel", "Expense"}});
    BuildMaps(state);
    // FindMap's result is used directly as an index, so each name asked for must be an account
    // that one of the rules uses.
    const auto how = [&state](const char *src) { return state.Maps.at(FindMap(state.Maps, src)).How; };
    EXPECT_EQ(how("Sales"), kHowSame);
    EXPECT_EQ(how("Utilities - Internet"), kHowSimilar);
    EXPECT_EQ(how("Telephone"), kHowSimilar);
    EXPECT_EQ(how("Studio Rent"), kHowChoose);
    // Existing keywords are held per table. SQUARE is only a part of SQUARE INC, so the two
    // overlap without being equal, and the note quotes the keyword the client already has.
    state.Existing.insert(kTableDeposit, {"SQUARE INC"});
    for (const TSrcRule &rule : state.Rules) {
        if (rule.Word == QLatin1String("SQUARE")) {
            EXPECT_EQ(CopyNote(state, rule), "Not copied: this client already has \"SQUARE INC\"");
        }
    }
}
