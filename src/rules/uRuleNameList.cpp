/*
 * Collects the names a rule uses, compares them by a normalized key and hands the list to a hook
 * for the check. A caller fills the list with AddRuleName, runs CheckRuleNames, which lets the
 * hook fill in replacements, and then asks ResolveRuleName for the name to store. Adding and
 * resolving share SameEntry, so a name finds its entry again by key and kind even when it is
 * spelled a little differently. The hook is one shared value for the whole program and has to be
 * set before the first check that should take effect.
 */
#include "uRuleNameList.h"

#include "platform/uEditDistance.h"

#include <algorithm>

#include <utility>
#include <vector>

namespace {

// The static inside the function is built on first use, so the hook can be set during start-up in
// any order. The reference lets the setter and the caller work on the same object.
TCheckRuleNamesHook &CheckHook()
{
    static TCheckRuleNamesHook hook;
    return hook;
}

bool IsGap(QChar c)
{
    return c == QLatin1Char('\t') || c == QLatin1Char(' ') || c.unicode() == 160;
}

// AKey must already be normalized, since only the entry's own name is normalized here.
bool SameEntry(const TRuleName &AEntry, const QString &AKey, TRuleNameKind AKind)
{
    return AEntry.Kind == AKind && NormalizeRuleName(AEntry.Name) == AKey;
}

} // namespace

QString NormalizeRuleName(const QString &AName)
{
    QString result;
    result.reserve(AName.size());
    bool gap = false;
    for (const QChar c : AName) {
        if (IsGap(c)) {
            gap = true;
            continue;
        }
        // A gap is written only once a further character follows and the result has begun, which
        // keeps blanks off both ends.
        if (gap && !result.isEmpty())
            result += QLatin1Char(' ');
        gap = false;
        result += c;
    }
    result = result.toUpper();
    // Only the end is cut: "Acme, Inc.," becomes "ACME, INC", with its inner comma kept.
    while (!result.isEmpty() && (result.back() == QLatin1Char(',') || result.back() == QLatin1Char('.')))
        result.chop(1);
    return result;
}

QString CollapseBlanks(const QString &AText)
{
    QString result;
    result.reserve(AText.size());
    for (const QChar c : AText) {
        // Compares with the end of the copy, so the first blank of a run stays, also at the start
        // of the text. Tabs and no-break spaces are copied as they are, unlike in
        // NormalizeRuleName.
        if (c == QLatin1Char(' ') && !result.isEmpty() && result.back() == QLatin1Char(' '))
            continue;
        result += c;
    }
    return result;
}

void AddRuleName(TRuleNameList &ANames, const QString &AName, TRuleNameKind AKind)
{
    if (AName.trimmed().isEmpty())
        return;
    const QString key = NormalizeRuleName(AName);
    // The first spelling stays: after "Acme Inc.", adding "ACME  INC" changes nothing. The same
    // name under another kind gets its own entry.
    for (const TRuleName &entry : std::as_const(ANames))
        if (SameEntry(entry, key, AKind))
            return;
    TRuleName entry;
    entry.Name = AName;
    entry.Kind = AKind;
    ANames.append(entry);
}

QString ResolveRuleName(const TRuleNameList &ANames, const QString &AName, TRuleNameKind AKind)
{
    if (AName.trimmed().isEmpty())
        return AName;
    const QString key = NormalizeRuleName(AName);
    // A matching entry without a replacement does not end the search, so a later one with the same
    // key can still supply the name.
    for (const TRuleName &entry : ANames)
        if (!entry.Use.isEmpty() && SameEntry(entry, key, AKind))
            return entry.Use;
    return AName;
}

int EditDistance(const QString &A, const QString &B)
{
    return Levenshtein(A, B);
}

bool CanCreateRuleName(const TRuleName &AEntry)
{
    switch (AEntry.Kind) {
    case TRuleNameKind::rnEither:
    case TRuleNameKind::rnAccount:
        return false;
    case TRuleNameKind::rnExpense:
    case TRuleNameKind::rnIncome: {
        // Only the last part of an account path is measured: "Travel:Meals" is judged by "Meals",
        // and "Travel:" is refused because nothing follows the colon.
        const qsizetype colon = AEntry.Name.lastIndexOf(QLatin1Char(':'));
        const QString last = (colon < 0 ? AEntry.Name : AEntry.Name.mid(colon + 1)).trimmed();
        return !last.isEmpty() && last.size() <= 31;
    }
    case TRuleNameKind::rnVendor:
    case TRuleNameKind::rnCustomer:
        return AEntry.Name.trimmed().size() <= 41;
    }
    return false;
}

QString RuleNameKindWord(TRuleNameKind AKind)
{
    switch (AKind) {
    case TRuleNameKind::rnVendor: return QStringLiteral("vendor");
    case TRuleNameKind::rnCustomer: return QStringLiteral("customer");
    case TRuleNameKind::rnEither: return QStringLiteral("name");
    case TRuleNameKind::rnExpense:
    case TRuleNameKind::rnIncome:
    case TRuleNameKind::rnAccount: return QStringLiteral("account");
    }
    return QStringLiteral("name");
}

QString RuleNameKindLabel(TRuleNameKind AKind)
{
    switch (AKind) {
    case TRuleNameKind::rnVendor: return QStringLiteral("Vendor");
    case TRuleNameKind::rnCustomer: return QStringLiteral("Customer");
    case TRuleNameKind::rnEither: return QStringLiteral("Vendor or customer");
    case TRuleNameKind::rnExpense: return QStringLiteral("Expense account");
    case TRuleNameKind::rnIncome: return QStringLiteral("Income account");
    case TRuleNameKind::rnAccount: return QStringLiteral("Account");
    }
    return QStringLiteral("Account");
}

TRuleNameKind SideAccountKind(TRuleSide ASide)
{
    switch (ASide) {
    case TRuleSide::rsDeposit: return TRuleNameKind::rnIncome;
    case TRuleSide::rsDebit: return TRuleNameKind::rnExpense;
    case TRuleSide::rsJournal: return TRuleNameKind::rnAccount;
    }
    return TRuleNameKind::rnAccount;
}

// A journal line does not settle between vendor and customer, so it gets rnEither, which
// CanCreateRuleName refuses; the journal's account kind is refused in the same way.
TRuleNameKind SidePartyKind(TRuleSide ASide)
{
    switch (ASide) {
    case TRuleSide::rsDeposit: return TRuleNameKind::rnCustomer;
    case TRuleSide::rsDebit: return TRuleNameKind::rnVendor;
    case TRuleSide::rsJournal: return TRuleNameKind::rnEither;
    }
    return TRuleNameKind::rnEither;
}

void SetCheckRuleNamesHook(TCheckRuleNamesHook AHook)
{
    // Replaces the earlier hook; passing an empty function brings back the unset state that
    // CheckRuleNames tests for.
    CheckHook() = std::move(AHook);
}

int CheckRuleNames(int AClientID, const QString &AClientName, const QString &AWhere, TRuleNameList &ANames, bool ACreateNow)
{
    // Calling an empty std::function would throw, so the unset case is answered first and the list
    // is left untouched.
    if (!CheckHook()) {
        qInfo("rule names check not available yet (where=%s, %d names): names kept as typed", qPrintable(AWhere),
              static_cast<int>(ANames.size()));
        return rncNothingAsked;
    }
    // The hook gets the caller's own list, so its changes are there on return, and its answer is
    // passed on unchanged.
    return CheckHook()(AClientID, AClientName, AWhere, ANames, ACreateNow);
}
