/*
 * Sends a journal entry too long for QuickBooks as several entries, evens out an entry's sides
 * before a send, and moves the progress bar and the working card during both. The work goes
 * through one shared line buffer, whose lines must stand in the order of the work tables: an
 * account line, the deposits, a second account line, the checks, the withdrawals.
 * PostJournalInParts first ties each line to its row and makes the plan, and only then sends.
 * After each part its rows are unticked, so a send that breaks off leaves the later parts ticked.
 */
#include "uJournalParts.h"

#include "posting/uPostingHooks.h"
#include "posting/uPostingSession.h"
#include "uQBDPosting.h"
#include "uSendLoop.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "data/uTableFields.h"
#include "platform/qbd/uQBJournalEntry.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uIniFile.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "quickbooks/uJEBalance.h"
#include "quickbooks/uJELines.h"
#include "quickbooks/uPostingCards.h"
#include "quickbooks/uQBDTiming.h"

#include <QDir>
#include <QStringList>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

namespace {

// The count and the list of steps are for tests. They belong to the process, not to a session, so
// they run on until they are reset.
int GCardUpdates = 0;
QStringList GCardSteps;
// Shared by all sends and taken from the coarse clock, so it may only be compared with
// CoarseTickCount.
qint64 GBarStepAt = 0;   // when the bar last moved
// The least time between two moves of the send's bar or of a count on its working card.
constexpr qint64 kProgressStepMs = 100;

void CardStep(TPostingSession &session, const QString &step, int done, int total)
{
    ++GCardUpdates;
    // Only the first 64 steps are kept, so a long send does not grow the list without end;
    // GCardUpdates still counts them all.
    if (GCardSteps.size() < 64)
        GCardSteps.append(step);
    session.Cards().StepWork(step, done, total);
}

QString Money(Currency value)
{
    return TLocaleService::FormatNumber(value, 2);
}

QString Count(qint64 n)
{
    return FormatCounts(QStringLiteral("%s"), {n});
}

void LogQuietly(const QString &level, const QString &category, const QString &message, const QString &details)
{
    ServerLog(level, category, message, details);
}

void ActQuietly(const QString &act, const QString &client, const QJsonObject &details, const QString &result, qint64 ms)
{
    ActLog(QStringLiteral("POSTING"), act, client, QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)),
           result, ms);
}

QString ClientName(TDataModule1 &dm)
{
    TMemTable &clients = *dm.Table_Quickbooks;
    if (!clients.Active() || clients.IsEmpty())
        return {};
    return clients.FieldByName(QStringLiteral("Client_Name")).AsString().trimmed();
}

// Expects at least 1, as 0 would read "Parts 1 to 0 are"; PartStep deals with 0 itself. For 5 it
// gives "Parts 1 to 5 are".
QString InQuickBooksPhrase(int in)
{
    if (in == 1)
        return QStringLiteral("Part 1 is");
    if (in == 2)
        return QStringLiteral("Parts 1 and 2 are");
    return QStringLiteral("Parts 1 to %1 are").arg(in);
}

// The rows of a work table in order, with the table's position and controls restored.
template <typename F>
void WalkRows(TMemTable &table, F &&visit)
{
    // The visitor gets the row's position counted from 0 in table order and reads the fields of
    // the current row, so it must not move the cursor itself.
    const TBookmark mark = table.GetBookmark();
    table.DisableControls();
    try {
        int k = 0;
        for (table.First(); !table.Eof(); table.Next())
            visit(k++);
    } catch (...) {
        // The same clean-up as after a full walk, then the error goes on.
        // CheckJournalLinesMatchRows depends on this, since it throws from inside its visitor.
        if (table.BookmarkValid(mark))
            table.GotoBookmark(mark);
        table.EnableControls();
        throw;
    }
    if (table.BookmarkValid(mark))
        table.GotoBookmark(mark);
    table.EnableControls();
}

} // namespace

TJELineBuffer &JournalBuffer()
{
    // One buffer for the whole process, made at the first call. Its lines stay from one use to the
    // next, so whoever builds a new entry must not count on finding it empty.
    static TJELineBuffer buffer;
    return buffer;
}

int JournalCardUpdatesForTests()
{
    return GCardUpdates;
}

void ResetJournalCardUpdatesForTests()
{
    GCardUpdates = 0;
    GCardSteps.clear();
}

QStringList JournalCardStepsForTests()
{
    return GCardSteps;
}

int TickedLineCount(TPostingSession &session)
{
    TMemTable &lines = *session.Data()->Table_Client_Transactions;
    if (!lines.Active())
        return 0;
    int n = 0;
    // Bound once to the table's own field, which shows the value of whichever row the walk stands
    // on.
    const TField &send = TLineFields(lines).Send;
    WalkRows(lines, [&send, &n](int) {
        if (send.AsBoolean())
            ++n;
    });
    return n;
}

int JournalPartLimit(const QString &dataDir)
{
    try {
        TIniFile ini(QDir(dataDir).filePath(QStringLiteral("tavrel.ini")));
        // A missing setting is read as 0, and an error while reading also ends in JELineLimit(0),
        // so both give the same limit.
        return JELineLimit(ini.ReadInteger(QStringLiteral("Posting"), QStringLiteral("JournalPartLines"), 0));
    } catch (const std::exception &) {
        return JELineLimit(0);
    }
}

// Returns true only when lines of the buffer were changed. False covers an entry that needed
// nothing, one left out of balance and a check that failed, so this method never stops a send by
// itself; the last two leave a warning in the log.
bool JournalBalanceBeforeSend(TPostingSession &session, const QString &taskDetails)
{
    try {
        TDataModule1 &dm = *session.Data();
        TMemTable &checks = *dm.Table_Client_Checks;
        QList<bool> flags;
        QStringList rowTexts;
        // Only a statement that is not a card's hands over flags, one for each check row, true
        // when its total is above zero. For a card the list stays empty.
        if (session.Statement.CreditCard == QLatin1String("No")) {
            const TWorkLineFields f(checks);
            WalkRows(checks, [&](int) {
                flags.append(f.Total.AsCurrency() > Currency());
                rowTexts.append(f.Date.AsString() + QLatin1Char(' ') + f.Description.AsString().left(60) + QLatin1Char(' ')
                                + f.Total.AsString());
            });
        }
        TJEBalanceResult r;
        const bool changed = BalanceJournalLines(JournalBuffer(), dm.Table_Client_Deposits->RecordCount(), flags, r);
        if (changed) {
            // FirstFlipped is a position in the check rows, the same in flags and rowTexts. The
            // bounds test covers the cases where no line was turned over or no texts were
            // gathered.
            const QString first = r.FirstFlipped >= 0 && r.FirstFlipped < rowTexts.size()
                                      ? QStringLiteral(" (first: %1)").arg(rowTexts.at(r.FirstFlipped))
                                      : QString();
            DataActivityLine(QString());
            DataActivityLine(QStringLiteral("The statement totals did not match its transactions."));
            DataActivityLine(QStringLiteral("The journal entry now follows the transactions themselves."));
            LogQuietly(QStringLiteral("WARN"), QStringLiteral("QB_EXPORT"),
                       QStringLiteral("journal entry balanced before sending: sides were %1 / %2; the account lines carried "
                                      "%3 and %4, the transactions add up to %5 and %6; %7 check line(s) with money in "
                                      "now credit%8; sides now %9 / %10")
                           .arg(Money(r.WasDr), Money(r.WasCr), Money(r.OldA), Money(r.OldB), Money(r.NetA.Abs()),
                                Money(r.NetB.Abs()))
                           .arg(r.Flipped)
                           .arg(first, Money(r.NowDr), Money(r.NowCr)),
                       taskDetails);
            return true;
        }
        // Reached when nothing was changed. A text in Skipped says why an entry out of balance was
        // left as it was built.
        if (!r.Skipped.isEmpty())
            LogQuietly(QStringLiteral("WARN"), QStringLiteral("QB_EXPORT"),
                       QStringLiteral("journal entry out of balance (%1 / %2), left as built: %3")
                           .arg(Money(r.WasDr), Money(r.WasCr), r.Skipped),
                       taskDetails);
    } catch (const std::exception &e) {
        LogQuietly(QStringLiteral("WARN"), QStringLiteral("QB_EXPORT"),
                   QStringLiteral("journal entry balance check skipped: %1").arg(QString::fromUtf8(e.what())), taskDetails);
    }
    return false;
}

// Walks the three work tables and asks of each row that the buffer's line at the matching place
// carries its memo and amount. The first misfit throws, which happens before anything has been
// sent.
void CheckJournalLinesMatchRows(TPostingSession &session, const QString &taskDetails)
{
    TDataModule1 &dm = *session.Data();
    TJELineBuffer &je = JournalBuffer();
    const int d = dm.Table_Client_Deposits->RecordCount();
    const int c = dm.Table_Client_Checks->RecordCount();
    const struct
    {
        TMemTable *Table;
        int Start;
        bool Check;
    } groups[] = {{dm.Table_Client_Deposits, 1, false}, {dm.Table_Client_Checks, d + 2, true},
                  {dm.Table_Client_Withdraws, d + c + 2, false}};
    for (const auto &g : groups) {
        TMemTable &t = *g.Table;
        const TWorkLineFields f(t);
        WalkRows(t, [&](int k) {
            const QString date = f.Date.AsString();
            const QString desc = f.Description.AsString();
            const QString totalText = f.Total.AsString();
            const int line = g.Start + k;
            // Tested first, so that neither the memo nor the amount of a line past the end is
            // read.
            bool fits = line < je.JournalLineCount();
            if (fits) {
                const QString memo = je.JournalLineMemo(line);
                // A check's memo must begin with the description and end in a bracket, but what
                // stands inside the brackets is not compared. Other lines must hold exactly the
                // row's date there.
                fits = g.Check ? memo.startsWith(desc + QStringLiteral(" (")) && memo.endsWith(QLatin1Char(')'))
                               : memo == desc + QStringLiteral(" (") + date + QLatin1Char(')');
                Currency a, b;
                // Signs are dropped, as the work table and the entry may carry them differently.
                // An amount that does not read on either side counts as a misfit.
                fits = fits && TryReadJEAmount(je.JournalLineAmount(line), a) && TryReadJEAmount(totalText, b)
                       && (a.Abs() - b.Abs()).Abs() < Currency::FromRaw(50);
            }
            if (!fits) {
                LogQuietly(QStringLiteral("ERROR"), QStringLiteral("QB_EXPORT"),
                           QStringLiteral("journal entry not split, nothing sent: line %1 is not the row \"%2\" %3 %4 "
                                          "(%5 deposits, %6 checks)")
                               .arg(line)
                               .arg(desc.left(80), date, totalText)
                               .arg(d)
                               .arg(c),
                           taskDetails);
                throw EJESplitRefused(QStringLiteral("Tavrel could not match every line of the journal entry to its "
                                                     "transaction, so nothing was sent."));
            }
            // Ties the line to its row by date, description and total. This has to be done before
            // the split is planned, because the rows of each part are what MarkRowsSent is given
            // later.
            je.SetRowRef(line, date, desc, totalText, g.Check);
        });
    }
}

namespace {

// A journal entry longer than QuickBooks takes, sent as several entries: the plan, then each part
// in turn (its rows unticked once it is in), under the working card.
class TJournalInParts
{
public:
    TJournalInParts(TPostingSession &session, const QString &taskDetails, int &parts, int &sent);
    void PlanTheParts();
    void LogThePlan();
    void NoteTheSplit();
    void ShowTheProgress();
    void OpenTheWorkingCard();
    void SendEveryPart();
    void NoteAllIn();

private:
    void SendPart(int i, TWorkState &work);
    QString PartStep(int i) const;
    void CloseTheWorkingCard();

    TPostingSession &S;
    TDataModule1 &Dm;
    TJELineBuffer &Je;
    const QString TaskDetails;
    // Parts and Sent are the caller's own variables. They are kept up to date during the send, so
    // after an error the caller can still see how many parts went in.
    int &Parts;
    int &Sent;
    const qint64 Started;
    const int Limit;
    const QString Client;
    // Empty until PlanTheParts has succeeded; the other steps read it and must come after.
    TJEPlan Plan;
};

TJournalInParts::TJournalInParts(TPostingSession &session, const QString &taskDetails, int &parts, int &sent)
    : S(session)
    , Dm(*session.Data())
    , Je(JournalBuffer())
    , TaskDetails(taskDetails)
    , Parts(parts)
    , Sent(sent)
    , Started(TClock::TickCount())
    , Limit(JournalPartLimit(Dm.FDataDir))
    , Client(ClientName(Dm))
{
    // Set to zero before anything can be refused, so a refused split reports no parts and none
    // sent.
    Parts = 0;
    Sent = 0;
}

// The entry's lines must be the rows they were built from, and the split must balance; else nothing goes.
void TJournalInParts::PlanTheParts()
{
    CheckJournalLinesMatchRows(S, TaskDetails);
    QString reason;
    // The number of parts that earlier tries brought in goes into the planning as well, since this
    // plan holds only what is left to send.
    if (!Je.PlanSplit(Dm.Table_Client_Deposits->RecordCount(), Limit, Plan, reason, S.AutoResume.Chain.PartsIn)) {
        LogQuietly(QStringLiteral("ERROR"), QStringLiteral("QB_EXPORT"), QStringLiteral("journal entry not split, nothing sent: ") + reason,
                   TaskDetails);
        throw EJESplitRefused();
    }
    Parts = int(Plan.Parts.size());
}

void TJournalInParts::LogThePlan()
{
    LogQuietly(QStringLiteral("INFO"), QStringLiteral("POSTING"),
               QStringLiteral("journal entry split: %1 lines (QuickBooks takes %2 in one entry) go as %3 entries of at most "
                              "%4 lines; %5 transaction lines; debits %6, credits %7; account lines %8 as built, %9 over "
                              "the parts")
                   .arg(Je.JournalLineCount())
                   .arg(kJEMaxLines)
                   .arg(Parts)
                   .arg(Limit)
                   .arg(Plan.TxLines)
                   .arg(FormatJEAmount(Plan.Debits), FormatJEAmount(Plan.Credits), FormatJEAmount(Plan.AccountNet),
                        FormatJEAmount(Plan.PartsAccountNet)),
               TaskDetails);
    ActQuietly(QStringLiteral("split"), Client,
               {{QStringLiteral("task_id"), TaskDetails}, {QStringLiteral("client"), Client},
                {QStringLiteral("lines"), Plan.TxLines}, {QStringLiteral("entries"), Parts},
                {QStringLiteral("max_lines"), Limit}},
               QStringLiteral("info"), -1);
}

void TJournalInParts::NoteTheSplit()
{
    // Starts the record afresh, with PartsIn and TxIn at their defaults; SendPart adds to them as
    // parts go in.
    S.Run.Split = {.Parts = Parts, .TxTotal = Plan.TxLines};
    DataActivityLine(QString());
    DataActivityLine(QStringLiteral("This statement has %1 transactions, more than QuickBooks takes in one journal entry. "
                                    "They go in %2 journal entries.")
                         .arg(Plan.TxLines)
                         .arg(Parts));
    // Counted before the first part goes, since each part unticks its rows and would lower the
    // number.
    S.Run.TickedAtStart = TickedLineCount(S);
    S.Run.ChargePending = true;
}

void TJournalInParts::ShowTheProgress()
{
    // The bar counts parts here, not lines, so SendPart moves it once for each entry.
    S.Progress().SetProgressTotal(Parts);
    S.Progress().SetProgressDone(0);
    S.Cards().SetStepsLive(FormatCounts(QStringLiteral("QuickBooks is taking in %s lines"), {Plan.TxLines}), 0, Parts);
    S.Progress().SetProgressHeading(QStringLiteral("Sending %1 journal entries...").arg(Parts));
    S.Progress().ShowProgress(true);
}

void TJournalInParts::OpenTheWorkingCard()
{
    const QString title = QStringLiteral("Sending the journal entries");
    const QString firstStep = QStringLiteral("Part 1 of %1, %2 transactions").arg(Parts).arg(Count(Plan.Parts.first().TxLines));
    // A card may still be open from getting the entry's lines ready. It is then given a new title
    // and carried on; otherwise a new one is begun.
    if (S.Journal.EntryWork) {
        S.Cards().SetWorkTitle(title);
        CardStep(S, firstStep, 0, Parts);
    } else {
        S.Cards().BeginWork({title, firstStep, Client, S.Statement.Account, QStringLiteral("QuickBooks Desktop")});
    }
    S.Cards().SetWorkNote(SplitEntryNotice(Plan.TxLines, kJEMaxLines, Parts, Je.TransactionDate(), Je.RefNumber(), S.AutoResume.Try > 0));
    S.Cards().ShowWorkNow();
}

void TJournalInParts::CloseTheWorkingCard()
{
    // Must follow the same flag as the opening: EndJEWork also clears EntryWork, while a card
    // begun here is simply ended.
    if (S.Journal.EntryWork)
        EndJEWork(S);
    else
        S.Cards().EndWork();
}

QString TJournalInParts::PartStep(int i) const
{
    // Counts the parts of earlier tries too, so the numbering runs on. With 2 parts in before and
    // 3 in this plan, the second one here (i = 1) reads "Part 4 of 5" and "Parts 1 to 3 are in
    // QuickBooks."
    const int before = S.AutoResume.Chain.PartsIn + i;
    const QString lines = Count(Plan.Parts.at(i).TxLines);
    if (before == 0)
        return QStringLiteral("Part 1 of %1, %2 transactions. QuickBooks needs a little time for each part.").arg(Parts).arg(lines);
    return QStringLiteral("Part %1 of %2, %3 transactions. %4 in QuickBooks.")
        .arg(before + 1)
        .arg(S.AutoResume.Chain.PartsIn + Parts)
        .arg(lines, InQuickBooksPhrase(before));
}

// The order matters: the entry is added first, then counted, then its rows are unticked. If the
// adding throws, nothing is counted and the rows stay ticked for the next try.
void TJournalInParts::SendPart(int i, TWorkState &work)
{
    const TJEPart &part = Plan.Parts.at(i);
    const qint64 partStart = TClock::TickCount();
    CardStep(S, PartStep(i), i, Parts);
    DataActivityLine(QStringLiteral("Journal entry %1 of %2 (%3 transactions)...").arg(i + 1).arg(Parts).arg(part.TxLines));
    TiqbJournalEntry &entry = *S.iqbJournalEntry1;
    // The same kit object serves every part, so what the part before left in it has to go first.
    entry.Reset();
    Je.CopyPartTo(part, entry);
    AddJournalEntry(S, QStringLiteral("uDashboard iqbJournalEntry1.Add part %1/%2").arg(i + 1).arg(Parts));
    // Counted straight after the entry went in and before the unticking, so an error in the
    // unticking does not make the part look unsent.
    ++Sent;
    ++S.Run.Split.PartsIn;
    S.Run.Split.TxIn += part.TxLines;
    const int unticked = work.MarkRowsSent(SentRowRefs(part.Rows));
    S.Progress().SetProgressDone(i + 1);
    ActQuietly(QStringLiteral("part"), Client,
               {{QStringLiteral("task_id"), TaskDetails}, {QStringLiteral("part"), i + 1}, {QStringLiteral("of"), Parts},
                {QStringLiteral("lines"), part.TxLines}, {QStringLiteral("unticked"), unticked},
                {QStringLiteral("amount"), FormatJEAmount(part.Debits)}},
               QStringLiteral("ok"), TClock::TickCount() - partStart);
    // The part is already in QuickBooks at this point, so a difference is put in the log and the
    // send goes on.
    if (unticked != part.TxLines)
        LogQuietly(QStringLiteral("WARN"), QStringLiteral("POSTING"),
                   QStringLiteral("journal entry part %1 of %2 is in QuickBooks with %3 lines, %4 rows unticked")
                       .arg(i + 1)
                       .arg(Parts)
                       .arg(part.TxLines)
                       .arg(unticked),
                   TaskDetails);
}

// The working card closes however the parts end.
void TJournalInParts::SendEveryPart()
{
    // Set up before the first part, so an error or a stop between parts closes the card too.
    const auto closeCard = qScopeGuard([this] { CloseTheWorkingCard(); });
    TStatementContext context = StatementContextOf(S);
    TWorkState work(context);
    for (int i = 0; i < Parts; ++i) {
        // Between two parts: the last one is in and its rows unticked.
        if (i > 0)
            HonourSendStop(S);
        SendPart(i, work);
    }
    CardStep(S, QStringLiteral("All %1 parts are in QuickBooks.").arg(Parts), Parts, Parts);
}

void TJournalInParts::NoteAllIn()
{
    LogQuietly(QStringLiteral("INFO"), QStringLiteral("POSTING"),
               QStringLiteral("journal entry split: all %1 entries are in QuickBooks (%2 lines, %3 ms)")
                   .arg(Parts)
                   .arg(Plan.TxLines)
                   .arg(TClock::TickCount() - Started),
               TaskDetails);
    // The note by the lines appears only on a first try. A resumed send plans just the remaining
    // parts, so "All" with these numbers would leave out what went in earlier.
    if (S.AutoResume.Try == 0)
        S.Window().NoteAtLines(QStringLiteral("Sent in %1 parts").arg(Parts),
                             QStringLiteral("All %1 transactions are in QuickBooks.").arg(Count(Plan.TxLines)));
}

}   // namespace

void PostJournalInParts(TPostingSession &session, const QString &taskDetails, int &parts, int &sent)
{
    // The constructor sets the caller's two counts to zero. PlanTheParts must come first, as it
    // fills the plan that the rest reads and is the step that can refuse the entry.
    TJournalInParts journal(session, taskDetails, parts, sent);
    journal.PlanTheParts();
    journal.LogThePlan();
    journal.NoteTheSplit();
    journal.ShowTheProgress();
    journal.OpenTheWorkingCard();
    journal.SendEveryPart();
    journal.NoteAllIn();
}

namespace {

void StepLine(TPostingSession &session, int tableDone, bool everyLine)
{
    // Setting the bar's value lays out its style each time, and a new count on the working card has
    // its thread compose a whole frame beside the line's request: the thousands of lines of a send or
    // a journal entry move them ten times a second, and on the first and the last line. The coarse
    // clock does for that, read once a line.
    TPostingProgressView &bar = session.Progress();
    const qint64 now = TClock::CoarseTickCount();
    // With lines finishing at 0, 40 and 110 ms the bar moves on the first and the third. The moves
    // left out are not made up later by themselves, which is what CatchUpLineProgress is for.
    if (everyLine || tableDone == 1 || now - GBarStepAt >= kProgressStepMs || tableDone >= bar.ProgressTotal()) {
        bar.SetProgressDone(tableDone);
        GBarStepAt = now;
    }
    session.Cards().AddStepsDone();
    if (session.Journal.LinesWork) {
        // The count goes up on every line and only the drawing is held back, so the next step
        // shown has the right number.
        const int done = ++session.Journal.LinesDone;
        if (done == 1 || done >= session.Journal.LinesTotal || now - session.Journal.LinesStepAt >= kProgressStepMs) {
            session.Journal.LinesStepAt = now;
            CardStep(session, QStringLiteral("%1 of %2 transactions are in QuickBooks").arg(Count(done), Count(session.Journal.LinesTotal)),
                     done, session.Journal.LinesTotal);
        }
    }
    if (session.Journal.EntryWork) {
        ++session.Journal.EntryDone;
        // Unlike the count above, the first line gets no exception here; only the last one is
        // always shown. The return leaves the whole method, so anything added below this block
        // would be skipped on most lines.
        if (session.Journal.EntryDone < session.Journal.EntryTotal && now - session.Journal.EntryStepAt < kProgressStepMs)
            return;
        session.Journal.EntryStepAt = now;
        CardStep(session, QStringLiteral("Getting the transactions ready, %1 of %2").arg(Count(session.Journal.EntryDone), Count(session.Journal.EntryTotal)),
                 session.Journal.EntryDone, session.Journal.EntryTotal);
    }
}

} // namespace

void StepLineProgress(TPostingSession &session, int tableDone)
{
    StepLine(session, tableDone, false);
}

void CatchUpLineProgress(TPostingSession &session, int tableDone)
{
    // Brings the bar to the true count after moves that were held back. A count of 0 is ignored,
    // and a bar already in place is not set again, which saves a layout.
    if (tableDone > 0 && session.Progress().ProgressDone() != tableDone)
        session.Progress().SetProgressDone(tableDone);
}

void StepLineProgress(TPostingSession &session)
{
    // Here the bar's own value is the counter, so every line has to move it. If a move were held
    // back, the next call would start from the old value and a line would be lost.
    StepLine(session, session.Progress().ProgressDone() + 1, true);
}

void EndJEWork(TPostingSession &session)
{
    // May be called more than once: after the first call the flag is down, and a card opened by
    // other work is not ended by mistake.
    if (!session.Journal.EntryWork)
        return;
    session.Journal.EntryWork = false;
    session.Cards().EndWork();
}
