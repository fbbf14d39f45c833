/*
 * Finds the columns of a keyword-rule table once and takes a table with CUSTOMER_ACCOUNT as the
 * customer kind, any other as the vendor kind.
 */
#include "uRuleFields.h"

#include "data/uTableFields.h"
#include "platform/uMemTable.h"

namespace {

bool HasCustomers(const TMemTable &t) { return t.FindField(QStringLiteral("CUSTOMER_ACCOUNT")) != nullptr; }
TField &RuleField(const TMemTable &t, const char *name) { return NeedTableField(t, "rules", name); }

} // namespace

// Only RULE_TYPE goes through FindField, so RuleType is null on a table without that column.
TRuleFields::TRuleFields(const TMemTable &rules)
    : Id(RuleField(rules, "ID")),
      ClientId(RuleField(rules, "CLIENT_ID")),
      RuleName(RuleField(rules, "RULE_NAME")),
      Word(RuleField(rules, "WORD")),
      Account(RuleField(rules, "ACCOUNT")),
      Party(RuleField(rules, HasCustomers(rules) ? "CUSTOMER_ACCOUNT" : "VENDOR_ACCOUNT")),
      EmptyParty(RuleField(rules, HasCustomers(rules) ? "EMPTY_CUSTOMER_ACC" : "EMPTY_VENDOR_ACC")),
      RuleType(rules.FindField(QStringLiteral("RULE_TYPE")))
{
}
