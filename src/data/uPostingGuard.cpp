#include "data/uPostingGuard.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uInstallation.h"
#include "data/uPostingMarker.h"
#include "data/uWorkState.h"
#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uIniFile.h"
#include "platform/uMemTable.h"
#include "platform/uSystemInfo.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>
#include <typeinfo>
#if defined(__GNUG__)
#include <cstdlib>
#endif

namespace {

bool PostingSwitch(const QString &dataDir, const char *key)
{
    try {
        TIniFile ini(QDir(dataDir).filePath(QStringLiteral("tavrel.ini")));
        return ini.ReadBool(QStringLiteral("Posting"), QLatin1String(key), true);
    } catch (...) {
        return true;   // an unreadable file leaves the guard on
    }
}

QString ErrorText(const std::exception &error)
{
    if (const auto *db = dynamic_cast<const EDatabaseError *>(&error))
        return db->Message();
    return QString::fromUtf8(error.what());
}

const QString kLogMember = QStringLiteral("TRANSACTIONS_LOG");

bool TaskRowIsCurrent(const TMemTable *completed)
{
    return completed && completed->Active() && !completed->IsEmpty();
}

} // namespace

QJsonObject ReadTaskRow(const QString &rowPath)
{
    const QJsonDocument doc = QJsonDocument::fromJson(BridgeGet(rowPath).toUtf8());
    if (!doc.isObject())
        throw EDatabaseError("the service's answer for the task is not a row");
    return doc.object();
}

QString TaskRowLog(const QJsonObject &row)
{
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key().compare(kLogMember, Qt::CaseInsensitive) == 0)
            return it.value().toString().trimmed();
    }
    return QString();
}

void WriteTaskClaim(const QString &rowPath, const QString &marker)
{
    const QJsonObject members{{kLogMember, marker}};
    BridgeRequest(QStringLiteral("PUT"), rowPath, QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact)));
}

namespace {

// What the current task says of its claim now, into claim (LoadedUnfinished, RowPath, State) and
// found: read fresh from the service when the task is a server row (true then), else, or when the
// read fails (logged), from the loaded copy.
bool FindClaim(const TStatementContext &C, TMemTable &task, const QString &uid, qint64 staleMs, TPostingClaim &claim,
               TGuardMarker &found)
{
    const QString loaded = task.FieldByName(kLogMember).AsString().trimmed();
    const TGuardMarker loadedMarker = ParsePostingMarker(loaded);
    claim.LoadedUnfinished = loadedMarker.Valid && !loadedMarker.Done;

    auto *server = dynamic_cast<TTVBridgeTable *>(&task);
    const TField *idField = task.FindField(QStringLiteral("ID"));
    const qint64 id = idField ? idField->AsLargeInt() : 0;
    if (server && !server->Resource().isEmpty() && id > 0)
        claim.RowPath = server->RowPath(id);

    // The row as the service holds it now: another computer may have claimed it since the load.
    QString log = loaded;
    bool fresh = false;
    if (!claim.RowPath.isEmpty()) {
        try {
            log = TaskRowLog(ReadTaskRow(claim.RowPath));
            fresh = true;
        } catch (const std::exception &error) {
            claim.RowPath.clear();
            C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                       QStringLiteral("the task was not read from the service, its loaded copy decides: ")
                           + ErrorTypeName(error) + QStringLiteral(": ") + ErrorText(error),
                       uid);
        }
    }
    found = ParsePostingMarker(log);
    claim.State = JudgeClaim(found, InstallationId(C.DataDir), ComputerName(), TClock::NowUtc(), staleMs);
    if (claim.State == TClaimState::Held)
        claim.Holder = found;
    return fresh;
}

} // namespace

bool DupGuardOn(const QString &dataDir) { return PostingSwitch(dataDir, "DuplicateGuard"); }

bool CleanKeysOn(const QString &dataDir) { return PostingSwitch(dataDir, "CleanKeys"); }

QString PostingMarkerFile(const QString &dataDir, const QString &uniqueId)
{
    const QString name = SafeNamePart(uniqueId.trimmed());
    return QDir(dataDir).filePath(QStringLiteral("posting/") + name + QStringLiteral(".txt"));
}

bool TPostingGuard::DupGuardOn() const { return ::DupGuardOn(C.DataDir); }

QString TPostingGuard::PostingMarkerFile(const QString &uniqueId) const
{
    return ::PostingMarkerFile(C.DataDir, uniqueId);
}

TPostingClaim TPostingGuard::MarkPostingStarted(qint64 staleMs)
{
    TPostingClaim claim;
    if (!DupGuardOn() || !C.Completed || !C.Completed->Active())
        return claim;
    TMemTable &task = *C.Completed;
    QString uid;
    try {
        if (task.IsEmpty())
            return claim;
        uid = task.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
        TField &logField = task.FieldByName(kLogMember);
        const QString loaded = logField.AsString().trimmed();
        TGuardMarker found;
        const bool fresh = FindClaim(C, task, uid, staleMs, claim, found);
        const QString inst = InstallationId(C.DataDir);
        const QString machine = ComputerName();
        const QDateTime now = TClock::NowUtc();
        if (claim.State == TClaimState::Held)
            return claim;
        if (claim.State == TClaimState::Stale) {
            C.WriteLog(QStringLiteral("INFO"), QStringLiteral("DUPGUARD"),
                       QStringLiteral("posting taken over from %1 (workstation %2), whose claim is %3 s old")
                           .arg(found.Machine, found.Ws)
                           .arg(ClaimTime(found).isValid() ? ClaimTime(found).secsTo(now) : -1),
                       uid);
        }
        // A posting of this statement that began before keeps its first start.
        const bool unfinished = found.Valid && !found.Done && found.Started.isValid();
        const QString marker = MakePostingMarker(OsUserName(), machine, C.Workstation, AppFileVersion(),
                                                 unfinished ? found.Started : TClock::Now(), inst, now);
        claim.Claim = ParsePostingMarker(marker);

        if (!uid.isEmpty()) {
            try {
                AtomicWriteText(PostingMarkerFile(uid), QStringList{marker});
            } catch (...) {
                LogSwallowed("uPostingGuard: TPostingGuard::MarkPostingStarted");
                // the file is advisory; the task's log carries the marker as well
            }
        }

        if (fresh) {
            WriteTaskClaim(claim.RowPath, marker);
            // Read back: when two computers claim at once, the claim the service kept decides.
            const QString back = TaskRowLog(ReadTaskRow(claim.RowPath));
            const TGuardMarker kept = ParsePostingMarker(back);
            if (!(kept.Valid && !kept.Done && kept.Inst == claim.Claim.Inst)) {
                claim.State = TClaimState::Held;
                claim.Holder = kept;
                if (!uid.isEmpty())
                    QFile::remove(PostingMarkerFile(uid));   // a claim this computer did not get
                return claim;
            }
            claim.Confirmed = true;
            if (task.State() == dsEdit || task.State() == dsInsert)
                task.Cancel();
            auto &server = dynamic_cast<TTVBridgeTable &>(task);
            const qint64 id = task.FieldByName(QStringLiteral("ID")).AsLargeInt();
            if (!server.AdoptServerRow(QJsonObject{{QStringLiteral("ID"), id}, {kLogMember, back}}, false))
                LogSwallowed("uPostingGuard: the loaded task did not take the claim");
            return claim;
        }
        if (marker != loaded) {
            if (task.State() != dsEdit && task.State() != dsInsert)
                task.Edit();
            logField.SetAsString(marker);
            task.Post();
        }
    } catch (const EAbort &) {
        if (task.State() == dsEdit || task.State() == dsInsert)
            task.Cancel();
    } catch (const std::exception &error) {
        try {
            if (task.State() == dsEdit || task.State() == dsInsert)
                task.Cancel();
        } catch (...) {
            LogSwallowed("uPostingGuard: TPostingGuard::MarkPostingStarted");
        }
        claim.Confirmed = false;
        C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                   QStringLiteral("posting marker not saved on the task: ") + ErrorTypeName(error)
                       + QStringLiteral(": ") + ErrorText(error),
                   uid);
    }
    return claim;
}

TPostingClaim TPostingGuard::LookAtClaim(qint64 staleMs) const
{
    TPostingClaim claim;
    if (!DupGuardOn() || !TaskRowIsCurrent(C.Completed))
        return claim;
    try {
        TGuardMarker found;
        FindClaim(C, *C.Completed, C.Completed->FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed(), staleMs,
                  claim, found);
    } catch (...) {
        LogSwallowed("uPostingGuard: TPostingGuard::LookAtClaim");
        claim = TPostingClaim();
    }
    return claim;
}

void TPostingGuard::ClearPostingMarker()
{
    try {
        if (!DupGuardOn())
            return;
        if (TaskRowIsCurrent(C.Completed)) {
            if (const TField *f = C.Completed->FindField(QStringLiteral("UNIQUE_ID"))) {
                const QString uid = f->AsString().trimmed();
                if (!uid.isEmpty())
                    QFile::remove(PostingMarkerFile(uid));
            }
        }
        QFile::remove(TWorkState(C).PrePostStateFile());
    } catch (...) {
        LogSwallowed("uPostingGuard: TPostingGuard::ClearPostingMarker");
    }
}
