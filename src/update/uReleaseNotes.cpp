/*
 * Sorts the text of an update offer line by line: decoration is dropped, marks are cut off, and
 * what remains keeps its order as typed entries.
 */
#include "uReleaseNotes.h"

#include <QRegularExpression>

namespace {

bool MadeOnlyOf(const QString &text, QChar c)
{
    for (const QChar ch : text)
        if (ch != c)
            return false;
    // An empty text passes the loop untested, so it is refused here.
    return !text.isEmpty();
}

bool Skipped(const QString &trimmed)
{
    if (MadeOnlyOf(trimmed, QLatin1Char('=')))
        return true;
    // "---" stays and becomes text; "----" is dropped.
    if (trimmed.size() > 3 && MadeOnlyOf(trimmed, QLatin1Char('-')))
        return true;
    return trimmed.startsWith(QLatin1Char('(')) && trimmed.endsWith(QLatin1Char(')'));
}

} // namespace

QList<TNoteLine> ParseReleaseNotes(const QString &notes)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = notes.split(lineEnd);
    // The text's last line end ends the last line; it does not start an empty one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QList<TNoteLine> result;
    for (QString line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            result.append({TNoteKind::Space, QString()});
            continue;
        }
        if (Skipped(trimmed))
            continue;
        // Marks are looked for in the untrimmed line: "* item" becomes the bullet "item", while an
        // indented " - item" stays text with its indent.
        if (line.startsWith(QLatin1String("* ")))
            line.replace(0, 1, QLatin1Char('-'));
        if (line.startsWith(QLatin1String("# ")))
            result.append({TNoteKind::Heading, line.mid(2)});
        else if (line.startsWith(QLatin1String("- ")))
            result.append({TNoteKind::Bullet, line.mid(2)});
        else
            result.append({TNoteKind::Text, line});
    }
    return result;
}
