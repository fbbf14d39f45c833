#pragma once

// Lines already in QuickBooks: after a send that stopped part-way, the lines that reached
// QuickBooks come back unticked. A line unticked now that was ticked when the review of the same
// statement last closed went to QuickBooks in between. The per-statement lists live for the run of
// the program (never stored). GUI thread.

#include <QHash>
#include <QSet>
#include <QString>

class TMemTable;
class TReviewRows;

class TInQBMarks
{
public:
    QSet<QString> InQB;                 // keys of the lines already in QuickBooks for the statement shown
    QString InQBUID;
    QHash<QString, QString> CloseByUID; // per statement: unticked keys at the last close
    QHash<QString, QString> InQBByUID;  // per statement: marked and still unticked at the last close
    QString CloseUID;
    QString CloseUnticked;

    // The key list ("\n" + key + "\n" + key + "\n" ...) of the unticked lines; empty when the table
    // is closed or empty.
    static QString UntickedKeyList(TMemTable &lines);
    // Builds InQB for the statement shown from openedUnticked, the key list of the lines unticked
    // when the window showed it (the window's list: the tick click shortens it when the user
    // confirms ticking one of them).
    void MarkAlreadyInQB(const TMemTable *completed, const QString &openedUnticked);
    void RememberCloseTicks(const TMemTable *completed, TMemTable &lines);
    int CountInQBUnticked(const TReviewRows &rows) const;
    QString AlreadyInQBText(const TReviewRows &rows) const;
};
