#pragma once

// The rule set of one client and the matcher that decides which rule takes a statement line.
//
// Order of the decision: advanced rules first, by priority (smaller first, ties by ID); a rule whose
// when-conditions pass decides with its then action when its if-test passes (or it has none), with
// its otherwise action when the test fails, and leaves the line to the next rules when the test
// fails and it has no otherwise action. Then the keyword rules: a keyword at the start of a word
// beats one found inside a word; among those at a word start the first in row order anchors, and a
// longer keyword that extends it at the same place takes over (AMAZON PRIME over AMAZON).
//
// A TRuleSet is a snapshot: it does not watch the tables it was loaded from; its user reloads it
// after rule changes. Main thread only; not shared between threads.

#include "uRuleTypes.h"

#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class TMemTable;
class TKeywordScan;

class TRuleSet
{
public:
    TRuleSet();
    ~TRuleSet();
    TRuleSet(const TRuleSet &) = delete;
    TRuleSet &operator=(const TRuleSet &) = delete;

    // Empties all sides.
    void Clear();
    // Replaces the side's keyword rules with the rows of a keyword-rule table (or its in-memory
    // copy). Needs WORD and ACCOUNT (a missing one raises the dataset's field error and leaves the
    // side empty); ID, the party column and the no-party flag are read when present. A table that
    // is not given, not open or empty leaves the side empty. The table's current row is kept.
    void LoadKeyword(TRuleSide ASide, TMemTable *AMem);
    // Replaces the advanced rules of all sides with the active rows of TV_ADV_RULES that belong to
    // client AClientID (all clients when it is below 0). Rows with an unknown side letter or a
    // definition that does not read as a valid rule are skipped.
    void LoadAdvanced(TMemTable *AAdv, TRuleId AClientID);
    // Adds one rule to its side (ignored unless it is Valid).
    void AddAdvanced(const TAdvRule &R);

    bool HasAdvanced() const;
    bool HasAdvanced(TRuleSide ASide) const;
    // For tests: how many keyword rules the side holds.
    int KeywordCount(TRuleSide ASide) const;
    // The side's advanced rules in the order they are checked.
    const QList<TAdvRule> &AdvancedRules(TRuleSide ASide) const;

    // The rule that takes a line (Kind rkNone, Side set, when none does).
    TRuleMatch Match(TRuleSide ASide, const TRuleTxn &ATxn) const;
    // The keyword rules alone, for a description upper-cased (a-z).
    TRuleMatch MatchKeyword(TRuleSide ASide, const QString &AUpperDesc) const;
    // Every rule of the side that fits the line; the winner first.
    QList<TRuleFit> AllFits(TRuleSide ASide, const TRuleTxn &ATxn) const;
    // Whether one rule fits: an advanced rule's when-conditions pass (its if-test is not asked),
    // a keyword starts a word of the description. An ID the side does not hold answers false.
    bool Fits(TRuleSide ASide, TRuleKind AKind, TRuleId ARuleID, const TRuleTxn &ATxn) const;
    // For each fit, how many of the lines its rule Fits (each line normalised once for all of them).
    QList<int> FitCounts(TRuleSide ASide, const QList<TRuleFit> &AFits, const QList<TRuleTxn> &ALines) const;
    bool KeywordRule(TRuleSide ASide, TRuleId AID, TKwRule &K) const;

    // A copy to try a change on, owned by the caller.
    std::unique_ptr<TRuleSet> Clone() const;
    void RemoveKeywords(TRuleSide ASide, const QList<TRuleId> &AIDs);
    void RemoveAdvanced(TRuleSide ASide, TRuleId AID);
    // Gives each listed rule its new priority (the last change of an ID wins) and re-sorts.
    void SetPriorities(TRuleSide ASide, const QList<TPrioChange> &AChanges);
    // The indexes of the lines for which this set and Other give a different account or name.
    QList<int> ChangedLines(const TRuleSet &AOther, TRuleSide ASide, const QList<TRuleTxn> &ALines) const;

private:
    // The side's advanced rules made ready for matching, and the one scan a line gets: the side's
    // keywords and the words its advanced rules need, with what a match names of each keyword
    // (see the .cpp).
    struct TAdvReady;
    struct TSideScan;
    struct TLineScan;

    // The line's description normalised and scanned once (null scan: the side has no rules).
    TLineScan ScanLine(TRuleSide ASide, const QString &ADescription) const;
    // Index of the deciding advanced rule (-1: none) and whether its otherwise action decided.
    int DecidingAdvanced(TRuleSide ASide, const TRuleTxn &ATxn, const TLineScan &ALine, bool &AUsedElse) const;
    // The indexes (ascending) of the side's advanced rules whose when-conditions can pass for the
    // line: the others need a word that does not occur in it.
    std::vector<int> AdvancedCandidates(TRuleSide ASide, const TLineScan &ALine) const;
    bool AdvancedMatch(TRuleSide ASide, const TRuleTxn &ATxn, const TLineScan &ALine, TRuleMatch &AMatch) const;
    void KeywordMatch(TRuleSide ASide, const TLineScan &ALine, TRuleMatch &AMatch) const;
    // The side's prepared rules (null when it has none).
    const TAdvReady *Ready(TRuleSide ASide) const;
    const TSideScan *SideScan(TRuleSide ASide) const;
    void SortAdvanced(TRuleSide ASide);
    void AdvancedChanged(TRuleSide ASide);
    void KeywordsChanged(TRuleSide ASide);

    std::array<QList<TKwRule>, RuleSideCount> FKw;
    std::array<QList<TAdvRule>, RuleSideCount> FAdv;
    // Per side, built on first use after the keywords were loaded; immutable, so clones share it.
    mutable std::array<std::shared_ptr<const TSideScan>, RuleSideCount> FScan;
    // Per side, after keywords were removed: the rule of each keyword key of the scan (-1: removed);
    // null while they are the same.
    mutable std::array<std::shared_ptr<const std::vector<int>>, RuleSideCount> FKeyRule;
    // Per side, made on first use after its advanced rules changed (so that adding many rules one
    // by one does not make it again each time); immutable, so clones share it.
    mutable std::array<std::shared_ptr<const TAdvReady>, RuleSideCount> FAdvReady;
};

// One condition on a line, given the line's normalised description.
bool CondPasses(const TRuleCond &ACond, const TRuleTxn &ATxn, const QString &ANormDesc);

// The name a match posts with: empty when it posts without one, else the trimmed Entity.
QString MatchEntity(const TRuleMatch &AMatch);

// The priority that puts the moving rule just before rule ABeforeID, and the priority changes of
// the other rules this needs. A moving rule not saved yet has an ID below 1.
int PriorityBefore(const QList<TAdvRule> &ARules, TRuleId ABeforeID, TRuleId AMovingID,
                   QList<TPrioChange> &AChanges);
