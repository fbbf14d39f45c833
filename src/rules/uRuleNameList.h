#pragma once

// The account and party names a rule uses, as a list that a caller fills before the names are
// checked against the client's QuickBooks lists and reads afterwards for the name to store. The
// functions here are pure: they read no table and keep no state. The check itself (the lists, the
// "Not in QuickBooks" dialog, creating names) belongs to the rules screen and reaches the lower
// layers through the CheckRuleNames hook below.
//
// Main thread only for the hook; the pure functions may run anywhere.

#include "uRuleSide.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

// What a name stands for, and so which QuickBooks lists it is matched against. The order is kept.
enum class TRuleNameKind : std::uint8_t { rnVendor, rnCustomer, rnEither, rnExpense, rnIncome, rnAccount };

// One name that a rule uses.
struct TRuleName
{
    QString Name;                              // as the rule has it
    TRuleNameKind Kind = TRuleNameKind::rnAccount;
    QString Use;                               // the name to store instead; empty keeps Name
    bool Missing = false;                      // QuickBooks does not have the name
    bool Create = false;                       // the name is to be created in QuickBooks
};

// A caller owns its list for one check and passes it by reference.
using TRuleNameList = QList<TRuleName>;

// The key of a name: runs of tabs, blanks and no-break spaces become one blank (none at the ends),
// the text is upper-cased, and trailing commas and periods are cut one at a time. Two names are the
// same name when their keys are equal.
QString NormalizeRuleName(const QString &AName);
// Copies the text, dropping a blank whenever the copy already ends with one.
QString CollapseBlanks(const QString &AText);
// Appends Name with that Kind (empty Use, both flags false) unless Name is blank after trimming or
// an entry of the same kind has the same key.
void AddRuleName(TRuleNameList &ANames, const QString &AName, TRuleNameKind AKind);
// The name to store: the Use of the first entry of that kind with the same key and a non-empty Use,
// else Name itself (also for a blank Name).
QString ResolveRuleName(const TRuleNameList &ANames, const QString &AName, TRuleNameKind AKind);
// Levenshtein distance over UTF-16 code units (insertion, deletion and substitution cost 1).
int EditDistance(const QString &A, const QString &B);
// Whether QuickBooks can be asked to create the name: never a vendor-or-customer nor an any-account
// name; an expense or income account when the part after the last ":" is 1 to 31 characters after
// trimming; a vendor or customer when the trimmed name is at most 41 characters.
bool CanCreateRuleName(const TRuleName &AEntry);
// "vendor", "customer", "name" (vendor or customer) or "account".
QString RuleNameKindWord(TRuleNameKind AKind);
// "Vendor", "Customer", "Vendor or customer", "Expense account", "Income account" or "Account".
QString RuleNameKindLabel(TRuleNameKind AKind);
// The kinds of a rule's names by side: the accounts (then, otherwise, splits) and the party.
TRuleNameKind SideAccountKind(TRuleSide ASide);
TRuleNameKind SidePartyKind(TRuleSide ASide);

// What CheckRuleNames answered.
enum TRuleNamesCheck : int {
    rncNothingAsked = 0,   // no names, another client's lists, or nothing missing
    rncCreate = 1,         // the user chose to create the missing names (Create flags set)
    rncPicked = 2,         // the near name or names from the lists were taken (Use set)
    rncOther = 3,          // closed to decide later, or the check failed
};

// The rules screen's check of a rule's names against the client's QuickBooks lists, with its dialog:
// (client ID, client name, where the check runs for the logs, names, create at once). It writes
// each name's Use, Missing and Create and returns a TRuleNamesCheck value.
// Owner: the rules screen fills it at start-up (program wiring). Main thread only. Unset, the call
// is logged and skipped: the names stay as typed and the answer is rncNothingAsked.
using TCheckRuleNamesHook =
    std::function<int(int AClientID, const QString &AClientName, const QString &AWhere, TRuleNameList &ANames, bool ACreateNow)>;
void SetCheckRuleNamesHook(TCheckRuleNamesHook AHook);
int CheckRuleNames(int AClientID, const QString &AClientName, const QString &AWhere, TRuleNameList &ANames, bool ACreateNow);
