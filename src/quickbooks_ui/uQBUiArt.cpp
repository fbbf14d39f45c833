/*
 * Registers the compiled-in pictures once, however often it is called.
 */
#include "uQBUiArt.h"

#include <QtGlobal>

void InitQBScreensArt()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(qbuiart);
        return true;
    }();
    (void)done;
}
