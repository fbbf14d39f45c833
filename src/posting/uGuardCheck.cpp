/*
 * Compares the lines of a statement with what QuickBooks Desktop already holds and changes their
 * Send ticks to fit, so that a send that broke off can be repeated. GuardReconcile runs the steps
 * of TGuardCheck in a fixed order, because each step fills fields that later ones read: first the
 * rows, then the date window made from them, then the QuickBooks transactions, then the row
 * numbers to change. Ticks are written after the comparing is finished, and the state file is
 * saved after the ticks. The request ids for QuickBooks Online lean on the same ticks, since the
 * number of equal lines already unticked goes into the id.
 */
#include "posting/uGuardCheck.h"
#include "posting/uPostingHooks.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "data/uPostingGuard.h"
#include "data/uPostingMarker.h"
#include "data/uStatementTable.h"
#include "data/uTableFields.h"
#include "data/uWorkState.h"
#include "platform/qbd/uQBDKit.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uSystemInfo.h"
#include "posting/uPostingSession.h"
#include "posting/uPostingStop.h"
#include "posting/uQBDPosting.h"
#include "quickbooks/uDupGuard.h"
#include "quickbooks/uJELines.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBOSafety.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace {

class EGuardCheck : public std::runtime_error
{
public:
    explicit EGuardCheck(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Gives an empty text alike for a missing, closed or empty task table and for a field the table
// does not have, so callers need only test for empty.
QString TaskText(TPostingSession &session, const char *field)
{
    TMemTable *task = session.Data()->Table_Completed;
    if (!task || !task->Active() || task->IsEmpty())
        return QString();
    const TField *f = task->FindField(QLatin1String(field));
    return f ? f->AsString() : QString();
}

TGuardMarker MarkerOf(TPostingSession &session, const QString &uid)
{
    TGuardMarker marker = ParsePostingMarker(TaskText(session, "TRANSACTIONS_LOG"));
    // The marker in the task row wins. The file is tried only when that text does not parse and
    // the statement has an id, and a file that cannot be opened leaves the marker invalid.
    if (!marker.Valid && !uid.isEmpty()) {
        QFile file(PostingMarkerFile(session.Data()->FDataDir, uid));
        if (file.exists() && file.open(QIODevice::ReadOnly))
            marker = ParsePostingMarker(QString::fromUtf8(file.readAll()).trimmed());
    }
    return marker;
}

// A ticks file that is there but cannot be read may hold sent lines: the guard looks.
bool StateFileHoldsKeys(TStatementContext &context)
{
    std::optional<QStringList> lines;
    try {
        lines = ReadStateFile(TWorkState(context).GetTransactionStateFile());
    } catch (const EWorkStateError &) {
        LogSwallowed("uGuardCheck: the ticks file");
        return true;
    }
    // No file counts as no keys. So does a file in which no line holds a '|', since only such a
    // line is taken for a saved line key.
    return lines && std::any_of(lines->cbegin(), lines->cend(), [](const QString &line) { return line.contains(QLatin1Char('|')); });
}

QDateTime FirstOfNextMonth(const QDateTime &d)
{
    // Goes through the first of the month because addMonths cuts a day that the next month lacks:
    // 31 January becomes 1 January, then 1 February. A date that is itself the first moves on too,
    // 1 March to 1 April.
    const QDate first(d.date().year(), d.date().month(), 1);
    return QDateTime(first.addMonths(1), QTime(0, 0));
}

// Holds the lines' place with their controls off while a walk moves the cursor; the place and the
// controls come back when it ends, also by an error.
class TKeepLinesPlace
{
public:
    explicit TKeepLinesPlace(TMemTable &lines) : FLines(lines), FHere(lines.GetBookmark()) { lines.DisableControls(); }
    ~TKeepLinesPlace()
    {
        // With no row to stand on, or a row that has gone since, the cursor stays where the walk
        // left it. The controls come back in either case.
        if (!FHere.IsNull() && FLines.BookmarkValid(FHere))
            FLines.GotoBookmark(FHere);
        FLines.EnableControls();
    }
    // A copy would switch the controls on a second time and move the cursor again, so copying is
    // ruled out.
    TKeepLinesPlace(const TKeepLinesPlace &) = delete;
    TKeepLinesPlace &operator=(const TKeepLinesPlace &) = delete;

private:
    TMemTable &FLines;
    const TBookmark FHere;
};

// The duplicate guard's check of a statement against what QuickBooks Desktop already has: the lines
// already in are unticked (or a journal entry that never went in is ticked back), in the order of
// the steps below. A step that finds the check impossible raises; Failed notes it.
class TGuardCheck
{
public:
    TGuardCheck(TPostingSession &session, bool atPosting);
    // 1-4. The guard is on for a Desktop client and there is something to check: a marker of a send
    // that did not finish or saved line keys, and lines.
    bool Wanted();
    // 5-6. The working card says so when the check runs on its own.
    void ShowTheCheckStarting();
    // 7-8.
    void CheckCompanyFile();
    void CheckAccountKnown();
    // 9. Every dated line; false when there is nothing to look for.
    bool CollectRows();
    // 10-11.
    void SetDateWindow();
    void ReadQuickBooks();
    // 12.
    void FindTicks();
    void ApplyTicks();
    // 13-15. 1 when ticks changed, else 0.
    int Report();
    // The check could not be made: 2, and the statement is held until it can.
    int Failed(const std::exception_ptr &error);

private:
    void TickBackJournalThatNeverWentIn();
    QString ChangedLine() const;
    QString MarkerText() const;

    TPostingSession &S;
    TDataModule1 &Dm;
    TMemTable &Clients;
    TMemTable &Lines;
    // True when the check runs inside a posting. The working card is then left alone, and a block
    // from an earlier failed check is not lifted at the start.
    const bool AtPosting;
    QString Uid;
    TGuardMarker Marker;
    TStatementContext Context;
    bool StateKeys = false;
    bool Journal = false;
    bool Card = false;
    bool InParts = false;
    QString By;   // " by <user>" when another user started the earlier send
    qint64 T0 = 0;
    QString Account;
    // Rows and Places grow together: RecNo is the position in both, counted from 1, so the
    // bookmark of a row is Places.at(RecNo - 1). It is not the table's own record number, because
    // undated lines get no row.
    QList<TGuardRow> Rows;
    QList<TBookmark> Places;
    QDateTime Earliest, Latest, From, To;
    QList<TGuardTxn> Txns;
    // RecNo values from Rows, filled by FindTicks and carried out by ApplyTicks. They are wishes
    // only: a row that already stands as wanted is passed over there.
    QList<int> Untick, TickBack;
    bool OneEntryIn = false;
    int Unticked = 0, TickedBack = 0;
};

TGuardCheck::TGuardCheck(TPostingSession &session, bool atPosting)
    : S(session)
    , Dm(*session.Data())
    , Clients(*Dm.Table_Quickbooks)
    , Lines(*Dm.Table_Client_Transactions)
    , AtPosting(atPosting)
    , Context(StatementContextOf(session))
{
}

bool TGuardCheck::Wanted()
{
    // A check on its own lifts the hold of an earlier failure first; if this one fails too, Failed
    // sets it again.
    if (!AtPosting)
        S.Guard.BlockedUid.clear();
    // A client marked Use_QBO posts to QuickBooks Online, where the request ids do this work.
    if (!DupGuardOn(Dm.FDataDir)
        || (Clients.Active() && !Clients.IsEmpty() && Clients.FieldByName(QStringLiteral("Use_QBO")).AsBoolean()))
        return false;
    Uid = TaskText(S, "UNIQUE_ID").trimmed();
    Marker = MarkerOf(S, Uid);
    StateKeys = StateFileHoldsKeys(Context);
    // Saved keys are reason enough to look even when the marker is missing or says done. An
    // unfinished marker is reason enough without any keys.
    const bool sendUnfinished = Marker.Valid && !Marker.Done;
    return (sendUnfinished || StateKeys) && Lines.Active() && !Lines.IsEmpty();
}

void TGuardCheck::ShowTheCheckStarting()
{
    if (!AtPosting) {
        S.Cards().ShowWorkNow();
        S.Cards().StepWork(QStringLiteral("Checking QuickBooks for transactions it already has"), 0, 0);
    }
    Journal = Clients.FieldByName(QStringLiteral("General_Journal")).AsBoolean();
    Card = S.Statement.CreditCard == QLatin1String("Yes");
    // The 2 stands for the account lines that the entry holds beside one line for each
    // transaction, so 50 transactions are tested as 52 lines. All lines are counted, ticked or
    // not, since an earlier send may have unticked some of them.
    InParts = Journal && JEOverLineLimit(Lines.RecordCount() + 2);
    T0 = TClock::TickCount();
    // The user is named only when it was somebody else. Names that differ only in upper and lower
    // case count as the same user.
    if (!Marker.User.isEmpty() && Marker.User.compare(OsUserName(), Qt::CaseInsensitive) != 0)
        By = QStringLiteral(" by ") + Marker.User;
}

void TGuardCheck::CheckCompanyFile()
{
    QString open;
    QBDTimeBegin(QStringLiteral("uDashboard iqbCompany1.Get (duplicate guard)"));
    try {
        RunKitCall([this] { S.iqbCompany1->Get(); });
        open = S.iqbCompany1->Config(QStringLiteral("QBOpencompanyFile")).toUpper();
    } catch (...) {
        // The timing begun above is ended on both ways out, here before the new error leaves.
        // CurrentErrorMessage has to be called inside the catch, while the error is still in
        // flight.
        QBDTimeEnd();
        throw EGuardCheck(QStringLiteral("QuickBooks did not say which company file is open: ") + CurrentErrorMessage());
    }
    QBDTimeEnd();
    const TClientFields client(Clients);
    // Path and name are joined with nothing between them, so the stored path must end in its own
    // separator. Both sides are in upper case, so a difference in case alone does not fail the
    // check.
    const QString needed = (client.QbFilePath.AsString() + client.QbFileName.AsString()).toUpper();
    // The empty test comes first because a client with no file stored would otherwise match a
    // QuickBooks that reports none.
    if (open.isEmpty() || open != needed)
        throw EGuardCheck(QStringLiteral("the company file open is not this client's (%1)").arg(open));
}

void TGuardCheck::CheckAccountKnown()
{
    Account = S.Statement.Account.trimmed();
    if (Account.isEmpty())
        throw EGuardCheck(QStringLiteral("no bank or card account known for the statement"));
}

bool TGuardCheck::CollectRows()
{
    bool anyTicked = false;
    const TKeepLinesPlace keep(Lines);
    const TLineFields f(Lines);
    for (Lines.First(); !Lines.Eof(); Lines.Next()) {
        const QString dateText = f.Date.AsString();
        QDateTime date;
        // A line whose date does not parse gets no row, so the guard never changes its tick. If
        // the second of three lines is such a line, the third becomes RecNo 2.
        if (!ParseGuardDate(dateText, date))
            continue;
        // Every dated line, ticked or not: the lines already sent claim their QuickBooks
        // transactions first, so an identical line still to send keeps its own.
        const bool ticked = f.Send.AsBoolean();
        anyTicked = anyTicked || ticked;
        TGuardRow row;
        Places.append(Lines.GetBookmark());
        row.RecNo = int(Places.size());
        row.Date = date;
        row.DateText = dateText;
        row.Amount = f.Total.AsCurrency();
        row.Desc = NormaliseGuardMemo(f.Description.AsString(), row.Amount);
        row.Ticked = ticked;
        Rows.append(row);
        if (!Earliest.isValid() || date < Earliest)
            Earliest = date;
        if (!Latest.isValid() || date > Latest)
            Latest = date;
    }
    // Outside a journal entry the guard can only untick, so with no line ticked there is nothing
    // to do. A journal entry goes on even then, because its lines may have to be ticked back.
    return !Rows.isEmpty() && (Journal || anyTicked);
}

// From the day before the first line to the first of the month after the last (a journal entry's
// to the month after the statement's last date at least).
void TGuardCheck::SetDateWindow()
{
    // Needs CollectRows to have returned true, as Earliest and Latest are invalid until a dated
    // line is met. With lines from 5 to 20 January the window runs from 4 January to 1 February.
    From = Earliest.addDays(-1);
    To = Latest.addDays(1);
    if (Journal) {
        QDate datedTo;
        if (!TryParseShortDate(TaskText(S, "TRANSACTIONS_DATED_TO").trimmed(), datedTo))
            throw EGuardCheck(QStringLiteral("the statement's last date does not read"));
        const QDateTime datedToTime(datedTo, QTime(0, 0));
        // The statement's last date can only widen the window, never shorten it, and a date up to
        // 30 December 1899 is passed over.
        if (datedTo > QDate(1899, 12, 30) && To < FirstOfNextMonth(datedToTime))
            To = FirstOfNextMonth(datedToTime);
    }
    // The day is taken off so that an end already on the first of a month stays there. A last line
    // of 31 January gives 1 February, steps back to 31 January and arrives at 1 February again;
    // without the step it would run on to 1 March.
    if (const QDateTime next = FirstOfNextMonth(To.addDays(-1)); To < next)
        To = next;
}

void TGuardCheck::ReadQuickBooks()
{
    if (!AtPosting)
        S.Cards().StepWork(QStringLiteral("Reading what QuickBooks already has in this account"), 0, 0);
    const qint64 r0 = TClock::TickCount();
    // Without a valid marker an invalid QDateTime is passed as the start of the earlier send.
    // FindTicks builds its own since value by the same rule, and the two must stay alike.
    RunKitCall([this] { Txns = ReadQBGuardTxns(Account, Card, Journal, From, To, Marker.Valid ? Marker.Started : QDateTime()); });
    QBDTimeNote(QStringLiteral("Guard: QuickBooks read %1 transactions in %2 ms").arg(Txns.size()).arg(TClock::TickCount() - r0));
    if (!AtPosting)
        S.Cards().StepWork(QStringLiteral("Comparing %1 transactions with what QuickBooks has")
                              .arg(QLocale(QLocale::English).toString(Rows.size())),
                          0, 0);
}

void TGuardCheck::FindTicks()
{
    // Picks one of four ways. Single transactions are matched one by one, and so are the rows of
    // an entry sent in parts, since some parts may be in and others not. One whole entry is in or
    // out as a unit, so a single row found in the journal memos puts every row on the untick list.
    // Ticking back is tried only when no row was found and the marker says the send began and did
    // not finish.
    const QDateTime since = Marker.Valid ? Marker.Started : QDateTime();
    if (!Journal) {
        Untick = MatchGuardTxns(Rows, Txns, Card, since);
    } else if (InParts) {
        Untick = MatchGuardRows(Rows, Txns, Card, since);
    } else if (CountRowsInJournalMemos(Rows, Txns, since) > 0) {
        OneEntryIn = true;
        for (const TGuardRow &row : Rows)
            Untick.append(row.RecNo);
    } else if (Marker.Valid && !Marker.Done) {
        TickBackJournalThatNeverWentIn();
    }
}

// A journal entry whose send started and never reached QuickBooks: the lines unticked since the
// copy saved before the send are ticked again (each key as often as it was off before, no more).
void TGuardCheck::TickBackJournalThatNeverWentIn()
{
    const std::optional<QStringList> copy = ReadStateFile(TWorkState(Context).PrePostStateFile());
    // Asks again without the start time, so a match that the time limit had left out still
    // prevents ticking back. With no saved copy nothing is ticked back either, as there is no
    // telling which lines were off before.
    if (!copy || CountRowsInJournalMemos(Rows, Txns, QDateTime()) != 0)
        return;
    // Counts how often each key was off in the copy, as equal lines share one key. If a key was
    // off twice and three such rows are off now, the first two use up the count and the third is
    // ticked again.
    QHash<QString, int> offBefore;
    for (const QString &key : *copy)
        ++offBefore[key.toCaseFolded()];
    for (const TGuardRow &row : Rows) {
        if (row.Ticked)
            continue;
        // LineKeyAsRead works on the table's current row, so the cursor has to stand on the line
        // first.
        Lines.GotoBookmark(Places.at(row.RecNo - 1));
        const QString key = LineKeyAsRead(Lines).toCaseFolded();
        if (offBefore.value(key) > 0)
            --offBefore[key];
        else
            TickBack.append(row.RecNo);
    }
}

void TGuardCheck::ApplyTicks()
{
    if (Untick.isEmpty() && TickBack.isEmpty())
        return;
    // The table's BeforePost handler is taken off while the ticks are written, so it does not run
    // for these posts. Moving from it does not promise to leave it empty, hence the explicit
    // nullptr.
    TDataSetNotifyEvent rule = std::move(Lines.BeforePost);
    Lines.BeforePost = nullptr;
    const TKeepLinesPlace keep(Lines);
    // Declared after the place: the rule is back before the cursor returns.
    const auto back = qScopeGuard([&] { Lines.BeforePost = std::move(rule); });
    TField &send = TLineFields(Lines).Send;
    const auto setTick = [this, &send](int recNo, bool on) {
        Lines.GotoBookmark(Places.at(recNo - 1));
        // A row already in the wanted state is neither edited nor counted, so Unticked and
        // TickedBack hold real changes only.
        if (send.AsBoolean() == on)
            return false;
        Lines.Edit();
        send.SetAsBoolean(on);
        Lines.Post();
        return true;
    };
    for (int recNo : Untick)
        Unticked += setTick(recNo, false) ? 1 : 0;
    for (int recNo : TickBack)
        TickedBack += setTick(recNo, true) ? 1 : 0;
}

// Called only after at least one tick has changed. The order of the tests matters: an entry that
// is wholly in gets its own sentence before the lines are counted. By is empty or begins with a
// blank, so it fits in without a gap.
QString TGuardCheck::ChangedLine() const
{
    if (TickedBack > 0)
        return QStringLiteral("The journal entry of this statement never reached QuickBooks, so its transactions are ticked "
                              "again to be sent.");
    if (OneEntryIn)
        return QStringLiteral("The journal entry of this statement is already in QuickBooks%1, so it is not sent again.").arg(By);
    if (Unticked == 1)
        return QStringLiteral("1 transaction of this statement went to QuickBooks before%1 and is not sent again.").arg(By);
    return QStringLiteral("%1 transactions of this statement went to QuickBooks before%2 and are not sent again.").arg(Unticked).arg(By);
}

QString TGuardCheck::MarkerText() const
{
    if (!Marker.Valid)
        return QStringLiteral("none");
    return QStringLiteral("started %1 by %2 on %3").arg(Marker.Started.toString(Qt::ISODate), Marker.User, Marker.Machine);
}

int TGuardCheck::Report()
{
    // A check that was carried through clears both the held statement and the count of failures,
    // whether or not it found anything.
    S.Guard = {};
    const qint64 ms = TClock::TickCount() - T0;
    if (Unticked + TickedBack == 0) {
        ServerLog(QStringLiteral("INFO"), QStringLiteral("DUPGUARD"),
                  QStringLiteral("checked %1 row(s) against QuickBooks, none already in; %2 ms").arg(Rows.size()).arg(ms), Uid);
        return 0;
    }
    // Saved only after the ticks have changed, so that the state file agrees with the table.
    TWorkState(Context).SaveTransactionState();
    DataActivityLine(QString());
    DataActivityLine(ChangedLine());
    ServerLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
              QStringLiteral("%1 row(s) already in QuickBooks unticked, %2 ticked back; marker %3; state file %4; %5 ms")
                  .arg(Unticked)
                  .arg(TickedBack)
                  .arg(MarkerText(), StateKeys ? QStringLiteral("yes") : QStringLiteral("no"))
                  .arg(ms),
              Uid);
    return 1;
}

int TGuardCheck::Failed(const std::exception_ptr &error)
{
    // Holds the statement by its id. Fails goes on counting over repeated failures until Report
    // resets the whole Guard record.
    S.Guard.BlockedUid = Uid;
    ++S.Guard.Fails;
    ServerLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
              QStringLiteral("could not check QuickBooks for rows already in: %1: %2").arg(ExceptionClassName(error), ExceptionMessage(error)),
              Uid);
    return 2;
}

}   // namespace

// Looks at the marker alone, neither at the guard's switch nor at the kind of client.
bool GuardMarkerStartedNotDone(TPostingSession &session)
{
    const TGuardMarker marker = MarkerOf(session, TaskText(session, "UNIQUE_ID").trimmed());
    return marker.Valid && !marker.Done;
}

int GuardReconcile(TPostingSession &session, bool atPosting)
{
    TGuardCheck check(session, atPosting);
    if (!check.Wanted())
        return 0;
    check.ShowTheCheckStarting();
    // From here on a std::exception of any step becomes result 2. Errors from Wanted and
    // ShowTheCheckStarting, which run before this, go on to the caller.
    try {
        check.CheckCompanyFile();
        check.CheckAccountKnown();
        if (!check.CollectRows())
            return 0;
        check.SetDateWindow();
        check.ReadQuickBooks();
        check.FindTicks();
        check.ApplyTicks();
        return check.Report();
    } catch (const std::exception &) {
        return check.Failed(std::current_exception());
    }
}

QString QBORequestIdOf(const QString &uniqueId, const QString &normalDate, const QString &description, const QString &total,
                       bool isCheck, int n)
{
    // For a check the word CHECK takes the place of the description, so a changed description
    // leaves the id as it was. The parts A1, 2024-01-05, ACME, 25.00 give the key
    // A1|2024-01-05|CHECK|25.00 for a check, and n is handed over separately.
    return QBORequestId(uniqueId.trimmed() + QLatin1Char('|') + normalDate + QLatin1Char('|')
                            + (isCheck ? QStringLiteral("CHECK") : description) + QLatin1Char('|') + total,
                        QString::number(n));
}

QString QBORequestIdFor(TPostingSession &session, const QString &date, const QString &description, const QString &total, bool isCheck,
                        const TQBOReqIndex *index, QString *whyNot)
{
    // Every failure leaves through here, with an empty id as the sign. The caller may pass no
    // whyNot and then gets only that.
    const auto notMade = [whyNot](const QString &reason) {
        if (whyNot)
            *whyNot = QStringLiteral("Tavrel could not make the request id of this transaction (") + reason
                      + QStringLiteral("), so it was not sent: without that id a resend could enter it in QuickBooks "
                                       "Online twice.");
        return QString();
    };
    try {
        TDataModule1 &dm = *session.Data();
        TMemTable &lines = *dm.Table_Client_Transactions;
        const QString uniqueId = TaskText(session, "UNIQUE_ID").trimmed();
        // Without the statement's own id, one line of two statements would share an id.
        if (uniqueId.isEmpty())
            return notMade(QStringLiteral("the statement has no id of its own in the queue"));
        const QString normal = NormalizeTxDate(date);
        // The number of equal lines that are already unticked, which tells twins apart. The first
        // of two equal lines gets 0; once it is unticked, the second gets 1. A line sent again
        // while its tick is still on gets the same n, and so the same id. With the table closed it
        // stays 0.
        int n = 0;
        // An index whose count differs from the table's no longer describes these lines, so the
        // walk below is used instead.
        if (index && lines.Active() && index->Count() == lines.RecordCount()) {
            n = index->Placed(normal, description, total, isCheck);
        } else if (lines.Active()) {
            const TKeepLinesPlace keep(lines);
            const TLineFields f(lines);
            for (lines.First(); !lines.Eof(); lines.Next()) {
                if (f.Send.AsBoolean())
                    continue;
                // Totals are compared as texts, so the caller must pass total in the form that
                // TotalKeyText gives.
                if (NormalizeTxDate(f.Date.AsString()) != normal || TotalKeyText(f.Total) != total)
                    continue;
                // Follows the key: the description of a check is not part of its id, so it must
                // not part equal lines here.
                if (!isCheck && f.Description.AsString() != description)
                    continue;
                ++n;
            }
        }
        return QBORequestIdOf(uniqueId, normal, description, total, isCheck, n);
    } catch (...) {
        return notMade(QStringLiteral("the statement's lines could not be read: ") + CurrentErrorMessage());
    }
}
