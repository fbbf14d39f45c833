#pragma once

// The duplicate statement guard. When the user sends a statement, the review appends it to a
// per-user sent log; while a statement is under review, the guard looks for an earlier statement
// of the same client and account whose dates overlap, first in that log, then among this
// workstation's queued statements, and words a strip line and its details. It only warns: it
// never blocks a send nor changes lines. GUI thread; one writer per user.
//
// The log: UTF-8 with a byte-order mark, CR LF, one statement a line, eight tab-separated fields
// (unique id, client id, account name, working account, from, to, sent as "yyyymmdd", the firm's
// registration id); at most 2000 lines, none sent more than 400 days ago. It is replaced
// atomically, so a write cut short leaves the old log.

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

class TMemTable;

// "m/d/y" (a year below 100 is 20yy) or "yyyy/m/d" with "-", "." or "/" between up to 4 digits.
QDate ParseLooseDate(const QString &text);
// ParseLooseDate on or after 1 January 2005.
QDate ParseSentStatementDate(const QString &text);
QDate ParseYmd(const QString &text);
QString UsDateText(const QDate &date);
QString MonthName(int month);
// "January 2026" for one month (sameMonth), else "the dates 01/15/2026 to 02/14/2026".
QString PeriodText(const QDate &from, const QDate &to, bool *sameMonth = nullptr);
// The log of a user in the state folder.
QString SentLogPath(const QString &stateDir, const QString &userPart);

struct TSentLogContext
{
    TMemTable *Completed = nullptr;            // its current row is the statement under review
    TMemTable *Queue = nullptr;                // this workstation's statements in progress
    const std::vector<QString> *RowDates = nullptr;   // the review's per-line date texts
    QString WorkingAccount;                    // the review's statement account
    QString RegistrationId;                    // the firm's
    QString LogPath;
    QDate Today;
};

struct TSentBeforeNote
{
    QString Text;     // the strip line, emphasised parts between U+0001; empty: nothing to say
    QString Title;
    QString Sub;
    QString Detail;
};

// The period of the statement under review: its statement dates, else its lines' dates, else its
// transaction dates. False when none reads.
bool StatementDates(const TSentLogContext &c, QDate &from, QDate &to);
// Appends the statement to the log (replacing an earlier line of the same unique id). False when
// nothing was recorded (no statement, no period, or the log could not be written).
bool RecordStatementSent(const TSentLogContext &c);
TSentBeforeNote CheckSentBefore(const TSentLogContext &c);
// The statement of that unique id is not in QuickBooks yet (its queue row has no
// PARTNER_RECEIVED_FILE).
bool StillWaitingToPost(const TSentLogContext &c, const QString &uniqueId);
