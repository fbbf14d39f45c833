#pragma once

#include <QString>

// JSON string escaping: \b \t \n \f \r \" \\ and \uXXXX (upper-case hex) for other controls;
// everything else as it is. A text with nothing to escape comes back unchanged.
QString JsonEscape(const QString &text);
QString JsonQuote(const QString &text);
