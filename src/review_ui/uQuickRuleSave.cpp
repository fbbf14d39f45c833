/*
 * Saves what the user typed in the quick rule panel as a rule of the statement's client.
 * SaveQuickRule checks the input, takes the facts of the current line, and pulls new rules before
 * it writes. An input with a condition then goes through SaveAdvRule, and one without becomes a
 * row in the keyword table of the line's side. TQuickSave carries the facts and the posted id from
 * step to step, so the check after the save and the failure log read the same values. Errors are
 * logged and raised again for the caller.
 */
#include "uQuickRuleSave.h"

#include "uQuickRulePanel.h"
#include "uRuleCheckUi.h"
#include "uRuleSaveCheckUi.h"
#include "uReviewTransactions.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientRow.h"
#include "data/uData.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "review/uQuickRules.h"
#include "review/uReviewModel.h"
#include "review/uRuleCheck.h"
#include "review/uRuleJournal.h"
#include "rules/uAdvRuleSave.h"
#include "rules/uMatchText.h"
#include "rules/uOlderStations.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleSide.h"
#include "rules_ui/uRuleAskCard.h"
#include "rules_ui/uRuleCards.h"
#include "rules_ui/uRuleServiceCards.h"
#include "ui/uAskCards.h"
#include "ui/uCardVariants.h"

#include <QScopeGuard>

namespace {

// One flag for all windows, raised and cleared by TQuickSaveRunning. It is no counter: the end of
// a guard clears it whatever was set before, so two guards must not overlap.
bool GSaving = false;

// The three keyword tables' insert and after-post handlers are off for the save: the rules window
// is not told and the Activity window gets no "Changes were saved." lines. Back on every path.
class THandlersOff
{
public:
    THandlersOff()
    {
        for (TRuleSide side : AllRuleSides)
            if (TMemTable *t = SideKeywordTable(side)) {
                // The handlers are copied before they are cleared; the destructor has no other
                // source to put them back from.
                FSaved.push_back({t, t->BeforeInsert, t->AfterPost});
                t->BeforeInsert = {};
                t->AfterPost = {};
            }
    }
    // Runs on a plain return and on an exception alike. It writes through the stored table
    // pointers, so the tables must outlive this object.
    ~THandlersOff()
    {
        for (const TSaved &s : FSaved) {
            s.Table->BeforeInsert = s.BeforeInsert;
            s.Table->AfterPost = s.AfterPost;
        }
    }
    // A copy would put the handlers back when it ended, while the original still counts on them
    // being off.
    THandlersOff(const THandlersOff &) = delete;
    THandlersOff &operator=(const THandlersOff &) = delete;

private:
    struct TSaved
    {
        TMemTable *Table;
        TDataSetNotifyEvent BeforeInsert;
        TDataSetNotifyEvent AfterPost;
    };
    std::vector<TSaved> FSaved;
};

QString ClientFacts(TfReviewTransactions &window) { return ClientCheckFacts(window.Tables().Queue, ClientsTable()); }

bool StatementClientHere(TfReviewTransactions &window)
{
    return EnsureStatementClient(QStringLiteral("rule save"), ReviewStatementClientTables(window));
}

// The side follows from the client's journal flag together with the line's card flag, description
// and total. Lines is used without a null check, so callers test the table first, as SaveQuickRule
// does.
TRuleSide LineSide(TfReviewTransactions &window)
{
    TMemTable &lines = *window.Tables().Lines;
    const TRuleTxn txn = CurrentLineTxn(lines, window.Model().IsCard(), window.WorkingOnAccount());
    return RuleSideOfLine(ClientFlag("General_Journal"), txn.IsCard, txn.Description, txn.Total);
}

// Runs from what the user can mend at once to what they cannot: keyword, account, then the
// statement's client. Blanks alone count as empty. Each refusal shows its own card, so the caller
// returns false without another message.
bool ChecksPass(TfReviewTransactions &window, const TQuickRuleInput &in)
{
    if (in.Keyword.trimmed().isEmpty()) {
        InformCard(QStringLiteral("Add a keyword first"), {},
                   QStringLiteral("Type the word this rule should look for in the description, then save."),
                   QStringLiteral("Got it"), QStringLiteral("TVRULES"));
        return false;
    }
    if (in.Account.trimmed().isEmpty()) {
        InformCard(QStringLiteral("Choose an account"), {},
                   QStringLiteral("This rule has no QuickBooks account.\r\n\r\nChoose the account for the lines with this "
                                  "keyword. Then click Save rule."),
                   QStringLiteral("OK"), QStringLiteral("TVRULES"));
        if (in.FocusAccount)
            in.FocusAccount();
        return false;
    }
    if (StatementClientHere(window))
        return true;
    // Logged and flushed before the card opens, so the record does not wait for the user's answer.
    LogReviewEvent(QStringLiteral("ERROR"), QStringLiteral("RULE_SAVED"),
                   QStringLiteral("rule not saved: the statement client could not be found"), ClientFacts(window));
    FlushReviewLog();
    TRuleCard card;
    card.Title = QStringLiteral("The rule was not saved");
    card.Body = QStringLiteral("Tavrel could not find the client of this statement.\r\n\r\nSo Tavrel did not save the rule. "
                               "This keeps the rule away from the wrong client.");
    card.Note = QStringLiteral("What to do: close this statement, open it again, and save the rule again.\r\n\r\nTavrel "
                               "sent a note about this to the Tavrel team.");
    card.Icon = QStringLiteral("TVWARN");
    card.Buttons = {QStringLiteral("OK")};
    ShowRuleCard(card);
    return false;
}

// The first row of the client whose keyword would catch the new keyword's lines; the table's
// position is kept.
bool FindKeywordClash(TMemTable &table, qint64 clientId, const QString &keyword, TSpellingClash &clash)
{
    // The search walks a cloned cursor, which has its own position, so the row the rules table
    // stands on does not move.
    TMemTable rows;
    rows.CloneCursor(table);
    for (rows.First(); !rows.Eof(); rows.Next()) {
        // Only the client's own rows count; two clients may hold the same keyword.
        if (rows.FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt() != clientId)
            continue;
        const QString word = rows.FieldByName(QStringLiteral("WORD")).AsString().trimmed().toUpper();
        // A stored row with a blank keyword is never reported as a clash.
        if (word.isEmpty() || !KeywordCaughtBy(keyword, word))
            continue;
        clash.Found = true;
        clash.Word = rows.FieldByName(QStringLiteral("WORD")).AsString().trimmed();
        clash.Account = rows.FieldByName(QStringLiteral("ACCOUNT")).AsString();
        // FindField is used because the party field may be absent; the clash is then reported with
        // an empty party.
        const TField *p = rows.FindField(RulesPartyField(table));
        clash.Party = p ? p->AsString() : QString();
        return true;
    }
    return false;
}

// The stored text stays when the new one differs only in case or outer blanks (an edited row).
void SetKeepingSpelling(TMemTable &table, const QString &field, const QString &value, bool editing)
{
    TField &f = table.FieldByName(field);
    // With "Office Supplies" stored, a typed "office supplies " compares equal and the stored text
    // stays. A new row has nothing to keep, so its value is always written.
    if (editing && f.AsString().trimmed().compare(value.trimmed(), Qt::CaseInsensitive) == 0)
        return;
    f.SetAsString(value);
}

// True when the edited row has a name that differs from its keyword. A row named "COFFEE" with the
// keyword "COFFEE" gives false, so its name follows when the keyword becomes "TEA". An empty name
// gives false too.
bool KeepsOwnRuleName(TMemTable &table, bool editing)
{
    if (!editing)
        return false;
    const QString name = table.FieldByName(QStringLiteral("RULE_NAME")).AsString().trimmed();
    return !name.isEmpty() && name.compare(table.FieldByName(QStringLiteral("WORD")).AsString().trimmed(), Qt::CaseInsensitive) != 0;
}

// Builds an advanced rule from the keyword, the one condition and the accounts, then hands it to
// SaveAdvRule with the ids of the keyword rows it replaces. False means that nothing was saved.
bool SaveWithCondition(const TQuickRuleInput &in, TRuleSide side, qint64 clientId)
{
    TRuleCond cond;
    QString error;
    if (!BuildQuickCondition(in.ConditionOp, in.Amount1, in.Amount2, cond, error)) {
        InformCard(QStringLiteral("The condition is not complete"), {}, error, QStringLiteral("Got it"), QStringLiteral("TVRULES"));
        return false;
    }
    const QString account = in.Account.trimmed();
    TAdvRule rule = NewKeywordAdvRule(side, in.Keyword.trimmed());
    rule.IfC = {cond};
    // Words waiting in the panel belong to a new rule only; an edit takes its other spellings from
    // the stored rows further down.
    if (!in.EditMode)
        for (const QString &word : in.Pending)
            AddCondAlt(rule.WhenC[0], word);
    rule.ThenA.Present = true;
    rule.ThenA.Account = account;
    rule.ThenA.Entity = in.Party.trimmed();
    rule.ThenA.NoEntity = in.Party.trimmed().isEmpty();
    const QString otherwise = in.ElseAccount.trimmed();
    // This caption stands for having no account of its own when the condition fails, so ElseA is
    // left unset, as it is for an empty choice.
    if (!otherwise.isEmpty() && otherwise.compare(QStringLiteral("Check the other rules"), Qt::CaseInsensitive) != 0) {
        // Copied whole from ThenA, so the other branch is present with the same party and differs
        // only in its account.
        rule.ElseA = rule.ThenA;
        rule.ElseA.Account = otherwise;
    }
    rule.Valid = true;
    QList<qint64> replace;
    QString replaceTable;
    bool numeric = false;
    // An empty id does not convert and a negative one fails the test below; in both cases nothing
    // is replaced and the rule is saved as a new one.
    const qint64 editId = in.EditID.toLongLong(&numeric);
    TMemTable *table = SideKeywordTable(side);
    if (in.EditMode && numeric && editId > 0 && table && table->Locate(QStringLiteral("ID"), editId)) {
        replaceTable = SideRulesTable(side);
        // All rows of the rule are replaced together. With rows 11 "COFFEE" and 12 "CAFE", editing
        // 11 to "COFFEE BAR" gives replace = 11, 12 and the words "COFFEE BAR" and "CAFE": the old
        // word of the edited row is left out because the typed keyword takes its place.
        for (const TSpelling &s : CurrentRuleSpellings(*table)) {
            replace << s.ID;
            if (s.ID != editId)
                AddCondAlt(rule.WhenC[0], s.Word);
        }
    }
    // The question about older stations comes up only when the rule does not fit as a keyword
    // rule; answering no ends the save before anything is written.
    if (!FitsAsKeywordRule(rule, clientId, replace) && !ConfirmOlderStationsForRule(AdvRuleHasSpellings(rule)))
        return false;
    bool asKeyword = false;
    const bool saved = SaveAdvRule(rule, clientId, 0, error, asKeyword, replace, replaceTable, QLatin1Char('Q'),
                                   [](const QString &e) {
                                       return ReportServerFailure(QStringLiteral("while saving the rule"),
                                                                  QStringLiteral("The rule was not saved"), e);
                                   });
    if (!saved)
        return false;   // the failure card was shown by the retry question
    // Keyword rows were replaced, so the side's rules in memory are refreshed to match.
    if (!replace.isEmpty())
        RefreshRulesMem(side);
    return true;
}

// One quick rule save: the facts the check after it and the review's log read, and the id of the
// row once it is posted.
struct TQuickSave
{
    // Window and In are references, so this object must not outlive the SaveQuickRule call that
    // creates it.
    TfReviewTransactions &Window;
    const TQuickRuleInput &In;
    TRuleSaveFacts Facts;
    // Zero until the keyword row is posted. LogFailedSave uses it to tell a rule that was not
    // written from one that was written before a later step failed.
    qint64 Posted = 0;
};

TRuleSaveFacts SaveFactsOf(TfReviewTransactions &window, const TMemTable &lines, const TQuickRuleInput &in)
{
    TRuleSaveFacts facts;
    facts.Started = TClock::TickCount();
    facts.LineKey = TReviewModel::LineKey(lines);
    facts.Keyword = in.Keyword.trimmed();
    facts.Account = in.Account;
    facts.Party = in.Party;
    facts.ClientID = ClientRowId();
    facts.Side = LineSide(window);
    facts.EditMode = in.EditMode;
    // The keyword comes first, then the waiting words of a new rule: "COFFEE" with "CAFE" waiting
    // gives both, while an edit gives "COFFEE" alone.
    facts.Words = QStringList{facts.Keyword} + (in.EditMode ? QStringList() : in.Pending);
    return facts;
}

// The row of the rule opened for writing: the rule edited, or a new row when the keyword clashes
// with no rule of the client. False: nothing to write (the user was told, or the panel closed).
bool OpenRuleRow(TQuickSave &save, TMemTable &table, bool &editing)
{
    const TQuickRuleInput &in = save.In;
    const TRuleSaveFacts &facts = save.Facts;
    editing = false;
    // An edit whose row is no longer found falls through to the path of a new rule, clash check
    // included.
    if (in.EditMode && table.Locate(QStringLiteral("ID"), in.EditID, loCaseInsensitive)) {
        table.Edit();
        // The state is checked after Edit because the row may not have opened; writing fields
        // without an open row would fail.
        if (table.State() != dsEdit && table.State() != dsInsert) {
            if (in.ClosePanel)
                in.ClosePanel();
            return false;
        }
        editing = true;
        return true;
    }
    TSpellingClash clash;
    // Checked before Append, so a refusal leaves no half-made row to cancel.
    if (FindKeywordClash(table, facts.ClientID, facts.Keyword, clash)) {
        InformCard(QStringLiteral("Keyword already covered"), QStringLiteral("This keyword overlaps an existing rule"),
                   KeywordOverlapText(facts.Keyword, clash.Word, clash.Account, RulesPartyWord(table), clash.Party,
                                      QStringLiteral("Open the Rules window (Ctrl+R) to edit the existing rule.")),
                   QStringLiteral("Got it"), QStringLiteral("TVRULES"));
        return false;
    }
    table.Append();
    // Only the client is set here; the row stays open until WriteRuleRow fills and posts it.
    table.FieldByName(QStringLiteral("CLIENT_ID")).SetAsLargeInt(facts.ClientID);
    return true;
}

// The rule's name, keyword, account and party written and posted; a row that cannot be posted is
// put back as it was.
void WriteRuleRow(const TQuickSave &save, TMemTable &table, bool editing)
{
    const TRuleSaveFacts &facts = save.Facts;
    try {
        // Must come before WORD is written: the test compares the name with the old keyword, and
        // against the new one a name that merely repeated the old keyword would look like the
        // user's own.
        if (!KeepsOwnRuleName(table, editing))
            table.FieldByName(QStringLiteral("RULE_NAME")).SetAsString(facts.Keyword);
        table.FieldByName(QStringLiteral("WORD")).SetAsString(facts.Keyword);
        SetKeepingSpelling(table, QStringLiteral("ACCOUNT"), facts.Account, editing);
        const QString emptyField = SideEmptyPartyField(facts.Side);
        const bool noParty = facts.Party.trimmed().isEmpty();
        if (!noParty)
            SetKeepingSpelling(table, RulesPartyField(table), facts.Party, editing);
        // A blank party leaves the party field untouched and is recorded in this flag; a given
        // party clears the flag.
        table.FieldByName(emptyField).SetAsBoolean(noParty);
        table.Post();
    } catch (...) {
        // Cancel drops a new row or restores an edited one, and is called only while the row is
        // still open. The error then goes on to SaveQuickRule, which logs it.
        if (table.State() == dsEdit || table.State() == dsInsert)
            table.Cancel();
        throw;
    }
}

// The other spellings: an edit carries them over, a new rule adds the words waiting in the panel.
// The words not saved are noted, and when the step fails as a whole, "its other spellings": the
// rule row is written already, so the save goes on to its check, which says so.
void SaveSpellings(TQuickSave &save, TMemTable &table, bool editing)
{
    QStringList notSaved;
    try {
        if (editing) {
            CarryRuleEdit(table, save.In.SpellKey);
            return;
        }
        for (const QString &word : save.In.Pending) {
            const QString upper = word.trimmed().toUpper();
            // Each word has its own try, so one that fails does not keep the rest from being
            // added. A word refused without an exception is listed in notSaved but adds no error
            // text.
            try {
                if (!AddSpellingOrTell(table, word))
                    notSaved << upper;
            } catch (const std::exception &e) {
                notSaved << upper;
                save.Facts.SpellErrors += QStringLiteral("%1: %2: %3; ").arg(upper, ErrorClassName(e), ErrorMessage(e));
            }
        }
    } catch (const std::exception &e) {
        notSaved << QStringLiteral("its other spellings");
        save.Facts.SpellErrors += QStringLiteral("spellings: %1: %2; ").arg(ErrorClassName(e), ErrorMessage(e));
    }
    save.Facts.NotSaved = notSaved.join(QLatin1Char(','));
}

// The ids of the rule's rows, one a spelling (the posted row's alone when it has none or they
// cannot be read).
QString RuleRowIds(TMemTable &table, qint64 posted)
{
    QStringList ids;
    try {
        // Adding spellings may have moved the table, so it is put back on the posted row before
        // the rule's spellings are read. Rows 11 and 12 give "11,12".
        if (table.Locate(QStringLiteral("ID"), posted))
            for (const TSpelling &s : CurrentRuleSpellings(table))
                ids << QString::number(s.ID);
    } catch (const std::exception &e) {
        qWarning("quick rule: the rows of rule %lld were not read: %s", posted, e.what());
        // Ids gathered before the error are dropped, so the result is the full list or the posted
        // id alone, not a part of the list.
        ids.clear();
    }
    return ids.isEmpty() ? QString::number(posted) : ids.join(QLatin1Char(','));
}

// The keyword rule saved in the keyword table of the line's side; false when nothing was saved.
bool SaveKeywordRule(TQuickSave &save)
{
    // A missing or closed table ends the save without a card.
    TMemTable *table = SideKeywordTable(save.Facts.Side);
    if (!table || !table->Active())
        return false;
    // Lives until this function returns, so the handlers are off for the spelling posts as well as
    // for the rule row.
    THandlersOff handlersOff;
    bool editing = false;
    if (!OpenRuleRow(save, *table, editing))
        return false;
    WriteRuleRow(save, *table, editing);
    // Read while the table still stands on the posted row, before SaveSpellings can move it, and
    // kept at once so that a later error is logged as coming after the save.
    save.Posted = table->FieldByName(QStringLiteral("ID")).AsLargeInt();
    save.Facts.RuleID = save.Posted;
    SaveSpellings(save, *table, editing);
    save.Facts.RowIDs = RuleRowIds(*table, save.Posted);
    return true;
}

// The review's log line of a save refused (what null) or failed (what it raised).
void LogFailedSave(const TQuickSave &save, const QString *what)
{
    const QString keyword = QStringLiteral("keyword=%1 account=%2").arg(save.Facts.Keyword, save.Facts.Account);
    if (!what) {
        // A refusal after the row was posted adds no line here, since the rule was in fact saved.
        if (save.Posted == 0)
            LogReviewEvent(QStringLiteral("WARN"), QStringLiteral("RULE_SAVED"), QStringLiteral("rule save refused"),
                           QStringLiteral("%1 | %2").arg(keyword, ClientFacts(save.Window)));
    } else if (save.Posted == 0) {
        LogReviewEvent(QStringLiteral("ERROR"), QStringLiteral("RULE_SAVED"), QStringLiteral("rule save failed"),
                       QStringLiteral("%1 | %2 | %3").arg(*what, keyword, ClientFacts(save.Window)));
    } else {
        LogReviewEvent(QStringLiteral("ERROR"), QStringLiteral("RULE_SAVED"), QStringLiteral("rule saved, the check after it failed"),
                       QStringLiteral("%1 | rule=%2 | %3").arg(*what, QString::number(save.Posted), ClientFacts(save.Window)));
    }
    FlushReviewLog();
}

} // namespace

bool QuickSaveRunning() { return GSaving; }

TQuickSaveRunning::TQuickSaveRunning() { GSaving = true; }

// Being a destructor, it clears the flag on early returns and exceptions too.
TQuickSaveRunning::~TQuickSaveRunning() { GSaving = false; }

bool SaveQuickRule(TfReviewTransactions &window, const TQuickRuleInput &in)
{
    TMemTable *lines = window.Tables().Lines;
    // ChecksPass stands last because it shows cards; without an open table and a line, the save
    // ends silently before the user is asked for anything.
    if (!lines || !lines->Active() || lines->IsEmpty() || !DataModule1 || !ChecksPass(window, in))
        return false;
    // Taken before the overlay and the pull, so the line, side and client stay those the user
    // saved from, whatever the later steps move.
    TQuickSave save{window, in, SaveFactsOf(window, *lines, in)};
    TQuickSaveRunning running;
    ShowQuickRuleBusy(window, QStringLiteral("Saving the rule..."),
                      QStringLiteral("Tavrel is saving the rule for this client, one moment."));
    // Declared after running and therefore ended first: the overlay is hidden while
    // QuickSaveRunning still answers true.
    const auto busyEnds = qScopeGuard([&window] { HideQuickRuleBusy(window); });
    try {
        // A failed pull stops there and keeps what arrived; the save checks the tables it has.
        DataModule1->PullNewRules();
        if (in.ConditionOn) {
            // False covers an incomplete condition, a declined question and a failed save; the
            // overlay and the flag are released on the way out.
            if (!SaveWithCondition(in, save.Facts.Side, save.Facts.ClientID))
                return false;
            save.Facts.Advanced = true;
        } else if (!SaveKeywordRule(save)) {
            return false;
        }
        // Still inside the try and under the overlay, so an error in the check is logged and
        // raised again like one in the save.
        RecheckAfterRuleSave(window, save.Facts);
        return true;
    } catch (const EAbort &) {
        // An abort counts as a refusal, not a failure: it is logged as a warning without error
        // text, then passed on.
        LogFailedSave(save, nullptr);
        throw;
    } catch (const std::exception &e) {
        const QString what = ErrorClassName(e) + QStringLiteral(": ") + ErrorMessage(e);
        LogFailedSave(save, &what);
        throw;
    }
}
