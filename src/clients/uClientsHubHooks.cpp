/*
 * Fills the data module's screen hooks with lambdas that ask ClientsHub() for the hub at each
 * call, so none of them keeps a pointer to it. The focus hooks do nothing while the hub is hidden.
 */
#include "uClientsHubHooks.h"

#include "clients/uClients.h"
#include "data/uDataHooks.h"

#include <QLineEdit>
#include <QPushButton>

void FillClientsHubHooks(TClientsScreenHooks &screen)
{
    screen.FocusClientName = [] {
        TfClients *hub = ClientsHub();
        if (hub->isVisible() && hub->NameBox() && hub->NameBox()->isEnabled())
            hub->NameBox()->setFocus();
    };
    screen.FocusFileButton = [] {
        TfClients *hub = ClientsHub();
        if (hub->isVisible() && hub->FileButton() && hub->FileButton()->isVisible() && hub->FileButton()->isEnabled())
            hub->FileButton()->setFocus();
    };
    screen.ShowStepsPanel = [](bool visible) { ClientsHub()->ShowStepsPanel(visible); };
    screen.FocusHelperOff = [] { ClientsHub()->SetFocusHelper(false); };
}
