#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The statement account links screen's list, without a window: the rows, their order, the client
// and text filter, the grid's cells, the empty-list message and the count line. Pure; any thread.

struct TLinkRow
{
    qint64 Id = 0;
    qint64 ClientId = 0;
    QString Client;     // the client's name as the client box lists it, else "Client #" + id
    QString FileAcct;   // the statement name
    QString QBAcct;     // the QuickBooks account
    QString User;       // SRC_USER
    QString Ws;         // SRC_WORKSTATION
    bool IsCC = false;
    QDateTime At;       // SRC_AT
};

// Newest first by At; equal times by the higher Id first.
void SortLinkRows(QList<TLinkRow> &rows);

// The indexes of the rows shown for a client (0: all clients) and a search text: a row whose
// statement name, QuickBooks account or client name contains the search's key (NormaliseAcctName).
QList<int> FilterLinkRows(const QList<TLinkRow> &rows, qint64 clientId, const QString &search);

// The six cells of a row: "   " + client, statement name, account, "Credit card" / "Bank", the
// user ("?" when empty) with " on " + workstation, the date "mm/dd/yyyy" (empty without one).
QStringList LinkRowCells(const TLinkRow &row);

// The message in an empty grid: whether the firm has links at all decides it.
QString LinkGridEmptyText(bool anyLinks);
// "3 links", "1 link", "2 of 5 links"; empty without links.
QString LinkCountText(int shown, int total);
