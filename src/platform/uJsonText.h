#pragma once

#include <QString>
#include <QStringView>

// JSON string escaping: \b \t \n \f \r \" \\ and \uXXXX (upper-case hex) for other controls;
// everything else as it is. A text with nothing to escape comes back unchanged.
QString JsonEscape(const QString &text);
QString JsonQuote(const QString &text);
// Appends the text quoted and escaped as above (for writers that build a document in one string).
void AppendJsonQuoted(QString &out, QStringView text);
