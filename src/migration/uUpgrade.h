#pragma once

// The data upgrade: the one-time move of the older release's local tables to the firm's resources
// on the cloud service, table by table, with a lock on the service so that only one workstation of
// the firm moves them. The run reports to its window through TUpgradeProgress; the wizard
// (ui/uMigration) draws it, tests record it.
//
// GUI thread. Every service call runs on a worker inside the one wait loop; after each batch the
// run asks its window for a repaint pass (never a nested event loop), so input stays held until the
// run ends. The older tables are read one row at a time, read-only, one table at a time.

#include <QString>

#include <vector>

class TLegacyCursor;
class TLegacyDatabase;
class TLegacyDatabases;

// One table of the upgrade.
struct TMigStep
{
    QString ABSDatabase;   // the older database component's database name
    QString ABSSession;    // its session name
    QString ABSTable;      // the older table
    QString Resource;      // the service's resource
    QString Friendly;      // the name shown to the user
};

TMigStep MakeMigStep(const QString &database, const QString &session, const QString &table, const QString &friendly,
                     const QString &resource);
// The eleven steps, in the order they move.
std::vector<TMigStep> BuildMigSteps(const TLegacyDatabases &legacy);

// The state of a step's row: waiting, moving, failed, verified, already there (or empty).
enum class TMigRowState { Waiting = 0, Moving = 1, Failed = 3, Verified = 4, AlreadyThere = 5 };

// What the run shows. Every call comes on the GUI thread, in the run's order.
class TUpgradeProgress
{
public:
    virtual ~TUpgradeProgress() = default;
    // The status line, then a repaint pass.
    virtual void SetStatus(const QString &text) = 0;
    // The overall bar and the current step's bar, 0 to 100.
    virtual void SetOverallBar(int percent) = 0;
    virtual void SetStepBar(int percent) = 0;
    // The "Current step" line.
    virtual void SetStepLabel(const QString &text) = 0;
    // The grid gets one row per step ("waiting", no count).
    virtual void ShowSteps(const std::vector<TMigStep> &steps) = 0;
    // A step's row becomes the current one.
    virtual void SelectStep(int index) = 0;
    // A step's state with the text of its "Status" cell.
    virtual void SetStepState(int index, TMigRowState state, const QString &statusText) = 0;
    // A step's "Records" cell.
    virtual void SetRecords(int index, const QString &text) = 0;
    // Repaints the grid and runs a repaint pass of the wait loop.
    virtual void Repaint() = 0;
    // The run ended before the success page. stepsShown: the step list had been built.
    virtual void Conclude(const QString &text, bool ok, bool stepsShown) = 0;
    // Every step verified: rows moved in all, and the areas that had rows.
    virtual void ShowSuccess(qint64 rows, int areas) = 0;
};

// The outcome of moving one table.
struct TMoveResult
{
    bool Ok = false;
    qint64 LocalCount = 0;
    QString ErrorText;
    bool AlreadyThere = false;
    qint64 Inserted = 0;
};

// Rows of the step's older table; 0 when it cannot be opened.
qint64 LegacyCount(TLegacyDatabases &legacy, const TMigStep &step);
// The service's row count of the resource for the firm; -1 on any failure.
qint64 ServerCount(const QString &resource);
// The firm's upgrade status. No partner: false. The service unreachable: true (a firm whose status
// cannot be read counts as upgraded).
bool ServerDataUpgraded();
bool ServerUpgradeStarted();
// Marks the firm upgraded without moving data (a computer without older data): acquire, then
// finalize and complete when this computer got the lock. True when the firm is upgraded now ("done"
// counts at once). False when no partner is set, a call failed, or another workstation is moving
// the firm's tables (then *startedElsewhere is set).
[[nodiscard]] bool MarkFirmUpgraded(bool *startedElsewhere = nullptr);
// The program file's version "%d.%d.%d.%d"; empty when it cannot be read.
QString FileVersionText();

// Rounded to the nearest whole percent, halves to the even number; 0 when whole is not above 0.
int UpgradePercent(qint64 part, qint64 whole);

// The texts of the run.
inline constexpr const char *kFailText = "One or more tables did not verify.";

// One run of the upgrade: the lock, the eleven tables and the end. The wizard makes one per click
// of "Start Upgrade".
class TUpgradeRun
{
public:
    TUpgradeRun(TLegacyDatabases &legacy, TUpgradeProgress &progress);

    // Takes the lock, moves and verifies every step, then finishes (finalize and complete) or fails
    // the run (fail). Errors of finalize and complete propagate (nothing is concluded then).
    void Run();
    // Takes the firm's upgrade lock; concludes on the window and answers false when this run must
    // not move anything.
    bool AcquireUpgrade();
    // Moves one table (the step at index, for the window's cells). A failed batch or clear call
    // propagates.
    TMoveResult MoveStep(int index, const TMigStep &step);

    bool AllOK() const { return FAllOK; }   // for tests
    bool Concluded() const { return FConcluded; }   // for tests
    // For tests: the step list was built (the run got past the lock).
    bool StepsBuilt() const { return FStepsBuilt; }
    bool MovedData() const { return FMovedData; }

private:
    void Conclude(const QString &text, bool ok);
    void RunStep(int index, const TMigStep &step);
    void Finish(const std::vector<TMigStep> &steps);
    void SendBatch(const TMigStep &step, int index, QByteArray &batch, int &batchRows, TMoveResult &result);

    TLegacyDatabases &FLegacy;
    TUpgradeProgress &FProgress;
    std::vector<qint64> FLocalCounts;
    std::vector<TMigRowState> FRowState;
    qint64 FTotalRows = 1;
    qint64 FDoneRows = 0;
    bool FAllOK = false;
    bool FConcluded = false;
    bool FStepsBuilt = false;
    bool FMovedData = false;
};
