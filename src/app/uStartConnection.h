#pragma once

// The data module's place in the program start: its creation, which finds the data folder, waits
// for the cloud service and opens the firm's core tables. Its hooks are filled by the program's
// wiring (uProgramWiring). Main thread.

// Creates DataModule1 and runs its start-up; answers whether the cloud connection is ready.
bool CreateDataModuleAtStart();
