#pragma once

// Keyword rule spellings. A keyword-rule table holds one row per keyword; the rows of one client
// that share the rule's name, account, party and rule type are one rule with several spellings.
// This unit lists a rule's spellings, adds and removes them, carries an edit of the rule to all
// its spellings, finds rules that post the same way and combines them, and finds the keywords of
// the client that a new spelling would clash with.
//
// The dataset is a keyword-rule table as a screen shows it (the server table or a view on it).
// Searches walk a clone cursor over all rows of the client, whatever the screen's filter; the
// current row is read from the dataset itself, so an edited row counts with its edited values.
// Adding and removing a spelling write through the dataset. Carrying an edit and combining rules
// send their rows to the rule service as one rule change ("M" session) and adopt its answer;
// they raise ERuleChange when the service did not store it, and then no row has changed.
//
// Main thread only; the routines move the dataset's cursor and switch its filter and events.

#include <QList>
#include <QString>

#include <stdexcept>

class TMemTable;

// The identity of a keyword rule: the column values trimmed and upper-cased; Party and RuleType
// empty when the table lacks the column. Valid: the client, name and account columns exist, and
// Name and Account are not empty.
struct TRuleKey
{
    qint64 ClientID = 0;
    QString Name;
    QString Account;
    QString Party;
    QString RuleType;
    bool Valid = false;
};
// Both valid and all five parts equal.
bool SameRuleKey(const TRuleKey &A, const TRuleKey &B);

// One row of a rule: its ID and trimmed WORD.
struct TSpelling
{
    qint64 ID = 0;
    QString Word;
};

// A keyword of the client that a new spelling clashes with.
struct TSpellingClash
{
    bool Found = false;
    qint64 ID = 0;        // the clashing row
    QString Word;         // trimmed, as stored
    QString RuleName;
    QString Account;
    QString Party;
    bool SameRule = false;   // the row belongs to the rule being edited
    bool Exact = false;      // its keyword equals the new spelling (trimmed, upper-cased)
};

// A rule change the service did not store. LastServerCallUnreachable tells whether the service
// answered (with an error).
class ERuleChange : public std::runtime_error
{
public:
    explicit ERuleChange(const QString &message);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// CUSTOMER_ACCOUNT when the dataset has that column, else VENDOR_ACCOUNT; "Customer" or "Vendor".
QString RulesPartyField(const TMemTable &ADataSet);
QString RulesPartyWord(const TMemTable &ADataSet);

TRuleKey CurrentRuleKey(const TMemTable &ADataSet);
// The current row first, then the client's other rows of the same rule in the client's row order.
QList<TSpelling> CurrentRuleSpellings(TMemTable &ADataSet);

// Adds a spelling to the current row's rule. False for a blank word and for a clash, which then
// fills AClash (show it with TellSpellingClash). A rule without a name is first named after its
// current word. An error while appending cancels the new row and reaches the caller.
bool AddSpelling(TMemTable &ADataSet, const QString &AWord, TSpellingClash &AClash);
// Deletes another spelling row of the current rule; false for 0, the current row's own ID or an
// ID not found.
[[nodiscard]] bool RemoveSpelling(TMemTable &ADataSet, qint64 AID);

// After the current row was edited and posted (AOldKey taken before the edit), gives the rule's
// other spellings the changed name, account, party (with its no-party flag) and type, as one rule
// change on the service. Answers the number of rows changed; raises ERuleChange.
int CarryRuleEdit(TMemTable &ADataSet, const TRuleKey &AOldKey);
// Rows of other rules of the client with the current rule's account, party and type and another
// name (every row, in the client's row order); empty for a rule without a party.
QList<TSpelling> SimilarRules(TMemTable &ADataSet);
// Makes the listed rows spellings of the current rule (its RULE_NAME), as one rule change on the
// service. Answers the number of rows changed; raises ERuleChange.
int CombineRules(TMemTable &ADataSet, const QList<qint64> &AIDs);

// For the rule of the current (saved) row: a clash with another rule ends the search; a clash with
// the same rule is kept while the search goes on.
bool FindSpellingClash(TMemTable &ADataSet, const QString &AWord, TSpellingClash &AClash);
// For a rule that has no row yet: the first clashing row of the client; SameRule stays false.
bool FindNewRuleClash(TMemTable &ADataSet, qint64 AClientID, const QString &AWord, TSpellingClash &AClash);

// The texts of the card that explains a clash. AAccountShown is the clash's account as the card
// shows it (with its type caption when the chart knows it).
struct TSpellingClashText
{
    QString Title;
    QString Subtitle;
    QString Body;
};
TSpellingClashText SpellingClashText(const QString &APartyWord, const QString &AWord, const TSpellingClash &AClash,
                                     const QString &AAccountShown);
