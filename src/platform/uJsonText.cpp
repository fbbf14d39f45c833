/*
 * Writes text as JSON string content in two passes: a scan for characters that need escaping, then
 * a copy with escapes only when the scan finds one. The escape and append functions share both
 * passes.
 */
#include "uJsonText.h"

namespace {

// Must cover each character AppendEscaped changes, because a text that passes here is written out
// raw.
bool NeedsEscape(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\'))
            return true;
    return false;
}

void AppendEscaped(QString &out, QStringView text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x08: out += QLatin1String("\\b"); break;
        case 0x09: out += QLatin1String("\\t"); break;
        case 0x0A: out += QLatin1String("\\n"); break;
        case 0x0C: out += QLatin1String("\\f"); break;
        case 0x0D: out += QLatin1String("\\r"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        default:
            if (c.unicode() < 0x20)
                out += QLatin1String("\\u") + QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
            else
                out += c;
        }
    }
}

} // namespace

QString JsonEscape(const QString &text)
{
    if (!NeedsEscape(text))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    AppendEscaped(out, text);
    return out;
}

QString JsonQuote(const QString &text)
{
    return QLatin1Char('"') + JsonEscape(text) + QLatin1Char('"');
}

void AppendJsonQuoted(QString &out, QStringView text)
{
    out += QLatin1Char('"');
    if (NeedsEscape(text))
        AppendEscaped(out, text);
    else
        out += text;
    out += QLatin1Char('"');
}
