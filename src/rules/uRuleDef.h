#pragma once

// The rule definition: the JSON text in the DEF column of TV_ADV_RULES that holds an advanced
// rule's conditions and actions, read and written; and the routines that build conditions and
// rules from keywords.
//
// {"v":1,"match":"all","when":[...],"test":"all","if":[...],"then":{...},"else":null,"first":true}
// A condition: {"f":"desc","op":"contains","v":"SHELL","ws":true,"alt":["CHEVRON"]}; amounts
// {"f":"amount","op":"between","v":50,"v2":100}; {"f":"dir","v":"out"}; {"f":"check","v":true};
// {"f":"bank","op":"equals","v":"1234"}. An action: {"acc":...,"ent":...,"noent":...,"split":[...]},
// a split {"acc":...,"ent":...,"pct":50} or {...,"amt":20}.

#include "uRuleTypes.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// The names of fields and operators as a definition writes them.
QString CondFieldName(TCondField field);
QString CondOpName(TCondOp op);

// Reads a definition into the rule's conditions, actions, MatchAll, TestAll and First and sets
// Valid and Error (the first problem met); the rule's other fields are left alone. Never raises.
bool ParseRuleDef(const QString &text, TAdvRule &rule);
// The compact definition text of a rule.
QString BuildRuleDef(const TAdvRule &rule);

// One condition object; Error names the problem when it does not read.
bool ParseCond(const QJsonObject &object, TRuleCond &cond, QString &error);
// An action from any value (an empty action unless it is an object).
TRuleAction ParseAction(const QJsonValue &value);
// For tests: one condition as the rule's JSON writes it.
QJsonObject CondToJson(const TRuleCond &cond);
// For tests: one action as the rule's JSON writes it.
QJsonObject ActionToJson(const TRuleAction &action);

// A condition with Text as given and UText trimmed and upper-cased (a-z); no alternatives.
TRuleCond MakeRuleCond(TCondField field, TCondOp op, const QString &text, Currency num = {},
                       Currency num2 = {}, bool flag = false);
// Adds an alternative word unless it is empty or matches the same as a word the condition has.
void AddCondAlt(TRuleCond &cond, const QString &word);
// The words of a description condition as written: Text, then the alternatives that normalise
// to a word not taken yet.
QStringList CondWords(const TRuleCond &cond);
// UText, then the alternatives trimmed and upper-cased (a-z), without exact repeats.
QStringList CondUpperWords(const TRuleCond &cond);

// A rule for a keyword: "the description has a word starting with" the keyword; actions empty.
TAdvRule NewKeywordAdvRule(TRuleSide side, const QString &keyword);
// A keyword rule turned into an advanced rule that is checked before the keyword rules.
TAdvRule NewFirstKeywordAdvRule(TRuleSide side, const QStringList &spellings, const QString &name,
                                const QString &partyName, const QString &account);
