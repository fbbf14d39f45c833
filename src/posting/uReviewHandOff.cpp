/*
 * Takes one statement of a send through the user's review and leaves its ticked lines in the work
 * tables for checks, withdrawals and deposits. OpenReviewAndSort drives it: PrepareForReview sets
 * up the card, the review globals and the duplicate guard, RunReview shows the review through a
 * hook and puts that state back, and the outcome then decides. Removing the statement or deleting
 * all pending leaves by EAbort; otherwise the lines are cleaned and then sorted. That order
 * matters, because cleaning can turn an amount negative and the sign picks the table. The steps
 * share the session and the current rows of the data module's tables, so moving a cursor affects
 * later reads.
 */
#include "uReviewHandOff.h"

#include "uAutoResume.h"
#include "posting/uPostingHooks.h"
#include "posting/uPostingSession.h"
#include "posting/uPostingRoutines.h"
#include "uQBDPosting.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "data/uTableFields.h"
#include "data/uWorkState.h"
#include "platform/uErrors.h"
#include "platform/uIniFile.h"
#include "platform/uControlsHeld.h"
#include "platform/uMemTable.h"
#include "quickbooks/uQBDTiming.h"
#include "rules/uCheckWords.h"

#include <QDir>

bool ReviewHidesDashboard = false;
// Holds the queue ID of the statement under review, and goes back to 0 once the review has closed.
qint64 ReviewTaskID = 0;
std::function<void()> ReviewRestartCloseProgram;

TReviewHandOffHooks &ReviewHandOffHooks()
{
    // Built on first use and kept for the whole run. Either hook may be unset, so callers test it
    // before the call.
    static TReviewHandOffHooks hooks;
    return hooks;
}

namespace {

const QString kReviewTitle = QStringLiteral("Getting the review ready");
const QString kGuardStep = QStringLiteral("Checking QuickBooks for transactions it already has");

// Texts after "CHECK " that make a line something other than a paper check.
const char *const kNotChecks[] = {" CHECK ", "CHECK CARD", "ECHECK ", "CHECK REVERSAL", "CHECK ORDER FEE REFUND",
                                  "CHECK COPY FEE REFUND", "CHECK OUT", "CHECK DEPOSIT", "CHECK ORDER", "ATM",
                                  "PAYCHECK", "CHECK OR", "CHECK RETURN", "CHECK N", "AUTOCHECK", ":CHECK",
                                  "E-CHECK "};

// A work table that the ticked lines are sorted into, with its fields.
struct TSortTarget
{
    explicit TSortTarget(TMemTable &table) : Table(table), Fields(table) {}
    TMemTable &Table;
    const TWorkLineFields Fields;
};

// Appends the line's current row to one work table. The description is a parameter because check
// rows get a rewritten one while the other rows keep their own.
void CopyLine(const TLineFields &from, const TSortTarget &to, const QString &description)
{
    const TWorkLineFields &f = to.Fields;
    to.Table.Append();
    f.Date.SetAsString(from.Date.AsString());
    f.Description.SetAsString(description);
    f.Amount1.SetAsString(from.Amount1.AsString());
    f.Amount2.SetAsString(from.Amount2.AsString());
    f.Total.SetAsCurrency(from.Total.AsCurrency());
    to.Table.Post();
}

// Leaves Table_Quickbooks on the client it finds, which ClientUsesQbo relies on afterwards. An
// empty or unknown ID, or a closed table, gives an empty name.
QString ClientNameOf(TDataModule1 &dm, const QString &clientId)
{
    TMemTable &clients = *dm.Table_Quickbooks;
    if (!clients.Active() || clientId.isEmpty())
        return {};
    if (!clients.Locate(QStringLiteral("ID"), clientId.toLongLong()))
        return {};
    return clients.FieldByName(QStringLiteral("Client_Name")).AsString().trimmed();
}

// Reads the current client row, so the client must have been located first. A closed or empty
// table, or one without the field, counts as not using QuickBooks Online.
bool ClientUsesQbo(TDataModule1 &dm)
{
    TField *f = dm.Table_Quickbooks->Active() ? dm.Table_Quickbooks->FindField(QStringLiteral("USE_QBO")) : nullptr;
    return f && !dm.Table_Quickbooks->IsEmpty() && f->AsBoolean();
}

// Does nothing while a review card is already open. ReviewWork records that the card is ours, and
// EndReviewCard closes it by that flag.
void OpenReviewCard(TPostingSession &session, const QString &client)
{
    if (session.Journal.ReviewWork)
        return;
    session.Journal.ReviewWork = true;
    // The auto-resume card is taken over when it names the same client and account, ignoring case:
    // it is retitled rather than closed and opened again. A card for another statement is ended
    // first.
    const bool takeOver = session.AutoResume.Work
                          && session.AutoResume.CardClient.compare(client, Qt::CaseInsensitive) == 0
                          && session.AutoResume.CardAccount.compare(session.Statement.Account, Qt::CaseInsensitive) == 0;
    if (takeOver) {
        session.AutoResume.Work = false;
        session.Cards().SetWorkTitle(kReviewTitle);
        session.Cards().StepWork(kGuardStep, -1, -1);
        return;
    }
    if (session.AutoResume.Work) {
        session.AutoResume.Work = false;
        session.Cards().EndWork();
    }
    session.Cards().BeginWork({kReviewTitle, kGuardStep, client, session.Statement.Account, CardWhere(session)});
}

void EndReviewCard(TPostingSession &session)
{
    if (!session.Journal.ReviewWork)
        return;
    session.Journal.ReviewWork = false;
    session.Cards().EndWork();
}

// A failed refresh is logged and swallowed, so the remaining tables are still refreshed and the
// deletion that came before still counts as done.
void RefreshQuietly(TMemTable *table, const char *where)
{
    try {
        if (table && table->Active())
            table->Refresh();
    } catch (const std::exception &e) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("POSTING"),
                  QStringLiteral("refresh after the review failed (%1): %2").arg(QLatin1String(where), QString::fromUtf8(e.what())));
    }
}


} // namespace

bool AnythingWaiting(TDataModule1 &dm)
{
    const auto hasRows = [](TMemTable *t) { return t && t->Active() && !t->IsEmpty(); };
    return hasRows(dm.Table_Send2Server) || hasRows(dm.Table_Completed);
}

// Wants "CHECK " with its trailing space, so "Check 1042" passes and a bare "CHECK" does not. The
// excluded texts match anywhere in the upper-cased description, even inside a word, so entries
// added to that list must be upper case.
bool IsCheckForSorting(const QString &description, bool creditCard, bool totalAboveZero)
{
    const QString u = description.toUpper();
    if (!u.contains(QLatin1String("CHECK ")))
        return false;
    for (const char *no : kNotChecks)
        if (u.contains(QLatin1String(no)))
            return false;
    if (NotCheckByServerList(description))
        return false;
    // On a card, an amount above zero is never a check, and SortTickedLines then files it as a
    // deposit. On a bank account the sign does not matter here.
    return !(creditCard && totalAboveZero);
}

// Unless the statement came from the advanced read, the text is rebuilt as "Check " plus what
// CheckNumberTail finds. When that tail is empty, the trimming below leaves just "Check". With the
// advanced read the description is kept apart from trailing spaces.
QString CheckRowDescription(const QString &description, bool advancedRead)
{
    QString d = description;
    if (!advancedRead) {
        d.remove(QLatin1Char(':'));
        DropRepeatedWords(d);
        d = QStringLiteral("Check ") + CheckNumberTail(d);
    }
    while (d.endsWith(QLatin1Char(' ')))
        d.chop(1);
    return d;
}

void CleanLineDescriptions(TMemTable &lines, bool walkUnindexed)
{
    const QString index = lines.IndexFieldNames();
    // The walk edits descriptions and totals. Without an index those edits cannot change a row's
    // place in the order, so no row is passed over or met twice.
    if (walkUnindexed)
        lines.SetIndexFieldNames(QString());
    lines.First();
    // The row count is taken once and caps the loop, so it ends even if an edited row moves ahead
    // of the cursor.
    const int steps = lines.RecordCount();
    const TLineFields f(lines);
    TField &desc = f.Description;
    TField &total = f.Total;
    for (int i = 0; i < steps && !lines.Eof(); ++i) {
        QString d = desc.AsString();
        const auto store = [&lines, &desc](const QString &text) {
            lines.Edit();
            desc.SetAsString(text);
            lines.Post();
        };
        // A debit marker makes the total negative: "(DB) COFFEE" with 12.50 becomes "COFFEE" with
        // -12.50. A total already at or below zero keeps its value. Text and total are saved in
        // one edit, so the row is never posted with just one of them changed.
        if (int at = d.indexOf(QLatin1String("(DB) ")); at >= 0) {
            d.remove(at, 5);
            lines.Edit();
            desc.SetAsString(d);
            if (total.AsCurrency() > Currency())
                total.SetAsCurrency(-total.AsCurrency());
            lines.Post();
        }
        // A credit marker is dropped without touching the total. The test runs on the text left by
        // the step above, so a description with both markers loses both.
        if (int at = d.indexOf(QLatin1String("(CR) ")); at >= 0) {
            d.remove(at, 5);
            store(d);
        }
        // Each run of three asterisks becomes one space, so "ABC***DEF" turns into "ABC DEF";
        // single or double asterisks stay.
        if (d.contains(QLatin1Char('*'))) {
            d.replace(QLatin1String("***"), QLatin1String(" "), Qt::CaseInsensitive);
            store(d);
        }
        lines.Next();
    }
    // The caller's index comes back after the walk, so the lines return to their former order.
    if (walkUnindexed && lines.IndexFieldNames() != index)
        lines.SetIndexFieldNames(index);
    lines.First();
}

// Rebuilds the three work tables from the ticked lines and gives the number of ticked lines
// without an amount, which go into none of them. The check test comes first, so on a bank account
// a check lands in the checks table whatever its sign.
int SortTickedLines(TMemTable &lines, const TSortTargets &targets, bool creditCard, bool advancedRead)
{
    for (TMemTable *t : {targets.Checks, targets.Withdraws, targets.Deposits})
        t->EmptyDataSet();
    const TSortTarget checks(*targets.Checks), withdraws(*targets.Withdraws), deposits(*targets.Deposits);
    int nowhere = 0;
    lines.First();
    const int steps = lines.RecordCount();
    // The field set is bound to the table, not to a row, so it is built once and reads whichever
    // row the cursor is on.
    const TLineFields f(lines);
    for (int i = 0; i < steps && !lines.Eof(); ++i, lines.Next()) {
        if (!f.Send.AsBoolean())
            continue;
        const QString desc = f.Description.AsString();
        const TField &total = f.Total;
        // A missing amount is told apart from zero: null is counted and left out, while a zero
        // amount that is not a check goes to the withdrawals below.
        if (total.IsNull()) {
            ++nowhere;
            continue;
        }
        const Currency amount = total.AsCurrency();
        if (IsCheckForSorting(desc, creditCard, amount > Currency())) {
            CopyLine(f, checks, CheckRowDescription(desc, advancedRead));
            continue;
        }
        if (amount <= Currency()) {
            CopyLine(f, withdraws, desc);
            continue;
        }
        CopyLine(f, deposits, desc);
    }
    lines.First();
    return nowhere;
}

// A missing key or an ini file that cannot be read gives true, the walk without an index. It is
// read anew for each statement, so a change applies from the next one.
bool CleanEveryRowSetting(const QString &dataDir)
{
    try {
        TIniFile ini(QDir(dataDir).filePath(QStringLiteral("tavrel.ini")));
        return ini.ReadBool(QStringLiteral("Posting"), QStringLiteral("CleanEveryRow"), true);
    } catch (const std::exception &) {
        return true;
    }
}

void DeleteAllPendingFromReview(TPostingSession &session)
{
    TDataModule1 &dm = *session.Data();
    DataActivityLine(QString());
    DataActivityLine(QStringLiteral("Removing pending tasks..."));
    LoadStationIdentity();
    // The reason is set just for these deletes and cleared on both ways out, so it does not stick
    // to later ones.
    SetBridgeWithdrawReason(QStringLiteral("deleted-all-pending"));
    try {
        TMemTable &queue = *dm.Table_Queue;
        // Deletes from the front until the queue is empty; a closed queue is skipped.
        while (queue.Active() && !queue.IsEmpty()) {
            queue.First();
            queue.Delete();
        }
    } catch (...) {
        SetBridgeWithdrawReason(QString());
        throw;
    }
    SetBridgeWithdrawReason(QString());
    TStatementContext context = StatementContextOf(session);
    TWorkState(context).ClearTransactionState();
    dm.Table_Client_Transactions->EmptyDataSet();
    RefreshQuietly(dm.Table_Tasks, "tasks");
    RefreshQuietly(dm.Table_Completed, "completed");
    RefreshQuietly(dm.Table_Queue, "queue");
    // The send ends with its stop, which writes this note: nothing is left queued to report.
    session.Run.StopNote = QStringLiteral("Tasks deleted.");
}

namespace {

void PrepareForReview(TPostingSession &session, QString &uniqueId, QString &client)
{
    TDataModule1 &dm = *session.Data();
    // A send the user minimized the program during still opens the review in plain sight.
    session.Window().ComeBackWhole();
    TMemTable &queue = *dm.Table_Queue;
    const TTaskFields completed(*dm.Table_Completed);
    const TTaskFields queued(queue);
    // AccountsNote may be absent from the table, hence the pointer test. The prefetch is a head
    // start, and its failure does not hold up the review.
    if (completed.AccountsNote && !completed.AccountsNote->AsString().trimmed().isEmpty()) {
        const QString uid = completed.UniqueId.AsString().trimmed();
        try {
            session.PrefetchAccountsMap(uid);
        } catch (const std::exception &) {
            LogSwallowed("uReviewHandOff: accounts-map prefetch");
        }
    }
    // This must come before ClientUsesQbo is asked below, since it places the client row that call
    // reads.
    client = ClientNameOf(dm, queued.ClientId.AsString().trimmed());
    const bool card = queued.CreditCard.AsString().trimmed() == QLatin1String("1");
    // SortTickedLines gets its card flag from this "Yes" or "No", so the two spellings must stay
    // in step with the comparison in OpenReviewAndSort.
    session.Statement.CreditCard = card ? QStringLiteral("Yes") : QStringLiteral("No");
    session.Progress().ShowClientLine(client, session.Statement.Account, card);
    session.Progress().ShowPostsTo(true, ClientUsesQbo(dm));
    PumpPaintMessages();
    DataActivityLine(QStringLiteral("Checking Transactions..."));

    ReviewHidesDashboard = true;
    session.Run.CloseReview = true;
    uniqueId = completed.UniqueId.AsString().trimmed();
    ReviewTaskID = queued.Id.AsLargeInt();
    OpenReviewCard(session, client);

    if (ReviewHandOffHooks().GuardReconcile) {
        try {
            ReviewHandOffHooks().GuardReconcile(session, uniqueId);
        } catch (const std::exception &e) {
            // Not checked counts as a failed check: the send looks in QuickBooks before it posts.
            session.Guard.BlockedUid = uniqueId;
            ++session.Guard.Fails;
            ServerLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                      QStringLiteral("duplicate guard before the review failed: %1").arg(ErrorMessage(e)),
                      QStringLiteral("uid=") + uniqueId);
        }
    } else {
        ServerLog(QStringLiteral("INFO"), QStringLiteral("DUPGUARD"),
                  QStringLiteral("duplicate guard before the review skipped: not available in this build"),
                  QStringLiteral("uid=") + uniqueId);
    }
    RefreshCheckWords(true);
    session.Cards().SetStepsLiveText(QStringLiteral("Opening the review"));
    session.Cards().StepWork(QStringLiteral("Opening the review, %1 transactions")
                     .arg(FormatCounts(QStringLiteral("%s"), {dm.Table_Client_Transactions->RecordCount()})),
                 -1, -1);
    QBDTimeNote(QStringLiteral("bTransaction_Order ShowModal OPEN (duplicate guard done)"));
    session.Cards().KeepWorkOverModal();
}

// Shows the review and gives back what the user decided. The state PrepareForReview set is undone
// on each way out: no hook, a raise, or a normal return.
TReviewOutcome RunReview(TPostingSession &session)
{
    TReviewOutcome outcome;
    // The review card is ended first; if the send has its own card, that one then moves on to
    // organizing the lines.
    const auto after = [&session] {
        EndReviewCard(session);
        session.Cards().RestartStepsClock();
        if (session.Journal.SendWork) {
            session.Cards().WorkModalDone();
            session.Cards().StepWork(QStringLiteral("Organizing the transactions"), -1, -1);
            session.Cards().SetStepsLiveText(QStringLiteral("Organizing the lines"));
        }
        ReviewHidesDashboard = false;
        ReviewTaskID = 0;
        RefreshCheckWords(false);
        QBDTimeNote(QStringLiteral("bTransaction_Order ShowModal RETURNED"));
        session.Window().ShowWindow();
        PostingShowActivity();
        PumpPaintMessages();
        session.Run.CloseReview = false;
    };
    if (!ReviewHandOffHooks().ShowReview) {
        after();
        ServerLog(QStringLiteral("WARN"), QStringLiteral("POSTING"),
                  QStringLiteral("the review is not available in this build: the send ends before anything is posted"));
        session.Run.StopNote = QStringLiteral("Posting stopped. The review could not open, nothing was sent.");
        // Without a review nothing may be posted, so the send ends here; the stop note tells the
        // user why.
        throw EAbort();
    }
    try {
        ReviewHandOffHooks().ShowReview(outcome);
    } catch (...) {
        after();
        throw;
    }
    after();
    return outcome;
}

} // namespace

void OpenReviewAndSort(TPostingSession &session)
{
    TDataModule1 &dm = *session.Data();
    QString uniqueId, client;
    PrepareForReview(session, uniqueId, client);
    const TReviewOutcome outcome = RunReview(session);

    if (outcome.RemoveThisStatement) {
        const bool removed = session.RemoveStatementInReview(uniqueId);
        // Asked after the removal, so it sees what is left. The send goes on by itself only if it
        // was an auto-resumed one and a statement still waits.
        if (removed && session.AutoResume.SendPosting && AnythingWaiting(dm)) {
            session.AutoResume.GoOnAfterRemove = true;
            session.Run.StopNote = QStringLiteral("The statement was removed from the queue. Tavrel goes on with the other statements.");
        }
        // The client filter is lifted before leaving, because EAbort skips the rest of the send.
        dm.Table_Quickbooks->SetFilter(QString());
        dm.Table_Quickbooks->SetFiltered(false);
        throw EAbort();
    }

    TTVBridgeTable &queue = *dm.Table_Queue;
    // The ID is read before the queue adopts the rows, so that the queue can be put back on the
    // same statement afterwards.
    const qint64 taskId = dm.Table_Completed->FieldByName(QStringLiteral("ID")).AsLargeInt();
    queue.AdoptRows(dm.Table_Completed);
    queue.Locate(QStringLiteral("ID"), taskId);
    session.Run.LastSentUid = uniqueId;
    PumpPaintMessages();
    session.Window().CoverShowFirstLines();
    DataActivityLine(QStringLiteral("Organizing Transactions..."));

    TMemTable &lines = *dm.Table_Client_Transactions;
    // Holds the controls of these tables until the function is left, also by EAbort, so the
    // row-by-row work does not show.
    const TControlsHeld held({&lines, dm.Table_Completed, dm.Table_Client_Checks, dm.Table_Client_Withdraws,
                      dm.Table_Client_Deposits});
    // Emptied before the restart branch, so deleting all pending leaves no lines of an earlier
    // statement in the work tables.
    for (TMemTable *t : {dm.Table_Client_Checks, dm.Table_Client_Withdraws, dm.Table_Client_Deposits})
        t->EmptyDataSet();
    lines.First();

    if (outcome.Restart == QLatin1String("Yes")) {
        DeleteAllPendingFromReview(session);
        if (ReviewRestartCloseProgram)
            ReviewRestartCloseProgram();
        else
            ServerLog(QStringLiteral("WARN"), QStringLiteral("POSTING"),
                      QStringLiteral("program end after deleting all pending statements skipped: no main window"));
        // Raised whether or not the program could be closed: the queue is gone, and sorting must
        // not run on the emptied lines.
        throw EAbort();
    }

    CleanLineDescriptions(lines, CleanEveryRowSetting(dm.FDataDir));
    const int nowhere = SortTickedLines(lines, {dm.Table_Client_Checks, dm.Table_Client_Withdraws, dm.Table_Client_Deposits},
                                        session.Statement.CreditCard == QLatin1String("Yes"), session.Statement.AdvancedRead);
    // Lines without an amount do not stop the send; the user is told how many stay behind, and the
    // log ties the count to the statement.
    if (nowhere > 0) {
        DataActivityLine(nowhere == 1 ? QStringLiteral("1 ticked line has no amount and is not sent.")
                                 : QStringLiteral("%1 ticked lines have no amount and are not sent.")
                                       .arg(FormatCounts(QStringLiteral("%s"), {nowhere})));
        ServerLog(QStringLiteral("WARN"), QStringLiteral("POSTING"),
                  QStringLiteral("%1 ticked line(s) went into no work table").arg(nowhere),
                  QStringLiteral("uid=") + uniqueId);
    }
}
