#pragma once

// Rule-change sessions: every user action that changes rules is sent to the service as one
// request (POST /v1/rules/apply) under a session id; the service stores the rows, records each
// row change in the firm's rule history under that session, and answers with the rows as stored,
// which the program adopts into its open rule tables without further calls, the item views showing
// those tables detached meanwhile. A whole session, or single history entries, can be undone the
// same way. Reading the history and the sessions list.
//
// Failures come back as false (or nothing) with an error text, never as an exception of the
// program; whether the service was reached is noted for ReportServerFailure (uRuleService.h).
// GUI thread only.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class TTVBridgeTable;

class TMemTable;

// prefix + local date and time as yymmddhhnnss + two groups of four upper-case hexadecimal digits
// from the system's random source (two workstations saving in the same second never share a
// session, or undoing one would take back the other's changes).
QString NewSessionId(const QString &prefix);

// POST /v1/rules/apply with the request; on an answer object its "added", "changed_rows" (adopted
// as this program's rows) and "removed_rows" (forgotten unless they carry a row) are taken into the
// local tables and answer is set. False with error otherwise; an answer that is no JSON object
// counts as reached ("The server sent an answer Tavrel could not read.").
[[nodiscard]] bool ApplyRulesOnServer(const QJsonObject &request, QJsonObject &answer, QString &error);
// POST /v1/rules/undo with {"session"} when session is not empty, else {"history": [ids]}; the
// answer's "changed" rows are adopted (items without a row are forgotten).
bool UndoRulesOnServer(const QString &session, const QList<qint64> &historyIds, QJsonObject &answer,
                       QString &error);
// GET /v1/rules/history with the limit, the client (when 0 or more) and the session (when not
// empty). Nothing with error on a failure; nothing with an empty error for an answer of the
// wrong kind.
std::optional<QJsonArray> ReadRulesHistory(qint64 clientId, const QString &session, int limit, QString &error);
// GET /v1/rules/sessions, for one client (0 or more) or all (-1).
std::optional<QJsonArray> ReadRulesSessions(qint64 clientId, QString &error);

// Adopts items {"table", "id", "row"} into the open rule tables: a row object is inserted or
// updated locally (remembered as this program's own insert when own); an item without one is
// forgotten when forgetMissing. A failing item is logged (WARN, RULES_ADOPT) and skipped.
void AdoptServerRows(const QJsonValue &items, bool forgetMissing, bool own);
// Adopts one server row into a rule table (own as above). A row the table does not take (it is
// loading or being edited, or the row has no ID) is logged (WARN, RULES_ADOPT): the service holds
// the change, and this computer's copy has it from its next read.
void AdoptRuleRow(TTVBridgeTable &table, const QJsonObject &row, bool own);

// Detaches the item views that show any of the tables and answers what binds them again. Set at
// start-up by the rules dialogs' library (rules_ui); unset, nothing is detached.
using TRehookGrids = std::function<void()>;
using TUnhookGridsHook = std::function<TRehookGrids(const QList<TMemTable *> &tables)>;
void SetUnhookGridsHook(TUnhookGridsHook hook);

// The item views of the tables detached through the hook while it lives, bound again when it ends
// (also when an exception escapes); a view that cannot be bound again is logged. No tables, or no
// hook: nothing is detached.
class TDetachedGrids
{
public:
    explicit TDetachedGrids(const QList<TMemTable *> &tables);
    ~TDetachedGrids();
    TDetachedGrids(const TDetachedGrids &) = delete;
    TDetachedGrids &operator=(const TDetachedGrids &) = delete;

private:
    TRehookGrids FRehook;
};
