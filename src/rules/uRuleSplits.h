#pragma once

// Split postings of an advanced rule: an action's splits and a line amount turned into the amounts
// to post, and the one line of a QuickBooks Online transaction rewritten into the split lines.

#include "uRuleTypes.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <functional>
#include <stdexcept>

// The amounts to post for a line total (its sign is ignored). Percentages are taken of the whole
// amount and rounded to cents half to even; splits are served in order until the amount runs out;
// the rest goes to the action's own account and comes first. Every amount is a whole number of
// cents unless the total itself holds fractions of a cent, which stay with the own account. Empty
// (nothing to split) should the shares not add up to the amount.
QList<TSplitPosting> SplitAmounts(const QString &account, const QString &partyName,
                                  const QList<TSplitLine> &splits, Currency total);

// An amount as QuickBooks Desktop takes it in a line: two decimals, "." and no grouping, rounded
// half away from zero ("400.00", "12.35"); the sign is kept.
QString SplitAmountText(Currency amount);

// Finds or creates an account in the client's QuickBooks Online company and answers its id; empty
// when the company lacks it and it was not made (creating is off, or the create did not show what
// it made). It belongs to the posting code and may throw.
using TQBOAccountIdFunc = std::function<QString(const QString &accountName)>;

// A split line's account has no id in the company: the split cannot go out, and no line may go out
// with an empty account in its place.
class ESplitAccountMissing : public std::runtime_error
{
public:
    explicit ESplitAccountMissing(const QString &AAccount)
        : std::runtime_error("split account not in QuickBooks Online: " + AAccount.toStdString()), FAccount(AAccount)
    {
    }
    QString Account() const { return FAccount; }

private:
    QString FAccount;
};

// Rewrites a one-line QuickBooks Online transaction into one line per posting, each with the single
// line's description and detail (a journal line's side, the name) but the posting's amount and
// account. False, array
// unchanged, when it does not apply (not exactly one line, no splits, no "DetailType" or numeric
// "Amount"). An exception of the account-id function reaches the caller with the array unchanged;
// so does ESplitAccountMissing when it answers an empty id for an account.
bool SplitQBOLines(QJsonArray &lines, const QString &mainAccount, const QString &mainPartyName,
                   const TQBOAccountIdFunc &accountId, const QList<TSplitLine> &splits);
