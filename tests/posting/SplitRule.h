#pragma once

// A split rule for the posting suites of both QuickBooks: lines whose description has RENT go to
// the rule's own account (Rent), 40 % of each to a split account the test names, which the
// company usually lacks. On a line of 1,000.00 the posts carry Rent 600.00 first, then the split
// account with 400.00. The rule is the client's only advanced rule, on the side the test gives
// ("P" deposits, "D" money out, "J" a journal client's lines), while the object lives.

#include "../rules/RuleTables.h"
#include "PostingAdvRules.h"

#include <QString>

namespace splitrule {

inline const QString kOwnAccount = QStringLiteral("Rent");

struct TSplitRentRule : TPostingAdvRules
{
    TSplitRentRule(TRuleId clientId, const QString &side, const QString &splitAccount)
        : TPostingAdvRules(AdvancedTable(
              {{71, clientId, side, 10,
                QStringLiteral(R"({"v":1,"match":"all","when":[{"f":"desc","op":"contains","v":"RENT"}],)"
                               R"("then":{"acc":"Rent","ent":"","split":[{"acc":"%1","pct":40}]},"else":null})")
                    .arg(splitAccount),
                QStringLiteral("Rent shared"), QStringLiteral("RENT")}}))
    {
    }
};

} // namespace splitrule
