#pragma once

// The release notes of an update offer, read into the lines the offer draws. A CR LF pair, a lone
// LF and a lone CR each end a line. In order: a blank line is space; a line of "=" only, a line of
// more than three "-" only, and a line in parentheses are skipped; "* " reads as "- "; "# " starts a
// heading, "- " a bullet; anything else is text.

#include <QList>
#include <QString>

enum class TNoteKind
{
    Space,
    Heading,
    Bullet,
    Text
};

struct TNoteLine
{
    TNoteKind Kind = TNoteKind::Text;
    QString Text;   // without the mark; a bullet's text without "- "
    bool operator==(const TNoteLine &other) const = default;
};

QList<TNoteLine> ParseReleaseNotes(const QString &notes);
