#include "uYearCards.h"

#include "uYearGrid.h"

#include "rules_screen/uRuleFileImport.h"
#include "ui/uPalette.h"

#include <QStringList>

namespace {

// Which dates carry their year: short dates only outside the year of Today, full dates always.
struct TDates
{
    int TodayYear = 0;
    bool Full = false;

    bool WithYear(const QDate &date) const { return Full || date.year() != TodayYear; }
    QString Time(const TYGTime &time) const { return DayTimeText(time, WithYear(time.date())); }
    QString Day(const TYGTime &time) const { return DayText(time.date(), WithYear(time.date())); }
};

QString PersonText(const TDates &dates, const TYGTime &time, const QString &person)
{
    const QString when = dates.Time(time);
    if (person.isEmpty())
        return when;
    return when.isEmpty() ? QStringLiteral("By ") + person : when + QStringLiteral(" by ") + person;
}

QString LinesText(int lines)
{
    return CountText(lines, QStringLiteral("line"), QStringLiteral("lines"));
}

QString RangeText(const QDate &from, const QDate &to)
{
    return PeriodText(from, to);
}

// The range text, then the line count after ", " when known.
QString RangeWithLines(const QDate &from, const QDate &to, int lines)
{
    QString text = RangeText(from, to);
    if (lines >= 0)
        text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + LinesText(lines);
    return text;
}

void AddRow(QList<TYGRow> &rows, const QString &cap, const QString &val, bool muted = false)
{
    if (!val.isEmpty())
        rows.append({cap, val, muted});
}

QList<TYGRow> StatementRows(const TYGStatement &s, const TDates &dates)
{
    QList<TYGRow> rows;
    if (s.Legacy) {
        AddRow(rows, QStringLiteral("Sent to be read"), PersonText(dates, s.Received, s.SentBy));
        AddRow(rows, QStringLiteral("Sent to QuickBooks"), QStringLiteral("With Tavrel 1.x"));
        return rows;
    }
    AddRow(rows, QStringLiteral("Sent to be read"),
           PersonText(dates, s.Uploaded.isValid() ? s.Uploaded : s.Received, s.UploadedBy));
    if (s.Converted.isValid())
        AddRow(rows, QStringLiteral("Read"), dates.Time(s.Converted));
    else if (s.State == 2)
        AddRow(rows, QStringLiteral("Read"), QStringLiteral("Not yet, Tavrel is reading it"), true);
    if (s.State == 1) {
        if (s.Sent.isValid() || !s.SentBy.isEmpty())
            AddRow(rows, QStringLiteral("Sent to QuickBooks"), PersonText(dates, s.Sent, s.SentBy));
        else
            AddRow(rows, QStringLiteral("Sent to QuickBooks"), QStringLiteral("Time not known"), true);
    } else if (s.State == 3 || s.State == 4) {
        AddRow(rows, QStringLiteral("Sent to QuickBooks"), QStringLiteral("Not yet"), true);
    }
    return rows;
}

QList<TYGRow> RemovedRows(const TYGRemoved &r, const TDates &dates, bool withStatement)
{
    QList<TYGRow> rows;
    if (withStatement)
        AddRow(rows, QStringLiteral("Statement"), RangeWithLines(r.DateFrom, r.DateTo, r.Lines));
    AddRow(rows, QStringLiteral("Sent to be read"), PersonText(dates, r.Uploaded, r.UploadedBy));
    if (!withStatement && r.Converted.isValid())
        AddRow(rows, QStringLiteral("Read"), dates.Time(r.Converted));
    const QString removed = PersonText(dates, r.Removed, r.RemovedBy);
    AddRow(rows, QStringLiteral("Removed"), removed.isEmpty() ? QStringLiteral("Time not known") : removed);
    AddRow(rows, QString(), r.Why);
    return rows;
}

QString RemovedLabel(const TYGRemoved &r, const TDates &dates)
{
    QString text = QStringLiteral("Removed");
    if (r.Removed.isValid())
        text += QLatin1Char(' ') + dates.Time(r.Removed);
    if (!r.RemovedBy.isEmpty())
        text += QStringLiteral(" by ") + r.RemovedBy;
    return text;
}

QString StatementLabel(const TYGStatement &s, int position)
{
    QString text = RangeText(s.DateFrom, s.DateTo);
    if (text.isEmpty())
        text = QStringLiteral("Statement ") + QString::number(position + 1);
    if (s.Lines >= 0)
        text += QStringLiteral(", ") + LinesText(s.Lines);
    return text;
}

QString NeighbourText(const TYGGrid &grid, int acct, int monthNo, int direction, const TDates &shortDates)
{
    const QList<TYGStatement> &statements = grid.Snap().Statements;
    int best = -1;
    for (int i = 0; i < statements.size(); ++i) {
        const TYGStatement &s = statements.at(i);
        if (s.Acct != acct || s.MonthNo < 0)
            continue;
        const bool side = direction < 0 ? s.MonthNo < monthNo : s.MonthNo > monthNo;
        if (!side)
            continue;
        if (best < 0 || (direction < 0 ? s.MonthNo > statements.at(best).MonthNo : s.MonthNo < statements.at(best).MonthNo))
            best = i;
    }
    if (best < 0)
        return {};
    const TYGStatement &s = statements.at(best);
    QString text = MonthLongText(s.MonthNo);
    switch (s.State) {
    case 1:
        text += s.Sent.isValid() ? QStringLiteral(", sent ") + shortDates.Day(s.Sent) : QStringLiteral(", sent");
        break;
    case 2: text += QStringLiteral(", being read"); break;
    case 3: text += QStringLiteral(", in your queue"); break;
    case 4: text += QStringLiteral(", needs a look"); break;
    default: break;
    }
    return text;
}

QString StatusExplanation(int status, const QString &month)
{
    switch (status) {
    case 1: return QStringLiteral("This account had no activity in %1, so there is no statement to send.").arg(month);
    case 2:
        return QStringLiteral("This account was closed in %1. Tavrel expects no statements for it from this month on.")
            .arg(month);
    case 3:
        return QStringLiteral("The %1 statement was asked for and has not come in yet. Send it when it comes.").arg(month);
    case 4: return QStringLiteral("%1 was entered in QuickBooks outside Tavrel.").arg(month);
    default: return {};
    }
}

QString StatusName(int status)
{
    switch (status) {
    case 1: return QStringLiteral("No activity");
    case 2: return QStringLiteral("Account closed");
    case 3: return QStringLiteral("Waiting");
    case 4: return QStringLiteral("Done outside");
    default: return QStringLiteral("Cleared");
    }
}

QString WhoText(const TMonthMark &mark)
{
    QString text = mark.SetBy.isEmpty() ? QStringLiteral("Someone") : mark.SetBy;
    if (!mark.SetByWs.isEmpty() && mark.SetByWs != QLatin1String("0"))
        text += QStringLiteral(" on workstation ") + mark.SetByWs;
    return text;
}

QList<TYGRow> StatusRows(const TMonthMark &mark, const TDates &shortDates)
{
    QList<TYGRow> rows;
    AddRow(rows, QStringLiteral("Set by"), WhoText(mark));
    AddRow(rows, QStringLiteral("When"), shortDates.Time(mark.SetAt));
    AddRow(rows, QStringLiteral("Note"), mark.Note);
    return rows;
}

// The older marks as history rows: the status name, then who and the short date.
QList<TYGRow> HistoryRows(const TYGGrid &grid, const QList<int> &history, int from, int to, const TDates &shortDates)
{
    QList<TYGRow> rows;
    for (int k = from; k < std::min<int>(to, history.size()); ++k) {
        const TMonthMark &mark = grid.Snap().Marks.at(history.at(k)).M;
        QString who = mark.SetBy.isEmpty() ? QStringLiteral("Someone") : mark.SetBy;
        if (mark.SetAt.isValid())
            who += QStringLiteral(", ") + shortDates.Day(mark.SetAt);
        AddRow(rows, StatusName(mark.Status), who);
    }
    return rows;
}

// --- the hover card's lines ----------------------------------------------------------------------

class THint
{
public:
    void Line(QChar tag, const QStringList &fields)
    {
        QStringList clean;
        for (const QString &field : fields)
            clean << HintClean(field);
        FLines << QString(tag) + clean.join(QLatin1Char('\t'));
    }
    void T(const QString &title) { Line(u'T', {title}); }
    void C(int kind, const QString &caption) { Line(u'C', {QString::number(kind), caption}); }
    void H(const QString &heading) { Line(u'H', {heading}); }
    void P(const QString &text) { Line(u'P', {text}); }
    void N(const QString &text) { Line(u'N', {text}); }
    void R(const QString &cap, const QString &val, bool muted = false)
    {
        if (!val.isEmpty())
            Line(u'R', {cap, val, muted ? QStringLiteral("1") : QStringLiteral("0")});
    }
    void Rows(const QList<TYGRow> &rows)
    {
        for (const TYGRow &row : rows)
            R(row.Cap, row.Val, row.Muted);
    }
    QString Text() const { return FLines.join(QLatin1Char('\n')); }

private:
    QStringList FLines;
};

void RemovedBlock(THint &hint, const TYGGrid &grid, const QString &heading, const QList<int> &list,
                  const TDates &dates, bool withStatement)
{
    if (list.isEmpty())
        return;
    hint.H(heading);
    for (int k = 0; k < std::min<int>(2, list.size()); ++k)
        hint.Rows(RemovedRows(grid.Snap().Removed.at(list.at(k)), dates, withStatement));
    if (list.size() > 2)
        hint.N(CountText(list.size() - 2, QStringLiteral("more was removed"), QStringLiteral("more were removed"))
               + QStringLiteral(" before."));
}

struct TYearCounts
{
    int Sent = 0;
    int Progress = 0;
    int Check = 0;
    int Missing = 0;
    int Status = 0;

    void Add(int kind)
    {
        Sent += kind == ykSent;
        Progress += kind == ykReading || kind == ykToSend;
        Check += kind == ykCheck;
        Missing += kind == ykMissing;
        Status += kind >= ykNoActivity && kind <= ykClosedBefore;
    }
};

TYearCounts AccountCounts(const TYGGrid &grid, int acct)
{
    TYearCounts counts;
    for (int c = 0; c < 12; ++c)
        counts.Add(grid.Cell(acct, c).Kind);
    return counts;
}

void NameCellHint(THint &hint, const TYGGrid &grid, int acct)
{
    const TYGAccount &account = grid.Snap().Accounts.at(acct);
    hint.T(account.Name);
    hint.C(-2, AccountKindText(account.IsCC));
    const TYearCounts counts = AccountCounts(grid, acct);
    hint.R(QStringLiteral("Ending"), account.Last4);
    QString year = QString::number(counts.Sent) + QStringLiteral(" sent, ") + QString::number(counts.Progress)
                   + QStringLiteral(" in progress, ");
    if (counts.Check > 0)
        year += QString::number(counts.Check) + QStringLiteral(" to check, ");
    year += QString::number(grid.Missing(acct)) + QStringLiteral(" missing");
    hint.R(QStringLiteral("In ") + QString::number(grid.Year()), year);
    if (grid.First(acct) >= 0)
        hint.R(QStringLiteral("First month in Tavrel"), MonthLongText(grid.First(acct)));
    if (grid.UnkSent(acct) > 0)
        hint.R(QStringLiteral("Sent with no month"),
               CountText(grid.UnkSent(acct), QStringLiteral("statement"), QStringLiteral("statements")));
    if (grid.UnkQueued(acct) > 0)
        hint.R(QStringLiteral("In your queue"),
               CountText(grid.UnkQueued(acct), QStringLiteral("statement"), QStringLiteral("statements"))
                   + QStringLiteral(" with no month yet"));
}

void StatementsHint(THint &hint, const TYGGrid &grid, int acct, int column, const TDates &shortDates,
                    const TDates &fullDates)
{
    const TYGCell &cell = grid.Cell(acct, column);
    hint.C(cell.Kind, YearKindCaption(cell.Kind));
    const QList<int> byTime = grid.CellByTime(acct, column);
    const QList<TYGStatement> &statements = grid.Snap().Statements;
    if (byTime.size() == 1) {
        const TYGStatement &s = statements.at(byTime.first());
        if (s.State == 4)
            hint.P(s.Why);
        hint.R(QStringLiteral("Statement"), RangeWithLines(s.DateFrom, s.DateTo, s.Lines));
        hint.Rows(StatementRows(s, fullDates));
        RemovedBlock(hint, grid, QStringLiteral("REMOVED BEFORE"), grid.RemovedOf(acct, column, byTime.first()),
                     fullDates, false);
    } else {
        const qsizetype sent = std::count_if(byTime.cbegin(), byTime.cend(),
                                             [&statements](int i) { return statements.at(i).State == 1; });
        QString para = QString::number(byTime.size()) + QStringLiteral(" statements in this month.");
        if (sent > 1)
            para += QStringLiteral(" Check that the same statement was not sent twice.");
        hint.P(para);
        for (int k = 0; k < std::min<int>(3, byTime.size()); ++k) {
            const TYGStatement &s = statements.at(byTime.at(k));
            hint.H(StatementLabel(s, k).toUpper());
            hint.Rows(StatementRows(s, shortDates));
            const QList<int> replaced = grid.RemovedOf(acct, column, byTime.at(k));
            if (!replaced.isEmpty())
                hint.R(QStringLiteral("Before"), RemovedLabel(grid.Snap().Removed.at(replaced.first()), shortDates));
        }
        if (byTime.size() > 3)
            hint.N(CountText(byTime.size() - 3, QStringLiteral("more statement"), QStringLiteral("more statements"))
                   + QStringLiteral(" in this month."));
    }
    RemovedBlock(hint, grid, QStringLiteral("ALSO REMOVED"), grid.RemovedOf(acct, column, -1), shortDates, true);
}

void EmptyCellHint(THint &hint, const TYGGrid &grid, int acct, int column, const QString &month,
                   const TDates &shortDates, const TDates &fullDates)
{
    const TYGCell &cell = grid.Cell(acct, column);
    const int monthNo = grid.Start() + column;
    const QList<int> removed = grid.RemovedOf(acct, column, -1);
    switch (cell.Kind) {
    case ykNotYet:
        hint.P(QStringLiteral("%1 is not over yet. Its statement usually comes after the month ends.").arg(month));
        break;
    case ykMissing:
        hint.C(ykMissing, YearKindCaption(ykMissing));
        hint.P(removed.isEmpty()
                   ? QStringLiteral("There is no statement for %1 in Tavrel yet.").arg(month)
                   : QStringLiteral("The %1 statement was removed from the queue before it went to QuickBooks.").arg(month));
        hint.R(QStringLiteral("Before"), NeighbourText(grid, acct, monthNo, -1, shortDates));
        hint.R(QStringLiteral("After"), NeighbourText(grid, acct, monthNo, +1, shortDates));
        RemovedBlock(hint, grid, QStringLiteral("REMOVED"), removed, fullDates, true);
        return;
    case ykNoActivity:
    case ykClosed:
    case ykWaiting:
    case ykDoneOutside: {
        TMonthMark mark;
        if (grid.OwnMark(acct, monthNo, mark)) {
            hint.C(cell.Kind, MonthStatusCaption(mark.Status));
            hint.P(StatusExplanation(mark.Status, month));
            for (const TYGRow &row : StatusRows(mark, shortDates))
                hint.R(row.Cap, row.Val);
        }
        break;
    }
    case ykClosedBefore: {
        const TMonthMark &mark = grid.Snap().Marks.at(grid.ClosedIdx(acct, column)).M;
        hint.C(ykClosedBefore, MonthStatusCaption(2));
        hint.P(QStringLiteral("This account was marked as closed from %1. No statement is expected for %2.")
                   .arg(MonthLongText(mark.MonthNo), month));
        for (const TYGRow &row : StatusRows(mark, shortDates))
            hint.R(row.Cap, row.Val);
        break;
    }
    default:
        if (grid.Snap().SentCheck != 1)
            hint.P(QStringLiteral("Not counted yet: Tavrel is still checking what was sent for this account."));
        else if (grid.First(acct) < 0 && grid.FirstAny(acct) >= 0)
            hint.P(QStringLiteral("Not counted: Tavrel counts missing months from the first statement of this account "
                                  "sent with Tavrel 2, and none has come yet. Its statements so far, like %1, came "
                                  "from Tavrel 1.x.")
                       .arg(MonthLongText(grid.FirstAny(acct))));
        else if (grid.FirstAny(acct) >= 0)
            hint.P(QStringLiteral("Not counted: %1 is before the first statement Tavrel has for this account, from %2.")
                       .arg(month, MonthLongText(grid.FirstAny(acct))));
        else
            hint.P(QStringLiteral("Not counted: Tavrel has no statement with a month for this account yet."));
        break;
    }
    RemovedBlock(hint, grid, QStringLiteral("REMOVED"), removed, fullDates, true);
}

// --- the detail card ---------------------------------------------------------------------------

QString CountsPara(int year, const TYearCounts &counts, int missing)
{
    return QStringLiteral("In ") + QString::number(year) + QStringLiteral(": ") + QString::number(counts.Sent)
           + QStringLiteral(" sent, ") + QString::number(counts.Progress) + QStringLiteral(" in progress, ")
           + QString::number(counts.Check) + (counts.Check == 1 ? QStringLiteral(" needs") : QStringLiteral(" need"))
           + QStringLiteral(" attention, ") + QString::number(missing) + QStringLiteral(" missing");
}

void AddFact(TYGDetail &detail, const QString &cap, const QString &val)
{
    if (!val.isEmpty())
        detail.Facts.append({cap, val});
}

void AddCol(TYGDetail &detail, const QString &cap, const QList<TYGRow> &rows)
{
    if (!rows.isEmpty())
        detail.Cols.append({cap, rows});
}

QString TimesCaption(const QString &caption, qsizetype count)
{
    return count == 1 ? caption : caption + QStringLiteral(", ") + QString::number(count) + QStringLiteral(" TIMES");
}

void YearSummary(TYGDetail &d, const TYGGrid &grid, const TDates &fullDates)
{
    const TYGSnapshot &snap = grid.Snap();
    if (grid.Accounts() > 0) {
        TYearCounts counts;
        for (int a = 0; a < grid.Accounts(); ++a)
            for (int c = 0; c < 12; ++c)
                counts.Add(grid.Cell(a, c).Kind);
        d.Title = QStringLiteral("Click a month to see its details");
        d.Para = CountsPara(grid.Year(), counts, counts.Missing) + QLatin1Char('.');
        if (counts.Missing > 0)
            d.Para += QStringLiteral(" Missing months have a grey dashed box.");
        d.Foot = QStringLiteral("Point at a month for a quick look. Click it to see everything about it here: its "
                                "statements, who sent them and when.");
    } else {
        if (grid.AnyYearHasStatements()) {
            d.Title = QStringLiteral("No statements in %1").arg(grid.Year());
            d.Para = QStringLiteral("This client has no statement dated in %1. Pick a year that has statements in the "
                                    "year box at the top, or step to it with the arrows beside it.")
                         .arg(grid.Year());
        } else {
            d.Title = QStringLiteral("No statements for this client yet");
            d.Para = QStringLiteral("Send a bank or credit card statement for this client and its account shows up "
                                    "here, with a box for every month.");
        }
        d.WantSend = snap.ClientId > 0;
    }

    int last = -1;
    int queued = 0;
    int look = 0;
    for (int i = 0; i < snap.Statements.size(); ++i) {
        const TYGStatement &s = snap.Statements.at(i);
        if (s.State == 1 && (last < 0 || s.Sent > snap.Statements.at(last).Sent))
            last = i;
        queued += s.State >= 2 && s.State <= 4;
        look += s.State == 4;
    }
    if (last >= 0) {
        const TYGStatement &s = snap.Statements.at(last);
        QString where = s.Acct >= 0 && s.Acct < grid.Accounts() ? snap.Accounts.at(s.Acct).Name : QString();
        if (s.MonthNo >= 0)
            where += QStringLiteral(", ") + MonthLongText(s.MonthNo);
        QList<TYGRow> rows;
        AddRow(rows, QString(), where);
        AddRow(rows, QString(), PersonText(fullDates, s.Sent, s.SentBy));
        AddCol(d, QStringLiteral("LAST SENT TO QUICKBOOKS"), rows);
    }
    if (queued > 0) {
        QList<TYGRow> rows;
        AddRow(rows, QString(), CountText(queued, QStringLiteral("statement"), QStringLiteral("statements"))
                                    + QStringLiteral(" being read or waiting to be sent"));
        if (look > 0)
            AddRow(rows, QString(), CountText(look, QStringLiteral("needs a look"), QStringLiteral("need a look"))
                                        + (look == 1 ? QStringLiteral(" before it goes") : QStringLiteral(" before they go"))
                                        + QStringLiteral(" to QuickBooks"));
        AddCol(d, QStringLiteral("IN YOUR QUEUE"), rows);
    }
}

void AccountDetail(TYGDetail &d, const TYGGrid &grid, int acct, const TDates &shortDates)
{
    const TYGSnapshot &snap = grid.Snap();
    const TYGAccount &account = snap.Accounts.at(acct);
    d.ChipKind = -2;
    d.ChipText = AccountKindText(account.IsCC);
    d.Title = account.Name;
    const TYearCounts counts = AccountCounts(grid, acct);
    d.Para = CountsPara(grid.Year(), counts, grid.Missing(acct));
    if (counts.Status > 0)
        d.Para += QStringLiteral(", ") + CountText(counts.Status, QStringLiteral("month"), QStringLiteral("months"))
                  + QStringLiteral(" with a status");
    d.Para += QLatin1Char('.');
    const int unkSent = grid.UnkSent(acct);
    if (unkSent > 0)
        d.Para += QLatin1Char(' ')
                  + CountText(unkSent, QStringLiteral("more statement was"), QStringLiteral("more statements were"))
                  + QStringLiteral(" sent before Tavrel started keeping their months.");
    AddFact(d, QStringLiteral("ENDING"), account.Last4);
    if (grid.FirstAny(acct) >= 0)
        AddFact(d, QStringLiteral("FIRST MONTH IN TAVREL"), MonthLongText(grid.FirstAny(acct)));
    if (unkSent > 0) {
        QStringList dates;
        int met = 0;
        for (int i = snap.Statements.size() - 1; i >= 0; --i) {
            const TYGStatement &s = snap.Statements.at(i);
            if (s.Acct != acct || s.MonthNo >= 0 || s.State != 1)
                continue;
            if (++met > 3)
                break;
            dates << (s.Sent.isValid() ? shortDates.Day(s.Sent) : QStringLiteral("date not known"));
        }
        QString text = dates.join(QStringLiteral(", "));
        if (met > 3)
            text += QStringLiteral(" and ") + QString::number(unkSent - 3) + QStringLiteral(" more");
        AddFact(d, QStringLiteral("SENT ON"), text);
    }
    if (grid.UnkQueued(acct) > 0)
        AddFact(d, QStringLiteral("IN YOUR QUEUE WITH NO MONTH"),
                CountText(grid.UnkQueued(acct), QStringLiteral("statement"), QStringLiteral("statements"))
                    + QStringLiteral(", its month is set in the review"));
}

void StatementsDetail(TYGDetail &d, const TYGGrid &grid, int acct, int column, const QString &month,
                      const TDates &shortDates, const TDates &fullDates)
{
    const QList<TYGStatement> &statements = grid.Snap().Statements;
    const QList<int> ranked = grid.CellStatements(acct, column);
    const int firstState = statements.at(ranked.first()).State;
    d.Accent = firstState == 1 ? CardColors::SentGreen : firstState == 4 ? CardColors::CheckAmber : CardColors::ToSendBlue;
    const QList<int> byTime = grid.CellByTime(acct, column);
    if (byTime.size() == 1) {
        const int index = byTime.first();
        const TYGStatement &s = statements.at(index);
        switch (s.State) {
        case 1:
            if (s.Lines == 0)
                d.Para = QStringLiteral("This statement had no transactions, so Tavrel marked it as done. There was "
                                        "nothing to send to QuickBooks.");
            else if (s.Legacy)
                d.Para = QStringLiteral("This statement is in QuickBooks. It was sent with Tavrel 1.x, before this firm "
                                        "moved to Tavrel 2.");
            else
                d.Para = QStringLiteral("This statement is in QuickBooks.");
            break;
        case 2: d.Para = QStringLiteral("Tavrel is reading this statement. It waits in your queue when the reading is done."); break;
        case 3:
            d.Para = QStringLiteral("This statement is read and waiting in your queue. Use Send to Cloud in the "
                                    "Processing Center to review it and send it to QuickBooks.");
            break;
        case 4: d.Para = s.Why; break;
        default: break;
        }
        QList<TYGRow> statementRows;
        AddRow(statementRows, QString(), RangeText(s.DateFrom, s.DateTo));
        if (s.Lines >= 0)
            AddRow(statementRows, QString(), LinesText(s.Lines));
        AddCol(d, QStringLiteral("STATEMENT"), statementRows);
        AddCol(d, QStringLiteral("HISTORY"), StatementRows(s, fullDates));
        const QList<int> replaced = grid.RemovedOf(acct, column, index);
        if (!replaced.isEmpty())
            AddCol(d, TimesCaption(QStringLiteral("REMOVED BEFORE"), replaced.size()),
                   RemovedRows(grid.Snap().Removed.at(replaced.first()), fullDates, false));
        const QList<int> also = grid.RemovedOf(acct, column, -1);
        if (!also.isEmpty() && d.Cols.size() < 3)
            AddCol(d, QStringLiteral("ALSO REMOVED"), RemovedRows(grid.Snap().Removed.at(also.first()), fullDates, true));
        return;
    }
    const qsizetype sent =
        std::count_if(byTime.cbegin(), byTime.cend(), [&statements](int i) { return statements.at(i).State == 1; });
    d.Para = QStringLiteral("This account has %1 statements in %2.").arg(byTime.size()).arg(month);
    if (sent > 1)
        d.Para += QStringLiteral(" Check that the same statement was not sent twice.");
    if (byTime.size() > 3)
        d.Para += QStringLiteral(" The first three are below.");
    for (int k = 0; k < std::min<int>(3, byTime.size()); ++k) {
        const TYGStatement &s = statements.at(byTime.at(k));
        AddCol(d, StatementLabel(s, k).toUpper(), StatementRows(s, shortDates));
    }
    const QList<int> removed = grid.RemovedOf(acct, column, -1);
    if (!removed.isEmpty() && d.Cols.size() < 3)
        AddCol(d, QStringLiteral("REMOVED"), RemovedRows(grid.Snap().Removed.at(removed.first()), shortDates, true));
}

void EmptyMonthDetail(TYGDetail &d, const TYGGrid &grid, int acct, int column, const QString &month,
                      const TDates &shortDates, const TDates &fullDates)
{
    const int kind = grid.Cell(acct, column).Kind;
    const int monthNo = grid.Start() + column;
    const QList<int> removed = grid.RemovedOf(acct, column, -1);
    const QString grey = QStringLiteral(TAVREL_HEX_DIMMED_TEXT);
    switch (kind) {
    case ykNotYet:
        d.ChipKind = -1;
        d.Accent = QColor(grey);
        d.Para = QStringLiteral("%1 is not over yet. Its statement usually comes after the month ends.").arg(month);
        break;
    case ykMissing:
        d.Accent = CardColors::FaintText;
        d.Para = QStringLiteral("There is no statement for %1 in Tavrel yet. To fill this month, send the %1 statement "
                                "for this account.")
                     .arg(month);
        d.WantSend = true;
        if (removed.isEmpty()) {
            AddFact(d, QStringLiteral("STATEMENT BEFORE"), NeighbourText(grid, acct, monthNo, -1, shortDates));
            AddFact(d, QStringLiteral("STATEMENT AFTER"), NeighbourText(grid, acct, monthNo, +1, shortDates));
        } else {
            d.Para = QStringLiteral("The %1 statement for this account was removed from the queue before it went to "
                                    "QuickBooks. To fill this month, send it again.")
                         .arg(month);
            AddCol(d, TimesCaption(QStringLiteral("REMOVED"), removed.size()),
                   RemovedRows(grid.Snap().Removed.at(removed.first()), fullDates, true));
            QList<TYGRow> nearby;
            AddRow(nearby, QStringLiteral("Before"), NeighbourText(grid, acct, monthNo, -1, shortDates));
            AddRow(nearby, QStringLiteral("After"), NeighbourText(grid, acct, monthNo, +1, shortDates));
            AddCol(d, QStringLiteral("NEARBY"), nearby);
        }
        break;
    case ykNoActivity:
    case ykClosed:
    case ykWaiting:
    case ykDoneOutside: {
        TMonthMark mark;
        if (!grid.OwnMark(acct, monthNo, mark))
            break;
        d.ChipText = MonthStatusCaption(mark.Status);
        d.Accent = MonthStatusColours(mark.Status).Ink;
        d.Para = StatusExplanation(mark.Status, month);
        d.WantSend = mark.Status == 3;
        AddCol(d, QStringLiteral("STATUS"), StatusRows(mark, shortDates));
        AddCol(d, QStringLiteral("BEFORE THAT"), HistoryRows(grid, grid.MarkHistory(acct, monthNo), 1, 4, shortDates));
        break;
    }
    case ykClosedBefore: {
        const TMonthMark &mark = grid.Snap().Marks.at(grid.ClosedIdx(acct, column)).M;
        d.ChipText = MonthStatusCaption(2);
        d.Accent = MonthStatusColours(2).Ink;
        d.Para = QStringLiteral("This account was marked as closed from %1. Tavrel expects no statement for %2.")
                     .arg(MonthLongText(mark.MonthNo), month);
        AddCol(d, QStringLiteral("STATUS"), StatusRows(mark, shortDates));
        break;
    }
    default:
        d.ChipKind = -1;
        d.Accent = QColor(grey);
        if (grid.FirstAny(acct) < 0)
            d.Para = QStringLiteral("Tavrel has no statement with a month for this account yet. If this account was "
                                    "open in %1, send that statement.")
                         .arg(month);
        else
            d.Para = QStringLiteral("Tavrel has no statement for %1. The first one it has for this account is from %2. "
                                    "If this account was open in %1, send that statement too.")
                         .arg(month, MonthLongText(grid.FirstAny(acct)));
        d.WantSend = true;
        break;
    }

    const QList<int> history = grid.MarkHistory(acct, monthNo);
    if (kind <= ykMissing && d.Cols.size() < 2 && !history.isEmpty()) {
        if (d.Cols.isEmpty()) {
            QList<TYGRow> nearby;
            for (const TYGFact &fact : std::as_const(d.Facts)) {
                if (fact.Cap == QLatin1String("STATEMENT BEFORE"))
                    AddRow(nearby, QStringLiteral("Before"), fact.Val);
                else if (fact.Cap == QLatin1String("STATEMENT AFTER"))
                    AddRow(nearby, QStringLiteral("After"), fact.Val);
            }
            AddCol(d, QStringLiteral("NEARBY"), nearby);
        }
        AddCol(d, QStringLiteral("STATUS HISTORY"), HistoryRows(grid, history, 0, 3, shortDates));
    }
    if (grid.UnkSent(acct) > 0)
        AddFact(d, QStringLiteral("ALSO ON THIS ACCOUNT"),
                CountText(grid.UnkSent(acct), QStringLiteral("statement"), QStringLiteral("statements"))
                    + QStringLiteral(" sent with no month. One of them may be this month."));
    if (kind != ykMissing && d.Cols.isEmpty() && !removed.isEmpty())
        AddCol(d, QStringLiteral("REMOVED"), RemovedRows(grid.Snap().Removed.at(removed.first()), fullDates, true));
}

}   // namespace

QString HintClean(const QString &text)
{
    QString clean = text;
    for (QChar &c : clean)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    return clean;
}

QString HintText(const TYGGrid &grid, int acct, int column)
{
    if (acct < 0 || acct >= grid.Accounts() || column < -1 || column > 11)
        return {};
    THint hint;
    if (column < 0) {
        NameCellHint(hint, grid, acct);
        return hint.Text();
    }
    const TDates shortDates{grid.Snap().Today.year(), false};
    const TDates fullDates{grid.Snap().Today.year(), true};
    const QString month = MonthLongText(grid.Start() + column);
    hint.T(grid.Snap().Accounts.at(acct).Name + QStringLiteral("  ·  ") + month);
    if (grid.Cell(acct, column).Count > 0)
        StatementsHint(hint, grid, acct, column, shortDates, fullDates);
    else
        EmptyCellHint(hint, grid, acct, column, month, shortDates, fullDates);
    return hint.Text();
}

TYGDetail BuildDetail(const TYGGrid &grid)
{
    TYGDetail d;
    const TDates shortDates{grid.Snap().Today.year(), false};
    const TDates fullDates{grid.Snap().Today.year(), true};
    const int acct = grid.SelA();
    if (acct < 0 || acct >= grid.Accounts()) {
        YearSummary(d, grid, fullDates);
        return d;
    }
    if (grid.SelC() < 0) {
        AccountDetail(d, grid, acct, shortDates);
        return d;
    }
    const int column = grid.SelC();
    const QString month = MonthLongText(grid.Start() + column);
    const TYGCell &cell = grid.Cell(acct, column);
    d.Title = grid.Snap().Accounts.at(acct).Name + QStringLiteral("  ·  ") + month;
    d.ChipKind = cell.Kind;
    d.ChipText = YearKindCaption(cell.Kind);
    if (cell.Count > 0)
        StatementsDetail(d, grid, acct, column, month, shortDates, fullDates);
    else
        EmptyMonthDetail(d, grid, acct, column, month, shortDates, fullDates);
    return d;
}
