#pragma once

// The records of the rule engine: sides, keyword rules, advanced rules with their conditions and
// actions, statement lines as the matcher sees them, and the answers of the matcher.

#include "platform/uCurrency.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// Every statement line belongs to one side; each side has its own keyword-rule table and its own
// letter in the SIDE column of the advanced rules (see uRuleSide.h).
enum class TRuleSide { rsJournal, rsDeposit, rsDebit };
inline constexpr TRuleSide AllRuleSides[] = {TRuleSide::rsJournal, TRuleSide::rsDeposit,
                                             TRuleSide::rsDebit};
inline constexpr int RuleSideCount = 3;
constexpr int SideIndex(TRuleSide side) { return static_cast<int>(side); }

enum class TRuleKind { rkNone, rkKeyword, rkAdvanced };

// The part of a line a condition looks at.
enum class TCondField { cfDesc, cfAmount, cfDir, cfBank, cfCheck };

// The first six are text operators, the next six amount operators; coIs serves direction and
// check conditions. The order is the order of their names in a rule definition.
enum class TCondOp {
    coContains, coNotContains, coStarts, coEnds, coEquals, coWord,
    coEq, coGt, coGte, coLt, coLte, coBetween,
    coIs
};

using TRuleId = std::int64_t;

// One keyword rule row (one spelling of a rule) as loaded.
struct TKwRule
{
    TRuleId ID = 0;           // 0 when the table has no ID column
    QString Word;             // WORD as stored
    QString UWord;            // WORD through NormalizeMatchText
    QString Account;          // ACCOUNT as stored
    QString Entity;           // the side's party column; empty when the table lacks it
    bool EntityEmpty = false; // the side's no-party flag: the line posts without a name
};

// One condition of an advanced rule.
struct TRuleCond
{
    TCondField Field = TCondField::cfDesc;
    TCondOp Op = TCondOp::coContains;
    QString Text;             // the value as written ("out"/"in" for direction conditions)
    QString UText;            // Text trimmed and upper-cased (a-z)
    Currency Num;             // amount bounds: non-negative, whole cents
    Currency Num2;            // the second bound of coBetween
    bool Flag = false;        // cfDir: money goes out; cfCheck: it is a check
    QStringList Alts;         // alternative words of a description condition (trimmed, distinct)
    bool WordStart = false;   // coContains on the description: only at the start of a word
};

// One split of an action: a percentage or a fixed amount to another account.
struct TSplitLine
{
    QString Account;
    QString Entity;
    bool IsPct = false;
    double Pct = 0;           // a percentage, 0 to 100
    Currency Amt;             // non-negative
};

// One computed split: what to post where.
struct TSplitPosting
{
    QString Account;
    QString Entity;
    Currency Amount;          // never negative
};

// The then or otherwise part of an advanced rule.
struct TRuleAction
{
    bool Present = false;     // the action has an account
    QString Account;
    QString Entity;
    bool NoEntity = false;    // post without a name
    QList<TSplitLine> Splits;
};

// One advanced rule. Smaller priorities are checked first, ties by ID.
struct TAdvRule
{
    TRuleId ID = 0;
    TRuleId ClientID = 0;
    int Priority = 100;
    TRuleSide Side = TRuleSide::rsJournal;
    QString Name;
    QString Keyword;          // KEYWORD as stored; matches and fits show it as their word
    bool Active = false;
    QChar Origin = QLatin1Char('M');  // "Q": a keyword rule turned into a rule checked first
    bool MatchAll = true;     // when-conditions joined by all (true) or any
    bool TestAll = true;      // if-conditions joined by all (true) or any
    QList<TRuleCond> WhenC;   // selects the lines the rule is about; at least one
    QList<TRuleCond> IfC;     // optional test between the then and the otherwise action
    TRuleAction ThenA;
    TRuleAction ElseA;
    bool First = false;       // made to be checked before the keyword rules of its keyword
    bool Valid = false;       // the definition read as a rule
    QString Error;            // why not
};

struct TPrioChange
{
    TRuleId ID = 0;
    int Priority = 0;
};

// A statement line as the matcher sees it.
struct TRuleTxn
{
    QString Description;
    Currency Total;           // the signed line total
    bool IsCard = false;      // the statement is a credit-card statement
    QString BankAccount;      // the statement's account number as read
};

// The rule that takes a line, and why.
struct TRuleMatch
{
    TRuleKind Kind = TRuleKind::rkNone;
    TRuleId RuleID = 0;
    TRuleSide Side = TRuleSide::rsJournal;
    QString Account;
    QString Entity;
    bool EntityEmpty = false;
    QList<TSplitLine> Splits; // advanced rules only
    QString Word;             // keyword rules: the trimmed keyword; advanced rules: their Keyword
    QString RuleName;         // advanced rules only
    bool UsedElse = false;
    QString Why;              // a one-line reason for the user
    bool InsideWord = false;  // the keyword was only found inside a longer word ...
    QString InsideOf;         // ... this one
    QString RivalWord;        // another keyword at a word start that posts elsewhere
    QString RivalAccount;
};

// One rule that fits a line.
struct TRuleFit
{
    TRuleKind Kind = TRuleKind::rkNone;
    TRuleId RuleID = 0;
    QString Word;
    QString RuleName;
    QString Account;
    QString Entity;
    bool Wins = false;        // the rule the matcher picks
    bool Inside = false;      // keyword found only inside a word
    bool UsedElse = false;
    bool Passes = false;      // the rule gives an account for this line
};
