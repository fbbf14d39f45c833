/*
 * Holds the single hook set that wiring fills and callers share, and remembers logged names so
 * repeats stay quiet.
 */
#include "uClientsHooks.h"

#include <QSet>
#include <QtGlobal>

TClientsHubHooks &ClientsHubHooks()
{
    static TClientsHubHooks hooks;
    return hooks;
}

void NoteHubHookUnset(const char *name)
{
    static QSet<QString> noted;
    const QString key = QString::fromLatin1(name);
    if (noted.contains(key))
        return;
    noted.insert(key);
    qInfo("clients hub: %s is not available in this build; skipped", name);
}
