#pragma once

// Row keys of a journal entry's statement rows, and the match that finds the rows a sent part of the
// entry carried, so posting can untick exactly those. Pure; thread-safe.

#include <QList>
#include <QString>

// One statement row, or one sent journal line, by its date, description and total.
struct TJERowKey
{
    int RecNo = 0;          // record number of a statement row
    QString Key;            // date + "|" + description + "|" + total
    QString DateAmount;     // date + "|" + total
    bool IsCheck = false;
};

// Pairs each sent key with one statement row, every row claimed once: first every sent key that is
// not a check claims the first unclaimed row with the same Key; then every check key claims the
// first unclaimed check row with the same DateAmount, failing that the first unclaimed other row
// with the same DateAmount. Answers the RecNo of every claimed row in the order of the claims;
// sent keys that find nothing are skipped.
QList<int> MatchSentRowKeys(const QList<TJERowKey> &rows, const QList<TJERowKey> &sent);
