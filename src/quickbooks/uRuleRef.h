#pragma once

// QuickBooks Desktop's refusal of a transaction because a name in it does not exist in the company
// (an account, a vendor, a customer, a payee) or is too long: the error text read into a
// TQBRefProblem, and the title and body of the card posting shows for it. Pure; any thread.

#include <QString>

enum TQBRefKind { rrNone, rrAccount, rrName, rrTooLong };

struct TQBRefProblem
{
    TQBRefKind Kind = rrNone;
    QString What;    // the kind of list QuickBooks named (Account, Vendor, Customer, Payee; Name)
    QString Name;    // the name QuickBooks refused
    QString Where;   // the part of the transaction QuickBooks named
    int MaxLen = 0;  // the length QuickBooks allows; 0 when it gave none
};

// True when the text is one of the two recognised QuickBooks errors and a name was found.
bool ParseQBRefProblem(const QString &AText, TQBRefProblem &AProblem);
// "account", "payee", "vendor", "customer" or "name".
QString QBRefWhatWord(const TQBRefProblem &AProblem);

// The card's title and body. ADesc empty: no transaction is known. AKeyword: the keyword of the
// rule that set the name (empty when unknown). AOtherRules: other rules of the client with the same
// name. ADefaultWhat: when no rule matched, the Settings default that supplied the name ("default
// expense account", ...). APosted: transactions of the statement already in QuickBooks.
void DescribeQBRefProblem(const TQBRefProblem &AProblem, const QString &ADate, const QString &ADesc,
                          const QString &AAmount, const QString &AKeyword, int AOtherRules,
                          const QString &ADefaultWhat, int APosted, QString &ATitle, QString &ABody);
