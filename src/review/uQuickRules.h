#pragma once

// The quick rule panel's decisions without a window: the line caption, the distinct account and
// name lists, the statement's lines as samples, the amount condition and its live count, the
// keyword suggestion and the reasons why a saved keyword rule misses its line, and the result texts
// of a save. The panel (review_ui) shows what these answer. Pure functions apart from the sample
// walk over the lines table (GUI thread).

#include "rules/uRuleTypes.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

struct TAdvSample;
class TMemTable;

// --- the panel's lists and caption -------------------------------------------------------------------

// The description cut to its first 96 characters and "…" when longer, three blanks, "•", three blanks
// and the total as dollars.
QString QuickRuleLineCaption(const QString &description, Currency total);

// Builds a list without repeats, ignoring case: the first spelling met is kept.
class TDistinctNames
{
public:
    void Add(const QString &name);
    void AddAll(const QStringList &names);
    bool Contains(const QString &name) const;
    const QStringList &Names() const { return FNames; }

private:
    QStringList FNames;
    QSet<QString> FSeen;   // case-folded
};

// The list sorted with NaturalCompareNames when it holds more than one name (FillNameCombo's order).
QStringList SortedNames(QStringList names);

// --- the statement's lines as the matcher sees them -----------------------------------------------

// The current line of the lines table (Description, Total) with the statement's card flag and account.
TRuleTxn CurrentLineTxn(const TMemTable &lines, bool isCard, const QString &bankAccount);
// Every line of the statement with its rule side (all rsJournal for a journal client), in table
// order; the table returns to its line when that is still there. Empty for a closed or empty table.
QList<TAdvSample> CollectStatementSamples(TMemTable &lines, bool journal, bool isCard, const QString &bankAccount);

// --- the amount condition -------------------------------------------------------------------------

// The operator list of the condition, in order: "over", "under", "between", "exactly".
QStringList ConditionOpItems();
inline constexpr int kCondOpBetween = 2;

// Trimmed, every "$", "," and blank removed, one leading "-" dropped, read as a decimal number with
// "." (no locale); 0 or more; rounded to whole cents, halves to even (0.125 -> 0.12, 0.375 -> 0.38).
// False (amount 0) when the text does not read.
bool ParseConditionAmount(const QString &text, Currency &amount);

// The condition of the operator item and the typed amounts; false with the user's error text when an
// amount needed does not read.
bool BuildQuickCondition(int opIndex, const QString &amount1, const QString &amount2, TRuleCond &cond,
                         QString &error);

// A statement line for the count, its description normalised once when the condition is switched on.
struct TCondSample
{
    TRuleTxn Txn;
    TRuleSide Side = TRuleSide::rsDebit;
    QString NormDesc;
};
QList<TCondSample> ConditionSamples(const QList<TAdvSample> &samples);

struct TConditionCount
{
    int WithKeyword = 0;
    int Caught = 0;
};
// Samples of the side whose normalised description holds the normalised keyword anywhere, and of
// those the ones the condition passes (cond may be nullptr: no valid condition).
TConditionCount CountConditionLines(const QString &keyword, TRuleSide side, const QList<TCondSample> &samples,
                                    const TRuleCond *cond);
// The count label: empty for an empty keyword; "No transaction of this statement has this keyword";
// "This statement: 5 with this keyword, 2 are over $150.00"; without a valid condition
// "This statement: 5 with this keyword".
QString ConditionCountText(const QString &keyword, TRuleSide side, const QList<TCondSample> &samples,
                           const TRuleCond *cond);

// --- after a save -----------------------------------------------------------------------------------

// The text without spaces and tabs.
QString StripBlanks(const QString &text);
// "journal"; "money in" or, on a card statement, "a payment or a credit"; "money out" or "a charge".
QString RuleSideWords(TRuleSide side, bool cardStatement);

// A run of at least four letters A-Z with at most one other character (a digit or "&") that is
// none of the 40 bank words.
bool IsSuggestableWord(const QString &run);
// The first run of letters, digits and "&" of the description that IsSuggestableWord accepts;
// empty when none does.
QString SuggestLineKeyword(const QString &description);

// What WhyRuleMissesLine looks at.
struct TWhyMissInput
{
    qint64 StatementClientID = 0;   // the queue row's CLIENT_ID (0: none)
    qint64 RuleClientID = 0;
    QString HeaderClient;           // the review header's client
    TRuleSide LineSide = TRuleSide::rsDebit;
    TRuleSide RuleSide = TRuleSide::rsDebit;
    bool CardStatement = false;     // the statement's card flag is "Yes"
    QString Description;
    QStringList Words;              // the rule's words, keyword first
};
// The reasons, CR LF between them; empty when a word starts a word of the description and neither
// the client nor the side differ.
QString WhyRuleMissesLine(const TWhyMissInput &in);

// "1 line on this statement now uses this rule." / "No line ..." / "3 lines on this statement ...".
QString LinesNowText(int lines);

// Every space inside parentheses becomes a no-break space; ")" closes one level, never below none.
QString KeepParenthesesTogether(const QString &text);
