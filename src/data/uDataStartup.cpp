// The data module's start-up: the data folder, the older database, the bridge configuration, the
// reports of a first run, the wait for the cloud service and the core tables in their fixed order.
#include "uDataStartup.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "uData.h"
#include "uDataHooks.h"
#include "uInstallHooks.h"
#include "migration/uLegacyDb.h"
#include "bridge/uServerLog.h"
#include "uStatementTable.h"

#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "platform/uSystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <vector>

namespace {

// Separators become "/" before the trailing one is added, so folders in this unit can be joined to
// a file name by plain concatenation, as in folder + "Tavrel.ABS".
QString WithSlash(const QString &folder)
{
    return WithTrailingSlash(QDir::fromNativeSeparators(folder));
}

// Read afresh at each call, because DataModuleCreate asks once before and once after the step that
// may adopt an older key.
bool FirmKeySet()
{
    return !BridgeConfig().ApiKey.isEmpty();
}

// A failing hook is logged and swallowed: the waits and the error path that call this must go on
// whether or not the splash could be hidden.
void HideSplash()
{
    try {
        if (DataHooks().HideSplash)
            DataHooks().HideSplash();
    } catch (...) {
        LogSwallowed("uDataStartup: HideSplash");
    }
}

void ShowSplash()
{
    try {
        if (DataHooks().ShowSplash)
            DataHooks().ShowSplash();
    } catch (...) {
        LogSwallowed("uDataStartup: ShowSplash");
    }
}

// Pending messages run right after the line is added, so that it can be painted before the caller
// enters a file or network call that holds up the GUI thread.
void Progress(const QString &line)
{
    DataActivityLine(line);
    DataProcessMessages();
}

// A folder that does not exist yet is created, so a path.txt naming a new folder on a connected
// drive passes. False means it is neither there nor can be made.
bool FolderReachable(const QString &folder)
{
    return QFileInfo(folder).isDir() || QDir().mkpath(folder);
}

// Writes a log line only for an unsuitable format: a decimal comma with dd.MM.yyyy is reported, a
// point with M/d/yyyy is not. An error here is swallowed, since the report must not hold up the
// start.
void ReportRegion()
{
    try {
        const TLocaleFormats formats = TLocaleService::Formats();
        if (!RegionFormatUnsuitable(formats.DecimalSeparator, formats.ShortDateFormat))
            return;
        ServerLog(QStringLiteral("WARN"), QStringLiteral("REGION"),
                  QStringLiteral("this computer writes numbers and dates as %1 and %2, QuickBooks Desktop takes 1234.56 "
                                 "and month first")
                      .arg(TLocaleService::FormatNumber(1234.56, 2), formats.ShortDateFormat),
                  QStringLiteral("decimal \"%1\", thousands \"%2\", date \"%3\"")
                      .arg(formats.DecimalSeparator)
                      .arg(formats.ThousandSeparator)
                      .arg(formats.ShortDateFormat));
    } catch (...) {
        LogSwallowed("uDataStartup: ReportRegion");
    }
}

bool PingService()
{
    try {
        // An answer alone is not enough: without the quoted word "status" in it, as with some
        // other page served at that address, the service counts as down and the caller keeps
        // waiting.
        return BridgeGet(QStringLiteral("/v1/ping")).contains(QStringLiteral("\"status\""));
    } catch (const std::exception &e) {
        // The transport's text names no key; the firm key never reaches this log.
        qWarning("cloud service not reachable at %s: %s", qPrintable(BridgeConfig().BaseURL), e.what());
        return false;
    }
}

} // namespace

// For a file holding a blank line and then "  Z:\Tavrel " the result is "Z:/Tavrel/"; lines after
// the first filled one are ignored.
QString ReadPathTxtFolder(const QString &programDir)
{
    QFile file(QDir(programDir).filePath(QStringLiteral("path.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty())
            return WithSlash(line);
    }
    return {};
}

bool LoadIdentificationFile(TMemTable &table, const QString &dataFolder)
{
    try {
        if (!table.Active())
            table.Open();
        // Emptied before the file is looked for, so no row of an earlier load survives. True
        // therefore means one row or, without a file, none; DataModuleCreate tests IsEmpty for
        // that reason.
        table.EmptyDataSet();
        const QString path = WithSlash(dataFolder) + QStringLiteral("identification.ini");
        if (!QFileInfo::exists(path))
            return true;
        TIniFile ini(path);
        const QString section = QStringLiteral("Identification");
        table.Append();
        for (int i = 0; i < table.FieldCount(); ++i) {
            TField &f = table.Fields(i);
            // Only stored fields are taken from the file. Date_Time is skipped here although
            // SaveIdentificationFile writes it.
            if (f.FieldKind() != fkData || f.FieldName() == QLatin1String("Date_Time"))
                continue;
            const QString value = ini.ReadString(section, f.FieldName(), QString());
            // A missing or empty key leaves the field as Append made it, instead of storing an
            // empty text.
            if (!value.isEmpty())
                f.SetAsString(value);
        }
        // Loading is no edit of the user's: the row goes in without the post handlers' stamps, and
        // a file that names only the registration id (as a fresh installation writes it) is whole.
        const auto beforePost = std::exchange(table.BeforePost, nullptr);
        const auto afterPost = std::exchange(table.AfterPost, nullptr);
        // Remembers which definitions were required, so that restore sets the flag again on those
        // alone and not on fields that were optional before.
        std::vector<int> required;
        for (int i = 0; i < table.FieldDefs().Count(); ++i)
            if (std::exchange(table.FieldDefs()[i].Required, false))
                required.push_back(i);
        const auto restore = [&] {
            table.BeforePost = beforePost;
            table.AfterPost = afterPost;
            for (int i : required)
                table.FieldDefs()[i].Required = true;
        };
        try {
            table.Post();
        } catch (...) {
            // The handlers and the Required flags come back on this path too; otherwise one failed
            // load would leave the table without its checks for later edits. The rethrown error
            // becomes false in the outer handler.
            restore();
            table.Cancel();
            throw;
        }
        restore();
        return true;
    } catch (const std::exception &e) {
        // The firm starts without its identity; the caller sees the empty table.
        qWarning("firm details: %s was not loaded: %s", qPrintable(dataFolder), e.what());
        return false;
    }
}

// Writes one key for each stored field of the current row except ID, empty values included, so a
// field cleared by the user is cleared in the file too. Only an EIniFileException is turned into
// false with a reason; other exceptions reach the caller. The error pointer may be null.
bool SaveIdentificationFile(TMemTable &table, const QString &dataFolder, QString *error)
{
    if (!table.Active() || table.IsEmpty()) {
        if (error)
            *error = QStringLiteral("there are no firm details to save");
        return false;
    }
    try {
        TIniFile ini(WithSlash(dataFolder) + QStringLiteral("identification.ini"));
        const QString section = QStringLiteral("Identification");
        for (int i = 0; i < table.FieldCount(); ++i) {
            const TField &f = table.Fields(i);
            if (f.FieldKind() == fkData && f.FieldName() != QLatin1String("ID"))
                ini.WriteString(section, f.FieldName(), f.AsString());
        }
        return true;
    } catch (const EIniFileException &e) {
        if (error)
            *error = ErrorMessage(e);
        return false;
    }
}

// With a point, "M/d/yyyy" and "mm-dd-yy" are suitable and "dd/MM/yyyy" or "yyyy-MM-dd" are not;
// with a decimal comma the date format no longer matters.
bool RegionFormatUnsuitable(QChar decimalSeparator, const QString &shortDateFormat)
{
    return decimalSeparator != QLatin1Char('.') ||
           !shortDateFormat.trimmed().startsWith(QLatin1Char('M'), Qt::CaseInsensitive);
}

QString SetupNoteLogText(const QString &content)
{
    QString text = content.trimmed();
    // Must come before the control characters are dropped, or the line ends would vanish without a
    // separator: "a=1", CR LF, "b=2" becomes "a=1 | b=2". A lone LF is not replaced but dropped,
    // so callers pass CR LF text.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text)
        if (!c.isNonCharacter() && c.category() != QChar::Other_Control)
            clean += c;
    // Cut last, so the 1800 counts only characters that are kept, with three for each " | ".
    return clean.left(1800);
}

int ReportSetupNotes()
{
    int reported = 0;
    try {
        const auto &folderHook = InstallHooks().SetupNotesFolder;
        const QString folder = folderHook ? folderHook() : QString();
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return 0;
        QDir dir(folder);
        const QDateTime now = TClock::Now();
        // Leaves a marker beside a note that could not be deleted, so that the next start skips
        // it: "setup.1.txt" gets "setup.1.done". The marker's text is not read back here; its
        // existence is what counts.
        const auto markDone = [&](const QString &file, const QString &text) {
            QFile done(dir.filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".done")));
            if (done.open(QIODevice::WriteOnly))
                done.write(text.toUtf8());
        };
        for (const QString &name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
            const QString path = dir.filePath(name);
            if (QFileInfo::exists(dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".done"))))
                continue;
            // The limit is 2,592,000 seconds, counted from the file's last change. A note dated in
            // the future gives a negative age and so counts as fresh.
            if (QFileInfo(path).lastModified().secsTo(now) > 30LL * 24 * 3600) {
                if (!QFile::remove(path))
                    markDone(name, QStringLiteral("old"));
                continue;
            }
            // The notes left over stay in the folder and are taken up at the next start. Empty
            // notes do not count towards the ten.
            if (reported >= 10)
                break;
            QString content;
            QFile note(path);
            if (note.open(QIODevice::ReadOnly))
                content = QString::fromUtf8(note.readAll());
            note.close();
            // Brings both kinds of line end to CR LF. Going through LF first keeps an existing CR
            // LF from becoming CR CR LF, and SetupNoteLogText and the split below both depend on
            // CR LF.
            content.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            const QString text = SetupNoteLogText(content);
            if (!text.isEmpty()) {
                QString what;
                for (const QString &line : content.split(QStringLiteral("\r\n")))
                    if (line.startsWith(QLatin1String("what="), Qt::CaseInsensitive)) {
                        // The five characters of "what=" are cut off, and the first such line
                        // wins. Without one the log line ends after its colon.
                        what = SetupNoteLogText(line.mid(5));
                        break;
                    }
                ServerLog(QStringLiteral("WARN"), QStringLiteral("FIRSTRUN"),
                          QStringLiteral("A setup screen was shown on this computer: ") + what, text);
                ++reported;
            }
            // Deleted only after it was logged, so an error while logging leaves the note for a
            // later start.
            if (!QFile::remove(path))
                markDone(name, OsUserName());
        }
    } catch (...) {
        LogSwallowed("uDataStartup: ReportSetupNotes");
    }
    return reported;
}

// Chooses in this order: the folder in path.txt, the program's own folder when it holds
// Tavrel.ABS, then the roaming folder set first as the default. False only when path.txt names a
// folder that stays out of reach and the user gives up.
bool TDataModule1::FindDataFolder(QString &folder)
{
    folder = WithSlash(QDir(RoamingAppDataDir()).filePath(QStringLiteral("Tavrel")));
    const QString named = ReadPathTxtFolder(ProgramDir());
    if (!named.isEmpty()) {
        bool hidden = false;
        while (!FolderReachable(named)) {
            if (!hidden) {
                HideSplash();
                hidden = true;
            }
            TCardRequest card;
            card.Title = QStringLiteral("The data folder can't be reached");
            card.Subtitle = QStringLiteral("This computer keeps its Tavrel data in a shared folder");
            card.Body = QStringLiteral(
                "Tavrel can't open the folder below right now.\r\n\r\nUsually the network drive is disconnected or the "
                "file server is off.\r\n\r\nReconnect it, then try again.\r\n\r\nThe folder is set in the path.txt file "
                "next to Tavrel.exe.");
            card.OkCaption = QStringLiteral("Try again");
            card.CancelCaption = QStringLiteral("Close Tavrel");
            card.Picture = QStringLiteral("TVDISCONNECT170");
            card.Details = QDir::toNativeSeparators(named);
            // The unset answer is false because a true one would repeat this loop without end
            // where no card can be shown.
            if (!DataAskCard(card, false))
                return false;
        }
        // The splash comes back only if this wait had hidden it.
        if (hidden)
            ShowSplash();
        folder = named;
        return true;
    }
    const QString program = WithSlash(ProgramDir());
    if (QFileInfo::exists(program + QStringLiteral("Tavrel.ABS")))
        folder = program;
    return true;
}

// FBridgeReady tells whether the start succeeded: it is false on each early return, turns true
// once the service has answered, and goes back to false when the core tables fail to open. The
// steps build on one another, since the configuration is read from the data folder and the service
// address from the configuration.
void TDataModule1::DataModuleCreate()
{
    FBridgeReady = false;
    // 1. The lines table's account index.
    EnsureAcctIxField(*Table_Client_Transactions);

    // 2-3. The data folder.
    QString folder;
    if (!FindDataFolder(folder))
        return;
    folder = WithSlash(folder);
    // The default folder does not exist on a first run. It has to be there before it becomes the
    // current directory.
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    FDataDir = folder;
    if (DataHooks().QuickBooksDataFolder)
        DataHooks().QuickBooksDataFolder(folder);

    // 4. The older release's database.
    if (QFileInfo::exists(folder + QStringLiteral("Tavrel.ABS"))) {
        // A failure ends the start here, before the configuration is read or the service is
        // called, with the error handed to the program's handler.
        try {
            OpenLegacyABS(folder);
        } catch (...) {
            if (DataHooks().AppException)
                DataHooks().AppException(std::current_exception());
            return;
        }
    }

    // 5-6. The bridge configuration, kept in step with the older installation.
    Progress(QStringLiteral("Checking the cloud service..."));
    LoadBridgeConfig(folder);
    const TInstallHooks &install = InstallHooks();
    // The key goes one way or the other: an existing one is offered to the older installation, and
    // only without one is the older installation's key asked for.
    if (FirmKeySet()) {
        if (install.MirrorAccessKeyToLegacy)
            install.MirrorAccessKeyToLegacy(folder);
    } else if (install.AdoptLegacyAccessKey) {
        install.AdoptLegacyAccessKey(folder);
    }
    LoadStationIdentity();

    // 7-10. What the firm's support needs to know about this computer.
    if (FirmKeySet()) {
        if (!SchemaStepFailure().isEmpty()) {
            ServerLog(QStringLiteral("WARN"), QStringLiteral("SCHEMA"), QStringLiteral("old data schema step failed"),
                      SchemaStepFailure() + QStringLiteral(" | data folder ") + QDir::toNativeSeparators(folder));
            // Cleared once handed to the log, so the same failure is not reported twice.
            SetSchemaStepFailure(QString());
        }
        if (install.WasReopenedAsUser && install.WasReopenedAsUser()) {
            const QString asName = install.ReopenedAsUserName ? install.ReopenedAsUserName() : QString();
            ServerLog(QStringLiteral("INFO"), QStringLiteral("RUNAS"),
                      QStringLiteral("Tavrel opened again as %1: Windows had started it as %2").arg(OsUserName(), asName),
                      QStringLiteral("exe %1, data folder %2")
                          .arg(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()),
                               QDir::toNativeSeparators(folder)));
        }
        ReportSetupNotes();
        ReportRegion();
    }

    // 11. Wait for the cloud service; the card is the wait.
    for (bool hidden = false;;) {
        if (PingService()) {
            qInfo("connected to the cloud service at %s", qPrintable(BridgeConfig().BaseURL));
            FBridgeReady = true;
            break;
        }
        // Hidden once, at the first failed ping, so that the splash does not cover the card.
        if (!hidden) {
            HideSplash();
            hidden = true;
        }
        const auto &card = DataHooks().CloudDownCard;
        // An unset card or a refusal ends the wait with FBridgeReady still false, which closes the
        // main window below. "Try again" leads to another ping.
        if (!card || !card(QStringLiteral("while starting up and connecting to your firm's data")))
            break;
    }
    if (!FBridgeReady) {
        if (DataHooks().CloseMainWindow)
            DataHooks().CloseMainWindow();
        return;
    }

    // 12-14. The partner id and the core tables.
    try {
        // The result is not needed: after a failed load the table has no row to read, the partner
        // id is then empty, and the start goes on without the firm's identity.
        LoadIdentificationFile(*Table_Identification, folder);
        const QString partner = Table_Identification->IsEmpty()
                                    ? QString()
                                    : Table_Identification->FieldByName(QStringLiteral("Registration_ID")).AsString().trimmed();
        SetBridgePartnerId(partner);
        OpenCoreTables();
    } catch (...) {
        HideSplash();
        // The handler is itself a hook and may throw; that second error is only logged, so the
        // flag below is still reset.
        try {
            if (DataHooks().AppException)
                DataHooks().AppException(std::current_exception());
        } catch (...) {
            LogSwallowed("uDataStartup: TDataModule1::DataModuleCreate");
        }
        FBridgeReady = false;
    }
}

// Errors are left to DataModuleCreate, so a failed table ends the sequence and the later ones stay
// closed. Messages are processed between the loads to keep the windows alive.
void TDataModule1::OpenCoreTables()
{
    Table_Version->Open();
    DataProcessMessages();

    Progress(QStringLiteral("Connecting data bridge..."));
    Table_Settings->Open();
    DataProcessMessages();
    Table_Quickbooks->Open();
    Table_Quickbooks->SetIndexFieldNames(QStringLiteral("Client_Name"));
    DataProcessMessages();
    Table_Transactions->Open();
    DataProcessMessages();

    Progress(QStringLiteral("Loading your firm's rules..."));
    Table_Rules->Open();
    DataProcessMessages();

    Progress(QStringLiteral("Loading recent history..."));
    // The filter must be set before Open, which does the reading. On any day of 2031 the argument
    // is "2031-01-01"; the padding keeps the year at four digits.
    Table_Transaction_Log->SetFilterName(QStringLiteral("since"));
    Table_Transaction_Log->SetFilterArg(QString::number(TClock::Today().year()).rightJustified(4, QLatin1Char('0')) +
                                        QStringLiteral("-01-01"));
    try {
        Table_Transaction_Log->Open();
    } catch (const std::exception &e) {
        // A service without the filter: every year's rows.
        qInfo("recent history: the year's rows were not read (%s); every year's are", e.what());
        // Both parts of the filter are emptied before the second try. If that fails as well, the
        // error goes to the caller.
        Table_Transaction_Log->SetFilterName(QString());
        Table_Transaction_Log->SetFilterArg(QString());
        Table_Transaction_Log->Open();
    }
    DataProcessMessages();

    // Takes the rows of Table_Rules in place of a load of its own, so Table_Rules must be open by
    // now.
    Table_All_Rules->AdoptRows(Table_Rules);

    Progress(QStringLiteral("Loading team and accounts..."));
    Table_USers->Open();
    DataProcessMessages();
    Table_Deposit_Rules->Open();
    DataProcessMessages();
    Table_Debit_Rules->Open();
    DataProcessMessages();

    Progress(QStringLiteral("Starting Dashboard..."));
}
