#pragma once

#include <QString>

// The release code's failure return: puts text into *error (when the caller asked for it) and
// answers false, so a check reads `return FailWith(error, ...)`.
inline bool FailWith(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}
