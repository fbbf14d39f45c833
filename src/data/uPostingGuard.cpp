#include "data/uPostingGuard.h"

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

bool HasCurrentTask(const TMemTable *completed)
{
    return completed && completed->Active() && !completed->IsEmpty();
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

void TPostingGuard::MarkPostingStarted()
{
    if (!DupGuardOn() || !C.Completed || !C.Completed->Active())
        return;
    TMemTable &task = *C.Completed;
    QString uid;
    try {
        if (task.IsEmpty())
            return;
        uid = task.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
        TField &logField = task.FieldByName(QStringLiteral("TRANSACTIONS_LOG"));
        const QString log = logField.AsString().trimmed();

        const TGuardMarker found = ParsePostingMarker(log);
        QString marker;
        if (found.Valid && !found.Done) {
            marker = log;   // a posting of this statement began before: keep its first start
        } else {
            marker = MakePostingMarker(OsUserName(), ComputerName(), C.Workstation, AppFileVersion(),
                                       TClock::Now());
        }

        if (!uid.isEmpty()) {
            try {
                AtomicWriteText(PostingMarkerFile(uid), QStringList{marker});
            } catch (...) {
                LogSwallowed("uPostingGuard: TPostingGuard::MarkPostingStarted");
                // the file is advisory; the task's log carries the marker as well
            }
        }

        if (marker != log) {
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
        C.WriteLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                   QStringLiteral("posting marker not saved on the task: ") + ErrorTypeName(error)
                       + QStringLiteral(": ") + ErrorText(error),
                   uid);
    }
}

void TPostingGuard::ClearPostingMarker()
{
    try {
        if (!DupGuardOn())
            return;
        if (HasCurrentTask(C.Completed)) {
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
