/*
 * Handles the QuickBooks Desktop company file of the current client row: picking and saving it,
 * comparing it with the file QuickBooks has open, and moving a client from QuickBooks Online to
 * Desktop. A picked path is split into folder and name, which are saved in one post; the company
 * check later joins the same two fields again. The switch reuses the picking step and turns
 * USE_QBO off only once the row has a file name. The picker function is the one piece of state
 * kept here; the rest lives in the clients table.
 */
#include "uQBDLink.h"

#include "uClientRow.h"
#include "uClients.h"
#include "uClientsHooks.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "platform/qbd/uQBCompany.h"
#include "platform/uFolders.h"
#include "platform/uMemTable.h"
#include "platform/uUniversalName.h"
#include "ui/uCardKit.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uFileDialogFit.h"
#include "ui/uQBCards.h"
#include "ui/uQBDetect.h"
#include "ui/uWorkCard.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>

namespace {

// The picker is a function-local static, built empty on first use. While it is empty,
// ChooseCompanyFile falls back to DialogPick.
TCompanyFilePicker &Picker()
{
    static TCompanyFilePicker picker;
    return picker;
}

// The folder itself when it exists, else its nearest existing parent: the dialog would take a
// missing folder's last name for a file name and offer it in the name box.
QString ExistingFolderOrParent(const QString &folder)
{
    QString dir = QDir::cleanPath(folder);
    // Climbs one level per turn: for D:/Clients/Acme/Books with only D:/Clients present it passes
    // Books and Acme and stops at Clients. At a missing root path() gives the same text again,
    // which ends the loop with an empty answer.
    while (!dir.isEmpty() && !QFileInfo(dir).isDir()) {
        const QString up = QFileInfo(dir).path();
        if (up == dir)
            return QString();
        dir = up;
    }
    return dir;
}

QString DialogPick(QWidget *parent, const QString &firstFolder)
{
    QFileDialog dialog(parent, QStringLiteral("Select your Quickbooks File"), ExistingFolderOrParent(firstFolder),
                       QStringLiteral("Quickbooks files (*.qbw *.QBW)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("qbw"));
    dialog.setOption(QFileDialog::ReadOnly, false);
    FitFileNames(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// Stores the file on the row being edited; posts. The data module's save rules may refuse.
bool StoreCompanyFile(const QString &file)
{
    // The caller must have put the row into edit or insert state already. Folder, name and perhaps
    // the client name go out in the same Post.
    TTVBridgeTable *table = ClientsTable();
    QString folder;
    QString name;
    SplitCompanyFile(file, folder, name);
    table->FieldByName(QStringLiteral("QB_FILE_PATH")).SetAsString(folder);
    table->FieldByName(QStringLiteral("QB_FILE_NAME")).SetAsString(name);
    // A client name that is already there is kept; one of blanks only counts as empty. Only the
    // last extension is cut, so "Acme 2.1.qbw" gives "ACME 2.1".
    if (table->FieldByName(QStringLiteral("CLIENT_NAME")).AsString().trimmed().isEmpty())
        table->FieldByName(QStringLiteral("CLIENT_NAME")).SetAsString(QFileInfo(name).completeBaseName().toUpper());
    try {
        table->Post();
    } catch (const EAbort &) {
        return false;   // the data module showed why and keeps the row in edit state
    }
    return true;
}

} // namespace

void SetCompanyFilePicker(TCompanyFilePicker picker)
{
    Picker() = std::move(picker);
}

QString CompanyFileFirstFolder()
{
    return ToBeProcessedDir();
}

// Splits the path so that folder + name gives the whole path again, which CheckOpenCompany relies
// on. On Windows "C:/Books/Acme.qbw" gives a folder with backslashes and one at its end, and the
// name "Acme.qbw". A file in the root gets no second separator, because that path already ends
// with one.
void SplitCompanyFile(const QString &file, QString &folder, QString &name)
{
    const QFileInfo info(file);
    folder = QDir::toNativeSeparators(info.path());
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    name = info.fileName();
}

bool ChooseCompanyFile(QWidget *parent)
{
    TTVBridgeTable *table = ClientsTable();
    if (!table || !table->Active())
        return false;
    // The file is asked for before the row goes into edit, so a cancelled dialog leaves the row
    // untouched.
    const QString file = Picker() ? Picker()(parent, CompanyFileFirstFolder()) : DialogPick(parent, CompanyFileFirstFolder());
    if (file.isEmpty())
        return false;
    EditClientRow();
    if (table->State() != dsEdit && table->State() != dsInsert)
        return false;   // the user left the row as it was
    return StoreCompanyFile(file);
}

void ConfigureDesktop()
{
    DetectQuickBooksLoop(QStringLiteral("Detecting Quickbooks..."));
    CommAddBoldLine(QStringLiteral("Quickbooks detected."));
    CommAddLine(QString());
    PumpPaintMessages();
    if (!ClientText("QB_FILE_PATH").trimmed().isEmpty()) {
        if (ClientsHubHooks().ShowQBDesktopSetup)
            ClientsHubHooks().ShowQBDesktopSetup();
        else
            NoteHubHookUnset("ShowQBDesktopSetup");
        return;
    }
    InformCard(QStringLiteral("QuickBooks file needed"), QString(),
               QStringLiteral("Choose this client's QuickBooks company file before continuing."),
               QStringLiteral("Got it"), QStringLiteral("TVSWITCH"));
}

TCompanyCheck CheckOpenCompany(QString *AOpenFile)
{
    QString open;
    {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        TWorkCardScope card({QStringLiteral("Checking QuickBooks"), QStringLiteral("The company file QuickBooks has open"),
                             ClientNameTrimmed(), QString(), QStringLiteral("QuickBooks Desktop")});
        TMainThreadWaitOptions options;
        options.SlowNetworkToast = false;
        // The worker writes into open by reference, so open is read here only after WaitForWorker
        // has returned.
        const TWorkerWaitResult result = WaitForWorker(
            [&open] {
                TiqbCompany company;
                company.SetQBConnectionString(QStringLiteral("ApplicationName=\"Tavrel\""));
                try {
                    // A failed query stays inside the lambda, so the config value is still read
                    // and the connection still closed.
                    company.Get();
                } catch (const std::exception &e) {
                    qInfo("company check: the company query failed, going on: %s", e.what());
                }
                open = company.Config(QStringLiteral("QBOpencompanyFile"));
                company.CloseQBConnection();
            },
            options);
        QGuiApplication::restoreOverrideCursor();
        if (result.Error)
            open.clear();   // QuickBooks did not say: an empty answer counts as the same company
    }
    // Both sides are trimmed and put in capitals before the comparison. The caller's copy is
    // filled in whatever the outcome, and is empty when QuickBooks gave no answer.
    open = open.trimmed().toUpper();
    if (AOpenFile)
        *AOpenFile = open;
    // The two fields are joined without a separator because SplitCompanyFile stores the folder
    // with one at its end.
    const QString need = (ClientText("QB_FILE_PATH") + ClientText("QB_FILE_NAME")).trimmed().toUpper();
    if (open.isEmpty() || SameCompanyFile(open, need))
        return TCompanyCheck::SameCompany;
    // The user switches the file in QuickBooks' window with the card open: the card stays above the
    // hub only, and Esc on it is its "Stop for now".
    const TCardOverOwnWindowsOnly overTavrel;
    const bool again = AskCardOwned(
        QStringLiteral("Wrong company file open"), QStringLiteral("QuickBooks has a different company file open"),
        QStringLiteral("Open this client's company file in QuickBooks, without closing QuickBooks, then try again.\r\n\r\n"
                       "What is different is in red below.\r\n\r\nYou can also stop for now and come back later."),
        QStringLiteral("Try again"), QStringLiteral("Stop for now"), QStringLiteral("TVSWITCH"),
        CompanyFileDiffHtml(open, need), ShownClientsHub(), {});
    return again ? TCompanyCheck::TryAgain : TCompanyCheck::Stop;
}

// False in one case out of four: the client uses QuickBooks Online and the switch is on. With the
// switch off, an Online client's Desktop controls work too.
bool DesktopControlsEnabled(bool clientUsesQbo, bool qboSwitchOn)
{
    return !(clientUsesQbo && qboSwitchOn);
}

bool SwitchToQBD(QWidget *parent)
{
    if (!HasCurrentClient())
        return false;
    const QString name = ClientNameTrimmed();
    if (!AskCard(QStringLiteral("Switch to QuickBooks Desktop?"), name,
                 QStringLiteral("Statements for this client will post to QuickBooks Desktop instead of QuickBooks "
                                "Online.\r\n\r\nYou will need to select the client's QuickBooks company file."),
                 QStringLiteral("Switch to Desktop"), QStringLiteral("Keep QuickBooks Online"), QStringLiteral("TVSWITCH")))
        return false;
    // Stays in force to the end of the method, so it covers both the picking of the file and the
    // USE_QBO edit below.
    TSuppressEditPrompt quiet;
    TTVBridgeTable *table = ClientsTable();
    if (ClientText("QB_FILE_NAME").trimmed().isEmpty()) {
        // The answer is not used: the row is read again after the Cancel, and the file name found
        // there decides whether the switch goes on.
        ChooseCompanyFile(parent);
        if (table->State() == dsEdit)
            table->Cancel();   // a refused save leaves nothing half-done behind
        if (ClientText("QB_FILE_NAME").trimmed().isEmpty()) {
            InformCard(QStringLiteral("Switch cancelled"), QString(),
                       QStringLiteral("No QuickBooks company file was selected, so nothing changed."),
                       QStringLiteral("Got it"));
            return false;
        }
    }
    // ChooseCompanyFile has posted the row by now, or was not needed, so USE_QBO gets an edit and
    // a post of its own.
    EditClientRow();
    table->FieldByName(QStringLiteral("USE_QBO")).SetAsBoolean(false);
    try {
        table->Post();
    } catch (const EAbort &) {
        return false;
    }
    return true;
}
