#pragma once

// The leftover check's work: comparing this computer's older local data (clients, keyword rules,
// users) with the firm's rows on the service, and importing what the user accepts. The marker in
// tavrel.ini that says whether the check is still due, the trace file, and the texts the review
// dialog and the run show. The run itself (Activity window, cards, the dialog) is RunLeftoverCheck
// in ui/uReconcileRun; the dialog is ui/uLeftoverReview.
//
// GUI thread (the data module's). Each fetch runs on a worker inside the one wait loop; between
// fetches the row loops let the windows repaint (a repaint pass of the wait loop, at most every 200
// ms), and input waits for the end of the run. The older files are only read, never changed.

#include <QHash>
#include <QString>

#include <functional>
#include <vector>

class TLegacyDatabases;

// One item of the result: what exists only on this computer, or a rule whose account differs.
struct TLeftover
{
    QString Table;       // "Quickbooks", "Rules", "Deposit_Rules", "Debit_Rules", "Workstation"
    QString Resource;    // "TV_QUICKBOOKS", "TV_RULES", "TV_DEPOSIT_RULES", "TV_DEBIT_RULES", "TV_USERS"
    QString Friendly;    // "Clients", "General journal rules", "Deposit rules", "Debit rules", "Users"
    QString Key;         // the client's name, the rule's word (or rule name), the user name
    QString Detail;
    bool Conflict = false;
    qint32 LocalId = 0;
    qint32 LocalClientId = 0;
    qint32 SrvRuleId = 0;
    QString SrvAccount;
    QString SrvFrom;
    QString LocalAccount;
    bool TakeMine = false;
};
using TLeftoverList = std::vector<TLeftover>;

// The lookup maps of one run, built by the comparison and used again by the import.
struct TLeftoverMaps
{
    QHash<QString, qint32> ServerClientsByName;   // upper-cased trimmed name -> ID (the last row wins)
    QHash<qint32, QString> ServerClientsById;     // ID -> upper-cased trimmed name
    QHash<qint32, QString> LocalClientsById;      // ID -> trimmed name as stored (also empty names)
};

// What the run does besides the comparison: progress lines (to the caller's callback and the
// Activity window) and the repaint pass. Every member may be unset.
struct TReconcileSink
{
    std::function<void(const QString &line)> Progress;          // the manual caller's callback
    std::function<void(const QString &line)> AddLine;           // Activity window: a new line
    std::function<void(const QString &line)> ReplaceLastLine;   // Activity window: in place of the last
    std::function<void()> Pump;                                 // one repaint pass
};

// One run's progress, pump and trace.
class TReconcileRun
{
public:
    explicit TReconcileRun(TReconcileSink sink);

    // A progress text: the callback, then the Activity window (a new line, or in place of the last
    // one), then a repaint pass. Failures of the callback are ignored.
    void Progress(const QString &text, bool replaceLast);
    void BeginStep(const QString &text);
    void EndStep();
    // A repaint pass, at most every 200 ms (the row loops call it every 256 rows).
    void PumpSometimes();
    // A line of the trace ("%7d ms  %s" since the run started).
    void Trace(const QString &text) const;

private:
    TReconcileSink FSink;
    QString FStep;
    qint64 FLastPump = 0;
    qint64 FStarted = 0;
};

// --- the marker -------------------------------------------------------------------------------------

inline constexpr const char *kLeftoverMigrated = "migrated";
inline constexpr const char *kLeftoverClean = "clean";
inline constexpr const char *kLeftoverImported = "imported";
inline constexpr const char *kLeftoverDeclined = "declined";

// The older installation's tavrel.ini when it is another file than the data folder's (another
// canonical path); empty when there is none. The older folder is [Legacy] Folder of the data
// folder's tavrel.ini, else the folder the installation's search finds (InstallHooks).
QString LegacyMarkerFile(const QString &dataFolder);
// True when [Migration] LeftoverCheck is empty in the data folder's tavrel.ini and, when the older
// installation's file is another file that exists, empty there too.
bool LeftoverCheckDue(const QString &dataFolder);
// Writes the marker into the data folder's tavrel.ini (a failure raises), then into the older
// installation's (best effort, created when its folder exists).
void MarkLeftoverCheck(const QString &dataFolder, const QString &value);

// --- the trace ---------------------------------------------------------------------------------------

// reconcile_trace.log in the local data folder's Tavrel folder (the program's folder may not be
// writable): started anew once it reaches 256 KiB.
QString LeftoverTraceFile();
void SetLeftoverTraceFileForTests(const QString &path);

// --- the comparison and the import --------------------------------------------------------------------

// Fetches the firm's clients, rules and users and compares them with the older databases. Raises
// (EBridgeHTTP, EBridgeTransport, ELegacyDbError, or std::runtime_error "unexpected server answer
// for <resource>") when a fetch or a table fails.
void CollectLeftovers(TReconcileRun &run, TLegacyDatabases &legacy, TLeftoverList &list, TLeftoverMaps &maps);

// Sorts the list by Key, then by Friendly, both ignoring the letter case.
void SortLeftovers(TLeftoverList &list);

struct TImportCounts
{
    int Clients = 0;
    int Rules = 0;
    int Users = 0;
    int Switched = 0;
    int LeftAlone = 0;
    int Failed = 0;   // requests the service refused or never answered: offered again next time
};

// The summary shown after an import.
QString ImportSummary(const TImportCounts &counts);

// Imports the items the user accepted (new clients first, so the rules of a new client find it; then
// the rules in batches of at most 100 per resource, the switched rules and the users). Never raises
// for a failed request: it is counted in Failed and the import goes on.
TImportCounts ImportLeftovers(TReconcileRun &run, TLegacyDatabases &legacy, const TLeftoverList &list,
                              TLeftoverMaps &maps);

// The texts of the run's cards.
QString AllCaughtUpText(const TLeftoverList &list);

// --- what the review dialog shows ---------------------------------------------------------------------

bool IsSwitchableConflict(const TLeftover &item);
int NewItemCount(const TLeftoverList &list);
QString ImportButtonCaption(const TLeftoverList &list);
// "2 clients   •   1 users" (categories in the order of their first item).
QString CategorySummary(const TLeftoverList &list);
QString ConflictHint(const TLeftoverList &list);
QString WhatHappens(const TLeftover &item);
bool HasSwitchableConflict(const TLeftoverList &list);
