/*
 * Escapes text for the cards' HTML; "&" goes first, or "<" would become "&#38;#60;".
 */
#include "uCardHtml.h"

QString CardHtmlEscape(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&#38;"));
    out.replace(QLatin1Char('<'), QLatin1String("&#60;"));
    out.replace(QLatin1Char('>'), QLatin1String("&#62;"));
    return out;
}
