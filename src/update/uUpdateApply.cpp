/*
 * Hands a downloaded release to the folder swap and settles the outcome at a later start. The
 * pending record links the two: ApplyUpdate writes it before the swap starts, and the next run
 * compares its To with the running version. When they are equal, NoteCompletedUpdate announces and
 * reports the update, then empties the versions. When To is still newer and the marker file
 * exists, HandleSwapBlocked offers another try, which goes through ApplyUpdate again. The hooks
 * are plain globals without a lock, so they rely on the main-thread rule.
 */
#include "uUpdateApply.h"

#include "uRunningCopies.h"
#include "uUpdateSettings.h"
#include "uUpdateStepLog.h"
#include "uUpdateWindows.h"
#include "uUpdate.h"
#include "release/uReleaseSigning.h"
#include "release/uUpdateProtocol.h"

#include "activity/uActivity.h"
#include "activity/uActivitySession.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uSystemInfo.h"
#include "services/uShutdown.h"
#include "services/uWorkstation.h"
#include "ui/uCardVariants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {


TStartSwapHook gStartSwap;
std::function<int()> gCountOtherCopies;

// The marker's existence is the whole signal; its content is not read here.
QString BlockedMarker()
{
    return UpdateFolder() + QStringLiteral("swap-blocked.txt");
}

// Both the folder and the file count: a writable folder holding a read-only program file still
// needs rights. A program file that does not exist is judged by its folder alone.
bool ProgramFolderNeedsRights(const QString &programPath)
{
    const QFileInfo program(programPath);
    return !QFileInfo(program.absolutePath()).isWritable() || (program.exists() && !program.isWritable());
}

// An unset hook and an exception both become a default TSwapStart, that is Started false, Code 0
// and RightsAsked false. ApplyUpdate therefore has a single refusal path and shows the "did not
// start" card for them.
TSwapStart StartSwap(const TSwapRequest &request)
{
    if (!gStartSwap)
        return {};
    try {
        return gStartSwap(request);
    } catch (...) {
        LogSwallowed("uUpdateApply: StartSwap");
        return {};
    }
}

// Undoes what ApplyUpdate recorded, since the program goes on running the old version. Emptying To
// is what makes PendingAgainst answer None at the next start; the other fields of the record stay
// as they are.
void TellNotStarted(const QString &fromVersion, const QString &toVersion, const TSwapRequest &request,
                    const TSwapStart &start)
{
    CloseUpdatingWindow();
    TPendingUpdate pending = ReadPendingUpdate();
    pending.From.clear();
    pending.To.clear();
    WritePendingUpdate(pending);
    LogUpdateStep(QStringLiteral("failed"), toVersion,
        ActDetails("from", fromVersion, "to", toVersion, "reason", "not_approved", "elevated", start.RightsAsked,
                   "code", start.Code),
        QStringLiteral("fail"));
    ServerLog(QStringLiteral("WARN"), kUpdateCategory,
              QStringLiteral("update not started: the swap did not run (code %1)").arg(start.Code),
              QStringLiteral("elevation ") + (start.RightsAsked ? QStringLiteral("True") : QStringLiteral("False")) +
                  QStringLiteral(", exe ") + request.ProgramPath);
    if (start.RightsAsked)
        InformCard(QStringLiteral("Tavrel was not updated"), QStringLiteral("The update needs an administrator to approve it"),
                   QStringLiteral("The computer asked for an administrator to approve the update, and it was not approved. "
                                  "Tavrel keeps working as it is.\r\n\r\nTavrel offers the update again the next time "
                                  "it opens. An administrator can approve it then."),
                   QStringLiteral("Got it"), QStringLiteral("TVINFO"), QString(), QStringLiteral("update_not_approved"));
    else
        InformCard(QStringLiteral("Tavrel was not updated"), QStringLiteral("The update did not start"),
                   QStringLiteral("Tavrel keeps working as it is, and offers the update again the next time it opens."),
                   QStringLiteral("Got it"), QStringLiteral("TVINFO"), QString(), QStringLiteral("update_not_started"));
}

enum class TPendingOrder
{
    None,      // nothing pending, or a version older than the running one (then forgotten)
    Running,   // the pending version runs now
    Newer,     // the pending version is newer than the running one
};

// Has a side effect: a pending version older than the running one is wiped from the settings. With
// 2.0.3 pending and 2.0.4 running, the order is negative, the record is cleared and the answer is
// None. Callers must not go on using their own copy of the record after None.
TPendingOrder PendingAgainst(const TPendingUpdate &pending, const QString &currentVersion)
{
    if (pending.To.isEmpty())
        return TPendingOrder::None;
    const int order = CompareUpdateVersions(pending.To, currentVersion);
    if (order < 0) {
        ClearPendingUpdate();
        return TPendingOrder::None;
    }
    return order == 0 ? TPendingOrder::Running : TPendingOrder::Newer;
}

// Checks the saved file afresh, because it may have changed or gone since it was downloaded. The
// digest is computed from the file on disk first; the signature is then checked over the recorded
// digest, so both must hold before the file is applied.
bool SavedReleaseHolds(const TPendingUpdate &pending)
{
    if (pending.File.isEmpty() || !QFile::exists(pending.File) || pending.Sha.isEmpty())
        return false;
    if (FileSha256(pending.File).compare(pending.Sha, Qt::CaseInsensitive) != 0)
        return false;
    return ReleaseSignatureTrusted(pending.To, QFileInfo(pending.File).fileName(), pending.Sha.toLower(), pending.Sig,
                                   ProgramDir());
}

} // namespace

void SetStartSwapHook(TStartSwapHook hook)
{
    gStartSwap = std::move(hook);
}

bool StartSwapHookSet()
{
    return static_cast<bool>(gStartSwap);
}

// Does not check the file itself: the caller must have verified digest and signature, as
// HandleSwapBlocked does through SavedReleaseHolds. Returns normally when the swap is refused,
// leaving the program open.
void ApplyUpdate(const QString &localPath, const QString &fromVersion, const QString &toVersion,
                 const QString &sha256, const QString &signature)
{
    ActSetExitReason(QStringLiteral("update"));
    LogUpdateStep(QStringLiteral("apply"), toVersion, ActDetails("from", fromVersion, "to", toVersion), QStringLiteral("ok"));
    // Read first, then overwritten field by field, so that whatever else the record holds survives
    // the write.
    TPendingUpdate pending = ReadPendingUpdate();
    pending.From = fromVersion;
    pending.To = toVersion;
    pending.File = localPath;
    pending.Sha = sha256;
    pending.Sig = signature;
    // Forgets which version was last announced, so NoteCompletedUpdate announces this one even
    // when the same version had been noted before.
    pending.NotedFor.clear();
    // Must be written before the swap starts: the next run knows of this update through the record
    // alone.
    WritePendingUpdate(pending);

    TSwapRequest request;
    request.Archive = localPath;
    request.FromVersion = fromVersion;
    request.ToVersion = toVersion;
    request.Sha256 = sha256;
    request.Signature = signature;
    request.ProgramPath = QCoreApplication::applicationFilePath();
    request.Pid = QCoreApplication::applicationPid();
    request.NeedsRights = ProgramFolderNeedsRights(request.ProgramPath);
    const TSwapStart start = StartSwap(request);
    if (!start.Started) {
        TellNotStarted(fromVersion, toVersion, request, start);
        return;
    }
    // Reached only once the swap has started. The swap waits for this process to end, so the
    // program has to close here for the update to go on.
    ShowRestartCard(toVersion);
    CloseProgram();
}

// Acts only when the pending version is the one now running. Any exception ends in the log, so a
// failing report does not disturb the caller.
void NoteCompletedUpdate(const QString &currentVersion)
{
    try {
        TPendingUpdate pending = ReadPendingUpdate();
        if (PendingAgainst(pending, currentVersion) != TPendingOrder::Running)
            return;
        // The note is saved before the report is sent. If the report throws, the next run finds
        // NotedFor equal to To, skips the announcement and repeats just the report.
        if (pending.NotedFor != pending.To) {
            SetJustUpdatedVersion(pending.To);
            pending.NotedFor = pending.To;
            WritePendingUpdate(pending);
        }
        // The check runs before the sign-in hands the workstation to the bridge: read the office's
        // setting then.
        QString workstation = BridgeWorkstation();
        if (workstation.isEmpty() && DataModule1)
            workstation = ReadWorkstationNumber(DataModule1->FDataDir, QDir::currentPath());
        const QJsonObject report{{"from", pending.From}, {"to", pending.To}, {"user", OsUserName()},
                                 {"workstation", workstation}, {"machine", ComputerName()}};
        // An exception here skips the clearing below, which is what keeps the record for another
        // attempt.
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/update/report"),
                   QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact)));
        LogUpdateStep(QStringLiteral("done"), pending.To, ActDetails("from", pending.From, "to", pending.To), QStringLiteral("ok"));
        pending.From.clear();
        pending.To.clear();
        pending.NotedFor.clear();
        WritePendingUpdate(pending);
    } catch (...) {
        // A failed report is made again at the next automatic check; NotedFor keeps the note single.
        LogSwallowed("uUpdateApply: NoteCompletedUpdate");
    }
}

// Zero means either that no other copy was found or that the process list could not be read;
// callers cannot tell the two apart.
int CountOtherCopies()
{
    if (gCountOtherCopies)
        return gCountOtherCopies();
    const auto found = ListProgramProcesses(OwnCopyQuery());
    return found ? int(found->Copies.size()) : 0;
}

void SetCountOtherCopiesForTests(std::function<int()> count)
{
    gCountOtherCopies = std::move(count);
}

// Needs both signs of a blocked swap: the marker file and a pending version newer than the running
// one. Without the marker it returns before reading the settings.
void HandleSwapBlocked(const QString &currentVersion)
{
    try {
        if (!QFile::exists(BlockedMarker()))
            return;
        // Removed before anything can fail or the user can answer, so one blocked swap leads to
        // one card. After "Later" the pending record stays, but this card does not return until a
        // new marker appears.
        QFile::remove(BlockedMarker());
        const TPendingUpdate pending = ReadPendingUpdate();
        if (PendingAgainst(pending, currentVersion) != TPendingOrder::Newer)
            return;
        // The splash is taken down before the question, which waits for an answer.
        if (DataHooks().HideSplash)
            DataHooks().HideSplash();
        const int others = CountOtherCopies();
        LogUpdateStep(QStringLiteral("failed"), pending.To,
            ActDetails("from", currentVersion, "to", pending.To, "error",
                       "the new version could not replace Tavrel: it was open in another session", "reason",
                       "swap_blocked", "other_sessions", others),
            QStringLiteral("fail"));
        const bool tryAgain =
            AskCard(QStringLiteral("One more step to finish the update"),
                    QStringLiteral("The new version is ready, it just needs everyone to step out"), SwapBlockedBody(others),
                    QStringLiteral("Try again"), QStringLiteral("Later"), QStringLiteral("TVRELEASE"), QString(),
                    QStringLiteral("update_swap_blocked"));
        if (!tryAgain)
            return;
        // Checked after the answer rather than before the card, as the file could change while the
        // card is open.
        if (SavedReleaseHolds(pending)) {
            // Starts again from the saved file without downloading, and rewrites the pending
            // record with the running version as From.
            ApplyUpdate(pending.File, currentVersion, pending.To, pending.Sha.toLower(), pending.Sig);
            return;
        }
        LogUpdateStep(QStringLiteral("failed"), pending.To,
            ActDetails("to", pending.To, "reason", "saved_file_incomplete", "error",
                       "the downloaded file did not match its checksum"),
            QStringLiteral("fail"));
        InformCard(QStringLiteral("The saved update file was incomplete"), QStringLiteral("Tavrel will download it fresh"),
                   QStringLiteral("Nothing to worry about, the update will simply be offered again the next time "
                                  "Tavrel opens."),
                   QStringLiteral("Got it"), QStringLiteral("TVINFO"), QString(), QStringLiteral("update_saved_file_incomplete"));
    } catch (...) {
        LogSwallowed("uUpdateApply: HandleSwapBlocked");
    }
}
