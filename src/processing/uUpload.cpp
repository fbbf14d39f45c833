#include "uUpload.h"

#include "uCloserLook.h"
#include "uDashboard.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uTableFields.h"
#include "platform/uIniFile.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "platform/uOwnFile.h"
#include "platform/uErrors.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uStepControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTableView>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

const QString kSection = QStringLiteral("Upload");

void Skipped(const char *what)
{
    qInfo("upload: %s is not connected yet, skipped", what);
}

QString Required(const TIniFile &ini, const QString &key)
{
    const QString value = ini.ReadString(kSection, key).trimmed();
    if (value.isEmpty())
        throw EUploadSettings(QStringLiteral("The upload setting [Upload] %1 is missing from %2.")
                                  .arg(key, ini.FileName())
                                  .toStdString());
    return value;
}

void MessagesTimer(bool on)
{
    if (UploadHooks().MessagesTimer)
        UploadHooks().MessagesTimer(on);
    else
        Skipped("the server-message timer");
}

// Whether the dataset has a row with this unique id (its cursor is put back).
bool HasRowWithUid(TMemTable *table, const QString &uid)
{
    if (!table || !table->Active() || table->IsEmpty())
        return false;
    const TBookmark at = table->GetBookmark();
    table->DisableControls();
    const auto restore = qScopeGuard([&] {
        if (table->BookmarkValid(at))
            table->GotoBookmark(at);
        table->EnableControls();
    });
    return table->Locate(QStringLiteral("UNIQUE_ID"), uid);
}

// The service already has a task for this statement (an earlier run stopped after writing it).
bool TaskExistsFor(TDataModule1 &dm, const QString &uid)
{
    return HasRowWithUid(dm.Table_Tasks, uid) || HasRowWithUid(dm.Table_Queue, uid) ||
           HasRowWithUid(dm.Table_Completed, uid);
}

QString PartnerId(TDataModule1 &dm)
{
    TMemTable *ident = dm.Table_Identification;
    if (ident && ident->Active() && !ident->IsEmpty())
        return ident->FieldByName(QStringLiteral("Registration_ID")).AsString().trimmed();
    return BridgeConfig().PartnerId;
}

void SetIf(TMemTable &t, const char *name, const QString &value)
{
    if (TField *f = t.FindField(QString::fromLatin1(name)))
        f->SetAsString(value);
}

// Writes the task row of one uploaded file; false when the service already had one for this unique
// id (the insert is dropped then).
bool InsertTask(TDataModule1 &dm, TMemTable &queue, bool advanced)
{
    TMemTable &tasks = *dm.Table_Tasks;
    const TSendQueueFields q(queue);
    const TTaskFields t(tasks);
    const QString path = q.PdfFile.AsString();
    const bool csv = QFileInfo(path).suffix().toUpper() == QLatin1String("CSV");
    tasks.Append();
    try {
        SetIf(tasks, "PARTNER_ID", PartnerId(dm));
        t.ClientId.SetAsInteger(q.ClientId.AsString().trimmed().toInt());
        if (q.ClientName)
            t.ClientIdName.SetAsString(q.ClientName->AsString());
        t.FileReceived.SetAsDateTime(QDateTime::currentDateTime());
        t.UniqueId.SetAsString(q.UniqueId.AsString());
        t.Send2ServerId.SetAsLargeInt(q.Id.AsLargeInt());
        t.AccountName.SetAsString(q.AccountName.AsString());
        t.Workstation.SetAsString(q.Workstation.AsString());
        for (const char *zero : {"STARTED", "COMPLETED", "QUEUE"})
            SetIf(tasks, zero, QStringLiteral("0"));
        t.DeleteRequest.SetAsString(QStringLiteral("0"));
        t.CreditCard.SetAsString(q.CreditCard.AsBoolean() ? QStringLiteral("1") : QStringLiteral("0"));
        // Every file sent with the advanced login is marked as a CSV file for the service, a PDF too;
        // the review tells that PDF by its VERSION 2 (TaskCameAsCsvFile).
        SetIf(tasks, "CSV", csv || advanced ? QStringLiteral("1") : QStringLiteral("0"));
        if (advanced)
            t.Version.SetAsString(QStringLiteral("2"));
        // The task view requires SCANNED_DOC; a statement file sent here is no scanned document.
        SetIf(tasks, "SCANNED_DOC", QStringLiteral("0"));
        tasks.Post();
    } catch (const EBridgeHTTP &e) {
        tasks.Cancel();
        if (e.Status == 409)
            return false;
        throw;
    } catch (...) {
        tasks.Cancel();
        throw;
    }
    return true;
}

std::function<void(const QString &)> &TaskProbe()
{
    static std::function<void(const QString &)> probe;
    return probe;
}

void MarkSent(TMemTable &queue)
{
    queue.Edit();
    queue.FieldByName(QStringLiteral("Sent")).SetAsBoolean(true);
    queue.Post();
}

void ShowProgressControls(TfDashboard &dash, bool show)
{
    dash.Label_Progress->setVisible(show);
    dash.ProgressBar->setVisible(show);
    if (!show)
        dash.Label_Progress->clear();
}

// A queued file as its row at the queue's cursor names it.
struct TQueuedFile
{
    QString Account;
    QString Client;
    QString Uid;
    QString Path;
    bool CreditCard = false;
};

TQueuedFile QueuedFileAtCursor(TMemTable &queue)
{
    const TSendQueueFields q(queue);
    TQueuedFile f;
    f.Account = q.AccountName.AsString();
    f.Client = q.ClientName ? q.ClientName->AsString() : QString();
    f.Uid = q.UniqueId.AsString().trimmed();
    f.Path = q.PdfFile.AsString();
    f.CreditCard = q.CreditCard.AsBoolean();
    return f;
}

// The working-on line of a file, and the live text of the send steps once its store starts.
void ShowWorkingOn(TfDashboard &dash, const TQueuedFile &f)
{
    dash.Posting.Statement.Account = f.Account;
    dash.Panel_WorkingOn->setText(TfDashboard::ClientLineText(f.Client, f.Account, f.CreditCard));
    PumpPaintMessages();
}

// The login of the file's kind, opened unless the connection has it already. No store may be
// under way.
void UseLogin(const TUploadSettings &settings, bool advanced, int &openKind)
{
    TFtpClient &ftp = DashboardFtp();
    const int kind = advanced ? 1 : 0;
    if (ftp.Connected() && kind == openKind)
        return;
    ftp.Disconnect();
    ftp.Connect(advanced ? settings.Advanced : settings.Standard);
    openKind = kind;
}

// The run's stores, one after another on a thread of the run's own. A store queued while the one
// before is under way begins the moment that one ends, with no turn of the GUI thread between them,
// so the next file's bytes go up while the GUI thread writes the task and the Sent mark of the file
// before. The GUI thread queues a file's store only once the file two before it is recorded: at
// most one file is stored ahead of its task. A store queued behind one that failed never begins
// (the connection is closed then, and the run stops at that failure). The chain keeps the open
// files (on the GUI thread, which closes each once its store has ended); its end drops what has not
// begun and waits for the store under way, so the files and the connection outlive every store.
class TStoreChain
{
public:
    struct TStore
    {
        QString Uid;
        QString Remote;
        QFile *File = nullptr;   // the chain's
        TWaitSignal Ended;
    };
    using TStoreRef = std::shared_ptr<TStore>;

    TStoreChain() = default;
    ~TStoreChain()
    {
        {
            std::lock_guard<std::mutex> guard(FLock);
            FStopping = true;
            FQueued.clear();
        }
        FWake.notify_one();
        if (FThread.joinable())
            FThread.join();
    }
    TStoreChain(const TStoreChain &) = delete;
    TStoreChain &operator=(const TStoreChain &) = delete;

    TStoreRef Queue(std::unique_ptr<QFile> file, const QString &uid, const QString &remote)
    {
        std::erase_if(FFiles, [](const TOpenFile &open) { return open.first->Ended.IsSet(); });
        auto store = std::make_shared<TStore>();
        store->Uid = uid;
        store->Remote = remote;
        store->File = file.get();
        FFiles.emplace_back(store, std::move(file));
        {
            std::lock_guard<std::mutex> guard(FLock);
            FQueued.push_back(store);
        }
        FWake.notify_one();
        if (!FThread.joinable())
            FThread = std::thread([this] { Loop(); });
        return store;
    }

    // Waits in the program-wide wait loop until the store has ended (no wait when it has ended
    // already, as it mostly has once the file before is recorded); raises what it raised.
    static void Finish(const TStoreRef &store)
    {
        TMainThreadWaitOptions wait;
        wait.SlowNetworkToast = true;
        const TWorkerWaitResult ended = WaitForSignal(store->Ended, wait);
        if (ended.Error)
            std::rethrow_exception(ended.Error);
    }

    // A store whose file will not be recorded now: taken out of the queue when it has not begun,
    // else waited for; its outcome is dropped (the file was not marked sent and goes again).
    void Drop(const TStoreRef &store)
    {
        bool queued = false;
        {
            std::lock_guard<std::mutex> guard(FLock);
            const auto at = std::find(FQueued.begin(), FQueued.end(), store);
            queued = at != FQueued.end();
            if (queued)
                FQueued.erase(at);
        }
        if (!queued)
            WaitForSignal(store->Ended);
        {
            // Its failure goes with it (the connection is opened again for the next store).
            std::lock_guard<std::mutex> guard(FLock);
            FFailed = false;
        }
        std::erase_if(FFiles, [&store](const TOpenFile &open) { return open.first == store; });
    }

private:
    using TOpenFile = std::pair<TStoreRef, std::unique_ptr<QFile>>;

    void Loop()
    {
        for (;;) {
            TStoreRef store;
            bool begins = false;
            {
                std::unique_lock<std::mutex> lock(FLock);
                FWake.wait(lock, [this] { return FStopping || !FQueued.empty(); });
                if (FQueued.empty())
                    return;
                store = std::move(FQueued.front());
                FQueued.pop_front();
                begins = !FFailed;
            }
            std::exception_ptr error;
            try {
                if (!begins)
                    throw EFtpError(QStringLiteral("The statement file for %1 was not sent: the one before it failed.").arg(store->Uid), 0);
                DashboardFtp().Store(*store->File, store->Remote);
            } catch (...) {
                error = std::current_exception();
            }
            if (error) {
                std::lock_guard<std::mutex> guard(FLock);
                FFailed = true;
            }
            store->Ended.Set(error);
        }
    }

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TStoreRef> FQueued;   // under FLock, as the two flags
    bool FStopping = false;
    bool FFailed = false;
    std::vector<TOpenFile> FFiles;   // GUI thread
    std::thread FThread;
};

using TStoreRef = TStoreChain::TStoreRef;

// The row after the cursor's when it is a plain store (its file opens as the user's own, it has no
// task yet): the file opened, ready to be queued. Nothing otherwise, and that row then takes its turn
// as usual. The cursor is back on the queue's first row afterwards.
struct TNextFile
{
    TQueuedFile Row;
    std::unique_ptr<QFile> File;
    bool Advanced = false;
};

std::optional<TNextFile> OpenNextFile(TDataModule1 &dm, bool advancedReadMode, int number, int total)
{
    TMemTable &queue = *dm.Table_Send2Server;
    if (number > total)
        return std::nullopt;
    queue.Next();
    const auto back = qScopeGuard([&queue] { queue.First(); });
    if (queue.Eof())
        return std::nullopt;
    TNextFile next;
    next.Row = QueuedFileAtCursor(queue);
    next.File = std::make_unique<QFile>();
    if (OpenOwnFile(next.Row.Path, *next.File).Outcome != TOwnFileOpen::Opened || TaskExistsFor(dm, next.Row.Uid))
        return std::nullopt;
    next.Advanced = UsesAdvancedLogin(advancedReadMode, next.Row.Path);
    return next;
}

TStoreRef QueueStore(TStoreChain &chain, TNextFile &next)
{
    return chain.Queue(std::move(next.File), next.Row.Uid, RemoteStatementName(next.Row.Uid, next.Row.Path));
}

// One file at the cursor: the working-on line, the login and the store (unless it was queued with
// the file before: ahead), then the task and the Sent mark, while the next file's store goes up
// (left in ahead for its turn). The next file's store is queued before this one's end is waited for
// when it uses the same login, so that it begins the moment this one ends; with the other login it
// is queued once this one has ended (the login changes between stores only).
void UploadOne(TfDashboard &dash, const TUploadSettings &settings, bool advancedReadMode, int number, int total,
               int &openKind, QStringList &missing, TStoreChain &chain, TStoreRef &ahead)
{
    TDataModule1 &dm = *dash.Data();
    TMemTable &queue = *dm.Table_Send2Server;
    const TQueuedFile f = QueuedFileAtCursor(queue);
    if (ahead && ahead->Uid != f.Uid) {
        chain.Drop(ahead);   // not this row's: stored or not, never marked, it goes again with its own row
        ahead.reset();
    }
    const bool advanced = UsesAdvancedLogin(advancedReadMode, f.Path);
    if (!ahead) {
        ShowWorkingOn(dash, f);
        // The file is opened once, and the store sends that open file: what was checked here is
        // what goes. A path that became a link out of the user's own files is no longer the file
        // picked.
        auto file = std::make_unique<QFile>();
        const TOwnFileResult opened = OpenOwnFile(f.Path, *file);
        const bool gone = opened.Outcome == TOwnFileOpen::Missing || opened.Outcome == TOwnFileOpen::NotAFile
                          || opened.Outcome == TOwnFileOpen::LinkOutside;
        if (gone) {
            // Not stored: the row would fail every later run. It leaves the queue and the card
            // names it.
            ServerLog(QStringLiteral("WARN"), QStringLiteral("UPLOAD"),
                      opened.Outcome == TOwnFileOpen::Missing
                          ? QStringLiteral("queued statement file no longer exists: its queue row is removed")
                          : QStringLiteral("queued statement file is no longer a file of the user's own (%1): its queue "
                                           "row is removed")
                                .arg(opened.ErrorText),
                      QStringLiteral("uid=%1 file=%2").arg(f.Uid, f.Path));
            missing << f.Path;
            queue.Delete();
            return;
        }
        if (opened.Outcome != TOwnFileOpen::Opened)
            throw EFtpError(QStringLiteral("%1 could not be opened: %2").arg(f.Path, opened.ErrorText), 0);
        SetStepsLive(SendingStatementText(number, total), number - 1, total);

        if (TaskExistsFor(dm, f.Uid)) {
            ServerLog(QStringLiteral("INFO"), QStringLiteral("UPLOAD"),
                      QStringLiteral("statement already has its task: its queue row is only marked sent"),
                      QStringLiteral("uid=") + f.Uid);
            MarkSent(queue);
            return;
        }
        UseLogin(settings, advanced, openKind);   // no store is under way: none is ahead
        ahead = chain.Queue(std::move(file), f.Uid, RemoteStatementName(f.Uid, f.Path));
    }
    const TStoreRef store = std::move(ahead);
    std::optional<TNextFile> next = OpenNextFile(dm, advancedReadMode, number + 1, total);
    TStoreRef nextStore;
    if (next && int(next->Advanced) == openKind)
        nextStore = QueueStore(chain, *next);
    TStoreChain::Finish(store);
    if (next) {
        if (!nextStore) {
            UseLogin(settings, next->Advanced, openKind);   // this file's store has ended, none is queued
            nextStore = QueueStore(chain, *next);
        }
        ShowWorkingOn(dash, next->Row);
        SetStepsLive(SendingStatementText(number + 1, total), number, total);
    }

    if (InsertTask(dm, queue, advanced)) {
        if (TaskProbe())
            TaskProbe()(f.Uid);
        try {
            RememberCloserFile(f.Uid, f.Path);
        } catch (const std::exception &e) {
            qWarning("closer-look file not noted: %s", e.what());
        }
    } else {
        ServerLog(QStringLiteral("INFO"), QStringLiteral("UPLOAD"),
                  QStringLiteral("the service already had this statement's task: its queue row is only marked sent"),
                  QStringLiteral("uid=") + f.Uid);
    }
    MarkSent(queue);
    ahead = std::move(nextStore);
}

void ShowMissingFiles(const QStringList &missing)
{
    if (missing.isEmpty())
        return;
    QStringList names;
    for (const QString &path : missing)
        names << QFileInfo(path).fileName();
    const bool one = missing.size() == 1;
    CommAddLine(QString());
    CommAddLine(one ? QStringLiteral("One statement file is no longer where it was picked, so it was taken out of the queue:")
                    : QStringLiteral("%1 statement files are no longer where they were picked, so they were taken out of the queue:")
                          .arg(missing.size()));
    for (const QString &name : names)
        CommAddLine(QStringLiteral("  • ") + name);
    InformCard(one ? QStringLiteral("A statement file is missing") : QStringLiteral("Statement files are missing"),
               one ? QStringLiteral("It was taken out of the queue") : QStringLiteral("They were taken out of the queue"),
               one ? QStringLiteral("The file below is no longer where it was picked, so Tavrel could not send it. The other statements went on.\r\n\r\nWhen you find it, add it again in Send Bank Statements and click Send to Cloud.")
                   : QStringLiteral("The files below are no longer where they were picked, so Tavrel could not send them. The other statements went on.\r\n\r\nWhen you find them, add them again in Send Bank Statements and click Send to Cloud."),
               QStringLiteral("Got it"), QStringLiteral("TVBADFILE"), missing.join(QStringLiteral("\r\n")));
}

} // namespace

void SetUploadTaskProbeForTests(std::function<void(const QString &uid)> probe) { TaskProbe() = std::move(probe); }

TUploadSettings ReadUploadSettings(const QString &iniPath)
{
    TIniFile ini(iniPath);
    ini.MarkSecret();   // it holds the upload passwords
    TUploadSettings s;
    const QString host = Required(ini, QStringLiteral("Host"));
    const int port = ini.ReadInteger(kSection, QStringLiteral("Port"), 3321);
    const bool tls = ini.ReadString(kSection, QStringLiteral("TLS")).trimmed().compare(QLatin1String("required"), Qt::CaseInsensitive) == 0;
    const QString ca = ini.ReadString(kSection, QStringLiteral("CAFile")).trimmed();
    for (TFtpLogin *login : {&s.Standard, &s.Advanced}) {
        login->Host = host;
        login->Port = port;
        login->RequireTls = tls;
        login->CaFile = ca;
    }
    s.Standard.User = ini.ReadString(kSection, QStringLiteral("StandardUser"), QStringLiteral("Bank-Processor-V1")).trimmed();
    s.Standard.Password = Required(ini, QStringLiteral("StandardPassword"));
    s.Advanced.User = ini.ReadString(kSection, QStringLiteral("AdvancedUser"), QStringLiteral("Bank-Processor-V2")).trimmed();
    s.Advanced.Password = Required(ini, QStringLiteral("AdvancedPassword"));
    return s;
}

QString RemoteStatementName(const QString &uniqueId, const QString &localPath)
{
    const QString name = QFileInfo(localPath).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? uniqueId : uniqueId + name.mid(dot);
}

bool UsesAdvancedLogin(bool advancedReadMode, const QString &localPath)
{
    return advancedReadMode && QFileInfo(localPath).suffix().toUpper() != QLatin1String("CSV");
}

QString SendingStatementText(int number, int total)
{
    if (total < 2)
        return QStringLiteral("Sending your statement");
    return FormatCounts(QStringLiteral("Sending statement %s of %s"), {number, total});
}

TUploadHooks &UploadHooks()
{
    static TUploadHooks hooks;
    return hooks;
}

TFtpClient &DashboardFtp()
{
    static TFtpClient ftp;
    return ftp;
}

void UploadQueuedFiles(TfDashboard &dash, const QString &settingsIni)
{
    TDataModule1 &dm = *dash.Data();
    TMemTable &queue = *dm.Table_Send2Server;
    // 1-2. The run's look.
    MessagesTimer(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto cursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    dash.SetActiveStep(0);
    if (fCommunication())
        fCommunication()->MemoCommunication()->SetLines({});
    CommAddLine(QStringLiteral("Connecting to the Tavrel cloud..."));

    // 3-4. The batch's CSV flag and the login kind for the whole run.
    dash.CurrentBatchHasCSV = false;
    const TField &file = TSendQueueFields(queue).PdfFile;
    for (queue.First(); !queue.Eof(); queue.Next()) {
        if (QFileInfo(file.AsString()).suffix().toUpper() == QLatin1String("CSV")) {
            dash.CurrentBatchHasCSV = true;
            break;
        }
    }
    queue.First();
    const bool advancedReadMode = dash.Chk_Beta->isChecked();
    int openKind = 0;

    // 5. Progress.
    CommAddLine(QStringLiteral("Sending Files..."));
    const int total = queue.RecordCount();
    if (total > 0) {
        dash.ProgressBar->setMaximum(total);
        dash.ProgressBar->setValue(0);
        dash.Label_Progress->setText(QStringLiteral("Sending ") + QString::number(total) + QStringLiteral(" File(s)..."));
        ShowProgressControls(dash, true);
        PumpPaintMessages();
    }
    // The settings are needed only when something goes up.
    TUploadSettings settings;
    if (total > 0)
        settings = ReadUploadSettings(settingsIni);

    // 6. Each row at the cursor: the row just done leaves the filtered view.
    QStringList missing;
    auto chain = std::make_unique<TStoreChain>();
    TStoreRef ahead;   // the next row's store, queued while its row waited
    for (int number = 1; number <= total && !queue.IsEmpty(); ++number) {
        queue.First();
        UploadOne(dash, settings, advancedReadMode, number, total, openKind, missing, *chain, ahead);
        dash.ShowCounts();
        dash.SetActiveStep(1);
        dash.ProgressBar->setValue(number);
        PumpPaintMessages();
    }

    // 7-8. The end of the run.
    ahead.reset();
    chain.reset();
    DashboardFtp().Disconnect();
    SetStepsLiveText(QStringLiteral("Waiting for the Tavrel cloud"));
    for (const QString &line : {QStringLiteral("Files Sent."), QString(), QStringLiteral("Waiting for the Tavrel cloud"),
                                QStringLiteral("to work its magic!"), QString(), QStringLiteral("Please wait..."), QString()})
        CommAddLine(line);
    dash.Timer_UpdateDatabase->SetEnabled(true);
    MessagesTimer(true);
    dash.Panel_WorkingOn->setText(TfDashboard::IdleClientLine());
    if (UploadHooks().SetWorkingOnCaption)
        UploadHooks().SetWorkingOnCaption(TfDashboard::IdleClientLine());
    dash.ShowPostsTo(false, false);
    ShowProgressControls(dash, false);
    PumpPaintMessages();
    ShowMissingFiles(missing);
}

void ReportUploadFailure(TfDashboard &dash, std::exception_ptr e)
{
    // 1. Pending edits cancelled, the connection closed.
    TDataModule1 *dm = dash.Data();
    for (TMemTable *t : {dm ? static_cast<TMemTable *>(dm->Table_Tasks) : nullptr,
                         dm ? static_cast<TMemTable *>(dm->Table_Send2Server) : nullptr}) {
        try {
            if (t && t->Active() && t->State() != dsBrowse)
                t->Cancel();
        } catch (const std::exception &err) {
            qWarning("upload failure: a pending edit was not cancelled: %s", err.what());
        }
    }
    DashboardFtp().Disconnect();

    // 2. The idle look.
    dash.Panel_WorkingOn->setText(TfDashboard::IdleClientLine());
    dash.SetActiveStep(-1);
    ShowProgressControls(dash, false);
    if (DashboardHooks().EnableDockItems)
        DashboardHooks().EnableDockItems();
    else
        Skipped("the dock items");
    dash.bSend2Server2->setEnabled(true);
    dash.Chk_Beta->setEnabled(true);
    dash.Grid_Client_Trans_Dashboard->setEnabled(true);
    MessagesTimer(true);
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();

    // 3. The Activity window.
    CommAddLine(QString());
    CommAddLine(QStringLiteral("The upload stopped. Statements not sent stay in Statements Queued; Send to Cloud (Continue) tries again."));

    // 4. The log and the card, except for the silent abort.
    QString what;
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const EAbort &) {
        return;
    } catch (const std::exception &err) {
        what = ErrorTypeName(err) + QStringLiteral(": ") + QString::fromUtf8(err.what());
    } catch (...) {
        what = QStringLiteral("unknown failure");
    }
    ServerLog(QStringLiteral("ERROR"), QStringLiteral("UPLOAD"), QStringLiteral("upload to the cloud failed: ") + what,
              QStringLiteral("at $%1").arg(quintptr(&dash), 0, 16));
    InformCard(QStringLiteral("The statements were not sent"), QStringLiteral("The upload to the Tavrel cloud stopped"),
               QStringLiteral("Tavrel could not send the statement files to the Tavrel cloud.\r\n\r\nNothing was lost: the files "
                              "that did not go stay in Statements Queued, and Send to Cloud (Continue) tries again.\r\n\r\n"
                              "If it keeps happening, check the internet connection.\r\n\r\nTavrel kept a note of what "
                              "happened for the Tavrel team."),
               QStringLiteral("Got it"), QStringLiteral("TVWARN"));
}
