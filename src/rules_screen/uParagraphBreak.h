#pragma once

#include <QString>

// The blank line between two paragraphs of a card's or a dialog's text.
inline const QString kTwoBreaks = QStringLiteral("\r\n\r\n");
