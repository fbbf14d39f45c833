#pragma once

// Payments to credit cards on the review, and refund suggestions on card statements.
//
// A payment from the bank to a card shows on both statements; recognised from the description, it is
// marked so the user sends it to the card's account (bank statement) or removes it (card statement).
// On a card statement a money-in line that no rule took gets the account its purchases go to.
//
// Pure functions over the review's rows, and the removal and its undo over the lines table and the
// task row. GUI thread for the table work; the text functions are pure.

#include "platform/uCurrency.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class TMemTable;
class TRuleSet;

// Upper-cased, letters A-Z and digits kept, every run of anything else one blank, a blank before
// and (when anything was kept) after: "Payment - Thank you!" → " PAYMENT THANK YOU ".
QString NormalisePayDesc(const QString &desc);
// The line looks like a payment to a credit card (money in on a card statement, money out on a
// bank statement, a payment word and no refund-like word; on a bank statement a card word without
// "THANK YOU", a card issuer, or a bank with a card mark). For tests: the program runs the same
// words over all rows at once (FindCardPayments, FindRefundSuggestions), each description
// normalised once.
bool IsCardPaymentLine(const QString &desc, bool onCardStatement, Currency amount);
// The first word of three or more characters that is no stop word and does not start with a digit
// (for tests, as above).
QString FirstPayeeWord(const QString &desc);

// A row of the review as the marks see it.
struct TPayRow
{
    QString Key;
    QString Desc;
    Currency Amount;
    QString Account;
    bool NoAcct = false;   // the account text is " • No rule yet"
    QString Norm;          // NormalisePayDesc(Desc) from NormalisePayRows; empty: worked out when needed
};
// Fills every row's Norm once, so that the marks and the suggestions share one normalisation a line.
void NormalisePayRows(QList<TPayRow> &rows);

QSet<QString> FindCardPayments(const QList<TPayRow> &rows, bool isCard);

struct TRefundSuggestions
{
    QHash<QString, QString> Suggest;   // line key → account
    QHash<QString, QString> Why;       // line key → reason
};
// Card statements of non-journal clients only (else empty). Payee words are indexed once per call.
TRefundSuggestions FindRefundSuggestions(const QList<TPayRow> &rows, const TRuleSet *rules, bool isCard, bool journal,
                                         const QString &bankAccount, const QSet<QString> &cardPay,
                                         const QSet<QString> &chosen);

// The card account to preselect for a payment line: the last group of exactly four digits that an
// offered name contains (names in order); with none, the only card account. digits is the group.
QString CardAccountSuggestion(const QString &desc, const QStringList &names, const QStringList &cardAccounts,
                              QString &digits);
// The every-month rule's words: the description up to and including the digits, else all of it.
QString CardRuleWords(const QString &desc, const QString &digits);

// The hints of a row's tags.
QString SuggestionHint(const QString &account, const QString &type, const QString &why);
QString ChosenHint(const QString &account, const QString &type);
QString CardPayHint(bool cardStatement);

// --- removal and undo -----------------------------------------------------------------------------------

// The removed line, enough to bring it back.
struct TCardPayRemoval
{
    QStringList Names;
    QVariantList Values;
    bool AdjustsCounts = false;   // not a CSV statement: the side's count and the adjustment follow
    Currency Amount;
};
// The count field (DEBITS, or CREDITS for a payment counted with the credits; a whole number of 0
// or more as text) moved by delta, never below 0; otherwise untouched.
void CardPayCountBy(TMemTable &task, int delta, const QString &field = QStringLiteral("DEBITS"));
// Removes the current line and lowers the statement's total of the side the totals count it on by
// its magnitude: a payment below 0 (charges written as positive amounts) lowers DEBITS_TOTAL, one of
// 0 or more (charges written as negative amounts) CREDITS_TOTAL; unless the statement came as CSV,
// that side's count (DEBITS or CREDITS) goes down by one and adj by the amount. The task row is
// posted (written through). keepDebitsAsRead runs first for a statement that did not come as CSV,
// before its totals change, so the next load can put back the figures the service read.
TCardPayRemoval CardPayRemoveLine(TMemTable &lines, TMemTable &task, Currency &adj,
                                  const std::function<void()> &keepDebitsAsRead = {});
// Brings the line back and undoes the task row's changes.
void CardPayUndoLine(TMemTable &lines, TMemTable &task, const TCardPayRemoval &removal, Currency &adj);
