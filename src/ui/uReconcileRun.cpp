/*
 * Takes one comparison of the old local data with the server from its preconditions to the written
 * marker. RunLeftoverCheck fills a list and its maps, sorts the list, and hands both to
 * ReviewAndImport when the list holds something new. Scope objects hold the running flag, the busy
 * cursor and the closing trace line, so early returns and exceptions undo them too. A failure
 * while collecting is kept as an exception_ptr until cursor and window are back in place. A marker
 * is written for a clean, declined, migrated or fully sent result; a failure or a review closed
 * without a decision writes none.
 */
#include "uReconcileRun.h"

#include "uCardVariants.h"
#include "uCommunication.h"
#include "uLeftoverReview.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "data/uInstallHooks.h"
#include "migration/uLegacyDb.h"
#include "data/uReconcile.h"
#include "platform/uErrors.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace {

// A plain bool, enough for calls on one thread: it stops a second run from starting inside the
// first, not two threads from racing.
bool g_running = false;

// Clears the running flag whatever happens to the run.
struct TRunningScope
{
    TRunningScope() { g_running = true; }
    ~TRunningScope() { g_running = false; }
};

// Qt keeps override cursors on a stack, so each set needs exactly one restore; the scope gives it
// even when the work inside throws.
struct TBusyCursor
{
    TBusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

bool ActivityVisible()
{
    const TfCommunication *window = fCommunication();
    return window && window->isVisible();
}

// Visibility is asked again for each line, so lines stop as soon as the user closes the Activity
// window and resume when it is back. An automatic run has no callback: Progress is then an empty
// std::function, and calling one of those throws bad_function_call.
TReconcileSink SinkFor(TLeftoverProgress progress)
{
    TReconcileSink sink;
    sink.Progress = std::move(progress);
    sink.AddLine = [](const QString &line) {
        if (ActivityVisible())
            CommAddLine(line);
    };
    sink.ReplaceLastLine = [](const QString &line) {
        if (ActivityVisible())
            CommReplaceLastLine(line);
    };
    sink.Pump = [] { PumpPaintMessages(); };
    return sink;
}

// For side steps whose failure must not end the run. It catches exceptions of every type, and logs
// inside the handler, while the exception is still the current one.
void Quietly(const char *where, const std::function<void()> &step)
{
    try {
        step();
    } catch (...) {
        LogSwallowed(where);
    }
}

// An exception_ptr does not tell its type, so the error is thrown again and sorted by the catch
// clauses. These are tried from top to bottom: a class derived from another one listed must stand
// above it. The pointer must not be null.
QString ClassNameOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EBridgeHTTP &) {
        return QStringLiteral("EBridgeHTTP");
    } catch (const EBridgeTransport &) {
        return QStringLiteral("EBridgeTransport");
    } catch (const ELegacyDbError &) {
        return ELegacyDbError::ClassName();
    } catch (...) {
        return QStringLiteral("Exception");
    }
}

// Thrown again so that CurrentErrorMessage runs inside a handler with this error as the current
// one.
QString MessageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return CurrentErrorMessage();
    }
}

// Manual runs: the older files from the folder [Legacy] Folder names, when they are not open yet.
// Answers why files that are there did not open (empty when they opened or there are none).
[[nodiscard]] QString ConnectLegacyForManualRun(TDataModule1 *data)
{
    // An empty answer does not mean that the database is open, just that there is no failure to
    // report; CanCompare decides afterwards whether there is something to compare.
    if (data->Legacy().DB_Tavrel.Connected() || !InstallHooks().ReadLegacyFolder)
        return {};
    const QString folder = InstallHooks().ReadLegacyFolder(data->FDataDir);
    if (folder.isEmpty() || !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Tavrel.ABS"))))
        return {};
    try {
        data->OpenLegacyABS(folder);
    } catch (...) {
        const QString error = CurrentErrorMessage();
        ServerLog(QStringLiteral("WARN"), QStringLiteral("RECONCILE"),
                  QStringLiteral("the old data could not be opened for the check: ") + error, folder);
        return error.isEmpty() ? QStringLiteral("an error without a message") : error;
    }
    return {};
}

bool CanCompare(TDataModule1 *data)
{
    // The null test comes first because the later terms use data. A partner id made of blanks
    // counts as missing.
    return data && !BridgeConfig().PartnerId.trimmed().isEmpty() && data->FBridgeReady &&
           data->Legacy().DB_Tavrel.Connected();
}

void ReloadFirmTables(TDataModule1 *data)
{
    // Each table has its own Quietly, so one that fails to reload does not keep the later ones
    // from reloading. Null and closed tables are skipped.
    for (TTVBridgeTable *table : {data->Table_Quickbooks, data->Table_Rules, data->Table_Deposit_Rules,
                                  data->Table_Debit_Rules, data->Table_USers})
        Quietly("uReconcileRun: reloading a table after the import", [table] {
            if (table && table->Active())
                table->ReloadData();
        });
}

void ShowImportResult(const TImportCounts &counts)
{
    // One failed item is enough for the warning card, even when all the others were sent.
    if (counts.Failed > 0) {
        InformCard(QStringLiteral("Some items were not sent"), QStringLiteral("The check will run again another time"),
                   ImportSummary(counts), QStringLiteral("Got it"), QStringLiteral("TVWARN"));
        return;
    }
    InformCard(QStringLiteral("All synced up"), QStringLiteral("This computer and the server match"),
               ImportSummary(counts), QStringLiteral("Got it"), QStringLiteral("TVDONE"));
}

// Step 10 of the run: the review and what the user chose. False when nothing may be marked.
void ReviewAndImport(TReconcileRun &run, TDataModule1 *data, TLeftoverList &list, TLeftoverMaps &maps, const QString &folder)
{
    // Both windows are put away before the review opens; if hiding one fails, that is logged and
    // the review still opens.
    Quietly("uReconcileRun: hiding the splash", [] {
        if (DataHooks().HideSplash)
            DataHooks().HideSplash();
    });
    Quietly("uReconcileRun: hiding the Activity window", [] { CommHide(); });
    const int answer = ShowLeftoverReview(list);
    if (answer == kReviewDontAsk) {
        MarkLeftoverCheck(folder, QString::fromLatin1(kLeftoverDeclined));
        return;
    }
    // Any other answer leaves no marker, unlike "don't ask", which records the refusal.
    if (answer != kReviewImport)
        return;
    Quietly("uReconcileRun: showing the Activity window", [] { CommShow(); });
    TImportCounts counts;
    {
        // The inner block ends the busy cursor before the result card appears. An exception from
        // the import passes on to the caller: the scopes restore cursor and running flag on the
        // way, and no marker is written.
        TBusyCursor busy;
        counts = ImportLeftovers(run, data->Legacy(), list, maps);
    }
    ShowImportResult(counts);
    ReloadFirmTables(data);
    // A request the service refused or never answered leaves the check due, so its items are offered
    // again at the next start.
    if (counts.Failed == 0)
        MarkLeftoverCheck(folder, QString::fromLatin1(kLeftoverImported));
}

} // namespace

bool LeftoverCheckRunning()
{
    return g_running;
}

void RunLeftoverCheck(bool automatic, TLeftoverProgress progress)
{
    if (g_running)
        return;
    TDataModule1 *data = DataModule1;
    // Just the manual run tries to open the old files; the automatic one works with a database
    // that is already open.
    if (!automatic && data) {
        // Old data that is there but does not open is not "no old data".
        if (const QString notOpened = ConnectLegacyForManualRun(data); !notOpened.isEmpty()) {
            InformCard(QStringLiteral("Could not open the old Tavrel data"), QStringLiteral("Nothing was compared"),
                       QStringLiteral("This computer has old Tavrel data, but Tavrel could not open it: ") + notOpened
                           + QStringLiteral("\r\n\r\nTavrel kept a note of what happened for the Tavrel team."),
                       QStringLiteral("Got it"), QStringLiteral("TVWARN"));
            return;
        }
    }
    if (!CanCompare(data)) {
        if (!automatic)
            InformCard(QStringLiteral("Nothing to check here"), QStringLiteral("No old Tavrel data on this computer"),
                       QStringLiteral("There is no old Tavrel data on this computer to compare (or the server is not "
                                      "reachable right now)."),
                       QStringLiteral("Got it"), QStringLiteral("TVINFO"));
        return;
    }

    // Set after the preconditions, so the cards above appear with the flag still clear. Locals are
    // destroyed in reverse order: the closing trace line is written first, while run still exists,
    // then run goes, and the flag clears last.
    TRunningScope running;
    TReconcileRun run(SinkFor(std::move(progress)));
    run.Trace(QStringLiteral("=== leftover check start ==="));
    struct TTraceEnd
    {
        TReconcileRun &Run;
        ~TTraceEnd() { Run.Trace(QStringLiteral("=== leftover check end ===")); }
    } traceEnd{run};

    // Read before CommShow below changes it; the later steps use it to put the window back as the
    // user had it.
    const bool wasVisible = ActivityVisible();
    Quietly("uReconcileRun: the Activity window", [] {
        // Shown first because the sink drops lines while the window is hidden.
        CommShow();
        CommAddLine(QString());
        CommAddLine(QStringLiteral("Comparing this computer's old Tavrel data with the server..."));
        PumpPaintMessages();
    });

    TLeftoverList list;
    TLeftoverMaps maps;
    // The error is held here rather than handled in the catch block, so that the busy cursor is
    // gone and the Activity window restored before a card is shown.
    std::exception_ptr failure;
    {
        TBusyCursor busy;
        try {
            CollectLeftovers(run, data->Legacy(), list, maps);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!wasVisible)
        Quietly("uReconcileRun: hiding the Activity window", [] { CommHide(); });

    if (failure) {
        // An automatic run ends here without a card or a marker.
        if (automatic)
            return;
        ServerLog(QStringLiteral("WARN"), QStringLiteral("RECONCILE"),
                  QStringLiteral("old data could not be compared with the server: ") + ClassNameOf(failure) +
                      QStringLiteral(": ") + MessageOf(failure),
                  QString());
        InformCard(QStringLiteral("Could not compare with the server"),
                   QStringLiteral("The check will run again another time"),
                   QStringLiteral("Tavrel could not compare this computer's old data with the server right now.\r\n\r\n"
                                  "Tavrel kept a note of what happened for the Tavrel team."),
                   QStringLiteral("Got it"), QStringLiteral("TVWARN"));
        return;
    }

    const bool somethingNew = NewItemCount(list) > 0;
    run.Progress(somethingNew ? QStringLiteral("Comparison finished, some items are only on this computer.")
                              : QStringLiteral("Comparison finished, everything here is already on the server."),
                 false);
    // Sorted before the branch, since both the "all caught up" text and the review read the list.
    SortLeftovers(list);

    if (!somethingNew) {
        // Written for automatic runs as well, although these show no card.
        MarkLeftoverCheck(data->FDataDir, QString::fromLatin1(kLeftoverClean));
        if (!automatic)
            InformCard(QStringLiteral("All caught up"), QStringLiteral("Nothing left to import"), AllCaughtUpText(list),
                       QStringLiteral("Great"), QStringLiteral("TVDONE"));
        return;
    }
    ReviewAndImport(run, data, list, maps, data->FDataDir);
    // ReviewAndImport hides the Activity window in every case, so a window that was open at the
    // start is brought back here. After an import it is open either way.
    if (wasVisible)
        Quietly("uReconcileRun: showing the Activity window", [] { CommShow(); });
}

void LeftoverCheckOnStart(bool upgradeMovedData)
{
    TDataModule1 *data = DataModule1;
    if (!data)
        return;
    if (upgradeMovedData) {
        // Data moved by the upgrade is marked without a comparison, and the return below holds
        // even if writing the marker fails.
        Quietly("uReconcileRun: the migrated marker",
                [data] { MarkLeftoverCheck(data->FDataDir, QString::fromLatin1(kLeftoverMigrated)); });
        return;
    }
    if (data->Legacy().DB_Tavrel.Connected() && LeftoverCheckDue(data->FDataDir))
        RunLeftoverCheck(true);
}
