/*
 * Turns the fault note of an earlier run into log entries and then clears it. Both entries are
 * written before the section is erased, so a failure in between makes the report come twice rather
 * than get lost.
 */
#include "uExitFaults.h"

#include "services/uExitNote.h"

#include "activity/uActivity.h"
#include "bridge/uServerLog.h"
#include "platform/uErrors.h"
#include "platform/uIniFile.h"

#include <QFile>

void ReportExitFault(const QString &file, const QString &suffix, const QString &currentVersion)
{
    try {
        if (!QFile::exists(file))
            return;
        TIniFile ini(file);
        const QString fault = ini.ReadString(QStringLiteral("Exit"), QStringLiteral("Fault"));
        const QString at = ini.ReadString(QStringLiteral("Exit"), QStringLiteral("FaultAt"));
        // A note without a fault text is left in the file as it stands, its FaultAt included.
        if (fault.isEmpty())
            return;
        ServerLog(QStringLiteral("WARN"), QStringLiteral("EXIT"), QStringLiteral("Tavrel faulted while it closed last time"),
                  fault + QStringLiteral("; closed at ") + at + QStringLiteral("; now ") + currentVersion + suffix);
        ActLog(QStringLiteral("SESSION"), QStringLiteral("exit_fault"), QString(),
               ActDetails("fault", fault, "at", at), QStringLiteral("fail"), -1);
        ini.EraseSection(QStringLiteral("Exit"));
        ini.UpdateFile();
    } catch (...) {
        // The note file is read again at the next start.
        LogSwallowed("uExitFaults: ReportExitFault");
    }
}

void CheckExitFaults(const QString &currentVersion)
{
    const QString oldPlace = OldPlaceExitIniPath();
    const QString current = ExitIniPath();
    // When both paths are the same file, just the call below reads it, so its report carries the
    // old place's suffix.
    if (current.compare(oldPlace, Qt::CaseInsensitive) != 0)
        ReportExitFault(current, QString(), currentVersion);
    ReportExitFault(oldPlace,
                    QStringLiteral("; note from the old shared place, may be another Tavrel copy of this Windows user"),
                    currentVersion);
}
