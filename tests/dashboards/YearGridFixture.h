/*
 * Builds a snapshot in memory, piece by piece, and turns it into a grid for one year. The adding
 * methods of TSnap append to the same snapshot and return the object, so calls can be chained.
 * Statements, marks and removals refer to an account by its position, so add the accounts first.
 * Dates are derived from the given month or fixed, never read from the clock.
 */
#pragma once

// Small snapshots for the Year view's grid and cards: accounts, statements, removals and marks
// written inline, on a fixed Today (August 15, 2025) with the sent check done.

#include "dashboards/uYearGrid.h"

// UTC keeps the results the same in whatever time zone the tests run.
inline TYGTime At(int year, int month, int day, int hour = 10, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

struct TSnap
{
    TYGSnapshot S;

    TSnap()
    {
        // Mark copies this id, so a test that changes it must do so before adding marks.
        S.ClientId = 5;
        S.ClientName = QStringLiteral("Acme Bakery");
        S.Today = QDate(2025, 8, 15);
        S.SentCheck = 1;
        S.MarksOk = true;
    }
    TSnap &Account(const QString &name, bool card = false, const QString &last4 = {})
    {
        S.Accounts.append({name, card, last4});
        return *this;
    }
    // A statement of the account in a month (year, month; 0 for none) in a state.
    TSnap &Statement(int acct, int year, int month, int state, bool legacy = false)
    {
        TYGStatement s;
        // Numbered from the size before appending, so the first statement is U1.
        s.UID = QStringLiteral("U%1").arg(S.Statements.size() + 1);
        s.Acct = acct;
        // Without a month the number is -1 and the period and upload are left unset.
        s.MonthNo = month > 0 ? MonthNumber(year, month) : -1;
        if (month > 0) {
            s.DateFrom = QDate(year, month, 1);
            // The last day of the month, whatever its length: February 2025 goes to March 1, then
            // back to February 28.
            s.DateTo = s.DateFrom.addMonths(1).addDays(-1);
            // A March statement is uploaded on April 3.
            s.Uploaded = At(year, month, 1).addMonths(1).addDays(2);
            s.UploadedBy = QStringLiteral("Ann");
        }
        s.Lines = 12;
        s.State = state;
        s.Legacy = legacy;
        if (state == 1) {
            // The day after the upload, or a fixed day when there is no upload to count from.
            s.Sent = s.Uploaded.isValid() ? s.Uploaded.addDays(1) : At(2025, 2, 3);
            s.SentBy = QStringLiteral("Bob");
        }
        if (state == 3 || state == 4)
            s.Converted = s.Uploaded.addSecs(600);
        if (state == 4)
            s.Why = QStringLiteral("The totals do not match the statement.");
        S.Statements.append(s);
        return *this;
    }
    // Needs at least one statement. Use the reference before adding another, since appending may
    // move the list's items.
    TYGStatement &Last() { return S.Statements.last(); }
    TSnap &Mark(int acct, int year, int month, int status, qint64 id, const QString &note = {})
    {
        TYGMark mark;
        mark.Acct = acct;
        mark.M.Id = id;
        mark.M.ClientId = S.ClientId;
        // An unknown position gives an empty name instead of failing.
        mark.M.Account = S.Accounts.value(acct).Name;
        mark.M.MonthNo = MonthNumber(year, month);
        mark.M.Status = status;
        mark.M.Note = note;
        mark.M.SetBy = QStringLiteral("Cleo");
        mark.M.SetByWs = QStringLiteral("2");
        mark.M.SetAt = At(2025, 4, 2, 14, 20);
        S.Marks.append(mark);
        return *this;
    }
    TSnap &Removed(int acct, int year, int month, const TYGTime &when, int instead = -1,
                   const QString &why = QStringLiteral("The statement could not be read."))
    {
        TYGRemoved r;
        r.Acct = acct;
        r.MonthNo = MonthNumber(year, month);
        r.Instead = instead;
        r.DateFrom = QDate(year, month, 1);
        r.DateTo = r.DateFrom.addMonths(1).addDays(-1);
        r.Lines = 0;
        // Counted back from the removal, not from the statement's month.
        r.Uploaded = when.addDays(-1);
        r.UploadedBy = QStringLiteral("Ann");
        r.Removed = when;
        r.RemovedBy = QStringLiteral("Dan");
        r.Why = why;
        S.Removed.append(r);
        return *this;
    }
    TYGGrid Grid(int year = 2025) const
    {
        TYGGrid grid;
        grid.SetSnapshot(S, false);
        grid.SetYear(year);
        return grid;
    }
};

inline int Col(int month)
{
    // January is column 0 and December 11; the month is not checked.
    return month - 1;
}
