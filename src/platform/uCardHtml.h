#pragma once

// The escape of the cards' small HTML subset, for the layers that write card texts without drawing
// them (the review's model); the card kit's other text routines are in ui/uCardText.h.

#include <QString>

// "&" -> "&#38;", then "<" -> "&#60;" and ">" -> "&#62;". Every value from data goes through this
// before it is put between tags.
QString CardHtmlEscape(const QString &text);
