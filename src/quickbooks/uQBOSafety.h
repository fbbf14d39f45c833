#pragma once

#include "platform/uCurrency.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

class QJsonArray;

// Posting to QuickBooks Online must never post a statement line twice, also when a run is resumed on
// this computer or another. QuickBooks Online treats two posts with one request id as one, so every
// request id is derived from the line itself: the same line of the same statement gives the same id.

// The request id of a key: empty when the trimmed key is empty; else the MD5 digest of the UTF-8 bytes
// of (trimmed key + "|" + suffix) as 32 lower-case hex digits in the 8-4-4-4-12 groups of a GUID.
QString QBORequestId(const QString &AKey, const QString &ASuffix);

// One statement line as the index sees it.
struct TQBOReqRow
{
    QString Date;
    QString Desc;
    QString Total;
    bool Send = false;   // ticked for sending
};

// The rows of one statement by key: how many rows with the same key are already out of the send
// (their count enters the request id, so two identical lines get different ids), and which ticked
// rows a transaction found in QuickBooks Online takes out of the send.
class TQBOReqIndex
{
public:
    TQBOReqIndex(const QVector<TQBOReqRow> &ARows, bool ADupGuard);

    // The number of rows indexed (the caller rebuilds the index when the row count changes).
    int Count() const { return static_cast<int>(FRows.size()); }
    // How many rows with this key are not ticked: the amount key for a check, else the description
    // key; 0 when no row has the key.
    int Placed(const QString &ADate, const QString &ADesc, const QString &ATotal, bool AIsCheck) const;
    // A transaction found in QuickBooks Online takes the first ticked row with this description key.
    void MarkSingle(const QString &ADate, const QString &ADesc, const QString &ATotal);
    // The same for a check, by the amount key; with the guard on a row whose description holds
    // "CHECK" is preferred.
    void MarkCheck(const QString &ADate, const QString &ATotal);

    // The row as it stands now (Send cleared by the marks).
    const TQBOReqRow &Row(int i) const { return FRows.at(i); }

private:
    static QString DescKey(const QString &ADate, const QString &ADesc, const QString &ATotal);
    static QString AmountKey(const QString &ADate, const QString &ATotal);
    void MoveOut(int ARow);

    QVector<TQBOReqRow> FRows;
    bool FGuard = false;
    QHash<QString, int> FNotSentDesc;
    QHash<QString, int> FNotSentAmt;
    QHash<QString, QList<int>> FTickedDesc;
    QHash<QString, QList<int>> FTickedAmt;
};

// What QuickBooks Online holds for a check number, from its purchases with that number:
// 0 a matching purchase exists (same date, amount within half a cent, same account when one is
// given, a check or no payment type, not a credit); 1 purchases exist but none matches (AFirstOther
// describes the first: "mm/dd/yyyy, $1,234.56"); 2 none exists.
int MatchCheckPurchases(const QJsonArray *APurchases, const QString &ADate, const QString &AAccountId,
                        Currency AAmount, QString &AFirstOther);
