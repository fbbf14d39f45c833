#pragma once

// The QuickBooks release registry: the screens that hold QuickBooks Desktop kit objects hand them
// over here, and "Release QuickBooks" (src/shell's tray commands) closes their connections.
//
// Main thread only.

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class TiqbComponent;

// The screens whose QuickBooks Desktop kit objects the release closes, in the order it closes them.
enum class TQBReleaseScreen
{
    ProcessingCenter,   // iqbObjSearch1-3, iqbAccount1-3, iqbJournalEntry1, iqbDeposit1, iqbCheck0-1,
                        // iqbCCCredit1, iqbCCCharge1
    RulesScreen,        // iqbVendor1, iqbAccount1, iqbCustomer1, iqbAccount2
    Clients,            // iqbObjSearch1-16
    QBSetup,            // iqbObjSearch1, iqbAccount1, iqbVendor1, iqbCustomer1 (when the screen exists)
};

// One object the release closes: its name (for the log) and how to close its connection (a
// failure is skipped by the release).
struct TQBReleaseEntry
{
    QString Name;
    std::function<void()> Close;
};

// A screen hands over its kit objects in its own listed order when it creates them and takes them
// back (UnregisterQBReleaseObjects) before it frees them. Registering again replaces the list.
void RegisterQBReleaseObjects(TQBReleaseScreen screen, std::vector<TQBReleaseEntry> entries);
void RegisterQBReleaseObjects(TQBReleaseScreen screen, const std::vector<std::pair<QString, TiqbComponent *>> &objects);
void UnregisterQBReleaseObjects(TQBReleaseScreen screen);
// Every registered object, screens in release order.
std::vector<TQBReleaseEntry> QBReleaseObjects();

// Tests: forgets every registered object.
void ResetQBReleaseForTests();
