/*
 * Keeps the advanced rules of one client in memory on three pages and carries out the actions on
 * them: create, edit, move, delete, and grow one out of a keyword rule. Reload reads the rule
 * table and gives each page its rules through FillPage; Refill derives the visible rows from them,
 * so a new search needs no new read. The actions name a rule by page and visible row, work on the
 * one list that RulesAdvancedList returns, and reload it after a change was saved. Row numbers
 * from before a reload may then point to other rules.
 */
#include "uRulesAdvancedList.h"

#include "uRulesAdvancedLogic.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientRow.h"
#include "data/uData.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountTypes.h"
#include "rules/uAdvPosting.h"
#include "rules/uAdvRuleForm.h"
#include "rules/uAdvRuleSave.h"
#include "rules/uAdvRulesTable.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleChangeLog.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleService.h"
#include "rules/uRuleSessions.h"
#include "rules/uRuleSpellings.h"
#include "rules_ui/uAdvRuleEditor.h"
#include "rules_ui/uRuleServiceCards.h"
#include "ui/uCardVariants.h"

#include <QJsonObject>

namespace {

bool ValidPage(int page) { return page >= 0 && page < 3; }

// A static list, because Rows returns a reference and needs something that outlives the call when
// the page is out of range.
const QList<TAdvListRow> &NoRows()
{
    static const QList<TAdvListRow> none;
    return none;
}

// Each distinct Account_Name of a list table, in table order.
QStringList Names(TMemTable *list)
{
    QStringList names;
    // A missing or closed table, or one without the field, gives an empty list and no error.
    if (!list || !list->Active())
        return names;
    const TField *field = list->FindField(QStringLiteral("Account_Name"));
    if (!field)
        return names;
    for (int row = 0; row < list->DisplayRowCount(); ++row) {
        const QString name = list->DisplayValue(row, field->Index()).toString();
        if (!names.contains(name))
            names << name;
    }
    return names;
}

QString KeywordTableOf(TRuleSide side)
{
    switch (side) {
    case TRuleSide::rsJournal:
        return QStringLiteral("TV_RULES");
    case TRuleSide::rsDeposit:
        return QStringLiteral("TV_DEPOSIT_RULES");
    case TRuleSide::rsDebit:
        return QStringLiteral("TV_DEBIT_RULES");
    }
    return {};
}

// A field the table does not have reads as empty text, so the caller needs no check of its own.
QString Trimmed(TMemTable &table, const QString &field)
{
    const TField *f = table.FindField(field);
    return f ? f->AsString().trimmed() : QString();
}

// The editor's context for the current client and a side: its accounts and parties.
TAdvEditContext EditContext(TRuleSide side)
{
    TAdvEditContext context;
    context.ClientID = ClientRowId();
    context.ClientName = ClientText("CLIENT_NAME");
    context.Side = side;
    if (DataModule1) {
        // Deposits take their accounts and parties from the deposit accounts and the customers;
        // the journal and debit sides share the chart of accounts and the vendors.
        const bool deposit = side == TRuleSide::rsDeposit;
        context.Accounts = Names(deposit ? DataModule1->Table_Deposit_Accounts : DataModule1->Table_ChartofAccounts);
        context.Entities = Names(deposit ? DataModule1->Table_Customers : DataModule1->Table_Vendors);
    }
    return context;
}

// Puts QChar(1), the same value as kMarkBold, before and after the title, once for on and once for
// off.
QString Marked(const QString &title) { return QChar(1) + title + QChar(1); }

// A hook that is set receives the note instead of the change log. The callers send the note after
// the service has taken the change, so an exception from the hook is logged and dropped here;
// passed on, it would skip the reload that follows.
void SendNote(const TAdvChangeNote &note)
{
    if (AdvChangeNoteHook()) {
        try {
            AdvChangeNoteHook()(note);
        } catch (...) {
            LogSwallowed("uRulesAdvancedList: SendNote");
        }
        return;
    }
    LogRuleChange(QStringLiteral("INFO"), note.Message, note.Facts);
}

// Sends one change session; on a failure the service's card, and again while the user asks to.
bool ApplyWithRetry(const QJsonObject &request, const QString &whileText, const QString &failTitle)
{
    QJsonObject answer;
    QString error;
    // Each try sends the same request with the session ID it was built with; no new session starts
    // for a retry.
    while (!ApplyRulesOnServer(request, answer, error))
        if (!ReportServerFailure(whileText, failTitle, error))
            return false;
    return true;
}

} // namespace

// FTypes is shared by all pages but only this page is rebuilt, so pages filled one after another
// should get the same captions, as Reload does it.
void TRulesAdvancedList::FillPage(int page, const QList<TAdvRule> &sideRules, const TAcctTypeCaptions &types)
{
    if (!ValidPage(page))
        return;
    FTypes = types;
    FPages[page].Rules = sideRules;
    Refill(page);
}

void TRulesAdvancedList::Refill(int page)
{
    TPage &p = FPages[page];
    p.Rows.clear();
    int place = 0;
    for (const TAdvRule &rule : std::as_const(p.Rules)) {
        // Counted before the search filter, so a row keeps its place in the full order: if only
        // the third of three rules matches, its row shows place 3, not 1.
        ++place;
        const QString text = AdvListText(rule, FTypes);
        if (!p.SearchKey.isEmpty() && !AdvSearchMatches(p.SearchKey, AdvSearchText(rule, text)))
            continue;
        p.Rows.append({rule.ID, place, AdvNumberCell(place), AdvNameCell(rule), AdvNameMeasured(rule), text});
    }
}

// Reads only when the client differs. A change to the rules of the same client needs a Reload.
void TRulesAdvancedList::EnsureClient(TRuleId clientId)
{
    if (clientId != FClientID)
        Reload(clientId);
}

void TRulesAdvancedList::Reload(TRuleId clientId)
{
    // What the list shows now is what the posting, the preflight and the review go by.
    ResetAdvancedPosting();
    FClientID = clientId;
    TRuleSet set;
    TTVBridgeTable *adv = AdvRulesTable();
    // Without the table the set stays empty and the pages are still filled from it, which removes
    // the rows of the client shown before. FTableFound tells this case from a client that has no
    // rules.
    FTableFound = adv != nullptr;
    if (adv)
        set.LoadAdvanced(adv, clientId);
    const TAcctTypeCaptions types = ChartAccountTypeMap();
    for (int page = 0; page < 3; ++page)
        FillPage(page, set.AdvancedRules(AdvPageSide(page)), types);
}

// Returns true only when the rows were rebuilt. The keys are compared, not the typed texts, so two
// texts that give the same key cause no work. The key stays in the page and also filters the rows
// after a Reload.
bool TRulesAdvancedList::SetSearch(int page, const QString &text)
{
    if (!ValidPage(page))
        return false;
    const QString key = AdvSearchKey(text);
    if (key == FPages[page].SearchKey)
        return false;
    FPages[page].SearchKey = key;
    Refill(page);
    return true;
}

int TRulesAdvancedList::ShownCount(int page) const { return ValidPage(page) ? int(FPages[page].Rows.size()) : 0; }

int TRulesAdvancedList::TotalCount(int page) const { return ValidPage(page) ? int(FPages[page].Rules.size()) : 0; }

// The reference points into the list itself: Refill clears and rebuilds these rows, so a caller
// must not rely on a row it looked up before a reload or a new search.
const QList<TAdvListRow> &TRulesAdvancedList::Rows(int page) const { return ValidPage(page) ? FPages[page].Rows : NoRows(); }

bool TRulesAdvancedList::Searching(int page) const { return ValidPage(page) && !FPages[page].SearchKey.isEmpty(); }

QString TRulesAdvancedList::HeaderText(int page) const
{
    return AdvHeaderText(Searching(page), ShownCount(page), TotalCount(page));
}

TRulesAdvancedList &RulesAdvancedList()
{
    static TRulesAdvancedList list;
    return list;
}

// Builds the draft of an advanced rule from the current record of the keyword table and opens the
// editor on it. ConvertTable and ConvertIDs tell the editor which keyword rows the draft comes
// from. Returns false when there is no record or the editor did not save.
bool GrowKeywordRule(int page, TMemTable &table)
{
    if (!table.Active() || table.IsEmpty())
        return false;
    // An open edit is posted first, so the fields and spellings below are read from a finished
    // record.
    if (table.State() != dsBrowse)
        table.Post();
    const TRuleSide side = AdvPageSide(page);
    TAdvEditContext context = EditContext(side);
    context.ConvertTable = KeywordTableOf(side);

    TAdvRule seed = NewKeywordAdvRule(side, Trimmed(table, QStringLiteral("WORD")));
    seed.Name = Trimmed(table, QStringLiteral("RULE_NAME"));
    seed.ThenA.Present = true;
    seed.ThenA.Account = Trimmed(table, QStringLiteral("ACCOUNT"));
    seed.ThenA.Entity = Trimmed(table, RulesPartyField(table));
    // An empty party is stated as a choice of its own, not left as a blank name.
    seed.ThenA.NoEntity = seed.ThenA.Entity.isEmpty();

    const QList<TSpelling> spellings = CurrentRuleSpellings(table);
    // Each spelling adds its ID to the rows to convert and its word as an alternative of the first
    // condition. Spellings with the IDs 7 and 9 give ConvertIDs 7, 9 and two calls of AddCondAlt.
    // The test on WhenC is needed because first() must not be called on an empty list.
    for (const TSpelling &spelling : spellings) {
        context.ConvertIDs << spelling.ID;
        if (!seed.WhenC.isEmpty())
            AddCondAlt(seed.WhenC.first(), spelling.Word.trimmed());
    }
    // Without spellings the current record stands for itself, so that ConvertIDs still names a
    // row.
    if (spellings.isEmpty())
        if (const TField *id = table.FindField(QStringLiteral("ID")))
            context.ConvertIDs << id->AsLargeInt();
    const bool saved = EditAdvRule(context, 0, seed);
    if (saved)
        RulesAdvancedList().Reload(context.ClientID);
    return saved;
}

// Returned by reference so that the window can assign its handler. While it is empty, SendNote
// writes to the change log.
std::function<void(const TAdvChangeNote &)> &AdvChangeNoteHook()
{
    static std::function<void(const TAdvChangeNote &)> hook;
    return hook;
}

bool NewAdvRuleFor(int page)
{
    TAdvEditContext context = EditContext(AdvPageSide(page));
    // An ID of 0 goes with a prepared draft, here a keyword rule without a word; EditAdvRuleAt
    // does the reverse and passes the ID of a stored rule with an empty draft.
    const bool saved = EditAdvRule(context, 0, NewKeywordAdvRule(context.Side, QString()));
    if (saved)
        RulesAdvancedList().Reload(context.ClientID);
    return saved;
}

bool EditAdvRuleAt(int page, int row)
{
    const QList<TAdvListRow> &rows = RulesAdvancedList().Rows(page);
    if (row < 0 || row >= rows.size())
        return false;
    TAdvEditContext context = EditContext(AdvPageSide(page));
    const bool saved = EditAdvRule(context, rows[row].ID, TAdvRule());
    if (saved)
        RulesAdvancedList().Reload(context.ClientID);
    return saved;
}

// Swaps a rule with its visible neighbour and returns the row it then has, or -1 when nothing was
// moved or that row no longer exists.
int MoveAdvRule(int page, int row, bool up)
{
    TRulesAdvancedList &list = RulesAdvancedList();
    const QList<TAdvListRow> &rows = list.Rows(page);
    const int target = row + (up ? -1 : 1);
    // Refused during a search, because rows next to each other may then be far apart in the full
    // order, such as places 2 and 7. The target test stops the first row from going up (0 - 1 =
    // -1) and the last from going down.
    if (list.Searching(page) || row < 0 || row >= rows.size() || target < 0 || target >= rows.size())
        return -1;
    TAdvRule moved, neighbour;
    // Both rules are read by ID for their priorities and titles, which the rows do not serve for
    // here.
    if (!ReadAdvRule(rows[row].ID, moved) || !ReadAdvRule(rows[target].ID, neighbour))
        return -1;
    const TRuleId client = list.Client();
    const TAdvReorder order = ReorderPriorities(moved.Priority, neighbour.Priority, up);
    // The new priorities of both rules travel in one request, as the order comes from the pair.
    if (!ApplyWithRetry(AdvReorderRequest(NewSessionId(QStringLiteral("M")), client, moved.ID, order.Moved, neighbour.ID,
                                          order.Neighbour),
                        QStringLiteral("while saving the order of the rules"), QStringLiteral("The order was not saved")))
        return -1;
    SendNote({QStringLiteral("Order changed"),
              QStringLiteral("Tavrel now checks ") + Marked(AdvRuleTitle(moved)) + (up ? QStringLiteral(" before ") : QStringLiteral(" after "))
                  + Marked(AdvRuleTitle(neighbour)) + QLatin1Char('.'),
              false, QStringLiteral("advanced rules reordered"),
              QStringLiteral("client=%1; side=%2; kind=advanced; order; rule=%3; other=%4; changed=order; where=rules_window")
                  .arg(client)
                  .arg(AdvSideFact(moved.Side))
                  .arg(moved.ID)
                  .arg(neighbour.ID)});
    list.Reload(client);
    // The reload may bring fewer rows than before: a target of 4 with only 4 rows left gives -1.
    return target < list.ShownCount(page) ? target : -1;
}

bool DeleteAdvRule(int page, int row)
{
    TRulesAdvancedList &list = RulesAdvancedList();
    const QList<TAdvListRow> &rows = list.Rows(page);
    if (row < 0 || row >= rows.size())
        return false;
    TAdvRule rule;
    // Read before the question, because the card describes the rule and the note needs its title,
    // keyword and account after it is gone.
    if (!ReadAdvRule(rows[row].ID, rule))
        return false;
    if (!ConfirmCard(QStringLiteral("Delete this advanced rule?"), QString(),
                     QStringLiteral("Its transactions go back to the keyword rules, or to the default account when no keyword "
                                    "rule matches.\r\n\r\nThe History tab keeps a copy: Undo brings it back."),
                     QStringLiteral("Delete rule"), QStringLiteral("Keep it"), QStringLiteral("TVTRASH"), DescribeRuleWithTypes(rule)))
        return false;
    const TRuleId client = list.Client();
    if (!ApplyWithRetry(AdvDeleteRequest(NewSessionId(QStringLiteral("M")), client, rule.ID), QStringLiteral("while deleting the rule"),
                        QStringLiteral("The rule was not deleted")))
        return false;
    // Keyword and account go in through one arg call with two texts, which fills both places in a
    // single pass. In separate calls a keyword containing "%5" would be taken for the next place.
    SendNote({QStringLiteral("Rule deleted"),
              QStringLiteral("The rule ") + Marked(AdvRuleTitle(rule)) + QStringLiteral(" is deleted. Tavrel does not use it now."), true,
              QStringLiteral("advanced rule removed"),
              QStringLiteral("client=%1; side=%2; kind=advanced; delete; rule=%3; keyword=%4; account=%5; changed=removed; where=rules_window")
                  .arg(client)
                  .arg(AdvSideFact(rule.Side))
                  .arg(rule.ID)
                  .arg(rule.Keyword, rule.ThenA.Account)});
    list.Reload(client);
    return true;
}

// Empty until someone assigns it, so test it before the call: calling an empty std::function
// throws std::bad_function_call.
std::function<bool(qint64 clientId, const QString &clientName)> &CopyRulesFromClientHook()
{
    static std::function<bool(qint64, const QString &)> hook;
    return hook;
}
