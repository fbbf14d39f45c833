#pragma once

// The texts of posting a statement to QuickBooks Online that need no window and no connection:
// the entity bodies with their members in QuickBooks Online's documented order (TOrderedJson),
// the values of a line (date, check number), the failure entries and the report built from them,
// the journal entry's search for an earlier entry, and the journal notes kept in tavrel.ini.
// Pure functions except the notes, which read and write the file. Any thread.

#include "platform/uCurrency.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// --- values of a line ----------------------------------------------------------------------------

// The line's Date text read in the user's date format, written yyyy-mm-dd; unchanged when it does
// not read as a date.
QString QBOTxnDate(const QString &ADateText);
// A line's amount as QuickBooks Online keeps it: made positive and rounded to cents, half away
// from zero, as the Desktop texts write amounts. Sums of a journal entry's sides are taken of these,
// so its parts add up to the whole.
Currency QBOLineAmount(Currency ATotal);
// The check number of a description without the check-word search: the digits of the whole text,
// or of the (at most 99) characters from the last blank on when at least two characters follow it.
QString QBOCheckNumberTail(const QString &ADescription);
// A check number QuickBooks Online takes as DocNumber: 1 to 21 characters once trimmed.
bool QBODocNumberUsable(const QString &ANumber);

// --- bodies --------------------------------------------------------------------------------------

// The member order of transaction lines (deposit, purchase and journal lines alike).
const QStringList &QBOLineMemberOrder();

// The one line of a deposit or a purchase (the split rules may replace it). An empty party id
// leaves the party out.
QJsonObject QBODepositLine(Currency AAmount, const QString &ADescription, const QString &AAccountId,
                           const QString &ACustomerId);
QJsonObject QBOPurchaseLine(Currency AAmount, const QString &ADescription, const QString &AAccountId);
// Lines as the body's Line array text (compact, members in order): also a journal's request id key.
QString QBOLinesText(const QJsonArray &ALines);
// The same lines as the body's Line array text ("[{...}]"), written straight out: a line no split
// rule replaces needs no QJsonObject.
QString QBODepositLineText(Currency AAmount, const QString &ADescription, const QString &AAccountId,
                           const QString &ACustomerId);
QString QBOPurchaseLineText(Currency AAmount, const QString &ADescription, const QString &AAccountId);

struct TQBOPurchaseHead
{
    QString PaymentType;   // "Check" or "CreditCard"
    bool Credit = false;   // a card credit
    QString DocNumber;     // checks only; empty: left out
    QString VendorId;      // empty: no EntityRef
};

QString QBODepositBody(const QString &ATxnDate, const QString &ADestinationId, const QString &ADescription,
                       const QJsonArray &ALines);
QString QBOPurchaseBody(const QString &ATxnDate, const TQBOPurchaseHead &AHead, const QString &ADestinationId,
                        const QString &ADescription, const QJsonArray &ALines);
// The same with the Line array already as text (QBODepositLineText, QBOPurchaseLineText).
QString QBODepositBody(const QString &ATxnDate, const QString &ADestinationId, const QString &ADescription,
                       const QString &ALinesText);
QString QBOPurchaseBody(const QString &ATxnDate, const TQBOPurchaseHead &AHead, const QString &ADestinationId,
                        const QString &ADescription, const QString &ALinesText);

// A journal line; the party goes in only when both its id and its type are given.
QJsonObject QBOJournalLine(const QString &AAccountId, const QString &APostingType, const QString &ADescription,
                           const QString &APartyType, const QString &APartyId, Currency AAmount);
inline constexpr const char *kQBOJournalDocNumber = "V.A.R.O. - Tavrel";
inline constexpr const char *kQBOBalancingLine = "V.A.R.O. - Tavrel balancing line";

QString QBOJournalBody(const QJsonArray &ALines, const QString &APrivateNote, const QString &ATxnDate);
// The last day of the month of a date text in the user's format, yyyy-mm-dd; empty when unreadable.
QString QBOMonthEndDate(const QString &ADateText);

// Whether the deposits or purchases of a date (as TransactionsOn gives them) hold one of that
// date, an amount within half a cent and the destination account (DepositToAccountRef or AccountRef).
bool QBOHoldsTransaction(const QJsonArray &ARows, const QString &AEntity, const QString &AIsoDate,
                         const QString &ADestinationId, Currency AAmount);

// --- the earlier journal entry -------------------------------------------------------------------

// The entry's debit total and its number of lines (every object of its Line array).
void JournalDebitTotal(const QJsonObject &AEntry, Currency &ADebitTotal, int &ALineCount);
// The Id of the first of the entries that is ours (DocNumber), whose debits lie within half a cent
// of the amount and whose line count is the one given (0: any); empty when none.
QString FindEarlierJournalIn(const QJsonArray &AEntries, Currency AAmount, int ALineCount);
// "yyyy-mm-dd" as "mm/dd/yyyy"; any other text unchanged.
QString USDateOfQBODate(const QString &AText);

// The note of a post that got no answer: request id|TxnDate|total "0.00"|journal lines, and
// "|look" when QuickBooks Online refused the entry as one it has and the look for it failed: the
// next send then looks before anything goes, even with the same request id.
QString QBOJournalNoteText(const QString &ARequestId, const QString &ATxnDate, Currency ATotal, int ALines,
                           bool ALookFirst = false);
struct TQBOJournalNote
{
    bool Valid = false;     // at least request id, date and amount
    QString RequestId;
    QString TxnDate;
    Currency Amount;        // -1 when unreadable
    int Lines = 0;          // 0 when absent
    bool LookFirst = false;
};
TQBOJournalNote ParseQBOJournalNote(const QString &AText);

// --- journal notes in tavrel.ini ([QBOJournal] tries, [QBOJournalOpen] the open note) ------------
// Keyed by the trimmed unique id; an empty id has no notes. The file is kept readable by its owner
// only; other sections and keys stay as they are. Errors are logged and ignored.

// change > 0: adds and stores the sum; change < 0: deletes the key and gives 0; 0: reads.
int QBOJournalTries(const QString &AIniPath, const QString &AUniqueId, int AChange);
// The stored note; with AWrite, stores ANewText (an empty text deletes the key) afterwards.
QString QBOJournalOpenNote(const QString &AIniPath, const QString &AUniqueId, const QString &ANewText, bool AWrite);
// Stores the note of an entry about to go out, before it goes: unlike the calls above it raises
// when the note cannot be stored (the entry must then not be sent).
void StoreQBOJournalOpenNote(const QString &AIniPath, const QString &AUniqueId, const QString &AText);

// --- failures ------------------------------------------------------------------------------------

// Why a line that names an account went without it: QuickBooks Online answered the account's create
// without the account, so the line is not sent (the next send makes the same create again).
QString QBOAccountNotConfirmedText(const QString &AAccount);
// date | $total | description | reason
QString QBOLineFailure(const QString &ADate, const QString &ATotal, const QString &ADescription,
                       const QString &AReason);
// Every entry's text after its last "|" speaks of the sign-in (401, token, authentication...), and
// none of a check number; false for an empty list.
bool AllRefusedForSignIn(const QStringList &AFailures);
// The list as bullet text for the card: "• date, amount, description" and the reason indented under
// it ("$-" becomes "-$"); an entry of fewer than four parts as "• " + the entry.
QString FormatRefusedLines(const QStringList &AFailures);
// The Activity window's report after the pass (empty line, heading, list, closing lines).
QStringList QBOPostingReport(const QStringList &AFailures, bool AJournal, int APostedCount);
// The card after the pass: title and body (none when there are no failures, or when they all
// want a new sign-in: then QBOSignInAgainBody).
QString QBOFailureCardTitle(int ACount);
QString QBOFailureCardBody(const QStringList &AFailures, bool AJournal, int APostedCount);
QString QBOSignInAgainBody();
