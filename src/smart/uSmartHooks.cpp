/*
 * Holds the one hook table, built on the first call.
 */
#include "uSmartHooks.h"

TSmartHooks &SmartHooks()
{
    static TSmartHooks hooks;
    return hooks;
}
