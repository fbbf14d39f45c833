/*
 * Keeps one version string behind a mutex so that setter, getter and clearer may run on different
 * threads; callers receive a copy.
 */
#include "uUpdate.h"

#include <mutex>

namespace {

std::mutex g_lock;
QString g_justUpdated;

} // namespace

QString JustUpdatedVersion()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_justUpdated;
}

void SetJustUpdatedVersion(const QString &version)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_justUpdated = version.trimmed();
}

void ClearJustUpdatedVersion()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_justUpdated.clear();
}
