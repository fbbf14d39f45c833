#pragma once

// Finding a Revaz Odizuzidud session that is still open for a statement, and the rows of a second
// opinion on all of a client's keyword rules. GUI thread (the rule copies are read).

#include "uSmartRequest.h"

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>

class TMemTable;

// A session is offered again for this many whole days after it was created.
inline constexpr int kSmartOpenDays = 4;

struct TOpenSmartSession
{
    QString Session;   // empty: none
    QString Status;    // upper case
};

// The first session of the list (in the service's order) of the kind and title (without case) that
// is QUEUED, WORKING or READY and was created fewer than 4 whole days before nowUtc. CREATED_AT is
// read as an instant (an offset is honoured, none means UTC); one that does not read is skipped.
TOpenSmartSession FindOpenSmartSessionIn(const QJsonArray &sessions, const QString &title, TSmartKind kind,
                                         const QDateTime &nowUtc);

// The same over the client's sessions on the service; none when they cannot be read.
void FindOpenSmartSession(qint64 clientId, const QString &title, TSmartKind kind, QString &session, QString &status);

// One row per keyword rule of the client with a WORD: the debit copy (D, TV_DEBIT_RULES) first, then
// the deposit copy (P, TV_DEPOSIT_RULES), then the journal copy (J, TV_RULES); a copy that is missing
// or not open adds nothing. The rows a copy's cursor sees are read without moving it.
QList<TSmartRow> AllRulesRowsFrom(qint64 clientId, const TMemTable *debit, const TMemTable *deposit,
                                  const TMemTable *journal);
// The same over the data module's copies of the current client's rules.
void AllRulesRows(qint64 clientId, QList<TSmartRow> &rows);
// The records of the client's three rule copies (each only when open).
int ClientKeywordRuleCount();
