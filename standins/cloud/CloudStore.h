#pragma once

// The cloud stand-in's store: one SQLite file (DIR/cloud.sqlite) holding the firms with their keys,
// one table per resource of CloudSchema (every row tagged with its firm), the task-change sequence
// of each firm, the server-log rows and the activity sessions and events.
//
// Thread-safe: one mutex guards the connection; waiting for a task change uses its own lock, so a
// held watch never blocks other calls.

#include "CloudSchema.h"
#include "common/StandinDb.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace cloud {

struct Firm
{
    qint64 id = 0;
    QString partner;   // the firm's registration id, the "partner" of the data paths
    QString name;
};

// The answer of a store operation: a status, and the JSON body or the error text.
struct Answer
{
    int status = 200;
    QByteArray json;
    QString error;

    static Answer ok(QByteArray json) { return {200, std::move(json), {}}; }
    static Answer fail(int status, QString error) { return {status, {}, std::move(error)}; }
};

// Who withdrew a statement task, from the request's headers.
struct Withdrawal
{
    QString reason;
    QString user;
    QString workstation;
    bool program = false;   // see ChangeBy::program
};

// One row written to a resource, as a store extension sees it.
struct RowChange
{
    const Firm *firm = nullptr;
    const Resource *resource = nullptr;
    char action = 'I';        // 'I' insert, 'U' update, 'D' delete
    qint64 id = 0;
    QJsonObject oldRow;       // empty for an insert
    QJsonObject newRow;       // empty for a delete
    QString user;             // X-User of the request
    QString workstation;      // X-Workstation of the request
    QString session;          // the rule-change session, empty on the data path
};

// Who changes rows, from the request.
struct ChangeBy
{
    QString user;
    QString workstation;
    QString session;
    // A row call of the program (POST, PUT, DELETE under /v1/data): the firm's administration rules
    // apply (see refuseFirmChange). Seeding, test controls and batch imports are not asked.
    bool program = false;
};

// Parts of the service that keep state of their own in the store's database (rules, smart jobs).
// Every call runs with the store's lock held; rowChanged runs inside the writing transaction.
class StoreExtension
{
public:
    virtual ~StoreExtension() = default;
    virtual void createSchema(standin::Db &db) = 0;
    virtual void clear(standin::Db &db) = 0;
    virtual void rowChanged(standin::Db &db, const RowChange &change) = 0;
    // An authorised call of the firm from a workstation with a program version.
    virtual void called(standin::Db &db, const Firm &firm, const QString &workstation, const QString &version) = 0;
};

class CloudStore
{
public:
    void open(const QString &path);

    // Firms.
    std::optional<Firm> firmByKey(const QString &key);
    std::optional<Firm> firmByPartner(const QString &partner);
    // Adds the firm, or gives an existing partner a new key and name.
    Firm upsertFirm(const QString &partner, const QString &key, const QString &name);
    QString keyOf(const Firm &firm);

    // Rows of a resource. filter empty: all rows.
    Answer list(const Firm &firm, const Resource &resource, const QString &filter, const QString &arg);
    // One row of a resource as it is stored now; 404 when the firm has no row with that ID.
    Answer row(const Firm &firm, const Resource &resource, qint64 id);
    // byUser: the X-User of the request; workstation: its X-Workstation, recorded with rule changes.
    // program: a row call of the program, to which the firm's administration rules apply (users and
    // settings change only from an administrator; see refuseFirmChange), in the same transaction.
    Answer insert(const Firm &firm, const Resource &resource, const QJsonObject &row, const QString &byUser = {},
                  const QString &workstation = {}, bool program = false);
    Answer update(const Firm &firm, const Resource &resource, qint64 id, const QJsonObject &row,
                  const QString &byUser = {}, const QString &workstation = {}, bool program = false);
    // Stores every row in one transaction (all or none); answers {"inserted": count}. upgrade: the
    // rows of the firm's data upgrade, which keep the IDs they bring (a taken ID refuses the batch)
    // and may make users administrators.
    Answer insertMany(const Firm &firm, const Resource &resource, const QList<QJsonObject> &rows,
                      bool upgrade = false);
    Answer remove(const Firm &firm, const Resource &resource, qint64 id, const Withdrawal &withdrawal);
    qint64 rowCount(const Firm &firm, const Resource &resource);

    // Task watch: the firm's sequence, raised by every change of its TASKS rows.
    qint64 taskSeq(const Firm &firm);
    // Waits until the sequence differs from since, timeoutMs pass, or stopping() turns true;
    // returns the sequence then.
    qint64 waitTaskChange(const Firm &firm, qint64 since, int timeoutMs,
                          const std::function<bool()> &stopping);
    void wakeWatchers();
    // How many task watches are held open right now (a test waits for its poll to be in place),
    // and how many of them wait on their firm's current sequence: woken by no change so far, so
    // every change before has been answered to the poll before them.
    int watchersWaiting();
    int watchersCurrent();

    // Server-log rows.
    qint64 addLogRow(const Firm &firm, const QJsonObject &row, const QString &workstation,
                     const QString &user, const QString &appVersion);
    QByteArray logRowsJson();

    // Activity: stores the session header and the events (uid, seq) not stored yet.
    struct BatchCount
    {
        int accepted = 0;
        int duplicates = 0;
    };
    BatchCount addActivity(const Firm &firm, const QString &uid, const QJsonObject &session,
                           const std::vector<std::pair<qint64, QByteArray>> &events);
    QByteArray activityJson();

    // Empties every resource, the log and the activity; firms stay.
    void clearData();

    // Extensions: added once at set-up (their schema is made at once).
    void addExtension(std::shared_ptr<StoreExtension> extension);
    // Tells the extensions about an authorised call.
    void noteCall(const Firm &firm, const QString &workstation, const QString &version);
    // Runs work with the lock held inside one transaction, committed when the answer's status is
    // below 400 (an exception rolls back).
    Answer transact(const std::function<Answer(standin::Db &db)> &work);
    // The row operations for work inside transact (the lock is held, a transaction is open).
    Answer insertLocked(const Firm &firm, const Resource &resource, const QJsonObject &row, const ChangeBy &by,
                        bool upgrade = false);
    Answer updateLocked(const Firm &firm, const Resource &resource, qint64 id, const QJsonObject &row,
                        const ChangeBy &by);
    Answer removeLocked(const Firm &firm, const Resource &resource, qint64 id, const ChangeBy &by);
    // Puts a deleted row back with its own ID.
    Answer restoreLocked(const Firm &firm, const Resource &resource, const QJsonObject &row, const ChangeBy &by);
    // The stored row as an object; empty when there is none.
    QJsonObject rowObjectLocked(const Firm &firm, const Resource &resource, qint64 id);

private:
    void notifyChange(const RowChange &change);   // m_mutex held
    void keepWithdrawal(const Firm &firm, qint64 id, const Withdrawal &withdrawal);   // m_mutex held
    void createSchema();
    void bumpTaskSeq(qint64 firmId);   // m_mutex held
    Answer rowJson(const Resource &resource, qint64 firmId, qint64 id);   // m_mutex held
    bool idTaken(const Resource &resource, qint64 id);                     // of any firm; m_mutex held
    // Refuses making a user an administrator unless allowed (see insert); m_mutex held.
    std::optional<Answer> refuseAdmin(const Firm &firm, const Resource &resource, const QJsonObject &row,
                                      const QString &byUser);
    // One task per statement unique id: a second insert of the same id is refused (409); m_mutex held.
    std::optional<Answer> refuseSecondTask(const Firm &firm, const Resource &resource, const QJsonObject &row);
    // The firm's administration rules for a program's row call (op 'I', 'U' or 'D'), before the
    // write: TV_USERS and TV_SETTINGS change only from an administrator (X-User against IS_ADMIN,
    // any case), except the first administrator's own row while the firm has no user and the
    // settings row while there is none. m_mutex held. (CloudAdmin.cpp)
    std::optional<Answer> refuseFirmChange(const Firm &firm, const Resource &resource, char op, const QJsonObject &row,
                                           const ChangeBy &by);
    // After a program's write of TV_USERS, in the same transaction: refuses a state without an
    // administrator, two rows of one name, or one workstation number held by two users.
    std::optional<Answer> refuseUsersState(const Firm &firm, const Resource &resource, const ChangeBy &by);
    bool isAdministrator(const Firm &firm, const QString &user);
    qint64 countRows(const Firm &firm, const char *resource);

    std::mutex m_mutex;
    standin::Db m_db;
    std::vector<std::shared_ptr<StoreExtension>> m_extensions;

    std::mutex m_seqMutex;
    std::condition_variable m_seqChanged;
    std::map<qint64, qint64> m_taskSeq;
    int m_watchersWaiting = 0;   // m_seqMutex held
    std::multimap<qint64, qint64> m_heldSince;   // firm id to the sequence of each held watch; m_seqMutex held
};

} // namespace cloud
