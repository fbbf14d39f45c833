/*
 * Keeps one list of closable QuickBooks objects per screen and joins the lists on request.
 */
#include "services/uQBRelease.h"

#include "platform/qbd/uQBComponent.h"

#include <QMap>

namespace {

// QMap iterates by key, so the enum's order decides the release order, whichever screen registered
// first.
QMap<int, std::vector<TQBReleaseEntry>> &Registered()
{
    static QMap<int, std::vector<TQBReleaseEntry>> registered;
    return registered;
}

} // namespace

void RegisterQBReleaseObjects(TQBReleaseScreen screen, std::vector<TQBReleaseEntry> entries)
{
    Registered().insert(int(screen), std::move(entries));
}

void RegisterQBReleaseObjects(TQBReleaseScreen screen, const std::vector<std::pair<QString, TiqbComponent *>> &objects)
{
    std::vector<TQBReleaseEntry> entries;
    for (const auto &[name, object] : objects) {
        if (!object)
            continue;
        // The entry holds a bare pointer, so the screen must unregister before freeing the object;
        // lists already fetched from QBReleaseObjects keep their copies.
        TiqbComponent *component = object;   // a lambda takes no structured binding before clang 16
        entries.push_back({name, [component] { component->CloseQBConnection(); }});
    }
    RegisterQBReleaseObjects(screen, std::move(entries));
}

void UnregisterQBReleaseObjects(TQBReleaseScreen screen)
{
    Registered().remove(int(screen));
}

std::vector<TQBReleaseEntry> QBReleaseObjects()
{
    std::vector<TQBReleaseEntry> all;
    for (const auto &entries : Registered())
        all.insert(all.end(), entries.begin(), entries.end());
    return all;
}

void ResetQBReleaseForTests()
{
    Registered().clear();
}
