/*
 * Keeps one hook table for the whole process, built empty on first call.
 */
#include "uInstallHooks.h"

TInstallHooks &InstallHooks()
{
    static TInstallHooks hooks;
    return hooks;
}
