#pragma once

// What the clients hub answers for itself: the members of the data module's clients-screen hooks
// that move the focus to its controls or show its panels, filled by the hub's own function so that
// the wiring never names one of its controls. Each makes the one hub on first use. Main thread.

struct TClientsScreenHooks;

void FillClientsHubHooks(TClientsScreenHooks &screen);
