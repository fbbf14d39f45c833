/*
 * Moves the older tables to the service under a firm-wide lock. Run takes the lock, builds the
 * steps, totals their rows for the overall bar, moves the steps in order and lets Finish report
 * success or failure to the service. RunStep wraps MoveStep, turns its exceptions into a failed
 * row and recounts on the server after sending. The row states and local counts share the step
 * index with the progress window's grid, and FAllOK carries any failed step through to Finish.
 */
#include "uUpgrade.h"

#include "uLegacyDb.h"
#include "uLegacyRow.h"

#include "bridge/uBridgeClient.h"
#include "platform/uAppVersion.h"
#include "platform/uSystemInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>
#include <exception>
#include <memory>

namespace {

// Rows per request: a table of 250 rows goes out as 100, 100 and 50.
constexpr int kBatchRows = 100;
const QString kSession = QStringLiteral("ABSSession1_1");

// Escapes a value for use in a query or path, so "A&B" becomes "A%26B" and cannot start a new
// parameter. The result is plain ASCII, which makes the Latin-1 conversion lossless.
QString Encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString Partner()
{
    return Encoded(BridgeConfig().PartnerId);
}

QString MigratePath(const char *call)
{
    // Both values go into one arg call, which replaces in a single pass. With chained calls, a
    // sequence such as "%26" in the encoded partner could be taken for a placeholder.
    return QStringLiteral("/v1/migrate/%1?partner=%2").arg(QLatin1String(call), Partner());
}

// Text that is not a JSON object gives an empty object, so callers see a missing member, not an
// exception.
QJsonObject ObjectOf(const QString &answer)
{
    return QJsonDocument::fromJson(answer.toUtf8()).object();
}

// The member has to be a JSON string, in any letter case. A missing member reads as empty text and
// so as false.
bool IsTrueText(const QJsonObject &answer, const char *member)
{
    return answer.value(QLatin1String(member)).toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The status member; true when the service cannot be asked.
bool StatusSays(const char *member)
{
    if (BridgeConfig().PartnerId.trimmed().isEmpty())
        return false;
    QString answer;
    try {
        answer = BridgeGet(MigratePath("status"));
    } catch (const std::exception &) {
        return true;
    }
    // An answer that arrives but lacks the member gives false, unlike a call that throws.
    return IsTrueText(ObjectOf(answer), member);
}

// The acquire call with this computer's name and account.
QJsonObject Acquire()
{
    // All three values are filled in one arg call because they are percent-encoded and may hold
    // text that looks like a placeholder.
    const QString path = QStringLiteral("/v1/migrate/acquire?partner=%1&workstation=%2&user=%3&appver=2.0")
                             .arg(Partner(), Encoded(ComputerName()), Encoded(OsUserName()));
    return ObjectOf(BridgeCall(QStringLiteral("POST"), path, QString()));
}

void Post(const char *call, const QString &body = QString())
{
    BridgeCall(QStringLiteral("POST"), MigratePath(call), body);
}

// Finds the database by the name stored in the step. The throw is an ELegacyDbError on purpose:
// MoveStep reports that type as "not present", while LegacyCount turns it into 0.
TLegacyDatabase *DatabaseOf(TLegacyDatabases &legacy, const QString &databaseName)
{
    for (TLegacyDatabase *db : {&legacy.DB_Tavrel, &legacy.DB_Rules, &legacy.DB_Transactions_Log, &legacy.DB_USers,
                                &legacy.DB_Settings}) {
        if (db->DatabaseName() == databaseName)
            return db;
    }
    throw ELegacyDbError(QStringLiteral("No older database %1").arg(databaseName));
}

QString OfText(qint64 done, qint64 all)
{
    return QStringLiteral("%1 of %2").arg(done).arg(all);
}

// Makes a two-line message fit the one-line status. Just the CR LF pair is replaced, by three
// spaces.
QString WithoutLineBreaks(const QString &text)
{
    return QString(text).replace(QLatin1String("\r\n"), QLatin1String("   "));
}

} // namespace

TMigStep MakeMigStep(const QString &database, const QString &session, const QString &table, const QString &friendly,
                     const QString &resource)
{
    // The arguments change places here: the function takes the friendly name before the resource,
    // the struct holds the resource first.
    return TMigStep{database, session, table, resource, friendly};
}

// The position in this list is the step index used for the grid rows, FRowState and FLocalCounts.
// "Transactions" appears twice, once in the main database and once in the log database, so a table
// name alone does not identify a step.
std::vector<TMigStep> BuildMigSteps(const TLegacyDatabases &legacy)
{
    const QString main = legacy.DB_Tavrel.DatabaseName();
    const QString rules = legacy.DB_Rules.DatabaseName();
    return {
        MakeMigStep(main, kSession, QStringLiteral("Quickbooks"), QStringLiteral("Clients"), QStringLiteral("TV_QUICKBOOKS")),
        MakeMigStep(main, kSession, QStringLiteral("Send_To_Server"), QStringLiteral("Send queue"), QStringLiteral("TV_SEND_QUEUE")),
        MakeMigStep(main, kSession, QStringLiteral("Transactions"), QStringLiteral("Transactions"),
                    QStringLiteral("TV_TRANSACTIONS")),
        MakeMigStep(main, kSession, QStringLiteral("Transaction_History"), QStringLiteral("Transaction history"),
                    QStringLiteral("TV_TRANSACTION_HISTORY")),
        MakeMigStep(main, kSession, QStringLiteral("History"), QStringLiteral("History"), QStringLiteral("TV_HISTORY")),
        MakeMigStep(rules, kSession, QStringLiteral("Rules"), QStringLiteral("General journal rules"), QStringLiteral("TV_RULES")),
        MakeMigStep(rules, kSession, QStringLiteral("Deposit_Rules"), QStringLiteral("Deposit rules"),
                    QStringLiteral("TV_DEPOSIT_RULES")),
        MakeMigStep(rules, kSession, QStringLiteral("Debit_Rules"), QStringLiteral("Debit rules"), QStringLiteral("TV_DEBIT_RULES")),
        MakeMigStep(legacy.DB_Settings.DatabaseName(), kSession, QStringLiteral("Settings"), QStringLiteral("Settings"),
                    QStringLiteral("TV_SETTINGS")),
        MakeMigStep(legacy.DB_USers.DatabaseName(), kSession, QStringLiteral("Workstation"), QStringLiteral("Users & workstations"),
                    QStringLiteral("TV_USERS")),
        MakeMigStep(legacy.DB_Transactions_Log.DatabaseName(), kSession, QStringLiteral("Transactions"),
                    QStringLiteral("Transaction log"), QStringLiteral("TV_TRANSACTION_LOG")),
    };
}

// Run uses this count for the overall bar's total, so a table that fails here makes the total
// smaller but does not stop the run.
qint64 LegacyCount(TLegacyDatabases &legacy, const TMigStep &step)
{
    try {
        return DatabaseOf(legacy, step.ABSDatabase)->RowCount(step.ABSTable);
    } catch (const std::exception &) {
        return 0;   // a table that cannot be opened counts as empty
    }
}

qint64 ServerCount(const QString &resource)
{
    try {
        const QJsonValue count =
            ObjectOf(BridgeGet(QStringLiteral("/v1/count/%1?partner=%2").arg(Encoded(resource), Partner())))
                .value(QLatin1String("count"));
        // A missing, non-numeric or fractional count becomes -1, which cannot be mistaken for an
        // empty table's 0.
        return count.isDouble() ? count.toInteger(-1) : -1;
    } catch (const std::exception &) {
        return -1;
    }
}

bool ServerDataUpgraded()
{
    return StatusSays("migrated");
}

bool ServerUpgradeStarted()
{
    return StatusSays("started");
}

bool MarkFirmUpgraded(bool *startedElsewhere)
{
    // Cleared before the early returns, so the caller can read it whatever the outcome.
    if (startedElsewhere)
        *startedElsewhere = false;
    if (BridgeConfig().PartnerId.trimmed().isEmpty())
        return false;
    try {
        const QString result = Acquire().value(QLatin1String("result")).toString();
        if (result == QLatin1String("done"))
            return true;
        if (result == QLatin1String("in_progress")) {
            if (startedElsewhere)
                *startedElsewhere = true;
            return false;
        }
        // From here on this computer must hold the lock. An unknown or empty result stops before
        // anything is finalized.
        if (result != QLatin1String("acquired") && result != QLatin1String("takeover"))
            return false;
        // The same closing order as in Finish. If either call throws, the answer is false.
        Post("finalize");
        Post("complete");
        return true;
    } catch (const std::exception &) {
        return false;   // the next start asks again
    }
}

QString FileVersionText()
{
    const TAppVersion v = AppVersion();
    // A version of four zeros stands for one that could not be read.
    if (v.Major == 0 && v.Minor == 0 && v.Release == 0 && v.Build == 0)
        return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(v.Major).arg(v.Minor).arg(v.Release).arg(v.Build);
}

int UpgradePercent(qint64 part, qint64 whole)
{
    if (whole <= 0)
        return 0;
    // In the default rounding mode, 1 of 8 (12.5) gives 12 and 3 of 8 (37.5) gives 38.
    return int(std::nearbyint(double(part) / double(whole) * 100.0));
}

// --- the run -------------------------------------------------------------------------------------------

TUpgradeRun::TUpgradeRun(TLegacyDatabases &legacy, TUpgradeProgress &progress)
    : FLegacy(legacy), FProgress(progress)
{
}

// Ends the run on every path except success and errors that propagate. Whether the step list was
// built decides if the status line is written too, and it is passed on so the window knows which
// view is showing. The window gets the text with its line breaks, the status line gets it
// flattened.
void TUpgradeRun::Conclude(const QString &text, bool ok)
{
    FConcluded = true;
    FAllOK = ok;
    FMovedData = FStepsBuilt;
    if (FStepsBuilt)
        FProgress.SetStatus(WithoutLineBreaks(text));
    FProgress.Conclude(text, ok, FStepsBuilt);
}

// Each false return is preceded by Conclude, so Run can simply leave. "acquired" and "takeover"
// both lead to the full walk over the steps; after a takeover, MoveStep skips tables whose counts
// already match.
bool TUpgradeRun::AcquireUpgrade()
{
    FProgress.SetStatus(QStringLiteral("Checking with the server..."));
    QJsonObject answer;
    try {
        answer = Acquire();
    } catch (const std::exception &) {
        Conclude(QStringLiteral("Couldn't reach the server.\r\nPlease check your internet connection and try again "
                                "in a moment."),
                 false);
        return false;
    }
    const QString result = answer.value(QLatin1String("result")).toString();
    const QString workstation = answer.value(QLatin1String("workstation")).toString();
    const QString user = answer.value(QLatin1String("user")).toString();
    if (result == QLatin1String("acquired")) {
        FProgress.SetStatus(QStringLiteral("Starting..."));
        return true;
    }
    if (result == QLatin1String("takeover")) {
        FProgress.SetStatus(QStringLiteral("Resuming an interrupted upgrade..."));
        return true;
    }
    if (result == QLatin1String("done")) {
        // Supplies the end of the sentence in both cases: "to the server." or "to the server (by
        // PC1)."
        const QString by = workstation.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (by %1).").arg(workstation);
        Conclude(QStringLiteral("Already up to date.\r\nThis firm's data was already moved to the server") + by +
                     QStringLiteral(" There is nothing to do here."),
                 true);
        return false;
    }
    if (result == QLatin1String("in_progress")) {
        // Reads "PC1 (ann)", or just "PC1" when the service names no user.
        const QString who = user.isEmpty() ? workstation : QStringLiteral("%1 (%2)").arg(workstation, user);
        Conclude(QStringLiteral("Another workstation is upgrading this firm.\r\n") + who +
                     QStringLiteral(" is running the upgrade now. Please wait until it finishes, then open Tavrel "
                                    "again."),
                 false);
        return false;
    }
    // Reached for any other result, including the empty one that an unreadable answer gives.
    Conclude(QStringLiteral("Couldn't start.\r\nThe server did not respond as expected. Please try again."), false);
    return false;
}

// Closes the JSON array in batch, posts it and resets both batch and batchRows for the next round.
// The caller must have started batch with "[" and put commas between the rows. An exception from
// the call leaves the totals as they were after the previous batch.
void TUpgradeRun::SendBatch(const TMigStep &step, int index, QByteArray &batch, int &batchRows, TMoveResult &result)
{
    // MoveStep calls once more after its loop. A table of exactly 200 rows has nothing left by
    // then, and an empty table never had any; neither may send an empty array.
    if (batchRows == 0)
        return;
    batch += ']';
    const QString answer = BridgeCall(QStringLiteral("POST"),
                                      QStringLiteral("/v1/batch/%1?partner=%2").arg(Encoded(step.Resource), Partner()),
                                      QString::fromUtf8(batch));
    const QJsonValue inserted = ObjectOf(answer).value(QLatin1String("inserted"));
    // An answer without a numeric "inserted" adds nothing, so the total falls short of the local
    // count and MoveStep reports the step as failed.
    const qint64 added = inserted.isDouble() ? inserted.toInteger() : 0;
    result.Inserted += added;
    batch = "[";
    batchRows = 0;

    // Moved rows enter the overall total here, batch by batch. RunStep adds rows itself just for
    // steps that were already there, otherwise they would count twice.
    FDoneRows += added;
    if (FTotalRows > 0)
        FProgress.SetOverallBar(UpgradePercent(FDoneRows, FTotalRows));
    if (result.LocalCount > 0)
        FProgress.SetStepBar(UpgradePercent(result.Inserted, result.LocalCount));
    FProgress.SetRecords(index, OfText(result.Inserted, result.LocalCount));
    FProgress.SetStatus(QStringLiteral("Moving %1  \u00B7  %2 of %3 records")
                            .arg(step.Friendly)
                            .arg(result.Inserted)
                            .arg(result.LocalCount));
    FProgress.Repaint();
}

// Copies one table unless the server already holds the same number of rows. Ok means that the
// service reported as many inserted rows as the older table has; RunStep does the separate
// recount.
TMoveResult TUpgradeRun::MoveStep(int index, const TMigStep &step)
{
    TMoveResult result;
    TLegacyDatabase *db = nullptr;
    std::unique_ptr<TLegacyCursor> rows;
    try {
        db = DatabaseOf(FLegacy, step.ABSDatabase);
        rows = std::make_unique<TLegacyCursor>(*db, step.ABSTable);
        result.LocalCount = db->RowCount(step.ABSTable);
    } catch (const ELegacyDbError &) {
        // A table that is not there counts as empty; the wizard's check compares the service with 0.
        result.ErrorText = QStringLiteral("not present");
        result.Ok = true;
        return result;
    }
    const qint64 serverCount = ServerCount(step.Resource);
    // The comparison is by count, not by content. With 120 rows on both sides nothing is sent, and
    // an empty table with an empty resource ends here too.
    if (serverCount == result.LocalCount) {
        result.Inserted = result.LocalCount;
        result.AlreadyThere = true;
        result.Ok = true;
        return result;
    }
    // Rows left by an interrupted run are removed first. If 200 of 500 had arrived, sending all
    // 500 on top would leave 700 and fail the check.
    if (serverCount > 0)
        BridgeCall(QStringLiteral("POST"),
                   QStringLiteral("/v1/migrate/cleartable?partner=%1&table=%2").arg(Partner(), Encoded(step.Resource)),
                   QString());
    QByteArray batch = "[";
    int batchRows = 0;
    // Built once, before the first row is fetched, because it needs just the field names and
    // types. Keeping it for the whole loop is what lets repeated dates be reused.
    TLegacyRowWriter writer(*rows);
    while (rows->Next()) {
        // SendBatch resets the counter, so the first row of a new batch again gets no comma.
        if (batchRows > 0)
            batch += ',';
        batch += QJsonDocument(writer.RowJson(*rows)).toJson(QJsonDocument::Compact);
        if (++batchRows == kBatchRows)
            SendBatch(step, index, batch, batchRows, result);
    }
    // Sends the remainder, such as the last 50 of 250 rows.
    SendBatch(step, index, batch, batchRows, result);
    result.Ok = result.Inserted == result.LocalCount;
    if (!result.Ok)
        result.ErrorText = OfText(result.Inserted, result.LocalCount);
    return result;
}

// Runs one step and shows its outcome. Nothing thrown by MoveStep leaves this method, so a failed
// table does not keep the later ones from moving.
void TUpgradeRun::RunStep(int index, const TMigStep &step)
{
    FProgress.SelectStep(index);
    FRowState[size_t(index)] = TMigRowState::Moving;
    FProgress.SetStepState(index, TMigRowState::Moving, QStringLiteral("\u25CF  moving..."));
    FProgress.SetStepLabel(QStringLiteral("Current step:  ") + step.Friendly);
    FProgress.SetStepBar(0);
    FProgress.SetStatus(QStringLiteral("Moving ") + step.Friendly + QStringLiteral("..."));
    FProgress.Repaint();

    TMoveResult moved;
    try {
        moved = MoveStep(index, step);
    } catch (const std::exception &e) {
        // The local count of -1 marks that the move broke off. The block below then leaves
        // FLocalCounts at 0 and the records cell at the last batch's text.
        moved = TMoveResult{false, -1, QString::fromUtf8(e.what()), false, -1};
    }
    if (moved.LocalCount >= 0) {
        FLocalCounts[size_t(index)] = moved.LocalCount;
        FProgress.SetRecords(index, QString::number(moved.Inserted));
    }

    // Starts as Failed, so the failing branches below need to set just the text and FAllOK.
    TMigRowState state = TMigRowState::Failed;
    QString status;
    if (moved.Ok && moved.AlreadyThere) {
        state = TMigRowState::AlreadyThere;
        status = moved.LocalCount != 0 ? QStringLiteral("\u2713  already there")
                                       : QStringLiteral("\u2713  nothing to move (empty)");
        // No batch was sent for these rows, so the overall bar has to be advanced here. A second
        // server count is not needed, as MoveStep has just compared the two.
        FDoneRows += moved.LocalCount;
    } else if (moved.Ok) {
        // Asks the server what it really holds instead of relying on the reported inserts. With
        // 250 rows sent and 240 counted, the row reads "check failed (240 of 250)" and the run
        // counts as not finished.
        const qint64 n = ServerCount(step.Resource);
        if (n == moved.LocalCount) {
            state = TMigRowState::Verified;
            status = QStringLiteral("\u2713  verified");
        } else {
            FAllOK = false;
            status = n < 0 ? QStringLiteral("\u2717  could not verify, run the upgrade again")
                           : QStringLiteral("\u2717  check failed (%1 of %2)").arg(n).arg(moved.LocalCount);
        }
    } else {
        status = QStringLiteral("\u2717  failed: ") + moved.ErrorText;
        FAllOK = false;
    }
    if (moved.Ok) {
        FProgress.SetOverallBar(UpgradePercent(FDoneRows, FTotalRows));
        FProgress.SetStepBar(100);
    }
    FRowState[size_t(index)] = state;
    FProgress.SetStepState(index, state, status);
    FProgress.Repaint();
}

void TUpgradeRun::Finish(const std::vector<TMigStep> &steps)
{
    FProgress.SetOverallBar(100);
    FProgress.SetStepBar(100);
    FProgress.SetStepLabel(QStringLiteral("All steps finished"));
    if (!FAllOK) {
        try {
            // Tells the service that this run failed instead of completing it.
            Post("fail", QString::fromLatin1(kFailText));
        } catch (const std::exception &) {
            // The firm stays not upgraded either way; the next start offers the upgrade again.
        }
        FProgress.SetStatus(QStringLiteral("Some parts did not finish."));
        Conclude(QStringLiteral("Not finished.  Some data did not move or verify. Close Tavrel everywhere and open "
                                "it again to retry."),
                 false);
        return;
    }
    FProgress.SetStatus(QStringLiteral("Finishing..."));
    // Both calls come before the flags and the success page, so if one throws, FConcluded stays
    // false and no success is shown.
    Post("finalize");
    Post("complete");
    qint64 rows = 0;
    int areas = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        // Includes tables that were already there. Local counts of 40, 0 and 5 give 45 rows in 2
        // areas.
        rows += FLocalCounts[i];
        areas += FLocalCounts[i] > 0 ? 1 : 0;
    }
    FConcluded = true;
    FAllOK = true;
    FMovedData = true;
    FProgress.ShowSuccess(rows, areas);
}

void TUpgradeRun::Run()
{
    if (!AcquireUpgrade())
        return;
    const std::vector<TMigStep> steps = BuildMigSteps(FLegacy);
    // Set as soon as the list exists, since Conclude reads it to decide how the end is shown.
    FStepsBuilt = true;
    // Both vectors get their full size here because RunStep writes to them by index.
    FRowState.assign(steps.size(), TMigRowState::Waiting);
    FLocalCounts.assign(steps.size(), 0);
    FProgress.ShowSteps(steps);

    FProgress.SetStatus(QStringLiteral("Checking how much data there is..."));
    FTotalRows = 0;
    for (const TMigStep &step : steps)
        FTotalRows += LegacyCount(FLegacy, step);
    // Keeps the divisor of the overall bar above 0 when all the tables are empty.
    if (FTotalRows == 0)
        FTotalRows = 1;
    FDoneRows = 0;
    FProgress.SetOverallBar(0);
    // Must be set before the loop: RunStep can clear it but does not set it again, so one failed
    // step is remembered to the end.
    FAllOK = true;

    for (size_t i = 0; i < steps.size(); ++i)
        RunStep(int(i), steps[i]);
    Finish(steps);
}
