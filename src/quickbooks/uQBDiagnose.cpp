/*
 * Works out why QuickBooks does not answer from the processes and windows of this login session.
 * GatherQuickBooksProcesses turns the process list and the desktop's windows into TQBProc records,
 * and DecideQBDiag, which touches nothing outside its arguments, turns those into counts, a report
 * line and one verdict. DiagnoseQuickBooks joins the two and keeps failures in.
 * EndHiddenQuickBooks uses the same main window rule to choose what to end, and
 * QuickBooksAnswersRequests asks QuickBooks itself by opening a session.
 */
#include "uQBDiagnose.h"

#include "bridge/uMainThreadWait.h"
#include "platform/qbd/uQBKitTypes.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "platform/uErrors.h"
#include "platform/uProcessList.h"
#include "platform/uXWindows.h"

#include <QHash>
#include <algorithm>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

// QuickBooks' error number for "QuickBooks is not running".
constexpr int kNotRunningCode = 600;

// Falls back to the number as text when the account has no entry or the lookup fails; a negative
// uid means unknown and gives an empty name.
QString AccountName(qint64 uid)
{
    if (uid < 0)
        return {};
    struct passwd entry{};
    struct passwd *found = nullptr;
    // The found entry points into this buffer, so the name is copied into a QString before the
    // function returns.
    char buffer[1024];
    if (::getpwuid_r(uid_t(uid), &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return QString::number(uid);
    return QString::fromLocal8Bit(found->pw_name);
}

int Elevation(qint64 effectiveUid)
{
    if (effectiveUid < 0)
        return -1;
    return effectiveUid == 0 ? 1 : 0;
}

bool HasWindow(const TQBProc &p)
{
    // kUnknownMainWindow is not 0, so a process counts as having a window when the windows could
    // not be listed.
    return p.Wnd != 0;
}

// The main window of each process: its first visible unowned window, top of the stack first.
QHash<qint64, quint64> MainWindows(const QList<TXWindow> &windows)
{
    QHash<qint64, quint64> main;
    // The first match per process wins, so the list must come top of the stack first. Windows with
    // an owner, such as dialogs, are passed over.
    for (const TXWindow &w : windows)
        if (w.Visible && w.Owner == 0 && w.Pid != 0 && !main.contains(w.Pid))
            main.insert(w.Pid, w.Window);
    return main;
}

QString ReportLine(const std::vector<TQBProc> &procs, int ownElevation)
{
    QString report = QStringLiteral("Tavrel elevated=%1;").arg(ownElevation);
    for (const TQBProc &p : procs)
        report += QStringLiteral(" %1 pid %2 window=%3 hung=%4 access=%5 elevated=%6 other=%7 owner=%8;")
                      .arg(p.Exe)
                      .arg(p.Pid)
                      .arg(HasWindow(p) ? 1 : 0)
                      .arg(p.Hung ? 1 : 0)
                      .arg(p.FullAccess ? 1 : 0)
                      .arg(p.Elevated)
                      .arg(p.OtherUser)
                      .arg(p.Owner);
    return report;
}

} // namespace

// The tests run from the most specific cause to the least and the first that fits decides, so
// moving one changes verdicts. The result must come in reset, because Visible and Hidden are
// counted up from what they hold.
void DecideQBDiag(const std::vector<TQBProc> &procs, int ownElevation, TQBDiagResult &result)
{
    result.Report = ReportLine(procs, ownElevation);
    if (procs.empty()) {
        result.Kind = TQBDiag::qdNotRunning;
        return;
    }
    bool lockedHidden = false;
    bool quickBooksElevated = false;
    for (const TQBProc &p : procs) {
        if (HasWindow(p)) {
            ++result.Visible;
            // With Tavrel not elevated, a QuickBooks it cannot read is taken as elevated even when
            // its uid is unknown. With Tavrel elevated or unknown, only the process's own flag
            // counts.
            const bool elevatedLooking = p.Elevated == 1 || (ownElevation == 0 && !p.FullAccess);
            quickBooksElevated = quickBooksElevated || (p.OtherUser != 1 && elevatedLooking);
        } else if ((p.OtherUser == 0 || p.OtherUser == -1) && p.FullAccess) {
            // A process of unknown owner counts as ours here as long as its details can be read.
            ++result.Hidden;
        } else {
            // No window, and either another account's or not readable: it is kept out of the
            // Hidden count and matters only for the last verdict.
            lockedHidden = true;
        }
    }
    const auto any = [&procs](auto &&test) { return std::any_of(procs.begin(), procs.end(), test); };
    // Tavrel runs elevated while the user's own visible QuickBooks does not.
    if (ownElevation == 1
        && any([](const TQBProc &p) { return HasWindow(p) && p.OtherUser == 0 && p.Elevated == 0; })) {
        result.Kind = TQBDiag::qdTavrelElevated;
        return;
    }
    const auto other = std::find_if(procs.begin(), procs.end(),
                                    [](const TQBProc &p) { return HasWindow(p) && p.OtherUser == 1; });
    if (other != procs.end()) {
        result.Kind = TQBDiag::qdQBOtherAccount;
        result.Account = other->Owner;
        return;
    }
    if (ownElevation != 1 && quickBooksElevated) {
        result.Kind = TQBDiag::qdQBElevated;
        return;
    }
    if (result.Hidden > 0) {
        result.Kind = TQBDiag::qdHiddenCopy;
        return;
    }
    if (any([](const TQBProc &p) { return p.Hung; })) {
        result.Kind = TQBDiag::qdHung;
        return;
    }
    // qdHiddenLocked needs that no QuickBooks has a window. What is left over is qdOneVisible,
    // also when Visible is 2 or more.
    result.Kind = result.Visible == 0 && lockedHidden ? TQBDiag::qdHiddenLocked : TQBDiag::qdOneVisible;
}

std::vector<TQBProc> GatherQuickBooksProcesses()
{
    const qint64 ownSession = OwnLoginSession();
    const qint64 ownUid = qint64(::getuid());
    TXDesktop desktop;
    const QHash<qint64, quint64> mainWindows = MainWindows(desktop.Windows());
    std::vector<TQBProc> procs;
    for (const TProcessEntry &e : ProcessSnapshot()) {
        // QuickBooks in other login sessions is left out, so it appears in neither the report nor
        // the counts.
        if (!IsQuickBooksImageName(e.ImageName) || !SameLoginSession(e.LoginSession, ownSession))
            continue;
        TQBProc p;
        p.Pid = quint32(e.Pid);
        p.Session = e.LoginSession;
        p.Exe = e.ImageName;
        p.Wnd = desktop.Known() ? mainWindows.value(e.Pid, 0) : kUnknownMainWindow;
        // Each window gets up to 1000 ms to answer, so several hung copies add up. Without a
        // window list nothing is asked and nothing is called hung.
        p.Hung = desktop.Known() && p.Wnd != 0 && !desktop.Answers(p.Wnd, 1000);
        p.FullAccess = ProcessFullAccess(e.Pid);
        p.Elevated = Elevation(e.EffectiveUid);
        p.Owner = AccountName(e.Uid);
        // Ownership goes by the real uid and Elevated by the effective one, so a copy started by
        // this account with root rights is ours and elevated.
        p.OtherUser = e.Uid < 0 ? -1 : (e.Uid == ownUid ? 0 : 1);
        procs.push_back(std::move(p));
    }
    return procs;
}

void DiagnoseQuickBooks(TQBDiagResult &result)
{
    result = TQBDiagResult{};
    result.Kind = TQBDiag::qdNotRunning;
    try {
        DecideQBDiag(GatherQuickBooksProcesses(), Elevation(qint64(::geteuid())), result);
    } catch (...) {
        LogSwallowed("uQBDiagnose: DiagnoseQuickBooks");
        // Only the verdict is set here: a Report already written stays, and it is empty when
        // gathering itself failed.
        result.Kind = TQBDiag::qdOneVisible;
    }
}

int EndHiddenQuickBooks()
{
    try {
        TXDesktop desktop;
        // Without the window list each QuickBooks would look windowless and would be ended, so
        // nothing is done.
        if (!desktop.Known())
            return 0;
        const QHash<qint64, quint64> mainWindows = MainWindows(desktop.Windows());
        return SignalSessionProcesses(QuickBooksProcessNames(), SIGTERM,
                                      [&mainWindows](qint64 pid) { return !mainWindows.contains(pid); });
    } catch (...) {
        LogSwallowed("uQBDiagnose: EndHiddenQuickBooks");
        return 0;
    }
}

bool QuickBooksAnswersRequests()
{
    bool answers = true;
    // The worker may write to the local variable because this call returns only after it has
    // finished.
    RunOnWorkerAndWait([&answers] {
        const std::unique_ptr<IQBRequestProcessor> processor = NewQBRequestProcessor();
        try {
            processor->OpenConnection(QStringLiteral("Tavrel"));
            processor->CloseConnection();
        } catch (const EiqbError &e) {
            // An error from opening or closing means QuickBooks is there, except for number 600.
            answers = e.Code() != kNotRunningCode;
        }
    });
    return answers;
}
