#pragma once

// What QuickBooks Online's answer to a post says of the entity posted, read without building the
// answer's objects: a post counts as sent only when its answer shows the entity it made. Any
// thread.

#include <QByteArray>
#include <QLatin1String>

enum class TQBOAnswerShows
{
    Entity,      // the answer holds the member of the kind posted as an object with a non-blank Id
    NoEntity,    // a JSON object without it
    Unreadable,  // no JSON object
};

// The answer's body read for AMember ("Deposit", "Purchase", "JournalEntry"...). Read as Qt's
// JSON reader reads it: where a member is named twice the last one counts, and an Id that is not
// text counts unless it is null.
TQBOAnswerShows QBOAnswerShows(const QByteArray &ABody, QLatin1String AMember);
