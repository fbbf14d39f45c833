#pragma once

// The posting marker and the statement-row pieces of the duplicate guard that the data layer shares
// with posting.
//
// The posting marker is one line of text that says when, by whom, on which machine and workstation
// and with which program version the posting of a statement started, and, once finished, when it was
// done:
//   RAZODE1|started=2024-03-05T14:22:01|user=anna|machine=desk-3|ws=2|ver=2.26.12.100|done=…
// It is written into the task's TRANSACTIONS_LOG on the service and into a marker file in the data
// folder when a posting starts; posting appends the done time; the duplicate guard reads it back.
// All functions here are pure and thread-safe.

#include "platform/uCurrency.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// What a marker says. Started is invalid (the "zero" time) when the marker has none that reads.
struct TGuardMarker
{
    bool Valid = false;
    bool Done = false;
    QDateTime Started;
    QString User;
    QString Machine;
    QString Ws;
    QString Ver;
};

// One statement row as the guard compares it with QuickBooks.
struct TGuardRow
{
    int RecNo = 0;            // record number of the statement row
    QDateTime Date;           // the row's date
    QString DateText;         // the row's date as shown
    QString Desc;             // the description after NormaliseGuardMemo
    Currency Amount;          // negative for "(DB)" rows
    bool Ticked = false;      // ticked for sending
};

// The marker of a posting that starts at started. Every value is trimmed and has "|" turned into "/"
// and "=" into "-", so no value can break the format.
QString MakePostingMarker(const QString &user, const QString &machine, const QString &ws,
                          const QString &ver, const QDateTime &started);
// The marker with its done time: a text that is no marker becomes "RAZODE1|done=…"; a marker that
// is already done comes back trimmed and unchanged.
QString AppendPostingDone(const QString &marker, const QDateTime &done);
// Reads a marker; a text that does not begin with "RAZODE1|" (any letter case) is not Valid.
TGuardMarker ParsePostingMarker(const QString &text);

// The description of a statement line as the guard and the data module compare it: the first
// "(DB) " is removed (letter case ignored) and makes a positive amount negative; the first "(CR) "
// is removed; every "***" becomes one blank.
QString NormaliseGuardMemo(const QString &memo, Currency &amount);

// Reads a row or marker date: "m/d/yyyy" or "m/d/yy" (two-digit years from 2000), or
// "yyyy-mm-dd" with an optional "Thh:nn:ss". False for anything else or a date that does not exist.
bool ParseGuardDate(const QString &text, QDateTime &date);

// Replaces the file at path with lines (UTF-8 with a byte-order mark, one line each) or leaves it
// as it was: written to a temporary file, flushed and moved over it. Never raises; false when
// anything failed (the caller then falls back to a plain save).
bool AtomicWriteText(const QString &path, const QStringList &lines);
