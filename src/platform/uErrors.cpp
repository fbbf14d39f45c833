#include "uErrors.h"

#include <QtDebug>

#include <exception>

void LogSwallowed(const char *where) noexcept
{
    try {
        throw;
    } catch (const std::exception &e) {
        qWarning("%s: %s (ignored)", where, e.what());
    } catch (...) {
        qWarning("%s: an error of an unknown kind (ignored)", where);
    }
}
