/*
 * Decides at start-up whether older data must be moved to the service, and prepares the firm's
 * tables accordingly. DataUpgradeOnStart() first records where the older database lies, then asks
 * the flag file and the server whether there is anything to do. If there is, it opens the older
 * database and either marks the firm upgraded, ends with a card, or runs the wizard. Tables are
 * read again after the wizard moved data, and a settings row is added last, so a row that came
 * from the service is seen first. Side steps run through Quietly(), so their failure does not stop
 * the start.
 */
#include "uDataUpgradeStart.h"

#include "shell/uSplash.h"
#include "uStartupFlow.h"
#include "shell/uTrayCommands.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uInstallHooks.h"
#include "migration/uLegacyDb.h"
#include "migration/uUpgrade.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uWaitCursor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtDebug>

#include <exception>
#include <functional>

namespace {

void UpgradeLine(const QString &line)
{
    if (StartupFlowHooks().ActivityLine)
        StartupFlowHooks().ActivityLine(line);
}

void ShowActivity()
{
    if (StartupFlowHooks().ShowActivityWindow)
        StartupFlowHooks().ShowActivityWindow();
}

// A repaint pass, so the Activity window shows its new line.
void RepaintActivity()
{
    // Delivers just the posted UpdateRequest events, for all receivers. Other posted events stay
    // queued, so no other posted work runs in the middle of a table reload.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Runs one step and keeps its exceptions from the caller: a std::exception is logged with its
// text, anything else goes to LogSwallowed(). The caller gets no result, so use it for steps the
// start can do without.
void Quietly(const char *what, const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &e) {
        qInfo("data upgrade: %s failed: %s", what, e.what());
    } catch (...) {
        LogSwallowed(what);
    }
}

void HideSplashAndActivity()
{
    // Two separate calls, so a failure to hide the splash still lets the Activity window be hidden
    // before a card or the wizard comes up.
    Quietly("hiding the splash", [] { StopSplashAndHide(); });
    Quietly("hiding the Activity window", [] { CommHide(); });
}

bool HoldsOlderDatabase(const QString &folder)
{
    // The empty test comes first because QDir of an empty path means the current directory, and a
    // Tavrel.ABS lying there would count as the firm's.
    return !folder.isEmpty() && QFile::exists(QDir(folder).filePath(QStringLiteral("Tavrel.ABS")));
}

QString WithSlash(QString folder)
{
    // "D:/Old" becomes "D:/Old/", while "D:/Old/" and "D:\Old\" stay as they are. An empty folder
    // would become "/", so both callers rule that out first.
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    return folder;
}

void OpenOlderDatabaseIfThere(TDataModule1 &data)
{
    if (data.Legacy().DB_Tavrel.Connected() || !InstallHooks().ReadLegacyFolder)
        return;
    const QString folder = InstallHooks().ReadLegacyFolder(data.FDataDir);
    if (HoldsOlderDatabase(folder))
        Quietly("opening the older database", [&] { data.OpenLegacyABS(WithSlash(folder)); });
}

// A firm without settings gets the four default names.
void MakeSureSettingsHaveARow(TDataModule1 &data)
{
    Quietly("the default settings row", [&] {
        TTVBridgeTable *settings = data.Table_Settings;
        // A closed table says nothing about the firm's rows, so nothing is added then. One
        // existing row is enough to leave the settings alone, whatever its fields hold.
        if (!settings || !settings->Active() || settings->RecordCount() > 0)
            return;
        settings->Append();
        settings->FieldByName(QStringLiteral("Income_Account")).SetAsString(QStringLiteral("Miscellaneous Income"));
        settings->FieldByName(QStringLiteral("Expense_Account")).SetAsString(QStringLiteral("To Be Classified"));
        settings->FieldByName(QStringLiteral("Vendor_Name")).SetAsString(QStringLiteral("Vendor Not Defined"));
        settings->FieldByName(QStringLiteral("Customer_Name")).SetAsString(QStringLiteral("Customer Not Defined"));
        settings->Post();
    });
}

// After data moved: the firm's tables are read again from the service.
void LoadTheUpgradedWorkspace(TDataModule1 &data)
{
    ShowActivity();
    UpgradeLine(QString());
    UpgradeLine(QStringLiteral("Loading your upgraded workspace from the cloud..."));
    RepaintActivity();
    ReloadUpgradedTables(data, [](const QString &line) {
        UpgradeLine(line);
        RepaintActivity();
    });
    UpgradeLine(QStringLiteral("Workspace ready."));
    RepaintActivity();
}

} // namespace

void ReloadUpgradedTables(TDataModule1 &data, const std::function<void(const QString &line)> &stepLine)
{
    const auto reload = [](TTVBridgeTable *table) {
        if (!table || !table->Active())
            return;
        // Each table has its own Quietly(), so one that fails keeps the remaining ones loading.
        Quietly("reloading a table", [table] { table->ReloadData(); });
    };
    const auto line = [&stepLine](const char *text) {
        if (stepLine)
            stepLine(QString::fromLatin1(text));
    };
    TWaitCursor busy;
    for (TTVBridgeTable *table : {data.Table_USers, data.Table_Quickbooks, data.Table_Settings})
        reload(table);
    line("Loading your firm's rules...");
    for (TTVBridgeTable *table : {data.Table_Rules, data.Table_Deposit_Rules, data.Table_Debit_Rules})
        reload(table);
    line("Loading statements and history...");
    for (TTVBridgeTable *table : {data.Table_Send2Server_NoFilter, data.Table_Transactions, data.Table_Transaction_Log})
        reload(table);
}

QString StartedElsewhereBody()
{
    return QStringLiteral("The data upgrade was started on another computer and has not finished, and this computer "
                          "can't see the old Tavrel data.\r\n\r\nPlease open Tavrel on the computer where the upgrade "
                          "began (the one with the old data) and let it finish.\r\n\r\nThen this computer will work "
                          "normally.");
}

void NoteLegacyDataFolder(TDataModule1 &data)
{
    if (data.Legacy().DB_Tavrel.Connected())
        return;
    const TInstallHooks &install = InstallHooks();
    Quietly("finding the older data folder", [&] {
        QString folder = install.ReadLegacyFolder ? install.ReadLegacyFolder(data.FDataDir) : QString();
        // A recorded folder without Tavrel.ABS is dropped and the installation's search gets its
        // turn. The search writes into the same variable, so it is cleared again when the search
        // answers false.
        if (!HoldsOlderDatabase(folder)) {
            folder.clear();
            if (install.FindLegacyDataFolder && !install.FindLegacyDataFolder(folder))
                folder.clear();
        }
        if (!folder.isEmpty() && install.SaveLegacyFolder)
            install.SaveLegacyFolder(data.FDataDir, WithSlash(folder));
    });
}

bool DataUpgradeOnStart(TDataModule1 &data)
{
    NoteLegacyDataFolder(data);
    const QString flag = QDir(data.FDataDir).filePath(QString::fromLatin1(kMigrateFlag));
    const bool forced = QFile::exists(flag);
    if (!forced && ServerDataUpgraded())
        return true;
    // The flag goes before the wizard opens, so a cancelled wizard is not forced again at the next
    // start. If the file can't be deleted, the next start is forced too.
    if (forced && !QFile::remove(flag))
        qInfo("data upgrade: %s could not be deleted", qPrintable(flag));

    HideSplashAndActivity();
    OpenOlderDatabaseIfThere(data);
    // A forced upgrade goes on to the wizard even when no older database could be opened.
    if (!forced && !data.Legacy().DB_Tavrel.Connected()) {
        // Nothing on this computer to move.
        bool startedElsewhere = ServerUpgradeStarted();
        // MarkFirmUpgraded() can report through its argument that another computer began in the
        // meantime. The last test reads that answer, so this case leads to the card below and not
        // to the log line.
        if (!startedElsewhere && !MarkFirmUpgraded(&startedElsewhere) && !startedElsewhere)
            qInfo("data upgrade: the firm could not be marked upgraded; the next start asks again");
        if (startedElsewhere) {
            InformCard(QStringLiteral("Finish the upgrade where it started"),
                       QStringLiteral("This firm's data upgrade is not done yet"), StartedElsewhereBody(),
                       QStringLiteral("Close Tavrel"), QStringLiteral("TVFIND"));
            return false;
        }
        MakeSureSettingsHaveARow(data);
        ShowActivity();
        return true;
    }

    const TTrayHooks &tray = TrayHooks();
    // Without a wizard, or when it answers false, the program ends, so the user does not work
    // beside data that has not been moved.
    if (!tray.RunDataUpgradeWizard || !tray.RunDataUpgradeWizard())
        return false;
    if (tray.UpgradeMovedData && tray.UpgradeMovedData())
        LoadTheUpgradedWorkspace(data);
    MakeSureSettingsHaveARow(data);
    ShowActivity();
    return true;
}
