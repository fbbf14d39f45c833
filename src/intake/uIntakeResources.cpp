/*
 * Registers the intake resources once, however often it is called.
 */
#include "uIntakeResources.h"

#include <QtGlobal>

void InitIntakeResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(intake);
        return true;
    }();
    (void)done;
}
