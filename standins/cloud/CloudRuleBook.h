#pragma once

// The firm's rule book on the cloud stand-in: the rule history (one row per change of a rule row,
// from rule-change requests and from the data path alike), rule-change sessions, the replay guard of
// POST /v1/rules/apply, undo, and the tables of the rule features (features, consent, stations,
// industries, client industries, smart jobs), all in the store's database.
//
//   POST /v1/rules/apply    {"session" (1-40 characters), "kind", "client_id", "title", "add", "change",
//                           "remove", "accounts_created"} → {"added", "changed_rows", "removed_rows"},
//                           all in one transaction; the same session and body again gets the first
//                           answer and changes nothing. "accounts_created" (accounts the program added
//                           to QuickBooks for the change) is kept with the session.
//   POST /v1/rules/undo     {"session"} or {"history": [ids]} → {"changed", "undone", "skipped"}; a row
//                           changed since is skipped with "why" and "word".
//   GET  /v1/rules/history  ?limit=&client=&session=&before= → history rows, newest first
//                              (before: only entries with a smaller id)
//   GET  /v1/rules/sessions ?client= → sessions, newest first, each with its ACCOUNTS_CREATED
//   POST /__test/rules/apply-fail {"after": N} (test control): the next apply stores N added rows,
//                           then fails with 500 and is rolled back whole.
//
// Table and column names come from the schema's whitelist; values are always bound.

#include "CloudStore.h"

#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <memory>

namespace cloud {

class RuleBook : public StoreExtension, public std::enable_shared_from_this<RuleBook>
{
public:
    explicit RuleBook(CloudStore &store) : m_store(store) {}

    void createSchema(standin::Db &db) override;
    void clear(standin::Db &db) override;
    void rowChanged(standin::Db &db, const RowChange &change) override;
    void called(standin::Db &db, const Firm &firm, const QString &workstation, const QString &version) override;

    Answer apply(const Firm &firm, const QJsonObject &body, const ChangeBy &by);
    Answer undo(const Firm &firm, const QJsonObject &body, const ChangeBy &by);
    // Test control: history entries as another workstation's changes leave them, without touching
    // the rule tables. {"entries": [{"action", "table", "rule_id", "client_id", "session", "ws",
    // "old_row", "new_row"}]} → {"ids": [...]}.
    Answer recordEntries(const Firm &firm, const QJsonObject &body);
    // Tests: stores {"table", "row"} under the row's own ID, or removes it with "remove": true,
    // without a history entry (a change made by another program).
    Answer storeRowForTests(const Firm &firm, const QJsonObject &body);
    Answer history(const Firm &firm, int limit, std::optional<qint64> client, const QString &session,
                   std::optional<qint64> before = std::nullopt);
    Answer sessions(const Firm &firm, std::optional<qint64> client);

    // Records a session row (kind, status, title) or changes its status; db locked.
    static void saveSession(standin::Db &db, const Firm &firm, const QString &session, const QString &kind,
                            const QString &status, const QString &title, qint64 clientId);
    static void setSessionStatus(standin::Db &db, const Firm &firm, const QString &session, const QString &status);

    CloudStore &store() { return m_store; }

    // Test control: the next apply fails with 500 after storing this many added rows (rolled back).
    void failNextApplyAfter(int rows) { m_failAfter.store(rows < 0 ? -1 : rows); }

private:
    Answer applyItems(standin::Db &db, const Firm &firm, const QJsonObject &body, const ChangeBy &by);
    Answer undoOne(standin::Db &db, const Firm &firm, qint64 historyId, const ChangeBy &by, QJsonArray &changed,
                   QJsonArray &skipped);

    CloudStore &m_store;
    bool m_undoing = false;   // reverting: the reverts are not recorded as changes of their own
    std::atomic<int> m_failAfter{-1};
};

// The four rule tables a rule change may name, or nullptr.
const Resource *ruleResource(const QString &name);

} // namespace cloud
