/*
 * Turns an exception that ended a send into an orderly wind-down and one explanation for the user.
 * Small readers rethrow the stored exception to learn its class, message and kind, and
 * TPostingAbort copies those answers when it is built, so the later steps work from plain text.
 * AbortPosting then runs the steps in a fixed order, because later ones use what earlier ones
 * found: the client, the count of lines already recorded, the number of statements still queued.
 * The steps share state through the session, mainly Run and AutoResume, and several flags there
 * are read once and cleared. QuickbooksClickGuarded is the entry from the button, and it puts the
 * busy flag and the refresh timer back around the run.
 */
#include "posting/uPostingStop.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uBridgeStats.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "data/uPostingGuard.h"
#include "data/uStatementTable.h"
#include "data/uTableFields.h"
#include "platform/qbd/uQBKitTypes.h"
#include "platform/qbd/uQBAccount.h"
#include "platform/qbd/uQBCheck.h"
#include "platform/qbd/uQBCompany.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "platform/uQBDiagnosis.h"
#include "posting/uPostingSession.h"
#include "posting/uJournalParts.h"
#include "posting/uPostingHooks.h"
#include "posting/uPostingRoutines.h"
#include "posting/uRulePreflight.h"
#include "posting/uSendLoop.h"
#include "quickbooks/uJELines.h"
#include "quickbooks/uPostingCards.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBOError.h"
#include "quickbooks/uQBSdkLog.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Runs one step and logs whatever it throws under the given name. A return inside the step's
// lambda ends that step alone, not the method around it; several steps below rely on this to leave
// early.
template <typename F>
void Quietly(const char *where, F &&step) noexcept
{
    try {
        step();
    } catch (...) {
        LogSwallowed(where);
    }
}

QString Plural(int n, const char *one, const char *many)
{
    // Zero takes the plural form, as does any number but 1.
    return n == 1 ? QString::fromLatin1(one) : QString::fromLatin1(many);
}

// Hexadecimal without a prefix: an address of 255 reads "ff".
QString PointerText(const void *p) { return QStringLiteral("%1").arg(quintptr(p), 0, 16); }

}   // namespace

TPostingStopHooks &PostingStopHooks()
{
    // Built on the first call and kept until the program ends, so the wiring and the readers reach
    // the same object whatever order the source files are initialised in.
    static TPostingStopHooks hooks;
    return hooks;
}

void StopPosting(TPostingSession &session, const QString &note)
{
    // The note must be stored before the throw: the EAbort raised here carries no text, and both
    // LogTheActivity and NoteTheSilentStop read the reason from Run.StopNote.
    session.Run.StopNote = note;
    throw EAbort();
}

QString ExceptionClassName(const std::exception_ptr &e)
{
    // std::rethrow_exception must not be given a null pointer, so each of these readers answers
    // for null before it rethrows.
    if (!e)
        return QStringLiteral("unknown");
    try {
        // Rethrowing is how the stored object's type is found: the first handler that fits wins.
        // Derived classes must therefore stand before their bases. EPostingResume is an EAbort and
        // would be reported as "EAbort" if the two handlers changed places, and std::exception has
        // to stay near the end.
        std::rethrow_exception(e);
    } catch (const EPostingResume &) {
        return QStringLiteral("EPostingResume");
    } catch (const EAbort &) {
        return QStringLiteral("EAbort");
    } catch (const EQBOError &x) {
        // The object names itself here, so kinds of EQBOError can be told apart;
        // ShowAQuickBooksStopCard compares the result with "EQBOInvalidGrant".
        return x.ClassName();
    } catch (const EiqbError &x) {
        // ShowTheStopCard tests this name for the prefix "Eiqb" to decide whether to add the kit's
        // log.
        return QString::fromLatin1(x.ClassName());
    } catch (const EStatementUnreadable &) {
        return QStringLiteral("EStatementUnreadable");
    } catch (const EJESplitRefused &) {
        return QStringLiteral("EJESplitRefused");
    } catch (const EDatabaseError &) {
        return QStringLiteral("EDatabaseError");
    } catch (const std::exception &) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

QString ExceptionMessage(const std::exception_ptr &e)
{
    if (!e)
        return QString();
    try {
        std::rethrow_exception(e);
    } catch (const EPostingResume &x) {
        // The classes with a Message method hand back their text through it; the std::exception
        // handler below has only the bytes of what() and reads them as UTF-8.
        return x.Message();
    } catch (const EDatabaseError &x) {
        return x.Message();
    } catch (const EiqbError &x) {
        return x.Message();
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QString();
    }
}

bool IsSilentAbort(const std::exception_ptr &e)
{
    if (!e)
        return false;
    try {
        std::rethrow_exception(e);
    } catch (const EAbort &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Narrower than IsSilentAbort: a plain EAbort gives false here and true there.
bool IsPostingResume(const std::exception_ptr &e)
{
    if (!e)
        return false;
    try {
        std::rethrow_exception(e);
    } catch (const EPostingResume &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Empty for any other kind of error, which lets callers use the result both as the text to show
// and as the test for whether there is one.
QString UnreadableMessage(const std::exception_ptr &e)
{
    if (!e)
        return QString();
    try {
        std::rethrow_exception(e);
    } catch (const EStatementUnreadable &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QString();
    }
}

void CountPartWayAccepted(TPostingSession &session)
{
    // Cleared outside the guarded step, so a stop with no charge pending, or a count that fails,
    // reports 0 and not the figure of an earlier stop.
    session.Run.PartWayAccepted = 0;
    Quietly("uPostingStop: CountPartWayAccepted", [&] {
        if (!session.Run.ChargePending)
            return;
        // The pending flag is used up by the first count. Calling again before it is raised anew
        // resets the count to 0, so read Run.PartWayAccepted rather than counting twice.
        session.Run.ChargePending = false;
        TMemTable *lines = session.Data()->Table_Client_Transactions;
        // An edit still open on a line is dropped first, so the count is not taken with a
        // half-made change pending.
        if (lines->State() == dsEdit || lines->State() == dsInsert)
            lines->Cancel();
        // Lines QuickBooks took have been unticked, so the drop in ticks is the number recorded:
        // 40 ticked at the start and 28 now gives 12. A difference of zero or less leaves the
        // count at 0.
        const int n = session.Run.TickedAtStart - TickedLineCount(session);
        if (n > 0)
            session.Run.PartWayAccepted = n;
    });
}

// Picks one of three texts, in this order: some lines were recorded, the journal entry got no
// answer, nothing was received. The order matters because a recorded count of 1 or more wins even
// when noAnswer is set. The tail closes the body in each case.
TStopCardTexts StopCardTexts(int recorded, int readStatements, bool noAnswer, bool guardOn, const QString &tail)
{
    TStopCardTexts t;
    t.Title = QStringLiteral("Posting stopped");
    if (recorded >= 1) {
        t.Subtitle = QStringLiteral("The statement is still queued");
        // For 1 the sentence reads "1 transaction ... It is unticked and is not sent again", for 3
        // "3 transactions ... They are unticked and are not sent again". The tail is joined on
        // after the arg calls, so a percent sign in it is not taken for a place marker.
        t.Body = QStringLiteral("QuickBooks recorded %1 %2 of this statement before it stopped.\r\n\r\n%3 unticked and %4 not "
                                "sent again.\r\n\r\nThe rest stays in the queue, and Send to Cloud (Continue) picks it up again.")
                     .arg(recorded)
                     .arg(Plural(recorded, "transaction", "transactions"), Plural(recorded, "It is", "They are"),
                          Plural(recorded, "is", "are"))
                 + QStringLiteral("\r\n\r\n") + tail;
        return t;
    }
    if (noAnswer) {
        t.Subtitle = QStringLiteral("The statement is still queued");
        t.Body = QStringLiteral("QuickBooks Online did not answer when Tavrel sent the journal entry, so it may already be "
                                "there.\r\n\r\nNothing is lost: the statement stays in the queue, ticked as it was.\r\n\r\n");
        // The advice differs because only the guard looks in QuickBooks Online before a changed
        // statement is sent. With it off, the user has to look first, or the entry could go in
        // twice.
        if (guardOn)
            t.Body += QStringLiteral("What to do: click Send to Cloud (Continue) to send it again.\r\n\r\nQuickBooks Online does "
                                     "not take the same entry twice.\r\n\r\nIf you change a line first, Tavrel looks in "
                                     "QuickBooks Online before it sends.\r\n\r\n");
        else
            t.Body += QStringLiteral("What to do: look in QuickBooks Online for the journal entry first. Send the statement "
                                     "again with Send to Cloud (Continue) only when the entry is not there.\r\n\r\n");
        t.Body += tail;
        return t;
    }
    // readStatements only chooses between singular and plural wording; 0 falls to the plural
    // branch.
    if (readStatements == 1) {
        t.Subtitle = QStringLiteral("The statement is still queued");
        t.Body = QStringLiteral("QuickBooks did not receive these transactions.\r\n\r\nNothing was lost: the statement stays in "
                                "the queue, and Send to Cloud (Continue) picks it up again.\r\n\r\n")
                 + tail;
    } else {
        t.Subtitle = QStringLiteral("The statements are still queued");
        t.Body = QStringLiteral("QuickBooks did not receive these transactions.\r\n\r\nNothing was lost: the statements stay "
                                "in the queue, and Send to Cloud (Continue) picks them up again.\r\n\r\n")
                 + tail;
    }
    return t;
}

QString ClosingDateBody(int recorded)
{
    QString body = QStringLiteral("QuickBooks did not accept a transaction because its date is on or before the closing date "
                                  "of this company file.\r\n\r\n");
    // With 0 recorded this sentence is left out, and the body goes straight from the refusal to
    // the assurance that nothing is lost.
    if (recorded >= 1)
        body += QStringLiteral("QuickBooks recorded %1 %2 of this statement before that, and %3 not sent again. ")
                    .arg(recorded)
                    .arg(Plural(recorded, "transaction", "transactions"), Plural(recorded, "it is", "they are"));
    body += QStringLiteral("Nothing is lost. The statement is still in the queue.\r\n\r\nWhat to do:\r\n1. Check that the "
                           "statement belongs to this client and this month.\r\n2. If it does, ask the person who manages the "
                           "QuickBooks company file to move the closing date (in QuickBooks: Edit, Preferences, Accounting, "
                           "Company Preferences, Set Date/Password).\r\n3. Click Send to Cloud (Continue) again.");
    return body;
}

namespace {

// What a stopped send does, in the order of the steps below: every step runs on its own and a
// failure in one is logged and leaves the next to run (Quietly), so the window is always given back.
class TPostingAbort
{
public:
    TPostingAbort(TPostingSession &session, const std::exception_ptr &error);
    bool Silent() const { return FSilent; }
    // 2-3.
    void NoteTheCallsAndKeepTheLines();
    // 4. The working-card levels of this send.
    void CloseWorkingCards();
    // 5.
    void LogTheActivity();
    // 7-8. The current client read, pending edits cancelled and the client filter taken off.
    void FindTheClient();
    void CancelPendingEdits();
    // 9-10.
    void ReleaseQuickBooks();
    void ShowIdle();
    // 11. The stop the program asked for: a line, no card.
    void NoteTheSilentStop();
    // 12. Any other error: the lines that say what happened, then the one card that explains it.
    void Explain();

private:
    void WriteTheStopLines(bool guardOn);
    bool ShowAQuickBooksStopCard();
    void ShowTheStopCard(bool guardOn);

    // The session and its data module are borrowed for the length of the abort; nothing here owns
    // or deletes them.
    TPostingSession &S;
    TDataModule1 *Dm;
    // Empty when no stack hook is set or the hook failed; At then holds an address in hexadecimal
    // instead.
    QString Stack;
    // Starts with "at " in either case; LogTheActivity cuts those three characters off, so the
    // prefix and that cut must change together.
    QString At;
    bool NoAnswer = false;
    bool FSilent = false;
    QString ClassName;
    QString Message;
    QString Unreadable;
    // 0 means that no client row could be read, and CancelPendingEdits then has no row to go back
    // to.
    qint64 ClientId = 0;
    QString ClientName;
    // Set by ShowIdle. The silent note, the stop lines and the cards read it, so they have to come
    // after that step.
    int Tasks = 0;
};

// 1. What the error was, and where.
TPostingAbort::TPostingAbort(TPostingSession &session, const std::exception_ptr &error)
    : S(session)
    , Dm(session.Data())
    , FSilent(IsSilentAbort(error))
    , ClassName(ExceptionClassName(error))
    , Message(ExceptionMessage(error))
    , Unreadable(UnreadableMessage(error).trimmed())
{
    Quietly("uPostingStop: stack text", [&] {
        // The hook is tested first because calling an empty std::function throws.
        if (PostingStopHooks().StackText)
            Stack = PostingStopHooks().StackText();
    });
    At = QStringLiteral("at ") + (Stack.isEmpty() ? PointerText(&error) : Stack);
    // Taken over and cleared at once, so that the next stop does not inherit the "no answer"
    // wording from this one.
    NoAnswer = S.Run.OnlineJournalNoAnswer;
    S.Run.OnlineJournalNoAnswer = false;
}

void TPostingAbort::NoteTheCallsAndKeepTheLines()
{
    Quietly("uPostingStop: bridge note", [&] {
        QBDTimeNote(QStringLiteral("Bridge: ") + BridgeCallStatsText(QStringLiteral("for this statement until it stopped")));
    });
    // A step of its own, so a failure while writing the timing note cannot keep the lines from
    // being kept.
    Quietly("uPostingStop: KeepLinesAtStop", [&] { S.Window().KeepLinesAtStop(); });
}

void TPostingAbort::CloseWorkingCards()
{
    Quietly("uPostingStop: working card", [&] {
        // Each flag stands for one working-card level that is still open, and EndWork is called
        // once for each: with two flags set it runs twice. A level closed earlier, as
        // WriteJournalTail does with LinesWork, has its flag down and is passed over, which keeps
        // the calls paired.
        for (bool *level : {&S.Journal.LinesWork, &S.Journal.EntryWork, &S.Journal.SendWork, &S.AutoResume.Work}) {
            if (*level) {
                *level = false;
                S.Cards().EndWork();
            }
        }
    });
}

void TPostingAbort::LogTheActivity()
{
    Quietly("uPostingStop: activity", [&] {
        const qint64 ms = PostingElapsedMs();
        const QString taskId = CurrentTaskIdText(S);
        // A silent stop is logged as "cancel" with the note its thrower left. This runs before
        // NoteTheSilentStop fills in a default, so the note may still be empty here.
        if (FSilent) {
            ActLog(QStringLiteral("POSTING"), QStringLiteral("stop"), S.Run.StopNote,
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"task_id", taskId}, {"error", S.Run.StopNote}})
                                         .toJson(QJsonDocument::Compact)),
                   QStringLiteral("cancel"), ms);
            return;
        }
        // Trimming matters when Unreadable is empty: "Posting stopped. " loses its last blank.
        // Class and message go in through a single arg call, so a percent sign in the message is
        // not replaced, and the message is cut to 300 characters.
        const QJsonObject what{{"task_id", taskId},
                               {"error", QStringLiteral("Posting stopped. %1").arg(Unreadable).trimmed()},
                               {"detail", QStringLiteral("%1: %2").arg(ClassName, Message.left(300))},
                               {"addr", At.mid(3)}};
        ActLog(QStringLiteral("POSTING"), QStringLiteral("failed"), ClassName,
               QString::fromUtf8(QJsonDocument(what).toJson(QJsonDocument::Compact)), QStringLiteral("fail"), ms);
    });
}

// Has to run before CancelPendingEdits, which takes the client filter off and needs ClientId to
// return to the same row. The name is copied because the cards show it later.
void TPostingAbort::FindTheClient()
{
    Quietly("uPostingStop: client", [&] {
        TMemTable &clients = *Dm->Table_Quickbooks;
        if (clients.Active() && !clients.IsEmpty()) {
            const TClientFields client(clients);
            ClientId = client.Id.AsLargeInt();
            ClientName = client.ClientName.AsString();
        }
    });
}

void TPostingAbort::CancelPendingEdits()
{
    // The casts bring the tables to one pointer type, which the braced list needs. Each table is
    // cancelled in a guarded step of its own, so a failure on one does not leave the others in
    // edit; a null table is skipped.
    for (TMemTable *table : {static_cast<TMemTable *>(Dm->Table_Send2Server), static_cast<TMemTable *>(Dm->Table_Send2Server_NoFilter),
                             static_cast<TMemTable *>(Dm->Table_Queue), static_cast<TMemTable *>(Dm->Table_Completed),
                             static_cast<TMemTable *>(Dm->Table_Tasks), static_cast<TMemTable *>(Dm->Table_Quickbooks)}) {
        Quietly("uPostingStop: cancel", [&] {
            if (table && (table->State() == dsEdit || table->State() == dsInsert))
                table->Cancel();
        });
    }
    Quietly("uPostingStop: client filter", [&] {
        TMemTable &clients = *Dm->Table_Quickbooks;
        // Taking the filter off can leave another row current, so the client found earlier is
        // located again by its ID.
        if (clients.Filtered() || !clients.Filter().isEmpty()) {
            clients.SetFiltered(false);
            clients.SetFilter(QString());
            if (ClientId != 0)
                clients.Locate(QStringLiteral("ID"), ClientId);
        }
    });
}

void TPostingAbort::ReleaseQuickBooks()
{
    // The connections are closed before QuickBooks is released, and the release is still tried
    // when closing fails.
    Quietly("uPostingStop: connections", [&] { CloseKitConnections(S); });
    Quietly("uPostingStop: release", [&] { S.Progress().ReleaseQuickBooks(); });
}

void TPostingAbort::ShowIdle()
{
    Quietly("uPostingStop: idle", [&] {
        S.Progress().ShowStopped();
        // QuickbooksClickGuarded writes its own earlier value over this flag once AbortPosting
        // returns.
        S.Run.Busy = false;
        S.Progress().SetDockItemsEnabled(true);
        S.Progress().EnableSendControls();
        S.Window().SetWaitCursor(false);
    });
    // Counted after the pending edits are cancelled, so the texts give the queue as the stop
    // leaves it.
    Tasks = QueuedStatementCount(Dm->Table_Completed);
}

void TPostingAbort::NoteTheSilentStop()
{
    Quietly("uPostingStop: silent", [&] {
        // A reason left by StopPosting is kept; only an empty note is replaced by the general
        // sentence.
        if (S.Run.StopNote.isEmpty())
            S.Run.StopNote = QStringLiteral("Posting stopped. %1.").arg(StillQueuedText(Tasks, true));
        DataActivityLine(QString());
        DataActivityLine(S.Run.StopNote);
        ServerLog(QStringLiteral("INFO"), QStringLiteral("POSTING"), QStringLiteral("posting stopped by the app (abort)"), At);
    });
}

void TPostingAbort::Explain()
{
    Quietly("uPostingStop: explain", [&] {
        // Read once and passed on, so the Activity lines and the card give the same advice.
        const bool guardOn = DupGuardOn(Dm->FDataDir);
        // The lines come before the choice of card, so they are written whichever card is shown.
        // After that the first card that applies ends the step: a rule problem, then a stop
        // QuickBooks explains itself, then the general one.
        WriteTheStopLines(guardOn);
        if (ShowRuleProblemCard(S, ClassName, Message, ClientId, ClientName))
            return;
        if (ShowAQuickBooksStopCard())
            return;
        ShowTheStopCard(guardOn);
    });
}

void TPostingAbort::WriteTheStopLines(bool guardOn)
{
    // Unlike the silent stop, this replaces whatever note was there. The words "safe to try again"
    // are left out when there was no answer, since the entry may already be in QuickBooks Online.
    S.Run.StopNote = NoAnswer ? QStringLiteral("Posting stopped. The statement is still queued. QuickBooks Online did not "
                                                  "answer, so the journal entry may already be there.")
                                 : QStringLiteral("Posting stopped. %1, it is safe to try again.").arg(StillQueuedText(Tasks, true));
    DataActivityLine(QString());
    DataActivityLine(QStringLiteral("Posting stopped. %1").arg(Unreadable).trimmed());
    if (!NoAnswer) {
        DataActivityLine(QStringLiteral("%1. It is safe to try again.").arg(StillQueuedText(Tasks, true)));
        return;
    }
    DataActivityLine(QStringLiteral("QuickBooks Online did not answer when Tavrel sent the journal entry, so it may already be "
                                    "there. The statement is still queued."));
    DataActivityLine(guardOn ? QStringLiteral("Send it again: if you change a line first, Tavrel looks in QuickBooks Online before "
                                              "it sends.")
                             : QStringLiteral("Look in QuickBooks Online for the journal entry before you send the statement again."));
}

// The card of a stop QuickBooks explains itself: it refused this program, it is not ready, the
// Online sign-in must be made again, or the books are closed for the date. False for any other.
bool TPostingAbort::ShowAQuickBooksStopCard()
{
    // Three of the four tests go by the wording of the message and the sign-in test by the class
    // name. The first match shows its card and returns true, which keeps Explain from showing a
    // second one.
    if (IsQBAccessDenied(Message)) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("QB_ACCESS_DENIED"), QStringLiteral("posting stopped: ") + Message,
                  QStringLiteral("%1, tasks=%2").arg(At).arg(Tasks));
        S.Cards().ShowQBAccessDenied();
        return true;
    }
    // QuickBooks names "this company file" in its closing-date refusal, which the not-ready test
    // would take for a company file that is not open: the closing date is sorted out first.
    const bool closingDate = Message.toUpper().contains(QLatin1String("CLOSING DATE"));
    if (IsQBNotReady(Message) && !closingDate) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("POSTING"), QStringLiteral("posting stopped: QuickBooks not ready: ") + Message,
                  At);
        S.Cards().ShowQBNotReady(Message);
        return true;
    }
    if (ClassName == QLatin1String("EQBOInvalidGrant")) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("QBO"),
                  QStringLiteral("posting stopped: QuickBooks Online refused the sign-in (connect again): ") + Message, ClientName);
        PostingInform(S.Cards(), QStringLiteral("Connect to QuickBooks Online again"), ClientName,
                      QStringLiteral("QuickBooks Online stopped the connection with Tavrel for this client.\r\n\r\nTavrel tried to "
                                     "open it again, but QuickBooks Online wants you to sign in again.\r\n\r\nNothing was sent and "
                                     "nothing is lost. The statement is still in the queue.\r\n\r\nWhat to do:\r\n1. Open Clients "
                                     "and choose this client.\r\n2. On the QuickBooks Online card, click Connect and sign in.\r\n"
                                     "3. Click Send to Cloud (Continue) again."),
                      QStringLiteral("OK"), QStringLiteral("TVDISCONNECT"));
        return true;
    }
    if (!closingDate)
        return false;
    // Only a closing-date refusal gets this far; the count from CountPartWayAccepted tells the
    // user how many lines went in before it.
    ServerLog(QStringLiteral("WARN"), QStringLiteral("POSTING"), QStringLiteral("posting stopped: closing date: ") + Message,
              QStringLiteral("tasks=%1, already in QuickBooks=%2").arg(Tasks).arg(S.Run.PartWayAccepted));
    PostingInform(S.Cards(), QStringLiteral("The books are closed for this date"), ClientName, ClosingDateBody(S.Run.PartWayAccepted),
                  QStringLiteral("Got it"), QStringLiteral("TVWARN"));
    return true;
}

// Any other stop: logged with what the kit's log says, then the summary of the automatic tries
// when there were some, else the stop card.
void TPostingAbort::ShowTheStopCard(bool guardOn)
{
    QString details = QStringLiteral("%1, tasks=%2, already in QuickBooks=%3, stack: %4")
                          .arg(At)
                          .arg(Tasks)
                          .arg(S.Run.PartWayAccepted)
                          .arg(Stack);
    // The kit's log is read only for the kit's own errors or a message containing "699:". Reading
    // it is guarded separately, so the server-log row below is written even when the excerpt
    // cannot be had.
    if (ClassName.startsWith(QLatin1String("Eiqb")) || Message.contains(QLatin1String("699:")))
        Quietly("uPostingStop: sdk log", [&] { details += QStringLiteral("\r\n") + ReadSdkLogExcerpt(10, 2000); });
    ServerLog(QStringLiteral("ERROR"), QStringLiteral("POSTING"), QStringLiteral("posting stopped: %1: %2").arg(ClassName, Message),
              details);
    // Needs at least one transaction in, a third try or later, and an error counted as transient.
    // The two counts are added: 120 in the chain and 30 from this stop are reported as 150 of
    // Chain.Total.
    if (S.AutoResume.Chain.TxIn >= 1 && S.AutoResume.Try >= 3 && IsTransientQBDError(Message)) {
        TxAbortSummary(ClientName, S.AutoResume.Chain.TxIn + S.Run.PartWayAccepted, S.AutoResume.Chain.Total, S.AutoResume.Try, Unreadable);
        return;
    }
    // True only when some parts went in and some did not: of 3 parts, 1 or 2 sent gives this
    // summary, while 0 or 3 falls through to the general card.
    if (S.Run.Split.Parts > 1 && S.Run.Split.PartsIn >= 1 && S.Run.Split.PartsIn <= S.Run.Split.Parts - 1) {
        PartsAbortSummary(ClientName, S.Run.Split.PartsIn, S.Run.Split.Parts, S.Run.Split.TxIn, S.Run.Split.TxTotal, S.AutoResume.Try, Unreadable);
        return;
    }
    // The message of an unreadable statement tells the user more than the general sentence, so it
    // closes the card when there is one.
    const QString tail = Unreadable.isEmpty() ? QStringLiteral("Tavrel kept a note of what happened for the Tavrel team.") : Unreadable;
    const TStopCardTexts texts = StopCardTexts(S.Run.PartWayAccepted, Tasks, NoAnswer, guardOn, tail);
    PostingInform(S.Cards(), texts.Title, texts.Subtitle, texts.Body, QStringLiteral("Got it"), QStringLiteral("TVWARN"));
}

}   // namespace

// The order carries the data: CountPartWayAccepted comes before the cards that quote its result,
// FindTheClient before the filter is taken off, and ShowIdle before any card, so the window is
// already usable when the explanation appears.
void AbortPosting(TPostingSession &session, const std::exception_ptr &e) noexcept
{
    TPostingAbort abort(session, e);
    abort.NoteTheCallsAndKeepTheLines();
    abort.CloseWorkingCards();
    abort.LogTheActivity();
    // 6.
    CountPartWayAccepted(session);
    abort.FindTheClient();
    abort.CancelPendingEdits();
    abort.ReleaseQuickBooks();
    abort.ShowIdle();
    // With an automatic resume under way the clean-up above has been done, but no stop line or
    // card is written, as the send is going to carry on.
    if (session.AutoResume.Resuming)
        return;
    if (abort.Silent())
        abort.NoteTheSilentStop();
    else
        abort.Explain();
}

void QuickbooksClickGuarded(TPostingSession &session, bool fromButton)
{
    if (!fromButton) {
        bQuickbooksClick(session, false);
        return;
    }
    // Both values are read before the run changes anything, since the three ways out below restore
    // from them.
    const bool wasBusy = session.Run.Busy;
    const bool timerOn = session.Window().RefreshTimerOn();
    session.Run.Busy = true;
    try {
        bQuickbooksClick(session, false);
    } catch (const std::exception &) {
        session.Run.Busy = wasBusy;
        // std::current_exception gives this error only while the handler is running, so it is
        // taken here. Nothing is thrown on to the caller after this.
        AbortPosting(session, std::current_exception());
        // Restored again because ShowIdle cleared the flag: a click made while wasBusy was true
        // would otherwise leave the outer run marked idle.
        session.Run.Busy = wasBusy;
        // The timer restarts only if it was on before and no outer run is still busy.
        if (timerOn && !wasBusy)
            session.Window().StartRefreshTimer();
        return;
    } catch (...) {
        // An object that is not a std::exception gets no stop handling here: the flag and timer
        // are put back and it goes on to the caller.
        session.Run.Busy = wasBusy;
        if (timerOn && !wasBusy)
            session.Window().StartRefreshTimer();
        throw;
    }
    session.Run.Busy = wasBusy;
    if (timerOn && !wasBusy)
        session.Window().StartRefreshTimer();
}
