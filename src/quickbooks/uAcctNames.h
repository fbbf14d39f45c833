#pragma once

// Account names: the kind of a statement and of the account it posts to, the key under which two
// account names denote the same account, and the comparisons that rank and recognise QuickBooks
// accounts for a statement's account name. Pure functions; any thread.

#include <QString>
#include <QStringList>

// A bank statement only ever posts to a bank account, a card statement to a credit-card account.
enum TAcctKind { akBank, akCreditCard };

// "bank account" / "credit card": inside sentences.
QString AcctKindWord(TAcctKind AKind);
// "Bank account" / "Credit card": captions and list columns.
QString AcctKindCaption(TAcctKind AKind);

// The key: runs of blanks (codes 0 to 32 and the no-break space) become one space, the ends are
// trimmed, A-Z lower-cased; other characters stay.
QString NormaliseAcctName(const QString &AName);
// The digits 0-9 of the text, in order.
QString AcctNameDigits(const QString &AText);
// A-Z lower-cased, only letters and decimal digits kept.
QString AcctAlnumKey(const QString &AText);

// 1 - Levenshtein distance / the longer length, over UTF-16 units, letter case counts; two empty
// texts give 1, one empty text 0.
double EditSimilarity(const QString &A, const QString &B);
// Words of A (per occurrence) found among B's words, over the words of both less those found.
double WordOverlap(const QString &A, const QString &B);
// 0..1: equal keys 1; one key inside the other 0.9; else half word overlap and half edit
// similarity; +0.2 for equal digit strings, -0.15 for different ones; clamped.
double AccountNameSimilarity(const QString &A, const QString &B);

// True when the name says nothing specific about one account (only bank, card and filler words,
// and numbers of at most two digits).
bool IsGenericAcctName(const QString &AName);
// The last four digits of the rightmost group of at least four digits; empty when none.
QString AcctLastFour(const QString &AText);
// True when one maximal group of consecutive digits of the text equals AGroup.
bool HasDigitGroup(const QString &AText, const QString &AGroup);
// True when the candidate is almost certainly the account the statement's name means.
bool IsStrongAcctMatch(const QString &AFileAcct, const QString &ACandidate);
// The first entry whose key equals the name's key; -1 when none or the key is empty.
int IndexOfAcctName(const QString &AName, const QStringList &AList);
