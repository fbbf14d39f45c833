#include "posting/uPostingStop.h"

#include "platform/uQBDiagnosis.h"
#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uBridgeStats.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uPostingGuard.h"
#include "data/uStatementTable.h"
#include "platform/qbd/uQBKitTypes.h"
#include "platform/qbd/uQBAccount.h"
#include "platform/qbd/uQBCheck.h"
#include "platform/qbd/uQBCompany.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "posting/uPostingSession.h"
#include "posting/uJournalParts.h"
#include "posting/uPostingRoutines.h"
#include "posting/uRulePreflight.h"
#include "posting/uSendLoop.h"
#include "quickbooks/uJELines.h"
#include "quickbooks/uPostingCards.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBOError.h"
#include "quickbooks/uQBSdkLog.h"
#include "data/uDataHooks.h"
#include "posting/uPostingHooks.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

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
    return n == 1 ? QString::fromLatin1(one) : QString::fromLatin1(many);
}

QString PointerText(const void *p) { return QStringLiteral("%1").arg(quintptr(p), 0, 16); }

}   // namespace

TPostingStopHooks &PostingStopHooks()
{
    static TPostingStopHooks hooks;
    return hooks;
}

void StopPosting(TPostingSession &session, const QString &note)
{
    session.PostingStopNote = note;
    throw EAbort();
}

QString ExceptionClassName(const std::exception_ptr &e)
{
    if (!e)
        return QStringLiteral("unknown");
    try {
        std::rethrow_exception(e);
    } catch (const EPostingResume &) {
        return QStringLiteral("EPostingResume");
    } catch (const EAbort &) {
        return QStringLiteral("EAbort");
    } catch (const EQBOError &x) {
        return x.ClassName();
    } catch (const EiqbError &x) {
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
    session.FQBDPartWayAccepted = 0;
    Quietly("uPostingStop: CountPartWayAccepted", [&] {
        if (!session.FQBDChargePending)
            return;
        session.FQBDChargePending = false;
        TMemTable *lines = session.Data()->Table_Client_Transactions;
        if (lines->State() == dsEdit || lines->State() == dsInsert)
            lines->Cancel();
        const int n = session.FQBDTickedAtStart - TickedLineCount(session);
        if (n > 0)
            session.FQBDPartWayAccepted = n;
    });
}

TStopCardTexts StopCardTexts(int recorded, int readStatements, bool noAnswer, bool guardOn, const QString &tail)
{
    TStopCardTexts t;
    t.Title = QStringLiteral("Posting stopped");
    if (recorded >= 1) {
        t.Subtitle = QStringLiteral("The statement is still queued");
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

void AbortPosting(TPostingSession &session, const std::exception_ptr &e) noexcept
{
    TDataModule1 *dm = session.Data();
    // 1.
    QString stack;
    Quietly("uPostingStop: stack text", [&] {
        if (PostingStopHooks().StackText)
            stack = PostingStopHooks().StackText();
    });
    const QString at = stack.isEmpty() ? QStringLiteral("at ") + PointerText(&e) : QStringLiteral("at ") + stack;
    const bool noAnswer = session.FQBOJENoAnswer;
    session.FQBOJENoAnswer = false;
    const bool silent = IsSilentAbort(e);
    const QString className = ExceptionClassName(e);
    const QString message = ExceptionMessage(e);
    const QString unreadable = UnreadableMessage(e).trimmed();
    // 2-3.
    Quietly("uPostingStop: bridge note", [&] {
        QBDTimeNote(QStringLiteral("Bridge: ") + BridgeCallStatsText(QStringLiteral("for this statement until it stopped")));
    });
    Quietly("uPostingStop: KeepLinesAtStop", [&] { session.View().KeepLinesAtStop(); });
    // 4. Working-card levels of this window.
    Quietly("uPostingStop: working card", [&] {
        for (bool *level : {&session.FRegWork, &session.FJEWork, &session.FSendWork, &session.FResumeWork}) {
            if (*level) {
                *level = false;
                session.View().EndWork();
            }
        }
    });
    // 5. Activity event.
    Quietly("uPostingStop: activity", [&] {
        const qint64 ms = PostingElapsedMs();
        const QString taskId = CurrentTaskIdText(session);
        if (silent) {
            ActLog(QStringLiteral("POSTING"), QStringLiteral("stop"), session.PostingStopNote,
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"task_id", taskId}, {"error", session.PostingStopNote}})
                                         .toJson(QJsonDocument::Compact)),
                   QStringLiteral("cancel"), ms);
        } else {
            ActLog(QStringLiteral("POSTING"), QStringLiteral("failed"), className,
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"task_id", taskId},
                                                               {"error", (QStringLiteral("Posting stopped. ") + unreadable).trimmed()},
                                                               {"detail", className + QStringLiteral(": ") + message.left(300)},
                                                               {"addr", at.mid(3)}})
                                         .toJson(QJsonDocument::Compact)),
                   QStringLiteral("fail"), ms);
        }
    });
    // 6.
    CountPartWayAccepted(session);
    // 7. The current client.
    qint64 clientId = 0;
    QString clientName;
    Quietly("uPostingStop: client", [&] {
        TMemTable &clients = *dm->Table_Quickbooks;
        if (clients.Active() && !clients.IsEmpty()) {
            clientId = clients.FieldByName(QStringLiteral("ID")).AsLargeInt();
            clientName = clients.FieldByName(QStringLiteral("Client_Name")).AsString();
        }
    });
    // 8. Pending edits, the client filter.
    for (TMemTable *table : {static_cast<TMemTable *>(dm->Table_Send2Server), static_cast<TMemTable *>(dm->Table_Send2Server_NoFilter),
                             static_cast<TMemTable *>(dm->Table_Queue), static_cast<TMemTable *>(dm->Table_Completed),
                             static_cast<TMemTable *>(dm->Table_Tasks), static_cast<TMemTable *>(dm->Table_Quickbooks)}) {
        Quietly("uPostingStop: cancel", [&] {
            if (table && (table->State() == dsEdit || table->State() == dsInsert))
                table->Cancel();
        });
    }
    Quietly("uPostingStop: client filter", [&] {
        TMemTable &clients = *dm->Table_Quickbooks;
        if (clients.Filtered() || !clients.Filter().isEmpty()) {
            clients.SetFiltered(false);
            clients.SetFilter(QString());
            if (clientId != 0)
                clients.Locate(QStringLiteral("ID"), clientId);
        }
    });
    // 9. Connections and QuickBooks.
    Quietly("uPostingStop: connections", [&] { CloseKitConnections(session); });
    Quietly("uPostingStop: release", [&] {
        session.View().ReleaseQuickBooks();
    });
    // 10. Idle look.
    Quietly("uPostingStop: idle", [&] {
        session.View().ShowStopped();
        session.PostingBusy = false;
        session.View().SetDockItemsEnabled(true);
        session.View().EnableSendControls();
        session.View().SetWaitCursor(false);
    });
    if (session.FAutoResuming)
        return;
    const int tasks = QueuedStatementCount(dm->Table_Completed);
    // 11. The silent abort.
    if (silent) {
        Quietly("uPostingStop: silent", [&] {
            if (session.PostingStopNote.isEmpty())
                session.PostingStopNote = QStringLiteral("Posting stopped. ") + StillQueuedText(tasks, true) + QLatin1Char('.');
            DataActivityLine(QString());
            DataActivityLine(session.PostingStopNote);
            ServerLog(QStringLiteral("INFO"), QStringLiteral("POSTING"), QStringLiteral("posting stopped by the app (abort)"), at);
        });
        return;
    }
    // 12. Any other exception.
    Quietly("uPostingStop: explain", [&] {
        const bool guardOn = DupGuardOn(dm->FDataDir);
        session.PostingStopNote = noAnswer ? QStringLiteral("Posting stopped. The statement is still queued. QuickBooks Online did not "
                                                         "answer, so the journal entry may already be there.")
                                        : QStringLiteral("Posting stopped. ") + StillQueuedText(tasks, true) +
                                              QStringLiteral(", it is safe to try again.");
        DataActivityLine(QString());
        DataActivityLine((QStringLiteral("Posting stopped. ") + unreadable).trimmed());
        if (noAnswer) {
            DataActivityLine(QStringLiteral("QuickBooks Online did not answer when Tavrel sent the journal entry, so it may already be "
                                       "there. The statement is still queued."));
            DataActivityLine(guardOn ? QStringLiteral("Send it again: if you change a line first, Tavrel looks in QuickBooks Online "
                                                 "before it sends.")
                                : QStringLiteral("Look in QuickBooks Online for the journal entry before you send the statement "
                                                 "again."));
        } else {
            DataActivityLine(StillQueuedText(tasks, true) + QStringLiteral(". It is safe to try again."));
        }
        if (ShowRuleProblemCard(session, className, message, clientId, clientName))
            return;
        const QString upper = message.toUpper();
        if (IsQBAccessDenied(message)) {
            ServerLog(QStringLiteral("WARN"), QStringLiteral("QB_ACCESS_DENIED"), QStringLiteral("posting stopped: ") + message,
                      QStringLiteral("%1, tasks=%2").arg(at).arg(tasks));
            session.View().ShowQBAccessDenied();
            return;
        }
        // QuickBooks names "this company file" in its closing-date refusal, which the not-ready test
        // would take for a company file that is not open: the closing date is sorted out first.
        const bool closingDate = upper.contains(QLatin1String("CLOSING DATE"));
        if (IsQBNotReady(message) && !closingDate) {
            ServerLog(QStringLiteral("WARN"), QStringLiteral("POSTING"),
                      QStringLiteral("posting stopped: QuickBooks not ready: ") + message, at);
            session.View().ShowQBNotReady(message);
            return;
        }
        if (className == QLatin1String("EQBOInvalidGrant")) {
            ServerLog(QStringLiteral("WARN"), QStringLiteral("QBO"),
                      QStringLiteral("posting stopped: QuickBooks Online refused the sign-in (connect again): ") + message,
                      clientName);
            PostingInform(session.View(), QStringLiteral("Connect to QuickBooks Online again"), clientName,
                       QStringLiteral("QuickBooks Online stopped the connection with Tavrel for this client.\r\n\r\nTavrel tried "
                                      "to open it again, but QuickBooks Online wants you to sign in again.\r\n\r\nNothing was sent "
                                      "and nothing is lost. The statement is still in the queue.\r\n\r\nWhat to do:\r\n1. Open "
                                      "Clients and choose this client.\r\n2. On the QuickBooks Online card, click Connect and sign "
                                      "in.\r\n3. Click Send to Cloud (Continue) again."),
                       QStringLiteral("OK"), QStringLiteral("TVDISCONNECT"));
            return;
        }
        if (closingDate) {
            ServerLog(QStringLiteral("WARN"), QStringLiteral("POSTING"), QStringLiteral("posting stopped: closing date: ") + message,
                      QStringLiteral("tasks=%1, already in QuickBooks=%2").arg(tasks).arg(session.FQBDPartWayAccepted));
            PostingInform(session.View(), QStringLiteral("The books are closed for this date"), clientName, ClosingDateBody(session.FQBDPartWayAccepted),
                       QStringLiteral("Got it"), QStringLiteral("TVWARN"));
            return;
        }
        QString details = QStringLiteral("%1, tasks=%2, already in QuickBooks=%3, stack: %4")
                              .arg(at)
                              .arg(tasks)
                              .arg(session.FQBDPartWayAccepted)
                              .arg(stack);
        if (className.startsWith(QLatin1String("Eiqb")) || message.contains(QLatin1String("699:"))) {
            Quietly("uPostingStop: sdk log", [&] { details += QStringLiteral("\r\n") + ReadSdkLogExcerpt(10, 2000); });
        }
        ServerLog(QStringLiteral("ERROR"), QStringLiteral("POSTING"),
                  QStringLiteral("posting stopped: ") + className + QStringLiteral(": ") + message, details);
        const QString tail = unreadable.isEmpty() ? QStringLiteral("Tavrel kept a note of what happened for the Tavrel team.")
                                                  : unreadable;
        if (session.FChainTxIn >= 1 && session.FAutoTry >= 3 && IsTransientQBDError(message)) {
            TxAbortSummary(clientName, session.FChainTxIn + session.FQBDPartWayAccepted, session.FChainTotal, session.FAutoTry, unreadable);
            return;
        }
        if (session.FSplitParts > 1 && session.FSplitPartsIn >= 1 && session.FSplitPartsIn <= session.FSplitParts - 1) {
            PartsAbortSummary(clientName, session.FSplitPartsIn, session.FSplitParts, session.FSplitTxIn, session.FSplitTxTotal,
                              session.FAutoTry, unreadable);
            return;
        }
        const TStopCardTexts texts = StopCardTexts(session.FQBDPartWayAccepted, tasks, noAnswer, guardOn, tail);
        PostingInform(session.View(), texts.Title, texts.Subtitle, texts.Body, QStringLiteral("Got it"), QStringLiteral("TVWARN"));
    });
}

void QuickbooksClickGuarded(TPostingSession &session, bool fromButton)
{
    if (!fromButton) {
        bQuickbooksClick(session, false);
        return;
    }
    const bool wasBusy = session.PostingBusy;
    const bool timerOn = session.View().RefreshTimerOn();
    session.PostingBusy = true;
    try {
        bQuickbooksClick(session, false);
    } catch (const std::exception &) {
        session.PostingBusy = wasBusy;
        AbortPosting(session, std::current_exception());
        session.PostingBusy = wasBusy;
        if (timerOn && !wasBusy)
            session.View().StartRefreshTimer();
        return;
    } catch (...) {
        session.PostingBusy = wasBusy;
        if (timerOn && !wasBusy)
            session.View().StartRefreshTimer();
        throw;
    }
    session.PostingBusy = wasBusy;
    if (timerOn && !wasBusy)
        session.View().StartRefreshTimer();
}
