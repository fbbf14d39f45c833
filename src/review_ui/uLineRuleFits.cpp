/*
 * Finds the rules that fit the review's current line and carries out what the user picks from
 * them: opening a rule for editing, or putting it before the rule that takes the line now. The
 * table row and the rule set of the last check are turned into one set of facts, which the dialog,
 * the reordering and the information card all work from. A reordering runs the rule check again,
 * which replaces that rule set, so pointers into it end there. The line's key, taken before the
 * check, leads back to the line for the flash and the note.
 */
#include "uLineRuleFits.h"

#include "uGridActions.h"
#include "uLineFind.h"
#include "uLineMenu.h"
#include "uReviewGrid.h"
#include "uReviewTransactions.h"

#include "clients/uClientRow.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountTypes.h"
#include "review/uQuickRules.h"
#include "review/uReviewModel.h"
#include "review/uRuleCheck.h"
#include "rules/uAdvRuleForm.h"
#include "rules/uAdvRuleSave.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleSide.h"
#include "rules/uRuleWording.h"
#include "rules_ui/uAdvRuleEditor.h"
#include "rules_ui/uRuleFirstAsk.h"
#include "rules_ui/uRuleFits.h"
#include "rules_ui/uRuleNote.h"
#include "ui/uAskCards.h"
#include "ui/uCardKit.h"
#include "ui/uCardText.h"
#include "ui/uCardVariants.h"
#include "ui/uWaitCursor.h"

#include <QAction>
#include <QMenu>
#include <QTableView>

namespace {

// Marks stand in pairs: RuleUsedFirstText opens and closes one before it starts the next.
const QChar kMark(0x0001);

// A table that is missing, closed or empty gives nullptr, so callers need one test before they
// read the current row.
TMemTable *Lines(TfReviewTransactions &window)
{
    TMemTable *lines = window.Tables().Lines;
    return lines && lines->Active() && !lines->IsEmpty() ? lines : nullptr;
}

// The pointer is borrowed from the shared state and holds only until the next rule check.
const TRuleSet *RuleSet() { return ReviewRuleState().RuleSet.get(); }

// Posts an open edit or insert, so the line is read and matched with the values last typed.
void PostPending(TMemTable &lines)
{
    if (lines.State() == dsEdit || lines.State() == dsInsert)
        lines.Post();
}

// The current line and its side as the matcher sees them.
struct TLineFacts
{
    TRuleTxn Txn;
    TRuleSide Side = TRuleSide::rsDebit;
    bool Journal = false;
    bool Card = false;
};

// The side comes last because it depends on both flags and on the description and total just read.
TLineFacts CurrentLine(TfReviewTransactions &window, TMemTable &lines)
{
    TLineFacts f;
    f.Journal = ClientFlag("General_Journal");
    f.Card = window.Model().IsCard();
    f.Txn = CurrentLineTxn(lines, f.Card, window.WorkingOnAccount());
    f.Side = RuleSideOfLine(f.Journal, f.Card, f.Txn.Description, f.Txn.Total);
    return f;
}

// Keeps the samples on the current line's side only, because rules are matched per side.
QList<TRuleTxn> LinesOfSide(TfReviewTransactions &window, TMemTable &lines, const TLineFacts &line)
{
    QList<TRuleTxn> out;
    for (const TAdvSample &s : CollectStatementSamples(lines, line.Journal, line.Card, window.WorkingOnAccount()))
        if (s.Side == line.Side)
            out << s.Txn;
    return out;
}

// The sign tells the two kinds apart in one string: advanced rule 57 is passed as "-57", keyword
// rule 57 as "57". A hook that is set takes both kinds; the branches below run only without it.
void EditPickedRule(TfReviewTransactions &window, const TRuleFitRow &row)
{
    const bool advanced = row.Fit.Kind == TRuleKind::rkAdvanced;
    const QString id = (advanced ? QStringLiteral("-") : QString()) + QString::number(row.Fit.RuleID);
    if (QuickRuleHooks().EditQuickRule) {
        QuickRuleHooks().EditQuickRule(window, id);
        return;
    }
    if (advanced) {
        // Without the quick rule panel the advanced rule editor opens the stored rule by itself.
        if (EditAdvRuleByID(ClientRowId(), ClientNameTrimmed(), row.Fit.RuleID))
            window.B_Check_RulesClick();
        return;
    }
    qWarning("rules that fit: the quick rule panel is not part of this program; rule %s not opened", qPrintable(id));
}

} // namespace

TQuickRuleHooks &QuickRuleHooks()
{
    static TQuickRuleHooks hooks;
    return hooks;
}

// False covers no rule set, no lines, no fitting rule and a closed dialog, so the caller refreshes
// only after a real action.
bool ShowLineRuleFits(TfReviewTransactions &window)
{
    const TRuleSet *rules = RuleSet();
    TMemTable *lines = Lines(window);
    if (!rules || !lines)
        return false;
    PostPending(*lines);
    const TLineFacts line = CurrentLine(window, *lines);
    const QList<TRuleFitRow> rows = RuleFitRows(*rules, line.Side, line.Txn, LinesOfSide(window, *lines, line));
    if (rows.isEmpty())
        return false;
    // The rows are worked out once and stay good for each round: UseRuleFirstForLine answers false
    // only before it runs the rule check, so a refusal leaves the rule set as it was.
    for (;;) {
        TRuleFitAction action = TRuleFitAction::rfaEdit;
        const int picked = ShowRuleFits(line.Txn.Description, rows, action, line.Txn.Total);
        if (picked < 0)
            return false;
        const TRuleFitRow &row = rows.at(picked);
        if (action != TRuleFitAction::rfaFirst) {
            EditPickedRule(window, row);
            return true;
        }
        if (UseRuleFirstForLine(window, row.Fit.Kind, row.Fit.RuleID, TFirstEntry::feRuleFits))
            return true;
    }
}

// Works in a fixed order: post, take the key and the facts, ask, check the rules again, then find
// the line and show the result. A false answer means that UseRuleFirst declined or that the line,
// the rule set or a positive rule ID was lacking; no check has run then.
bool UseRuleFirstForLine(TfReviewTransactions &window, TRuleKind kind, qint64 ruleId, TFirstEntry entry,
                         const TFirstSources &sources)
{
    const TRuleSet *rules = RuleSet();
    TMemTable *lines = Lines(window);
    if (!rules || !lines || ruleId <= 0)
        return false;
    PostPending(*lines);
    // The key is kept because the check may leave the table on another row.
    const QString key = TReviewModel::LineKey(*lines);
    const TLineFacts line = CurrentLine(window, *lines);
    TFirstAsk ask;
    ask.Entry = entry;
    ask.ClientID = ClientRowId();
    ask.ClientName = ClientText("Client_Name");
    ask.Side = line.Side;
    ask.Rules = rules;
    ask.ChosenKind = kind;
    ask.ChosenID = ruleId;
    ask.Line = line.Txn;
    ask.Lines = LinesOfSide(window, *lines, line);
    TFirstDone done;
    if (!UseRuleFirst(ask, done, sources))
        return false;
    {
        // The inner block ends the wait cursor with the check, before the grid moves and the note
        // appears.
        TWaitCursor hourglass;
        window.B_Check_RulesClick();   // replaces the rule set the ask pointed at
    }
    // When the key is not found the grid keeps its place, but the answer is still true because the
    // rules were changed.
    if (GotoLineKey(*lines, key)) {
        RefreshGridKeepPlace(window.Grid_Quickbooks, lines);
        ShowCurrentRow(window.Grid_Quickbooks, lines);
    }
    ReviewGridOf(window).Flash->Flash(key);
    NoteRuleUsedFirst(window, done, key);
    return true;
}

// With the words A and B, account Rent, type Expense and 3 changed lines it gives "A now comes
// before B, so this line goes to Rent · Expense. 3 lines changed." Without a type the full stop
// falls inside the marks, and a count of 1 or less adds no sentence.
QString RuleUsedFirstText(const TFirstDone &done, const QString &account, const QString &type)
{
    QString text = kMark + done.Word + kMark + QStringLiteral(" now comes before ") + done.OtherWord
        + QStringLiteral(", so this line goes to ") + kMark + account;
    text += type.isEmpty() ? QStringLiteral(".") + kMark : kMark + QStringLiteral(" · ") + type + QLatin1Char('.');
    if (done.Changed > 1)
        text += QStringLiteral(" %1 lines changed.").arg(done.Changed);
    return text;
}

// The account is read from the line after the check; the one in done serves when the line or its
// field is not found. The new rule order already stands by now, so a failure here is logged and
// not passed on, and the grid gets the focus either way.
void NoteRuleUsedFirst(TfReviewTransactions &window, const TFirstDone &done, const QString &key)
{
    try {
        QString account = done.Account;
        TMemTable *lines = Lines(window);
        if (lines && GotoLineKey(*lines, key))
            if (const TField *f = lines->FindField(QStringLiteral("Account")))
                account = f->AsString().trimmed();
        const QString type = FirstAccountType(ChartAccountTypeList(), account);
        ShowRuleNote(window.Grid_Quickbooks, QStringLiteral("Rule used first"), RuleUsedFirstText(done, account, type),
                     TRuleNoteKind::nkDone, 0, 0, false);
    } catch (...) {
        LogSwallowed("the note after a rule was used first");
    }
    TryFocus(window.Grid_Quickbooks);
}

// Reads the stored rule afresh, so a rule that can't be read leads to the "changed" card. The line
// with amount and account is added only when the current rule set matches the line with an
// advanced rule; otherwise the detail stays empty.
void ShowAdvancedRuleInfo(TfReviewTransactions &window, qint64 advId)
{
    TAdvRule rule;
    if (!ReadAdvRule(advId, rule)) {
        InformCard(QStringLiteral("This rule was changed"), {},
                   QStringLiteral("The advanced rule behind this transaction was changed or removed on another "
                                  "computer.\r\n\r\nCheck the rules again to see what applies now."),
                   QStringLiteral("Got it"), QStringLiteral("TVRULES"));
        return;
    }
    QString detail;
    TMemTable *lines = Lines(window);
    if (const TRuleSet *rules = RuleSet(); rules && lines) {
        const TLineFacts line = CurrentLine(window, *lines);
        const TRuleMatch match = rules->Match(line.Side, line.Txn);
        if (match.Kind == TRuleKind::rkAdvanced)
            detail = QStringLiteral("This transaction:  ") + FormatDollars(line.Txn.Total) + QStringLiteral("   →   ")
                + KeepParenthesesTogether(AccountNameWithType(match.Account));
    }
    const QString subtitle = rule.Name.trimmed().isEmpty() ? QStringLiteral("Checked before the keyword rules") : rule.Name;
    const QString body = KeepParenthesesTogether(DescribeRuleWithTypes(rule))
        + QStringLiteral("\r\n\r\nTo change it, double-click the transaction, or open the Rules window (Ctrl+R).");
    InformCard(QStringLiteral("This transaction has an advanced rule"), subtitle, body, QStringLiteral("Got it"),
               QStringLiteral("TVRULES"), detail);
}

// BuildLineMenu hides an item without a command, so the item is made visible here. Call this once
// per menu: a second call would connect a second handler and open the dialog twice. The window is
// the connection's context, so the handler ends with it.
void AddRuleFitsItems(TfReviewTransactions &window, QMenu &menu)
{
    QAction *fits = LineMenuAction(menu, QStringLiteral("RuleFitsClick"));
    if (!fits)
        return;
    fits->setVisible(true);
    QObject::connect(fits, &QAction::triggered, &window, [&window] {
        if (!ShowLineRuleFits(window))
            return;
        if (TMemTable *lines = Lines(window))
            RefreshGridKeepPlace(window.Grid_Quickbooks, lines);
        ReviewGridOf(window).Repaint();
    });
}
