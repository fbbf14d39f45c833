#pragma once

// Two rules that both fit a fee line, for the posting suites of both QuickBooks: the keyword rule
// "FEE" (to Bank Fees, paid to First Bank, which the suite puts in its debit rules) and an advanced
// rule of the suite's client for the same word whose test asks for more than $100.00 and that has no
// otherwise action. The advanced rule is checked first: a fee over $100.00 is its line, a smaller
// one falls through to the keyword rule. The review shows what the matcher below answers; the
// posting must send the same account and name.

#include "../rules/RuleTables.h"
#include "PostingAdvRules.h"

#include "rules/uAdvPosting.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleSide.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace keywordandadvanced {

inline const QString kAdvancedAccount = QStringLiteral("Wire Fees");
inline const QString kAdvancedPayee = QStringLiteral("Wire House");

// The two fee lines and who takes each (account and payee or vendor).
struct TFeeLine
{
    const char *Desc;
    const char *Total;
    TRuleKind Winner;
    const char *Account;
    const char *Payee;
};
inline constexpr TFeeLine kFeeLines[] = {
    {"WIRE TRANSFER FEE", "-150.00", TRuleKind::rkAdvanced, "Wire Fees", "Wire House"},
    {"MONTHLY FEE", "-5.00", TRuleKind::rkKeyword, "Bank Fees", "First Bank"},
};
// The fee line of a description as posted (the memo), or nullptr.
inline const TFeeLine *FeeLineOf(const QString &memo)
{
    for (const TFeeLine &line : kFeeLines)
        if (memo == QLatin1String(line.Desc))
            return &line;
    return nullptr;
}

// The client's advanced rules for the posting while it lives.
struct TAdvancedFeeRule : TPostingAdvRules
{
    explicit TAdvancedFeeRule(TRuleId clientId)
        : TPostingAdvRules(AdvancedTable(
              {{51, clientId, QStringLiteral("D"), 10,
                QStringLiteral(R"({"v":1,"match":"all","when":[{"f":"desc","op":"contains","v":"FEE"}],)"
                               R"("if":[{"f":"amount","op":"gt","v":100}],"then":{"acc":"Wire Fees","ent":"Wire House"},"else":null})"),
                QStringLiteral("Large fees"), QStringLiteral("FEE")}})),
          ClientId(clientId)
    {
    }

    // What the review shows for a line of a bank statement (not a journal): the matcher over the
    // suite's debit keyword rules and this advanced rule.
    TRuleMatch ReviewMatch(TMemTable *debitRules, const TFeeLine &line) const
    {
        TRuleSet rules;
        rules.LoadKeyword(TRuleSide::rsDebit, debitRules);
        rules.LoadAdvanced(Table.get(), ClientId);
        TRuleTxn txn;
        txn.Description = QString::fromLatin1(line.Desc);
        txn.Total = Currency::FromText(QString::fromLatin1(line.Total));
        return rules.Match(RuleSideOfLine(false, false, txn.Description, txn.Total), txn);
    }
    // The review shows each fee line taken by the rule the Parts say, with its account and name.
    void ExpectTheReviewShowsEachWinner(TMemTable *debitRules) const
    {
        for (const TFeeLine &line : kFeeLines) {
            const TRuleMatch shown = ReviewMatch(debitRules, line);
            EXPECT_EQ(shown.Kind, line.Winner) << line.Desc;
            EXPECT_EQ(shown.Account, QString::fromLatin1(line.Account)) << line.Desc;
            EXPECT_EQ(MatchEntity(shown), QString::fromLatin1(line.Payee)) << line.Desc;
        }
    }

    TRuleId ClientId;
};

} // namespace keywordandadvanced
