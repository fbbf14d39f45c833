#pragma once

// The plain-language wording of conditions, actions and advanced rules that the matcher, the rule
// dialogs and the rules screen show, and three routines on keyword texts.

#include "uRuleTypes.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Account names (trimmed, upper-cased a-z) to the type captions shown after them; empty: none.
using TAcctTypeCaptions = QHash<QString, QString>;

// "$" and the absolute amount as "#,##0.00".
QString MoneyText(Currency value);
// A percentage as "0.##" in the user's number format: up to two decimals, none when whole.
QString RulePercentText(double pct);

QString DescribeCond(const TRuleCond &cond);
// The conditions joined by " and " (all) or " or " (any).
QString DescribeConds(const QList<TRuleCond> &conds, bool all);
// The account (with its type) and its splits; the party is not shown.
QString DescribeAction(const TRuleAction &action, const TAcctTypeCaptions &types = {});
// "When ..., post to ...." with the if-test and the otherwise action where the rule has them.
QString DescribeAdvRule(const TAdvRule &rule, const TAcctTypeCaptions &types = {});
// The same with the account types of the open client's chart (no types when they cannot be read).
// GUI thread: it reads the data module's work tables.
QString DescribeRuleWithTypes(const TAdvRule &rule);

// The keyword as the first description (index 0 to highestIndex) that holds it writes it: keyword
// amazon in "Payment to Amazon Mktp" gives "Amazon". The trimmed keyword when none holds it.
QString KeywordAsWritten(const QString &keyword, const QStringList &descriptions, qsizetype highestIndex);

// The month word of a keyword such as RENT FOR JAN or ACME MARCH, or empty.
QString FindMonthInKeyword(const QString &keyword);

// The keyword holds characters that bank statements do not print (control characters, symbols
// such as the euro sign or dagger, the replacement character); Chars lists each once in order.
bool FindUnprintedChars(const QString &keyword, QString &chars);
