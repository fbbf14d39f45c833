#pragma once

// The one place where the program is wired. Lower layers reach the parts above them only through
// hooks (the hook structs, the Set... setters and the screen factories); every one of them is
// listed here once with what fills it. ProgramHookStates() answers, hook by hook, whether it is
// set, so a test can prove that nothing is left unset.
//
// A part of the program that lands fills its hooks in its own Wire... function below (or a new one
// called from WireProgram), in its subsystem's file under wiring/, and lists any new hook in
// ProgramHookStates(); the wiring names no window's control (a window fills the members that touch
// its controls through its own Fill...Hooks function). Setters that come with a
// working default and exist for tests (the file chooser, the browser, the presence sender, the card
// answer hook and the like) are not wiring and are not listed.
//
// Main thread, before RunProgramStart (the fillers run later, as the hooks say).

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TTavrelApplication;

struct THookState
{
    QString Hook;
    bool Set = false;
};
// For tests: every hook of the program with its state now.
std::vector<THookState> ProgramHookStates();

// The whole program, in the order main needs it. argc and argv must outlive the program start (the
// application object is made from them); app receives the application object.
void WireProgram(int &argc, char **argv, std::unique_ptr<TTavrelApplication> &app);

// What runs when the application is about to quit, in the order added: a Wire... function adds its
// clean-up steps here, because the application object does not exist yet while the program is wired.
// WireProgram starts the list afresh; AttachProgramEndSteps connects it to the application once (the
// program start calls it after making the application; WireProgram when one already exists).
void AtProgramEnd(std::function<void()> step);
void AttachProgramEndSteps();

// What main does once the program start has returned (the process then ends): the firm's windows,
// the splash and the main window are freed, the activity session ends, the data-change tracker
// lets go of the tables, the server log sends what it still holds and stops its worker, and the
// single-instance lock is let go.
void EndProgramModules();
// What runs once the program's message loop has ended: the presence beat and the Year view's
// fetches are joined.
void EndOfMessageLoop();

// The groups WireProgram calls, one per part of the program.
void WireInstallation();                        // the data layer's questions to installation and update
void WireRuleEngine();                          // timing log, check phrases, rules at posting
void WireStatementIntake();                     // the send statements window
void WireStatementPortal();                     // the portal inbox, its dock item and badge, the hub's link
void WireProcessingCenter();                    // the Processing Center window
void WireReview();                              // the review's accounts-map prefetch
void WireReviewCategorising();                  // the rule check and the office's rule changes
void WireReviewWindow();                        // the review window, its hand-off and presence
void WireStatementPage();                       // the statement page's browser set-up
void WireQBDPosting();                          // posting to QuickBooks Desktop, the review hand-off
void WirePosting();                             // posting's Activity lines, lists, Online sign-in repair, preflight dialogs
void WireQuickBooks();                          // QuickBooks Online settings, the Desktop kit's wait
void WireQuickBooksDesktop();                   // process diagnosis, prompt guard, QuickBooks detection
void WireAdministration();                      // account settings, users and workstations, first administrator
void WireActivityWindow(bool restoreProgress);  // the Activity window and the screen tracking
void WireDataModule();                          // cards, splash, Activity window for the data layer
void WireExceptionHandling();                   // every unhandled exception to the main form
void WireShell();                               // crash probe, single instance, main form, splash, run loop
void WireTrayAndShutdown();                     // tray commands, window guards, shutdown, dock badges
void WireProgramStart(int &argc, char **argv, std::unique_ptr<TTavrelApplication> &app);
void WireDataUpgrade();                         // the start-up's data upgrade, the wizard and what it moved
void WireAcademy();                             // the Academy's dock item, badge and dashboard tab

// Parts of the groups above, each called by its group; a test that reaches one part calls its own
// part of the wiring rather than a copy of it.
void WireKeywordChecks();                       // the rule tables' keyword overlap test and its text (rule engine)
void WireCheckWords();                          // the firm's check phrases from the service (rule engine)
void WireRulesWindow();                         // the rule tables' questions to the rules window, its extensions
void WireQuickRuleNames();                      // the quick rule panel's new names (review categorising)
void WireYearView();                            // the Year view from the hub and the menu, its fetches
void WireFirmDashboard();                       // the firm dashboard from the dock and the hub, its presence
void WireWebDashboardLinks();                   // the firm dashboard's native stand-in and Academy tab relay (Academy)
void WireIntegrationSettings();                 // the fetched integration settings to QuickBooks Online and the portal
void WireKeptLines();                           // the Processing Center's read of a statement's lines (Continue)
void WireRulePreflight();                       // the send loop's rule preflight (rules window)
void WireReviewHandOff();                       // the send's hand-off to the review window (review window)
void WireQBOSend();                             // the send loop's QuickBooks Online posting (send loop)
void WireQuickBooksCards();                     // the account wait card and posting's give-up cards (QuickBooks)
void WireDataCards();                           // the data module's questions and refusals as cards (data module)
void WireQBCallWaiter();                        // the QuickBooks Desktop calls run on a worker while the main thread waits (QuickBooks)
void WireReviewGrid();                          // the review grid's painter, menu, find bar and way out (review)
