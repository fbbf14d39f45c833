// The portal inbox's import: the selected month cells become statements waiting in the send queue,
// as if a user had picked the PDF files on the send screen. Each statement is downloaded (on a
// worker, inside the program's wait loop) into the firm's download folder under a name that carries
// the account name, queued, and marked imported on the portal.

#include "uDKMSync.h"

#include "uIntakeHooks.h"
#include "uSendQueue.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "platform/uSystemInfo.h"
#include "ui/uCardWidgets.h"
#include "platform/uErrors.h"
#include "services/uTavrelApplication.h"
#include "ui/uWaitCursor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <filesystem>
#include <optional>

namespace {

// Makes the download folder with its missing parents; raises what went wrong (the system's own
// reason) when it cannot be made or is not a folder this user can write to.
void MakeDownloadFolder(const QString &folder)
{
    const std::filesystem::path path = folder.toStdString();
    std::filesystem::create_directories(path);
    if (!QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable())
        throw std::filesystem::filesystem_error("the folder cannot be written to", path,
                                                std::make_error_code(std::errc::permission_denied));
}

} // namespace

QString TfDKMSync::DownloadFolder()
{
    QString folder = DKMDownloadPath();
    if (DKMUseUserSubfolder())
        folder = QDir(folder).filePath(UserSubfolderName(OsUserName()));
    return folder;
}

void TfDKMSync::bImportClick()
{
    const int n = SelectedCount();
    if (!DKMHasKey() || n == 0 || !DataModule1 || !DataModule1->Table_Send2Server->Active())
        return;
    const QString statements = CountText(n, QStringLiteral("statement"), QStringLiteral("statements"));
    if (!AskImport(QStringLiteral("Import statements"),
                   QStringLiteral("Import %1 into the Tavrel send queue?<br><br>Each PDF is downloaded, added to the queue and "
                                  "marked as imported in Dokimo.<br><br>Then click Send to Cloud in the Processing Center.")
                       .arg(CountText(n, QStringLiteral("selected statement"), QStringLiteral("selected statements"))),
                   statements + QStringLiteral(" from Dokimo")))
        return;

    const QString folder = DownloadFolder();
    try {
        MakeDownloadFolder(folder);
    } catch (const std::exception &e) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("DKM"),
                  QStringLiteral("download folder could not be created: ") + ErrorTypeName(e) + QStringLiteral(": ") +
                      QString::fromUtf8(e.what()),
                  folder);
        InformInbox(QStringLiteral("The download folder could not be created"),
                    QStringLiteral("Tavrel couldn't create this folder for the downloaded statements:<br><br>%1<br><br>"
                                   "Check that the drive is connected and that you can save files there, then try again."),
                    {folder});
        return;
    }

    std::optional<TWaitCursor> cursor(std::in_place);
    FImport->setEnabled(false);
    TImportCounts counts;
    TDKMClient client(DKMConfiguredKey(), DKMEndpoint());
    // Fresh addresses: the ones of the last check may have expired. A failure leaves the stored ones.
    QHash<QString, QString> fresh;
    try {
        RunOnWorkerAndWait([&] {
            for (const TDKMStatementRec &s : client.ListClientStatements(0, QStringLiteral("QB"), QString()))
                fresh.insert(s.AttachmentId, s.DownloadUrl);
        });
    } catch (const std::exception &e) {
        qInfo("portal import: fresh addresses not listed, the stored ones are used: %s", e.what());
    }
    QSet<QString> tails;
    if (TTVBridgeTable *all = AllQueueRows())
        tails = QueuedTails(*all);

    // A download that cannot reach the portal ends the import at that statement: those queued so
    // far stay queued and marked, and the failure goes to the program's error handling below.
    std::exception_ptr stopped;
    try {
        int position = 0;
        for (TDKMAcctYear &row : FData) {
            for (int month = 1; month <= 12; ++month) {
                TDKMCell &cell = row.Months[std::size_t(month - 1)];
                if (!cell.HasStatement() || !cell.Sel || LinkedNameCached(row.ClientId).isEmpty())
                    continue;
                ++position;
                FSelText->setText(QStringLiteral("Importing %1 of %2...").arg(position).arg(n));
                FSelText->repaint();
                PumpPaintMessages();
                ImportOne(client, fresh, folder, row, month, counts, tails);
            }
        }
    } catch (...) {
        stopped = std::current_exception();
    }

    FSelText->setText(QStringLiteral("click a month to select it; click an imported one to download it again"));
    FillGrid();
    UpdateDockBadge();
    if (counts.Queued > 0) {
        TTVBridgeTable &queue = *DataModule1->Table_Send2Server;
        queue.First();
        if (ProcessingCenterLink().ShowQueued)
            ProcessingCenterLink().ShowQueued(queue.RecordCount(), false);
    }
    RenderState();
    if (counts.Queued > 0)
        ShowSuccess(ImportSuccessText(counts));
    if (stopped) {
        cursor.reset();
        DeliverApplicationException(stopped);
        return;
    }
    const TImportCard card = ImportSummaryCard(counts);
    if (!card.Title.isEmpty())
        InformInbox(card.Title, card.Body);
}

void TfDKMSync::ImportOne(TDKMClient &client, const QHash<QString, QString> &fresh, const QString &folder, TDKMAcctYear &row,
                          int month, TImportCounts &counts, QSet<QString> &tails)
{
    TDKMCell &cell = row.Months[std::size_t(month - 1)];
    const QString file = StatementFilePath(folder, row.PostsAs, month, row.Year, [](const QString &path) { return QFileInfo::exists(path); });
    const QString address = fresh.value(cell.AttachmentId, cell.DownloadUrl);
    bool downloaded = false;
    QString reason;
    const TWorkerWaitResult wait = WaitForWorker([&] { downloaded = client.DownloadToFile(address, file, &reason); });
    if (wait.Error) {
        // The portal cannot be reached: the import ends here, the cell stays selected for a retry.
        QFile::remove(file);
        try {
            std::rethrow_exception(wait.Error);
        } catch (const std::exception &e) {
            ServerLog(QStringLiteral("WARN"), QStringLiteral("DKM"),
                      QStringLiteral("statement download failed, the import stops: ") + QString::fromUtf8(e.what()),
                      QStringLiteral("attachment=%1").arg(cell.AttachmentId));
            throw;
        }
    }
    if (!downloaded) {
        QFile::remove(file);
        ++counts.FailedDownloads;
        ServerLog(QStringLiteral("WARN"), QStringLiteral("DKM"), QStringLiteral("statement download failed: ") + reason,
                  QStringLiteral("attachment=%1").arg(cell.AttachmentId));
        return;   // the cell stays selected for a retry
    }

    TQueueRow queued;
    queued.RegistrationId = FirmRegistrationId();
    queued.ClientId = TavrelClientIdFor(row.ClientId);
    queued.File = file;
    queued.UniqueId = NewUniqueId(queued.RegistrationId, tails);
    queued.Workstation = DataModule1->Workstation;
    queued.CreditCard = IsCreditAccountType(row.AcctType);
    tails.insert(TailOf(queued.UniqueId));
    try {
        PostQueueRow(*DataModule1->Table_Send2Server, queued);
    } catch (const std::exception &e) {
        // Not queued: the file goes and the cell stays selected, as for a failed download.
        QFile::remove(file);
        ++counts.FailedDownloads;
        ServerLog(QStringLiteral("WARN"), QStringLiteral("DKM"), QStringLiteral("statement not queued: ") + QString::fromUtf8(e.what()),
                  QStringLiteral("attachment=%1").arg(cell.AttachmentId));
        return;
    }
    ++counts.Queued;
    const QString attachment = cell.AttachmentId;
    const QString by = ImportedByName(OsUserName());
    const TWorkerWaitResult marked =
        WaitForWorker([&] { client.SetAttachmentImported(attachment, true, by, QStringLiteral("Tavrel")); });
    if (marked.Error)
        ++counts.FailedMarks;
    cell.Imported = true;
    cell.Sel = false;
}

void TfDKMSync::bSuccessSendClick()
{
    GoToProcessingCenter();
}

void TfDKMSync::GoToProcessingCenter()
{
    const TProcessingCenterLink &pc = ProcessingCenterLink();
    if (!pc.ShowInFront)
        return;
    close();
    pc.ShowInFront();
    // A disabled button (a send is running) is not pointed out.
    if (!pc.SendEnabled || pc.SendEnabled())
        FlashProcessingCenterSend(this, TSendPointOut::spTwice);
}
