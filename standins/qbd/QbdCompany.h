#pragma once

// The QuickBooks Desktop stand-in's companies: lists (accounts with types, parents and active flag,
// vendors, customers, employees, other names) and transactions (deposits, checks, card charges and credits,
// journal entries with their lines), kept in SQLite under the data folder, one company per company
// file path. It reads each qbXML message against QuickBooks' schema first (QbdRequestCheck), answers
// the requests the kit sends, and fails the way QuickBooks fails when a test tells it to.
//
// Thread-safe: every public call takes one mutex (the server answers on several threads).

#include "common/StandinDb.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <mutex>

namespace pugi {
class xml_node;
} // namespace pugi

namespace qbd {

// A failure of the request processor itself (not of one request): the HTTP layer answers it.
struct SessionError
{
    int httpStatus = 0;
    int code = 0;
    QString message;
    // Why QuickBooks could not read the message (the line its SDK log would get); set apart.
    QString detail = {};
};

class Company
{
public:
    // mainFile: the company file this stand-in opens when it starts the first time.
    Company(const QString &dataDir, const QString &mainFile);

    // Sessions (the request processor's connections).
    // With approval required, an application's first session to a file waits for the user's
    // answer: false with *pending set (and no error) while it waits; refused with 611 after "no".
    bool openSession(const QString &app, QString *ticket, QString *file, SessionError *error,
                     bool *pending = nullptr);
    void closeSession(const QString &ticket);
    // One qbXML request in a session; *answer is QuickBooks' qbXML answer.
    // *held: the message carries an add that the hold control keeps back until a release (see
    // holdReleases()): HeldAnswer, the add was carried out and its answer waits; HeldRequest, the
    // message was not run and never will be (its connection is dropped after the release).
    enum Held { NotHeld, HeldAnswer, HeldRequest };
    bool process(const QString &ticket, const QByteArray &request, QByteArray *answer,
                 SessionError *error, Held *held = nullptr);
    // The company file QuickBooks has open; fails when QuickBooks is not running.
    bool openFile(QString *file, SessionError *error);

    // Test controls (see main.cpp for the JSON).
    void setState(const QJsonObject &state);
    void failNext(const QJsonObject &rule);
    // After skipping `after` messages with an add, the next count such messages are held until
    // releaseHolds() (count 0: none): carried out with their answers kept back, or (carryOut
    // false) not run at all.
    void holdNext(int count, int after, bool carryOut);
    void releaseHolds();
    // The number of releases so far: a held answer goes out once it differs from the number taken
    // when the answer was held.
    int holdReleases();
    bool setTimes(const QString &txnId, const QString &created, const QString &modified);
    bool setActive(const QString &kind, const QString &fullName, bool active);
    // Adds count entries of a list (Account as expense accounts, Vendor, Customer, Employee,
    // OtherName) to the open company in one go: prefix + the number first + i, zero-padded to width
    // digits. -1 for another kind.
    int addListEntries(const QString &kind, const QString &prefix, int first, int count, int width,
                       const QString &accountType = {});
    QJsonObject describe();
    // Every transaction of the open company with its lines (QbdTestRead.cpp).
    QJsonArray transactionsForTests();
    void resetRuntime();

    // Approval of integrated applications, kept per company file (--require-approval).
    void requireApproval(bool on);
    // The application waiting for its approval and its file; empty when none waits.
    QString pendingApprovalApp();
    QString pendingApprovalFile();
    // The user's answer to the waiting approval: "always" or "no". False when none waits or the
    // answer is neither.
    bool answerApproval(const QString &answer);
    // QuickBooks stops answering for ms milliseconds from now (its sessions and requests wait).
    void hangFor(int ms);
    // Milliseconds left of the hang (0 when it answers).
    int hangLeft();

    // Adds a small chart and a few names to the main company and to each of otherFiles (the demo
    // clients' company files) that has no lists yet.
    void seedDemo(const QStringList &otherFiles = {});

private:
    void seedCompany(const QString &file);   // m_mutex held

    struct Session
    {
        QString app;
        QString file;
    };
    struct FailRule
    {
        int code = 0;
        QString message;
        int count = 0;
        bool stored = false;
        int after = 0;  // matching adds that go through first
        QString kind;   // only adds of this list or transaction kind ("Account", "Vendor"); any when empty
        QString name;   // only adds of this name (one account level), letter case ignored; any when empty
    };
    bool failMatches(const QString &base, pugi::xml_node rq) const;

    void handle(const QString &file, pugi::xml_node rq, pugi::xml_node rs, bool *dropSession);
    void addList(const QString &file, const char *kind, pugi::xml_node rq, pugi::xml_node rs);
    void addTxn(const QString &file, const char *kind, pugi::xml_node rq, pugi::xml_node rs);
    void queryList(const QString &file, const char *kind, pugi::xml_node rq, pugi::xml_node rs);
    void queryTxn(const QString &file, const char *kind, pugi::xml_node rq, pugi::xml_node rs);
    void queryCompany(const QString &file, pugi::xml_node rs);

    // Keeps a refusal of the schema check (a parse error or a too-long text) for describe().
    void noteRefusal(int code, const QString &request, const QString &detail);

    QString nextId();
    QString mainFile();
    QString currentOpenFile();

    std::mutex m_mutex;
    standin::Db m_db;
    QString m_mainFile;

    // What QuickBooks is doing right now (not kept across a restart).
    bool m_running = true;
    bool m_busy = false;
    bool m_accessDenied = false;
    bool m_requireApproval = false;
    QString m_pendingApp;
    QString m_pendingFile;
    qint64 m_hangUntil = 0;   // ms since the epoch
    QHash<QString, Session> m_sessions;
    FailRule m_fail;
    int m_holdNext = 0;
    int m_holdSkip = 0;
    bool m_holdCarryOut = true;
    int m_holdReleases = 0;
    QDate m_closingDate;   // adds dated on or before it are refused; null: none
    int m_nextTicket = 1;
    QJsonArray m_refusals;
};

} // namespace qbd
