#pragma once

// QuickBooks account types: one key for every written form of the 16 types (qbXML's
// "CostOfGoodsSold", QuickBooks Online's "Cost of Goods Sold", the firm's settings, the service's
// suggestions), the caption the screens show (also the type QuickBooks Online takes), the kit's type
// for creating an account in QuickBooks Desktop, and the types of the open client's chart.
//
// The text functions are pure (any thread). ChartAccountTypeList and QBAccountNameWithType read the
// data module's work tables: GUI thread only.

#include "qbd/uQBKitTypes.h"

#include <QHash>
#include <QString>
#include <QStringList>

// The key of any written form (blanks and hyphens ignored, any letter case); an unrecognised text
// comes back trimmed but otherwise unchanged.
QString AccountTypeKey(const QString &AText);
// The caption of the text's key; the key itself (the trimmed text) when it has no caption of its own.
QString AccountTypeCaption(const QString &AText);
// The account type to send to QuickBooks Online when creating an account (the caption).
QString QBOAccountTypeName(const QString &AText);
// The kit's type for the text's key; atExpense for Expense, for the types without a kit type of
// their own (Bank, CreditCard, AccountsReceivable, AccountsPayable, NonPosting) and for unknown texts.
TiqbAccountTypes KitAccountTypeFor(const QString &AText);

// The eleven types the program creates in QuickBooks Desktop, in this order: Expense,
// CostOfGoodsSold, OtherExpense, Income, OtherIncome, FixedAsset, OtherCurrentAsset,
// OtherCurrentLiability, LongTermLiability, Equity, OtherAsset.
const QStringList &CreatableAccountTypes();
// Whether the text's key is one of them.
bool IsCreatableAccountType(const QString &AText);
// The refusal of any other type: "not an account type Tavrel creates: " + the text as given.
QString NotCreatableTypeText(const QString &AText);

// "NAME=Caption" entries, sorted and compared without regard to case, of the open client's chart
// of accounts and then its deposit accounts (Account_Name trimmed with A-Z upper-cased,
// Account_Type's caption; the first type seen for a name wins). Each table is read only when open
// with an Account_Type field; its current row is kept. A walk that fails ends the list there: it
// holds what was read so far (never raises). Built anew on every call.
QStringList ChartAccountTypeList();
// "NAME=Caption" entries (ChartAccountTypeList) as a type map.
QHash<QString, QString> TypeMapOf(const QStringList &entries);
// The open client's chart of accounts and deposit accounts as a type map (name with A to Z
// upper-cased -> type caption); empty when none is open.
QHash<QString, QString> ChartAccountTypeMap();
// The caption the list holds for a name (trimmed, A-Z upper-cased by the caller or not); empty when
// it holds none.
QString ChartTypeOf(const QStringList &AList, const QString &AName);
// The trimmed name followed by "  (" + its type caption + ")" when the chart knows its type, else
// the trimmed name. The UI kit's AccountNameWithType is set to this (and logs what it raises).
QString QBAccountNameWithType(const QString &AName);
