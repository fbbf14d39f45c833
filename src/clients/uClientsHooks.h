#pragma once

// What the clients hub reaches of screens built elsewhere. Each hook is set by the program wiring
// (app/uProgramWiring) for the subsystem that owns the screen; all are called on the GUI thread.
// An unset hook is skipped: its button or line is hidden on the hub, and a call is logged once.

#include <QString>

#include <functional>

class QWidget;

struct TClientsHubHooks
{
    // Dashboards: the Year view of a client (0 or less: the one seen last) and the firm dashboard
    // focused on a client ("Transaction Report").
    std::function<void(qint64 clientId)> ShowYearView;
    std::function<void(qint64 clientId)> ShowFirmDashboard;
    // Smart categorization: adds the industry line to the panel right of the control; false when it
    // added none. RefreshIndustryLine shows a client's industry in it.
    std::function<bool(QWidget *panel, int top, QWidget *rightOf)> CreateIndustryLine;
    std::function<void(qint64 clientId, const QString &clientName)> RefreshIndustryLine;
    // Statement portal: the inbox, focused on a portal client id (may be empty).
    std::function<void(const QString &portalClientId)> OpenPortalInbox;
    // QuickBooks link: the account links screen with a client pre-selected, and the QuickBooks
    // Desktop setup window, and closing that window (Esc on the hub: true when it was showing).
    std::function<void(qint64 clientId)> ShowAccountLinks;
    std::function<void()> ShowQBDesktopSetup;
    std::function<bool()> CloseQBDesktopSetup;
    // QuickBooks link (prompt guard): lowers this program's topmost windows while the browser of a
    // sign-in is in front, and restores them.
    std::function<void()> LowerOwnTopmost;
    std::function<void()> RestoreOwnTopmost;
    // Rules screen: shows it modally; switches the data-aware controls of its nine data sets off
    // (false) and on again (true) around a list read.
    std::function<void()> ShowRulesScreen;
    std::function<void(bool enabled)> SetRulesScreenControlsEnabled;
    // Review window: the quick-rule panel's loading step ("accounts", "vendors", "customers").
    std::function<void(const QString &stage)> QuickRuleLoadStep;
    // Main window: the hub closed (its pending edit saved); the windows its opening put away come
    // back as the user left them.
    std::function<void()> Closed;
};

TClientsHubHooks &ClientsHubHooks();

// Calls a hook when it is set; logs once per name that it was skipped otherwise.
void NoteHubHookUnset(const char *name);
