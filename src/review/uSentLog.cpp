/*
 * Keeps a log of sent statements and words a warning when the one under review seems to repeat
 * another. RecordStatementSent rewrites the log with the new line at its end; CheckSentBefore
 * reads it back and turns to the queue only if no logged line matches. Both take the period from
 * StatementDates, so a statement without a readable period is neither logged nor checked. Table
 * searches move the cursor and then put it back, because the current row of Completed is the
 * statement under review.
 */
#include "uSentLog.h"

#include "data/uStatementTable.h"
#include "platform/uAtomicFile.h"
#include "platform/uMemTable.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

namespace {

constexpr int kFields = 8;
constexpr int kMostLines = 2000;
constexpr int kKeepDays = 400;
const QDate kEarliest(2005, 1, 1);
const QChar kEmph(0x0001);

// A missing table, a missing field and a blank value all come back as an empty text, so callers
// test only for empty.
QString TaskText(const TMemTable *table, const char *name)
{
    const TField *f = table ? table->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString().trimmed() : QString();
}

bool HasRow(const TMemTable *table)
{
    return table && table->Active() && !table->IsEmpty();
}

// Tabs and line breaks inside a field would add or shift fields.
QString Field(const QString &text)
{
    QString out = text.trimmed();
    for (QChar &c : out)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return out;
}

QStringList ReadLog(const QString &path)
{
    QFile file(path);
    // A log that does not exist yet reads as an empty list, which lets the first send start one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // A mark left in place would become part of the first line's unique id, and that id would no
    // longer compare equal.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Both ends count: 01/01 to 01/31 and 01/31 to 02/28 share one day and so overlap.
bool Overlaps(const QDate &aFrom, const QDate &aTo, const QDate &bFrom, const QDate &bTo)
{
    return aFrom <= bTo && bFrom <= aTo;
}

QString Capitalised(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

// Walks the queue from its first row and stops at the first other statement of this client and
// account whose dates overlap. Rows with a delete request or a received file are passed over. A
// standard exception counts as no match.
bool FindQueuedSameDates(const TSentLogContext &c, const QString &uid, const QString &client, const QString &account,
                         const QDate &from, const QDate &to, QDate &otherFrom, QDate &otherTo, QString &cameIn)
{
    TMemTable *queue = c.Queue;
    if (!queue || !queue->Active())
        return false;
    try {
        const TBookmark place = queue->GetBookmark();
        bool found = false;
        for (queue->First(); !queue->Eof() && !found; queue->Next()) {
            if (TaskText(queue, "UNIQUE_ID") == uid || TaskText(queue, "CLIENT_ID") != client
                || TaskText(queue, "ACCOUNT_NAME").compare(account, Qt::CaseInsensitive) != 0)
                continue;
            const TField *del = queue->FindField(QStringLiteral("DELETE_REQUEST"));
            if (del && !del->IsNull() && del->AsInteger() != 0)
                continue;
            if (!TaskText(queue, "PARTNER_RECEIVED_FILE").isEmpty())
                continue;
            // The period comes from the statement dates, then from the range of the transactions
            // table and, if that gives no range, from the transaction dates. A row left without
            // two valid dates is skipped.
            QDate f = ParseSentStatementDate(TaskText(queue, "STATEMENT_FROM"));
            QDate t = ParseSentStatementDate(TaskText(queue, "STATEMENT_TO"));
            if (!f.isValid() || !t.isValid()) {
                QDateTime rf, rt;
                if (StatementTableRange(queue->FindField(QStringLiteral("TRANSACTIONS_TABLE")), rf, rt)) {
                    f = rf.date();
                    t = rt.date();
                } else {
                    f = ParseSentStatementDate(TaskText(queue, "TRANSACTIONS_DATED_FROM"));
                    t = ParseSentStatementDate(TaskText(queue, "TRANSACTIONS_DATED_TO"));
                }
            }
            if (!f.isValid() || !t.isValid() || !Overlaps(from, to, f, t))
                continue;
            otherFrom = f;
            otherTo = t;
            const TField *received = queue->FindField(QStringLiteral("FILE_RECEIVED"));
            // An empty cameIn tells the caller to leave the arrival time out of the note.
            cameIn.clear();
            if (received && !received->IsNull()) {
                const QDateTime at = received->AsDateTime().toLocalTime();
                cameIn = UsDateText(at.date()) + QStringLiteral(" at ")
                    + QLocale(QLocale::English, QLocale::UnitedStates).toString(at.time(), QStringLiteral("h:mm AP"));
            }
            found = true;
        }
        // The loop has moved the cursor, one row past the match if there was one, so the saved
        // place is restored.
        if (queue->BookmarkValid(place))
            queue->GotoBookmark(place);
        return found;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

// Reads three digit groups split by single separators, which need not be alike, and ignores
// whatever follows the third: "1/5/26 10:30" gives 5 January 2026. A missing group, a fifth digit
// in a group or an impossible day gives a null date.
QDate ParseLooseDate(const QString &text)
{
    const QString s = text.trimmed();
    if (s.isEmpty() || !s.at(0).isDigit())
        return {};
    int groups[3] = {0, 0, 0};
    int widths[3] = {0, 0, 0};
    int g = 0;
    qsizetype i = 0;
    while (g < 3) {
        int width = 0;
        int value = 0;
        // isDigit also accepts digits of other scripts, for which subtracting '0' would give a
        // wrong value, so only ASCII digits pass.
        while (i < s.size() && s.at(i).isDigit() && s.at(i).unicode() < 128) {
            if (++width > 4)
                return {};
            value = value * 10 + (s.at(i).unicode() - '0');
            ++i;
        }
        if (width == 0)
            return {};
        groups[g] = value;
        widths[g] = width;
        ++g;
        if (g == 3)
            break;
        if (i >= s.size())
            return {};
        const QChar sep = s.at(i);
        if (sep != QLatin1Char('-') && sep != QLatin1Char('.') && sep != QLatin1Char('/'))
            return {};
        ++i;
    }
    int year, month, day;
    // The width of the first group decides the order: 2026/1/5 is read year first, 1/5/2026 month
    // first.
    if (widths[0] == 4) {
        year = groups[0];
        month = groups[1];
        day = groups[2];
    } else {
        month = groups[0];
        day = groups[1];
        // 26 becomes 2026; a year of 100 or more stays as written.
        year = groups[2] < 100 ? groups[2] + 2000 : groups[2];
    }
    const QDate date(year, month, day);
    return date.isValid() ? date : QDate();
}

QDate ParseSentStatementDate(const QString &text)
{
    // 1/5/04 reads as 2004 and is refused for lying before kEarliest.
    const QDate date = ParseLooseDate(text);
    return date.isValid() && date >= kEarliest ? date : QDate();
}

// Takes exactly eight ASCII digits, so 20260131 reads, while 2026-1-31 and 20260230 give a null
// date.
QDate ParseYmd(const QString &text)
{
    if (text.size() != 8)
        return {};
    for (const QChar c : text)
        if (!c.isDigit() || c.unicode() >= 128)
            return {};
    const QDate date = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    return date.isValid() ? date : QDate();
}

QString UsDateText(const QDate &date)
{
    return date.toString(QStringLiteral("MM/dd/yyyy"));
}

// Names are English in any locale; a month outside 1 to 12 gives an empty text.
QString MonthName(int month)
{
    static const char *const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
    return month >= 1 && month <= 12 ? QLatin1String(names[month - 1]) : QString();
}

QString PeriodText(const QDate &from, const QDate &to, bool *sameMonth)
{
    // Only month and year are compared, so 01/05/2026 to 01/20/2026 also reads as January 2026.
    const bool same = from.year() == to.year() && from.month() == to.month();
    if (sameMonth)
        *sameMonth = same;
    if (same)
        return MonthName(from.month()) + QLatin1Char(' ') + QString::number(from.year());
    return QStringLiteral("the dates ") + UsDateText(from) + QStringLiteral(" to ") + UsDateText(to);
}

QString SentLogPath(const QString &stateDir, const QString &userPart)
{
    return QDir(stateDir).filePath(QStringLiteral("tavrel_sent_") + userPart + QStringLiteral(".txt"));
}

bool StatementDates(const TSentLogContext &c, QDate &from, QDate &to)
{
    // Both results are cleared first, so a failed call leaves null dates and not those of an
    // earlier call.
    from = to = QDate();
    if (!HasRow(c.Completed))
        return false;
    try {
        QDate f = ParseSentStatementDate(TaskText(c.Completed, "STATEMENT_FROM"));
        QDate t = ParseSentStatementDate(TaskText(c.Completed, "STATEMENT_TO"));
        // A pair is taken whole or not at all: one unreadable date or a reversed pair sends the
        // search on to the next source.
        if (f.isValid() && t.isValid() && f <= t) {
            from = f;
            to = t;
            return true;
        }
        f = t = QDate();
        if (c.RowDates) {
            // The lowest and highest readable dates make the period, in whatever order the lines
            // come; a single readable line gives a period of one day.
            for (const QString &text : *c.RowDates) {
                const QDate d = ParseSentStatementDate(text);
                if (!d.isValid())
                    continue;
                if (!f.isValid() || d < f)
                    f = d;
                if (!t.isValid() || d > t)
                    t = d;
            }
        }
        if (f.isValid() && t.isValid() && f <= t) {
            from = f;
            to = t;
            return true;
        }
        f = ParseSentStatementDate(TaskText(c.Completed, "TRANSACTIONS_DATED_FROM"));
        t = ParseSentStatementDate(TaskText(c.Completed, "TRANSACTIONS_DATED_TO"));
        if (f.isValid() && t.isValid() && f <= t) {
            from = f;
            to = t;
            return true;
        }
    } catch (const std::exception &) {
        // Counts as no period.
    }
    from = to = QDate();
    return false;
}

bool RecordStatementSent(const TSentLogContext &c)
{
    try {
        if (!HasRow(c.Completed))
            return false;
        const QString uid = Field(TaskText(c.Completed, "UNIQUE_ID"));
        QDate from, to;
        // The id is what a later send replaces its old line by, and what keeps a statement from
        // matching itself, so without one nothing is recorded.
        if (uid.isEmpty() || !StatementDates(c, from, to))
            return false;
        const QDate today = c.Today.isValid() ? c.Today : QDate::currentDate();
        // The order of these fields is the file format: CheckSentBefore and the loop below pick
        // them by position, 0 to 7, so a reordering would misread existing logs.
        const QStringList fresh{uid,
                                Field(TaskText(c.Completed, "CLIENT_ID")),
                                Field(TaskText(c.Completed, "ACCOUNT_NAME")),
                                Field(c.WorkingAccount),
                                from.toString(QStringLiteral("yyyyMMdd")),
                                to.toString(QStringLiteral("yyyyMMdd")),
                                today.toString(QStringLiteral("yyyyMMdd")),
                                Field(c.RegistrationId)};
        QStringList kept;
        // Old lines are copied unchanged unless they have too few fields, an unreadable sent date,
        // the same id or too great an age. On 5 February 2026 a line sent on 1 January 2025 is 400
        // days old and stays; a day later it goes.
        for (const QString &line : ReadLog(c.LogPath)) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() < kFields || f.at(0) == uid)
                continue;
            const QDate sent = ParseYmd(f.at(6));
            if (!sent.isValid() || sent.daysTo(today) > kKeepDays)
                continue;
            kept << line;
        }
        kept << fresh.join(QLatin1Char('\t'));
        // The new line is last, so trimming from the front drops the longest-standing lines and
        // never the new one.
        while (kept.size() > kMostLines)
            kept.removeFirst();
        const QString text = QString(QChar(0xFEFF)) + kept.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        TAtomicWriteOptions options;
        options.OwnerOnly = true;   // the client's statements and accounts: the owner's only
        return AtomicWriteText(c.LogPath, text, options);
    } catch (const std::exception &) {
        // The guard only warns; a failed record never stops the send.
        return false;
    }
}

// Completed is asked first, and a received file there settles the matter even if the queue still
// holds the id. Otherwise the queue decides, and an id missing from the queue is not waiting.
bool StillWaitingToPost(const TSentLogContext &c, const QString &uniqueId)
{
    const QString uid = uniqueId.trimmed();
    if (uid.isEmpty())
        return false;
    const auto firstRow = [&](TMemTable *table, QString &received) {
        if (!table || !table->Active())
            return false;
        const TBookmark place = table->GetBookmark();
        bool found = false;
        for (table->First(); !table->Eof() && !found; table->Next()) {
            if (TaskText(table, "UNIQUE_ID") == uid) {
                received = TaskText(table, "PARTNER_RECEIVED_FILE");
                found = true;
            }
        }
        if (table->BookmarkValid(place))
            table->GotoBookmark(place);
        return found;
    };
    QString received;
    if (firstRow(c.Completed, received) && !received.isEmpty())
        return false;
    if (firstRow(c.Queue, received))
        return received.isEmpty();
    return false;
}

// An empty note comes back when there is no client, no period or no match. A logged match is
// worded in one of two ways: as still waiting when StillWaitingToPost finds its id pending,
// otherwise as sent to QuickBooks.
TSentBeforeNote CheckSentBefore(const TSentLogContext &c)
{
    TSentBeforeNote note;
    try {
        if (!HasRow(c.Completed))
            return note;
        const QString client = TaskText(c.Completed, "CLIENT_ID");
        QDate from, to;
        if (client.isEmpty() || !StatementDates(c, from, to))
            return note;
        const QString uid = TaskText(c.Completed, "UNIQUE_ID");
        const QString account = TaskText(c.Completed, "ACCOUNT_NAME");
        const QString working = c.WorkingAccount.trimmed();
        const QString firm = c.RegistrationId.trimmed();
        const QString shown = working.isEmpty() ? account : working;

        QStringList best;
        QDate bestSent;
        for (const QString &line : ReadLog(c.LogPath)) {
            const QStringList f = line.split(QLatin1Char('\t'));
            // A log line with the same id is this very statement from an earlier send, not a
            // second one.
            if (f.size() < kFields || f.at(0) == uid || f.at(1) != client)
                continue;
            // The firm rules a line out only when both sides name one; a blank on either side lets
            // it through.
            if (!f.at(7).isEmpty() && !firm.isEmpty() && f.at(7).compare(firm, Qt::CaseInsensitive) != 0)
                continue;
            // Either name is enough, in upper or lower case, and a blank name matches nothing.
            const bool sameAccount = (!working.isEmpty() && f.at(3).compare(working, Qt::CaseInsensitive) == 0)
                || (!account.isEmpty() && f.at(2).compare(account, Qt::CaseInsensitive) == 0);
            if (!sameAccount)
                continue;
            const QDate lf = ParseYmd(f.at(4)), lt = ParseYmd(f.at(5)), sent = ParseYmd(f.at(6));
            if (!lf.isValid() || !lt.isValid() || !sent.isValid() || lf < kEarliest || !Overlaps(lf, lt, from, to))
                continue;
            // The latest sending wins; on equal days the line nearer the top of the log stays.
            if (best.isEmpty() || sent > bestSent) {
                best = f;
                bestSent = sent;
            }
        }

        if (!best.isEmpty()) {
            const QDate lf = ParseYmd(best.at(4)), lt = ParseYmd(best.at(5));
            bool sameMonth = false;
            // The period opens the sentence here, so "the dates" becomes "The dates"; the queue
            // note below uses it in mid-sentence and leaves it as it is.
            const QString period = Capitalised(PeriodText(lf, lt, &sameMonth));
            const QString sentText = UsDateText(bestSent);
            const QString was = sameMonth ? QStringLiteral("was") : QStringLiteral("were");
            const QString dates = UsDateText(lf) + QStringLiteral(" to ") + UsDateText(lt);
            if (StillWaitingToPost(c, best.at(0))) {
                note.Text = kEmph + period + kEmph + QStringLiteral(" for this account ") + was + QStringLiteral(" sent on ")
                    + sentText + QStringLiteral(" and ") + (sameMonth ? QStringLiteral("is") : QStringLiteral("are"))
                    + QStringLiteral(" still waiting to go to QuickBooks.");
                note.Title = QStringLiteral("Another statement is waiting");
                note.Sub = QStringLiteral("The same dates for this account");
                note.Detail = QStringLiteral("A statement of ") + shown + QStringLiteral(" with the dates ") + dates
                    + QStringLiteral(" was sent on ") + sentText
                    + QStringLiteral(" from this computer, and it did not finish going to QuickBooks.\r\n\r\n"
                                     "It is still in the list of statements to send.\r\n\r\n"
                                     "If this statement has the same transactions, sending both puts them in QuickBooks twice.\r\n\r\n"
                                     "Send only one of them.");
                return note;
            }
            note.Text = kEmph + period + kEmph + QStringLiteral(" for this account ") + was
                + QStringLiteral(" sent to QuickBooks on ") + kEmph + sentText + kEmph + QLatin1Char('.');
            note.Title = QStringLiteral("This month was sent before");
            note.Sub = period + QStringLiteral(" for this account");
            note.Detail = QStringLiteral("Tavrel sent a statement of ") + shown + QStringLiteral(" with the dates ") + dates
                + QStringLiteral(" to QuickBooks on ") + sentText
                + QStringLiteral(", from this computer.\r\n\r\n"
                                 "If this statement has the same transactions, sending it puts them in QuickBooks twice.\r\n\r\n"
                                 "Check the account in QuickBooks first, and untick the lines that are already there.");
            return note;
        }

        // Queue rows are compared by ACCOUNT_NAME alone, so the working account cannot stand in
        // for a blank one here.
        if (account.isEmpty())
            return note;
        QDate otherFrom, otherTo;
        QString cameIn;
        if (!FindQueuedSameDates(c, uid, client, account, from, to, otherFrom, otherTo, cameIn))
            return note;
        note.Text = QStringLiteral("Another statement with ") + kEmph + PeriodText(otherFrom, otherTo) + kEmph
            + QStringLiteral(" for this account is waiting to be sent too.");
        note.Title = QStringLiteral("Another statement is waiting");
        note.Sub = QStringLiteral("The same dates for this account");
        note.Detail = QStringLiteral("Another statement of ") + shown + QStringLiteral(" with the dates ")
            + UsDateText(otherFrom) + QStringLiteral(" to ") + UsDateText(otherTo)
            + QStringLiteral(" is in the list of statements to send")
            + (cameIn.isEmpty() ? QString() : QStringLiteral(" (it came in on ") + cameIn + QLatin1Char(')'))
            + QStringLiteral(".\r\n\r\nIf it holds the same transactions as this one, sending both puts them in QuickBooks twice."
                             "\r\n\r\nSend only one of them, and remove the other from the list.");
    } catch (const std::exception &) {
        // The strip then shows what was set before the failure.
    }
    return note;
}
