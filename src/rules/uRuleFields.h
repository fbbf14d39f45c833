#pragma once

// Typed fields of a keyword-rule table: the journal, debit and deposit rules (Table_Rules,
// Table_Debit_Rules, Table_Deposit_Rules), their in-memory copies and the rules every client shares
// (Table_All_Rules). Resolved once, as the structs of data/uTableFields.h, with the same error for
// a missing field ("The rules table (Table_Rules) has no field 'WORD'.") and the same lifetime: no
// longer than the dataset's fields.

class TField;
class TMemTable;

struct TRuleFields
{
    explicit TRuleFields(const TMemTable &rules);

    TField &Id;
    TField &ClientId;
    TField &RuleName;
    TField &Word;
    TField &Account;
    TField &Party;        // CUSTOMER_ACCOUNT on the deposit rules, else VENDOR_ACCOUNT
    TField &EmptyParty;   // the no-party flag: EMPTY_CUSTOMER_ACC or EMPTY_VENDOR_ACC
    TField *RuleType;     // RULE_TYPE: the journal rules only
};
