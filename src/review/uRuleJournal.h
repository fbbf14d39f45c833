#pragma once

// Office rule changes and the statement's client on the review.
//
// PullRuleJournal brings the keyword-rule changes that other computers of the office made into the
// local rule tables, from the service's rule history: one read of the client's newest 200 entries;
// those above the client's mark are applied oldest first and the mark moves to the newest. A page
// that is full and does not reach the mark leaves older changes unread (the history is read by its
// limit only), so the keyword tables and the advanced rules are reloaded whole instead (one
// change). A failed read applies nothing and keeps the mark. A client's first pull of a run has no
// mark: it applies the newest page (rows that hold the values already do not count).
//
// Also the review's event log (a trace line, a list in memory sent to the server log in one go),
// the client check of the review and the text of the "Some rules were not read" notice.
// GUI thread only.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class TMemTable;
class TTVBridgeTable;

inline constexpr int kRuleJournalPage = 200;

// For tests: where the pull reads and writes. Unset members (the program): the rule service and the
// data module.
struct TRuleJournalHooks
{
    std::function<std::optional<QJsonArray>(qint64 clientId, int limit, QString &error)> ReadHistory;
    // TV_RULES, TV_DEPOSIT_RULES, TV_DEBIT_RULES → the local table; nullptr for others.
    std::function<TTVBridgeTable *(const QString &tableName)> KeywordTable;
    std::function<void()> ReloadAdvRules;
};
TRuleJournalHooks &RuleJournalHooks();

// The number of changes applied for the client (0 for a client id of 0 or less).
int PullRuleJournal(qint64 clientId);
qint64 RuleJournalMark(qint64 clientId);   // for tests
void ResetRuleJournalForTests();

// A member of a history entry: missing or null → an invalid variant, true/false → Booleans, any
// other value → its text.
QVariant JsonFieldAsVariant(const QJsonObject &object, const QString &name);

// --- the review event log ---------------------------------------------------------------------------

// A trace line, and a line "level \t area \t message \t details" kept for the next flush.
void LogReviewEvent(const QString &level, const QString &area, const QString &message, const QString &details);
// Sends the kept lines to the server log (when the bridge has its firm key) and empties the list.
void FlushReviewLog();
QStringList PendingReviewLog();   // for tests: the kept lines
// Records an event of area RULE_SAVED as rule activity too. Unset: skipped.
std::function<void(const QString &level, const QString &message, const QString &details)> &ReviewRuleActivityHook();

// --- the statement's client ---------------------------------------------------------------------------

struct TStatementClientTables
{
    TMemTable *Queue = nullptr;
    TMemTable *Clients = nullptr;
    std::function<void()> ReopenClients;       // close and open the clients table (may raise)
    std::function<void()> RelinkRuleTables;    // the keyword tables follow the clients row again
    std::function<void(int ms)> Sleep;         // the pause before the clients are read once more
};
// Moves the clients table to the statement's client when it stands elsewhere; when the table lacks
// that client it is read again (ReopenClientsOnceMore) and moved again; the keyword tables then
// follow it. Logs the move as RULE_CLIENT_MOVED. True when it stands on the statement's client (or
// the statement names none). The program's members: ReviewStatementClientTables (review_ui).
bool EnsureStatementClient(const QString &where, const TStatementClientTables &tables);

// The body of the "Some rules were not read" card; empty when nothing failed.
QString RuleCheckProblemText(bool clientMissing, bool advFailed);
