#pragma once

// The start-up flow: what the main form does when it is first shown. It puts the dock on the
// desktop, fetches the integration settings, signs the operating-system user in on this computer's
// workstation and filters the send queue and the task views to it, starts the presence heartbeat,
// shows the administrator's items, records the login on the service, starts the server log worker
// and hands a newer release to the update flow. Steps that belong to other parts of the program
// (data upgrade, leftover check, switch-over, update check, What's new, portal and Academy badges,
// the first administrator, pending statements) are hooks, skipped with a log line until set.
//
// Main thread only.

#include "services/uWorkstation.h"

#include <QString>

#include <functional>
#include <optional>

class TfTavrel;

struct TStartupFlowHooks
{
    // Data upgrade and the older release (answers false when the program must end).
    std::function<bool()> DataUpgrade;
    std::function<void()> LeftoverCheck;
    std::function<void()> SwitchOver;
    // Starts the automatic update check with this copy's version text.
    std::function<void(const QString &version)> CheckForUpdate;
    // Offers to set up the first administrator (the firm's name, the user); true when one was set up.
    std::function<bool(const QString &firmName, const QString &user)> OfferFirstAdmin;
    std::function<void()> StartDKMBadgeCheck;
    std::function<void()> AcademyRefreshBadge;
    std::function<void()> WhatsNewCheckOnStart;
    std::function<void()> WhatsNewFromMenu;
    // A newer release is published: the update flow replaces this copy.
    std::function<void(const QString &serviceVersion)> UpdateToNewerRelease;
    // Shows the QuickBooks not-ready card for an error text, for inspection (TAVREL_QA_QBCARD).
    std::function<void(const QString &errorText)> ShowQBNotReadyCard;
    // Offers the choice for statements still pending in this workstation's queue.
    std::function<void()> OfferPendingStatements;
    // The Activity window: progress lines, a line in bold and bringing it forward.
    std::function<void(const QString &line)> ActivityLine;
    std::function<void(const QString &line)> ActivityBoldLine;
    std::function<void()> ShowActivityWindow;
    // Ends the program (the default quits the application).
    std::function<void()> Terminate;
};
TStartupFlowHooks &StartupFlowHooks();

// Runs the flow for the main form; answers false when it ended the program.
bool RunStartupFlow(TfTavrel *form);

// The start-up flow's step that opens the data module's views of the workstation: the send queue
// (rows not sent yet), the read statements and the queue, the statements still being read. An
// empty or non-numeric workstation shows no rows.
void SignInWorkstation(TfTavrel *form, const QString &workstation);

// The start-up flow's step for the dock's badges: the portal's check, and the Academy's refresh now
// and every half hour on the form's program timer FAcademyTimer (made once).
void StartTheBadges(TfTavrel *form);

// --- the flow's decisions -------------------------------------------------------------------------

// Whether the service's version is newer than this copy's. Both are compared part by part as dotted
// versions (2.26.07.144 is older than 2.26.11.17). The service's row may also hold the older digits
// form (2261118): it is then compared with this copy's digits. Anything that does not read as a
// version counts as "no newer version".
bool ServiceVersionIsNewer(const QString &serviceVersion, const QString &ownVersion);

// The version digits: every character that is not a decimal digit removed (2.26.11.17 → 2261117).
QString VersionDigits(const QString &version);

// The not-linked card's body for the user.
QString NotLinkedBody(const QString &winUser);
