#pragma once

#include "ui/uCardWidgets.h"

#include <functional>
#include <memory>

class QListWidget;
struct TQBSetupKit;

// The QuickBooks Desktop setup wizard: walks the user through QuickBooks' one-time approval of
// Tavrel for the current client's company file, then makes sure the file holds the firm's default
// accounts and names (uQBSetupFlow). Created once at start-up and kept; the clients hub shows it for
// the current client. Main thread only.

// What the wizard asks of the clients hub, set by the hub. Unset, nothing is hidden or shown.
struct TQBSetupHubHooks
{
    std::function<void()> HideClientsHub;   // before the first list search
    std::function<void()> ShowClientsHub;   // after the defaults are ensured
};
TQBSetupHubHooks &QBSetupHubHooks();

class TfQB_Setup_Instructions : public TCardWindow
{
    Q_OBJECT
public:
    explicit TfQB_Setup_Instructions(QWidget *owner = nullptr);
    ~TfQB_Setup_Instructions() override;

    // "Request QuickBooks Access": closes the form, lets it repaint and runs the request.
    void bConfigureClick();
    // "Cancel the Request": asks, and closes the form when the user cancels.
    void bExitClick();
    // The request: find QuickBooks, compare the company file, ensure the defaults. Ends the process
    // when QuickBooks is not found and the user gives up (through the detection's exit hook).
    void RunRequest();
    bool Running() const { return FRunning; }

    QListWidget *ListBoxPrograms = nullptr;   // hidden: the window lines of the last detection
    TQBSetupKit &Kit() { return *FKit; }

protected:
    // Any key pressed while the wizard has focus starts the request, Esc included.
    void keyPressEvent(QKeyEvent *event) override;
    // Keys pressed in its controls (a focused button) go to the form first, as the form's own.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Build();

    std::unique_ptr<TQBSetupKit> FKit;
    bool FRunning = false;
};

// Creates the wizard (start-up) and hands its kit objects to the release command.
void CreateQBSetupWizard();
// Shows the wizard for the current client (the clients hub's Configure, after its own checks).
void ShowQBSetupWizard();
// Closes the wizard when it is showing (Esc on the clients hub); false when it was not.
bool CloseQBSetupWizard();
