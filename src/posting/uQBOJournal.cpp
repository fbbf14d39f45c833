#include "uQBOJournal.h"

#include "posting/uPostingHooks.h"
#include "posting/uPostingSession.h"
#include "uGuardCheck.h"
#include "uPostingStop.h"
#include "uQBDPosting.h"
#include "uQBOPosting.h"
#include "uRowText.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "data/uTableFields.h"
#include "data/uWorkState.h"
#include "platform/uCurrency.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOHooks.h"
#include "quickbooks/uQBOPostingText.h"
#include "quickbooks/uQBOSafety.h"
#include "rules/uAdvPosting.h"
#include "rules/uRuleWalk.h"

#include <QDir>

namespace {

void Log(const QString &level, const QString &message, const QString &details)
{
    ServerLog(level, QStringLiteral("QBO_POST"), message, details);
}

// A line that cannot go into the entry: the whole entry is not sent.
class EJournalLineRefused : public std::exception
{
public:
    explicit EJournalLineRefused(const QString &reason) : Reason(reason) {}
    const char *what() const noexcept override { return "journal line refused"; }
    QString Reason;
};

// QuickBooks Online answered the post itself and refused the entry for what it holds (a 400 with
// its fault): with the same request id it would have answered with the entry had an earlier post
// made it, so no entry of this request id is there. A sign-in refused, a throttle, a timeout, a
// failure of the service or an answer that is not QuickBooks Online's own proves nothing of it.
bool RefusalProvesEntryAbsent(const EQBOError &refusal)
{
    if (dynamic_cast<const EQBOInvalidGrant *>(&refusal) || refusal.Status() != 400)
        return false;
    // The sign-in's renewal answers with a status of its own: only the post's answer counts.
    return refusal.Message().startsWith(QLatin1String("QBO POST ")) && refusal.Body().contains(QLatin1String("\"Fault\""));
}

struct TSide
{
    bool Debit;
    bool IncomeDefault;
};

// deposits, checks, withdrawals
const TSide kCardSides[3] = {{true, false}, {false, false}, {false, false}};
const TSide kBankSides[3] = {{false, true}, {true, false}, {true, false}};

class TJournal
{
public:
    TJournal(TPostingSession &session, TQBOPostContext &context)
        : D(session), C(context), Dm(*session.Data()), Statement(StatementContextOf(session))
    {
        IniPath = QDir(Dm.FDataDir).filePath(QStringLiteral("tavrel.ini"));
        UniqueId = FieldText(*Dm.Table_Completed, "UNIQUE_ID").trimmed();
    }

    void Run();

private:
    void AddJournalLines(TMemTable &table, const TSide &side);
    bool FindEarlierJournal(const QString &requestId);
    void Taken();
    void Refused(const EQBOError &refusal, int lineCount, const QString &requestId);
    QString EarlierEntryId(const TQBOJournalNote &note);
    [[noreturn]] void StopUnsure(const std::exception &lookError);
    void AskLookAgain(const TQBOJournalNote &note, const std::exception &lookError);
    void NoAnswer(const std::exception &e);
    void NotShown(const QString &message, int lineCount);

    TPostingSession &D;
    TQBOPostContext &C;
    TDataModule1 &Dm;
    TStatementContext Statement;
    QString IniPath, UniqueId;
    QJsonArray Lines;
    Currency Debits, Credits;
    QString TxnDate;
    Currency Total;
};

void TJournal::AddJournalLines(TMemTable &table, const TSide &side)
{
    TMemTable &settings = *Dm.Table_Settings;
    const QString defAccount = side.IncomeDefault ? FieldText(settings, "INCOME_ACCOUNT") : FieldText(settings, "EXPENSE_ACCOUNT");
    const QString vendor = FieldText(settings, "VENDOR_NAME");
    const QString posting = side.Debit ? QStringLiteral("Debit") : QStringLiteral("Credit");
    const QString accountType = side.Debit ? QStringLiteral("Expense") : QStringLiteral("Income");
    // A split rule's accounts that the company lacks are made as expense accounts on either side.
    const QString splitAccountType = QStringLiteral("Expense");
    ResetAdvancedPosting();
    const TWorkLineFields f(table);
    const TRulePage journalRules(*Dm.Table_Rules_Mem);
    table.First();
    while (!table.Eof()) {
        PrepareAdvancedForLine(&table, C.IsCard, D.Statement.Account);
        const QString date = f.Date.AsString();
        const QString desc = f.Description.AsString();
        if (f.Total.IsNull())
            throw EJournalLineRefused(QStringLiteral("the line \"%1\" (%2) has no amount").arg(desc, date));
        const Currency amount = QBOLineAmount(f.Total.AsCurrency());
        const TLineRule rule = FindLineRule(journalRules, desc.toUpper(), defAccount, vendor, vendor);
        QString accountId, partyId;
        const QStringList refused = RunQBOCall(C, [&] {
            accountId = C.Client->FindOrCreateAccount(rule.Account, accountType, QString());
            if (!rule.Party.trimmed().isEmpty())
                partyId = C.Client->VendorIdByName(rule.Party);
        });
        if (accountId.isEmpty() && !refused.isEmpty())
            throw EJournalLineRefused(QBOAccountNotCreatedText(rule.Account));
        if (accountId.isEmpty() && !rule.Account.trimmed().isEmpty())
            throw EJournalLineRefused(QBOAccountNotConfirmedText(rule.Account));
        // The row's one line, or the split lines of its advanced rule: the same amount on the same
        // side, spread over the rule's accounts.
        QJsonArray rowLines;
        try {
            rowLines = QBOLinesOfRow(C, QBOJournalLine(accountId, posting, desc + QStringLiteral(" (") + date + QLatin1Char(')'),
                                                       QStringLiteral("Vendor"), partyId, amount),
                                     splitAccountType);
        } catch (const EAdvSplitFailed &e) {
            throw EJournalLineRefused(e.Message());
        }
        for (const QJsonValue &line : std::as_const(rowLines))
            Lines.append(line);
        (side.Debit ? Debits : Credits) += amount;
        table.Next();
    }
    PrepareAdvancedForLine(nullptr, C.IsCard, D.Statement.Account);
}

// The Id of the entry the note describes in QuickBooks Online, empty when it is not there; raises
// when QuickBooks Online does not answer the look.
QString TJournal::EarlierEntryId(const TQBOJournalNote &note)
{
    std::optional<QJsonArray> entries;
    RunQBOCall(C, [&] { entries = C.Client->JournalEntriesOn(note.TxnDate); });
    return entries ? FindEarlierJournalIn(*entries, note.Amount, note.Lines) : QString();
}

// Refused as an entry QuickBooks Online already has, and not looked up: it may be in the books or
// not. Nothing goes out on that guess; the note (marked to look first) and the request id stay,
// the lines stay ticked, and the send stops until a look answers. Only from inside the handler of
// lookError.
void TJournal::StopUnsure(const std::exception &lookError)
{
    try {
        TWorkState(Statement).SaveTransactionState();
    } catch (const std::exception &saveError) {
        qWarning("tick state not saved after the journal entry could not be looked up: %s", saveError.what());
    }
    Log(QStringLiteral("WARN"),
        QStringLiteral("journal entry refused as a duplicate and not looked up, nothing sent until a look answers: ")
            + QBOErrorClass(lookError) + QStringLiteral(": ") + QBOErrorMessage(lookError).left(300),
        UniqueId);
    // A sign-in that QuickBooks Online refused has its own stop and card (sign in again); the
    // note stays marked, so the send after it looks first all the same. Called inside the
    // handler of lookError, so a bare throw passes it on.
    if (dynamic_cast<const EQBOInvalidGrant *>(&lookError))
        throw;
    DataActivityLine(QString());
    DataActivityLine(QStringLiteral("Tavrel could not tell whether the journal entry is in QuickBooks Online: QuickBooks Online "
                                    "refused it as one it already has, and did not answer when Tavrel looked for it. Nothing "
                                    "was sent."));
    DataActivityLine(QStringLiteral("  ") + QBOErrorText(QBOErrorMessage(lookError)).left(300));
    PostingInform(D.Cards(), QStringLiteral("Tavrel could not tell whether QuickBooks Online has this journal entry"), C.ClientName,
                  QStringLiteral("QuickBooks Online refused the journal entry of this statement as one it already has, and "
                                 "did not answer when Tavrel looked for it.\r\n\r\nSo Tavrel cannot tell whether the entry "
                                 "is in the books. To keep it from going in twice, nothing was sent, and nothing will be "
                                 "until QuickBooks Online answers that look.\r\n\r\nThe statement is still in the queue, "
                                 "its lines ticked as they were.\r\n\r\nWhat to do: click Send to Cloud (Continue) again "
                                 "in a little while. Tavrel looks in QuickBooks Online first: when the entry is there, the "
                                 "lines are marked as sent; when it is not, the entry is sent."),
                  QStringLiteral("Got it"), QStringLiteral("TVWARN"));
    D.Run.StopNote = QStringLiteral("Posting stopped. Tavrel could not tell whether QuickBooks Online has the journal entry.");
    throw EAbort();
}

// The look for the entry of an unanswered post failed: "Try again" returns to look again, "Stop
// for now" ends the send with the lines ticked as they are and the note kept.
void TJournal::AskLookAgain(const TQBOJournalNote &note, const std::exception &lookError)
{
    DataActivityLine(QString());
    DataActivityLine(QStringLiteral("QuickBooks Online did not answer when Tavrel looked for the journal entry of the "
                                    "earlier try. Nothing was sent."));
    DataActivityLine(QStringLiteral("  ") + QBOErrorText(QBOErrorMessage(lookError)).left(300));
    const QString body =
        QStringLiteral("When Tavrel sent this statement before, QuickBooks Online did not answer, so that journal entry "
                       "(dated ")
        + USDateOfQBODate(note.TxnDate) + QStringLiteral(", ") + FormatMoney(note.Amount)
        + QStringLiteral(") may be in the books already. Lines were changed since then, so Tavrel looks for it before it "
                         "sends the changed entry.\r\n\r\nQuickBooks Online did not answer that look. Nothing was sent, "
                         "and nothing will be until it answers.\r\n\r\nWhat to do: click Try again. Or click Stop for "
                         "now: the lines stay ticked and the statement stays in the queue.");
    if (PostingAsk(D.Cards(), QStringLiteral("Tavrel could not look for the earlier journal entry"), C.ClientName, body,
                   QStringLiteral("Try again"), QStringLiteral("Stop for now"), QStringLiteral("TVWARN"),
                   QBOErrorText(QBOErrorMessage(lookError)).left(600), QStringLiteral("journal-look-failed")))
        return;
    StopPosting(D, QStringLiteral("Posting stopped. Tavrel could not look in QuickBooks Online for the journal entry of "
                                  "the earlier try. Nothing was sent; the lines stay ticked."));
}

// True when the look finds this very entry (a duplicate refusal that could not be looked up
// before): it is in the books, and the lines are to be marked as sent.
bool TJournal::FindEarlierJournal(const QString &requestId)
{
    const QString text = QBOJournalOpenNote(IniPath, UniqueId, QString(), false);
    if (text.isEmpty())
        return false;
    const TQBOJournalNote note = ParseQBOJournalNote(text);
    if (!note.Valid) {
        QBOJournalOpenNote(IniPath, UniqueId, QString(), true);
        return false;
    }
    const bool sameEntry = note.RequestId == requestId;
    if (sameEntry && !note.LookFirst)
        return false;
    QString id;
    // Sent without the look, a changed entry would go in beside the earlier one: the look is
    // tried again for as long as the user asks, and nothing goes out until it answers.
    for (;;) {
        try {
            id = EarlierEntryId(note);
            break;
        } catch (const std::exception &e) {
            if (note.LookFirst)
                StopUnsure(e);
            Log(QStringLiteral("WARN"),
                QStringLiteral("could not look for the earlier journal entry, not sending: ") + QBOErrorClass(e)
                    + QStringLiteral(": ") + QBOErrorMessage(e),
                UniqueId);
            // A sign-in that QuickBooks Online refused has its own stop and card (sign in again);
            // the note stays, so the send after it looks first all the same.
            if (dynamic_cast<const EQBOInvalidGrant *>(&e))
                throw;
            AskLookAgain(note, e);
        }
    }
    if (id.isEmpty()) {
        QBOJournalOpenNote(IniPath, UniqueId, QString(), true);
        return false;
    }
    if (sameEntry) {
        Log(QStringLiteral("WARN"), QStringLiteral("journal entry refused as a duplicate found in QuickBooks Online (id %1)").arg(id),
            UniqueId);
        DataActivityLine(QStringLiteral("QuickBooks Online already has this journal entry, marking these as sent."));
        return true;
    }
    Log(QStringLiteral("WARN"),
        QStringLiteral("earlier journal entry found in QuickBooks Online, changed entry not sent (id %1, %2, %3)")
            .arg(id, note.TxnDate, note.Amount.ToFixed(2)),
        UniqueId);
    DataActivityLine(QString());
    DataActivityLine(QStringLiteral("QuickBooks Online already has the journal entry from the earlier try. Nothing was sent."));
    PostingInform(D.Cards(), QStringLiteral("QuickBooks Online already has this journal entry"), C.ClientName,
               QStringLiteral("When Tavrel sent this statement before, QuickBooks Online saved the journal entry but did "
                              "not answer.\r\n\r\nLines were changed since then, so sending it again would put a second "
                              "entry in the books.\r\n\r\nNothing was sent now. The statement is still in the queue.\r\n\r\n"
                              "What to do: in QuickBooks Online, open the journal entry V.A.R.O. - Tavrel dated ")
                   + USDateOfQBODate(note.TxnDate) + QStringLiteral(" for ")
                   + FormatMoney(note.Amount) + QStringLiteral(".") + QStringLiteral("\r\n")
                   + QStringLiteral("•") + QStringLiteral(" If it needs the changes, delete it in QuickBooks Online, then "
                                                       "click Send to Cloud (Continue) again.")
                   + QStringLiteral("\r\n") + QStringLiteral("•")
                   + QStringLiteral(" If it is right as it is, untick every line in the review. Tavrel then offers to "
                                    "remove the statement from the queue."),
               QStringLiteral("Got it"), QStringLiteral("TVWARN"));
    D.Run.StopNote = QStringLiteral("Posting stopped. QuickBooks Online already has the journal entry from the earlier try.");
    throw EAbort();
}

void TJournal::Taken()
{
    QBOJournalTries(IniPath, UniqueId, -1);
    QBOJournalOpenNote(IniPath, UniqueId, QString(), true);
    TMemTable &lines = *Dm.Table_Client_Transactions;
    TField &send = lines.FieldByName(QStringLiteral("Send"));
    for (lines.First(); !lines.Eof(); lines.Next()) {
        if (!send.AsBoolean())
            continue;
        lines.Edit();
        send.SetAsBoolean(false);
        lines.Post();
        ++C.PostedCount;
    }
    TWorkState(Statement).SaveTransactionState();
}

void TJournal::Refused(const EQBOError &refusal, int lineCount, const QString &requestId)
{
    const QString &message = refusal.Message();
    const bool docClash = IsQBODuplicateDocNumber(message);
    if (IsQBODuplicateError(message) && !docClash) {
        TQBOJournalNote entry;
        entry.TxnDate = TxnDate;
        entry.Amount = Total;
        entry.Lines = static_cast<int>(Lines.size());
        bool there = false;
        try {
            there = !EarlierEntryId(entry).isEmpty();
        } catch (const std::exception &e) {
            try {
                StoreQBOJournalOpenNote(IniPath, UniqueId, QBOJournalNoteText(requestId, TxnDate, Total, entry.Lines, true));
            } catch (const std::exception &noteError) {
                // The note stored before the post stays: the same request goes out next time.
                Log(QStringLiteral("ERROR"), QStringLiteral("journal note not marked to look first: ") + ErrorMessage(noteError),
                    UniqueId);
            }
            StopUnsure(e);
        }
        if (there) {
            DataActivityLine(QStringLiteral("QuickBooks Online already has this journal entry, marking these as sent."));
            Taken();
            return;
        }
    }
    // Only QuickBooks Online's refusal of the entry itself shows that it holds nothing of it, so
    // that no later send need look for it. A sign-in refused, a throttle or a failure of the
    // service leaves the note: an earlier post that got no answer may be in the books all the same.
    if (RefusalProvesEntryAbsent(refusal))
        QBOJournalOpenNote(IniPath, UniqueId, QString(), true);
    DataActivityLine(QString());
    DataActivityLine(QStringLiteral("Could not send the journal entry, nothing was recorded in QuickBooks Online."));
    DataActivityLine(QStringLiteral("  ") + QBOErrorText(message));
    if (message.contains(QLatin1String("returned HTTP 4")))
        QBOJournalTries(IniPath, UniqueId, 1);
    C.Failures << QStringLiteral("Journal Entry (%1 lines): ").arg(lineCount)
                      + (docClash ? QStringLiteral("QuickBooks Online refuses a journal number used before. In QuickBooks "
                                                   "Online open Settings, Account and settings, Advanced, and turn off \"Warn "
                                                   "if duplicate journal number is used\", then send the statement again.")
                                  : QBOErrorText(message));
}

// A 2xx whose answer does not show the entry: QuickBooks Online may hold it, so the lines stay
// ticked, the same request goes out next time, and a changed entry first looks for this one, as
// after a post that got no answer (the note stored before the post stays).
void TJournal::NotShown(const QString &message, int lineCount)
{
    Log(QStringLiteral("WARN"), QStringLiteral("journal entry not shown in the answer, ticks kept for the next send: ") + message.left(300),
        UniqueId);
    DataActivityLine(QString());
    DataActivityLine(QStringLiteral("QuickBooks Online did not show the journal entry in its answer, so its lines stay ticked."));
    DataActivityLine(QStringLiteral("  ") + message);
    C.Failures << QStringLiteral("Journal Entry (%1 lines): ").arg(lineCount) + message;
}

void TJournal::NoAnswer(const std::exception &e)
{
    try {
        TWorkState(Statement).SaveTransactionState();
    } catch (const std::exception &saveError) {
        qWarning("tick state not saved after the journal entry got no answer: %s", saveError.what());
    }
    D.Run.OnlineJournalNoAnswer = true;
    Log(QStringLiteral("ERROR"),
        QStringLiteral("journal entry not confirmed, ticks kept for the next send: ") + QBOErrorClass(e) + QStringLiteral(": ")
            + QBOErrorMessage(e),
        UniqueId);
}

void TJournal::Run()
{
    TxnDate = QBOMonthEndDate(FieldText(*Dm.Table_Completed, "TRANSACTIONS_DATED_TO"));
    if (TxnDate.isEmpty())
        TxnDate = QBOTxnDate(FieldText(*Dm.Table_Completed, "TRANSACTIONS_DATED_TO"));
    TMemTable *tables[3] = {Dm.Table_Client_Deposits, Dm.Table_Client_Checks, Dm.Table_Client_Withdraws};
    const int lineCount = tables[0]->RecordCount() + tables[1]->RecordCount() + tables[2]->RecordCount();
    try {
        BeginRuleMatch(Dm.FDataDir);
        struct TEndMatch { ~TEndMatch() { EndRuleMatch(); } } endMatch;
        for (int i = 0; i < 3; ++i)
            AddJournalLines(*tables[i], C.IsCard ? kCardSides[i] : kBankSides[i]);
    } catch (const EJournalLineRefused &e) {
        DataActivityLine(QString());
        DataActivityLine(QStringLiteral("Could not send the journal entry, nothing was recorded in QuickBooks Online."));
        DataActivityLine(QStringLiteral("  ") + e.Reason);
        C.Failures << QStringLiteral("Journal Entry (%1 lines): ").arg(lineCount) + e.Reason;
        return;
    }
    const Currency tolerance = Currency::FromRaw(10);   // 0.001
    if (Credits - Debits > tolerance)
        Lines.append(QBOJournalLine(C.DestinationId, QStringLiteral("Debit"), QLatin1String(kQBOBalancingLine), QString(),
                                    QString(), Credits - Debits));
    else if (Debits - Credits > tolerance)
        Lines.append(QBOJournalLine(C.DestinationId, QStringLiteral("Credit"), QLatin1String(kQBOBalancingLine), QString(),
                                    QString(), Debits - Credits));
    PumpPaintMessages();
    if (Lines.size() <= 1) {
        DataActivityLine(QStringLiteral("Nothing to send, a journal entry needs at least two lines to balance. (These may "
                                   "already have been sent, or unticked in Review Transactions.)"));
        return;
    }
    const QString heading = QStringLiteral("Posting Journal Entry (%1 lines)...").arg(lineCount);
    D.Progress().SetProgressHeading(heading);
    D.Progress().ShowProgressHeading();
    D.Progress().SetActiveStep(3);
    DataActivityLine(QString());
    PostingBoldLine(heading);
    PumpPaintMessages();

    QString noId;
    const QString base = QBORequestIdFor(D, QString(), QStringLiteral("JOURNAL ENTRY"), QString(), false, nullptr, &noId);
    if (base.isEmpty()) {
        DataActivityLine(QString());
        DataActivityLine(QStringLiteral("Could not send the journal entry, nothing was recorded in QuickBooks Online."));
        DataActivityLine(QStringLiteral("  ") + noId);
        C.Failures << QStringLiteral("Journal Entry (%1 lines): ").arg(lineCount) + noId;
        return;
    }
    const QString linesText = QBOLinesText(Lines);
    const QString key = linesText + QLatin1Char('|') + TxnDate + QStringLiteral("|V.A.R.O. - Tavrel|")
                        + QString::number(QBOJournalTries(IniPath, UniqueId, 0));
    const QString requestId = QBORequestId(base, key);
    Total = Debits > Credits ? Debits : Credits;

    if (FindEarlierJournal(requestId)) {
        Taken();
        return;
    }
    // The note goes in before the post: a send cut short between the post and its answer (the
    // program killed, the computer switched off) leaves it behind, so that a changed entry looks
    // for this one before it goes. Without the note that look could not happen: nothing is sent.
    try {
        StoreQBOJournalOpenNote(IniPath, UniqueId, QBOJournalNoteText(requestId, TxnDate, Total, static_cast<int>(Lines.size())));
    } catch (const std::exception &e) {
        const QString reason = QStringLiteral("Tavrel could not keep its note of this journal entry (") + ErrorMessage(e)
                               + QStringLiteral("), so the entry was not sent: without the note, a send cut short "
                                                "could put it in the books twice.");
        Log(QStringLiteral("ERROR"), QStringLiteral("journal note not stored, entry not sent: ") + ErrorMessage(e), UniqueId);
        DataActivityLine(QString());
        DataActivityLine(QStringLiteral("Could not send the journal entry, nothing was recorded in QuickBooks Online."));
        DataActivityLine(QStringLiteral("  ") + reason);
        C.Failures << QStringLiteral("Journal Entry (%1 lines): ").arg(lineCount) + reason;
        return;
    }
    TWorkState(Statement).PreSaveAllAsUnchecked();
    const QString body = QBOJournalBody(Lines, QStringLiteral("Tavrel batch posted ")
                                                   + QBONow().toString(QStringLiteral("yyyy-MM-dd hh:mm")), TxnDate);
    C.Client->NextRequestId = requestId;
    bool taken = false;
    try {
        RunQBOCall(C, [&] { taken = C.Client->PostJournalEntry(body); });
    } catch (const EQBOError &e) {
        if (e.Status() >= 200 && e.Status() <= 299) {
            NotShown(e.Message(), lineCount);
            return;
        }
        if (e.Status() != 0 || dynamic_cast<const EQBOInvalidGrant *>(&e)) {
            Refused(e, lineCount, requestId);
            return;
        }
        NoAnswer(e);
        throw;
    } catch (const std::exception &e) {
        NoAnswer(e);
        throw;
    }
    TAVREL_CHECK(taken, NotShown(QStringLiteral("the answer did not show the journal entry"), lineCount); return);
    Taken();
}

} // namespace

void PostJournalEntryAll(TPostingSession &session, TQBOPostContext &context)
{
    TJournal(session, context).Run();
}
