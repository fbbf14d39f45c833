/*
 * Keeps what the in-program update must remember between runs: a private download folder, a count
 * of download tries and the details of a release waiting to be swapped in. The records share one
 * ini section, and each function opens the file afresh, so nothing is cached here. Exceptions from
 * the file are logged and swallowed, so the caller carries on without the record. The rest turns
 * retry counts into delays and builds the text for a swap blocked by another copy.
 */
#include "uUpdateSettings.h"

#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kSection = QString::fromLatin1(kUpdateSection);

} // namespace

QString UpdateFolder()
{
    const QString folder = CacheDir() + QStringLiteral("/update");
    if (!QDir(folder).exists()) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return folder + QLatin1Char('/');
}

QString UpdateIniPath()
{
    return RoamingAppDataDir() + QStringLiteral("/Tavrel/tavrel.ini");
}

// The variable is read on each call and wins over minutes: a value of 5 gives 5000 whatever is
// passed. Unset, zero, negative or non-numeric text falls through, so 30 minutes gives 1800000.
qint64 UpdateRetryDelay(int minutes)
{
    bool ok = false;
    const qint64 seconds = qEnvironmentVariable("TV_UPDATE_RETRY_S").trimmed().toLongLong(&ok);
    if (ok && seconds >= 1)
        return seconds * 1000;
    return qint64(minutes) * 60000;
}

int UpdateRetryMinutes(int count)
{
    switch (count) {
    case 0:
        return 30;
    case 1:
        return 60;
    case 2:
        return 120;
    // A count of 3 or more, or a negative one, ends the series. The 0 means "stop", not "retry at
    // once".
    default:
        return 0;
    }
}

int NextDownloadAttempt(const QString &version)
{
    try {
        QDir().mkpath(QFileInfo(UpdateIniPath()).absolutePath());
        TIniFile ini(UpdateIniPath());
        int attempt = 1;
        // One counter serves one version at a time. With AttemptsFor 2.1 and Attempts 2, asking
        // for 2.1 stores and returns 3; asking for 2.2 after that starts over at 1.
        if (ini.ReadString(kSection, QStringLiteral("AttemptsFor")).compare(version, Qt::CaseInsensitive) == 0)
            attempt = ini.ReadInteger(kSection, QStringLiteral("Attempts")) + 1;
        ini.WriteString(kSection, QStringLiteral("AttemptsFor"), version);
        ini.WriteInteger(kSection, QStringLiteral("Attempts"), attempt);
        ini.UpdateFile();
        return attempt;
    } catch (...) {
        LogSwallowed("uUpdateSettings: NextDownloadAttempt");
        return 1;
    }
}

TPendingUpdate ReadPendingUpdate()
{
    // Filled field by field: an exception midway returns what was read before it and leaves the
    // other fields empty.
    TPendingUpdate pending;
    try {
        const TIniFile ini(UpdateIniPath());
        pending.From = ini.ReadString(kSection, QStringLiteral("PendingFrom")).trimmed();
        pending.To = ini.ReadString(kSection, QStringLiteral("PendingTo")).trimmed();
        pending.File = ini.ReadString(kSection, QStringLiteral("PendingFile")).trimmed();
        pending.Sha = ini.ReadString(kSection, QStringLiteral("PendingSha")).trimmed();
        pending.Sig = ini.ReadString(kSection, QStringLiteral("PendingSig")).trimmed();
        pending.NotedFor = ini.ReadString(kSection, QStringLiteral("NotedFor")).trimmed();
    } catch (...) {
        LogSwallowed("uUpdateSettings: ReadPendingUpdate");
    }
    return pending;
}

void WritePendingUpdate(const TPendingUpdate &pending)
{
    try {
        QDir().mkpath(QFileInfo(UpdateIniPath()).absolutePath());
        TIniFile ini(UpdateIniPath());
        const std::pair<const char *, const QString *> keys[] = {
            {"PendingFrom", &pending.From}, {"PendingTo", &pending.To}, {"PendingFile", &pending.File},
            {"PendingSha", &pending.Sha},   {"PendingSig", &pending.Sig}, {"NotedFor", &pending.NotedFor}};
        for (const auto &[name, value] : keys) {
            // An empty field removes its key, so a value from an earlier update can't linger
            // beside the new ones.
            if (value->isEmpty())
                ini.DeleteKey(kSection, QString::fromLatin1(name));
            else
                ini.WriteString(kSection, QString::fromLatin1(name), *value);
        }
        ini.UpdateFile();
    } catch (...) {
        LogSwallowed("uUpdateSettings: WritePendingUpdate");
    }
}

void ClearPendingUpdate()
{
    // Read first so that NotedFor is written back with the rest; the five emptied fields become
    // deleted keys in WritePendingUpdate.
    TPendingUpdate pending = ReadPendingUpdate();
    pending.From.clear();
    pending.To.clear();
    pending.File.clear();
    pending.Sha.clear();
    pending.Sig.clear();
    WritePendingUpdate(pending);
    // RunRestartStep leaves this marker when a swap did not end in "done".
    QFile::remove(UpdateFolder() + QStringLiteral("swap-blocked.txt"));
}

QString SwapBlockedSentence(int otherCopies)
{
    if (otherCopies == 1)
        return QStringLiteral("It is still open in one other session on this computer.");
    // With no other copy open now, the sentence speaks of the past: the one that blocked the swap
    // has closed since.
    if (otherCopies <= 0)
        return QStringLiteral("It was open in another session on this computer when the update ran.");
    return QStringLiteral("It is still open in %1 other sessions on this computer.").arg(otherCopies);
}

QString SwapBlockedBody(int otherCopies)
{
    const QStringList lines = {
        QStringLiteral("The new version is downloaded and ready, but Tavrel can't be replaced while a copy of it is "
                       "still running. ") + SwapBlockedSentence(otherCopies),
        QString(),
        QStringLiteral("To finish the update:"),
        QStringLiteral("   1.  Ask everyone to close Tavrel (or sign out of their session)."),
        QStringLiteral("   2.  Click \"Try again\" below, it takes under a minute."),
        QString(),
        QStringLiteral("Or click \"Later\" and keep working. Tavrel offers the update again the next time it opens."),
    };
    return lines.join(QStringLiteral("\r\n"));
}
