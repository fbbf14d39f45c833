/*
 * Sends one statement to QuickBooks Online, line by line or, for a journal client, through
 * PostJournalEntryAll. PostCurrentTaskToQBO first settles the connection, the claim, the sign-in,
 * the destination account and the rules, in an order where later steps use what earlier ones put
 * in the TQBOPostContext. PostLinesToQBO then walks the three work tables, and TLinePass turns
 * each row into a request that ends as a mark or as an entry in the context's failures. The line
 * pass wraps its calls in RunQBOCall, which also saves renewed tokens. A refused line lets the
 * pass go on; a post without an answer ends it with an exception.
 */
#include "uQBOPosting.h"

#include "posting/uPostingHooks.h"
#include "posting/uPostingSession.h"
#include "uGuardCheck.h"
#include "posting/uStatementClaim.h"
#include "posting/uPostingRoutines.h"
#include "uQBDPosting.h"
#include "uQBOJournal.h"
#include "uJournalParts.h"
#include "uRowText.h"
#include "uRulePreflight.h"
#include "uSendLoop.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/claim/uClaimTimes.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "posting/uPostMarks.h"
#include "data/uPostingGuard.h"
#include "data/uStatementTable.h"
#include "data/uTableFields.h"
#include "data/uWorkState.h"
#include "platform/uControlsHeld.h"
#include "platform/uCurrency.h"
#include "platform/uIniFile.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountAliases.h"
#include "quickbooks/uAcctNames.h"
#include "quickbooks/uAcctRead.h"
#include "quickbooks/uClientQB.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOPostingText.h"
#include "quickbooks/uQBOSafety.h"
#include "rules/uAdvPosting.h"
#include "rules/uRuleSide.h"
#include "rules/uRuleWalk.h"

#include <QDir>
#include <QScopeGuard>

#include <algorithm>
#include <optional>

namespace {

// Borrowed pointer, owned by the TReqIndexScope of the running pass. It is null outside a pass and
// also during one whose index could not be built, so its users must cope with null.
TQBOReqIndex *GReqIndex = nullptr;

void WarnNoThrow(const QString &category, const QString &message, const QString &details)
{
    ServerLog(QStringLiteral("WARN"), category, message, details);
}

void Heading(TPostingSession &session, const QString &client)
{
    DataActivityLine(QString());
    PostingBoldLine(QStringLiteral("Posting to QuickBooks Online for ") + client + QStringLiteral("..."));
    session.Progress().SetActiveStep(3);
    PumpPaintMessages();
}

// A refusal is an answer of QuickBooks Online (a status) or a sign-in it no longer accepts; a call
// that got no answer at all is not (it ends the pass).
bool IsRefusal(const EQBOError &e)
{
    // The type test is needed for a rejected sign-in whose status is 0. Example: status 400 is a
    // refusal, status 0 is not, and EQBOInvalidGrant is one whatever its status.
    return e.Status() != 0 || dynamic_cast<const EQBOInvalidGrant *>(&e) != nullptr;
}

// Clears the index however the pass ends.
struct TReqIndexScope
{
    std::unique_ptr<TQBOReqIndex> Index;
    explicit TReqIndexScope(std::unique_ptr<TQBOReqIndex> index) : Index(std::move(index)) { GReqIndex = Index.get(); }
    // The destructor body runs before the member Index is destroyed, so the global pointer is
    // already null when the index goes away.
    ~TReqIndexScope() { GReqIndex = nullptr; }
};

// Reads every line of the statement, ticked or not, and passes the Send tick along with each row.
// It moves the cursor of the table behind the review grid, so controls are off during the walk,
// and the cursor and the controls are restored on both ways out.
std::unique_ptr<TQBOReqIndex> BuildQBOReqIndex(TPostingSession &session)
{
    TDataModule1 &dm = *session.Data();
    TMemTable &lines = *dm.Table_Client_Transactions;
    QVector<TQBOReqRow> rows;
    rows.reserve(lines.RecordCount());
    lines.DisableControls();
    const TBookmark mark = lines.GetBookmark();
    try {
        const TLineFields f(lines);
        for (lines.First(); !lines.Eof(); lines.Next())
            rows.append({NormalizeTxDate(f.Date.AsString()), f.Description.AsString(), f.Total.AsString(), f.Send.AsBoolean()});
    } catch (...) {
        // The bookmark is tested first because going to an invalid one could raise a second error
        // here and leave the controls disabled.
        if (lines.BookmarkValid(mark))
            lines.GotoBookmark(mark);
        lines.EnableControls();
        throw;
    }
    if (lines.BookmarkValid(mark))
        lines.GotoBookmark(mark);
    lines.EnableControls();
    // The guard's switch decides only which of two same-day checks a found check takes.
    return std::make_unique<TQBOReqIndex>(rows, DupGuardOn(dm.FDataDir));
}

// --- one line ---------------------------------------------------------------------------------------

// How a row of one work table posts.
struct TLinePlan
{
    bool Deposit = false;        // a deposit, else a purchase
    // Used for purchases only; the deposit row leaves it empty because QBODepositBody takes no
    // payment type.
    const char *PaymentType = "";
    bool Credit = false;
    bool WithDocNumber = false;  // bank checks: the check number as DocNumber
    bool IsCheck = false;        // request id and marking by the amount key
};

// The position in the array is the table's position in PostLinesToQBO: 0 deposits, 1 checks, 2
// withdrawals. Changing the order in one place sends rows with another table's plan.
const TLinePlan kBankLines[3] = {
    {true, "", false, false, false},
    {false, "Check", false, true, true},
    {false, "Check", false, false, false},
};
// Same three tables for a card statement. No row is a deposit here: table 0 goes out as plain card
// purchases, tables 1 and 2 as card purchases with Credit set.
const TLinePlan kCardLines[3] = {
    {false, "CreditCard", false, false, false},
    {false, "CreditCard", true, false, true},
    {false, "CreditCard", true, false, false},
};

// One row's values, read once at the start of PostRow. Date, Desc and Total stay as the table's
// text because the marks and the request id are looked up by that text; only Amount goes into the
// posted lines.
struct TLine
{
    QString Date;
    QString Desc;
    QString Total;   // the Total text as the table gives it (the line's key)
    Currency Amount; // as QuickBooks Online keeps it (QBOLineAmount)
};

// Posts the rows of one pass. The default accounts and names are read from the settings once, in
// the constructor, so it must be built after the destination account is settled and used for one
// statement only.
class TLinePass
{
public:
    TLinePass(TPostingSession &session, TQBOPostContext &context)
        : D(session), C(context), Dm(*session.Data()), Statement(StatementContextOf(session)),
          DepositRules(*Dm.Table_Deposit_Rules_Mem), DebitRules(*Dm.Table_Debit_Rules_Mem)
    {
        TMemTable &settings = *Dm.Table_Settings;
        Income = FieldText(settings, "INCOME_ACCOUNT");
        Expense = FieldText(settings, "EXPENSE_ACCOUNT");
        Customer = FieldText(settings, "CUSTOMER_NAME");
        Vendor = FieldText(settings, "VENDOR_NAME");
    }

    // The current row of a work table, read through its fields.
    void PostRow(const TLinePlan &plan, const TWorkLineFields &row);

private:
    void Fail(const TLine &line, const QString &reason);
    void MarkSent(const TLine &line, bool isCheck);
    void Refused(const TLinePlan &plan, const TLine &line, const QString &docNumber, const QString &message);
    void ResolveCheckNumberClash(const QString &number, const TLine &line, bool isCheck);
    bool FoundInQuickBooks(const TLinePlan &plan, const TLine &line);

    // The order of these members matters: the constructor's initialisers run in this order, and
    // the two rule pages are built from tables reached through Dm.
    TPostingSession &D;
    TQBOPostContext &C;
    TDataModule1 &Dm;
    TStatementContext Statement;
    const TRulePage DepositRules, DebitRules;
    QString Income, Expense, Customer, Vendor;
};

// Records a line that did not go in. It neither throws nor touches the marks, so the line stays
// ticked, and the caller has to return afterwards. The number of entries collected here becomes
// Run.OnlineRefused.
void TLinePass::Fail(const TLine &line, const QString &reason)
{
    DataActivityLine(QString());
    DataActivityLine(QStringLiteral("FAILED to post: ") + line.Desc + QStringLiteral(" (") + line.Date + QStringLiteral(", $")
                + line.Total + QStringLiteral(")"));
    DataActivityLine(QStringLiteral("  ") + reason);
    C.Failures << QBOLineFailure(line.Date, line.Total, line.Desc, reason);
}

// Books a line as being in QuickBooks Online: the count, the statement's mark, then the request-id
// index. It also runs for a line that was found there already, so PostedCount includes those.
// Checks are marked by date and amount, other lines by date, description and amount.
void TLinePass::MarkSent(const TLine &line, bool isCheck)
{
    ++C.PostedCount;
    TPostMarks &marks = CurrentPostMarks();
    if (!marks.Active())
        marks.Begin(Statement, TMarkFlush::BeforeNextLine);
    // Every line sent is a ticked line of the statement, so the line QuickBooks Online took has a
    // ticked line to untick; its request id keeps a resend of it from going in twice all the same.
    const bool marked = isCheck ? marks.MarkCheckSent(line.Date, line.Total) : marks.MarkSent(line.Date, line.Desc, line.Total);
    TAVREL_CHECK(marked, (void)0);
    if (!GReqIndex)
        return;
    // The date is normalised just as BuildQBOReqIndex did for its rows; with the raw text the
    // entry might not be found in the index.
    if (isCheck)
        GReqIndex->MarkCheck(NormalizeTxDate(line.Date), line.Total);
    else
        GReqIndex->MarkSingle(NormalizeTxDate(line.Date), line.Desc, line.Total);
}

// Looks for a transaction of the same kind, date, destination account and amount. A lookup that
// fails for whatever reason counts as not found: the line is then reported as failed and stays
// ticked, and is not dropped on a guess.
bool TLinePass::FoundInQuickBooks(const TLinePlan &plan, const TLine &line)
{
    const QString entity = plan.Deposit ? QStringLiteral("Deposit") : QStringLiteral("Purchase");
    std::optional<QJsonArray> rows;
    try {
        RunQBOCall(C, [&] { rows = C.Client->TransactionsOn(entity, QBOTxnDate(line.Date)); });
    } catch (const std::exception &e) {
        WarnNoThrow(QStringLiteral("QBO_POST"), QStringLiteral("duplicate answer not looked up: ") + QBOErrorClass(e) + QStringLiteral(": ")
                 + QBOErrorMessage(e).left(300),
             C.ClientName);
        return false;
    }
    return rows && QBOHoldsTransaction(*rows, entity, QBOTxnDate(line.Date), C.DestinationId, line.Amount);
}

// Settles a refused check number by reading the purchases that carry it. Verdict 0 means this very
// check is there and the line is marked sent; 1 means another transaction has the number; 2 means
// nothing was found or the lookup was refused. Verdicts 1 and 2 end as failures with different
// advice.
void TLinePass::ResolveCheckNumberClash(const QString &number, const TLine &line, bool isCheck)
{
    int verdict = 2;
    QString other, reason;
    try {
        std::optional<QJsonArray> purchases;
        RunQBOCall(C, [&] { purchases = C.Client->PurchasesByDocNumber(number); });
        // Stands in for a missing answer. It is a named variable because its address is handed on
        // and must stay valid during the match.
        const QJsonArray none;
        verdict = MatchCheckPurchases(purchases ? &*purchases : &none, QBOTxnDate(line.Date), C.DestinationId,
                                      line.Amount, other);
        reason = verdict == 0   ? QStringLiteral("this check is there")
                 : verdict == 1 ? QStringLiteral("another transaction has the number (") + other + QLatin1Char(')')
                                : QStringLiteral("nothing found under the number");
    } catch (const std::exception &e) {
        // Without an answer the pass ends here, as it does for a post. A refusal, or an error of
        // another type, only means that the check could not be compared.
        if (const auto *q = dynamic_cast<const EQBOError *>(&e); q && !IsRefusal(*q))
            throw;
        reason = QStringLiteral("not looked up: ") + QBOErrorClass(e) + QStringLiteral(": ") + QBOErrorMessage(e).left(300);
        verdict = 2;
    }
    WarnNoThrow(QStringLiteral("QBO_POST"), QStringLiteral("check number used before: ") + reason,
         QStringLiteral("client=%1; check=%2; date=%3; amount=%4; desc=%5")
             .arg(C.ClientName, number, line.Date, line.Total, line.Desc.left(120)));
    if (verdict == 0) {
        DataActivityLine(QStringLiteral("Already in QBO, marking as sent: ") + line.Desc);
        MarkSent(line, isCheck);
        return;
    }
    if (verdict == 1) {
        Fail(line, QStringLiteral("QuickBooks Online already has check number ") + number + QStringLiteral(" (") + other
                       + QStringLiteral("), so it did not take this check. If it is the same check, untick it in the "
                                        "review. If it is a different check, open Settings, Account and settings, "
                                        "Advanced in QuickBooks Online, turn off \"Warn if duplicate check number is "
                                        "used\", then send again."));
        return;
    }
    Fail(line, QStringLiteral("QuickBooks Online did not take check number ") + number
                   + QStringLiteral(" because it says the number was already used, and Tavrel could not find that "
                                    "check to compare. Look for check ")
                   + number
                   + QStringLiteral(" in QuickBooks Online. If this check is there, untick it in the review. If not, "
                                    "open Settings, Account and settings, Advanced, turn off \"Warn if duplicate check "
                                    "number is used\", then send again."));
}

// Sorts a refusal in three steps. A number clash on a line that was sent with a number is compared
// by number; another duplicate message is compared by date, account and amount; the rest is a
// failure. A clash message for a line sent without a number gets no lookup and goes straight to
// Fail.
void TLinePass::Refused(const TLinePlan &plan, const TLine &line, const QString &docNumber, const QString &message)
{
    const bool docClash = IsQBODuplicateDocNumber(message);
    if (!docNumber.isEmpty() && docClash) {
        ResolveCheckNumberClash(docNumber, line, plan.IsCheck);
        return;
    }
    // "Already exists" and the listed codes also name other refusals: only a transaction found in
    // the books takes the line out of the send.
    if (IsQBODuplicateError(message) && !docClash && FoundInQuickBooks(plan, line)) {
        DataActivityLine(QStringLiteral("Already in QBO, marking as sent: ") + line.Desc);
        MarkSent(line, plan.IsCheck);
        return;
    }
    Fail(line, QBOErrorText(message));
}

// The two readers take different input: the advanced one gets the description in upper case, the
// other gets it as it stands.
QString CheckNumberOfLine(const QString &description, bool advanced)
{
    return advanced ? CheckNumberFromText(description.toUpper()) : QBOCheckNumberTail(description);
}

// Takes one row from text to answer: choose the rule, find the ids, build the body, fix the
// request id, post. The row ends in MarkSent or Fail, directly or through Refused, or an exception
// leaves the method and ends the pass. Every Fail before the post is followed by a return, so
// nothing has been sent for that line.
void TLinePass::PostRow(const TLinePlan &plan, const TWorkLineFields &row)
{
    const TField &totalField = row.Total;
    TLine line{row.Date.AsString(), row.Description.AsString(), totalField.AsString(), QBOLineAmount(totalField.AsCurrency())};
    // A missing amount would read like a number further down, so it is stopped here. An amount of
    // zero is not null and passes this test.
    if (totalField.IsNull()) {
        Fail(line, QStringLiteral("The line has no amount, so it was not sent."));
        return;
    }
    const Currency signedTotal = totalField.AsCurrency();
    // The rule page and the kind of transaction are chosen separately. Example: a card row from
    // table 2 has plan.Deposit false; if IsMoneyIn says yes, its rule comes from the deposit
    // rules, yet the defaults are still Expense and Vendor and it is posted as a purchase.
    const bool depositPage = plan.Deposit || IsMoneyIn(C.IsCard, line.Desc, signedTotal);
    const TRulePage &page = depositPage ? DepositRules : DebitRules;
    const QString defParty = plan.Deposit ? Customer : Vendor;
    const TLineRule rule = FindLineRule(page, line.Desc.toUpper(), plan.Deposit ? Income : Expense,
                                        defParty, defParty);
    const QString accountType = plan.Deposit ? QStringLiteral("Income") : QStringLiteral("Expense");

    QString accountId, partyId;
    QStringList refused;
    try {
        // Both lookups share one call, so the worker is used at most once per line for them. When
        // the client can answer from the lists it holds, the last argument makes the call run on
        // this thread with no worker.
        refused = RunQBOCall(C, [&] {
            accountId = C.Client->FindOrCreateAccount(rule.Account, accountType, QString());
            if (!rule.Party.trimmed().isEmpty())
                partyId = plan.Deposit ? C.Client->CustomerIdByName(rule.Party) : C.Client->VendorIdByName(rule.Party);
        }, C.Client->AnswersFromLists(rule.Account, rule.Party, plan.Deposit));
    } catch (const EQBOError &e) {
        if (!IsRefusal(e))
            throw;
        Fail(line, QBOErrorText(e.Message()));
        return;
    }
    // An empty id has several causes. Names in the refused list mean the account was not created
    // without asking. An empty list with a named account means it could not be confirmed. A rule
    // with no account name passes both tests and goes on with an empty id.
    if (accountId.isEmpty() && !refused.isEmpty()) {
        Fail(line, QBOAccountNotCreatedText(rule.Account));
        return;
    }
    if (accountId.isEmpty() && !rule.Account.trimmed().isEmpty()) {
        Fail(line, QBOAccountNotConfirmedText(rule.Account));
        return;
    }

    // A number that is not usable is left out and the check is still sent. With docNumber empty, a
    // later refusal is not looked up by check number either.
    QString docNumber;
    if (plan.WithDocNumber) {
        const QString number = CheckNumberOfLine(line.Desc, D.Statement.AdvancedRead).trimmed();
        if (QBODocNumberUsable(number))
            docNumber = number;
    }
    // The line's one account line, or the split rule's lines in its place.
    QString linesText;
    if (!AdvSplitPending()) {
        linesText = plan.Deposit ? QBODepositLineText(line.Amount, line.Desc, accountId, partyId)
                                 : QBOPurchaseLineText(line.Amount, line.Desc, accountId);
    } else {
        // Only a failed split belongs to the line. Another error from the account lookups inside
        // passes through PostRow and ends the pass; the line itself has not been posted at that
        // point.
        try {
            linesText = QBOLinesText(QBOLinesOfRow(C, plan.Deposit ? QBODepositLine(line.Amount, line.Desc, accountId, partyId)
                                                                    : QBOPurchaseLine(line.Amount, line.Desc, accountId),
                                                   accountType));
        } catch (const EAdvSplitFailed &e) {
            Fail(line, e.Message());
            return;
        }
    }
    const QString txnDate = QBOTxnDate(line.Date);
    const QString body = plan.Deposit
                             ? QBODepositBody(txnDate, C.DestinationId, line.Desc, linesText)
                             : QBOPurchaseBody(txnDate, {QLatin1String(plan.PaymentType), plan.Credit, docNumber, partyId},
                                               C.DestinationId, line.Desc, linesText);
    QString noId;
    // Set just before the post, after the account lookups that use the same client. The id is made
    // from the table's own text, because a retry must arrive at the same id for QuickBooks Online
    // to recognise it.
    C.Client->NextRequestId = QBORequestIdFor(D, line.Date, line.Desc, line.Total, plan.IsCheck, GReqIndex, &noId);
    // A line without an id is not sent: a resend of it after a lost answer could go in a second
    // time.
    if (C.Client->NextRequestId.isEmpty()) {
        Fail(line, noId);
        return;
    }
    // The line before this one is on disk as sent before this one goes: its mark's flush ran while
    // this line was made ready.
    CurrentPostMarks().Settle();
    try {
        // The line needs only that it was taken: the answer is read for that and not kept.
        bool taken = false;
        RunQBOCall(C, [&] { taken = plan.Deposit ? C.Client->PostDeposit(body) : C.Client->PostPurchase(body); });
        TAVREL_CHECK(taken, Fail(line, QStringLiteral("QuickBooks Online did not show the transaction in its answer, so the "
                                                      "line stays ticked.")); return);
    } catch (const EQBOError &e) {
        // With no answer the line may or may not be in the books, so it is neither marked nor
        // listed as failed.
        if (!IsRefusal(e))
            throw;
        Refused(plan, line, docNumber, e.Message());
        return;
    }
    MarkSent(line, plan.IsCheck);
}

// The words begin with a space because they follow the count directly: 12 rows of table 0 on a
// bank statement give "Posting 12 deposits...". The index is the table's position in
// PostLinesToQBO.
const char *TableWord(int index, bool card)
{
    switch (index) {
    case 0:
        return card ? " charges..." : " deposits...";
    case 1:
        return " checks...";
    default:
        return card ? " payments and credits..." : " withdrawals...";
    }
}

} // namespace

// Only EQBOError carries a class name of its own; the other types, EAdvSplitFailed among them, are
// reported as "Exception".
QString QBOErrorClass(const std::exception &e)
{
    if (const auto *q = dynamic_cast<const EQBOError *>(&e))
        return q->ClassName();
    return QStringLiteral("Exception");
}

// The two types that hold their text as a QString are asked for it directly; for the others what()
// is read as UTF-8.
QString QBOErrorMessage(const std::exception &e)
{
    if (const auto *q = dynamic_cast<const EQBOError *>(&e))
        return q->Message();
    if (const auto *a = dynamic_cast<const EAdvSplitFailed *>(&e))
        return a->Message();
    return QString::fromUtf8(e.what());
}

// One set of hooks for the whole program, made on first use. A hook may be unset, so callers test
// it before calling.
TQBOPostingHooks &QBOPostingHooks()
{
    static TQBOPostingHooks hooks;
    return hooks;
}

QString QBOAccountNotCreatedText(const QString &account)
{
    return QStringLiteral("QuickBooks Online does not have the account \"") + account
           + QStringLiteral("\". Tavrel does not create accounts without asking, so the line that uses it is not sent.");
}

// Runs a call on a worker, or on this thread when here is true, and then does the follow-up work
// on the calling thread: save renewed tokens, report refused accounts, rethrow the error. The
// client's callbacks only leave notes in the context for this. Returns the accounts refused during
// this call alone.
QStringList RunQBOCall(TQBOPostContext &context, const std::function<void()> &call, bool here)
{
    // Marks where this call's names begin. Example: with 2 names before the call and 3 after it,
    // mid(2) gives the one new name.
    const qsizetype before = context.RefusedAccounts.size();
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    std::exception_ptr error;
    try {
        if (here)
            call();
        else
            RunOnWorkerAndWait(call, options);
    } catch (...) {
        // Held back, not passed on at once: the sign-in may have been renewed before the call
        // failed, and those tokens must still be saved.
        error = std::current_exception();
    }
    // The exchange reads and clears the flag in one step, so one renewal is saved once and a later
    // call does not save it again.
    if (context.TokensRefreshed.exchange(false) && context.Client)
        SaveRefreshedTokens(*context.Client);
    const QStringList refused = context.RefusedAccounts.mid(before);
    for (const QString &name : refused) {
        DataActivityLine(QBOAccountNotCreatedText(name));
        WarnNoThrow(QStringLiteral("QBO_POST"), QStringLiteral("account not created without asking: ") + name, context.ClientName);
    }
    // Last, after the tokens and the messages. A caller that catches this gets no list of refused
    // names; they are still in the context and in the activity text.
    if (error)
        std::rethrow_exception(error);
    return refused;
}

// Gives the row's own line unchanged when no split is pending, otherwise the lines that
// AdvSplitQBOLines makes of it. A split account that is missing becomes EAdvSplitFailed, with the
// text chosen by whether its creation was refused.
QJsonArray QBOLinesOfRow(TQBOPostContext &context, const QJsonObject &line, const QString &accountType)
{
    QJsonArray lines{line};
    if (!AdvSplitPending())
        return lines;
    // The missing account is caught inside the call and kept here. If it left the call as an
    // exception, RunQBOCall would rethrow it and the list of refused names needed below would be
    // lost.
    std::optional<QString> missing;
    const QStringList refused = RunQBOCall(context, [&] {
        try {
            AdvSplitQBOLines(lines, *context.Client, accountType);
        } catch (const ESplitAccountMissing &e) {
            missing = e.Account();
        }
    });
    if (!missing)
        return lines;
    const bool notAllowed = std::any_of(refused.cbegin(), refused.cend(),
                                        [&](const QString &name) { return SameTrimmed(name, *missing); });
    throw EAdvSplitFailed(notAllowed ? QBOAccountNotCreatedText(*missing) : QBOAccountNotConfirmedText(*missing));
}

// Posts the rows of the three tables in turn, with one TLinePass for all of them. The index i
// selects the table, its plan and its heading word, so those three lists must keep the same order.
// Clean-up hangs on local objects, because a stop or a lost answer leaves this function by
// exception.
void PostLinesToQBO(TPostingSession &session, TQBOPostContext &context)
{
    TDataModule1 &dm = *session.Data();
    ResetAdvancedPosting();
    TMemTable *tables[3] = {dm.Table_Client_Deposits, dm.Table_Client_Checks, dm.Table_Client_Withdraws};
    const int total = tables[0]->RecordCount() + tables[1]->RecordCount() + tables[2]->RecordCount();
    session.Cards().SetStepsLive(FormatCounts(QStringLiteral("Sending %s lines"), {total}), 0, total);
    const QString bank = session.Statement.Account;
    TLinePass pass(session, context);
    // Each line QuickBooks Online took is marked at once, its record flushed to disk while the next
    // line is made ready and on disk before that line's post goes (PostRow) and when the pass ends;
    // the state file is whole again when the pass ends, however it ends.
    CurrentPostMarks().Begin(StatementContextOf(session), TMarkFlush::BeforeNextLine);
    // Local objects are destroyed in reverse order: rule matching ends first, then the grid is
    // released, and the marks are ended after both.
    struct TEndMarks { ~TEndMarks() { CurrentPostMarks().End(); } } endMarks;
    // The review grid stays still for the pass and shows its marks once at the end.
    const TControlsHeld heldGrid(dm.Table_Client_Transactions);
    BeginRuleMatch(dm.FDataDir);
    struct TEndMatch { ~TEndMatch() { EndRuleMatch(); } } endMatch;
    for (int i = 0; i < 3; ++i) {
        TMemTable &table = *tables[i];
        const TLinePlan &plan = context.IsCard ? kCardLines[i] : kBankLines[i];
        // Counted once, for the bar and the loop. The loop also tests Eof, so it cannot run past
        // the end if the table holds fewer rows by then.
        const int rows = table.RecordCount();
        table.First();
        session.Progress().SetProgressTotal(rows);
        session.Progress().SetProgressDone(0);
        const QString heading = QStringLiteral("Posting %1%2").arg(rows).arg(QLatin1String(TableWord(i, context.IsCard)));
        session.Progress().SetProgressHeading(heading);
        session.Progress().ShowProgress(true);
        if (rows > 0) {
            session.Progress().SetActiveStep(3);
            DataActivityLine(QString());
            PostingBoldLine(heading);
        }
        const TWorkLineFields fields(table);
        int stepped = 0;
        // Reads stepped by reference at scope exit, so the bar catches up with the lines really
        // finished. Example: an exception in the fourth of 10 rows finds stepped at 3.
        const auto barAtTheEnd = qScopeGuard([&] { CatchUpLineProgress(session, stepped); });
        for (int k = 0; k < rows && !table.Eof(); ++k, table.Next()) {
            // Between two lines: the last one is in and marked, the next not yet sent.
            HonourSendStop(session);
            // Has to come before PostRow, which asks AdvSplitPending for this line and would
            // otherwise go by the state left from the row before.
            PrepareAdvancedForLine(&table, context.IsCard, bank);
            pass.PostRow(plan, fields);
            StepLineProgress(session, k + 1);
            stepped = k + 1;
            PumpPaintMessages();
        }
        PrepareAdvancedForLine(nullptr, context.IsCard, bank);
    }
    // The last line's record is on disk before the pass reports its end (a record that could not be
    // written stops the send here, as it stops it before the next line).
    CurrentPostMarks().Settle();
    session.Progress().ShowProgress(false);
}

// --- the statement -----------------------------------------------------------------------------------

namespace {

// Steps 1 to 10: false when the send stops before posting.
class TQBOSend
{
public:
    TQBOSend(TPostingSession &session, TQBOPostContext &context) : D(session), C(context), Dm(*session.Data()) {}

    // The order of calls is not the order of these declarations: Connected comes first and fills
    // in IsCard and IsJournal. SignInFresh makes the client that the steps after it use, and
    // DestinationSettled may change the account name that the last two read.
    bool ValidateRules();
    bool Connected();
    bool SignInFresh();
    bool DestinationSettled();
    bool AccountTypeFits();
    bool PreflightPassed();

    // Owns the client; the context holds only a plain pointer to it. This object therefore has to
    // live until the posting is done.
    std::unique_ptr<TQBOClient> Client;

private:
    TPostingSession &D;
    TQBOPostContext &C;
    TDataModule1 &Dm;
};

// Returns true on every path, so only an exception from the hook can stop the send here.
bool TQBOSend::ValidateRules()
{
    const bool defer = RulePreflightEnabled();
    const TQBOPostingHooks &hooks = QBOPostingHooks();
    const TListsReuseScope reuse;
    if (hooks.ValidateRules)
        hooks.ValidateRules(defer);
    else
        qInfo("the rules screen's check is not in this build: skipped");
    PostingShowActivity();
    Heading(D, C.ClientName);
    return true;
}

// Fills in the kind of statement and the way of posting before it tests the connection. The test
// only reads the stored realm id and makes no call; an id made of blanks counts as not connected.
bool TQBOSend::Connected()
{
    const TClientFields client(*Dm.Table_Quickbooks);
    C.IsCard = D.Statement.CreditCard == QLatin1String("Yes");
    C.IsJournal = client.GeneralJournal.AsBoolean();
    if (!client.QboRealmId.AsString().trimmed().isEmpty())
        return true;
    PostingInform(D.Cards(), QStringLiteral("Not connected yet"), C.ClientName,
               QStringLiteral("This client is set to use QuickBooks Online but isn't connected yet.\r\n\r\nOpen Clients "
                              "and click \"Connect to QuickBooks Online\" first, then send again."),
               QStringLiteral("Got it"), QStringLiteral("TVKEY"));
    return false;
}

// Makes the client, ties its callbacks to the context and renews the sign-in before anything is
// sent. A rejected sign-in can be repaired on the spot through the hook; another error shows a
// card and ends the send.
bool TQBOSend::SignInFresh()
{
    Client = NewQBOClientForCurrentClient();
    C.Client = Client.get();
    // The callbacks keep this pointer for as long as the client lives, so the context has to
    // outlive the client. PostCurrentTaskToQBO ensures it by declaring the context first.
    TQBOPostContext *context = &C;
    // May be called on the worker thread, so it only sets an atomic flag; the saving is left to
    // RunQBOCall on the calling thread.
    Client->SetOnTokensRefreshed([context](TQBOClient &) { context->TokensRefreshed.store(true); });
    Client->OnCreateRefused = [context](const QString &name) { context->RefusedAccounts << name; };
    int age = 0;
    if (Client->UseSendLists(age))
        QBDTimeNote(QStringLiteral("Lists: QuickBooks Online maps from this Send's read (age %1 s)").arg(age));
    try {
        RunQBOCall(C, [this] { Client->RefreshIfNeeded(); });
    } catch (const EQBOInvalidGrant &) {
        const auto &repair = PostingHooks().RepairQBOSignIn;
        if (!repair || !repair())
            return false;
        // The repair leaves its new tokens in the client's row, while this client was made earlier
        // with the old ones, so it has to take them over before the next call.
        AdoptClientRowTokens(*Client);
    } catch (const std::exception &e) {
        WarnNoThrow(QStringLiteral("QBO"),
             QStringLiteral("sign-in could not be renewed before posting: ") + QBOErrorClass(e) + QStringLiteral(": ") + QBOErrorMessage(e),
             C.ClientName);
        PostingInform(D.Cards(), QStringLiteral("QuickBooks Online did not answer"), C.ClientName,
                   QStringLiteral("The QuickBooks Online sign-in could not be renewed, so nothing was sent.\r\n\r\nCheck "
                                  "the internet connection and try again; the statements stay in the queue."),
                   QStringLiteral("Got it"));
        return false;
    }
    // Tokens this sign-in holds that the row does not: written back at once.
    SaveRefreshedTokens(*Client);
    return true;
}

// Finds the account the statement posts to, each step only when the one before gave nothing: look
// up the name, match it against the company's accounts, ask the user, look up again, create if
// that was approved. The name may be replaced on the way, and the account type check and the
// posting then use the new one.
bool TQBOSend::DestinationSettled()
{
    const TAcctKind kind = C.IsCard ? akCreditCard : akBank;
    QString id;
    RunQBOCall(C, [&] { id = Client->AccountIdByName(D.Statement.Account); });
    if (id.isEmpty()) {
        QStringList list;
        try {
            QString err;
            RunQBOCall(C, [&] {
                if (!ReadDestAccountsQBO(Client.get(), kind, list, err))
                    list.clear();
            });
        } catch (const std::exception &e) {
            // An unread list does not end the send: the user is still asked, with an empty list to
            // choose from.
            qInfo("the company's accounts were not read for the choice: %s", e.what());
            list.clear();
        }
        if (const int at = IndexOfAcctName(D.Statement.Account, list); at >= 0) {
            // Takes the company's own spelling, so that the lookup by name below can find the
            // account.
            D.Statement.Account = list.at(at);
        } else if (!D.Run.AccountCreateApproved) {
            TDestinationChoice choice;
            const QString wanted = D.Statement.Account;
            if (!D.Cards().PickDestination(wanted, C.IsCard ? 1 : 0, list, choice) || choice.Chosen.trimmed().isEmpty()) {
                DataActivityLine(QStringLiteral("Not sent: no QuickBooks Online ") + AcctKindWord(kind)
                            + QStringLiteral(" was chosen for \"") + wanted + QStringLiteral("\"."));
                return false;
            }
            // Stored under the name the statement came with, which is why wanted was copied before
            // the account name is overwritten.
            if (choice.Remember)
                RememberAccountAlias(Dm.Table_Quickbooks->FieldByName(QStringLiteral("ID")).AsLargeInt(), wanted,
                                     choice.Chosen, C.IsCard);
            D.Statement.Account = choice.Chosen;
            D.Run.AccountCreateApproved = choice.CreateNew;
        }
        // Looked up again even when creation is approved, so an account that exists under the
        // chosen name is used and not created.
        RunQBOCall(C, [&] { id = Client->AccountIdByName(D.Statement.Account); });
        if (id.isEmpty() && D.Run.AccountCreateApproved) {
            DataActivityLine(QStringLiteral("Creating the ") + AcctKindWord(kind) + QStringLiteral(" \"") + D.Statement.Account
                        + QStringLiteral("\" in QuickBooks Online..."));
            RunQBOCall(C, [&] {
                id = C.IsCard ? Client->FindOrCreateAccount(D.Statement.Account, QStringLiteral("Credit Card"), QStringLiteral("CreditCard"))
                              : Client->FindOrCreateAccount(D.Statement.Account, QStringLiteral("Bank"), QStringLiteral("Checking"));
            });
        }
    }
    C.DestinationId = id;
    if (!id.isEmpty())
        return true;
    PostingInform(D.Cards(), QStringLiteral("Account not found in QuickBooks Online"), C.ClientName,
               QStringLiteral("Tavrel couldn't find or create the account below in QuickBooks Online.\r\n\r\nCheck the "
                              "account name set for this client, and that the client is still connected to QuickBooks "
                              "Online."),
               QStringLiteral("Got it"), QStringLiteral("TVWARN"), D.Statement.Account);
    return false;
}

// Compares the account's type with the kind of statement, ignoring case. An unknown, empty type
// passes. Example: a card statement whose account has the type "Bank" brings up the question, and
// "credit card" does not.
bool TQBOSend::AccountTypeFits()
{
    QString type;
    RunQBOCall(C, [&] { type = Client->AccountTypeByName(D.Statement.Account); });
    const QString wanted = C.IsCard ? QStringLiteral("Credit Card") : QStringLiteral("Bank");
    if (type.isEmpty() || type.compare(wanted, Qt::CaseInsensitive) == 0)
        return true;
    const bool again = D.Cards().AskWrongAccountType(QStringLiteral("QuickBooks Online"), D.Statement.Account,
                                            C.IsCard ? QStringLiteral("Credit Card Statement") : QStringLiteral("Bank Statement"),
                                            type);
    // Either answer ends this send with false. Yes hands the statement over to be resent as the
    // other kind; no leaves it in the queue with a note.
    if (again) {
        if (!D.ResendAsOtherKind(!C.IsCard))
            qInfo("the resend as the other kind is not in this build: the statement stays in the queue");
    } else {
        D.Run.TailNote = QStringLiteral("The statement stays in the queue. Fix the account type in QuickBooks, or send it again.");
    }
    return false;
}

// Lets the preflight hook check the rules' accounts while a work card is shown. Without the hook
// the check is skipped and the send goes on.
bool TQBOSend::PreflightPassed()
{
    DataActivityLine(QString());
    DataActivityLine(QStringLiteral("Using QBO account \"") + D.Statement.Account + QStringLiteral("\"."));
    const TQBOPostingHooks &hooks = QBOPostingHooks();
    bool passed = true;
    D.Cards().BeginWork({QStringLiteral("Getting ready to send"),
                   QStringLiteral("Checking that QuickBooks Online has every account the rules use"), C.ClientName.trimmed(),
                   D.Statement.Account.trimmed(), QStringLiteral("QuickBooks Online")});
    try {
        if (SendLoopHooks().PreflightRules)
            passed = SendLoopHooks().PreflightRules(D, Dm.Table_Quickbooks->FieldByName(QStringLiteral("ID")).AsLargeInt(),
                                                    C.ClientName, Client.get());
        else
            qInfo("the rule preflight is not in this build: skipped");
    } catch (...) {
        // The work card has to be closed on the error path too, or it would stay up after the send
        // has ended.
        D.Cards().EndWork();
        throw;
    }
    D.Cards().EndWork();
    if (passed)
        return true;
    // A preflight that did not pass may already have added names to the books. The text then says
    // that no transactions were sent, since "Nothing was sent" would be untrue.
    const QString added = hooks.NamesAddedText ? hooks.NamesAddedText() : QString();
    DataActivityLine(added.isEmpty() ? QStringLiteral("Nothing was sent to QuickBooks Online. The statement is still in the queue.")
                                : QStringLiteral("No transactions were sent to QuickBooks Online. ") + added
                                      + QStringLiteral(" The statement is still in the queue."));
    return false;
}

// Writes the report into the activity text with its second entry, index 1, in bold. An empty or
// one-entry report simply has no bold line.
void Report(const TQBOPostContext &context)
{
    const QStringList memo = QBOPostingReport(context.Failures, context.IsJournal, context.PostedCount);
    for (int i = 0; i < memo.size(); ++i) {
        if (i == 1)
            PostingBoldLine(memo.at(i));
        else
            DataActivityLine(memo.at(i));
    }
}

// Shows at most one card. When all the failures come from a refused sign-in, one card asking to
// connect again replaces the list, which goes to the log cut to 1500 characters.
void ShowFailures(TPostingSession &session, const TQBOPostContext &context)
{
    if (context.Failures.isEmpty())
        return;
    if (AllRefusedForSignIn(context.Failures)) {
        WarnNoThrow(QStringLiteral("QBO"), QStringLiteral("posting stopped: QuickBooks Online refused the connection (sign in again)"),
             context.ClientName + QStringLiteral(" | ") + context.Failures.join(QStringLiteral("\r\n")).left(1500));
        PostingInform(session.Cards(), QStringLiteral("Connect to QuickBooks Online again"), context.ClientName, QBOSignInAgainBody(),
                   QStringLiteral("OK"), QStringLiteral("TVDISCONNECT"));
        return;
    }
    PostingInform(session.Cards(), QBOFailureCardTitle(context.Failures.size()), context.ClientName,
               QBOFailureCardBody(context.Failures, context.IsJournal, context.PostedCount), QStringLiteral("Got it"),
               QStringLiteral("TVWARN"));
}

} // namespace

// False means the send ended before a line or the journal was posted. True means the posting ran
// to its end, even when lines were refused, so a caller has to read Run.OnlineRefused as well. A
// lost answer or a stop leaves as an exception and reaches neither the report nor the card.
bool PostCurrentTaskToQBO(TPostingSession &session)
{
    TQBOPostContext context;
    // Cleared first, so that an early return does not leave the previous statement's results in
    // the session.
    session.Run.OnlineRefused = 0;
    session.Run.OnlineJournalNoAnswer = false;
    PostingShowActivity();
    context.ClientName = FieldText(*session.Data()->Table_Quickbooks, "CLIENT_NAME");
    Heading(session, context.ClientName);

    TQBOSend send(session, context);
    // A client that is not connected stops here, before the rules check reads its lists and says so again.
    if (!send.Connected())
        return false;
    // The claim is written now and read back before the first line: its settling time passes while
    // the lists, the account and the rules are checked.
    TStatementContext statement = StatementContextOf(session);
    // The same statement object is used here, for the confirmation and for saving the ticks,
    // although DestinationSettled may change the session's account name in between.
    BeginStatementClaim(session, statement);
    if (!send.ValidateRules())
        return false;
    // Evaluated from left to right and stopped at the first false, so a later step never runs
    // without the client or the account that an earlier one provides.
    if (!send.SignInFresh() || !send.DestinationSettled() || !send.AccountTypeFits() || !send.PreflightPassed())
        return false;
    // A claim held elsewhere, gone or not made sure of stops here with its card; past it, the
    // request ids keep the lines of a statement taken over from a computer that stopped from going
    // in twice. The lines go out under the claim's lease: a sign-in renewed on the way (QuickBooks
    // Online refused the access token) is bounded as every call the claim holds is, so a stalled
    // token endpoint never sends a line after the lease ran out.
    if (ConfirmStatementClaim(session, statement).Confirmed)
        send.Client->SetTokenCallTimeoutMs(ClaimCallTimeoutMs(ClaimStaleMs()));
    if (context.IsJournal) {
        PostJournalEntryAll(session, context);
    } else {
        std::unique_ptr<TQBOReqIndex> index;
        try {
            index = BuildQBOReqIndex(session);
        } catch (const std::exception &e) {
            // Not fatal: index stays null, and the pass below runs with GReqIndex null.
            qInfo("request-id index not built, ids count the lines one by one: %s", e.what());
        }
        TReqIndexScope scope(std::move(index));
        PostLinesToQBO(session, context);
    }
    context.Result = true;
    // Set after the posting for both ways of sending; for a journal it counts the failures that
    // PostJournalEntryAll added.
    session.Run.OnlineRefused = static_cast<int>(context.Failures.size());
    // The journal branch runs without the line pass and its marks, so the ticks are saved here
    // after a refusal. A failed save is only logged, because the answer has already come and still
    // has to be reported.
    if (context.IsJournal && !context.Failures.isEmpty()) {
        try {
            TWorkState(statement).SaveTransactionState();
        } catch (const std::exception &e) {
            qWarning("tick state not saved after the journal's refusal: %s", e.what());
        }
    }
    Report(context);
    ShowFailures(session, context);
    return context.Result;
}
