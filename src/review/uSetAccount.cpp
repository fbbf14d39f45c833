/*
 * Puts one chosen account on a set of review lines and can take it back. SetAccountOnRows narrows
 * the rows to the wanted keys, passes over lines that SetAccountSkips refuses, and saves the
 * previous choice of each remaining line before writing the new one. The saved entries come back
 * in the outcome's Step, which UndoSetStep plays backwards. The outcome's counts feed the texts
 * that tell the user what changed.
 */
#include "uSetAccount.h"

#include "uRuleCheck.h"

#include "rules/uRuleEngine.h"
#include "rules/uRuleSide.h"

namespace {

// Makes "Accounts Payable" and "AccountsPayable" compare equal.
QString TypeKey(const QString &type)
{
    QString key = type.toUpper();
    key.remove(QLatin1Char(' '));
    return key;
}

// The party of the rule that takes the line, kept with the chosen account; empty when none.
bool RuleParty(const TSetAccountInput &in, const TSetRow &row, TLineChoice &choice)
{
    if (!in.Rules)
        return false;
    TRuleTxn txn;
    txn.Description = row.Desc;
    txn.Total = row.Amount;
    txn.IsCard = in.IsCard;
    txn.BankAccount = in.StmtAcct;
    const TRuleMatch m = in.Rules->Match(RuleSideOfLine(in.Journal, in.IsCard, row.Desc, row.Amount), txn);
    // Only the party is taken from the match, never an account. Leaving here keeps the choice as
    // the caller set it, with EntityEmpty true.
    if (m.Kind == TRuleKind::rkNone || m.EntityEmpty || m.Entity.trimmed().isEmpty())
        return false;
    choice.Entity = m.Entity.trimmed();
    choice.EntityEmpty = false;
    return true;
}

}   // namespace

// Keeps the order of the rows and takes each key once, at its first row, so a repeated key is not
// counted or changed twice.
QList<TSetRow> TakenRows(const QList<TSetRow> &rows, const QSet<QString> &keys)
{
    QList<TSetRow> taken;
    QSet<QString> seen;
    for (const TSetRow &row : rows) {
        if (!keys.contains(row.Key) || seen.contains(row.Key))
            continue;
        seen.insert(row.Key);
        taken.append(row);
    }
    return taken;
}

// On a card, a check line with an amount above zero does not take the check key; elsewhere the
// amount has no say.
bool LineTakesCheckKey(bool isCard, const QString &desc, Currency amount)
{
    return IsCheckLine(desc) && (!isCard || amount <= Currency());
}

// The statement's own account is refused in every mode. The type matters only for bank lines
// outside a journal: Accounts Payable is refused for a deposit, Accounts Receivable for the rest.
bool SetAccountSkips(const QString &stmtAcct, const QString &account, const QString &type, bool bankNotJournal,
                     bool deposit)
{
    if (!stmtAcct.isEmpty() && stmtAcct.compare(account, Qt::CaseInsensitive) == 0)
        return true;
    if (!bankNotJournal)
        return false;
    const QString key = TypeKey(type);
    return deposit ? key == QLatin1String("ACCOUNTSPAYABLE") : key == QLatin1String("ACCOUNTSRECEIVABLE");
}

TSetAccountOutcome SetAccountOnRows(const TSetAccountInput &in)
{
    TSetAccountOutcome out;
    const QString account = in.Account.trimmed();
    const QList<TSetRow> rows = TakenRows(in.Rows, in.Keys);
    out.Taken = int(rows.size());
    if (account.isEmpty())
        return out;
    const bool bankNotJournal = !in.Journal && !in.IsCard;
    for (const TSetRow &row : rows) {
        const bool deposit = !in.Journal && IsDepositSideLine(in.IsCard, row.Desc, row.Amount);
        if (deposit)
            ++out.Deposits;
        if (SetAccountSkips(in.StmtAcct.trimmed(), account, in.Type, bankNotJournal, deposit)) {
            ++out.Skipped;
            continue;
        }
        TLineUndo undo;
        undo.Key = row.Key;
        undo.Desc = row.Desc;
        undo.Total = row.Amount;
        undo.Check = LineTakesCheckKey(in.IsCard, row.Desc, row.Amount);
        // The old choice must be read before SetLineChoice replaces it. Check is saved as well, so
        // the undo passes the same arguments as the change did.
        undo.Had = FindLineChoice(row.Desc, undo.Old, row.Amount);
        TLineChoice choice;
        choice.Account = account;
        choice.EntityEmpty = true;
        RuleParty(in, row, choice);
        SetLineChoice(row.Desc, undo.Check, choice, row.Amount);
        out.Step.append(undo);
        if (out.FirstKey.isEmpty())
            out.FirstKey = row.Key;
        ++out.Changed;
    }
    return out;
}

void UndoSetStep(const TUndoStep &step)
{
    // Going backwards matters when two lines share description and amount: the second may have
    // saved the choice just made for the first, so the first line's older choice has to be
    // restored last.
    for (auto it = step.crbegin(); it != step.crend(); ++it) {
        if (it->Had)
            SetLineChoice(it->Desc, it->Check, it->Old, it->Total);
        else
            ClearLineChoice(it->Desc, it->Check, it->Total);
    }
}

QString SetAccountNoteTitle(const TSetAccountOutcome &out, bool noAccountViewEmpty)
{
    if (noAccountViewEmpty)
        return QStringLiteral("Every ticked line has an account now");
    // With 5 lines taken and 2 skipped this reads "Account set for 3 of 5 lines".
    if (out.Skipped > 0)
        return QStringLiteral("Account set for %1 of %2 lines").arg(out.Changed).arg(out.Taken);
    return out.Changed == 1 ? QStringLiteral("Account set for 1 line")
                            : QStringLiteral("Account set for %1 lines").arg(out.Changed);
}

QString SetAccountNoteLine(const TSetAccountOutcome &out, const QString &account, const QString &type)
{
    QString s = QChar(1) + account + QChar(1);
    if (!type.isEmpty())
        s += QStringLiteral(" \u00B7 ") + type;
    s += QLatin1Char('.');
    if (out.Skipped == 0)
        return s + QStringLiteral(" For this statement only, no rule was made.");
    if (out.Skipped == 1)
        return s + QStringLiteral(" QuickBooks does not take it for the other line.");
    return s + QStringLiteral(" QuickBooks does not take it for the other %1 lines.").arg(out.Skipped);
}

QString UndoNoteLine(int lines)
{
    return lines == 1 ? QStringLiteral("The line is back to its account from before.")
                      : QStringLiteral("The %1 lines are back to their accounts from before.").arg(lines);
}

QString AccountNotUsedBody(const QString &account, int taken)
{
    return QStringLiteral("QuickBooks does not take ") + account + QStringLiteral(" for ") +
           (taken == 1 ? QStringLiteral("this line") : QStringLiteral("these lines")) +
           QStringLiteral(". Choose another account.");
}

// The list is created on the first call and lives until the program ends. Callers share it, so a
// change made through the reference is seen by the next one.
QList<TUndoStep> &SetAccountUndoStack()
{
    static QList<TUndoStep> stack;
    return stack;
}
