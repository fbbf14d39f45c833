#pragma once

// TDataModule1: the program's one data module (global DataModule1). It holds every firm table, each
// a server table bound to one resource of the cloud service, and the in-memory work tables of the
// open statement, with their fields, server filters, lookups, master links and local filters.
//
// The tables are made (closed) when the module is made; the work tables are open from the start.
// Opening the server tables is the start-up's work: the core tables in a fixed order, the views of
// this workstation once the workstation number is known, the rest on demand.
//
// Thread: the GUI thread only; nothing here locks.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TLegacyDatabases;
class TMemTable;
class TTVBridgeTable;

// What the QuickBooks Online client hands over when it refreshed its tokens.
struct TQBOTokens
{
    QString RefreshToken;
    QString AccessToken;
    QString RealmId;
    QDateTime ExpiresAt;
    qint64 ClientRowId = 0;   // ID of the clients row the client works for; 0 = the current row
    // The refresh token the row held when the client took its tokens from it (or last gave them
    // to it): the renewal is written only over that one.
    QString RenewedFrom;
};

// What a renewal's save found on the client row.
enum class [[nodiscard]] TTokenSave
{
    Held,         // the row holds the tokens: saved now, or there already
    NotSaved,     // not saved (another row in edit, the row gone, the service failed): the client keeps them
    Superseded,   // the row's connection changed since the client took it (another computer connected,
                  // disconnected or renewed it): nothing written, the row's connection is kept
};

// Copies the rows a source dataset shows into a destination (each field the destination has by
// name). The caller empties the destination first; an error reaches the caller.
class TBatchMove
{
public:
    TMemTable *Source = nullptr;
    TMemTable *Destination = nullptr;
    // The number of rows appended.
    int Execute();
};

class TDataModule1 : public QObject
{
    Q_OBJECT

public:
    explicit TDataModule1(QObject *owner = nullptr);
    ~TDataModule1() override;

    // --- public state ---------------------------------------------------------------------------
    QString FDataDir;                            // the data folder, with a trailing separator
    bool FBridgeReady = false;                   // the service answered and the core tables opened
    QString Workstation;                         // this computer's workstation number
    bool AdvancedReadMode = false;               // the advanced-read choice of the current send
    bool SuppressQuickbooksEditPrompt = false;   // editing a client row does not ask while true

    // --- firm tables (server tables) --------------------------------------------------------------
    TTVBridgeTable *Table_Identification;   // local only: the firm's identity row
    TTVBridgeTable *Table_Quickbooks;       // TV_QUICKBOOKS: the clients
    TTVBridgeTable *Table_Rules;            // TV_RULES: general journal rules of the current client
    TTVBridgeTable *Table_Deposit_Rules;    // TV_DEPOSIT_RULES
    TTVBridgeTable *Table_Debit_Rules;      // TV_DEBIT_RULES
    TTVBridgeTable *Table_All_Rules;        // TV_RULES: every client's journal rules (a copy)
    TTVBridgeTable *Table_Send2Server;      // TV_SEND_QUEUE: rows not sent yet (local filter)
    TTVBridgeTable *Table_Send2Server_NoFilter;   // TV_SEND_QUEUE: every row
    TTVBridgeTable *Table_Transaction_Log;  // TV_TRANSACTION_LOG: one row per posting
    TTVBridgeTable *Table_USers;            // TV_USERS: the firm's users and workstations
    TTVBridgeTable *Table_Settings;         // TV_SETTINGS: the firm's settings row
    TTVBridgeTable *Table_Queue;            // TASKS: this workstation's statements in progress
    TTVBridgeTable *Table_Completed;        // TASKS: the same; its current row is the current task
    TTVBridgeTable *Table_Tasks;            // TASKS: statements the service has not read yet
    TTVBridgeTable *Table_Messages;         // MESSAGES: every message
    TTVBridgeTable *Table_Messages_New;     // MESSAGES: messages still shown ("read1")
    TTVBridgeTable *Table_Version;          // VERSION: the version the service publishes
    TTVBridgeTable *Table_Partners_Log;     // PARTNERS_LOG: one row appended per start
    TTVBridgeTable *Transaction_History;    // TV_TRANSACTION_HISTORY (filled by the data upgrade)
    TTVBridgeTable *Table_History;          // TV_HISTORY
    TTVBridgeTable *Table_Transactions;     // TV_TRANSACTIONS

    // --- work tables of the open statement (in memory only, open from the start) ------------------
    TMemTable *Table_Client_Transactions;   // the statement's lines
    TMemTable *Table_Client_Deposits;
    TMemTable *Table_Client_Checks;
    TMemTable *Table_Client_Withdraws;
    TMemTable *Table_ChartofAccounts;       // QuickBooks lists of the open client
    TMemTable *Table_Vendors;
    TMemTable *Table_Deposit_Accounts;
    TMemTable *Table_Customers;
    TMemTable *Table_Rules_Mem;             // in-memory copies of the current client's rules
    TMemTable *Table_Debit_Rules_Mem;
    TMemTable *Table_Deposit_Rules_Mem;

    TBatchMove BatchMove_Table_Rules;           // Table_Rules -> Table_Rules_Mem
    TBatchMove BatchMove_Table_Debit_Rules;     // Table_Debit_Rules -> Table_Debit_Rules_Mem
    TBatchMove BatchMove_Table_Deposit_Rules;   // Table_Deposit_Rules -> Table_Deposit_Rules_Mem

    // --- start-up (uDataStartup.cpp) ---------------------------------------------------------------
    // Finds the data folder, opens the older database, reads the bridge configuration, reports setup
    // notes and the regional format, waits for the service and opens the core tables. The outcome
    // is FBridgeReady. GUI thread, with the hooks of uDataHooks.h set.
    void DataModuleCreate();

    // --- the older release's database (uLegacyDb.h) ----------------------------------------------
    TLegacyDatabases &Legacy() { return *FLegacy; }
    void OpenLegacyABS(const QString &folder);
    void CloseLegacyABS();

    // --- table events (uTableEvents.cpp) ------------------------------------------------------------
    // Rows other workstations added to the three rule tables since their load (each only when
    // open); the number that arrived. A table whose pull fails adds none.
    int PullNewRules();

    // --- firm settings and client rows (uFirmSettings.cpp) -----------------------------------------
    bool QBOFeatureEnabled() const;
    bool DKMActive() const;
    double RoiMinutesPerTx() const;
    double RoiHourlyRate() const;
    // Raises when the service does not keep the two figures yet; errors of the post reach the caller,
    // with the two figures as they were. A pending edit of the row made before the call stays pending
    // with its other fields; one the call began is cancelled.
    void SetRoiSettings(double minutes, double rate);
    QString DefaultAccountType(bool income) const;
    // Puts the type into the settings row without posting.
    void SetDefaultAccountType(bool income, const QString &type);
    bool ServerKeepsDefaultTypes();
    void SetTavrelDKMLink(qint64 clientId, const QString &dkmId, const QString &dkmName);
    void ClearDKMLinkFor(const QString &dkmId);
    // Stores a client's renewed tokens in its row. Before it writes, it reads the row fresh from the
    // service and writes only while the realm there is still the client's and the refresh token
    // there the one it renewed from; otherwise (Superseded) the local row becomes the service's and
    // rowNow, when given, gets the connection the row holds now (realm, tokens, expiry). Never raises.
    TTokenSave QBOTokensRefreshed(const TQBOTokens &tokens, TQBOTokens *rowNow = nullptr);
    bool WarnIfClientQBOStranded(bool addCommCenterLine);

private:
    // QBOTokensRefreshed on the clients table's current row.
    TTokenSave SaveTokensToClientRow(const TQBOTokens &tokens, TQBOTokens *rowNow,
                                     const std::function<void(const QString &)> &warn);
    void CreateServerTables();
    void CreateWorkTables();
    void AttachTableEvents();
    bool FindDataFolder(QString &folder);
    void OpenCoreTables();
    std::unique_ptr<TLegacyDatabases> FLegacy;
};

// Module state of the data module: the parts of a split statement's send (used by the Processing
// Center and the review).
extern QStringList PendingPartUids;
extern QStringList RunningPartUids;
extern QStringList PartAccountChoices;

// Whether the service keeps the default account types, and when it was last asked.
extern bool DefaultTypesSupported;
extern QDateTime DefaultTypesCheckedAt;

// The one instance; nullptr before it is made and after it is freed. A new TDataModule1 becomes
// DataModule1 when there is none.
extern TDataModule1 *DataModule1;

// Makes DataModule1 when there is none; returns it.
TDataModule1 *CreateDataModule1(QObject *owner = nullptr);
// For tests: frees DataModule1.
void FreeDataModule1();
