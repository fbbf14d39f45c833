#pragma once

// The data module's place in the program start: its hooks into the Activity window, the cards and
// the start's own steps, and its creation, which finds the data folder, waits for the cloud service
// and opens the firm's core tables. Main thread.

// Fills the data module's hooks (uDataHooks.h) from the card kit and the program start's hooks.
// The main block adds what lies above this folder (the rule engine's keyword test, the QuickBooks
// timing folder).
void ConnectDataModuleHooks();

// Creates DataModule1 and runs its start-up; answers whether the cloud connection is ready.
bool CreateDataModuleAtStart();
