#pragma once

// The rules window's decisions, without a widget: what each page holds, which rows a search
// shows, the count line, the grid's column fitting, the spellings counts of the grid badges, the
// texts of the change notes and of the deletion cards, and the facts of the rule activity log.
// Pure functions over texts and datasets; any thread for the texts, the dataset's thread for the
// rest.

#include "rules/uRuleSpellings.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TMemTable;

// One page of the window: 0 General Journal Rules, 1 Deposit Rules, 2 Debit Rules.
struct TRulesPageInfo
{
    const char *Caption;        // the tab caption
    const char *PartyField;     // VENDOR_ACCOUNT or CUSTOMER_ACCOUNT
    const char *NoneFlag;       // EMPTY_VENDOR_ACC or EMPTY_CUSTOMER_ACC
    const char *PartyCaption;   // over the party box
    const char *PartyNoteWord;  // the party in notes: "name", "customer", "vendor"
    const char *PartyLogKey;    // "vendor" or "customer"
    const char *Side;           // "journal", "credit", "debit"
    const char *CountWord;      // the count line's last word: "vendor" or "customer"
};
constexpr int kRulePages = 3;
// Any page outside 0 to 2 answers the journal page.
const TRulesPageInfo &RulesPageInfo(int page);

// --- search ---------------------------------------------------------------------------------------

// Whether the current row of the table passes the search: every text column is tried; in exact
// mode a trimmed, upper-cased value must equal the text, else an upper-cased value must contain
// it. upperText is the search text upper-cased; an empty text passes every row.
bool RuleRowPasses(const TMemTable &table, const QString &upperText, bool exact);
// The exact text in force after the search text became text: cleared once they differ (letter
// case ignored).
QString ExactTextAfter(const QString &exactText, const QString &searchText);

struct TCountLine
{
    QString Text;
    QString Colour;   // the hex text of Secondary, Brand or Danger (ui/uPalette.h)
};
// Without a search: the rows and the hint; with one: shown of total (and the advanced rules the
// page's list shows), or "no rules match".
TCountLine RuleCountLine(int page, bool searching, int total, int shown, int advancedShown);

// --- grids ------------------------------------------------------------------------------------------

// The widths of the shown columns after fitting: the first column takes what the others leave,
// at least 220; when it would be narrower, the last column gives up the difference while it keeps
// more than 120.
QList<int> FitRuleColumnWidths(const QList<int> &widths, int clientWidth);
// The size signature of a grid: "<width>x<height>" and "/<count>" while the dataset is open.
QString GridFitSignature(int width, int height, bool open, int recordCount);

// The key of a keyword rule: rule name, account, party and rule type joined with character 1.
QString RuleKeyText(const QString &name, const QString &account, const QString &party, const QString &type);
// The current row's key in a rule table (party from the page's field, type when the table has one).
QString CurrentRuleKeyText(const TMemTable &table);
// The same key as a 64-bit hash (FNV-1a over the trimmed texts' upper-case characters and the
// separators), made without building a text: the spellings counts are keyed by it. Two rules
// sharing a hash would share a badge; among the tens of thousands of rules of a client the
// chance is below one in a billion.
quint64 RuleKeyHash(QStringView name, QStringView account, QStringView party, QStringView type);
// The number of rows of each rule key (RuleKeyHash) of one client in the table (a clone of its
// cursor, so the table's filter and position stay). A client without rows gives one marker entry
// (key 0) with 0.
QHash<quint64, int> BuildSpellingCounts(TMemTable &table, qint64 clientId);
// Moves n rows of a rule from one key to another in the spellings counts of cacheClient (an edit
// saved, or carried to the rule's other spellings), so the next frame needs no walk of the table.
// False when the counts cannot follow (empty, another client, the old key not counted): the caller
// empties them and the next frame counts again.
bool MoveSpellingCount(QHash<quint64, int> &counts, qint64 cacheClient, const TRuleKey &from, const TRuleKey &to,
                       int n = 1);
// The spellings of the rule on a display row of the table (at least 1), from the cache of the row's
// client, which is built again when the client differs from cacheClient or the cache is empty.
int RowSpellingCount(TMemTable &table, int displayRow, QHash<quint64, int> &cache, qint64 &cacheClient);
// The badge text of a count (empty for one spelling).
QString SpellingBadge(int count);

// --- the rows of one rule ---------------------------------------------------------------------------


struct TRuleSpelling
{
    qint64 Id = 0;
    QString Word;
};
// The current row's spelling first, then the client's other rows of the same rule (a clone of the
// cursor, so the screen's filter hides none of them).
QList<TRuleSpelling> SameRuleSpellings(TMemTable &table);

// --- notes and log facts ----------------------------------------------------------------------------

// Marks a stretch bold in a note text (the pair of characters of code 1).
QString Bold(const QString &text);
// "client=%d %s; side=%s; "
QString RuleLogPrefix(int page, qint64 clientId, const QString &clientName);

struct TRuleValues
{
    QString Word, Account, Party, Name;
};
struct TSavedRuleNote
{
    QString Title;
    QString Line;
    QString Message;   // "rule saved" or "rule updated"
    QString Changed;   // "new", the changed-field words joined with ",", or "none"
};
// The note and log message of a saved row: new (old values ignored) or changed.
TSavedRuleNote SavedRuleNote(int page, bool wasNew, const TRuleValues &old, const TRuleValues &now);
// "kind=keyword; new|update; rule=...; ...; ms=%d"
QString SavedRuleFacts(int page, bool wasNew, qint64 id, const TRuleValues &now, const QString &changed, qint64 ms);

// A change the spellings strip of a page reports (1 a spelling added, 2 one removed, 3 rules joined
// into the rule): the note and its log message; none for any other change.
struct TSpellingNote
{
    QString Title;
    QString Line;
    QString Message;   // "spelling added", "spelling removed" or "rules combined"
    bool Removed = false;
};
std::optional<TSpellingNote> SpellingChangeNote(int change, const QString &word, const QString &name, int count);
// "kind=keyword; update; rule=...; changed=spellings; where=rules_window; ms=0"
QString SpellingChangeFacts(qint64 id, const QString &keyword, const QString &spelling, int count, const QString &account);

// Deleting one rule: the confirmation body and the note line.
QString DeleteRuleBody(const QStringList &words);
QString DeletedRuleLine(const QString &keyword, int spellings);
QString DeletedRuleFacts(qint64 id, const QList<TRuleSpelling> &spellings, const QString &keyword,
                         const QString &account, const QString &party);
// Deleting every rule of a tab: the note line.
QString DeletedAllLine(int count, const QString &clientName);

// The note of a keyword that overlaps another rule.
QString KeywordClashLine(const QString &word, const QString &other, const QString &otherAccount);
// The carry caption once rows received an edit.
QString CarriedCaption(int count);
// The keyword edit's hint when the keyword holds characters bank statements do not print.
QString UnprintedHint(const QString &chars);
