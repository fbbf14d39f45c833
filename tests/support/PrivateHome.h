#pragma once

// A home of the run's own for a test or benchmark program: a fresh folder under the temporary
// folder that HOME, XDG_CONFIG_HOME (.config), XDG_DATA_HOME (.local/share) and XDG_CACHE_HOME
// (.cache) point at, so that nothing the program's code writes (its data folder, the update's
// downloads, the activity log and the program's logs, settings) reaches the folders of the account
// that runs it. TAVREL_TEST_HOME names it; a child that a test starts inherits the variables and
// keeps its parent's home, which lives as long as the parent. Made before anything reads a folder
// (the program's folder helpers and Qt's standard paths read the variables when asked) and removed
// with the object.
#include <memory>

class QTemporaryDir;

class TPrivateHome
{
public:
    TPrivateHome();
    ~TPrivateHome();
    TPrivateHome(const TPrivateHome &) = delete;
    TPrivateHome &operator=(const TPrivateHome &) = delete;

    // False when no folder could be made: the program must not run on the account's own folders.
    bool Ok() const { return FOk; }

private:
    std::unique_ptr<QTemporaryDir> FDir;
    bool FOk = false;
};
